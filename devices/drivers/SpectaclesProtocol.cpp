/*
 * Turns one client message into a list of numbered input updates, without touching any device. The
 * entry point checks the size and the first characters, then takes either the JSON path, which
 * measures nesting before it parses and branches on the "type" member, or the plain-text trigger
 * path. Both append to one result, so the order of the appends is the order in which the updates
 * apply. The lenient text and number readers serve both paths, and no state is kept from one
 * message to the next.
 */
#include "devices/drivers/SpectaclesProtocol.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace SpectaclesProtocol
{

namespace
{
    using Json = nlohmann::json;

    bool isSpace (char c)   { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    std::string trimmed (const std::string& s)
    {
        size_t b = 0, e = s.size();
        while (b < e && isSpace (s[b])) ++b;
        while (e > b && isSpace (s[e - 1])) --e;
        return s.substr (b, e - b);
    }

    /** Split at spaces, pieces trimmed of white space, empty pieces dropped. */
    std::vector<std::string> words (const std::string& s)
    {
        std::vector<std::string> result;
        size_t start = 0;
        // The start may equal the size: the last, empty piece is then dropped and start moves past
        // the size, which ends the loop.
        while (start <= s.size())
        {
            auto end = s.find (' ', start);
            if (end == std::string::npos)
                end = s.size();
            // Only a space separates words, but other white space is cut from the edges, so "On\n"
            // gives "On" while "Trigger\t3" stays one word.
            auto piece = trimmed (s.substr (start, end - start));
            if (! piece.empty())
                result.push_back (std::move (piece));
            start = end + 1;
        }
        return result;
    }

    bool equalsIgnoringCase (const std::string& a, const char* b)
    {
        size_t i = 0;
        for (; i < a.size() && b[i] != 0; ++i)
            if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                return false;
        // Both texts must end together; "On" against "Once" stops after two characters with only
        // one of them finished.
        return i == a.size() && b[i] == 0;
    }

    /** The value as text, the way the program reads a loosely typed JSON member. */
    std::string text (const Json& j)
    {
        if (j.is_string())          return j.get<std::string>();
        if (j.is_boolean())         return j.get<bool>() ? "1" : "0";
        if (j.is_number_integer())  return std::to_string (j.get<long long>());
        if (j.is_number_unsigned()) return std::to_string (j.get<unsigned long long>());
        if (j.is_number_float())    return std::to_string (j.get<double>());
        return {};
    }

    // Null, arrays and objects count as 0, so a member that is present with such a value still
    // produces an update: a null worldX becomes 0 and then 0.5.
    double number (const Json& j)
    {
        if (j.is_number())   return j.get<double>();
        if (j.is_boolean())  return j.get<bool>() ? 1.0 : 0.0;
        if (j.is_string())   return readLeadingNumber (j.get<std::string>());
        return 0.0;
    }

    bool truth (const Json& j)
    {
        if (j.is_boolean())  return j.get<bool>();
        if (j.is_number())   return j.get<double>() != 0.0;
        if (j.is_string())
        {
            const auto& s = j.get_ref<const std::string&>();
            // Text is true for a non-zero leading integer or the word "true" in any case, so "2"
            // and " TRUE " are true and "off" is false.
            return readLeadingInteger (s) != 0 || equalsIgnoringCase (trimmed (s), "true");
        }
        return false;
    }

    void add (Result& r, int input, double v)
    {
        // The test follows the narrowing because a double such as 1e39 is finite but becomes
        // infinite as a float, and must be left out.
        const auto f = (float) v;
        if (std::isfinite (f))
            r.updates.push_back ({ input, f });
    }

    void readObject (const Json& data, Result& r)
    {
        if (! data.is_object())
            return;

        auto nameIt = data.find ("name");
        if (nameIt == data.end())
            return;

        const auto name = text (*nameIt);
        if (name.rfind ("Object", 0) != 0)
            return;

        // The text after the six letters may begin with a space: "Object 5" leaves " 5", which
        // reads as 5. A name without a number reads as 0 and is rejected.
        const auto n = readLeadingInteger (name.substr (6));
        if (n < 1 || n > numObjects)
            return;

        // Object 5 gets base 40, so its worldX is input 41 and its scaleZ input 49.
        const int base = (int) (n - 1) * fieldsPerObject;

        // The active flag is appended before the fields, wherever it stands in the JSON text.
        if (auto it = data.find ("isActive"); it != data.end())
            r.updates.push_back ({ base + active, truth (*it) ? 1.0f : 0.0f });

        // Table order is update order. A row with normalise false passes its value through, so its
        // zero limits are never used as a divisor.
        struct Member { const char* key; int field; double min, max; bool normalise; };
        static const Member members[] = {
            { "worldX", worldX, -20.0, 20.0, true },
            { "worldY", worldY, -20.0, 20.0, true },
            { "worldZ", worldZ, -20.0, 20.0, true },
            { "pitch",  pitch,  0.0, 6.2831855f, true },
            { "roll",   roll,   0.0, 6.2831855f, true },
            { "yaw",    yaw,    0.0, 6.2831855f, true },
            { "scaleX", scaleX, 0.0, 0.0, false },
            { "scaleY", scaleY, 0.0, 0.0, false },
            { "scaleZ", scaleZ, 0.0, 0.0, false },
        };

        for (auto& m : members)
        {
            auto it = data.find (m.key);
            if (it == data.end())
                continue;

            // Read in double precision, then single, then normalised (as the glasses' app expects).
            float v = (float) number (*it);
            // A worldX of 10 gives (10 + 20) / 40 = 0.75. Nothing is clamped: 30 gives 1.25.
            if (m.normalise && m.max - m.min != 0.0)
                v = (float) ((v - m.min) / (m.max - m.min));
            add (r, base + m.field, v);
        }
    }

    void readJson (const char* data, std::size_t size, Result& r)
    {
        // The depth scan stops early on very deep text, but what it returns then is still above
        // maxNesting, so the comparison holds.
        if (nestingDepth (data, size) > maxNesting)
            return;

        // The last argument turns parse exceptions off; malformed text comes back as a discarded
        // value instead.
        auto j = Json::parse (data, data + size, nullptr, false);
        if (j.is_discarded() || ! j.is_object())
            return;

        // Set before the type is looked at, so an object with an unknown type or without data
        // still counts as activity.
        r.activity = true;

        std::string type;
        if (auto it = j.find ("type"); it != j.end())
            type = text (*it);

        if (type == "Object")
        {
            if (auto it = j.find ("data"); it != j.end())
                readObject (*it, r);
            return;
        }

        if (type.rfind ("Norm Val", 0) == 0)
        {
            auto w = words (type);
            if (w.size() != 3)
                return;

            const auto n = readLeadingInteger (w[2]);
            if (n < 1 || n > numSliders)
                return;

            // A missing value stays 0 and puts the slider at its middle, 0.5.
            double value = 0.0;
            if (auto it = j.find ("value"); it != j.end())
                value = it->is_number() ? it->get<double>() : readLeadingNumber (text (*it));

            // The range -1 to 1 maps to 0 to 1. Slider 3 with value 0.5 sets input 175 + 3 - 1 =
            // 177 to 0.75.
            add (r, firstSlider + (int) n - 1, ((float) value + 1.0f) * 0.5f);
        }
    }

    void readTrigger (const std::string& message, Result& r)
    {
        auto w = words (message);
        if (w.size() != 3 || w[0] != "Trigger")
            return;

        r.activity = true;
        const auto n = readLeadingInteger (w[1]);
        // "Trigger 4 on" sets input 160 + 4 - 1 = 163 to 1; a third word other than "on" sets it
        // to 0.
        if (n >= 1 && n <= numTriggers)
            r.updates.push_back ({ firstTrigger + (int) n - 1, equalsIgnoringCase (w[2], "On") ? 1.0f : 0.0f });
    }
}

//==============================================================================
int nestingDepth (const char* data, std::size_t size, int limit)
{
    // Depth never drops below zero, so surplus closing brackets cannot offset later opening ones.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;

    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = data[i];
        if (inString)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == '"')      inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > deepest)
                deepest = depth;
            if (deepest > limit)
                return deepest;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

long long readLeadingInteger (const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isSpace (s[i]))
        ++i;

    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';

    long long v = 0;
    constexpr long long cap = 1000000000000LL;   // far beyond any index; no overflow
    // Digits past the cap are consumed but ignored, so the result stays too large for the callers'
    // range checks to accept.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < cap)
            v = v * 10 + (s[i] - '0');

    return negative ? -v : v;
}

