/*
 * Plays a Bluetooth LE central and its peripherals in memory, with one worker thread in place of
 * the radio. Requests are recorded at once and then queued with a latency; the worker runs the
 * queue in order of due time, looks the peripheral up by identifier, changes its state and reports
 * to the listener. Peripherals send values back through the same queue. queueLock guards the
 * queue, stateLock the peripherals' states and the records, and listenerLock the listener.
 * Listener calls and peripheral hooks are made without stateLock, because they may call back into
 * the central.
 */
#include "platform/SimulatedBleCentral.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace vorlet
{

//==============================================================================
void SimulatedBlePeripheral::notify (const juce::String& characteristicUuid, const BleBytes& value)
{
    // Without a subscription for this characteristic the value is dropped silently, with no error
    // to the sender.
    if (central == nullptr || ! isConnected() || ! isNotifying (characteristicUuid))
        return;

    auto* c = central;
    const auto id = getIdentifier();
    // Remembering the connection's number ties the value to it. If the link ends and a new one
    // starts within the latency, the state reads connected again but the number differs, and the
    // old value is not delivered.
    const auto number = connectionNumber;
    // Holding a shared pointer keeps the peripheral alive until the work has run. It must
    // therefore be owned by a shared_ptr.
    c->schedule (c->latencyMs, [c, self = shared_from_this(), id, number, characteristicUuid, value]
    {
        if (! self->isConnected() || self->connectionNumber != number)
            return;   // lost on the way
        c->deliver ([&] (BleCentralBackend::Listener& l) { l.valueUpdated (id, characteristicUuid, value); });
    });
}

void SimulatedBlePeripheral::afterWhileConnected (double delayMs, std::function<void()> fn)
{
    if (central == nullptr)
        return;

    // The connection is checked when the time comes, not now. Called before a connection exists,
    // fn won't run later either, since connecting raises the number.
    const auto number = connectionNumber;
    central->schedule (delayMs, [self = shared_from_this(), number, fn = std::move (fn)]
    {
        if (self->isConnected() && self->connectionNumber == number)
            fn();
    });
}

bool SimulatedBlePeripheral::isConnected() const noexcept
{
    return state == BleCentralBackend::PeripheralState::connected;
}

bool SimulatedBlePeripheral::isNotifying (const juce::String& characteristicUuid) const
{
    // setNotify() stores the normalised spelling, so the lookup has to use it too.
    return notifying.count (BleUuid::normalise (characteristicUuid)) > 0;
}

bool SimulatedBlePeripheral::hasCharacteristic (const juce::String& characteristicUuid) const
{
    for (auto& s : services)
        if (BleUuid::contains (s.characteristics, characteristicUuid))
            return true;
    return false;
}

juce::String SimulatedBlePeripheral::getIdentifier() const
{
    return makeBlePeripheralIdentifier (SimulatedBleCentral::adapterAddress, address);
}

//==============================================================================
SimulatedBleCentral::SimulatedBleCentral()
{
    thread = std::thread ([this] { threadLoop(); });
    threadId = thread.get_id();
}

SimulatedBleCentral::~SimulatedBleCentral()
{
    {
        std::lock_guard<std::mutex> l (queueLock);
        // Set under the lock, so the worker can't miss it between testing the flag and going to
        // sleep.
        stopping = true;
    }
    wake.notify_all();
    thread.join();

    events.clear();   // work still queued may hold peripherals
    std::lock_guard<std::mutex> l (stateLock);
    // Others may still share these peripherals. With a null central, their notify() and
    // afterWhileConnected() return at once instead of reaching a destroyed object.
    for (auto& p : peripherals)
        p->central = nullptr;
}

// Sleeps until the earliest entry is due, and looks at the queue afresh after each wake-up,
// because a newer entry may be due sooner or the wake-up may have had no cause. Entries still
// queued when stopping is set are not run.
void SimulatedBleCentral::threadLoop()
{
    std::unique_lock<std::mutex> l (queueLock);

    while (! stopping)
    {
        if (events.empty())
        {
            wake.wait (l);
            continue;
        }

        const auto due = events.begin()->first.first;
        if (Clock::now() < due)
        {
            wake.wait_until (l, due);
            continue;
        }

        auto fn = std::move (events.begin()->second);
        events.erase (events.begin());
        // The lock is released while the work runs, since that work often calls schedule(), which
        // takes the same lock.
        l.unlock();
        fn();
        l.lock();
    }
}

// Queues work for the central's thread. Fractions of a millisecond count (7.5 ms becomes 7500
// microseconds) and a negative delay means now. Once the central is stopping, the work is dropped.
void SimulatedBleCentral::schedule (double delayMs, std::function<void()> fn)
{
    const auto due = Clock::now() + std::chrono::microseconds ((int64_t) (juce::jmax (0.0, delayMs) * 1000.0));
    {
        std::lock_guard<std::mutex> l (queueLock);
        if (stopping)
            return;
        // The sequence number keeps entries with the same due time in the order they were
        // scheduled.
        events.emplace (std::make_pair (due, nextSequence++), std::move (fn));
    }
    wake.notify_all();
}

// The lock is held during the call, so setListener() from another thread waits for a running
// callback, and the old listener gets no call after it returns. The lock is recursive so that a
// listener may replace itself from inside a callback. Call this without stateLock.
void SimulatedBleCentral::deliver (std::function<void (Listener&)> call)
{
    std::lock_guard<std::recursive_mutex> l (listenerLock);
    if (listener != nullptr)
        call (*listener);
}

// Takes stateLock, which is not recursive; code that already holds it adds to requestLog directly.
void SimulatedBleCentral::log (const juce::String& entry)
{
    std::lock_guard<std::mutex> l (stateLock);
    requestLog.push_back (entry);
}

// Returns a shared pointer, so the peripheral stays valid after the lock is released even if it is
// removed meanwhile. Don't call this with stateLock held.
std::shared_ptr<SimulatedBlePeripheral> SimulatedBleCentral::find (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> l (stateLock);
    for (auto& p : peripherals)
        if (p->getIdentifier() == identifier)
            return p;
    return nullptr;
}

bool SimulatedBleCentral::isCentralThread() const
{
    return std::this_thread::get_id() == threadId;
}

//==============================================================================
void SimulatedBleCentral::setListener (Listener* newListener)
{
    std::lock_guard<std::recursive_mutex> l (listenerLock);
    listener = newListener;
}

BleCentralBackend::State SimulatedBleCentral::getState()
{
    std::lock_guard<std::mutex> l (stateLock);
    return state;
}

BleCentralBackend::PeripheralState SimulatedBleCentral::getPeripheralState (const juce::String& identifier)
{
    std::lock_guard<std::mutex> l (stateLock);
    // Searches here instead of through find(), so that the state is read under the same lock. An
    // unknown identifier counts as disconnected.
    for (auto& p : peripherals)
        if (p->getIdentifier() == identifier)
            return p->state;
    return PeripheralState::disconnected;
}

void SimulatedBleCentral::startScan (const juce::StringArray& serviceFilter)
{
    int generation;
    {
        std::lock_guard<std::mutex> l (stateLock);
        // The request is logged even when the adapter is not powered on, whereas scanStarts counts
        // just the scans that began.
        requestLog.push_back ("startScan");
        if (state != State::poweredOn)
            return;
        scanning = true;
        scanFilter = serviceFilter;
        // Each scan runs as a chain of ticks that carry its number. If this start gives 5,
        // stopScan() makes it 6 and the next start 7; a tick still queued with 5 then ends, and
        // two chains can't run side by side.
        generation = ++scanGeneration;
        ++scanStarts;
    }

    schedule (0, [this, generation] { advertiseTick (generation); });
}

void SimulatedBleCentral::stopScan()
{
    // At once, as a system stack does: no advertisement is reported after the call.
    std::lock_guard<std::mutex> l (stateLock);
    requestLog.push_back ("stopScan");
    scanning = false;
    ++scanGeneration;
}

// One round of advertisements, which queues the next. The reports are gathered under stateLock and
// delivered after it is released, so a listener may stop the scan or connect from its callback.
void SimulatedBleCentral::advertiseTick (int generation)
{
    std::vector<Advertisement> adverts;
    double interval;
    {
        std::lock_guard<std::mutex> l (stateLock);
        if (! scanning || generation != scanGeneration)
            return;

        for (auto& p : peripherals)
        {
            if (! p->advertising || p->state != PeripheralState::disconnected)
                continue;

            // An empty filter lets every advertising peripheral through; otherwise one matching
            // service is enough, and a peripheral without services is left out.
            bool offered = scanFilter.isEmpty();
            for (auto& s : p->services)
                offered = offered || BleUuid::contains (scanFilter, s.uuid);

            if (offered)
                adverts.push_back ({ p->getIdentifier(), p->name, p->hasName, -60 });
        }
        interval = advertisingIntervalMs;
    }

    for (auto& a : adverts)
    {
        {
            // Stop reporting as soon as the listener stopped the scan (a real stack does so too).
            std::lock_guard<std::mutex> l (stateLock);
            if (! scanning || generation != scanGeneration)
                return;
        }
        deliver ([&] (Listener& l) { l.advertisementReceived (a); });
    }

    // Queued even if the last callback stopped the scan; the check at the top then ends the chain.
    schedule (interval, [this, generation] { advertiseTick (generation); });
}

// Marks the peripheral as connecting at once and completes the attempt one latency later on the
// central's thread. An unknown, refusing or already connected peripheral brings no callback, so a
// caller that needs a time limit has to keep its own.
void SimulatedBleCentral::connect (const juce::String& identifier)
{
    log ("connect");
    {
        // Like a system stack, the peripheral reads "connecting" from the request on.
        std::lock_guard<std::mutex> l (stateLock);
        for (auto& p : peripherals)
            if (p->getIdentifier() == identifier && p->state == PeripheralState::disconnected)
                p->state = PeripheralState::connecting;
    }

    schedule (latencyMs, [this, identifier]
    {
        auto p = find (identifier);
        if (p == nullptr)
            return;   // not in range: the attempt waits, as a real one would

        {
            std::lock_guard<std::mutex> l (stateLock);
            if (state != State::poweredOn || p->state == PeripheralState::connected)
                return;

            if (! p->acceptsConnections)
            {
                p->state = PeripheralState::connecting;   // waits for ever, until cancelled
                return;
            }

            p->state = PeripheralState::connected;
            // The new number makes values and timed work left from an earlier connection void, and
            // subscriptions start empty, so the client has to enable notifications again.
            ++p->connectionNumber;
            p->notifying.clear();
        }

        // The peripheral's own hook runs before the listener hears of the connection, so it can
        // prepare itself before requests made in answer arrive.
        p->connected();
        const int size = p->maximumWriteSize;
        deliver ([&] (Listener& l) { l.peripheralConnected (identifier); });
        deliver ([&] (Listener& l) { l.maximumWriteSizeChanged (identifier, size); });
    });
}

// The common end of a connection, whether asked for, dropped, or caused by removal or the adapter.
// An attempt that was still connecting goes back to disconnected without a hook or callback. When
// the link was lost, peripheralLost comes before peripheralDisconnected.
void SimulatedBleCentral::endConnection (SimulatedBlePeripheral& p, bool report, bool lost)
{
    bool wasConnected;
    const auto identifier = p.getIdentifier();
    {
        std::lock_guard<std::mutex> l (stateLock);
        wasConnected = p.state == PeripheralState::connected;
        p.state = PeripheralState::disconnected;
        p.notifying.clear();
        // Writes still under way lose their count here; writeWithResponse() allows for the missing
        // entry when they finish.
        unacknowledged.erase (identifier);
    }

    if (wasConnected)
    {
        p.disconnected();
        if (report && lost)
            deliver ([&] (Listener& l) { l.peripheralLost (identifier); });
        if (report)
            deliver ([&] (Listener& l) { l.peripheralDisconnected (identifier); });
    }
}

void SimulatedBleCentral::disconnect (const juce::String& identifier)
{
    log ("disconnect");
    schedule (latencyMs, [this, identifier]
    {
        if (auto p = find (identifier))
            endConnection (*p, true, false);
    });
}

void SimulatedBleCentral::discoverServices (const juce::String& identifier, const juce::StringArray& serviceFilter)
{
    log ("discoverServices");
    schedule (latencyMs, [this, identifier, serviceFilter]
    {
        auto p = find (identifier);
        // A request to a peripheral that is gone or not connected gets no answer at all, not an
        // empty list.
        if (p == nullptr || ! p->isConnected())
            return;

        juce::StringArray found;
        // With a filter, the services come back in the peripheral's own order and spelling, not
        // the filter's.
        for (auto& s : p->services)
            if (serviceFilter.isEmpty() || BleUuid::contains (serviceFilter, s.uuid))
                found.add (s.uuid);

        deliver ([&] (Listener& l) { l.servicesDiscovered (identifier, found); });
    });
}

void SimulatedBleCentral::discoverCharacteristics (const juce::String& identifier, const juce::String& serviceUuid,
                                                   const juce::StringArray& characteristicFilter)
{
    log ("discoverCharacteristics " + BleUuid::normalise (serviceUuid));
    schedule (latencyMs, [this, identifier, serviceUuid, characteristicFilter]
    {
        auto p = find (identifier);
        if (p == nullptr || ! p->isConnected())
            return;

        for (auto& s : p->services)
        {
            if (! BleUuid::equal (s.uuid, serviceUuid))
                continue;

            juce::StringArray found;
            for (auto& c : s.characteristics)
                if (characteristicFilter.isEmpty() || BleUuid::contains (characteristicFilter, c))
                    found.add (c);

            // Reported even when no characteristic passed the filter. If the service itself isn't
            // there, the loop ends without a callback.
            deliver ([&] (Listener& l) { l.characteristicsDiscovered (identifier, s.uuid, found); });
            return;
        }
    });
}

void SimulatedBleCentral::setNotify (const juce::String& identifier, const juce::String& characteristicUuid, bool enable)
{
    log ("setNotify " + BleUuid::normalise (characteristicUuid) + (enable ? " on" : " off"));
    schedule (latencyMs, [this, identifier, characteristicUuid, enable]
    {
        auto p = find (identifier);
        if (p == nullptr || ! p->isConnected() || ! p->hasCharacteristic (characteristicUuid))
            return;

        {
            std::lock_guard<std::mutex> l (stateLock);
            if (enable)
                p->notifying.insert (BleUuid::normalise (characteristicUuid));
            else
                p->notifying.erase (BleUuid::normalise (characteristicUuid));
        }

        // The subscription is stored first, then confirmed to the listener, then announced to the
        // peripheral. A peripheral that sends a value from its hook therefore passes the
        // isNotifying() check, and the value follows the confirmation.
        deliver ([&] (Listener& l) { l.notificationStateChanged (identifier, characteristicUuid, enable); });
        p->notificationsChanged (characteristicUuid, enable);
    });
}

void SimulatedBleCentral::read (const juce::String& identifier, const juce::String& characteristicUuid)
{
    {
        std::lock_guard<std::mutex> l (stateLock);
        // Counts requests, including those that will get no answer.
        ++readCounts[identifier + "/" + BleUuid::normalise (characteristicUuid)];
    }

    schedule (latencyMs, [this, identifier, characteristicUuid]
    {
        auto p = find (identifier);
        if (p == nullptr || ! p->isConnected() || ! p->hasCharacteristic (characteristicUuid))
            return;

        // The peripheral may return no value, and the read then stays unanswered.
        if (auto value = p->readRequested (characteristicUuid))
            deliver ([&] (Listener& l) { l.valueUpdated (identifier, characteristicUuid, *value); });
    });
}

// Unlike a read, a write is answered in every case once its latency has passed: writeDone carries
// false when the peripheral is gone, lacks the characteristic, refuses the value or can't take its
// size.
void SimulatedBleCentral::writeWithResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value)
{
    {
        std::lock_guard<std::mutex> l (stateLock);
        auto& waiting = unacknowledged[identifier];
        // Records how many earlier writes to this peripheral were still unanswered. Three writes
        // in a row, made before the first answer, record 0, 1 and 2, which shows whether a client
        // waits its turn.
        writes.push_back ({ identifier, characteristicUuid, value, waiting });
        ++waiting;
        requestLog.push_back ("write " + BleUuid::normalise (characteristicUuid));
    }

    schedule (latencyMs, [this, identifier, characteristicUuid, value]
    {
        auto p = find (identifier);
        // With a maximum of 20 bytes, a value of 21 fails here and written() is not called.
        bool ok = p != nullptr && p->isConnected() && p->hasCharacteristic (characteristicUuid)
                    && (int) value.size() <= p->maximumWriteSize;

        if (ok)
            ok = p->written (characteristicUuid, value);

        {
            std::lock_guard<std::mutex> l (stateLock);
            auto it = unacknowledged.find (identifier);
            // The entry may have been erased with the connection, so the count is lowered only if
            // it is there and above zero. This happens before writeDone, so a client that writes
            // again from that callback isn't counted as overlapping.
            if (it != unacknowledged.end() && it->second > 0)
                --it->second;
        }

        deliver ([&] (Listener& l) { l.writeDone (identifier, characteristicUuid, ok); });
    });
}

