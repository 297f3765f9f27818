/*
 * Draws and runs the node of one mapping output, in step with its "MAPPINGOUTPUT" tree. Clicks,
 * menu choices and key presses change the tree; the tree listener then refreshes the cached flags,
 * titles, colour and rows and lays the node out again. The layout takes one of three forms, for
 * none, one or several outputs, and on the way fills the summary text and the device's feedback
 * view. One row component is held for each output, in child order; a click on a row sends a
 * "Select" message that climbs to the node and opens its inspector page. Removing an output
 * deletes its row at once, so row code works on copies of the tree handle.
 */
#include "ui/scene/MappingOutputComponent.h"

#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/DeviceManager.h"
#include "devices/MidiOutputDevice.h"
#include "devices/SceneSwitchOutputDevice.h"
#include "model/MappingOutput.h"
#include "model/Scene.h"
#include "model/UndoController.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/scene/MappingOutputInspectorComponent.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/ColourPalette.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = MappingOutputIds;
namespace oids = OutputDeviceIds;

namespace
{
    // Used as a message only: it is sent with sendPropertyChangeMessage, and nothing here stores a
    // value under it.
    const juce::Identifier selectId { "Select" };

    // The output types that get an icon. The layouts look icons up by type name, so a single
    // output of a type not listed here shows neither icon nor text.
    const juce::Identifier outputTypes[] { oids::MIDIOUTPUT, oids::OSCOUTPUT, oids::SCENESWITCHOUTPUT, oids::DEVICEFEEDBACKOUTPUT,
                                           oids::GLOBALMUTEOUTPUT, oids::SYSTEMCONTROLOUTPUT, oids::SPEECHOUTPUT };

    // True when no keyboard modifier is held. The flags are tested one by one because ModifierKeys
    // also carries the mouse buttons, which must not count here.
    bool noModifiers (const juce::ModifierKeys& m)
    {
        return ! (m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown());
    }
}

//==============================================================================
SceneViewableOutputOverviewComponent::SceneViewableOutputOverviewComponent (const juce::ValueTree& t)
    : OutputOverviewComponent (t, true, true)
{
    // Without this, grabKeyboardFocus in outputClicked would have no effect and keyPressed would
    // not hear Delete or Backspace.
    setWantsKeyboardFocus (true);
}

SceneViewableOutputOverviewComponent::~SceneViewableOutputOverviewComponent() = default;

// Takes the keyboard focus, offers "Delete" on a pop-up click, and otherwise asks the node to
// select this output. A dismissed menu also ends in the selection message.
void SceneViewableOutputOverviewComponent::outputClicked (const juce::MouseEvent& e)
{
    // A click that arrives after the row left the screen (its scene switched away
    // meanwhile) gives the keys to nothing.
    if (isShowing())
        grabKeyboardFocus();

    // A handle of its own to the shared tree data: the row, and outputTree with it, may be gone by
    // the time the menu returns, and the lines below use only this copy.
    auto output = outputTree;

    if (SelectableComponent::isPopupClick (e.mods))
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Delete");

        if (ShownProject::promptScope (ShownProject::Part::scene, this, output).showMenu (menu) == 1)
        {
            // The node deletes this row as the output goes: nothing of it may be touched afterwards.
            output.getParent().removeChild (output, nullptr);
            return;
        }
    }

    // Changes no value. The message reaches the listeners of the parent trees too, so the node
    // hears it in valueTreePropertyChanged and shows its page.
    output.sendPropertyChangeMessage (selectId);
}

