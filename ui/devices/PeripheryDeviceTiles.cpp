/*
 * Fills the DeviceTileMakers table with one maker function per device type. A maker is handed a
 * plain Device, checks its class and builds the matching tile around it. The type string picks the
 * row and the cast confirms the class, so both have to fit before a tile appears.
 */
#include "ui/devices/PeripheryDeviceTiles.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceTileMakers.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/KelmarDevice.h"
#include "devices/drivers/LeapMotion.h"
#include "devices/drivers/Microbit.h"
#include "devices/drivers/Spectacles.h"
#include "devices/drivers/XsensController.h"
#include "gloves/VantorDevice.h"
#include "ui/devices/IMUMocapComponent.h"
#include "ui/devices/KelmarDeviceComponent.h"
#include "ui/devices/LeapMotionComponent.h"
#include "ui/devices/MicrobitComponent.h"
#include "ui/devices/SpectaclesComponent.h"
#include "ui/devices/VantorDeviceComponent.h"
#include "ui/devices/XsensComponent.h"

namespace PeripheryDeviceTiles
{

namespace
{
    /** A row making TileType for devices of DeviceType (a device of another class under
        the same type gets no tile rather than a wrong cast). */
    template <typename DeviceType, typename TileType>
    void addRow (const juce::String& type)
    {
        // The lambda captures nothing: both classes are fixed by the template arguments, so
        // nothing has to outlive this call.
        DeviceTileMakers::set (type, [] (Device& device) -> DeviceComponent*
        {
            if (auto* d = dynamic_cast<DeviceType*> (&device))
                return new TileType (*d);
            return nullptr;
        });
    }
}

void registerAll()
{
    // Device class first, tile class second; the tile needs a constructor that takes a reference
    // to that device class.
    addRow<KelmarDevice, KelmarDeviceComponent> (DeviceTypes::kelmar);
    addRow<Spectacles, SpectaclesComponent> (DeviceTypes::spectacles);
    addRow<XsensController, XsensComponent> (DeviceTypes::xsensSuit);
    addRow<IMUMocap, IMUMocapComponent> (DeviceTypes::imuMocap);
    addRow<Microbit, MicrobitComponent> (DeviceTypes::microbit);
    addRow<LeapMotion, LeapMotionComponent> (DeviceTypes::leapMotion);
    addRow<VantorDevice, VantorDeviceComponent> (DeviceTypes::vantor);
}

} // namespace PeripheryDeviceTiles
