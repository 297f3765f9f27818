/*
 * Tests sensor-module devices in two ways: by calling their message handlers directly, and by
 * connecting them over loopback or a pseudo-terminal to fake modules. Input values arrive through
 * device jobs, so a test sends, waits for the jobs and then reads the recorder, while connection
 * states and status values are awaited by pumping the message loop. Across these tests the
 * connection state is 0 without a connection, 1 over UDP, 2 over USB and 3 while a stored serial
 * number is still being sought.
 */
#include "GloveTestFixture.h"
#include "SensorModuleSupport.h"

#include "devices/DeviceOutputValue.h"
#include "gloves/VantorDevice.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "vantor/VantorTestHelpers.h"

#include <cmath>
#include <limits>

using namespace vorlet::test;

namespace
{
    // An empty serial leaves its property out altogether, which is how the tests make a new device
    // that has no module to look for.
    juce::ValueTree vantorNode (const juce::String& serial = {}, int type = 0)
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "VantorDevice", nullptr);
        if (serial.isNotEmpty())
            node.setProperty ("DeviceSerialNumber", serial, nullptr);
        node.setProperty ("ConnectionType", type, nullptr);
        return node;
    }

    // Takes w first, in the order of the arguments; the message's other fields stay zero.
    vantor::VANTOR_QuaternionMessage quaternion (float w, float x, float y, float z)
    {
        vantor::VANTOR_QuaternionMessage m {};
        m.w = w; m.x = x; m.y = y; m.z = z;
        return m;
    }

    // Copies no more than the message's text field holds, but records the full length of the text,
    // so a text longer than the field would carry a length beyond it. No terminator is added
    // beyond the zeroed field.
    template <typename Message>
    Message textMessage (const std::string& text)
    {
        Message m {};
        std::memcpy (m.text, text.data(), std::min (text.size(), sizeof (m.text)));
        m.text_length = text.size();
        return m;
    }

    // Keeps the devices a test makes, so that their listeners can be removed before the recorder
    // and the manager are torn down.
    class VantorDeviceTest : public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            // The port is set before the discoverer is fetched, so that announcements are awaited
            // on this test's port from the start.
            ports = std::make_unique<AnnouncementPortForTest>();
            discoverer = VantorDeviceManager::getInstance();
            DeviceDiscoveryComponent::registerAsDeviceChooser();   // as the interface does at start-up
        }

        void TearDown() override
        {
            // The recorder is detached on the device thread while the devices still exist; the
            // fixture then drops its references, and the announcement port is put back after the
            // base class has cleaned up.
            for (auto& d : devices)
                runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&recorder); });
            devices.clear();
            GloveTest::TearDown();
            ports.reset();
        }

        // Registers the device with the manager and the recorder with each of its inputs, then
        // waits for those jobs, so that a value sent right after the return is recorded. The
        // fixture keeps a reference too: a test that wants the device gone must also drop it from
        // the list.
        std::shared_ptr<VantorDevice> makeDevice (juce::ValueTree node)
        {
            auto d = std::make_shared<VantorDevice> (node);
            manager->addCreatedDevice (d);
            for (auto* input : d->getInputs())
                manager->addDeviceInputListener (d->getUniqueId(), input->identifier, &recorder);
            EXPECT_TRUE (waitForDeviceJobs());
            devices.push_back (d);
            return d;
        }

        // Pumps the message loop while it waits, and returns false if the state has not come
        // within the timeout.
        bool waitForState (VantorDevice& d, int state, int timeoutMs = 10000)
        {
            return pumpUntil ([&] { return d.getConnectionState() == state; }, timeoutMs);
        }

        std::unique_ptr<AnnouncementPortForTest> ports;
        VantorDeviceManager* discoverer = nullptr;
        std::vector<std::shared_ptr<VantorDevice>> devices;
    };
}

//==============================================================================
TEST_F (VantorDeviceTest, QuaternionsBecomeOrientationDirectionAndOneHotSegments)
{
    auto d = makeDevice (vantorNode());
    recorder.clear();

    // The identity quaternion has angles of zero, which lie in the middle of the 0 to 1 range,
    // hence 0.5 for each.
    d->handleQuaternion (quaternion (1, 0, 0, 0));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Pitch"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Roll"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Yaw"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Forwards"), std::vector<float> { 1.0f });
    EXPECT_EQ (valuesOf ("CurrentDirection"), std::vector<float> { 0.0f });

    float sum = 0.0f;
    int count = 0;
    for (auto& s : Glove::getSegmentInputs())
        for (auto v : valuesOf (s.first))
        {
            sum += v;
            ++count;
        }
    // The 26 values sum to 1: one segment is on and the others are reported as 0 rather than left
    // out.
    EXPECT_EQ (count, 26);
    EXPECT_EQ (sum, 1.0f);

    // 2 (xz - wy) a little above 1: the pitch is asin (1), not an invalid number.
    recorder.clear();
    // Here -w times y is about 0.50000007, so the doubled term exceeds 1 by rounding, and asin of
    // that would be NaN. The quarter turn that results lies at the 0 end of the pitch range.
    d->handleQuaternion (quaternion (-0.70710683f, 0.0f, 0.70710683f, 0.0f));
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_EQ (valuesOf ("Pitch").size(), 1u);
    EXPECT_EQ (valuesOf ("Pitch")[0], 0.0f);

    // An unscaled quaternion points the same way as its unit form.
    recorder.clear();
    d->handleQuaternion (quaternion (0.0f, 0.0f, 0.0f, 2.0f));   // a half turn about z: backwards
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Backwards"), std::vector<float> { 1.0f });
}

