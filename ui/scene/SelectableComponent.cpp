/*
 * Keeps one selection for all canvases and turns it into clipboard and tree edits. Clicks reach
 * the selection through handleSelectionClick; the operations then read it with getSelectedNodes
 * and work on the nodes' model trees rather than on the components. Copying gathers the trees plus
 * the cords that link them, and pasting adds copies under fresh ids to the current scene or
 * arrangement. Paste, cut, delete and colour open a named undo step before they edit, so
 * removeSelectedTrees relies on its caller for that; muting is written without undo.
 */
#include "ui/scene/SelectableComponent.h"

#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/Scene.h"
#include "model/ShownProject.h"
#include "model/SignalProcessor.h"
#include "model/UndoController.h"
#include "platform/UserPrompts.h"
#include "ui/scene/SceneComponent.h"
#include "ui/toolkit/ColourPalette.h"

#include <map>

// Zero can stand for "none" because a visible colour has a non-zero alpha byte: opaque black is
// 0xff000000.
juce::uint32 SelectableComponent::copiedColour = 0;

namespace
{
    const juce::Identifier muteId { "Mute" };
    const juce::Identifier labelColourId { "LabelColour" };

    void beginStep (const juce::String& name)
    {
        if (auto* undo = UndoController::getInstance())
            undo->beginNewTransaction (name);
    }

    // Null when there is no controller; ValueTree then makes the change directly, with no undo
    // record.
    juce::UndoManager* undo()   { return UndoController::getInstance(); }
}

SelectableComponent::~SelectableComponent()
{
    // Must happen here, while the Component base still exists: a pointer made from this still
    // equals the stored entry. Once the base is gone the entry reads as null and could no longer
    // be found by node.
    getSelection().deselect (Pointer (this));
}

juce::SelectedItemSet<SelectableComponent::Pointer>& SelectableComponent::getSelection()
{
    static juce::SelectedItemSet<Pointer> selection;
    return selection;
}

juce::Array<juce::ValueTree>& SelectableComponent::getClipboard()
{
    static juce::Array<juce::ValueTree> clipboard;
    return clipboard;
}

//==============================================================================
void SelectableComponent::addToSelection (SelectableComponent* node)
{
    if (node != nullptr && ! isSelected (node))
        getSelection().addToSelection (Pointer (node));
}

void SelectableComponent::deselect (SelectableComponent* node)
{
    removeFromSelection (Pointer (node));
}

void SelectableComponent::removeFromSelection (const Pointer& node)
{
    if (getSelection().isSelected (node))
        getSelection().deselect (node);
}

void SelectableComponent::deselectAll()
{
    getSelection().deselectAll();
}

bool SelectableComponent::isSelected (const SelectableComponent* node)
{
    // SafePointer needs a non-const pointer; the cast serves the comparison and changes nothing in
    // the node.
    return node != nullptr && getSelection().isSelected (Pointer (const_cast<SelectableComponent*> (node)));
}

void SelectableComponent::selectOnly (SelectableComponent* node)
{
    if (node != nullptr)
        getSelection().selectOnly (Pointer (node));
}

void SelectableComponent::selectIfNotSelected (SelectableComponent* node)
{
    if (! isSelected (node))
        selectOnly (node);
}

juce::Array<SelectableComponent*> SelectableComponent::getSelectedNodes()
{
    // Entries whose component has gone are left out, so the result holds no nulls. The pointers
    // are raw and stay good only until something deletes a node.
    juce::Array<SelectableComponent*> nodes;
    for (auto& p : getSelection())
        if (auto* node = p.getComponent())
            nodes.add (node);
    return nodes;
}

bool SelectableComponent::isPopupClick (const juce::ModifierKeys& mods)
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}

bool SelectableComponent::handleSelectionClick (SelectableComponent& node, const juce::MouseEvent& e)
{
    if (e.eventComponent != &node && ! node.isParentOf (e.eventComponent))
        return false;

    const auto mods = e.mods;

    // Shift is tested first, so shift with the right button toggles the node instead of following
    // the pop-up rule below.
    if (mods.isShiftDown())
    {
        if (isSelected (&node))
            deselect (&node);
        else
            addToSelection (&node);
    }
   #if JUCE_MAC
    else if (mods.isCommandDown())
    {
        deselect (&node);
    }
   #endif
    else if (isPopupClick (mods))
    {
        // A pop-up click on a selected node keeps the whole selection, so the menu can act on
        // several nodes; on an unselected node it first makes that node the only one.
        if (! isSelected (&node))
            selectOnly (&node);
    }
    else if (! mods.isAltDown())
    {
        // An alt click reaches no branch: the selection stays as it is, yet the click still counts
        // as handled.
        selectOnly (&node);
    }

    // Selecting one node may have deselected its siblings, so the parent is repainted along with
    // them.
    if (auto* parent = node.getParentComponent())
        parent->repaint();
    node.repaint();
    return true;
}

