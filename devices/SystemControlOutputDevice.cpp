/*
 * Runs one chosen computer action each time a value arrives. The action and file path live in the
 * tree and are mirrored into members under cachedValuesLock, by refreshFromTree as a whole and by
 * valueTreePropertyChanged one at a time. Sending copies both and then compares the action text
 * with the known constants to pick the call on the system actions.
 */
#include "devices/SystemControlOutputDevice.h"

#include "devices/OutputDeviceFactory.h"
#include "platform/SystemActions.h"

namespace ids = SystemControlIds;

SystemControlOutputDevice::SystemControlOutputDevice()
    : PropertyOwner (OutputDeviceIds::SYSTEMCONTROLOUTPUT),
      OutputDevice (OutputDeviceIds::SYSTEMCONTROLOUTPUT)
{
    registerProperty (ids::action, ids::nextSlide);
    registerProperty (ids::filePath, juce::String());
}

SystemControlOutputDevice::~SystemControlOutputDevice()
{
    // Unregisters first, so that no tree change can reach an object that is being destroyed.
    valueTree.removeListener (this);
}

void SystemControlOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<SystemControlOutputDevice> (OutputDeviceIds::SYSTEMCONTROLOUTPUT);
}

juce::StringArray SystemControlOutputDevice::getActions()
{
    // A new action needs an entry here, a display name below and a branch in sendValueToOutput.
    return { ids::nextSlide, ids::previousSlide, ids::loadFile };
}

juce::String SystemControlOutputDevice::getActionDisplayName (const juce::String& a)
{
    if (a == ids::nextSlide)      return "Keynote: Next Slide";
    if (a == ids::previousSlide)  return "Keynote: Previous Slide";
    if (a == ids::loadFile)       return "Load File";
    return "System Control Name Error";
}

//==============================================================================
void SystemControlOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);

    // Both values change under one lock, so a send cannot pair a new action with the old path.
    const juce::ScopedLock sl (cachedValuesLock);
    action = valueTree[ids::action].toString();
    filePath = valueTree[ids::filePath].toString();
}

void SystemControlOutputDevice::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // Changes in child nodes are reported here too and must not overwrite the cached values.
    if (node != valueTree)
        return;

    const juce::ScopedLock sl (cachedValuesLock);

    if (property == ids::action)
        action = node[property].toString();
    else if (property == ids::filePath)
        filePath = node[property].toString();
}

juce::String SystemControlOutputDevice::getAction() const
{
    const juce::ScopedLock sl (cachedValuesLock);
    return action;
}

juce::String SystemControlOutputDevice::getFilePath() const
{
    const juce::ScopedLock sl (cachedValuesLock);
    return filePath;
}

void SystemControlOutputDevice::sendValueToOutput (float)
{
    // Works on copies so that the lock is not held while the system actions are called.
    juce::String a, path;
    {
        const juce::ScopedLock sl (cachedValuesLock);
        a = action;
        path = filePath;
    }

    auto actions = vorlet::SystemActions::current();

    // Compared as exact, case-sensitive text; if nothing matches, the value has no effect.
    if (a == ids::nextSlide)
        actions->presentationNextSlide();
    else if (a == ids::previousSlide)
        actions->presentationPreviousSlide();
    else if (a == ids::loadFile)
    {
        // Only an absolute path names a file (a relative one would depend on the
        // program's working folder). Whether it exists is checked on the actions' own
        // thread, so a slow disk never holds up this one; a missing file is ignored there.
        if (path.startsWithChar ('/'))
            actions->openDocument (juce::File (path));
    }
}
