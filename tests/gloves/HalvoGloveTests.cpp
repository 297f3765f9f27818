/*
 * Checks HalvoGlove and its discoverer from the outside: quaternions and OSC messages go in, and
 * recorded input values, tree properties or the traffic seen by a fake board come out. Input
 * values pass through device jobs, so a test waits for those jobs before it reads them. Connecting
 * runs on a worker and shows its outcome later, so a test pumps the message loop until the state
 * appears. The fixture sets the discoverer's ports before a test asks for it, and its tear-down
 * waits until no worker is left to run into the next test.
 */
#include "FakeHalvoBoard.h"
#include "GloveTestFixture.h"

#include "gloves/HalvoGlove.h"
#include "gloves/HalvoGloveDeviceManager.h"
#include "support/ChildProcess.h"

#include <cmath>

using namespace vorlet::test;

namespace
{
    // Hand 0 is a left glove and 1 a right one. Without a serial number the property is absent,
    // not empty.
    juce::ValueTree halvoNode (int hand, const juce::String& serial = {})
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "HalvoGloveDevice", nullptr);
        node.setProperty ("Hand", hand, nullptr);
        if (serial.isNotEmpty())
            node.setProperty ("SerialNumber", serial, nullptr);
        return node;
    }

    class HalvoGloveTest : public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            // Ports are picked anew for each test, so a busy port or another test's traffic does
            // not get in the way. They must be set before the discoverer is first asked for.
            receivePort = freeUdpPort();
            queryPort = freeUdpPort();
            HalvoGloveDeviceManager::setPortsForTesting (receivePort, queryPort);
        }

        void TearDown() override
        {
            GloveTest::TearDown();   // the device manager deletes the discoverer
            HalvoGloveDeviceManager::setPortsForTesting (0, 0);
            // A worker can outlive the glove that started it, for example when it is still waiting
            // for a silent board. Waiting here keeps it out of the next test.
            EXPECT_TRUE (HalvoGlove::waitForWorkersToEnd (20000)) << "a left attempt's worker ends by itself";
        }

        std::shared_ptr<HalvoGlove> makeGlove (juce::ValueTree node)
        {
            return listGlove (std::make_shared<HalvoGlove> (node));
        }

        // Calls the listener method directly, so no link has to be open. The values reach the
        // recorder through device jobs: call waitForDeviceJobs before last().
        void feed (HalvoGlove& g, float w, float x, float y, float z)
        {
            g.quaternionReceived (unopened, { w, x, y, z });
        }

        // The inputs read here lie between 0 and 1, so -1 for "nothing recorded" fails every
        // EXPECT_NEAR below instead of passing as a value.
        float last (const char* input)
        {
            auto v = valuesOf (input);
            return v.empty() ? -1.0f : v.back();
        }

        int receivePort = 0, queryPort = 0;
        Halvo unopened { HalvoHelpers::ConnectionSettings() };   // the board the messages name
    };
}

