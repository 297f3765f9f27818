/*
 * Runs the Wi-Fi analyser window against a scripted scanner, so a test decides what a scan returns
 * and when. A test queues text in the form of an `iw` scan dump, the scanner's scan call takes the
 * parsed list, and the window receives it through the message loop. The script is shared between
 * the test and the scanners the factory builds, under one mutex, and its counters let a test wait
 * for a scan to begin or to be answered before it acts. One test checks the graph's arithmetic
 * alone, and the last one works the window with the real pointer on an X display.
 */
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "tools/setup/wifi/WifiAnalyserComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace
{
    using namespace vorlet;
    using namespace vorlet::test;

    /** What the analyser's scanner answers, one list per scan, given by the test; a scan
        without an answer waits (a hung scan) until cancelled. */
    struct ScanScript
    {
        // Queues one scan's list. The text goes through the scanner's own parser, so the dump
        // format is exercised as well. Lists are taken in the order given and stay queued until a
        // scan asks, so a test may answer before the scan has begun.
        void answer (const std::string& iwText)
        {
            const std::lock_guard<std::mutex> l (lock);
            answers.push_back (WifiScanner::parseIwScanDump (iwText));
            changed.notify_all();
        }

        // Counts scans at their start, before they wait for a list. A test that has to act while a
        // scan is hanging waits for this number.
        int scans()         { const std::lock_guard<std::mutex> l (lock); return started; }
        // Counts just the scans that took a list from the queue; a cancelled or timed-out scan
        // raises started but not this. With scans() at 2 and answered() at 1, the second scan has
        // not been given a list.
        int answered()      { const std::lock_guard<std::mutex> l (lock); return finished; }
        bool wasCancelled() { const std::lock_guard<std::mutex> l (lock); return cancelled; }

        // Guards the fields below, which the test and the scanning thread both use. A test that
        // sets unavailableReason directly must take it too.
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<ScannedNetwork>> answers;
        juce::String unavailableReason;
        int started = 0, finished = 0;
        bool cancelled = false;
    };

    class ScriptedScanner : public WifiScanner
    {
    public:
        // Shares ownership of the script, so the state stays valid for a scan that is still
        // running when the test lets go of it.
        explicit ScriptedScanner (std::shared_ptr<ScanScript> s) : script (std::move (s)) {}

        std::vector<ScannedNetwork> scan (juce::String&) override
        {
            std::unique_lock<std::mutex> l (script->lock);
            // Raised before the wait, so the test can see a scan that hangs.
            ++script->started;
            // The wait releases the mutex, which lets answer() and cancel() in. The condition is
            // tested first, so a list already queued is returned at once. The 120 seconds bound a
            // run in which neither an answer nor a cancel comes.
            script->changed.wait_for (l, std::chrono::seconds (120),
                                      [this] { return script->cancelled || ! script->answers.empty(); });
            // Cancelling wins over a queued list: the list stays in the queue and finished is not
            // raised.
            if (script->cancelled || script->answers.empty())
                return {};
            auto list = std::move (script->answers.front());
            script->answers.pop_front();
            ++script->finished;
            return list;
        }

        juce::String getUnavailableReason() override
        {
            const std::lock_guard<std::mutex> l (script->lock);
            return script->unavailableReason;
        }

        // The flag stays set in the shared script, so a later scan, even by another scanner,
        // returns empty at once until the test clears it.
        void cancel() override
        {
            const std::lock_guard<std::mutex> l (script->lock);
            script->cancelled = true;
            script->changed.notify_all();
        }

    private:
        std::shared_ptr<ScanScript> script;
    };

    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // Allows a difference of 2 in red, green and blue, which absorbs rounding when colours are
    // blended. Alpha is not compared.
    bool closeTo (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
            && std::abs (a.getBlue() - b.getBlue()) <= 2;
    }

    // One network in the layout of an `iw` scan dump. It ends in a newline, so several can be
    // joined into one scan. The hardware address is the same throughout, so the tests tell entries
    // apart by name and channel. For example, -60 and 36 give a signal of -60.00 dBm on channel
    // 36.
    std::string bss (const std::string& ssid, int rssi, int channel)
    {
        return "BSS 00:11:22:33:44:55(on wlan0)\n\tsignal: " + std::to_string (rssi) + ".00 dBm\n\tSSID: " + ssid
             + "\n\tDS Parameter set: channel " + std::to_string (channel) + "\n";
    }

    class WifiAnalyserTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            // The lambda keeps its own shared pointer to the script, so whatever scanner the
            // window creates follows the script of the running test.
            WifiScanner::setFactoryForTesting ([s = script] { return std::make_unique<ScriptedScanner> (s); });
            // A short interval, so that the next scan follows soon after an answered one. The
            // tests that need a second scan would otherwise wait seconds for it.
            WifiAnalyserComponent::scanIntervalMs = 100;
        }

        // The factory and the interval are static and outlive the test, so both are put back for
        // the tests that follow.
        void TearDown() override
        {
            WifiScanner::setFactoryForTesting (nullptr);
            WifiAnalyserComponent::scanIntervalMs = 5200;
            VorletTest::TearDown();
        }

        std::shared_ptr<ScanScript> script = std::make_shared<ScanScript>();
    };

    //==============================================================================
    TEST (WifiGraph, HeightsChannelsAndColours)
    {
        using G = NetworkStrengthGraph;
        // The three values fit 2 * (dBm + 100) held to 0..100: -60 gives 80, -40 would give 120
        // and is cut to 100, and -110 would give -20 and is raised to 0.
        EXPECT_EQ (G::signalQuality (-60), 80);
        EXPECT_EQ (G::signalQuality (-40), 100);
        EXPECT_EQ (G::signalQuality (-110), 0);
        EXPECT_EQ (G::baseline (500), 450);
        // Four pixels of height per percent: 450 - 4 * 80 = 130.
        EXPECT_EQ (G::baseline (500) - 4 * G::signalQuality (-60), 130);   // a 320-pixel apex

        const auto low = G::channelsOf (false);
        EXPECT_EQ (low.front(), 1);
        EXPECT_EQ (low.back(), 13);
        // A channel without a place on the axis gives -1, as 14 does here and 149 and 66 do below.
        EXPECT_EQ (G::channelPosition (14, false, 2644), -1);
        EXPECT_EQ (G::channelPosition (1, false, 2644), 42);
        EXPECT_EQ (G::channelPosition (36, true, 2644), 42);
        // Positions are slot centres: a margin of 10, 64 pixels per slot and 32 to the middle. The
        // expected values fit one slot per even channel: 36 to 64 fill slots 0 to 14, so 100 takes
        // slot 15 and 144 slot 37.
        EXPECT_EQ (G::channelPosition (38, true, 2644), 106);
        EXPECT_EQ (G::channelPosition (100, true, 2644), 10 + 15 * 64 + 32);
        EXPECT_EQ (G::channelPosition (144, true, 2644), 10 + 37 * 64 + 32);
        EXPECT_EQ (G::channelPosition (149, true, 2644), -1);
        EXPECT_EQ (G::channelPosition (66, true, 2644), -1);

        // The fixed seed makes the 200 colours the same in every run, so a failure can be
        // repeated.
        juce::Random random (1);
        for (int i = 0; i < 200; ++i)
        {
            const auto c = G::randomColour (random);
            EXPECT_EQ (c.getAlpha(), 255);
            EXPECT_GE (juce::jmin (c.getRed(), c.getGreen(), c.getBlue()), 1);
        }
    }

    TEST_F (WifiAnalyserTest, ScansDrawTheBandsNetworksOneColourPerName)
    {
        ScopedVorletLook look (0);
        WifiAnalyserComponent analyser;
        EXPECT_EQ (analyser.getWidth(), 1000);
        EXPECT_EQ (analyser.getHeight(), 600);
        EXPECT_EQ (analyser.bandChooser.getSelectedId(), 2);
        EXPECT_EQ (analyser.bandChooser.getBounds(), juce::Rectangle<int> (892, 10, 100, 20));
        EXPECT_EQ (analyser.viewport.getBounds(), juce::Rectangle<int> (8, 40, 984, 500));
        EXPECT_EQ (analyser.axisTitle.getBounds(), juce::Rectangle<int> (8, 550, 984, 20));
        EXPECT_EQ (analyser.axisTitle.getText(), "Wi-Fi Channel");
        EXPECT_EQ (analyser.graph.getWidth(), 2644);
        // Constructing the window is enough to start scanning. The scan now hangs for want of an
        // answer, which holds the loading state still for the snapshot.
        ASSERT_TRUE (waitFor ([&] { return script->scans() == 1; }));
        EXPECT_EQ (analyser.scanResults, nullptr);
        saveSnapshot (renderSnapshot (analyser, 1000, 600, 0), "wifi-analyser-loading");

        // Covers a repeated name, a signal below the visible range, a channel without a slot in
        // the graph (149) and one from the other band (6).
        script->answer (bss ("Studio", -60, 36) + bss ("Lobby", -40, 44) + bss ("Studio", -75, 60)
                        + bss ("Far", -110, 40) + bss ("High", -50, 149) + bss ("Old", -50, 6));
        ASSERT_TRUE (pumpUntil ([&] { return analyser.scanResults != nullptr; }));

        std::vector<int> channels;
        for (auto& n : *analyser.scanResults)
            channels.push_back (n.channel);
        // The order of the dump is kept. Channel 149 stays in the results although the graph has
        // no position for it.
        EXPECT_EQ (channels, (std::vector<int> { 36, 44, 60, 40, 149 }));   // 6 is no 5 GHz channel
        // Five entries are left with four names: Studio, Lobby, Far and High. Old was filtered out
        // before it could get a colour.
        EXPECT_EQ (analyser.graph.colourAssociations.getNumChildren(), 4);   // Studio once
        EXPECT_TRUE (analyser.graph.colourAssociations.getChild (0)["Colour"].toString().matchesWildcard ("ff??????", false));

        auto image = renderSnapshot (analyser, 1000, 600, 0);
        saveSnapshot (image, "wifi-analyser-5ghz");

        // Graph pixels: the viewport starts at (8, 40) and shows the graph from x 0.
        const auto origin = analyser.viewport.getPosition();
        const auto studio = analyser.graph.getColourFor ("Studio");
        // Channel 36 is centred on x 42. This sample lies 20 pixels to its left and at y 100,
        // above the apex at 450 - 320 = 130, so it shows the bare background.
        const auto background = image.getPixelAt (origin.x + 42 - 20, origin.y + 100);
        const int apex = NetworkStrengthGraph::baseline (500) - 320;
        // Inside the Studio triangle, clear of its outline: the colour over the background at 0x66.
        const auto inside = image.getPixelAt (origin.x + 42, origin.y + apex + 100);
        EXPECT_TRUE (closeTo (inside, background.overlaidWith (studio.withAlpha ((juce::uint8) 0x66))))
            << inside.toString() << " " << studio.toString();
        // Its outline in the opaque colour, at the apex.
        EXPECT_TRUE (closeTo (image.getPixelAt (origin.x + 42, origin.y + apex + 2), studio));
        // Above the apex (past the label), nothing.
        EXPECT_EQ (argb (image.getPixelAt (origin.x + 42, origin.y + apex - 40)), argb (background));
        // The flat triangle at 0 % lies on the baseline under its label; nothing of it stands higher.
        const int far = NetworkStrengthGraph::channelPosition (40, true, 2644);
        const int base = NetworkStrengthGraph::baseline (500);
        // Channel 40 is the third slot, centred on 10 + 2 * 64 + 32 = 170. The sample is 20 pixels
        // to the right of that, on the baseline at 450.
        EXPECT_TRUE (closeTo (image.getPixelAt (origin.x + far + 20, origin.y + base), analyser.graph.getColourFor ("Far")));
        EXPECT_EQ (argb (image.getPixelAt (origin.x + far + 20, origin.y + base - 30)), argb (background));
    }

    TEST_F (WifiAnalyserTest, SwitchingTheBandShowsLoadingUntilAScanOfTheNewBand)
    {
        WifiAnalyserComponent analyser;
        script->answer (bss ("Studio", -60, 36));
        ASSERT_TRUE (pumpUntil ([&] { return analyser.scanResults != nullptr; }));
        // The second scan has to be hanging before the band changes; otherwise it could start on
        // the new band and the stale result would not be tested.
        ASSERT_TRUE (waitFor ([&] { return script->scans() == 2; }));   // the next scan began on 5 GHz

        // The synchronous notification runs the change handler inside this call, so the next lines
        // can check its effect without pumping.
        analyser.bandChooser.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_FALSE (analyser.is5GHz.load());
        EXPECT_EQ (analyser.scanResults, nullptr);

        // The scan that began before the change describes the other band: dropped.
        script->answer (bss ("Studio", -60, 36));
        ASSERT_TRUE (pumpUntil ([&] { return script->answered() == 2; }));
        // answered() shows just that the scanner handed the list over. The pump gives a wrongly
        // accepted list time to arrive before the results are checked to be still null.
        pump (300);
        EXPECT_EQ (analyser.scanResults, nullptr);

        script->answer (bss ("Low", -50, 13) + bss ("Japan", -50, 14) + bss ("Studio", -60, 36));
        ASSERT_TRUE (pumpUntil ([&] { return analyser.scanResults != nullptr; }));
        ASSERT_EQ (analyser.scanResults->size(), 1u);
        EXPECT_EQ ((*analyser.scanResults)[0].channel, 13);   // 14 never, 36 not in this band
        // Studio keeps its colour from the first band and Low adds one. Japan gets none, since
        // channel 14 was filtered out.
        EXPECT_EQ (analyser.graph.colourAssociations.getNumChildren(), 2);

        // An empty scan keeps the picture.
        script->answer ("");
        // The fourth list is the empty one, after the 5 GHz list, the stale list and the one for
        // the new band.
        ASSERT_TRUE (pumpUntil ([&] { return script->answered() == 4; }));
        pump (200);
        ASSERT_NE (analyser.scanResults, nullptr);
        EXPECT_EQ (analyser.scanResults->size(), 1u);
    }

    TEST_F (WifiAnalyserTest, WithoutAScanningToolTheWindowSaysWhichItNeeds)
    {
        {
            // Set before the window exists, because its first scan may begin at once. The block
            // ends before answer() is called, which locks the same non-recursive mutex and would
            // otherwise deadlock.
            const std::lock_guard<std::mutex> l (script->lock);
            script->unavailableReason = LinuxWifiScanner::missingToolsReason;
        }

        ScopedVorletLook look (0);
        WifiAnalyserComponent analyser;
        script->answer ("");
        ASSERT_TRUE (pumpUntil ([&] { return analyser.unavailableReason.isNotEmpty(); }));
        EXPECT_EQ (analyser.unavailableReason, LinuxWifiScanner::missingToolsReason);
        saveSnapshot (renderSnapshot (analyser, 1000, 600, 0), "wifi-analyser-no-tool");
        saveSnapshot (renderSnapshot (analyser, 1000, 600, 1), "wifi-analyser-no-tool-light");

        // Once a tool is there, the scans' own picture returns.
        {
            const std::lock_guard<std::mutex> l (script->lock);
            script->unavailableReason.clear();
        }
        script->answer ("");
        ASSERT_TRUE (pumpUntil ([&] { return analyser.unavailableReason.isEmpty(); }));
    }

    TEST_F (WifiAnalyserTest, ClosingDropsLateResultsAndDoesNotWaitForAHungScan)
    {
        {
            auto analyser = std::make_unique<WifiAnalyserComponent>();
            ASSERT_TRUE (waitFor ([&] { return script->scans() == 1; }));
            script->answer (bss ("Studio", -60, 36));
            // Waits without running the message loop, so that the posted result is still pending
            // when the window is destroyed.
            ASSERT_TRUE (waitFor ([&] { return script->answered() == 1; }));
            juce::Thread::sleep (100);   // the result is posted, not yet taken over
            analyser.reset();
            pump (200);                  // the post finds no window and drops the list
        }

        {
            const std::lock_guard<std::mutex> l (script->lock);
            // Closing the first window cancelled the shared script. Without this reset the new
            // window's scans would return empty at once and none would hang.
            script->cancelled = false;
        }
        auto analyser = std::make_unique<WifiAnalyserComponent>();
        // At least 2 and not exactly 2, because the first window may have begun another scan
        // during the sleep.
        ASSERT_TRUE (waitFor ([&] { return script->scans() >= 2; }));   // hangs: no answer given
        const auto started = juce::Time::getMillisecondCounter();
        analyser.reset();
        EXPECT_TRUE (script->wasCancelled());
        // The limit is far below the scripted scan's 120 seconds, so a destructor that sat the
        // scan out would fail here.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);
    }

    //==============================================================================
    TEST_F (WifiAnalyserTest, SwitchTheBandOnARealScreen)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";

        ScopedVorletLook look (0);
        WifiAnalyserComponent analyser;
        analyser.setTopLeftPosition (40, 40);
        analyser.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        analyser.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return analyser.isShowing() && analyser.getPeer() != nullptr; }));

        script->answer (bss ("Studio", -60, 36) + bss ("Lobby", -45, 52) + bss ("Stage Left", -70, 100)
                        + bss ("Studio", -66, 112));
        ASSERT_TRUE (pumpUntil ([&] { return analyser.scanResults != nullptr; }));
        pump (300);
        saveSnapshot (analyser.createComponentSnapshot (analyser.getLocalBounds()), "wifi-analyser-window-5ghz");

        // Open the chooser and pick "2.4 GHz", the first item of its menu.
        const auto combo = analyser.bandChooser.getScreenBounds().getCentre();
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (combo.x), std::to_string (combo.y), "click", "1" });
        juce::Component* menu = nullptr;
        // JUCE shows the chooser's menu as a modal component, and index 0 is the frontmost one.
        // The menu appears some time after the click, hence the wait.
        ASSERT_TRUE (pumpUntil ([&]
        {
            auto* modal = juce::ModalComponentManager::getInstance();
            menu = modal->getNumModalComponents() > 0 ? modal->getModalComponent (0) : nullptr;
            return menu != nullptr && menu->isShowing();
        }));
        pump (300);
        // Halfway across and 14 pixels below the menu's top edge, which falls on the first item.
        const auto first = menu->getScreenBounds().getTopLeft() + juce::Point<int> (menu->getWidth() / 2, 14);
        // Move and click are separate steps with a pump between them, so the menu has seen the
        // pointer over the item before the button goes down.
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (first.x), std::to_string (first.y) });
        pump (200);
        ChildProcess::run ({ "xdotool", "click", "1" });

        ASSERT_TRUE (pumpUntil ([&] { return analyser.bandChooser.getSelectedId() == 1; }));
        EXPECT_FALSE (analyser.is5GHz.load());
        EXPECT_EQ (analyser.scanResults, nullptr);
        pump (200);
        saveSnapshot (analyser.createComponentSnapshot (analyser.getLocalBounds()), "wifi-analyser-window-loading");

        // The first list goes to the scan still running for 5 GHz (and is filtered away).
        for (int i = 0; i < 2; ++i)
            script->answer (bss ("Studio", -60, 1) + bss ("Lobby", -52, 6) + bss ("Upstairs", -81, 11));
        ASSERT_TRUE (pumpUntil ([&] { return analyser.scanResults != nullptr; }));
        pump (300);
        saveSnapshot (analyser.createComponentSnapshot (analyser.getLocalBounds()), "wifi-analyser-window-2ghz");
    }
}
