/*
 * Checks how an OSC output turns its settings and a received value into a message, where it sends
 * that message, and how the list of named destinations is loaded and saved. A test builds a
 * settings node, binds a device to it, edits the node and sends values; the device follows the
 * edits because both share the same tree. Real receivers on free local ports collect what arrives,
 * so those tests wait for delivery before looking. The destination manager is a single shared
 * instance, so the fixture deletes it around every test and points its storage at a tree in
 * memory.
 */
#include "support/TestSupport.h"

#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "model/ApplicationHooks.h"
#include "osc/OscReceiver.h"

#include <cmath>
#include <limits>
#include <mutex>

using namespace vorlet;
namespace ids = OscOutputIds;
namespace dest = OscDestinationIds;

namespace
{
    /** Arguments as short texts: "i:60", "f:0.5", "s:on". */
    std::vector<std::string> describe (const OscMessage& m)
    {
        // The type letter is part of the text, so a whole number sent as a float ("f:1") differs
        // from an integer ("i:1").
        std::vector<std::string> out;
        for (auto& a : m.arguments)
        {
            switch (a.typeTag)
            {
                case 'i': out.push_back ("i:" + std::to_string (a.value.i32)); break;
                // Floats are shown with about six significant digits, for example 2.14748e+09, so
                // two large neighbouring values can look alike here. Where the exact value matters
                // the tests compare the float itself.
                case 'f': out.push_back ("f:" + juce::String (a.value.f32, 0, false).toStdString()); break;
                case 's': out.push_back ("s:" + a.stringValue); break;
                default:  out.push_back (std::string (1, a.typeTag)); break;
            }
        }
        return out;
    }

    /** A real receiver on a free port that keeps what arrives. */
    struct Peer : OscReceiver::Listener
    {
        // The listener is in place before the socket opens, so no early message is missed. Port 0
        // lets the system pick a free port, which port() then reports.
        Peer()
        {
            receiver.addListener (this);
            receiver.connect (0);
        }

        // Disconnects before the members go. The lock and the message list are declared after the
        // receiver and so are destroyed before it; a message delivered during that time would use
        // them after their end.
        ~Peer() override
        {
            receiver.disconnect();
            receiver.removeListener (this);
        }

        void oscMessageReceived (const OscMessage& m) override
        {
            // Delivery, take and count share this lock, so a message may arrive on another thread
            // while the test is reading.
            std::lock_guard<std::mutex> g (lock);
            messages.push_back (m);
        }

        int port() const { return receiver.getBoundPort(); }

        std::vector<OscMessage> take()
        {
            std::lock_guard<std::mutex> g (lock);
            // Copying and clearing happen under one lock; a message arriving between two separate
            // locks would be cleared without being returned.
            auto copy = messages;
            messages.clear();
            return copy;
        }

        size_t count()
        {
            std::lock_guard<std::mutex> g (lock);
            return messages.size();
        }

        /** Waits for `n` messages; true when they came. */
        bool waitFor (size_t n, int timeoutMs = 5000)
        {
            // The lock is held just for the moment of each count, so messages can still be
            // delivered between two looks.
            return test::pumpUntil ([&] { return count() >= n; }, timeoutMs);
        }

        OscReceiver receiver;
        std::mutex lock;
        std::vector<OscMessage> messages;
    };

    juce::ValueTree makeOutput (const juce::String& pattern, int port, int type = ids::ownTarget)
    {
        juce::ValueTree node (OutputDeviceIds::OSCOUTPUT);
        node.setProperty (ids::addressPattern, pattern, nullptr)
            .setProperty (ids::sendPort, port, nullptr)
            .setProperty (ids::oscOutputType, type, nullptr);
        return node;
    }

    // A ValueTree is a handle to shared data, so later edits through the caller's node reach the
    // device without binding again.
    std::shared_ptr<OscOutputDevice> bind (const juce::ValueTree& node)
    {
        auto device = std::make_shared<OscOutputDevice>();
        device->setValueTree (node);
        return device;
    }
}

