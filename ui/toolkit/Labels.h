#pragma once

#include "model/TextBounds.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The toolkit's labels: fixed fonts, colours that follow the theme. Each recolours
    itself whenever the look and feel changes, which every theme switch sends. Owners
    set the text. Message thread only.
*/

/** Plain 12-point text: black in the light theme, white in the dark one; black in both
    when the component property "always_black_text" is true. */
class RegularLabel : public juce::Label
{
public:
    RegularLabel();
    void lookAndFeelChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularLabel)
};

/** As RegularLabel, in bold. */
class BoldLabel : public juce::Label
{
public:
    BoldLabel();
    void lookAndFeelChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoldLabel)
};

/** Bold 12-point text in the dimmer panel text colour. */
class PanelLabel : public juce::Label
{
public:
    PanelLabel();
    void lookAndFeelChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLabel)
};

/** The component property that keeps a label's text black in both themes. */
extern const juce::Identifier alwaysBlackTextProperty;

/** Makes the label's editor take at most `maxLength` characters, typed or pasted (it
    sets the label's onEditorShow). What an editor takes, a file gives back whole: the
    bounds are those the file reader keeps (model/TextBounds.h). */
void limitEditedLength (juce::Label& label, int maxLength = maxLineTextLength);

/** An italic 12-point field that edits on a single click, drawn as a small rounded box
    in the colours of its text box style ("TextBoxStylePrimary" or "TextBoxStyleOutlined";
    any other text leaves the colours alone). A read-only box draws its text in grey. Its
    editor takes at most maxLineTextLength characters. */
class TextBox : public juce::Label
{
public:
    explicit TextBox (const juce::String& style);

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;

    /** The text that paint() draws: the label's text. */
    virtual juce::String getDisplayText() const;

    /** The text box style; assign it and call lookAndFeelChanged() to apply it. */
    juce::String style;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextBox)
};

/** The most characters a label lays out when it paints. A label shows a line or a
    few, while a text from outside may run to megabytes: laying all of it out on every
    paint would stall the window. */
constexpr int maxLaidOutLabelCharacters = 4096;

/** The first maxLaidOutLabelCharacters characters of `text`, found without measuring
    the rest of it. */
juce::String labelTextToLayOut (const juce::String& text);

/** Shows `message` in a call-out box on the desktop pointing at `target`'s screen bounds:
    the refusal message of the entry fields. The box closes on a click elsewhere. */
void showRefusalCallOut (juce::Component& target, const juce::String& message);

/** An editable dotted IPv4 address bound to a juce::Value. A refused edit puts back the
    last valid text and shows "Must be a valid IP address"; the value keeps its content. */
template <typename LabelType>
class IPAddressLabel : public juce::Component,
                       private juce::Value::Listener
{
public:
    IPAddressLabel();
    ~IPAddressLabel() override;

    void resized() override;

    LabelType label;
    juce::Value value;
    juce::String lastValidText;

private:
    void valueChanged (juce::Value&) override;
    void textEdited();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IPAddressLabel)
};
