/*
 * Runs the two glove network wizards against fake gloves on pseudo-terminals, and checks the JSON
 * write commands that one of them sends. In a wizard test, the fixture plugs in fakes, scan()
 * drives the wizard's search while pumping messages, and configureGloves() then does its work
 * before it returns. Each test next compares what the fakes received, in exact order, with what
 * the completion page says. A scan has to come first, as configuring with an empty list ends in an
 * error. The discoverers behind the wizards outlive them, so each fixture lets the base TearDown
 * remove its discoverer before giving up the test ports.
 */
#include "SetupTestSupport.h"

#include "devices/ConnectionWatcher.h"
#include "gloves/FakeHalvoBoard.h"
#include "gloves/HalvoGloveDeviceManager.h"
#include "gloves/SensorModuleSupport.h"
#include "gloves/VantorDeviceManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"
#include "tools/setup/network/HalvoConfigurationComponent.h"
#include "tools/setup/network/PexaGloveNetworkSetupComponent.h"
#include "tools/setup/network/WriteCommands.h"
#include "ui/toolkit/ThemeColours.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlet::test;

namespace
{
    //==============================================================================
    TEST (WriteCommandTest, CommandsAreCompactJsonThatNodeParsesBackToTheValue)
    {
        EXPECT_EQ (vantor::makeWriteCommand ("wirelessMode", 1), "{\"wirelessMode\":1}");
        EXPECT_EQ (vantor::makeWriteCommand ("wiFiRegion", -42), "{\"wiFiRegion\":-42}");
        EXPECT_EQ (vantor::makeWriteCommand ("deviceName", "Pexa Glove Left"), "{\"deviceName\":\"Pexa Glove Left\"}");
        EXPECT_EQ (vantor::makeWriteCommand ("wiFiAPKey", juce::String()), "{\"wiFiAPKey\":\"\"}");
        // The value is a"b\c: the quote and the backslash each gain one backslash in the command.
        EXPECT_EQ (vantor::makeWriteCommand ("k", "a\"b\\c"), "{\"k\":\"a\\\"b\\\\c\"}");
        EXPECT_EQ (vantor::makeWriteCommand ("k", juce::String ("tab\there\nnl") + juce::String::charToString (1)),
                   "{\"k\":\"tab\\there\\nnl\\u0001\"}");

        // These cover the empty string, both characters that need a backslash, control characters,
        // UTF-8 of two, three and four bytes, and a text that is itself JSON and must stay a
        // string.
        const juce::String texts[] = { "", "Pexa Glove Left", "quote \" inside", "back\\slash", "ctl \x01\x1f\r\b\f",
                                       juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x8e\xb5"), "{\"json\":1}" };
        std::vector<std::string> lines;
        for (auto& text : texts)
        {
            const auto line = vantor::makeWriteCommand ("wiFiClientSsid", text);
            // A space may appear in the command just when the text holds one. This proves that the
            // writer adds no padding of its own, which matters because a write is confirmed by
            // comparing text.
            EXPECT_EQ (line.find (' ') == std::string::npos, ! text.containsChar (' ')) << line;
            const auto parsed = nlohmann::json::parse (line);
            EXPECT_EQ (parsed.size(), 1u);
            EXPECT_EQ (parsed["wiFiClientSsid"].get<std::string>(), text.toStdString()) << line;
            lines.push_back (line);
        }
        // The smallest int is written as a subtraction because 2147483648 does not fit an int
        // before the minus is applied. It goes last, so the check on the final printed line can
        // find it.
        for (int v : { 0, 1, -1, 2147483647, -2147483647 - 1 })
            lines.push_back (vantor::makeWriteCommand ("wirelessMode", v));

        // An outside parser takes each line, and reads the same values back.
        std::vector<std::string> command { "node", "-e",
            "for (const a of process.argv.slice(1)) { const o = JSON.parse(a); console.log(JSON.stringify(Object.values(o)[0])); }" };
        // With -e, node puts the extra arguments from argv[1] onwards, hence the slice(1). Every
        // line starts with a brace, so node does not take one for an option.
        command.insert (command.end(), lines.begin(), lines.end());
        const auto out = ChildProcess::run (command);
        juce::StringArray printed;
        printed.addLines (juce::String::fromUTF8 (out.c_str()));
        // Drops the blank entry a trailing newline could leave. The empty text survives this,
        // since node prints it as two quote characters, and so the count still comes to 7 texts +
        // 5 numbers = 12.
        printed.removeEmptyStrings();
        // One value gives one printed line, because JSON.stringify escapes any line break inside a
        // text. The assertion also guards the indexing below.
        ASSERT_EQ (printed.size(), (int) lines.size());
        EXPECT_EQ (printed[0], "\"\"");
        EXPECT_EQ (printed[(int) lines.size() - 1], "-2147483648");
    }

    TEST (WriteCommandTest, OnlyTheEchoAsSentConfirmsAWrite)
    {
        EXPECT_TRUE (vantor::writeConfirmed ({ "{\"wirelessMode\":1}" }, "wirelessMode", 1));
        // The same JSON with a space after the colon is refused: the echo is compared as text, not
        // by its parsed value.
        EXPECT_FALSE (vantor::writeConfirmed ({ "{\"wirelessMode\": 1}" }, "wirelessMode", 1));
        EXPECT_FALSE (vantor::writeConfirmed ({ "{\"wirelessMode\":2}" }, "wirelessMode", 1));
        // No reply at all counts as unconfirmed, which is how a silent glove comes to stop a run.
        EXPECT_FALSE (vantor::writeConfirmed ({}, "wirelessMode", 1));

        const juce::String tricky ("my \"net\" \\ here");
        EXPECT_TRUE (vantor::writeConfirmed ({ vantor::makeWriteCommand ("wiFiClientSsid", tricky) }, "wiFiClientSsid", tricky));
        EXPECT_FALSE (vantor::writeConfirmed ({ "{\"wiFiClientSsid\":\"my \"net\" \\ here\"}" }, "wiFiClientSsid", tricky))
            << "the unescaped text is no echo of the escaped one";
        EXPECT_TRUE (vantor::writeConfirmed ({ "{\"wiFiAPKey\":\"\"}" }, "wiFiAPKey", juce::String()));
        // A null is a different echo from the empty string, even though both could be read as "no
        // key".
        EXPECT_FALSE (vantor::writeConfirmed ({ "{\"wiFiAPKey\":null}" }, "wiFiAPKey", juce::String()));
    }

    //==============================================================================
    /** The non-ping lines a fake module was sent. */
    std::vector<std::string> writesTo (FakeSensorModule& module)
    {
        std::vector<std::string> lines;
        // The search is kept with its quotes, so it matches the JSON token and not a name that
        // happens to contain the word. Pings have to go because the tests compare whole lists, and
        // how many arrive depends on timing.
        for (auto& line : module.receivedLines())
            if (line.find ("\"ping\"") == std::string::npos)
                lines.push_back (line);
        return lines;
    }

    template <class Page>
    Page* pageOf (WizardComponent& wizard, int key);

    // Derives from WizardComponent so that its static functions can reach currentPage, pages and
    // overlay for the helpers below. No test creates one.
    struct WizardAccess : WizardComponent
    {
        static juce::Component* current (WizardComponent& w)          { return static_cast<WizardAccess&> (w).currentPage.get(); }
        static juce::Component* page (WizardComponent& w, int key)    { return static_cast<WizardAccess&> (w).pages[key].get(); }
        static juce::Component* overlayOf (WizardComponent& w)        { return static_cast<WizardAccess&> (w).overlay.get(); }
    };

    template <class Page>
    Page* pageOf (WizardComponent& wizard, int key)
    {
        // Gives null when the page under this key is absent or of another type. The callers
        // dereference the result unchecked, so key and Page must agree: here 0 is the begin page,
        // 1 the scan results, 2 the connection type and 4 the completion page.
        return dynamic_cast<Page*> (WizardAccess::page (wizard, key));
    }

    bool isShowing (WizardComponent& wizard, int key)
    {
        // Compares identity, not type. Two null pointers would also be equal, so ask just for keys
        // that have a page.
        return WizardAccess::current (wizard) == WizardAccess::page (wizard, key);
    }

    ConfigScreens::ProcessCompletionComponent& completion (WizardComponent& w)
    {
        // Both wizards keep their completion page under key 4, which lets the two fixtures share
        // this helper.
        return *pageOf<ConfigScreens::ProcessCompletionComponent> (w, 4);
    }

    class VantorNetworkSetupTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // Held until the base TearDown has run, so it is still there while the discoverer is
            // being deleted.
            ports = std::make_unique<AnnouncementPortForTest>();
        }

