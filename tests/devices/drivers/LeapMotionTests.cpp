#include "support/DeviceTestSupport.h"
#include "support/FakeTrackingService.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/LeapMotion.h"
#include "platform/HandTrackingMessages.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace vorlet::test;
using namespace vorlet::leap;

namespace
{
    float inputValue (Device& d, const juce::String& id)
    {
        auto index = d.getInputIndex (juce::Identifier (id));
        return index >= 0 ? d.getInput (index)->value.load() : -999.0f;
    }

    /** Every callback the API makes, as text, in order. */
    struct RecordingListener : LeapMotionAPI::Listener
    {
        void connectionStateChanged (bool connected) override       { add (connected ? "connected" : "lost"); }
        void deviceFound (const LEAP_DEVICE_INFO& info) override    { add ("device " + std::string (info.serial)); }
        void deviceLost() override                                   { add ("deviceLost"); }
        void trackingFrameReceived (const LEAP_TRACKING_EVENT& f) override
        {
            if (onFrame)
                onFrame();
            add ("frame " + std::to_string (f.nHands));
        }
        void logMessageReceived (juce::int32 severity, juce::int64, const char* message) override
        {
            add ("log " + std::to_string (severity) + " " + message);
        }
        void policyChanged (juce::uint32 flags) override            { add ("policy " + std::to_string (flags)); }
        void imageReceived (const LEAP_IMAGE_EVENT&) override        { add ("images"); }

        void add (const std::string& s)
        {
            std::lock_guard<std::mutex> l (lock);
            calls.push_back (s);
        }

        std::vector<std::string> get() const
        {
            std::lock_guard<std::mutex> l (lock);
            return calls;
        }

        bool waitForCall (const std::string& s, int timeoutMs = 5000) const
        {
            return waitFor ([&] { auto c = get(); return std::find (c.begin(), c.end(), s) != c.end(); }, timeoutMs);
        }

        int count (const std::string& s) const
        {
            auto c = get();
            return (int) std::count (c.begin(), c.end(), s);
        }

        std::function<void()> onFrame;
        mutable std::mutex lock;
        std::vector<std::string> calls;
    };

    /** The service link, counting the device calls the API makes. */
    struct CountingBackend : HandTrackingBackend
    {
        explicit CountingBackend (std::shared_ptr<HandTrackingBackend> b) : inner (std::move (b)) {}

        eLeapRS createConnection (LEAP_CONNECTION* c) override        { return inner->createConnection (c); }
        eLeapRS openConnection (LEAP_CONNECTION c) override           { return inner->openConnection (c); }
        eLeapRS pollConnection (LEAP_CONNECTION c, uint32_t t, LEAP_CONNECTION_MESSAGE* m) override { return inner->pollConnection (c, t, m); }
        eLeapRS setTrackingMode (LEAP_CONNECTION c, uint32_t m) override { return inner->setTrackingMode (c, m); }
        eLeapRS setPolicyFlags (LEAP_CONNECTION c, uint64_t s, uint64_t cl) override { return inner->setPolicyFlags (c, s, cl); }
        eLeapRS openDevice (LEAP_DEVICE_REF r, LEAP_DEVICE* d) override { ++opened; return inner->openDevice (r, d); }
        eLeapRS getDeviceInfo (LEAP_DEVICE d, LEAP_DEVICE_INFO* info) override
        {
            bufferSizes.push_back (info->serial_length);
            auto r = inner->getDeviceInfo (d, info);
            if (r == eLeapRS_InsufficientBuffer)
                ++insufficient;
            return r;
        }
        void closeDevice (LEAP_DEVICE d) override                      { ++closed; inner->closeDevice (d); }
        void closeConnection (LEAP_CONNECTION c) override              { inner->closeConnection (c); }
        void destroyConnection (LEAP_CONNECTION c) override            { inner->destroyConnection (c); }

        std::shared_ptr<HandTrackingBackend> inner;
        std::atomic<int> opened { 0 }, closed { 0 }, insufficient { 0 };
        std::vector<uint32_t> bufferSizes;   // polling thread; read after it went quiet
    };

