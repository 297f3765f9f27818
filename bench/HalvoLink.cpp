// The Halvo board link's exchanges against a board played in this process.
//
// Prints, over UDP loopback and over a pseudo-terminal speaking SLIP-framed OSC:
//  1. acknowledged send (the board echoes): round trip p50 and p99;
//  2. query (the board answers one text): round trip p50 and p99;
//  3. the time readBoardInfo takes to read all eight texts (serial link; over UDP it
//     first sets the board's target, which needs a local address in the board's network).
//
// Usage: bench_HalvoLink [exchanges per figure, default 2000]

#include "gloves/HalvoHelpers.h"
#include "osc/OscSocket.h"
#include "osc/Slip.h"
#include "platform/SerialPortAccess.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    int freeUdpPort()
    {
        // The zeroed address leaves port 0, so bind picks a free port and getsockname reads back
        // which one. The socket is closed before returning so that the caller can bind that port
        // itself.
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        socklen_t length = sizeof (a);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length);
        ::close (fd);
        return ntohs (a.sin_port);
    }

    /** The board's side: echoes settings, answers queries (no arguments) with one text. */
    OscMessage answerTo (const OscMessage& m)
    {
        // A message with arguments goes back whole, which is the echo an acknowledged send waits
        // for: "/wifi/send/port" with 8000 returns as "/wifi/send/port" with 8000. "/firmware"
        // carries no argument, so it falls through and gets the text "bench".
        if (! m.arguments.empty())
            return m;

        OscMessage reply (m.address.c_str());
        // "T" is OSC's true, which is a type tag without data bytes. "/unmute" matches neither
        // branch and is answered by its bare address.
        if (m.address == "/glove/left")
            reply.arguments.push_back (OscArgument ('T'));
        else if (m.address != "/unmute")
            reply.addString ("bench");
        return reply;
    }

    // The board on the network: it listens on a free port of its own and sends each answer to
    // replyPort, the port on which the link listens.
    struct UdpBoard : OscConnection::Listener
    {
        UdpBoard (int replyPort) : reply (replyPort)
        {
            HalvoHelpers::ConnectionSettings s;
            s.ipAddress = juce::IPAddress ("127.0.0.1");
            s.sendPort = replyPort;
            // The chained assignment also keeps the chosen port in the member, because main()
            // needs it as the link's send port.
            s.receivePort = port = freeUdpPort();
            // Listening starts before the socket opens, so a message that arrives right after
            // opening is not missed.
            socket.addListener (this);
            socket.open (s);
        }
        ~UdpBoard() override { socket.removeListener (this); socket.close(); }

        void oscConnectionStatusChanged (int, const juce::String&) override {}
        void oscMessageReceived (const OscMessage& m) override
        {
            uint8_t buffer[1024];
            // encode returns the number of bytes it wrote, and that count, not the buffer's 1024,
            // is the length sent.
            const auto size = answerTo (m).encode (buffer, sizeof (buffer));
            out.write ("127.0.0.1", reply, buffer, (int) size);
        }

        OscSocket socket;
        juce::DatagramSocket out;
        int port = 0, reply = 0;
    };

    // The board on a serial line: it holds both ends of a pseudo-terminal. The link opens the
    // terminal end by name, while a thread here reads and answers on the master end.
    struct PtyBoard
    {
        PtyBoard()
        {
            // Raw mode switches off the terminal's echo and its translation of line ends and
            // control characters, which would corrupt binary SLIP frames.
            termios raw {};
            ::cfmakeraw (&raw);
            char name[256] = {};
            ::openpty (&master, &terminal, name, &raw, nullptr);
            portName = name;
            vorlet::SerialPortList::registerExtraPort (portName);
            // The thread starts last, because run() uses the master descriptor that openpty has
            // just filled in.
            thread = std::thread ([this] { run(); });
        }

        ~PtyBoard()
        {
            // The thread is joined before the descriptors are closed, since run() polls and writes
            // to master until it sees the flag.
            stopping = true;
            thread.join();
            vorlet::SerialPortList::unregisterExtraPort (portName);
            ::close (master);
            ::close (terminal);
        }

        void run()
        {
            // The receiver lives outside the read loop because one read may end in the middle of a
            // frame. It keeps the partial frame and calls back once the frame is complete.
            SlipReceiver slip ([this] (const uint8_t* data, size_t size)
            {
                OscMessage m;
                // decode returns 0 on success, so a frame that does not parse gets no answer and
                // shows up as a failure on the link's side.
                if (m.decode (data, size) != 0)
                    return;
                uint8_t buffer[1024];
                const auto encoded = answerTo (m).encode (buffer, sizeof (buffer));
                const auto frame = Slip::encode (buffer, (size_t) encoded);
                [[maybe_unused]] auto n = ::write (master, frame.data(), frame.size());
            });

            while (! stopping)
            {
                pollfd p { master, POLLIN, 0 };
                // The 20 ms limit bounds how long the destructor waits in join when the line is
                // quiet.
                if (::poll (&p, 1, 20) <= 0)
                    continue;
                uint8_t buffer[1024];
                const auto n = ::read (master, buffer, sizeof (buffer));
                // If poll reports the descriptor but read yields nothing, the short sleep keeps
                // the loop from spinning.
                if (n > 0)
                    slip.feed (buffer, (size_t) n);
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        // Keeping the terminal end open here stops the master from reporting a hang-up whenever
        // the link closes the port between runs.
        int master = -1, terminal = -1;
        std::string portName;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    void report (const char* what, std::vector<double> us, int failures)
    {
        // The samples come by value, so sorting leaves the caller's order alone.
        std::sort (us.begin(), us.end());
        // The index is rounded down: with 2000 samples p50 reads element 999 and p99 element 1979.
        // An empty set gives 0 instead of reading past the end.
        auto at = [&] (double p) { return us.empty() ? 0.0 : us[(size_t) (p * (double) (us.size() - 1))]; };
        std::printf ("  %-28s p50 %8.1f us  p99 %8.1f us  (%zu exchanges, %d unanswered)\n", what, at (0.5), at (0.99), us.size(), failures);
    }

    // Alternates the two kinds of exchange on one open link. Unanswered ones are counted apart and
    // add no time to the samples, so a time-out does not distort the percentiles.
    void measure (HalvoHelpers::Connection& link, int count)
    {
        std::vector<double> acked, queried;
        int ackFailures = 0, queryFailures = 0;
        OscMessage setting ("/wifi/send/port");
        setting.addInt32 (8000);

        for (int i = 0; i < count; ++i)
        {
            auto t = Clock::now();
            if (link.sendAcknowledged (setting, 0))
                acked.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t).count());
            else
                ++ackFailures;

            t = Clock::now();
            // A reply with an empty address is how an unanswered query shows.
            if (! link.sendAndReceive (OscMessage ("/firmware"), 0).address.empty())
                queried.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t).count());
            else
                ++queryFailures;
        }

        report ("acknowledged send", acked, ackFailures);
        report ("query", queried, queryFailures);
    }
}