        void TearDown() override
        {
            DeviceThreadTest::TearDown();   // the device manager deletes the discoverer
            ports.reset();
        }

        /** Modules named "Pexa Glove A", "B", ... with serials "SN-A", ... on pseudo-terminals. */
        void plugIn (int count)
        {
            // Letters start again at 'A' on each call, so a second call within one test would
            // repeat names and serials.
            for (int i = 0; i < count; ++i)
            {
                const std::string letter (1, (char) ('A' + i));
                modules.push_back (std::make_unique<FakeSensorModule> (FakeSensorModule::Link::pseudoTerminal,
                                                                       FakeModuleIdentity { "USB", "Pexa Glove " + letter, "SN-" + letter }));
            }
        }

        /** "OK" on page 0, then the wait for the scan's results. */
        void scan (PexaGloveNetworkSetupComponent& wizard)
        {
            // Calling the handler directly runs it at once, without a real mouse event, so the
            // overlay can be checked on the very next line.
            pageOf<ConfigScreens::BeginComponent> (wizard, 0)->okButton.onClick();
            EXPECT_NE (WizardAccess::overlayOf (wizard), nullptr) << "the scanning overlay is up";
            // A failed ASSERT here returns from scan() alone; the calling test carries on with
            // whatever page is showing.
            ASSERT_TRUE (pumpUntil ([&] { return isShowing (wizard, 1); }, 10000));
            EXPECT_EQ (WizardAccess::overlayOf (wizard), nullptr);
        }

