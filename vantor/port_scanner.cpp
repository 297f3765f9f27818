/*
 * Finds modules on serial ports with one scan thread and one probe thread per port name. A probe
 * adds or removes its port's device in the shared list and then calls listChanged(), which wakes
 * the scan thread to run the callback. The threads are detached; State counts them, and the
 * destructor sets stop and waits for the count to reach zero. Where both mutexes are held, lock is
 * taken before listLock, so a probe must release listLock before it reports a change.
 */
#include "vantor/port_scanner.h"

#include "vantor/connection.h"
#include "platform/SerialPortAccess.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vantor::port_scanner
{

using namespace connection_info;

namespace
{
    constexpr auto scanPeriod = std::chrono::milliseconds (100);
    constexpr auto probePeriod = std::chrono::seconds (1);

    bool isListed (const std::vector<std::string>& names, const std::string& name)
    {
        return std::find (names.begin(), names.end(), name) != names.end();
    }

    bool isOnPort (const Device& device, const std::string& portName)
    {
        auto* name = portNameOf (device.connection_info);
        return name != nullptr && *name == portName;   // the whole name: ttyACM1 is not ttyACM10
    }
}

struct PortScanner::State
{
    explicit State (Callback c) : callback (std::move (c)) {}

    // The stop flag, the change count and the thread count, with what waits on them.
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    // A count, not a flag: each change gets its own callback. The list is copied at delivery, so
    // two quick changes may both deliver the same final list.
    int pendingChanges = 0;
    int threads = 0;

    mutable std::mutex listLock;
    std::vector<Device> devices;

    Callback callback;

    void threadEnded()
    {
        std::lock_guard<std::mutex> l (lock);
        --threads;
        changed.notify_all();
    }

    void listChanged()
    {
        std::lock_guard<std::mutex> l (lock);
        ++pendingChanges;
        changed.notify_all();
    }
};

PortScanner::PortScanner (Callback callback)
    : state (std::make_shared<State> (std::move (callback)))
{
    // Counted before the thread starts, because the thread subtracts itself when it ends.
    state->threads = 1;
    std::thread (scan, state).detach();   // throws std::system_error when it cannot start
}

PortScanner::~PortScanner()
{
    // Declared outside the block so that it is destroyed after the lock is released.
    Callback callback;
    {
        std::unique_lock<std::mutex> l (state->lock);
        state->stop = true;
        state->changed.notify_all();
        // The wait gives up the lock while it sleeps, which the threads need in order to see stop
        // and to count themselves out.
        state->changed.wait (l, [this] { return state->threads == 0; });
        callback = std::move (state->callback);
    }
    // The callback goes here, on the destroying thread, not with the last thread's share.
}

std::vector<Device> PortScanner::get_devices() const
{
    std::lock_guard<std::mutex> l (state->listLock);
    return state->devices;
}

std::vector<std::string> PortScanner::get_port_names()
{
    std::vector<std::string> names;

    for (auto& name : vorlet::SerialPortList::names())
        if (name.find ("/dev/cu") == std::string::npos)
            names.push_back (name);

    return names;
}

Device PortScanner::deviceFromPing (const std::string& portName, const std::string& interface,
                                    std::string deviceName, std::string serialNumber)
{
    // Serial is the fallback, and the comparisons below are exact: "Wi-Fi" or "usb" leaves the
    // device a serial one at 115200 baud without RTS/CTS.
    Device device { std::move (deviceName), std::move (serialNumber), SerialConnectionInfo { portName, 115200, false } };

    if (interface == "USB")
        device.connection_info = UsbConnectionInfo { portName };
    else if (interface == "Bluetooth")
        device.connection_info = BluetoothConnectionInfo { portName };

    return device;
}

//==============================================================================
void PortScanner::scan (std::shared_ptr<State> state)
{
    // Used by the scan thread alone, so it needs no lock. Names are never taken out: the worker of
    // an unplugged port keeps running and finds the module again when the port returns, and a
    // second worker would compete for the same port.
    std::vector<std::string> known;

    for (;;)
    {
        for (auto& name : get_port_names())
        {
            if (isListed (known, name))
                continue;

            {
                std::lock_guard<std::mutex> l (state->lock);
                // The break leaves only the loop over the ports; the stop check after it ends the
                // thread.
                if (state->stop)
                    break;
                // Counted here and not by the worker itself, or the scan thread could end and
                // bring the count to zero before the new worker had added itself.
                ++state->threads;
            }

            try
            {
                std::thread (probe, state, name).detach();
                // Reached only when the thread started, so a failed start leaves the name unknown.
                known.push_back (name);
            }
            catch (const std::system_error&)
            {
                state->threadEnded();   // not started: the next pass tries again
            }
        }

        std::unique_lock<std::mutex> l (state->lock);

        if (state->stop)
            break;

        if (state->pendingChanges > 0)
        {
            // One change per pass. If more are waiting, the continue below skips the sleep but
            // still releases the lock and lists the ports again before the next callback.
            --state->pendingChanges;
            const auto devices = [&] { std::lock_guard<std::mutex> g (state->listLock); return state->devices; }();

            // Called under the stop lock: destruction waits for it to return.
            if (state->callback)
                state->callback (devices);

            if (state->pendingChanges > 0)
                continue;
        }

        // The condition is tested before sleeping, so a change reported during the port listing is
        // not missed.
        state->changed.wait_for (l, scanPeriod, [&] { return state->stop || state->pendingChanges > 0; });

        if (state->stop)
            break;
    }

    state->threadEnded();
}

void PortScanner::probe (std::shared_ptr<State> state, std::string portName)
{
    for (;;)
    {
        bool present;
        {
            std::lock_guard<std::mutex> l (state->listLock);
            // Only this worker adds or removes devices on its port, so the answer still holds
            // after the lock is released.
            present = std::any_of (state->devices.begin(), state->devices.end(),
                                   [&] (const Device& d) { return isOnPort (d, portName); });
        }

        if (present)
        {
            if (! isListed (get_port_names(), portName))
            {
                {
                    std::lock_guard<std::mutex> l (state->listLock);
                    auto& devices = state->devices;
                    devices.erase (std::remove_if (devices.begin(), devices.end(),
                                                   [&] (const Device& d) { return isOnPort (d, portName); }),
                                   devices.end());
                }
                state->listChanged();
            }
        }
        else
        {
            std::optional<Device> found;

            try
            {
                connection::Connection probeConnection (SerialConnectionInfo { portName, 115200, false });

                if (probeConnection.open().ok)
                {
                    if (auto reply = probeConnection.ping())
                        found = deviceFromPing (portName, reply->interface, reply->device_name, reply->serial_number);

                    probeConnection.close();   // released before anyone hears of the module
                }
            }
            catch (const std::system_error&)
            {
                // No thread for the probe's connection: try again next time.
            }

            // A module found while the scanner is stopping still enters the list, but the scan
            // thread leaves before calling back.
            if (found.has_value())
            {
                {
                    std::lock_guard<std::mutex> l (state->listLock);
                    state->devices.push_back (std::move (*found));
                }
                state->listChanged();
            }
        }

        std::unique_lock<std::mutex> l (state->lock);
        // Waits for stop alone: notifications about list changes wake it too, but it goes back to
        // sleep for the rest of the second.
        if (state->changed.wait_for (l, probePeriod, [&] { return state->stop; }))
            break;
    }

    state->threadEnded();
}

} // namespace vantor::port_scanner
