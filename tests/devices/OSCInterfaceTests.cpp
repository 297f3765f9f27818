/*
 * Exercises an OSC input device from its value tree down to its socket. The fixture builds the
 * device through the manager, attaches a recording listener on the device-manager thread, and
 * sends datagrams to the loopback port the device has bound. Received changes are stored under a
 * mutex on that thread, so tests pump the message loop until the entries they need have arrived,
 * then take and compare them. Edits to the value tree are used to trigger rebuilds, after which
 * the listener attaches itself to the new inputs.
 */
#include "support/DeviceTestSupport.h"
#include "support/ChildProcess.h"

#include "devices/DeviceFactory.h"
#include "devices/OSCInterface.h"
#include "osc/OscDatagramSender.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

using namespace vorlet;
namespace ids = OscInterfaceIds;

namespace
{
    /** Listens to every input of a device and follows its rebuilds (device-manager thread). */
    class AllInputsListener : public DeviceInput::Listener
    {
    public:
        // Entries hold the input's name rather than its index, so they still identify the right
        // input after a rebuild has shifted the indices.
        struct Entry { juce::String input; float value; int kind; };

        // Keeps a plain reference and does not attach itself, because the listener is constructed
        // on the test thread while attach() has to run on the device-manager thread.
        explicit AllInputsListener (Device& d) : device (d) {}

        // Covers just the inputs that exist at the time of the call. Inputs made by a later
        // rebuild are picked up when deviceInputsShouldBeRebuilt() calls this again.
        void attach()
        {
            for (int i = 0; i < device.getNumInputs(); ++i)
                device.addInputListener (i, this);
        }

        void inputValueReceived (int, const juce::String& inputName, const InputChangeRecord& r) override
        {
            std::lock_guard<std::mutex> g (lock);
            entries.push_back ({ inputName, r.value, r.kind });
        }

        void deviceRemoved (int) override {}

        void deviceInputsShouldBeRebuilt() override
        {
            ++rebuilds;
            attach();   // under the device-list lock, on the device-manager thread
        }

        std::vector<Entry> take()
        {
            // Copying and clearing under one lock means an entry that arrives meanwhile is either
            // in this copy or left for the next call, never lost.
            std::lock_guard<std::mutex> g (lock);
            auto copy = entries;
            entries.clear();
            return copy;
        }

        size_t count()
        {
            std::lock_guard<std::mutex> g (lock);
            return entries.size();
        }

        /** Waits until an entry for `input` has arrived, pumping the message loop. */
        bool waitFor (const juce::String& input, int timeoutMs = 5000)
        {
            // The whole list is searched on each poll and nothing is removed, so an older entry
            // for the same input satisfies the wait at once. Call take() first when a fresh value
            // is needed. The lock is released between polls so that the callback can add entries.
            return test::pumpUntil ([&]
            {
                std::lock_guard<std::mutex> g (lock);
                for (auto& e : entries)
                    if (e.input == input)
                        return true;
                return false;
            }, timeoutMs);
        }

        // Counts callbacks, not rebuilds: a listener on two inputs is told twice, so one rebuild
        // adds 2. Atomic because tests poll it while the device-manager thread increments it.
        std::atomic<int> rebuilds { 0 };

    private:
        Device& device;
        std::mutex lock;
        std::vector<Entry> entries;
    };

    // Sets five properties and leaves the identifier, value range and item names for the device to
    // fill in. ValueTree copies share one node, so the caller's handle shows those additions once
    // create() has run.
    juce::ValueTree makeInput (const juce::String& address, int argument, int type,
                               const juce::String& name = {}, const juce::String& set = "OSC Inputs")
    {
        juce::ValueTree node (ids::OSCINPUT);
        node.setProperty (ids::addressPattern, address, nullptr)
            .setProperty (ids::argument, argument, nullptr)
            .setProperty (ids::inputType, type, nullptr)
            .setProperty (ids::inputName, name, nullptr)
            .setProperty (ids::inputSet, set, nullptr);
        return node;
    }

    // The identifier doubles as the name under which the device reports the input. For a node from
    // makeInput() it is empty until create() has loaded the node.
    juce::String idOf (const juce::ValueTree& input) { return input[ids::identifier].toString(); }
}

