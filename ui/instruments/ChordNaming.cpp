/*
 * Derives a long and a short chord name from notes and stores them on a chord. A chord tree is
 * reduced to its note numbers, those to a set of pitch classes, and the set is compared with a
 * table of templates moved through the twelve roots. The naming functions only read; writing the
 * names back is a separate step for the caller.
 */
#include "ui/instruments/ChordNaming.h"

#include "model/ChordMachine.h"

#include <functional>
#include <vector>

const std::array<const char*, 12> pitchClassNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

namespace
{
    juce::String className (int pitchClass)
    {
        // Adding 12 before the second modulo lifts negative values: -1 gives 11, "B". Values above
        // 11 wrap too, as r + 7 in the table can.
        return pitchClassNames[(size_t) (((pitchClass % 12) + 12) % 12)];
    }

    PitchClassSet makeTemplate (std::initializer_list<int> semitones)
    {
        PitchClassSet t {};
        for (auto s : semitones)
            t[(size_t) s] = 1;
        return t;
    }
}

// Zeros are compared as well as ones, so one extra note breaks a match. With G, B and D present
// (7, 11, 2) the major template fits at root 7: offsets 0, 4 and 7 land on 7, 11 and 14 % 12 = 2.
int findChordRoot (const PitchClassSet& pitchClasses, const PitchClassSet& chordTemplate)
{
    for (int root = 0; root < 12; ++root)
    {
        bool fits = true;

        for (int k = 0; k < 12 && fits; ++k)
            fits = pitchClasses[(size_t) ((root + k) % 12)] == chordTemplate[(size_t) k];

        if (fits)
            return root;
    }

    return -1;
}

std::pair<juce::String, juce::String> chordNameFromPitchClasses (const PitchClassSet& pitchClasses, int count)
{
    if (count <= 0)
        return {};

    if (count <= 2)
    {
        juce::StringArray names;
        for (int i = 0; i < 12; ++i)
            if (pitchClasses[(size_t) i] != 0)
                names.add (className (i));

        const auto joined = names.joinIntoString (" + ");
        return { joined, joined };
    }

    using Namer = std::function<std::pair<juce::String, juce::String> (int root)>;

    const auto same = [] (const char* suffix) -> Namer
    {
        // The suffix is captured by value because the returned function lives on in the static
        // table after this call.
        return [suffix] (int r) { const auto n = className (r) + suffix; return std::make_pair (n, n); };
    };

    const auto differing = [] (const char* longSuffix, const char* shortSuffix) -> Namer
    {
        return [=] (int r) { return std::make_pair (className (r) + longSuffix, className (r) + shortSuffix); };
    };

    // In the order they are tried: the first that fits names the chord.
    static const std::vector<std::pair<PitchClassSet, Namer>> templates
    {
        { makeTemplate ({ 0, 4, 7 }), same (" Major") },
        { makeTemplate ({ 0, 3, 7 }), same (" Minor") },
        { makeTemplate ({ 0, 2, 7 }), [] (int r) { return std::make_pair (className (r) + " Sus2 / " + className (r + 7) + " Sus4",
                                                                           className (r) + " Sus2"); } },
        { makeTemplate ({ 0, 4, 8 }), [] (int r) { return std::make_pair (className (r) + " / " + className (r + 4) + " / " + className (r + 8) + " Aug5",
                                                                           className (r) + " Aug5"); } },
        { makeTemplate ({ 0, 3, 6 }), same (" Dim5") },
        { makeTemplate ({ 0, 4, 7, 11 }), same (" Major 7") },
        { makeTemplate ({ 0, 3, 7, 10 }), same (" Minor 7") },
        { makeTemplate ({ 0, 4, 7, 10 }), same (" Dom. 7") },
        { makeTemplate ({ 0, 3, 7, 11 }), differing (" Minor-Major 7", " Min-Maj 7") },
        { makeTemplate ({ 0, 4, 8, 11 }), differing (" Augmented Major 7", " Aug Maj 7") },
        { makeTemplate ({ 0, 4, 8, 10 }), differing (" Augmented Dom. 7", " Aug Dom 7") },
        { makeTemplate ({ 0, 2, 4, 7 }), differing (" Major add 9", " Maj add 9") },
        { makeTemplate ({ 0, 2, 3, 7 }), differing (" Minor add 9", " min add 9") },
        { makeTemplate ({ 0, 2, 4, 7, 11 }), same (" Major 9") },
    };

    // No two templates are rotations of each other, so their order does not affect the result at
    // present. It would with a major sixth { 0, 4, 7, 9 }: C E G A holds the same classes as A
    // Minor 7.
    for (const auto& [chordTemplate, namer] : templates)
    {
        const int root = findChordRoot (pitchClasses, chordTemplate);
        if (root >= 0)
            return namer (root);
    }

    return { "---", "---" };
}

std::pair<juce::String, juce::String> chordNameFromMidiNotes (const juce::Array<int>& midiNotes)
{
    PitchClassSet classes {};
    int count = 0;

    for (auto n : midiNotes)
    {
        // The remainder of a negative number can be negative, and cast to size_t it would index
        // far outside the array.
        if (n < 0)
            continue;   // never written by the program; a damaged file may hold one

        auto& present = classes[(size_t) (n % 12)];
        // Only the first note of a class raises the count, which selects the naming branch: 60, 72
        // and 67 give 2 and "C + G".
        if (present == 0)
        {
            present = 1;
            ++count;
        }
    }

    return chordNameFromPitchClasses (classes, count);
}

std::pair<juce::String, juce::String> chordNameFromChordTree (const juce::ValueTree& chord)
{
    juce::Array<int> notes;

    // Without a NOTELIST the loop runs over an invalid, childless tree and the names come out
    // empty. A NOTE without a number is skipped because its void value would read as 0 and count
    // as a C.
    for (const auto& note : chord.getChildWithName (ChordMachineIds::NOTELIST))
        if (note.hasType (ChordMachineIds::NOTE) && note.hasProperty (ChordMachineIds::midiNumber))
            notes.add ((int) note[ChordMachineIds::midiNumber]);

    return chordNameFromMidiNotes (notes);
}

void storeChordName (juce::ValueTree chord, const std::pair<juce::String, juce::String>& names)
{
    if (! chord.isValid())
        return;

    // The long name goes first, so a listener reacting to the short name finds both up to date.
    chord.setProperty (ChordMachineIds::chordName, names.first, nullptr);
    chord.setProperty (ChordMachineIds::chordShortName, names.second, nullptr);
}
