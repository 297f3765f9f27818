/*
 * Exercises the MIDI backend interface, mostly through an in-memory backend that needs no
 * sequencer. Tests add ports, open them by identifier, inject messages and read what a listener
 * collected or what an output recorded. Input callbacks come on a thread of the backend, so a test
 * calls waitUntilDelivered before it judges what arrived or did not arrive. An input port hears
 * messages only between start and stop. Further tests cover the backend without a sequencer, timed
 * output, virtual ports, refused openings and ports that live longer than their backend.
 */
#include "support/TestSupport.h"

#include "platform/InMemoryMidiBackend.h"

#include <atomic>
#include <thread>

using namespace vorlet;

namespace
{
    /** Collects what arrives, with the thread and the source it came from. */
    struct Collector : MidiInputListener
    {
        struct Item
        {
            // Kept only to compare which port a message came from. The name is stored as text
            // beside it, so it can be read without touching the port again.
            MidiInputPort* source;
            juce::String sourceName;
            std::thread::id thread;
            std::vector<juce::uint8> bytes;
        };

        // Runs on the delivering thread while the test may be reading, hence the lock. The bytes
        // are copied because the message is only a reference belonging to the caller.
        void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& m) override
        {
            auto* d = m.getRawData();
            const std::lock_guard<std::mutex> sl (lock);
            items.push_back ({ source, source->getName(), std::this_thread::get_id(),
                               { d, d + m.getRawDataSize() } });
        }

        // Returns a copy, so a test can index and iterate while further messages are being
        // appended.
        std::vector<Item> get() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return items;
        }

        // Mutable so that the const get() can lock it.
        mutable std::mutex lock;
        std::vector<Item> items;
    };

    // Gives the raw bytes of a message, so expected and received messages can be compared exactly,
    // status byte included.
    std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
    {
        auto* d = m.getRawData();
        return { d, d + m.getRawDataSize() };
    }

    // Keeps the order of the port list, so comparing with a literal list checks the order as well
    // as the names.
    juce::StringArray names (const juce::Array<MidiPortInfo>& ports)
    {
        juce::StringArray result;

        for (auto& p : ports)
            result.add (p.name);

        return result;
    }
}

//==============================================================================
TEST (NoMidiTest, WithoutASequencerTheProgramRunsOnAndSaysSoOnce)
{
    test::TempFolder temp;
    // The notice is given once per process; without this reset an earlier test could already have
    // used it up.
    MidiBackend::resetNoticeForTesting();

    // Both backends are created inside the capture, since the point is that the second one adds no
    // further notice.
    testing::internal::CaptureStdout();
    auto a = MidiBackend::createDefault (temp / "no-seq");
    auto b = MidiBackend::createDefault (temp / "no-seq");
    auto out = juce::String (testing::internal::GetCapturedStdout());

    // Equal first and last positions rule out a second notice, but they are also equal, at -1,
    // when there is none. The next check rules that out.
    EXPECT_EQ (out.indexOf (MidiBackend::noMidiNotice()), out.lastIndexOf (MidiBackend::noMidiNotice()));
    EXPECT_TRUE (out.contains (MidiBackend::noMidiNotice()));

    Collector c;
    // The backend is a usable object even without MIDI: its lists are empty and each attempt to
    // open or create a port gives null, so callers need to check the port and not the backend.
    EXPECT_FALSE (a->isAvailable());
    EXPECT_TRUE (a->getAvailableInputs().isEmpty());
    EXPECT_TRUE (a->getAvailableOutputs().isEmpty());
    EXPECT_EQ (a->openInput ("any", &c), nullptr);
    EXPECT_EQ (a->openOutput ("any"), nullptr);
    EXPECT_EQ (a->createVirtualOutput ("Vorlet"), nullptr);
    EXPECT_EQ (a->createVirtualInput ("Vorlet Control", &c), nullptr);
}

