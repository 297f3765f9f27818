/*
 * Draws one metric of an analyser as a scrolling graph with the newest value at the right edge.
 * paint() derives the visible span from the width and the zoom, takes the vertical scale from the
 * entries in that span, and passes both on to drawCurve() for the streams or the total.
 * axisLabels() works from the same span, which keeps the minute marks in step with the curves.
 * Nothing is cached between paints, so a repaint is enough to show new data or a new zoom.
 * Collapsing changes the height a graph needs, so it makes the parent lay out again.
 */
#include "tools/analysis/connection/ConnectionStatisticGraph.h"

#include "ui/toolkit/ThemeColours.h"

#include <cmath>

ConnectionStatisticGraph::ConnectionStatisticGraph (ConnectionAnalyser& a, ConnectionMetricId m, juce::Value& zoomValue)
    : analyser (a), metric (m)
{
    // This shares the slider's value source instead of copying the number, so paint() reads the
    // current zoom. No listener is added here; the repaint on a change comes from outside.
    zoom.referTo (zoomValue);

    collapseButton.setClickingTogglesState (true);
    // The button flips its toggle state before it calls onClick, so the state read here is the new
    // one.
    collapseButton.onClick = [this] { setCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);
}

void ConnectionStatisticGraph::setCollapsed (bool shouldBeCollapsed)
{
    collapsed = shouldBeCollapsed;
    collapseButton.setButtonText (collapsed ? "Show" : "Hide");
    // Keeps the button in step when the call comes from code rather than a click. Without
    // dontSendNotification it would run onClick and enter this method again.
    collapseButton.setToggleState (collapsed, juce::dontSendNotification);

    // The parent's own size has not changed, so JUCE would not call its resized() by itself.
    // Before the graph is added there is no parent to tell.
    if (auto* parent = getParentComponent())
        parent->resized();

    repaint();
}

void ConnectionStatisticGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // A graph 300 wide gets a button 36 x 16 at x = 262, two pixels inside the title bar's right
    // end. Tiny sizes are held at 0 instead of going negative.
    const int bw = juce::jmin (w, 40);
    collapseButton.setBounds (w - bw + 2, 2, juce::jmax (bw - 4, 0), juce::jmax (juce::jmin (h, 20) - 4, 0));
}

//==============================================================================
int ConnectionStatisticGraph::windowLength (int width, double zoomPercent)
{
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (! (zoomPercent > 0.0))
        zoomPercent = 100.0;

    // A step is 2 pixels, and a second that is partly visible counts in full. A width of 960 gives
    // 480 s at 100 percent, 160 s at 300 percent and 370 s at 130 percent (369.2 rounded up),
    // before the limit below.
    const auto n = std::ceil ((double) (juce::jmax (width, 0) / 2) * 100.0 / zoomPercent);

    // A very wide graph would reach past the oldest entry into the newest ones.
    return (int) juce::jlimit (0.0, (double) (ConnectionAnalyser::historyLength - 1), n);
}

double ConnectionStatisticGraph::minuteWidth (int width, int seconds)
{
    // The axis keeps 10 pixels free on either side. A width of 960 spanning 480 s gives 940 * 60 /
    // 480 = 117.5 pixels per minute.
    const int p = juce::jmax (width - 20, 0);
    return seconds > 0 ? (double) p * 60.0 / (double) seconds : 0.0;
}

