/*
 * Makes the text pieces that reports are put together from: escaped text, numbers, local dates,
 * colours and the head of the HTML page. The one piece of changeable shared state is the source of
 * the system name, kept under a mutex. Both date formats go through localTime and take month names
 * from a fixed table, so the locale has no say in them. writeTextFile converts the line ends
 * before it hands a text on to be stored.
 */
#include "tools/analysis/ReportText.h"

#include "model/ApplicationHooks.h"
#include "platform/FileReplacement.h"
#include "platform/SystemName.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace
{
    const char* const monthNames[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    std::mutex sourceLock;
    std::function<juce::String()> systemNameSource;

    // Rounds down to whole seconds also before 1970, where integer division alone would round
    // towards zero: -1500 ms gives -1 with remainder -500, and so -2. localtime_r fills the
    // caller's own struct, so threads do not share a result.
    std::tm localTime (juce::Time time)
    {
        const auto seconds = (std::time_t) (time.toMilliseconds() / 1000
                                            - (time.toMilliseconds() % 1000 < 0 ? 1 : 0));
        std::tm t {};
        ::localtime_r (&seconds, &t);
        return t;
    }

    juce::String twoDigits (int v)
    {
        return juce::String (v).paddedLeft ('0', 2);
    }
}

const char* const ReportText::materialIconsAddress     = "https://fonts.googleapis.com/icon?family=Material+Icons";
const char* const ReportText::materializeStyleAddress  = "https://cdnjs.cloudflare.com/ajax/libs/materialize/1.0.0/css/materialize.min.css";
const char* const ReportText::materializeScriptAddress = "https://cdnjs.cloudflare.com/ajax/libs/materialize/1.0.0/js/materialize.min.js";
const char* const ReportText::chartScriptAddress       = "https://cdnjs.cloudflare.com/ajax/libs/Chart.js/2.8.0/Chart.min.js";

juce::String ReportText::escapeHtml (const juce::String& text)
{
    // The ampersand has to be replaced first, or the entities made by the later steps would be
    // escaped a second time.
    return text.removeCharacters ("\r")
               .replace ("&", "&amp;")
               .replace ("<", "&lt;")
               .replace (">", "&gt;")
               .replace ("\"", "&quot;");
}

juce::String ReportText::general (double value)
{
    // Caught before printf, whose text for these values differs between platforms and can put a
    // sign on nan.
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    char text[64];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}

juce::String ReportText::scriptNumber (double value)
{
    return std::isfinite (value) ? general (value) : juce::String ("null");
}

juce::String ReportText::fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

juce::String ReportText::dateAndTime (juce::Time time)
{
    const auto t = localTime (time);
    // Hours 0 and 12 both give 12, and 13 gives 1; the am or pm below is taken from the 24-hour
    // value.
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;

    return juce::String (t.tm_mday) + " " + monthNames[t.tm_mon] + " " + juce::String (t.tm_year + 1900) + " "
         + juce::String (hour12) + ":" + twoDigits (t.tm_min) + ":" + twoDigits (t.tm_sec)
         + (t.tm_hour >= 12 ? "pm" : "am");
}

juce::String ReportText::formatLocal (juce::Time time, const char* pattern)
{
    const auto t = localTime (time);
    juce::String out;

    for (const char* p = pattern; *p != 0; ++p)
    {
        // A percent sign at the very end is copied as text. Without this check the step below
        // would land on the terminator and the loop would run past it.
        if (*p != '%' || p[1] == 0)
        {
            out << juce::String::charToString ((juce::juce_wchar) (unsigned char) *p);
            continue;
        }

        switch (*++p)
        {
            case 'Y': out << juce::String (t.tm_year + 1900); break;
            case 'b': out << monthNames[t.tm_mon]; break;
            case 'd': out << twoDigits (t.tm_mday); break;
            case 'H': out << twoDigits (t.tm_hour); break;
            case 'M': out << twoDigits (t.tm_min); break;
            case 'S': out << twoDigits (t.tm_sec); break;
            case '%': out << "%"; break;
            // An unknown conversion stays in the text as written, so %y gives %y.
            default:  out << "%" << juce::String::charToString ((juce::juce_wchar) (unsigned char) *p); break;
        }
    }

    return out;
}

juce::String ReportText::operatingSystemName()
{
    std::function<juce::String()> source;
    {
        std::lock_guard<std::mutex> l (sourceLock);
        // Copied under the lock and called after its release, so a source may itself set another
        // one without a deadlock, and replacing it does not disturb a call already running.
        source = systemNameSource;
    }
    return source ? source() : vorlet::operatingSystemName();
}

void ReportText::setOperatingSystemNameSourceForTesting (std::function<juce::String()> source)
{
    std::lock_guard<std::mutex> l (sourceLock);
    systemNameSource = std::move (source);
}

juce::String ReportText::applicationVersion()
{
    return ApplicationHooks::getApplicationVersion();
}

// The top eight bits, the alpha value, are dropped: 0xFF25CDBD gives 37, 205, 189.
juce::String ReportText::rgbParts (juce::uint32 argb)
{
    return juce::String ((argb >> 16) & 0xFF) + ", " + juce::String ((argb >> 8) & 0xFF) + ", " + juce::String (argb & 0xFF);
}

// The title goes in unescaped, so the caller has to pass text fit for HTML. The body element is
// left open for the caller to fill and close; the chart library is loaded at its start, so scripts
// further down can use it.
juce::String ReportText::pageHead (const juce::String& title)
{
    juce::String s;
    s << "<!doctype html>\n"
      << "<html>\n"
      << "<head>\n"
      << "<title>" << title << "</title>\n"
      << "<link href=\"" << materialIconsAddress << "\" rel=\"stylesheet\">\n"
      << "<link rel=\"stylesheet\" href=\"" << materializeStyleAddress << "\">\n"
      << "<script src=\"" << materializeScriptAddress << "\"></script>\n"
      << "<style>\n"
      << "    canvas {\n"
      << "        margin-bottom: 50px;\n"
      << "    }\n"
      << "    p {\n"
      << "        font-family: monospace;\n"
      << "    }\n"
      << "    .circle {\n"
      << "        width: 50px;\n"
      << "        height: 50px;\n"
      << "    }\n"
      << "    .led-container {\n"
      << "        padding: 10px;\n"
      << "        background-color: #aaaaaa;\n"
      << "    }\n"
      << "</style>\n"
      << "</head>\n"
      << "<body>\n"
      << "<script src=\"" << chartScriptAddress << "\"></script>\n";
    return s;
}

// Label and value go in as they are; text from outside has to pass through escapeHtml first.
juce::String ReportText::fieldLine (const juce::String& label, const juce::String& value)
{
    return juce::String::repeatedString (" ", 20) + "<b>" + label + "</b> " + value + "<br>\n";
}

juce::String ReportText::withCrLf (const juce::String& text)
{
    // Pairs are reduced to line feeds first, otherwise each would end as two carriage returns and
    // a line feed.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool ReportText::writeTextFile (const juce::File& file, const juce::String& text)
{
    return vorlet::replaceFileContent (file, withCrLf (text));
}
