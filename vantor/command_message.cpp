/*
 * Turns JSON text into a CommandMessage, refusing anything but an object with exactly one member,
 * and rewrites what it accepts in one compact form.
 */
#include "vantor/command_message.h"

#include "vantor/json.h"

namespace vantor::command_message
{

using decode_error::DecodeError;

decode_error::Result<CommandMessage> CommandMessage::parse_json (std::string_view text)
{
    auto parsed = json::parse (text);
    if (! parsed)
        return DecodeError::JsonUnparsable;

    const auto& object = *parsed;
    if (! object.is_object())
        return DecodeError::JsonNotObject;
    if (object.size() != 1)
        return DecodeError::JsonNotSingleMember;

    const auto member = object.begin();

    CommandMessage message;
    message.json = json::write (object);
    message.json_line = message.json + "\n";
    message.key = member.key();
    // For {"ping":null} the key is ping and the value is the text null.
    message.value = json::write (member.value());

    if (member.value().is_object())
    {
        const auto& inner = member.value();
        // A string is stored without its quotes; another kind is stored as JSON text, so 5 becomes
        // "5".
        if (auto e = inner.find ("error"); e != inner.end())
            message.error = e->is_string() ? e->get<std::string>() : json::write (*e);
    }

    return message;
}

} // namespace vantor::command_message
