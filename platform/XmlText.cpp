#include "platform/XmlText.h"

namespace vorlet
{

namespace
{
    /** A cheap over-estimate of the element nesting of an XML text. */
    bool nestingIsWithin (const juce::String& text, int limit)
    {
        int depth = 0;
        auto p = text.getCharPointer();
        juce::juce_wchar previous = 0;

        while (! p.isEmpty())
        {
            auto c = p.getAndAdvance();

            if (previous == '<' && (juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':'))
            {
                if (++depth > limit)
                    return false;
            }
            else if (previous == '<' && c == '/')
            {
                --depth;
            }
            else if (previous == '/' && c == '>')
            {
                --depth;
            }
            previous = c;
        }
        return true;
    }

    bool isReferenceCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '#' || c == '_' || c == ':' || c == '.' || c == '-';
    }

    /** True when the text ends inside a reference: its last '&' is followed only by
        characters a reference's name or number is made of, and no ';'. */
    bool endsInsideReference (const juce::String& text)
    {
        const auto lastAmpersand = text.lastIndexOfChar ('&');
        if (lastAmpersand < 0)
            return false;

        for (auto p = text.getCharPointer() + (lastAmpersand + 1); ! p.isEmpty();)
            if (! isReferenceCharacter (p.getAndAdvance()))
                return false;

        return true;
    }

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
}

juce::Result screenXmlText (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return juce::Result::fail ("it carries a document type declaration");

    if (! nestingIsWithin (text, maxXmlElementDepth))
        return juce::Result::fail ("its elements are nested more than " + juce::String (maxXmlElementDepth) + " deep");

    // Searched in place: the text may be large, and none of it is copied.
    auto start = text.getCharPointer().findEndOfWhitespace();
    if (start.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
    {
        const auto end = juce::CharacterFunctions::find (start, juce::CharPointer_ASCII ("?>"));
        start = end.isEmpty() ? end : end + 2;
    }
    if (! juce::CharacterFunctions::find (start, juce::CharPointer_ASCII ("<?")).isEmpty())
        return juce::Result::fail ("it holds a processing instruction");

    if (endsInsideReference (text))
        return juce::Result::fail ("it ends inside an entity reference");

    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error)
{
    auto fail = [error] (const juce::String& why) -> std::unique_ptr<juce::XmlElement>
    {
        if (error != nullptr)
            *error = why;
        return {};
    };

    const auto screening = screenXmlText (text);
    if (screening.failed())
        return fail ("The text is not accepted as XML: " + screening.getErrorMessage() + ".");

    // Parsed from the text, so the parser has no files to resolve anything from.
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
    {
        const auto why = document.getLastParseError();
        return fail ("The text is not XML" + (why.isNotEmpty() ? ": " + why + "." : juce::String (".")));
    }

    if (error != nullptr)
        error->clear();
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
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        if (error != nullptr)
            *error = "The file " + file.getFullPathName() + " could not be read.";
        return {};
    }

    bool utf16 = false;
    const auto text = xmlTextFromBytes (bytes.getData(), bytes.getSize(), &utf16);
    if (utf16)
    {
        if (error != nullptr)
            *error = "The file " + file.getFullPathName() + " is not UTF-8 text.";
        return {};
    }

    return parseXmlText (text, error);
}

} // namespace vorlet
