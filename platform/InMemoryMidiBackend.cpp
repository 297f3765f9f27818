/*
 * Simulates MIDI ports in memory, with no devices involved. A message sent through an output port
 * or given to inject() arrives at an endpoint in the shared Hub, which records it and queues it;
 * the Hub's one delivery thread then calls the started listeners of that endpoint. An output port
 * can also run a scheduler thread that holds timed messages until they are due. The Hub's lock
 * guards endpoints, recordings and queue, and is released while listeners run. Ports share
 * ownership of the Hub, so they can outlive the backend.
 */
#include "platform/InMemoryMidiBackend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vorlet
{

namespace
{
    // Arrival times, due times and the scheduler's waits all use this clock, so the startMs given
    // to sendBlockOfMessages must be on it too.
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    /** What the delivery thread needs of one open input port. */
    struct InputState
    {
        // Shared by the port, the endpoint's list and the delivery thread's copy of that list. It
        // can therefore outlive the port; started is false by then, so the pointers are no longer
        // followed.
        InputState (MidiInputListener* l, MidiInputPort* p) : listener (l), port (p) {}

        // Recursive so that a listener can call start() or stop() on its own port from inside the
        // callback.
        std::recursive_mutex callbackLock;   // held while the listener runs; stop() takes it
        bool started = false;                // guarded by callbackLock
        MidiInputListener* const listener;
        MidiInputPort* const port;
    };

    struct Endpoint
    {
        juce::String identifier, name;
        bool isSource = true;
        // Never set back to true: an endpoint that has gone stays in the Hub's list, and adding
        // the same name again makes a new one.
        bool present = true;                                  // guarded by the hub's lock
        std::vector<std::shared_ptr<InputState>> listeners;   // guarded by the hub's lock
    };
}

//==============================================================================
struct InMemoryMidiBackend::Hub
{
    using Recorded = InMemoryMidiBackend::RecordedMessage;

    // Listeners run with their callbackLock held and may call back into the Hub, so a callbackLock
    // must never be taken while holding this lock; the two threads could block each other.
    mutable std::mutex lock;
    mutable std::condition_variable changed;    // something recorded or delivered
    std::condition_variable work;               // something to deliver, or quit

    std::vector<std::shared_ptr<Endpoint>> endpoints;   // every endpoint ever made, in order
    std::vector<Recorded> recorded;
    std::deque<std::pair<std::shared_ptr<Endpoint>, juce::MidiMessage>> queue;
    std::set<juce::String> refusedNames;
    bool virtualRefused = false;
    // True from taking a message off the queue until its listeners have returned; an empty queue
    // alone does not mean that delivery is finished.
    bool delivering = false;
    bool quit = false;
    // One counter serves both directions: an input made first is "mem-in-1" and an output made
    // next is "mem-out-2". Identifiers stay distinct even when names repeat.
    int nextSerial = 1;

    std::thread thread;

    //==============================================================================
    std::shared_ptr<Endpoint> makeEndpoint (const juce::String& name, bool isSource)
    {
        // The caller holds the lock.
        auto ep = std::make_shared<Endpoint>();
        ep->name = name;
        ep->isSource = isSource;
        ep->identifier = juce::String (isSource ? "mem-in-" : "mem-out-") + juce::String (nextSerial++);
        endpoints.push_back (ep);
        return ep;
    }

    static bool matches (const Endpoint& ep, const juce::String& identifierOrName)
    {
        return ep.identifier == identifierOrName || ep.name == identifierOrName;
    }

    static bool matches (const Recorded& r, const juce::String& identifierOrName)
    {
        return r.endpointIdentifier == identifierOrName || r.endpointName == identifierOrName;
    }

    // An identifier match takes precedence: names count only if no present endpoint has that
    // identifier. A name shared by several endpoints returns them all. The caller holds the lock.
    std::vector<std::shared_ptr<Endpoint>> presentMatching (const juce::String& identifierOrName) const
    {
        std::vector<std::shared_ptr<Endpoint>> byId, byName;

        for (auto& ep : endpoints)
        {
            if (! ep->present)
                continue;

            if (ep->identifier == identifierOrName)
                byId.push_back (ep);
            else if (ep->name == identifierOrName)
                byName.push_back (ep);
        }

        return byId.empty() ? byName : byId;
    }

    // Takes identifiers only, not names, and the direction must fit too. The caller holds the
    // lock.
    std::shared_ptr<Endpoint> findPresent (const juce::String& identifier, bool isSource) const
    {
        for (auto& ep : endpoints)
            if (ep->present && ep->isSource == isSource && ep->identifier == identifier)
                return ep;

        return {};
    }

    /** A message reaches an endpoint: record it and queue it for the listeners. Lock held. */
    bool arriveLocked (const std::shared_ptr<Endpoint>& ep, const juce::MidiMessage& message, double dueMs)
    {
        if (! ep->present)
            return false;

        auto t = nowMs();
        // The copy is stamped with its arrival time in seconds, replacing the message's own
        // timestamp: 2500 ms becomes 2.5.
        juce::MidiMessage m (message, t * 0.001);

        recorded.push_back ({ t, dueMs, ep->name, ep->identifier, m });

        // After quit nothing drains the queue, so messages from ports that outlive the backend are
        // recorded but not queued.
        if (! quit)
        {
            queue.emplace_back (ep, m);
            work.notify_one();
        }

        changed.notify_all();
        return true;
    }

    bool arrive (const std::shared_ptr<Endpoint>& ep, const juce::MidiMessage& message, double dueMs)
    {
        const std::lock_guard<std::mutex> sl (lock);
        return arriveLocked (ep, message, dueMs);
    }

    void attach (const std::shared_ptr<Endpoint>& ep, const std::shared_ptr<InputState>& state)
    {
        const std::lock_guard<std::mutex> sl (lock);
        ep->listeners.push_back (state);
    }

    void detach (const std::shared_ptr<Endpoint>& ep, const std::shared_ptr<InputState>& state)
    {
        const std::lock_guard<std::mutex> sl (lock);
        auto& l = ep->listeners;
        l.erase (std::remove (l.begin(), l.end(), state), l.end());
    }

    void unplug (const std::shared_ptr<Endpoint>& ep)
    {
        const std::lock_guard<std::mutex> sl (lock);
        ep->present = false;
    }

    //==============================================================================
    void deliveryLoop()
    {
        std::unique_lock<std::mutex> sl (lock);

        for (;;)
        {
            // The condition is tested before sleeping as well, so a message queued while the
            // listeners were running is not missed.
            work.wait (sl, [this] { return quit || ! queue.empty(); });

            // Quitting comes before remaining work: what is still queued is not delivered.
            if (quit)
                break;

            auto [ep, message] = std::move (queue.front());
            queue.pop_front();
            delivering = true;
            // A copy, because a listener or another thread may attach or detach ports while the
            // loop below runs without the lock.
            auto listeners = ep->listeners;
            // Read when the message is taken, not when it arrived: what was queued before an
            // unplug but taken after it reaches no listener.
            const bool present = ep->present;
            sl.unlock();

            if (present)
            {
                for (auto& state : listeners)
                {
                    // Held during the call, so stop() from another thread waits for a running
                    // callback, and none begins after it returns.
                    const std::lock_guard<std::recursive_mutex> cl (state->callbackLock);

                    if (state->started)
                        state->listener->handleIncomingMidiMessage (state->port, message);
                }
            }

            // References are dropped before locking again, so a listener state whose port has gone
            // is destroyed outside the Hub's lock.
            listeners.clear();
            ep.reset();
            sl.lock();
            delivering = false;
            changed.notify_all();
        }
    }
};

//==============================================================================
namespace
{
    using Hub = InMemoryMidiBackend::Hub;

    class MemInputPort final : public MidiInputPort
    {
    public:
        MemInputPort (std::shared_ptr<Hub> h, std::shared_ptr<Endpoint> e,
                      MidiInputListener* listener, bool ownsEndpoint)
            : hub (std::move (h)), ep (std::move (e)),
              state (std::make_shared<InputState> (listener, this)),
              owns (ownsEndpoint)
        {
            // Attached at once but not started: messages delivered before start() pass this
            // listener by and are not kept for it.
            hub->attach (ep, state);
        }

        ~MemInputPort() override
        {
            // Must come first. The delivery thread may already hold a copy of the listener list,
            // which detach() cannot change; it is the cleared started flag that keeps it from
            // calling into a destroyed port.
            stop();
            hub->detach (ep, state);

            // Only a virtual port takes its endpoint along; closing a port on an added input
            // leaves that input available.
            if (owns)
                hub->unplug (ep);
        }

        void start() override
        {
            const std::lock_guard<std::recursive_mutex> cl (state->callbackLock);
            state->started = true;
        }

        void stop() override
        {
            const std::lock_guard<std::recursive_mutex> cl (state->callbackLock);
            state->started = false;
        }

        juce::String getName() const override       { return ep->name; }
        juce::String getIdentifier() const override { return ep->identifier; }

    private:
        std::shared_ptr<Hub> hub;
        std::shared_ptr<Endpoint> ep;
        std::shared_ptr<InputState> state;
        const bool owns;
    };

    class MemOutputPort final : public MidiOutputPort
    {
    public:
        MemOutputPort (std::shared_ptr<Hub> h, std::shared_ptr<Endpoint> e, bool ownsEndpoint)
            : hub (std::move (h)), ep (std::move (e)), owns (ownsEndpoint)
        {
        }

        ~MemOutputPort() override
        {
            // The scheduler uses the members of this port, so it has to be joined before they are
            // destroyed.
            stopBackgroundThread();

            if (owns)
                hub->unplug (ep);
        }

        juce::String getName() const override       { return ep->name; }
        juce::String getIdentifier() const override { return ep->identifier; }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            hub->arrive (ep, message, nowMs());
        }

        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double rate) override
        {
            // Milliseconds per sample: at a rate of 48000, position 480 falls 10 ms after startMs.
            const auto scale = 1000.0 / rate;

            {
                const std::lock_guard<std::mutex> sl (lock);

                // Messages may be queued with no scheduler running; they wait until
                // startBackgroundThread(), and stopBackgroundThread() discards them.
                for (const auto meta : buffer)
                    pending.emplace (startMs + scale * meta.samplePosition, meta.getMessage());
            }

            // The scheduler may be sleeping towards a later message, so it has to look again at
            // which one is first.
            wake.notify_one();
        }

        void startBackgroundThread() override
        {
            const std::lock_guard<std::mutex> tl (threadLock);

            if (scheduler.joinable())
                return;

            {
                const std::lock_guard<std::mutex> sl (lock);
                // A previous stop left this true, and the new thread would end at once.
                quit = false;
            }

            scheduler = std::thread ([this] { run(); });
        }

        void stopBackgroundThread() override
        {
            const std::lock_guard<std::mutex> tl (threadLock);

            if (scheduler.joinable())
            {
                {
                    const std::lock_guard<std::mutex> sl (lock);
                    // Released again before join(), because run() needs this lock to wake up and
                    // see the flag.
                    quit = true;
                }

                wake.notify_one();
                scheduler.join();
            }

            // Unsent messages are dropped, even if no scheduler was running.
            const std::lock_guard<std::mutex> sl (lock);
            pending.clear();
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> sl (lock);

            while (! quit)
            {
                if (pending.empty())
                {
                    // Needs no condition: after any wake-up the loop tests both quit and pending
                    // again.
                    wake.wait (sl);
                    continue;
                }

                auto first = pending.begin();
                const auto wait = first->first - nowMs();

                if (wait > 0)
                {
                    // The cast cuts the fraction, and the extra microsecond keeps the thread from
                    // waking just before the due time: 2.5 ms waits 2501 microseconds. A new block
                    // or a stop ends the wait early.
                    wake.wait_for (sl, std::chrono::microseconds ((juce::int64) (wait * 1000.0) + 1));
                    continue;
                }

                // Copied out before erase() makes the iterator invalid. The lock is open during
                // arrive(), so further blocks can be queued meanwhile. A message already overdue
                // goes out at once, with its original due time recorded beside the arrival time.
                auto due = first->first;
                auto message = first->second;
                pending.erase (first);
                sl.unlock();
                hub->arrive (ep, message, due);
                sl.lock();
            }
        }

        std::shared_ptr<Hub> hub;
        std::shared_ptr<Endpoint> ep;
        const bool owns;

        std::mutex threadLock;          // serialises start and stop
        std::thread scheduler;

        std::mutex lock;
        std::condition_variable wake;
        std::multimap<double, juce::MidiMessage> pending;   // equal times keep their order
        bool quit = false;
    };
}