    class LeapTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            LeapMotionAPI::allowNewInstanceForTesting();
            setServiceAddress (service.uri());
        }

        void TearDown() override
        {
            LeapMotionAPI::deleteInstance();
            LeapMotionAPI::allowNewInstanceForTesting();
            setBackendForTesting (nullptr);
            setServiceAddress ({});
            DeviceThreadTest::TearDown();
        }

        std::shared_ptr<LeapMotion> makeDevice (int handToUse = 1)
        {
            juce::ValueTree tree (DeviceIds::DEVICE);
            tree.setProperty (LeapMotionIds::handToUse, handToUse, nullptr);
            return std::make_shared<LeapMotion> (tree);
        }

        /** Sends a frame with the hands and waits until the device took it (pinch marks it). */
        void frame (LeapMotion& d, std::vector<FakeHand> hands, int markerHand = 0)
        {
            marker = marker >= 0.9f ? 0.01f : marker + 0.01f;
            hands[(size_t) markerHand].pinch = marker;
            service.sendTracking (hands);
            ASSERT_TRUE (waitFor ([&] { return std::abs (inputValue (d, "Pinch") - marker) < 1e-6f; }));
        }

        FakeTrackingService service;
        float marker = 0.0f;
    };
}

//==============================================================================
TEST (HandTrackingMessagesTest, ReadsEveryKindAndDropsWhatIsWrong)
{
    ServiceEvent e;
    auto read = [&] (const std::string& text) { return readServiceText (text.data(), text.size(), e); };
    EXPECT_EQ (read (R"({"kind":"tracking","frame":7,"hands":[{"type":"right","pinch":0.5,"palm":{"position":[1,2,3],"orientation":[0,0,null,1]}}]})"), "");
    ASSERT_EQ (e.type, eLeapEventType_Tracking);
    ASSERT_EQ (e.tracking.nHands, 1u);
    EXPECT_EQ (e.tracking.pHands[0].type, eLeapHandType_Right);
    EXPECT_EQ (e.tracking.pHands[0].palm.position.z, 3.0f);
    EXPECT_TRUE (std::isnan (e.tracking.pHands[0].palm.orientation.z));

    EXPECT_EQ (read (R"({"kind":"logs","entries":[{"message":"a"},{"severity":2,"message":"b"}]})"), "");
    EXPECT_EQ (e.logEvents.nEvents, 2u);
    EXPECT_STREQ (e.logEvents.events[1].message, "b");

    std::string nine = R"({"kind":"tracking","hands":[)";
    for (int i = 0; i < 9; ++i)
        nine += (i > 0 ? "," : "") + std::string ("{}");
    EXPECT_NE (read (nine + "]}"), "");
    EXPECT_NE (read (R"({"kind":"dance"})"), "");
    EXPECT_NE (read (R"({"kind":"tracking","hands":{}})"), "");
    EXPECT_NE (read (R"({"kind":"event","type":256})"), "");
    EXPECT_NE (read (R"({"kind":"device","id":1e30})"), "");
    // Numbers beyond what they are read into: dropped, never cast.
    EXPECT_NE (read (R"({"kind":"log","severity":1e30,"message":"x"})"), "");
    EXPECT_NE (read (R"({"kind":"logs","entries":[{"severity":1},{"severity":-3e9}]})"), "");
    EXPECT_NE (read (R"({"kind":"log","severity":1,"timestamp":1e300})"), "");
    EXPECT_NE (read (R"({"kind":"tracking","frame":1e300,"hands":[]})"), "");
    EXPECT_NE (read (R"({"kind":"tracking","hands":[{"pinch":1e300}]})"), "");
    EXPECT_NE (read (R"({"kind":"tracking","hands":[{"palm":{"position":[1e300,0,0]}}]})"), "");
    EXPECT_NE (read (R"({"kind":"headPose","timestamp":-1e20})"), "");
    EXPECT_EQ (read (R"({"kind":"log","severity":-2147483648,"timestamp":-9e18,"message":"x"})"), "");
    EXPECT_NE (read ("{\"kind\":\"log\",\"x\":" + std::string (100, '[')), "");
    EXPECT_NE (read ("not json"), "");
    EXPECT_NE (read (std::string (ServiceEvent::maxTextBytes + 1, ' ')), "");
    EXPECT_EQ (read (R"({"kind":"event","type":264})"), "");
    EXPECT_EQ (e.type, 0x108);

    auto pair = writeServiceImages (4, 2, 1, 2, std::vector<uint8_t> (8, 1), std::vector<uint8_t> (16, 2));
    EXPECT_EQ (readServiceImages (pair.data(), pair.size(), e), "");
    EXPECT_EQ (e.images.image[1].properties.bpp, 2u);
    EXPECT_EQ (e.images.image[1].offset, 8u);
    EXPECT_NE (readServiceImages (pair.data(), pair.size() - 1, e), "");                   // cut
    auto huge = writeServiceImages (5000, 1, 1, 1, {}, {});
    EXPECT_NE (readServiceImages (huge.data(), huge.size(), e), "");
    auto odd = writeServiceImages (4, 2, 1, 1, std::vector<uint8_t> (8), std::vector<uint8_t> (8));
    odd[4 + 12] = 5;                                                                        // right camera 5 wide
    EXPECT_NE (readServiceImages (odd.data(), odd.size(), e), "");
    EXPECT_NE (readServiceImages (pair.data(), 3, e), "");
}

