#pragma once

#include "gloves/Glove.h"

#include <vector>

/** The glove battery report: an HTML page with three charts over time and a CSV file of
    every reading of a glove's battery log, packed into a zip archive the user saves.
    Message thread.
*/
namespace BatteryReport
{
    /** "battery report [05-Mar-2024 14-07-09]" for the local time. */
    juce::String baseName (juce::Time time);

    /** The page for a log of at least one sample, built at `now`. */
    juce::String createPage (Glove& glove, const std::vector<BatterySample>& log, juce::Time now);

    /** The CSV text: a header line, then one line per sample. */
    juce::String createCsv (const std::vector<BatterySample>& log);

    /** Writes the archive (the page first, then the CSV; both stored, under their own
        names) to `target` through a temporary file that is moved over it, so a failure
        keeps a file that was there. */
    juce::Result writeArchive (const juce::File& target, const juce::File& page, const juce::File& csv);

    /** The menu item "Save battery report" of a glove: the page and the CSV go into the
        temporary folder, the archive where the user chooses. An empty log gives only a
        message; an archive that cannot be written is reported with its path, and the
        user may choose again. */
    void saveBatteryReport (Glove& glove);
}

/** Writes the page of `log` (at least one sample) into the temporary folder as
    baseName + ".html" and returns that file. */
juce::File createBatteryHealthReport (Glove& glove, const std::vector<BatterySample>& log, const juce::String& baseName);
