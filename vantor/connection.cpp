/*
 * Builds the transport for a connection and runs what works through it: opening, commands,
 * statistics and callback registration. Command calls take the connection lock only to fetch the
 * decoder and the line sender, then wait without it while a temporary closure in the dispatcher
 * carries the responses back. Opening and closing hold that lock throughout. Detached workers keep
 * shared_ptr copies of the state they need instead of using the connection, and the closed flag
 * tells them whether their callback may still run. Where both locks are needed, the lifetime lock
 * is taken before the connection lock.
 */
#include "vantor/connection.h"

#include "vantor/channel.h"
#include "vantor/connections/serial_connection.h"
#include "vantor/connections/socket_connection.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace vantor::connections
{

std::unique_ptr<GenericConnection> makeTransport (const connection_info::ConnectionInfo& info)
{
    using namespace connection_info;

    // The lambda names its return type because std::visit needs the same type from every branch.
    // The final else serves the one kind left, the file, so a new kind in the variant needs its
    // own branch above it.
    return std::visit ([] (const auto& i) -> std::unique_ptr<GenericConnection>
    {
        using T = std::decay_t<decltype (i)>;

        if constexpr (std::is_same_v<T, UsbConnectionInfo>)            return std::make_unique<UsbConnection> (i);
        else if constexpr (std::is_same_v<T, SerialConnectionInfo>)    return std::make_unique<SerialConnection> (i);
        else if constexpr (std::is_same_v<T, TcpConnectionInfo>)       return std::make_unique<TcpConnection> (i);
        else if constexpr (std::is_same_v<T, UdpConnectionInfo>)       return std::make_unique<UdpConnection> (i);
        else if constexpr (std::is_same_v<T, BluetoothConnectionInfo>) return std::make_unique<BluetoothConnection> (i);
        else                                                           return std::make_unique<FileConnection> (i);
    }, info);
}

} // namespace vantor::connections

namespace vantor::connection
{

using command_message::CommandMessage;
using Clock = std::chrono::steady_clock;

namespace
{
    constexpr const char* pingCommand = "{\"ping\":null}";

