/*
 * Turns the readings of one bound micro:bit into the inputs of a device. The constructor declares
 * the inputs and registers with the manager, whose data callbacks then pass through accepts(),
 * which lets a packet on only if its id is the bound one and the user has not disconnected. The
 * binding lives in the value tree: connectToDevice writes the property and
 * valueTreePropertyChanged copies it to where accepts() reads it. The data callbacks share the
 * smoothed and last values without a lock, so they must stay on one thread.
 */
#include "devices/drivers/Microbit.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/DeviceChooserDialog.h"

namespace
{
    const juce::Identifier pitchId { "Pitch" }, rollId { "Roll" }, yawId { "Yaw" };
    const juce::Identifier buttonIds[]    { "ButtonA", "ButtonB" };
    const juce::Identifier longPressIds[] { "ButtonALongPress", "ButtonBLongPress" };
    const juce::Identifier drumHitId      { "DrumHit" };
    const juce::Identifier directionIds[] { "Down", "Forwards", "Up" };
    const juce::Identifier currentDirectionId { "CurrentDirection" };

    constexpr float keep = 0.8f;
    constexpr float take = 0.19999999f;   // 1 - 0.8 in single precision

    // Running average that moves one fifth of the way to each new sample. The stored values start
    // at 0, so a steady 0.5 gives 0.1, 0.18, 0.244 and so on before it settles.
    float smooth (float previous, float sample)  { return previous * keep + sample * take; }

    /** -1024..1024 milli-g onto 0..1. */
    float tilt (int milliG)                      { return (juce::jlimit (-1.0f, 1.0f, (float) milliG / 1024.0f) + 1.0f) * 0.5f; }

    /** 0 Down, 1 Forwards, 2 Up, -1 in the gaps around 1/3 and 2/3. */
    int directionOf (float p)
    {
        // The gaps act as hysteresis: the caller leaves the inputs alone on -1, so a pitch falling
        // from 0.5 to 0.30 stays Forwards and becomes Down only below 0.2833. A value outside 0..1
        // gives -1 as well.
        if (p >= 0.0f && p < 0.28333333f)                          return 0;
        if (p >= 0.38333336f && p < 0.6166667f)                   return 1;
        if ((double) p >= 0.7166666872799397 && p <= 1.0f)        return 2;
        return -1;
    }
}

//==============================================================================
juce::Identifier Microbit::pinInputId (int listIndex)
{
    const int number = listIndex < 17 ? listIndex : listIndex + 2;   // 17 and 18 are pins 19 and 20
    return juce::Identifier ("DigitalPin" + juce::String (number));
}

// Uses the same step from index to pin as pinInputId; both must change together, or a label would
// name another pin than its id. Index 17 gives "Digital Pin 19 [v2]".
juce::String Microbit::pinDisplayName (int listIndex)
{
    const int number = listIndex < 17 ? listIndex : listIndex + 2;
    juce::String suffix;
    if (number == 3 || number == 4 || number == 6 || number == 7 || number == 10)
        suffix = " [v1]";
    else if (number == 5 || number == 11)
        suffix = " [X]";
    else if (number == 19 || number == 20)
        suffix = " [v2]";
    return "Digital Pin " + juce::String (number) + suffix;
}

Microbit::Microbit (const juce::ValueTree& deviceTree)
    : Device (DeviceTypes::microbit, "Microbit"),
      manager (MicrobitManager::getInstance())
{
    connectedState = 0;

    registerProperty (MicrobitIds::connectedMicrobitId, "");
    registerProperty (MicrobitIds::microbitModel, 1);
    registerProperty (MicrobitIds::colour, "ffcc06c4");

    auto addSet = [this] (const juce::String& name)
    {
        inputSetNames.add (name);
        return inputSetNames.size() - 1;
    };

    int set = addSet ("Orientation");
    for (auto& id : { pitchId, rollId, yawId })
        addInput (id, {}, InputKind::movement, set);

    set = addSet ("Buttons");
    addInput (buttonIds[0], "Button A", InputKind::qualifier, set);
    addInput (buttonIds[1], "Button B", InputKind::qualifier, set);
    addInput (longPressIds[0], "Button A Long Press", InputKind::event, set);
    addInput (longPressIds[1], "Button B Long Press", InputKind::event, set);

    set = addSet ("Drum Hits");
    addInput (drumHitId, "Drum Hit", InputKind::event, set);

    set = addSet ("Direction");
    for (auto& id : directionIds)
        addInput (id, id.toString(), InputKind::qualifier, set);

    addInput (currentDirectionId, "Current Direction");

    set = addSet ("Pins (Digital)");
    for (int i = 0; i < numPins; ++i)
        addInput (pinInputId (i), pinDisplayName (i), InputKind::qualifier, set);

    addOutput (MicrobitIds::setForwards, "Set Forwards", 0)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);

    // The streams exist before the manager can hand this device data on its queue.
    orientationStream = analyser.addStream ("Orientation", 50.0);
    magnetometerStream = analyser.addStream ("Magnetometer", 50.0);

    if (manager != nullptr)
        manager->addListener (this);

    setValueTree (deviceTree);
    analyser.start (1000);
}

