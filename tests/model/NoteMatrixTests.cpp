/*
 * Checks how a NoteMatrix turns movements into notes taken from its melodies, and how edits of the
 * ValueTree reach those melodies. A movement arrives with a melody's combination, its value picks
 * a place in that melody's sorted notes, and a note is played when the picked note differs from
 * the last one. Results are read from three places: the bytes recorded at "Vorlet", the melody's
 * lastMappedNote and lastRandomNote, and the listener callbacks. MIDI and callbacks arrive later
 * than the call that causes them, so tests wait or pump before they compare. Notes are also heard
 * when they are added to a melody and when the current melody is played back.
 */
#include "support/MidiTestSupport.h"

#include "model/EngineValues.h"
#include "model/NoteMatrix.h"
#include "model/SafeDeleter.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace vorlet::test;

namespace
{
    // Keeps the callbacks in the order they arrive. The vectors have no lock, so a callback must
    // not run while a test reads them.
    struct NoteRecorder : NoteMatrix::Listener
    {
        void notePlayed (int n) override                                    { notes.push_back (n); }
        void parameterValueChanged (const juce::Identifier& id, float v) override { parameters.push_back ({ id.toString(), v }); }
        std::vector<int> notes;
        std::vector<std::pair<juce::String, float>> parameters;
    };

    class NoteMatrixTest : public MidiThreadTest
    {
    protected:
        // Builds no matrix: tests shape the tree first, mostly through make(), because what the
        // constructor finds in the tree decides what it adds.
        void SetUp() override
        {
            MidiThreadTest::SetUp();
            sceneFlags->active = true;
        }

