#pragma once

// Simulated targets for the boot-loader engine, each a thread on the controlling side
// of its own pseudo-terminal; the engine opens the terminal side by name.
//
// SimulatedBootLoader plays the PIC32 binary boot loader: "K" to the auto-baud byte, a
// configurable hello, checksummed packets ("N" for a bad one), a NOR-like flash (an
// erase sets 0xFF, a write ANDs the row in and answers "V" when the result differs),
// row reads, scripted replies, silence after n packets, short rows, and pacing at
// 115200 8N1. SimulatedLineLoader plays the text hex loader: one answer line per line.
//
// Plain C++ and POSIX, so the benchmarks can use them too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace vorlet::test
{

/** A pseudo-terminal pair and a thread that serves its controlling side until stopped. */
class SimulatedSerialPeer
{
public:
    SimulatedSerialPeer()
    {
        termios raw;
        std::memset (&raw, 0, sizeof (raw));
        ::cfmakeraw (&raw);
        char name[256] = {};
        if (::openpty (&master, &terminal, name, &raw, nullptr) != 0)
            return;
        terminalName = name;
        ::fcntl (master, F_SETFL, ::fcntl (master, F_GETFL) | O_NONBLOCK);
        ::fcntl (master, F_SETFD, FD_CLOEXEC);
        ::fcntl (terminal, F_SETFD, FD_CLOEXEC);
        wake = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    virtual ~SimulatedSerialPeer()
    {
        // Derived classes call stop() first: the thread must not run into a half-destroyed object.
        stop();
        if (master >= 0)   ::close (master);
        if (terminal >= 0) ::close (terminal);
        if (wake >= 0)     ::close (wake);
    }

    bool isValid() const noexcept { return master >= 0 && wake >= 0; }

    /** The name the engine opens, e.g. "/dev/pts/5". */
    const std::string& portName() const noexcept { return terminalName; }

    /** Bytes the simulated target sent and received so far. */
    size_t bytesSent() const { return sent.load(); }
    size_t bytesReceived() const { return received.load(); }

protected:
    void start()
    {
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        if (! thread.joinable())
            return;
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write (wake, &one, sizeof (one));
        thread.join();
    }

    /** Called on the peer's thread with every chunk that arrives. */
    virtual void bytesArrived (const uint8_t* data, size_t size) = 0;

    /** Sends as the target (on the peer's thread). */
    void reply (const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const auto n = ::write (master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
            {
                done += (size_t) n;
                continue;
            }
            pollfd p[2] = { { master, POLLOUT, 0 }, { wake, POLLIN, 0 } };
            if (::poll (p, 2, 5000) <= 0 || (p[1].revents & POLLIN) != 0)
                break;
        }
        sent += done;
    }

    /** Waits as long as `bytes` take on a 115200 8N1 line (10 bits a byte). */
    static void lineTime (size_t bytes)
    {
        std::this_thread::sleep_for (std::chrono::microseconds ((long long) bytes * 1000000 / 11520));
    }

private:
    void run()
    {
        uint8_t buffer[8192];
        for (;;)
        {
            pollfd p[2] = { { master, POLLIN, 0 }, { wake, POLLIN, 0 } };
            if (::poll (p, 2, -1) < 0)
                continue;
            if ((p[1].revents & POLLIN) != 0)
                return;
            if ((p[0].revents & POLLIN) == 0)
                continue;

            const auto n = ::read (master, buffer, sizeof (buffer));
            if (n > 0)
            {
                received += (size_t) n;
                bytesArrived (buffer, (size_t) n);
            }
        }
    }

    int master = -1;
    int terminal = -1;
    int wake = -1;
    std::string terminalName;
    std::thread thread;
    std::atomic<size_t> sent { 0 }, received { 0 };
};

//==============================================================================
class SimulatedBootLoader : public SimulatedSerialPeer
{
public:
    struct Region
    {
        uint32_t wireStart;     // low 24 bits of the region's address
        uint32_t size;          // bytes
    };

    struct Config
    {
        std::vector<uint8_t> hello = helloReply (843, 1, 0, 3, 0, 2, 2);   // "PIC32MZ0512EFE064"
        bool answerHello = true;
        bool ackHello = true;             // the "K" after the hello reply
        bool answerAutoBaud = true;
        uint32_t pageBytes = 16384;
        uint32_t rowBytes = 2048;
        uint16_t divisor = 16;
        bool expectsMac = false;
        std::vector<Region> regions { { 0x000000, 0x80000 }, { 0xC00000, 0x14000 } };
        int silentAfterPackets = -1;      // answer this many packets, then none
        uint32_t shortReadBy = 0;         // row reads send this many bytes fewer (and no status)
        bool paced = false;               // take as long as a 115200 8N1 line
    };

    /** The bytes of a hello reply (without the final "K"). */
    static std::vector<uint8_t> helloReply (uint16_t id, uint8_t major, uint8_t minor, uint8_t revision, uint8_t region,
                                            uint16_t placement, uint16_t size, bool mac = false, bool encrypted = false,
                                            bool firmwareError = false)
    {
        std::vector<uint8_t> bytes;
        bytes.push_back ((uint8_t) id);
        bytes.push_back ((uint8_t) (((id >> 8) & 1) << 7 | 0x40 | (mac ? 0x20 : 0) | (encrypted ? 0x10 : 0) | (major & 0x0F)));
        bytes.push_back ((uint8_t) (((id >> 9) & 1) << 7 | (minor & 7) << 4 | (revision & 0x0F)));
        bytes.push_back ((uint8_t) (((id >> 10) & 1) << 3 | 0x04 | (firmwareError ? 0x02 : 0) | (region & 1)));
        for (uint16_t v : { placement, size })
        {
            bytes.push_back ((uint8_t) v);
            bytes.push_back ((uint8_t) (v >> 8));
        }
        return bytes;
    }

    SimulatedBootLoader() : SimulatedBootLoader (Config()) {}

    explicit SimulatedBootLoader (Config c) : config (std::move (c))
    {
        for (auto& r : config.regions)
            flash.emplace_back (r.size, 0xFF);
        if (isValid())
            start();
    }

    ~SimulatedBootLoader() override { stop(); }

    /** Replies used, one per packet, before the normal answers (the packet is then not carried out). */
    void scriptReplies (std::vector<std::vector<uint8_t>> replies)
    {
        std::lock_guard<std::mutex> l (lock);
        scripted.assign (replies.begin(), replies.end());
    }

    /** A fresh session: the next byte is taken as a hello or auto-baud byte again. */
    void resetSession()
    {
        std::lock_guard<std::mutex> l (lock);
        helloDone = false;
        inbox.clear();
    }

    std::vector<std::vector<uint8_t>> packets() const
    {
        std::lock_guard<std::mutex> l (lock);
        return received;
    }

    std::vector<uint8_t> flashOf (size_t region) const
    {
        std::lock_guard<std::mutex> l (lock);
        return flash.at (region);
    }

    size_t hellos() const { std::lock_guard<std::mutex> l (lock); return helloCount; }
    size_t erases() const { std::lock_guard<std::mutex> l (lock); return eraseCount; }
    size_t rowWrites() const { std::lock_guard<std::mutex> l (lock); return writeCount; }
    std::string password() const { std::lock_guard<std::mutex> l (lock); return passwordText; }
    std::vector<uint8_t> preHelloBytes() const { std::lock_guard<std::mutex> l (lock); return beforeHello; }

protected:
    void bytesArrived (const uint8_t* data, size_t size) override
    {
        std::unique_lock<std::mutex> l (lock);
        inbox.insert (inbox.end(), data, data + size);

        while (! inbox.empty())
        {
            if (! helloDone)
            {
                const uint8_t byte = inbox.front();
                inbox.pop_front();
                if (byte == 0x55)
                {
                    if (config.answerAutoBaud)
                        sendLocked (l, { 'K' });
                }
                else if (byte == 0xC1)
                {
                    ++helloCount;
                    if (config.answerHello)
                    {
                        auto bytes = config.hello;
                        if (config.ackHello)
                            bytes.push_back ('K');
                        helloDone = true;
                        sendLocked (l, bytes);
                    }
                }
                else
                {
                    beforeHello.push_back (byte);
                }
                continue;
            }

            if (inbox.size() < 5)
                return;

            const uint8_t command = inbox[3];
            const uint8_t count = inbox[4];
            size_t dataBytes;
            switch (command)
            {
                case 0x02: dataBytes = config.rowBytes + (config.expectsMac ? 8 : 0); break;
                case 0x10: dataBytes = count > 0 ? count - 1u : 0; break;
                case 0x20: dataBytes = 1; break;
                default:   dataBytes = (size_t) (count > 0 ? count - 1 : 0) * config.divisor; break;
            }

            const size_t total = 5 + dataBytes + 1;
            if (inbox.size() < total)
                return;

            std::vector<uint8_t> packet (inbox.begin(), inbox.begin() + (long) total);
            inbox.erase (inbox.begin(), inbox.begin() + (long) total);
            received.push_back (packet);

            if (config.silentAfterPackets >= 0 && (int) received.size() > config.silentAfterPackets)
                continue;

            if (config.paced)
            {
                l.unlock();
                lineTime (total);
                l.lock();
            }

            if (! scripted.empty())
            {
                auto r = scripted.front();
                scripted.pop_front();
                sendLocked (l, r);
                continue;
            }

            sendLocked (l, answer (packet));
        }
    }

private:
    std::vector<uint8_t> answer (const std::vector<uint8_t>& packet)
    {
        uint32_t sum = 0;
        for (auto b : packet)
            sum += b;
        if ((sum & 0xFF) != 0)
            return { 'N' };

        const uint32_t address = (uint32_t) packet[0] << 16 | (uint32_t) packet[1] << 8 | packet[2];
        const uint8_t command = packet[3];
        const uint8_t* data = packet.data() + 5;

        auto locate = [&] (uint32_t a, uint32_t length, uint8_t*& where) -> bool
        {
            for (size_t i = 0; i < config.regions.size(); ++i)
            {
                const auto& r = config.regions[i];
                if (a >= r.wireStart && a + length <= r.wireStart + r.size)
                {
                    where = flash[i].data() + (a - r.wireStart);
                    return true;
                }
            }
            return false;
        };

        uint8_t* where = nullptr;
        switch (command)
        {
            case 0x01:
                if (! locate (address, config.pageBytes, where))
                    return { 'S' };
                std::memset (where, 0xFF, config.pageBytes);
                ++eraseCount;
                return { 'K' };

            case 0x02:
            {
                if (! locate (address & ~1u, config.rowBytes, where))
                    return { 'S' };
                ++writeCount;
                bool same = true;
                for (uint32_t i = 0; i < config.rowBytes; ++i)
                {
                    where[i] &= data[i];
                    same = same && where[i] == data[i];
                }
                return { (uint8_t) (same ? 'K' : 'V') };
            }

            case 0x41:
            {
                if (! locate (address, config.rowBytes, where))
                    return { 'S' };
                std::vector<uint8_t> row (where, where + config.rowBytes);
                if (config.shortReadBy > 0)
                {
                    row.resize (row.size() - std::min<size_t> (row.size(), config.shortReadBy));
                    return row;
                }
                row.push_back ('K');
                return row;
            }

            case 0x10:
                passwordText.assign ((const char*) data, strnlen ((const char*) data, packet.size() - 6));
                return { 'K' };

            case 0x20:
                return { 'K' };

            default:
                return { 'U' };
        }
    }

    void sendLocked (std::unique_lock<std::mutex>& l, const std::vector<uint8_t>& bytes)
    {
        l.unlock();
        if (config.paced)
            lineTime (bytes.size());
        reply (bytes);
        l.lock();
    }

    Config config;
    mutable std::mutex lock;
    std::deque<uint8_t> inbox;
    std::deque<std::vector<uint8_t>> scripted;
    std::vector<std::vector<uint8_t>> received;
    std::vector<std::vector<uint8_t>> flash;
    std::vector<uint8_t> beforeHello;
    std::string passwordText;
    bool helloDone = false;
    size_t helloCount = 0, eraseCount = 0, writeCount = 0;
};

//==============================================================================
class SimulatedLineLoader : public SimulatedSerialPeer
{
public:
    /** Answers one received line (without its line feed) with the text to send back. */
    using Responder = std::function<std::string (const std::string& line)>;

    explicit SimulatedLineLoader (Responder r = {}) : responder (std::move (r))
    {
        if (! responder)
            responder = [] (const std::string& line) { return line == "hi" ? std::string ("hi;v=2.1\n") : std::string ("ok\n"); };
        if (isValid())
            start();
    }

    ~SimulatedLineLoader() override { stop(); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> l (lock);
        return received;
    }

    /** Everything that arrived, line feeds included. */
    std::string raw() const
    {
        std::lock_guard<std::mutex> l (lock);
        return all;
    }

protected:
    void bytesArrived (const uint8_t* data, size_t size) override
    {
        std::string answers;
        {
            std::lock_guard<std::mutex> l (lock);
            all.append ((const char*) data, size);
            for (size_t i = 0; i < size; ++i)
            {
                if (data[i] != '\n')
                {
                    pending += (char) data[i];
                    continue;
                }
                received.push_back (pending);
                answers += responder (pending);
                pending.clear();
            }
        }
        if (! answers.empty())
            reply (std::vector<uint8_t> (answers.begin(), answers.end()));
    }

private:
    Responder responder;
    mutable std::mutex lock;
    std::string pending, all;
    std::vector<std::string> received;
};

} // namespace vorlet::test
