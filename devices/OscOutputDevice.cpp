#include "devices/OscOutputDevice.h"

#include "devices/OscDestinationManager.h"
#include "devices/OutputDeviceFactory.h"
#include "model/ApplicationHooks.h"
#include "osc/OscDatagramSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace ids = OscOutputIds;
namespace dest = OscDestinationIds;

//==============================================================================
struct OscOutputDevice::SendState
{
    juce::CriticalSection lock;      // guards everything below
    OscDatagramSender sender;        // host: the numeric address datagrams go to; port
    OscMessage message;
    int valueSlot = -1;
    juce::String hostText;           // the host as set (address or name)
    juce::uint64 targetGeneration = 0;
};

namespace
{
    bool isNumericIPv4 (const juce::String& host)
    {
        in_addr a {};
        return inet_pton (AF_INET, host.toRawUTF8(), &a) == 1;
    }

    /** The first IPv4 address of a host name, as text; "" when it has none. */
    juce::String lookUpIPv4 (const juce::String& host)
    {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;

        addrinfo* result = nullptr;
        if (getaddrinfo (host.toRawUTF8(), nullptr, &hints, &result) != 0 || result == nullptr)
            return {};

        juce::String text;
        char buffer[INET_ADDRSTRLEN] = {};
        auto* sa = reinterpret_cast<const sockaddr_in*> (result->ai_addr);
        if (sa != nullptr && inet_ntop (AF_INET, &sa->sin_addr, buffer, sizeof (buffer)) != nullptr)
            text = buffer;

        freeaddrinfo (result);
        return text;
    }

    /** Looks host names up on one worker thread of its own, in order of request. It lives
        for the rest of the process, so a lookup that hangs never holds up quitting. */
    class HostNameResolver
    {
    public:
        static HostNameResolver& get()
        {
            static auto* resolver = new HostNameResolver();
            return *resolver;
        }

        void resolve (std::weak_ptr<OscOutputDevice::SendState> state, juce::uint64 generation, juce::String host)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                requests.push_back ({ std::move (state), generation, std::move (host) });
            }
            wake.notify_one();
        }

    private:
        struct Request
        {
            std::weak_ptr<OscOutputDevice::SendState> state;
            juce::uint64 generation;
            juce::String host;
        };

        HostNameResolver()
        {
            std::thread ([this]
            {
                juce::Thread::setCurrentThreadName ("Host lookup");   // named for diagnostics and the tests' thread check
                run();
            }).detach();
        }

        void run()
        {
            for (;;)
            {
                Request r;
                {
                    std::unique_lock<std::mutex> l (lock);
                    wake.wait (l, [this] { return ! requests.empty(); });
                    r = std::move (requests.front());
                    requests.pop_front();
                }

                // A target that has changed again since, or an output that is gone, needs no lookup.
                if (! isStillWanted (r))
                    continue;

                const auto address = lookUpIPv4 (r.host);

                if (auto s = r.state.lock())
                {
                    const juce::ScopedLock sl (s->lock);
                    if (s->targetGeneration == r.generation)
                        s->sender.host = address;
                }
            }
        }

        static bool isStillWanted (const Request& r)
        {
            auto s = r.state.lock();
            if (s == nullptr)
                return false;
            const juce::ScopedLock sl (s->lock);
            return s->targetGeneration == r.generation;
        }

        std::mutex lock;
        std::condition_variable wake;
        std::deque<Request> requests;
    };

    /** Only digits, or "-" followed by one or more digits. */
    bool isIntegerToken (const juce::String& t)
    {
        const auto digits = t.startsWithChar ('-') ? t.substring (1) : t;
        return digits.isNotEmpty() && digits.containsOnly ("0123456789");
    }

    /** Only "0123456789.-", exactly one ".", "-" at most once and only first, and at
        least one digit (so "." and "-." are words). */
    bool isDecimalToken (const juce::String& t)
    {
        if (! t.containsOnly ("0123456789.-") || ! t.containsAnyOf ("0123456789"))
            return false;

        int dots = 0, dashes = 0;
        for (int i = 0; i < t.length(); ++i)
        {
            if (t[i] == '.')
                ++dots;
            else if (t[i] == '-')
            {
                ++dashes;
                if (i != 0)
                    return false;
            }
        }

        return dots == 1 && dashes <= 1;
    }

    /** The value of an integer token when it fits in 32 bits. */
    bool parseInt32 (const juce::String& t, int32_t& result)
    {
        const bool negative = t.startsWithChar ('-');
        juce::int64 v = 0;

        for (auto p = t.getCharPointer() + (negative ? 1 : 0); ! p.isEmpty(); ++p)
        {
            v = v * 10 + (juce::int64) (*p - '0');
            if (v > (juce::int64) std::numeric_limits<int32_t>::max() + 1)
                return false;
        }

        if (negative)
            v = -v;

        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return false;

        result = (int32_t) v;
        return true;
    }

    /** The value truncated toward zero, within the int32 range (NaN gives 0). */
    int32_t toInt32 (float value)
    {
        if (std::isnan (value))
            return 0;
        if (value >= 2147483648.0f)
            return std::numeric_limits<int32_t>::max();
        if (value <= -2147483648.0f)
            return std::numeric_limits<int32_t>::min();
        return (int32_t) value;
    }
}

