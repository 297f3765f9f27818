/*
 * Checks the two-step release of objects by SafeDeleter: a detach job on the device thread calls
 * prepareForRemoval, and a later timer tick on the message thread destroys the object. Tracked
 * reports both steps to a Probe that outlives it. The tests hold, stop or load the device thread
 * and tick the deleter by hand to show that neither step overtakes the other.
 */
#include "support/DeviceTestSupport.h"

#include "model/SafeDeleter.h"

using namespace vorlet::test;

namespace
{
    struct Probe
    {
        std::atomic<bool> prepared { false };
        std::atomic<bool> destroyed { false };
        // The plain flags are written before the atomic that belongs to them, so they may be read
        // once that atomic has been seen as true.
        bool destroyedOnMessageThread = false;
        bool preparedOnDeviceThread = false;
    };

    struct Tracked : SafelyDeleted
    {
        explicit Tracked (std::shared_ptr<Probe> p) : probe (std::move (p)) {}
        ~Tracked() override
        {
            probe->destroyedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            probe->destroyed = true;
        }
        void prepareForRemoval() override
        {
            probe->preparedOnDeviceThread = ! juce::MessageManager::existsAndIsCurrentThread();
            probe->prepared = true;
        }
        std::shared_ptr<Probe> probe;
    };

    class SafeDeleterTest : public DeviceThreadTest
    {
    protected:
        void TearDown() override
        {
            // The deleter is a singleton, so anything still pending would otherwise carry over
            // into the next test.
            SafeDeleter::deleteInstance();
            DeviceThreadTest::TearDown();
        }
    };

}

TEST_F (SafeDeleterTest, AnObjectGoesOnlyAtATickAfterItsDetachJobRan)
{
    auto probe = std::make_shared<Probe>();
    auto* deleter = SafeDeleter::getInstance();
    std::weak_ptr<SafelyDeleted> weak;

    // Keeps the device thread occupied until release(), so the detach job cannot run in the
    // meantime.
    auto gate = std::make_unique<DeviceThreadGate> (*manager);
    {
        // The local reference ends with this block; after it the test only watches through weak
        // and cannot keep the object alive.
        auto object = std::make_shared<Tracked> (probe);
        weak = object;
        deleter->scheduleForDeletion (object);
        EXPECT_EQ (object->deletionState.load(), SafelyDeleted::markedForRemoval);
    }

    // The detach job is queued behind the held thread: ticks leave the object alone.
    for (int i = 0; i < 3; ++i)
        deleter->timerCallback();
    pump (20);
    EXPECT_FALSE (probe->prepared.load());
    EXPECT_FALSE (probe->destroyed.load());
    EXPECT_EQ (deleter->getNumPending(), 1);

    gate->release();
    ASSERT_TRUE (waitForDeviceJobs());
    // Finished jobs are not enough: a reference still held elsewhere would keep the object alive
    // through the tick below.
    ASSERT_TRUE (pumpUntil ([&] { return weak.use_count() == 1; }));   // only the deleter holds it now
    EXPECT_TRUE (probe->prepared.load());
    EXPECT_TRUE (probe->preparedOnDeviceThread);
    EXPECT_FALSE (probe->destroyed.load());   // detached, but no tick yet

    deleter->timerCallback();
    EXPECT_TRUE (probe->destroyed.load());
    EXPECT_TRUE (probe->destroyedOnMessageThread);
    EXPECT_EQ (deleter->getNumPending(), 0);
}

TEST_F (SafeDeleterTest, TheDeletersOwnTimerReleasesWithinAFewSeconds)
{
    auto probe = std::make_shared<Probe>();
    SafeDeleter::getInstance()->scheduleForDeletion (std::make_shared<Tracked> (probe));

    // No tick by hand here, so the message loop has up to ten seconds to run the deleter's timer.
    EXPECT_TRUE (pumpUntil ([&] { return probe->destroyed.load(); }, 10000));
    EXPECT_TRUE (probe->destroyedOnMessageThread);
}

TEST_F (SafeDeleterTest, AfterQuitBeganObjectsGoOnlyWithTheDeleter)
{
    std::atomic<bool> quit { false };
    manager->callOnDeviceThread ([&] { manager->stopRunningAndRunQueuedJobs(); quit = true; });
    ASSERT_TRUE (pumpUntil ([&] { return quit.load(); }));

    auto probe = std::make_shared<Probe>();
    auto* deleter = SafeDeleter::getInstance();
    deleter->scheduleForDeletion (std::make_shared<Tracked> (probe));

    // The detach job no longer runs once the device thread has quit, so the ticks must leave the
    // object where it is.
    for (int i = 0; i < 3; ++i)
        deleter->timerCallback();
    pump (20);
    EXPECT_FALSE (probe->prepared.load());
    EXPECT_FALSE (probe->destroyed.load());

    SafeDeleter::deleteInstance();
    // The object goes together with the deleter, without prepareForRemoval having been called.
    EXPECT_TRUE (probe->destroyed.load());
    EXPECT_FALSE (probe->prepared.load());
    EXPECT_EQ (SafeDeleter::getInstanceWithoutCreating(), nullptr);
}

TEST_F (SafeDeleterTest, ManyObjectsFromABusyEngineAllGoOnTheMessageThread)
{
    // Objects are scheduled while the device thread is busy with other jobs.
    std::vector<std::shared_ptr<Probe>> probes;
    auto* deleter = SafeDeleter::getInstance();
    std::atomic<bool> stop { false };
    std::thread busy ([&]
    {
        while (! stop)
        {
            manager->callOnDeviceThread ([] {});
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        probes.push_back (std::make_shared<Probe>());
        deleter->scheduleForDeletion (std::make_shared<Tracked> (probes.back()));
        // Ticks at 0, 20 and so on up to 180 fall among objects in different stages of removal.
        if (i % 20 == 0)
            deleter->timerCallback();
    }
    // The extra jobs must end first, or the wait below would have to chase a queue that keeps
    // growing.
    stop = true;
    busy.join();

    ASSERT_TRUE (waitForDeviceJobs (20000));
    pump (20);
    // An object that this tick finds still held gets a second chance after the next pump.
    deleter->timerCallback();
    pump (20);
    deleter->timerCallback();

    for (auto& p : probes)
    {
        ASSERT_TRUE (p->destroyed.load());
        EXPECT_TRUE (p->prepared.load());
        EXPECT_TRUE (p->destroyedOnMessageThread);
    }
}
