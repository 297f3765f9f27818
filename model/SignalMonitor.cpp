/*
 * Keeps the latest output values in a fixed ring, overwriting the oldest, and copies them out in
 * order of age.
 */
#include "model/SignalMonitor.h"

SignalMonitor& SignalMonitor::getInstance()
{
    static SignalMonitor monitor;
    return monitor;
}

void SignalMonitor::appendOutputValue (float value)
{
    outputHistory[(std::size_t) writeIndex] = value;
    writeIndex = (writeIndex + 1) % historySize;
}

std::vector<float> SignalMonitor::getOutputHistory() const
{
    std::vector<float> values;
    values.reserve (historySize);
    // The next slot to write holds the oldest value: with writeIndex 2, slots 2 to 299 come first,
    // then 0 and 1.
    for (int i = 0; i < historySize; ++i)
        values.push_back (outputHistory[(std::size_t) ((writeIndex + i) % historySize)]);
    return values;
}

void SignalMonitor::reset()
{
    selectedMovementSource = nullptr;
    selectedEventSource = nullptr;
    latestMovementInput = 0.0f;
    latestEventValue = 0.0f;
    writeIndex = 0;
    outputHistory.fill (0.0f);
}
