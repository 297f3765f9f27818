/*
 * Checks how a mapping input turns movements and events into values on its two send ports, port 0
 * for the main value and port 1 for the alternative one. Tests either call the input's callbacks
 * through the fixture's short helpers, which act on the calling thread, or drive a fake device and
 * wait for its jobs before checking. Settings are edited on the node and take effect on the live
 * input, while the shared SceneActivity decides whether values may leave. A recorder on each port
 * collects the values, and take() empties it, so a check covers only what was sent since the
 * previous one.
 */
#include "support/DeviceTestSupport.h"
#include "support/OutputTestSupport.h"

#include "model/InvertProcessor.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "model/ProcessorFactory.h"
#include "model/SignalProcessor.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

using namespace vorlet::test;

namespace
{
    /** A receive port that records what arrives on it, and on which thread. */
    struct PortRecorder : ReceivePort::Listener
    {
        PortRecorder() { port->addListener (this); }
        // The port is shared and can outlive the recorder, so the listener has to be removed here.
        ~PortRecorder() override { port->removeListener (this); }

        // Values can arrive on the device thread while the test thread reads, so the lock guards
        // both vectors and keeps their entries paired.
        void receivePortValueReceived (int, float value) override
        {
            std::lock_guard<std::mutex> l (lock);
            values.push_back (value);
            threads.push_back (std::this_thread::get_id());
        }

        // Copying and clearing under one lock means a value that arrives meanwhile is kept for the
        // next call and not lost.
        std::vector<float> take()
        {
            std::lock_guard<std::mutex> l (lock);
            auto v = values;
            values.clear();
            threads.clear();
            return v;
        }

        // Leaves the values in place, which suits polling in pumpUntil before a final take().
        size_t size() { std::lock_guard<std::mutex> l (lock); return values.size(); }

        std::shared_ptr<ReceivePort> port = std::make_shared<ReceivePort> (0);
        std::mutex lock;
        std::vector<float> values;
        std::vector<std::thread::id> threads;
    };

    /** Records the notifications sent on a node. */
    struct NotificationRecorder : juce::ValueTree::Listener
    {
        // JUCE keeps listeners with the ValueTree object they were added to, not with the shared
        // node. Listening through the recorder's own copy makes it last exactly as long as the
        // recorder.
        explicit NotificationRecorder (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~NotificationRecorder() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
        {
            // JUCE also reports changes in child nodes to a parent's listeners. Those are skipped,
            // so an edit inside the combination does not count as a notification on the node
            // itself.
            if (t == tree)
                names.add (p.toString());
        }

        juce::ValueTree tree;
        juce::StringArray names;
    };

    class MappingInputTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            sceneFlags->active = true;
            SignalMonitor::getInstance().reset();
        }

        void TearDown() override
        {
            setCurrentSceneActivity (nullptr);
            SignalMonitor::getInstance().reset();
            // Released before the base fixture takes down the device support that the input works
            // with.
            input.reset();
            DeviceThreadTest::TearDown();
        }

        /** A mapping input on `tree` in the test's scene, with both ports recorded. */
        void make (juce::ValueTree t = juce::ValueTree ("MAPPINGINPUT"))
        {
            // May be called several times in a test: the default argument makes a fresh node for
            // each call, and the assignment below lets go of the previous input while the same two
            // recorders are connected to the new one.
            tree = t;
            input = std::make_shared<MappingInput> (tree, sceneFlags);
            input->getSendPort (0)->addReceivePort (port0.port);
            input->getSendPort (1)->addReceivePort (port1.port);
        }

        // These four pass the input's own combination and run on the calling thread, so unless a
        // ramp or a queued job is involved the ports can be checked at once.
        void move (float v)     { input->movementInputReceived (input->getCombination(), v); }
        void event (float v)    { input->eventTriggered (input->getCombination(), v); }
        void release()          { input->eventReleased (input->getCombination()); }
        void end()              { input->movementEnded (input->getCombination()); }

        std::shared_ptr<SceneActivity> sceneFlags = std::make_shared<SceneActivity>();
        juce::ValueTree tree;
        std::shared_ptr<MappingInput> input;
        PortRecorder port0, port1;
    };
}

