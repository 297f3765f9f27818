/*
 * Tests the hand tracker's tile and inspector against a fake tracking service, and the icons of
 * the other peripheral tiles. Values take the real route: a frame from the fake, or an input value
 * set on the device, passes through the device thread and shows up in the component once messages
 * are pumped. Layout functions are called directly, and their rectangles are then used to choose
 * the pixels to check in a render. Camera images come from a separate writer thread, to show that
 * the view draws only complete ones. The fixture replaces the process-wide tracker instance and
 * service address for each test.
 */
#include "support/DeviceTestSupport.h"
#include "support/FakeTracker.h"
#include "support/Snapshots.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/KelmarDevice.h"
#include "devices/drivers/LeapMotion.h"
#include "devices/drivers/Microbit.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "devices/drivers/Spectacles.h"
#include "devices/drivers/XsensController.h"
#include "platform/HandTracking.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/LeapMotionComponent.h"
#include "ui/devices/LeapMotionInspectorComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace vorlet::test;

namespace
{
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    class LeapPanelTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            // The look is installed before the base fixture starts and removed after it has ended,
            // so anything the base creates or destroys still finds it. Holding it in an optional
            // is what makes this order possible.
            look.emplace();
            DeviceThreadTest::SetUp();
            // Has to come before a tracker device is made, and so does the address below: the
            // device uses the shared instance and would otherwise not reach the fake service.
            LeapMotionAPI::allowNewInstanceForTesting();
            vorlet::leap::setServiceAddress (service.uri());
            PeripheryDeviceTiles::registerAll();
        }

        void TearDown() override
        {
            // The fixture's hold on the device goes first, then the shared instance it works with.
            // Allowing a new instance directly after the deletion lets the next test start with
            // one of its own.
            leap.reset();
            LeapMotionAPI::deleteInstance();
            LeapMotionAPI::allowNewInstanceForTesting();
            vorlet::leap::setServiceAddress ({});
            DeviceThreadTest::TearDown();
            look.reset();
        }

        // Keeps the device in the fixture as well as returning it, so that TearDown can let go of
        // it at the right moment. A second call in the same test would replace the first in that
        // member.
        std::shared_ptr<LeapMotion> addLeap()
        {
            juce::ValueTree tree (DeviceIds::DEVICE);
            tree.setProperty (DeviceIds::deviceType, DeviceTypes::leapMotion, nullptr);
            tree.setProperty (LeapMotionIds::handToUse, 1, nullptr);
            leap = std::make_shared<LeapMotion> (tree);
            manager->addCreatedDevice (leap);
            return leap;
        }

        // Calls mouseDown on c, but with origin as the component the event happened on. With two
        // different components this imitates an event that c merely overhears as a mouse listener.
        void press (juce::Component& c, juce::Component& origin)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            c.mouseDown (juce::MouseEvent (source, { 20.0f, 40.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                           1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &origin, &origin, now, { 20.0f, 40.0f }, now, 1, false));
        }

        // Declared first, so it exists before SetUp asks for its uri and is destroyed after the
        // members below it.
        FakeTracker service;
        std::optional<ScopedVorletLook> look;
        std::shared_ptr<LeapMotion> leap;
    };

    /** Publishes image pairs of one grey value per frame from its own thread, as the
        polling thread does, until stopped. */
    struct ImageWriter
    {
        explicit ImageWriter (LeapMotion::CameraImageStore& s) : store (s), thread ([this] { run(); }) {}
        // The flag must be set before joining: run loops until it sees it, and join would
        // otherwise wait for ever.
        ~ImageWriter()      { stop = true; thread.join(); }

        void run()
        {
            // The value runs from 1 to 250 and back to 1, so the left image is never black, and
            // the right one, 255 - v, stays between 5 and 254.
            uint8_t v = 1;
            while (! stop)
            {
                // Odd values give 64 x 16 and even ones 32 x 8. The step from 250 back to 1 also
                // goes from even to odd, so the size changes with every frame and the reader
                // cannot simply reuse its last image.
                const bool large = (v & 1) != 0;
                store.staging.width = large ? 64 : 32;
                store.staging.height = large ? 16 : 8;
                const size_t n = (size_t) store.staging.width * (size_t) store.staging.height;
                store.staging.pixels[0].assign (n, v);
                store.staging.pixels[1].assign (n, (uint8_t) (255 - v));
                // Publishing comes after size and both buffers are complete, since staging is
                // where a frame is put together. The counter rises only after that, so a reader
                // that sees it above 0 knows that at least one frame has been handed over.
                store.publish();
                ++published;
                v = v == 250 ? 1 : (uint8_t) (v + 1);
            }
        }

        LeapMotion::CameraImageStore& store;
        std::atomic<bool> stop { false };
        std::atomic<int> published { 0 };
        // Must remain the last member. Members are initialised in the order of their declaration,
        // and the thread starts running at once and uses store, stop and published.
        std::thread thread;
    };
}

