/*
 * Connects to a ring over Bluetooth, turns its messages into device inputs and sends display
 * patterns and requests back. Connecting builds a link whose callback is handleQuery, and a timer
 * polls the battery and ends attempts that get no answer. Message handling may run off the message
 * thread, so it shares state through atomics and posts other work with postToDevice. In the
 * connection state, 0 is disconnected, 3 is connecting and 1 is connected.
 */
#include "devices/drivers/GenkiWave.h"
#include "devices/DeviceTileMakers.h"
#include "devices/drivers/GenkiWavePatterns.h"

#include "devices/BlockText.h"
#include "devices/DeviceFactory.h"
#include "devices/drivers/DeviceChooserDialog.h"
#include "platform/UserPrompts.h"

#include <cmath>

using namespace genki;

namespace
{
    // The position in these tables is the button number the ring reports: 0 for A, 1 for B, 2 for
    // C.
    const juce::Identifier buttonStateIds[]     { "ButtonStateA", "ButtonStateB", "ButtonStateC" };
    const juce::Identifier longPressIds[]       { "ButtonLongPressA", "ButtonLongPressB", "ButtonLongPressC" };
    const juce::Identifier extraLongPressIds[]  { "ButtonExtraLongPressA", "ButtonExtraLongPressB", "ButtonExtraLongPressC" };
    // Must keep the order of the PointingDirections axes, because updateOrientation indexes this
    // table with the number findDirection returns.
    const juce::Identifier directionIds[]       { "Forwards", "Backwards", "Left", "Right", "Up", "Down" };
    const juce::Identifier currentDirectionId   { "CurrentDirection" };
    const juce::Identifier tapEventId           { "TapEvent" };
    const juce::Identifier tapSignalId          { "TapSignal" };
    const juce::Identifier rollId { "Roll" }, pitchId { "Pitch" }, yawId { "Yaw" };

    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr float pi = juce::MathConstants<float>::pi;

    /** 0 below 0, 1 above 1. A value that is not a number (from a faulty ring) reads 0,
        so it never reaches the mappings. */
    float clampUnit (float x)
    {
        return x > 0.0f ? juce::jmin (1.0f, x) : 0.0f;
    }
}

//==============================================================================
GenkiWave::GenkiWave (const juce::ValueTree& deviceTree)
    : Device (DeviceTypes::genkiWave, "Genki Wave")
{
    registerProperty (GenkiWaveIds::deviceAddress, "");
    registerProperty (GenkiWaveIds::handToUse, 2);

    // Null once the discoverer was deleted at shutdown.
    if (auto* discoverer = GenkiWaveDiscoverer::getInstance())
        discoverer->addListener (this);

    // Returns the index of the set just added, so the first call gives 0. The inputs that follow
    // are assigned to that set.
    auto addSet = [this] (const juce::String& name)
    {
        inputSetNames.add (name);
        return inputSetNames.size() - 1;
    };

    int set = addSet ("Orientation");
    for (auto& id : { pitchId, rollId, yawId })
        addInput (id, {}, InputKind::movement, set);

    set = addSet ("Buttons");
    const char letters[] = { 'A', 'B', 'C' };
    for (int b = 0; b < 3; ++b)
        addInput (buttonStateIds[b], juce::String ("Button ") + letters[b], InputKind::qualifier, set);
    for (int b = 0; b < 3; ++b)
        addInput (longPressIds[b], juce::String ("Button ") + letters[b] + " Long Press", InputKind::event, set);
    for (int b = 0; b < 3; ++b)
        addInput (extraLongPressIds[b], juce::String ("Button ") + letters[b] + " Extra Long Press", InputKind::event, set);

    set = addSet ("Tap");
    addInput (tapEventId, "Tap Event", InputKind::event, set);
    addInput (tapSignalId, "Tap Signal", InputKind::movement, set);

    set = addSet ("Direction");
    for (auto& id : directionIds)
        addInput (id, id.toString(), InputKind::qualifier, set);

    addInput (currentDirectionId, "Current Direction");

    addOutput (GenkiWaveIds::setForwards, "Set Forwards", 0)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);
    // 45 zero bytes stand for a pattern with all LEDs dark, since showDisplay lights only positive
    // bytes.
    juce::MemoryBlock dark (45, true);
    addOutput (GenkiWaveIds::updateDisplay, "Update LEDs", dark.toBase64Encoding())
        ->form = DeviceOutputForm::of (GenkiWaveIds::ledGridForm);

    dataStream = analyser.addStream ("Data Stream", 100.0);
    analyser.start (1000);

    // Attached last, when the properties, inputs, outputs and analyser stream it may refer to have
    // been set up.
    setValueTree (deviceTree);
}

