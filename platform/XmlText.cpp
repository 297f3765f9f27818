#include "platform/XmlText.h"

#include "platform/RegularFileReading.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlet
{

namespace
{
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

    /** Gives `feed` the text as expat is to read it, every character XML cannot carry
        escaped, in pieces of about `pieceBytes` (no copy of the whole text is held); the
        last piece goes with `true`. False as soon as `feed` returns false. */
    template <typename Feed>
    bool feedEscapedForExpat (std::string_view text, size_t pieceBytes, Feed&& feed)
    {
        std::string out;
        out.reserve (std::min (text.size(), pieceBytes) + 16);
        bool fed = true;

        const auto flushIfFull = [&]
        {
            if (out.size() >= pieceBytes)
            {
                fed = feed (std::string_view (out), false);
                out.clear();
            }
            return fed;
        };

        const auto put = [&] (std::string_view run)
        {
            while (! run.empty() && flushIfFull())
            {
                const auto taken = std::min (run.size(), pieceBytes - out.size());
                out.append (run.substr (0, taken));
                run.remove_prefix (taken);
            }
            return flushIfFull();
        };

        // Copies a comment, CDATA section or processing instruction starting at i whole.
        const auto copiedWhole = [&] (size_t& i, std::string_view opening, std::string_view closing)
        {
            if (text.compare (i, opening.size(), opening) != 0)
                return false;

            const auto close = text.find (closing, i + opening.size());
            const auto end = close == std::string_view::npos ? text.size() : close + closing.size();
            put (text.substr (i, end - i));
            i = end;
            return true;
        };

        for (size_t i = 0; i < text.size() && fed;)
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
                    flushIfFull();
                    continue;
                }
            }
            else if (c == escapeUtf8[0] && text.compare (i, escapeUtf8.size(), escapeUtf8) == 0)
            {
                out.append (escapeUtf8);
                out.push_back (';');
                i += escapeUtf8.size();
                flushIfFull();
                continue;
            }

            // The run up to the next character that may need escaping goes at once.
            auto runEnd = i + 1;
            while (runEnd < text.size() && text[runEnd] != '<' && text[runEnd] != '&' && text[runEnd] != escapeUtf8[0])
                ++runEnd;
            put (text.substr (i, runEnd - i));
            i = runEnd;
        }

        return fed && feed (std::string_view (out), true);
    }

    /** The characters feedEscapedForExpat escaped, put back into a value or text. */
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
    /** True for a name holding U+00AA, U+00B5 or U+00BA. Expat takes these three as
        letters in names of an ISO-8859-1 or UTF-16 text but refuses them in UTF-8, the
        encoding the program writes: a tree with such a name would be saved as a file
        that never reads again. */
    bool nameCannotBeWrittenBack (const char* name)
    {
        const std::string_view n (name);
        return n.find ("\xc2\xaa") != std::string_view::npos || n.find ("\xc2\xb5") != std::string_view::npos
            || n.find ("\xc2\xba") != std::string_view::npos;
    }

    /** True when the bytes at `at` start a well-formed UTF-8 sequence. */
    bool isUtf8SequenceAt (std::string_view bytes, size_t at)
    {
        const auto b = (juce::uint8) bytes[at];
        size_t length = 0;
        juce::uint32 minimum = 0;
        if ((b & 0xe0) == 0xc0)      { length = 2; minimum = 0x80; }
        else if ((b & 0xf0) == 0xe0) { length = 3; minimum = 0x800; }
        else if ((b & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; }
        if (length == 0 || at + length > bytes.size())
            return false;

        juce::uint32 code = (juce::uint32) (b & (0x7f >> length));
        for (size_t k = 1; k < length; ++k)
        {
            const auto c = (juce::uint8) bytes[at + k];
            if ((c & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3f);
        }

        return code >= minimum && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    bool isPredefinedEntity (std::string_view name)
    {
        return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
    }

    //==============================================================================
    /** True for an attribute the framework's ValueTree::fromXml decodes into a block of
        bytes of the size the value declares. */
    bool isBlockAttribute (std::string_view name)
    {
        return name.substr (0, blockAttributePrefix.size()) == blockAttributePrefix;
    }

    bool isBlockTextCharacter (char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+';
    }

    //==============================================================================
    /** Builds the framework's element tree from expat's events, over one text. */
    class TreeBuilder
    {
    public:
        /** `encoding` is the one expat reads the text in whatever its declaration says,
            nullptr to follow the byte order mark and the declaration; `encodingName`
            names it for the user. `budget` bounds what the tree may cost. Only a text
            given in UTF-8 went through escapedForExpat, and only its values and texts
            are restored. */
        TreeBuilder (std::string_view textToRead, const char* encodingToUse, size_t budgetForTree, juce::String nameOfEncoding)
            : input (textToRead), encoding (encodingToUse), budget (budgetForTree), spent (xmlTextCharge (textToRead.size())),
              encodingName (std::move (nameOfEncoding)),
              restoresEscapes (encodingToUse != nullptr) {}

        std::unique_ptr<juce::XmlElement> read (juce::String& why)
        {
            // The names of texts read before that no tree holds any more are let go now,
            // not at the framework's own pace (a new name, half a minute later).
            juce::StringPool::getGlobalPool().garbageCollect();

            std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate (encoding), XML_ParserFree);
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
            XML_SetNotStandaloneHandler (parser, notStandalone);
           #if defined (XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
            // No entity gets declared, so nothing can be amplified; this is the parser's
            // own guard should one ever be.
            XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser, 10.0f);
           #endif

            // Fed in pieces: expat takes an int length, and holds what it is given.
            const auto parse = [this] (std::string_view piece, bool last)
            {
                return XML_Parse (parser, piece.data(), (int) piece.size(), last ? 1 : 0) == XML_STATUS_OK;
            };

            bool ok = true;
            if (restoresEscapes)
            {
                ok = feedEscapedForExpat (input, xmlParsePieceBytes, parse);
            }
            else
            {
                size_t offset = 0;
                do
                {
                    const auto length = std::min (xmlParsePieceBytes, input.size() - offset);
                    ok = parse (input.substr (offset, length), offset + length == input.size());
                    offset += length;
                }
                while (ok && offset < input.size());
            }

            if (! ok || refusal.isNotEmpty() || root == nullptr)
            {
                if (refusal.isNotEmpty())
                    why = refusal;
                else
                    why = describeExpatError();
                return {};
            }

            return std::move (root);
        }

    private:
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;   // added at the end, in one pass
            bool hasChildElement = false;
        };

        juce::String location() const
        {
            return "(line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser))
                    + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser) + 1) + ")";
        }

        /** Expat's reason, said plainly when a byte is not valid in the text's encoding
            (expat stops on the byte itself). */
        juce::String describeExpatError() const
        {
            const auto code = XML_GetErrorCode (parser);

            // The byte where expat stopped, in what it was given (the escaped text).
            int offset = 0, size = 0;
            const auto* context = XML_GetInputContext (parser, &offset, &size);
            const auto given = context != nullptr && offset >= 0 && offset < size
                                   ? std::string_view (context, (size_t) size) : std::string_view();
            const auto at = (size_t) offset;

            if (code == XML_ERROR_UNKNOWN_ENCODING || code == XML_ERROR_INCORRECT_ENCODING)
                return "Its encoding is not one Vorlet reads (UTF-8, UTF-16, ISO-8859-1 or US-ASCII), or not the one "
                       "its XML declaration names " + location() + ".";

            // A character that is well-formed but not allowed where it stands is expat's
            // own "invalid token".
            if ((code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_PARTIAL_CHAR)
                 && ! given.empty() && (juce::uint8) given[at] >= 0x80
                 && (restoresEscapes ? ! isUtf8SequenceAt (given, at) : code == XML_ERROR_PARTIAL_CHAR || encodingName == "US-ASCII"))
                return "The text is not valid " + encodingName + ": a character cannot be read " + location() + ".";

            return "The text is not well-formed XML: " + juce::String (XML_ErrorString (code)) + " " + location() + ".";
        }

        void refuse (const juce::String& reason)
        {
            if (refusal.isEmpty())
                refusal = reason + " " + location() + ".";
            XML_StopParser (parser, XML_FALSE);
        }

        bool stopped() const    { return refusal.isNotEmpty(); }

        /** Counts what the tree will cost; false, the text refused, once it passes the
            budget: before the memory is taken, whatever the text holds. */
        bool charge (size_t bytes)
        {
            spent += bytes;
            if (spent <= budget)
                return true;

            refuse ("It holds more elements and attributes than Vorlet reads from a text of "
                    + describeByteCount ((juce::int64) input.size()) + ": its tree would take more than "
                    + describeByteCount ((juce::int64) budget) + " of memory");
            return false;
        }

        /** Charges what `run` will take in memory once `adding` more bytes are appended
            (a string doubles its room as it grows, and keeps it when it is cleared). */
        bool chargeGrowth (std::string& run, size_t adding)
        {
            const auto needed = run.size() + adding;
            if (needed <= run.capacity())
                return true;

            const auto room = std::max (needed, 2 * run.capacity());
            return charge (room - run.capacity());
        }

        static TreeBuilder& from (void* userData)   { return *static_cast<TreeBuilder*> (userData); }

        /** The framework's name for a tag or attribute name of the text, made once for the
            text and shared by every element and attribute of that name; nullptr, the text
            refused, once the text has more distinct names than maxXmlDistinctNames. The
            framework keeps every name it makes in one process-wide sorted list, where each
            new one costs a move of the list: found here first, a text's names cost the
            reader time in proportion to the text. A block attribute's name brings the name
            of its value with it (the ValueTree names the value without the prefix). */
        const juce::Identifier* nameFor (const XML_Char* name)
        {
            nameKey.assign (name);
            if (auto found = names.find (nameKey); found != names.end())
                return &found->second;

            const auto suffix = isBlockAttribute (nameKey) ? nameKey.substr (blockAttributePrefix.size()) : std::string();
            const auto added = 1 + (suffix.empty() || names.count (suffix) != 0 ? 0 : 1);

            if (names.size() + added > maxXmlDistinctNames)
            {
                refuse ("It holds more than " + juce::String ((int) maxXmlDistinctNames) + " different element and attribute "
                        "names, more than all of Vorlet's files together use");
                return nullptr;
            }

            if (! charge (added * xmlCostPerName + nameKey.size() * 2 + suffix.size() * 2))
                return nullptr;

            if (! suffix.empty() && names.count (suffix) == 0)
                names.emplace (suffix, juce::Identifier (juce::String::fromUTF8 (suffix.data(), (int) suffix.size())));

            const auto made = juce::Identifier (juce::String::fromUTF8 (nameKey.data(), (int) nameKey.size()));
            return &names.emplace (nameKey, made).first->second;
        }

        /** The text gathered since the last tag becomes a text element, as the framework's
            parser makes one: a run that is only white space is dropped. */
        void endText()
        {
            if (! text.empty() && ! open.empty())
            {
                if (restoresEscapes)
                    restoreEscapedCharacters (text);

                const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
                if (! std::all_of (text.begin(), text.end(), isSpace) && charge (xmlCostPerElement + xmlCostPerAttribute + text.size()))
                    open.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
            }

            text.clear();
        }

        /** With a document type that has an external subset or refers to a parameter
            entity, expat takes an entity it does not know to be defined there, and drops
            one in an attribute value without a word. Nothing is read from there, so every
            entity but the five predefined ones is undefined: the start tag, as the text
            gives it, is searched for one. */
        void refuseUndefinedEntityInAttributes()
        {
            startTag.clear();
            capturingStartTag = true;
            XML_DefaultCurrent (parser);
            capturingStartTag = false;

            for (auto amp = startTag.find ('&'); amp != std::string::npos; amp = startTag.find ('&', amp + 1))
            {
                const auto end = startTag.find (';', amp);
                if (end == std::string::npos || startTag[amp + 1] == '#')
                    continue;

                const std::string_view name (startTag.data() + amp + 1, end - amp - 1);
                if (! isPredefinedEntity (name))
                {
                    refuse ("It refers to the entity \"" + juce::String::fromUTF8 (name.data(), (int) name.size())
                            + "\" in an attribute, which it does not define");
                    return;
                }
            }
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

            if (! b.restoresEscapes)
            {
                bool unwritable = nameCannotBeWrittenBack (name);
                for (int i = 0; i + 1 < given && attributes[i] != nullptr; i += 2)
                    unwritable = unwritable || nameCannotBeWrittenBack (attributes[i]);

                if (unwritable)
                {
                    b.refuse (juce::String::fromUTF8 ("A name in it holds \xc2\xaa, \xc2\xb5 or \xc2\xba, which no name can hold "
                                                       "in UTF-8, the encoding Vorlet writes"));
                    return;
                }
            }

            if (b.mayDefineEntities && given > 0)
            {
                b.refuseUndefinedEntityInAttributes();
                if (b.stopped())
                    return;
            }

            size_t cost = xmlCostPerElement, valueBytes = 0;
            for (int i = 0; i + 1 < given && attributes[i] != nullptr; i += 2)
            {
                const auto length = std::strlen (attributes[i + 1]);
                cost += xmlCostPerAttribute + length;
                valueBytes += length;

                // The block is charged as it will be taken, once its text is known to hold it.
                if (isBlockAttribute (attributes[i]))
                {
                    size_t blockBytes = 0;
                    const auto problem = blockAttributeProblem (attributes[i], attributes[i + 1], blockBytes);
                    if (problem.isNotEmpty())
                    {
                        b.refuse (problem);
                        return;
                    }

                    cost += xmlCostPerBlock + 2 * blockBytes;
                }
            }

            if (given > 0)
                cost += xmlPropertyListCost ((size_t) given / 2);

            if (! b.open.empty() && ! b.open.back().hasChildElement)
            {
                cost += xmlCostPerChildList;
                b.open.back().hasChildElement = true;
            }

            // Expat keeps room for the largest start tag's values until the end, and each
            // value is copied once more on its way into the tree (and again when a block is
            // decoded from it): the largest start tag is charged twice once.
            if (valueBytes > b.largestStartTagValues)
            {
                cost += 2 * (valueBytes - b.largestStartTagValues);
                b.largestStartTagValues = valueBytes;
            }

            if (! b.charge (cost))
                return;

            b.endText();
            const auto* tag = b.nameFor (name);
            if (tag == nullptr)
                return;
            auto element = std::make_unique<juce::XmlElement> (*tag);

            for (int i = 0; i + 1 < given && attributes[i] != nullptr; i += 2)
            {
                const auto* attributeName = b.nameFor (attributes[i]);
                if (attributeName == nullptr)
                    return;

                std::string value (attributes[i + 1]);
                if (b.restoresEscapes)
                    restoreEscapedCharacters (value);
                element->setAttribute (*attributeName, juce::String::fromUTF8 (value.data(), (int) value.size()));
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

            auto& run = b.inCdata ? b.cdata : b.text;
            if (b.chargeGrowth (run, (size_t) length))
                run.append (s, (size_t) length);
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
            if (b.stopped() || b.open.empty() || ! b.charge (xmlCostPerElement + xmlCostPerAttribute + b.cdata.size()))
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

        /** Called once the document type has an external subset or refers to a parameter
            entity (and the text does not say it stands alone). */
        static int XMLCALL notStandalone (void* userData)
        {
            auto& b = from (userData);
            b.mayDefineEntities = true;
            XML_SetDefaultHandlerExpand (b.parser, markup);
            return XML_STATUS_OK;
        }

        /** The markup expat hands on, in UTF-8 whatever the text's encoding. */
        static void XMLCALL markup (void* userData, const XML_Char* s, int length)
        {
            auto& b = from (userData);
            if (b.capturingStartTag && length > 0)
                b.startTag.append (s, (size_t) length);
        }

        std::string_view input;
        const char* encoding = nullptr;
        size_t budget = 0, spent = 0, largestStartTagValues = 0;
        juce::String encodingName;
        bool restoresEscapes = true;
        XML_Parser parser = nullptr;
        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        std::string text, cdata, startTag;
        bool inCdata = false, mayDefineEntities = false, capturingStartTag = false;
        std::unordered_map<std::string, juce::Identifier> names;
        std::string nameKey;
        juce::String refusal;
    };

    //==============================================================================
    /** The encoding a text's XML declaration names, as expat reads it (after a byte
        order mark, in UTF-16 too); empty when it names none. */
    std::string declaredEncoding (std::string_view bytes)
    {
        struct Found { std::string name; };
        Found found;

        std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate (nullptr), XML_ParserFree);
        if (owner == nullptr)
            return {};

        XML_SetUserData (owner.get(), &found);
        XML_SetXmlDeclHandler (owner.get(), [] (void* userData, const XML_Char*, const XML_Char* encodingName, int)
        {
            if (encodingName != nullptr)
                static_cast<Found*> (userData)->name = encodingName;
        });

        // The declaration comes first and is short: only the text's start is looked at.
        // An unknown encoding stops the parser after the handler has run.
        XML_Parse (owner.get(), bytes.data(), (int) std::min (bytes.size(), (size_t) 1024), 0);
        return found.name;
    }

    bool startsLikeUtf16 (std::string_view bytes)
    {
        if (bytes.size() < 2)
            return false;
        const auto b0 = (juce::uint8) bytes[0], b1 = (juce::uint8) bytes[1];
        return (b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe) || (b0 == 0 && b1 != 0) || (b0 != 0 && b1 == 0);
    }

    std::unique_ptr<juce::XmlElement> readUtf8 (std::string_view utf8, size_t budget, juce::String& why)
    {
        const std::string_view bom ("\xef\xbb\xbf", 3);
        if (utf8.substr (0, 3) == bom)
            utf8.remove_prefix (3);

        return TreeBuilder (utf8, "UTF-8", budget, "UTF-8").read (why);
    }
}

