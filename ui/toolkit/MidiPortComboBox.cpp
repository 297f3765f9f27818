/*
 * Keeps a drop-down's text, its missing-port colouring and the bound name in step. Resizing, timer
 * ticks and changes to the bound value lead to checkPort, which compares the name with the
 * backend's current list and writes it into the box. That write may come back later through
 * comboBoxChanged, where storing an equal name ends the round trip.
 */
#include "ui/toolkit/MidiPortComboBox.h"

#include "platform/MidiBackend.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    template <typename PortType>
    juce::Array<vorlet::MidiPortInfo> availablePorts()
    {
        auto backend = vorlet::MidiBackend::current();
        // Without a backend the list is empty, so a stored name other than our own then counts as
        // missing.
        if (backend == nullptr)
            return {};

        if constexpr (std::is_same<PortType, juce::MidiOutput>::value)
            return backend->getAvailableOutputs();
        else
            return backend->getAvailableInputs();
    }
}

template <typename PortType>
const juce::String MidiPortComboBox<PortType>::ownPortName { "Vorlet" };

template <typename PortType>
MidiPortComboBox<PortType>::MidiPortComboBox()
    : juce::ComboBox (juce::String())
{
    addListener (this);
    portName.addListener (this);
    applyColours();
    startTimer (2000);
}

template <typename PortType>
MidiPortComboBox<PortType>::~MidiPortComboBox()
{
    stopTimer();
    portName.removeListener (this);
    removeListener (this);
}

template <typename PortType>
juce::Colour MidiPortComboBox<PortType>::normalColour() const
{
    return textColours[currentUITheme == 1 ? 0 : 1];
}

template <typename PortType>
void MidiPortComboBox<PortType>::applyColours()
{
    // Only the text signals a missing port; the outline keeps the normal colour.
    setColour (juce::ComboBox::textColourId, portMissing ? getThemeColour (43) : normalColour());
    setColour (juce::ComboBox::outlineColourId, normalColour());
}

template <typename PortType>
void MidiPortComboBox<PortType>::checkPort()
{
    const auto name = portName.toString();
    bool found = false;
    for (auto& port : availablePorts<PortType>())
        found = found || port.name == name;

    setText (name, juce::sendNotificationAsync);
    portMissing = ! found && name != ownPortName;
    applyColours();
}

template <typename PortType>
void MidiPortComboBox<PortType>::resized()
{
    checkPort();
    juce::ComboBox::resized();
}

template <typename PortType>
void MidiPortComboBox<PortType>::showPopup()
{
    // Clearing also blanks the text. The delayed notification finds an empty name in
    // comboBoxChanged, which restores the stored one through checkPort instead of overwriting it.
    clear (juce::sendNotificationAsync);
    portMissing = false;
    applyColours();

    if (std::is_same<PortType, juce::MidiOutput>::value)
        addItem (ownPortName, 1);

    // Item IDs must be unique and non-zero: two destinations get 2 and 3 after our own 1, while
    // inputs start at 1.
    for (auto& port : availablePorts<PortType>())
        addItem (port.name, getNumItems() + 1);

    juce::ComboBox::showPopup();
}

template <typename PortType>
void MidiPortComboBox<PortType>::comboBoxChanged (juce::ComboBox* box)
{
    if (box != this)
        return;

    const auto name = getText();
    if (name.isNotEmpty())
        portName = name;   // an equal name sends no change notification
    else
        checkPort();
}

template <typename PortType>
void MidiPortComboBox<PortType>::valueChanged (juce::Value& changed)
{
    // The base class watches its own selected-ID value through this same callback, so it must be
    // called first.
    juce::ComboBox::valueChanged (changed);

    if (changed.refersToSameSourceAs (portName))
        checkPort();
}

template <typename PortType>
void MidiPortComboBox<PortType>::lookAndFeelChanged()
{
    juce::ComboBox::lookAndFeelChanged();
    applyColours();
}

template <typename PortType>
void MidiPortComboBox<PortType>::timerCallback()
{
    checkPort();
}

// The member bodies live in this file, so another port type needs its own instantiation here.
template class MidiPortComboBox<juce::MidiInput>;
template class MidiPortComboBox<juce::MidiOutput>;