//==============================================================================
TEST_F (LeapTest, TheServiceLinkFollowsTheServiceAndAsksForDesktopModeAndImages)
{
    auto device = makeDevice();
    auto* api = LeapMotionAPI::getInstance();
    ASSERT_NE (api, nullptr);
    EXPECT_TRUE (api->isPolling());

    RecordingListener listener;
    api->addListener (&listener);
    ASSERT_TRUE (service.waitForClients());
    ASSERT_TRUE (listener.waitForCall ("connected"));
    EXPECT_TRUE (waitFor ([&] { return service.countRequests ("setTrackingMode") == 1 && service.countRequests ("setPolicyFlags") == 1; }));
    EXPECT_NE (service.getRequests()[0].find ("\"mode\":0"), std::string::npos);
    EXPECT_NE (service.getRequests()[1].find ("\"set\":2,\"clear\":0"), std::string::npos);

    // 0x108 (a dropped frame) reaches nobody; a batch of logs is one call per entry.
    service.sendEvent (0x108);
    service.sendLogs ({ "one", "two", "three" });
    ASSERT_TRUE (listener.waitForCall ("log 1 three"));
    auto calls = listener.get();
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[1], "log 1 one");
    EXPECT_EQ (calls[2], "log 1 two");

    // The service goes and comes back: false, then true with mode and policy again.
    service.stop();
    ASSERT_TRUE (listener.waitForCall ("lost"));
    service.restart();
    ASSERT_TRUE (waitFor ([&] { return listener.count ("connected") == 2; }, 10000));
    EXPECT_TRUE (waitFor ([&] { return service.countRequests ("setTrackingMode") == 2 && service.countRequests ("setPolicyFlags") == 2; }));
    api->removeListener (&listener);
}

TEST_F (LeapTest, ASerialNumberIsReadWithOneRetryAndTheDeviceIsAlwaysClosed)
{
    auto counting = std::make_shared<CountingBackend> (makeServiceLink (service.uri()));
    setBackendForTesting (counting);
    auto device = makeDevice();
    RecordingListener listener;
    LeapMotionAPI::getInstance()->addListener (&listener);
    ASSERT_TRUE (listener.waitForCall ("connected"));

    service.sendDevice (3, "LP0123456");                // nine characters and the terminator: 10 bytes
    ASSERT_TRUE (listener.waitForCall ("device LP0123456"));
    EXPECT_EQ (counting->insufficient.load(), 1);
    ASSERT_EQ (counting->bufferSizes.size(), 2u);
    EXPECT_EQ (counting->bufferSizes[0], 1u);
    EXPECT_EQ (counting->bufferSizes[1], 10u);
    EXPECT_EQ (counting->opened.load(), 1);
    EXPECT_EQ (counting->closed.load(), 1);
    EXPECT_TRUE (waitFor ([&] { return service.countRequests ("closeDevice") == 1; }));

    // A serial number longer than 1024 bytes is not read; the device is closed all the same.
    service.sendDevice (4, std::string (1100, 'S'));
    service.sendLog (1, 0, "marker");
    ASSERT_TRUE (listener.waitForCall ("log 1 marker"));
    EXPECT_EQ (counting->opened.load(), 2);
    EXPECT_EQ (counting->closed.load(), 2);
    EXPECT_EQ (listener.count ("device " + std::string (1100, 'S')), 0);
    LeapMotionAPI::getInstance()->removeListener (&listener);
}