juce::ValueTree treeFromXml (const juce::XmlElement& xml, juce::String* error)
{
    // Checked without recursion: a tree may be as deep as the reader allowed.
    std::vector<const juce::XmlElement*> pending { &xml };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            const auto name = element->getAttributeName (i).toStdString();
            if (! isBlockAttribute (name))
                continue;

            size_t numBytes = 0;
            const auto problem = blockAttributeProblem (name, element->getAttributeValue (i).toStdString(), numBytes);
            if (problem.isNotEmpty())
            {
                if (error != nullptr)
                    *error = problem + " (in <" + element->getTagName() + ">)";
                return {};
            }
        }

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }

    if (error != nullptr)
        error->clear();
    return juce::ValueTree::fromXml (xml);
}

juce::String blockAttributeProblem (std::string_view name, std::string_view value, size_t& numBytes)
{
    numBytes = 0;

    // Without a dot the framework's decoder takes nothing and the value stays text.
    const auto dot = value.find ('.');
    if (dot == std::string_view::npos)
        return {};

    const auto quoted = "The attribute \"" + juce::String::fromUTF8 (name.data(), (int) name.size()) + "\"";
    if (name.size() <= blockAttributePrefix.size())
        return quoted + " names no value for its block of data";

    const auto count = value.substr (0, dot);
    if (count.empty() || count.size() > 10
         || ! std::all_of (count.begin(), count.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return quoted + " does not hold a block of data: its value does not start with a count of bytes and \".\"";

    const auto declared = (juce::uint64) std::stoull (std::string (count));
    const auto body = value.substr (dot + 1);
    if (! std::all_of (body.begin(), body.end(), isBlockTextCharacter))
        return quoted + " does not hold a block of data: its value holds a character that no block's text holds";

    // The characters the program writes for that many bytes: one for every 6 bits.
    const auto needed = (declared * 8 + 5) / 6;
    if ((juce::uint64) body.size() != needed)
        return quoted + " declares " + juce::String ((juce::int64) declared) + " bytes of data, but its text holds "
               + juce::String ((juce::int64) (body.size() * 6 / 8)) + " bytes";

    numBytes = (size_t) declared;
    return {};
}

size_t xmlPropertyListCost (size_t count)
{
    // The framework's array makes room for half as many again and 8 more whenever it is full.
    size_t places = 0;
    for (size_t k = 1; k <= count; ++k)
        if (k > places)
            places = (k + k / 2 + 8) & ~(size_t) 7;
    return 16 + 24 * places;
}

size_t xmlReadBudget (size_t textBytes)
{
    return std::max (minXmlReadBudget, textBytes * xmlReadBudgetPerByte);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error)
{
    const auto* utf8 = text.toRawUTF8();
    const std::string_view bytes (utf8, std::strlen (utf8));

    juce::String why;
    auto xml = readUtf8 (bytes, xmlReadBudget (bytes.size()), why);

    if (error != nullptr)
        *error = xml != nullptr ? juce::String() : why;
    return xml;
}

std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String* error)
{
    const std::string_view bytes (static_cast<const char*> (data), numBytes);
    const auto budget = xmlReadBudget (numBytes);
    juce::String why;
    std::unique_ptr<juce::XmlElement> xml;

    // The program's own files are UTF-8 and go through the same escaping as any text;
    // a text in another encoding goes to expat as it is, which reads its declaration.
    const auto declared = declaredEncoding (bytes);
    if (! startsLikeUtf16 (bytes) && (declared.empty() || juce::String (declared).equalsIgnoreCase ("UTF-8")))
        xml = readUtf8 (bytes, budget, why);
    else
        xml = TreeBuilder (bytes, nullptr, budget, declared.empty() ? "UTF-16" : juce::String (declared).toUpperCase()).read (why);

    if (error != nullptr)
        *error = xml != nullptr ? juce::String() : why;
    return xml;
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

    return parseXmlBytes (bytes.getData(), bytes.getSize(), error);
}

} // namespace vorlet