class OscOutputTest : public test::VorletTest
{
protected:
    void SetUp() override
    {
        VorletTest::SetUp();
        // Drops an instance left from earlier, so the next getInstance creates one that loads from
        // this fixture's storage.
        OscDestinationManager::deleteInstance();
        // Copies in both directions keep the stored tree apart from the live list. Without them an
        // edit of the list would show up in stored even if nothing had been saved.
        OscDestinationManager::setStorage ([this] { return stored.createCopy(); },
                                           [this] (const juce::ValueTree& t) { stored = t.createCopy(); ++saves; });
    }

    void TearDown() override
    {
        // The manager goes first, then the storage functions, which hold a pointer to this fixture
        // and must not outlive it. The settings reader is cleared too, so a test that sets one
        // does not affect the next.
        OscDestinationManager::deleteInstance();
        OscDestinationManager::setStorage ({}, {});
        ApplicationHooks::setSettingsReader ({});
        VorletTest::TearDown();
    }

    // Starts as an invalid tree, which the manager loads as an empty list.
    juce::ValueTree stored;
    int saves = 0;
};

//==============================================================================
TEST_F (OscOutputTest, PatternsBecomeMessages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        const char* pattern;
        bool ignoreValue;
        // 1 sends a whole number: the fraction is cut towards zero (3.9 gives 3, -2.7 gives -2),
        // NaN becomes 0 and values beyond 32 bits stop at the nearest limit. 0 and 2 send a float.
        int sendValueType;
        float value;
        std::string address;
        std::vector<std::string> arguments;
    };

    // The first word is the address and the rest are arguments. The value replaces the first "$",
    // or is added at the end if there is none; a second "$" stays a plain word. With ignoreValue
    // nothing is inserted, so "/a $ $" sends two "$" strings and "/go" sends no arguments.
    const std::vector<Row> rows {
        { "/fader $ 1", false, 0, 0.25f, "/fader", { "f:0.25", "i:1" } },
        { "/synth 60 $ 0.5 on", false, 1, 3.9f, "/synth", { "i:60", "i:3", "f:0.5", "s:on" } },
        { "/synth 60 $ 0.5 on", false, 1, -2.7f, "/synth", { "i:60", "i:-2", "f:0.5", "s:on" } },
        { "/go", false, 0, 0.7f, "/go", { "f:0.7" } },
        { "/go", true, 0, 0.7f, "/go", {} },
        { "/go now", false, 0, 0.5f, "/go", { "s:now", "f:0.5" } },
        { "/a $ $", false, 0, 0.5f, "/a", { "f:0.5", "s:$" } },
        { "/a $ $", true, 0, 0.5f, "/a", { "s:$", "s:$" } },
        { "/a -5 -2.5 5- x-y 1.2.3 -", false, 0, 1.0f, "/a", { "i:-5", "f:-2.5", "s:5-", "s:x-y", "s:1.2.3", "s:-", "f:1" } },
        { "/a  1    2", false, 0, 3.0f, "/a", { "i:1", "i:2", "f:3" } },
        { "  /a   $  ", false, 0, 3.0f, "/a", { "f:3" } },
        { "  /go ", false, 0, 3.0f, "  /go ", { "f:3" } },   // one token: the text as stored
        { "", false, 0, 3.0f, "", {} },
        { "   ", false, 0, 3.0f, "", {} },
        { "noslash $", false, 0, 2.0f, "noslash", { "f:2" } },

        // Numbers beyond 32 bits go out as floats; "." and "-." are words.
        { "/n 2147483647 2147483648 -2147483648 -2147483649 $", true, 0, 0.0f, "/n",
          { "i:2147483647", "f:2.14748e+09", "i:-2147483648", "f:-2.14748e+09", "s:$" } },
        { "/n . -. .5 5. -0.0 --1 1-", true, 0, 0.0f, "/n", { "s:.", "s:-.", "f:0.5", "f:5", "f:-0", "s:--1", "s:1-" } },

        // Whole-number values stay inside 32 bits.
        { "/v $", false, 1, nan, "/v", { "i:0" } },
        { "/v $", false, 1, 1e20f, "/v", { "i:2147483647" } },
        { "/v $", false, 1, -1e20f, "/v", { "i:-2147483648" } },
        { "/v $", false, 1, std::numeric_limits<float>::infinity(), "/v", { "i:2147483647" } },
        { "/v $", false, 1, 2147483520.0f, "/v", { "i:2147483520" } },
        { "/v $", false, 2, 1.5f, "/v", { "f:1.5" } },
    };

    for (auto& row : rows)
    {
        // Port 0 is enough, because the message is read back from the device and not from the
        // network.
        auto node = makeOutput (row.pattern, 0);
        node.setProperty (ids::ignoreReceivedValue, row.ignoreValue, nullptr);
        node.setProperty (ids::sendValueType, row.sendValueType, nullptr);
        auto device = bind (node);

        device->sendValueToOutput (row.value);
        const auto m = device->getMessage();

        EXPECT_EQ (m.address, row.address) << "pattern '" << row.pattern << "'";
        EXPECT_EQ (describe (m), row.arguments) << "pattern '" << row.pattern << "' value " << row.value;
    }

    int slot = 0;
    // Three numbers without a "$" give four arguments: a place for the value is added at the end,
    // and slot reports its index, 3.
    const auto big = OscOutputDevice::parsePattern ("/n 2147483648 -2147483649 99999999999999999999", true, slot);
    ASSERT_EQ (big.arguments.size(), 4u);
    EXPECT_EQ (big.arguments[0].value.f32, 2147483648.0f);
    // A float cannot hold -2147483649 exactly; the literal here rounds to the same neighbour as
    // the parsed number.
    EXPECT_EQ (big.arguments[1].value.f32, -2147483649.0f);
    EXPECT_EQ (big.arguments[2].value.f32, 1e20f);
    EXPECT_EQ (slot, 3);
}