TEST (NoMidiTest, TheDefaultOnThisMachineFollowsTheSequencerDevice)
{
    // Clearing the current backend makes the next current() choose the default afresh, whatever an
    // earlier test had installed.
    MidiBackend::setCurrent (nullptr);
    auto backend = MidiBackend::current();
    ASSERT_NE (backend, nullptr);
    // The expectation is worked out from the machine, so the test holds both with and without a
    // sequencer device.
    EXPECT_EQ (backend->isAvailable(), juce::File ("/dev/snd/seq").exists());
    EXPECT_EQ (MidiBackend::current(), backend);   // chosen once

    auto memory = std::make_shared<InMemoryMidiBackend>();
    MidiBackend::setCurrent (memory);
    EXPECT_EQ (MidiBackend::current(), memory);
    MidiBackend::setCurrent (nullptr);
    // The test still owns the in-memory backend here, so a newly made default cannot happen to
    // have the same address.
    EXPECT_NE (MidiBackend::current(), memory);
}

//==============================================================================
TEST (InMemoryMidiTest, PortsAppearAndVanishAtRunTime)
{
    InMemoryMidiBackend midi;
    EXPECT_TRUE (midi.getAvailableInputs().isEmpty());

    auto keys = midi.addInput ("Keys");
    auto pads = midi.addInput ("Pads");
    auto synth = midi.addOutput ("Synth");

    EXPECT_EQ (names (midi.getAvailableInputs()), juce::StringArray ({ "Keys", "Pads" }));
    EXPECT_EQ (names (midi.getAvailableOutputs()), juce::StringArray ({ "Synth" }));
    // The identifier returned by addInput is the one the list shows, and it is what openInput
    // takes.
    EXPECT_EQ (midi.getAvailableInputs()[0].identifier, keys);
    EXPECT_NE (keys, pads);

    Collector c;
    auto port = midi.openInput (keys, &c);
    ASSERT_NE (port, nullptr);
    port->start();
    EXPECT_EQ (port->getName(), "Keys");
    EXPECT_EQ (port->getIdentifier(), keys);
    EXPECT_EQ (midi.openInput (synth, &c), nullptr) << "a destination is not a source";
    EXPECT_EQ (midi.openOutput (keys), nullptr) << "a source is not a destination";

    // Unplugged: gone from the list, nothing more arrives on the old port.
    midi.remove ("Keys");
    EXPECT_EQ (names (midi.getAvailableInputs()), juce::StringArray ({ "Pads" }));
    // With no port of that name present, inject reports false at once and there is no delivery to
    // wait for.
    EXPECT_FALSE (midi.inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    EXPECT_EQ (midi.openInput (keys, &c), nullptr);

    // Plugged in again: a new identifier; the old port stays dead, a new one hears it.
    auto keysAgain = midi.addInput ("Keys");
    // Identifiers are not reused for a port of the same name, so a saved identifier does not
    // silently lead to the new port.
    EXPECT_NE (keysAgain, keys);
    Collector c2;
    auto port2 = midi.openInput (keysAgain, &c2);
    ASSERT_NE (port2, nullptr);
    port2->start();

    EXPECT_TRUE (midi.inject ("Keys", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100)));
    ASSERT_TRUE (midi.waitUntilDelivered());
    // The first collector's port was started and never stopped, so its silence comes from the
    // unplugging alone.
    EXPECT_TRUE (c.get().empty());
    ASSERT_EQ (c2.get().size(), 1u);
    // A note-on for channel 1 has status 0x90, followed by note 61 and velocity 100.
    EXPECT_EQ (c2.get()[0].bytes, (std::vector<juce::uint8> { 0x90, 61, 100 }));
}

