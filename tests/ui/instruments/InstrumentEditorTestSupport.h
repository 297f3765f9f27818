/*
 * Builds an arrangement with one scene as a ValueTree, hands it to the ArrangementManager
 * singleton and offers helpers that add instruments and read their state back. A test adds an
 * instrument only as tree data; the helper then pumps messages, after which the live object can be
 * found through the manager. Chords, notes and parameters are read from that same tree, while
 * sounding notes are read from the bytes the MIDI source received.
 */
#pragma once

// A chord machine living in the current arrangement, with the in-memory MIDI system, so
// editors find the live machine and what it plays can be heard.

#include "support/MidiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/scene/SceneEditorTestSupport.h"   // mouseAt

#include "model/ArrangementManager.h"
#include "model/ChordMachine.h"
#include "model/EngineValues.h"
#include "model/InputCombination.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "model/PaletteColours.h"
#include "ui/instruments/ChordNaming.h"

namespace vorlet::test
{

// GoogleTest makes a fresh fixture for each test, so the tree starts empty, but the singletons
// outlive it and are deleted in TearDown.
class InstrumentEditorTest : public MidiThreadTest
{
protected:
    void SetUp() override
    {
        MidiThreadTest::SetUp();
        for (auto& level : chordEventLevels)
            level = 0.0f;

        juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", "A" }, { "CurrentScene", 0 } });
        juce::ValueTree scene ("SCENE", { { "Title", "S1" } });
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST", "INSTRUMENTLIST", "SIGNALPROCESSORLIST" })
            scene.appendChild (juce::ValueTree (list), nullptr);
        arrangement.appendChild (scene, nullptr);
        root.appendChild (arrangement, nullptr);
        project.appendChild (root, nullptr);
        // The tree is complete before the manager gets it, so "CurrentScene" 0 already has a scene
        // to point at.
        ArrangementManager::getInstance()->setValueTree (root);
        pump (20);
    }

    void TearDown() override
    {
        // The manager goes first, while the base fixture's set-up still stands; SafeDeleter goes
        // last, after the base teardown.
        ArrangementManager::deleteInstance();
        SoloManager::deleteInstance();
        setCurrentSceneActivity (nullptr);
        globalSoloCount = 0;
        MidiThreadTest::TearDown();
        SafeDeleter::deleteInstance();
    }

    /** Adds a chord machine to the scene; the engine builds its chords and parameters. */
    juce::ValueTree addChordMachine (int mode = ChordMachine::triggerMode)
    {
        auto list = ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()
                        .getChild (0).getChildWithName ("INSTRUMENTLIST");
        juce::ValueTree t ("INSTRUMENT", { { "Type", "CHORDMACHINE" }, { "Name", "Chords" }, { "Mute", false },
                                           { "Solo", false }, { "Mode", mode }, { "MidiChannel", 1 } });
        list.appendChild (t, nullptr);
        pump (10);
        // A ValueTree is a handle to shared data, so the caller also sees what is added to the
        // instrument later.
        return t;
    }

    /** Adds a note matrix to the scene; the engine builds its melodies and parameters. */
    juce::ValueTree addNoteMatrix (const juce::String& name = "Notes")
    {
        auto list = ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()
                        .getChild (0).getChildWithName ("INSTRUMENTLIST");
        juce::ValueTree t ("INSTRUMENT", { { "Type", "NOTEMATRIX" }, { "Name", name }, { "Mute", false },
                                           { "Solo", false }, { "MidiChannel", 1 } });
        list.appendChild (t, nullptr);
        pump (10);
        return t;
    }

    std::shared_ptr<ChordMachine> liveMachine (const juce::ValueTree& t)
    {
        // Empty when the found instrument is not a ChordMachine. The result shares ownership, so
        // one kept beyond the test body would outlive the manager.
        return std::dynamic_pointer_cast<ChordMachine> (ArrangementManager::getInstance()->getCurrentArrangement().findInstrument (t));
    }

    static juce::ValueTree chordOf (const juce::ValueTree& instrument, int k)
    {
        return instrument.getChildWithName ("CHORDLIST").getChild (k);
    }

    static std::vector<int> notesOf (const juce::ValueTree& chord)
    {
        std::vector<int> notes;
        for (const auto& n : chord.getChildWithName ("NOTELIST"))
            notes.push_back ((int) n["MidiNumber"]);
        return notes;
    }

    static void setNotes (juce::ValueTree chord, std::initializer_list<int> notes)
    {
        auto list = chord.getChildWithName ("NOTELIST");
        // Listeners see each step: setting { 60, 64 } over old notes passes through an empty list,
        // then 60 alone, then both.
        list.removeAllChildren (nullptr);
        for (int n : notes)
            list.appendChild (juce::ValueTree ("NOTE", { { "MidiNumber", n } }), nullptr);
    }

    static juce::ValueTree parameterCombination (const juce::ValueTree& instrument, const juce::String& id)
    {
        return instrument.getChildWithName ("INSTRUMENTPARAMETERS").getChildWithProperty ("parameterId", id)
                   .getChildWithName ("INPUTCOMBINATION");
    }

    /** Whether a note-on of that note reached the program's MIDI source. */
    bool heardNoteOn (int note) const
    {
        // The mask drops the channel, so 0x93 60 100 counts as well as 0x90 60 100. A velocity of
        // 0 means note-off in MIDI and does not count.
        for (auto& b : bytesAt ("Vorlet"))
            if (b.size() == 3 && (b[0] & 0xf0) == 0x90 && b[1] == note && b[2] > 0)
                return true;
        return false;
    }

    juce::ValueTree root { "ARRANGEMENTMANAGER" };
    ScopedVorletLook look;
    ScriptedPrompts prompts;
};

} // namespace vorlet::test
