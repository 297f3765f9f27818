/*
 * Links the main window to the project-file state and to data the application object owns. From
 * construction to destruction the host is registered as a listener, and a change notification
 * leads to a fresh title, worked out from the global project functions rather than from a stored
 * copy. The preset builder maker is installed and withdrawn along with that registration.
 */
#include "app/ApplicationMainWindowHost.h"

#include "app/PresetBrowserComponent.h"
#include "app/PresetBuilderComponent.h"
#include "app/VorletApplication.h"
#include "ui/main/SceneListComponent.h"

ApplicationMainWindowHost::ApplicationMainWindowHost (VorletApplication& app)
    : application (app)
{
    addProjectFileStateListener (this);

    // The scene list's "Save As Preset" shows the real builder.
    SceneListComponent::setPresetBuilderMaker ([] (juce::ValueTree preset) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<PresetBuilderComponent> (std::make_shared<Preset> (preset));
    });
}

ApplicationMainWindowHost::~ApplicationMainWindowHost()
{
    removeProjectFileStateListener (this);
    SceneListComponent::setPresetBuilderMaker ({});
}

// The leading :: selects the free function; without it the method would call itself without end.
juce::String ApplicationMainWindowHost::getProjectName()               { return ::getProjectName(); }
void ApplicationMainWindowHost::setHasUnsavedChanges (bool unsaved)    { ::setHasUnsavedChanges (unsaved); }
juce::Value ApplicationMainWindowHost::getUpdateAvailableValue()       { return application.updateAvailable; }

juce::String ApplicationMainWindowHost::getFeedbackPageAddress()
{
    return application.settings.getProperties().getValue (feedbackPageSetting.toString()).trim();
}

void ApplicationMainWindowHost::projectFileStateChanged()
{
    showProjectStateInTitle();
}

void ApplicationMainWindowHost::showProjectStateInTitle()
{
    auto* window = application.mainWindow.get();
    // The state can change while there is no window. Nothing is remembered for later, as the next
    // call reads the state anew.
    if (window == nullptr)
        return;

    // Unsaved changes are tested first, so an edited project without a file shows "[name] *" and
    // not the program's name.
    if (hasUnsavedChanges())
        window->setName ("[" + ::getProjectName() + "] *");
    else if (hasCurrentProjectFile())
        window->setName ("[" + ::getProjectName() + "]");
    else
        window->setName (application.getApplicationName());
}

juce::Component* ApplicationMainWindowHost::createPresetBrowser()
{
    // The host keeps no pointer to the new component: the caller owns it.
    return new PresetBrowserComponent();
}

juce::MenuBarModel* ApplicationMainWindowHost::getMenuBarModel()
{
    return application.commandTarget.get();
}
