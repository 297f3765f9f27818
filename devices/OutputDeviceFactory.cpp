#include "devices/OutputDeviceFactory.h"

#include <map>
#include <mutex>

namespace
{
    std::mutex tableLock;

    std::map<juce::String, OutputDeviceFactory::Creator>& table()
    {
        // Kinds built into the device core are listed here; the others register.
        static std::map<juce::String, OutputDeviceFactory::Creator> rows
        {
            { OutputDeviceIds::GLOBALMUTEOUTPUT.toString(),
              [] (const juce::ValueTree&) -> std::shared_ptr<OutputDevice>
              { return std::make_shared<GlobalMuteOutputDevice>(); } }
        };
        return rows;
    }
}

const juce::Array<juce::Identifier>& OutputDeviceFactory::getOutputTypes()
{
    static const juce::Array<juce::Identifier> types
    {
        OutputDeviceIds::MIDIOUTPUT, OutputDeviceIds::OSCOUTPUT, OutputDeviceIds::SCENESWITCHOUTPUT,
        OutputDeviceIds::DEVICEFEEDBACKOUTPUT, OutputDeviceIds::GLOBALMUTEOUTPUT,
        OutputDeviceIds::SYSTEMCONTROLOUTPUT, OutputDeviceIds::SPEECHOUTPUT
    };
    return types;
}

void OutputDeviceFactory::registerKind (const juce::Identifier& childType, Creator creator)
{
    std::lock_guard<std::mutex> l (tableLock);
    if (creator)
        table()[childType.toString()] = std::move (creator);
    else
        table().erase (childType.toString());
}

bool OutputDeviceFactory::isRegistered (const juce::Identifier& childType)
{
    std::lock_guard<std::mutex> l (tableLock);
    return table().count (childType.toString()) > 0;
}

std::shared_ptr<OutputDevice> OutputDeviceFactory::build (const juce::ValueTree& child)
{
    Creator creator;
    {
        std::lock_guard<std::mutex> l (tableLock);
        auto it = table().find (child.getType().toString());
        if (it == table().end())
            return nullptr;
        creator = it->second;
    }
    return creator (child);
}
