/*
 * Edits the event settings of one mapping input and plots the event values taken from
 * SignalMonitor. The value boxes and velocity buttons are bound to tree properties, so their edits
 * need no code here. The mode goes round through the tree: a click writes toggleMode, the listener
 * calls showMode(), and that lays out the body and sets the button text. The send buttons store
 * nothing; they only send property messages for listeners of the tree to act on. A 50 ms timer
 * feeds the graph.
 */
#include "ui/scene/EventDisplayPanel.h"

#include "model/InputCombination.h"
#include "model/InputIdentifier.h"
#include "model/MappingInput.h"
#include "model/SignalMonitor.h"
#include "model/UndoController.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = MappingInputIds;

namespace
{
    // Without a combination child the result is a free-standing Value, so the graph still gets a
    // threshold but one that touches no tree.
    juce::Value thresholdOf (const juce::ValueTree& mappingInput)
    {
        auto combination = mappingInput.getChildWithName (InputCombinationIds::INPUTCOMBINATION);
        if (! combination.isValid())
            return {};
        return combination.getPropertyAsValue (InputCombinationIds::inputEventThreshold, nullptr);
    }
}

EventDisplayPanel::EventDisplayPanel (const juce::ValueTree& t)
    : InspectorPanelComponent ("Event"),
      tree (t),
      graph (thresholdOf (t), true)
{
    auto* undo = UndoController::getInstance();

    for (auto* send : { &sendButton, &altSendButton })
    {
        send->setButtonText ("Send");
        send->setClickingTogglesState (false);
        addAndMakeVisible (*send);
    }
    sendButton.setTooltip (HelpTextManager::getHelpText (25));
    altSendButton.setTooltip (HelpTextManager::getHelpText (26));

    // Bound without an undo manager, unlike the output values below, so changes of velocity
    // sensitivity are not undoable.
    velocityButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::outputVelocitySensitive, nullptr));
    altVelocityButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::altOutputVelocitySensitive, nullptr));
    for (auto* velocity : { &velocityButton, &altVelocityButton })
    {
        velocity->setClickingTogglesState (true);
        velocity->setButtonText ("Velocity Sensitive");
        velocity->setTooltip (HelpTextManager::getHelpText (131));
        addAndMakeVisible (*velocity);
    }

    outputValueBox.label.setTooltip (HelpTextManager::getHelpText (27));
    outputValueBox.value.referTo (tree.getPropertyAsValue (ids::outputValue, undo));
    addAndMakeVisible (outputValueBox);
    outputValueLabel.setText ("Output Value", juce::dontSendNotification);
    addAndMakeVisible (outputValueLabel);

    altOutputValueBox.label.setTooltip (HelpTextManager::getHelpText (28));
    altOutputValueBox.value.referTo (tree.getPropertyAsValue (ids::altOutputValue, undo));
    addAndMakeVisible (altOutputValueBox);
    altOutputValueLabel.setText ("Alt. Output Value", juce::dontSendNotification);
    addAndMakeVisible (altOutputValueLabel);

    addAndMakeVisible (graph);

    sendButton.addListener (this);
    altSendButton.addListener (this);

    modeLabel.setText ("Mode", juce::dontSendNotification);
    addAndMakeVisible (modeLabel);

    modeButton.setButtonText ("Trigger");
    modeButton.setToggleState (false, juce::dontSendNotification);
    // The text alone shows the mode: three modes do not fit an on/off state, so a click must not
    // flip it.
    modeButton.setClickingTogglesState (false);
    modeButton.setTooltip (HelpTextManager::getHelpText (29));
    modeButton.addListener (this);
    addAndMakeVisible (modeButton);

    tree.addListener (this);
    // Registering the listener reports nothing, so the stored mode is shown by hand. A missing
    // property reads as 0, "Trigger".
    showMode ((int) tree[ids::toggleMode]);

    startTimer (50);
}

EventDisplayPanel::~EventDisplayPanel()
{
    stopTimer();
    tree.removeListener (this);
}

void EventDisplayPanel::showMode (int newMode)
{
    // Stored before layOutBody(), because layOutContent() reads it to decide on the alternative
    // controls. A value outside 0 to 2 leaves the button text as it was.
    mode = newMode;
    layOutBody();

    if (mode == 2)
        modeButton.setButtonText ("Gate");
    else if (mode == 1)
        modeButton.setButtonText ("Toggle");
    else if (mode == 0)
        modeButton.setButtonText ("Trigger");
}

void EventDisplayPanel::layOutBody()
{
    layOutContent (getBodyArea());
}

