// The built program as a user runs it: started with a project file under the test's X
// display, driven with oscsend, watched with oscdump, ended with Ctrl+Q; and started by
// scripts/launch.sh (what run.sh starts once it has built) on a machine without a
// display, edited, then ended from outside its window: Ctrl+C in the terminal, kill, or
// its X server going away.

#include "support/TestSupport.h"
#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/PrivateDisplay.h"

#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscOutputDevice.h"
#include "devices/BlockText.h"
#include "gloves/posture/PostureClassifier.h"
#include "model/InputCombination.h"
#include "model/Scene.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    /** A project: an OSC interface listening on `receivePort` with the input "/fader"
        (first argument), and one scene in which a mapping input on that input is corded
        to a mapping output with an OSC output to 127.0.0.1:`sendPort`. */
    juce::ValueTree faderProject (int receivePort, int sendPort)
    {
        constexpr int deviceId = 5001;

        juce::ValueTree fader (OscInterfaceIds::OSCINPUT);
        fader.setProperty (OscInterfaceIds::addressPattern, "/fader", nullptr)
             .setProperty (OscInterfaceIds::argument, 0, nullptr)
             .setProperty (OscInterfaceIds::identifier, "fader", nullptr);
        juce::ValueTree set (OscInterfaceIds::OSCINPUTSET);
        set.appendChild (fader, nullptr);

        juce::ValueTree device ("DEVICE");
        device.setProperty ("DeviceType", DeviceTypes::oscInterface, nullptr)
              .setProperty ("DeviceUniqueId", deviceId, nullptr)
              .setProperty (OscInterfaceIds::receivePort, receivePort, nullptr);
        device.appendChild (set, nullptr);

        juce::ValueTree devices ("DEVICEMANGER");
        devices.appendChild (device, nullptr);

        juce::ValueTree input ("MAPPINGINPUT", { { "UniqueId", 101 } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        input.appendChild (combination, nullptr);
        InputCombination::addDeviceInput (combination, deviceId, "fader", InputKind::movement);

        juce::ValueTree oscOutput (OutputDeviceIds::OSCOUTPUT);
        oscOutput.setProperty (OscOutputIds::addressPattern, "/mapped $", nullptr)
                 .setProperty (OscOutputIds::ipAddress, "127.0.0.1", nullptr)
                 .setProperty (OscOutputIds::sendPort, sendPort, nullptr)
                 .setProperty (OscOutputIds::oscOutputType, OscOutputIds::ownTarget, nullptr);
        juce::ValueTree output ("MAPPINGOUTPUT", { { "UniqueId", 202 } });
        output.appendChild (oscOutput, nullptr);

        juce::ValueTree scene ("SCENE", { { "Title", "Scene 1" }, { "IsStartUpScene", true } });
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST" })
            scene.appendChild (juce::ValueTree (list), nullptr);
        scene.getChildWithName ("MAPPINGINPUTLIST").appendChild (input, nullptr);
        scene.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (output, nullptr);
        Scene::connectNodes (scene, 101, 202, 0, 0, nullptr);

        juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", "Show" }, { "CurrentScene", 0 } });
        arrangement.appendChild (scene, nullptr);
        juce::ValueTree arrangements ("ARRANGEMENTMANAGER");
        arrangements.appendChild (arrangement, nullptr);

        juce::ValueTree root ("VORLET", { { "version", "2.0.3" } });
        root.appendChild (devices, nullptr);
        root.appendChild (arrangements, nullptr);
        return root;
    }

    /** The windows `search --sync` finds with `searchArguments` (waited for, up to a
        minute); none when none came. xdotool gives up on a BadWindow error when a window
        it listed goes before it reads it (the start-up replaces its first main window):
        searched again then. `xdotool` runs xdotool with the arguments given. */
    juce::StringArray searchWindows (const std::function<std::string (const std::vector<std::string>&)>& xdotool,
                                     const std::vector<std::string>& searchArguments)
    {
        std::vector<std::string> search { "search", "--sync" };
        search.insert (search.end(), searchArguments.begin(), searchArguments.end());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        for (;;)
        {
            auto found = juce::StringArray::fromLines (juce::String (xdotool (search)).trim());
            found.removeEmptyStrings();
            const bool allWindows = std::all_of (found.begin(), found.end(), [] (const juce::String& w) { return w.containsOnly ("0123456789"); });
            if (! found.isEmpty() && allWindows)
                return found;
            if (std::chrono::steady_clock::now() >= end)
                return {};
        }
    }

    /** xdotool on the display of the environment, for up to a minute. */
    std::string xdotoolHere (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { "timeout", "60", "xdotool" };
        command.insert (command.end(), arguments.begin(), arguments.end());
        return ChildProcess::run (command, 65000);
    }

    class ProgramTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();

            // A home in which the agreement and the crash-report question were answered:
            // the program's home, set before the settings are written into it.
            environment.set ("VORLET_HOME", home.get().getFullPathName().toStdString());
            {
                ApplicationSettings settings;
                settings.setValue (SettingsKeys::AgreedToEULA, true);
                settings.setValue (SettingsKeys::ConsentToCrashReports, 1);
                settings.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, false);
            }

            environment.set ("VORLET_LOOPBACK_ONLY", "1");
            environment.set ("JUCE_DEBUG_XERRORS", "0");
        }

        void TearDown() override
        {
            // Writing the project file asked the device manager (of this process) for its devices.
            if (DeviceManager::getInstanceWithoutCreating() != nullptr)
                DeviceManager::deleteInstance();
            VorletTest::TearDown();
        }

        ScopedEnvironment environment;
    };
}

