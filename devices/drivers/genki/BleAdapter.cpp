/*
 * Mirrors a Bluetooth LE central in a value tree and turns command nodes added to that tree into
 * calls on the central. Results come in through the relay, are posted to the message thread, and
 * there update the tree or run the callbacks stored by connect. Commands go the other way:
 * issueCommand adds a node briefly, and valueTreeChildAdded acts on it during that addition. A
 * timer drops unconnected devices that have not advertised for a while. The shared alive token
 * ties posted jobs to the adapter's lifetime.
 */
#include "devices/drivers/genki/BleAdapter.h"

namespace genki
{

using vorlet::BleCentralBackend;

/** Hands the central's results, from its thread, to the adapter on the message thread. */
class BleAdapter::Relay final : public BleCentralBackend::Listener
{
public:
    explicit Relay (BleAdapter& a) : adapter (a) {}

    void centralStateChanged (BleCentralBackend::State s) override
    {
        // The job carries its arguments by value, since it runs after this call has returned. The
        // adapter pointer is followed only once post has checked that the adapter still exists.
        adapter.post ([a = &adapter, s] { a->stateChanged (s); });
    }

    void advertisementReceived (const BleCentralBackend::Advertisement& ad) override
    {
        adapter.post ([a = &adapter, ad] { a->advertised (ad); });
    }

    void peripheralConnected (const juce::String& id) override
    {
        adapter.post ([a = &adapter, id] { a->connectionChanged (id, true); });
    }

    void peripheralDisconnected (const juce::String& id) override
    {
        adapter.post ([a = &adapter, id] { a->connectionChanged (id, false); });
    }

    void peripheralLost (const juce::String& id) override
    {
        // Kept apart from a plain disconnection, which leaves the device node and the stored
        // callbacks in place; a loss can remove both.
        adapter.post ([a = &adapter, id] { a->connectionLost (id); });
    }

    void servicesDiscovered (const juce::String& id, const juce::StringArray& uuids) override
    {
        adapter.post ([a = &adapter, id, uuids] { a->servicesDiscovered (id, uuids); });
    }

    void characteristicsDiscovered (const juce::String& id, const juce::String& service, const juce::StringArray& uuids) override
    {
        adapter.post ([a = &adapter, id, service, uuids] { a->characteristicsDiscovered (id, service, uuids); });
    }

    void valueUpdated (const juce::String& id, const juce::String& characteristic, const vorlet::BleBytes& value) override
    {
        adapter.post ([a = &adapter, id, characteristic, value] { a->valueReceived (id, characteristic, value); });
    }

    void writeDone (const juce::String& id, const juce::String& characteristic, bool success) override
    {
        adapter.post ([a = &adapter, id, characteristic, success] { a->writeFinished (id, characteristic, success); });
    }

