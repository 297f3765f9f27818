#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string_view>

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
      an entity that is not defined, refuses the text, in an attribute value as in text,
      and after a document type with an external subset too: nothing is ever read from
      another file, and no entity is ever expanded;
    - a reference to a control character or U+FFFE/U+FFFF, which XML forbids but the
      framework writes for such a character in a name or text ("&#27;"), reads as that
      character, as it did through the framework's parser (in UTF-8, the only
      encoding the program writes);
    - comments and processing instructions are skipped wherever they are;
    - nesting deeper than maxXmlElementDepth refuses the text (whoever walks the tree
      recurses once per level), and so does an element with more attributes than
      maxXmlAttributesPerElement (the framework's element finds each attribute by
      walking its list: a hostile element of 50,000 would take seconds to build);
    - an attribute whose name starts with "base64:" is one the framework's
      ValueTree::fromXml decodes into a block of bytes of the size its value declares,
      trusting that size: every such value it would decode (one holding a ".") must be
      the whole text the program writes for a block (see blockAttributeProblem()), or
      the text is refused, so a value
      declaring more bytes than it holds (or a negative count) never reaches the
      framework's decoder;
    - what the tree costs in memory is counted as it is built, for the element tree
      and the ValueTree the callers make of it (with the blocks decoded from "base64:"
      attributes), and a text whose tree would cost more than xmlReadBudget() of its
      size refuses the text before that memory is taken: a text of empty elements
      would cost some 40 times its size, a project as the program writes it about 6
      times;
    - from bytes, the text is read in the encoding its byte order mark or XML
      declaration gives (UTF-8 without either; UTF-16, ISO-8859-1, US-ASCII), and a
      byte that is not valid in it, a zero byte among them, refuses the text: no
      character is ever replaced. The tree holds the characters, and the program
      writes them as UTF-8.

    A refused text gives nullptr and a sentence saying why, with expat's own message
    and the line and column where it stopped. */
constexpr int maxXmlElementDepth = 256;
constexpr int maxXmlAttributesPerElement = 1024;

/** The document element of an XML text; nullptr when the reader refuses it. When
    given, `error` receives why as a sentence (empty on success). */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error = nullptr);

/** What reading charges, in bytes, against xmlReadBudget() as the tree grows. An element
    is charged for itself and for the ValueTree node the callers make of it (both are held
    at once while the one is made from the other), with the allocator's overhead and the
    slack of the lists holding it; an attribute likewise, plus its value's bytes; a text
    element as an element with one attribute. Measured on the framework's classes: an
    empty element costs about 150 bytes in the two trees, an attribute about 95 with a
    short value. */
constexpr size_t xmlCostPerElement = 192;
constexpr size_t xmlCostPerAttribute = 96;

/** The ValueTree of an element tree: the one way the program turns XML into a tree, as
    the framework decodes "base64:" attributes into blocks of the size their text declares.
    Every such attribute is checked first (blockAttributeProblem()); when one cannot be
    decoded as it stands the tree is invalid and `error`, when given, says why. Elements
    the reader made (parseXmlText, parseXmlBytes, parseXmlFile) always pass. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml, juce::String* error = nullptr);

/** What a "base64:" attribute's block is charged beyond its bytes: the block's and its
    value's own bookkeeping. */
constexpr size_t xmlCostPerBlock = 64;

/** The start of the names of the attributes the framework decodes into blocks of bytes. */
constexpr std::string_view blockAttributePrefix ("base64:");

/** Why the attribute `name` (one starting with blockAttributePrefix) cannot be decoded
    into a block as it stands, as a sentence without a full stop; empty when it can, with
    the block's size in `numBytes` (0 for a value without a ".", which the framework keeps
    as text). A value with a "." must be what the framework writes for a block: a name
    after the prefix, the count of bytes in decimal digits (at most ten), ".", and exactly the
    characters of the block's alphabet (".", "A"-"Z", "a"-"z", "0"-"9", "+") that
    many bytes take, one for every 6 bits. The framework's decoder takes any count,
    even a negative one, sizes the block by it before looking at the rest and skips
    characters it does not know; after this check the block it makes is the one the
    text holds, never larger than three quarters of the value. */
juce::String blockAttributeProblem (std::string_view name, std::string_view value, size_t& numBytes);

/** What the tree of a text of `textBytes` bytes may cost: xmlReadBudgetPerByte times its
    size, at least minXmlReadBudget. Reading also holds the text itself and a copy of it. */
constexpr size_t minXmlReadBudget = 64 * 1024 * 1024;
constexpr size_t xmlReadBudgetPerByte = 8;
size_t xmlReadBudget (size_t textBytes);

/** The document element of a file's bytes, in the encoding they declare (see above);
    nullptr when the reader refuses them, with why in `error` when given. */
std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String* error = nullptr);

/** The document element of a regular file's bytes (read by vorlet::readRegularFile, at
    most maxUserFileBytes, then parseXmlBytes); nullptr with why in
    `error` when the file cannot be read (a pipe, a device, too large) or its text is
    refused. The sentence does not name the file: the caller does. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error = nullptr);

} // namespace vorlet