//==============================================================================
void SelectableComponent::copySelectedItems()
{
    auto& clipboard = getClipboard();
    // Cleared before the selection is read, so copying with nothing selected leaves an empty
    // clipboard.
    clipboard.clear();

    const auto nodes = getSelectedNodes();

    for (auto* node : nodes)
    {
        auto tree = node->getValueTree();
        if (tree.isValid())
            clipboard.add (tree.createCopy());
    }

    // Cords are kept in a list of the scene, not under the nodes, so each scene that holds a
    // selected node is searched, once.
    juce::Array<juce::ValueTree> scenes;
    for (auto* node : nodes)
        if (auto* canvas = node->findParentComponentOfClass<SceneComponent>())
            scenes.addIfNotAlreadyThere (canvas->getSceneTree());

    for (auto& scene : scenes)
    {
        if (! scene.hasType (SceneIds::SCENE))
            continue;

        juce::Array<juce::int64> ids;
        for (auto& t : clipboard)
            if (t.hasProperty (SceneIds::uniqueId))
                ids.add ((juce::int64) t[SceneIds::uniqueId]);

        // A cord is taken only if both its ends were copied. With nodes 5 and 9 on the clipboard,
        // cord 5 to 9 goes along, while 5 to 12 stays behind, as its far end would be absent from
        // the paste.
        for (const auto& cord : scene.getChildWithName (SceneIds::CONNECTEDNODELIST))
            if (ids.contains ((juce::int64) cord[SceneIds::sourceUniqueId])
                && ids.contains ((juce::int64) cord[SceneIds::destinationUniqueId]))
                clipboard.add (cord);
    }
}

void SelectableComponent::pasteItems()
{
    // Work on copies: the clipboard must keep its old ids for the next paste, and a cord on it may
    // still belong to a scene, where new ids would alter the original.
    juce::Array<juce::ValueTree> copies;
    for (auto& t : getClipboard())
        copies.add (t.createCopy());

    // Maps each old id to its new one. All nodes are renumbered before any cord is touched, so
    // both ends can be looked up: if 5 becomes 101 and 9 becomes 102, cord 5 to 9 becomes 101 to
    // 102. An end without an entry keeps its id.
    std::map<juce::int64, juce::int64> freshIds;
    for (auto& copy : copies)
        if (copy.hasProperty (SceneIds::uniqueId))
        {
            const auto fresh = createUniqueId();
            freshIds[(juce::int64) copy[SceneIds::uniqueId]] = fresh;
            copy.setProperty (SceneIds::uniqueId, fresh, nullptr);
        }

    for (auto& copy : copies)
        if (copy.hasType (SceneIds::CONNECTEDNODE))
            for (auto* end : { &SceneIds::sourceUniqueId, &SceneIds::destinationUniqueId })
            {
                auto found = freshIds.find ((juce::int64) copy[*end]);
                if (found != freshIds.end())
                    copy.setProperty (*end, found->second, nullptr);
            }

    beginStep ("Paste");

    auto* arrangements = ArrangementManager::getInstanceWithoutCreating();

    for (auto& copy : copies)
    {
        if (copy.hasType (SceneIds::SCENE))
        {
            if (arrangements != nullptr)
                arrangements->getCurrentArrangement().addSceneCopy (copy, true, false);
            continue;
        }

        const auto scene = arrangements != nullptr ? arrangements->getCurrentSceneTree() : juce::ValueTree();
        if (! scene.isValid())
            continue;

        auto appendTo = [&scene] (const juce::Identifier& listType, const juce::ValueTree& child)
        {
            auto list = scene.getChildWithName (listType);
            if (list.isValid())
                list.appendChild (child, undo());
        };

        if (copy.hasType (SceneIds::MAPPINGINPUT))
            appendTo (SceneIds::MAPPINGINPUTLIST, copy.createCopy());
        else if (copy.hasType (SceneIds::MAPPINGOUTPUT))
            Scene::addMappingOutputCopy (scene, copy, false, undo());
        else if (copy.hasType (SceneIds::SIGNALPROCESSOR))
        {
            auto processor = copy.createCopy();
            // Moves the copy down so that it does not cover the original: 100 becomes 140. No undo
            // is needed here, as the copy is not in the scene yet; appending it is the recorded
            // change.
            processor.setProperty (SignalProcessorIds::yPosition, (int) processor[SignalProcessorIds::yPosition] + 40, nullptr);
            appendTo (SceneIds::SIGNALPROCESSORLIST, processor);
        }
        else if (copy.hasType (SceneIds::INSTRUMENT))
            appendTo (SceneIds::INSTRUMENTLIST, copy.createCopy());
        else if (copy.hasType (SceneIds::CONNECTEDNODE))
            appendTo (SceneIds::CONNECTEDNODELIST, copy);
    }
}

void SelectableComponent::duplicateSelectedItems()
{
    if (! ApplicationHooks::getProjectTree().hasType ("VORLET"))
        return;

    copySelectedItems();
    pasteItems();
}

