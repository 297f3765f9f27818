/*
 * Plays ChordMachine without a user interface: make builds an INSTRUMENT node and a machine on it,
 * trigger and release stand in for its input combinations, and sent returns the MIDI bytes
 * recorded at the output. Settings are changed through the tree while the machine is live, or
 * driven from a fake device through drive. The scene flags are shared with the machine, and event
 * levels, solo count and mute are globals, so the fixture sets or resets them around each test.
 */
#include "support/MidiTestSupport.h"

#include "model/ChordMachine.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"

#include <cmath>
#include <limits>

using namespace vorlet::test;

namespace
{
    /** Records the notifications and changes of "ChordPlayed". */
    struct ChordPlayedRecorder : juce::ValueTree::Listener
    {
        // Registers on its own copy of the handle, since listeners belong to the ValueTree object;
        // the destructor takes it off again.
        explicit ChordPlayedRecorder (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~ChordPlayedRecorder() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
        {
            // Changes in child nodes arrive here too, so the node is compared as well as the
            // property.
            if (t == tree && p == ChordMachineIds::chordPlayed)
                values.push_back ((int) t[p]);
        }

        juce::ValueTree tree;
        std::vector<int> values;
    };

    struct ParameterRecorder : ChordMachine::Listener
    {
        void parameterValueChanged (const juce::Identifier& id, float value) override
        {
            calls.push_back ({ id.toString(), value });
        }
        std::vector<std::pair<juce::String, float>> calls;
    };

    class ChordMachineTest : public MidiThreadTest
    {
    protected:
        void SetUp() override
        {
            MidiThreadTest::SetUp();
            // With an inactive scene the machine plays nothing, so the fixture activates it before
            // any test triggers a chord.
            sceneFlags->active = true;
            // The levels are global and would otherwise keep what an earlier test left in them.
            for (auto& level : chordEventLevels)
                level = 0.0f;
        }

