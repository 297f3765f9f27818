#pragma once

#include "ui/toolkit/VorletLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlet::test
{

/** Makes a VorletLookAndFeel the default for the test's life, in the theme asked for
    (with it the dialog windows' theme background); restores the former default look and
    feel, the dialogs' default background and the dark theme afterwards. */
class ScopedVorletLook
{
public:
    explicit ScopedVorletLook (int theme = 0);
    ~ScopedVorletLook();

    /** Switches the theme (setUITheme). */
    void setTheme (int theme);

    VorletLookAndFeel lookAndFeel;

private:
    juce::LookAndFeel* previous = nullptr;
};

/** Registers the icon sets shipped with the program with the icon cache, as the application
    does at start-up. The test main does so before any test, so components built in a test
    find their icons whether or not it makes a ScopedVorletLook; a test that deletes the
    cache calls it again afterwards. */
void useShippedIcons();

/** Sizes `component` to width x height, switches to `theme` (0 dark, 1 light) and renders
    it offscreen at `scale`, as a user would see it; an opaque background of `backdrop`
    is laid under it. The theme stays switched. */
juce::Image renderSnapshot (juce::Component& component, int width, int height, int theme = 0,
                            float scale = 1.0f, juce::Colour backdrop = juce::Colours::transparentBlack);

/** Whether some pixel of `area` in `image` is (nearly, within 0.1 of brightness) as bright
    as `colour`: text or a line drawn in that colour shows there. */
bool drawsIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

/** The contrast ratio of two opaque colours as readability guidelines measure it: from
    1 (the same luminance) to 21 (black on white). */
double contrastRatio (juce::Colour a, juce::Colour b);

/** The highest contrast ratio to `background` of any pixel of `area` in `image`: how well
    text drawn there stands out (antialiased edges count less than the strokes' cores). */
double bestContrastIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background);

/** How well the text selected in `editor` reads in `image`, a snapshot of `shot` (the
    editor or a component holding it): the highest contrast of a pixel of the selection to
    the colour that covers most of the selection's area, its background, which `background`
    receives when given. 1 when nothing is selected. */
double selectedTextContrast (const juce::Image& image, juce::Component& shot, juce::TextEditor& editor,
                             juce::Colour* background = nullptr);

/** The folder below the build folder where snapshots go ("snapshots"); created on demand. */
juce::File snapshotFolder();

/** Saves the image as "<name>.png" in snapshotFolder(); returns the file. */
juce::File saveSnapshot (const juce::Image& image, const juce::String& name);

/** Reads a PNG back (for checking a saved snapshot or a screenshot). */
juce::Image loadImage (const juce::File& file);

/** The first component of `Type` below `parent`, depth first (a part of a window the
    program built, such as a dialog's file list); null when there is none. */
template <typename Type>
Type* findChildOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* deeper = findChildOfType<Type> (*child))
            return deeper;
    }
    return nullptr;
}

} // namespace vorlet::test
