/*
 * Receives a suit's pose packets over UDP and turns them into movement and posture inputs.
 * Connecting opens the data port, sends a discovery message and starts a timeout; a reply caught
 * by the receiver thread is posted to the message thread, which moves listening to the port the
 * reply implies and marks the device connected. Pose packets are decoded on the receiver thread,
 * and two classifiers turn the resulting features into posture inputs. The old thread must have
 * ended before its socket is replaced, since the two share it without a lock. Posture names and
 * training sets live in the device's value tree.
 */
#include "devices/drivers/XsensController.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"
#include "platform/Network.h"
#include "platform/UdpReceiveBuffer.h"

#include <sys/socket.h>

namespace ids = XsensIds;
using namespace XsensPose;

namespace
{
    const char* const defaultPostureNames[XsensIds::numPostures]
    {
        "Jesus", "Pope", "Saturday Night Fever", "The Thinker",
        "Posture 5", "Posture 6", "Posture 7", "Posture 8", "Posture 9"
    };

    // The names count from 1 while the array counts from 0: index 0 holds the prefix followed by
    // "1".
    std::array<juce::Identifier, XsensIds::numPostures> numbered (const juce::String& prefix)
    {
        std::array<juce::Identifier, XsensIds::numPostures> n;
        for (int i = 0; i < XsensIds::numPostures; ++i)
            n[(size_t) i] = juce::Identifier (prefix + juce::String (i + 1));
        return n;
    }

    const std::array<juce::Identifier, XsensIds::numPostures>& lowerNames()
    {
        // Built on first use and then shared, so the lookups in the loops below create no
        // identifiers.
        static const auto names = numbered ("LowerBodyPostureName");
        return names;
    }

    const std::array<juce::Identifier, XsensIds::numPostures>& upperNames()
    {
        static const auto names = numbered ("UpperBodyPostureName");
        return names;
    }

    constexpr int maxDatagramBytes = 65535;
}

// An index out of range is clamped rather than rejected: 12 gives the ninth name and -1 the first.
juce::Identifier XsensIds::lowerBodyPostureName (int index)   { return lowerNames()[(size_t) juce::jlimit (0, numPostures - 1, index)]; }
juce::Identifier XsensIds::upperBodyPostureName (int index)   { return upperNames()[(size_t) juce::jlimit (0, numPostures - 1, index)]; }

const std::vector<XsensSegments::Segment>& XsensSegments::get()
{
    static const std::vector<Segment> segments = []
    {
        std::vector<Segment> s;
        for (auto* name : XsensPose::segmentNames())
        {
            const juce::String n (name);
            // These suffixes, spelled as they stand, become input identifiers; changing one would
            // rename the inputs built from it.
            s.push_back ({ n, n + "XPostion", n + "YPostion", n + "ZPostion", n + "Pitch", n + "Roll", n + "Yaw" });
        }
        return s;
    }();
    return segments;
}

/** Hands the decoder's values to the device's inputs. */
class XsensController::InputSink : public XsensPose::Sink
{
public:
    explicit InputSink (XsensController& d) : device (d) {}
    // The input number indexes inputIds unchecked, so the decoder must stay within 0 to numInputs
    // - 1.
    void setValue (int input, float value) override   { device.setInputValue (device.inputIds[(size_t) input], value); }

private:
    XsensController& device;
};

//==============================================================================
void XsensController::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass (DeviceTypes::xsensSuit, [] (juce::ValueTree& tree) -> std::shared_ptr<Device>
                                        { return std::make_shared<XsensController> (tree); });
}

