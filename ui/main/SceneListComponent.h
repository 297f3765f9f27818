#pragma once

#include "ui/toolkit/SidebarPanelComponentChild.h"

#include <functional>
#include <memory>

/** Tells the scene list, through its own message queue, that a property of its
    arrangement changed ("CurrentScene"). */
class ArrangementListBoxUpdateMessage : public juce::Message
{
public:
    explicit ArrangementListBoxUpdateMessage (const juce::Identifier* p) : property (p) {}
    const juce::Identifier* property;
};

/** The content of the sidebar's "Scenes" panel: one row per scene of the arrangement it
    shows, in scene order. Selecting a row switches the current scene; the panel's add
    button adds one; a double click renames; Delete or Backspace deletes after asking; a
    row's pop-up menu (right button or Ctrl+click) copies, cuts, duplicates, deletes, sets
    the scene flags, sends the initialisers, saves the scene as a preset and sets the
    colour; dragging a row reorders the scenes and renumbers the scene switches. Edits go
    straight into the project tree without undo steps. Questions and menus go through
    the prompts layer. Message thread only.
*/
class SceneListComponent : public SidebarPanelComponentChild,
                           public juce::ListBoxModel,
                           public juce::ValueTree::Listener,
                           public juce::DragAndDropTarget,
                           public juce::MessageListener
{
public:
    SceneListComponent();
    ~SceneListComponent() override;

    //==============================================================================
    void addButtonClicked() override;
    void arrangementChanged (juce::ValueTree arrangement) override;
    juce::String getPanelTitle() override   { return "Scenes"; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow (int row) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int) override {}
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int row) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;

    juce::String getTooltipForRow (int row) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void handleMessage (const juce::Message&) override;

    void resized() override;

    //==============================================================================
    /** The row menu's item ids. */
    enum MenuItem { copyItem = 1, cutItem, duplicateItem, deleteItem, alwaysActiveItem, exclusiveItem,
                    startUpItem, sendInitialisersItem, saveAsPresetItem, colourItem, removeColourItem };

    /** Builds the row's menu (items ticked from the scene's flags) around the palette,
        which must outlive the menu's showing. */
    static juce::PopupMenu createRowMenu (const juce::ValueTree& scene, juce::Component* palette);

    /** Carries out a menu choice for a row; `colour` is the palette's pick for the colour item. */
    void performMenuItem (int row, int itemId, juce::Colour colour);

    /** Carries out a menu choice for a scene of the project's arrangements (the current
        one or another); nothing when the scene is in none of them any more. */
    void performMenuItem (const juce::ValueTree& scene, int itemId, juce::Colour colour);

    /** Deletes the scene from its arrangement, keeping the scene switches pointing at
        their scenes, as the Delete key does: when it was the current scene and the last
        row, the new last row becomes current. Nothing when the scene is in none of the
        project's arrangements. */
    static void deleteScene (const juce::ValueTree& scene);

    /** The arrangement of the project that holds the scene; invalid when none does. */
    static juce::ValueTree arrangementOf (const juce::ValueTree& scene);

    /** Moves the scene at row `from` to row `to`, renumbering every scene switch so it
        still points at the same scene and keeping the current scene current. Nothing
        unless both rows exist and differ. */
    static void moveScene (juce::ValueTree arrangement, int from, int to);

    /** A "PRESET" tree holding a copy of the scene and, with their connection settings
        cleared, copies of exactly the live devices its input identifiers name; named
        like the scene. */
    static juce::ValueTree makePresetTree (const juce::ValueTree& scene);

    /** Makes the "Create Preset" dialog's content for a preset tree: the preset builder.
        The application installs it; without one no dialog opens. */
    using PresetBuilderMaker = std::function<std::unique_ptr<juce::Component> (juce::ValueTree preset)>;
    static void setPresetBuilderMaker (PresetBuilderMaker maker);

    /** True when the row's title is drawn in the highlight colour: the current scene, and
        global scenes unless the current scene is exclusive. */
    static bool isTitleHighlighted (const juce::ValueTree& arrangement, int row);

    juce::String getHelpText() const;

    juce::ListBox listBox;
    bool draggingOver = false;
    int dropTargetRow = -1;
    juce::ValueTree arrangement;
    juce::Component::SafePointer<juce::DialogWindow> presetDialog;

private:
    juce::ValueTree getScene (int row) const;
    void selectCurrentScene (bool scroll);
    void saveAsPreset (const juce::ValueTree& scene);
    int rowAt (const SourceDetails&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneListComponent)
};
