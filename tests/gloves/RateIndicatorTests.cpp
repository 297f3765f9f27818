/*
 * Feeds the rate counter tick values made up from one start time, so the expected rates are exact
 * and no test time passes.
 */
#include "support/TestSupport.h"

#include "gloves/RateIndicator.h"

TEST (RateIndicatorTest, CountsBecomeRatesOverTheMeasuredTime)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RateIndicator rates (2, { "Orientation" });
    EXPECT_EQ (rates.getChannelNames(), juce::StringArray ({ "Orientation", "Rate 2" }));

    const auto start = juce::Time::getHighResolutionTicks();
    rates.measureAt (start);

    for (int i = 0; i < 50; ++i)
        rates.count (0);
    rates.count (1);
    rates.count (7);    // no such channel: ignored

    // 50 counts in 1.25 s give 40 per second, and 1 count gives 0.8.
    rates.measureAt (start + juce::Time::secondsToHighResolutionTicks (1.25));
    EXPECT_FLOAT_EQ (rates.getRate (0), 40.0f);
    EXPECT_FLOAT_EQ (rates.getRate (1), 0.8f);
    EXPECT_FLOAT_EQ (rates.getTotalRate(), 40.8f);
    EXPECT_FLOAT_EQ (rates.getHistory (0).back(), 40.0f);
    EXPECT_EQ (rates.getHistory (0).size(), 256u);

    // Nothing was counted in this second, so the rate drops to 0 and the earlier total moves back
    // to index 254.
    rates.measureAt (start + juce::Time::secondsToHighResolutionTicks (2.25));
    EXPECT_EQ (rates.getRate (0), 0.0f);
    EXPECT_FLOAT_EQ (rates.getTotalHistory()[254], 40.8f);
}
