#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** What the engine needs from the application object without depending on it: the
    settings store and the project tree. The application installs both at start-up;
    tests install their own. Message thread.
*/
namespace ApplicationHooks
{
    /** Settings keys the engine reads. */
    inline const juce::Identifier mappingOutputInitialContent { "MappingOutputInitialContent" };
    inline const juce::Identifier oscOutputsDefaultType       { "OscOutputsDefaultType" };

    using SettingsReader = std::function<juce::var (const juce::Identifier& key)>;

    /** Installs the function that reads one setting (a void var when the key is absent);
        an empty function removes it. */
    void setSettingsReader (SettingsReader reader);

    /** The setting's value, or `fallback` when there is no reader or the key is absent. */
    juce::var getSetting (const juce::Identifier& key, const juce::var& fallback);

    using ProjectTreeProvider = std::function<juce::ValueTree()>;

    /** Installs the function that gives the current project tree ("VORLET"); an empty
        function removes it. */
    void setProjectTreeProvider (ProjectTreeProvider provider);

    /** The current project tree; invalid when there is none (or no provider). */
    juce::ValueTree getProjectTree();
}