//==============================================================================
TEST_F (HalvoGloveTest, OrientationFollowsHandAndForwards)
{
    auto left = makeGlove (halvoNode (0));
    auto right = makeGlove (halvoNode (1));
    recorder.clear();

    // The identity quaternion is a rotation by zero. A zero angle reads as 0.5, the middle of the
    // input's range, for all three angles.
    feed (*left, 1, 0, 0, 0);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_NEAR (last ("Pitch"), 0.5f, 1e-6f);
    EXPECT_NEAR (last ("Roll"), 0.5f, 1e-6f);
    EXPECT_NEAR (last ("Yaw"), 0.5f, 1e-6f);

    recorder.clear();
    feed (*right, 1, 0, 0, 0);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_NEAR (last ("Pitch"), 0.5f, 1e-6f);
    EXPECT_NEAR (last ("Roll"), 0.5f, 1e-6f);
    // The right hand's heading is half a turn from the left's: 0.5 + 0.5 = 1.0, which is the same
    // direction as 0.0. Rounding decides which end comes out, so both are accepted.
    const float yaw = last ("Yaw");
    EXPECT_TRUE (std::abs (yaw) < 1e-6f || std::abs (yaw - 1.0f) < 1e-6f) << "a half turn: the wrap-around point, got " << yaw;

    // A quarter turn about the vertical, then forwards: the heading reads as 0.5.
    const float c = std::cos (juce::MathConstants<float>::pi / 4), s = std::sin (juce::MathConstants<float>::pi / 4);
    // A quaternion holds half the angle: for 90 degrees both c and s are the cosine and sine of 45
    // degrees, about 0.7071.
    recorder.clear();
    feed (*left, c, 0, 0, s);
    ASSERT_TRUE (waitForDeviceJobs());
    // A full turn spans 0 to 1, so a quarter turn moves the heading by 0.25, to 0.25 or 0.75. The
    // bound of 0.2 leaves room for rounding and does not fix the direction.
    EXPECT_GT (std::abs (last ("Yaw") - 0.5f), 0.2f);
    // Takes the heading of the last orientation as the new zero, so a quaternion has to be fed and
    // its job finished first. The same quaternion is fed again below and must then read 0.5.
    left->setForwards();
    recorder.clear();
    feed (*left, c, 0, 0, s);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_NEAR (last ("Yaw"), 0.5f, 1e-5f);

    // A quaternion a little longer than 1, pitched straight up: still a number.
    recorder.clear();
    // With this length the sine of the pitch, 2(wy - zx), comes to about -1.000002, just outside
    // the range of an arcsine, which would give NaN if the value were not limited.
    const float k = 1.0f + 1e-6f;
    feed (*left, c * k, 0, -s * k, 0);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (std::isfinite (last ("Pitch")));
    // The end of the pitch range is 0.0. The tolerance is wider than above because an arcsine is
    // steep near its ends: a tiny change of its argument moves the angle much more.
    EXPECT_NEAR (last ("Pitch"), 0.0f, 1e-3f);
}

TEST_F (HalvoGloveTest, BendButtonAndHandMessages)
{
    auto g = makeGlove (halvoNode (0));
    recorder.clear();
    const Halvo& none = unopened;

    OscMessage bend ("/glove/bend");
    for (int i = 1; i <= 8; ++i)
        bend.addFloat32 ((float) i);
    g->oscPassThrough (none, bend);

    // One value short of the eight: this message must change no input. It is sent after the good
    // one, so a wrong use of it would add a second value to the lists checked below.
    OscMessage seven ("/glove/bend");
    for (int i = 1; i <= 7; ++i)
        seven.addFloat32 ((float) i);
    g->oscPassThrough (none, seven);
    ASSERT_TRUE (waitForDeviceJobs());

    // The board's order is reversed: the first value, 1, ends in the last input and the eighth, 8,
    // in the first. Comparing whole lists also shows that each input was set exactly once.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (valuesOf (GloveIds::flexInputs()[(size_t) i].toString()), std::vector<float> { (float) (8 - i) }) << i;

    // OSC booleans are type tags without data, so the argument is the tag alone. "Not left" makes
    // the glove a right one. The node starts as left, so F goes first: T would change nothing that
    // the test could see.
    OscMessage right ("/glove/left");
    right.arguments.push_back (OscArgument ('F'));
    g->oscPassThrough (none, right);
    ASSERT_TRUE (pumpUntil ([&] { return (int) g->getValueTree()["Hand"] == 1; }));
    OscMessage leftHand ("/glove/left");
    leftHand.arguments.push_back (OscArgument ('T'));
    g->oscPassThrough (none, leftHand);
    ASSERT_TRUE (pumpUntil ([&] { return (int) g->getValueTree()["Hand"] == 0; }));
}

