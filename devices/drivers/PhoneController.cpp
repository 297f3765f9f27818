/*
 * Turns the OSC messages of one bound phone into device inputs and sends vibration, colour and the
 * forward direction back to it. The phone's id lives in the value tree; connect() and the property
 * callback copy it into a locked field, against which phoneMessageReceived() checks each message
 * on the receive thread. A message that passes feeds the sequence and rate statistics and then
 * sets the input that its address names. Outputs go the other way: they arrive on the
 * device-manager thread and are posted to the message thread before anything is sent. The
 * discoverer carries both directions and may be gone first, so it is fetched through
 * getDiscoverer().
 */
#include "devices/drivers/PhoneController.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceChooser.h"
#include "devices/DeviceFactory.h"
#include "model/MappingOutput.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // The input identifiers, built once so that the message path picks them by index and makes no
    // strings. The numbers in the names start at 1, the indices at 0: pads[0] is "Pad1".
    struct Ids
    {
        juce::Identifier pitch { "Pitch" }, roll { "Roll" }, yaw { "Yaw" };
        juce::Identifier drumLeft { "DrumHitLeft" }, drumRight { "DrumHitRight" };
        juce::Identifier flickLeft { "WristFlickLeft" }, flickRight { "WristFlickRight" }, slap { "Slap" };
        juce::Identifier swipeX { "Swipe X" }, swipeY { "Swipe Y" };
        std::array<juce::Identifier, 9> pads;
        std::array<juce::Identifier, 20> postures;
        std::array<juce::Identifier, 6> sliders;
        std::array<juce::Identifier, 4> buttons;

        Ids()
        {
            for (size_t i = 0; i < pads.size(); ++i)      pads[i] = juce::Identifier ("Pad" + juce::String (i + 1));
            for (size_t i = 0; i < postures.size(); ++i)  postures[i] = juce::Identifier ("Posture" + juce::String (i + 1));
            for (size_t i = 0; i < sliders.size(); ++i)   sliders[i] = juce::Identifier ("Slider" + juce::String (i + 1));
            for (size_t i = 0; i < buttons.size(); ++i)   buttons[i] = juce::Identifier ("Button" + juce::String (i + 1));
        }
    };

    const Ids& ids()
    {
        // Built on first use; the language makes this initialisation happen once even if two
        // threads arrive together.
        static const Ids i;
        return i;
    }

    /** The phone writes numbers as int32 or float32; the value is read from those 32 bits
        whatever the tag says (an int 1 read as a state is not 1.0). Other types read 0. */
    float floatOf (const OscArgument& a)
    {
        if (a.typeTag == 'f')
            return a.value.f32;
        if (a.typeTag == 'i')
        {
            float f;
            // Copies the bits without converting the number: an int 1 becomes about 1.4e-45, which
            // fails the test for 1.0 that buttons and pads use. memcpy avoids the undefined
            // behaviour of a pointer cast.
            std::memcpy (&f, &a.value.i32, sizeof (f));
            return f;
        }
        return 0.0f;
    }

    int32_t intOf (const OscArgument& a)
    {
        if (a.typeTag == 'i')
            return a.value.i32;
        if (a.typeTag == 'f')
        {
            int32_t i;
            // The same in the other direction: a float 1.0 becomes 1065353216, which the callers'
            // range checks reject as an index.
            std::memcpy (&i, &a.value.f32, sizeof (i));
            return i;
        }
        return 0;
    }

    /** Does the argument, in its printed form, read exactly `text`? */
    bool printsAs (const OscArgument& a, const std::string& text)
    {
        switch (a.typeTag)
        {
            case 's': case 'S': return a.stringValue == text;
            // The comparison is between texts, so an int 7 matches "7" but not "007".
            case 'i':           return std::to_string (a.value.i32) == text;
            case 'h':           return std::to_string (a.value.i64) == text;
            case 'f':           return juce::String (a.value.f32).toStdString() == text;
            case 'd':           return juce::String (a.value.f64).toStdString() == text;
            case 'c':           return text.size() == 1 && text[0] == a.value.c;
            case 'T':           return text == "true";
            case 'F':           return text == "false";
            case 'I':           return text == "inf";
            case 'N':           return text == "Nil";
            default:            return false;   // blobs, MIDI, colours, time tags: bracketed forms
        }
    }

    // Maps a hit strength to a drum level that rises steeply at first and nears 1 without a hard
    // limit: 0 gives 0, 500 gives about 0.78 and 2000 about 0.998.
    float drumValue (float r)   { return 1.0f - std::exp (-6.0f * r / 2000.0f); }
}

