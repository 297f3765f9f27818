/*
 * Turns movements into MIDI notes, with one melody for each input combination. A movement finds
 * its melody, is mapped to a position in the sorted notes, and sounds through playNote when it
 * reaches a different note; playback reaches playNote through a timer that calls playbackStep.
 * Both set the shared working velocity and length with computeWorkingValues just before playing.
 * Work that crosses threads carries a weak pointer, so a queued call does nothing once the matrix
 * is gone.
 */
#include "model/NoteMatrix.h"

#include "devices/DeviceManager.h"
#include "model/ReleaseOnMessageThread.h"
#include "model/ValueConversion.h"
#include "model/ValueRamp.h"

#include <climits>
#include <cmath>

namespace ids = NoteMatrixIds;

namespace
{
    void postToMessageThread (std::function<void()> fn)
    {
        // Without a message loop (or while it quits) the call is dropped.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (fn));
    }
}

NoteMatrix::NoteMatrix (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> sceneActivity)
    : Instrument (InstrumentIds::noteMatrixType, "Note Matrix", std::move (sceneActivity)),
      midiOutputs (MidiOutputManager::getInstance())
{
    registerProperty (ids::currentMelody, 0);
    registerProperty (ids::endNotesUponSceneSwitch, true);
    registerProperty (ids::retriggerNotesWithQualifiers, true);
    registerChildType (MelodyIds::MELODYLIST);

    std::vector<std::shared_ptr<InputCombination>> combinations;
    // Each combination is shared with its melody, and melodyOf later finds the melody by comparing
    // these pointers.
    for (int i = 0; i < numMelodies; ++i)
    {
        melodies.push_back (std::make_unique<Melody> (*this));
        combinations.push_back (melodies.back()->getCombination());
    }

    setOwnCombinations (std::move (combinations), this);

    velocityParameter = addParameter (ids::velocityParameter, "Velocity", 0.0f, 127.0f);
    noteLengthParameter = addParameter (ids::noteLengthParameter, "Note Length", 50.0f, 3000.0f);

    for (auto& parameter : { velocityParameter, noteLengthParameter })
    {
        // The callback captures the id and not the parameter: a parameter whose own callback held
        // a shared pointer to it would never be freed.
        const auto id = parameter->getParameterId();

        parameter->onValueChanged = [this, id] (float value)
        {
            // Taken when a value arrives, not in the constructor, where no shared pointer owns the
            // matrix yet and the weak pointer would be empty.
            std::weak_ptr<NoteMatrix> weak = weak_from_this();

            postToMessageThread ([weak, id, value]
            {
                if (auto self = weak.lock())
                    self->listeners.call ([&] (Listener& l) { l.parameterValueChanged (id, value); });
            });
        };
    }

    // Bound last, because refreshFromTree uses all the melodies and both parameters.
    setValueTree (tree);
}

NoteMatrix::~NoteMatrix()
{
    // The sources of calls are cut first, tree and inputs, so that none arrives while the rest is
    // taken apart.
    valueTree.removeListener (this);
    stopListening();

    // Parameters are shared and may outlive the matrix, while their callbacks hold it as a raw
    // pointer.
    for (auto& p : parameters)
        p->onValueChanged = nullptr;

    // Melodies keep a reference to the matrix, so they are destroyed while its members still
    // exist.
    while (! melodies.empty())
        melodies.pop_back();
}

//==============================================================================
void NoteMatrix::checkTree()
{
    auto list = valueTree.getChildWithName (MelodyIds::MELODYLIST);

    // A list with 9 melodies gets 3 more. The validity test also ends the loop: an invalid tree
    // has no children and accepts none, so the count would never rise.
    while (list.isValid() && list.getNumChildren() < numMelodies)
        list.appendChild (juce::ValueTree (MelodyIds::MELODY), nullptr);

    createMissingParameterNodes();
}

