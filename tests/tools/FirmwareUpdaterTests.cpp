/*
 * Drives the firmware updater wizard from its first page to its result page against fake gloves,
 * scripted or simulated boot loaders and real X windows, and checks the built-in image record by
 * record. An upload runs on page 1: the glove is told to enter its boot loader, a wait follows,
 * the ports are tried in order, and page 2 shows the outcome, where an empty result message means
 * success. The wait, the port list and the write call sit in one shared environment object, so a
 * test that changes it must put it back before it ends. The write runs off the message thread, so
 * tests pump messages while they wait and read what it recorded under a lock.
 */
#include "SetupTestSupport.h"

#include "gloves/PexaGlove.h"
#include "gloves/SensorModuleSupport.h"
#include "platform/AppPaths.h"
#include "support/BootLoaderTestSupport.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/LastUsedFolder.h"
#include "support/ProcessDisplay.h"
#include "support/PseudoTerminal.h"
#include "support/ScriptedPrompts.h"
#include "support/SimulatedBootLoader.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "tools/setup/bootloader/hex_record.h"
#include "tools/setup/bootloader/sorvik.h"
#include "tools/setup/bootloader/sorvik_context.h"
#include "tools/setup/firmware/BuiltInFirmware.h"
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "tools/setup/firmware/UpdatingFirmwareComponent.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/Icons.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace vorlet::test;
using namespace FirmwareScreens;

namespace
{
    // Page size and start of the main flash, used for the range checks. With 0x4000 bytes to a
    // page, page 18 starts at 0x1D048000.
    constexpr std::uint32_t mainFlash = 0x1D000000u, pageBytes = 16384u;
    constexpr std::uint32_t vectorAddress = 0x1D077FF4u;   // below the simulated boot loader's last two pages

    //==============================================================================
    TEST (BuiltInFirmwareTest, ThePlaceholderIsAValidImageInTheBoardsRegions)
    {
        // The image is walked with the boot loader's own record parser, so a generator change that
        // the engine could not read fails here before any upload is tried.
        EXPECT_EQ (BuiltInFirmware::getVersion(), juce::String (PexaGloveFirmware::builtInVersion));
        EXPECT_EQ (BuiltInFirmware::getVersion(), "v1.3.2");
        EXPECT_EQ (BuiltInFirmware::getFileName(), "pexa-Glove-Wrist-Firmware-v1.3.2.hex");
        ASSERT_TRUE (BuiltInFirmware::isPlaceholder()) << "these checks are for the generated image";

        const auto& data = BuiltInFirmware::getData();
        ASSERT_GT (data.getSize(), 500000u) << "about the size of the shipped image";
        // The size is passed explicitly because the data is a block of bytes with a length, not a
        // terminated string.
        const std::string text (static_cast<const char*> (data.getData()), data.getSize());

        SorvikRecorder recorder;
        sorvik_context context;
        // The parser needs a context even though nothing is written. The recorder supplies its
        // options and must outlive it.
        sorvik_context_init (&context, &recorder.options);

        std::uint32_t upper = 0, mainBytes = 0, bootBytes = 0, records = 0;
        std::size_t start = 0;
        bool sawEof = false;
        // Each pass takes one record and moves start past its CRLF, so the loop ends exactly at
        // the end of the text. An unfinished last line fails the assertion in the loop instead of
        // being skipped.
        while (start < text.size())
        {
            const auto end = text.find ("\r\n", start);
            ASSERT_NE (end, std::string::npos) << "every record ends with CRLF";
            const auto record = text.substr (start, end - start);
            // The search above looks for the CR and LF pair, so a line ended by a bare LF would be
            // joined to the next one. This catches that case.
            ASSERT_EQ (record.find ('\n'), std::string::npos);
            ASSERT_FALSE (sawEof) << "the end-of-file record is the last";
            // Strictly less leaves room for the terminating zero, so the snprintf below cannot
            // shorten the record and hide a fault in it.
            ASSERT_LT (record.size(), (size_t) HEX_LINE_TEXT_SIZE);

            hex_line line {};
            std::snprintf (line.text, sizeof (line.text), "%s", record.c_str());
            // Records are counted from 1, and the parser gets that count as the line number.
            line.line_number = ++records;
            // Two things must hold: the call itself returns 0, and the status it leaves in the
            // line says that the record is valid.
            ASSERT_EQ (parse_hex_line (&context, &line), 0) << record;
            ASSERT_EQ (line.status, (std::uint32_t) HEX_STATUS_VALID);

            // An extended linear address record carries the upper 16 bits of the addresses that
            // follow, high byte first. Data bytes 1D 04 give 0x1D040000, which stays in force
            // until the next such record.
            if (line.type == HEX_TYPE_EXT_LIN_ADDR)
                upper = (std::uint32_t) line.data[0] << 24 | (std::uint32_t) line.data[1] << 16;
            else if (line.type == HEX_TYPE_EOF)
                sawEof = true;
            else
            {
                // Anything that is neither an address record nor the end record has to be data.
                // Other record types of the format would make the address sums below wrong.
                ASSERT_EQ (line.type, (std::uint32_t) HEX_TYPE_DATA);
                // A data record holds only the low 16 bits. With upper at 0x1D040000 and a record
                // address of 0x7FF0, the first byte goes to 0x1D047FF0.
                const auto address = upper | (line.address & 0xFFFFu);
                // The last address is inclusive: 16 bytes from 0x1D047FF0 end at 0x1D047FFF, not
                // at 0x1D048000.
                const auto last = address + line.byte_count - 1;
                // Only the first 29 pages are allowed, so the last byte must lie below 0x1D074000.
                // Both ends are tested so that a record cannot straddle the border.
                const bool inMain = address >= mainFlash && last < mainFlash + 29 * pageBytes;
                const bool inBoot = address >= 0x1FC00000u && last <= 0x1FC13FFFu;
                ASSERT_TRUE (inMain || inBoot) << std::hex << address;
                // The vector takes twelve bytes, 0x1D077FF4 to 0x1D077FFF. A record passes when it
                // ends before them or starts after them, so even an overlap of one byte fails.
                ASSERT_TRUE (last < vectorAddress || address > vectorAddress + 11) << "the application vector stays erased";
                (inMain ? mainBytes : bootBytes) += line.byte_count;
            }
            // Skips the record and the two characters of its line end.
            start = end + 2;
        }
        EXPECT_TRUE (sawEof);
        // The sum over the main flash is checked, not each page alone: 18 pages make 294912 bytes
        // with no remainder.
        EXPECT_EQ (mainBytes % pageBytes, 0u) << "whole pages";
        EXPECT_GT (bootBytes, 0u);
        EXPECT_LT (bootBytes, 4096u);

        // An outside tool reads it the same way.
        TempFolder folder;
        // The bytes go to disk unchanged because the tool reads a file. The folder object has to
        // live until the tool has run.
        const auto file = folder / "image.hex";
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        // The tool lists the address ranges it found. The first expected range spans 0x48000
        // bytes, which is 18 pages, and the second spans 256 bytes, which fits the bounds on
        // bootBytes above.
        const auto info = ChildProcess::run ({ "srec_info", file.getFullPathName().toStdString(), "-Intel" });
        EXPECT_NE (info.find ("1D000000 - 1D047FFF"), std::string::npos) << info;
        EXPECT_NE (info.find ("1FC04000 - 1FC040FF"), std::string::npos) << info;
    }

