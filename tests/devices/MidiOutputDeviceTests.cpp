/*
 * Checks how a MidiOutputDevice turns a value and the settings in its node into MIDI bytes, and
 * how it fills in, follows and summarises that node. The fixture creates the MidiOutputManager on
 * an in-memory backend with its virtual source "Vorlet"; a value sent on the device-manager thread
 * goes from the device through the manager to an endpoint, where the bytes are recorded and
 * compared. Devices and tests share the same tree data, so changing a node changes the bound
 * device. The last used channel and the registered output kinds outlive a test, so TearDown() puts
 * them back.
 */
#include "support/DeviceTestSupport.h"

#include "devices/MidiOutputChoices.h"
#include "devices/MidiOutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/MappingOutput.h"
#include "platform/InMemoryMidiBackend.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vorlet::test;
using Bytes = std::vector<juce::uint8>;

namespace
{
    // Takes ints, so that computed bytes such as 0xB0 | nibble can stand in a braced list; a list
    // of bytes would reject them as narrowing.
    Bytes bytesOf (std::initializer_list<int> b)
    {
        Bytes out;
        for (auto x : b)
            out.push_back ((juce::uint8) x);
        return out;
    }

    // NoteLength, Mute and Solo are left out on purpose of the argument list: a device bound to
    // the node adds its defaults, and tests that need a length set it themselves.
    juce::ValueTree midiNode (int type, int channel, int number, const juce::String& port = "Vorlet")
    {
        juce::ValueTree n ("MIDIOUTPUT");
        n.setProperty ("MidiOutputPort", port, nullptr);
        n.setProperty ("MessageType", type, nullptr);
        n.setProperty ("Channel", channel, nullptr);
        n.setProperty ("MIDINumber", number, nullptr);
        return n;
    }

    class MidiOutputDeviceTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            vorlet::MidiBackend::setCurrent (midi);
            outputs = MidiOutputManager::getInstance();
            // The manager picks up the current backend, so the backend comes first and the source
            // last. If this assertion fails, GoogleTest skips the body of the test.
            ASSERT_TRUE (outputs->createVirtualOutput());
        }

        // Devices and mapping outputs go first, while the manager they send through still exists.
        // Device jobs are stopped before the manager is deleted, so that no job can reach a
        // deleted instance.
        void TearDown() override
        {
            devices.clear();
            mappingOutputs.clear();
            // A global that a test may have changed to 5. Left that way, it would decide the
            // channel of fresh outputs in later tests.
            lastUsedMidiChannel = 1;
            EXPECT_TRUE (stopTakingDeviceJobs());
            MidiOutputManager::deleteInstance();
            DeviceThreadTest::TearDown();
            vorlet::MidiBackend::setCurrent (nullptr);
            // A null builder takes the kind out again. FactoryBuildsTheMidiKind expects it to be
            // unregistered at its start, whichever tests ran before.
            OutputDeviceFactory::registerKind (OutputDeviceIds::MIDIOUTPUT, nullptr);
        }

        // setValueTree() writes the defaults into the caller's node, since the parameter is
        // another handle to the same data. The device is kept in the fixture, so it lives until
        // TearDown() even when the test drops the result.
        std::shared_ptr<MidiOutputDevice> bind (juce::ValueTree node)
        {
            auto d = std::make_shared<MidiOutputDevice>();
            d->setValueTree (node);
            devices.push_back (d);
            return d;
        }

        /** Sends the value from the device-manager thread and returns what reached the
            endpoint (waiting for `expected` messages; a short look when none are expected). */
        std::vector<Bytes> sendAndRecord (MidiOutputDevice& d, float value, size_t expected,
                                          const juce::String& endpoint = "Vorlet")
        {
            // Without this, messages of an earlier send would satisfy the wait and turn up in the
            // result.
            midi->clearRecorded();
            EXPECT_TRUE (runOnDeviceThread ([&] { d.sendValueToOutput (value); }));

            if (expected > 0)
                EXPECT_TRUE (midi->waitForRecorded (endpoint, expected));
            else
                pump (30);

            std::vector<Bytes> out;
            // Returns everything recorded so far, not just the expected number, so an extra
            // message that has already arrived makes the comparison fail.
            for (auto& r : midi->getRecorded (endpoint))
                out.push_back (r.bytes());
            return out;
        }

        std::shared_ptr<vorlet::InMemoryMidiBackend> midi = std::make_shared<vorlet::InMemoryMidiBackend>();
        MidiOutputManager* outputs = nullptr;
        std::vector<std::shared_ptr<MidiOutputDevice>> devices;
        std::vector<std::shared_ptr<MappingOutput>> mappingOutputs;
    };
}