TEST_F (ProgramTest, OscsendThroughTheProgramReachesOscdumpAndCtrlQEndsItCleanly)
{
    // The program's window and xdotool share an X server that no other test uses.
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    const int receivePort = freeUdpPort();
    const int dumpPort = freeUdpPort();
    const auto projectFile = home / "fader show.vorlet";
    ASSERT_TRUE (saveProjectToFile (faderProject (receivePort, dumpPort), projectFile, false));

    ChildProcess dump;
    ASSERT_TRUE (dump.start ({ "timeout", "60", "oscdump", "-L", std::to_string (dumpPort) }));

    ChildProcess program;
    ASSERT_TRUE (program.start ({ VORLET_PROGRAM, projectFile.getFullPathName().toStdString() }, true));

    // Until the program listens, values sent to it are lost: send until one comes out.
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    for (int attempt = 0; shown.find ("/mapped f 63.500000") == std::string::npos
                          && std::chrono::steady_clock::now() < end; ++attempt)
    {
        ChildProcess::run ({ "oscsend", "localhost", std::to_string (receivePort), "/fader", "f",
                             attempt % 2 == 0 ? "0.5" : "0.25" });
        dump.read (shown, 100);
    }
    dump.kill();
    EXPECT_NE (shown.find ("/mapped f 63.500000"), std::string::npos) << shown;

    // The main window's title names the project's file and carries no unsaved mark: a
    // project that was only opened and played has no changes to ask about. Ctrl+Q in it:
    // the quit command, no question, status 0.
    const auto titled = searchWindows (xdotoolHere, { "--name", "^\\[fader show\\.vorlet\\]$" })[0].toStdString();
    const auto keys = xdotoolHere ({ "windowfocus", titled, "key", "ctrl+q" });
    std::string output;
    EXPECT_EQ (program.finish (output, 30000), 0) << output << "\nxdotool: " << keys;
}

//==============================================================================
namespace
{
    enum class Ending
    {
        ctrlCInTheTerminal,   // SIGINT to the script's whole process group, as a terminal sends it
        killOfTheProgram,     // SIGTERM to the program alone
        killOfTheScript,      // SIGTERM to the script alone, as a service manager sends it
        xServerEnded,         // the X server under the program stopped
        xServerKilled         // the X server under the program killed outright (SIGKILL)
    };

    struct EndingCase
    {
        const char* name;
        Ending ending;
        int status;                 // the script's, which is the program's
    };

    void PrintTo (const EndingCase& c, std::ostream* out)   { *out << c.name; }

