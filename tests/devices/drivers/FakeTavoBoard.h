#pragma once

// A fake Tavo I/O board on 127.0.0.1 for the garment's tests and bench_KelmarFrames:
// it listens on the board's send port, answers "/ping" with its address, records the
// announcements and LED frames it is sent, and sends battery (or any) messages to the
// program's receive port at a set rate until it is told to fall silent.

#include "MocapPeers.h"
#include "devices/drivers/OscOlla.h"
#include "osc/OscContent.h"

#include <chrono>
#include <map>
#include <mutex>

namespace vorlet::test
{

/** The program's receive port for a link or garment under test: a socket bound here to
    a port the kernel chose, handed to the program with the port (Tavo::adoptReceiveSocket,
    the garment's constructor), so the port is never free for another test to take
    between choosing it and binding it. */
struct HeldReceivePort
{
    std::unique_ptr<juce::DatagramSocket> socket { TavoSockets::bindExclusive (0) };
    const int port { socket != nullptr ? socket->getBoundPort() : -1 };
};

class FakeTavoBoard
{
public:
    struct Frame
    {
        std::string address;
        std::vector<uint8_t> blob;
        std::chrono::steady_clock::time_point when;
    };

    /** `programPort`: where the program receives (the garment's "ReceivePort"). */
    explicit FakeTavoBoard (int programPortToUse) : programPort (programPortToUse)
    {
        thread = std::thread ([this] { run(); });
    }

    ~FakeTavoBoard()
    {
        stop = true;
        thread.join();
    }

    int port() const                          { return peer.port(); }
    void setAnswering (bool shouldAnswer)     { answering = shouldAnswer; }

    /** Sends "/battery" with the volts every period until silence() (0 stops). */
    void sendBattery (int periodMs)           { batteryPeriodMs = periodMs; }
    void silence()                            { batteryPeriodMs = 0; }

    /** Sends one message to the program's receive port now. */
    bool sendToProgram (const OscMessage& m) const
    {
        std::vector<uint8_t> bytes ((size_t) m.getSize());
        m.encode (bytes.data(), bytes.size());
        return peer.send (programPort, bytes);
    }

    bool sendBytesToProgram (const std::vector<uint8_t>& bytes) const   { return peer.send (programPort, bytes); }

    int pings() const                         { std::lock_guard<std::mutex> l (lock); return numPings; }
    std::vector<std::string> announcements() const { std::lock_guard<std::mutex> l (lock); return remoteIps; }
    std::vector<Frame> frames() const         { std::lock_guard<std::mutex> l (lock); return received; }
    size_t numFrameMessages() const           { std::lock_guard<std::mutex> l (lock); return received.size(); }
    void clear()                              { std::lock_guard<std::mutex> l (lock); received.clear(); remoteIps.clear(); numPings = 0; }

    /** Waits until `predicate` holds (polled; it may call the accessors above). */
    bool waitUntil (const std::function<bool()>& predicate, int timeoutMs = 5000) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! predicate())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    /** The last complete frame (eight messages "/outputs/rgb/1" .. "/8" in a row). */
    std::vector<std::vector<uint8_t>> lastFrame() const
    {
        std::lock_guard<std::mutex> l (lock);
        for (size_t end = received.size(); end >= 8; --end)
            if (received[end - 8].address == "/outputs/rgb/1" && received[end - 1].address == "/outputs/rgb/8")
            {
                std::vector<std::vector<uint8_t>> f;
                for (size_t i = end - 8; i < end; ++i)
                    f.push_back (received[i].blob);
                return f;
            }
        return {};
    }

    mutable std::mutex lock;

private:
    void run()
    {
        auto nextBattery = std::chrono::steady_clock::now();

        while (! stop)
        {
            const int period = batteryPeriodMs.load();
            if (period > 0 && std::chrono::steady_clock::now() >= nextBattery)
            {
                OscMessage m ("/battery");
                m.addFloat32 (3.7f);
                sendToProgram (m);
                nextBattery = std::chrono::steady_clock::now() + std::chrono::milliseconds (period);
            }

            if (auto d = peer.receive (period > 0 ? 1 : 10))
            {
                OscMessage m;
                if (m.decode (d->data(), d->size()) != 0)
                    continue;

                std::lock_guard<std::mutex> l (lock);
                if (m.address == "/ping")
                {
                    ++numPings;
                    if (answering)
                    {
                        OscMessage answer ("/ping");
                        answer.addString ("127.0.0.1");
                        sendToProgram (answer);
                    }
                }
                else if (m.address == "/osc/remote/ip" && ! m.arguments.empty())
                {
                    remoteIps.push_back (m.arguments[0].stringValue);
                }
                else if (m.address.rfind ("/outputs/rgb/", 0) == 0 && m.arguments.size() == 1)
                {
                    received.push_back ({ m.address, m.arguments[0].blobValue, std::chrono::steady_clock::now() });
                }
            }
        }
    }

    const int programPort;
    LoopbackPeer peer;
    std::atomic<bool> stop { false }, answering { true };
    std::atomic<int> batteryPeriodMs { 0 };
    int numPings = 0;
    std::vector<std::string> remoteIps;
    std::vector<Frame> received;
    std::thread thread;
};

} // namespace vorlet::test
