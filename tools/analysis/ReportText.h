#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Text pieces shared by the glove reports (health check, battery): escaping, number
    and date formats, the page head with the addresses of the public chart and style
    libraries, the system's name and the line ends files are written with.
    Any thread unless stated.
*/
namespace ReportText
{
    /** Addresses of the public services the report pages load their libraries from. */
    extern const char* const materialIconsAddress;
    extern const char* const materializeStyleAddress;
    extern const char* const materializeScriptAddress;
    extern const char* const chartScriptAddress;

    /** A text from the tester or a glove made safe for a page: "&", "<", ">" and the
        double quote become character entities, and carriage returns are dropped (a
        report's checksum is taken over line feeds alone). */
    juce::String escapeHtml (const juce::String& text);

    /** The value as printf's "%g" writes it (six significant digits): 12.5, 50,
        1.2e-05, 1.23457e+06; "nan", "inf" and "-inf" for values that are not finite. */
    juce::String general (double value);

    /** As general(), but "null" for values that are not finite, so scripts stay valid. */
    juce::String scriptNumber (double value);

    /** Fixed notation with `decimals` decimals ("0.00"). */
    juce::String fixed (double value, int decimals);

    /** Local time as "5 Mar 2024 2:07:09pm" (12-hour clock, 12 at midnight and noon). */
    juce::String dateAndTime (juce::Time time);

    /** Local time through a strftime pattern, with English month names whatever the
        locale ("%b" and "%d" and the numeric conversions). */
    juce::String formatLocal (juce::Time time, const char* pattern);

    /** The running system's name, as reports write it after "Operating System:". */
    juce::String operatingSystemName();

    /** Tests replace the system name's source; an empty function restores it. */
    void setOperatingSystemNameSourceForTesting (std::function<juce::String()> source);

    /** The application's version text (from the application hooks; empty without one). */
    juce::String applicationVersion();

    /** "rgb" colour parts of a colour: "r, g, b" in decimal. */
    juce::String rgbParts (juce::uint32 argb);

    /** The page head both reports share, from "<!doctype html>" to the Chart.js script,
        with `title` in the title element. */
    juce::String pageHead (const juce::String& title);

    /** A card field line: 20 spaces, "<b>label</b> value<br>", a line feed. */
    juce::String fieldLine (const juce::String& label, const juce::String& value);

    /** Line feeds as carriage return plus line feed (a CR LF pair stays as it is). */
    juce::String withCrLf (const juce::String& text);

    /** Writes the text (with CR LF line ends, UTF-8 without byte-order mark) over `file`
        through a temporary file beside it, so a failure keeps what was there. */
    bool writeTextFile (const juce::File& file, const juce::String& text);
}
