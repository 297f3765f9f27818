/*
 * Pins down how command texts become messages: a JSON object with exactly one member is parsed,
 * rewritten compactly with sorted names, and split into key, value and an optional error text.
 * Failures are told apart in stages: text that is no strict JSON, a value that is no object, an
 * object without exactly one member. The JSON layer below is tested too, for its depth limit, its
 * numbers and its independence from the C locale. The last test compares its output with that of
 * the jq program, which must be installed.
 */
#include "support/TestSupport.h"

#include "vantor/command_message.h"
#include "vantor/json.h"

#include <clocale>

using vantor::command_message::CommandMessage;
using vantor::decode_error::DecodeError;
namespace json = vantor::json;

TEST (CommandMessageTest, PingAndResponses)
{
    // Null is an ordinary value here: it becomes the text null and reports no error. json_line is
    // json plus a closing newline.
    auto ping = CommandMessage::parse_json ("{\"ping\":null}");
    ASSERT_TRUE (ping.ok());
    EXPECT_EQ (ping.value().json, "{\"ping\":null}");
    EXPECT_EQ (ping.value().json_line, "{\"ping\":null}\n");
    EXPECT_EQ (ping.value().key, "ping");
    EXPECT_EQ (ping.value().value, "null");
    EXPECT_FALSE (ping.value().error.has_value());

    // The blank after the colon and the trailing newline vanish because json is written anew from
    // the parsed value, not cut from the input. value keeps its quotes, so it is itself valid
    // JSON.
    auto left = CommandMessage::parse_json ("{\"deviceName\": \"Left\"}\n");
    ASSERT_TRUE (left.ok());
    EXPECT_EQ (left.value().json, "{\"deviceName\":\"Left\"}");
    EXPECT_EQ (left.value().key, "deviceName");
    EXPECT_EQ (left.value().value, "\"Left\"");
}

TEST (CommandMessageTest, NestedMembersAreSortedAndCompact)
{
    // Sorting reaches the object inside the list too, where z and a change places. The elements of
    // a list keep their order, since that order carries meaning.
    auto r = CommandMessage::parse_json ("{ \"ping\" : { \"sn\" : \"0A1B\", \"interface\" : \"USB\",\n"
                                         "  \"name\" : \"Left\", \"list\" : [ 3, {\"z\":1, \"a\":[ ] } ] } }\r\n");
    ASSERT_TRUE (r.ok());
    EXPECT_EQ (r.value().json,
               "{\"ping\":{\"interface\":\"USB\",\"list\":[3,{\"a\":[],\"z\":1}],\"name\":\"Left\",\"sn\":\"0A1B\"}}");
    EXPECT_EQ (r.value().value,
               "{\"interface\":\"USB\",\"list\":[3,{\"a\":[],\"z\":1}],\"name\":\"Left\",\"sn\":\"0A1B\"}");
}

TEST (CommandMessageTest, ErrorMember)
{
    // nullopt stands for no error member at all, which differs from the text "null" that an error
    // member with the value null gives.
    struct Case
    {
        const char* text;
        std::optional<std::string> error;
    };

    const Case cases[] = {
        { "{\"colour\":{\"error\":\"bad\"}}", std::string ("bad") },
        { "{\"colour\":{\"error\":\"say \\\"no\\\"\\n\"}}", std::string ("say \"no\"\n") },   // raw, unescaped
        { "{\"colour\":{\"error\":5}}", std::string ("5") },
        { "{\"colour\":{\"error\":{\"b\":1,\"a\":[true]}}}", std::string ("{\"a\":[true],\"b\":1}") },
        { "{\"colour\":{\"error\":null}}", std::string ("null") },
        { "{\"error\":\"bad\"}", std::nullopt },            // the member itself is named error
        { "{\"colour\":\"error\"}", std::nullopt },
        { "{\"colour\":[{\"error\":1}]}", std::nullopt },
        { "{\"colour\":{\"Error\":1}}", std::nullopt },
    };

    // The error is sought only directly inside the member's object: a list around it, another case
    // or the name one level up does not count. A string is given unescaped, other values as
    // compact sorted JSON.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto r = CommandMessage::parse_json (c.text);
        ASSERT_TRUE (r.ok());
        EXPECT_EQ (r.value().error, c.error);
    }
}

TEST (CommandMessageTest, Failures)
{
    struct Case
    {
        // A std::string carries its own length, so a case may hold a zero byte that would end a
        // const char*.
        std::string text;
        DecodeError error;
    };

    const std::vector<Case> cases {
        { "", DecodeError::JsonUnparsable },
        { "{", DecodeError::JsonUnparsable },
        { "{\"a\":1} x", DecodeError::JsonUnparsable },       // something after the value
        { "{\"a\":1}{\"b\":2}", DecodeError::JsonUnparsable },
        { "{'a':1}", DecodeError::JsonUnparsable },
        { "{\"a\":1,}", DecodeError::JsonUnparsable },
        { "{\"a\":01}", DecodeError::JsonUnparsable },
        { "{\"a\":1 /* c */}", DecodeError::JsonUnparsable },
        { "[1]", DecodeError::JsonNotObject },
        { "\"ping\"", DecodeError::JsonNotObject },
        { "null\n", DecodeError::JsonNotObject },
        { "{}", DecodeError::JsonNotSingleMember },
        { "{\"a\":1,\"b\":2}", DecodeError::JsonNotSingleMember },
        // A name given twice is ambiguous: refused, at any depth.
        { "{\"a\":1,\"a\":2}", DecodeError::JsonUnparsable },
        { "{\"a\":{\"x\":1,\"x\":1}}", DecodeError::JsonUnparsable },
        { std::string ("{\"a\":\"\0\"}", 8), DecodeError::JsonUnparsable },   // raw control character
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto r = CommandMessage::parse_json (c.text);
        ASSERT_FALSE (r.ok());
        // The earlier stage wins: a name given twice at the top is JsonUnparsable, not
        // JsonNotSingleMember, because the parser refuses it before members are counted.
        EXPECT_EQ (r.error(), c.error);
    }
}

