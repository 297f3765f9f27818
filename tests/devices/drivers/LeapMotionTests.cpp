/*
 * Runs the hand-tracking device against a fake tracker service in the same process and checks what
 * comes out at the device's inputs. A frame goes from the fake service as text over the link, is
 * fetched by the API's polling thread and handed to the listeners in turn, the devices among them;
 * from there, input listeners hear of changes through jobs on the device thread. Tests therefore
 * wait twice where it matters: for the frame to pass through the polling thread, then for the
 * device jobs. The API is one shared instance, so a test that swaps the backend does so before it
 * makes a device, and the fixture takes the instance down after each test. A few tests skip the
 * API and work directly on the link, the service address or the image store.
 */
#include "support/DeviceTestSupport.h"
#include "support/FakeTracker.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/LeapMotion.h"
#include "platform/HandTrackingProtocol.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace vorlet::test;
using namespace vorlet::leap;

namespace
{
    // Reads an input by its id. An id the device doesn't have gives -999, a value no test expects,
    // so a misspelt name fails its comparison instead of indexing out of range.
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
            // The hook runs before anything is recorded and without the lock held, so a hook that
            // blocks the polling thread still lets the test call get() and count().
            if (onFrame)
                onFrame();
            // Stored before the line is added to the list: a thread that waits for this id knows
            // the frame came this far, not that get() already contains its text.
            lastFrame = f.tracking_frame_id;
            add ("frame " + std::to_string (f.nHands));
        }

        void add (const std::string& s)
        {
            std::lock_guard<std::mutex> l (lock);
            calls.push_back (s);
        }

        // Hands out a copy, so the test can walk through it while the polling thread goes on
        // adding calls.
        std::vector<std::string> get() const
        {
            std::lock_guard<std::mutex> l (lock);
            return calls;
        }

        // Looks through the whole history, so a call that came before the wait began counts too.
        // That makes it useless for a second occurrence of the same text: after a reconnect the
        // first "connected" would satisfy it at once, and the tests compare count() instead.
        bool waitForCall (const std::string& s, int timeoutMs = 5000) const
        {
            return waitFor ([&] { auto c = get(); return std::find (c.begin(), c.end(), s) != c.end(); }, timeoutMs);
        }

        int count (const std::string& s) const
        {
            auto c = get();
            return (int) std::count (c.begin(), c.end(), s);
        }

        // Not guarded by the lock: set it before the listener is added and change it only after
        // removeListener has returned.
        std::function<void()> onFrame;
        // Starts at -1 so that an id of 0 or above can't match before a frame has arrived.
        std::atomic<int64_t> lastFrame { -1 };
        mutable std::mutex lock;
        std::vector<std::string> calls;
    };

    /** The tracker link, counting the device calls the API makes. */
    struct CountingBackend : HandTrackingBackend
    {
        // Wraps the real link and passes each call on unchanged, so the API behaves as it would
        // without the wrapper while the test can see how devices are opened, asked and closed.
        explicit CountingBackend (std::shared_ptr<HandTrackingBackend> b) : inner (std::move (b)) {}

        eLeapRS createConnection (LEAP_CONNECTION* c) override        { return inner->createConnection (c); }
        eLeapRS openConnection (LEAP_CONNECTION c) override           { return inner->openConnection (c); }
        eLeapRS pollConnection (LEAP_CONNECTION c, uint32_t t, LEAP_CONNECTION_MESSAGE* m) override { return inner->pollConnection (c, t, m); }
        eLeapRS setTrackingMode (LEAP_CONNECTION c, uint32_t m) override { return inner->setTrackingMode (c, m); }
        eLeapRS setPolicyFlags (LEAP_CONNECTION c, uint64_t s, uint64_t cl) override { return inner->setPolicyFlags (c, s, cl); }
        eLeapRS openDevice (LEAP_DEVICE_REF r, LEAP_DEVICE* d) override { ++opened; return inner->openDevice (r, d); }
        eLeapRS getDeviceInfo (LEAP_DEVICE d, LEAP_DEVICE_INFO* info) override
        {
            // Noted before the call is passed on, because the struct is also the output and its
            // length field can come back changed.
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
        // Atomic because the polling thread counts while the test thread polls the values.
        std::atomic<int> opened { 0 }, closed { 0 }, insufficient { 0 };
        std::vector<uint32_t> bufferSizes;   // polling thread; read after it went quiet
    };

    /** The link's log lines. */
    struct LogLines
    {
        // The returned function keeps a pointer to this object, so the object must outlive every
        // link that logs into it. The fixture drops its backend in TearDown, before its members
        // go; the test with its own links declares the lines ahead of the backend.
        std::function<void (const std::string&)> sink()
        {
            return [this] (const std::string& line)
            {
                std::lock_guard<std::mutex> l (lock);
                lines.push_back (line);
            };
        }

        std::vector<std::string> get() const
        {
            std::lock_guard<std::mutex> l (lock);
            return lines;
        }

        // Counts lines, not occurrences: a line that contains the text twice adds one.
        int count (const std::string& part) const
        {
            int n = 0;
            for (auto& line : get())
                n += line.find (part) != std::string::npos ? 1 : 0;
            return n;
        }

        mutable std::mutex lock;
        std::vector<std::string> lines;
    };

    // Gives each test a fake tracker, a fresh API instance pointed at it, and a watcher that tells
    // when a frame has been through all the devices.
    class LeapTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // After deleteInstance the API refuses to be created again and getInstance gives null;
            // this lifts the block so that the first device of the test can start it.
            LeapMotionAPI::allowNewInstanceForTesting();
            setServiceAddress (tracker.uri());
        }

        void TearDown() override
        {
            // The watcher is a member of the fixture, so it has to be off the API before the
            // fixture is destroyed. Asking without creating avoids starting a new instance, and
            // with it a polling thread, just to shut it down.
            if (auto* api = LeapMotionAPI::getInstanceWithoutCreating())
                api->removeListener (&watcher);
            // The instance goes first, and the backend and the address are put back after it, so
            // they don't change under a running polling thread. Creation is then allowed again for
            // whatever test comes next.
            LeapMotionAPI::deleteInstance();
            LeapMotionAPI::allowNewInstanceForTesting();
            setBackendForTesting (nullptr);
            setServiceAddress ({});
            DeviceThreadTest::TearDown();
        }

        // The device reads its settings from the tree, so the hand is set before construction. In
        // these tests 2 is the left hand (letter L) and 3 gives the letter R.
        std::shared_ptr<LeapMotion> makeDevice (int handToUse = 1)
        {
            juce::ValueTree tree (DeviceIds::DEVICE);
            tree.setProperty (LeapMotionIds::handToUse, handToUse, nullptr);
            return std::make_shared<LeapMotion> (tree);
        }

        /** Sends a frame with the hands and waits until every device has taken all of it:
            the watcher is called after the devices that were made before it. */
        void frame (std::vector<TrackerHand> hands)
        {
            // The watcher is added at the first frame rather than in SetUp, so that it stands
            // behind the devices made so far. A device made after the first call would be served
            // after the watcher, and its inputs could be read too early: make all devices first.
            if (! watching)
            {
                LeapMotionAPI::getInstance()->addListener (&watcher);
                watching = true;
            }
            const auto id = tracker.sendFrame (hands);
            // A failed assertion here leaves only this helper, and the test itself goes on. The
            // wait covers the polling thread alone; values delivered to input listeners need
            // waitForDeviceJobs as well.
            ASSERT_TRUE (waitFor ([&] { return watcher.lastFrame.load() == id; }));
        }

        /** A link of its own, retrying sooner and logging into `log`. */
        void useOwnLink (std::chrono::milliseconds retryDelay = std::chrono::milliseconds (100))
        {
            // Has to run before the first device is made, since that is when the API starts to use
            // a backend.
            TrackerLinkOptions options;
            options.retryDelay = retryDelay;
            options.log = log.sink();
            setBackendForTesting (makeTrackerLink (tracker.uri(), options));
        }

        FakeTracker tracker;
        RecordingListener watcher;
        bool watching = false;
        LogLines log;
    };

    /** A hand with its palm turned about the axis toward the user (positive: palm to the
        right), its fingers raised (positive: up) and turned (positive: to the left). */
    TrackerHand turned (double rollDegrees, double pitchDegrees = 0, double yawDegrees = 0)
    {
        // Give one angle at a time. The pitch branch overwrites the normal that the roll set, and
        // the yaw branch overwrites the direction that the pitch set, so angles given together
        // don't add up to a combined turn.
        const double r = rollDegrees * juce::MathConstants<double>::pi / 180.0;
        const double p = pitchDegrees * juce::MathConstants<double>::pi / 180.0;
        const double y = yawDegrees * juce::MathConstants<double>::pi / 180.0;
        auto h = TrackerHand::straight();
        // Zero roll points the normal straight down, (0, -1, 0). At 120 degrees it is about (0.87,
        // 0.5, 0): to the right and already a little upward.
        if (rollDegrees != 0)
            h.normal = { (float) std::sin (r), (float) -std::cos (r), 0 };
        if (pitchDegrees != 0)
        {
            // Direction and normal turn together and stay at right angles: at 45 degrees they are
            // about (0, 0.71, -0.71) and (0, -0.71, -0.71), whose product is -0.5 + 0.5 = 0.
            h.direction = { 0, (float) std::sin (p), (float) -std::cos (p) };
            h.normal = { 0, (float) -std::cos (p), (float) -std::sin (p) };
        }
        if (yawDegrees != 0)
            h.direction = { (float) -std::sin (y), 0, (float) -std::cos (y) };
        return h;
    }
}

