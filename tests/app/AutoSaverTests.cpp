#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "app/ProjectFiles.h"
#include "support/ScriptedPrompts.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

#include <map>

namespace
{
    class AutoSaverTest : public vorlet::test::VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            resetProjectFileStateForTesting();
            settings = std::make_unique<ApplicationSettings>();
            project = juce::ValueTree ("VORLET");
            project.setProperty ("version", "2.0.3", nullptr)
                   .setProperty ("GlobalMute", false, nullptr)
                   .setProperty ("PerformMode", false, nullptr);
            project.appendChild (juce::ValueTree ("DEVICEMANGER"), nullptr);
            project.appendChild (juce::ValueTree ("ARRANGEMENTMANAGER"), nullptr);
        }

        void TearDown() override
        {
            settings.reset();
            resetProjectFileStateForTesting();
            VorletTest::TearDown();
        }

        int copies() const
        {
            return AutoSaver::getAutoSaveFolder().getNumberOfChildFiles (juce::File::findFiles, "*.vorlet");
        }

        std::unique_ptr<ApplicationSettings> settings;
        juce::ValueTree project;
        juce::Time now { 2025, 0, 31, 14, 5, 42, 0, true };   // 31 January 2025, 14:05:42 local time
        AutoSaver saver { [this] { return project; }, [this] { return now; } };
    };
}

TEST_F (AutoSaverTest, FirstCopyOnThe301stTickAndNeverASave)
{
    setHasUnsavedChanges (true);

    for (int i = 0; i < 300; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);

    saver.timerCallback();
    ASSERT_EQ (copies(), 1);
    EXPECT_EQ (saver.tickCount, 0);

    auto file = AutoSaver::getAutoSaveFolder().getChildFile ("Untitled Project [Auto-saved on 2025-01-31 at 14.05].vorlet");
    ASSERT_TRUE (file.existsAsFile());
    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));
    EXPECT_TRUE (read.isEquivalentTo (project));

    // Still unsaved, still untitled, not among the recent files.
    resetProjectFileStateForTesting();
    setHasUnsavedChanges (true);
    EXPECT_EQ (settings->recentFiles.getNumFiles(), 0);

    // The next copy comes 301 ticks later.
    now = now + juce::RelativeTime::minutes (5);
    for (int i = 0; i < 300; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 1);
    saver.timerCallback();
    EXPECT_EQ (copies(), 2);
}

TEST_F (AutoSaverTest, NothingUnsavedOrPerformModeWritesNothing)
{
    for (int i = 0; i < 301 * 2; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);

    setHasUnsavedChanges (true);
    project.setProperty ("PerformMode", true, nullptr);
    for (int i = 0; i < 301 * 3; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);
    EXPECT_EQ (saver.tickCount, 0);   // the counter keeps cycling

    project.setProperty ("PerformMode", false, nullptr);
    for (int i = 0; i < 301; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 1);
}

TEST_F (AutoSaverTest, NamedProjectAndSecondsFormat)
{
    vorlet::test::ScriptedPrompts prompts;
    auto show = home.get().getChildFile ("Show.vorlet");
    prompts.answerChooser (show);
    ASSERT_TRUE (saveProjectAs (project));
    setHasUnsavedChanges (true);

    saver.tickCount = saver.ticksPerSave;
    saver.timerCallback();
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().getChildFile ("Show [Auto-saved on 2025-01-31 at 14.05].vorlet").existsAsFile());
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (currentProjectFile(), show);   // the project file itself is untouched

    saver.ticksPerSave = 10;
    saver.tickCount = 10;
    saver.timerCallback();
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().getChildFile ("Show [Auto-saved on 2025-01-31 at 14.05.42].vorlet").existsAsFile());
}