TEST (InMemoryMidiTest, InjectedMessagesArriveInOrderOnTheBackendsThreadWithTheirSource)
{
    InMemoryMidiBackend midi;
    // Two ports share one name and get separate identifiers; the same collector listens to both,
    // so only the source pointer tells them apart.
    auto first = midi.addInput ("Twin");
    auto second = midi.addInput ("Twin");

    Collector c;
    auto a = midi.openInput (first, &c);
    auto b = midi.openInput (second, &c);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    // Nothing before start.
    midi.inject (first, juce::MidiMessage::controllerEvent (1, 7, 1));
    // Waiting first gives the empty check its meaning: the message has been dealt with and is not
    // merely still on its way.
    ASSERT_TRUE (midi.waitUntilDelivered());
    EXPECT_TRUE (c.get().empty());

    a->start();
    b->start();

    // From another thread, by identifier: only that one of the two "Twin" ports.
    std::thread injector ([&]
    {
        for (int i = 0; i < 50; ++i)
            midi.inject (second, juce::MidiMessage::controllerEvent (16, 7, i));
    });
    // Joined before the next injection, so the fifty controller messages are certain to be queued
    // ahead of the program change.
    injector.join();

    // By name: every present port of that name.
    midi.inject ("Twin", juce::MidiMessage::programChange (2, 5));
    ASSERT_TRUE (midi.waitUntilDelivered());

    auto items = c.get();
    // Fifty messages for the second port, plus one program change for each of the two ports: 50 +
    // 2 = 52.
    ASSERT_EQ (items.size(), 52u);

    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (items[(size_t) i].source, b.get());
        // Channel 16 is sent as 15 in the low half of the status byte, so 0xB0 becomes 0xBF.
        EXPECT_EQ (items[(size_t) i].bytes, (std::vector<juce::uint8> { 0xBF, 7, (juce::uint8) i }));
        EXPECT_NE (items[(size_t) i].thread, std::this_thread::get_id());
        // One single thread delivers, and not the injecting one or the test's, so a listener's
        // callbacks for this backend do not overlap.
        EXPECT_EQ (items[(size_t) i].thread, items[0].thread);
    }

    EXPECT_EQ (items[50].sourceName, "Twin");
    // Which of the twins hears the program change first is left open; they only have to be
    // different ports.
    EXPECT_NE (items[50].source, items[51].source);

    // Raw bytes the MIDI parser would never produce still arrive as they are.
    const juce::uint8 odd[] = { 0x90, 0x80, 0x10 };
    midi.inject (first, juce::MidiMessage (odd, 3));
    ASSERT_TRUE (midi.waitUntilDelivered());
    EXPECT_EQ (c.get().back().bytes, (std::vector<juce::uint8> { 0x90, 0x80, 0x10 }));

    // Nothing after stop.
    a->stop();
    b->stop();
    midi.inject ("Twin", juce::MidiMessage::programChange (2, 6));
    ASSERT_TRUE (midi.waitUntilDelivered());
    // The 52 from before and the one raw message make 53; the program change sent after both stops
    // adds nothing.
    EXPECT_EQ (c.get().size(), 53u);
}

TEST (InMemoryMidiTest, StopWaitsForARunningCallback)
{
    // The flag is raised for the whole 100 ms of the callback and the count goes up only at its
    // end, so an early return from stop() would be visible in both.
    struct Slow : MidiInputListener
    {
        void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override
        {
            inside = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            inside = false;
            ++calls;
        }

        std::atomic<bool> inside { false };
        std::atomic<int> calls { 0 };
    } slow;

    InMemoryMidiBackend midi;
    auto id = midi.addInput ("Slow");
    auto port = midi.openInput (id, &slow);
    port->start();
    midi.inject (id, juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1));

    // Spins until the callback has been entered. Stopping earlier could prevent the callback
    // altogether and the test would show nothing about waiting.
    while (! slow.inside)
        std::this_thread::yield();

    port->stop();
    EXPECT_FALSE (slow.inside);
    // The count reads 1 only if stop() waited for the last statement of the callback.
    EXPECT_EQ (slow.calls, 1);
    port.reset();   // safe now: no callback can follow
    midi.inject (id, juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1));
    EXPECT_TRUE (midi.waitUntilDelivered());
    EXPECT_EQ (slow.calls, 1);
}

