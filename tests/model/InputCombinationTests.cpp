/*
 * Checks how a combination of device inputs turns raw values into trigger, release and movement
 * calls, and how its value tree decides which inputs it listens to. The fixture fills a tree with
 * identifier nodes, binds a combination to it and sends values at virtual times; the recorder
 * stamps the resulting calls with that time, and tests compare the log. Work is split between
 * device jobs and the message thread, so results are read after waiting for jobs and, where a step
 * is posted back, pumping messages. A combination is detached on the device thread before the
 * fixture lets go of it.
 */
#include "support/DeviceTestSupport.h"

#include "model/InputCombination.h"

#include <algorithm>
#include <mutex>

using namespace vorlet::test;

namespace
{
    /** Pumps until a message posted now has run: the write-backs posted before it have
        then run as well. */
    bool messagesPostedSoFarHaveRun()
    {
        // Shared with the message, because the message may still run after the wait has timed out
        // and this function has returned.
        auto ran = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        return pumpUntil ([ran] { return *ran; }, 10000);
    }

    //==============================================================================
    /** Timers on a virtual clock: the test moves time on and expiries run in order on
        the message thread, each followed by the device-manager jobs it queued. */
    class FakeTimers : public CombinationTimerScheduler
    {
    public:
        // The scheduler is set for the class as a whole, not per combination, so it must be in
        // place before a combination starts a timer and be withdrawn before this object dies.
        FakeTimers()  { InputCombination::setTimerSchedulerForTesting (this); }
        ~FakeTimers() override { InputCombination::setTimerSchedulerForTesting (nullptr); }

        void startTimer (InputCombination& c, int id, int ms) override
        {
            std::lock_guard<std::mutex> l (lock);
            // Starting a timer that is already pending replaces its expiry. Starting it with 100
            // ms at time 0 and again at 50 leaves one expiry, at 150.
            eraseTimer (&c, id);
            // The combination is held weakly, so a pending timer does not keep it alive. An entry
            // is removed when it expires, which makes it a one-shot unless it is started again.
            entries.push_back ({ &c, c.weak_from_this(), id, true, now + ms, seq++, {} });
        }

        void stopTimer (InputCombination& c, int id) override
        {
            std::lock_guard<std::mutex> l (lock);
            eraseTimer (&c, id);
        }

        void callAfterDelay (int ms, std::function<void()> fn) override
        {
            std::lock_guard<std::mutex> l (lock);
            // Such a call has no owner or id, so stopTimer cannot cancel it; it stays until it is
            // due or reset() clears the list. The function itself has to cope with a combination
            // that has gone.
            entries.push_back ({ nullptr, {}, 0, false, now + ms, seq++, std::move (fn) });
        }

        /** Runs every expiry up to `t` in time order (message thread). */
        void advanceTo (juce::int64 t)
        {
            for (;;)
            {
                // The entry is copied out under the lock and run after the lock is released. A
                // callback may start or stop timers, which takes the same non-recursive mutex and
                // would otherwise deadlock.
                Entry e;
                {
                    std::lock_guard<std::mutex> l (lock);
                    auto it = std::min_element (entries.begin(), entries.end(), [] (auto& a, auto& b)
                    {
                        // Expiries due at the same moment run in the order they were scheduled.
                        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
                    });

                    if (it == entries.end() || it->due > t)
                    {
                        // Nothing more is due, but the clock still moves to `t`, so that delays
                        // started afterwards count from there.
                        now = t;
                        return;
                    }

                    e = *it;
                    entries.erase (it);
                    // The clock stands at the expiry while it runs. In an advance to 1000, an
                    // expiry at 100 that starts a 250 ms delay makes it due at 350, which is still
                    // handled in this call.
                    now = e.due;
                }

                if (e.isTimer)
                {
                    // An expiry whose combination has been released is dropped silently.
                    if (auto c = e.combination.lock())
                        c->timerCallback (e.id);
                }
                else if (e.fn)
                {
                    e.fn();
                }
                // Jobs set off by this expiry can schedule further ones, which must be in the list
                // before the next earliest entry is picked.
                ASSERT_TRUE (waitForDeviceJobs());
            }
        }

        juce::int64 getNow() const { std::lock_guard<std::mutex> l (lock); return now; }

        /** Forgets every pending expiry and starts the clock again at 0. */
        void reset()
        {
            // The sequence counter keeps running, since it is used just to compare entries with
            // each other.
            std::lock_guard<std::mutex> l (lock);
            entries.clear();
            now = 0;
        }

    private:
        struct Entry
        {
            // Used for identity when a timer is replaced or stopped and not dereferenced; the call
            // itself goes through the weak pointer.
            const InputCombination* owner = nullptr;
            std::weak_ptr<InputCombination> combination;
            int id = 0;
            bool isTimer = false;
            juce::int64 due = 0;
            juce::int64 seq = 0;
            std::function<void()> fn;
        };

