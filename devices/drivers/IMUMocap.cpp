/*
 * Receives motion-capture datagrams on a UDP socket and turns them into device inputs. A
 * background thread waits for data and passes each datagram to the decoder, which writes movement
 * values and qualifiers through a sink and fills a feature list. A complete feature list then goes
 * to the posture classifier, whose result switches the posture inputs. Posture names and training
 * data live in the device's value tree and are copied from there into the inputs and the
 * classifier.
 */
#include "devices/drivers/IMUMocap.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"
#include "platform/UdpReceiveBuffer.h"

#include <sys/socket.h>

namespace ids = IMUMocapIds;
using namespace IMUMocapStream;

// Index 0 gives "UpperBodyPostureName1". The identifiers are built once, on the first call, and an
// index out of range is clamped to the nearest end instead of reading past the array.
juce::Identifier IMUMocapIds::postureName (int index)
{
    static const std::array<juce::Identifier, numPostures> names = []
    {
        std::array<juce::Identifier, numPostures> n;
        for (int i = 0; i < numPostures; ++i)
            n[(size_t) i] = juce::Identifier ("UpperBodyPostureName" + juce::String (i + 1));
        return n;
    }();
    return names[(size_t) juce::jlimit (0, numPostures - 1, index)];
}

/** Hands the decoder's values to the device's inputs. */
class IMUMocap::InputSink : public IMUMocapStream::Sink
{
public:
    explicit InputSink (IMUMocap& d) : device (d) {}

    void datagramAccepted() override
    {
        // Updated only when the decoder reports a datagram as accepted, so rejected traffic does
        // not count as recent data or towards the rate.
        device.lastDataTimeMs = juce::Time::currentTimeMillis();
        device.dataRateStream->packetReceived();
    }

    // The Input value serves as an index into inputIds, so the enum and inputTable must keep the
    // same order.
    void setMovement (Input input, float value) override   { device.setInputValue (device.inputIds[(size_t) input], value); }
    void setQualifier (Input input, bool on) override      { device.setInputValue (device.inputIds[(size_t) input], on ? 1 : 0); }

private:
    IMUMocap& device;
};

//==============================================================================
void IMUMocap::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass (DeviceTypes::imuMocap, [] (juce::ValueTree& tree) -> std::shared_ptr<Device>
                                        { return std::make_shared<IMUMocap> (tree); });
}

IMUMocap::IMUMocap (const juce::ValueTree& deviceTree, int port)
    : Device (DeviceTypes::imuMocap, "IMU Mocap"),
      juce::Thread ("IMU Mocap")
{
    std::array<IMUMocapStream::Vector3, 6> axes;
    // The decoder gets its own copy of the six pointing axes, converted to its vector type.
    for (size_t i = 0; i < axes.size(); ++i)
        axes[i] = { pointingDirections.axes[i].x, pointingDirections.axes[i].y, pointingDirections.axes[i].z };
    decoder = std::make_unique<IMUMocapStream::Decoder> (axes);

    registerProperty (ids::upperBodyPostureTrainingSet, juce::String());
    for (int i = 0; i < ids::numPostures; ++i)
        registerProperty (ids::postureName (i), "Posture " + juce::String (i + 1));

    for (auto* name : IMUMocapStream::inputSetNames())
        inputSetNames.add (name);

    // Identifiers are appended in table order, which the sink and the posture inputs rely on when
    // they index by position.
    for (auto& row : inputTable())
    {
        inputIds.emplace_back (row.identifier);
        addInput (inputIds.back(), row.displayName, row.kind, row.inputSet);
    }

    features.reserve (numFeatures);
    // One byte more than a read may fill, so even the largest datagram leaves a spare byte behind
    // it.
    buffer.resize ((size_t) maxDatagramBytes + 1);

    socket = std::make_unique<juce::DatagramSocket> (false);
    dataRateStream = connectionAnalyser.addStream ("Data Rate", 50.0);
    connectionAnalyser.start (1000);

    // The framework marks datagram sockets as address-reusable, which on Linux lets a
    // second socket bind a port that is already taken: a busy port must read as busy.
    if (const int handle = socket->getRawSocketHandle(); handle >= 0)
    {
        // Must happen before the bind below, as the option takes effect when the port is claimed.
        int off = 0;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
        vorlet::udp::requestReceiveBuffer (handle);
    }

    // The thread starts only if the port was obtained, after the decoder, buffer and rate stream
    // it uses exist. On failure the device still exists but receives nothing.
    if (socket->bindToPort (port))
    {
        boundPort = socket->getBoundPort();
        startThread (juce::Thread::Priority::normal);
    }

    setValueTree (deviceTree);
}