//==============================================================================
TEST (HandTrackerAddressTest, TheTrackersOwnAddressUnlessASettingOrTheEnvironmentSaysOtherwise)
{
    const char* saved = std::getenv ("VORLET_HAND_TRACKING_SERVICE");
    // Copied into a string at once, because the pointer from getenv need not survive the unsetenv
    // and setenv calls below.
    const std::string before = saved != nullptr ? saved : "";
    unsetenv ("VORLET_HAND_TRACKING_SERVICE");

    // An empty address withdraws the setting. The steps then show the order of precedence: the
    // built-in address, the environment over it, the setting over both, and the environment again
    // once the setting is withdrawn.
    setServiceAddress ({});
    EXPECT_EQ (getServiceAddress(), "ws://127.0.0.1:6437/v6.json");
    setenv ("VORLET_HAND_TRACKING_SERVICE", "ws://127.0.0.1:7000/v6.json", 1);
    EXPECT_EQ (getServiceAddress(), "ws://127.0.0.1:7000/v6.json");
    setServiceAddress ("ws://192.168.1.20:6437/v6.json");
    EXPECT_EQ (getServiceAddress(), "ws://192.168.1.20:6437/v6.json");
    setServiceAddress ({});
    EXPECT_EQ (getServiceAddress(), "ws://127.0.0.1:7000/v6.json");

    if (before.empty())
        unsetenv ("VORLET_HAND_TRACKING_SERVICE");
    else
        setenv ("VORLET_HAND_TRACKING_SERVICE", before.c_str(), 1);
}

