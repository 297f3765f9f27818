// The hardware layer without the interface: this program links the engine, the gloves and
// the drivers only (no toolkit, no views; the layer check in this folder asserts it), and
// runs a glove and a driver end to end on loopback.

#include "gloves/GloveTestFixture.h"
#include "gloves/SensorModuleSupport.h"

#include "devices/DeviceOutputValue.h"
#include "devices/DeviceTileMakers.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "gloves/PexaGlove.h"
#include "osc/OscContent.h"
#include "support/DeviceTestSupport.h"
#include "vantor/VantorTestHelpers.h"

using namespace vorlet::test;

namespace
{
    class HardwareGloveTest : public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            ports = std::make_unique<AnnouncementPortForTest>();
        }

        void TearDown() override
        {
            GloveTest::TearDown();   // the device manager deletes the discoverer
            ports.reset();
        }

        std::unique_ptr<AnnouncementPortForTest> ports;
    };

    class HardwareDriverTest : public DeviceThreadTest {};
}

// A sensor-module glove found by its announcement connects over UDP and streams its
// orientation to the inputs; it describes its outputs, and without the interface it has
// no tile and opens no chooser.
TEST_F (HardwareGloveTest, AGloveConnectsAndStreamsWithoutTheInterface)
{
    const std::string serial = "PG-0077";
    AnnouncedUdpModule module ("Pexa Glove Left", serial, ports->port);

    juce::ValueTree node ("DEVICE");
    node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
    node.setProperty ("Hand", 0, nullptr);
    node.setProperty ("SerialNumber", juce::String (serial), nullptr);
    node.setProperty ("VantorConnectionType", DiscoveredDevice::udp, nullptr);
    auto g = listGlove (std::make_shared<PexaGlove> (node));

    ASSERT_TRUE (pumpUntil ([&] { return g->getConnectionState() == Glove::networkConnected; }, 10000));

    recorder.clear();
    module.module.send ("Q,5,1,0,0,0\n");
    ASSERT_TRUE (pumpUntil ([&] { return valuesOf ("Yaw").size() == 1; }));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Pitch"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Yaw"), std::vector<float> { 0.5f });

    EXPECT_FALSE (DeviceTileMakers::has ("PexaGloveV2Device"));
    EXPECT_EQ (g->createDeviceComponent(), nullptr);
    for (auto* o : g->getOutputs())
    {
        EXPECT_TRUE (o->form.kind.isNotEmpty()) << o->identifier.toString();
        EXPECT_EQ (o->editor, nullptr) << "the interface makes the editors";
    }
    juce::ValueTree feedback ("DEVICEFEEDBACKOUTPUT");
    EXPECT_EQ (g->describeOutputSummary (GloveIds::setForwards, feedback).text, "Set Forwards");

    g->showDeviceChooser();
    EXPECT_EQ (g->getChooserWindow(), nullptr);
}

// The phone controller: a phone's slider datagram on loopback reaches a listener on the
// device-manager thread.
TEST_F (HardwareDriverTest, ADriverTakesItsDataWithoutTheInterface)
{
    juce::DatagramSocket phone;
    ASSERT_TRUE (phone.bindToPort (0));
    PhoneDiscoverer discoverer (0, phone.getBoundPort());
    ASSERT_GT (discoverer.getReceivePort(), 0);

    juce::ValueTree tree (DeviceIds::DEVICE);
    tree.setProperty (PhoneIds::connectedPhoneDeviceId, "phone-1", nullptr);
    auto c = std::make_shared<PhoneController> (tree, &discoverer);
    manager->addCreatedDevice (c);
    RecordingInputListener listener;
    manager->addDeviceInputListener (c->getUniqueId(), "Slider2", &listener);
    ASSERT_TRUE (waitForDeviceJobs());

    OscMessage m ("/slider");
    m.addString ("phone-1");
    m.arguments.push_back (OscArgument::timeTag (1));
    m.addInt32 (1);
    m.addFloat32 (0.25f);
    std::vector<uint8_t> bytes ((size_t) m.getSize());
    m.encode (bytes.data(), bytes.size());
    juce::DatagramSocket out;
    out.write ("127.0.0.1", discoverer.getReceivePort(), bytes.data(), (int) bytes.size());

    EXPECT_TRUE (waitFor ([&] { return listener.getNumEntries() == 1; }));
    ASSERT_EQ (listener.getNumEntries(), 1);
    EXPECT_EQ (listener.getValues()[0], 0.25f);
    runOnDeviceThread ([&] { c->removeListenerFromAllInputs (&listener); });

    juce::ValueTree feedback ("DEVICEFEEDBACKOUTPUT");
    feedback.setProperty ("OutputValue", 1, nullptr);
    EXPECT_EQ (c->describeOutputSummary (PhoneIds::vibrate, feedback).text, "Vibration: B");

    manager->destroyDevice (c->getUniqueId());
}