        // The recorder is taken off before the matrix is released, and the matrix goes before the
        // base fixture. The null check covers a test that stops before it has built a matrix. The
        // globals are put back for the next test.
        void TearDown() override
        {
            if (matrix != nullptr)
                matrix->removeListener (&recorder);
            matrix.reset();
            globalSoloCount = 0;
            globalMuteEnabled = false;
            MidiThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        /** A matrix whose melody 0 holds `notes` (number, creation time) in node order. */
        void make (std::vector<std::pair<int, juce::int64>> notes = {}, int noteOrder = 1)
        {
            // The notes are in the tree before the matrix is built, so they are loaded without
            // being auditioned, unlike notes appended later. Only melody 0 is written here; the
            // constructor adds the others. The default order 1 sorts by creation time.
            tree = juce::ValueTree ("INSTRUMENT", { { "Type", "NOTEMATRIX" } });
            juce::ValueTree melody ("MELODY", { { "NoteOrder", noteOrder } });
            juce::ValueTree notesNode ("NOTES");
            for (auto& [number, time] : notes)
                notesNode.appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", number }, { "CreationTimeMs", time } }), nullptr);
            melody.appendChild (notesNode, nullptr);
            juce::ValueTree list ("MELODYLIST");
            list.appendChild (melody, nullptr);
            tree.appendChild (list, nullptr);

            matrix = std::make_shared<NoteMatrix> (tree, sceneFlags);
            matrix->addListener (&recorder);
        }

        juce::ValueTree melodyNode (int m) { return tree.getChildWithName ("MELODYLIST").getChild (m); }
        // The reference belongs to the current matrix and must not be kept across another make(),
        // which replaces that matrix.
        Melody& melody (int m)             { return matrix->getMelody (m); }

        // The combination is what names the melody: the matrix finds the one it belongs to, and
        // the call carries no index.
        void move (float x, int m = 0)     { matrix->movementInputReceived (melody (m).getCombination(), x); }

        /** The note numbers of the note-ons that reached "Vorlet" so far. */
        std::vector<int> notesOn()
        {
            std::vector<int> out;
            for (auto& b : bytesAt ("Vorlet"))
                if ((b[0] & 0xf0) == 0x90)
                    out.push_back (b[1]);
            return out;
        }

        std::shared_ptr<SceneActivity> sceneFlags = std::make_shared<SceneActivity>();
        juce::ValueTree tree;
        std::shared_ptr<NoteMatrix> matrix;
        NoteRecorder recorder;
    };
}

//==============================================================================
TEST_F (NoteMatrixTest, ANewMatrixGetsTwelveMelodiesWithTheirDefaults)
{
    // The node has no "MELODYLIST", so everything checked below was added by the constructor. The
    // tree handle shared with the matrix shows those additions directly.
    tree = juce::ValueTree ("INSTRUMENT", { { "Type", "NOTEMATRIX" } });
    matrix = std::make_shared<NoteMatrix> (tree, sceneFlags);

    EXPECT_EQ ((int) tree["CurrentMelody"], 0);
    EXPECT_TRUE ((bool) tree["EndNotesUponSceneSwitch"]);
    EXPECT_TRUE ((bool) tree["RetriggerNotesWithQualifiers"]);

    auto list = tree.getChildWithName ("MELODYLIST");
    ASSERT_EQ (list.getNumChildren(), 12);
    for (auto m : list)
    {
        const char* expected[] = { "NoteLengthInMs", "Velocity", "NoteOrder", "InputMin", "InputMax" };
        // Keeps the index loop inside expected[]; the order of the properties is part of what is
        // checked.
        ASSERT_EQ (m.getNumProperties(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (m.getPropertyName (i).toString(), expected[i]);
        EXPECT_EQ ((int) m["NoteLengthInMs"], 1000);
        EXPECT_EQ ((int) m["Velocity"], 100);
        EXPECT_EQ ((int) m["NoteOrder"], 1);
        EXPECT_EQ ((double) m["InputMin"], 0.0);
        EXPECT_EQ ((double) m["InputMax"], 1.0);
        ASSERT_EQ (m.getNumChildren(), 2);
        EXPECT_TRUE (m.getChild (0).hasType ("NOTES"));
        EXPECT_TRUE (m.getChild (1).hasType ("INPUTCOMBINATION"));
    }
}

TEST_F (NoteMatrixTest, MelodiesKeepTheirNotesInTheChosenOrder)
{
    make ({ { 64, 1 }, { 60, 2 }, { 67, 3 } });

    struct Case { int order; std::vector<int> notes; };
    // Orders 1 and 2 sort by creation time, rising and falling, 4 by falling number, and 0, 3 and
    // 5 by rising number. Order 1 comes back at the end to show that the creation times survive
    // the sorts by number.
    const Case cases[] = {
        { 1, { 64, 60, 67 } }, { 2, { 67, 60, 64 } }, { 3, { 60, 64, 67 } },
        { 5, { 60, 64, 67 } }, { 0, { 60, 64, 67 } }, { 4, { 67, 64, 60 } }, { 1, { 64, 60, 67 } },
    };

    for (auto& c : cases)
    {
        melodyNode (0).setProperty ("NoteOrder", c.order, nullptr);
        EXPECT_EQ (melody (0).getNoteNumbers(), c.notes) << c.order;
    }

    // Equal times: the lower note first, in both time orders; absent times read as 0.
    make ({ { 64, 5 }, { 60, 5 }, { 50, 9 } });
    EXPECT_EQ (melody (0).getNoteNumbers(), (std::vector<int> { 60, 64, 50 }));
    melodyNode (0).setProperty ("NoteOrder", 2, nullptr);
    EXPECT_EQ (melody (0).getNoteNumbers(), (std::vector<int> { 50, 60, 64 }));
    melodyNode (0).setProperty ("NoteOrder", 1, nullptr);
    melodyNode (0).getChildWithName ("NOTES").appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", 70 } }), nullptr);
    EXPECT_EQ (melody (0).getNoteNumbers(), (std::vector<int> { 70, 60, 64, 50 }));
}

TEST_F (NoteMatrixTest, TheDeviceThreadSeesAMelodyReReadWholeNeverHalfFilled)
{
    // The melody starts in order 3 and the first change below sets 4, so each setProperty() is a
    // real change. Setting an equal value would notify no listener, and the melody would not be
    // read again.
    make ({ { 60, 1 }, { 62, 2 }, { 64, 3 }, { 65, 4 }, { 67, 5 }, { 69, 6 }, { 71, 7 }, { 72, 8 } }, 3);
    const std::vector<int> rising { 60, 62, 64, 65, 67, 69, 71, 72 };
    const std::vector<int> falling (rising.rbegin(), rising.rend());

    // Reads the list as the note matrix does while a movement arrives: under the
    // melody's lock, from another thread, as often as it can.
    std::atomic<bool> stop { false };
    // The reader only counts. The expectations are checked on the test's own thread after the
    // join.
    std::atomic<int> reads { 0 }, wrong { 0 };
    std::promise<void> started;
    // No ASSERT may stand between here and join(): it would return from the test with a joinable
    // thread, and destroying that ends the program.
    std::thread reader ([&]
    {
        bool first = true;
        while (! stop.load())
        {
            const auto numbers = melody (0).getNoteNumbers();
            if (numbers != rising && numbers != falling)
                ++wrong;
            ++reads;
            // A promise can be set only once, so the flag lets the first read alone report. The
            // changes begin after that, when the reader is known to be running.
            if (std::exchange (first, false))
                started.set_value();
        }
    });
    started.get_future().wait();

    // Every change of note order reads the melody again; the changes go on until the
    // reader has looked often while they ran (on a busy machine it may be held off).
    for (int i = 0; i < 2000 || reads.load() < 50; ++i)
        melodyNode (0).setProperty ("NoteOrder", i % 2 == 0 ? 4 : 3, nullptr);

    stop = true;
    reader.join();
    EXPECT_GT (reads.load(), 1);
    EXPECT_EQ (wrong.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F (NoteMatrixTest, AddingAuditionsTheNoteAndDuplicatesAndRemovalsKeepTheListRight)
{
    make ({ { 60, 1 } }, 3);
    melodyNode (0).setProperty ("NoteLengthInMs", 30, nullptr);
    melodyNode (0).setProperty ("Velocity", 90, nullptr);
    auto node = melodyNode (0);

    // A duplicate node is heard but not added.
    node.getChildWithName ("NOTES").appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", 60 } }), nullptr);
    // Two messages, one on and one off, also show that the 60 already present when the matrix was
    // built was not auditioned.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));
    EXPECT_EQ (bytesAt ("Vorlet"), (std::vector<MidiBytes> { midiBytes ({ 0x90, 60, 90 }), midiBytes ({ 0x80, 60, 0 }) }));
    const auto recorded = recordedAt ("Vorlet");
    EXPECT_NEAR (recorded[1].dueMs - recorded[0].dueMs, 30.0, 1.0);
    EXPECT_EQ (melody (0).getNoteNumbers(), (std::vector<int> { 60 }));
    EXPECT_EQ (recorder.notes, std::vector<int>());   // auditions are not reported

    // The editor's helpers: no duplicates added, every duplicate removed.
    NoteMatrix::addNote (node, 60);
    // Only 62 is new, so the recorded total rises from 2 to 4; addNote() with 60 neither adds a
    // node nor sounds.
    NoteMatrix::addNote (node, 62);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 4));
    // The three nodes are the first 60, its duplicate appended by hand, and 62 at index 2, which
    // carries a creation time set by addNote() itself.
    EXPECT_EQ (node.getChildWithName ("NOTES").getNumChildren(), 3);
    EXPECT_GT ((juce::int64) node.getChildWithName ("NOTES").getChild (2)["CreationTimeMs"], (juce::int64) 1600000000000);
    EXPECT_EQ (melody (0).getNoteNumbers(), (std::vector<int> { 60, 62 }));

    melody (0).lastMappedNote = 62;
    melody (0).lastRandomNote = 60;
    NoteMatrix::removeNote (node, 62);
    // Removing 62 leaves it as the last mapped note although the melody no longer holds it. The
    // value returns to -1 when the removal of both 60 nodes empties the melody, while
    // lastRandomNote stays as it was.
    EXPECT_EQ (melody (0).lastMappedNote.load(), 62);
    NoteMatrix::removeNote (node, 60);
    EXPECT_EQ (node.getChildWithName ("NOTES").getNumChildren(), 0);
    EXPECT_EQ (melody (0).getNumNotes(), 0);
    EXPECT_EQ (melody (0).lastMappedNote.load(), -1);
    EXPECT_EQ (melody (0).lastRandomNote.load(), 60);

    // A note outside MIDI is never sent; a melody without notes tree adds nothing.
    midi->clearRecorded();
    NoteMatrix::addNote (node, 200);
    juce::ValueTree bare ("MELODY");
    NoteMatrix::addNote (bare, 60);
    EXPECT_EQ (bare.getNumChildren(), 0);
    // Silence can only be checked after giving a wrong note the chance to arrive, hence the wait
    // for the device jobs and the pump.
    ASSERT_TRUE (waitForDeviceJobs());
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());
}

TEST_F (NoteMatrixTest, AMovementWalksThroughTheSortedNotesPlayingEachNewOneOnce)
{
    make ({ { 64, 1 }, { 60, 2 }, { 67, 3 } }, 3);
    melodyNode (0).setProperty ("NoteLengthInMs", 20, nullptr);

    struct Case { float x; int note; };
    // Values beyond the range stop at the first or last note. Of the seven moves, 0.55 and 1.0
    // land on the note already picked, which leaves five notes and, with their note-offs, ten
    // messages.
    const Case cases[] = { { 0.0f, 60 }, { 0.5f, 64 }, { 0.55f, 64 }, { 0.9f, 67 }, { 1.0f, 67 }, { -4.0f, 60 }, { 9.0f, 67 } };

    for (auto& c : cases)
    {
        move (c.x);
        EXPECT_EQ (melody (0).lastMappedNote.load(), c.note) << c.x;
    }

    EXPECT_TRUE (pumpUntil ([&] { return recorder.notes.size() == 5; }, 2000));
    EXPECT_EQ (recorder.notes, (std::vector<int> { 60, 64, 67, 60, 67 }));
    EXPECT_TRUE (midi->waitForRecorded ("Vorlet", 10));
    EXPECT_EQ (notesOn(), (std::vector<int> { 60, 64, 67, 60, 67 }));

    // The input range narrows the walk; a zero-width range always picks the first note.
    melodyNode (0).setProperty ("InputMin", 0.2, nullptr);
    melodyNode (0).setProperty ("InputMax", 0.8, nullptr);
    // inputRange is 0.8 - 0.2 = 0.6 and scale is its reciprocal. The move to 0.45 is then (0.45 -
    // 0.2) * 1.6667, about 0.42 of the way, which picks the middle note.
    EXPECT_NEAR (melody (0).getRange().inputRange.load(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (melody (0).getRange().scale.load(), 1.6667f, 1.0e-3f);
    move (0.45f);
    EXPECT_EQ (melody (0).lastMappedNote.load(), 64);
    melodyNode (0).setProperty ("InputMax", 0.2, nullptr);
    move (0.9f);
    EXPECT_EQ (melody (0).lastMappedNote.load(), 60);

    // Not a number, another combination, an empty melody: nothing.
    move (std::numeric_limits<float>::quiet_NaN());
    // This combination belongs to no melody, so the value has nowhere to go.
    matrix->movementInputReceived (std::make_shared<InputCombination>(), 0.5f);
    move (0.5f, 3);
    EXPECT_EQ (melody (0).lastMappedNote.load(), 60);
    EXPECT_EQ (melody (3).lastMappedNote.load(), -1);
}

TEST_F (NoteMatrixTest, MuteSoloAndTheSceneRuleStopTheWalk)
{
    make ({ { 60, 1 }, { 72, 2 } });

    tree.setProperty ("Mute", true, nullptr);
    move (0.0f);
    tree.setProperty ("Mute", false, nullptr);
    globalSoloCount = 1;
    move (0.0f);
    // The matrix's own solo satisfies the solo rule, so only the inactive scene stops the third
    // move.
    tree.setProperty ("Solo", true, nullptr);
    sceneFlags->active = false;
    move (0.0f);
    // A blocked move must not be remembered as the last mapped note. If it were, the move to 0.0
    // after the scene becomes active would count as unchanged and stay silent.
    EXPECT_EQ (melody (0).lastMappedNote.load(), -1);   // the same position plays once the scene acts

    sceneFlags->active = true;
    move (0.0f);
    EXPECT_EQ (melody (0).lastMappedNote.load(), 60);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    EXPECT_EQ (notesOn(), (std::vector<int> { 60 }));
}

TEST_F (NoteMatrixTest, RandomOrderPlaysAMemberOfTheMelodyForEveryNewPosition)
{
    make ({ { 60, 1 }, { 64, 2 }, { 67, 3 }, { 71, 4 } }, 5);
    melodyNode (0).setProperty ("NoteLengthInMs", 10, nullptr);

    // Neighbouring positions map to different notes, so each of the eight moves plays. The same
    // position twice in a row would not.
    const float positions[] = { 0.0f, 0.3f, 0.6f, 0.9f, 0.0f, 0.9f, 0.3f, 0.6f };
    for (float x : positions)
        move (x);

    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 16));
    const auto played = notesOn();
    ASSERT_EQ (played.size(), std::size (positions));
    const std::set<int> members { 60, 64, 67, 71 };
    for (int n : played)
        EXPECT_EQ (members.count (n), 1u) << n;

    // Two notes are tracked in random order. lastRandomNote is the one that sounded;
    // lastMappedNote is the one the position stands for, here 67 for 0.6 in the rising list, and
    // it decides whether the next move is new.
    EXPECT_EQ (melody (0).lastRandomNote.load(), played.back());
    EXPECT_EQ (melody (0).lastMappedNote.load(), 67);
}

TEST_F (NoteMatrixTest, AQualifierPressedAgainReplaysTheLastNoteOnce)
{
    auto device = addFakeDevice ({ InputKind::movement, InputKind::qualifier });
    make ({ { 60, 1 }, { 64, 2 } }, 3);
    melodyNode (0).setProperty ("NoteLengthInMs", 10, nullptr);
    auto combination = melodyNode (0).getChildWithName ("INPUTCOMBINATION");
    // Both inputs go into the melody's own combination, so the qualifier gates the movement of
    // this melody. The values then travel from the device, not through move().
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input1", InputKind::qualifier);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_EQ (melody (0).getCombination()->getNumIdentifiers(), 2);

    // Waits after each value, so that every step has been handled before the next. The sequence
    // below depends on that order.
    auto set = [&] (int input, float v)
    {
        device->setInputValue (FakeDevice::inputId (input), v);
        ASSERT_TRUE (waitForDeviceJobs());
    };

    set (1, 1.0f);      // qualifier on
    set (0, 0.9f);      // plays 64
    set (1, 0.0f);      // off
    set (0, 0.8f);      // ends the movement
    set (1, 1.0f);      // on again
    set (0, 0.9f);      // the same position: 64 once more, by the retrigger
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 4));
    // Four messages are the two expected notes; the pump leaves time for a third one to appear.
    pump (30);
    EXPECT_EQ (notesOn(), (std::vector<int> { 64, 64 }));