void SelectableComponent::removeSelectedTrees()
{
    // The trees are collected before the first removal, since removing one may delete its
    // component and leave a raw node pointer dangling. A ValueTree handle keeps its data alive
    // even after it leaves its parent.
    juce::Array<juce::ValueTree> trees;
    for (auto* node : getSelectedNodes())
        trees.add (node->getValueTree());

    for (auto& tree : trees)
    {
        if (tree.hasType (SceneIds::MAPPINGINPUT))
            Scene::removeMappingInput (tree, undo());
        else if (tree.hasType (SceneIds::MAPPINGOUTPUT))
            Scene::removeMappingOutput (tree, undo());
        else if (tree.hasType (SceneIds::INSTRUMENT))
        {
            auto parent = tree.getParent();
            if (parent.isValid())
                parent.removeChild (tree, undo());
        }
        else if (tree.hasType (SceneIds::SIGNALPROCESSOR))
        {
            auto list = tree.getParent();
            auto scene = list.getParent();
            if (list.isValid() && scene.isValid())
            {
                // The cords go before the node. Undo replays the step backwards, so the node is
                // back before the cords that name its id.
                Scene::removeConnectionsOfNode (scene, (juce::int64) tree[SceneIds::uniqueId], undo());
                list.removeChild (tree, undo());
            }
        }
    }

    deselectAll();
}

void SelectableComponent::deleteSelectedItems()
{
    if (getSelection().getNumSelected() == 0)
        return;

    beginStep ("Delete Selected Items");
    removeSelectedTrees();
}

void SelectableComponent::cutSelectedItems()
{
    // Copying has to come before removal: it needs the selection, which removal clears, and the
    // cords, which removal takes out of the scene.
    beginStep ("Cut Selected Items");
    copySelectedItems();
    removeSelectedTrees();
}

void SelectableComponent::copyTreeToClipboard (const juce::ValueTree& tree)
{
    // Replaces the whole clipboard with one deep copy; unlike copySelectedItems it looks for no
    // cords outside the tree.
    getClipboard().clear();
    getClipboard().add (tree.createCopy());
}

void SelectableComponent::setColourOfSelectedItems (juce::uint32 argb)
{
    beginStep ("Set colour of selected items");
    const auto text = juce::Colour (argb).toString();

    for (auto* node : getSelectedNodes())
    {
        auto tree = node->getValueTree();
        // Trees that lack the property are left alone rather than given one.
        if (tree.hasProperty (labelColourId))
            tree.setProperty (labelColourId, text, undo());
    }
}

void SelectableComponent::toggleMuteOfSelectedItems()
{
    if (getSelection().getNumSelected() == 0)
        return;

    juce::Array<juce::ValueTree> trees;
    for (auto* node : getSelectedNodes())
    {
        auto tree = node->getValueTree();
        if (tree.hasType (SceneIds::MAPPINGOUTPUT) || tree.hasType (SceneIds::INSTRUMENT))
            trees.add (tree);
    }

    // A mixed selection is muted first and unmuted on the next call: true and false give allMuted
    // false, so both become true; then both become false. A missing property reads as false, and
    // an empty list makes no change.
    const bool allMuted = std::all_of (trees.begin(), trees.end(), [] (const juce::ValueTree& t) { return (bool) t[muteId]; });
    for (auto& tree : trees)
        tree.setProperty (muteId, ! allMuted, nullptr);
}

//==============================================================================
void SelectableComponent::showNodeMenu (SelectableComponent& node, const juce::String& colourProperty)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Copy");
    menu.addItem (2, "Cut");
    menu.addItem (3, "Duplicate");
    menu.addItem (4, "Delete");
    menu.addSeparator();
    menu.addItem (5, "Copy Colour");
    menu.addItem (6, "Paste Colour", copiedColour != 0);
    menu.addSeparator();

    // Shown synchronously like the other nodes' menus, so the palette outlives it; a
    // click on a colour picks the item at once.
    ColourPalette palette;
    menu.addCustomItem (7, palette, palette.getWidth(), palette.getHeight(), true, nullptr, "Colour Selector");

    // A switch, a load or the node's removal while the menu is open answers "dismissed".
    Pointer safeNode (&node);
    const juce::Identifier property (colourProperty);
    const int result = ShownProject::promptScope (ShownProject::Part::scene, &node, node.getValueTree()).showMenu (menu);

    switch (result)
    {
        case 1: copySelectedItems(); break;
        case 2: cutSelectedItems(); break;
        case 3: duplicateSelectedItems(); break;
        case 4: deleteSelectedItems(); break;
        // The node is reached through the safe pointer because it may have gone while the menu was
        // open. An absent or empty colour text parses to 0, which disables Paste Colour next time.
        case 5:
            if (auto* n = safeNode.getComponent())
                copiedColour = juce::Colour::fromString (n->getValueTree()[property].toString()).getARGB();
            break;
        case 6:
            if (copiedColour != 0)
                setColourOfSelectedItems (copiedColour);
            break;
        // A palette colour that is still fully transparent means nothing was picked, so the nodes
        // keep their colours.
        case 7:
            if (! palette.selectedColour.isTransparent())
                setColourOfSelectedItems (palette.selectedColour.getARGB());
            break;
        default: break;
    }
}