    /** True until the process has ended and been waited for (a zombie still counts). */
    bool processIsAlive (pid_t pid)
    {
        return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH);
    }

    /** The process group of a running process, from /proc/<pid>/stat; -1 when unknown. */
    pid_t processGroupOf (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto afterName = text.rfind (')');   // the name may hold spaces and parentheses
        if (afterName == std::string::npos)
            return -1;

        std::istringstream fields (text.substr (afterName + 1));
        std::string state;
        long parent = 0, group = -1;
        fields >> state >> parent >> group;
        return fields ? (pid_t) group : -1;
    }

    /** The X server started with `authorityFile` (only the script's own is), from /proc;
        -1 when there is none. */
    pid_t xServerWithAuthority (const std::string& authorityFile)
    {
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = entry.getFileName();
            if (! name.containsOnly ("0123456789"))
                continue;

            std::ifstream file ((entry.getFullPathName() + "/cmdline").toStdString());
            std::string commandLine ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            std::vector<std::string> args;
            for (size_t start = 0, end; start < commandLine.size(); start = end + 1)
            {
                end = commandLine.find ('\0', start);
                if (end == std::string::npos)
                    end = commandLine.size();
                args.push_back (commandLine.substr (start, end - start));
            }

            for (size_t i = 1; i < args.size(); ++i)
                if (args[0].find ("Xvfb") != std::string::npos && args[i - 1] == "-auth" && args[i] == authorityFile)
                    return (pid_t) name.getIntValue();
        }
        return -1;
    }

    /** The launch script as started by the test and what it has said so far. */
    struct LaunchedScript
    {
        ChildProcess script;
        std::string output;
        pid_t program = -1, group = -1, xServer = -1;
        std::string display, authority;

        /** Reads the script's output until `pattern` matches it or 90 s passed. */
        std::smatch await (const std::regex& pattern)
        {
            std::smatch match;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (90);
            while (! std::regex_search (output, match, pattern) && std::chrono::steady_clock::now() < end)
                if (! script.read (output, 200))
                    break;
            std::regex_search (output, match, pattern);
            return match;
        }

        /** xdotool on the script's display; its standard output. */
        std::string xdotool (std::vector<std::string> args) const
        {
            std::vector<std::string> command { "env", "DISPLAY=" + display, "XAUTHORITY=" + authority,
                                               "timeout", "90", "xdotool" };
            command.insert (command.end(), args.begin(), args.end());
            return ChildProcess::run (command, 95000);
        }

        /** Whatever a failed test left: the script and the program (one group), then the server. */
        ~LaunchedScript()
        {
            if (group > 0 && processIsAlive (group))
                ::kill (-group, SIGKILL);
            script.kill();
            if (xServer > 0 && processIsAlive (xServer))
                ::kill (xServer, SIGTERM);

            // The script's folder (its X authority file's), which a script killed outright leaves.
            const auto folder = juce::File (authority).getParentDirectory();
            if (! authority.empty() && folder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                folder.deleteRecursively();
        }
    };

    /** The shown window whose name matches `pattern` (waited for); empty when none came. */
    // The main window's title: "Vorlet" for a project without a file or an edit, else the
    // project's name in brackets, with " *" while it has unsaved changes.
    const char* const mainWindowTitle = "^(Vorlet|\\[.*\\]( \\*)?)$";

    juce::String shownWindow (const LaunchedScript& launch, const std::string& pattern)
    {
        // The shown one: JUCE may keep a hidden window of the same name, which never takes
        // the focus or a key.
        return searchWindows ([&] (const std::vector<std::string>& a) { return launch.xdotool (a); },
                              { "--onlyvisible", "--name", pattern })[0];
    }

    /** Gives `window` the keyboard focus, and waits until it has it. */
    void focus (const LaunchedScript& launch, const juce::String& window)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (juce::String (launch.xdotool ({ "getwindowfocus" })).trim() != window
               && std::chrono::steady_clock::now() < end)
            launch.xdotool ({ "windowfocus", window.toStdString() });
    }

    /** Starts scripts/launch.sh as run.sh does on a machine without a display, in a
        session of its own as a terminal's shell starts a command (its process group, which
        the script leads, is the one Ctrl+C reaches), with `program` (the program and its
        arguments, maybe after "env NAME=value"); waits until it has told its display and
        authority file. */
    void startWithoutADisplay (LaunchedScript& launch, const std::vector<std::string>& program)
    {
        std::vector<std::string> command { "setsid", "env", "-u", "DISPLAY", "bash", VORLET_LAUNCH_SCRIPT };
        command.insert (command.end(), program.begin(), program.end());
        ASSERT_TRUE (launch.script.start (command, true));

        const auto seen = launch.await (std::regex ("DISPLAY=(:[0-9]+) XAUTHORITY=(\\S+) import -window root"));
        ASSERT_EQ (seen.size(), 3u) << launch.output;
        launch.display = seen[1];
        launch.authority = seen[2];
        launch.group = launch.script.getPid();
        EXPECT_NE (launch.group, ::getpgrp()) << "the script's group is not the test's";

        launch.xServer = xServerWithAuthority (launch.authority);
        ASSERT_TRUE (processIsAlive (launch.xServer)) << "the X server of the script";
    }

    /** startWithoutADisplay, then waits until the program has said how to end it, with its
        process. */
    void launchWithoutADisplay (LaunchedScript& launch, const std::vector<std::string>& program)
    {
        ASSERT_NO_FATAL_FAILURE (startWithoutADisplay (launch, program));
        const auto told = launch.await (std::regex ("kill ([0-9]+)\\)?;"));
        ASSERT_EQ (told.size(), 2u) << launch.output;
        launch.program = (pid_t) std::stol (told[1]);
        EXPECT_EQ (processGroupOf (launch.program), launch.group);
    }

    /** An edit: global mute toggled (Alt+M) once the main window holds the keyboard
        focus; waits until the title carries the unsaved mark. */
    void toggleGlobalMute (const LaunchedScript& launch)
    {
        const auto window = shownWindow (launch, mainWindowTitle);
        ASSERT_TRUE (window.isNotEmpty()) << launch.output;
        focus (launch, window);
        launch.xdotool ({ "key", "alt+m" });
        const auto edited = searchWindows ([&] (const std::vector<std::string>& a) { return launch.xdotool (a); }, { "--name", " \\*$" });
        ASSERT_TRUE (edited.contains (window)) << edited.joinIntoString (" ") << "\n" << launch.output;
    }

    /** The files named on the terminal as keeping the unsaved changes, in order. */
    juce::Array<juce::File> keptFilesNamedIn (const juce::String& output)
    {
        juce::Array<juce::File> files;
        const juce::String phrase ("the unsaved changes are kept in \"");
        for (auto at = output.indexOf (phrase); at >= 0; at = output.indexOf (at + 1, phrase))
        {
            const auto start = at + phrase.length();
            files.add (juce::File (output.substring (start, output.indexOfChar (start, '"'))));
        }
        return files;
    }

    /** A program run from the launch script, edited, then ended from outside its window. */
    class KeptWorkTest : public ProgramTest
    {
    protected:
        /** A saved project with one arrangement (named `arrangementName`) and its scene,
            in the home as `fileName`. */
        juce::File writeProject (const juce::String& arrangementName = "Show", bool globalMute = false,
                                 const juce::String& fileName = "show.vorlet")
        {
            juce::ValueTree scene ("SCENE", { { "Title", "Scene 1" }, { "IsStartUpScene", true } });
            for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST" })
                scene.appendChild (juce::ValueTree (list), nullptr);
            juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", arrangementName }, { "CurrentScene", 0 } });
            arrangement.appendChild (scene, nullptr);
            juce::ValueTree arrangements ("ARRANGEMENTMANAGER");
            arrangements.appendChild (arrangement, nullptr);

            juce::ValueTree root ("VORLET", { { "version", "2.0.3" }, { "GlobalMute", globalMute } });
            root.appendChild (juce::ValueTree ("DEVICEMANGER"), nullptr);
            root.appendChild (arrangements, nullptr);

            const auto file = home / fileName;
            EXPECT_TRUE (saveProjectToFile (root, file, false));
            return file;
        }
    };

    class ProgramEndingTest : public KeptWorkTest,
                              public ::testing::WithParamInterface<EndingCase> {};
}