XsensController::XsensController (const juce::ValueTree& deviceTree, int dataPortToUse, int streamerPortToUse)
    : Device (DeviceTypes::xsensSuit, "Xsens"),
      juce::Thread ("XsensDataReceiver"),
      dataPort (dataPortToUse),
      streamerPort (streamerPortToUse)
{
    registerProperty (ids::lowerBodyPostureTrainingSet, juce::String());
    registerProperty (ids::upperBodyPostureTrainingSet, juce::String());
    for (int i = 0; i < ids::numPostures; ++i)
        registerProperty (ids::lowerBodyPostureName (i), defaultPostureNames[i]);
    for (int i = 0; i < ids::numPostures; ++i)
        registerProperty (ids::upperBodyPostureName (i), defaultPostureNames[i]);

    packetRateStream = connectionAnalyser.addStream ("Packet Rate", 200.0);
    connectionAnalyser.start (1000);

    // Sized before any input is added, because add writes by index instead of appending.
    inputIds.resize ((size_t) XsensPose::numInputs);

    // Later code reaches inputs[] by these same index numbers, while addInput is given none, so
    // the inputs have to be added in index order.
    auto add = [this] (int index, const juce::Identifier& id, const juce::String& name, int kind, int set)
    {
        inputIds[(size_t) index] = id;
        addInput (id, name, kind, set);
    };

    // The set numbers 0 to 3 passed to add follow the order in which these names are added.
    inputSetNames.add ("Lower Body Posture");
    for (int i = 0; i < ids::numPostures; ++i)
        add (lowerBodyPosture1 + i, "LowerBodyPosture" + juce::String (i + 1), defaultPostureNames[i], InputKind::qualifier, 0);

    inputSetNames.add ("Upper Body Posture");
    for (int i = 0; i < ids::numPostures; ++i)
        add (upperBodyPosture1 + i, "UpperBodyPosture" + juce::String (i + 1), defaultPostureNames[i], InputKind::qualifier, 1);

    inputSetNames.add ("Position");
    // Each segment takes three consecutive numbers, x, y, z: the y position of the third segment
    // is firstPosition + 7.
    int index = firstPosition;
    for (auto& segment : XsensSegments::get())
        for (auto* id : { &segment.xPosition, &segment.yPosition, &segment.zPosition })
            add (index++, *id, {}, InputKind::movement, 2);

    inputSetNames.add ("Body Features");
    add (XsensPose::handsDistance, "HandsDistance", "Hands Distance", InputKind::movement, 3);
    add (XsensPose::headAngle, "HeadAngle", "Head Angle", InputKind::movement, 3);
    add (XsensPose::leftHandAngle, "LeftHandAngle", "Left Hand Angle", InputKind::movement, 3);
    add (XsensPose::rightHandAngle, "RightHandAngle", "Right Hand Angle", InputKind::movement, 3);

    buffer.resize ((size_t) maxDatagramBytes);

    // Attached last, because the tree callbacks write display names into inputs that must exist by
    // then.
    setValueTree (deviceTree);
}

XsensController::~XsensController()
{
    // The receiver goes first: its thread uses the buffer, the decoder, the classifiers and the
    // packet rate stream, which must outlive it.
    stopReceiver();
    stopTimer();
    connectionAnalyser.stop();
}

DeviceComponent* XsensController::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the drivers.
    return DeviceTileMakers::make (*this);
}

//==============================================================================
juce::MemoryBlock XsensController::makeDiscoveryMessage (int replyPort)
{
    // The message is 21 bytes: sixteen letters without a terminator, the byte 1, then the reply
    // port in four bytes, lowest first. Port 5000 (0x1388) is sent as 0x88, 0x13, 0, 0.
    juce::MemoryBlock message ("SimpleConnecting", 16);
    const uint8_t rest[5] { 1, (uint8_t) (replyPort & 0xff), (uint8_t) ((replyPort >> 8) & 0xff),
                            (uint8_t) ((replyPort >> 16) & 0xff), (uint8_t) ((replyPort >> 24) & 0xff) };
    message.append (rest, sizeof (rest));
    return message;
}

void XsensController::connect()
{
    // State 3 means waiting for a reply; replyReceived turns it into 1, and the timeout turns it
    // into 0.
    connectionState = 3;
    startTimer (replyTimeoutMs);
    // Listening begins before the message is sent, so that a quick reply finds the port open.
    startListening (dataPort);

    // The streamer is found by broadcast; the network layer says where that may go.
    const auto message = makeDiscoveryMessage (dataPort);
    controlSocket.write (vorlet::Network::discoveryDestination ("255.255.255.255"), streamerPort,
                         message.getData(), (int) message.getSize());
}

