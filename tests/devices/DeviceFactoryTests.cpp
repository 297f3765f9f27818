/*
 * Checks how the manager turns a ValueTree node into a device by looking up its type in the
 * factory's table. The fixture fills the table's rows with fakes, and the tests then pass nodes to
 * createDevice or a whole tree to loadDeviceList. Afterwards they compare four things that must
 * agree: the device list, the id map, the nodes in the tree and the notice sent when a device is
 * added. The display names are a table of their own and need neither fixture nor manager.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"

using namespace vorlet::test;

namespace
{
    class DeviceFactoryTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // Runs before each test of the fixture, so a row that one test fills with its own
            // builder holds a plain fake again in the next.
            for (auto& type : DeviceFactory::getDeviceTypes())
                registerFakeDeviceType (type, 1);
        }
    };

    /** Counts "DeviceAdded" heard anywhere below the node it listens to. */
    struct AddedWatcher : juce::ValueTree::Listener
    {
        // A ValueTree listener also hears about changes in child nodes, so listening at the
        // project is enough. Other properties, such as an id written during creation, are not
        // counted.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
        {
            if (id != DeviceManagerIds::deviceAdded)
                return;
            ++count;
            // Runs inside the notification, so a test can see what the manager holds at that very
            // moment.
            if (onAdded)
                onAdded (tree);
        }
        int count = 0;
        std::function<void (juce::ValueTree&)> onAdded;
    };

    juce::ValueTree deviceNode (const juce::var& type)
    {
        juce::ValueTree node (DeviceIds::DEVICE);
        // A void type leaves the property out altogether, which is a different case from a
        // property holding an empty text.
        if (! type.isVoid())
            node.setProperty (DeviceIds::deviceType, type, nullptr);
        return node;
    }
}

TEST_F (DeviceFactoryTest, TheTableHasThirteenRowsInOrderAndRefusesOtherTexts)
{
    const juce::StringArray expected { "PexaGloveV2Device", "OscInterfaceDevice", "MidiInterfaceDevice", "TrembaDevice",
                                       "HalvoGloveDevice", "MicrobitDevice", "XsensSuitDevice", "LeapMotionDevice",
                                       "GenkiWaveDevice", "VantorDevice", "IMUMocapDevice", "SpectaclesDevice", "KelmarDevice" };
    EXPECT_EQ (DeviceFactory::getDeviceTypes(), expected);
    // The set of rows is fixed: registering can change the builder of a listed type but cannot add
    // a type, and the refusal shows as false.
    EXPECT_FALSE (DeviceFactory::registerDeviceClass ("PexaGloveDevice", [] (juce::ValueTree&) { return std::shared_ptr<Device>(); }));
    EXPECT_FALSE (DeviceFactory::registerDeviceClass ("FakeDevice", [] (juce::ValueTree&) { return std::shared_ptr<Device>(); }));
}

TEST_F (DeviceFactoryTest, EveryRowBuildsItsKind)
{
    for (auto& type : DeviceFactory::getDeviceTypes())
    {
        auto node = deviceNode (type);
        manager->createDevice (node);
        // The node was made without an id, so the id read here is the one createDevice wrote into
        // it.
        auto d = manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]);
        ASSERT_NE (d, nullptr) << type;
        EXPECT_EQ (d->getDeviceType(), type);
    }
    EXPECT_EQ (manager->getNumDevices(), 13);
}

TEST_F (DeviceFactoryTest, TextsOutsideTheTableBuildNothing)
{
    AddedWatcher watcher;
    // JUCE ties a listener to the ValueTree object it was added to, not to the shared node
    // beneath, so a named handle has to stay alive while the test listens.
    juce::ValueTree watched (project);   // after the watcher: lets go of it on every way out
    watched.addListener (&watcher);

    // Matching is exact and minds upper and lower case. The list covers changed case, names that
    // have a display name but no row, an empty text, a number and a node with no type at all.
    const juce::var texts[] = { "kelmardevice", "KELMARDEVICE", "PexaGloveDevice", "GenericPexaGlove", "", "FakeDevice", 13, juce::var() };
    for (auto& text : texts)
    {
        SCOPED_TRACE (text.toString());
        auto node = deviceNode (text);
        // A deep copy, so the later comparison shows that a refused node was not even given an id.
        auto before = node.createCopy();
        manager->createDevice (node);

        EXPECT_EQ (manager->getNumDevices(), 0);
        EXPECT_TRUE (node.isEquivalentTo (before));
        EXPECT_FALSE (node.getParent().isValid());
    }

    // An invalid tree has no type to look up and must likewise leave no child and send no notice.
    juce::ValueTree invalid;
    manager->createDevice (invalid);

    EXPECT_EQ (manager->getDeviceListTree().getNumChildren(), 0);
    EXPECT_EQ (watcher.count, 0);
}

