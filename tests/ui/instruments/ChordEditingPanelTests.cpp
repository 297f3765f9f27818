/*
 * Works a chord editing panel against a chord machine's value tree and checks three results: the
 * notes and names stored in the chord, the panel's title, and the MIDI that goes out. Key clicks
 * call the keyboard's handler directly and are checked at once, while button clicks are posted and
 * need a short pump first. Answers to the Clear question are scripted before the click that asks
 * it. The clipboard is shared by all panels, so a test that fills it for its own cases empties it
 * again.
 */
#include "InstrumentEditorTestSupport.h"

#include "ui/instruments/ChordEditingPanel.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class ChordEditingPanelTest : public InstrumentEditorTest
    {
    protected:
        // The note is passed explicitly, so the empty mouse position doesn't matter. A key click
        // toggles: clicking a key whose note is in the chord takes the note out.
        void clickKey (ChordEditingPanel& panel, int note)
        {
            panel.keyboard.mouseUpOnKey (note, mouseAt (panel.keyboard, {}, juce::ModifierKeys()));
        }

        /** Counts "SendChord" notifications on the instrument's chords. */
        struct SendCounter : juce::ValueTree::Listener
        {
            // JUCE attaches listeners to a ValueTree object and not to the node behind it, so the
            // counter keeps its own handle, and the destructor removes itself from that same one.
            explicit SendCounter (juce::ValueTree t) : tree (t)  { tree.addListener (this); }
            ~SendCounter() override                              { tree.removeListener (this); }
            void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
            {
                // The listener sits on the instrument but also hears its children, so t is the
                // chord that changed. Its index among its siblings is recorded, which gives both
                // how often and for which chord.
                if (p == ChordMachineIds::sendChord)
                    chords.push_back (t.getParent().indexOf (t));
            }
            juce::ValueTree tree;
            std::vector<int> chords;
        };
    };
}

TEST_F (ChordEditingPanelTest, KeyClicksEditTheChordAndRenameIt)
{
    auto instrument = addChordMachine();
    ChordEditingPanel panel (instrument);
    panel.setSize (470, 200);
    EXPECT_EQ (panel.title, "Edit Chord");

    clickKey (panel, 60);
    EXPECT_EQ (notesOf (chordOf (instrument, 0)), std::vector<int> ({ 60 }));
    EXPECT_EQ (panel.title, "Chord Name: C");
    clickKey (panel, 64);
    clickKey (panel, 67);
    EXPECT_EQ (chordOf (instrument, 0)["ChordName"].toString(), "C Major");
    EXPECT_EQ (chordOf (instrument, 0)["ChordShortName"].toString(), "C Major");
    EXPECT_EQ (panel.title, "Chord Name: C Major");

    // The machine heard the chord as the notes came.
    EXPECT_TRUE (pumpUntil ([&] { return heardNoteOn (67); }));   // three messages may come before the last note's

    clickKey (panel, 64);
    EXPECT_EQ (notesOf (chordOf (instrument, 0)), std::vector<int> ({ 60, 67 }));
    // Two notes are left, and the title lists them instead of naming a chord.
    EXPECT_EQ (panel.title, "Chord Name: C + G");

    // Notes added elsewhere rename the chord too.
    chordOf (instrument, 0).getChildWithName ("NOTELIST").appendChild (juce::ValueTree ("NOTE", { { "MidiNumber", 76 } }), nullptr);
    EXPECT_EQ (panel.title, "Chord Name: C + G");   // the keyboard still holds C and G
}