//==============================================================================
std::vector<juce::uint8> InMemoryMidiBackend::RecordedMessage::bytes() const
{
    auto* d = message.getRawData();
    return { d, d + message.getRawDataSize() };
}

InMemoryMidiBackend::InMemoryMidiBackend()
    : hub (std::make_shared<Hub>())
{
    // A plain pointer is enough, as the destructor joins the thread before giving up its share of
    // the Hub.
    hub->thread = std::thread ([h = hub.get()] { h->deliveryLoop(); });
}

InMemoryMidiBackend::~InMemoryMidiBackend()
{
    {
        // Setting quit under the lock keeps the delivery thread from missing it between testing
        // its condition and falling asleep.
        const std::lock_guard<std::mutex> sl (hub->lock);
        hub->quit = true;
        hub->queue.clear();
    }

    hub->work.notify_all();
    // Waits for a callback still running, so the backend must not be destroyed from inside a
    // listener.
    hub->thread.join();

    // Ports that outlive the backend stay valid: they just no longer deliver.
    const std::lock_guard<std::mutex> sl (hub->lock);
    hub->queue.clear();
}

juce::String InMemoryMidiBackend::addInput (const juce::String& name)
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    return hub->makeEndpoint (name, true)->identifier;
}

juce::String InMemoryMidiBackend::addOutput (const juce::String& name)
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    return hub->makeEndpoint (name, false)->identifier;
}

