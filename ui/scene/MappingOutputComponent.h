#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/NameLabel.h"
#include "ui/scene/OutputOverviewComponent.h"
#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/Buttons.h"

#include <map>
#include <memory>
#include <vector>

class SceneComponent;

/** A row under an expanded mapping output node on the canvas. A click focuses it and
    shows the output in the node's inspector ("Select"); its pop-up menu and Delete or
    Backspace remove the output (without undo). */
class SceneViewableOutputOverviewComponent : public OutputOverviewComponent
{
public:
    explicit SceneViewableOutputOverviewComponent (const juce::ValueTree& outputTree);
    ~SceneViewableOutputOverviewComponent() override;

    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override     { repaint(); }
    void focusLost (FocusChangeType) override       { repaint(); }
    void outputClicked (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneViewableOutputOverviewComponent)
};

/** The canvas node of one "MAPPINGOUTPUT": for one output its kind's icon and a summary
    (or the node's name), for several the kinds' icons, the name and the expand button
    ("ViewIsExpanded": the canvas then shows one row per output under the node), for none
    "Empty Mapping Output"; the initialiser and exit-message markers, mute and solo.

    A click selects it and shows its inspector; its pop-up menu copies, cuts, duplicates,
    deletes, marks it as initialiser or exit message, groups and ungroups and sets
    colours; a drag reorders the output column; Shift+Ctrl double-click sends its value
    once. Everything it edits is the tree; the model follows. Message thread only.
*/
class MappingOutputComponent : public SelectableComponent,
                               public Inspectable,
                               private juce::ValueTree::Listener,
                               public SceneNodeUIElement
{
public:
    explicit MappingOutputComponent (const juce::ValueTree& mappingOutputTree);
    ~MappingOutputComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override   { dragStarted = false; }
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ValueTree getValueTree() override         { return tree; }
    juce::Component* createInspector() override;

    int getNumRows() const noexcept                 { return (int) rows.size(); }
    SceneViewableOutputOverviewComponent* getRow (int i) const
    {
        return juce::isPositiveAndBelow (i, (int) rows.size()) ? rows[(size_t) i].get() : nullptr;
    }
    bool isExpanded() const                         { return (bool) tree["ViewIsExpanded"]; }

    /** Merges the selected mapping outputs into the first one ("Group"), refusing when a
        scene switch would land in an initialiser or exit message. It cannot be undone,
        and the undo history goes with it (see ArrangementManager::removeAllEntitiesThatUseDevice). */
    static void groupSelectedMappingOutputs (SceneComponent* canvas);

    /** Makes one mapping output of each output of the tree and removes the tree; as
        grouping, it cannot be undone and clears the undo history. */
    static void ungroup (const juce::ValueTree& mappingOutput, juce::ValueTree scene);

    static inline const juce::String dragDescription { "MappingOutputComponent" };

    // The node's parts, visible for layout checks.
    NameLabel nameLabel, summaryLabel, emptyLabel;
    std::map<juce::String, std::shared_ptr<IconComponent>> typeIcons;
    std::shared_ptr<IconComponent> currentTypeIcon;
    IconButton muteButton { "power_rounded_24px", "ButtonStyleTranslucentMute", 0.6f };
    IconButton soloButton { "solo", "ButtonStyleTranslucentSolo", 0.5f };
    IconButton expandButton { "arrow_right_24px", "ButtonStyleBlackIcon", 1.0f };
    IconComponent initialiserMarker { "sensors_24px", juce::Colours::black, juce::Colours::black };
    IconComponent exitMessageMarker { "flare_24px", juce::Colours::black, juce::Colours::black };
    std::unique_ptr<juce::Component> feedbackSummary;

private:
    SceneComponent* getCanvas() const;
    void showOwnInspector();
    bool ownInspectorIsShown() const;
    void updateTitles();
    juce::String summaryText (const juce::ValueTree& output);
    void refreshFeedbackSummary (const juce::ValueTree& output);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    juce::ValueTree tree;
    juce::int64 uniqueId = 0;
    bool initialiser = false, exitMessage = false;
    juce::Colour nodeColour;
    std::vector<std::unique_ptr<SceneViewableOutputOverviewComponent>> rows;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingOutputComponent)
};
