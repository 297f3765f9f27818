#pragma once

// A device tile for fake devices, so the devices list shows them: the base tile with an
// empty inspector. registerFakeTile fills the tile-maker row of a device type with it.

#include "devices/DeviceTileMakers.h"
#include "ui/toolkit/DeviceComponent.h"

namespace vorlet::test
{

class FakeTile : public DeviceComponent
{
public:
    explicit FakeTile (Device& d) : DeviceComponent (d, false, false) {}

    struct Inspector : InspectorComponent
    {
        Inspector() : InspectorComponent ({}) {}
        void layOutHeader (juce::Rectangle<int>) override {}
    };

    InspectorComponent* createInspector() override   { return new Inspector(); }
};

inline void registerFakeTile (const juce::String& deviceType)
{
    DeviceTileMakers::set (deviceType, [] (Device& d) -> DeviceComponent* { return new FakeTile (d); });
}

} // namespace vorlet::test