//==============================================================================
void OscOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<OscOutputDevice> (OutputDeviceIds::OSCOUTPUT);
}

OscOutputDevice::OscOutputDevice()
    : PropertyOwner (OutputDeviceIds::OSCOUTPUT),
      OutputDevice (OutputDeviceIds::OSCOUTPUT),
      state (std::make_shared<SendState>())
{
    const auto defaultType = ApplicationHooks::getSetting (ApplicationHooks::oscOutputsDefaultType, ids::ownTarget);

    registerProperty (ids::addressPattern, "/address");
    registerProperty (ids::ipAddress, "127.0.0.1");
    registerProperty (ids::sendPort, 9000);
    registerProperty (ids::oscOutputType, (int) defaultType);
    registerProperty (ids::oscDestination, juce::String());
    registerProperty (ids::ignoreReceivedValue, false);
    registerProperty (ids::sendValueType, 0);

    if (auto* manager = OscDestinationManager::getInstance())
        destinationList = manager->getDestinationList();

    destinationList.addListener (this);
}

OscOutputDevice::~OscOutputDevice()
{
    destinationList.removeListener (this);
    valueTree.removeListener (this);
}

//==============================================================================
void OscOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);

    sendReceivedValue = ! (bool) valueTree[ids::ignoreReceivedValue];
    addressPattern = valueTree[ids::addressPattern].toString();
    parseAddressPattern();

    outputType = (int) valueTree[ids::oscOutputType];
    sendValueType = (int) valueTree[ids::sendValueType];
    updateTarget();
}

void OscOutputDevice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == valueTree)
    {
        if (property == ids::addressPattern)
        {
            addressPattern = tree[property].toString();
            parseAddressPattern();
        }
        else if (property == ids::ipAddress || property == ids::sendPort)
        {
            setTarget (tree[ids::ipAddress].toString(), (int) tree[ids::sendPort]);
        }
        else if (property == ids::oscOutputType)
        {
            outputType = (int) tree[property];
            updateTarget();
        }
        else if (property == ids::oscDestination)
        {
            updateTarget();
        }
        else if (property == ids::ignoreReceivedValue)
        {
            sendReceivedValue = ! (bool) tree[property];
            parseAddressPattern();
        }
        else if (property == ids::sendValueType)
        {
            sendValueType = (int) tree[property];
        }
    }
    else if (tree.hasType (dest::OSCDESTINATION) && (property == dest::ipAddress || property == dest::port))
    {
        updateTarget();
    }
}

