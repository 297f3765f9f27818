/*
 * Feeds the decoder from a TCP connection, a UDP port or a recorded file, each read on its own
 * reader thread. Each open() does the checks and the set-up in the calling thread, then hands a
 * bare descriptor to the reader's body, which closes it at its end; if the thread can't be
 * started, open() closes it instead. TCP and UDP share one poll loop and differ in the receive and
 * write functions they give it. The file replay needs no poll and ends by itself.
 */
#include "vantor/connections/socket_connection.h"

#include "platform/Network.h"
#include "platform/gate/RegularFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor::connections
{

namespace
{
    constexpr std::size_t readBufferSize = 2048;

    /** Closes the descriptor when it goes out of scope. */
    struct Descriptor
    {
        explicit Descriptor (int f = -1) : fd (f) {}
        ~Descriptor()   { if (fd >= 0) ::close (fd); }
        // Two copies would both close the same number, by then perhaps in use for something else.
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;
        // Hands the descriptor to the caller and leaves -1, so the destructor does nothing.
        int release()   { return std::exchange (fd, -1); }

        int fd;
    };

    sockaddr_in socketAddress (const connection_info::Ipv4Address& address, std::uint16_t port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons (port);
        a.sin_addr.s_addr = htonl (address.toUint32());
        return a;
    }

    std::string errorText (const std::string& what, int error)
    {
        return std::string (what) + ": " + std::strerror (error);
    }

    /** While the program must stay on the loopback interface, a module is only
        reached there (0.0.0.0 reaches this machine too). */
    bool mayReach (const connection_info::Ipv4Address& address)
    {
        return ! vorlet::Network::loopbackOnly() || address.isAny() || address.bytes[0] == 127;
    }

    /** Waits on the socket and the reader's wake-up descriptor; reads with
        `receive`, which returns false when the socket can give nothing more
        (a closed peer or a lasting error), after which only the stop and the
        command lines are waited for. */
    template <typename Receive, typename Write>
    void runSocketReader (ReaderControl& control, int fd, Receive&& receive, Write&& write)
    {
        // The first entry is the socket, the second the wake-up; the tests below rely on this
        // order.
        pollfd fds[2] = { { fd, POLLIN, 0 }, { control.wakeDescriptor(), POLLIN, 0 } };

        for (;;)
        {
            if (control.stopRequested())
                return;

            for (auto& line : control.takeLines())
                write (line);   // a failed write leaves the command unanswered

            // A signal can interrupt the wait. The results are then not valid, so the pass starts
            // again with the stop and the lines.
            if (::poll (fds, 2, -1) < 0)
                continue;

            // Must come before the loop returns to the queue: a line added after this makes the
            // descriptor readable again, so it can't be missed.
            if (fds[1].revents != 0)
                control.clearWake();

            // Reads once per pass, so a busy peer can't hold back a stop or a command. Bytes left
            // in the socket keep it readable, and the next poll() returns at once. After a false
            // the entry is switched off with -1; otherwise a closed peer, readable for ever, would
            // make the loop spin.
            if (fds[0].fd >= 0 && fds[0].revents != 0 && ! receive())
                fds[0].fd = -1;
        }
    }
}

//==============================================================================
TcpConnection::TcpConnection (connection_info::TcpConnectionInfo info)
    : description (info),
      decoder (decoder::SharedDecoder::create())
{
}

TcpConnection::~TcpConnection()
{
    close();
}

OpenResult TcpConnection::open()
{
    // The reader keeps waiting after the module has closed its side, so this still refuses until
    // close() has been called.
    if (reader.isRunning())
        return OpenResult::failure ("The TCP connection is already open");

    if (! mayReach (description.ip_address))
        return OpenResult::failure ("Only modules on this machine can be reached in loopback-only mode");

    Descriptor socket (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return OpenResult::failure (errorText ("Could not make a socket", errno));

    const auto address = socketAddress (description.ip_address, description.port);

    if (::connect (socket.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        // A non-blocking connect normally reports that it is under way; any other error is final.
        if (errno != EINPROGRESS)
            return OpenResult::failure (errorText ("Could not connect", errno));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (connectTimeoutMs);

        for (;;)
        {
            // Worked out again from a fixed deadline on each pass, so interruptions don't lengthen
            // the wait: a signal after 1200 ms leaves 1800 ms. When poll() itself times out, the
            // next pass ends here.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return OpenResult::failure ("Could not connect: no answer within 3 s");

            pollfd p { socket.fd, POLLOUT, 0 };
            const int r = ::poll (&p, 1, (int) left);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return OpenResult::failure (errorText ("Could not connect", errno));
            if (r > 0)
                break;
        }

        // A writable socket only means that the attempt is over. Whether it succeeded is read from
        // SO_ERROR, which holds, for example, the refusal of a closed port.
        int error = 0;
        socklen_t length = sizeof (error);
        if (::getsockopt (socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return OpenResult::failure (errorText ("Could not connect", error != 0 ? error : errno));
    }

    // The guard lets go here, because the descriptor must outlive this function. No return may
    // come between this and the start of the reader.
    const int fd = socket.release();

    // Only the descriptor and the shared decoder are captured, not this object, so a detached
    // reader never touches a destroyed connection.
    auto result = reader.start ([fd, d = decoder] (ReaderControl& control)
    {
        std::uint8_t buffer[readBufferSize] = {};

        runSocketReader (control, fd,
            [&]
            {
                // The socket is non-blocking, so a wake-up without data gives EAGAIN; that counts
                // as nothing yet, not as an end.
                const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
                if (n > 0)
                    d->lock()->process_bytes (buffer, (std::size_t) n);
                else if (n == 0)
                    return false;   // the module closed its side
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                return true;
            },
            [fd] (const std::string& line) { writeAll (fd, line.data(), line.size(), true); });

        ::close (fd);
    });

    // A failed start has not run the body, so nobody else closes the descriptor. On success the
    // body owns it, and closing it here would cut off the reader.
    if (! result)
        ::close (fd);

    return result;
}

void TcpConnection::close()
{
    reader.stop();
}

//==============================================================================
UdpConnection::UdpConnection (connection_info::UdpConnectionInfo info)
    : description (info),
      decoder (decoder::SharedDecoder::create())
{
}

UdpConnection::~UdpConnection()
{
    close();
}

OpenResult UdpConnection::open()
{
    // Receive errors don't end this reader, so only close() makes a new open() possible.
    if (reader.isRunning())
        return OpenResult::failure ("The UDP connection is already open");

    if (! mayReach (description.ip_address))
        return OpenResult::failure ("Only modules on this machine can be reached in loopback-only mode");

    Descriptor socket (::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return OpenResult::failure (errorText ("Could not make a socket", errno));

    // All local addresses, as modules send to whichever one they were given;
    // only the loopback interface when the program must stay on it.
    const auto bindAddress = vorlet::Network::loopbackOnly() ? connection_info::Ipv4Address::fromUint32 (INADDR_LOOPBACK)
                                                              : connection_info::Ipv4Address {};
    // Only the receive port is bound; the send port belongs to the module's address and is used
    // below as the destination.
    const auto local = socketAddress (bindAddress, description.receive_port);

    if (::bind (socket.fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
        return OpenResult::failure (errorText ("Could not bind the UDP receive port " + std::to_string (description.receive_port), errno));

    // A privileged process may go beyond the system's limit; anyone else gets
    // at most that limit.
    int wanted = requestedReceiveBufferSize;
    if (::setsockopt (socket.fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof (wanted)) != 0)
        ::setsockopt (socket.fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof (wanted));

    // Read back because the system may grant less than was asked. On Linux a full grant of 4194304
    // bytes is reported as 8388608. If the query fails, the earlier value stays.
    int granted = 0;
    socklen_t grantedLength = sizeof (granted);
    if (::getsockopt (socket.fd, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLength) == 0)
        receiveBufferSize = granted;

    const int fd = socket.release();
    // The socket is never connected to this address, so the kernel delivers datagrams from any
    // sender, and the sender test in the receive function has to filter them.
    const auto destination = socketAddress (description.ip_address, description.send_port);
    const auto module = description.ip_address;

    auto result = reader.start ([fd, destination, module, d = decoder] (ReaderControl& control)
    {
        std::uint8_t buffer[readBufferSize] = {};

        runSocketReader (control, fd,
            [&]
            {
                sockaddr_in sender {};
                // Goes in as the room available and comes back as the size filled in, so it is set
                // anew for each datagram.
                socklen_t senderLength = sizeof (sender);
                // One call takes one datagram. Of one longer than the buffer only the first 2048
                // bytes are kept, and the rest is discarded by the system.
                const auto n = ::recvfrom (fd, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength);

                // Zero is an empty datagram here, not a closed peer as with TCP.
                if (n >= 0)
                {
                    const bool fromModule = module.isAny()
                                         || (sender.sin_family == AF_INET && ntohl (sender.sin_addr.s_addr) == module.toUint32());
                    if (fromModule && n > 0)
                        d->lock()->process_bytes (buffer, (std::size_t) n);
                }

                // Errors (such as an ICMP refusal of our last datagram) are not
                // lasting on a datagram socket: keep receiving.
                return true;
            },
            [fd, destination] (const std::string& line)
            {
                ::sendto (fd, line.data(), line.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*> (&destination), sizeof (destination));
            });

        ::close (fd);
    });

    if (! result)
        ::close (fd);

    return result;
}

void UdpConnection::close()
{
    reader.stop();
}

//==============================================================================
FileConnection::FileConnection (connection_info::FileConnectionInfo info)
    : description (std::move (info)),
      decoder (decoder::SharedDecoder::create())
{
}

FileConnection::~FileConnection()
{
    close();
}

OpenResult FileConnection::open()
{
    // At the end of the file the reader stops by itself, so the same connection can be opened
    // again without close(); start() then joins the finished thread. The decoder is the same one
    // as before.
    if (reader.isRunning())
        return OpenResult::failure ("The file " + description.file_path + " is already being replayed");

    // Only a regular file is replayed, opened without waiting: a FIFO would hold the
    // caller until a writer came, and a link to /dev/zero would replay for ever.
    vorlet::RegularFile file (description.file_path.c_str(), maxReplayBytes);
    if (! file.isOpen())
        return OpenResult::failure ("Could not open " + description.file_path + ": " + file.problem());

    const int fd = file.release();

    auto result = reader.start ([fd, d = decoder] (ReaderControl& control)
    {
        std::uint8_t buffer[readBufferSize] = {};

        // Reading a regular file doesn't wait for a peer, so looking at the flag between runs is
        // enough, and the wake-up descriptor is not needed.
        while (! control.stopRequested())
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n > 0)
            {
                // The decoder is locked for one run at a time, so others can get at it during a
                // long replay.
                d->lock()->process_bytes (buffer, (std::size_t) n);
                continue;
            }

            if (n < 0 && errno == EINTR)
                continue;

            // The end of the file, or a read error that would only repeat: the
            // replay is over either way.
            d->lock()->dispatcher.send (dispatcher::EndOfFile {});
            // Only this way out has sent the end-of-file message. A replay cut short by a stop
            // leaves through the loop's condition and sends none.
            break;
        }

        ::close (fd);
    });

    if (! result)
        ::close (fd);

    return result;
}

void FileConnection::close()
{
    reader.stop();
}

} // namespace vantor::connections