    /** Messages per second, rounded, never negative. */
    std::uint32_t rateOf (std::uint64_t now, std::uint64_t before, float elapsedSeconds)
    {
        // A count that grew by 500 in 1.25 s gives a rate of 400.
        const auto rate = std::round ((double) ((float) (now - before) / elapsedSeconds));
        // An elapsed time of zero gives infinity, or NaN when the count has not moved either. Both
        // become 0 here, because converting them to an integer is undefined.
        if (! std::isfinite (rate) || rate < 0)
            return 0;
        // A double above the 32-bit range cannot be converted either, so the rate stops at
        // 4294967295.
        if (rate > (double) std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
        return (std::uint32_t) rate;
    }
}

Connection::Connection (const ConnectionInfo& info)
    : shared (std::make_shared<Shared>()),
      lifetime (std::make_shared<Lifetime>())
{
    shared->transport = connections::makeTransport (info);   // starts the dispatcher thread

    // Started last, since runStatistics uses the transport and the lifetime block from its first
    // lines.
    statisticsThread = std::thread ([this] { runStatistics(); });
}

Connection::~Connection()
{
    {
        // Worker callbacks run under this lock, so taking it waits for a running one, and those
        // that come later see closed and skip theirs. The notification also ends the statistics
        // thread's one-second wait.
        std::unique_lock<std::mutex> l (lifetime->lock);
        lifetime->closed = true;
        lifetime->changed.notify_all();

        // An open that is under way finishes first, so the transport it opens
        // is closed below and nothing is left holding the port.
        lifetime->changed.wait (l, [this] { return lifetime->openingWorkers == 0; });
    }

    // The statistics thread uses this object and sends to the dispatcher, so it must have ended
    // before the closures are removed and the members destroyed.
    if (statisticsThread.joinable())
        statisticsThread.join();

    // Removed without holding the connection or decoder lock: a data callback
    // that is running may still take them before it returns.
    if (auto decoder = getDecoder())
    {
        auto& dispatcher = decoder->lock()->dispatcher;   // lives as long as the decoder
        // The loop covers the ids below the next one to be given out: with a next id of 3 it
        // removes 0, 1 and 2, whoever registered them.
        const auto count = dispatcher.next_closure_id();

        for (std::uint64_t id = 0; id < count; ++id)
            dispatcher.remove_closure (id);
    }

    close();
}

std::shared_ptr<decoder::SharedDecoder> Connection::getDecoder()
{
    // The lock covers only the fetch. The caller goes on with its own share of the decoder, so it
    // can wait for the decoder lock without holding up open or close.
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->transport->get_decoder();
}

std::optional<connections::LineSender> Connection::getWriteSender()
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->transport->get_write_sender();
}

//==============================================================================
OpenResult Connection::open()
{
    // Held until the transport has finished opening, so other operations that need the transport
    // wait that long too.
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->transport->open();
}

void Connection::close()
{
    std::lock_guard<std::mutex> l (shared->lock);
    shared->transport->close();
}

void Connection::open_async (std::function<void (OpenResult)> done)
{
    {
        // Counted before the thread exists, so a destructor that runs straight afterwards already
        // waits for this worker.
        std::lock_guard<std::mutex> l (lifetime->lock);
        ++lifetime->openingWorkers;
    }

    // The worker is moved into the thread, so the callback sits behind a shared_ptr: the catch
    // block below can still call it when the thread does not start.
    auto callback = std::make_shared<std::function<void (OpenResult)>> (std::move (done));

    auto worker = [transportShare = shared, life = lifetime, callback]
    {
        bool skip;
        {
            std::lock_guard<std::mutex> l (life->lock);
            skip = life->closed;
        }

        // This result stands only when the open is skipped; being a failure, it also keeps the
        // close further down from running.
        OpenResult result = OpenResult::failure ("The connection was freed before it opened");

        if (! skip)
        {
            // The connection lock is released at the end of this block, before the lifetime lock
            // is taken again. Holding it across would reverse the order used below and could
            // deadlock.
            std::lock_guard<std::mutex> l (transportShare->lock);
            result = transportShare->transport->open();
        }

        std::unique_lock<std::mutex> l (life->lock);

        if (life->closed && result.ok)
        {
            // Freed while opening: nobody else will close what was just opened.
            std::lock_guard<std::mutex> t (transportShare->lock);
            transportShare->transport->close();
        }

        // Counted down only after a late open has been closed again, so the destructor cannot go
        // on while this worker still uses the transport.
        --life->openingWorkers;
        life->changed.notify_all();

        // The lifetime lock is still held here, which keeps the connection from being destroyed
        // until the callback returns.
        if (! life->closed && *callback)
            (*callback) (std::move (result));
    };

    try
    {
        std::thread (std::move (worker)).detach();
    }
    catch (const std::system_error&)
    {
        {
            // The worker never ran, so its count is taken back here; otherwise the destructor
            // would wait for it forever.
            std::lock_guard<std::mutex> l (lifetime->lock);
            --lifetime->openingWorkers;
            lifetime->changed.notify_all();
        }
        // No thread to open on: report the failure here rather than end the program.
        if (*callback)
            (*callback) (OpenResult::failure ("Could not start a thread to open the connection"));
    }
}

//==============================================================================
std::optional<PingResponse> Connection::ping()
{
    // Four retries make five attempts, so a silent module costs about one second. With one command
    // there is at most one response, which is why front() is enough.
    auto responses = send_commands ({ pingCommand }, 4, 200);

    if (responses.empty())
        return std::nullopt;

    return PingResponse::parse_json (responses.front());
}

std::vector<std::string> Connection::send_commands (const std::vector<std::string>& commands,
                                                    std::uint32_t retries, std::uint32_t timeoutMs)
{
    return runCommands (getDecoder(), getWriteSender(), commands, retries, timeoutMs);
}

void Connection::send_commands_async (std::vector<std::string> commands, std::uint32_t retries, std::uint32_t timeoutMs,
                                      std::function<void (std::vector<std::string>)> done)
{
    auto callback = std::make_shared<std::function<void (std::vector<std::string>)>> (std::move (done));

    // The decoder and the line sender are fetched now, on the calling thread, and the worker does
    // not capture this. It can therefore outlive the connection, in which case its responses are
    // dropped.
    auto worker = [decoder = getDecoder(), writer = getWriteSender(), life = lifetime,
                   commands = std::move (commands), retries, timeoutMs, callback]
    {
        auto responses = runCommands (decoder, writer, commands, retries, timeoutMs);

        std::lock_guard<std::mutex> l (life->lock);
        if (! life->closed && *callback)
            (*callback) (std::move (responses));
    };

    try
    {
        std::thread (std::move (worker)).detach();
    }
    catch (const std::system_error&)
    {
        // Without a thread nothing was sent, so the callback gets an empty list, on the calling
        // thread.
        if (*callback)
            (*callback) ({});
    }
}

std::vector<std::string> Connection::runCommands (const std::shared_ptr<decoder::SharedDecoder>& decoder,
                                                  const std::optional<connections::LineSender>& writer,
                                                  const std::vector<std::string>& commands,
                                                  std::uint32_t retries, std::uint32_t timeoutMs)
{
    struct Pending
    {
        std::optional<CommandMessage> command;    // while unanswered
        std::optional<CommandMessage> response;
    };

    std::vector<Pending> pending;
    pending.reserve (commands.size());
    std::size_t unanswered = 0;

    // A text that does not parse still gets an entry, but one without a command: it is not
    // counted, written or answered. Of {"a":1}, x and {"b":2}, two are left to wait for.
    for (auto& text : commands)
    {
        auto parsed = CommandMessage::parse_json (text);
        Pending p;
        if (parsed.ok())
        {
            p.command = std::move (parsed).value();
            ++unanswered;
        }
        pending.push_back (std::move (p));
    }

    if (unanswered > 0)
    {
        // The closure is registered before the first write, so a quick response cannot be missed.
        // The channel serves all attempts, so a late answer to one attempt still counts in the
        // next.
        auto [tx, rx] = channel::makeChannel<CommandMessage>();

        // The closure only hands the response over; it never waits.
        const auto closureId = decoder->lock()->dispatcher.add_command_closure (
            [tx = std::move (tx)] (CommandMessage response) mutable { tx.send (std::move (response)); });

        for (std::uint32_t attempt = 0; attempt <= retries && unanswered > 0; ++attempt)
        {
            // Without a sender nothing is written, but the waiting below takes place all the same.
            if (writer.has_value())
                for (auto& p : pending)
                    if (p.command.has_value())
                        writer->send (p.command->json_line);

            // One deadline covers the whole attempt, so responses that arrive do not extend it. A
            // time-out of 0 writes the commands and moves on without waiting.
            const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

            while (unanswered > 0)
            {
                const auto now = Clock::now();
                if (now >= deadline)
                    break;

                auto response = rx.receiveFor (deadline - now);
                if (! response.has_value())
                    continue;

                // The search does not stop at the first match: one response answers every waiting
                // command with its key, which is why it is copied and not moved. A response whose
                // key matches none is ignored.
                for (auto& p : pending)
                {
                    if (p.command.has_value() && p.command->key == response->key)
                    {
                        p.response = *response;
                        // Clearing the command marks it as answered, so the next attempt does not
                        // write it again.
                        p.command.reset();
                        --unanswered;
                    }
                }
            }
        }

        // Left registered, the closure would stay in the dispatcher after this call has returned.
        decoder->lock()->dispatcher.remove_closure (closureId);
    }

    std::vector<std::string> result;
    for (auto& p : pending)
        if (p.response.has_value())
            result.push_back (std::move (p.response->json));

    return result;
}

//==============================================================================
void Connection::runStatistics()
{
    const auto decoder = getDecoder();
    const auto start = Clock::now();
    statistics::Statistics previous;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> l (lifetime->lock);
            // The predicate form waits the full second even when open_async workers notify the
            // same condition variable, and returns true only once closed is set.
            if (lifetime->changed.wait_for (l, std::chrono::seconds (1), [this] { return lifetime->closed; }))
                return;
        }

