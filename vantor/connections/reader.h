#pragma once

#include "vantor/connections/generic_connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::connections
{

/** What a transport and its reader thread share: the stop request and the
    queue of command lines, with a descriptor that becomes readable whenever
    either changes, so the reader can wait for its port and its work at once
    with poll() instead of waking on a clock. */
class ReaderControl
{
public:
    ReaderControl();
    ~ReaderControl();

    ReaderControl (const ReaderControl&) = delete;
    ReaderControl& operator= (const ReaderControl&) = delete;

    bool isValid() const noexcept { return wakeFd >= 0; }

    /** Queues a line; false once the reader has finished. */
    bool queueLine (std::string line);
    void requestStop();

    bool stopRequested();
    std::vector<std::string> takeLines();

    /** The reader has ended: later lines are refused, queued ones dropped. */
    void finish();

    /** Readable while a stop or a line waits; clear it with clearWake(). */
    int wakeDescriptor() const noexcept { return wakeFd; }
    void clearWake();

private:
    void wake();

    std::mutex lock;
    std::vector<std::string> lines;
    bool stop = false;
    bool finished = false;
    int wakeFd = -1;
};

/** One reader thread and its control. stop() asks it to end and waits until it
    has (it ends after at most the pass in progress). */
class ReaderThread
{
public:
    ReaderThread() = default;
    ~ReaderThread() { stop(); }

    ReaderThread (const ReaderThread&) = delete;
    ReaderThread& operator= (const ReaderThread&) = delete;

    /** Starts `body` on a new thread with a fresh control; stops a previous
        thread first. Fails (with a reason) when no thread or descriptor can be
        had; `body` is then not run. */
    OpenResult start (std::function<void (ReaderControl&)> body);

    void stop();

    /** True while a started reader has not ended by itself or been stopped. */
    bool isRunning() const;

    /** The line queue of the current or last reader. */
    std::optional<LineSender> sender() const;

private:
    std::shared_ptr<ReaderControl> control;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
};

/** Writes every byte, waiting while the descriptor takes none; gives up after
    `stallTimeoutMs` without progress or on an error. Sockets are written with
    send (no SIGPIPE on a closed peer). */
bool writeAll (int fd, const void* data, std::size_t size, bool isSocket, int stallTimeoutMs = 1000);

} // namespace vantor::connections