        void eraseTimer (const InputCombination* c, int id)
        {
            entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (auto& e)
            {
                // Timer ids are matched per combination, so two combinations can use the same id.
                // Delayed functions are left alone.
                return e.isTimer && e.owner == c && e.id == id;
            }), entries.end());
        }

        // Mutable so that getNow() can lock while const. Timers may be started from a device job
        // while the test thread uses the clock.
        mutable std::mutex lock;
        std::vector<Entry> entries;
        juce::int64 now = 0, seq = 0;
    };

    //==============================================================================
    struct Recorder : InputCombination::Listener
    {
        explicit Recorder (FakeTimers& t) : timers (t) {}

        void movementInputReceived (const std::shared_ptr<InputCombination>&, float v) override { add ("move " + juce::String (v)); }
        void movementStarted (const std::shared_ptr<InputCombination>&) override               { add ("start"); }
        void movementEnded (const std::shared_ptr<InputCombination>&) override                 { add ("end"); }
        void eventTriggered (const std::shared_ptr<InputCombination>& c, float v) override
        {
            EXPECT_NE (c, nullptr);
            add ("trig " + juce::String (v));
        }
        void eventReleased (const std::shared_ptr<InputCombination>&) override                 { add ("rel"); }

        void add (const juce::String& s)
        {
            // This lock is held while getNow() takes the timers' lock. That cannot deadlock with
            // advanceTo(), which releases its own lock before running callbacks.
            std::lock_guard<std::mutex> l (lock);
            // A value of 0.8 triggered at virtual time 60 becomes "60:trig 0.8", so one string
            // comparison covers time, kind, value and order.
            log.add (juce::String (timers.getNow()) + ":" + s);
        }

        // Returns a copy made under the lock, so a test can inspect it while further calls are
        // being logged.
        juce::StringArray get() const { std::lock_guard<std::mutex> l (lock); return log; }
        void clear()                  { std::lock_guard<std::mutex> l (lock); log.clear(); }

        FakeTimers& timers;
        mutable std::mutex lock;
        juce::StringArray log;
    };

    /** A device whose inputs have names, kinds and input sets of our choosing. */
    class SetDevice : public Device
    {
    public:
        // Kinds are 1 for events, 2 for qualifiers, 3 for movements and 4 for qualifier sets. A
        // set of -1 means the input belongs to no set.
        struct In { const char* id; int kind; int set; };

        SetDevice (juce::ValueTree tree, std::vector<In> ins, bool userDefined = false)
            : Device ("SetDevice", "Set Device"), userDefinedInputs (userDefined)
        {
            // Ids are not checked for duplicates, which lets a test give two inputs the same name.
            for (auto& i : ins)
                addInput (juce::Identifier (i.id), i.id, i.kind, i.set);
            setValueTree (tree);
        }

        bool inputsAreUserDefined() override { return userDefinedInputs; }
        juce::String getIconName() override { return {}; }
        DeviceComponent* createDeviceComponent() override { return nullptr; }
        void outputValueReceived (juce::Identifier&, juce::var, float) override {}
        void deviceCreated() override {}
        void refreshFromTree() override {}

        const bool userDefinedInputs;
    };

    std::shared_ptr<SetDevice> addSetDevice (std::vector<SetDevice::In> ins, int uniqueId = 0, bool userDefined = false)
    {
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, "SetDevice", nullptr);
        // With 0 the id property is left out and the caller reads the resulting id from the
        // device. A given id lets a test create a device that existing nodes already refer to.
        if (uniqueId != 0)
            node.setProperty (DeviceIds::deviceUniqueId, uniqueId, nullptr);
        auto d = std::make_shared<SetDevice> (node, std::move (ins), userDefined);
        DeviceManager::getInstance()->addCreatedDevice (d);
        return d;
    }

    // The kind is stored as passed in, without looking at the device, so a test can make the node
    // disagree with the input it names.
    juce::ValueTree identifierNode (int deviceId, const juce::String& input, int kind, bool inverted = false)
    {
        juce::ValueTree n (InputIdentifierIds::INPUTIDENTIFIER);
        n.setProperty (InputIdentifierIds::deviceUniqueId, deviceId, nullptr);
        n.setProperty (InputIdentifierIds::inputId, input, nullptr);
        n.setProperty (InputIdentifierIds::inputType, kind, nullptr);
        n.setProperty (InputIdentifierIds::inverted, inverted, nullptr);
        return n;
    }

    // Gives the input ids in child order. Equal ids from two devices look the same here, so a test
    // that mixes devices has to check the device id separately.
    juce::StringArray childInputs (const juce::ValueTree& tree)
    {
        juce::StringArray s;
        for (const auto& c : tree)
            s.add (c[InputIdentifierIds::inputId].toString());
        return s;
    }

    //==============================================================================
    // The fake device's inputs: 0, 1 events; 2, 3 qualifiers; 4 movement; 5 qualifier set.
    enum { E0, E1, Q2, Q3, M4, S5 };

    // Owns one device, one tree and at most one attached combination. The usual sequence is
    // build() or bind(), then send() with rising times, then a look at the recorder; drop() allows
    // another round within the same test.
    class InputCombinationTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // The kinds stand in the order of the enum above and must agree with the table in
            // build(), or nodes would carry the wrong kind.
            device = addFakeDevice ({ 1, 1, 2, 2, 3, 4 });
        }

        void TearDown() override
        {
            // Detaching runs on the device thread, so it has to happen before the base class tears
            // down.
            drop();
            DeviceThreadTest::TearDown();
        }

        struct Use { int input; bool inverted = false; };

        // Appends to whatever the tree already holds. A test that builds a second time has to
        // remove the old children first.
        void build (std::vector<Use> uses)
        {
            static const int kinds[] = { 1, 1, 2, 2, 3, 4 };
            for (auto& u : uses)
                tree.appendChild (identifierNode (device->getUniqueId(), FakeDevice::inputId (u.input).toString(),
                                                  kinds[u.input], u.inverted), nullptr);
            bind();
        }

        void bind()
        {
            combination = std::make_shared<InputCombination>();
            combination->setValueTree (tree);
            combination->addListener (&recorder);
            // Inputs are resolved in device jobs and the valid flag reaches the tree through the
            // message thread. Without this wait a test could send values before the combination
            // listens.
            settle();
        }

        void send (juce::int64 t, int input, float value)
        {
            // Expiries due up to and including `t` run before the value arrives. With an event at
            // 10 whose 100 ms window ends at 110, a movement sent at 150 therefore finds the
            // window closed.
            timers.advanceTo (t);
            device->setInputValue (FakeDevice::inputId (input), value);
            ASSERT_TRUE (waitForDeviceJobs());
        }

        // Reads the flag written to the tree, which can lag behind the combination's own `invalid`
        // until messages have been pumped.
        bool isValid() const { return (bool) tree[InputCombinationIds::valid]; }

        /** Lets queued jobs and the message-thread steps they post run out. */
        static void settle()
        {
            // Jobs and messages can set each other off, so waiting and pumping alternate for a few
            // rounds.
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_TRUE (waitForDeviceJobs());
                pump (1);
            }
        }

        // Does nothing when there is no combination, so TearDown() can call it after a test has
        // already done so. The tree and its children are left as they are.
        void drop()
        {
            if (combination == nullptr)
                return;
            // The listener goes first, so removing the inputs cannot reach the recorder. Both
            // happen on the device thread, in step with the jobs that handle input values.
            runOnDeviceThread ([this] { combination->removeListener (&recorder); combination->removeAllInputIdentifiers(); });
            combination.reset();
        }

        // Declared before the recorder, which keeps a reference to it, and before the combination,
        // so it is destroyed after both.
        FakeTimers timers;
        Recorder recorder { timers };
        std::shared_ptr<FakeDevice> device;
        juce::ValueTree tree { InputCombinationIds::INPUTCOMBINATION };
        std::shared_ptr<InputCombination> combination;
    };
}

