/*
 * Checks how Scene and Arrangement follow their value trees: nodes and cords are built, rewired
 * and removed as the tree changes, and switching scenes queues initialisers and exit messages for
 * the device thread. Test inputs send values by hand and recording outputs store what arrives.
 * Tree edits happen on the message thread, so a test waits for the device jobs before it reads
 * recorded values. The fixtures also reset the process-wide state, such as the singletons, the
 * input factory, the current scene activity and the solo count.
 */
#include "support/DeviceTestSupport.h"
#include "support/OutputTestSupport.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/MappingOutput.h"
#include "model/Scene.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"

using namespace vorlet::test;

namespace
{
    const juce::Identifier testOutput { "TESTOUTPUT" };

    /** A mapping-input stand-in: two send ports, no receive port. */
    class TestInputNode : public SceneNode, public SafelyDeleted
    {
    public:
        // The id is read once and kept, so the tree must carry it before the node is built.
        explicit TestInputNode (const juce::ValueTree& t, std::shared_ptr<SceneActivity> s)
            : id ((juce::int64) t.getProperty ("UniqueId")), scene (std::move (s))
        {
            createPorts (0, 2);
        }

        // Ports are shared and can outlive the node, so the node takes itself off them before it
        // goes.
        ~TestInputNode() override { detachFromPorts(); }

        juce::int64 getUniqueId() const override { return id; }
        // Called by the deleter's detach job on the device thread, while the node is still whole.
        void prepareForRemoval() override        { disconnectAllSendPorts(); }

        /** Sends only while its scene may act, as a mapping input does. */
        void send (float v)
        {
            if (sceneMayAct (scene.get()))
                sendOutputValue (0, v);
        }

        const juce::int64 id;
        std::shared_ptr<SceneActivity> scene;
    };

    void useTestInputs()
    {
        // The factory is static and serves all scenes, so TearDown replaces it with an empty one.
        Scene::setMappingInputFactory ([] (juce::ValueTree& t, Scene& s)
        {
            // Has to come before the node is made, because the constructor copies the id into a
            // const member.
            if (! t.hasProperty ("UniqueId"))
                t.setProperty ("UniqueId", createUniqueId(), nullptr);
            auto node = std::make_shared<TestInputNode> (t, s.getActivity());
            // Taken before the move, which leaves node empty; both pointers refer to the same
            // object.
            SceneNode* n = node.get();
            return SceneObject::make (std::move (node), t, n);
        });
    }

    juce::ValueTree makeOutputTree (juce::int64 id, double value = 1.0, bool initialiser = false, bool exitMessage = false)
    {
        juce::ValueTree out ("MAPPINGOUTPUT");
        out.setProperty ("UniqueId", id, nullptr);
        out.setProperty ("OutputValue", value, nullptr);
        out.setProperty ("Initialiser", initialiser, nullptr);
        out.setProperty ("ExitMessage", exitMessage, nullptr);
        // The child's type matches the fixture's RecordingOutputKind, so the output gets a
        // recording device.
        out.appendChild (juce::ValueTree (testOutput), nullptr);
        return out;
    }

    juce::ValueTree makeSceneTree()
    {
        juce::ValueTree scene ("SCENE");
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST", "INSTRUMENTLIST", "SIGNALPROCESSORLIST" })
            scene.appendChild (juce::ValueTree (list), nullptr);
        return scene;
    }

    // A ValueTree is a handle to shared data: appending through this copy changes the caller's
    // scene, and the returned handle is the very node in the list.
    juce::ValueTree addInput (juce::ValueTree scene, juce::int64 id)
    {
        juce::ValueTree in ("MAPPINGINPUT");
        in.setProperty ("UniqueId", id, nullptr);
        scene.getChildWithName ("MAPPINGINPUTLIST").appendChild (in, nullptr);
        return in;
    }

