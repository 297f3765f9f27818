#pragma once

#include "platform/BleCentral.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

/** What the micro:bit link reports, all on its delegate queue. */
class MicrobitLinkClient
{
public:
    virtual ~MicrobitLinkClient() = default;
    virtual void microbitConnected (const std::string& id) = 0;
    virtual void microbitDisconnected (const std::string& id) = 0;
    virtual void accelerometerDataReceived (const std::string& id, int x, int y, int z) = 0;
    virtual void buttonStateReceived (const std::string& id, int button, int state) = 0;
    virtual void pinStateReceived (const std::string& id, int pin, bool state) = 0;
    virtual void magnetometerBearingReceived (const std::string& id, int bearing) = 0;
};

/** UUIDs of the micro:bit Bluetooth profile that the link uses. */
namespace MicrobitUuids
{
    inline constexpr const char* deviceInformationService = "180A";
    inline constexpr const char* modelNumber              = "2A24";
    inline constexpr const char* accelerometerService     = "E95D0753-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* accelerometerData        = "E95DCA4B-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* magnetometerService      = "E95DF2D8-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* magnetometerBearing      = "E95D9715-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* buttonService            = "E95D9882-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* buttonAState             = "E95DDA90-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* buttonBState             = "E95DDA91-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* ioPinService             = "E95D127B-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* pinData                  = "E95D8D00-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* pinAdConfiguration       = "E95D5899-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* pinIoConfiguration       = "E95DB9FE-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* temperatureService       = "E95D6100-251D-470A-A062-FA1922DFA9A8";
    inline constexpr const char* temperature              = "E95D9250-251D-470A-A062-FA1922DFA9A8";
}

/** The Bluetooth LE central of the micro:bits: scans, connects to every micro:bit it
    sees (one per scan), discovers the profile's services and characteristics,
    configures the pins, subscribes to the data and hands every decoded value to its
    client, tagged with the micro:bit's identifier.

    Every event runs on one serial delegate queue: a high-priority thread that runs the
    posted jobs one at a time, in order. The central is created on that queue, so it may
    not exist yet right after construction (a scan asked for then does nothing).
    shutdown() (any thread but the queue's) waits until the job in progress has
    finished; afterwards the client is never called again.
*/
class MicrobitConnectionManager : private vorlet::BleCentralBackend::Listener
{
public:
    explicit MicrobitConnectionManager (MicrobitLinkClient* client);
    ~MicrobitConnectionManager() override;

    /** Stops scanning, lets go of the central and of every peripheral, forgets the client. */
    void shutdown();

    /** Scans for every peripheral (no filter); nothing while there is no central. */
    void scanForPeriperals();   // so spelled

    /** The micro:bit's identifier: the backend's peripheral identifier, 36 characters,
        upper-case hexadecimal with hyphens. */
    static std::string getIDForPeripheral (const juce::String& identifier)   { return identifier.toStdString(); }

    /** Decoders of the value layouts (shared with the fuzz-style tests). */
    static void decodePinData (const vorlet::BleBytes& value, const std::function<void (int pin, bool state)>& report);

    /** Why the radio cannot be used (empty while it can, or before the central
        exists). Any thread. */
    juce::String getRadioMessage() const;

    /** Waits until every job posted so far has run (tests). */
    void waitUntilIdle();

private:
    class Queue;

    void post (std::function<void()> job);
    void doScan();

    // BleCentralBackend::Listener, on the central's thread: each event goes to the queue.
    void centralStateChanged (vorlet::BleCentralBackend::State) override;
    void advertisementReceived (const vorlet::BleCentralBackend::Advertisement&) override;
    void peripheralConnected (const juce::String&) override;
    void peripheralConnectFailed (const juce::String&) override;
    void peripheralDisconnected (const juce::String&) override;
    void servicesDiscovered (const juce::String&, const juce::StringArray&) override;
    void characteristicsDiscovered (const juce::String&, const juce::String&, const juce::StringArray&) override;
    void valueUpdated (const juce::String&, const juce::String&, const vorlet::BleBytes&) override;

    // The same events on the queue.
    void handleDiscovered (const vorlet::BleCentralBackend::Advertisement&);
    void handleConnected (const juce::String& identifier);
    void handleDisconnected (const juce::String& identifier);
    void handleServices (const juce::String& identifier, const juce::StringArray& services);
    void handleCharacteristics (const juce::String& identifier, const juce::StringArray& characteristics);
    void handleValue (const juce::String& identifier, const juce::String& characteristic, const vorlet::BleBytes& value);

    std::unique_ptr<Queue> queue;

    // Queue only.
    std::shared_ptr<vorlet::BleCentralBackend> centralManager;
    juce::StringArray peripherals;
    bool scanning = false;

    std::atomic<MicrobitLinkClient*> microbitManager;

    mutable std::mutex radioMessageLock;
    juce::String radioMessage;   // guarded by radioMessageLock; set on the queue

    JUCE_DECLARE_NON_COPYABLE (MicrobitConnectionManager)
};
