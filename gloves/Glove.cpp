/*
 * Carries values between a glove and the program: orientation, inertial, flex, button and battery
 * data become inputs and statuses, and output values become LED colours, vibration or a new
 * forwards direction. Pointing directions, segments and hits arrive as orientation processor
 * callbacks, while flex packets pass through the posture classifier and then the calibration.
 * Settings live in the value tree and are copied into the working parts by refreshFromTree() and,
 * for some of them, by valueTreePropertyChanged(). Work that belongs to the message thread is
 * posted with a weak pointer, so a glove deleted in the meantime is skipped.
 */
#include "gloves/Glove.h"

#include "devices/DeviceOutputValue.h"
#include "devices/DeviceTileMakers.h"
#include "model/ValueConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GloveIds
{
    // Indices count from zero and the stored names from one, so index 0 gives PostureName1.
    juce::Identifier postureName (int index)   { return "PostureName" + juce::String (index + 1); }
    juce::Identifier postureInput (int index)  { return "Posture" + juce::String (index + 1); }

    // The same ids as postureInput() gives, built once so that the packet path does not assemble
    // strings. The two must stay in step.
    const std::array<juce::Identifier, numPostures>& postureInputs()
    {
        static const std::array<juce::Identifier, numPostures> ids {
            "Posture1", "Posture2", "Posture3", "Posture4", "Posture5",
            "Posture6", "Posture7", "Posture8", "Posture9" };
        return ids;
    }

    // The order is the sensor order of a flex packet: flexSensorValuesReceived() gives value i to
    // id i.
    const std::array<juce::Identifier, numFlexSensors>& flexInputs()
    {
        static const std::array<juce::Identifier, numFlexSensors> ids {
            "Little", "RingDistal", "RingProximal", "MiddleDistal",
            "MiddleProximal", "IndexDistal", "IndexProximal", "Thumb" };
        return ids;
    }

    const juce::StringArray& flexSensorDisplayNames()
    {
        static const juce::StringArray names { "Little", "Ring (Distal)", "Ring (Proximal)", "Middle (Distal)",
                                               "Middle (Proximal)", "Index (Distal)", "Index (Proximal)", "Thumb" };
        return names;
    }
}

namespace
{
    const char* const defaultPostureNames[GloveIds::numPostures] = {
        "Fist", "Open Hand", "Puppet Hand", "One Finger Point", "Posture 5",
        "Posture 6", "Posture 7", "Posture 8", "Posture 9" };

    const char* const flexDisplayNames[GloveIds::numFlexSensors] = {
        "Little", "Ring (Distal)", "Ring (Proximal)", "Middle (Distal)",
        "Middle (Proximal)", "Index (Distal)", "Index (Proximal)", "Thumb" };

    const juce::Colour defaultLedColour (0xFF25CDBD);
}

//==============================================================================
const std::array<std::pair<const char*, const char*>, 26>& Glove::getSegmentInputs()
{
    // A row's position is its segment number, because segmentChanged() turns on the input whose
    // index equals the segment. Reordering rows would move every mapping to another direction.
    // Each pair holds the input id and then the display name.
    static const std::array<std::pair<const char*, const char*>, 26> segments { {
        { "RaisedForwards", "Raised Forwards" },             { "RaisedLeftForwards", "Raised Left Forwards" },
        { "RaisedLeft", "Raised Left" },                     { "RaisedLeftBackwards", "Raised Left Backwards" },
        { "RaisedBackwards", "Raised Backwards" },           { "RaisedRightBackwards", "Raised Right Backwards" },
        { "RaisedRight", "Raised Right" },                   { "RaisedRightForwards", "Raised Right Forwards" },
        { "MiddleForwards", "Forwards [seg]" },              { "MiddleLeftForwards", "Left Forwards" },
        { "MiddleLeft", "Left [seg]" },                      { "MiddleLeftBackwards", "Left Backwards" },
        { "MiddleBackwards", "Backwards [seg]" },            { "MiddleRightBackwards", "Right Backwards" },
        { "MiddleRight", "Right [seg]" },                    { "MiddleRightForwards", "Right Forwards" },
        { "LoweredForwards", "Lowered Forwards" },           { "LoweredLeftForwards", "Lowered Left Forwards" },
        { "LoweredLeft", "Lowered Left" },                   { "LoweredLeftBackwards", "Lowered Left Backwards" },
        { "LoweredBackwards", "Lowered Backwards" },         { "LoweredRightBackwards", "Lowered Right Backwards" },
        { "LoweredRight", "Lowered Right" },                 { "LoweredRightForwards", "Lowered Right Forwards" },
        { "Top", "Up [seg]" },                               { "Bottom", "Down [seg]" } } };
    return segments;
}