    class SceneTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // Must be in place before a test builds a Scene, or its inputs would not be
            // TestInputNodes.
            useTestInputs();
        }

        void TearDown() override
        {
            // These singletons and the globals below outlive a single test, so each is reset here
            // to keep a current scene or a solo count from leaking into the next one.
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            UndoController::deleteInstance();
            Scene::setMappingInputFactory ({});
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            DeviceThreadTest::TearDown();
            // Objects still waiting for removal are released with the deleter, so it goes last.
            SafeDeleter::deleteInstance();
        }

        std::shared_ptr<TestInputNode> inputOf (Scene& s, int i)
        {
            // The cast back from void is unchecked; it holds only while the test factory builds
            // the inputs.
            return std::static_pointer_cast<TestInputNode> (std::shared_ptr<void> (s.getMappingInput (i)));
        }

        RecordingOutputKind kind { testOutput };
    };

    /** The recorded values of every test output, in build order. */
    std::vector<float> allValues (RecordingOutputKind& kind)
    {
        // Values are grouped by device, not by time: if the second device receives 5 before the
        // first receives 3, the result is 3, 5. Tests of the order between devices need onValue
        // instead.
        std::vector<float> v;
        for (auto& d : kind.built())
            for (auto x : d->getValues())
                v.push_back (x);
        return v;
    }
}

//==============================================================================
TEST_F (SceneTest, TitleDefaultsToItsPosition)
{
    juce::ValueTree arrangement ("ARRANGEMENT");
    arrangement.appendChild (juce::ValueTree ("SCENE"), nullptr);
    arrangement.appendChild (juce::ValueTree ("SCENE"), nullptr);
    juce::ValueTree third ("SCENE");
    arrangement.appendChild (third, nullptr);

    Scene scene (third);
    // The title is the index plus one, here 2 + 1. A scene without a parent fits the same sum with
    // index -1 and becomes "Scene 0".
    EXPECT_EQ (third["Title"].toString(), "Scene 3");
    EXPECT_EQ (Scene (juce::ValueTree ("SCENE")).getValueTree()["Title"].toString(), "Scene 0");
}

TEST_F (SceneTest, CordsConnectRegardlessOfLoadOrderAndNeverTwice)
{
    auto tree = makeSceneTree();
    Scene scene (tree);
    // send() drops values while the scene may not act, so without this nothing would be recorded
    // below.
    scene.setActive (true);

    // The cord arrives before its destination exists: nothing is wired yet.
    Scene::connectNodes (tree, 11, 22, 0, 0, nullptr);
    // The same cord again is not written, so the list still has one entry.
    Scene::connectNodes (tree, 11, 22, 0, 0, nullptr);
    EXPECT_EQ (tree.getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 1);
    addInput (tree, 11);
    tree.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (makeOutputTree (22), nullptr);
    EXPECT_EQ (scene.getNumWiredCords(), 0);

    // Adding the two end nodes has wired nothing by itself; the refresh goes through the cord
    // entries again and now finds both ends.
    scene.refreshFromTree();
    EXPECT_EQ (scene.getNumWiredCords(), 1);
    ASSERT_TRUE (runOnDeviceThread ([&] { inputOf (scene, 0)->send (0.25f); }));
    EXPECT_EQ (allValues (kind), std::vector<float> { 0.25f });

    // The same entry applied twice still delivers each value once.
    tree.getChildWithName ("CONNECTEDNODELIST").appendChild (
        tree.getChildWithName ("CONNECTEDNODELIST").getChild (0).createCopy(), nullptr);
    // One 0.5 arrives, not two, although the list now holds two equal entries. The copy was
    // appended directly because connectNodes would have refused it.
    ASSERT_TRUE (runOnDeviceThread ([&] { inputOf (scene, 0)->send (0.5f); }));
    EXPECT_EQ (allValues (kind), (std::vector<float> { 0.25f, 0.5f }));
}

