#pragma once

#include "devices/Device.h"
#include "devices/drivers/SpectaclesProtocol.h"
#include "platform/WebSocketServer.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <mutex>

/** The identifiers and display names of the sixteen tracked scene objects' inputs. */
struct SpectaclesObjectIds
{
    struct Record
    {
        juce::String base;                              // "SceneObject5"
        juce::String displayName;                       // "Object 5"
        std::array<juce::Identifier, SpectaclesProtocol::fieldsPerObject> inputs;   // field order
    };

    /** Record n - 1 for object n; built once. */
    static const std::array<Record, SpectaclesProtocol::numObjects>& get();

    /** "_worldX" ... "_active", in field order. */
    static const std::array<const char*, SpectaclesProtocol::fieldsPerObject>& suffixes();
};

/** Spectacles glasses, or any WebSocket client, driving triggers, sliders and sixteen
    tracked scene objects. The device runs a WebSocket server (port 8080, route "/") on
    its thread "Spectacles" from construction to destruction; the grammar of the messages
    is SpectaclesProtocol::read.

    Threads: the server's worker threads call messageReceived (serialised by a lock, as
    the device's input queue takes one producer) and count connections; `connected` and
    everything else change on the message thread. Built by the device factory
    ("SpectaclesDevice") and owned as a shared pointer: posted connection changes find the
    device through a weak reference and do nothing once it is gone.
*/
class Spectacles : public Device,
                   private juce::Thread
{
public:
    static constexpr int defaultPort = 8080;

    /** `port` 0 lets the system choose (tests); see getServerPort(). */
    explicit Spectacles (const juce::ValueTree& deviceTree, int port = defaultPort);
    ~Spectacles() override;

    static void registerDeviceKind();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void refreshFromTree() override {}
    juce::String getIconName() override                         { return "specs-tinted"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override {}

    //==============================================================================
    /** One message from a client (text, or a binary frame read as text); any thread. */
    void messageReceived (const std::string& message);

    /** 1 while at least one client is connected, else 0 (message thread). */
    juce::Value& getConnectedValue() noexcept                   { return connected; }

    /** Wall-clock milliseconds of the last message that counted as activity; 0 before. */
    juce::int64 getLastMessageTime() const noexcept             { return lastMessageTime.load(); }

    /** The port the server listens on, -1 while it does not (yet, or any more). */
    int getServerPort() const                                   { return server.getBoundPort(); }

    /** True while the server thread runs (it ends when the port cannot be listened on). */
    bool isServerRunning() const                                { return isThreadRunning(); }

    int getNumOpenConnections() const                           { return openConnections.load(); }

private:
    void run() override;
    void createSpectaclesInputs();
    void connectionCountChanged();

    vorlet::WebSocketServer server;
    juce::Value connected { juce::var (0) };
    std::atomic<juce::int64> lastMessageTime { 0 };
    std::atomic<int> openConnections { 0 };
    std::mutex applyLock;
    std::array<juce::Identifier, SpectaclesProtocol::numInputs> inputIds;

    JUCE_DECLARE_NON_COPYABLE (Spectacles)
};
