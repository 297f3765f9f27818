#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace juce { class Component; }

/** Fills the scene editor's inspector table (ui/scene/InstrumentInspectorMakers.h) with
    the instrument kinds' inspectors: "CHORDMACHINE" and "NOTEMATRIX". The application
    calls it once at start-up; calling it again changes nothing. */
void registerInstrumentEditors();

/** The note matrix's inspector on the "INSTRUMENT" tree, owned by the caller. */
juce::Component* createNoteMatrixInspector (const juce::ValueTree& instrument);
