/*
 * Checks three pieces of process-wide engine state: the unique-id generator, the cursor that picks
 * default label colours, and the rule deciding whether a scene may act. Because the state outlives
 * a single test, the id clock and the published scene are cleared at the end, and the colour test
 * works from whatever position it finds. The scene rule is first checked case by case through
 * shared flag blocks, then read from a second thread while the current block is being replaced.
 */
#include "support/TestSupport.h"

#include "model/EngineValues.h"

#include <thread>

namespace
{
    // Order matters: the colour test works with positions in this list. Default label colours are
    // expected from positions 4 to 19, so the first four entries must not turn up.
    const juce::StringArray paletteHex {
        "ffd0d0d4", "ffc8d6e5", "ffc6cbd2", "ffd6d3d1", "ffed9dfb",
        "ffd3a9fe", "ffb7a6fd", "ffaab8ff", "ff91c3fd", "ff6ecffc",
        "ff3ed1e5", "ff5dead5", "ff6ee7b7", "ff61ea94", "ffbaf15b",
        "ffffe561", "fffdba72", "ffffa0a0", "fffd9ba6", "fff9a9d5"
    };

    // The id test installs a clock that refers to one of its locals, so the override has to be
    // removed however the test is left.
    struct ClockReset { ~ClockReset() { setUniqueIdClockForTesting ({}); } };
}

TEST (EngineValuesTest, UniqueIdsNeverRepeat)
{
    ClockReset reset;

    // Many ids within the same millisecond: each at least one later than the one before.
    auto previous = createUniqueId();
    for (int i = 0; i < 100; ++i)
    {
        auto id = createUniqueId();
        EXPECT_GE (id, previous + 1);
        previous = id;
    }

    // The clock stepping back (or standing still) does not bring old ids back.
    juce::int64 fakeNow = previous + 10;
    // Captured by reference, so assigning fakeNow moves the clock without installing a new one.
    setUniqueIdClockForTesting ([&] { return fakeNow; });

    struct Step { juce::int64 clock; juce::int64 expected; };
    // The expected id is the larger of the clock and the last id plus one. With the last id at
    // previous + 11 and the clock at previous - 5000, that gives previous + 12.
    const Step steps[] = {
        { previous + 10,   previous + 10 },     // the clock as it is
        { previous + 10,   previous + 11 },     // same millisecond
        { previous - 5000, previous + 12 },     // clock stepped back
        { previous - 4999, previous + 13 },
        { previous + 100,  previous + 100 },    // clock moved past the last id again
    };

    for (auto& s : steps)
    {
        fakeNow = s.clock;
        EXPECT_EQ (createUniqueId(), s.expected);
    }
}

TEST (EngineValuesTest, UniqueIdsComeFromTheWallClock)
{
    // Once the clock has passed the last id handed out, a new id is the clock itself.
    auto last = createUniqueId();
    // An earlier test can push the last id ahead of real time. Until the clock catches up, a new
    // id would be last + 1 and could lie beyond `after`.
    while (juce::Time::currentTimeMillis() <= last)
        juce::Thread::sleep (1);

    auto before = juce::Time::currentTimeMillis();
    auto id = createUniqueId();
    auto after = juce::Time::currentTimeMillis();
    EXPECT_GE (id, before);
    EXPECT_LE (id, after);
}

TEST (EngineValuesTest, LabelColourCursorStartsInFourToNineteenAndWraps)
{
    // Read before the first draw, since drawing leaves the cursor at a palette position.
    const bool fresh = getLabelColourCursor() < 0;

    juce::Array<int> palettes;
    // Starting at 4, draws 1 to 16 give 4 to 19 and the 17th gives 4 again, so even that start
    // contains the wrap.
    for (int i = 0; i < 17; ++i)
    {
        auto colour = nextDefaultLabelColour();
        auto palette = paletteHex.indexOf (colour);
        // This also stops on a colour missing from the list, for which indexOf gives -1.
        ASSERT_GE (palette, 4) << colour;
        palettes.add (palette);
    }

    if (fresh)
    {
        EXPECT_TRUE (palettes[0] >= 4 && palettes[0] <= 19);
    }

    bool wrapped = false;
    for (int i = 1; i < palettes.size(); ++i)
    {
        auto expected = palettes[i - 1] == 19 ? 4 : palettes[i - 1] + 1;
        EXPECT_EQ (palettes[i], expected);
        wrapped |= (palettes[i - 1] == 19 && palettes[i] == 4);
    }
    EXPECT_TRUE (wrapped);   // 17 draws cover the cycle of 16
    // The cursor holds the position to be handed out next, not the one drawn last.
    EXPECT_EQ (getLabelColourCursor(), palettes.getLast() == 19 ? 4 : palettes.getLast() + 1);
}