TEST_F (MidiOutputDeviceTest, NodeGetsItsDefaults)
{
    juce::ValueTree node ("MIDIOUTPUT");
    node.setProperty ("Foreign", 3, nullptr);
    auto d = bind (node);

    EXPECT_EQ (node["MidiOutputPort"].toString(), "Vorlet");
    // Type 3 is a controller message. Together with the missing NoteLength, Mute and Solo the node
    // is completed in place, and the property that does not belong to it is removed.
    EXPECT_EQ ((int) node["MessageType"], 3);
    EXPECT_EQ ((int) node["Channel"], 1);
    EXPECT_EQ ((int) node["MIDINumber"], 60);
    EXPECT_EQ ((int) node["NoteLength"], 1000);
    EXPECT_FALSE ((bool) node["Mute"]);
    EXPECT_FALSE ((bool) node["Solo"]);
    EXPECT_FALSE (node.hasProperty ("Foreign"));

    EXPECT_EQ (d->getOutputIndex(), MidiOutputManager::virtualOutputIndex);
    // The virtual source has the fixed index -100 and needs no entry in the manager's list of
    // references.
    EXPECT_EQ (outputs->getNumReferences(), 0);
    EXPECT_FALSE (d->ignoresGlobalMute());

    // The default output: controller 60 on channel 1 of the virtual source.
    EXPECT_EQ (sendAndRecord (*d, 12.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xB0, 60, 12 }) }));
}

TEST_F (MidiOutputDeviceTest, ValuesBecomeMessages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { int type, channel, number; float value; std::vector<Bytes> expected; };
    // Seven-bit values are rounded and limited to 0 to 127. Pitch bend is limited to 0 to 16383
    // and split into low and high 7 bits: 20000 becomes 16383, sent as 0x7F 0x7F, and 129 = 1 *
    // 128 + 1 is sent as 1, 1. Numbers wrap where values are limited: -130 + 256 = 126. A program
    // change carries the value itself, so its number 60 is never sent.
    const Case cases[] = {
        { 3, 1, 20, 64.5f,  { bytesOf ({ 0xB0, 20, 64 }) } },     // halves to the even neighbour
        { 3, 1, 20, 65.5f,  { bytesOf ({ 0xB0, 20, 66 }) } },
        { 3, 1, 20, 64.49f, { bytesOf ({ 0xB0, 20, 64 }) } },
        { 3, 1, 20, -3.0f,  { bytesOf ({ 0xB0, 20, 0 }) } },
        { 3, 1, 20, 300.0f, { bytesOf ({ 0xB0, 20, 127 }) } },
        { 3, 1, 20, nan,    { bytesOf ({ 0xB0, 20, 0 }) } },
        { 3, 1, 20, inf,    { bytesOf ({ 0xB0, 20, 127 }) } },
        { 3, 16, 7, 1.0f,   { bytesOf ({ 0xBF, 7, 1 }) } },
        { 4, 1, 60, 20000.0f, { bytesOf ({ 0xE0, 0x7F, 0x7F }) } },
        { 4, 1, 60, 8192.0f,  { bytesOf ({ 0xE0, 0x00, 0x40 }) } },
        { 4, 3, 60, 129.0f,   { bytesOf ({ 0xE2, 0x01, 0x01 }) } },
        { 4, 1, 60, -5.0f,    { bytesOf ({ 0xE0, 0x00, 0x00 }) } },
        { 0, 0, 60, 100.0f, { bytesOf ({ 0x90, 60, 100 }) } },    // channel 0 goes out on 1
        { 0, 20, 60, 100.0f, { bytesOf ({ 0x9F, 60, 100 }) } },   // channel 20 on 16
        { 0, 1, 130, 1.0f,  { bytesOf ({ 0x90, 2, 1 }) } },       // number modulo 128
        { 0, 1, -1, 1.0f,   { bytesOf ({ 0x90, 127, 1 }) } },     // never a negative data byte
        { 3, 1, -130, 5.0f, { bytesOf ({ 0xB0, 126, 5 }) } },
        { 1, 2, 61, 99.0f,  { bytesOf ({ 0x81, 61, 0 }) } },      // a note off ignores the value
        { 5, 2, 60, 5.4f,   { bytesOf ({ 0xC1, 5 }) } },
        { 5, 1, 60, 128.0f, { bytesOf ({ 0xC0, 127 }) } },
        { 6, 1, 60, 1.0f,   {} },                                  // unknown type: nothing
        { -1, 1, 60, 1.0f,  {} },
    };

    // A single device stays bound for the whole table and has to pick up each property as it
    // changes.
    auto node = midiNode (3, 1, 20);
    auto d = bind (node);

    for (auto& c : cases)
    {
        node.setProperty ("MessageType", c.type, nullptr);
        node.setProperty ("Channel", c.channel, nullptr);
        node.setProperty ("MIDINumber", c.number, nullptr);

        // For the unknown types the expected size is 0, so the helper only looks for a short while
        // and the result must be empty.
        EXPECT_EQ (sendAndRecord (*d, c.value, c.expected.size()), c.expected)
            << "type " << c.type << " channel " << c.channel << " number " << c.number << " value " << c.value;
    }
}

