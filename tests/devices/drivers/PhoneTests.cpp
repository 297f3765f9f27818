#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/PhoneController.h"
#include "model/MappingOutput.h"
#include "platform/Network.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace vorlet::test;
using vorlet::Network;

namespace
{
    float inputValue (Device& d, const juce::String& id)
    {
        auto index = d.getInputIndex (juce::Identifier (id));
        return index >= 0 ? d.getInput (index)->value.load() : -999.0f;
    }

    /** A phone on loopback: a UDP socket on every local address (so 127.0.0.2 reaches it
        too) that sends OSC to the discoverer and collects what the program sends it. */
    struct FakePhone
    {
        FakePhone()             { socket.bindToPort (0); }
        int port() const        { return socket.getBoundPort(); }

        void send (int toPort, const OscMessage& m)
        {
            std::vector<uint8_t> bytes ((size_t) m.getSize());
            m.encode (bytes.data(), bytes.size());
            sendRaw (toPort, bytes.data(), bytes.size());
        }

        void sendRaw (int toPort, const void* data, size_t size)
        {
            juce::DatagramSocket out;
            out.write ("127.0.0.1", toPort, data, (int) size);
        }

        /** The next message that arrives within the time, or an empty one. */
        OscMessage receive (int timeoutMs = 5000)
        {
            OscMessage m;
            if (socket.waitUntilReady (true, timeoutMs) != 1)
                return m;
            uint8_t buffer[2048];
            const int n = socket.read (buffer, sizeof (buffer), false);
            if (n > 0)
                m.decode (buffer, (uint64_t) n);
            return m;
        }

        /** Everything that arrives until the socket stays quiet for `quietMs`. */
        std::vector<OscMessage> drain (int quietMs = 300)
        {
            std::vector<OscMessage> all;
            for (;;)
            {
                auto m = receive (quietMs);
                if (m.address.empty())
                    return all;
                all.push_back (std::move (m));
            }
        }

        juce::DatagramSocket socket;
    };

    OscMessage data (const char* address, const std::string& id, uint64_t sequence)
    {
        OscMessage m (address);
        m.addString (id);
        m.arguments.push_back (OscArgument::timeTag (sequence));
        return m;
    }

    OscMessage data (const char* address, const std::string& id, uint64_t sequence, float value)
    {
        auto m = data (address, id, sequence);
        m.addFloat32 (value);
        return m;
    }

    OscMessage data (const char* address, const std::string& id, uint64_t sequence, int index, float value)
    {
        auto m = data (address, id, sequence);
        m.addInt32 (index);
        m.addFloat32 (value);
        return m;
    }

    OscMessage info (const std::string& id, const std::string& address, const std::string& name)
    {
        OscMessage m ("/phone/info");
        m.addString (id);
        m.addString (address);
        m.addString (name);
        return m;
    }

    /** Every Network::sendDatagram, with the host asked for and the thread it came from. */
    struct SendRecorder
    {
        struct Send { juce::String host; int port; OscMessage message; bool onMessageThread; };

        SendRecorder()
        {
            Network::setSendObserverForTesting ([this] (const juce::String& host, int port, const juce::MemoryBlock& bytes)
            {
                OscMessage m;
                m.decode (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
                std::lock_guard<std::mutex> l (lock);
                sends.push_back ({ host, port, m, juce::MessageManager::getInstance()->isThisTheMessageThread() });
            });
        }

        ~SendRecorder()     { Network::setSendObserverForTesting ({}); }

        std::vector<Send> get() const
        {
            std::lock_guard<std::mutex> l (lock);
            return sends;
        }

        std::vector<Send> withAddress (const std::string& address) const
        {
            std::vector<Send> result;
            for (auto& s : get())
                if (s.message.address == address)
                    result.push_back (s);
            return result;
        }

        void clear()
        {
            std::lock_guard<std::mutex> l (lock);
            sends.clear();
        }

        mutable std::mutex lock;
        std::vector<Send> sends;
    };

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override   { ++count; }
        int count = 0;
    };