//==============================================================================
// The hand tracker, micro:bit, glasses, suit, motion-capture, Wave ring, phone and garment tiles
// draw the icons their devices name, in each theme's icon colour, between the header and the footer.
TEST_F (LeapPanelTest, PeripheryTilesDrawTheIconTheirDevicesName)
{
    auto node = [] (const juce::String& type)
    {
        juce::ValueTree tree (DeviceIds::DEVICE);
        tree.setProperty (DeviceIds::deviceType, type, nullptr);
        return tree;
    };

    std::vector<std::shared_ptr<Device>> devices { addLeap(),
                                                   std::make_shared<Microbit> (node (DeviceTypes::microbit)),
                                                   std::make_shared<Spectacles> (node ("SpectaclesDevice"), 0),
                                                   std::make_shared<XsensController> (node ("XsensSuitDevice"), freeUdpPort(), freeUdpPort()),
                                                   std::make_shared<IMUMocap> (node ("IMUMocapDevice"), 0) };
    // Starts at 1 because addLeap has already given the first device to the manager.
    for (size_t i = 1; i < devices.size(); ++i)
        manager->addCreatedDevice (devices[i]);

    // The ring's and the phone's tiles come from the application's own tile table. Tiles only,
    // not added to the manager: nothing opens a socket or searches for peers.
    registerDevicePanels();
    PhoneDiscoverer discoverer (0, 0);
    // The ports go into the tree before the device is built from it, so free ones are there for
    // its constructor to find.
    auto garment = node (DeviceTypes::kelmar);
    garment.setProperty ("SendPort", freeUdpPort(), nullptr);
    garment.setProperty ("ReceivePort", freeUdpPort(), nullptr);
    devices.push_back (std::make_shared<GenkiWave> (node (DeviceTypes::genkiWave)));
    devices.push_back (std::make_shared<PhoneController> (node (DeviceTypes::tremba), &discoverer));
    devices.push_back (std::make_shared<KelmarDevice> (garment));

    // Declared after the devices, so the tiles are destroyed before the devices they show.
    std::vector<std::unique_ptr<DeviceComponent>> tiles;
    for (auto& d : devices)
    {
        SCOPED_TRACE (d->getIconName().toStdString());
        // An unknown icon name would give null here, which separates a wrong name from an icon
        // that exists but is not drawn.
        EXPECT_NE (pexa::Icons::getInstance()->getIcon (d->getIconName(), juce::Colours::black), nullptr);
        tiles.emplace_back (d->createDeviceComponent());
        ASSERT_NE (tiles.back(), nullptr);
    }

    for (int theme : { 0, 1 })
    {
        // The tiles go side by side into one sheet: 170 px per column leaves 10 px beside a 160 px
        // tile, and 130 px of height leaves 5 px above and below. With eight tiles that is 1360 x
        // 130.
        juce::Image sheet (juce::Image::ARGB, (int) tiles.size() * 170, 130, true);
        juce::Graphics g (sheet);
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            SCOPED_TRACE (devices[i]->getIconName().toStdString() + (theme == 0 ? " dark" : " light"));
            const auto image = renderSnapshot (*tiles[i], 160, 120, theme, 1.0f, getThemeColour (theme == 1 ? 0 : 1));
            const auto iconColour = argb (getThemeColour (41, 40));

            // The icon area: below the 21-pixel header, above the 27-pixel footer, clear of the side columns.
            int iconPixels = 0;
            for (int y = 22; y < 93; ++y)
                for (int x = 30; x < 130; ++x)
                    iconPixels += image.getPixelAt (x, y).getARGB() == iconColour ? 1 : 0;
            // Only pixels of exactly the icon colour count, so blended edges are left out. Of the
            // 71 x 100 pixels searched, more than 150 must match, which a stray line or a few dots
            // would not reach.
            EXPECT_GT (iconPixels, 150);

            g.drawImageAt (image, 170 * (int) i, 5);
        }
        saveSnapshot (sheet, theme == 0 ? "PeripheryTileIconsDark" : "PeripheryTileIconsLight");
    }
}