TEST_F (HalvoGloveTest, ConnectsOverUsbAndSendsItsFeedbackToTheBoard)
{
    FakeHalvoBoard board (FakeHalvoBoard::Link::pseudoTerminal);
    auto g = makeGlove (halvoNode (0));

    g->connectToDevice (std::make_shared<USBDiscoveredDevice> ("Pexa Glove (Left)", "AB12CD34", juce::String (board.portName())));
    // connectToDevice returns before the board has been asked, so both the board object and the
    // state are waited for, with time for the exchanges in between.
    ASSERT_TRUE (pumpUntil ([&] { return g->getBoard() != nullptr && g->getConnectionState() == Glove::usbConnected; }, 20000));
    // The node had no serial number: the property was taken over from the discovered device.
    EXPECT_EQ (g->getValueTree()["SerialNumber"].toString(), "AB12CD34");
    EXPECT_TRUE (g->getDeviceVersions (true).name.isEmpty()) << "a USB connection keeps no board information";

    g->updateLedColour (juce::Colour (0xFF102030));
    g->flashLedColour (juce::Colours::red, 25.0f);
    g->flashLedColour (juce::Colours::red, 0.05f);
    g->triggerVibrationMotor (58);
    // The motor command is sent last over one serial line, so once it has arrived the LED messages
    // before it have arrived too and can be counted without a further wait.
    ASSERT_TRUE (waitFor ([&] { return board.timesReceived ("/glove/haptic/id") == 1; }));

    EXPECT_EQ (board.timesReceived ("/glove/led"), 3);
    std::vector<float> rates;
    // The fourth argument of a flash message is its rate. Rates are held between 0.1 and 10, so 25
    // arrives as 10 and 0.05 as 0.1.
    for (auto& m : board.received())
        if (m.address == "/glove/led/flash")
            rates.push_back (m.arguments[3].value.f32);
    EXPECT_EQ (rates, (std::vector<float> { 10.0f, 0.1f }));

    // The board's stream reaches the inputs.
    recorder.clear();
    OscMessage q ("/quaternion");
    for (float v : { 1.0f, 0.0f, 0.0f, 0.0f })
        q.addFloat32 (v);
    board.send (q);
    ASSERT_TRUE (pumpUntil ([&] { return ! valuesOf ("Yaw").empty(); }));

    g->disconnect();
    ASSERT_TRUE (pumpUntil ([&] { return g->getConnectionState() == Glove::disconnected; }));
}

TEST_F (HalvoGloveTest, ASilentBoardLeavesTheMessageThreadRunning)
{
    FakeHalvoBoard board (FakeHalvoBoard::Link::pseudoTerminal);
    board.setSilent (true);
    auto g = makeGlove (halvoNode (0));

    // The worker first asks the silent board six times to unmute, each try waiting for
    // its time-out: the board's count of those tries is the clock here, not the wall (a
    // busy machine may give the message thread little time, but not none for a second).
    auto unmutes = [&] { return board.timesReceived ("/unmute"); };
    g->connectToDevice (std::make_shared<USBDiscoveredDevice> ("Pexa Glove (Left)", "AB12CD34", juce::String (board.portName())));
    EXPECT_LT (unmutes(), 6) << "connecting returns before the board was asked";

    // Messages posted from another thread run while the worker is between its first and
    // its last try: the message loop keeps turning while it waits.
    std::atomic<int> duringTries { 0 };
    std::atomic<bool> posting { true };
    // The posted lambdas refer to locals of this test and may still be queued when it ends. They
    // run on the message thread, where the token is also released, so a late one finds the token
    // gone and touches nothing.
    auto alive = std::make_shared<int> (0);
    std::thread poster ([&posting, &duringTries, &unmutes, weak = std::weak_ptr<int> (alive)]
    {
        while (posting)
        {
            juce::MessageManager::callAsync ([&duringTries, &unmutes, weak]
            {
                if (weak.lock() != nullptr)
                    if (const int n = unmutes(); n >= 1 && n < 6)
                        ++duringTries;
            });
            std::this_thread::sleep_for (std::chrono::milliseconds (5));   // the pace of the posts
        }
    });
    // Stops at three counted posts, which is success, or at the sixth try, after which no post
    // would count. The check below tells the two apart.
    pumpUntil ([&] { return duringTries >= 3 || unmutes() >= 6; }, 20000);
    posting = false;
    // The poster refers to locals as well, so it must have ended before they go.
    poster.join();
    alive.reset();   // posts still queued find nothing to count

    EXPECT_GE (duringTries.load(), 3) << "the board exchanges run on the glove's worker";
    EXPECT_EQ (g->getBoard(), nullptr);
}