    class PhoneTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            discoverer = std::make_unique<PhoneDiscoverer> (0, phone.port());
            ASSERT_GT (discoverer->getReceivePort(), 0);
        }

        void TearDown() override
        {
            Network::setLocalAddressesForTesting ({});
            DiscoveredDeviceManager::setClocksForTesting ({}, {});
            discoverer.reset();
            DeviceThreadTest::TearDown();
        }

        std::shared_ptr<PhoneController> makeController (const juce::String& boundId)
        {
            juce::ValueTree tree (DeviceIds::DEVICE);
            tree.setProperty (PhoneIds::connectedPhoneDeviceId, boundId, nullptr);
            return std::make_shared<PhoneController> (tree, discoverer.get());
        }

        /** Lists the phone as found at an address (as its answer does). */
        void listPhone (const std::string& id, const std::string& address)
        {
            phone.send (discoverer->getReceivePort(), info (id, address, "Pixel"));
            ASSERT_TRUE (pumpUntil ([&] { return discoverer->findDevice (id, DiscoveredDevice::udp) != nullptr; }));
        }

        /** Sends data and waits until the controller has taken it: a slider marker follows
            and its value is awaited (one socket's datagrams arrive in order here). */
        void deliver (PhoneController& c, const std::string& id, std::vector<OscMessage> messages)
        {
            marker += 1.0f;
            messages.push_back (data ("/slider", id, 0, 5, marker));
            for (auto& m : messages)
                phone.send (discoverer->getReceivePort(), m);
            ASSERT_TRUE (waitFor ([&] { return inputValue (c, "Slider6") == marker; }));
        }

        FakePhone phone;
        std::unique_ptr<PhoneDiscoverer> discoverer;
        float marker = 0.0f;
    };
}

//==============================================================================
TEST_F (PhoneTest, QueriesGoFiveTimesToEachSubnetBroadcast)
{
    SendRecorder recorder;
    Network::setLocalAddressesForTesting ({ "192.168.1.20", "127.0.0.1", "10.0.0.7" });
    discoverer->sendQueries();

    auto sends = recorder.get();
    ASSERT_EQ (sends.size(), 10u);
    for (size_t i = 0; i < sends.size(); ++i)
    {
        const bool first = i < 5;
        EXPECT_EQ (sends[i].host, first ? "192.168.1.255" : "10.0.0.255");
        EXPECT_EQ (sends[i].port, phone.port());
        EXPECT_EQ (sends[i].message.address, "/whos/there");
        ASSERT_EQ (sends[i].message.arguments.size(), 1u);
        EXPECT_EQ (sends[i].message.arguments[0].stringValue, first ? "192.168.1.20" : "10.0.0.7");
    }

    // Loopback-only mode sent the real datagrams to 127.0.0.1.
    auto arrived = phone.drain();
    ASSERT_EQ (arrived.size(), 10u);
    EXPECT_EQ (arrived[0].address, "/whos/there");
    EXPECT_EQ (arrived[9].arguments[0].stringValue, "10.0.0.7");

    // With only loopback there is nobody to ask.
    recorder.clear();
    Network::setLocalAddressesForTesting ({ "127.0.0.1" });
    discoverer->sendQueries();
    EXPECT_TRUE (recorder.get().empty());
}

TEST_F (PhoneTest, AnswersListOnePhonePerIdAndAskEachAddressForData)
{
    SendRecorder recorder;
    ChangeCounter changes;
    discoverer->addChangeListener (&changes);

    phone.send (discoverer->getReceivePort(), info ("phone-1", "127.0.0.2", "Pixel"));
    phone.send (discoverer->getReceivePort(), info ("phone-1", "127.0.0.3", "Pixel"));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.withAddress ("/send/me/data").size() == 2; }));

    auto devices = discoverer->getDevices();
    ASSERT_EQ (devices.size(), 1u);
    auto* listed = dynamic_cast<UDPDiscoveredDevice*> (devices[0].get());
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->name, "Pixel");
    EXPECT_EQ (listed->addresses.size(), 2);
    EXPECT_EQ (listed->sendPort, phone.port());

    auto asks = recorder.withAddress ("/send/me/data");
    EXPECT_EQ (asks[0].host, "127.0.0.2");
    EXPECT_EQ (asks[1].host, "127.0.0.3");
    EXPECT_TRUE (asks[0].message.arguments.empty());

    auto arrived = phone.drain();
    ASSERT_EQ (arrived.size(), 2u);
    EXPECT_EQ (arrived[1].address, "/send/me/data");

    pump (50);
    EXPECT_GE (changes.count, 1);   // change messages are posted, and may be coalesced
    discoverer->removeChangeListener (&changes);
}

