/*
 * Checks the manager's life cycle, its device thread and the work done there: queued jobs,
 * interval timers and input delivery, along with device lookup, removal and project loading. Tests
 * queue work from the message thread or others, wait until the device thread has run it, and only
 * then read the results, so plain vectors filled by jobs need no lock. A gate holds the thread
 * inside a job when a test needs a known queue content, and a manual clock replaces real time for
 * most timer tests. Objects that a job or listener refers to have to outlive it, which is why
 * waits and deregistration come before the end of a test.
 */
#include "support/DeviceTestSupport.h"

#include "model/ValueRamp.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    class DeviceManagerTest : public DeviceThreadTest {};


    // Returns true from tick, meaning finished, once the limit is reached: with a limit of 2 the
    // first tick returns false and the second true. The count is atomic because the device thread
    // ticks while the test reads.
    struct CountingTimer : IntervalTimer
    {
        CountingTimer (int periodMs, int finishAfter) : IntervalTimer (periodMs), limit (finishAfter) {}
        bool tick() override { return ++ticks >= limit; }
        std::atomic<int> ticks { 0 };
        int limit;
    };

    // Listens both to a device and to its inputs. The single deviceRemoved overrides the function
    // of both bases, so a watcher registered both ways is told twice about one removal.
    struct RemovalWatcher : Device::Listener, DeviceInput::Listener
    {
        void deviceRemoved (int id) override
        {
            // Once false it stays false, so one call on a wrong thread is not hidden by later
            // correct ones.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            // Records whether the manager still listed a device at the time of the call; observers
            // are to be told after it has left the list.
            listedWhenTold = listedWhenTold || DeviceManager::getInstance()->getDevices().size() > 0;
            removedIds.push_back (id);
        }
        void inputValueReceived (int, const juce::String&, const InputChangeRecord&) override {}
        void deviceInputsShouldBeRebuilt() override {}

        std::vector<int> removedIds;
        bool onMessageThread = true;
        bool listedWhenTold = false;
    };

    // Asks the device thread for its own id. The wait is needed because the job writes to a local
    // variable, which has to exist until the job has run.
    long deviceThreadId (DeviceManager& manager)
    {
        std::atomic<long> tid { 0 };
        manager.callOnDeviceThread ([&] { tid = currentThreadId(); });
        waitForDeviceJobs();
        return tid.load();
    }

    struct PropertyWatcher : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard.add (id.toString()); }
        juce::StringArray heard;
    };
}

//==============================================================================
TEST_F (DeviceManagerTest, OneInstanceUntilDeletedThenAFreshOne)
{
    EXPECT_EQ (DeviceManager::getInstance(), manager);
    EXPECT_EQ (DeviceManager::getInstanceWithoutCreating(), manager);
    EXPECT_TRUE (manager->isThreadRunning());
    EXPECT_EQ (manager->getThreadName(), "DeviceManager");

    // The fixture's pointer refers to a deleted object from here on, so the rest goes through the
    // new instance.
    DeviceManager::deleteInstance();
    EXPECT_EQ (DeviceManager::getInstanceWithoutCreating(), nullptr);

    auto* again = DeviceManager::getInstance();
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isRunning());
    // A job that completes shows that the new manager's thread is really serving its queue.
    EXPECT_TRUE (waitForDeviceJobs());
}

TEST_F (DeviceManagerTest, JobsFromSeveralThreadsEachRunOnceInOrderPerProducer)
{
    constexpr int producers = 4, perProducer = 10000;
    // Each producer has its own vector, and only the device thread appends, so no lock is needed.
    // The test reads them after the wait, when no job is left.
    std::vector<std::vector<int>> ran (producers);   // touched only on the device-manager thread
    std::atomic<int> dropped { 0 };

    // A refused job is not kept by the queue, so the producer has to offer it again. It does not
    // move on to the next number before that, which preserves its order.
    auto produce = [&] (int p)
    {
        for (int i = 0; i < perProducer; ++i)
            while (! manager->callOnDeviceThread ([&ran, p, i] { ran[(size_t) p].push_back (i); }))
            {
                ++dropped;   // full: retry until accepted
                std::this_thread::yield();
            }
    };

    std::vector<std::thread> threads;
    // Starts at 1 because producer 0 runs on the message thread below.
    for (int p = 1; p < producers; ++p)
        threads.emplace_back (produce, p);
    produce (0);   // the message thread is a producer too
    for (auto& t : threads)
        t.join();

    ASSERT_TRUE (waitForDeviceJobs (20000));

    for (int p = 0; p < producers; ++p)
    {
        // The size rules out lost or repeated jobs, and entry i being equal to i rules out
        // reordering within a producer. Nothing is claimed about the order between producers.
        ASSERT_EQ (ran[(size_t) p].size(), (size_t) perProducer) << "producer " << p;
        for (int i = 0; i < perProducer; ++i)
            ASSERT_EQ (ran[(size_t) p][(size_t) i], i);
    }
}

