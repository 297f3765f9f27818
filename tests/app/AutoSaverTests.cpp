/*
 * Runs the auto-saver by calling its timer callback and its end-of-program save directly, against
 * a project tree and a clock that the test holds, so a cycle of hundreds of ticks needs no
 * waiting. A typical test sets the unsaved flag or the current project file through free
 * functions, triggers a copy, then checks the names, number and contents of the files in the
 * auto-save folder. That project file state lives outside the fixture, so it has to be reset
 * around each test and between the cases of a loop. The clean-up of old copies is called as a
 * static function, mostly with file ages made up by the test.
 */
#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "app/ProjectFiles.h"
#include "support/ScriptedPrompts.h"
#include "support/SpecialFiles.h"
#include "support/Leftovers.h"
#include "support/TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"

#include <sys/stat.h>

#include <map>

namespace
{
    class AutoSaverTest : public vorlet::test::VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            // The unsaved flag and the current project file are reached through free functions,
            // not fixture members, so a value left by an earlier test would decide whether and
            // under which name a copy is written.
            resetProjectFileStateForTesting();
            settings = std::make_unique<ApplicationSettings>();
            project = juce::ValueTree ("VORLET");
            // PerformMode starts as false because a true value holds back the timed copies; tests
            // that need it switch it on themselves.
            project.setProperty ("version", "2.0.3", nullptr)
                   .setProperty ("GlobalMute", false, nullptr)
                   .setProperty ("PerformMode", false, nullptr);
            project.appendChild (juce::ValueTree ("DEVICEMANGER"), nullptr);
            project.appendChild (juce::ValueTree ("ARRANGEMENTMANAGER"), nullptr);
        }

        void TearDown() override
        {
            // Teardown undoes setup in reverse order: the settings go first, then the shared
            // project state, and the base class last.
            settings.reset();
            resetProjectFileStateForTesting();
            VorletTest::TearDown();
        }

        // Counts regular files directly in the auto-save folder. A missing folder also gives 0, so
        // a zero here does not prove that the folder exists.
        int copies() const
        {
            return AutoSaver::getAutoSaveFolder().getNumberOfChildFiles (juce::File::findFiles, "*.vorlet");
        }

        std::unique_ptr<ApplicationSettings> settings;
        juce::ValueTree project;
        // Months count from 0 in juce::Time, so the 0 after the year is January.
        juce::Time now { 2025, 0, 31, 14, 5, 42, 0, true };   // 31 January 2025, 14:05:42 local time
        // Both lambdas read the fixture when they are called, so a changed project or clock takes
        // effect at the next copy. They capture this, so the saver is declared after the members
        // they use and is destroyed before them.
        AutoSaver saver { [this] { return project; }, [this] { return now; } };
    };
}

TEST_F (AutoSaverTest, FirstCopyOnThe301stTickAndNeverASave)
{
    setHasUnsavedChanges (true);

    // From a count of 0, 300 calls only fill the counter. The next one finds it full, writes the
    // copy and sets it back to 0.
    for (int i = 0; i < 300; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);

    saver.timerCallback();
    ASSERT_EQ (copies(), 1);
    EXPECT_EQ (saver.tickCount, 0);

    // The stamp is the test clock's 14:05:42 with a dot in place of the colon, and without seconds
    // at the normal interval.
    auto file = AutoSaver::getAutoSaveFolder().getChildFile ("Untitled Project [Auto-saved on 2025-01-31 at 14.05].vorlet");
    ASSERT_TRUE (file.existsAsFile());
    juce::ValueTree read;
    // Reading the copy back through the project reader shows that it is a complete project file
    // and not just a file with the right name.
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));
    EXPECT_TRUE (read.isEquivalentTo (project));

    // Still unsaved, still untitled, not among the recent files.
    resetProjectFileStateForTesting();
    setHasUnsavedChanges (true);
    EXPECT_EQ (settings->recentFiles.getNumFiles(), 0);

    // The next copy comes 301 ticks later.
    now = now + juce::RelativeTime::minutes (5);
    // The clock now stands at 14:10:42, so the second copy gets the stamp 14.10 and adds a file
    // beside the first.
    for (int i = 0; i < 300; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 1);
    saver.timerCallback();
    EXPECT_EQ (copies(), 2);
}