void NoteMatrix::refreshFromTree()
{
    const auto list = valueTree.getChildWithName (MelodyIds::MELODYLIST);

    // Melodies and nodes are paired by position. A missing node leaves that melody as it was, and
    // nodes past the twelfth are ignored.
    for (int i = 0; i < numMelodies; ++i)
    {
        auto node = list.getChild (i);
        if (node.isValid())
            melodies[(size_t) i]->setValueTree (node);
    }

    bindParameters();

    endNotesUponSceneSwitch = static_cast<bool> (valueTree[ids::endNotesUponSceneSwitch]);
    retriggerNotesWithQualifiers = static_cast<bool> (valueTree[ids::retriggerNotesWithQualifiers]);
    readCommonProperties();

    // The port name is resolved to an index here, so that playing a note needs neither the tree
    // nor a lookup by name.
    if (midiOutputs != nullptr)
        outputIndex = midiOutputs->getOutputIndex (valueTree[InstrumentIds::midiOutputPort].toString());
}

void NoteMatrix::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes inside the melody nodes arrive here too; each melody listens to its own node and
    // handles them itself.
    if (tree != valueTree || cacheCommonProperty (tree, property))
        return;

    if (property == ids::endNotesUponSceneSwitch)
        endNotesUponSceneSwitch = static_cast<bool> (tree[property]);
    else if (property == ids::retriggerNotesWithQualifiers)
        retriggerNotesWithQualifiers = static_cast<bool> (tree[property]);
    else if (property == InstrumentIds::midiOutputPort && midiOutputs != nullptr)
        outputIndex = midiOutputs->getOutputIndex (tree[property].toString());
    else if (property == ids::playCurrentMelody)
        playCurrentMelody();
}

// Channels count from 1 but the status byte counts from 0, hence the subtraction: channel 10 gives
// 0xb0 | 9 = 0xb9.
void NoteMatrix::sceneDeactivated()
{
    if (! endNotesUponSceneSwitch.load() || midiOutputs == nullptr)
        return;

    // All Notes Off on the matrix's channel.
    midiOutputs->sendMessage (outputIndex.load(), juce::MidiMessage (0xb0 | (channel.load() - 1), 123, 0));
}

//==============================================================================
Melody* NoteMatrix::melodyOf (const InputCombination* combination) const noexcept
{
    for (auto& m : melodies)
        if (m->getCombination().get() == combination)
            return m.get();
    return nullptr;
}

// Leaves its results in workingVelocity and workingNoteLength, which playNote reads. Call it
// before playNote for the melody about to sound, or the values of the previous one are used.
void NoteMatrix::computeWorkingValues (const Melody& melody)
{
    // Driven values are limited as floats before they become integers; NaN keeps the
    // melody's own value.
    const int ownVelocity = melody.getVelocity();
    const int v = velocityParameter->isDriven()
                    ? floatToIntClamped (velocityParameter->getCurrentValue(), 0, 127, ownVelocity)
                    : ownVelocity;
    // The melody's own velocity comes from the tree without a limit, so it is limited here as
    // well: a stored 300 plays as 127.
    workingVelocity = juce::jlimit (0, 127, v);

    const int ownLength = melody.getNoteLength();
    const int length = noteLengthParameter->isDriven()
                         ? floatToIntClamped (noteLengthParameter->getCurrentValue(), INT_MIN, INT_MAX, ownLength)
                         : ownLength;
    // A stored length of 0 or below becomes 10 ms.
    workingNoteLength = std::max (minimumNoteLengthMs, length);
}

int NoteMatrix::randomNoteOf (const Melody& melody)
{
    return melody.withNotes ([this] (const std::vector<Melody::Note>& notes)
    {
        // An empty list must be caught first, since nextInt needs a range above zero. The -1 it
        // yields is dropped by playNote.
        return notes.empty() ? -1 : notes[(size_t) random.nextInt ((int) notes.size())].noteNumber;
    });
}

