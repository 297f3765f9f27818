#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

#include "platform/RegularFileReading.h"
#include "platform/XmlText.h"

#include <juce_data_structures/juce_data_structures.h>

using namespace vorlet;
using namespace std::string_view_literals;

namespace
{
    /** Every kind of reference, cut where the text ends: in element text and in an
        attribute value, with and without a declaration before it. */
    juce::StringArray textsEndingInsideAReference()
    {
        const char* cuts[] = { "&#x", "&#", "&amp", "&", "&#12", "&#x1F", "&#X", "&quot", "&lt", "&custom-name.1" };
        const char* contexts[] = { "<V>", "<V>text ", "<V a=\"", "<?xml version=\"1.0\"?>\n<V><W b=\"1\"/>" };

        juce::StringArray texts;
        for (auto* context : contexts)
            for (auto* cut : cuts)
                texts.add (juce::String (context) + cut);
        return texts;
    }

    /** The element tree as text, text elements included, for comparing two trees. */
    juce::String describe (const juce::XmlElement& e)
    {
        if (e.isTextElement())
            return "[" + e.getText().replace ("\n", "\\n").replace ("\r", "\\r") + "]";

        juce::String s ("<" + e.getTagName());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            s << " " << e.getAttributeName (i) << "=" << e.getAttributeValue (i).quoted();
        s << ">";
        for (auto* child : e.getChildIterator())
            s << describe (*child);
        return s + "</" + e.getTagName() + ">";
    }

    /** The framework's own parser, used here only on texts of known good shape: what the
        program's files gave before they were read by expat. */
    juce::String describedByTheFrameworksParser (const juce::String& text)
    {
        auto xml = juce::XmlDocument (text).getDocumentElement();
        return xml != nullptr ? describe (*xml) : juce::String ("(none)");
    }
}

TEST (XmlText, TheTwelveByteTextAndItsFamilyAreRefusedWithoutReadingPastTheText)
{
    // An unknown entity whose name starts with '<', nested, cut inside: the framework's
    // parser read past its buffer on these.
    const char* texts[] = {
        "<V>&<V>&#x;",
        "<?xml version=\"1.0\"?><VORLET version=\"2.0.3\">&<A>&#x;</VORLET>",
        "<V>&<V>&<V>&#x;</V></V></V>",
        "<V>&<A>&#",
        "<V>&<A b=\"&#x\"/>;</V>",
        "<V a=\"&<V>&#x;\"/>",
        "<V>&lt<V>&#x</V>",
        "<V>&unknown;</V>",
    };

    for (auto* text : texts)
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << text;
        EXPECT_TRUE (error.startsWith ("The text is not well-formed XML: ")) << text << ": " << error;
        EXPECT_TRUE (error.contains ("(line 1, column ")) << error;
    }
}

TEST (XmlText, TextsEndingInsideAReferenceAreRefusedWithExpatsReason)
{
    for (auto& text : textsEndingInsideAReference())
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << text;
        EXPECT_TRUE (error.startsWith ("The text is not well-formed XML: ")) << text << ": " << error;
        EXPECT_TRUE (error.contains ("(line ")) << error;
    }
}

TEST (XmlText, EveryCutOfADocumentIsRefused)
{
    // Cut inside every kind of tag, attribute, reference, comment and CDATA section:
    // only the whole document (and its final line break) reads.
    const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VORLET version=\"2.0.3\">\n"
                             "  <DEVICEMANGER>\n    <DEVICE Name=\"a &amp; b&#10;\"/>\n  </DEVICEMANGER>\n"
                             "  <!-- note --><ARRANGEMENTMANAGER><![CDATA[x]]></ARRANGEMENTMANAGER>\n</VORLET>\n");

    ASSERT_NE (parseXmlText (text), nullptr);

    const auto whole = text.trimEnd().length();
    for (int length = 0; length < whole; ++length)
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (text.substring (0, length), &error), nullptr) << length;
        EXPECT_TRUE (error.startsWith ("The text is not well-formed XML: ")) << length << ": " << error;
    }

    juce::String error;
    EXPECT_EQ (parseXmlText ("<VORLET version=\"2.0.3\"><DEVICEMANGER></DEVICEMANGER></DEVICEMANG", &error), nullptr);
    EXPECT_EQ (error, "The text is not well-formed XML: unclosed token (line 1, column 54).");
}

