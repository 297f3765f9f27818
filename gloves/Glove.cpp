#include "gloves/Glove.h"

#include "devices/DeviceOutputValue.h"
#include "model/ValueConversion.h"
#include "platform/UserPrompts.h"

namespace GloveIds
{
    juce::Identifier postureName (int index)   { return "PostureName" + juce::String (index + 1); }
    juce::Identifier postureInput (int index)  { return "Posture" + juce::String (index + 1); }

    const std::array<juce::Identifier, numPostures>& postureInputs()
    {
        static const std::array<juce::Identifier, numPostures> ids {
            "Posture1", "Posture2", "Posture3", "Posture4", "Posture5",
            "Posture6", "Posture7", "Posture8", "Posture9" };
        return ids;
    }

    const std::array<juce::Identifier, numFlexSensors>& flexInputs()
    {
        static const std::array<juce::Identifier, numFlexSensors> ids {
            "Little", "RingDistal", "RingProximal", "MiddleDistal",
            "MiddleProximal", "IndexDistal", "IndexProximal", "Thumb" };
        return ids;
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
    connectionAnalyser.stop();
}

void Glove::createInputsAndOutputs()
{
    auto openSet = [this] (const juce::String& name)
    {
        inputSetNames.add (name);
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

    // Feedback outputs; their editors come with the device panels.
    const auto colourAndOne = DeviceOutputValue::fromColourAndNumber (defaultLedColour, 1.0f);

    addOutput (GloveIds::ledColour, "LED Colour (Solid)", "ff25cdbd");

    if (generation == 0)
    {
        addOutput (GloveIds::ledColourWithRamp, "LED Colour (Fade)", colourAndOne);
        addOutput (GloveIds::ledColourFlash, "LED Colour (Flash)", colourAndOne);
        addOutput (GloveIds::ledColourBlink, "LED Colour (Blink)", colourAndOne);
    }

    addOutput (GloveIds::ledColourGradient, "LED Colour (Gradient)",
               DeviceOutputValue::fromColourGradient (defaultLedColour, juce::Colour (0xFFEA299A), 1.0f, 127.0f));
    addOutput (GloveIds::vibrationMotor, "Vibration", 0);
    addOutput (GloveIds::setForwards, "Set Forwards", 0);
}

//==============================================================================
void Glove::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != valueTree)
        return;

    if (property == GloveIds::predefinedButtonBehaviour)
    {
        predefinedButtonBehaviour = varToInt (tree[property], 0);
    }
    else if (property == DeviceIds::hand)
    {
        hand = varToInt (tree[property], 0);
        orientationProcessor.hand = hand.load();
    }
    else
    {
        for (int i = 0; i < GloveIds::numPostures; ++i)
        {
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
    return nullptr;   // the glove tile comes with the device panels
}

juce::Component* Glove::createDeviceFeedbackSummaryComponent (juce::Identifier&, juce::ValueTree&)
{
    return nullptr;
}

void Glove::outputValueReceived (juce::Identifier&, juce::var, float)
{
    // Feedback outputs are not performed yet.
}

void Glove::deviceCreated()
{
    connect (true);
}

void Glove::loadPresetSettings (const juce::ValueTree& preset)
{
    if (preset.hasProperty (DeviceIds::hand))
        valueTree.setProperty (DeviceIds::hand, preset[DeviceIds::hand], nullptr);

    const bool importNames = vorlet::UserPrompts::get().askYesNo (
        "Import Posture names?",
        "Would you like to import the posture names from the preset to replace the names on "
            + valueTree[DeviceIds::userDeviceName].toString());

    if (importNames)
    {
        for (int i = 0; i < GloveIds::numPostures; ++i)
            if (preset.hasProperty (GloveIds::postureName (i)))
                valueTree.setProperty (GloveIds::postureName (i), preset[GloveIds::postureName (i)], nullptr);

        if (preset.hasProperty (GloveIds::postureTrainingSet))
            valueTree.setProperty (GloveIds::postureTrainingSet, preset[GloveIds::postureTrainingSet], nullptr);
    }

    refreshFromTree();
}

bool Glove::isCompatibleWithPresetDevice (const juce::ValueTree& preset)
{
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
    valueTree.setProperty (GloveIds::postureTrainingSet, text, nullptr);
}

juce::Value Glove::getPostureNameValue (PostureClassifier&, int index)
{
    return valueTree.getPropertyAsValue (GloveIds::postureName (juce::jlimit (0, GloveIds::numPostures - 1, index)),
                                         nullptr);
}

//==============================================================================
void Glove::callOnMessageThread (std::function<void (Glove&)> work)
{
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
    connectionStateNow = state;

    // juce::Value is message-thread only: the tiles' value follows there.
    callOnMessageThread ([state] (Glove& g) { g.connectionState = state; });

    if ((state == networkConnected || state == usbConnected) && connectFlashPending.exchange (false))
    {
        const juce::Colour lightBlue (connectFlashColour);
        flashLedColour (lightBlue, 0.2f);
        updateDeviceWithColour (lightBlue);
    }
}

void Glove::updateDeviceWithColour (juce::Colour colour)
{
    ledColour = colour.getARGB();

    const auto text = juce::String::toHexString ((int) colour.getARGB());
    callOnMessageThread ([text] (Glove& g) { g.sendLEDColourStatus (text); });
}

//==============================================================================
void Glove::flexSensorValuesReceived (juce::Array<float>& values)
{
    if (values.size() != GloveIds::numFlexSensors)
        return;

    // The classifier takes the raw values: a new calibration keeps trained postures valid.
    postureClassifier.setCurrentFeatures (values);
    const int result = postureClassifier.classifyCurrentFeatures();

    std::array<float, GloveIds::numFlexSensors> calibrated;
    for (size_t i = 0; i < calibrated.size(); ++i)
        calibrated[i] = values.getUnchecked ((int) i);

    flexCalibration.process (calibrated);

    float sum = 0.0f;
    for (size_t i = 0; i < calibrated.size(); ++i)
    {
        values.setUnchecked ((int) i, calibrated[i]);
        setInputValue (GloveIds::flexInputs()[i], calibrated[i]);
        sum += calibrated[i];
    }

    setInputValue (GloveIds::flexAverage, sum * 0.125f);

    if (result != -2)
    {
        currentPosture = result;
        for (int i = 0; i < GloveIds::numPostures; ++i)
            setInputValue (GloveIds::postureInputs()[(size_t) i], result == i ? 1 : 0);
    }

    flexStream->packetReceived();
}

void Glove::calibrateFlexSensors()
{
    if (flexCalibration.freeze())
    {
        valueTree.setProperty (GloveIds::calibrationParameters, flexCalibration.toBase64(), nullptr);
        return;
    }

    if (flexCalibration.getState() != FlexCalibration::requested)
        flexCalibration.request();

    vorlet::UserPrompts::get().showModalMessage ("Calibrating...",
                                                 "Close and open your hand slowly for about 10 seconds. "
                                                 "Click 'OK' when done.",
                                                 "OK");

    if (flexCalibration.abandonRequest())
    {
        // No packet arrived: the calibration in force before stays.
        const auto stored = valueTree[GloveIds::calibrationParameters].toString();
        if (stored.isNotEmpty())
            flexCalibration.restoreFromBase64 (stored);
        return;
    }

    if (flexCalibration.freeze())
        valueTree.setProperty (GloveIds::calibrationParameters, flexCalibration.toBase64(), nullptr);
}
