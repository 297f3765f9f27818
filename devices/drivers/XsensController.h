#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/drivers/XsensPoseDecoder.h"
#include "gloves/posture/PostureClassifier.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Property names of an Xsens suit device node. */
namespace XsensIds
{
    inline const juce::Identifier lowerBodyPostureTrainingSet { "LowerBodyPostureTrainingSet" };
    inline const juce::Identifier upperBodyPostureTrainingSet { "UpperBodyPostureTrainingSet" };

    /** "LowerBodyPostureName1" .. "9" and "UpperBodyPostureName1" .. "9", index 0 .. 8. */
    juce::Identifier lowerBodyPostureName (int index);
    juce::Identifier upperBodyPostureName (int index);

    constexpr int numPostures = 9;
    constexpr int defaultPort = 9999;
    constexpr int handshakeTimeoutMs = 3000;
}

/** The body segments of the pose stream, built once: per segment the identifiers of its
    position inputs ("HipsXPostion" ...; "Postion" is so spelled) and of its angles. */
struct XsensSegments
{
    struct Segment
    {
        juce::String name;
        juce::Identifier xPosition, yPosition, zPosition, pitch, roll, yaw;
    };

    static const std::vector<Segment>& get();
};

/** The device for an Xsens full-body motion-capture suit whose streaming software sends
    body poses over UDP.

    The connect action broadcasts a 21-byte discovery on the streamer's port and listens
    on the data port; the streamer's "reply" names the port it will stream to (data port
    + n), where 1376-byte poses arrive (XsensPose::Decoder turns each into hips-relative
    segment positions, head and hand angles, the hands' distance and two postures).

    Threads: the receiver thread "XsensDataReceiver" decodes poses and is the only
    producer of input values. connectionState, the time-out timer, the discovery socket
    and startListening belong to the message thread; the receiver reaches them only
    through the job it posts for a reply, which holds a weak reference to the device.
*/
class XsensController : public Device,
                        public PostureClassifierOwner,
                        private juce::Thread,
                        private juce::Timer
{
public:
    /** `dataPort`: where the reply is awaited (9999 in the program); `streamerPort`: where
        the discovery goes (9999). Nothing listens until connect(). Message thread. */
    explicit XsensController (const juce::ValueTree& deviceTree, int dataPort = XsensIds::defaultPort,
                              int streamerPort = XsensIds::defaultPort);
    ~XsensController() override;

    /** Fills the factory row of "XsensSuitDevice". */
    static void registerDeviceKind();

    //==============================================================================
    /** The tile's connect action (message thread): state 3, the reply time-out starts,
        the receiver listens on the data port and the discovery is broadcast. */
    void connect();

    /** Stops a running receiver, then binds a new socket to `port` and starts the
        receiver when that works. Returns whether binding worked. Message thread. */
    bool startListening (int port);

    /** The 21 discovery bytes: "SimpleConnecting", 1, then the port where the reply is
        awaited as a 32-bit little-endian integer. */
    static juce::MemoryBlock makeDiscoveryMessage (int replyPort);

    /** Decodes one pose and sets the inputs. Receiver thread (or a benchmark or test
        standing in for it while no receiver runs). */
    void processPosePacket (const uint8_t* data, size_t size);

    /** The port the receiver is bound to, or -1. Message thread. */
    int getListeningPort() const noexcept                 { return listeningPort; }
    bool isReceiving() const                              { return isThreadRunning(); }

    /** How long the connect action waits for a reply (3000 ms; tests shorten it). */
    int replyTimeoutMs = XsensIds::handshakeTimeoutMs;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                   { return "xsens-device"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override {}

    // PostureClassifierOwner
    juce::ValueTree getDeviceState() override             { return valueTree; }
    void postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text) override;
    juce::Value getPostureNameValue (PostureClassifier& classifier, int index) override;

    //==============================================================================
    /** Poses decoded to the end (their values and postures set). */
    std::atomic<juce::int64> posesDecoded { 0 };

    /** 0 not connected, 3 connecting, 1 connected; message thread. */
    juce::Value connectionState { juce::var (0) };

    PostureClassifier lowerBodyClassifier { XsensPose::numLowerBodyFeatures, this };
    PostureClassifier upperBodyClassifier { XsensPose::numUpperBodyFeatures, this };
    ConnectionAnalyser connectionAnalyser { *this };
    std::shared_ptr<StreamAnalyser> packetRateStream;

private:
    class InputSink;

    void run() override;
    void timerCallback() override;
    void stopReceiver();
    void replyReceived (int offset);

    const int dataPort, streamerPort;
    juce::DatagramSocket controlSocket { true };
    std::unique_ptr<juce::DatagramSocket> dataSocket;
    int listeningPort = -1;
    XsensPose::Decoder decoder;                              // receiver thread
    std::array<float, XsensPose::numLowerBodyFeatures> lowerFeatures {};
    std::array<float, XsensPose::numUpperBodyFeatures> upperFeatures {};
    std::vector<juce::Identifier> inputIds;                  // index = XsensPose::Input
    std::vector<uint8_t> buffer;                             // receiver thread

    JUCE_DECLARE_NON_COPYABLE (XsensController)
};
