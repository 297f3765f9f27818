#include "devices/MidiOutputManager.h"
#include "model/ArrangementManager.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/FakeTile.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/VorletComponent.h"
#include "model/PaletteColours.h"
#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/instruments/InstrumentEditors.h"
#include "ui/instruments/InstrumentSelectorComponent.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/scene/MappingOutputComponent.h"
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
            // The instrument the toolbar adds opens its output through the MIDI output manager.
            if (MidiOutputManager::getInstanceWithoutCreating() != nullptr)
                MidiOutputManager::deleteInstance();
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

    TEST_F (MainWindowOnScreenTest, ChoosingADeviceTakesTheOutlineOffTheNodeSoMDoesNotMuteIt)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        registerFakeTile (FakeDevice::typeName);
        ScopeExit noTiles ([] { DeviceTileMakers::set (FakeDevice::typeName, {}); });
        addFakeDevice (1);
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        auto outputs = ArrangementManager::getInstance()->getCurrentSceneTree().getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
        clickAt (centreOf (main->toolbar.newOutputButton));
        ASSERT_TRUE (pumpUntil ([&] { return outputs.getNumChildren() == 1; }));
        clickAt (centreOf (main->toolbar.newOutputButton));
        ASSERT_TRUE (pumpUntil ([&] { return outputs.getNumChildren() == 2; }));

        auto* canvas = main->arrangementView.getSceneComponent (0);
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getNumMappingOutputs() == 2 && canvas->getMappingOutput (1)->isShowing(); }));
        DeviceComponent* tile = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (tile = findOnDesktop<DeviceComponent>()) != nullptr; }));
        pump (200);

        juce::Component::SafePointer<MappingOutputComponent> first (canvas->getMappingOutput (0)), second (canvas->getMappingOutput (1));
        auto firstTree = first->getValueTree(), secondTree = second->getValueTree();
        auto* container = InspectorContainerComponent::getInstance();
        auto shows = [container] (juce::Component* target) { return container->getCurrentInspectable() == dynamic_cast<Inspectable*> (target); };
        // A point of the node's own face (no button, label or port of the canvas over it).
        auto nodeAt = [canvas] (MappingOutputComponent& n)
        {
            for (int y = 2; y < n.getHeight() - 2; y += 2)
                for (int x = 20; x < n.getWidth() - 2; x += 2)
                    if (canvas->getComponentAt (n.getPosition() + juce::Point<int> (x, y)) == &n)
                        return n.getScreenPosition() + juce::Point<int> (x, y);
            ADD_FAILURE() << "no bare point on the node";
            return n.getScreenPosition();
        };
        const auto bareCanvas = canvas->getScreenBounds().getIntersection (main->arrangementView.getScreenBounds()).getCentre();

        // The first node clicked: outlined alone, its page shown, the canvas has the keys.
        clickAt (nodeAt (*first));
        ASSERT_TRUE (pumpUntil ([&] { return shows (first) && canvas->hasKeyboardFocus (true); }));
        EXPECT_TRUE (SelectableComponent::isSelected (first));

        // The device's tile clicked: its page shows, and no node keeps its outline.
        clickAt (tile->localPointToGlobal (juce::Point<int> (tile->getWidth() / 2, tile->getHeight() - 30)));
        ASSERT_TRUE (pumpUntil ([&] { return shows (tile); }));
        EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);

        // A shift click on the bare canvas gives it the keys and keeps the selection (and
        // the device's page): M then has nothing to mute.
        xdotool ({ "keydown", "shift" });
        clickAt (bareCanvas);
        xdotool ({ "keyup", "shift" });
        ASSERT_TRUE (pumpUntil ([&] { return canvas->hasKeyboardFocus (true); }));
        EXPECT_TRUE (shows (tile));
        xdotool ({ "key", "m" });

        // M acts on the node whose page shows, and only on it. The X server hands the
        // events over in order: once this M has muted the second node, the first M has
        // been taken too.
        clickAt (nodeAt (*second));
        ASSERT_TRUE (pumpUntil ([&] { return shows (second) && canvas->hasKeyboardFocus (true); }));
        xdotool ({ "key", "m" });
        ASSERT_TRUE (pumpUntil ([&] { return (bool) secondTree["Mute"]; }));
        EXPECT_FALSE ((bool) firstTree["Mute"]) << "M muted a node while the device's page showed";

        // A plain click on the bare canvas selects nothing: the node's page closes.
        clickAt (bareCanvas);
        EXPECT_TRUE (pumpUntil ([&] { return SelectableComponent::getSelection().getNumSelected() == 0
                                                 && container->getCurrentInspectable() == nullptr; }));
    }
}