        void TearDown() override
        {
            // The machine goes before the MIDI and device fixture it plays through is torn down,
            // and SafeDeleter's instance goes after both.
            machine.reset();
            globalSoloCount = 0;
            globalMuteEnabled = false;
            MidiThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        /** A machine on a node whose chords hold the given notes (in that order). */
        void make (std::vector<std::vector<int>> chordNotes = {}, int mode = ChordMachine::gateMode)
        {
            // Without chords the list stays empty, which makes the machine fill in its defaults.
            // Only type and mode are set here; other properties are left to the machine.
            tree = juce::ValueTree ("INSTRUMENT", { { "Type", "CHORDMACHINE" }, { "Mode", mode } });
            juce::ValueTree list ("CHORDLIST");
            for (auto& notes : chordNotes)
            {
                juce::ValueTree chord ("CHORD", { { "Velocity", 100 }, { "NoteSpread", 0 } });
                juce::ValueTree noteList ("NOTELIST");
                for (int n : notes)
                    noteList.appendChild (juce::ValueTree ("NOTE", { { "MidiNumber", n } }), nullptr);
                chord.appendChild (noteList, nullptr);
                chord.appendChild (juce::ValueTree ("INPUTCOMBINATION"), nullptr);
                list.appendChild (chord, nullptr);
            }
            tree.appendChild (list, nullptr);
            machine = std::make_shared<ChordMachine> (tree, sceneFlags);
        }

        juce::ValueTree chord (int k) { return tree.getChildWithName ("CHORDLIST").getChild (k); }

        void trigger (int k, float value = 1.0f)
        {
            // The machine finds the chord by the combination object it is handed, so its own
            // pointer is passed. The index must be inside that list, which holds 12 even when
            // there are 14 chords.
            machine->eventTriggered (machine->getChordCombinations()[(size_t) k], value);
        }

        void release (int k)
        {
            machine->eventReleased (machine->getChordCombinations()[(size_t) k]);
        }

        /** Waits for `count` messages (and a little longer, so that extra ones show). */
        std::vector<MidiBytes> sent (size_t count)
        {
            EXPECT_TRUE (midi->waitForRecorded ("Vorlet", count));
            pump (30);
            return bytesAt ("Vorlet");
        }

        /** Drives a parameter from a device movement input to `value` (output range
            set so that input 1.0 gives it). */
        void drive (const juce::String& parameterId, float value)
        {
            if (device == nullptr)
                device = addFakeDevice (1);

            // The parameter nodes are not built by make; the machine has to have added them to the
            // tree already.
            auto node = tree.getChildWithName ("INSTRUMENTPARAMETERS").getChildWithProperty ("parameterId", parameterId);
            // The range runs between 0 and the value, with the lower end first: 140.7 gives 0 to
            // 140.7, and -3 gives -3 to 0.
            node.setProperty ("OutputMin", std::min (0.0f, value), nullptr);
            node.setProperty ("OutputMax", std::max (0.0f, value), nullptr);
            auto combination = node.getChildWithName ("INPUTCOMBINATION");
            // A second drive of the same parameter only changes the range and does not add the
            // input again.
            if (combination.getNumChildren() == 0)
                InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
            // The combination subscribes to the device on the device thread, so a value set before
            // that could be missed.
            ASSERT_TRUE (waitForDeviceJobs());

            // The wanted value is at the top of the range when positive and at the bottom when
            // negative, so -3 is reached with input 0.
            device->setInputValue (FakeDevice::inputId (0), value >= 0.0f ? 1.0f : 0.0f);
            ASSERT_TRUE (waitForDeviceJobs());
        }

        // Shared with the machine, so a test can switch the scene off under a running one.
        std::shared_ptr<SceneActivity> sceneFlags = std::make_shared<SceneActivity>();
        juce::ValueTree tree;
        std::shared_ptr<ChordMachine> machine;
        std::shared_ptr<FakeDevice> device;
    };
}

//==============================================================================
TEST_F (ChordMachineTest, ANewMachineGetsTwelveChordsAndALoadedOneKeepsAllOfItsChords)
{
    make();
    auto list = tree.getChildWithName ("CHORDLIST");
    ASSERT_EQ (list.getNumChildren(), 12);
    for (auto c : list)
    {
        EXPECT_EQ ((int) c["Velocity"], 100);
        EXPECT_EQ ((int) c["NoteSpread"], 0);
        EXPECT_EQ (c["ChordName"].toString(), "");
        // A missing property also reads as empty text, so its presence is checked separately.
        EXPECT_TRUE (c.hasProperty ("ChordName"));
        EXPECT_EQ (c.getChildWithName ("NOTELIST").getNumChildren(), 0);
        EXPECT_TRUE (c.getChildWithName ("INPUTCOMBINATION").isValid());
    }
    EXPECT_EQ ((int) tree["Mode"], 1);
    EXPECT_TRUE ((bool) tree["EndChordsUponSceneSwitch"]);
    EXPECT_EQ (machine->getNumChordPlayers(), 12);

    make (std::vector<std::vector<int>> (14));
    EXPECT_EQ (tree.getChildWithName ("CHORDLIST").getNumChildren(), 14);
    EXPECT_EQ (machine->getNumChordPlayers(), 14);
    // All 14 stored chords keep their players, but only the first 12 can be triggered by a
    // combination.
    EXPECT_EQ (machine->getChordCombinations().size(), 12u);
}

TEST_F (ChordMachineTest, ATriggerStrumsTheNotesUpwardsAtTheSpreadWithoutNoteOffs)
{
    make ({ { 64, 60, 67 } });
    chord (0).setProperty ("NoteSpread", 20, nullptr);
    // A second 60 is added on purpose: getNotes returns the notes sorted and without the
    // duplicate.
    chord (0).getChildWithName ("NOTELIST").appendChild (juce::ValueTree ("NOTE", { { "MidiNumber", 60 } }), nullptr);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 6));   // the audition of the added note
    EXPECT_EQ (machine->getChordPlayer (0)->getNotes(), (std::vector<int> { 60, 64, 67 }));
    // The six messages waited for are the audition's three note-ons and three note-offs. Clearing
    // any sooner would let late note-offs mix with the chord below.
    midi->clearRecorded();