TEST_F (AutoSaverTest, NothingUnsavedOrPerformModeWritesNothing)
{
    // Two full cycles, so the counter fills twice and both times finds nothing unsaved.
    for (int i = 0; i < 301 * 2; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);

    setHasUnsavedChanges (true);
    project.setProperty ("PerformMode", true, nullptr);
    // 903 calls are exactly three cycles. The count can only end at 0 if it is also set back on
    // turns that skip the copy.
    for (int i = 0; i < 301 * 3; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 0);
    EXPECT_EQ (saver.tickCount, 0);   // the counter keeps cycling

    project.setProperty ("PerformMode", false, nullptr);
    // Because the skipped turns kept the cycle going, leaving perform mode does not bring an
    // overdue copy at once; it takes a whole cycle from 0.
    for (int i = 0; i < 301; ++i)
        saver.timerCallback();
    EXPECT_EQ (copies(), 1);
}

TEST_F (AutoSaverTest, NamedProjectAndSecondsFormat)
{
    vorlet::test::ScriptedPrompts prompts;
    auto show = home.get().getChildFile ("Show.vorlet");
    // Queues the answer for the file chooser that saveProjectAs asks, so the save runs without a
    // user.
    prompts.answerChooser (show);
    ASSERT_TRUE (saveProjectAs (project));
    // Set after the save, since the timer copies only a project with unsaved changes.
    setHasUnsavedChanges (true);

    // A count already at the limit makes the very next callback write, which saves the 300 idle
    // calls.
    saver.tickCount = saver.ticksPerSave;
    saver.timerCallback();
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().getChildFile ("Show [Auto-saved on 2025-01-31 at 14.05].vorlet").existsAsFile());
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (currentProjectFile(), show);   // the project file itself is untouched

    // With an interval this short several copies can fall in one minute, so the stamp gains the
    // seconds: 14.05 becomes 14.05.42. The count is set again because the copy above returned it
    // to 0.
    saver.ticksPerSave = 10;
    saver.tickCount = 10;
    saver.timerCallback();
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().getChildFile ("Show [Auto-saved on 2025-01-31 at 14.05.42].vorlet").existsAsFile());
}

TEST_F (AutoSaverTest, FilesAmongAutoSavesThatAreNoRegularFilesNeverHoldTheStart)
{
    auto folder = AutoSaver::getAutoSaveFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The entries carry the .vorlet ending so that the clean-up's file pattern picks them up.
    const auto special = vorlet::test::makeSpecialFiles (folder, ".vorlet");
    ASSERT_EQ (special.size(), 5u);

    // At start only names and times are looked at: old ones go like any copy, unopened.
    const auto memoryBefore = vorlet::test::peakMemoryBytes();
    // Opening some special files, such as a pipe without a writer, blocks for good. The clean-up
    // therefore runs under a guard that turns a hang into a failed test.
    EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [this]
    {
        // Every entry is reported as 31 days old, one day past the limit, so none is spared for
        // its age.
        AutoSaver::deleteOldAutoSaves (now, [this] (const juce::File&) { return now - juce::RelativeTime::days (31); });
    }));
    // Catches a clean-up that reads contents: an endless file would push the peak far beyond 64
    // MiB.
    EXPECT_LT (vorlet::test::peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    // A deleted entry gives false on both sides and a directory left in place gives true on both.
    // Anything else still there gives true and false, and fails.
    for (auto& f : special)
        EXPECT_EQ (f.file.exists(), f.file.isDirectory()) << f.what;
}