TEST (XmlText, DocumentTypesAreReadPastButNoEntityIsEverDeclaredOrExpanded)
{
    auto home = juce::File::createTempFile ("secret");
    ASSERT_TRUE (home.replaceWithText ("top secret"));
    const auto secret = "file://" + home.getFullPathName();

    struct Case { juce::String text; const char* reason; };
    const Case cases[] = {
        { "<!DOCTYPE V>\n<V a=\"1\"/>", nullptr },
        { "<!DOCTYPE V SYSTEM \"" + secret + "\"><V a=\"1\"/>", nullptr },
        { "<!DOCTYPE V [<!ELEMENT V ANY><!ATTLIST V b CDATA \"default\"><!-- c --><?p?>]><V a=\"1\"/>", nullptr },
        { "<!DOCTYPE V [<!ENTITY e \"x\">]><V a=\"&e;\"/>", "declares the entity \"e\"" },
        { "<!DOCTYPE V [<!ENTITY e SYSTEM \"" + secret + "\">]><V a=\"1\">&e;</V>", "declares the entity \"e\"" },
        { "<!DOCTYPE V [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><V a=\"1\"/>", "declares the parameter entity \"p\"" },
        { "<!DOCTYPE V SYSTEM \"" + secret + "\"><V a=\"1\">&e;</V>", "refers to the entity \"e\", which it does not define" },
        { "<!DOCTYPE V [%p;]><V a=\"1\"/>", nullptr },
        { "<!DOCTYPE V SYSTEM \"" + secret + "\"><V a=\"1\"><W Name=\"A&undefined;B\"/></V>", "entity \"undefined\" in an attribute" },
        { "<!DOCTYPE V [%p;]><V a=\"1\" Name=\"&lt;&#38;&u;\"/>", "entity \"u\" in an attribute" },
        { "<!DOCTYPE V SYSTEM \"" + secret + "\"><V a=\"1\" b=\"&lt;&amp;&gt;&quot;&apos;&#38;&#x26;\"/>", "" },
        { "<!DOCTYPE V [%p;<!ENTITY e \"x\">]><V a=\"1\">&e;</V>", "entity \"e\"" },
        { "<!DOCTYPE V [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><V>&d;&d;&d;</V>",
          "declares the entity \"a\"" },
    };

    for (auto& c : cases)
    {
        juce::String error;
        auto xml = parseXmlText (c.text, &error);

        if (c.reason == nullptr)
        {
            ASSERT_NE (xml, nullptr) << c.text << ": " << error;
            EXPECT_EQ (describe (*xml), "<V a=\"1\"></V>") << c.text << ": defaults are not applied";
        }
        else if (*c.reason == 0)
        {
            ASSERT_NE (xml, nullptr) << c.text << ": " << error;
            EXPECT_EQ (xml->getStringAttribute ("b"), "<&>\"'&&") << c.text;
        }
        else
        {
            EXPECT_EQ (xml, nullptr) << c.text;
            EXPECT_TRUE (error.contains (c.reason)) << error;
            EXPECT_TRUE (error.contains ("(line 1, column ")) << error;
        }
    }

    home.deleteFile();
}

TEST (XmlText, NestingDeeperThanTheLimitIsRefused)
{
    const auto nested = [] (int depth)
    {
        return juce::String::repeatedString ("<A>", depth) + juce::String::repeatedString ("</A>", depth);
    };

    juce::String error;
    EXPECT_NE (parseXmlText (nested (maxXmlElementDepth), &error), nullptr) << error;

    for (auto depth : { maxXmlElementDepth + 1, 200000 })
    {
        EXPECT_EQ (parseXmlText (nested (depth), &error), nullptr);
        EXPECT_TRUE (error.startsWith ("Its elements are nested more than 256 deep (line 1, column ")) << error;
    }
}

