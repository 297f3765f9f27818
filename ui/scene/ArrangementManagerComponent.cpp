/*
 * Shows the children of the arrangement manager's tree as table rows, with cell components that
 * read and write the arrangement of their row directly. A row drag passes from
 * getDragSourceDescription() through isInterestedInDragSource() and itemDragMove() to
 * itemDropped(), which calls moveArrangement() to reorder the tree and correct the index of the
 * current arrangement. The table is then told to refresh, which builds new cells for the new
 * order. A MIDI learn is shared state: the manager holds the arrangement that is learning, while
 * the cell keeps its own listening flag for display.
 */
#include "ui/scene/ArrangementManagerComponent.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/ShownProject.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

//==============================================================================
MIDIAssignComponent::MIDIAssignComponent (juce::ValueTree a)
    : arrangement (a)
{
    // The cell changes its copy of the assignment just in valueTreePropertyChanged(), so a write
    // to the property shows up here whoever made it.
    arrangement.addListener (this);
    assignment.fromString (arrangement[ArrangementIds::midiAssignment].toString());
}

MIDIAssignComponent::~MIDIAssignComponent()
{
    arrangement.removeListener (this);
}

juce::String MIDIAssignComponent::getDisplayText (int state, const MidiAssignment& a)
{
    // Listening comes first, so a cell that already has an assignment still shows that it waits
    // for a new one.
    if (state == listening)
        return "Listening for MIDI...";

    if (! a.isValid)
        return "Double-click to assign";

    // A name of up to 24 characters stays whole; a longer one becomes its first 20 plus three
    // dots. Device "Keys" with type 2, channel 1 and number 64 reads "Keys | CC | 1 | 64".
    const auto name = a.deviceName.length() > 24 ? a.deviceName.substring (0, 20) + "..." : a.deviceName;
    const juce::String type = a.messageType == 1 ? "NOTE" : a.messageType == 2 ? "CC" : a.messageType == 3 ? "PC" : "Undefined";
    return name + " | " + type + " | " + juce::String (a.channel) + " | " + juce::String (a.number);
}

void MIDIAssignComponent::paint (juce::Graphics& g)
{
    // Bold for the listening text and a valid assignment, italic for the double-click prompt; this
    // condition must stay in step with getDisplayText().
    const bool shown = learnState == listening || assignment.isValid;
    g.setFont (juce::Font (12.0f, shown ? juce::Font::bold : juce::Font::italic));
    g.setColour (shown ? getThemeColour (41, 20) : getThemeColour (22, 39));
    g.drawText (getDisplayText (learnState, assignment), juce::Rectangle<int> (5, 0, juce::jmax (0, getWidth() - 10), getHeight()),
                juce::Justification::centredLeft, true);
}

void MIDIAssignComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Remove assignment");

    // About this cell's arrangement: its removal, or a load, cancels the menu.
    ShownProject::promptScope (ShownProject::Part::project, this, arrangement).showMenuAsync (menu, [this] (int chosen)
    {
        // 1 is the id given to the item above; any other result leaves the assignment alone.
        if (chosen == 1)
            removeAssignment();
    });
}

void MIDIAssignComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        toggleLearn();
}

void MIDIAssignComponent::toggleLearn()
{
    auto* manager = ArrangementManager::getInstance();
    if (manager == nullptr)
        return;

    if (learnState == listening)
    {
        // The manager's learn and the cell's flag are ended together, so that the text does not
        // claim to listen when nothing is pending.
        manager->cancelMidiLearn();
        learnState = idle;
    }
    else
    {
        // The manager has a single midiLearnArrangement, so a learn pending for another
        // arrangement is cancelled before this one takes its place. One already pending for this
        // arrangement is simply set again.
        if (manager->midiLearnArrangement.isValid() && manager->midiLearnArrangement != arrangement)
            manager->cancelMidiLearn();

        manager->midiLearnArrangement = arrangement;
        learnState = listening;
    }

    repaint();
}

