#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <utility>

/** Names of chords, derived from pitch classes only: octaves, inversions and doubled
    notes never change a name, and there is no bass or slash notation. Pure functions,
    no GUI; called on the message thread by the chord editors.

    A pitch-class set holds 1 at the index of every class present (0 = C ... 11 = B)
    and 0 elsewhere; a chord template has the same form, rooted at index 0.
*/
using PitchClassSet = std::array<int, 12>;

/** "C", "C#", "D" ... "B": sharps only, no octave. Index modulo 12. */
extern const std::array<const char*, 12> pitchClassNames;

/** The smallest root r (0..11) at which the set equals the template moved up by r
    semitones, comparing all twelve classes; -1 when none fits. */
int findChordRoot (const PitchClassSet& pitchClasses, const PitchClassSet& chordTemplate);

/** {long name, short name}: empty for no class, the class names joined with " + " (in
    class order from C) for one or two, else the first matching template's names, or
    "---" for both when none matches. `count` is the number of classes present. */
std::pair<juce::String, juce::String> chordNameFromPitchClasses (const PitchClassSet& pitchClasses, int count);

/** Marks the class of every MIDI note number from 0 to 127 (others, such as a negative
    or too large number read from a project file, are left out) and returns the names. */
std::pair<juce::String, juce::String> chordNameFromMidiNotes (const juce::Array<int>& midiNotes);

/** The names of a chord's notes: the "MidiNumber" of every "NOTE" in its "NOTELIST".
    A negative number is left out; 128 and above count by their class (number mod 12). */
std::pair<juce::String, juce::String> chordNameFromChordTree (const juce::ValueTree& chord);

/** Stores the two names on the "CHORD" node as "ChordName" and "ChordShortName", outside
    the undo history; listeners hear only a real change. Nothing for an invalid tree. */
void storeChordName (juce::ValueTree chord, const std::pair<juce::String, juce::String>& names);
