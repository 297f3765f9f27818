/*
 * Paints the toolkit's icon buttons, the theme switch and the new version button. Most icons are
 * fetched in the constructors, one drawable per colour, and painting just picks between them by
 * the global currentUITheme, so after a theme change a repaint is enough to swap them. A missing
 * icon cache leaves the drawables empty, and the controls then paint without their icons. The path
 * button differs: it fills a juce::Path in colours its owner sets.
 */
#include "ui/toolkit/Buttons.h"

#include "model/ApplicationHooks.h"
#include "ui/toolkit/WebPageLink.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // An empty result is allowed, because drawIcon() skips it.
    std::shared_ptr<juce::Drawable> fetchIcon (const juce::String& name, juce::Colour colour)
    {
        if (auto* icons = pexa::Icons::getInstance())
            return icons->getIcon (name, colour);
        return {};
    }

    void drawIcon (juce::Graphics& g, const std::shared_ptr<juce::Drawable>& icon, juce::Rectangle<float> area, float opacity)
    {
        if (icon != nullptr)
            icon->drawWithin (g, area, juce::RectanglePlacement::centred, opacity);
    }

    bool lightTheme()   { return currentUITheme == 1; }
}

//==============================================================================
IconButton::IconButton (const juce::String& iconName, const juce::String& styleName, float scale)
    : juce::Button (juce::String()), iconScale (scale)
{
    getProperties().set (styleProperty, styleName);

    const auto colours = getButtonStyleColours (styleName);
    lightIconOff = fetchIcon (iconName, colours.lightIconOff);
    lightIconOn = fetchIcon (iconName, colours.lightIconOn);
    darkIconOff = fetchIcon (iconName, colours.iconOff);
    darkIconOn = fetchIcon (iconName, colours.iconOn);
}

// Draws the background, then the icon, then the text. The style is read again here, so a changed
// style property alters the background, while the icons keep the colours fetched in the
// constructor.
void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto colours = getButtonStyleColours (getComponentStyle (*this));
    // Acts as an exclusive or: with invertToggleState set, a button that is toggled off is painted
    // as on.
    const bool on = getToggleState() != invertToggleState;
    const float w = (float) getWidth(), h = (float) getHeight();

    // The override replaces the on and the off colour alike, and hovering still brightens it.
    auto background = backgroundColourOverride.value_or (colours.background (on));
    if (highlighted)
        background = background.brighter (0.4f);

    if (! noBackground)
    {
        g.setColour (background);
        if (roundBackground)
            g.fillEllipse (0.0f, 0.0f, w, h);
        else
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    }

    const auto& icon = lightTheme() ? (on ? lightIconOn : lightIconOff) : (on ? darkIconOn : darkIconOff);
    const float s = iconScale * h;
    const auto text = getButtonText();
    const float m = juce::jmin (w, h);

    // With a text the icon is centred in a square at the right end, otherwise in the whole button.
    // For 120 x 24 and a scale of 0.75, s is 18 and m is 24, so the icon sits at x = 96 + 3 = 99
    // and y = 3.
    juce::Point<float> place (text.isNotEmpty() ? (w - m) + (m - s) / 2.0f : (w - s) / 2.0f, (h - s) / 2.0f);
    place += iconOffset;
    drawIcon (g, icon, { place.x, place.y, s, s }, highlighted ? 0.5f : 1.0f);

    if (text.isNotEmpty())
    {
        g.setColour (getThemeColour (41, 20));
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        auto area = juce::Rectangle<float> (0.0f, 0.0f, w - m, h);
        // The text starts a quarter of the height in and ends where the icon's square begins: at
        // 120 x 24 it runs from 6 to 96.
        area.removeFromLeft (juce::jmin (w - m, h / 4.0f));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
IconComponent::IconComponent (const juce::String& name, juce::Colour lightColour, juce::Colour darkColour)
    : iconName (name),
      lightIcon (fetchIcon (name, lightColour)),
      darkIcon (fetchIcon (name, darkColour))
{
}

void IconComponent::paint (juce::Graphics& g)
{
    drawIcon (g, lightTheme() ? lightIcon : darkIcon, getLocalBounds().toFloat(), 1.0f);
}

//==============================================================================
LegacyIconButton::LegacyIconButton()
    : juce::Button ("IconButton")
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0x0FFFFFFF));
    setColour (juce::TextButton::buttonOnColourId, getThemeColour (42));
    setTriggeredOnMouseDown (true);
}