TEST_F (MappingInputTest, ANewNodeGetsItsPropertiesAndACombination)
{
    make();

    const char* expected[] = {
        "UniqueId", "LabelColour", "InputMin", "InputMax", "OutputMin", "OutputMax", "WarpFactor",
        "OutputValue", "AltOutputValue", "OutputVelocitySensitive", "AltOutputVelocitySensitive",
        "ToggleMode", "MovementThreshold", "MovementThresholdEnabled", "ThresholdOnsetValue",
        "ThresholdReleaseValue", "ShouldSendValueOnThresholdOnset", "ShouldSendValueOnThresholdRelease",
        "InputValueMode", "ShouldSendResetMessages", "ResetMessageValue",
        "ResetMessageRampTimeInMilliseconds", "Name", "ShouldAutoGenerateName", "Type"
    };

    // Guards the loop below, which would read past the expected array if the node had extra
    // properties.
    ASSERT_EQ (tree.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < tree.getNumProperties(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), expected[i]);

    EXPECT_EQ (tree["Name"].toString(), "New Mapping Input");
    // An empty combination counts as type 1, the same as one that holds a movement input.
    EXPECT_EQ ((int) tree["Type"], 1);
    EXPECT_TRUE (tree.getChildWithName ("INPUTCOMBINATION").isValid());
    EXPECT_EQ (input->getCombination()->getValueTree(), tree.getChildWithName ("INPUTCOMBINATION"));
    EXPECT_EQ (input->getUniqueId(), (juce::int64) tree["UniqueId"]);
    EXPECT_EQ (input->getNumReceivePorts(), 0);
    EXPECT_EQ (input->getNumSendPorts(), 2);
}

TEST_F (MappingInputTest, MovementIsMappedAndARepeatedValueIsSentOnce)
{
    make();

    // With the default ranges of 0 to 1 and 0 to 127, 0.5 becomes 63.5. The second call gives the
    // same result and is dropped.
    move (0.5f);
    move (0.5f);
    EXPECT_EQ (port0.take(), (std::vector<float> { 63.5f }));

    // Held back while the scene is inactive, but remembered: the same value is not sent
    // again once the scene acts, a new one is.
    sceneFlags->active = false;
    move (0.25f);
    EXPECT_TRUE (port0.take().empty());
    sceneFlags->active = true;
    move (0.25f);
    EXPECT_TRUE (port0.take().empty());
    move (1.0f);
    move (2.0f);      // clamped: 127 again, not sent
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));
    EXPECT_TRUE (port1.take().empty());

    // Range and warp edits take effect at once ("WarpFactor" is tripled).
    tree.setProperty ("OutputMax", 100.0, nullptr);
    move (0.5f);
    EXPECT_EQ (port0.take(), (std::vector<float> { 50.0f }));
    tree.setProperty ("WarpFactor", 1.0, nullptr);
    move (0.25f);
    // The warped curve is (e^(w*x) - 1) / (e^w - 1), with w = 3 for a stored factor of 1. For x =
    // 0.25 that is 1.117 / 19.086, about 0.0585, so 5.85 leaves the port where a linear mapping
    // would give 25.
    const float warped = (std::exp (0.75f) - 1.0f) / (std::exp (3.0f) - 1.0f) * 100.0f;
    auto got = port0.take();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_NEAR (got[0], warped, 1.0e-3);
}

TEST_F (MappingInputTest, WithoutASceneNothingLeaves)
{
    tree = juce::ValueTree ("MAPPINGINPUT");
    // A null scene blocks sending just as an inactive one does.
    input = std::make_shared<MappingInput> (tree, nullptr);
    input->getSendPort (0)->addReceivePort (port0.port);

    move (0.5f);
    event (1.0f);
    EXPECT_TRUE (port0.take().empty());
    // The last value is recorded even when nothing leaves the port. It is still the movement's
    // 63.5, so the event that followed did not touch it.
    EXPECT_EQ (input->getLastSentValue(), 63.5f);
}