TEST_F (DeviceFactoryTest, ANewDeviceIsListedMappedAppendedThenAnnouncedOnce)
{
    AddedWatcher watcher;
    juce::ValueTree watched (project);   // after the watcher: lets go of it on every way out
    watched.addListener (&watcher);

    auto existing = deviceNode ("KelmarDevice");   // something already there
    manager->createDevice (existing);
    // Adding the first device raised the count too, so it starts again from zero and covers the
    // second device alone.
    watcher.count = 0;

    // Starts false, so the test also fails if no announcement comes.
    bool listedAndMappedWhenAnnounced = false;
    watcher.onAdded = [&] (juce::ValueTree& tree)
    {
        const int id = tree[DeviceIds::deviceUniqueId];
        auto d = manager->getDeviceWithId (id);   // message thread: the id map
        listedAndMappedWhenAnnounced = d != nullptr && manager->getDevices().contains (d)
                                        && tree.getParent() == manager->getDeviceListTree();
    };

    auto node = deviceNode ("GenkiWaveDevice");
    manager->createDevice (node);

    EXPECT_EQ (watcher.count, 1);
    EXPECT_TRUE (listedAndMappedWhenAnnounced);
    auto list = manager->getDeviceListTree();
    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (1), node);   // appended last
    EXPECT_FALSE (node.hasProperty (DeviceManagerIds::deviceAdded));   // a notification, not a property
}

TEST_F (DeviceFactoryTest, DeviceCreatedRunsOnceBeforeTheDeviceIsListed)
{
    int calls = 0;
    // Starts true, so the test also fails if the hook is not called.
    bool listedDuringCall = true;

    DeviceFactory::registerDeviceClass ("MicrobitDevice", [&] (juce::ValueTree& tree) -> std::shared_ptr<Device>
    {
        auto d = std::make_shared<FakeDevice> (tree, 1, InputKind::movement, "MicrobitDevice");
        // The hook is attached after the fake has been constructed, so it can only catch a call
        // made once the builder has returned and a shared owner exists.
        d->onDeviceCreated = [&] (FakeDevice& self)
        {
            ++calls;
            // Looks in both the list and the id map, since the device must not be reachable
            // through either one yet.
            listedDuringCall = manager->getNumDevices() > 0 || manager->getDeviceWithId (self.getUniqueId()) != nullptr;
            self.weak_from_this().lock();   // usable from here on
        };
        return d;
    });

    auto node = deviceNode ("MicrobitDevice");
    manager->createDevice (node);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (listedDuringCall);
    EXPECT_EQ (manager->getNumDevices(), 1);
}

