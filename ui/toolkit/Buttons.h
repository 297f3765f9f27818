#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/** An icon (from the icon cache), optionally with a text on its left, over a round or
    rounded background in the colours of the button's style (its "style" property,
    read at every paint). The four icons are fetched once, in the constructor's style. */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& iconName, const juce::String& styleName, float iconScale);

    std::shared_ptr<juce::Drawable> lightIconOff, lightIconOn, darkIconOff, darkIconOn;
    float iconScale;
    juce::Point<float> iconOffset;
    bool invertToggleState = false;
    bool noBackground = false;
    bool roundBackground = false;
    std::optional<juce::Colour> backgroundColourOverride;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

/** A non-interactive icon in one colour per theme, with a tooltip. */
class IconComponent : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    IconComponent (const juce::String& iconName, juce::Colour lightColour, juce::Colour darkColour);

    void paint (juce::Graphics&) override;

    juce::String iconName;
    std::shared_ptr<juce::Drawable> lightIcon, darkIcon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconComponent)
};

/** A button that fills a path (usually one of the built-in path icons) in its own
    colours; it triggers on mouse down. Owners fill the members after construction. */
class LegacyIconButton : public juce::Button
{
public:
    LegacyIconButton();

    juce::Path iconPath;
    int iconInset = 0;
    bool transparentBackground = false;
    juce::Colour iconColour { 0xFF000000 };
    juce::Colour iconOnColour { 0xFF000000 };
    juce::Colour iconHoverColour { 0xFF000000 };
    bool useOnColour = false;
    bool useHoverColour = false;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LegacyIconButton)
};

/** The two-segment sun and moon switch: a click flips the light and dark theme. */
class ThemeToggleButton : public juce::Button
{
public:
    ThemeToggleButton();

    std::shared_ptr<juce::Drawable> sunDim, sunBlack, moonDim, moonWhite;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeToggleButton)
};

/** "NEW VERSION AVAILABLE": filled in the light theme, outlined in the dark one, the two
    looks swapped under the mouse. A click opens the product page through the launcher;
    with no page address set (the default) it says which setting to fill in. */
class NewVersionButton : public juce::TextButton
{
public:
    NewVersionButton();

    /** The settings key of the product page's address. */
    static const juce::Identifier productPageSetting;

    /** The product page: the "ProductPageUrl" setting, empty when not set. */
    juce::URL productPageUrl;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewVersionButton)
};
