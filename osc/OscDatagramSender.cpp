#include "osc/OscDatagramSender.h"

#include "platform/Network.h"

#include <limits>
#include <vector>

OscDatagramSender::OscDatagramSender() = default;

void OscDatagramSender::send (const OscContent* content, const juce::String& targetHost, int targetPort)
{
    if (content == nullptr || targetHost.isEmpty() || targetPort <= 0 || targetPort > 65535)
        return;

    const auto size = content->getSize();
    if (size == 0 || size > (uint64_t) std::numeric_limits<int32_t>::max())
        return;

    std::vector<uint8_t> buffer ((size_t) size, 0);
    content->encode (buffer.data(), size);

    // In loopback-only mode (tests, CI) nothing leaves the machine.
    const auto destination = vorlet::Network::discoveryDestination (targetHost);

    // The socket caches the last resolved address without a lock of its own.
    std::lock_guard<std::mutex> guard (writeLock);
    socket.write (destination, targetPort, buffer.data(), (int) size);
}
