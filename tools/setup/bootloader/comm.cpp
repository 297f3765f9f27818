// The engine's transport layer (a UART on a POSIX serial device; the other transport
// numbers are reserved and unavailable), its port set-up, its clock and its output.

#include "tools/setup/bootloader/sorvik_context.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

//==============================================================================
// Output

void sorvik_output_info (sorvik_options* options, const char* text)
{
    // Text without a receiver is dropped. Null options are allowed here because sorvik_get_time()
    // can be called without a context.
    if (options != nullptr && options->callback != nullptr)
        options->callback (options, SORVIK_EVENT_TEXT, true, text);
}

void sorvik_fire_event (sorvik_options* options, int event, bool ok)
{
    if (options != nullptr && options->callback != nullptr)
        options->callback (options, event, ok, nullptr);
}

void sorvik_fire_event_data (sorvik_options* options, int event, bool ok, const void* data)
{
    if (options != nullptr && options->callback != nullptr)
        options->callback (options, event, ok, data);
}

void sorvik_output_infof (sorvik_options* options, const char* format, ...)
{
    // Returns before formatting when nobody listens. Longer text is cut to 1023 characters by
    // vsnprintf, which still terminates it.
    if (options == nullptr || options->callback == nullptr)
        return;

    char text[1024];
    va_list args;
    va_start (args, format);
    std::vsnprintf (text, sizeof (text), format, args);
    va_end (args);
    options->callback (options, SORVIK_EVENT_TEXT, true, text);
}

void sorvik_context_init (sorvik_context* context, sorvik_options* options)
{
    // Zeroing also clears the encryption and MAC flags, which sorvik_load_hex() sets but does not
    // reset. The options are kept by pointer and must outlive the context.
    std::memset (context, 0, sizeof (*context));
    context->options = options;
    // Region 0 is a valid index, so "no region" has to be -1 and cannot be left at the zero from
    // memset.
    context->mac_region = -1;
}

//==============================================================================
// Clock

static int readMonotonicClock (sorvik_time* stamp)
{
    return ::clock_gettime (CLOCK_MONOTONIC, stamp);
}

// The clock goes through this pointer so that it can be replaced. A replacement fills the stamp
// and returns 0, or returns another value for failure, which is reported but not passed on to the
// caller.
int (*sorvik_clock_source) (sorvik_time* stamp) = readMonotonicClock;

void sorvik_get_time (sorvik_context* context, sorvik_time* stamp)
{
    if (sorvik_clock_source (stamp) != 0)
        sorvik_output_info (context != nullptr ? context->options : nullptr, "Failed to get the time\n");
}

uint32_t sorvik_get_time_diff_ms (sorvik_context* context, const sorvik_time* stamp)
{
    // Starts at zero, so if the clock fails without filling it, a stamp from a running clock lies
    // in its future and the result is 0 ms.
    sorvik_time now {};
    sorvik_get_time (context, &now);

    int64_t seconds = (int64_t) now.tv_sec - (int64_t) stamp->tv_sec;
    int64_t nanos = (int64_t) now.tv_nsec - (int64_t) stamp->tv_nsec;
    // Borrows a second when the nanoseconds run backwards: from 3 s 900000000 ns to 5 s 100000000
    // ns gives 2 s and -800000000 ns, which becomes 1 s and 200000000 ns, so 1200 ms.
    if (nanos < 0)
    {
        --seconds;
        nanos += 1000000000;
    }

    const int64_t ms = seconds * 1000 + nanos / 1000000;
    // A stamp later than now counts as no time passed, and a very long span is held at UINT32_MAX
    // instead of wrapping round to a small number.
    if (ms < 0)
        return 0;
    return ms > (int64_t) UINT32_MAX ? UINT32_MAX : (uint32_t) ms;
}

void sorvik_time_clear (sorvik_time* stamp)
{
    stamp->tv_sec = 0;
    stamp->tv_nsec = 0;
}

void sorvik_sleep_ms (uint32_t ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep() writes the time left back into t, so a
    // sleep interrupted by a signal resumes where it stopped and does not start over.
    timespec t { (time_t) (ms / 1000), (long) (ms % 1000) * 1000000L };
    while (::nanosleep (&t, &t) != 0 && errno == EINTR)
    {
    }
}

//==============================================================================
// UART

static int realModemIoctl (int fd, unsigned long request, int* bits)
{
    return ::ioctl (fd, request, bits);
}