    trigger (0);
    EXPECT_EQ (sent (3), (std::vector<MidiBytes> { midiBytes ({ 0x90, 60, 100 }), midiBytes ({ 0x90, 64, 100 }),
                                                   midiBytes ({ 0x90, 67, 100 }) }));

    const auto recorded = recordedAt ("Vorlet");
    ASSERT_EQ (recorded.size(), 3u);
    // The spread adds up from the first note: with 20 ms the three notes are due at 0, 20 and 40
    // ms.
    EXPECT_NEAR (recorded[1].dueMs - recorded[0].dueMs, 20.0, 1.0);
    EXPECT_NEAR (recorded[2].dueMs - recorded[0].dueMs, 40.0, 1.0);
    for (auto& r : recorded)   // late on a busy machine perhaps, but never before its time
        EXPECT_GE (r.timeMs, r.dueMs - 1.0);

    // Any stored spread is safe: the first note still starts at once.
    midi->clearRecorded();
    chord (0).setProperty ("NoteSpread", std::numeric_limits<int>::max(), nullptr);
    // At the largest int the second note is due almost 25 days later, so the trigger and
    // "SendChord" each give just the first note, 60.
    trigger (0);
    chord (0).sendPropertyChangeMessage ("SendChord");
    EXPECT_EQ (sent (2), (std::vector<MidiBytes> { midiBytes ({ 0x90, 60, 100 }), midiBytes ({ 0x90, 60, 100 }) }));
}

TEST_F (ChordMachineTest, TriggerModeEndsEveryChordFirstAndGateModeEndsAChordOnItsRelease)
{
    // Trigger mode: note-offs for every note of every chord, then the chord.
    make ({ { 60 }, { 62 } }, ChordMachine::triggerMode);
    // Nothing is sounding yet, but note-offs for both chords still come first: the machine ends
    // all chords without checking which are held.
    trigger (0);
    EXPECT_EQ (sent (3), (std::vector<MidiBytes> { midiBytes ({ 0x80, 60, 0 }), midiBytes ({ 0x80, 62, 0 }),
                                                   midiBytes ({ 0x90, 60, 100 }) }));
    midi->clearRecorded();

    trigger (1);
    EXPECT_EQ (sent (3), (std::vector<MidiBytes> { midiBytes ({ 0x80, 60, 0 }), midiBytes ({ 0x80, 62, 0 }),
                                                   midiBytes ({ 0x90, 62, 100 }) }));
    midi->clearRecorded();
    release (1);   // nothing in Trigger mode
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());

    // The machine follows a change of mode while it is running.
    tree.setProperty ("Mode", ChordMachine::gateMode, nullptr);
    trigger (0);
    trigger (1);
    EXPECT_EQ (sent (2), (std::vector<MidiBytes> { midiBytes ({ 0x90, 60, 100 }), midiBytes ({ 0x90, 62, 100 }) }));
    midi->clearRecorded();

    release (0);
    EXPECT_EQ (sent (1), (std::vector<MidiBytes> { midiBytes ({ 0x80, 60, 0 }) }));
    midi->clearRecorded();

    // "StopAllChords" and the scene's deactivation end everything.
    tree.sendPropertyChangeMessage ("StopAllChords");
    // Chord 0 was already released, yet it gets its note-off again along with chord 1.
    EXPECT_EQ (sent (2), (std::vector<MidiBytes> { midiBytes ({ 0x80, 60, 0 }), midiBytes ({ 0x80, 62, 0 }) }));
    midi->clearRecorded();
    machine->sceneDeactivated();
    EXPECT_EQ (sent (2).size(), 2u);
    midi->clearRecorded();
    // The property was never set by this test, so the deactivation above ran with the default,
    // true.
    tree.setProperty ("EndChordsUponSceneSwitch", false, nullptr);
    machine->sceneDeactivated();
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());
}

