/*
 * Checks that MidiOutputManager hands out stable indices for destination names, opens and reopens
 * the destinations as they come and go, and sends plain messages, timed notes and chords to them.
 * A name asked for becomes a reference, whose position in the list is its index; the virtual
 * source "Vorlet" has the fixed index -100. Opening happens on the message thread after a poll has
 * compared the destinations on the device-manager thread, so tests pump the message loop before
 * expecting an active reference. Messages with nowhere to go are dropped, which is shown by what
 * the in-memory backend did or did not record.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/MidiAndSystemOutputs.h"
#include "devices/MidiOutputManager.h"
#include "devices/OutputDeviceFactory.h"
#include "platform/InMemoryMidiBackend.h"

#include <thread>

using namespace vorlet::test;
using Bytes = std::vector<juce::uint8>;
using Recorded = vorlet::InMemoryMidiBackend::RecordedMessage;

namespace
{
    // Unlike a real start-up, SetUp() creates no virtual source, so each test decides whether
    // index -100 leads anywhere.
    class MidiOutputManagerTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            vorlet::MidiBackend::setCurrent (midi);
            outputs = MidiOutputManager::getInstance();
        }

        void TearDown() override
        {
            // Jobs that use the manager must have ended before it is deleted, and the backend is
            // withdrawn only after both the manager and the device thread are gone.
            EXPECT_TRUE (stopTakingDeviceJobs());
            MidiOutputManager::deleteInstance();
            DeviceThreadTest::TearDown();
            vorlet::MidiBackend::setCurrent (nullptr);
        }

        // Pumps the message loop while it waits, because references are opened there; a plain
        // sleep would block the very work it is waiting for. An unknown index counts as not yet
        // there, so the result is false once the time is up.
        bool waitUntilActive (int index, bool shouldBeActive = true, int timeoutMs = 5000)
        {
            return pumpUntil ([&]
            {
                auto ref = outputs->getReference (index);
                return ref != nullptr && ref->isActive() == shouldBeActive;
            }, timeoutMs);
        }

        /** The poll once, without waiting for the timer: the comparison on the
            device-manager thread, then the openings it asked for on the message thread. */
        void pollNow()
        {
            outputs->pollDestinations();
            ASSERT_TRUE (waitForDeviceJobs());
            // The device jobs only ask for the openings. They run on the message thread, which is
            // this one, so it has to be pumped for them to happen.
            pump (20);
        }

        static Bytes bytesOf (std::initializer_list<int> b)
        {
            Bytes out;
            for (auto x : b)
                out.push_back ((juce::uint8) x);
            return out;
        }

        std::vector<Bytes> bytesAt (const juce::String& endpoint) const
        {
            std::vector<Bytes> out;
            for (auto& r : midi->getRecorded (endpoint))
                out.push_back (r.bytes());
            return out;
        }

        std::shared_ptr<vorlet::InMemoryMidiBackend> midi = std::make_shared<vorlet::InMemoryMidiBackend>();
        MidiOutputManager* outputs = nullptr;
    };

    // JUCE counts channels from 1 while the status byte counts from 0, so cc (2, 2, 22) becomes
    // 0xB1, 2, 22.
    juce::MidiMessage cc (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
}

TEST_F (MidiOutputManagerTest, OwnVirtualSourceNeedsNoReference)
{
    EXPECT_EQ (outputs->getOutputIndex ("Vorlet"), MidiOutputManager::virtualOutputIndex);
    EXPECT_EQ (outputs->getOutputIndex ("Vorlet"), -100);
    EXPECT_EQ (outputs->getNumReferences(), 0);

    // Before the source exists, its messages are dropped.
    outputs->sendMessage (-100, cc (1, 20, 5));

    ASSERT_TRUE (outputs->createVirtualOutput());
    EXPECT_TRUE (outputs->hasVirtualOutput());

    // Other programs see it as a source.
    bool listed = false;
    // A virtual output is something other programs read from, which is why it is listed among the
    // inputs.
    for (auto& in : midi->getAvailableInputs())
        listed = listed || in.name == "Vorlet";
    EXPECT_TRUE (listed);

    outputs->sendMessage (-100, cc (1, 20, 7));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    // Nothing was cleared since the first send, so the single entry with value 7 also proves that
    // the earlier message with value 5 was dropped and not held back until the source existed.
    EXPECT_EQ (bytesAt ("Vorlet"), (std::vector<Bytes> { bytesOf ({ 0xB0, 20, 7 }) }));

    // Handing over a new source replaces the old one, which disappears.
    outputs->createVirtualOutput();
    int sources = 0;
    for (auto& in : midi->getAvailableInputs())
        sources += in.name == "Vorlet" ? 1 : 0;
    EXPECT_EQ (sources, 1);
}

