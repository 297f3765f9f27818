/*
 * Runs the firmware flashing engine against a simulated boot loader on a port of its own. Each
 * test writes a hex file, fills in the options, calls sorvik_write and then looks from two sides:
 * at the events and text the recorder collected through the callback, and at the packets, erases
 * and flash contents the simulator saw. Scripted replies and altered hello messages bring about
 * the failures. startTarget comes before useFirmware, since the options take a pointer to the port
 * name. External srec tools give a second opinion on flash contents and exported files.
 */
#include "support/BootLoaderTestSupport.h"
#include "support/ChildProcess.h"
#include "support/FirmwareHexMaker.h"
#include "support/SimulatedBootLoader.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vorlet::test;

namespace
{
    // These 12 bytes are expected at offset 0x77FF4 of main flash after a write, although the hex
    // file has no data there. 0x77FF4 + 12 = 0x78000, so they end right where the boot loader's
    // pages begin.
    const std::vector<uint8_t> applicationVector { 0x00, 0x9D, 0x04, 0x3C, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00 };

    // The process id keeps test processes running side by side from using each other's files.
    std::string tempPath (const std::string& name)
    {
        return std::string (::testing::TempDir()) + "/sorvik_" + std::to_string (::getpid()) + "_" + name;
    }

    void writeText (const std::string& path, const std::string& text)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // engine can read the whole file once the function returns. Binary mode keeps the line
        // ends as given.
        std::ofstream (path, std::ios::binary) << text;
    }

    std::vector<uint8_t> readFile (const std::string& path)
    {
        // A file that cannot be opened gives an empty vector, so callers check the size before
        // using offsets.
        std::ifstream in (path, std::ios::binary);
        return std::vector<uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    }

    int exitCodeOf (const std::vector<std::string>& args)
    {
        ChildProcess p;
        std::string output;
        // -1 stands for a program that could not be started, so a missing srec tool fails a
        // comparison with 0 as a mismatch does.
        if (! p.start (args, true))
            return -1;
        return p.finish (output, 30000);
    }

    /** The event numbers without the progress steps (19). */
    std::vector<int> withoutProgress (const SorvikRecorder& recorder)
    {
        // Leaving out the progress steps lets a test compare the order of the other events
        // exactly, however many steps fell in between.
        std::vector<int> events;
        for (int e : recorder.eventNumbers())
            if (e != SORVIK_EVENT_PROGRESS)
                events.push_back (e);
        return events;
    }

    /** The values of the progress steps after the last phase began. */
    std::vector<uint32_t> lastPhaseProgress (const SorvikRecorder& recorder)
    {
        std::vector<uint32_t> values;
        for (auto& e : recorder.all())
        {
            // Each new phase drops the values gathered so far, so what is left at the end belongs
            // to the last phase.
            if (e.event == SORVIK_EVENT_PROGRESS_BEGIN)
                values.clear();
            if (e.event == SORVIK_EVENT_PROGRESS)
                values.push_back (e.value);
        }
        return values;
    }

    /** A firmware file, a simulated boot loader and an options record set up as the
        firmware upload sets them. */
    struct Flashing : ::testing::Test
    {
        void SetUp() override
        {
            // The test's name and the process id together give every test its own file, which
            // TearDown removes.
            hexPath = tempPath (std::string (::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".hex");
        }

        void TearDown() override
        {
            ::unlink (hexPath.c_str());
        }

        void startTarget (SimulatedBootLoader::Config config = {})
        {
            // The new simulator is built before the old one is destroyed, so a test can call this
            // again for a fresh target. The port name changes with it, and an earlier pointer in
            // the options no longer counts: call useFirmware afterwards.
            target = std::make_unique<SimulatedBootLoader> (std::move (config));
            ASSERT_TRUE (target->isValid());
            port = target->portName();
        }

        void useFirmware (const std::string& hex)
        {
            // Writes the file, then sets only the options below. Others, such as read_flash or a
            // reset command, keep their value from an earlier call unless the test resets the
            // options first.
            writeText (hexPath, hex);
            auto& o = recorder.options;
            o.boot_loader_type = SORVIK_BOOT_LOADER_BINARY;
            o.device = "PIC32MZ0512EFE064";
            // The options keep bare pointers into hexPath and port, so neither string may change
            // between here and the call to sorvik_write.
            o.hex_file = hexPath.c_str();
            o.comm_type = SORVIK_COMM_UART;
            o.port_name = port.c_str();
            o.baud_rate = 115200;
            // Writing is the default operation here. Tests that read or only check clear it
            // afterwards, because the engine refuses two operations at once.
            o.write_flash = 1;
            // Short time-outs in milliseconds, so the tests with a silent target end quickly.
            o.hello_timeout = 1000;
            o.read_timeout = 500;
        }

        /** The port is free again once the call has ended. */
        bool portIsFree()
        {
            // The probe has options and a context of its own, so the recorder's options stay as
            // the call under test left them.
            sorvik_options o;
            sorvik_set_defaults (&o);
            sorvik_context context;
            sorvik_context_init (&context, &o);
            const int fd = sorvik_uart_open (&context, port.c_str());
            if (fd < 0)
                return false;
            sorvik_uart_close (&context, fd);
            return true;
        }

        SorvikRecorder recorder;
        std::unique_ptr<SimulatedBootLoader> target;
        std::string port, hexPath;
    };

    // The smallest useful firmware: 64 bytes in the first page. Writing it takes two pages, that
    // one and the page with the application vector, so 2 erases and 16 rows.
    const std::string onePage = makeFirmwareHex ({ { 0x1D000000, 64 } }, 3);
}

