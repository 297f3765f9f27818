#include "ui/devices/DevicePanels.h"
#include "ui/devices/GenkiWaveComponent.h"
#include "ui/devices/GloveComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"
#include "ui/devices/PhoneComponent.h"

#include "devices/DeviceTileMakers.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/PhoneController.h"
#include "gloves/Glove.h"

void registerGloveTile (const juce::String& deviceType)
{
    DeviceTileMakers::set (deviceType, [] (Device& device) -> DeviceComponent*
    {
        if (auto* glove = dynamic_cast<Glove*> (&device))
            return new GloveComponent (*glove);
        return nullptr;
    });
}

void registerDevicePanels()
{
    registerGloveTile ("PexaGloveV2Device");
    registerGloveTile ("HalvoGloveDevice");
    PeripheryDeviceTiles::registerAll();

    DeviceTileMakers::set ("TrembaDevice", [] (Device& device) -> DeviceComponent*
    {
        if (auto* phone = dynamic_cast<PhoneController*> (&device))
            return new PhoneComponent (*phone);
        return nullptr;
    });

    DeviceTileMakers::set ("GenkiWaveDevice", [] (Device& device) -> DeviceComponent*
    {
        if (auto* wave = dynamic_cast<GenkiWave*> (&device))
            return new GenkiWaveComponent (*wave);
        return nullptr;
    });
}