TEST_P (ProgramEndingTest, TheUnsavedEditIsKeptInAnAutoSaveAndTheScriptEndsWithTheProgramThenTheXServer)
{
    const auto& c = GetParam();
    const auto project = writeProject();

    // Started as run.sh starts it on a machine without a display; edited.
    LaunchedScript launch;
    ASSERT_NO_FATAL_FAILURE (launchWithoutADisplay (launch, { VORLET_PROGRAM, project.getFullPathName().toStdString() }));
    EXPECT_NE (processGroupOf (launch.xServer), launch.group) << "Ctrl+C must not reach the X server";
    ASSERT_NO_FATAL_FAILURE (toggleGlobalMute (launch));

    switch (c.ending)
    {
        case Ending::ctrlCInTheTerminal:   ASSERT_EQ (::kill (-launch.group, SIGINT), 0); break;
        case Ending::killOfTheProgram:     ASSERT_EQ (::kill (launch.program, SIGTERM), 0); break;
        case Ending::killOfTheScript:      ASSERT_EQ (::kill (launch.group, SIGTERM), 0); break;   // the script leads the group
        case Ending::xServerEnded:         ASSERT_EQ (::kill (launch.xServer, SIGTERM), 0); break;
        case Ending::xServerKilled:        ASSERT_EQ (::kill (launch.xServer, SIGKILL), 0); break;
    }

    EXPECT_EQ (launch.script.finish (launch.output, 120000), c.status) << launch.output;
    const auto output = juce::String (launch.output);

    // One auto-save, named on the terminal, holding the edit.
    const auto copies = AutoSaver::getAutoSaveFolder().findChildFiles (juce::File::findFiles, false, "*.vorlet");
    ASSERT_EQ (copies.size(), 1) << output;
    EXPECT_TRUE (copies[0].getFileName().startsWith ("show [Auto-saved on ")) << copies[0].getFullPathName();
    EXPECT_TRUE (output.contains ("the unsaved changes are kept in \"" + copies[0].getFullPathName() + "\"")) << output;
    juce::ValueTree kept;
    ASSERT_TRUE (readProjectFile (copies[0], kept, "*.copy"));
    EXPECT_TRUE ((bool) kept["GlobalMute"]) << copies[0].loadFileAsString();

    // The project file itself is as it was.
    juce::ValueTree original;
    ASSERT_TRUE (readProjectFile (project, original, "*.copy"));
    EXPECT_FALSE ((bool) original["GlobalMute"]);

    // The settings were written, the recent files among them, however the program ended.
    {
        ApplicationSettings settings;
        EXPECT_EQ (settings.recentFiles.getFile (0), project) << settings.getFile().loadFileAsString();
    }

    // Nothing of the run is left: the program, the script and its X server have ended.
    EXPECT_FALSE (processIsAlive (launch.program));
    EXPECT_FALSE (processIsAlive (launch.xServer));
    EXPECT_EQ (xServerWithAuthority (launch.authority), -1);
    EXPECT_FALSE (juce::File (launch.authority).getParentDirectory().exists()) << "the script's folder";
    const auto number = juce::String (launch.display).substring (1);
    EXPECT_FALSE (juce::File ("/tmp/.X11-unix/X" + number).exists()) << "the X server's socket";
    EXPECT_FALSE (juce::File ("/tmp/.X" + number + "-lock").exists()) << "the X server's lock file";
}

INSTANTIATE_TEST_SUITE_P (Endings, ProgramEndingTest, ::testing::Values (
    EndingCase { "CtrlCInTheTerminal", Ending::ctrlCInTheTerminal, 0 },
    EndingCase { "KillOfTheProgram", Ending::killOfTheProgram, 0 },
    EndingCase { "KillOfTheScript", Ending::killOfTheScript, 0 },
    EndingCase { "XServerEnded", Ending::xServerEnded, 1 },
    EndingCase { "XServerKilled", Ending::xServerKilled, 1 }),
    [] (const ::testing::TestParamInfo<EndingCase>& info) { return std::string (info.param.name); });

//==============================================================================
// A signal that comes while the program is still starting, under a shell that starts it
// with SIGINT and SIGQUIT ignored (as it starts a background job): sent before the
// program's first line (held pending across the exec, the earliest it can come), it
// ends the program through its quit path as soon as the program can answer.
TEST_F (ProgramTest, AnEndingSignalSentAsTheProgramStartsUnderAShellThatIgnoresItEndsItThroughTheQuitPath)
{
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    const auto project = home / "show.vorlet";
    ASSERT_TRUE (saveProjectToFile (faderProject (freeUdpPort(), freeUdpPort()), project, false));

    const struct { int number; const char* name; const char* told; } cases[] = {
        { SIGINT, "INT", "SIGINT (Ctrl+C)" },
        { SIGQUIT, "QUIT", "SIGQUIT (Ctrl+\\)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            ApplicationSettings settings;
            settings.recentFiles.clear();
        }

        ChildProcess program;
        ASSERT_TRUE (program.start ({ "sh", "-c", std::string ("trap '' INT QUIT; kill -") + c.name + " $$; exec \"$0\" \"$@\"",
                                      VORLET_PROGRAM, project.getFullPathName().toStdString() },
                                    true, { SIGINT, SIGQUIT }));
        std::string output;
        EXPECT_EQ (program.finish (output, 120000), 0) << output;
        EXPECT_NE (output.find (std::string ("Vorlet: ") + c.told + " ends the program."), std::string::npos) << output;

        // The quit path ran to its end: the settings were written as the application went.
        ApplicationSettings settings;
        EXPECT_EQ (settings.recentFiles.getFile (0), project) << settings.getFile().loadFileAsString();
    }
}

