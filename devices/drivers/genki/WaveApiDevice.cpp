/*
 * Links one ring to the program through the adapter tree and carries framed messages both ways.
 * Tree changes drive the set-up: a true "is_connected" requests the services, the
 * SERVICES_DISCOVERED marker requests the characteristics, and the matching characteristic node
 * gets its notifications enabled. Outgoing messages are encoded into one byte queue;
 * startNextWrite takes a piece from it and writeDone asks for the next, so one write at a time is
 * in flight. Received values pass through the frame receiver to the query handler. The lock covers
 * the queue and its two flags, because messages may be queued from other threads.
 */
#include "devices/drivers/genki/WaveApiDevice.h"

#include <cstddef>

namespace genki
{

WaveApiDevice::WaveApiDevice (std::weak_ptr<BleAdapter> adapterToUse, const juce::String& addressToUse, QueryHandler queryHandler)
    : adapter (std::move (adapterToUse)), address (addressToUse), handler (std::move (queryHandler))
{
    auto a = adapter.lock();
    if (a == nullptr)
        return;

    deviceNode = a->findDevice (address);
    if (! deviceNode.isValid())
        return;

    // Listening starts before connect, so a tree change made from that call onwards is already
    // heard.
    deviceNode.addListener (this);
    a->connect (deviceNode,
                [this] (const juce::String& uuid, const vorlet::BleBytes& value) { received (uuid, value); },
                [this] (const juce::String&, bool success) { writeDone (success); });

    // Already connected (the peripheral kept its connection): set up at once.
    if ((bool) deviceNode[BleIds::isConnected])
        BleAdapter::issueCommand (deviceNode, BleIds::DISCOVER_SERVICES);
}

WaveApiDevice::~WaveApiDevice()
{
    *alive = false;
    // Removed before disconnect, so tree changes that follow from it do not reach an object being
    // destroyed.
    deviceNode.removeListener (this);

    // Also an attempt that never completed is cancelled: left pending, the ring would
    // connect later with nobody listening.
    if (auto a = adapter.lock())
        if (deviceNode.isValid())
            a->disconnect (deviceNode);
}

//==============================================================================
bool WaveApiDevice::sendRequest (uint8_t id)
{
    return sendQuery (Wave::makeRequest (id));
}

bool WaveApiDevice::sendQuery (const std::vector<uint8_t>& message)
{
    auto encoded = cobs::encode (message.data(), message.size());
    encoded.push_back (0);

    {
        std::lock_guard<std::mutex> l (outputLock);
        // Room is needed for the whole frame with its delimiter, so no frame is queued in part.
        // With 51-byte frames and nothing drained, 20 fit (1020 bytes) and the 21st is refused.
        if (output.size() + encoded.size() > outputCapacity)
            return false;
        output.insert (output.end(), encoded.begin(), encoded.end());
        if (writeInFlight)
            return true;   // goes out after the pieces before it
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        startNextWrite();
    }
    else
    {
        // The posted call can run after this object is gone; the weak token lets it find that out
        // without touching a member.
        std::weak_ptr<bool> token = alive;
        juce::MessageManager::callAsync ([this, token]
        {
            if (auto a = token.lock())
                if (*a)
                    startNextWrite();
        });
    }
    return true;
}

void WaveApiDevice::startNextWrite()
{
    auto a = adapter.lock();
    if (a == nullptr || ! deviceNode.isValid())
        return;

    vorlet::BleBytes piece;
    {
        std::lock_guard<std::mutex> l (outputLock);
        // Several senders may each have posted a call before the first one ran; the later ones
        // find a write in flight and leave.
        if (writeInFlight || output.empty())
            return;

        // Pieces ignore frame borders: a 51-byte frame alone goes out as 20, 20 and 11 bytes at
        // write size 20, but a piece may also hold the end of one frame and the start of the next.
        const auto n = juce::jmin ((size_t) juce::jmax (1, writeSize.load()), output.size());
        piece.assign (output.begin(), output.begin() + (std::ptrdiff_t) n);
        output.erase (output.begin(), output.begin() + (std::ptrdiff_t) n);
        writeInFlight = true;
        // Encoded bytes are never 0, so a final 0 can only be a delimiter.
        pieceEndedFrame = piece.back() == 0;
    }

    // Called with the lock released, since writeDone takes the same non-recursive mutex.
    a->write (deviceNode, Wave::characteristicUuid, piece);
}

void WaveApiDevice::writeDone (bool success)
{
    {
        std::lock_guard<std::mutex> l (outputLock);
        writeInFlight = false;

        // The rest of a frame whose piece was lost would arrive as garbage: drop it, so
        // the ring gets the next message whole.
        if (! success && ! pieceEndedFrame)
        {
            // Drops up to and including the next delimiter; messages queued behind it stay.
            while (! output.empty())
            {
                const auto b = output.front();
                output.pop_front();
                if (b == 0)
                    break;
            }
        }
    }

    startNextWrite();
}

void WaveApiDevice::clearOutput()
{
    std::lock_guard<std::mutex> l (outputLock);
    output.clear();
    writeInFlight = false;
    pieceEndedFrame = true;
}

//==============================================================================
void WaveApiDevice::received (const juce::String& characteristicUuid, const vorlet::BleBytes& value)
{
    if (! vorlet::BleUuid::equal (characteristicUuid, Wave::characteristicUuid))
        return;

    auto token = alive;
    receiver.append (value.data(), value.size(), [&] (const uint8_t* frame, size_t size)
    {
        // A frame shorter than the header carries no message; the handler may drop the
        // link, after which nothing more is delivered.
        if (size < Wave::Api::Query::headerSize || ! *token || ! handler)
            return;

        // The payload size comes from the decoded length, not from the header's payloadSize field.
        handler (Wave::Api::Query::fromBytes (frame), frame + Wave::Api::Query::headerSize,
                 size - Wave::Api::Query::headerSize);
    });
}

void WaveApiDevice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in the nodes below the device, which are not meant here.
    if (tree != deviceNode)
        return;

    if (property == BleIds::isConnected)
    {
        if ((bool) tree[BleIds::isConnected])
        {
            BleAdapter::issueCommand (deviceNode, BleIds::DISCOVER_SERVICES);
        }
        else
        {
            clearOutput();   // unacknowledged pieces will never be acknowledged
            // Otherwise half a frame from the old connection would be joined to the first bytes of
            // the new one.
            receiver.reset();
        }
    }
    else if (property == BleIds::maxPduSize)
    {
        writeSize = juce::jmax (1, (int) tree[BleIds::maxPduSize]);
    }
}

// Issued commands are added children too and come back through here; their types match neither
// branch.
void WaveApiDevice::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (child.hasType (BleIds::SERVICES_DISCOVERED) && parent == deviceNode)
    {
        for (auto service : deviceNode)
            if (service.hasType (BleIds::SERVICE)
                 && vorlet::BleUuid::equal (service[BleIds::uuid].toString(), Wave::serviceUuid))
            {
                BleAdapter::issueCommand (service, BleIds::DISCOVER_CHARACTERISTICS);
                return;
            }
    }
    else if (child.hasType (BleIds::CHARACTERISTIC)
              && vorlet::BleUuid::equal (child[BleIds::uuid].toString(), Wave::characteristicUuid))
    {
        BleAdapter::issueCommand (child, BleIds::ENABLE_NOTIFICATIONS);
    }
}

} // namespace genki