TEST_F (PhoneTest, AnswersNamingNoSingleHostAreIgnored)
{
    SendRecorder recorder;
    for (auto address : { "0.0.0.0", "255.255.255.255", "224.0.0.251", "239.1.2.3", "phone.local", "10.0.0.300", "" })
        phone.send (discoverer->getReceivePort(), info (std::string ("bad-") + address, address, "Evil"));

    OscMessage shortAnswer ("/phone/info");
    shortAnswer.addString ("short");
    phone.send (discoverer->getReceivePort(), shortAnswer);

    listPhone ("good", "127.0.0.1");
    EXPECT_EQ (discoverer->getDevices().size(), 1u);
    ASSERT_EQ (recorder.get().size(), 1u);
    EXPECT_EQ (recorder.get()[0].host, "127.0.0.1");
}

TEST_F (PhoneTest, APhoneGoesAtTheFirstQueryTenSecondsAfterItsLastAnswer)
{
    std::atomic<juce::int64> now { 1000000 };
    DiscoveredDeviceManager::setClocksForTesting ([&] { return now.load(); }, [&] { return now.load(); });
    Network::setLocalAddressesForTesting ({ "127.0.0.1" });

    listPhone ("phone-1", "127.0.0.1");
    auto controller = makeController ("phone-1");
    ChangeCounter discovererChanges, controllerChanges;
    discoverer->addChangeListener (&discovererChanges);
    controller->addChangeListener (&controllerChanges);
    EXPECT_EQ ((int) controller->getConnectedValue().getValue(), 1);

    now += 9000;
    discoverer->sendQueries();
    now += 1000;
    discoverer->sendQueries();
    pump (50);
    EXPECT_EQ (discoverer->getDevices().size(), 1u);
    EXPECT_EQ (discovererChanges.count, 0);

    now += 1;
    discoverer->sendQueries();
    EXPECT_TRUE (pumpUntil ([&] { return discovererChanges.count == 1; }));
    EXPECT_TRUE (discoverer->getDevices().empty());
    EXPECT_EQ ((int) controller->getConnectedValue().getValue(), 0);
    EXPECT_EQ (controllerChanges.count, 1);
    EXPECT_EQ (controller->getBoundPhoneId(), "phone-1");

    // Back again: data flows, and connected follows once the binding is refreshed.
    listPhone ("phone-1", "127.0.0.1");
    deliver (*controller, "phone-1", {});
    controller->connect (false);
    EXPECT_EQ ((int) controller->getConnectedValue().getValue(), 1);

    discoverer->removeChangeListener (&discovererChanges);
    controller->removeChangeListener (&controllerChanges);
}

//==============================================================================
TEST_F (PhoneTest, TheControllerBuildsFortyNineInputsAndThreeOutputs)
{
    auto c = makeController ({});
    ASSERT_EQ (c->getNumInputs(), 49);
    EXPECT_EQ (c->getInputSetNames(), juce::StringArray ({ "Orientation", "Drum Hits", "Pads", "Postures", "Sliders", "Buttons" }));
    EXPECT_EQ (c->getInput (0)->name, "Pitch");
    EXPECT_EQ (c->getInput (0)->displayName, "");
    EXPECT_EQ (c->getInput (7)->displayName, "Drum Flat");
    EXPECT_EQ (c->getInput (7)->kind, InputKind::event);
    EXPECT_EQ (c->getInput (8)->name, "Pad1");
    EXPECT_EQ (c->getInput (17)->name, "Swipe X");
    EXPECT_EQ (c->getInput (19)->displayName, "Posture 1");
    EXPECT_EQ (c->getInput (38)->inputSetIndex, 3);
    EXPECT_EQ (c->getInput (39)->name, "Slider1");
    EXPECT_EQ (c->getInput (48)->name, "Button4");
    EXPECT_EQ (c->getInput (48)->kind, InputKind::qualifier);

    ASSERT_EQ (c->getNumOutputs(), 3);
    EXPECT_EQ (c->getOutput (0)->displayName, "Vibration");
    EXPECT_EQ (c->getOutput (1)->defaultValue.toString(), "ffffc0cb");
    EXPECT_EQ (c->getOutput (2)->identifier, PhoneIds::setForwards);

    EXPECT_EQ (c->getValueTree()[DeviceIds::userDeviceName].toString(), "Tremba");
    EXPECT_TRUE (c->getValueTree().hasProperty (PhoneIds::connectedPhoneName));
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 0);

    juce::ValueTree copy (DeviceIds::DEVICE);
    copy.setProperty (PhoneIds::connectedPhoneDeviceId, "x", nullptr);
    copy.setProperty (PhoneIds::connectedPhoneName, "y", nullptr);
    c->clearConnectionSettings (copy);
    EXPECT_EQ (copy[PhoneIds::connectedPhoneDeviceId].toString(), "");
    EXPECT_EQ (copy[PhoneIds::connectedPhoneName].toString(), "");
}

