/*
 * Finds micro:bits over Bluetooth LE, links to them and turns the bytes they send into calls on a
 * MicrobitLinkClient. The backend's callbacks do no work beyond posting jobs to one Queue, so the
 * central, the peripheral list and the scanning flag are used on that thread alone and need no
 * lock. A link moves through the handlers in turn: discovered, connected, services,
 * characteristics, then values. A disconnection starts the next scan. Shutting down must happen on
 * another thread than the queue's, and once it returns the client is not called any more.
 */
#include "devices/drivers/MicrobitConnectionManager.h"

#include <condition_variable>

using vorlet::BleCentralBackend;
namespace BleUuid = vorlet::BleUuid;
namespace U = MicrobitUuids;

namespace
{
    // Asked for on every connection. A service added here also needs its entry in
    // characteristicsOf, and its characteristics a branch in handleCharacteristics and in
    // handleValue.
    const juce::StringArray serviceUuids { U::deviceInformationService, U::accelerometerService, U::magnetometerService,
                                           U::ioPinService, U::buttonService, U::temperatureService };

    juce::StringArray characteristicsOf (const juce::String& service)
    {
        if (BleUuid::equal (service, U::deviceInformationService)) return { U::modelNumber };
        if (BleUuid::equal (service, U::accelerometerService))     return { U::accelerometerData };
        if (BleUuid::equal (service, U::buttonService))            return { U::buttonAState, U::buttonBState };
        if (BleUuid::equal (service, U::ioPinService))             return { U::pinData, U::pinAdConfiguration, U::pinIoConfiguration };
        if (BleUuid::equal (service, U::magnetometerService))      return { U::magnetometerBearing };
        if (BleUuid::equal (service, U::temperatureService))       return { U::temperature };
        return {};
    }
}

//==============================================================================
/** The serial delegate queue: one high-priority thread running posted jobs in order. */
class MicrobitConnectionManager::Queue : private juce::Thread
{
public:
    Queue() : juce::Thread ("micro:bit Bluetooth")
    {
        // Started in the body, when the mutex, the condition variable and the job list already
        // exist for run() to use.
        startThread (juce::Thread::Priority::high);
    }

    ~Queue() override
    {
        {
            // Set under the lock, so the thread cannot test the flag, miss the wake-up and then
            // sleep for good.
            std::lock_guard<std::mutex> l (lock);
            stopping = true;
        }
        wake.notify_all();
        stopThread (-1);   // the job in progress finishes; the rest are dropped
    }

    void post (std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            if (stopping)
                return;
            jobs.push_back (std::move (job));
        }
        wake.notify_all();
    }

    bool isQueueThread() const   { return juce::Thread::getCurrentThread() == this; }

