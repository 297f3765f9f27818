/*
 * Implements the themed labels, the rounded text box and the address field, with helpers that
 * bound how much text is edited or laid out. Each label class sets its colours in
 * lookAndFeelChanged() and calls that from its constructor, so first display and theme switch
 * share one path. IPAddressLabel links a label and a juce::Value in both directions, updating the
 * label without notification so that neither direction sets off the other again.
 */
#include "ui/toolkit/Labels.h"

#include "model/TextHelpers.h"
#include "platform/PromptScope.h"
#include "ui/toolkit/ThemeColours.h"

const juce::Identifier alwaysBlackTextProperty { "always_black_text" };

namespace
{
    void setUpFixedLabel (juce::Label& label, const juce::Font& font)
    {
        label.setFont (font);
        label.setEditable (false, false, false);
        // A scale of 1 keeps JUCE from squeezing the glyphs when the text is wider than the label.
        label.setMinimumHorizontalScale (1.0f);
    }

    juce::Colour regularTextColour (const juce::Component& c)
    {
        // An unset property reads as a void var, which converts to false, so the theme colour is
        // the default. The property is read only when colours are applied: after changing it, call
        // lookAndFeelChanged().
        return (bool) c.getProperties()[alwaysBlackTextProperty] ? juce::Colours::black : getThemeColour (41, 20);
    }
}

//==============================================================================
RegularLabel::RegularLabel()
{
    setUpFixedLabel (*this, juce::Font (12.0f, juce::Font::plain));
    lookAndFeelChanged();
}

void RegularLabel::lookAndFeelChanged()
{
    setColour (textColourId, regularTextColour (*this));
}

BoldLabel::BoldLabel()
{
    setUpFixedLabel (*this, juce::Font (12.0f, juce::Font::bold));
    lookAndFeelChanged();
}

void BoldLabel::lookAndFeelChanged()
{
    setColour (textColourId, regularTextColour (*this));
}

PanelLabel::PanelLabel()
{
    setUpFixedLabel (*this, juce::Font (12.0f, juce::Font::bold));
    lookAndFeelChanged();
}

void PanelLabel::lookAndFeelChanged()
{
    setColour (textColourId, getThemeColour (22, 40));
}

//==============================================================================
TextBox::TextBox (const juce::String& s)
    : style (s)
{
    // Single click edits, double click does not, and the last false means that losing the focus
    // keeps the edit instead of discarding it.
    setEditable (true, false, false);
    setFont (juce::Font (12.0f, juce::Font::italic));
    lookAndFeelChanged();
}

void TextBox::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();

    const bool primary = style == TextBoxStylePrimary;
    // An unknown style returns before any colour is set, so colours chosen by the owner stay.
    if (! primary && style != TextBoxStyleOutlined)
        return;

    setColour (backgroundColourId, primary ? getThemeColour (29, 37) : juce::Colour (0x00000000));
    setColour (backgroundWhenEditingColourId, getThemeColour (29, 37));
    setColour (outlineColourId, primary ? getThemeColour (35, 28) : getThemeColour (41, 20));
    setColour (outlineWhenEditingColourId, getThemeColour (42));
    setColour (textColourId, getThemeColour (41, 20));
    setColour (textWhenEditingColourId, getThemeColour (41, 20));
}

void TextBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The half-pixel inset puts the centre of the 1-pixel outline on pixel centres: at width 100
    // the box runs from 0.5 to 99.5 and the line stays inside the component.
    const juce::Rectangle<float> box (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0));
    const bool editing = isBeingEdited();

    // While editing, the editor shows the background it was given.
    g.setColour (findColour (editing ? backgroundWhenEditingColourId : backgroundColourId));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (findColour (editing ? outlineWhenEditingColourId : outlineColourId));
    g.drawRoundedRectangle (box, 2.0f, 1.0f);

    const bool editable = isEditableOnSingleClick() || isEditableOnDoubleClick();
    g.setColour (editable ? findColour (textColourId) : juce::Colour (0xFF808080));
    g.setFont (getFont());
    // Draws getDisplayText(), so a subclass can show something other than the text being edited;
    // the width loses 8 pixels on each side.
    g.drawText (labelTextToLayOut (getDisplayText()), 8, 0, juce::jmax (w - 16, 0), h, juce::Justification::centredLeft, true);
}

