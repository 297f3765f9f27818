#include "platform/XmlText.h"

#include "platform/RegularFileReading.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorlet
{

namespace
{
    juce::String utf8TextFrom (const juce::uint8* bytes, size_t size)
    {
        juce::MemoryOutputStream out (size + 16);
        const juce::uint8 replacement[] = { 0xef, 0xbf, 0xbd };

        for (size_t i = 0; i < size;)
        {
            auto b = bytes[i];
            if (b == 0)
                break;

            if (b < 0x80)
            {
                // A run of ASCII is copied whole.
                auto end = i + 1;
                while (end < size && bytes[end] != 0 && bytes[end] < 0x80)
                    ++end;
                out.write (bytes + i, end - i);
                i = end;
                continue;
            }

            size_t length = 0;
            juce::uint32 minimum = 0;
            if ((b & 0xe0) == 0xc0)      { length = 2; minimum = 0x80; }
            else if ((b & 0xf0) == 0xe0) { length = 3; minimum = 0x800; }
            else if ((b & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; }

            bool valid = length > 0 && i + length <= size;
            juce::uint32 code = length > 0 ? (juce::uint32) (b & (0x7f >> length)) : 0;

            for (size_t k = 1; valid && k < length; ++k)
            {
                auto c = bytes[i + k];
                valid = (c & 0xc0) == 0x80;
                code = (code << 6) | (c & 0x3f);
            }

            valid = valid && code >= minimum && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);

            if (valid)
            {
                out.write (bytes + i, length);
                i += length;
            }
            else
            {
                out.write (replacement, sizeof (replacement));
                ++i;
            }
        }

        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
    }

    //==============================================================================
    /* XML cannot carry most control characters (U+0001 to U+001F but tab, line feed
       and carriage return), U+FFFE or U+FFFF, not even as character references, and
       expat refuses them. The framework writes such a character of a name or text as a
       reference ("&#27;") and its own parser read it back: so that every file the
       program wrote still reads, each such reference goes to expat as the private
       character U+10FFFD followed by the code in hex and ';', and is turned back in
       the attribute values and texts expat gives. A U+10FFFD of the text itself goes
       as U+10FFFD and ';'. Comments, CDATA sections and processing instructions pass
       untouched: a reference means nothing there. */
    constexpr juce::uint32 escapeCharacter = 0x10fffd;
    constexpr std::string_view escapeUtf8 ("\xf4\x8f\xbf\xbd", 4);

    bool xmlCannotCarry (juce::uint32 c)
    {
        return (c >= 1 && c < 0x20 && c != 0x9 && c != 0xa && c != 0xd) || c == 0xfffe || c == 0xffff;
    }

    int hexDigitValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** The length of the character reference ("&#27;", "&#x1b;") that starts at
        text[i], its character in `code`; 0 when none starts there. At most eight
        digits are read: a longer one is left for expat to judge. */
    size_t characterReferenceAt (std::string_view text, size_t i, juce::uint32& code)
    {
        auto k = i + 2;
        const bool hex = k < text.size() && text[k] == 'x';
        if (hex)
            ++k;

        const auto digitsStart = k;
        code = 0;

        for (; k < text.size() && k - digitsStart < 8; ++k)
        {
            const auto digit = hex ? hexDigitValue (text[k]) : (text[k] >= '0' && text[k] <= '9' ? text[k] - '0' : -1);
            if (digit < 0)
                break;
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (k == digitsStart || k >= text.size() || text[k] != ';')
            return 0;
        return k + 1 - i;
    }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            out.push_back ((char) (0xc0 | (c >> 6)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            out.push_back ((char) (0xe0 | (c >> 12)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            out.push_back ((char) (0xf0 | (c >> 18)));
            out.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }

    /** The text as expat is given it: every character XML cannot carry escaped. */
    std::string escapedForExpat (std::string_view text)
    {
        std::string out;
        out.reserve (text.size() + 16);

        // Copies a comment, CDATA section or processing instruction starting at i whole.
        auto copiedWhole = [&] (size_t& i, std::string_view opening, std::string_view closing)
        {
            if (text.compare (i, opening.size(), opening) != 0)
                return false;

            const auto close = text.find (closing, i + opening.size());
            const auto end = close == std::string_view::npos ? text.size() : close + closing.size();
            out.append (text.substr (i, end - i));
            i = end;
            return true;
        };

        for (size_t i = 0; i < text.size();)
        {
            const auto c = text[i];

            if (c == '<')
            {
                if (copiedWhole (i, "<!--", "-->") || copiedWhole (i, "<![CDATA[", "]]>") || copiedWhole (i, "<?", "?>"))
                    continue;
            }
            else if (c == '&' && text.compare (i, 2, "&#") == 0)
            {
                juce::uint32 code = 0;
                const auto length = characterReferenceAt (text, i, code);

                if (length > 0 && (xmlCannotCarry (code) || code == escapeCharacter))
                {
                    out.append (escapeUtf8);
                    if (code != escapeCharacter)
                        out.append (juce::String::toHexString ((int) code).toStdString());
                    out.push_back (';');
                    i += length;
                    continue;
                }
            }
            else if (c == escapeUtf8[0] && text.compare (i, escapeUtf8.size(), escapeUtf8) == 0)
            {
                out.append (escapeUtf8);
                out.push_back (';');
                i += escapeUtf8.size();
                continue;
            }

            out.push_back (c);
            ++i;
        }

        return out;
    }

    /** The characters escapedForExpat escaped, put back into a value or text. */
    void restoreEscapedCharacters (std::string& s)
    {
        auto found = s.find (escapeUtf8);
        if (found == std::string::npos)
            return;

        std::string out;
        out.reserve (s.size());
        size_t done = 0;

        while (found != std::string::npos)
        {
            out.append (s, done, found - done);

            auto k = found + escapeUtf8.size();
            juce::uint32 code = 0;
            size_t digits = 0;
            for (; k < s.size() && digits < 8 && hexDigitValue (s[k]) >= 0; ++k, ++digits)
                code = code * 16 + (juce::uint32) hexDigitValue (s[k]);

            if (k < s.size() && s[k] == ';' && (digits == 0 || xmlCannotCarry (code)))
            {
                appendUtf8 (out, digits == 0 ? escapeCharacter : code);
                done = k + 1;
            }
            else
            {
                out.append (escapeUtf8);
                done = found + escapeUtf8.size();
            }

            found = s.find (escapeUtf8, done);
        }

        out.append (s, done, std::string::npos);
        s.swap (out);
    }

    //==============================================================================
    /** Builds the framework's element tree from expat's events, over one text. */
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (std::string_view textToRead) : input (textToRead) {}

        std::unique_ptr<juce::XmlElement> read (juce::String& why)
        {
            // The encoding is given, so a declaration naming another one is not followed:
            // the text is always UTF-8 here.
            std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"), XML_ParserFree);
            parser = owner.get();
            if (parser == nullptr)
            {
                why = "There was not enough memory to read the XML text.";
                return {};
            }

            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characterData);
            XML_SetCdataSectionHandler (parser, startCdata, endCdata);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);

            // A document type is read past; nothing in it is ever taken from another file
            // or expanded (there is no external entity handler either).
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
            XML_SetEntityDeclHandler (parser, entityDeclaration);
            XML_SetSkippedEntityHandler (parser, skippedEntity);
           #if defined (XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
            // No entity gets declared, so nothing can be amplified; this is the parser's
            // own guard should one ever be.
            XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser, 10.0f);
           #endif

            // Fed in slices: expat takes an int length.
            constexpr size_t slice = 1 << 26;
            size_t offset = 0;
            bool ok = true;
            do
            {
                const auto length = std::min (slice, input.size() - offset);
                const bool last = offset + length == input.size();
                ok = XML_Parse (parser, input.data() + offset, (int) length, last ? 1 : 0) == XML_STATUS_OK;
                offset += length;
            }
            while (ok && offset < input.size());

            if (! ok || refusal.isNotEmpty() || root == nullptr)
            {
                if (refusal.isNotEmpty())
                    why = refusal;
                else
                    why = "The text is not well-formed XML: " + juce::String (XML_ErrorString (XML_GetErrorCode (parser)))
                            + " " + location() + ".";
                return {};
            }

            return std::move (root);
        }

    private:
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;   // added at the end, in one pass
        };

        juce::String location() const
        {
            return "(line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser))
                    + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser) + 1) + ")";
        }

        void refuse (const juce::String& reason)
        {
            if (refusal.isEmpty())
                refusal = reason + " " + location() + ".";
            XML_StopParser (parser, XML_FALSE);
        }

        bool stopped() const    { return refusal.isNotEmpty(); }

        static TreeBuilder& from (void* userData)   { return *static_cast<TreeBuilder*> (userData); }

        /** The text gathered since the last tag becomes a text element, as the framework's
            parser makes one: a run that is only white space is dropped. */
        void endText()
        {
            if (! text.empty() && ! open.empty())
            {
                restoreEscapedCharacters (text);

                const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
                if (! std::all_of (text.begin(), text.end(), isSpace))
                    open.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
            }

            text.clear();
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& b = from (userData);
            if (b.stopped())
                return;

            if ((int) b.open.size() >= maxXmlElementDepth)
            {
                b.refuse ("Its elements are nested more than " + juce::String (maxXmlElementDepth) + " deep");
                return;
            }

            // Only the attributes the text gives: defaults a document type declares are not taken.
            const auto given = XML_GetSpecifiedAttributeCount (b.parser);
            if (given / 2 > maxXmlAttributesPerElement)
            {
                b.refuse ("An element has more than " + juce::String (maxXmlAttributesPerElement) + " attributes");
                return;
            }

            b.endText();
            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            for (int i = 0; i + 1 < given && attributes[i] != nullptr; i += 2)
            {
                std::string value (attributes[i + 1]);
                restoreEscapedCharacters (value);
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attributes[i])),
                                       juce::String::fromUTF8 (value.data(), (int) value.size()));
            }

            b.open.push_back ({ std::move (element), {} });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& b = from (userData);
            if (b.stopped() || b.open.empty())
                return;

            b.endText();
            auto closed = std::move (b.open.back());
            b.open.pop_back();

            // Prepended from the last: appending walks the whole list each time.
            for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
                closed.element->prependChildElement (child->release());

            if (b.open.empty())
                b.root = std::move (closed.element);
            else
                b.open.back().children.push_back (std::move (closed.element));
        }

        static void XMLCALL characterData (void* userData, const XML_Char* s, int length)
        {
            auto& b = from (userData);
            if (b.stopped() || b.open.empty() || length <= 0)
                return;

            if (b.inCdata)
            {
                b.cdata.append (s, (size_t) length);
                return;
            }

            b.text.append (s, (size_t) length);
        }

        static void XMLCALL startCdata (void* userData)
        {
            auto& b = from (userData);
            if (b.stopped())
                return;

            b.endText();
            b.inCdata = true;
            b.cdata.clear();
        }

        static void XMLCALL endCdata (void* userData)
        {
            auto& b = from (userData);
            b.inCdata = false;
            if (b.stopped() || b.open.empty())
                return;

            b.open.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (b.cdata.data(), (int) b.cdata.size())));
            b.cdata.clear();
        }

        static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            // Skipped; it ends a run of text, as in the framework's parser.
            auto& b = from (userData);
            if (! b.stopped())
                b.endText();
        }

        static void XMLCALL entityDeclaration (void* userData, const XML_Char* name, int isParameterEntity,
                                               const XML_Char*, int, const XML_Char*, const XML_Char*,
                                               const XML_Char*, const XML_Char*)
        {
            from (userData).refuse (juce::String ("Its document type declares the ") + (isParameterEntity != 0 ? "parameter " : "")
                                    + "entity \"" + juce::String::fromUTF8 (name) + "\"; Vorlet reads no entity declarations");
        }

        static void XMLCALL skippedEntity (void* userData, const XML_Char* name, int isParameterEntity)
        {
            from (userData).refuse (juce::String ("It refers to the ") + (isParameterEntity != 0 ? "parameter " : "")
                                    + "entity \"" + juce::String::fromUTF8 (name) + "\", which it does not define");
        }

        std::string_view input;
        XML_Parser parser = nullptr;
        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        std::string text, cdata;
        bool inCdata = false;
        juce::String refusal;
    };
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error)
{
    const auto* utf8 = text.toRawUTF8();
    const auto input = escapedForExpat (std::string_view (utf8, std::strlen (utf8)));

    juce::String why;
    auto xml = TreeBuilder (input).read (why);

    if (error != nullptr)
        *error = xml != nullptr ? juce::String() : why;
    return xml;
}

juce::String xmlTextFromBytes (const void* data, size_t numBytes, bool* isUtf16)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    const bool utf16 = numBytes >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe));
    if (isUtf16 != nullptr)
        *isUtf16 = utf16;
    if (utf16)
        return {};

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    return utf8TextFrom (bytes, numBytes);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error)
{
    // Only a regular file of a bounded size: a pipe would hold the caller, and a link to
    // an endless device would read until memory runs out.
    juce::MemoryBlock bytes;
    juce::String problem;
    if (! readRegularFile (file, bytes, maxUserFileBytes, problem))
    {
        if (error != nullptr)
            *error = "The file could not be read: " + problem + ".";
        return {};
    }

    bool utf16 = false;
    const auto text = xmlTextFromBytes (bytes.getData(), bytes.getSize(), &utf16);
    if (utf16)
    {
        if (error != nullptr)
            *error = "The text is not UTF-8 (it is UTF-16, which Vorlet never writes).";
        return {};
    }

    return parseXmlText (text, error);
}

} // namespace vorlet