TEST_F (MidiOutputManagerTest, RefusedVirtualSourceDropsItsMessages)
{
    midi->setVirtualPortsRefused (true);
    EXPECT_FALSE (outputs->createVirtualOutput());
    EXPECT_FALSE (outputs->hasVirtualOutput());

    outputs->sendMessage (-100, cc (1, 20, 7));
    outputs->sendNoteWithLength (-100, 1, 60, 100, 10);
    // Longer than the note's 10 ms, so a note off sent in spite of the refusal would be recorded
    // by now too.
    pump (50);
    EXPECT_TRUE (midi->getRecorded ("Vorlet").empty());
}

TEST_F (MidiOutputManagerTest, OneReferencePerNameAndIndicesInRequestOrder)
{
    midi->addOutput ("Synth A");
    midi->addOutput ("Synth B");

    // Asked for while the device-manager thread is busy: the references are listed at
    // once, so each index is its reference's position whatever the thread does.
    std::atomic<bool> release { false };
    // The job spins until release is set further down, so this call must only queue it; waiting
    // for it here would never end.
    ASSERT_TRUE (manager->callOnDeviceThread ([&] { while (! release) std::this_thread::yield(); }));

    const int a = outputs->getOutputIndex ("Synth A");
    const int b = outputs->getOutputIndex ("Synth B");
    EXPECT_EQ (a, 0);
    EXPECT_EQ (b, 1);
    EXPECT_EQ (outputs->getOutputIndex ("Synth A"), 0);
    EXPECT_EQ (outputs->getOutputIndex ("Synth B"), 1);
    EXPECT_EQ (outputs->getNumReferences(), 2);
    EXPECT_EQ (outputs->getReference (0)->getName(), "Synth A");
    EXPECT_EQ (outputs->getReference (1)->getName(), "Synth B");
    // Set before anything waits on the device-manager thread, which stays blocked until then.
    release = true;

    ASSERT_TRUE (waitUntilActive (a));
    ASSERT_TRUE (waitUntilActive (b));

    runOnDeviceThread ([&]
    {
        outputs->sendMessage (a, cc (1, 1, 11));
        outputs->sendMessage (b, cc (2, 2, 22));
    });

    ASSERT_TRUE (midi->waitForRecorded ("Synth A", 1));
    ASSERT_TRUE (midi->waitForRecorded ("Synth B", 1));
    // Different channels, numbers and values on the two outputs make swapped indices show up in
    // the bytes.
    EXPECT_EQ (bytesAt ("Synth A"), (std::vector<Bytes> { bytesOf ({ 0xB0, 1, 11 }) }));
    EXPECT_EQ (bytesAt ("Synth B"), (std::vector<Bytes> { bytesOf ({ 0xB1, 2, 22 }) }));
}

TEST_F (MidiOutputManagerTest, IndicesStayRightWhenTheDeviceThreadTakesNoJobs)
{
    midi->addOutput ("X");
    midi->addOutput ("Y");

    // The quit job ran: the device-manager thread accepts nothing any more.
    runOnDeviceThread ([&] { manager->stopRunningAndRunQueuedJobs(); });
    ASSERT_FALSE (manager->isRunning());

    // With no device jobs accepted, both the index and the opening have to come about without that
    // thread. The first request gives 0 and the second 1, as in the normal case.
    EXPECT_EQ (outputs->getOutputIndex ("X"), 0);
    EXPECT_EQ (outputs->getOutputIndex ("Y"), 1);
    ASSERT_TRUE (waitUntilActive (0));
    ASSERT_TRUE (waitUntilActive (1));

    outputs->sendMessage (1, cc (3, 3, 33));
    ASSERT_TRUE (midi->waitForRecorded ("Y", 1));
    // An index that was off by one would have put the message here.
    EXPECT_TRUE (midi->getRecorded ("X").empty());
}

