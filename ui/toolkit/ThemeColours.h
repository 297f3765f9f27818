#pragma once

#include "model/PaletteColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The theme: every colour of the interface comes from here.

    Components keep no colours of their own. While painting they read `currentUITheme`
    and ask getThemeColour() for one id in the light theme and another in the dark
    theme (text is 41 in the light theme, 20 in the dark one). setUITheme() switches,
    stores the choice in the settings, re-applies the look and feel's colours and
    repaints every window. Message thread only.
*/

/** 1 for the light theme, 0 (the default) for the dark theme. Written only by setUITheme(). */
extern int currentUITheme;

/** Theme colour ids: 0 to 19 are the palettes' base colours, 20 to 30 and 31 to 41 two
    grey ramps from light to dark and dark to light, 42 the accent (the only one that
    follows the theme), 43 mute red, 44 green, 45 to 48 palette accents. Any other id
    gives white. */
juce::Colour getThemeColour (int id);

/** Shorthand for the common pattern: id `light` in the light theme, `dark` otherwise. */
juce::Colour getThemeColour (int light, int dark);

/** The style names a button carries in its "style" property, and a text box's styles. */
extern const juce::String ButtonStylePrimary;
extern const juce::String ButtonStyleSecondary;
extern const juce::String ButtonStylePrimaryMute;
extern const juce::String ButtonStyleSecondaryMute;
extern const juce::String ButtonStyleTranslucentSolo;
extern const juce::String ButtonStyleTranslucentMute;
extern const juce::String ButtonStyleBlackIcon;
extern const juce::String TextBoxStylePrimary;
extern const juce::String TextBoxStyleOutlined;

/** The component property that holds a button's style name. */
extern const juce::Identifier styleProperty;

/** The colours of one button style: dark theme off/on background and off/on icon, then
    the same four for the light theme. */
struct ButtonStyleColours
{
    juce::Colour backgroundOff, backgroundOn, iconOff, iconOn;
    juce::Colour lightBackgroundOff, lightBackgroundOn, lightIconOff, lightIconOn;

    /** The background for the toggle state in the current theme. */
    juce::Colour background (bool on) const noexcept;

    /** The icon or text colour for the toggle state in the current theme. */
    juce::Colour icon (bool on) const noexcept;
};

/** The colours of a style name (exact, case-sensitive match); any other name gives the
    Primary colours. */
ButtonStyleColours getButtonStyleColours (const juce::String& styleName);

/** The text of the component's "style" property; empty when it has none. */
juce::String getComponentStyle (const juce::Component& component);

/** Switches the theme (0 dark, 1 light): stores "UITheme" in the settings when there is
    a settings store, re-applies the colours of the default look and feel when it is a
    VorletLookAndFeel, and repaints every window on the desktop. */
void setUITheme (int theme);

/** The settings key of the theme. */
extern const juce::Identifier uiThemeSetting;

/** Tells a component and all its descendants that the look and feel changed and repaints
    them. Nothing for a null pointer. */
void repaintComponentTree (juce::Component* component);

/** The rounded panel look: an optional header with icon and bold title over a body.
    Callers usually pass their bounds reduced by 8 on every side. */
void drawPanelBackground (juce::Graphics& g, juce::Rectangle<int> area, bool withHeader,
                          const juce::String& title, const juce::String& iconName);

/** Lays the items' components out in the area in one line (no wrap), centred. The
    caller's items are not changed. */
void layoutFlexItems (const juce::Rectangle<int>& area, const juce::FlexItem* items, int numItems,
                      juce::FlexBox::Direction direction);
