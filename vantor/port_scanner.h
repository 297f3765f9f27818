#pragma once

#include "vantor/connection_info.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Finds sensor modules on the computer's serial ports.

    While a scanner lives, its scan thread lists the serial ports every 100 ms
    and starts one worker per port name it has not seen before. Each worker
    probes its port once a second while no module is known on it: it opens the
    port, pings, closes the port again and only then publishes the module it
    found, so whoever hears of the module can open the port at once. A worker
    whose port has a module only watches that the port stays listed, and drops
    the module when the port goes. Each change reaches the callback, on the
    scan thread, as a copy of the whole list.

    Destroying the scanner stops every thread and waits for them, including a
    callback that is running and a probe in progress; afterwards no callback
    is called and no probe holds a port. A callback must not destroy its own
    scanner.
*/
namespace vantor::port_scanner
{

/** One module that answered on a serial port. */
struct Device
{
    std::string device_name;
    std::string serial_number;
    connection_info::ConnectionInfo connection_info;   // USB, serial or Bluetooth, with the probed port's name
};

class PortScanner
{
public:
    using Callback = std::function<void (std::vector<Device>)>;

    /** Starts scanning. Throws std::system_error when no thread can be started. */
    explicit PortScanner (Callback callback);
    ~PortScanner();

    PortScanner (const PortScanner&) = delete;
    PortScanner& operator= (const PortScanner&) = delete;

    std::vector<Device> get_devices() const;

    /** The serial ports present, in the serial layer's order, without names
        containing "/dev/cu". */
    static std::vector<std::string> get_port_names();

    /** The module a ping reply describes on this port: "USB" and "Bluetooth"
        name those kinds, anything else is a serial port at 115200 baud. */
    static Device deviceFromPing (const std::string& portName, const std::string& interface,
                                  std::string deviceName, std::string serialNumber);

private:
    struct State;

    static void scan (std::shared_ptr<State> state);
    static void probe (std::shared_ptr<State> state, std::string portName);

    std::shared_ptr<State> state;
};

} // namespace vantor::port_scanner
