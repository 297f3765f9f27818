/*
 * Turns input events into strummed MIDI chords. Edits to the value tree arrive on the message
 * thread and are copied into one player per chord and a few atomics; an event on the
 * device-manager thread works from those copies, builds one block of note-ons and sends it. News
 * for the editor travels back to the message thread as posted calls holding a weak pointer. One
 * index ties the parts together: combination k, player k and child k of the chord list stand for
 * the same chord.
 */
#include "model/ChordMachine.h"

#include "model/ValueConversion.h"

#include <algorithm>
#include <climits>

namespace ids = ChordMachineIds;

std::array<std::atomic<float>, 12> chordEventLevels {};

namespace
{
    void postToMessageThread (std::function<void()> fn)
    {
        // Without a message loop (or while it quits) the call is dropped.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (fn));
    }
}

ChordMachine::ChordMachine (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> sceneActivity)
    : Instrument (InstrumentIds::chordMachineType, "Chord Machine", std::move (sceneActivity)),
      midiOutputs (MidiOutputManager::getInstance())
{
    registerProperty (ids::currentChord, 0);
    registerProperty (ids::mode, gateMode);
    registerProperty (ids::endChordsUponSceneSwitch, true);
    registerChildType (ids::CHORDLIST);

    for (int i = 0; i < numChords; ++i)
        chordCombinations.push_back (std::make_shared<InputCombination>());

    setOwnCombinations (chordCombinations, this);

    velocityParameter = addParameter (ids::velocityParameter, "Velocity", 0.0f, 127.0f);
    noteSpreadParameter = addParameter (ids::noteSpreadParameter, "Note Spread", 0.0f, 300.0f);

    for (auto& parameter : { velocityParameter, noteSpreadParameter })
    {
        const auto id = parameter->getParameterId();

        parameter->onValueChanged = [this, id] (float value)
        {
            // The weak pointer is taken when a value arrives, not in the constructor, where no
            // shared pointer owns the machine yet and it would be empty. A machine deleted before
            // the posted call runs is simply skipped.
            std::weak_ptr<ChordMachine> weak = weak_from_this();

            postToMessageThread ([weak, id, value]
            {
                if (auto self = weak.lock())
                    self->listeners.call ([&] (Listener& l) { l.parameterValueChanged (id, value); });
            });
        };
    }

    // Binding comes last because refreshFromTree hands each of the twelve combinations its node,
    // so they must exist by then.
    setValueTree (tree);
}

ChordMachine::~ChordMachine()
{
    valueTree.removeListener (this);
    stopListening();

    // The callbacks capture a raw pointer to this machine, and the parameters are shared objects
    // that may outlive it.
    for (auto& p : parameters)
        p->onValueChanged = nullptr;
}

//==============================================================================
void ChordMachine::checkTree()
{
    auto list = valueTree.getChildWithName (ids::CHORDLIST);

    // Tops the list up to twelve and leaves stored chords as they are: with 5 present, 7 are
    // appended. Each chord gets both child nodes before it joins the list, so listeners never see
    // a partial one. The null undo manager keeps this out of the undo history.
    while (list.isValid() && list.getNumChildren() < numChords)
    {
        juce::ValueTree chord (ids::CHORD);
        chord.setProperty (ids::velocity, 100, nullptr);
        chord.setProperty (ids::noteSpread, 0, nullptr);
        chord.setProperty (ids::chordName, juce::String(), nullptr);
        chord.appendChild (juce::ValueTree (ids::NOTELIST), nullptr);
        chord.appendChild (juce::ValueTree (InputCombinationIds::INPUTCOMBINATION), nullptr);
        list.appendChild (chord, nullptr);
    }

    createMissingParameterNodes();
}

void ChordMachine::refreshFromTree()
{
    const auto list = valueTree.getChildWithName (ids::CHORDLIST);

    // A missing list or chord yields an invalid tree here, so the combination is then given an
    // invalid node.
    for (int i = 0; i < numChords; ++i)
        chordCombinations[(size_t) i]->setValueTree (list.getChild (i).getChildWithName (InputCombinationIds::INPUTCOMBINATION));

    // The players follow the tree from here on; they are built only once, while no
    // input can reach the machine yet.
    if (chordPlayers.isEmpty())
    {
        // Players are added in list order, which makes a player's index equal to its chord's
        // position. Later refreshes keep these players and their notes and renew only the channel
        // and output.
        for (const auto& chord : list)
        {
            auto* player = chordPlayers.add (new MidiChord (midiOutputs));
            player->setVelocity (varToInt (chord[ids::velocity], 100));
            player->setStrumInterval (varToInt (chord[ids::noteSpread], 0));

            for (const auto& note : chord.getChildWithName (ids::NOTELIST))
                if (note.hasType (ids::NOTE))
                    player->addNote (varToInt (note[ids::midiNumber]));
        }
    }

    bindParameters();

    mode = varToInt (valueTree[ids::mode]);
    endChordsUponSceneSwitch = static_cast<bool> (valueTree[ids::endChordsUponSceneSwitch]);
    readCommonProperties();

    setOutputIndexOfPlayers (valueTree[InstrumentIds::midiOutputPort]);

    for (auto* player : chordPlayers)
        player->setChannel (channel.load());
}

