#include "ui/toolkit/Icons.h"

#include "platform/AppPaths.h"
#include "platform/RegularFileReading.h"

namespace pexa
{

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
        juce::MemoryBlock bytes;
        juce::String problem;
        std::shared_ptr<juce::Drawable> drawable;
        if (vorlet::readRegularFile (file, bytes, vorlet::maxIconBytes, problem))
            drawable = juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());

        if (drawable != nullptr)
            drawable->replaceColour (juce::Colour (0xff000000), colour);

        cache[key] = drawable;
        break;
    }

    // A miss creates an empty entry, so the same missing icon is not searched again.
    return cache[key];
}

} // namespace pexa
