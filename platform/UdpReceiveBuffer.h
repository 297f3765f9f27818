#pragma once

/** The kernel receive buffer of a UDP socket.

    A datagram socket's default buffer (about 208 KB on Linux) overflows when its
    receive thread is held up for a scheduling stall of a few tens of milliseconds at
    a high message rate; what overflows is lost without a trace but a counter
    (RcvbufErrors in /proc/net/snmp). Receive sockets of the OSC and sensor-module
    transports therefore ask for a larger buffer. Plain POSIX: usable from any layer.
*/
namespace vorlet::udp
{

/** What the transports ask for. */
constexpr int defaultReceiveBufferBytes = 4 * 1024 * 1024;

/** Asks for a receive buffer of `bytes` on the socket (a privileged process is not
    held to the system's limit, net.core.rmem_max; others get at most that) and
    returns the size the kernel granted, as receiveBufferSize() reads it; -1 for a
    bad handle. Never fails the socket: it keeps whatever buffer it can get. */
int requestReceiveBuffer (int socketHandle, int bytes = defaultReceiveBufferBytes) noexcept;

/** The socket's receive buffer as the kernel reports it (on Linux twice the usable
    payload size asked for, since it counts its own bookkeeping), or -1. */
int receiveBufferSize (int socketHandle) noexcept;

} // namespace vorlet::udp
