/*
 * Finds gloves by sending "/ahoy" in UDP broadcasts and on serial ports, and turns the answers
 * into device list entries. A timer repeats the network search and, while the USB flag is set, the
 * serial one; both spread their work over delayed callbacks on the message thread. Two small
 * listeners pass incoming messages to handleAnswer, which checks them and posts the list update to
 * the message thread. Posted work looks the singleton up again instead of keeping a pointer,
 * because the manager may be gone by then. instanceLock guards the singleton pointer, probeLock
 * the probe and its port name.
 */
#include "gloves/HalvoGloveDeviceManager.h"

#include "devices/DeviceManager.h"
#include "model/TextHelpers.h"
#include "platform/Network.h"
#include "platform/SerialPortAccess.h"
#include "platform/UserPrompts.h"

#include <mutex>

namespace
{
    // Guards instance and creating. It is not held during construction or deletion, since the
    // destructor locks it itself.
    std::mutex instanceLock;
    HalvoGloveDeviceManager* instance = nullptr;
    // True while a manager is being constructed outside the lock, so that a getInstance call made
    // meanwhile neither deadlocks nor builds a second one.
    bool creating = false;

    // Both ports are read in the constructor, so a change leaves a running manager as it is.
    std::atomic<int> receivePortToUse { HalvoGloveDeviceManager::defaultReceivePort };
    std::atomic<int> queryPortToUse { HalvoGloveDeviceManager::defaultQueryPort };

    const char* const leftPrefix = "Pexa Glove (Left) - ";
    const char* const rightPrefix = "Pexa Glove (Right) - ";
}

/** The answers that come in over the network: the sender is known. */
struct HalvoGloveDeviceManager::SocketListener : OscConnection::Listener
{
    explicit SocketListener (HalvoGloveDeviceManager& m) : manager (m) {}
    void oscConnectionStatusChanged (int, const juce::String&) override {}
    void oscMessageReceived (const OscMessage& message) override
    {
        manager.handleAnswer (message, manager.socket->getCurrentSender(), false);
    }
    HalvoGloveDeviceManager& manager;
};

/** The answers that come in on the USB probe. */
struct HalvoGloveDeviceManager::ProbeListener : OscConnection::Listener
{
    explicit ProbeListener (HalvoGloveDeviceManager& m) : manager (m) {}
    void oscConnectionStatusChanged (int, const juce::String&) override {}
    void oscMessageReceived (const OscMessage& message) override    { manager.handleAnswer (message, {}, true); }
    HalvoGloveDeviceManager& manager;
};

//==============================================================================
HalvoGloveDeviceManager* HalvoGloveDeviceManager::getInstance()
{
    {
        std::lock_guard<std::mutex> l (instanceLock);
        // The result is null while the first manager is still under construction, so callers have
        // to allow for that.
        if (instance != nullptr || creating)
            return instance;
        creating = true;
    }

    auto* made = new HalvoGloveDeviceManager();
    {
        std::lock_guard<std::mutex> l (instanceLock);
        instance = made;
        creating = false;
    }

    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::halvoGloveDeviceManager,
                                              [] { HalvoGloveDeviceManager::deleteInstance(); });
    // The timer first fires 2 s after construction, so the first network search is started here.
    made->discoverWifi();
    return made;
}

HalvoGloveDeviceManager* HalvoGloveDeviceManager::getInstanceWithoutCreating()
{
    std::lock_guard<std::mutex> l (instanceLock);
    return instance;
}

void HalvoGloveDeviceManager::deleteInstance()
{
    // The lookup releases instanceLock before the delete begins; the destructor locks it again and
    // would deadlock otherwise. Without a manager this deletes null, which does nothing.
    delete getInstanceWithoutCreating();
}

void HalvoGloveDeviceManager::setPortsForTesting (int receivePort, int queryPort)
{
    receivePortToUse = receivePort > 0 ? receivePort : defaultReceivePort;
    queryPortToUse = queryPort > 0 ? queryPort : defaultQueryPort;
}

//==============================================================================
HalvoGloveDeviceManager::HalvoGloveDeviceManager()
    : socket (std::make_shared<OscSocket>()),
      socketListener (std::make_unique<SocketListener> (*this)),
      probeListener (std::make_unique<ProbeListener> (*this)),
      queryPort (queryPortToUse.load())
{
    // Attached before the socket opens, so that an early answer is not missed.
    socket->addListener (socketListener.get());

    HalvoHelpers::ConnectionSettings settings;
    settings.isSerial = false;
    settings.ipAddress = juce::IPAddress ("0.0.0.0");
    settings.sendPort = 9000;
    settings.receivePort = receivePortToUse.load();

    // A failed open is reported but does not stop the manager: the timer still starts, and the USB
    // search does not use this socket.
    if (! socket->open (settings))
        vorlet::UserPrompts::get().showMessageAsync ("Connection Error",
                                                     "Halvo Ahoy connection not be opened\nMake sure that port: "
                                                         + juce::String (settings.receivePort) + " is free");

    startTimer (2000);
}

