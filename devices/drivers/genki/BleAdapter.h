#pragma once

#include "platform/BleCentral.h"

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>

namespace genki
{

/** Node types and properties of the adapter tree. */
namespace BleIds
{
    inline const juce::Identifier BLUETOOTH_ADAPTER        { "BLUETOOTH_ADAPTER" };
    inline const juce::Identifier status                   { "status" };
    inline const juce::Identifier statusMessage            { "status_message" };
    inline const juce::Identifier BLUETOOTH_DEVICE         { "BLUETOOTH_DEVICE" };
    inline const juce::Identifier name                     { "name" };
    inline const juce::Identifier address                  { "address" };
    inline const juce::Identifier lastSeen                 { "last_seen" };
    inline const juce::Identifier isConnected              { "is_connected" };
    inline const juce::Identifier maxPduSize               { "max_pdu_size" };
    inline const juce::Identifier SERVICE                  { "SERVICE" };
    inline const juce::Identifier uuid                     { "uuid" };
    inline const juce::Identifier SERVICES_DISCOVERED      { "SERVICES_DISCOVERED" };
    inline const juce::Identifier CHARACTERISTIC           { "CHARACTERISTIC" };
    inline const juce::Identifier SCAN                     { "SCAN" };
    inline const juce::Identifier shouldStart              { "should_start" };
    inline const juce::Identifier DISCOVER_SERVICES        { "DISCOVER_SERVICES" };
    inline const juce::Identifier DISCOVER_CHARACTERISTICS { "DISCOVER_CHARACTERISTICS" };
    inline const juce::Identifier ENABLE_NOTIFICATIONS     { "ENABLE_NOTIFICATIONS" };
}

/** A Bluetooth LE central driven through a juce::ValueTree, the adapter tree.

    The root ("BLUETOOTH_ADAPTER") carries the radio "status" (1 off, 2 on, 3 not
    authorised, 0 other) and "status_message" (why the radio cannot be used, for the
    user; empty while it can); one "BLUETOOTH_DEVICE" child per peripheral seen, with "name",
    "address" (the peripheral's identifier), "last_seen", "is_connected" and
    "max_pdu_size"; after discovery "SERVICE" children with their "CHARACTERISTIC"s, and
    a "SERVICES_DISCOVERED" marker. A command is a child of the command's type appended
    to its target node and removed again at once (issueCommand): "SCAN" on the root,
    "DISCOVER_SERVICES" on a device, "DISCOVER_CHARACTERISTICS" on a service,
    "ENABLE_NOTIFICATIONS" on a characteristic. Connecting, disconnecting and writing
    are direct calls.

    A device node that is not connected and was not seen for more than 5000 ms is
    removed (checked every 500 ms), and so is the node of a peripheral whose connection
    was lost while it was not being disconnected.

    Message thread only: the central's results are posted to it, so the tree changes
    and the callbacks happen there.
*/
class BleAdapter : private juce::ValueTree::Listener,
                   private juce::Timer
{
public:
    using ValueCallback = std::function<void (const juce::String& characteristicUuid, const vorlet::BleBytes& value)>;
    using WriteDoneCallback = std::function<void (const juce::String& characteristicUuid, bool success)>;

    static constexpr juce::int64 forgetAfterMs = 5000;
    static constexpr int checkIntervalMs = 500;
    static constexpr int defaultMaxPduSize = 20;

    explicit BleAdapter (std::shared_ptr<vorlet::BleCentralBackend> central = vorlet::BleCentralBackend::create());
    ~BleAdapter() override;

    juce::ValueTree getTree() const                 { return tree; }

    /** The device node whose "address" is the identifier; invalid when none. */
    juce::ValueTree findDevice (const juce::String& address) const;

    /** Appends `command` to `target` without undo and removes it again. */
    static void issueCommand (juce::ValueTree target, juce::ValueTree command);
    static void issueCommand (juce::ValueTree target, const juce::Identifier& commandType);

    /** Connects the device node's peripheral; received values and write results of that
        peripheral go to the two callbacks (message thread) until disconnect(). */
    void connect (const juce::ValueTree& deviceNode, ValueCallback onValue, WriteDoneCallback onWriteDone);

    /** Ends the connection or the attempt, and forgets the callbacks. */
    void disconnect (const juce::ValueTree& deviceNode);

    /** An acknowledged write; its result goes to the write-done callback. */
    void write (const juce::ValueTree& deviceNode, const juce::String& characteristicUuid, const vorlet::BleBytes& value);

    /** Removes device nodes that are not connected and were not seen for more than
        5000 ms (the 500 ms timer calls it). */
    void removeStaleDevices();

    /** The clock of "last_seen" and of forgetting (wall-clock ms); empty restores it. */
    void setClockForTesting (std::function<juce::int64()> clock);

    vorlet::BleCentralBackend& getCentral() const   { return *central; }

private:
    class Relay;
    struct Connection { ValueCallback onValue; WriteDoneCallback onWriteDone; };

    juce::int64 now() const;
    void post (std::function<void()> fn);

    void stateChanged (vorlet::BleCentralBackend::State);
    void advertised (const vorlet::BleCentralBackend::Advertisement&);
    void connectionChanged (const juce::String& identifier, bool connected);
    void connectionLost (const juce::String& identifier);
    void maximumWriteSizeChanged (const juce::String& identifier, int bytes);
    void servicesDiscovered (const juce::String& identifier, const juce::StringArray& uuids);
    void characteristicsDiscovered (const juce::String& identifier, const juce::String& service, const juce::StringArray& uuids);
    void valueReceived (const juce::String& identifier, const juce::String& characteristic, const vorlet::BleBytes& value);
    void writeFinished (const juce::String& identifier, const juce::String& characteristic, bool success);

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void timerCallback() override;

    std::shared_ptr<vorlet::BleCentralBackend> central;
    std::unique_ptr<Relay> relay;
    juce::ValueTree tree { BleIds::BLUETOOTH_ADAPTER };
    std::map<juce::String, Connection> connections;
    std::function<juce::int64()> clock;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (BleAdapter)
};

} // namespace genki
