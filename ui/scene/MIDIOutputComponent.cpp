/*
 * Edits the properties of a bound MIDI output and shows the fields that suit its message type.
 * setValueTree() moves the listener and the bound values to another tree; a change in that tree,
 * whether from this form or elsewhere, comes back through valueTreePropertyChanged(). Both routes
 * end in resized(), which is more than layout: it also sets visibility, texts, the warning and the
 * shown type. It therefore has to run after a change of data even when the size stays the same.
 */
#include "ui/scene/MIDIOutputComponent.h"

#include "devices/MidiOutputDevice.h"
#include "model/UndoController.h"
#include "model/ValueConversion.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = MidiOutputIds;

MIDIOutputComponent::MIDIOutputComponent()
{
    portLabel.setText ("Output Port", juce::dontSendNotification);
    messageTypeLabel.setText ("Message Type", juce::dontSendNotification);
    channelLabel.setText ("Channel", juce::dontSendNotification);
    numberLabel.setText ("Number", juce::dontSendNotification);
    noteLengthLabel.setText ("Note Length (ms)", juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &portChooser, &messageTypeBox, &portLabel, &messageTypeLabel, &channelLabel,
                                                            &numberLabel, &noteLengthLabel, &channelBox, &numberBox, &noteLengthBox,
                                                            &nameLabel, &warningIcon })
        addAndMakeVisible (c);

    // List ids are the stored type plus 1, since a ComboBox id may not be 0: "Note On" is stored
    // as 0 with id 1, "Program Change" as 5 with id 6. The order of the texts therefore fixes the
    // meaning of stored values and must not change.
    int id = 1;
    for (auto* text : { "Note On", "Note Off", "Note with Length", "Control Change", "Pitch Bend", "Program Change" })
        messageTypeBox.addItem (text, id++);
    messageTypeBox.addListener (this);

    channelBox.minimum = 1;
    channelBox.maximum = 16;
    channelBox.errorMessage = "MIDI channel values must be between 1 and 16";
    numberBox.minimum = 0;
    numberBox.maximum = 127;
    // A starting text only; resized() replaces it to match notes or controllers.
    numberBox.errorMessage = "MIDI control change values must be between 0 and 127";
    noteLengthBox.minimum = 0;
    noteLengthBox.maximum = 100000;

    warningIcon.setAlpha (0.7f);

    auto tip = [] (int topic) { return HelpTextManager::getHelpText (topic); };
    portLabel.setTooltip (tip (77));
    portChooser.setTooltip (tip (77));
    messageTypeLabel.setTooltip (tip (78));
    messageTypeBox.setTooltip (tip (78));
    channelLabel.setTooltip (tip (79));
    channelBox.label.setTooltip (tip (79));
    numberLabel.setTooltip (tip (80));
    numberBox.label.setTooltip (tip (80));
    warningIcon.setTooltip (tip (75));
    nameLabel.setTooltip (tip (76));
}

MIDIOutputComponent::~MIDIOutputComponent()
{
    output.removeListener (this);
}

void MIDIOutputComponent::setValueTree (const juce::ValueTree& t)
{
    // The listener leaves the old tree before output is reassigned, so that later changes there no
    // longer reach this form.
    output.removeListener (this);
    output = t;
    output.addListener (this);

    auto* undo = UndoController::getInstance();
    portChooser.portName.referTo (output.getPropertyAsValue (ids::midiOutputPort, nullptr));
    channelBox.value.referTo (output.getPropertyAsValue (ids::channel, undo));
    numberBox.value.referTo (output.getPropertyAsValue (ids::midiNumber, undo));
    noteLengthBox.value.referTo (output.getPropertyAsValue (ids::noteLength, undo));
    messageType = varToInt (output[ids::messageType], 3);
    resized();
}

// A number must have a name in JUCE's table and also lie in one of the listed ranges. So 7 and 123
// count, 3 does not because it has no name, and 74 has a name but falls between the ranges.
bool MIDIOutputComponent::isSpecialController (int n)
{
    if (! juce::isPositiveAndBelow (n, 128) || juce::MidiMessage::getControllerName (n) == nullptr)
        return false;

    return n < 12 || n == 32 || (n >= 64 && n <= 69) || (n >= 96 && n <= 101) || n >= 120;
}