void ChordMachine::setOutputIndexOfPlayers (const juce::var& portName)
{
    const int index = midiOutputs != nullptr ? midiOutputs->getOutputIndex (portName.toString())
                                             : MidiOutputManager::virtualOutputIndex;

    for (auto* player : chordPlayers)
        player->setOutputIndex (index);
}

// Finds the chord that owns a note list by walking up to the chord and its list. The result is -1
// unless that list is this machine's own and the chord has a player, so callers may index
// chordPlayers with any result that is not negative.
int ChordMachine::chordIndexOfNote (const juce::ValueTree& noteList) const
{
    if (! noteList.hasType (ids::NOTELIST))
        return -1;

    const auto chord = noteList.getParent();
    const auto list = chord.getParent();

    if (! chord.hasType (ids::CHORD) || list != valueTree.getChildWithName (ids::CHORDLIST))
        return -1;

    const int index = list.indexOf (chord);
    return juce::isPositiveAndBelow (index, chordPlayers.size()) ? index : -1;
}

void ChordMachine::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (ids::CHORD) && tree.getParent() == valueTree.getChildWithName (ids::CHORDLIST))
    {
        const int index = tree.getParent().indexOf (tree);
        // OwnedArray returns null for an index out of range, so a chord without a player is
        // ignored below.
        auto* player = chordPlayers[index];

        if (player == nullptr)
            return;

        // Serves as a signal: the new value is not read, and unlike the audition of an added note
        // it respects the gate.
        if (property == ids::sendChord)
        {
            if (gateIsOpen())
                player->play();
        }
        else if (property == ids::velocity)
        {
            player->setVelocity (varToInt (tree[property], 100));
        }
        else if (property == ids::noteSpread)
        {
            player->setStrumInterval (varToInt (tree[property], 0));
        }
        return;
    }

    if (tree != valueTree)
        return;

    // Needs its own branch ahead of the general one: caching the channel alone would not reach the
    // players, which each hold their own copy.
    if (property == InstrumentIds::midiChannel)
    {
        cacheCommonProperty (tree, property);
        for (auto* player : chordPlayers)
            player->setChannel (channel.load());
    }
    else if (cacheCommonProperty (tree, property))
    {
    }
    else if (property == ids::mode)
    {
        mode = varToInt (tree[property]);
    }
    else if (property == ids::endChordsUponSceneSwitch)
    {
        endChordsUponSceneSwitch = static_cast<bool> (tree[property]);
    }
    else if (property == ids::stopAllChords)
    {
        for (auto* player : chordPlayers)
            player->stop();
    }
    else if (property == InstrumentIds::midiOutputPort)
    {
        setOutputIndexOfPlayers (tree[property]);
    }
}

void ChordMachine::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! child.hasType (ids::NOTE))
        return;

    const int index = chordIndexOfNote (parent);
    if (index < 0)
        return;

    // The user added a note: they hear the chord with it, whatever the gate says.
    auto* player = chordPlayers[index];
    player->addNote (varToInt (child[ids::midiNumber]));

    // Only the sound is suppressed; the note has already joined the player, which therefore stays
    // in step with the tree. A counter rather than a flag lets several silent scopes overlap.
    if (silentNoteEdits == 0)
        player->play();
}

ChordMachine::ScopedSilentNoteEdits::ScopedSilentNoteEdits (std::shared_ptr<ChordMachine> m)
    : machine (std::move (m))
{
    // The scope shares ownership, so the machine still exists when the destructor takes the count
    // back down.
    if (machine != nullptr)
        ++machine->silentNoteEdits;
}

ChordMachine::ScopedSilentNoteEdits::~ScopedSilentNoteEdits()
{
    if (machine != nullptr)
        --machine->silentNoteEdits;
}

