/*
 * Switches scenes and arrangements from incoming MIDI. Ports call in on the MIDI thread, where a
 * message is only filtered and posted; the posted call then works out the target and changes the
 * model on the message thread. The virtual control input takes notes on two channels, while the
 * other inputs, found by a repeating timer, serve arrangement triggers and MIDI learn. The channel
 * numbers and the control port's address are atomic because both threads use them, and posted
 * calls hold a weak token so that they do nothing once the object is gone.
 */
#include "app/VorletMidiControl.h"

#include "app/ApplicationSettings.h"
#include "model/ArrangementManager.h"
#include "platform/UserPrompts.h"

namespace
{
    /** What an opened input's message can do: start or fire a trigger. Everything else
        (clock, sensing, pitch bend, note-offs...) never leaves the MIDI thread. */
    bool canTriggerOrBeLearned (const juce::MidiMessage& m)
    {
        return m.isNoteOn() || m.isController() || m.isProgramChange();
    }

    /** The 0-based target of a note: 126 previous (wrapping to the last), 127 next
        (wrapping to the first), any other the index itself; -1 when there is nothing to
        choose from. */
    int targetIndex (int note, int current, int count)
    {
        // With 5 entries, 126 goes from 3 to 2 and from 0 to 4. A current of -1 (no current entry)
        // also gives the last.
        if (note == 126)
            return count > 0 ? (current >= 1 ? current - 1 : count - 1) : -1;
        // With 5 entries, 127 goes from 4 to (4 + 1) % 5 = 0; a current of -1 gives 0.
        if (note == 127)
            return count > 0 ? (current + 1) % count : -1;
        return note;
    }

    // These codes are what a MidiAssignment keeps in messageType, so learning and matching must
    // use the same numbers. 0 means the message cannot be a trigger.
    int messageTypeOf (const juce::MidiMessage& m)
    {
        if (m.isNoteOn())         return 1;
        if (m.isController())     return 2;
        if (m.isProgramChange())  return 3;
        return 0;
    }

    // For the three trigger types this byte is the note, controller or program number. The size
    // test covers one-byte messages, which have no second byte.
    int secondByteOf (const juce::MidiMessage& m)
    {
        return m.getRawDataSize() > 1 ? m.getRawData()[1] : 0;
    }
}

const juce::StringArray& VorletMidiControl::ignoredMidiInputNames()
{
    // Compared as whole names, case included, so an input whose name merely contains this text is
    // still opened.
    static const juce::StringArray names { "Vorlet" };
    return names;
}

VorletMidiControl::VorletMidiControl (pexa::SettingsInterface& s)
    : settings (s)
{
    sceneSwitchChannel = settings.getProperties().getIntValue (SettingsKeys::SceneSwitchMidiChannel, 1);
    arrangementSwitchChannel = settings.getProperties().getIntValue (SettingsKeys::ArrangementSwitchMidiChannel, 2);

    settings.removeListener (this);
    settings.addListener (this);

    controlInput = vorlet::MidiBackend::current()->createVirtualInput (controlInputName, this);
    if (controlInput != nullptr)
    {
        // Set before start(), so that the first message already finds its port here and is not
        // taken for one from another input.
        controlInputPort = controlInput.get();
        controlInput->start();
    }

    // The first search comes one interval after construction; until then only the control input is
    // open.
    startTimer (searchIntervalMs);
}

VorletMidiControl::~VorletMidiControl()
{
    stopTimer();
    settings.removeListener (this);

    // Once stopped, no port calls back any more.
    if (controlInput != nullptr)
        controlInput->stop();

    openedInputNames.clear();
    // Every input stops before the first is released, since a callback still running uses its port
    // and this object's token.
    for (auto& input : openedInputs)
        input->stop();
    openedInputs.clear();

    controlInputPort = nullptr;
    controlInput.reset();
}

//==============================================================================
void VorletMidiControl::settingChanged (const juce::Identifier& key, const juce::var& value)
{
    if (key == SettingsKeys::SceneSwitchMidiChannel)
        sceneSwitchChannel = (int) value;
    else if (key == SettingsKeys::ArrangementSwitchMidiChannel)
        arrangementSwitchChannel = (int) value;
}

void VorletMidiControl::timerCallback()
{
    openNewInputs();
}

void VorletMidiControl::openNewInputs()
{
    auto backend = vorlet::MidiBackend::current();

    for (auto& info : backend->getAvailableInputs())
    {
        if (openedInputNames.contains (info.name) || ignoredMidiInputNames().contains (info.name))
            continue;

        std::shared_ptr<vorlet::MidiInputPort> input = backend->openInput (info.identifier, this);
        if (input == nullptr)
            continue;   // tried again at the next search

        // Kept in the list before it starts, so the port is owned by the time its messages arrive.
        openedInputs.push_back (input);
        input->start();
        openedInputNames.add (info.name);
    }
}

