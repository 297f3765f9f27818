/*
 * Turns a glove's battery log into an HTML page and a CSV text and packs both into a zip archive.
 * saveBatteryReport drives the work: it turns an empty log away, writes page and CSV into the
 * temporary folder under one base name, then asks for a target until the archive is written or the
 * user gives up. createPage splits the samples into vectors that share one index and hands them to
 * chart, which writes the Chart.js script for one canvas.
 */
#include "tools/analysis/battery/BatteryReport.h"

#include "platform/AppPaths.h"
#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "tools/analysis/ReportText.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace ReportText;

    juce::String line (int indent, const juce::String& text)
    {
        return juce::String::repeatedString (" ", indent) + text + "\n";
    }

    // values is script text already joined with commas; one comma left at its end is allowed in a
    // JavaScript array and adds no element. No line feed follows the closing brace, so a comma or
    // bracket can come right after it.
    juce::String dataSet (const juce::String& values, juce::uint32 colour)
    {
        return "{\n"
             + line (12, "data: [" + values + "],")
             + line (12, "fill: false,")
             + line (12, "borderColor: \"rgb(" + rgbParts (colour) + ")\",")
             + line (12, "lineTension: 0.1")
             + "        }";
    }

    /** Minutes since the first sample, as the charts' x values. */
    std::vector<float> minutesOf (const std::vector<BatterySample>& log)
    {
        std::vector<float> x;
        // The difference is taken before it is narrowed to float: 90000 ms after the first sample
        // gives 1.5. An empty log never reaches front() and gives an empty vector.
        for (auto& sample : log)
            x.push_back ((float) ((double) (sample.time - log.front().time) * 0.001 / 60.0));
        return x;
    }

    // x and y belong together by index and need the same length. canvas, title and yLabel are set
    // between quotes in the script without escaping, so they must not contain such quotes
    // themselves.
    juce::String chart (const juce::String& canvas, const juce::String& title, const juce::String& yLabel,
                        const std::vector<float>& x, const std::vector<float>& y, juce::uint32 colour, bool withAverage)
    {
        juce::StringArray labels, values;
        for (size_t i = 0; i < x.size(); ++i)
        {
            labels.add (fixed ((double) x[i], 2));
            values.add (scriptNumber ((double) y[i]));
        }

        juce::String averagePoints;
        int numPoints = 0;
        const int n = (int) y.size();
        // Every 60th sample gets the mean of the 60 samples from i - 30 to i + 29. Both ends stay
        // inside the log, since i starts at 60 and stays below n - 30. The steps count samples,
        // not time. n is signed, so for a log shorter than 30 the limit is negative and the loop
        // does not run.
        for (int i = 60; withAverage && i < n - 30; i += 60)
        {
            float sum = 0.0f;
            for (int j = i - 30; j < i + 30; ++j)
                sum += y[(size_t) j];
            // A single reading in the window that is not finite turns the whole mean into null.
            averagePoints << "{x: " << fixed ((double) x[(size_t) i], 2) << ", y: " << scriptNumber ((double) (sum / 60.0f)) << "}, ";
            ++numPoints;
        }

        juce::String dataSets;
        // One point alone draws no line, so the average needs two: 150 samples give only the point
        // at 60, while 151 also give the one at 120.
        if (numPoints >= 2)
            dataSets << dataSet (averagePoints, 0xFF000000) << ",";
        dataSets << dataSet (values.joinIntoString (", "), colour);

        juce::String s;
        // The options use the form of Chart.js 2, with xAxes and yAxes as arrays. Version 3
        // changed this form, so the script here and the library address in the page head have to
        // change together.
        s << line (0, "new Chart(document.getElementById(\"" + canvas + "\"), {")
          << line (4, "type: 'line',")
          << line (4, "data: {")
          << line (8, "labels: [" + labels.joinIntoString (", ") + "],")
          << line (8, "datasets: [" + dataSets + "]")
          << line (4, "},")
          << line (4, "options: {")
          << line (8, "scales: {")
          << line (12, "xAxes: [{")
          << line (16, "display: true,")
          << line (16, "scaleLabel: {")
          << line (20, "display: true,")
          << line (20, "labelString: 'Time (Minutes)'")
          << line (16, "},")
          << line (16, "ticks: {")
          << line (20, "maxTicksLimit: 10")
          << line (16, "}")
          << line (12, "}],")
          << line (12, "yAxes: [{")
          << line (16, "display: true,")
          << line (16, "scaleLabel: {")
          << line (20, "display: true,")
          << line (20, "labelString: '" + yLabel + "'")
          << line (16, "}")
          << line (12, "}]")
          << line (8, "},")
          << line (8, "title: {")
          << line (12, "display: true,")
          << line (12, "text: '" + title + "',")
          << line (12, "fontSize: 24,")
          << line (8, "}")
          << line (4, "}")
          << line (0, "});");
        return s;
    }

    // A missing Hand property counts as 0 and so as Left; a value other than 0 gives Right.
    juce::String handText (const Device& device)
    {
        return (int) device.getValueTree().getProperty ("Hand", 0) == 0 ? "Left" : "Right";
    }
}