TEST_F (DeviceManagerTest, QueueHolds4095WaitingJobsAndDropsTheNext)
{
    std::atomic<int> count { 0 };
    {
        DeviceThreadGate gate (*manager);   // the thread is inside a job: nothing is taken from the queue
        for (int i = 0; i < 4095; ++i)
            ASSERT_TRUE (manager->callOnDeviceThread ([&] { ++count; }));
        // The large increment makes this job stand out: had it run despite the false result, the
        // count would be far above 4095.
        EXPECT_FALSE (manager->callOnDeviceThread ([&] { count += 1000000; }));
    }
    // The gate has to be gone before this wait, since the queue cannot drain while the thread is
    // held.
    ASSERT_TRUE (waitForDeviceJobs (20000));
    EXPECT_EQ (count.load(), 4095);
}

TEST_F (DeviceManagerTest, AJobPushedByARunningJobWaitsForTheNextTurn)
{
    std::vector<std::string> order;
    ASSERT_TRUE (runOnDeviceThread ([&]
    {
        // Run on the spot, this would put "inner" first. Queued, it starts only after the outer
        // job has returned.
        manager->callOnDeviceThread ([&] { order.push_back ("inner"); });
        order.push_back ("outer");
    }));
    // The outer job may be done while the inner one is still waiting, so a second wait is needed
    // before reading the order.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (order, (std::vector<std::string> { "outer", "inner" }));
}

TEST_F (DeviceManagerTest, QuitRunsQueuedJobsFirstThenAcceptsNothingAndStopsDelivering)
{
    auto d = addFakeDevice (1);
    RecordingInputListener listener;
    manager->addDeviceInputListener (d->getUniqueId(), FakeDevice::inputId (0), &listener);
    ASSERT_TRUE (waitForDeviceJobs());

    std::vector<std::string> order;
    std::atomic<bool> quitDone { false };
    {
        // Holds the thread until all three jobs are queued, so that a and b are certain to be
        // waiting when the quit begins.
        DeviceThreadGate gate (*manager);
        // The quit is itself a job and runs the waiting ones from within, so a and b finish before
        // the call returns and the last entry is added.
        manager->callOnDeviceThread ([&]
        {
            manager->stopRunningAndRunQueuedJobs();
            order.push_back ("quit finished");
            // Set last, so once the test sees it the order vector is complete.
            quitDone = true;
        });
        manager->callOnDeviceThread ([&] { order.push_back ("a"); });
        manager->callOnDeviceThread ([&] { order.push_back ("b"); });
    }
    ASSERT_TRUE (pumpUntil ([&] { return quitDone.load(); }));

    EXPECT_EQ (order, (std::vector<std::string> { "a", "b", "quit finished" }));
    EXPECT_FALSE (manager->isRunning());
    EXPECT_FALSE (manager->callOnDeviceThread ([&] { order.push_back ("late"); }));

    d->setInputValue (FakeDevice::inputId (0), 1.0f);
    pump (30);
    EXPECT_EQ (listener.getNumEntries(), 0);   // inputs are no longer processed
    EXPECT_EQ (order.size(), 3u);

    // The device outlives the listener, which was declared after it, so the listener has to be
    // taken off here. The manager accepts no more jobs, hence the direct call.
    d->removeListenerFromAllInputs (&listener);
}