TEST_F (PhoneTest, DataOfTheBoundPhoneMapsOntoTheInputs)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    auto c = makeController ("phone-1");
    auto unbound = makeController ({});
    const std::string id = "phone-1";

    struct Case { OscMessage message; const char* input; float expected; };
    std::vector<Case> cases = {
        { data ("/pitch", id, 1, pi / 2), "Pitch", 1.0f },
        { data ("/pitch", id, 2, -pi / 2), "Pitch", 0.0f },
        { data ("/pitch", id, 3, pi), "Pitch", 1.0f },
        { data ("/pitch", id, 4, 0.0f), "Pitch", 0.5f },
        { data ("/roll", id, 5, pi / 4), "Roll", 0.75f },
        { data ("/yaw", id, 6, 0.0f), "Yaw", 0.5f },
        { data ("/yaw", id, 7, pi / 2), "Yaw", 0.25f },
        { data ("/postureDisplacementX", id, 8, -0.25f), "Swipe X", -0.25f },
        { data ("/postureDisplacementY", id, 9, 3.0f), "Swipe Y", 3.0f },
        { data ("/slider", id, 10, 2, 7.5f), "Slider3", 7.5f },
        { data ("/pad", id, 11, 8, 1.0f), "Pad9", 1.0f },
        { data ("/button", id, 12, 1, 1.0f), "Button2", 1.0f },
        { data ("/button", id, 13, 1, 0.5f), "Button2", 0.0f },
        { data ("/button", id, 14, 1, 1.0f), "Button2", 1.0f },
    };

    // The int 1 as a state is not 1.0: the button goes off.
    auto intState = data ("/button", id, 15);
    intState.addInt32 (1);
    intState.addInt32 (1);
    cases.push_back ({ intState, "Button2", 0.0f });

    for (auto& c2 : cases)
    {
        deliver (*c, id, { c2.message });
        EXPECT_NEAR (inputValue (*c, c2.input), c2.expected, 1e-6f) << c2.message.address;
    }

    // Ignored: three-argument sliders, other phones, out-of-range indices, non-finite values.
    auto shortSlider = data ("/slider", id, 20);
    shortSlider.addFloat32 (9.0f);
    deliver (*c, id, { shortSlider, data ("/pitch", "phone-2", 21, pi / 2), data ("/button", id, 22, 4, 1.0f),
                       data ("/slider", id, 23, -1, 1.0f), data ("/pitch", id, 24, std::nanf ("")) });
    EXPECT_EQ (inputValue (*c, "Slider1"), 0.0f);
    EXPECT_EQ (inputValue (*c, "Pitch"), 0.5f);

    // Postures: one set, then index 25 clears all twenty.
    auto posture = [&] (int index) { auto m = data ("/posture", id, 30); m.addInt32 (index); return m; };
    deliver (*c, id, { posture (3) });
    EXPECT_EQ (inputValue (*c, "Posture4"), 1.0f);
    deliver (*c, id, { posture (0) });
    EXPECT_EQ (inputValue (*c, "Posture4"), 0.0f);
    EXPECT_EQ (inputValue (*c, "Posture1"), 1.0f);
    deliver (*c, id, { posture (25) });
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ (inputValue (*c, "Posture" + juce::String (i)), 0.0f);

    // Forwards: the current heading becomes 0.5; forwards 3.0 and yaw -3.0 give just under 0.5.
    deliver (*c, id, { data ("/yaw", id, 40, 3.0f) });
    c->setForwards();
    deliver (*c, id, { data ("/yaw", id, 41, 3.0f) });
    EXPECT_NEAR (inputValue (*c, "Yaw"), 0.5f, 1e-6f);
    deliver (*c, id, { data ("/yaw", id, 42, -3.0f) });
    EXPECT_NEAR (inputValue (*c, "Yaw"), 1.0f - (2.0f * pi - 6.0f + pi) / (2.0f * pi), 1e-5f);
    EXPECT_LT (inputValue (*c, "Yaw"), 0.5f);

    // A drum hit on the gyroscope: 20 rad/s is a peak of 300 on the right-hand detector.
    deliver (*c, id, { data ("/gyroZ", id, 50, 20.0f), data ("/gyroZ", id, 51, 0.0f) });
    EXPECT_NEAR (inputValue (*c, "DrumHitRight"), 1.0f - std::exp (-6.0f * 300.0f / 2000.0f), 1e-5f);
    EXPECT_EQ (inputValue (*c, "DrumHitLeft"), 0.0f);

    // The unbound controller took nothing, not even a message whose id is empty.
    phone.send (discoverer->getReceivePort(), data ("/pitch", "", 60, pi / 2));
    deliver (*c, id, {});
    EXPECT_EQ (inputValue (*unbound, "Pitch"), 0.0f);
    EXPECT_EQ (inputValue (*unbound, "Slider6"), 0.0f);

    // The user's disconnect ignores the phone until connect(false).
    c->disconnectByUser();
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 0);
    phone.send (discoverer->getReceivePort(), data ("/pitch", id, 70, pi / 2));
    pump (200);
    EXPECT_EQ (inputValue (*c, "Pitch"), 0.5f);
    c->connect (false);
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 1);
    deliver (*c, id, { data ("/pitch", id, 71, pi / 2) });
    EXPECT_EQ (inputValue (*c, "Pitch"), 1.0f);
}