void NoteMatrix::movementInputReceived (const std::shared_ptr<InputCombination>& combination, float x)
{
    if (! gateIsOpen())
        return;

    auto* melody = melodyOf (combination.get());
    if (melody == nullptr)
        return;

    // The monitor gets the raw value ahead of the NaN and scene tests, so it follows the input
    // even when no note plays. The cast yields the address of the SignalSource base, which is what
    // the melody stored and may differ from the melody's own address.
    auto& monitor = SignalMonitor::getInstance();
    if (monitor.selectedMovementSource.load() == static_cast<const SignalSource*> (melody))
        monitor.latestMovementInput = x;

    // A value that is not a number moves nothing.
    if (std::isnan (x))
        return;

    computeWorkingValues (*melody);

    const int note = melody->withNotes ([&] (const std::vector<Melody::Note>& notes)
    {
        const int n = (int) notes.size();
        // INT_MIN marks an empty list, because -1 already means "no last note" in lastMappedNote.
        if (n == 0)
            return INT_MIN;

        const float position = melody->getRange().map (x);
        // With 4 notes, position 0.6 gives 2.4 and index 2, while position 1.0 gives 4 and is
        // limited to the last index, 3.
        const int index = floatToIntClamped ((float) n * position, 0, n - 1, 0);
        return notes[(size_t) index].noteNumber;
    });

    if (note == INT_MIN)   // no notes
        return;

    if (note == melody->lastMappedNote.load())
        return;

    // Leaves before lastMappedNote is stored, so a note reached while the scene is not playing
    // still counts as new once it plays.
    if (! isScenePlaying())
        return;

    if (melody->getNoteOrder() == Melody::randomOrder)
    {
        const int r = randomNoteOf (*melody);
        playNote (r);
        melody->lastRandomNote = r;
    }
    else
    {
        playNote (note);
    }

    // The mapped note is stored even when a random one sounded. If position 60 had played 67 and
    // 67 were stored, the next value at the same position would look like a change and play again.
    melody->lastMappedNote = note;
}

void NoteMatrix::movementStarted (const std::shared_ptr<InputCombination>& combination)
{
    if (! retriggerNotesWithQualifiers.load() || ! gateIsOpen())
        return;

    auto* melody = melodyOf (combination.get());
    if (melody == nullptr || ! isScenePlaying())
        return;

    computeWorkingValues (*melody);
    // Before any note has been mapped this passes -1, which playNote ignores.
    playNote (melody->lastMappedNote.load());
}

void NoteMatrix::playNote (int noteNumber)
{
    // The range check for all callers: it drops the -1 of an empty melody as well as stored
    // numbers that are not MIDI notes.
    if (! juce::isPositiveAndNotGreaterThan (noteNumber, 127))
        return;

    if (midiOutputs != nullptr)
        midiOutputs->sendNoteWithLength (outputIndex.load(), channel.load(), noteNumber, workingVelocity, workingNoteLength);

    // Listeners are told even when there is no MIDI output.
    std::weak_ptr<NoteMatrix> weak = weak_from_this();
    postToMessageThread ([weak, noteNumber]
    {
        if (auto self = weak.lock())
            self->listeners.call ([noteNumber] (Listener& l) { l.notePlayed (noteNumber); });
    });
}

//==============================================================================
void NoteMatrix::playCurrentMelody()
{
    auto* dm = DeviceManager::getInstanceWithoutCreating();
    if (dm == nullptr)
        return;

    // The tree is read here, on the message thread; the job receives a plain number and checks its
    // range itself.
    const int melodyIndex = varToInt (valueTree[ids::currentMelody]);
    std::weak_ptr<NoteMatrix> weak = weak_from_this();

    dm->callOnDeviceThread ([weak, melodyIndex]
    {
        auto self = weak.lock();
        auto* manager = DeviceManager::getInstanceWithoutCreating();

        // The locked pointer may have become the last owner. Handing it on keeps the destructor,
        // which detaches from the value tree, off the device thread.
        if (self == nullptr || manager == nullptr || ! juce::isPositiveAndBelow (melodyIndex, numMelodies))
            return releaseOnMessageThread (std::move (self));

        // The step count is taken once. Since the list may change during playback, each step looks
        // its note up again.
        const int count = self->getMelody (melodyIndex).getNumNotes();

        if (count > 0)
        {
            auto sequence = std::make_shared<EventSequenceTimer> (count);
            // Holding the matrix weakly keeps a running timer from extending its life; the
            // remaining steps then do nothing.
            sequence->callback = [weak, melodyIndex] (int step)
            {
                if (auto s = weak.lock())
                {
                    s->playbackStep (melodyIndex, step);
                    releaseOnMessageThread (std::move (s));
                }
            };

            manager->addIntervalTimer (std::move (sequence));
        }

        releaseOnMessageThread (std::move (self));
    });
}