TEST_F (LeapTest, TheLinkSpeaksAsADesktopClientAndFollowsTheService)
{
    auto device = makeDevice();
    auto* api = LeapMotionAPI::getInstance();
    ASSERT_NE (api, nullptr);
    EXPECT_TRUE (api->isPolling());

    RecordingListener listener;
    api->addListener (&listener);
    ASSERT_TRUE (tracker.waitForClients());
    ASSERT_TRUE (listener.waitForCall ("connected"));

    // After the header: frames in the background, the focus, desktop mode; byte for byte
    // as the bridge compares them.
    const std::vector<std::string> asked { "{\"background\":true}", "{\"focused\":true}", "{\"optimizeHMD\":false}" };
    ASSERT_TRUE (tracker.waitForReceived (3));
    EXPECT_EQ (tracker.getReceived(), asked);
    EXPECT_EQ (tracker.getPaths(), std::vector<std::string> { "/v6.json" });

    // The bridge sends no device events: the first frame is the device, once.
    tracker.sendFrame ({ TrackerHand::straight() });
    tracker.sendFrame ({});
    ASSERT_TRUE (waitFor ([&] { return listener.count ("frame 0") == 1; }));
    // The device made up from the first frame has no serial number, hence "device " with nothing
    // behind the space. The empty second frame proves that a further frame doesn't announce it
    // again.
    EXPECT_EQ (listener.get(), std::vector<std::string> ({ "connected", "device ", "frame 1", "frame 0" }));

    // The service goes and comes back: lost, then connected, the device and the requests again.
    tracker.stop();
    ASSERT_TRUE (listener.waitForCall ("lost"));
    tracker.restart();
    // Counted, since the first "connected" is still in the list. The longer limit leaves room for
    // the link's pause before it tries again.
    ASSERT_TRUE (waitFor ([&] { return listener.count ("connected") == 2; }, 10000));
    // Three requests from the first connection and three from the second; the comparison below
    // skips the first three.
    ASSERT_TRUE (tracker.waitForReceived (6));
    auto again = tracker.getReceived();
    EXPECT_EQ (std::vector<std::string> (again.begin() + 3, again.end()), asked);
    tracker.sendFrame ({ TrackerHand::straight() });
    // The device is announced ahead of the frame that revealed it, so once the second "frame 1" is
    // there the device count can be checked without another wait.
    ASSERT_TRUE (waitFor ([&] { return listener.count ("frame 1") == 2; }));
    EXPECT_EQ (listener.count ("device "), 2);
    api->removeListener (&listener);
}

TEST_F (LeapTest, TheOldServiceNamesItsDevicesAndSendsFramesOnceAsked)
{
    FakeTracker::Options o;
    o.personality = FakeTracker::Personality::oldService;
    o.devices = { "LP0123456" };                 // nine characters and the terminator: 10 bytes
    FakeTracker old (o);

    // The counter sits between the API and a real link to the old service, so the numbers below
    // are the API's own calls.
    auto counting = std::make_shared<CountingBackend> (makeTrackerLink (old.uri()));
    setBackendForTesting (counting);
    auto device = makeDevice();
    RecordingListener listener;
    LeapMotionAPI::getInstance()->addListener (&listener);

    ASSERT_TRUE (listener.waitForCall ("device LP0123456"));
    // The device is closed after the listeners heard of it: once it is, the polling
    // thread has written the buffer sizes.
    ASSERT_TRUE (pumpUntil ([&] { return counting->closed.load() == 1; }));
    // The serial number is fetched in two steps: the first call offers 1 byte and is told that
    // this is too small, the second offers the 10 bytes needed.
    EXPECT_EQ (counting->insufficient.load(), 1);
    ASSERT_EQ (counting->bufferSizes.size(), 2u);
    EXPECT_EQ (counting->bufferSizes[0], 1u);
    EXPECT_EQ (counting->bufferSizes[1], 10u);
    EXPECT_EQ (counting->opened.load(), 1);

    // Frames flow once the link asked for them; they make no second device.
    ASSERT_TRUE (old.waitForReceived (2));
    // Sent only after the service has received both of the link's requests, because it gives no
    // frames to a client that hasn't asked.
    old.sendFrame ({ TrackerHand::straight() });
    ASSERT_TRUE (listener.waitForCall ("frame 1"));

    // Unplugged and plugged in again; a second device; a serial number too long to be one.
    old.sendDeviceEvent ("LP0123456", false);
    old.sendDeviceEvent ("LP0123456", true);
    old.sendDeviceEvent ("LP7777777", true);
    old.sendDeviceEvent (std::string (1100, 'S'), true);
    // The empty frame serves as an end mark: it travels behind the device events, so when it
    // arrives they have all been dealt with and the complete list can be compared. The serial
    // number of 1100 characters leaves no entry in it.
    old.sendFrame ({});
    ASSERT_TRUE (listener.waitForCall ("frame 0"));
    EXPECT_EQ (listener.get(), std::vector<std::string> ({ "connected", "device LP0123456", "frame 1", "deviceLost",
                                                           "device LP0123456", "device LP7777777", "frame 0" }));
    // Every device handle that was opened has been closed again, whatever became of the device
    // with the overlong serial number.
    EXPECT_EQ (counting->closed.load(), counting->opened.load());
    LeapMotionAPI::getInstance()->removeListener (&listener);
}