TEST_F (MappingInputTest, ChangeModeMapsTheSizeOfTheChange)
{
    make();
    tree.setProperty ("InputValueMode", 1, nullptr);
    tree.sendPropertyChangeMessage ("SelectedAsCurrentMovementSignalSource");
    auto& monitor = SignalMonitor::getInstance();

    move (0.2f);
    // The change is measured from the previous value, starting at 0, and multiplied by ten: 0 to
    // 0.2 gives 2, 0.2 to 0.5 gives 3, and a repeat gives 0. The monitor shows this number before
    // it is clamped to the input range.
    EXPECT_FLOAT_EQ (monitor.latestMovementInput.load(), 2.0f);
    move (0.5f);
    EXPECT_FLOAT_EQ (monitor.latestMovementInput.load(), 3.0f);
    move (0.5f);
    EXPECT_FLOAT_EQ (monitor.latestMovementInput.load(), 0.0f);

    // 2 and 3 are clamped to 1: 127 once; then 0.
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f, 0.0f }));

    // The selected source's outputs reach the history on the message thread.
    pump (20);
    // The history holds 127 twice although the port sent it once, because outputs are noted there
    // even when they repeat the last one.
    auto history = monitor.getOutputHistory();
    EXPECT_EQ (std::vector<float> (history.end() - 3, history.end()), (std::vector<float> { 127.0f, 127.0f, 0.0f }));
}

TEST_F (MappingInputTest, ThresholdSendsOnCrossingsOnly)
{
    // Trace of the second case, with the threshold at 0.5: 0.3 starts below and sends nothing, 0.6
    // crosses upwards and sends 127, 0.8 stays above, 0.4 crosses downwards and sends 0, and 0.2
    // stays below. With the input range reversed, upwards is still the onset.
    struct Case { double inMin, inMax; bool sendRelease; std::vector<float> inputs; std::vector<float> expected; };
    const Case cases[] = {
        { 0, 1, false, { 0.3f, 0.6f, 0.8f, 0.4f, 0.2f }, { 127.0f } },
        { 0, 1, true,  { 0.3f, 0.6f, 0.8f, 0.4f, 0.2f }, { 127.0f, 0.0f } },
        { 1, 0, true,  { 0.3f, 0.6f, 0.8f, 0.4f, 0.9f }, { 127.0f, 0.0f, 127.0f } },
        { 0, 1, true,  { 0.5f, std::numeric_limits<float>::quiet_NaN() }, { 127.0f, 0.0f } },   // at: onset; NaN: below
        { 0, 1, true,  { 0.1f, 0.2f }, {} },                                                     // starts below: nothing
    };

    for (auto& c : cases)
    {
        // Each case needs a new input, since the side of the threshold reached by the previous
        // case would otherwise decide its first crossing.
        make();
        tree.setProperty ("MovementThresholdEnabled", true, nullptr);
        tree.setProperty ("InputMin", c.inMin, nullptr);
        tree.setProperty ("InputMax", c.inMax, nullptr);
        tree.setProperty ("ShouldSendValueOnThresholdRelease", c.sendRelease, nullptr);
        EXPECT_FLOAT_EQ (input->getThreshold(), 0.5f);

        for (auto v : c.inputs)
            move (v);

        EXPECT_EQ (port0.take(), c.expected) << c.inMin << " " << c.inMax << " " << c.sendRelease;
        EXPECT_EQ (input->getLastSentValue(), 0.0f);   // threshold mode leaves it alone
    }

    // Thresholds from the range.
    EXPECT_FLOAT_EQ (MappingInput::computeThreshold (0.0f, 0.0f, 0.5f), 0.0f);
    // A range without width gives 0 whatever its position, so 2 to 2 does not give 2.
    EXPECT_FLOAT_EQ (MappingInput::computeThreshold (2.0f, 2.0f, 0.9f), 0.0f);
    // The fraction is measured from the lower end: -1 + 0.25 * 2 = -0.5. Swapping the ends changes
    // nothing.
    EXPECT_FLOAT_EQ (MappingInput::computeThreshold (-1.0f, 1.0f, 0.25f), -0.5f);
    EXPECT_FLOAT_EQ (MappingInput::computeThreshold (1.0f, -1.0f, 0.25f), -0.5f);

    // The node is the one from the last case, with a range of 0 to 1, so the threshold equals the
    // fraction.
    tree.setProperty ("MovementThreshold", 0.75, nullptr);
    EXPECT_FLOAT_EQ (input->getThreshold(), 0.75f);
}