//==============================================================================
TEST_F (InputCombinationTest, BindingCompletesTheNodes)
{
    // A node without properties shows which defaults binding fills in: device 0, input "Unknown",
    // kind 3 and not inverted.
    tree.appendChild (juce::ValueTree (InputIdentifierIds::INPUTIDENTIFIER), nullptr);
    bind();

    EXPECT_TRUE (isValid() == false);   // device 0 does not exist
    // The default is stored from a float. Widened to double, 0.4f differs slightly from 0.4, so
    // the expected value takes the same route.
    EXPECT_EQ ((double) tree[InputCombinationIds::inputEventThreshold], (double) 0.4f);
    EXPECT_EQ (tree[InputCombinationIds::name].toString(), "");
    EXPECT_FLOAT_EQ (combination->eventThreshold.load(), 0.4f);

    auto child = tree.getChild (0);
    EXPECT_EQ ((int) child[InputIdentifierIds::deviceUniqueId], 0);
    EXPECT_EQ (child[InputIdentifierIds::inputId].toString(), "Unknown");
    EXPECT_EQ ((int) child[InputIdentifierIds::inputType], 3);
    EXPECT_FALSE ((bool) child[InputIdentifierIds::inverted]);
    // The child stays in the tree, but an identifier whose device cannot be found is not counted.
    EXPECT_EQ (combination->getNumIdentifiers(), 0);

    tree.setProperty (InputCombinationIds::inputEventThreshold, 0.7, nullptr);
    // Checked without waiting: a new threshold takes effect within the property change itself.
    EXPECT_FLOAT_EQ (combination->eventThreshold.load(), 0.7f);
}