TEST_F (DeviceManagerTest, JobsStillQueuedWhenTheThreadIsStoppedRunBeforeItEnds)
{
    // The use count shows how many jobs still hold a copy: one for the test plus three queued jobs
    // gives 4.
    auto token = std::make_shared<int> (0);
    std::atomic<int> ran { 0 };

    auto gate = std::make_unique<DeviceThreadGate> (*manager);
    for (int i = 0; i < 3; ++i)
        manager->callOnDeviceThread ([token, &ran] { ++ran; });
    EXPECT_EQ (token.use_count(), 4);

    // The release has to come from another thread, because deleteInstance blocks this one until
    // the held thread can end. The delay lets the deletion begin while the jobs are still queued.
    std::thread releaser ([&] { juce::Thread::sleep (50); gate->release(); });
    DeviceManager::deleteInstance();   // waits for the thread, which runs what is queued
    releaser.join();

    EXPECT_EQ (ran.load(), 3);
    EXPECT_EQ (token.use_count(), 1);   // the jobs' copies are gone too
}

//==============================================================================
TEST_F (DeviceManagerTest, DeviceLookupOnBothThreads)
{
    auto d = addFakeDevice (1);
    const int id = d->getUniqueId();

    EXPECT_EQ (manager->getDeviceWithId (id), d);
    EXPECT_EQ (manager->getDeviceWithId (id + 1), nullptr);

    std::shared_ptr<Device> seen;
    ASSERT_TRUE (runOnDeviceThread ([&] { seen = manager->getDeviceWithId (id); }));
    // Compares pointers: both threads have to find the very same object.
    EXPECT_EQ (seen, d);

    EXPECT_EQ (DeviceManager::findDeviceTree (manager->getDeviceListTree(), id), d->getValueTree());
    // Here 1 is used as an id that no listed device has, and the result is an invalid tree.
    EXPECT_FALSE (DeviceManager::findDeviceTree (manager->getDeviceListTree(), 1).isValid());
}

TEST_F (DeviceManagerTest, RemovingADeviceNodeTellsObserversAndForgetsTheDevice)
{
    auto d = addFakeDevice (2);
    const int id = d->getUniqueId();
    auto node = d->getValueTree();

    RemovalWatcher watcher;
    d->deviceListeners.add (&watcher);
    manager->addDeviceInputListener (id, FakeDevice::inputId (1), &watcher);
    // Takes the watcher off before it is destroyed, also when an ASSERT leaves the test early.
    const ScopeExit forgetWatcher ([&] { d->removeListenerFromAllInputs (&watcher); d->deviceListeners.remove (&watcher); });
    ASSERT_TRUE (waitForDeviceJobs());

    PropertyWatcher onNode, onRoot;
    node.addListener (&onNode);
    juce::ValueTree root (project);   // after the watcher: lets go of it on every way out
    root.addListener (&onRoot);

    // Removing the node is all the test does; the manager reacts to the change in the tree, with
    // no direct call to destroy the device.
    manager->getDeviceListTree().removeChild (node, nullptr);

    EXPECT_TRUE (onNode.heard.contains ("DeviceRemoved"));    // sent on the detached node itself
    EXPECT_FALSE (onRoot.heard.contains ("DeviceRemoved"));   // so the project does not hear it

    ASSERT_TRUE (pumpUntil ([&] { return watcher.removedIds.size() == 2; }));
    EXPECT_EQ (watcher.removedIds, (std::vector<int> { id, id }));   // as device listener, then input listener
    EXPECT_TRUE (watcher.onMessageThread);
    EXPECT_FALSE (watcher.listedWhenTold);

    // The test still holds the device, yet neither thread finds it any more.
    EXPECT_EQ (manager->getDeviceWithId (id), nullptr);
    // Starts out as the device, so a null afterwards can only come from the lookup and not from a
    // job that did not run.
    std::shared_ptr<Device> seen = d;
    ASSERT_TRUE (runOnDeviceThread ([&] { seen = manager->getDeviceWithId (id); }));
    EXPECT_EQ (seen, nullptr);
    EXPECT_EQ (manager->getNumDevices(), 0);

    // Unlike root, node was declared before its watcher and outlives it, so the listener has to be
    // removed by hand.
    node.removeListener (&onNode);
}