    void maximumWriteSizeChanged (const juce::String& id, int bytes) override
    {
        adapter.post ([a = &adapter, id, bytes] { a->maximumWriteSizeChanged (id, bytes); });
    }

private:
    BleAdapter& adapter;
};

//==============================================================================
BleAdapter::BleAdapter (std::shared_ptr<BleCentralBackend> centralToUse)
    : central (centralToUse != nullptr ? std::move (centralToUse) : BleCentralBackend::create())
{
    tree.setProperty (BleIds::status, 0, nullptr);
    tree.addListener (this);

    relay = std::make_unique<Relay> (*this);
    central->setListener (relay.get());

    // The state the central is in already; later changes come through the relay.
    const auto state = central->getState();
    // Posted rather than called, so the status stays 0 until the message loop runs the job.
    post ([this, state] { stateChanged (state); });

    startTimer (checkIntervalMs);
}

BleAdapter::~BleAdapter()
{
    // The order matters: the sources of new work stop first, then the token is invalidated, and
    // the links are closed last. The flag is cleared as well as released because a job in progress
    // holds the token itself; a job run from within it could still lock the token and must then
    // read false.
    stopTimer();
    central->setListener (nullptr);   // no result arrives after this
    *alive = false;
    alive.reset();                    // results already posted find no adapter

    for (auto& c : connections)
        central->disconnect (c.first);

    tree.removeListener (this);
}

void BleAdapter::post (std::function<void()> fn)
{
    // The job holds the token weakly, so waiting jobs do not keep it alive. The test and fn run
    // together on the message thread, so the adapter must be destroyed on that thread too, or it
    // could go between them.
    std::weak_ptr<bool> token = alive;
    juce::MessageManager::callAsync ([token, fn = std::move (fn)]
    {
        if (auto a = token.lock())
            if (*a)
                fn();
    });
}

juce::int64 BleAdapter::now() const
{
    // Advertisement times and the age check both use this clock, so a test clock moves them
    // together.
    return clock ? clock() : juce::Time::currentTimeMillis();
}

void BleAdapter::setClockForTesting (std::function<juce::int64()> c)
{
    clock = std::move (c);
}

juce::ValueTree BleAdapter::findDevice (const juce::String& address) const
{
    // The address is compared as an exact string. An unknown one gives an invalid tree, which the
    // callers test before changing anything.
    for (auto child : tree)
        if (child.hasType (BleIds::BLUETOOTH_DEVICE) && child[BleIds::address].toString() == address)
            return child;
    return {};
}

void BleAdapter::issueCommand (juce::ValueTree target, juce::ValueTree command)
{
    if (! target.isValid())
        return;
    // Tree listeners are called synchronously, so valueTreeChildAdded has handled the command
    // before it is removed. The target must belong to the adapter's tree for that to happen.
    // Removing the node keeps commands out of the mirrored state, and the same one can be issued
    // again.
    target.appendChild (command, nullptr);
    target.removeChild (command, nullptr);
}

void BleAdapter::issueCommand (juce::ValueTree target, const juce::Identifier& commandType)
{
    issueCommand (std::move (target), juce::ValueTree (commandType));
}

//==============================================================================
void BleAdapter::connect (const juce::ValueTree& deviceNode, ValueCallback onValue, WriteDoneCallback onWriteDone)
{
    const auto address = deviceNode[BleIds::address].toString();
    if (address.isEmpty())
        return;

    // Connecting again to the same address replaces both callbacks. They are stored before the
    // central is asked, so they are in place for its first result.
    connections[address] = { std::move (onValue), std::move (onWriteDone) };
    central->connect (address);
}

void BleAdapter::disconnect (const juce::ValueTree& deviceNode)
{
    const auto address = deviceNode[BleIds::address].toString();
    if (address.isEmpty())
        return;

    // With the entry gone, values already posted find no callback. The device node stays, and its
    // connected flag changes when the central reports the disconnection.
    connections.erase (address);
    central->disconnect (address);
}

void BleAdapter::write (const juce::ValueTree& deviceNode, const juce::String& characteristicUuid, const vorlet::BleBytes& value)
{
    const auto address = deviceNode[BleIds::address].toString();
    if (address.isNotEmpty())
        central->writeWithResponse (address, characteristicUuid, value);
}

void BleAdapter::removeStaleDevices()
{
    const auto t = now();

    // Runs backwards so that a removal does not shift the indices still to be visited. Connected
    // devices stay however old their last advertisement is, and an age of exactly forgetAfterMs is
    // still kept.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (child.hasType (BleIds::BLUETOOTH_DEVICE) && ! (bool) child[BleIds::isConnected]
             && t - (juce::int64) child[BleIds::lastSeen] > forgetAfterMs)
            tree.removeChild (i, nullptr);
    }
}

void BleAdapter::timerCallback()
{
    removeStaleDevices();
}

//==============================================================================
void BleAdapter::stateChanged (BleCentralBackend::State state)
{
    // The message goes first, so a listener told of the new status already reads the message that
    // belongs with it.
    tree.setProperty (BleIds::statusMessage, central->getStateMessage(), nullptr);
    tree.setProperty (BleIds::status, BleCentralBackend::statusNumber (state), nullptr);
}

void BleAdapter::advertised (const BleCentralBackend::Advertisement& ad)
{
    // "last_seen" changes at every advertisement, also two within one millisecond.
    auto device = findDevice (ad.identifier);
    const auto previous = device.isValid() ? (juce::int64) device[BleIds::lastSeen] : (juce::int64) 0;
    // A property set to its old value notifies nobody, hence the forced step: with 5000 stored and
    // the clock at 5000, or set back to 4990, the result is 5001.
    const auto seen = juce::jmax (now(), previous + 1);

    if (device.isValid())
    {
        // An advertisement without a name leaves the known name alone.
        if (ad.hasName && device[BleIds::name].toString() != ad.name)
            device.setProperty (BleIds::name, ad.name, nullptr);
        device.setProperty (BleIds::lastSeen, seen, nullptr);
        return;
    }

    // Complete before it is added: listeners read the name and address when told.
    juce::ValueTree node (BleIds::BLUETOOTH_DEVICE);
    node.setProperty (BleIds::name, ad.hasName ? ad.name : juce::String(), nullptr);
    node.setProperty (BleIds::address, ad.identifier, nullptr);
    node.setProperty (BleIds::lastSeen, seen, nullptr);
    node.setProperty (BleIds::isConnected, false, nullptr);
    // A starting value, replaced when the central reports the maximum write size for this device.
    node.setProperty (BleIds::maxPduSize, defaultMaxPduSize, nullptr);
    tree.appendChild (node, nullptr);
}

void BleAdapter::connectionChanged (const juce::String& identifier, bool connected)
{
    auto device = findDevice (identifier);
    if (! device.isValid())
        return;

    // The stored callbacks are left alone, so they survive a disconnection that disconnect() did
    // not ask for. Once the flag is false, the timer judges the device by its last advertisement,
    // not by the time it disconnected.
    device.setProperty (BleIds::isConnected, connected, nullptr);
}

void BleAdapter::connectionLost (const juce::String& identifier)
{
    // Lost while its link still holds it: the adapter has lost the peripheral. Its node
    // goes, so its users learn of it; the next advertisement lists it afresh.
    auto device = findDevice (identifier);
    // The node test comes first, so for an unlisted device the callbacks are not erased. A device
    // without an entry, for instance after disconnect(), keeps its node.
    if (device.isValid() && connections.erase (identifier) > 0)
    {
        // Set while the node is still in the tree, so listeners there see the connection end
        // before the device disappears.
        device.setProperty (BleIds::isConnected, false, nullptr);
        tree.removeChild (device, nullptr);
    }
}

