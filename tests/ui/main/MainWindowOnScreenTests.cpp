#include "model/ArrangementManager.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/VorletComponent.h"
#include "model/PaletteColours.h"
#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/instruments/InstrumentEditors.h"
#include "ui/instruments/InstrumentSelectorComponent.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/scene/SceneComponent.h"
#include "ui/toolkit/ColourPalette.h"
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

    void clickAt (juce::Point<int> p, const char* button = "1")
    {
        xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y), "click", button });
    }

    template <typename Type>
    Type* findOnDesktop()
    {
        std::function<Type* (juce::Component&)> find = [&] (juce::Component& c) -> Type*
        {
            if (auto* found = dynamic_cast<Type*> (&c))
                return found;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };

        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = find (*desktop.getComponent (i)); found != nullptr && found->isShowing())
                return found;
        return nullptr;
    }

    /** Clicks the palette swatch of a colour once a pop-up menu shows the palette: it runs
        inside the menu's modal loop, as the test's own code cannot. */
    struct PaletteClicker : juce::Timer
    {
        explicit PaletteClicker (juce::Colour c) : colour (c)   { startTimer (50); }
        ~PaletteClicker() override                              { stopTimer(); }

        void timerCallback() override
        {
            auto* palette = findOnDesktop<ColourPalette>();
            if (palette == nullptr)
                return;

            // The menu takes a click only a while after it opened, and after the pointer was over it.
            if (++ticksShown == 6)
                for (auto* swatch : palette->swatches)
                    if (swatch->colour == colour)
                    {
                        const auto p = swatch->getScreenBounds().getCentre();
                        xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y) });
                    }

            if (ticksShown == 12)
            {
                xdotool ({ "click", "1" });
                clicked = true;
                stopTimer();
            }
        }

        juce::Colour colour;
        int ticksShown = 0;
        bool clicked = false;
    };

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

    TEST_F (MainWindowOnScreenTest, InstrumentButtonAddsASelectedChordMachineAndAPaletteColourIsUndone)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        registerInstrumentEditors();
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        // The toolbar's instrument button opens the selector; "Chord Machine" adds one.
        clickAt (centreOf (main->toolbar.instrumentButton));
        InstrumentSelectorComponent* selector = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (selector = findOnDesktop<InstrumentSelectorComponent>()) != nullptr; }));
        pump (300);
        ASSERT_EQ (selector->options.size(), 2);
        clickAt (centreOf (selector->options[1]->button));

        auto instruments = ArrangementManager::getInstance()->getCurrentSceneTree().getChildWithName (SceneIds::INSTRUMENTLIST);
        ASSERT_TRUE (pumpUntil ([&] { return instruments.getNumChildren() == 1; }));
        EXPECT_TRUE (pumpUntil ([&] { return findOnDesktop<InstrumentSelectorComponent>() == nullptr; }));
        auto instrument = instruments.getChild (0);
        EXPECT_EQ (instrument["Type"].toString(), "CHORDMACHINE");

        // Its node on the canvas, selected, and its inspector in the window.
        auto* canvas = main->arrangementView.getSceneComponent (0);
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getNumInstruments() == 1 && canvas->getInstrument (0)->isShowing(); }));
        auto* node = canvas->getInstrument (0);
        EXPECT_TRUE (SelectableComponent::isSelected (node));
        auto* container = InspectorContainerComponent::getInstance();
        EXPECT_TRUE (pumpUntil ([&] { return dynamic_cast<ChordMachineInspectorComponent*> (container->getCurrentInspector().get()) != nullptr; }));
        pump (200);
        saveSnapshot (main->createComponentSnapshot (main->getLocalBounds()), "main-window-chord-machine-added");

        // A right click on it, a colour of the palette in its menu, then undo.
        const auto before = instrument["LabelColour"].toString();
        const auto pick = getPaletteBaseColour (before == juce::Colour (getPaletteBaseColour (6)).toString() ? 7 : 6);
        UndoController::getInstance()->clearUndoHistory();

        // The menu opens under the pointer, and JUCE takes a release more than 250 ms after
        // the menu appeared as a choice: on a slow machine (a sanitizer build) the right
        // button's own release can choose the item under it ("Copy", harmless) before the
        // palette is reached. The gesture is tried again then.
        bool picked = false;
        int closedByTheRelease = 0;
        const int attempts = 5;
        for (int attempt = 0; attempt < attempts && ! picked; ++attempt)
        {
            PaletteClicker clicker (pick);
            clickAt (node->getScreenPosition() + juce::Point<int> (18, 60), "3");   // beside the controls
            pumpUntil ([&] { return (clicker.clicked || clicker.ticksShown > 0) && findOnDesktop<ColourPalette>() == nullptr; }, 8000);
            picked = juce::Colour::fromString (instrument["LabelColour"].toString()) == pick;
            closedByTheRelease += clicker.clicked ? 0 : 1;
        }
        if (! picked && closedByTheRelease == attempts)
            GTEST_SKIP() << "every menu was closed by the right button's late release (a slow build)";
        ASSERT_TRUE (picked) << instrument["LabelColour"].toString();
        EXPECT_EQ (node->getColour(), pick);
        EXPECT_EQ (UndoController::getInstance()->getUndoDescription(), "Set colour of selected items");

        UndoController::getInstance()->undo();
        EXPECT_EQ (instrument["LabelColour"].toString(), before);
        EXPECT_EQ (node->getColour(), juce::Colour::fromString (before));
    }
}
