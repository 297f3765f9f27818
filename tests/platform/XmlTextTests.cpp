#include "support/TestSupport.h"

#include "platform/XmlText.h"

using namespace vorlet;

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
}

TEST (XmlText, TextsEndingInsideAReferenceAreRefusedWithAClearReason)
{
    for (auto& text : textsEndingInsideAReference())
    {
        EXPECT_TRUE (screenXmlText (text).failed()) << text;

        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << text;
        EXPECT_TRUE (error.contains ("ends inside an entity reference")) << text << ": " << error;
    }
}

TEST (XmlText, TheOtherTrapsAreRefusedEachWithItsReason)
{
    struct Case { juce::String text, reason; };
    const Case cases[] = {
        { "<!DOCTYPE V [<!ENTITY e \"x\">]><V a=\"&e;\"/>", "document type" },
        { "<V><!ENTITY e \"x\"></V>", "document type" },
        { juce::String::repeatedString ("<A>", maxXmlElementDepth + 1)
              + juce::String::repeatedString ("</A>", maxXmlElementDepth + 1), "nested" },
        { "<?xml version=\"1.0\"?>\n<V><?x y?>text</V>", "processing instruction" },
    };

    for (auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (c.text, &error), nullptr) << c.text.substring (0, 60);
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }
}

TEST (XmlText, WellFormedTextsWithReferencesAreRead)
{
    const juce::String texts[] = {
        "<V a=\"&amp;&quot;&#x41;&#66;\">&lt;&gt;&apos;&#x1F600;</V>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<V a=\"x &amp; y\"/>\n",
        "<V>&amp;</V>   \r\n",
        juce::String::repeatedString ("<A>", maxXmlElementDepth) + juce::String::repeatedString ("</A>", maxXmlElementDepth),
    };

    for (auto& text : texts)
    {
        juce::String error ("unset");
        auto xml = parseXmlText (text, &error);
        ASSERT_NE (xml, nullptr) << text.substring (0, 60) << ": " << error;
        EXPECT_TRUE (error.isEmpty());
    }

    auto xml = parseXmlText (texts[0]);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), "&\"AB");
    EXPECT_EQ (xml->getAllSubText(), juce::String ("<>'") + juce::String::charToString ((juce::juce_wchar) 0x1F600));
}

TEST (XmlText, TextThatIsNoXmlSaysSo)
{
    for (auto text : { "", "just text", "<", "< >", "text <V/>" })
    {
        juce::String error;
        EXPECT_EQ (parseXmlText (text, &error), nullptr) << text;
        EXPECT_TRUE (error.startsWith ("The text is not XML")) << text << ": " << error;
    }
}

class XmlFileTest : public test::VorletTest {};

TEST_F (XmlFileTest, FilesAreReadAsScreenedUtf8)
{
    struct Case { const char* name; juce::MemoryBlock bytes; bool read; const char* error; };
    const juce::String cut ("<V>&#x");
    const Case cases[] = {
        { "cut.xml",        juce::MemoryBlock (cut.toRawUTF8(), cut.getNumBytesAsUTF8()), false, "ends inside an entity reference" },
        { "bom.xml",        juce::MemoryBlock ("\xef\xbb\xbf<V a=\"1\"/>", 14), true, "" },
        { "utf16.xml",      juce::MemoryBlock ("\xff\xfe<\0V\0/\0>\0", 10), false, "is not UTF-8 text" },
        { "malformed.xml",  juce::MemoryBlock ("<V a=\"\xc3\"/>", 10), true, "" },
        { "zero-cut.xml",   juce::MemoryBlock ("<V>&#x\0;</V>", 12), false, "ends inside an entity reference" },
    };

    for (auto& c : cases)
    {
        auto file = home / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::String error;
        auto xml = parseXmlFile (file, &error);
        EXPECT_EQ (xml != nullptr, c.read) << c.name << ": " << error;
        EXPECT_TRUE (error.contains (c.error)) << c.name << ": " << error;
    }

    // A malformed sequence reads as U+FFFD.
    auto xml = parseXmlFile (home / "malformed.xml");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::charToString ((juce::juce_wchar) 0xfffd));

    juce::String error;
    EXPECT_EQ (parseXmlFile (home / "missing.xml", &error), nullptr);
    EXPECT_TRUE (error.contains ("could not be read")) << error;
    EXPECT_TRUE (error.contains ((home / "missing.xml").getFullPathName())) << error;
}