TEST_F (DeviceManagerTest, RemovingANestedNodeDestroysNoDevice)
{
    auto d = addFakeDevice (1);
    juce::ValueTree nested ("POSTURES");
    auto node = d->getValueTree();
    // The nested node sits under a device node and not directly under the list. Its removal sends
    // the same notice, but must not be taken for the removal of the device.
    node.appendChild (nested, nullptr);

    PropertyWatcher onNested;
    nested.addListener (&onNested);
    node.removeChild (nested, nullptr);

    EXPECT_TRUE (onNested.heard.contains ("DeviceRemoved"));
    // There is no event to wait for when nothing should happen, so this gives a posted destruction
    // time to show up.
    pump (30);
    EXPECT_EQ (manager->getNumDevices(), 1);
    EXPECT_EQ (manager->getDeviceWithId (d->getUniqueId()), d);
    nested.removeListener (&onNested);
}

TEST_F (DeviceManagerTest, DestroyingAnUnknownIdDoesNothing)
{
    auto d = addFakeDevice (1);
    manager->destroyDevice (1);
    EXPECT_EQ (manager->getNumDevices(), 1);
}

TEST_F (DeviceManagerTest, LoadingAProjectDestroysTheOldDevicesAndConformsTheList)
{
    auto old = addFakeDevice (1);
    RemovalWatcher watcher;
    old->deviceListeners.add (&watcher);

    juce::ValueTree root ("VORLET");
    juce::ValueTree list (DeviceManagerIds::DEVICEMANGER);
    // The list starts with a property that does not belong there and without the current index.
    // Loading has to drop the first and add the second with its default of -1.
    list.setProperty ("Stray", 5, nullptr);
    root.appendChild (list, nullptr);
    manager->loadDeviceList (root);

    // Checked without pumping: loading tells the old device's listeners before it returns.
    EXPECT_EQ (watcher.removedIds, (std::vector<int> { old->getUniqueId() }));
    EXPECT_EQ (manager->getNumDevices(), 0);
    // Trees compare equal only when they share the same node, so the manager has adopted the
    // project's own list and not a copy.
    EXPECT_EQ (manager->getDeviceListTree(), list);
    ASSERT_EQ (list.getNumProperties(), 1);
    EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], -1);

    juce::ValueTree bare ("VORLET");   // a project without a device list gets one
    manager->loadDeviceList (bare);
    EXPECT_TRUE (bare.getChildWithName (DeviceManagerIds::DEVICEMANGER).isValid());
}

TEST (PropertyTemplateTest, ConformKeepsValuesDropsExtrasAndOrdersLikeTheTemplate)
{
    PropertyTemplate t { "ROOT", {} };
    t.properties.set ("A", 1);
    t.properties.set ("B", "two");
    t.properties.set ("C", -1);

    // Begins with Extra, C and A in that order. Conforming gives A with its own 9, B with the
    // template's "two" and C with its own 7, and leaves the child alone.
    juce::ValueTree tree ("ROOT");
    tree.setProperty ("Extra", true, nullptr);
    tree.setProperty ("C", 7, nullptr);
    tree.setProperty ("A", 9, nullptr);
    tree.appendChild (juce::ValueTree ("CHILD"), nullptr);

    PropertyWatcher w;
    tree.addListener (&w);
    conformTreeToPropertyTemplate (t, tree);
    // The tree was declared before the watcher and outlives it, so it has to let go of it here.
    tree.removeListener (&w);

    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "A");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "B");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "C");
    EXPECT_EQ ((int) tree["A"], 9);
    EXPECT_EQ (tree["B"].toString(), "two");
    EXPECT_EQ ((int) tree["C"], 7);
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (w.heard.contains ("Extra"));   // listeners are told of every change
}

//==============================================================================
TEST_F (DeviceManagerTest, IntervalTimersFireAfterTheirPeriodAndGoWhenFinished)
{
    // Time moves only when the test says so. With a start at 5000 and a period of 10, the ticks
    // fall due at 5010 and 5020.
    ManualMillisecondCounter clock (5000);
    auto timer = std::make_shared<CountingTimer> (10, 2);
    // Its limit is out of reach here, so it shows that removing the finished timer leaves others
    // in place.
    auto other = std::make_shared<CountingTimer> (10, 1000);

    ASSERT_TRUE (runOnDeviceThread ([&] { manager->addIntervalTimer (timer); manager->addIntervalTimer (other); }));
    EXPECT_EQ (timer->lastCallMs, 5000u);   // first service only starts it
    EXPECT_EQ (timer->ticks.load(), 0);

    clock.advance (9);
    // The queued job also gives the thread a turn, in which it compares the timers with the moved
    // clock.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 0);   // not before its period

    clock.advance (1);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 1);
    EXPECT_EQ (other->ticks.load(), 1);

    clock.advance (10);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 2);
    EXPECT_TRUE (timer->finished);

    int count = -1;
    // Asked on the device thread, where the timers are added and served.
    ASSERT_TRUE (runOnDeviceThread ([&] { count = manager->getNumIntervalTimers(); }));
    EXPECT_EQ (count, 1);   // removed in the turn it finished; the other one stays

    clock.advance (100);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 2);   // never again
    // Only the test's own pointer is left, so the manager has released the timer.
    EXPECT_EQ (timer.use_count(), 1);
}

