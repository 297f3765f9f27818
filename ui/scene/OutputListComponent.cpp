/*
 * Shows the outputs of a mapping output as a column of rows and lets the user add, select and
 * remove them. The value tree is the source: adding and removing edit the tree, whose listener
 * callbacks rebuild the rows, so a row's position equals its output's child index. The selection
 * is kept as that index and posted to the inspector. The type list works with a second index, the
 * output type, which a double click passes directly and a drag carries as its description; both
 * end in addOutputOfType().
 */
#include "ui/scene/OutputListComponent.h"

#include "devices/OutputDevice.h"
#include "model/MappingOutput.h"
#include "platform/UserPrompts.h"
#include "ui/scene/MappingOutputInspectorComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = MappingOutputIds;
namespace oids = OutputDeviceIds;

// The position is the type index used in drags and in addOutputOfType(), so the order must match
// the names in OutputFormatSelectorModel, and index 2 must stay the scene switch, which is tested
// by number. Row 1, for example, reads "OSC" and creates an OSCOUTPUT tree.
const juce::Identifier OutputListComponent::outputTypes[7] { oids::MIDIOUTPUT, oids::OSCOUTPUT, oids::SCENESWITCHOUTPUT,
                                                             oids::DEVICEFEEDBACKOUTPUT, oids::GLOBALMUTEOUTPUT,
                                                             oids::SYSTEMCONTROLOUTPUT, oids::SPEECHOUTPUT };

namespace
{
    const juce::Identifier selectId { "Select" };
    const juce::Identifier displayId { "Display" };
}

//==============================================================================
InspectorOutputOverviewComponent::InspectorOutputOverviewComponent (const juce::ValueTree& t)
    : OutputOverviewComponent (t, false, false)
{
}

InspectorOutputOverviewComponent::~InspectorOutputOverviewComponent() = default;

void InspectorOutputOverviewComponent::outputClicked (const juce::MouseEvent& e)
{
    // The event goes on unchanged, so its eventComponent is still the row; this is how the list's
    // mouseDown() finds out which row was hit.
    if (auto* list = getParentComponent())
        list->mouseDown (e);
}

//==============================================================================
OutputListComponent::OutputListComponent (OutputListPanel& p, const juce::ValueTree& t, MappingOutputInspectorComponent* i)
    : panel (p), tree (t), inspector (i)
{
    setTooltip (HelpTextManager::getHelpText (74));
    tree.addListener (this);
    setWantsKeyboardFocus (true);
    // This already calls back into the panel, whose constructor is still running. It works because
    // the panel declares its viewport before the list, so both exist when layOutContent() sets
    // their bounds.
    rebuildRows();
}

OutputListComponent::~OutputListComponent()
{
    tree.removeListener (this);
}

bool OutputListComponent::isOutputTypeDescription (const juce::var& d)
{
    return (d.isInt() || d.isInt64()) && juce::isPositiveAndBelow ((int) d, 7);
}

void OutputListComponent::postToInspector (int index)
{
    // The message is handled later from the message loop, not inside this call. An index of -1
    // says that no output is selected.
    if (inspector != nullptr)
        inspector->postCommandMessage (index);
}

void OutputListComponent::rebuildRows()
{
    for (auto& row : rows)
        removeChildComponent (row.get());
    rows.clear();

    for (const auto& output : tree)
    {
        rows.push_back (std::make_unique<InspectorOutputOverviewComponent> (output));
        addAndMakeVisible (*rows.back());
    }

    // The content starts 23 pixels down, or less in a lower panel, so that its height can't go
    // negative: a panel 200 high leaves 177, and one not yet sized leaves 0.
    const int c = juce::jmin (23, panel.getHeight());
    panel.layOutContent ({ 0, c, panel.getWidth(), panel.getHeight() - c });
    // setBounds() calls resized() only when the size changes. With few rows the list keeps its
    // size, so without this call the new rows would have no bounds.
    resized();
    repaint();
}

void OutputListComponent::addOutputOfType (int typeIndex)
{
    if (typeIndex == 2 && ((bool) tree[ids::initialiser] || (bool) tree[ids::exitMessage]))
    {
        vorlet::UserPrompts::get().showMessageAsync (
            "Scene Switches Can't Be Initialisers or Exit Messages",
            "The mapping output you are trying to add this scene switch to is either an initialiser or an exit message.");
    }
    else if (juce::isPositiveAndBelow (typeIndex, 7))
    {
        // The append runs valueTreeChildAdded() before it returns, so the row exists by the time
        // its index, that of the last child, is posted.
        tree.appendChild (juce::ValueTree (outputTypes[typeIndex]), nullptr);
        postToInspector (tree.getNumChildren() - 1);
    }

    rebuildRows();
}

void OutputListComponent::resized()
{
    if (rows.empty())
        return;

    // The margins take 40 from the height and each row 35 plus a gap of 10, which matches the 45
    // per row and 40 extra in OutputListPanel::layOutContent(); change them together. A list 280
    // wide has rows 220 wide.
    auto area = getLocalBounds().reduced (20);
    area.removeFromRight (juce::jmin (20, area.getWidth()));

    for (auto& row : rows)
    {
        row->setBounds (area.removeFromTop (juce::jmin (35, area.getHeight())));
        area.removeFromTop (juce::jmin (10, area.getHeight()));
    }
}

void OutputListComponent::paint (juce::Graphics& g)
{
    if (! rows.empty())
        return;

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText ("Drop outputs here", getLocalBounds(), juce::Justification::centred, true);
}

