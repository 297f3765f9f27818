/*
 * Feeds motion, button, battery and output values into a fake glove and checks what comes out as
 * device inputs, status values or recorded device calls. Much of this work finishes on another
 * thread or through the message loop, so a test waits for the device jobs or pumps messages before
 * it compares. Recorders are cleared after set-up, so the exact lists hold only what the step
 * under test caused. Where a case depends on remembered state, such as the last palm or gesture, a
 * new glove is made for it.
 */
#include "GloveTestFixture.h"

#include "devices/DeviceOutputValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vorlet::test;

namespace
{
    const juce::Colour teal (0xFF25CDBD), pink (0xFFEA299A);

    // Uses the same format as the fake glove's records, alpha included, so teal reads "FF25CDBD"
    // on both sides.
    juce::String hex (juce::Colour c)   { return c.toDisplayString (true); }

    /** Feeds one gyroscope peak followed by quiet samples (past the detectors' hold-off). */
    void gyroPeak (Glove& g, float x, float y, float z)
    {
        InertialData d;
        d.gyroscopeX = x;
        d.gyroscopeY = y;
        d.gyroscopeZ = z;
        g.inertialDataReceived (d);
        for (int i = 0; i < 6; ++i)
            g.inertialDataReceived (InertialData());
    }
}

//==============================================================================
TEST_F (GloveTest, PalmTiltFollowsTheRollBandsAndRepeatsNothing)
{
    struct Case { float roll; const char* palm; };
    // The rolls 0.1 and 0.9 give the same palm because roll is circular and this band runs across
    // the point where 1 meets 0.
    const Case cases[] = { { 0.1f, "PalmUp" }, { 0.9f, "PalmUp" }, { 0.2f, "PalmRight" },
                           { 0.5f, "PalmDown" }, { 0.7f, "PalmLeft" } };
    const char* palms[] = { "PalmLeft", "PalmRight", "PalmDown", "PalmUp" };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.roll);
        // The glove remembers its last palm, so each case needs a new one for its sample to count
        // as the first.
        auto g = addGlove();
        recorder.clear();

        g->orientationReceived (0.5f, c.roll, 0.25f);
        ASSERT_TRUE (waitForDeviceJobs());

        EXPECT_EQ (valuesOf ("Roll"), std::vector<float> { c.roll });
        for (auto* palm : palms)
            EXPECT_EQ (valuesOf (palm), std::vector<float> { juce::String (palm) == c.palm ? 1.0f : 0.0f })
                << palm << ": the first orientation always publishes all four";

        recorder.clear();
        // A step of 0.001 changes the roll but not the band, for example 0.5 to 0.501. The palm
        // inputs must stay quiet, while pitch is published again although its value is the same.
        g->orientationReceived (0.5f, c.roll + 0.001f, 0.25f);
        ASSERT_TRUE (waitForDeviceJobs());
        for (auto* palm : palms)
            EXPECT_TRUE (valuesOf (palm).empty()) << palm << ": same band, nothing again";
        EXPECT_EQ (valuesOf ("Pitch").size(), 1u);
    }
}

TEST_F (GloveTest, NonFiniteMotionSamplesAreDropped)
{
    auto g = addGlove();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    g->orientationReceived (nan, 0.5f, 0.5f);
    // One bad axis discards the whole sample: pitch is a valid 0.5 here, yet nothing may be
    // published for it.
    g->orientationReceived (0.5f, inf, 0.5f);
    gyroPeak (*g, 0.0f, 0.0f, nan);
    ASSERT_TRUE (waitForDeviceJobs());

    // The recorder is not cleared in this test, so set-up must not publish anything either. A palm
    // state of -1 means that no orientation has been accepted yet.
    EXPECT_TRUE (recorder.getEntries().empty());
    EXPECT_EQ (g->getPalmState(), -1);
    EXPECT_EQ (g->getOrientationStream()->getNumPackets(), 0);
}

