/*
 * Checks that a MidiInterface turns the MIDI bytes of a named port into input values, and that it
 * follows that port as it appears, vanishes or is replaced by another name. The fixture makes an
 * in-memory backend current, so a test lists ports and injects bytes itself; these travel through
 * the backend and the device-manager thread to a recording listener. Deliveries and port checks
 * run outside the test's own calls, so results are read after waiting or pumping. The backend has
 * to be current before a device is built, since a device opens a port that is already listed while
 * it is constructed.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/MidiInterface.h"
#include "platform/InMemoryMidiBackend.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    class MidiInterfaceTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // Has to happen before any addDevice(), because the device looks for its port in the
            // current backend as it is constructed.
            vorlet::MidiBackend::setCurrent (midi);
        }

        void TearDown() override
        {
            // The listener is a member of the fixture, so the devices must let go of it first.
            // This runs on the device-manager thread, which DeviceThreadTest::TearDown() has not
            // yet taken down, and the backend is withdrawn last, when the fixture holds no
            // devices.
            for (auto& d : devices)
                if (d != nullptr)
                    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&listener); });

            devices.clear();
            DeviceThreadTest::TearDown();
            vorlet::MidiBackend::setCurrent (nullptr);
        }

        /** A listed MIDI interface for the input name, listening on every input. */
        std::shared_ptr<MidiInterface> addDevice (const juce::String& portName)
        {
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::midiInterface, nullptr);
            node.setProperty (MidiInterface::midiDeviceNameId, portName, nullptr);

            // The device is built directly, without DeviceFactory, so these tests do not depend on
            // the device kind being registered.
            auto d = std::make_shared<MidiInterface> (node);
            manager->addCreatedDevice (d);
            // Listeners are added on the device-manager thread, the same one that TearDown()
            // removes them on. The lambda captures locals by reference, so it has to finish before
            // this method returns.
            runOnDeviceThread ([&]
            {
                for (int i = 0; i < d->getNumInputs(); ++i)
                    d->addInputListener (i, &listener);
            });
            devices.push_back (d);
            return d;
        }

        /** Sends bytes into the port and waits until their values reached the listeners. */
        void send (const juce::String& port, std::initializer_list<int> bytes)
        {
            std::vector<juce::uint8> b;
            for (auto x : bytes)
                b.push_back ((juce::uint8) x);

            // The bytes pass two stages, so there are two waits in this order: first the backend
            // hands the message over, then the device jobs that follow from it run. Waiting for
            // the jobs first could miss one that is not queued yet. A failing ASSERT returns from
            // send() only; the calling test carries on.
            ASSERT_TRUE (midi->inject (port, juce::MidiMessage (b.data(), (int) b.size())));
            ASSERT_TRUE (midi->waitUntilDelivered());
            ASSERT_TRUE (waitForDeviceJobs());
        }

        std::shared_ptr<vorlet::InMemoryMidiBackend> midi = std::make_shared<vorlet::InMemoryMidiBackend>();
        RecordingInputListener listener;
        std::vector<std::shared_ptr<MidiInterface>> devices;
    };
}