TEST_F (LeapTest, AServerThatDoesNotOfferVersionSixIsToldInTheLogAndTriedAgain)
{
    // The bridge drops every other path; the old service closes with 1001; a service
    // that answers with version 5 has no hand sides or joints.
    FakeTracker::Options bridgeV7;
    bridgeV7.path = "/v7.json";
    FakeTracker::Options oldV7 = bridgeV7;
    oldV7.personality = FakeTracker::Personality::oldService;
    FakeTracker::Options v5;
    v5.version = 5;

    struct Case { FakeTracker::Options options; const char* logged; };
    for (auto& c : { Case { bridgeV7, "closed the link before" }, Case { oldV7, "refused the protocol version" },
                     Case { v5, "speaks protocol version 5" } })
    {
        // A server, a log and a link for each case. The order of declaration matters: the link is
        // destroyed first, while the server it talks to and the log it writes to still exist.
        FakeTracker other (c.options);
        LogLines lines;
        TrackerLinkOptions options;
        // A short pause, so that the three connections awaited below come quickly.
        options.retryDelay = std::chrono::milliseconds (50);
        options.log = lines.sink();
        // The link asks for /v6.json in every case; the first two servers offer just /v7.json, and
        // the third accepts the path but answers with version 5.
        auto backend = makeTrackerLink (other.uri ("/v6.json"), options);

        LEAP_CONNECTION connection = nullptr;
        ASSERT_EQ (backend->createConnection (&connection), eLeapRS_Success);
        backend->openConnection (connection);
        // Three connections mean that the link has been turned away and has come back at least
        // twice.
        ASSERT_TRUE (other.waitForConnections (3)) << c.logged;

        LEAP_CONNECTION_MESSAGE m;
        // With a timeout of 0 the poll reports what is already queued. Getting a timeout shows
        // that none of the attempts was passed on as a connection.
        EXPECT_EQ (backend->pollConnection (connection, 0, &m), eLeapRS_Timeout) << c.logged;
        // One line in all, although the link tried at least three times: the same refusal isn't
        // logged again at each retry.
        EXPECT_EQ (lines.count (c.logged), 1) << c.logged;
        EXPECT_EQ (lines.get().size(), 1u) << c.logged;
        backend->closeConnection (connection);
        backend->destroyConnection (connection);
    }
}

TEST_F (LeapTest, GarbageBetweenGoodFramesIsDroppedWithALogLineAndTheLinkStaysUp)
{
    useOwnLink();
    auto d = makeDevice();
    ASSERT_TRUE (tracker.waitForClients());
    frame ({ TrackerHand::straight() });
    // Kept for comparison: if the link stopped delivering after the garbage, Pitch would still
    // have this value at the end.
    const float pitch = inputValue (*d, "Pitch");

    std::string threeHands = FakeTracker::frameText ({ TrackerHand::straight(), TrackerHand::straight(), TrackerHand::straight() }, 5, FakeTracker::Personality::bridge);
    // Builds a frame whose hand list is missing: the text up to "hands", the bare word undefined
    // in place of the array, then the rest from the comma after the closing bracket. The + 1 steps
    // over that bracket.
    const auto at = threeHands.find ("\"hands\":[");
    threeHands = threeHands.substr (0, at) + "\"hands\":undefined" + threeHands.substr (threeHands.find ("],\"pointables\"") + 1);
    // Nine hands in one frame, which is more than the link accepts.
    std::string nine = "{\"id\":9,\"hands\":[";
    for (int i = 0; i < 9; ++i)
        nine += std::string (i > 0 ? "," : "") + "{\"type\":\"left\"}";

    // Each text fails in its own way: no JSON at all, the bare word undefined, too many hands, nan
    // as a number, 1e39 beyond the range of a float (about 3.4e38), 1e12 beyond 32 bits for an id,
    // 1e999 beyond a double, 5000 nested brackets, and a text longer than maxTextBytes, since the
    // filler alone has that length.
    const std::vector<std::string> garbage {
        "garbage",
        threeHands,
        nine + "]}",
        R"({"id":10,"hands":[{"type":"left","palmPosition":[nan,0,0]}]})",
        R"({"id":11,"hands":[{"type":"left","palmPosition":[1e39,0,0]}]})",
        R"({"id":12,"hands":[{"type":"left","id":1e12}]})",
        R"({"id":13,"hands":[{"type":"left","pinchStrength":1e999}]})",
        "{\"id\":14,\"hands\":" + std::string (5000, '['),
        "{\"id\":15,\"note\":\"" + std::string (TrackerMessage::maxTextBytes, 'x') + "\"}",
    };
    for (auto& text : garbage)
        tracker.sendText (text);

    // A fist with its fingers pointing straight up, so both Pitch and Index2 must differ from the
    // flat hand of the first frame.
    auto fist = TrackerHand::fist();
    fist.normal = { 0, 0, -1 };
    fist.direction = { 0, 1, 0 };
    frame ({ fist });
    EXPECT_NE (inputValue (*d, "Pitch"), pitch);
    EXPECT_NEAR (inputValue (*d, "Index2"), 1.0f, 1e-5f);
    EXPECT_EQ (tracker.getNumClients(), 1);
    // Exactly one line for each bad text. They were sent ahead of the good frame on the same
    // connection, so they have all been handled by the time frame() returns.
    EXPECT_EQ (log.count ("message dropped"), (int) garbage.size());
    EXPECT_EQ (tracker.getPaths().size(), 1u);   // never reconnected
}