//==============================================================================
TEST_F (LeapPanelTest, TileFollowsTrackingAndPostureThroughTheDeviceThread)
{
    auto d = addLeap();
    std::unique_ptr<DeviceComponent> base (d->createDeviceComponent());
    auto* tile = dynamic_cast<LeapMotionComponent*> (base.get());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getIconScale(), 0.7f);
    EXPECT_EQ (tile->postureLabel.getText(), "Fist");
    ASSERT_TRUE (waitForDeviceJobs());
    // A frame sent before the device has connected would reach nobody, and the wait for full bars
    // below would then run out.
    ASSERT_TRUE (service.waitForClients());

    // A tracked hand fills the bars; none empties them.
    service.sendFrame ({ TrackerHand::straight() });
    EXPECT_TRUE (pumpUntil ([&] { return tile->signalStrength.strength == 1.0f; }));
    service.sendFrame ({});
    EXPECT_TRUE (pumpUntil ([&] { return tile->signalStrength.strength == 0.0f; }));

    // Postures (the polling thread's producer role played here): -1, a named one, a nameless one, out of range.
    const juce::Identifier postureState ("PostureState");
    // -1 stands for no posture, and the label then says so instead of keeping "Fist".
    d->setInputValue (postureState, -1);
    EXPECT_TRUE (pumpUntil ([&] { return tile->postureLabel.getText() == "No Posture"; }));
    juce::ValueTree (d->getValueTree()).setProperty (LeapMotionIds::postureName (2), "Wave", nullptr);
    d->setInputValue (postureState, 2);
    EXPECT_TRUE (pumpUntil ([&] { return tile->postureLabel.getText() == "Wave"; }));
    juce::ValueTree (d->getValueTree()).setProperty (LeapMotionIds::postureName (2), "", nullptr);
    // Going through -1 moves the state away from 2, so the 2 that follows is a change again and
    // makes the tile read the now empty name.
    d->setInputValue (postureState, -1);
    d->setInputValue (postureState, 2);
    // Without a name the label falls back to the number counted from 1, so index 2 reads
    // "Posture3".
    EXPECT_TRUE (pumpUntil ([&] { return tile->postureLabel.getText() == "Posture3"; }));
    // Called on the tile directly, because the expected result is that nothing happens, and there
    // would be no change to wait for. Index 7 is out of range and the old text stays.
    tile->qualifierSetValueReceived (postureState, 7);
    EXPECT_EQ (tile->postureLabel.getText(), "Posture3");

    tile->setSize (160, 120);
    EXPECT_EQ (tile->postureLabel.getHeight(), 20);
    saveSnapshot (renderSnapshot (*tile, 160, 120, 0, 1.0f, getThemeColour (1)), "LeapMotionTileDark");
}

