#include "devices/DeviceInputMessageThreadReceiver.h"

#include "devices/DeviceManager.h"

#include <cmath>
#include <limits>

namespace
{
    /** Truncates towards zero; NaN gives 0 and out-of-range values the nearest int. */
    int truncateToInt (float v)
    {
        if (std::isnan (v))
            return 0;
        if (v >= 2147483647.0f)
            return std::numeric_limits<int>::max();
        if (v <= -2147483648.0f)
            return std::numeric_limits<int>::min();
        return (int) v;
    }

    std::shared_ptr<Device> findDevice (const std::weak_ptr<Device>& weakDevice, int uniqueId)
    {
        if (auto d = weakDevice.lock())
            return d;
        if (auto* dm = DeviceManager::getInstanceWithoutCreating())
            return dm->getDeviceWithId (uniqueId);
        return nullptr;
    }
}

//==============================================================================
DeviceInputClient::~DeviceInputClient()
{
    stopTimer();
}

void DeviceInputClient::inputValueReceived (int, const juce::String&, const InputChangeRecord& record)
{
    queue.push (record);   // dropped when full
}

void DeviceInputClient::timerCallback()
{
    auto self = shared_from_this();   // a callback may destroy the receiver, and with it our owner

    queue.drain ([this] (const InputChangeRecord& r)
    {
        if (receiver != nullptr)
            receiver->replay (r);
    });
}

//==============================================================================
DeviceInputMessageThreadReceiver::DeviceInputMessageThreadReceiver (Device& d)
    : device (&d),
      deviceUniqueId (d.getUniqueId()),
      client (std::make_shared<DeviceInputClient>()),
      weakDevice (d.weak_from_this())
{
    client->receiver = this;
}

DeviceInputMessageThreadReceiver::~DeviceInputMessageThreadReceiver()
{
    client->stopTimer();
    client->receiver = nullptr;
    client->detached = true;

    bool queued = false;

    if (auto* dm = DeviceManager::getInstanceWithoutCreating())
        queued = dm->callOnDeviceThread ([c = client, weak = weakDevice, id = deviceUniqueId]
        {
            if (auto d = findDevice (weak, id))
                d->removeListenerFromAllInputs (c.get());
        });

    if (! queued)
    {
        // No device-manager thread will run the job (quitting, or the queue is full):
        // unsubscribe now, under the device-list lock, so no listener list keeps a
        // pointer to a client that is about to go.
        if (auto d = findDevice (weakDevice, deviceUniqueId))
            d->removeListenerFromAllInputs (client.get());
    }
}

void DeviceInputMessageThreadReceiver::startReplayTimer (int intervalMs)
{
    client->startTimer (intervalMs);
}

void DeviceInputMessageThreadReceiver::listenToInput (const juce::Identifier& inputId)
{
    auto* dm = DeviceManager::getInstance();

    if (dm != nullptr && dm->isRunning())
        dm->callOnDeviceThread ([c = client, id = deviceUniqueId, inputId]
        {
            auto* m = DeviceManager::getInstanceWithoutCreating();
            if (m == nullptr)
                return;

            // Checked under the device-list lock, which an owner that goes while no job can
            // run takes to unsubscribe: a client is never added after it was detached.
            const juce::ScopedLock sl (m->getDeviceListLock());
            if (! c->detached)
                if (auto d = m->getDeviceWithId (id))
                    d->addInputListener (d->findFirstInputIndex (inputId), c.get());
        });

    int index = -1;
    if (dm != nullptr)
        if (auto d = dm->getDeviceWithId (deviceUniqueId))
        {
            // Devices with user-defined inputs rebuild them on the device-manager thread,
            // under the device-list lock; read them only under it.
            const juce::ScopedLock sl (dm->getDeviceListLock());
            index = d->findFirstInputIndex (inputId);
        }

    inputNames[index] = inputId;
}

void DeviceInputMessageThreadReceiver::requestResetOfListeners()
{
    auto* dm = DeviceManager::getInstance();
    if (dm == nullptr || ! dm->isRunning())
        return;

    dm->callOnDeviceThread ([c = client, id = deviceUniqueId]
    {
        auto* m = DeviceManager::getInstanceWithoutCreating();
        auto d = m != nullptr ? m->getDeviceWithId (id) : nullptr;
        if (d == nullptr)
            return;

        d->removeListenerFromAllInputs (c.get());

        // The receiver may be gone by the time this arrives: reach it through the client,
        // whose receiver pointer is cleared when the receiver is destroyed.
        juce::MessageManager::callAsync ([weak = std::weak_ptr<DeviceInputClient> (c)]
        {
            if (auto client = weak.lock())
                if (client->receiver != nullptr)
                    client->receiver->listenersWereReset();
        });
    });
}

void DeviceInputMessageThreadReceiver::replay (const InputChangeRecord& r)
{
    if (r.kind < InputKind::event || r.kind > InputKind::qualifierSet)
        return;

    const juce::Identifier id = inputNames[r.inputIndex];

    switch (r.kind)
    {
        case InputKind::movement:     movementValueReceived (id, r.value); break;
        case InputKind::event:        eventReceived (id, r.value); break;
        case InputKind::qualifier:    qualifierUpdate (id, truncateToInt (r.value)); break;
        case InputKind::qualifierSet: qualifierSetValueReceived (id, truncateToInt (r.value)); break;
        default: break;
    }
}