TEST_F (MidiInterfaceTest, InputsAndInputSetsInTheirOrder)
{
    auto d = addDevice ({});
    auto& node = d->getValueTree();

    EXPECT_EQ (node[DeviceIds::deviceType].toString(), "MidiInterfaceDevice");
    EXPECT_EQ (node[DeviceIds::userDeviceName].toString(), "MIDI Device");
    EXPECT_EQ (node[MidiInterface::midiDeviceNameId].toString(), "");
    EXPECT_EQ (d->getIconName(), "midi");

    // 16 channels with 128 notes, 128 controllers and 128 programs each make 6144 inputs, and 16
    // pitch bends bring it to 6160. The sets follow the same order: 16 for notes, 16 for
    // controllers, 16 for programs and a single one for pitch bend, 49 in total.
    ASSERT_EQ (d->getNumInputs(), 6160);
    ASSERT_EQ (d->getInputSetNames().size(), 49);
    EXPECT_EQ (d->getInputSetNames()[0], "Notes Ch 1");
    EXPECT_EQ (d->getInputSetNames()[2], "Notes Ch 3");
    EXPECT_EQ (d->getInputSetNames()[16], "Controller Ch 1");
    EXPECT_EQ (d->getInputSetNames()[32], "Program Ch 1");
    EXPECT_EQ (d->getInputSetNames()[48], "Pitch Bend");

    struct Case { int index; const char* id; const char* name; int kind; int set; };
    // An index is the start of its block plus (channel - 1) * 128 plus the number, with blocks
    // starting at 0, 2048, 4096 and 6144. Channel 2 program 5 is 4096 + 128 + 5 = 4229, in set 32
    // + 1 = 33. Pitch bend has one input per channel, so channel 16 is 6144 + 15 = 6159. The rows
    // sit on the edges of the blocks, where an offset that is wrong by one would show.
    const Case cases[] = {
        { 0,    "CHANNEL_1_NOTE_0",     "Ch 1 Note 0",       InputKind::qualifier, 0 },
        { 60,   "CHANNEL_1_NOTE_60",    "Ch 1 Note 60",      InputKind::qualifier, 0 },
        { 2047, "CHANNEL_16_NOTE_127",  "Ch 16 Note 127",    InputKind::qualifier, 15 },
        { 2048, "CHANNEL_1_CC_0",       "Ch 1 CC 0",         InputKind::movement,  16 },
        { 4095, "CHANNEL_16_CC_127",    "Ch 16 CC 127",      InputKind::movement,  31 },
        { 4096 + 128 + 5, "CHANNEL_2_PC_5", "Ch 2 Program 5", InputKind::event,    33 },
        { 6144, "MIDI_PITCH_BEND_1",    "Pitch Bend Ch 1",   InputKind::movement,  48 },
        { 6159, "MIDI_PITCH_BEND_16",   "Pitch Bend Ch 16",  InputKind::movement,  48 },
    };

    for (auto& c : cases)
    {
        auto* input = d->getInput (c.index);
        ASSERT_NE (input, nullptr) << c.index;
        EXPECT_EQ (input->identifier.toString(), c.id);
        EXPECT_EQ (input->displayName, c.name);
        EXPECT_EQ (input->kind, c.kind) << c.id;
        EXPECT_EQ (input->inputSetIndex, c.set) << c.id;
        // Looks the identifier up again, so that index to identifier and identifier to index have
        // to agree.
        EXPECT_EQ (d->getInputIndex (c.id), c.index);
    }

    // These tables are laid out by channel and number alone, without the block offset: controller
    // 127 of channel 16 is entry 2047 here, but input 4095 on the device.
    EXPECT_EQ (MidiInterface::noteIds()[60].toString(), "CHANNEL_1_NOTE_60");
    EXPECT_EQ (MidiInterface::controllerIds()[15 * 128 + 127].toString(), "CHANNEL_16_CC_127");
}