TEST_F (LeapPanelTest, InspectorPanelsHeaderAndLiveValues)
{
    auto d = addLeap();
    std::unique_ptr<DeviceComponent> tile (d->createDeviceComponent());
    std::unique_ptr<InspectorComponent> base (tile->createInspector());
    auto* page = dynamic_cast<LeapMotionInspectorComponent*> (base.get());
    ASSERT_NE (page, nullptr);

    juce::StringArray titles;
    for (auto& p : page->panels)
        titles.add (p->title);
    // Compares names and order together, so moving a panel in the page also needs a change here.
    EXPECT_EQ (titles, juce::StringArray ({ "Flex", "Orientation", "Hand Position", "Drum Hits", "Posture" }));
    EXPECT_FALSE (page->orientationPanel->showSetForwards);

    // The hand chooser writes "HandToUse"; a header narrower than 75 px gives all of it to the chooser.
    page->handChooser.setSelectedId (3, juce::sendNotificationSync);
    // The synchronous notification has run the chooser's handler by now, so the tree can be read
    // without pumping.
    EXPECT_EQ ((int) d->getValueTree()[LeapMotionIds::handToUse], 3);
    page->layOutHeader ({ 300, 6, 400, 26 });
    // The chooser takes 75 px at the right end, 700 - 75 = 625, and the label takes the 50 px
    // before it, starting at 575.
    EXPECT_EQ (page->handChooser.getBounds(), juce::Rectangle<int> (625, 6, 75, 26));
    EXPECT_EQ (page->handLabel.getBounds(), juce::Rectangle<int> (575, 6, 50, 26));
    page->layOutHeader ({ 300, 6, 60, 26 });
    EXPECT_EQ (page->handChooser.getWidth(), 60);
    EXPECT_EQ (page->handLabel.getWidth(), 0);

    // Live values through the real device-manager thread.
    ASSERT_TRUE (waitForDeviceJobs());
    d->setInputValue (juce::Identifier ("LeftToRightPosition"), 0.5f);
    d->setInputValue (juce::Identifier ("FrontToBackPosition"), 0.5f);
    d->setInputValue (juce::Identifier ("HeightPosition"), 0.5f);
    d->setInputValue (juce::Identifier ("Index2"), 0.6f);
    d->setInputValue (juce::Identifier ("Pitch"), 1.7f);
    d->setInputValue (juce::Identifier ("DrumHitDown"), 1.0f);
    d->setInputValue (juce::Identifier ("DrumHitUp"), 1.0f);
    // "Index2" lands at index 3: the thumb uses 0 and 1, so the index finger starts at 2. The
    // pitch of 1.7 is limited to 1.0, while 0.6 passes unchanged.
    EXPECT_TRUE (pumpUntil ([&] { return page->flexPanel->joints[3] == 0.6f && page->orientationPanel->pitchBar.value == 1.0f; }));
    EXPECT_TRUE (pumpUntil ([&] { return page->drumHitPanel->level[2] > 0.5f && page->drumHitPanel->level[3] > 0.5f; }));

    // Hand position 0.5: the dot in the middle of the box, the bar half full.
    auto& hand = *page->handPositionPanel;
    EXPECT_EQ (hand.getPreferredWidth(), 100);
    // The body of a 100 x 300 panel once the 23 px header is taken off; the render below has the
    // same size, so rectangles and pixels share coordinates.
    const auto body = juce::Rectangle<int> (0, 23, 100, 277);
    const auto l = hand.layOut (body);
    EXPECT_EQ (l.dot, l.box.toFloat().getCentre());
    // Half of an odd height is not a whole number of pixels, hence the tolerance of 1. The next
    // check makes sure that the fill grows up from the bottom and does not hang from the top.
    EXPECT_NEAR ((double) l.filled.getHeight(), l.bar.getHeight() / 2.0, 1.0);
    EXPECT_EQ (l.filled.getBottom(), l.bar.getBottom());
    const auto handImage = renderSnapshot (hand, 100, 300, 0);
    const auto dot = l.dot.roundToInt();
    EXPECT_EQ (argb (handImage.getPixelAt (dot.x, dot.y)), argb (getThemeColour (42)));
    // Taken near a corner, away from the dot in the middle, to show the black ground of the box.
    // The pixel near the top of the bar does the same for its empty half.
    EXPECT_EQ (argb (handImage.getPixelAt (l.box.getX() + 2, l.box.getBottom() - 3)), 0xff000000u);
    EXPECT_EQ (argb (handImage.getPixelAt (l.bar.getCentreX(), l.bar.getBottom() - 2)), argb (getThemeColour (42)));
    EXPECT_EQ (argb (handImage.getPixelAt (l.bar.getCentreX(), l.bar.getY() + 2)), 0xff000000u);
    // At zero nothing may be drawn, not even a sliver of one pixel.
    hand.height = 0.0f;
    EXPECT_TRUE (hand.layOut (body).filled.isEmpty());

    // Joint bars: top at trunc (H (1 - 0.75 v)), down to the bottom of the area.
    auto& flex = *page->flexPanel;
    EXPECT_EQ (flex.getPreferredWidth(), 250);
    // Clears the values that came in through the device, so that only the two joints set here have
    // a known height.
    flex.joints = {};
    flex.joints[0] = 1.0f;
    flex.joints[3] = 0.6f;
    const auto flexBody = juce::Rectangle<int> (0, 23, 250, 200);
    const auto bars = LeapMotionFlexPanel::layOutBars (flexBody, flex.joints);
    const int H = 200 - 10 - 10;
    // H is 180, so a value of 1 puts the top at 180 x 0.25 = 45. The area ends at 223 - 5 = 218,
    // which leaves a height of 173. Even a joint at 0 has its top inside the area, at 180.
    EXPECT_EQ (bars[0], juce::Rectangle<int> (8, (int) (H * 0.25f), 10, 218 - (int) (H * 0.25f)));
    // In exact arithmetic this is 180 x 0.55 = 99, but float rounding just before the truncation
    // can make it 98. The same expression is therefore compared, not the number.
    EXPECT_EQ (bars[3].getY(), (int) (H * (1.0f - 0.75f * 0.6f)));
    EXPECT_EQ (bars[1].getX(), 22);   // 10 + 4 after the first thumb joint
    EXPECT_EQ (bars[2].getX(), 46);   // 10 + 14 after the last
    const auto flexImage = renderSnapshot (flex, 250, 223, 0);
    // One point 2 px below the top of the bar and one 3 px above it pin the drawn edge to the
    // computed one.
    EXPECT_EQ (argb (flexImage.getPixelAt (bars[3].getCentreX(), bars[3].getY() + 2)), argb (getThemeColour (42)));
    EXPECT_NE (argb (flexImage.getPixelAt (bars[3].getCentreX(), bars[3].getY() - 3)), argb (getThemeColour (42)));
    saveSnapshot (flexImage, "LeapMotionFlexBars");

    // A click on the panel steps the views; one that lands on a child (heard by the panel as
    // a mouse listener of its children) does not.
    juce::Component child;
    // The panel does not take ownership. The child is a local declared after the page, so it is
    // destroyed first and removes itself from the panel.
    flex.addAndMakeVisible (child);
    // There are three views, 0 to 2, and the panel starts at 0; the third click wraps round and
    // the fourth shows that it goes on from there.
    for (int expected : { 1, 2, 0, 1 })
    {
        press (flex, flex);
        EXPECT_EQ (flex.view, expected);
    }
    press (flex, child);
    EXPECT_EQ (flex.view, 1);
}

