/*
 * Builds label and editor pairs once, hidden, and points them at whichever input node
 * setInputState is given. Binding goes through juce::Value, so typing in a field writes the node
 * and a change to the node shows in the field. Layout also decides which of the two pairs sharing
 * the third row is visible, so it has to run after anything that changes the node or its type.
 */
#include "ui/devices/OSCInputDetailsPanel.h"

#include "devices/OSCInterface.h"

namespace ids = OscInterfaceIds;

OSCInputDetailsPanel::OSCInputDetailsPanel()
    : InspectorPanelComponent ("Input")
{
    const std::pair<RegularLabel*, const char*> labels[] = {
        { &nameLabel, "Name" }, { &addressLabel, "Address" }, { &inputSetLabel, "Input Set" },
        { &argumentLabel, "Argument" }, { &qualifierNamesLabel, "Qualifier Names (comma separated)" },
        { &inputTypeLabel, "Input Type" }
    };

    for (auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        // Added without being made visible: the fields appear only once setInputState gets a valid
        // node.
        addChildComponent (*label);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &nameBox, &addressBox, &inputSetBox, &argumentBox,
                                                             &qualifierNamesBox, &inputTypeBox })
        addChildComponent (*c);

    // The type constants double as combo box ids, so the selected id can be bound directly to the
    // input type property. The loop needs them to be consecutive from event to qualifierSet.
    for (int type = OSCInput::event; type <= OSCInput::qualifierSet; ++type)
        inputTypeBox.addItem (OSCInput::getInputTypeName (type), type);

    // A new type may swap the input-set row for the item names at once.
    inputTypeBox.onChange = [this] { layOutContent (getBodyArea()); };
}

OSCInputDetailsPanel::~OSCInputDetailsPanel() = default;

void OSCInputDetailsPanel::setInputState (const juce::ValueTree& tree)
{
    inputTree = tree;
    const bool valid = inputTree.isValid();

    // Without a node the fields let go of the old one: hidden, they must not keep a
    // removed input alive or edit it.
    auto bind = [&] (juce::Value& v, const juce::Identifier& property)
    {
        v.referTo (valid ? inputTree.getPropertyAsValue (property, nullptr) : juce::Value());
    };

    bind (nameBox.getTextValue(), ids::inputName);
    bind (addressBox.getTextValue(), ids::addressPattern);
    bind (inputSetBox.getTextValue(), ids::inputSet);
    bind (argumentBox.value, ids::argument);
    bind (qualifierNamesBox.getTextValue(), ids::qualifierSetItemNames);
    bind (inputTypeBox.getSelectedIdAsValue(), ids::inputType);

    // This switches on both pairs of the third row. The layOutContent call below then hides the
    // one that does not apply, so it must stay after this loop.
    for (auto* child : getChildren())
        child->setVisible (valid);

    repaint();
    layOutContent (getBodyArea());
}

bool OSCInputDetailsPanel::showsQualifierNames() const
{
    return (int) inputTree[ids::inputType] == OSCInput::qualifierSet;
}

void OSCInputDetailsPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    if (inputTree.isValid())
        return;

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (12.0f));
    g.drawText ("None Selected", body, juce::Justification::centred, true);
}

void OSCInputDetailsPanel::layOutContent (juce::Rectangle<int> body)
{
    constexpr int row = 20, gap = 4, argumentWidth = 60, columnGap = 10;

    auto area = body.reduced (5, 0);
    area.setWidth (juce::jmax (0, area.getWidth()));

    // Each group is a 20 px label above a 20 px editor, followed by a 4 px gap, so groups start at
    // 0, 44, 88 and 132 from the top of the body.
    auto group = [&] { auto g = area.removeFromTop (2 * row); area.removeFromTop (gap); return g; };
    auto place = [] (juce::Rectangle<int> g, juce::Component& label, juce::Component& editor)
    {
        label.setBounds (g.removeFromTop (row));
        editor.setBounds (g);
    };

    place (group(), nameLabel, nameBox);

    auto addressGroup = group();
    // A body 250 wide leaves 240 after the side margins: 60 for the argument, 10 for the gap and
    // 170 for the address. In a narrow body the argument column is served first.
    auto argumentColumn = addressGroup.removeFromRight (juce::jmin (addressGroup.getWidth(), argumentWidth));
    addressGroup.removeFromRight (juce::jmin (addressGroup.getWidth(), columnGap));
    place (addressGroup, addressLabel, addressBox);
    place (argumentColumn, argumentLabel, argumentBox);

    const auto setGroup = group();
    // Both pairs get the same rectangle; the visibility set below picks the one that is seen.
    place (setGroup, inputSetLabel, inputSetBox);
    place (setGroup, qualifierNamesLabel, qualifierNamesBox);

    place (group(), inputTypeLabel, inputTypeBox);

    // Without a node everything must stay hidden. Running this anyway would reveal the input set
    // pair, because "not a qualifier set" counts as a reason to show it.
    if (inputTree.isValid())
    {
        const bool names = showsQualifierNames();
        qualifierNamesLabel.setVisible (names);
        qualifierNamesBox.setVisible (names);
        inputSetLabel.setVisible (! names);
        inputSetBox.setVisible (! names);
    }
}