class OscInterfaceTest : public test::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        // The device kind must be registered before create() can ask the manager for a device of
        // that type.
        DeviceThreadTest::SetUp();
        OSCInterface::registerDeviceKind();
    }

    void TearDown() override
    {
        // Either pointer can still be null here, since a failed assertion in create() returns
        // early and TearDown() runs regardless. The listener is detached on the device-manager
        // thread while the device is still held.
        if (device != nullptr && listener != nullptr)
            test::runOnDeviceThread ([this] { device->removeListenerFromAllInputs (listener.get()); });

        device.reset();
        DeviceThreadTest::TearDown();
    }

    /** Builds an interface through the factory on port 0 (any free port) with these inputs. */
    void create (const std::vector<juce::ValueTree>& inputs, int port = 0)
    {
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
        node.setProperty (ids::receivePort, port, nullptr);

        juce::ValueTree set (ids::OSCINPUTSET);
        // Appends the caller's own nodes, not copies, so a test can later edit an input through
        // its handle and the device sees the change.
        for (auto& input : inputs)
            set.appendChild (input, nullptr);
        node.appendChild (set, nullptr);

        manager->createDevice (node);
        // The id is read back from the node after createDevice(), as nothing here sets it. The
        // cast gives null if the device is missing or of another class, which the next assertion
        // catches.
        device = std::dynamic_pointer_cast<OSCInterface> (manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));
        ASSERT_NE (device, nullptr);

        listener = std::make_unique<AllInputsListener> (*device);
        // Attaching is completed before create() returns, so messages sent straight afterwards are
        // recorded.
        ASSERT_TRUE (test::runOnDeviceThread ([this] { listener->attach(); }));
    }

    void send (const OscMessage& m)
    {
        // The configured port may be 0, meaning any free port, so the real one comes from the
        // socket. A failed assertion leaves send() but not the calling test, which then fails
        // later while waiting for its value.
        ASSERT_GT (device->getBoundPort(), 0);
        sender.send (&m, "127.0.0.1", device->getBoundPort());
    }

    // The fold adds the arguments from left to right, so message ("/fader", 3, 0.75f) has an int32
    // at index 0 and a float32 at index 1.
    template <typename... Args>
    static OscMessage message (const char* address, Args... args)
    {
        OscMessage m;
        m.address = address;
        (add (m, args), ...);
        return m;
    }

    // The C++ type of the argument picks the OSC type. A double literal such as 0.5 is ambiguous
    // between the int and float overloads and does not compile, so write 0.5f.
    static void add (OscMessage& m, int v)          { m.addInt32 (v); }
    static void add (OscMessage& m, float v)        { m.addFloat32 (v); }
    static void add (OscMessage& m, const char* v)  { m.addString (v); }

    // The input pointers are used just inside the device-thread call, because a rebuild may
    // replace the inputs. Only copied names leave it.
    std::vector<juce::String> inputNames()
    {
        std::vector<juce::String> names;
        test::runOnDeviceThread ([&]
        {
            for (auto* input : device->getInputs())
                names.push_back (input->name);
        });
        return names;
    }

    std::shared_ptr<OSCInterface> device;
    std::unique_ptr<AllInputsListener> listener;
    OscDatagramSender sender;
};

