#pragma once

// What the Spectacles glasses (or any WebSocket client) send, read into input updates.
// Plain C++ with no framework code, so fuzz/ drives it alone.

#include <cstddef>
#include <string>
#include <vector>

namespace SpectaclesProtocol
{
    constexpr int numObjects = 16;
    constexpr int fieldsPerObject = 10;      // active, worldX/Y/Z, pitch/roll/yaw, scaleX/Y/Z
    constexpr int numTriggers = 15;
    constexpr int numSliders = 15;

    /** Inputs are numbered in the device's order of creation: object n's fields at
        (n - 1) * 10 + field, then the triggers, then the sliders. */
    constexpr int firstTrigger = numObjects * fieldsPerObject;   // 160
    constexpr int firstSlider = firstTrigger + numTriggers;       // 175
    constexpr int numInputs = firstSlider + numSliders;           // 190

    enum ObjectField
    {
        active = 0, worldX, worldY, worldZ, pitch, roll, yaw, scaleX, scaleY, scaleZ
    };

    /** Messages larger than this are dropped unread; so are JSON texts nested deeper
        than maxNesting (the JSON reader must never be handed them). */
    constexpr std::size_t maxMessageBytes = 64 * 1024;
    constexpr int maxNesting = 32;

    struct Update
    {
        int input;      // 0 .. numInputs - 1
        float value;
    };

    struct Result
    {
        bool activity = false;           // the message counts as the client's activity
        std::vector<Update> updates;     // in the order they are to be applied
    };

    /** Reads one message (text or binary frame, as UTF-8 text):
        - "{...}": a JSON object; any object is activity. "type" "Object" with a "data"
          object whose "name" is "Object <n>" (n 1..16) sets isActive, then worldX/Y/Z
          as (v + 20) / 40, pitch/roll/yaw as v / 2pi and the scales unchanged, each only
          when present; "type" "Norm Val <n>" (three words, n 1..15) sets slider n to
          (value + 1) / 2, where "value" is a number or a numeric text.
        - "Trigger <n> <On|Off>" (three words, n 1..15; the state ignoring case): trigger
          n to 1 or 0; activity even for an n out of range.
        - anything else: nothing.
        Values that are not finite are left out. Never throws. */
    Result read (const char* data, std::size_t size);
    inline Result read (const std::string& text)   { return read (text.data(), text.size()); }

    /** The deepest nesting of JSON arrays and objects in the text (strings skipped);
        stops counting past `limit`. */
    int nestingDepth (const char* data, std::size_t size, int limit = maxNesting + 1);

    /** The decimal integer at the start of the text after leading spaces (an optional
        sign, then digits; saturates instead of overflowing); 0 when there is none. */
    long long readLeadingInteger (const std::string& text);

    /** The decimal number at the start of the text after leading white space (sign,
        digits, fraction, exponent; no hexadecimal, "inf" or "nan"); 0 when there is none. */
    double readLeadingNumber (const std::string& text);
}
