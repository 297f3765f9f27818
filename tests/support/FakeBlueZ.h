#pragma once

// A private D-Bus with a fake Bluetooth service on it, for tests and benchmarks of the
// BlueZ backend of the Bluetooth LE central.
//
//   vorlet::test::FakeBlueZ bluez;              // starts dbus-daemon and fake_bluez.py
//   ASSERT_TRUE (bluez.isRunning()) << bluez.getError();
//   bluez.installAsFactory();                   // every central made now is on that bus
//   bluez.addRing ("F0:00:57:A7:E0:01", "Wave XYZ");
//   ... drivers find it through BleCentralBackend::create(), unchanged
//
// The bus runs as the invoking user with a configuration that lets anyone own any
// name; it and the service end with the object (and the factory is removed again).
// Every scripting call is a synchronous D-Bus call to the fake's control object; it
// returns once the fake has done it and sent the signals it leads to.

#include "platform/BlueZCentral.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vorlet::test
{

class FakeBlueZ
{
public:
    /** The fake adapter's address, the first half of every peripheral identifier. */
    static constexpr const char* adapterAddress = "00:1A:7D:DA:71:13";

    /** Starts a private bus and the fake service on it (adapter powered, nothing in range). */
    FakeBlueZ();
    ~FakeBlueZ();

    bool isRunning() const;
    std::string getError() const;
    const std::string& getBusAddress() const;

    /** A central on the private bus. */
    std::shared_ptr<BlueZCentral> makeCentral() const;
    /** Every central created from now on is on the private bus, until destruction. */
    void installAsFactory();

    static juce::String identifierOf (const juce::String& deviceAddress);

    //==============================================================================
    // The fake's peripherals: "ring" or "microbit". They show up (InterfacesAdded, then
    // a change of RSSI every 50 ms) while a scan runs and they are in range.
    void addRing (const juce::String& address, const juce::String& name);
    void addMicrobit (const juce::String& address, const juce::String& name);
    void setName (const juce::String& address, const juce::String& name);   // a later advertisement
    void vanish (const juce::String& address);        // out of range, InterfacesRemoved
    void comeBack (const juce::String& address);      // in range again
    void dropConnection (const juce::String& address);
    void setPowered (bool on);                        // as rfkill or a desktop switch does
    void failNextConnect (const juce::String& address, const juce::String& errorName, const juce::String& message);
    void setAcceptsConnections (const juce::String& address, bool accepts);
    void setMtu (const juce::String& address, int mtu);
    void setReadDelayMs (int ms);

    /** A notification; false when the characteristic is not subscribed. */
    bool notify (const juce::String& address, const juce::String& characteristicUuid, const std::vector<uint8_t>& value);
    /** The value the next reads answer. */
    void setValue (const juce::String& address, const juce::String& characteristicUuid, const std::vector<uint8_t>& value);
    /** A Wave API message (header and payload), framed and notified in MTU-sized pieces. */
    bool sendWaveMessage (const juce::String& address, const std::vector<uint8_t>& message);
    /** Data-stream messages at `hz` while subscribed; message n carries n / 2^20 as tap value. */
    void stream (const juce::String& address, double hz);
    /** When each streamed message was sent (CLOCK_MONOTONIC, ns; index = message number). */
    std::vector<uint64_t> sendTimes (const juce::String& address);

    struct Write { juce::String characteristic, type; std::vector<uint8_t> value; };
    std::vector<Write> writes (const juce::String& address);
    bool isNotifying (const juce::String& address, const juce::String& characteristicUuid);

    /** "Interface.Method path" of every call the service got, in order; the filters given. */
    std::vector<std::string> calls();
    std::vector<std::string> filters();

    /** Every method answers an error; values and properties come in the wrong types. */
    void setHostile (bool failEverything, bool malformed);
    /** Signals of the watched names with the wrong shapes, from every object. */
    void emitGarbage();

    /** The service leaves the bus without a word (as when bluetoothd stops), and returns. */
    void stopService();
    bool startService();

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace vorlet::test