std::vector<ConnectionStatisticGraph::AxisLabel> ConnectionStatisticGraph::axisLabels (int width, int height, double zoomPercent)
{
    std::vector<AxisLabel> labels;
    // The title bar takes its 20 pixels first and the axis gets what is left, the same split as in
    // paint(); the two must change together.
    const int hh = juce::jmin (20, height);
    const int axisHeight = juce::jmin (20, height - hh);
    const int y = height - axisHeight + 2;
    const int boxHeight = juce::jmax (axisHeight - 4, 0);

    const int p = juce::jmax (width - 20, 0);
    const int cell = (int) minuteWidth (width, windowLength (width, zoomPercent));

    // Boxes are placed from right to left, and the right edge of a box marks its moment because
    // the texts are right-aligned. At 960 pixels and 100 percent a cell is 117 wide: "Now" covers
    // 833 to 950 and "1 min ago" ends at 833. If a minute is wider than the axis, "Now" fills it
    // alone.
    int right = p + 10;
    int boxWidth = juce::jmin (cell, p);
    labels.push_back ({ "Now", { right - boxWidth, y, boxWidth, boxHeight } });
    right -= boxWidth;

    // The long wording needs a cell wider than a tenth of the graph. At 960 pixels, 117 exceeds 96
    // and is long, while the 58 of 50 percent zoom gives "1m ago".
    const bool longSuffix = cell > juce::roundToInt (width * 0.1);

    // Without a minute's width there is nothing to place further left.
    for (int k = 1; cell > 0; ++k)
    {
        const int free = right - 10;
        // A remainder of at least half a cell still gets a narrower box; less than that stays
        // blank.
        if (free < cell / 2.0 || free <= 0)
            break;

        boxWidth = juce::jmin (cell, free);
        const juce::String suffix = longSuffix ? (k == 1 ? " min ago" : " mins ago")
                                               : (k == 1 ? "m ago" : " m ago");
        labels.push_back ({ juce::String (k) + suffix, { right - boxWidth, y, boxWidth, boxHeight } });
        right -= boxWidth;
    }

    return labels;
}

juce::Colour ConnectionStatisticGraph::streamColour (size_t index)
{
    static const juce::uint32 palette[] = { 0xff25cfc2, 0xfffc26ad, 0xff00ff14 };
    // An index past the third colour gives a transparent one instead of reading beyond the
    // palette.
    return index < 3 ? juce::Colour (palette[index]) : juce::Colours::transparentBlack;
}

//==============================================================================
void ConnectionStatisticGraph::drawCurve (juce::Graphics& g, const History& history, float scaleTop,
                                          juce::Rectangle<int> plot, double zoomPercent) const
{
    const int w = getWidth();

    // Also true for NaN. Without a usable scale the curve is a flat line on the plot's bottom, in
    // the colour the caller has set, and no division by scaleTop takes place.
    if (! (scaleTop > 0.000001f && scaleTop < 100000.0f))
    {
        g.fillRect (plot.getX(), plot.getBottom() - 1, plot.getWidth(), 1);
        return;
    }

    // Below 3 pixels there is no room for a second point.
    if (w >= 3)
    {
        // Needs a positive zoom, which paint() ensures. At 300 percent a step is a third of a
        // second, so points fall between entries; at 50 percent it is 2 s, so every other entry is
        // passed over.
        const double secondsPerStep = 100.0 / zoomPercent;
        const int lastEntry = ConnectionAnalyser::historyLength - 1;
        // Interpolates between the two entries around p seconds ago: p = 2.25 gives 0.75 of entry
        // 2 plus 0.25 of entry 3. A value equal to scaleTop lands on the plot's top and 0 on its
        // bottom.
        const auto valueAt = [&] (double p)
        {
            const int n = (int) std::floor (p);
            const double f = p - n;
            const double v = (1.0 - f) * history.back (juce::jmin (n, lastEntry))
                           + f * history.back (juce::jmin (n + 1, lastEntry));
            return (float) (plot.getBottom() - v / scaleTop * plot.getHeight());
        };

        juce::Path curve;
        curve.startNewSubPath ((float) w, valueAt (0.0));

        for (int step = 1; w - 2 * step > 0; ++step)
        {
            const double p = step * secondsPerStep;
            // Once the history is used up the curve ends, even short of the left edge.
            if (p >= lastEntry)
                break;
            curve.lineTo ((float) (w - 2 * step), valueAt (p));
        }

        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }

    // The cast selects the 0 to 255 overload, where 0x0d is about 5 percent opacity. This colour
    // stays set on return, so callers must choose theirs anew before drawing more.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (plot.getX(), plot.getY(), plot.getWidth(), 1);
    g.drawFittedText (juce::String (scaleTop, 1), plot.getX() + 10, plot.getY() - 20, 100, 20,
                      juce::Justification::centredLeft, 1);
}

void ConnectionStatisticGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto& info = analyser.getMetric (metric);

    // Title bar.
    const int hh = juce::jmin (20, h);
    g.setColour (getThemeColour (29, 37));
    g.fillRect (0, 0, w, hh);
    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawFittedText (info.name, 5, 0, w - 5, hh, juce::Justification::centredLeft, 1);

    if (collapsed)
        return;

    const int axisHeight = juce::jmin (20, h - hh);
    auto body = juce::Rectangle<int> (0, hh, w, juce::jmax (h - hh - axisHeight, 0));
    g.setColour (getThemeColour (24, 35));
    g.fillRect (body);

    // For a graph 400 high the body runs from 20 to 380. The legend band ends at 60 and the gap at
    // 70, which leaves a plot 310 high.
    const int band = juce::jmin (40, body.getHeight());
    auto legend = juce::Rectangle<int> (10, hh + 2, w - 20, band - 4);
    body.removeFromTop (band);
    body.removeFromTop (juce::jmin (10, body.getHeight()));
    const auto plot = body;

    // The newest N + 1 entries set the scale.
    double zoomPercent = (double) zoom.getValue();
    // The same fallback as in windowLength(), repeated because drawCurve() divides by this value.
    if (! (zoomPercent > 0.0))
        zoomPercent = 100.0;
    const int n = windowLength (w, zoomPercent);

    // Stays null for the jitter, which is then scaled by its streams and summed up as an average.
    const History* total = nullptr;
    if (metric == ConnectionMetricId::packetRate)
        total = &analyser.totalRateHistory;
    else if (metric == ConnectionMetricId::packetSequenceDivergence)
        total = &analyser.divergenceHistory;

    auto streamHistory = [this] (const StreamAnalyser& s) -> const History&
    {
        return metric == ConnectionMetricId::packetIntervalJitter ? s.jitterHistory : s.rateHistory;
    };

    float largest = 0.0f;
    auto include = [&] (const History& history)
    {
        // windowLength() stops one short of the history's length, so index n is still a valid
        // entry.
        for (int k = 0; k <= n; ++k)
            largest = juce::jmax (largest, history.back (k));
    };

    // When there is a total, it alone sets the scale and the stream curves are drawn against it.
    if (info.hasTotal && total != nullptr)
        include (*total);
    else
        for (auto& s : analyser.streams)
            include (streamHistory (*s));

    // The metric's minimum keeps small values from being stretched over the full height.
    const float scaleTop = juce::jmax (largest, info.minimumScale);

    g.setFont (juce::Font (12.0f));
    int freeWidth = juce::jmax (legend.getWidth(), 0);
    int legendRight = legend.getRight();

    if (info.showStreams)
    {
        for (size_t i = 0; i < analyser.streams.size(); ++i)
        {
            const auto& s = *analyser.streams[i];
            const auto& history = streamHistory (s);
            g.setColour (streamColour (i));

            // Stream texts fill the legend from the right, 120 pixels at a time, until the width
            // is used up. A graph 960 wide has 940 for the legend; three streams take 360, and the
            // total or average gets 160 of the rest at the left.
            const int cell = juce::jmin (120, freeWidth);
            g.drawFittedText (s.name + ": " + juce::String (history.newest(), 1) + info.unit,
                              legendRight - cell, legend.getY(), cell, legend.getHeight(),
                              juce::Justification::centred, 1);
            legendRight -= cell;
            freeWidth -= cell;

            drawCurve (g, history, scaleTop, plot, zoomPercent);
        }
    }

    g.setColour (getThemeColour (42));
    const int totalWidth = juce::jmin (160, freeWidth);

    if (info.hasTotal && total != nullptr)
    {
        g.drawFittedText ("Total: " + juce::String (total->newest(), 1) + info.unit,
                          legend.getX(), legend.getY(), totalWidth, legend.getHeight(),
                          juce::Justification::centredLeft, 1);
        drawCurve (g, *total, scaleTop, plot, zoomPercent);
    }
    else
    {
        double sum = 0.0;
        for (auto& s : analyser.streams)
            sum += streamHistory (*s).newest();
        // The mean of the latest value of each stream, not of the visible span: 2.0 and 4.0 show
        // as 3.0. Without streams it is 0 rather than a division by zero.
        const double mean = analyser.streams.empty() ? 0.0 : sum / (double) analyser.streams.size();

        g.drawFittedText ("Average: " + juce::String (mean, 1) + info.unit,
                          legend.getX(), legend.getY(), totalWidth, legend.getHeight(),
                          juce::Justification::centredLeft, 1);
    }

    // Time axis, in the theme's text colour (it lies on the window's background).
    g.setColour (getThemeColour (41, 20));
    for (auto& label : axisLabels (w, h, zoomPercent))
        g.drawFittedText (label.text, label.box, juce::Justification::centredRight, 1);
}
