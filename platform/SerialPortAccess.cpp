/*
 * Lists the machine's serial ports and drives one port as a raw byte stream over a non-blocking
 * descriptor. The list is built from sysfs entries, then the environment variable, then the ports
 * registered at run time, which a mutex guards. A SerialDevice owns its descriptor: open()
 * configures it, reads and writes wait in pollOne(), and close() gives it up. A failure inside
 * open() goes through fail(), which closes the port and records the reason.
 */
#include "platform/SerialPortAccess.h"

#include "platform/gate/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    namespace fs = std::filesystem;

    // Guards extraPorts, which list() reads and the register functions change, possibly from
    // different threads.
    std::mutex extraPortsLock;
    std::vector<SerialPortInfo> extraPorts;

    bool startsWith (const std::string& s, const char* prefix)
    {
        return s.rfind (prefix, 0) == 0;
    }

    /** "ttyUSB2" sorts before "ttyUSB10". */
    bool naturalLess (const std::string& a, const std::string& b)
    {
        // Splits off the trailing digits: "ttyUSB10" becomes ("ttyUSB", 10) and compares above
        // ("ttyUSB", 2). A name without trailing digits gets 0, and one made of digits alone gets
        // an empty prefix.
        auto split = [] (const std::string& s)
        {
            auto digits = s.find_last_not_of ("0123456789") + 1;
            auto number = digits < s.size() ? std::strtoull (s.c_str() + digits, nullptr, 10) : 0ull;
            return std::make_pair (s.substr (0, digits), number);
        };
        auto sa = split (a), sb = split (b);
        if (sa != sb)
            return sa < sb;
        // Names such as "ttyS1" and "ttyS01" split alike; comparing the plain text keeps the order
        // strict.
        return a < b;
    }

    bool isRealUart (const fs::path& entry)
    {
        // The kernel creates a ttyS node for every possible legacy UART; only those
        // whose type is not 0 ("unknown") have hardware behind them.
        constexpr std::int64_t maxAttributeBytes = 4096;   // a /sys attribute is one page at most
        std::string text, problem;
        if (! readRegularFile ((entry / "type").c_str(), text, maxAttributeBytes, problem))
            return false;
        // atoi stops at the newline that ends the attribute, so "4\n" gives 4. An attribute that
        // can't be read has already counted as no hardware.
        return std::atoi (text.c_str()) != 0;
    }

    // Sorts a sysfs entry by its name prefix and returns whether it should be listed. `kind` may
    // be set even when the answer is false, so use it only after true. The error_code keeps
    // exists() from throwing when a device vanishes during the check.
    bool kindOf (const std::string& name, const fs::path& entry, SerialPortKind& kind)
    {
        std::error_code ec;
        if (startsWith (name, "ttyUSB"))  { kind = SerialPortKind::usbSerial; return fs::exists (entry / "device", ec); }
        if (startsWith (name, "ttyACM"))  { kind = SerialPortKind::usbModem;  return fs::exists (entry / "device", ec); }
        if (startsWith (name, "rfcomm"))  { kind = SerialPortKind::bluetooth; return true; }
        if (startsWith (name, "ttyS"))    { kind = SerialPortKind::builtIn;   return isRealUart (entry); }
        return false;
    }

    // Accepts exact table rates only: 115200 gives B115200, while 115201 returns false and leaves
    // `speed` unset.
    bool speedFor (int baud, speed_t& speed)
    {
        static const std::pair<int, speed_t> table[] = {
            { 50, B50 }, { 75, B75 }, { 110, B110 }, { 134, B134 }, { 150, B150 }, { 200, B200 },
            { 300, B300 }, { 600, B600 }, { 1200, B1200 }, { 1800, B1800 }, { 2400, B2400 },
            { 4800, B4800 }, { 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 },
            { 57600, B57600 }, { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 },
            { 500000, B500000 }, { 576000, B576000 }, { 921600, B921600 }, { 1000000, B1000000 },
            { 1152000, B1152000 }, { 1500000, B1500000 }, { 2000000, B2000000 },
            { 2500000, B2500000 }, { 3000000, B3000000 }, { 3500000, B3500000 }, { 4000000, B4000000 }
        };

        for (auto& [rate, value] : table)
            if (rate == baud) { speed = value; return true; }
        return false;
    }

    // poll() for one descriptor that carries on after a signal. The deadline is fixed at the
    // start, so interruptions don't stretch the wait: with 1000 ms and a signal after 300 ms, the
    // next round waits about 700 ms. Returns poll()'s own result, 0 meaning time-out.
    int pollOne (int fd, short events, int timeoutMs, short& revents)
    {
        pollfd p { fd, events, 0 };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));

        for (;;)
        {
            const int r = ::poll (&p, 1, timeoutMs);
            if (r >= 0 || errno != EINTR)
            {
                revents = p.revents;
                return r;
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            timeoutMs = (int) std::max<long long> (0, left);
        }
    }
}

