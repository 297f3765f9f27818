#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The one-line JSON write commands that change a glove's settings, and the rule by
    which the glove's echo confirms one. A command is a JSON object with one member and
    no blanks: {"wirelessMode":1}, {"deviceName":"Pexa Glove Left"}. Any thread.
*/
namespace vantor
{
    /** The text as a JSON string, quotes included: double quote, backslash and the
        control characters escaped (\b \f \n \r \t, others \u00XX); everything else,
        non-ASCII too, as UTF-8. */
    std::string toJsonString (const juce::String& text);

    /** {"key":"value"} with the value as a JSON string. */
    std::string makeWriteCommand (const juce::String& key, const juce::String& value);

    /** {"key":value} with the value in decimal. */
    std::string makeWriteCommand (const juce::String& key, int value);

    /** Whether an answer line holds the key in double quotes and a colon directly
        followed by the value exactly as makeWriteCommand sent it. */
    bool writeConfirmed (const std::vector<std::string>& responses, const juce::String& key, const juce::String& value);
    bool writeConfirmed (const std::vector<std::string>& responses, const juce::String& key, int value);
}