// Modem-line changes go through this pointer, so they can be replaced where the descriptor has no
// such lines.
int (*sorvik_uart_modem_ioctl) (int fd, unsigned long request, int* bits) = realModemIoctl;

void sorvik_uart_clear (sorvik_context*, int fd)
{
    // Drops what the target sent so far (its answers to a reset, boot noise). What was
    // written to the port stays: a reset command the driver has not passed on yet would
    // otherwise be lost, and the target never resets.
    ::tcflush (fd, TCIFLUSH);
}

int sorvik_uart_close (sorvik_context*, int fd)
{
    // The exclusive mode stays on the terminal while another opener holds it (a
    // pseudo-terminal's own side): it is lifted so that the port is free again.
    ::ioctl (fd, TIOCNXCL);
    // Closing also drops the flock taken in sorvik_uart_open(), provided no duplicate of the
    // descriptor is still open.
    return ::close (fd);
}

int sorvik_uart_set_pin (sorvik_context* context, int fd, int pin, bool high)
{
    int bits;
    if (pin == SORVIK_PIN_DTR)
        bits = TIOCM_DTR;
    else if (pin == SORVIK_PIN_RTS)
        bits = TIOCM_RTS;
    else
    {
        sorvik_output_info (context->options, "Unhandled uart pin\n");
        return -1;
    }

    // TIOCMBIS and TIOCMBIC change just the bits given, so setting one line leaves the other as it
    // was.
    return sorvik_uart_modem_ioctl (fd, high ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : -1;
}

static bool speedFor (uint32_t baud, speed_t& speed)
{
    // Just these rates are accepted; for another one `speed` stays unset and must not be used.
    switch (baud)
    {
        case 9600:   speed = B9600;   return true;
        case 19200:  speed = B19200;  return true;
        case 38400:  speed = B38400;  return true;
        case 57600:  speed = B57600;  return true;
        case 115200: speed = B115200; return true;
        default:     return false;
    }
}

int sorvik_uart_configure (sorvik_context* context, int fd, uint32_t baud)
{
    // Pseudo-terminals have no modem lines; a port whose lines cannot be cleared is
    // still configured.
    sorvik_uart_set_pin (context, fd, SORVIK_PIN_DTR, false);
    sorvik_uart_set_pin (context, fd, SORVIK_PIN_RTS, false);

    termios t;
    // The settings are built from zero and not from the port's current ones, so nothing set by an
    // earlier user of the port carries over.
    std::memset (&t, 0, sizeof (t));
    ::cfmakeraw (&t);
    // Gives 8 data bits, no parity, one stop bit and no hardware flow control. CREAD turns the
    // receiver on, and CLOCAL makes the driver ignore the carrier line.
    t.c_cflag &= ~(tcflag_t) (CSIZE | CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // Software flow control would swallow the bytes 0x11 and 0x13, which can occur in binary data.
    t.c_iflag &= ~(tcflag_t) (IXON | IXOFF | IXANY);
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    speed_t speed;
    // Returning here leaves the port's line settings untouched, but DTR and RTS have already been
    // lowered.
    if (! speedFor (baud, speed))
    {
        sorvik_output_infof (context->options, "Unsupported baud rate: %u\n", baud);
        return -1;
    }

    ::cfsetispeed (&t, speed);
    ::cfsetospeed (&t, speed);
    ::tcflush (fd, TCIOFLUSH);
    return ::tcsetattr (fd, TCSANOW, &t);
}

bool sorvik_uart_data_is_available (sorvik_context*, int fd)
{
    pollfd p { fd, POLLIN, 0 };
    // A zero time-out makes this a plain look at the input that does not wait. A hang-up without
    // data does not count as data.
    return ::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int sorvik_uart_open (sorvik_context* context, const char* path)
{
    // This check just picks a helpful message; the open() below decides, and is tried even if the
    // check fails.
    if (::access (path, R_OK | W_OK) != 0)
    {
        const int e = errno;
        if (e == EACCES)
            sorvik_output_info (context->options, "Port read/write access missing\n");
        else
            sorvik_output_infof (context->options, "Failed to query port write access, errno=%d: %s\n", e, std::strerror (e));
    }

    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK makes read() and
    // write() return at once, which the loops in sorvik_uart_read() and sorvik_uart_send() need to
    // apply their own time-outs.
    const int fd = ::open (path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;

    // Exclusive, like the program's other serial ports: no port scanner may probe a
    // board while its flash is being written. The lock also holds against root and
    // against this process.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        sorvik_output_infof (context->options, "Port %s is in use\n", path);
        ::close (fd);
        return -1;
    }
    ::ioctl (fd, TIOCEXCL);
    return fd;
}

/** Waits up to `ms` for `events`; returns the revents (0 on time-out). */
static short waitFor (int fd, short events, uint32_t ms)
{
    // An interrupted poll starts again with the full time, so the wait can exceed `ms`; callers
    // measure the elapsed time themselves. A failed poll comes back as POLLERR and is thereby
    // distinct from the 0 of a time-out.
    pollfd p { fd, events, 0 };
    for (;;)
    {
        const int r = ::poll (&p, 1, (int) (ms > INT32_MAX ? INT32_MAX : ms));
        if (r > 0)
            return p.revents;
        if (r == 0 || errno != EINTR)
            return r == 0 ? 0 : POLLERR;
    }
}

int sorvik_uart_read (sorvik_context* context, int fd, uint8_t* buffer, size_t count, uint32_t timeout_ms)
{
    // An inactivity time-out: every arrival restarts it. The wait is in poll(), so a
    // byte is taken the moment it comes.
    size_t done = 0;
    sorvik_time last {};
    sorvik_get_time (context, &last);

    while (done < count)
    {
        const uint32_t quiet = sorvik_get_time_diff_ms (context, &last);
        if (quiet > timeout_ms)
            break;

        // The extra millisecond matches the `>` above: with a time-out of 100 the loop gives up at
        // 101 ms, and at exactly 100 it still waits 1 ms instead of spinning with a zero wait.
        const short revents = waitFor (fd, POLLIN, timeout_ms - quiet + 1);
        if (revents == 0)
            continue;

        // Tried for error and hang-up events as well as for input, so bytes that arrived before a
        // hang-up are still collected.
        const ssize_t n = ::read (fd, buffer + done, count - done);
        if (n > 0)
        {
            done += (size_t) n;
            sorvik_get_time (context, &last);
            continue;
        }

        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;

        // End of file or an error (a hung-up peer): what came is all that will come.
        break;
    }

    // May be less than `count`, down to 0. A time-out and a lost port look the same to the caller,
    // since neither gives a negative result.
    return (int) done;
}

size_t sorvik_uart_send (sorvik_context* context, int fd, const uint8_t* data, size_t length)
{
    // As in sorvik_uart_read(), this limits the time without progress, not the whole transfer:
    // each accepted piece restarts it. Without options it is 3 seconds.
    const uint32_t timeout = context->options != nullptr ? context->options->read_timeout : 3000;
    size_t done = 0;
    sorvik_time last {};
    sorvik_get_time (context, &last);

    while (done < length)
    {
        // Writes first and waits only when the driver takes nothing, so data that fits its buffer
        // goes out without a poll.
        const ssize_t n = ::write (fd, data + done, length - done);
        if (n > 0)
        {
            done += (size_t) n;
            sorvik_get_time (context, &last);
            continue;
        }

        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            const int e = errno;
            sorvik_output_infof (context->options, "write failed, errno=%d: %s\n", e, std::strerror (e));
            break;
        }

        const uint32_t quiet = sorvik_get_time_diff_ms (context, &last);
        if (quiet > timeout)
        {
            sorvik_output_info (context->options, "tx timeout");
            break;
        }

        const short revents = waitFor (fd, POLLOUT, timeout - quiet + 1);
        // If the port also reports itself writable, the write is tried once more, and its errno
        // then gives the more exact message.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0)
        {
            sorvik_output_info (context->options, "write failed, the port hung up\n");
            break;
        }
    }

    // A result below `length` is the sign of failure; the bytes counted were accepted by the
    // driver but have not necessarily left the line.
    return done;
}

//==============================================================================
// Transport dispatch

static uint32_t commType (sorvik_context* context)
{
    return context->options != nullptr ? context->options->comm_type : 0;
}

static bool isReserved (uint32_t type)
{
    // The dispatchers below test for the UART first. A reserved number then fails silently, while
    // one outside this range also reports that the call is not implemented.
    return type >= 1 && type <= 7;
}

void sorvik_comm_clear (sorvik_context* context, int fd)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        sorvik_uart_clear (context, fd);
    else if (! isReserved (type))
        sorvik_output_info (context->options, "comm_clear() not implemented\n");
}

int sorvik_comm_close (sorvik_context* context, int fd)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_close (context, fd);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_close() not implemented\n");
    return -1;
}