// Runs one table of input sequences through fresh combinations, covering the 100 ms event window,
// the 250 ms release delay and the way qualifiers gate events and movements.
TEST_F (InputCombinationTest, Timelines)
{
    struct Step { juce::int64 t; int input; float value; };
    struct Case
    {
        const char* what;
        std::vector<Use> uses;
        // Times are virtual milliseconds and must not decrease within a case, because send() moves
        // the clock to them.
        std::vector<Step> steps;
        // Must lie beyond the last release. The latest one in the table follows a firing at 700
        // and comes at 950, so 1000 is enough.
        juce::int64 until;
        // The complete log, so an unexpected extra call fails the case as well; an empty list
        // demands silence.
        juce::StringArray expected;
    };

    // An event counts for 100 ms: 0 and 60 combine, 0 and 150 do not. Its release follows 250 ms
    // after the firing, so 60 gives 310. In the latch case the value at 50 is swallowed, while
    // firings at 0 and 120 keep separate releases at 250 and 370. Qualifiers release without delay
    // and trigger with 1, even when the input sent -1. A gated movement ends on the first value
    // after the gate closes: the qualifier drops at 40, the value at 50 gives "end" instead of a
    // move, and the value at 60 gives nothing.
    const Case cases[] = {
        { "two events 60 ms apart fire once with the second value",
          { { E0 }, { E1 } }, { { 0, E0, 0.9f }, { 60, E1, 0.8f } }, 1000,
          { "60:trig 0.8", "310:rel" } },

        { "two events 150 ms apart do not fire",
          { { E0 }, { E1 } }, { { 0, E0, 0.9f }, { 150, E1, 0.8f } }, 1000,
          {} },

        { "a single event is latched for 100 ms and released 250 ms after each firing",
          { { E0 } }, { { 0, E0, 1.0f }, { 50, E0, 0.5f }, { 120, E0, 0.7f } }, 1000,
          { "0:trig 1", "120:trig 0.7", "250:rel", "370:rel" } },

        { "two qualifiers fire when the second comes on and release at once",
          { { Q2 }, { Q3 } }, { { 0, Q2, 1 }, { 10, Q3, 1 }, { 50, Q2, 0 }, { 60, Q2, 1 }, { 300, Q3, 0 }, { 310, Q3, 1 } }, 1000,
          { "10:trig 1", "50:rel", "300:rel", "310:trig 1" } },

        { "0.5 counts as off, -1 as on",
          { { Q2 } }, { { 0, Q2, 0.5f }, { 200, Q2, -1.0f }, { 400, Q2, 0.5f } }, 1000,
          { "200:trig 1", "400:rel" } },

        { "an inverted qualifier gates an event",
          { { Q2, true }, { E0 } }, { { 0, E0, 1 }, { 300, Q2, 1 }, { 400, E0, 1 }, { 600, Q2, 0 }, { 700, E0, 0.6f } }, 1000,
          { "0:trig 1", "250:rel", "700:trig 0.6", "950:rel" } },

        { "movement with a qualifier: start, values, one end on the first value after",
          { { Q2 }, { M4 } }, { { 0, M4, 0.1f }, { 10, Q2, 1 }, { 20, M4, 0.2f }, { 30, M4, 0.3f },
                                { 40, Q2, 0 }, { 50, M4, 0.4f }, { 60, M4, 0.5f } }, 1000,
          { "20:start", "20:move 0.2", "30:move 0.3", "50:end" } },

        { "movement alone passes every value",
          { { M4 } }, { { 0, M4, 0.1f }, { 10, M4, 0.2f }, { 20, M4, 0.2f } }, 1000,
          { "0:move 0.1", "10:move 0.2", "20:move 0.2" } },

        { "movement with an event passes within 100 ms of the event",
          { { E0 }, { M4 } }, { { 0, M4, 0.1f }, { 10, E0, 1 }, { 50, M4, 0.2f }, { 150, M4, 0.3f }, { 160, M4, 0.4f } }, 1000,
          { "10:trig 1", "50:move 0.2", "150:end", "260:rel" } },

        { "a qualifier set makes qualifiers mixed: they never fire",
          { { Q2 }, { S5 } }, { { 0, Q2, 1 }, { 10, S5, 2 }, { 100, Q2, 0 } }, 1000,
          {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tree.removeAllChildren (nullptr);
        // The old combination is detached before the clock and log are cleared, so nothing it
        // still does can show up in the next case.
        drop();
        timers.reset();   // each case starts at virtual time 0
        recorder.clear();

        build (c.uses);
        ASSERT_TRUE (isValid());

        for (auto& s : c.steps)
            send (s.t, s.input, s.value);
        // Lets pending releases happen before the log is compared.
        timers.advanceTo (c.until);

        EXPECT_EQ (recorder.get(), c.expected) << recorder.get().joinIntoString (", ");
    }
}

TEST_F (InputCombinationTest, ValuesBelowTheThresholdStillReachTheListeners)
{
    // The threshold is for the listeners to apply: the combination passes every event on.
    build ({ { E0 } });
    // 0.1 is below the default threshold of 0.4, yet it is logged as a trigger.
    send (0, E0, 0.1f);
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "0:trig 0.1" }));
    EXPECT_FLOAT_EQ (combination->eventThreshold.load(), 0.4f);
}

