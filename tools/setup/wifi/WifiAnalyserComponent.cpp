/*
 * Scans for Wi-Fi networks on a background thread and shows them on the message thread. run
 * repeats scanOnce, which filters the networks for the chosen band and posts them to takeOver,
 * where they are coloured, stored and painted. scanInProgress stays set from the start of a scan
 * until its list is taken over or dropped, so lists do not pile up behind a busy message thread.
 * Both threads use that flag and is5GHz; results and the failure reason reach the display through
 * posted calls.
 */
#include "tools/setup/wifi/WifiAnalyserComponent.h"

#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/ThemeColours.h"

WifiAnalyserComponent::WifiAnalyserComponent()
    : juce::Thread ("WifiScannerThread"),
      scanner (vorlet::WifiScanner::create())
{
    bandChooser.addItem ("2.4 GHz", 1);
    bandChooser.addItem ("5 GHz", 2);
    // This selection does not run bandChanged, so is5GHz keeps its initial value and the two have
    // to agree.
    bandChooser.setSelectedId (2, juce::dontSendNotification);
    bandChooser.onChange = [this] { bandChanged(); };
    addAndMakeVisible (bandChooser);

    viewport.setScrollBarsShown (false, false, false, true);
    // The false leaves ownership here: graph is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&graph, false);
    addAndMakeVisible (viewport);

    axisTitle.setText ("Wi-Fi Channel", juce::dontSendNotification);
    axisTitle.setFont (juce::Font (16.0f, juce::Font::bold));
    axisTitle.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (axisTitle);

    vorlet::requestLocationAuthorisation();
    setSize (1000, 600);
    startThread();
}

WifiAnalyserComponent::~WifiAnalyserComponent()
{
    // A running scan ends at once; the thread is waited for however long that takes.
    signalThreadShouldExit();
    scanner->cancel();
    // Wakes the thread if it is in the wait between two scans.
    notify();
    stopThread (-1);
}

//==============================================================================
void WifiAnalyserComponent::run()
{
    while (! threadShouldExit())
    {
        if (! scanInProgress.load())
            scanOnce();

        wait (scanIntervalMs);
    }
}

void WifiAnalyserComponent::scanOnce()
{
    scanInProgress = true;
    // Read once, so the filter and the band posted with the list agree even if the user switches
    // during the scan.
    const bool band5 = is5GHz.load();

    juce::String error;
    const auto found = scanner->scan (error);
    if (error.isNotEmpty())
        juce::Logger::writeToLog (error);

    // A reason is asked for only when the scan found nothing at all; otherwise the text is empty,
    // which clears an earlier message. It is posted only when it changes.
    const auto reason = found.empty() ? scanner->getUnavailableReason() : juce::String();
    if (reason != lastReason && ! threadShouldExit())
    {
        lastReason = reason;
        juce::MessageManager::callAsync ([target = self, reason]
        {
            if (auto* component = target.getComponent())
                component->showUnavailableReason (reason);
        });
    }

    auto list = std::make_shared<NetworkList>();
    for (auto& n : found)
        if (! n.ssid.empty() && ((band5 && n.channel >= 36) || (! band5 && n.channel >= 1 && n.channel <= 13)))
            list->push_back (n);

    // takeOver will not run for this scan, so the flag is cleared here; otherwise run would not
    // start another. Results already on display stay.
    if (list->empty() || threadShouldExit())
    {
        scanInProgress = false;
        return;
    }

    juce::MessageManager::callAsync ([target = self, list, band5]
    {
        if (auto* component = target.getComponent())
            component->takeOver (list, band5);
    });
}

void WifiAnalyserComponent::takeOver (std::shared_ptr<const NetworkList> results, bool scannedFor5GHz)
{
    // Cleared before the band check, so that a discarded list still lets the next scan begin.
    scanInProgress = false;

    // A scan that began before the band changed describes the other band.
    if (scannedFor5GHz != is5GHz.load())
        return;

    // Colours come first, because the move below gives `results` away and paint looks each colour
    // up by name.
    graph.assignColours (*results);
    scanResults = std::move (results);
    repaint();
    graph.repaint();
    resized();
}

void WifiAnalyserComponent::showUnavailableReason (const juce::String& reason)
{
    unavailableReason = reason;
    graph.repaint();
}

void WifiAnalyserComponent::bandChanged()
{
    is5GHz = bandChooser.getSelectedId() == 2;
    // The old list belongs to the other band; without it the graph shows its waiting text until a
    // matching scan arrives.
    scanResults.reset();
    repaint();
    graph.repaint();
    resized();
}

//==============================================================================
void WifiAnalyserComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, "Wi-Fi Network Analyser", "wifi_24px");
}

// Places the parts from the top down, with `remaining` keeping each height inside the window. At
// 1000 × 600 the chooser starts at y = 10, the graph at 40 with its full height of 500, and the
// axis title at 550.
void WifiAnalyserComponent::resized()
{
    const int width = juce::jmax (getWidth() - 16, 0);
    int remaining = juce::jmax (getHeight() - 20, 0);
    int y = 10;

    const int chooserWidth = juce::jmin (100, width);
    const int chooserHeight = juce::jmin (20, remaining);
    bandChooser.setBounds (width - chooserWidth + 8, y, chooserWidth, chooserHeight);
    y += chooserHeight;
    remaining -= chooserHeight;

    auto gap = [&]
    {
        const int g = juce::jmin (10, remaining);
        y += g;
        remaining -= g;
    };

    gap();
    const int viewHeight = juce::jmin (remaining, graph.getHeight());
    viewport.setBounds (8, y, width, viewHeight);
    y += viewHeight;
    remaining -= viewHeight;

    gap();
    axisTitle.setBounds (8, y, width, juce::jmin (20, remaining));
}

//==============================================================================
juce::Component* openWifiAnalyserWindow()
{
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Wi-Fi Network Analyser", new WifiAnalyserComponent());
}
