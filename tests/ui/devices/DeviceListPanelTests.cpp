/*
 * Drives the device list panel, its add-device menu, the glove type dialog and the MIDI tile and
 * inspector through real components, with fake devices and scripted prompts where those suffice.
 * Most tests change the device manager's tree or press a key or button, let messages run where the
 * effect arrives later, then read back tiles, tree properties, stored settings or pixels. The
 * manager, the tile makers, the menu entries and the open-window list are shared between tests, so
 * the fixtures and some test bodies undo what they registered. The look and feel is put up first
 * and taken down last, so it outlasts the components drawn with it.
 */
#include "../main/SidebarTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceTileMakers.h"
#include "devices/GloveTypeSelection.h"
#include "devices/MidiInterface.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/FakeTile.h"
#include "support/FrameworkAssertions.h"
#include "support/MidiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/devices/DeviceManagerComponent.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/DeviceSelectionPopupMenu.h"
#include "ui/devices/GloveTypeSelectionComponent.h"
#include "ui/devices/MidiInterfaceComponent.h"
#include "ui/devices/MidiInterfaceInspectorComponent.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    // A ValueTree is a handle to shared data, so writes through this returned copy reach the
    // manager's own list and its listeners.
    juce::ValueTree deviceList()   { return DeviceManager::getInstance()->getDeviceListTree(); }

    class DeviceListPanelTest : public SceneProjectTest
    {
    protected:
        // The menu entries are kept once built, so they are cleared here to make each test build
        // them from its own settings.
        void SetUp() override
        {
            look.emplace();
            SceneProjectTest::SetUp();
            registerFakeTile (FakeDevice::typeName);
            DeviceSelectionPopupMenu::clearEntriesForTesting();
        }

        // The panel goes first, while the base fixture's project and the look and feel still
        // exist. The empty tile maker takes the fake one out of a registry that outlives the test.
        void TearDown() override
        {
            panel.reset();
            DeviceTileMakers::set (FakeDevice::typeName, {});
            DeviceSelectionPopupMenu::clearEntriesForTesting();
            SceneProjectTest::TearDown();
            look.reset();
        }

        // The panel is built on request so that a test can prepare state first. A second call
        // would destroy the former panel, so the reference holds only until then or until
        // TearDown.
        DeviceManagerComponent& makePanel (int w = 334, int h = 240)
        {
            panel.emplace();
            panel->setSize (w, h);
            return *panel;
        }

        // Declared before the panel, so even plain member destruction removes the panel before the
        // look.
        std::optional<ScopedVorletLook> look;
        std::optional<DeviceManagerComponent> panel;
    };

    //==============================================================================
    TEST_F (DeviceListPanelTest, GridNeedsAndPlacesTilesTwoToARow)
    {
        // Each row is 181 high with 6 above, below and between: no rows give 6 + 6 = 12, one row 6
        // + 181 + 6 = 193, and three tiles make two rows, 193 + 181 + 6 = 380.
        EXPECT_EQ (DeviceComponentContainer::getNeededHeight (0), 12);
        EXPECT_EQ (DeviceComponentContainer::getNeededHeight (1), 193);
        EXPECT_EQ (DeviceComponentContainer::getNeededHeight (2), 193);
        EXPECT_EQ (DeviceComponentContainer::getNeededHeight (3), 380);

        auto& p = makePanel (334, 240);
        auto& grid = p.deviceComponentContainer;
        EXPECT_EQ (p.getPanelTitle(), "Devices");
        // An empty grid needs only 12 but is stretched to the panel's height, so its background
        // and centred icon cover the whole view.
        EXPECT_EQ (grid.getHeight(), 240);
        auto empty = renderSnapshot (p, 334, 240);
        saveSnapshot (empty, "devices-panel-empty");
        EXPECT_EQ (empty.getPixelAt (5, 5).getARGB(), getThemeColour (32).getARGB());
        int iconPixels = 0;   // the "memory_24px" icon in colour 36, at ((W - 30) / 2, (H - 60) / 2)
        for (int y = 90; y < 120; ++y)
            for (int x = 152; x < 182; ++x)
                iconPixels += empty.getPixelAt (x, y) == getThemeColour (36) ? 1 : 0;
        // The loops cover the icon's 30 by 30 square, 900 pixels. Blended edge pixels do not match
        // the colour exactly, so a small number of exact matches is enough.
        EXPECT_GT (iconPixels, 20);

        addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 1);
        // The 18 is three gaps of 6, at the left, between the columns and at the right, which
        // leaves 158 for each tile.
        EXPECT_EQ (grid.tiles[0]->getBounds(), juce::Rectangle<int> (6, 6, (334 - 18) / 2, 181));

        addFakeDevice (1);
        addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 3);
        // Two rows outgrow the 240 px panel, so the height is now the needed one and no longer the
        // panel's.
        EXPECT_EQ (grid.getHeight(), 380);
        EXPECT_EQ (grid.tiles[1]->getBounds(), juce::Rectangle<int> (6 + 158 + 6, 6, 158, 181));
        EXPECT_EQ (grid.tiles[2]->getBounds(), juce::Rectangle<int> (6, 193, 158, 181));
        EXPECT_FALSE (p.viewport.isVerticalScrollBarShown());
        saveSnapshot (renderSnapshot (p, 334, 400), "devices-panel-three");
        saveSnapshot (renderSnapshot (p, 334, 400, 1, 1.0f, juce::Colours::white), "devices-panel-three-light");

        // An odd inner width: the right column stays flush, the gap becomes 7.
        p.setSize (335, 240);
        // (335 - 18) / 2 rounds down to 158. The right tile starts at 335 - 6 - 158 = 171 and the
        // left one ends at 6 + 158 = 164, so the spare pixel falls between them.
        EXPECT_EQ (grid.tiles[1]->getRight(), 335 - 6);
        EXPECT_EQ (grid.tiles[1]->getX() - grid.tiles[0]->getRight(), 7);
    }

    TEST_F (DeviceListPanelTest, TilesAreRebuiltOnlyWhenDevicesComeOrGo)
    {
        auto& grid = makePanel().deviceComponentContainer;
        auto first = addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 1);
        auto* tile = grid.tiles[0];

        // The temporary refers to the same node as the device's tree, so the rename is seen by
        // everything that listens to the list.
        juce::ValueTree (first->getValueTree()).setProperty (DeviceIds::userDeviceName, "Renamed", nullptr);
        deviceList().setProperty (DeviceManagerIds::currentDevice, 0, nullptr);
        // Comparing addresses shows that the same component was kept, where comparing counts would
        // also pass after a rebuild.
        EXPECT_EQ (grid.tiles[0], tile);

        addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 2);

        // A node whose id names no live device gets no tile.
        juce::ValueTree stray (DeviceIds::DEVICE);
        stray.setProperty (DeviceIds::deviceUniqueId, 987654, nullptr);
        deviceList().appendChild (stray, nullptr);
        // Called directly so that the stray node has surely been considered before the count is
        // read.
        grid.rebuildDeviceComponents();
        EXPECT_EQ (grid.tiles.size(), 2);

        DeviceManager::getInstance()->removeDevice (first->getValueTree());
        // Removal shows in the grid only after messages have run. The stray node is still listed,
        // so the one tile left belongs to the second device.
        EXPECT_TRUE (pumpUntil ([&] { return grid.tiles.size() == 1; }));
    }

    TEST_F (DeviceListPanelTest, ChoosingADeviceEmptiesTheSceneNodeSelection)
    {
        struct Node : SelectableComponent
        {
            juce::ValueTree getValueTree() override   { return {}; }
        } node;

        // Runs when the test body ends, also after a failed ASSERT, and so before TearDown
        // destroys the tiles whose pages the container shows.
        ScopeExit noInspector ([] { InspectorContainerComponent::deleteInstance(); });   // the tiles show their pages
        makePanel();
        addFakeDevice (1);
        addFakeDevice (1);

        // The rows run in order and build on each other. Setting a property to the value it
        // already has notifies nobody, so the repeated choices send the change message themselves
        // while device 0 is still current.
        struct Row { const char* what; std::function<void()> act; bool stillSelected; };
        const Row rows[] = {
            { "a device chosen",                    [] { deviceList().setProperty (DeviceManagerIds::currentDevice, 0, nullptr); }, false },
            { "the current device chosen again",    [] { deviceList().sendPropertyChangeMessage (DeviceManagerIds::currentDevice); }, false },
            { "its tile clicked again",             [] { deviceList().sendPropertyChangeMessage (DeviceManagerIds::currentDeviceChosenAgain); }, false },
            { "another device chosen",              [] { deviceList().setProperty (DeviceManagerIds::currentDevice, 1, nullptr); }, false },
            { "no device current",                  [] { deviceList().setProperty (DeviceManagerIds::currentDevice, -1, nullptr); }, true },
            { "a device renamed",                   [] { deviceList().getChild (0).setProperty (DeviceIds::userDeviceName, "Left", nullptr); }, true },
        };

        for (auto& row : rows)
        {
            // Selected afresh for each row, because the row before may have emptied the selection.
            SelectableComponent::selectOnly (&node);
            row.act();
            EXPECT_EQ (SelectableComponent::isSelected (&node), row.stillSelected) << row.what;
        }
    }

    TEST_F (DeviceListPanelTest, TheInspectorOfADeviceStillListedStaysOpenWhileOthersComeAndGo)
    {
        ScopeExit noInspector ([] { InspectorContainerComponent::deleteInstance(); });
        auto& grid = makePanel().deviceComponentContainer;
        auto inspected = addFakeDevice (1);
        auto other = addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 2);
        auto* tile = grid.tiles[0];

        deviceList().setProperty (DeviceManagerIds::currentDevice, 0, nullptr);   // as a click on the tile
        auto* container = InspectorContainerComponent::getInstance();
        ASSERT_EQ (container->getCurrentInspectable(), dynamic_cast<Inspectable*> (tile));
        // Only the address is kept, to compare with later; the page itself belongs to the
        // container.
        auto* page = container->getCurrentInspector().get();
        ASSERT_NE (page, nullptr);

        addFakeDevice (1);
        ASSERT_EQ (grid.tiles.size(), 3);
        EXPECT_EQ (grid.tiles[0], tile) << "the tile of a device still listed is kept";
        EXPECT_EQ (container->getCurrentInspector().get(), page) << "and its inspector stays open";

        DeviceManager::getInstance()->removeDevice (other->getValueTree());
        // An ASSERT, because tiles[1] is indexed just below.
        ASSERT_TRUE (pumpUntil ([&] { return grid.tiles.size() == 2; }));
        EXPECT_EQ (grid.tiles[0], tile);
        EXPECT_EQ (container->getCurrentInspector().get(), page);
        // The third device's tile moves up from the second row, at (6, 193), into the place of the
        // removed one.
        EXPECT_EQ (grid.tiles[1]->getBounds(), juce::Rectangle<int> (6 + 158 + 6, 6, 158, 181)) << "laid out in list order";

        DeviceManager::getInstance()->removeDevice (inspected->getValueTree());
        ASSERT_TRUE (pumpUntil ([&] { return grid.tiles.size() == 1; }));
        EXPECT_EQ (container->getCurrentInspector(), nullptr) << "the inspected device is gone, and its inspector";
        EXPECT_EQ (container->getCurrentInspectable(), nullptr);
    }

    TEST_F (DeviceListPanelTest, DeleteAndBackspaceRemoveTheCurrentDevice)
    {
        makeArrangement ({ "A" }, 0);
        ScriptedPrompts prompts;
        auto& p = makePanel();
        auto used = addFakeDevice (1);
        auto other = addFakeDevice (1);

        // A used device asks first: Cancel keeps it.
        juce::ValueTree input (SceneIds::MAPPINGINPUT);
        // This branch names the first device by its unique id inside a mapping of the arrangement,
        // which is what makes the device count as used.
        juce::ValueTree identifier (ArrangementManagerIds::INPUTIDENTIFIER);
        identifier.setProperty (ArrangementManagerIds::deviceUniqueId, used->getUniqueId(), nullptr);
        input.appendChild (identifier, nullptr);
        arrangement().getChild (0).getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr).appendChild (input, nullptr);

        deviceList().setProperty (DeviceManagerIds::currentDevice, 0, nullptr);
        // The answer is scripted before the key press, because the question is asked and answered
        // inside keyPressed.
        prompts.answerOkCancel (false);
        EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        EXPECT_EQ (deviceList().getNumChildren(), 2);
        EXPECT_EQ (prompts.numShown(), 1u);

        deviceList().setProperty (DeviceManagerIds::currentDevice, 1, nullptr);
        // No mapping names the second device and no answer is scripted for it. The wait covers
        // both the list and the grid, since the tile can go later than the node.
        EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
        EXPECT_TRUE (pumpUntil ([&] { return deviceList().getNumChildren() == 1 && p.deviceComponentContainer.tiles.size() == 1; }));

        // With one device left, -1 means none is current and 5 lies past the end. The key still
        // counts as handled, but nothing is removed.
        for (int index : { -1, 5 })
        {
            deviceList().setProperty (DeviceManagerIds::currentDevice, index, nullptr);
            EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
            EXPECT_EQ (deviceList().getNumChildren(), 1);
        }
        // Returning false lets JUCE offer the key to the parent components.
        EXPECT_FALSE (p.keyPressed (juce::KeyPress ('x')));
        EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    }

    // A press delivered to the panel after it left the screen (its page switched away)
    // gives the keys to nothing, and the framework is never asked to focus a component
    // off screen.
    TEST_F (DeviceListPanelTest, APressOnThePanelOffScreenTakesNoKeys)
    {
        makeArrangement ({ "A" }, 0);
        auto& p = makePanel();
        // The fixture never puts the panel on the desktop, which gives the off-screen state this
        // test needs.
        ASSERT_FALSE (p.isShowing());

        // Must exist before the press, so that an assertion raised during it is recorded.
        FrameworkAssertions assertions;
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (10.0f, 10.0f);
        p.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                       juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &p, &p, now, at, now, 1, false));
        EXPECT_FALSE (p.hasKeyboardFocus (true));
        // The streamed message is evaluated only when the expectation fails, so failures()[0] is
        // never read from an empty list.
        EXPECT_TRUE (assertions.failures().empty()) << assertions.failures()[0];
    }

    TEST_F (DeviceListPanelTest, MenuSectionsAndIdsFollowTheSettingsReadAtTheFirstOpening)
    {
        ScriptedPrompts prompts;
        // Opens the menu and returns its text. Earlier prompts are cleared first so that index 0
        // is this opening, and the scripted answer 0 stands for a menu closed without a choice. If
        // no menu was shown, at (0) throws.
        auto menuText = [&]
        {
            prompts.clear();
            prompts.answerMenu (0);
            DeviceSelectionPopupMenu::showMenu();
            return prompts.shownOfKind ("menu").at (0).text;
        };

        // Each line is an item id and its text. Section headings carry 0, and the devices are
        // numbered from 1 straight through the sections.
        const juce::String base = "0 Pexa\n1 Pexa Glove (Left)\n2 Pexa Glove (Right)\n3 Tremba\n4 OSC Device\n5 MIDI Device\n"
                                  "0 Ultraleap\n6 Leap Motion\n0 Genki Instruments\n7 Genki Wave\n0 Micro:bit\n8 Micro:bit";
        EXPECT_EQ (menuText(), base);

        // Optional devices follow the eight fixed ones, so their ids start at 9 and depend on what
        // else is on: Kelmar is 9 without the Xsens suit and 10 with it. The order is the menu's
        // own, not that of the keys, as Vantor before IMU Mocap shows.
        struct Case { std::vector<const char*> on; juce::String tail; };
        const Case cases[] = {
            { { "EnableIMUMocapDevice" }, "\n0 orbelTechnologies\n9 IMU Mocap" },
            { { "EnableIMUMocapDevice", "EnableVANTORDevice" }, "\n0 orbelTechnologies\n9 Vantor\n10 IMU Mocap" },
            { { "EnableKelmarDevice", "EnableSpectacles" }, "\n0 Other\n9 Kelmar\n10 Spectacles" },
            { { "EnableXsensSuitDevice", "EnableKelmarDevice" }, "\n0 Xsens\n9 Xsens Suit\n0 Other\n10 Kelmar" },
        };
        for (const auto& c : cases)
        {
            settings.values.clear();
            for (auto key : c.on)
                settings.values[key] = 1;
            DeviceSelectionPopupMenu::clearEntriesForTesting();
            EXPECT_EQ (menuText(), base + c.tail) << c.tail;
        }

        // A picture of the open menu (the last case's entries). The menu window must be gone
        // before the test's look and feel goes.
        {
            auto& desktop = juce::Desktop::getInstance();
            // Desktop components from this index on are the ones searched for the menu, and the
            // count returning to this value shows that it is gone.
            const int windowsBefore = desktop.getNumComponents();
            auto menu = DeviceSelectionPopupMenu::createMenu();
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 1, 1 }));
            juce::Component* shown = nullptr;
            pumpUntil ([&]
            {
                for (int i = windowsBefore; i < desktop.getNumComponents(); ++i)
                    if (auto* c = desktop.getComponent (i); c->isShowing() && c->getHeight() > 200)
                        shown = c;
                return shown != nullptr;
            }, 5000);
            // An EXPECT and not an ASSERT, so that the menu is still dismissed and waited for when
            // it was not found.
            EXPECT_NE (shown, nullptr);
            if (shown != nullptr)
                saveSnapshot (shown->createComponentSnapshot (shown->getLocalBounds()), "add-device-menu");
            juce::PopupMenu::dismissAllActiveMenus();
            // Dismissing does not remove the window at once; messages must run before the desktop
            // count drops.
            EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() <= windowsBefore; }, 10000));
        }

        // Settings are read once: a later change shows nothing new.
        settings.values["EnableSpectacles"] = 1;
        settings.values["EnableXsensSuitDevice"] = 0;
        // The last case's entries were the last ones built and nothing has cleared them since, so
        // Xsens stays listed and Spectacles stays out.
        EXPECT_EQ (menuText(), base + cases[3].tail);
    }

    TEST_F (DeviceListPanelTest, AddingFromTheMenuCreatesTheKindWithItsHand)
    {
        MidiInterface::createIdentifierTables();
        MidiInterface::registerDeviceKind();
        // A fake glove that notes the hand it was made with (the fake keeps no "Hand").
        juce::Array<int> hands;
        DeviceFactory::registerDeviceClass ("PexaGloveV2Device", [&hands] (juce::ValueTree& tree) -> std::shared_ptr<Device>
        {
            // The default of -1 would show up in the array if a glove were made without a hand.
            hands.add (tree.getProperty (DeviceIds::hand, -1));
            return std::make_shared<FakeDevice> (tree, 2, InputKind::movement, "PexaGloveV2Device");
        });
        registerDevicePanels();
        registerFakeTile ("PexaGloveV2Device");
        auto& p = makePanel();
        // SetUp cleared the entries and no menu is opened here, so they must be built before
        // addDevice can look up an id.
        DeviceSelectionPopupMenu::buildEntries();

        // 0 is a dismissed menu or a heading, the other two lie outside the range of ids; none of
        // them may add a device.
        for (int id : { 0, -3, 99 })
            DeviceSelectionPopupMenu::addDevice (id);
        EXPECT_EQ (deviceList().getNumChildren(), 0);

        DeviceSelectionPopupMenu::addDevice (5);
        ASSERT_EQ (deviceList().getNumChildren(), 1);
        EXPECT_EQ (deviceList().getChild (0)[DeviceIds::deviceType].toString(), "MidiInterfaceDevice");
        EXPECT_FALSE (deviceList().getChild (0).hasProperty ("Hand"));

        // A glove with a valid default is made at once with its hand.
        settings.values["DefaultGloveType"] = "PexaGloveV2Device";
        // Id 2 is the right glove, which is noted as hand 1; id 1 further down is the left one,
        // noted as hand 0.
        DeviceSelectionPopupMenu::addDevice (2);
        ASSERT_EQ (deviceList().getNumChildren(), 2);
        EXPECT_EQ (deviceList().getChild (1)[DeviceIds::deviceType].toString(), "PexaGloveV2Device");
        EXPECT_EQ (hands, juce::Array<int> ({ 1 }));

        // A stored older glove id still makes the current glove.
        settings.values["DefaultGloveType"] = "PexaGloveDevice";
        DeviceSelectionPopupMenu::addDevice (1);
        ASSERT_EQ (deviceList().getNumChildren(), 3);
        EXPECT_EQ (deviceList().getChild (2)[DeviceIds::deviceType].toString(), "PexaGloveV2Device");
        EXPECT_EQ (hands, juce::Array<int> ({ 1, 0 }));
        EXPECT_TRUE (pumpUntil ([&] { return p.deviceComponentContainer.tiles.size() == 3; }));

        // TearDown resets only the FakeDevice tile maker, so the test takes out the others and the
        // dialog opener itself.
        DeviceTileMakers::set ("PexaGloveV2Device", {});
        DeviceTileMakers::set ("MidiInterfaceDevice", {});
        GloveTypeSelection::setDialogOpener ({});
    }

    TEST_F (DeviceListPanelTest, GloveDialogChoosesStoresAndNeverCallsBackWhenClosed)
    {
        juce::StringArray answers;
        auto record = [&] (juce::String type) { answers.add (type); };

        {
            GloveTypeSelectionComponent dialog (record);
            EXPECT_EQ (dialog.getWidth(), 700);
            EXPECT_EQ (dialog.getHeight(), 300);
            // triggerClick only posts the click, so messages must run before the answer arrives.
            dialog.buttons[1]->triggerClick();
            pump (50);
            EXPECT_EQ (answers, juce::StringArray ({ "HalvoGloveDevice" }));
            // Uses count because operator[] would insert the very key whose absence is checked.
            EXPECT_EQ (settings.values.count ("DefaultGloveType"), 0u);

            // Ticking the box stores nothing by itself; the setting is written when a glove button
            // is clicked.
            dialog.defaultBox.setToggleState (true, juce::dontSendNotification);
            dialog.buttons[0]->triggerClick();
            pump (50);
            EXPECT_EQ (answers[1], "PexaGloveV2Device");
            EXPECT_EQ (settings.values["DefaultGloveType"].toString(), "PexaGloveV2Device");
        }

        // The next request answers at once, without a window.
        registerDevicePanels();
        GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });
        // No messages were pumped since the request, so the third answer must have come from
        // inside the call.
        EXPECT_EQ (answers.size(), 3);
        EXPECT_EQ (DialogWindowManager::getInstance()->getOpenWindows().size(), 0u);

        // Without a default the dialog opens; closing it calls nothing.
        settings.values.erase ("DefaultGloveType");
        GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });
        auto windows = DialogWindowManager::getInstance()->getOpenWindows();
        ASSERT_EQ (windows.size(), 1u);
        auto* window = dynamic_cast<juce::DialogWindow*> (windows[0]);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Pexa Glove Selector");
        saveSnapshot (window->getContentComponent()->createComponentSnapshot ({ 0, 0, 700, 300 }), "glove-type-dialog");
        window->closeButtonPressed();
        // The list keeps its entry after the window is deleted and that entry turns null, so the
        // test waits for null and not for an empty list.
        EXPECT_TRUE (pumpUntil ([&] { return DialogWindowManager::getInstance()->getOpenWindows()[0] == nullptr; }));
        EXPECT_EQ (answers.size(), 3);
        // Drops the manager with its null entry, so that a later test finds its own dialog at
        // index 0.
        DialogWindowManager::deleteInstance();
        GloveTypeSelection::setDialogOpener ({});
    }

    // A click in the glove dialog closes it before the choice goes on, and touches it no
    // more: the choice may put up another window and let messages run, and a load or a
    // switch meanwhile deletes the dialog (here the choice itself deletes it).
    TEST_F (DeviceListPanelTest, AGloveChoiceClosesItsDialogFirstAndTouchesItNoMore)
    {
        registerDevicePanels();
        juce::StringArray answers;
        // Starts as true so that the check below also fails if the choice never arrives.
        bool modalAtTheChoice = true;
        GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& type)
        {
            answers.add (type);
            auto* window = DialogWindowManager::getInstance()->getOpenWindows()[0];
            // Passing false asks whether the window is modal at all, not only whether it is the
            // foremost modal one. The window may already be gone here, hence the null test.
            modalAtTheChoice = window != nullptr && window->isCurrentlyModal (false);
            // Deletes the dialog while its own click is still being handled, so any later use of
            // it by the handler would touch freed memory. Deleting null does nothing.
            delete window;
        });

        const auto windows = DialogWindowManager::getInstance()->getOpenWindows();
        ASSERT_EQ (windows.size(), 1u);
        auto* selector = findChildOfType<GloveTypeSelectionComponent> (*windows[0]);
        ASSERT_NE (selector, nullptr);
        selector->buttons[1]->triggerClick();

        EXPECT_TRUE (pumpUntil ([&] { return answers.size() == 1; }));
        EXPECT_EQ (answers[0], "HalvoGloveDevice");
        EXPECT_FALSE (modalAtTheChoice) << "closed before the choice went on";
        EXPECT_EQ (DialogWindowManager::getInstance()->getOpenWindows()[0], nullptr);
        DialogWindowManager::deleteInstance();
        GloveTypeSelection::setDialogOpener ({});
    }

    TEST_F (DeviceListPanelTest, HoveringAGloveButtonFillsItAndOutlinesItInTheAccent)
    {
        GloveTypeSelectionComponent dialog ([] (juce::String) {});
        dialog.setSize (700, 300);
        auto& button = *dialog.buttons[0];
        EXPECT_NEAR (button.getHeight(), 162, 2);
        EXPECT_NEAR (button.getWidth(), 202, 3);

        auto plain = button.createComponentSnapshot (button.getLocalBounds());
        // Sets the hover state directly, so no real mouse position is involved.
        button.setState (juce::Button::buttonOver);
        auto hovered = button.createComponentSnapshot (button.getLocalBounds());
        const int midX = button.getWidth() / 2;
        // The point 2 px from the top lies on the outline, and the one 7 px from the left at half
        // height lies inside the button, where only the fill is seen.
        EXPECT_EQ (hovered.getPixelAt (midX, 2).getARGB(), getThemeColour (42).getARGB());
        EXPECT_EQ (plain.getPixelAt (midX, 2).getARGB(), getThemeColour (40).getARGB());
        EXPECT_EQ (hovered.getPixelAt (7, button.getHeight() / 2).getARGB(), getThemeColour (32).getARGB());
        // Alpha 0 means that the button paints no fill until it is hovered, so the dialog's
        // background shows through.
        EXPECT_EQ (plain.getPixelAt (7, button.getHeight() / 2).getAlpha(), 0);
        saveSnapshot (hovered, "glove-type-button-hover");
    }

    //==============================================================================
    class MidiPanelTest : public MidiThreadTest
    {
    protected:
        // Registers the real MIDI device kind and the real panels, so these tests go through the
        // same creation path as the application and not through a fake tile.
        void SetUp() override
        {
            look.emplace();
            MidiThreadTest::SetUp();
            MidiInterface::createIdentifierTables();
            MidiInterface::registerDeviceKind();
            registerDevicePanels();
        }

        // The tile maker and the dialog opener outlive the fixture, so they are reset here; the
        // look goes last, as it came first.
        void TearDown() override
        {
            DeviceTileMakers::set ("MidiInterfaceDevice", {});
            GloveTypeSelection::setDialogOpener ({});
            MidiThreadTest::TearDown();
            look.reset();
        }

        std::optional<ScopedVorletLook> look;
    };

    TEST_F (MidiPanelTest, TileBarsFollowTheLastMessageAndThePickedPortIsStoredAndOpened)
    {
        // The port exists before the device and its inspector, so the chooser can list it.
        midi->addInput ("Keys");
        DeviceManager::getInstance()->addNewDevice ("MidiInterfaceDevice", 3);
        auto list = DeviceManager::getInstance()->getDeviceListTree();
        ASSERT_EQ (list.getNumChildren(), 1);
        // The list holds only tree nodes; the live device is found through the unique id stored in
        // its node.
        auto device = std::dynamic_pointer_cast<MidiInterface> (
            DeviceManager::getInstance()->getDeviceWithId ((int) list.getChild (0)[DeviceIds::deviceUniqueId]));
        ASSERT_NE (device, nullptr);

        // The device hands over a new tile that the caller owns.
        std::unique_ptr<DeviceComponent> tile (device->createDeviceComponent());
        auto* midiTile = dynamic_cast<MidiInterfaceComponent*> (tile.get());
        ASSERT_NE (midiTile, nullptr);
        EXPECT_FLOAT_EQ (midiTile->getIconScale(), 0.6f);

        const auto last = device->getLastMessageTime();
        // The tile's clock is replaced and its timer callback called by hand, so the limit is
        // tested exactly and without waiting: 999 after the last message still counts as a signal,
        // 1000 does not.
        midiTile->wallClock = [&] { return last + 999; };
        midiTile->timerCallback();
        EXPECT_FLOAT_EQ (midiTile->signalStrength.strength, 1.0f);
        midiTile->wallClock = [&] { return last + 1000; };
        midiTile->timerCallback();
        EXPECT_FLOAT_EQ (midiTile->signalStrength.strength, 0.0f);

        // Declared after the tile that made it, so the page is destroyed first.
        std::unique_ptr<InspectorComponent> page (midiTile->createInspector());
        auto* inspector = dynamic_cast<MidiInterfaceInspectorComponent*> (page.get());
        ASSERT_NE (inspector, nullptr);
        EXPECT_EQ (inspector->portLabel.getText(), "MIDI Device:");
        EXPECT_TRUE (inspector->showPowerButton);

        inspector->portBox.showPopup();   // lists the ports, as opening it does
        inspector->portBox.hidePopup();
        // 0 is JUCE's id for no item, so it can mean not found. The id is looked up by the port's
        // name because its place in the list is not known here.
        int keys = 0;
        for (int i = 0; i < inspector->portBox.getNumItems(); ++i)
            if (inspector->portBox.getItemText (i) == "Keys")
                keys = inspector->portBox.getItemId (i);
        ASSERT_NE (keys, 0);
        // The synchronous notification stores the name before the next line reads it, while the
        // port may open only later and is waited for.
        inspector->portBox.setSelectedId (keys, juce::sendNotificationSync);
        EXPECT_EQ (device->getValueTree()[MidiInterface::midiDeviceNameId].toString(), "Keys");
        EXPECT_TRUE (pumpUntil ([&] { return device->getOpenPortIdentifier().isNotEmpty(); }));

        inspector->titleBox.setText ("Pads", juce::sendNotificationSync);
        EXPECT_EQ (device->getValueTree()[DeviceIds::userDeviceName].toString(), "Pads");

        for (int theme : { 0, 1 })
        {
            inspector->setSize (700, 60);
            saveSnapshot (renderSnapshot (*inspector, 700, 60, theme, 1.0f, getThemeColour (25, 31)),
                          theme == 0 ? "midi-inspector" : "midi-inspector-light");
        }

        // The header: the chooser keeps up to 150 px, the label what remains up to 100.
        inspector->layOutHeader ({ 0, 0, 200, 30 });
        // The chooser takes its full 150 at the right, from 50 to 200, and the label gets the
        // other 50, which is below its limit of 100.
        EXPECT_EQ (inspector->portBox.getBounds(), juce::Rectangle<int> (50, 0, 150, 30));
        EXPECT_EQ (inspector->portLabel.getBounds(), juce::Rectangle<int> (0, 0, 50, 30));
    }
}