    // The same steps are now silent: 0.9 still maps to 64, which is already the last mapped note,
    // and nothing else asks for a repeat.
    tree.setProperty ("RetriggerNotesWithQualifiers", false, nullptr);
    midi->clearRecorded();
    set (1, 0.0f);
    set (0, 0.8f);
    set (1, 1.0f);
    set (0, 0.9f);
    ASSERT_TRUE (waitForDeviceJobs());
    pump (30);
    EXPECT_TRUE (notesOn().empty());
}

TEST_F (NoteMatrixTest, DrivenParametersGiveTheWorkingVelocityAndLength)
{
    auto device = addFakeDevice (2);
    make ({ { 60, 1 }, { 62, 2 } }, 3);
    // make() writes no such node, so it comes from the matrix itself.
    auto parameters = tree.getChildWithName ("INSTRUMENTPARAMETERS");

    auto driveWith = [&] (const char* id, int input, double outputMax)
    {
        auto node = parameters.getChildWithProperty ("parameterId", id);
        node.setProperty ("OutputMin", 0.0, nullptr);
        node.setProperty ("OutputMax", outputMax, nullptr);
        auto combination = node.getChildWithName ("INPUTCOMBINATION");
        InputCombination::addDeviceInput (combination, device->getUniqueId(), FakeDevice::inputId (input).toString(),
                                          InputKind::movement);
    };

    // With both inputs at 1.0 the outputs are 4.2 and 200. They come out as a length of 10 and a
    // velocity of 127, so each is limited, and the melody's own 1000 and 100 are not used.
    driveWith ("NoteLength", 0, 4.2);
    driveWith ("Velocity", 1, 200.0);
    ASSERT_TRUE (waitForDeviceJobs());
    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    device->setInputValue (FakeDevice::inputId (1), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    // Both parameters must have changed before the move, since a note takes the velocity and
    // length in force when it starts.
    EXPECT_TRUE (pumpUntil ([&] { return recorder.parameters.size() == 2; }, 2000));

    move (0.0f);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));
    const auto recorded = recordedAt ("Vorlet");
    EXPECT_EQ (recorded[0].bytes(), midiBytes ({ 0x90, 60, 127 }));
    EXPECT_NEAR (recorded[1].dueMs - recorded[0].dueMs, 10.0, 1.0);
}

