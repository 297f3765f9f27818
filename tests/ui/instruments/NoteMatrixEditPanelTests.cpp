/*
 * Exercises a NoteMatrixEditPanel on its own, without the inspector around it, and checks the
 * results in the melody's value tree, in the keyboard state and in one rendered pixel. Each test
 * takes a melody from an instrument's MELODYLIST, gives it to the panel with setMelody, then works
 * the keys and buttons. Button clicks are posted, so the message loop must be pumped before a
 * result can be read, and an answer must be queued before the click that asks for it. The
 * clipboard is shared between panels, so the tests that paste clear it first.
 */
#include "InstrumentEditorTestSupport.h"

#include "model/NoteMatrix.h"
#include "ui/instruments/NoteMatrixEditPanel.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class NoteMatrixEditPanelTest : public InstrumentEditorTest
    {
    protected:
        static juce::ValueTree melodyOf (const juce::ValueTree& instrument, int k)
        {
            return instrument.getChildWithName ("MELODYLIST").getChild (k);
        }

        // Pairs each note number with its creation time, in tree order, so one comparison covers
        // numbers, times and order. A melody without a NOTES child gives an empty list.
        static std::vector<std::pair<int, juce::int64>> notesWithTimes (const juce::ValueTree& melody)
        {
            std::vector<std::pair<int, juce::int64>> notes;
            for (const auto& n : melody.getChildWithName ("NOTES"))
                notes.push_back ({ (int) n["NoteNumber"], (juce::int64) n["CreationTimeMs"] });
            return notes;
        }

        static void click (juce::Button& button)
        {
            button.triggerClick();   // posted: run it
            pump (20);
        }

        // Calls the keyboard's mouse-up hook with the note number, so no key position has to be
        // worked out. A second call for the same note removes it again.
        static void clickKey (NoteMatrixEditPanel& panel, int note)
        {
            panel.keyboard.mouseUpOnKey (note, mouseAt (panel.keyboard, {}, juce::ModifierKeys()));
        }
    };
}

TEST_F (NoteMatrixEditPanelTest, KeysAddAndRemoveNotesAndShiftsKeepCreationTimes)
{
    auto instrument = addNoteMatrix();
    auto melody = melodyOf (instrument, 0);
    ASSERT_TRUE (melody.isValid());
    NoteMatrixEditPanel panel;
    panel.setMelody (melody);
    panel.setSize (500, 200);
    NoteMatrixEditPanel::clipboard().clear();

    // Taken before the first key click; the first note may still fall in the same millisecond,
    // hence the >= below.
    const auto before = juce::Time::currentTimeMillis();
    clickKey (panel, 60);
    clickKey (panel, 64);
    auto notes = notesWithTimes (melody);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].first, 60);
    EXPECT_GE (notes[0].second, before);
    clickKey (panel, 64);
    EXPECT_EQ (notesWithTimes (melody).size(), 1u);
    clickKey (panel, 64);
    // Note 64 was removed and added again, so the list is read afresh to pick up its new creation
    // time.
    notes = notesWithTimes (melody);

    // An octave up keeps each note's creation time; Paste then restores the old notes.
    click (panel.octaveUpButton);
    auto shifted = notesWithTimes (melody);
    ASSERT_EQ (shifted.size(), 2u);
    EXPECT_EQ (shifted[0], std::make_pair (72, notes[0].second));
    EXPECT_EQ (shifted[1], std::make_pair (76, notes[1].second));
    EXPECT_TRUE (panel.keyboardState.isNoteOn (1, 72));
    EXPECT_FALSE (panel.keyboardState.isNoteOn (1, 60));
    // Copy was not clicked and the clipboard started empty, so this works only if the panel itself
    // stored 60 and 64 before shifting. Paste also has to replace 72 and 76, not add to them.
    click (panel.pasteButton);
    EXPECT_EQ (notesWithTimes (melody), notes);

    // A shift past the keyboard drops the notes that would leave it.
    clickKey (panel, 120);
    click (panel.octaveUpButton);
    auto numbers = notesWithTimes (melody);
    // 120 + 12 = 132 lies above 127, the highest MIDI note, so it goes; 60 and 64 become 72 and
    // 76.
    ASSERT_EQ (numbers.size(), 2u);
    EXPECT_EQ (numbers[0].first, 72);
    EXPECT_EQ (numbers[1].first, 76);
}