TEST_F (MidiInterfaceTest, MessagesBecomeInputValues)
{
    midi->addInput ("Keys");
    auto d = addDevice ("Keys");
    ASSERT_NE (d->getOpenPortIdentifier(), "");

    struct Case { std::initializer_list<int> bytes; const char* input; float value; };
    // The low half of the status byte is the channel minus 1, so 0xBF is channel 16 and 0xE2 is
    // channel 3. Controller values are divided by 127. Pitch bend joins two 7-bit bytes, low one
    // first: 0, 64 gives 64 * 128 = 8192, which is divided by 16383. Notes give 1 or 0 whatever
    // the velocity, so 100 still becomes 1.0. The rows run in order on one device.
    const Case cases[] = {
        { { 0x90, 60, 100 },  "CHANNEL_1_NOTE_60",   1.0f },
        { { 0x80, 60, 64 },   "CHANNEL_1_NOTE_60",   0.0f },
        { { 0x90, 60, 100 },  "CHANNEL_1_NOTE_60",   1.0f },
        { { 0x90, 60, 0 },    "CHANNEL_1_NOTE_60",   0.0f },   // note on with velocity 0
        { { 0xBF, 7, 127 },   "CHANNEL_16_CC_7",     1.0f },
        { { 0xBF, 7, 64 },    "CHANNEL_16_CC_7",     64.0f / 127.0f },
        { { 0xE2, 0, 64 },    "MIDI_PITCH_BEND_3",   8192.0f / 16383.0f },
        { { 0xE2, 0x7F, 0x7F }, "MIDI_PITCH_BEND_3", 1.0f },
        { { 0xE2, 0, 0 },     "MIDI_PITCH_BEND_3",   0.0f },
        { { 0xC1, 5 },        "CHANNEL_2_PC_5",      1.0f },
        { { 0xC1, 5 },        "CHANNEL_2_PC_5",      1.0f },   // every program change is an event
    };

    for (auto& c : cases)
    {
        // Cleared for each row, so that the size check below proves one message gives exactly one
        // entry.
        listener.clear();
        send ("Keys", c.bytes);
        auto entries = listener.getEntries();
        ASSERT_EQ (entries.size(), 1u) << c.input;
        EXPECT_EQ (entries[0].inputName, c.input);
        EXPECT_FLOAT_EQ (entries[0].record.value, c.value) << c.input;
        EXPECT_EQ (entries[0].record.inputIndex, d->getInputIndex (c.input));
        EXPECT_EQ (entries[0].deviceId, d->getUniqueId());
    }

    // Fixes the numbers the table relies on: neither the pitch bend centre nor controller value 64
    // is exactly one half.
    EXPECT_NEAR (8192.0f / 16383.0f, 0.50003f, 0.00001f);
    EXPECT_NEAR (64.0f / 127.0f, 0.503937f, 0.000001f);
}

TEST_F (MidiInterfaceTest, OtherMessagesOnlyCountAsActivity)
{
    midi->addInput ("Keys");
    auto d = addDevice ("Keys");
    EXPECT_EQ (d->getLastMessageTime(), 0);

    const std::initializer_list<int> others[] = {
        { 0xD0, 40 },              // channel pressure
        { 0xA0, 60, 40 },          // polyphonic pressure
        { 0xF0, 0x7E, 0x01, 0xF7 },// system exclusive
        { 0xF8 },                  // clock
        { 0x90, 0x80, 100 },       // a data byte with its top bit set
        { 0xB0, 0xFF, 1 },
        { 0xC0, 0x80 },
        { 0x90, 60 },              // cut short
    };

    juce::int64 last = 0;

    for (auto& bytes : others)
    {
        // Taken before the send, so the device's time may equal it when both fall in the same
        // millisecond; hence the check for greater or equal.
        const auto before = juce::Time::currentTimeMillis();
        send ("Keys", bytes);
        EXPECT_GE (d->getLastMessageTime(), before);
        EXPECT_GE (d->getLastMessageTime(), last);
        last = d->getLastMessageTime();
    }

    // The listener is not cleared inside the loop, so this covers all eight messages at once.
    EXPECT_EQ (listener.getNumEntries(), 0);
}

TEST_F (MidiInterfaceTest, AMutedDeviceDropsValuesButSeesMessages)
{
    midi->addInput ("Keys");
    auto d = addDevice ("Keys");
    // A juce::ValueTree is a handle to shared data, so setting the property on this temporary copy
    // changes the device's own node.
    juce::ValueTree (d->getValueTree()).setProperty (DeviceIds::mute, true, nullptr);
    // The note must not be sent until the device reports itself muted, or it could still get
    // through as a value.
    ASSERT_TRUE (pumpUntil ([&] { return d->isMuted(); }, 5000));

    const auto before = juce::Time::currentTimeMillis();
    send ("Keys", { 0x90, 60, 100 });
    EXPECT_EQ (listener.getNumEntries(), 0);
    EXPECT_GE (d->getLastMessageTime(), before);
}

