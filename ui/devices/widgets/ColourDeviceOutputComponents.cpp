/*
 * Colour editors for device outputs: one plain colour, one colour with a number on a slider, and a
 * gradient of two colours with a number each. The base class opens a selector in a call-out and
 * passes its colour, on a change message or a flush, through takeSelectorColour() to the
 * subclass's colourPicked(). Subclasses keep the current value in fields: setValue() decodes into
 * them, and an edit updates them before it writes. Edits are found by comparing a control with its
 * field, so a late message about a change already written does nothing.
 */
#include "ui/devices/widgets/ColourDeviceOutputComponents.h"
#include "devices/DeviceOutputValue.h"
#include "platform/PromptScope.h"

namespace
{
    /** The selector shows no alpha channel: whatever alpha it reports is replaced by 0xff. */
    juce::Colour opaque (juce::Colour c)
    {
        // Only the top byte is forced: 0x80123456 becomes 0xff123456.
        return juce::Colour (c.getARGB() | 0xFF000000u);
    }
}

//==============================================================================
ColourEditorBase::~ColourEditorBase()
{
    // The call-out (and its selector) may outlive this editor: it must not call back.
    if (auto* s = selector.getComponent())
        s->removeChangeListener (this);
}

void ColourEditorBase::buttonClicked (juce::Button* button)
{
    // A new selector replaces the former one as the source of edits, even if the old call-out is
    // still on screen.
    if (auto* previous = selector.getComponent())
        previous->removeChangeListener (this);

    auto s = std::make_unique<juce::ColourSelector> (selectorFlags);
    s->setName ("background");
    // The colour is set silently and before the listener is added, so opening the selector does
    // not count as a pick.
    s->setCurrentColour (colourForButton (button), juce::dontSendNotification);
    s->setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0x00000000));
    s->setSize (300, 400);
    s->addChangeListener (this);

    // The raw pointer has to be taken here, because the unique_ptr is empty once it is moved into
    // the call-out.
    selector = s.get();
    selectorButton = button;

    // The colour is this editor's output value: the selector closes with the editor.
    vorlet::PromptScope (this).openCallOut (std::move (s), getScreenBounds());
}

void ColourEditorBase::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A closed selector makes the right-hand side null, so a null source would match it without
    // the first test. The cast is needed because the broadcaster is only one of the selector's
    // base classes.
    if (source == nullptr || source != static_cast<juce::ChangeBroadcaster*> (selector.getComponent()))
        return;

    takeSelectorColour();
}

// Reached from the change message and from a flush, in either order. If a flush has already
// written ff102030, the message that arrives later finds the button's colour equal and returns
// before writing again.
void ColourEditorBase::takeSelectorColour()
{
    auto* s = selector.getComponent();
    if (s == nullptr || selectorButton == nullptr)
        return;

    const auto colour = opaque (s->getCurrentColour());
    if (colour == colourForButton (selectorButton))
        return;   // already written (or the selector was only opened)

    colourPicked (selectorButton, colour);
    repaint();
}

void ColourEditorBase::flushPendingEdit()
{
    takeSelectorColour();
}

