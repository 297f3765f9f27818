#pragma once

#include "devices/Device.h"

#include <functional>
#include <memory>
#include <unordered_map>

/** The "DeviceType" texts of every device kind. */
namespace DeviceTypes
{
    inline const juce::String pexaGloveV2      { "PexaGloveV2Device" };
    inline const juce::String oscInterface     { "OscInterfaceDevice" };
    inline const juce::String midiInterface    { "MidiInterfaceDevice" };
    inline const juce::String tremba           { "TrembaDevice" };
    inline const juce::String halvoGlove       { "HalvoGloveDevice" };
    inline const juce::String microbit         { "MicrobitDevice" };
    inline const juce::String xsensSuit        { "XsensSuitDevice" };
    inline const juce::String leapMotion       { "LeapMotionDevice" };
    inline const juce::String genkiWave        { "GenkiWaveDevice" };
    inline const juce::String vantor           { "VantorDevice" };
    inline const juce::String imuMocap         { "IMUMocapDevice" };
    inline const juce::String spectacles       { "SpectaclesDevice" };
    inline const juce::String kelmar           { "KelmarDevice" };

    /** Never built: the glove type of earlier versions (converted on project load) and
        the stand-in for "any glove" used by the add-device menu and presets. */
    inline const juce::String pexaGloveLegacy  { "PexaGloveDevice" };
    inline const juce::String genericPexaGlove { "GenericPexaGlove" };
}

/** The table behind DeviceManager::createDevice: one row per buildable "DeviceType" text.

    The rows are fixed; each device kind fills its row with a constructor when its
    library starts up (registerDeviceClass), so the device core does not depend on the
    gloves' and drivers' code. A type text outside the table, or a row not filled yet,
    builds nothing.
*/
class DeviceFactory
{
public:
    using Creator = std::function<std::shared_ptr<Device> (juce::ValueTree&)>;

    /** The buildable type texts, in table order. */
    static const juce::StringArray& getDeviceTypes();

    /** Fills (or replaces) the row of a type text. Returns false, changing nothing, for a
        text that is not in the table. */
    static bool registerDeviceClass (const juce::String& deviceType, Creator creator);

    template <class DeviceClass>
    static bool registerDeviceClass (const juce::String& deviceType)
    {
        return registerDeviceClass (deviceType, [] (juce::ValueTree& tree) -> std::shared_ptr<Device>
                                    { return std::make_shared<DeviceClass> (tree); });
    }

    /** True when the row of that text has a constructor. */
    static bool isRegistered (const juce::String& deviceType);

    /** Builds the kind the node's "DeviceType" names (exact, case-sensitive); null when
        the text names no filled row. Does not list the device. */
    static std::shared_ptr<Device> build (juce::ValueTree& deviceTree);

    /** Type text -> display name (the thirteen rows plus "GenericPexaGlove" and
        "PexaGloveDevice"). */
    static const std::unordered_map<juce::String, juce::String>& getDisplayNames();

    /** The display name of a type text; "NAME-ERROR" for a text without one. */
    static juce::String getDisplayName (const juce::String& deviceType);
};
