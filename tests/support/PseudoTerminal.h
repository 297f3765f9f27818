#pragma once

// A pseudo-terminal pair standing in for a serial device: the program opens the
// terminal side by name (registered as an extra serial port), the test plays the
// device on the controlling side.

#include "platform/SerialPortAccess.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace vorlet::test
{

class PseudoTerminal
{
public:
    explicit PseudoTerminal (bool registerAsSerialPort = true)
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

        if (registerAsSerialPort)
        {
            SerialPortList::registerExtraPort (terminalName);
            registered = true;
        }
    }

    ~PseudoTerminal()
    {
        if (registered)
            SerialPortList::unregisterExtraPort (terminalName);
        closeDevice();
        if (terminal >= 0)
            ::close (terminal);
    }

    bool isValid() const noexcept { return master >= 0; }

    /** The name the program opens, e.g. "/dev/pts/5". */
    const std::string& name() const noexcept { return terminalName; }

    /** Sends bytes as the device. */
    bool send (const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline)
        {
            auto n = ::write (master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += (size_t) n;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return done == bytes.size();
    }

    /** Reads what the program wrote until `count` bytes have come or `timeoutMs` passed. */
    std::vector<uint8_t> receive (size_t count, int timeoutMs = 5000)
    {
        std::vector<uint8_t> result;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (result.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            pollfd p { master, POLLIN, 0 };
            if (::poll (&p, 1, 10) <= 0)
                continue;

            uint8_t buf[4096];
            auto n = ::read (master, buf, std::min (sizeof (buf), count - result.size()));
            if (n > 0)
                result.insert (result.end(), buf, buf + n);
        }
        return result;
    }

    /** Everything the program writes within `ms`. */
    std::vector<uint8_t> receiveFor (int ms)
    {
        return receive (SIZE_MAX, ms);
    }

    /** The controlling side, for a test peer that waits on it with poll(). */
    int masterDescriptor() const noexcept { return master; }

    /** Unplugs the device: the program's side sees a hang-up. */
    void closeDevice()
    {
        if (master >= 0)
            ::close (master);
        master = -1;
    }

private:
    int master = -1;
    int terminal = -1;
    std::string terminalName;
    bool registered = false;
};

} // namespace vorlet::test