TEST_F (SceneTest, RemovingAnInputTakesItsCordsAlongAndUndoRewiresThem)
{
    auto* undo = UndoController::getInstance();
    auto tree = makeSceneTree();
    auto input = addInput (tree, 11);
    tree.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (makeOutputTree (22), nullptr);
    // Connected without an undo manager, so the undo below takes back the removal and not this
    // setup.
    Scene::connectNodes (tree, 11, 22, 0, 0, nullptr);

    Scene scene (tree);
    scene.setActive (true);

    // The input and its cords have to go in one transaction, so that a single undo brings both
    // back.
    undo->beginNewTransaction ("Delete Selected Items");
    Scene::removeMappingInput (input, undo);
    EXPECT_EQ (scene.getNumMappingInputs(), 0);
    EXPECT_EQ (tree.getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 0);

    ASSERT_TRUE (undo->undo());
    EXPECT_EQ (scene.getNumMappingInputs(), 1);
    // The cord must be wired again whichever of the two, node or cord entry, returns to the tree
    // first.
    EXPECT_EQ (scene.getNumWiredCords(), 1);
    ASSERT_TRUE (runOnDeviceThread ([&] { inputOf (scene, 0)->send (0.5f); }));
    EXPECT_EQ (allValues (kind), std::vector<float> { 0.5f });

    ASSERT_TRUE (undo->redo());
    EXPECT_EQ (scene.getNumMappingInputs(), 0);
    EXPECT_EQ (scene.getNumWiredCords(), 0);
}

TEST_F (SceneTest, ACordThatClosesALoopIsNotWired)
{
    auto tree = makeSceneTree();
    // Two processors with one id each, so the cords below have real nodes at both ends.
    for (auto id : { 1, 2 })
    {
        juce::ValueTree p ("SIGNALPROCESSOR");
        p.setProperty ("UniqueId", id, nullptr);
        p.setProperty ("ProcessorId", "invert", nullptr);
        tree.getChildWithName ("SIGNALPROCESSORLIST").appendChild (p, nullptr);
    }

    Scene scene (tree);

    // Loops written straight into the tree (as a file may hold them) are never wired.
    auto cords = tree.getChildWithName ("CONNECTEDNODELIST");
    // Once 1 to 2 is wired, 2 to 1 would close a loop, and 1 to 1 is a loop in itself.
    for (auto [from, to] : { std::pair<int, int> { 1, 2 }, { 2, 1 }, { 1, 1 } })
        cords.appendChild (juce::ValueTree ("CONNECTEDNODE", { { "SourceUniqueId", from }, { "DestinationUniqueId", to },
                                                               { "SourcePortNumber", 0 }, { "DestinationPortNumber", 0 } }), nullptr);
    // The tree keeps all three entries; only the wiring leaves the loops out.
    EXPECT_EQ (cords.getNumChildren(), 3);
    EXPECT_LE (scene.getNumWiredCords(), 1);
}

TEST_F (SceneTest, ConnectingRefusesACordThatClosesALoopBeforeWritingIt)
{
    // No Scene is built and the lists hold no nodes: connectNodes and wouldCloseLoop work from the
    // cord entries alone.
    auto tree = makeSceneTree();
    auto cords = tree.getChildWithName ("CONNECTEDNODELIST");
    juce::UndoManager undo;

    Scene::connectNodes (tree, 1, 2, 0, 0, &undo);
    // The chain is now 1 to 2 to 3, which makes any cord from a later number back to an earlier
    // one a loop.
    Scene::connectNodes (tree, 2, 3, 0, 1, &undo);
    ASSERT_EQ (cords.getNumChildren(), 2);

    Scene::connectNodes (tree, 3, 1, 0, 0, &undo);    // through two processors back to the first
    Scene::connectNodes (tree, 2, 2, 1, 0, &undo);    // a processor into itself
    Scene::connectNodes (tree, 2, 1, 0, 0, &undo);
    EXPECT_EQ (cords.getNumChildren(), 2);
    // 2 already leads to 3, so a cord from 3 to 2 would close the ring. For 1 to 3 no path leads
    // from 3 back to 1.
    EXPECT_TRUE (Scene::wouldCloseLoop (tree, 3, 2));
    EXPECT_FALSE (Scene::wouldCloseLoop (tree, 1, 3));

    Scene::connectNodes (tree, 1, 3, 0, 0, &undo);    // a second path forward is no loop
    EXPECT_EQ (cords.getNumChildren(), 3);
}

