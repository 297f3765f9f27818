#pragma once

#include "osc/OscConnection.h"
#include "osc/SerialPort.h"
#include "osc/Slip.h"

#include <mutex>
#include <string>

/** An OSC link over one serial port: each packet travels as one SLIP frame
    (its escaped bytes and one END). Only frames that decode into a valid message
    or bundle are delivered; a bundle's valid messages are delivered one by one,
    depth first.

    Owns its `SerialPort` (and so its own serial I/O thread). Listener callbacks
    run on that thread under the port's lock and then the connection's lock. */
class OscSerial : public OscConnection,
                  public SerialPort::Listener
{
public:
    OscSerial();
    ~OscSerial() override;

    /** Opens the settings' serial port; blocks until the serial I/O thread has served
        the request (normally a few milliseconds, at most `SerialPort::openWaitMs`). */
    bool open (const HalvoHelpers::ConnectionSettings& settings) override;
    void close() override;
    void send (const OscMessage& message) override;
    void send (const OscBundle& bundle) override;

    void serialDataRecieved (const std::string& portName, const char* bytes, size_t count) override;
    void serialPortStatusChanged (const std::string& portName, bool open, const std::string& text) override;
    void serialPortListChanged() override {}

private:
    void sendContent (const OscContent& content);
    void frameReceived (const uint8_t* data, size_t size);

    SerialPort serialPort;
    std::mutex portNameLock;
    std::string portName;
    SlipReceiver slipReceiver;
};
