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
#include "ui/main/SceneListComponent.h"
#include "ui/devices/DeviceManagerComponent.h"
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

    /** Counts the calls of its own 20 ms timer. */
    struct TimerTurns : juce::Timer
    {
        TimerTurns()              { startTimer (20); }
        ~TimerTurns() override    { stopTimer(); }
        void timerCallback() override   { ++count; }
        int count = 0;
    };

    /** Acts while a real alert window is open, from within its modal loop, as remote
        control or a second launch would: once one shows, `meanwhile` runs. Should the
        alert still be open long after that, Return presses its confirming button, as a
        user answering late would, and pressedLate tells. */
    struct WhileAlertOpen : juce::Timer
    {
        explicit WhileAlertOpen (std::function<void()> m) : meanwhile (std::move (m))   { startTimer (10); }
        ~WhileAlertOpen() override   { stopTimer(); }

        void timerCallback() override
        {
            const bool open = findOnDesktop<juce::AlertWindow>() != nullptr;
            if (! acted)
            {
                if (open)
                {
                    acted = true;
                    meanwhile();
                }
                return;
            }

            if (! open)
            {
                closed = true;
                stopTimer();
            }
            else if (++ticksAfter == 300)
            {
                pressedLate = true;
                xdotool ({ "key", "Return" });
            }
        }

        std::function<void()> meanwhile;
        bool acted = false, closed = false, pressedLate = false;
        int ticksAfter = 0;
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
            EXPECT_TRUE (stopTakingDeviceJobs());
            if (MidiOutputManager::getInstanceWithoutCreating() != nullptr)
                MidiOutputManager::deleteInstance();
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            UndoController::deleteInstance();
            DeviceThreadTest::TearDown();
            look.reset();
        }

        juce::Point<int> centreOf (juce::Component& c)   { return c.getScreenBounds().getCentre(); }

        /** Makes `count` output nodes with the toolbar's button (real clicks) and returns the
            scene's canvas once they all show; null (with a failure) when they do not. */
        SceneComponent* makeOutputNodes (int count)
        {
            auto outputs = ArrangementManager::getInstance()->getCurrentSceneTree().getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
            for (int i = 1; i <= count; ++i)
            {
                clickAt (centreOf (main->toolbar.newOutputButton));
                if (! pumpUntil ([&] { return outputs.getNumChildren() == i; }))
                {
                    ADD_FAILURE() << "output node " << i << " was not made";
                    return nullptr;
                }
            }

            auto* canvas = main->arrangementView.getSceneComponent (0);
            if (canvas == nullptr || ! pumpUntil ([&] { return canvas->getNumMappingOutputs() == count
                                                                 && canvas->getMappingOutput (count - 1)->isShowing(); }))
            {
                ADD_FAILURE() << "the output nodes do not show";
                return nullptr;
            }
            return canvas;
        }

        /** A screen point of the node's own face (no button, label or port of the canvas over it). */
        static juce::Point<int> bareFaceOf (SceneComponent& canvas, MappingOutputComponent& n)
        {
            for (int y = 2; y < n.getHeight() - 2; y += 2)
                for (int x = 20; x < n.getWidth() - 2; x += 2)
                    if (canvas.getComponentAt (n.getPosition() + juce::Point<int> (x, y)) == &n)
                        return n.getScreenPosition() + juce::Point<int> (x, y);
            ADD_FAILURE() << "no bare point on the node";
            return n.getScreenPosition();
        }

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

        // The menu opens under the pointer at the press, and JUCE takes a release more than
        // 250 ms after the menu appeared as a choice of the item under the pointer, which a
        // slow build always reaches: the right button is let go over a separator (no item)
        // once the menu has seen the pointer there; then a left click picks the swatch.
        const auto press = node->getScreenPosition() + juce::Point<int> (18, 60);   // beside the controls
        xdotool ({ "mousemove", "--sync", std::to_string (press.x), std::to_string (press.y), "mousedown", "3" });
        juce::Component::SafePointer<juce::Component> menu;
        ColourPalette* palette = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            palette = findOnDesktop<ColourPalette>();
            // Copy, Cut, Duplicate, Delete, a separator, Copy and Paste Colour, a separator, the palette.
            return menu != nullptr && palette != nullptr && menu->getNumChildComponents() >= 9
                     && ProcessDisplay::isOnScreen (*menu);
        }, 20000));

        // The menu reads the pointer on a 50 ms timer and acts on the item it last saw
        // under it; JUCE runs timers in the order they fall due, so after six turns of a
        // 20 ms one the menu's has run too.
        auto moveAndLetTheMenuSee = [] (juce::Rectangle<int> target)
        {
            xdotool ({ "mousemove", "--sync", std::to_string (target.getCentreX()), std::to_string (target.getCentreY()) });
            auto pointer = juce::Desktop::getInstance().getMainMouseSource();
            if (! pumpUntil ([&] { return target.contains (pointer.getScreenPosition().roundToInt()); }))
                return false;
            TimerTurns turns;
            return pumpUntil ([&] { return turns.count >= 6; });
        };
        ASSERT_TRUE (moveAndLetTheMenuSee (menu->getChildComponent (7)->getScreenBounds()));
        xdotool ({ "mouseup", "3" });
        ASSERT_TRUE (pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }));
        ASSERT_TRUE (menu != nullptr && findOnDesktop<ColourPalette>() == palette) << "the release chose an item";

        juce::Component* swatch = nullptr;
        for (auto* s : palette->swatches)
            if (s->colour == pick)
                swatch = s;
        ASSERT_NE (swatch, nullptr);
        ASSERT_TRUE (moveAndLetTheMenuSee (swatch->getScreenBounds()));
        xdotool ({ "mousedown", "1" });
        ASSERT_TRUE (pumpUntil ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }));
        xdotool ({ "mouseup", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return juce::Colour::fromString (instrument["LabelColour"].toString()) == pick; }, 20000))
            << instrument["LabelColour"].toString();
        ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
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

        auto* canvas = makeOutputNodes (2);
        ASSERT_NE (canvas, nullptr);
        DeviceComponent* tile = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (tile = findOnDesktop<DeviceComponent>()) != nullptr; }));
        pump (200);

        juce::Component::SafePointer<MappingOutputComponent> first (canvas->getMappingOutput (0)), second (canvas->getMappingOutput (1));
        auto firstTree = first->getValueTree(), secondTree = second->getValueTree();
        auto* container = InspectorContainerComponent::getInstance();
        auto shows = [container] (juce::Component* target) { return container->getCurrentInspectable() == dynamic_cast<Inspectable*> (target); };
        const auto bareCanvas = canvas->getScreenBounds().getIntersection (main->arrangementView.getScreenBounds()).getCentre();

        // The first node clicked: outlined alone, its page shown, the canvas has the keys.
        clickAt (bareFaceOf (*canvas, *first));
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
        clickAt (bareFaceOf (*canvas, *second));
        ASSERT_TRUE (pumpUntil ([&] { return shows (second) && canvas->hasKeyboardFocus (true); }));
        xdotool ({ "key", "m" });
        ASSERT_TRUE (pumpUntil ([&] { return (bool) secondTree["Mute"]; }));
        EXPECT_FALSE ((bool) firstTree["Mute"]) << "M muted a node while the device's page showed";

        // A plain click on the bare canvas selects nothing: the node's page closes.
        clickAt (bareCanvas);
        EXPECT_TRUE (pumpUntil ([&] { return SelectableComponent::getSelection().getNumSelected() == 0
                                                 && container->getCurrentInspectable() == nullptr; }));
    }

    TEST_F (MainWindowOnScreenTest, DeleteAfterANodeClickAndAClickOnTheBareDeviceGridRemovesNoDevice)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        registerFakeTile (FakeDevice::typeName);
        ScopeExit noTiles ([] { DeviceTileMakers::set (FakeDevice::typeName, {}); });
        addFakeDevice (1);
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        auto outputs = ArrangementManager::getInstance()->getCurrentSceneTree().getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
        auto* canvas = makeOutputNodes (1);
        ASSERT_NE (canvas, nullptr);
        DeviceManagerComponent* panel = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (panel = findOnDesktop<DeviceManagerComponent>()) != nullptr
                                                 && panel->deviceComponentContainer.tiles.size() == 1; }));
        juce::Component::SafePointer<DeviceComponent> tile (dynamic_cast<DeviceComponent*> (panel->deviceComponentContainer.tiles[0]));
        ASSERT_NE (tile, nullptr);
        pump (200);

        auto list = DeviceManager::getInstance()->getDeviceListTree();
        juce::Component::SafePointer<MappingOutputComponent> output (canvas->getMappingOutput (0));
        auto* container = InspectorContainerComponent::getInstance();
        auto shows = [container] (juce::Component* target) { return target != nullptr && container->getCurrentInspectable() == dynamic_cast<Inspectable*> (target); };
        auto tilePoint = [&] { return tile->localPointToGlobal (juce::Point<int> (tile->getWidth() / 2, tile->getHeight() - 30)); };
        // A point of the grid beside the one tile (the right column is empty).
        auto& grid = panel->deviceComponentContainer;
        const auto bareGrid = grid.localPointToGlobal (juce::Point<int> (grid.getWidth() * 3 / 4, 60));
        ASSERT_EQ (grid.getComponentAt (grid.getLocalPoint (nullptr, bareGrid)), &grid);

        // The tile: its page shows and it is current.
        clickAt (tilePoint());
        ASSERT_TRUE (pumpUntil ([&] { return shows (tile) && DeviceManager::isCurrentDevice (list, list.getChild (0)); }));

        // The output node: its page shows, and the device is current no longer.
        clickAt (bareFaceOf (*canvas, *output));
        ASSERT_TRUE (pumpUntil ([&] { return shows (output); }));
        EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], -1);

        // The bare grid takes the keyboard; Delete there finds no device whose page shows.
        clickAt (bareGrid);
        ASSERT_TRUE (pumpUntil ([&] { return panel->hasKeyboardFocus (true); }));
        xdotool ({ "key", "Delete" });

        // The X server hands the events over in order: once the click on the tile after the
        // Delete has shown the tile's page, the Delete has been taken.
        clickAt (tilePoint());
        ASSERT_TRUE (pumpUntil ([&] { return list.getNumChildren() == 0 || shows (tile); }));
        EXPECT_EQ (list.getNumChildren(), 1) << "Delete removed a device whose page was not shown";
        EXPECT_EQ (grid.tiles.size(), 1);
        EXPECT_EQ (outputs.getNumChildren(), 1);

        // With the tile's own page shown, Delete removes it.
        ASSERT_TRUE (pumpUntil ([&] { return panel->hasKeyboardFocus (true); }));
        xdotool ({ "key", "Delete" });
        EXPECT_TRUE (pumpUntil ([&] { return list.getNumChildren() == 0 && grid.tiles.isEmpty(); }));
    }

    TEST_F (MainWindowOnScreenTest, TextTypedInTheSceneBoxDoesNotGoToTheSceneOfTheArrangementSwitchedTo)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        // Two arrangements whose current scenes have the same name, as default names do:
        // the box's text does not change with a switch between them.
        auto* manager = ArrangementManager::getInstance();
        auto first = manager->getCurrentArrangement().getValueTree();
        manager->addArrangement ("Second Set");
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() != first; }));
        auto second = manager->getCurrentArrangement().getValueTree();
        manager->getCurrentArrangement().addScene ("Intro");
        first.getChild (0).setProperty (SceneIds::title, "Intro", nullptr);
        manager->setCurrentArrangement (0);
        auto& box = main->toolbar.sceneNameBox;
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() == first
                                                 && box.isEditableOnSingleClick() && box.getText() == "Intro"; }));

        // Typing over the first arrangement's scene name; a switch arrives before Return.
        clickAt (centreOf (box));
        ASSERT_TRUE (pumpUntil ([&] { return box.getCurrentTextEditor() != nullptr && box.getCurrentTextEditor()->hasKeyboardFocus (true); }));
        xdotool ({ "key", "ctrl+a" });
        xdotool ({ "type", "--delay", "20", "Typed" });
        ASSERT_TRUE (pumpUntil ([&] { return box.getCurrentTextEditor() != nullptr && box.getCurrentTextEditor()->getText() == "Typed"; }));
        manager->setCurrentArrangement (1);
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() == second && main->toolbar.currentArrangement == second; }));
        xdotool ({ "key", "Return" });

        // The X server hands the events over in order: once the click on Global Mute after
        // Return has been taken, Return has been too.
        clickAt (centreOf (main->toolbar.globalMuteButton));
        ASSERT_TRUE (pumpUntil ([&] { return (bool) project["GlobalMute"]; }));
        EXPECT_EQ (second.getChild (0)[SceneIds::title].toString(), "Intro") << "the text went to the scene switched to";
        EXPECT_EQ (box.getText(), second.getChild (0)[SceneIds::title].toString());
    }

    //==============================================================================
    TEST_F (MainWindowOnScreenTest, DeleteArrangementAnsweredAfterARemoteSwitchIsClosedAndDeletesNothing)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        // Two arrangements of the default name; the first, current, has a scene with a
        // mapping input.
        auto* manager = ArrangementManager::getInstance();
        auto arrangements = manager->getValueTree();
        auto first = arrangements.getChild (0);
        first.setProperty (ArrangementIds::name, "New Arrangement", nullptr);
        first.getChild (0).getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr)
             .appendChild (juce::ValueTree (SceneIds::MAPPINGINPUT, { { "UniqueId", 7 } }), nullptr);
        manager->addArrangement ("New Arrangement");
        ASSERT_TRUE (pumpUntil ([&] { return arrangements.getNumChildren() == 2; }));
        manager->setCurrentArrangement (0);
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() == first
                                                 && main->toolbar.arrangementToolbar.currentArrangement == first; }));
        const auto before = arrangements.toXmlString();

        // The trash button is clicked; while the question is open, remote control switches
        // to the second arrangement (what "/arrangement 2" does).
        WhileAlertOpen meanwhile ([&] { arrangements.setProperty (ArrangementManagerIds::currentArrangement, 1, nullptr); });
        clickAt (centreOf (main->toolbar.arrangementToolbar.deleteButton));
        ASSERT_TRUE (pumpUntil ([&] { return meanwhile.closed; }, 10000));

        // The switch closed the question as cancelled: both arrangements stay, the first
        // with its scene and mapping input.
        EXPECT_FALSE (meanwhile.pressedLate) << "the question stayed open after the switch";
        pump (100);
        EXPECT_EQ (arrangements.getNumChildren(), 2);
        EXPECT_EQ (first.getParent(), arrangements);
        EXPECT_EQ (first.getChild (0).getChildWithName (SceneIds::MAPPINGINPUTLIST).getNumChildren(), 1);
        arrangements.setProperty (ArrangementManagerIds::currentArrangement, 0, nullptr);
        EXPECT_EQ (arrangements.toXmlString(), before);
    }

    TEST_F (MainWindowOnScreenTest, DeleteSceneAnsweredAfterARemoteSceneSwitchIsClosedAndDeletesNothing)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        // "A One" (current, with a mapping input) and "A Two".
        auto* manager = ArrangementManager::getInstance();
        auto arrangement = manager->getCurrentArrangement().getValueTree();
        auto one = arrangement.getChild (0);
        one.setProperty (SceneIds::title, "A One", nullptr);
        one.getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr)
           .appendChild (juce::ValueTree (SceneIds::MAPPINGINPUT, { { "UniqueId", 7 } }), nullptr);
        manager->getCurrentArrangement().addScene ("A Two");
        ASSERT_EQ (arrangement.getNumChildren(), 2);

        SceneListComponent* scenes = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (scenes = findOnDesktop<SceneListComponent>()) != nullptr
                                                 && scenes->listBox.getRowPosition (0, false).getHeight() > 0; }));
        pump (200);

        // "A One" is selected by a real click; Delete asks; while the question is open,
        // remote control switches to scene 2 (what "/scene 2" does).
        const auto row = scenes->listBox.getRowPosition (0, true);
        clickAt (scenes->listBox.localPointToGlobal (row.getCentre()));
        ASSERT_TRUE (pumpUntil ([&] { return scenes->listBox.getSelectedRow() == 0 && scenes->listBox.hasKeyboardFocus (true); }));
        WhileAlertOpen meanwhile ([&] { manager->getCurrentArrangement().setCurrentActiveScene (1); });
        xdotool ({ "key", "Delete" });
        ASSERT_TRUE (pumpUntil ([&] { return meanwhile.closed; }, 10000));

        EXPECT_FALSE (meanwhile.pressedLate) << "the question stayed open after the switch";
        pump (100);
        EXPECT_EQ (arrangement.getNumChildren(), 2);
        EXPECT_EQ (one.getParent(), arrangement);
        EXPECT_EQ (one.getChildWithName (SceneIds::MAPPINGINPUTLIST).getNumChildren(), 1);
        EXPECT_EQ ((int) arrangement[ArrangementIds::currentScene], 1);
    }

    TEST_F (MainWindowOnScreenTest, DeviceIsUsedAnsweredAfterTheProjectIsHandedOverIsClosedAndDeletesNothing)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        registerFakeTile (FakeDevice::typeName);
        ScopeExit noTiles ([] { DeviceTileMakers::set (FakeDevice::typeName, {}); });
        auto device = addFakeDevice (1);
        ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr; }));
        pump (300);

        // A mapping input of the current scene uses the device.
        auto list = DeviceManager::getInstance()->getDeviceListTree();
        const int id = (int) list.getChild (0)[DeviceIds::deviceUniqueId];
        juce::ValueTree input (SceneIds::MAPPINGINPUT, { { "UniqueId", 7 } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", id }, { "InputId", "input0" }, { "InputType", 3 } }), nullptr);
        input.appendChild (combination, nullptr);
        ArrangementManager::getInstance()->getCurrentSceneTree().getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr).appendChild (input, nullptr);
        ASSERT_EQ (ArrangementManager::getInstance()->countEntitiesThatUseDevice (id), 1);

        DeviceManagerComponent* panel = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (panel = findOnDesktop<DeviceManagerComponent>()) != nullptr
                                                 && panel->deviceComponentContainer.tiles.size() == 1; }));
        auto* tile = panel->deviceComponentContainer.tiles[0];
        pump (200);
        clickAt (tile->localPointToGlobal (juce::Point<int> (tile->getWidth() / 2, tile->getHeight() - 30)));
        ASSERT_TRUE (pumpUntil ([&] { return DeviceManager::isCurrentDevice (list, list.getChild (0)) && panel->hasKeyboardFocus (true); }));

        // Delete asks "Device Is Used In Project"; while it is open, a second launch hands
        // the same project over (devices first, then the arrangements, as a load does).
        juce::ValueTree handedOver;
        WhileAlertOpen meanwhile ([&]
        {
            handedOver = project.createCopy();
            DeviceManager::getInstance()->loadDeviceList (handedOver);
            ArrangementManager::getInstance()->setValueTree (handedOver.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER));
        });
        const auto before = project.toXmlString();
        xdotool ({ "key", "Delete" });
        ASSERT_TRUE (pumpUntil ([&] { return meanwhile.closed; }, 10000));

        // The load closed the question as cancelled: neither project lost its mapping
        // input, and the freshly opened one keeps its device.
        EXPECT_FALSE (meanwhile.pressedLate) << "the question stayed open after the load";
        pump (100);
        ASSERT_TRUE (handedOver.isValid());
        EXPECT_EQ (project.toXmlString(), before);
        EXPECT_EQ (handedOver.getChildWithName (DeviceManagerIds::DEVICEMANGER).getNumChildren(), 1);
        EXPECT_EQ (ArrangementManager::getInstance()->countEntitiesThatUseDevice (id), 1);
    }
}
