#pragma once

#include <cstdint>

/** A threshold peak detector over one signal: a hit starts when the signal crosses the
    threshold, follows the signal's extreme, and ends when the signal falls back by
    `hysteresis` from it (or back to the threshold, whichever comes first). A negative
    threshold detects troughs instead of peaks. After a hit, a hold-off of
    round (holdOffTime * 0.02) samples keeps a new hit from starting; a sample beyond the
    threshold during the hold-off restarts it.

    No lock and no allocation: each detector is fed from one thread (the one that
    delivers the device's sensor data). The owner sets `threshold` and `holdOffTime`
    before feeding it.
*/
class DrumHitDetector
{
public:
    static constexpr float hysteresis = 200.0f;
    static constexpr int bufferSize = 256;

    DrumHitDetector() = default;
    DrumHitDetector (float thresholdToUse, float holdOffTimeToUse) noexcept;

    /** Feeds one sample. Returns the absolute value of the hit's peak (or trough) on the
        call at which that hit ends, else 0. */
    float process (float x) noexcept;

    /** The hold-off in samples for the current holdOffTime (halves to even; a negative or
        non-numeric time gives none). */
    int getHoldOffSamples() const noexcept;

    float samples[bufferSize] {};   // the capture; all 0 when idle
    uint8_t sampleCount = 0;        // next write position; wraps, never reset
    float threshold = 0.0f;
    float level = 0.0f;             // end-of-hit level; equals threshold when idle
    bool capturing = false;
    int holdOffCounter = 0;
    float holdOffTime = 0.0f;

private:
    void store (float x) noexcept;
    float endHit() noexcept;
};