// The listener goes first because dismiss() closes the box asynchronously: the selector lives on
// for a moment and could still report a colour, which would then land in the newly set tree.
void ColourEditorBase::detachFromOpenEditors()
{
    if (auto* s = selector.getComponent())
    {
        s->removeChangeListener (this);

        if (auto* box = s->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    // Clearing the pointer while the selector may still exist makes getOpenSelector() return null
    // at once and leaves later flushes nothing to read.
    selector = nullptr;
    selectorButton = nullptr;
}

//==============================================================================
ColourSelectorDeviceOutputComponent::ColourSelectorDeviceOutputComponent()
{
    label.setText ("Colour", juce::dontSendNotification);
    colourButton.addListener (this);
    addAndMakeVisible (label);
    addAndMakeVisible (colourButton);
}

void ColourSelectorDeviceOutputComponent::setValue (const juce::var& value)
{
    colour = DeviceOutputValue::toColour (value);
    // Called for its side effect: resized() also copies the colour field to the button.
    resized();
}

void ColourSelectorDeviceOutputComponent::colourPicked (juce::Button*, juce::Colour c)
{
    // The field must change before the next message or flush, since takeSelectorColour() compares
    // against it to tell whether a pick is new.
    colour = c;
    colourButton.setColour (c);
    writeValue (DeviceOutputValue::fromColour (c));
}

void ColourSelectorDeviceOutputComponent::resized()
{
    colourButton.setColour (colour);
    label.setBounds (0, 0, 60, 20);
    colourButton.setBounds (110, 0, 150, 20);
}

//==============================================================================
ColourSelectorWithParameterDeviceOutputComponent::ColourSelectorWithParameterDeviceOutputComponent (const juce::String& parameterName,
                                                                                                  double minimum)
{
    label.setText ("Colour", juce::dontSendNotification);
    parameterLabel.setText (parameterName, juce::dontSendNotification);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // An interval of 0 makes the slider continuous; the two decimals set below affect only the
    // displayed text, not the value that is written.
    slider.setRange (minimum, maximum, 0.0);
    slider.setNumDecimalPlacesToDisplay (2);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    slider.setValue (minimum, juce::dontSendNotification);
    slider.onValueChange = [this] { sliderMoved(); };

    colourButton.addListener (this);

    addAndMakeVisible (label);
    addAndMakeVisible (parameterLabel);
    addAndMakeVisible (colourButton);
    addAndMakeVisible (slider);
}

void ColourSelectorWithParameterDeviceOutputComponent::setValue (const juce::var& value)
{
    const auto decoded = DeviceOutputValue::toColourAndNumber (value);
    colour = decoded.colour;
    number = decoded.number;

    // The slider shows the number within its range; the stored value is left as it is
    // until the user moves the slider.
    slider.setValue (std::isfinite (number) ? (double) number : slider.getMinimum(), juce::dontSendNotification);
    resized();
}

// The slider's double is narrowed to float before the comparison, so that a stored 0.1f shown by
// the slider compares equal to itself. A stored NaN equals nothing, so the first move replaces it.
void ColourSelectorWithParameterDeviceOutputComponent::sliderMoved()
{
    const auto moved = (float) slider.getValue();
    if (moved == number)
        return;

    number = moved;
    writeValue (DeviceOutputValue::fromColourAndNumber (colour, number));
}

void ColourSelectorWithParameterDeviceOutputComponent::flushPendingEdit()
{
    ColourEditorBase::flushPendingEdit();
}

// Writes the stored number, not the slider's. With 7 in the tree the slider stands at its limit of
// 5, and picking a colour still writes 7.
void ColourSelectorWithParameterDeviceOutputComponent::colourPicked (juce::Button*, juce::Colour c)
{
    colour = c;
    colourButton.setColour (c);
    writeValue (DeviceOutputValue::fromColourAndNumber (colour, number));
}

// Height is handed out from the top: first row, gap, second row, each taking what is left up to
// its limit. A height of 45 gives 20, 5 and 20; 30 gives 20, 5 and 5; 22 gives 20, 2 and 0. The
// outer jmax keeps gap and second row from going negative.
void ColourSelectorWithParameterDeviceOutputComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int b = juce::jmin (H, 20);
    const int g = juce::jmax (0, juce::jmin (H - b, 5));
    const int d = juce::jmax (0, juce::jmin (H - b - g, 20));
    const int L = juce::jmin (W, 100);
    const int x = L + juce::jmax (0, juce::jmin (W - L, 10));

    label.setBounds (0, 0, L, b);
    parameterLabel.setBounds (0, b + g, L, d);
    colourButton.setColour (colour);
    colourButton.setBounds (x, 0, 150, b);
    slider.setBounds (x, b + g, 150, d);
}

//==============================================================================
ColourGradientDeviceOutputComponent::ColourGradientDeviceOutputComponent()
{
    colour1Label.setText ("Colour 1", juce::dontSendNotification);
    colour2Label.setText ("Colour 2", juce::dontSendNotification);

    for (auto* l : { &value1Label, &value2Label })
    {
        l->setText ("Value", juce::dontSendNotification);
        l->setJustificationType (juce::Justification::centredRight);
    }

    valueBox1.value = 1.0f;
    valueBox2.value = 0.0f;
    valueBox1.value.addListener (this);
    valueBox2.value.addListener (this);
    colourButton1.addListener (this);
    colourButton2.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &colour1Label, &colour2Label, &value1Label, &value2Label,
                                                            &colourButton1, &colourButton2, &valueBox1, &valueBox2 })
        addAndMakeVisible (c);
}

