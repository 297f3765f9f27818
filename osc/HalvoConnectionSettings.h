#pragma once

#include <juce_core/juce_core.h>
#include <string>

namespace HalvoHelpers
{
    /** How to reach one Halvo board; what `OscConnection::open` takes.
        The transports read it only while opening; the caller keeps it. */
    struct ConnectionSettings
    {
        bool isSerial = false;          // true: serial port (`OscSerial`), false: UDP (`OscSocket`)
        juce::IPAddress ipAddress;      // the board's address (UDP only)
        int32_t sendPort = 0;           // the board's UDP port that messages go to
        int32_t receivePort = 0;        // the local UDP port that the board's messages arrive on
        std::string serialPortName;     // a name from `SerialPort::getPortNames` (serial only)
        int busyWaitMs = 0;             // how long an open waits for a port another opener holds (serial only)
        juce::String label;             // the board's display name, for messages
    };
}
