#include "model/ArrangementManager.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/VorletComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    struct Host : MainWindowHost
    {
        juce::String getProjectName() override              { return "Untitled Project"; }
        void setHasUnsavedChanges (bool) override           {}
        juce::Value getUpdateAvailableValue() override      { return updateAvailable; }
        juce::Value updateAvailable { juce::var (false) };
    };

    void xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ChildProcess::run (args);
    }

    void clickAt (juce::Point<int> p)
    {
        xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
    }

    /** The main component in a real window on the process's own X server, driven by xdotool. */
    class MainWindowOnScreenTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            display = ProcessDisplay::forThisProcess();   // before anything connects to a display
            look.emplace();
            DeviceThreadTest::SetUp();

            auto arrangements = project.getOrCreateChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER, nullptr);
            juce::ValueTree arrangement (ArrangementIds::ARRANGEMENT);
            arrangement.setProperty (ArrangementIds::name, "Main Set", nullptr);
            arrangement.setProperty (ArrangementIds::currentScene, 0, nullptr);
            arrangement.appendChild (juce::ValueTree (SceneIds::SCENE), nullptr);
            arrangements.appendChild (arrangement, nullptr);
            ArrangementManager::getInstance()->setValueTree (arrangements);

            window.emplace ("Vorlet", juce::Colours::grey, juce::DocumentWindow::allButtons);
            window->setUsingNativeTitleBar (true);
            window->setContentOwned (main = new VorletComponent (project, &*window, host), true);
            window->setTopLeftPosition (20, 20);
            window->setVisible (true);
        }

        void TearDown() override
        {
            window.reset();
            InspectorContainerComponent::deleteInstance();
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            UndoController::deleteInstance();
            DeviceThreadTest::TearDown();
            look.reset();
        }

        juce::Point<int> centreOf (juce::Component& c)   { return c.getScreenBounds().getCentre(); }

        std::string display;
        std::optional<ScopedVorletLook> look;
        Host host;
        std::optional<juce::DocumentWindow> window;
        VorletComponent* main = nullptr;
    };

    TEST_F (MainWindowOnScreenTest, ClicksAndTypingReachTheToolbar)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        auto scene = ArrangementManager::getInstance()->getCurrentSceneTree();
        auto inputs = scene.getChildWithName (SceneIds::MAPPINGINPUTLIST);
        clickAt (centreOf (main->toolbar.newInputButton));
        ASSERT_TRUE (pumpUntil ([&] { return inputs.getNumChildren() == 1; }));

        // Type a new name over the selector's text and confirm it with Return.
        auto& selector = main->toolbar.arrangementToolbar.selector;
        clickAt (centreOf (selector));
        ASSERT_TRUE (pumpUntil ([&] { return selector.textLabel != nullptr && selector.textLabel->isBeingEdited(); }));
        xdotool ({ "key", "ctrl+a" });
        xdotool ({ "type", "--delay", "20", "Encore" });
        xdotool ({ "key", "Return" });
        auto arrangement = ArrangementManager::getInstance()->getCurrentArrangement().getValueTree();
        EXPECT_TRUE (pumpUntil ([&] { return arrangement[ArrangementIds::name].toString() == "Encore"; }));
        EXPECT_TRUE (pumpUntil ([&] { return selector.comboBox.getItemText (0) == "Encore"; }));

        // Global Mute from the screen moves the project's flag.
        clickAt (centreOf (main->toolbar.globalMuteButton));
        EXPECT_TRUE (pumpUntil ([&] { return (bool) project["GlobalMute"]; }));
    }
}