TEST_F (HalvoGloveTest, ChoosingAnotherBoardOrDeletingTheGloveLeavesASilentBoardsReadMidExchange)
{
    // Both boards get the same name and serial number. Only the port name tells them apart, which
    // is why the port is what the test checks after the switch.
    auto usb = [] (FakeHalvoBoard& b)
    {
        return std::make_shared<USBDiscoveredDevice> ("Pexa Glove (Left)", "AB12CD34", juce::String (b.portName()));
    };

    for (const bool deleteGlove : { false, true })
    {
        SCOPED_TRACE (deleteGlove ? "glove deleted" : "another board chosen");
        FakeHalvoBoard silent (FakeHalvoBoard::Link::pseudoTerminal);
        silent.setSilent (true);
        FakeHalvoBoard answering (FakeHalvoBoard::Link::pseudoTerminal);
        auto g = makeGlove (halvoNode (0));

        g->connectToDevice (usb (silent));
        // Six unanswered unmute tries of 200 ms come first, about 1.2 s. Only when /name arrives
        // is the worker inside the read that the next step is to interrupt.
        ASSERT_TRUE (waitFor ([&] { return silent.timesReceived ("/name") >= 1; }, 10000)) << "the read is past its first text";

        if (deleteGlove)
        {
            // The manager, the fixture's list and the local pointer each hold the glove. All three
            // must let go before it is really deleted while its worker is still reading.
            manager->destroyDevice (g->getUniqueId());
            gloves.clear();
            g.reset();   // the glove goes here, on the message thread
        }
        else
        {
            g->connectToDevice (usb (answering));
        }

        // Each try of a silent board waits 200 ms and a text has six: the read stopped
        // inside its first text's tries instead of being waited for to their end.
        ASSERT_TRUE (HalvoGlove::waitForWorkersToEnd (20000));
        EXPECT_LT (silent.timesReceived ("/name"), 6);
        // The serial number is asked for after the name, so a count of zero shows that the worker
        // did not go on to the next text.
        EXPECT_EQ (silent.timesReceived ("/serialnumber"), 0);

        if (! deleteGlove)
        {
            // The silent board's abandoned attempt must not spoil the new one: the glove ends up
            // connected, and to the port of the board chosen last.
            ASSERT_TRUE (pumpUntil ([&] { return g->getBoard() != nullptr && g->getConnectionState() == Glove::usbConnected; }, 20000));
            EXPECT_EQ (g->getBoard()->getLink().getSettings().serialPortName, answering.portName());
            // Asked once, so the answering board's texts were read a single time and without a
            // repeat.
            EXPECT_EQ (answering.timesReceived ("/serialnumber"), 1);
            manager->destroyDevice (g->getUniqueId());
            gloves.clear();
        }
    }
}

