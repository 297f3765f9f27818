#pragma once

// Sensor modules played by tests for the gloves: a fake module (pseudo-terminal or
// UDP) and a sender of network announcements on loopback.

#include "gloves/VantorDeviceManager.h"
#include "support/TestSupport.h"
#include "vantor/FakeSensorModule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace vorlet::test
{

/** Sends UDP datagrams from 127.0.0.1. */
class LoopbackSender
{
public:
    LoopbackSender()   { fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~LoopbackSender()  { ::close (fd); }

    void send (const std::string& text, int port)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons ((std::uint16_t) port);
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::sendto (fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
    }

private:
    int fd = -1;
};

/** The announcement a module at 127.0.0.1 sends: it takes commands on `modulePort` and
    streams to `streamPort`. */
inline std::string announcementText (const std::string& name, const std::string& serial, int modulePort,
                                     int streamPort, int rssi = -50, int battery = 80, const std::string& ip = "127.0.0.1")
{
    return "{\"name\":\"" + name + "\",\"sn\":\"" + serial + "\",\"ip\":\"" + ip + "\",\"port\":0,\"send\":"
         + std::to_string (streamPort) + ",\"receive\":" + std::to_string (modulePort) + ",\"rssi\":"
         + std::to_string (rssi) + ",\"battery\":" + std::to_string (battery) + ",\"status\":0}";
}

/** Announces one module every 300 ms while it lives (the library forgets a module after 2 s). */
class Announcer
{
public:
    Announcer (std::string textToSend, int portToUse)
        : text (std::move (textToSend)), port (portToUse),
          thread ([this]
          {
              LoopbackSender sender;
              while (! stopping)
              {
                  sender.send (text, port);
                  for (int i = 0; i < 30 && ! stopping; ++i)
                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {}

    ~Announcer()
    {
        stopping = true;
        thread.join();
    }

private:
    const std::string text;
    const int port;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** A fake module on UDP that streams to a port of its own choosing and announces itself
    under `name` and `serial` while it lives. */
struct AnnouncedUdpModule
{
    AnnouncedUdpModule (const std::string& name, const std::string& serial, int announcementPort)
        : streamPort (freeUdpPort()),
          module (FakeSensorModule::Link::udp, FakeModuleIdentity { "WiFi", name, serial }),
          announcer (announcementText (name, serial, module.port(), streamPort), announcementPort)
    {
        module.setUdpDestination (streamPort);
    }

    int streamPort;
    FakeSensorModule module;
    Announcer announcer;
};

/** Points the sensor-module discoverer at a free announcement port for one test. */
struct AnnouncementPortForTest
{
    AnnouncementPortForTest()   { VantorDeviceManager::setAnnouncementPortForTesting ((std::uint16_t) port); }
    ~AnnouncementPortForTest()  { VantorDeviceManager::setAnnouncementPortForTesting (0); }

    const int port = freeUdpPort();
};

} // namespace vorlet::test