private:
    void run() override
    {
        std::unique_lock<std::mutex> l (lock);
        while (! stopping)
        {
            if (jobs.empty())
            {
                wake.wait (l);
                continue;
            }

            auto job = std::move (jobs.front());
            jobs.pop_front();
            // Jobs run without the lock, so a job, or a backend callback made from inside it, can
            // post another without deadlock.
            l.unlock();
            job();
            job = nullptr;   // released outside the lock, on this thread
            l.lock();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

//==============================================================================
MicrobitConnectionManager::MicrobitConnectionManager (MicrobitLinkClient* client)
    : queue (std::make_unique<Queue>()), microbitManager (client)
{
    // The central is made on the queue, and its delegate set there.
    post ([this]
    {
        centralManager = BleCentralBackend::create();
        centralManager->setListener (this);
        const auto state = centralManager->getState();
        {
            std::lock_guard<std::mutex> l (radioMessageLock);
            radioMessage = centralManager->getStateMessage();
        }
        // Covers a radio that is on already; one switched on later starts its scan through
        // centralStateChanged.
        if (state == BleCentralBackend::State::poweredOn)
            doScan();
    });
}

MicrobitConnectionManager::~MicrobitConnectionManager()
{
    // Harmless after an earlier shutdown(): a second one finds no central and just passes through
    // the queue. The thread is then joined while the members its jobs use still exist.
    shutdown();
    queue.reset();
}

void MicrobitConnectionManager::post (std::function<void()> job)
{
    queue->post (std::move (job));
}

void MicrobitConnectionManager::shutdown()
{
    // On the queue's own thread the wait below would never end, as the job it waits for could not
    // start.
    jassert (! queue->isQueueThread());
    microbitManager = nullptr;   // from now on no call reaches the client

    juce::WaitableEvent done;
    post ([this, &done]
    {
        if (centralManager != nullptr)
        {
            // The listener is taken off before the central goes. Jobs already waiting behind this
            // one find a null central and do nothing with it.
            centralManager->stopScan();
            centralManager->setListener (nullptr);
            centralManager = nullptr;
        }
        peripherals.clear();
        scanning = false;
        done.signal();
    });

    // Also waits for the job in progress, which may be calling the client.
    done.wait (-1);
}

void MicrobitConnectionManager::waitUntilIdle()
{
    juce::WaitableEvent done;
    post ([&done] { done.signal(); });
    done.wait (10000);
}

void MicrobitConnectionManager::scanForPeriperals()
{
    post ([this] { doScan(); });
}

void MicrobitConnectionManager::doScan()
{
    if (centralManager == nullptr)
        return;
    scanning = true;
    centralManager->startScan ({});
}

//==============================================================================
void MicrobitConnectionManager::centralStateChanged (BleCentralBackend::State state)
{
    post ([this]
    {
        if (centralManager == nullptr)
            return;
        std::lock_guard<std::mutex> l (radioMessageLock);
        radioMessage = centralManager->getStateMessage();
    });

    if (state == BleCentralBackend::State::poweredOn)
        post ([this] { doScan(); });
}

juce::String MicrobitConnectionManager::getRadioMessage() const
{
    std::lock_guard<std::mutex> l (radioMessageLock);
    return radioMessage;
}

void MicrobitConnectionManager::advertisementReceived (const BleCentralBackend::Advertisement& ad)
{
    // The advertisement is copied into the job, as the reference may be gone when the job runs.
    // The callbacks below copy their arguments for the same reason.
    post ([this, ad] { handleDiscovered (ad); });
}

void MicrobitConnectionManager::peripheralConnected (const juce::String& id)
{
    post ([this, id] { handleConnected (id); });
}

void MicrobitConnectionManager::peripheralConnectFailed (const juce::String&)
{
    // Silent: scanning stays off until a disconnection, a power-on or the chooser.
}

void MicrobitConnectionManager::peripheralDisconnected (const juce::String& id)
{
    post ([this, id] { handleDisconnected (id); });
}

void MicrobitConnectionManager::servicesDiscovered (const juce::String& id, const juce::StringArray& services)
{
    post ([this, id, services] { handleServices (id, services); });
}

void MicrobitConnectionManager::characteristicsDiscovered (const juce::String& id, const juce::String&, const juce::StringArray& characteristics)
{
    post ([this, id, characteristics] { handleCharacteristics (id, characteristics); });
}

void MicrobitConnectionManager::valueUpdated (const juce::String& id, const juce::String& characteristic, const vorlet::BleBytes& value)
{
    post ([this, id, characteristic, value] { handleValue (id, characteristic, value); });
}

//==============================================================================
void MicrobitConnectionManager::handleDiscovered (const BleCentralBackend::Advertisement& ad)
{
    // Advertisements still on their way after the scan stopped are not taken: each
    // scan connects at most one micro:bit.
    if (centralManager == nullptr || ! scanning || microbitManager.load() == nullptr)
        return;

    // The name is matched as a part, because a micro:bit can advertise more after it, such as its
    // own short name in brackets.
    if (! ad.hasName || ! ad.name.contains ("BBC micro:bit"))
        return;

    // One that is linked or on its way is passed over, and the scan goes on for another.
    if (centralManager->getPeripheralState (ad.identifier) != BleCentralBackend::PeripheralState::disconnected)
        return;

    peripherals.addIfNotAlreadyThere (ad.identifier);
    centralManager->connect (ad.identifier);
    centralManager->stopScan();
    scanning = false;
}

void MicrobitConnectionManager::handleConnected (const juce::String& identifier)
{
    // The client hears of the link before any service is asked for, so it knows the id ahead of
    // the first values.
    if (auto* client = microbitManager.load())
        client->microbitConnected (getIDForPeripheral (identifier));

    if (centralManager != nullptr)
        centralManager->discoverServices (identifier, serviceUuids);
}

void MicrobitConnectionManager::handleDisconnected (const juce::String& identifier)
{
    if (auto* client = microbitManager.load())
        client->microbitDisconnected (getIDForPeripheral (identifier));

    doScan();   // in every case; without a central (after shutdown) it does nothing
}

void MicrobitConnectionManager::handleServices (const juce::String& identifier, const juce::StringArray& services)
{
    if (centralManager == nullptr)
        return;

    for (auto& service : services)
    {
        const auto wanted = characteristicsOf (service);
        // A service without an entry in characteristicsOf gives an empty list and is skipped, not
        // searched with nothing to look for.
        if (! wanted.isEmpty())
            centralManager->discoverCharacteristics (identifier, service, wanted);
    }
}

void MicrobitConnectionManager::handleCharacteristics (const juce::String& identifier, const juce::StringArray& characteristics)
{
    if (centralManager == nullptr)
        return;

    for (auto& c : characteristics)
    {
        if (BleUuid::equal (c, U::pinData))
        {
            // Notifications bring later changes; the extra read asks for the state the pins are in
            // at connection.
            centralManager->setNotify (identifier, c, true);
            centralManager->read (identifier, c);
        }
        else if (BleUuid::equal (c, U::pinAdConfiguration))
        {
            centralManager->writeWithResponse (identifier, c, { 0x00, 0x00, 0x00, 0x00 });   // every pin digital
        }
        else if (BleUuid::equal (c, U::pinIoConfiguration))
        {
            // One bit per pin, lowest byte first, with 1 for input. 0xdf has bit 5 clear, which is
            // pin 5; 0xf7 has bit 3 clear in the second byte, 8 + 3, which is pin 11.
            centralManager->writeWithResponse (identifier, c, { 0xdf, 0xf7, 0xff, 0xff });   // inputs but pins 5 and 11
        }
        else if (BleUuid::contains ({ U::accelerometerData, U::buttonAState, U::buttonBState, U::magnetometerBearing,
                                      U::modelNumber, U::temperature }, c))
        {
            centralManager->setNotify (identifier, c, true);
        }
    }
}

// The bytes 00 01 03 00 report pin 0 as true and pin 3 as false. The pin is read as signed, so
// 0xff arrives as -1 and receivers must check the range. Testing offset + 1 avoids subtracting
// from an unsigned size, which would wrap on an empty value.
void MicrobitConnectionManager::decodePinData (const vorlet::BleBytes& value, const std::function<void (int, bool)>& report)
{
    // Pairs of (pin, value); a trailing odd byte has no value and is not read.
    for (size_t offset = 0; offset + 1 < value.size(); offset += 2)
        report ((int) (int8_t) value[offset], value[offset + 1] != 0);
}

void MicrobitConnectionManager::handleValue (const juce::String& identifier, const juce::String& characteristic, const vorlet::BleBytes& value)
{
    static const juce::StringArray handled { U::accelerometerData, U::buttonAState, U::buttonBState, U::pinData,
                                             U::magnetometerBearing, U::temperature, U::modelNumber };
    if (centralManager == nullptr || ! BleUuid::contains (handled, characteristic))
        return;

    // One more read for every update.
    centralManager->read (identifier, characteristic);

    // Loaded once, so the test and the calls below use the same pointer even if shutdown() clears
    // the member meanwhile. shutdown() waits for this job, so its caller must keep the client
    // alive until it returns.
    auto* client = microbitManager.load();
    if (client == nullptr)
        return;

    const auto id = getIDForPeripheral (identifier);
    // Little-endian and signed: 00 fc is 0xfc00, which becomes -1024. It checks no length, so each
    // caller must first see that byte i + 1 exists.
    auto s16 = [&] (size_t i) { return (int) (int16_t) (uint16_t) (value[i] | (value[i + 1] << 8)); };

    if (BleUuid::equal (characteristic, U::accelerometerData))
    {
        // Three values of two bytes, x, y and z; a shorter packet is dropped whole.
        if (value.size() >= 6)
            client->accelerometerDataReceived (id, s16 (0), s16 (2), s16 (4));
    }
    else if (BleUuid::equal (characteristic, U::buttonAState) || BleUuid::equal (characteristic, U::buttonBState))
    {
        if (! value.empty())
            client->buttonStateReceived (id, BleUuid::equal (characteristic, U::buttonAState) ? 0 : 1, (int) value[0]);
    }
    else if (BleUuid::equal (characteristic, U::pinData))
    {
        decodePinData (value, [&] (int pin, bool state) { client->pinStateReceived (id, pin, state); });
    }
    else if (BleUuid::equal (characteristic, U::magnetometerBearing))
    {
        // Unsigned, unlike the axes: 0e 01 is 14 + 256, a bearing of 270.
        if (value.size() >= 2)
            client->magnetometerBearingReceived (id, (int) (uint16_t) (value[0] | (value[1] << 8)));
    }
    // The model number is read with the rest of the device information but used for
    // nothing: its bytes, whatever a peripheral sends, are not decoded.
}
