#pragma once

#include "platform/WifiScanner.h"
#include "tools/setup/wifi/NetworkStrengthGraph.h"
#include "ui/toolkit/Labels.h"

#include <atomic>
#include <memory>
#include <vector>

/** The content of the "Wi-Fi Network Analyser" window: scans the Wi-Fi networks every
    few seconds on the thread "WifiScannerThread" and draws them per channel of the
    chosen band (5 GHz at first).

    The scanner thread builds each result list and posts it to the message thread,
    which alone takes results over, changes the band and paints. Destroying the
    component cancels a running scan and waits until the thread has ended; results
    posted meanwhile are dropped.
*/
class WifiAnalyserComponent : public juce::Component,
                              private juce::Thread
{
public:
    WifiAnalyserComponent();
    ~WifiAnalyserComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    using NetworkList = std::vector<vorlet::ScannedNetwork>;

    /** The band shown and scanned; the graph reads it. */
    std::atomic<bool> is5GHz { true };

    juce::ComboBox bandChooser;
    juce::Viewport viewport;
    NetworkStrengthGraph graph { *this };
    PanelLabel axisTitle;

    /** The latest non-empty scan of the band shown; null until one arrives (message thread). */
    std::shared_ptr<const NetworkList> scanResults;

    /** Why scans cannot find anything (a missing tool), shown in place of "Loading...";
        empty while scans can work (message thread). */
    juce::String unavailableReason;

    /** A scan has started and its results have not been taken over. */
    std::atomic<bool> scanInProgress { false };

    /** The time from the end of one scan to the start of the next; tests shorten it. */
    inline static std::atomic<int> scanIntervalMs { 5200 };

private:
    void run() override;
    void scanOnce();
    void takeOver (std::shared_ptr<const NetworkList> results, bool scannedFor5GHz);
    void bandChanged();
    void showUnavailableReason (const juce::String& reason);

    std::unique_ptr<vorlet::WifiScanner> scanner;
    juce::String lastReason;   // scanner thread: the reason last posted
    juce::Component::SafePointer<WifiAnalyserComponent> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WifiAnalyserComponent)
};

/** Opens the "Wi-Fi Network Analyser" window (modal, owned by the dialog-window
    manager) and returns it. Message thread. */
juce::Component* openWifiAnalyserWindow();
