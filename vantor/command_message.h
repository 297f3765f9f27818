#pragma once

#include "vantor/decode_error.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantor::command_message
{

/** One JSON command, or a module's response to one: an object with exactly one
    member, whose name says which command it is. */
struct CommandMessage
{
    std::string json;                  // the object written back compactly, members sorted
    std::string json_line;             // json and a newline: what is written to a module
    std::string key;                   // the single member's name
    std::string value;                 // the member's value as compact JSON text
    std::optional<std::string> error;  // the value's "error" member, when the value is an object with one

    /** Parses a command or response text (trailing whitespace, such as the line's
        newline, is allowed). Fails with JsonUnparsable, JsonNotObject or
        JsonNotSingleMember. */
    static decode_error::Result<CommandMessage> parse_json (std::string_view text);
};

} // namespace vantor::command_message