TEST_F (InputCombinationTest, InvertingAQualifierNeedsNoRebuild)
{
    build ({ { Q2 }, { E0 } });
    send (0, E0, 1);   // the qualifier is off: no firing
    EXPECT_TRUE (recorder.get().isEmpty());

    const InputIdentifier* before = nullptr;
    // The identifiers are read on the device thread, where the list is maintained. The pointer is
    // kept just to compare addresses later.
    runOnDeviceThread ([&] { before = combination->getIdentifiers()[0].get(); });

    tree.getChild (0).setProperty (InputIdentifierIds::inverted, true, nullptr);
    // Now that the qualifier is inverted, being off satisfies it, so this event fires and is
    // released at 750. Switching it on at 1000 closes the gate, and the event at 1100 is ignored.
    send (500, E0, 1);
    send (1000, Q2, 1);
    send (1100, E0, 0.5f);
    timers.advanceTo (2000);
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "500:trig 1", "750:rel" }));

    const InputIdentifier* after = nullptr;
    runOnDeviceThread ([&] { after = combination->getIdentifiers()[0].get(); });
    EXPECT_EQ (before, after);   // the same identifier objects: no rebuild
}

//==============================================================================
TEST_F (InputCombinationTest, AMissingDeviceMakesItInvalidUntilItExistsAndARebuild)
{
    const int missingId = 4242;
    tree.appendChild (identifierNode (missingId, "a", 1), nullptr);
    bind();
    EXPECT_FALSE (isValid());
    EXPECT_TRUE (combination->invalid.load());

    auto other = addSetDevice ({ { "a", 1, -1 } }, missingId);
    ASSERT_EQ (other->getUniqueId(), missingId);
    // The device now exists, but the combination did not subscribe to it when it was bound, so the
    // value goes unnoticed.
    other->setInputValue (juce::Identifier ("a"), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (recorder.get().isEmpty());

    // A change message named after the tree's own type asks for a complete rebuild; no property
    // value is altered.
    tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
    settle();
    EXPECT_TRUE (isValid());
    EXPECT_EQ (combination->getNumIdentifiers(), 1);

    other->setInputValue (juce::Identifier ("a"), 0.9f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "0:trig 0.9" }));

    // Destroying the device rebuilds: invalid again, and nothing is processed.
    manager->destroyDevice (missingId);
    settle();
    EXPECT_FALSE (isValid());
    EXPECT_EQ (combination->getNumIdentifiers(), 0);
}

TEST_F (InputCombinationTest, TheIdentifierAddedLastDecidesValidity)
{
    // The id and kind are those of M4 on the fake device, so send() with M4 reaches this node's
    // input.
    const auto present = identifierNode (device->getUniqueId(), "input4", 3);

    // Missing first, present last: valid, and the present input works.
    tree.appendChild (identifierNode (999, "x", 2), nullptr);
    // Copies are added because a tree node can have one parent at a time, and the same node is
    // needed again in the second half.
    tree.appendChild (present.createCopy(), nullptr);
    bind();
    EXPECT_TRUE (isValid());
    send (0, M4, 0.25f);
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "0:move 0.25" }));

    // Present first, missing last: invalid, so all input is ignored.
    drop();
    recorder.clear();
    tree.removeAllChildren (nullptr);
    tree.appendChild (present.createCopy(), nullptr);
    tree.appendChild (identifierNode (999, "x", 2), nullptr);
    bind();
    EXPECT_FALSE (isValid());
    // The device that exists is still resolved and counted. It is the invalid flag that keeps its
    // values from the listeners.
    EXPECT_EQ (combination->getNumIdentifiers(), 1);
    send (10, M4, 0.5f);
    EXPECT_TRUE (recorder.get().isEmpty());

    // Removing a child while invalid rebuilds everything: valid again.
    tree.removeChild (1, nullptr);
    settle();
    EXPECT_TRUE (isValid());
    EXPECT_EQ (combination->getNumIdentifiers(), 1);
    send (20, M4, 0.75f);
    // The value sent at 10 was discarded rather than held back, so the log starts with the one at
    // 20.
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "20:move 0.75" }));
}

