/*
 * Resolves numeric colour ids and button style names to colours for the current theme, switches
 * that theme, and offers shared panel painting and flex layout. Lookups read one global theme
 * number at the moment of the call, so a colour fetched earlier goes stale on a switch. setUITheme
 * therefore changes the number first, then refreshes the look and feel, and finally walks the open
 * windows so that components fetch their colours again and repaint.
 */
#include "ui/toolkit/ThemeColours.h"

#include "model/ApplicationHooks.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/VorletLookAndFeel.h"

// 1 selects the light theme; every other value, including this initial 0, is treated as dark.
int currentUITheme = 0;

// Styles are matched by this exact text, so a component's "style" property must hold the same
// spelling and case.
const juce::String ButtonStylePrimary         { "ButtonStylePrimary" };
const juce::String ButtonStyleSecondary       { "ButtonStyleSecondary" };
const juce::String ButtonStylePrimaryMute     { "ButtonStylePrimaryMute" };
const juce::String ButtonStyleSecondaryMute   { "ButtonStyleSecondaryMute" };
const juce::String ButtonStyleTranslucentSolo { "ButtonStyleTranslucentSolo" };
const juce::String ButtonStyleTranslucentMute { "ButtonStyleTranslucentMute" };
const juce::String ButtonStyleBlackIcon       { "ButtonStyleBlackIcon" };
// getButtonStyleColours has no case for the two text box names and would answer them with the
// primary button colours.
const juce::String TextBoxStylePrimary        { "TextBoxStylePrimary" };
const juce::String TextBoxStyleOutlined       { "TextBoxStyleOutlined" };

const juce::Identifier styleProperty { "style" };
const juce::Identifier uiThemeSetting { "UITheme" };

namespace
{
    // Ids 20 to 41: two grey ramps, the same in both themes.
    const juce::uint32 greys[22] = {
        0xFFFFFFFF, 0xFF1A1A1A, 0xFF42454B, 0xFF606060, 0xFF888888, 0xFF919191,
        0xFF969696, 0xFFADADAD, 0xFFB6B6B6, 0xFFC3C3C3, 0xFFD9D9D9,
        0xFF141414, 0xFF272727, 0xFF303030, 0xFF3D3D3D, 0xFF42454B, 0xFF5F5F5F,
        0xFF747474, 0xFF878787, 0xFFB4B4B4, 0xFFD9D9D9, 0xFF000000
    };

    const juce::Colour darkAccent { 0xFFFBBB3C };
    const juce::Colour halfBlack { 0x80000000 };
    const juce::Colour clear { 0x00000000 };

    ButtonStyleColours makeStyle (juce::Colour darkOff, juce::Colour darkOn, juce::Colour darkIconOff,
                                  juce::Colour darkIconOn, juce::Colour lightOff, juce::Colour lightOn,
                                  juce::Colour lightIconOff, juce::Colour lightIconOn)
    {
        // Filled by position: the dark four, then the light four, each as background off,
        // background on, icon off, icon on. Swapping two arguments still compiles, so check the
        // order when adding a style.
        return { darkOff, darkOn, darkIconOff, darkIconOn, lightOff, lightOn, lightIconOff, lightIconOn };
    }
}

juce::Colour getThemeColour (int id)
{
    // The id less 20 is the index: 20 gives white, 33 gives 0xFF303030 and 41, the last entry,
    // gives black.
    if (id >= 20 && id <= 41)
        return juce::Colour (greys[id - 20]);

    // Ids below numPalettes double as palette numbers and give that palette's shade 300.
    if (id >= 0 && id < numPalettes)
        return getPaletteColour (id, 300);

    switch (id)
    {
        // The one id here that tests the theme itself. Elsewhere a theme difference comes from
        // passing two ids to the overload below.
        case 42: return currentUITheme == 1 ? getPaletteColour (16, 400) : darkAccent;
        case 43: return juce::Colour (0xFFF64747);
        case 44: return juce::Colour (0xFF62D02E);
        case 45:
        case 48: return getPaletteColour (8, 400);
        case 46: return getPaletteColour (19, 400);
        case 47: return getPaletteColour (11, 400);
        // An unknown id gives white, not an error.
        default: return juce::Colours::white;
    }
}

juce::Colour getThemeColour (int light, int dark)
{
    // For example, ids 27 and 33 give 0xFFADADAD in the light theme and 0xFF303030 in the dark
    // one.
    return getThemeColour (currentUITheme == 1 ? light : dark);
}

juce::Colour ButtonStyleColours::background (bool on) const noexcept
{
    // The set carries the colours of both themes and the choice falls at this call, so a stored
    // set follows a theme switch.
    if (currentUITheme == 1)
        return on ? lightBackgroundOn : lightBackgroundOff;
    return on ? backgroundOn : backgroundOff;
}

juce::Colour ButtonStyleColours::icon (bool on) const noexcept
{
    if (currentUITheme == 1)
        return on ? lightIconOn : lightIconOff;
    return on ? iconOn : iconOff;
}

