#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the main window's views need of the application: the project's name, the
    unsaved-changes flag, the menu bar, the new-version flag, the feedback page and the
    preset browser (which lives with the application's preset model). The
    application object implements it; tests give their own. Message thread only.
*/
class MainWindowHost
{
public:
    virtual ~MainWindowHost() = default;

    /** The current project's name ("Untitled Project" without a file). */
    virtual juce::String getProjectName() = 0;

    /** Sets or clears the application's unsaved-changes flag. */
    virtual void setHasUnsavedChanges (bool unsaved) = 0;

    /** The application's menu bar, shown in the main window; none without commands. */
    virtual juce::MenuBarModel* getMenuBarModel()          { return nullptr; }

    /** True once the update check found a newer version. */
    virtual juce::Value getUpdateAvailableValue() = 0;

    /** The address of the feedback page (the setting feedbackPageSetting); empty when
        none is set. */
    virtual juce::String getFeedbackPageAddress()          { return {}; }

    /** The settings key of the feedback page's address. */
    inline static const juce::Identifier feedbackPageSetting { "FeedbackPageUrl" };

    /** A new preset browser (the toolbar's Presets button opens it in the "Presets"
        dialog, which takes it over); nullptr opens nothing. */
    virtual juce::Component* createPresetBrowser()         { return nullptr; }
};