TEST_F (ChordEditingPanelTest, TransposingMovesTheNotesDropsThoseLeavingTheKeyboardAndPlays)
{
    auto instrument = addChordMachine();
    setNotes (chordOf (instrument, 0), { 60, 64, 67 });
    setNotes (chordOf (instrument, 1), { 120, 124 });
    SendCounter sends (instrument);
    ChordEditingPanel panel (instrument);
    panel.setSize (470, 200);
    // Forgets what was sent while setting up, so the note-ons awaited below come from the
    // transposing.
    midi->clearRecorded();

    panel.semitoneUpButton.triggerClick();
    pump (20);
    EXPECT_EQ (notesOf (chordOf (instrument, 0)), std::vector<int> ({ 61, 65, 68 }));
    EXPECT_EQ (chordOf (instrument, 0)["ChordName"].toString(), "C# Major");
    // Three notes moved but the chord was sent once, not once per note.
    EXPECT_EQ (sends.chords, std::vector<int> ({ 0 }));
    ASSERT_TRUE (waitFor ([&] { return heardNoteOn (61) && heardNoteOn (65) && heardNoteOn (68); }));

    instrument.setProperty ("CurrentChord", 1, nullptr);
    EXPECT_EQ (sends.chords, std::vector<int> ({ 0, 1 }));   // selecting a chord plays it
    panel.octaveUpButton.triggerClick();
    pump (20);
    // An octave up would make 120 and 124 into 132 and 136, past MIDI's highest note 127, so both
    // are dropped and the title falls back to that of an empty chord.
    EXPECT_TRUE (notesOf (chordOf (instrument, 1)).empty());
    EXPECT_EQ (panel.title, "Edit Chord");
    EXPECT_EQ (chordOf (instrument, 1)["ChordName"].toString(), "");

    // Back to chord 0, whose notes were kept; an octave down and a semitone down.
    instrument.setProperty ("CurrentChord", 0, nullptr);
    panel.octaveDownButton.triggerClick();
    panel.semitoneDownButton.triggerClick();
    pump (20);
    // Both clicks were queued before the pump and add up to 13 semitones down: 61, 65 and 68
    // become 48, 52 and 55.
    EXPECT_EQ (notesOf (chordOf (instrument, 0)), std::vector<int> ({ 48, 52, 55 }));
}

