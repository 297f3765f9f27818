/*
 * Turns JSON text into a value tree and back. parse() gives the text to the library's event
 * parser, which calls Builder for each value, member name and bracket and stops as soon as a call
 * returns false. Values pass through place(), which puts them under the innermost open container,
 * or makes them the root when none is open.
 */
#include "vantor/json.h"

#include <vector>

namespace vantor::json
{

namespace
{
    /** Builds the value while parsing, refusing repeated member names and deep
        nesting as soon as they are seen. The parser itself keeps its own state
        on the heap, so no input can exhaust the stack. */
    class Builder : public nlohmann::json_sax<Value>
    {
    public:
        Value root;
        std::optional<ParseFailure> failure;

        bool null() override                                  { return add (Value (nullptr)); }
        bool boolean (bool v) override                        { return add (Value (v)); }
        bool number_integer (number_integer_t v) override     { return add (Value (v)); }
        bool number_unsigned (number_unsigned_t v) override   { return add (Value (v)); }
        bool number_float (number_float_t v, const string_t&) override { return add (Value (v)); }
        bool string (string_t& v) override                    { return add (Value (std::move (v))); }
        bool binary (binary_t&) override                      { return fail (ParseFailure::Syntax); }

        bool start_object (std::size_t) override
        {
            // The stack holds the containers still open, so its size is the depth outside the new
            // one. With maxDepth 64, the 64th level sees 63 and passes; the 65th sees 64 and is
            // refused.
            if (stack.size() >= (std::size_t) maxDepth)
                return fail (ParseFailure::TooDeep);
            auto* v = place (Value::object());
            if (v == nullptr)
                return false;
            stack.push_back (v);
            return true;
        }

        bool key (string_t& k) override
        {
            auto& object = *stack.back();
            // Must come before operator[], which would quietly return the existing member and let
            // the second value overwrite the first.
            if (object.contains (k))
                return fail (ParseFailure::DuplicateKey);
            pendingKey = &object[k];   // a null placeholder, filled by the value
            return true;
        }

        bool end_object() override   { stack.pop_back(); return true; }

        bool start_array (std::size_t) override
        {
            if (stack.size() >= (std::size_t) maxDepth)
                return fail (ParseFailure::TooDeep);
            auto* v = place (Value::array());
            if (v == nullptr)
                return false;
            stack.push_back (v);
            return true;
        }

        bool end_array() override    { stack.pop_back(); return true; }

        bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) override
        {
            return fail (ParseFailure::Syntax);
        }

    private:
        // The open containers, outermost first, as pointers into root. They stay valid because a
        // parent receives nothing more while its child is open, so an array can only reallocate
        // once its elements are closed.
        std::vector<Value*> stack;
        Value* pendingKey = nullptr;

        bool fail (ParseFailure f)
        {
            // The first reason is kept; a later failure does not replace it.
            if (! failure)
                failure = f;
            return false;
        }

        bool add (Value&& v)   { return place (std::move (v)) != nullptr; }

        Value* place (Value&& v)
        {
            if (stack.empty())
            {
                root = std::move (v);
                return &root;
            }

            auto& parent = *stack.back();
            if (parent.is_array())
            {
                parent.push_back (std::move (v));
                return &parent.back();
            }

            if (pendingKey == nullptr)
            {
                fail (ParseFailure::Syntax);
                return nullptr;
            }

            *pendingKey = std::move (v);
            auto* placed = pendingKey;
            pendingKey = nullptr;
            return placed;
        }
    };
}

std::optional<Value> parse (std::string_view text, ParseFailure* failure)
{
    Builder builder;
    bool ok = false;

    try
    {
        // The final true makes the parser refuse anything but whitespace after the value.
        ok = Value::sax_parse (text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    }
    catch (const std::exception&)
    {
        ok = false;
    }

    if (ok && ! builder.failure)
        return std::move (builder.root);

    // An exception can end the parse without Builder having noted a reason; that is reported as
    // Syntax.
    if (failure != nullptr)
        *failure = builder.failure.value_or (ParseFailure::Syntax);

    return std::nullopt;
}

std::string write (const Value& value)
{
    // Indent -1 gives the compact form. The replace handler writes U+FFFD for invalid UTF-8, where
    // the default handler would throw.
    return value.dump (-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace vantor::json
