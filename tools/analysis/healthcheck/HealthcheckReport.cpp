// The health-check report: the page, its chart scripts, its checksum trailer and how it
// is saved. Members of GloveHealthcheckComponent; message thread.

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"

#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "tools/analysis/ReportText.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    using namespace ReportText;

    // Holds the one report folder that getReportFolder and setReportFolder share. It hands out a
    // reference, so the setter can assign straight through it. The value lives in memory for the
    // life of the process and nothing here stores it on disk.
    juce::File& reportFolderStore()
    {
        // A function-local static is set up on the first call, so the desktop is looked up once. A
        // folder assigned later is not overwritten by this line.
        static juce::File folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        return folder;
    }

    juce::String spaces (int n)    { return juce::String::repeatedString (" ", n); }

    // Ends the text with a newline, so pieces that must run on without a break are appended
    // directly and not through this helper.
    juce::String line (int indent, const juce::String& text)   { return spaces (indent) + text + "\n"; }

    // A glove without a "Hand" property falls back to 0 and reads "Left"; a value other than 0
    // reads "Right". The result goes into both the page and the file name, so the two agree.
    juce::String handText (const Device& device)
    {
        return (int) device.getValueTree().getProperty ("Hand", 0) == 0 ? "Left" : "Right";
    }

    // Values other than 1 and 2 come out as "Unknown" and not as an empty field.
    juce::String connectionTypeText (int type)
    {
        return type == 2 ? "USB" : type == 1 ? "Wi-Fi" : "Unknown";
    }

    // The words check_circle and clear are symbol names in the Material Icons font, which draws
    // them as a tick and a cross. Without that font the page would show the bare words.
    juce::String iconLine (bool passed)
    {
        return passed ? "<i class=\"material-icons\" style=\"font-size: 150px; color: green\">check_circle</i>"
                      : "<i class=\"material-icons\" style=\"font-size: 150px; color: red\">clear</i>";
    }

    // Writes one circle per colour in the order given, so the expected and observed rows can be
    // compared position by position. toDisplayString (false) leaves out alpha, giving the six
    // digits CSS wants: 0xFFFF0000 becomes "#FF0000". An empty list gives an empty string, and the
    // row around it stays bare.
    juce::String colourEntries (const std::vector<juce::Colour>& colours)
    {
        juce::String s;
        for (auto& c : colours)
            s << line (4, "<div class=\"col s2\">")
              << line (8, "<div class=\"circle\" style=\"background-color: #" + c.toDisplayString (false) + "\"></div>")
              << line (4, "</div>");
        return s;
    }
}

//==============================================================================
juce::File GloveHealthcheckComponent::getReportFolder()
{
    return reportFolderStore();
}

// Takes the folder as it is, without checking that it exists. saveResults calls this only after a
// report has been written there.
void GloveHealthcheckComponent::setReportFolder (const juce::File& folder)
{
    reportFolderStore() = folder;
}

// The time uses a dot between hours and minutes because a colon is not allowed in Windows file
// names. Serial "AB/12" and hand "Left" give a name such as "Glove Health Check [AB12, Left] -
// 2024 Mar 05 14.07.html". Two reports for one glove within the same minute get the same suggested
// name.
juce::String GloveHealthcheckComponent::createReportFileName (const juce::String& serialNumber, const juce::String& hand,
                                                              juce::Time time)
{
    // A serial number is no file name: "/" and its like go.
    return "Glove Health Check [" + juce::File::createLegalFileName (serialNumber) + ", " + hand + "] - "
         + formatLocal (time, "%Y %b %d %H.%M") + ".html";
}

juce::String GloveHealthcheckComponent::addTrailer (const juce::String& page)
{
    // Only a page that ends exactly in "</html>" gets a trailer. A page that already has one ends
    // in "-->" and a newline, so a second call returns it unchanged.
    if (! page.endsWith ("</html>"))
        return page;

    // sizeInBytes counts the terminating zero, hence the minus one. The digest covers the UTF-8
    // bytes up to and including "</html>", but not the newline or the comment that follow, so a
    // checker must cut the trailer off before hashing.
    const auto utf8 = page.toUTF8();
    const juce::SHA256 digest (utf8.getAddress(), utf8.sizeInBytes() - 1);
    return page + "\n<!-- " + digest.toHexString() + " -->\n";
}