//==============================================================================
TEST_F (OscInterfaceTest, NewInputsGetEveryDefaultAndAnIdentifierThatIsKept)
{
    // A sparsely filled node, as it might be loaded: it has an identifier to keep and an unknown
    // property to drop.
    juce::ValueTree loaded (ids::OSCINPUT);
    loaded.setProperty (ids::identifier, "OSC_keepme", nullptr);
    loaded.setProperty ("Stray", 1, nullptr);
    create ({ loaded });

    EXPECT_EQ (device->getValueTree()[ids::receivePort], juce::var (0));
    EXPECT_EQ (device->getDeviceType(), "OscInterfaceDevice");
    EXPECT_EQ (device->getValueTree()[DeviceIds::userDeviceName].toString(), "OSC Device");
    EXPECT_EQ (device->getIconName(), "OSC");
    EXPECT_TRUE (device->inputsAreUserDefined());

    EXPECT_EQ (loaded[ids::identifier].toString(), "OSC_keepme");
    EXPECT_FALSE (loaded.hasProperty ("Stray"));

    const auto node = device->addNewInput();
    // ValueTree keeps properties in the order they were first set, so this checks the order as
    // well as the names.
    const juce::StringArray expectedOrder { "AddressPattern", "Argument", "InputType", "InputName", "InputSet",
                                            "InputMinValue", "InputMaxValue", "QualifierSetItemNames", "Identifier" };
    ASSERT_EQ (node.getNumProperties(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (node.getPropertyName (i).toString(), expectedOrder[i]);

    EXPECT_EQ (node[ids::addressPattern].toString(), "/address");
    EXPECT_EQ ((int) node[ids::argument], 0);
    EXPECT_EQ ((int) node[ids::inputType], 3);
    EXPECT_EQ (node[ids::inputSet].toString(), "OSC Inputs");
    EXPECT_EQ ((double) node[ids::inputMaxValue], 1.0);
    EXPECT_EQ (node[ids::qualifierSetItemNames].toString(), "Item 1, Item 2, Item 3");

    const auto id = idOf (node);
    EXPECT_TRUE (id.startsWith ("OSC_"));
    // Four characters of "OSC_" plus 32 hexadecimal digits make 36.
    EXPECT_EQ (id.length(), 36);
    EXPECT_TRUE (id.substring (4).containsOnly ("0123456789abcdef"));
    // This adds another input as a side effect. With the loaded one and `node`, it makes the total
    // of 3 expected below.
    EXPECT_NE (id, idOf (device->addNewInput()));

    // ValueTree's == compares the underlying node, not its contents, so this proves the new input
    // was put in the device's own set.
    EXPECT_TRUE (node.getParent() == device->getValueTree().getChildWithName (ids::OSCINPUTSET));
    EXPECT_EQ (device->getNumOscInputs(), 3);

    // Edits rebuild the inputs, and the identifier stays.
    listener->rebuilds = 0;
    // `node` is const, so the edit goes through a temporary handle that shares the same data. The
    // rebuild follows asynchronously, hence the wait.
    juce::ValueTree (node).setProperty (ids::addressPattern, "/other", nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return listener->rebuilds.load() > 0; }));
    EXPECT_EQ (idOf (node), id);
    auto names = inputNames();
    EXPECT_NE (std::find (names.begin(), names.end(), id), names.end());
}

TEST_F (OscInterfaceTest, MessagesMatchTheAddressExactlyAndTheArgumentMustExist)
{
    // Argument 1 is listed before argument 0 on purpose, so the order of the results shows that
    // values are delivered in input order, not argument order.
    auto second = makeInput ("/fader", 1, OSCInput::event);
    auto never = makeInput ("/fader", -1, OSCInput::event);
    auto first = makeInput ("/fader", 0, OSCInput::event);
    // Serves as an end marker. Once its value arrives, the earlier messages have been handled too,
    // including those that should produce nothing.
    auto done = makeInput ("/done", 0, OSCInput::event);
    create ({ second, never, first, done });

    send (message ("/fader", 0.25f));                 // one argument: only `first`
    send (message ("/fader/1", 1.0f, 2.0f));          // another address
    send (message ("/FADER", 1.0f, 2.0f));            // case matters
    send (message ("/fader", 3, 0.75f));              // both, in input order
    send (message ("/fader", "text", "more"));        // other types count as 0
    send (message ("/done", 1.0f));
    ASSERT_TRUE (listener->waitFor (idOf (done)));

    std::vector<std::pair<juce::String, float>> got;
    for (auto& e : listener->take())
        got.emplace_back (e.input, e.value);

    const std::vector<std::pair<juce::String, float>> expected {
        { idOf (first), 0.25f },
        { idOf (second), 0.75f }, { idOf (first), 3.0f },
        { idOf (second), 0.0f }, { idOf (first), 0.0f },
        { idOf (done), 1.0f } };
    EXPECT_EQ (got, expected);
}

