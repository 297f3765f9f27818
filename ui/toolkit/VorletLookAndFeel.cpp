/*
 * Draws JUCE's standard widgets in the program's theme and sets every font in Inter. Colours take
 * two routes: applyThemeColours() copies a table of light and dark values into the look and feel's
 * colour ids, and some drawing methods ask getThemeColour() directly while painting. The first
 * kind stays as it was until applyThemeColours() runs again, the second follows a theme switch at
 * the next repaint. makeDefault() installs the object for the whole program, after which JUCE
 * calls the drawing methods as components paint and getTypefaceForFont() when it needs a typeface.
 */
#include "ui/toolkit/VorletLookAndFeel.h"

#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

#include <VorletFonts.h>

namespace
{
    // A colour id's value in each theme: theme colour ids, or fixed ARGB values.
    struct ThemedColour
    {
        int colourId;
        juce::int64 light, dark;   // 0 ... 255: theme colour id; larger: ARGB
    };

    // Lifts an ARGB value above the 32-bit range so that it can't be mistaken for a theme colour
    // id. Without the offset, transparent black (0) would read as theme colour 0.
    constexpr juce::int64 argb (juce::uint32 value)   { return (juce::int64) value + 0x100000000LL; }

    // Undoes the offset of argb() or looks up a theme id. argb (0x1AFFFFFF) is stored as
    // 0x11AFFFFFF and comes back as 0x1AFFFFFF, while 41 lies below the limit and goes to
    // getThemeColour().
    juce::Colour resolve (juce::int64 value)
    {
        return value >= 0x100000000LL ? juce::Colour ((juce::uint32) (value - 0x100000000LL))
                                      : getThemeColour ((int) value);
    }

    using namespace juce;

    // One row for each colour id: the id, its light value, its dark value. Ids without a row, such
    // as those of ProgressBar and ToggleButton, keep what the JUCE base class gave them and don't
    // change with the theme. A fixed colour must be wrapped in argb(), or it is taken for a theme
    // id.
    const ThemedColour themedColours[] = {
        { TextButton::buttonColourId,                  29, 37 },
        { TextButton::buttonOnColourId,                42, 42 },
        { TextButton::textColourOffId,                 41, 20 },
        { TextButton::textColourOnId,                  41, 20 },
        { AlertWindow::backgroundColourId,             27, 34 },
        { ResizableWindow::backgroundColourId,         25, 31 },
        { AlertWindow::textColourId,                   41, 20 },
        { ListBox::backgroundColourId,                 argb (0x00000000), argb (0x00000000) },
        { ListBox::textColourId,                       argb (0xFFFFFFFF), argb (0xFFFFFFFF) },
        { Label::textColourId,                         41, 20 },
        { Label::textWhenEditingColourId,              argb (0xFF000000), argb (0xFF000000) },
        { Label::outlineWhenEditingColourId,           42, 42 },
        { Label::backgroundWhenEditingColourId,        argb (0x00000000), argb (0x00000000) },
        { ComboBox::textColourId,                      41, 20 },
        { ComboBox::outlineColourId,                   41, 20 },
        { ComboBox::arrowColourId,                     41, 20 },
        { ScrollBar::thumbColourId,                    23, 38 },
        { Slider::thumbColourId,                       42, 42 },
        { Slider::textBoxBackgroundColourId,           argb (0x00000000), argb (0x00000000) },
        { Slider::textBoxOutlineColourId,              41, 20 },
        { Slider::textBoxTextColourId,                 41, 20 },
        { Slider::textBoxHighlightColourId,            42, 42 },
        { Slider::backgroundColourId,                  22, 36 },
        { Slider::rotarySliderFillColourId,            42, 42 },
        { PropertyComponent::labelTextColourId,        argb (0xFFFFFFFF), argb (0xFFFFFFFF) },
        { PropertyComponent::backgroundColourId,       argb (0x00000000), argb (0x00000000) },
        { TooltipWindow::backgroundColourId,           argb (0x00000000), argb (0x00000000) },
        { TooltipWindow::textColourId,                 41, 20 },
        { TextEditor::backgroundColourId,              29, 37 },
        { TextEditor::outlineColourId,                 35, 28 },
        { TextEditor::focusedOutlineColourId,          42, 42 },
        { TextEditor::textColourId,                    41, 20 },
        { TextEditor::highlightColourId,               42, 42 },
        { TextEditor::shadowColourId,                  argb (0x00000000), argb (0x00000000) },
        { TableHeaderComponent::textColourId,          41, 20 },
        { TableHeaderComponent::highlightColourId,     argb (0x1AFFFFFF), argb (0x1AFFFFFF) },
        { PopupMenu::highlightedBackgroundColourId,    28, 35 },
        { PopupMenu::textColourId,                     41, 20 },
        { PopupMenu::highlightedTextColourId,          41, 20 },
        { PopupMenu::headerTextColourId,               41, 20 },
        { FileChooserDialogBox::titleTextColourId,     41, 20 },
        { FileBrowserComponent::currentPathBoxBackgroundColourId, 29, 37 },
        { FileBrowserComponent::currentPathBoxTextColourId,       41, 20 },
        { FileBrowserComponent::currentPathBoxArrowColourId,      41, 20 },
        { FileBrowserComponent::filenameBoxBackgroundColourId,    29, 37 },
        { FileBrowserComponent::filenameBoxTextColourId,          41, 20 },
        { DirectoryContentsDisplayComponent::textColourId,            41, 20 },
        { DirectoryContentsDisplayComponent::highlightColourId,       42, 42 },
        { DirectoryContentsDisplayComponent::highlightedTextColourId, 41, 41 },
    };

