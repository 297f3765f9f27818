#pragma once

// Included after websocketpp by the two files that use it.
#include <websocketpp/common/network.hpp>

namespace vorlet
{

/** websocketpp works out the byte order of 64-bit frame lengths on first use and keeps it
    in a static variable that it writes without a lock, so two endpoints sending their first
    long frames on two threads race on it. Every endpoint calls this before any of its
    threads can send: the first call settles the variable once, under the guard of a
    function-local static shared by every file that includes this header. */
inline void settleWebSocketByteOrder()
{
    static const bool settled = (websocketpp::lib::net::_htonll (1) != 0);
    (void) settled;
}

} // namespace vorlet