TEST_F (LeapPanelTest, CameraViewsTakeOnlyCompleteImagesFromTheWritersThread)
{
    auto d = addLeap();
    LeapMotionFlexPanel flex (*d);
    // Selects a camera view directly, without a click. View 0 is the joint bars; 1 and 2 are the
    // two cameras.
    flex.view = 1;
    const auto area = juce::Rectangle<int> (5, 28, 240, 190);   // the body reduced by 5

    // No image yet, over a link that carries none: the caption and a line that says so
    // across the middle.
    ASSERT_FALSE (d->camerasAvailable());
    const auto empty = renderSnapshot (flex, 250, 223, 0);
    // Counts pure white pixels, which the caption text leaves in the dark theme. It reads the one
    // render taken above, so it suits that image alone.
    auto whiteIn = [&empty] (juce::Rectangle<int> r)
    {
        int white = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                white += argb (empty.getPixelAt (x, y)) == 0xffffffffu ? 1 : 0;
        return white;
    };
    EXPECT_GT (whiteIn ({ area.getX() + 10, area.getY() + 10, 50, 14 }), 5);
    // A band 24 px high around the middle of the area, y 111 to 134, where the message is drawn.
    EXPECT_GT (whiteIn ({ area.getX() + 10, area.getCentreY() - 12, area.getWidth() - 20, 24 }), 40);
    // A point 40 px below the middle must look like the bare corner, so the message stays within
    // its band and no image is drawn behind it.
    EXPECT_EQ (empty.getPixelAt (area.getCentreX(), area.getCentreY() + 40), empty.getPixelAt (area.getX() + 3, area.getBottom() - 3));
    saveSnapshot (empty, "LeapMotionCameraNotOverThisLink");

    // In the light theme the same words stand out from the light body.
    const auto light = renderSnapshot (flex, 250, 223, 1);
    saveSnapshot (light, "LeapMotionCameraNotOverThisLinkLight");
    for (auto words : { juce::Rectangle<int> (area.getX() + 10, area.getY() + 10, 50, 14),
                        juce::Rectangle<int> (area.getX() + 10, area.getCentreY() - 12, area.getWidth() - 20, 24) })
    {
        EXPECT_TRUE (drawsIn (light, words, getThemeColour (41))) << words.toString();
        // Colour 27 is taken as the ground behind the words. Finding the text colour is not
        // enough, as it could still be too close to that ground to read.
        EXPECT_GE (bestContrastIn (light, words, getThemeColour (27)), 4.5) << words.toString();
    }
    // Returns to the dark theme after the light render, before the camera images are drawn.
    setUITheme (0);

    // A buffer smaller than width x height is skipped.
    auto& store = d->getImageStore();
    // 64 x 16 needs 1024 bytes per image, but the buffers hold 100. Drawing from them would read
    // past their end, so the frame must not become an image. Staging can be filled here because
    // the writer thread does not exist yet.
    store.staging.width = 64;
    store.staging.height = 16;
    store.staging.pixels[0].assign (100, 200);
    store.staging.pixels[1].assign (100, 200);
    store.publish();
    EXPECT_FALSE (d->getCameraImage (0).isValid());

    // A writer publishing a frame per grey value: every image drawn is one value, whole.
    {
        // Lives only in this block: its destructor stops and joins the thread, so nothing is
        // published during the cache check that follows.
        ImageWriter writer (store);
        // Drawn only from the writer's first whole frame on: before it, the view still
        // shows the skipped buffer's caption.
        ASSERT_TRUE (waitFor ([&] { return writer.published.load() > 0 && d->getCameraImage (0).isValid()
                                             && d->getCameraImage (1).isValid(); }));
        for (int round = 0; round < 60; ++round)
        {
            // Alternates between the two cameras, so both are read while the writer goes on
            // publishing.
            flex.view = 1 + round % 2;
            const auto image = renderSnapshot (flex, 250, 223, 0);
            // Each frame is a single grey value, so the four points, spread widely over the area,
            // can differ only if parts of two frames were mixed or the image does not fill the
            // area.
            const auto sample = image.getPixelAt (area.getX() + 30, area.getBottom() - 20);
            for (auto at : { juce::Point<int> (area.getRight() - 10, area.getY() + 40), juce::Point<int> (area.getCentreX(), area.getCentreY()),
                             juce::Point<int> (area.getX() + 10, area.getBottom() - 8) })
                ASSERT_EQ (argb (image.getPixelAt (at.x, at.y)), argb (sample)) << "round " << round;
            // Equal red and blue show that the pixel is a grey from the frame and not a coloured
            // part of the panel.
            ASSERT_EQ (sample.getRed(), sample.getBlue());
            if (round == 10)
                saveSnapshot (image, "LeapMotionCamera1");
        }
        // Makes sure that the writer really kept running beside the reader and went through many
        // changes of size, not just one or two frames.
        ASSERT_TRUE (waitFor ([&] { return writer.published.load() > 100; }));
    }

    // The cached image is re-made only when the size changes.
    const auto first = d->getCameraImage (0);
    const auto again = d->getCameraImage (0);
    ASSERT_TRUE (first.isValid());
    // Compares the identity of the pixel data and not its contents: with nothing published in
    // between, both calls must return the same shared image rather than an equal copy.
    EXPECT_EQ (first.getPixelData(), again.getPixelData());
}
