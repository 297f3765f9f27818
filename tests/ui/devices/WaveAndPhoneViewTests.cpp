/*
 * Exercises the tiles, inspector pages and small panels of the Wave ring and the phone by calling
 * their methods directly, reading their public state and comparing rendered pixels. The plain
 * tests build one panel on its own; the fixture tests go through a device, its value tree and the
 * tile made for it. Input enters as mouse events, qualifier updates or movement values and is then
 * looked for in the tree, the panel or the messages the ring received. Panels are registered
 * before a tile is made, and a menu answer is scripted before the click that opens the menu.
 */
#include "devices/drivers/GenkiWaveTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"

#include "devices/DeviceOutputValue.h"
#include "devices/drivers/GenkiWavePatterns.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/GenkiWaveComponent.h"
#include "ui/devices/GenkiWaveInspectorComponent.h"
#include "ui/devices/GenkiWavePanelComponents.h"
#include "ui/devices/PhoneComponent.h"
#include "ui/devices/PhonePanelComponents.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/GenkiWaveLEDGridComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"

#include <algorithm>
#include <cmath>

using namespace vorlet::test;

namespace
{
    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // Counts changes of "OutputValue". A juce::ValueTree does not notify its listeners when a
    // property is set to the value it already holds, so this counts changes and not calls of
    // setProperty.
    struct WriteCounter : juce::ValueTree::Listener
    {
        // Listeners belong to one ValueTree object, not to the node it refers to. Registering on
        // the member copy keeps the listener attached for the life of the counter, whatever
        // happens to the tree passed in.
        explicit WriteCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~WriteCounter() override { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
        {
            if (p == juce::Identifier ("OutputValue"))
            {
                ++writes;
                last = tree["OutputValue"].toString();
            }
        }
        juce::ValueTree tree;
        int writes = 0;
        juce::String last;
    };

    // The press position equals the current position and both component pointers are c, so the
    // event shows no distance travelled. Whether it counts as a drag rests on the dragged flag
    // alone, and the coordinates are relative to c.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool dragged)
    {
        const auto pos = p.toFloat();
        return { juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, dragged };
    }

    int litCount (const GenkiWaveLEDGridComponent& grid)
    {
        int n = 0;
        for (auto* led : grid.leds)
            n += led->on ? 1 : 0;
        return n;
    }

