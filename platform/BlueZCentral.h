#pragma once

#include "platform/BleCentral.h"

#include <memory>
#include <string>

namespace vorlet
{

/** The Linux backend of BleCentralBackend: a GATT client of the system's Bluetooth
    service (BlueZ, bus name "org.bluez") over the system D-Bus.

    It owns one bus connection and one thread, which does all of its bus work and makes
    every listener call; requests from other threads are queued to it. The radio reads
    as off (with getStateMessage() saying why) while there is no system bus, no
    Bluetooth service or no adapter, and as not authorised when the bus refuses the
    program; it follows the service coming and going and the adapter's power.

    Peripherals are the service's device objects, named by makeBlePeripheralIdentifier
    of the adapter's and the device's addresses. A peripheral counts as connected once
    the service reports it connected and its GATT services resolved. Reads and writes
    run one at a time per characteristic, in request order; a read asked for while one
    of the same characteristic already waits is served by the waiting one. Every error
    of the service becomes the listener's failure call for that request (a failed
    connection, a failed write, notifications off, a failed read); nothing throws out
    of this class. centralStateChanged comes also when only getStateMessage() changed.
*/
class BlueZCentral final : public BleCentralBackend
{
public:
    /** `busAddress` empty: the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set); else the
        bus at that D-Bus address (a private bus in tests and benchmarks). */
    explicit BlueZCentral (const std::string& busAddress = {});
    ~BlueZCentral() override;

    void setListener (Listener* listener) override;
    State getState() override;
    juce::String getStateMessage() override;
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
    void writeWithoutResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value) override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (BlueZCentral)
};

} // namespace vorlet