TEST_F (LeapTest, RemoveListenerWaitsForARunningCallback)
{
    auto device = makeDevice();
    auto* api = LeapMotionAPI::getInstance();
    ASSERT_TRUE (tracker.waitForClients());

    juce::WaitableEvent entered, release;
    RecordingListener listener;
    // Holds the polling thread inside the callback until the test releases it. The limit of 10
    // seconds keeps a failed test from blocking that thread for good.
    listener.onFrame = [&] { entered.signal(); release.wait (10000); };
    api->addListener (&listener);

    tracker.sendFrame ({ TrackerHand::straight() });
    ASSERT_TRUE (entered.wait (5000));

    std::atomic<bool> removed { false };
    // Removal needs a thread of its own, because it is expected to block until the callback ends
    // and the test has to release the callback meanwhile.
    std::thread remover ([&] { api->removeListener (&listener); removed = true; });
    // Gives the remover time to return too early; if it didn't wait for the callback, the flag
    // would be set by now.
    juce::Thread::sleep (200);
    EXPECT_FALSE (removed.load());

    release.signal();
    remover.join();
    EXPECT_TRUE (removed.load());

    // Nothing else can be in the hook any more, so it may be changed without a lock.
    listener.onFrame = nullptr;
    const auto before = listener.get().size();
    frame ({ TrackerHand::straight() });
    EXPECT_EQ (listener.get().size(), before);
}

TEST_F (LeapTest, DevicesShareTheLinkAndOneGoingLeavesTheOtherFed)
{
    auto first = makeDevice();
    auto second = makeDevice();
    ASSERT_TRUE (tracker.waitForClients());

    frame ({ TrackerHand::straight() });
    EXPECT_EQ (inputValue (*first, "IsTrackingHand"), 1.0f);
    EXPECT_EQ (inputValue (*second, "IsTrackingHand"), 1.0f);
    // One request path seen by the server means one connection, shared by both devices.
    EXPECT_EQ (tracker.getPaths().size(), 1u);

    // Destroying a device while the polling thread runs must take just that device off the API.
    // The next frame shows that the other one is still served.
    first.reset();
    frame ({ TrackerHand::fist() });
    EXPECT_EQ (inputValue (*second, "Index2"), 1.0f);
}

TEST_F (LeapTest, ShutdownInABlockedPollEndsInTime)
{
    tracker.stop();   // nobody answers: the link keeps trying, the poll waits
    auto device = makeDevice();
    ASSERT_TRUE (LeapMotionAPI::getInstance()->isPolling());
    // Lets the polling thread settle into a poll, so that the shutdown below has to end a wait in
    // progress.
    juce::Thread::sleep (300);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The device goes before the API it listens to, the same order in which a program would shut
    // down. Both steps together have to stay within the limit.
    device.reset();
    LeapMotionAPI::deleteInstance();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
    // Once deleted, the instance isn't quietly created again by the next caller; that takes
    // allowNewInstanceForTesting.
    EXPECT_EQ (LeapMotionAPI::getInstance(), nullptr);
}

TEST_F (LeapTest, WithoutAServiceNothingPolls)
{
    setBackendForTesting (makeNoService());
    auto device = makeDevice();
    ASSERT_NE (LeapMotionAPI::getInstance(), nullptr);
    // The instance exists all the same, so devices can be made and can register with it when there
    // is no service.
    EXPECT_FALSE (LeapMotionAPI::getInstance()->isPolling());
}

//==============================================================================
TEST_F (LeapTest, InputsAndSetsAreBuiltInOrder)
{
    auto d = makeDevice (3);
    // The order is fixed, and code that goes by index depends on it: 14 finger inputs (two for the
    // thumb, three for each other finger) at 0 to 13, the postures at 31 to 36, their state at 37,
    // the regions from 38 and the tracking flag last at 44.
    ASSERT_EQ (d->getNumInputs(), 45);
    EXPECT_EQ (d->getInput (0)->name, "Thumb1");
    EXPECT_EQ (d->getInput (13)->name, "Little3");
    EXPECT_EQ (d->getInput (14)->name, "Pitch");
    EXPECT_EQ (d->getInput (31)->displayName, "Fist");
    EXPECT_EQ (d->getInput (36)->displayName, "Posture 6");
    EXPECT_EQ (d->getInput (37)->name, "PostureState");
    EXPECT_EQ (d->getInput (37)->kind, InputKind::qualifierSet);
    // The state belongs to none of the sets, hence -1. Set 7 below is "Regions", counted from 0 in
    // the list of set names.
    EXPECT_EQ (d->getInput (37)->inputSetIndex, -1);
    EXPECT_EQ (d->getInput (38)->displayName, "Front");
    EXPECT_EQ (d->getInput (38)->inputSetIndex, 7);
    EXPECT_EQ (d->getInput (44)->name, "IsTrackingHand");
    EXPECT_EQ (d->getInputSetNames(), juce::StringArray ({ "Flex", "Orientation", "Hand Position", "Hand Tilt", "Drum Hits",
                                                          "Gestures", "Posture", "Regions", "Tracking" }));
    EXPECT_EQ (d->getHandLetter(), 'R');
    EXPECT_EQ (d->getIconName(), "leap-motion");

    auto tree = d->getValueTree();
    // A ValueTree is a handle to shared data, so a change made through this copy reaches the
    // device. Posture 2 is the third one and so the input at 31 + 2 = 33.
    tree.setProperty (LeapMotionIds::postureName (2), "Peace", nullptr);
    EXPECT_EQ (d->getInput (33)->displayName, "Peace");
    tree.setProperty (LeapMotionIds::handToUse, 2, nullptr);
    EXPECT_EQ (d->getHandLetter(), 'L');
}

