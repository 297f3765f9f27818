#include "ui/instruments/InstrumentEditors.h"

#include "model/Instrument.h"
#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/scene/InstrumentInspectorMakers.h"

juce::Component* createNoteMatrixInspector (const juce::ValueTree& instrument)
{
    // The note matrix inspector is still being written: until it is here a note matrix
    // opens no page.
    juce::ignoreUnused (instrument);
    return nullptr;
}

void registerInstrumentEditors()
{
    InstrumentInspectorMakers::set (InstrumentIds::chordMachineType.toString(), [] (const juce::ValueTree& instrument) -> juce::Component*
    {
        return new ChordMachineInspectorComponent (instrument);
    });

    InstrumentInspectorMakers::set (InstrumentIds::noteMatrixType.toString(), createNoteMatrixInspector);
}