void ChordMachine::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! child.hasType (ids::NOTE))
        return;

    // The removed note has already left the tree, so its chord is found through the former parent.
    const int index = chordIndexOfNote (parent);
    if (index >= 0)
        chordPlayers[index]->removeNote (varToInt (child[ids::midiNumber]));
}

void ChordMachine::sceneDeactivated()
{
    if (endChordsUponSceneSwitch.load())
        for (auto* player : chordPlayers)
            player->stop();
}

//==============================================================================
int ChordMachine::indexOfCombination (const InputCombination* combination) const noexcept
{
    for (size_t i = 0; i < chordCombinations.size(); ++i)
        if (chordCombinations[i].get() == combination)
            return (int) i;
    return -1;
}

void ChordMachine::eventTriggered (const std::shared_ptr<InputCombination>& combination, float value)
{
    if (! gateIsOpen())
        return;

    const int k = indexOfCombination (combination.get());
    if (k < 0)
        return;

    // Stored before the threshold and scene tests, so the level also shows events too weak to play
    // the chord.
    if (k < (int) chordEventLevels.size())
        chordEventLevels[(size_t) k] = value;

    // Written as a negated comparison so that NaN is rejected too; a plain "less than" test would
    // let it through.
    if (! (value >= combination->eventThreshold.load()))
        return;

    if (! isScenePlaying())
        return;

    auto* player = chordPlayers[k];
    if (player == nullptr)
        return;

    // Must precede the new block, since this chord's own player is among those stopped.
    if (mode.load() == triggerMode)
        for (auto* p : chordPlayers)
            p->stop();

    // Driven values are limited as floats, so a huge or NaN value cannot reach an
    // undefined conversion; NaN keeps the chord's own value.
    const int chordVelocity = juce::jlimit (0, 127, player->getVelocity());
    const int velocity = velocityParameter->isDriven()
                           ? floatToIntClamped (velocityParameter->getCurrentValue(), 0, 127, chordVelocity)
                           : chordVelocity;

    const int chordSpread = std::max (0, player->getStrumInterval());
    const int spread = noteSpreadParameter->isDriven()
                         ? floatToIntClamped (noteSpreadParameter->getCurrentValue(), 0, INT_MAX, chordSpread)
                         : chordSpread;

    const int nibble = player->getChannel() - 1;   // the player's channel is kept within 1..16
    // A local copy, so the count and the notes stay consistent if the message thread edits the
    // chord during the loop.
    const auto notes = player->getNotes();

    juce::MidiBuffer block;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Note i starts i times the spread after the first: a spread of 20 puts three notes at 0,
        // 20 and 40. The 64-bit product cannot overflow, and the result is capped at INT_MAX
        // before it becomes an int.
        const auto at = (juce::int64) i * (juce::int64) spread;
        // Channel 3 gives nibble 2 and status byte 0x92. The mask keeps the note within MIDI's 7
        // data bits.
        block.addEvent (juce::MidiMessage (0x90 | nibble, notes[i] & 0x7f, velocity),
                        (int) std::min<juce::int64> (at, INT_MAX));
    }

    if (midiOutputs != nullptr)
        midiOutputs->sendBlock (player->getOutputIndex(), block);

    chordPlayed (k);
}

// Only Gate mode reacts to a release; in Trigger mode the chord sounds on until something else
// stops it.
void ChordMachine::eventReleased (const std::shared_ptr<InputCombination>& combination)
{
    if (! gateIsOpen())
        return;

    const int k = indexOfCombination (combination.get());
    if (k < 0 || mode.load() != gateMode)
        return;

    if (! isScenePlaying())
        return;

    if (auto* player = chordPlayers[k])
        player->stop();
}

void ChordMachine::chordPlayed (int chordIndex)
{
    std::weak_ptr<ChordMachine> weak = weak_from_this();

    // Called on the device-manager thread, while the tree belongs to the message thread, so the
    // write is posted.
    postToMessageThread ([weak, chordIndex]
    {
        auto self = weak.lock();
        if (self == nullptr)
            return;

        // ValueTree's setProperty tells listeners nothing when the value stays the same, so a
        // repeated chord needs an explicit change message.
        auto& tree = self->valueTree;

        // The same chord again is reported again.
        if (varToInt (tree[ids::chordPlayed]) == chordIndex)
            tree.sendPropertyChangeMessage (ids::chordPlayed);
        else
            tree.setProperty (ids::chordPlayed, chordIndex, nullptr);
    });
}
