/*
 * Turns a setting into a line of JSON and recognises its value in a glove's answers. Both
 * directions share one encoding: makeWriteCommand builds the command with toJsonString, and
 * writeConfirmed encodes the expected text the same way before searching, so a change to the
 * escaping affects sending and checking together.
 */
#include "tools/setup/network/WriteCommands.h"

#include "vantor/wrapper.h"

namespace vantor
{

std::string toJsonString (const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    std::string out;
    out.reserve (utf8.size() + 2);
    out += '"';

    for (const char c : utf8)
    {
        // Bytes of non-ASCII characters can be negative as a plain char and would then count as
        // below 0x20. As unsigned they are 0x80 or more and are copied unchanged.
        const auto u = (unsigned char) c;

        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7f)
                {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                }
                else
                {
                    out += c;
                }
        }
    }

    out += '"';
    return out;
}

std::string makeWriteCommand (const juce::String& key, const juce::String& value)
{
    return "{" + toJsonString (key) + ":" + toJsonString (value) + "}";
}

std::string makeWriteCommand (const juce::String& key, int value)
{
    return "{" + toJsonString (key) + ":" + std::to_string (value) + "}";
}

bool writeConfirmed (const std::vector<std::string>& responses, const juce::String& key, const juce::String& value)
{
    // The encoded string goes to the test as it is: its own quotes and escapes are the echo.
    return responsesContain (responses, key, juce::String::fromUTF8 (toJsonString (value).c_str()), false);
}

// juce::String gives the same decimal digits as the std::to_string used for sending.
bool writeConfirmed (const std::vector<std::string>& responses, const juce::String& key, int value)
{
    return responsesContain (responses, key, juce::String (value), false);
}

} // namespace vantor