void NoteMatrix::playbackStep (int melodyIndex, int step)
{
    auto& melody = getMelody (melodyIndex);

    const int note = melody.withNotes ([step] (const std::vector<Melody::Note>& notes)
    {
        return juce::isPositiveAndBelow (step, (int) notes.size()) ? notes[(size_t) step].noteNumber : INT_MIN;
    });

    // The melody lost notes since the playback started.
    if (note == INT_MIN)
        return;

    computeWorkingValues (melody);

    // In random order the step only sets the pace: each one picks afresh, so a run can repeat some
    // notes and leave out others.
    if (melody.getNoteOrder() == Melody::randomOrder)
    {
        const int r = randomNoteOf (melody);
        playNote (r);
        melody.lastRandomNote = r;
    }
    else
    {
        playNote (note);
    }

    // Movements compare against this too: after playback ends on 72, a movement that lands on 72
    // stays silent until it has reached another note.
    melody.lastMappedNote = note;
}

void NoteMatrix::scheduleNoteForPlayback (int noteNumber, int velocity, int lengthMs)
{
    auto* dm = DeviceManager::getInstanceWithoutCreating();
    if (dm == nullptr)
        return;

    std::weak_ptr<NoteMatrix> weak = weak_from_this();

    dm->callOnDeviceThread ([weak, noteNumber, velocity, lengthMs]
    {
        auto self = weak.lock();

        // Sends directly instead of through playNote, so the working values stay untouched and
        // listeners are not told.
        if (self != nullptr && juce::isPositiveAndNotGreaterThan (noteNumber, 127) && self->midiOutputs != nullptr)
            self->midiOutputs->sendNoteWithLength (self->outputIndex.load(), self->channel.load(),
                                                   noteNumber, velocity, lengthMs);

        releaseOnMessageThread (std::move (self));
    });
}

//==============================================================================
void NoteMatrix::addNote (juce::ValueTree& melody, int noteNumber)
{
    // Only the tree is changed here. A melody bound to it picks the note up in
    // valueTreeChildAdded.
    auto notes = melody.getChildWithName (MelodyIds::NOTES);
    if (! notes.isValid())
        return;

    for (const auto& n : notes)
        if (n.hasType (MelodyIds::NOTE) && varToInt (n[MelodyIds::noteNumber], -1) == noteNumber)
            return;

    juce::ValueTree note (MelodyIds::NOTE);
    // Both properties are set before the node is attached, because the child-added callback reads
    // them at once.
    note.setProperty (MelodyIds::noteNumber, noteNumber, nullptr);
    note.setProperty (MelodyIds::creationTimeMs, juce::Time::currentTimeMillis(), nullptr);
    notes.appendChild (note, nullptr);
}

void NoteMatrix::removeNote (juce::ValueTree& melody, int noteNumber)
{
    auto notes = melody.getChildWithName (MelodyIds::NOTES);

    // Runs backwards, since removing a child shifts the later ones down and a forward loop would
    // skip the next.
    for (int i = notes.getNumChildren(); --i >= 0;)
    {
        auto n = notes.getChild (i);
        if (n.hasType (MelodyIds::NOTE) && varToInt (n[MelodyIds::noteNumber], -1) == noteNumber)
            notes.removeChild (i, nullptr);
    }
}
