#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

/** The JSON reader and writer of the sensor-module library.

    The reader takes exactly one JSON value, with only whitespace around it, and
    refuses what a module or a host on the network could use against us or what
    would be ambiguous: nesting deeper than maxDepth and objects that name a
    member twice. Numbers are read without regard to the C locale.

    The writer is compact (no whitespace at all) and writes the members of every
    object in ascending byte order of their names.
*/
namespace vantor::json
{

using Value = nlohmann::json;

/** Objects and arrays may nest this deep (the outermost counts as 1). */
constexpr int maxDepth = 64;

enum class ParseFailure
{
    Syntax,        // not one JSON value (or not UTF-8 inside a string)
    DuplicateKey,  // an object names a member twice
    TooDeep,       // nesting deeper than maxDepth
};

/** Parses the text; on failure returns nothing and, if asked, says why. */
std::optional<Value> parse (std::string_view text, ParseFailure* failure = nullptr);

/** Compact text with sorted members. */
std::string write (const Value& value);

} // namespace vantor::json