HalvoGloveDeviceManager::~HalvoGloveDeviceManager()
{
    stopTimer();

    {
        std::lock_guard<std::mutex> l (instanceLock);
        // Cleared before the teardown below, so that callbacks still queued find null and do
        // nothing.
        if (instance == this)
            instance = nullptr;
    }

    socket->removeListener (socketListener.get());
    socket->close();

    std::shared_ptr<OscSerial> oldProbe;
    {
        std::lock_guard<std::mutex> l (probeLock);
        // Taken out under the lock but closed after it: handleAnswer locks probeLock on the
        // probe's thread, so a close that waited for that thread with the lock held could
        // deadlock.
        oldProbe.swap (probe);
    }
    if (oldProbe != nullptr)
    {
        oldProbe->removeListener (probeListener.get());
        oldProbe->close();
    }
}

int HalvoGloveDeviceManager::getReceivePort() const
{
    return socket->getReceivePort();
}

void HalvoGloveDeviceManager::startScanning()
{
    usbSearchEnabled = true;
    discoverUsb();
    discoverWifi();
}

void HalvoGloveDeviceManager::stopScanning()
{
    // Steps already scheduled still run to their end; the timer just starts no further search.
    usbSearchEnabled = false;
}

void HalvoGloveDeviceManager::timerCallback()
{
    removeDevicesWithOldTimestamps();
    discoverWifi();

    if (usbSearchEnabled)
        discoverUsb();
}

//==============================================================================
void HalvoGloveDeviceManager::discoverWifi()
{
    // Copied so that the delayed passes need no manager.
    const int port = queryPort;

    for (int pass = 0; pass < 5; ++pass)
    {
        // The passes run at 0, 150, 300, 450 and 600 ms. Each reads the local addresses anew, so a
        // network that comes up in between is included.
        juce::Timer::callAfterDelay (pass * stepMs, [port]
        {
            const bool loopbackOnly = vorlet::Network::loopbackOnly();

            for (auto& local : vorlet::Network::localAddresses())
            {
                if (local == "127.0.0.1" && ! loopbackOnly)
                    continue;

                // To the broadcast address of the local address's own network; the
                // network layer keeps it on this machine in loopback-only mode.
                OscMessage ahoy ("/ahoy");
                ahoy.addString (local.toStdString());
                uint8_t buffer[512];
                const auto size = ahoy.encode (buffer, sizeof (buffer));
                const auto broadcast = vorlet::Network::subnetBroadcastOf (local);
                vorlet::Network::sendDatagram (broadcast.isNotEmpty() ? broadcast : juce::String ("255.255.255.255"),
                                               port, buffer, (size_t) size);
            }
        });
    }
}

bool HalvoGloveDeviceManager::isProbeableSerialPort (const std::string& name)
{
    const juce::String n (name);
    // These names pass without a look at the port list; another name must be listed there with the
    // kind other.
    if (n.contains ("usbmodem") || n.startsWith ("COM") || n.startsWith ("/dev/ttyACM") || n.startsWith ("/dev/ttyUSB"))
        return true;

    for (auto& port : vorlet::SerialPortList::list())
        if (port.name == name)
            return port.kind == vorlet::SerialPortKind::other;   // a registered extra port

    return false;
}

// Queues the whole search as timed steps sharing one OscSerial. The member keeps it alive and the
// steps hold weak references, so replacing the member ends the old search.
int HalvoGloveDeviceManager::discoverUsb()
{
    std::shared_ptr<OscSerial> previous;
    auto next = std::make_shared<OscSerial>();
    next->addListener (probeListener.get());
    {
        std::lock_guard<std::mutex> l (probeLock);
        previous.swap (probe);
        probe = next;
        probePort.clear();
    }

    if (previous != nullptr)
    {
        previous->removeListener (probeListener.get());
        previous->close();
    }

    std::vector<std::string> ports;
    for (auto& name : SerialPort::getPortNames())
        if (isProbeableSerialPort (name))
            ports.push_back (name);

    std::weak_ptr<OscSerial> weak = next;
    int step = 0;
    // The passes go round the whole list: ports A and B give A, B, A, B, A, B at 0 to 750 ms, then
    // the close at 900 ms, and 900 is returned. Without ports the result is 0.
    for (int pass = 0; pass < 3; ++pass)
        for (auto& port : ports)
            juce::Timer::callAfterDelay (stepMs * step++, [weak, port]
            {
                if (auto* manager = getInstanceWithoutCreating())
                    manager->probeStep (weak, port);
            });

    juce::Timer::callAfterDelay (stepMs * step, [weak]
    {
        if (auto p = weak.lock())
            p->close();
    });

    return stepMs * step;
}