TEST_F (OscInterfaceTest, MovementsAreScaledFromTheUserRangeAndQualifiersAreOnOff)
{
    auto move = makeInput ("/move", 0, OSCInput::movement);
    // With the lower end at its default of 0, an incoming 64 becomes 64 / 127, about 0.504. Values
    // outside the range are clamped, so 200 gives 1 and -5 gives 0, and NaN also gives 0.
    move.setProperty (ids::inputMaxValue, 127.0, nullptr);
    // A qualifier is on for any value above zero, so 0.001 gives 1 while 0 and -1 give 0.
    auto onOff = makeInput ("/onoff", 0, OSCInput::qualifier);
    create ({ move, onOff });

    struct Case { const char* address; OscArgument argument; float expected; };
    const std::vector<Case> cases {
        { "/move", OscArgument::int32 (64), 64.0f / 127.0f },
        { "/move", OscArgument::int32 (200), 1.0f },
        { "/move", OscArgument::float32 (-5.0f), 0.0f },
        { "/move", OscArgument::float32 (std::numeric_limits<float>::quiet_NaN()), 0.0f },
        { "/onoff", OscArgument::float32 (0.0f), 0.0f },
        { "/onoff", OscArgument::int32 (-1), 0.0f },
        { "/onoff", OscArgument::float32 (0.001f), 1.0f },
        { "/onoff", OscArgument::int32 (3), 1.0f },
    };

    for (auto& c : cases)
    {
        OscMessage m;
        m.address = c.address;
        m.arguments.push_back (c.argument);
        send (m);
    }

    // One entry is needed per message, even where the value repeats: -5 and NaN both give 0 in
    // succession, and dropping the second would make this wait time out.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener->count() >= cases.size(); }));
    const auto got = listener->take();
    ASSERT_EQ (got.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_NEAR (got[i].value, cases[i].expected, 1e-6f) << "case " << i;
        EXPECT_EQ (got[i].kind, juce::String (cases[i].address) == "/move" ? InputKind::movement : InputKind::qualifier);
    }
}

TEST_F (OscInterfaceTest, QualifierSetsSelectOneItemAndReportTheIndex)
{
    auto set = makeInput ("/pick", 0, OSCInput::qualifierSet, "Picker");
    // The text is split at commas, empty items are dropped and spaces are kept, which leaves "A",
    // " B" and " C".
    set.setProperty (ids::qualifierSetItemNames, "A, B,, C", nullptr);
    create ({ set });

    const auto id = idOf (set);
    // Item ids count from 1 over the items that remain, whereas the selector reports an index from
    // 0.
    const juce::StringArray itemIds { id + "_1", id + "_2", id + "_3" };

    // Items (kind 2, in the set) then the selector (kind 4, in no set).
    std::vector<juce::String> names;
    std::vector<juce::String> displayNames;
    std::vector<int> kinds, sets;
    test::runOnDeviceThread ([&]
    {
        for (auto* input : device->getInputs())
        {
            names.push_back (input->name);
            displayNames.push_back (input->displayName);
            kinds.push_back (input->kind);
            sets.push_back (input->inputSetIndex);
        }
    });
    EXPECT_EQ (names, (std::vector<juce::String> { itemIds[0], itemIds[1], itemIds[2], id }));
    EXPECT_EQ (displayNames, (std::vector<juce::String> { "A", " B", " C", "State_" + id }));
    EXPECT_EQ (kinds, (std::vector<int> { 2, 2, 2, 4 }));
    EXPECT_EQ (sets, (std::vector<int> { 0, 0, 0, -1 }));
    EXPECT_EQ (device->getInputSetNames(), juce::StringArray { "Picker" });

    struct Case { float x; std::vector<float> expected; };
    // The value is truncated towards zero to give the index: 1.7 selects the second item, and -0.9
    // and NaN the first. An index beyond the items, such as 7, switches them all off but is still
    // reported. Huge values are limited to the int range, whose upper end rounds to 2147483648 as
    // a float.
    const std::vector<Case> cases {
        { 1.7f, { 0, 1, 0, 1 } },
        { 7.0f, { 0, 0, 0, 7 } },
        { -0.9f, { 1, 0, 0, 0 } },
        { std::numeric_limits<float>::quiet_NaN(), { 1, 0, 0, 0 } },
        { 1e20f, { 0, 0, 0, 2147483647.0f } },
        { -std::numeric_limits<float>::infinity(), { 0, 0, 0, -2147483648.0f } },
    };

    for (auto& c : cases)
    {
        send (message ("/pick", c.x));
        // Each message yields four entries, three items and then the selector. Taking them in
        // every round lets the next count start from zero.
        ASSERT_TRUE (test::pumpUntil ([&] { return listener->count() >= 4; }));
        const auto got = listener->take();
        ASSERT_EQ (got.size(), 4u);
        for (size_t j = 0; j < 4; ++j)
        {
            EXPECT_EQ (got[j].input, j < 3 ? itemIds[(int) j] : id);
            EXPECT_EQ (got[j].value, c.expected[j]) << "x " << c.x << " item " << j;
        }
    }
}

