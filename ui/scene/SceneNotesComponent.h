#pragma once

#include "ui/toolkit/Labels.h"
#include "ui/toolkit/LongTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The notes ("Description") of the current scene in an editor, with a font-size chooser
    whose choice is the setting "SceneNotesFontSize". The editor follows the current
    scene when refreshFromCurrentScene() is called; text typed for the previous scene
    is written there first. Typed text reaches the scene with the editor's change
    message, and a change of the notes from elsewhere (an undo) is shown. The editor
    takes at most maxFreeTextLength characters, as many as a file brings in. Message thread.
*/
class SceneNotesComponent : public juce::Component,
                            private juce::ValueTree::Listener
{
public:
    SceneNotesComponent();
    ~SceneNotesComponent() override;

    /** Binds the editor to the current scene's notes; without a current scene the editor
        is empty, bound to nothing and read-only. */
    void refreshFromCurrentScene();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;   // the editor's colours, its text included, follow the theme

    static const juce::Identifier fontSizeSetting;
    static constexpr int defaultFontSize = 14;
    static const int fontSizes[13];

    juce::ValueTree scene;
    LongTextEditor editor;
    juce::ComboBox fontSizeChooser;
    PanelLabel fontSizeLabel;

private:
    void fontSizeChosen();
    void writeTypedText();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneNotesComponent)
};

/** The free-standing "Scene Notes" window around a SceneNotesComponent, on the notes'
    background in either theme (set again on every theme switch). */
class SceneNotesWindow : public juce::DocumentWindow
{
public:
    /** `onClose` drops the window (its owner deletes it). */
    explicit SceneNotesWindow (std::function<void()> onClose);

    void closeButtonPressed() override;
    void lookAndFeelChanged() override;

    SceneNotesComponent* getNotes() const;

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneNotesWindow)
};

/** What the toolbar keeps: the one notes window, made on the first show, centred over the
    main window, and told of every scene or arrangement switch (it listens to the
    arrangement manager's node itself). Closing the window deletes it and so writes the
    notes. Message thread.
*/
class SceneNotesWindowOwner : private juce::ValueTree::Listener
{
public:
    SceneNotesWindowOwner();
    ~SceneNotesWindowOwner() override;

    /** Makes the window on first use (centred over `centreOver` when given), puts it on
        the desktop, shows it and brings it to the front. */
    void show (juce::Component* centreOver = nullptr);

    /** Deletes the window (the notes are written). */
    void close();

    SceneNotesWindow* getWindow() const noexcept { return window.get(); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    std::unique_ptr<SceneNotesWindow> window;
    juce::ValueTree arrangements;
    std::shared_ptr<bool> aliveFlag = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneNotesWindowOwner)
};