TEST_F (MidiOutputManagerTest, MessagesForUnknownIndicesAndAbsentDestinationsAreDropped)
{
    midi->addOutput ("Present");
    const int missing = outputs->getOutputIndex ("Not Here");
    const int present = outputs->getOutputIndex ("Present");
    ASSERT_TRUE (waitUntilActive (present));
    pump (20);

    EXPECT_FALSE (outputs->getReference (missing)->isActive());
    EXPECT_FALSE (outputs->getReference (missing)->hasOutput());

    // Covers a reference without an open output, an index past the end of the list, and negative
    // ones, among them the two neighbours of -100, which must not be taken for the virtual source.
    for (int index : { missing, 7, -1, -99, -101 })
    {
        outputs->sendMessage (index, cc (1, 20, 1));
        outputs->sendNoteWithLength (index, 1, 60, 100, 1);
    }

    // Sent last as a marker: once it has arrived and a little time has passed, anything that
    // slipped through before it would be recorded too.
    outputs->sendMessage (present, cc (1, 20, 2));
    ASSERT_TRUE (midi->waitForRecorded ("Present", 1));
    pump (30);
    EXPECT_EQ (bytesAt ("Present"), (std::vector<Bytes> { bytesOf ({ 0xB0, 20, 2 }) }));
    EXPECT_EQ (midi->getRecorded ("Not Here").size(), 0u);
}

TEST_F (MidiOutputManagerTest, DestinationThatAppearsLaterIsOpenedByThePoll)
{
    const int index = outputs->getOutputIndex ("Late Synth");
    pump (20);
    ASSERT_FALSE (outputs->getReference (index)->isActive());

    // Polling while the name is absent must leave the reference in place, as the same index is
    // used again once the destination appears.
    pollNow();   // still absent: stays closed
    EXPECT_FALSE (outputs->getReference (index)->isActive());

    midi->addOutput ("Late Synth");
    pollNow();
    ASSERT_TRUE (waitUntilActive (index, true, 2000));

    outputs->sendMessage (index, cc (1, 21, 64));
    ASSERT_TRUE (midi->waitForRecorded ("Late Synth", 1));
}

TEST_F (MidiOutputManagerTest, DestinationThatRefusedToOpenIsTriedAgain)
{
    midi->addOutput ("Busy");
    midi->setOpenRefused ("Busy", true);

    const int index = outputs->getOutputIndex ("Busy");
    pump (30);
    EXPECT_FALSE (outputs->getReference (index)->isActive());
    // After a refused opening the reference holds no output, although its name is listed; the next
    // poll has to notice this and try again.
    EXPECT_FALSE (outputs->getReference (index)->hasOutput());

    midi->setOpenRefused ("Busy", false);
    pollNow();
    ASSERT_TRUE (waitUntilActive (index));
}

