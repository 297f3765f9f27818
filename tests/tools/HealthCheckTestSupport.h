#pragma once

#include "gloves/FakeGlove.h"
#include "model/ApplicationHooks.h"
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"

#include <map>

namespace vorlet::test
{

/** A glove whose health-check calls are scripted: versions, self test, expected versions. */
class HealthCheckGlove : public FakeGlove
{
public:
    explicit HealthCheckGlove (juce::ValueTree tree) : FakeGlove (tree) {}

    bool supportsDeviceVersions() override    { return reportsVersions; }
    bool supportsSelfTest() override          { return selfTest; }
    ExpectedVersions getExpectedVersions() override { return expected; }

    void performSelfTest (std::function<void (std::vector<std::string>)> onResult) override
    {
        ++selfTestsRun;
        pendingSelfTest = std::move (onResult);
    }

    bool reportsVersions = true;
    bool selfTest = true;
    ExpectedVersions expected;
    int selfTestsRun = 0;
    std::function<void (std::vector<std::string>)> pendingSelfTest;
};

/** The settings store played by a map, installed through the application hooks. */
struct SettingsForTest
{
    SettingsForTest()
    {
        ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key) -> juce::var
        {
            auto found = values.find (key.toString());
            return found != values.end() ? found->second : juce::var();
        });
        ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& value)
        {
            values[key.toString()] = value;
            ++writes;
        });
    }

    ~SettingsForTest()
    {
        ApplicationHooks::setSettingsReader ({});
        ApplicationHooks::setSettingsWriter ({});
    }

    std::map<juce::String, juce::var> values;
    int writes = 0;
};

/** A mouse event at `position` (component coordinates) with `clicks` clicks. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position, int clicks = 2)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
                             juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position.toFloat(), now, clicks, false);
}

/** Device manager, settings, prompts, the look and one listed test glove. */
class HealthCheckTest : public DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        look = std::make_unique<ScopedVorletLook> (0);
        glove = std::make_shared<HealthCheckGlove> (gloveNode());
        manager->addCreatedDevice (glove);
        ASSERT_TRUE (waitForDeviceJobs());
        glove->clearCalls();
    }

    void TearDown() override
    {
        glove.reset();
        look.reset();
        DeviceThreadTest::TearDown();
    }

    static juce::ValueTree gloveNode()
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", FakeGlove::typeName, nullptr);
        node.setProperty ("Hand", 0, nullptr);
        node.setProperty ("UserDeviceName", "Test Glove", nullptr);
        return node;
    }

    /** A wizard on the glove, sized as its window shows it, with its first page shown. */
    std::unique_ptr<GloveHealthcheckComponent> makeWizard()
    {
        auto w = std::make_unique<GloveHealthcheckComponent> (*glove);
        pump (50);   // the page commands are posted
        return w;
    }

    /** The glove sends one packet of eight flex values (its data thread: here the caller's). */
    void sendFlex (float value)
    {
        juce::Array<float> values;
        for (int i = 0; i < GloveIds::numFlexSensors; ++i)
            values.add (value + 0.01f * (float) i);
        glove->flexSensorValuesReceived (values);
    }

    /** The LED colours sent to the glove, in order, as #AARRGGBB texts. */
    juce::StringArray ledCalls() const
    {
        juce::StringArray leds;
        for (auto& call : glove->getCalls())
            if (call.startsWith ("led "))
                leds.add (call.fromFirstOccurrenceOf ("led ", false, false));
        return leds;
    }

    SettingsForTest settings;
    ScriptedPrompts prompts;
    std::unique_ptr<ScopedVorletLook> look;
    std::shared_ptr<HealthCheckGlove> glove;
};

} // namespace vorlet::test