//==============================================================================
void SimulatedBleCentral::addPeripheral (std::shared_ptr<SimulatedBlePeripheral> peripheral)
{
    // Takes effect on the central's thread, so the peripheral may not be found yet when this
    // returns; runAndWait() or settle() can be used to wait for it.
    post ([this, peripheral]
    {
        std::lock_guard<std::mutex> l (stateLock);
        peripheral->central = this;
        peripherals.push_back (peripheral);
    });
}

void SimulatedBleCentral::removePeripheral (const std::shared_ptr<SimulatedBlePeripheral>& peripheral)
{
    post ([this, peripheral]
    {
        // Ended before the lock is taken, because endConnection() takes stateLock itself and calls
        // the listener.
        endConnection (*peripheral, true);
        std::lock_guard<std::mutex> l (stateLock);
        peripherals.erase (std::remove (peripherals.begin(), peripherals.end(), peripheral), peripherals.end());
    });
}

void SimulatedBleCentral::dropConnection (const std::shared_ptr<SimulatedBlePeripheral>& peripheral)
{
    post ([this, peripheral] { endConnection (*peripheral, true); });
}

void SimulatedBleCentral::setMaximumWriteSize (const std::shared_ptr<SimulatedBlePeripheral>& peripheral, int bytes)
{
    post ([this, peripheral, bytes]
    {
        // Stored whether or not there is a connection; without one, the listener learns the size
        // when it next connects.
        peripheral->maximumWriteSize = bytes;
        if (peripheral->isConnected())
        {
            const auto id = peripheral->getIdentifier();
            deliver ([&] (Listener& l) { l.maximumWriteSizeChanged (id, bytes); });
        }
    });
}