// Builds the whole page as one string from the glove's current data and the answers collected in
// results. Free text such as the tester's name, the serial number and the version strings goes
// through escapeHtml before it is placed in the markup, and a new field of that kind needs the
// same. The time is passed in so that page and file name can carry the same moment.
juce::String GloveHealthcheckComponent::createReport (juce::Time now)
{
    auto& info = glove.getDeviceVersions (false);
    const auto& tree = glove.getValueTree();
    const auto serialNumber = tree.getProperty ("SerialNumber").toString();
    // An empty name is replaced before escaping, so the field has text even when the tester gave
    // none.
    const auto tester = results.testerName.isEmpty() ? juce::String ("Not Disclosed") : escapeHtml (results.testerName);

    juce::String s = pageHead ("Pexa | Glove Health Check Results");
    s << line (0, "<div class=\"container\">")
      << line (0, "<h1>Glove Health Check Results</h1>");

    // The two cards.
    s << line (0, "<div class=\"row\">")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<div class=\"card white\">")
      << line (12, "<div class=\"card-content\">")
      << line (16, "<span class=\"card-title\">Test Conditions</span>")
      << line (16, "<p>")
      << fieldLine ("Date:", dateAndTime (now))
      << fieldLine ("Tested By:", tester)
      << fieldLine ("Vorlet Version:", escapeHtml (applicationVersion()))
      << fieldLine ("Operating System:", escapeHtml (operatingSystemName()))
      << fieldLine ("Connection Type:", connectionTypeText (glove.getConnectionState()))
      << line (16, "</p>")
      << line (12, "</div>")
      << line (8, "</div>")
      << line (4, "</div>")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<div class=\"card white\">")
      << line (12, "<div class=\"card-content\">")
      << line (16, "<span class=\"card-title\">Glove Hardware</span>")
      << line (16, "<p>")
      << fieldLine ("Hand:", handText (glove))
      << fieldLine ("Serial Number:", escapeHtml (serialNumber))
      << fieldLine ("Model:", glove.getGeneration() == 1 ? "Pexa Glove v2" : "Pexa Glove v1")
      << fieldLine ("Name:", escapeHtml (info.name))
      << fieldLine ("Firmware:", escapeHtml (info.firmwareVersion))
      << fieldLine ("Hardware:", escapeHtml (info.hardwareVersion))
      << fieldLine ("Bootloader:", escapeHtml (info.bootloaderVersion))
      << fieldLine ("Wi-Fi Firmware:", escapeHtml (info.wifiFirmwareVersion))
      << line (16, "</p>")
      << line (12, "</div>")
      << line (8, "</div>")
      << line (4, "</div>")
      << line (0, "</div>");

    // Flex-sensor canvases.
    s << line (0, "<h3>Flex Sensors: Range</h3>")
      << line (0, "<canvas id=\"sensor-range\" width=\"800\" height=\"200\"></canvas>")
      << line (0, "<h3>Flex Sensors: Time Series</h3>");
    // The ids run from line-chart-0 upwards and must match those addSensorTimeSeriesChart looks
    // up. Both loops use numFlexSensors, which keeps canvases and scripts paired.
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
        s << line (0, "<canvas id=\"line-chart-" + juce::String (i) + "\" width=\"800\" height=\"200\"></canvas>");
    s << "\n";

    // LED colours.
    s << line (0, "<h3>LED</h3>")
      << line (0, "<h5>Expected</h5>")
      << line (0, "<div class=\"row led-container\">")
      << colourEntries (results.expectedLedColours)
      << line (0, "</div>")
      << line (0, "<h5>Observed</h5>")
      << line (0, "<div class=\"row led-container\">")
      << colourEntries (results.observedLedColours)
      << line (0, "</div>")
      << "\n";

    // Button and vibration motor.
    s << line (0, "<div class=\"row\">")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<h3>Button</h3>")
      << line (8, iconLine (results.buttonPressDetected))
      << line (8, results.buttonPressDetected ? "<p>Button Press Detected</p>" : "<p>Button Press Not Detected</p>")
      << line (4, "</div>")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<h3>Vibration Motor</h3>")
      << line (8, iconLine (results.vibrationMotorDetected))
      << line (8, results.vibrationMotorDetected ? "<p>Vibration Motor Detected</p>" : "<p>Vibration Motor Not Detected</p>")
      << line (4, "</div>")
      << line (0, "</div>");

    // Self test.
    s << line (0, "<div class=\"row\">")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<div class=\"card white\">")
      << line (12, "<div class=\"card-content\">")
      << line (16, "<span class=\"card-title\">Glove Self-Test Results</span>")
      << line (16, "<p>");
    // The list is fixed, so the report has these four rows even if the self test did not run or
    // left a part out. Such a part shows "No Result". The keys must match the stored ones letter
    // for letter.
    for (auto* key : { "Battery", "EEPROM", "Inertial", "Wireless" })
    {
        auto found = results.selfTestResults.find (key);
        s << fieldLine (juce::String (key) + ":", found != results.selfTestResults.end() ? escapeHtml (found->second)
                                                                                        : juce::String ("No Result"));
    }
    s << line (16, "</p>")
      << line (12, "</div>")
      << line (8, "</div>")
      << line (4, "</div>")
      << "</div>";

    // Connection data and the scripts.
    s << line (0, "<h3>Connection Data</h3>")
      << line (0, "<canvas id=\"connection-data\" width=\"800\" height=\"400\"></canvas>")
      << line (0, "</div>")
      << line (0, "<script>")
      << line (0, "Chart.defaults.global.elements.point.radius = 0;")
      << line (0, "Chart.defaults.global.legend.display = false;");
    // The chart calls come after the two global defaults, which apply to charts created later, and
    // after the canvases, because getElementById finds only elements the browser has already
    // parsed.
    addSensorRangeChart (s);
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
        addSensorTimeSeriesChart (s, i);
    addConnectionQualityGraph (s);
    // The closing tag is appended without a newline on purpose: addTrailer tests for a page ending
    // in "</html>" and would otherwise add no checksum.
    s << line (0, "</script>")
      << line (0, "</body>")
      << "</html>";

    return s;
}