TEST_F (LeapTest, RemoveListenerWaitsForARunningCallback)
{
    auto device = makeDevice();
    auto* api = LeapMotionAPI::getInstance();
    ASSERT_TRUE (service.waitForClients());

    juce::WaitableEvent entered, release;
    RecordingListener listener;
    listener.onFrame = [&] { entered.signal(); release.wait (10000); };
    api->addListener (&listener);

    service.sendTracking ({ FakeHand::straight() });
    ASSERT_TRUE (entered.wait (5000));

    std::atomic<bool> removed { false };
    std::thread remover ([&] { api->removeListener (&listener); removed = true; });
    juce::Thread::sleep (200);
    EXPECT_FALSE (removed.load());

    release.signal();
    remover.join();
    EXPECT_TRUE (removed.load());

    listener.onFrame = nullptr;
    const auto before = listener.get().size();
    service.sendTracking ({ FakeHand::straight() });
    frame (*device, { FakeHand::straight() });
    EXPECT_EQ (listener.get().size(), before);
}

TEST_F (LeapTest, DevicesShareTheLinkAndOneGoingLeavesTheOtherFed)
{
    auto first = makeDevice();
    auto second = makeDevice();
    ASSERT_TRUE (service.waitForClients());
    juce::Thread::sleep (100);
    EXPECT_EQ (service.getNumClients(), 1);

    frame (*first, { FakeHand::straight() });
    EXPECT_EQ (inputValue (*second, "IsTrackingHand"), 1.0f);

    first.reset();
    frame (*second, { FakeHand::fist() });
    EXPECT_EQ (inputValue (*second, "Index2"), 1.0f);
}

TEST_F (LeapTest, ShutdownInABlockedPollEndsInTime)
{
    service.stop();   // nobody answers: the link keeps trying, the poll waits
    auto device = makeDevice();
    ASSERT_TRUE (LeapMotionAPI::getInstance()->isPolling());
    juce::Thread::sleep (300);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    device.reset();
    LeapMotionAPI::deleteInstance();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
    EXPECT_EQ (LeapMotionAPI::getInstance(), nullptr);
}

TEST_F (LeapTest, WithoutAServiceNothingPolls)
{
    setServiceAddress ({});
    auto device = makeDevice();
    ASSERT_NE (LeapMotionAPI::getInstance(), nullptr);
    EXPECT_FALSE (LeapMotionAPI::getInstance()->isPolling());
}

//==============================================================================
TEST_F (LeapTest, InputsAndSetsAreBuiltInOrder)
{
    auto d = makeDevice (3);
    ASSERT_EQ (d->getNumInputs(), 45);
    EXPECT_EQ (d->getInput (0)->name, "Thumb1");
    EXPECT_EQ (d->getInput (13)->name, "Little3");
    EXPECT_EQ (d->getInput (14)->name, "Pitch");
    EXPECT_EQ (d->getInput (31)->displayName, "Fist");
    EXPECT_EQ (d->getInput (36)->displayName, "Posture 6");
    EXPECT_EQ (d->getInput (37)->name, "PostureState");
    EXPECT_EQ (d->getInput (37)->kind, InputKind::qualifierSet);
    EXPECT_EQ (d->getInput (37)->inputSetIndex, -1);
    EXPECT_EQ (d->getInput (38)->displayName, "Front");
    EXPECT_EQ (d->getInput (38)->inputSetIndex, 7);
    EXPECT_EQ (d->getInput (44)->name, "IsTrackingHand");
    EXPECT_EQ (d->getInputSetNames(), juce::StringArray ({ "Flex", "Orientation", "Hand Position", "Hand Tilt", "Drum Hits",
                                                          "Gestures", "Posture", "Regions", "Tracking" }));
    EXPECT_EQ (d->getHandLetter(), 'R');
    EXPECT_EQ (d->getIconName(), "leap-motion");

    auto tree = d->getValueTree();
    tree.setProperty (LeapMotionIds::postureName (2), "Peace", nullptr);
    EXPECT_EQ (d->getInput (33)->displayName, "Peace");
    tree.setProperty (LeapMotionIds::handToUse, 2, nullptr);
    EXPECT_EQ (d->getHandLetter(), 'L');
}