TEST (XmlText, AnElementWithMoreAttributesThanTheLimitIsRefused)
{
    const auto element = [] (int attributes)
    {
        juce::MemoryOutputStream text;
        text << "<V";
        for (int i = 0; i < attributes; ++i)
            text << " a" << i << "=\"1\"";
        text << "/>";
        return text.toString();
    };

    juce::String error;
    auto xml = parseXmlText (element (maxXmlAttributesPerElement), &error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (xml->getNumAttributes(), maxXmlAttributesPerElement);
    EXPECT_EQ (xml->getAttributeName (maxXmlAttributesPerElement - 1), "a1023");

    for (auto attributes : { maxXmlAttributesPerElement + 1, 50000 })
    {
        EXPECT_EQ (parseXmlText (element (attributes), &error), nullptr);
        EXPECT_TRUE (error.startsWith ("An element has more than 1024 attributes (line 1, column ")) << error;
    }
}

TEST (XmlText, WellFormedTextsWithReferencesInstructionsAndCommentsAreRead)
{
    const juce::String texts[] = {
        "<V a=\"&amp;&quot;&#x41;&#66;\">&lt;&gt;&apos;&#x1F600;</V>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<V a=\"x &amp; y\"/>\n",
        "<V>&amp;</V>   \r\n",
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n<V/>",
        "<V><!-- <? not an instruction ?> --><?x y?><W/></V>",
        "<V><![CDATA[<? and <W> and &amp; are text here]]></V>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><V/>",
        "<!-- before --><V/><!-- after --><?after?>",
    };

    for (auto& text : texts)
    {
        juce::String error ("unset");
        auto xml = parseXmlText (text, &error);
        ASSERT_NE (xml, nullptr) << text << ": " << error;
        EXPECT_TRUE (error.isEmpty());
    }

    auto xml = parseXmlText (texts[0]);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), "&\"AB");
    EXPECT_EQ (xml->getAllSubText(), juce::String ("<>'") + juce::String::charToString ((juce::juce_wchar) 0x1F600));

    xml = parseXmlText (texts[5]);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAllSubText(), "<? and <W> and &amp; are text here");
}

TEST (XmlText, TheTreeIsTheOneTheFrameworksParserGaveForTheSameText)
{
    // White space between elements is dropped, a run of text is one element, a CDATA
    // section another, comments do not split a run, line ends become "\n", attributes
    // keep their order, references of white space keep it.
    const char* texts[] = {
        "<V>\n  <A z=\"1\" a=\"2\" m=\"3\"/>\n  <B/>\n</V>\n",
        "<V>  text with  spaces \n</V>",
        "<V>one<!-- c -->two<A/>three</V>",
        "<V>before<![CDATA[ inside ]]>after</V>",
        "<V>  <![CDATA[   ]]>  </V>",
        "<V>\r\nline\r\nends\r</V>",
        "<V a=\"&#10;&#13;&#9;&#32;\">&#10;</V>",
        "<V>&#11;&#12;<A/>&#10;x&#32;</V>",
        "<V> &amp; </V>",
        "<V><A>x</A> <B>y</B></V>",
    };

    for (auto* text : texts)
    {
        auto xml = parseXmlText (text);
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_EQ (describe (*xml), describedByTheFrameworksParser (text)) << text;
    }
}