// As the program ends without a question (a signal, a lost display): a copy at once,
// whatever the ticks and perform mode, only of unsaved changes, and the reason when it
// cannot be written.
TEST_F (AutoSaverTest, AtTheEndACopyIsKeptAtOnceOnlyOfUnsavedChangesOrTheReasonIsGiven)
{
    juce::String failure;
    // An empty File means that no copy was kept. With nothing unsaved this is the normal result.
    EXPECT_EQ (saver.keepNow (failure), juce::File());
    EXPECT_EQ (copies(), 0);

    setHasUnsavedChanges (true);
    // Perform mode stops the timed copies but must not stop this last one, which is the only
    // chance to keep the work.
    project.setProperty ("PerformMode", true, nullptr);
    const auto kept = saver.keepNow (failure);
    EXPECT_EQ (kept, AutoSaver::getAutoSaveFolder().getChildFile ("Untitled Project [Auto-saved on 2025-01-31 at 14.05].vorlet"));
    EXPECT_TRUE (failure.isEmpty()) << failure;
    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (kept, read, "*.copy"));
    EXPECT_TRUE (read.isEquivalentTo (project));
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (saver.tickCount, 0);
}

// Two endings in one minute, of one project and of two untitled ones: each copy is a
// file of its own, and the first is never written over.
TEST_F (AutoSaverTest, CopiesOfOneMinuteNeverReplaceEachOther)
{
    // An empty projectFile stands for an untitled project.
    struct Case { const char* name; juce::String projectFile; juce::String firstName; };
    const Case cases[] = {
        { "untitled", {}, "Untitled Project [Auto-saved on 2025-01-31 at 14.05]" },
        { "named", "show.vorlet", "show [Auto-saved on 2025-01-31 at 14.05]" },
        { "a copy opened again", "show [Auto-saved on 2025-01-31 at 13.00] (4).vorlet", "show [Auto-saved on 2025-01-31 at 14.05]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the copies of the case before, so numbering starts afresh. The saver then has to
        // create the folder itself.
        ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteRecursively());
        resetProjectFileStateForTesting();
        if (c.projectFile.isNotEmpty())
            setCurrentProjectFile (home.get().getChildFile (c.projectFile));
        setHasUnsavedChanges (true);

        // Three runs' savers, one clock: each ending keeps its own edit.
        juce::Array<juce::File> kept;
        for (int run = 1; run <= 3; ++run)
        {
            project.setProperty ("Run", run, nullptr);
            // A new saver for each run cannot carry a number over in its fields, so the free name
            // has to come from the files already in the folder.
            AutoSaver runsSaver { [this] { return project; }, [this] { return now; } };
            juce::String failure;
            kept.add (runsSaver.keepNow (failure));
            EXPECT_TRUE (failure.isEmpty()) << failure;
        }

        const auto folder = AutoSaver::getAutoSaveFolder();
        // The first copy carries no number and the second starts at (2). In the third case the old
        // stamp and its (4) are dropped before the new stamp is added.
        EXPECT_EQ (kept[0], folder.getChildFile (c.firstName + ".vorlet"));
        EXPECT_EQ (kept[1], folder.getChildFile (c.firstName + " (2).vorlet"));
        EXPECT_EQ (kept[2], folder.getChildFile (c.firstName + " (3).vorlet"));
        for (int run = 1; run <= 3; ++run)
        {
            juce::ValueTree read;
            ASSERT_TRUE (readProjectFile (kept[run - 1], read, "*.copy"));
            // Each run wrote a different value, so a copy that had been overwritten would show a
            // later run's number here.
            EXPECT_EQ ((int) read["Run"], run);
        }
        EXPECT_EQ (copies(), 3);
    }

    // The periodic copy takes a free name too.
    saver.tickCount = saver.ticksPerSave;
    saver.timerCallback();
    EXPECT_EQ (copies(), 4);
}

TEST_F (AutoSaverTest, ProjectNameOfAFileLeavesOutTheCopysStamp)
{
    // A stamp is removed only at the end of the name, with an optional number in brackets after
    // it, and only if some name is left before it. So "(12)" goes with its stamp, "(2)" without a
    // stamp stays, and "(b)" is no number.
    const std::pair<const char*, const char*> cases[] = {
        { "show.vorlet", "show" },
        { "show.vlt", "show" },
        { "show [Auto-saved on 2025-01-31 at 14.05].vorlet", "show" },
        { "show [Auto-saved on 2025-01-31 at 14.05.42] (12).vorlet", "show" },
        { "show [live] (2).vorlet", "show [live] (2)" },
        { "[Auto-saved on x].vorlet", "[Auto-saved on x]" },
        { "a [Auto-saved on x] b.vorlet", "a [Auto-saved on x] b" },
        { "a [Auto-saved on x] (b).vorlet", "a [Auto-saved on x] (b)" },
    };
    for (const auto& [fileName, name] : cases)
        EXPECT_EQ (AutoSaver::projectNameOf (fileName), juce::String (name)) << fileName;
}

