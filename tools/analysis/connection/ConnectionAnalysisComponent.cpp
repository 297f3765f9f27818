/*
 * Shows a device's connection statistics in three stacked graphs with a common zoom, and saves the
 * recorded history as CSV. The slider's value object is handed to the graphs, and a half-second
 * timer repaints them so that they read the analyser's histories afresh. Collapsing a graph leads
 * back into resized(), which shares out the height again. An export runs from exportData() to
 * writeCsv(), which takes the name and the text from the static helpers. The component listens to
 * its device while it exists and hides its window once the device is removed.
 */
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"

#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdio>
#include <ctime>

namespace
{
    // snprintf cuts a very long number off at 63 characters rather than run past the buffer;
    // 3.14159 becomes "3.14".
    juce::String twoDecimals (double v)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.2f", v);
        return text;
    }

    // localtime_r fills a struct owned by the caller, where plain localtime would return a static
    // one that later calls overwrite.
    std::tm localTime (std::time_t seconds)
    {
        std::tm t {};
        ::localtime_r (&seconds, &t);
        return t;
    }
}

//==============================================================================
ConnectionAnalysisComponent::ConnectionAnalysisComponent (ConnectionAnalyser& a)
    : analyser (a), device (a.owner.weak_from_this().lock())
{
    zoomSlider.setSliderStyle (juce::Slider::LinearBar);
    zoomSlider.setTextBoxIsEditable (false);
    zoomSlider.setRange (50.0, 300.0, 0.0);
    zoomSlider.setNumDecimalPlacesToDisplay (0);
    zoomSlider.setTextValueSuffix ("%");
    // The value is set before the graphs are made, so they start at 100 percent. The notice is
    // asynchronous and arrives from the message loop after construction, where it merely causes a
    // repaint.
    zoomSlider.setValue (100.0, juce::sendNotificationAsync);
    zoomSlider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (zoomSlider);

    zoomLabel.setText ("Zoom", juce::dontSendNotification);
    addAndMakeVisible (zoomLabel);

    exportButton.onClick = [this] { exportData(); };
    addAndMakeVisible (exportButton);

    // The order of this list is the order from top to bottom, because resized() walks the graphs
    // as they were added. Adding a graph before collapsing it gives it a parent, so resized()
    // already runs here with a zero size and an incomplete list; its limits at zero allow for
    // that.
    for (auto metric : { ConnectionMetricId::packetRate, ConnectionMetricId::packetIntervalJitter,
                         ConnectionMetricId::packetSequenceDivergence })
    {
        auto* graph = graphs.add (new ConnectionStatisticGraph (analyser, metric, zoomSlider.getValueObject()));
        addAndMakeVisible (graph);
        if (metric != ConnectionMetricId::packetRate)
            graph->setCollapsed (true);
    }

    analyser.owner.deviceListeners.add (this);
    startTimer (500);
    // Sizing comes last so that the layout runs with all three graphs in place.
    setSize (1000, 600);
}

ConnectionAnalysisComponent::~ConnectionAnalysisComponent()
{
    stopTimer();
    // The device pointer is a member and is released after this body, so a shared device is still
    // alive when the listener is taken off.
    analyser.owner.deviceListeners.remove (this);
}

void ConnectionAnalysisComponent::timerCallback()
{
    for (auto* graph : graphs)
        graph->repaint();
}

void ConnectionAnalysisComponent::deviceRemoved (int)
{
    // The window goes as if the user closed it; the device stays alive until then.
    stopTimer();

    // Hiding a modal window ends its modal state in JUCE. If the component sits in no dialog
    // window, it stays where it is.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->setVisible (false);
}

//==============================================================================
void ConnectionAnalysisComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), false, {}, {});
}

void ConnectionAnalysisComponent::resized()
{
    auto area = juce::Rectangle<int> (20, 20, juce::jmax (getWidth() - 40, 0), juce::jmax (getHeight() - 40, 0));

    auto row = area.removeFromTop (juce::jmin (20, area.getHeight()));
    // The button takes its width first, so in a narrow window the slider is what shrinks.
    exportButton.setBounds (row.removeFromRight (juce::jmin (80, row.getWidth())));
    zoomLabel.setBounds (row.removeFromLeft (juce::jmin (40, row.getWidth())));
    row.removeFromLeft (juce::jmin (10, row.getWidth()));
    zoomSlider.setBounds (row.removeFromLeft (juce::jmin (200, row.getWidth())));

    area.removeFromTop (juce::jmin (20, area.getHeight()));

    const int count = graphs.size();
    int collapsedCount = 0;
    for (auto* graph : graphs)
        if (graph->isCollapsed())
            ++collapsedCount;

    const int expandedCount = count - collapsedCount;
    // At 1000 x 600 the graphs have 520 pixels of height. With two of the three collapsed the open
    // one gets 520 - 40 - 80 = 400; with all three open each gets (520 - 40) / 3 = 160. The test
    // avoids a division by zero when all are collapsed, and a negative result in a low window is
    // raised to 0 below.
    const int expandedHeight = expandedCount > 0
        ? (area.getHeight() - 20 * (count - 1) - 40 * collapsedCount) / expandedCount
        : 0;

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            area.removeFromTop (juce::jmin (20, area.getHeight()));

        const int height = graphs[i]->isCollapsed() ? 40 : juce::jmax (expandedHeight, 0);
        graphs[i]->setBounds (area.removeFromTop (juce::jmin (height, area.getHeight())));
    }
}

