#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** What the engine needs from the application object without depending on it: the
    settings store, the project tree and loading a project. The application installs both at start-up;
    tests install their own. Message thread.
*/
namespace ApplicationHooks
{
    /** Settings keys the engine reads. */
    inline const juce::Identifier mappingOutputInitialContent { "MappingOutputInitialContent" };
    inline const juce::Identifier oscOutputsDefaultType       { "OscOutputsDefaultType" };
    inline const juce::Identifier defaultGloveType            { "DefaultGloveType" };

    using SettingsReader = std::function<juce::var (const juce::Identifier& key)>;

    /** Installs the function that reads one setting (a void var when the key is absent);
        an empty function removes it. */
    void setSettingsReader (SettingsReader reader);

    /** The setting's value, or `fallback` when there is no reader or the key is absent. */
    juce::var getSetting (const juce::Identifier& key, const juce::var& fallback);

    using SettingsWriter = std::function<void (const juce::Identifier& key, const juce::var& value)>;

    /** Installs the function that stores one setting (telling the settings listeners);
        an empty function removes it. */
    void setSettingsWriter (SettingsWriter writer);

    /** Stores a setting; false (and nothing stored) when there is no writer. */
    bool setSetting (const juce::Identifier& key, const juce::var& value);

    using SettingRefusalReporter = std::function<void (const juce::Identifier& key, const juce::String& why)>;

    /** Installs the function told of a stored setting that its reader cannot use (the
        settings store: it keeps the value aside and the user is told once); an empty
        function removes it. */
    void setSettingRefusalReporter (SettingRefusalReporter reporter);

    /** The setting stored under `key` cannot be used, `why` saying why (a sentence for
        the user); nothing happens when there is no reporter. */
    void refuseSetting (const juce::Identifier& key, const juce::String& why);

    using ProjectTreeProvider = std::function<juce::ValueTree()>;

    /** Installs the function that gives the current project tree ("VORLET"); an empty
        function removes it. */
    void setProjectTreeProvider (ProjectTreeProvider provider);

    /** The current project tree; invalid when there is none (or no provider). */
    juce::ValueTree getProjectTree();

    using ProjectLoader = std::function<void (const juce::ValueTree& project)>;

    /** Installs the function that makes a tree the current project (the application's
        project load: devices rebuilt, arrangements bound); an empty function removes it. */
    void setProjectLoader (ProjectLoader loader);

    /** Loads the tree as the current project; false when there is no loader (no
        application). */
    bool loadProject (const juce::ValueTree& project);

    /** A kind of file a chooser is for: each kind keeps its own folder, so a firmware
        file chosen does not move where projects are saved. It is the chooser's pattern
        ("*.hex", "*.txt"), or a name of its own for a chooser of any file or of a folder. */
    using FileKind = juce::String;

    using FolderProvider = std::function<juce::File (const FileKind& kind)>;

    /** Installs the function that gives the folder a tool's file chooser for a kind of
        file starts in (the application's: the folder of the file of that kind last
        chosen, else the latest project's); an empty function removes it. */
    void setChooserStartFolderProvider (FolderProvider provider);

    /** That folder; the user's documents folder when there is no provider. */
    juce::File getChooserStartFolder (const FileKind& kind);

    using FileRecorder = std::function<void (const FileKind& kind, const juce::File& chosen)>;

    /** Installs the function that notes a file of a kind the user chose in a tool's
        chooser, so that the next chooser for that kind starts in its folder
        (getChooserStartFolder); an empty function removes it. */
    void setChosenFileRecorder (FileRecorder recorder);

    /** Notes a chosen file; nothing for File() or when there is no recorder. */
    void rememberChosenFile (const FileKind& kind, const juce::File& chosen);

    using TextProvider = std::function<juce::String()>;

    /** Installs the function that gives the application's version text (written into
        the tools' reports); an empty function removes it. */
    void setApplicationVersionProvider (TextProvider provider);

    /** That text; empty when there is no provider. */
    juce::String getApplicationVersion();
}