// The auto-save folder cannot take the copy: the home's "Vorlet Kept Work", then a new
// private folder in the temporary folder; when none can, nothing, and why for each.
TEST_F (AutoSaverTest, AtTheEndACopyTheAutoSaveFolderCannotTakeGoesToTheHomeThenTheTemporaryFolder)
{
    setHasUnsavedChanges (true);
    const auto autoSave = AutoSaver::getAutoSaveFolder();
    const auto keptWork = home.get().getChildFile ("Vorlet Kept Work");
    ASSERT_EQ (vorlet::AppPaths::keptWorkHomeFolder(), keptWork);
    const auto temporary = home.get().getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    vorlet::test::ScopedEnvironment environment;
    // Points the temporary folder into the test's home, so the last fallback lands where the test
    // can inspect and block it.
    environment.set ("TMPDIR", temporary.getFullPathName().toStdString());

    // A plain file in the folder's place makes both creating the folder and writing into it fail,
    // whatever rights the test runs with.
    auto takeWithAFile = [] (const juce::File& folder)
    {
        return folder.deleteRecursively() && folder.replaceWithText ("not a folder");
    };

    // The auto-save folder's place taken by a file.
    ASSERT_TRUE (takeWithAFile (autoSave));
    juce::String failure;
    auto kept = saver.keepNow (failure);
    EXPECT_EQ (kept.getParentDirectory(), keptWork);
    // The text is filled even though a copy was kept, because it reports each place that failed on
    // the way. Whether work was kept is told by the returned file, not by an empty text.
    EXPECT_TRUE (failure.contains (autoSave.getFullPathName())) << failure;
    // The saver moves on to the next place and does not clear away the file that blocks it.
    EXPECT_EQ (autoSave.loadFileAsString(), "not a folder");
    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (kept, read, "*.copy"));
    EXPECT_TRUE (read.isEquivalentTo (project));
    EXPECT_TRUE (AutoSaver::isKeptCopy (kept));
    // Only the permission bits are compared. The struct starts zeroed, so a failed stat gives 0
    // and cannot pass for 0700.
    const auto mode = [] (const juce::File& f) { struct stat st {}; ::stat (f.getFullPathName().toRawUTF8(), &st); return st.st_mode & 0777; };
    EXPECT_EQ (mode (keptWork), 0700u);

    // And the home's folder too: a private folder of its own in the temporary folder.
    ASSERT_TRUE (takeWithAFile (keptWork));
    kept = saver.keepNow (failure);
    ASSERT_NE (kept, juce::File()) << failure;
    // Two levels up, because the copy sits in a new folder made for it inside the temporary
    // folder, not in the temporary folder itself.
    EXPECT_EQ (kept.getParentDirectory().getParentDirectory(), temporary);
    EXPECT_TRUE (kept.getParentDirectory().getFileName().startsWith ("vorlet-kept-work-"));
    EXPECT_EQ (mode (kept.getParentDirectory()), 0700u);
    EXPECT_TRUE (failure.contains (autoSave.getFullPathName()) && failure.contains (keptWork.getFullPathName())) << failure;
    ASSERT_TRUE (readProjectFile (kept, read, "*.copy"));
    EXPECT_TRUE (read.isEquivalentTo (project));
    EXPECT_TRUE (AutoSaver::isKeptCopy (kept));

    // And the temporary folder is no folder: nothing kept, and why for each place.
    ASSERT_TRUE (temporary.deleteRecursively());
    ASSERT_TRUE (temporary.replaceWithText ("not a folder"));
    EXPECT_EQ (saver.keepNow (failure), juce::File());
    // The first two places are named by path, the last one by the words "temporary folder".
    EXPECT_TRUE (failure.contains (autoSave.getFullPathName()) && failure.contains (keptWork.getFullPathName())
                 && failure.contains ("temporary folder")) << failure;
    EXPECT_EQ (keptWork.loadFileAsString(), "not a folder");
}

