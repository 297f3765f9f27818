#include "gloves/GloveKinds.h"

#include "devices/DeviceManager.h"
#include "gloves/PexaGlove.h"

void registerGloveKinds()
{
    PexaGlove::registerDeviceKind();

    DeviceManager::setGloveDisconnector ([] (Device& device)
    {
        if (auto* glove = dynamic_cast<Glove*> (&device))
            glove->disconnect();
    });
}