TEST (XmlText, CharactersXmlCannotCarryComeBackAsTheFrameworkWroteThem)
{
    // Names and texts may hold control characters; the framework writes them as
    // references that XML does not allow, and they must read back all the same.
    juce::String odd;
    for (juce::juce_wchar c : { 0x1, 0x8, 0xb, 0xc, 0x1b, 0x1f, 0xfffe, 0xffff, 0x10fffd, 0x41 })
        odd += juce::String::charToString (c);
    odd += "&#1; \xf4\x8f\xbf\xbd;1;";   // the escape's own form, as plain text

    juce::ValueTree tree ("V");
    tree.setProperty ("Name", odd, nullptr);
    tree.appendChild (juce::ValueTree ("W").setProperty ("Text", odd + odd, nullptr), nullptr);

    const auto written = tree.toXmlString();
    juce::String error;
    auto xml = parseXmlText (written, &error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (tree));
    EXPECT_EQ (describe (*xml), describedByTheFrameworksParser (written));

    // In text as well, and in CDATA and comments a reference is only text.
    const char* texts[] = {
        "<V>a&#1;b&#x1F;c</V>",
        "<V><![CDATA[&#1;]]><!-- &#1; --></V>",
        "<V a=\"\xf4\x8f\xbf\xbd;\">\xf4\x8f\xbf\xbd""1b;</V>",
    };
    for (auto* text : texts)
    {
        auto read = parseXmlText (juce::String::fromUTF8 (text));
        ASSERT_NE (read, nullptr) << text;
        EXPECT_EQ (describe (*read), describedByTheFrameworksParser (juce::String::fromUTF8 (text))) << text;
    }

    // A character no XML can hold, even written as a reference, is still refused.
    for (auto* text : { "<V>&#0;</V>", "<V a=\"&#xD800;\"/>", "<V>&#x110000;</V>", "<V>&#0000000001;</V>" })
        EXPECT_EQ (parseXmlText (text), nullptr) << text;
}

TEST (XmlText, TextThatIsNoXmlSaysSo)
{
    for (auto text : { "", "just text", "<", "< >", "text <V/>", "<V/><W/>", "<V a=\"1\" a=\"2\"/>", "<V>a & b</V>" })
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << text;
        EXPECT_TRUE (error.startsWith ("The text is not well-formed XML: ")) << text << ": " << error;
    }
}

class XmlFileTest : public test::VorletTest {};

