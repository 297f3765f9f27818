/*
 * Records the glove's flex sensors while the hand moves, drawing each as a scrolling line beside a
 * bar of its range. A value enters at movementValueReceived(), which finds the sensor's index and
 * passes the value to the graph and the indicator at that index. startAnalysis() begins the
 * hand-over of values and sets whether a countdown or the tester ends the page. storeResults()
 * then copies both views into the wizard's results, and must run before the page is left if they
 * are to reach the report.
 */
#include "tools/analysis/healthcheck/GloveAnalysisComponent.h"

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdio>

//==============================================================================
SensorGraph::SensorGraph (const juce::String& sensorName)
    : name (sensorName)
{
    // A double click on a graph therefore arrives at the page's mouseDoubleClick(), which finds
    // the graph by its bounds.
    setInterceptsMouseClicks (false, false);
}

void SensorGraph::addValue (float value)
{
    samples[(size_t) writeIndex] = value;
    // After the step writeIndex names the oldest value, the next to be overwritten; 999 wraps to
    // 0.
    writeIndex = (writeIndex + 1) % length;
    repaint();
}

std::vector<float> SensorGraph::getSamplesOldestFirst() const
{
    // The result has 1000 entries however few were received, with the unwritten zeros first. With
    // writeIndex = 3, entry 0 comes from slot 3 and entry 999 from slot 2, the newest.
    std::vector<float> ordered ((size_t) length);
    for (int j = 0; j < length; ++j)
        ordered[(size_t) j] = samples[(size_t) ((writeIndex + j) % length)];
    return ordered;
}

void SensorGraph::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (26, 34));

    const int w = getWidth();
    const float h = (float) getHeight();
    // Columns past the ring's length would wrap onto the newest values.
    const int columns = juce::jmin (w, length);
    const int first = w - columns;

    // Adding 2 * length keeps the left side of % positive, as a negative remainder would index
    // outside the array. With w = 800 and writeIndex = 5, the last column 799 gives 2004 % 1000 =
    // 4, the newest slot.
    auto valueAt = [&] (int x) { return samples[(size_t) ((writeIndex - w + x + 2 * length) % length)]; };

    g.setColour (juce::Colour (0xFFFFFFFF));
    // Each segment reaches to column x + 1, so the loop ends one short of the last column.
    for (int x = first; x <= w - 2; ++x)
        g.drawLine ((float) x, (1.0f - valueAt (x)) * h, (float) (x + 1), (1.0f - valueAt (x + 1)) * h, 2.0f);

    g.setColour (getThemeColour (30, 39));
    g.setFont (juce::Font (14.0f));
    g.drawText (name, 10, 10, 200, 20, juce::Justification::centredLeft, true);
}

//==============================================================================
SensorRangeIndicator::SensorRangeIndicator (juce::Colour c)
    : colour (c)
{
}

void SensorRangeIndicator::addValue (float value)
{
    // Two separate tests, because a first value has to set both ends: 0.4 replaces the maximum 0
    // and the minimum 1, giving a range of 0.
    if (value > maximum)
        maximum = value;
    if (value < minimum)
        minimum = value;
    repaint();
}

float SensorRangeIndicator::getRange() const noexcept
{
    // Before any value the starting ends give 0 - 1 = -1, which is reported as 0.
    const float range = maximum - minimum;
    return range > 0.0f ? range : 0.0f;
}

void SensorRangeIndicator::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (26, 34));

    const float range = getRange();
    // The bar grows from the bottom: a range of 0.25 at height 80 puts its top at 60 and leaves 20
    // filled.
    const int top = (int) ((1.0f - range) * (float) getHeight());
    g.setColour (colour);
    g.fillRect (0, top, getWidth(), getHeight() - top);

    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", (double) range);
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (juce::Font (12.0f));
    g.drawText (text, 0, 10, getWidth(), 20, juce::Justification::centred, false);
}

void SensorRangeIndicator::mouseDoubleClick (const juce::MouseEvent&)
{
    // The ends are set crosswise, as at construction, so that the next value between them becomes
    // both. The graph keeps its samples.
    minimum = 1.0f;
    maximum = 0.0f;
    repaint();
}

//==============================================================================
const std::array<juce::Colour, GloveIds::numFlexSensors>& GloveAnalysisComponent::indicatorColours()
{
    // One colour per sensor, matched by position. A shorter list would still compile and leave the
    // remaining bars transparent.
    static const std::array<juce::Colour, GloveIds::numFlexSensors> colours {
        juce::Colour (0xFF583927), juce::Colour (0xFF008000), juce::Colour (0xFFFF0000), juce::Colour (0xFF00BFFF),
        juce::Colour (0xFFFFA500), juce::Colour (0xFF800080), juce::Colour (0xFFFFFF00), juce::Colour (0xFF808080) };
    return colours;
}

