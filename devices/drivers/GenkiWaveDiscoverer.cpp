/*
 * Turns changes in the Bluetooth adapter's tree into a device list and into found and lost calls
 * to listeners. Tree callbacks pass through runOnMessageThread, which runs them at once or posts
 * them, and then reach propertyChanged, childAdded or childRemoved. The adapter's status starts
 * and stops the scan, and device nodes feed the list. One instance is made on demand and handed to
 * the DeviceManager for deletion; after that, creation stays blocked until the test hook lifts it.
 */
#include "devices/drivers/GenkiWaveDiscoverer.h"

#include "devices/DeviceManager.h"

#include <utility>

using namespace genki;

namespace
{
    std::mutex instanceLock;
    GenkiWaveDiscoverer* instance = nullptr;   // guarded by instanceLock
    // True while the constructor runs outside the lock, so that a second caller neither waits for
    // it nor builds another instance.
    bool creating = false;
    bool deleted = false;
}

GenkiWaveDiscoverer* GenkiWaveDiscoverer::getInstance()
{
    std::unique_lock<std::mutex> l (instanceLock);

    // All three cases return the pointer as it stands: the finished instance, or null during
    // construction and after deletion.
    if (instance != nullptr || creating || deleted)
        return instance;

    creating = true;
    l.unlock();   // the constructor may ask for the instance (and get null)
    auto* created = new GenkiWaveDiscoverer();
    l.lock();
    creating = false;
    instance = created;
    l.unlock();

    // Registered only after the lock is released, so no foreign code runs while instanceLock is
    // held.
    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::genkiWaveDiscoverer,
                                              [] { GenkiWaveDiscoverer::deleteInstance(); });
    return created;
}

// The pointer is taken out under the lock but deleted outside it. The mutex is not recursive, so a
// getInstance call made during destruction would otherwise deadlock; this way it gets null.
void GenkiWaveDiscoverer::deleteInstance()
{
    GenkiWaveDiscoverer* d;
    {
        std::lock_guard<std::mutex> l (instanceLock);
        d = std::exchange (instance, nullptr);
        // Stays false when there was nothing to delete, so a call before first use does not block
        // later creation.
        deleted = deleted || d != nullptr;
    }
    delete d;
}

void GenkiWaveDiscoverer::allowRecreationForTesting()
{
    std::lock_guard<std::mutex> l (instanceLock);
    deleted = false;
}

//==============================================================================
GenkiWaveDiscoverer::GenkiWaveDiscoverer()
    : adapter (std::make_shared<BleAdapter>())
{
    // The tree and property are captured by value because a posted handler runs after the
    // callback's references have ended. The copied ValueTree still refers to the same node, so a
    // late handler reads the node's current values.
    treeListener.propertyChanged = [this] (juce::ValueTree& tree, const juce::Identifier& property)
    {
        runOnMessageThread ([this, tree, property] { propertyChanged (tree, property); });
    };
    treeListener.childAdded = [this] (juce::ValueTree&, juce::ValueTree& child)
    {
        runOnMessageThread ([this, child] { childAdded (child); });
    };
    treeListener.childRemoved = [this] (juce::ValueTree&, juce::ValueTree& child, int)
    {
        runOnMessageThread ([this, child] { childRemoved (child); });
    };
    // Listening begins once all three callbacks are set. A status that was set earlier triggers no
    // callback, which is why it is read directly afterwards.
    treeListener.listenTo (adapter->getTree());

    // The radio may be on already.
    if ((int) adapter->getTree()[BleIds::status] == 2)
        propertyChanged (adapter->getTree(), BleIds::status);
}

GenkiWaveDiscoverer::~GenkiWaveDiscoverer()
{
    // Ends the scan while the adapter is still held, before the callbacks are taken down.
    juce::ValueTree scan (BleIds::SCAN);
    scan.setProperty (BleIds::shouldStart, false, nullptr);
    BleAdapter::issueCommand (adapter->getTree(), scan);

    treeListener.stopListening();
    treeListener.propertyChanged = nullptr;
    treeListener.childAdded = nullptr;
    treeListener.childRemoved = nullptr;
    *alive = false;

    {
        std::lock_guard<std::recursive_mutex> l (listenerLock);
        listeners.clear();
    }
}