Microbit::~Microbit()
{
    // The manager may be gone already (shutdown): only the living one is asked.
    if (auto* m = MicrobitManager::getInstanceWithoutCreating())
        m->removeListener (this);
    analyser.stop();
}

void Microbit::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<Microbit> (DeviceTypes::microbit);
}

//==============================================================================
void Microbit::setBoundIdentifier (const juce::String& id)
{
    // Replaces the whole string object instead of editing it, so accepts() on the delegate queue
    // sees either the old or the new identifier, and the copy it has loaded stays alive while it
    // compares.
    std::atomic_store (&connectedMicrobitId, std::make_shared<const std::string> (id.toStdString()));
}

bool Microbit::accepts (const std::string& id) const
{
    if (userDisconnected.load())
        return false;
    auto bound = std::atomic_load (&connectedMicrobitId);
    return *bound == id;
}

// The bound micro:bit counts as connected when the manager's device list holds its identifier. The
// result is assigned once at the end, so the tile's value does not pass through 0 on the way to 1.
void Microbit::refreshConnectionState()
{
    int state = 0;
    auto bound = std::atomic_load (&connectedMicrobitId);

    if (! userDisconnected.load() && ! bound->empty())
        if (auto* m = MicrobitManager::getInstanceWithoutCreating())
            for (auto& d : m->devices)
                if (d->identifier == juce::String (*bound))
                    state = 1;

    connectedState = state;
}

void Microbit::connect()
{
    // Cleared before the refresh, which would report 0 for as long as the flag is set.
    userDisconnected = false;

    if (! std::atomic_load (&connectedMicrobitId)->empty())
    {
        refreshConnectionState();
        if ((int) connectedState.getValue() == 1)
            return;
    }

    auto* m = MicrobitManager::getInstanceWithoutCreating();
    if (m == nullptr)
        return;

    // The dialog may outlive the device, so its callback holds only a weak reference; the lock
    // then keeps the device alive for the length of the call.
    std::weak_ptr<Device> weak = weak_from_this();
    openDeviceChooserDialog ("Connect to a micro:bit", *m, "microbit", 0.7f, 8,
                             [weak] (std::shared_ptr<DiscoveredDevice> chosen)
                             {
                                 if (auto d = weak.lock())
                                     static_cast<Microbit&> (*d).connectToDevice (std::move (chosen));
                             });
}

void Microbit::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    if (device == nullptr)
        return;

    valueTree.setProperty (MicrobitIds::connectedMicrobitId, device->identifier, nullptr);
    userDisconnected = false;
    // Setting the same identifier again changes no property: refresh here as well.
    refreshConnectionState();
}

void Microbit::disconnectByUser()
{
    // From here accepts() turns data away, but the binding stays in the tree, which is how
    // connect() can resume it without the chooser.
    userDisconnected = true;
    refreshConnectionState();
}

void Microbit::microbitConnected (const std::string&)
{
    refreshConnectionState();
}

void Microbit::microbitDisconnected (const std::string&)
{
    refreshConnectionState();
}