juce::String TextBox::getDisplayText() const
{
    return getText();
}

juce::TextEditor* TextBox::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setJustification (juce::Justification::centredLeft);
    // Without a list of allowed characters this limits the length only.
    editor->setInputRestrictions (maxLineTextLength);
    return editor;
}

void limitEditedLength (juce::Label& label, int maxLength)
{
    // The editor exists only while editing, so the limit is applied each time one is shown. The
    // callback is stored in the label it refers to, and it replaces any onEditorShow set earlier.
    label.onEditorShow = [&label, maxLength]
    {
        if (auto* editor = label.getCurrentTextEditor())
            editor->setInputRestrictions (maxLength);
    };
}

//==============================================================================
juce::String labelTextToLayOut (const juce::String& text)
{
    const auto limit = (size_t) maxLaidOutLabelCharacters;
    // Counting stops one past the limit, which is enough to tell the cases apart: 4096 characters
    // give 4096 and the text is returned whole, while a megabyte gives 4097 and is cut.
    if (text.getCharPointer().lengthUpTo (limit + 1) <= limit)
        return text;

    return juce::String (text.getCharPointer(), limit);
}

//==============================================================================
void showRefusalCallOut (juce::Component& target, const juce::String& message)
{
    const juce::Font font (12.0f, juce::Font::plain);
    auto content = std::make_unique<juce::Label> (juce::String(), message);
    content->setFont (font);
    content->setJustificationType (juce::Justification::centred);
    content->setColour (juce::Label::textColourId, juce::Colours::white);
    // The width is a fifth more than the measured text, which leaves room at the sides.
    content->setSize ((int) (font.getStringWidthFloat (message) * 1.2f), 20);

    // It says why an edit of `target` was refused: it goes with `target`.
    if (auto* box = vorlet::PromptScope (&target).openCallOut (std::move (content), target.getScreenBounds()))
        box->setArrowSize (10.0f);
}

//==============================================================================
template <typename LabelType>
IPAddressLabel<LabelType>::IPAddressLabel()
{
    label.onTextChange = [this] { textEdited(); };
    label.setEditable (true, false, false);
    addAndMakeVisible (label);
    value.addListener (this);
}

// TextBox has no default constructor, so this specialisation passes it a style; the rest matches
// the general constructor and must be kept in step with it.
template <>
IPAddressLabel<TextBox>::IPAddressLabel()
    : label (TextBoxStylePrimary)
{
    label.onTextChange = [this] { textEdited(); };
    label.setEditable (true, false, false);
    addAndMakeVisible (label);
    value.addListener (this);
}

template <typename LabelType>
IPAddressLabel<LabelType>::~IPAddressLabel()
{
    // The body runs before the members are destroyed, so the listener is gone while the value
    // still exists.
    value.removeListener (this);
}

template <typename LabelType>
void IPAddressLabel<LabelType>::resized()
{
    label.setBounds (getLocalBounds());
}

template <typename LabelType>
void IPAddressLabel<LabelType>::textEdited()
{
    const auto text = label.getText();

    if (isValidIPAddress (text))
    {
        // The fall-back is updated together with the value, so a later refused edit returns to
        // this text.
        lastValidText = text;
        value = text;
        return;
    }

    // Sending a notification here would run textEdited() again, on the restored text.
    label.setText (lastValidText, juce::dontSendNotification);
    showRefusalCallOut (*this, "Must be a valid IP address");
}

template <typename LabelType>
void IPAddressLabel<LabelType>::valueChanged (juce::Value& changed)
{
    // Whatever the bound property holds is shown and becomes the fall-back.
    label.setText (changed.toString(), juce::dontSendNotification);
    // No validity check is made here: a bound value that is empty, for example, makes the
    // fall-back empty too.
    lastValidText = label.getText();
}

// The member templates are defined in this source file, so every label type in use needs an
// explicit instantiation here.
template class IPAddressLabel<PanelLabel>;
template class IPAddressLabel<TextBox>;