    // At 300 x 60 the five rows fit at their full size: 5 x 10 px of LEDs and 4 x 2 px of gaps
    // make 58. The pixel positions in the tests depend on this size.
    std::unique_ptr<GenkiWaveLEDGridComponent> makeGrid()
    {
        auto grid = std::make_unique<GenkiWaveLEDGridComponent> (GenkiWaveDigitPatterns, GenkiWaveShapeNames, GenkiWaveShapePatterns);
        grid->setSize (300, 60);
        return grid;
    }
}

//==============================================================================
TEST (GenkiWaveLEDGrid, DragsPaintEachLedOnceAndShowingWritesNothing)
{
    auto grid = makeGrid();
    juce::ValueTree tree ("DEVICEFEEDBACKOUTPUT");
    juce::MemoryBlock dark (45, true);
    tree.setProperty ("OutputValue", dark.toBase64Encoding(), nullptr);
    // Attached after the dark pattern is stored, so that first setProperty is not counted and the
    // zero below speaks for setOutputTree alone.
    WriteCounter counter (tree);
    grid->setOutputTree (tree);
    EXPECT_EQ (counter.writes, 0);

    // LED 0 at (c, 0); a row of nine 10-px LEDs with 2-px gaps is 106 wide.
    const int c = (300 - 106) / 2;
    // c is 97. LEDs repeat every 12 px in both directions and are numbered row by row, so LED 9
    // starts the second row at y 12, and LED 44, in row 4 and column 8, lies at c + 96, 48.
    EXPECT_EQ (grid->leds[0]->getBounds(), juce::Rectangle<int> (c, 0, 10, 10));
    EXPECT_EQ (grid->leds[9]->getBounds(), juce::Rectangle<int> (c, 12, 10, 10));
    EXPECT_EQ (grid->leds[44]->getBounds(), juce::Rectangle<int> (c + 96, 48, 10, 10));

    // A drag from a dark LED along row 0 switches on every LED it passes, each once.
    for (int x = c + 1; x < c + 50; x += 3)
        grid->mouseDrag (mouseAt (*grid, { x, 5 }, true));
    // The loop visits offsets 1, 4, 7 and so on up to 49 from c. Offsets 10, 22, 34 and 46 fall in
    // gaps; the others hit LEDs 0 to 4, the first four of them three times. One write per LED
    // therefore means that a repeated hit within a drag is ignored.
    grid->mouseDrag (mouseAt (*grid, { c + 1, 5 }, true));   // back over LED 0: no second change
    // Releasing ends the drag, so the next one chooses on or off afresh. The event is flagged as
    // dragged; taken as a click it would toggle LED 4 under the pointer, and the count below would
    // be 4.
    grid->mouseUp (mouseAt (*grid, { c + 49, 5 }, true));
    EXPECT_EQ (litCount (*grid), 5);   // LEDs 0 to 4 (the gaps switch nothing)
    EXPECT_EQ (counter.writes, 5);
    EXPECT_EQ (counter.last, grid->getPattern().toBase64Encoding());

    // A drag starting on a lit LED switches off.
    grid->mouseDrag (mouseAt (*grid, { c + 13, 5 }, true));
    // Offset 61 lies in LED 5, which spans 60 to 69. The drag took "off" from LED 1, so LED 5 is
    // not toggled, and the five lit LEDs become four.
    grid->mouseDrag (mouseAt (*grid, { c + 61, 5 }, true));   // LED 5, dark: stays dark
    grid->mouseUp (mouseAt (*grid, { c + 61, 5 }, true));
    EXPECT_EQ (litCount (*grid), 4);
    EXPECT_FALSE (grid->leds[1]->on);
    EXPECT_FALSE (grid->leds[5]->on);

    // A click toggles on release.
    grid->mouseUp (mouseAt (*grid, { c + 97, 49 }, false));
    // Offset 97 is column 8 and y 49 is row 4, so the index is 4 x 9 + 8 = 44.
    EXPECT_TRUE (grid->leds[44]->on);

    // Showing values: a pattern shows without writing; one that is not 45 bytes shows all off.
    counter.writes = 0;
    // The stored form is one byte per LED, 0 or 1. The shape table holds its patterns one after
    // the other, so its first 45 entries are shape 0.
    juce::MemoryBlock heart (45, true);
    for (int i = 0; i < 45; ++i)
        heart[i] = (char) (GenkiWaveShapePatterns[(size_t) i] != 0 ? 1 : 0);
    juce::ValueTree other ("DEVICEFEEDBACKOUTPUT");
    other.setProperty ("OutputValue", heart.toBase64Encoding(), nullptr);
    WriteCounter otherCounter (other);
    // Moves the grid to a second tree. The first counter is checked again at the end, to show that
    // the tree left behind is not written to either.
    grid->setOutputTree (other);
    EXPECT_EQ (litCount (*grid), std::count_if (GenkiWaveShapePatterns.begin(), GenkiWaveShapePatterns.begin() + 45,
                                                 [] (int v) { return v != 0; }));
    other.setProperty ("OutputValue", "3.AAAA", nullptr);
    // Storing the short value is itself a change that the counter sees. Resetting afterwards
    // leaves only what the grid writes in setValue.
    otherCounter.writes = 0;
    grid->setValue (other["OutputValue"]);
    // JUCE's base64 text starts with the byte count, so "3.AAAA" decodes to 3 bytes and not 45.
    // The grid goes dark, but the odd value stays in the tree, as the checks below show.
    EXPECT_EQ (litCount (*grid), 0);
    EXPECT_EQ (otherCounter.writes, 0);
    EXPECT_EQ (other["OutputValue"].toString(), "3.AAAA");
    EXPECT_EQ (counter.writes, 0);
}

TEST (GenkiWaveLEDGrid, DigitsShapesAndClear)
{
    auto grid = makeGrid();
    juce::ValueTree tree ("DEVICEFEEDBACKOUTPUT");
    WriteCounter counter (tree);
    // The tree has no "OutputValue" yet, so the grid has to take a missing value as a dark pattern
    // for the first clear to find nothing to do.
    grid->setOutputTree (tree);

    grid->clear();
    EXPECT_EQ (counter.writes, 0) << "Clear on an empty grid writes nothing";

    grid->loadDigit (8);
    EXPECT_EQ (litCount (*grid), 13);
    EXPECT_EQ (counter.last, grid->getPattern().toBase64Encoding());
    // The "45." is the byte count that JUCE's encoding puts in front, which shows that the whole
    // grid is stored and not only the LEDs that changed.
    EXPECT_TRUE (counter.last.startsWith ("45."));

    grid->loadShape (0);
    saveSnapshot (renderSnapshot (*grid, 300, 60, 0), "wave-led-grid-heart-dark");
    saveSnapshot (renderSnapshot (*grid, 300, 60, 1), "wave-led-grid-heart-light");

    // The number is taken before clearing because clear switches the lit LEDs off one by one and
    // stores the pattern after each. A shape with n lit LEDs therefore gives n writes, not one.
    const int lit = litCount (*grid);
    counter.writes = 0;
    grid->clear();
    EXPECT_EQ (counter.writes, lit);
    EXPECT_EQ (litCount (*grid), 0);
}

//==============================================================================
TEST (GenkiWavePanels, TapDecaysAndButtonsLight)
{
    GenkiWaveTapPanel tap;
    // Without this the panel's own timer could lower the level between two checks. From here on
    // only the direct timerCallback calls move it.
    tap.stopTimer();
    tap.level = 0.1f;
    // A tap of 0.25 shows as 0.5 and replaces the lower 0.1. The weaker tap that follows must not
    // pull the level down, so the panel keeps the higher of the two.
    tap.tap (0.25f);
    EXPECT_EQ (tap.level, 0.5f);
    tap.tap (0.01f);
    EXPECT_EQ (tap.level, 0.5f);
    // Starting from 0.5, the level is still above zero after 17 ticks and exactly zero on the
    // 18th, so the last step has to end at 0 and not leave a small remainder or go below it.
    for (int tick = 1; tick <= 17; ++tick)
        tap.timerCallback();
    EXPECT_GT (tap.level, 0.0f);
    tap.timerCallback();
    EXPECT_EQ (tap.level, 0.0f);

    ScopedVorletLook look (0);
    GenkiWaveButtonsPanel buttons;
    buttons.pressed[1] = true;
    const auto image = renderSnapshot (buttons, 150, 260, 0);
    saveSnapshot (image, "wave-buttons-panel");
    const auto box = GenkiWaveButtonsPanel::ringBox (buttons.getBodyArea());
    // The sample points scale with the ring's box, so they stay on the intended parts if the panel
    // size changes. With pressed[1] set, the point left of the centre has the active colour, while
    // the one a tenth down from the top keeps colour 32.
    const int u = (int) (0.28f * (float) box.getWidth());
    EXPECT_EQ (argb (image.getPixelAt (box.getCentreX() - u / 3, box.getCentreY())), argb (getThemeColour (42)));
    EXPECT_EQ (argb (image.getPixelAt (box.getCentreX(), box.getY() + box.getHeight() / 10)), argb (getThemeColour (32)));
    // A body only 40 px wide leaves no room for the ring. The box must then come out empty rather
    // than with a negative width.
    EXPECT_EQ (GenkiWaveButtonsPanel::ringBox ({ 0, 23, 40, 200 }).getWidth(), 0);
}

TEST (PhonePanels, PadsSlidersAndButtonsByPixel)
{
    ScopedVorletLook look (0);
    const auto active = argb (getThemeColour (42)), inactive = argb (getThemeColour (37));

    PhonePadsPanelComponent pads;
    // Indexes start at 0 and pad numbers at 1, so pads[1] is pad 2. Pads repeat every 60 px from
    // (5, 28), which is the 23 px header plus a 5 px margin; pad 9 in the third row and column is
    // thus at 5 + 120, 28 + 120.
    pads.pads[1] = true;
    auto image = renderSnapshot (pads, 186, 220, 0);
    EXPECT_EQ (argb (image.getPixelAt (7, 30)), inactive);          // pad 1 at (5, 28)
    EXPECT_EQ (argb (image.getPixelAt (67, 30)), active);           // pad 2 at (65, 28)
    EXPECT_NE (argb (image.getPixelAt (62, 30)), inactive);         // the 5-px gap
    EXPECT_EQ (argb (image.getPixelAt (127, 150)), inactive);       // pad 9 at (125, 148)

    PhoneSlidersPanelComponent sliders;
    // Covers a normal value, one above the range and one below it. Six rows of 28.5 and five gaps
    // of 3.8 make the 190 px, so rows start 32.3 px apart: y 30, 65 and 100 fall in sliders 1, 2
    // and 3.
    sliders.values = { 0.5f, 1.5f, -1.0f, 0, 0, 0 };
    image = renderSnapshot (sliders, 186, 223, 0);   // body 200 high: area 190, rows 28.5, gaps 3.8
    // The track runs from x 5 to 181, so 0.5 fills it up to x 93: x 20 is inside the fill and x
    // 160 beyond it.
    EXPECT_EQ (argb (image.getPixelAt (20, 30)), active);
    EXPECT_EQ (argb (image.getPixelAt (160, 30)), inactive);
    EXPECT_EQ (argb (image.getPixelAt (170, 65)), active);          // above 1: the whole track
    EXPECT_EQ (argb (image.getPixelAt (8, 100)), inactive);         // negative: no fill

    PhoneButtonsPanelComponent buttons;
    buttons.pressed[2] = true;
    image = renderSnapshot (buttons, 186, 220, 0);
    EXPECT_EQ (argb (image.getPixelAt (10, 30)), inactive);
    EXPECT_EQ (argb (image.getPixelAt (10, 28 + 90 + 3)), active);  // button 3 at y 118

    setUITheme (1);
    // The same button panel is drawn again in the other theme, where an unpressed button takes
    // colour 41 and not 37. The theme is switched first so that the expected colour is looked up
    // in it too.
    image = renderSnapshot (buttons, 186, 220, 1);
    EXPECT_EQ (argb (image.getPixelAt (10, 30)), argb (getThemeColour (41)));
    saveSnapshot (image, "phone-buttons-light");
}

//==============================================================================
class WaveViewTest : public GenkiWaveTest
{
protected:
    void SetUp() override
    {
        GenkiWaveTest::SetUp();
        // Ties the device types to their tiles. It has to run before a test calls
        // createDeviceComponent, and after the base fixture is up.
        registerDevicePanels();
    }

