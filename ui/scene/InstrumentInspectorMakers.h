#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace juce { class Component; }

/** The table that answers InstrumentComponent::createInspector: one row per instrument
    "Type", filled by the instrument editors at start-up (registerInstrumentEditors), so
    the scene editor never links the inspectors of the instrument kinds. A type without a
    row opens no inspector. Message thread only.
*/
namespace InstrumentInspectorMakers
{
    using Maker = std::function<juce::Component* (const juce::ValueTree& instrument)>;

    /** Sets (or, with an empty maker, clears) the row of an instrument type. */
    void set (const juce::String& instrumentType, Maker maker);

    /** A new inspector for the "INSTRUMENT" tree from its type's row, owned by the caller;
        null without a row. */
    juce::Component* make (const juce::ValueTree& instrument);

    /** Whether the type has a row. */
    bool has (const juce::String& instrumentType);
}