void SimulatedBleCentral::setState (State newState)
{
    post ([this, newState]
    {
        std::vector<std::shared_ptr<SimulatedBlePeripheral>> all;
        {
            std::lock_guard<std::mutex> l (stateLock);
            state = newState;
            if (newState != State::poweredOn)
            {
                scanning = false;
                // Ends the running chain of ticks, as stopScan() does. Powering on again doesn't
                // resume the scan; the client has to start a new one.
                ++scanGeneration;
            }
            // A copy, because endConnection() needs stateLock and its callbacks must run without
            // it.
            all = peripherals;
        }

        if (newState != State::poweredOn)
            for (auto& p : all)
                endConnection (*p, true);

        // The listener hears of the ended connections first and of the new adapter state last,
        // although getState() already gives the new state during those callbacks.
        deliver ([&] (Listener& l) { l.centralStateChanged (newState); });
    });
}

void SimulatedBleCentral::setLatencyMs (double ms)
{
    // Applies to work scheduled from now on; entries already queued keep their due time.
    latencyMs = ms;
}

void SimulatedBleCentral::setAdvertisingIntervalMs (double ms)
{
    advertisingIntervalMs = ms;
}

void SimulatedBleCentral::post (std::function<void()> fn, double delayMs)
{
    schedule (delayMs, std::move (fn));
}