TEST (InMemoryMidiTest, OutputsRecordWhatArrivesWithItsTime)
{
    InMemoryMidiBackend midi;
    auto synth = midi.addOutput ("Synth");
    auto out = midi.openOutput (synth);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getName(), "Synth");

    // Read from the clock before sending, so the recorded time can be checked against a lower
    // bound.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    out->sendMessageNow (juce::MidiMessage::controllerEvent (1, 20, 64));
    auto rec = midi.getRecorded ("Synth");
    ASSERT_EQ (rec.size(), 1u);
    EXPECT_EQ (rec[0].bytes(), (std::vector<juce::uint8> { 0xB0, 20, 64 }));
    EXPECT_GE (rec[0].timeMs, before);
    EXPECT_EQ (rec[0].endpointIdentifier, synth);
    // Recordings can be asked for by identifier as well as by name.
    EXPECT_EQ (midi.getRecorded (synth).size(), 1u);

    // A timed block goes out from the port's own thread, each message at its time.
    midi.clearRecorded();
    // Timed blocks are sent by this thread, so it is started before the block is handed over.
    out->startBackgroundThread();

    juce::MidiBuffer block;
    // The latest event is added first on purpose of order: a MidiBuffer sorts by sample position
    // and keeps events at the same position in the order they were added, so notes 60 and 64 go
    // out before the note-off.
    block.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 250);
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    const double start = juce::Time::getMillisecondCounter();
    // At 1000 samples per second one sample is one millisecond, so the event at sample 250 is due
    // at start + 250.
    out->sendBlockOfMessages (block, start, 1000.0);

    ASSERT_TRUE (midi.waitForRecorded ("Synth", 3));
    rec = midi.getRecorded ("Synth");
    ASSERT_EQ (rec.size(), 3u);
    EXPECT_EQ (rec[0].bytes(), (std::vector<juce::uint8> { 0x90, 60, 100 }));
    EXPECT_EQ (rec[1].bytes(), (std::vector<juce::uint8> { 0x90, 64, 100 }));
    EXPECT_EQ (rec[2].bytes(), (std::vector<juce::uint8> { 0x80, 60, 0 }));
    EXPECT_DOUBLE_EQ (rec[0].dueMs, start);
    EXPECT_DOUBLE_EQ (rec[2].dueMs, start + 250.0);

    // Never early; late only by what a loaded machine may add.
    for (auto& r : rec)
    {
        EXPECT_GE (r.timeMs, r.dueMs - 1.0);
        EXPECT_LT (r.timeMs, r.dueMs + 1000.0);
    }

    // Stopping the thread drops what has not left yet.
    midi.clearRecorded();
    juce::MidiBuffer later;
    later.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 1), 0);
    // Due a minute ahead, so it is certainly still pending when the thread is stopped.
    out->sendBlockOfMessages (later, juce::Time::getMillisecondCounter() + 60000.0, 1000.0);
    out->stopBackgroundThread();
    out->startBackgroundThread();
    out->sendMessageNow (juce::MidiMessage::noteOn (1, 71, (juce::uint8) 1));
    ASSERT_EQ (midi.getRecorded ("Synth").size(), 1u);
    // The second byte is the note number: 71 is the message sent directly, not the pending 70.
    EXPECT_EQ (midi.getRecorded ("Synth")[0].bytes()[1], 71);
}

TEST (InMemoryMidiTest, AnUnpluggedDestinationReceivesNothing)
{
    InMemoryMidiBackend midi;
    auto out = midi.openOutput (midi.addOutput ("Synth"));
    ASSERT_NE (out, nullptr);

    // The port object stays valid after its destination is gone; sending through it is allowed and
    // simply leaves no record.
    midi.remove ("Synth");
    out->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    EXPECT_TRUE (midi.getRecorded ("Synth").empty());
    EXPECT_TRUE (midi.getAvailableOutputs().isEmpty());
}

