/*
 * Shows the manager's destination list as a table whose cells are live editors bound to the
 * properties of each row's node, so typing in a cell changes the tree with no separate save step
 * in the cell. Adding or deleting changes the tree first; the tree's listener callbacks then
 * refresh the table, so neither action touches the rows itself. A delete click is deferred until
 * the click is over, then asks for confirmation before it removes the node.
 */
#include "ui/scene/OscDestinationListComponent.h"

#include "devices/OscDestinationManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/PromptScope.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

OscDestinationListComponent::OscDestinationListComponent()
{
    // Without a manager the tree stays invalid: the table then has no rows and addDestination does
    // nothing.
    if (auto* manager = OscDestinationManager::getInstance())
        destinations = manager->getDestinationList();

    using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;
    auto& header = table.getHeader();
    // Columns appear in the order they are added, not by id: the delete column has id 4 but comes
    // first.
    header.addColumn ("", deleteColumn, 20, 20, -1, Flags::visible | Flags::appearsOnColumnMenu);
    header.addColumn ("Destination Name", nameColumn, 200, 30, -1, Flags::visible | Flags::resizable | Flags::appearsOnColumnMenu);
    header.addColumn ("IP Address", addressColumn, 80, 30, -1, Flags::visible | Flags::appearsOnColumnMenu);
    header.addColumn ("Port", portColumn, 60, 30, -1, Flags::visible | Flags::appearsOnColumnMenu);

    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setModel (this);
    addAndMakeVisible (table);
    // Colours the header text now rather than at the next change of look and feel.
    lookAndFeelChanged();

    addButton.onClick = [this] { addDestination(); };
    addAndMakeVisible (addButton);

    destinations.addListener (this);
    // Setting the size triggers the first layout through resized.
    setSize (450, 400);
}

OscDestinationListComponent::~OscDestinationListComponent()
{
    destinations.removeListener (this);
    // Detaches the table while this object is still whole, so the table cannot call a model that
    // is being destroyed.
    table.setModel (nullptr);
}

juce::Component* OscDestinationListComponent::open()
{
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), windowTitle, new OscDestinationListComponent());
}

void OscDestinationListComponent::addDestination()
{
    if (! destinations.isValid())
        return;

    // The listener callback runs inside this call, so the table already has the new row when the
    // list is stored.
    destinations.appendChild (OscDestinationManager::createDestination(), nullptr);

    if (auto* manager = OscDestinationManager::getInstanceWithoutCreating())
        manager->store();
}

void OscDestinationListComponent::deleteDestination (juce::ValueTree destination)
{
    // The destinations are the program's, not the project's: the question holds while
    // this list and the destination in it remain.
    if (! vorlet::PromptScope (this, destination).askOkCancel ("Delete OSC Destination",
                                                               "Are you sure you want to delete this OSC destination?"))
        return;

    // By identity: an equal node elsewhere in the list stays.
    for (int i = 0; i < destinations.getNumChildren(); ++i)
        if (destinations.getChild (i) == destination)
        {
            // The removal refreshes the table through valueTreeChildRemoved. Returning at once
            // also ends the loop before the shifted indexes matter.
            destinations.removeChild (i, nullptr);
            return;
        }
}

int OscDestinationListComponent::getNumRows()
{
    return destinations.isValid() ? destinations.getNumChildren() : 0;
}

juce::Component* OscDestinationListComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The old component is bound to the node its row had before. After a deletion the same row
    // number can mean another destination, so each refresh builds a new cell instead of reusing
    // one. The table owns what is returned, but an old component that is not returned has to be
    // deleted here.
    delete existing;

    // A table can also ask about the empty rows below the last one; those get no component.
    if (row < 0 || row >= getNumRows())
        return nullptr;

    auto destination = destinations.getChild (row);

    switch (column)
    {
        case nameColumn:
        {
            auto* label = new PanelLabel();
            label->getTextValue().referTo (destination.getPropertyAsValue (OscDestinationIds::name, nullptr));
            // A single click starts editing, and clicking elsewhere keeps the typed text rather
            // than discarding it.
            label->setEditable (true, false, false);
            limitEditedLength (*label, maxNameLength);
            return label;
        }
        case addressColumn:
        {
            auto* address = new IPAddressLabel<PanelLabel>();
            address->value.referTo (destination.getPropertyAsValue (OscDestinationIds::ipAddress, nullptr));
            return address;
        }
        case portColumn:
        {
            auto* port = new IntegerNumberBox();
            port->minimum = 1024;
            port->maximum = 49151;
            port->value.referTo (destination.getPropertyAsValue (OscDestinationIds::port, nullptr));
            port->label.setJustificationType (juce::Justification::centred);
            port->label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
            port->label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
            return port;
        }
        case deleteColumn:
        {
            auto* button = new IconButton ("close_small_24px", ButtonStylePrimary, 0.5f);
            // The editor may be closed between the click and the deferred call, and the safe
            // pointer then reads null. The node is captured instead of the row number, which could
            // point at another destination by then.
            juce::Component::SafePointer<OscDestinationListComponent> safe (this);
            button->onClick = [safe, destination]
            {
                // The question is modal and the answer rebuilds the rows (this button
                // among them): ask once the click has finished.
                juce::MessageManager::callAsync ([safe, destination]
                {
                    if (safe != nullptr)
                        safe->deleteDestination (destination);
                });
            };
            return button;
        }
        default:
            return nullptr;
    }
}

// The listener also hears of changes deeper in the tree; only rows added to the list itself
// matter. Property edits need no refresh here, as the cells are bound to them.
void OscDestinationListComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == destinations)
        contentChanged();
}

void OscDestinationListComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == destinations)
        contentChanged();
}

// Makes the table read the row count again and refresh its cells, then repeats the layout.
void OscDestinationListComponent::contentChanged()
{
    table.updateContent();
    resized();
}

void OscDestinationListComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, windowTitle, "OSC");
}

void OscDestinationListComponent::resized()
{
    // At the initial 450 x 400 the margin leaves 418 x 368 at (16, 16). Taking 23 off the top for
    // the title, then 20 for the button row and a gap of 10 off the bottom, gives the table 418 x
    // 315 at (16, 39), with the add button at (21, 364).
    auto area = getLocalBounds().reduced (16);
    area.removeFromTop (23);
    auto buttons = area.removeFromBottom (20);
    addButton.setBounds (buttons.getX() + 5, buttons.getY(), 20, 20);
    area.removeFromBottom (10);
    table.setBounds (area);
}

void OscDestinationListComponent::lookAndFeelChanged()
{
    // The header follows the theme.
    table.getHeader().setColour (juce::TableHeaderComponent::textColourId, getThemeColour (22, 39));
}
