/*
 * Keeps one manager between the micro:bit link and its listeners. getInstance() builds it outside
 * its own lock and hands a deleter to DeviceManager; the constructor starts the link and a first
 * scan. Events arrive on the link's queue and part there: data goes straight to the listeners
 * under the lock, while connection changes are posted and reach connectionChanged() on the message
 * thread. Posted jobs hold the shared Impl weakly, so they may outlive the manager.
 */
#include "devices/drivers/MicrobitManager.h"

#include "devices/DeviceManager.h"

#include <mutex>

namespace
{
    std::mutex instanceLock;
    std::atomic<MicrobitManager*> instance { nullptr };
    bool creating = false;   // guarded by instanceLock
}

/** What posted connection changes hold: they find the manager through it, or nothing
    once the manager is gone. */
struct MicrobitManager::Impl
{
    std::atomic<MicrobitManager*> owner { nullptr };
    std::unique_ptr<MicrobitConnectionManager> link;
};

//==============================================================================
MicrobitManager* MicrobitManager::getInstance()
{
    if (auto* m = instance.load())
        return m;

    std::unique_lock<std::mutex> l (instanceLock);
    if (auto* m = instance.load())
        return m;
    // Another call is still inside the constructor. A call made from within that constructor would
    // wait for ever here, so callers get null and must cope with it.
    if (creating)
        return nullptr;

    creating = true;
    // The mutex is not recursive, so it is released while the constructor runs: code reached from
    // there may call getInstance() again and finds creating set.
    l.unlock();
    auto* created = new MicrobitManager();
    l.lock();
    creating = false;
    instance = created;
    l.unlock();

    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::microbitManager,
                                              [] { MicrobitManager::deleteInstance(); });
    return created;
}

MicrobitManager* MicrobitManager::getInstanceWithoutCreating()
{
    return instance.load();
}

void MicrobitManager::deleteInstance()
{
    MicrobitManager* m;
    {
        std::lock_guard<std::mutex> l (instanceLock);
        // The pointer is cleared before the delete, so this manager can no longer be fetched while
        // it is destroyed, and a second call deletes null, which does nothing.
        m = instance.exchange (nullptr);
    }
    delete m;
}

//==============================================================================
MicrobitManager::MicrobitManager()
    : impl (std::make_shared<Impl>())
{
    // Set before the link exists, because a posted change that finds no owner is dropped.
    impl->owner = this;
    impl->link = std::make_unique<MicrobitConnectionManager> (this);
    impl->link->scanForPeriperals();
}

MicrobitManager::~MicrobitManager()
{
    impl->owner = nullptr;    // posted connection changes find no manager
    impl->link->shutdown();   // no data call is running or will come

    {
        const juce::ScopedLock sl (lock);
        listeners.clear();
    }

    MicrobitManager* self = this;
    // Clears the pointer only if it still names this manager: after deleteInstance() it is null
    // already, or names a newer one that has to stay.
    instance.compare_exchange_strong (self, nullptr);
    impl->link.reset();
}

juce::String MicrobitManager::getUnavailableReason() const
{
    return impl->link != nullptr ? impl->link->getRadioMessage() : juce::String();
}

MicrobitConnectionManager& MicrobitManager::getLink() const
{
    return *impl->link;
}

void MicrobitManager::startScanning()
{
    impl->link->scanForPeriperals();
}

void MicrobitManager::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.add (listener);
}

void MicrobitManager::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.remove (listener);
}

//==============================================================================
void MicrobitManager::microbitConnected (const std::string& id)
{
    postConnectionChange (id, true);
}

void MicrobitManager::microbitDisconnected (const std::string& id)
{
    postConnectionChange (id, false);
}

void MicrobitManager::postConnectionChange (const std::string& id, bool connected)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    std::weak_ptr<Impl> weak = impl;
    juce::MessageManager::callAsync ([weak, id, connected]
    {
        if (auto i = weak.lock())
            if (auto* owner = i->owner.load())
                owner->connectionChanged (id, connected);
    });
}

void MicrobitManager::connectionChanged (const std::string& id, bool connected)
{
    const auto identifier = juce::String (id);

    // The list and the change message come before the listener calls, so a listener that looks up
    // the micro:bit finds the new state.
    if (connected)
        addOrUpdateBluetoothDevice (entryName, identifier, entryKind);
    else
        removeDiscoveredDevice (identifier);

    sendChangeMessage();

    const juce::ScopedLock sl (lock);
    listeners.call ([&] (Listener& l)
    {
        if (connected)
            l.microbitConnected (id);
        else
            l.microbitDisconnected (id);
    });
}

void MicrobitManager::accelerometerDataReceived (const std::string& id, int x, int y, int z)
{
    const juce::ScopedLock sl (lock);
    listeners.call ([&] (Listener& l) { l.accelerometerDataReceived (id, x, y, z); });
}

void MicrobitManager::pinStateReceived (const std::string& id, int pin, bool state)
{
    const juce::ScopedLock sl (lock);
    listeners.call ([&] (Listener& l) { l.pinStateReceived (id, pin, state); });
}

void MicrobitManager::magnetometerBearingReceived (const std::string& id, int bearing)
{
    const juce::ScopedLock sl (lock);
    listeners.call ([&] (Listener& l) { l.magnetometerBearingReceived (id, bearing); });
}

void MicrobitManager::buttonStateReceived (const std::string& id, int button, int state)
{
    auto& states = buttonStates[id];
    // A micro:bit not seen before starts with both buttons at 0, so the reports 0, 1, 1, 0 for one
    // button pass on only the 1 and the last 0. Button numbers other than 0 and 1 are dropped.
    int* stored = button == 0 ? &states.a : (button == 1 ? &states.b : nullptr);
    if (stored == nullptr || *stored == state)
        return;

    {
        const juce::ScopedLock sl (lock);
        listeners.call ([&] (Listener& l) { l.buttonStateReceived (id, button, state); });
    }
    *stored = state;
}