TEST_F (InputCombinationTest, ChildrenAddedAndRemovedOneByOne)
{
    build ({ { E0 } });
    EXPECT_EQ (combination->getNumIdentifiers(), 1);

    tree.appendChild (identifierNode (device->getUniqueId(), "input4", 3), nullptr);
    // Waiting for device jobs is enough here: adding a resolvable child to a valid combination
    // leaves the tree's flag true.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (combination->getNumIdentifiers(), 2);
    EXPECT_TRUE (isValid());

    tree.removeChild (0, nullptr);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (combination->getNumIdentifiers(), 1);
    send (0, E0, 1.0f);   // no longer listened to
    // With the event gone the movement is no longer gated. Had the event still been required, this
    // value would not have passed without a trigger before it.
    send (10, M4, 0.3f);  // movement alone now
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "10:move 0.3" }));

    // A bare child is completed without triggering a rebuild of its own.
    tree.appendChild (juce::ValueTree (InputIdentifierIds::INPUTIDENTIFIER), nullptr);
    settle();
    // The defaults filled in point to device 0, which does not exist. As that child was added
    // last, it makes the combination invalid while the movement stays counted.
    EXPECT_FALSE (isValid());
    EXPECT_EQ (combination->getNumIdentifiers(), 1);
}

TEST_F (InputCombinationTest, RepeatedRebuildsNeverSubscribeTwice)
{
    build ({ { M4 } });
    for (int i = 0; i < 5; ++i)
        tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
    settle();
    EXPECT_EQ (combination->getNumIdentifiers(), 1);

    send (0, M4, 0.5f);
    // A second subscription would log the same value twice, so one entry shows that the rebuilds
    // replaced the earlier one.
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "0:move 0.5" }));

    // Rebuilds requested before the first subscription ran do not double it either.
    drop();
    recorder.clear();
    // Set up by hand because bind() settles at the end, and the two requests below have to be made
    // before that wait.
    combination = std::make_shared<InputCombination>();
    combination->setValueTree (tree);
    tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
    tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
    combination->addListener (&recorder);
    settle();
    EXPECT_EQ (combination->getNumIdentifiers(), 1);
    send (10, M4, 0.5f);
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "10:move 0.5" }));
}

TEST_F (InputCombinationTest, AnOwnerBeingRemovedDetachesCleanly)
{
    build ({ { M4 } });
    // From here on the combination ignores changes to its tree, so a rebuild cannot subscribe it
    // again while it is being taken apart.
    combination->beingRemoved = true;
    tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);   // ignored now
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (combination->getNumIdentifiers(), 1);

    ASSERT_TRUE (runOnDeviceThread ([this]
    {
        combination->removeListener (&recorder);
        combination->removeAllInputIdentifiers();
    }));
    // Looks at the device's side, since an empty identifier list alone would not show that the
    // subscription is gone.
    EXPECT_EQ (device->getInput (M4)->listeners.size(), 0);
    send (0, M4, 0.5f);
    EXPECT_TRUE (recorder.get().isEmpty());

    // Delayed steps and jobs that outlive the combination do nothing.
    tree.removeAllChildren (nullptr);
    build ({ { E0 } });   // a second one, fired and then dropped before its release
    send (100, E0, 1.0f);
    drop();
    // The release was due at 350, 250 ms after the firing at 100. The clock passes that moment
    // with the combination gone, and the log must not grow.
    timers.advanceTo (1000);
    EXPECT_EQ (recorder.get(), juce::StringArray ({ "100:trig 1" }));
}

TEST_F (InputCombinationTest, AListenerMayRemoveItselfDuringACall)
{
    struct OneShot : InputCombination::Listener
    {
        // Unsubscribes while the combination is still going through its listeners, so that loop
        // has to tolerate a list that changes under it.
        void movementInputReceived (const std::shared_ptr<InputCombination>& c, float) override { ++calls; c->removeListener (this); }
        void movementEnded (const std::shared_ptr<InputCombination>&) override {}
        void eventTriggered (const std::shared_ptr<InputCombination>&, float) override {}
        void eventReleased (const std::shared_ptr<InputCombination>&) override {}
        std::atomic<int> calls { 0 };
    };

    build ({ { M4 } });
    OneShot once;
    combination->addListener (&once);
    send (0, M4, 0.1f);
    send (10, M4, 0.2f);
    EXPECT_EQ (once.calls.load(), 1);
    // The recorder got both movements, so the other listener leaving during the first call cost it
    // nothing.
    EXPECT_EQ (recorder.get().size(), 2);
}

