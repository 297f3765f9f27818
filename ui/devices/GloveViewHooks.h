#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Glove;

/** The glove views' ways into the health-check tools, which sit above them: the
    application (or a test) fills them at start-up. Message thread only.
*/
namespace GloveViewHooks
{
    /** "Save battery report" from the glove tile's battery meter (the glove has battery
        samples). Empty: the tile says that reports are not available. */
    extern std::function<void (Glove&)> saveBatteryReport;

    /** The content of the "Glove Health Check" window for a glove, owned by the caller.
        Empty (or returning null): the inspector says that the health check is not available. */
    extern std::function<juce::Component* (Glove&)> createHealthCheckComponent;
}