void MIDIAssignComponent::removeAssignment()
{
    // Writes the property alone, without undo. The change notice brings the cell's flag, copy and
    // text up to date.
    arrangement.setProperty (ArrangementIds::midiAssignment, "", nullptr);
}

void MIDIAssignComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != arrangement || property != ArrangementIds::midiAssignment)
        return;

    // A change to the assignment ends the listening state, whether it came from a learn or from a
    // removal.
    learnState = idle;
    // Starts from a default assignment, so that no field of the previous one can survive if the
    // new text does not fill them all.
    assignment = MidiAssignment();
    assignment.fromString (arrangement[ArrangementIds::midiAssignment].toString());
    repaint();
}

//==============================================================================
AssociatedFileListComponent::AssociatedFileListComponent (juce::ValueTree a)
    : arrangement (a)
{
    // Read when the cell is built; refreshComponentForCell() makes a new cell, and so a new
    // summary, each time the table asks.
    label.setText (AssociatedFilePaths::summary (arrangement[ArrangementIds::associatedProjectFileList].toString()),
                   juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, getThemeColour (22, 40));
    label.setColour (juce::Label::textWhenEditingColourId, getThemeColour (22, 40));
    // The label lets clicks through, otherwise a double click on the text would not reach this
    // cell.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void AssociatedFileListComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    AssociatedFilesViewerComponent::open (arrangement);
}

void AssociatedFileListComponent::resized()
{
    label.setBounds (getLocalBounds());
}

//==============================================================================
AutoLoadAssociatedFilesButton::AutoLoadAssociatedFilesButton (juce::ValueTree arrangement)
    : juce::Button ("AutoLoadAssociatedFilesButton")
{
    setClickingTogglesState (true);
    // The toggle state and the property share one value: a click writes to the arrangement without
    // undo, and a change of the property flips the button.
    getToggleStateValue().referTo (arrangement.getPropertyAsValue (ArrangementIds::autoLoadAssociatedFiles, nullptr));
    setTooltip ("Open the associated files when this arrangement is loaded in perform mode");
}

void AutoLoadAssociatedFilesButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    // The circle is 10 pixels smaller than the cell's height and centred across it. A cell of 60 x
    // 22 gives a diameter of 12 starting at x = 24, so its middle is at 30.
    const int d = juce::jmax (0, h - 10);
    g.setColour (getToggleState() ? getThemeColour (42) : getThemeColour (23, 36));
    g.fillEllipse ((float) ((w - h) / 2 + 5), 5.0f, (float) d, (float) d);
}

//==============================================================================
ArrangementManagerComponent::ArrangementManagerComponent()
{
    // Without a manager the tree stays invalid, and getNumRows() then reports an empty table.
    if (auto* manager = ArrangementManager::getInstance())
        arrangementsTree = manager->getValueTree();

    using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;
    auto& header = table.getHeader();
    header.addColumn ("", handleColumn, 50, 30, -1, Flags::visible | Flags::appearsOnColumnMenu);
    header.addColumn ("Name", nameColumn, 160, 30, -1, Flags::visible | Flags::resizable | Flags::appearsOnColumnMenu);
    header.addColumn ("MIDI", midiColumn, 160, 30, -1, Flags::visible | Flags::resizable | Flags::appearsOnColumnMenu);
    header.addColumn ("Associated Files", filesColumn, 200, 30, -1, Flags::visible | Flags::resizable | Flags::appearsOnColumnMenu);
    header.addColumn ("Auto-load", autoLoadColumn, 60, 30, -1, Flags::visible | Flags::appearsOnColumnMenu);

    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    header.setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0x00FFFFFF));
    table.setModel (this);
    addAndMakeVisible (table);
    // Called by hand once, so that the header has its text colour before any theme change.
    lookAndFeelChanged();
    // The pointer is mostly over rows and cells, so their events are needed for mouseMove() to
    // follow the hovered row.
    table.addMouseListener (this, true);

    setSize (700, 600);
}