// Runs the handler before returning when already on the message thread, otherwise posts it.
// Handlers hold a bare pointer to this object, so a posted one must first pass the alive check.
void GenkiWaveDiscoverer::runOnMessageThread (std::function<void()> handler)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        handler();
        return;
    }

    // A weak token does not prolong the flag's life: the lock fails once the discoverer is gone,
    // and the value is false once its destructor has cleared it.
    std::weak_ptr<bool> token = alive;
    juce::MessageManager::callAsync ([token, handler = std::move (handler)]
    {
        if (auto a = token.lock())
            if (*a)
                handler();
    });
}

void GenkiWaveDiscoverer::addListener (Listener* listener)
{
    // The mutex is recursive, so a listener may add or remove itself from inside a callback that
    // already holds the lock on the same thread.
    std::lock_guard<std::recursive_mutex> l (listenerLock);
    listeners.add (listener);
}

void GenkiWaveDiscoverer::removeListener (Listener* listener)
{
    std::lock_guard<std::recursive_mutex> l (listenerLock);
    listeners.remove (listener);
}

juce::String GenkiWaveDiscoverer::getUnavailableReason() const
{
    return adapter->getTree()[BleIds::statusMessage].toString();
}

bool GenkiWaveDiscoverer::isWave (const juce::ValueTree& node)
{
    // A node without a name yields an empty string and so does not match.
    return node[BleIds::name].toString().contains ("Wave");
}

//==============================================================================
void GenkiWaveDiscoverer::propertyChanged (juce::ValueTree tree, const juce::Identifier& property)
{
    if (tree.hasType (BleIds::BLUETOOTH_ADAPTER) && property == BleIds::status)
    {
        juce::ValueTree scan (BleIds::SCAN);
        // Only status 2 asks for a scan; a change to any other value sends the same command with
        // false, which stops it.
        scan.setProperty (BleIds::shouldStart, (int) tree[BleIds::status] == 2, nullptr);
        BleAdapter::issueCommand (tree, scan);
    }
    else if (tree.hasType (BleIds::BLUETOOTH_ADAPTER) && property == BleIds::statusMessage)
    {
        sendChangeMessage();   // the chooser shows why the radio cannot be used
    }
    else if (tree.hasType (BleIds::BLUETOOTH_DEVICE) && (property == BleIds::lastSeen || property == BleIds::name))
    {
        if (! isWave (tree))
            return;

        // A listed ring only has its sighting refreshed. An unlisted one is added only while its
        // node still has a parent, since a posted change may arrive after the node was removed and
        // would list a lost ring again.
        if (auto entry = findDevice (tree[BleIds::address].toString(), DiscoveredDevice::bluetooth))
        {
            if (property == BleIds::lastSeen)
                markSeen (*entry);
        }
        else if (tree.getParent().isValid())
        {
            // A ring whose name came in a later advertisement than its first one (the
            // system reports a peripheral before it knows its name) is offered now.
            childAdded (tree);
        }
    }
}

// The entry is stored before the listeners are called, so a listener that looks up the address in
// waveDiscovered finds it.
void GenkiWaveDiscoverer::childAdded (juce::ValueTree child)
{
    if (! isWave (child))
        return;

    const auto address = child[BleIds::address].toString();
    addOrUpdateBluetoothDevice (child[BleIds::name].toString(), address, portText);
    sendChangeMessage();

    std::lock_guard<std::recursive_mutex> l (listenerLock);
    listeners.call ([&] (Listener& li) { li.waveDiscovered (address); });
}

void GenkiWaveDiscoverer::childRemoved (juce::ValueTree child)
{
    if (! isWave (child))
        return;

    // A removed node keeps its properties, so the address can still be read here. The entry goes
    // first, and listeners told of the loss no longer find it in the list.
    const auto address = child[BleIds::address].toString();
    removeDiscoveredDevice (address);
    sendChangeMessage();

    std::lock_guard<std::recursive_mutex> l (listenerLock);
    listeners.call ([&] (Listener& li) { li.waveLost (address); });
}
