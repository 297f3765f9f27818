/*
 * Checks chord naming at three levels: from plain MIDI notes to a long and a short name, from a
 * set of pitch classes to a root, and from a chord tree to the names stored in it. Notes are
 * reduced to their class within the octave before they are matched, so the expected names depend
 * on the classes alone. The tree test also counts change notifications, to show that storing equal
 * names is silent.
 */
#include "ui/instruments/ChordNaming.h"

#include "model/ChordMachine.h"

#include <gtest/gtest.h>

namespace
{
    struct NamingCase
    {
        std::vector<int> notes;
        const char* longName;
        const char* shortName;
    };

    juce::Array<int> arrayOf (const std::vector<int>& v)
    {
        juce::Array<int> a;
        for (auto n : v)
            a.add (n);
        return a;
    }

    // Sets one flag for each class given. The numbers are used directly as indexes, so they must
    // already be reduced to 0 to 11.
    PitchClassSet classesOf (std::initializer_list<int> classes)
    {
        PitchClassSet s {};
        for (auto c : classes)
            s[(size_t) c] = 1;
        return s;
    }
}

// MIDI notes in mixed octaves and orders, so the table also shows that octaves,
// inversions and doubled notes never change a name.
TEST (ChordNaming, NamesTheTableFromMidiNotesInAnyOctaveAndOrder)
{
    // Some shapes fit more than one root: 62, 55, 36 gives the classes 2, 7 and 0, which are both
    // C Sus2 and G Sus4. The long name lists both, the short one keeps the first. Three or more
    // classes that fit no shape give "---", while one or two are named by their notes.
    const std::vector<NamingCase> cases
    {
        { {}, "", "" },
        { { 63, 75 }, "D#", "D#" },
        { { 67, 48 }, "C + G", "C + G" },
        { { 64, 67, 72 }, "C Major", "C Major" },
        { { 60, 63, 43 }, "C Minor", "C Minor" },
        { { 62, 55, 36 }, "C Sus2 / G Sus4", "C Sus2" },
        { { 50, 67, 45 }, "G Sus2 / D Sus4", "G Sus2" },
        { { 71, 61, 66 }, "B Sus2 / F# Sus4", "B Sus2" },
        { { 76, 56, 60 }, "C / E / G# Aug5", "C Aug5" },
        { { 62, 66, 70 }, "D / F# / A# Aug5", "D Aug5" },
        { { 71, 74, 77 }, "B Dim5", "B Dim5" },
        { { 58, 62, 65 }, "A# Major", "A# Major" },
        { { 60, 64, 67, 71 }, "C Major 7", "C Major 7" },
        { { 60, 64, 67, 70 }, "C Dom. 7", "C Dom. 7" },
        { { 60, 63, 67, 59 }, "C Minor-Major 7", "C Min-Maj 7" },
        { { 60, 64, 68, 71 }, "C Augmented Major 7", "C Aug Maj 7" },
        { { 60, 64, 68, 70 }, "C Augmented Dom. 7", "C Aug Dom 7" },
        { { 60, 62, 64, 67 }, "C Major add 9", "C Maj add 9" },
        { { 60, 62, 63, 67 }, "C Minor add 9", "C min add 9" },
        { { 60, 62, 64, 67, 71 }, "C Major 9", "C Major 9" },
        { { 69, 72, 76, 79 }, "A Minor 7", "A Minor 7" },
        { { 60, 64, 66 }, "---", "---" },
        { { 60, 64, 71 }, "---", "---" },
        { { 60, 61, 62, 63, 64, 65 }, "---", "---" },
        { { 130, 62 }, "D + A#", "D + A#" },     // a stored 130 counts as class 10
        { { -1, 60, 64, 67 }, "C Major", "C Major" },   // a negative number is left out
        { { -1 }, "", "" },
    };

    for (const auto& c : cases)
    {
        const auto [longName, shortName] = chordNameFromMidiNotes (arrayOf (c.notes));
        EXPECT_EQ (longName, juce::String (c.longName)) << "notes " << ::testing::PrintToString (c.notes);
        EXPECT_EQ (shortName, juce::String (c.shortName)) << "notes " << ::testing::PrintToString (c.notes);
    }
}

TEST (ChordNaming, FindChordRootMatchesExactlyAndTakesTheSmallestRoot)
{
    const auto major = classesOf ({ 0, 4, 7 });
    EXPECT_EQ (findChordRoot (classesOf ({ 2, 6, 9 }), major), 2);
    // The shape wraps past the octave: from root 11, the steps 4 and 7 land on 15 and 18, which
    // are classes 3 and 6.
    EXPECT_EQ (findChordRoot (classesOf ({ 11, 3, 6 }), major), 11);
    EXPECT_EQ (findChordRoot (classesOf ({ 2, 6, 9, 11 }), major), -1);   // one class more
    EXPECT_EQ (findChordRoot (classesOf ({ 2, 6 }), major), -1);          // one class less

    // The augmented triad fits at three roots: the smallest wins.
    EXPECT_EQ (findChordRoot (classesOf ({ 4, 8, 0 }), classesOf ({ 0, 4, 8 })), 0);
    EXPECT_EQ (findChordRoot (classesOf ({ 1, 5, 9 }), classesOf ({ 0, 4, 8 })), 1);
}

TEST (ChordNaming, ChordTreesAreNamedFromTheirNotesAndStoredOnlyOnChange)
{
    juce::ValueTree chord (ChordMachineIds::CHORD);
    juce::ValueTree notes (ChordMachineIds::NOTELIST);
    chord.appendChild (notes, nullptr);
    // The -5 is left out, and 67, 64 and 72 reduce to 7, 4 and 0, which is C Major.
    for (int n : { 67, 64, 72, -5 })
        notes.appendChild (juce::ValueTree (ChordMachineIds::NOTE, { { ChordMachineIds::midiNumber, n } }), nullptr);

    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    } counter;
    // Added after the notes are in place, so only the storing of names is counted.
    chord.addListener (&counter);

    storeChordName (chord, chordNameFromChordTree (chord));
    EXPECT_EQ (chord[ChordMachineIds::chordName].toString(), "C Major");
    EXPECT_EQ (chord[ChordMachineIds::chordShortName].toString(), "C Major");
    // One change for the long name and one for the short name.
    EXPECT_EQ (counter.changes, 2);

    storeChordName (chord, chordNameFromChordTree (chord));
    EXPECT_EQ (counter.changes, 2);

    storeChordName (juce::ValueTree(), { "x", "y" });   // no chord: nothing happens
    // The counter is destroyed before the chord, as it was declared later, so it must be detached
    // first.
    chord.removeListener (&counter);
}