// Unregisters while the boxes and this listener are both still whole; the boxes are destroyed only
// after this body.
ColourGradientDeviceOutputComponent::~ColourGradientDeviceOutputComponent()
{
    valueBox1.value.removeListener (this);
    valueBox2.value.removeListener (this);
}

void ColourGradientDeviceOutputComponent::setValue (const juce::var& value)
{
    const auto g = DeviceOutputValue::toGradient (value);
    colour1 = g.first;
    colour2 = g.second;
    value1 = g.firstValue;
    value2 = g.secondValue;
    // The fields have to be set by now, as resized() copies them into the boxes and buttons.
    resized();
}

// Any button other than the second counts as the first, and colourPicked() decides the same way,
// so a colour is compared with and stored in the same field.
juce::Colour ColourGradientDeviceOutputComponent::colourForButton (juce::Button* b) const
{
    return b == &colourButton2 ? colour2 : colour1;
}

void ColourGradientDeviceOutputComponent::colourPicked (juce::Button* b, juce::Colour c)
{
    if (b == &colourButton2)
        colour2 = c;
    else
        colour1 = c;

    colourButton1.setColour (colour1);
    colourButton2.setColour (colour2);
    write();
}

void ColourGradientDeviceOutputComponent::valueChanged (juce::Value&)
{
    // Value listeners hear of changes asynchronously, also of those resized() makes: only a
    // box value that differs from the stored one is an edit.
    takeBoxValues();
}

void ColourGradientDeviceOutputComponent::takeBoxValues()
{
    const auto v1 = (float) valueBox1.value.getValue();
    const auto v2 = (float) valueBox2.value.getValue();
    // NaN differs even from itself, so without the isnan tests a stored NaN would look like a new
    // edit on every message and be written again.
    const bool changed = (v1 != value1 && ! (std::isnan (v1) && std::isnan (value1)))
                      || (v2 != value2 && ! (std::isnan (v2) && std::isnan (value2)));
    if (! changed)
        return;

    value1 = v1;
    value2 = v2;
    write();
}

// Both kinds of edit may be pending. Each write carries all four fields, so the second one
// includes what the first one stored.
void ColourGradientDeviceOutputComponent::flushPendingEdit()
{
    takeBoxValues();
    ColourEditorBase::flushPendingEdit();
}

void ColourGradientDeviceOutputComponent::write()
{
    writeValue (DeviceOutputValue::fromColourGradient (colour1, colour2, value1, value2));
}

void ColourGradientDeviceOutputComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int C = juce::jmax (0, juce::jmin (H, 20));

    // Columns from the left: 60 label, 100 of which the button takes the right half, 50 "Value", 50 box.
    auto placeRow = [W] (int y, int h, juce::Component* first, juce::Component& button, juce::Component& valueLabel,
                         juce::Component& box)
    {
        // removeFromLeft() takes no more than the width that remains, so a narrow editor shrinks
        // its right-hand columns to nothing. At a width of 130 the button column is 70 wide and
        // the button takes its right 35.
        juce::Rectangle<int> row (0, y, W, h);
        const auto firstColumn = row.removeFromLeft (60);
        if (first != nullptr)
            first->setBounds (firstColumn);
        auto buttonColumn = row.removeFromLeft (100);
        button.setBounds (buttonColumn.withTrimmedLeft (buttonColumn.getWidth() / 2));
        valueLabel.setBounds (row.removeFromLeft (50));
        box.setBounds (row.removeFromLeft (50));
    };

    placeRow (0, C, &colour1Label, colourButton1, value1Label, valueBox1);

    // The second label sits a little higher than the second row of controls.
    const int labelY = C + juce::jmin (H - C, 5);
    // The second row starts 9 below the first, its label only 5. At a height of 45 the label gets
    // y 25 and height 20, the controls y 29 and height 16; from 49 upwards both are 20 high.
    const int rowY = C + juce::jmin (H - C, 9);
    placeRow (rowY, juce::jmax (0, juce::jmin (H - C - 9, 20)), nullptr, colourButton2, value2Label, valueBox2);
    colour2Label.setBounds (0, labelY, juce::jmin (W, 60), juce::jmax (0, juce::jmin (H - C - 5, 20)));

    valueBox1.value = value1;
    valueBox2.value = value2;
    colourButton1.setColour (colour1);
    colourButton2.setColour (colour2);
}
