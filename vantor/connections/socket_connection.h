#pragma once

#include "vantor/connections/reader.h"

#include <cstdint>

namespace vantor::connections
{

/** A module reached over TCP: a client connection made within 3 s. */
class TcpConnection : public GenericConnection
{
public:
    static constexpr int connectTimeoutMs = 3000;

    explicit TcpConnection (connection_info::TcpConnectionInfo info);
    ~TcpConnection() override;

    OpenResult open() override;
    void close() override;
    connection_info::ConnectionInfo get_info() const override   { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override   { return decoder; }
    std::optional<LineSender> get_write_sender() const override  { return reader.sender(); }

private:
    connection_info::TcpConnectionInfo description;
    std::shared_ptr<decoder::SharedDecoder> decoder;
    ReaderThread reader;
};

/** A module reached over UDP: datagrams are received on the description's
    receive port, and each command line goes out as one datagram to the
    module's address and send port.

    When the description names the module's address (anything but 0.0.0.0),
    datagrams from other senders are dropped, so no other host on the network
    can feed the connection data or fake responses. */
class UdpConnection : public GenericConnection
{
public:
    /** The receive buffer asked of the system, so bursts survive a busy reader. */
    static constexpr int requestedReceiveBufferSize = 4 * 1024 * 1024;

    explicit UdpConnection (connection_info::UdpConnectionInfo info);
    ~UdpConnection() override;

    OpenResult open() override;
    void close() override;
    connection_info::ConnectionInfo get_info() const override   { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override   { return decoder; }
    std::optional<LineSender> get_write_sender() const override  { return reader.sender(); }

    /** The receive buffer the system granted at the last successful open, as it
        reports it (Linux reports twice the usable size); 0 before. */
    int get_receive_buffer_size() const noexcept   { return receiveBufferSize; }

private:
    connection_info::UdpConnectionInfo description;
    std::shared_ptr<decoder::SharedDecoder> decoder;
    ReaderThread reader;
    int receiveBufferSize = 0;
};

/** A recorded stream replayed from a file as fast as it can be read, in runs of
    2048 bytes, followed by one end-of-file message. Nothing is ever written. Only a
    regular file opens; a FIFO, a device, a socket or a folder fails to open at once. */
class FileConnection : public GenericConnection
{
public:
    /** The largest recording replayed (it is read in runs, never held whole). */
    static constexpr std::int64_t maxReplayBytes = 4ll * 1024 * 1024 * 1024;

    explicit FileConnection (connection_info::FileConnectionInfo info);
    ~FileConnection() override;

    OpenResult open() override;
    void close() override;
    connection_info::ConnectionInfo get_info() const override   { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override   { return decoder; }
    std::optional<LineSender> get_write_sender() const override  { return std::nullopt; }

private:
    connection_info::FileConnectionInfo description;
    std::shared_ptr<decoder::SharedDecoder> decoder;
    ReaderThread reader;
};

} // namespace vantor::connections