// Every stored channel at or below 1 goes out on channel 1, every one at or above 16 on
// channel 16, for each kind of message (the lowest int included).
TEST_F (MidiOutputDeviceTest, StoredChannelsAreLimitedForEveryMessageKind)
{
    // The channel has to be limited to 1 to 16 before 1 is taken off for the status byte; the
    // other way round, the lowest int would overflow.
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();

    struct Case { int channel, nibble; };
    const Case cases[] = { { lowest, 0 }, { lowest + 1, 0 }, { -7, 0 }, { 0, 0 }, { 1, 0 },
                           { 16, 15 }, { 17, 15 }, { highest, 15 } };

    auto node = midiNode (3, 1, 127);
    // Kept short because the note with length at the end of each round waits for its note off.
    node.setProperty ("NoteLength", 5, nullptr);
    auto d = bind (node);

    for (auto& c : cases)
    {
        node.setProperty ("Channel", c.channel, nullptr);
        SCOPED_TRACE (c.channel);

        node.setProperty ("MessageType", 3, nullptr);
        EXPECT_EQ (sendAndRecord (*d, 5.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xB0 | c.nibble, 127, 5 }) }));

        node.setProperty ("MessageType", 0, nullptr);
        EXPECT_EQ (sendAndRecord (*d, 7.0f, 1), (std::vector<Bytes> { bytesOf ({ 0x90 | c.nibble, 127, 7 }) }));

        node.setProperty ("MessageType", 4, nullptr);
        EXPECT_EQ (sendAndRecord (*d, 8192.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xE0 | c.nibble, 0, 0x40 }) }));

        node.setProperty ("MessageType", 5, nullptr);
        EXPECT_EQ (sendAndRecord (*d, 9.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xC0 | c.nibble, 9 }) }));

        // A note with length sends two messages, so the helper waits for both. The note off uses
        // the same limited channel and has velocity 0.
        node.setProperty ("MIDINumber", 68, nullptr);
        node.setProperty ("MessageType", 2, nullptr);
        EXPECT_EQ (sendAndRecord (*d, 10.0f, 2), (std::vector<Bytes> { bytesOf ({ 0x90 | c.nibble, 68, 10 }),
                                                                       bytesOf ({ 0x80 | c.nibble, 68, 0 }) }));
        // Put back for the next round, whose controller and note messages expect number 127 again.
        node.setProperty ("MIDINumber", 127, nullptr);

    }
}

TEST_F (MidiOutputDeviceTest, NoteWithLengthTakesItsLengthFromTheNode)
{
    auto node = midiNode (2, 2, 64);
    node.setProperty ("NoteLength", 250, nullptr);
    auto d = bind (node);

    midi->clearRecorded();
    // sendAndRecord() is not used here because it returns only the bytes, and this test also needs
    // the times.
    ASSERT_TRUE (runOnDeviceThread ([&] { d->sendValueToOutput (89.6f); }));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));

    auto rec = midi->getRecorded ("Vorlet");
    ASSERT_EQ (rec.size(), 2u);
    EXPECT_EQ (rec[0].bytes(), bytesOf ({ 0x91, 64, 90 }));
    EXPECT_EQ (rec[1].bytes(), bytesOf ({ 0x81, 64, 0 }));
    // Due times are compared exactly, since both come from one calculation. The times of actual
    // sending get a tolerance instead: 1 ms early for rounding, and 200 ms late for a busy
    // machine.
    EXPECT_DOUBLE_EQ (rec[1].dueMs - rec[0].dueMs, 250.0);
    EXPECT_GE (rec[1].timeMs, rec[1].dueMs - 1.0);
    EXPECT_LE (rec[1].timeMs, rec[1].dueMs + 200.0);

    // A negative length ends the note together with its start, never before it.
    node.setProperty ("NoteLength", -500, nullptr);
    midi->clearRecorded();
    ASSERT_TRUE (runOnDeviceThread ([&] { d->sendValueToOutput (10.0f); }));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));
    rec = midi->getRecorded ("Vorlet");
    EXPECT_EQ (rec[0].bytes(), bytesOf ({ 0x91, 64, 10 }));
    EXPECT_EQ (rec[1].bytes(), bytesOf ({ 0x81, 64, 0 }));
    // With -500 the gap becomes 0, and the recorded order still has the note on first; a note off
    // ahead of it would leave the note sounding.
    EXPECT_DOUBLE_EQ (rec[1].dueMs, rec[0].dueMs);
}