juce::String Glove::makeDisplayName (const juce::ValueTree& tree, const juce::String& baseName)
{
    // A tree that holds no hand yet gives the bare name; otherwise 0 reads as left and any other
    // number as right.
    if (! tree.hasProperty (DeviceIds::hand))
        return baseName;

    return baseName + (varToInt (tree[DeviceIds::hand], 0) == 0 ? " Left" : " Right");
}

Glove::Glove (const juce::ValueTree& deviceTree, const juce::String& type, const juce::String& baseName,
              int gen, VibrationPatterns patterns)
    : Device (type, makeDisplayName (deviceTree, baseName)),
      vibrationPatterns (std::move (patterns)),
      generation (gen)
{
    createInputsAndOutputs();

    registerProperty (DeviceIds::hand, 0);
    registerProperty (GloveIds::predefinedButtonBehaviour, 0);
    registerProperty (GloveIds::postureTrainingSet, "");
    registerProperty (GloveIds::calibrationParameters, "");
    // The same value that resetConnectionType() writes back.
    registerProperty (GloveIds::connectionType, 2);
    registerProperty (GloveIds::serialNumber, "");
    for (int i = 0; i < GloveIds::numPostures; ++i)
        registerProperty (GloveIds::postureName (i), defaultPostureNames[i]);

    orientationStream = connectionAnalyser.addStream ("Orientation", 50.0);
    flexStream = connectionAnalyser.addStream ("Flex Sensors", 50.0);
    connectionAnalyser.start (1000);

    orientationProcessor.addListener (this);
}

Glove::~Glove()
{
    // The destructor body runs before any member is destroyed, so the analyser stops while the
    // streams' owner is still whole.
    connectionAnalyser.stop();
}

// Builds the glove's fixed list of inputs, grouped in named sets, and its outputs. The ids are the
// link to the rest of the class, as the receiving methods set inputs by these same names and
// outputValueReceived() compares output ids; a changed id must change in both places.
void Glove::createInputsAndOutputs()
{
    auto openSet = [this] (const juce::String& name)
    {
        inputSetNames.add (name);
        // Names are only appended here, so the last index is the set just opened.
        return inputSetNames.size() - 1;
    };

    int set = openSet ("Orientation");
    for (auto* id : { "Pitch", "Roll", "Yaw" })
        addInput (id, {}, InputKind::movement, set);

    set = openSet ("Posture");
    for (int i = 0; i < GloveIds::numPostures; ++i)
        addInput (GloveIds::postureInput (i), defaultPostureNames[i], InputKind::qualifier, set);

    set = openSet ("Direction");
    for (auto* id : { "Forwards", "Backwards", "Left", "Right", "Up", "Down" })
        addInput (id, id, InputKind::qualifier, set);

    // Carries the direction's number rather than on or off, and is given no set.
    addInput (GloveIds::currentDirection, "Current Direction");

    set = openSet ("Segments");
    for (auto& s : getSegmentInputs())
        addInput (s.first, s.second, InputKind::qualifier, set);

    set = openSet ("Drum Hits");
    addInput ("DrumHit", "Drum Hit", InputKind::event, set);
    addInput ("WristFlick", "Wrist Flick", InputKind::event, set);
    addInput ("Slap", "Bounce", InputKind::event, set);

    set = openSet ("Button");
    addInput ("ButtonUp", "Button Up", InputKind::qualifier, set);
    addInput ("ButtonDown", "Button Down", InputKind::qualifier, set);

    set = openSet ("Flex");
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
        addInput (GloveIds::flexInputs()[(size_t) i], flexDisplayNames[i], InputKind::movement, set);
    addInput (GloveIds::flexAverage, "Average Flex", InputKind::movement, set);

    set = openSet ("Palm Tilt");
    addInput ("PalmLeft", "Palm Left", InputKind::qualifier, set);
    addInput ("PalmRight", "Palm Right", InputKind::qualifier, set);
    addInput ("PalmDown", "Palm Down", InputKind::qualifier, set);
    addInput ("PalmUp", "Palm Up", InputKind::qualifier, set);

    // Feedback outputs, each with the form of its value, which a mapping output edits.
    const auto colourAndOne = DeviceOutputValue::fromColourAndNumber (defaultLedColour, 1.0f);

    // The default is the ARGB colour as hex text, the form outputValueReceived() parses for this
    // output; it is the same colour as defaultLedColour.
    addOutput (GloveIds::ledColour, "LED Colour (Solid)", "ff25cdbd")
        ->form = DeviceOutputForm::of (DeviceOutputForms::colour);

    // Fade, flash and blink are offered by generation 0 only; the other outputs exist for every
    // generation.
    if (generation == 0)
    {
        addOutput (GloveIds::ledColourWithRamp, "LED Colour (Fade)", colourAndOne)
            ->form = DeviceOutputForm::colourAndNumberOf ("Fade Time (s)", 0.25);
        addOutput (GloveIds::ledColourFlash, "LED Colour (Flash)", colourAndOne)
            ->form = DeviceOutputForm::colourAndNumberOf ("Rate (Hz)", 0.1);
        addOutput (GloveIds::ledColourBlink, "LED Colour (Blink)", colourAndOne)
            ->form = DeviceOutputForm::colourAndNumberOf ("Time (s)", 0.1);
    }

    addOutput (GloveIds::ledColourGradient, "LED Colour (Gradient)",
               DeviceOutputValue::fromColourGradient (defaultLedColour, juce::Colour (0xFFEA299A), 1.0f, 127.0f))
        ->form = DeviceOutputForm::of (DeviceOutputForms::colourGradient);

    // The names keep the order of vibrationPatterns, since the value received for this output is
    // used as an index into that list.
    juce::StringArray patternNames;
    for (auto& pattern : vibrationPatterns)
        patternNames.add (pattern.second);

    addOutput (GloveIds::vibrationMotor, "Vibration", 0)
        ->form = DeviceOutputForm::choiceOf (patternNames, "Vibration");
    addOutput (GloveIds::setForwards, "Set Forwards", 0)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);
}

