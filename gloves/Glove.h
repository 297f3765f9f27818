#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DeviceOutputValue.h"
#include "devices/OrientationProcessor.h"
#include "gloves/FlexCalibration.h"
#include "gloves/posture/PostureClassifier.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** Property and input names of glove nodes. */
namespace GloveIds
{
    inline const juce::Identifier predefinedButtonBehaviour { "PredefinedButtonBehaviour" };
    inline const juce::Identifier postureTrainingSet        { "PostureTrainingSet" };
    inline const juce::Identifier calibrationParameters     { "CalibrationParameters" };
    inline const juce::Identifier connectionType            { "ConnectionType" };
    inline const juce::Identifier serialNumber              { "SerialNumber" };

    constexpr int numPostures = 9;
    constexpr int numFlexSensors = 8;

    /** "PostureName1" .. "PostureName9" for index 0..8. */
    juce::Identifier postureName (int index);
    /** "Posture1" .. "Posture9" for index 0..8. */
    juce::Identifier postureInput (int index);
    const std::array<juce::Identifier, numPostures>& postureInputs();

    inline const juce::Identifier flexAverage       { "FlexAverage" };
    inline const juce::Identifier currentDirection  { "CurrentDirection" };

    /** The flex inputs in sensor order. */
    const std::array<juce::Identifier, numFlexSensors>& flexInputs();

    /** The flex sensors' display names in sensor order ("Little", "Ring (Distal)" ...);
        an index past the end gives an empty text. */
    const juce::StringArray& flexSensorDisplayNames();

    // Outputs
    inline const juce::Identifier ledColour          { "LEDColour" };
    inline const juce::Identifier ledColourWithRamp  { "LEDColourWithRamp" };
    inline const juce::Identifier ledColourFlash     { "LEDColourFlash" };
    inline const juce::Identifier ledColourBlink     { "LEDColourBlink" };
    inline const juce::Identifier ledColourGradient  { "LEDColourGradient" };
    inline const juce::Identifier vibrationMotor     { "VibrationMotor" };
    inline const juce::Identifier setForwards        { "SetForwards" };
}

/** What a glove reports about itself; fields it does not report stay empty. */
struct GloveInfo
{
    juce::String name, serialNumber, firmwareVersion, hardwareVersion, bootloaderVersion,
                 wifiFirmwareVersion, gloveFirmwareVersion, hand;
};

/** The versions a glove model should have. */
struct ExpectedVersions
{
    juce::String hardwareVersion { "undefined" }, firmwareVersion { "undefined" },
                 bootloaderVersion { "undefined" }, wifiFirmwareVersion { "undefined" };
};

/** A glove's battery report. */
struct Battery
{
    float level = 0.0f;
    float minutesRemaining = 0.0f;
    float voltage = 0.0f;
    float fourth = 0.0f;
    bool isCharging = false;
};

/** One entry of a glove's battery log: a report as it arrived and when it was logged. */
struct BatterySample
{
    float percentage = 0.0f;          // charge in percent
    float minutesRemaining = 0.0f;
    float voltage = 0.0f;             // volts
    float current = 0.0f;             // milliamperes
    bool isCharging = false;
    juce::int64 time = 0;             // ms since 1970 (UTC)
};

/** One inertial sample in the axes and signs the glove generation delivers. The glove
    uses the gyroscope only. */
struct InertialData
{
    float gyroscopeX = 0.0f, gyroscopeY = 0.0f, gyroscopeZ = 0.0f;
    float accelerometerX = 0.0f, accelerometerY = 0.0f, accelerometerZ = 0.0f;
    float magnetometerX = 0.0f, magnetometerY = 0.0f, magnetometerZ = 0.0f;
};

/** Status identifiers a glove sends to its status listeners. */
namespace GloveStatusIds
{
    inline const juce::Identifier batteryPercentage       { "BatteryPercentage" };
    inline const juce::Identifier batteryMinutesRemaining { "BatteryMinutesRemaining" };
    inline const juce::Identifier batteryIsCharging       { "BatteryIsCharging" };
}