TEST_F (NoteMatrixEditPanelTest, EmptyPasteAndCancelledClearChangeNothingAndTheClipboardCrossesMatrices)
{
    auto first = addNoteMatrix ("One");
    auto second = addNoteMatrix ("Two");
    NoteMatrixEditPanel::clipboard().clear();

    NoteMatrixEditPanel a;
    a.setMelody (melodyOf (first, 0));
    for (int n : { 62, 65 })
        a.keyboard.toggleNote (n);

    click (a.pasteButton);   // nothing copied yet
    EXPECT_EQ (notesWithTimes (melodyOf (first, 0)).size(), 2u);

    prompts.answerOkCancel (false);
    click (a.clearButton);
    EXPECT_EQ (notesWithTimes (melodyOf (first, 0)).size(), 2u);
    ASSERT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);
    EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Clear Notes");

    click (a.copyButton);
    NoteMatrixEditPanel b;
    b.setMelody (melodyOf (second, 3));
    click (b.pasteButton);
    // The times are compared too: pasted notes keep the creation times of the copied ones.
    EXPECT_EQ (notesWithTimes (melodyOf (second, 3)), notesWithTimes (melodyOf (first, 0)));

    prompts.answerOkCancel (true);
    click (a.clearButton);
    EXPECT_TRUE (notesWithTimes (melodyOf (first, 0)).empty());
    // Clearing the source must leave the pasted notes alone, so the two melodies may not share
    // note nodes.
    EXPECT_EQ (notesWithTimes (melodyOf (second, 3)).size(), 2u);
}

TEST_F (NoteMatrixEditPanelTest, TestPlaysTheMelodyWithThePlayingKeyGreenAndLocksDetachTheControls)
{
    auto instrument = addNoteMatrix();
    auto melody = melodyOf (instrument, 0);
    NoteMatrixEditPanel panel;
    panel.setMelody (melody);
    panel.setSize (500, 200);
    for (int n : { 60, 67 })
        panel.keyboard.toggleNote (n);
    pump (30);   // the model is found once the melody is known
    ASSERT_NE (panel.noteMatrix.lock(), nullptr);
    // Forgets what was sent so far, so the note-ons awaited below can only come from the Test
    // button.
    midi->clearRecorded();

    click (panel.testButton);
    ASSERT_TRUE (pumpUntil ([&] { return heardNoteOn (60) && heardNoteOn (67); }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return panel.keyboard.highlightedNote == 67 || panel.keyboard.highlightedNote == 60; }, 3000));
    // Read once, because the highlight moves on as the melody plays; the pixel must be looked up
    // for the key that was lit in the snapshot.
    const int playing = panel.keyboard.highlightedNote;
    auto image = renderSnapshot (panel, 500, 200, 0);
    saveSnapshot (image, "NoteMatrixEditPanel");
    const auto key = panel.getLocalArea (&panel.keyboard, panel.keyboard.getRectangleForKey (playing).toNearestInt());
    // Samples low on the key, at 76 pixels down for a height of 100, away from the black keys that
    // overlap the upper part of white keys 60 and 67.
    EXPECT_EQ (image.getPixelAt (key.getCentreX(), key.getY() + (int) (key.getHeight() * 0.76f)), getThemeColour (44));

    // Locked controls write nothing and show the live value; unlocking re-binds them.
    panel.setParameterControlled ("Velocity", true);
    panel.setParameterControlled ("NoteLength", true);
    EXPECT_TRUE (panel.velocityDial.greenFill);
    // These are copies of the values, so they still hold the state from before the edits to the
    // locked controls.
    const auto velocity = melody["Velocity"], length = melody["NoteLengthInMs"];
    panel.velocityDial.setValue (5.0, juce::sendNotificationSync);
    panel.noteLengthBox.value = 77;
    panel.parameterValueChanged ("Velocity", 44.0f);
    panel.parameterValueChanged ("NoteLength", 300.0f);
    pump (20);
    EXPECT_EQ (panel.velocityDial.getValue(), 44.0);
    EXPECT_EQ ((int) panel.noteLengthBox.value.getValue(), 300);
    EXPECT_EQ (melody["Velocity"], velocity);
    EXPECT_EQ (melody["NoteLengthInMs"], length);

    panel.setParameterControlled ("Velocity", false);
    panel.setParameterControlled ("NoteLength", false);
    panel.velocityDial.setValue (64.0, juce::sendNotificationSync);
    panel.noteLengthBox.value = 500;
    // Nothing is pumped before these checks: once unlocked, the controls must write to the tree at
    // once.
    EXPECT_EQ ((int) melody["Velocity"], 64);
    EXPECT_EQ ((int) melody["NoteLengthInMs"], 500);

    panel.noteOrderBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) melody["NoteOrder"], 3);
}