void BleAdapter::maximumWriteSizeChanged (const juce::String& identifier, int bytes)
{
    auto device = findDevice (identifier);
    if (device.isValid())
        device.setProperty (BleIds::maxPduSize, bytes, nullptr);
}

void BleAdapter::servicesDiscovered (const juce::String& identifier, const juce::StringArray& uuids)
{
    auto device = findDevice (identifier);
    if (! device.isValid())
        return;

    // Discovery may be repeated: services already listed keep their nodes and the characteristics
    // below them.
    for (auto& uuid : uuids)
        if (! device.getChildWithProperty (BleIds::uuid, uuid).isValid())
        {
            juce::ValueTree service (BleIds::SERVICE);
            service.setProperty (BleIds::uuid, uuid, nullptr);
            device.appendChild (service, nullptr);
        }

    // The marker is taken out and added again so that listeners get a child-added call for this
    // discovery even when it found nothing new. It goes in last, when the service nodes are
    // complete.
    auto marker = device.getChildWithName (BleIds::SERVICES_DISCOVERED);
    if (marker.isValid())
        device.removeChild (marker, nullptr);
    device.appendChild (juce::ValueTree (BleIds::SERVICES_DISCOVERED), nullptr);
}

void BleAdapter::characteristicsDiscovered (const juce::String& identifier, const juce::String& serviceUuid, const juce::StringArray& uuids)
{
    auto device = findDevice (identifier);
    if (! device.isValid())
        return;

    for (auto service : device)
    {
        // Services are matched through BleUuid::equal, not by plain string comparison. The first
        // match takes the characteristics; without a match they are dropped.
        if (! service.hasType (BleIds::SERVICE) || ! vorlet::BleUuid::equal (service[BleIds::uuid].toString(), serviceUuid))
            continue;

        for (auto& uuid : uuids)
            if (! service.getChildWithProperty (BleIds::uuid, uuid).isValid())
            {
                juce::ValueTree characteristic (BleIds::CHARACTERISTIC);
                characteristic.setProperty (BleIds::uuid, uuid, nullptr);
                service.appendChild (characteristic, nullptr);
            }
        return;
    }
}

void BleAdapter::valueReceived (const juce::String& identifier, const juce::String& characteristic, const vorlet::BleBytes& value)
{
    // No entry means connect was not called or the connection has since been dropped; a value
    // still under way is then ignored.
    auto it = connections.find (identifier);
    if (it == connections.end() || ! it->second.onValue)
        return;

    auto callback = it->second.onValue;   // the callback may disconnect, erasing its entry
    callback (characteristic, value);
}

void BleAdapter::writeFinished (const juce::String& identifier, const juce::String& characteristic, bool success)
{
    auto it = connections.find (identifier);
    if (it == connections.end() || ! it->second.onWriteDone)
        return;

    // Copied for the same reason as in valueReceived: the callback may erase the entry that holds
    // it.
    auto callback = it->second.onWriteDone;
    callback (characteristic, success);
}

//==============================================================================
void BleAdapter::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Called for additions anywhere in the tree, including the device, service and marker nodes
    // the adapter adds itself; those match no command type and fall through.
    if (child.hasType (BleIds::SCAN))
    {
        if ((bool) child[BleIds::shouldStart])
        {
            juce::StringArray filter;
            // The filter is read during the addition, so the SERVICE children must be in the SCAN
            // node before it is issued.
            for (auto service : child)
                if (service.hasType (BleIds::SERVICE))
                    filter.add (service[BleIds::uuid].toString());
            central->startScan (filter);
        }
        else
        {
            central->stopScan();
        }
    }
    else if (child.hasType (BleIds::DISCOVER_SERVICES))
    {
        // The node a command is added to names its target. Under a parent of another type the
        // command does nothing.
        if (parent.hasType (BleIds::BLUETOOTH_DEVICE))
            central->discoverServices (parent[BleIds::address].toString(), {});
    }
    else if (child.hasType (BleIds::DISCOVER_CHARACTERISTICS))
    {
        auto device = parent.getParent();
        if (parent.hasType (BleIds::SERVICE) && device.hasType (BleIds::BLUETOOTH_DEVICE))
            central->discoverCharacteristics (device[BleIds::address].toString(), parent[BleIds::uuid].toString(), {});
    }
    else if (child.hasType (BleIds::ENABLE_NOTIFICATIONS))
    {
        // Two levels up, from characteristic through service to device. A missing ancestor yields
        // an invalid tree, which fails the type test, so a misplaced command is ignored.
        auto device = parent.getParent().getParent();
        if (parent.hasType (BleIds::CHARACTERISTIC) && device.hasType (BleIds::BLUETOOTH_DEVICE))
            central->setNotify (device[BleIds::address].toString(), parent[BleIds::uuid].toString(), true);
    }
}

} // namespace genki