TEST_F (GloveTest, GesturesFollowTheHandAndGrowWithThePeak)
{
    // The expected strength is 1 - e^(-6 x peak / 2000). A peak of 200 gives 1 - e^-0.6, about
    // 0.451, and 600 gives 1 - e^-1.8, about 0.835.
    const float strength200 = 1.0f - std::exp (-6.0f * 200.0f / 2000.0f);   // 0.45
    const float strength600 = 1.0f - std::exp (-6.0f * 600.0f / 2000.0f);

    struct Case { int hand; float gx, gy, gz; const char* gesture; float strength; };
    // The drum hit and the wrist flick change sign between hand 0 and hand 1, while the slap is a
    // positive y peak for both.
    const Case cases[] = {
        { 0, 0.0f, 0.0f, -200.0f, "DrumHit", strength200 },
        { 1, 0.0f, 0.0f,  200.0f, "DrumHit", strength200 },
        { 0, 600.0f, 0.0f, 0.0f,  "WristFlick", strength600 },
        { 1, -600.0f, 0.0f, 0.0f, "WristFlick", strength600 },   // -gx with gain 1
        { 0, 0.0f, 200.0f, 0.0f,  "Slap", strength200 },
        { 1, 0.0f, 200.0f, 0.0f,  "Slap", strength200 },
        { 0, 0.0f, 0.0f, 200.0f,  nullptr, 0.0f },               // the other sign: no hit
        { 2, 600.0f, 200.0f, -200.0f, nullptr, 0.0f },           // no gestures for hand 2
    };

    // Ties the formula to a number worked out by hand, so a slip in the constants above does not
    // go unnoticed.
    EXPECT_NEAR (strength200, 0.45f, 0.002f);

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hand) + " " + (c.gesture != nullptr ? c.gesture : "none"));
        auto g = addGlove (gloveNode (c.hand));
        recorder.clear();

        gyroPeak (*g, c.gx, c.gy, c.gz);
        ASSERT_TRUE (waitForDeviceJobs());

        for (auto* gesture : { "DrumHit", "WristFlick", "Slap" })
        {
            const auto v = valuesOf (gesture);
            if (c.gesture != nullptr && juce::String (gesture) == c.gesture)
            {
                // Exactly one value is expected: the quiet samples after the peak must neither
                // trigger the gesture again nor send a zero. The assertion also protects the v[0]
                // access below.
                ASSERT_EQ (v.size(), 1u) << gesture;
                EXPECT_NEAR (v[0], c.strength, 1e-5f);
            }
            else
            {
                EXPECT_TRUE (v.empty()) << gesture;
            }
        }
    }
}