// Under the launch script, a Ctrl+C or Ctrl+\ (the signal to the script's whole group,
// as a terminal sends it) the moment the script says it has started the program (the
// program is then still loading, long before its first line takes the signals over; the
// script's shell starts it, as a background job, with both ignored), or the moment the
// program says how to end it: the program ends through its quit path, and the script
// with its status, 0.
TEST_F (ProgramTest, ACtrlCTheMomentTheScriptOrTheProgramSpeaksEndsTheProgramThroughTheQuitPath)
{
    const auto project = home / "show.vorlet";
    ASSERT_TRUE (saveProjectToFile (faderProject (freeUdpPort(), freeUdpPort()), project, false));

    const struct { int number; const char* told; const char* line; } cases[] = {
        { SIGINT, "SIGINT (Ctrl+C)", "Vorlet starts \\(process [0-9]+\\)\\." },
        { SIGQUIT, "SIGQUIT (Ctrl+\\)", "Vorlet starts \\(process [0-9]+\\)\\." },
        { SIGINT, "SIGINT (Ctrl+C)", "Press Ctrl\\+C here" },
        { SIGQUIT, "SIGQUIT (Ctrl+\\)", "Press Ctrl\\+C here" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.told) + " at " + c.line);
        {
            ApplicationSettings settings;
            settings.recentFiles.clear();
        }

        LaunchedScript launch;
        ASSERT_NO_FATAL_FAILURE (startWithoutADisplay (launch, { VORLET_PROGRAM, project.getFullPathName().toStdString() }));
        ASSERT_EQ (launch.await (std::regex (c.line)).size(), 1u) << launch.output;
        ASSERT_EQ (::kill (-launch.group, c.number), 0);

        EXPECT_EQ (launch.script.finish (launch.output, 120000), 0) << launch.output;
        EXPECT_NE (launch.output.find (std::string ("Vorlet: ") + c.told + " ends the program."), std::string::npos) << launch.output;

        // The quit path ran to its end: the settings were written as the application went.
        ApplicationSettings settings;
        EXPECT_EQ (settings.recentFiles.getFile (0), project) << settings.getFile().loadFileAsString();
    }
}

// A second launch with the same settings folder, while a first one runs under the launch
// script on a display of its own: the file goes to the one running, which opens it; the
// second says so, with the display the first runs on, claims no program of its own to
// end, and ends with status 0.
TEST_F (KeptWorkTest, ASecondLaunchSaysItHandedItsFileToTheVorletAlreadyRunningAndWhere)
{
    LaunchedScript first;
    ASSERT_NO_FATAL_FAILURE (launchWithoutADisplay (first, { VORLET_PROGRAM }));
    ASSERT_TRUE (shownWindow (first, mainWindowTitle).isNotEmpty()) << first.output;

    const auto project = writeProject();
    LaunchedScript second;
    ASSERT_NO_FATAL_FAILURE (startWithoutADisplay (second, { VORLET_PROGRAM, project.getFullPathName().toStdString() }));
    EXPECT_EQ (second.script.finish (second.output, 120000), 0) << second.output;
    const auto said = juce::String (second.output);
    EXPECT_TRUE (said.contains ("Vorlet already runs with the same settings folder, on the X display " + juce::String (first.display)
                                + ": " + project.getFullPathName() + " was handed to it there.")) << said;
    EXPECT_TRUE (said.contains ("This launch ends; nothing of it is shown on the X display " + juce::String (second.display) + ".")) << said;
    EXPECT_FALSE (said.contains ("Press Ctrl+C")) << said;

    // The first one opened it.
    EXPECT_TRUE (shownWindow (first, "^\\[show\\.vorlet\\]$").isNotEmpty()) << first.output;
    ASSERT_EQ (::kill (-first.group, SIGINT), 0);
    EXPECT_EQ (first.script.finish (first.output, 120000), 0) << first.output;
}

// A picture cut short in place of an icon the main window shows (in a copy of the
// resources): the program starts all the same, leaves the icon blank and says which
// file and why, and ends cleanly.
TEST_F (ProgramTest, ADamagedIconInTheResourcesIsLeftBlankAndSaid)
{
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    const auto resources = home / "Resources";
    ASSERT_TRUE (AppPaths::resourcesFolder().copyDirectoryTo (resources));
    const auto icon = resources.getChildFile ("Icons/material-symbols/library_add_24px.svg");
    ASSERT_TRUE (icon.existsAsFile());
    const char cutPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x18\0\0\0\x18\x08\x06\0\0\0";
    ASSERT_TRUE (icon.replaceWithData (cutPng, sizeof (cutPng) - 1));
    environment.set ("VORLET_RESOURCES", resources.getFullPathName().toStdString());

    ChildProcess program;
    ASSERT_TRUE (program.start ({ VORLET_PROGRAM }, true));
    EXPECT_FALSE (searchWindows (xdotoolHere, { "--onlyvisible", "--name", mainWindowTitle }).isEmpty()) << "no main window";

    // The toolbar reads its icons once the window is up: what it says comes then.
    const auto said = "Vorlet: the icon \"" + icon.getFullPathName().toStdString() + "\" is left blank: it is no SVG drawing";
    std::string output;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (output.find (said) == std::string::npos && std::chrono::steady_clock::now() < end && program.read (output, 1000)) {}
    EXPECT_NE (output.find (said), std::string::npos) << output;

    ASSERT_EQ (::kill (program.getPid(), SIGTERM), 0);
    EXPECT_EQ (program.finish (output, 120000), 0) << output;
}

