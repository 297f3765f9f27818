/*
 * Keeps the toolbar's selector and the project tree in step. The selector is filled from the
 * arrangement manager's subtree; a pick goes to the arrangement manager, a typed name straight
 * into the current arrangement's tree, and the resulting tree changes come back through the
 * listener methods, which fill the selector again. Adding and deleting first ask the user, then
 * act on what the project holds once the answer is in. A separate copy of the current
 * arrangement's handle is kept for the associated files viewer and has to follow each switch.
 */
#include "ui/main/ArrangementToolbarComponent.h"

#include "model/ArrangementManager.h"
#include "model/TextBounds.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // Asks the arrangement manager afresh on each call, so a caller gets the arrangement current
    // at that moment, not the one cached in the toolbar.
    juce::ValueTree currentArrangementTree()
    {
        return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree();
    }
}

//==============================================================================
ArrangementSelectorComboBox::ArrangementSelectorComboBox()
{
    // Makes the combo box ask this object for its text label: setting a look and feel has JUCE
    // call createComboBoxTextBox, which fills textLabel.
    comboBox.setLookAndFeel (this);
    comboBox.setEditableText (true);
    addAndMakeVisible (comboBox);
}

ArrangementSelectorComboBox::~ArrangementSelectorComboBox()
{
    // Detaches the combo box while this object, its look and feel, is still whole.
    comboBox.setLookAndFeel (nullptr);
}

// The colours come first: the combo box answers the look and feel change by making a new label,
// which reads its outline colour from the theme at that moment.
void ArrangementSelectorComboBox::lookAndFeelChanged()
{
    applyThemeColours();
    comboBox.sendLookAndFeelChange();
    comboBox.repaint();
}

void ArrangementSelectorComboBox::resized()
{
    comboBox.setBounds (getLocalBounds());
}

// Runs again at each look and feel change, so textLabel moves on to the newest label; the combo
// box deletes the one it replaces.
juce::Label* ArrangementSelectorComboBox::createComboBoxTextBox (juce::ComboBox&)
{
    textLabel = new juce::Label (juce::String(), juce::String());
    textLabel->setColour (juce::Label::outlineWhenEditingColourId, getThemeColour (42));
    textLabel->addListener (this);
    return textLabel;
}

void ArrangementSelectorComboBox::labelTextChanged (juce::Label* label)
{
    // Text from a label that is not the present one must not rename anything.
    if (label != textLabel || label == nullptr)
        return;

    auto arrangement = currentArrangementTree();
    if (arrangement.isValid())
        arrangement.setProperty (ArrangementIds::name, label->getText(), nullptr);
}

//==============================================================================
ArrangementToolbarComponent::ArrangementToolbarComponent (juce::ValueTree& project)
    : projectTree (project)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setTitle ("Arrangement Toolbar");

    selector.comboBox.setTitle ("Arrangement Selector");
    selector.setTitle ("Arrangement Selector");
    addAndMakeVisible (selector);

    // One row for each button, so that its title, help topic and place on the toolbar are set in
    // one pass.
    const struct { IconButton* button; const char* title; int topic; } buttons[] = {
        { &newButton, "New Arrangement", 81 },
        { &deleteButton, "Delete Arrangement", 19 },
        { &filesButton, "Associated Files", 0 },
    };
    for (auto& b : buttons)
    {
        b.button->setTitle (b.title);
        b.button->setTooltip (HelpTextManager::getHelpText (b.topic));
        addAndMakeVisible (b.button);
    }

    newButton.onClick = [this] { addNewArrangement(); };
    deleteButton.onClick = [this] { deleteCurrentArrangement(); };
    filesButton.onClick = [this] { openAssociatedFiles(); };

    // The listeners are in place before the first fill. The selection made by that fill is
    // announced later, and comboBoxChanged drops it when it is already the current arrangement.
    selector.comboBox.addListener (this);
    projectTree.addListener (this);
    currentArrangement = currentArrangementTree();
    refreshArrangementList();
}

ArrangementToolbarComponent::~ArrangementToolbarComponent()
{
    projectTree.removeListener (this);
    selector.comboBox.removeListener (this);
}

// Without such a child this is an invalid tree, which reads as a list with no children and default
// properties, so callers need no check of their own.
juce::ValueTree ArrangementToolbarComponent::arrangementList() const
{
    return projectTree.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER);
}

void ArrangementToolbarComponent::lookAndFeelChanged()
{
    selector.sendLookAndFeelChange();
    selector.repaint();
}

void ArrangementToolbarComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (29, 37));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
}

// Squares are cut from the right end: Delete outermost, then Associated Files, then New. At 300 by
// 34 they start at x 266, 232 and 198; a gap of 3 leaves 195, so the selector gets x 5, width 185
// and height 24. The jmin and jmax calls keep the sizes from going negative when the toolbar is
// very small.
void ArrangementToolbarComponent::resized()
{
    auto area = getLocalBounds();
    auto square = [&area] { return area.removeFromRight (juce::jmin (area.getHeight(), area.getWidth())); };

    deleteButton.setBounds (square());
    filesButton.setBounds (square());
    newButton.setBounds (square());
    area.removeFromRight (juce::jmin (3, area.getWidth()));
    selector.setBounds (5, 5, juce::jmax (0, area.getWidth() - 10), juce::jmax (0, getHeight() - 10));
}

