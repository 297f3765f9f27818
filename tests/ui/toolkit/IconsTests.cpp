#include "ui/toolkit/Icons.h"
#include "platform/AppPaths.h"
#include "platform/RegularFileReading.h"
#include "support/Snapshots.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <sstream>

namespace
{
    using pexa::Icons;

    // Left half opaque black (recoloured), right half red (kept).
    const char* twoHalvesSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
        R"(<rect x="0" y="0" width="10" height="10" fill="#000000"/>)"
        R"(<rect x="10" y="0" width="10" height="10" fill="#ff0000"/></svg>)";

    // Only the right half is drawn, in black.
    const char* rightHalfSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
        R"(<rect x="10" y="0" width="10" height="10" fill="#000000"/></svg>)";

    /** What is written to std::cerr while it lives. */
    struct StandardErrorCapture
    {
        StandardErrorCapture() : previous (std::cerr.rdbuf (text.rdbuf())) {}
        ~StandardErrorCapture()   { std::cerr.rdbuf (previous); }

        std::string get() const   { return text.str(); }

        std::ostringstream text;
        std::streambuf* previous;
    };

    /** A picture as the framework's PNG writer writes it: 24 x 24, red. */
    juce::MemoryBlock pngPicture()
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    struct Pixels
    {
        juce::Colour left, right;
    };

    Pixels render (const juce::Drawable& d)
    {
        juce::Image image (juce::Image::ARGB, 20, 10, true);
        {
            juce::Graphics g (image);
            d.draw (g, 1.0f);   // the icons' own 20 x 10 units
        }
        return { image.getPixelAt (4, 5), image.getPixelAt (15, 5) };
    }

    class IconsTest : public vorlet::test::VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            material = home / "Icons/material-symbols";
            own = home / "Icons/vorlet-icons";
            material.createDirectory();
            own.createDirectory();
            Icons::deleteInstance();   // a cache of the test's own, without the shipped sets
            icons = Icons::getInstance();
            ASSERT_NE (icons, nullptr);
            icons->addFolder (material);
            icons->addFolder (own);
        }

        void TearDown() override
        {
            Icons::deleteInstance();
            vorlet::test::useShippedIcons();   // as the test main left it, for later tests
            VorletTest::TearDown();
        }

        juce::File material, own;
        Icons* icons = nullptr;
    };
}

TEST (IconsKey, NameUnderscoreAndArgbHexWithoutLeadingZeros)
{
    struct Case { juce::uint32 argb; const char* key; };
    const Case cases[] = {
        { 0xffff0000, "play_ffff0000" },   // opaque red
        { 0x00000000, "play_0" },          // fully transparent black
        { 0x801020ff, "play_801020ff" },   // half-transparent: starts "80"
        { 0x0000abcd, "play_abcd" },
        { 0xff000000, "play_ff000000" },
    };
    for (auto& c : cases)
        EXPECT_EQ (Icons::makeKey ("play", juce::Colour (c.argb)), juce::String (c.key)) << c.key;
}

TEST_F (IconsTest, FirstFolderIsTheResourcesIconFolderAndFoldersAreNotRepeated)
{
    icons->addFolder (material);
    icons->addFolder (Icons::defaultIconFolder());

    ASSERT_EQ (icons->getFolders().size(), 3);
    EXPECT_EQ (icons->getFolders()[0], Icons::defaultIconFolder());
    EXPECT_EQ (icons->getFolders()[1], material);
    EXPECT_EQ (icons->getFolders()[2], own);
}

TEST_F (IconsTest, SameNameAndColourSharesOneDrawableAndColoursDiffer)
{
    ASSERT_TRUE (own.getChildFile ("half.svg").replaceWithText (twoHalvesSvg));

    auto blue1 = icons->getIcon ("half", juce::Colours::blue);
    auto blue2 = icons->getIcon ("half", juce::Colours::blue);
    auto green = icons->getIcon ("half", juce::Colour (0xff00ff00));

    ASSERT_NE (blue1, nullptr);
    ASSERT_NE (green, nullptr);
    EXPECT_EQ (blue1.get(), blue2.get());
    EXPECT_NE (blue1.get(), green.get());

    auto p = render (*blue1);
    EXPECT_EQ (p.left, juce::Colours::blue);                 // black became the colour asked for
    EXPECT_EQ (p.right, juce::Colour (0xffff0000));          // other colours stay
    EXPECT_EQ (render (*green).left, juce::Colour (0xff00ff00));
}