TEST_F (SceneTest, MovedOutputIsTheOneRemoved)
{
    auto tree = makeSceneTree();
    auto list = tree.getChildWithName ("MAPPINGOUTPUTLIST");
    list.appendChild (makeOutputTree (1), nullptr);
    list.appendChild (makeOutputTree (2), nullptr);
    Scene scene (tree);

    // The order becomes 2, 1. Had the scene's objects not moved along with the nodes, removing
    // index 0 below would drop output 1 and leave the wrong one.
    list.moveChild (1, 0, nullptr);
    EXPECT_EQ (scene.getMappingOutput (0)->getUniqueId(), 2);
    list.removeChild (0, nullptr);
    ASSERT_EQ (scene.getNumMappingOutputs(), 1);
    EXPECT_EQ (scene.getMappingOutput (0)->getUniqueId(), 1);
}

TEST_F (SceneTest, ActivationSendsInitialisersOnceAndExitMessagesWhenLeft)
{
    auto a = makeSceneTree(), b = makeSceneTree();
    // The first output only has an exit message and the second only an initialiser, so 10 can come
    // only from leaving A and 20 only from entering B.
    a.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (makeOutputTree (1, 10.0, false, true), nullptr);
    b.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (makeOutputTree (2, 20.0, true, false), nullptr);
    Scene sceneA (a), sceneB (b);

    sceneA.setActive (true);
    // Setting the state a scene already has must queue nothing; the same goes for the second call
    // on B.
    sceneA.setActive (true);
    sceneA.setActive (false);     // exit message 10
    sceneB.setActive (true);      // initialiser 20
    sceneB.setActive (true);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (allValues (kind), (std::vector<float> { 10.0f, 20.0f }));

    // Asked for explicitly, an inactive scene still sends its initialisers.
    auto sent = kind.built()[1]->getNumValues();
    // B has no exit message, so leaving it adds no value and the one extra value comes from the
    // request below.
    sceneB.setActive (false);
    // Only notifies the listeners and stores nothing, so the name serves as a command and can be
    // sent again.
    b.sendPropertyChangeMessage ("SendInitialisers");
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (kind.built()[1]->getNumValues(), sent + 1);
}

TEST_F (SceneTest, AnOutputRemovedBeforeItsInitialiserRanStillSendsIt)
{
    auto tree = makeSceneTree();
    tree.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (makeOutputTree (1, 7.0, true), nullptr);
    Scene scene (tree);
    // Fetched now, because the output that uses the device is removed before the values are read.
    auto device = kind.latest();

    // Hold the device thread so that the initialiser job and the removal queue up.
    std::atomic<bool> release { false };
    // The job reads release by reference, so it must have finished before this test returns; the
    // wait below sees to that.
    manager->callOnDeviceThread ([&] { while (! release.load()) juce::Thread::sleep (1); });
    // Queued behind the held job, with the removal's work after it. The 7 arrives only if the
    // removed output stays usable until its initialiser has run.
    scene.setActive (true);
    tree.getChildWithName ("MAPPINGOUTPUTLIST").removeChild (0, nullptr);
    release = true;

    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (device->getValues(), std::vector<float> { 7.0f });
}