// Fills the background, then fits the path into the inset area with its proportions kept. Being
// pressed takes precedence over hovering, so a held button shrinks its icon but does not take the
// hover colour.
void LegacyIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();

    if (transparentBackground)
        g.fillAll (juce::Colour (0x00FFFFFF));
    else
        g.fillAll (findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId));

    const int p = iconInset;
    // An inset larger than half the button gives an empty area, not a negative one, and then only
    // the background is drawn.
    auto area = juce::Rectangle<int> (p, p, juce::jmax (getWidth() - 2 * p, 0), juce::jmax (getHeight() - 2 * p, 0));
    const auto base = on && useOnColour ? iconOnColour : iconColour;
    auto colour = base;

    if (down)
    {
        // Takes 4 percent off each side, cut to whole pixels: 60 wide loses 2 on each side and
        // becomes 56, while 24 wide gives 0 and does not shrink.
        area = area.reduced ((int) (area.getWidth() * 0.04f), (int) (area.getHeight() * 0.04f));
    }
    else if (highlighted)
    {
        colour = useHoverColour ? iconHoverColour : base.brighter (0.4f);
    }

    if (iconPath.isEmpty() || area.isEmpty())
        return;

    g.setColour (colour);
    g.fillPath (iconPath, iconPath.getTransformToScaleToFit (area.toFloat(), true, juce::Justification::centred));
}

//==============================================================================
ThemeToggleButton::ThemeToggleButton()
    : juce::Button ("ThemeToggleButton"),
      sunDim (fetchIcon ("sunny_24px", getThemeColour (37))),
      sunBlack (fetchIcon ("sunny_24px", juce::Colours::black)),
      moonDim (fetchIcon ("brightness_2_24px", getThemeColour (25))),
      moonWhite (fetchIcon ("brightness_2_24px", juce::Colours::white))
{
    // The theme itself is the state of this switch, so a click must not flip the button's own
    // toggle state, which paintButton() uses only to choose the background colour.
    setClickingTogglesState (false);
    onClick = [this]
    {
        setUITheme (currentUITheme == 0 ? 1 : 0);
        repaint();
    };
}

void ThemeToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto colours = getButtonStyleColours (getComponentStyle (*this));
    auto active = colours.background (getToggleState());
    if (highlighted)
        active = active.brighter (0.4f);

    const bool light = lightTheme();
    const float w = (float) getWidth(), h = (float) getHeight();
    // The sun segment is a square of side m and the moon segment takes the remaining width. At 60
    // x 30 they meet at x = 30, with 15 pixel icons centred at 15 and 45.
    const float m = juce::jmin (w, h);

    juce::Path left, right;
    // Only the outer corners are rounded, so the two segments join in a straight edge.
    left.addRoundedRectangle (0.0f, 0.0f, m, h, 2.0f, 2.0f, true, false, true, false);
    right.addRoundedRectangle (m, 0.0f, w - m, h, 2.0f, 2.0f, false, true, false, true);

    // The segment of the current theme takes the style's background, brightened under the mouse;
    // the other keeps a plain theme colour.
    g.setColour (light ? active : getThemeColour (33));
    g.fillPath (left);
    g.setColour (light ? getThemeColour (23) : active);
    g.fillPath (right);

    const float opacity = highlighted ? 0.5f : 1.0f;
    const float side = h / 2.0f;
    drawIcon (g, light ? sunBlack : sunDim,
              juce::Rectangle<float> (side, side).withCentre ({ m / 2.0f, h / 2.0f }), opacity);
    drawIcon (g, light ? moonDim : moonWhite,
              juce::Rectangle<float> (side, side).withCentre ({ m + (w - m) / 2.0f, h / 2.0f }), opacity);
}

//==============================================================================
const juce::Identifier NewVersionButton::productPageSetting { "ProductPageUrl" };

// The address is read once, here, so a later change of the setting does not reach a button that
// already exists.
NewVersionButton::NewVersionButton()
    : productPageUrl (ApplicationHooks::getSetting (productPageSetting, juce::String()).toString())
{
    setClickingTogglesState (false);
    onClick = [this] { WebPageLink::open ("Product Page", productPageSetting, productPageUrl.toString (true)); };
}

void NewVersionButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto colour = getThemeColour (42);

    // True for the light theme without the mouse and for the dark theme with it.
    if (highlighted != lightTheme())
    {
        g.setColour (colour);
        g.fillRect (getLocalBounds());
        // The fill has used the theme colour, so text in that same colour would vanish.
        colour = juce::Colours::black;
    }
    else
    {
        g.setColour (colour);
        g.drawRect (getLocalBounds(), 1);
    }

    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText ("NEW VERSION AVAILABLE", getLocalBounds(), juce::Justification::centred, true);
}
