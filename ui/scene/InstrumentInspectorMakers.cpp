/*
 * Keeps a lookup table from instrument type to a function that builds its inspector.
 */
#include "ui/scene/InstrumentInspectorMakers.h"

#include "model/Instrument.h"

#include <map>

namespace InstrumentInspectorMakers
{

namespace
{
    std::map<juce::String, Maker>& rows()
    {
        // Built on the first call, so rows can be set even during static initialisation.
        static std::map<juce::String, Maker> table;
        return table;
    }
}

void set (const juce::String& instrumentType, Maker maker)
{
    if (maker)
        rows()[instrumentType] = std::move (maker);
    else
        rows().erase (instrumentType);
}

juce::Component* make (const juce::ValueTree& instrument)
{
    // Uses find() because operator[] would insert an empty row, which has() would then report.
    const auto found = rows().find (instrument[InstrumentIds::type].toString());
    return found != rows().end() ? found->second (instrument) : nullptr;
}

bool has (const juce::String& instrumentType)
{
    return rows().count (instrumentType) != 0;
}

} // namespace InstrumentInspectorMakers
