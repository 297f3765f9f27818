#pragma once

#include "gloves/posture/PostureClassifier.h"
#include "support/TestSupport.h"

#include <condition_variable>
#include <mutex>

namespace vorlet::test
{
    /** Holds every posture training thread started while it lives at the start of its
        work, until release(): a training in progress for as long as the test needs, as a
        training of tens of thousands of examples is, without its minutes. Its end
        releases what it holds and waits until every training thread has ended, so a test
        leaves none behind. */
    class PostureTrainingGate
    {
    public:
        PostureTrainingGate()
        {
            PostureClassifier::setTrainingHold ([this]
            {
                std::unique_lock<std::mutex> sl (lock);
                ++held;
                changed.notify_all();
                changed.wait (sl, [this] { return open; });
            });
        }

        ~PostureTrainingGate()
        {
            release();
            PostureClassifier::setTrainingHold (nullptr);
            EXPECT_TRUE (waitFor ([] { return PostureClassifier::getNumTrainingThreads() == 0; }, 20000))
                << "a training thread did not end";
        }

        /** Waits until `count` training threads in all have come to the gate. */
        bool waitUntilHeld (int count)
        {
            std::unique_lock<std::mutex> sl (lock);
            return changed.wait_for (sl, std::chrono::seconds (20), [&] { return held >= count; });
        }

        void release()
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                open = true;
            }
            changed.notify_all();
        }

        int numHeld()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return held;
        }

    private:
        std::mutex lock;
        std::condition_variable changed;
        int held = 0;
        bool open = false;

        PostureTrainingGate (const PostureTrainingGate&) = delete;
        PostureTrainingGate& operator= (const PostureTrainingGate&) = delete;
    };

    /** Runs the message loop until every message posted before the call has been
        delivered (a message posted last comes last). */
    inline bool deliverPostedMessages()
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        return pumpUntil ([delivered] { return delivered->load(); });
    }
}