TEST_F (OscOutputTest, EveryValueSendsOneDatagramAndEditsTakeEffectAtOnce)
{
    Peer first, second;
    auto node = makeOutput ("/go", first.port());
    auto device = bind (node);

    // The same value three times must give three messages, so repeated values are not filtered
    // out.
    for (int i = 0; i < 3; ++i)
        device->sendValueToOutput (0.5f);
    ASSERT_TRUE (first.waitFor (3));
    for (auto& m : first.take())
    {
        EXPECT_EQ (m.address, "/go");
        EXPECT_EQ (describe (m), std::vector<std::string> { "f:0.5" });
    }

    node.setProperty (ids::ignoreReceivedValue, true, nullptr);
    node.setProperty (ids::sendPort, second.port(), nullptr);
    // No pumping between the edit and this check: the new port must be in force as soon as
    // setProperty returns.
    EXPECT_EQ (device->getTargetPort(), second.port());
    device->sendValueToOutput (0.5f);
    device->sendValueToOutput (0.6f);
    ASSERT_TRUE (second.waitFor (2));
    EXPECT_TRUE (second.take().at (1).arguments.empty());

    node.setProperty (ids::addressPattern, "/fader $ 1", nullptr);
    node.setProperty (ids::ignoreReceivedValue, false, nullptr);
    node.setProperty (ids::sendValueType, 1, nullptr);
    device->sendValueToOutput (7.9f);
    ASSERT_TRUE (second.waitFor (1));
    const auto m = second.take().at (0);
    EXPECT_EQ (m.address, "/fader");
    // 7.9 is cut to 7 for the "$", and the 1 comes from the pattern itself.
    EXPECT_EQ (describe (m), (std::vector<std::string> { "i:7", "i:1" }));

    // The first peer was emptied before the port changed, so a count of 0 shows that nothing more
    // was sent to the old port.
    EXPECT_EQ (first.count(), 0u);
}

TEST_F (OscOutputTest, HostNamesAreLookedUpWhenTheTargetIsSet)
{
    Peer peer;
    auto node = makeOutput ("/x", peer.port());
    node.setProperty (ids::ipAddress, "localhost", nullptr);
    auto device = bind (node);

    EXPECT_EQ (device->getTargetHost(), "localhost");
    // The name is looked up in the background, so the result has to be waited for, unlike the
    // numeric address further down, which is there at once.
    ASSERT_TRUE (test::pumpUntil ([&] { return device->getResolvedHost() == "127.0.0.1"; }));

    device->sendValueToOutput (1.0f);
    EXPECT_TRUE (peer.waitFor (1));

    // A numeric address needs no lookup; an empty host sends nothing.
    node.setProperty (ids::ipAddress, "127.0.0.1", nullptr);
    EXPECT_EQ (device->getResolvedHost(), "127.0.0.1");
    node.setProperty (ids::ipAddress, "", nullptr);
    EXPECT_EQ (device->getResolvedHost(), "");

    // A lookup that ends after the target changed again does not replace the newer one.
    node.setProperty (ids::ipAddress, "localhost", nullptr);
    node.setProperty (ids::ipAddress, "127.0.0.2", nullptr);
    test::pump (200);
    EXPECT_EQ (device->getResolvedHost(), "127.0.0.2");
}