TEST_F (XmlFileTest, FilesAreReadInTheEncodingTheyDeclareAndABadByteIsRefusedWhereItIs)
{
    const juce::String cafe (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\xbc" "ber"));
    const auto bytes = [] (std::string_view text) { return juce::MemoryBlock (text.data(), text.size()); };
    const auto utf16 = [] (const juce::String& text, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.writeShort (bigEndian ? (short) 0xfffe : (short) 0xfeff);   // written little-endian
        for (auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
        {
            const auto c = (juce::uint16) *unit;
            out.writeByte ((char) (bigEndian ? (c >> 8) : (c & 0xff)));
            out.writeByte ((char) (bigEndian ? (c & 0xff) : (c >> 8)));
        }
        return out.getMemoryBlock();
    };
    const juce::String utf16Text ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<V a=\"" + cafe + "\"/>");

    struct Case { const char* name; juce::MemoryBlock bytes; const char* read; const char* error; };
    const Case cases[] = {
        { "bom.xml",        bytes ("\xef\xbb\xbf<V a=\"Caf\xc3\xa9 \xc3\xbc" "ber\"/>"sv), "utf8", "" },
        { "latin1.xml",     bytes ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<V a=\"Caf\xe9 \xfc" "ber\"/>"sv), "latin1", "" },
        { "utf16le.xml",    utf16 (utf16Text, false), "utf16", "" },
        { "utf16be.xml",    utf16 (utf16Text, true), "utf16", "" },
        { "ascii.xml",      bytes ("<?xml version='1.0' encoding='US-ASCII'?><V a=\"1\"/>"sv), "ascii", "" },
        { "latin1-in-utf8.xml", bytes ("<V>\n  <A a=\"Caf\xe9\"/>\n</V>"sv),
          nullptr, "The text is not valid UTF-8: a character cannot be read (line 2, column 12)." },
        { "cut-sequence.xml",  bytes ("<V a=\"\xc3\"/>"sv), nullptr, "not valid UTF-8" },
        { "overlong.xml",      bytes ("<V>\xc0\xaf</V>"sv), nullptr, "not valid UTF-8" },
        { "surrogate.xml",     bytes ("<V>\xed\xa0\x80</V>"sv), nullptr, "not valid UTF-8" },
        { "beyond.xml",        bytes ("<V>\xf4\x90\x80\x80</V>"sv), nullptr, "not valid UTF-8" },
        { "not-ascii.xml",     bytes ("<?xml version='1.0' encoding='US-ASCII'?><V a=\"\xe9\"/>"sv), nullptr, "not valid US-ASCII: a character cannot be read (line 1, column 48)" },
        { "latin1-name.xml",   bytes ("<?xml version='1.0' encoding='ISO-8859-1'?><V a=\"1\" N\xba=\"2\"/>"sv), nullptr, "which no name can hold in UTF-8" },
        { "utf8-name.xml",     bytes ("<V a=\"1\" N\xc2\xba=\"2\"/>"sv), nullptr, "not well-formed (invalid token) (line 1, column 11)" },
        { "windows-1252.xml",  bytes ("<?xml version='1.0' encoding='windows-1252'?><V/>"sv), nullptr, "encoding is not one Vorlet reads" },
        { "zero-after.xml",    bytes ("<V/>\0"sv), nullptr, "(line 1, column 5)" },
        { "zero-cut.xml",      bytes ("<V>&#x\0;</V>"sv), nullptr, "not well-formed" },
        { "twelve.xml",        bytes ("<V>&<V>&#x;"sv), nullptr, "not well-formed" },
    };

    for (auto& c : cases)
    {
        auto file = home / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::String error;
        auto xml = parseXmlFile (file, &error);
        EXPECT_EQ (xml != nullptr, c.read != nullptr) << c.name << ": " << error;
        if (xml != nullptr && juce::String (c.read) != "ascii")
        {
            EXPECT_EQ (xml->getStringAttribute ("a"), cafe) << c.name;
        }
        EXPECT_TRUE (error.contains (c.error)) << c.name << ": " << error;
    }

    juce::String error;
    EXPECT_EQ (parseXmlFile (home / "missing.xml", &error), nullptr);
    EXPECT_EQ (error, "The file could not be read: it does not exist.");
}

TEST_F (XmlFileTest, OnlyRegularFilesOfABoundedSizeAreRead)
{
    // A FIFO would hold the reader in open() until a writer came, a link to /dev/zero
    // would read until memory ran out: the settings file and posture files are read here.
    const auto special = test::makeSpecialFiles (home.get(), ".xml");
    ASSERT_FALSE (special.empty());

    for (auto& f : special)
    {
        juce::String error;
        EXPECT_EQ (parseXmlFile (f.file, &error), nullptr) << f.what;
        EXPECT_TRUE (error.contains (f.reason)) << f.what << ": " << error;
    }
}

