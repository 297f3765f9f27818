#pragma once

#include "ui/main/ArrangementToolbarComponent.h"
#include "ui/scene/SceneNotesComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/Labels.h"

#include <memory>

class MainWindowHost;

/** The strip across the top of the main window: the arrangement toolbar and Presets,
    the current scene's name, the buttons that add nodes to the current scene and Scene
    Notes; at the right end the new-version button, the theme switch, Feedback and the
    three performance switches Global Solo, Performance Mode and Global Mute.

    It follows the current arrangement and scene through the project tree (it hears
    every change below the root) and keeps its switches bound to the root's
    "GlobalMute" and "PerformMode" and to the arrangement's "SoloCount".
    Message thread only.
*/
class ToolbarComponent : public juce::Component,
                         public juce::ValueTree::Listener,
                         public juce::Value::Listener
{
public:
    ToolbarComponent (juce::ValueTree& projectTree, MainWindowHost& host);
    ~ToolbarComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueChanged (juce::Value&) override;

    /** Rebinds everything to the current arrangement. */
    void fullRefresh();

    /** The buttons' actions. */
    void endEverySolo();
    void addMappingInput();
    void addMappingOutput();
    void addPreConnectedPair();
    void openInstrumentSelector();
    void openSceneNotes();
    void openFeedbackPage();
    void openPresets();

    juce::ValueTree projectTree;
    juce::ValueTree currentArrangement;
    ArrangementToolbarComponent arrangementToolbar;
    IconButton globalSoloButton { "solo", ButtonStylePrimary, 0.5f };
    IconButton globalMuteButton { "power_rounded_24px", ButtonStylePrimaryMute, 0.5f };
    IconButton performanceModeButton { "sports_gymnastics_24px", ButtonStylePrimary, 0.5f };
    IconButton newInputButton { "input_circle_24px", ButtonStylePrimary, 0.5f };
    IconButton newOutputButton { "output_circle_24px", ButtonStylePrimary, 0.5f };
    IconButton newPairButton { "compare_arrows_24px", ButtonStylePrimary, 0.5f };
    IconButton instrumentButton { "piano_24px", ButtonStylePrimary, 0.6f };
    IconButton sceneNotesButton { "lyrics_24px", ButtonStylePrimary, 0.5f };
    TextBox sceneNameBox { TextBoxStylePrimary };
    IconButton feedbackButton { "reviews_24px", ButtonStylePrimary, 0.5f };
    IconButton presetsButton { "folder_special_24px", ButtonStylePrimary, 0.5f };
    NewVersionButton newVersionButton;
    ThemeToggleButton themeToggle;
    juce::Value emptyName { juce::var (juce::String()) };
    SceneNotesWindowOwner sceneNotes;

private:
    juce::ValueTree currentArrangementTree() const;
    juce::ValueTree currentSceneTree (bool addSceneWhenNone) const;
    void bindSceneNameBox();
    void unbindSceneNameBox();
    void updateSceneNotesButton();
    void updateGlobalSoloButton (int soloCount);

    MainWindowHost& host;
    juce::Value updateAvailable;
    juce::ValueTree sceneNameTree;   // the scene the box is bound to
    bool sceneNameBound = false;   // false while the box shows the empty name, disabled

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarComponent)
};
