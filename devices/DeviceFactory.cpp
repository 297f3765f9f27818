/*
 * Maps a device node's type text to the constructor that builds it. Registration fills rows of a
 * fixed table under a mutex; building looks the row up, copies its constructor out and runs it on
 * the node. DeviceManager::createDevice, defined at the end, passes what was built to
 * addCreatedDevice. Registration must therefore come before the first build of a type, or that
 * build yields null.
 */
#include "devices/DeviceFactory.h"

#include "devices/DeviceManager.h"

#include <mutex>

namespace
{
    struct Row
    {
        juce::String type;
        DeviceFactory::Creator creator;
    };

    std::mutex tableLock;

    // Built on the first call. Rows are not added or removed afterwards; registration changes only
    // their creators, which are read and written under tableLock.
    std::vector<Row>& table()
    {
        static std::vector<Row> rows
        {
            { DeviceTypes::pexaGloveV2, {} },
            { DeviceTypes::oscInterface, {} },
            { DeviceTypes::midiInterface, {} },
            { DeviceTypes::tremba, {} },
            { DeviceTypes::halvoGlove, {} },
            { DeviceTypes::microbit, {} },
            { DeviceTypes::xsensSuit, {} },
            { DeviceTypes::leapMotion, {} },
            { DeviceTypes::genkiWave, {} },
            { DeviceTypes::vantor, {} },
            { DeviceTypes::imuMocap, {} },
            { DeviceTypes::spectacles, {} },
            { DeviceTypes::kelmar, {} },
        };
        return rows;
    }
}

const juce::StringArray& DeviceFactory::getDeviceTypes()
{
    // Copied once without tableLock: it reads only the type texts, which registration leaves
    // alone.
    static const juce::StringArray types = []
    {
        juce::StringArray t;
        for (auto& row : table())
            t.add (row.type);
        return t;
    }();
    return types;
}

bool DeviceFactory::registerDeviceClass (const juce::String& deviceType, Creator creator)
{
    std::lock_guard<std::mutex> l (tableLock);
    for (auto& row : table())
        if (row.type == deviceType)
        {
            // A later registration replaces the earlier one; an empty creator empties the row
            // again, so isRegistered returns false.
            row.creator = std::move (creator);
            return true;
        }
    return false;
}

bool DeviceFactory::isRegistered (const juce::String& deviceType)
{
    std::lock_guard<std::mutex> l (tableLock);
    for (auto& row : table())
        if (row.type == deviceType)
            return row.creator != nullptr;
    return false;
}

std::shared_ptr<Device> DeviceFactory::build (juce::ValueTree& deviceTree)
{
    // An invalid node or a missing property both end as empty text, which builds nothing.
    const auto type = deviceTree.isValid() ? deviceTree[DeviceIds::deviceType].toString() : juce::String();
    if (type.isEmpty())
        return nullptr;

    // Copied so that the lock is released before the constructor runs: std::mutex is not
    // recursive, so a constructor that called isRegistered would otherwise lock it twice.
    Creator creator;
    {
        std::lock_guard<std::mutex> l (tableLock);
        for (auto& row : table())
            if (row.type == type)   // exact, case-sensitive
            {
                creator = row.creator;
                break;
            }
    }

    // Still empty for an unknown type or an unfilled row; calling an empty std::function would
    // throw.
    return creator != nullptr ? creator (deviceTree) : nullptr;
}

const std::unordered_map<juce::String, juce::String>& DeviceFactory::getDisplayNames()
{
    // Names are not unique, so they can't be turned back into types: "PexaGloveV2Device",
    // "HalvoGloveDevice" and "GenericPexaGlove" all give "Pexa Glove".
    static const std::unordered_map<juce::String, juce::String> names
    {
        { DeviceTypes::pexaGloveV2, "Pexa Glove" },
        { DeviceTypes::oscInterface, "OSC Interface" },
        { DeviceTypes::midiInterface, "MIDI Interface" },
        { DeviceTypes::tremba, "Tremba" },
        { DeviceTypes::halvoGlove, "Pexa Glove" },
        { DeviceTypes::microbit, "Microbit" },
        { DeviceTypes::xsensSuit, "Xsens" },
        { DeviceTypes::leapMotion, "Leap Motion" },
        { DeviceTypes::genkiWave, "Genki Wave" },
        { DeviceTypes::vantor, "Vantor" },
        { DeviceTypes::imuMocap, "IMU Mocap" },
        { DeviceTypes::spectacles, "Spectacles" },
        { DeviceTypes::kelmar, "Kelmar" },
        { DeviceTypes::genericPexaGlove, "Pexa Glove" },
        { DeviceTypes::pexaGloveLegacy, "Pexa Glove (quorvel)" },
    };
    return names;
}

juce::String DeviceFactory::getDisplayName (const juce::String& deviceType)
{
    auto& names = getDisplayNames();
    auto it = names.find (deviceType);
    return it != names.end() ? it->second : juce::String ("NAME-ERROR");
}

//==============================================================================
void DeviceManager::createDevice (juce::ValueTree& deviceTree)
{
    // A null result is dropped silently; the caller is not told.
    if (auto device = DeviceFactory::build (deviceTree))
        addCreatedDevice (std::move (device));
}
