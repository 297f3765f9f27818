/*
 * Runs serial ports from one I/O thread that cycles through reading, opening, closing and writing.
 * Other threads put requests in queues guarded by one mutex and wake the thread; an open request
 * also makes its caller wait for the result. The list of open ports is changed by the I/O thread
 * alone, and under the mutex, so that thread may read the list without locking while others must
 * lock. Listeners are called with the mutex held.
 */
#include "osc/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>

#include <poll.h>

namespace
{
    using namespace std::chrono_literals;

    constexpr int pollTimeoutMs = 1;
    constexpr int writeStallTimeoutMs = 1000;
    constexpr auto idleWait = 100ms;

    const std::string readErrorText = "SerialPortError: Error reading from the serial input";
    const std::string pollErrorText = "SerialPortError: An error occurred, waiting for port activity (poll() error)";
    const std::string writeErrorText = "SerialPortError: Writing to the Serial Port Failed";

    void printLine (const std::string& text)
    {
        std::cout << text << std::endl;
    }

    vorlet::SerialSettings portSettings()
    {
        vorlet::SerialSettings s;
        s.baudRate = SerialPort::baudRate;
        s.rtsCts = false;
        s.exclusive = true;
        s.assertDtr = false;
        s.discardPending = true;
        return s;
    }
}

std::vector<std::string> SerialPort::getPortNames()
{
    return vorlet::SerialPortList::names();
}

SerialPort::SerialPort() : readBuffer (readBufferSize)
{
    // Set here as well as in threadLoop, so that isRunning() is already true when the constructor
    // returns, even if the thread has not been scheduled yet.
    running = true;
    ioThread = std::thread ([this] { threadLoop(); });
}

SerialPort::~SerialPort()
{
    // Queue the closes before raising the stop flag: the loop may end right after it, and the
    // block behind the loop still serves them and reports each port closed.
    closeAllPorts();

    {
        // Without the lock, the flag could change between the I/O thread's check and its sleep;
        // the notification would be lost and the thread would sleep out its idle wait.
        std::lock_guard<std::mutex> guard (lock);
        stopFlag = true;
    }
    wake.notify_all();

    if (ioThread.joinable())
        ioThread.join();
}

template <typename Fn>
void SerialPort::callListeners (Fn&& fn)
{
    // The caller holds the lock, which keeps the list unchanged during the walk.
    for (auto* l : listeners)
        fn (*l);
}

void SerialPort::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    std::lock_guard<std::mutex> guard (lock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void SerialPort::removeListener (Listener* listener)
{
    // Callbacks run under this lock, so this waits for one in progress on another thread; after it
    // returns the listener is not called again.
    std::lock_guard<std::mutex> guard (lock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool SerialPort::requestOpen (const std::string& portName, int busyWaitMs)
{
    if (! vorlet::SerialPortList::contains (portName))
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto text = "Serial port error: Port does not exist: " + portName;
        callListeners ([&] (Listener& l) { l.serialPortStatusChanged (portName, false, text); });
        return false;
    }

    // A negative wait counts as zero. The deadline has then passed by the first try, which is
    // reported like a last one.
    const auto busyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, busyWaitMs));

    for (;;)
    {
        // Each try gets a new request, shared with the queue: the I/O thread empties the queue
        // after serving, and this caller still has to read the result flags.
        auto request = std::make_shared<OpenRequest>();
        request->portName = portName;
        // With busyWaitMs 120 and a port that stays held, tries start at roughly 0, 50 and 100 ms
        // quietly; the one at about 150 ms is past the deadline and reports the failure.
        request->quietWhenBusy = std::chrono::steady_clock::now() < busyDeadline;

        std::unique_lock<std::mutex> l (lock);
        openRequests.push_back (request);
        wake.notify_all();

        // The wait releases the lock so that the I/O thread can serve. It notifies in every cycle,
        // so the request's own flag decides, not the wake-up.
        served.wait_for (l, std::chrono::milliseconds (openWaitMs), [&] { return request->served; });

        if (! request->served)
        {
            printLine ("Port open timeout - serial port open request not serviced within "
                       + std::to_string (openWaitMs) + " ms, there is a problem with the serial port thread");

            // The I/O thread keeps the lock for the whole open phase, so a request found unserved
            // here has not been started. Once withdrawn, it cannot open the port after the caller
            // was told it failed.
            openRequests.erase (std::remove (openRequests.begin(), openRequests.end(), request), openRequests.end());

            const auto text = "Serial port error: failed to open port: " + portName;
            callListeners ([&] (Listener& li) { li.serialPortStatusChanged (portName, false, text); });
            return false;
        }

        // Only a quiet request is ever marked busy, so the first try after the deadline ends the
        // loop.
        if (! request->busy)
            return request->opened;

        // Held by another opener, which lets go of it by itself; nothing tells when.
        l.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (busyRetryMs));
    }
}