TEST_F (PhoneTest, InputsReachTheDeviceThreadListeners)
{
    auto c = makeController ("phone-1");
    manager->addCreatedDevice (c);
    RecordingInputListener listener;
    manager->addDeviceInputListener (c->getUniqueId(), "Slider2", &listener);
    ASSERT_TRUE (waitForDeviceJobs());

    phone.send (discoverer->getReceivePort(), data ("/slider", "phone-1", 1, 1, 0.25f));
    EXPECT_TRUE (waitFor ([&] { return listener.getNumEntries() == 1; }));
    EXPECT_EQ (listener.getValues()[0], 0.25f);
    runOnDeviceThread ([&] { c->removeListenerFromAllInputs (&listener); });
}

TEST (SequenceDivergenceTest, CountsGapsRepeatsAndStepsBackOnTheLow32Bits)
{
    struct Case { std::vector<uint64_t> numbers; uint32_t total; };
    const Case cases[] = {
        { { 5, 6, 7 }, 0 },
        { { 5, 8 }, 2 },
        { { 8, 5 }, 4 },
        { { 5, 5 }, 1 },
        { { 1000 }, 0 },
        { { 5, 0x100000006ULL }, 0 },          // only the low 32 bits count
        { { 0x100000005ULL, 7 }, 1 },
    };

    for (auto& c : cases)
    {
        SequenceDivergence s;
        for (auto n : c.numbers)
            s.add (n);
        EXPECT_EQ (s.getTotal(), c.total);
        EXPECT_EQ (s.getLast(), c.numbers.back());
    }

    SequenceDivergence ring;
    for (uint64_t n = 1; n <= 513; ++n)
        ring.add (n);
    EXPECT_EQ (ring.getFillCount(), 512);
    EXPECT_EQ (ring.getWriteIndex(), 1);
    EXPECT_EQ (ring.getEntry (0), 513u);
    EXPECT_EQ (ring.getEntry (1), 2u);
    EXPECT_EQ (ring.getTotal(), 0u);
}