TEST_F (LeapTest, FrameValuesReachTheInputs)
{
    auto d = makeDevice();
    // The input listeners further down are added through the manager by the device's id, so the
    // manager has to know the device first.
    manager->addCreatedDevice (d);
    ASSERT_TRUE (tracker.waitForClients());

    // One hand at a time, changed from a flat straight hand in the middle: the inputs'
    // values (every value read after the whole frame reached the device).
    struct Row
    {
        const char* what;
        TrackerHand hand;
        std::vector<std::pair<const char*, float>> expected;
    };

    // Positions are in millimetres and the expected values follow from them: height is y / 500,
    // left to right is 0.5 + x / 400, front to back is 0.5 - z / 400, each held within 0 to 1. So
    // y = 100 gives 0.2, x = -100 gives 0.25, and x = 250 would give 1.125 and ends at 1.
    auto at = [] (float x, float y, float z) { auto h = TrackerHand::straight(); h.position = { x, y, z }; return h; };
    // Pinch is passed on as it is, while Grab is a switch: 0.74 is still 0 and 0.75 is 1.
    auto pinched = [] (float pinch, float grab) { auto h = TrackerHand::straight(); h.pinch = pinch; h.grab = grab; return h; };
    auto tip = [] (double degrees)
    {
        // The index finger's distal bone bent down at its joint.
        auto h = TrackerHand::straight();
        const double a = degrees * juce::MathConstants<double>::pi / 180.0;
        auto& j = h.joints[1];
        // The bone keeps its length of 20 and turns from straight ahead (0 degrees) to straight
        // down (90). A bend input is the angle over 90 degrees, so 45 gives 0.5.
        j[4] = { j[3][0], j[3][1] - 20.0f * (float) std::sin (a), j[3][2] - 20.0f * (float) std::cos (a) };
        return h;
    };

    // The angles fit these scales: Roll is 0.5 - degrees / 360, so 120 gives 1/6 and -120 gives
    // 5/6; Pitch is 0.5 + degrees / 360, so 45 gives 0.625; Yaw is 0.5 - degrees / 180, so 45
    // gives 0.25. The palm flags turn over between 60 degrees, which still counts as palm down,
    // and 120, which counts as palm to the side.
    const Row rows[] = {
        { "flat", TrackerHand::straight(),
          { { "IsTrackingHand", 1 }, { "Pitch", 0.5f }, { "Roll", 0.5f }, { "Yaw", 0.5f }, { "PalmDown", 1 }, { "PalmLeft", 0 },
            { "PalmRight", 0 }, { "HeightPosition", 0.5f }, { "FrontToBackPosition", 0.5f }, { "LeftToRightPosition", 0.5f },
            { "Thumb1", 0 }, { "Index3", 0 }, { "Little3", 0 }, { "Pinch", 0 }, { "Grab", 0 } } },
        { "palm to the right", turned (120), { { "Roll", 1.0f / 6 }, { "PalmDown", 0 }, { "PalmRight", 1 }, { "Pitch", 0.5f } } },
        { "palm to the left", turned (-120), { { "Roll", 5.0f / 6 }, { "PalmDown", 0 }, { "PalmLeft", 1 } } },
        { "a little rolled", turned (60), { { "Roll", 1.0f / 3 }, { "PalmDown", 1 }, { "PalmRight", 0 } } },
        { "fingers up", turned (0, 45), { { "Pitch", 0.625f }, { "Roll", 0.5f }, { "Yaw", 0.5f } } },
        { "fingers to the left", turned (0, 0, 45), { { "Yaw", 0.25f }, { "Pitch", 0.5f }, { "Roll", 0.5f } } },
        { "high, far, right", at (250, 600, -250), { { "HeightPosition", 1 }, { "FrontToBackPosition", 1 }, { "LeftToRightPosition", 1 } } },
        { "low, near, left", at (-100, 100, 100), { { "HeightPosition", 0.2f }, { "FrontToBackPosition", 0.25f }, { "LeftToRightPosition", 0.25f } } },
        { "pinch", pinched (0.4f, 0.74f), { { "Pinch", 0.4f }, { "Grab", 0 } } },
        { "grab", pinched (1.0f, 0.75f), { { "Pinch", 1.0f }, { "Grab", 1 } } },
        { "fingertip bent 45", tip (45), { { "Index3", 0.5f }, { "Index2", 0 } } },
        { "fingertip bent 90", tip (90), { { "Index3", 1 }, { "Middle3", 0 } } },
        { "fist", TrackerHand::fist(), { { "Thumb1", 1 }, { "Thumb2", 1 }, { "Index1", 1 }, { "Index2", 1 }, { "Middle3", 1 }, { "Little1", 1 } } },
    };

    for (auto& row : rows)
    {
        frame ({ row.hand });
        for (auto& [input, value] : row.expected)
            EXPECT_NEAR (inputValue (*d, input), value, 1e-5f) << row.what << ": " << input;
    }

    // Regions: set only on change.
    RecordingInputListener regions;
    manager->addDeviceInputListener (d->getUniqueId(), "RegionFront", &regions);
    // Adding the listener is a job on the device thread too; without this wait the next frame
    // could pass before the listener is in place.
    ASSERT_TRUE (waitForDeviceJobs());

    auto hand = at (250, 600, -250);
    frame ({ hand });
    EXPECT_EQ (inputValue (*d, "RegionFront"), 1.0f);
    EXPECT_EQ (inputValue (*d, "RegionMiddle"), 0.0f);
    EXPECT_EQ (inputValue (*d, "RegionRight"), 1.0f);
    // Moved, but still in the front region, so the listener must not hear a second 1.
    frame ({ at (250, 600, -220) });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (regions.getValues(), std::vector<float> ({ 1.0f }));
    frame ({ at (0, 0, 250) });
    EXPECT_EQ (inputValue (*d, "RegionBack"), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (regions.getValues(), std::vector<float> ({ 1.0f, 0.0f }));
    // The listener is a local object, so it is taken off the device on the device thread, where
    // its calls are made, before it goes out of scope.
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&regions); });

    // Drum hits fire once above 300 mm/s and re-arm only after 0 < vy <= 300.
    RecordingInputListener hits;
    manager->addDeviceInputListener (d->getUniqueId(), "DrumHitUp", &hits);
    ASSERT_TRUE (waitForDeviceJobs());
    // Step by step: 250 is too slow; 400 fires with 400 / 500 = 0.8; 800 is the same stroke; -500
    // doesn't re-arm, so 600 stays silent; 300 re-arms; 1000 fires and is held at 1.
    for (float vy : { 250.0f, 400.0f, 800.0f, -500.0f, 600.0f, 300.0f, 1000.0f })
    {
        hand.velocity = { 0, vy, 0 };
        frame ({ hand });
    }
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (hits.getValues(), std::vector<float> ({ 0.8f, 1.0f }));
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&hits); });

    // A swipe the same way.
    hand.velocity = { -450, 0, 0 };
    frame ({ hand });
    EXPECT_NEAR (inputValue (*d, "SwipeLeftGesture"), 0.9f, 1e-6f);

    // A bone of zero length counts as bent; a palm without an orientation leaves the angles.
    auto degenerate = turned (0, 45);
    // The bone between joints 1 and 2 loses its length. Index1 and Index2 are both measured
    // against it and read as fully bent; Index3 compares the two bones after it and stays
    // straight.
    degenerate.joints[1][2] = degenerate.joints[1][1];
    // Direction and normal are now the same vector, which defines no orientation. Pitch therefore
    // keeps the 0.5 of the frame before.
    degenerate.direction = degenerate.normal;
    frame ({ degenerate });
    EXPECT_NEAR (inputValue (*d, "Index1"), 1.0f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index2"), 1.0f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index3"), 0.0f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Pitch"), 0.5f, 1e-6f);
}