// Delete or Backspace without modifiers removes the output; with Shift held, say, the key is left
// to the parent components.
bool SceneViewableOutputOverviewComponent::keyPressed (const juce::KeyPress& key)
{
    if ((key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
        && noModifiers (key.getModifiers()))
    {
        // Copied first because removeChild makes the node erase this row while the call is still
        // running. After it, only the constant result may be returned.
        auto output = outputTree;
        output.getParent().removeChild (output, nullptr);
        return true;
    }

    return false;
}

//==============================================================================
MappingOutputComponent::MappingOutputComponent (const juce::ValueTree& t)
    : SceneNodeUIElement (this, (juce::int64) t[ids::uniqueId], 1, 0), tree (t)
{
    setWantsKeyboardFocus (true);

    // One icon for each type is made up front and added hidden; resized then only switches
    // visibility and bounds. Clicks pass through the icons to the node.
    for (const auto& type : outputTypes)
    {
        auto icon = std::make_shared<IconComponent> (OutputOverviewComponent::getIconName (type), juce::Colours::black, juce::Colours::black);
        icon->setInterceptsMouseClicks (false, false);
        addChildComponent (*icon);
        typeIcons[type.toString()] = icon;
    }
    // Gives the empty layout an icon to hide before any output has chosen one.
    currentTypeIcon = typeIcons[oids::MIDIOUTPUT.toString()];

    expandButton.setClickingTogglesState (true);
    expandButton.noBackground = true;
    // The button and the property share one value, so a click writes the tree and a tree change
    // moves the button. There is no undo manager here, so expanding is not undoable, nor are mute
    // and solo below; the last argument makes updates synchronous instead of posted.
    expandButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::viewIsExpanded, nullptr, true));
    expandButton.setTitle ("Show Outputs");
    addChildComponent (expandButton);

    muteButton.setClickingTogglesState (true);
    muteButton.roundBackground = true;
    muteButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::mute, nullptr, true));
    muteButton.setTitle ("Mute");
    addAndMakeVisible (muteButton);

    soloButton.setClickingTogglesState (true);
    soloButton.roundBackground = true;
    soloButton.getToggleStateValue().referTo (tree.getPropertyAsValue (ids::solo, nullptr, true));
    soloButton.setTooltip (HelpTextManager::getHelpText (118));
    soloButton.setTitle ("Solo");
    addAndMakeVisible (soloButton);

    emptyLabel.setText ("Empty Mapping Output", juce::dontSendNotification);
    emptyLabel.setTooltip (HelpTextManager::getHelpText (68));
    emptyLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    emptyLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (emptyLabel);

    summaryLabel.setInterceptsMouseClicks (false, false);
    summaryLabel.setTooltip (HelpTextManager::getHelpText (68));
    summaryLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (summaryLabel);

    addChildComponent (initialiserMarker);
    addChildComponent (exitMessageMarker);
    initialiserMarker.setInterceptsMouseClicks (false, false);
    exitMessageMarker.setInterceptsMouseClicks (false, false);

    // Cached copies of tree properties: resized reads the two flags from here, and
    // valueTreePropertyChanged keeps them current.
    uniqueId = (juce::int64) tree[ids::uniqueId];
    initialiser = (bool) tree[ids::initialiser];
    exitMessage = (bool) tree[ids::exitMessage];

    // Outputs already in the tree cause no valueTreeChildAdded call, so their rows are made here.
    // From then on rows[i] must belong to tree.getChild (i).
    for (const auto& output : tree)
        rows.push_back (std::make_unique<SceneViewableOutputOverviewComponent> (output));

    // A double click opens the editor, a single click does not, and losing the focus keeps the
    // typed text instead of discarding it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    // Unlike the buttons above, the name is bound through the undo controller, so renaming on the
    // node can be undone.
    nameLabel.getTextValue().referTo (tree.getPropertyAsValue (ids::name, UndoController::getInstance()));
    nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    nameLabel.setTooltip (HelpTextManager::getHelpText (68));
    addAndMakeVisible (nameLabel);

    updateTitles();
    nodeColour = SceneNodePainting::labelColour (tree[ids::labelColour].toString());

    // Registered last, when labels, icons and rows exist, because every callback lays out the node
    // and uses them.
    tree.addListener (this);
}

// Stops the tree callbacks first, so that none reaches a node half taken apart, then leaves the
// selection, which would otherwise still refer to this component.
MappingOutputComponent::~MappingOutputComponent()
{
    tree.removeListener (this);
    SelectableComponent::deselect (this);
    rows.clear();
    feedbackSummary.reset();
}

juce::Component* MappingOutputComponent::createInspector()
{
    return new MappingOutputInspectorComponent (tree);
}

void MappingOutputComponent::updateTitles()
{
    const auto name = tree[ids::name].toString();
    setTitle ("Mapping Output: " + name);
    setPortTitles (name);
}

// Null while the node has no parent or its parent is not a SceneComponent; callers have to check.
SceneComponent* MappingOutputComponent::getCanvas() const
{
    return dynamic_cast<SceneComponent*> (getParentComponent());
}