GenkiWave::~GenkiWave()
{
    // The order matters: the timer and the discoverer stop calling in first, then the link goes,
    // because its callback holds a plain pointer to this object. The analyser stops last, since
    // incoming packets are counted on its stream.
    stopTimer();

    if (auto* discoverer = GenkiWaveDiscoverer::getInstance())
        discoverer->removeListener (this);

    link.reset();   // disconnects the ring
    analyser.stop();
}

void GenkiWave::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<GenkiWave> (DeviceTypes::genkiWave);
}

juce::int64 GenkiWave::now() const
{
    // Uses the replacement clock if one was set, which lets the connection timeout be tested
    // without waiting.
    return clock ? clock() : juce::Time::currentTimeMillis();
}

void GenkiWave::setClockForTesting (std::function<juce::int64()> c)
{
    clock = std::move (c);
}

void GenkiWave::setConnectionState (int state)
{
    // The state is kept twice: connectionState for code on the message thread, and the atomic
    // mirror for handleQuery. Setting only one of them would let the two disagree about whether a
    // connection is pending.
    connectionState = state;
    connectionStateMirror = state;
}

void GenkiWave::postToDevice (std::function<void (GenkiWave&)> work)
{
    // Holds only a weak reference while the call is queued, so the work is dropped if the device
    // is deleted first. The cast relies on this object being a GenkiWave, which it is by
    // construction.
    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak, work = std::move (work)]
    {
        if (auto d = weak.lock())
            work (static_cast<GenkiWave&> (*d));
    });
}

//==============================================================================
void GenkiWave::connect (bool showChooser)
{
    const auto address = valueTree[GenkiWaveIds::deviceAddress].toString();

    // The chooser is also the fallback when the stored ring is not among the devices discovered so
    // far.
    if (showChooser || address.isEmpty())
    {
        openDeviceChooser();
        return;
    }

    if (auto* discoverer = GenkiWaveDiscoverer::getInstance())
        for (auto& d : discoverer->devices)
            if (d->connectionType == DiscoveredDevice::bluetooth && d->identifier == address)
            {
                connectToDevice (d);
                return;
            }

    openDeviceChooser();
}

void GenkiWave::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    if (device == nullptr)
        return;

    // Stored before the lookup below, so the chosen address is kept even if the adapter does not
    // find the ring now.
    valueTree.setProperty (GenkiWaveIds::deviceAddress, device->identifier, nullptr);

    auto* discoverer = GenkiWaveDiscoverer::getInstance();
    if (discoverer == nullptr)
        return;

    auto adapter = discoverer->getAdapter();
    if (! adapter->findDevice (device->identifier).isValid())
        return;

    // Set before the link exists, because the first message may arrive as soon as it does. Set
    // afterwards, 3 could overwrite the 1 that this message had already stored.
    setConnectionState (3);
    connectStart = now();

    link.reset();   // the previous link goes first: it disconnects the same ring
    link = std::make_unique<WaveApiDevice> (adapter, device->identifier,
                                            [this] (const Wave::Api::Query& header, const uint8_t* payload, size_t size)
                                            {
                                                handleQuery (header, payload, size);
                                            });
    // Each new link asks for the device information once, at the next timer tick.
    deviceInfoRequested = false;
    startTimer (timerIntervalMs);
}

void GenkiWave::disconnect()
{
    // The link goes before the state is cleared: handleQuery treats 0 like 3, so a message
    // arriving in between would mark the device connected again.
    link.reset();
    setConnectionState (0);
}

void GenkiWave::openDeviceChooser()
{
    auto* discoverer = GenkiWaveDiscoverer::getInstance();
    if (discoverer == nullptr)
        return;

    // The chooser may still be open when this device is deleted; the choice is then ignored.
    std::weak_ptr<Device> weak = weak_from_this();
    openDeviceChooserDialog ("Connect to a Wave Device", *discoverer, "genki-wave", 1.0f, 12,
                             [weak] (std::shared_ptr<DiscoveredDevice> chosen)
                             {
                                 if (auto d = weak.lock())
                                     static_cast<GenkiWave&> (*d).connectToDevice (std::move (chosen));
                             });
}

void GenkiWave::waveDiscovered (const juce::String&)
{
}

void GenkiWave::waveLost (const juce::String& address)
{
    // Only an established connection is ended here. An attempt in state 3 is left to the timeout
    // in timerCallback.
    if ((int) connectionState.getValue() != 1)
        return;

    // The discoverer reports every lost ring, so other addresses are ignored. The empty check
    // keeps an empty report from matching a device with no stored address.
    if (address.isEmpty() || address != valueTree[GenkiWaveIds::deviceAddress].toString())
        return;

    link.reset();
    setConnectionState (0);
}

