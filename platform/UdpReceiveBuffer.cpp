#include "platform/UdpReceiveBuffer.h"

#include <sys/socket.h>

namespace vorlet::udp
{

int requestReceiveBuffer (int socketHandle, int bytes) noexcept
{
    if (socketHandle < 0)
        return -1;

    if (bytes > 0)
    {
       #ifdef SO_RCVBUFFORCE
        // Only a process allowed to administer the network may pass the system's limit;
        // for others this fails and the ordinary request below is capped at the limit.
        if (::setsockopt (socketHandle, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof (bytes)) != 0)
       #endif
            ::setsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes));
    }

    return receiveBufferSize (socketHandle);
}

int receiveBufferSize (int socketHandle) noexcept
{
    if (socketHandle < 0)
        return -1;

    int size = 0;
    socklen_t length = sizeof (size);
    if (::getsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return -1;
    return size;
}

} // namespace vorlet::udp
