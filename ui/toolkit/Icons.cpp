#include "ui/toolkit/Icons.h"

#include "platform/AppPaths.h"
#include "platform/RegularFileReading.h"
#include "platform/XmlText.h"

#include <iostream>

namespace pexa
{

namespace
{
    /** Why the drawing `xml` is not drawn, or an empty text. The framework's drawing
        follows what an icon never holds: a picture (an "image" element, decoded by the
        framework's image readers from the file or from data in it), a link to a file
        ("href"), and references between parts ("use", "url(#...)"), which can refer
        to themselves and then recurse until the stack runs out. */
    juce::String unsafeDrawingPart (const juce::XmlElement& xml)
    {
        if (xml.isTextElement())
            return xml.getText().containsIgnoreCase ("url(") ? "a reference to another part (url(...))" : juce::String();

        const auto tag = xml.getTagNameWithoutNamespace();
        if (tag == "image" || tag == "use")
            return "an element \"" + tag + "\"";

        for (int i = 0; i < xml.getNumAttributes(); ++i)
        {
            const auto& name = xml.getAttributeName (i);
            if (name == "href" || name.endsWith (":href"))
                return "a link (" + name + ")";
            if (xml.getAttributeValue (i).containsIgnoreCase ("url("))
                return "a reference to another part (url(...))";
        }

        for (auto* child : xml.getChildIterator())
            if (auto why = unsafeDrawingPart (*child); why.isNotEmpty())
                return why;

        return {};
    }
}

std::unique_ptr<juce::Drawable> Icons::readDrawing (const juce::File& file, juce::String& problem)
{
    juce::MemoryBlock bytes;
    if (! vorlet::readRegularFile (file, bytes, vorlet::maxIconBytes, problem))
        return {};

    // Read as SVG text only: whatever else stands in its place (a picture, a file cut
    // short) is refused by the XML reader and never reaches the framework's image readers.
    juce::String error;
    const auto xml = vorlet::parseXmlBytes (bytes.getData(), bytes.getSize(), &error);
    if (xml == nullptr)
    {
        problem = "it is no SVG drawing: " + error.trimCharactersAtEnd (".");
        return {};
    }

    if (xml->getTagNameWithoutNamespace() != "svg")
    {
        problem = "it is no SVG drawing: its document element is \"" + xml->getTagName() + "\", not \"svg\"";
        return {};
    }

    if (const auto part = unsafeDrawingPart (*xml); part.isNotEmpty())
    {
        problem = "it holds " + part + ", which an icon never does";
        return {};
    }

    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        problem = "it draws nothing";
    return drawable;
}

JUCE_IMPLEMENT_SINGLETON (Icons)

Icons::Icons()
{
    cache.max_load_factor (1.0f);
    addFolder (defaultIconFolder());
}

Icons::~Icons()
{
    clearSingletonInstance();
}

juce::File Icons::defaultIconFolder()
{
    return vorlet::AppPaths::resourcesFolder().getChildFile ("icons");
}

void Icons::addShippedFolders()
{
    auto iconsRoot = vorlet::AppPaths::resourcesFolder().getChildFile ("Icons");
    addFolder (iconsRoot.getChildFile ("material-symbols"));
    addFolder (iconsRoot.getChildFile ("vorlet-icons"));
}

void Icons::addFolder (const juce::File& folder)
{
    folders.addIfNotAlreadyThere (folder);
}

juce::String Icons::makeKey (const juce::String& name, juce::Colour colour)
{
    return name + "_" + juce::String::toHexString ((juce::uint32) colour.getARGB());
}

std::shared_ptr<juce::Drawable> Icons::getIcon (const juce::String& name, juce::Colour colour)
{
    auto key = makeKey (name, colour);

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    auto fileName = name + ".svg";

    for (auto& folder : folders)
    {
        auto file = folder.getChildFile (fileName);
        if (! file.existsAsFile())
            continue;

        // A FIFO or a link to a device named as an icon gives no icon, at once, and so
        // does a file larger than any drawing: it is read only when regular and small.
        // A damaged icon is left blank, and said once.
        juce::String problem;
        std::shared_ptr<juce::Drawable> drawable = readDrawing (file, problem);

        if (drawable != nullptr)
            drawable->replaceColour (juce::Colour (0xff000000), colour);
        else if (! toldFiles.contains (file))
        {
            toldFiles.add (file);
            std::cerr << "Vorlet: the icon " << file.getFullPathName().quoted() << " is left blank: "
                      << problem << "." << std::endl;
        }

        cache[key] = drawable;
        break;
    }

    // A miss creates an empty entry, so the same missing icon is not searched again.
    return cache[key];
}

} // namespace pexa