    ScriptedPrompts prompts;
    // Fixture members are built before SetUp and outlive the locals of a test body, so the look is
    // in place for as long as a test's components exist.
    ScopedVorletLook look { 0 };
};

TEST_F (WaveViewTest, TileDirectionBatteryAndConnectionButton)
{
    auto wave = addRingDevice();
    std::unique_ptr<DeviceComponent> made (wave->createDeviceComponent());
    // made keeps ownership; tile is a view of the same object with the concrete type, and is valid
    // only while made lives.
    auto* tile = dynamic_cast<GenkiWaveComponent*> (made.get());
    ASSERT_NE (tile, nullptr);
    tile->setSize (181, 181);

    tile->qualifierSetValueReceived ("CurrentDirection", 3);
    EXPECT_EQ (tile->directionLabel.getText(), "Right");
    // 6 is not a direction the tile can name, so the label keeps the last valid text instead of
    // going blank.
    tile->qualifierSetValueReceived ("CurrentDirection", 6);
    EXPECT_EQ (tile->directionLabel.getText(), "Right");

    tile->deviceStatusChanged (wave->getUniqueId(), "BatteryPercentage", 0.4f);
    EXPECT_EQ (tile->batteryMeter.level, 0.4f);
    // A marker: a meter update would replace the tooltip, so finding "kept" afterwards shows that
    // the equal level was dropped before it reached the meter.
    tile->batteryMeter.setTooltip ("kept");
    tile->deviceStatusChanged (wave->getUniqueId(), "BatteryPercentage", 0.4f);
    EXPECT_EQ (tile->batteryMeter.getTooltip(), "kept") << "an equal level changes nothing";
    tile->deviceStatusChanged (wave->getUniqueId(), "BatteryPercentage", 1.5f);
    EXPECT_EQ (tile->batteryMeter.level, 1.0f);

    // Disconnected: a popup click offers the connection window, which clears the address.
    juce::ValueTree (wave->getValueTree()).setProperty (GenkiWaveIds::deviceAddress, "AA:BB", nullptr);
    prompts.answerMenu (0);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (prompts.shownOfKind ("menu").back().text, "1 Open connection window");
    ASSERT_TRUE (prompts.deliverMenuAnswers());
    // Answer 0 picks no item, as the one offered has id 1. The stored address therefore has to
    // survive both the opening and the dismissal of the menu.
    EXPECT_EQ (wave->getValueTree()[GenkiWaveIds::deviceAddress].toString(), "AA:BB");

    // Connected: a click disconnects and releases the link.
    ASSERT_TRUE (connect (*wave));
    // Guards the checks below: if the ring were not connected here, the zero after the click would
    // prove nothing.
    ASSERT_NE (wave->getConnectionStateMirror(), 0);
    tile->connectionButtonClicked ({});
    EXPECT_EQ (wave->getConnectionStateMirror(), 0);
    // The state is held twice, as a mirror and as a Value. Both must have dropped to 0 by the time
    // the click returns, since nothing is pumped in between.
    EXPECT_EQ ((int) wave->connectionState.getValue(), 0);
    EXPECT_FALSE (wave->hasLink());

    saveSnapshot (renderSnapshot (*tile, 181, 181, 0), "wave-tile");
}

TEST_F (WaveViewTest, InspectorHandBoxButtonsAndTap)
{
    auto wave = addRingDevice (1);
    GenkiWaveInspectorComponent page (*wave);
    page.setSize (800, 300);
    EXPECT_EQ (page.handBox.getText(), "Left");
    page.handBox.setSelectedId (2);
    EXPECT_EQ ((int) wave->getValueTree()[GenkiWaveIds::handToUse], 2);

    // Stops the test here if the count is wrong, because the next lines index the list.
    ASSERT_EQ (page.panels.size(), 3u);
    EXPECT_EQ (page.panels[0]->title, "Orientation");
    EXPECT_EQ (page.panels[1]->title, "Buttons");
    EXPECT_EQ (page.panels[2]->title, "Tap");

    page.qualifierUpdate ("ButtonStateA", 1);
    EXPECT_TRUE (page.buttonsPanel->pressed[0]);
    page.movementValueReceived ("TapSignal", 0.25f);
    EXPECT_EQ (page.tapPanel->level, 0.5f);
    // Movement values may exceed the range of a bar; 1.4 is held at 1.0 by the panel.
    page.movementValueReceived ("Pitch", 1.4f);
    EXPECT_EQ (page.orientationPanel->pitchBar.value, 1.0f);

    EXPECT_TRUE (page.handLabel.isVisible());
    EXPECT_FALSE (page.handLabel.getBounds().isEmpty());
    page.setForwards();   // not connected: nothing, no crash
    ASSERT_TRUE (connect (*wave));
    // The requests a connection starts with may still be on their way: the one that
    // counts is among those after the click.
    const auto before = ring->getReceivedMessages().size();
    page.setForwards();
    const std::vector<uint8_t> forwards { 1, 7, 0, 0 };   // request 7, framed 1, id, 0, 0
    // The reply comes over the link at some later time, so the list is fetched again on each try.
    // Fetching it once per try also keeps begin and end in the same vector. Skipping the first
    // "before" entries relies on the list only growing.
    ASSERT_TRUE (pumpUntil ([&]
    {
        const auto received = ring->getReceivedMessages();
        return std::find (received.begin() + (std::ptrdiff_t) before, received.end(), forwards) != received.end();
    })) << ::testing::PrintToString (ring->getReceivedMessages());
    saveSnapshot (renderSnapshot (page, 800, 300, 0, 1.0f, getThemeColour (32)), "wave-inspector-dark");
    saveSnapshot (renderSnapshot (page, 800, 300, 1, 1.0f, juce::Colour (0xffb6b6b6)), "wave-inspector-light");
}

//==============================================================================
class PhoneViewTest : public DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        discoverer = std::make_unique<PhoneDiscoverer> (0, 0);
    }

    void TearDown() override
    {
        // Destroyed by hand so that it goes before the base fixture is taken down; left to the
        // destructor, it would go afterwards.
        discoverer.reset();
        DeviceThreadTest::TearDown();
    }

    std::shared_ptr<PhoneController> makePhone()
    {
        juce::ValueTree tree (DeviceIds::DEVICE);
        tree.setProperty (DeviceIds::deviceType, "TrembaDevice", nullptr);
        // The phone is handed a raw pointer, and ownership stays with the fixture. The discoverer
        // must exist before this is called, which SetUp ensures.
        auto phone = std::make_shared<PhoneController> (tree, discoverer.get());
        manager->addCreatedDevice (phone);
        return phone;
    }

    std::unique_ptr<PhoneDiscoverer> discoverer;
    ScriptedPrompts prompts;
    ScopedVorletLook look { 0 };
};

