#pragma once

#include "app/ProjectFiles.h"
#include "ui/main/MainWindowHost.h"

class VorletApplication;

/** The application's side of the main window: project name and unsaved flag from the
    project-file state, the new-version value, the feedback page setting; and the
    window's title, which follows the project-file state (showProjectStateInTitle).
    Message thread only. */
class ApplicationMainWindowHost : public MainWindowHost,
                                  private ProjectFileStateListener
{
public:
    explicit ApplicationMainWindowHost (VorletApplication& application);
    ~ApplicationMainWindowHost() override;

    juce::String getProjectName() override;
    void setHasUnsavedChanges (bool unsaved) override;
    juce::Value getUpdateAvailableValue() override;
    juce::String getFeedbackPageAddress() override;
    juce::MenuBarModel* getMenuBarModel() override;
    juce::Component* createPresetBrowser() override;

    /** Puts the project-file state into the main window's title: "[name] *" while
        there are unsaved changes, "[name]" for a project saved or opened from its file,
        the program's name for a project that has neither file nor edit. Called on every
        change of that state, and by a load for the new window. */
    void showProjectStateInTitle();

private:
    void projectFileStateChanged() override;

    VorletApplication& application;

    JUCE_DECLARE_NON_COPYABLE (ApplicationMainWindowHost)
};