//==============================================================================
void Glove::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree listener also hears changes in child trees; only the glove's own node matters
    // here.
    if (tree != valueTree)
        return;

    if (property == GloveIds::predefinedButtonBehaviour)
    {
        predefinedButtonBehaviour = varToInt (tree[property], 0);
    }
    else if (property == DeviceIds::hand)
    {
        hand = varToInt (tree[property], 0);
        // The processor keeps its own copy of the hand, which inertialDataReceived() reads to
        // choose axes and signs.
        orientationProcessor.hand = hand.load();
    }
    else
    {
        for (int i = 0; i < GloveIds::numPostures; ++i)
        {
            // A posture's name is shown as the display name of its input, so renaming the posture
            // renames the input. The return below means gloveTreePropertyChanged() does not hear
            // of posture names, while it does hear of the hand and the button behaviour.
            if (property == GloveIds::postureName (i))
            {
                const int index = getInputIndex (GloveIds::postureInput (i));
                if (index >= 0)
                    inputs[index]->displayName = tree[property].toString();
                return;
            }
        }
    }

    gloveTreePropertyChanged (tree, property);
}

// Pushes the stored settings into the parts that work with them. Needed after several properties
// were written at once, because valueTreePropertyChanged() itself reloads neither the training set
// nor the calibration. A stored calibration that decodes also ends one being requested or tracked,
// as restoring sets the calibrated state.
void Glove::refreshFromTree()
{
    predefinedButtonBehaviour = varToInt (valueTree[GloveIds::predefinedButtonBehaviour], 0);

    postureClassifier.loadTrainingData (valueTree[GloveIds::postureTrainingSet].toString());

    const auto calibration = valueTree[GloveIds::calibrationParameters].toString();
    if (calibration.isNotEmpty())
        flexCalibration.restoreFromBase64 (calibration);   // one that does not decode changes nothing

    for (int i = 0; i < GloveIds::numPostures; ++i)
    {
        const int index = getInputIndex (GloveIds::postureInput (i));
        if (index >= 0)
            inputs[index]->displayName = valueTree[GloveIds::postureName (i)].toString();
    }

    hand = varToInt (valueTree[DeviceIds::hand], 0);
    orientationProcessor.hand = hand.load();

    refreshGloveFromTree();
}

char Glove::getHandLetter()
{
    return varToInt (valueTree[DeviceIds::hand], 0) == 0 ? 'L' : 'R';
}

juce::String Glove::getGloveIconName() const
{
    const bool right = varToInt (valueTree[DeviceIds::hand], 0) == 1;

    if (generation == 1)
        return right ? "pexa_glove_current_right" : "pexa_glove_current_left";

    return right ? "pexa_glove_classic_right" : "pexa_glove_classic_left";
}

juce::String Glove::getIconName()
{
    return getGloveIconName();
}

DeviceComponent* Glove::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);   // the glove tile, registered by the device panels
}