    // Adding or removing a row stops the build until this count is changed with it.
    static_assert (sizeof (themedColours) / sizeof (themedColours[0]) == 49, "49 themed colour ids");

    // The area for a one pixel outline. A stroke is centred on its path, so the half pixel inset
    // keeps it sharp and inside the component: for a width of 100 the path runs from 0.5 to 99.5
    // and the stroke covers 0 to 100. A width or height of 0 gives an empty size, not a negative
    // one.
    juce::Rectangle<float> insetRectangle (int width, int height)
    {
        return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
    }

    juce::Font plainFont (float height)    { return juce::Font (height, juce::Font::plain); }
    juce::Font boldFont (float height)     { return juce::Font (height, juce::Font::bold); }
}

//==============================================================================
VorletLookAndFeel::VorletLookAndFeel()
{
    // A new look and feel starts in the theme that is current now, so it can be used before any
    // theme switch.
    applyThemeColours();
}

VorletLookAndFeel::~VorletLookAndFeel() = default;

// Copies one column of the table into the look and feel. currentUITheme must already hold the new
// theme, because it picks the column here and is read again inside getThemeColour(). Any value but
// 1 takes the dark column. Only the stored colours change: components have to be told and
// repainted separately.
void VorletLookAndFeel::applyThemeColours()
{
    for (auto& c : themedColours)
        setColour (c.colourId, resolve (currentUITheme == 1 ? c.light : c.dark));
}

// JUCE keeps only a reference to the default look and feel, so the caller owns the object and must
// keep it alive while it is the default.
void VorletLookAndFeel::makeDefault (VorletLookAndFeel& lookAndFeel)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Typefaces cached under an earlier look and feel would otherwise still be used for fonts
    // already asked for, and those would not be in Inter.
    juce::Typeface::clearTypefaceCache();
    // Passes the function itself, not its present result, so the colour can be asked for again
    // after a theme switch.
    DialogWindowManager::setBackgroundColourSource (getDialogBackgroundColour);
}

// The same pair of ids fills popup menus and tooltips, so a change here should be made in
// drawPopupMenuBackground() and drawTooltip() too if they are to match.
juce::Colour VorletLookAndFeel::getDialogBackgroundColour()
{
    return getThemeColour (27, 33);
}

