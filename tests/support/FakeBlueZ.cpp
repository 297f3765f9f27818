/*
 * Runs a private dbus-daemon and a Python script that plays the Bluetooth service as child
 * processes, and steers the script by D-Bus calls. Impl brings them up in a chain where each step
 * needs the one before: folder and configuration, daemon, the address it prints, a connection,
 * then the service. A step that fails stores its reason in `error` and leaves `running` false. The
 * scripting methods convert their arguments to D-Bus types and go through Impl::call(), which
 * needs the proxy of a started service, so isRunning() has to be checked first.
 */
#include "support/FakeBlueZ.h"

#include "support/ChildProcess.h"

#include <sdbus-c++/sdbus-c++.h>

#include <thread>

#include <stdlib.h>

namespace vorlet::test
{

namespace
{
    constexpr const char* control = "org.vorlet.test.FakeBlueZ";

    // FOLDER is replaced by the private folder's path. With unix:dir the daemon picks the socket's
    // name itself, so the address is known only from what it prints.
    const char* busConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=FOLDER</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

    // Returns the text before the first newline and drops the rest: "ready\nmore" gives "ready".
    // Without a newline by the deadline, or when read() returns false first, the result is empty,
    // so a half-written address is never used.
    std::string firstLine (ChildProcess& p, int timeoutMs)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (out.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
            if (! p.read (out, 50))
                break;
        const auto newline = out.find ('\n');
        return newline == std::string::npos ? std::string() : out.substr (0, newline);
    }
}

class FakeBlueZ::Impl
{
public:
    Impl()
    {
        // mkdtemp, not a "nonexistent" name: test processes run side by side would
        // otherwise pick the same folder, and one's tear-down takes the other's bus.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vorlet-bus-XXXXXX").getFullPathName().toStdString();
        // mkdtemp() creates the folder and writes the name it chose over the X's in `pattern`,
        // which is why the File is built from `pattern` only afterwards.
        if (::mkdtemp (pattern.data()) == nullptr)
        {
            error = "no folder for the private bus";
            return;
        }
        folder = juce::File (pattern);
        folder.getChildFile ("bus.conf").replaceWithText (juce::String (busConfiguration).replace ("FOLDER", folder.getFullPathName()));

        // --nofork keeps the daemon as our direct child, so that kill() reaches it;
        // --print-address=1 sends the address to standard output, where firstLine() reads it.
        if (! daemon.start ({ "dbus-daemon", "--nofork", "--syslog-only", "--print-address=1",
                              "--config-file=" + folder.getChildFile ("bus.conf").getFullPathName().toStdString() }))
        {
            error = "dbus-daemon could not be started";
            return;
        }

        // Slow machines take a while to start the daemon and Python: generous limits.
        address = firstLine (daemon, 20000);
        if (address.empty())
        {
            error = "dbus-daemon gave no address";
            return;
        }

        // A failed connection is turned into an error text, so the constructor ends normally and
        // the test can report getError().
        try
        {
            bus = sdbus::createSessionBusConnectionWithAddress (address);
        }
        catch (const std::exception& e)
        {
            error = std::string ("no connection to the private bus: ") + e.what();
            return;
        }

        startService();
    }

    ~Impl()
    {
        // Taken down in the reverse order of use: the factory first, so no new central is made for
        // a bus about to end, then the service, the proxy before the connection it uses, the
        // daemon, and last the folder with its socket.
        if (factoryInstalled)
            BleCentralBackend::setFactoryForTesting ({});
        service.kill();
        proxy.reset();
        bus.reset();
        daemon.kill();
        folder.deleteRecursively();
    }

    // Used by the constructor and again after stopService(). The daemon and the connection stay up
    // in between, so the new service joins the same bus at the same address.
    bool startService()
    {
        proxy.reset();
        if (! service.start ({ "/usr/bin/python3", VORLET_FAKE_BLUEZ_SCRIPT, address }))
        {
            error = "the fake Bluetooth service could not be started";
            return false;
        }
        // Waits for the script's "ready" line before making the proxy, so no scripting call goes
        // out before the service has reported itself up.
        if (firstLine (service, 30000) != "ready")
        {
            error = "the fake Bluetooth service did not start (python3-dbus and python3-gi installed?)";
            return false;
        }
        proxy = sdbus::createProxy (*bus, "org.bluez", "/test");
        running = true;
        // Clears the reason left by an earlier failed start.
        error.clear();
        return true;
    }

    void stopService()
    {
        // From here until startService() succeeds there is no proxy, so no scripting call may be
        // made.
        proxy.reset();
        service.kill();
        running = false;
    }

    // Sends one call to the control interface and blocks for the reply, at most 20 seconds. An
    // error reply or a time-out is thrown as sdbus::Error. The C++ types of `args` set the D-Bus
    // signature, so callers must pass exactly the types the script's method takes.
    template <typename... Args>
    sdbus::MethodReply call (const char* method, const Args&... args)
    {
        auto m = proxy->createMethodCall (control, method);
        // With no arguments the fold would shrink to a bare `m`, a statement without effect.
        if constexpr (sizeof... (Args) > 0)
            (m << ... << args);
        return proxy->callMethod (m, std::chrono::seconds (20));
    }