TEST_F (DeviceManagerTest, IntervalTimersCountAcrossTheWrapOfTheMillisecondCounter)
{
    // The counter wraps from 4294967295 to 0. A reading of 3 is 6 + 3 = 9 ms after the start and 4
    // is 10 ms after, so elapsed time has to come from an unsigned difference; comparing the
    // readings directly would go wrong here.
    ManualMillisecondCounter clock (4294967290u);   // 2^32 - 6
    auto timer = std::make_shared<CountingTimer> (10, 1000);
    ASSERT_TRUE (runOnDeviceThread ([&] { manager->addIntervalTimer (timer); }));

    clock.set (3);   // 9 ms later
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 0);

    clock.set (4);   // exactly 10 ms later
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 1);
    EXPECT_EQ (timer->lastCallMs, 4u);
}

TEST_F (DeviceManagerTest, ATimerCanBeCancelledByItsOwner)
{
    ManualMillisecondCounter clock (100);
    auto timer = std::make_shared<CountingTimer> (10, 1000);
    ASSERT_TRUE (runOnDeviceThread ([&] { manager->addIntervalTimer (timer); }));
    // Cancelling takes both steps: finished marks the timer and cleanUpTimers drops it. Run as a
    // job on the thread that ticks, it cannot overlap a tick.
    ASSERT_TRUE (runOnDeviceThread ([&] { timer->finished = true; manager->cleanUpTimers(); }));

    clock.advance (50);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (timer->ticks.load(), 0);
    EXPECT_EQ (timer.use_count(), 1);
}

TEST_F (DeviceManagerTest, DriverSingletonsAreDeletedInTheirOrderWithTheManager)
{
    std::vector<int> order;
    // Registered in the order 6, 1, 5 but expected as 1, 5, 6, so the sequence is the manager's
    // own and not that of registration.
    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::microbitManager, [&] { order.push_back (6); });
    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::vantorDeviceManager, [&] { order.push_back (1); });
    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::leapMotionAPI, [&] { order.push_back (5); });

    DeviceManager::deleteInstance();
    EXPECT_EQ (order, (std::vector<int> { 1, 5, 6 }));

    // The deleters are set through static functions and stay after the manager is gone. They refer
    // to the local vector, so they are replaced by empty ones before it is destroyed.
    for (auto which : { DeviceManager::DriverSingleton::microbitManager, DeviceManager::DriverSingleton::vantorDeviceManager,
                        DeviceManager::DriverSingleton::leapMotionAPI })
        DeviceManager::setDriverSingletonDeleter (which, {});
}

TEST_F (DeviceManagerTest, RebuildRequestsRunOnTheDeviceThreadForListedDevices)
{
    struct Rebuilding : FakeDevice
    {
        using FakeDevice::FakeDevice;
        // Notes the calling thread before counting, so a test that sees the count also sees the
        // matching flag.
        void rebuildInputs() override { onDeviceThread = ! juce::MessageManager::existsAndIsCurrentThread(); ++rebuilds; }
        std::atomic<int> rebuilds { 0 };
        std::atomic<bool> onDeviceThread { false };
    };

    juce::ValueTree node (DeviceIds::DEVICE);
    auto d = std::make_shared<Rebuilding> (node, 1);
    d->requestInputRebuild();   // not listed: the job finds no device
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (d->rebuilds.load(), 0);

    // Listing the device is the only difference between the two requests, so it is what makes the
    // second one take effect.
    manager->addCreatedDevice (d);
    d->requestInputRebuild();
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (d->rebuilds.load(), 1);
    EXPECT_TRUE (d->onDeviceThread.load());
}

