#pragma once

#include "vantor/connection_info.h"
#include "vantor/connections/generic_connection.h"
#include "vantor/ping_response.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** One link to one sensor module.

    A connection owns one transport behind its connection lock, reaches through
    it the decoder and the dispatcher, and runs a statistics thread that once a
    second stamps the decoder's traffic figures and sends them to the
    dispatcher. It opens and closes the transport (also on a worker thread),
    pings the module, sends JSON commands and collects their responses (also
    on a worker thread), and registers callbacks with the dispatcher.

    Any thread may call any operation. Data callbacks run on the dispatcher
    thread; the callbacks of open_async and send_commands_async on a worker
    thread of their own, while the connection's lifetime lock is held, so
    destroying the connection waits for one that is running and, once
    destroyed, no callback is called again. A callback must therefore never
    destroy its own connection, and a data callback must not call operations
    of its own connection that take the connection lock.

    Destroying the connection ends the statistics, removes every callback and
    closes the transport; when it returns the port, socket or file is released,
    also when an asynchronous open was still under way.
*/
namespace vantor::connection
{

using connection_info::ConnectionInfo;
using connections::OpenResult;
using ping_response::PingResponse;

class Connection
{
public:
    /** Makes the transport, decoder, dispatcher and statistics thread; the
        transport is not opened. Throws std::system_error when a thread cannot
        be started. */
    explicit Connection (const ConnectionInfo& info);
    ~Connection();

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    /** Opens the transport on this thread; blocks for at most the transport's
        own time-out (3 s for TCP). */
    OpenResult open();

    /** Opens the transport on a worker thread and then calls `done` there with
        the result, unless the connection has been destroyed meanwhile. */
    void open_async (std::function<void (OpenResult)> done);

    void close();

    /** Pings the module: up to 5 tries of 200 ms. Nothing when no valid reply came. */
    std::optional<PingResponse> ping();

    /** Writes each command (a JSON object with one member) and waits for the
        responses with the same key: up to retries + 1 attempts of `timeoutMs`
        each, writing only the unanswered commands again. Returns the responses'
        JSON texts in the order of the commands; unanswered commands and texts
        that are not commands have none. */
    std::vector<std::string> send_commands (const std::vector<std::string>& commands,
                                            std::uint32_t retries, std::uint32_t timeoutMs);

    /** The same on a worker thread; `done` gets the responses there, unless the
        connection has been destroyed meanwhile. */
    void send_commands_async (std::vector<std::string> commands, std::uint32_t retries, std::uint32_t timeoutMs,
                              std::function<void (std::vector<std::string>)> done);

    ConnectionInfo get_info();

    std::uint64_t add_inertial_closure (std::function<void (data_messages::InertialMessage)> closure);
    std::uint64_t add_quaternion_closure (std::function<void (data_messages::QuaternionMessage)> closure);
    std::uint64_t add_battery_closure (std::function<void (data_messages::BatteryMessage)> closure);
    std::uint64_t add_serial_accessory_closure (std::function<void (data_messages::SerialAccessoryMessage)> closure);
    std::uint64_t add_notification_closure (std::function<void (data_messages::NotificationMessage)> closure);
    std::uint64_t add_error_closure (std::function<void (data_messages::ErrorMessage)> closure);

    // For the library's own users and tests: the other message lists.
    std::uint64_t add_statistics_closure (std::function<void (statistics::Statistics)> closure);
    std::uint64_t add_decode_error_closure (std::function<void (decode_error::DecodeError)> closure);
    std::uint64_t add_command_closure (std::function<void (command_message::CommandMessage)> closure);
    std::uint64_t add_end_of_file_closure (std::function<void()> closure);
    std::uint64_t add_data_closure (std::function<void (std::unique_ptr<data_messages::DataMessage>)> closure);

    /** Runs `fn` with the transport under the connection lock. */
    template <typename Fn>
    auto with_transport (Fn&& fn)
    {
        std::lock_guard<std::mutex> l (shared->lock);
        return fn (*shared->transport);
    }

private:
    struct Shared
    {
        std::mutex lock;   // the connection lock
        std::unique_ptr<connections::GenericConnection> transport;
    };

    /** The closed flag with what waits on it. */
    struct Lifetime
    {
        std::mutex lock;
        std::condition_variable changed;
        bool closed = false;
        int openingWorkers = 0;   // open_async workers that have not finished opening
    };

    std::shared_ptr<decoder::SharedDecoder> getDecoder();
    std::optional<connections::LineSender> getWriteSender();

    template <typename Fn>
    std::uint64_t addClosure (Fn&& add);

    static std::vector<std::string> runCommands (const std::shared_ptr<decoder::SharedDecoder>& decoder,
                                                 const std::optional<connections::LineSender>& writer,
                                                 const std::vector<std::string>& commands,
                                                 std::uint32_t retries, std::uint32_t timeoutMs);

    void runStatistics();

    std::shared_ptr<Shared> shared;
    std::shared_ptr<Lifetime> lifetime;
    std::thread statisticsThread;
};

} // namespace vantor::connection
