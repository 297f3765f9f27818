#pragma once

#include "devices/Device.h"
#include "tools/analysis/connection/ConnectionStatisticGraph.h"
#include "ui/toolkit/Labels.h"

#include <functional>

/** The content of a device's "Connection Info" window: its ConnectionAnalyser's packet
    rate, interval jitter and sequence divergence in three stacked graphs, a zoom of
    the time axis and the CSV export of every recorded second.

    Message thread only. The analyser belongs to the device: the component keeps the
    device alive while it is open and closes its window when the device is taken out
    of the project, so it never reads a released analyser.
*/
class ConnectionAnalysisComponent : public juce::Component,
                                    private juce::Timer,
                                    private Device::Listener
{
public:
    explicit ConnectionAnalysisComponent (ConnectionAnalyser& analyser);
    ~ConnectionAnalysisComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The CSV export: asks for a folder and writes the file there (the export button). */
    void exportData();

    //==============================================================================
    /** The whole CSV text: a header line, then one line per recorded second, oldest first. */
    static juce::String createCsvText (const ConnectionAnalyser& analyser);

    /** A timestamp as local ISO 8601 text with milliseconds and the offset ("Z" for UTC). */
    static juce::String formatTimestamp (juce::int64 millisSince1970);

    /** "<device name>_<%d-%b-%Y %H-%M-%S>.csv" in local time, spaces as underscores,
        characters no file name may hold removed. */
    static juce::String createCsvFileName (const juce::String& deviceName, juce::Time time);

    /** Writes the CSV into `folder` under createCsvFileName (replacing a file of that
        name); returns the file, or a failed result naming the path. */
    static juce::Result writeCsv (const ConnectionAnalyser& analyser, const juce::File& folder,
                                  juce::Time time, juce::File& written);

    //==============================================================================
    ConnectionAnalyser& analyser;
    juce::Slider zoomSlider;
    juce::TextButton exportButton { "Export..." };
    juce::OwnedArray<ConnectionStatisticGraph> graphs;
    PanelLabel zoomLabel;

private:
    void timerCallback() override;
    void deviceRemoved (int deviceUniqueId) override;

    std::shared_ptr<Device> device;    // kept while shown; empty for a device nobody shares

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionAnalysisComponent)
};

/** Opens a "Connection Info" window (modal, owned by the dialog-window manager) on the
    analyser; the title is "Connection Info - " and the device's "UserDeviceName"
    unless one is given. Returns the window. Message thread. */
juce::Component* openConnectionInfoWindow (ConnectionAnalyser& analyser, const juce::String& title = {});