//==============================================================================
TEST_F (InputCombinationTest, AddDeviceInputReplacesWhatItMust)
{
    // The first letter gives the kind and the last number the set. e1 and e2 share set 0, as do q1
    // and q2, whereas q4 and q5 belong to none.
    auto d = addSetDevice ({ { "e1", 1, 0 }, { "e2", 1, 0 }, { "e3", 1, 1 },
                             { "q1", 2, 0 }, { "q2", 2, 0 }, { "q3", 2, 1 }, { "q4", 2, -1 }, { "q5", 2, -1 },
                             { "m1", 3, -1 }, { "m2", 3, -1 }, { "s1", 4, -1 } });
    const int id = d->getUniqueId();
    // Has a qualifier with the same id and set number as the first device, to show that sets are
    // kept apart by device.
    auto other = addSetDevice ({ { "q1", 2, 0 } });

    // A plain tree with no combination bound to it: addDeviceInput works on the nodes alone.
    juce::ValueTree t (InputCombinationIds::INPUTCOMBINATION);
    auto add = [&] (const char* input, int kind, int dev = 0) { InputCombination::addDeviceInput (t, dev == 0 ? id : dev, input, kind); };

    // A movement replaces movements and events.
    add ("e1", 1); add ("m1", 3); add ("q1", 2);
    // m1 had already pushed out e1, and m2 now pushes out m1. The qualifier between them stays.
    add ("m2", 3);
    EXPECT_EQ (childInputs (t), juce::StringArray ({ "q1", "m2" }));

    // An event replaces movements and the events of its device's set.
    add ("e3", 1);
    EXPECT_EQ (childInputs (t), juce::StringArray ({ "q1", "e3" }));
    add ("e1", 1);
    // e2 shares set 0 with e1 and replaces it, while e3 from set 1 remains. New nodes go to the
    // end, which gives q1, e3, e2.
    add ("e2", 1);
    EXPECT_EQ (childInputs (t), juce::StringArray ({ "q1", "e3", "e2" }));

    // A qualifier replaces qualifiers of the same device and set; outside any set is one set.
    add ("q1", 2, other->getUniqueId());
    add ("q3", 2); add ("q4", 2);
    // Replaces the first device's q1, which is also in set 0. The other device's q1, q3 from set 1
    // and q4 outside a set remain.
    add ("q2", 2);
    EXPECT_EQ (childInputs (t), juce::StringArray ({ "e3", "e2", "q1", "q3", "q4", "q2" }));
    EXPECT_EQ ((int) t.getChild (2)[InputIdentifierIds::deviceUniqueId], other->getUniqueId());
    // q4 and q5 both have set -1, which is treated like a shared set, so q5 takes the place of q4.
    add ("q5", 2);
    EXPECT_EQ (childInputs (t), juce::StringArray ({ "e3", "e2", "q1", "q3", "q2", "q5" }));

    // Qualifier sets and unknown kinds remove nothing; a missing device removes nothing.
    add ("s1", 4);
    EXPECT_EQ (t.getNumChildren(), 7);
    InputCombination::addDeviceInput (t, 31337, "q1", 2);
    // With no device to tell which set the inputs belong to, both nodes are kept, bringing the
    // count from 7 to 9.
    InputCombination::addDeviceInput (t, 31337, "q9", 2);
    EXPECT_EQ (t.getNumChildren(), 9);

    auto last = t.getChild (8);
    EXPECT_EQ ((int) last[InputIdentifierIds::deviceUniqueId], 31337);
    EXPECT_EQ (last[InputIdentifierIds::inputId].toString(), "q9");
    EXPECT_EQ ((int) last[InputIdentifierIds::inputType], 2);
}

TEST_F (InputCombinationTest, ContainsOnlyQualifiers)
{
    juce::ValueTree t (InputCombinationIds::INPUTCOMBINATION);
    // A tree without children counts as holding only qualifiers, so callers must not take true to
    // mean that there is one.
    EXPECT_TRUE (InputCombination::containsOnlyQualifiers (t));
    t.appendChild (identifierNode (1, "a", 2), nullptr);
    t.appendChild (identifierNode (1, "b", 2, true), nullptr);
    EXPECT_TRUE (InputCombination::containsOnlyQualifiers (t));
    t.appendChild (identifierNode (1, "c", 4), nullptr);
    // A qualifier set is a kind of its own and does not count as a qualifier.
    EXPECT_FALSE (InputCombination::containsOnlyQualifiers (t));

    // Works from the kind stored in the nodes; device 1 need not exist for this.
    InputCombination::removeInputsOfType (t, 4);
    EXPECT_TRUE (InputCombination::containsOnlyQualifiers (t));
    InputCombination::removeInputsOfType (t, 2);
    EXPECT_EQ (t.getNumChildren(), 0);
}

//==============================================================================
TEST_F (InputCombinationTest, IdentifiersResolveTheirInputPosition)
{
    // Two inputs share the name "b" but differ in kind, so the position found shows which of them
    // was taken.
    auto d = addSetDevice ({ { "a", 1, -1 }, { "b", 3, -1 }, { "c", 2, -1 }, { "b", 1, -1 } });

    struct Case { int deviceId; const char* input; int expected; };
    const Case cases[] = {
        { d->getUniqueId(), "c", 2 },
        { d->getUniqueId(), "b", 1 },     // the first input of that name
        { d->getUniqueId(), "zz", -1 },
        { 12345, "a", -1 },
    };

    for (auto& c : cases)
    {
        // Kind 3 is stored for each case, although "c" has kind 2 on the device. For a device
        // whose inputs are not user defined, the stored kind is the one that stands.
        auto node = identifierNode (c.deviceId, c.input, 3);
        auto identifier = std::make_shared<InputIdentifier>();
        identifier->setValueTree (node);
        ASSERT_TRUE (waitForDeviceJobs());
        EXPECT_EQ (identifier->inputIndex.load(), c.expected) << c.input;
        EXPECT_EQ ((int) node[InputIdentifierIds::inputType], 3);   // never written back here
        EXPECT_EQ (identifier->kind.load(), 3);
    }
}

