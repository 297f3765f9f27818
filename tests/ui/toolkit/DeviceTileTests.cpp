/*
 * Tests the device tile: selection, inspector, context menu, deletion, editing, layout and
 * painting. The fixture registers two fake devices with the manager and builds one tile for each.
 * Most tests send a made-up mouse press straight to a tile, which changes CurrentDevice in the
 * shared device list, and then ask the inspector container whose page it shows. Work that can
 * destroy the tile, such as converting or deleting, is put off to the message loop, so those tests
 * pump before they look at the result. The last test sends a real right click through an X server.
 */
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DeviceComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    struct PlainInspector : InspectorComponent
    {
        PlainInspector() : InspectorComponent ("midi") {}
        void layOutHeader (juce::Rectangle<int>) override {}
    };

    /** A device with an icon. */
    struct TileDevice : FakeDevice
    {
        using FakeDevice::FakeDevice;
        juce::String getIconName() override   { return "midi"; }
    };

    // Records what the base class asks of it. A new page is built on each createInspector call, so
    // the counter tells a page that was kept from one that was rebuilt. The layout hooks store the
    // area they are offered and take nothing from it.
    struct TestTile : DeviceComponent
    {
        TestTile (Device& d, bool withState, bool withBattery) : DeviceComponent (d, withState, withBattery) {}

        InspectorComponent* createInspector() override      { ++inspectorsBuilt; return new PlainInspector(); }
        void layOutExtraControls (juce::Rectangle<int>& column) override   { extra = column; }
        void layOutContent (juce::Rectangle<int>& area) override           { footer = area; }
        void deviceTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { heard.add (p.toString()); }

        int inspectorsBuilt = 0;
        juce::Rectangle<int> extra, footer;
        juce::StringArray heard;
    };

    /** Another inspectable object (a mapping, say) that takes the container over. */
    struct OtherTarget : Inspectable
    {
        InspectorComponent* createInspector() override   { return new PlainInspector(); }
    };

    // Calls mouseDown directly, without a window, hit testing or a mouse-up, and returns when the
    // handler has finished. Whatever a test sees right after it was therefore done inside the
    // click, and whatever needs pumping was deferred.
    void press (juce::Component& c, juce::ModifierKeys mods, juce::Point<int> at = { 40, 40 })
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        juce::MouseEvent e (source, at.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false);
        c.mouseDown (e);
    }

    const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

    class DeviceTileTest : public DeviceThreadTest
    {
    protected:
        /** Tests that click with xdotool need the process's own X server before anything
            (the theme switch included) connects to a display. */
        virtual bool needsOwnDisplay() const   { return false; }

        // The order matters: the display comes first, since the theme switch may connect to one,
        // then the look, then the base fixture that provides the manager, and last the devices and
        // the tiles that refer to them.
        void SetUp() override
        {
            if (needsOwnDisplay())
                display = ProcessDisplay::forThisProcess();
            look.emplace();

            DeviceThreadTest::SetUp();
            ApplicationHooks::setProjectTreeProvider ([this] { return project; });

            for (int i = 0; i < 2; ++i)
            {
                juce::ValueTree node ("DEVICE");
                node.setProperty ("UserDeviceName", "Device " + juce::String (i + 1), nullptr);
                auto d = std::make_shared<TileDevice> (node, 1);
                manager->addCreatedDevice (d);
                devices.push_back (d);
                tiles.push_back (std::make_unique<TestTile> (*d, true, true));
                // Large enough for the default press position (40, 40) to lie inside the tile.
                tiles.back()->setSize (120, 100);
            }
        }

        // Undoes SetUp from the users down to what they use: tiles hold references to devices, so
        // they go first, and the look goes last. The hooks must be cleared because their lambdas
        // capture this fixture or the locals of a finished test.
        void TearDown() override
        {
            tiles.clear();
            InspectorContainerComponent::deleteInstance();
            ApplicationHooks::setProjectTreeProvider ({});
            ApplicationHooks::setProjectLoader ({});
            devices.clear();
            DeviceThreadTest::TearDown();
            look.reset();
        }

        juce::ValueTree list()          { return manager->getDeviceListTree(); }
        // A missing property converts to 0, which reads like the first device. Tests that need
        // "nothing selected" therefore set -1 explicitly.
        int current()                   { return (int) list()["CurrentDevice"]; }
        const Inspectable* shownFor()   { return InspectorContainerComponent::getInstance()->getCurrentInspectable(); }

        std::string display;
        std::optional<ScopedVorletLook> look;
        std::vector<std::shared_ptr<TileDevice>> devices;
        std::vector<std::unique_ptr<TestTile>> tiles;
    };

    //==============================================================================
    TEST_F (DeviceTileTest, AClickSelectsTheDeviceAndItsTileShowsTheInspector)
    {
        press (*tiles[1], leftButton);
        EXPECT_EQ (current(), 1);
        EXPECT_EQ (shownFor(), tiles[1].get());
        EXPECT_EQ (tiles[1]->inspectorsBuilt, 1);
        EXPECT_EQ (tiles[0]->inspectorsBuilt, 0);
        EXPECT_TRUE (tiles[0]->heard.contains ("CurrentDevice"));   // every tile hears the list

        press (*tiles[0], leftButton);
        EXPECT_EQ (current(), 0);
        EXPECT_EQ (shownFor(), tiles[0].get());
    }

    TEST_F (DeviceTileTest, ClickingTheCurrentTileAgainBringsItsInspectorBackAfterAnotherReplacedIt)
    {
        press (*tiles[0], leftButton);
        press (*tiles[0], leftButton);
        EXPECT_EQ (tiles[0]->inspectorsBuilt, 1);   // the page shown is kept

        OtherTarget mapping;
        InspectorContainerComponent::getInstance()->showInspector (mapping);
        // CurrentDevice is 0 already, and a ValueTree sends no notification when a property is set
        // to the value it holds. The click must therefore bring the inspector back without relying
        // on a change of the list.
        press (*tiles[0], leftButton);
        EXPECT_EQ (current(), 0);
        EXPECT_EQ (shownFor(), tiles[0].get());
        EXPECT_EQ (tiles[0]->inspectorsBuilt, 2);

        // Command 0 asks for the inspector too.
        InspectorContainerComponent::getInstance()->showInspector (mapping);
        // Posted, not called: the message loop delivers it, hence the pumping.
        tiles[0]->postCommandMessage (0);
        EXPECT_TRUE (pumpUntil ([&] { return shownFor() == tiles[0].get(); }));
    }

    TEST_F (DeviceTileTest, RightAndCtrlClicksSelectFirstThenOfferTheConversionMenu)
    {
        ScriptedPrompts prompts;
        for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                           juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier) })
        {
            // Clears the selection before each kind of click, so finding 1 afterwards proves that
            // this very click selected the tile and not the one before.
            list().setProperty ("CurrentDevice", -1, nullptr);
            // Queued before the press because the menu is answered while the click is handled. 0
            // is what a menu returns when it is dismissed without a choice.
            prompts.answerMenu (0);
            press (*tiles[1], mods);
            EXPECT_EQ (current(), 1);
        }

        const auto menus = prompts.shownOfKind ("menu");
        ASSERT_EQ (menus.size(), 2u);
        EXPECT_EQ (menus[0].text, "Convert To... >\n  1 Leap Motion\n  2 Pexa Glove (classic)\n  3 Pexa Glove (current)");

        // A plain click offers nothing.
        press (*tiles[0], leftButton);
        EXPECT_EQ (prompts.shownOfKind ("menu").size(), 2u);
    }

    TEST_F (DeviceTileTest, ConvertingRunsAfterTheClickAndMayDeleteTheTile)
    {
        ScriptedPrompts prompts;
        const int id = devices[1]->getUniqueId();
        juce::ValueTree loaded;
        // Stands in for the application's loader: it keeps the converted project and destroys all
        // tiles, the clicked one included. Code that touched the tile after the load would use a
        // deleted object.
        ApplicationHooks::setProjectLoader ([&] (const juce::ValueTree& p)
        {
            loaded = p;
            tiles.clear();   // the reload rebuilds the device list: every tile goes
        });

        // Picks item 3 of the menu, "Pexa Glove (current)", which must turn up below as the type
        // PexaGloveV2Device on the device with the same id.
        prompts.answerMenu (3);
        press (*tiles[1], juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        // A conversion run inside the press would delete the tile while its own mouseDown is still
        // on the stack.
        EXPECT_FALSE (loaded.isValid());   // not from inside the tile's own click

        ASSERT_TRUE (pumpUntil ([&] { return loaded.isValid(); }));
        auto node = DeviceManager::findDeviceTree (loaded.getChildWithName ("DEVICEMANGER"), id);
        EXPECT_EQ (node["DeviceType"].toString(), "PexaGloveV2Device");
        EXPECT_TRUE (tiles.empty());
    }

    TEST_F (DeviceTileTest, DeleteRemovesTheDeviceAfterTheClick)
    {
        // The device list is rebuilt when a device goes: here the tile of the removed device dies with it.
        struct TileKiller : juce::ValueTree::Listener
        {
            std::function<void()> kill;
            void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { kill(); }
        } killer;
        // Deletes the tile in the middle of the removal, while the list is still notifying its
        // listeners. The reset leaves an empty slot, so tiles[1] can be compared with null below.
        killer.kill = [this] { tiles[1].reset(); };
        // A listener belongs to the ValueTree object it was added to, not to the data behind it.
        // list() returns a temporary, and a listener added to that would vanish with it, so one
        // handle is kept for both adding and removing.
        auto deviceList = list();
        deviceList.addListener (&killer);
        ScopeExit stop ([&] { deviceList.removeListener (&killer); });

        const int id = devices[1]->getUniqueId();
        list().setProperty ("CurrentDevice", 1, nullptr);
        tiles[1]->closeButton.triggerClick();

        ASSERT_TRUE (pumpUntil ([&] { return ! DeviceManager::findDeviceTree (list(), id).isValid(); }));
        EXPECT_EQ (current(), -1);
        EXPECT_EQ (tiles[1], nullptr);
        EXPECT_EQ (manager->getDeviceWithId (id), nullptr);
    }

    TEST_F (DeviceTileTest, NameBoxAndPowerButtonEditTheDeviceNode)
    {
        auto& tile = *tiles[0];
        auto node = devices[0]->getValueTree();
        EXPECT_EQ (tile.nameBox.getText(), "Device 1");
        EXPECT_EQ (tile.getTitle(), "Device 1");
        EXPECT_EQ (tile.nameBox.getDescription(), "Device Name: Device 1");

        // The synchronous notification writes the name to the node before setText returns, so no
        // pumping is needed here, unlike for the button click below.
        tile.nameBox.setText ("Left Hand", juce::sendNotificationSync);
        EXPECT_EQ (node["UserDeviceName"].toString(), "Left Hand");
        EXPECT_EQ (tile.getTitle(), "Device 1");   // the accessible title keeps the first name

        tile.powerButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return (bool) node["Mute"]; }));
        EXPECT_TRUE (devices[0]->isMuted());
        // Changes the node instead of the button, to check the other direction: the button follows
        // the tree, and its toggle is off when the device is not muted.
        node.setProperty ("Mute", false, nullptr);
        EXPECT_FALSE (tile.powerButton.getToggleState());
    }

    TEST_F (DeviceTileTest, LayoutFollowsTheFlags)
    {
        auto& tile = *tiles[0];
        tile.setSize (200, 120);
        // The numbers fit a 200 x 120 tile with side margins of 5: the close button ends at 177 +
        // 18 = 195 and the footer is 200 - 2 * 5 = 190 wide. Below the header the right column
        // steps by 22, a button of 18 and a gap of 4: 27, 49, 71. The battery is centred in it,
        // 177 + (18 - 10) / 2 = 181, and takes the remaining 20 rows, so the extra area has height
        // 0.
        EXPECT_EQ (tile.closeButton.getBounds(), juce::Rectangle<int> (177, 2, 18, 18));
        EXPECT_EQ (tile.nameBox.getBounds(), juce::Rectangle<int> (5, 2, 169, 18));
        EXPECT_EQ (tile.footer, juce::Rectangle<int> (5, 96, 190, 21));
        EXPECT_EQ (tile.signalStrength.getBounds(), juce::Rectangle<int> (10, 72, 19, 19));
        EXPECT_EQ (tile.powerButton.getBounds(), juce::Rectangle<int> (177, 27, 18, 18));
        EXPECT_EQ (tile.connectionStateButton.getBounds(), juce::Rectangle<int> (177, 49, 18, 18));
        EXPECT_EQ (tile.batteryMeter.getBounds(), juce::Rectangle<int> (181, 71, 10, 20));
        EXPECT_EQ (tile.extra, juce::Rectangle<int> (177, 71, 18, 0));

        TestTile noState (*devices[0], false, true), noBattery (*devices[0], true, false);
        noState.setSize (200, 120);
        noBattery.setSize (200, 120);
        EXPECT_TRUE (noState.connectionStateButton.getBounds().isEmpty());
        // The battery stays at y 71 although the state button is gone: its place is kept free, not
        // closed up. Without a battery, the 20 rows go to the extra controls instead.
        EXPECT_EQ (noState.batteryMeter.getBounds(), juce::Rectangle<int> (181, 71, 10, 20));
        EXPECT_EQ (noBattery.extra, juce::Rectangle<int> (177, 71, 18, 20));
        EXPECT_TRUE (noBattery.batteryMeter.getBounds().isEmpty());

        // Nothing negative on a tiny tile.
        tile.setSize (8, 12);
        // At a width of 8 the two side margins of 5 alone need more than there is, so plain
        // subtraction would give negative sizes.
        for (auto* child : tile.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
    }

    TEST_F (DeviceTileTest, HeaderBodyAndSelectionOutlineInBothThemes)
    {
        auto& tile = *tiles[0];
        list().setProperty ("CurrentDevice", 0, nullptr);

        for (int theme : { 0, 1 })
        {
            SCOPED_TRACE (theme);
            auto image = renderSnapshot (tile, 160, 120, theme);
            saveSnapshot (image, theme == 1 ? "device-tile-selected-light" : "device-tile-selected-dark");
            // Of two colour numbers the second belongs to theme 0: the plain 33 and 36 checked for
            // that theme further down are the second numbers of the body and the header here.
            EXPECT_EQ (argb (image.getPixelAt (60, 1)), argb (getThemeColour (29, 36)));     // header band
            EXPECT_EQ (argb (image.getPixelAt (60, 110)), argb (getThemeColour (25, 33)));   // body below the icon
            EXPECT_EQ (argb (image.getPixelAt (0, 60)), argb (getThemeColour (42)));         // outline
            const auto right = image.getPixelAt (159, 60);   // (the right edge is blended a little)
            EXPECT_LE (std::abs (right.getGreen() - getThemeColour (42).getGreen()), 8);
            EXPECT_LE (std::abs (right.getBlue() - getThemeColour (42).getBlue()), 8);
        }

        // Selecting the other device must take the outline away, so the pixel at the left edge
        // that had the outline colour now shows the body.
        list().setProperty ("CurrentDevice", 1, nullptr);
        auto image = renderSnapshot (tile, 160, 120, 0);
        EXPECT_EQ (argb (image.getPixelAt (0, 60)), argb (getThemeColour (33)));   // no outline

        // Shorter than the header band: all header, no body.
        auto flat = renderSnapshot (tile, 160, 15, 0);
        EXPECT_EQ (argb (flat.getPixelAt (157, 13)), argb (getThemeColour (36)));
    }

    // The test framework calls SetUp after the object is fully constructed, so the virtual call
    // there reaches this override and the display is ready before the look is set.
    class RealDeviceTileTest : public DeviceTileTest
    {
    protected:
        bool needsOwnDisplay() const override   { return true; }
    };

    TEST_F (RealDeviceTileTest, ARightClickUnderXSelectsAndOffersTheMenu)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ScriptedPrompts prompts;
        prompts.answerMenu (0);

        auto& tile = *tiles[1];
        tile.setBounds (60, 60, 160, 120);
        tile.addToDesktop (0);
        tile.setVisible (true);
        // Takes the tile off the desktop even when an assertion ends the test early, before
        // TearDown destroys it.
        ScopeExit hide ([&] { tile.removeFromDesktop(); });
        // The screen position is meaningful only once the tile has a native window, so both
        // conditions are awaited before it is read.
        ASSERT_TRUE (pumpUntil ([&] { return tile.isShowing() && tile.getPeer() != nullptr; }));
        pump (200);

        const auto at = tile.getScreenPosition() + juce::Point<int> (60, 60);   // the card's body
        // Button 3 is the right one in X. The event comes back through the window system, so the
        // menu has to be waited for, unlike after press.
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (at.x), std::to_string (at.y), "click", "3" });

        EXPECT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 1; }));
        EXPECT_EQ (current(), 1);
        EXPECT_EQ (shownFor(), &tile);
    }
}