    // The order depends on the port's name as well as its kind, since a port of kind "other" can
    // still be a glove on USB or a Bluetooth link.
    TEST (FirmwarePortTest, UsbPortsFirstBluetoothNever)
    {
        using vorlet::SerialPortKind;
        // Both unusual ports have kind "other" here, so only their names can tell them apart: the
        // Bluetooth one is dropped, the usbmodem one moves to the front, and the built-in port
        // stays as a last resort.
        EXPECT_EQ (orderUploadPorts ({ { "/tmp/x/Bluetooth-Modem", SerialPortKind::other }, { "/dev/ttyS9", SerialPortKind::builtIn },
                                       { "/tmp/x/tty.usbmodem1", SerialPortKind::other } }),
                   (std::vector<std::string> { "/tmp/x/tty.usbmodem1", "/dev/ttyS9" }));
        // USB ports keep the order they were listed in and the plain terminal moves behind them.
        // The rfcomm port is dropped for its kind, and the cu. name is left out although it
        // contains usbmodem.
        EXPECT_EQ (orderUploadPorts ({ { "/dev/pts/4", SerialPortKind::other }, { "/tmp/USB-Glove", SerialPortKind::other },
                                       { "/dev/ttyACM0", SerialPortKind::usbModem }, { "/dev/rfcomm0", SerialPortKind::bluetooth },
                                       { "/dev/ttyUSB1", SerialPortKind::usbSerial }, { "/dev/cu.usbmodem3", SerialPortKind::other } }),
                   (std::vector<std::string> { "/tmp/USB-Glove", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/pts/4" }));
    }

    //==============================================================================
    /** The upload's outside world, replaced for a test: ports, engine calls and a short wait. */
    struct ScriptedUpload
    {
        // The nth write returns the nth entry of results and anything beyond the list returns -1.
        // With { 4, -1 } the first port gets 4 and the second -1; with { 0 } the first succeeds.
        explicit ScriptedUpload (std::vector<vorlet::SerialPortInfo> ports, std::vector<int> results = {})
        {
            // The copy has to be taken before the first change below, since the destructor puts
            // exactly this copy back.
            saved = UpdatingFirmwareComponent::environment();
            auto& e = UpdatingFirmwareComponent::environment();
            e.bootLoaderWaitMs = 10;
            e.listPorts = [ports] { return ports; };
            // Called on the upload's thread. The lambda keeps a pointer to this object, so no
            // write may still be running or start once the object is gone; declare it before the
            // wizard, which is then destroyed first.
            e.write = [this, results] (sorvik_options& o)
            {
                std::unique_lock<std::mutex> l (lock);
                tried.push_back (o.port_name);
                hexFiles.push_back (o.hex_file);
                // Taken after the push, so the first call has index 0.
                const auto index = tried.size() - 1;
                if (blockUntilCancelled)
                {
                    // A page every 10 ms, each followed by a look at the cancel flag, as the engine does.
                    writing = true;
                    // Wakes whoever waits on the condition variable. The tests themselves poll the
                    // flag while they pump messages.
                    changed.notify_all();
                    // The cancel pointer may be null, in which case only finish() or the page
                    // limit ends the loop. The flag is set elsewhere without a notification, so it
                    // is noticed when the 10 ms wait runs out.
                    const auto cancelled = [&] { return o.cancel != nullptr && o.cancel->load(); };
                    // 3000 pages of 10 ms bound the write to about 30 seconds. The wait gives the
                    // lock back meanwhile, which is what lets finish() and the reading methods get
                    // in from the test's thread.
                    for (int page = 0; page < 3000 && ! cancelled() && ! finishWrite; ++page)
                        changed.wait_for (l, std::chrono::milliseconds (10), [&] { return cancelled() || finishWrite; });
                    // Success is looked at first: if the write was told to finish and to cancel in
                    // the same round, it still returns 0.
                    if (finishWrite)
                        return 0;

                    // Stopped: the page under way is finished first, as long as the test holds it.
                    cancelSeen = true;
                    changed.notify_all();
                    // With holdAfterCancel left at false this passes at once. When a test has set
                    // it, the write stays unfinished until release() is called, for at most 30
                    // seconds.
                    changed.wait_for (l, std::chrono::seconds (30), [&] { return ! holdAfterCancel; });
                    // A cancelled write returns the same value as one that ran past the end of
                    // results. Only cancelSeen tells the two apart.
                    return -1;
                }
                return index < results.size() ? results[index] : -1;
            };
        }

        // Puts back the wait and both calls together, including changes a test made to the
        // environment after the constructor ran.
        ~ScriptedUpload()   { UpdatingFirmwareComponent::environment() = saved; }

        // Returns a copy made under the lock, so the caller can compare it while an upload is
        // still adding ports.
        std::vector<std::string> triedPorts()   { std::lock_guard<std::mutex> l (lock); return tried; }

        /** The blocked write ends with success. */
        void finish()                           { std::lock_guard<std::mutex> l (lock); finishWrite = true; changed.notify_all(); }

        /** A stopped write ends. */
        void release()                          { std::lock_guard<std::mutex> l (lock); holdAfterCancel = false; changed.notify_all(); }

        // Runs fn with the lock held and returns its result by value. The mutex is not recursive,
        // so fn must read the fields directly and must not call triedPorts(), finish() or
        // release().
        template <class Fn>
        auto read (Fn fn)                       { std::lock_guard<std::mutex> l (lock); return fn(); }

        FirmwareUploadEnvironment saved;
        // Guards the two lists and the flags below. The settings blockUntilCancelled and
        // holdAfterCancel are written without it, which holds only because the tests do so before
        // the upload starts.
        std::mutex lock;
        std::condition_variable changed;
        // One entry for each write call, in call order: the port name and the hex file the engine
        // was given.
        std::vector<std::string> tried, hexFiles;
        // The first flag is set by the test, the second by the write once it is under way.
        bool blockUntilCancelled = false, writing = false;
        // The test sets holdAfterCancel and clears it through release(), and sets finishWrite
        // through finish(). The write itself sets cancelSeen.
        bool holdAfterCancel = false, finishWrite = false, cancelSeen = false;
    };

    // Shared setup and helpers for the wizard tests. Page keys are 0 for the begin page, 1 for the
    // upload and 2 for the result.
    class FirmwareUpdaterTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            ports = std::make_unique<AnnouncementPortForTest>();
        }

        void TearDown() override
        {
            // The base class is torn down while the announcement port still exists; the port is
            // given up only after that.
            DeviceThreadTest::TearDown();
            ports.reset();
        }

        static UpdatingFirmwareComponent& uploadPage (PexaGloveFirmwareUpdater& w)   { return page<UpdatingFirmwareComponent> (w, 1); }

        // Returns a wizard page as its real type. The key must belong to a page of type Page, as
        // the cast's result is dereferenced straight away.
        template <class Page>
        static Page& page (WizardComponent& w, int key)
        {
            // The local derived struct is there to reach the wizard's page table. C++ allows
            // access to an inherited protected member only through the derived type, hence the
            // cast of the reference.
            struct Access : WizardComponent { static juce::Component* get (WizardComponent& x, int k) { return static_cast<Access&> (x).pages[k].get(); } };
            return *dynamic_cast<Page*> (Access::get (w, key));
        }

        // Compares the current page with the stored one by identity, so it tells which page is
        // showing and not whether a slide to it has ended.
        static bool showing (WizardComponent& w, int key)
        {
            struct Access : WizardComponent { static bool is (WizardComponent& x, int k) { auto& a = static_cast<Access&> (x); return a.currentPage == a.pages[k]; } };
            return Access::is (w, key);
        }

        /** Starts the upload to the module the way "Update Firmware" does (scanner gone, page 1). */
        static void startUpload (PexaGloveFirmwareUpdater& wizard, std::shared_ptr<vantor::ConnectionInfo> info)
        {
            // Works only for a wizard built without a serial number, since that is the one with
            // the generic page at key 0. The scanner goes first so that it is no longer using the
            // ports when the upload opens one.
            page<GenericBeginComponent> (wizard, 0).portScanner.reset();
            // The connection has to be in place before the page changes, because entering page 1
            // is what starts the upload.
            wizard.connectionInfo = std::move (info);
            wizard.showPage (1);
        }

        static std::shared_ptr<vantor::ConnectionInfo> usbInfo (const std::string& port)
        {
            return std::make_shared<vantor::UsbConnectionInfo> (port);
        }

        // True once the result page shows, after a success as well as a failure, so callers check
        // resultMessage next. False means that the time ran out.
        static bool finished (PexaGloveFirmwareUpdater& wizard, int timeoutMs = 20000)
        {
            return pumpUntil ([&] { return showing (wizard, 2); }, timeoutMs);
        }

        ScriptedPrompts prompts;
        RecordedSettings settings;
        std::unique_ptr<AnnouncementPortForTest> ports;
    };

    TEST_F (FirmwareUpdaterTest, PortsAreTriedUsbFirstUntilOneTakesItWithTheProgressSteps)
    {
        // Both halves share one fake glove, which answers the boot-loader command each time.
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
        {
            // The results 4 and -1 both count as failures: the first sends the upload on to the
            // second port, and with no port left the whole update fails.
            ScriptedUpload upload ({ { "/tmp/x/Bluetooth-Modem", vorlet::SerialPortKind::other },
                                     { "/dev/ttyS9", vorlet::SerialPortKind::builtIn },
                                     { "/tmp/x/tty.usbmodem1", vorlet::SerialPortKind::other } }, { 4, -1 });
            PexaGloveFirmwareUpdater wizard ({}, {});
            startUpload (wizard, usbInfo (module.portName()));
            ASSERT_TRUE (finished (wizard));
            EXPECT_EQ (wizard.resultMessage, "Firmware update failed.");
            EXPECT_EQ (upload.triedPorts(), (std::vector<std::string> { "/tmp/x/tty.usbmodem1", "/dev/ttyS9" }));
            EXPECT_EQ (module.timesReceived ("bootloader"), 1);
            EXPECT_EQ (module.receivedLines().back(), "{\"bootloader\":null}");
            // The engine must get the wizard's own copy of the built-in image, as no other file
            // was chosen.
            EXPECT_EQ (upload.hexFiles.front(), wizard.firmwareFile.getFullPathName().toStdString());

            const auto& steps = uploadPage (wizard).progressHistory;
            // Each step covers a fifth of what is left: 0.2, then 0.2 + 0.8 / 5 = 0.36, then 0.36
            // + 0.64 / 5 = 0.488, and so on. The bar therefore never fills by steps alone and
            // reaches 1.0 only on success.
            const std::vector<double> expected { 0.2, 0.36, 0.488, 0.5904, 0.67232 };
            ASSERT_EQ (steps.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR (steps[i], expected[i], 1e-9);
        }
        {
            // The USB port is listed second but tried first, so it takes the only 0. Trying the
            // other port first would show up in triedPorts().
            ScriptedUpload upload ({ { "/dev/pts/77", vorlet::SerialPortKind::other }, { "/tmp/GLOVE-USB", vorlet::SerialPortKind::other } },
                                   { 0 });
            PexaGloveFirmwareUpdater wizard ({}, {});
            startUpload (wizard, usbInfo (module.portName()));
            // Waits for the full bar and not for the result page, so that the pause between the
            // two can be measured.
            ASSERT_TRUE (pumpUntil ([&] { return uploadPage (wizard).progress == 1.0; }, 20000));
            const auto completeAt = juce::Time::getMillisecondCounter();
            EXPECT_EQ (uploadPage (wizard).statusText, "Update Complete");
            ASSERT_TRUE (finished (wizard));
            // The clock is started by polling, a little after the bar has filled, so the measured
            // time falls short of the full second; 900 ms leaves room for that.
            EXPECT_GE (juce::Time::getMillisecondCounter() - completeAt, 900u) << "a second on the full bar";
            EXPECT_EQ (wizard.resultMessage, "");
            EXPECT_EQ (upload.triedPorts(), std::vector<std::string> { "/tmp/GLOVE-USB" }) << "stops at the first that takes it";
        }
    }

    TEST_F (FirmwareUpdaterTest, EachEarlyFailureHasItsText)
    {
        // One script serves all four wizards. Only the first is meant to reach the write, so the
        // count at the end must still be 1.
        ScriptedUpload upload ({ { "/tmp/x/tty.usbmodem1", vorlet::SerialPortKind::other } }, { 0 });
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);

        // Any answer to the boot-loader command goes on, an error text too.
        module.setResponse ("bootloader", "{\"bootloader\":{\"error\":\"busy\"}}");
        {
            PexaGloveFirmwareUpdater wizard ({}, {});
            startUpload (wizard, usbInfo (module.portName()));
            ASSERT_TRUE (finished (wizard));
            EXPECT_EQ (wizard.resultMessage, "");
        }

        // The port still opens but nothing answers, which separates this failure from the next
        // one, where the port itself does not exist.
        module.setSilent (true);
        {
            PexaGloveFirmwareUpdater wizard ({}, {});
            startUpload (wizard, usbInfo (module.portName()));
            ASSERT_TRUE (finished (wizard));
            EXPECT_EQ (wizard.resultMessage, "Unable to confirm bootloader command.");
        }
        {
            PexaGloveFirmwareUpdater wizard ({}, {});
            startUpload (wizard, usbInfo ("/dev/no-such-glove"));
            ASSERT_TRUE (finished (wizard));
            EXPECT_EQ (wizard.resultMessage, "Unable to open connection.");
        }
        // The glove answers again, so the missing file is the only thing left that can stop the
        // next upload.
        module.setSilent (false);
        // The earlier wizards have already sent commands, so the check below compares with this
        // count and not with zero.
        const auto commandsBefore = module.timesReceived ("bootloader");
        {
            PexaGloveFirmwareUpdater wizard ({}, {});
            // Deleted after the wizard has written it and before the upload starts, so the upload
            // has to look at the file itself.
            wizard.firmwareFile.deleteFile();
            startUpload (wizard, usbInfo (module.portName()));
            ASSERT_TRUE (finished (wizard));
            EXPECT_EQ (wizard.resultMessage, "Firmware update file was not valid");
            // Gives a command that was sent late the time to arrive, since its absence is what is
            // checked.
            pump (200);
            EXPECT_EQ (module.timesReceived ("bootloader"), commandsBefore) << "no connection opened (the first page's scanner may ping)";
        }
        EXPECT_EQ (upload.triedPorts().size(), 1u);
    }

    TEST_F (FirmwareUpdaterTest, TheBuiltInImageReachesASimulatedBootLoaderByteForByte)
    {
        auto saved = UpdatingFirmwareComponent::environment();
        // Only the wait is changed here; the port list and the write call stay the real ones, so
        // the engine itself talks to the simulated boot loader.
        UpdatingFirmwareComponent::environment().bootLoaderWaitMs = 200;

        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
        PseudoTerminal silent;
        SimulatedBootLoader target;
        ASSERT_TRUE (target.isValid());
        TempFolder links;
        const auto link = links / "tty.usbmodemT";
        // A pseudo-terminal's own name does not say USB. The link gives it a usbmodem name, which
        // the ordering puts among the USB ports, and registering it makes the real port list
        // report it.
        ASSERT_EQ (::symlink (target.portName().c_str(), link.getFullPathName().toRawUTF8()), 0);
        vorlet::SerialPortList::registerExtraPort (link.getFullPathName().toStdString());

        // The module restarts into its boot loader: it answers the command and goes away.
        // Only that command: the first page's port scanner may have pinged it already.
        std::thread unplug ([&]
        {
            if (waitFor ([&] { return module.timesReceived ("bootloader") >= 1; }, 60000))
            {
                // Leaves the answer time to reach the wizard before the line goes dead.
                juce::Thread::sleep (50);
                module.disconnect();
            }
        });

        PexaGloveFirmwareUpdater wizard ({}, {});
        const auto image = wizard.firmwareFile;
        startUpload (wizard, usbInfo (module.portName()));
        const auto started = juce::Time::getMillisecondCounter();
        // The whole image really crosses the pseudo-terminal here, so the limit is far above the
        // usual 20 seconds.
        ASSERT_TRUE (finished (wizard, 120000));
        const auto took = juce::Time::getMillisecondCounter() - started;
        // Joined before the checks, as the thread refers to the module and to other locals.
        unplug.join();
        vorlet::SerialPortList::unregisterExtraPort (link.getFullPathName().toStdString());
        UpdatingFirmwareComponent::environment() = saved;

        EXPECT_EQ (wizard.resultMessage, "") << "tried " << uploadPage (wizard).statusText;
        std::printf ("Built-in image written end to end in %u ms (unpaced pseudo-terminal)\n", took);

        // srec_cat's binary of the image is what the simulated flash holds.
        const auto binary = links / "image.bin";
        // The crop keeps 0x1D000000 up to but not including 0x1D048000, which drops the bytes at
        // 0x1FC04000. The offset moves the rest to address 0; without it the binary file would
        // start with a gap as long as the flash address.
        ChildProcess::run ({ "srec_cat", image.getFullPathName().toStdString(), "-Intel", "-crop", "0x1D000000", "0x1D048000",
                             "-offset", "-0x1D000000", "-o", binary.getFullPathName().toStdString(), "-Binary" });
        juce::MemoryBlock expected;
        ASSERT_TRUE (binary.loadFileAsData (expected));
        // Confirms that the reference is complete, 18 x 16384 = 294912 bytes, before it is
        // compared with anything.
        ASSERT_EQ (expected.getSize(), 18u * pageBytes);
        const auto flash = target.flashOf (0);
        // The simulated flash may be larger than the image. Only the image's length is compared,
        // and this check keeps memcmp within the buffer.
        ASSERT_GE (flash.size(), expected.getSize());
        EXPECT_EQ (std::memcmp (flash.data(), expected.getData(), expected.getSize()), 0);
    }

    TEST_F (FirmwareUpdaterTest, ABootLoaderSilentMidPageFailsAndLeavesFileAndPortAsTheyWere)
    {
        auto saved = UpdatingFirmwareComponent::environment();
        UpdatingFirmwareComponent::environment().bootLoaderWaitMs = 50;
        UpdatingFirmwareComponent::environment().listPorts = [] { return std::vector<vorlet::SerialPortInfo>(); };

        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
        SimulatedBootLoader::Config config;
        // The boot loader answers at first and then stops, so the engine fails during the transfer
        // and not at the first contact.
        config.silentAfterPackets = 6;
        SimulatedBootLoader target (config);
        TempFolder links;
        const auto link = links / "tty.usbmodemS";
        ASSERT_EQ (::symlink (target.portName().c_str(), link.getFullPathName().toRawUTF8()), 0);
        // This port is the only one offered, so its failure decides the result. The lambda refers
        // to the local link, so the environment has to be restored before link goes out of scope.
        UpdatingFirmwareComponent::environment().listPorts = [&] { return std::vector<vorlet::SerialPortInfo> {
            { link.getFullPathName().toStdString(), vorlet::SerialPortKind::other } }; };

        PexaGloveFirmwareUpdater wizard ({}, {});
        // Read before the upload, so that the same file can be compared after the failure.
        const auto before = wizard.firmwareFile.loadFileAsString();
        startUpload (wizard, usbInfo (module.portName()));
        ASSERT_TRUE (finished (wizard, 120000));
        UpdatingFirmwareComponent::environment() = saved;

        EXPECT_EQ (wizard.resultMessage, "Firmware update failed.");
        EXPECT_EQ (wizard.firmwareFile.loadFileAsString(), before);
        vorlet::SerialDevice device;
        // Opening the port again shows that the engine has let go of it even though the write
        // ended in an error.
        EXPECT_TRUE (device.open (link.getFullPathName().toStdString(), {})) << "the port is free again";
    }

    //==============================================================================
    vantor::VANTOR_Device device (const char* name, const char* serial, vantor::VANTOR_ConnectionType type, const char* port)
    {
        // Starts from all zeros, so the fields not set below are empty. snprintf cuts a name that
        // is too long and still ends it with a zero.
        vantor::VANTOR_Device d {};
        std::snprintf (d.device_name, sizeof (d.device_name), "%s", name);
        std::snprintf (d.serial_number, sizeof (d.serial_number), "%s", serial);
        d.connection_type = type;
        // The port name belongs in the part of the record that matches the connection type. Every
        // type other than USB and serial is filled in as Bluetooth.
        if (type == vantor::VANTOR_ConnectionTypeUsb)
            std::snprintf (d.usb_connection_info.port_name, sizeof (d.usb_connection_info.port_name), "%s", port);
        else if (type == vantor::VANTOR_ConnectionTypeSerial)
            std::snprintf (d.serial_connection_info.port_name, sizeof (d.serial_connection_info.port_name), "%s", port);
        else
            std::snprintf (d.bluetooth_connection_info.port_name, sizeof (d.bluetooth_connection_info.port_name), "%s", port);
        return d;
    }

    TEST_F (FirmwareUpdaterTest, TheGenericPageListsGlovesAndKeepsTheSelectedOne)
    {
        using namespace vantor;
        PexaGloveFirmwareUpdater wizard ({}, {});
        auto& begin = page<GenericBeginComponent> (wizard, 0);
        // With the scanner gone, only the devicesFound() calls below change the list.
        begin.portScanner.reset();

        const auto left = device ("Pexa Glove Left", "SN-L", VANTOR_ConnectionTypeUsb, "/dev/ttyACM0");
        const auto right = device ("Pexa Glove Right", "SN-R", VANTOR_ConnectionTypeSerial, "/dev/ttyUSB0");
        // Three of the four must be left out: the first for its lower-case name, the second for
        // Bluetooth, the third because its name does not start with the glove's name.
        begin.devicesFound ({ device ("pexa glove x", "SN-1", VANTOR_ConnectionTypeUsb, "/dev/a"),
                              device ("Pexa Glove BT", "SN-2", VANTOR_ConnectionTypeBluetooth, "/dev/rfcomm0"),
                              device ("Other Pexa Glove", "SN-3", VANTOR_ConnectionTypeUsb, "/dev/b"), left });
        EXPECT_EQ (begin.deviceComboBox.getNumItems(), 1);
        EXPECT_EQ (begin.deviceComboBox.getItemText (0), "Pexa Glove Left [SN-L]");
        // Item numbers start at 0 but ids start at 1; id 0 means that nothing is selected.
        EXPECT_EQ (begin.deviceComboBox.getSelectedId(), 1) << "one glove is chosen at once";
        EXPECT_TRUE (begin.updateButton.isEnabled());

        // A glove on a plain serial connection is listed too, so the right one gets id 2 here.
        begin.devicesFound ({ left, right });
        begin.deviceComboBox.setSelectedId (2, juce::sendNotificationSync);
        // The right glove is now the only entry and its id changes from 2 to 1. Keeping the old id
        // would select nothing, so the selection has to be found by the glove.
        begin.devicesFound ({ right });
        EXPECT_EQ (begin.deviceComboBox.getSelectedId(), 1) << "the selection follows the glove";
        EXPECT_EQ (begin.deviceComboBox.getText(), "Pexa Glove Right [SN-R]");

        // One glove is listed, as in the first call, yet it is not chosen: that happens only when
        // no selection was made before. Otherwise the user could update the wrong hand.
        begin.devicesFound ({ left });
        EXPECT_EQ (begin.deviceComboBox.getSelectedId(), 0) << "the chosen glove is gone: no other takes its place";
        EXPECT_FALSE (begin.updateButton.isEnabled());

        // The placeholder asks before it is written; "Cancel" stays on the page.
        begin.deviceComboBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_TRUE (begin.hexFileNameLabel.getText().endsWith ("(test image)"));
        // The answer has to be set before the click, because the prompt is answered as it appears.
        prompts.answerOkCancel (false);
        begin.updateButton.onClick();
        EXPECT_TRUE (showing (wizard, 0));
        // Declining must leave no connection behind that a later step could use.
        EXPECT_EQ (wizard.connectionInfo, nullptr);
        EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);

        // The chooser starts in the folder last used: cancel and a folder change nothing; a
        // file is taken, never deleted, and its folder is where the next chooser starts.
        TempFolder mine;
        LastUsedFolder lastUsed (home / "Shows");
        const auto chosen = mine / "mine.hex";
        // This is the end-of-file record of the Intel HEX format, so the file is well formed but
        // holds no data.
        chosen.replaceWithText (":00000001FF\r\n");
        const auto before = wizard.hexFilePath;
        // An empty file stands for a cancelled chooser; the next answer is a folder, which must be
        // ignored in the same way.
        prompts.answerChooser (juce::File());
        begin.selectButton.onClick();
        prompts.answerChooser (mine.get());
        begin.selectButton.onClick();
        EXPECT_EQ (wizard.hexFilePath, before);
        EXPECT_EQ (lastUsed.get ("*.hex"), home / "Shows");
        prompts.answerChooser (chosen);
        begin.selectButton.onClick();
        EXPECT_EQ (wizard.hexFilePath, chosen.getFullPathName());
        EXPECT_EQ (begin.hexFileNameLabel.getText(), "mine.hex");
        // This last chooser is cancelled too. It is opened only to see which folder it starts in.
        prompts.answerChooser (juce::File());
        begin.selectButton.onClick();

        const auto asked = prompts.shownOfKind ("openChooser");
        // Four choosers in order: cancelled, a folder, the file, cancelled. Index 0 therefore
        // shows the first folder and index 3 the one that the chosen file left behind.
        ASSERT_EQ (asked.size(), 4u);
        EXPECT_EQ (asked[0].title, "Load Firmware Hex File");
        EXPECT_EQ (asked[0].text, "*.hex");
        EXPECT_EQ (asked[0].folder, home / "Shows");
        EXPECT_EQ (asked[3].folder, mine.get());
        EXPECT_EQ (lastUsed.kindsChosen(), juce::StringArray ("*.hex")) << "the projects' folder stays";
    }