TEST_F (OscInterfaceTest, InputsAreListedInSortedSetsUnderTheirDisplayNames)
{
    // A name of nothing but spaces counts as no name, so the address is displayed instead.
    auto spaces = makeInput ("/spaces", 0, OSCInput::movement, "   ", "b set");
    auto named = makeInput ("/named", 0, OSCInput::event, "Named", "B set");
    auto setOne = makeInput ("/s1", 0, OSCInput::qualifierSet);
    auto setTwo = makeInput ("/s2", 0, OSCInput::qualifierSet);
    // Fixed identifiers make the sort order predictable. The last six characters sort the opposite
    // way to the whole identifiers, so the expected list shows that the visible set name decides.
    setOne.setProperty (ids::identifier, "OSC_0123456789bbbbbb", nullptr);
    setTwo.setProperty (ids::identifier, "OSC_9876543210aaaaaa", nullptr);
    auto unknown = makeInput ("/x", 0, 9, "Unknown", "A set");
    create ({ spaces, named, setOne, setTwo, unknown });

    auto unnamed = [] (const juce::ValueTree& n) { return "Unnamed Set [" + idOf (n).getLastCharacters (6) + "]"; };

    // Code-point order; an input of an unknown type makes no input, but its set is listed.
    const juce::StringArray expectedSets { "A set", "B set", "Unnamed Set [aaaaaa]", "Unnamed Set [bbbbbb]", "b set" };
    EXPECT_EQ (device->getInputSetNames().joinIntoString ("|"), expectedSets.joinIntoString ("|"));

    std::map<juce::String, std::pair<juce::String, int>> byName;
    test::runOnDeviceThread ([&]
    {
        for (auto* input : device->getInputs())
            byName[input->name] = { input->displayName, input->inputSetIndex };
    });

    EXPECT_EQ (byName[idOf (spaces)], std::make_pair (juce::String ("/spaces"), expectedSets.indexOf ("b set")));
    EXPECT_EQ (byName[idOf (named)], std::make_pair (juce::String ("Named"), expectedSets.indexOf ("B set")));
    // Uses count() because operator[] would insert an empty entry for the missing input.
    EXPECT_EQ (byName.count (idOf (unknown)), 0u);
    EXPECT_EQ (byName[idOf (setOne) + "_1"].second, expectedSets.indexOf (unnamed (setOne)));
    // Two plain inputs, plus three default items and a selector for each of the two qualifier
    // sets. The input of type 9 adds nothing.
    EXPECT_EQ (device->getNumInputs(), 2 + 4 + 4);

    EXPECT_EQ (OSCInput::getInputTypeName (1), "Event");
    EXPECT_EQ (OSCInput::getInputTypeName (2), "Qualifier");
    EXPECT_EQ (OSCInput::getInputTypeName (3), "Movement");
    EXPECT_EQ (OSCInput::getInputTypeName (4), "Qualifier Set");
    EXPECT_EQ (OSCInput::getInputTypeName (0), "NAME ERROR");
    EXPECT_EQ (OSCInput::getInputTypeName (5), "NAME ERROR");
}