TEST_F (LeapTest, FrameMathsThroughTheService)
{
    auto d = makeDevice();
    manager->addCreatedDevice (d);
    ASSERT_TRUE (service.waitForClients());

    auto hand = FakeHand::straight();
    frame (*d, { hand });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);
    EXPECT_NEAR (inputValue (*d, "Pitch"), 0.5f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Roll"), 0.5f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Yaw"), 0.5f, 1e-6f);
    EXPECT_EQ (inputValue (*d, "PalmDown"), 1.0f);
    for (auto flex : { "Thumb1", "Thumb2", "Index1", "Index3", "Little3" })
        EXPECT_NEAR (inputValue (*d, flex), 0.0f, 1e-6f) << flex;
    EXPECT_EQ (inputValue (*d, "RegionMiddle"), 1.0f);
    EXPECT_EQ (inputValue (*d, "RegionCentre"), 1.0f);

    // Roll from a rotation about the z axis: 0.25 and 0.75 are still palm down.
    auto rolled = [&] (double roll)
    {
        auto h = FakeHand::straight();
        const double half = (0.5 - roll) * juce::MathConstants<double>::pi;   // roll = 0.5 - angle / 2pi
        h.orientation = { 0, 0, (float) std::sin (half), (float) std::cos (half) };
        return h;
    };
    struct Tilt { double roll; float down, left, right; };
    for (auto t : { Tilt { 0.25, 1, 0, 0 }, Tilt { 0.75, 1, 0, 0 }, Tilt { 0.2, 0, 0, 1 }, Tilt { 0.8, 0, 1, 0 } })
    {
        frame (*d, { rolled (t.roll) });
        EXPECT_EQ (inputValue (*d, "PalmDown"), t.down) << t.roll;
        EXPECT_EQ (inputValue (*d, "PalmLeft"), t.left) << t.roll;
        EXPECT_EQ (inputValue (*d, "PalmRight"), t.right) << t.roll;
    }

    // Position and regions: set only on change.
    RecordingInputListener regions;
    manager->addDeviceInputListener (d->getUniqueId(), "RegionFront", &regions);
    ASSERT_TRUE (waitForDeviceJobs());

    hand.position = { 250, 600, -250 };
    frame (*d, { hand });
    EXPECT_EQ (inputValue (*d, "FrontToBackPosition"), 1.0f);
    EXPECT_EQ (inputValue (*d, "HeightPosition"), 1.0f);
    EXPECT_EQ (inputValue (*d, "LeftToRightPosition"), 1.0f);
    EXPECT_EQ (inputValue (*d, "RegionFront"), 1.0f);
    EXPECT_EQ (inputValue (*d, "RegionMiddle"), 0.0f);
    EXPECT_EQ (inputValue (*d, "RegionRight"), 1.0f);
    hand.position = { 250, 600, -220 };
    frame (*d, { hand });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (regions.getNumEntries(), 1);
    hand.position = { 0, 0, 250 };
    frame (*d, { hand });
    EXPECT_EQ (inputValue (*d, "FrontToBackPosition"), 0.0f);
    EXPECT_EQ (inputValue (*d, "RegionBack"), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (regions.getValues(), std::vector<float> ({ 1.0f, 0.0f }));
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&regions); });

    // Drum hits fire once above 300 and re-arm only after 0 < vy <= 300.
    RecordingInputListener hits;
    manager->addDeviceInputListener (d->getUniqueId(), "DrumHitUp", &hits);
    ASSERT_TRUE (waitForDeviceJobs());
    for (float vy : { 250.0f, 400.0f, 800.0f, -500.0f, 600.0f, 300.0f, 1000.0f })
    {
        hand.velocity = { 0, vy, 0 };
        frame (*d, { hand });
    }
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (hits.getValues(), std::vector<float> ({ 0.8f, 1.0f }));
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&hits); });

    // A swipe the same way.
    hand.velocity = { -450, 0, 0 };
    frame (*d, { hand });
    EXPECT_NEAR (inputValue (*d, "SwipeLeftGesture"), 0.9f, 1e-6f);

    // A fist: every joint bent by 90 degrees; grab at 0.75.
    auto fist = FakeHand::fist();
    fist.grab = 0.75f;
    frame (*d, { fist });
    for (auto flex : { "Thumb1", "Thumb2", "Index1", "Index2", "Middle3", "Little1" })
        EXPECT_NEAR (inputValue (*d, flex), 1.0f, 1e-5f) << flex;
    EXPECT_EQ (inputValue (*d, "Grab"), 1.0f);

    // A bone of zero length counts as bent.
    auto degenerate = FakeHand::straight();
    degenerate.joints[1][2] = degenerate.joints[1][1];
    frame (*d, { degenerate });
    EXPECT_NEAR (inputValue (*d, "Index1"), 1.0f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index2"), 1.0f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index3"), 0.0f, 1e-6f);
}

