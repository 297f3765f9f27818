#pragma once

#include "devices/DiscoveredDevice.h"
#include "devices/drivers/MicrobitConnectionManager.h"
#include "model/OrderedListenerList.h"

#include <memory>
#include <string>
#include <unordered_map>

/** The process-wide hub between the micro:bit Bluetooth link and the micro:bit devices.

    It owns the link and starts it; as a discoverer it lists exactly the micro:bits
    connected right now (entries never expire), which the device chooser shows; and it
    passes every micro:bit's connection changes and data to all its listeners, tagged
    with the micro:bit's identifier. Button reports are passed on only when they change.

    Threads: connection changes are moved to the message thread (list, change message,
    listener calls there); data calls run on the link's delegate queue under the
    manager's recursive lock, which also guards registration. Created on first use;
    deleted with the DeviceManager at shutdown.
*/
class MicrobitManager : public DiscoveredDeviceManager,
                        public MicrobitLinkClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Message thread. */
        virtual void microbitConnected (const std::string& id) = 0;
        virtual void microbitDisconnected (const std::string& id) = 0;
        /** The link's delegate thread. */
        virtual void accelerometerDataReceived (const std::string& id, int x, int y, int z) = 0;
        virtual void buttonStateReceived (const std::string& id, int button, int state) = 0;
        virtual void pinStateReceived (const std::string& id, int pin, bool state) = 0;
        virtual void magnetometerBearingReceived (const std::string& id, int bearing) = 0;
    };

    /** The manager, created on first use; null while it is being constructed. */
    static MicrobitManager* getInstance();
    static MicrobitManager* getInstanceWithoutCreating();
    static void deleteInstance();

    ~MicrobitManager() override;

    /** The chooser opened: scan again. */
    void startScanning() override;

    /** Why the link's radio cannot be used (empty while it can). */
    juce::String getUnavailableReason() const override;

    /** Under the manager's lock; a listener present already is not added twice. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    MicrobitConnectionManager& getLink() const;

    static constexpr const char* entryName = "micro:bit";
    static constexpr const char* entryKind = "Bluetooth";

private:
    struct Impl;
    struct MicrobitButtonStates { int a = 0, b = 0; };

    MicrobitManager();

    void microbitConnected (const std::string& id) override;
    void microbitDisconnected (const std::string& id) override;
    void accelerometerDataReceived (const std::string& id, int x, int y, int z) override;
    void buttonStateReceived (const std::string& id, int button, int state) override;
    void pinStateReceived (const std::string& id, int pin, bool state) override;
    void magnetometerBearingReceived (const std::string& id, int bearing) override;

    void postConnectionChange (const std::string& id, bool connected);
    void connectionChanged (const std::string& id, bool connected);

    std::shared_ptr<Impl> impl;
    std::unordered_map<std::string, MicrobitButtonStates> buttonStates;   // delegate queue only
    juce::CriticalSection lock;
    OrderedListenerList<Listener> listeners;   // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (MicrobitManager)
};