ButtonStyleColours getButtonStyleColours (const juce::String& styleName)
{
    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;
    // Both accents are named directly. Id 42 would give the current theme's accent and put it into
    // both halves of the set.
    const auto lightAccent = getPaletteColour (16, 400);
    const auto mute = getThemeColour (43);

    // Differs from the primary style only in the light theme's off background, 26 in place of 29;
    // the two mute styles differ in the same way.
    if (styleName == ButtonStyleSecondary)
        return makeStyle (getThemeColour (37), darkAccent, white, white,
                          getThemeColour (26), lightAccent, black, black);

    if (styleName == ButtonStylePrimaryMute)
        return makeStyle (getThemeColour (37), mute, white, black,
                          getThemeColour (29), mute, black, black);

    if (styleName == ButtonStyleSecondaryMute)
        return makeStyle (getThemeColour (37), mute, white, black,
                          getThemeColour (26), mute, black, black);

    if (styleName == ButtonStyleTranslucentSolo)
        return makeStyle (halfBlack, darkAccent, white, black,
                          halfBlack, lightAccent, white, black);

    if (styleName == ButtonStyleTranslucentMute)
        return makeStyle (halfBlack, mute, white, black,
                          halfBlack, mute, white, black);

    // No background in either state, so only the black icon is seen.
    if (styleName == ButtonStyleBlackIcon)
        return makeStyle (clear, clear, black, black, clear, clear, black, black);

    // ButtonStylePrimary, and every other name.
    return makeStyle (getThemeColour (37), darkAccent, white, white,
                      getThemeColour (29), lightAccent, black, black);
}

juce::String getComponentStyle (const juce::Component& component)
{
    // A component without the property gives an empty string, which getButtonStyleColours answers
    // with the primary style.
    return component.getProperties()[styleProperty].toString();
}

void setUITheme (int theme)
{
    // Must come first: the lookAndFeelChanged handlers reached below pick their colours by this
    // number.
    currentUITheme = theme;

    // Tools and tests run without a settings store: then the switch is not stored.
    ApplicationHooks::setSetting (uiThemeSetting, theme);

    // Another kind of default look and feel fails the cast and is left as it is.
    if (auto* lookAndFeel = dynamic_cast<VorletLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        lookAndFeel->applyThemeColours();

    // The desktop lists top-level components only; their children are reached by recursion, and a
    // component outside these trees is not told of the switch.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        repaintComponentTree (desktop.getComponent (i));
}

void repaintComponentTree (juce::Component* component)
{
    // Also covers a child index that no longer exists, for which JUCE returns null.
    if (component == nullptr)
        return;

    // JUCE passes this change down to the children itself, and the loop below sends it to them
    // again, so lookAndFeelChanged overrides must tolerate repeated calls.
    component->sendLookAndFeelChange();
    component->repaint();

    // The count is read anew on every step: a child may add or remove children as it
    // hears of the change.
    for (int i = 0; i < component->getNumChildComponents(); ++i)
        repaintComponentTree (component->getChildComponent (i));
}

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<int> area, bool withHeader,
                          const juce::String& title, const juce::String& iconName)
{
    auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (withHeader)
    {
        // The header is 23 pixels high, or less when the area itself is lower, so the remaining
        // height never drops below zero for a valid area.
        const int hh = juce::jmin (h, 23);

        juce::Path header;
        header.addRoundedRectangle ((float) x, (float) y, (float) w, (float) hh, 4.0f, 4.0f,
                                    true, true, false, false);
        g.setColour (getThemeColour (29, 36));
        g.fillPath (header);

        const auto textColour = getThemeColour (22, 20);
        int textX = x + 8;
        // Centres a 12-pixel line: in a full header the offset is (23 - 12) / 2 = 5.
        const int textY = y + (hh - 12) / 2;
        // Leaves 8 pixels free on each side. Icon and gap are then taken from this width, each
        // capped by what is left, so it cannot go negative.
        int freeWidth = juce::jmax (w - 16, 0);

        if (iconName.isNotEmpty())
        {
            if (auto* icons = pexa::Icons::getInstance())
            {
                if (auto icon = icons->getIcon (iconName, textColour))
                {
                    const int iconWidth = juce::jmin (freeWidth, 12);
                    icon->drawWithin (g, juce::Rectangle<int> (textX, textY, iconWidth, 12).toFloat(),
                                      juce::RectanglePlacement::centred, 1.0f);
                    textX += iconWidth;
                    freeWidth -= iconWidth;
                }
            }

            // The gap is applied whenever an icon name was given, even if no icon was found. At a
            // width of 100 with an icon, the title starts at x + 8 + 12 + 4 = x + 24 and has 84 -
            // 12 - 4 = 68 pixels.
            const int gap = juce::jmin (freeWidth, 4);
            textX += gap;
            freeWidth -= gap;
        }

        if (title.isNotEmpty())
        {
            g.setColour (textColour);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (title, textX, textY, freeWidth, 12, juce::Justification::centredLeft, true);
        }

        y += hh;
        h -= hh;
    }

    juce::Path body;
    // Under a header the top corners stay square, so the two shapes meet without notches; alone,
    // the body rounds all four.
    body.addRoundedRectangle ((float) x, (float) y, (float) w, (float) h, 4.0f, 4.0f,
                              ! withHeader, ! withHeader, true, true);
    g.setColour (getThemeColour (27, 33));
    g.fillPath (body);
}

void layoutFlexItems (const juce::Rectangle<int>& area, const juce::FlexItem* items, int numItems,
                      juce::FlexBox::Direction direction)
{
    juce::FlexBox box;
    box.flexDirection = direction;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::center;

    // The box works on copies, so the caller's items stay unchanged; the result shows in the
    // bounds of the components tied to them.
    for (int i = 0; i < numItems; ++i)
        box.items.add (items[i]);

    box.performLayout (area.toFloat());
}
