#pragma once

#include "devices/drivers/genki/BleAdapter.h"
#include "devices/drivers/genki/WaveFraming.h"
#include "devices/drivers/genki/WaveMessages.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace genki
{

/** The link to one Genki Wave ring over the adapter tree.

    At construction it asks the adapter to connect the ring's device node; then, as
    the adapter reports, it discovers the services, the Wave API service's
    characteristics and subscribes to the Wave API characteristic. Every complete
    message the ring sends goes to the query handler with its header and payload.

    Messages are COBS-framed, followed by 0x00, queued and written in pieces of at most
    the write size ("max_pdu_size", 20 at first), each piece after the previous one was
    acknowledged. A message for which the output queue has no room is dropped.

    Owned and destroyed on the message thread, where the adapter calls it and where the
    query handler runs. sendRequest and sendQuery may be called from any thread.
*/
class WaveApiDevice : private juce::ValueTree::Listener
{
public:
    using QueryHandler = std::function<void (const Wave::Api::Query& header, const uint8_t* payload, size_t payloadSize)>;

    static constexpr size_t outputCapacity = 1024;    // holds many LED messages (51 bytes each)
    static constexpr size_t receiveCapacity = 4096;

    /** Starts the connection. With no adapter, or no device node of that address,
        nothing happens (the ring device checks that before). */
    WaveApiDevice (std::weak_ptr<BleAdapter> adapter, const juce::String& address, QueryHandler handler);

    /** Disconnects the ring (or cancels the attempt); nothing is delivered afterwards. */
    ~WaveApiDevice() override;

    /** Sends [1, id, 0, 0]. False when it was dropped. */
    bool sendRequest (uint8_t id);

    /** Sends prepared bytes (header and payload). False when they were dropped. */
    bool sendQuery (const std::vector<uint8_t>& message);

    int getWriteSize() const noexcept            { return writeSize.load(); }
    const juce::String& getAddress() const       { return address; }
    uint64_t getNumMalformedFrames() const       { return receiver.getNumMalformedFrames(); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;

    void received (const juce::String& characteristicUuid, const vorlet::BleBytes& value);
    void writeDone (bool success);
    void startNextWrite();
    void clearOutput();

    std::weak_ptr<BleAdapter> adapter;
    const juce::String address;
    juce::ValueTree deviceNode;
    QueryHandler handler;
    FrameReceiver receiver { receiveCapacity };

    std::mutex outputLock;                // guards the three below
    std::deque<uint8_t> output;
    bool writeInFlight = false;
    bool pieceEndedFrame = true;
    std::atomic<int> writeSize { BleAdapter::defaultMaxPduSize };

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (WaveApiDevice)
};

} // namespace genki