// Asks for the container without creating it, so the answer is simply false when no inspector
// exists yet.
bool MappingOutputComponent::ownInspectorIsShown() const
{
    auto* container = InspectorContainerComponent::getInstanceWithoutCreating();
    return container != nullptr && container->getCurrentInspectable() == static_cast<const Inspectable*> (this);
}

void MappingOutputComponent::showOwnInspector()
{
    if (auto* canvas = getCanvas())
        canvas->showInspectorOfNode (*this);
}

//==============================================================================
void MappingOutputComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    // Runs from the top left, with the hue turned back by 0.05 of the colour circle (18 degrees),
    // to the plain label colour at the bottom right.
    g.setGradientFill (juce::ColourGradient (nodeColour.withRotatedHue (-0.05f), 0.0f, 0.0f,
                                             nodeColour, bounds.getWidth(), bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, 6.0f);

    if (isSelected (this))
    {
        g.setColour (getThemeColour (42));
        g.drawRoundedRectangle (1.0f, 1.0f, bounds.getWidth() - 2.0f, bounds.getHeight() - 2.0f, 4.0f, 2.0f);
    }

    // One invalid feedback output is enough for the outline, hence the break. The hasProperty test
    // matters: a missing property reads as false, and an output not yet judged would be drawn as
    // invalid.
    for (const auto& output : tree)
        if (output.hasType (oids::DEVICEFEEDBACKOUTPUT) && output.hasProperty (DeviceFeedbackIds::valid)
            && ! (bool) output[DeviceFeedbackIds::valid])
        {
            g.setColour (getThemeColour (43));
            g.drawRoundedRectangle (bounds, 6.0f, 3.0f);
            break;
        }
}

// Rebuilds the device's own view of a feedback output. An empty or "NULL" identifier drops the
// view; a device that cannot be found leaves the present view in place. The new view has no bounds
// yet: resized sets them straight after calling here through summaryText.
void MappingOutputComponent::refreshFeedbackSummary (const juce::ValueTree& output)
{
    const auto outputId = output[DeviceFeedbackIds::outputIdentifier].toString();

    if (outputId.isEmpty() || outputId == "NULL")
    {
        feedbackSummary.reset();
        return;
    }

    std::shared_ptr<Device> device;
    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
        device = manager->getDeviceWithId ((int) output[DeviceFeedbackIds::deviceUniqueId]);

    if (device == nullptr)
        return;

    if (feedbackSummary != nullptr)
        removeChildComponent (feedbackSummary.get());

    juce::Identifier identifier (outputId);
    auto outputTree = output;
    feedbackSummary = DeviceOutputViews::makeSummary (*device, identifier, outputTree);

    if (feedbackSummary != nullptr)
    {
        feedbackSummary->getProperties().set (alwaysBlackTextProperty, true);
        // Called by hand, since setting a component property does not notify the component.
        feedbackSummary->lookAndFeelChanged();
        feedbackSummary->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*feedbackSummary);
    }
}

// The text for a node with a single output. It is more than a getter: for a feedback output it
// also rebuilds feedbackSummary. An unknown type keeps the text the label already has.
juce::String MappingOutputComponent::summaryText (const juce::ValueTree& output)
{
    const auto type = output.getType();
    const auto name = tree[ids::name].toString().trim();

    if (type == oids::MIDIOUTPUT)          return MidiOutputDevice::getSummary (output);
    if (type == oids::OSCOUTPUT)           return name.isNotEmpty() ? name : output["AddressPattern"].toString();
    if (type == oids::SCENESWITCHOUTPUT)   return SceneSwitchOutputDevice::getSceneTitle (output);
    if (type == oids::GLOBALMUTEOUTPUT)    return "Global Mute";
    if (type == oids::SPEECHOUTPUT)        return output["Text"].toString();

    if (type == oids::SYSTEMCONTROLOUTPUT)
    {
        const auto action = output["Action"].toString();
        if (action.isEmpty())                       return {};
        if (action == "KeynoteNextSlide")           return "Keynote: Next Slide";
        if (action == "KeynotePreviousSlide")       return "Keynote: Previous Slide";
        if (action == "LoadFile")                   return "Load File";
        return "System Control Name Error";
    }

    if (type == oids::DEVICEFEEDBACKOUTPUT)
    {
        refreshFeedbackSummary (output);
        return name.isNotEmpty() ? name : juce::String ("Feedback");
    }

    return summaryLabel.getText();
}