TEST_F (MidiInterfaceTest, FollowsThePortAsItComesAndGoes)
{
    // No port of this name is listed yet, so the device starts out closed and depends on its
    // repeated check.
    auto d = addDevice ("Pads");
    EXPECT_EQ (d->getOpenPortIdentifier(), "");

    // Plugged in: opened by the next check, with no user action.
    auto first = midi->addInput ("Pads");
    ASSERT_TRUE (pumpUntil ([&] { return d->getOpenPortIdentifier() == first; }, 5000));
    send ("Pads", { 0x90, 1, 1 });
    EXPECT_EQ (listener.getNumEntries(), 1);

    // Unplugged: closed by the next check.
    midi->remove ("Pads");
    ASSERT_TRUE (pumpUntil ([&] { return d->getOpenPortIdentifier().isEmpty(); }, 5000));
    // Asks by the old identifier, to show that the input was really released and not just
    // forgotten by the device.
    EXPECT_EQ (midi->getNumOpenInputs (first), 0);

    // Back (under a new identifier): opened again.
    auto again = midi->addInput ("Pads");
    ASSERT_TRUE (pumpUntil ([&] { return d->getOpenPortIdentifier() == again; }, 5000));
    listener.clear();
    send ("Pads", { 0x90, 2, 1 });
    EXPECT_EQ (listener.getNumEntries(), 1);
}

TEST_F (MidiInterfaceTest, APortPluggedInAgainBetweenTwoChecksIsOpenedAgain)
{
    auto first = midi->addInput ("Pads");
    auto d = addDevice ("Pads");
    ASSERT_EQ (d->getOpenPortIdentifier(), first);

    // Nothing pumps the message loop between the removal and the new port, so a check sees "Pads"
    // listed before and after. Only the identifier tells the two apart, so comparing names would
    // leave the device on the port that is gone.
    midi->remove (first);
    auto again = midi->addInput ("Pads");
    ASSERT_TRUE (pumpUntil ([&] { return d->getOpenPortIdentifier() == again; }, 5000));
}

TEST_F (MidiInterfaceTest, OfTwoInputsOfOneNameTheLastListedIsUsed)
{
    auto first = midi->addInput ("Twin");
    auto second = midi->addInput ("Twin");
    auto d = addDevice ("Twin");   // present at construction: open before any check
    EXPECT_EQ (d->getOpenPortIdentifier(), second);

    // Ports are addressed by identifier here, as the name would not tell the twins apart. send()
    // also asserts that the injection is accepted, so the empty listener means the device ignored
    // the message, not that it was never sent.
    send (first, { 0x90, 1, 1 });    // another port of the same name: ignored
    EXPECT_EQ (listener.getNumEntries(), 0);
    send (second, { 0x90, 1, 1 });
    EXPECT_EQ (listener.getNumEntries(), 1);
}

TEST_F (MidiInterfaceTest, ANewNameReopensAtOnce)
{
    auto keys = midi->addInput ("Keys");
    auto pads = midi->addInput ("Pads");
    auto d = addDevice ("Keys");
    ASSERT_EQ (d->getOpenPortIdentifier(), keys);

    juce::ValueTree (d->getValueTree()).setProperty (MidiInterface::midiDeviceNameId, "Pads", nullptr);
    // There is no pumping between the change and this check: the port has to be switched inside
    // setProperty(), without waiting for the next port check.
    EXPECT_EQ (d->getOpenPortIdentifier(), pads);
    EXPECT_EQ (midi->getNumOpenInputs (keys), 0);

    juce::ValueTree (d->getValueTree()).setProperty (MidiInterface::midiDeviceNameId, "Missing", nullptr);
    EXPECT_EQ (d->getOpenPortIdentifier(), "");

    juce::ValueTree (d->getValueTree()).setProperty (MidiInterface::midiDeviceNameId, "Keys", nullptr);
    EXPECT_EQ (d->getOpenPortIdentifier(), keys);

    juce::ValueTree (d->getValueTree()).setProperty (MidiInterface::midiDeviceNameId, "", nullptr);
    EXPECT_EQ (d->getOpenPortIdentifier(), "");
}