// A signal while the File menu of the menu bar is open: the program ends through its
// quit path, and the menu goes before the windows and the look and feel it draws with
// (a debug build would assert as the look and feel goes).
TEST_F (ProgramTest, AnEndingSignalWithAMenuOpenClosesTheMenuBeforeWhatItDrawsWithGoes)
{
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    const auto project = home / "show.vorlet";
    ASSERT_TRUE (saveProjectToFile (faderProject (freeUdpPort(), freeUdpPort()), project, false));

    ChildProcess program;
    ASSERT_TRUE (program.start ({ VORLET_PROGRAM, project.getFullPathName().toStdString() }, true));
    const auto pid = program.getPid();

    // "File", the first entry of the menu bar at the top of the main window (no window
    // manager: no title bar above it). A click that came before the bar was laid out
    // opens nothing: click again.
    bool open = false;
    for (int attempt = 0; attempt < 3 && ! open; ++attempt)
    {
        const auto window = searchWindows (xdotoolHere, { "--onlyvisible", "--name", mainWindowTitle })[0].toStdString();
        xdotoolHere ({ "mousemove", "--window", window, "20", "10", "click", "1" });
        open = ! juce::String (ChildProcess::run ({ "timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                                                    "--name", "^menu$" }, 25000)).trim().isEmpty();
    }
    ASSERT_TRUE (open) << "the File menu did not open";

    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    std::string output;
    EXPECT_EQ (program.finish (output, 120000), 0) << output;
    EXPECT_NE (output.find ("Vorlet: SIGTERM ends the program."), std::string::npos) << output;
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
}

// A project whose glove holds 60,000 recorded examples (2.9 MB; a user who records at
// length reaches that): svm_train takes minutes with them, on a thread of the training's
// own. Meanwhile the window shows and answers a key, and SIGTERM ends the program through
// its quit path without waiting for the training.
TEST_F (ProgramTest, AGloveOfSixtyThousandExamplesTrainsWhileTheWindowAnswersAKeyAndASignal)
{
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    // Examples spread at random over nine postures: no two postures apart, the slowest
    // set to learn.
    std::vector<TrainingExample> examples (60000);
    juce::Random random (105);
    for (auto& e : examples)
    {
        for (int i = 0; i < 8; ++i)
            e.features.push_back (random.nextFloat());
        e.label = random.nextInt (9);
    }

    juce::ValueTree glove ("DEVICE");
    glove.setProperty ("DeviceType", DeviceTypes::pexaGloveV2, nullptr)
         .setProperty ("DeviceUniqueId", 5002, nullptr)
         .setProperty ("Hand", 0, nullptr)
         .setProperty ("PostureTrainingSet", BlockText::encode (PatternClassifier::serialiseTrainingData (examples, 8)), nullptr);
    auto root = faderProject (freeUdpPort(), freeUdpPort());
    root.getChildWithName ("DEVICEMANGER").appendChild (glove, nullptr);

    const auto project = home / "glove show.vorlet";
    ASSERT_TRUE (saveProjectToFile (root, project, false));
    EXPECT_GT (project.getSize(), 2800000);

    ChildProcess program;
    ASSERT_TRUE (program.start ({ VORLET_PROGRAM, project.getFullPathName().toStdString() }, true));
    const auto pid = std::to_string (program.getPid());

    const auto window = searchWindows (xdotoolHere, { "--onlyvisible", "--name", "^\\[glove show\\.vorlet\\]$" })[0];
    ASSERT_TRUE (window.containsOnly ("0123456789") && window.isNotEmpty()) << window;

    // Alt+M (global mute) once the window holds the keyboard focus: the title takes the
    // unsaved mark.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (juce::String (ChildProcess::run ({ "xdotool", "getwindowfocus" })).trim() != window
           && std::chrono::steady_clock::now() < end)
        ChildProcess::run ({ "xdotool", "windowfocus", window.toStdString() });
    ChildProcess::run ({ "xdotool", "key", "alt+m" });
    const auto edited = searchWindows (xdotoolHere, { "--name", "^\\[glove show\\.vorlet\\] \\*$" })[0];
    EXPECT_EQ (edited, window);

    // The training still runs, on its own thread.
    const auto threads = juce::String (ChildProcess::run ({ "ps", "-L", "-o", "comm=", "-p", pid }));
    EXPECT_TRUE (threads.contains ("Posture trainer")) << threads;

    ASSERT_EQ (::kill (program.getPid(), SIGTERM), 0);
    std::string output;
    EXPECT_EQ (program.finish (output, 60000), 0) << output;
    EXPECT_NE (output.find ("Vorlet: SIGTERM ends the program; the unsaved changes are kept in"), std::string::npos) << output;
}

// The launch script killed outright (SIGKILL) cannot remove its temporary folder, which
// holds the X cookie; its X server and program end after it, and the next run removes
// the folder once nothing of the dead run holds it.
TEST_F (ProgramTest, TheFolderOfALaunchKilledOutrightIsRemovedByTheNextRun)
{
    LaunchedScript launch;
    ASSERT_NO_FATAL_FAILURE (launchWithoutADisplay (launch, { VORLET_PROGRAM }));
    const auto folder = juce::File (launch.authority).getParentDirectory();
    ASSERT_TRUE (folder.isDirectory());

    // Once the program is up (it watches its display from then on).
    ASSERT_TRUE (shownWindow (launch, mainWindowTitle).isNotEmpty()) << launch.output;

    // The script alone (it leads the group); its X server follows it, and the program,
    // without a display, ends too.
    ASSERT_EQ (::kill (launch.group, SIGKILL), 0);
    launch.script.finish (launch.output, 120000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while ((processIsAlive (launch.program) || processIsAlive (launch.xServer)) && std::chrono::steady_clock::now() < end)
        ::usleep (20000);
    ASSERT_FALSE (processIsAlive (launch.program));
    ASSERT_FALSE (processIsAlive (launch.xServer));
    EXPECT_TRUE (folder.isDirectory()) << "a script killed outright removes nothing";
    EXPECT_TRUE (juce::String (launch.output).contains ("the connection to the X display")) << launch.output;

    // The next run (test.sh and run.sh share the start of launch.sh's X server).
    const auto privateX = juce::File (VORLET_LAUNCH_SCRIPT).getSiblingFile ("private-x.sh");
    ChildProcess::run ({ "bash", "-c", ". \"$0\"", privateX.getFullPathName().toStdString() });
    EXPECT_FALSE (folder.exists()) << folder.getFullPathName();
    const auto number = juce::String (launch.display).substring (1);
    EXPECT_FALSE (juce::File ("/tmp/.X11-unix/X" + number).exists()) << "the X server's socket";
}

// Runs edited and ended by Ctrl+C one after the other, most often in one minute: each
// edit is found afterwards in a copy of its own. Each next start tells of the last run's
// copy above its window and on the terminal; once it is answered ("Not Now", or "Open",
// which opens it) it is not offered again. The opened copy is unsaved work: Save asks
// where.
TEST_F (KeptWorkTest, EndingsInOneMinuteKeepEveryEditAndTheNextStartOffersTheLastCopy)
{
    const auto keptWorkWindow = std::string ("^") + VorletApplication::keptWorkTitle + "$";
    const std::regex toldOfCopy ("kept its unsaved changes in \"([^\"]+)\"");

    /** Run `run`: started (with `project` when given); the message of the last run's copy
        (when `toldOf` is one) answered with `answer`; global mute toggled; Ctrl+C. The copy
        kept. */
    const auto run = [&] (const juce::File& project, const juce::File& toldOf, const char* answer)
    {
        LaunchedScript launch;
        std::vector<std::string> program { VORLET_PROGRAM };
        if (project != juce::File())
            program.push_back (project.getFullPathName().toStdString());
        launchWithoutADisplay (launch, program);
        if (::testing::Test::HasFatalFailure())
            return juce::File();

        if (toldOf != juce::File())
        {
            const auto told = shownWindow (launch, keptWorkWindow);
            EXPECT_TRUE (told.isNotEmpty()) << launch.output;
            const auto line = launch.await (toldOfCopy);
            EXPECT_EQ (line.size() == 2 ? line[1].str() : std::string(), toldOf.getFullPathName().toStdString()) << launch.output;

            // Not answered yet: the record stands.
            const auto recorded = [] { return AppPaths::settingsFile().loadFileAsString().contains (SettingsKeys::KeptWorkFile.toString()); };
            EXPECT_TRUE (recorded());

            // The answer; "Open" replaces the main window. Answered, the record goes.
            const auto before = shownWindow (launch, mainWindowTitle);
            focus (launch, told);
            launch.xdotool ({ "key", answer });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while ((! juce::String (launch.xdotool ({ "search", "--onlyvisible", "--name", keptWorkWindow })).trim().isEmpty()
                    || (juce::String (answer) == "Return" && shownWindow (launch, mainWindowTitle) == before)
                    || recorded())
                   && std::chrono::steady_clock::now() < end) {}
            EXPECT_FALSE (recorded());
        }

        if (juce::String (answer) == "Return")
        {
            // The opened copy is marked unsaved already: the edit is known to be in once
            // Save, pressed after it, has asked where (the copy is no place to save to).
            const auto window = shownWindow (launch, mainWindowTitle);
            EXPECT_TRUE (juce::String (launch.xdotool ({ "getwindowname", window.toStdString() })).trim().endsWith (" *"));
            focus (launch, window);
            launch.xdotool ({ "key", "alt+m", "ctrl+s" });
            EXPECT_TRUE (shownWindow (launch, "^Please select where you would like to save the file\\.\\.\\.$").isNotEmpty())
                << launch.output;
        }
        else
        {
            toggleGlobalMute (launch);
        }
        if (::testing::Test::HasFatalFailure())
            return juce::File();
        EXPECT_EQ (::kill (-launch.group, SIGINT), 0);
        EXPECT_EQ (launch.script.finish (launch.output, 120000), 0) << launch.output;
        const auto named = keptFilesNamedIn (launch.output);
        EXPECT_EQ (named.size(), 1) << launch.output;
        return named.isEmpty() ? juce::File() : named[0];
    };

    // Run 1: "Show", global mute turned on. Run 2: the project's arrangement renamed and
    // muted meanwhile; "Not Now"; global mute turned off. Run 3, without a project:
    // "Open" opens run 2's copy; global mute turned on.
    const auto first = run (writeProject ("Show", false), {}, "");
    ASSERT_FALSE (HasFatalFailure());
    const auto second = run (writeProject ("Second", true), first, "Escape");
    ASSERT_FALSE (HasFatalFailure());
    const auto third = run ({}, second, "Return");
    ASSERT_FALSE (HasFatalFailure());

    // Every copy, each with its own run's edit; in one minute the later grew a number.
    const juce::File copies[] = { first, second, third };
    const auto stamp = [] (const juce::File& f) { return f.getFileNameWithoutExtension().upToFirstOccurrenceOf ("]", true, false); };
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE (copies[i], juce::File());
        EXPECT_TRUE (copies[i].getFileName().startsWith ("show [Auto-saved on ")) << copies[i].getFullPathName();

        int sameMinute = 0;
        for (int earlier = 0; earlier < i; ++earlier)
            sameMinute += stamp (copies[earlier]) == stamp (copies[i]) ? 1 : 0;
        EXPECT_EQ (copies[i].getFileName(), stamp (copies[i]) + (sameMinute > 0 ? " (" + juce::String (sameMinute + 1) + ")" : juce::String())
                                                + ".vorlet");
    }

    const std::pair<const char*, bool> edits[] = { { "Show", true }, { "Second", false }, { "Second", true } };
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree kept;
        ASSERT_TRUE (readProjectFile (copies[i], kept, "*.copy")) << copies[i].getFullPathName();
        EXPECT_EQ (kept.getChildWithName ("ARRANGEMENTMANAGER").getChild (0)["Name"].toString(), juce::String (edits[i].first)) << i;
        EXPECT_EQ ((bool) kept["GlobalMute"], edits[i].second) << i;
    }
}

namespace
{
    struct UnwritableCase
    {
        const char* name;
        bool homeFolderTaken;   // "Vorlet Kept Work" in the home is a file too
        int status;
    };

    void PrintTo (const UnwritableCase& c, std::ostream* out)   { *out << c.name; }

    class UnwritableAutoSaveTest : public KeptWorkTest,
                                   public ::testing::WithParamInterface<UnwritableCase> {};
}

// The auto-save folder's place is taken by a file: the copy goes to the home's "Vorlet
// Kept Work" and the terminal says where and why; when that and the temporary folder
// cannot take it either, the terminal says the changes are lost and the status is 1.
TEST_P (UnwritableAutoSaveTest, AnEditTheAutoSaveFolderCannotTakeIsKeptElsewhereOrTheStatusSaysItIsLost)
{
    const auto& c = GetParam();
    const auto project = writeProject();
    const auto autoSave = home.get().getChildFile ("Vorlet").getChildFile ("AutoSave");
    ASSERT_TRUE (autoSave.deleteRecursively() && autoSave.replaceWithText ("not a folder"));
    const auto keptWork = home.get().getChildFile ("Vorlet Kept Work");
    if (c.homeFolderTaken)
    {
        ASSERT_TRUE (keptWork.replaceWithText ("not a folder either"));
    }

    // The program's temporary folder is no folder (the script's own stays as it is).
    const auto temporary = home.get().getChildFile ("tmp");
    ASSERT_TRUE (temporary.replaceWithText ("no folder"));

    LaunchedScript launch;
    ASSERT_NO_FATAL_FAILURE (launchWithoutADisplay (launch, { "env", "TMPDIR=" + temporary.getFullPathName().toStdString(),
                                                              VORLET_PROGRAM, project.getFullPathName().toStdString() }));
    ASSERT_NO_FATAL_FAILURE (toggleGlobalMute (launch));
    ASSERT_EQ (::kill (-launch.group, SIGINT), 0);
    EXPECT_EQ (launch.script.finish (launch.output, 120000), c.status) << launch.output;
    const auto output = juce::String (launch.output);

    EXPECT_EQ (autoSave.loadFileAsString(), "not a folder");
    const auto named = keptFilesNamedIn (output);
    if (c.homeFolderTaken)
    {
        EXPECT_TRUE (named.isEmpty()) << output;
        EXPECT_TRUE (output.contains ("could not be kept anywhere, they are lost")) << output;
        EXPECT_EQ (keptWork.loadFileAsString(), "not a folder either");
    }
    else
    {
        ASSERT_EQ (named.size(), 1) << output;
        EXPECT_EQ (named[0].getParentDirectory(), keptWork);
        EXPECT_TRUE (output.contains ("the auto-save folder could not take the unsaved changes (in \"" + autoSave.getFullPathName())) << output;
        juce::ValueTree kept;
        ASSERT_TRUE (readProjectFile (named[0], kept, "*.copy"));
        EXPECT_TRUE ((bool) kept["GlobalMute"]);

        ApplicationSettings settings;
        EXPECT_EQ (settings.getProperties().getValue (SettingsKeys::KeptWorkFile), named[0].getFullPathName());
    }

    // The project file itself is as it was.
    juce::ValueTree original;
    ASSERT_TRUE (readProjectFile (project, original, "*.copy"));
    EXPECT_FALSE ((bool) original["GlobalMute"]);
}

INSTANTIATE_TEST_SUITE_P (KeptElsewhere, UnwritableAutoSaveTest, ::testing::Values (
    UnwritableCase { "InTheHome", false, 0 },
    UnwritableCase { "Nowhere", true, 1 }),
    [] (const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string (info.param.name); });

// A project whose name is 72 CJK characters (216 bytes, the file itself fits): Ctrl+C
// keeps the edit in a copy whose name starts with as much of the name as fits, and the
// program ends with status 0.
TEST_F (KeptWorkTest, AnEditOfAProjectWithA72CharacterCjkNameIsKeptAtCtrlC)
{
    const auto name = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe5\xb1\x95")), 72);
    const auto project = writeProject ("Show", false, name + ".vorlet");
    ASSERT_TRUE (project.existsAsFile());

    LaunchedScript launch;
    ASSERT_NO_FATAL_FAILURE (launchWithoutADisplay (launch, { VORLET_PROGRAM, project.getFullPathName().toStdString() }));
    ASSERT_NO_FATAL_FAILURE (toggleGlobalMute (launch));
    ASSERT_EQ (::kill (-launch.group, SIGINT), 0);
    EXPECT_EQ (launch.script.finish (launch.output, 120000), 0) << launch.output;
    const auto output = juce::String::fromUTF8 (launch.output.data(), (int) launch.output.size());

    const auto named = keptFilesNamedIn (output);
    ASSERT_EQ (named.size(), 1) << output;
    EXPECT_EQ (named[0].getParentDirectory(), AutoSaver::getAutoSaveFolder());
    EXPECT_LE ((int) named[0].getFileName().getNumBytesAsUTF8(), 255);
    EXPECT_TRUE (name.startsWith (AutoSaver::projectNameOf (named[0].getFileName()))) << named[0].getFileName();
    juce::ValueTree kept;
    ASSERT_TRUE (readProjectFile (named[0], kept, "*.copy"));
    EXPECT_TRUE ((bool) kept["GlobalMute"]);

    ApplicationSettings settings;
    EXPECT_EQ (settings.getProperties().getValue (SettingsKeys::KeptWorkFile), named[0].getFullPathName());
}