// Lays out the node from scratch: hides what depends on the form, places the controls from the
// right, then fills the remaining width for none, one or several outputs. It also runs after tree
// changes, not just on a new size, because the number and types of the outputs decide the form.
void MappingOutputComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    nameLabel.setVisible (false);
    summaryLabel.setVisible (false);
    expandButton.setVisible (false);
    emptyLabel.setVisible (tree.getNumChildren() == 0);
    initialiserMarker.setVisible (initialiser);
    exitMessageMarker.setVisible (exitMessage);
    if (feedbackSummary != nullptr)
        feedbackSummary->setVisible (false);

    // Controls from the right edge, each centred in its slice.
    auto rest = juce::Rectangle<int> (0, 0, juce::jmax (0, w), h);
    // Cuts a slice off the right edge, never wider than what is left, so on a very narrow node the
    // slices shrink to zero instead of going negative.
    auto take = [&rest] (int n) { return rest.removeFromRight (juce::jmin (n, rest.getWidth())); };
    // Centres a square of side s in the slice and in the node's height; a slice narrower than s is
    // overlapped equally on both sides.
    auto place = [h] (juce::Component& c, juce::Rectangle<int> slice, int s)
    {
        c.setBounds (slice.getX() - (s - slice.getWidth()) / 2, (h - s) / 2, s, s);
    };

    // With a width of 200 and no markers, mute takes 176 to 192 and solo 152 to 168, which leaves
    // 152 for the rest. Each marker shown takes a further 23 or 24.
    take (8);
    place (muteButton, take (16), 16);
    take (8);
    place (soloButton, take (16), 16);
    if (exitMessage)
    {
        take (8);
        place (exitMessageMarker, take (15), 15);
    }
    if (initialiser)
    {
        take (8);
        place (initialiserMarker, take (16), 16);
    }

    // Keeps a margin of 16 on both sides: a rest of 152 gives a text width of 120, from x = 16 to
    // 136.
    const int textWidth = juce::jmax (0, rest.getWidth() - 32);
    const int y = juce::jmax (0, h - 24) / 2;
    // Undoes the quarter turn of an earlier expanded layout; otherwise a collapsed node would keep
    // the turned button.
    expandButton.setTransform ({});

    const int numOutputs = tree.getNumChildren();

    if (numOutputs == 0)
    {
        if (currentTypeIcon != nullptr)
            currentTypeIcon->setVisible (false);
        emptyLabel.setBounds (16, y, textWidth, 24);
        return;
    }

    if (numOutputs == 1)
    {
        const auto output = tree.getChild (0);

        for (auto& [type, icon] : typeIcons)
            icon->setVisible (false);

        auto found = typeIcons.find (output.getType().toString());
        currentTypeIcon = found != typeIcons.end() ? found->second : nullptr;

        // Has to come before the branches below: for a feedback output this call decides whether
        // feedbackSummary exists, and they choose between that view and the label by it.
        summaryLabel.setText (summaryText (output), juce::dontSendNotification);

        if (currentTypeIcon == nullptr)
            return;

        currentTypeIcon->setVisible (true);
        const int iconWidth = juce::jmin (textWidth, 24);
        currentTypeIcon->setBounds (16, y, iconWidth, 24);
        int restWidth = textWidth - iconWidth;
        const int gap = juce::jmin (restWidth, 4);
        restWidth -= gap;
        const int x = 16 + iconWidth + gap;

        if (! output.hasType (oids::DEVICEFEEDBACKOUTPUT))
        {
            // A named node shows the editable name label. An unnamed one shows the summary, which
            // lets clicks through to the node.
            const bool named = tree[ids::name].toString().trim().isNotEmpty();
            nameLabel.setVisible (named);
            summaryLabel.setVisible (! named);
            nameLabel.setBounds (x, y, restWidth, 24);
            summaryLabel.setBounds (x, y, restWidth, 24);
        }
        else
        {
            summaryLabel.setVisible (feedbackSummary == nullptr);
            summaryLabel.setBounds (x, y, restWidth, 24);

            if (feedbackSummary != nullptr)
            {
                const int r = juce::jmax (0, restWidth);
                const int g = juce::jmin (r, 4);
                feedbackSummary->setBounds (x + g, y + 4, r - g, 16);
                feedbackSummary->setVisible (true);
            }
        }
        return;
    }

    // Two or more outputs.
    nameLabel.setVisible (true);
    for (auto& [type, icon] : typeIcons)
        icon->setVisible (false);

    const int expandWidth = juce::jmin (textWidth, 12);
    expandButton.setBounds (16, y + 6, expandWidth, 12);
    expandButton.setVisible (true);
    // Turned about its own centre, given in the parent's coordinates as setTransform expects. This
    // must follow setBounds, which fixes that centre.
    if (isExpanded())
        expandButton.setTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi,
                                                                    (float) expandButton.getBounds().getCentreX(),
                                                                    (float) expandButton.getBounds().getCentreY()));

    // The distinct icons in order of first use: two MIDI outputs and an OSC output give two icons,
    // not three.
    std::vector<std::shared_ptr<IconComponent>> icons;
    for (const auto& output : tree)
    {
        auto found = typeIcons.find (output.getType().toString());
        if (found != typeIcons.end() && std::find (icons.begin(), icons.end(), found->second) == icons.end())
            icons.push_back (found->second);
    }

    int x = 16 + expandWidth;
    int restWidth = textWidth - expandWidth;
    // Moves x on by n, or by what is left if that is less, and returns the step taken; with 10
    // left, advance (24) moves by 10 and later steps by 0.
    auto advance = [&] (int n) { const int t = juce::jmin (restWidth, n); x += t; restWidth -= t; return t; };
    advance (5);

    // Up to two types get full icons of 24 side by side. From x = 33 they start at 33 and 60, and
    // the name at 87.
    if (icons.size() <= 2)
    {
        for (auto& icon : icons)
        {
            icon->setBounds (x, y, juce::jmin (restWidth, 24), 24);
            icon->setVisible (true);
            advance (24);
            advance (3);
        }
    }
    else
    {
        // Three or more types get half-size icons, stacked in pairs: even indices open a new
        // column at the top, odd ones go 12 below in the same column. Three icons from x = 33
        // stand at 33 top, 33 bottom and 48 top.
        int columnX = x, columnWidth = 0;
        for (size_t i = 0; i < icons.size(); ++i)
        {
            if (i % 2 == 0)
            {
                columnX = x;
                columnWidth = advance (12);
                advance (3);
            }
            icons[i]->setBounds (columnX, i % 2 == 0 ? y : y + 12, columnWidth, 12);
            icons[i]->setVisible (true);
        }
    }

    nameLabel.setBounds (x, y + 4, juce::jmax (0, restWidth), 16);
}

