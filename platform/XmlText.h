#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorlet
{

/** The one way the program reads XML that comes from outside it (projects, presets,
    exported devices and arrangements, the settings file and the texts stored in it,
    posture files). The framework's parser is handed only texts that pass
    screenXmlText, because it misbehaves on some texts that are not well-formed:

    - a document type or entity declaration (entities could pull in other files),
    - nesting deeper than maxXmlElementDepth (the parser, and whoever walks its tree,
      recurse once per level),
    - a processing instruction after the XML declaration (the parser never finishes
      on one followed by text inside an element),
    - a text that ends inside an entity or character reference ("&#x", "&amp": the
      parser reads past the end of such a text).

    None of these occurs in a file the program writes. */
constexpr int maxXmlElementDepth = 256;

/** Ok, or a failure naming the first trap the text holds. */
juce::Result screenXmlText (const juce::String& text);

/** The document element of a screened text; nullptr when the text fails the
    screening or is not XML. When given, `error` receives why (empty on success). */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error = nullptr);

/** Well-formed text from a file's bytes: UTF-8, a byte order mark skipped, every
    malformed, overlong or truncated sequence turned into U+FFFD, the text ending at
    the first zero byte. The framework's strings assume well-formed UTF-8 and read
    past the end of malformed text. UTF-16 (a UTF-16 byte order mark), which the
    program never writes, gives an empty text and `isUtf16` set when given. */
juce::String xmlTextFromBytes (const void* data, size_t numBytes, bool* isUtf16 = nullptr);

/** parseXmlText of a file's bytes; nullptr with a reason in `error` when the file
    cannot be read or its text is refused. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error = nullptr);

} // namespace vorlet