// Open ports on the endpoint stay valid, but nothing arrives there any more. Earlier recordings
// are kept.
void InMemoryMidiBackend::remove (const juce::String& identifierOrName)
{
    const std::lock_guard<std::mutex> sl (hub->lock);

    for (auto& ep : hub->presentMatching (identifierOrName))
        ep->present = false;
}

// Goes by name, so it can be set before the endpoint exists and covers all that share the name.
// Ports already open are not affected.
void InMemoryMidiBackend::setOpenRefused (const juce::String& name, bool refused)
{
    const std::lock_guard<std::mutex> sl (hub->lock);

    if (refused)
        hub->refusedNames.insert (name);
    else
        hub->refusedNames.erase (name);
}

void InMemoryMidiBackend::setVirtualPortsRefused (bool refused)
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    hub->virtualRefused = refused;
}

// Reaches inputs and outputs alike, all matches under one lock and with the same due time. False
// means that no present endpoint matched.
bool InMemoryMidiBackend::inject (const juce::String& identifierOrName, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    auto targets = hub->presentMatching (identifierOrName);
    const auto t = nowMs();

    for (auto& ep : targets)
        hub->arriveLocked (ep, message, t);

    return ! targets.empty();
}

// Covers the Hub's queue only, not messages still waiting in an output port's scheduler. Called
// from a listener it can only time out, because delivering stays true until that listener returns.
bool InMemoryMidiBackend::waitUntilDelivered (int timeoutMs)
{
    std::unique_lock<std::mutex> sl (hub->lock);
    return hub->changed.wait_for (sl, std::chrono::milliseconds (timeoutMs),
                                  [this] { return hub->queue.empty() && ! hub->delivering; });
}

