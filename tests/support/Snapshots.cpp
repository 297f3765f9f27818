#include "support/Snapshots.h"

#include "model/DialogWindowManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>

namespace vorlet::test
{

ScopedVorletLook::ScopedVorletLook (int theme)
    : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    VorletLookAndFeel::makeDefault (lookAndFeel);
    useShippedIcons();
    setTheme (theme);
}

ScopedVorletLook::~ScopedVorletLook()
{
    currentUITheme = 0;
    DialogWindowManager::setBackgroundColourSource ({});
    juce::LookAndFeel::setDefaultLookAndFeel (previous == &lookAndFeel ? nullptr : previous);
    juce::Typeface::clearTypefaceCache();
}

void ScopedVorletLook::setTheme (int theme)
{
    setUITheme (theme);
}

void useShippedIcons()
{
    if (auto* icons = pexa::Icons::getInstance())
        icons->addShippedFolders();
}

juce::Image renderSnapshot (juce::Component& component, int width, int height, int theme,
                            float scale, juce::Colour backdrop)
{
    if (theme != currentUITheme)
        setUITheme (theme);

    component.setSize (width, height);
    repaintComponentTree (&component);

    auto picture = component.createComponentSnapshot (component.getLocalBounds(), true, scale);

    if (backdrop.isTransparent())
        return picture;

    juce::Image result (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    juce::Graphics g (result);
    g.fillAll (backdrop);
    g.drawImageAt (picture, 0, 0);
    return result;
}

bool drawsIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::abs (image.getPixelAt (x, y).getBrightness() - colour.getBrightness()) < 0.1f)
                return true;
    return false;
}

juce::File snapshotFolder()
{
    juce::File folder (VORLET_SNAPSHOT_FOLDER);
    folder.createDirectory();
    return folder;
}

juce::File saveSnapshot (const juce::Image& image, const juce::String& name)
{
    auto file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

juce::Image loadImage (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

} // namespace vorlet::test