//==============================================================================
std::vector<SerialPortInfo> SerialPortList::scan (const std::string& sysClassTty, const std::string& devFolder)
{
    std::vector<SerialPortInfo> ports;
    std::error_code ec;

    // A missing folder or a failing step sets ec and ends the loop without an exception; the ports
    // found so far are kept.
    for (fs::directory_iterator it (sysClassTty, ec), end; ! ec && it != end; it.increment (ec))
    {
        const auto name = it->path().filename().string();
        SerialPortKind kind;
        if (kindOf (name, it->path(), kind))
            ports.push_back ({ devFolder + "/" + name, kind });
    }

    std::sort (ports.begin(), ports.end(), [] (const SerialPortInfo& a, const SerialPortInfo& b)
    {
        // The order of the enumerators in SerialPortKind decides which group comes first, so
        // moving them reorders the list.
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return naturalLess (a.name, b.name);
    });

    return ports;
}

std::vector<SerialPortInfo> SerialPortList::list()
{
    auto ports = scan ("/sys/class/tty", "/dev");

    // The first entry with a name wins and keeps its kind, so a machine port that is also named as
    // an extra is listed once. Empty names are dropped here, which takes care of "a::b" and a
    // trailing colon.
    auto addOnce = [&ports] (const SerialPortInfo& info)
    {
        if (info.name.empty())
            return;
        for (auto& p : ports)
            if (p.name == info.name)
                return;
        ports.push_back (info);
    };

    if (const char* env = std::getenv ("VORLET_EXTRA_SERIAL_PORTS"))
    {
        std::string names (env);
        size_t start = 0;
        // For "/tmp/a:/tmp/b" (13 characters) the pieces start at 0 and 7; start then becomes 14
        // and the loop ends. The test is <= because start may equal the size after a trailing
        // colon, where substr still gives an empty piece.
        while (start <= names.size())
        {
            const auto colon = names.find (':', start);
            const auto end = colon == std::string::npos ? names.size() : colon;
            addOnce ({ names.substr (start, end - start), SerialPortKind::other });
            start = end + 1;
        }
    }

    std::lock_guard<std::mutex> guard (extraPortsLock);
    for (auto& p : extraPorts)
        addOnce (p);

    return ports;
}

std::vector<std::string> SerialPortList::names()
{
    std::vector<std::string> result;
    for (auto& p : list())
        result.push_back (p.name);
    return result;
}

// Scans the system again on every call and compares the full device path, "/dev/ttyUSB0" and not
// "ttyUSB0".
bool SerialPortList::contains (const std::string& name)
{
    for (auto& p : list())
        if (p.name == name)
            return true;
    return false;
}

void SerialPortList::registerExtraPort (const std::string& name, SerialPortKind kind)
{
    std::lock_guard<std::mutex> guard (extraPortsLock);
    // Registering a name again changes nothing, not even its kind.
    for (auto& p : extraPorts)
        if (p.name == name)
            return;
    extraPorts.push_back ({ name, kind });
}

void SerialPortList::unregisterExtraPort (const std::string& name)
{
    std::lock_guard<std::mutex> guard (extraPortsLock);
    extraPorts.erase (std::remove_if (extraPorts.begin(), extraPorts.end(),
                                      [&] (const SerialPortInfo& p) { return p.name == name; }),
                      extraPorts.end());
}

//==============================================================================
SerialDevice::~SerialDevice() { close(); }

// The members already have their defaults, so the close() inside the assignment finds fd at -1 and
// does nothing.
SerialDevice::SerialDevice (SerialDevice&& other) noexcept { *this = std::move (other); }

SerialDevice& SerialDevice::operator= (SerialDevice&& other) noexcept
{
    if (this != &other)
    {
        close();
        // The source is left with -1, so its destructor can't close the descriptor that now
        // belongs to this object.
        fd = std::exchange (other.fd, -1);
        exclusive = other.exclusive;
        portName = std::move (other.portName);
        lastError = other.lastError;
        lastErrorText = std::move (other.lastErrorText);
    }
    return *this;
}

// Closes first and records afterwards; close() leaves the error fields alone. It returns false so
// that open() can end with it in one statement.
bool SerialDevice::fail (Error error, const std::string& text)
{
    close();
    lastError = error;
    lastErrorText = text;
    return false;
}