//==============================================================================
void MappingOutputComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! handleSelectionClick (*this, e))
        return;

    if (auto* canvas = getCanvas())
        canvas->showInspectorOfSelection (this);

    if (! isPopupClick (e.mods) || e.mods.isShiftDown())
        return;

    // These decide the grouping items: "Ungroup" needs this node selected alone with two or more
    // outputs, "Group" is offered otherwise if every selected node is a mapping output, and a
    // mixed selection gets neither.
    bool onlySelected = false, allMappingOutputs = true;
    {
        auto& selection = getSelection();
        onlySelected = selection.getNumSelected() == 1 && selection.getSelectedItem (0).getComponent() == this;
        for (auto& node : getSelectedNodes())
            if (! node->getValueTree().hasType (ids::MAPPINGOUTPUT))
                allMappingOutputs = false;
    }

    if (! isSelected (this))
        addToSelection (this);

    // Shown inside the menu by reference and read after it closes, so it has to outlive the menu.
    ColourPalette palette;
    juce::PopupMenu menu;
    menu.addItem (1, "Copy");
    menu.addItem (2, "Cut");
    menu.addItem (3, "Duplicate");
    menu.addItem (4, "Delete");
    menu.addSeparator();
    menu.addItem (5, "Initialiser", true, initialiser);
    menu.addItem (6, "Exit Message", true, exitMessage);
    menu.addSeparator();
    if (onlySelected)
    {
        if (tree.getNumChildren() >= 2)
        {
            menu.addItem (7, "Ungroup");
            menu.addSeparator();
        }
    }
    else if (allMappingOutputs)
    {
        menu.addItem (8, "Group");
        menu.addSeparator();
    }
    menu.addItem (9, "Copy Colour");
    menu.addItem (10, "Paste Colour");
    menu.addSeparator();
    menu.addCustomItem (11, palette, palette.getWidth(), palette.getHeight(), true, nullptr, "Colour Selector");

    // The chosen item may remove this node: work on copies from here on. A switch, a
    // load or the node's removal while the menu is open answers "dismissed".
    auto node = tree;
    auto* canvas = getCanvas();
    // Becomes null if the canvas is deleted while the menu is open; the raw pointer would dangle.
    juce::Component::SafePointer<SceneComponent> safeCanvas (canvas);
    const auto colour = nodeColour;

    const int result = ShownProject::promptScope (ShownProject::Part::scene, this, node).showMenu (menu);

    // Switching a flag off is always allowed; switching it on depends on what MappingOutput
    // accepts for this node. The tree listener updates the cached flag and the marker.
    auto toggleFlag = [&node] (const juce::Identifier& flag)
    {
        if ((bool) node[flag])
            node.setProperty (flag, false, nullptr);
        else if (MappingOutput::canBeInitialiserOrExitMessage (node))
            node.setProperty (flag, true, nullptr);
    };

    switch (result)
    {
        case 1:  copySelectedItems(); break;
        case 2:  cutSelectedItems(); break;
        case 3:  duplicateSelectedItems(); break;
        case 4:  deleteSelectedItems(); break;
        case 5:  toggleFlag (ids::initialiser); break;
        case 6:  toggleFlag (ids::exitMessage); break;
        // If the canvas is gone, the scene is found from the tree itself, two levels above the
        // node.
        case 7:  ungroup (node, safeCanvas != nullptr ? safeCanvas->getSceneTree() : node.getParent().getParent()); break;
        case 8:  groupSelectedMappingOutputs (safeCanvas.getComponent()); break;
        case 9:  copiedColour = colour.getARGB(); break;
        // Zero means that no colour has been copied. Opaque black is 0xff000000, so it is not
        // mistaken for that.
        case 10: if (copiedColour != 0) setColourOfSelectedItems (copiedColour); break;
        // A transparent selectedColour means that no colour was picked, and the nodes stay as they
        // are.
        case 11: if (! palette.selectedColour.isTransparent()) setColourOfSelectedItems (palette.selectedColour.getARGB()); break;
        default: break;
    }
}

