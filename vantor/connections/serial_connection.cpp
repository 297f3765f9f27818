/*
 * Carries bytes between a serial port and the decoder, and command lines the other way, on one
 * reader thread. open() checks the settings and opens the port in the calling thread, so failures
 * are returned directly; the port then belongs to the reader's body, which closes it when the loop
 * ends. The USB and Bluetooth connections hand their work to an inner SerialConnection with fixed
 * settings.
 */
#include "vantor/connections/serial_connection.h"

#include "platform/SerialPortAccess.h"

#include <climits>

#include <poll.h>

namespace vantor::connections
{

namespace
{
    constexpr std::size_t receiveBufferSize = 2048;

    void runSerialReader (ReaderControl& control, vorlet::SerialDevice& port,
                          const std::shared_ptr<decoder::SharedDecoder>& decoder)
    {
        std::uint8_t buffer[receiveBufferSize] = {};
        pollfd fds[2] = { { port.getDescriptor(), POLLIN, 0 }, { control.wakeDescriptor(), POLLIN, 0 } };

        for (;;)
        {
            // A stop wins over queued lines: those still waiting are not written.
            if (control.stopRequested())
                return;

            for (auto& line : control.takeLines())
                port.write (line.data(), line.size());   // a failed write is left unanswered

            // A line queued after takeLines() has already made the wake descriptor readable, so
            // this endless wait returns at once.
            if (::poll (fds, 2, -1) < 0)
                continue;

            // Cleared before the next look at the stop and the lines. Clearing after that look
            // could swallow the wake of a line that had just arrived, leaving it unsent until
            // something else happened.
            if (fds[1].revents != 0)
                control.clearWake();

            // poll() ignores an entry whose descriptor is negative, so a port given up below no
            // longer wakes the loop.
            if (fds[0].fd >= 0 && fds[0].revents != 0)
            {
                const auto r = port.readAfterPoll (fds[0].revents, buffer, sizeof (buffer));

                if (r.status == vorlet::SerialDevice::ReadStatus::data)
                    decoder->lock()->process_bytes (buffer, r.count);
                else if (r.status != vorlet::SerialDevice::ReadStatus::timeout)
                    fds[0].fd = -1;   // the device has gone: wait for the stop, not for a dead port
            }
        }
    }
}

SerialConnection::SerialConnection (connection_info::SerialConnectionInfo info)
    : description (std::move (info)),
      decoder (decoder::SharedDecoder::create())
{
}

SerialConnection::~SerialConnection()
{
    close();
}

OpenResult SerialConnection::open()
{
    if (reader.isRunning())
        return OpenResult::failure ("The serial port " + description.port_name + " is already open");

    // The settings take an int: 3000000000 fits the unsigned field but not a 32-bit int.
    if (description.baud_rate > (std::uint32_t) INT_MAX)
        return OpenResult::failure ("Unsupported baud rate " + std::to_string (description.baud_rate));

    vorlet::SerialSettings settings;
    settings.baudRate = (int) description.baud_rate;
    settings.rtsCts = description.rts_cts_enabled;
    settings.exclusive = true;
    settings.assertDtr = true;
    settings.discardPending = true;

    // Shared because std::function needs a copyable body, and a SerialDevice held this way lives
    // as long as that body.
    auto port = std::make_shared<vorlet::SerialDevice>();
    if (! port->open (description.port_name, settings))
        return OpenResult::failure (port->getLastErrorText());

    port->setDtr (true);   // again, as some adapters want; pseudo-terminals refuse it

    // The body captures the port and the decoder but not this connection, so it can finish even if
    // its thread was detached.
    return reader.start ([port, d = decoder] (ReaderControl& control)
    {
        runSerialReader (control, *port, d);
        // Closed on the reader thread after its last use, so a close() from another thread returns
        // with the port already free.
        port->close();
    });
}

void SerialConnection::close()
{
    reader.stop();
}

//==============================================================================
UsbConnection::UsbConnection (connection_info::UsbConnectionInfo info)
    : description (std::move (info)),
      serial ({ description.port_name, 115200, false })
{
}

// The inner connection reads the port name from the description, as the contents of info have been
// moved there. This needs description to be declared before serial in the class, which also holds
// for the USB constructor.
BluetoothConnection::BluetoothConnection (connection_info::BluetoothConnectionInfo info)
    : description (std::move (info)),
      serial ({ description.port_name, 115200, false })
{
}

} // namespace vantor::connections
