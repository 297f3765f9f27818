#include "support/TestSupport.h"

#include "platform/Launcher.h"
#include "platform/Spawn.h"
#include "tests/platform/StubPrograms.h"

using namespace vorlet;

class LauncherTest : public test::VorletTest
{
protected:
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

    ASSERT_TRUE (stubs.waitForRuns ("xdg-open", std::size (hostileNames)));
    juce::StringArray seen;

    for (auto& run : stubs.runs ("xdg-open"))
    {
        ASSERT_EQ (run.size(), 1) << run.joinIntoString ("|");
        seen.add (run[0]);
    }

    for (auto& name : hostileNames)
        EXPECT_TRUE (seen.contains ((home / name).getFullPathName())) << name;

    EXPECT_FALSE ((home / "pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (LauncherTest, AnExecutableFileIsOpenedNotRun)
{
    auto marker = home / "ran";
    auto script = home / "tool.sh";
    script.replaceWithText ("#!/bin/sh\ntouch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");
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

    for (auto address : { "file:///etc/passwd", "javascript:alert(1)", "-x", "", "https://",
                          "https://exa mple.org", "ftp://example.org" })
        EXPECT_FALSE (launcher.openWebPage (address)) << address;

    ASSERT_TRUE (stubs.waitForRuns ("xdg-open", 3));
    juce::StringArray seen;

    for (auto& run : stubs.runs ("xdg-open"))
        seen.add (run.joinIntoString ("|"));

    seen.sort (false);
    juce::StringArray expected { folder.getFullPathName(), folder.getFullPathName(),
                                 "https://example.org/docs?a=1&b=$(x)" };
    expected.sort (false);
    EXPECT_EQ (seen, expected);
}

TEST (SpawnTest, AMissingProgramIsReportedNotThrown)
{
    EXPECT_EQ (Spawn::start ({ "vorlet-no-such-program-here" }), -1);
    EXPECT_EQ (Spawn::start ({}), -1);

    auto pid = Spawn::start ({ "true" });
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (Spawn::waitFor (pid, 10000));
    EXPECT_FALSE (Spawn::isRunning (pid));
}

TEST (RecordingLauncherTest, RecordsAndAnswersLikeTheRealOne)
{
    test::TempFolder temp;
    auto file = temp / "x.txt";
    file.replaceWithText ("x");

    auto fake = std::make_shared<RecordingLauncher>();
    Launcher::setCurrent (fake);
    EXPECT_TRUE (Launcher::current()->openDocument (file));
    EXPECT_FALSE (Launcher::current()->openDocument (temp / "missing"));
    EXPECT_FALSE (Launcher::current()->openWebPage ("file:///etc/passwd"));
    Launcher::setCurrent (nullptr);

    auto calls = fake->getCalls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].action, "openDocument");
    EXPECT_EQ (calls[0].target, file.getFullPathName());
    EXPECT_EQ (calls[2].action, "openWebPage");
}