void XsensController::stopReceiver()
{
    // A receiver thread is started only with a socket in place, so without one there is nothing to
    // stop.
    if (dataSocket == nullptr)
        return;

    // The exit flag is raised before the shutdown, so that the thread woken by it sees the flag
    // and leaves its loop.
    signalThreadShouldExit();

    // Wakes the wait; the socket object stays with the thread until it has ended.
    if (const int handle = dataSocket->getRawSocketHandle(); handle >= 0)
        ::shutdown (handle, SHUT_RDWR);

    // Waits without a time limit, as the socket must not be deleted while run() may still use it.
    // Calling this from the receiver thread itself would therefore never return.
    stopThread (-1);
    dataSocket.reset();
    listeningPort = -1;
}

bool XsensController::startListening (int port)
{
    stopReceiver();

    dataSocket = std::make_unique<juce::DatagramSocket> (false);

    // The framework marks datagram sockets as address-reusable, which on Linux lets a
    // second socket bind a port that is already taken: a busy port must read as busy.
    if (const int handle = dataSocket->getRawSocketHandle(); handle >= 0)
    {
        // The option has to be cleared before the bind, which is where it takes effect.
        int off = 0;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
        vorlet::udp::requestReceiveBuffer (handle);
    }

    if (port < 0 || port > 65535 || ! dataSocket->bindToPort (port))
    {
        // After a failure there is neither socket nor thread, and listeningPort is still the -1
        // that stopReceiver left.
        dataSocket.reset();
        return false;
    }

    // Read back from the socket, because port 0 lets the system choose one.
    listeningPort = dataSocket->getBoundPort();
    // Started last, since run() uses the socket from its first step.
    startThread (juce::Thread::Priority::normal);
    return true;
}

void XsensController::timerCallback()
{
    // The check keeps a late tick from clearing a connection that was made in the meantime.
    if ((int) connectionState.getValue() == 3)
    {
        connectionState = 0;
        stopTimer();
    }
}

void XsensController::replyReceived (int offset)
{
    // The reply's offset is added to the data port: offset 2 on port 6000 moves listening to 6002.
    // When that port cannot be bound, the state stays 3 and the running timer later sets it to 0.
    if (startListening (dataPort + offset))
    {
        connectionState = 1;
        stopTimer();
    }
}

//==============================================================================
void XsensController::run()
{
    while (! threadShouldExit())
    {
        // The wait is limited to 200 ms, so the exit flag is noticed even when nothing arrives.
        const int ready = dataSocket->waitUntilReady (true, 200);

        // A failed wait would fail again at once: the receiver ends instead of spinning,
        // and the next connect action starts a new one.
        if (ready < 0)
            break;
        if (ready == 0 || threadShouldExit())
            continue;
        if (dataSocket->getRawSocketHandle() < 0 || dataSocket->getBoundPort() < 0)
            break;

        const int bytes = dataSocket->read (buffer.data(), maxDatagramBytes, false);

        if (bytes < 0)
            break;

        // The length alone marks a pose packet here; the decoder can still refuse it. Negative
        // counts have left the loop already, so the cast cannot turn an error into a huge size.
        if ((size_t) bytes == datagramBytes)
        {
            packetRateStream->packetReceived();
            processPosePacket (buffer.data(), (size_t) bytes);
        }
        else if (bytes >= 8 && std::memcmp (buffer.data(), "reply", 5) == 0)
        {
            // The device may be gone by the time the message thread gets to the reply.
            std::weak_ptr<Device> weakDevice = weak_from_this();
            // The offset is a single byte, 0 to 255, inside the eight bytes just checked for. It
            // is copied because the next datagram overwrites the buffer.
            const int offset = buffer[6];

            // Handling the reply restarts the receiver and waits for this very thread to end, so
            // it has to run on the message thread.
            juce::MessageManager::callAsync ([weakDevice, offset]
            {
                if (auto device = weakDevice.lock())
                    static_cast<XsensController&> (*device).replyReceived (offset);
            });
        }
    }
}