void HalvoGloveDeviceManager::probeStep (std::weak_ptr<OscSerial> weak, std::string port)
{
    // Steps of a replaced probe, or of a deleted manager, find nothing to lock.
    auto p = weak.lock();
    if (p == nullptr)
        return;

    // The same object serves the ports in turn, so the previous step's port is closed first.
    p->close();

    // The port may have been unplugged since the search listed it.
    if (! vorlet::SerialPortList::contains (port))
        return;

    {
        std::lock_guard<std::mutex> l (probeLock);
        // Set before the open, because an answer can arrive on the probe's thread as soon as the
        // port is open, and handleAnswer takes the port name from here.
        probePort = port;
    }

    HalvoHelpers::ConnectionSettings settings;
    settings.isSerial = true;
    settings.serialPortName = port;

    if (p->open (settings))
    {
        p->send (OscMessage ("/ahoy"));
        p->send (OscMessage ("/ahoy"));
    }
}

//==============================================================================
std::pair<juce::String, juce::String> HalvoGloveDeviceManager::parseBoardName (const juce::String& name)
{
    for (auto* prefix : { leftPrefix, rightPrefix })
    {
        if (name.startsWith (prefix))
        {
            // "Pexa Glove (Left) - AB12CD34" loses its 20-character prefix and leaves "AB12CD34",
            // which has the required 8 characters; the entry name becomes "Pexa Glove (Left)".
            const auto serial = name.substring ((int) std::strlen (prefix));
            if (serial.length() == 8)
                return { juce::String (prefix).upToLastOccurrenceOf (" - ", false, false), serial };
        }
    }

    return {};
}

// Runs on the receiving thread, so it changes no entry directly. A network answer holds address,
// receive port, send port and name; a probe answer holds the name alone. Other shapes are ignored.
void HalvoGloveDeviceManager::handleAnswer (const OscMessage& m, const juce::String& sender, bool fromProbe)
{
    if (m.address != "/ahoy")
        return;

    const auto& a = m.arguments;
    std::weak_ptr<OscSerial> answeringProbe;

    if (! fromProbe && a.size() == 4 && a[0].typeTag == 's' && a[1].typeTag == 'i' && a[2].typeTag == 'i' && a[3].typeTag == 's')
    {
        const auto [entryName, serial] = parseBoardName (juce::String::fromUTF8 (a[3].stringValue.c_str()));
        const auto ip = juce::String::fromUTF8 (a[0].stringValue.c_str());
        const int receivePort = a[1].value.i32, sendPort = a[2].value.i32;

        // Only a board speaking for itself, with ports that exist.
        if (serial.isEmpty() || ! isValidIPAddress (ip) || juce::IPAddress (ip) != juce::IPAddress (sender)
            || receivePort < 1 || receivePort > 65535 || sendPort < 1 || sendPort > 65535)
            return;

        juce::MessageManager::callAsync ([entryName = entryName, serial = serial, ip, receivePort, sendPort]
        {
            if (auto* manager = getInstanceWithoutCreating())
            {
                // The send port goes first here, the reverse of the message's order. The range
                // check above makes the narrowing to 16 bits lossless.
                manager->addOrUpdateUDPDevice (entryName, serial, juce::IPAddress (ip), (uint16_t) sendPort, (uint16_t) receivePort);
                manager->sendChangeMessage();
            }
        });
    }
    else if (fromProbe && a.size() == 1 && a[0].typeTag == 's')
    {
        const auto [entryName, serial] = parseBoardName (juce::String::fromUTF8 (a[0].stringValue.c_str()));
        if (serial.isEmpty())
            return;

        std::string port;
        {
            std::lock_guard<std::mutex> l (probeLock);
            // Null once the destructor has taken the probe away.
            if (probe == nullptr)
                return;
            // Copied now, since a later probeStep may overwrite probePort before the posted update
            // runs.
            port = probePort;
        }

        juce::MessageManager::callAsync ([entryName = entryName, serial = serial, port]
        {
            if (auto* manager = getInstanceWithoutCreating())
            {
                manager->addOrUpdateUSBDevice (entryName, serial, juce::String (port));
                manager->sendChangeMessage();
            }
        });
    }
}