    TEST_F (FirmwareUpdaterTest, TheGlovesOwnPageWaitsForExactlyItsSerialNumberOnUsb)
    {
        using namespace vantor;
        // A wizard given a serial number starts with the page for that one glove instead of the
        // list.
        PexaGloveFirmwareUpdater wizard ("PG-0042", "v1.2.0");
        auto& begin = page<DeviceSpecificBeginComponent> (wizard, 0);
        begin.portScanner.reset();
        EXPECT_EQ (begin.versionLabel.getText(), "Your glove firmware will be updated from v1.2.0 to v1.3.2");

        // Each entry misses by one thing: the right serial number over Bluetooth, the same one in
        // lower case, and a longer one that merely begins with it.
        begin.devicesFound ({ device ("Pexa Glove Left", "PG-0042", VANTOR_ConnectionTypeBluetooth, "/dev/rfcomm0"),
                              device ("Pexa Glove Left", "pg-0042", VANTOR_ConnectionTypeUsb, "/dev/ttyACM1"),
                              device ("Pexa Glove Left", "PG-00421", VANTOR_ConnectionTypeUsb, "/dev/ttyACM2") });
        EXPECT_FALSE (begin.updateButton.isEnabled());
        EXPECT_EQ (wizard.connectionInfo, nullptr);
        EXPECT_TRUE (begin.notConnectedIcon.isVisible());

        begin.devicesFound ({ device ("Pexa Glove Left", "PG-0042", VANTOR_ConnectionTypeUsb, "/dev/ttyACM3") });
        EXPECT_TRUE (begin.updateButton.isEnabled());
        EXPECT_TRUE (begin.connectedIcon.isVisible());
        EXPECT_FALSE (begin.notConnectedIcon.isVisible());
        EXPECT_EQ (begin.statusLabel.getText(), "Glove connected by USB");
        // Here the connection is set as soon as the glove is found, with no selection by the user.
        ASSERT_NE (wizard.connectionInfo, nullptr);
        EXPECT_NE (wizard.connectionInfo->toString().find ("/dev/ttyACM3"), std::string::npos);

        begin.devicesFound ({});
        EXPECT_FALSE (begin.updateButton.isEnabled()) << "unplugged";
        EXPECT_EQ (begin.statusLabel.getText(), "Please connect the glove by USB");

        // The handler is called directly, past the disabled button. It finds no connection, which
        // also shows that the empty device list cleared the one set above, and goes straight to
        // the result page.
        begin.updateButton.onClick();
        EXPECT_TRUE (showing (wizard, 2));
        EXPECT_EQ (wizard.resultMessage, "Could not read connection info");
    }