//==============================================================================
TEST_F (Flashing, FullWriteOfAGeneratedFile)
{
    startTarget();
    // 3 * 16384 + 100 bytes fill three pages and start a fourth. The second block lies in boot
    // flash, which this write must leave alone.
    useFirmware (makeFirmwareHex ({ { 0x1D000000, 3 * 16384 + 100 }, { 0x1FC00000, 64 } }, 1));

    ASSERT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();

    // 18 comes twice, once for each progress phase, and 11 five times, once for each page written.
    EXPECT_EQ ((std::vector<int> { 0, 1, 3, 18, 5, 6, 18, 11, 11, 11, 11, 11, 7, 15 }), withoutProgress (recorder)) << recorder.text();
    // The last phase counts pages, from 1 up to the 5 announced when it began.
    EXPECT_EQ ((std::vector<uint32_t> { 1, 2, 3, 4, 5 }), lastPhaseProgress (recorder));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_END, true));
    // The first phase waits for contact and is measured in time; it begins with the flag false.
    // The second counts pages and begins with true.
    EXPECT_FALSE (recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN).at (0).ok);
    EXPECT_TRUE (recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN).at (1).ok);
    EXPECT_EQ (5u, recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN).at (1).value);
    EXPECT_EQ (5u, recorder.eventsOf (SORVIK_EVENT_PAGE_WRITTEN).size());
    EXPECT_NE (std::string::npos, recorder.text().find ("Found boot loader version 1.0.3\n"));
    EXPECT_NE (std::string::npos, recorder.text().find ("Write successfully completed\n"));

    // Four pages of data and the vector's page; eight rows each.
    EXPECT_EQ (5u, target->erases());
    // 5 pages of 8 rows make 40, and 8 rows of 2048 bytes fill a page of 16384.
    EXPECT_EQ (40u, target->rowWrites());
    for (auto& packet : target->packets())
    {
        // Every packet has to add up to 0 modulo 256, its checksum byte included.
        uint32_t sum = 0;
        for (auto b : packet)
            sum += b;
        EXPECT_EQ (0u, sum & 0xFF);
        // The packets marked 0x02 carry a row: 2048 data bytes and 6 more. The others carry no
        // data and have just 6 bytes.
        if (packet[3] == 0x02)
        {
            EXPECT_EQ (2054u, packet.size());
            EXPECT_EQ (129, packet[4]);
        }
        else
        {
            EXPECT_EQ (6u, packet.size());
        }
    }

    const auto expectedPath = hexPath + ".bin";
    // srec_cat builds the expected main flash without the engine's own parser: cut to the 512 KiB
    // region, gaps filled with 0xFF, moved down to offset 0. The cut also drops the boot flash
    // block.
    ASSERT_EQ (0, exitCodeOf ({ "srec_cat", hexPath, "-intel", "-crop", "0x1D000000", "0x1D080000", "-fill", "0xFF",
                                "0x1D000000", "0x1D080000", "-offset", "-0x1D000000", "-o", expectedPath, "-binary" }));
    auto expected = readFile (expectedPath);
    ::unlink (expectedPath.c_str());
    ASSERT_EQ (0x80000u, expected.size());
    // The vector is the one thing the engine adds that is not in the file, so it is laid over the
    // image before comparing.
    std::copy (applicationVector.begin(), applicationVector.end(), expected.begin() + 0x77FF4);
    // Compared as a bool, so a mismatch does not print two images of half a megabyte.
    EXPECT_TRUE (expected == target->flashOf (0));

    // Boot flash was not asked for.
    EXPECT_EQ (std::vector<uint8_t> (0x14000, 0xFF), target->flashOf (1));
    EXPECT_TRUE (portIsFree());
}