GloveAnalysisComponent::GloveAnalysisComponent (GloveHealthcheckComponent& w, Glove& glove)
    : DeviceInputMessageThreadReceiver (glove), wizard (w)
{
    const auto& names = GloveIds::flexSensorDisplayNames();

    // Graph, indicator, name and colour i all belong to sensor i. movementValueReceived() and
    // storeResults() rely on this, so the two vectors must grow together.
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
    {
        graphs.push_back (std::make_shared<SensorGraph> (names[i]));
        addAndMakeVisible (*graphs.back());
        indicators.push_back (std::make_shared<SensorRangeIndicator> (indicatorColours()[(size_t) i]));
        addAndMakeVisible (*indicators.back());
    }

    addAndMakeVisible (progressBar);

    title.setText ("Flex Sensors", juce::dontSendNotification);
    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    instruction.setText ("Open and close your hand around once per second", juce::dontSendNotification);
    instruction.setFont (juce::Font (14.0f));
    instruction.setJustificationType (juce::Justification::centredRight);
    instruction.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (instruction);

    nextButton.onClick = [this]
    {
        // Copies the data first, because the countdown's own store does not run when the tester
        // moves on by hand.
        storeResults();
        wizard.showPage (Healthcheck::ledPage);
    };
    addAndMakeVisible (nextButton);

    lookAndFeelChanged();

    // Values queue from now on; they are handed over once the analysis starts.
    for (auto& id : GloveIds::flexInputs())
        listenToInput (id);
}

GloveAnalysisComponent::~GloveAnalysisComponent()
{
    stopTimer();
}

void GloveAnalysisComponent::lookAndFeelChanged()
{
    const auto text = getThemeColour (41, 20);
    title.setColour (juce::Label::textColourId, text);
    instruction.setColour (juce::Label::textColourId, text);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, getThemeColour (23, 36));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, getThemeColour (42));
}

void GloveAnalysisComponent::startAnalysis (bool startWithTimer)
{
    // Set before resized(), which chooses the header's layout by it.
    withTimer = startWithTimer;
    // 60 ticks of 333 ms make 19.98 seconds.
    tickLimit = 60;
    tickCount = 0;
    startReplayTimer (handOverMilliseconds);

    if (withTimer)
        startTimer (tickMilliseconds);

    resized();
}

void GloveAnalysisComponent::storeResults()
{
    auto& results = wizard.results;

    for (size_t i = 0; i < graphs.size(); ++i)
    {
        // The samples are the latest 1000 values, while the range covers everything since
        // construction or the indicator's last double click, so the two need not agree.
        results.flexSensorSamples[i] = graphs[i]->getSamplesOldestFirst();
        results.flexSensorRanges[i] = indicators[i]->getRange();
    }
}

void GloveAnalysisComponent::timerCallback()
{
    ++tickCount;
    // Progress runs from 0 to 1, the scale juce::ProgressBar reads: tick 15 of 60 gives 0.25.
    progress = (double) tickCount / (double) tickLimit;

    if (tickCount == tickLimit)
    {
        // The countdown stops first, so the results are stored and the page changed once per run.
        stopTimer();
        client->stopTimer();
        storeResults();
        wizard.showPage (Healthcheck::ledPage);
    }
}

void GloveAnalysisComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto& ids = GloveIds::flexInputs();

    // Inputs that are not flex sensors match nothing and are dropped.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] == inputId)
        {
            graphs[i]->addValue (value);
            indicators[i]->addValue (value);
            return;
        }
    }
}

void GloveAnalysisComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto point = e.getEventRelativeTo (this).getPosition();

    for (auto& graph : graphs)
    {
        if (graph->getBounds().contains (point))
        {
            // The first double click enlarges the graph under the mouse; while one is enlarged,
            // the next hit on a graph returns to the full list.
            enlargedGraph = enlargedGraph == nullptr ? graph : nullptr;
            resized();
            return;
        }
    }

    if (! withTimer)
        wizard.showPage (Healthcheck::ledPage);
}

void GloveAnalysisComponent::paint (juce::Graphics&)
{
}

void GloveAnalysisComponent::resized()
{
    auto area = getLocalBounds().reduced (10);

    progressBar.setBounds (area.removeFromBottom (20));
    area.removeFromBottom (10);

    // The fixed-width items are cut from the right first and the title gets what remains. Each
    // width is limited to what is left, so a narrow page shrinks the title to nothing before the
    // rest.
    auto header = area.removeFromTop (20);
    if (withTimer)
    {
        instruction.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 400)));
        title.setBounds (header);
    }
    else
    {
        nextButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 60)));
        instruction.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 400)));
        title.setBounds (header);
    }
    // With the timer the button has no area and is not seen.
    nextButton.setVisible (! withTimer);

    area.removeFromTop (10);
    auto indicatorColumn = area.removeFromRight (40);
    area.removeFromRight (10);
    auto graphColumn = area;

    if (enlargedGraph != nullptr)
    {
        // Only the graphs change here; the indicators keep the bounds from the last full layout.
        for (auto& graph : graphs)
            graph->setVisible (graph == enlargedGraph);
        enlargedGraph->setBounds (graphColumn);
        return;
    }

    // Eight rows have seven gaps of 10 between them, hence the 70: a column 470 high gives rows of
    // 50. jmax holds the height at 0 when the gaps alone do not fit.
    const int rowHeight = juce::jmax (0, (graphColumn.getHeight() - 70) / 8);
    for (size_t i = 0; i < graphs.size(); ++i)
    {
        const int h = juce::jmin (graphColumn.getHeight(), rowHeight);
        graphs[i]->setVisible (true);
        graphs[i]->setBounds (graphColumn.removeFromTop (h));
        // Takes the same height and gap as the graph, which keeps each bar level with its line.
        indicators[i]->setBounds (indicatorColumn.removeFromTop (h));
        const int gap = juce::jmin (graphColumn.getHeight(), 10);
        graphColumn.removeFromTop (gap);
        indicatorColumn.removeFromTop (juce::jmin (indicatorColumn.getHeight(), gap));
    }
}