TEST_F (MappingInputTest, EventModes)
{
    make();

    // Trigger, velocity-scaled by default; below the combination's threshold nothing.
    event (0.5f);
    event (0.3f);
    event (std::numeric_limits<float>::quiet_NaN());
    release();
    // 63.5 is the output value 127 times the event's 0.5. The weaker event, the NaN and the
    // release add nothing in this mode.
    EXPECT_EQ (port0.take(), (std::vector<float> { 63.5f }));
    EXPECT_TRUE (port1.take().empty());

    tree.setProperty ("OutputVelocitySensitive", false, nullptr);
    event (0.5f);
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));

    // Toggle: ports alternate; an event while the scene is inactive still flips.
    tree.setProperty ("ToggleMode", 1, nullptr);
    // The alternative value is still scaled by the event's strength, so 10 arrives as 5 for an
    // event of 0.5.
    tree.setProperty ("AltOutputValue", 10, nullptr);
    // The toggle begins at off. The four events go on (127 on port 0), off (5 on port 1), on while
    // the scene is inactive and so not sent, and off again (5 on port 1).
    event (0.5f);
    event (0.5f);
    sceneFlags->active = false;
    event (0.5f);
    sceneFlags->active = true;
    event (0.5f);
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));
    EXPECT_EQ (port1.take(), (std::vector<float> { 5.0f, 5.0f }));

    // Gate: the release sends the alternative value, never scaled.
    tree.setProperty ("ToggleMode", 2, nullptr);
    event (0.5f);
    release();
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));
    EXPECT_EQ (port1.take(), (std::vector<float> { 10.0f }));

    // Binding again starts the toggle from "off".
    tree.setProperty ("ToggleMode", 1, nullptr);
    // The toggle was left at off above, so one event turns it on.
    event (1.0f);
    EXPECT_TRUE (input->getToggleState());
    // The same node is bound again, so the state falls back because of the binding and not because
    // of different settings.
    input->setValueTree (tree);
    EXPECT_FALSE (input->getToggleState());
}

TEST_F (MappingInputTest, AGlobalScenesInputSendsUnlessTheCurrentSceneIgnoresGlobalScenes)
{
    make();
    sceneFlags->active = false;
    sceneFlags->isGlobal = true;

    // The current scene has flags of its own, apart from those of the input's scene, because its
    // ignore setting decides for inputs that belong to a global scene.
    auto current = std::make_shared<SceneActivity>();
    current->active = true;
    setCurrentSceneActivity (current);

    event (1.0f);
    EXPECT_EQ (port0.take().size(), 1u);

    current->ignoresGlobalScenes = true;
    event (1.0f);
    EXPECT_TRUE (port0.take().empty());
}

TEST_F (MappingInputTest, SendNowButtonsSendOnTheDeviceThreadWhileTheSceneActs)
{
    make();
    tree.setProperty ("AltOutputValue", 9, nullptr);

    // sendPropertyChangeMessage notifies listeners without storing a value, so the buttons work as
    // one-time signals and leave nothing on the node.
    tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
    tree.sendPropertyChangeMessage ("SendAltMessageButtonPressed");
    // The send is queued for the device thread, so the ports are checked only after the jobs have
    // run.
    ASSERT_TRUE (waitForDeviceJobs());
    // Both values go out in full, since a button has no strength to scale by.
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));
    EXPECT_EQ (port1.take(), (std::vector<float> { 9.0f }));

    sceneFlags->active = false;
    tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (port0.take().empty());

    // A job for an input that is gone does nothing. The thread is held while the job is
    // queued and the input goes (with the references it handed back to the message
    // thread), since it would otherwise run the job at once.
    sceneFlags->active = true;
    {
        // The block ends the hold: once the gate goes out of scope the queued job can run, and by
        // then the input is gone.
        DeviceThreadGate gate (*manager);
        tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
        input.reset();
        pump (20);
    }
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (port0.take().empty());
}

TEST_F (MappingInputTest, ResetAtOnceWhenTheMovementEnds)
{
    make();
    end();
    EXPECT_TRUE (port0.take().empty());   // off by default

    tree.setProperty ("ShouldSendResetMessages", true, nullptr);
    tree.setProperty ("ResetMessageValue", 5, nullptr);
    move (1.0f);
    end();
    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f, 5.0f }));
    // The reset value 5 went out on the port but is not recorded as the last sent value.
    EXPECT_EQ (input->getLastSentValue(), 127.0f);
}

