/*
 * Tests the connection statistics window against an analyser whose tick counter and wall clock are
 * plain numbers held by the fixture. Each call of record() adds packets, moves the clocks on by a
 * second and ticks, which leaves a history entry for the graphs to draw and the CSV export to
 * write. The axis arithmetic is checked through static functions, layout and curves through
 * component bounds and rendered pixels, and the export through scripted prompts and a temporary
 * folder. The last two tests remove the device while its window is open and drive the window with
 * xdotool on a virtual display.
 */
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdlib>
#include <ctime>

namespace
{
    using namespace vorlet::test;
    using Graph = ConnectionStatisticGraph;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** How far `pixel` lies from `background` towards `colour` (1 = all the way), on the
        channel where the two differ most: a 1-pixel curve on whole coordinates covers two
        rows half each. */
    float mixOf (juce::Colour pixel, juce::Colour background, juce::Colour colour)
    {
        // One row per channel, holding the pixel, the background and the full colour in that
        // order; the indices 0, 1 and 2 below rely on it.
        const int channels[3][3] = { { pixel.getRed(), background.getRed(), colour.getRed() },
                                     { pixel.getGreen(), background.getGreen(), colour.getGreen() },
                                     { pixel.getBlue(), background.getBlue(), colour.getBlue() } };
        int best = 0;
        // The channel with the widest span between background and colour gives the finest scale,
        // so rounding in the drawn pixel matters least. A tie keeps the earlier channel.
        for (int i = 1; i < 3; ++i)
            if (std::abs (channels[i][2] - channels[i][1]) > std::abs (channels[best][2] - channels[best][1]))
                best = i;
        const auto& c = channels[best];
        // With a background of 20, a colour of 220 and a pixel of 120 this gives 100 / 200 = 0.5.
        // Equal background and colour would divide by zero, so they count as no mix at all.
        return c[2] == c[1] ? 0.0f : (float) (c[0] - c[1]) / (float) (c[2] - c[1]);
    }

    /** The local time zone for one test. */
    struct ScopedTimeZone
    {
        // TZ belongs to the whole process, so the old value is kept and put back by the
        // destructor. Two of these must be nested, not overlapped, or the wrong zone is restored.
        explicit ScopedTimeZone (const char* zone)
        {
            // The text is copied at once because the pointer from getenv may no longer be valid
            // after setenv. The C library takes up a new TZ reliably only after tzset.
            if (auto* old = std::getenv ("TZ"))
                previous = old;
            ::setenv ("TZ", zone, 1);
            ::tzset();
        }

        ~ScopedTimeZone()
        {
            // An empty string stands for a TZ that was not set, so the variable is removed again
            // rather than set to nothing.
            if (previous.empty()) ::unsetenv ("TZ");
            else                  ::setenv ("TZ", previous.c_str(), 1);
            ::tzset();
        }

        std::string previous;
    };

    /** A device with an analyser whose clocks the test moves. */
    class ConnectionWindowTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            device = addFakeDevice (1);
            auto tree = device->getValueTree();
            // This name comes back in the window title and, with its space turned into an
            // underscore, in the exported file's name.
            tree.setProperty (DeviceIds::userDeviceName, "Left Glove", nullptr);

