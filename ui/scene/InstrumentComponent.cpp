/*
 * Draws and runs the canvas node of an instrument. The constructor binds the solo, mute, name,
 * channel and port controls to properties of the tree, so those values travel both ways without a
 * handler here; the listener callback deals with just the colour, which is cached, and the name,
 * which also appears in titles. A press goes through the selection rule first, then to the canvas
 * for the inspector, and for a pop-up click on to the menu. The menu answers later: showMenu()
 * captures what the answer needs and performMenuItem() applies it.
 */
#include "ui/scene/InstrumentComponent.h"

#include "model/Instrument.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/scene/InstrumentInspectorMakers.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/ColourPalette.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = InstrumentIds;

namespace
{
    // Read once, in the constructor's initialiser list, like the icon name below; typeName is
    // const, so a later change of the type property does not reach it.
    juce::String typeNameOf (const juce::ValueTree& tree)
    {
        const auto type = tree[ids::type].toString();
        if (type == ids::chordMachineType.toString())   return "Chord Machine";
        if (type == ids::noteMatrixType.toString())     return "Note Matrix";
        return {};
    }

    juce::String iconNameOf (const juce::ValueTree& tree)
    {
        const auto type = tree[ids::type].toString();
        if (type == ids::chordMachineType.toString())   return "chord-machine";
        if (type == ids::noteMatrixType.toString())     return "note-matrix";
        return {};
    }

    // Numbering starts at 1 because JUCE reports 0 for a menu closed without a choice;
    // performMenuItem() lets that fall into its default case.
    enum MenuItem { copyItem = 1, cutItem, duplicateItem, deleteItem, copyColourItem, pasteColourItem, paletteItem };
}

//==============================================================================
InstrumentComponent::InstrumentComponent (const juce::ValueTree& t)
    : tree (t),
      soloButton ("solo", ButtonStyleTranslucentSolo, 0.5f),
      typeName (typeNameOf (t)),
      powerButton ("power_rounded_24px", ButtonStyleTranslucentMute, 0.6f),
      icon (iconNameOf (t), juce::Colours::black, juce::Colours::black)
{
    setTitle ("Instrument");
    setSize (200, 90);
    setWantsKeyboardFocus (true);

    soloButton.setTitle ("Solo");
    soloButton.setClickingTogglesState (true);
    soloButton.roundBackground = true;
    // The button's state and the property become one shared value: a click writes the tree, and a
    // change of the tree from elsewhere moves the button.
    soloButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::solo, nullptr));
    addAndMakeVisible (soloButton);

    powerButton.setTitle ("Mute");
    powerButton.setClickingTogglesState (true);
    powerButton.roundBackground = true;
    // Bound without inversion, so the toggled-on state of the power button means that the
    // instrument is muted.
    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::mute, nullptr));
    addAndMakeVisible (powerButton);

    icon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (icon);

    nameLabel.setTitle ("Instrument Name");
    nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    // One click or a double click starts editing; the final false means that losing the focus
    // keeps the typed text instead of discarding it.
    nameLabel.setEditable (true, true, false);
    limitEditedLength (nameLabel, maxNameLength);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.getTextValue().referTo (tree.getPropertyAsValue (ids::name, nullptr));
    nameLabel.setTooltip (HelpTextManager::getHelpText (58));
    addAndMakeVisible (nameLabel);

    // A press on the name also selects the node and opens its inspector; the label keeps
    // its own clicks for editing.
    nameLabel.addMouseListener (this, false);

    // Item ids equal channel numbers because the property is bound to the selected id: a stored 10
    // shows "MIDI Channel 10". ComboBox keeps id 0 for "nothing selected", so counting from 1 fits
    // both.
    for (int channel = 1; channel <= 16; ++channel)
        midiChannelBox.addItem ("MIDI Channel " + juce::String (channel), channel);
    midiChannelBox.setTitle ("MIDI Channel");
    midiChannelBox.getSelectedIdAsValue().referTo (tree.getPropertyAsValue (ids::midiChannel, nullptr));
    midiChannelBox.setTooltip (HelpTextManager::getHelpText (56));
    addAndMakeVisible (midiChannelBox);

    portLabel.setFont (juce::Font (11.0f));
    portLabel.setText ("MIDI Port", juce::dontSendNotification);
    portLabel.setJustificationType (juce::Justification::centredLeft);
    portLabel.setTooltip (HelpTextManager::getHelpText (57));
    portLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (portLabel);

    portBox.setTitle ("MIDI Output Port");
    portBox.setDescription ("MIDI Output Port");
    portBox.portName.referTo (tree.getPropertyAsValue (ids::midiOutputPort, nullptr));
    portBox.setTooltip (HelpTextManager::getHelpText (57));
    portBox.textColours[0] = portBox.textColours[1] = juce::Colours::black;
    addAndMakeVisible (portBox);

    // The listener reports later changes only, so the starting colour, titles and text colours
    // have to be set by hand here.
    readColour();
    updateName();
    resized();
    tree.addListener (this);
    lookAndFeelChanged();
}