        // The decoder lock is held to the end of the pass, so the totals, the rates and the copy
        // kept in previous belong to the same moment.
        auto access = decoder->lock();
        auto& record = access->statistics;

        record.timestamp = (std::uint64_t) std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - start).count();
        // Timestamps count microseconds from the start of this thread; a difference of 1002000
        // gives 1.002 s. Dividing by the measured time keeps the rates right when a wait runs
        // long.
        const float elapsed = (float) (record.timestamp - previous.timestamp) / 1.0e6f;

        record.data_rate = rateOf (record.data_total, previous.data_total, elapsed);
        record.message_rate = rateOf (record.message_total, previous.message_total, elapsed);
        record.error_rate = rateOf (record.error_total, previous.error_total, elapsed);

        previous = record;
        access->dispatcher.send (record);
    }
}

//==============================================================================
ConnectionInfo Connection::get_info()
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->transport->get_info();
}

// Holds the connection lock to reach the decoder, and the decoder lock until add has returned. The
// template is defined here and not in the header, so only code in this source file can use it.
template <typename Fn>
std::uint64_t Connection::addClosure (Fn&& add)
{
    std::lock_guard<std::mutex> l (shared->lock);
    auto decoder = shared->transport->get_decoder();
    return add (decoder->lock()->dispatcher);
}

