/*
 * Ties the glove and module classes to the device layer through static registration and one
 * callback.
 */
#include "gloves/GloveKinds.h"

#include "devices/DeviceManager.h"
#include "gloves/HalvoGlove.h"
#include "gloves/PexaGlove.h"
#include "gloves/VantorDevice.h"

void registerGloveKinds()
{
    PexaGlove::registerDeviceKind();
    HalvoGlove::registerDeviceKind();
    VantorDevice::registerDeviceKind();

    DeviceManager::setGloveDisconnector ([] (Device& device)
    {
        // Devices that are not gloves give null and are left alone.
        if (auto* glove = dynamic_cast<Glove*> (&device))
            glove->disconnect();
    });
}