TEST_F (ChordMachineTest, EventsBelowTheThresholdAreOnlyLevelsAndInactiveScenesPlayNothing)
{
    // Only chords 0 and 3 have notes; using 3 shows that a level is stored under the chord's own
    // index.
    make ({ { 60 }, {}, {}, { 63 } });

    trigger (3, 0.3f);
    EXPECT_FLOAT_EQ (chordEventLevels[3].load(), 0.3f);
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());

    sceneFlags->active = false;
    trigger (0, 0.9f);
    // The level is stored even though the scene is inactive; only the playing is held back.
    EXPECT_FLOAT_EQ (chordEventLevels[0].load(), 0.9f);
    release (0);
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());

    // A combination that is not one of the chords is ignored.
    machine->eventTriggered (std::make_shared<InputCombination>(), 1.0f);
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());
}

TEST_F (ChordMachineTest, VelocityAndChannelAreLimitedToMidi)
{
    make ({ { 60 } });
    chord (0).setProperty ("Velocity", 90, nullptr);

    // A parameter stays driven once an input is attached, so the rows with drive set have to come
    // after those that expect the chord's own velocity.
    struct Case { const char* what; float driven; bool drive; juce::var channel; int status; int velocity; };
    // The status is 0x90 plus the channel minus 1, with the channel first limited to 1..16: 5
    // gives 0x94, 20 becomes 16 and gives 0x9f, 0 becomes 1 and gives 0x90. A velocity is cut to a
    // whole number, 33.9 to 33, and limited to 0..127.
    const Case cases[] = {
        { "own velocity",    0.0f,    false, 1,  0x90, 90 },
        { "channel 0",       0.0f,    false, 0,  0x90, 90 },
        { "channel 20",      0.0f,    false, 20, 0x9f, 90 },
        { "channel 5",       0.0f,    false, 5,  0x94, 90 },
        { "driven 140.7",    140.7f,  true,  1,  0x90, 127 },
        { "driven -3",       -3.0f,   true,  1,  0x90, 0 },
        { "driven 33.9",     33.9f,   true,  1,  0x90, 33 },
    };

    for (auto& c : cases)
    {
        tree.setProperty ("MidiChannel", c.channel, nullptr);
        if (c.drive)
            drive ("Velocity", c.driven);

        midi->clearRecorded();
        trigger (0);
        EXPECT_EQ (sent (1), (std::vector<MidiBytes> { midiBytes ({ c.status, 60, c.velocity }) })) << c.what;
    }
}

TEST_F (ChordMachineTest, ADrivenSpreadReplacesTheChordsAndReportsItsValue)
{
    make ({ { 60, 62 } });
    ParameterRecorder recorder;
    machine->addListener (&recorder);

    drive ("NoteSpread", 50.0f);
    // The value is set on the device side, and the report is waited for while messages are pumped.
    EXPECT_TRUE (pumpUntil ([&] { return ! recorder.calls.empty(); }, 2000));
    EXPECT_EQ (recorder.calls.back().first, "NoteSpread");
    EXPECT_FLOAT_EQ (recorder.calls.back().second, 50.0f);

    trigger (0);
    ASSERT_EQ (sent (2).size(), 2u);
    const auto recorded = recordedAt ("Vorlet");
    // The chord's own spread is 0, so the 50 ms between the notes can only come from the driven
    // parameter.
    EXPECT_NEAR (recorded[1].dueMs - recorded[0].dueMs, 50.0, 1.0);
    // The machine outlives this local recorder, so it must not keep a pointer to it.
    machine->removeListener (&recorder);
}

