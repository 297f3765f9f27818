/*
 * Runs sorvik_write in text mode against a simulated loader, then checks its result code, printed
 * text, events and the lines that reached the target. The fixture writes a four-line HEX file
 * before each test, and run points the recorder's options at that file and at the target's port.
 * Options that run does not set, such as the password, must be set on the recorder before the
 * call.
 */
#include "support/BootLoaderTestSupport.h"
#include "support/SimulatedBootLoader.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace vorlet::test;

namespace
{
    /** A text-mode transfer of a small HEX file to a simulated line loader. */
    struct TextMode : ::testing::Test
    {
        void SetUp() override
        {
            // The process id and the test's name keep this file apart from those of other tests
            // and of processes running at the same time.
            hexPath = std::string (::testing::TempDir()) + "/textmode_" + std::to_string (::getpid()) + "_"
                      + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hex";
            useFile (":020000041D00DD\n:0400000001020304F2\n:0400100005060708C6\n:00000001FF\n");
        }

        void TearDown() override { ::unlink (hexPath.c_str()); }

        void useFile (const std::string& text)
        {
            // Replaces the whole file and keeps the line ends as given. The temporary stream
            // closes with the statement, so the text is complete before sorvik_write reads it.
            std::ofstream (hexPath, std::ios::binary) << text;
        }

        int run (SimulatedLineLoader& target)
        {
            // The options hold bare pointers into port and hexPath, so both are members that
            // outlive the call and must not change during it.
            port = target.portName();
            auto& o = recorder.options;
            o.boot_loader_type = SORVIK_BOOT_LOADER_TEXT;
            o.comm_type = SORVIK_COMM_UART;
            o.port_name = port.c_str();
            o.baud_rate = 115200;
            o.hex_file = hexPath.c_str();
            o.read_timeout = 300;
            return sorvik_write (&o);
        }

        SorvikRecorder recorder;
        std::string hexPath, port;
    };
}

TEST_F (TextMode, SendsEveryLineAndReportsProgress)
{
    SimulatedLineLoader target;
    ASSERT_EQ (0, run (target)) << recorder.text();

    EXPECT_EQ ((std::vector<std::string> { "hi", ":020000041D00DD", ":0400000001020304F2", ":0400100005060708C6", ":00000001FF" }),
               target.lines());
    const auto text = recorder.text();
    EXPECT_NE (std::string::npos, text.find ("Contacting boot loader...ok, version 2.1\n")) << text;
    EXPECT_NE (std::string::npos, text.find ("Sending hex file.......Hex file successfully sent.\n")) << text;

    std::vector<uint32_t> progress;
    for (auto& e : recorder.eventsOf (SORVIK_EVENT_PROGRESS))
        progress.push_back (e.value);
    // Progress counts in thousandths of the file: four lines give steps of 1000 / 4 = 250.
    EXPECT_EQ ((std::vector<uint32_t> { 250, 500, 750, 1000 }), progress);
    ASSERT_EQ (1u, recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN).size());
    EXPECT_EQ (1000u, recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN)[0].value);
    EXPECT_FALSE (recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN)[0].ok);
    EXPECT_TRUE (recorder.eventsOf (SORVIK_EVENT_BEGIN).empty());
    EXPECT_TRUE (recorder.eventsOf (SORVIK_EVENT_END).empty());
    EXPECT_EQ (-1, recorder.options.port_fd);
}

TEST_F (TextMode, AnswerForms)
{
    struct Case
    {
        const char* name;
        SimulatedLineLoader::Responder responder;
        int result;
        const char* message;
    };

    auto answering = [] (std::string hi, std::string line)
    {
        return [hi, line] (const std::string& l) { return l == "hi" ? hi : line; };
    };

    // The version ends at a second equals sign, so "hi;v=3=x" gives 3. A line starting with # is
    // passed over before the real answer. "ok" must match whole, so "ok." is refused; without a
    // line end it runs into the read timeout.
    const Case cases[] = {
        { "crlf", answering ("hi;v=3=x\r\n", "ok\r\n"), 0, "ok, version 3\n" },
        { "no version", answering ("hi\n", "ok\n"), 0, "ok, version unknown\n" },
        { "debug lines", answering ("# booting\nhi;v=1\n", "# wrote\nok\n"), 0, "Debug: # wrote\n" },
        { "refused line", answering ("hi;v=2.1\n", "ok.\n"), 8, "Write hex line failed, response: \"ok.\"\n" },
        { "bad hello", answering ("hello\n", "ok\n"), 10, "invalid hi response: 'hello'\n" },
        { "no line end", answering ("hi;v=2.1\n", "ok"), 11, "Write hex line timed out, response(2 bytes): \"ok\"\n" },
        { "long answer", answering ("hi;v=2.1\n", std::string (300, 'x') + "\n"), 11, "Response longer than 255 characters\n" },
    };

    for (auto& c : cases)
    {
        SimulatedLineLoader target (c.responder);
        recorder.clear();
        recorder.options.verbose = 1;
        EXPECT_EQ (c.result, run (target)) << c.name;
        EXPECT_NE (std::string::npos, recorder.text().find (c.message)) << c.name << ": " << recorder.text();
    }
}

