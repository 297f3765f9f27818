#include "app/VorletApplication.h"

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

void VorletApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow>();
}

void VorletApplication::shutdown()
{
    mainWindow.reset();
    vorlet::AppPaths::emptyTempFolder();
}

void VorletApplication::systemRequestedQuit()
{
    quit();
}