// Returns copies in order of arrival, including those of endpoints removed since.
std::vector<InMemoryMidiBackend::RecordedMessage>
InMemoryMidiBackend::getRecorded (const juce::String& identifierOrName) const
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    std::vector<RecordedMessage> result;

    for (auto& r : hub->recorded)
        if (Hub::matches (r, identifierOrName))
            result.push_back (r);

    return result;
}

// Leaves the queue alone: messages already queued are still delivered.
void InMemoryMidiBackend::clearRecorded()
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    hub->recorded.clear();
}

// Counts arrivals, which are recorded before any listener is called; use waitUntilDelivered for
// the callbacks. The count starts from the last clearRecorded(), and a count of 0 succeeds at
// once.
bool InMemoryMidiBackend::waitForRecorded (const juce::String& identifierOrName, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> sl (hub->lock);

    return hub->changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&]
    {
        size_t n = 0;

        for (auto& r : hub->recorded)
            if (Hub::matches (r, identifierOrName))
                ++n;

        return n >= count;
    });
}

// Counts open ports whether started or not, and includes endpoints already removed.
int InMemoryMidiBackend::getNumOpenInputs (const juce::String& identifierOrName) const
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    int n = 0;

    for (auto& ep : hub->endpoints)
        if (Hub::matches (*ep, identifierOrName))
            n += (int) ep->listeners.size();

    return n;
}