TEST (XmlText, WhatATreeWouldCostIsBoundedByItsTextsSizeBeforeItIsBuilt)
{
    // Empty elements and empty attributes cost far more in the tree than in the text; a
    // flood of them is refused where the budget runs out, long before the text's end.
    const auto flood = [] (const char* unit, size_t bytes)
    {
        juce::MemoryOutputStream text;
        text << "<VORLET version=\"2.0.3\">";
        while (text.getDataSize() < bytes)
            text << unit;
        text << "</VORLET>";
        return text.toString();
    };

    struct Case { const char* unit; size_t bytes; };
    const Case cases[] = {
        { "<A/>", 4 * 1024 * 1024 },
        { "<A/>", 10 * 1024 * 1024 },
        { "<A a=\"\" b=\"\" c=\"\" d=\"\"/>", 8 * 1024 * 1024 },
        { "<A>x</A>", 9 * 1024 * 1024 },
    };

    for (auto& c : cases)
    {
        const auto text = flood (c.unit, c.bytes);
        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << c.unit << " " << c.bytes;
        EXPECT_TRUE (error.startsWith ("It holds more elements and attributes than Vorlet reads from a text of ")) << error;
        EXPECT_TRUE (error.contains (describeByteCount ((juce::int64) xmlReadBudget ((size_t) text.getNumBytesAsUTF8())) + " of memory")) << error;

        // Stopped where the budget ran out, before half the text was read.
        const auto column = error.fromLastOccurrenceOf ("column ", false, false).getLargeIntValue();
        EXPECT_GT (column, 0) << error;
        EXPECT_LT (column, text.length() / 2) << error;
    }

    // Half the budget's worth of empty elements reads, in a small text as in a large one.
    EXPECT_EQ (xmlReadBudget (1), minXmlReadBudget);
    EXPECT_EQ (xmlReadBudget (64 * 1024 * 1024), 64 * 1024 * 1024 * xmlReadBudgetPerByte);
    juce::String error;
    auto xml = parseXmlText (flood ("<A/>", minXmlReadBudget / xmlCostPerElement / 2 * 4), &error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_GE (xml->getNumChildElements(), (int) (minXmlReadBudget / xmlCostPerElement / 2) - 10);
}

// The framework's ValueTree::fromXml decodes a "base64:" attribute into a block of the size
// its value declares before looking at the rest: the reader lets through only values that
// hold the whole block they declare, so a tiny text can never ask for gigabytes.
TEST (XmlText, ABlockAttributeIsReadOnlyWhenItsTextHoldsTheBlockItDeclares)
{
    struct Refused { const char* attribute; const char* reason; };
    const Refused refused[] = {
        { "base64:x=\"-1.\"",                "does not start with a count of bytes" },
        { "base64:x=\"2147483647.\"",        "declares 2147483647 bytes of data, but its text holds 0 bytes" },
        { "base64:x=\"2147483647.AAAA\"",    "declares 2147483647 bytes of data, but its text holds 3 bytes" },
        { "base64:x=\"18446744073709551615.A\"", "does not start with a count of bytes" },
        { "base64:x=\"5.AA\"",               "declares 5 bytes of data, but its text holds 1 bytes" },
        { "base64:x=\"1.AAAAAAAA\"",         "declares 1 bytes of data, but its text holds 6 bytes" },
        { "base64:x=\"+3.AAAA\"",            "does not start with a count of bytes" },
        { "base64:x=\" 3.AAAA\"",            "does not start with a count of bytes" },
        { "base64:x=\"3.AA=A\"",             "holds a character that no block's text holds" },
        { "base64:x=\"3.AA&#1;A\"",          "holds a character that no block's text holds" },
        { "base64:x=\".AAAA\"",              "does not start with a count of bytes" },
        { "base64:=\"0.\"",                  "names no value for its block of data" },
    };

    for (auto& r : refused)
    {
        for (auto* form : { "<V %/>", "<V a=\"1\"><W><X b=\"2\" %/></W></V>" })
        {
            const auto text = juce::String (form).replace ("%", r.attribute);
            SCOPED_TRACE (text);
            juce::String error;
            EXPECT_EQ (parseXmlText (text, &error), nullptr);
            EXPECT_TRUE (error.startsWith ("The attribute \"" + juce::String (r.attribute).upToFirstOccurrenceOf ("=", false, false) + "\" "))
                << error;
            EXPECT_TRUE (error.contains (r.reason)) << error;
            EXPECT_TRUE (error.contains ("(line 1, column ")) << error;

            // From a file's bytes, in any encoding, the same.
            const auto latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text;
            EXPECT_EQ (parseXmlBytes (latin1.toRawUTF8(), latin1.getNumBytesAsUTF8()), nullptr);
        }

        // An element made elsewhere than in the reader, deep in a tree, becomes no tree.
        const auto attribute = juce::String (r.attribute);
        juce::XmlElement root ("V");
        auto* deep = root.createNewChildElement ("W")->createNewChildElement ("X");
        deep->setAttribute (attribute.upToFirstOccurrenceOf ("=", false, false),
                            attribute.fromFirstOccurrenceOf ("=\"", false, false).dropLastCharacters (1));
        juce::String error;
        EXPECT_FALSE (treeFromXml (root, &error).isValid()) << attribute;
        EXPECT_TRUE (error.contains (r.reason)) << error;
    }

    // A value without a dot is none the framework decodes: it stays text, as before.
    for (auto* text : { "<V base64:x=\"AAEC/w==\"/>", "<V base64:x=\"\"/>", "<V base64:=\"-1\"/>" })
    {
        juce::String error;
        auto xml = parseXmlText (text, &error);
        ASSERT_NE (xml, nullptr) << text << ": " << error;
        EXPECT_TRUE (juce::ValueTree::fromXml (*xml).getProperty (juce::ValueTree::fromXml (*xml).getPropertyName (0)).isString()) << text;
    }

    // Every block the program writes reads back as the block it was, empty or not, and
    // an attribute of another name is only text whatever it holds.
    juce::Random random (98);
    for (size_t size : { 0, 1, 2, 3, 4, 5, 6, 7, 64, 1000, 100001 })
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        juce::ValueTree tree ("V");
        tree.setProperty ("Data", block, nullptr);
        tree.setProperty ("Text", "-1.", nullptr);
        const auto written = tree.toXmlString();
        ASSERT_TRUE (written.contains ("base64:Data=\"" + juce::String ((int) size) + ".")) << written.substring (0, 200);

        juce::String error;
        auto xml = parseXmlText (written, &error);
        ASSERT_NE (xml, nullptr) << error;
        const auto read = treeFromXml (*xml, &error);
        ASSERT_TRUE (read.isValid()) << error;
        ASSERT_NE (read["Data"].getBinaryData(), nullptr) << size;
        ASSERT_EQ (read["Data"].getBinaryData()->getSize(), size);
        if (size > 0)   // an empty block has no data to compare
            EXPECT_EQ (*read["Data"].getBinaryData(), block) << size;
        EXPECT_EQ (read["Text"].toString(), "-1.");
    }
}