    TEST_F (FirmwareUpdaterTest, EachWizardHasItsOwnImageAndClosingNeverWaitsOnTheGlove)
    {
        // Two wizards at once, as with two open windows: they must not share a file, or closing
        // one would take the image from the other.
        auto first = std::make_unique<PexaGloveFirmwareUpdater> (juce::String(), juce::String());
        auto second = std::make_unique<PexaGloveFirmwareUpdater> (juce::String(), juce::String());
        ASSERT_TRUE (first->firmwareFile.existsAsFile());
        ASSERT_TRUE (second->firmwareFile.existsAsFile());
        EXPECT_NE (first->firmwareFile, second->firmwareFile);
        EXPECT_TRUE (first->firmwareFile.isAChildOf (vorlet::AppPaths::tempFolder()));
        auto& begin = page<GenericBeginComponent> (*second, 0);
        EXPECT_EQ (begin.hexFileNameLabel.getText(), "pexa-Glove-Wrist-Firmware-v1.3.2.hex (test image)");

        // The name shows whole in the window as it opens.
        const auto& label = begin.hexFileNameLabel;
        // The label's border takes part of its width, so only what is left inside it counts as
        // room for the text.
        const auto room = label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
        EXPECT_GE ((float) room, label.getFont().getStringWidthFloat (label.getText())) << "in " << second->getWidth() << " pixels";
        EXPECT_GE (second->getWidth(), 480);
        juce::MemoryBlock written;
        first->firmwareFile.loadFileAsData (written);
        EXPECT_EQ (written, BuiltInFirmware::getData());

        // The path is copied because the wizard that owns it is about to be destroyed.
        const auto firstFile = first->firmwareFile;
        first.reset();
        EXPECT_FALSE (firstFile.exists());
        EXPECT_TRUE (second->firmwareFile.existsAsFile()) << "the other wizard's image stays";

        // Closed during the wait for the boot loader: no wait for the glove.
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
        {
            ScriptedUpload upload ({ { "/dev/ttyACM9", vorlet::SerialPortKind::usbModem } }, { 0 });
            // Set after ScriptedUpload has put in its 10 ms. A full minute makes a close that sits
            // out the wait clearly different from one that cuts it short.
            UpdatingFirmwareComponent::environment().bootLoaderWaitMs = 60000;
            startUpload (*second, usbInfo (module.portName()));
            ASSERT_TRUE (pumpUntil ([&] { return module.timesReceived ("bootloader") == 1; }, 10000));
            // Lets the glove's answer arrive, so that the upload is in its wait for the boot
            // loader when the wizard is destroyed.
            pump (100);
            const auto closing = juce::Time::getMillisecondCounter();
            second.reset();
            EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 20000u);
            // An upload stopped during the wait must not go on to write.
            EXPECT_TRUE (upload.triedPorts().empty());
        }

