#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/OutputRowComponent.h"
#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"

#include <memory>
#include <vector>

class SceneComponent;

/** The canvas node of one "MAPPINGOUTPUT": its name (or "Empty Mapping Output"), one
    receive port, and one row per output, which the canvas lays out under the node while
    "ViewIsExpanded" is set. Click selects; a plain click shows the inspector; a pop-up
    click opens the node menu; a drag reorders the output column. Message thread only.
*/
class MappingOutputComponent : public SelectableComponent,
                               public SceneNodeUIElement,
                               public Inspectable,
                               private juce::ValueTree::Listener
{
public:
    explicit MappingOutputComponent (const juce::ValueTree& mappingOutputTree);
    ~MappingOutputComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }
    juce::Component* createInspector() override;

    int getNumRows() const noexcept                 { return (int) rows.size(); }
    OutputRowComponent* getRow (int i) const        { return juce::isPositiveAndBelow (i, (int) rows.size()) ? rows[(size_t) i].get() : nullptr; }
    bool isExpanded() const                         { return (bool) tree["ViewIsExpanded"]; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override   { dragStarted = false; }

    static inline const juce::String dragDescription { "MappingOutputComponent" };

private:
    SceneComponent* getCanvas() const;
    void rebuildRows();
    juce::String getDisplayName() const;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    juce::ValueTree tree;
    std::vector<std::unique_ptr<OutputRowComponent>> rows;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingOutputComponent)
};