//==============================================================================
void SequenceDivergence::add (uint64_t n) noexcept
{
    ring[(size_t) writeIndex] = n;
    writeIndex = (writeIndex + 1) % ringSize;
    fillCount = juce::jmin (fillCount + 1, ringSize);

    // A last value of 0 means that no number has come yet; the first one then counts as being in
    // order and adds nothing.
    const uint64_t previous = last != 0 ? last : n - 1;
    // The distance from the number expected next. After 10, an 11 gives 0, a 14 gives 3 (three
    // skipped) and a repeated 10 gives -1, which adds 1 to the total.
    const auto step = (int32_t) (uint32_t) (n - previous - 1);        // low 32 bits, signed
    // The sign is removed in unsigned arithmetic, because negating the smallest int32 as a signed
    // value would overflow.
    const auto divergence = step < 0 ? (uint32_t) 0 - (uint32_t) step : (uint32_t) step;
    total.fetch_add (divergence);
    last = n;
}

//==============================================================================
void PhoneController::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<PhoneController> (DeviceTypes::tremba);
}

PhoneController::PhoneController (const juce::ValueTree& deviceTree, PhoneDiscoverer* discovererToUse)
    : Device (DeviceTypes::tremba, "Tremba"),
      discoverer (discovererToUse != nullptr ? discovererToUse : PhoneDiscoverer::getInstance())
{
    registerProperty (PhoneIds::connectedPhoneName, juce::String());
    registerProperty (PhoneIds::connectedPhoneDeviceId, juce::String());

    orientationStream = connectionAnalyser.addStream ("Orientation", 100.0);
    gyroscopeStream = connectionAnalyser.addStream ("Gyroscope", 100.0);
    connectionAnalyser.start (1000);

    auto& i = ids();
    // Returns the index of the set just added; the inputs that follow refer to their set by that
    // index, so each group must use the value from its own call.
    auto addSet = [this] (const juce::String& name) { inputSetNames.add (name); return inputSetNames.size() - 1; };

    int set = addSet ("Orientation");
    addInput (i.pitch, {}, InputKind::movement, set);
    addInput (i.roll, {}, InputKind::movement, set);
    addInput (i.yaw, {}, InputKind::movement, set);

    set = addSet ("Drum Hits");
    addInput (i.drumLeft, "Drum Side (Left)", InputKind::event, set);
    addInput (i.drumRight, "Drum Side (Right)", InputKind::event, set);
    addInput (i.flickLeft, "Flick (Left)", InputKind::event, set);
    addInput (i.flickRight, "Flick (Right)", InputKind::event, set);
    addInput (i.slap, "Drum Flat", InputKind::event, set);

    set = addSet ("Pads");
    for (size_t n = 0; n < i.pads.size(); ++n)
        addInput (i.pads[n], "Pad " + juce::String (n + 1), InputKind::qualifier, set);

    set = addSet ("Postures");
    addInput (i.swipeX, "Swipe X", InputKind::movement, set);
    addInput (i.swipeY, "Swipe Y", InputKind::movement, set);
    for (size_t n = 0; n < i.postures.size(); ++n)
        addInput (i.postures[n], "Posture " + juce::String (n + 1), InputKind::qualifier, set);

    set = addSet ("Sliders");
    for (size_t n = 0; n < i.sliders.size(); ++n)
        addInput (i.sliders[n], "Slider " + juce::String (n + 1), InputKind::movement, set);

    set = addSet ("Buttons");
    for (size_t n = 0; n < i.buttons.size(); ++n)
        addInput (i.buttons[n], "Button " + juce::String (n + 1), InputKind::qualifier, set);

    addOutput (PhoneIds::vibrate, "Vibration", 0)
        ->form = DeviceOutputForm::choiceOf (vibrationChoices(), "Vibrate");
    addOutput (PhoneIds::feedbackColour, "Colour", "ffffc0cb")
        ->form = DeviceOutputForm::of (DeviceOutputForms::colour);
    addOutput (PhoneIds::setForwards, "Set Forwards", 0)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);

    if (auto* d = getDiscoverer())
    {
        // The receive thread may call in from here on, so the inputs, outputs and streams above
        // have to exist first. Until an id is bound, phoneMessageReceived() drops what arrives.
        d->addListener (this);
        d->addChangeListener (this);
    }

    setValueTree (deviceTree);
}