        // Deleted mid-flash without its window's close button (at shutdown): nothing is
        // asked, the engine stops between pages.
        {
            ScriptedUpload upload ({ { "/dev/ttyACM9", vorlet::SerialPortKind::usbModem } });
            // Has to be set before the upload starts; the write looks at it once, on entry.
            upload.blockUntilCancelled = true;
            auto wizard = std::make_unique<PexaGloveFirmwareUpdater> (juce::String(), juce::String());
            TempFolder mine;
            const auto chosen = mine / "chosen.hex";
            chosen.replaceWithText (":00000001FF\r\n");
            // The upload now uses the user's file and not the wizard's own copy, which is deleted
            // with the wizard.
            wizard->hexFilePath = chosen.getFullPathName();
            startUpload (*wizard, usbInfo (module.portName()));
            ASSERT_TRUE (pumpUntil ([&] { std::lock_guard<std::mutex> l (upload.lock); return upload.writing; }, 20000));
            EXPECT_TRUE (uploadPage (*wizard).isWriting());
            wizard.reset();
            EXPECT_TRUE (prompts.shownOfKind ("okCancel").empty());
            // Read right after the wizard is gone, so its destructor may return only once the
            // write has noticed the cancel flag.
            EXPECT_TRUE (upload.read ([&] { return upload.cancelSeen; }));
            EXPECT_TRUE (chosen.existsAsFile()) << "a chosen file is never deleted";
        }
    }

    TEST_F (FirmwareUpdaterTest, ClosingTheWindowMidWriteAsksWithoutAModalLoopAndTheWindowStaysUntilTheUploadEnds)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ScopedVorletLook look (0);
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);

        // The scripted answer to the question is also what separates the two runs: false lets the
        // write finish, true stops it.
        for (const bool stop : { false, true })
        {
            SCOPED_TRACE (stop ? "Stop Update" : "Let It Finish");
            ScriptedUpload upload ({ { "/dev/ttyACM9", vorlet::SerialPortKind::usbModem } });
            upload.blockUntilCancelled = true;
            upload.holdAfterCancel = true;

            // The pointer turns null when the window is deleted, which is how the test sees that
            // it closed.
            juce::Component::SafePointer<juce::Component> window (openFirmwareUpdaterWindow());
            auto* dialog = dynamic_cast<juce::DialogWindow*> (window.getComponent());
            ASSERT_NE (dialog, nullptr);
            auto& wizard = *dynamic_cast<PexaGloveFirmwareUpdater*> (dialog->getContentComponent());
            ASSERT_TRUE (pumpUntil ([&] { return wizard.isShowing() && wizard.getPeer() != nullptr; }));
            // Copied now because the reference to the wizard is invalid once the window has
            // closed.
            const auto image = wizard.firmwareFile;

            startUpload (wizard, usbInfo (module.portName()));
            ASSERT_TRUE (pumpUntil ([&] { return upload.read ([&] { return upload.writing; }); }, 20000));
            // Waits for the slide to the upload page to end, so that the page stands still when
            // the mouse goes to it.
            pump (WizardComponent::slideMilliseconds + 100);

            // The user presses Escape in the window, as the close button does.
            auto escape = [&]
            {
                // The click in the middle gives the window the focus; a key sent earlier could go
                // elsewhere.
                const auto p = wizard.getScreenBounds().getCentre();
                ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
                // Escape reaches the window once the X server has given it the focus.
                EXPECT_TRUE (pumpUntil ([&]
                {
                    return ProcessDisplay::hasKeyboardFocus (*wizard.getTopLevelComponent());
                }, 20000));
                ChildProcess::run ({ "xdotool", "key", "Escape" });
            };

            prompts.answerOkCancel (stop);
            escape();
            ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1; }, 10000));
            EXPECT_TRUE (prompts.shownOfKind ("okCancel")[0].text.contains ("Stop the update?"));
            // The question must not be answered by closing first: the window is still there while
            // the write runs.
            ASSERT_NE (window.getComponent(), nullptr) << "asked before closing";

            if (! stop)
            {
                // The write goes on and the window shows how it ended.
                EXPECT_TRUE (uploadPage (wizard).isWriting());
                EXPECT_FALSE (upload.read ([&] { return upload.cancelSeen; }));
                upload.finish();
                ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 2); }, 20000));
                EXPECT_EQ (wizard.resultMessage, "");
                ASSERT_NE (window.getComponent(), nullptr);

                // The same key now closes the window without an answer being needed, because no
                // write is running any more.
                escape();   // nothing runs now: it closes at once
                ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, 10000));
            }
            else
            {
                // The engine finishes the page under way: the window stays meanwhile and says so.
                ASSERT_TRUE (pumpUntil ([&] { return upload.read ([&] { return upload.cancelSeen; }); }, 10000));
                // The write is still held, so a window that closed without waiting for it would be
                // gone after this.
                pump (50);
                ASSERT_NE (window.getComponent(), nullptr) << "kept until the upload thread ends";
                EXPECT_EQ (uploadPage (wizard).statusText, "Stopping Update");
                // The count below stays at 1, so the second close neither asks again nor closes
                // the window early.
                escape();   // a second close while stopping asks nothing more
                pump (100);
                EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);

                // Lets the held write return. The window then closes by itself, with no further
                // key press.
                upload.release();
                ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, 10000));
            }

            EXPECT_FALSE (image.exists()) << "the window's wizard went with it";
            // The next run expects exactly one question, so those of this run must not be counted
            // with it.
            prompts.clear();
        }
    }

    //==============================================================================
    TEST_F (FirmwareUpdaterTest, ResultPagePixelsAndPageSnapshots)
    {
        ScopedVorletLook look (0);
        PexaGloveFirmwareUpdater wizard ("PG-0042", "v1.2.0");
        // No device may turn up while the page is drawn, or the snapshot would depend on the
        // machine.
        page<DeviceSpecificBeginComponent> (wizard, 0).portScanner.reset();
        saveSnapshot (renderSnapshot (wizard, 480, 170, 0), "firmware-updater-device-page");

        auto& result = page<ResultComponent> (wizard, 2);
        for (const int theme : { 0, 1 })
        {
            for (const bool success : { true, false })
            {
                wizard.resultMessage = success ? "" : "Firmware update failed.";
                // The theme is set before the colours are looked up, since the same colour numbers
                // give other values in the other theme.
                setUITheme (theme);
                const auto image = renderSnapshot (result, 432, 100, theme, 1.0f, getThemeColour (25, 32));
                saveSnapshot (image, juce::String ("firmware-updater-result-") + (success ? "ok" : "failed") + (theme ? "-light" : "-dark"));

                // Icon in the top 40 x 40 square and text in the row below it, both in the text colour.
                const auto colour = getThemeColour (41, 20);
                // Counts the pixels of an area that are close to the text colour, so that smoothed
                // edges may differ a little.
                auto count = [&] (juce::Rectangle<int> area)
                {
                    int n = 0;
                    for (int y = area.getY(); y < area.getBottom(); ++y)
                        for (int x = area.getX(); x < area.getRight(); ++x)
                        {
                            const auto p = image.getPixelAt (x, y);
                            // The three channel differences are added first and the sum is
                            // compared with 24. A pixel off by 7 in each channel adds up to 21 and
                            // counts; one off by 8 in each gives 24 and does not.
                            n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                                   + std::abs (p.getBlue() - colour.getBlue()) < 24 ? 1 : 0;
                        }
                    return n;
                };
                // The icon is centred: (432 - 40) / 2 = 196 from the left. The last of the three
                // checks looks beside it, where nothing may be drawn in the text colour.
                EXPECT_GT (count ({ 196, 10, 40, 40 }), 20) << theme << success;
                EXPECT_GT (count ({ 10, 60, 412, 40 }), 3) << theme << success;
                EXPECT_EQ (count ({ 10, 10, 150, 40 }), 0);
            }
        }

        auto& uploading = uploadPage (wizard);   // not entered: no upload starts
        // The third value of the progress steps, so the picture shows a state that occurs in a
        // real upload.
        uploading.progress = 0.488;
        uploading.progressBar.setTextToDisplay ("Waiting For Bootloader Mode");
        saveSnapshot (renderSnapshot (uploading, 432, 106, 0, 1.0f, getThemeColour (25, 32)), "firmware-updater-upload-page");
    }
}

