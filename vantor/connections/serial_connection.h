#pragma once

#include "vantor/connections/reader.h"

namespace vantor::connections
{

/** A module on a serial port: opened exclusively in raw mode, 8N1, at the
    description's baud rate, with or without RTS/CTS, DTR raised. */
class SerialConnection : public GenericConnection
{
public:
    explicit SerialConnection (connection_info::SerialConnectionInfo info);
    ~SerialConnection() override;

    OpenResult open() override;
    void close() override;
    connection_info::ConnectionInfo get_info() const override   { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override   { return decoder; }
    std::optional<LineSender> get_write_sender() const override  { return reader.sender(); }

private:
    connection_info::SerialConnectionInfo description;
    std::shared_ptr<decoder::SharedDecoder> decoder;
    ReaderThread reader;
};

/** A module on a USB serial port: a serial transport at 115200 baud without
    flow control that describes itself as USB. */
class UsbConnection : public GenericConnection
{
public:
    explicit UsbConnection (connection_info::UsbConnectionInfo info);

    OpenResult open() override                                   { return serial.open(); }
    void close() override                                        { serial.close(); }
    connection_info::ConnectionInfo get_info() const override    { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override { return serial.get_decoder(); }
    std::optional<LineSender> get_write_sender() const override  { return serial.get_write_sender(); }

private:
    connection_info::UsbConnectionInfo description;
    SerialConnection serial;
};

/** A module on a Bluetooth serial port (an rfcomm device here): the same as USB. */
class BluetoothConnection : public GenericConnection
{
public:
    explicit BluetoothConnection (connection_info::BluetoothConnectionInfo info);

    OpenResult open() override                                   { return serial.open(); }
    void close() override                                        { serial.close(); }
    connection_info::ConnectionInfo get_info() const override    { return description; }
    std::shared_ptr<decoder::SharedDecoder> get_decoder() const override { return serial.get_decoder(); }
    std::optional<LineSender> get_write_sender() const override  { return serial.get_write_sender(); }

private:
    connection_info::BluetoothConnectionInfo description;
    SerialConnection serial;
};

} // namespace vantor::connections