DeviceOutputSummary Glove::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode)
{
    if (outputId == GloveIds::ledColourGradient)
        return DeviceOutputSummary::of (DeviceOutputForms::colourGradient);

    if (outputId == GloveIds::ledColour)
        return DeviceOutputSummary::of (DeviceOutputForms::colour);

    if (outputId == GloveIds::ledColourWithRamp || outputId == GloveIds::ledColourFlash
        || outputId == GloveIds::ledColourBlink)
        return DeviceOutputSummary::of (DeviceOutputForms::colourAndNumber);

    if (outputId == GloveIds::vibrationMotor)
    {
        // An index outside the pattern list, such as the fallback of -1, gets the plain label
        // instead of a pattern name.
        const int index = varToInt (mappingOutputNode["OutputValue"], -1);
        if (index >= 0 && index < (int) vibrationPatterns.size())
            return DeviceOutputSummary::textOf ("Vibration: " + vibrationPatterns[(size_t) index].second);
        return DeviceOutputSummary::textOf ("Vibration");
    }

    if (outputId == GloveIds::setForwards)
        return DeviceOutputSummary::textOf ("Set Forwards");

    return {};
}

//==============================================================================
namespace
{
    /** Seconds or rates from stored values: non-finite ones are refused, others kept
        within bounds, so a damaged project cannot schedule at once or never. */
    std::optional<float> feedbackTime (float v)
    {
        if (! std::isfinite (v))
            return {};
        return juce::jlimit (Glove::minimumFeedbackTime, Glove::maximumFeedbackTime, v);
    }
}

Glove::ColourAndNumber Glove::decodeColourValue (const juce::var& value)
{
    return DeviceOutputValue::toColourAndNumber (value);
}

Glove::Gradient Glove::decodeGradientValue (const juce::var& value)
{
    return DeviceOutputValue::toGradient (value);
}

// Places the mapped value between the gradient's two values and mixes the colours in that
// proportion. With a first value of 0, a second of 10 and a mapped 2.5, t is (2.5 - 10) / (0 - 10)
// = 0.75, so the result is three quarters first colour and one quarter second.
juce::Colour Glove::colourForGradient (const Gradient& g, float mapped)
{
    // The first value may be the larger one, and the clamp needs its limits in order.
    const float low = std::min (g.firstValue, g.secondValue);
    const float high = std::max (g.firstValue, g.secondValue);
    // NaN would pass through a clamp, so it is replaced by the second value, which makes t 0 and
    // gives the second colour when the two values differ. Infinities clamp to an end.
    const float clamped = std::isnan (mapped) ? g.secondValue : juce::jlimit (low, high, mapped);

    float t = (clamped - g.secondValue) / (g.firstValue - g.secondValue);
    if (! std::isfinite (t))
        t = 1.0f;   // equal (or unusable) values: the first colour

    return g.second.interpolatedWith (g.first, juce::jlimit (0.0f, 1.0f, t));
}

// Routes one value by its output id. The LED branches first drive the light and then record and
// report the colour through updateDeviceWithColour(). ledMode notes whether the LED is steady (0)
// or flashing (1), which finishBlink() needs later. Times and rates pass through feedbackTime()
// first, and a refused one leaves the LED and its mode as they were.
void Glove::outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue)
{
    if (outputId == GloveIds::ledColourGradient)
    {
        const auto colour = colourForGradient (decodeGradientValue (value), mappedValue);
        updateLedColour (colour);
        updateDeviceWithColour (colour);
        ledMode = 0;
    }
    else if (outputId == GloveIds::ledColour)
    {
        // Eight hex digits in ARGB order: ff25cdbd is alpha ff, red 25, green cd and blue bd.
        const juce::Colour colour ((juce::uint32) value.toString().getHexValue32());
        updateLedColour (colour);
        updateDeviceWithColour (colour);
        ledMode = 0;
    }
    else if (outputId == GloveIds::ledColourWithRamp)
    {
        const auto v = decodeColourValue (value);
        const auto seconds = feedbackTime (v.number);
        if (! seconds)
            return;
        rampLedColour (v.colour, *seconds);
        updateDeviceWithColour (v.colour);
        ledMode = 0;
    }
    else if (outputId == GloveIds::ledColourFlash)
    {
        const auto v = decodeColourValue (value);
        const auto rate = feedbackTime (v.number);
        if (! rate)
            return;
        flashLedColour (v.colour, *rate);
        updateDeviceWithColour (v.colour);
        // Kept so that a blink during the flashing can resume it at the same rate.
        flashRate = *rate;
        ledMode = 1;
    }
    else if (outputId == GloveIds::ledColourBlink)
    {
        const auto v = decodeColourValue (value);
        const auto seconds = feedbackTime (v.number);
        // The time is tested first, so a refused one never sets the flag, which would otherwise
        // stay set with no timer to clear it. A blink that arrives during another is dropped;
        // accepting it would save the first blink's colour as the one to restore.
        if (! seconds || blinkInProgress.exchange (true))
            return;

        // Read before updateDeviceWithColour() overwrites it with the blink colour.
        const auto restore = ledColour.load();
        blinkLedColour (v.colour, *seconds);
        updateDeviceWithColour (v.colour);

        // Twice the blink time, in milliseconds: 0.25 s gives 500. Since feedbackTime() has
        // bounded the seconds, the conversion works on a limited number.
        const int delayMs = (int) (*seconds * 1000.0f * 2.0f);
        callOnMessageThread ([delayMs, restore] (Glove& g)
        {
            // The timer can outlast the glove, so it holds a weak pointer and does nothing once
            // the glove is gone.
            std::weak_ptr<Device> weak = g.weak_from_this();
            juce::Timer::callAfterDelay (delayMs, [weak, restore]
            {
                if (auto device = weak.lock())
                    static_cast<Glove&> (*device).finishBlink (restore);
            });
        });
    }
    else if (outputId == GloveIds::vibrationMotor)
    {
        const int index = varToInt (value, -1);
        if (index >= 0 && index < (int) vibrationPatterns.size())
            triggerVibrationMotor (vibrationPatterns[(size_t) index].first);
    }
    else if (outputId == GloveIds::setForwards)
    {
        setForwards();
    }
}