int main (int argc, char** argv)
{
    // At least 10 exchanges are run. An argument that is not a number reads as 0 and so also
    // becomes 10.
    const int count = argc > 1 ? std::max (10, std::atoi (argv[1])) : 2000;
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("bench_HalvoLink: %d exchanges per figure\n", count);
    {
        // The ports cross over: the link receives where the board sends its answers, and sends to
        // the port the board chose for itself.
        const int receivePort = freeUdpPort();
        UdpBoard board (receivePort);
        HalvoHelpers::ConnectionSettings s;
        s.ipAddress = juce::IPAddress ("127.0.0.1");
        s.sendPort = board.port;
        s.receivePort = receivePort;
        HalvoHelpers::Connection link (s);
        link.open();
        std::printf ("UDP loopback:\n");
        measure (link, count);
    }
    {
        PtyBoard board;
        HalvoHelpers::ConnectionSettings s;
        s.isSerial = true;
        s.serialPortName = board.portName;
        {
            // The inner block destroys this link before readBoardInfo is given the same serial
            // port.
            HalvoHelpers::Connection link (s);
            link.open();
            std::printf ("pseudo-terminal, SLIP:\n");
            measure (link, count);
        }

        std::vector<double> ms;
        bool complete = true;
        for (int i = 0; i < 10; ++i)
        {
            // A fresh BoardInfo for each read makes isComplete judge that read alone, not texts
            // left from an earlier one.
            HalvoHelpers::BoardInfo info;
            info.settings = s;
            const auto t = Clock::now();
            HalvoHelpers::readBoardInfo (info);
            ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - t).count());
            complete = complete && info.isComplete();
        }
        // After sorting ten times, element 5 is the upper of the two middle values and the last
        // element is the maximum.
        std::sort (ms.begin(), ms.end());
        std::printf ("  readBoardInfo (serial)       median %7.2f ms  max %7.2f ms  (10 reads, all eight texts: %s)\n",
                     ms[5], ms.back(), complete ? "yes" : "no");
    }
    return 0;
}