TEST_F (OscOutputTest, NamedDestinationsAreFollowedUntilTheyGo)
{
    Peer a, b;
    auto* manager = OscDestinationManager::getInstance();
    // This is the manager's own list and not a copy, so destinations appended here can be found by
    // the device.
    auto list = manager->getDestinationList();

    auto d1 = OscDestinationManager::createDestination();
    d1.setProperty (dest::port, a.port(), nullptr);
    list.appendChild (d1, nullptr);
    auto d2 = OscDestinationManager::createDestination();
    list.appendChild (d2, nullptr);

    // The output's own port is 1, different from both peers, so a check of the port tells which
    // source the target came from.
    auto node = makeOutput ("/d $", 1, ids::namedDestination);
    node.setProperty (ids::oscDestination, d1[dest::uniqueId], nullptr);
    auto device = bind (node);
    EXPECT_EQ (device->getOutputType(), 2);
    EXPECT_EQ (device->getTargetPort(), a.port());

    device->sendValueToOutput (1.0f);
    ASSERT_TRUE (a.waitFor (1));
    a.take();

    // An edit of the destination is followed at once; other destinations change nothing.
    d1.setProperty (dest::port, b.port(), nullptr);
    EXPECT_EQ (device->getTargetPort(), b.port());
    d2.setProperty (dest::name, "Other", nullptr);
    EXPECT_EQ (device->getTargetPort(), b.port());
    device->sendValueToOutput (2.0f);
    ASSERT_TRUE (b.waitFor (1));
    b.take();

    // Deleted: the old target stays until the output's own settings change.
    list.removeChild (d1, nullptr);
    EXPECT_EQ (device->getTargetPort(), b.port());
    device->sendValueToOutput (3.0f);
    ASSERT_TRUE (b.waitFor (1));
    b.take();

    node.setProperty (ids::oscOutputType, 2, nullptr);   // unchanged value: no notification
    // The added space makes this a changed value, so the device looks for its destination again.
    // No destination has that id, and the target falls back to an empty host and port 8000. The
    // removed d1 can still be read because the handle keeps its node alive.
    node.setProperty (ids::oscDestination, d1[dest::uniqueId].toString() + " ", nullptr);
    EXPECT_EQ (device->getTargetHost(), "");
    EXPECT_EQ (device->getTargetPort(), 8000);

    // Output type 1 again: its own host and port.
    node.setProperty (ids::oscOutputType, 1, nullptr);
    EXPECT_EQ (device->getTargetHost(), "127.0.0.1");
    EXPECT_EQ (device->getTargetPort(), 1);

    // Other output types leave the target as it is.
    node.setProperty (ids::oscOutputType, 5, nullptr);
    // 5 is neither the output's own target nor a named destination, so the port from the previous
    // type remains.
    EXPECT_EQ (device->getTargetPort(), 1);

    device->sendValueToOutput (4.0f);
    test::pump (100);
    // Both peers were emptied after their last message, so any message sent to an old target would
    // be counted here.
    EXPECT_EQ (a.count() + b.count(), 0u);
}

