// The health check with a real glove: PexaGlove on a fake sensor module over a
// pseudo-terminal, its values through the real device-manager thread.

#include "HealthCheckTestSupport.h"


#include "devices/ConnectionWatcher.h"
#include "gloves/PexaGlove.h"
#include "gloves/SensorModuleSupport.h"
#include "tools/analysis/healthcheck/BeginComponent.h"
#include "tools/analysis/healthcheck/GloveAnalysisComponent.h"
#include "tools/analysis/healthcheck/LEDTestComponent.h"
#include "vantor/VantorTestHelpers.h"

#include <algorithm>

using namespace vorlet::test;

namespace
{
    const std::string serial = "PG-0042";

    vantor::test::Bytes accessoryLine (const std::string& text)
    {
        return vantor::test::stuff (vantor::test::binaryTextLine ('S' | 0x80, 1, vantor::test::bytesOf (text)));
    }

    class HealthCheckPexaTest : public HealthCheckTest
    {
    protected:
        void SetUp() override
        {
            HealthCheckTest::SetUp();
            // The fake module streams only what a test sends, where a real one never
            // falls silent: the watcher's clock stands still, so a slow run's pauses
            // do not read as a lost glove (whose commands would then go nowhere).
            ConnectionWatcher::setClockForTesting ([] { return juce::int64 (0); });
            ports = std::make_unique<AnnouncementPortForTest>();
            VantorDeviceManager::getInstance();
        }

        void TearDown() override
        {
            pexa.reset();
            HealthCheckTest::TearDown();
            ports.reset();
            ConnectionWatcher::setClockForTesting ({});
        }

        /** A PexaGlove listed in the project, connected to `module` over USB. */
        bool connect()
        {
            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
            node.setProperty ("Hand", 0, nullptr);
            node.setProperty ("SerialNumber", juce::String (serial), nullptr);
            node.setProperty ("VantorConnectionType", (int) DiscoveredDevice::usb, nullptr);
            pexa = std::make_shared<PexaGlove> (node);
            manager->addCreatedDevice (pexa);
            return waitForDeviceJobs() && pumpUntil ([&] { return pexa->getConnectionState() == Glove::usbConnected; }, 15000);
        }

        std::unique_ptr<AnnouncementPortForTest> ports;
        std::shared_ptr<PexaGlove> pexa;
    };
}

TEST_F (HealthCheckPexaTest, FlexLinesOfTheModuleReachTheGraphsAndTheModuleShowsTheSixColoursThenBlack)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove Left", serial });
    ASSERT_TRUE (connect());

    GloveHealthcheckComponent wizard (*pexa);
    pump (50);
    auto& analysis = *dynamic_cast<GloveAnalysisComponent*> (wizard.getPage (Healthcheck::flexSensorPage).get());
    dynamic_cast<Healthcheck::BeginComponent&> (*wizard.getPage (0)).begin (false);

    // A 56-character flex line lists the sensors 0, 2, 4, 6, 1, 3, 5, 7.
    module.send (accessoryLine ("0.10000,0.2000,0.3000,0.4000,0.5000,0.6000,0.7000,0.8000"));
    module.send (accessoryLine ("0.30000,0.2000,0.3000,0.4000,0.5000,0.6000,0.7000,0.9000"));
    ASSERT_TRUE (pumpUntil ([&] { return analysis.graphs[0]->writeIndex == 2 && analysis.graphs[7]->writeIndex == 2; }, 10000));
    EXPECT_FLOAT_EQ (analysis.graphs[0]->samples[0], 0.1f);
    EXPECT_FLOAT_EQ (analysis.graphs[0]->samples[1], 0.3f);
    EXPECT_FLOAT_EQ (analysis.graphs[7]->samples[1], 0.9f);
    EXPECT_FLOAT_EQ (analysis.indicators[0]->getRange(), 0.2f);
    EXPECT_FLOAT_EQ (analysis.indicators[1]->getRange(), 0.0f) << "sensor 1 stood still at 0.5";

    analysis.nextButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return wizard.getCurrentPage() == wizard.getPage (Healthcheck::ledPage).get(); }));
    auto& led = *dynamic_cast<Healthcheck::LEDTestComponent*> (wizard.getPage (Healthcheck::ledPage).get());

    auto ledLines = [&]
    {
        std::vector<std::string> leds;
        for (auto& line : module.receivedLines())
            if (line.rfind ("{\"led\":", 0) == 0)
                leds.push_back (line);
        return leds;
    };
    auto hex = [] (juce::Colour c) { return "{\"led\":\"#" + c.toDisplayString (false).toStdString() + "\"}"; };

    std::vector<std::string> expected;
    for (int step = 0; step < 6; ++step)
    {
        expected.push_back (hex (led.colourSequence[(size_t) step]));
        // The page sets its first colour when the wizard's page message arrives: pump.
        ASSERT_TRUE (pumpUntil ([&] { return ledLines().size() == expected.size(); }, 10000))
            << step << ": " << ::testing::PrintToString (ledLines());
        led.processColourButtonClick (led.colourSequence[(size_t) step]);
    }
    expected.push_back ("{\"led\":\"#000000\"}");
    ASSERT_TRUE (pumpUntil ([&] { return ledLines().size() == expected.size(); }, 10000))
        << ::testing::PrintToString (ledLines());
    EXPECT_EQ (ledLines(), expected);
    EXPECT_EQ (pexa->getLedColour(), 0xFF000000u);
}

