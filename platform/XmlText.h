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
    - a text with more different element and attribute names than maxXmlDistinctNames
      is refused: the framework keeps every name it is given for as long as the process
      runs (in one sorted list, where a new name costs a move of the whole list). Each
      name of a text is made once for it and shared, and names no tree holds any more
      are let go before a text is read, so a text's names cost time and memory in
      proportion to the text and do not add up from one text to the next;
    - an attribute whose name starts with "base64:" is one the framework's
      ValueTree::fromXml decodes into a block of bytes of the size its value declares,
      trusting that size: every such value it would decode (one holding a ".") must be
      the whole text the program writes for a block (see blockAttributeProblem()), or
      the text is refused, so a value
      declaring more bytes than it holds (or a negative count) never reaches the
      framework's decoder;
    - what reading holds in memory is counted as it is built: the text itself, the
      caller's and the parser's (xmlTextCharge()), the names, the element tree and the
      ValueTree the callers make of it (with the blocks decoded from "base64:"
      attributes), the runs of text and the largest start tag as they are gathered;
      a text whose reading would hold more than xmlReadBudget() of its size is refused
      before that memory is taken: a text of empty elements would cost some 40 times
      its size, a project as the program writes it about 8 times, so that the budget
      of 16 times leaves every such project room (bench_ProjectReading reads one of
      35 MB at half its budget);
    - from bytes, the text is read in the encoding its byte order mark or XML
      declaration gives (UTF-8 without either; UTF-16, ISO-8859-1, US-ASCII), and a
      byte that is not valid in it, a zero byte among them, refuses the text: no
      character is ever replaced. The tree holds the characters, and the program
      writes them as UTF-8.

    A refused text gives nullptr and a sentence saying why, with expat's own message
    and the line and column where it stopped. */
constexpr int maxXmlElementDepth = 256;
constexpr int maxXmlAttributesPerElement = 1024;

/** Every tag and property name of every file the program writes (projects, presets,
    devices, arrangements, settings, postures) is among fewer than 1,200 names: a text
    with more distinct names is no text of the program's. */
constexpr size_t maxXmlDistinctNames = 4096;

/** The document element of an XML text; nullptr when the reader refuses it. When
    given, `error` receives why as a sentence (empty on success). */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error = nullptr);

/** What reading charges, in bytes, against xmlReadBudget() as the tree grows, measured on
    the framework's classes with the allocator's overhead. An element is charged for itself
    and for the ValueTree node the callers make of it (both are held at once while the one
    is made from the other), with its places in the lists holding it (the ValueTree's list
    grows by half as it fills); an element with child elements for the first room of its
    ValueTree's list of children; an attribute for its node in the element and its value's
    string (plus the value's bytes). An element with attributes is charged for the
    ValueTree's list of them as the framework makes it (xmlPropertyListCost(): 24 bytes a
    place, with room for eight more and half as many again). A text element costs an
    element and an attribute. */
constexpr size_t xmlCostPerElement = 176;
constexpr size_t xmlCostPerAttribute = 96;
constexpr size_t xmlCostPerChildList = 80;
size_t xmlPropertyListCost (size_t numAttributes);

/** What a distinct name of a text is charged beyond twice its bytes (the framework's copy
    and the reader's own): the framework's string and its place in the framework's list,
    and the reader's entry for it. */
constexpr size_t xmlCostPerName = 160;

/** The ValueTree of an element tree: the one way the program turns XML into a tree, as
    the framework decodes "base64:" attributes into blocks of the size their text declares.
    Every such attribute is checked first (blockAttributeProblem()); when one cannot be
    decoded as it stands the tree is invalid and `error`, when given, says why. Elements
    the reader made (parseXmlText, parseXmlBytes, parseXmlFile) always pass. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml, juce::String* error = nullptr);

/** What a "base64:" attribute's block is charged beyond twice its bytes (the block, and
    the copy the framework makes of it as it goes into the tree): the block's and its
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

/** What reading a text of `textBytes` bytes may hold in memory, the text and its trees
    together: xmlReadBudgetPerByte times its size, at least minXmlReadBudget. */
constexpr size_t minXmlReadBudget = 64 * 1024 * 1024;
constexpr size_t xmlReadBudgetPerByte = 16;
size_t xmlReadBudget (size_t textBytes);

/** The most bytes expat is given at once. It keeps what it has not read yet of what it was
    given, and this version reads a start tag or a run of text that spans several pieces
    again from its start with each piece: large pieces keep that rare. */
constexpr size_t xmlParsePieceBytes = 64 * 1024 * 1024;

/** What reading charges for a text of `textBytes` bytes before its tree: the text the
    caller holds, what expat holds of it (at most all of it: a start tag may be as long as
    the text) and the piece being handed to it. */
constexpr size_t xmlTextCharge (size_t textBytes)
{
    return 2 * textBytes + (textBytes < xmlParsePieceBytes ? textBytes : xmlParsePieceBytes);
}

/** The document element of a file's bytes, in the encoding they declare (see above);
    nullptr when the reader refuses them, with why in `error` when given. */
std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String* error = nullptr);

/** The document element of a regular file's bytes (read by vorlet::readRegularFile, at
    most maxUserFileBytes, then parseXmlBytes); nullptr with why in
    `error` when the file cannot be read (a pipe, a device, too large) or its text is
    refused. The sentence does not name the file: the caller does. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error = nullptr);

} // namespace vorlet