TEST_F (ChordEditingPanelTest, OnlyTestAClickedKeyAndTransposingPlayAndEachOnce)
{
    auto instrument = addChordMachine();
    setNotes (chordOf (instrument, 0), { 60, 64, 67 });
    ChordEditingPanel panel (instrument);
    panel.setSize (470, 200);
    pump (20);

    // The note-ons on channel 1 that an action sent. A marker on channel 16 is sent after
    // the action has run; the output sends in time order, so once the marker has
    // arrived everything the action sent has too.
    auto noteOnsOf = [&] (std::function<void()> action)
    {
        // Only messages past this count belong to the action. The recording must not be cleared
        // while a case runs, or the offset would point beyond its end.
        const auto before = bytesAt ("Vorlet").size();
        action();
        // Posted, not called: a button's click is itself a queued message, so a marker sent
        // directly would overtake it.
        juce::MessageManager::callAsync ([this] { outputs->sendNoteWithLength (MidiOutputManager::virtualOutputIndex, 16, 1, 1, 1); });

        auto isMarker = [] (const MidiBytes& b) { return b.size() == 3 && b[0] == 0x9f && b[1] == 1; };
        std::vector<int> notes;
        // Cases that should be silent expect an empty list, so a marker that never came has to
        // give something else. No case expects -1.
        if (! pumpUntil ([&] { auto all = bytesAt ("Vorlet"); return std::any_of (all.begin() + (long) before, all.end(), isMarker); }))
            return std::vector<int> { -1 };

        const auto all = bytesAt ("Vorlet");
        // 0x90 is a note-on for channel 1. One with velocity 0 means note-off in MIDI and isn't
        // counted.
        for (auto it = all.begin() + (long) before; it != all.end() && ! isMarker (*it); ++it)
            if (it->size() == 3 && (*it)[0] == 0x90 && (*it)[2] > 0)
                notes.push_back ((*it)[1]);
        return notes;
    };

    // What setting up the chord sent may still be on its way: taken in before the first
    // case counts.
    noteOnsOf ([] {});

    ChordEditingPanel::clipboard() = { 62, 69 };

    struct Case { const char* action; std::function<void()> run; std::vector<int> heard; };
    // The cases share one chord, and each starts from what the one before left. Key 72 comes and
    // goes, then 60, 64, 67 go up to 61, 65, 68 and an octave down to 49, 53, 56. Paste then adds
    // 62 and 69 without a sound. Reordering the rows changes the expected notes.
    const Case cases[] = {
        { "Test",             [&] { panel.testButton.triggerClick(); },        { 60, 64, 67 } },
        { "key added",        [&] { clickKey (panel, 72); },                   { 60, 64, 67, 72 } },
        { "key removed",      [&] { clickKey (panel, 72); },                   {} },
        { "semitone up",      [&] { panel.semitoneUpButton.triggerClick(); },  { 61, 65, 68 } },
        { "octave down",      [&] { panel.octaveDownButton.triggerClick(); },  { 49, 53, 56 } },
        { "Paste",            [&] { panel.pasteButton.triggerClick(); },       {} },
        { "Copy",             [&] { panel.copyButton.triggerClick(); },        {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (noteOnsOf (c.run), c.heard) << c.action;

    EXPECT_EQ (notesOf (chordOf (instrument, 0)), std::vector<int> ({ 49, 53, 56, 62, 69 }));
    // The clipboard outlives the panel and this test, so notes left in it could be pasted by a
    // later one.
    ChordEditingPanel::clipboard().clear();
}

TEST_F (ChordEditingPanelTest, ClearAsksFirstAndCopyPasteMergesThroughTheSharedClipboard)
{
    auto instrument = addChordMachine();
    setNotes (chordOf (instrument, 0), { 60, 64, 67 });
    setNotes (chordOf (instrument, 2), { 62, 69 });

    {
        ChordEditingPanel panel (instrument);
        panel.copyButton.triggerClick();
        // Has to stay inside the braces: the posted click needs its button, which goes with the
        // panel.
        pump (20);
    }

    // The clipboard outlives the panel; Paste adds to the notes already there.
    ChordEditingPanel panel (instrument);
    // Switched after the panel was made, so the paste also shows that the panel follows the
    // current chord.
    instrument.setProperty ("CurrentChord", 2, nullptr);
    midi->clearRecorded();
    panel.pasteButton.triggerClick();
    pump (20);
    auto notes = notesOf (chordOf (instrument, 2));
    // The order in which pasted notes are stored isn't under test, only which notes are there.
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, std::vector<int> ({ 60, 62, 64, 67, 69 }));
    EXPECT_TRUE (panel.keyboardState.isNoteOn (1, 60));

    // Cancel keeps the notes; OK removes them all.
    prompts.answerOkCancel (false);
    panel.clearButton.triggerClick();
    pump (20);
    // The two original notes and the three pasted ones.
    EXPECT_EQ (notesOf (chordOf (instrument, 2)).size(), 5u);
    ASSERT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);
    EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Clear Chord");
    EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].text, "Are you sure you want to remove all the notes from this chord?");

    prompts.answerOkCancel (true);
    panel.clearButton.triggerClick();
    pump (20);
    EXPECT_TRUE (notesOf (chordOf (instrument, 2)).empty());
    EXPECT_EQ (panel.title, "Edit Chord");
    EXPECT_EQ (notesOf (chordOf (instrument, 0)).size(), 3u);   // the other chord keeps its notes
}