TEST_F (OscInterfaceTest, RebuildsTellListenersAndTheTreeAndRemovedInputsGo)
{
    auto a = makeInput ("/a", 0, OSCInput::event, "A");
    auto b = makeInput ("/b", 0, OSCInput::event, "B");
    create ({ a, b });

    struct Heard : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
        {
            if (p == ids::deviceInputsUpdated)
                ++count;
        }
        int count = 0;
    } heard;
    // JUCE registers listeners on a particular ValueTree object, not on the shared data, so this
    // handle has to stay alive while `heard` is listening.
    auto node = device->getValueTree();
    node.addListener (&heard);

    listener->rebuilds = 0;
    node.getChildWithName (ids::OSCINPUTSET).removeChild (a, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return heard.count > 0; }));
    node.removeListener (&heard);

    EXPECT_EQ (listener->rebuilds.load(), 2);   // told once for each input it listened to
    EXPECT_EQ (device->getNumOscInputs(), 1);
    EXPECT_EQ (inputNames(), std::vector<juce::String> { idOf (b) });

    // Sent before "/b", so a value wrongly delivered for the removed input would already be in the
    // list when the wait below ends.
    send (message ("/a", 1.0f));
    send (message ("/b", 2.0f));
    ASSERT_TRUE (listener->waitFor (idOf (b)));
    const auto got = listener->take();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].value, 2.0f);
}

TEST_F (OscInterfaceTest, TheLatestMovementValueCanBecomeEitherEndOfTheRange)
{
    auto move = makeInput ("/move", 0, OSCInput::movement);
    create ({ move });

    send (message ("/move", 3.5f));
    ASSERT_TRUE (listener->waitFor (idOf (move)));

    // Sends a change message without storing a property, which makes it work as a button press.
    // The range takes the raw 3.5, not the 1.0 that clamping to the default range would give.
    move.sendPropertyChangeMessage (ids::setInputMaxValueToLatestValue);
    EXPECT_EQ ((double) move[ids::inputMaxValue], 3.5);

    send (message ("/move", -1.25f));
    // The first value has not been taken, so two entries mean that -1.25 has arrived.
    ASSERT_TRUE (test::pumpUntil ([&] { return listener->count() >= 2; }));
    move.sendPropertyChangeMessage (ids::setInputMinValueToLatestValue);
    EXPECT_EQ ((double) move[ids::inputMinValue], -1.25);
    EXPECT_FALSE (move.hasProperty (ids::setInputMinValueToLatestValue));

    // The new range is in use at once: 1.125 is the middle of -1.25 .. 3.5.
    listener->take();
    // The entries were cleared just before, otherwise waitFor() would return on an old value. The
    // result is (1.125 + 1.25) / (3.5 + 1.25) = 2.375 / 4.75 = 0.5.
    send (message ("/move", 1.125f));
    ASSERT_TRUE (listener->waitFor (idOf (move)));
    EXPECT_NEAR (listener->take().at (0).value, 0.5f, 1e-6f);
}

TEST_F (OscInterfaceTest, OscsendDrivesAnInput)
{
    auto fader = makeInput ("/fader", 1, OSCInput::movement);
    create ({ fader });

    // Needs the oscsend command-line tool. The tags "if" send int32 3 and then float32 0.5, and
    // the input reads argument 1, so 0.5 arrives unchanged in the default range.
    test::ChildProcess::run ({ "oscsend", "127.0.0.1", std::to_string (device->getBoundPort()), "/fader", "if", "3", "0.5" });
    ASSERT_TRUE (listener->waitFor (idOf (fader)));
    EXPECT_EQ (listener->take().at (0).value, 0.5f);
}

TEST_F (OscInterfaceTest, ABusyReceivePortIsRetriedUntilItIsFree)
{
    // Hold a port the way another program would.
    auto blocker = std::make_unique<juce::DatagramSocket> (false);
    ASSERT_TRUE (blocker->bindToPort (0));
    const int port = blocker->getBoundPort();

    create ({ makeInput ("/x", 0, OSCInput::event) }, 0);
    ASSERT_TRUE (device->isReceiving());

    // The bind attempt is made within this call, so its failure can be checked at once.
    // getReceivePort() gives the port asked for even though it is not bound, and the retry timer
    // keeps trying.
    juce::ValueTree (device->getValueTree()).setProperty (ids::receivePort, port, nullptr);
    EXPECT_EQ (device->getReceivePort(), port);
    EXPECT_FALSE (device->isReceiving());
    EXPECT_TRUE (device->isTimerRunning (OSCInterface::retryTimerId));

    // Still busy across a retry.
    test::pump (1700);
    EXPECT_FALSE (device->isReceiving());

    // Destroying the socket frees the port, so a later retry can succeed and stop the timer.
    blocker.reset();
    ASSERT_TRUE (test::pumpUntil ([&] { return device->isReceiving(); }, 6000));
    EXPECT_EQ (device->getBoundPort(), port);
    EXPECT_FALSE (device->isTimerRunning (OSCInterface::retryTimerId));

    // The input was passed to create() as a temporary, so its handle is fetched from the device's
    // tree.
    auto x = device->getValueTree().getChildWithName (ids::OSCINPUTSET).getChild (0);
    send (message ("/x", 1.0f));
    EXPECT_TRUE (listener->waitFor (idOf (x)));
}