/** The device class of the data gloves: the inputs, outputs, posture recognition, flex
    calibration and connection state that every glove generation shares. A subclass owns
    the transport, calls the data entry points (flexSensorValuesReceived ...) on its data
    thread and is called back through the pure virtual operations.

    Built by the device factory and owned as std::shared_ptr. Threads: data entry points
    on the subclass's data thread; setConnectionState on any thread; tree callbacks,
    presets and calibration on the message thread. Work posted to the message thread
    holds a weak reference and does nothing once the glove is gone.
*/
class Glove : public Device,
              public PostureClassifierOwner,
              private OrientationProcessor::Listener
{
public:
    using VibrationPatterns = std::vector<std::pair<int, juce::String>>;

    enum ConnectionState : int { disconnected = 0, networkConnected = 1, usbConnected = 2, connecting = 3 };

    static constexpr juce::uint32 initialLedColour = 0xFFFF69B4;
    static constexpr juce::uint32 connectFlashColour = 0xFFADD8E6;

    /** `deviceTree` only names the glove (its "Hand"); the subclass binds it with
        setValueTree() at the end of its own constructor. */
    Glove (const juce::ValueTree& deviceTree, const juce::String& deviceType, const juce::String& baseName,
           int generation, VibrationPatterns vibrationPatterns);
    ~Glove() override;

    /** The display name: the base name, then " Left" or " Right" when the node has a "Hand". */
    static juce::String makeDisplayName (const juce::ValueTree& deviceTree, const juce::String& baseName);

    //==============================================================================
    // Device
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    char getHandLetter() override;
    juce::String getIconName() override;
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override;
    /** Takes the preset's hand; its posture names are offered (importPresetPostureNames). */
    void loadPresetSettings (const juce::ValueTree& presetDeviceNode) override;
    bool isCompatibleWithPresetDevice (const juce::ValueTree& presetDeviceNode) override;
    bool offersPresetPostureNames (const juce::ValueTree&) override   { return true; }

    /** Replaces the posture names and the training set with those the preset has. */
    void importPresetPostureNames (const juce::ValueTree& presetDeviceNode) override;

    //==============================================================================
    // What each glove generation provides.
    virtual void refreshGloveFromTree() = 0;
    virtual void gloveTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) = 0;
    /** Starts connecting; `automatic` when called by deviceCreated (then no chooser is
        shown when no serial number is stored). */
    virtual void connect (bool automatic) = 0;
    virtual void disconnect() = 0;
    virtual void setForwards() = 0;
    virtual int getDefaultVibrationPattern() = 0;
    virtual void triggerVibrationMotor (int patternId) = 0;
    virtual GloveInfo& getDeviceVersions (bool query) = 0;
    /** True when getDeviceVersions (true) asks the glove for its version texts. */
    virtual bool supportsDeviceVersions()                               { return false; }
    /** The haptic effect of the health check's test pulse. */
    virtual int getTestVibrationEffect()                                { return 14; }
    virtual bool supportsSelfTest()                                     { return false; }
    virtual void performSelfTest (std::function<void (std::vector<std::string>)>) {}
    virtual std::optional<bool> isFirmwareUpdateAvailable()             { return {}; }
    virtual void showFirmwareUpdater()                                  {}
    virtual bool supportsFirmwareUpdate()                               { return false; }
    virtual ExpectedVersions getExpectedVersions()                      { return {}; }
    virtual void updateLedColour (juce::Colour colour) = 0;
    virtual void rampLedColour (juce::Colour colour, float fadeSeconds) = 0;
    virtual void flashLedColour (juce::Colour colour, float rateHz) = 0;
    virtual void blinkLedColour (juce::Colour colour, float blinkSeconds) = 0;
    /** Sets "ConnectionType" to 2 (USB) and connects again. */
    virtual void resetConnectionType();

    //==============================================================================
    // PostureClassifierOwner
    juce::ValueTree getDeviceState() override;
    void postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text) override;
    juce::Value getPostureNameValue (PostureClassifier& classifier, int index) override;

    //==============================================================================
    /** Any thread. The first change into a connected state (1 or 2) after construction
        flashes the LED light blue once. The value that tiles bind to follows on the
        message thread. */
    void setConnectionState (int state);

    /** Data thread: the eight raw flex values in sensor order; replaced by their
        calibrated values. Any other number of values changes nothing. */
    void flexSensorValuesReceived (juce::Array<float>& values);

    /** Message thread: the calibration's steps, taken by whoever asks the user (the glove
        asks nothing). beginFlexCalibration() asks for a new calibration: the next packet
        starts tracking the flex range, until finishFlexCalibration() freezes what was
        tracked and stores it as "CalibrationParameters" (when no packet came, the
        calibration in force before stays) or abandonFlexCalibration() drops it and
        keeps the one in force before. Called while tracking, beginFlexCalibration()
        ends the calibration there and then, stores it and answers false: nothing waits
        for a finish then. True: a calibration was asked for and waits for its end. */
    bool beginFlexCalibration();
    void finishFlexCalibration();
    void abandonFlexCalibration();

    /** Shows a colour on the LED and tells the status listeners ("LEDColour"). */
    void updateDeviceWithColour (juce::Colour colour);

    //==============================================================================
    // Motion, button and battery (data thread of the generation unless stated).

    /** Pitch, roll and yaw as fractions of a turn (0.5 level). Sets the orientation and
        palm-tilt inputs; a sample holding a non-finite value is dropped. */
    void orientationReceived (float pitch, float roll, float yaw);

    /** Feeds the gesture detectors from the gyroscope (hands 0 and 1 only); a sample
        holding a non-finite gyroscope value is dropped. */
    void inertialDataReceived (const InertialData& data);

    /** 0 released, 1 pressed. A press runs the predefined button behaviour on the
        message thread. */
    void buttonStateReceived (int state);

    /** Any thread: the estimate, the history and the statuses follow on the message thread. */
    void updateBattery (Battery battery);

    /** Message thread: "PredefinedButtonBehaviour" 1 sets forwards, 2 also vibrates. */
    void executeUserDefinedButtonBehaviour();

    /** Message thread: the battery log, one sample per battery report, oldest first. */
    const std::vector<BatterySample>& getBatteryHistory() const noexcept  { return batteryHistory; }

    /** Message thread: the last battery estimate, 0 to 1. */
    float getBatteryEstimate() const noexcept                            { return batteryEstimate; }

    //==============================================================================
    // Feedback values

    using ColourAndNumber = DeviceOutputValue::ColourAndNumber;
    using Gradient = DeviceOutputValue::Gradient;

    /** A 7-byte colour-and-number value; anything else gives opaque black and 0. */
    static ColourAndNumber decodeColourValue (const juce::var& value);

    /** A 14-byte gradient value; missing bytes read as 0. */
    static Gradient decodeGradientValue (const juce::var& value);

    /** The colour a gradient shows for a mapped value. Equal values (or a value that
        cannot be placed) show the first colour. */
    static juce::Colour colourForGradient (const Gradient& gradient, float mappedValue);

    /** Seconds and rates that feedback values carry are kept within these bounds;
        non-finite ones are refused. */
    static constexpr float minimumFeedbackTime = 0.05f, maximumFeedbackTime = 60.0f;

    int getLedMode() const noexcept                       { return ledMode.load(); }
    float getFlashRate() const noexcept                   { return flashRate.load(); }
    bool isBlinking() const noexcept                      { return blinkInProgress.load(); }
    int getPalmState() const noexcept                     { return palmState.load(); }
    int getButtonState() const noexcept                   { return buttonState.load(); }

    juce::String getGloveIconName() const;

    //==============================================================================
    int getGeneration() const noexcept                    { return generation; }
    int getHand() const noexcept                          { return hand.load(); }
    int getCurrentPosture() const noexcept                { return currentPosture.load(); }
    int getCurrentDirection() const noexcept              { return currentDirection.load(); }
    juce::uint32 getLedColour() const noexcept            { return ledColour.load(); }
    int getPredefinedButtonBehaviour() const noexcept     { return predefinedButtonBehaviour.load(); }
    int getConnectionState() const noexcept               { return connectionStateNow.load(); }
    juce::Value& getConnectionStateValue() noexcept       { return connectionState; }
    /** Changes (message thread) whenever getDeviceVersions (false) may tell something new,
        such as when the glove's replies arrive after a query. */
    juce::Value& getDeviceVersionsValue() noexcept        { return deviceVersions; }
    const VibrationPatterns& getVibrationPatterns() const noexcept { return vibrationPatterns; }
    PostureClassifier& getPostureClassifier() noexcept    { return postureClassifier; }
    OrientationProcessor& getOrientationProcessor() noexcept { return orientationProcessor; }
    FlexCalibration& getFlexCalibration() noexcept        { return flexCalibration; }
    int getCalibrationState() const noexcept              { return flexCalibration.getState(); }
    ConnectionAnalyser& getConnectionAnalyser() noexcept  { return connectionAnalyser; }
    std::shared_ptr<StreamAnalyser> getOrientationStream() const { return orientationStream; }
    std::shared_ptr<StreamAnalyser> getFlexStream() const        { return flexStream; }

    /** The 26 pointing segments: input identifiers and display names, in segment order. */
    static const std::array<std::pair<const char*, const char*>, 26>& getSegmentInputs();

