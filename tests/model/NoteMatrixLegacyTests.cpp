/*
 * Drives a NoteMatrixLegacy with made-up movement values and checks which cell it enters and which
 * MIDI bytes reach the "Vorlet" port. A vertical value picks the row, a horizontal value the
 * column, and the two together give a scale degree and so a note. Entering a new cell plays that
 * note, and an event repeats it. Calls go straight to the matrix, except in the last test, which
 * puts a fake device behind the qualifier. The matrix remembers the last value of each axis, so
 * within a test the order of the movements matters.
 */
#include "support/MidiTestSupport.h"

#include "model/EngineValues.h"
#include "model/NoteMatrixLegacy.h"
#include "model/SafeDeleter.h"

#include <limits>

using namespace vorlet::test;

namespace
{
    class NoteMatrixLegacyTest : public MidiThreadTest
    {
    protected:
        // The base fixture comes first and the scene is active before the matrix exists. The
        // matrix is given the same SceneActivity object, so a test that flips sceneFlags->active
        // later changes what the matrix sees.
        void SetUp() override
        {
            MidiThreadTest::SetUp();
            sceneFlags->active = true;
            tree = juce::ValueTree ("INSTRUMENT", { { "Type", "NOTEMATRIXLEGACY" } });
            matrix = std::make_shared<NoteMatrixLegacy> (tree, sceneFlags);
        }