TEST_F (Flashing, ReadBackMatchesTheSource)
{
    startTarget();
    // 20000 bytes reach into the second page, and the block at 0x1D010000 lies in page 4. The
    // pages in between stay erased, so the read-back also crosses a gap.
    useFirmware (makeFirmwareHex ({ { 0x1D000000, 20000 }, { 0x1D010000, 4096 } }, 9));
    ASSERT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();

    // The simulator's erase count runs on through resetSession, so the count after the read must
    // equal this one if the read erased nothing.
    const auto erasedByTheWrite = target->erases();
    const auto readPath = tempPath ("readback.hex");
    recorder.resetOptions();
    recorder.clear();
    target->resetSession();
    // Fills in the common options again after the reset. The file it writes plays no part:
    // hex_file is pointed at the export path below.
    useFirmware (onePage);
    recorder.options.write_flash = 0;
    recorder.options.read_flash = 1;
    recorder.options.hex_file = readPath.c_str();
    ASSERT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();

    // The read covers all of main flash, 32 pages of 16 KiB, not just the pages written.
    EXPECT_EQ (32u, recorder.eventsOf (SORVIK_EVENT_PAGE_READ).size());
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_REGION_READ, true));
    EXPECT_NE (std::string::npos, recorder.text().find ("HEX file successfully exported\n"));
    EXPECT_EQ (erasedByTheWrite, target->erases());

    // The same data where the source has data; the read-back also holds the vector.
    writeText (hexPath, makeFirmwareHex ({ { 0x1D000000, 20000 }, { 0x1D010000, 4096 } }, 9));
    // The crop applies to the read-back only and ends at 0x1D077FF4, the first byte of the vector,
    // which the source file does not have.
    EXPECT_EQ (0, exitCodeOf ({ "srec_cmp", hexPath, "-intel", readPath, "-intel", "-crop", "0x1D000000", "0x1D077FF4" }));
    // Reads the whole export without the crop, so a malformed record beyond the compared range
    // shows as well.
    EXPECT_EQ (0, exitCodeOf ({ "srec_info", readPath, "-intel" }));
    ::unlink (readPath.c_str());
}

TEST_F (Flashing, AFailedExportAfterAReadIsAFailure)
{
    startTarget();
    useFirmware (onePage);
    recorder.options.write_flash = 0;
    recorder.options.read_flash = 1;

    // /dev/full can be opened, but every write to it fails for lack of space. The error therefore
    // shows only once data is written, after the flash has been read.
    recorder.options.hex_file = "/dev/full";
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_END, false));
    EXPECT_NE (std::string::npos, recorder.text().find ("failed to write\n"));
    EXPECT_EQ (std::string::npos, recorder.text().find ("HEX file successfully exported"));

    recorder.clear();
    target->resetSession();
    // Here the file cannot even be created. Both kinds of failure must end the call with -1 and a
    // failed end event.
    recorder.options.hex_file = "/nonexistent-folder/x.hex";
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("Failed to create the file /nonexistent-folder/x.hex\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_END, false));
}

//==============================================================================
TEST_F (Flashing, ChecksumAndVerifyRetries)
{
    {
        startTarget();
        useFirmware (onePage);
        // Scripted replies answer the first packets in turn, and normal answers follow. The first
        // packet is the erase, so it is refused twice and accepted at the third try.
        target->scriptReplies ({ { 'N' }, { 'N' } });
        EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
        EXPECT_NE (std::string::npos, recorder.text().find ("Checksum error, trying again\nChecksum error, trying again\nRetry was successful\n"));
        // The erase packet went three times.
        EXPECT_EQ (2u + 2u * 8u + 2u, target->packets().size());
    }
    {
        recorder.clear();
        startTarget();
        useFirmware (onePage);
        // Both kinds of refusal share one limit of three tries: N, V, N ends the call, and the
        // last reply decides the message.
        target->scriptReplies ({ { 'N' }, { 'V' }, { 'N' } });
        EXPECT_EQ (-1, sorvik_write (&recorder.options));
        EXPECT_NE (std::string::npos, recorder.text().find ("Verification failed, trying again\nChecksum error, aborting\n"));
        EXPECT_TRUE (recorder.saw (SORVIK_EVENT_CHECKSUM_FAILED, false));
        // The failure is passed up: first the packet's own event, then the page, then the whole
        // flash write.
        EXPECT_TRUE (recorder.saw (SORVIK_EVENT_PAGE_WRITTEN, false));
        EXPECT_TRUE (recorder.saw (SORVIK_EVENT_FLASH_WRITTEN, false));
        EXPECT_NE (std::string::npos, recorder.text().find ("Write failed\n"));
        EXPECT_TRUE (portIsFree());
    }
    {
        recorder.clear();
        startTarget();
        useFirmware (onePage);
        target->scriptReplies ({ { 'V' }, { 'V' }, { 'V' } });
        EXPECT_EQ (-1, sorvik_write (&recorder.options));
        EXPECT_NE (std::string::npos, recorder.text().find ("Verification failed, aborting\n"));
        EXPECT_TRUE (recorder.saw (SORVIK_EVENT_VERIFY_FAILED, false));
    }
}

