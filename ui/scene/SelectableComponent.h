#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A node of a scene canvas (mapping input, mapping output, signal processor, instrument)
    and the one selection of the whole program that all canvases share, with the
    in-memory clipboard of tree fragments and the copied colour.

    The operations are static: the canvas, its nodes, the application's Cut/Copy/Paste
    commands and the scene list call them. Edits go through the program's undo manager
    (UndoController) as named steps; the model follows the tree. The clipboard is not the
    system clipboard and is never saved. Message thread only.
*/
class SelectableComponent : public juce::Component
{
public:
    using Pointer = juce::Component::SafePointer<SelectableComponent>;

    SelectableComponent() = default;

    /** A node leaves the selection when it goes. */
    ~SelectableComponent() override;

    /** The node's model tree: "MAPPINGINPUT", "MAPPINGOUTPUT", "INSTRUMENT" or "SIGNALPROCESSOR". */
    virtual juce::ValueTree getValueTree() = 0;

    //==============================================================================
    /** The one selection set (entries in the order they were added; a destroyed node's
        entry reads as null). It is also the lasso selection of every canvas. */
    static juce::SelectedItemSet<Pointer>& getSelection();

    static void addToSelection (SelectableComponent* node);
    static void deselect (SelectableComponent* node);
    static void removeFromSelection (const Pointer& node);
    static void deselectAll();
    static bool isSelected (const SelectableComponent* node);
    static void selectOnly (SelectableComponent* node);
    static void selectIfNotSelected (SelectableComponent* node);

    /** The live nodes of the selection, in selection order. */
    static juce::Array<SelectableComponent*> getSelectedNodes();

    /** The one rule by which a click on a node changes the selection. False (and nothing
        changes) when the event came from outside the node's own hierarchy. On Linux the
        command key is the ctrl key: a ctrl click is a pop-up click, and the rule for a
        command click exists only on systems with a key of its own. */
    static bool handleSelectionClick (SelectableComponent& node, const juce::MouseEvent& event);

    /** True for a pop-up click: the right button, or ctrl with the left one. */
    static bool isPopupClick (const juce::ModifierKeys& mods);

    //==============================================================================
    static void copySelectedItems();
    static void pasteItems();
    static void duplicateSelectedItems();
    static void cutSelectedItems();
    static void deleteSelectedItems();
    static void copyTreeToClipboard (const juce::ValueTree& tree);
    static void setColourOfSelectedItems (juce::uint32 argb);
    static void toggleMuteOfSelectedItems();

    /** What copy and scene copy left: node trees first, then the cords between them. */
    static juce::Array<juce::ValueTree>& getClipboard();

    /** The colour that "Copy Colour" stored (0 when none). */
    static juce::uint32 copiedColour;

    /** Opens the node's menu: Copy, Cut, Duplicate, Delete, then Copy Colour and Paste
        Colour. The menu acts on the whole selection. */
    static void showNodeMenu (SelectableComponent& node, const juce::String& colourProperty);

private:
    static void removeSelectedTrees();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectableComponent)
};