TEST_F (PhoneTest, TimeTagsOfTheStreamAreSequenceNumbers)
{
    auto c = makeController ("phone-1");
    std::vector<OscMessage> stream;
    for (uint64_t n : { 10, 11, 12, 15, 16 })
        stream.push_back (data ("/gyroX", "phone-1", n, 0.0f));
    deliver (*c, "phone-1", stream);

    // The marker carries 0 as its own time tag: 16 -> 0 steps back 17.
    EXPECT_EQ (c->getSequenceDivergence().getTotal(), 2u + 17u);
    EXPECT_EQ (c->getConnectionAnalyser().divergenceCount.load(), 2 + 17);   // the "Connection Info" window's
    EXPECT_EQ (c->getConnectionAnalyser().getStreams()[1]->getNumPackets(), 5);
}

//==============================================================================
TEST_F (PhoneTest, OutputsAreSentFromTheMessageThreadToTheBoundPhone)
{
    listPhone ("phone-1", "127.0.0.1");
    phone.drain (100);
    SendRecorder recorder;

    auto c = makeController ("phone-1");
    auto ghost = makeController ("ghost");
    manager->addCreatedDevice (c);
    manager->addCreatedDevice (ghost);

    // connect(false) on binding asked the listed phone for data; the ghost sent nothing.
    ASSERT_EQ (recorder.get().size(), 1u);
    EXPECT_EQ (recorder.get()[0].message.address, "/send/me/data");
    EXPECT_EQ (phone.receive().address, "/send/me/data");
    recorder.clear();

    juce::Identifier vibrate (PhoneIds::vibrate), colour (PhoneIds::feedbackColour), forwards (PhoneIds::setForwards),
                     other ("Other");
    ASSERT_TRUE (runOnDeviceThread ([&]
    {
        for (auto* d : { c.get(), ghost.get() })
        {
            d->outputValueReceived (vibrate, 3, 1.0f);
            d->outputValueReceived (colour, "0000ff00", 1.0f);
            d->outputValueReceived (forwards, 0, 1.0f);
            d->outputValueReceived (other, 1, 1.0f);
        }
    }));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.get().size() == 3; }));
    pump (50);

    auto sends = recorder.get();
    ASSERT_EQ (sends.size(), 3u);
    for (auto& s : sends)
    {
        EXPECT_TRUE (s.onMessageThread);
        EXPECT_EQ (s.host, "127.0.0.1");
    }

    auto arrived = phone.drain();
    ASSERT_EQ (arrived.size(), 3u);
    EXPECT_EQ (arrived[0].address, "/vibrate");
    EXPECT_EQ (arrived[0].arguments[0].typeTag, 'i');
    EXPECT_EQ (arrived[0].arguments[0].value.i32, 3);
    EXPECT_EQ (arrived[1].address, "/colour");
    EXPECT_EQ (arrived[1].arguments[0].stringValue, "ff00");
    EXPECT_EQ (arrived[2].address, "/setForwards");
    EXPECT_EQ (arrived[2].arguments[0].typeTag, 'f');
}

TEST (PhoneColourTest, ColourTextTakesTheHexDigitsOnly)
{
    struct Case { const char* value; const char* text; };
    const Case cases[] = {
        { "0000ff00", "ff00" }, { "ffffc0cb", "ffffc0cb" }, { "#FF00FF", "ff00ff" }, { "12-34 zz56", "123456" },
        { "123456789a", "3456789a" }, { "", "0" }, { "xyz", "0" }, { "00000000", "0" },
    };
    for (auto& c : cases)
        EXPECT_EQ (PhoneController::colourText (c.value), juce::String (c.text)) << c.value;
}

TEST_F (PhoneTest, SummariesNameTheVibrationChoice)
{
    auto c = makeController ({});
    juce::ValueTree output ("MAPPINGOUTPUT");
    juce::Identifier vibrate (PhoneIds::vibrate), forwards (PhoneIds::setForwards), colour (PhoneIds::feedbackColour);

    auto text = [&] (juce::Identifier& id)
    {
        const auto summary = c->describeOutputSummary (id, output);
        return summary.kind == DeviceOutputForms::text ? summary.text : juce::String ("none");
    };

    output.setProperty (MappingOutputIds::outputValue, 1, nullptr);
    EXPECT_EQ (text (vibrate), "Vibration: B");
    output.setProperty (MappingOutputIds::outputValue, 3, nullptr);
    EXPECT_EQ (text (vibrate), "Tremba Vibration");
    output.setProperty (MappingOutputIds::outputValue, "abc", nullptr);
    EXPECT_EQ (text (vibrate), "Tremba Vibration");
    EXPECT_EQ (text (forwards), "Set Forwards");
    EXPECT_EQ (text (colour), "none");
}

