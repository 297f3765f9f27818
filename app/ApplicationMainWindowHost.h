#pragma once

#include "app/ProjectFiles.h"
#include "ui/main/MainWindowHost.h"

class VorletApplication;

/** The application's side of the main window: project name and unsaved flag from the
    project-file state, the new-version value, the feedback page setting; and after a
    save it puts "[name]" back into the window's title. Message thread only. */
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

private:
    void projectFileStateChanged() override;

    VorletApplication& application;

    JUCE_DECLARE_NON_COPYABLE (ApplicationMainWindowHost)
};