// Appends the script for the bar chart of each flex sensor's range. Names and ranges are filled in
// the same loop, so label i belongs to bar i.
void GloveHealthcheckComponent::addSensorRangeChart (juce::String& s)
{
    juce::StringArray names, ranges;
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
    {
        // The name is placed between single quotes in the script, so a display name must not
        // contain an apostrophe.
        names.add ("'" + GloveIds::flexSensorDisplayNames()[i] + "'");
        ranges.add (scriptNumber ((double) results.flexSensorRanges[(size_t) i]));
    }

    s << line (0, "new Chart(document.getElementById('sensor-range'), {")
      << line (4, "type: 'bar',")
      << line (4, "data: {")
      << line (4, "labels: [" + names.joinIntoString (", ") + "],")
      << line (4, "datasets: [{")
      << line (8, "label: 'Sensor Range',")
      << line (8, "data: [" + ranges.joinIntoString (", ") + "],")
      << line (8, "backgroundColor: [");
    // Chart.js pairs colour i with bar i, so the entries here and in the border list cover the
    // first eight bars. The comma after the last entry is legal in a script array and adds no
    // element.
    for (int i = 0; i < 8; ++i)
        s << line (12, "'rgba(234, 41, 154,0.7)',");
    s << line (12, "],")
      << line (8, "borderColor: [");
    for (int i = 0; i < 8; ++i)
        s << line (12, "'rgba(234, 41, 154,1.0)',");
    s << line (12, "],")
      << line (8, "borderWidth: 1")
      << line (8, "}]")
      << line (4, "},")
      << line (4, "options: {")
      << line (8, "scales: {")
      << line (12, "yAxes: [{")
      << line (16, "ticks: {")
      << line (20, "beginAtZero: true")
      << line (16, "}")
      << line (12, "}]")
      << line (8, "}")
      << line (4, "}")
      << line (0, "});");
}