ArrangementManagerComponent::~ArrangementManagerComponent()
{
    table.removeMouseListener (this);
    // The table is a member and outlives this destructor's body; without its model it cannot call
    // back into a component that is being destroyed.
    table.setModel (nullptr);

    // A learn nobody can see any more would take the next MIDI message.
    if (auto* manager = ArrangementManager::getInstanceWithoutCreating())
        manager->cancelMidiLearn();
}

juce::Component* ArrangementManagerComponent::open()
{
    // The list is the shown project's arrangements: a load closes the window.
    return DialogWindowManager::getInstance()->openDialogWindow (ShownProject::promptScope (ShownProject::Part::project, nullptr),
                                                                 windowTitle, new ArrangementManagerComponent());
}

bool ArrangementManagerComponent::moveArrangement (juce::ValueTree arrangements, int from, int to)
{
    const int count = arrangements.getNumChildren();
    // A drop outside the rows arrives as to = -1 from getRowAt() and ends here with nothing moved.
    if (from < 0 || to < 0 || from >= count || to >= count)
        return false;

    const auto current = arrangements[ArrangementManagerIds::currentArrangement];
    // The current arrangement is stored as an index, so its node is held across the move and
    // looked up again afterwards. With A, B, C, D and current = 1 (B), moving 0 to 2 gives B, C,
    // A, D, and current becomes 0.
    const auto currentTree = arrangements.getChild ((int) current);

    arrangements.moveChild (from, to, nullptr);

    const int newIndex = arrangements.indexOf (currentTree);
    // If the index named no arrangement, such as -1, the lookup fails and the old value is written
    // back.
    arrangements.setProperty (ArrangementManagerIds::currentArrangement, newIndex >= 0 ? juce::var (newIndex) : current, nullptr);
    return true;
}

//==============================================================================
void ArrangementManagerComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, { 8, 8, juce::jmax (getWidth() - 16, 0), juce::jmax (getHeight() - 16, 0) },
                         true, windowTitle, "toc_24px");
}

void ArrangementManagerComponent::resized()
{
    const int h = juce::jmax (getHeight() - 32, 0);
    // The title strip takes 23 pixels, or less when there is no room, so the table's height cannot
    // turn negative. At 700 x 600 the table lies at (16, 39) and measures 668 x 545.
    const int t = juce::jmin (h, 23);
    table.setBounds (16, 16 + t, juce::jmax (getWidth() - 32, 0), h - t);
}

void ArrangementManagerComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo (&table).getPosition();
    const int row = table.getRowContainingPosition (position.x, position.y);

    // Repaints on a change of row, not on each mouse movement.
    if (row != hoverRow)
    {
        hoverRow = row;
        table.repaint();
    }
}

void ArrangementManagerComponent::mouseExit (const juce::MouseEvent&)
{
    // This also runs when the pointer passes from one nested component to another; the next
    // mouseMove() sets the row again.
    hoverRow = -1;
    table.repaint();
}

//==============================================================================
int ArrangementManagerComponent::getNumRows()
{
    return arrangementsTree.isValid() ? arrangementsTree.getNumChildren() : 0;
}

void ArrangementManagerComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (getThemeColour (26, 37));

    if (isDragOver && row == dragOverRow)
    {
        g.setColour (getThemeColour (42));
        g.drawRect (0, 0, width, height, 1);
    }
}

void ArrangementManagerComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (column != handleColumn || row != hoverRow)
        return;

    // The icon is kept between paints and fetched again when the theme differs, since its colour
    // is fixed when it is made.
    if (handleIcon == nullptr || handleIconTheme != currentUITheme)
        if (auto* icons = pexa::Icons::getInstance())
        {
            handleIcon = icons->getIcon ("drag_indicator_24px", getThemeColour (22, 40));
            handleIconTheme = currentUITheme;
        }

    if (handleIcon != nullptr)
        handleIcon->drawWithin (g, juce::Rectangle<int> (4, 4, width - 8, height - 8).toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

juce::Component* ArrangementManagerComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The table hands over the old cell, to be reused or deleted. It is always replaced, because
    // after a reorder the row may stand for another arrangement than the one the old cell is bound
    // to.
    delete existing;

    if (row < 0 || row >= getNumRows())
        return nullptr;

    auto arrangement = arrangementsTree.getChild (row);

    switch (column)
    {
        case nameColumn:
        {
            auto* label = new PanelLabel();
            // The label edits the name property itself, so a rename needs no further code.
            label->getTextValue().referTo (arrangement.getPropertyAsValue (ArrangementIds::name, nullptr));
            // A single click starts editing, and losing the focus keeps the typed text.
            label->setEditable (true, false, false);
            limitEditedLength (*label, maxNameLength);
            return label;
        }
        case midiColumn:      return new MIDIAssignComponent (arrangement);
        case filesColumn:     return new AssociatedFileListComponent (arrangement);
        case autoLoadColumn:  return new AutoLoadAssociatedFilesButton (arrangement);
        // The handle column has no component: paintCell() draws it, and the mouse reaches the row,
        // which can then start a drag.
        default:              return nullptr;
    }
}

juce::var ArrangementManagerComponent::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    // A void description keeps the table from starting a drag. Otherwise the lowest selected row
    // is the one that moves, even if several are selected.
    if (selectedRows.isEmpty())
        return {};

    return selectedRows[0];
}

//==============================================================================
bool ArrangementManagerComponent::isOwnRowDrag (const SourceDetails& details) const
{
    auto* source = details.sourceComponent.get();
    return source != nullptr && (source == &table || table.isParentOf (source)) && details.description.isInt();
}

bool ArrangementManagerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // The position is that of the pointer in this component, so a drag counts while it stays
    // within the left 50 pixels; further right the component is no longer a target.
    return isOwnRowDrag (details) && details.localPosition.x < 50;
}

int ArrangementManagerComponent::getRowAt (int y)
{
    auto* viewport = table.getViewport();
    const int rowHeight = table.getRowHeight();
    if (viewport == nullptr || rowHeight <= 0)
        return -1;

    // Turns y into a distance from the top of the first row, scrolled part included. With the
    // table at 39, its viewport at 28 and rows of 22, y = 100 gives 33, which is row 1; scrolled
    // by 44 it gives 77, row 3.
    const int offset = y + viewport->getViewPositionY() - table.getY() - viewport->getY();
    // Tested before the division, which rounds towards zero and would turn a spot just above the
    // rows, such as -5, into row 0.
    if (offset < 0)
        return -1;

    const int row = offset / rowHeight;
    return row < table.getNumRows() ? row : -1;
}

void ArrangementManagerComponent::itemDragMove (const SourceDetails& details)
{
    dragOverRow = getRowAt (details.localPosition.y);
    isDragOver = true;
    table.repaint();
}

void ArrangementManagerComponent::itemDragExit (const SourceDetails&)
{
    isDragOver = false;
    table.repaint();
}

void ArrangementManagerComponent::itemDropped (const SourceDetails& details)
{
    // Only this table's own rows move; anything else dropped here changes nothing.
    if (isOwnRowDrag (details))
        moveArrangement (arrangementsTree, (int) details.description, getRowAt (details.localPosition.y));

    // A drop is not followed by itemDragExit(), so the outline is switched off here.
    isDragOver = false;
    // The selection goes by row number and would now mark whichever arrangement moved into that
    // row.
    table.deselectAllRows();
    table.updateContent();
    repaint();
    table.repaint();
}

void ArrangementManagerComponent::lookAndFeelChanged()
{
    // The header follows the theme.
    table.getHeader().setColour (juce::TableHeaderComponent::textColourId, getThemeColour (22, 39));
}