TEST (EngineValuesTest, ActiveSceneRule)
{
    auto make = [] (bool global, bool ignoresGlobal, bool active)
    {
        auto s = std::make_shared<SceneActivity>();
        s->isGlobal = global;
        s->ignoresGlobalScenes = ignoresGlobal;
        s->active = active;
        return s;
    };

    auto currentPlain = make (false, false, true);
    auto currentIgnoring = make (false, true, true);

    struct Case
    {
        const char* what;
        std::shared_ptr<SceneActivity> scene;
        std::shared_ptr<SceneActivity> current;
        bool expected;
    };

    // An active scene may act whatever the current scene says. An inactive one must be global, and
    // the current scene, if there is one, must not ignore global scenes.
    const Case cases[] = {
        { "no scene",                               nullptr,                    currentPlain,    false },
        { "the active scene",                       make (false, false, true),  currentPlain,    true  },
        { "an active scene while another ignores",  make (false, false, true),  currentIgnoring, true  },
        { "inactive, not global",                   make (false, false, false), currentPlain,    false },
        { "inactive global, current allows",        make (true, false, false),  currentPlain,    true  },
        { "inactive global, current ignores",       make (true, false, false),  currentIgnoring, false },
        { "inactive global, no current scene",      make (true, false, false),  nullptr,         true  },
        { "inactive, not global, no current scene", make (false, false, false), nullptr,         false },
        { "active global, current ignores",         make (true, false, true),   currentIgnoring, true  },
    };

    for (auto& c : cases)
    {
        setCurrentSceneActivity (c.current);
        EXPECT_EQ (sceneMayAct (c.scene.get()), c.expected) << c.what;
    }

    // Flags are read live: the current scene switching "IgnoreGlobalScenes" takes effect.
    auto global = make (true, false, false);
    auto current = make (false, false, true);
    setCurrentSceneActivity (current);
    EXPECT_TRUE (sceneMayAct (global.get()));
    current->ignoresGlobalScenes = true;
    EXPECT_FALSE (sceneMayAct (global.get()));

    // A published block stays readable after its publisher dropped it.
    std::weak_ptr<SceneActivity> weak = current;
    current.reset();
    // The published reference is now the sole owner, so the weak pointer shows when it is let go.
    EXPECT_FALSE (weak.expired());
    EXPECT_FALSE (sceneMayAct (global.get()));
    setCurrentSceneActivity (nullptr);
    EXPECT_TRUE (weak.expired());
}

TEST (EngineValuesTest, TheRuleCanBeReadWhileTheCurrentSceneChanges)
{
    auto global = std::make_shared<SceneActivity>();
    global->isGlobal = true;
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };

    std::thread engine ([&]
    {
        while (! stop.load())
        {
            sceneMayAct (global.get());
            ++reads;
        }
    });

    // Wait until the reader is running, so that the writes below overlap with its reads.
    while (reads.load() == 0)
        std::this_thread::yield();

    // Runs until both bounds are met: at least 2000 replacements and at least 1000 reads.
    for (int i = 0; i < 2000 || reads.load() < 1000; ++i)
    {
        auto s = std::make_shared<SceneActivity>();
        s->ignoresGlobalScenes = (i % 2) == 0;
        // Replacing the block drops the previous one, possibly while the reader is evaluating the
        // rule.
        setCurrentSceneActivity (s);
        global->active = (i % 3) == 0;
        globalMuteEnabled = (i % 5) == 0;
    }

    stop = true;
    // The reader uses locals by reference, so it must finish before they go out of scope.
    engine.join();
    setCurrentSceneActivity (nullptr);
    EXPECT_GT (reads.load(), 0);
}