void GenkiWave::timerCallback()
{
    if (link != nullptr)
    {
        // Requested on every tick while a link exists, whereas the device information is asked for
        // once per link.
        link->sendRequest (Wave::batteryStatus);

        if (! deviceInfoRequested)
        {
            link->sendRequest (Wave::deviceInfo);
            deviceInfoRequested = true;
        }
    }

    // Still 3 means no message has come since connectToDevice, as the first one moves the state to
    // 1.
    if ((int) connectionState.getValue() == 3 && now() - connectStart > connectTimeoutMs)
    {
        link.reset();
        setConnectionState (0);
    }
}

//==============================================================================
void GenkiWave::handleQuery (const Wave::Api::Query& header, const uint8_t* payload, size_t size)
{
    // Any message completes a connection.
    int expected = connectionStateMirror.load();
    // A failed exchange reloads expected, so the loop ends either when this call has stored 1 or
    // when another state is found.
    while ((expected == 0 || expected == 3) && ! connectionStateMirror.compare_exchange_weak (expected, 1))
    {}

    // Here expected is still 0 or 3 only if this call made the change. The first message finds 3
    // and posts the update; the next one loads 1 and skips it, so it is posted once per
    // connection.
    if (expected == 0 || expected == 3)
        postToDevice ([] (GenkiWave& d) { d.setConnectionState (1); });

    switch (header.id)
    {
        case Wave::dataStream:
            // Here and in the cases below, a payload that cannot be parsed yields no value and the
            // message is ignored.
            if (auto data = Wave::parseDataStream (payload, size))
            {
                dataStream->packetReceived();
                updateOrientation (*data);

                // The event input fires only on packets that report a tap, while the signal input
                // follows the value of every packet.
                if (data->tapDetected)
                    setInputValue (tapEventId, clampUnit (data->tapValue));
                setInputValue (tapSignalId, clampUnit (data->tapValue));
            }
            break;

        case Wave::batteryStatus:
            if (auto battery = Wave::parseBatteryStatus (payload, size))
            {
                // Scales percent to a fraction, 85 becoming 0.85. A level that is not finite is
                // reported as 0.
                const float level = std::isfinite (battery->percent) ? battery->percent / 100.0f : 0.0f;
                const int charging = battery->charging ? 1 : 0;
                postToDevice ([level, charging] (GenkiWave& d)
                {
                    d.sendStatus (DeviceIds::batteryPercentage, level);
                    d.sendStatus (DeviceIds::batteryIsCharging, charging);
                });
            }
            break;

        case Wave::deviceInfo:
            if (auto info = Wave::parseDeviceInfo (payload, size))
            {
                // Shown even when the device is gone by then.
                const auto version = *info;
                juce::MessageManager::callAsync ([version]
                {
                    if (version.isFirmwareSupported())
                        return;

                    vorlet::UserPrompts::get().showMessageAsync (
                        "Please Update Your Wave Device to the Latest Firmware",
                        "To work correctly in Vorlet, your Wave device must be using Wave firmware v1.7.5 or later. You are using v"
                            + juce::String (version.major) + "." + juce::String (version.minor) + "." + juce::String (version.patch)
                            + ". You can update using the Genki Softwave app.");
                });
            }
            break;

        case Wave::buttonEvent:
            if (auto button = Wave::parseButtonEvent (payload, size))
            {
                const int b = button->button;
                // Actions 0, 3 and 5 release the button and 1 presses it. The long press actions 2
                // and 4 fire their own inputs and leave the button state at 1 until a release
                // arrives. Button numbers above 2 have no entry in the id tables and are skipped.
                switch (button->action)
                {
                    case 0: case 3: case 5: if (b <= 2) setInputValue (buttonStateIds[b], 0); break;
                    case 1:                 if (b <= 2) setInputValue (buttonStateIds[b], 1); break;
                    case 2:                 if (b <= 2) setInputValue (longPressIds[b], 1); break;
                    case 4:                 if (b <= 2) setInputValue (extraLongPressIds[b], 1); break;
                    default: break;
                }
            }
            break;

        default:
            break;
    }
}

