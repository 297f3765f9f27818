#pragma once

#include "ui/scene/SceneInspectorHooks.h"
#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

class MappingInputComponent;
class MappingOutputComponent;
class SignalProcessorComponent;
class InstrumentComponent;

/** The editing canvas of one "SCENE": mapping inputs in a left column, mapping outputs in
    a right one, signal processors between them, instruments in rows at the top, and the
    patch cords between node ports. The user drags cords from send ports, removes the cord
    nearest a click with Delete or Backspace, lassoes nodes, connects the selected inputs
    to an output by typing its number, mutes and solos with M and S, reorders the columns
    by dragging nodes, and drops a device input to make a mapping input.

    Every change goes through the scene tree (with named undo steps); the canvas only
    follows the tree. Created and owned by the ArrangementComponent, one per scene.
    Message thread only.
*/
class SceneComponent : public juce::Component,
                       private juce::ValueTree::Listener,
                       public juce::DragAndDropContainer,
                       public juce::DragAndDropTarget,
                       private juce::KeyListener,
                       public juce::LassoSource<SelectableComponent::Pointer>,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    /** One drawn cord; its ends are weak so a cord whose node has gone is not drawn. */
    struct NodeConnection
    {
        std::weak_ptr<SceneNodeUIElement> source, destination;
        int sourcePort = 0, destinationPort = 0;
    };

    SceneComponent (const juce::ValueTree& sceneTree, SceneInspectorHooks hooks = {});
    ~SceneComponent() override;

    const juce::ValueTree& getSceneTree() const noexcept     { return scene; }

    /** Rebuilds every node and cord from the tree; the selection ends empty. */
    void rebuildNodes();

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override   { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;

    void findLassoItemsInArea (juce::Array<SelectableComponent::Pointer>& found, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<SelectableComponent::Pointer>& getLassoSelection() override;

    /** The keys of the canvas (also those pressed while a node inside it has focus). */
    bool keyPressed (const juce::KeyPress&, juce::Component* originator) override;

    /** Ends number entry now (normally 200 ms after the first digit). */
    void timerCallback() override;

    //==============================================================================
    /** A send port is being dragged: the pointer is in canvas coordinates. */
    void cordDragged (PatchCordPortComponent& from, juce::Point<int> pointer);

    /** Dims every input and processor node and its cords, and every output node. */
    void setAllNodesAlpha (float alpha);

    /** Full opacity for the element and everything reachable from it along cords (each
        node visited once, so a loop in a damaged file ends too). */
    void highlightSignalPath (SceneNodeUIElement& element);

    /** Selects the node alone and gives it keyboard focus when it is showing. */
    void selectNodeAndFocus (SelectableComponent& node);

    /** Brings the inspector in line with the node selection after a click, a lasso or
        Select All changed it, so that what M, S and Delete act on is what the page shows:
        the page of `clicked` when it is selected, else that of the one selected node (a
        node without a page closes the page shown). With several nodes selected a page
        that is not one of theirs closes; with none a node's page closes and another
        object's (a device's) stays. */
    void showInspectorOfSelection (SelectableComponent* clicked = nullptr);

    /** Shows the node's page and makes it the selection, as a click on it would (a page
        asked for from elsewhere, such as an output list's "Select"). */
    void showInspectorOfNode (SelectableComponent& node);

    //==============================================================================
    // For tests and the nodes.
    int getNumMappingInputs() const noexcept         { return (int) mappingInputs.size(); }
    int getNumMappingOutputs() const noexcept        { return (int) mappingOutputs.size(); }
    int getNumSignalProcessors() const noexcept      { return (int) signalProcessors.size(); }
    int getNumInstruments() const noexcept           { return (int) instruments.size(); }
    int getNumCords() const noexcept                 { return (int) cords.size(); }
    MappingInputComponent* getMappingInput (int i) const;
    MappingOutputComponent* getMappingOutput (int i) const;
    SignalProcessorComponent* getSignalProcessor (int i) const;
    InstrumentComponent* getInstrument (int i) const;

    /** Whether the canvas has no node at all (the arrangement view then shows a hint). */
    bool isEmpty() const noexcept;

    /** The cord chosen by the last click on the canvas (nearest within 10 px), or null. */
    const NodeConnection* getSelectedCord() const noexcept    { return selectedCord.get(); }

    int getDropPlaceholderY() const noexcept         { return placeholderY; }
    bool isDropPlaceholderShown() const noexcept     { return placeholderShown; }
    bool isDraggingCord() const noexcept             { return draggingCord; }

    /** True for a device-input drag description (see DeviceInputDescription). */
    static bool isDeviceInputDescription (const juce::var& description);

    const SceneInspectorHooks& getInspectorHooks() const noexcept   { return inspectorHooks; }

private:
    void addMappingInputNode (juce::ValueTree tree, bool showInspector);
    void addMappingOutputNode (juce::ValueTree tree, bool showInspector);
    void addSignalProcessorNode (juce::ValueTree tree);
    void addInstrumentNode (juce::ValueTree tree, bool showInspector);
    void addConnection (const juce::ValueTree& connection);
    std::shared_ptr<SceneNodeUIElement> findNodeElement (juce::int64 id) const;

    /** The cord nearest to the point within 10 px, by the paint order rule. */
    std::shared_ptr<NodeConnection> findCordNear (juce::Point<float> point) const;
    bool cordEnds (const NodeConnection&, juce::Point<float>& start, juce::Point<float>& end) const;
    static juce::Path makeCordPath (juce::Point<float> start, juce::Point<float> end);

    void moveNodeInColumn (const juce::String& kind, SelectableComponent* node, int dropY);
    void endLasso();
    void clearSelectedCord()                         { selectedCord.reset(); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** The selection changed (it may be emptied from outside, when a device's page
        shows): the outlines are drawn again. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override   { repaint(); }

    juce::ValueTree scene;
    SceneInspectorHooks inspectorHooks;

    // Cord drag.
    juce::int64 dragSourceId = 0;
    int dragSourcePort = 0;
    bool draggingCord = false;
    juce::Point<int> cordStart, cordEnd;

    juce::Point<float> lastMouseDown;
    std::shared_ptr<NodeConnection> selectedCord;

    std::vector<std::shared_ptr<MappingInputComponent>> mappingInputs;
    std::vector<std::shared_ptr<MappingOutputComponent>> mappingOutputs;
    std::vector<std::shared_ptr<InstrumentComponent>> instruments;
    std::vector<std::shared_ptr<SignalProcessorComponent>> signalProcessors;
    std::vector<std::shared_ptr<NodeConnection>> cords;

    juce::LassoComponent<SelectableComponent::Pointer> lasso;
    bool lassoBegun = false;

    // Number entry.
    bool collectingDigits = false;
    int numberSourcePort = 0;
    juce::String digitsTyped;

    int placeholderY = 0;
    bool placeholderShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneComponent)
};