void Glove::finishBlink (juce::uint32 colourToRestore)
{
    // Cleared so that the next blink is accepted.
    blinkInProgress = false;
    const juce::Colour colour (colourToRestore);

    // A blink leaves ledMode alone, so it still tells whether to go back to flashing or to a
    // steady colour.
    if (ledMode == 1)
        flashLedColour (colour, flashRate);
    else
        updateLedColour (colour);

    updateDeviceWithColour (colour);
}

//==============================================================================
void Glove::orientationReceived (float pitch, float roll, float yaw)
{
    // Board floats are untrusted: a sample that cannot be placed changes nothing.
    if (! (std::isfinite (pitch) && std::isfinite (roll) && std::isfinite (yaw)))
        return;

    // Counted after the test, so a refused sample does not count towards the stream's packets.
    orientationStream->packetReceived();

    setInputValue (juce::Identifier ("Pitch"), pitch);
    setInputValue (juce::Identifier ("Roll"), roll);
    setInputValue (juce::Identifier ("Yaw"), yaw);

    static const juce::Identifier palmLeft ("PalmLeft"), palmRight ("PalmRight"), palmDown ("PalmDown"), palmUp ("PalmUp");

    // Truncating roll times eight makes each palm state except up two eighths wide. A roll of 0.3
    // gives 2.4, so k is 2 and the palm is right; 0.4 gives 3, down; 0.7 gives 5, left. Whatever
    // remains, such as 0, 7 or a negative k, is up.
    const int k = (int) (roll * 8.0f);
    int state = 3;
    if (k == 1 || k == 2)       state = 1;
    else if (k == 3 || k == 4)  state = 2;
    else if (k == 5 || k == 6)  state = 0;

    // The exchange stores the new state and returns the old one in a single step, and the four
    // inputs are written only when it changed.
    if (palmState.exchange (state) == state)
        return;

    setInputValue (palmLeft, state == 0 ? 1 : 0);
    setInputValue (palmRight, state == 1 ? 1 : 0);
    setInputValue (palmDown, state == 2 ? 1 : 0);
    setInputValue (palmUp, state == 3 ? 1 : 0);
}