//==============================================================================
juce::String ConnectionAnalysisComponent::formatTimestamp (juce::int64 millis)
{
    auto seconds = (std::time_t) (millis / 1000);
    auto ms = (int) (millis % 1000);
    // C++ division rounds towards zero, so times before 1970 leave a negative remainder. For -1 ms
    // the seconds are 0 and ms is -1, which becomes second -1 plus 999 ms.
    if (ms < 0)
    {
        ms += 1000;
        --seconds;
    }

    const auto t = localTime (seconds);
    char text[80];
    // The seconds field is six characters wide with leading zeros, so 5 s and 42 ms print as
    // "05.042".
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%06.03f",
                   t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                   (double) t.tm_sec + ms / 1000.0);

    juce::String result (text);
    // The offset is in seconds east of UTC and holds for this very moment, so stamps on either
    // side of a clock change carry different offsets.
    const long offset = t.tm_gmtoff;

    if (offset == 0)
        return result + "Z";

    // The sign belongs to the whole offset (-00:30 is west of UTC too).
    const long minutes = std::labs (offset) / 60;
    // An offset of 19800 s is 330 minutes and prints "+05:30"; -1800 s prints "-00:30".
    std::snprintf (text, sizeof (text), "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return result + juce::String (text);
}

// The header and the rows must run through the streams in the same order: the total, then the
// rates of all streams, then their jitters. Two streams give six columns. The sequence divergence
// has no column.
juce::String ConnectionAnalysisComponent::createCsvText (const ConnectionAnalyser& a)
{
    juce::String text ("Timestamp, Packet Rate, ");
    for (auto& s : a.streams)
        text << "Packet Rate (" << s->name << "), ";
    for (auto& s : a.streams)
        text << "Packet Interval Jitter (" << s->name << "), ";
    text << "\n";

    for (int i = 0; i < ConnectionAnalyser::historyLength; ++i)
    {
        // One index reads the timestamps and all the histories, so they have to advance together.
        // Entries without a positive timestamp hold no recorded second and are left out.
        const auto stamp = a.timestamps.oldest (i);
        if (stamp <= 0)
            continue;

        text << formatTimestamp (stamp) << ", " << twoDecimals (a.totalRateHistory.oldest (i)) << ", ";
        for (auto& s : a.streams)
            text << twoDecimals (s->rateHistory.oldest (i)) << ", ";
        for (auto& s : a.streams)
            text << twoDecimals (s->jitterHistory.oldest (i)) << ", ";
        text << "\n";
    }

    return text;
}

juce::String ConnectionAnalysisComponent::createCsvFileName (const juce::String& deviceName, juce::Time time)
{
    const auto t = localTime ((std::time_t) (time.toMilliseconds() / 1000));
    char stamp[64];
    std::strftime (stamp, sizeof (stamp), "%d-%b-%Y %H-%M-%S", &t);

    // Spaces are replaced after joining, which covers the device name as well as the gap between
    // date and time. The time uses hyphens because a colon is not legal in every file system.
    const auto name = (deviceName + "_" + juce::String (stamp) + ".csv").replaceCharacter (' ', '_');
    return juce::File::createLegalFileName (name);
}

juce::Result ConnectionAnalysisComponent::writeCsv (const ConnectionAnalyser& a, const juce::File& folder,
                                                    juce::Time time, juce::File& written)
{
    const auto deviceName = a.owner.getValueTree().getProperty (DeviceIds::userDeviceName).toString();
    // Set before anything can fail, so the caller has the path in either case.
    written = folder.getChildFile (createCsvFileName (deviceName, time));

    const auto text = createCsvText (a);
    const auto failed = juce::Result::fail ("The connection data could not be saved as \""
                                            + written.getFullPathName() + "\".");

    // Through a temporary file beside it: a failed write leaves an older file alone.
    juce::TemporaryFile temporary (written);
    {
        // The inner block closes the stream before the temporary file takes the target's place; an
        // open file cannot be moved on some platforms.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return failed;

        // Written as UTF-8 without a byte order mark, with the line ends left as they are.
        out.writeText (text, false, false, nullptr);
        // The stream buffers 16384 bytes, so the status covers the last of them only after a
        // flush.
        out.flush();
        if (out.getStatus().failed())
            return failed;
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

void ConnectionAnalysisComponent::exportData()
{
    // The analyser goes with its device: once the device leaves its list (or this window
    // goes) the chooser answers "cancelled" and the analyser is not read.
    const auto folder = vorlet::PromptScope (this, analyser.owner.getValueTree())
                            .chooseFolder ("Please select where you would like to save the data...",
                                           ApplicationHooks::getChooserStartFolder ("connection analysis data"));
    // This path touches no member, since the component may be gone by the time the chooser
    // answers.
    if (folder == juce::File())
        return;

    auto& prompts = vorlet::UserPrompts::get();

    juce::File written;
    const auto result = writeCsv (analyser, folder, juce::Time::getCurrentTime(), written);
    // A successful export stays silent; a failure shows the path that could not be written.
    if (result.failed())
        prompts.showMessageAsync ("Export Failed", result.getErrorMessage());
}

//==============================================================================
juce::Component* openConnectionInfoWindow (ConnectionAnalyser& analyser, const juce::String& title)
{
    // The name is read once, so the default title shows what the device was called on opening.
    const auto name = analyser.owner.getValueTree().getProperty (DeviceIds::userDeviceName).toString();
    auto* manager = DialogWindowManager::getInstance();
    // The analyser goes with its device: the window closes once the device leaves its list.
    return manager->openDialogWindow (vorlet::PromptScope (nullptr, analyser.owner.getValueTree()),
                                      title.isNotEmpty() ? title : "Connection Info - " + name,
                                      new ConnectionAnalysisComponent (analyser));
}