TEST_F (LeapTest, HandChoiceFreezesTheInputsWhenTheHandIsMissing)
{
    auto d = makeDevice (2);   // left hand
    ASSERT_TRUE (service.waitForClients());

    auto left = FakeHand::straight();
    left.position = { 0, 100, 0 };
    frame (*d, { left });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);

    auto right = FakeHand::fist();
    right.type = "right";
    right.position = { 0, 400, 0 };
    service.sendTracking ({ right });
    ASSERT_TRUE (waitFor ([&] { return inputValue (*d, "IsTrackingHand") == 0.0f; }));
    EXPECT_NEAR (inputValue (*d, "HeightPosition"), 0.2f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index2"), 0.0f, 1e-6f);

    // With both in view the left one is read.
    frame (*d, { right, left }, 1);
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);
}

TEST_F (LeapTest, PosturesFollowTheClassifier)
{
    auto d = makeDevice();
    ASSERT_TRUE (service.waitForClients());

    RecordingInputListener state;
    manager->addCreatedDevice (d);
    manager->addDeviceInputListener (d->getUniqueId(), "PostureState", &state);
    ASSERT_TRUE (waitForDeviceJobs());

    // Untrained: -2, nothing touched.
    frame (*d, { FakeHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (state.getNumEntries(), 0);

    // Train fist (0) and straight (1) from the features the frames give.
    auto& classifier = d->getPostureClassifier();
    auto features = [] (const FakeHand& fake)
    {
        ServiceEvent e;
        const auto text = "{\"kind\":\"tracking\",\"hands\":[" + fake.toJson() + "]}";
        readServiceText (text.data(), text.size(), e);
        return LeapMotion::computeFingerBends (e.hands[0]);
    };
    for (int i = 0; i < 4; ++i)
    {
        auto f = features (FakeHand::fist());
        classifier.setCurrentFeatures (f.data(), (int) f.size());
        classifier.addExample (0);
        auto s = features (FakeHand::straight());
        classifier.setCurrentFeatures (s.data(), (int) s.size());
        classifier.addExample (1);
    }
    classifier.retrain();
    ASSERT_TRUE (classifier.isTrained.load());
    EXPECT_FALSE (d->getValueTree()[LeapMotionIds::postureTrainingSet].toString().isEmpty());

    frame (*d, { FakeHand::fist() });
    frame (*d, { FakeHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (inputValue (*d, "Posture1"), 1.0f);
    EXPECT_EQ (inputValue (*d, "PostureState"), 0.0f);

    // Unchanged: -2 leaves everything; a change of mind: -1 clears all six.
    const auto entries = state.getNumEntries();
    frame (*d, { FakeHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (state.getNumEntries(), entries);
    frame (*d, { FakeHand::straight() });
    EXPECT_EQ (inputValue (*d, "PostureState"), -1.0f);
    EXPECT_EQ (inputValue (*d, "Posture1"), 0.0f);
    EXPECT_EQ (inputValue (*d, "Posture2"), 0.0f);
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&state); });
}

//==============================================================================
TEST_F (LeapTest, ImagesReachTheStoreAndOddOnesAreSkipped)
{
    auto d = makeDevice();
    ASSERT_TRUE (service.waitForClients());

    EXPECT_FALSE (d->getCameraImage (0).isValid());
    service.sendImages (640, 240, 1, 1, 10, 200);
    ASSERT_TRUE (waitFor ([&] { return d->getCameraImage (1).isValid(); }));
    auto left = d->getCameraImage (0), right = d->getCameraImage (1);
    EXPECT_EQ (left.getWidth(), 640);
    EXPECT_EQ (left.getPixelAt (5, 5), juce::Colour (10, 10, 10));
    EXPECT_EQ (right.getPixelAt (639, 239), juce::Colour (200, 200, 200));

    // Two bytes per pixel on the left: only the right camera changes.
    service.sendImages (640, 240, 2, 1, 50, 60);
    ASSERT_TRUE (waitFor ([&] { return d->getCameraImage (1).getPixelAt (0, 0) == juce::Colour (60, 60, 60); }));
    EXPECT_EQ (d->getCameraImage (0).getPixelAt (0, 0), juce::Colour (10, 10, 10));

    // Directly: a pair whose sizes pass 4096 is not copied.
    LEAP_IMAGE_EVENT big;
    std::vector<uint8_t> few (16, 99);
    for (auto& image : big.image)
    {
        image.properties = { 1, 5000, 5000 };
        image.data = few.data();
    }
    d->imageReceived (big);
    EXPECT_EQ (d->getCameraImage (1).getPixelAt (0, 0), juce::Colour (60, 60, 60));
}

TEST (CameraImageStoreTest, TheWriterNeverWaitsAndReadersNeverSeeATornPair)
{
    LeapMotion::CameraImageStore store;
    std::atomic<bool> stop { false };
    std::atomic<int> published { 0 };

    std::thread writer ([&]
    {
        for (uint8_t v = 1; ! stop; ++v)
        {
            store.staging.width = 64;
            store.staging.height = 16;
            store.staging.pixels[0].assign (64 * 16, v);
            store.staging.pixels[1].assign (64 * 16, v);
            store.publish();
            ++published;
        }
    });

    int reads = 0, torn = 0;
    while (published.load() < 20000 || reads < 2000)
    {
        store.read ([&] (const LeapMotion::CameraImageStore::Slot& slot)
        {
            if (slot.width == 0)
                return;
            const auto v = slot.pixels[0][0];
            for (auto& camera : slot.pixels)
                for (auto p : camera)
                    if (p != v)
                        ++torn;
        });
        ++reads;
    }

    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_GE (published.load(), 20000);
}

//==============================================================================
TEST_F (LeapTest, AHostileServiceDoesNotStopTheNextGoodFrame)
{
    auto d = makeDevice();
    ASSERT_TRUE (service.waitForClients());
    frame (*d, { FakeHand::straight() });
    const float pitch = inputValue (*d, "Pitch");

    auto nan = FakeHand::straight();
    nan.orientation = { std::nanf (""), 0, 0, 1 };
    auto zero = FakeHand::straight();
    zero.orientation = { 0, 0, 0, 0 };
    service.sendTracking ({ nan });
    service.sendTracking ({ zero });
    service.sendTracking (std::vector<FakeHand> (9, FakeHand::straight()));
    service.sendText (R"({"kind":"tracking","hands":[{"palm":{"position":"up","velocity":[1e999,1,1]},"digits":[[1],[[1,2]],7]}]})");
    service.sendText ("{\"kind\":\"mystery\"}");
    service.sendText ("garbage");
    service.sendText ("{\"kind\":\"logs\",\"entries\":" + std::string (5000, '['));
    service.sendBinary ({ 'V', 'L', 'I', 'M', 1, 0 });
    auto cut = writeServiceImages (64, 64, 1, 1, std::vector<uint8_t> (4096), std::vector<uint8_t> (4096));
    cut.resize (cut.size() - 100);
    service.sendBinary (cut);

    frame (*d, { FakeHand::fist() });
    EXPECT_EQ (inputValue (*d, "Pitch"), pitch);
    EXPECT_NEAR (inputValue (*d, "Index2"), 1.0f, 1e-5f);
    EXPECT_EQ (service.getNumClients(), 1);
}

TEST_F (LeapTest, TheFactoryAndPresetsCarryThePostures)
{
    LeapMotion::registerDeviceKind();
    EXPECT_TRUE (DeviceFactory::isRegistered (DeviceTypes::leapMotion));

    auto d = makeDevice();
    juce::ValueTree preset (DeviceIds::DEVICE);
    preset.setProperty (LeapMotionIds::postureName (0), "Rock", nullptr);
    preset.setProperty (LeapMotionIds::postureName (5), "Paper", nullptr);
    d->loadPresetSettings (preset);
    EXPECT_EQ (d->getInput (31)->displayName, "Rock");
    EXPECT_EQ (d->getInput (36)->displayName, "Paper");
    EXPECT_EQ (d->getPostureNameValue (d->getPostureClassifier(), 0).toString(), "Rock");
}