TEST_F (Flashing, DebugBlocksAndStatusBytes)
{
    startTarget();
    useFirmware (onePage);
    // A debug block is D, a length and that many bytes. The real status follows it, so the K must
    // still be taken as the answer to the same packet.
    target->scriptReplies ({ { 'D', 3, 0xAB, 0x01, 0xFF, 'K' } });
    EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
    EXPECT_NE (std::string::npos, recorder.text().find ("Debug data (hex): ab 01 ff \n"));
    ASSERT_EQ (1u, recorder.eventsOf (SORVIK_EVENT_DEBUG_BLOCK).size());
    EXPECT_EQ ("ab 01 ff ", recorder.eventsOf (SORVIK_EVENT_DEBUG_BLOCK)[0].text);

    struct Case
    {
        uint8_t status;
        const char* message;
        int event;
    };
    // Each of these replies ends the call at once, unlike N and V, which are tried again. Q is no
    // status the engine knows and is reported by its code, 0x51.
    const Case cases[] = {
        { 'I', "Correct password has not been received, aborting\n", SORVIK_EVENT_BAD_PASSWORD },
        { 'M', "Bad MAC value received, aborting\n", SORVIK_EVENT_BAD_MAC },
        { 'P', "Boot loader protection tripped, aborting\n", SORVIK_EVENT_PROTECTION },
        { 'S', "Bad data length received, aborting\n", SORVIK_EVENT_BAD_LENGTH },
        { 'U', "Unknown command, aborting\n", SORVIK_EVENT_UNKNOWN_COMMAND },
        { 'Q', "Unknown response: 0x51\n", SORVIK_EVENT_UNKNOWN_RESPONSE },
    };

    for (auto& c : cases)
    {
        recorder.clear();
        // The same simulator serves all cases, so its session has to start afresh before each
        // script is set and the next hello comes.
        target->resetSession();
        target->scriptReplies ({ { c.status } });
        EXPECT_EQ (-1, sorvik_write (&recorder.options)) << c.message;
        EXPECT_NE (std::string::npos, recorder.text().find (c.message)) << recorder.text();
        EXPECT_TRUE (recorder.saw (c.event, false)) << c.message;
    }
}

