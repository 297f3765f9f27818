/*
 * Renders components offscreen and measures the pixels, so that tests can check what a user would
 * see. A scoped object installs the look and feel and theme, and renderSnapshot turns a component
 * into an image that the brightness and contrast functions scan or saveSnapshot writes to disk.
 * The theme is global state: renderSnapshot leaves it switched, and the scoped object's destructor
 * sets it back to 0.
 */
#include "support/Snapshots.h"

#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <map>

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
    // Null makes JUCE fall back to its built-in default; it is used when this object's own member
    // was already the default, since that member is about to be destroyed.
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

    // Sized from the picture, not from width and height, because scale applies: 200 x 100 at scale
    // 2 gives 400 x 200 pixels.
    juce::Image result (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    juce::Graphics g (result);
    g.fillAll (backdrop);
    g.drawImageAt (picture, 0, 0);
    return result;
}

bool drawsIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Pixels outside the image would read as transparent black and match a dark colour. Only
    // brightness is compared, so pure red matches white.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::abs (image.getPixelAt (x, y).getBrightness() - colour.getBrightness()) < 0.1f)
                return true;
    return false;
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    const auto la = luminance (a), lb = luminance (b);
    // Adding 0.05 keeps the divisor above zero; white on black gives 1.05 / 0.05 = 21. Alpha is
    // ignored.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

double bestContrastIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    double best = 1.0;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            best = juce::jmax (best, contrastRatio (image.getPixelAt (x, y), background));
    return best;
}

double selectedTextContrast (const juce::Image& image, juce::Component& shot, juce::TextEditor& editor,
                             juce::Colour* background)
{
    const auto selected = editor.getHighlightedRegion();
    if (selected.isEmpty())
        return 1.0;

    // The area is in shot's coordinates and indexes the pixels directly, so the image must be
    // taken at scale 1. A selection over several lines is measured as one bounding box.
    const auto area = shot.getLocalArea (&editor, editor.getTextBounds (selected).getBounds())
                          .getIntersection (image.getBounds());

    // The selection's background: the colour most of its pixels show.
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    if (counts.empty())
        return 1.0;

    // On a tie the lowest ARGB value wins, as the map is sorted and max_element keeps the first.
    const auto most = std::max_element (counts.begin(), counts.end(),
                                        [] (const auto& a, const auto& b) { return a.second < b.second; });
    const juce::Colour colour (most->first);
    if (background != nullptr)
        *background = colour;

    return bestContrastIn (image, area, colour);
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
    // FileOutputStream appends to an existing file, so an old snapshot has to go first.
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