double readLeadingNumber (const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isSpace (s[i]))
        ++i;

    const size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;

    size_t digits = 0;
    while (i < s.size() && std::isdigit ((unsigned char) s[i])) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && std::isdigit ((unsigned char) s[i])) { ++i; ++digits; }
    }

    // Digits on both sides of the point are counted together: ".5" and "5." are numbers, "-" and
    // "." are not.
    if (digits == 0)
        return 0.0;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        // The exponent is taken only when a digit follows, so "3em" reads as 3.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+'))
            ++j;
        if (j < s.size() && std::isdigit ((unsigned char) s[j]))
        {
            i = j;
            while (i < s.size() && std::isdigit ((unsigned char) s[i]))
                ++i;
        }
    }

    // strtod sees just the characters accepted above, so "0x10" reads as 0. A huge exponent may
    // still give infinity, which add leaves out.
    return std::strtod (s.substr (start, i - start).c_str(), nullptr);
}

Result read (const char* data, std::size_t size)
{
    Result r;
    if (data == nullptr || size == 0 || size > maxMessageBytes)
        return r;

    try
    {
        // Leading white space is not skipped: a message that starts with a space yields an empty
        // result.
        if (data[0] == '{')
            readJson (data, size, r);
        else if (size >= 7 && std::string (data, 7) == "Trigger")
            readTrigger (std::string (data, size), r);
    }
    catch (const std::exception&)
    {
        // A member of an unexpected type: the message is dropped.
        r = {};
    }
    return r;
}

}