int sorvik_comm_configure (sorvik_context* context, int fd, uint32_t baud)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_configure (context, fd, baud);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_configure() not implemented\n");
    return -1;
}

bool sorvik_comm_data_available (sorvik_context* context, int fd)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_data_is_available (context, fd);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_data_is_available() not implemented\n");
    return false;
}

int sorvik_comm_open (sorvik_context* context, const char* port_name)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_open (context, port_name);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_open() not implemented\n");
    return -1;
}

int sorvik_comm_read (sorvik_context* context, int fd, uint8_t* buffer, size_t count, uint32_t timeout_ms)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_read (context, fd, buffer, count, timeout_ms);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_read() not implemented\n");
    return -1;
}

// The three unnamed parameters have no meaning on a UART and are ignored; just the payload is
// sent.
size_t sorvik_comm_send (sorvik_context* context, int fd, uint32_t, uint8_t, uint8_t, const uint8_t* data, size_t length)
{
    const auto type = commType (context);
    if (type == SORVIK_COMM_UART)
        return sorvik_uart_send (context, fd, data, length);
    if (! isReserved (type))
        sorvik_output_info (context->options, "comm_send() not implemented\n");
    return 0;
}

size_t sorvik_comm_send_string (sorvik_context* context, int fd, uint32_t id, const char* text)
{
    // The terminating zero is not sent.
    return sorvik_comm_send (context, fd, id, 0, 0, (const uint8_t*) text, std::strlen (text));
}