        // The matrix goes first, while the base fixture it plays through still stands. The two
        // globals outlive a test, so they are put back here; a leftover solo count or global mute
        // would silence the next test's matrix.
        void TearDown() override
        {
            matrix.reset();
            globalSoloCount = 0;
            globalMuteEnabled = false;
            MidiThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        // The matrix tells the axes apart by the combination object passed in, so the same float
        // is a row position here and a column position in horizontal().
        void vertical (float v)    { matrix->movementInputReceived (matrix->getRowCombination(), v); }
        void horizontal (float h)  { matrix->movementInputReceived (matrix->getColumnCombination(), h); }

        /** Moves to a cell of the default grid (9 rows and 3 columns over 0..1); rows
            and columns beyond the grid are reached by values beyond the range. */
        void moveTo (int row, int column)
        {
            // The row is set before the column, so a move that changes both passes through the
            // cell of the new row and the old column, which may sound as well. Tests that count
            // notes therefore change one axis at a time.
            vertical ((float) row / 8.0f);
            horizontal ((float) column / 2.0f);
        }

        // Masking off the low four bits drops the channel, so 0x90 and 0x91 both count as
        // note-ons. Note-offs are left out, which makes this list half as long as the recorded one
        // once the notes have ended.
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
        std::shared_ptr<NoteMatrixLegacy> matrix;
    };
}

//==============================================================================
TEST_F (NoteMatrixLegacyTest, ANewNodeGetsItsGridPropertiesAndThreeCombinations)
{
    // Starts from a node without "Type", unlike SetUp(). Properties are compared by index below,
    // and a "Type" that was there beforehand would stand first instead of fifth.
    tree = juce::ValueTree ("INSTRUMENT");
    matrix = std::make_shared<NoteMatrixLegacy> (tree, sceneFlags);
    EXPECT_EQ (tree["Type"].toString(), "NOTEMATRIXLEGACY");

    const char* expected[] = { "LabelColour", "Mute", "Solo", "Name", "Type", "MidiOutputPort", "MidiChannel",
                               "Tonic", "Mode", "NumColumns", "NumRows", "ColumnInterval", "TonicRow",
                               "NoteLengthInMs", "NoteVelocity", "HorizontalInputMin", "HorizontalInputMax",
                               "VerticalInputMin", "VerticalInputMax", "CurrentRow", "CurrentColumn", "InvertColumn" };
    // Has to be an ASSERT: the loop indexes expected[] by the tree's own property count.
    ASSERT_EQ (tree.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < tree.getNumProperties(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), expected[i]);

    for (auto* list : { "ROWINPUT", "COLUMNINPUT", "QUALIFIERLIST" })
        EXPECT_TRUE (tree.getChildWithName (list).getChildWithName ("INPUTCOMBINATION").isValid()) << list;
    // Comparing two ValueTrees asks whether they refer to the same node, so an equal copy would
    // fail here.
    EXPECT_EQ (matrix->getRowCombination()->getValueTree(),
               tree.getChildWithName ("ROWINPUT").getChildWithName ("INPUTCOMBINATION"));

    // Nine scales; Dorian has its seven steps once.
    EXPECT_EQ (matrix->getScale (1), (std::vector<int> { 0, 2, 3, 5, 7, 9, 10 }));
    EXPECT_EQ (matrix->getScale (7).size(), 12u);
    EXPECT_EQ (matrix->getScale (8), (std::vector<int> { 0, 12, 19, 24, 28, 31, 36 }));
    EXPECT_TRUE (matrix->getScale (9).empty());
}

TEST_F (NoteMatrixLegacyTest, CellsPlayTheirScaleDegrees)
{
    struct Case { int mode; bool invert; int row; int column; int note; };
    // A column is worth scale steps, not semitones. In mode 0, cell (8, 2) is 4 rows above the
    // tonic row plus 2 * 4 steps: step 12 of a seven-step scale, one octave and step 5, so 60 + 12
    // + 9 = 81. In twelve-step mode 7 one column adds only 4 semitones: 64. In mode 8, row 11 is
    // step 7, an octave of 12 plus step 0: 72, lower than row 10 with 60 + 36 = 96. Mode 9 has no
    // steps and stays on 60. Results beyond MIDI end at 0 or 127.
    const Case cases[] = {
        { 0, false, 4, 0, 60 }, { 0, false, 5, 0, 62 }, { 0, false, 0, 0, 53 },
        { 0, false, 4, 1, 67 }, { 0, false, 8, 2, 81 },
        { 1, false, 4, 0, 60 }, { 1, false, 6, 0, 63 }, { 1, false, 11, 0, 72 }, { 1, false, 3, 0, 58 },
        { 8, false, 10, 0, 96 }, { 8, false, 11, 0, 72 },
        { 9, false, 4, 0, 60 }, { 9, false, 8, 2, 60 }, { 9, false, 0, 1, 60 },
        { 7, false, 4, 1, 64 },
        { 0, false, 40, 2, 127 }, { 0, false, -40, 0, 0 },
    };

    for (auto& c : cases)
    {
        tree.setProperty ("Mode", c.mode, nullptr);
        tree.setProperty ("InvertColumn", c.invert ? 1 : 0, nullptr);
        moveTo (c.row, c.column);
        EXPECT_EQ (matrix->getCurrentRow(), c.row);
        EXPECT_EQ (matrix->getCurrentColumn(), c.column);
        EXPECT_EQ (matrix->noteOfCurrentCell(), c.note) << "mode " << c.mode << " row " << c.row << " column " << c.column;
    }

    // Inverted columns count downwards: position 2.5 is column -2.
    tree.setProperty ("Mode", 0, nullptr);
    // Column -2 is 2 * 4 = 8 steps down. Step -8 of seven is two octaves down and step 6 up again:
    // 60 - 24 + 11 = 47.
    tree.setProperty ("InvertColumn", 1, nullptr);
    moveTo (4, 0);
    horizontal (1.25f);
    EXPECT_EQ (matrix->getCurrentColumn(), -2);
    EXPECT_EQ (matrix->noteOfCurrentCell(), 47);
}

TEST_F (NoteMatrixLegacyTest, EachNewCellPlaysOneNoteOfTheConfiguredLengthAndTheNodeFollows)
{
    tree.setProperty ("NoteLengthInMs", 25, nullptr);
    tree.setProperty ("NoteVelocity", 80, nullptr);
    tree.setProperty ("MidiChannel", 2, nullptr);

    vertical (0.5f);    // row 4, column 0: 60
    vertical (0.51f);   // the same cell
    horizontal (0.5f);  // column 1: 67
    // Two note-ons and two note-offs. The pump afterwards gives a wrong extra note from 0.51 time
    // to show up before the size is checked.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 4));
    pump (30);

    const auto recorded = recordedAt ("Vorlet");
    ASSERT_EQ (recorded.size(), 4u);
    EXPECT_EQ (recorded[0].bytes(), midiBytes ({ 0x91, 60, 80 }));
    EXPECT_EQ (notesOn(), (std::vector<int> { 60, 67 }));
    // The note-off is searched for by its bytes, because its place relative to the second note-on
    // is not fixed. The length is measured between due times, not arrival times.
    for (auto& r : recorded)
        if (r.bytes()[0] == 0x81 && r.bytes()[1] == 60)
            EXPECT_NEAR (r.dueMs - recorded[0].dueMs, 25.0, 1.0);

    // The node's properties may trail getCurrentRow() and getCurrentColumn(), so the message loop
    // is pumped until they catch up.
    EXPECT_TRUE (pumpUntil ([&] { return (int) tree["CurrentRow"] == 4 && (int) tree["CurrentColumn"] == 1; }, 2000));

    // An event from any of the three combinations plays the current cell again.
    midi->clearRecorded();
    // The event's value does not matter: 1.0 and 0.0 each play 67 once.
    matrix->eventTriggered (matrix->getQualifierCombination(), 1.0f);
    matrix->eventTriggered (matrix->getRowCombination(), 0.0f);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 4));
    EXPECT_EQ (notesOn(), (std::vector<int> { 67, 67 }));
}