PhoneController::~PhoneController()
{
    // Once removeListener has returned the receive thread no longer calls this controller.
    if (auto* d = getDiscoverer())
    {
        d->removeChangeListener (this);
        d->removeListener (this);
    }
}

PhoneDiscoverer* PhoneController::getDiscoverer() const
{
    // Checks the stored pointer before anyone uses it, since the discoverer can be destroyed
    // before this controller. Callers must handle null.
    return PhoneDiscoverer::isAlive (discoverer) ? discoverer : nullptr;
}

juce::String PhoneController::getBoundPhoneId() const
{
    std::lock_guard<std::mutex> l (boundIdLock);
    return boundIdText;
}

void PhoneController::setBoundPhoneId (const juce::String& id)
{
    std::lock_guard<std::mutex> l (boundIdLock);
    // Two copies of one id, changed together under the lock: the juce text for the message-thread
    // code, the std::string for comparing with each incoming message without a conversion.
    boundIdText = id;
    boundId = id.toStdString();
}

//==============================================================================
void PhoneController::refreshFromTree()
{
    // Binds to the id stored in the tree without opening the chooser.
    connect (false);
}

void PhoneController::connect (bool showChooser)
{
    auto* d = getDiscoverer();

    // With the chooser, this call only opens it and leaves the present binding alone; without it,
    // the binding is taken from the tree.
    if (showChooser)
    {
        if (d == nullptr)
            return;

        DeviceChooser::Request request;
        request.title = "Available Devices...";
        request.discoverer = d;
        request.client = this;
        request.iconName = "tremba";
        request.iconScale = 0.6f;
        request.serialNumberLength = 12;
        request.width = 500;
        request.height = 300;
        DeviceChooser::open (request);
        return;
    }

    const auto id = getValueTree()[PhoneIds::connectedPhoneDeviceId].toString();
    setBoundPhoneId (id);

    // Asks the phone to send its data here. This needs a discoverer, whereas the binding above is
    // made even without one.
    if (id.isNotEmpty() && d != nullptr)
        d->sendToPhone (id, OscMessage ("/send/me/data"));

    refreshConnectionState();
}

void PhoneController::refreshConnectionState()
{
    const auto id = getBoundPhoneId();
    // Derived from the id alone: a phone counts as connected as soon as it is bound, before any
    // message has come. changeListenerCallback() takes this back when the phone leaves the
    // discoverer's list.
    connected = (id.isNotEmpty() && id != PhoneIds::userDisconnected) ? 1 : 0;
}

void PhoneController::disconnectByUser()
{
    // Only the live id is replaced; the tree keeps the phone's id, so a later connect (false)
    // binds to that phone again.
    setBoundPhoneId (PhoneIds::userDisconnected);
    refreshConnectionState();
}

