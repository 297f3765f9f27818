/*
 * Registers, under the type text of the chord machine and of the note matrix, a function that
 * makes the matching inspector, so that an inspector can be made from an instrument's type alone.
 */
#include "ui/instruments/InstrumentEditors.h"

#include "model/Instrument.h"
#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/instruments/NoteMatrixInspectorComponent.h"
#include "ui/scene/InstrumentInspectorMakers.h"

void registerInstrumentEditors()
{
    InstrumentInspectorMakers::set (InstrumentIds::chordMachineType.toString(), [] (const juce::ValueTree& instrument) -> juce::Component*
    {
        return new ChordMachineInspectorComponent (instrument);
    });

    InstrumentInspectorMakers::set (InstrumentIds::noteMatrixType.toString(), [] (const juce::ValueTree& instrument) -> juce::Component*
    {
        return new NoteMatrixInspectorComponent (instrument);
    });
}
