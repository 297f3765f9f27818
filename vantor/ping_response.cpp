#include "vantor/ping_response.h"

#include "vantor/json.h"

namespace vantor::ping_response
{

namespace
{
    /** The one text among `names` in the object; nothing when none or more than
        one is there, or when it is not a text. */
    std::optional<std::string> oneText (const json::Value& object, std::initializer_list<const char*> names)
    {
        std::optional<std::string> found;

        for (auto* name : names)
        {
            auto it = object.find (name);
            if (it == object.end())
                continue;
            if (found.has_value() || ! it->is_string())
                return std::nullopt;
            found = it->get<std::string>();
        }

        return found;
    }
}

std::optional<PingResponse> PingResponse::parse_json (std::string_view text)
{
    auto value = json::parse (text);   // refuses duplicate members at any depth
    if (! value.has_value() || ! value->is_object())
        return std::nullopt;

    auto ping = value->find ("ping");
    if (ping == value->end() || ! ping->is_object())
        return std::nullopt;

    auto interface = oneText (*ping, { "interface" });
    auto name = oneText (*ping, { "name", "deviceName" });
    auto serial = oneText (*ping, { "sn", "serialNumber" });

    if (! interface || ! name || ! serial)
        return std::nullopt;

    return PingResponse { std::move (*interface), std::move (*name), std::move (*serial) };
}

} // namespace vantor::ping_response