protected:
    /** Runs `work` on the message thread while the glove still exists (at once when
        called there). */
    void callOnMessageThread (std::function<void (Glove&)> work);

    /** Message thread: tells the views of getDeviceVersionsValue() that the versions changed. */
    void deviceVersionsChanged()                          { deviceVersions = (int) deviceVersions.getValue() + 1; }

private:
    /** Takes the stored "CalibrationParameters" again, where there are any. */
    void restoreStoredCalibration();

    void createInputsAndOutputs();

    // OrientationProcessor::Listener (data thread, processor lock held)
    void pointingDirectionChanged (OrientationProcessor*, int direction) override;
    void segmentChanged (OrientationProcessor*, int segment) override;
    void drumHitDetected (OrientationProcessor*, int gesture, float strength) override;

    void applyBatteryReport (const Battery& battery);
    void finishBlink (juce::uint32 colourToRestore);

    std::atomic<int> currentDirection { 0 };
    std::atomic<int> currentPosture { -1 };
    std::atomic<int> palmState { -1 };
    std::atomic<int> buttonState { 0 };
    std::atomic<int> predefinedButtonBehaviour { 0 };
    std::atomic<juce::uint32> ledColour { initialLedColour };
    std::atomic<int> hand { 0 };
    const VibrationPatterns vibrationPatterns;
    const int generation;
    juce::Value connectionState { juce::var (0) };
    juce::Value deviceVersions { juce::var (0) };
    std::atomic<int> connectionStateNow { 0 };
    std::atomic<bool> connectFlashPending { true };
    std::atomic<int> ledMode { 0 };            // 0 steady, 1 flashing
    std::atomic<float> flashRate { 1.0f };
    std::atomic<bool> blinkInProgress { false };

    // Message thread only.
    std::array<float, 7> batteryRing {};
    int batteryRingIndex = 0;
    float batteryEstimate = 0.0f;
    std::vector<BatterySample> batteryHistory;

    PostureClassifier postureClassifier { GloveIds::numFlexSensors, this };
    OrientationProcessor orientationProcessor;
    FlexCalibration flexCalibration;
    ConnectionAnalyser connectionAnalyser { *this };
    std::shared_ptr<StreamAnalyser> orientationStream, flexStream;

    JUCE_DECLARE_NON_COPYABLE (Glove)
};
