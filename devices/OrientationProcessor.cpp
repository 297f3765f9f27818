/*
 * Reduces orientation samples to a direction and a segment and passes changes, along with drum
 * hits, to listeners. The matrix overloads extract the first column and hand it to the vector
 * overload, which does the lookups.
 */
#include "devices/OrientationProcessor.h"

OrientationProcessor::OrientationProcessor() = default;

void OrientationProcessor::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.add (listener);
}

void OrientationProcessor::updatePointingDirection (const Matrix& m)
{
    updatePointingDirection (DirectionVector { m[0][0], m[1][0], m[2][0] });
}

void OrientationProcessor::updatePointingDirection (const float (&m)[3][3])
{
    updatePointingDirection (DirectionVector { m[0][0], m[1][0], m[2][0] });
}

void OrientationProcessor::updatePointingDirection (const DirectionVector& d)
{
    const int direction = directions.findDirection (d);

    if (direction != PointingDirections::noDirection && direction != currentDirection.load())
    {
        // Stored before the listeners are called, so one that reads currentDirection already sees
        // the new value.
        currentDirection = direction;
        const juce::ScopedLock sl (lock);
        listeners.call ([this, direction] (Listener& l) { l.pointingDirectionChanged (this, direction); });
    }

    // The segment is looked up independently of the direction, so one sample can cause both
    // notifications, direction first.
    const int segment = directions.findSegment (d);

    if (segment != PointingDirections::noSegment && segment != currentSegment.load())
    {
        currentSegment = segment;
        const juce::ScopedLock sl (lock);
        listeners.call ([this, segment] (Listener& l) { l.segmentChanged (this, segment); });
    }
}

void OrientationProcessor::sendDrumHit (int detectorNumber, float strength)
{
    const juce::ScopedLock sl (lock);
    listeners.call ([this, detectorNumber, strength] (Listener& l) { l.drumHitDetected (this, detectorNumber, strength); });
}