TEST_F (Flashing, AReadAnsweredByUIsNotSupported)
{
    startTarget();
    useFirmware (onePage);
    const auto readPath = tempPath ("unsupported.hex");
    recorder.options.write_flash = 0;
    recorder.options.read_flash = 1;
    recorder.options.hex_file = readPath.c_str();
    // The U answers the first read request. It has to be reported as an operation the boot loader
    // lacks, and to fail the page and the region too.
    target->scriptReplies ({ { 'U' } });

    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("operation is not supported\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_UNKNOWN_COMMAND, false));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_PAGE_READ, false));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_REGION_READ, false));
    EXPECT_NE (std::string::npos, recorder.text().find ("Read failed\n"));
    ::unlink (readPath.c_str());
}

//==============================================================================
TEST_F (Flashing, BadPeersFailClearlyAndLetThePortGo)
{
    // A complete hello for device 843 (0x34b), which one case below cuts off after 6 bytes.
    auto full = SimulatedBootLoader::helloReply (843, 1, 0, 3, 0, 2, 2);

    struct Case
    {
        const char* name;
        std::function<void (SimulatedBootLoader::Config&)> setUp;
        const char* message;
        int event;
        // Stays false where a case leaves it out. Only "short row" sets it, since just a read
        // waits for a row from the target.
        bool read;
    };

    // Each case changes one thing in a default simulator and names the message and the failed
    // event it must cause. In "firmware error" the reported 0x834b is the device number 0x34b with
    // the bit 0x8000 set. In "short row" 2048 - 10 leaves the 2038 bytes of the message.
    const Case cases[] = {
        { "two-byte hello", [] (auto& c) { c.hello = { 0x4B, 0xC1 }; c.ackHello = false; },
          "failed\nInvalid reply from the boot loader, expected at least 3 bytes got 2\n", SORVIK_EVENT_CONTACTED },
        { "placement cut short", [&] (auto& c) { c.hello.assign (full.begin(), full.begin() + 6); c.ackHello = false; },
          "Boot loader placement and size timed out\n", SORVIK_EVENT_CONTACTED },
        { "firmware error", [] (auto& c) { c.hello = SimulatedBootLoader::helloReply (843, 1, 0, 3, 0, 2, 2, false, false, true); },
          "Firmware error: 0x834b\n", SORVIK_EVENT_CONTACTED },
        { "no final K", [] (auto& c) { c.ackHello = false; }, "Boot loader reply timed out\n", SORVIK_EVENT_CONTACTED },
        { "another device", [] (auto& c) { c.hello = SimulatedBootLoader::helloReply (876, 1, 0, 3, 0, 2, 2); },
          "Wrong device found: 876 (0x36c), expected 843 (0x34b)\n", SORVIK_EVENT_WRONG_DEVICE },
        { "encrypting boot loader", [] (auto& c) { c.hello = SimulatedBootLoader::helloReply (843, 1, 0, 3, 0, 2, 2, false, true); },
          "The boot loader expects encrypted data, aborting\n", SORVIK_EVENT_HEX_UNSUITED },
        { "signing boot loader", [] (auto& c) { c.hello = SimulatedBootLoader::helloReply (843, 1, 0, 3, 0, 2, 2, true); },
          "The boot loader expects signed data (MAC values), aborting\n", SORVIK_EVENT_HEX_UNSUITED },
        { "silence mid-page", [] (auto& c) { c.silentAfterPackets = 3; }, "Response timed out\n", SORVIK_EVENT_TIMEOUT },
        { "short row", [] (auto& c) { c.shortReadBy = 10; }, "Reply timed out, got 2038 bytes, expected 2048\n",
          SORVIK_EVENT_TIMEOUT, true },
    };

    const auto readPath = tempPath ("bad.hex");
    for (auto& c : cases)
    {
        SimulatedBootLoader::Config config;
        c.setUp (config);
        startTarget (config);
        recorder.clear();
        // Without the reset, a case after a reading one would start with read_flash still set, and
        // useFirmware would add writing to it.
        recorder.resetOptions();
        useFirmware (onePage);
        if (c.read)
        {
            recorder.options.write_flash = 0;
            recorder.options.read_flash = 1;
            recorder.options.hex_file = readPath.c_str();
        }

        EXPECT_EQ (-1, sorvik_write (&recorder.options)) << c.name;
        EXPECT_NE (std::string::npos, recorder.text().find (c.message)) << c.name << ": " << recorder.text();
        EXPECT_TRUE (recorder.saw (c.event, false)) << c.name;
        EXPECT_TRUE (recorder.saw (SORVIK_EVENT_END, false)) << c.name;
        // This is the one case that fails after pages have begun: the erase is the first of the
        // three packets answered. All others must stop before anything is erased.
        if (std::string (c.name) != "silence mid-page")
        {
            EXPECT_EQ (0u, target->erases()) << c.name;
        }
        // The descriptor is back at -1, so the options hold no closed descriptor that a later call
        // with them could take for an open port.
        EXPECT_EQ (-1, recorder.options.port_fd) << c.name;
        EXPECT_TRUE (portIsFree()) << c.name;
    }
    ::unlink (readPath.c_str());
}

TEST_F (Flashing, AnUnansweredHelloIsRepeatedUntilTheTimeOut)
{
    SimulatedBootLoader::Config config;
    config.answerHello = false;
    startTarget (config);
    useFirmware (onePage);
    // A hello every 100 ms for 600 ms makes about six. The bounds of 5 and 7 below leave room for
    // one more or one less.
    recorder.options.hello_timeout = 600;
    recorder.options.hello_interval = 100;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_NE (std::string::npos, recorder.text().find ("Contacting boot loader")) << recorder.text();
    EXPECT_NE (std::string::npos, recorder.text().find ("timed out\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_CONTACTED, false));
    // 10 ms less than the time-out, so a small difference between clocks does not fail the test.
    EXPECT_GE (elapsed, std::chrono::milliseconds (590));
    // The simulator may still be counting when the call returns, so the count is waited for rather
    // than read once.
    EXPECT_TRUE (vorlet::test::waitFor ([&] { return target->hellos() >= 5; }, 2000));
    EXPECT_LE (target->hellos(), 7u);
    EXPECT_EQ (0u, target->erases());

    // Time-based progress up to five times the time-out.
    EXPECT_EQ (3000u, recorder.eventsOf (SORVIK_EVENT_PROGRESS_BEGIN).at (0).value);
    EXPECT_EQ (3000u, recorder.eventsOf (SORVIK_EVENT_PROGRESS).back().value);
}

TEST_F (Flashing, AutoBaudAndResetCommand)
{
    startTarget();
    useFirmware (onePage);
    recorder.options.check_boot_loader = 1;
    // With only the check selected, the call ends after contact and no packets for flash are
    // needed.
    recorder.options.write_flash = 0;
    recorder.options.auto_baud = 1;
    // Parts are separated by semicolons: hex numbers of one or two digits give a byte each, quoted
    // text gives its characters. This one makes A5, 01, g and o.
    recorder.options.reset_command = "A5;1;'go'";
    recorder.options.reset_delay = 10;

    EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
    EXPECT_NE (std::string::npos, recorder.text().find ("Sending reset command...ok\n"));
    EXPECT_NE (std::string::npos, recorder.text().find ("Sending auto baud rate synchronization character...ok\n"));
    EXPECT_EQ ((std::vector<uint8_t> { 0xA5, 0x01, 'g', 'o' }), target->preHelloBytes());
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_RESET, true));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_RESET_PORT_OPENED, true));

    recorder.clear();
    target->resetSession();
    // The opening quote has no partner, so parsing fails and the reset is reported as failed.
    recorder.options.reset_command = "A5'unclosed";
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("Failed to parse the reset command\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_RESET, false));
}