TEST_F (LeapTest, HandsEnterLeaveAndSwitchSides)
{
    auto d = makeDevice (2);   // left hand
    ASSERT_TRUE (tracker.waitForClients());

    auto left = TrackerHand::straight();
    left.side = "left";
    left.position = { 0, 100, 0 };
    frame ({ left });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);

    // Only a right hand: the inputs stay where they were.
    auto right = TrackerHand::fist();
    right.id = 2;
    right.position = { 0, 400, 0 };
    frame ({ right });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 0.0f);
    EXPECT_NEAR (inputValue (*d, "HeightPosition"), 0.2f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Index2"), 0.0f, 1e-6f);

    // Both in view (the right one first): the left one is read, with its own fingers.
    frame ({ right, left });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);
    EXPECT_NEAR (inputValue (*d, "Index2"), 0.0f, 1e-6f);

    // The left hand leaves; it comes back as the tracker re-classifies it: a new id, the other side.
    frame ({});
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 0.0f);
    frame ({ left });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 1.0f);
    // Everything but the id and the side is as before, so the tracking flag can only have dropped
    // because of the side.
    auto switched = left;
    switched.id = 3;
    switched.side = "right";
    frame ({ switched });
    EXPECT_EQ (inputValue (*d, "IsTrackingHand"), 0.0f);
}