TEST_F (MidiInterfaceTest, AFailedOpenIsTriedAgain)
{
    // The refusal is set before the port is listed, so the attempt made during construction
    // already fails.
    midi->setOpenRefused ("Keys", true);
    auto keys = midi->addInput ("Keys");
    auto d = addDevice ("Keys");
    EXPECT_EQ (d->getOpenPortIdentifier(), "");

    midi->setOpenRefused ("Keys", false);
    ASSERT_TRUE (pumpUntil ([&] { return d->getOpenPortIdentifier() == keys; }, 5000));
}

TEST_F (MidiInterfaceTest, WithoutMidiTheDeviceStaysClosed)
{
    vorlet::MidiBackend::setCurrent (std::make_shared<vorlet::NoMidiBackend>());
    auto d = addDevice ("Keys");
    // Leaves time for port checks to run, so the device is shown to stay closed and not merely to
    // start that way.
    pump (700);
    EXPECT_EQ (d->getOpenPortIdentifier(), "");
}

TEST_F (MidiInterfaceTest, TheFactoryBuildsIt)
{
    MidiInterface::registerDeviceKind();
    EXPECT_TRUE (DeviceFactory::isRegistered ("MidiInterfaceDevice"));

    midi->addInput ("Keys");
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, "MidiInterfaceDevice", nullptr);
    node.setProperty (MidiInterface::midiDeviceNameId, "Keys", nullptr);
    manager->createDevice (node);

    // The id is read back from the node after createDevice(), which works because the manager and
    // this test share the same tree data.
    auto d = std::dynamic_pointer_cast<MidiInterface> (manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));
    ASSERT_NE (d, nullptr);
    EXPECT_NE (d->getOpenPortIdentifier(), "");
    manager->destroyDevice (d->getUniqueId());
    // This reference also keeps the device alive, so the port can only be expected to close once
    // it has gone as well as the manager's.
    d.reset();
    EXPECT_EQ (midi->getNumOpenInputs ("Keys"), 0);
}

TEST_F (MidiInterfaceTest, ReleasedOnAnotherThreadWhileMessagesFlow)
{
    midi->addInput ("Keys");
    std::atomic<bool> stop { false };

    std::thread sender ([&]
    {
        int n = 0;

        while (! stop)
        {
            // The remainder keeps the controller value within 0 to 127, however long the thread
            // runs.
            midi->inject ("Keys", juce::MidiMessage::controllerEvent (1, 7, n++ % 128));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 5; ++round)
    {
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (MidiInterface::midiDeviceNameId, "Keys", nullptr);
        auto d = std::make_shared<MidiInterface> (node);
        ASSERT_NE (d->getOpenPortIdentifier(), "");
        pump (20);

        // The last reference goes on a plain thread, as when a job held the device.
        std::thread releaser ([dev = std::move (d)] () mutable { dev.reset(); });
        // After the join the reset is complete, so the count below is read when the destructor has
        // finished, while the sender goes on injecting.
        releaser.join();
        EXPECT_EQ (midi->getNumOpenInputs ("Keys"), 0);
        pump (20);   // the port check goes on the message thread
    }

    stop = true;
    // The sender uses local variables by reference and must end before they do; the messages it
    // leaves behind are then drained before TearDown().
    sender.join();
    midi->waitUntilDelivered();
}
