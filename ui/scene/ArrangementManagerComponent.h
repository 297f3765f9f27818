#pragma once

#include "model/MidiAssignment.h"
#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The MIDI trigger cell of one arrangement: shows its "MidiAssignment", starts and
    stops a MIDI learn on a double click (at most one arrangement listens at a time),
    and removes the trigger from its pop-up menu. Message thread. */
class MIDIAssignComponent : public juce::Component,
                            private juce::ValueTree::Listener
{
public:
    explicit MIDIAssignComponent (juce::ValueTree arrangement);
    ~MIDIAssignComponent() override;

    enum LearnState { idle = 0, listening = 1 };

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Starts the learn for this arrangement, or stops it when it is listening. */
    void toggleLearn();

    /** What the pop-up's "Remove assignment" does. */
    void removeAssignment();

    /** The text the cell shows for a state and an assignment. */
    static juce::String getDisplayText (int learnState, const MidiAssignment& assignment);

    juce::ValueTree arrangement;
    MidiAssignment assignment;
    int learnState = idle;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIAssignComponent)
};

/** The files cell: a summary of the arrangement's associated files; a double click opens
    the associated-files viewer for that arrangement. */
class AssociatedFileListComponent : public juce::Component
{
public:
    explicit AssociatedFileListComponent (juce::ValueTree arrangement);

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

    juce::ValueTree arrangement;
    RegularLabel label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssociatedFileListComponent)
};

/** The round switch bound to an arrangement's "AutoLoadAssociatedFiles". */
class AutoLoadAssociatedFilesButton : public juce::Button   // a juce::SettableTooltipClient too
{
public:
    explicit AutoLoadAssociatedFilesButton (juce::ValueTree arrangement);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoLoadAssociatedFilesButton)
};

/** The arrangements of the project in a table: drag a row's handle to reorder them (the
    current arrangement stays current), rename them, learn their MIDI triggers, see and
    open their associated files and switch their auto-load. Edits go straight into the
    "ARRANGEMENTMANAGER" node, without undo. Closing the window cancels a pending MIDI
    learn. Message thread.
*/
class ArrangementManagerComponent : public juce::Component,
                                    public juce::TableListBoxModel,
                                    public juce::DragAndDropTarget,
                                    public juce::DragAndDropContainer
{
public:
    ArrangementManagerComponent();
    ~ArrangementManagerComponent() override;

    /** Opens the component in a dialog window titled "Arrangement Manager". */
    static juce::Component* open();

    /** Moves arrangement `from` to index `to`, keeping "CurrentArrangement" on the same
        arrangement. False (nothing changed) unless both are valid indices. */
    static bool moveArrangement (juce::ValueTree arrangements, int from, int to);

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The row under a y position relative to this component, -1 when none. */
    int getRowAt (int y);

    static constexpr const char* windowTitle = "Arrangement Manager";
    enum ColumnIds { handleColumn = 1, nameColumn, midiColumn, filesColumn, autoLoadColumn };

    int dragOverRow = -1;
    bool isDragOver = false;
    int hoverRow = -1;
    juce::ValueTree arrangementsTree;
    juce::TableListBox table;

private:
    bool isOwnRowDrag (const SourceDetails&) const;
    std::shared_ptr<juce::Drawable> handleIcon;
    int handleIconTheme = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementManagerComponent)
};