void XsensController::processPosePacket (const uint8_t* data, size_t size)
{
    InputSink sink (*this);

    // When decoding fails, the feature arrays are not classified and the posture inputs keep their
    // values.
    if (! decoder.decode (data, size, sink, lowerFeatures, upperFeatures))
        return;

    lowerBodyClassifier.setCurrentFeatures (lowerFeatures.data(), (int) lowerFeatures.size());
    const int lower = lowerBodyClassifier.classifyCurrentFeatures();
    upperBodyClassifier.setCurrentFeatures (upperFeatures.data(), (int) upperFeatures.size());
    const int upper = upperBodyClassifier.classifyCurrentFeatures();

    // A result of -2 leaves the posture inputs untouched. Otherwise at most one is set: 3 turns
    // the fourth posture to 1 and the others to 0, and a result outside 0 to 8 turns all nine to
    // 0.
    if (lower != -2)
        for (int i = 0; i < ids::numPostures; ++i)
            setInputValue (inputIds[(size_t) (lowerBodyPosture1 + i)], lower == i ? 1 : 0);

    if (upper != -2)
        for (int i = 0; i < ids::numPostures; ++i)
            setInputValue (inputIds[(size_t) (upperBodyPosture1 + i)], upper == i ? 1 : 0);

    ++posesDecoded;
}

//==============================================================================
void XsensController::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree also reports changes in its child trees; only the device's own properties
    // matter here.
    if (tree != valueTree)
        return;

    for (int i = 0; i < ids::numPostures; ++i)
    {
        if (property == ids::lowerBodyPostureName (i))
            inputs[lowerBodyPosture1 + i]->displayName = tree[property].toString();
        else if (property == ids::upperBodyPostureName (i))
            inputs[upperBodyPosture1 + i]->displayName = tree[property].toString();
    }
}

void XsensController::refreshFromTree()
{
    // Both training sets are reloaded from their stored text; a property that is not set arrives
    // as empty text.
    lowerBodyClassifier.loadTrainingData (valueTree[ids::lowerBodyPostureTrainingSet].toString());
    upperBodyClassifier.loadTrainingData (valueTree[ids::upperBodyPostureTrainingSet].toString());

    for (int i = 0; i < ids::numPostures; ++i)
    {
        inputs[lowerBodyPosture1 + i]->displayName = valueTree[ids::lowerBodyPostureName (i)].toString();
        inputs[upperBodyPosture1 + i]->displayName = valueTree[ids::upperBodyPostureName (i)].toString();
    }
}

void XsensController::postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text)
{
    // The classifier is recognised by its address, and one that belongs to another object changes
    // nothing. The resulting property change does not reload the training data, because
    // valueTreePropertyChanged reacts only to names. The null argument keeps the change out of
    // undo.
    if (&classifier == &lowerBodyClassifier)
        valueTree.setProperty (ids::lowerBodyPostureTrainingSet, text, nullptr);
    else if (&classifier == &upperBodyClassifier)
        valueTree.setProperty (ids::upperBodyPostureTrainingSet, text, nullptr);
}

juce::Value XsensController::getPostureNameValue (PostureClassifier& classifier, int index)
{
    // An unknown classifier falls back to the first lower body name.
    const auto property = &classifier == &upperBodyClassifier ? ids::upperBodyPostureName (index)
                                                              : (&classifier == &lowerBodyClassifier ? ids::lowerBodyPostureName (index)
                                                                                                    : ids::lowerBodyPostureName (0));
    // The returned value stays tied to the tree property, so an edit through it reaches
    // valueTreePropertyChanged and renames the input.
    return valueTree.getPropertyAsValue (property, nullptr);
}
