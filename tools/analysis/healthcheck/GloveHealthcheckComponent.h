#pragma once

#include "gloves/Glove.h"
#include "ui/toolkit/WizardComponent.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Healthcheck
{
    /** What one health check found, filled page by page and read by the report. Every
        per-sensor array is in the glove's flex sensor order. Message thread. */
    struct TestResults
    {
        juce::String testerName;
        std::array<std::vector<float>, GloveIds::numFlexSensors> flexSensorSamples;
        std::array<float, GloveIds::numFlexSensors> flexSensorRanges {};
        std::map<juce::String, juce::String> selfTestResults;
        std::vector<juce::Colour> expectedLedColours;
        std::vector<juce::Colour> observedLedColours;
        bool vibrationMotorDetected = false;
        bool buttonPressDetected = false;
        GloveInfo gloveInfo;
    };

    /** The wizard's page keys, in the order a run shows them. */
    enum Page : int
    {
        beginPage = 0,
        flexSensorPage = 1,
        ledPage = 2,
        buttonPage = 3,
        vibrationMotorPage = 4,
        selfTestPage = 5,
        saveResultsPage = 6
    };

    /** The two settings of the health check. */
    inline const juce::Identifier testerNameSetting { "HalvoGloveHealthCheckTesterName" };
    inline const juce::Identifier testTypeSetting   { "GloveHealthCheckTestType" };

    /** Test types as stored in testTypeSetting. */
    enum TestType : int { fullTest = 1, lattixOnly = 2 };

    /** The stored tester name ("" when none). */
    juce::String readTesterName();
    /** The stored test type as an integer (1 when none is stored). */
    int readTestType();
}

/** The glove health check: one glove taken through seven pages (options, flex sensors,
    LED colours, button, vibration motor, self test, results) whose findings end in an
    HTML report.

    The wizard owns the pages (keys Healthcheck::Page) and one TestResults record that
    the pages fill. It keeps its glove alive while it is open, so a glove taken out of
    the project meanwhile is released only with the wizard. Message thread only.
*/
class GloveHealthcheckComponent : public WizardComponent
{
public:
    explicit GloveHealthcheckComponent (Glove& glove);
    ~GloveHealthcheckComponent() override;

    /** The page under a key; null when there is none. */
    std::shared_ptr<juce::Component> getPage (int key) const;

    /** The page that shows now; null before the first. */
    juce::Component* getCurrentPage() const noexcept   { return currentPage.get(); }

    //==============================================================================
    // The report

    /** "Save Results": builds the report, asks where to save it and writes it; then
        the window closes. A report that cannot be written is reported with its path
        and the user may choose again; declining keeps the window open (returns false).
        Cancelling the chooser writes nothing and closes the window. */
    bool saveResults();

    /** The report page for the moment `now`, without its trailer. */
    juce::String createReport (juce::Time now);

    /** Appends the range bar chart's script. */
    void addSensorRangeChart (juce::String& page);
    /** Appends the line chart script of one flex sensor (0 to 7). */
    void addSensorTimeSeriesChart (juce::String& page, int sensor);
    /** Appends the packet-rate chart's script (the last 60 seconds). */
    void addConnectionQualityGraph (juce::String& page);

    /** The page with its trailer: a line feed and "<!-- sha256 -->" and a line feed,
        the digest taken over the page's UTF-8 bytes; a page not ending in "</html>"
        stays as it is. */
    static juce::String addTrailer (const juce::String& page);

    /** "Glove Health Check [serial, hand] - %Y %b %d %H.%M.html", made a legal file name. */
    static juce::String createReportFileName (const juce::String& serialNumber, const juce::String& hand, juce::Time time);

    /** Where the next report's chooser opens: the Desktop at first, then the folder of
        the last report written (for the life of the program). */
    static juce::File getReportFolder();
    static void setReportFolder (const juce::File& folder);

    //==============================================================================
    Glove& glove;
    Healthcheck::TestResults results;

private:
    std::shared_ptr<Device> keepAlive;   // empty for a glove nobody shares

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveHealthcheckComponent)
};

/** Opens the health check for a glove in a non-resizable dialog window titled "Glove
    Health Check", which owns the wizard; closing the window destroys it. Returns the
    window (deleted when dismissed). The caller decides whether the glove may be
    checked. Message thread. */
juce::DialogWindow* openGloveHealthCheck (Glove& glove);