// Appends the line chart for one sensor, drawn into the canvas whose id ends in the same number. A
// sensor with no samples still gets a chart, with empty label and data lists.
void GloveHealthcheckComponent::addSensorTimeSeriesChart (juce::String& s, int sensor)
{
    juce::StringArray labels, values;
    // The check comes before the cast to size_t, which would turn a negative sensor into a huge
    // index.
    if (sensor >= 0 && sensor < GloveIds::numFlexSensors)
    {
        const auto& samples = results.flexSensorSamples[(size_t) sensor];
        for (size_t k = 0; k < samples.size(); ++k)
        {
            // Labels are seconds, counting 50 samples to the second: sample 75 is labelled 1.5.
            // With one decimal, five samples cover a tenth of a second, so neighbouring points can
            // share a label.
            labels.add (fixed ((double) ((float) k / 50.0f), 1));
            values.add (scriptNumber ((double) samples[k]));
        }
    }

    s << line (0, "new Chart(document.getElementById(\"line-chart-" + juce::String (sensor) + "\"), {")
      << line (4, "type: 'line',")
      << line (4, "data: {")
      << line (8, "labels: [" + labels.joinIntoString (", ") + "],")
      << line (8, "datasets: [{")
      << line (12, "data: [" + values.joinIntoString (", ") + "],")
      << line (12, "fill: false,")
      << line (12, "borderColor: \"rgb(37, 205, 189)\",")
      << line (12, "lineTension: 0.1")
      << line (8, "}]")
      << line (4, "},")
      << line (4, "options: {")
      << line (8, "scales: {")
      << line (12, "xAxes: [{")
      << line (16, "display: false,")
      << line (16, "scaleLabel: {")
      << line (20, "display: true,")
      << line (20, "labelString: 'Time'")
      << line (16, "},")
      << line (16, "ticks: {")
      << line (20, "maxTicksLimit: 10")
      << line (16, "}")
      << line (12, "}],")
      << line (12, "yAxes: [{")
      << line (16, "display: true,")
      << line (16, "scaleLabel: {")
      << line (20, "display: true,")
      << line (20, "labelString: 'Sensor Value'")
      << line (16, "}")
      << line (12, "}]")
      << line (8, "},")
      << line (8, "title: {")
      << line (12, "display: true,")
      << line (12, "text: '" + GloveIds::flexSensorDisplayNames()[sensor] + "',")
      << line (12, "fontSize: 24,")
      << line (8, "}")
      << line (4, "}")
      << line (0, "});");
}