void SerialPort::write (const std::string& portName, const uint8_t* bytes, size_t count)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // The bytes are copied, so the caller may reuse its buffer at once.
        writeRequests.push_back ({ portName, std::vector<uint8_t> (bytes, bytes + count) });
    }
    wake.notify_all();
}

void SerialPort::closeAllPorts()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // Names are queued, not indexes, because indexes shift when another port closes first. A
        // port whose open request is still waiting is not included.
        for (auto& p : openPorts)
            closeRequests.push_back (p->portName);
    }
    wake.notify_all();
}

// Call with the lock held; it reads all three queues.
bool SerialPort::hasWork() const
{
    return ! openRequests.empty() || ! closeRequests.empty() || ! writeRequests.empty();
}

//==============================================================================
void SerialPort::threadLoop()
{
    running = true;

    while (! stopFlag)
    {
        readPhase();

        std::unique_lock<std::mutex> l (lock);

        if (openPorts.empty())
        {
            // Nothing to read: sleep until there is something to do.
            wake.wait_for (l, idleWait, [this] { return stopFlag.load() || hasWork(); });
        }
        else
        {
            l.unlock();
            // Sleeping unlocked gives other threads a chance to take the mutex and queue work.
            std::this_thread::sleep_for (1ms);
            l.lock();
        }

        openPhase (l);

        l.unlock();
        // Wake the waiting openers before the close and write phases, so that a slow write does
        // not delay their answer. The lock is free here, since they need it to go on.
        served.notify_all();
        l.lock();

        // Closing comes before writing: bytes still queued for a port that closes in this cycle
        // find no open port and are dropped.
        closePhase();
        writePhase (l);
    }

    {
        // Serve the closes queued by the destructor, and close whatever is still open.
        std::lock_guard<std::mutex> guard (lock);
        closePhase();
        while (! openPorts.empty())
            closePort (0, {});

        openRequests.clear();
        writeRequests.clear();
    }

    running = false;
}

void SerialPort::readPhase()
{
    if (openPorts.empty())
        return;

    // Entry i belongs to openPorts[i]. This holds through the loop below because failed ports are
    // only noted there and closed afterwards.
    std::vector<pollfd> fds;
    fds.reserve (openPorts.size());
    for (auto& p : openPorts)
        fds.push_back ({ p->device.getDescriptor(), POLLIN, 0 });

    const int r = ::poll (fds.data(), (nfds_t) fds.size(), pollTimeoutMs);
    if (r < 0)
    {
        // A signal merely interrupted the poll; the next cycle polls again.
        if (errno != EINTR)
            printLine (pollErrorText);
        return;
    }
    if (r == 0)
        return;

    std::vector<size_t> gone;

    for (size_t i = 0; i < fds.size(); ++i)
    {
        if (fds[i].revents == 0)
            continue;

        auto& port = *openPorts[i];
        const auto result = port.device.readAfterPoll (fds[i].revents, readBuffer.data(), readBuffer.size());

        if (result.status == vorlet::SerialDevice::ReadStatus::data)
        {
            // The read itself ran unlocked; only the callbacks need the lock. All ports share this
            // buffer, so a listener must use or copy the bytes before it returns.
            std::lock_guard<std::mutex> guard (lock);
            callListeners ([&] (Listener& l) { l.serialDataRecieved (port.portName, readBuffer.data(), result.count); });
        }
        else if (result.status != vorlet::SerialDevice::ReadStatus::timeout)
        {
            gone.push_back (i);
        }
    }

    if (gone.empty())
        return;

    // The device has vanished (or fails for good): report it once and let it go,
    // instead of failing on it every cycle.
    printLine (readErrorText);

    std::lock_guard<std::mutex> guard (lock);
    // Highest index first, since closing erases the entry: with ports 0 and 2 gone, closing 0
    // first would move port 2 to index 1.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        closePort (*it, readErrorText);
}

