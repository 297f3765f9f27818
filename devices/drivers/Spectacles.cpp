/*
 * Runs a WebSocket server on its own thread and turns its clients' messages into input values. The
 * constructor builds the inputs and a table from protocol index to input id, then installs the
 * server's handlers, and only then starts the thread. Each message is parsed into index and value
 * pairs, which are looked up in that table and applied under one lock. Opening and closing
 * connections adjust a count, from which the connected value is set on the message thread.
 */
#include "devices/drivers/Spectacles.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"

namespace
{
    vorlet::WebSocketServer::Options serverOptions (int port)
    {
        vorlet::WebSocketServer::Options o;
        o.port = port;
        o.bindAddress = "0.0.0.0";   // the glasses are a peer on the local network
        // hardware_concurrency may return 0 when the number is unknown; the result is then 2,
        // while eight reported threads give 8.
        o.workerThreads = std::max (2, (int) std::thread::hardware_concurrency());
        o.maxMessageBytes = SpectaclesProtocol::maxMessageBytes;
        return o;
    }
}

//==============================================================================
const std::array<const char*, SpectaclesProtocol::fieldsPerObject>& SpectaclesObjectIds::suffixes()
{
    // The position is the field number, so this list must stay parallel to fieldNames in
    // createSpectaclesInputs: both are indexed by the same f.
    static const std::array<const char*, SpectaclesProtocol::fieldsPerObject> s {
        "_active", "_worldX", "_worldY", "_worldZ", "_pitch", "_roll", "_yaw", "_scaleX", "_scaleY", "_scaleZ"
    };
    return s;
}

const std::array<SpectaclesObjectIds::Record, SpectaclesProtocol::numObjects>& SpectaclesObjectIds::get()
{
    // Built once on the first call and shared after that, so references into it stay valid. Object
    // n sits in slot n - 1: slot 0 holds SceneObject1, whose first input is SceneObject1_active.
    static const auto table = []
    {
        std::array<Record, SpectaclesProtocol::numObjects> t;
        for (int n = 1; n <= SpectaclesProtocol::numObjects; ++n)
        {
            auto& r = t[(size_t) n - 1];
            r.base = "SceneObject" + juce::String (n);
            r.displayName = "Object " + juce::String (n);
            for (size_t f = 0; f < r.inputs.size(); ++f)
                r.inputs[f] = juce::Identifier (r.base + suffixes()[f]);
        }
        return t;
    }();
    return table;
}

//==============================================================================
void Spectacles::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<Spectacles> (DeviceTypes::spectacles);
}

Spectacles::Spectacles (const juce::ValueTree& deviceTree, int port)
    : Device (DeviceTypes::spectacles, "Spectacles"),
      juce::Thread ("Spectacles"),
      server (serverOptions (port))
{
    createSpectaclesInputs();

    server.onOpen = [this] (vorlet::WebSocketServer::ConnectionId)
    {
        ++openConnections;
        connectionCountChanged();
    };

    server.onClose = [this] (vorlet::WebSocketServer::ConnectionId, const std::string&, std::uint16_t)
    {
        --openConnections;
        connectionCountChanged();
    };

    server.onMessage = [this] (vorlet::WebSocketServer::ConnectionId, const std::string& data, bool)
    {
        messageReceived (data);
    };

    // The handlers above are set before this, as a client may connect as soon as the server runs.
    startThread();
    setValueTree (deviceTree);
}

Spectacles::~Spectacles()
{
    // Stopping the server closes the connections and makes run() return; the thread is
    // then waited for, never killed, so no handler runs on a destroyed device.
    signalThreadShouldExit();
    server.stop();
    waitForThreadToExit (-1);
}

void Spectacles::run()
{
    server.run();
}

DeviceComponent* Spectacles::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the drivers.
    return DeviceTileMakers::make (*this);
}

void Spectacles::createSpectaclesInputs()
{
    using namespace SpectaclesProtocol;
    static const char* const fieldNames[fieldsPerObject] = {
        " Active", " World X", " World Y", " World Z", " Pitch", " Roll", " Yaw", " Scale X", " Scale Y", " Scale Z"
    };

    for (auto& record : SpectaclesObjectIds::get())
    {
        const int set = inputSetNames.size();
        inputSetNames.add (record.displayName);
        for (int f = 0; f < fieldsPerObject; ++f)
        {
            addInput (record.inputs[(size_t) f], record.displayName + fieldNames[f],
                      f == active ? InputKind::qualifier : InputKind::movement, set);
            // The pointer difference is the object's slot, so world Y of object 3 goes to 2 * 10 +
            // 2 = 22. Messages name inputs by this index, so the layout must agree with
            // SpectaclesProtocol.
            inputIds[(size_t) (&record - SpectaclesObjectIds::get().data()) * fieldsPerObject + (size_t) f] = record.inputs[(size_t) f];
        }
    }

    int set = inputSetNames.size();
    inputSetNames.add ("Triggers");
    for (int n = 1; n <= numTriggers; ++n)
    {
        juce::Identifier id ("Trigger" + juce::String (n));
        addInput (id, "Trigger " + juce::String (n), InputKind::qualifier, set);
        inputIds[(size_t) (firstTrigger + n - 1)] = id;
    }

    set = inputSetNames.size();
    inputSetNames.add ("Sliders");
    for (int n = 1; n <= numSliders; ++n)
    {
        juce::Identifier id ("Slider" + juce::String (n));
        addInput (id, "Slider " + juce::String (n), InputKind::movement, set);
        inputIds[(size_t) (firstSlider + n - 1)] = id;
    }
}

void Spectacles::messageReceived (const std::string& message)
{
    const auto result = SpectaclesProtocol::read (message);
    // Without activity neither the inputs nor the time of the last message change; with activity
    // but no updates the time still moves on.
    if (! result.activity)
        return;

    {
        // One producer at a time for the input queue, whichever connection sent.
        std::lock_guard<std::mutex> l (applyLock);
        for (auto& u : result.updates)
            setInputValue (inputIds[(size_t) u.input], u.value);
    }

    lastMessageTime = juce::Time::currentTimeMillis();
}

void Spectacles::connectionCountChanged()
{
    // The posted job holds the device weakly, so one deleted in the meantime is skipped.
    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak]
    {
        if (auto device = weak.lock())
        {
            auto* self = static_cast<Spectacles*> (device.get());
            // The count is read now, not when the job was posted: if a lone client opens and
            // closes before the first job runs, both jobs see 0.
            self->connected = self->openConnections.load() > 0 ? 1 : 0;
        }
    });
}