void SimulatedBleCentral::runAndWait (std::function<void()> fn)
{
    // On the central's own thread this would wait for work that can't start until the wait is
    // over.
    jassert (! isCentralThread());
    juce::WaitableEvent done;
    schedule (0, [&] { fn(); done.signal(); });
    done.wait (10000);
}

void SimulatedBleCentral::settle()
{
    // Two rounds: work that was due, then the results it scheduled one latency later.
    for (int round = 0; round < 2; ++round)
    {
        juce::WaitableEvent done;
        // An empty marker queued one latency from now runs after the requests already queued with
        // that latency. At 10 ms the two rounds take about 20 ms. Work with longer delays, such as
        // a peripheral's timers, is not waited for.
        schedule (latencyMs, [&] { done.signal(); });
        done.wait (10000);
    }
}

//==============================================================================
std::vector<SimulatedBleCentral::Write> SimulatedBleCentral::getWrites() const
{
    std::lock_guard<std::mutex> l (stateLock);
    // Returns a copy, so the caller can go through it while the central's thread adds more.
    return writes;
}

std::vector<juce::String> SimulatedBleCentral::getRequestLog() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return requestLog;
}

int SimulatedBleCentral::getReadCount (const juce::String& identifier, const juce::String& characteristicUuid) const
{
    std::lock_guard<std::mutex> l (stateLock);
    // The key is built as in read(). Looking it up with find() leaves no entry behind for a
    // characteristic that was never read.
    auto it = readCounts.find (identifier + "/" + BleUuid::normalise (characteristicUuid));
    return it != readCounts.end() ? it->second : 0;
}

bool SimulatedBleCentral::isScanning() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return scanning;
}

int SimulatedBleCentral::getNumScanStarts() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return scanStarts;
}

// Forgets the recorded traffic but not the live state: the scan count and the number of unanswered
// writes carry on, so compare getNumScanStarts() with an earlier value instead of expecting 0.
void SimulatedBleCentral::clearRecords()
{
    std::lock_guard<std::mutex> l (stateLock);
    writes.clear();
    requestLog.clear();
    readCounts.clear();
}

} // namespace vorlet