TEST_F (GloveTest, DirectionAndSegmentInputsAreOneHot)
{
    auto g = addGlove();
    recorder.clear();

    // The identity matrix is given straight to the processor, so the test does not depend on how
    // angles become a matrix.
    const OrientationProcessor::Matrix forwards { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
    g->getOrientationProcessor().updatePointingDirection (forwards);
    ASSERT_TRUE (waitForDeviceJobs());

    EXPECT_EQ (valuesOf ("Forwards"), std::vector<float> { 1.0f });
    EXPECT_EQ (valuesOf ("Backwards"), std::vector<float> { 0.0f });
    EXPECT_EQ (valuesOf ("CurrentDirection"), std::vector<float> { 0.0f });
    EXPECT_EQ (g->getCurrentDirection(), 0);

    // The sum alone would accept two halves. Together with the check that MiddleForwards is 1 it
    // shows that the other segment values add up to nothing.
    float segmentSum = 0.0f;
    int segmentInputs = 0;
    for (auto& s : Glove::getSegmentInputs())
        for (auto v : valuesOf (s.first))
        {
            segmentSum += v;
            ++segmentInputs;
        }
    EXPECT_EQ (segmentInputs, 26);
    EXPECT_EQ (segmentSum, 1.0f);
    EXPECT_EQ (valuesOf ("MiddleForwards"), std::vector<float> { 1.0f });
}

TEST_F (GloveTest, ButtonSetsItsInputsAndRunsTheBehaviourOnTheMessageThread)
{
    auto node = gloveNode (0);
    node.setProperty ("PredefinedButtonBehaviour", 2, nullptr);
    auto g = addGlove (node);
    recorder.clear();
    g->clearCalls();

    // Sends the same state twice from a thread other than the message thread. The second report is
    // no change, so the inputs are set once and the behaviour runs once.
    std::thread data ([&] { g->buttonStateReceived (1); g->buttonStateReceived (1); });
    data.join();
    // The two calls appear only while this thread handles messages, so joining the sender is not
    // enough. Checking the list straight away would find it empty.
    ASSERT_TRUE (pumpUntil ([&] { return g->getCalls().size() == 2; }));   // posted to this thread
    ASSERT_TRUE (waitForDeviceJobs());

    EXPECT_EQ (valuesOf ("ButtonDown"), std::vector<float> { 1.0f });
    EXPECT_EQ (valuesOf ("ButtonUp"), std::vector<float> { 0.0f });
    EXPECT_EQ (g->getCalls(), juce::StringArray ({ "setForwards", "vibrate 14" }));

    // Behaviour 0: only the inputs.
    node.setProperty ("PredefinedButtonBehaviour", 0, nullptr);
    // Cleared after the property is set, so whatever the glove records about that change is not
    // mistaken for a button action.
    g->clearCalls();
    recorder.clear();
    // The last state was 1, so 0 and then 1 are both real changes and each input gets two values.
    g->buttonStateReceived (0);
    g->buttonStateReceived (1);
    ASSERT_TRUE (waitForDeviceJobs());
    // Gives a behaviour posted by mistake time to arrive; without it the empty list below would
    // prove nothing.
    pump (50);
    EXPECT_EQ (valuesOf ("ButtonDown"), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ (valuesOf ("ButtonUp"), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_TRUE (g->getCalls().isEmpty());
}

TEST_F (GloveTest, BatteryEstimateUsesTheRingOfSeven)
{
    auto g = addGlove();
    StatusRecorder status;
    g->addStatusListener (&status);
    // Runs on each way out, failed assertions included. It is declared after the recorder, so it
    // is destroyed first and the glove is never left with a dead listener.
    const ScopeExit unregister ([&] { g->removeStatusListener (&status); });

    auto report = [&] (float volts, bool charging)
    {
        Battery b;
        b.voltage = volts;
        b.isCharging = charging;
        b.minutesRemaining = 12.0f;
        std::thread other ([&] { g->updateBattery (b); });
        other.join();
        // Reading the count after the join works because the status values arrive only while this
        // thread pumps. Each report brings three: percentage, minutes and charging.
        const auto before = status.heard.size();
        // A failed assertion leaves only this lambda, not the test, so the checks that follow a
        // report still run.
        ASSERT_TRUE (pumpUntil ([&] { return status.heard.size() == before + 3; }));
    };

    report (4.1f, false);
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage").back(), 1.0f, 1e-6f) << "the smallest value above 0";
    EXPECT_EQ ((float) status.valuesOf ("BatteryMinutesRemaining").back(), 12.0f);
    EXPECT_EQ ((int) status.valuesOf ("BatteryIsCharging").back(), 0);

    report (3.65f, true);   // charging puts 0 in the ring
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage").back(), 1.0f, 1e-6f);
    EXPECT_EQ ((int) status.valuesOf ("BatteryIsCharging").back(), 1);

    // Seven reports push the earlier 1.0 and 0 out of the ring, leaving 0.5 in each place.
    for (int i = 0; i < 7; ++i)
        report (3.65f, false);
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage").back(), 0.5f, 1e-6f) << "the median of seven";

    // The ring now holds six values of 0.5 and one of 1.0, so the middle value is still 0.5: a
    // single outlier does not move the estimate.
    report (5.0f, false);   // clamped to full
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage").back(), 0.5f, 1e-6f);
    // 1 + 1 + 7 + 1 reports are kept, so the history reaches further back than the ring of seven.
    EXPECT_EQ (g->getBatteryHistory().size(), 10u);
}

//==============================================================================
TEST_F (GloveTest, OutputValuesDecodeToTheirCalls)
{
    auto g = addGlove();
    StatusRecorder status;
    g->addStatusListener (&status);
    const ScopeExit unregister ([&] { g->removeStatusListener (&status); });

    // Clears, runs the output on the device thread and returns the calls from that one value. The
    // arguments are captured by reference, so this depends on the job being done before the helper
    // returns.
    auto send = [&] (const char* output, const juce::var& value, float mapped = 0.0f)
    {
        g->clearCalls();
        runOnDeviceThread ([&] { juce::Identifier id (output); g->outputValueReceived (id, value, mapped); });
        return g->getCalls();
    };

    EXPECT_EQ (send ("LEDColour", "ff25cdbd"), juce::StringArray ({ "led " + hex (teal) }));
    // Six digits are read as a plain 32-bit number, so the alpha comes out as 0 and is not filled
    // in as opaque. The status listener still gets the text as it was sent.
    EXPECT_EQ (send ("LEDColour", "25cdbd"), juce::StringArray ({ "led " + hex (juce::Colour (0x0025CDBD)) }));
    ASSERT_TRUE (pumpUntil ([&] { return status.valuesOf ("LEDColour").size() == 2; }));
    EXPECT_EQ (status.valuesOf ("LEDColour")[0].toString(), "ff25cdbd");
    EXPECT_EQ (status.valuesOf ("LEDColour")[1].toString(), "25cdbd");

    EXPECT_EQ (send ("LEDColourWithRamp", DeviceOutputValue::fromColourAndNumber (pink, 2.5f)),
               juce::StringArray ({ "ramp " + hex (pink) + " 2.5" }));
    EXPECT_EQ (g->getLedMode(), 0);

    // A value of the wrong length, or one that does not decode: opaque black and 0 (kept
    // within the time bounds).
    juce::MemoryBlock eight (8, true);
    // Eight bytes decode but have the wrong length, so the time falls back to 0 and is then raised
    // to the lower bound of 0.05. The flash below shows the upper bound, with 1e9 cut to 60.
    EXPECT_EQ (send ("LEDColourWithRamp", eight.toBase64Encoding()),
               juce::StringArray ({ "ramp " + hex (juce::Colours::black) + " 0.05" }));
    EXPECT_EQ (send ("LEDColourWithRamp", "not a value"), juce::StringArray ({ "ramp " + hex (juce::Colours::black) + " 0.05" }));
    EXPECT_EQ (send ("LEDColourFlash", DeviceOutputValue::fromColourAndNumber (pink, 1e9f)),
               juce::StringArray ({ "flash " + hex (pink) + " 60" }));
    EXPECT_EQ (g->getLedMode(), 1);

    // Non-finite times are refused outright.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        EXPECT_TRUE (send ("LEDColourWithRamp", DeviceOutputValue::fromColourAndNumber (pink, bad)).isEmpty());
        EXPECT_TRUE (send ("LEDColourBlink", DeviceOutputValue::fromColourAndNumber (pink, bad)).isEmpty());
    }
    // A refused blink must not mark the glove as blinking, or later blinks would be ignored.
    EXPECT_FALSE (g->isBlinking());

    // The value is an index into the glove's pattern table, not the pattern number. Index 1 is the
    // second entry, whose number is 3; with two entries, -1 and 2 are out of range and cause no
    // call.
    EXPECT_EQ (send ("VibrationMotor", 1), juce::StringArray ({ "vibrate 3" }));
    EXPECT_TRUE (send ("VibrationMotor", -1).isEmpty());
    EXPECT_TRUE (send ("VibrationMotor", 2).isEmpty()) << "one past the last pattern";
    EXPECT_EQ (send ("SetForwards", 0), juce::StringArray ({ "setForwards" }));
    EXPECT_TRUE (send ("NoSuchOutput", 0).isEmpty());
}

TEST_F (GloveTest, GradientPicksBetweenItsColours)
{
    auto g = addGlove();
    const auto gradient = DeviceOutputValue::fromColourGradient (teal, pink, 1.0f, 127.0f);

    struct Case { float mapped; juce::Colour expected; };
    // The mapped value is placed between 1 and 127 and held at the ends. For 64 the position is
    // (64 - 1) / 126 = 0.5, halfway between the two colours.
    const Case cases[] = { { 1.0f, teal }, { -5.0f, teal }, { 127.0f, pink }, { 500.0f, pink },
                           { 64.0f, pink.interpolatedWith (teal, 0.5f) } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.mapped);
        g->clearCalls();
        runOnDeviceThread ([&] { juce::Identifier id ("LEDColourGradient"); g->outputValueReceived (id, gradient, c.mapped); });
        EXPECT_EQ (g->getCalls(), juce::StringArray ({ "led " + hex (c.expected) }));
        EXPECT_EQ (g->getLedColour(), c.expected.getARGB());
    }

    // Equal values: the first colour, whatever the mapped value.
    const auto equal = DeviceOutputValue::fromColourGradient (teal, pink, 5.0f, 5.0f);
    for (float mapped : { 0.0f, 5.0f, 9.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (Glove::colourForGradient (Glove::decodeGradientValue (equal), mapped), teal);
}

TEST_F (GloveTest, BlinkIsIgnoredWhileOneRunsAndRestoresTheFlash)
{
    auto g = addGlove();
    auto send = [&] (const char* output, const juce::var& value)
    {
        runOnDeviceThread ([&] { juce::Identifier id (output); g->outputValueReceived (id, value, 0.0f); });
    };

    send ("LEDColourFlash", DeviceOutputValue::fromColourAndNumber (teal, 2.0f));
    g->clearCalls();

    send ("LEDColourBlink", DeviceOutputValue::fromColourAndNumber (pink, 0.1f));
    // Both values are sent back to back, well within the 0.2 s for which the first blink counts as
    // running, so only one blink is recorded.
    send ("LEDColourBlink", DeviceOutputValue::fromColourAndNumber (juce::Colours::white, 0.1f));   // inside 2 x 0.1 s
    EXPECT_EQ (g->getCalls(), juce::StringArray ({ "blink " + hex (pink) + " 0.1" }));
    EXPECT_TRUE (g->isBlinking());

    ASSERT_TRUE (pumpUntil ([&] { return ! g->isBlinking(); }));
    // The flash must be back by the time isBlinking() turns false, since the list is read straight
    // after. It returns with its own colour and its time of 2, so the blink has not overwritten
    // either.
    EXPECT_EQ (g->getCalls(), (juce::StringArray { "blink " + hex (pink) + " 0.1", "flash " + hex (teal) + " 2" }));
    EXPECT_EQ (g->getLedColour(), teal.getARGB());
    EXPECT_EQ (g->getLedMode(), 1);

    // In steady mode the colour comes back as a plain LED colour.
    send ("LEDColour", "ff000080");
    // Drops the "led" call made by setting the steady colour, so the one expected below can only
    // come from the restore.
    g->clearCalls();
    send ("LEDColourBlink", DeviceOutputValue::fromColourAndNumber (pink, 0.05f));
    ASSERT_TRUE (pumpUntil ([&] { return ! g->isBlinking(); }));
    EXPECT_EQ (g->getCalls(), (juce::StringArray { "blink " + hex (pink) + " 0.05", "led " + hex (juce::Colour (0xFF000080)) }));
}

TEST_F (GloveTest, FeedbackSummariesNameTheVibrationPattern)
{
    auto g = addGlove();
    juce::ValueTree output ("MAPPINGOUTPUT");

    // The return type is spelled out because the branches return a juce::String and a string
    // literal, from which a lambda cannot deduce one type.
    auto textOf = [&] (const char* id, const juce::var& value) -> juce::String
    {
        output.setProperty ("OutputValue", value, nullptr);
        juce::Identifier outputId (id);
        const auto summary = g->describeOutputSummary (outputId, output);
        if (summary.kind == DeviceOutputForms::text)
            return summary.text;
        return summary.kind.isEmpty() ? "none" : "component";
    };

    EXPECT_EQ (textOf ("VibrationMotor", 1), "Vibration: Buzz");
    // Index 7 is beyond the two patterns, so the summary falls back to the bare label.
    EXPECT_EQ (textOf ("VibrationMotor", 7), "Vibration");
    EXPECT_EQ (textOf ("SetForwards", 0), "Set Forwards");
    EXPECT_EQ (textOf ("Nothing", 0), "none");
}