TEST_F (ChordMachineTest, AMutedMachineOnlyAuditionsAddedNotes)
{
    make ({ { 60 } });
    tree.setProperty ("Mute", true, nullptr);

    trigger (0);
    chord (0).sendPropertyChangeMessage ("SendChord");
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());

    chord (0).getChildWithName ("NOTELIST").appendChild (juce::ValueTree ("NOTE", { { "MidiNumber", 64 } }), nullptr);
    // The audition plays the whole chord, the old 60 included, and ignores the mute.
    EXPECT_EQ (sent (2), (std::vector<MidiBytes> { midiBytes ({ 0x90, 60, 100 }), midiBytes ({ 0x90, 64, 100 }) }));

    // An audition ends by itself, 1.5 s after each note-on.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 4, 5000));
    const auto recorded = recordedAt ("Vorlet");
    // Messages 0 and 1 are the note-ons and 2 is the first note-off, so 2 is compared with 0.
    EXPECT_NEAR (recorded[2].dueMs - recorded[0].dueMs, 1500.0, 1.0);

    // Unmuted, "SendChord" plays; a removed note is gone from the chord and nothing sounds.
    midi->clearRecorded();
    tree.setProperty ("Mute", false, nullptr);
    // Child 0 is the note 60, which leaves only 64 for the "SendChord" below.
    chord (0).getChildWithName ("NOTELIST").removeChild (0, nullptr);
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());
    chord (0).sendPropertyChangeMessage ("SendChord");
    EXPECT_EQ (sent (1), (std::vector<MidiBytes> { midiBytes ({ 0x90, 64, 100 }) }));
}

TEST_F (ChordMachineTest, EveryTriggerIsReportedAsChordPlayed)
{
    make ({ { 60 }, {}, {}, { 63 } });
    ChordPlayedRecorder recorder (tree);
    EXPECT_FALSE (tree.hasProperty ("ChordPlayed"));

    // Absent reads as 0: chord 0 only notifies.
    trigger (0);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.values.size() == 1; }, 2000));
    // The listener was called although nothing was stored, so a notification alone does not mean
    // that the property exists.
    EXPECT_FALSE (tree.hasProperty ("ChordPlayed"));

    trigger (3);
    // The stored value is already 3, and ValueTree does not notify for an unchanged value, so this
    // second trigger needs a notification of its own to be seen.
    trigger (3);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.values.size() == 3; }, 2000));
    EXPECT_EQ (recorder.values, (std::vector<int> { 0, 3, 3 }));
    EXPECT_EQ ((int) tree["ChordPlayed"], 3);
}

TEST_F (ChordMachineTest, AnEventFromADeviceFiresItsChordOnTheDeviceThread)
{
    auto events = addFakeDevice (1, InputKind::event);
    make ({ {}, { 65, 69 } });
    auto combination = chord (1).getChildWithName ("INPUTCOMBINATION");
    // The input is added to a machine that already runs, so the wait below lets its combination
    // subscribe before the event is set.
    InputCombination::addDeviceInput (combination, events->getUniqueId(), "input0", InputKind::event);
    ASSERT_TRUE (waitForDeviceJobs());

    events->setInputValue (FakeDevice::inputId (0), 0.8f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (sent (2), (std::vector<MidiBytes> { midiBytes ({ 0x90, 65, 100 }), midiBytes ({ 0x90, 69, 100 }) }));
    // The level is the event's strength, 0.8, while the notes keep the chord's velocity of 100.
    EXPECT_FLOAT_EQ (chordEventLevels[1].load(), 0.8f);

    // Gate mode: the combination's release, about 250 ms later, ends the chord.
    ASSERT_TRUE (pumpUntil ([&] { return bytesAt ("Vorlet").size() == 4; }, 3000));
    EXPECT_EQ (bytesAt ("Vorlet")[2], midiBytes ({ 0x80, 65, 0 }));
    EXPECT_EQ (bytesAt ("Vorlet")[3], midiBytes ({ 0x80, 69, 0 }));
}