TEST_F (IconsTest, IconsThatAreNoRegularFilesOrTooLargeGiveNoIconWithoutWaiting)
{
    const auto special = vorlet::test::makeSpecialFiles (own, ".svg", vorlet::maxIconBytes);
    ASSERT_EQ (special.size(), 5u);
    ASSERT_TRUE (own.getChildFile ("half.svg").replaceWithText (twoHalvesSvg));

    const auto memoryBefore = vorlet::test::peakMemoryBytes();
    std::vector<std::shared_ptr<juce::Drawable>> found;
    EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [&]
    {
        for (auto& f : special)
            found.push_back (icons->getIcon (f.file.getFileNameWithoutExtension(), juce::Colours::blue));
    }));
    EXPECT_LT (vorlet::test::peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    for (size_t i = 0; i < special.size(); ++i)
        EXPECT_EQ (found[i], nullptr) << special[i].what;
    EXPECT_NE (icons->getIcon ("half", juce::Colours::blue), nullptr) << "a real icon beside them";
}

// What stands in an icon's place is read as SVG text only: a picture, whole or cut short
// (the framework's PNG reader crashed on one), a drawing cut short, another document, and
// a drawing that holds what the framework's drawing would follow (a picture decoded from
// it, a file linked, a part that refers to itself) each leave the icon blank, and say so
// once, with the file and why; the icons beside them are drawn.
TEST_F (IconsTest, ADamagedOrForeignIconIsLeftBlankAndSaidOnce)
{
    const auto png = pngPicture();
    const juce::String svgStart (R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="10">)");
    const juce::String pngBase64 = juce::Base64::toBase64 (png.getData(), png.getSize() / 2);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* why;
    };
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    const Case cases[] = {
        { "png cut short", juce::MemoryBlock (png.getData(), png.getSize() / 2), "it is no SVG drawing" },
        { "png whole", png, "it is no SVG drawing" },
        { "svg cut short", text (juce::String (twoHalvesSvg).dropLastCharacters (20)), "it is no SVG drawing" },
        { "empty", juce::MemoryBlock(), "it is no SVG drawing" },
        { "another document", text ("<html><body/></html>"), "its document element is \"html\"" },
        { "picture in it", text (svgStart + "<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64," + pngBase64 + "\"/></svg>"),
          "an element \"image\"" },
        { "file linked", text (svgStart + "<rect width=\"10\" height=\"10\"/><a href=\"/dev/zero\"/></svg>"), "a link (href)" },
        { "part using itself", text (svgStart + "<use id=\"u\" xlink:href=\"#u\"/></svg>"), "an element \"use\"" },
        { "gradient from itself", text (svgStart + "<linearGradient id=\"g\" xlink:href=\"#g\"/><rect width=\"9\" height=\"9\" fill=\"url(#g)\"/></svg>"),
          "a link (xlink:href)" },
        { "clip inside itself", text (svgStart + "<clipPath id=\"c\"><rect width=\"9\" height=\"9\" style=\"clip-path: url(#c)\"/></clipPath>"
                                                 "<rect width=\"9\" height=\"9\" clip-path=\"url(#c)\"/></svg>"),
          "a reference to another part (url(...))" },
    };

    ASSERT_TRUE (own.getChildFile ("half.svg").replaceWithText (twoHalvesSvg));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto file = own.getChildFile ("damaged" + juce::String ((int) i) + ".svg");
        ASSERT_TRUE (cases[i].bytes.isEmpty() ? file.create().wasOk()   // no data would delete the file
                                              : file.replaceWithData (cases[i].bytes.getData(), cases[i].bytes.getSize()));
    }

    StandardErrorCapture told;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto name = "damaged" + juce::String ((int) i);
        EXPECT_EQ (icons->getIcon (name, juce::Colours::blue), nullptr);
        EXPECT_EQ (icons->getIcon (name, juce::Colours::green), nullptr) << "asked for in another colour";

        const auto file = own.getChildFile (name + ".svg").getFullPathName();
        const auto said = juce::String (told.get());
        const auto line = "Vorlet: the icon " + file.quoted() + " is left blank: ";
        EXPECT_EQ (said.indexOf (line), said.lastIndexOf (line)) << "said once\n" << said;
        const auto sentence = said.fromFirstOccurrenceOf (line, false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (sentence.contains (cases[i].why)) << said;
        EXPECT_TRUE (sentence.endsWith (".") && ! sentence.endsWith ("..")) << sentence;
    }

    EXPECT_NE (icons->getIcon ("half", juce::Colours::blue), nullptr) << "an icon beside them";
    EXPECT_EQ (juce::String (told.get()).indexOf ("half.svg"), -1) << told.get();
}

