#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The label of a number box: its editor takes at most 10 characters of a number. */
template <typename T>
class NumericLabel : public juce::Label
{
public:
    NumericLabel() = default;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumericLabel)
};

/** A numeric field: the number in `value` (which owners bind), shown centred in an
    editable label. A finished edit outside [minimum, maximum] is refused with a call-out
    naming the range (or `errorMessage`); whatever happens, the label then shows the
    stored value again. Owners set the range and message after construction. Message
    thread only.
*/
template <typename T>
class NumberBox : public juce::Component,
                  public juce::Value::Listener
{
public:
    NumberBox();
    ~NumberBox() override;

    /** Interprets the text of a finished edit. */
    virtual void handleTextEntry (const juce::String& text) = 0;

    void valueChanged (juce::Value&) override;
    void lookAndFeelChanged() override;
    void resized() override;

    juce::Value value;
    NumericLabel<T> label;
    T minimum;
    T maximum;
    int numberOfDecimalPlaces;
    juce::String errorMessage;

protected:
    /** The stored value as the label shows it. */
    juce::String formatValue() const;

    /** The refusal call-out with `errorMessage` or the generated range message. */
    void refuse();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberBox)
};

/** A whole-number field; entries are read as 64-bit numbers, so text beyond the 32-bit
    range is refused as out of range rather than wrapped. */
class IntegerNumberBox : public NumberBox<int>
{
public:
    IntegerNumberBox() = default;
    void handleTextEntry (const juce::String& text) override;
};

/** A decimal field; "1,5" reads as 1, and text that does not parse reads as 0. */
class FloatNumberBox : public NumberBox<float>
{
public:
    FloatNumberBox() = default;
    void handleTextEntry (const juce::String& text) override;
};