// Feeds one gyroscope axis to each of three hit detectors and reports any peak as a gesture with a
// strength. The axes are mirrored between the hands by sign, so the hand must be 0 or 1; any other
// number has no mapping and the sample is ignored.
void Glove::inertialDataReceived (const InertialData& data)
{
    const float gx = data.gyroscopeX, gy = data.gyroscopeY, gz = data.gyroscopeZ;
    if (! (std::isfinite (gx) && std::isfinite (gy) && std::isfinite (gz)))
        return;

    const int h = orientationProcessor.hand.load();
    if (h != 0 && h != 1)
        return;

    // Both gains are read once, so the three feeds of a sample use the same values even if a
    // setting changes meanwhile.
    const float crossGain = orientationProcessor.inputScale.load();
    const float flickGain = orientationProcessor.strengthScale.load();
    auto& detectors = orientationProcessor.drumHitDetectors;

    // Detectors: 0 drum hit (50), 1 wrist flick (400), 2 slap (50); gestures 0 wrist
    // flick, 1 slap, 2 drum hit.
    struct Feed { int detector; float sample; float scale; int gesture; };
    // Detector and gesture numbers differ: detector 0 reports gesture 2. The cross gain applies to
    // the right hand's flick and slap samples before detection, whereas the flick gain scales the
    // peak after it, and so changes the strength but not what is detected.
    const Feed feeds[3] = {
        { 1, h == 0 ? gx : -gx * crossGain, flickGain, 0 },
        { 0, h == 0 ? -gz : gz,             1.0f,      2 },
        { 2, h == 0 ? gy : crossGain * gy,  1.0f,      1 } };

    for (auto& f : feeds)
    {
        // Every detector gets its sample even when an earlier one has just fired, as each must
        // follow its own signal without gaps.
        const float peak = detectors[(size_t) f.detector].process (f.sample) * f.scale;
        // A peak of zero reports nothing. The curve rises steeply and levels off towards 1: a peak
        // of 500 gives 1 - exp(-1.5), about 0.78, and 2000 gives about 0.998.
        if (peak != 0.0f)
            orientationProcessor.sendDrumHit (f.gesture, 1.0f - std::exp (-6.0f * peak / 2000.0f));
    }
}

void Glove::pointingDirectionChanged (OrientationProcessor*, int direction)
{
    // The position is the direction number, from 0 for forwards to 5 for down. A number outside
    // that range turns all six inputs off.
    static const juce::Identifier ids[6] = { "Forwards", "Backwards", "Left", "Right", "Up", "Down" };

    for (int i = 0; i < 6; ++i)
        setInputValue (ids[i], direction == i ? 1 : 0);

    setInputValue (GloveIds::currentDirection, direction);
    currentDirection = direction;
}

void Glove::segmentChanged (OrientationProcessor*, int segment)
{
    // The identifiers are built from the segment table on the first call and kept, so later
    // changes do no string work.
    static const auto ids = []
    {
        std::array<juce::Identifier, 26> a;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = getSegmentInputs()[i].first;
        return a;
    }();

    for (int i = 0; i < 26; ++i)
        setInputValue (ids[(size_t) i], segment == i ? 1 : 0);
}

void Glove::drumHitDetected (OrientationProcessor*, int gesture, float strength)
{
    static const juce::Identifier wristFlick ("WristFlick"), slap ("Slap"), drumHit ("DrumHit");

    // The numbers are those of the feed table in inertialDataReceived(); an unknown gesture sets
    // nothing.
    switch (gesture)
    {
        case 0:  setInputValue (wristFlick, strength); break;
        case 1:  setInputValue (slap, strength); break;
        case 2:  setInputValue (drumHit, strength); break;
        default: break;
    }
}

void Glove::buttonStateReceived (int state)
{
    static const juce::Identifier buttonUp ("ButtonUp"), buttonDown ("ButtonDown");

    // Only a change goes further, so a held button that is reported repeatedly runs its behaviour
    // once.
    if (buttonState.exchange (state) == state)
        return;

    if (state != 0)
        callOnMessageThread ([] (Glove& g) { g.executeUserDefinedButtonBehaviour(); });

    setInputValue (buttonUp, state == 0 ? 1 : 0);
    setInputValue (buttonDown, state == 1 ? 1 : 0);
}

void Glove::executeUserDefinedButtonBehaviour()
{
    // Behaviour 1 sets forwards, 2 does the same and also vibrates with the default pattern, and
    // any other number does nothing.
    const int behaviour = predefinedButtonBehaviour.load();

    if (behaviour == 1 || behaviour == 2)
        setForwards();

    if (behaviour == 2)
        triggerVibrationMotor (getDefaultVibrationPattern());
}

// Posts the report even when called on the message thread, so the ring and the history, which have
// no lock, are changed there. The battery is copied into the closure because the caller's may be
// gone by then.
void Glove::updateBattery (Battery battery)
{
    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak, battery]
    {
        if (auto device = weak.lock())
            static_cast<Glove&> (*device).applyBatteryReport (battery);
    });
}