//==============================================================================
TEST_F (DeviceManagerTest, ARampStepsOnTimeWithNothingElseToWakeTheThread)
{
    struct Step { float value; juce::int64 atUs; };
    // Needed because the callback appends on the device thread while the test polls the vector's
    // size.
    std::mutex lock;
    std::vector<Step> steps;

    auto ramp = std::make_shared<ValueRamp> (0.0f, 1.0f, 100);   // ten 10 ms steps
    ramp->callback = [&] (float v)
    {
        std::lock_guard<std::mutex> l (lock);
        // Converts the high-resolution ticks to microseconds, the same unit as the start time.
        steps.push_back ({ v, juce::Time::getHighResolutionTicks() * 1000000 / juce::Time::getHighResolutionTicksPerSecond() });
    };

    // Taken before the ramp is queued, so the first step can be measured against it too.
    const auto startUs = juce::Time::getHighResolutionTicks() * 1000000 / juce::Time::getHighResolutionTicksPerSecond();
    ASSERT_TRUE (manager->callOnDeviceThread ([this, ramp] { manager->addIntervalTimer (ramp); }));

    // Nothing else is queued from here on: only the timer's deadline wakes the thread.
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (lock); return steps.size() >= 10; }, 10000));
    // Five more periods, in which an eleventh step would show up if the ramp did not end.
    juce::Thread::sleep (50);

    std::lock_guard<std::mutex> l (lock);
    ASSERT_EQ (steps.size(), 10u);
    // The last step has to hit the target exactly, while the others are compared with a small
    // tolerance.
    EXPECT_EQ (steps.back().value, 1.0f);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        // Step i ends at (i + 1) tenths of the range: i = 4 gives 0.5 and i = 9 gives 1.0.
        EXPECT_NEAR (steps[i].value, 0.1f * (float) (i + 1), 1.0e-5f);
        // Never early: each step comes a full period after the one before (the counter
        // counts whole milliseconds, so allow one of them).
        const auto previousUs = i == 0 ? startUs : steps[i - 1].atUs;
        EXPECT_GE (steps[i].atUs - previousUs, 9000) << "step " << i;
    }
    // On time, within generous bounds for a loaded machine.
    EXPECT_LT (steps.back().atUs - startUs, 2000000);
}

TEST_F (DeviceManagerTest, AJobOrInputFromAnotherThreadWakesTheSleepingThread)
{
    auto d = addFakeDevice (1);
    RecordingInputListener listener;
    manager->addDeviceInputListener (d->getUniqueId(), FakeDevice::inputId (0), &listener);
    ASSERT_TRUE (waitForDeviceJobs());

    // No timer: once idle the thread sleeps until something wakes it.
    juce::Thread::sleep (100);

    std::atomic<bool> ran { false }, onDeviceThread { false };
    std::thread producer ([&]
    {
        manager->callOnDeviceThread ([&]
        {
            // Written before ran, so the flag is already in place when the test sees ran become
            // true.
            onDeviceThread = juce::Thread::getCurrentThread() == manager;
            ran = true;
        });
    });
    producer.join();
    EXPECT_TRUE (waitFor ([&] { return ran.load(); }, 2000));
    EXPECT_TRUE (onDeviceThread.load());

    juce::Thread::sleep (100);
    // Input is set from a thread that is neither the message thread nor the device thread, with no
    // job queued to wake the manager.
    std::thread driver ([&] { d->setInputValue (FakeDevice::inputId (0), 0.25f); });
    driver.join();
    EXPECT_TRUE (waitFor ([&] { return listener.getNumEntries() == 1; }, 2000));

    // Done on the device thread, which delivers the inputs, so no delivery can be under way while
    // the listener is removed.
    ASSERT_TRUE (runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&listener); }));
}

TEST_F (DeviceManagerTest, TheIdleThreadSleepsUntilThereIsWork)
{
    addFakeDevice (2);   // a quiet device: nothing to take
    const auto tid = deviceThreadId (*manager);
    ASSERT_GT (tid, 0);

    // Lets the activity from adding the device and asking for the thread id die down before
    // counting starts.
    juce::Thread::sleep (50);
    const auto before = threadSleepCount (tid);
    juce::Thread::sleep (500);
    const auto after = threadSleepCount (tid);
    ASSERT_GE (before, 0);

    // A thread turning once a millisecond would sleep about 500 times here.
    EXPECT_LT (after - before, 20);
}