TEST_F (OscOutputTest, NewOutputsTakeTheDefaultTypeFromTheSettings)
{
    // Bound before a default is configured, so its node already holds type 1 and the later setting
    // must not change it.
    auto existing = bind (juce::ValueTree (OutputDeviceIds::OSCOUTPUT));
    EXPECT_EQ (existing->getOutputType(), 1);

    ApplicationHooks::setSettingsReader ([] (const juce::Identifier& key)
    {
        return key == ApplicationHooks::oscOutputsDefaultType ? juce::var (2) : juce::var();
    });

    juce::ValueTree fresh (OutputDeviceIds::OSCOUTPUT);
    auto device = bind (fresh);
    // The default is written into the node itself, so the type is kept with the output and does
    // not follow later changes of the setting.
    EXPECT_EQ ((int) fresh[ids::oscOutputType], 2);
    EXPECT_EQ (fresh[ids::oscDestination].toString(), "");
    EXPECT_EQ (device->getTargetHost(), "");
    // Type 2 with an empty destination id finds nothing and gives the fallback 8000, while the
    // node's own SendPort default, checked below, is 9000.
    EXPECT_EQ (device->getTargetPort(), 8000);

    EXPECT_EQ (existing->getOutputType(), 1);
    EXPECT_EQ ((int) existing->getValueTree()[ids::oscOutputType], 1);

    // The node's defaults, in order, after Mute and Solo.
    const juce::StringArray expected { "Mute", "Solo", "AddressPattern", "IPAddress", "SendPort", "OscOutputType",
                                       "OscDestination", "IgnoreReceivedValue", "SendValueType" };
    // Comparing the count first catches an extra property that the loop over the expected names
    // would miss.
    ASSERT_EQ (fresh.getNumProperties(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (fresh.getPropertyName (i).toString(), expected[i]);
    EXPECT_EQ (fresh[ids::addressPattern].toString(), "/address");
    EXPECT_EQ ((int) fresh[ids::sendPort], 9000);
}

TEST_F (OscOutputTest, TheDestinationListIsStoredAfterEveryChange)
{
    juce::ValueTree saved (dest::OSCDESTINATIONLIST);
    auto d = OscDestinationManager::createDestination();
    saved.appendChild (d.createCopy(), nullptr);
    // Must be set before getInstance, because the list is loaded when the instance is created.
    stored = saved;

    auto* manager = OscDestinationManager::getInstance();
    auto list = manager->getDestinationList();
    // Compares content, since the loaded list is a separate tree from saved.
    ASSERT_TRUE (list.isEquivalentTo (saved));
    EXPECT_EQ (OscDestinationManager::getInstance(), manager);

    EXPECT_EQ (d[dest::name].toString(), "Destination");
    EXPECT_EQ (d[dest::ipAddress].toString(), "127.0.0.1");
    EXPECT_EQ ((int) d[dest::port], 9000);
    const auto id = d[dest::uniqueId].toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (manager->findDestination (id).isValid());
    // An empty id never matches, so an output without a chosen destination gets no target by
    // accident.
    EXPECT_FALSE (manager->findDestination ("").isValid());

    saves = 0;
    list.getChild (0).setProperty (dest::ipAddress, "10.1.2.3", nullptr);
    // The save happens inside setProperty, once per change, so the count can be checked without
    // waiting.
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (stored.getChild (0)[dest::ipAddress].toString(), "10.1.2.3");

    list.appendChild (OscDestinationManager::createDestination(), nullptr);
    EXPECT_EQ (saves, 2);
    EXPECT_EQ (stored.getNumChildren(), 2);

    list.moveChild (0, 1, nullptr);     // order changes are not stored
    EXPECT_EQ (saves, 2);

    // After the move the child at 0 is the one appended last, so the edited destination is the one
    // that remains.
    list.removeChild (0, nullptr);
    EXPECT_EQ (saves, 3);
    EXPECT_EQ (stored.getNumChildren(), 1);

    manager->store();
    // A direct call saves even though nothing has changed since the last save.
    EXPECT_EQ (saves, 4);
}

TEST_F (OscOutputTest, AStoredValueThatIsNoListGivesAnEmptyList)
{
    for (auto bad : { juce::ValueTree(), juce::ValueTree ("SOMETHINGELSE") })
    {
        // The old instance has to go before the bad value is put in place; otherwise getInstance
        // would return the list already loaded and the value would not be read.
        OscDestinationManager::deleteInstance();
        stored = bad;
        auto list = OscDestinationManager::getInstance()->getDestinationList();
        EXPECT_TRUE (list.hasType (dest::OSCDESTINATIONLIST));
        EXPECT_EQ (list.getNumChildren(), 0);

        list.appendChild (OscDestinationManager::createDestination(), nullptr);
        // The first change saves a proper list over the unusable value.
        EXPECT_TRUE (stored.hasType (dest::OSCDESTINATIONLIST));
    }
}