TEST_F (MidiOutputManagerTest, UnplugAndReplugFollowedByTheTimer)
{
    // Change messages are delivered later, by the message loop, and several may be merged into one
    // callback. The tests therefore pump and compare with at least 1, 2 and 3 instead of exact
    // counts.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } changes;

    outputs->addChangeListener (&changes);

    midi->addOutput ("Keys");
    const int index = outputs->getOutputIndex ("Keys");
    ASSERT_TRUE (waitUntilActive (index));
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 1; }));

    // Remembered because the replugged destination has the same name, and only the identifier
    // shows that it was opened anew.
    const auto firstId = outputs->getReference (index)->getOutput()->getIdentifier();

    // Unplugged: the 500 ms poll marks it inactive and its messages go nowhere.
    midi->remove ("Keys");
    // No pollNow() here: the manager's own timer has to find the change, and 3 s leaves room for
    // several of its 500 ms rounds.
    ASSERT_TRUE (waitUntilActive (index, false, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 2; }));
    outputs->sendMessage (index, cc (1, 20, 1));

    // Plugged back: reopened on its new identifier.
    midi->addOutput ("Keys");
    ASSERT_TRUE (waitUntilActive (index, true, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 3; }));
    EXPECT_NE (outputs->getReference (index)->getOutput()->getIdentifier(), firstId);

    outputs->sendMessage (index, cc (1, 20, 2));
    ASSERT_TRUE (midi->waitForRecorded ("Keys", 1));
    pump (30);
    // Only the value 2 arrives; the message sent while unplugged is lost for good and not
    // delivered after the replug.
    EXPECT_EQ (bytesAt ("Keys"), (std::vector<Bytes> { bytesOf ({ 0xB0, 20, 2 }) }));

    // The listener is a local object, so it has to be taken off before it goes out of scope.
    outputs->removeChangeListener (&changes);
}

TEST_F (MidiOutputManagerTest, NoteWithLengthEndsTheNoteOnTheOutputsOwnThread)
{
    ASSERT_TRUE (outputs->createVirtualOutput());

    // The arguments after the index are channel, note, velocity and length in ms. The call
    // schedules both messages at once, so nothing on the device-manager thread has to wait for the
    // note to end.
    runOnDeviceThread ([&] { outputs->sendNoteWithLength (-100, 2, 64, 90, 250); });
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));

    auto rec = midi->getRecorded ("Vorlet");
    ASSERT_EQ (rec.size(), 2u);
    EXPECT_EQ (rec[0].bytes(), bytesOf ({ 0x91, 64, 90 }));
    EXPECT_EQ (rec[1].bytes(), bytesOf ({ 0x81, 64, 0 }));
    // The gap between due times is exact because the second is derived from the first; only the
    // actual sending below may drift.
    EXPECT_DOUBLE_EQ (rec[1].dueMs - rec[0].dueMs, 250.0);

    // Each left at its time (never early; late only by scheduling on a loaded machine).
    for (auto& r : rec)
    {
        EXPECT_GE (r.timeMs, r.dueMs - 1.0);
        EXPECT_LE (r.timeMs, r.dueMs + 200.0);
    }
}

TEST_F (MidiOutputManagerTest, NoteWithLengthLimitsItsValues)
{
    ASSERT_TRUE (outputs->createVirtualOutput());

    struct Case { int channel, note, velocity, length; Bytes on, off; double gap; };
    // Channels are limited to 1 to 16, so 20 gives 0x9F and -3 gives 0x90. Notes wrap modulo 128:
    // 130 becomes 2 and -1 becomes 127. Velocities are limited, so 300 becomes 127 and -5 becomes
    // 0. The note off has to use the same limited channel and note as its note on, or the note
    // would never end.
    const Case cases[] = {
        { 0,  60,  100, 5,   bytesOf ({ 0x90, 60, 100 }), bytesOf ({ 0x80, 60, 0 }), 5 },
        { 20, 130, 300, 5,   bytesOf ({ 0x9F, 2, 127 }),  bytesOf ({ 0x8F, 2, 0 }), 5 },
        { -3, -1,  -5,  5,   bytesOf ({ 0x90, 127, 0 }),  bytesOf ({ 0x80, 127, 0 }), 5 },
        // A negative length never puts the note off before its note on.
        { 1,  61,  64,  -40, bytesOf ({ 0x90, 61, 64 }),  bytesOf ({ 0x80, 61, 0 }), 0 },
    };

    for (auto& c : cases)
    {
        midi->clearRecorded();
        outputs->sendNoteWithLength (-100, c.channel, c.note, c.velocity, c.length);
        ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));
        auto rec = midi->getRecorded ("Vorlet");
        ASSERT_EQ (rec.size(), 2u);
        EXPECT_EQ (rec[0].bytes(), c.on) << c.note;
        EXPECT_EQ (rec[1].bytes(), c.off) << c.note;
        EXPECT_DOUBLE_EQ (rec[1].dueMs - rec[0].dueMs, c.gap) << c.note;
    }
}