//==============================================================================
// Engine port handling

int port_connect (sorvik_context* context, uint32_t baud)
{
    // Options must not be null here, unlike in the output functions. A port that is already open,
    // whether by an earlier call or by the caller, is taken as it is: not configured again, with
    // no delay and no change to its lines.
    auto* options = context->options;
    if (options->port_fd != -1)
        return 0;

    if (options->verbose)
        sorvik_output_infof (options, "Opening port %s...", options->port_name);

    options->port_fd = sorvik_comm_open (context, options->port_name);
    if (options->port_fd < 0)
    {
        // Keeps -1 as the single value for "closed", which is what both this function and
        // port_disconnect() test for.
        options->port_fd = -1;
        if (options->verbose)
            sorvik_output_info (options, "failed\n");
        else
            sorvik_output_infof (options, "Failed to open port %s\n", options->port_name);
        return -1;
    }
    // Must be set before the configuration step: when that fails, port_disconnect() closes the
    // port only if this flag is set.
    context->port_opened_by_engine = true;

    if (options->verbose)
    {
        sorvik_output_info (options, "ok\n");
        sorvik_output_info (options, "Configuring port...");
    }

    if (sorvik_comm_configure (context, options->port_fd, baud) != 0)
    {
        sorvik_output_info (options, options->verbose ? "failed\n" : "Failed to configure port\n");
        port_disconnect (context);
        return -1;
    }

    if (options->verbose)
        sorvik_output_info (options, "ok\n");

    // The pause comes after configuring, which has lowered DTR and RTS, and before either line is
    // raised below.
    if (options->port_open_delay != 0)
        sorvik_sleep_ms (options->port_open_delay);

    if (options->activate_dtr)
    {
        sorvik_output_info (options, "Bringing dtr high...");
        // A line that cannot be raised is reported but does not fail the connection.
        sorvik_output_info (options, sorvik_uart_set_pin (context, options->port_fd, SORVIK_PIN_DTR, true) == 0 ? "ok\n" : "failed\n");
    }

    if (options->activate_rts)
    {
        sorvik_output_info (options, "Bringing rts high...");
        sorvik_output_info (options, sorvik_uart_set_pin (context, options->port_fd, SORVIK_PIN_RTS, true) == 0 ? "ok\n" : "failed\n");
    }

    return 0;
}

void port_disconnect (sorvik_context* context)
{
    auto* options = context->options;
    // A descriptor supplied by the caller stays open, since port_connect() sets the flag just for
    // ports it opened. This also makes a second call do nothing.
    if (options->port_name == nullptr || options->port_fd == -1 || ! context->port_opened_by_engine)
        return;

    if (options->verbose)
        sorvik_output_info (options, "Closing port...");
    // The result is ignored: the descriptor is forgotten either way, so the next port_connect()
    // opens the port anew.
    sorvik_comm_close (context, options->port_fd);
    options->port_fd = -1;
    context->port_opened_by_engine = false;
    if (options->verbose)
        sorvik_output_info (options, "ok\n");
}