void GenkiWave::updateOrientation (const Wave::DataStream& data)
{
    const int h = hand.load();

    // Maps radians to 0..1 with 0.5 at rest. Roll and yaw span a full turn, so a roll of pi/2
    // gives 0.75; pitch spans half a turn, so pi/2 gives 1.
    float roll = clampUnit (data.roll / twoPi + 0.5f);
    float pitch = clampUnit (data.pitch / pi + 0.5f);
    // Mirrors around the middle for the other hand, so a roll of 0.75 becomes 0.25. Yaw is the
    // same for both hands.
    if (h == 1)
    {
        roll = 1.0f - roll;
        pitch = 1.0f - pitch;
    }

    setInputValue (rollId, roll);
    setInputValue (pitchId, pitch);
    setInputValue (yawId, clampUnit (data.yaw / twoPi + 0.5f));

    // Pointing direction: the ring's forward axis turned by roll, pitch and yaw.
    const float s = h == 2 ? 1.0f : -1.0f;
    // With all angles 0 the vector is (1, 0, 0), Forwards. A pitch of pi/2 alone gives (0, 0, 1),
    // Up, for hand 2; the sign s makes it (0, 0, -1), Down, for hand 1.
    const float phi = s * data.roll, theta = s * data.pitch, psi = data.yaw;
    const DirectionVector v { std::cos (theta) * std::cos (psi),
                              std::sin (phi) * std::sin (theta) * std::cos (psi) - std::cos (phi) * std::sin (psi),
                              std::cos (phi) * std::sin (theta) * std::cos (psi) + std::sin (phi) * std::sin (psi) };

    // Between two cones the last direction stays in force, so the inputs do not drop out while the
    // ring moves from one axis to the next. An unchanged direction sends nothing.
    const int candidate = directions.findDirection (v);
    if (candidate == PointingDirections::noDirection || candidate == currentDirection.load())
        return;

    currentDirection = candidate;
    // All six are written, which clears the previous direction and leaves exactly one at 1.
    for (int i = 0; i < PointingDirections::numDirections; ++i)
        setInputValue (directionIds[i], candidate == i ? 1 : 0);
    setInputValue (currentDirectionId, (float) candidate);
}

//==============================================================================
void GenkiWave::outputValueReceived (juce::Identifier& outputId, juce::var value, float)
{
    if (outputId == GenkiWaveIds::setForwards)
    {
        // The link is checked inside the posted call, since it may be removed before that call
        // runs.
        postToDevice ([] (GenkiWave& d)
        {
            if (d.link != nullptr)
                d.link->sendRequest (Wave::setForwards);
        });
    }
    else if (outputId == GenkiWaveIds::updateDisplay)
    {
        postToDevice ([value] (GenkiWave& d) { d.showDisplay (value); });
    }
}

void GenkiWave::showDisplay (const juce::var& value)
{
    // The pattern's text may come from a project: only a whole block of one byte per LED
    // is decoded, never a block of whatever size the text declares.
    juce::MemoryBlock pattern;
    // The decoder is given the LED count as its limit, and the size test then rejects shorter
    // blocks, so the loop below can read every position.
    if (link == nullptr || ! BlockText::decode (value.toString(), pattern, Wave::numLeds) || pattern.getSize() != Wave::numLeds)
        return;

    // The left hand wears the ring the other way round: the pattern turns by 180 degrees.
    const bool right = hand.load() == 2;
    uint8_t leds[Wave::numLeds];
    // For the left hand the order is reversed: LED 0 takes the last byte and the last LED takes
    // byte 0.
    for (int i = 0; i < Wave::numLeds; ++i)
    {
        // The byte is read as signed, so 1 to 127 lights the LED, while 0 and 128 to 255 leave it
        // dark.
        const auto source = (int8_t) pattern[right ? i : Wave::numLeds - 1 - i];
        leds[i] = source > 0 ? 0xff : 0x00;
    }

    link->sendQuery (Wave::makeLedQuery (leds));
}

//==============================================================================
void GenkiWave::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Cached because the hand is needed for every data packet and should not be read from the tree
    // on the link's callback.
    if (tree == valueTree && property == GenkiWaveIds::handToUse)
        hand = (int) tree[GenkiWaveIds::handToUse];
}

void GenkiWave::refreshFromTree()
{
    // Covers a tree that is attached or replaced as a whole, when no single property change is
    // reported.
    hand = (int) valueTree[GenkiWaveIds::handToUse];
}

DeviceComponent* GenkiWave::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);   // the ring's tile, registered by the device panels
}

DeviceOutputSummary GenkiWave::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree&)
{
    if (outputId == GenkiWaveIds::setForwards)
        return DeviceOutputSummary::textOf ("Set Forwards");
    if (outputId == GenkiWaveIds::updateDisplay)
        return DeviceOutputSummary::textOf ("Update LEDs");
    // Any other output id gets an empty summary.
    return {};
}