//==============================================================================
namespace
{
    class ArrangementTest : public SceneTest
    {
    protected:
        /** An arrangement of `n` scenes, each with one output that sends its index + 1 as
            initialiser and 100 + its index as exit message. */
        juce::ValueTree makeArrangementTree (int n)
        {
            // Outputs start with value 0 and have both flags set; setInitialiserAndExit gives them
            // distinct values. CurrentScene is left unset.
            juce::ValueTree arrangement ("ARRANGEMENT");
            for (int i = 0; i < n; ++i)
            {
                auto scene = makeSceneTree();
                scene.setProperty ("Title", "S" + juce::String (i + 1), nullptr);
                scene.getChildWithName ("MAPPINGOUTPUTLIST")
                     .appendChild (makeOutputTree (1000 + i, 0, true, true), nullptr);
                arrangement.appendChild (scene, nullptr);
            }
            return arrangement;
        }

        void setInitialiserAndExit (juce::ValueTree arrangement)
        {
            for (int i = 0; i < arrangement.getNumChildren(); ++i)
            {
                auto out = arrangement.getChild (i).getChildWithName ("MAPPINGOUTPUTLIST").getChild (0);
                // One value serves as both messages: the scene at index 1 sends 2 when entered and
                // 2 when left.
                out.setProperty ("OutputValue", i + 1, nullptr);
            }
        }

        // Counts the active scenes rather than stopping at the first, so two active at once would
        // show up.
        int activeScenes (Arrangement& a)
        {
            int n = 0;
            for (int i = 0; i < a.getNumScenes(); ++i)
                n += a.getScene (i)->isActive() ? 1 : 0;
            return n;
        }
    };
}

TEST_F (ArrangementTest, SwitchOrderQueuesInitialisersAndExitMessagesByIndex)
{
    // Exit messages are told apart by the value: each scene's output carries its number,
    // and both flags are set, so an initialiser and an exit message send the same value.
    auto tree = makeArrangementTree (4);
    setInitialiserAndExit (tree);
    tree.setProperty ("CurrentScene", 3, nullptr);
    Arrangement arrangement;
    arrangement.setValueTree (tree);
    // Binding activates scene 3 and sends its initialiser. The wait lets that value pass before
    // the recording below starts.
    ASSERT_TRUE (waitForDeviceJobs());

    std::vector<float> order;
    std::mutex m;
    // One list shared by the devices keeps the order in time, which allValues cannot show. The
    // values arrive on the device thread, hence the lock.
    for (auto& d : kind.built())
        d->onValue = [&] (float v) { std::lock_guard<std::mutex> l (m); order.push_back (v); };

    tree.setProperty ("CurrentScene", 1, nullptr);       // 3 -> 1: initialiser of 2nd first
    ASSERT_TRUE (waitForDeviceJobs());
    tree.setProperty ("CurrentScene", 3, nullptr);       // 1 -> 3: exit of 2nd first
    ASSERT_TRUE (waitForDeviceJobs());

    std::lock_guard<std::mutex> l (m);
    // Going down, the initialiser 2 of scene 1 precedes the exit message 4 of scene 3; going up,
    // the exit message 2 precedes the initialiser 4. The lower index comes first both times.
    EXPECT_EQ (order, (std::vector<float> { 2.0f, 4.0f, 2.0f, 4.0f }));
}

TEST_F (ArrangementTest, SetCurrentActiveSceneIsPostedAndRangeChecked)
{
    auto tree = makeArrangementTree (2);
    Arrangement arrangement;
    arrangement.setValueTree (tree);

    // With two scenes only 0 and 1 are valid, so -1 and 2 must be dropped and only the last call
    // takes effect.
    arrangement.setCurrentActiveScene (-1);
    arrangement.setCurrentActiveScene (2);
    arrangement.setCurrentActiveScene (1);
    EXPECT_EQ ((int) tree["CurrentScene"], -1);           // nothing happens before the loop runs
    ASSERT_TRUE (pumpUntil ([&] { return (int) tree["CurrentScene"] == 1; }));
    // Gives a wrongly posted call time to arrive and change the number again.
    pump (50);
    EXPECT_EQ ((int) tree["CurrentScene"], 1);
    EXPECT_TRUE (arrangement.getScene (1)->isActive());
    EXPECT_EQ (activeScenes (arrangement), 1);
    // The process-wide activity has to follow the switch too, since nodes ask it whether their
    // scene may act.
    EXPECT_EQ (getCurrentSceneActivity(), arrangement.getScene (1)->getActivity());
}