//==============================================================================
OscMessage OscOutputDevice::parsePattern (const juce::String& pattern, bool sendValue, int& valueSlot)
{
    OscMessage m;
    valueSlot = -1;

    juce::StringArray tokens;
    tokens.addTokens (pattern.trim(), " ", "");
    tokens.removeEmptyStrings (false);

    if (tokens.isEmpty())
        return m;

    if (tokens.size() == 1)
    {
        m.address = pattern.toStdString();   // as stored, not trimmed

        if (sendValue)
        {
            m.addFloat32 (0.0f);
            valueSlot = 0;
        }
        return m;
    }

    m.address = tokens[0].toStdString();

    for (int i = 1; i < tokens.size(); ++i)
    {
        const auto& t = tokens[i];
        int32_t integer = 0;

        if (t == "$" && valueSlot == -1 && sendValue)
        {
            m.addFloat32 (0.0f);
            valueSlot = i - 1;
        }
        else if (isDecimalToken (t))
        {
            m.addFloat32 ((float) t.getDoubleValue());
        }
        else if (isIntegerToken (t))
        {
            // Beyond 32 bits the number still goes out, as a float.
            if (parseInt32 (t, integer))
                m.addInt32 (integer);
            else
                m.addFloat32 ((float) t.getDoubleValue());
        }
        else
        {
            m.addString (t.toStdString());
        }
    }

    if (valueSlot == -1 && sendValue)
    {
        m.addFloat32 (0.0f);
        valueSlot = (int) m.arguments.size() - 1;
    }

    return m;
}

void OscOutputDevice::parseAddressPattern()
{
    int slot = -1;
    auto m = parsePattern (addressPattern, sendReceivedValue.load(), slot);

    const juce::ScopedLock sl (state->lock);
    state->message = std::move (m);
    state->valueSlot = slot;
}

void OscOutputDevice::updateTarget()
{
    const int type = outputType.load();

    if (type == ids::ownTarget)
    {
        setTarget (valueTree[ids::ipAddress].toString(), (int) valueTree[ids::sendPort]);
    }
    else if (type == ids::namedDestination)
    {
        const auto id = valueTree[ids::oscDestination].toString();
        juce::ValueTree destination;

        if (id.isNotEmpty())
            for (const auto& child : destinationList)
                if (child.hasType (dest::OSCDESTINATION) && child[dest::uniqueId].toString() == id)
                {
                    destination = child;
                    break;
                }

        if (destination.isValid())
            setTarget (destination[dest::ipAddress].toString(), (int) destination[dest::port]);
        else
            setTarget ({}, ids::missingDestinationPort);
    }
}

void OscOutputDevice::setTarget (const juce::String& host, int port)
{
    const juce::ScopedLock sl (state->lock);

    ++state->targetGeneration;
    state->hostText = host;
    state->sender.port = (uint16_t) port;   // ports are 16-bit

    if (host.isEmpty() || isNumericIPv4 (host))
    {
        state->sender.host = host;
        return;
    }

    // A name: nothing goes out until it has been looked up.
    state->sender.host = {};
    HostNameResolver::get().resolve (state, state->targetGeneration, host);
}

//==============================================================================
void OscOutputDevice::sendValueToOutput (float value)
{
    auto& s = *state;
    const juce::ScopedLock sl (s.lock);

    if (sendReceivedValue.load() && s.valueSlot >= 0 && s.valueSlot < (int) s.message.arguments.size())
    {
        auto& argument = s.message.arguments[(size_t) s.valueSlot];

        if (sendValueType.load() == 1)
        {
            argument.typeTag = 'i';
            argument.value.i32 = toInt32 (value);
        }
        else
        {
            argument.typeTag = 'f';
            argument.value.f32 = value;
        }
    }

    s.sender.send (&s.message, s.sender.host, s.sender.port);
}

//==============================================================================
OscMessage OscOutputDevice::getMessage() const
{
    const juce::ScopedLock sl (state->lock);
    return state->message;
}

int OscOutputDevice::getValueSlot() const
{
    const juce::ScopedLock sl (state->lock);
    return state->valueSlot;
}

juce::String OscOutputDevice::getTargetHost() const
{
    const juce::ScopedLock sl (state->lock);
    return state->hostText;
}

int OscOutputDevice::getTargetPort() const
{
    const juce::ScopedLock sl (state->lock);
    return state->sender.port;
}

juce::String OscOutputDevice::getResolvedHost() const
{
    const juce::ScopedLock sl (state->lock);
    return state->sender.host;
}