            // The clocks read the fixture's members at each call, so a test moves time by changing
            // a number and never has to wait. With 1000 ticks a second, one tick is a millisecond.
            ConnectionClocks clocks;
            clocks.tickCounter = [this] { return ticks; };
            clocks.ticksPerSecond = 1000;
            clocks.wallClockMillis = [this] { return wall; };
            analyser = std::make_unique<ConnectionAnalyser> (*device, clocks);
        }

        void TearDown() override
        {
            // The analyser was built on a reference to the device, so it goes first. The base
            // class is torn down last because the device came from its set-up.
            analyser.reset();
            device.reset();
            DeviceThreadTest::TearDown();
        }

        /** One recorded second with these packet counts per stream. */
        void record (std::initializer_list<int> counts, int divergence = 0)
        {
            // A lastTick of 0 marks an analyser that has not ticked yet. The first tick gives the
            // starting point from which the following second is measured; without it the first
            // counts would have no interval to belong to.
            if (analyser->lastTick == 0)
                analyser->tick();

            size_t i = 0;
            // Counts are matched to streams in the order the streams were added, so there must not
            // be more counts than streams. Fewer are fine: the remaining streams receive no
            // packets in that second.
            for (auto c : counts)
                analyser->streams[i++]->packetCount += c;
            analyser->divergenceCount += divergence;
            // The tick counter moves before the tick, so the analyser sees a full second gone by.
            // The wall clock moves after it, so the first entry is stamped with the starting time,
            // 14:07:09.250, and the second with 14:07:10.250.
            ticks += 1000;
            analyser->tick();
            wall += 1000;
        }

        std::shared_ptr<FakeDevice> device;
        std::unique_ptr<ConnectionAnalyser> analyser;
        // Starts above 0 because record() takes a lastTick of 0 to mean that no tick has happened
        // yet.
        juce::int64 ticks = 1000;
        juce::int64 wall = 1709647629250;   // 2024-03-05 14:07:09.250 UTC
    };

    //==============================================================================
    TEST (ConnectionGraph, TimeAxisMaths)
    {
        // At 100 % a second takes two pixels, so 1000 pixels hold 500 entries. At 300 % the same
        // width holds a third of that, 166.7, rounded to 167.
        EXPECT_EQ (Graph::windowLength (1000, 100.0), 500);
        // The expected width is 60 / 500 of 980 pixels, the graph's width less 20 for its margins:
        // 117.6. With 167 entries it is 60 / 167 x 980, about 352.1.
        EXPECT_NEAR (Graph::minuteWidth (1000, 500), 117.6, 1.0e-9);
        EXPECT_EQ (Graph::windowLength (1000, 300.0), 167);
        EXPECT_NEAR (Graph::minuteWidth (1000, 167), 352.1, 0.05);
        EXPECT_EQ (Graph::windowLength (30000, 100.0), 7199);     // never past the oldest entry
        EXPECT_EQ (Graph::windowLength (0, 100.0), 0);

        auto labels = Graph::axisLabels (1000, 200, 100.0);
        ASSERT_GE (labels.size(), 4u);
        EXPECT_EQ (labels[0].text, "Now");
        // The newest label ends 10 pixels from the right edge, and its width is the minute's 117.6
        // cut to 117. Older labels are laid leftwards from there, each touching the one before it.
        EXPECT_EQ (labels[0].box, juce::Rectangle<int> (990 - 117, 182, 117, 16));
        EXPECT_EQ (labels[1].text, "1 min ago");
        EXPECT_EQ (labels[2].text, "2 mins ago");
        EXPECT_EQ (labels[1].box.getRight(), labels[0].box.getX());
        EXPECT_EQ (labels.size(), 8u);   // 990 - 8 x 117 = 54 px left: < 117 / 2 ends the row

        // A minute no wider than a tenth of the graph: the short suffixes.
        labels = Graph::axisLabels (1000, 200, 50.0);
        // At 50 % a minute is 58.8 pixels wide, below the 100 that make a tenth of this graph,
        // while the 117.6 at 100 % is above it. The space in "2 m ago" but not in "1m ago" is part
        // of the expected text.
        EXPECT_EQ (labels[1].text, "1m ago");
        EXPECT_EQ (labels[2].text, "2 m ago");

        // Too narrow for a minute: only "Now", and no endless row of empty boxes.
        EXPECT_EQ (Graph::axisLabels (2, 100, 300.0).size(), 1u);

        EXPECT_EQ (argb (Graph::streamColour (0)), 0xff25cfc2u);
        EXPECT_EQ (argb (Graph::streamColour (1)), 0xfffc26adu);
        EXPECT_EQ (argb (Graph::streamColour (2)), 0xff00ff14u);
        // A fully transparent colour is the answer for an index past the three coloured streams;
        // the snapshot test below relies on it for its fourth stream.
        EXPECT_EQ (Graph::streamColour (3).getAlpha(), 0);
    }

    TEST_F (ConnectionWindowTest, LayoutCollapsesAndSharesTheHeight)
    {
        analyser->addStream ("Orientation", 50.0f);
        ConnectionAnalysisComponent window (*analyser);
        EXPECT_EQ (window.getWidth(), 1000);
        EXPECT_EQ (window.getHeight(), 600);
        EXPECT_EQ (window.exportButton.getBounds(), juce::Rectangle<int> (900, 20, 80, 20));
        EXPECT_EQ (window.zoomLabel.getBounds(), juce::Rectangle<int> (20, 20, 40, 20));
        EXPECT_EQ (window.zoomSlider.getBounds(), juce::Rectangle<int> (70, 20, 200, 20));
        EXPECT_EQ (window.zoomLabel.getText(), "Zoom");
        EXPECT_EQ (window.zoomSlider.getMinimum(), 50.0);
        EXPECT_EQ (window.zoomSlider.getMaximum(), 300.0);
        EXPECT_EQ (window.zoomSlider.getTextFromValue (123.4), "123%");

        ASSERT_EQ (window.graphs.size(), 3);
        // The graphs share the 520 pixels from y = 60 to y = 580. Two gaps of 20 and two collapsed
        // bars of 40 leave 520 - 40 - 80 = 400 for the one that is open.
        EXPECT_EQ (window.graphs[0]->getBounds(), juce::Rectangle<int> (20, 60, 960, 400));
        EXPECT_EQ (window.graphs[1]->getBounds(), juce::Rectangle<int> (20, 480, 960, 40));
        EXPECT_EQ (window.graphs[2]->getBounds(), juce::Rectangle<int> (20, 540, 960, 40));
        EXPECT_EQ (window.graphs[0]->collapseButton.getButtonText(), "Hide");
        EXPECT_EQ (window.graphs[1]->collapseButton.getButtonText(), "Show");
        EXPECT_EQ (window.graphs[0]->collapseButton.getBounds(), juce::Rectangle<int> (922, 2, 36, 16));

        // triggerClick posts the click to the message loop instead of running it, so the loop has
        // to be pumped before the result can be seen.
        window.graphs[0]->collapseButton.triggerClick();
        pump (50);
        EXPECT_TRUE (window.graphs[0]->isCollapsed());
        EXPECT_EQ (window.graphs[0]->collapseButton.getButtonText(), "Show");
        for (auto* g : window.graphs)
            EXPECT_EQ (g->getHeight(), 40);

        window.graphs[1]->setCollapsed (false);
        window.graphs[2]->setCollapsed (false);
        // One collapsed bar and two gaps leave 520 - 40 - 40 = 440, split evenly into 220 each.
        // The tops follow as 60 + 40 + 20 = 120 and 120 + 220 + 20 = 360. No pump is needed, since
        // setCollapsed lays the window out before it returns.
        EXPECT_EQ (window.graphs[1]->getBounds(), juce::Rectangle<int> (20, 120, 960, 220));
        EXPECT_EQ (window.graphs[2]->getBounds(), juce::Rectangle<int> (20, 360, 960, 220));
    }

    TEST_F (ConnectionWindowTest, SnapshotShowsTitleBodyAndStreamCurvesInTheirColours)
    {
        ScopedVorletLook look (0);
        analyser->addStream ("Orientation", 50.0f);
        analyser->addStream ("Flex Sensors", 50.0f);
        analyser->addStream ("Third", 50.0f);
        analyser->addStream ("Fourth", 50.0f);
        // Constant rates make each curve a level line, so its height can be worked out from the
        // value alone. 600 seconds are more than the 480 that a 960-pixel graph holds at 100 %
        // zoom, which leaves no empty stretch at the left.
        for (int s = 0; s < 600; ++s)
            record ({ 40, 20, 10, 30 }, s % 3);

        ConnectionAnalysisComponent window (*analyser);
        for (int theme : { 0, 1 })
        {
            SCOPED_TRACE (theme);
            auto image = renderSnapshot (window, 1000, 600, theme);
            saveSnapshot (image, theme == 0 ? "connection-info-dark" : "connection-info-light");

            const auto* graph = window.graphs[0];
            const auto g = graph->getPosition();
            const auto body = getThemeColour (theme == 1 ? 24 : 35);
            EXPECT_EQ (argb (image.getPixelAt (g.x + 300, g.y + 3)), argb (getThemeColour (theme == 1 ? 29 : 37)));
            EXPECT_EQ (argb (image.getPixelAt (window.graphs[1]->getX() + 300, window.graphs[1]->getY() + 3)),
                       argb (getThemeColour (theme == 1 ? 29 : 37)));
            EXPECT_EQ (argb (image.getPixelAt (g.x + 300, g.y + 25)), argb (body));
            EXPECT_EQ (argb (image.getPixelAt (3, 3)), argb (getThemeColour (theme == 1 ? 25 : 32)));

            // Plot: below the title (20), legend (40) and gap (10), above the axis (20).
            const int top = g.y + 70, bottom = g.y + graph->getHeight() - 20, height = bottom - top;
            const float scale = 100.0f;   // the total
            // Values grow upwards while y grows downwards. With the first graph's top at 60 and
            // height of 400, the plot runs from 130 to 440, so a rate of 40 lies at 440 - 0.4 x
            // 310 = 316.
            auto yOf = [&] (float v) { return bottom - v / scale * height; };
            const int x = g.x + 700;

            // Searches two rows either side of the expected height to allow for rounding. The
            // limit of 0.4 lies just under the half coverage that a curve gets when it is spread
            // over two rows.
            auto colourNear = [&] (juce::Colour c, float v)
            {
                for (int y = (int) yOf (v) - 2; y <= (int) yOf (v) + 2; ++y)
                    if (mixOf (image.getPixelAt (x, y), body, c) > 0.4f)
                        return true;
                return false;
            };

            EXPECT_TRUE (colourNear (Graph::streamColour (0), 40.0f));
            EXPECT_TRUE (colourNear (Graph::streamColour (1), 20.0f));
            EXPECT_TRUE (colourNear (Graph::streamColour (2), 10.0f));
            // The total of 40 + 20 + 10 + 30 reaches the full scale and so runs along the plot's
            // top edge; half a unit less centres the search just inside it.
            EXPECT_TRUE (colourNear (getThemeColour (42), 100.0f - 0.5f));
            // The fourth stream draws nothing at 30 (the body shows through).
            for (int y = (int) yOf (30.0f) - 1; y <= (int) yOf (30.0f) + 1; ++y)
                EXPECT_EQ (argb (image.getPixelAt (x, y)), argb (body));
        }

        // Expanded divergence and jitter graphs too, for the picture.
        window.graphs[1]->setCollapsed (false);
        window.graphs[2]->setCollapsed (false);
        saveSnapshot (renderSnapshot (window, 1000, 900, 0), "connection-info-all-graphs");
    }

    TEST_F (ConnectionWindowTest, CsvIsByteExactInLocalTimeWithTwoDecimals)
    {
        analyser->addStream ("Orientation", 50.0f);
        analyser->addStream ("Flex Sensors", 50.0f);

        // A fresh analyser: the header line only.
        const juce::String header ("Timestamp, Packet Rate, Packet Rate (Orientation), Packet Rate (Flex Sensors), "
                                   "Packet Interval Jitter (Orientation), Packet Interval Jitter (Flex Sensors), \n");
        // With no entries there is no time to print, so the zone of the machine does not matter
        // here.
        EXPECT_EQ (ConnectionAnalysisComponent::createCsvText (*analyser), header);

        // The jitter is set by hand and record() leaves it alone, so both rows repeat it. The
        // third decimals are there to show the rounding: 0.024 becomes 0.02 and 0.031 becomes
        // 0.03.
        analyser->streams[0]->jitter = 0.024f;
        analyser->streams[1]->jitter = 0.031f;
        record ({ 50, 50 });
        record ({ 49, 51 });

        {
            ScopedTimeZone zone ("UTC");
            EXPECT_EQ (ConnectionAnalysisComponent::createCsvText (*analyser),
                       header
                       + "2024-03-05T14:07:09.250Z, 100.00, 50.00, 50.00, 0.02, 0.03, \n"
                       + "2024-03-05T14:07:10.250Z, 100.00, 49.00, 51.00, 0.02, 0.03, \n");
            EXPECT_EQ (ConnectionAnalysisComponent::createCsvFileName ("Left Glove", juce::Time (1709647629000)),
                       "Left_Glove_05-Mar-2024_14-07-09.csv");
            // A space becomes an underscore, while the slash and the colon are dropped, so a
            // device name can neither add a folder to the path nor break the file name.
            EXPECT_EQ (ConnectionAnalysisComponent::createCsvFileName ("Left/Glove: 2", juce::Time (1709647629000)),
                       "LeftGlove_2_05-Mar-2024_14-07-09.csv");
        }
        {
            ScopedTimeZone zone ("Europe/Berlin");
            EXPECT_TRUE (ConnectionAnalysisComponent::createCsvText (*analyser)
                             .contains ("\n2024-03-05T15:07:09.250+01:00, 100.00, 50.00, 50.00, 0.02, 0.03, \n"));
            // The same zone gives +01:00 in March and +02:00 in July, so the offset has to come
            // from each timestamp and not from the present day. The 7 milliseconds must be padded
            // to three digits.
            EXPECT_EQ (ConnectionAnalysisComponent::formatTimestamp (1719835200007), "2024-07-01T14:00:00.007+02:00");
        }
        {
            ScopedTimeZone zone ("America/St_Johns");
            // A negative offset with a half hour: 14:07 less 3:30 is 10:37, and the sign must
            // apply to the minutes as well.
            EXPECT_EQ (ConnectionAnalysisComponent::formatTimestamp (1709647629250), "2024-03-05T10:37:09.250-03:30");
        }
    }

    TEST_F (ConnectionWindowTest, ExportWritesTheFileWhereTheUserChoseAndReportsAFailureWithItsPath)
    {
        ScopedTimeZone zone ("UTC");
        ScriptedPrompts prompts;
        TempFolder folder;
        analyser->addStream ("Orientation", 50.0f);
        record ({ 50 });

        ApplicationHooks::setChooserStartFolderProvider ([&] (const juce::String&) { return folder.get(); });
        // The provider is global and its lambda refers to the local folder. Being declared after
        // the folder, this guard runs before the folder is destroyed and leaves no dangling
        // reference for later tests.
        ScopeExit restore ([] { ApplicationHooks::setChooserStartFolderProvider ({}); });
        ConnectionAnalysisComponent window (*analyser);

        // The answer is queued before the click, so it is ready when the chooser asks for it.
        prompts.answerChooser (folder.get());
        window.exportButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.numShown() == 1; }));
        const auto shown = prompts.shown()[0];
        EXPECT_EQ (shown.kind, "folderChooser");
        EXPECT_EQ (shown.title, "Please select where you would like to save the data...");
        EXPECT_EQ (shown.folder, folder.get());

        auto files = folder.get().findChildFiles (juce::File::findFiles, false, "Left_Glove_*.csv");
        ASSERT_EQ (files.size(), 1);
        juce::MemoryBlock bytes;
        files[0].loadFileAsData (bytes);
        EXPECT_EQ (bytes.toString(), ConnectionAnalysisComponent::createCsvText (*analyser));
        // Turning the bytes into a string stops at a zero byte, so the comparison above could not
        // notice a terminator written to the file; the last raw byte is looked at directly.
        EXPECT_NE (((const char*) bytes.getData())[bytes.getSize() - 1], 0);   // no zero byte after the text
        EXPECT_TRUE (bytes.toString().endsWith (", \n"));

        // Cancelled: nothing written, nothing said.
        prompts.answerChooser ({});
        window.exportData();
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_TRUE (prompts.messages().empty());

        // A folder that cannot hold files (a plain file stands in its way), even for root.
        auto blocker = folder / "not-a-folder";
        blocker.replaceWithText ("x");
        prompts.answerChooser (blocker);
        window.exportData();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.messages().size() == 1; }));
        EXPECT_TRUE (prompts.messages()[0].text.contains (blocker.getFullPathName() + "/Left_Glove_"));
        EXPECT_TRUE (prompts.messages()[0].text.contains ("could not be saved"));
    }

    TEST_F (ConnectionWindowTest, RemovingTheDeviceClosesItsWindow)
    {
        ScopedVorletLook look (0);
        analyser->addStream ("Orientation", 50.0f);
        std::weak_ptr<Device> weak = device;

        auto* window = openConnectionInfoWindow (*analyser);
        ASSERT_NE (window, nullptr);
        juce::Component::SafePointer<juce::Component> open (window);
        EXPECT_EQ (window->getName(), "Connection Info - Left Glove");

        // The id is read first because the test gives up its own pointer on the next line. After
        // that the weak pointer shows whether the window or the manager still holds the device.
        const auto id = device->getUniqueId();
        device.reset();
        manager->destroyDevice (id);
        EXPECT_FALSE (weak.expired());                  // kept until the window has gone

        // The safe pointer turns null when the component is deleted, so this waits for the window
        // itself to go and not merely to be hidden.
        ASSERT_TRUE (pumpUntil ([&] { return open == nullptr; }));
        EXPECT_TRUE (weak.expired());
        analyser.reset();   // its owner is gone: nothing may read it now
        pump (1200);        // no timer of the window fires any more
        DialogWindowManager::deleteInstance();
    }

    //==============================================================================
    void xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ChildProcess::run (args);
    }

    TEST_F (ConnectionWindowTest, DragTheZoomAndHideAGraphOnARealScreen)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";

        ScopedVorletLook look (0);
        analyser->addStream ("Orientation", 50.0f);
        analyser->addStream ("Flex Sensors", 50.0f);
        // The first stream steps between 50 and 44 every 10 seconds and the second between 45 and
        // 49 every 25, so the saved picture shows curves that move.
        for (int s = 0; s < 400; ++s)
            record ({ 50 - (s / 10) % 7, 45 + (s / 25) % 5 });

        ConnectionAnalysisComponent window (*analyser);
        window.setTopLeftPosition (50, 50);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }));
        pump (300);

        // Drag the bar from 100 % to the right: the zoom grows and the graphs follow.
        const auto slider = window.zoomSlider.getScreenBounds();
        const auto from = slider.getCentre();
        // Press, move and release are sent apart, with the message loop running between them, so
        // that the slider sees a drag and not a single jump of the mouse.
        xdotool ({ "mousemove", std::to_string (from.x), std::to_string (from.y), "mousedown", "1" });
        pump (100);
        xdotool ({ "mousemove", std::to_string (from.x + 40), std::to_string (from.y) });
        pump (100);
        xdotool ({ "mousemove", std::to_string (from.x + 80), std::to_string (from.y), "mouseup", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return window.zoomSlider.getValue() > 150.0; }));

        // "Hide" collapses the packet-rate graph: three title bars of 40 pixels.
        const auto hide = window.graphs[0]->collapseButton.getScreenBounds().getCentre();
        xdotool ({ "mousemove", std::to_string (hide.x), std::to_string (hide.y), "click", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return window.graphs[0]->isCollapsed(); }));
        EXPECT_EQ (window.graphs[0]->collapseButton.getButtonText(), "Show");
        for (auto* g : window.graphs)
            EXPECT_EQ (g->getHeight(), 40);

        // "Show" on the jitter graph opens it over the freed height.
        const auto show = window.graphs[1]->collapseButton.getScreenBounds().getCentre();
        // The position was read after the collapse on purpose: the second graph's bar has moved up
        // from y = 480 to y = 120, and an earlier reading would send the click to the wrong place.
        xdotool ({ "mousemove", std::to_string (show.x), std::to_string (show.y), "click", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return ! window.graphs[1]->isCollapsed(); }));
        EXPECT_EQ (window.graphs[1]->getHeight(), 520 - 40 - 40 - 40);
        pump (600);
        saveSnapshot (window.createComponentSnapshot (window.getLocalBounds()), "connection-info-window");
    }
}
