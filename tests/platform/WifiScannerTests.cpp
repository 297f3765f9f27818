/*
 * Checks how Wi-Fi lists are obtained from `iw` and `nmcli`, and the child process runner tested
 * at the end. The two parsers are first fed canned tool output directly. The scanner is then
 * pointed at shell scripts that print the same text and at a made-up interface folder, and each
 * script logs its arguments so a test can tell which tool ran and how. The last tests use children
 * that sleep for a minute, so a return well before that shows that a time-out or a cancel ended
 * them.
 */
#include "platform/Spawn.h"
#include "platform/WifiScanner.h"
#include "support/TestSupport.h"

#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    using namespace vorlet;
    using namespace vorlet::test;

    // As `iw dev wlan0 scan dump` prints it (abridged: the lines that matter and some that don't).
    const char* iwDump =
        "BSS 11:22:33:44:55:66(on wlan0) -- associated\n"
        "\tlast seen: 1234.567s [boottime]\n"
        "\tTSF: 123456789 usec (0d, 00:02:03)\n"
        "\tfreq: 2437\n"
        "\tbeacon interval: 100 TUs\n"
        "\tcapability: ESS Privacy ShortSlotTime (0x0411)\n"
        "\tsignal: -60.00 dBm\n"
        "\tlast seen: 20 ms ago\n"
        "\tSSID: Studio Net\n"
        "\tSupported rates: 1.0* 2.0* 5.5* 11.0* 18.0 24.0 36.0 54.0 \n"
        "\tDS Parameter set: channel 6\n"
        "\tHT operation:\n"
        "\t\t * primary channel: 6\n"
        "\t\t * secondary channel offset: no secondary\n"
        "BSS aa:bb:cc:dd:ee:ff(on wlan0)\n"
        "\tfreq: 5745.0\n"
        "\tsignal: -71.50 dBm\n"
        "\tSSID: Caf\\xc3\\xa9 \\x5c5G\\x20\n"          // iw escapes a backslash and outer blanks
        "\tHT operation:\n"
        "\t\t * primary channel: 149\n"
        "BSS 00:00:00:00:00:01(on wlan0)\n"
        "\tfreq: 2412\n"
        "\tsignal: -80.00 dBm\n"
        "\tSSID: \n"                              // hidden network
        "\tDS Parameter set: channel 1\n"
        "BSS 00:00:00:00:00:02(on wlan0)\n"
        "\tfreq: 5180\n"                          // channel only from the frequency
        "\tsignal: -45.00 dBm\n"
        "\tSSID: Stage\n";

    const char* nmcliList =
        "Studio Net:6:80\n"
        "Back\\:stage \\\\ Left:11:57\n"
        ":1:40\n"                                 // hidden network
        "Stage:36:100\n"
        "garbage line\n";

    TEST (WifiScanner, ParsesIwScanDump)
    {
        const auto list = WifiScanner::parseIwScanDump (iwDump);
        // The dump holds four BSS blocks; the one with an empty SSID is left out, so "Stage" moves
        // up to index 2.
        ASSERT_EQ (list.size(), 3u);
        EXPECT_EQ (list[0].ssid, "Studio Net");
        EXPECT_EQ (list[0].rssi, -60);
        EXPECT_EQ (list[0].channel, 6);
        // The name is compared after unescaping: `\xc3\xa9` becomes the two UTF-8 bytes of é,
        // `\x5c` a backslash and `\x20` a trailing blank, which must survive any trimming of the
        // line.
        EXPECT_EQ (list[1].ssid, "Caf\xc3\xa9 \\5G ");
        // -71.50 dBm is rounded to the nearest whole number, with the half going away from zero;
        // cutting off the fraction would give -71.
        EXPECT_EQ (list[1].rssi, -72);
        EXPECT_EQ (list[1].channel, 149);
        EXPECT_EQ (list[2].ssid, "Stage");
        // This block states no channel, so it is worked out from 5180 MHz: (5180 - 5000) / 5 = 36.
        EXPECT_EQ (list[2].channel, 36);

        EXPECT_TRUE (WifiScanner::parseIwScanDump ("").empty());
        EXPECT_TRUE (WifiScanner::parseIwScanDump ("command failed: Operation not permitted (-1)\n").empty());
    }

    TEST (WifiScanner, ParsesNmcliListWithPercentAsDecibels)
    {
        const auto list = WifiScanner::parseNmcliList (nmcliList);
        // Five lines give three networks: the one with an empty name and the one without fields
        // are skipped.
        ASSERT_EQ (list.size(), 3u);
        EXPECT_EQ (list[0].ssid, "Studio Net");
        EXPECT_EQ (list[0].channel, 6);
        EXPECT_EQ (list[0].rssi, -60);                 // 80 % -> 80 / 2 - 100
        EXPECT_EQ (list[1].ssid, "Back:stage \\ Left");
        EXPECT_EQ (list[1].channel, 11);
        EXPECT_EQ (list[1].rssi, -72);                 // 57 / 2 = 28
        // The top of the scale: 100 / 2 - 100 = -50.
        EXPECT_EQ (list[2].rssi, -50);
    }

    TEST (WifiScanner, ChannelOfFrequency)
    {
        EXPECT_EQ (WifiScanner::channelOfFrequency (2412), 1);
        EXPECT_EQ (WifiScanner::channelOfFrequency (2472), 13);
        // Channel 14 is off the 5 MHz grid of the others: (2484 - 2407) / 5 would give 15, so it
        // needs a case of its own.
        EXPECT_EQ (WifiScanner::channelOfFrequency (2484), 14);
        EXPECT_EQ (WifiScanner::channelOfFrequency (5180), 36);
        EXPECT_EQ (WifiScanner::channelOfFrequency (5825), 165);
        // A frequency outside the 2.4 and 5 GHz bands gives 0 for no known channel, not a number
        // computed from the wrong base.
        EXPECT_EQ (WifiScanner::channelOfFrequency (60480), 0);
    }

    /** Stand-ins for iw and nmcli that print canned text (or hang), and a fake
        /sys/class/net: the scanner never touches the real network. */
    struct FakeSystem
    {
        FakeSystem()
        {
            net.createDirectory();
        }

        // A `wireless` subfolder is what marks an interface as Wi-Fi, as in the real
        // /sys/class/net.
        void addInterface (const juce::String& name, bool wireless)
        {
            auto f = net.getChildFile (name);
            f.createDirectory();
            if (wireless)
                f.getChildFile ("wireless").createDirectory();
        }

        // Writes an executable script that first appends its arguments as one line to
        // `<name>.log`, then runs `body`, and returns the script's path. The log grows by a line
        // per run, so comparing the whole log also checks how often the tool was started.
        juce::String program (const juce::String& name, const juce::String& body)
        {
            auto f = folder / name;
            f.replaceWithText ("#!/bin/sh\necho \"$@\" >> \"" + (folder / (name + ".log")).getFullPathName() + "\"\n"
                               + body + "\n", false, false, "\n");
            f.setExecutePermission (true);
            return f.getFullPathName();
        }

        // The text goes through a file and `cat` rather than into the script itself, so the shell
        // cannot alter its backslashes, quotes or tabs.
        juce::String canned (const juce::String& name, const char* text)
        {
            (folder / (name + ".txt")).replaceWithText (text, false, false, "\n");
            return program (name, "cat \"" + (folder / (name + ".txt")).getFullPathName() + "\"");
        }

        // A tool that never ran has no log file, which reads as an empty string.
        juce::String log (const juce::String& name) const    { return (folder / (name + ".log")).loadFileAsString(); }

        // Must stay declared before `net`, whose initialiser uses it.
        TempFolder folder;
        juce::File net { folder / "net" };
    };

    TEST (WifiScanner, LinuxScannerAsksIwAboutTheFirstWirelessInterfaceElseNmcli)
    {
        FakeSystem system;
        system.addInterface ("eth0", false);
        system.addInterface ("wlp3s0", true);
        system.addInterface ("wlx9", true);

        LinuxWifiScanner::Options options;
        options.interfaceFolder = system.net;
        options.iwProgram = system.canned ("iw", iwDump);
        options.nmcliProgram = system.canned ("nmcli", nmcliList);
        LinuxWifiScanner scanner (options);

        // `eth0` is passed over for lack of a `wireless` folder; of the two that have one, a
        // single name is chosen.
        EXPECT_EQ (scanner.findWirelessInterface(), "wlp3s0");
        juce::String error;
        auto list = scanner.scan (error);
        ASSERT_EQ (list.size(), 3u);
        // Tells the two sources apart: the second network is on channel 149 in iw's list but on 11
        // in nmcli's.
        EXPECT_EQ (list[1].channel, 149);
        EXPECT_EQ (system.log ("iw").trim(), "dev wlp3s0 scan dump");
        EXPECT_EQ (system.log ("nmcli"), "");

        // iw without networks (or missing): nmcli's list.
        LinuxWifiScanner::Options silentIw = options;
        // A name of its own gives this script its own file and log, leaving the working `iw`
        // script as it was.
        silentIw.iwProgram = system.program ("iw-empty", "exit 1");
        list = LinuxWifiScanner (silentIw).scan (error);
        ASSERT_EQ (list.size(), 3u);
        EXPECT_EQ (list[1].ssid, "Back:stage \\ Left");
        // The log holds exactly one line after two scans, so nmcli was started only by the second.
        EXPECT_EQ (system.log ("nmcli").trim(), "-t -f SSID,CHAN,SIGNAL dev wifi list");

        // No wireless interface and no tools: an empty list, like Wi-Fi switched off.
        FakeSystem bare;
        bare.addInterface ("eth0", false);
        LinuxWifiScanner::Options none;
        none.interfaceFolder = bare.net;
        none.iwProgram = (bare.folder / "no-iw").getFullPathName();
        none.nmcliProgram = (bare.folder / "no-nmcli").getFullPathName();
        EXPECT_TRUE (LinuxWifiScanner (none).scan (error).empty());
    }

    TEST (WifiScanner, WithNeitherToolInstalledTheScannerNamesWhatToInstall)
    {
        struct Case { bool iw, nmcli; bool unavailable; };
        const Case cases[] = { { true, true, false }, { true, false, false }, { false, true, false }, { false, false, true } };

        for (auto& c : cases)
        {
            LinuxWifiScanner::Options options;
            juce::StringArray asked;
            // Replaces the lookup of installed programs, so the result does not depend on the
            // machine running the test. The lambda refers to `asked` and `c`, which outlive the
            // scanner made below.
            options.programExists = [&] (const juce::String& program)
            {
                asked.add (program);
                return program == "iw" ? c.iw : program == "nmcli" ? c.nmcli : false;
            };

            const auto reason = LinuxWifiScanner (options).getUnavailableReason();
            EXPECT_EQ (reason.isNotEmpty(), c.unavailable) << c.iw << c.nmcli;
            EXPECT_TRUE (asked.contains ("iw"));
            // nmcli need only have been asked about when iw is absent, since one tool is enough; a
            // scanner may stop looking once it has found iw.
            if (c.unavailable)
            {
                EXPECT_TRUE (reason.contains ("\"iw\"") && reason.contains ("\"nmcli\"")) << reason;
                EXPECT_TRUE (asked.contains ("nmcli"));
            }
        }

        // The real lookup: PATH for bare names, the file itself for paths.
        EXPECT_TRUE (LinuxWifiScanner::isInstalled ("sh"));
        EXPECT_TRUE (LinuxWifiScanner::isInstalled ("/bin/sh"));
        EXPECT_FALSE (LinuxWifiScanner::isInstalled ("no-such-program-for-wifi"));
        EXPECT_FALSE (LinuxWifiScanner::isInstalled (""));

        FakeSystem bare;
        const auto plain = bare.folder / "plain";
        ASSERT_TRUE (plain.replaceWithText ("not a program"));
        EXPECT_FALSE (LinuxWifiScanner::isInstalled (plain.getFullPathName()));   // no execute right

        LinuxWifiScanner::Options none;
        none.interfaceFolder = bare.net;
        none.iwProgram = (bare.folder / "no-iw").getFullPathName();
        none.nmcliProgram = (bare.folder / "no-nmcli").getFullPathName();
        EXPECT_EQ (LinuxWifiScanner (none).getUnavailableReason(), LinuxWifiScanner::missingToolsReason);
        // Installing just one of the two clears the reason.
        none.nmcliProgram = bare.program ("nmcli", "exit 0");
        EXPECT_EQ (LinuxWifiScanner (none).getUnavailableReason(), "");
    }

    TEST (WifiScanner, AHungToolIsBoundedAndCancelEndsItAtOnce)
    {
        FakeSystem system;
        LinuxWifiScanner::Options options;
        options.interfaceFolder = system.net;     // no interface: nmcli only
        // `exec` turns the shell into the sleeper, so the child being waited for is the `sleep`
        // itself, and the network is printed before the hang.
        options.nmcliProgram = system.program ("nmcli", "echo 'Early:1:50'; exec sleep 60");
        options.timeoutMs = 300;

        juce::String error;
        const auto started = juce::Time::getMillisecondCounter();
        auto list = LinuxWifiScanner (options).scan (error);
        // The limit is loose for slow machines yet half of the 60 s sleep, so waiting the tool out
        // would fail. The unsigned difference stays right even if the counter wraps.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);
        ASSERT_EQ (list.size(), 1u);              // what came before the time-out
        EXPECT_EQ (list[0].ssid, "Early");

        // Longer than the sleep itself, so only the cancel can bring the next scan back within 30
        // s.
        options.timeoutMs = 120000;
        LinuxWifiScanner scanner (options);
        std::thread canceller ([&] { juce::Thread::sleep (200); scanner.cancel(); });
        const auto before = juce::Time::getMillisecondCounter();
        scanner.scan (error);
        // Joined before `scanner` goes out of scope, as the thread calls into it.
        canceller.join();
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 30000u);

        // Once cancelled, later scans end at once too.
        EXPECT_TRUE (scanner.scan (error).size() <= 1u);
    }

    TEST (Spawn, RunCollectsTheOutputAndKillsAChildThatOutstaysItsTime)
    {
        std::string out;
        // The backslash and `n` reach printf as typed and printf makes the line break; "a b" stays
        // one argument, as no shell splits it.
        EXPECT_TRUE (Spawn::run ({ "printf", "a b\\nc" }, 20000, out));
        EXPECT_EQ (out, "a b\nc");

        EXPECT_FALSE (Spawn::run ({ "/nonexistent/program" }, 20000, out));
        // The output of the previous run must not linger when the program cannot be started.
        EXPECT_TRUE (out.empty());

        // The grandchild holding the pipe goes with the child's process group.
        const auto started = juce::Time::getMillisecondCounter();
        // The background `sleep` inherits the output pipe, so killing only `sh` would leave the
        // reader waiting for its end. What was printed before the time-out is kept although the
        // run counts as failed.
        EXPECT_FALSE (Spawn::run ({ "sh", "-c", "echo partial; sleep 60 & sleep 60" }, 300, out));
        EXPECT_EQ (out, "partial\n");
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);

        // The counter starts at 1, which makes the descriptor readable before the child is even
        // started. It stays the caller's to close.
        const int cancel = ::eventfd (1, EFD_CLOEXEC);   // already readable
        EXPECT_FALSE (Spawn::run ({ "sleep", "60" }, 60000, out, cancel));
        ::close (cancel);
    }
}
