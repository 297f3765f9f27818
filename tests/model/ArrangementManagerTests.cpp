/*
 * Binds ArrangementManager to a value tree, edits that tree or calls the manager, and checks that
 * tree and engine still agree. The tests build ARRANGEMENT and SCENE nodes, hand their root to
 * setValueTree and read results from the manager, the nodes and a few globals. Later tests cross
 * threads: an output switches scenes, two readers apply the active-scene rule during edits, and a
 * device value runs through to an output. The manager, the solo count and the current scene
 * activity are process-wide, so the fixture resets them after each test.
 */
#include "support/DeviceTestSupport.h"
#include "support/OutputTestSupport.h"

#include "devices/SceneSwitchOutputDevice.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "model/SoloManager.h"

#include <limits>
#include <thread>

using namespace vorlet::test;

namespace
{
    juce::ValueTree scene (const juce::String& title, bool startUp = false)
    {
        return juce::ValueTree ("SCENE", { { "Title", title }, { "IsStartUpScene", startUp } });
    }

    // ValueTree is a handle to a shared node, so a scene the caller keeps is the same node that
    // ends up in the arrangement, and later edits through it reach the bound tree.
    juce::ValueTree arrangement (const juce::String& name, std::initializer_list<juce::ValueTree> scenes, int current = 0)
    {
        juce::ValueTree a ("ARRANGEMENT", { { "Name", name }, { "CurrentScene", current } });
        for (auto& s : scenes)
            a.appendChild (s, nullptr);
        return a;
    }

    class ArrangementManagerTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            arrangements = ArrangementManager::getInstance();
        }

        // The managers go while the device thread fixture is still up; SafeDeleter's instance goes
        // last, after the base teardown.
        void TearDown() override
        {
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            // The activity and the solo count are globals, not part of the managers deleted above,
            // so they are cleared by hand or the next test would start with them.
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        // Asks the manager, not the root's "CurrentArrangement", so that a test can tell when the
        // stored index and the bound arrangement part ways.
        juce::String boundName() { return arrangements->getCurrentArrangement().getValueTree()["Name"].toString(); }
        juce::String currentSceneTitle() { return arrangements->getCurrentSceneTree()["Title"].toString(); }

        // Pumps the message loop after the call, so that work the switch leaves for the message
        // thread is done before a test looks.
        void switchTo (int index)
        {
            arrangements->setCurrentArrangement (index);
            pump (30);
        }

        ArrangementManager* arrangements = nullptr;
        juce::ValueTree root { "ARRANGEMENTMANAGER" };
    };
}

TEST_F (ArrangementManagerTest, AnEmptyNodeGetsOneArrangementWithOneActiveScene)
{
    // The root has no children here, so whatever the checks find below it was written by
    // setValueTree itself.
    arrangements->setValueTree (root);

    ASSERT_EQ (root.getNumChildren(), 1);
    EXPECT_EQ (root.getChild (0)["Name"].toString(), "New Arrangement");
    EXPECT_EQ (root.getChild (0).getNumChildren(), 1);
    EXPECT_EQ ((int) root["CurrentArrangement"], 0);
    EXPECT_EQ ((int) root.getChild (0)["CurrentScene"], 0);
    // Being active shows in two places: the scene's own flag and the global activity that the
    // engine reads.
    EXPECT_TRUE (arrangements->getCurrentArrangement().getScene (0)->isActive());
    EXPECT_NE (getCurrentSceneActivity(), nullptr);
}

TEST_F (ArrangementManagerTest, LoadingBindsTheFirstArrangementAndSaysSo)
{
    root.appendChild (arrangement ("A", {}), nullptr);
    root.appendChild (arrangement ("B", { scene ("B1") }), nullptr);
    root.appendChild (arrangement ("C", { scene ("C1") }), nullptr);
    // The stored index points at C, so binding A shows that loading does not follow it; the
    // property has to go from 2 to 0 to match.
    root.setProperty ("CurrentArrangement", 2, nullptr);

    arrangements->setValueTree (root);
    EXPECT_EQ (boundName(), "A");
    EXPECT_EQ (root.getChild (0).getNumChildren(), 1);       // a scene was added to it
    EXPECT_EQ ((int) root["CurrentArrangement"], 0);         // tree and engine agree
}