//==============================================================================
void VorletMidiControl::handleIncomingMidiMessage (vorlet::MidiInputPort* source, const juce::MidiMessage& message)
{
    std::weak_ptr<VorletMidiControl*> weak = aliveToken;

    if (source != controlInputPort.load())
    {
        if (source == nullptr || ! canTriggerOrBeLearned (message))
            return;

        // The name is copied here, so the posted call needs no pointer to a port that may be gone
        // when it runs.
        juce::MessageManager::callAsync ([weak, name = source->getName(), message]
        {
            // The token dies with the object, which is destroyed on this same thread, so the
            // object cannot vanish between the lock and the call.
            if (auto alive = weak.lock())
                (*alive)->applyArrangementTrigger (name, message);
        });
        return;
    }

    if (! message.isNoteOn())   // a note-on of velocity 0 is no note-on
        return;

    const int channel = message.getChannel();
    bool scenes = false;
    // The scene channel is tested first: when both settings name the same channel, its notes
    // switch scenes.
    if (channel == sceneSwitchChannel.load())
        scenes = true;
    else if (channel != arrangementSwitchChannel.load())
        return;

    juce::MessageManager::callAsync ([weak, scenes, note = message.getNoteNumber()]
    {
        if (auto alive = weak.lock())
            (*alive)->applyControlNote (scenes, note);
    });
}

void VorletMidiControl::applyControlNote (bool switchesScenes, int noteNumber)
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    if (switchesScenes)
    {
        auto& arrangement = manager->getCurrentArrangement();
        const int target = targetIndex (noteNumber, arrangement.getCurrentActiveScene(), arrangement.getNumScenes());
        if (target >= 0)
            arrangement.setCurrentActiveScene (target);
        return;
    }

    const auto arrangements = manager->getValueTree();
    // indexOf gives -1 when the current arrangement is not among the children; "next" then starts
    // at the first and "previous" at the last.
    const int current = arrangements.indexOf (manager->getCurrentArrangement().getValueTree());
    const int target = targetIndex (noteNumber, current, arrangements.getNumChildren());
    if (target >= 0)
        manager->setCurrentArrangement (target);
}

void VorletMidiControl::applyArrangementTrigger (const juce::String& sourceName, const juce::MidiMessage& message)
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    const int type = messageTypeOf (message);
    const int channel = message.getChannel();

    // While an arrangement waits, no trigger fires: the message is learned or, with type 0,
    // ignored.
    if (manager->midiLearnArrangement.isValid())
    {
        if (type == 0)
            return;   // learning goes on

        MidiAssignment learned;
        learned.deviceName = sourceName;
        learned.messageType = type;
        learned.channel = channel;
        learned.number = secondByteOf (message);
        learned.isValid = true;

        // Learning ends here, before the edits below make the manager rebuild its triggers.
        auto waiting = manager->midiLearnArrangement;
        manager->midiLearnArrangement = {};
        const auto arrangements = manager->getValueTree();

        // Collected first and cleared after the loop, because clearing a trigger makes the manager
        // rebuild the very map being walked here.
        juce::Array<juce::ValueTree> usedBefore;
        for (auto& [index, assignment] : manager->getMidiAssignments())
        {
            auto other = arrangements.getChild (index);
            if (other == waiting || assignment == nullptr)
                continue;

            if (assignment->deviceName == learned.deviceName && assignment->messageType == learned.messageType
                && assignment->channel == learned.channel && assignment->number == learned.number)
                usedBefore.add (other);
        }

        for (auto& other : usedBefore)
            other.setProperty (ArrangementIds::midiAssignment, "", nullptr);

        const auto text = learned.toString();
        // setProperty notifies nobody when the value stays the same. Learning the trigger the
        // arrangement already had therefore sends the notification by hand, so that listeners
        // still hear of it.
        if (waiting.getProperty (ArrangementIds::midiAssignment).toString() == text)
            waiting.sendPropertyChangeMessage (ArrangementIds::midiAssignment);
        else
            waiting.setProperty (ArrangementIds::midiAssignment, text, nullptr);

        manager->rebuildMidiAssignments();

        if (! usedBefore.isEmpty())
            vorlet::UserPrompts::get().showMessageAsync ("Midi Message Used Twice",
                "You had already assigned this MIDI message to another arrangement. "
                "The old has been unassigned so the new one is unique");
        return;
    }

    for (auto& [index, assignment] : manager->getMidiAssignments())
    {
        if (assignment == nullptr || ! assignment->isValid
            || assignment->deviceName != sourceName || assignment->channel != channel)
            continue;

        // A controller fires only with a value other than 0: a button sending 127 when pressed and
        // 0 when released switches once. Learning ignores the value, so either of the two can be
        // learned.
        const bool matches = (assignment->messageType == 1 && message.isNoteOn() && message.getNoteNumber() == assignment->number)
                          || (assignment->messageType == 3 && message.isProgramChange() && message.getProgramChangeNumber() == assignment->number)
                          || (assignment->messageType == 2 && message.isController()
                              && message.getControllerNumber() == assignment->number && message.getControllerValue() != 0);
        if (matches)
        {
            // The first match in the map's order wins. Returning at once also means the loop never
            // goes on over a map that the switch may have changed.
            manager->setCurrentArrangement (index);
            return;
        }
    }
}