TEST_F (LeapTest, PosturesFollowTheClassifier)
{
    auto d = makeDevice();
    ASSERT_TRUE (tracker.waitForClients());

    RecordingInputListener state;
    manager->addCreatedDevice (d);
    manager->addDeviceInputListener (d->getUniqueId(), "PostureState", &state);
    ASSERT_TRUE (waitForDeviceJobs());

    // Untrained: -2, nothing touched.
    frame ({ TrackerHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (state.getNumEntries(), 0);

    // Train fist (0) and straight (1) from the features the frames give.
    auto& classifier = d->getPostureClassifier();
    // Takes the same way as a real frame, from text through the parser to the finger bends, so the
    // classifier is trained on the very numbers the device will compute. at (0) throws if the
    // parser found no hand.
    auto features = [] (const TrackerHand& hand)
    {
        TrackerMessage m;
        const auto text = FakeTracker::frameText ({ hand }, 1, FakeTracker::Personality::bridge);
        readTrackerText (text.data(), text.size(), m);
        return LeapMotion::computeFingerBends (m.hands.at (0));
    };
    for (int i = 0; i < 4; ++i)
    {
        auto f = features (TrackerHand::fist());
        // addExample is given just the posture number and stores the features set last, so the two
        // calls belong together in this order.
        classifier.setCurrentFeatures (f.data(), (int) f.size());
        classifier.addExample (0);
        auto s = features (TrackerHand::straight());
        classifier.setCurrentFeatures (s.data(), (int) s.size());
        classifier.addExample (1);
    }
    // The examples take effect with this call. The training set is also kept as text in the
    // device's tree, next to its other settings, as the check below shows.
    classifier.retrain();
    ASSERT_TRUE (classifier.isTrained.load());
    EXPECT_FALSE (d->getValueTree()[LeapMotionIds::postureTrainingSet].toString().isEmpty());

    frame ({ TrackerHand::fist() });
    // Sent twice on purpose: the first frame with a different posture reports -1, as the straight
    // hand further down does, and the second settles on it.
    frame ({ TrackerHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (inputValue (*d, "Posture1"), 1.0f);
    // The state counts postures from 0 while the inputs are named from 1, so Posture1 goes with
    // state 0.
    EXPECT_EQ (inputValue (*d, "PostureState"), 0.0f);

    // Unchanged: -2 leaves everything; a change of mind: -1 clears all six.
    const auto entries = state.getNumEntries();
    frame ({ TrackerHand::fist() });
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (state.getNumEntries(), entries);
    // One frame only, so the classifier is still at its change of mind: fist is cleared and
    // straight isn't reported yet.
    frame ({ TrackerHand::straight() });
    EXPECT_EQ (inputValue (*d, "PostureState"), -1.0f);
    EXPECT_EQ (inputValue (*d, "Posture1"), 0.0f);
    EXPECT_EQ (inputValue (*d, "Posture2"), 0.0f);
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&state); });
}

//==============================================================================
TEST_F (LeapTest, ImagesReachTheStoreAndOddOnesAreSkippedAndTheLinkSaysItHasNone)
{
    auto d = makeDevice();
    ASSERT_TRUE (tracker.waitForClients());
    EXPECT_FALSE (d->camerasAvailable());
    EXPECT_FALSE (d->getCameraImage (0).isValid());

    // Directly, as a backend that carries images would hand them over.
    auto pair = [] (uint32_t leftBpp, uint8_t leftValue, uint8_t rightValue, std::vector<uint8_t>& bytes)
    {
        const uint32_t w = 640, h = 240;
        // Both planes lie in one buffer, left first. With 2 bytes per pixel on the left that is
        // 640 * 240 * 3 = 460800 bytes, and the right plane starts at 307200.
        bytes.assign ((size_t) w * h * (leftBpp + 1), rightValue);
        std::fill (bytes.begin(), bytes.begin() + (long) (w * h * leftBpp), leftValue);
        LEAP_IMAGE_EVENT e;
        e.image[0].properties = { leftBpp, w, h };
        e.image[1].properties = { 1, w, h };
        e.image[0].data = e.image[1].data = bytes.data();
        e.image[1].offset = w * h * leftBpp;
        return e;
    };

    std::vector<uint8_t> bytes;
    d->imageReceived (pair (1, 10, 200, bytes));
    auto left = d->getCameraImage (0), right = d->getCameraImage (1);
    EXPECT_EQ (left.getWidth(), 640);
    EXPECT_EQ (left.getPixelAt (5, 5), juce::Colour (10, 10, 10));
    // The last pixel of the last row: it is right only if the plane was copied to its end and from
    // the proper offset.
    EXPECT_EQ (right.getPixelAt (639, 239), juce::Colour (200, 200, 200));

    // Two bytes per pixel on the left: only the right camera changes.
    d->imageReceived (pair (2, 50, 60, bytes));
    EXPECT_EQ (d->getCameraImage (1).getPixelAt (0, 0), juce::Colour (60, 60, 60));
    EXPECT_EQ (d->getCameraImage (0).getPixelAt (0, 0), juce::Colour (10, 10, 10));

    // A pair whose sizes pass 4096 is not copied.
    LEAP_IMAGE_EVENT big;
    // Just 16 bytes stand behind a claimed 5000 by 5000 pixels, so the size has to be judged
    // before a single pixel is read.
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
        // The counter wraps from 255 to 0, which does no harm: a reader just compares the pixels
        // of one slot with each other.
        for (uint8_t v = 1; ! stop; ++v)
        {
            store.staging.width = 64;
            store.staging.height = 16;
            // assign sets size and content together, so each round fills the whole pair, whatever
            // staging contained after the last publish.
            store.staging.pixels[0].assign (64 * 16, v);
            store.staging.pixels[1].assign (64 * 16, v);
            store.publish();
            ++published;
        }
    });

    int reads = 0, torn = 0;
    // Both limits have to be reached, so the writer keeps publishing for as long as the reads go
    // on.
    while (published.load() < 20000 || reads < 2000)
    {
        store.read ([&] (const LeapMotion::CameraImageStore::Slot& slot)
        {
            // Nothing has been published yet and the pixel lists may be empty, so the first pixel
            // must not be touched.
            if (slot.width == 0)
                return;
            // Both cameras are measured against the first pixel of the left one. A slot that mixes
            // two rounds, within a plane or between the planes, shows up as a difference.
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

TEST_F (LeapTest, TheFactoryAndPresetsCarryThePostures)
{
    LeapMotion::registerDeviceKind();
    EXPECT_TRUE (DeviceFactory::isRegistered (DeviceTypes::leapMotion));

    auto d = makeDevice();
    juce::ValueTree preset (DeviceIds::DEVICE);
    // The first and the last posture, 0 and 5, which are the inputs at 31 and 36.
    preset.setProperty (LeapMotionIds::postureName (0), "Rock", nullptr);
    preset.setProperty (LeapMotionIds::postureName (5), "Paper", nullptr);
    d->loadPresetSettings (preset);
    EXPECT_EQ (d->getInput (31)->displayName, "Rock");
    EXPECT_EQ (d->getInput (36)->displayName, "Paper");
    EXPECT_EQ (d->getPostureNameValue (d->getPostureClassifier(), 0).toString(), "Rock");
}
