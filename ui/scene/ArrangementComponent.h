#pragma once

#include "ui/scene/SceneComponent.h"
#include "ui/toolkit/Labels.h"

#include <memory>
#include <vector>

/** The central area of the main window: one scene canvas per scene of the arrangement it
    is bound to, the current scene's canvas in a vertically scrolling viewport, a hint on
    an empty scene and another when the arrangement has no scene. Follows the arrangement
    tree: scenes created ("NODECREATED"), removed, reordered, and "CurrentScene" (which
    also closes the inspector and empties the node selection).

    The main component creates it with the inspector hooks and binds it with
    setArrangement() to the current arrangement (again whenever that changes).
    Message thread only.
*/
class ArrangementComponent : public juce::Component,
                             private juce::ValueTree::Listener
{
public:
    explicit ArrangementComponent (SceneInspectorHooks hooks = {});
    ~ArrangementComponent() override;

    /** Stops following the old arrangement, follows this one and rebuilds every canvas. */
    void setArrangement (const juce::ValueTree& arrangementTree);
    const juce::ValueTree& getArrangement() const noexcept     { return arrangement; }

    void rebuildSceneComponents();
    void addSceneComponent (const juce::ValueTree& sceneTree);
    void removeSceneComponent (const juce::ValueTree& sceneTree);

    int getNumSceneComponents() const noexcept                  { return (int) canvases.size(); }
    SceneComponent* getSceneComponent (int i) const;

    /** The canvas shown now (that of "CurrentScene"), or null. */
    SceneComponent* getCurrentSceneComponent() const;

    juce::Viewport& getViewport() noexcept                      { return viewport; }
    juce::Label& getHintLabel() noexcept                        { return hint; }

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static inline const juce::String noSceneHint { "Add a scene using the \"+\" button at the top of the Scenes panel in the sidebar" };

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    int currentIndex() const;

    SceneInspectorHooks inspectorHooks;
    juce::ValueTree arrangement;
    std::vector<std::unique_ptr<SceneComponent>> canvases;
    RegularLabel hint;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementComponent)
};