// Picks one of four embedded faces by looking for words inside the style name. "SemiBold" contains
// "Bold" and gives the bold face, "Bold Oblique" gives bold italic, and "Regular", an empty name
// or an unknown one gives the regular face. The search is case-sensitive, so "bold" counts as
// regular.
juce::Typeface::Ptr VorletLookAndFeel::createInterTypeface (const juce::String& styleText)
{
    const bool bold = styleText.contains ("Bold");
    const bool italic = styleText.contains ("Italic") || styleText.contains ("Oblique");

    // The regular face is the starting value, so a style that matches no branch below still has
    // valid data and size. The two must be changed together.
    const char* data = VorletFonts::InterRegular_otf;
    int size = VorletFonts::InterRegular_otfSize;

    if (bold && italic)
    {
        data = VorletFonts::InterBoldItalic_otf;
        size = VorletFonts::InterBoldItalic_otfSize;
    }
    else if (bold)
    {
        data = VorletFonts::InterBold_otf;
        size = VorletFonts::InterBold_otfSize;
    }
    else if (italic)
    {
        data = VorletFonts::InterItalic_otf;
        size = VorletFonts::InterItalic_otfSize;
    }

    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

//==============================================================================
bool VorletLookAndFeel::areScrollbarButtonsVisible()
{
    return false;
}

// Draws the thumb alone, without a track. A thumb size of 0 leaves the path empty, so the fill and
// the stroke below paint nothing.
void VorletLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool isMouseDown)
{
    juce::Path thumb;

    if (thumbSize > 0)
    {
        const float t = (float) (isScrollbarVertical ? width : height);
        // A quarter of the bar's thickness is left free on each side of the thumb. A bar 8 wide
        // has a margin of 2 and a thumb 4 wide, and the corner radius of 2 below is half of that,
        // which makes the ends round.
        const float i = 0.25f * t;
        const auto r = isScrollbarVertical
                         ? juce::Rectangle<float> ((float) x + i, (float) thumbStartPosition + i,
                                                   (float) width - 2 * i, (float) thumbSize - 2 * i)
                         : juce::Rectangle<float> ((float) thumbStartPosition + i, (float) y + i,
                                                   (float) thumbSize - 2 * i, (float) height - 2 * i);
        thumb.addRoundedRectangle (r, 0.5f * (t - 2 * i));
    }

    // Asked of the bar, not of this object, so a colour set on a single scroll bar wins over the
    // table.
    auto c = bar.findColour (juce::ScrollBar::thumbColourId);
    const bool active = isMouseOver || isMouseDown;
    // Hovering or dragging doubles the alpha. The limit keeps the result within a byte: 128 would
    // become 256 and wrap to 0. An opaque thumb stays at 255 and shows the state only through its
    // stronger outline.
    if (active)
        c = c.withAlpha ((juce::uint8) juce::jmin (255, 2 * (int) c.getAlpha()));

    g.setColour (c);
    g.fillPath (thumb);
    g.setColour (c.contrasting (active ? 0.2f : 0.1f));
    g.strokePath (thumb, juce::PathStrokeType (1.0f));
}

juce::Typeface::Ptr VorletLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Every font is Inter, whatever typeface name it asks for; its style picks the face.
    return createInterTypeface (font.getTypefaceStyle());
}

//==============================================================================
void VorletLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The colour JUCE passes in is ignored: the button's "style" property decides, and a button
    // without one gets the Primary colours. drawButtonText() makes the same lookup, so background
    // and text come from one style.
    const auto colours = getButtonStyleColours (getComponentStyle (button));
    auto c = colours.background (button.getToggleState());

    if (button.isEnabled())
    {
        // Pressed is tested first because a pressed button is normally under the mouse as well.
        // Each brighter (0.4f) divides a channel's distance to 255 by 1.4: a channel at 115
        // becomes 155 when highlighted and about 183 when pressed. A disabled button keeps its
        // plain colour.
        if (shouldDrawButtonAsDown)
            c = c.brighter (0.4f).brighter (0.4f);
        else if (shouldDrawButtonAsHighlighted)
            c = c.brighter (0.4f);
    }

    g.setColour (c);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 2.0f);
}

juce::Font VorletLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return plainFont (12.0f);
}

void VorletLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    const auto colours = getButtonStyleColours (getComponentStyle (button));
    auto c = colours.icon (button.getToggleState());

    // withBrightness() sets the brightness instead of scaling it, so highlighting darkens white
    // text to 0.8 and lightens black text to 0.8. The order matters: when both conditions hold,
    // the highlight's value replaces the disabled one.
    if (! button.isEnabled())
        c = c.withBrightness (0.5f);
    if (shouldDrawButtonAsHighlighted)
        c = c.withBrightness (0.8f);

    g.setColour (c);
    // Goes through getTextButtonFont() so that the drawn text has the same font as the one JUCE
    // measures a button with.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void VorletLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Text and tick box scale with the height until the font reaches 15. A button 16 high has a
    // font of 12 and a tick area of 13.2, placed 1.4 from the top; from a height of 20 up both
    // sizes stay the same.
    const float fontSize = juce::jmin (15.0f, 0.75f * (float) button.getHeight());
    const float tickSize = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);
    // Must follow setColour(), which would replace the opacity again. Only the text fades when
    // disabled, since drawTickBox() ignores the enabled flag.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts after the tick area plus 10 pixels, at 23 for a height of 16. The limits
    // keep a very narrow button from giving up more width than it has.
    auto textArea = button.getLocalBounds();
    textArea.removeFromLeft (juce::jmin (textArea.getWidth(), juce::roundToInt (tickSize) + 10));
    textArea.removeFromRight (juce::jmin (textArea.getWidth(), 2));
    g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centredLeft, 10);
}

// The box takes its colour from the theme directly, so colours set on the component don't affect
// it. The enabled, highlighted and pressed flags are ignored as well.
void VorletLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                     bool ticked, bool, bool, bool)
{
    // Truncating to whole pixels keeps the lines sharp. With the 13.2 area of a button 16 high,
    // the box is 10 wide and starts at 4 + (13 - 10) / 2 = 5.
    const int box = (int) (0.8f * w);
    const int left = (int) x + ((int) w - box) / 2;
    const int top = (int) y + ((int) h - box) / 2;

    g.setColour (getThemeColour (41, 20));
    g.drawRect (left, top, box, box, 1);

    // The mark leaves 3 pixels free on every side, so a box of 10 gets a square of 4. A box of 6
    // or less has no room and shows no mark.
    if (ticked)
        g.fillRect (left + 3, top + 3, juce::jmax (box - 6, 0), juce::jmax (box - 6, 0));
}

void VorletLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    g.fillAll (button.findColour (on ? juce::DrawableButton::backgroundOnColourId
                                     : juce::DrawableButton::backgroundColourId));

    // Only this style has a caption under its image; for the others the background is all that is
    // drawn here.
    if (button.getStyle() != juce::DrawableButton::ImageAboveTextLabel)
        return;

    // The caption takes a quarter of the height, 16 at most: a button 40 high has a strip of 10,
    // from 29 to 39, with one pixel left below. When the quarter rounds to 0 no text is drawn.
    const int labelHeight = juce::jmin (16, juce::roundToInt (0.25f * (float) button.getHeight()));
    if (labelHeight < 1)
        return;

    g.setFont (plainFont (12.0f));
    auto colour = button.findColour (on ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.drawFittedText (button.getButtonText(), 2, button.getHeight() - labelHeight - 1,
                      button.getWidth() - 4, labelHeight, juce::Justification::centred, 1);
}

//==============================================================================
juce::Font VorletLookAndFeel::getAlertWindowTitleFont()    { return boldFont (16.0f); }
juce::Font VorletLookAndFeel::getAlertWindowMessageFont()  { return plainFont (14.0f); }
juce::Font VorletLookAndFeel::getAlertWindowFont()         { return plainFont (14.0f); }

void VorletLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& textToShow)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);

    // A negative progress (JUCE's indeterminate state) draws no bar.
    const int barWidth = (int) juce::jlimit (0.0, (double) juce::jmax (width - 2, 0), progress * (width - 2));
    g.setColour (foreground);
    g.fillRect (1, 1, barWidth, height - 2);

    if (textToShow.isNotEmpty())
    {
        // Centred text can lie partly on the filled bar and partly on the background, so its
        // colour is chosen to stand out against both.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont (0.6f * (float) height);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void VorletLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Uses the same rectangle and corner radius as drawTextEditorOutline(), so the fill doesn't
    // show outside the outline's corners. Change both together.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (insetRectangle (width, height), 2.0f);
}

void VorletLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor has no outline at all, only its background.
    if (! editor.isEnabled())
        return;

    const auto shadow = editor.findColour (juce::TextEditor::shadowColourId);

    // Passing true also counts focus held by a child of the editor. A read-only editor keeps the
    // plain outline even with the focus, since nothing can be typed into it.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRoundedRectangle (insetRectangle (width, height), 2.0f, 1.0f);
        g.setOpacity (1.0f);
        const auto bevel = shadow.withMultipliedAlpha (0.75f);
        // The table makes the shadow colour transparent, so the bevel appears only where an editor
        // or its parents set another one. The extra 2 in height moves its lower edge past the
        // bottom of the editor.
        drawBevel (g, 0, 0, width, height + 2, 4, bevel, bevel);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (insetRectangle (width, height), 2.0f, 1.0f);
        g.setOpacity (1.0f);
        drawBevel (g, 0, 0, width, height + 2, 3, shadow, shadow);
    }
}

void VorletLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (getThemeColour (27, 33));
}

juce::Font VorletLookAndFeel::getPopupMenuFont()
{
    return plainFont (12.0f);
}

void VorletLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (getThemeColour (29, 37));
}

void VorletLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const auto outline = box.findColour (juce::ComboBox::outlineColourId);
    g.setColour (outline);
    g.drawRoundedRectangle (insetRectangle (width, height), 2.0f, 1.0f);

    // From here on fitted text is never squeezed horizontally anywhere in the program.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    g.setFont (plainFont (12.0f));

    // A disabled box keeps its outline but loses the arrow.
    if (! box.isEnabled())
        return;

    // The arrow is requested in the outline's colour, so the two always match. Its area is at most
    // 9 wide, measured from the left of the button area. Without the icon set or the icon, the box
    // is left with its outline only.
    if (auto* icons = pexa::Icons::getInstance())
        if (auto arrow = icons->getIcon ("keyboard_arrow_down_24px", outline))
            arrow->drawWithin (g, juce::Rectangle<int> (buttonX, buttonY, juce::jmin (buttonW, 9), buttonH).toFloat(),
                               juce::RectanglePlacement::centred, 1.0f);
}

juce::Font VorletLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plainFont (12.0f);
}

void VorletLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto inset = insetRectangle (label.getWidth(), label.getHeight());
    g.setColour (label.findColour (juce::Label::backgroundColourId));
    g.fillRoundedRectangle (inset, 2.0f);

    const bool enabled = label.isEnabled();

    // While a label is being edited its text editor shows the text, so drawing it here too would
    // put it on screen twice.
    if (! label.isBeingEdited())
    {
        const float alpha = enabled ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Allows as many whole lines as fit: an area 40 high with a font of 12 gives 3. An area
        // lower than the font still gets one line.
        g.drawFittedText (labelTextToLayOut (label.getText()), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (enabled)
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    // Drawn in whichever colour was set last above, so no other setColour() may come in between.
    g.drawRoundedRectangle (inset, 2.0f, 1.0f);
}

//==============================================================================
void VorletLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // Halves the sides as integers and keeps 2 pixels free. A 40 by 40 area gives a radius of 18
    // and the ring; with a shorter side of 29, 29 / 2 - 2 = 12 is not above the limit and gives
    // the knob, so the ring starts at 30.
    const float radius = (float) (juce::jmin (width / 2, height / 2) - 2);
    const float centreX = (float) x + 0.5f * (float) width;
    const float centreY = (float) y + 0.5f * (float) height;
    const float diameter = 2.0f * radius;
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (radius > 12.0f)
    {
        juce::Path track;
        // The 0.7 is the inner radius as a part of the outer one, so at a radius of 18 the ring is
        // 5.4 thick. The filled part uses the same shape up to the current angle and must be
        // painted second, or the track would cover it.
        track.addPieSegment (centreX - radius, centreY - radius, diameter, diameter,
                             rotaryStartAngle, rotaryEndAngle, 0.7f);
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillPath (track);

        juce::Path filled;
        filled.addPieSegment (centreX - radius, centreY - radius, diameter, diameter,
                              rotaryStartAngle, angle, 0.7f);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.fillPath (filled);
        return;
    }

    const bool enabled = slider.isEnabled();
    // The mouse state shows as opacity, full when over or dragging and 0.7 otherwise. A disabled
    // knob is a fixed half-transparent grey in both themes.
    if (enabled)
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId)
                       .withAlpha (slider.isMouseOverOrDragging() ? 1.0f : 0.7f));
    else
        g.setColour (juce::Colour (0x80808080));

    juce::Path knob;
    juce::Path ring;
    ring.addEllipse (-0.4f * diameter, -0.4f * diameter, 0.8f * diameter, 0.8f * diameter);
    // createStrokedPath() replaces what its target holds, so the pointer has to be added
    // afterwards.
    juce::PathStrokeType (0.1f * diameter).createStrokedPath (knob, ring);
    knob.addLineSegment (juce::Line<float> (0.0f, 0.0f, 0.0f, -radius), 0.2f * diameter);

    // The rotation must come before the move. The other way round, the knob would swing about the
    // corner of the component instead of turning on its own centre.
    g.fillPath (knob, juce::AffineTransform::rotation (angle).translated (centreX, centreY));
}

int VorletLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Half the smaller side, limited to 5, plus 1: a slider 8 high gets 5, and one of 10 or more
    // in both directions gets the largest value, 6.
    return juce::jmin (5, slider.getHeight() / 2, slider.getWidth() / 2) + 1;
}

// The base class builds the label and the slider takes ownership of it. The colours set on the
// label override the table, including its fixed black for text being edited. They are read once,
// here; a slider makes a new text box when its look and feel changes, which brings them up to
// date.
juce::Label* VorletLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (boldFont (12.0f));
    label->setColour (juce::Label::textColourId, getThemeColour (41, 20));
    label->setColour (juce::Label::textWhenEditingColourId, getThemeColour (41, 20));
    return label;
}

// The text and the mouse position play no part: the tooltip takes the whole area it is given, and
// drawTooltip() starts the text near its top left corner.
juce::Rectangle<int> VorletLookAndFeel::getTooltipBounds (const juce::String&, juce::Point<int>,
                                                          juce::Rectangle<int> parentArea)
{
    return parentArea;
}

void VorletLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int)
{
    g.fillAll (getThemeColour (27, 33));
    g.setColour (getThemeColour (41, 20));

    // This setting is shared by the whole program. drawComboBox() makes it too, since either of
    // them may be the first to paint.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    const auto font = plainFont (12.0f);
    g.setFont (font);

    // The y value is the baseline of the first line, not its top, so the font height is added to
    // the margin: 10 + 12 = 22. Lines wrap at the width less 10 on each side, 180 for a tooltip
    // 200 wide.
    if (text.isNotEmpty())
        g.drawMultiLineText (text, 10, (int) (10.0f + font.getHeight()), juce::jmax (width - 20, 0),
                             juce::Justification::left, 0.0f);
}

void VorletLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool,
                                                         bool isMouseOver, bool isMouseDragging)
{
    // The bar is invisible until the mouse is over it or drags it.
    if (isMouseOver || isMouseDragging)
        g.fillAll (juce::Colour (0xB2FFFFFF));
}

void VorletLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    // Transparent on purpose: the header's own background shows and no separators do.
    const juce::Colour transparent (0x00FFFFFF);
    g.fillAll (transparent);

    g.setColour (transparent);
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1));
}

void VorletLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                               const juce::String& columnName, int, int width, int height,
                                               bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);

    // The press is tested first, as the mouse is usually over the column then too. With the
    // table's highlight, whose alpha is 26, hovering comes to about 16.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> area (4, 0, juce::jmax (width - 8, 0), height);

    // Either sort direction narrows the text area before the name is drawn. In a column 100 wide
    // and 24 high the area is 92 wide, the strip takes 12 and the name has 80 left.
    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        juce::Path arrow;
        const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        // The arrow is drawn fully transparent: sorted columns show no mark, yet keep its room.
        const auto strip = area.removeFromRight (juce::jmin (area.getWidth(), height / 2));
        g.setColour (juce::Colour (0x00FFFFFF));
        g.fillPath (arrow, arrow.getTransformToScaleToFit (strip.reduced (2).toFloat(), true));
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    g.setFont (plainFont (12.0f));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

void VorletLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                            const juce::String& filename, juce::Image* icon,
                                            const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                            bool isDirectory, bool isItemSelected, int,
                                            juce::DirectoryContentsDisplayComponent& list)
{
    using D = juce::DirectoryContentsDisplayComponent;
    // The list type is an interface and not itself a component, so the cast looks for the
    // component behind it. Colours set on that component are then respected; when the cast fails,
    // this look and feel's own are used.
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    auto colourOf = [&] (int id) { return listComponent != nullptr ? listComponent->findColour (id) : findColour (id); };

    if (isItemSelected)
    {
        g.setColour (colourOf (D::highlightColourId));
        g.fillRect (0, 0, width, height);
    }

    const int textX = 32;
    const auto iconArea = juce::Rectangle<float> (2.0f, 2.0f, (float) textX - 4.0f, (float) height - 4.0f);
    // Icons shrink to fit their 28 pixel column but are never enlarged.
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;

    // A valid icon for the file comes first, then the default folder or document drawing. If that
    // is null too, the space stays empty and the text keeps its place.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, 2, 2, textX - 4, height - 4, placement, false);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin (g, iconArea, placement, 1.0f);

    // Sizes and dates are read as much as names: the same colour, a smaller size.
    g.setColour (colourOf (isItemSelected ? D::highlightedTextColourId : D::textColourId));
    g.setFont (plainFont ((float) height * 0.6f));

    // Size and date need room, so they appear only in rows wider than 450, and never for folders.
    // At a width of 500 the name runs from 32 to 350, the size from 350 to 392 and the date from
    // 400 to 492.
    if (width > 450 && ! isDirectory)
    {
        const int sizeX = juce::roundToInt ((float) width * 0.7f);
        const int dateX = juce::roundToInt ((float) width * 0.8f);
        g.drawFittedText (filename, textX, 0, sizeX - textX, height, juce::Justification::centredLeft, 1);

        g.setFont (plainFont ((float) height * 0.5f));
        g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
        g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
    }
    else
    {
        g.drawFittedText (filename, textX, 0, width - textX, height, juce::Justification::centredLeft, 1);
    }
}

// The caller takes ownership of the returned button.
juce::Button* VorletLookAndFeel::createFileBrowserGoUpButton()
{
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    // The line runs from the bottom (y 100) to the top (y 0), so the arrow points up. These units
    // only set its proportions, as the button scales the image to its own size.
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath image;
    // The colour is fixed in the image at this point, so a later applyThemeColours() doesn't
    // recolour a button that already exists.
    image.setFill (findColour (juce::TextButton::textColourOffId));
    image.setPath (arrow);
    // The button copies the drawable, which is why a local one is enough.
    button->setImages (&image);
    return button;
}

void VorletLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                        int width, int height)
{
    // The open or close box takes three quarters of the height and is centred in it. At a height
    // of 20 it is 15 wide with an indent of 2.5, and the text starts at 22, which is always about
    // the height plus 2.
    const float boxSize = 0.75f * (float) height;
    const float indent = ((float) height - boxSize) * 0.5f;

    // No component is passed in, so these colours can only come from the look and feel itself.
    drawTreeviewPlusMinusBox (g, { indent, indent, boxSize, boxSize },
                              findColour (juce::ResizableWindow::backgroundColourId), isOpen, false);

    g.setColour (findColour (juce::PropertyComponent::labelTextColourId));
    g.setFont (juce::Font (0.9f * (float) height, juce::Font::bold));

    const int textX = (int) (2.0f * indent + boxSize + 2.0f);
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void VorletLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                         juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::backgroundColourId));
    // Leaves the lowest line unpainted, which separates the rows.
    // getPropertyComponentContentPosition() stops one line short for the same reason and should
    // change with it.
    g.fillRect (0, 0, width, height - 1);
}

void VorletLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int height,
                                                    juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::labelTextColourId)
                   .withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    // The font grows with the row up to a height of 24, where it reaches 15.6, and stays there for
    // taller rows.
    g.setFont (0.65f * (float) juce::jmin (height, 24));

    const auto r = getPropertyComponentContentPosition (component);
    // The name is indented by a tenth of the width, 10 at most, and takes its vertical extent from
    // the content area so that it lines up with the value beside it.
    g.drawFittedText (component.getName(), juce::jmin (component.getWidth() / 10, 10), r.getY(),
                      r.getX() - 5, r.getHeight(), juce::Justification::centredLeft, 2);
}

juce::Rectangle<int> VorletLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    // The value field is always 100 wide with 5 pixels free on its right: in a component 300 wide
    // it runs from 195 to 295. It lies fully inside the component from a width of 105 up.
    return { component.getWidth() - 105, 0, 100, component.getHeight() - 1 };
}