void OutputListComponent::paintOverChildren (juce::Graphics& g)
{
    // Painted after the rows so that they don't cover the outline; with -1 selected, getRow()
    // returns null and nothing is drawn.
    if (auto* row = getRow (selectedIndex))
    {
        g.setColour (getThemeColour (42));
        g.drawRoundedRectangle (row->getBounds().toFloat(), 6.0f, 2.0f);
    }
}

void OutputListComponent::mouseDown (const juce::MouseEvent& e)
{
    selectedIndex = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (e.eventComponent == rows[i].get() || rows[i]->isParentOf (e.eventComponent))
            selectedIndex = (int) i;

    postToInspector (selectedIndex);

    // The clicked row is still handling this click: rebuild once it has returned.
    juce::Component::SafePointer<OutputListComponent> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->rebuildRows();
    });
    repaint();
}

bool OutputListComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
        || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (tree.isValid() && juce::isPositiveAndBelow (selectedIndex, tree.getNumChildren()))
    {
        // valueTreeChildRemoved() runs inside this call and already settles the selection: of
        // three outputs, removing index 1 keeps 1 selected, now the former third, while removing
        // index 2 clears it.
        tree.removeChild (selectedIndex, nullptr);
        if (selectedIndex == tree.getNumChildren())
            selectedIndex = -1;
        rebuildRows();
    }

    return true;
}

bool OutputListComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return isOutputTypeDescription (details.description);
}

void OutputListComponent::itemDropped (const SourceDetails& details)
{
    if (isOutputTypeDescription (details.description))
        addOutputOfType ((int) details.description);
}

void OutputListComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (t == tree)
        return;

    if (property == selectId || property == displayId)
    {
        selectedIndex = tree.indexOf (t);
        postToInspector (selectedIndex);
    }

    resized();
    repaint();
}

void OutputListComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == tree)
        rebuildRows();
}

void OutputListComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index)
{
    if (parent != tree)
        return;

    if (index == selectedIndex)
    {
        // The child is already gone, so the next output, if there is one, has moved to this index;
        // the inspector must be told although the number is the same.
        if (index < tree.getNumChildren())
            postToInspector (index);
        else
        {
            selectedIndex = -1;
            postToInspector (-1);
        }
    }

    rebuildRows();
}

//==============================================================================
OutputListPanel::OutputListPanel (const juce::ValueTree& t, MappingOutputInspectorComponent* inspector)
    : InspectorPanelComponent ("Outputs"), outputList (*this, t, inspector)
{
    viewport.setScrollBarsShown (false, false, true, false);
    viewport.setViewedComponent (&outputList, false);
    addAndMakeVisible (viewport);
    setTooltip (HelpTextManager::getHelpText (74));
}

OutputListPanel::~OutputListPanel()
{
    // The list is declared after the viewport and so is destroyed first; the viewport lets go of
    // it before that.
    viewport.setViewedComponent (nullptr, false);
}

void OutputListPanel::layOutContent (juce::Rectangle<int> area)
{
    // The list fills the area when its rows need less, so drops and clicks land anywhere in it:
    // three rows need 175, but an area 300 high makes it 300.
    outputList.setBounds (0, 0, area.getWidth(), juce::jmax (area.getHeight(), outputList.getNumRows() * 45 + 40));
    viewport.setBounds (area);
}

//==============================================================================
OutputFormatSelectorModel::OutputFormatSelectorModel (OutputListComponent& list) : outputList (list) {}
OutputFormatSelectorModel::~OutputFormatSelectorModel() = default;

void OutputFormatSelectorModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto textColour = getThemeColour (21, 20);

    if (selected)
    {
        g.setColour (getThemeColour (28, 35));
        g.fillRect (0, 0, width, height);
    }

    // The arrow gets a slot as wide as the row height less 10, and the text the rest. At 200 by 22
    // the text is 173 wide from x 5 and the arrow 12 wide from x 183.
    const int cw = juce::jmax (width - 10, 0);
    const int s = juce::jlimit (0, cw, height - 10);
    const int gap = juce::jmin (cw - s, 5);
    const int textWidth = cw - s - gap;

    g.setColour (textColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (juce::isPositiveAndBelow (row, names.size()) ? names[row] : juce::String(),
                juce::Rectangle<int> (5, 0, textWidth, height), juce::Justification::centredLeft, true);

    if (auto* icons = pexa::Icons::getInstance())
        arrowIcon = icons->getIcon ("arrow_right_24px", textColour);

    if (arrowIcon != nullptr)
    {
        const float side = (float) juce::jmax (0, height - 10);
        const auto slice = juce::Rectangle<float> ((float) (5 + cw - s), 5.0f, (float) s, (float) juce::jmax (0, height - 10));
        arrowIcon->drawWithin (g, juce::Rectangle<float> (side, side).withCentre (slice.getCentre()),
                               juce::RectanglePlacement::centred, 1.0f);
    }
}

void OutputFormatSelectorModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    outputList.addOutputOfType (row);
}

juce::var OutputFormatSelectorModel::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    return selectedRows.isEmpty() ? 0 : selectedRows[0];
}

juce::String OutputFormatSelectorModel::getTooltipForRow (int)
{
    return HelpTextManager::getHelpText (101);
}

//==============================================================================
OutputFormatSelectorPanel::OutputFormatSelectorPanel (OutputListComponent& list)
    : InspectorPanelComponent ("Output Type"), model (list)
{
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::textColourId, juce::Colours::white);
    listBox.setModel (&model);
    addAndMakeVisible (listBox);
}

OutputFormatSelectorPanel::~OutputFormatSelectorPanel()
{
    // The model is declared after the list box and is destroyed first, so the box must drop its
    // pointer here.
    listBox.setModel (nullptr);
}
