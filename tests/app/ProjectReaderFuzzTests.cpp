#include "app/ProjectFiles.h"
#include "support/TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    /** The largest seed that is mutated, as fuzz/run.sh's -max_len: a larger one is read
        whole, once. */
    constexpr size_t maxMutatedBytes = 16 * 1024;

    /** Feeds inputs to the fuzz target under libFuzzer's per-input time limit (-timeout,
        10 s in scripts/fuzz.sh): an input the reader takes longer over is a finding as a
        crash is, and ends the process the same way, naming the input. The limit is a
        ceiling far above what any input should take (milliseconds), never a measure.
        One thread waits for each input to finish or its time to run out. */
    class TimedFeeder
    {
    public:
        static constexpr auto limit = std::chrono::seconds (10);

        TimedFeeder() : watcher ([this] { watch(); }) {}

        ~TimedFeeder()
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                stopping = true;
            }
            changed.notify_all();
            watcher.join();
        }

        void feed (const juce::MemoryBlock& bytes, const juce::String& name)
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                current = name;
                deadline = std::chrono::steady_clock::now() + limit;
            }
            changed.notify_all();

            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());

            {
                const std::lock_guard<std::mutex> l (lock);
                current.clear();
            }
            changed.notify_all();
        }

    private:
        void watch()
        {
            std::unique_lock<std::mutex> l (lock);
            while (! stopping)
            {
                if (current.isEmpty())
                {
                    changed.wait (l);
                    continue;
                }

                if (std::chrono::steady_clock::now() < deadline)
                {
                    changed.wait_until (l, deadline);
                    continue;
                }

                std::cerr << "A slow input: the project reader took more than " << limit.count() << " s over "
                          << current << ", a finding as a crash is (libFuzzer's -timeout)" << std::endl;
                std::abort();
            }
        }

        std::mutex lock;
        std::condition_variable changed;
        juce::String current;   // the input being read; empty between inputs
        std::chrono::steady_clock::time_point deadline;
        bool stopping = false;
        std::thread watcher;   // last: it starts with everything above made
    };

    /** One random change: flip, insert, delete, duplicate a slice or splice in a token. */
    juce::MemoryBlock mutate (juce::MemoryBlock bytes, juce::Random& random)
    {
        static const char* tokens[] = { "<DEVICE ", "<SCENE>", "</SCENE>", "<CONNECTEDNODE/>", "DeviceIndex=\"",
                                        "UniqueId=\"5\" ", "<INSTRUMENT Type=\"NOTEMATRIX\">", "<NOTES>", "\"", "&", "&#0;",
                                        "<!DOCTYPE x>", "<![CDATA[", "base64:", "\xff\xfe", "<A><A><A><A>", "/>", "=" };
        auto size = (int) bytes.getSize();
        auto pos = size > 0 ? random.nextInt (size) : 0;

        switch (random.nextInt (5))
        {
            case 0:
                if (size > 0)
                    static_cast<char*> (bytes.getData())[pos] ^= (char) (1 << random.nextInt (8));
                break;
            case 1:
                bytes.insert ("\0<>\"/=", (size_t) random.nextInt (6) + 1, (size_t) pos);
                break;
            case 2:
                if (size > 0)
                    bytes.removeSection ((size_t) pos, (size_t) juce::jmin (size - pos, random.nextInt (40) + 1));
                break;
            case 3:
            {
                auto length = juce::jmin (size - pos, random.nextInt (200));
                juce::MemoryBlock slice (static_cast<const char*> (bytes.getData()) + pos, (size_t) length);
                bytes.insert (slice.getData(), slice.getSize(), (size_t) random.nextInt (size + 1));
                break;
            }
            default:
            {
                auto* token = tokens[random.nextInt ((int) std::size (tokens))];
                bytes.insert (token, strlen (token), (size_t) pos);
                break;
            }
        }
        return bytes;
    }
}

TEST (ProjectReaderFuzz, SeedsAndMutationsNeitherCrashNorHang)
{
    auto corpus = juce::File (VORLET_PROJECT_READER_CORPUS);
    auto seeds = corpus.findChildFiles (juce::File::findFiles, false);
    seeds.sort();
    ASSERT_GE (seeds.size(), 3);

    juce::Random random (20250131);   // fixed: the same inputs every run
    int runs = 0;
    TimedFeeder feeder;

    for (auto& seed : seeds)
    {
        // The larger seeds are read whole by the test after this one.
        if (seed.getSize() > (juce::int64) maxMutatedBytes)
            continue;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (seed.loadFileAsData (bytes));
        feeder.feed (bytes, seed.getFileName());

        auto current = bytes;
        for (int i = 0; i < 1500; ++i, ++runs)
        {
            current = mutate (random.nextInt (4) == 0 ? bytes : current, random);
            feeder.feed (current, "mutation " + juce::String (i + 1) + " of " + seed.getFileName());
        }
    }

    // Edge cases no mutation reaches quickly.
    feeder.feed ({}, "no bytes");
    feeder.feed (juce::MemoryBlock ("\0\0\0\0", 4), "four zero bytes");
    auto deep = juce::String::repeatedString ("<A>", 200000);
    feeder.feed (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()), "200,000 elements deep");

    EXPECT_GT (runs, 1000);
}

// The seeds larger than those mutated, each read whole within the time limit: among them
// a flood of 300,000 distinct attribute names, each sorting before all earlier ones.
TEST (ProjectReaderFuzz, LargeSeedsAreReadWholeWithinTheTimeLimit)
{
    auto seeds = juce::File (VORLET_PROJECT_READER_CORPUS).findChildFiles (juce::File::findFiles, false);
    seeds.sort();
    TimedFeeder feeder;
    int read = 0;

    for (auto& seed : seeds)
    {
        if (seed.getSize() <= (juce::int64) maxMutatedBytes)
            continue;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (seed.loadFileAsData (bytes));
        feeder.feed (bytes, seed.getFileName());
        ++read;
    }

    EXPECT_GE (read, 1) << "the name flood";
}

TEST (ProjectReaderFuzz, InputsThatOnceReadPastTheirBufferOrLoadedCutShortAreRefused)
{
    // An unknown entity whose name starts with '<' was parsed again as XML, and a
    // reference cut at its end read past it; a closing tag cut short closed everything;
    // a Latin-1 name with a character UTF-8 names cannot hold was saved unreadable.
    const char* inputs[] = {
        "entity-reparsed-cut-reference.vorlet", "entity-reparsed-project.vorlet", "cut-inside-closing-tag.vorlet",
        "entity-cut-at-end.vorlet", "doctype.vorlet", "latin1-name-not-written-back.vorlet",
    };

    TimedFeeder feeder;
    for (auto* name : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (VORLET_PROJECT_READER_CORPUS).getChildFile (name).loadFileAsData (bytes)) << name;
        feeder.feed (bytes, name);

        juce::String why;
        EXPECT_FALSE (parseProjectFileData (bytes.getData(), bytes.getSize(), &why).isValid()) << name;
        EXPECT_TRUE (why.isNotEmpty()) << name;
    }
}