TEST (CommandMessageTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // The outer object counts as one level, hence the loops from 1: a depth of 3 gives
    // {"a":[[1]]}.
    auto nested = [] (int depth)
    {
        std::string s = "{\"a\":";
        for (int i = 1; i < depth; ++i)
            s += "[";
        s += "1";
        for (int i = 1; i < depth; ++i)
            s += "]";
        return s + "}";
    };

    EXPECT_TRUE (CommandMessage::parse_json (nested (json::maxDepth)).ok());
    EXPECT_EQ (CommandMessage::parse_json (nested (json::maxDepth + 1)).error(), DecodeError::JsonUnparsable);

    // 100001 objects open and none closes, so the text is incomplete as well. Getting TooDeep
    // below, not Syntax, shows that the parser stops at its limit instead of walking to the end
    // first.
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    EXPECT_EQ (CommandMessage::parse_json (deep).error(), DecodeError::JsonUnparsable);

    // parse_json reports this only as JsonUnparsable; json::parse gives the precise reason through
    // the pointer.
    json::ParseFailure why {};
    EXPECT_FALSE (json::parse (deep, &why));
    EXPECT_EQ (why, json::ParseFailure::TooDeep);
}

TEST (JsonTest, NumbersAndTextsRoundTrip)
{
    auto v = json::parse ("{\"i\":-12,\"u\":18446744073709551615,\"f\":0.5,\"e\":1e3,\"s\":\"\\u00e9\\t/\",\"b\":false}");
    ASSERT_TRUE (v);
    EXPECT_EQ (json::write (*v), "{\"b\":false,\"e\":1000.0,\"f\":0.5,\"i\":-12,\"s\":\"\xC3\xA9\\t/\",\"u\":18446744073709551615}");

    json::ParseFailure why {};
    EXPECT_FALSE (json::parse ("{\"k\":1,\"k\":1}", &why));
    EXPECT_EQ (why, json::ParseFailure::DuplicateKey);
    EXPECT_FALSE (json::parse ("{\"k\":}", &why));
    EXPECT_EQ (why, json::ParseFailure::Syntax);
}

TEST (JsonTest, NumbersParseTheSameUnderAnyLocale)
{
    // Where a locale with a decimal comma is installed, reading must not change.
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    // Copied, since the string that setlocale returns may be overwritten by the next call.
    const std::string saved = previous != nullptr ? previous : "C";

    for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "C" })
    {
        // Null means that the locale is not installed, and the current one stays in force. "C"
        // exists everywhere, so at least one round is made.
        if (std::setlocale (LC_NUMERIC, name) == nullptr)
            continue;
        SCOPED_TRACE (name);
        auto v = json::parse ("{\"f\":2.25}");
        ASSERT_TRUE (v);
        // 2.25 is exact in binary, so plain equality will do. A reader that followed the locale
        // would stop at the point where a comma is expected and yield 2.
        EXPECT_EQ ((*v)["f"].get<double>(), 2.25);
        EXPECT_EQ (json::write (*v), "{\"f\":2.25}");
    }

    // The locale belongs to the whole process and would otherwise carry over to later tests.
    std::setlocale (LC_NUMERIC, saved.c_str());
}

TEST (JsonTest, CompactSortedTextMatchesJq)
{
    // jq -cS is an independent writer of compact JSON with sorted keys. Only
    // strings and integers: jq rewrites other numbers its own way.
    const std::vector<std::string> inputs {
        "{\"ping\": null}",
        "{ \"zeta\" : 1 , \"Alpha\" : \"A\", \"alpha\": -3, \"_\": 0 }",
        "{\"cmd\":{\"b\":{\"y\":[1,2,{\"q\":\"r\",\"p\":\"s\"}],\"x\":\"\"},\"a\":[]}}",
        "{\"k\":\"quote \\\" backslash \\\\ slash / tab \\t newline \\n bell \\u0007\"}",
        "{\"\xC3\xA9t\xC3\xA9\":1,\"z\":2,\"\xE2\x82\xAC\":3,\"e\":4}",
        "{\"big\":4294967296,\"neg\":-2147483649,\"zero\":0}",
        "{\"emoji\":\"\\ud83d\\ude00\",\"plain\":\"\xF0\x9F\x98\x80\"}",
    };

    vorlet::test::TempFolder folder;

    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        SCOPED_TRACE (inputs[i]);
        // Going through a file, the bytes reach jq without the quoting and encoding of a command
        // line.
        auto file = folder / ("in" + juce::String ((int) i) + ".json");
        ASSERT_TRUE (file.replaceWithData (inputs[i].data(), inputs[i].size()));

        juce::ChildProcess jq;
        ASSERT_TRUE (jq.start (juce::StringArray { "jq", "-cS", ".", file.getFullPathName() }));
        // jq ends its output with a newline and json::write does not, hence the trim. Reading
        // lasts until jq closes its output, so the exit code is asked for afterwards.
        const auto expected = jq.readAllProcessOutput().trimEnd().toStdString();
        ASSERT_EQ (jq.getExitCode(), 0u);

        auto v = json::parse (inputs[i]);
        ASSERT_TRUE (v);
        // Names sort by their UTF-8 bytes, which is the same as code point order: e (0x65), z
        // (0x7A), then the names that start with 0xC3 and 0xE2.
        EXPECT_EQ (json::write (*v), expected);
    }
}
