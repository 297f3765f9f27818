/*
 * Turns OSC messages and bundles into SLIP frames for one serial port, and the bytes that come
 * back into OSC messages. Sending encodes on the caller's thread and then only queues the frame;
 * received bytes go through the SLIP receiver to frameReceived on the port's I/O thread. The port
 * name, set by open and read by send, has a mutex of its own.
 */
#include "osc/OscSerial.h"

#include <vector>

OscSerial::OscSerial()
    : slipReceiver ([this] (const uint8_t* data, size_t size) { frameReceived (data, size); })
{
    serialPort.addListener (this);
}

OscSerial::~OscSerial()
{
    // Leave the port before anything is torn down: its I/O thread still runs until the port itself
    // is destroyed, and would otherwise call into a SLIP receiver that is already gone.
    serialPort.removeListener (this);
    serialPort.closeAllPorts();
}

bool OscSerial::open (const HalvoHelpers::ConnectionSettings& settings)
{
    {
        std::lock_guard<std::mutex> guard (portNameLock);
        portName = settings.serialPortName;
    }
    return serialPort.requestOpen (settings.serialPortName, settings.busyWaitMs);
}

void OscSerial::close()
{
    serialPort.closeAllPorts();
}

void OscSerial::send (const OscMessage& message) { sendContent (message); }

void OscSerial::send (const OscBundle& bundle)   { sendContent (bundle); }

void OscSerial::sendContent (const OscContent& content)
{
    if (! serialPort.isRunning())
        return;

    const auto size = content.getSize();
    std::vector<uint8_t> packet ((size_t) size, 0);
    content.encode (packet.data(), size);

    const auto frame = Slip::encode (packet.data(), packet.size());

    std::string name;
    {
        std::lock_guard<std::mutex> guard (portNameLock);
        name = portName;
    }
    serialPort.write (name, frame.data(), frame.size());
}

void OscSerial::serialDataRecieved (const std::string&, const char* bytes, size_t count)
{
    slipReceiver.feed (reinterpret_cast<const uint8_t*> (bytes), count);
}

void OscSerial::serialPortStatusChanged (const std::string&, bool isOpen, const std::string& text)
{
    reportStatus (isOpen ? connectedOverSerial : notConnected, juce::String::fromUTF8 (text.c_str()));
}

void OscSerial::frameReceived (const uint8_t* data, size_t size)
{
    // The SLIP receiver hands over non-empty data only, so there is a first byte. '/' begins a
    // message and '#' a bundle; other frames are ignored.
    if (data[0] == '/')
    {
        OscMessage message;
        message.decode (data, size);
        if (message.isValid())
            deliver (message);
    }
    else if (data[0] == '#')
    {
        OscBundle bundle;
        bundle.decode (data, size);
        if (bundle.isValid())
            bundle.forEachValidMessage ([this] (const OscMessage& m) { deliver (m); });
    }
}
