/*
 * Paints the piano keys and turns a key release into a note change in the shared keyboard state.
 * The colours set in lookAndFeelChanged are read back by the two drawing methods, which pick a
 * fill in a fixed order: pressed or plain, then hover, then highlight. A release runs mouseUpOnKey
 * and toggleNote, which sends a MIDI message into the state, so whoever listens to the state
 * learns of the click. No note is stored here; `highlightedNote` is read at paint time.
 */
#include "ui/instruments/MidiNoteSelectorComponent.h"

#include "ui/toolkit/ThemeColours.h"

namespace
{
    constexpr double hoverFactor = 0.7142857;

    juce::Path keyShape (juce::Rectangle<float> area)
    {
        // Square top, both bottom corners rounded with radius 4.
        juce::Path p;
        p.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 4.0f, 4.0f,
                               false, false, true, true);
        return p;
    }
}

MidiNoteSelectorComponent::MidiNoteSelectorComponent (juce::MidiKeyboardState& s)
    : juce::MidiKeyboardComponent (s, horizontalKeyboard),
      state (s)
{
    setKeyWidth (16.0f);
    setAvailableRange (0, 127);
    setOctaveForMiddleC (3);
    setLowestVisibleKey (48);
    // The base constructor cannot reach this class's override, so the colours are applied here
    // once by hand.
    lookAndFeelChanged();
}

void MidiNoteSelectorComponent::lookAndFeelChanged()
{
    juce::MidiKeyboardComponent::lookAndFeelChanged();

    const bool light = currentUITheme == 1;
    // Transparent, so that the rounded corners painted by drawWhiteNote show what lies behind the
    // keyboard instead of a white block.
    setColour (whiteNoteColourId, juce::Colours::transparentBlack);
    // A transparent line colour makes drawWhiteNote skip its separators; the gap between keys
    // comes from its narrowed fill.
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour (keyDownOverlayColourId, getThemeColour (42));
    setColour (upDownButtonBackgroundColourId, getThemeColour (light ? 29 : 36));
    setColour (upDownButtonArrowColourId, getThemeColour (light ? 41 : 20));
    repaint();
}

juce::Colour MidiNoteSelectorComponent::lightenedForHover (juce::Colour c)
{
    // Scales the distance to 255 and drops the fraction: 115 is 140 away, which becomes about 100,
    // giving 155. 255 stays 255.
    const auto lighten = [] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) * hoverFactor); };
    return juce::Colour (lighten (c.getRed()), lighten (c.getGreen()), lighten (c.getBlue()), c.getAlpha());
}

juce::Colour MidiNoteSelectorComponent::darkenedForHover (juce::Colour c)
{
    // Scales the value itself and drops the fraction, so a hovered white key goes from 255 to 182
    // in each channel.
    const auto darken = [] (juce::uint8 v) { return (juce::uint8) (v * hoverFactor); };
    return juce::Colour (darken (c.getRed()), darken (c.getGreen()), darken (c.getBlue()), c.getAlpha());
}

void MidiNoteSelectorComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                               bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    juce::Colour fill;

    if (isDown)
    {
        // A pressed key is lightened twice under the pointer, a black key only once.
        fill = findColour (keyDownOverlayColourId);
        if (isOver)
            fill = lightenedForHover (lightenedForHover (fill));
    }
    else
    {
        fill = juce::Colours::white;
        if (isOver)
            fill = darkenedForHover (fill);
    }

    // Tested last, so the highlight replaces the pressed and hover colours alike.
    if (note == highlightedNote)
        fill = getThemeColour (44);

    g.setColour (fill);
    // Half a pixel is left free on either side, which makes a gap of one pixel between
    // neighbouring white keys.
    g.fillPath (keyShape ({ area.getX() + 0.5f, area.getY(), area.getWidth() - 1.0f, area.getHeight() }));

    const auto text = getWhiteNoteText (note);

    if (text.isNotEmpty())
    {
        g.setColour (textColour);
        // At the key width of 16 the first term is 14.4, so the limit of 10 applies; only keys
        // narrower than about 11 shrink the text.
        g.setFont (juce::Font (juce::jmin (getKeyWidth() * 0.9f, 10.0f)));

        if (getOrientation() == horizontalKeyboard)
            g.drawText (text, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
        else if (getOrientation() == verticalKeyboardFacingLeft)
            g.drawText (text, area.reduced (2.0f), juce::Justification::centredLeft, false);
        else
            g.drawText (text, area.reduced (2.0f), juce::Justification::centredRight, false);
    }

    if (! lineColour.isTransparent() && getOrientation() == horizontalKeyboard)
    {
        g.setColour (lineColour);
        g.fillRect (area.withWidth (1.0f));

        if (note == getRangeEnd())
            g.fillRect (area.expanded (1.0f, 0).removeFromRight (1.0f));
    }
}

void MidiNoteSelectorComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                               bool isDown, bool isOver, juce::Colour noteFillColour)
{
    auto fill = isDown ? findColour (keyDownOverlayColourId) : noteFillColour;

    if (isOver)
        fill = lightenedForHover (fill);

    if (note == highlightedNote)
        fill = getThemeColour (44);

    g.setColour (fill);
    g.fillPath (keyShape (area));
}

void MidiNoteSelectorComponent::toggleNote (int note)
{
    // Must come before the state is asked, because `note` is used as a MIDI note number from here
    // on.
    if (! juce::isPositiveAndBelow (note, 128))
        return;

    // Through the state's handling of an incoming message, which updates the state and
    // tells its listeners.
    const auto message = state.isNoteOn (1, note) ? juce::MidiMessage::noteOff (1, note, (juce::uint8) 0)
                                                  : juce::MidiMessage::noteOn (1, note, (juce::uint8) 127);
    // Listeners are called before this returns. Only channel 1 decides the direction: a note held
    // on another channel alone is switched on here.
    state.processNextMidiEvent (message);
}

void MidiNoteSelectorComponent::mouseUpOnKey (int note, const juce::MouseEvent&)
{
    toggleNote (note);
}