bool SerialDevice::open (const std::string& name, const SerialSettings& settings)
{
    close();
    portName = name;
    lastError = Error::none;
    lastErrorText.clear();

    // The rate is checked before the device is opened, so an unsupported one doesn't disturb the
    // port.
    speed_t speed;
    if (! speedFor (settings.baudRate, speed))
        return fail (Error::unsupportedBaudRate, "Unsupported baud rate " + std::to_string (settings.baudRate));

    // Non-blocking, so that a port waiting for its carrier cannot hang the caller.
    fd = ::open (name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // Saved at once, because errno is needed twice and building the message could change it.
        const int e = errno;
        return fail (e == EBUSY ? Error::busy : Error::openFailed,
                     "Can't open " + name + ": " + std::strerror (e));
    }

    if (! ::isatty (fd))
        return fail (Error::notATerminal, name + " is not a serial port");

    if (settings.exclusive)
    {
        // TIOCEXCL keeps other openers out (root excepted); the lock also refuses a
        // second open from this process or from root.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            return fail (Error::busy, name + " is in use");
        ::ioctl (fd, TIOCEXCL);
        // Set only once the lock is held. close() answers this flag with TIOCNXCL, which would
        // lift the exclusive mode of whoever holds the port.
        exclusive = true;
    }

    termios t;
    // Starting from zero instead of the port's present settings keeps out whatever an earlier
    // program left behind.
    std::memset (&t, 0, sizeof (t));
    ::cfmakeraw (&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    // CREAD turns the receiver on and CLOCAL ignores the modem control lines, so a port without a
    // carrier can still be used.
    t.c_cflag |= CREAD | CLOCAL | CS8;
    t.c_cflag &= ~(tcflag_t) (PARENB | CSTOPB);
    if (settings.rtsCts)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~(tcflag_t) CRTSCTS;
    ::cfsetspeed (&t, speed);

    if (settings.discardPending)
        ::tcflush (fd, TCIOFLUSH);

    if (::tcsetattr (fd, TCSANOW, &t) != 0)
        return fail (Error::settingsFailed, "Can't apply the settings of " + name + ": " + std::strerror (errno));

    if (settings.assertDtr)
        setDtr (true);   // pseudo-terminals have no modem lines

    return true;
}

// May be called again at no cost. The port's name and last error stay readable afterwards.
void SerialDevice::close()
{
    if (fd < 0)
        return;

    // The exclusive mode belongs to the terminal, not to this descriptor, and could outlast it
    // while another descriptor is open. The flock lock goes when the descriptor is closed.
    if (exclusive)
        ::ioctl (fd, TIOCNXCL);

    ::close (fd);
    fd = -1;
    exclusive = false;
}

SerialDevice::ReadResult SerialDevice::read (void* buffer, size_t maxBytes, int timeoutMs)
{
    if (fd < 0)
        return { ReadStatus::error, 0 };

    short revents = 0;
    const int r = pollOne (fd, POLLIN, timeoutMs, revents);
    if (r < 0)
        return { ReadStatus::error, 0 };
    if (r == 0)
        return { ReadStatus::timeout, 0 };

    return readAfterPoll (revents, buffer, maxBytes);
}

// Turns poll() flags and the outcome of one read into a status. Give it room for at least one
// byte, since a read of 0 bytes counts as the end of the device.
SerialDevice::ReadResult SerialDevice::readAfterPoll (short revents, void* buffer, size_t maxBytes)
{
    if (fd < 0 || (revents & POLLNVAL) != 0)
        return { ReadStatus::error, 0 };

    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return { ReadStatus::timeout, 0 };

    // Bytes still waiting are read before a hang-up is reported.
    const auto n = ::read (fd, buffer, maxBytes);
    if (n > 0)
        return { ReadStatus::data, (size_t) n };
    if (n == 0)
        return { ReadStatus::closed, 0 };

    switch (errno)
    {
        case EAGAIN:
        case EINTR:
            // No bytes are left. With a hang-up flagged this is the end; calling it a time-out
            // would send the caller back to a poll() that returns at once, again and again.
            return { (revents & (POLLHUP | POLLERR)) != 0 ? ReadStatus::closed : ReadStatus::timeout, 0 };
        case EIO:
        case ENXIO:
        case ENODEV:
            return { ReadStatus::closed, 0 };
        default:
            return { ReadStatus::error, 0 };
    }
}

// Sends everything, through as many partial writes as it takes. The stall time starts anew for
// each wait, so a slow but moving transfer may take much longer than stallTimeoutMs in total.
// After false, part of the data may already have been sent.
bool SerialDevice::write (const void* data, size_t size, int stallTimeoutMs)
{
    if (fd < 0)
        return false;

    auto* bytes = static_cast<const uint8_t*> (data);

    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n > 0)
        {
            bytes += n;
            size -= (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;

        short revents = 0;
        // Zero is a stall and a negative result a failed poll(); both give up.
        if (pollOne (fd, POLLOUT, stallTimeoutMs, revents) <= 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }

    return true;
}

bool SerialDevice::setDtr (bool on)
{
    int bits = TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC change just the bits passed in, so RTS keeps its level.
    return fd >= 0 && ::ioctl (fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialDevice::setRts (bool on)
{
    int bits = TIOCM_RTS;
    return fd >= 0 && ::ioctl (fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialDevice::discardPending()
{
    return fd >= 0 && ::tcflush (fd, TCIOFLUSH) == 0;
}

} // namespace vorlet