TEST_F (MidiOutputDeviceTest, SummaryAndTypeNames)
{
    struct Case { int type, channel, number; const char* summary; const char* name; };
    // Pitch bend and program change leave out the number, as neither sends it. A type outside 0 to
    // 5 gets a fixed text in both functions.
    const Case cases[] = {
        { 0, 1, 60, "ON 1/60", "Note On" },
        { 1, 2, 61, "OFF 2/61", "Note Off" },
        { 2, 3, 62, "NL 3/62", "Note with Length" },
        { 3, 1, 20, "CC 1/20", "Control Change" },
        { 4, 3, 60, "PB 3", "Pitch Bend" },
        { 5, 16, 60, "PC 16", "Program Change" },
        { 9, 1, 60, "FIX", "Midi Type Name Error" },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (MidiOutputDevice::getSummary (midiNode (c.type, c.channel, c.number)), c.summary);
        EXPECT_EQ (MidiOutputDevice::getMessageTypeName (c.type), c.name);
    }

    // A node without values reads with the defaults.
    EXPECT_EQ (MidiOutputDevice::getSummary (juce::ValueTree ("MIDIOUTPUT")), "CC 1/60");
}

TEST_F (MidiOutputDeviceTest, DestinationsByNameShareOneReference)
{
    auto a = bind (midiNode (3, 1, 20, "Synth"));
    auto b = bind (midiNode (3, 1, 21, "Synth"));
    auto cNode = midiNode (3, 1, 22, "Vorlet");
    auto c = bind (cNode);

    // Both devices name "Synth" and so share index 0. The third uses the virtual source, which
    // does not count as a reference.
    EXPECT_EQ (a->getOutputIndex(), 0);
    EXPECT_EQ (b->getOutputIndex(), 0);
    EXPECT_EQ (c->getOutputIndex(), -100);
    EXPECT_EQ (outputs->getNumReferences(), 1);

    // The destination is not there yet: dropped. It appears: the poll opens it.
    EXPECT_TRUE (sendAndRecord (*a, 1.0f, 0, "Synth").empty());
    midi->addOutput ("Synth");
    // The poll compares the destinations on the device-manager thread and then opens them on the
    // message thread. So the jobs are awaited first, and then the message loop is pumped until the
    // reference is active.
    outputs->pollDestinations();
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (pumpUntil ([&] { return outputs->getReference (0)->isActive(); }));
    EXPECT_EQ (sendAndRecord (*b, 5.0f, 1, "Synth"), (std::vector<Bytes> { bytesOf ({ 0xB0, 21, 5 }) }));

    // Changing the port turns it into an index again.
    cNode.setProperty ("MidiOutputPort", "Other", nullptr);
    // A name not seen before gets the next index. Going back to "Synth" finds index 0 again, so
    // the count ends at 2 after three changes of port.
    EXPECT_EQ (c->getOutputIndex(), 1);
    cNode.setProperty ("MidiOutputPort", "Synth", nullptr);
    EXPECT_EQ (c->getOutputIndex(), 0);
    cNode.setProperty ("MidiOutputPort", "Vorlet", nullptr);
    EXPECT_EQ (c->getOutputIndex(), -100);
    EXPECT_EQ (outputs->getNumReferences(), 2);
    EXPECT_EQ (sendAndRecord (*c, 6.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xB0, 22, 6 }) }));
}