// Replaces a group by one node for each output: three outputs give three nodes. The new nodes
// start from an empty tree, so name, colour and flags of the group are not handed on here. It uses
// no member, as the menu may call it after this component has gone.
void MappingOutputComponent::ungroup (const juce::ValueTree& mappingOutput, juce::ValueTree scene)
{
    auto node = mappingOutput;
    for (const auto& output : node)
    {
        juce::ValueTree single (ids::MAPPINGOUTPUT);
        // A copy, because a tree has one parent at a time: moving the output itself would change
        // the list being walked.
        single.appendChild (output.createCopy(), nullptr);
        Scene::addMappingOutputCopy (scene, single, true, nullptr);
    }
    Scene::removeMappingOutput (node, nullptr);

    // Not recorded: the steps before it would find their nodes by position in the lists
    // changed here, and undo other mappings than theirs.
    UndoController::clearHistory();
}

// Merges the selected mapping outputs into the first of them. If A holds one output and B two, A
// ends up with three, its own first, and B leaves the scene. Other kinds of selected node are
// ignored.
void MappingOutputComponent::groupSelectedMappingOutputs (SceneComponent* canvas)
{
    juce::Array<juce::ValueTree> trees;
    for (auto* node : getSelectedNodes())
        if (node->getValueTree().hasType (ids::MAPPINGOUTPUT))
            trees.add (node->getValueTree());

    if (trees.isEmpty())
        return;

    // The node that stays. Only its flags matter for the check below, since the other nodes are
    // removed with theirs.
    auto first = trees.getReference (0);

    // A scene switch must not land in an initialiser or exit message.
    if ((bool) first[ids::initialiser] || (bool) first[ids::exitMessage])
        for (auto& t : trees)
            for (const auto& output : t)
                if (output.hasType (oids::SCENESWITCHOUTPUT))
                {
                    vorlet::UserPrompts::get().showMessageAsync (
                        "Scene Switches Can't Be Initialisers or Exit Messages",
                        "The mapping output you are trying to add this scene switch to is either an initialiser or an exit message.");
                    return;
                }

    auto scene = canvas != nullptr ? canvas->getSceneTree() : first.getParent().getParent();

    // Detaches all outputs before any node is removed, including those of the first node; the
    // handles in this array keep them alive in between. Each removal also makes a listening node
    // drop the matching row.
    juce::Array<juce::ValueTree> outputs;
    for (auto& t : trees)
        while (t.getNumChildren() > 0)
        {
            auto child = t.getChild (0);
            t.removeChild (0, nullptr);
            outputs.add (child);
        }

    // The node that stays loses its connections as well, so this runs over all the trees, while
    // the loop after it starts at 1.
    for (auto& t : trees)
        Scene::removeConnectionsOfNode (scene, (juce::int64) t[ids::uniqueId], nullptr);

    for (int i = 1; i < trees.size(); ++i)
        Scene::removeMappingOutput (trees.getReference (i), nullptr);

    for (auto& output : outputs)
        first.appendChild (output, nullptr);

    first.setProperty (ids::name, "Group", nullptr);

    // Not recorded, as ungrouping.
    UndoController::clearHistory();

    deselectAll();
    if (canvas != nullptr)
    {
        canvas->showInspectorOfSelection();   // nothing selected: no node's page stays
        canvas->resized();
        canvas->repaint();
    }
}