TEST_F (MappingInputTest, AResetRampStepsEveryTenMillisecondsAndTheNextValueStopsIt)
{
    // Time stands still until the test advances this clock, so the number of ramp steps does not
    // depend on how fast the machine is.
    ManualMillisecondCounter clock;
    make();
    tree.setProperty ("OutputMax", 100.0, nullptr);
    tree.setProperty ("ShouldSendResetMessages", true, nullptr);
    tree.setProperty ("ResetMessageRampTimeInMilliseconds", 100, nullptr);

    ASSERT_TRUE (runOnDeviceThread ([&] { move (1.0f); end(); }));
    // Only the movement's own value so far: the first ramp step is due 10 ms after the end, not at
    // once.
    EXPECT_EQ (port0.take(), (std::vector<float> { 100.0f }));
    EXPECT_EQ (manager->getNumIntervalTimers(), 1);

    std::vector<float> ramp;
    // 100 ms in steps of 10 ms makes ten steps from 100 to 0, each 10 lower. Waiting for the jobs
    // after each advance lets one step finish before time moves on.
    for (int step = 0; step < 10; ++step)
    {
        clock.advance (10);
        ASSERT_TRUE (waitForDeviceJobs());
        for (auto v : port0.take())
            ramp.push_back (v);
    }
    EXPECT_EQ (ramp, (std::vector<float> { 90, 80, 70, 60, 50, 40, 30, 20, 10, 0 }));
    // The timer is gone once the ramp has reached the reset value.
    EXPECT_EQ (manager->getNumIntervalTimers(), 0);
    EXPECT_EQ (input->getLastSentValue(), 100.0f);   // the ramp does not change it

    // Again, stopped half-way by a new movement value.
    ASSERT_TRUE (runOnDeviceThread ([&] { move (0.5f); end(); }));
    // Drops the 50 sent by the movement, so only ramp steps are left to compare.
    port0.take();
    clock.advance (10);
    ASSERT_TRUE (waitForDeviceJobs());
    clock.advance (10);
    ASSERT_TRUE (waitForDeviceJobs());
    // The ramp starts at the value last sent, here 50. Ten steps down to 0 are 5 each, so two
    // steps give 45 and 40.
    EXPECT_EQ (port0.take(), (std::vector<float> { 45.0f, 40.0f }));

    ASSERT_TRUE (runOnDeviceThread ([&] { move (0.7f); }));
    EXPECT_EQ (manager->getNumIntervalTimers(), 0);
    // Enough time for five more steps of the old ramp, so the single 70 below shows that the
    // movement really stopped it.
    clock.advance (50);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (port0.take(), (std::vector<float> { 70.0f }));

    // A ramp that outlives its input sends nothing (once the references the input handed
    // back to the message thread are gone too).
    ASSERT_TRUE (runOnDeviceThread ([&] { end(); }));
    auto* raw = input.get();
    juce::ignoreUnused (raw);
    input.reset();
    pump (20);
    clock.advance (20);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (port0.take().empty());
}