TEST (InMemoryMidiTest, VirtualPortsAreSeenFromTheOtherSide)
{
    InMemoryMidiBackend midi;
    Collector control, reader;

    // Our virtual source appears among the inputs, and what we send through it is
    // recorded and reaches whoever opened it.
    auto source = midi.createVirtualOutput ("Vorlet");
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (names (midi.getAvailableInputs()), juce::StringArray ({ "Vorlet" }));
    // Directions swap at the border: the output created here is an input to everyone else, so it
    // is opened by the identifier found in the input list.
    auto in = midi.openInput (midi.getAvailableInputs()[0].identifier, &reader);
    in->start();
    source->sendMessageNow (juce::MidiMessage::controllerEvent (3, 21, 99));
    ASSERT_TRUE (midi.waitUntilDelivered());
    ASSERT_EQ (reader.get().size(), 1u);
    EXPECT_EQ (reader.get()[0].bytes, bytesOf (juce::MidiMessage::controllerEvent (3, 21, 99)));
    EXPECT_EQ (midi.getRecorded ("Vorlet").size(), 1u);

    // Our virtual destination appears among the outputs; other programs send to it.
    auto dest = midi.createVirtualInput ("Vorlet Control", &control);
    ASSERT_NE (dest, nullptr);
    // A virtual input needs start() like an opened one before its listener hears anything.
    dest->start();
    EXPECT_EQ (names (midi.getAvailableOutputs()), juce::StringArray ({ "Vorlet Control" }));
    EXPECT_TRUE (midi.inject ("Vorlet Control", juce::MidiMessage::noteOn (1, 127, (juce::uint8) 90)));
    ASSERT_TRUE (midi.waitUntilDelivered());
    ASSERT_EQ (control.get().size(), 1u);
    // The listener is given the very port object that createVirtualInput returned, so a caller can
    // recognise its own port.
    EXPECT_EQ (control.get()[0].source, dest.get());
    EXPECT_EQ (control.get()[0].sourceName, "Vorlet Control");

    // Gone with their owners.
    source.reset();
    dest.reset();
    EXPECT_TRUE (midi.getAvailableInputs().isEmpty());
    EXPECT_TRUE (midi.getAvailableOutputs().isEmpty());
}

TEST (InMemoryMidiTest, RefusalsLikeAFailingMidiLayer)
{
    InMemoryMidiBackend midi;
    Collector c;
    auto keys = midi.addInput ("Keys");
    auto synth = midi.addOutput ("Synth");

    // Refusal is set by port name, while opening goes by identifier. The port stays listed but
    // cannot be opened.
    midi.setOpenRefused ("Keys", true);
    midi.setOpenRefused ("Synth", true);
    midi.setVirtualPortsRefused (true);
    EXPECT_EQ (midi.openInput (keys, &c), nullptr);
    EXPECT_EQ (midi.openOutput (synth), nullptr);
    EXPECT_EQ (midi.createVirtualOutput ("Vorlet"), nullptr);
    EXPECT_EQ (midi.createVirtualInput ("Vorlet Control", &c), nullptr);

    midi.setOpenRefused ("Keys", false);
    auto port = midi.openInput (keys, &c);
    EXPECT_NE (port, nullptr);
    // The count follows the life of the port object: 1 while it is held and 0 once it is
    // destroyed, although start() was never called.
    EXPECT_EQ (midi.getNumOpenInputs ("Keys"), 1);
    port.reset();
    EXPECT_EQ (midi.getNumOpenInputs ("Keys"), 0);
}

TEST (InMemoryMidiTest, PortsMayOutliveTheBackend)
{
    // Declared outside the inner block so that both ports are still held when the backend is
    // destroyed, with the input started and the output's thread running.
    std::unique_ptr<MidiOutputPort> out;
    std::unique_ptr<MidiInputPort> in;
    Collector c;

    {
        InMemoryMidiBackend midi;
        out = midi.createVirtualOutput ("Vorlet");
        in = midi.openInput (midi.getAvailableInputs()[0].identifier, &c);
        in->start();
        out->startBackgroundThread();
    }

    // Sending without a backend must do no harm; there is nowhere left to look for the message.
    out->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1));
    // Released explicitly because the collector was declared later and would otherwise be
    // destroyed before the port that refers to it.
    in.reset();
    out.reset();
    // Reaching this line is the result: the test is about the calls above returning without a
    // crash.
    SUCCEED();
}