namespace
{
    // The only run that uses the page's own scanner and a real mouse click; the write alone is
    // scripted.
    TEST_F (FirmwareUpdaterTest, TheUserPicksAGloveAndUpdatesItInARealWindow)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ScopedVorletLook look (0);

        // The name and serial number given here are what the list must show, so they have to reach
        // the page through the scan.
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove Right", "PG-0099" });
        ScriptedUpload upload ({ { "/dev/ttyACM9", vorlet::SerialPortKind::usbModem } }, { 0 });

        juce::Component::SafePointer<juce::Component> window (openFirmwareUpdaterWindow());
        auto* dialog = dynamic_cast<juce::DialogWindow*> (window.getComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Pexa Glove Firmware Update");
        auto& wizard = *dynamic_cast<PexaGloveFirmwareUpdater*> (dialog->getContentComponent());
        ASSERT_TRUE (pumpUntil ([&] { return wizard.isShowing() && wizard.getPeer() != nullptr; }));

        auto& begin = page<GenericBeginComponent> (wizard, 0);
        // Waits for the scanner to find the glove, which takes longer than a plain page change.
        ASSERT_TRUE (pumpUntil ([&] { return begin.deviceComboBox.getNumItems() == 1; }, 15000)) << "the glove on USB is listed";
        EXPECT_EQ (begin.deviceComboBox.getText(), "Pexa Glove Right [PG-0099]");
        pump (100);
        saveSnapshot (wizard.createComponentSnapshot (wizard.getLocalBounds()), "firmware-updater-generic-page");

        // Set before the click: the image is the placeholder, so the page asks before it goes on.
        prompts.answerOkCancel (true);   // write the test image
        // Screen coordinates, because the click comes from outside the program.
        const auto p = begin.updateButton.getScreenBounds().getCentre();
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 2); }, 20000));
        EXPECT_EQ (wizard.resultMessage, "");
        EXPECT_EQ (module.timesReceived ("bootloader"), 1);
        EXPECT_EQ (upload.triedPorts(), std::vector<std::string> { "/dev/ttyACM9" });
        // Here the page drops its scanner itself, the step that startUpload() does by hand in the
        // other tests.
        EXPECT_EQ (begin.portScanner, nullptr) << "the scanner let the ports go";
        pump (WizardComponent::slideMilliseconds + 200);
        saveSnapshot (wizard.createComponentSnapshot (wizard.getLocalBounds()), "firmware-updater-window-done");

        // Copied first: deleting the window also deletes the wizard, and the references to it and
        // to its page are invalid afterwards.
        const auto image = wizard.firmwareFile;
        delete window.getComponent();
        EXPECT_FALSE (image.exists()) << "closing deletes the built-in copy";
    }
}
