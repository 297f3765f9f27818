#pragma once

#include "devices/DiscoveredDevice.h"
#include "devices/drivers/genki/BleAdapter.h"
#include "devices/drivers/genki/ValueTreeListener.h"
#include "model/OrderedListenerList.h"

#include <mutex>

/** The process-wide discoverer of Genki Wave rings.

    It owns the Bluetooth LE adapter of the rings, scans while the radio is on, lists
    every peripheral whose advertised name contains "Wave" (case-sensitive) as a
    Bluetooth entry under its address, and tells the ring devices when a ring comes
    into view (its adapter node appears, or its node gets such a name from a later
    advertisement) or goes out of it (the node is removed: the adapter forgets a ring
    that is not connected and unseen for 5000 ms, or whose connection was lost).

    Created on first use; deleted with the DeviceManager at shutdown, after which
    getInstance() yields null for the rest of the run. The list and the adapter live on
    the message thread; the listener list is guarded by its own lock, which is also held
    while the listeners are called.
*/
class GenkiWaveDiscoverer : public DiscoveredDeviceManager
{
public:
    /** Observer of rings coming and going; implemented by the ring device. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveDiscovered (const juce::String& address) = 0;
        virtual void waveLost (const juce::String& address) = 0;
    };

    /** The discoverer, created on first use; null after it was deleted at shutdown (and
        during its own construction). */
    static GenkiWaveDiscoverer* getInstance();

    /** Deletes the instance (registered with the DeviceManager's shutdown). */
    static void deleteInstance();

    /** Lets getInstance() create a discoverer again after deleteInstance (tests). */
    static void allowRecreationForTesting();

    ~GenkiWaveDiscoverer() override;

    juce::ValueTree getAdapterTree() const                      { return adapter->getTree(); }
    std::shared_ptr<genki::BleAdapter> getAdapter() const       { return adapter; }

    /** Adding ignores a listener that is present. Any thread; takes the listener lock. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Why the adapter cannot scan (empty while the radio is on); message thread. */
    juce::String getUnavailableReason() const override;

    /** The text every Wave entry carries as its port. */
    static constexpr const char* portText = "bluetooth";

private:
    GenkiWaveDiscoverer();

    void runOnMessageThread (std::function<void()> handler);
    void propertyChanged (juce::ValueTree tree, const juce::Identifier& property);
    void childAdded (juce::ValueTree child);
    void childRemoved (juce::ValueTree child);

    static bool isWave (const juce::ValueTree& node);

    std::shared_ptr<genki::BleAdapter> adapter;
    genki::ValueTreeListener treeListener;
    std::recursive_mutex listenerLock;
    OrderedListenerList<Listener> listeners;   // guarded by listenerLock
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (GenkiWaveDiscoverer)
};