TEST_F (NoteMatrixTest, PlayingTheCurrentMelodySoundsEveryNoteAQuarterSecondApartWhateverTheGate)
{
    // Stands before the matrix and the playback, so that the timer below runs on this clock and
    // moves only with advance().
    ManualMillisecondCounter clock;
    make();
    tree.setProperty ("CurrentMelody", 2, nullptr);
    auto notes = melodyNode (2).getChildWithName ("NOTES");
    // Numbers and times are deliberately out of step: by time the order would be 60, 64, 62, 67,
    // by number it is 60, 62, 64, 67. The playback must follow the melody's "NoteOrder", not the
    // order of the nodes.
    for (auto [n, t] : { std::pair<int, int> { 67, 4 }, { 60, 1 }, { 64, 2 }, { 62, 3 } })
        notes.appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", n }, { "CreationTimeMs", t } }), nullptr);
    melodyNode (2).setProperty ("NoteOrder", 3, nullptr);
    melodyNode (2).setProperty ("NoteLengthInMs", 10, nullptr);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 8));   // the four auditions
    midi->clearRecorded();

    tree.setProperty ("Mute", true, nullptr);
    sceneFlags->active = false;
    // A command in the form of a property message; no value is stored. Mute and the inactive
    // scene, set just before, would stop a movement but do not stop this playback.
    tree.sendPropertyChangeMessage ("PlayCurrentMelody");
    ASSERT_TRUE (waitForDeviceJobs());   // the playback's timer starts

    std::vector<int> expected;
    for (int step : { 60, 62, 64, 67 })
    {
        // The first note also comes 250 after the start, not at once. At 249 the list must still
        // be the old one, and one more step brings exactly one new note.
        clock.advance (249);
        ASSERT_TRUE (waitForDeviceJobs());
        pump (20);
        EXPECT_EQ (notesOn(), expected);

        clock.advance (1);
        ASSERT_TRUE (waitForDeviceJobs());
        expected.push_back (step);
        ASSERT_TRUE (midi->waitForRecorded ("Vorlet", expected.size() * 2));
        EXPECT_EQ (notesOn(), expected);
    }

    clock.advance (1000);
    ASSERT_TRUE (waitForDeviceJobs());
    pump (20);
    EXPECT_EQ (notesOn().size(), 4u);
    EXPECT_EQ (melody (2).lastMappedNote.load(), 67);
    // Four callbacks, not eight: the playback is reported to listeners, the four auditions before
    // it were not.
    EXPECT_TRUE (pumpUntil ([&] { return recorder.notes.size() == 4; }, 2000));

    // An empty or out-of-range melody plays nothing.
    tree.setProperty ("CurrentMelody", 5, nullptr);
    tree.sendPropertyChangeMessage ("PlayCurrentMelody");
    tree.setProperty ("CurrentMelody", 40, nullptr);
    tree.sendPropertyChangeMessage ("PlayCurrentMelody");
    ASSERT_TRUE (waitForDeviceJobs());
    // Starts at -1 so that a count that was never taken cannot pass for 0. Zero timers also shows
    // that the earlier playback ended its own.
    int timers = -1;
    ASSERT_TRUE (runOnDeviceThread ([&] { timers = manager->getNumIntervalTimers(); }));
    EXPECT_EQ (timers, 0);
}

