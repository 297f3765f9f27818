/*
 * Drives Bluetooth LE through the BlueZ service on D-Bus, from one thread that owns the bus
 * connection. Requests from the public calls are posted to that thread as jobs, while states and
 * the listener are reached directly under locks. The thread mirrors the service's object tree from
 * GetManagedObjects and the signals after it, and links records what the program asked of each
 * peripheral. Results leave through deliver(); a request made inside such a call is queued, so the
 * maps stay unchanged under the code that delivers. Generation and epoch counters let late answers
 * be recognised and dropped.
 */
#include "platform/BlueZCentral.h"

#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vorlet
{

namespace
{
    using Properties = std::map<std::string, sdbus::Variant>;
    using InterfaceMap = std::map<std::string, Properties>;
    using ObjectMap = std::map<sdbus::ObjectPath, InterfaceMap>;
    using Clock = std::chrono::steady_clock;

    constexpr const char* service          = "org.bluez";
    constexpr const char* adapterInterface = "org.bluez.Adapter1";
    constexpr const char* deviceInterface  = "org.bluez.Device1";
    constexpr const char* gattService      = "org.bluez.GattService1";
    constexpr const char* gattCharacteristic = "org.bluez.GattCharacteristic1";
    constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
    constexpr const char* objectManager    = "org.freedesktop.DBus.ObjectManager";

    // Time limits of the service's answers. Connecting waits for the radio (the
    // service gives up on its own after its connection time-out).
    constexpr auto callTimeout    = std::chrono::seconds (10);
    constexpr auto connectTimeout = std::chrono::seconds (40);

    // The common case of a first attempt failing on a busy radio is worth two more tries.
    constexpr int connectAttempts = 3;
    constexpr int retryDelayMs = 300;

    const juce::String messageNoBus       = "Bluetooth is not available: the system message bus is not running.";
    const juce::String messageNoService   = "Bluetooth is not available: the Bluetooth service is not running "
                                            "(install the package bluez and run: sudo systemctl enable --now bluetooth).";
    const juce::String messageNoAdapter   = "Bluetooth is not available: no Bluetooth adapter was found.";
    const juce::String messageAdapterOff  = "Bluetooth is not available: the adapter is off.";
    const juce::String messageNotAllowed  = "Bluetooth is not available: the program may not use Bluetooth.";

    /** The reason the radio cannot be used goes to the program's log once per run. */
    void logOnce (const juce::String& message)
    {
        // Static, so centrals in the same process share the list: two of them finding the adapter
        // off write one log line. An empty message, which goes with a usable radio, is not logged.
        static std::mutex lock;
        static juce::StringArray said;

        std::lock_guard<std::mutex> l (lock);
        if (message.isEmpty() || said.contains (message))
            return;
        said.add (message);
        juce::Logger::writeToLog (message);
    }

    //==============================================================================
    // Property reading that never throws: a value of the wrong type counts as absent.
    template <typename T>
    bool get (const Properties& props, const char* key, T& out)
    {
        // On false, out keeps its old value. Callers rely on this: they preset a default or pass a
        // stored field, such as d.connected, that must survive a change not mentioning it. True
        // means the key was present with the right type, not that its value differs.
        auto it = props.find (key);
        if (it == props.end())
            return false;

        try
        {
            if (! it->second.containsValueOfType<T>())
                return false;
            out = it->second.get<T>();
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    // Checks for presence whatever the value's type, for properties such as ManufacturerData whose
    // content is not read here.
    bool has (const Properties& props, const char* key)
    {
        return props.count (key) > 0;
    }

    juce::String text (const std::string& s)
    {
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }

    // The slash after the parent is required, so "/org/bluez/hci10/dev_X" does not count as lying
    // under "/org/bluez/hci1". A path is not under itself.
    bool isUnder (const std::string& path, const std::string& parent)
    {
        return path.size() > parent.size() && path.compare (0, parent.size(), parent) == 0 && path[parent.size()] == '/';
    }

    /** "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF" -> "AA:BB:CC:DD:EE:FF", for a device that
        does not say its address. */
    juce::String addressFromPath (const std::string& path)
    {
        const auto leaf = text (path).fromLastOccurrenceOf ("/", false, false);
        if (! leaf.startsWith ("dev_"))
            return {};
        auto address = leaf.substring (4).replaceCharacter ('_', ':');
        // Six pairs of digits and five colons make 17 characters; a leaf of any other length gives
        // an empty address.
        return address.length() == 17 ? address.toUpperCase() : juce::String();
    }

    bool isAccessDenied (const sdbus::Error& e)
    {
        const auto& name = e.getName();
        return name == "org.freedesktop.DBus.Error.AccessDenied" || name == "org.freedesktop.DBus.Error.AuthFailed"
            || name == "org.bluez.Error.NotAuthorized";
    }

    // These names make failed() treat the whole service as lost, not just the one request.
    bool isServiceGone (const sdbus::Error& e)
    {
        const auto& name = e.getName();
        return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner"
            || name == "org.freedesktop.systemd1.NoSuchUnit";
    }
}

//==============================================================================
class BlueZCentral::Impl
{
public:
    explicit Impl (const std::string& address) : busAddress (address)
    {
        // Non-blocking, so that neither a wake() from a caller's thread nor the read in run() can
        // stall on it.
        wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started in the body, not in the initialiser list: run() uses members declared after
        // thread, and these are constructed by now.
        thread = std::thread ([this] { run(); });
    }

    ~Impl()
    {
        {
            // The flag is set under jobLock, then the thread is woken from poll() and joined; the
            // descriptor is closed after that because the thread polls it until its end. Jobs
            // still queued are dropped. This must not run on the backend's own thread, for example
            // inside a listener call, since a thread cannot join itself.
            std::lock_guard<std::mutex> l (jobLock);
            stopping = true;
        }
        wake();
        thread.join();
        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    //==============================================================================
    // Any thread.
    void post (std::function<void()> job)
    {
        {
            // Jobs run on the thread in the order they were posted. They may hold a bare pointer
            // to this object, because the destructor joins the thread before any member goes away.
            // Once stopping is set, a new job is dropped.
            std::lock_guard<std::mutex> l (jobLock);
            if (stopping)
                return;
            jobs.push_back (std::move (job));
        }
        wake();
    }

    void setListener (Listener* l)
    {
        // deliver() holds the same lock during a listener call, so this waits until a running call
        // has returned. The lock is recursive, which lets a listener replace or remove itself from
        // inside its own call without deadlock.
        std::lock_guard<std::recursive_mutex> lock (listenerLock);
        listener = l;
    }

    State getState()
    {
        std::lock_guard<std::mutex> l (stateLock);
        return state;
    }

    juce::String getStateMessage()
    {
        std::lock_guard<std::mutex> l (stateLock);
        return stateMessage;
    }

    PeripheralState getPeripheralState (const juce::String& id)
    {
        // A peripheral without an entry is disconnected; setPeripheralState() removes the entry
        // instead of storing that value.
        std::lock_guard<std::mutex> l (stateLock);
        auto it = peripheralStates.find (id);
        return it != peripheralStates.end() ? it->second : PeripheralState::disconnected;
    }

    /** Marks a peripheral "connecting" from the request on, as a system stack does. */
    void markConnecting (const juce::String& id)
    {
        std::lock_guard<std::mutex> l (stateLock);
        // A missing entry is created with value 0, which is disconnected, and so becomes
        // connecting. An entry that is already connected stays as it is.
        auto& s = peripheralStates[id];
        if (s == PeripheralState::disconnected)
            s = PeripheralState::connecting;
    }

    /** Scanning stops at once: nothing is reported after the request (a report being
        made meanwhile is waited for). */
    void stopReportingAdvertisements()
    {
        // Both values change before the lock is taken. advertise() checks them again while holding
        // that lock, so a report either finishes before the lock below is obtained or sees the
        // change and is dropped.
        scanGeneration++;
        scanActive = false;
        // Nothing is done under the lock: taking it is the wait for a report in progress.
        std::lock_guard<std::recursive_mutex> l (listenerLock);
    }

    // A later start or stop raises the number again, which marks this scan's queued job and its
    // pending answers as stale.
    int nextScanGeneration()   { return ++scanGeneration; }

    //==============================================================================
    // The thread's requests (each posted by the public calls).
    void doStartScan (int generation, const juce::StringArray& filter);
    void doStopScan();
    void doConnect (const juce::String& id);
    void doDisconnect (const juce::String& id);
    void doDiscoverServices (const juce::String& id, const juce::StringArray& filter);
    void doDiscoverCharacteristics (const juce::String& id, const juce::String& serviceUuid, const juce::StringArray& filter);
    void doSetNotify (const juce::String& id, const juce::String& uuid, bool enable);
    void doRead (const juce::String& id, const juce::String& uuid);
    void doWrite (const juce::String& id, const juce::String& uuid, const BleBytes& value, bool withResponse);

private:
    struct Device
    {
        // The D-Bus object path, also the key in devices. The identifier is the name the program
        // uses, so findDevice() has to search for it.
        std::string path;
        juce::String address, identifier, name;
        // seen is true while the service gives a signal strength (RSSI) for the device, and turns
        // false when that property is invalidated. resolved follows ServicesResolved; a connection
        // is reported when both connected and resolved are true.
        bool hasName = false, seen = false, connected = false, resolved = false;
        int rssi = 0;
        juce::StringArray uuids;
    };

    struct Service
    {
        // device is the object path of the owning device. Together with Characteristic::service it
        // forms the chain that deviceOf() follows from a characteristic up to its device.
        std::string path, device;
        juce::String uuid;
    };

    struct Operation
    {
        enum class Kind { read, write, command } kind;
        BleBytes value;
    };

    struct Characteristic
    {
        std::string path, service;
        juce::String uuid;
        // 0 until the service names an MTU; maximumWriteSize() then falls back to 23.
        int mtu = 0;
        // Set from the request to enable notifications, before its answer, and cleared by a
        // disable request, a failed enable or the end of the connection. While it is false,
        // valueChanged() reports nothing.
        bool notifyWanted = false;

        std::deque<Operation> operations;   // the first one is running when `busy`
        bool busy = false;
        int epoch = 0;                      // counts connection ends: older answers are stale
        // True from queueing a read until that read is sent. A further doRead() in this time is
        // folded into the waiting one.
        bool readQueued = false;

        // A read's answer also arrives as a value change: see valueChanged().
        bool readRunning = false, sawValueDuringRead = false, expectingEcho = false;
        BleBytes valueDuringRead, echo;
    };

    /** What the program asked of one peripheral. */
    struct Link
    {
        bool wanted = false;           // connect asked for, not yet ended or cancelled
        bool requestRunning = false;   // a Connect call waits for its answer
        bool reported = false;         // peripheralConnected was sent
        // Counts the Connect calls sent since doConnect(), the first one included.
        int attempts = 0;
        int writeSize = 0;             // the largest write last reported
    };

    //==============================================================================
    void run();
    void wake();
    bool runJobsAndTimers();
    void after (int ms, std::function<void()> fn);

    void openBus();
    void closeBus();
    void setUpBus();
    void serviceAppeared();
    void serviceLost (const juce::String& message);
    void forgetEverything();

    using Reply = std::function<void (sdbus::MethodReply* reply, const sdbus::Error* error)>;
    void call (const std::string& destination, const std::string& path, const char* interface, const char* method,
               const std::function<void (sdbus::MethodCall&)>& arguments, Reply onReply,
               std::chrono::microseconds timeout = callTimeout);
    void callBlueZ (const std::string& path, const char* interface, const char* method,
                    const std::function<void (sdbus::MethodCall&)>& arguments, Reply onReply,
                    std::chrono::microseconds timeout = callTimeout)
    {
        call (service, path, interface, method, arguments, std::move (onReply), timeout);
    }
    sdbus::IProxy& proxyFor (const std::string& destination, const std::string& path);
    void failed (const sdbus::Error& e);

    // Signals and the object tree.
    void interfacesAdded (sdbus::Message& m);
    void interfacesRemoved (sdbus::Message& m);
    void propertiesChanged (sdbus::Message& m);
    void nameOwnerChanged (sdbus::Message& m);
    void addObject (const std::string& path, const InterfaceMap& interfaces);
    void removeObject (const std::string& path, const std::vector<std::string>& interfaces);
    void adapterChanged (const Properties& changed);
    void deviceChanged (Device& d, const Properties& changed, const std::vector<std::string>& invalidated, bool isNew);
    void characteristicChanged (Characteristic& c, const Properties& changed);
    void valueChanged (Characteristic& c, const BleBytes& value);
    void chooseAdapter();
    void updateState();
    void setState (State newState, const juce::String& message);

    // Peripherals.
    Device* findDevice (const juce::String& id);
    Characteristic* findCharacteristic (const Device& d, const juce::String& uuid);
    juce::String identifierOf (const Device& d) const;
    bool matchesScan (const Device& d) const;
    void advertise (const Device& d);
    void startConnect (Device& d);
    void updateConnection (Device& d);
    void endConnection (const juce::String& id, bool report, bool lost = true);
    int maximumWriteSize (const Device& d) const;
    void setPeripheralState (const juce::String& id, PeripheralState s);
    void runNext (Characteristic& c);
    Device* deviceOf (const Characteristic& c);

    template <typename Fn>
    void deliver (Fn&& fn)
    {
        // The lock is held for the whole call, which is what setListener() and
        // stopReportingAdvertisements() wait on. Callers have released stateLock by then, so a
        // listener may ask for states from inside its call.
        std::lock_guard<std::recursive_mutex> l (listenerLock);
        if (listener != nullptr)
            fn (*listener);
    }

    //==============================================================================
    const std::string busAddress;
    int wakeFd = -1;
    std::thread thread;

    std::mutex jobLock;
    std::deque<std::function<void()>> jobs;   // guarded by jobLock
    bool stopping = false;                    // guarded by jobLock

    std::recursive_mutex listenerLock;        // held while the listener is called
    Listener* listener = nullptr;

    std::mutex stateLock;                     // guards the three below; changed on the thread
    // Stays unknown until the first answer from the bus, or the failure to open it, decides.
    State state = State::unknown;
    juce::String stateMessage;
    std::map<juce::String, PeripheralState> peripheralStates;

    // Atomic because startScan() and stopScan() change them on the caller's thread while the
    // backend's thread reads them.
    std::atomic<int> scanGeneration { 0 };
    std::atomic<bool> scanActive { false };

    // The thread's own.
    std::multimap<Clock::time_point, std::function<void()>> timers;
    std::unique_ptr<sdbus::IConnection> bus;
    std::vector<sdbus::Slot> matches;
    // One proxy for each pair of destination and object path, made at the first call to it.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> proxies;
    std::vector<std::unique_ptr<sdbus::IProxy>> retiredProxies;   // let go between two bus events
    int busGeneration = 0;                    // counts bus set-ups, so late answers can tell
    bool serviceOwned = false, accessDenied = false;
    // Empty while there is no adapter; updateState() and the scan code test for that.
    std::string adapterPath;
    juce::String adapterAddress;
    bool powered = false;
    // Sorted by path, which chooseAdapter() relies on to take the first one.
    std::map<std::string, InterfaceMap> adapters;
    std::map<std::string, Device> devices;
    std::map<std::string, Service> services;
    std::map<std::string, Characteristic> characteristics;
    // An entry lives from the connect request until failure, loss or disconnect(). It may exist
    // without a known device: the attempt then waits for the device to appear.
    std::map<juce::String, Link> links;
    juce::StringArray scanFilter;
    bool discoveryStarted = false;
};

//==============================================================================
void BlueZCentral::Impl::wake()
{
    // An eventfd takes 8-byte numbers and adds them up, so several wakes before the next read
    // merge into one. That is enough, since one round takes the whole job queue.
    const uint64_t one = 1;
    if (wakeFd >= 0)
        juce::ignoreUnused (::write (wakeFd, &one, sizeof (one)));
}

void BlueZCentral::Impl::after (int ms, std::function<void()> fn)
{
    // A multimap keeps two timers with the same due time. There is no lock, so this may be called
    // on the backend's thread only.
    timers.emplace (Clock::now() + std::chrono::milliseconds (ms), std::move (fn));
}

bool BlueZCentral::Impl::runJobsAndTimers()
{
    std::deque<std::function<void()>> due;
    {
        // The queue is swapped out so that jobs run without jobLock. A listener called by a job
        // can then post() another request without deadlock; that one waits for the next round.
        std::lock_guard<std::mutex> l (jobLock);
        if (stopping)
            return false;
        due.swap (jobs);
    }

    for (auto& job : due)
        job();

    // The time is taken once, so a timer that sets itself again for later is left for a later
    // round and cannot keep this loop going.
    const auto now = Clock::now();
    while (! timers.empty() && timers.begin()->first <= now)
    {
        // Moved out and erased before it runs: the function may add timers, after which the first
        // entry could be a different one.
        auto fn = std::move (timers.begin()->second);
        timers.erase (timers.begin());
        fn();
    }
    return true;
}

void BlueZCentral::Impl::run()
{
    openBus();

    for (;;)
    {
        // No proxy callback is on the stack here, so proxies retired by one can be destroyed.
        retiredProxies.clear();

        if (! runJobsAndTimers())
            break;

        if (bus != nullptr)
        {
            try
            {
                // Bounded, so that requests and timers get their turn under a flood of signals.
                for (int i = 0; i < 64 && bus->processPendingRequest(); ++i)
                    retiredProxies.clear();
            }
            catch (const std::exception&)
            {
                // The connection broke (the bus went away): start again later.
                closeBus();
                // Comes after closeBus(), so the bus is already gone when the listener hears of
                // the ended connections and the radio state.
                serviceLost (messageNoBus);
                after (2000, [this] { if (bus == nullptr) openBus(); });
            }
        }

        // -1 waits without limit. The second entry holds descriptor -1, which poll() ignores,
        // until a bus fills it in.
        int timeoutMs = -1;
        pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { -1, 0, 0 } };
        nfds_t count = 1;

        if (bus != nullptr)
        {
            try
            {
                const auto data = bus->getEventLoopPollData();
                fds[1] = { data.fd, data.events, 0 };
                count = 2;
                timeoutMs = data.getPollTimeout();
            }
            catch (const std::exception&) {}
        }

        if (! timers.empty())
        {
            // The cast cuts off fractions, so 1 ms is added to wake after the deadline and not
            // just before it. With 299.6 ms left the wait is 299 + 1 = 300 ms; without the
            // addition the loop would spin through the last fraction.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (timers.begin()->first - Clock::now()).count() + 1;
            // Takes the nearer of the two deadlines. With 100 ms from the bus and 300 ms from the
            // timer it waits 100 ms; with -1 from the bus the timer's 300 ms stands. An overdue
            // timer gives 0.
            timeoutMs = timeoutMs < 0 ? (int) juce::jmax<int64_t> (0, wait) : (int) juce::jlimit<int64_t> (0, timeoutMs, wait);
        }

        {
            std::lock_guard<std::mutex> l (jobLock);
            // Jobs posted during this round, for instance by a listener, are run without sleeping
            // first.
            if (! jobs.empty() || stopping)
                timeoutMs = 0;
        }

        ::poll (fds, count, timeoutMs);

        if (fds[0].revents & POLLIN)
        {
            // One read sets the eventfd back to zero however many wakes it holds. A job posted
            // just before the read is not lost, since the next round looks at the queue anyway.
            uint64_t value;
            juce::ignoreUnused (::read (wakeFd, &value, sizeof (value)));
        }
    }

    // The bus is closed on the thread that used it, before that thread ends.
    closeBus();
}

//==============================================================================
void BlueZCentral::Impl::openBus()
{
    try
    {
        // With an address given, the connection goes to that bus and not to the system's.
        bus = busAddress.empty() ? sdbus::createSystemBusConnection()
                                 : sdbus::createSessionBusConnectionWithAddress (busAddress);
        setUpBus();
    }
    catch (const std::exception&)
    {
        // Also clears a bus that opened but could not be set up. With bus null, call() answers
        // with an error at once.
        closeBus();
        setState (State::poweredOff, messageNoBus);
    }
}

void BlueZCentral::Impl::closeBus()
{
    // Matches and proxies refer to the connection and must go before it. The raised generation
    // lets answer handlers made for this bus see that it is no longer the current one.
    matches.clear();
    proxies.clear();
    retiredProxies.clear();
    bus.reset();
    ++busGeneration;
}

void BlueZCentral::Impl::setUpBus()
{
    // The signal matches are installed before the service's presence is asked for, so a service
    // that starts or stops between the two steps is still noticed.
    ++busGeneration;

    // Signals are matched by their sender's name: the bus only passes on those of the
    // program that owns "org.bluez".
    matches.push_back (bus->addMatch ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                      "member='NameOwnerChanged',arg0='org.bluez'",
                                      [this] (sdbus::Message& m) { nameOwnerChanged (m); }));
    matches.push_back (bus->addMatch ("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
                                      "member='InterfacesAdded'",
                                      [this] (sdbus::Message& m) { interfacesAdded (m); }));
    matches.push_back (bus->addMatch ("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
                                      "member='InterfacesRemoved'",
                                      [this] (sdbus::Message& m) { interfacesRemoved (m); }));
    matches.push_back (bus->addMatch ("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                                      "member='PropertiesChanged',path_namespace='/org/bluez'",
                                      [this] (sdbus::Message& m) { propertiesChanged (m); }));

    // Asked without starting the service: a disabled one would only fail slowly.
    const auto generation = busGeneration;
    call ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          [] (sdbus::MethodCall& m) { m << std::string (service); },
          [this, generation] (sdbus::MethodReply* reply, const sdbus::Error* error)
          {
              // Compared with the value captured when the call was sent; a difference means the
              // bus was closed or set up again since.
              if (generation != busGeneration)
                  return;

              // Stays false when the call failed, so an error counts as a missing service unless
              // access was denied.
              bool owned = false;
              if (reply != nullptr)
                  *reply >> owned;
              else if (error != nullptr && isAccessDenied (*error))
                  accessDenied = true;

              if (owned)
                  serviceAppeared();
              else
                  serviceLost (accessDenied ? messageNotAllowed : messageNoService);
          });
}

void BlueZCentral::Impl::serviceAppeared()
{
    // Set before the object tree is asked for, so InterfacesAdded signals that overtake the answer
    // are accepted. An object that comes both ways is merged, as addObject() works by path.
    serviceOwned = true;
    const auto generation = busGeneration;

    callBlueZ ("/", objectManager, "GetManagedObjects", {},
               [this, generation] (sdbus::MethodReply* reply, const sdbus::Error* error)
    {
        if (generation != busGeneration || ! serviceOwned)
            return;

        if (error != nullptr)
        {
            failed (*error);
            updateState();
            return;
        }

        ObjectMap objects;
        *reply >> objects;

        // Adapters first: devices are named by the adapter's address.
        for (auto& [path, interfaces] : objects)
            if (interfaces.count (adapterInterface) > 0)
                addObject (path, interfaces);
        // By now chooseAdapter() has set the adapter's path and address, which addObject() needs
        // to filter the devices and to build their identifiers.
        for (auto& [path, interfaces] : objects)
            if (interfaces.count (adapterInterface) == 0)
                addObject (path, interfaces);

        // Needed when the tree holds no adapter: no addObject() call has then set a state, and
        // this one reports that no adapter was found.
        updateState();
    });
}

void BlueZCentral::Impl::serviceLost (const juce::String& message)
{
    // The order decides what the listener hears: lost connections first, then the new radio state.
    // A recorded refusal of access takes the place of the message passed in.
    serviceOwned = false;
    forgetEverything();
    setState (accessDenied ? State::unauthorised : State::poweredOff, accessDenied ? messageNotAllowed : message);
}

void BlueZCentral::Impl::forgetEverything()
{
    // The service's objects are gone with it, without a word: every connection has ended.
    for (auto& [id, link] : links)
        if (link.reported)
            endConnection (id, true);

    // Cleared after the loop because endConnection() does not touch links; removing entries is
    // left to its callers.
    links.clear();
    {
        std::lock_guard<std::mutex> l (stateLock);
        peripheralStates.clear();
    }

    // This can run inside the callback of one of these proxies, and destroying that proxy there
    // would pull it from under the running call. They are moved to retiredProxies, which run()
    // empties between bus events. The proxy for the bus itself stays.
    for (auto& p : proxies)
        if (p.first.first == service)
            retiredProxies.push_back (std::move (p.second));
    // The moved-out entries are now null, which marks them for removal.
    for (auto it = proxies.begin(); it != proxies.end();)
        it = it->second == nullptr ? proxies.erase (it) : std::next (it);

    // The object maps are emptied after the connections have ended: endConnection() finds the
    // characteristics to reset through devices and services.
    adapters.clear();
    devices.clear();
    services.clear();
    characteristics.clear();
    adapterPath.clear();
    adapterAddress.clear();
    powered = false;
    discoveryStarted = false;
    scanActive = false;
}

//==============================================================================
sdbus::IProxy& BlueZCentral::Impl::proxyFor (const std::string& destination, const std::string& path)
{
    // The subscript creates a null entry for a new pair. Should createProxy() throw, that entry
    // stays null and the next call tries again.
    auto& proxy = proxies[{ destination, path }];
    if (proxy == nullptr)
        proxy = sdbus::createProxy (*bus, destination, path);
    return *proxy;
}

void BlueZCentral::Impl::call (const std::string& destination, const std::string& path, const char* interface, const char* method,
                                const std::function<void (sdbus::MethodCall&)>& arguments, Reply onReply,
                                std::chrono::microseconds timeout)
{
    // Handlers get either a reply or an error, the other pointer being null. When a handler
    // throws, it is run a second time with an error, so one that changes state before reading its
    // reply must catch the reading failure itself, as the read in runNext() does.
    auto answer = [this, onReply] (sdbus::MethodReply* reply, const sdbus::Error* error)
    {
        // A reply of the wrong shape is the service's error, never ours to throw.
        try
        {
            onReply (reply, error);
        }
        catch (const std::exception& e)
        {
            const sdbus::Error malformed ("org.freedesktop.DBus.Error.InvalidSignature", e.what());
            try { onReply (nullptr, &malformed); } catch (const std::exception&) {}
        }
    };

    // The answer comes before call() returns, here and when sending fails below. Callers therefore
    // set their flags, such as requestRunning or busy, before the call and not after it.
    if (bus == nullptr)
    {
        const sdbus::Error noBus ("org.freedesktop.DBus.Error.Disconnected", "No bus connection");
        answer (nullptr, &noBus);
        return;
    }

    try
    {
        auto& proxy = proxyFor (destination, path);
        auto message = proxy.createMethodCall (interface, method);
        if (arguments)
            arguments (message);

        // Returns without waiting; the answer arrives later from processPendingRequest() on this
        // same thread. The limit is passed in microseconds, so 10 seconds becomes 10000000.
        proxy.callMethod (message, [answer] (sdbus::MethodReply& reply, const sdbus::Error* error)
        {
            // The library hands over a reply object even with an error. Replacing it with null
            // lets handlers test a single pointer.
            answer (error != nullptr ? nullptr : &reply, error);
        }, (uint64_t) timeout.count());
    }
    catch (const sdbus::Error& e)
    {
        answer (nullptr, &e);
    }
    catch (const std::exception& e)
    {
        const sdbus::Error other ("org.freedesktop.DBus.Error.Failed", e.what());
        answer (nullptr, &other);
    }
}

void BlueZCentral::Impl::failed (const sdbus::Error& e)
{
    // Peripherals that want pairing (a micro:bit flashed with the editor's default
    // setting) cannot be used: the program pairs nothing.
    if ((e.getName() == "org.bluez.Error.NotPermitted" && juce::String (e.getMessage()).containsIgnoreCase ("paired"))
         || e.getName() == "org.bluez.Error.AuthenticationFailed")
        logOnce ("Bluetooth: a device asked for pairing, which Vorlet does not do. Flash micro:bits with a program "
                 "made with \"No Pairing Required\" (see the README).");

    // org.bluez.Error.NotAuthorized is left out because it is the service's answer to a single
    // request; the other names isAccessDenied() knows mark the whole radio as not allowed.
    if (isAccessDenied (e) && e.getName() != "org.bluez.Error.NotAuthorized")
    {
        accessDenied = true;
        setState (State::unauthorised, messageNotAllowed);
    }
    else if (isServiceGone (e) && serviceOwned)
    {
        // Tested together with serviceOwned, so several requests failing for the same reason
        // report the loss once.
        serviceLost (messageNoService);
    }
}

//==============================================================================
void BlueZCentral::Impl::setState (State newState, const juce::String& message)
{
    {
        // A new reason alone is told too, as the same state again.
        std::lock_guard<std::mutex> l (stateLock);
        // The message is compared as well as the state: going from "no adapter" to "adapter is
        // off" is poweredOff both times, yet the listener is told.
        if (state == newState && stateMessage == message)
            return;
        stateMessage = message;
        logOnce (message);
        state = newState;
    }

    if (newState != State::poweredOn)
    {
        // A scan does not resume by itself when the radio comes back; it takes a new startScan().
        scanActive = false;
        discoveryStarted = false;
    }

    // Called after stateLock is released, so the listener can call getState() or getStateMessage()
    // and gets the new values.
    deliver ([&] (Listener& l) { l.centralStateChanged (newState); });
}

void BlueZCentral::Impl::updateState()
{
    // The order ranks the reasons, from access through service and adapter to power, so the
    // message names the first obstacle to remove.
    if (accessDenied)
        setState (State::unauthorised, messageNotAllowed);
    else if (! serviceOwned)
        setState (State::poweredOff, messageNoService);
    else if (adapterPath.empty())
        setState (State::poweredOff, messageNoAdapter);
    else if (! powered)
        setState (State::poweredOff, messageAdapterOff);
    else
        setState (State::poweredOn, {});
}

void BlueZCentral::Impl::chooseAdapter()
{
    // The first adapter in path order (hci0 before hci1).
    const auto previous = adapterPath;
    // Reset first, so that with no adapter left, or one that does not give a property, nothing of
    // the previous adapter remains.
    adapterPath.clear();
    adapterAddress.clear();
    powered = false;

    if (! adapters.empty())
    {
        auto& [path, interfaces] = *adapters.begin();
        adapterPath = path;
        auto& props = interfaces[adapterInterface];
        std::string address;
        if (get (props, "Address", address))
            adapterAddress = text (address).toUpperCase();
        get (props, "Powered", powered);
    }

    // The adapter's address is part of the identifier, so the identifiers of known devices are
    // computed again when the adapter changes.
    if (previous != adapterPath)
        for (auto& [path, d] : devices)
            d.identifier = identifierOf (d);
}

void BlueZCentral::Impl::adapterChanged (const Properties& changed)
{
    // powered keeps its value when the change does not mention it. Comparing old and new finds the
    // moment of switching off, and repeated "off" signals end nothing twice.
    const bool wasPowered = powered;
    get (changed, "Powered", powered);

    if (wasPowered && ! powered)
    {
        // Switched off: every connection and attempt ends, and discovery with them.
        auto ended = std::move (links);
        // A moved-from map is valid but its content is unspecified, hence the explicit clear.
        links.clear();
        // An attempt not yet reported as connected just gets its state reset; a reported
        // connection also brings peripheralLost and peripheralDisconnected. The radio's new state
        // follows after this loop.
        for (auto& [id, link] : ended)
            endConnection (id, link.reported);
    }

    updateState();
}

//==============================================================================
void BlueZCentral::Impl::nameOwnerChanged (sdbus::Message& m)
{
    try
    {
        std::string name, oldOwner, newOwner;
        m >> name >> oldOwner >> newOwner;
        if (name != service)
            return;

        // An empty new owner means the service has ended. Any other owner is a started or
        // restarted service whose earlier objects no longer count, so the old tree is dropped and
        // read afresh.
        if (newOwner.empty())
        {
            serviceLost (messageNoService);
        }
        else
        {
            forgetEverything();
            serviceAppeared();
        }
    }
    catch (const std::exception&) {}
}

void BlueZCentral::Impl::interfacesAdded (sdbus::Message& m)
{
    // Objects announced before the service is known to be there are skipped here; the
    // GetManagedObjects answer that follows its appearance contains them.
    if (! serviceOwned)
        return;

    try
    {
        sdbus::ObjectPath path;
        InterfaceMap interfaces;
        m >> path >> interfaces;
        addObject (path, interfaces);
    }
    catch (const std::exception&) {}   // malformed: not an object we can use
}

void BlueZCentral::Impl::interfacesRemoved (sdbus::Message& m)
{
    if (! serviceOwned)
        return;

    try
    {
        sdbus::ObjectPath path;
        std::vector<std::string> interfaces;
        m >> path >> interfaces;
        removeObject (path, interfaces);
    }
    catch (const std::exception&) {}
}

void BlueZCentral::Impl::propertiesChanged (sdbus::Message& m)
{
    if (! serviceOwned)
        return;

    try
    {
        std::string interface;
        Properties changed;
        std::vector<std::string> invalidated;
        m >> interface >> changed >> invalidated;
        const auto path = m.getPath();

        if (interface == adapterInterface)
        {
            auto it = adapters.find (path);
            if (it == adapters.end())
                return;
            // Stored for adapters not in use as well, so that chooseAdapter() finds current values
            // when it later switches to one of them.
            for (auto& [key, value] : changed)
                it->second[adapterInterface][key] = value;
            if (path == adapterPath)
                adapterChanged (changed);
        }
        else if (interface == deviceInterface)
        {
            // Devices that addObject() skipped, such as those of another adapter, are not in the
            // map and their changes are ignored.
            auto it = devices.find (path);
            if (it != devices.end())
                deviceChanged (it->second, changed, invalidated, false);
        }
        else if (interface == gattCharacteristic)
        {
            auto it = characteristics.find (path);
            if (it != characteristics.end())
                characteristicChanged (it->second, changed);
        }
    }
    catch (const std::exception&) {}
}

void BlueZCentral::Impl::addObject (const std::string& path, const InterfaceMap& interfaces)
{
    for (auto& [name, props] : interfaces)
    {
        if (name == adapterInterface)
        {
            auto& entry = adapters[path];
            for (auto& [key, value] : props)
                entry[adapterInterface][key] = value;
            // Run for each added adapter: one whose path sorts earlier takes over from the current
            // one.
            chooseAdapter();
            updateState();
        }
        else if (name == deviceInterface)
        {
            // Only the devices of the adapter in use.
            std::string adapter;
            // A device without a readable Adapter text is judged by its path, which must lie below
            // the adapter's.
            if (get (props, "Adapter", adapter) ? adapter != adapterPath : ! isUnder (path, adapterPath))
                continue;

            // Must be tested before the subscript on the next line creates the entry.
            const bool isNew = devices.count (path) == 0;
            auto& d = devices[path];
            d.path = path;
            deviceChanged (d, props, {}, isNew);
        }
        else if (name == gattService)
        {
            auto& s = services[path];
            s.path = path;
            std::string uuid;
            sdbus::ObjectPath device;
            // A text that is no UUID is stored as empty, and discovery leaves such entries out.
            if (get (props, "UUID", uuid))
                s.uuid = BleUuid::normalise (text (uuid));
            // Without a Device property the parent path is taken: ".../dev_X/service0010" belongs
            // to ".../dev_X". Characteristics find their service in the same way below.
            s.device = get (props, "Device", device) ? std::string (device) : text (path).upToLastOccurrenceOf ("/", false, false).toStdString();
        }
        else if (name == gattCharacteristic)
        {
            auto& c = characteristics[path];
            c.path = path;
            std::string uuid;
            sdbus::ObjectPath servicePath;
            if (get (props, "UUID", uuid))
                c.uuid = BleUuid::normalise (text (uuid));
            c.service = get (props, "Service", servicePath) ? std::string (servicePath) : text (path).upToLastOccurrenceOf ("/", false, false).toStdString();
            // The type has to match the D-Bus type exactly, since get() treats any other integer
            // width as absent.
            uint16_t mtu = 0;
            if (get (props, "MTU", mtu))
                c.mtu = mtu;
        }
    }
}

void BlueZCentral::Impl::removeObject (const std::string& path, const std::vector<std::string>& interfaces)
{
    for (auto& name : interfaces)
    {
        // The erase is part of the test, so an unknown path does nothing further.
        if (name == adapterInterface && adapters.erase (path) > 0)
        {
            if (path == adapterPath)
            {
                for (auto& [id, link] : links)
                    if (link.reported)
                        endConnection (id, true);
                links.clear();
                {
                    std::lock_guard<std::mutex> l (stateLock);
                    peripheralStates.clear();
                }
                devices.clear();
                services.clear();
                characteristics.clear();
            }
            chooseAdapter();
            updateState();
        }
        else if (name == deviceInterface)
        {
            auto it = devices.find (path);
            if (it == devices.end())
                continue;

            // Out of range: a connection ends as a loss; an attempt waits for its return.
            const auto id = it->second.identifier;
            auto link = links.find (id);
            if (link != links.end() && link->second.reported)
            {
                // Comes before the erasures, since endConnection() reaches the characteristics
                // through the device.
                endConnection (id, true);
                links.erase (link);
            }

            devices.erase (it);
            // Services and characteristics lie below their device in the path. Separate removal
            // signals for them may still follow and then find nothing to erase.
            for (auto c = characteristics.begin(); c != characteristics.end();)
                c = isUnder (c->first, path) ? characteristics.erase (c) : std::next (c);
            for (auto s = services.begin(); s != services.end();)
                s = isUnder (s->first, path) ? services.erase (s) : std::next (s);
        }
        else if (name == gattService)
        {
            services.erase (path);
        }
        else if (name == gattCharacteristic)
        {
            characteristics.erase (path);
        }
    }
}

//==============================================================================
juce::String BlueZCentral::Impl::identifierOf (const Device& d) const
{
    return makeBlePeripheralIdentifier (adapterAddress, d.address);
}

// Serves both a new object with its full properties and later signals that carry just what
// changed, so each field is overwritten when it is present and kept otherwise.
void BlueZCentral::Impl::deviceChanged (Device& d, const Properties& changed, const std::vector<std::string>& invalidated, bool isNew)
{
    std::string s;
    if (get (changed, "Address", s))
        d.address = text (s).toUpperCase();
    if (d.address.isEmpty())
        d.address = addressFromPath (d.path);
    // Computed once the address is known, from the property or from the path.
    if (isNew || d.identifier.isEmpty())
        d.identifier = identifierOf (d);

    if (get (changed, "Name", s))
    {
        d.name = text (s);
        d.hasName = true;
    }

    int16_t rssi = 0;
    if (get (changed, "RSSI", rssi))
    {
        d.rssi = rssi;
        d.seen = true;
    }

    // The service withdraws the RSSI when it no longer sees the device. A later doStartScan() then
    // leaves the device out of its first reports.
    for (auto& gone : invalidated)
        if (gone == "RSSI")
            d.seen = false;

    std::vector<std::string> uuids;
    if (get (changed, "UUIDs", uuids))
    {
        // The property carries the full list, so the old one is replaced and not added to.
        d.uuids.clear();
        for (auto& u : uuids)
            d.uuids.add (BleUuid::normalise (text (u)));
    }

    bool connectionChanged = get (changed, "Connected", d.connected);
    // get() stands to the left of the "or" on purpose: the other way round, a present Connected
    // would skip the reading of ServicesResolved and leave d.resolved outdated.
    connectionChanged = get (changed, "ServicesResolved", d.resolved) || connectionChanged;

    // Every advertisement report of a device in range shows as one of these.
    const bool advertised = has (changed, "RSSI") || has (changed, "Name") || has (changed, "ManufacturerData")
                         || has (changed, "ServiceData") || has (changed, "TxPower");
    // Done after the fields are updated, so the report carries the new name and signal strength.
    if (advertised && d.seen)
        advertise (d);

    auto link = links.find (d.identifier);
    if (link != links.end())
    {
        // A device that returns after removal counts as new, which is what starts an attempt left
        // waiting in links. The other conditions keep a second Connect from being sent next to a
        // running one.
        if (isNew && link->second.wanted && ! link->second.requestRunning && ! link->second.reported)
            startConnect (d);   // asked for while out of range
        else if (connectionChanged)
            updateConnection (d);
    }
}

bool BlueZCentral::Impl::matchesScan (const Device& d) const
{
    if (scanFilter.isEmpty())
        return true;

    // The service merges every program's filter: this one's is checked here.
    for (auto& u : d.uuids)
        if (BleUuid::contains (scanFilter, u))
            return true;
    return false;
}

void BlueZCentral::Impl::advertise (const Device& d)
{
    // A connected device is not reported, even if its properties still change.
    if (! scanActive || ! matchesScan (d) || d.connected)
        return;

    const Advertisement ad { d.identifier, d.name, d.hasName, d.rssi };
    const int generation = scanGeneration;
    deliver ([&] (Listener& l)
    {
        // Checked again under listenerLock, because stopScan() on another thread may have come
        // between the first test and this call.
        if (scanActive && generation == scanGeneration)
            l.advertisementReceived (ad);
    });
}

//==============================================================================
void BlueZCentral::Impl::doStartScan (int generation, const juce::StringArray& filter)
{
    // The number was taken in startScan(), so a start followed at once by a stop is dropped here
    // before it reaches the service.
    if (generation != scanGeneration)
        return;   // stopped meanwhile

    if (getState() != State::poweredOn || adapterPath.empty())
        return;

    scanFilter = filter;
    // Set before the loop, because advertise() reports nothing while it is false.
    scanActive = true;

    // What is in range already (seen by this scan or another program's) is reported now.
    for (auto& [path, d] : devices)
        if (d.seen)
            advertise (d);

    Properties options;
    options["Transport"] = sdbus::Variant (std::string ("le"));
    // Every report re-signals the device, so a ring in range stays "seen".
    options["DuplicateData"] = sdbus::Variant (true);
    if (! filter.isEmpty())
    {
        std::vector<std::string> uuids;
        // Filter entries that are no UUIDs are left out of what is sent to the service.
        for (auto& u : filter)
            if (BleUuid::normalise (u).isNotEmpty())
                uuids.push_back (BleUuid::normalise (u).toStdString());
        options["UUIDs"] = sdbus::Variant (uuids);
    }

    const auto path = adapterPath;
    callBlueZ (path, adapterInterface, "SetDiscoveryFilter", [options] (sdbus::MethodCall& m) { m << options; },
               [this, path, generation] (sdbus::MethodReply*, const sdbus::Error* error)
    {
        if (error != nullptr)
            failed (*error);   // the scan goes on unfiltered: this program filters itself

        // A stop, a newer scan or a change of adapter during the first call ends this chain before
        // discovery is started.
        if (generation != scanGeneration || path != adapterPath)
            return;

        callBlueZ (path, adapterInterface, "StartDiscovery", {},
                   [this, generation] (sdbus::MethodReply*, const sdbus::Error* e)
        {
            // InProgress means that discovery is already running, which serves just as well as
            // having started it.
            if (e == nullptr || e->getName() == "org.bluez.Error.InProgress")
            {
                // Set before the generation is tested: a stop that came while StartDiscovery was
                // under way found this flag false and sent nothing. doStopScan() needs it true to
                // make up for that now.
                discoveryStarted = true;
                if (generation != scanGeneration)
                    doStopScan();
                return;
            }

            failed (*e);
            if (e->getName() == "org.bluez.Error.NotReady" && generation == scanGeneration)
            {
                // Off meanwhile: the power signal says so too.
                scanActive = false;
            }
        });
    });
}

void BlueZCentral::Impl::doStopScan()
{
    // Reports were already cut off on the caller's thread; this ends the discovery in the service.
    // Clearing the flag makes a second stop send nothing.
    if (! discoveryStarted || adapterPath.empty())
        return;

    discoveryStarted = false;
    callBlueZ (adapterPath, adapterInterface, "StopDiscovery", {}, [] (sdbus::MethodReply*, const sdbus::Error*) {});
}

//==============================================================================
BlueZCentral::Impl::Device* BlueZCentral::Impl::findDevice (const juce::String& id)
{
    // The returned pointer stays valid until that entry is erased, since other changes to a map do
    // not move its entries.
    for (auto& [path, d] : devices)
        if (d.identifier == id)
            return &d;
    return nullptr;
}

BlueZCentral::Impl::Device* BlueZCentral::Impl::deviceOf (const Characteristic& c)
{
    auto s = services.find (c.service);
    // A service not yet known gives an empty path, which matches no device, so the result is null.
    auto d = devices.find (s != services.end() ? s->second.device : std::string());
    return d != devices.end() ? &d->second : nullptr;
}

BlueZCentral::Impl::Characteristic* BlueZCentral::Impl::findCharacteristic (const Device& d, const juce::String& uuid)
{
    // When a peripheral has the same UUID more than once, the first in path order is used. The
    // listener interface names a characteristic by its UUID alone and could not tell them apart.
    for (auto& [path, c] : characteristics)
    {
        if (! BleUuid::equal (c.uuid, uuid))
            continue;
        auto s = services.find (c.service);
        if (s != services.end() && s->second.device == d.path)
            return &c;
    }
    return nullptr;
}

void BlueZCentral::Impl::setPeripheralState (const juce::String& id, PeripheralState s)
{
    std::lock_guard<std::mutex> l (stateLock);
    if (s == PeripheralState::disconnected)
        peripheralStates.erase (id);
    else
        peripheralStates[id] = s;
}

void BlueZCentral::Impl::doConnect (const juce::String& id)
{
    auto& link = links[id];
    // Already connected or already asking: the running attempt will report. A link that merely
    // waits, for its device or for a retry, is started again with a fresh count.
    if (link.reported || link.requestRunning)
        return;

    link.wanted = true;
    link.attempts = 0;
    setPeripheralState (id, PeripheralState::connecting);

    // Fails at once when the radio cannot be used. The link and the state are reset first, so the
    // listener already sees the peripheral as disconnected.
    if (getState() != State::poweredOn)
    {
        links.erase (id);
        setPeripheralState (id, PeripheralState::disconnected);
        deliver ([&] (Listener& l) { l.peripheralConnectFailed (id); });
        return;
    }

    // An unknown device is no failure: the link stays wanted, and deviceChanged() starts the
    // attempt when the device appears.
    if (auto* d = findDevice (id))
        startConnect (*d);
}

void BlueZCentral::Impl::startConnect (Device& d)
{
    // The answer can come after the device entry is gone, so the handler captures the identifier
    // and looks everything up again.
    const auto id = d.identifier;
    auto& link = links[id];
    link.requestRunning = true;
    ++link.attempts;

    const auto generation = busGeneration;
    callBlueZ (d.path, deviceInterface, "Connect", {},
               [this, id, generation] (sdbus::MethodReply*, const sdbus::Error* error)
    {
        if (generation != busGeneration)
            return;

        auto it = links.find (id);
        if (it == links.end())
            return;
        auto& l = it->second;
        l.requestRunning = false;

        if (! l.wanted)
            return;   // cancelled by disconnect()

        auto* d = findDevice (id);
        if (error == nullptr)
        {
            // Success of the call does not finish the connection. If the services are resolved
            // already it is reported here, otherwise by the later ServicesResolved change.
            if (d != nullptr)
                updateConnection (*d);
            return;
        }

        // The device went out of range while the request ran: as asked for while out of
        // range, the connection waits for it to come back.
        if (d == nullptr)
            return;

        failed (*error);

        // attempts was raised before the call was sent, so failures of the first and second call
        // (1 < 3, 2 < 3) are retried and the third is reported as failed.
        if (error->getMessage() == "le-connection-abort-by-local" && l.attempts < connectAttempts)
        {
            after (retryDelayMs, [this, id]
            {
                auto link2 = links.find (id);
                auto* dev = findDevice (id);
                // In the 300 ms before this runs, the program may have disconnected, connected
                // again or lost the device, so each condition is tested anew.
                if (link2 != links.end() && link2->second.wanted && ! link2->second.requestRunning && ! link2->second.reported && dev != nullptr)
                    startConnect (*dev);
            });
            return;
        }

        links.erase (it);
        setPeripheralState (id, PeripheralState::disconnected);
        deliver ([&] (Listener& li) { li.peripheralConnectFailed (id); });
    }, connectTimeout);
}

void BlueZCentral::Impl::updateConnection (Device& d)
{
    auto it = links.find (d.identifier);
    if (it == links.end())
        return;

    auto& link = it->second;
    const auto id = d.identifier;

    // Waits for ServicesResolved as well as Connected, because service discovery is answered from
    // the mirrored tree, which is complete once the services are resolved.
    if (! link.reported && link.wanted && d.connected && d.resolved)
    {
        link.reported = true;
        setPeripheralState (id, PeripheralState::connected);
        const int size = maximumWriteSize (d);
        // Remembered, so that later MTU signals leading to the same size are not reported again.
        link.writeSize = size;
        deliver ([&] (Listener& l) { l.peripheralConnected (id); });
        deliver ([&] (Listener& l) { l.maximumWriteSizeChanged (id, size); });
    }
    else if (link.reported && ! (d.connected && d.resolved))
    {
        // Lost: the program connects again when it wants to.
        endConnection (id, true);
        // The iterator is still valid after the listener was called, since requests made there are
        // queued and cannot alter links in between.
        links.erase (it);
    }
}

void BlueZCentral::Impl::endConnection (const juce::String& id, bool report, bool lost)
{
    // The state changes before the listener is told. links is left to the caller, who knows
    // whether one entry or the whole map goes.
    setPeripheralState (id, PeripheralState::disconnected);

    if (auto* d = findDevice (id))
    {
        for (auto& [path, c] : characteristics)
        {
            auto s = services.find (c.service);
            if (s == services.end() || s->second.device != d->path)
                continue;
            c.notifyWanted = false;
            c.operations.clear();
            // An answer still outstanding carries the old number, so finish() in runNext() drops
            // it and it cannot remove an operation of the next connection.
            ++c.epoch;
            // busy or readQueued left set would block the characteristic after a new connection:
            // runNext() would send nothing, or doRead() would wait for a read that is no longer
            // queued.
            c.busy = c.readQueued = c.readRunning = c.expectingEcho = false;
        }
    }

    // lost is false for a disconnect the program asked for, which then brings
    // peripheralDisconnected alone.
    if (report && lost)
        deliver ([&] (Listener& l) { l.peripheralLost (id); });
    if (report)
        deliver ([&] (Listener& l) { l.peripheralDisconnected (id); });
}

int BlueZCentral::Impl::maximumWriteSize (const Device& d) const
{
    // The negotiated ATT MTU less the 3 bytes of a write's header; 23 until one is known.
    int mtu = 0;
    for (auto& [path, c] : characteristics)
    {
        auto s = services.find (c.service);
        if (s != services.end() && s->second.device == d.path)
            mtu = juce::jmax (mtu, c.mtu);
    }
    // An MTU of 247 allows 244 bytes; with none known, 23 - 3 gives 20.
    return (mtu >= 23 ? mtu : 23) - 3;
}

void BlueZCentral::Impl::doDisconnect (const juce::String& id)
{
    auto it = links.find (id);
    const bool wasReported = it != links.end() && it->second.reported;
    // Removed first, so that the service's own Connected change, arriving later, finds no link and
    // the end is not reported a second time. The answer to a running Connect is ignored for the
    // same reason.
    if (it != links.end())
        links.erase (it);

    auto* d = findDevice (id);
    if (d != nullptr)
        callBlueZ (d->path, deviceInterface, "Disconnect", {}, [] (sdbus::MethodReply*, const sdbus::Error*) {});

    // Ended for the program at once, also when the service keeps the link a while.
    endConnection (id, wasReported, false);
}

//==============================================================================
void BlueZCentral::Impl::doDiscoverServices (const juce::String& id, const juce::StringArray& filter)
{
    auto* d = findDevice (id);
    auto link = links.find (id);
    if (d == nullptr || link == links.end() || ! link->second.reported)
        return;

    // Answered from the mirrored tree without a call to the service. An empty result is delivered
    // too, and a UUID that occurs twice is listed once.
    juce::StringArray found;
    for (auto& [path, s] : services)
        if (s.device == d->path && s.uuid.isNotEmpty() && (filter.isEmpty() || BleUuid::contains (filter, s.uuid)))
            found.addIfNotAlreadyThere (s.uuid);

    deliver ([&] (Listener& l) { l.servicesDiscovered (id, found); });
}

void BlueZCentral::Impl::doDiscoverCharacteristics (const juce::String& id, const juce::String& serviceUuid, const juce::StringArray& filter)
{
    auto* d = findDevice (id);
    auto link = links.find (id);
    if (d == nullptr || link == links.end() || ! link->second.reported)
        return;

    // Tells a known service without matching characteristics, which is answered with an empty
    // list, from a service the peripheral does not have, which brings no call.
    bool serviceFound = false;
    juce::StringArray found;
    for (auto& [path, s] : services)
    {
        if (s.device != d->path || ! BleUuid::equal (s.uuid, serviceUuid))
            continue;
        serviceFound = true;
        for (auto& [cpath, c] : characteristics)
            if (c.service == path && c.uuid.isNotEmpty() && (filter.isEmpty() || BleUuid::contains (filter, c.uuid)))
                found.addIfNotAlreadyThere (c.uuid);
    }

    if (serviceFound)
        deliver ([&] (Listener& l) { l.characteristicsDiscovered (id, serviceUuid, found); });
}

void BlueZCentral::Impl::doSetNotify (const juce::String& id, const juce::String& uuid, bool enable)
{
    auto* d = findDevice (id);
    auto* c = d != nullptr ? findCharacteristic (*d, uuid) : nullptr;
    auto link = links.find (id);

    if (c == nullptr || link == links.end() || ! link->second.reported)
    {
        // A request to enable is answered with "off" so the caller does not wait for it; switching
        // off something that is not there needs no answer.
        if (enable)
            deliver ([&] (Listener& l) { l.notificationStateChanged (id, uuid, false); });
        return;
    }

    // Values are taken from the request on: the first ones may come before the answer.
    c->notifyWanted = enable;
    const auto path = c->path;

    callBlueZ (path, gattCharacteristic, enable ? "StartNotify" : "StopNotify", {},
               [this, id, uuid, path, enable] (sdbus::MethodReply*, const sdbus::Error* error)
    {
        auto it = characteristics.find (path);
        // Stopping notifications that were not running reaches the wanted state, so that error
        // counts as success.
        const bool ok = error == nullptr || (! enable && error->getMessage() == "No notify session started");

        if (error != nullptr)
            failed (*error);

        if (it != characteristics.end() && ! ok && enable)
            it->second.notifyWanted = false;

        // False for a stop whatever its answer was: values are no longer passed on since
        // notifyWanted was cleared above.
        const bool nowOn = enable && ok;
        deliver ([&] (Listener& l) { l.notificationStateChanged (id, uuid, nowOn); });
    });
}

void BlueZCentral::Impl::doRead (const juce::String& id, const juce::String& uuid)
{
    auto* d = findDevice (id);
    auto* c = d != nullptr ? findCharacteristic (*d, uuid) : nullptr;
    auto link = links.find (id);

    if (c == nullptr || link == links.end() || ! link->second.reported)
    {
        deliver ([&] (Listener& l) { l.readFailed (id, uuid); });
        return;
    }

    if (c->readQueued)
        return;   // the waiting read brings the newest value

    // Set before runNext(), which clears it again when the read is sent at once. A read asked for
    // while another one runs is therefore queued, since the running one may return an older value.
    c->readQueued = true;
    c->operations.push_back ({ Operation::Kind::read, {} });
    runNext (*c);
}

void BlueZCentral::Impl::doWrite (const juce::String& id, const juce::String& uuid, const BleBytes& value, bool withResponse)
{
    auto* d = findDevice (id);
    auto* c = d != nullptr ? findCharacteristic (*d, uuid) : nullptr;
    auto link = links.find (id);

    if (c == nullptr || link == links.end() || ! link->second.reported)
    {
        deliver ([&] (Listener& l) { l.writeDone (id, uuid, false); });
        return;
    }

    // Writes share the queue with reads and are not merged, so operations on one characteristic
    // run in the order they were asked for.
    c->operations.push_back ({ withResponse ? Operation::Kind::write : Operation::Kind::command, value });
    runNext (*c);
}

void BlueZCentral::Impl::runNext (Characteristic& c)
{
    // One request per characteristic at a time: the service refuses a second one
    // while the first is outstanding.
    if (c.busy || c.operations.empty())
        return;

    c.busy = true;
    // Copied, because the end of a connection may empty the queue while this operation is under
    // way. The entry stays at the front until finish() removes it.
    const auto op = c.operations.front();
    const auto path = c.path;
    const auto uuid = c.uuid;
    auto* d = deviceOf (c);
    const auto id = d != nullptr ? d->identifier : juce::String();

    // Closes the running operation and returns its characteristic, or null when the answer is
    // stale. If epoch was 4 when the request was sent and the connection has ended since, the
    // characteristic holds 5 and the answer is ignored.
    auto finish = [this, path, epoch = c.epoch]
    {
        auto it = characteristics.find (path);
        if (it == characteristics.end() || it->second.epoch != epoch || it->second.operations.empty())
            return (Characteristic*) nullptr;
        it->second.operations.pop_front();
        it->second.busy = false;
        return &it->second;
    };

    if (op.kind == Operation::Kind::read)
    {
        c.readQueued = false;
        c.readRunning = true;
        // Reset for each read, so that just the changes arriving between this request and its
        // answer are compared with the answer.
        c.sawValueDuringRead = false;

        callBlueZ (path, gattCharacteristic, "ReadValue",
                   [] (sdbus::MethodCall& m) { m << Properties(); },
                   [this, id, uuid, finish] (sdbus::MethodReply* reply, const sdbus::Error* error)
        {
            auto* ch = finish();
            // The characteristic is gone or its connection has ended; the listener gets no result
            // for this read.
            if (ch == nullptr)
                return;
            ch->readRunning = false;

            BleBytes value;
            std::optional<sdbus::Error> malformed;
            if (reply != nullptr)
            {
                // Caught here and not left to call(): finish() has already removed the operation,
                // so running the whole handler a second time would not find this read any more and
                // readFailed would be missed.
                try { *reply >> value; }
                catch (const sdbus::Error& e) { malformed = e; error = &*malformed; }
            }

            if (error != nullptr)
            {
                failed (*error);
                deliver ([&] (Listener& l) { l.readFailed (id, uuid); });
            }
            else if (! (ch->notifyWanted && ch->sawValueDuringRead && ch->valueDuringRead == value))
            {
                // Not yet reported as a value change: reported now, and its change
                // signal, should it still come, is not reported again.
                ch->expectingEcho = ch->notifyWanted;
                ch->echo = value;
                deliver ([&] (Listener& l) { l.valueUpdated (id, uuid, value); });
            }

            if (auto it = characteristics.find (ch->path); it != characteristics.end())
                runNext (it->second);
        });
        return;
    }

    Properties options;
    // BlueZ takes "request" as a write the peripheral acknowledges and "command" as one it does
    // not.
    options["type"] = sdbus::Variant (std::string (op.kind == Operation::Kind::write ? "request" : "command"));
    const bool acknowledged = op.kind == Operation::Kind::write;

    callBlueZ (path, gattCharacteristic, "WriteValue",
               [value = op.value, options] (sdbus::MethodCall& m) { m << value << options; },
               [this, id, uuid, finish, acknowledged] (sdbus::MethodReply*, const sdbus::Error* error)
    {
        auto* ch = finish();
        if (ch == nullptr)
            return;

        if (error != nullptr)
            failed (*error);

        const bool ok = error == nullptr;
        // A command that went out stays silent; a failed one is reported like an acknowledged
        // write.
        if (acknowledged || ! ok)
            deliver ([&] (Listener& l) { l.writeDone (id, uuid, ok); });

        if (auto it = characteristics.find (ch->path); it != characteristics.end())
            runNext (it->second);
    });
}

void BlueZCentral::Impl::characteristicChanged (Characteristic& c, const Properties& changed)
{
    // The MTU belongs to the connection: each characteristic reports the same new one.
    uint16_t mtu = 0;
    if (get (changed, "MTU", mtu) && (int) mtu != c.mtu)
    {
        c.mtu = mtu;
        if (auto* d = deviceOf (c))
        {
            auto link = links.find (d->identifier);
            const int size = juce::jmax (23, (int) mtu) - 3;
            // When several characteristics signal the same new MTU, say 247, the first one sets
            // writeSize to 244 and is reported, and the rest find the size unchanged.
            if (link != links.end() && link->second.reported && link->second.writeSize != size)
            {
                link->second.writeSize = size;
                const auto id = d->identifier;
                deliver ([&] (Listener& l) { l.maximumWriteSizeChanged (id, size); });
            }
        }
    }

    // Handled after the MTU, so a signal carrying both gives the listener the new size before the
    // value.
    BleBytes value;
    if (get (changed, "Value", value))
        valueChanged (c, value);
}

void BlueZCentral::Impl::valueChanged (Characteristic& c, const BleBytes& value)
{
    // The service signals a read's answer as a value change too. Each value is reported
    // once: a change seen during a read that equals the read's answer, or the first change
    // after an answer that equals it, is that answer.
    if (c.expectingEcho)
    {
        // Cleared by the first change whether it matches or not. After an answer of 05, a change
        // to 05 is dropped and a second 05 is reported; if 06 comes first it is reported, and so
        // is a 05 after it.
        c.expectingEcho = false;
        if (value == c.echo)
            return;
    }

    if (c.readRunning)
    {
        // With notifications on, this value is also reported below, so an equal answer adds
        // nothing. With them off it is not reported here, and the answer to the read is delivered
        // instead.
        c.sawValueDuringRead = true;
        c.valueDuringRead = value;
    }

    // The service also signals changes that no notification request of this program caused, such
    // as the answer to a plain read.
    if (! c.notifyWanted)
        return;

    auto* d = deviceOf (c);
    if (d == nullptr)
        return;

    auto link = links.find (d->identifier);
    if (link == links.end() || ! link->second.reported)
        return;

    const auto id = d->identifier;
    deliver ([&] (Listener& l) { l.valueUpdated (id, c.uuid, value); });
}

//==============================================================================
BlueZCentral::BlueZCentral (const std::string& busAddress)
    : impl (std::make_unique<Impl> (busAddress))
{
}

// Defined here, where Impl is complete, because the unique_ptr to it has to be able to destroy it.
BlueZCentral::~BlueZCentral() = default;

// Not posted: the caller may destroy the old listener on return, so the change has to take effect
// before then.
void BlueZCentral::setListener (Listener* listener)                 { impl->setListener (listener); }
BleCentralBackend::State BlueZCentral::getState()                  { return impl->getState(); }
juce::String BlueZCentral::getStateMessage()                       { return impl->getStateMessage(); }

BleCentralBackend::PeripheralState BlueZCentral::getPeripheralState (const juce::String& identifier)
{
    return impl->getPeripheralState (identifier);
}

void BlueZCentral::startScan (const juce::StringArray& serviceFilter)
{
    // Taken on the caller's thread, so a stopScan() right after this call outdates the scan even
    // while its job is still queued.
    const int generation = impl->nextScanGeneration();
    impl->post ([i = impl.get(), generation, serviceFilter] { i->doStartScan (generation, serviceFilter); });
}

void BlueZCentral::stopScan()
{
    // Reporting ends before this call returns; the request to the service may follow later on the
    // thread.
    impl->stopReportingAdvertisements();
    impl->post ([i = impl.get()] { i->doStopScan(); });
}

void BlueZCentral::connect (const juce::String& identifier)
{
    // Marked before posting. In the other order the thread could already have failed the attempt
    // and removed the state, and the mark would then leave the peripheral shown as connecting.
    impl->markConnecting (identifier);
    impl->post ([i = impl.get(), identifier] { i->doConnect (identifier); });
}

void BlueZCentral::disconnect (const juce::String& identifier)
{
    // The reported state stays as it was until the thread reaches this job.
    impl->post ([i = impl.get(), identifier] { i->doDisconnect (identifier); });
}

void BlueZCentral::discoverServices (const juce::String& identifier, const juce::StringArray& serviceFilter)
{
    impl->post ([i = impl.get(), identifier, serviceFilter] { i->doDiscoverServices (identifier, serviceFilter); });
}

void BlueZCentral::discoverCharacteristics (const juce::String& identifier, const juce::String& serviceUuid,
                                            const juce::StringArray& characteristicFilter)
{
    impl->post ([i = impl.get(), identifier, serviceUuid, characteristicFilter]
                { i->doDiscoverCharacteristics (identifier, serviceUuid, characteristicFilter); });
}

void BlueZCentral::setNotify (const juce::String& identifier, const juce::String& characteristicUuid, bool enable)
{
    impl->post ([i = impl.get(), identifier, characteristicUuid, enable] { i->doSetNotify (identifier, characteristicUuid, enable); });
}

void BlueZCentral::read (const juce::String& identifier, const juce::String& characteristicUuid)
{
    impl->post ([i = impl.get(), identifier, characteristicUuid] { i->doRead (identifier, characteristicUuid); });
}

void BlueZCentral::writeWithResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value)
{
    // The value is copied into the job, so the caller may reuse its buffer at once.
    impl->post ([i = impl.get(), identifier, characteristicUuid, value] { i->doWrite (identifier, characteristicUuid, value, true); });
}

void BlueZCentral::writeWithoutResponse (const juce::String& identifier, const juce::String& characteristicUuid, const BleBytes& value)
{
    impl->post ([i = impl.get(), identifier, characteristicUuid, value] { i->doWrite (identifier, characteristicUuid, value, false); });
}

} // namespace vorlet