TEST_F (ArrangementManagerTest, AProjectReadFromAFileIsNotChangedByBeingLoaded)
{
    // A file gives every property as text; loading and showing it must not rewrite the
    // current scene, or the project reads as edited the moment it opens.
    auto read = arrangement ("A", { scene ("A1", true), scene ("A2") });
    // A var with the text "0" and one with the int 0 both read as 0 but differ in type, so
    // ValueTree takes storing the int over the text as a change and notifies.
    read.setProperty ("CurrentScene", "0", nullptr);
    root.appendChild (read, nullptr);
    root.setProperty ("CurrentArrangement", "0", nullptr);

    // A ValueTree listener also hears changes in the nodes below, so this one on the root collects
    // property names from arrangements and scenes too.
    struct Changes : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { changed.add (p.toString()); }
        juce::StringArray changed;
    } changes;
    // Added only after the nodes are built, so that setting them up is not recorded.
    root.addListener (&changes);

    arrangements->setValueTree (root);
    arrangements->getCurrentArrangement().setCurrentActiveScene (0);   // as the scene list does when shown
    pump (30);
    // The root is a fixture member and outlives this local listener, so it must be removed before
    // the test ends.
    root.removeListener (&changes);

    EXPECT_EQ (currentSceneTitle(), "A1");
    // Only "CurrentScene" is checked; other properties may be filled in by the load.
    EXPECT_FALSE (changes.changed.contains ("CurrentScene")) << changes.changed.joinIntoString (", ");
}

TEST_F (ArrangementManagerTest, SwitchingPicksTheFirstStartUpScene)
{
    root.appendChild (arrangement ("A", { scene ("A1"), scene ("A2", true) }), nullptr);
    root.appendChild (arrangement ("B", { scene ("B1"), scene ("B2", true), scene ("B3", true) }, 0), nullptr);
    arrangements->setValueTree (root);
    // Loading keeps the stored scene 0, although A2 is marked as the start-up scene; the start-up
    // rule is applied on a switch.
    EXPECT_EQ (currentSceneTitle(), "A1");

    switchTo (1);
    EXPECT_EQ (boundName(), "B");
    // B stores scene 0 and marks both B2 and B3, so B2 shows that the mark beats the stored index
    // and that the first mark wins.
    EXPECT_EQ (currentSceneTitle(), "B2");

    // Switching to the current arrangement changes nothing, its scene included.
    root.getChild (1).setProperty ("CurrentScene", 2, nullptr);
    // A switch that ran the start-up rule again would go back from B3 to B2.
    switchTo (1);
    EXPECT_EQ (currentSceneTitle(), "B3");

    // Out of range is ignored.
    switchTo (5);
    switchTo (-1);
    EXPECT_EQ (boundName(), "B");
}