TEST_F (NoteMatrixTest, LeavingTheSceneSendsAllNotesOffOnTheMatrixChannelWhenAsked)
{
    make();
    struct Case { juce::var channel; bool end; std::vector<MidiBytes> sent; };
    // The message is controller 123, All Notes Off, on the matrix's channel. Channels are limited
    // to 1 to 16 before they become the low four bits: 4 gives 0xb3, 0 is raised to 1 and gives
    // 0xb0, 99 is lowered to 16 and gives 0xbf.
    const Case cases[] = {
        { 4,  true,  { midiBytes ({ 0xb3, 123, 0 }) } },
        { 0,  true,  { midiBytes ({ 0xb0, 123, 0 }) } },
        { 99, true,  { midiBytes ({ 0xbf, 123, 0 }) } },
        { 4,  false, {} },
    };

    for (auto& c : cases)
    {
        midi->clearRecorded();
        tree.setProperty ("MidiChannel", c.channel, nullptr);
        tree.setProperty ("EndNotesUponSceneSwitch", c.end, nullptr);
        matrix->sceneDeactivated();
        if (! c.sent.empty())
            ASSERT_TRUE (midi->waitForRecorded ("Vorlet", c.sent.size()));
        // For the case that sends nothing there is no message to wait for, so this pause is what
        // lets a wrong one show up.
        pump (20);
        EXPECT_EQ (bytesAt ("Vorlet"), c.sent) << c.channel.toString();
    }
}