TEST_F (NoteMatrixEditPanelTest, ShiftsDownPastZeroDropOnlyTheNotesThatLeaveTheKeyboard)
{
    auto instrument = addNoteMatrix();
    auto melody = melodyOf (instrument, 1);
    NoteMatrixEditPanel panel;
    panel.setMelody (melody);
    for (int n : { 0, 5, 13, 40 })
        panel.keyboard.toggleNote (n);

    click (panel.semitoneDownButton);   // 0 leaves: 4, 12, 39
    click (panel.octaveDownButton);     // 4 leaves: 0, 27
    std::vector<int> numbers;
    for (const auto& note : notesWithTimes (melody))
        numbers.push_back (note.first);
    // 12 - 12 lands exactly on 0, the lowest key, and must be kept, while 4 - 12 = -8 is dropped.
    EXPECT_EQ (numbers, (std::vector<int> { 0, 27 }));
    EXPECT_TRUE (panel.keyboardState.isNoteOn (1, 0));
    EXPECT_TRUE (panel.keyboardState.isNoteOn (1, 27));
    EXPECT_FALSE (panel.keyboardState.isNoteOn (1, 4));
}

TEST_F (NoteMatrixEditPanelTest, ClearTouchesNothingWhenThePanelGoesOrShowsAnotherMelodyBeforeTheAnswer)
{
    auto instrument = addNoteMatrix();
    struct Case { const char* what; bool panelGoes; };
    const Case cases[] = { { "another melody shown", false }, { "the panel gone", true } };

    for (auto& c : cases)
    {
        auto panel = std::make_unique<NoteMatrixEditPanel>();
        panel->setMelody (melodyOf (instrument, 1));
        panel->keyboard.toggleNote (60);
        panel->setMelody (melodyOf (instrument, 0));
        for (int n : { 62, 65 })
            panel->keyboard.toggleNote (n);
        ASSERT_EQ (notesWithTimes (melodyOf (instrument, 0)).size(), 2u);
        // Two notes in one melody and one in the other, so the counts below tell which melody a
        // wrong clear would have hit.
        ASSERT_EQ (notesWithTimes (melodyOf (instrument, 1)).size(), 1u);

        prompts.answerOkCancel (true);
        prompts.whileNextQuestionShown ([&]
        {
            if (c.panelGoes)
                panel.reset();
            else
                panel->setMelody (melodyOf (instrument, 1));
        });
        // triggerClick only posts the click, so the panel is still alive when this call returns.
        // It is destroyed or switched later, inside pump, while the question is open.
        panel->clearButton.triggerClick();
        pump (20);

        EXPECT_EQ (notesWithTimes (melodyOf (instrument, 0)).size(), 2u) << c.what;
        EXPECT_EQ (notesWithTimes (melodyOf (instrument, 1)).size(), 1u) << c.what;
        panel.reset();

        // Empty both melodies for the next case.
        for (int k : { 0, 1 })
            melodyOf (instrument, k).getChildWithName ("NOTES").removeAllChildren (nullptr);
    }
    // One question per case: without this, the unchanged counts could also mean that Clear never
    // asked.
    EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 2u);
}