// Appends the packet rate chart, with the overall rate first and then one line per stream. Unlike
// the other charts it reads the glove's connection analyser at the time of the call and not the
// stored results. It turns its own legend back on, since the page's default hides it and several
// lines need telling apart.
void GloveHealthcheckComponent::addConnectionQualityGraph (juce::String& s)
{
    // Theme colour ids, used in turn: the first data set takes 16, then 11, then 19, and a fourth
    // starts again at 16.
    static const int colourIds[3] = { 16, 11, 19 };
    juce::StringArray dataSets;

    auto addDataSet = [&] (History& history, const juce::String& name)
    {
        juce::StringArray values;
        // Copies the 60 values before writeIndex out of the ring, oldest first. With writeIndex 5,
        // k = 0 reads slot length - 55 and k = 59 reads slot 4. Adding the length before the
        // modulo keeps the index from going negative, which holds as long as the ring has at least
        // 60 slots.
        for (int k = 0; k < 60; ++k)
            values.add (scriptNumber ((double) history.values[(size_t) ((history.writeIndex + k - 60 + History::length) % History::length)]));

        // dataSets.size() is the number of sets added so far, so the colour has to be chosen
        // before this set is added.
        const auto colour = rgbParts (getThemeColour (colourIds[dataSets.size() % 3]).getARGB());
        // The text ends in a bare brace with no newline, so that joining the sets can put the
        // comma directly behind it.
        juce::String d;
        d << line (0, "{")
          << line (12, "label: \"" + escapeHtml (name) + "\",")
          << line (12, "data: [" + values.joinIntoString (", ") + "],")
          << line (12, "borderColor: \"rgb(" + colour + ")\",")
          << line (12, "backgroundColor: \"rgb(" + colour + ")\",")
          << line (12, "fill: false,")
          << line (12, "lineTension: 0.1")
          << "}";
        dataSets.add (d);
    };

    auto& analyser = glove.getConnectionAnalyser();
    addDataSet (analyser.totalRateHistory, "Overall Rate");
    for (auto& stream : analyser.streams)
        addDataSet (stream->rateHistory, stream->name);

    // One label per value copied above: 0 stands at the oldest and 59 at the newest. Changing the
    // span means changing both loops and the 60 in the index.
    juce::StringArray labels;
    for (int i = 0; i < 60; ++i)
        labels.add (juce::String (i));

    s << line (0, "new Chart(document.getElementById(\"connection-data\"), {")
      << line (4, "type: 'line',")
      << line (4, "data: {")
      << line (8, "labels: [" + labels.joinIntoString (", ") + "],")
      << spaces (8) << "datasets: ["
      << dataSets.joinIntoString (",\n")
      << line (0, "]")
      << line (4, "},")
      << line (4, "options: {")
      << line (8, "scales: {")
      << line (12, "xAxes: [{")
      << line (16, "display: true,")
      << line (16, "ticks: {")
      << line (20, "maxTicksLimit: 20")
      << line (16, "},")
      << line (16, "scaleLabel: {")
      << line (20, "display: true,")
      << line (20, "labelString: 'Time (seconds)'")
      << line (16, "}")
      << line (12, "}],")
      << line (12, "yAxes: [{")
      << line (16, "ticks: {")
      << line (20, "beginAtZero: true")
      << line (16, "},")
      << line (16, "scaleLabel: {")
      << line (20, "display: true,")
      << line (20, "labelString: 'Packets Per Second'")
      << line (16, "}")
      << line (12, "}]")
      << line (8, "},")
      << line (8, "title: {")
      << line (12, "display: true,")
      << line (12, "text: 'Packet Rate',")
      << line (12, "fontSize: 24,")
      << line (8, "},")
      << line (8, "legend: {")
      << line (12, "display: true")
      << line (8, "}")
      << line (4, "}")
      << line (0, "});");
}

//==============================================================================
bool GloveHealthcheckComponent::saveResults()
{
    // The time is read once, so the date on the page and the one in the file name cannot differ,
    // however long the user takes to choose.
    const auto now = juce::Time::getCurrentTime();
    const auto page = addTrailer (createReport (now));
    const auto name = createReportFileName (glove.getValueTree().getProperty ("SerialNumber").toString(),
                                            handText (glove), now);

    // A local copy: a retry can move it without changing the shared folder, which is set only once
    // a write has succeeded.
    auto folder = getReportFolder();

    // The report is made before asking; the window and the glove may go while a chooser
    // or question is open, and then neither is touched.
    const vorlet::PromptScope scope (this, glove.getValueTree());

    // Each pass asks for a place and tries to write the same finished page. The loop is left by a
    // successful write or a cancelled chooser, both of which go on to close the window, while the
    // returns inside it skip that.
    for (;;)
    {
        const auto file = scope.chooseFileToSave ("Save Glove Health Check File", folder.getChildFile (name), "*.html");
        // This must come before anything else after the chooser, because the code further down
        // uses members of this component.
        if (! scope.holds())
            return false;

        if (file == juce::File())
            break;   // cancelled: nothing written, the folder stays

        if (writeTextFile (file, page))
        {
            setReportFolder (file.getParentDirectory());
            break;
        }

        // Not written: the results are still here, so the user may choose again or keep the window.
        if (! scope.askOkCancel ("Report Not Saved",
                                 "The health check report could not be saved to " + file.getFullPathName()
                                     + ".\n\nWould you like to choose another location?"))
            return false;

        // The next chooser opens where the user last tried, with the same suggested name.
        folder = file.getParentDirectory();
    }

    // The page may be shown outside a dialog, in which case there is no window to close.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);

    // True means the user is done, not that a file exists: a cancelled chooser ends here too.
    return true;
}