TEST_F (MidiOutputDeviceTest, ChannelChangesBecomeTheLastUsedChannel)
{
    // Compares addresses: the device hands out the shared objects themselves, so a change made
    // through either name is seen through the other.
    EXPECT_EQ (&MidiOutputDevice::lastUsedChannel(), &lastUsedMidiChannel);
    EXPECT_EQ (&MidiOutputDevice::preferredControllerNumbers(), &controllerChoices());
    ASSERT_EQ (MidiOutputDevice::preferredControllerNumbers().size(), 126u);

    auto node = midiNode (3, 7, 20);
    auto d = bind (node);
    // The node was bound with channel 7, yet the global still holds 1; only a later change to the
    // property counts.
    EXPECT_EQ (lastUsedMidiChannel.load(), 1);   // reading a node is not a change

    node.setProperty ("Channel", 5, nullptr);
    EXPECT_EQ (lastUsedMidiChannel.load(), 5);

    node.setProperty ("MIDINumber", 9, nullptr);  // other properties leave it
    EXPECT_EQ (lastUsedMidiChannel.load(), 5);
}

// A new MIDI output in an arrangement whose controller outputs on channel 1 use 20 and
// 21 becomes controller 22 on channel 1 (also when an output reaches channel 1 or
// number 20 only as it is sent); once the user set any MIDI output's channel to
// 5, the next new one is on channel 5.
TEST_F (MidiOutputDeviceTest, FreshOutputsStartOnTheLastChannelWithAFreeController)
{
    // Has to come before the first addOutput(), as the mapping outputs rely on the factory to
    // build the device for a MIDIOUTPUT child.
    MidiOutputDevice::registerKind();

    // The full chain from arrangement through scene to output list is built because the numbers in
    // use are looked for across the arrangement, not in one output alone.
    juce::ValueTree arrangement ("ARRANGEMENT");
    juce::ValueTree scene ("SCENE");
    juce::ValueTree list ("MAPPINGOUTPUTLIST");
    scene.appendChild (list, nullptr);
    arrangement.appendChild (scene, nullptr);

    auto addOutput = [&] (juce::ValueTree midiChild)
    {
        juce::ValueTree out ("MAPPINGOUTPUT");
        out.setProperty ("Name", "x", nullptr);
        list.appendChild (out, nullptr);
        mappingOutputs.push_back (std::make_shared<MappingOutput> (out));
        // Appended last, when the MappingOutput already exists and its node is in the list. That
        // way the child arrives as a newly added output, with the rest of the arrangement within
        // reach. The returned handle shows what was filled in.
        out.appendChild (midiChild, nullptr);
        return midiChild;
    };

    // Counted as they go out: channel 0 is sent on 1, number 148 as 20.
    addOutput (midiNode (3, 0, 148));
    auto second = addOutput (midiNode (3, 1, 21));
    addOutput (midiNode (0, 1, 22));   // a note output: not a controller

    // An empty node marks a fresh output. Controllers 20 and 21 are taken on channel 1, while the
    // note output with number 22 does not count, so 22 is the first free choice.
    auto fresh = addOutput (juce::ValueTree ("MIDIOUTPUT"));
    EXPECT_EQ ((int) fresh["Channel"], 1);
    EXPECT_EQ ((int) fresh["MIDINumber"], 22);
    EXPECT_EQ ((int) fresh["MessageType"], 3);
    EXPECT_EQ (fresh["MidiOutputPort"].toString(), "Vorlet");

    // Takes the device that the MappingOutput built for the node, not one made by the test, so the
    // chosen settings are proven to reach the bytes sent.
    auto device = std::dynamic_pointer_cast<MidiOutputDevice> (mappingOutputs.back()->getOutputDeviceForNode (fresh));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (sendAndRecord (*device, 3.0f, 1), (std::vector<Bytes> { bytesOf ({ 0xB0, 22, 3 }) }));

    // Moves controller 21 to channel 5 and makes 5 the last used channel. The next output
    // therefore starts there, and 20 is free because its user is still on channel 1.
    second.setProperty ("Channel", 5, nullptr);
    auto next = addOutput (juce::ValueTree ("MIDIOUTPUT"));
    EXPECT_EQ ((int) next["Channel"], 5);
    EXPECT_EQ ((int) next["MIDINumber"], 20);   // channel 5 only has 21 in use
}

TEST_F (MidiOutputDeviceTest, FactoryBuildsTheMidiKind)
{
    // Holds only because each TearDown() of this fixture removes the kind again.
    EXPECT_FALSE (OutputDeviceFactory::isRegistered (OutputDeviceIds::MIDIOUTPUT));
    MidiOutputDevice::registerKind();
    auto d = OutputDeviceFactory::build (juce::ValueTree ("MIDIOUTPUT"));
    EXPECT_NE (dynamic_cast<MidiOutputDevice*> (d.get()), nullptr);
}
