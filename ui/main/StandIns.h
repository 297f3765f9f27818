#pragma once

// Small stand-ins for views that later work replaces: the sidebar with its panels, the
// arrangement view with its scene canvases, the scene notes, the instrument selector and
// the preset browser. Each has the interface its real counterpart offers the main
// window and the toolbar, so swapping one is a matter of replacing the class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Stands in for the sidebar (devices, scenes, device inputs, info). */
class SidebarStandInComponent : public juce::Component
{
public:
    SidebarStandInComponent();
    void paint (juce::Graphics&) override;

    /** Hands the new current arrangement to the panels. */
    void arrangementChanged (const juce::ValueTree& arrangement)   { arrangementTree = arrangement; }

    juce::ValueTree arrangementTree;
};

/** Stands in for the arrangement view: shows the current scene's name. */
class ArrangementViewStandInComponent : public juce::Component,
                                        private juce::ValueTree::Listener
{
public:
    ArrangementViewStandInComponent();
    ~ArrangementViewStandInComponent() override;

    /** Stops following the old arrangement and follows this one. */
    void setArrangement (const juce::ValueTree& arrangement);
    const juce::ValueTree& getArrangement() const noexcept   { return arrangementTree; }

    void paint (juce::Graphics&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { repaint(); }

    juce::ValueTree arrangementTree;
};

/** Stands in for the scene notes: a text editor on the current scene's "Description". */
class SceneNotesStandInComponent : public juce::Component
{
public:
    SceneNotesStandInComponent();

    /** Shows (and edits) the notes of the arrangement manager's current scene. */
    void refreshFromCurrentScene();

    void resized() override;

    juce::TextEditor notes;
};

/** The scene notes' own window; its close button deletes it through `onClose`. */
class SceneNotesStandInWindow : public juce::DocumentWindow
{
public:
    explicit SceneNotesStandInWindow (std::function<void()> onClose);
    void closeButtonPressed() override;

    SceneNotesStandInComponent* getNotes()   { return dynamic_cast<SceneNotesStandInComponent*> (getContentComponent()); }

private:
    std::function<void()> onClose;
};

/** Stands in for the instrument selector: one button per instrument kind, each adding an
    "INSTRUMENT" of that "Type" to the current scene as the undo step "Add Instrument". */
class InstrumentSelectorStandInComponent : public juce::Component
{
public:
    InstrumentSelectorStandInComponent();
    void resized() override;

    /** Adds an instrument of that type ("NOTEMATRIX", "CHORDMACHINE") to the current scene. */
    static void addInstrument (const juce::String& type);

    juce::TextButton noteMatrix { "Note Matrix" }, chordMachine { "Chord Machine" };
};

/** Stands in for the associated-files viewer: the arrangement's files, one a line. */
class AssociatedFilesStandInComponent : public juce::Component
{
public:
    explicit AssociatedFilesStandInComponent (const juce::ValueTree& arrangement);
    void resized() override;

    juce::TextEditor files;
};

/** Stands in for the preset browser (1070 x 400). */
class PresetBrowserStandInComponent : public juce::Component
{
public:
    PresetBrowserStandInComponent();
    void paint (juce::Graphics&) override;
};