void ArrangementToolbarComponent::refreshArrangementList()
{
    auto& combo = selector.comboBox;
    // Silent, or emptying the list would itself be reported as a choice.
    combo.clear (juce::dontSendNotification);

    const auto list = arrangementList();
    // Ids start at 1 because JUCE reserves 0 for "nothing selected".
    int id = 1;
    for (const auto& child : list)
    {
        if (child.hasType (ArrangementIds::ARRANGEMENT))
            combo.addItem (child[ArrangementIds::name].toString(), id);
        ++id;
    }

    combo.setSelectedItemIndex ((int) list.getProperty (ArrangementManagerIds::currentArrangement, 0), juce::sendNotificationAsync);
}

void ArrangementToolbarComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &selector.comboBox)
        return;

    const auto list = arrangementList();
    // This is -1 while the text matches no selected item, as with a name being typed; the range
    // check below then ignores it.
    const int index = box->getSelectedItemIndex();
    const int count = list.getNumChildren();
    // The default differs from the 0 used when filling: with no stored index the first item is
    // shown, and since 0 is not -1 its notification passes as a real switch to arrangement 0.
    const int current = (int) list.getProperty (ArrangementManagerIds::currentArrangement, -1);

    // Every refresh of the list re-selects the current item (with a notification):
    // switching to it again would re-announce the arrangement, which refreshes the list
    // again, for ever. Only another arrangement is a switch.
    if (index >= 0 && index < count && index != current)
        ArrangementManager::getInstance()->setCurrentArrangement (index);
}

void ArrangementToolbarComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Just the property is compared, not the tree it belongs to, so the same property changing
    // anywhere below the project fills the list again.
    if (property == ArrangementIds::name)
    {
        refreshArrangementList();
        resized();
    }
    else if (property == ArrangementManagerIds::currentArrangement)
    {
        currentArrangement = currentArrangementTree();
        refreshArrangementList();
    }
}

// A removal changes no property by itself; without this the selector would go on offering the
// deleted name.
void ArrangementToolbarComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (ArrangementIds::ARRANGEMENT))
        refreshArrangementList();
}

//==============================================================================
void ArrangementToolbarComponent::addNewArrangement()
{
    // Added to the project shown when "+" was pressed: not to one handed over meanwhile.
    const auto scope = ShownProject::promptScope (ShownProject::Part::project, this);
    const auto name = scope.askText ("New Arrangement", "Enter Name", "New Arrangement", "NewArrangementName");
    if (name.has_value())
        ArrangementManager::getInstance()->addArrangement (name->substring (0, maxNameLength));   // as much as a file keeps
}

namespace
{
    // Children of other types do not count towards the rule that one arrangement must remain.
    int countArrangements (const juce::ValueTree& list)
    {
        int count = 0;
        for (const auto& child : list)
            if (child.hasType (ArrangementIds::ARRANGEMENT))
                ++count;
        return count;
    }
}

void ArrangementToolbarComponent::deleteCurrentArrangement()
{
    auto& prompts = vorlet::UserPrompts::get();
    if (countArrangements (arrangementList()) < 2)
    {
        prompts.showMessageAsync ("Error", "You can't delete the last Arrangement");
        return;
    }

    // Messages keep flowing while the question is open: a switch already on its way (a
    // choice in the selector reaches the arrangement manager through posted messages),
    // remote control or a project handed over may change what is shown before the
    // answer. The question is about the arrangement current when the button was
    // pressed, held by its tree and named (with its place where another shares its
    // name); once another is current, or it is gone, the question is cancelled.
    const auto asked = currentArrangementTree();
    if (! asked.isValid())
        return;

    const auto list = arrangementList();
    const auto name = asked[ArrangementIds::name].toString();
    int sameName = 0;
    for (const auto& child : list)
        if (child.hasType (ArrangementIds::ARRANGEMENT) && child[ArrangementIds::name].toString() == name)
            ++sameName;

    auto named = name.isNotEmpty() ? "the arrangement \"" + name + "\"" : juce::String ("this unnamed arrangement");
    // Tells equal names apart by position: with "A", "B", "B" and the third one current, the
    // question reads: the arrangement "B" (number 3 of 3).
    if (sameName > 1)
        named << " (number " << (list.indexOf (asked) + 1) << " of " << countArrangements (list) << ")";

    const auto scope = ShownProject::promptScope (ShownProject::Part::arrangement, this, asked);
    if (! scope.askOkCancel ("Delete Arrangement", "Are you sure you want to delete " + named + "?"))
        return;

    // The last one always stays.
    auto owner = asked.getParent();
    // Counted again under the tree's present parent, as others may have gone while the question
    // was open. A tree that has left its list has an invalid parent, which counts 0, so nothing is
    // removed. The removal is no undo step, and valueTreeChildRemoved updates the selector.
    if (countArrangements (owner) >= 2)
        owner.removeChild (asked, nullptr);
}

void ArrangementToolbarComponent::openAssociatedFiles()
{
    AssociatedFilesViewerComponent::open (currentArrangement, AssociatedFilesViewerComponent::Binding::followsCurrentArrangement);
}
