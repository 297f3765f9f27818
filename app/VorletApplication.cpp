#include "app/VorletApplication.h"

#include "app/Icons.h"
#include "app/WebCommunicationManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "model/ApplicationHooks.h"
#include "platform/AppPaths.h"

namespace
{
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow()
            : DocumentWindow ("Vorlet", juce::Colours::black, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, true);
            centreWithSize (1200, 800);
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };
}

VorletApplication::VorletApplication()
{
    // The engine's global-mute output sets "GlobalMute" on this tree.
    ApplicationHooks::setProjectTreeProvider ([this] { return projectTree; });

    autoSaver.startTimer (1000);
    AutoSaver::deleteOldAutoSaves();

    // Icon folders, searched after the resources' own "icons" folder.
    if (auto* icons = pexa::Icons::getInstance())
    {
        auto iconsRoot = vorlet::AppPaths::resourcesFolder().getChildFile ("Icons");
        icons->addFolder (iconsRoot.getChildFile ("material-symbols"));
        icons->addFolder (iconsRoot.getChildFile ("vorlet-icons"));
    }
}

VorletApplication* VorletApplication::getInstance() noexcept
{
    return dynamic_cast<VorletApplication*> (juce::JUCEApplicationBase::getInstance());
}

void VorletApplication::initialise (const juce::String&)
{
    // Device and output kinds that the factories can build.
    OSCInterface::registerDeviceKind();
    OscOutputDevice::registerKind();

    // The shared OSC destinations, read from the settings once.
    OscDestinationManager::getInstance();

    mainWindow = std::make_unique<MainWindow>();

    // The automatic update check, once, shortly after start-up.
    juce::Timer::callAfterDelay (3000, []
    {
        pexa::WebCommunicationManager::checkForUpdates ([]
        {
            if (auto* app = getInstance())
                app->updateAvailable = true;
        });
    });
}

void VorletApplication::shutdown()
{
    ApplicationHooks::setProjectTreeProvider ({});
    mainWindow.reset();
    OscDestinationManager::deleteInstance();
    pexa::WebCommunicationManager::deleteInstance();
    vorlet::AppPaths::emptyTempFolder();
}

void VorletApplication::systemRequestedQuit()
{
    quit();
}
