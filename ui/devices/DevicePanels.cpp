#include "ui/devices/DevicePanels.h"
#include "ui/devices/GloveComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"

#include "devices/DeviceTileMakers.h"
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
}
