/*
 * Runs the thread that takes messages from the channel and calls the registered closures.
 * Producers reach it through send and send_all, while the add and remove functions change the
 * closure lists from other threads. Those lists are the state shared by the Dispatcher and its
 * thread, and each is guarded by its own lock.
 */
#include "vantor/dispatcher.h"

#include <thread>
#include <type_traits>

namespace vantor::dispatcher
{

namespace
{
    // kindIndexOf is negative for a type that is not a data kind.
    template <typename T>
    constexpr bool isDataKind = data_messages::kindIndexOf<T> >= 0;

    void deliver (const DispatcherMessage& message, detail::Lists& lists)
    {
        std::visit ([&lists] (const auto& m)
        {
            using T = std::decay_t<decltype (m)>;

            if constexpr (std::is_same_v<T, DecodeError>)
            {
                lists.decodeError.callAll ([&m] (auto& closure) { closure (m); });
            }
            else if constexpr (std::is_same_v<T, Statistics>)
            {
                lists.statistics.callAll ([&m] (auto& closure) { closure (m); });
            }
            else if constexpr (std::is_same_v<T, CommandMessage>)
            {
                lists.command.callAll ([&m] (auto& closure) { closure (m); });
            }
            else if constexpr (std::is_same_v<T, EndOfFile>)
            {
                lists.endOfFile.callAll ([] (auto& closure) { closure(); });
            }
            else
            {
                // Stops the build if a new type joins the variant without a branch of its own
                // above.
                static_assert (isDataKind<T>);

                // Closures for any data kind run before those for the specific kind. Each gets its
                // own heap copy, which it may keep.
                lists.data.callAll ([&m] (auto& closure)
                {
                    closure (std::make_unique<data_messages::DataMessageOf<T>> (m));
                });

                // A kind with index 2 has variant index 5, as three other types come first, and
                // uses element 2 here.
                std::get<(std::size_t) data_messages::kindIndexOf<T>> (lists.kinds)
                    .callAll ([&m] (auto& closure) { closure (m); });
            }
        }, message);
    }

    // Both parameters are owned by the thread, so the lists outlive the Dispatcher until the last
    // batch is delivered.
    void run (channel::Receiver<DispatcherMessage> receiver, std::shared_ptr<detail::Lists> lists)
    {
        // Every batch waiting is taken at once and delivered in place.
        while (receiver.receiveEach ([&lists] (const DispatcherMessage& message) { deliver (message, *lists); }))
        {
        }
    }
}

Dispatcher::Dispatcher()
    : lists (std::make_shared<detail::Lists>())
{
    // If the thread cannot start, both channel ends are released as the exception leaves. The
    // thread is detached, so destruction never waits for it.
    auto [tx, rx] = channel::makeChannel<DispatcherMessage>();

    // Throws std::system_error when no thread can be started.
    std::thread (run, std::move (rx), lists).detach();

    sender = std::move (tx);
}

bool Dispatcher::send (DispatcherMessage message)
{
    return sender.send (std::move (message));
}

bool Dispatcher::send_all (std::vector<DispatcherMessage>& messages)
{
    return sender.sendAll (messages);
}

std::uint64_t Dispatcher::add_decode_error_closure (std::function<void (DecodeError)> closure)
{
    // One counter serves all lists: after five ids the next is 5, so an id alone identifies a
    // closure.
    const auto id = nextId.fetch_add (1);
    lists->decodeError.add (std::move (closure), id);
    return id;
}

std::uint64_t Dispatcher::add_statistics_closure (std::function<void (Statistics)> closure)
{
    const auto id = nextId.fetch_add (1);
    lists->statistics.add (std::move (closure), id);
    return id;
}

std::uint64_t Dispatcher::add_command_closure (std::function<void (CommandMessage)> closure)
{
    const auto id = nextId.fetch_add (1);
    lists->command.add (std::move (closure), id);
    return id;
}

std::uint64_t Dispatcher::add_data_closure (std::function<void (std::unique_ptr<DataMessage>)> closure)
{
    const auto id = nextId.fetch_add (1);
    lists->data.add (std::move (closure), id);
    return id;
}

std::uint64_t Dispatcher::add_end_of_file_closure (std::function<void()> closure)
{
    const auto id = nextId.fetch_add (1);
    lists->endOfFile.add (std::move (closure), id);
    return id;
}

void Dispatcher::remove_closure (std::uint64_t id)
{
    // The id does not say which list holds it, so every list is searched, each under its own lock
    // in turn.
    lists->forEach ([id] (auto& list) { list.remove (id); });
}

} // namespace vantor::dispatcher