    juce::File folder;
    ChildProcess daemon, service;
    std::string address, error;
    // Declared before the proxy: members are destroyed in reverse order, so the proxy goes before
    // its connection even if the constructor throws and ~Impl() does not run.
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IProxy> proxy;
    // `factoryInstalled` makes the destructor remove the factory only if this object installed
    // one.
    bool running = false, factoryInstalled = false;
};

//==============================================================================
FakeBlueZ::FakeBlueZ() : impl (std::make_unique<Impl>()) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that class.
FakeBlueZ::~FakeBlueZ() = default;

bool FakeBlueZ::isRunning() const                  { return impl->running; }
std::string FakeBlueZ::getError() const            { return impl->error; }
const std::string& FakeBlueZ::getBusAddress() const { return impl->address; }

std::shared_ptr<BlueZCentral> FakeBlueZ::makeCentral() const
{
    return std::make_shared<BlueZCentral> (impl->address);
}

void FakeBlueZ::installAsFactory()
{
    // Captures a copy of the address and not `this`, so the factory holds no pointer into this
    // object. Each call makes a new central.
    BleCentralBackend::setFactoryForTesting ([a = impl->address] { return std::make_shared<BlueZCentral> (a); });
    impl->factoryInstalled = true;
}

juce::String FakeBlueZ::identifierOf (const juce::String& deviceAddress)
{
    return makeBlePeripheralIdentifier (adapterAddress, deviceAddress);
}

namespace
{
    // Converts to std::string, which sdbus can write into a message; it has no such operator for
    // juce::String.
    std::string s (const juce::String& t)   { return t.toStdString(); }
}

void FakeBlueZ::addRing (const juce::String& a, const juce::String& name)       { impl->call ("AddDevice", std::string ("ring"), s (a), s (name)); }
void FakeBlueZ::addMicrobit (const juce::String& a, const juce::String& name)   { impl->call ("AddDevice", std::string ("microbit"), s (a), s (name)); }
void FakeBlueZ::setName (const juce::String& a, const juce::String& name)       { impl->call ("SetName", s (a), s (name)); }
void FakeBlueZ::vanish (const juce::String& a)                                  { impl->call ("Vanish", s (a)); }
void FakeBlueZ::comeBack (const juce::String& a)                                { impl->call ("Return", s (a)); }
void FakeBlueZ::dropConnection (const juce::String& a)                          { impl->call ("DropConnection", s (a)); }
void FakeBlueZ::setPowered (bool on)                                            { impl->call ("SetPowered", on); }
void FakeBlueZ::setAcceptsConnections (const juce::String& a, bool accepts)     { impl->call ("SetAccepts", s (a), accepts); }
// The cast gives the D-Bus type for 16 bits, so only 0 to 65535 arrive unchanged; 65559 would
// arrive as 23.
void FakeBlueZ::setMtu (const juce::String& a, int mtu)                         { impl->call ("SetMtu", s (a), (uint16_t) mtu); }
void FakeBlueZ::setReadDelayMs (int ms)                                         { impl->call ("SetReadDelay", (uint32_t) ms); }
void FakeBlueZ::stream (const juce::String& a, double hz)                       { impl->call ("Stream", s (a), hz); }
void FakeBlueZ::setHostile (bool failEverything, bool malformed)                { impl->call ("SetHostile", failEverything, malformed); }
void FakeBlueZ::emitGarbage()                                                   { impl->call ("EmitGarbage"); }
void FakeBlueZ::stopService()                                                   { impl->stopService(); }
bool FakeBlueZ::startService()                                                  { return impl->startService(); }

void FakeBlueZ::failNextConnect (const juce::String& a, const juce::String& errorName, const juce::String& message)
{
    impl->call ("FailNextConnect", s (a), s (errorName), s (message));
}

bool FakeBlueZ::notify (const juce::String& a, const juce::String& uuid, const std::vector<uint8_t>& value)
{
    bool sent = false;
    // The UUID goes through normalise() here, in setValue() and in isNotifying(), so all three
    // name a characteristic in the same form.
    auto reply = impl->call ("Notify", s (a), s (BleUuid::normalise (uuid)), value);
    reply >> sent;
    return sent;
}

void FakeBlueZ::setValue (const juce::String& a, const juce::String& uuid, const std::vector<uint8_t>& value)
{
    impl->call ("SetValue", s (a), s (BleUuid::normalise (uuid)), value);
}

bool FakeBlueZ::sendWaveMessage (const juce::String& a, const std::vector<uint8_t>& message)
{
    bool sent = false;
    auto reply = impl->call ("SendWaveMessage", s (a), message);
    reply >> sent;
    return sent;
}

std::vector<uint64_t> FakeBlueZ::sendTimes (const juce::String& a)
{
    std::vector<uint64_t> times;
    auto reply = impl->call ("SendTimes", s (a));
    reply >> times;
    return times;
}

std::vector<FakeBlueZ::Write> FakeBlueZ::writes (const juce::String& a)
{
    // The reply is an array of structs, read by position: characteristic, type, value. The element
    // types have to match the reply's signature, or reading it fails.
    std::vector<sdbus::Struct<std::string, std::string, std::vector<uint8_t>>> raw;
    auto reply = impl->call ("Writes", s (a));
    reply >> raw;
    std::vector<Write> result;
    for (auto& w : raw)
        result.push_back ({ juce::String (std::get<0> (w)), juce::String (std::get<1> (w)), std::get<2> (w) });
    return result;
}

bool FakeBlueZ::isNotifying (const juce::String& a, const juce::String& uuid)
{
    bool on = false;
    auto reply = impl->call ("IsNotifying", s (a), s (BleUuid::normalise (uuid)));
    reply >> on;
    return on;
}

std::vector<std::string> FakeBlueZ::calls()
{
    std::vector<std::string> result;
    auto reply = impl->call ("Calls");
    reply >> result;
    return result;
}

std::vector<std::string> FakeBlueZ::filters()
{
    std::vector<std::string> result;
    auto reply = impl->call ("Filters");
    reply >> result;
    return result;
}

} // namespace vorlet::test