// The lambda may capture c by reference because addClosure calls it before returning. The methods
// below work the same way.
std::uint64_t Connection::add_inertial_closure (std::function<void (data_messages::InertialMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_inertial_closure (std::move (c)); });
}

std::uint64_t Connection::add_quaternion_closure (std::function<void (data_messages::QuaternionMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_quaternion_closure (std::move (c)); });
}

std::uint64_t Connection::add_battery_closure (std::function<void (data_messages::BatteryMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_battery_closure (std::move (c)); });
}

std::uint64_t Connection::add_serial_accessory_closure (std::function<void (data_messages::SerialAccessoryMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_serial_accessory_closure (std::move (c)); });
}

std::uint64_t Connection::add_notification_closure (std::function<void (data_messages::NotificationMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_notification_closure (std::move (c)); });
}

std::uint64_t Connection::add_error_closure (std::function<void (data_messages::ErrorMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_error_closure (std::move (c)); });
}

// These closures are for the records that runStatistics sends about once a second.
std::uint64_t Connection::add_statistics_closure (std::function<void (statistics::Statistics)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_statistics_closure (std::move (c)); });
}

std::uint64_t Connection::add_decode_error_closure (std::function<void (decode_error::DecodeError)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_decode_error_closure (std::move (c)); });
}

// Uses the same dispatcher call as runCommands does for its temporary closure.
std::uint64_t Connection::add_command_closure (std::function<void (command_message::CommandMessage)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_command_closure (std::move (c)); });
}

std::uint64_t Connection::add_end_of_file_closure (std::function<void()> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_end_of_file_closure (std::move (c)); });
}

// The message arrives in a unique_ptr, so the callback owns it and may keep it.
std::uint64_t Connection::add_data_closure (std::function<void (std::unique_ptr<data_messages::DataMessage>)> c)
{
    return addClosure ([&] (dispatcher::Dispatcher& d) { return d.add_data_closure (std::move (c)); });
}

} // namespace vantor::connection
