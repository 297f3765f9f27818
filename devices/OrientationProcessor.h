#pragma once

#include "devices/DrumHitDetector.h"
#include "devices/PointingDirections.h"
#include "model/OrderedListenerList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** Orientation processing of one glove or sensor module: compares each orientation
    sample with the reference directions, remembers the current axis and segment and
    tells its listeners when either changes. It also holds the three drum-hit detectors
    (thresholds 50, 400 and 50) and the settings with which its owner feeds them; the
    processor never feeds them itself.

    Owned by its device as a member. Threads: updatePointingDirection and the drum-hit
    feeding run on the thread that delivers the device's sensor data; every notification
    is made with the processor's recursive lock held, so listeners run on that thread
    and must not block. `hand`, `inputScale` and `strengthScale` may be set from any
    thread.
*/
class OrientationProcessor
{
public:
    /** A row-major 3x3 rotation matrix: the device's axes in the reference frame
        (x forwards, y left, z up) are its columns. */
    using Matrix = std::array<std::array<float, 3>, 3>;

    static constexpr int numDrumHitDetectors = 3;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The device now points along another axis (0-5); data thread, lock held. */
        virtual void pointingDirectionChanged (OrientationProcessor* processor, int newDirection) = 0;

        /** The device now points into another segment (0-25); data thread, lock held. */
        virtual void segmentChanged (OrientationProcessor* processor, int newSegment) = 0;

        /** A drum hit, sent by the owner through sendDrumHit; data thread, lock held. */
        virtual void drumHitDetected (OrientationProcessor* processor, int detectorNumber, float strength) = 0;
    };

    OrientationProcessor();

    /** Adds a listener unless it is null or already there. The owning devices add
        themselves once and live as long as the processor, so there is no removal. */
    void addListener (Listener* listener);

    /** Takes one orientation sample: the device's x axis (the matrix's first column)
        selects the axis within 40 degrees and the segment within 20 degrees. A new axis
        or segment is told to the listeners; outside every cone the last one holds. */
    void updatePointingDirection (const Matrix& m);
    void updatePointingDirection (const float (&m)[3][3]);

    /** Same, with the device's x axis given directly. */
    void updatePointingDirection (const DirectionVector& deviceXAxis);

    /** Tells every listener of a drum hit, under the lock. */
    void sendDrumHit (int detectorNumber, float strength);

    juce::CriticalSection& getLock() noexcept   { return lock; }

    std::atomic<int> currentDirection { PointingDirections::noDirection };
    std::atomic<int> currentSegment { PointingDirections::noSegment };

    std::array<DrumHitDetector, numDrumHitDetectors> drumHitDetectors {
        DrumHitDetector (50.0f, 128.0f),
        DrumHitDetector (400.0f, 128.0f),
        DrumHitDetector (50.0f, 128.0f) };

    const PointingDirections directions;

    std::atomic<int> hand { 0 };               // 0 left, 1 right: the device's "Hand"
    std::atomic<float> inputScale { 1.0f };    // applied by the owner to detector inputs
    std::atomic<float> strengthScale { 1.0f }; // applied by the owner to a hit's peak

private:
    juce::CriticalSection lock;
    OrderedListenerList<Listener> listeners;   // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (OrientationProcessor)
};