TEST_F (NoteMatrixLegacyTest, RowsChangeWithHysteresis)
{
    vertical (0.5f);
    ASSERT_EQ (matrix->getCurrentRow(), 4);

    // With nine rows the position is value * 8. A row is entered upwards exactly at its boundary,
    // 0.625 * 8 = 5, but left downwards only some way below it: 0.616 gives 4.928 and keeps row 5,
    // 0.614 gives 4.912 and drops to row 4. Each step starts from the row the previous one left,
    // so the list cannot be reordered.
    struct Step { float value; int row; };
    const Step steps[] = {
        { 0.6f, 4 }, { 0.62f, 4 }, { 0.625f, 5 }, { 0.62f, 5 }, { 0.616f, 5 }, { 0.614f, 4 },
        { 0.5f, 4 }, { 0.495f, 4 }, { 0.4f, 3 }, { 1.0f, 8 }, { 2.0f, 16 }, { -1.0f, -8 },
    };

    for (auto& s : steps)
    {
        vertical (s.value);
        EXPECT_EQ (matrix->getCurrentRow(), s.row) << s.value;
    }

    // Columns: never below 0, not limited above; a change of "NumColumns" counts from
    // the next value on.
    horizontal (-0.5f);
    EXPECT_EQ (matrix->getCurrentColumn(), 0);
    horizontal (1.5f);
    EXPECT_EQ (matrix->getCurrentColumn(), 3);
    tree.setProperty ("NumColumns", 5, nullptr);
    EXPECT_EQ (matrix->getCurrentColumn(), 3);
    horizontal (0.5f);
    EXPECT_EQ (matrix->getCurrentColumn(), 2);
}