TEST_F (PhoneTest, TheChooserBindsThePickedPhone)
{
    listPhone ("phone-7", "127.0.0.1");
    auto c = makeController ({});
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 0);

    c->connectToDevice (discoverer->findDevice ("phone-7", DiscoveredDevice::udp));
    EXPECT_EQ (c->getValueTree()[PhoneIds::connectedPhoneDeviceId].toString(), "phone-7");
    EXPECT_EQ (c->getValueTree()[PhoneIds::connectedPhoneName].toString(), "Pixel");
    EXPECT_EQ (c->getBoundPhoneId(), "phone-7");
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 1);

    // The inspector's way: the tree alone.
    auto tree = c->getValueTree();
    tree.setProperty (PhoneIds::connectedPhoneDeviceId, "", nullptr);
    EXPECT_EQ ((int) c->getConnectedValue().getValue(), 0);
}

//==============================================================================
TEST_F (PhoneTest, HostileDatagramsLeaveTheStreamFlowing)
{
    auto c = makeController ("phone-1");
    const int port = discoverer->getReceivePort();

    const std::vector<std::vector<uint8_t>> hostile = {
        { '/', 'p', 'i', 't' },                                                    // truncated address
        { '/', 'x', 0, 0, ',', 'q', 'z', 0, 1, 2, 3, 4 },                          // unknown tags
        { '/', 'b', 0, 0, ',', 'b', 0, 0, 0x7f, 0xff, 0xff, 0xff, 1, 2, 3, 4 },   // absurd blob size
        { '/', 's', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd' },                    // unterminated string
        { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xf0 },
        {},
    };
    for (auto& bytes : hostile)
        phone.sendRaw (port, bytes.data(), bytes.size());

    // Arguments of the wrong types read as nothing, not as their bytes.
    OscMessage odd ("/slider");
    odd.addString ("phone-1");
    odd.addString ("not a time tag");
    odd.addString ("1");
    odd.arguments.push_back (OscArgument::int64 (0x7fffffffffffffffLL));
    deliver (*c, "phone-1", { odd });
    EXPECT_EQ (inputValue (*c, "Slider1"), 0.0f);
}

TEST_F (PhoneTest, AControllerDestroyedMidStreamIsNotCalledAgain)
{
    auto c = makeController ("phone-1");
    std::atomic<bool> stop { false };
    std::thread sender ([&]
    {
        FakePhone p;
        uint64_t n = 0;
        while (! stop)
        {
            ++n;
            p.send (discoverer->getReceivePort(), data ("/gyroZ", "phone-1", n, (float) (n % 40)));
        }
    });

    ASSERT_TRUE (waitFor ([&] { return discoverer->getNumDataMessages() > 200; }));
    c.reset();
    const auto after = discoverer->getNumDataMessages();
    EXPECT_TRUE (waitFor ([&] { return discoverer->getNumDataMessages() > after + 200; }));
    stop = true;
    sender.join();
}

TEST_F (PhoneTest, TheProcessWideDiscovererIsMadeOnceAndGoesWithTheDeviceManager)
{
    PhoneDiscoverer::allowNewInstanceForTesting();
    auto* first = PhoneDiscoverer::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (PhoneDiscoverer::getInstance(), first);

    PhoneController::registerDeviceKind();
    juce::ValueTree tree (DeviceIds::DEVICE);
    tree.setProperty (DeviceIds::deviceType, DeviceTypes::tremba, nullptr);
    manager->createDevice (tree);
    ASSERT_EQ (manager->getNumDevices(), 1);

    DeviceManager::deleteInstance();
    manager = nullptr;
    EXPECT_EQ (PhoneDiscoverer::getInstance(), nullptr);
    EXPECT_FALSE (PhoneDiscoverer::isAlive (first));

    manager = DeviceManager::getInstance();
    PhoneDiscoverer::allowNewInstanceForTesting();
}