//==============================================================================
// Inputs rebuilt while a sender floods the port: every value must reach the input it
// was sent to (the sanitizer builds check the memory side).
TEST_F (OscInterfaceTest, RebuildingUnderAFloodNeverMovesAValueToAnotherInput)
{
    auto a = makeInput ("/a", 0, OSCInput::event, "A", "M");
    auto b = makeInput ("/b", 0, OSCInput::event, "B", "M");
    auto q = makeInput ("/q", 0, OSCInput::qualifierSet, "Q");
    create ({ a, b, q });

    const auto port = device->getBoundPort();
    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };

    std::thread flood ([&]
    {
        // The thread has its own sender, so the fixture's is not shared between threads.
        OscDatagramSender floodSender;
        const auto ma = message ("/a", 1.0f), mb = message ("/b", 2.0f), mq = message ("/q", 1.0f);
        while (! stop.load())
        {
            floodSender.send (&ma, "127.0.0.1", port);
            floodSender.send (&mb, "127.0.0.1", port);
            floodSender.send (&mq, "127.0.0.1", port);
            sent += 3;
            // Pauses briefly after every 100 passes of three messages.
            if ((sent.load() % 300) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Inputs appear before and after the others, change set and go again.
    auto set = device->getValueTree().getChildWithName (ids::OSCINPUTSET);
    for (int round = 0; round < 60; ++round)
    {
        auto extra = device->addNewInput();
        // The new input is still a movement when it takes this address. Sending 1.0 gives 1.0 both
        // for a movement in the default range and for an event, so the check below holds whichever
        // type was active.
        extra.setProperty (ids::addressPattern, "/a", nullptr);
        extra.setProperty (ids::inputType, OSCInput::event, nullptr);
        // "A first" sorts before the set "M" and "Z last" after "Q", so the other sets' indices
        // shift in some rounds and not in others.
        extra.setProperty (ids::inputSet, round % 2 == 0 ? "A first" : "Z last", nullptr);
        // Switches between one item and three, so the number of inputs made for `q` changes as
        // well.
        q.setProperty (ids::qualifierSetItemNames, round % 3 == 0 ? "one" : "one, two, three", nullptr);
        test::pump (3);
        set.removeChild (extra, nullptr);
        test::pump (2);
    }

    stop = true;
    flood.join();
    // With the sender stopped, this lets work already queued for the device finish before the
    // entries are taken.
    ASSERT_TRUE (test::waitForDeviceJobs());

    const auto got = listener->take();
    // Guards against an empty pass: with hardly any values received, the comparison below would
    // prove nothing.
    EXPECT_GT (got.size(), 100u);

    // The value 1 sent to "/q" selects the second item, so "_2" is on, "_1" and "_3" are off and
    // the selector reports index 1. With a single item, "_1" is still 0 and the selector still 1,
    // so one table fits both layouts.
    std::map<juce::String, float> expected { { idOf (a), 1.0f }, { idOf (b), 2.0f },
                                             { idOf (q), 1.0f }, { idOf (q) + "_2", 1.0f },
                                             { idOf (q) + "_1", 0.0f }, { idOf (q) + "_3", 0.0f } };
    int wrong = 0, extraInputs = 0;
    for (auto& e : got)
    {
        auto it = expected.find (e.input);
        if (it == expected.end())
            ++extraInputs;   // the added inputs listen to "/a" too: 1.0 for them
        else if (it->second != e.value)
            ++wrong;
        if (it == expected.end() && e.value != 1.0f)
            ++wrong;
    }
    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (device->getNumOscInputs(), 3);
}