//==============================================================================
TEST_F (Flashing, ValidationReportsEveryBadOption)
{
    useFirmware (onePage);
    // Bound once and used after resetOptions as well, so that call has to change the options in
    // place.
    auto& o = recorder.options;
    // From here on, each setting breaks a rule of its own: no port, no baud rate, two kinds of
    // reset, a placement without a size, a CRC along with skipped empty pages, and two operations.
    o.port_name = nullptr;
    o.baud_rate = 0;
    o.reset_command = "01";
    o.reset_by_dtr = 1;
    o.boot_loader_placement = 2;
    o.add_crc = 1;
    o.dont_write_empty_pages = 1;
    o.read_flash = 1;

    // One call must report all of them, so validation goes on after the first mistake it finds.
    EXPECT_EQ (-1, sorvik_write (&o));
    const auto text = recorder.text();
    for (const char* message : { "Both port name and port file descriptor are empty.\n", "Please specify a baud rate\n",
                                 "Both port_fd and port_name cannot be empty.\n", "Only one type of reset is allowed.\n",
                                 "Both or none of boot loader placement and size must be specified.",
                                 "Dont write empty pages cannot be used when adding CRC.",
                                 "Only one type of operation can be specified\n" })
        EXPECT_NE (std::string::npos, text.find (message)) << message;
    // Just the first and the last event: nothing was loaded or opened in between.
    EXPECT_EQ ((std::vector<int> { 0, 15 }), recorder.eventNumbers());

    recorder.clear();
    recorder.resetOptions();
    useFirmware (onePage);
    o.write_flash = 0;
    // 9 is no known type. It gets past the UART-only check for auto baud and fails there, and
    // again where each type's own options are checked.
    o.comm_type = 9;
    o.auto_baud = 1;
    EXPECT_EQ (-1, sorvik_write (&o));
    for (const char* message : { "No communication specified", "Auto baud is only valid for UART communication.\n",
                                 "validate_options(): comm type not handled\n", "Nothing to do, select an operation\n" })
        EXPECT_NE (std::string::npos, recorder.text().find (message)) << message;

    recorder.clear();
    recorder.resetOptions();
    useFirmware (onePage);
    o.comm_type = 6;
    o.dlc = 9;
    o.baud_rate = 500;
    EXPECT_EQ (-1, sorvik_write (&o));
    EXPECT_NE (std::string::npos, recorder.text().find ("Unsupported communication type specified\nInvalid DLC specified."));
    EXPECT_NE (std::string::npos, recorder.text().find ("Warning: ignoring bit rate, it must be set in the OS\n"));
    // The warning is not just text: the call writes the zero back into the caller's options.
    EXPECT_EQ (0u, o.baud_rate);

    recorder.clear();
    recorder.resetOptions();
    useFirmware (onePage);
    o.write_eeprom = 1;
    EXPECT_EQ (-1, sorvik_write (&o));
    EXPECT_NE (std::string::npos, recorder.text().find ("EEPROM operation selected on a device without EEPROM\n"));
}

TEST_F (Flashing, DeviceAndBootLoaderTypeChecks)
{
    useFirmware (onePage);
    auto& o = recorder.options;

    o.device = "PIC32MZ9999";
    EXPECT_EQ (-1, sorvik_write (&o));
    // An unknown device is found only after the call has announced its start, so the start and end
    // events still come as a pair.
    EXPECT_EQ ((std::vector<int> { 0, 15 }), recorder.eventNumbers());
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_END, false));
    EXPECT_EQ ("Unknown device: PIC32MZ9999\n", recorder.text());

    recorder.clear();
    o.device = nullptr;
    EXPECT_EQ (-1, sorvik_write (&o));
    EXPECT_EQ ("A device must be specified\n", recorder.text());

    recorder.clear();
    // The device is still null here, yet only the boot loader type is complained about, so the
    // type is checked first. The recorder is not cleared between the two calls, which is why both
    // messages are compared together.
    o.boot_loader_type = 0;
    EXPECT_EQ (-1, sorvik_write (&o));
    o.boot_loader_type = 7;
    EXPECT_EQ (-1, sorvik_write (&o));
    EXPECT_EQ ("Boot loader not specified.\nUnknown boot loader type specified.\n", recorder.text());
    // A bad type ends the call before its first event, unlike a bad device.
    EXPECT_TRUE (recorder.eventNumbers().empty());
}