TEST_F (PhoneViewTest, SelectorStoresThePickAndShowsAMissingPhoneInRed)
{
    auto phone = makePhone();
    PhoneInspectorComponent page (*phone);
    page.setSize (1100, 300);
    ASSERT_EQ (page.panels.size(), 5u);
    EXPECT_TRUE (page.drumHitPanel->phoneStyle);

    auto found = discoverer->addOrUpdateUDPDevice ("Pixel", "phone-1", juce::IPAddress ("127.0.0.1"), 1, 2);
    ASSERT_NE (found, nullptr);
    // choose takes an index into this list, so the list is filled directly from the discoverer
    // instead of by opening the menu.
    page.phoneSelector.phones = discoverer->getDevices();
    page.phoneSelector.choose (0);
    EXPECT_EQ (phone->getValueTree()["ConnectedPhoneName"].toString(), "Pixel");
    EXPECT_EQ (phone->getValueTree()["ConnectedPhoneDeviceId"].toString(), "phone-1");
    EXPECT_FALSE (page.phoneSelector.notFound);

    // The comma operator finishes the registration before the tile is asked for; the order
    // matters, since the tile comes from what was registered.
    std::unique_ptr<DeviceComponent> made ((registerDevicePanels(), phone->createDeviceComponent()));
    auto* tile = dynamic_cast<PhoneComponent*> (made.get());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->phoneNameLabel.getText(), "Pixel");

    // A stored phone that is not discovered shows red; rediscovered under a new name, that name.
    juce::ValueTree (phone->getValueTree()).setProperty ("ConnectedPhoneDeviceId", "phone-2", nullptr);
    // resized makes the selector compare the stored id with the discovered phones again. "phone-2"
    // is not among them yet, so the text turns red.
    page.phoneSelector.resized();
    EXPECT_TRUE (page.phoneSelector.notFound);
    EXPECT_EQ (argb (page.phoneSelector.findColour (juce::ComboBox::textColourId)), 0xffff0000u);
    discoverer->addOrUpdateUDPDevice ("Galaxy", "phone-2", juce::IPAddress ("127.0.0.1"), 1, 2);
    page.phoneSelector.resized();
    EXPECT_FALSE (page.phoneSelector.notFound);
    // The stored id is what identifies a phone; the name follows it. Finding "phone-2" again
    // therefore replaces "Pixel" in the tree, and the tile picks up the new name from there.
    EXPECT_EQ (phone->getValueTree()["ConnectedPhoneName"].toString(), "Galaxy");
    EXPECT_EQ (tile->phoneNameLabel.getText(), "Galaxy");

    page.phoneSelector.choose (5);   // outside the offered list: nothing stored
    EXPECT_EQ (phone->getValueTree()["ConnectedPhoneDeviceId"].toString(), "phone-2");
}

