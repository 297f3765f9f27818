/*
 * Checks the callback queue first on one thread, for capacity, order and ownership, then with
 * several producers and one consumer. Callbacks record that they ran, so a lost, repeated or
 * reordered one shows in the results.
 */
#include "support/TestSupport.h"

#include "model/LockFreeCallbackFifo.h"

#include <atomic>
#include <thread>
#include <vector>

TEST (CallbackFifoTest, HoldsOneLessThanItsSlotsAndKeepsOrder)
{
    LockFreeCallbackFifo<4096> fifo;
    std::vector<int> ran;

    for (int i = 0; i < 4095; ++i)
        EXPECT_TRUE (fifo.push ([&ran, i] { ran.push_back (i); }));
    EXPECT_FALSE (fifo.push ([&ran] { ran.push_back (-1); }));

    EXPECT_TRUE (fifo.callNext());
    // One call has freed one slot, so this push fits and must run last, as number 4095.
    EXPECT_TRUE (fifo.push ([&ran] { ran.push_back (4095); }));

    while (fifo.callNext()) {}
    ASSERT_EQ (ran.size(), 4096u);
    for (int i = 0; i < 4096; ++i)
        EXPECT_EQ (ran[(size_t) i], i);

    EXPECT_FALSE (fifo.callNext());
}

TEST (CallbackFifoTest, ACallbackMayPushAndLeftoversAreDestroyedUnrun)
{
    auto token = std::make_shared<int> (0);
    int ran = 0;
    {
        LockFreeCallbackFifo<8> fifo;
        fifo.push ([&] { ++ran; fifo.push ([&] { ++ran; }); });
        fifo.callNext();
        fifo.callNext();
        EXPECT_EQ (ran, 2);

        fifo.push ([token, &ran] { ++ran; });
        // One reference is held here and one by the queued callback; destroying the queue must
        // drop the latter without running it.
        EXPECT_EQ (token.use_count(), 2);
    }
    EXPECT_EQ (token.use_count(), 1);
    EXPECT_EQ (ran, 2);
}

TEST (CallbackFifoTest, ManyProducersOneConsumer)
{
    LockFreeCallbackFifo<4096> fifo;
    std::atomic<int> sum { 0 }, accepted { 0 };
    std::atomic<bool> producing { true };

    std::thread consumer ([&]
    {
        // The second condition drains what is still queued after the producers have finished.
        while (producing || fifo.getNumReady() > 0)
            if (! fifo.callNext())
                std::this_thread::yield();
    });

    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back ([&]
        {
            for (int i = 0; i < 20000; ++i)
                if (fifo.push ([&sum] { sum.fetch_add (1); }))
                    accepted.fetch_add (1);
        });

    for (auto& t : producers)
        t.join();
    // Cleared only after the joins, so no push can follow the consumer's last check.
    producing = false;
    consumer.join();

    EXPECT_EQ (sum.load(), accepted.load());
    EXPECT_GT (accepted.load(), 0);
}
