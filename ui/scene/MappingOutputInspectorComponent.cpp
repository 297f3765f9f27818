/*
 * Connects the controls of one inspector page to a mapping output tree. The name, value, mute and
 * solo controls are bound straight to tree properties, so edits pass both ways without further
 * code. The two flag buttons take a longer path: a click writes the tree, and the tree's change
 * callback then sets the button, which therefore shows what was stored and not what was pressed.
 * An output index arrives as a command message and decides what the settings panel shows.
 */
#include "ui/scene/MappingOutputInspectorComponent.h"

#include "model/MappingOutput.h"
#include "model/UndoController.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

#include <limits>

namespace ids = MappingOutputIds;

MappingOutputInspectorComponent::MappingOutputInspectorComponent (const juce::ValueTree& t)
    : InspectorComponent ("output_circle_24px"), tree (t)
{
    auto* undo = UndoController::getInstance();

    // The list panel has to exist before the type panel, which is built from its list, although
    // the type panel comes first in the panel order.
    outputListPanel = std::make_shared<OutputListPanel> (tree, this);

    outputTypePanel = std::make_shared<OutputFormatSelectorPanel> (outputListPanel->outputList);
    addChildComponent (*outputTypePanel);
    panels.push_back (outputTypePanel);

    addChildComponent (*outputListPanel);
    panels.push_back (outputListPanel);

    settingsPanel = std::make_shared<OutputSettingsPanel>();
    addChildComponent (*settingsPanel);
    panels.push_back (settingsPanel);

    titleBox.getTextValue().referTo (tree.getPropertyAsValue (ids::name, undo));
    titleBox.setTooltip (HelpTextManager::getHelpText (70));

    // Mute and solo are bound without an undo manager, unlike the name and the value, so switching
    // them leaves no undo step.
    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::mute, nullptr));
    soloButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::solo, nullptr));
    showPowerButton = showSoloButton = true;
    addAndMakeVisible (powerButton);
    addAndMakeVisible (soloButton);

    valueBox.label.setTooltip (HelpTextManager::getHelpText (69));
    valueBox.value.referTo (tree.getPropertyAsValue (ids::outputValue, undo));
    valueBox.minimum = -std::numeric_limits<float>::infinity();
    valueBox.maximum = std::numeric_limits<float>::infinity();
    addAndMakeVisible (valueBox);

    auto setUpButton = [this] (juce::TextButton& b, const juce::String& text, int helpTopic)
    {
        b.getProperties().set (styleProperty, ButtonStyleSecondary);
        b.setButtonText (text);
        // A click must not flip the button by itself; otherwise a refused flag would still look
        // switched on.
        b.setClickingTogglesState (false);
        b.setTooltip (HelpTextManager::getHelpText (helpTopic));
        addAndMakeVisible (b);
    };

    setUpButton (initialiserButton, "Initialiser", 55);
    initialiserButton.setToggleState ((bool) tree[ids::initialiser], juce::dontSendNotification);
    setUpButton (exitMessageButton, "Exit Message", 30);
    exitMessageButton.setToggleState ((bool) tree[ids::exitMessage], juce::dontSendNotification);
    setUpButton (sendValueButton, "Send Value", 73);

    sendValueButton.addListener (this);
    tree.addListener (this);
    initialiserButton.addListener (this);
    exitMessageButton.addListener (this);
    resized();
}

MappingOutputInspectorComponent::~MappingOutputInspectorComponent()
{
    tree.removeListener (this);
    sendValueButton.removeListener (this);
    initialiserButton.removeListener (this);
    exitMessageButton.removeListener (this);
}

void MappingOutputInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // Cuts from the right edge, never more than is left: with 30 pixels remaining, a request for
    // 50 yields 30 and later ones yield zero width.
    auto take = [&area] (int n) { return area.removeFromRight (juce::jlimit (0, area.getWidth(), n)); };
    const int h = area.getHeight();

    exitMessageButton.setBounds (take (exitMessageButton.getBestWidthForHeight (h)));
    take (4);
    initialiserButton.setBounds (take (initialiserButton.getBestWidthForHeight (h)));
    take (16);
    valueBox.setBounds (take (50));
    take (4);
    sendValueButton.setBounds (take (sendValueButton.getBestWidthForHeight (h)));
}

void MappingOutputInspectorComponent::inspectorShown()
{
    // Notifies the tree's listeners about the first output without changing a property.
    if (tree.getNumChildren() > 0)
        tree.getChild (0).sendPropertyChangeMessage ("Display");
}

void MappingOutputInspectorComponent::buttonClicked (juce::Button* b)
{
    // Clearing a flag is always possible; only setting it depends on the check.
    auto toggleFlag = [this] (const juce::Identifier& flag)
    {
        if ((bool) tree[flag])
            tree.setProperty (flag, false, UndoController::getInstance());
        else if (MappingOutput::canBeInitialiserOrExitMessage (tree))
            tree.setProperty (flag, true, UndoController::getInstance());
    };

    if (b == &initialiserButton)
        toggleFlag (ids::initialiser);
    else if (b == &exitMessageButton)
        toggleFlag (ids::exitMessage);
    else if (b == &sendValueButton)
        tree.sendPropertyChangeMessage (ids::sendMessageButtonPressed);
}

void MappingOutputInspectorComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // Changes in child trees are reported here too, and an output's property must not touch the
    // header.
    if (t != tree)
        return;

    if (property == ids::initialiser)
        initialiserButton.setToggleState ((bool) tree[ids::initialiser], juce::dontSendNotification);
    else if (property == ids::exitMessage)
        exitMessageButton.setToggleState ((bool) tree[ids::exitMessage], juce::dontSendNotification);
    else
        return;

    resized();
}

void MappingOutputInspectorComponent::handleCommandMessage (int index)
{
    // With two outputs, index 2 is ignored and the panel keeps its content, 1 shows the second
    // output, and a negative index passes on an invalid tree.
    if (index >= tree.getNumChildren())
        return;

    const auto output = index >= 0 ? tree.getChild (index) : juce::ValueTree();

    auto& list = outputListPanel->outputList;
    if (auto* row = list.getRow (list.getSelectedIndex()))
    {
        // In a viewport 100 high, a row at 120 is scrolled to the top, while a row at 80 returns
        // the list to its start.
        const int y = row->getY();
        outputListPanel->viewport.setViewPosition (0, y >= outputListPanel->viewport.getHeight() ? y : 0);
    }

    settingsPanel->showOutput (output);
}
