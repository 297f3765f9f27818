#pragma once

// Serial ports on POSIX terminal I/O: listing the machine's ports and using one
// port as a raw byte stream. Used by the OSC serial link, the sensor-module
// transports and the firmware updater.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlet
{

enum class SerialPortKind
{
    usbSerial,      // a USB-to-serial adapter (ttyUSB)
    usbModem,       // a USB CDC-ACM device (ttyACM)
    bluetooth,      // a Bluetooth serial port (rfcomm)
    builtIn,        // a UART of the machine (ttyS)
    other           // a registered extra port (for instance a pseudo-terminal)
};

struct SerialPortInfo
{
    std::string name;       // the device path, e.g. "/dev/ttyUSB0"
    SerialPortKind kind = SerialPortKind::other;
};

/** The serial ports present: USB serial adapters and modems, Bluetooth serial ports
    and the UARTs that really exist (from /sys/class/tty), then the registered extra
    ports, each list in a stable order. */
struct SerialPortList
{
    static std::vector<SerialPortInfo> list();
    static std::vector<std::string> names();
    static bool contains (const std::string& name);

    /** Extra ports, listed after the machine's own in the order registered: the
        colon-separated names in the environment variable VORLET_EXTRA_SERIAL_PORTS,
        and whatever is registered here (tests register pseudo-terminals). */
    static void registerExtraPort (const std::string& name, SerialPortKind kind = SerialPortKind::other);
    static void unregisterExtraPort (const std::string& name);

    /** The machine's ports as found below `sysClassTty`, named below `devFolder`. */
    static std::vector<SerialPortInfo> scan (const std::string& sysClassTty, const std::string& devFolder);
};

struct SerialSettings
{
    int baudRate = 115200;
    bool rtsCts = false;            // hardware flow control
    bool exclusive = true;          // no second open of the device, by anyone
    bool assertDtr = false;         // raise DTR after opening (failures ignored)
    bool discardPending = true;     // drop bytes already waiting in either direction
};

/** One open serial port in raw mode, 8 data bits, no parity, one stop bit.

    The descriptor stays non-blocking: reads and writes wait with poll() and a
    time-out, so nothing here can hang on a stalled or vanished device. Not
    thread-safe: one thread uses an object at a time. */
class SerialDevice
{
public:
    enum class Error
    {
        none,
        openFailed,         // no such device, no permission ...
        busy,               // opened exclusively elsewhere
        notATerminal,
        unsupportedBaudRate,
        settingsFailed      // the terminal settings could not be applied
    };

    enum class ReadStatus
    {
        data,       // `count` bytes were read
        timeout,    // nothing arrived in time
        closed,     // the device is gone or the other side hung up
        error       // any other failure
    };

    struct ReadResult
    {
        ReadStatus status = ReadStatus::timeout;
        size_t count = 0;
    };

    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice (SerialDevice&& other) noexcept;
    SerialDevice& operator= (SerialDevice&& other) noexcept;
    SerialDevice (const SerialDevice&) = delete;
    SerialDevice& operator= (const SerialDevice&) = delete;

    /** Opens `name` with `settings`; closes whatever was open before. */
    bool open (const std::string& name, const SerialSettings& settings = {});
    void close();

    bool isOpen() const noexcept { return fd >= 0; }
    const std::string& getName() const noexcept { return portName; }
    Error getLastError() const noexcept { return lastError; }
    /** A sentence describing the last failure of open(). */
    const std::string& getLastErrorText() const noexcept { return lastErrorText; }

    /** The descriptor, for waiting on several ports at once with poll(). */
    int getDescriptor() const noexcept { return fd; }

    /** Waits up to `timeoutMs` (0: not at all) for bytes and reads at most `maxBytes`. */
    ReadResult read (void* buffer, size_t maxBytes, int timeoutMs);

    /** Writes all `size` bytes, waiting while the device takes none; fails when it
        takes none for `stallTimeoutMs`, or on an error. */
    bool write (const void* data, size_t size, int stallTimeoutMs = 1000);

    bool setDtr (bool on);
    bool setRts (bool on);

    /** Drops bytes waiting in either direction. */
    bool discardPending();

    /** Reads what poll() said about this port's descriptor (for callers that poll
        several ports themselves): bytes, or the end of the device. */
    ReadResult readAfterPoll (short revents, void* buffer, size_t maxBytes);

private:
    bool fail (Error error, const std::string& text);

    int fd = -1;
    bool exclusive = false;
    std::string portName;
    Error lastError = Error::none;
    std::string lastErrorText;
};

} // namespace vorlet
