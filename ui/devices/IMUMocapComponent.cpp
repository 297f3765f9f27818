/*
 * Polls the age of the device's last data, shows it on the tile's signal bars and creates the
 * inspector on request.
 */
#include "ui/devices/IMUMocapComponent.h"

#include "devices/drivers/IMUMocap.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/devices/DevicePanelClock.h"
#include "ui/devices/IMUMocapInspectorComponent.h"

IMUMocapComponent::IMUMocapComponent (IMUMocap& m)
    : DeviceComponent (m, false, false),
      mocap (m)
{
    startTimer (100);
}

IMUMocapComponent::~IMUMocapComponent()
{
    stopTimer();
}

InspectorComponent* IMUMocapComponent::createInspector()
{
    return new IMUMocapInspectorComponent (mocap);
}

void IMUMocapComponent::timerCallback()
{
    const bool fresh = isDataFresh (DevicePanelClock::nowMillis(), mocap.lastDataTimeMs.load(), freshDataMs);
    // Only full or empty; the bars may stay full for about one timer tick after the data goes
    // stale.
    signalStrength.setSignalStrength (fresh ? 1.0f : 0.0f);
}