TEST_F (ArrangementTest, AddingAndCopyingScenes)
{
    juce::ValueTree tree ("ARRANGEMENT");
    Arrangement arrangement;
    arrangement.setValueTree (tree);

    // The first scene of an empty arrangement becomes current; the second one below leaves the
    // current scene alone.
    arrangement.addScene ({});
    EXPECT_EQ ((int) tree["CurrentScene"], 0);
    EXPECT_TRUE (arrangement.getScene (0)->isActive());
    arrangement.addScene ("Second");
    EXPECT_EQ ((int) tree["CurrentScene"], 0);
    EXPECT_EQ ((int) tree["NumScenes"], 2);
    EXPECT_EQ (tree.getChild (1)["Title"].toString(), "Second");

    // Set on the source so that the check below can show that the copy does not take the flag
    // over.
    tree.getChild (1).setProperty ("IsStartUpScene", true, nullptr);
    // The first flag decides about the "Copy of " prefix; without it the title stays "Second".
    arrangement.addSceneCopy (tree.getChild (1), true, false);
    arrangement.addSceneCopy (tree.getChild (1), false, false);
    EXPECT_EQ (tree.getChild (2)["Title"].toString(), "Copy of Second");
    EXPECT_EQ (tree.getChild (3)["Title"].toString(), "Second");
    EXPECT_FALSE ((bool) tree.getChild (2)["IsStartUpScene"]);
    EXPECT_EQ (arrangement.getNumScenes(), 4);
}

TEST_F (ArrangementTest, ASceneCopiedIntoAnArrangementWithoutACurrentSceneBecomesCurrent)
{
    // Pasted or duplicated into an empty arrangement, or one whose current scene went.
    juce::ValueTree source ("SCENE", { { "Title", "Verse" } });
    for (int stale : { -1, 5 })
    {
        SCOPED_TRACE (stale);
        juce::ValueTree tree ("ARRANGEMENT", { { "CurrentScene", stale } });
        Arrangement arrangement;
        arrangement.setValueTree (tree);
        // Written again after binding, so the case starts from the stale number whatever binding
        // has made of it.
        tree.setProperty ("CurrentScene", stale, nullptr);

        arrangement.addSceneCopy (source, true, false);
        // Neither -1 nor 5 names a scene here, so the copy at index 0 takes over.
        EXPECT_EQ ((int) tree["CurrentScene"], 0);
        EXPECT_EQ (tree.getChild (0)["Title"].toString(), "Copy of Verse");
        ASSERT_NE (arrangement.getScene (0), nullptr);
        EXPECT_TRUE (arrangement.getScene (0)->isActive());

        // With a current scene, a copy does not take over unless asked to.
        arrangement.addSceneCopy (source, true, false);
        EXPECT_EQ ((int) tree["CurrentScene"], 0);
    }
}

