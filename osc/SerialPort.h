#pragma once

#include "platform/SerialPortAccess.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Serial ports served by one I/O thread.

    The I/O thread does all descriptor work: it opens ports on request (115200 baud,
    8N1, raw, no flow control, exclusive), reads every open port and hands the bytes
    to the listeners, writes queued data and closes ports. Other threads only queue
    requests.

    Listener callbacks run with the object's lock held (a non-recursive mutex):
    data and open/close reports on the I/O thread, the reports of requestOpen()
    on its caller's thread. A listener must therefore not call requestOpen, write,
    closeAllPorts, addListener or removeListener on the same object from inside a
    callback. */
class SerialPort
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void serialDataRecieved (const std::string& portName, const char* bytes, size_t count) = 0;
        virtual void serialPortStatusChanged (const std::string& portName, bool open, const std::string& text) = 0;
        /** Not called by SerialPort. */
        virtual void serialPortListChanged() {}
    };

    static constexpr int baudRate = 115200;
    /** How long requestOpen waits for the I/O thread. It normally serves a request
        within a few milliseconds; the bound only matters when the machine is very busy
        or a write to a stalled device is in progress. */
    static constexpr int openWaitMs = 2000;
    static constexpr int busyRetryMs = 50;   // between tries at a port another opener holds
    static constexpr size_t readBufferSize = 4096;

    /** The serial ports of the machine (and the registered extra ports). */
    static std::vector<std::string> getPortNames();

    SerialPort();
    ~SerialPort();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Asks the I/O thread to open `portName` and waits up to `openWaitMs` for it.
        Returns true only when the port is open afterwards. A port that is already
        open is not opened a second time; its request succeeds at once.

        Every listener hears the outcome exactly once: from the I/O thread when it
        served the request, or from here when the name is not listed or the request
        was not served in time (then it is withdrawn).

        `busyWaitMs`: while another opener holds the port (a discovery probe that
        is just asking it who it is, say), the open is tried again until this much
        time has passed; the listeners hear only the last try's outcome. */
    bool requestOpen (const std::string& portName, int busyWaitMs = 0);

    /** Queues `count` bytes for every open port of that name; nothing happens for a
        port that is not open. */
    void write (const std::string& portName, const uint8_t* bytes, size_t count);

    /** Queues the closing of every open port; each is reported closed. */
    void closeAllPorts();

    /** True while the I/O thread serves requests: from construction until its loop ends. */
    bool isRunning() const noexcept { return running.load(); }

private:
    struct OpenRequest
    {
        std::string portName;
        bool served = false;
        bool opened = false;
        bool quietWhenBusy = false;   // a later try follows: a held port is not reported...
        bool busy = false;            // ...but marked here, for that try
    };

    struct OpenPort
    {
        std::string portName;
        vorlet::SerialDevice device;
    };

    struct WriteRequest
    {
        std::string portName;
        std::vector<uint8_t> bytes;
    };

    void threadLoop();
    void readPhase();
    void openPhase (std::unique_lock<std::mutex>&);
    void closePhase();
    void writePhase (std::unique_lock<std::mutex>&);
    void closePort (size_t index, const std::string& text);
    bool hasWork() const;
    template <typename Fn> void callListeners (Fn&& fn);

    std::atomic<bool> stopFlag { false };
    std::atomic<bool> running { false };

    std::mutex lock;
    std::condition_variable served;     // open requests served
    std::condition_variable wake;       // new work for the I/O thread

    std::vector<std::unique_ptr<OpenPort>> openPorts;      // changed by the I/O thread only
    std::vector<std::shared_ptr<OpenRequest>> openRequests;
    std::vector<std::string> closeRequests;
    std::vector<WriteRequest> writeRequests;
    std::vector<Listener*> listeners;

    std::vector<char> readBuffer;
    std::thread ioThread;

    SerialPort (const SerialPort&) = delete;
    SerialPort& operator= (const SerialPort&) = delete;
};