InstrumentComponent::~InstrumentComponent()
{
    tree.removeListener (this);
    nameLabel.removeMouseListener (this);
}

juce::Component* InstrumentComponent::createInspector()
{
    return InstrumentInspectorMakers::make (tree);
}

//==============================================================================
void InstrumentComponent::readColour()
{
    // Keeps the parsed colour so that paint() and Copy Colour need not read the tree; it has to be
    // refreshed whenever the property changes.
    colour = SceneNodePainting::labelColour (tree[ids::labelColour].toString());
}

// A "Note Matrix" named Bass gets the title and tooltip "Note Matrix: Bass". The label's own text
// needs no update here, as it is bound to the property.
void InstrumentComponent::updateName()
{
    const auto name = tree[ids::name].toString();
    setTitle (typeName + ": " + name);
    setTooltip (typeName + ": " + name);
    nameLabel.setDescription ("Instrument Name: " + name);
}

void InstrumentComponent::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees. The comparison is by identity, so
    // another tree with equal content does not pass.
    if (changed != tree)
        return;

    if (property == ids::labelColour)
    {
        readColour();
        repaint();
    }
    else if (property == ids::name)
    {
        updateName();
    }
}

//==============================================================================
void InstrumentComponent::resized()
{
    // At 200 x 90 the area is (8, 8, 184, 74), so wide is 128 and the middle column runs from x =
    // 36 to 164, 8 pixels short of the button cells at 172. Rows start at y = 8, 36 and 64. The
    // limits keep widths and heights from going negative when the node is made very small.
    auto area = getLocalBounds().reduced (8);
    const int w = juce::jmax (0, area.getWidth());
    const int wide = juce::jmax (0, w - 56);
    const int x = 36;

    // A 20 x 20 cell at the right edge holds a centred 16 x 16 button: for y = 8 the cell starts
    // at (172, 8) and the button at (174, 10).
    auto cellAt = [&] (int y)
    {
        return juce::Rectangle<int> (area.getX() + w - 20, y, 20, 20).withSizeKeepingCentre (16, 16);
    };

    // Row 1: icon, MIDI channel, power.
    const int row1 = area.getY();
    icon.setBounds (area.getX(), row1, juce::jmin (20, w), juce::jmin (20, area.getHeight()));
    powerButton.setBounds (cellAt (row1));
    midiChannelBox.setBounds (x, row1, wide, 20);

    // Row 2: port label and box, solo.
    const int row2 = row1 + 28;
    soloButton.setBounds (cellAt (row2));
    const int labelWidth = juce::jmin (wide, 60);
    portLabel.setBounds (x, row2, labelWidth, 20);
    portBox.setBounds (x + labelWidth, row2, juce::jmax (0, wide - labelWidth), 20);

    // Row 3: the name.
    const int row3 = row2 + 28;
    // At full size 82 - 64 leaves 18 pixels, capped to 16; a shorter node shrinks the name down to
    // nothing.
    nameLabel.setBounds (x, row3, wide, juce::jlimit (0, 16, area.getBottom() - row3));
}

void InstrumentComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();

    g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.withRotatedHue (-0.05f), w, h, false));
    g.fillRoundedRectangle (bounds, 6.0f);

    if (isSelected (this))
    {
        g.setColour (getThemeColour (42));
        // The outline is inset by 1 because a 2-pixel stroke reaches 1 pixel to either side of its
        // path; without the inset the edge would be clipped.
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 2.0f);
    }
}

// The body is painted in the node's own colour rather than a theme colour, so the texts are set to
// black explicitly; just the editing outline follows the theme.
void InstrumentComponent::lookAndFeelChanged()
{
    const auto black = juce::Colours::black;
    midiChannelBox.setColour (juce::ComboBox::textColourId, black);
    midiChannelBox.setColour (juce::ComboBox::outlineColourId, black);
    midiChannelBox.setColour (juce::ComboBox::arrowColourId, black);
    portLabel.setColour (juce::Label::textColourId, black);
    nameLabel.setColour (juce::Label::textColourId, black);
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, getThemeColour (42));
    portBox.lookAndFeelChanged();   // black in both themes, or red while its port is missing
}

//==============================================================================
void InstrumentComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! handleSelectionClick (*this, e))
        return;

    // The canvas call below may lead to this node being deleted. The safe pointer turns null in
    // that case, so it must be tested before any further use of a member.
    juce::Component::SafePointer<InstrumentComponent> self (this);

    if (auto* canvas = findParentComponentOfClass<SceneComponent>())
        canvas->showInspectorOfSelection (this);

    if (self == nullptr || ! isPopupClick (e.mods))
        return;

    // The menu's commands work on the selection, so the pressed node has to belong to it before
    // the menu opens.
    selectIfNotSelected (this);
    showMenu();
}

void InstrumentComponent::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy");
    menu.addItem (cutItem, "Cut");
    menu.addItem (duplicateItem, "Duplicate");
    menu.addItem (deleteItem, "Delete");
    menu.addSeparator();
    menu.addItem (copyColourItem, "Copy Colour");
    menu.addItem (pasteColourItem, "Paste Colour");
    menu.addSeparator();

    // The menu opens from the press without a modal loop of its own, so the press returns
    // at once; the palette lives as long as the menu's answer. A click on a colour picks
    // the item.
    auto palette = std::make_shared<ColourPalette>();
    // The menu refers to the palette without owning it; the shared pointer copied into the
    // callback keeps it alive after showMenu() returns.
    menu.addCustomItem (paletteItem, *palette, palette->getWidth(), palette->getHeight(), true, nullptr, "Colour Selector");

    // Copy Colour takes this node's colour as the menu opened.
    // A node removed, or a switch or load, while its menu was open: the choice is not
    // delivered, as it has nothing to act on.
    const auto ownColour = colour;
    const auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, getValueTree());
    // The picked colour is read when the answer arrives, whereas the node's own colour was fixed
    // at opening.
    scope.showMenuAsync (menu, [this, palette, ownColour] (int result)
    {
        performMenuItem (result, palette->selectedColour, ownColour);
    });
}

void InstrumentComponent::performMenuItem (int result, juce::Colour picked, juce::Colour ownColour)
{
    // Everything acts on the selection; only Copy Colour needs this node.
    switch (result)
    {
        case copyItem:       copySelectedItems(); break;
        case cutItem:        cutSelectedItems(); break;
        case duplicateItem:  duplicateSelectedItems(); break;
        case deleteItem:     deleteSelectedItems(); break;
        case copyColourItem: copiedColour = ownColour.getARGB(); break;
        case pasteColourItem:
            // An ARGB value of 0 stands for "nothing copied", so pasting then leaves the selection
            // as it is.
            if (copiedColour != 0)
                setColourOfSelectedItems (copiedColour);
            break;
        case paletteItem:
            // A click beside the swatches picks no colour.
            if (picked.getARGB() != 0)
                setColourOfSelectedItems (picked.getARGB());
            break;
        default: break;
    }
}