TEST_F (AutoSaverTest, FilesAmongAutoSavesThatAreNoRegularFilesNeverHoldTheStart)
{
    auto folder = AutoSaver::getAutoSaveFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto special = vorlet::test::makeSpecialFiles (folder, ".vorlet");
    ASSERT_EQ (special.size(), 5u);

    // At start only names and times are looked at: old ones go like any copy, unopened.
    const auto memoryBefore = vorlet::test::peakMemoryBytes();
    EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [this]
    {
        AutoSaver::deleteOldAutoSaves (now, [this] (const juce::File&) { return now - juce::RelativeTime::days (31); });
    }));
    EXPECT_LT (vorlet::test::peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    for (auto& f : special)
        EXPECT_EQ (f.file.exists(), f.file.isDirectory()) << f.what;
}

// As the program ends without a question (a signal, a lost display): a copy at once,
// whatever the ticks and perform mode, only of unsaved changes, and the reason when it
// cannot be written.
TEST_F (AutoSaverTest, AtTheEndACopyIsKeptAtOnceOnlyOfUnsavedChangesOrTheReasonIsGiven)
{
    juce::String failure;
    EXPECT_EQ (saver.keepNow (failure), juce::File());
    EXPECT_EQ (copies(), 0);

    setHasUnsavedChanges (true);
    project.setProperty ("PerformMode", true, nullptr);
    const auto kept = saver.keepNow (failure);
    EXPECT_EQ (kept, AutoSaver::getAutoSaveFolder().getChildFile ("Untitled Project [Auto-saved on 2025-01-31 at 14.05].vorlet"));
    EXPECT_TRUE (failure.isEmpty()) << failure;
    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (kept, read, "*.copy"));
    EXPECT_TRUE (read.isEquivalentTo (project));
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (saver.tickCount, 0);

    // The folder's place taken by a file: nothing written, and why.
    ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteRecursively());
    ASSERT_TRUE (AutoSaver::getAutoSaveFolder().replaceWithText ("not a folder"));
    EXPECT_EQ (saver.keepNow (failure), juce::File());
    EXPECT_TRUE (failure.isNotEmpty());
    EXPECT_EQ (AutoSaver::getAutoSaveFolder().loadFileAsString(), "not a folder");
}

TEST_F (AutoSaverTest, OldCopiesAreDeletedAtStart)
{
    auto folder = AutoSaver::getAutoSaveFolder();
    auto days = [] (double n) { return juce::RelativeTime::days (n); };
    auto hour = juce::RelativeTime::hours (1);

    struct Case { const char* name; juce::RelativeTime age; bool kept; };
    const Case cases[] = {
        { "old.vorlet", days (30) + hour, false },
        { "exactly.vorlet", days (30), true },
        { "young.vorlet", days (2), true },
        { "old.txt", days (40), true },
        { "sub/deep.vorlet", days (40), true },   // subfolders are not searched
        { "unknown.vorlet", juce::RelativeTime(), false },   // no time readable: counts as the epoch
    };

    std::map<juce::String, juce::Time> created;
    for (auto& c : cases)
    {
        auto f = folder.getChildFile (c.name);
        ASSERT_TRUE (f.create().wasOk());
        created[f.getFullPathName()] = juce::String (c.name) == "unknown.vorlet" ? juce::Time() : now - c.age;
    }

    AutoSaver::deleteOldAutoSaves (now, [&] (const juce::File& f) { return created[f.getFullPathName()]; });

    for (auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).exists(), c.kept) << c.name;
}

TEST_F (AutoSaverTest, OldCopiesByTheirFileTime)
{
    // The real file times, set by an outside tool.
    auto folder = AutoSaver::getAutoSaveFolder();
    auto old = folder.getChildFile ("Old [Auto-saved].vorlet");
    auto fresh = folder.getChildFile ("Fresh [Auto-saved].vorlet");
    ASSERT_TRUE (old.replaceWithText ("<VORLET/>"));
    ASSERT_TRUE (fresh.replaceWithText ("<VORLET/>"));

    juce::ChildProcess touch;
    ASSERT_TRUE (touch.start (juce::StringArray { "touch", "-d", "31 days ago", old.getFullPathName() }));
    touch.waitForProcessToFinish (10000);
    ASSERT_EQ (touch.getExitCode(), 0u);

    AutoSaver::deleteOldAutoSaves();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (fresh.exists());

    // A missing folder is no error.
    folder.deleteRecursively();
    AutoSaver::deleteOldAutoSaves();
}