TEST_F (ArrangementManagerTest, RemovalRebindsAsExpected)
{
    // Holds the index bound before the removal, the index removed, and the name and index that
    // must be current afterwards.
    struct Case { int current, removed; const char* expectedName; int expectedIndex; };
    const Case cases[] = {
        { 2, 2, "A", 0 },     // the current and last one: arrangement 0, its start-up scene
        { 1, 1, "C", 1 },     // the current, not last: the following one
        { 2, 0, "C", 1 },     // one before the current: the current one stays
        { 0, 2, "A", 0 },     // one after: nothing changes
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.removed);
        // Each case starts from a fresh node with three arrangements; the one manager is simply
        // bound to the next node.
        juce::ValueTree node ("ARRANGEMENTMANAGER");
        node.appendChild (arrangement ("A", { scene ("A1"), scene ("A2", true) }), nullptr);
        node.appendChild (arrangement ("B", { scene ("B1") }), nullptr);
        node.appendChild (arrangement ("C", { scene ("C1"), scene ("C2") }, 1), nullptr);
        arrangements->setValueTree (node);
        // Loading binds arrangement 0 whatever is stored, so the case's current one has to be
        // chosen by a switch.
        switchTo (c.current);

        // Indices close up after a removal: with C current at 2, removing A leaves C bound but
        // moves it to 1, while removing B when it is current brings C to the same index 1.
        node.removeChild (c.removed, nullptr);
        pump (30);
        EXPECT_EQ (boundName(), c.expectedName);
        EXPECT_EQ ((int) node["CurrentArrangement"], c.expectedIndex);
    }

    // Removing the last arrangement leaves a new one, never an empty project.
    juce::ValueTree node ("ARRANGEMENTMANAGER");
    arrangements->setValueTree (node);
    // Binding the empty node has already given it one arrangement, so this removes the only one.
    // The checks follow without pumping: the replacement must be there when removeChild returns.
    node.removeChild (0, nullptr);
    ASSERT_EQ (node.getNumChildren(), 1);
    // ValueTree equality means the same underlying node, so an equal copy would not pass.
    EXPECT_EQ (arrangements->getCurrentArrangement().getValueTree(), node.getChild (0));
    EXPECT_EQ (node.getChild (0).getNumChildren(), 1);
}

TEST_F (ArrangementManagerTest, MidiAssignmentsFollowTheirArrangements)
{
    root.appendChild (arrangement ("A", { scene ("A1") }), nullptr);
    root.appendChild (arrangement ("B", { scene ("B1") }), nullptr);
    // The last of the four fields is the one read back below as the record's number, 60.
    root.getChild (1).setProperty ("MidiAssignment", "Keys;1;2;60", nullptr);
    arrangements->setValueTree (root);

    ASSERT_NE (arrangements->getMidiAssignment (1), nullptr);
    EXPECT_EQ (arrangements->getMidiAssignment (1)->number, 60);
    // An arrangement without the property has no record at all, unlike one with unreadable text,
    // which has a record marked invalid.
    EXPECT_EQ (arrangements->getMidiAssignment (0), nullptr);

    // B moves to the front and A to index 1. A stays bound, and B's record must now be found at 0,
    // since records are looked up by position.
    root.moveChild (1, 0, nullptr);
    EXPECT_EQ (boundName(), "A");
    ASSERT_NE (arrangements->getMidiAssignment (0), nullptr);
    EXPECT_EQ (arrangements->getMidiAssignment (1), nullptr);

    // A bad text gives an invalid record; any rebuild ends a MIDI learn.
    arrangements->midiLearnArrangement = root.getChild (1);
    // Child 1 is A since the move, and it is also the arrangement being learned, so this one edit
    // checks both the invalid record and the end of the learn.
    root.getChild (1).setProperty ("MidiAssignment", "a;b;c", nullptr);
    EXPECT_FALSE (arrangements->getMidiAssignment (1)->isValid);
    EXPECT_FALSE (arrangements->midiLearnArrangement.isValid());
}