TEST_F (MappingInputTest, OutOfRangeSettingsAreClampedBeforeTheyBecomeIntegers)
{
    ManualMillisecondCounter clock;
    make();
    tree.setProperty ("ShouldSendResetMessages", true, nullptr);
    // Converting a double that is NaN or outside the range of int to an int is undefined in C++,
    // so these settings have to be limited while they are still doubles.
    tree.setProperty ("ToggleMode", 1.0e30, nullptr);
    tree.setProperty ("InputValueMode", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("ResetMessageRampTimeInMilliseconds", -1.0e12, nullptr);
    tree.setProperty ("OutputValue", 1.0e300, nullptr);

    ASSERT_TRUE (runOnDeviceThread ([&] { move (1.0f); event (1.0f); end(); }));
    clock.advance (10);
    ASSERT_TRUE (waitForDeviceJobs());

    // Trigger behaviour (mode clamped to a large value), the largest float as the event
    // value, and a one-step ramp for the negative time.
    auto got = port0.take();
    ASSERT_EQ (got.size(), 3u);
    EXPECT_EQ (got[0], 127.0f);
    EXPECT_EQ (got[1], std::numeric_limits<float>::max());
    // The negative time becomes a ramp of one step, which goes straight to the reset value on the
    // first 10 ms tick.
    EXPECT_EQ (got[2], 0.0f);
}

TEST_F (MappingInputTest, TypeFollowsTheCombinationsInputs)
{
    make();
    auto combination = tree.getChildWithName ("INPUTCOMBINATION");
    NotificationRecorder notes (tree);

    juce::ValueTree eventInput ("INPUTIDENTIFIER");
    // One input of kind 3 is enough to make the type 1. With only kinds 1 and 2 in the combination
    // the type is 0.
    eventInput.setProperty ("InputType", 1, nullptr);
    combination.appendChild (eventInput, nullptr);
    EXPECT_EQ ((int) tree["Type"], 0);

    juce::ValueTree movement ("INPUTIDENTIFIER");
    movement.setProperty ("InputType", 3, nullptr);
    combination.appendChild (movement, nullptr);
    EXPECT_EQ ((int) tree["Type"], 1);

    combination.removeChild (movement, nullptr);
    EXPECT_EQ ((int) tree["Type"], 0);

    // Already 0: the notification is sent without a change.
    notes.names.clear();
    eventInput.setProperty ("InputType", 2, nullptr);
    EXPECT_EQ ((int) tree["Type"], 0);
    // JUCE sends no notification when a property is set to the value it already has, so this one
    // has to be sent explicitly. Listeners can then rely on it whenever the inputs change.
    EXPECT_TRUE (notes.names.contains ("Type"));

    eventInput.setProperty ("InputType", 3, nullptr);
    EXPECT_EQ ((int) tree["Type"], 1);
}

TEST_F (MappingInputTest, TheAutomaticNameListsTheInputs)
{
    auto glove = addFakeDevice (3);
    glove->handLetter = 'L';
    glove->getInput (0)->displayName = "Fist";
    glove->getInput (1)->displayName = "Point";
    // Without a display name the input's id is shown, which gives "~input2 L" below.
    glove->getInput (2)->displayName = "";

    auto name = [&] (std::vector<std::tuple<int, juce::String, bool>> inputs, bool autoName = true)
    {
        juce::ValueTree t ("MAPPINGINPUT");
        // A recognisable old name, so the last case can show that it is left alone when automatic
        // naming is off.
        t.setProperty ("Name", "before", nullptr);
        t.setProperty ("ShouldAutoGenerateName", autoName, nullptr);
        juce::ValueTree c ("INPUTCOMBINATION");
        for (auto& [device, id, inverted] : inputs)
        {
            juce::ValueTree i ("INPUTIDENTIFIER");
            i.setProperty ("DeviceUniqueId", device, nullptr);
            i.setProperty ("InputId", id, nullptr);
            i.setProperty ("Inverted", inverted, nullptr);
            c.appendChild (i, nullptr);
        }
        t.appendChild (c, nullptr);
        MappingInput::updateAutoGeneratedName (t);
        return t["Name"].toString();
    };

    const int id = glove->getUniqueId();
    EXPECT_EQ (name ({ { id, "input0", false }, { id, "input1", true } }), "Fist L + ~Point L");
    EXPECT_EQ (name ({ { id, "input2", true } }), "~input2 L");
    // A known device with an unknown input keeps the hand letter but loses the "~", although the
    // input is inverted. An unknown device, as in the next case, has no letter either.
    EXPECT_EQ (name ({ { id, "nothing", true } }), "Invalid or Removed Device Input L");
    EXPECT_EQ (name ({ { 99, "input0", false }, { id, "input0", false } }), "[removed device input] + Fist L");
    EXPECT_EQ (name ({}), "Empty Mapping Input");
    EXPECT_EQ (name ({ { id, "input0", false } }, false), "before");
}

TEST_F (MappingInputTest, PortActivityIsAnnouncedOnTheNode)
{
    make();
    NotificationRecorder notes (tree);

    // The movement and the event use port 0, and the release in gate mode uses port 1, so both
    // pairs of notifications are set off.
    move (0.5f);
    event (1.0f);
    tree.setProperty ("ToggleMode", 2, nullptr);
    release();

    EXPECT_TRUE (pumpUntil ([&] { return notes.names.contains ("InputMessageSent") && notes.names.contains ("AltInputMessageSent"); }, 1000));
    // The end follows some time after the send, hence the longer wait. The two end names are
    // spelled differently and are compared as exact text.
    EXPECT_TRUE (pumpUntil ([&] { return notes.names.contains ("InputMessageEnd") && notes.names.contains ("AltInputMessageEnded"); }, 3000));
    // The notifications are sent without storing a property, so port activity adds nothing to the
    // node.
    EXPECT_FALSE (tree.hasProperty ("InputMessageSent"));
}

//==============================================================================
TEST_F (MappingInputTest, ADeviceValueTravelsThroughInvertToARecordingOutput)
{
    RecordingOutputKind kind ("TESTOUTPUT");
    ProcessorFactory::getInstance()->registerCoreProcessor<InvertProcessor>();

    auto device = addFakeDevice (1);
    juce::ValueTree inputTree ("MAPPINGINPUT");
    juce::ValueTree combination ("INPUTCOMBINATION");
    inputTree.appendChild (combination, nullptr);
    // The input is added before the mapping input is built on the node, so this also covers a
    // combination that already has contents when it is loaded.
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    make (inputTree);

    juce::ValueTree processorTree ("SIGNALPROCESSOR");
    processorTree.setProperty ("ProcessorId", "invert", nullptr);
    SignalProcessor invert (processorTree);
    // The node had no PARAMETERS child of its own; the processor's constructor provides it, so the
    // lookup has to come after construction.
    for (auto p : processorTree.getChildWithName ("PARAMETERS"))
        if (p["ParameterID"].toString() == "minValue")
            p.setProperty ("Value", 20.0, nullptr);

    juce::ValueTree outputTree ("MAPPINGOUTPUT");
    outputTree.appendChild (juce::ValueTree ("TESTOUTPUT"), nullptr);
    auto output = std::make_shared<MappingOutput> (outputTree);

    input->getSendPort (0)->addReceivePort (invert.getReceivePort (0));
    invert.getSendPort (0)->addReceivePort (output->getReceivePort (0));

    ASSERT_TRUE (waitForDeviceJobs());   // the combination subscribes to the input
    ASSERT_EQ (input->getCombination()->getNumIdentifiers(), 1);

    for (float v : { 0.5f, 0.5f, 0.1f, 1.0f })
    {
        device->setInputValue (FakeDevice::inputId (0), v);
        // Each value is worked through before the next is set, so the output sees them one at a
        // time and in order.
        ASSERT_TRUE (waitForDeviceJobs());
    }

    auto recorder = kind.latest();
    // The mapped values are 63.5, 63.5, 12.7 and 127. The repeat is dropped at the input, 12.7
    // arrives as 20, the minValue set above, and the other two arrive unchanged.
    EXPECT_EQ (recorder->getValues(), (std::vector<float> { 63.5f, 20.0f, 127.0f }));
    // The values were sent from a thread other than the test's own, unlike those from the direct
    // helpers.
    for (auto& s : recorder->getSent())
        EXPECT_NE (s.thread, std::this_thread::get_id());

    // Removed through the deleter: the input's values stop at once, the object goes later.
    std::weak_ptr<MappingInput> weak = input;
    // The move gives away the fixture's strong reference, so the weak pointer can expire.
    SafeDeleter::getInstance()->scheduleForDeletion (std::move (input));
    ASSERT_TRUE (waitForDeviceJobs());
    device->setInputValue (FakeDevice::inputId (0), 0.7f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (recorder->getNumValues(), 3);
    EXPECT_TRUE (pumpUntil ([&] { return weak.expired(); }, 3000));
}

TEST_F (MappingInputTest, GateReleaseFollowsAboutAQuarterSecondAfterTheEvent)
{
    auto device = addFakeDevice (1, InputKind::event);
    juce::ValueTree inputTree ("MAPPINGINPUT");
    // Gate mode is set before the input is built, so it is read from the node on loading and not
    // through a change.
    inputTree.setProperty ("ToggleMode", 2, nullptr);
    juce::ValueTree combination ("INPUTCOMBINATION");
    inputTree.appendChild (combination, nullptr);
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::event);
    make (inputTree);
    ASSERT_TRUE (waitForDeviceJobs());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return port0.size() == 1; }, 2000));
    // The test never sets the device input back to 0. The release follows from the event on its
    // own.
    ASSERT_TRUE (pumpUntil ([&] { return port1.size() == 1; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (port0.take(), (std::vector<float> { 127.0f }));
    EXPECT_EQ (port1.take(), (std::vector<float> { 0.0f }));
    // The lower bound leaves some slack below a quarter of a second for timer inaccuracy. The
    // upper limit is only the wait above, so a slow machine does not fail the test.
    EXPECT_GE (elapsed, 200.0);
}
