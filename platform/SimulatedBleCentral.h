#pragma once

#include "platform/BleCentral.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vorlet
{

class SimulatedBleCentral;

/** A peripheral in range of a SimulatedBleCentral. Subclasses script a device: they
    describe its services, answer writes and reads, and send notifications.

    The hooks, notify() and after() run on the central's thread only; so does every
    change of the peripheral's fields once it was added to a central (tests change
    them inside SimulatedBleCentral::post or runAndWait).
*/
class SimulatedBlePeripheral : public std::enable_shared_from_this<SimulatedBlePeripheral>
{
public:
    struct Service
    {
        juce::String uuid;
        juce::StringArray characteristics;
    };

    SimulatedBlePeripheral (const juce::String& addressToUse, const juce::String& nameToUse, bool advertisesName = true)
        : address (addressToUse), name (nameToUse), hasName (advertisesName) {}

    virtual ~SimulatedBlePeripheral() = default;

    const juce::String address;        // the radio address, such as "F0:12:34:56:78:9A"
    juce::String name;
    bool hasName = true;
    std::vector<Service> services;
    int maximumWriteSize = 20;
    bool advertising = true;
    bool acceptsConnections = true;    // false: connection attempts stay pending

    //==============================================================================
    // Hooks, on the central's thread.
    virtual void connected() {}
    virtual void disconnected() {}
    /** A write with response; the result is the acknowledgement. */
    virtual bool written (const juce::String& characteristicUuid, const BleBytes& value)  { juce::ignoreUnused (characteristicUuid, value); return true; }
    /** A read request; no value means the read is never answered. */
    virtual std::optional<BleBytes> readRequested (const juce::String& characteristicUuid) { juce::ignoreUnused (characteristicUuid); return std::nullopt; }
    virtual void notificationsChanged (const juce::String& characteristicUuid, bool enabled) { juce::ignoreUnused (characteristicUuid, enabled); }

    //==============================================================================
    // For the peripheral's own code, on the central's thread.

    /** Sends a notification: it reaches the central after its latency while connected
        and subscribed; otherwise it is lost, as over the air. */
    void notify (const juce::String& characteristicUuid, const BleBytes& value);

    /** Runs `fn` on the central's thread after `delayMs`, unless the connection that was
        current when it was scheduled has ended by then. */
    void afterWhileConnected (double delayMs, std::function<void()> fn);

    bool isConnected() const noexcept;
    bool isNotifying (const juce::String& characteristicUuid) const;
    bool hasCharacteristic (const juce::String& characteristicUuid) const;
    juce::String getIdentifier() const;
    SimulatedBleCentral* getCentral() const noexcept { return central; }

private:
    friend class SimulatedBleCentral;
    SimulatedBleCentral* central = nullptr;
    // Set on the central's thread, and to "connecting" by connect() on the caller's.
    std::atomic<BleCentralBackend::PeripheralState> state { BleCentralBackend::PeripheralState::disconnected };
    std::set<juce::String> notifying;    // normalised UUIDs
    int connectionNumber = 0;            // counts connections, so stale work can tell
};

//==============================================================================
/** A Bluetooth LE central over simulated peripherals, for tests and benchmarks.

    It behaves like a radio seen through a system's Bluetooth stack: every result
    comes later (after a latency, 1 ms by default) on the central's own thread, in the
    order the requests were made; advertisements repeat while scanning; writes longer
    than the peripheral's maximum write size fail; notifications of a disconnected or
    unsubscribed characteristic are lost.

    It records what it was asked (a request log, writes with the number of writes then
    unacknowledged, read counts) so tests can check the order and shape of a set-up.
*/
class SimulatedBleCentral final : public BleCentralBackend
{
public:
    static constexpr const char* adapterAddress = "00:00:5E:00:53:01";

    SimulatedBleCentral();
    ~SimulatedBleCentral() override;

    //==============================================================================
    // BleCentralBackend
    void setListener (Listener* listener) override;
    State getState() override;
    PeripheralState getPeripheralState (const juce::String& identifier) override;
    void startScan (const juce::StringArray& serviceFilter) override;
    void stopScan() override;
    void connect (const juce::String& identifier) override;
    void disconnect (const juce::String& identifier) override;
    void discoverServices (const juce::String& identifier, const juce::StringArray& serviceFilter) override;
    void discoverCharacteristics (const juce::String& identifier, const juce::String& serviceUuid,
                                  const juce::StringArray& characteristicFilter) override;
    void setNotify (const juce::String& identifier, const juce::String& characteristicUuid, bool enable) override;
    void read (const juce::String& identifier, const juce::String& characteristicUuid) override;
    void writeWithResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value) override;

    //==============================================================================
    // Scripting (any thread).

    /** Puts a peripheral in range. */
    void addPeripheral (std::shared_ptr<SimulatedBlePeripheral> peripheral);
    /** Takes it out of range: a connection ends as a loss, results pending for it are lost. */
    void removePeripheral (const std::shared_ptr<SimulatedBlePeripheral>& peripheral);
    /** The peripheral ends its connection (as when it is switched off and on again). */
    void dropConnection (const std::shared_ptr<SimulatedBlePeripheral>& peripheral);
    /** Changes the largest write the peripheral takes and tells the listener while connected. */
    void setMaximumWriteSize (const std::shared_ptr<SimulatedBlePeripheral>& peripheral, int bytes);
    /** Radio state; switching off ends every connection and the scan. */
    void setState (State newState);

    void setLatencyMs (double ms);
    void setAdvertisingIntervalMs (double ms);

    /** Runs `fn` on the central's thread after `delayMs`. */
    void post (std::function<void()> fn, double delayMs = 0);
    /** Runs `fn` on the central's thread and waits for it (not from that thread). */
    void runAndWait (std::function<void()> fn);
    /** Waits until everything due so far, and every result it led to within one more
        latency, has run. */
    void settle();

    bool isCentralThread() const;

    //==============================================================================
    // Records (any thread).
    struct Write
    {
        juce::String identifier, characteristic;
        BleBytes value;
        int unacknowledgedBefore = 0;   // writes to that peripheral then still waiting for their result
    };

    std::vector<Write> getWrites() const;
    std::vector<juce::String> getRequestLog() const;   // such as "connect", "discoverServices", "setNotify <uuid> on"
    int getReadCount (const juce::String& identifier, const juce::String& characteristicUuid) const;
    bool isScanning() const;
    int getNumScanStarts() const;
    void clearRecords();

private:
    friend class SimulatedBlePeripheral;
    using Clock = std::chrono::steady_clock;

    void schedule (double delayMs, std::function<void()> fn);
    void deliver (std::function<void (Listener&)> call);
    void threadLoop();
    std::shared_ptr<SimulatedBlePeripheral> find (const juce::String& identifier) const;
    void endConnection (SimulatedBlePeripheral& p, bool report, bool lost = true);
    void advertiseTick (int generation);
    void log (const juce::String& entry);

    // Guarded by queueLock: the timed work of the central's thread.
    mutable std::mutex queueLock;
    std::condition_variable wake;
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> events;
    uint64_t nextSequence = 0;
    bool stopping = false;

    std::recursive_mutex listenerLock;   // held while the listener is called
    Listener* listener = nullptr;

    // Guarded by stateLock; changed on the central's thread.
    mutable std::mutex stateLock;
    std::vector<std::shared_ptr<SimulatedBlePeripheral>> peripherals;
    State state = State::poweredOn;
    bool scanning = false;
    juce::StringArray scanFilter;
    int scanGeneration = 0;
    int scanStarts = 0;
    std::vector<Write> writes;
    std::vector<juce::String> requestLog;
    std::map<juce::String, int> readCounts;
    std::map<juce::String, int> unacknowledged;

    std::atomic<double> latencyMs { 1.0 };
    std::atomic<double> advertisingIntervalMs { 100.0 };

    std::thread thread;
    std::thread::id threadId;

    JUCE_DECLARE_NON_COPYABLE (SimulatedBleCentral)
};

} // namespace vorlet
