#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** True for a dotted IPv4 address: four parts of digits, each at most 255. */
bool isValidIPAddress (const juce::String& text);

/** True for an optional "-" followed by digits only; the empty text counts as an
    integer, a lone "-" does not. */
bool isInteger (const juce::String& text);

/** A version text "major.minor.patch", with an optional leading lower-case "v". */
struct Version
{
    int major = 0, minor = 0, patch = 0;
    bool isValid = false;
};

Version parseVersion (const juce::String& text);

/** Whether version `a` is the same as or newer than `b`; empty when either text is
    not a valid version. */
std::optional<bool> isVersionAtLeast (const juce::String& a, const juce::String& b);

/** The C-style integer value of a text's leading number ("12ab" is 12, "x" is 0),
    saturated at the limits of int. */
int leadingIntValue (const juce::String& text);