TEST_F (ChordEditingPanelTest, LockedDialsTurnGreenFollowTheParameterAndWriteNothing)
{
    auto instrument = addChordMachine();
    auto device = addFakeDevice (1);
    ChordEditingPanel panel (instrument);
    panel.setSize (470, 200);
    auto chord = chordOf (instrument, 0);

    // Free: the dial edits the chord.
    panel.velocityDial.setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) chord["Velocity"], 90);

    struct Case { const char* parameter; RotaryDial* dial; const char* property; };
    for (const auto& c : { Case { "Velocity", &panel.velocityDial, "Velocity" }, Case { "NoteSpread", &panel.noteSpreadDial, "NoteSpread" } })
    {
        SCOPED_TRACE (c.parameter);
        const auto before = chord[c.property];

        auto combination = parameterCombination (instrument, c.parameter);
        InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
        // The input is attached on the device-manager thread's side, so its jobs have to finish
        // before the dial is locked.
        ASSERT_TRUE (waitForDeviceJobs());
        const auto shown = c.dial->getValue();
        panel.setParameterLocked (c.parameter, true);
        EXPECT_EQ (c.dial->getValue(), shown);   // no jump to 0 before the first live value

        // Turning it writes nothing; the parameter's live value is shown, in green.
        c.dial->setValue (33.0, juce::sendNotificationSync);
        EXPECT_EQ (chord[c.property], before);
        // Handed straight to the panel, so no device has to move. 57 differs from the 33 just
        // dialled, which tells the live value from the user's.
        panel.parameterValueChanged (c.parameter, 57.0f);
        pump (20);
        EXPECT_EQ (c.dial->getValue(), 57.0);
        EXPECT_EQ (chord[c.property], before);

        auto image = renderSnapshot (panel, 470, 200, 0);
        // The picture covers the whole panel, so the dial's own area has to be converted to panel
        // coordinates before its pixels are read.
        const auto dialArea = panel.getLocalArea (c.dial, c.dial->getLocalBounds());
        bool green = false;
        // Stops at the first pixel that is exactly the theme's green; blended pixels at the edges
        // of the arc don't count.
        for (int y = dialArea.getY(); y < dialArea.getBottom() && ! green; ++y)
            for (int x = dialArea.getX(); x < dialArea.getRight() && ! green; ++x)
                green = image.getPixelAt (x, y) == getThemeColour (44);
        EXPECT_TRUE (green);

        // Free again: bound to the chord, in the accent colour.
        combination.removeAllChildren (nullptr);
        // The inputs were removed first, through a handle to the instrument's own node, so lock
        // state and inputs agree again. The next round then starts with nothing locked.
        panel.setParameterLocked (c.parameter, false);
        EXPECT_FALSE (c.dial->greenFill);
        c.dial->setValue (21.0, juce::sendNotificationSync);
        EXPECT_EQ ((int) chord[c.property], 21);
    }
}

TEST_F (ChordEditingPanelTest, ClearTouchesNothingWhenThePanelGoesOrShowsAnotherChordBeforeTheAnswer)
{
    auto instrument = addChordMachine();
    setNotes (chordOf (instrument, 0), { 60, 64, 67 });
    setNotes (chordOf (instrument, 1), { 62, 65 });

    struct Case { const char* what; bool panelGoes; };
    const Case cases[] = { { "another chord shown", false }, { "the panel gone", true } };

    for (auto& c : cases)
    {
        // The first case leaves chord 1 selected, so each round goes back to chord 0 before its
        // panel is made.
        instrument.setProperty ("CurrentChord", 0, nullptr);
        auto panel = std::make_unique<ChordEditingPanel> (instrument);

        // The question's loop lets other work run: the page closes (an arrangement
        // switch), or the panel is made to show another chord.
        prompts.answerOkCancel (true);
        // Runs while the question is open, inside the panel's own click handling. In the second
        // case the panel is deleted there, so the code after the answer must not touch it.
        prompts.whileNextQuestionShown ([&]
        {
            if (c.panelGoes)
                panel.reset();
            else
                instrument.setProperty ("CurrentChord", 1, nullptr);
        });
        // Dangles after the pump in the second case, so nothing uses it beyond the click.
        auto* clicked = panel.get();
        clicked->clearButton.triggerClick();
        pump (20);

        // The answer was OK in both cases, yet neither the chord asked about nor the one now shown
        // may lose a note.
        EXPECT_EQ (notesOf (chordOf (instrument, 0)).size(), 3u) << c.what;
        EXPECT_EQ (notesOf (chordOf (instrument, 1)).size(), 2u) << c.what;
        panel.reset();
    }
    // One question per case: without this, a Clear button that did nothing would pass the checks
    // above.
    EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 2u);
}