TEST_F (Flashing, CheckBootLoaderTouchesNothingAndTakesCommType0AsUart)
{
    startTarget();
    useFirmware (onePage);
    recorder.options.comm_type = 0;
    recorder.options.write_flash = 0;
    recorder.options.check_boot_loader = 1;

    EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
    // The assumed type is stored in the caller's options, not just used for this call.
    EXPECT_EQ ((uint32_t) SORVIK_COMM_UART, recorder.options.comm_type);
    EXPECT_NE (std::string::npos, recorder.text().find ("Comm. type not specified, assuming UART\n"));
    // No packets, so no flash was erased or written, and below, no hex file was loaded.
    EXPECT_TRUE (target->packets().empty());
    EXPECT_FALSE (recorder.saw (SORVIK_EVENT_HEX_LOADED, true));
}

TEST_F (Flashing, DataOutsideTheRegionsLeavesNothingToDo)
{
    startTarget();
    useFirmware (makeFirmwareHex ({ { 0x1E000000, 32 } }, 4));
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("Unknown address at line 2: 0x1e000000\n"));
    EXPECT_NE (std::string::npos, recorder.text().find ("There is no Main flash data to write\nThere is nothing to do, specify an operation\n"));
    // The call clears the option when the file has nothing for main flash. That leaves no
    // operation at all, so it ends before saying hello to the target.
    EXPECT_EQ (0, recorder.options.write_flash);
    EXPECT_EQ (0u, target->hellos());
}

TEST_F (Flashing, AFirmwareFileThatIsNoRegularFileIsRefusedAtOnceAndAnExportToAFifoFailsAtOnce)
{
    vorlet::test::TempFolder folder;
    const auto special = vorlet::test::makeSpecialFiles (folder.get(), ".hex", sorvik_max_hex_file_bytes);
    ASSERT_EQ (special.size(), 5u);

    startTarget();
    for (auto& f : special)
    {
        SCOPED_TRACE (f.what.toStdString());
        recorder.clear();
        useFirmware (onePage);
        const auto path = f.file.getFullPathName().toStdString();
        // Set after useFirmware, which would point it back at hexPath. The path string lives for
        // one round of the loop, as long as this call needs it.
        recorder.options.hex_file = path.c_str();
        int result = 0;
        // Opening a FIFO without a partner can block for good, so the call runs under a guard that
        // tells a hang from a failure.
        EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [&] { result = sorvik_write (&recorder.options); }));
        EXPECT_EQ (-1, result);
        EXPECT_NE (std::string::npos, recorder.text().find ("failed to open the file.\n" + path + ": " + f.reason.toStdString()))
            << recorder.text();
        EXPECT_EQ (0u, target->hellos());
    }

    // Reading the flash back into a FIFO no one reads: refused, not waited on.
    const auto& fifo = special.front();
    // The rest relies on the FIFO coming first in the list, so a changed order stops the test
    // here.
    ASSERT_EQ (fifo.what, "a FIFO");
    recorder.clear();
    target->resetSession();
    useFirmware (onePage);
    recorder.options.write_flash = 0;
    recorder.options.read_flash = 1;
    const auto fifoPath = fifo.file.getFullPathName().toStdString();
    recorder.options.hex_file = fifoPath.c_str();
    int result = 0;
    EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [&] { result = sorvik_write (&recorder.options); }));
    EXPECT_EQ (-1, result);
    EXPECT_NE (std::string::npos, recorder.text().find ("Failed to create the file " + fifoPath + "\n")) << recorder.text();
}

TEST_F (Flashing, ACorruptHexFileFailsBeforeThePortOpens)
{
    startTarget();
    // The second record's bytes 04 00 00 00 01 02 03 04 add up to 0x0E, so its checksum should be
    // 0x100 - 0x0E = 0xF2. The file says F3.
    useFirmware (":020000041D00DD\r\n:0400000001020304F3\r\n:00000001FF\r\n");
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("Wrong checksum on line 2: 0xf3, calculated: 0xf2, aborting\nFailed to parse the hex file\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_HEX_LOADED, false));
    // The file is parsed before the port is touched, so a damaged file cannot reset or disturb the
    // device.
    EXPECT_TRUE (recorder.eventsOf (SORVIK_EVENT_PORT_OPENED).empty());
    EXPECT_EQ (0u, target->hellos());

    recorder.clear();
    recorder.options.hex_file = "/nonexistent-folder/firmware.hex";
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("failed to open the file.\n"));
}