//==============================================================================
void Microbit::accelerometerDataReceived (const std::string& id, int x, int y, int z)
{
    if (! accepts (id))
        return;

    orientationStream->packetReceived();

    // A hit is looked for in the rise of x since the previous packet, with falls counted as 0, so
    // this must run before lastAcceleration is overwritten below. A returned strength of 900
    // becomes 0.6, and 1500 or more becomes 1.
    const float hit = drumHits.process (juce::jmax (0.0f, (float) x - lastAcceleration[0]));
    if (hit != 0.0f)
        setInputValue (drumHitId, juce::jmin (1.0f, hit / 1500.0f));

    lastAcceleration[0] = (float) x;
    lastAcceleration[1] = (float) y;
    lastAcceleration[2] = (float) z;

    smoothedRoll = smooth (smoothedRoll, tilt (x));
    setInputValue (rollId, smoothedRoll);
    smoothedPitch = smooth (smoothedPitch, tilt (y));
    setInputValue (pitchId, smoothedPitch);

    const int direction = directionOf (smoothedPitch);
    if (direction < 0)
        return;

    for (int i = 0; i < 3; ++i)
        setInputValue (directionIds[i], direction == i ? 1 : 0);
    setInputValue (currentDirectionId, direction);
}

void Microbit::magnetometerBearingReceived (const std::string& id, int bearing)
{
    if (! accepts (id))
        return;

    // Kept unshifted, because setForwards() copies it as the new forward bearing.
    lastBearing = bearing;

    // Signed turn from the forward bearing by the shorter way round. With forward 350 and bearing
    // 10, -340 becomes 20 and yaw heads for 0.556; with the two swapped, 340 becomes -20 and yaw
    // heads for 0.444. Straight ahead is 0.5.
    int d = bearing - forwardBearing.load();
    if (d < 0)
        d += 360;
    if (d > 180)
        d -= 360;

    smoothedYaw = smooth (smoothedYaw, (float) d / 360.0f + 0.5f);
    setInputValue (yawId, smoothedYaw);
    magnetometerStream->packetReceived();
}

void Microbit::buttonStateReceived (const std::string& id, int button, int state)
{
    if (! accepts (id) || button < 0 || button > 1)
        return;

    // State 2 marks a long press and also counts as held, so the button's own input is 1 when the
    // long press is sent.
    setInputValue (buttonIds[button], state > 0 ? 1 : 0);
    if (state == 2)
        setInputValue (longPressIds[button], 1);
}

void Microbit::pinStateReceived (const std::string& id, int pin, bool state)
{
    // Pins 5 and 11 are the two that the connection manager does not set up as inputs. The other
    // bounds keep the index within the declared pins.
    if (! accepts (id) || pin < 0 || pin >= numPins || pin == 5 || pin == 11)
        return;

    int value = state ? 1 : 0;
    // Model 2 is read in the opposite sense, so a false state gives 1. Any other model number
    // leaves the value as it came.
    if (microbitModel.load() == 2)
        value = 1 - value;

    setInputValue (pinInputId (pin), value);
}

//==============================================================================
void Microbit::outputValueReceived (juce::Identifier& outputId, juce::var, float)
{
    // The value sent is ignored, so a 0 re-centres as well. The yaw input moves only with the next
    // bearing, by smoothing towards 0.5.
    if (outputId == MicrobitIds::setForwards)
        setForwards();
}

void Microbit::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree also reports changes in its child nodes, whose properties must not be taken for
    // the device's own.
    if (tree != valueTree)
        return;

    if (property == MicrobitIds::connectedMicrobitId)
    {
        setBoundIdentifier (tree[property].toString());
        userDisconnected = false;
        refreshConnectionState();
    }
    else if (property == MicrobitIds::microbitModel)
    {
        microbitModel = (int) tree[property];
    }
}

void Microbit::refreshFromTree()
{
    setBoundIdentifier (valueTree[MicrobitIds::connectedMicrobitId].toString());
    microbitModel = (int) valueTree[MicrobitIds::microbitModel];

    if (! std::atomic_load (&connectedMicrobitId)->empty())
        refreshConnectionState();
}

DeviceComponent* Microbit::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the devices.
    return DeviceTileMakers::make (*this);
}

DeviceOutputSummary Microbit::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree&)
{
    if (outputId != MicrobitIds::setForwards)
        return {};

    return DeviceOutputSummary::textOf ("Set Forwards");
}
