/*
 * Checks RangeMapper, which maps an input range to an output range, straight or along an
 * exponential curve set by WarpFactor. A table covers single points with their own tolerances, a
 * sweep looks for results that leave the output range, and the last test reads the values derived
 * from the bounds. Each case uses a fresh mapper, so no state passes from one to the next.
 */
#include "support/TestSupport.h"

#include "model/RangeMapper.h"

#include <cmath>
#include <limits>

namespace
{
    struct Case
    {
        const char* what;
        float inMin, inMax, outMin, outMax, warp, input, expected, tolerance;
    };

    float mapWith (const Case& c)
    {
        RangeMapper m;
        m.WarpFactor = c.warp;
        m.setRanges (c.inMin, c.inMax, c.outMin, c.outMax);
        return m.map (c.input);
    }

    // The curve is (e^(w*x) - 1) / (e^w - 1), here with w = 3 and x = 0.5: 3.4817 / 19.0855.
    const float curve3 = (float) ((std::exp (1.5) - 1.0) / (std::exp (3.0) - 1.0));   // ≈ 0.1824
}

TEST (RangeMapperTest, MapsTheTableOfCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // A reversed output mirrors the position before the curve is applied: with warp 3, outputs 1
    // to 0 and input 0.5, the position stays 0.5 and the result is 0.1824, not 1 - 0.1824. An
    // input range that is empty or inverted gives outMin. At warp 0.1 the middle lies at about
    // 0.4875, far enough from 0.5 for the tolerance to tell curve from line. With warp 90, e^90 is
    // beyond the float range, so a plain float quotient would be NaN at the top.
    const Case cases[] = {
        { "linear middle",               0, 1,   0, 127, 0,     0.5f,  63.5f,  1e-4f },
        { "below the input range",       0, 1,   0, 127, 0,    -3.0f,   0.0f,  0.0f  },
        { "above the input range",       0, 1,   0, 127, 0,     9.0f, 127.0f,  0.0f  },
        { "reversed output, start",      0, 1, 127,   0, 0,     0.0f, 127.0f,  0.0f  },
        { "reversed output, end",        0, 1, 127,   0, 0,     1.0f,   0.0f,  0.0f  },
        { "reversed output, quarter",    0, 1, 127,   0, 0,     0.25f, 95.25f, 1e-4f },
        { "empty input range",           1, 1,   5,  10, 0,     3.0f,   5.0f,  0.0f  },
        { "empty input range, curved",   1, 1,   5,  10, 3,     0.0f,   5.0f,  0.0f  },
        { "inverted input range",        2, 1,   5,  10, 0,     1.5f,   5.0f,  0.0f  },
        { "warp 0.09 is linear",         0, 1,   0,   1, 0.09f, 0.5f,   0.5f,  1e-6f },
        { "warp 0.1 curves",             0, 1,   0,   1, 0.1f,  0.5f,  (float) ((std::exp (0.05) - 1) / (std::exp (0.1) - 1)), 1e-6f },
        { "warp -0.1 curves",            0, 1,   0,   1,-0.1f,  0.5f,  (float) ((std::exp (-0.05) - 1) / (std::exp (-0.1) - 1)), 1e-6f },
        { "warp 3 at the middle",        0, 1,   0,   1, 3,     0.5f,  curve3, 1e-6f },
        { "warp 3 reversed output",      0, 1,   1,   0, 3,     0.5f,  curve3, 1e-6f },
        { "warp 3 at the ends",          0, 1,   0, 127, 3,     1.0f, 127.0f,  1e-4f },
        { "warp -3 bends the other way", 0, 1,   0,   1,-3,     0.5f,  1.0f - curve3, 1e-6f },
        { "zero-width output",           0, 1,  42,  42, 0,     0.7f,  42.0f,  0.0f  },
        { "zero-width output, curved",   0, 1,  42,  42, 3,     0.7f,  42.0f,  0.0f  },
        { "input range -1..1",          -1, 1,   0, 100, 0,     0.0f,  50.0f,  1e-4f },
        // Factors far beyond what the editor offers stay finite and in range.
        { "warp 90 stays in range",      0, 1,   0, 127, 90,    0.5f,   0.0f,  1e-3f },
        { "warp 90 reaches the top",     0, 1,   0, 127, 90,    1.0f, 127.0f,  1e-3f },
        { "warp -90 rises at once",      0, 1,   0, 127,-90,    0.5f, 127.0f,  1e-3f },
        { "warp 3e38",                   0, 1,   0, 127, 3e38f, 0.99f,  0.0f,  1e-3f },
        { "NaN input maps like InputMin", 0, 1, 10,  20, 0,     nan,   10.0f,  0.0f  },
    };

    for (auto& c : cases)
    {
        auto v = mapWith (c);
        EXPECT_TRUE (std::isfinite (v)) << c.what;
        EXPECT_NEAR (v, c.expected, c.tolerance) << c.what;
    }
}

TEST (RangeMapperTest, ResultsStayInsideTheOutputRange)
{
    // The inputs run half a range past both ends. 0.3 and 0.7 have no exact float value, so
    // rounding could step just outside; the comparisons allow no tolerance.
    for (float warp : { 0.0f, 0.5f, 3.0f, -3.0f, 29.0f, -29.0f, 60.0f, -60.0f, 300.0f })
        for (float x = -0.5f; x <= 1.5f; x += 0.01f)
        {
            RangeMapper m;
            m.WarpFactor = warp;
            m.setRanges (0.0f, 1.0f, 0.3f, 0.7f);
            auto v = m.map (x);
            EXPECT_GE (v, 0.3f) << warp << " " << x;
            EXPECT_LE (v, 0.7f) << warp << " " << x;
        }
}

TEST (RangeMapperTest, DerivedValuesFollowTheBounds)
{
    RangeMapper m;
    EXPECT_EQ (m.scale.load(), 1.0f);

    // The output range is a size without sign, 10 for bounds 10 to 0, and the scale is 10 / 2 = 5.
    m.setRanges (0.0f, 2.0f, 10.0f, 0.0f);
    EXPECT_EQ (m.inputRange.load(), 2.0f);
    EXPECT_EQ (m.outputRange.load(), 10.0f);
    EXPECT_EQ (m.scale.load(), 5.0f);

    // With no input width the division 1 / 0 must not happen; the scale is 1 instead.
    m.setRanges (3.0f, 3.0f, 0.0f, 1.0f);
    EXPECT_EQ (m.inputRange.load(), 0.0f);
    EXPECT_EQ (m.scale.load(), 1.0f);
}