TEST_F (InputCombinationTest, UserDefinedInputsWriteTheirKindBack)
{
    // The device says kind 3 and the node says 1. Since the inputs are user defined, the device's
    // answer wins.
    auto osc = addSetDevice ({ { "fader", 3, -1 } }, 0, true);
    auto node = identifierNode (osc->getUniqueId(), "fader", 1);

    auto identifier = std::make_shared<InputIdentifier>();
    identifier->setValueTree (node);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (identifier->kind.load(), 3);
    // The identifier's own kind changes in the device job, but the tree follows through a posted
    // message, so the two are checked in separate steps.
    ASSERT_TRUE (messagesPostedSoFarHaveRun());
    EXPECT_EQ ((int) node[InputIdentifierIds::inputType], 3);

    // A write-back that arrives after the identifier is gone does nothing.
    auto osc2 = addSetDevice ({ { "other", 3, -1 }, { "fader", 3, -1 } }, 0, true);
    auto node2 = identifierNode (osc2->getUniqueId(), "fader", 1);
    {
        // The identifier lives just for this block, so it is destroyed while its write-back is
        // still waiting in the message queue.
        auto gone = std::make_shared<InputIdentifier>();
        gone->setValueTree (node2);

        // Wait (without running the message loop) until the resolution has posted its step.
        for (int i = 0; i < 5000 && gone->kind.load() != 3; ++i)
            juce::Thread::sleep (1);
        ASSERT_EQ (gone->inputIndex.load(), 1);
        // The loop above ends as soon as the kind has changed; this leaves time for the message
        // that follows to be posted.
        juce::Thread::sleep (20);
    }
    // The waiting message is delivered now, and the node must keep its old kind 1.
    pump (20);
    EXPECT_EQ ((int) node2[InputIdentifierIds::inputType], 1);
}

TEST_F (InputCombinationTest, AKindLoadedAsTextIsNotWrittenBackWhenItIsTheSame)
{
    // A project read from a file holds "InputType" as text; the same kind written back as a
    // number would still notify, and the main window would mark the project edited.
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { ++changes; }
    } counter;

    auto osc = addSetDevice ({ { "fader", 3, -1 } }, 0, true);
    auto node = identifierNode (osc->getUniqueId(), "fader", 1);
    node.setProperty (InputIdentifierIds::inputType, "3", nullptr);
    // Attached after the text value is set, so that preparing the node is not counted as a change.
    node.addListener (&counter);

    auto identifier = std::make_shared<InputIdentifier>();
    identifier->setValueTree (node);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (messagesPostedSoFarHaveRun());
    EXPECT_EQ (identifier->kind.load(), 3);
    // The text "3" and the resolved kind 3 are the same kind, so the tree must not be touched at
    // all, not even to convert the type.
    EXPECT_EQ (counter.changes, 0);
    // The counter is a local, so it is taken off the node before the test ends.
    node.removeListener (&counter);
}

TEST_F (InputCombinationTest, RulesStayCleanWithInputsFromARealDriverThread)
{
    build ({ { Q2 }, { M4 } });
    send (0, Q2, 1.0f);

    std::atomic<bool> stop { false };
    std::thread driver ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // The qualifier gets a value when i is a multiple of 7: off at 0, on at 7, off at 14.
            // The movement values in between thus meet an open gate as well as a closed one.
            device->setInputValue (FakeDevice::inputId (i % 7 == 0 ? Q2 : M4), (float) (i % 2));
            if (i % 64 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        // Meanwhile the message thread cycles the threshold from 0 to 0.4, rebuilds at i = 0, 5,
        // 10 and 15, and moves the virtual clock on to 2000.
        tree.setProperty (InputCombinationIds::inputEventThreshold, 0.1 * (i % 5), nullptr);
        if (i % 5 == 0)
            tree.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
        timers.advanceTo (100 * (i + 1));
        pump (2);
    }

    // Keep the driver going until the rebuilt combination has passed something on.
    EXPECT_TRUE (pumpUntil ([&] { return recorder.get().size() > 0; }, 5000));
    stop = true;
    // The driver uses `stop` and the device, so it must have ended before the test returns. After
    // that no new values arrive, and the final wait can empty the job queue.
    driver.join();
    ASSERT_TRUE (waitForDeviceJobs());
}