//==============================================================================
TEST_F (HalvoGloveTest, DiscoveryTakesBoardsThatSpeakForThemselves)
{
    auto* discoverer = HalvoGloveDeviceManager::getInstance();
    // The discoverer took the ports given in SetUp; otherwise the messages below would go to a
    // port it does not listen on.
    ASSERT_EQ (discoverer->getReceivePort(), receivePort);

    // Another process sends the datagram, so it has a real sender address to compare with the
    // address in its text. The arguments are an address, two port numbers and the name.
    auto ahoy = [&] (const std::string& ip, const std::string& name)
    {
        ChildProcess::run ({ "oscsend", "127.0.0.1", std::to_string (receivePort), "/ahoy", "siis", ip, "9001", "9002", name });
    };

    ahoy ("127.0.0.1", "Pexa Glove (Left) - ABCD1234");
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->devices.size() == 1; }));
    auto entry = std::dynamic_pointer_cast<UDPDiscoveredDevice> (discoverer->devices[0]);
    ASSERT_NE (entry, nullptr);
    // The text is split at " - " into the name and the serial number. Of the two numbers, the
    // first becomes the entry's receive port and the second its send port.
    EXPECT_EQ (entry->name, "Pexa Glove (Left)");
    EXPECT_EQ (entry->identifier, "ABCD1234");
    EXPECT_EQ (entry->sendPort, 9002);
    EXPECT_EQ (entry->receivePort, 9001);

    // The repeated greeting must refresh the entry and not add a second one, so the time stamp is
    // kept for comparison.
    const auto seen = entry->lastSeenTicks;
    ahoy ("127.0.0.1", "Pexa Glove (Left) - ABCD1234");
    ahoy ("127.0.0.1", "Pexa Glove (Right) - XYZ");            // three characters
    ahoy ("127.0.0.2", "Pexa Glove (Right) - SPOOFED1");       // not the sender's address
    ahoy ("127.0.0.1", "Other Product (Left) - ABCD1234");
    ASSERT_TRUE (pumpUntil ([&] { return entry->lastSeenTicks != seen; }));
    // The changed time stamp only proves that the repeat was handled. This gives the three bad
    // greetings, sent after it, time to be listed if they were going to be.
    pump (200);
    EXPECT_EQ (discoverer->devices.size(), 1u);
}

TEST_F (HalvoGloveTest, UsbSearchProbesTheUsbPortsAndListsTheAnsweringOne)
{
    // The names are those of USB serial ports on macOS, Windows and Linux. Bluetooth (rfcomm) and
    // built-in (ttyS) ports are left alone, so that no probe is written to them.
    EXPECT_TRUE (HalvoGloveDeviceManager::isProbeableSerialPort ("/dev/cu.usbmodem1421"));
    EXPECT_TRUE (HalvoGloveDeviceManager::isProbeableSerialPort ("COM3"));
    EXPECT_TRUE (HalvoGloveDeviceManager::isProbeableSerialPort ("/dev/ttyACM0"));
    EXPECT_TRUE (HalvoGloveDeviceManager::isProbeableSerialPort ("/dev/ttyUSB1"));
    EXPECT_FALSE (HalvoGloveDeviceManager::isProbeableSerialPort ("/dev/rfcomm0"));
    EXPECT_FALSE (HalvoGloveDeviceManager::isProbeableSerialPort ("/dev/ttyS0"));

    FakeHalvoBoard board (FakeHalvoBoard::Link::pseudoTerminal);
    // Two ports with nobody behind them: the search must get past their silence and still find the
    // board.
    PseudoTerminal second, third;
    auto* discoverer = HalvoGloveDeviceManager::getInstance();

    // The return value is the length of the search in milliseconds. The call does not wait that
    // long: the entry turns up while the message loop is pumped.
    EXPECT_EQ (discoverer->discoverUsb(), 1350) << "three ports, three passes, 150 ms a step";
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->findDevice ("AB12CD34", DiscoveredDevice::usb) != nullptr; }));
    auto usb = std::dynamic_pointer_cast<USBDiscoveredDevice> (discoverer->findDevice ("AB12CD34", DiscoveredDevice::usb));
    ASSERT_NE (usb, nullptr);
    EXPECT_EQ (usb->portName.toStdString(), board.portName());
    EXPECT_EQ (usb->name, "Pexa Glove (Left)");
}
