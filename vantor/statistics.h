#pragma once

#include <cstdint>

namespace vantor::statistics
{

/** A connection's traffic figures. The decoder counts the totals; the
    connection's statistics thread stamps the record and works out the rates
    once a second. */
struct Statistics
{
    std::uint64_t timestamp = 0;      // microseconds since the connection was made
    std::uint64_t data_total = 0;     // bytes received
    std::uint32_t data_rate = 0;      // bytes per second
    std::uint64_t message_total = 0;  // lines decoded
    std::uint32_t message_rate = 0;   // messages per second
    std::uint64_t error_total = 0;    // decode errors
    std::uint32_t error_rate = 0;     // errors per second
};

} // namespace vantor::statistics