//==============================================================================
juce::String BatteryReport::baseName (juce::Time time)
{
    // Hyphens separate hours, minutes and seconds because Windows does not allow colons in file
    // names.
    return "battery report [" + formatLocal (time, "%d-%b-%Y %H-%M-%S") + "]";
}

juce::String BatteryReport::createPage (Glove& glove, const std::vector<BatterySample>& log, juce::Time now)
{
    auto& info = glove.getDeviceVersions (false);
    const int type = glove.getConnectionState();

    // The version texts, the serial number and the system name pass through escapeHtml here, since
    // fieldLine and line insert what they are given.
    juce::String s = pageHead ("Pexa | Glove Battery Health Report");
    s << line (0, "<div class=\"container\">")
      << line (0, "<h1>Glove Battery Health Report</h1>")
      << line (0, "<div class=\"row\">")
      << line (4, "<div class=\"col s6\">")
      << line (8, "<div class=\"card white\">")
      << line (12, "<div class=\"card-content\">")
      << line (16, "<span class=\"card-title\">Test Information</span>")
      << line (16, "<p>")
      << fieldLine ("Date:", dateAndTime (now))
      << fieldLine ("Vorlet Version:", escapeHtml (applicationVersion()))
      << fieldLine ("Operating System:", escapeHtml (operatingSystemName()))
      << fieldLine ("Connection Type:", type == 2 ? "USB" : type == 1 ? "Wi-Fi" : "Unknown")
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
      << fieldLine ("Serial Number:", escapeHtml (glove.getValueTree().getProperty ("SerialNumber").toString()))
      << fieldLine ("Name:", escapeHtml (info.name))
      << fieldLine ("Firmware:", escapeHtml (info.firmwareVersion))
      << fieldLine ("Hardware:", escapeHtml (info.hardwareVersion))
      << fieldLine ("Bootloader:", escapeHtml (info.bootloaderVersion))
      << fieldLine ("Wi-Fi Firmware:", escapeHtml (info.wifiFirmwareVersion))
      << fieldLine ("Lattix Firmware:", escapeHtml (info.gloveFirmwareVersion))
      << line (16, "</p>")
      << line (12, "</div>")
      << line (8, "</div>")
      << line (4, "</div>")
      << line (0, "</div>")
      << line (0, "<canvas id=\"voltage-graph\" width=\"800\" height=\"400\"></canvas>")
      << line (0, "<canvas id=\"current-graph\" width=\"800\" height=\"400\"></canvas>")
      << line (0, "<canvas id=\"charging-graph\" width=\"800\" height=\"400\"></canvas>")
      << line (0, "</div>")
      << line (0, "<script>")
      << line (0, "Chart.defaults.global.elements.point.radius = 0;")
      << line (0, "Chart.defaults.global.legend.display = false;");

    const auto x = minutesOf (log);
    std::vector<float> voltage, current, charging;
    for (auto& sample : log)
    {
        voltage.push_back (sample.voltage);
        current.push_back (sample.current);
        charging.push_back (sample.isCharging ? 1.0f : 0.0f);
    }

    // These scripts have to follow the canvas elements, because getElementById finds only what the
    // browser has already parsed. The current chart alone asks for the averaged line.
    s << chart ("voltage-graph", "Battery: Voltage", "Volts", x, voltage, 0xFF25CDBD, false)
      << chart ("current-graph", "Battery: Current", "mA", x, current, getThemeColour (42).getARGB(), true)
      << chart ("charging-graph", "Battery: Charging State", "", x, charging, 0xFFFF69B4, false)
      << line (0, "</script>")
      << line (0, "</body>")
      << "</html>";
    return s;
}