void PhoneController::connectToDevice (std::shared_ptr<DiscoveredDevice> phone)
{
    if (phone == nullptr)
        return;

    auto tree = getValueTree();
    tree.setProperty (PhoneIds::connectedPhoneDeviceId, phone->identifier, nullptr);
    tree.setProperty (PhoneIds::connectedPhoneName, phone->name, nullptr);
    // Needed even though the property callback also binds: setting a property to the value it
    // already has sends no notification, so picking the same phone again after disconnectByUser()
    // would otherwise do nothing. It also sends the request for data.
    connect (false);
}

void PhoneController::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Device::valueTreePropertyChanged (tree, property);

    // The callback also reports changes in child nodes, so the tree is compared as well as the
    // property. This path rebinds but does not ask the phone for data.
    if (tree == getValueTree() && property == PhoneIds::connectedPhoneDeviceId)
    {
        setBoundPhoneId (tree[property].toString());
        refreshConnectionState();
    }
}

void PhoneController::clearConnectionSettings (juce::ValueTree& deviceNode)
{
    deviceNode.setProperty (PhoneIds::connectedPhoneName, juce::String(), nullptr);
    deviceNode.setProperty (PhoneIds::connectedPhoneDeviceId, juce::String(), nullptr);
}

void PhoneController::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* d = getDiscoverer();
    if (d == nullptr || source != d)
        return;

    const auto id = getBoundPhoneId();
    if (id.isEmpty() || id == PhoneIds::userDisconnected)
        return;

    // The phone is still listed, so the change concerned something else and the state stays as it
    // is.
    if (d->findDevice (id, DiscoveredDevice::udp) != nullptr)
        return;

    // Only the state shown changes; the bound id stays, so messages from this phone are still
    // taken.
    connected = 0;
    sendChangeMessage();
}

//==============================================================================
void PhoneController::setForwards()
{
    // Makes the direction the phone points in now the new zero: the same raw yaw then gives 0
    // after subtraction and the Yaw input reads 0.5, its middle.
    forwardsYaw = rawYaw.load();

    OscMessage m ("/setForwards");
    m.addFloat32 (forwardsYaw.load());
    sendToBoundPhone (m);
}

void PhoneController::sendToBoundPhone (const OscMessage& message)
{
    if (auto* d = getDiscoverer())
        d->sendToPhone (getBoundPhoneId(), message);
}

void PhoneController::postToMessageThread (std::function<void (PhoneController&)> job)
{
    // A weak reference, so a waiting job does not keep the controller alive; if the controller has
    // gone by then, the job is dropped. While the job runs, the locked pointer holds the device.
    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak, job = std::move (job)]
    {
        if (auto device = weak.lock())
            job (static_cast<PhoneController&> (*device));
    });
}

void PhoneController::outputValueReceived (juce::Identifier& outputId, juce::var value, float)
{
    // Device-manager thread: every send happens on the message thread.
    if (outputId == PhoneIds::vibrate)
    {
        // Converted here and captured by value, so that the posted job does not depend on the
        // caller's var.
        const int choice = (int) value;
        postToMessageThread ([choice] (PhoneController& p)
        {
            OscMessage m ("/vibrate");
            m.addInt32 (choice);
            p.sendToBoundPhone (m);
        });
    }
    else if (outputId == PhoneIds::feedbackColour)
    {
        const auto text = colourText (value.toString());
        postToMessageThread ([text] (PhoneController& p)
        {
            OscMessage m ("/colour");
            m.addString (text.toStdString());
            p.sendToBoundPhone (m);
        });
    }
    else if (outputId == PhoneIds::setForwards)
    {
        postToMessageThread ([] (PhoneController& p) { p.setForwards(); });
    }
}

