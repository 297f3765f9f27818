#include "devices/OutputDevice.h"

#include "model/ApplicationHooks.h"

OutputDevice::OutputDevice (const juce::Identifier& nodeType)
    : PropertyOwner (nodeType)
{
    registerProperty (OutputDeviceIds::mute, false);
    registerProperty (OutputDeviceIds::solo, false);
}

OutputDevice::~OutputDevice()
{
    muteValue.removeListener (this);
    soloValue.removeListener (this);
    muteValue.referTo (juce::Value());
    soloValue.referTo (juce::Value());
}

void OutputDevice::bindMuteAndSolo (const juce::ValueTree& node)
{
    auto tree = node;
    muteValue.removeListener (this);
    soloValue.removeListener (this);

    muteValue.referTo (tree.getPropertyAsValue (OutputDeviceIds::mute, nullptr, true));
    soloValue.referTo (tree.getPropertyAsValue (OutputDeviceIds::solo, nullptr, true));

    muteValue.addListener (this);
    soloValue.addListener (this);

    muted = static_cast<bool> (muteValue.getValue());
    soloed = static_cast<bool> (soloValue.getValue());
}

void OutputDevice::valueChanged (juce::Value& value)
{
    // JUCE hands listeners a copy of the Value: compare the sources.
    if (value.refersToSameSourceAs (muteValue))
        muted = static_cast<bool> (value.getValue());
    else if (value.refersToSameSourceAs (soloValue))
        soloed = static_cast<bool> (value.getValue());
}

//==============================================================================
GlobalMuteOutputDevice::GlobalMuteOutputDevice()
    : PropertyOwner (OutputDeviceIds::GLOBALMUTEOUTPUT),
      OutputDevice (OutputDeviceIds::GLOBALMUTEOUTPUT)
{
}

void GlobalMuteOutputDevice::sendValueToOutput (float value)
{
    // The project tree belongs to the message thread. A loop that has stopped drops it.
    juce::MessageManager::callAsync ([value] { applyGlobalMute (value); });
}

void GlobalMuteOutputDevice::applyGlobalMute (float value)
{
    auto project = ApplicationHooks::getProjectTree();
    if (project.isValid())
        project.setProperty (OutputDeviceIds::globalMute, value > 0.0f, nullptr);
}