TEST_F (IconsTest, HalfTransparentColourReachesTheBlackParts)
{
    ASSERT_TRUE (own.getChildFile ("half.svg").replaceWithText (twoHalvesSvg));

    auto icon = icons->getIcon ("half", juce::Colour (0x800000ff));
    ASSERT_NE (icon, nullptr);

    auto p = render (*icon);
    EXPECT_NEAR (p.left.getAlpha(), 0x80, 1);
    EXPECT_NEAR (p.left.getBlue(), 0xff, 3);
    EXPECT_EQ (p.left.getRed(), 0);
    EXPECT_EQ (p.right, juce::Colour (0xffff0000));
}

TEST_F (IconsTest, EarlierFolderWinsAndAFolderOfThatNameIsPassedOver)
{
    ASSERT_TRUE (material.getChildFile ("same.svg").replaceWithText (twoHalvesSvg));
    ASSERT_TRUE (own.getChildFile ("same.svg").replaceWithText (rightHalfSvg));
    EXPECT_EQ (render (*icons->getIcon ("same", juce::Colours::blue)).left, juce::Colours::blue);

    // "dir.svg" is a folder in material-symbols: the file in vorlet-icons is used.
    ASSERT_TRUE (material.getChildFile ("dir.svg").createDirectory());
    ASSERT_TRUE (own.getChildFile ("dir.svg").replaceWithText (rightHalfSvg));
    auto icon = icons->getIcon ("dir", juce::Colours::blue);
    ASSERT_NE (icon, nullptr);
    auto p = render (*icon);
    EXPECT_EQ (p.left.getAlpha(), 0);
    EXPECT_EQ (p.right, juce::Colours::blue);
}

TEST_F (IconsTest, MissingOrUnreadableIconIsRememberedEmpty)
{
    EXPECT_EQ (icons->getIcon ("later", juce::Colours::blue), nullptr);

    // A file added during the run is not picked up for a key already looked up...
    ASSERT_TRUE (own.getChildFile ("later.svg").replaceWithText (twoHalvesSvg));
    EXPECT_EQ (icons->getIcon ("later", juce::Colours::blue), nullptr);
    // ...but a key never asked for before finds it.
    EXPECT_NE (icons->getIcon ("later", juce::Colours::green), nullptr);

    ASSERT_TRUE (own.getChildFile ("broken.svg").replaceWithText ("<svg this is not xml"));
    EXPECT_EQ (icons->getIcon ("broken", juce::Colours::blue), nullptr);
    ASSERT_TRUE (own.getChildFile ("broken.svg").replaceWithText (twoHalvesSvg));
    EXPECT_EQ (icons->getIcon ("broken", juce::Colours::blue), nullptr);
}

TEST_F (IconsTest, DrawablesOutliveTheCache)
{
    ASSERT_TRUE (own.getChildFile ("half.svg").replaceWithText (twoHalvesSvg));
    auto icon = icons->getIcon ("half", juce::Colours::blue);
    Icons::deleteInstance();
    icons = nullptr;

    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (render (*icon).left, juce::Colours::blue);
}

// Components built in any test find the shipped icons, as in the program, without the
// test registering them: the test main does what the application does at start-up.
TEST (IconsInTests, TheShippedSetsAreRegisteredBeforeAnyTest)
{
    auto* icons = Icons::getInstance();
    ASSERT_NE (icons, nullptr);
    EXPECT_TRUE (icons->getFolders().contains (vorlet::AppPaths::resourcesFolder().getChildFile ("Icons/material-symbols")));
    EXPECT_NE (icons->getIcon ("power_rounded_24px", juce::Colours::white), nullptr);
    EXPECT_NE (icons->getIcon ("pexa_glove_current_right", juce::Colours::white), nullptr);
}