juce::String PhoneController::colourText (const juce::String& value)
{
    // Takes the hexadecimal digits in order and skips other characters, so "#ff00ff" gives ff00ff.
    // Each digit shifts the earlier ones up by four bits; with nine digits, as in "123456789", the
    // first falls out and 23456789 remains.
    uint32_t colour = 0;
    for (auto c : value)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit >= 0)
            colour = (colour << 4) | (uint32_t) digit;   // only the last eight digits remain
    }
    // Widened to 64 bits so that a colour with its top bit set stays positive. Leading zeros are
    // not written: "00ff0000" comes out as "ff0000".
    return juce::String::toHexString ((juce::int64) colour);
}

const juce::StringArray& PhoneController::vibrationChoices()
{
    // The order matters: describeOutputSummary() uses the output value as a position in this list.
    static const juce::StringArray choices { "A", "B", "C" };
    return choices;
}

DeviceComponent* PhoneController::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);   // the phone's tile, registered by the device panels
}

DeviceOutputSummary PhoneController::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode)
{
    if (outputId == PhoneIds::vibrate)
    {
        const auto value = mappingOutputNode[MappingOutputIds::outputValue];
        // Strings must consist of digits, because converting other text to int gives 0 and an
        // empty or unreadable value would then be shown as the first choice.
        const bool isIndex = value.isInt() || value.isInt64() || value.isBool()
                              || (value.isString() && value.toString().isNotEmpty() && value.toString().containsOnly ("0123456789"));
        const int index = isIndex ? (int) value : -1;

        // An index of 1 gives "Vibration: B"; -1, or an index past the end such as 7, gives the
        // general text.
        return DeviceOutputSummary::textOf (juce::isPositiveAndBelow (index, vibrationChoices().size())
                                                ? "Vibration: " + vibrationChoices()[index]
                                                : juce::String ("Tremba Vibration"));
    }

    if (outputId == PhoneIds::setForwards)
        return DeviceOutputSummary::textOf ("Set Forwards");

    if (outputId == PhoneIds::feedbackColour)
        return DeviceOutputSummary::of (DeviceOutputForms::colour);

    return {};
}