TEST_F (NoteMatrixLegacyTest, ZeroWidthRangesAndValuesThatAreNotNumbersKeepTheCell)
{
    moveTo (5, 1);
    tree.setProperty ("VerticalInputMin", 0.5, nullptr);
    tree.setProperty ("VerticalInputMax", 0.5, nullptr);
    vertical (0.9f);
    vertical (0.1f);
    EXPECT_EQ (matrix->getCurrentRow(), 5);

    horizontal (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (matrix->getCurrentColumn(), 1);

    // Infinity is limited before it becomes a cell, and the note stays MIDI.
    horizontal (std::numeric_limits<float>::infinity());
    EXPECT_EQ (matrix->getCurrentColumn(), 1000000);
    EXPECT_EQ (matrix->noteOfCurrentCell(), 127);

    // The properties are not put back between rounds, so each round adds its odd value to the
    // earlier ones.
    for (auto& [property, value] : { std::pair<const char*, juce::var> { "NumRows", std::numeric_limits<int>::min() },
                                     { "TonicRow", std::numeric_limits<int>::max() },
                                     { "ColumnInterval", 1.0e300 }, { "Tonic", "lots" } })
    {
        tree.setProperty (property, value, nullptr);
        vertical (0.7f);
        horizontal (0.3f);
        const int note = matrix->noteOfCurrentCell();
        EXPECT_TRUE (note >= 0 && note <= 127) << property;
    }
}

TEST_F (NoteMatrixLegacyTest, TheEditorTakesTheLatestValueAsARangeEnd)
{
    horizontal (0.73f);
    // The message serves as a command: it tells the listeners about a property name without
    // storing anything under it. The matrix answers by writing its latest horizontal value into
    // "HorizontalInputMax".
    tree.sendPropertyChangeMessage ("SetHorizontalInputMax");
    EXPECT_FLOAT_EQ ((float) (double) tree["HorizontalInputMax"], 0.73f);

    vertical (0.2f);
    tree.sendPropertyChangeMessage ("SetVerticalInputMin");
    EXPECT_FLOAT_EQ ((float) (double) tree["VerticalInputMin"], 0.2f);

    // 3 columns over 0..0.73: 0.73 is the last column.
    horizontal (0.0f);
    horizontal (0.73f);
    EXPECT_EQ (matrix->getCurrentColumn(), 2);
}

TEST_F (NoteMatrixLegacyTest, ItPlaysOnlyThroughTheGateAndWhileItsScenePlays)
{
    // The matrix's own mute, the global mute and a solo elsewhere are tried one at a time. A
    // blocked movement leaves the row at 0 as well as being silent.
    tree.setProperty ("Mute", true, nullptr);
    moveTo (6, 0);
    tree.setProperty ("Mute", false, nullptr);
    globalMuteEnabled = true;
    moveTo (6, 0);
    globalMuteEnabled = false;
    globalSoloCount = 2;
    moveTo (6, 0);
    matrix->eventTriggered (matrix->getRowCombination(), 1.0f);
    EXPECT_EQ (matrix->getCurrentRow(), 0);

    // An inactive scene keeps the value but neither moves the cell nor plays.
    tree.setProperty ("Solo", true, nullptr);
    // With its own "Solo" set, the matrix passes the solo rule although the count is still 2, so
    // only the scene holds it back now.
    sceneFlags->active = false;
    moveTo (6, 0);
    matrix->eventTriggered (matrix->getRowCombination(), 1.0f);
    EXPECT_EQ (matrix->getCurrentRow(), 0);
    pump (30);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());

    sceneFlags->active = true;
    // Only the column is sent. The row comes from the vertical value kept while the scene was
    // inactive: 0.75 * 8 = 6, two steps above the tonic row, note 64.
    horizontal (0.0f);
    EXPECT_EQ (matrix->getCurrentRow(), 6);
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    EXPECT_EQ (notesOn(), (std::vector<int> { 64 }));
}

TEST_F (NoteMatrixLegacyTest, ValuesAreNotStoredWhileTheQualifiersDoNotHold)
{
    auto device = addFakeDevice (1, InputKind::qualifier);
    auto combination = tree.getChildWithName ("QUALIFIERLIST").getChildWithName ("INPUTCOMBINATION");
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::qualifier);
    // The new input reaches the combination through device jobs, so its identifier count can be
    // relied on only after this wait.
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_EQ (matrix->getQualifierCombination()->getNumIdentifiers(), 1);

    ASSERT_TRUE (runOnDeviceThread ([&] { vertical (0.625f); }));   // qualifier off: ignored
    EXPECT_EQ (matrix->getCurrentRow(), 0);

    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (runOnDeviceThread ([&] { horizontal (0.0f); }));   // compares with the old vertical value
    EXPECT_EQ (matrix->getCurrentRow(), 0);
    // Sent again with the qualifier on, the same value is now stored: 0.625 * 8 = 5.
    ASSERT_TRUE (runOnDeviceThread ([&] { vertical (0.625f); }));
    EXPECT_EQ (matrix->getCurrentRow(), 5);
}
