#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorlet
{

using BleBytes = std::vector<uint8_t>;

/** Bluetooth LE UUID texts in one normal form, so that the short forms a profile
    names ("180A", "2A24") and the full forms a system reports
    ("0000180a-0000-1000-8000-00805f9b34fb", any case) compare equal. */
namespace BleUuid
{
    /** The 36-character lower-case form; 4- and 8-digit short forms are placed on the
        Bluetooth base UUID. Empty for a text that is no UUID. */
    juce::String normalise (const juce::String& uuid);

    /** True when both texts name the same UUID (two texts that are no UUIDs never do). */
    bool equal (const juce::String& a, const juce::String& b);

    /** True when `uuid` names one of the entries of `list`. */
    bool contains (const juce::StringArray& list, const juce::String& uuid);
}

/** The identifier under which the program knows a peripheral: a name-based UUID
    (version 3) of the adapter's and the peripheral's addresses, 36 characters,
    upper-case hexadecimal with hyphens. It stays the same for one peripheral on one
    adapter across runs, so projects can store it. */
juce::String makeBlePeripheralIdentifier (const juce::String& adapterAddress, const juce::String& peripheralAddress);

//==============================================================================
/** One Bluetooth LE central: scanning, connections, service and characteristic
    discovery, notifications, reads and acknowledged writes.

    Peripherals are named by their identifier (makeBlePeripheralIdentifier) and
    characteristics by their UUID within a peripheral. Every request returns at once;
    its result comes later through the listener, on the backend's own thread (never on
    the caller's stack), one call at a time. Requests may be made from any thread,
    also from inside a listener call.

    Each user of Bluetooth LE creates its own central with create(). On Linux the
    system's backend is BlueZCentral (the Bluetooth service over the system D-Bus); it
    reports the radio off, and says why, where the service or an adapter is missing.
    Tests install a factory that hands out simulated centrals, or BlueZ centrals on a
    private bus.
*/
class BleCentralBackend
{
public:
    enum class State
    {
        unknown,        // not known yet, resetting or any other state
        poweredOff,     // no adapter, or its radio is off
        poweredOn,      // usable
        unauthorised    // the user has not allowed the program to use Bluetooth
    };

    enum class PeripheralState { disconnected = 0, connecting = 1, connected = 2 };

    struct Advertisement
    {
        juce::String identifier;
        juce::String name;          // the advertised name
        bool hasName = false;       // false when the peripheral advertises none
        int rssi = 0;
    };

    /** Results and events; every call comes on the backend's thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void centralStateChanged (State) {}
        virtual void advertisementReceived (const Advertisement&) {}
        virtual void peripheralConnected (const juce::String& identifier) { juce::ignoreUnused (identifier); }
        virtual void peripheralConnectFailed (const juce::String& identifier) { juce::ignoreUnused (identifier); }
        virtual void peripheralDisconnected (const juce::String& identifier) { juce::ignoreUnused (identifier); }
        /** The connection ended without a disconnect() (the link was lost, the peripheral
            went out of range, the radio went off); peripheralDisconnected follows. */
        virtual void peripheralLost (const juce::String& identifier) { juce::ignoreUnused (identifier); }
        virtual void servicesDiscovered (const juce::String& identifier, const juce::StringArray& serviceUuids) { juce::ignoreUnused (identifier, serviceUuids); }
        virtual void characteristicsDiscovered (const juce::String& identifier, const juce::String& serviceUuid,
                                                const juce::StringArray& characteristicUuids) { juce::ignoreUnused (identifier, serviceUuid, characteristicUuids); }
        /** A notification, or the answer to a read. */
        virtual void valueUpdated (const juce::String& identifier, const juce::String& characteristicUuid,
                                   const BleBytes& value) { juce::ignoreUnused (identifier, characteristicUuid, value); }
        /** A read that the peripheral or the system refused. */
        virtual void readFailed (const juce::String& identifier, const juce::String& characteristicUuid) { juce::ignoreUnused (identifier, characteristicUuid); }
        virtual void writeDone (const juce::String& identifier, const juce::String& characteristicUuid, bool success) { juce::ignoreUnused (identifier, characteristicUuid, success); }
        virtual void notificationStateChanged (const juce::String& identifier, const juce::String& characteristicUuid, bool enabled) { juce::ignoreUnused (identifier, characteristicUuid, enabled); }
        /** The largest single write the system allows to the peripheral (after connecting
            and whenever it changes). */
        virtual void maximumWriteSizeChanged (const juce::String& identifier, int bytes) { juce::ignoreUnused (identifier, bytes); }
    };

    virtual ~BleCentralBackend() = default;

    /** Sets the one listener (null: none). When it returns, the previous listener is in
        no call and gets none later, so it may be destroyed. */
    virtual void setListener (Listener* listener) = 0;

    virtual State getState() = 0;

    /** Why the radio cannot be used, in a sentence for the user ("Bluetooth is not
        available: the adapter is off."); empty while it is usable or nothing is known. */
    virtual juce::String getStateMessage()   { return {}; }

    virtual PeripheralState getPeripheralState (const juce::String& identifier) = 0;

    /** Scans for advertisements, of peripherals offering one of the services when the
        filter is not empty. Repeated advertisements are reported each time. */
    virtual void startScan (const juce::StringArray& serviceFilter) = 0;
    virtual void stopScan() = 0;

    virtual void connect (const juce::String& identifier) = 0;
    /** Ends a connection or cancels an attempt. */
    virtual void disconnect (const juce::String& identifier) = 0;

    /** An empty filter discovers every service / characteristic. */
    virtual void discoverServices (const juce::String& identifier, const juce::StringArray& serviceFilter) = 0;
    virtual void discoverCharacteristics (const juce::String& identifier, const juce::String& serviceUuid,
                                          const juce::StringArray& characteristicFilter) = 0;

    virtual void setNotify (const juce::String& identifier, const juce::String& characteristicUuid, bool enable) = 0;
    virtual void read (const juce::String& identifier, const juce::String& characteristicUuid) = 0;
    virtual void writeWithResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value) = 0;
    /** A write the peripheral does not acknowledge: writeDone comes only when it failed.
        Backends without it send an acknowledged write. */
    virtual void writeWithoutResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value)
    {
        writeWithResponse (identifier, characteristicUuid, value);
    }

    //==============================================================================
    /** A new central from the installed factory, or the system's backend. */
    static std::shared_ptr<BleCentralBackend> create();

    /** Tests install a factory for every central made from then on; an empty function
        restores the system's backend. */
    static void setFactoryForTesting (std::function<std::shared_ptr<BleCentralBackend>()> factory);

    /** The status numbers of the adapter tree: 1 radio off, 2 on, 3 not authorised, 0 else. */
    static int statusNumber (State state) noexcept;
};

/** The backend of a system without a Bluetooth stack: the radio is off, nothing is
    ever found, every request is ignored. */
class NoAdapterBleCentral final : public BleCentralBackend
{
public:
    void setListener (Listener*) override {}
    State getState() override                                           { return State::poweredOff; }
    juce::String getStateMessage() override                             { return "Bluetooth is not available on this system."; }
    PeripheralState getPeripheralState (const juce::String&) override   { return PeripheralState::disconnected; }
    void startScan (const juce::StringArray&) override {}
    void stopScan() override {}
    void connect (const juce::String&) override {}
    void disconnect (const juce::String&) override {}
    void discoverServices (const juce::String&, const juce::StringArray&) override {}
    void discoverCharacteristics (const juce::String&, const juce::String&, const juce::StringArray&) override {}
    void setNotify (const juce::String&, const juce::String&, bool) override {}
    void read (const juce::String&, const juce::String&) override {}
    void writeWithResponse (const juce::String&, const juce::String&, const BleBytes&) override {}
};

} // namespace vorlet