TEST_F (Flashing, BootLoaderPagesInTheFile)
{
    // Page 30 of main flash is the boot loader's (placement 2, size 2).
    const auto hex = makeFirmwareHex ({ { 0x1D000000, 64 }, { 0x1D078000, 64 } }, 5);
    startTarget();
    useFirmware (hex);
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("The hex file contains data that would overwrite the boot loader, aborting\n"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_HEX_UNSUITED, false));
    EXPECT_EQ (0u, target->erases());

    recorder.clear();
    target->resetSession();
    // The options still name the same file, so only this flag makes the difference between refusal
    // and a complete write.
    recorder.options.ignore_boot_loader_overwrite = 1;
    EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
    EXPECT_NE (std::string::npos, recorder.text().find ("The hex file contains data that would overwrite the boot loader, ignoring\n"));
    // Page 0, page 29 with the vector just below the boot loader, and page 30.
    EXPECT_EQ (3u, target->erases());
}

TEST_F (Flashing, MacValuesOnAPlainBootLoaderEndTheCall)
{
    startTarget();
    // The third record has type 0A and carries 8 bytes, which the engine takes as a MAC value. Its
    // checksum is right, so the refusal comes from the mismatch with the boot loader and not from
    // parsing.
    useFirmware (":020000041D00DD\n:0400000001020304F2\n:0800000A11223344556677888A\n:00000001FF\n");
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    const auto text = recorder.text();
    EXPECT_NE (std::string::npos, text.find ("The boot loader expects unsigned data but the hex file carries MAC values, aborting\n")) << text;
    EXPECT_EQ (std::string::npos, text.find ("ignoring"));
    EXPECT_TRUE (recorder.saw (SORVIK_EVENT_HEX_UNSUITED, false));
    EXPECT_EQ (0u, target->erases());
}

TEST_F (Flashing, PasswordAndPlacementGivenByTheCaller)
{
    SimulatedBootLoader::Config config;
    config.hello = { 0x4B, 0x81, 0x83 };   // no extended header: placement and size not reported
    startTarget (config);
    useFirmware (onePage);
    recorder.options.password = "secret";
    // A password alone is not enough: the hello gave no placement, and without one the engine
    // cannot tell which pages belong to the boot loader.
    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, recorder.text().find ("Boot loader placement and size must be specified\n"));

    recorder.clear();
    target->resetSession();
    // The same values the other simulated hellos report, given by the caller instead.
    recorder.options.boot_loader_placement = 2;
    recorder.options.boot_loader_size = 2;
    EXPECT_EQ (0, sorvik_write (&recorder.options)) << recorder.text();
    EXPECT_EQ ("secret", target->password());
    EXPECT_NE (std::string::npos, recorder.text().find ("Sending password...ok\n"));
}

TEST_F (Flashing, ACancelStopsBetweenPages)
{
    startTarget();
    // Three pages of data and the vector's page make four, so a cancel after the first leaves
    // three undone.
    useFirmware (makeFirmwareHex ({ { 0x1D000000, 3 * 16384 } }, 6));

    std::atomic<bool> cancel { false };
    recorder.options.cancel = &cancel;
    struct Stopper
    {
        static void callback (sorvik_options* o, int event, bool ok, const void* data)
        {
            auto* self = static_cast<Stopper*> (o->user_data);
            // The flag goes up inside the callback for the first finished page, before the next
            // page starts, so the point where the call stops does not depend on timing.
            if (event == SORVIK_EVENT_PAGE_WRITTEN && ok)
                self->cancel->store (true);
            // For text events the data is a C string; it is copied here, during the callback.
            if (event == SORVIK_EVENT_TEXT)
                self->text += static_cast<const char*> (data);
        }
        std::atomic<bool>* cancel;
        std::string text;
    } stopper { &cancel, {} };
    // Takes the recorder's place as callback, so this test reads the text from the stopper and not
    // from the recorder.
    recorder.options.callback = Stopper::callback;
    recorder.options.user_data = &stopper;

    EXPECT_EQ (-1, sorvik_write (&recorder.options));
    EXPECT_NE (std::string::npos, stopper.text.find ("cancelled\nWrite failed\n")) << stopper.text;
    EXPECT_EQ (1u, target->erases());
    // All 8 rows of the first page were written: a cancel does not leave a page half done.
    EXPECT_EQ (8u, target->rowWrites());
    EXPECT_TRUE (portIsFree());
}