juce::String BatteryReport::createCsv (const std::vector<BatterySample>& log)
{
    // The order of these names has to match the fields written in the loop. An empty log gives
    // this line alone.
    juce::String s = "Time,Seconds Elapsed,Voltage,Percentage,Current,Charging,Minutes Remaining\n";

    // general keeps six significant digits, so 12345.678 elapsed seconds are written as 12345.7.
    for (auto& sample : log)
        s << dateAndTime (juce::Time (sample.time)) << ","
          << general ((double) (sample.time - log.front().time) * 0.001) << ","
          << general ((double) sample.voltage) << ","
          << general ((double) sample.percentage) << ","
          << general ((double) sample.current) << ","
          << (sample.isCharging ? "1" : "0") << ","
          << general ((double) sample.minutesRemaining) << "\n";

    return s;
}

juce::Result BatteryReport::writeArchive (const juce::File& target, const juce::File& page, const juce::File& csv)
{
    const auto failed = juce::Result::fail ("The battery report could not be saved to " + target.getFullPathName() + ".");

    juce::ZipFile::Builder builder;
    builder.addFile (page, 0, page.getFileName());
    builder.addFile (csv, 0, csv.getFileName());

    // Deletes its file when it goes out of scope, so the early returns below leave no partial
    // archive behind.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the move, since Windows does not normally let
        // an open file be replaced.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return failed;

        if (! builder.writeToStream (out, nullptr))
            return failed;

        // The stream buffers up to 16384 bytes, so an error such as a full disk may show only once
        // they are flushed; the status is therefore read afterwards.
        out.flush();
        if (out.getStatus().failed())
            return failed;
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

void BatteryReport::saveBatteryReport (Glove& glove)
{
    auto& prompts = vorlet::UserPrompts::get();
    // A copy, so the page and the CSV are made from the same readings.
    const auto log = glove.getBatteryHistory();

    if (log.empty())
    {
        prompts.showMessageAsync ("Battery Report", "There has not been any battery information received, so no report can be produced");
        return;
    }

    // One time stamp names the page, the CSV and the suggested archive.
    const auto base = baseName (juce::Time::getCurrentTime());
    const auto page = createBatteryHealthReport (glove, log, base);
    const auto csv = vorlet::AppPaths::tempFolder().getChildFile (base + ".csv");
    ReportText::writeTextFile (csv, createCsv (log));

    auto start = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (base + ".zip");

    // The report is made before asking: only the glove must remain in its list meanwhile.
    const vorlet::PromptScope scope (nullptr, glove.getValueTree());

    // Ends when no file is chosen, the archive is written or the user declines another try. A new
    // try packs the same page and CSV again, and its dialog starts from the target that failed.
    for (;;)
    {
        const auto target = scope.chooseFileToSave ("Where would you like to save the file?", start, "*.zip");
        if (target == juce::File())
            return;

        const auto result = writeArchive (target, page, csv);
        if (result.wasOk())
            return;

        if (! scope.askOkCancel ("Battery Report Not Saved", result.getErrorMessage() + "\n\nWould you like to choose another location?"))
            return;

        start = target;
    }
}

// The date shown in the page is read here, so it can be a moment later than the one in baseName.
juce::File createBatteryHealthReport (Glove& glove, const std::vector<BatterySample>& log, const juce::String& baseName)
{
    const auto page = vorlet::AppPaths::tempFolder().getChildFile (baseName + ".html");
    ReportText::writeTextFile (page, BatteryReport::createPage (glove, log, juce::Time::getCurrentTime()));
    return page;
}