TEST_F (ArrangementTest, RemovingScenesKeepsTheCurrentSceneAndRenumbersSwitches)
{
    // Table: scenes, current, removed index -> current afterwards and the scene active.
    struct Case { int scenes, current, removed, expectedCurrent; const char* expectedTitle; };
    const Case cases[] = {
        { 1, 0, 0, -1, "" },        // the only scene
        { 3, 2, 2,  1, "S2" },      // the current and last scene: the one before it
        { 3, 1, 1,  1, "S3" },      // the current, not last: the following one
        { 3, 2, 0,  1, "S3" },      // before the current one: the current scene stays
        { 3, 0, 2,  0, "S1" },      // after the current one: nothing changes
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scenes) + " " + juce::String (c.current) + " " + juce::String (c.removed));
        auto tree = makeArrangementTree (c.scenes);
        tree.setProperty ("CurrentScene", c.current, nullptr);
        Arrangement arrangement;
        arrangement.setValueTree (tree);

        // Static and given only the tree; the bound arrangement has to follow through its
        // listener.
        Arrangement::removeScene (tree, c.removed);
        // Removing the current scene 1 of three leaves the number at 1, yet it now means S3.
        // Writing an equal value tells tree listeners nothing, so the checks on the active scene
        // matter most in this case.
        EXPECT_EQ ((int) tree["CurrentScene"], c.expectedCurrent);
        EXPECT_EQ (activeScenes (arrangement), c.expectedCurrent >= 0 ? 1 : 0);

        if (c.expectedCurrent >= 0)
        {
            EXPECT_TRUE (arrangement.getScene (c.expectedCurrent)->isActive());
            EXPECT_EQ (tree.getChild (c.expectedCurrent)["Title"].toString(), c.expectedTitle);
            EXPECT_EQ (getCurrentSceneActivity(), arrangement.getScene (c.expectedCurrent)->getActivity());
        }
        else
        {
            // With no scene left the global must be cleared, or it would go on naming the activity
            // of a removed scene.
            EXPECT_EQ (getCurrentSceneActivity(), nullptr);
        }
    }

    // Scene-switch targets: 3 becomes 2 when scene 1, 2 or 3 goes, stays 3 for scene 4;
    // 1 becomes 0 when the first scene goes.
    for (int removed = 0; removed < 4; ++removed)
    {
        auto tree = makeArrangementTree (5);
        auto sw3 = juce::ValueTree ("SCENESWITCHOUTPUT", { { "SceneToSwitchTo", 3 } });
        auto sw1 = juce::ValueTree ("SCENESWITCHOUTPUT", { { "SceneToSwitchTo", 1 } });
        // The switches sit in the fifth scene, which the loop does not remove, so their handles
        // stay part of the tree.
        auto outputs = tree.getChild (4).getChildWithName ("MAPPINGOUTPUTLIST");
        outputs.getChild (0).appendChild (sw3, nullptr);
        outputs.getChild (0).appendChild (sw1, nullptr);

        Arrangement::removeScene (tree, removed);
        // Removing index 2 turns 3 into 2. Removing index 3 takes the target itself: the number
        // stays and now means the scene that followed.
        EXPECT_EQ ((int) sw3["SceneToSwitchTo"], removed < 3 ? 2 : 3);
        EXPECT_EQ ((int) sw1["SceneToSwitchTo"], removed == 0 ? 0 : 1);
    }
}

TEST_F (ArrangementTest, RebindingSendsNoExitMessagesAndHandsOverTheSoloCount)
{
    auto first = makeArrangementTree (2);
    setInitialiserAndExit (first);
    first.setProperty ("CurrentScene", 1, nullptr);
    // Set before binding, so the count of 1 below comes from activating a scene that already holds
    // a solo.
    first.getChild (1).getChildWithName ("MAPPINGOUTPUTLIST").getChild (0).setProperty ("Solo", true, nullptr);

    Arrangement arrangement;
    arrangement.setValueTree (first);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (globalSoloCount.load(), 1);
    EXPECT_EQ (allValues (kind), std::vector<float> { 2.0f });

    auto second = makeArrangementTree (1);
    // The old scene's output has its exit flag set, so an exit message would show up as a second 2
    // in the last check.
    arrangement.setValueTree (second);
    ASSERT_TRUE (waitForDeviceJobs());
    // The solo belonged to the scene that was let go, so its share of the global count must go
    // with it.
    EXPECT_EQ (globalSoloCount.load(), 0);
    EXPECT_EQ (activeScenes (arrangement), 0);             // "CurrentScene" -1 there
    EXPECT_EQ (allValues (kind), std::vector<float> { 2.0f });
}
