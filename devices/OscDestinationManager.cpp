/*
 * Keeps one shared list of OSC destinations, loaded and saved through callbacks. setStorage() has
 * to run before the first getInstance(), because the constructor calls the loader once.
 */
#include "devices/OscDestinationManager.h"

#include <atomic>
#include <mutex>

namespace
{
    // Recursive, so a loader that calls getInstance() while the instance is being constructed does
    // not deadlock on its own thread.
    std::recursive_mutex instanceLock;
    std::atomic<OscDestinationManager*> instance { nullptr };
    bool creating = false;   // guarded by instanceLock

    std::mutex storageLock;
    OscDestinationManager::Loader storageLoader;
    OscDestinationManager::Saver storageSaver;
}

OscDestinationManager* OscDestinationManager::getInstance()
{
    if (auto* m = instance.load())
        return m;

    std::lock_guard<std::recursive_mutex> sl (instanceLock);

    // Another thread may have created the instance while this one waited for the lock.
    if (auto* m = instance.load())
        return m;

    // Reached when construction calls back into here on the same thread; it gets null instead of
    // starting a second instance.
    if (creating)
        return nullptr;

    creating = true;
    auto* m = new OscDestinationManager();
    instance = m;
    creating = false;
    return m;
}

OscDestinationManager* OscDestinationManager::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void OscDestinationManager::deleteInstance()
{
    std::lock_guard<std::recursive_mutex> sl (instanceLock);
    // The pointer is cleared before the destructor runs, so getInstanceWithoutCreating() no longer
    // returns the dying object.
    delete instance.exchange (nullptr);
}

void OscDestinationManager::setStorage (Loader loader, Saver saver)
{
    std::lock_guard<std::mutex> sl (storageLock);
    storageLoader = std::move (loader);
    storageSaver = std::move (saver);
}

OscDestinationManager::OscDestinationManager()
{
    Loader loader;
    {
        std::lock_guard<std::mutex> sl (storageLock);
        // The callback is copied and run outside the lock, so it may call setStorage() itself.
        loader = storageLoader;
    }

    if (loader)
        destinationList = loader();

    // Anything but a destination list (nothing stored, text that is no tree) gives an
    // empty list; the next change stores the new list over it.
    if (! destinationList.hasType (OscDestinationIds::OSCDESTINATIONLIST))
        destinationList = juce::ValueTree (OscDestinationIds::OSCDESTINATIONLIST);

    destinationList.addListener (this);
}

OscDestinationManager::~OscDestinationManager()
{
    destinationList.removeListener (this);
}

void OscDestinationManager::store()
{
    Saver saver;
    {
        std::lock_guard<std::mutex> sl (storageLock);
        saver = storageSaver;
    }

    if (saver)
        saver (destinationList);
}

juce::ValueTree OscDestinationManager::findDestination (const juce::String& id) const
{
    // A destination without an id reads as empty text and would otherwise match an empty search.
    if (id.isEmpty())
        return {};

    for (const auto& child : destinationList)
        if (child.hasType (OscDestinationIds::OSCDESTINATION) && child[OscDestinationIds::uniqueId].toString() == id)
            return child;

    return {};
}

juce::String OscDestinationManager::createUniqueId()
{
    return juce::Uuid().toString();
}

juce::ValueTree OscDestinationManager::createDestination()
{
    // The new node has no parent yet; findDestination() sees it once the caller adds it to the
    // list.
    juce::ValueTree d (OscDestinationIds::OSCDESTINATION);
    d.setProperty (OscDestinationIds::name, "Destination", nullptr)
     .setProperty (OscDestinationIds::ipAddress, "127.0.0.1", nullptr)
     .setProperty (OscDestinationIds::port, 9000, nullptr)
     .setProperty (OscDestinationIds::uniqueId, createUniqueId(), nullptr);
    return d;
}