//==============================================================================
void PhoneController::phoneMessageReceived (const OscMessage& m)
{
    const auto& args = m.arguments;
    // The layout is the phone's id, a sequence number and then one or two values, so fewer than
    // three arguments carry nothing to use.
    if (args.size() < 3)
        return;

    {
        // Nothing is taken while no phone is bound: an unbound controller must not pick up
        // the messages of a phone that sends an empty id.
        std::lock_guard<std::mutex> l (boundIdLock);
        if (boundId.empty() || boundId == PhoneIds::userDisconnected.toStdString() || ! printsAs (args[0], boundId))
            return;
    }

    // Only a time-tag argument is counted as a sequence number. With another type the statistics
    // are skipped, but the message is still used.
    if (args[1].typeTag == 't')
    {
        sequence.add (args[1].value.u64);
        connectionAnalyser.sequenceNumberReceived ((juce::int64) args[1].value.u64);
    }

    auto& i = ids();
    const auto& address = m.address;
    const auto n = args.size();

    // The detector returns 0 when the sample completes no hit; other results become a drum level.
    // Each detector must see every finite sample of its axis in order, so process() runs even when
    // no input is set.
    auto fire = [this] (DrumHitDetector& detector, float sample, const juce::Identifier& id)
    {
        const float r = detector.process (sample);
        if (r != 0.0f)
            setInputValue (id, drumValue (r));
    };

    // One value: motion, gyroscope and posture messages. The number of arguments is part of the
    // match, so a "/pitch" with four arguments sets nothing.
    if (n == 3)
    {
        const float v = floatOf (args[2]);
        const bool finite = std::isfinite (v);

        if (address == "/pitch")
        {
            rateIndicator.count (0);
            // Maps -pi/2 to 0, level to 0.5 and pi/2 to 1, and limits angles beyond that. NaN and
            // infinity set no input, but the packet still counts for the rate and the stream.
            if (finite)
                setInputValue (i.pitch, juce::jlimit (0.0f, 1.0f, (v / halfPi + 1.0f) * 0.5f));
            orientationStream->packetReceived();
        }
        else if (address == "/roll")
        {
            if (finite)
                setInputValue (i.roll, juce::jlimit (0.0f, 1.0f, (v / halfPi + 1.0f) * 0.5f));
        }
        else if (address == "/yaw")
        {
            if (! finite)
                return;

            // Kept before the forward direction is subtracted, because setForwards() needs the
            // phone's own angle; it is atomic as that runs on the message thread.
            rawYaw = v;
            float u = v - forwardsYaw.load();
            // Brings the difference back into one turn around zero. With forwards at 3.0 and a yaw
            // of -3.0 the difference is -6.0, which becomes about 0.28: a small turn across the
            // seam, not nearly a full one.
            if (u > pi)         u -= twoPi;
            else if (u <= -pi)  u += twoPi;
            const float w = (u + pi) / twoPi;
            // Reversed, so a growing yaw lowers the input: the 0.28 above gives w of about 0.545
            // and an input of about 0.455. The limits keep the result within 0 to 1 if the phone
            // sends angles outside one turn.
            setInputValue (i.yaw, w < 0.0f ? 1.0f : 1.0f - juce::jmin (w, 1.0f));
        }
        else if (address == "/gyroZ")
        {
            if (! finite)
                return;
            // Both detectors get the same sample with opposite signs, so a turn one way is for the
            // left what the reverse turn is for the right: -10 reaches them as 150 and -150.
            fire (drumLeft, v * -15.0f, i.drumLeft);
            fire (drumRight, v * 15.0f, i.drumRight);
        }
        else if (address == "/gyroY")
        {
            if (! finite)
                return;
            fire (flickLeft, v * -15.0f, i.flickLeft);
            fire (flickRight, v * 15.0f, i.flickRight);
        }
        else if (address == "/gyroX")
        {
            if (finite)
                fire (flat, v * -15.0f, i.slap);
            gyroscopeStream->packetReceived();
        }
        else if (address == "/posture")
        {
            const int index = intOf (args[2]);
            // Every posture is switched off before the new one goes on, so at most one is on
            // afterwards. An index outside 0 to 19, such as -1, therefore leaves none on.
            for (auto& id : i.postures)
                setInputValue (id, 0);
            if (index >= 0 && index < (int) i.postures.size())
                setInputValue (i.postures[(size_t) index], 1);
        }
        else if (address == "/postureDisplacementX")
        {
            // Passed on as received, without scaling or limits, unlike the angles.
            if (finite)
                setInputValue (i.swipeX, v);
        }
        else if (address == "/postureDisplacementY")
        {
            if (finite)
                setInputValue (i.swipeY, v);
        }
        return;
    }

    // Two values: the index of a control, counted from 0, and its state or position. An index
    // outside the control's array sets nothing.
    if (n == 4)
    {
        const int index = intOf (args[2]);
        const float v = floatOf (args[3]);

        if (address == "/button")
        {
            // Only a float of exactly 1.0 means pressed. Other values, including an int-tagged 1,
            // which floatOf() reads as a tiny number, mean released.
            if (index >= 0 && index < (int) i.buttons.size())
                setInputValue (i.buttons[(size_t) index], v == 1.0f ? 1 : 0);
        }
        else if (address == "/pad")
        {
            if (index >= 0 && index < (int) i.pads.size())
                setInputValue (i.pads[(size_t) index], v == 1.0f ? 1 : 0);
        }
        else if (address == "/slider")
        {
            rateIndicator.count (1);
            // The message is counted above even if its index or value is refused here; a NaN never
            // reaches the input.
            if (index >= 0 && index < (int) i.sliders.size() && std::isfinite (v))
                setInputValue (i.sliders[(size_t) index], v);
        }
    }
}
