/*
 * Turns text typed into a label into a range-checked number and back. A finished edit goes from
 * the label's onTextChange to the subclass's handleTextEntry, which parses it and either stores it
 * in the bound value or calls refuse. Changes made by an owner arrive through valueChanged. Both
 * routes end in formatValue, so the label shows the stored number, not the typed text.
 */
#include "ui/toolkit/NumberBoxes.h"

#include "model/TextHelpers.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdio>
#include <limits>
#include <type_traits>

namespace
{
    // The general notation with at most six significant digits (as printf's %g).
    juce::String general (double v)
    {
        // Gives "0.5" for 0.5 and "1.23457e+06" for 1234567; 32 characters are ample for six
        // digits, sign and exponent.
        char text[32];
        std::snprintf (text, sizeof (text), "%g", v);
        return text;
    }

    juce::String formatBound (int v)     { return juce::String (v); }
    juce::String formatBound (float v)   { return general ((double) v); }
}

template <typename T>
juce::TextEditor* NumericLabel<T>::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setJustification (juce::Justification::centred);
    // This filters characters, not their order: "1-2" can still be typed, so handleTextEntry has
    // to cope with it.
    editor->setInputRestrictions (10, std::is_same<T, int>::value ? "-0123456789" : "-0123456789.");
    return editor;
}

//==============================================================================
template <typename T>
NumberBox<T>::NumberBox()
    : minimum (std::numeric_limits<T>::lowest()),
      maximum (std::numeric_limits<T>::max()),
      numberOfDecimalPlaces (std::is_same<T, int>::value ? 0 : 2)
{
    value = 0;

    // A single click opens the editor, and losing focus commits the text instead of discarding it.
    label.setEditable (true, false, false);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
    label.setFont (juce::Font (12.0f, juce::Font::plain));
    lookAndFeelChanged();
    label.onTextChange = [this] { handleTextEntry (label.getText()); };

    // Registered after the first value is set: a new box shows no text until its value
    // changes or is bound.
    value.addListener (this);
}

template <typename T>
NumberBox<T>::~NumberBox()
{
    value.removeListener (this);
}

template <typename T>
void NumberBox<T>::valueChanged (juce::Value& changed)
{
    // Sent without notification, or the label would feed its own text back into handleTextEntry.
    if (changed.refersToSameSourceAs (value))
        label.setText (formatValue(), juce::dontSendNotification);
}

template <typename T>
void NumberBox<T>::lookAndFeelChanged()
{
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0x00000000));
    label.setColour (juce::Label::outlineColourId, getThemeColour (41, 20));
    label.setColour (juce::Label::textColourId, getThemeColour (41, 20));
}

template <typename T>
void NumberBox<T>::resized()
{
    label.setBounds (getLocalBounds());
}

template <typename T>
juce::String NumberBox<T>::formatValue() const
{
    if (std::is_same<T, int>::value)
        return juce::String ((int) value.getValue());

    const auto f = (float) (double) value.getValue();
    // With 2 places 1.5 shows as "1.50"; with 0 it is not rounded to a whole number but shows as
    // "1.5".
    return numberOfDecimalPlaces > 0 ? juce::String (f, numberOfDecimalPlaces) : general ((double) f);
}

template <typename T>
void NumberBox<T>::refuse()
{
    showRefusalCallOut (*this, errorMessage.isNotEmpty()
                                 ? errorMessage
                                 : "Values must be between " + formatBound (minimum) + " and " + formatBound (maximum));
}

// The template bodies are compiled here, so these are the number types other files can link
// against.
template class NumericLabel<int>;
template class NumericLabel<float>;
template class NumberBox<int>;
template class NumberBox<float>;

//==============================================================================
void IntegerNumberBox::handleTextEntry (const juce::String& text)
{
    auto s = text;
    // Stops at one character, so "007" becomes "7" and "00" becomes "0".
    while (s.length() >= 2 && s.startsWithChar ('0'))
        s = s.substring (1);

    // Empty or non-integer text skips the call-out; the last line simply puts the old number back.
    if (s.isNotEmpty() && isInteger (s))
    {
        // Read as 64 bits: ten digits would overflow an int, and must be refused, not wrapped.
        const auto n = s.getLargeIntValue();
        // A 64-bit integer holds any 18-digit number, but not every 19-digit one, so n counts only
        // when the text is short enough.
        const bool fits = s.length() <= 18;

        if (! fits || n < (juce::int64) minimum || n > (juce::int64) maximum)
            refuse();
        else
            value = (int) n;
    }

    // Needed even after success: typing "007" over a stored 7 changes no value, so valueChanged
    // would not tidy the text.
    label.setText (formatValue(), juce::dontSendNotification);
}

void FloatNumberBox::handleTextEntry (const juce::String& text)
{
    auto s = text;
    while (s.startsWithChar ('+'))
        s = s.substring (1);

    // An empty entry keeps the old number. The test is on the original text, so a lone "+" still
    // goes on and reads as 0.
    if (text.isNotEmpty())
    {
        // Uses the leading run of these characters: "12abc" gives 12, "abc" gives 0, which must
        // still pass the range test. Narrowing to float first makes the stored number exactly the
        // one compared.
        const auto f = (float) s.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();

        if (minimum <= f && f <= maximum)
            value = (double) f;
        else
            refuse();
    }

    label.setText (formatValue(), juce::dontSendNotification);
}