TEST_F (VantorDeviceTest, ButtonsNotificationsAndBattery)
{
    auto d = makeDevice (vantorNode());
    StatusRecorder status;
    d->addStatusListener (&status);
    // A failed ASSERT returns early, so the listener is removed on scope exit, before the recorder
    // it points to is destroyed.
    const ScopeExit unregister ([&] { d->removeStatusListener (&status); });
    recorder.clear();

    // The first figure is button A and the second button B; 0 means up and 1 means down, and each
    // button reports both of its inputs.
    d->handleSerialAccessory (textMessage<vantor::VANTOR_SerialAccessoryMessage> ("0,1\r\n"));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("ButtonAUp"), std::vector<float> { 1.0f });
    EXPECT_EQ (valuesOf ("ButtonADown"), std::vector<float> { 0.0f });
    EXPECT_EQ (valuesOf ("ButtonBUp"), std::vector<float> { 0.0f });
    EXPECT_EQ (valuesOf ("ButtonBDown"), std::vector<float> { 1.0f });

    recorder.clear();
    // The accessory text must match to the last character: a missing line feed, an extra one or an
    // impossible length yields no button value. Of the three notifications, only the one with the
    // capital and the full stop counts as a press.
    d->handleSerialAccessory (textMessage<vantor::VANTOR_SerialAccessoryMessage> ("0,1\r"));
    d->handleSerialAccessory (textMessage<vantor::VANTOR_SerialAccessoryMessage> ("0,1\r\n\n"));
    auto lying = textMessage<vantor::VANTOR_SerialAccessoryMessage> ("0,1\r\n");
    lying.text_length = std::uint64_t (1) << 40;   // a length beyond its field
    d->handleSerialAccessory (lying);
    d->handleNotification (textMessage<vantor::VANTOR_NotificationMessage> ("Button pressed."));
    d->handleNotification (textMessage<vantor::VANTOR_NotificationMessage> ("button pressed."));
    d->handleNotification (textMessage<vantor::VANTOR_NotificationMessage> ("Button pressed"));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (valuesOf ("ButtonAUp").empty());
    EXPECT_EQ (valuesOf ("ButtonPress"), std::vector<float> { 1.0f });

    vantor::VANTOR_BatteryMessage b {};
    b.percentage = 73.0f;
    b.charging_status = 1.9f;
    // The percentage is divided by 100, 73 becoming 0.73, and the charging status is cut to a
    // whole number, 1.9 becoming 1.
    d->handleBattery (b);
    ASSERT_TRUE (pumpUntil ([&] { return status.heard.size() == 2; }));
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage")[0], 0.73f, 1e-6f);
    EXPECT_EQ ((int) status.valuesOf ("BatteryChargingStatus")[0], 1);
}

TEST_F (VantorDeviceTest, CommandsReachTheModuleExactly)
{
    AnnouncedUdpModule module ("Vantor Module", "VM-1", ports->port);
    auto d = makeDevice (vantorNode ("VM-1", DiscoveredDevice::udp));
    ASSERT_TRUE (waitForState (*d, 1));
    EXPECT_EQ (d->getValueTree()["UserDeviceName"].toString(), "Vantor Module");

    auto send = [&] (const char* output, const juce::var& value, float mapped)
    {
        runOnDeviceThread ([&] { juce::Identifier id (output); d->outputValueReceived (id, value, mapped); });
    };

    const auto gradient = DeviceOutputValue::fromColourGradient (juce::Colour (0xFF25CDBD), juce::Colour (0xFFEA299A), 1.0f, 127.0f);
    // The ping has to be in before the lines are counted, or it would be taken for the first
    // command below.
    ASSERT_TRUE (waitFor ([&] { return module.module.timesReceived ("ping") == 1; })) << "the ping after the open";
    const auto before = module.module.receivedLines().size();
    send ("LEDColour", "ff25cdbd", 0.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 1));
    send ("LEDColour", "ff0000ff", 0.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 2));
    // The gradient runs from its first colour at 1 to its second at 127; 500 lies past the end and
    // gives the second colour again.
    send ("LEDColourGradient", gradient, 127.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 3));
    send ("LEDColourGradient", gradient, 1.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 4));
    send ("LEDColourGradient", gradient, 500.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 5));
    // The value 7 does not show in the command, which sets the heading to 0 whatever is passed.
    send ("SetForwards", 7, 0.0f);
    ASSERT_TRUE (module.module.waitForLines (before + 6));
    d->strobe();
    ASSERT_TRUE (module.module.waitForLines (before + 7));
    d->setLEDColour (juce::Colour (0x0825CDBD));   // little alpha keeps six digits
    ASSERT_TRUE (module.module.waitForLines (before + 8));

    auto lines = module.module.receivedLines();
    const std::vector<std::string> sent (lines.begin() + (long) before, lines.end());
    const auto half = juce::Colour (0xFFEA299A).interpolatedWith (juce::Colour (0xFF25CDBD), 0.5f);
    juce::ignoreUnused (half);
    const std::vector<std::string> expected = {
        R"({"colour":"#25CDBD"})", R"({"colour":"#0000FF"})", R"({"colour":"#EA299A"})", R"({"colour":"#25CDBD"})",
        R"({"colour":"#EA299A"})", R"({"heading":0})", R"({"strobe":null})", R"({"colour":"#25CDBD"})" };
    EXPECT_EQ (sent, expected);

    // 64 is halfway between 1 and 127, as (64 - 1) / 126 is 0.5, so it must give the even mix of
    // both colours.
    EXPECT_EQ (VantorDevice::colourCommand (juce::Colour (0xFFEA299A).interpolatedWith (juce::Colour (0xFF25CDBD), 0.5f)),
               VantorDevice::colourCommand (Glove::colourForGradient (Glove::decodeGradientValue (gradient), 64.0f)));

    d->disconnect();
    EXPECT_EQ (d->getConnectionState(), 0);
    d->setLEDColour (juce::Colours::red);   // no connection: nothing is sent, nothing fails
    d->setForwards();
    pump (200);
    EXPECT_EQ (module.module.receivedLines().size(), lines.size());
}