TEST_F (AutoSaverTest, OldCopiesAreDeletedAtStart)
{
    auto folder = AutoSaver::getAutoSaveFolder();
    auto days = [] (double n) { return juce::RelativeTime::days (n); };
    auto hour = juce::RelativeTime::hours (1);

    struct Case { const char* name; juce::RelativeTime age; bool kept; };
    // The limit is strict: at exactly 30 days a copy stays, one hour more and it goes. Other
    // endings stay at any age.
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
        // create also makes missing parent folders, which is how the auto-save folder and "sub"
        // come to exist.
        ASSERT_TRUE (f.create().wasOk());
        // A default juce::Time is the epoch, so a file whose time cannot be read is decades past
        // the limit and is deleted.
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
    // The relative date is GNU touch syntax. It puts the file one day past the 30-day limit,
    // measured by the real clock and not the fixture's.
    ASSERT_TRUE (touch.start (juce::StringArray { "touch", "-d", "31 days ago", old.getFullPathName() }));
    // The clean-up below must not run before the new time is set, so the test waits up to ten
    // seconds and then checks the exit code.
    touch.waitForProcessToFinish (10000);
    ASSERT_EQ (touch.getExitCode(), 0u);

    AutoSaver::deleteOldAutoSaves();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (fresh.exists());

    // A missing folder is no error.
    folder.deleteRecursively();
    AutoSaver::deleteOldAutoSaves();
}

// A project name too long for the copy's name with its stamp (72 CJK characters, 216
// bytes; 300 letters): the copies' names are cut between characters to fit the file
// system, at the end, the periodic copy and copies of one minute alike.
TEST_F (AutoSaverTest, ALongProjectNameIsCutBetweenCharactersSoEveryCopyCanBeWritten)
{
    const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe5\xb1\x95"));
    // The lengths differ in bytes per character: 72 times 3 is 216, 300 times 1 is 300, and 90
    // letters of one byte, each followed by a two-byte mark, are 270.
    const juce::String names[] = {
        juce::String::repeatedString (cjk, 72),
        juce::String::repeatedString ("a", 300),
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("e\xcc\x81")), 90),
    };

    saver.ticksPerSave = 10;   // the longest stamp: with seconds
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.substring (0, 8));
        ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteRecursively());
        resetProjectFileStateForTesting();
        // Only the path is set. With 300 letters no such file could be created where names are
        // limited to the common 255 bytes.
        setCurrentProjectFile (home.get().getChildFile (name + ".vorlet"));
        setHasUnsavedChanges (true);

        juce::Array<juce::File> kept;
        for (int run = 0; run < 3; ++run)
        {
            juce::String failure;
            kept.add (saver.keepNow (failure));
            EXPECT_TRUE (failure.isEmpty()) << failure;
        }
        saver.tickCount = saver.ticksPerSave;
        saver.timerCallback();
        ASSERT_EQ (copies(), 4);

        for (const auto& copy : AutoSaver::getAutoSaveFolder().findChildFiles (juce::File::findFiles, false, "*.vorlet"))
        {
            const auto fileName = copy.getFileName();
            // The limit is on UTF-8 bytes, not characters, and covers stamp, number and ending as
            // well.
            EXPECT_LE ((int) fileName.getNumBytesAsUTF8(), vorlet::maxFileNameBytes) << fileName;
            const auto projectPart = AutoSaver::projectNameOf (fileName);
            // What is left must be the start of the real name and longer than 50 characters, so
            // cutting far more than needed fails too.
            EXPECT_TRUE (name.startsWith (projectPart) && projectPart.length() > 50) << fileName;
            // Cutting the full name to this part's byte length must give the same part again,
            // which would not hold if a character had been split.
            EXPECT_EQ (vorlet::leadingPartWithinBytes (name, (int) projectPart.getNumBytesAsUTF8()), projectPart)
                << "cut between characters";
            juce::ValueTree read;
            EXPECT_TRUE (readProjectFile (copy, read, "*.copy"));
        }
        // Both names share one cut, so the first copy already leaves room for a number it does not
        // carry.
        EXPECT_EQ (kept[1].getFileNameWithoutExtension(), kept[0].getFileNameWithoutExtension() + " (2)");
    }

    // A name that fits is left whole.
    resetProjectFileStateForTesting();
    setCurrentProjectFile (home.get().getChildFile (juce::String::repeatedString (cjk, 10) + ".vorlet"));
    // A round trip: the name goes into a stamped copy name and comes out again, so 10 characters
    // of 3 bytes must return unchanged.
    EXPECT_EQ (AutoSaver::projectNameOf (saver.getAutoSaveFile (AutoSaver::projectNameOf (getProjectName()), now).getFileName()),
               juce::String::repeatedString (cjk, 10));
}