// Estimates the charge from recent voltages instead of taking the reported level, which goes only
// into the history. The voltage is clamped to 3.2 to 4.1 and mapped to 0 to 1, so 3.65 gives 0.5.
// A report made while charging enters the ring as 0, as does a voltage that is not finite.
void Glove::applyBatteryReport (const Battery& battery)
{
    constexpr float maximumVoltage = 4.1f, minimumVoltage = 3.2f, range = 0.9f;

    const float v = battery.isCharging ? 0.0f : battery.voltage;
    const float level = std::isfinite (v) ? (juce::jlimit (minimumVoltage, maximumVoltage, v) - minimumVoltage) / range : 0.0f;
    batteryRing[(size_t) batteryRingIndex] = level;
    batteryRingIndex = (batteryRingIndex + 1) % (int) batteryRing.size();

    std::array<float, 7> values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = batteryRing[(size_t) (batteryRingIndex + (int) i) % batteryRing.size()];

    // A zero marks a slot without a usable voltage, or one at or below the minimum. The estimate
    // is then the smallest level above zero rather than the median.
    if (std::find (values.begin(), values.end(), 0.0f) != values.end())
    {
        float smallest = 1000.0f;
        for (auto x : values)
            if (x > 0.0f && x < smallest)
                smallest = x;
        // Levels do not exceed 1, so a value still above 1 is the starting 1000: no slot held a
        // level, and the estimate is 0.
        batteryEstimate = smallest > 1.0f ? 0.0f : smallest;
    }
    else
    {
        std::sort (values.begin(), values.end());
        // The middle of seven sorted levels, so a single outlying reading has little effect.
        batteryEstimate = values[3];
    }

    // The level is a fraction of a full charge; the fourth value is the current.
    batteryHistory.push_back ({ battery.level * 100.0f, battery.minutesRemaining, battery.voltage, battery.fourth,
                                battery.isCharging, juce::Time::currentTimeMillis() });

    // This status carries the estimate as a fraction from 0 to 1, while the history above stores
    // the reported level times 100.
    sendStatus (GloveStatusIds::batteryPercentage, batteryEstimate);
    sendStatus (GloveStatusIds::batteryMinutesRemaining, battery.minutesRemaining);
    sendStatus (GloveStatusIds::batteryIsCharging, battery.isCharging ? 1 : 0);
}

void Glove::deviceCreated()
{
    connect (true);
}

void Glove::loadPresetSettings (const juce::ValueTree& preset)
{
    if (preset.hasProperty (DeviceIds::hand))
        valueTree.setProperty (DeviceIds::hand, preset[DeviceIds::hand], nullptr);

    refreshFromTree();
}

// Copies the posture names and the training set together, since the trained postures are known by
// their index. A property the preset lacks keeps the glove's own value.
void Glove::importPresetPostureNames (const juce::ValueTree& preset)
{
    for (int i = 0; i < GloveIds::numPostures; ++i)
        if (preset.hasProperty (GloveIds::postureName (i)))
            valueTree.setProperty (GloveIds::postureName (i), preset[GloveIds::postureName (i)], nullptr);

    if (preset.hasProperty (GloveIds::postureTrainingSet))
        valueTree.setProperty (GloveIds::postureTrainingSet, preset[GloveIds::postureTrainingSet], nullptr);

    // Loads the new training set into the classifier; writing the property alone does not do it in
    // valueTreePropertyChanged().
    refreshFromTree();
}

bool Glove::isCompatibleWithPresetDevice (const juce::ValueTree& preset)
{
    // Both sides must hold a hand, so two trees without one do not match by sharing the fallback
    // of 0.
    return preset.hasProperty (DeviceIds::hand) && valueTree.hasProperty (DeviceIds::hand)
            && varToInt (preset[DeviceIds::hand], 0) == varToInt (valueTree[DeviceIds::hand], 0);
}

void Glove::resetConnectionType()
{
    valueTree.setProperty (GloveIds::connectionType, 2, nullptr);
    connect (false);
}

//==============================================================================
juce::ValueTree Glove::getDeviceState()
{
    return valueTree;
}

void Glove::postureTrainingDataChanged (PostureClassifier&, const juce::String& text)
{
    // Kept in the tree so that refreshFromTree() can load it into the classifier again.
    valueTree.setProperty (GloveIds::postureTrainingSet, text, nullptr);
}

juce::Value Glove::getPostureNameValue (PostureClassifier&, int index)
{
    // The value is tied to the tree property: an edit through it reaches
    // valueTreePropertyChanged(), which renames the input. An index out of range is moved to the
    // nearest posture.
    return valueTree.getPropertyAsValue (GloveIds::postureName (juce::jlimit (0, GloveIds::numPostures - 1, index)),
                                         nullptr);
}

//==============================================================================
void Glove::callOnMessageThread (std::function<void (Glove&)> work)
{
    // On the message thread the work is done before this returns; from any other thread it runs
    // later, so a caller must not count on its effect. Posted work needs the glove to be owned by
    // a shared pointer already, as otherwise the weak pointer is empty and the work is dropped.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work (*this);
        return;
    }

    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak, work = std::move (work)]
    {
        if (auto device = weak.lock())
            work (static_cast<Glove&> (*device));
    });
}