// The framework keeps every name for as long as the process runs, in one sorted list: a
// text may bring in no more different names than the program's files could ever use.
TEST (XmlText, ATextWithMoreDifferentNamesThanTheProgramUsesIsRefused)
{
    const auto limit = (int) maxXmlDistinctNames;

    // `count` names ("n9999", "n9998", ... sorting each before the last), spread as
    // `shape` says; the document element's name "V" is one of them.
    enum class Shape { attributes, tags, both, blocks };
    const auto text = [] (Shape shape, int count)
    {
        juce::MemoryOutputStream out;
        out << "<V>";
        const auto name = [] (int k) { return "n" + juce::String (99999 - k); };

        switch (shape)
        {
            case Shape::attributes:
                for (int k = 1; k < count; k += 1000)
                {
                    out << "<A";
                    for (int a = k; a < juce::jmin (count, k + 1000); ++a)
                        out << " " << name (a) << "=\"1\"";
                    out << "/>";
                }
                // "A" is a name too: the last attribute gives way to it.
                break;
            case Shape::tags:
                for (int k = 1; k < count; ++k)
                    out << "<" << name (k) << "/>";
                break;
            case Shape::both:
                for (int k = 1; k + 1 < count; k += 2)
                    out << "<" << name (k) << " " << name (k + 1) << "=\"1\"/>";
                if (count % 2 == 0)
                    out << "<" << name (count - 1) << "/>";
                break;
            case Shape::blocks:
                // "base64:nX" names "nX" too, in the tree made of it.
                for (int k = 1; k + 1 < count; k += 2)
                    out << "<" << name (k) << " base64:" << name (k + 1) << "=\"1.AA\"/>";
                break;
        }

        out << "</V>";
        return out.toString();
    };

    // `count` as `text` takes it; the names it makes are in the comment.
    struct Case { const char* what; Shape shape; int count; bool read; };
    const Case cases[] = {
        { "attribute names at the limit",  Shape::attributes, limit - 1, true },    // limit - 2, "V", "A"
        { "attribute names past it",       Shape::attributes, limit,     false },   // one more
        { "tag names at the limit",        Shape::tags,       limit,     true },
        { "tag names past it",             Shape::tags,       limit + 1, false },
        { "tag and attribute names",       Shape::both,       limit,     true },
        { "tag and attribute names past",  Shape::both,       limit + 1, false },
        { "block names count twice",       Shape::blocks,     2731,      true },    // 1365 times three, "V"
        { "block names past",              Shape::blocks,     2733,      false },   // 1366 times three, "V"
        { "a flood",                       Shape::both,       300000,    false },
    };

    static_assert (maxXmlDistinctNames == 4096, "the block cases count to 4096");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xmlText = text (c.shape, c.count);
        juce::String error;
        auto xml = parseXmlText (xmlText, &error);
        EXPECT_EQ (xml != nullptr, c.read) << error;

        if (c.read)
        {
            EXPECT_TRUE (error.isEmpty()) << error;
            continue;
        }

        EXPECT_TRUE (error.startsWith ("It holds more than 4096 different element and attribute names, "
                                       "more than all of Vorlet's files together use (line 1, column ")) << error;

        // Stopped at the name past the limit, long before a flood's end.
        const auto column = error.fromLastOccurrenceOf ("column ", false, false).getLargeIntValue();
        EXPECT_LT (column, 100000) << error;

        // From a file, as the settings file and every door read one, the same.
        const auto file = juce::File::createTempFile (".xml");
        ASSERT_TRUE (file.replaceWithText (xmlText));
        EXPECT_EQ (parseXmlFile (file, &error), nullptr);
        EXPECT_TRUE (error.contains ("different element and attribute names")) << error;
        file.deleteFile();
    }

    // Names repeated any number of times are one name each.
    juce::MemoryOutputStream repeated;
    repeated << "<V>";
    for (int e = 0; e < 3000; ++e)
    {
        repeated << "<A" << e % 3;
        for (int a = 0; a < 100; ++a)
            repeated << " n" << a << "=\"" << e << "\"";
        repeated << "/>";
    }
    repeated << "</V>";
    juce::String error;
    auto xml = parseXmlText (repeated.toString(), &error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (xml->getNumChildElements(), 3000);
    EXPECT_EQ (xml->getChildElement (2999)->getStringAttribute ("n99"), "2999");
}