        RecordedSettings settings;
        std::unique_ptr<AnnouncementPortForTest> ports;
        // Fakes stay alive through TearDown, and are destroyed before ports and settings because
        // members go in reverse order.
        std::vector<std::unique_ptr<FakeSensorModule>> modules;
    };

    TEST_F (VantorNetworkSetupTest, AGloveNetworkMakesTheFirstGloveTheAccessPointTheOthersJoin)
    {
        plugIn (3);
        // Region 3 lies within 1-3, so it is expected to go out unchanged, unlike the 4 used in
        // the next test.
        settings.set ("HalvoConfigRouterRegion", 3);
        PexaGloveNetworkSetupComponent wizard;
        scan (wizard);

        auto& results = *pageOf<ConfigScreens::GloveScanResultsComponent> (wizard, 1);
        EXPECT_TRUE (results.glovesFound);
        EXPECT_EQ (results.message.getText(), "Gloves found:");
        EXPECT_EQ (results.list.rows.joinIntoString ("|"), "Pexa Glove A [SN-A]|Pexa Glove B [SN-B]|Pexa Glove C [SN-C]");
        EXPECT_FALSE (VantorDeviceManager::getInstance()->isPortScannerRunning()) << "the scan ended with the wait";

        // The click both picks the mode and runs the whole configuration, so the writes can be
        // compared straight afterwards without pumping.
        pageOf<ConfigScreens::ConnectionTypeSelectionComponent> (wizard, 2)->gloveNetworkButton.onClick();
        EXPECT_EQ (wizard.connectionMode, 1);

        // The first glove gets mode 2 and its own label as the network name, with an empty key.
        // The others get mode 1 and that same label as the network to join. The order is part of
        // the check: region, mode, name, key.
        EXPECT_EQ (writesTo (*modules[0]), (std::vector<std::string> { "{\"wiFiRegion\":3}", "{\"wirelessMode\":2}",
                                                                        "{\"wiFiAPSsid\":\"Pexa Glove A [SN-A]\"}", "{\"wiFiAPKey\":\"\"}" }));
        for (int i : { 1, 2 })
            EXPECT_EQ (writesTo (*modules[(size_t) i]), (std::vector<std::string> { "{\"wiFiRegion\":3}", "{\"wirelessMode\":1}",
                                                                                    "{\"wiFiClientSsid\":\"Pexa Glove A [SN-A]\"}",
                                                                                    "{\"wiFiClientKey\":\"\"}" }));

        auto& done = completion (wizard);
        EXPECT_TRUE (done.succeeded);
        EXPECT_EQ (done.message.getText(), "Gloves succesfully configured!");
        EXPECT_EQ (done.button.getButtonText(), "OK");
        EXPECT_TRUE (done.instructions.getText().contains ("\nPexa Glove A [SN-A]\n\n3. The LEDs on the glove(s)"));
        EXPECT_NE (wizard.connection, nullptr) << "the last glove's connection stays open until the next run";
    }

    TEST_F (VantorNetworkSetupTest, RouterModeSendsWhatWasTypedAndASilentGloveStopsTheRun)
    {
        plugIn (3);
        settings.set ("HalvoConfigRouterRegion", 4);
        PexaGloveNetworkSetupComponent wizard;
        scan (wizard);

        // Quotes and a backslash in the name show that typed text reaches the glove escaped, while
        // the instructions show it as typed.
        const juce::String typed ("Studio \"B\" \\ 5G");
        wizard.connectionMode = 2;
        wizard.ssid = typed;
        wizard.password = "";
        // Silenced after the scan, so the glove is in the list and fails during configuration
        // instead of going unnoticed in the search.
        modules[1]->setSilent (true);
        wizard.configureGloves();

        const std::vector<std::string> expected { "{\"wiFiRegion\":2}", "{\"wirelessMode\":1}",
                                                  "{\"wiFiClientSsid\":\"Studio \\\"B\\\" \\\\ 5G\"}", "{\"wiFiClientKey\":\"\"}" };
        EXPECT_EQ (writesTo (*modules[0]), expected) << "a region outside 1-3 is sent as 2";
        // The silent glove did get a write, so the run reached it and stopped for want of an echo.
        // The empty list of the third glove shows that nothing was sent past that point.
        EXPECT_FALSE (writesTo (*modules[1]).empty());
        EXPECT_TRUE (writesTo (*modules[2]).empty()) << "the glove after the failure is untouched";

        auto& done = completion (wizard);
        EXPECT_FALSE (done.succeeded);
        EXPECT_EQ (done.message.getText(), "Could not setup client for router mode");
        EXPECT_EQ (done.button.getButtonText(), "Restart");
        EXPECT_TRUE (done.instructions.getText().isEmpty());

        // Restart: page 0, a new search, and this time every glove answers.
        done.button.onClick();
        EXPECT_TRUE (pumpUntil ([&] { return isShowing (wizard, 0); }));
        // Has to come before the new search, which the glove must answer to be listed again.
        modules[1]->setSilent (false);
        scan (wizard);
        // The password is the one thing set again. The mode and the typed name must survive the
        // restart, as the client key below and the name in the instructions depend on them.
        wizard.password = "pa\"ss";
        wizard.configureGloves();
        EXPECT_EQ (writesTo (*modules[2]).back(), "{\"wiFiClientKey\":\"pa\\\"ss\"}");
        EXPECT_EQ (done.message.getText(), "Gloves succesfully configured!");
        // First and last occurrence both at 0 means exactly one copy, at the start: the page is
        // used twice in this test, and a second run must not add to an earlier text.
        EXPECT_EQ (done.instructions.getText().indexOf ("How to connect"), 0);
        EXPECT_EQ (done.instructions.getText().lastIndexOf ("How to connect"), 0) << "instructions once";
        EXPECT_TRUE (done.instructions.getText().contains (typed));
    }

    TEST_F (VantorNetworkSetupTest, OneGloveIsConfiguredAloneAndNoGloveIsAnError)
    {
        PexaGloveNetworkSetupComponent wizard;
        wizard.connectionMode = 2;
        // No search has run yet, so the list is empty and the run ends with an error before any
        // write.
        wizard.configureGloves();
        EXPECT_EQ (completion (wizard).message.getText(), "No gloves were available during configuration");

        scan (wizard);
        auto& results = *pageOf<ConfigScreens::GloveScanResultsComponent> (wizard, 1);
        EXPECT_FALSE (results.glovesFound);
        EXPECT_TRUE (results.message.getText().startsWith ("Error: No glove(s) found."));

        plugIn (1);
        results.scanAgainButton.onClick();
        // Waits on glovesFound because page 1 was already showing before the click, so isShowing()
        // could be true at once.
        ASSERT_TRUE (pumpUntil ([&] { return results.glovesFound; }, 10000));
        wizard.ssid = "";
        wizard.configureGloves();
        // No region was stored in this test, and 2 is sent. The empty name and key are still
        // written out, not skipped.
        EXPECT_EQ (writesTo (*modules[0]), (std::vector<std::string> { "{\"wiFiRegion\":2}", "{\"wirelessMode\":1}",
                                                                        "{\"wiFiClientSsid\":\"\"}", "{\"wiFiClientKey\":\"\"}" }));
        // One glove gives the singular wording; the runs with three say "Gloves".
        EXPECT_EQ (completion (wizard).message.getText(), "Glove succesfully configured!");
    }

    TEST_F (VantorNetworkSetupTest, ClosingDuringTheWaitStillEndsTheScan)
    {
        plugIn (1);
        auto wizard = std::make_unique<PexaGloveNetworkSetupComponent>();
        // Set by hand because the test calls the search directly. It must be true beforehand, or
        // the check after the wizard's destruction would prove nothing.
        gloveSetupScreenOpen = true;
        wizard->checkForConnectedGloves();
        auto* discoverer = VantorDeviceManager::getInstance();
        EXPECT_TRUE (discoverer->isPortScannerRunning());
        // Long enough to be inside the wait, short enough that the scan has not ended when the
        // wizard goes.
        pump (300);
        wizard.reset();
        EXPECT_FALSE (gloveSetupScreenOpen.load()) << "the kind lowers the set-up flag";
        EXPECT_TRUE (discoverer->isPortScannerRunning());
        // The scan's end does not hang on the wizard: with it destroyed, pumping messages alone
        // must bring the scanner to a stop.
        EXPECT_TRUE (pumpUntil ([&] { return ! discoverer->isPortScannerRunning(); }, 5000));
    }

    //==============================================================================
    class HalvoNetworkSetupTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // Two free ports keep the discoverer off ports that are in use on this machine. The
            // setting is static, so it outlasts the test and TearDown has to put 0, 0 back, once
            // the discoverer is gone.
            HalvoGloveDeviceManager::setPortsForTesting (freeUdpPort(), freeUdpPort());
        }

        void TearDown() override
        {
            DeviceThreadTest::TearDown();   // the device manager deletes the discoverer
            HalvoGloveDeviceManager::setPortsForTesting (0, 0);
        }

        /** Boards on pseudo-terminals answering "/ahoy" as "Pexa Glove (Left) - SERIAL0n". */
        void plugIn (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                auto board = std::make_unique<FakeHalvoBoard> (FakeHalvoBoard::Link::pseudoTerminal);
                board->setAnswer ("/ahoy", "Pexa Glove (Left) - SERIAL0" + std::to_string (i));
                boards.push_back (std::move (board));
            }
        }

        void scan (HalvoConfigurationComponent& wizard)
        {
            // Leaves page 1 first. On a repeated scan the wait would otherwise be met by the page
            // still showing from the scan before.
            wizard.showPage (0);
            wizard.checkForConnectedGloves();
            ASSERT_TRUE (pumpUntil ([&] { return isShowing (wizard, 1); }, 10000));
        }

        /** The board the wizard lists at `place`. The wizard lists boards in the order of
            their serial ports' names, which for pseudo-terminals depend on what the process
            opened before: not necessarily the order they were plugged in. */
        size_t indexListedAt (HalvoConfigurationComponent& wizard, size_t place)
        {
            const auto port = wizard.boards.at (place).settings.serialPortName;
            // The null check matters because one test destroys a board mid-run and leaves an empty
            // slot here.
            for (size_t i = 0; i < boards.size(); ++i)
                if (boards[i] != nullptr && boards[i]->portName() == port)
                    return i;
            // Marks the test as failed but still returns a usable index, so the caller goes on
            // with the first board instead of stopping.
            ADD_FAILURE() << "no board is on " << port;
            return 0;
        }

        FakeHalvoBoard& listedAt (HalvoConfigurationComponent& wizard, size_t place)
        {
            return *boards.at (indexListedAt (wizard, place));
        }

        /** The messages a board got as "address tags args" lines. */
        static std::vector<std::string> describe (FakeHalvoBoard& board)
        {
            std::vector<std::string> lines;
            for (auto& m : board.received())
            {
                std::string line = m.address;
                for (auto& a : m.arguments)
                {
                    line += " ";
                    line += a.typeTag;
                    // Arguments with other tags, such as T and F, carry their value in the tag and
                    // add nothing more. Floats get one decimal, so a capacity of 2600 reads
                    // "f2600.0".
                    if (a.typeTag == 'i')       line += std::to_string (a.value.i32);
                    else if (a.typeTag == 'f')  line += juce::String (a.value.f32, 1).toStdString();
                    else if (a.typeTag == 's')  line += "\"" + a.stringValue + "\"";
                }
                lines.push_back (line);
            }
            return lines;
        }

        /** The messages after the board-information queries (the network list and the reset). */
        static std::vector<std::string> networkPart (FakeHalvoBoard& board)
        {
            // After the last hand query: a slow run may ask twice.
            auto all = describe (board);
            // The search runs backwards to the last hand query, and base() of a reverse iterator
            // points one past the element found, so the result starts with the message after it.
            // It is empty both when no query was sent and when nothing followed the last one.
            auto it = std::find (all.rbegin(), all.rend(), "/glove/left");
            return it == all.rend() ? std::vector<std::string>() : std::vector<std::string> (it.base(), all.end());
        }

        RecordedSettings settings;
        std::vector<std::unique_ptr<FakeHalvoBoard>> boards;
    };

    TEST_F (HalvoNetworkSetupTest, RouterModeWritesEveryBoardAndResetsEachOnce)
    {
        plugIn (2);
        // This board reports the right hand, so "Pexa Glove (Right)" must be written to it
        // although plugIn() had it answer "/ahoy" as left.
        boards[1]->setLeftHand (false);
        settings.set ("HalvoConfigRouterRegion", 7);
        // The value goes out inverted: 1 here is expected as "/ahrs/magnetometer i0" below, and 0
        // in the next test as i1.
        settings.set ("HalvoGloveEnableMagnetometer", 1);

        HalvoConfigurationComponent wizard;
        scan (wizard);

        // A board heard on the network is listed by the discoverer but not configured.
        HalvoGloveDeviceManager::getInstance()->addOrUpdateUDPDevice ("Pexa Glove (Right)", "NETWORK1",
                                                                       juce::IPAddress ("127.0.0.1"), 9, 9);
        scan (wizard);
        ASSERT_EQ (wizard.boards.size(), 2u);
        EXPECT_EQ (pageOf<ConfigScreens::GloveScanResultsComponent> (wizard, 1)->list.rows.size(), 2);

        wizard.connectionMode = 2;
        wizard.ssid = "Stage";
        wizard.password = "";
        wizard.configureGloves();

        EXPECT_EQ (completion (wizard).message.getText(), "Gloves succesfully configured!");
        EXPECT_TRUE (completion (wizard).instructions.getText().contains ("3. The white light"));

        auto all = describe (*boards[0]);
        // The discovery queries are taken out because their number depends on how the searches
        // went; the order of the rest is fixed.
        all.erase (std::remove (all.begin(), all.end(), "/ahoy"), all.end());
        const std::vector<std::string> settingsList { "/default", "/wifi/throughput F", "/rate/temperature f0.0",
                                                      "/rate/humidity f0.0", "/auxserial/baud i921600", "/auxserial/rtscts T",
                                                      "/auxserial/passthrough T", "/battery/capacity f2600.0",
                                                      "/ahrs/magnetometer i0", "/apply" };
        // Must stop the test if too few messages came, since the next line builds a range of that
        // length from the start. Just this leading part is compared; the network part is checked
        // separately.
        ASSERT_GE (all.size(), settingsList.size());
        EXPECT_EQ (std::vector<std::string> (all.begin(), all.begin() + (long) settingsList.size()), settingsList);

        // Each board sends to 8001 + its place in the wizard's list, which follows the
        // serial ports' names (those of pseudo-terminals depend on what the process opened before).
        auto sendPortOf = [&wizard] (const char* hand)
        {
            for (size_t i = 0; i < wizard.boards.size(); ++i)
                if (wizard.boards[i].hand == hand)
                    return "/wifi/send/port i" + std::to_string (8001 + i);
            return std::string ("no board for that hand");
        };
        // Region 7 is outside 1-3 and goes out as 2. The empty password adds no message, unlike
        // the empty key the other wizard writes. The reset comes last and once, after every
        // setting.
        EXPECT_EQ (networkPart (*boards[0]), (std::vector<std::string> { "/name s\"Pexa Glove (Left)\"", "/wifi/region i2",
                                                                          "/wifi/mode i1", "/wifi/client/ssid s\"Stage\"",
                                                                          sendPortOf ("left"), "/mute", "/reset" }));
        EXPECT_EQ (networkPart (*boards[1]), (std::vector<std::string> { "/name s\"Pexa Glove (Right)\"", "/wifi/region i2",
                                                                          "/wifi/mode i1", "/wifi/client/ssid s\"Stage\"",
                                                                          sendPortOf ("right"), "/mute", "/reset" }));
    }

    TEST_F (HalvoNetworkSetupTest, AGloveNetworkReadsTheHostsNameForTheOthers)
    {
        plugIn (3);
        settings.set ("HalvoConfigRouterRegion", 1);
        settings.set ("HalvoGloveEnableMagnetometer", 0);

        HalvoConfigurationComponent wizard;
        scan (wizard);
        ASSERT_EQ (wizard.boards.size(), 3u);

        // The first board listed makes the network.
        auto& hostBoard = listedAt (wizard, 0);
        // Set after the scan, because which board is listed first, and so becomes the host, is not
        // known before.
        hostBoard.setAnswer ("/wifi/ap/ssid", "Halvo-7F3A");
        wizard.connectionMode = 1;
        // No list below holds a key message, which shows that a typed password plays no part in
        // this mode.
        wizard.password = "ignored";
        wizard.configureGloves();

        EXPECT_EQ (completion (wizard).message.getText(), "Gloves succesfully configured!");
        EXPECT_TRUE (completion (wizard).instructions.getText().contains ("\nHalvo-7F3A\n"));
        EXPECT_EQ (hostBoard.timesReceived ("/ahrs/magnetometer"), 1);
        const auto hostAll = describe (hostBoard);
        EXPECT_NE (std::find (hostAll.begin(), hostAll.end(), "/ahrs/magnetometer i1"), hostAll.end());

        auto host = networkPart (hostBoard);
        // The host gets a band where the others get a mode and a network name. Its own name is
        // read back before its reset, for the others to join.
        EXPECT_EQ (host, (std::vector<std::string> { "/name s\"Pexa Glove (Left)\"", "/wifi/region i1", "/wifi/ap/band i1",
                                                     "/wifi/send/port i8001", "/mute", "/wifi/ap/ssid", "/reset" }));
        // The port follows the place in the list: 8001 + 1 = 8002 and 8001 + 2 = 8003.
        for (int n : { 1, 2 })
            EXPECT_EQ (networkPart (listedAt (wizard, (size_t) n)),
                       (std::vector<std::string> { "/name s\"Pexa Glove (Left)\"", "/wifi/region i1", "/wifi/mode i1",
                                                   "/wifi/client/ssid s\"Halvo-7F3A\"",
                                                   "/wifi/send/port i" + std::to_string (8001 + n), "/mute", "/reset" }));
    }

    TEST_F (HalvoNetworkSetupTest, EachFailureStopsTheRunWithItsText)
    {
        plugIn (2);
        HalvoConfigurationComponent wizard;
        wizard.configureGloves();
        EXPECT_EQ (completion (wizard).message.getText(), "No gloves were available during configuration");

        scan (wizard);
        ASSERT_EQ (wizard.boards.size(), 2u);
        const auto name1 = wizard.boards[1].settings.label;
        // These refer to the fakes and not to the wizard's entries, so they stay valid when the
        // later search rebuilds its list. The ports do not change, so neither does the order.
        auto& first = listedAt (wizard, 0);
        auto& second = listedAt (wizard, 1);

        // The host's name comes back as a number: nothing is reset.
        first.setAnswer ("/wifi/ap/ssid", [] { OscMessage m ("/wifi/ap/ssid"); m.addInt32 (5); return m; }());
        // Mode 1 is needed to reach this failure: the router-mode lists above contain no query for
        // the host's name.
        wizard.connectionMode = 1;
        wizard.configureGloves();
        EXPECT_EQ (completion (wizard).message.getText(), "Error reading SSID from the host glove");
        EXPECT_EQ (first.timesReceived ("/reset") + second.timesReceived ("/reset"), 0);
        EXPECT_TRUE (networkPart (second).empty()) << "later boards untouched";

        // Board information missing (after a new search: a search starts the texts empty).
        scan (wizard);
        // A number where a text is expected, on the second board, so the first passes and the
        // error must name the second.
        second.setAnswer ("/firmware", [] { OscMessage m ("/firmware"); m.addInt32 (2); return m; }());
        wizard.connectionMode = 2;
        wizard.configureGloves();
        EXPECT_EQ (completion (wizard).message.getText(), "Error reading lattix info for: " + name1);
        EXPECT_FALSE (completion (wizard).succeeded);

        // A silent board: about 1.2 s on the first message, then the run stops.
        first.setSilent (true);
        const auto started = juce::Time::getMillisecondCounter();
        // The second board still gives its bad firmware answer, but the run must fail on the first
        // board before getting there, as the label in the message shows.
        wizard.configureGloves();
        // Unsigned subtraction gives the right length even if the millisecond counter wraps in
        // between.
        const auto took = juce::Time::getMillisecondCounter() - started;
        EXPECT_EQ (completion (wizard).message.getText(), "Error sending glove configuration messages: " + wizard.boards[0].settings.label);
        EXPECT_GE (took, 1100u);
        // The upper limit tells stopping at once from trying on: ten settings messages at about
        // 1.2 s each would take some 12 s.
        EXPECT_LT (took, 8000u);
    }

    TEST_F (HalvoNetworkSetupTest, ABoardGoneBeforeItsResetIsNamedInTheSuccess)
    {
        plugIn (2);
        HalvoConfigurationComponent wizard;
        scan (wizard);
        ASSERT_EQ (wizard.boards.size(), 2u);
        const auto gone = wizard.boards[1].settings.label;
        // Looked up while the board exists; once its slot is empty, indexListedAt() could no
        // longer find it.
        const auto goneIndex = indexListedAt (wizard, 1);
        auto& stays = listedAt (wizard, 0);

        // The hook runs between the writes and the resets, so the board takes all its settings and
        // then vanishes before it can be reset.
        wizard.beforeResetsForTesting = [&] { boards[goneIndex].reset(); };
        wizard.connectionMode = 2;
        wizard.ssid = "Stage";
        wizard.configureGloves();

        auto& done = completion (wizard);
        // A missed reset does not turn the run into a failure, since the settings were already
        // written. The success text is followed by a note naming the board, hence startsWith and
        // not equality.
        EXPECT_TRUE (done.succeeded);
        EXPECT_EQ (done.button.getButtonText(), "OK");
        EXPECT_TRUE (done.message.getText().startsWith ("Gloves succesfully configured!"));
        EXPECT_TRUE (done.message.getText().contains ("Could not reset " + gone)) << done.message.getText();
        EXPECT_EQ (stays.timesReceived ("/reset"), 1);
    }
}