void Glove::setConnectionState (int state)
{
    // Set at once, for readers that cannot wait for the message thread to update the juce::Value.
    connectionStateNow = state;

    // juce::Value is message-thread only: the tiles' value follows there.
    callOnMessageThread ([state] (Glove& g) { g.connectionState = state; });

    // The flag is taken only when the state is a connected one, so a connecting or failed state
    // does not use up the flash. The exchange lets just one caller have it.
    if ((state == networkConnected || state == usbConnected) && connectFlashPending.exchange (false))
    {
        const juce::Colour lightBlue (connectFlashColour);
        flashLedColour (lightBlue, 0.2f);
        updateDeviceWithColour (lightBlue);
    }
}

// Records the colour and reports it as a status, but does not drive the LED; callers do that
// themselves. The stored colour is what a blink later restores.
void Glove::updateDeviceWithColour (juce::Colour colour)
{
    ledColour = colour.getARGB();

    const auto text = juce::String::toHexString ((int) colour.getARGB());
    callOnMessageThread ([text] (Glove& g) { g.sendLEDColourStatus (text); });
}

//==============================================================================
void Glove::flexSensorValuesReceived (juce::Array<float>& values)
{
    // A packet with any other count is dropped whole, because every step below relies on one value
    // for each sensor.
    if (values.size() != GloveIds::numFlexSensors)
        return;

    // The classifier takes the raw values: a new calibration keeps trained postures valid.
    postureClassifier.setCurrentFeatures (values);
    const int result = postureClassifier.classifyCurrentFeatures();

    std::array<float, GloveIds::numFlexSensors> calibrated;
    for (size_t i = 0; i < calibrated.size(); ++i)
        calibrated[i] = values.getUnchecked ((int) i);

    // Works on a fixed-size copy, which suits the allocation-free process().
    flexCalibration.process (calibrated);

    float sum = 0.0f;
    for (size_t i = 0; i < calibrated.size(); ++i)
    {
        // The caller's array is overwritten too, so it holds calibrated values on return.
        values.setUnchecked ((int) i, calibrated[i]);
        setInputValue (GloveIds::flexInputs()[i], calibrated[i]);
        sum += calibrated[i];
    }

    // 0.125 is one eighth, which ties the average to eight sensors. One that cannot be normalised
    // counts as 0 and lowers it.
    setInputValue (GloveIds::flexAverage, sum * 0.125f);

    // A result of -2 leaves the posture and its inputs as they were. Any other number that is not
    // a posture index, such as -1, becomes the current posture and turns all nine inputs off.
    if (result != -2)
    {
        currentPosture = result;
        for (int i = 0; i < GloveIds::numPostures; ++i)
            setInputValue (GloveIds::postureInputs()[(size_t) i], result == i ? 1 : 0);
    }

    flexStream->packetReceived();
}

// Answers true when a calibration is now waiting for a packet, and false when this call ended one
// that was tracking.
bool Glove::beginFlexCalibration()
{
    // A second press while tracking ends the calibration there and then.
    if (flexCalibration.freeze())
    {
        // The entries are written to the tree once frozen, so a later restore brings back this
        // calibration and not the one before it.
        valueTree.setProperty (GloveIds::calibrationParameters, flexCalibration.toBase64(), nullptr);
        return false;
    }

    // A request still waiting for its first packet is left as it is.
    if (flexCalibration.getState() != FlexCalibration::requested)
        flexCalibration.request();

    return true;
}

// Ends a calibration in whichever state it reached. A request no packet answered is withdrawn, a
// tracking one is frozen and stored, and when neither holds nothing changes. The request is tried
// first: if a packet starts tracking just before, that attempt fails and freeze() takes over.
void Glove::finishFlexCalibration()
{
    if (flexCalibration.abandonRequest())
    {
        // No packet arrived: the calibration in force before stays.
        restoreStoredCalibration();
        return;
    }

    if (flexCalibration.freeze())
        valueTree.setProperty (GloveIds::calibrationParameters, flexCalibration.toBase64(), nullptr);
}

void Glove::abandonFlexCalibration()
{
    // Unlike finishing, this throws the tracked ranges away and leaves the stored text alone.
    if (flexCalibration.abandon())
        restoreStoredCalibration();
}

// Giving up a calibration leaves the state at not calibrating, even if an earlier one is in force.
// Loading the stored text sets it back to calibrated; without one, the state stays and the entries
// in force are untouched.
void Glove::restoreStoredCalibration()
{
    const auto stored = valueTree[GloveIds::calibrationParameters].toString();
    if (stored.isNotEmpty())
        flexCalibration.restoreFromBase64 (stored);
}