void SerialPort::openPhase (std::unique_lock<std::mutex>&)
{
    // Runs with the lock held, newest request first. Of two requests for one name, the second
    // handled finds the port open and succeeds without another descriptor.
    for (size_t i = openRequests.size(); i-- > 0;)
    {
        auto& request = *openRequests[i];
        const auto& name = request.portName;

        const bool alreadyOpen = std::any_of (openPorts.begin(), openPorts.end(),
                                              [&] (const auto& p) { return p->portName == name; });

        if (alreadyOpen)
        {
            // One descriptor per port: a second reader would split the byte stream.
            request.opened = true;
            callListeners ([&] (Listener& l) { l.serialPortStatusChanged (name, true, {}); });
        }
        else
        {
            auto port = std::make_unique<OpenPort>();
            port->portName = name;

            if (port->device.open (name, portSettings()))
            {
                openPorts.push_back (std::move (port));
                request.opened = true;
                callListeners ([&] (Listener& l) { l.serialPortStatusChanged (name, true, {}); });
            }
            else if (port->device.getLastError() == vorlet::SerialDevice::Error::busy && request.quietWhenBusy)
            {
                request.busy = true;   // tried again by its caller
            }
            else
            {
                if (port->device.getLastError() == vorlet::SerialDevice::Error::settingsFailed)
                    printLine ("SerialPort::open : can't set port settings (timeouts)");

                const auto text = "Serial error: failed to open port: " + name;
                printLine (text + " (" + port->device.getLastErrorText() + ")");
                callListeners ([&] (Listener& l) { l.serialPortStatusChanged (name, false, text); });
            }
        }

        request.served = true;
    }

    openRequests.clear();
}

void SerialPort::closePhase()
{
    // A name queued twice, by two closeAllPorts calls for instance, matches nothing the second
    // time, so the port is reported closed once.
    for (size_t i = closeRequests.size(); i-- > 0;)
    {
        const auto& name = closeRequests[i];
        for (size_t p = 0; p < openPorts.size(); ++p)
        {
            if (openPorts[p]->portName == name)
            {
                closePort (p, {});
                break;
            }
        }
    }

    closeRequests.clear();
}

void SerialPort::closePort (size_t index, const std::string& text)
{
    // Copied, because the erase below destroys the port that owns the name, and the listeners hear
    // of the close after that.
    const auto name = openPorts[index]->portName;
    openPorts[index]->device.close();
    openPorts.erase (openPorts.begin() + (std::ptrdiff_t) index);
    callListeners ([&] (Listener& l) { l.serialPortStatusChanged (name, false, text); });
}

void SerialPort::writePhase (std::unique_lock<std::mutex>& l)
{
    if (writeRequests.empty())
        return;

    std::vector<WriteRequest> requests;
    // Take the whole queue at once; what is queued during the writes waits for the next cycle.
    requests.swap (writeRequests);

    // Only this thread changes the open-port list, so the writes need no lock; a
    // slow device then does not hold up callers queueing requests meanwhile.
    l.unlock();

    bool failed = false;
    for (auto& request : requests)
        for (auto& port : openPorts)
            if (port->portName == request.portName && ! request.bytes.empty())
                if (! port->device.write (request.bytes.data(), request.bytes.size(), writeStallTimeoutMs))
                    failed = true;

    l.lock();

    // One failed write queues the closing of every open port, whichever port failed. The next
    // cycle's close phase serves it.
    if (failed)
    {
        printLine ("Serial Port Write Error: " + writeErrorText);
        printLine ("Closing serial port(s)");
        for (auto& p : openPorts)
            closeRequests.push_back (p->portName);
    }
}
