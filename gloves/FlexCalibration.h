#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <limits>

/** The normalisation of one flex sensor: output = (raw - offset) * scale. */
struct CalibrationEntry
{
    float scale = 1.0f;
    float offset = 0.0f;
    float minimum = std::numeric_limits<float>::max();      // smallest raw value seen while tracking
    float maximum = std::numeric_limits<float>::lowest();   // largest raw value seen while tracking

    bool operator== (const CalibrationEntry& o) const noexcept
    {
        return scale == o.scale && offset == o.offset && minimum == o.minimum && maximum == o.maximum;
    }
};

/** The calibration of a glove's eight flex sensors.

    The glove's data thread runs process() for every packet; the message thread starts,
    ends and restores calibrations. The state is the hand-over between them:
    0 not calibrating, 1 requested (the next packet starts tracking), 2 tracking (each
    packet widens every sensor's range), 3 calibrated.

    The entries in force are double-buffered: the message thread writes the bank not in
    use and then switches the bank index, so a packet never mixes old and new entries.
    Tracking runs on entries of its own, which only the data thread writes while tracking.
    A stored calibration is 128 bytes, 16 per sensor (scale, offset, minimum, maximum as
    little-endian 32-bit floats), in the memory-block base-64 text form.
*/
class FlexCalibration
{
public:
    static constexpr int numSensors = 8;
    static constexpr int storedBytes = numSensors * 16;

    enum State : int { notCalibrating = 0, requested = 1, tracking = 2, calibrated = 3 };

    FlexCalibration() = default;

    /** Data thread: replaces the eight raw values with calibrated ones. Lock-free and
        allocation-free; a sensor that cannot be normalised (a range of zero, a value
        that is not finite) reads 0. */
    void process (std::array<float, numSensors>& values) noexcept;

    /** Message thread: asks for a new calibration (state 1). */
    void request() noexcept;

    /** Message thread: ends a calibration that never started tracking (state 1 to 0).
        False when a packet already started tracking. */
    bool abandonRequest() noexcept;

    /** Message thread: drops a calibration asked for or tracking (state 1 or 2 to 0);
        the entries in force stay as they were. False when there was none. */
    bool abandon() noexcept;

    /** Message thread: ends tracking (state 2 to 3). Each sensor takes the range it saw;
        one whose range is zero keeps the entry it had. False when not tracking. */
    bool freeze();

    /** Message thread: the entries in force as stored text ("128." ...). */
    juce::String toBase64() const;

    /** Message thread: takes a stored calibration and sets state 3. A text that does not
        decode, is shorter than 128 bytes or holds a value that is not finite changes
        nothing and answers false. */
    bool restoreFromBase64 (const juce::String& text);

    int getState() const noexcept    { return state.load(); }

    /** The entry in force for one sensor (message thread). */
    CalibrationEntry getEntry (int sensor) const noexcept;

private:
    using Bank = std::array<CalibrationEntry, numSensors>;

    Bank readBank() const noexcept;
    void publish (const Bank& entries);

    std::atomic<int> state { notCalibrating };
    std::array<Bank, 2> banks {};
    std::atomic<int> bankInUse { 0 };
    mutable std::array<std::atomic<int>, 2> readers {};   // packets reading each bank right now

    Bank trackingEntries {};
    std::atomic<bool> trackingBusy { false };

    JUCE_DECLARE_NON_COPYABLE (FlexCalibration)
};