void EventDisplayPanel::layOutContent (juce::Rectangle<int> area)
{
    const bool onlyQualifiers = InputCombination::containsOnlyQualifiers (tree.getChildWithName (InputCombinationIds::INPUTCOMBINATION));
    const bool alternative = mode > 0;

    graph.setVisible (! onlyQualifiers);
    velocityButton.setVisible (! onlyQualifiers);
    altVelocityButton.setVisible (alternative && ! onlyQualifiers);
    altOutputValueBox.setVisible (alternative);
    altOutputValueLabel.setVisible (alternative);
    altSendButton.setVisible (alternative);

    area = area.reduced (5);
    auto column = area.removeFromLeft (juce::jmin (105, area.getWidth()));

    // Both helpers cut from what is left, so the order of calls sets the positions and later rows
    // shrink first. A body 60 high is 50 after the margin; the mode row and the first label row
    // take 25 each, and the value box gets a height of 0.
    auto take = [&column] (int h) { return column.removeFromTop (juce::jmin (h, column.getHeight())); };
    auto left = [] (juce::Rectangle<int>& r, int w) { return r.removeFromLeft (juce::jmin (w, r.getWidth())); };

    {
        auto row = take (25);
        row.removeFromTop (juce::jmin (5, row.getHeight()));
        row = row.withHeight (juce::jmin (20, row.getHeight()));
        modeLabel.setBounds (left (row, 40));
        modeButton.setBounds (left (row, 60));
    }

    auto valueRows = [&] (juce::Label& label, FloatNumberBox& box, juce::Button& send, juce::Button& velocity)
    {
        auto labelRow = take (25);
        labelRow.removeFromTop (juce::jmin (5, labelRow.getHeight()));
        label.setBounds (labelRow.withHeight (juce::jmin (20, labelRow.getHeight())));

        auto boxRow = take (20);
        left (boxRow, 4);
        box.setBounds (left (boxRow, 48));
        left (boxRow, 8);
        // Capped by the column: 4 + 48 + 8 of its 105 pixels are used, so 45 remain for the send
        // button.
        send.setBounds (left (boxRow, 48));

        auto velocityRow = take (25);
        velocityRow.removeFromTop (juce::jmin (5, velocityRow.getHeight()));
        velocityRow = velocityRow.withHeight (juce::jmin (20, velocityRow.getHeight()));
        left (velocityRow, 4);
        velocity.setBounds (left (velocityRow, 102));
    };

    valueRows (outputValueLabel, outputValueBox, sendButton, velocityButton);
    // In mode 0 this group is hidden and takes no space; in the other modes it needs another 70
    // pixels of height.
    if (alternative)
        valueRows (altOutputValueLabel, altOutputValueBox, altSendButton, altVelocityButton);

    area.removeFromLeft (juce::jmin (10, area.getWidth()));
    auto side = area.removeFromLeft (juce::jmin (186, area.getWidth()));
    // Skips the height of the mode row, so the graph starts level with the first value label row.
    side.removeFromTop (juce::jmin (25, side.getHeight()));
    graph.setBounds (side.withHeight (juce::jmin (125, side.getHeight())));
}

void EventDisplayPanel::buttonClicked (juce::Button* button)
{
    if (button == &modeButton)
    {
        const int current = (int) tree[ids::toggleMode];
        // Steps from 0 to 1 to 2 and back to 0; a stored value above 2 also returns to 0.
        tree.setProperty (ids::toggleMode, current >= 2 ? 0 : current + 1, nullptr);
    }
    else if (button == &sendButton)
    {
        tree.sendPropertyChangeMessage (ids::sendMessageButtonPressed);
    }
    else if (button == &altSendButton)
    {
        tree.sendPropertyChangeMessage (ids::sendAltMessageButtonPressed);
    }
}

void EventDisplayPanel::visibilityChanged()
{
    // Sent each time the panel becomes visible, though no property value changes, so listeners
    // hear of it even when the same panel is shown again.
    if (isVisible())
        tree.sendPropertyChangeMessage (ids::selectedAsCurrentEventSignalSource);
}

// Reading takes the value away: a tick with no new event pushes 0, and a second reader would find
// 0 until the next event is written.
void EventDisplayPanel::timerCallback()
{
    // Taken and cleared in one step: an event written between a read and a reset
    // would be lost.
    graph.pushValue (SignalMonitor::getInstance().latestEventValue.exchange (0.0f));
    graph.repaint();
    repaint();
}

void EventDisplayPanel::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (property == ids::toggleMode)
        showMode ((int) t[ids::toggleMode]);
}

void EventDisplayPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        layOutBody();
}

void EventDisplayPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // The child has already left the tree when this is called, so the qualifier check in
    // layOutContent() sees only what remains.
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        layOutBody();
}
