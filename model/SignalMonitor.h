#pragma once

#include <array>
#include <cstddef>
#include <atomic>
#include <vector>

/** Tag base of the objects whose live values the signal displays show (mapping inputs,
    instrument parameters, melodies). Only compared by address. */
class SignalSource
{
protected:
    SignalSource() = default;
    ~SignalSource() = default;
};

/** The process-wide state of the signal displays: which sources the editors selected,
    their latest values, and a ring of the last 300 output values of the selected
    movement source. */
class SignalMonitor
{
public:
    static SignalMonitor& getInstance();

    /** The source whose node last received "SelectedAsCurrentMovementSignalSource"
        (never dereferenced). */
    std::atomic<const SignalSource*> selectedMovementSource { nullptr };

    /** The same for "SelectedAsCurrentEventSignalSource". */
    std::atomic<const SignalSource*> selectedEventSource { nullptr };

    /** The selected movement source's last input value. */
    std::atomic<float> latestMovementInput { 0.0f };

    /** The selected event source's last event value (before the threshold test). */
    std::atomic<float> latestEventValue { 0.0f };

    static constexpr int historySize = 300;

    /** Appends one output value to the ring (message thread only). */
    void appendOutputValue (float value);

    /** The ring's write index: where the next value goes (message thread only). */
    int getWriteIndex() const noexcept   { return writeIndex; }

    /** The ring's values, oldest first (message thread only). */
    std::vector<float> getOutputHistory() const;

    /** Sets every value of the ring to 0 (message thread only): an inspector that opens
        starts with an empty graph. */
    void clearOutputHistory()            { outputHistory.fill (0.0f); }

    /** Clears everything (tests). */
    void reset();

private:
    SignalMonitor() = default;

    int writeIndex = 0;
    std::array<float, historySize> outputHistory {};
};