TEST_F (DeviceFactoryTest, LoadingAProjectBuildsEveryChildInOrderWithoutMovingNodes)
{
    juce::ValueTree root ("VORLET");
    juce::ValueTree list (DeviceManagerIds::DEVICEMANGER);
    root.appendChild (list, nullptr);

    // The unknown type stands between known ones to show that it is passed over without ending the
    // load: four nodes give three devices, and the two after the gap keep their own ids.
    const juce::StringArray types { "XsensSuitDevice", "UnknownThing", "TrembaDevice", "SpectaclesDevice" };
    const int ids[] = { 20001, 20002, 20003, 20004 };
    for (int i = 0; i < types.size(); ++i)
    {
        auto n = deviceNode (types[i]);
        n.setProperty (DeviceIds::deviceUniqueId, ids[i], nullptr);
        list.appendChild (n, nullptr);
    }
    auto before = list.createCopy();

    manager->loadDeviceList (root);

    auto devices = manager->getDevices();
    ASSERT_EQ (devices.size(), 3);
    EXPECT_EQ (devices[0]->getUniqueId(), 20001);   // stored ids are kept
    EXPECT_EQ (devices[1]->getUniqueId(), 20003);
    EXPECT_EQ (devices[2]->getUniqueId(), 20004);

    ASSERT_EQ (list.getNumChildren(), 4);   // nothing moved or duplicated; the unknown node stays
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((int) list.getChild (i)[DeviceIds::deviceUniqueId], ids[i]);
    // Comparing ValueTrees with == asks whether they are the same node, so the device works on the
    // loaded node itself. The next check uses isEquivalentTo, which compares contents with the
    // earlier copy.
    EXPECT_EQ (list.getChild (0), devices[0]->getValueTree());
    EXPECT_TRUE (list.getChild (1).isEquivalentTo (before.getChild (1)));
}

TEST_F (DeviceFactoryTest, TwoNodesWithTheSameIdGiveTwoDevicesAndTheMapKeepsTheLater)
{
    auto first = deviceNode ("LeapMotionDevice");
    first.setProperty (DeviceIds::deviceUniqueId, 30000, nullptr);
    auto second = deviceNode ("VantorDevice");
    second.setProperty (DeviceIds::deviceUniqueId, 30000, nullptr);

    // Both devices enter the list, but the map has one place for 30000 and the second call
    // overwrites it, so the lookup gives the Vantor device.
    manager->createDevice (first);
    manager->createDevice (second);

    EXPECT_EQ (manager->getNumDevices(), 2);
    ASSERT_NE (manager->getDeviceWithId (30000), nullptr);
    EXPECT_EQ (manager->getDeviceWithId (30000)->getDeviceType(), "VantorDevice");
}

TEST_F (DeviceFactoryTest, ANodeAlreadyInsideTheListIsNotAppendedAgain)
{
    auto node = deviceNode ("IMUMocapDevice");
    // The node has its parent before the device exists, as when a project is loaded. createDevice
    // must build the device and leave the node where it is, so one child remains.
    manager->getDeviceListTree().appendChild (node, nullptr);
    manager->createDevice (node);
    EXPECT_EQ (manager->getDeviceListTree().getNumChildren(), 1);
    EXPECT_EQ (manager->getNumDevices(), 1);
}

TEST (DeviceDisplayNamesTest, Table)
{
    // The thirteen types of the factory table come first, then two names that have a display name
    // but cannot be built. The last three are unknown and fall back to the error text; a name in
    // the wrong case is unknown too.
    const std::pair<const char*, const char*> rows[] = {
        { "PexaGloveV2Device", "Pexa Glove" }, { "OscInterfaceDevice", "OSC Interface" },
        { "MidiInterfaceDevice", "MIDI Interface" }, { "TrembaDevice", "Tremba" },
        { "HalvoGloveDevice", "Pexa Glove" }, { "MicrobitDevice", "Microbit" },
        { "XsensSuitDevice", "Xsens" }, { "LeapMotionDevice", "Leap Motion" },
        { "GenkiWaveDevice", "Genki Wave" }, { "VantorDevice", "Vantor" },
        { "IMUMocapDevice", "IMU Mocap" }, { "SpectaclesDevice", "Spectacles" },
        { "KelmarDevice", "Kelmar" }, { "GenericPexaGlove", "Pexa Glove" },
        { "PexaGloveDevice", "Pexa Glove (quorvel)" },
        { "Nonsense", "NAME-ERROR" }, { "", "NAME-ERROR" }, { "kelmardevice", "NAME-ERROR" },
    };
    for (auto& [type, name] : rows)
        EXPECT_EQ (DeviceFactory::getDisplayName (type), name) << type;
    // Thirteen types plus two extra names make 15. The size is read after the failed lookups, so
    // it also shows that asking for an unknown name adds no entry.
    EXPECT_EQ (DeviceFactory::getDisplayNames().size(), 15u);
}