TEST_F (MidiOutputManagerTest, ChordPlaysStrummedAndStops)
{
    ASSERT_TRUE (outputs->createVirtualOutput());

    MidiChord chord (outputs);
    EXPECT_EQ (chord.getOutputIndex(), -100);
    EXPECT_EQ (chord.getVelocity(), 100);
    EXPECT_EQ (chord.getChannel(), 1);
    EXPECT_EQ (chord.getStrumInterval(), 0);

    for (int n : { 64, 60, 67, 60 })
        chord.addNote (n);

    // The notes come back sorted and without the second 60. The strum below follows this order,
    // not the order in which they were added.
    EXPECT_EQ (chord.getNotes(), (std::vector<int> { 60, 64, 67 }));

    chord.setStrumInterval (50);
    chord.setChannel (3);
    chord.setVelocity (200);

    runOnDeviceThread ([&] { chord.play(); });
    // The last message is due 1.6 s after the first, so the wait gets a longer limit than usual.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 6, 10000));

    auto rec = midi->getRecorded ("Vorlet");
    ASSERT_EQ (rec.size(), 6u);

    struct Expected { Bytes bytes; double at; };
    // Note i starts at i * 50 ms and ends 1500 ms after its own start, so the third runs from 100
    // to 1600. Channel 3 gives 0x92 and 0x82, and the velocity of 200 is limited to 127.
    const Expected expected[] = {
        { bytesOf ({ 0x92, 60, 127 }), 0 },    { bytesOf ({ 0x92, 64, 127 }), 50 },
        { bytesOf ({ 0x92, 67, 127 }), 100 },  { bytesOf ({ 0x82, 60, 0 }), 1500 },
        { bytesOf ({ 0x82, 64, 0 }), 1550 },   { bytesOf ({ 0x82, 67, 0 }), 1600 },
    };

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rec[i].bytes(), expected[i].bytes) << i;
        EXPECT_DOUBLE_EQ (rec[i].dueMs - rec[0].dueMs, expected[i].at) << i;
        EXPECT_GE (rec[i].timeMs, rec[i].dueMs - 1.0) << i;
        EXPECT_LE (rec[i].timeMs, rec[i].dueMs + 200.0) << i;
    }

    midi->clearRecorded();
    chord.stop();
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 3));
    // stop() sends a note off for each note even though the chord has already ended by itself, at
    // once and without a strum delay being asked for here.
    EXPECT_EQ (bytesAt ("Vorlet"), (std::vector<Bytes> { bytesOf ({ 0x82, 60, 0 }), bytesOf ({ 0x82, 64, 0 }),
                                                         bytesOf ({ 0x82, 67, 0 }) }));
}

TEST_F (MidiOutputManagerTest, ChordOnAClosedOutputSendsNothing)
{
    MidiChord chord (outputs);
    chord.addNote (60);
    chord.setOutputIndex (outputs->getOutputIndex ("Nowhere"));
    // The name gets index 0 although no such destination exists; having an index says nothing
    // about being open.
    EXPECT_EQ (chord.getOutputIndex(), 0);

    chord.play();
    chord.stop();
    pump (50);
    EXPECT_TRUE (midi->getRecorded ("Nowhere").empty());
    // Also checks the virtual source, to show that a chord on a closed output does not fall back
    // to it.
    EXPECT_TRUE (midi->getRecorded ("Vorlet").empty());
}

TEST_F (MidiOutputManagerTest, HelpersForStatusAndDataBytes)
{
    struct Case { int in, nibble, data; };
    // Each input goes through both helpers. The nibble is the channel limited to 1 to 16, minus 1,
    // so 17 gives 15. The data byte is the number modulo 128 and never negative, so -5 gives 123
    // and 128 gives 0.
    const Case cases[] = { { -5, 0, 123 }, { 0, 0, 0 }, { 1, 0, 1 }, { 16, 15, 16 }, { 17, 15, 17 },
                           { 128, 15, 0 }, { 130, 15, 2 }, { -1, 0, 127 }, { -128, 0, 0 } };

    for (auto& c : cases)
    {
        EXPECT_EQ (MidiOutputManager::channelNibble (c.in), c.nibble) << c.in;
        EXPECT_EQ (MidiOutputManager::dataByte (c.in), c.data) << c.in;
    }
}