//==============================================================================
juce::Array<MidiPortInfo> InMemoryMidiBackend::getAvailableInputs()
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    juce::Array<MidiPortInfo> result;

    for (auto& ep : hub->endpoints)
        if (ep->present && ep->isSource)
            result.add ({ ep->name, ep->identifier });

    return result;
}

juce::Array<MidiPortInfo> InMemoryMidiBackend::getAvailableOutputs()
{
    const std::lock_guard<std::mutex> sl (hub->lock);
    juce::Array<MidiPortInfo> result;

    for (auto& ep : hub->endpoints)
        if (ep->present && ! ep->isSource)
            result.add ({ ep->name, ep->identifier });

    return result;
}

std::unique_ptr<MidiInputPort> InMemoryMidiBackend::openInput (const juce::String& identifier,
                                                               MidiInputListener* listener)
{
    std::shared_ptr<Endpoint> ep;

    {
        const std::lock_guard<std::mutex> sl (hub->lock);
        ep = hub->findPresent (identifier, true);

        // An unknown identifier, one of the wrong direction and a refused name all give the caller
        // the same null pointer.
        if (ep == nullptr || hub->refusedNames.count (ep->name) > 0)
            return {};
    }

    // Built after the lock is released, because the port's constructor calls attach(), which takes
    // the same non-recursive lock.
    return std::make_unique<MemInputPort> (hub, ep, listener, false);
}

std::unique_ptr<MidiOutputPort> InMemoryMidiBackend::openOutput (const juce::String& identifier)
{
    std::shared_ptr<Endpoint> ep;

    {
        const std::lock_guard<std::mutex> sl (hub->lock);
        ep = hub->findPresent (identifier, false);

        if (ep == nullptr || hub->refusedNames.count (ep->name) > 0)
            return {};
    }

    return std::make_unique<MemOutputPort> (hub, ep, false);
}

std::unique_ptr<MidiOutputPort> InMemoryMidiBackend::createVirtualOutput (const juce::String& name)
{
    std::shared_ptr<Endpoint> ep;

    {
        const std::lock_guard<std::mutex> sl (hub->lock);

        if (hub->virtualRefused)
            return {};

        // A virtual output is a source to everyone else, so it is listed among the inputs, and
        // what is sent through it reaches ports opened there.
        ep = hub->makeEndpoint (name, true);
    }

    return std::make_unique<MemOutputPort> (hub, ep, true);
}

std::unique_ptr<MidiInputPort> InMemoryMidiBackend::createVirtualInput (const juce::String& name,
                                                                       MidiInputListener* listener)
{
    std::shared_ptr<Endpoint> ep;

    {
        const std::lock_guard<std::mutex> sl (hub->lock);

        if (hub->virtualRefused)
            return {};

        // The mirror image: it is listed among the outputs, and what others send to it reaches the
        // listener given here.
        ep = hub->makeEndpoint (name, false);
    }

    return std::make_unique<MemInputPort> (hub, ep, listener, true);
}

} // namespace vorlet