// One serial number is reachable over both links at once, so only the stored connection type can
// decide which is opened.
TEST_F (VantorDeviceTest, ReconnectionPrefersTheStoredType)
{
    FakeSensorModule usb (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Vantor Module", "VM-2" });
    AnnouncedUdpModule udp ("Vantor Module", "VM-2", ports->port);

    auto overUdp = makeDevice (vantorNode ("VM-2", DiscoveredDevice::udp));
    ASSERT_TRUE (waitForState (*overUdp, 1));
    // Frees the module before a second device with the same serial number looks for it.
    overUdp->disconnect();

    auto overUsb = makeDevice (vantorNode ("VM-2", DiscoveredDevice::usb));
    ASSERT_TRUE (waitForState (*overUsb, 2)) << "USB from the connection's kind, also on a Linux port name";
}

TEST_F (VantorDeviceTest, DeletionDuringTheDelayIsHarmlessAndANewDeviceOpensNoChooser)
{
    auto fresh = makeDevice (vantorNode());
    pump (100);
    EXPECT_EQ (fresh->getChooserWindow(), nullptr);
    EXPECT_EQ (fresh->getConnectionState(), 0);

    auto d = makeDevice (vantorNode ("GONE", DiscoveredDevice::udp));
    // No module announces this serial number, so the device stays in its search with the port
    // scanner running.
    ASSERT_TRUE (waitForState (*d, 3));
    EXPECT_TRUE (discoverer->isPortScannerRunning());

    // The id is read first, because the test gives up all its own references before the manager
    // destroys the device.
    const int id = d->getUniqueId();
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&recorder); });
    devices.pop_back();
    d.reset();
    manager->destroyDevice (id);

    pump (2500);
    EXPECT_FALSE (discoverer->isPortScannerRunning()) << "the deleted device's scan ended with its delay";
}

TEST_F (VantorDeviceTest, ADestroyedDeviceIsNotCalledByItsStreamOrCommands)
{
    AnnouncedUdpModule module ("Vantor Module", "VM-3", ports->port);
    module.module.ignoreFirst ("colour", 100);   // commands stay in flight
    auto d = makeDevice (vantorNode ("VM-3", DiscoveredDevice::udp));
    ASSERT_TRUE (waitForState (*d, 1));

    std::atomic<bool> streaming { true };
    // Streams through the whole destruction, so that messages keep arriving while the device goes.
    // No ASSERT may follow while this thread runs: an early return would destroy a joinable thread
    // and end the program.
    std::thread stream ([&]
    {
        while (streaming)
        {
            module.module.send ("Q,1,0.7071,0,0.7071,0\n");
            module.module.send ("N,2,Button pressed.\n");
        }
    });

    std::thread commands ([&] { for (int i = 0; i < 20; ++i) d->setLEDColour (juce::Colours::red); });
    // Holding the connection lets it outlive the device, so its stream can still deliver after the
    // device is gone.
    auto keep = d->getConnection();
    // The command thread uses the device through a reference to this pointer, so it must end
    // before the pointer is reset.
    commands.join();
    pump (200);

    const int id = d->getUniqueId();
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&recorder); });
    devices.clear();
    std::weak_ptr<VantorDevice> weak = d;
    d.reset();
    manager->destroyDevice (id);
    // Expiry shows that neither the kept connection nor an unanswered command owns the device.
    EXPECT_TRUE (weak.expired());

    pump (300);
    keep.reset();
    streaming = false;
    stream.join();
}