TEST_F (TextMode, PasswordAndResetCommand)
{
    SimulatedLineLoader target ([] (const std::string& l)
    {
        if (l == "hi") return std::string ("hi;v=2\n");
        if (l == "pw") return std::string ("no\n");
        return l == "R" ? std::string() : std::string ("ok\n");
    });
    recorder.options.password = "pw";
    // Quoted text stands for itself and bare digits for a hex byte, so the target gets R and a
    // line feed before "hi".
    recorder.options.reset_command = "'R';0A";
    recorder.options.reset_delay = 1;
    EXPECT_EQ (7, run (target));
    EXPECT_NE (std::string::npos, recorder.text().find ("Password failed, response: \"no\"\n"));
    EXPECT_EQ ("R\nhi\npw\n", target.raw());

    SimulatedLineLoader quiet;
    recorder.clear();
    // The command is parsed whole before anything is sent, so even the valid 01 in front of the
    // open quote never arrives.
    recorder.options.reset_command = "01'unclosed";
    EXPECT_EQ (3, run (quiet));
    EXPECT_NE (std::string::npos, recorder.text().find ("failed to parse reset command\n"));
    EXPECT_EQ ("", quiet.raw());
}

TEST_F (TextMode, OverLongCommandsAreRefusedBeforeSending)
{
    SimulatedLineLoader target;
    // The colon, 140 digits and the line end make the reported 142 characters. Lengths are checked
    // as the transfer goes, so the line before it has already arrived.
    useFile (":020000041D00DD\n:" + std::string (140, '0') + "\n:00000001FF\n");
    EXPECT_EQ (9, run (target));
    EXPECT_NE (std::string::npos, recorder.text().find ("Command too long: 142 characters, at most 127\n")) << recorder.text();
    EXPECT_EQ ((std::vector<std::string> { "hi", ":020000041D00DD" }), target.lines());
}

TEST_F (TextMode, FailuresBeforeTheTransfer)
{
    recorder.options.boot_loader_type = SORVIK_BOOT_LOADER_TEXT;
    EXPECT_EQ (3, sorvik_write (&recorder.options));
    EXPECT_EQ ("Please specify type of communication.\n", recorder.text());

    recorder.clear();
    recorder.options.comm_type = SORVIK_COMM_UART;
    recorder.options.port_name = "/dev/vorlet-no-such-port";
    EXPECT_EQ (4, sorvik_write (&recorder.options));

    // This port exists, but the missing file ends the call before even "hi" is sent.
    SimulatedLineLoader target;
    recorder.options.hex_file = "/nonexistent-folder/x.hex";
    port = target.portName();
    recorder.options.port_name = port.c_str();
    EXPECT_EQ (6, sorvik_write (&recorder.options));
    EXPECT_EQ ("", target.raw());
}

TEST_F (TextMode, TheGivenSpeedMakesAnEchoingTerminalRaw)
{
    SimulatedLineLoader target;

    // A terminal left cooked and echoing would send every answer back to the target.
    const int fd = ::open (target.portName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE (fd, 0);
    termios t;
    ASSERT_EQ (0, ::tcgetattr (fd, &t));
    // These settings belong to the terminal, not to the descriptor, so they are still in force
    // after the close, when sorvik_write opens the port.
    t.c_lflag |= ECHO | ICANON;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ (0, ::tcsetattr (fd, TCSANOW, &t));
    ::close (fd);

    ASSERT_EQ (0, run (target)) << recorder.text();
    EXPECT_EQ ((std::vector<std::string> { "hi", ":020000041D00DD", ":0400000001020304F2", ":0400100005060708C6", ":00000001FF" }),
               target.lines());
}
