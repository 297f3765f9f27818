#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/PointingDirections.h"
#include "devices/drivers/IMUMocapDecoder.h"
#include "gloves/posture/PostureClassifier.h"

#include <atomic>
#include <memory>
#include <vector>

/** Property names of an IMU motion-capture device node. */
namespace IMUMocapIds
{
    inline const juce::Identifier upperBodyPostureTrainingSet { "UpperBodyPostureTrainingSet" };

    /** "UpperBodyPostureName1" .. "UpperBodyPostureName9" for index 0 .. 8. */
    juce::Identifier postureName (int index);

    constexpr int numPostures = 9;
    constexpr int defaultPort = 5000;
}

/** The device for an upper-body motion-capture stream: a sender that tracks a
    performer's head, torso, shoulders, elbows and hands (and optionally two hand-worn
    orientation sensors) sends one JSON object per UDP datagram to port 5000. Each
    datagram becomes joint angles, hand positions, reach and height, forearm orientation,
    region and pointing-direction qualifiers and a trained upper-body posture
    (IMUMocapStream::Decoder says how). No outputs; nothing is sent back.

    Threads: the receiver thread "IMU Mocap" is the only producer of the device's input
    values and the only user of the decoder; lastDataTimeMs is read by the tile on the
    message thread; tree changes (training set, posture names) arrive on the message
    thread. A port that cannot be bound leaves the device silent, without a thread.
*/
class IMUMocap : public Device,
                 public PostureClassifierOwner,
                 private juce::Thread
{
public:
    /** Binds `port` (5000 in the program; 0 picks a free one, see getBoundPort) and starts
        the receiver when that works. Message thread. */
    explicit IMUMocap (const juce::ValueTree& deviceTree, int port = IMUMocapIds::defaultPort);
    ~IMUMocap() override;

    /** Fills the factory row of "IMUMocapDevice". */
    static void registerDeviceKind();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                     { return "cadence_24px"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override {}

    // PostureClassifierOwner
    juce::ValueTree getDeviceState() override               { return valueTree; }
    void postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text) override;
    juce::Value getPostureNameValue (PostureClassifier& classifier, int index) override;

    //==============================================================================
    /** Handles one datagram as the receiver thread does. Receiver thread only (or a
        benchmark or test standing in for it while no receiver runs). */
    void handleDatagram (const char* data, size_t size);

    /** The UDP port bound, or -1 when binding failed. */
    int getBoundPort() const noexcept                        { return boundPort; }
    bool isReceiving() const                                 { return isThreadRunning(); }

    /** Datagrams that were JSON objects and have been handled to the end (their values
        and posture set). */
    std::atomic<juce::int64> datagramsHandled { 0 };

    /** Wall-clock milliseconds of the last datagram that was a JSON object; 0 before one. */
    std::atomic<juce::int64> lastDataTimeMs { 0 };

    PostureClassifier postureClassifier { IMUMocapStream::numFeatures, this };
    ConnectionAnalyser connectionAnalyser { *this };

private:
    class InputSink;

    void run() override;

    std::unique_ptr<juce::DatagramSocket> socket;
    int boundPort = -1;
    PointingDirections pointingDirections;
    std::unique_ptr<IMUMocapStream::Decoder> decoder;
    std::vector<juce::Identifier> inputIds;    // index = IMUMocapStream::Input
    std::vector<float> features;               // receiver thread
    std::vector<char> buffer;                  // receiver thread
    std::shared_ptr<StreamAnalyser> dataRateStream;

    JUCE_DECLARE_NON_COPYABLE (IMUMocap)
};