// Picking "Note with Length" (id 3) stores 2. The resulting property change refreshes the form, so
// nothing else is updated here.
void MIDIOutputComponent::comboBoxChanged (juce::ComboBox* box)
{
    // Only a user's pick reaches here; with nothing selected there is nothing to store.
    if (box == &messageTypeBox && output.hasType (OutputDeviceIds::MIDIOUTPUT) && messageTypeBox.getSelectedId() > 0)
        output.setProperty (ids::messageType, messageTypeBox.getSelectedId() - 1, UndoController::getInstance());
}

void MIDIOutputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier&)
{
    if (t != output)
        return;

    // Reacts to any property of the output, because both the type and the number decide what is
    // visible and which name or warning appears.
    messageType = varToInt (output[ids::messageType], 3);
    resized();
}

void MIDIOutputComponent::resized()
{
    const int t = messageType;
    const int number = varToInt (output[ids::midiNumber], 60);

    // Pitch Bend (4) and Program Change (5) show no number.
    const bool numberRow = t != 4 && t != 5;
    numberLabel.setVisible (numberRow);
    numberBox.setVisible (numberRow);

    bool warning = false;
    if (t == 3)
    {
        numberLabel.setText ("CC Number", juce::dontSendNotification);
        numberBox.errorMessage = "MIDI control change values must be between 0 and 127";
        warning = isSpecialController (number);
    }
    else
    {
        numberLabel.setText ("Note Number", juce::dontSendNotification);
        numberBox.errorMessage = "MIDI note values must be between 0 and 127";
    }
    warningIcon.setVisible (warning);

    juce::String name;
    // The last argument makes 3 the octave of middle C, so note 60 reads "C3". A controller
    // without a name leaves the text empty, which hides the label below.
    if (t < 3)
        name = juce::MidiMessage::getMidiNoteName (number, true, true, 3);
    else if (t == 3 && juce::isPositiveAndBelow (number, 128))
        if (auto* controller = juce::MidiMessage::getControllerName (number))
            name = controller;
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setVisible (t <= 3 && name.isNotEmpty());

    // Showing the stored type is no user choice: nothing is written back.
    messageTypeBox.setSelectedId (juce::isPositiveAndBelow (t, 6) ? t + 1 : 0, juce::dontSendNotification);

    const int W = getWidth();
    portLabel.setBounds (0, 10, 100, 20);
    portChooser.setBounds (110, 10, 150, 20);
    messageTypeLabel.setBounds (0, 40, 100, 20);
    messageTypeBox.setBounds (110, 40, 150, 20);
    channelLabel.setBounds (0, 70, 100, 20);
    channelBox.setBounds (110, 70, 40, 20);
    numberLabel.setBounds (0, 100, 100, 20);
    numberBox.setBounds (110, 100, 40, 20);

    // The icon takes x = 160 to 180, so the name moves right by its width.
    if (warning)
    {
        warningIcon.setBounds (160, 100, 20, 20);
        nameLabel.setBounds (180, 100, 200, 20);
    }
    else
    {
        nameLabel.setBounds (160, 100, juce::jmax (0, W - 160), 20);
    }

    const bool withLength = t == 2;
    noteLengthBox.setVisible (withLength);
    noteLengthLabel.setVisible (withLength);
    // Comes after the placement above because it narrows the name to 40 pixels to make room. The
    // length box then starts at x = 200, and its label, 10 pixels wider, is centred over it at x =
    // 195, y = 70.
    if (withLength)
    {
        nameLabel.setBounds (160, 100, 40, 20);
        noteLengthBox.setBounds (nameLabel.getRight(), numberBox.getY(), 90, 20);
        noteLengthLabel.setBounds (noteLengthBox.getX() + (noteLengthBox.getWidth() - 100) / 2,
                                   noteLengthBox.getY() + (noteLengthBox.getHeight() - 20) / 2 - 30, 100, 20);
    }
}