IMUMocap::~IMUMocap()
{
    // The thread is not running if the bind failed or the loop ended on a socket error; then there
    // is nothing to wake or wait for.
    if (isThreadRunning())
    {
        signalThreadShouldExit();

        // Wakes the wait; the socket object stays with the thread until it has ended.
        if (const int handle = socket->getRawSocketHandle(); handle >= 0)
            ::shutdown (handle, SHUT_RDWR);

        stopThread (10000);
    }

    // Released only after the thread has been stopped, because run uses the socket without a lock.
    socket.reset();
    connectionAnalyser.stop();
}

DeviceComponent* IMUMocap::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the drivers.
    return DeviceTileMakers::make (*this);
}

//==============================================================================
void IMUMocap::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child nodes arrive here too; only the device's own node carries the posture
    // names.
    if (tree != valueTree)
        return;

    for (int i = 0; i < ids::numPostures; ++i)
        if (property == ids::postureName (i))
            inputs[upperBodyPosture1 + i]->displayName = tree[property].toString();
}

// Loads everything the tree stores, where valueTreePropertyChanged follows single name edits only.
void IMUMocap::refreshFromTree()
{
    postureClassifier.loadTrainingData (valueTree[ids::upperBodyPostureTrainingSet].toString());

    for (int i = 0; i < ids::numPostures; ++i)
        inputs[upperBodyPosture1 + i]->displayName = valueTree[ids::postureName (i)].toString();
}

void IMUMocap::postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text)
{
    // Writing the text to the tree makes it part of the stored device, from where refreshFromTree
    // loads it again.
    if (&classifier == &postureClassifier)
        valueTree.setProperty (ids::upperBodyPostureTrainingSet, text, nullptr);
}

juce::Value IMUMocap::getPostureNameValue (PostureClassifier& classifier, int index)
{
    // A classifier other than the device's own gets the first posture's name, whatever the index.
    const auto property = &classifier == &postureClassifier ? ids::postureName (index) : ids::postureName (0);
    return valueTree.getPropertyAsValue (property, nullptr);
}

//==============================================================================
void IMUMocap::run()
{
    while (! threadShouldExit())
    {
        // The 100 ms limit makes the loop check the exit flag regularly even when no data arrives.
        const int ready = socket->waitUntilReady (true, 100);

        if (ready < 0)
            break;
        // The exit flag is tested again because the destructor's shutdown can also end the wait;
        // the loop condition then finishes the thread.
        if (ready == 0 || threadShouldExit())
            continue;
        if (socket->getRawSocketHandle() < 0 || socket->getBoundPort() < 0)
            break;

        // With blocking off, the read takes what has arrived instead of waiting for the buffer to
        // fill.
        const int bytes = socket->read (buffer.data(), maxDatagramBytes, false);

        if (bytes < 0)
            break;
        // An empty datagram is skipped without ending the loop, unlike a read error.
        if (bytes > 0)
            handleDatagram (buffer.data(), (size_t) bytes);
    }
}

void IMUMocap::handleDatagram (const char* data, size_t size)
{
    InputSink sink (*this);

    // A datagram the decoder turns down changes no posture and is not counted below.
    if (! decoder->handle (data, size, sink, features))
        return;

    // The classifier runs only on a full set of features; with any other number the posture inputs
    // keep their values.
    if ((int) features.size() == numFeatures)
    {
        postureClassifier.setCurrentFeatures (features.data(), (int) features.size());
        const int posture = postureClassifier.classifyCurrentFeatures();

        // A result of -2 leaves the posture inputs as they were. Otherwise at most one is on:
        // result 2 sets the third to 1 and the others to 0, and a result that matches no index
        // clears them all.
        if (posture != -2)
            for (int i = 0; i < ids::numPostures; ++i)
                setInputValue (inputIds[(size_t) (upperBodyPosture1 + i)], posture == i ? 1 : 0);
    }

    ++datagramsHandled;
}