// A timed copy that cannot be written is told once with where and why, and again only
// after a copy has been written since.
TEST_F (AutoSaverTest, ATimedCopyThatFailsIsToldOnceUntilOneIsWrittenAgain)
{
    juce::StringArray told;
    // The callback holds a reference to the local list while the saver belongs to the fixture, so
    // no timer turn may run after this test body ends.
    saver.onTimedCopyFailed = [&] (const juce::String& failure) { told.add (failure); };
    setHasUnsavedChanges (true);
    const auto folder = AutoSaver::getAutoSaveFolder();
    const auto turn = [this] { saver.tickCount = saver.ticksPerSave; saver.timerCallback(); };

    struct Step { const char* name; bool folderWritable; int copies; int told; };
    // The told column is a running total. The order of the steps matters, because the saver
    // remembers between turns that a failure has been reported.
    const Step steps[] = {
        { "fails",                     false, 0, 1 },
        { "fails again: not told",     false, 0, 1 },
        { "written",                   true,  1, 1 },
        { "fails after a copy: told",  false, 0, 2 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (step.folderWritable ? folder.createDirectory().wasOk() : folder.replaceWithText ("not a folder"));
        turn();
        // In the failing steps a file stands in the folder's place, so there is nothing to count.
        EXPECT_EQ (step.folderWritable ? copies() : 0, step.copies);
        ASSERT_EQ (told.size(), step.told);
    }

    EXPECT_TRUE (told[0].contains (folder.getFullPathName())) << told[0];
    // This is the system's own text for a path that runs through a file, so the message passes on
    // the real cause and not only the place.
    EXPECT_TRUE (told[0].contains ("Not a directory")) << told[0];

    // An opened kept copy, not edited: nothing to copy, nothing told.
    ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory().wasOk());
    resetProjectFileStateForTesting();
    setCurrentProjectFile (folder.getChildFile ("show [Auto-saved on 2025-01-01 at 10.00].vorlet"));
    // A kept copy counts as unsaved as soon as it is the current file, although the flag was never
    // set. The timer has to tell this apart from a real edit.
    EXPECT_TRUE (hasUnsavedChanges());
    turn();
    EXPECT_EQ (copies(), 0);
}

// Only a copy the user has answered is the clean-up's: the one still waiting to be
// offered stays, whatever its age.
TEST_F (AutoSaverTest, TheCleanUpSparesTheCopyNotYetOffered)
{
    const auto folder = AutoSaver::getAutoSaveFolder();
    const auto waiting = folder.getChildFile ("waiting.vorlet");
    const auto answered = folder.getChildFile ("answered.vorlet");
    ASSERT_TRUE (waiting.replaceWithText ("<VORLET/>") && answered.replaceWithText ("<VORLET/>"));

    // Both files are reported as 40 days old, so only the list in the last argument can make the
    // difference between them.
    AutoSaver::deleteOldAutoSaves (now, [this] (const juce::File&) { return now - juce::RelativeTime::days (40); }, { waiting });
    EXPECT_TRUE (waiting.existsAsFile());
    EXPECT_FALSE (answered.exists());
}