TEST_F (ArrangementManagerTest, CountsAndRemovesEverythingThatUsesADevice)
{
    // Builds a mapping input whose combination has one identifier per device, so that one input
    // can depend on several devices.
    auto makeInput = [] (juce::int64 id, std::initializer_list<int> devices)
    {
        juce::ValueTree in ("MAPPINGINPUT", { { "UniqueId", id } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        for (int d : devices)
            combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", d } }), nullptr);
        in.appendChild (combination, nullptr);
        return in;
    };

    // The scene is added as a bare node to an arrangement that is already bound. Its lists are not
    // made here, so the lookups below rely on the engine having added them on insertion.
    auto s = scene ("S1");
    arrangements->setValueTree (root);
    root.getChild (0).appendChild (s, nullptr);
    auto inputs = s.getChildWithName ("MAPPINGINPUTLIST");
    inputs.appendChild (makeInput (1, { 10001, 10002 }), nullptr);   // two devices
    inputs.appendChild (makeInput (2, { 10002 }), nullptr);
    inputs.appendChild (makeInput (3, { 10003 }), nullptr);

    // The chain goes down to the new identifier, sets its device and climbs back with getParent.
    // The temporary INSTRUMENT lives until the end of the statement, which keeps that parent valid
    // until it is appended.
    s.getChildWithName ("INSTRUMENTLIST").appendChild (
        juce::ValueTree ("INSTRUMENT").getOrCreateChildWithName ("INPUTIDENTIFIER", nullptr)
            .setProperty ("DeviceUniqueId", 10001, nullptr).getParent(), nullptr);

    juce::ValueTree feedback ("MAPPINGOUTPUT", { { "UniqueId", 9 } });
    feedback.appendChild (juce::ValueTree ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", 10001 } }), nullptr);
    s.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (feedback, nullptr);

    // Both cords end at output 9, which uses device 10001, but only input 1 uses that device
    // itself.
    Scene::connectNodes (s, 1, 9, 0, 0, nullptr);
    Scene::connectNodes (s, 3, 9, 0, 0, nullptr);

    // For 10001 these are input 1, the instrument and the feedback output; for 10002 inputs 1 and
    // 2. Cords are not counted, and an input with two devices counts for each.
    EXPECT_EQ (arrangements->countEntitiesThatUseDevice (10001), 3);
    EXPECT_EQ (arrangements->countEntitiesThatUseDevice (10002), 2);
    EXPECT_EQ (arrangements->countEntitiesThatUseDevice (12345), 0);

    arrangements->removeAllEntitiesThatUseDevice (12345);
    EXPECT_EQ (inputs.getNumChildren(), 3);

    // Input 1 goes as a whole, although it also uses 10002. Both cords go as well, the one from
    // the surviving input 3 included, because their output is gone.
    arrangements->removeAllEntitiesThatUseDevice (10001);
    EXPECT_EQ (inputs.getNumChildren(), 2);
    EXPECT_EQ (s.getChildWithName ("INSTRUMENTLIST").getNumChildren(), 0);
    EXPECT_EQ (s.getChildWithName ("MAPPINGOUTPUTLIST").getNumChildren(), 0);
    EXPECT_EQ (s.getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 0);

    arrangements->removeAllEntitiesThatUseDevice (10002);
    ASSERT_EQ (inputs.getNumChildren(), 1);
    EXPECT_EQ ((int) inputs.getChild (0)["UniqueId"], 3);
}

TEST_F (ArrangementManagerTest, SwitchingArrangementsRecountsSolo)
{
    auto soloed = scene ("A1");
    juce::ValueTree out ("MAPPINGOUTPUT", { { "Solo", true } });
    // The output has to be in the list before loading, since the solo count is taken from the
    // tree. Child 0 is the list just added.
    soloed.appendChild (juce::ValueTree ("MAPPINGOUTPUTLIST"), nullptr);
    soloed.getChild (0).appendChild (out, nullptr);
    root.appendChild (arrangement ("A", { soloed }), nullptr);
    root.appendChild (arrangement ("B", { scene ("B1") }), nullptr);
    // A stale count: B has no soloed output, so the switch must replace 5 by 0 instead of trusting
    // the stored number.
    root.getChild (1).setProperty ("SoloCount", 5, nullptr);

    arrangements->setValueTree (root);
    // The counts are read only once the queued device jobs have run.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ ((int) root.getChild (0)["SoloCount"], 1);
    EXPECT_EQ (globalSoloCount.load(), 1);

    switchTo (1);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ ((int) root.getChild (1)["SoloCount"], 0);
    EXPECT_EQ (globalSoloCount.load(), 0);
}

//==============================================================================
TEST_F (ArrangementManagerTest, SceneSwitchOutputSwitchesOncePerValueOnTheMessageThread)
{
    root.appendChild (arrangement ("A", { scene ("S1"), scene ("S2"), scene ("S3"), scene ("S4") }), nullptr);
    arrangements->setValueTree (root);
    auto& current = arrangements->getCurrentArrangement();

    // Count activations of the last scene through the tree: each switch sets "CurrentScene".
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
        {
            if (p == juce::Identifier ("CurrentScene"))
            {
                ++changes;
                // Once false this stays false, so a single change from another thread is enough to
                // fail the check.
                onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            }
        }
        int changes = 0;
        bool onMessageThread = true;
    } counter;
    // Listeners belong to the ValueTree object they were added to, not to the shared node. On the
    // temporary from getChild the counter would be lost at once, so a named handle keeps it
    // registered.
    auto watched = root.getChild (0);
    watched.addListener (&counter);

    // Scene numbers count from 1 here, so 4 means the scene at index 3, S4.
    juce::ValueTree node ("SCENESWITCHOUTPUT", { { "SceneToSwitchTo", 4 } });
    auto device = OutputDeviceFactory::build (node);
    ASSERT_NE (device, nullptr);
    device->setValueTree (node);

    for (float v : { 0.0f, 0.5f, 127.0f })
        ASSERT_TRUE (runOnDeviceThread ([&] { device->sendValueToOutput (v); }));
    // The values are sent on the device thread but the switch is made on the message thread, so it
    // only shows once messages are pumped.
    ASSERT_TRUE (pumpUntil ([&] { return (int) root.getChild (0)["CurrentScene"] == 3; }));
    // Pumps on after the first switch, so that a second one would be counted.
    pump (50);
    EXPECT_EQ (counter.changes, 1);          // the later two found the scene already current
    EXPECT_TRUE (counter.onMessageThread);
    EXPECT_TRUE (current.getScene (3)->isActive());

    EXPECT_EQ (SceneSwitchOutputDevice::getSceneTitle (node), "S4");
    // With four scenes, 5 is one past the last and 0 one below the first; both give an empty
    // title.
    node.setProperty ("SceneToSwitchTo", 5, nullptr);
    EXPECT_EQ (SceneSwitchOutputDevice::getSceneTitle (node), "");
    node.setProperty ("SceneToSwitchTo", 0, nullptr);
    EXPECT_EQ (SceneSwitchOutputDevice::getSceneTitle (node), "");

    // Numbers out of range, the lowest int and a number beyond int included, switch nowhere.
    for (juce::var target : { juce::var (5), juce::var (std::numeric_limits<int>::min()), juce::var (-1.0e300),
                              juce::var (1.0e300) })
    {
        // Taking 1 from the lowest int to get an index would overflow, and 1.0e300 has no int
        // value, so the number has to be checked before it is turned into an index.
        node.setProperty ("SceneToSwitchTo", target, nullptr);
        EXPECT_EQ (SceneSwitchOutputDevice::getSceneTitle (node), "");
        ASSERT_TRUE (runOnDeviceThread ([&] { device->sendValueToOutput (1.0f); }));
        pump (100);
        EXPECT_EQ ((int) root.getChild (0)["CurrentScene"], 3);
    }

    watched.removeListener (&counter);
}

//==============================================================================
TEST_F (ArrangementManagerTest, TheEngineReadsTheActiveSceneRuleSafelyWhileScenesChange)
{
    // The device thread keeps applying the active-scene rule (as mapping inputs do)
    // while the message thread switches arrangements and removes and adds scenes.
    for (int a = 0; a < 3; ++a)
    {
        auto arr = arrangement ("A" + juce::String (a), { scene ("1"), scene ("2"), scene ("3") });
        // Makes the middle scene of each arrangement global, so that the readers meet the rule
        // with and without such a scene.
        arr.getChild (1).setProperty ("IsGlobal", 1, nullptr);
        root.appendChild (arr, nullptr);
    }
    arrangements->setValueTree (root);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };

    // Each pass takes the activity into a local smart pointer before using it, so the object stays
    // alive even if the message thread replaces the current one meanwhile.
    auto reader = [&]
    {
        while (! stop.load())
        {
            auto current = getCurrentSceneActivity();
            sceneMayAct (current.get());
            reads.fetch_add (1);
        }
    };

    std::atomic<bool> readerQueued { false };
    // This job holds the device thread until stop is set, so waiting for device jobs before then
    // would wait on the reader itself.
    manager->callOnDeviceThread ([&] { readerQueued = true; reader(); });
    std::thread other (reader);

    // The fixed seed repeats the same edits on each run; only the interleaving of the threads
    // differs.
    juce::Random random (7);
    for (int i = 0; i < 60; ++i)
    {
        const int a = i % 3;
        switchTo (a);
        auto bound = arrangements->getCurrentArrangement().getValueTree();
        // nextInt needs a limit above zero, hence the jmax for an arrangement without scenes.
        Arrangement::removeScene (bound, random.nextInt (juce::jmax (1, bound.getNumChildren())));
        arrangements->getCurrentArrangement().addScene ({});
        // Gives -1 to 2: the three scenes, plus an index below the range.
        arrangements->getCurrentArrangement().setCurrentActiveScene (random.nextInt (4) - 1);
    }

    // Must come before the join and the wait, as both readers loop until they see it. They use
    // this function's locals by reference, so both have to finish before it returns.
    stop = true;
    other.join();
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (readerQueued.load());
    EXPECT_GT (reads.load(), 0);
}

//==============================================================================
TEST_F (ArrangementManagerTest, ADeviceValueTravelsFromASceneMappingInputToItsMappingOutput)
{
    RecordingOutputKind kind ("TESTOUTPUT");
    auto device = addFakeDevice (1);

    // One scene: a mapping input on the device's movement input, corded to a mapping
    // output with a recording output device.
    juce::ValueTree input ("MAPPINGINPUT", { { "UniqueId", 101 } });
    juce::ValueTree combination ("INPUTCOMBINATION");
    input.appendChild (combination, nullptr);
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);

    juce::ValueTree output ("MAPPINGOUTPUT", { { "UniqueId", 202 } });
    output.appendChild (juce::ValueTree ("TESTOUTPUT"), nullptr);

    // The scene is wired before it is loaded, so here the three lists must be made by hand for the
    // nodes and the cord to have a place.
    auto s = scene ("S1");
    s.appendChild (juce::ValueTree ("MAPPINGINPUTLIST"), nullptr);
    s.appendChild (juce::ValueTree ("MAPPINGOUTPUTLIST"), nullptr);
    s.appendChild (juce::ValueTree ("CONNECTEDNODELIST"), nullptr);
    s.getChildWithName ("MAPPINGINPUTLIST").appendChild (input, nullptr);
    s.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (output, nullptr);
    // The cord names its ends by UniqueId, 101 for the input and 202 for the output.
    Scene::connectNodes (s, 101, 202, 0, 0, nullptr);
    ASSERT_EQ (s.getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 1);

    root.appendChild (arrangement ("A", { s }), nullptr);
    project.appendChild (root, nullptr);
    arrangements->setValueTree (root);

    auto* bound = arrangements->getCurrentArrangement().getScene (0);
    ASSERT_NE (bound, nullptr);
    ASSERT_TRUE (bound->isActive());
    auto mappingInput = bound->getMappingInput (0);
    ASSERT_NE (mappingInput, nullptr);
    EXPECT_EQ (bound->getNumWiredCords(), 1);

    ASSERT_TRUE (waitForDeviceJobs());   // the combination subscribes to the device input
    ASSERT_EQ (mappingInput->getCombination()->getNumIdentifiers(), 1);

    for (float v : { 0.5f, 0.5f, 1.0f, 0.0f })
    {
        // Waits after each value, so that one has gone through the engine before the next is set.
        device->setInputValue (FakeDevice::inputId (0), v);
        ASSERT_TRUE (waitForDeviceJobs());
    }

    // Default ranges 0..1 -> 0..127; the repeated value is sent once; all on the engine's side.
    auto recorder = kind.latest();
    ASSERT_NE (recorder, nullptr);
    // Four values give three messages: 0.5 x 127 = 63.5 once for the pair, then 127 and 0.
    EXPECT_EQ (recorder->getValues(), (std::vector<float> { 63.5f, 127.0f, 0.0f }));
    for (auto& sent : recorder->getSent())
        EXPECT_NE (sent.thread, std::this_thread::get_id());
}
