#pragma once

#include "ui/devices/widgets/DeviceOutputComponent.h"
#include "ui/toolkit/NumberBoxes.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** What the three colour editors share: colour buttons that open a colour selector
    (no alpha) in a call-out box, and the selector's change messages.

    The call-out owns the selector and deletes it when it closes; the editor keeps only
    a SafePointer to recognise its messages, and stops listening when it is destroyed or
    re-targeted, so a selector that outlives its editor talks to nobody. Message thread.
*/
class ColourEditorBase : public DeviceOutputComponent,
                         public juce::Button::Listener,
                         private juce::ChangeListener
{
public:
    ~ColourEditorBase() override;

    /** Opens the selector for that button (as a click does). */
    void buttonClicked (juce::Button* button) override;

    /** The selector opened last, while it is open and still edits this editor; else null. */
    juce::ColourSelector* getOpenSelector() const noexcept   { return selector.getComponent(); }

    static constexpr int selectorFlags = juce::ColourSelector::showColourAtTop
                                       | juce::ColourSelector::editableColour
                                       | juce::ColourSelector::showColourspace;

protected:
    ColourEditorBase() = default;

    /** The colour the button shows now. */
    virtual juce::Colour colourForButton (juce::Button* button) const = 0;

    /** A colour picked for that button: store it and write the value. */
    virtual void colourPicked (juce::Button* button, juce::Colour colour) = 0;

    void detachFromOpenEditors() override;
    void flushPendingEdit() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void takeSelectorColour();

    juce::Component::SafePointer<juce::ColourSelector> selector;
    juce::Button* selectorButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourEditorBase)
};

/** A plain colour: the hex text of its ARGB value ("ff25cdbd"). */
class ColourSelectorDeviceOutputComponent : public ColourEditorBase
{
public:
    ColourSelectorDeviceOutputComponent();

    void setValue (const juce::var& value) override;
    void resized() override;

    RegularLabel label;
    LedColourSelectorButton colourButton;
    juce::Colour colour { 0xFF000000 };

private:
    juce::Colour colourForButton (juce::Button*) const override   { return colour; }
    void colourPicked (juce::Button*, juce::Colour c) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourSelectorDeviceOutputComponent)
};

/** A colour and a number (fade time, rate ...) set with a slider from `minimum` to 5. */
class ColourSelectorWithParameterDeviceOutputComponent : public ColourEditorBase
{
public:
    ColourSelectorWithParameterDeviceOutputComponent (const juce::String& parameterName, double minimum);

    void setValue (const juce::var& value) override;
    void resized() override;

    RegularLabel label, parameterLabel;
    LedColourSelectorButton colourButton;
    juce::Slider slider;
    juce::Colour colour { 0xFF000000 };
    float number = 0.0f;

    static constexpr double maximum = 5.0;

private:
    juce::Colour colourForButton (juce::Button*) const override   { return colour; }
    void colourPicked (juce::Button*, juce::Colour c) override;
    void sliderMoved();
    void flushPendingEdit() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourSelectorWithParameterDeviceOutputComponent)
};

/** Two colours, each with the value at which it applies. */
class ColourGradientDeviceOutputComponent : public ColourEditorBase,
                                            private juce::Value::Listener
{
public:
    ColourGradientDeviceOutputComponent();
    ~ColourGradientDeviceOutputComponent() override;

    void setValue (const juce::var& value) override;
    void resized() override;

    RegularLabel colour1Label, colour2Label, value1Label, value2Label;
    LedColourSelectorButton colourButton1, colourButton2;
    FloatNumberBox valueBox1, valueBox2;

    juce::Colour colour1 { 0xFF000000 }, colour2 { 0xFF000000 };
    float value1 = 0.0f, value2 = 0.0f;

private:
    juce::Colour colourForButton (juce::Button* b) const override;
    void colourPicked (juce::Button* b, juce::Colour c) override;
    void valueChanged (juce::Value& v) override;
    void flushPendingEdit() override;
    void takeBoxValues();
    void write();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourGradientDeviceOutputComponent)
};
