/*
 * Checks how documents, folders and web addresses are handed to xdg-open, and how child processes
 * are started and watched. The launcher tests put a stub xdg-open in place, call the launcher,
 * wait until the stub has recorded its runs and then compare the argument lists. Because the child
 * runs on its own, a recorded run may be read only after that wait. The spawn tests start small
 * shell commands directly and check process ids and exit statuses. The last test holds the
 * recording launcher to the same accept and refuse rules.
 */
#include "support/TestSupport.h"

#include "platform/Launcher.h"
#include "platform/Spawn.h"
#include "tests/platform/StubPrograms.h"

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>

using namespace vorlet;

class LauncherTest : public test::VorletTest
{
protected:
    // The base fixture is set up first; the stub is added afterwards, so each test begins with an
    // xdg-open that records its arguments.
    void SetUp() override
    {
        VorletTest::SetUp();
        stubs.add ("xdg-open");
    }

    test::StubPrograms stubs;
    XdgLauncher launcher;
};

TEST_F (LauncherTest, PathsArriveIntactAsOneArgument)
{
    // Each name holds something a shell would act on: spaces, quotes, command substitution,
    // separators, wildcards. The leading dash is for option parsing, and it stays harmless as long
    // as the full path, which begins with a slash, is what gets passed.
    const juce::String hostileNames[] = {
        "plain.txt",
        "with space and \"quotes\".pdf",
        "$(touch pwned).txt",
        "`touch pwned`; rm -rf x 'y'.key",
        "back\\slash & pipe | star *.txt",
        "-dash-first.txt",
    };

    for (auto& name : hostileNames)
    {
        auto file = home / name;
        ASSERT_TRUE (file.replaceWithText ("x")) << name;
        EXPECT_TRUE (launcher.openDocument (file)) << name;
    }

    // openDocument returning true does not mean the child has recorded anything yet, so the runs
    // are read only once all of them are in.
    ASSERT_TRUE (stubs.waitForRuns ("xdg-open", std::size (hostileNames)));
    juce::StringArray seen;

    for (auto& run : stubs.runs ("xdg-open"))
    {
        // One argument per run shows that no name was split at its spaces or quotes.
        ASSERT_EQ (run.size(), 1) << run.joinIntoString ("|");
        seen.add (run[0]);
    }

    // Looked up by content, not by position: the children run independently and may record in
    // another order than they were started.
    for (auto& name : hostileNames)
        EXPECT_TRUE (seen.contains ((home / name).getFullPathName())) << name;

    // A relative "touch pwned" would create its file in the working directory of whatever shell
    // ran it, so both likely places are checked.
    EXPECT_FALSE ((home / "pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (LauncherTest, AnExecutableFileIsOpenedNotRun)
{
    auto marker = home / "ran";
    auto script = home / "tool.sh";
    // The line ending is given explicitly because JUCE writes "\r\n" by default, and the carriage
    // return would become part of the interpreter's name.
    script.replaceWithText ("#!/bin/sh\ntouch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");
    // With the execute bit set the script really could run, so a missing marker means it was only
    // handed over.
    script.setExecutePermission (true);

    EXPECT_TRUE (launcher.openDocument (script));
    ASSERT_TRUE (stubs.waitForRuns ("xdg-open", 1));
    EXPECT_EQ (stubs.runs ("xdg-open")[0], juce::StringArray ({ script.getFullPathName() }));
    EXPECT_FALSE (marker.exists());
}

TEST_F (LauncherTest, FoldersWebPagesAndRefusals)
{
    auto folder = home / "My Sets";
    folder.createDirectory();
    auto file = folder.getChildFile ("a.txt");
    file.replaceWithText ("x");

    EXPECT_TRUE (launcher.showInFileManager (file));     // its folder
    EXPECT_TRUE (launcher.showInFileManager (folder));
    EXPECT_TRUE (launcher.openWebPage ("https://example.org/docs?a=1&b=$(x)"));

    // Refused without starting anything.
    EXPECT_FALSE (launcher.openDocument (home / "missing.txt"));
    EXPECT_FALSE (launcher.openDocument (juce::File()));
    EXPECT_FALSE (launcher.showInFileManager (home / "missing"));

    // Other schemes, an option-like word, an empty text, an address without a host and one with a
    // space must each be turned down.
    for (auto address : { "file:///etc/passwd", "javascript:alert(1)", "-x", "", "https://",
                          "https://exa mple.org", "ftp://example.org" })
        EXPECT_FALSE (launcher.openWebPage (address)) << address;

    // Three calls were accepted above, so three runs are awaited. Comparing the whole list then
    // also shows up a recorded run from a refused call.
    ASSERT_TRUE (stubs.waitForRuns ("xdg-open", 3));
    juce::StringArray seen;

    for (auto& run : stubs.runs ("xdg-open"))
        seen.add (run.joinIntoString ("|"));

    // Both lists are sorted because the order in which separate children record is not fixed.
    seen.sort (false);
    juce::StringArray expected { folder.getFullPathName(), folder.getFullPathName(),
                                 "https://example.org/docs?a=1&b=$(x)" };
    expected.sort (false);
    EXPECT_EQ (seen, expected);
}

TEST_F (LauncherTest, AWebPageOrFolderOpenerThatFailsIsReportedWithItsReason)
{
    // The expected reason is the end of the reported text, and an empty reason stands for success.
    struct Case { int status; const char* reason; };
    const Case cases[] = {
        { 0, "" },
        { 3, "found no browser or other program to open it with (exit status 3)" },
        { 4, "could not open it (exit status 4)" },
        { 1, "failed (exit status 1)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // xdg-open as it behaves without a browser: it says why on standard error and
        // ends with its status.
        stubs.add ("xdg-open", "echo 'xdg-open: no method available for opening' >&2\nexit " + juce::String (c.status));

        // A web page, and a folder where no file manager is installed, the same.
        for (const bool folder : { false, true })
        {
            SCOPED_TRACE (folder ? "folder" : "web page");
            std::mutex lock;
            std::condition_variable heard;
            std::optional<juce::String> outcome;
            // The outcome is set and announced under the lock. The waiting test therefore cannot
            // wake, finish its turn and destroy the condition variable while notify_all is still
            // using it.
            auto hear = [&] (const juce::String& failure)
            {
                const std::lock_guard<std::mutex> sl (lock);
                outcome = failure;
                heard.notify_all();
            };
            EXPECT_TRUE (folder ? launcher.showInFileManager (home.get(), hear)
                                : launcher.openWebPage ("https://example.org/manual", hear));

            std::unique_lock<std::mutex> sl (lock);
            // Checking the optional copes with a callback that came before the wait began, and an
            // empty text still counts as an outcome.
            ASSERT_TRUE (heard.wait_for (sl, std::chrono::seconds (20), [&] { return outcome.has_value(); }));
            // Success is reported too, with an empty text, although the stub wrote to standard
            // error. For a failure only the ending is compared, so what precedes it is left open.
            if (c.status == 0)
                EXPECT_TRUE (outcome->isEmpty()) << *outcome;
            else
                EXPECT_TRUE (outcome->endsWith (c.reason)) << *outcome;
        }
    }

    // Refused addresses start nothing and hear nothing.
    bool called = false;
    EXPECT_FALSE (launcher.openWebPage ("file:///etc/passwd", [&] (const juce::String&) { called = true; }));
    EXPECT_FALSE (launcher.showInFileManager (home / "missing", [&] (const juce::String&) { called = true; }));
    EXPECT_FALSE (called);
}

TEST (SpawnTest, AWatchedChildHandsOverItsExitStatus)
{
    // A child ended by a signal is expected as 128 plus the signal number, as shells report it:
    // SIGTERM is 15 on Linux, which gives 143.
    struct Case { juce::StringArray argv; int status; };
    const Case cases[] = {
        { { "sh", "-c", "exit 0" }, 0 },
        { { "sh", "-c", "exit 3" }, 3 },
        { { "sh", "-c", "kill -TERM $$" }, 128 + SIGTERM },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.argv.joinIntoString (" "));
        auto ended = std::make_shared<std::promise<int>>();   // the watching thread may outlive this loop's turn
        auto status = ended->get_future();
        ASSERT_GT (Spawn::startWatched (c.argv, [ended] (int s) { ended->set_value (s); }), 0);
        ASSERT_EQ (status.wait_for (std::chrono::seconds (20)), std::future_status::ready);
        EXPECT_EQ (status.get(), c.status);
    }

    bool called = false;
    // A program that cannot be started is told by the return value alone. The callback stays
    // silent, so a caller must not wait for it after -1.
    EXPECT_EQ (Spawn::startWatched ({ "vorlet-no-such-program-here" }, [&] (int) { called = true; }), -1);
    EXPECT_FALSE (called);
}

TEST (SpawnTest, AMissingProgramIsReportedNotThrown)
{
    EXPECT_EQ (Spawn::start ({ "vorlet-no-such-program-here" }), -1);
    // An empty argument list gives the same answer as an unknown program.
    EXPECT_EQ (Spawn::start ({}), -1);

    auto pid = Spawn::start ({ "true" });
    ASSERT_GT (pid, 0);
    // The child is waited for before isRunning is asked; without that it might still be alive and
    // the answer would depend on timing.
    EXPECT_TRUE (Spawn::waitFor (pid, 10000));
    EXPECT_FALSE (Spawn::isRunning (pid));
}

TEST (RecordingLauncherTest, RecordsAndAnswersLikeTheRealOne)
{
    test::TempFolder temp;
    auto file = temp / "x.txt";
    file.replaceWithText ("x");

    auto fake = std::make_shared<RecordingLauncher>();
    // The fake is shared: the program side reaches it through current(), while the test keeps its
    // own pointer to read the calls afterwards.
    Launcher::setCurrent (fake);
    EXPECT_TRUE (Launcher::current()->openDocument (file));
    EXPECT_FALSE (Launcher::current()->openDocument (temp / "missing"));
    EXPECT_FALSE (Launcher::current()->openWebPage ("file:///etc/passwd"));
    // Taken out again so that later tests in this process do not get the fake; the local pointer
    // keeps it alive.
    Launcher::setCurrent (nullptr);

    auto calls = fake->getCalls();
    // Refused calls are recorded as well: one accepted document, one missing document and one
    // refused address make three.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].action, "openDocument");
    EXPECT_EQ (calls[0].target, file.getFullPathName());
    EXPECT_EQ (calls[2].action, "openWebPage");

    // Told to fail, it tells the reason of what it accepts, and only of that.
    std::vector<juce::String> heard;
    auto hear = [&] (const juce::String& failure) { heard.push_back (failure); };
    fake->failWith ("no file manager");
    EXPECT_TRUE (fake->showInFileManager (temp.get(), hear));
    EXPECT_TRUE (fake->openWebPage ("https://example.org/", hear));
    EXPECT_FALSE (fake->showInFileManager (temp / "missing", hear));
    fake->failWith ({});
    EXPECT_TRUE (fake->showInFileManager (temp.get(), hear));
    // Four calls give two entries. The missing folder is refused unheard, and after the failure
    // text is cleared an accepted call adds nothing. The list is read without waiting, so the fake
    // has to call back before it returns.
    EXPECT_EQ (heard, (std::vector<juce::String> { "no file manager", "no file manager" }));
}
