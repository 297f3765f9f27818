#pragma once

// Peers of the motion-capture drivers on 127.0.0.1, shared by the tests and
// bench_MocapStreams: a plain UDP socket, a pose-datagram builder and a fake suit
// streamer. No test framework inside.

#include "devices/drivers/XsensPoseDecoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlet::test
{

/** A UDP socket bound to 127.0.0.1 (port 0 picks a free one) that sends and receives
    whole datagrams. Plain POSIX, usable from any thread. */
class LoopbackPeer
{
public:
    explicit LoopbackPeer (int portToBind = 0)
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) portToBind);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        bound = ::bind (handle, (sockaddr*) &a, sizeof (a)) == 0;
        socklen_t length = sizeof (a);
        ::getsockname (handle, (sockaddr*) &a, &length);
        boundPort = ntohs (a.sin_port);
    }

    ~LoopbackPeer()          { ::close (handle); }

    bool isBound() const     { return bound; }
    int port() const         { return boundPort; }

    bool send (int toPort, const void* data, size_t size) const
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) toPort);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return ::sendto (handle, data, size, 0, (sockaddr*) &a, sizeof (a)) == (ssize_t) size;
    }

    bool send (int toPort, const std::string& text) const   { return send (toPort, text.data(), text.size()); }
    bool send (int toPort, const std::vector<uint8_t>& bytes) const { return send (toPort, bytes.data(), bytes.size()); }

    /** The next datagram, or nothing after `timeoutMs`. */
    std::optional<std::vector<uint8_t>> receive (int timeoutMs = 2000) const
    {
        pollfd p { handle, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return std::nullopt;

        std::vector<uint8_t> data (65536);
        const auto n = ::recv (handle, data.data(), data.size(), 0);
        if (n < 0)
            return std::nullopt;
        data.resize ((size_t) n);
        return data;
    }

private:
    int handle = -1;
    bool bound = false;
    int boundPort = -1;
};

/** Builds 1376-byte pose datagrams: every record starts as the identity quaternion at
    the origin; the header and the unused bytes stay zero. */
class PoseBuilder
{
public:
    PoseBuilder() : bytes (XsensPose::datagramBytes, 0)
    {
        for (int k = 0; k < 57; ++k)
            quaternion (k, 0.0f, 0.0f, 0.0f, 1.0f);
    }

    /** Nearest binary16 of a normal float (or zero), rounding half up. */
    static uint16_t toHalf (float f)
    {
        uint32_t b;
        std::memcpy (&b, &f, 4);
        const uint16_t sign = (uint16_t) ((b >> 16) & 0x8000u);
        if ((b & 0x7fffffffu) == 0)
            return sign;
        const int exponent = (int) ((b >> 23) & 0xff) - 127 + 15;
        uint32_t mantissa = (b & 0x7fffffu) + 0x1000u;   // round
        int e = exponent;
        if (mantissa & 0x800000u) { mantissa = 0; ++e; }
        return (uint16_t) (sign | (uint16_t) (e << 10) | (uint16_t) (mantissa >> 13));
    }

    PoseBuilder& quaternion (int k, float x, float y, float z, float w)
    {
        const float v[4] { x, y, z, w };
        for (int i = 0; i < 4; ++i)
            halfBits (k, i, toHalf (v[i]));
        return *this;
    }

    PoseBuilder& halfBits (int k, int component, uint16_t bits)
    {
        auto* p = record (k) + 2 * component;
        p[0] = (uint8_t) (bits & 0xff);
        p[1] = (uint8_t) (bits >> 8);
        return *this;
    }

    PoseBuilder& position (int k, float x, float y, float z)
    {
        const float v[3] { x, y, z };
        for (int i = 0; i < 3; ++i)
        {
            uint32_t b;
            std::memcpy (&b, &v[i], 4);
            auto* p = record (k) + 8 + 4 * i;
            for (int j = 0; j < 4; ++j)
                p[j] = (uint8_t) (b >> (8 * j));
        }
        return *this;
    }

    uint8_t* record (int k)         { return bytes.data() + XsensPose::headerBytes + XsensPose::recordBytes * (size_t) k; }

    std::vector<uint8_t> bytes;
};

/** A generated body: `arms` from -1 (down) to 1 (up) moves the arms and hands. */
inline PoseBuilder generatedPose (float arms, float offsetX = 0.0f)
{
    PoseBuilder b;
    const float lift = 0.4f * arms;
    b.position (0, offsetX, 0.0f, 1.0f);                        // hips
    b.position (1, offsetX + 0.1f, 0.1f, 0.8f).position (2, offsetX + 0.1f, -0.1f, 0.8f);
    b.position (3, offsetX + 0.1f, 0.1f, 0.5f).position (4, offsetX + 0.1f, -0.1f, 0.5f);
    b.position (5, offsetX + 0.1f, 0.1f, 0.1f).position (6, offsetX + 0.1f, -0.1f, 0.1f);
    b.position (9, offsetX, 0.0f, 1.5f).position (10, offsetX, 0.0f, 1.7f);
    b.position (11, offsetX, 0.2f, 1.45f).position (12, offsetX, -0.2f, 1.45f);
    b.position (13, offsetX, 0.3f, 1.4f + lift * 0.5f).position (14, offsetX, -0.3f, 1.4f + lift * 0.5f);
    b.position (15, offsetX, 0.4f, 1.3f + lift).position (16, offsetX, -0.4f, 1.3f + lift);
    b.position (17, offsetX, 0.5f, 1.2f + 1.5f * lift).position (18, offsetX, -0.5f, 1.2f + 1.5f * lift);
    return b;
}

/** A fake suit streamer: hears the discovery on its port, answers "reply" with the
    offset, then streams the pose at the given rate to the sender's data port plus the
    offset, until stopped. */
class FakeSuitStreamer
{
public:
    FakeSuitStreamer (int offsetToReply, double posesPerSecond, std::vector<uint8_t> poseToSend)
        : offset (offsetToReply), rate (posesPerSecond), pose (std::move (poseToSend))
    {
        thread = std::thread ([this] { run(); });
    }

    ~FakeSuitStreamer()
    {
        stop = true;
        thread.join();
    }

    int port() const                   { return peer.port(); }
    int discoveries() const            { return heard.load(); }
    long posesSent() const             { return sent.load(); }

    /** The last discovery heard (empty before one). */
    std::vector<uint8_t> lastDiscovery;

private:
    void run()
    {
        int dataPort = -1;
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            if (auto d = peer.receive (dataPort < 0 ? 20 : 0))
            {
                if (d->size() == 21 && std::memcmp (d->data(), "SimpleConnecting", 16) == 0)
                {
                    lastDiscovery = *d;
                    const int replyPort = (int) ((*d)[17] | ((*d)[18] << 8) | ((*d)[19] << 16) | ((*d)[20] << 24));
                    const uint8_t reply[8] { 'r', 'e', 'p', 'l', 'y', 0, (uint8_t) offset, 0 };
                    peer.send (replyPort, reply, sizeof (reply));
                    dataPort = replyPort + offset;
                    ++heard;
                }
            }

            if (dataPort < 0)
                continue;

            next += std::chrono::nanoseconds ((long long) (1.0e9 / rate));
            std::this_thread::sleep_until (next);
            if (peer.send (dataPort, pose))
                ++sent;
        }
    }

    const int offset;
    const double rate;
    const std::vector<uint8_t> pose;
    LoopbackPeer peer;
    std::atomic<bool> stop { false };
    std::atomic<int> heard { 0 };
    std::atomic<long> sent { 0 };
    std::thread thread;
};

} // namespace vorlet::test