// Expat is given the text in pieces (xmlParsePieceBytes): a character, a reference to one
// XML cannot carry and a bad byte just past a piece's end read as anywhere else.
TEST (XmlText, ATextLongerThanOnePieceReadsAcrossTheSeams)
{
    const auto seam = xmlParsePieceBytes;
    const std::string cafe ("\xc3\xa9&#27;\xc3\xa9");

    // The value starts one byte before the seam: its first character straddles it.
    const auto text = [&] (const std::string& last)
    {
        std::string t ("<V><!--");
        const std::string element ("<A a=\"");
        t.append (seam - 1 - t.size() - 3 - element.size(), ' ');
        t += "-->" + element + cafe + "\">" + last + "</A></V>";
        return t;
    };

    const auto good = text ("\xc3\xa9");
    ASSERT_EQ (good.compare (seam - 1, 2, "\xc3\xa9"), 0);
    juce::String error;
    auto xml = parseXmlBytes (good.data(), good.size(), &error);
    ASSERT_NE (xml, nullptr) << error;
    const auto* a = xml->getChildByName ("A");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getStringAttribute ("a"), juce::String::fromUTF8 ("\xc3\xa9\x1b\xc3\xa9"));
    EXPECT_EQ (a->getAllSubText(), juce::String::fromUTF8 ("\xc3\xa9"));

    const auto bad = text ("\xff");
    EXPECT_EQ (parseXmlBytes (bad.data(), bad.size(), &error), nullptr);
    EXPECT_TRUE (error.startsWith ("The text is not valid UTF-8: a character cannot be read (line 1, column ")) << error;
}