// Starts a drag once the pointer has moved 5 pixels, so a slightly shaky click stays a click.
// dragStarted keeps later moves of the same drag from starting another, and a drag already active
// in the container blocks a new one.
void MappingOutputComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || e.mods.isAnyModifierKeyDown() || isPopupClick (e.mods) || e.getDistanceFromDragStart() < 5)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        if (container->isDragAndDropActive())
            return;
        dragStarted = true;
        container->startDragging (dragDescription, this);
    }
}

// A double click with Shift and Ctrl sends the send-message notification to the tree's listeners
// without changing a value.
void MappingOutputComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() && e.mods.isCtrlDown())
        tree.sendPropertyChangeMessage (ids::sendMessageButtonPressed);
}

//==============================================================================
void MappingOutputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (property == selectId)
    {
        // Also when the page already shows: the node then becomes the selection alone.
        const bool wasShown = ownInspectorIsShown();
        showOwnInspector();
        // The page made just now hears the selection too (once: it is shown now).
        if (! wasShown && ownInspectorIsShown())
            t.sendPropertyChangeMessage (selectId);
    }

    if (t == tree)
    {
        if (property == ids::initialiser)           initialiser = (bool) tree[ids::initialiser];
        else if (property == ids::exitMessage)      exitMessage = (bool) tree[ids::exitMessage];
        else if (property == ids::name)             updateTitles();
        else if (property == ids::labelColour)      nodeColour = SceneNodePainting::labelColour (tree[ids::labelColour].toString());
    }

    // Done for any property, an output's included, since summary text, icons and markers are all
    // worked out in resized. The cached values above have to be updated first.
    resized();
    repaint();
}

void MappingOutputComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != tree)
        return;

    // Puts the row at the child's own index to keep rows and children parallel; the limits keep
    // the insert position within the vector.
    rows.insert (rows.begin() + juce::jlimit (0, (int) rows.size(), parent.indexOf (child)),
                 std::make_unique<SceneViewableOutputOverviewComponent> (child));
    resized();
    repaint();
}

void MappingOutputComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index)
{
    if (parent != tree)
        return;

    if (juce::isPositiveAndBelow (index, (int) rows.size()))
        rows.erase (rows.begin() + index);   // the row's destructor takes it off the canvas

    // With fewer than two outputs the expand button is hidden, so a node left expanded could not
    // be collapsed by it. The button follows through its bound value.
    if (tree.getNumChildren() <= 1)
        tree.setProperty (ids::viewIsExpanded, false, nullptr);

    resized();
    repaint();
}

// Rebuilds all rows in the new order instead of moving one, which restores the match of row and
// child index whatever was moved.
void MappingOutputComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent != tree)
        return;

    rows.clear();
    for (const auto& output : tree)
        rows.push_back (std::make_unique<SceneViewableOutputOverviewComponent> (output));
    resized();
}
