#include "app/ApplicationMainWindowHost.h"

#include "app/VorletApplication.h"

const juce::Identifier ApplicationMainWindowHost::feedbackPageSetting { "FeedbackPageUrl" };

ApplicationMainWindowHost::ApplicationMainWindowHost (VorletApplication& app)
    : application (app)
{
    addProjectFileStateListener (this);
}

ApplicationMainWindowHost::~ApplicationMainWindowHost()
{
    removeProjectFileStateListener (this);
}

juce::String ApplicationMainWindowHost::getProjectName()               { return ::getProjectName(); }
void ApplicationMainWindowHost::setHasUnsavedChanges (bool unsaved)    { ::setHasUnsavedChanges (unsaved); }
juce::Value ApplicationMainWindowHost::getUpdateAvailableValue()       { return application.updateAvailable; }

juce::String ApplicationMainWindowHost::getFeedbackPageAddress()
{
    return application.settings.getProperties().getValue (feedbackPageSetting.toString()).trim();
}

void ApplicationMainWindowHost::projectFileStateChanged()
{
    // A save (or a file made current) leaves the project unsaved no more: "[name]".
    if (application.mainWindow != nullptr && ! hasUnsavedChanges() && hasCurrentProjectFile())
        application.mainWindow->setName ("[" + ::getProjectName() + "]");
}