TEST_F (PhoneViewTest, LiveValuesAndTileClicks)
{
    auto phone = makePhone();
    PhoneInspectorComponent page (*phone);
    page.setSize (1100, 300);

    // Not-a-number has to become 0, as it would pass through ordinary comparisons against a range
    // and end up in the drawing.
    page.movementValueReceived ("Pitch", std::nanf (""));
    EXPECT_EQ (page.orientationPanel->pitchBar.value, 0.0f);
    page.movementValueReceived ("Yaw", 1.3f);
    EXPECT_EQ (page.orientationPanel->yawBar.value, 1.0f);
    page.movementValueReceived ("Slider3", 1.7f);
    // The slider panel keeps the raw 1.7, unlike the orientation bars, and limits it when drawing.
    // "Slider3" goes to index 2, as the names count from 1.
    EXPECT_EQ (page.slidersPanel->values[2], 1.7f);
    page.qualifierUpdate ("Pad9", 1);
    EXPECT_TRUE (page.padsPanel->pads[8]);
    page.qualifierUpdate ("Button4", 2);
    // A state of 2 counts as pressed just as 1 does.
    EXPECT_TRUE (page.buttonsPanel->pressed[3]);

    page.eventReceived ("DrumHitRight", 1.0f);
    page.eventReceived ("WristFlickLeft", 1.0f);
    page.eventReceived ("Slap", 1.0f);
    // The levels need the message loop to run, so the test waits for one and then expects the
    // other two to have risen as well.
    ASSERT_TRUE (pumpUntil ([&] { return page.drumHitPanel->level[2] > 0.0f; }));
    EXPECT_GT (page.drumHitPanel->level[0], 0.0f);
    EXPECT_GT (page.drumHitPanel->level[1], 0.0f);
    saveSnapshot (renderSnapshot (page, 1100, 300, 0, 1.0f, getThemeColour (32)), "phone-inspector-dark");
    saveSnapshot (renderSnapshot (page, 1100, 300, 1, 1.0f, juce::Colour (0xffb6b6b6)), "phone-inspector-light");

    // Tile: not connected, nothing chosen: a plain click opens the chooser; a popup click offers the window.
    registerDevicePanels();
    std::unique_ptr<DeviceComponent> made (phone->createDeviceComponent());
    auto* tile = dynamic_cast<PhoneComponent*> (made.get());
    ASSERT_NE (tile, nullptr);
    prompts.answerMenu (0);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (prompts.shownOfKind ("menu").back().text, "1 Open connection window");
    ASSERT_TRUE (prompts.deliverMenuAnswers());

    juce::ValueTree (phone->getValueTree()).setProperty ("ConnectedPhoneDeviceId", "phone-1", nullptr);
    // Setting the id alone is not relied on to connect: the device is told to look at its stored
    // phone again, and the test then waits for the connection.
    phone->refreshConnectionState();
    ASSERT_TRUE (pumpUntil ([&] { return (bool) phone->getConnectedValue().getValue(); }));
    tile->connectionButtonClicked ({});
    EXPECT_FALSE ((bool) phone->getConnectedValue().getValue()) << "connected: a click disconnects";
    // Disconnecting leaves the chosen phone stored. This is what lets the next plain click connect
    // again without asking which phone to use.
    EXPECT_EQ (phone->getValueTree()["ConnectedPhoneDeviceId"].toString(), "phone-1");
    tile->connectionButtonClicked ({});
    EXPECT_TRUE ((bool) phone->getConnectedValue().getValue()) << "a plain click binds the stored phone again";
    saveSnapshot (renderSnapshot (*tile, 181, 181, 0), "phone-tile");
}
