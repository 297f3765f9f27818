#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorlet
{

/** The one way the program reads XML that comes from outside it (projects, presets,
    exported devices and arrangements, the settings file and the texts stored in it,
    posture files). The text is read by expat, a parser made for hostile input, which
    refuses every text that is not well-formed (a truncated file, a bare '&', a tag
    left open), and the framework's XmlElement tree is built from its events:

    - elements with their attributes in document order; text as text elements, as the
      framework's own parser gives them: a run of text between two tags becomes one
      text element unless it is only white space, and a CDATA section becomes one of
      its own;
    - only the five predefined entities and character references are expanded. A
      document type is read past and its declarations are ignored (attribute defaults
      are not applied), but a document type that declares an entity, or a reference to
      an entity that is not defined, refuses the text: nothing is ever read from
      another file, and no entity is ever expanded;
    - a reference to a control character or U+FFFE/U+FFFF, which XML forbids but the
      framework writes for such a character in a name or text ("&#27;"), reads as that
      character, as it did through the framework's parser;
    - comments and processing instructions are skipped wherever they are;
    - nesting deeper than maxXmlElementDepth refuses the text (whoever walks the tree
      recurses once per level), and so does an element with more attributes than
      maxXmlAttributesPerElement (the framework's element finds each attribute by
      walking its list: a hostile element of 50,000 would take seconds to build).

    A refused text gives nullptr and a sentence saying why, with expat's own message
    and the line and column where it stopped. */
constexpr int maxXmlElementDepth = 256;
constexpr int maxXmlAttributesPerElement = 1024;

/** The document element of an XML text; nullptr when the reader refuses it. When
    given, `error` receives why as a sentence (empty on success). */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error = nullptr);

/** Well-formed text from a file's bytes: UTF-8, a byte order mark skipped, every
    malformed, overlong or truncated sequence turned into U+FFFD, the text ending at
    the first zero byte. The framework's strings assume well-formed UTF-8 and read
    past the end of malformed text. UTF-16 (a UTF-16 byte order mark), which the
    program never writes, gives an empty text and `isUtf16` set when given. */
juce::String xmlTextFromBytes (const void* data, size_t numBytes, bool* isUtf16 = nullptr);

/** The document element of a regular file's bytes (read by vorlet::readRegularFile, at
    most maxUserFileBytes, then xmlTextFromBytes and parseXmlText); nullptr with why in
    `error` when the file cannot be read (a pipe, a device, too large) or its text is
    refused. The sentence does not name the file: the caller does. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error = nullptr);

} // namespace vorlet