// Sends from the device-manager thread while the message thread unplugs, replugs,
// polls and finally deletes the manager (clean under the thread sanitizer).
TEST_F (MidiOutputManagerTest, SendsWhileDestinationsComeAndGo)
{
    ASSERT_TRUE (outputs->createVirtualOutput());
    midi->addOutput ("Flaky");
    const int index = outputs->getOutputIndex ("Flaky");
    ASSERT_TRUE (waitUntilActive (index));

    std::atomic<bool> stop { false };
    // Asks for an index as well as sending, so the list of references is read here while the polls
    // on the test's thread work with the same destination.
    std::thread sender ([&]
    {
        while (! stop)
        {
            outputs->sendMessage (index, cc (1, 20, 1));
            outputs->sendNoteWithLength (-100, 1, 60, 1, 1);
            outputs->getOutputIndex ("Flaky");
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 5; ++round)
    {
        midi->remove ("Flaky");
        // Called directly and not through pollNow(), which would wait for the device jobs; this
        // way polls, openings and sends are left to overlap.
        outputs->pollDestinations();
        pump (10);
        midi->addOutput ("Flaky");
        outputs->pollDestinations();
        pump (20);
    }

    stop = true;
    // The sender uses the manager through a plain pointer, so it must have ended before
    // deleteInstance() below.
    sender.join();

    ASSERT_TRUE (waitForDeviceJobs());
    pollNow();
    // After all the changes the destination must still be usable under the index it got at the
    // start.
    ASSERT_TRUE (waitUntilActive (index));
    MidiOutputManager::deleteInstance();
    // Asks without creating, since getInstance() would make a new manager. TearDown() calls
    // deleteInstance() a second time, which must be harmless with no instance left.
    EXPECT_EQ (MidiOutputManager::getInstanceWithoutCreating(), nullptr);
}

TEST_F (MidiOutputManagerTest, StartUpWithoutMidiRunsOnWithoutTheVirtualSource)
{
    // Replaces the backend after SetUp() has already created the manager, so the set-up call below
    // has to use the backend that is current at that moment.
    vorlet::MidiBackend::setCurrent (std::make_shared<vorlet::NoMidiBackend>());

    // The result reports only the missing virtual source; the output kinds are registered all the
    // same, as the next checks show.
    EXPECT_FALSE (setUpMidiAndSystemOutputs());
    EXPECT_FALSE (outputs->hasVirtualOutput());
    EXPECT_TRUE (OutputDeviceFactory::isRegistered (OutputDeviceIds::MIDIOUTPUT));
    EXPECT_TRUE (OutputDeviceFactory::isRegistered (OutputDeviceIds::SPEECHOUTPUT));
    EXPECT_TRUE (OutputDeviceFactory::isRegistered (OutputDeviceIds::SYSTEMCONTROLOUTPUT));

    // Outputs still get their indices; their messages go nowhere.
    EXPECT_EQ (outputs->getOutputIndex ("Synth"), 0);
    pollNow();
    outputs->sendMessage (-100, cc (1, 20, 1));
    outputs->sendNoteWithLength (0, 1, 60, 100, 10);
    EXPECT_FALSE (outputs->getReference (0)->isActive());

    // Registrations are global and this fixture's TearDown() does not undo them, so they are
    // removed here; other tests expect to start with the kinds unregistered.
    for (auto& kind : { OutputDeviceIds::MIDIOUTPUT, OutputDeviceIds::SPEECHOUTPUT, OutputDeviceIds::SYSTEMCONTROLOUTPUT })
        OutputDeviceFactory::registerKind (kind, nullptr);
    DeviceFactory::registerDeviceClass (DeviceTypes::midiInterface, nullptr);
}
