/*
 * Keeps a canvas of node components and patch cords in step with a scene's ValueTree, and turns
 * gestures on the canvas into edits of that tree. Connecting, disconnecting and reordering change
 * only the tree; the listener callbacks then update the node lists, the cords and the layout. The
 * lists own the nodes and follow the order of their trees, since moves and typed output numbers go
 * by position. Cords hold weak references to their end nodes. resized() places nodes and ports,
 * and painting and hit-testing work from the resulting port bounds.
 */
#include "ui/scene/SceneComponent.h"

#include "devices/DeviceManager.h"
#include "model/InputCombination.h"
#include "model/Instrument.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "model/Scene.h"
#include "model/SignalProcessor.h"
#include "model/UndoController.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/scene/MappingInputComponent.h"
#include "ui/scene/MappingOutputComponent.h"
#include "ui/scene/SignalProcessorComponent.h"
#include "ui/toolkit/DeviceInputDescription.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>
#include <set>

namespace
{
    const juce::Identifier selectAll { "SelectAll" };
    const juce::Identifier valid     { "Valid" };

    // Uses shared_ptr's aliasing constructor: the result points at the SceneNodeUIElement base but
    // shares the node's reference count. A weak reference taken from it therefore expires when the
    // node itself is destroyed.
    template <typename Node>
    std::shared_ptr<SceneNodeUIElement> elementOf (const std::shared_ptr<Node>& node)
    {
        return std::shared_ptr<SceneNodeUIElement> (node, static_cast<SceneNodeUIElement*> (node.get()));
    }

    // Puts a node at the position its tree has among its siblings. A tree without a parent (index
    // -1) or with an index past the end is appended: index 3 in a list of two nodes goes in third.
    template <typename Node>
    void insertAtTreeIndex (std::vector<std::shared_ptr<Node>>& list, std::shared_ptr<Node> node, const juce::ValueTree& tree)
    {
        const int index = tree.getParent().indexOf (tree);
        auto position = (index < 0 || index > (int) list.size()) ? list.end() : list.begin() + index;
        list.insert (position, std::move (node));
    }

    // ValueTree's == asks whether both refer to the same underlying node, not whether their
    // contents are equal, so two nodes with identical properties are still told apart. Gives -1 if
    // no node shows the tree.
    template <typename Node>
    int indexOfTree (const std::vector<std::shared_ptr<Node>>& list, const juce::ValueTree& tree)
    {
        // The last such node: a tree shown twice is never expected, but the last wins.
        for (int i = (int) list.size(); --i >= 0;)
            if (list[(size_t) i]->getValueTree() == tree)
                return i;
        return -1;
    }

    bool noModifiers (const juce::ModifierKeys& m)
    {
        return ! (m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown());
    }

    // May be null, so callers test it before opening a transaction. A ValueTree edit given a null
    // manager still happens, but isn't recorded.
    juce::UndoManager* undoManager()   { return UndoController::getInstance(); }
}

//==============================================================================
SceneComponent::SceneComponent (const juce::ValueTree& sceneTree, SceneInspectorHooks hooks)
    : scene (sceneTree), inspectorHooks (std::move (hooks))
{
    setTitle ("Scene Canvas");
    setWantsKeyboardFocus (true);
    scene.addListener (this);
    addKeyListener (this);
    SelectableComponent::getSelection().addChangeListener (this);
    lasso.setColour (juce::LassoComponent<SelectableComponent::Pointer>::lassoOutlineColourId, getThemeColour (42));
    // Comes last because building the nodes ends in resized(), and that needs the scene and hooks
    // in place.
    rebuildNodes();
}

SceneComponent::~SceneComponent()
{
    // The listeners go first, so that tearing down the nodes can't call back into a canvas that is
    // being destroyed.
    scene.removeListener (this);
    removeKeyListener (this);
    SelectableComponent::getSelection().removeChangeListener (this);
    cords.clear();
    signalProcessors.clear();
    instruments.clear();
    mappingOutputs.clear();
    mappingInputs.clear();
}

//==============================================================================
void SceneComponent::rebuildNodes()
{
    selectedCord.reset();
    cords.clear();
    mappingInputs.clear();
    mappingOutputs.clear();
    instruments.clear();
    signalProcessors.clear();
    SelectableComponent::deselectAll();

    for (auto child : scene.getChildWithName (SceneIds::MAPPINGINPUTLIST))
        addMappingInputNode (child, false);
    for (auto child : scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST))
        addMappingOutputNode (child, false);
    for (auto child : scene.getChildWithName (SceneIds::SIGNALPROCESSORLIST))
        addSignalProcessorNode (child);
    // Connections come after inputs, outputs and processors because addConnection() looks both
    // ends up in those lists and drops a cord whose end it can't find. Instruments can wait, as
    // that lookup doesn't search them.
    for (const auto& child : scene.getChildWithName (SceneIds::CONNECTEDNODELIST))
        addConnection (child);
    for (auto child : scene.getChildWithName (SceneIds::INSTRUMENTLIST))
        addInstrumentNode (child, false);

    // Building selects nothing: a rebuilt canvas (perhaps of a hidden scene) must not
    // leave a node selected that M, S or Delete would then act on.
    SelectableComponent::deselectAll();
    // Needed for an empty scene, where no node was added and so nothing has laid out the canvas
    // yet.
    resized();
}

// Adds the component for a tree that already exists; the tree isn't changed. rebuildNodes() passes
// false for showInspector, so that loading a scene doesn't open pages or move the focus, while a
// newly created node passes true.
void SceneComponent::addMappingInputNode (juce::ValueTree tree, bool showInspector)
{
    auto node = std::make_shared<MappingInputComponent> (tree);
    insertAtTreeIndex (mappingInputs, node, tree);
    addAndMakeVisible (*node);
    resized();
    repaint();

    // Follows resized(), so the node has its place on the canvas before it is selected and given
    // the focus.
    if (showInspector)
    {
        inspectorHooks.show (*node);
        selectNodeAndFocus (*node);
    }
}

void SceneComponent::addMappingOutputNode (juce::ValueTree tree, bool showInspector)
{
    auto node = std::make_shared<MappingOutputComponent> (tree);
    insertAtTreeIndex (mappingOutputs, node, tree);
    addAndMakeVisible (*node);
    resized();
    repaint();

    if (showInspector)
    {
        inspectorHooks.show (*node);
        selectNodeAndFocus (*node);
    }
}

void SceneComponent::addSignalProcessorNode (juce::ValueTree tree)
{
    auto node = std::make_shared<SignalProcessorComponent> (tree);
    insertAtTreeIndex (signalProcessors, node, tree);
    addAndMakeVisible (*node);
    resized();
    repaint();
}

void SceneComponent::addInstrumentNode (juce::ValueTree tree, bool showInspector)
{
    auto node = std::make_shared<InstrumentComponent> (tree);
    insertAtTreeIndex (instruments, node, tree);
    // Added hidden, unlike the other kinds of node; resized() makes it visible once it has given
    // it bounds.
    addChildComponent (*node);
    resized();
    repaint();

    if (showInspector)
    {
        inspectorHooks.show (*node);
        selectNodeAndFocus (*node);
    }
}

// Mirrors one CONNECTEDNODE tree as a cord. It leaves quietly if either end has no component, so
// the nodes must be there first. A port number missing from the tree reads as 0.
void SceneComponent::addConnection (const juce::ValueTree& c)
{
    auto source = findNodeElement ((juce::int64) c[SceneIds::sourceUniqueId]);
    if (source == nullptr)
        return;

    auto destination = findNodeElement ((juce::int64) c[SceneIds::destinationUniqueId]);
    if (destination == nullptr)
        return;

    auto cord = std::make_shared<NodeConnection>();
    cord->source = source;
    cord->destination = destination;
    cord->sourcePort = (int) c[SceneIds::sourcePortNumber];
    cord->destinationPort = (int) c[SceneIds::destinationPortNumber];
    cords.push_back (std::move (cord));
}

// Searches inputs, processors and outputs, returning the first match or an empty pointer.
// Instruments are left out, so no cord can be attached to one.
std::shared_ptr<SceneNodeUIElement> SceneComponent::findNodeElement (juce::int64 id) const
{
    for (auto& n : mappingInputs)
        if (n->getOwnerId() == id)
            return elementOf (n);
    for (auto& n : signalProcessors)
        if (n->getOwnerId() == id)
            return elementOf (n);
    for (auto& n : mappingOutputs)
        if (n->getOwnerId() == id)
            return elementOf (n);
    return {};
}

void SceneComponent::selectNodeAndFocus (SelectableComponent& node)
{
    SelectableComponent::selectOnly (&node);
    // Keyboard focus can only go to a component that is on screen; on a hidden canvas the node is
    // selected without it.
    if (node.isShowing())
        node.grabKeyboardFocus();
}

// Picks the page to show after a selection change. The clicked node wins if it is selected;
// otherwise a sole selected node is used. With several nodes selected and none of them clicked
// there is no target, and the rest of the method only decides whether the present page may stay.
void SceneComponent::showInspectorOfSelection (SelectableComponent* clicked)
{
    const auto selected = SelectableComponent::getSelectedNodes();
    auto* target = clicked != nullptr && selected.contains (clicked) ? clicked
                 : selected.size() == 1 ? selected.getFirst() : nullptr;
    const auto* shown = inspectorHooks.shown();

    if (target != nullptr)
    {
        // A selected node that has no page of its own closes the present one, which would
        // otherwise describe something that isn't selected.
        if (auto* inspectable = dynamic_cast<Inspectable*> (target))
            inspectorHooks.show (*inspectable);
        else if (shown != nullptr)
            inspectorHooks.clear();
        return;
    }

    if (shown == nullptr)
        return;

    auto* shownNode = dynamic_cast<const SelectableComponent*> (shown);
    // With nothing selected, a page stays only if it doesn't belong to a node. With several
    // selected, it stays only if its node is among them: with A and B selected, A's page is kept
    // and C's is closed.
    const bool keep = selected.isEmpty() ? shownNode == nullptr
                                         : shownNode != nullptr && SelectableComponent::isSelected (shownNode);
    if (! keep)
        inspectorHooks.clear();
}

void SceneComponent::showInspectorOfNode (SelectableComponent& node)
{
    // Leaves the selection alone if this node is already the only one in it; otherwise reduces it
    // to this node, so that the page and the selection agree.
    if (! SelectableComponent::isSelected (&node) || SelectableComponent::getSelection().getNumSelected() > 1)
        SelectableComponent::selectOnly (&node);

    showInspectorOfSelection (&node);
}

// Takes a zero-based index in list order and gives null outside the range, as do the three getters
// below. The list keeps ownership, so the pointer is good only until the node is removed or the
// canvas rebuilt.
MappingInputComponent* SceneComponent::getMappingInput (int i) const
{
    return juce::isPositiveAndBelow (i, (int) mappingInputs.size()) ? mappingInputs[(size_t) i].get() : nullptr;
}

MappingOutputComponent* SceneComponent::getMappingOutput (int i) const
{
    return juce::isPositiveAndBelow (i, (int) mappingOutputs.size()) ? mappingOutputs[(size_t) i].get() : nullptr;
}

SignalProcessorComponent* SceneComponent::getSignalProcessor (int i) const
{
    return juce::isPositiveAndBelow (i, (int) signalProcessors.size()) ? signalProcessors[(size_t) i].get() : nullptr;
}

InstrumentComponent* SceneComponent::getInstrument (int i) const
{
    return juce::isPositiveAndBelow (i, (int) instruments.size()) ? instruments[(size_t) i].get() : nullptr;
}

bool SceneComponent::isEmpty() const noexcept
{
    return mappingInputs.empty() && mappingOutputs.empty() && instruments.empty() && signalProcessors.empty();
}

//==============================================================================
void SceneComponent::resized()
{
    // The 40 px margins leave room for the 30 px wide numbers that paintOverChildren() draws
    // outside both columns. A canvas 800 px wide gives an area from x = 40 to x = 760, which is
    // 720 px wide.
    auto area = getLocalBounds();
    area.removeFromLeft (40);
    area.setWidth (juce::jmax (0, area.getWidth() - 40));
    area.removeFromTop (20);

    // Instruments in rows at the top.
    juce::Rectangle<int> row;
    bool haveRow = false;
    for (auto& node : instruments)
    {
        // A new row starts when less than a full 200 px node is left. In a 720 px row each node
        // takes 210 px with its gap, leaving 510, 300 and then 90, so three fit and the fourth
        // wraps.
        if (! haveRow || row.getWidth() <= 199)
        {
            row = area.removeFromTop (90);
            area.removeFromTop (10);
            haveRow = true;
        }
        node->setBounds (row.removeFromLeft (200));
        row.removeFromLeft (10);
        node->setVisible (true);
    }

    // 44 is a 36 px node plus its 8 px gap. Three inputs need 3 * 44 + 50 = 182 px. The columns
    // get this height instead of the canvas's present one because removeFromTop() can't take more
    // than is left: in a canvas still too short, the lower nodes would be squashed.
    int contentHeight = (int) mappingInputs.size() * 44 + 50, outputsHeight = 0;
    for (auto& node : mappingOutputs)
        outputsHeight += 44 * (1 + node->getNumRows());
    contentHeight = juce::jmax (contentHeight, outputsHeight);

    // Input column.
    const int inputWidth = juce::jmin (290, area.getWidth());
    auto inputColumn = area.withWidth (inputWidth).withHeight (contentHeight);
    for (auto& node : mappingInputs)
    {
        node->setBounds (inputColumn.removeFromTop (36));
        inputColumn.removeFromTop (8);
    }
    // The slot the next input would take: 8 px below the last one, or the top of the column if
    // there are none. The dashed outline for a dragged device input is drawn here.
    placeholderY = mappingInputs.empty() ? area.getY() : mappingInputs.back()->getBottom() + 8;

    // Output column, with the rows of expanded nodes under them.
    const int outputWidth = juce::jmin (290, area.getWidth() - inputWidth);
    auto outputColumn = juce::Rectangle<int> (area.getRight() - outputWidth, area.getY(), outputWidth, contentHeight);
    for (auto& node : mappingOutputs)
    {
        node->setBounds (outputColumn.removeFromTop (36));
        outputColumn.removeFromTop (8);

        if (node->isExpanded())
        {
            auto block = outputColumn.removeFromTop (node->getNumRows() * 44);
            // Rows are children of the canvas, not of their output node, so they have to be added
            // and placed here, and taken off again below when the node is collapsed.
            for (int i = 0; i < node->getNumRows(); ++i)
            {
                auto* rowComponent = node->getRow (i);
                addAndMakeVisible (rowComponent);
                rowComponent->setBounds (block.removeFromTop (36).withTrimmedLeft (10));
                block.removeFromTop (8);
            }
        }
        else
        {
            for (int i = 0; i < node->getNumRows(); ++i)
                removeChildComponent (node->getRow (i));
        }
    }

    // Signal processors between the columns.
    for (auto& node : signalProcessors)
    {
        // Centres the 70 px node in the gap between the columns. With an area of 720 px from x =
        // 40 the gap runs from 330 to 470, so x = 330 + (140 - 70) / 2 = 365.
        const int x = area.getX() + inputWidth + (area.getWidth() - inputWidth - outputWidth - 70) / 2;
        const int y = area.getY() + node->getCurrentYPosition();
        node->setBounds (x, y, 70, node->getNodeHeight());
    }

    // Ports belong to the canvas and don't move along with their nodes, so they are placed in a
    // pass of their own once the nodes have their final bounds.
    for (auto& node : mappingInputs)
        node->layoutPorts (*this);
    for (auto& node : mappingOutputs)
        node->layoutPorts (*this);
    for (auto& node : signalProcessors)
        node->layoutPorts (*this);

    int bottom = 500;
    for (auto& node : signalProcessors)
        bottom = juce::jmax (bottom, node->getBottom());
    if (! mappingInputs.empty())
        bottom = juce::jmax (bottom, mappingInputs.back()->getBottom());
    if (! mappingOutputs.empty())
    {
        auto& last = mappingOutputs.back();
        bottom = juce::jmax (bottom, last->getBottom() + (last->isExpanded() ? last->getNumRows() * 44 : 0));
    }

    // The height follows the content, with 550 px as the least. Changing the size makes JUCE call
    // resized() again from within this call; the nesting ends when a pass arrives at the height
    // the canvas already has.
    setSize (getWidth(), bottom + 50);
}

//==============================================================================
juce::Path SceneComponent::makeCordPath (juce::Point<float> start, juce::Point<float> end)
{
    // Both control points sit at the horizontal middle, so the cord leaves and arrives level. From
    // (100, 50) to (300, 150) they are (200, 50) and (200, 150). They lie within the box of the
    // ends, which keeps the whole curve inside it; the clip test in paintOverChildren() relies on
    // that.
    const float midX = (start.x + end.x) * 0.5f;
    juce::Path p;
    p.startNewSubPath (start);
    p.cubicTo (midX, start.y, midX, end.y, end.x, end.y);
    return p;
}

// Finds where a cord starts and ends on the canvas. It returns false, leaving both points
// untouched, if an end node is gone, a port doesn't exist or the send port isn't shown; painting
// and hit-testing both skip such a cord.
bool SceneComponent::cordEnds (const NodeConnection& cord, juce::Point<float>& start, juce::Point<float>& end) const
{
    auto source = cord.source.lock();
    auto destination = cord.destination.lock();
    if (source == nullptr || destination == nullptr)
        return false;

    auto* sendPort = source->getSendPort (cord.sourcePort);
    auto* receivePort = destination->getReceivePort (cord.destinationPort);
    if (sendPort == nullptr || receivePort == nullptr || ! sendPort->isShown)
        return false;

    start = sendPort->getBounds().toFloat().getCentre();
    end = receivePort->getBounds().toFloat().getCentre();
    return true;
}

std::shared_ptr<SceneComponent::NodeConnection> SceneComponent::findCordNear (juce::Point<float> point) const
{
    std::shared_ptr<NodeConnection> best;
    float bestDistance = 100000.0f;

    for (auto& cord : cords)
    {
        juce::Point<float> start, end;
        if (! cordEnds (*cord, start, end))
            continue;

        juce::Point<float> nearest;
        makeCordPath (start, end).getNearestPoint (point, nearest, {}, 0.6f);
        const float distance = point.getDistanceFrom (nearest);

        // Only cords less than 10 px away count. The best distance is rounded down, so a later
        // cord has to be closer by more than a fraction: after one at 6.7 px, stored as 6, another
        // at 6.4 px doesn't replace it.
        if (distance < 10.0f && distance < bestDistance)
        {
            best = cord;
            bestDistance = std::floor (distance);
        }
    }

    return best;
}

void SceneComponent::paintOverChildren (juce::Graphics& g)
{
    const juce::PathStrokeType thin (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType thick (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    if (draggingCord && cordEnd.y != cordStart.y)
    {
        g.setColour (getThemeColour (42));
        g.strokePath (makeCordPath (cordStart.toFloat(), cordEnd.toFloat()), thin);
    }

    g.setFont (juce::Font (12.0f));
    const juce::Colour grey (0xff808080);
    const auto clip = g.getClipBounds();

    for (size_t i = 0; i < mappingOutputs.size(); ++i)
    {
        const auto b = mappingOutputs[i]->getBounds();
        // The test includes the 30 px strip beside the node, so the number is also redrawn when
        // only that strip needs painting.
        if (! clip.intersects (b.withWidth (b.getWidth() + 30)))
            continue;
        g.setColour (grey);
        // Counts from 1; this is the number a user types to connect the selected inputs to this
        // output, and timerCallback() turns it back into an index.
        g.drawFittedText (juce::String ((int) i + 1), b.getRight(), b.getY(), 30, b.getHeight(), juce::Justification::centred, 1);
    }

    for (size_t i = 0; i < mappingInputs.size(); ++i)
    {
        const auto b = mappingInputs[i]->getBounds();
        if (! clip.intersects (b.withLeft (b.getX() - 30)))
            continue;
        const auto combination = mappingInputs[i]->getValueTree().getChildWithName (InputCombinationIds::INPUTCOMBINATION);
        // A missing combination, or one without the flag, counts as not valid and gets the red
        // marker behind its number.
        const bool isValid = combination.isValid() && (bool) combination[valid];

        if (! isValid)
        {
            g.setColour (juce::Colours::red);
            g.fillEllipse ((float) (b.getX() - 30 + 4), (float) (b.getY() + 4), 22.0f, (float) juce::jmax (0, b.getHeight() - 8));
        }

        g.setColour (isValid ? grey : juce::Colours::white);
        g.drawFittedText (juce::String ((int) i + 1), b.getX() - 30, b.getY(), 30, b.getHeight(), juce::Justification::centred, 1);
    }

    for (auto& cord : cords)
    {
        juce::Point<float> start, end;
        if (! cordEnds (*cord, start, end))
            continue;

        // The curve stays within the box of its ends; most of a tall scene is scrolled away.
        if (! clip.toFloat().intersects (juce::Rectangle<float> (start, end).expanded (4.0f)))
            continue;

        const bool chosen = cord == selectedCord;
        // cordEnds() has just succeeded, so the source is alive and lock() can't give null here.
        // The alpha is the source's, so a cord fades together with the node it comes from.
        g.setColour ((chosen ? getThemeColour (42) : juce::Colours::white).withMultipliedAlpha (cord->source.lock()->cordAlpha));
        g.strokePath (makeCordPath (start, end), chosen ? thick : thin);
    }

    if (placeholderShown)
    {
        juce::Path outline;
        outline.addRoundedRectangle (40.0f, (float) placeholderY, 290.0f, 36.0f, 6.0f, 1.0f);
        const float dashes[] = { 3.0f, 5.0f };
        juce::Path dashed;
        juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (0x4cffffff));
        g.strokePath (dashed, juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

//==============================================================================
void SceneComponent::cordDragged (PatchCordPortComponent& from, juce::Point<int> pointer)
{
    // Stored on each call; the block below runs only for the first call of a drag. The source is
    // remembered by id and port number instead of by pointer, so the release doesn't depend on the
    // port component still being there.
    cordEnd = pointer;

    if (! draggingCord)
    {
        draggingCord = true;
        cordStart = from.getBounds().getCentre();
        dragSourceId = from.ownerUniqueId;
        dragSourcePort = from.portNumber;
        selectedCord.reset();
        lastMouseDown = {};
    }

    // Sets the hover flag of each receive port to whether the pointer is inside it, which also
    // turns off the port the cord has just left. Inputs and instruments aren't visited, as cords
    // are dropped only on outputs and processors.
    auto lightPortsOf = [pointer] (auto& nodes)
    {
        for (auto& node : nodes)
            for (int i = 0; i < node->getNumReceivePorts(); ++i)
                if (auto* port = node->getReceivePort (i))
                    port->setHovered (port->getBounds().contains (pointer));
    };
    lightPortsOf (mappingOutputs);
    lightPortsOf (signalProcessors);

    repaint();
}

void SceneComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only a plain press on the bare canvas clears the selection. One passed on from another
    // component, or made with a modifier held, leaves it as it was.
    if (e.eventComponent == this && noModifiers (e.mods))
        SelectableComponent::deselectAll();

    lastMouseDown = e.getEventRelativeTo (this).position.roundToInt().toFloat();

    // The cord is chosen here, not while painting: a key pressed before the next paint
    // must act on the cord the user just clicked.
    selectedCord = findCordNear (lastMouseDown);

    // lassoBegun ties the gesture together: mouseDrag() ignores drags without it, and mouseUp()
    // uses it to tell whether this press may have changed the selection.
    if (! SelectableComponent::isPopupClick (e.mods))
    {
        addChildComponent (lasso);
        lasso.beginLasso (e.getEventRelativeTo (this), this);
        lassoBegun = true;
    }

    repaint();
}

void SceneComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! lassoBegun)
        return;

    // Lifts the lasso above the nodes; false keeps it from taking the keyboard focus.
    lasso.toFront (false);
    lasso.dragLasso (e.getEventRelativeTo (this));
    repaint();
}

void SceneComponent::mouseUp (const juce::MouseEvent& e)
{
    // Ends a cord drag, whose release is passed on by the send port. The targets are gathered
    // before anything is connected, because connecting changes the tree and its callbacks may
    // update cords and layout while the node lists are still being walked.
    if (draggingCord)
    {
        draggingCord = false;
        const auto release = e.getEventRelativeTo (this).getPosition();

        std::vector<std::pair<juce::int64, int>> targets;
        auto collect = [&] (auto& nodes)
        {
            for (auto& node : nodes)
            {
                if (auto port = node->findReceivePortNear (release))
                    targets.emplace_back (node->getOwnerId(), *port);
                for (int i = 0; i < node->getNumReceivePorts(); ++i)
                    node->getReceivePort (i)->setHovered (false);
            }
        };
        collect (mappingOutputs);
        collect (signalProcessors);

        if (dragSourceId > 0)
        {
            for (auto [id, port] : targets)
            {
                // Each target gets its own transaction, so if the release is near ports of two
                // nodes, undo takes back one connection at a time.
                if (auto* undo = undoManager())
                    undo->beginNewTransaction ("Add Connection");
                Scene::connectNodes (scene, dragSourceId, id, dragSourcePort, port, undoManager());
            }
        }
    }

    // A click on the bare canvas or a lasso has set the selection: the page follows it.
    const bool selectionSet = lassoBegun;
    endLasso();
    if (selectionSet)
        showInspectorOfSelection();

    repaint();
}

void SceneComponent::endLasso()
{
    lasso.endLasso();
    removeChildComponent (&lasso);
    lassoBegun = false;
}

// Called by the lasso as it is dragged. It begins with an empty selection, so nodes the box no
// longer touches drop out again. Touching is enough; a node needn't be enclosed.
void SceneComponent::findLassoItemsInArea (juce::Array<SelectableComponent::Pointer>& found, const juce::Rectangle<int>& area)
{
    SelectableComponent::deselectAll();

    auto take = [&] (auto& nodes)
    {
        for (auto& node : nodes)
            if (node->getBounds().intersects (area))
            {
                found.add (SelectableComponent::Pointer (node.get()));
                SelectableComponent::addToSelection (node.get());
            }
    };
    take (mappingInputs);
    take (mappingOutputs);
    take (instruments);
    take (signalProcessors);
}

juce::SelectedItemSet<SelectableComponent::Pointer>& SceneComponent::getLassoSelection()
{
    return SelectableComponent::getSelection();
}

//==============================================================================
bool SceneComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && noModifiers (mods))
    {
        if (selectedCord != nullptr)
        {
            auto source = selectedCord->source.lock();
            auto destination = selectedCord->destination.lock();
            if (source == nullptr || destination == nullptr)
                return true;

            auto list = scene.getChildWithName (SceneIds::CONNECTEDNODELIST);
            // The matches are copied out first, as removing children while looping over the list
            // would shift the rest. Comparing both ids and both ports spares other cords between
            // the same two nodes.
            juce::Array<juce::ValueTree> matches;
            for (const auto& c : list)
                if ((juce::int64) c[SceneIds::sourceUniqueId] == source->getOwnerId()
                    && (juce::int64) c[SceneIds::destinationUniqueId] == destination->getOwnerId()
                    && (int) c[SceneIds::sourcePortNumber] == selectedCord->sourcePort
                    && (int) c[SceneIds::destinationPortNumber] == selectedCord->destinationPort)
                    matches.add (c);

            for (auto& c : matches)
            {
                if (auto* undo = undoManager())
                    undo->beginNewTransaction ("Remove Patch Cord");
                // This calls valueTreeChildRemoved(), which resets selectedCord and drops the cord
                // from the canvas, so selectedCord must not be read from here on.
                list.removeChild (c, undoManager());
            }
            return true;
        }

        SelectableComponent::deleteSelectedItems();
        repaint();
        return true;
    }

    int digit = -1;
    if (code >= '0' && code <= '9')
        digit = code - '0';
    else if (code >= juce::KeyPress::numberPad0 && code <= juce::KeyPress::numberPad9)
        digit = code - juce::KeyPress::numberPad0;

    if (digit >= 0)
    {
        // The timer starts with the first digit and isn't restarted by later ones: 1 and 2 typed
        // within 200 ms mean output 12, while a 2 arriving after that begins a new number.
        if (! collectingDigits)
        {
            collectingDigits = true;
            startTimer (200);
        }
        digitsTyped << digit;
        return true;
    }

    if ((code == '.' || key.getTextCharacter() == '.') && mods == juce::ModifierKeys() && collectingDigits)
    {
        // A point typed after a digit, before the time is up, picks send port 1 instead of 0: "3."
        // connects port 1 to output 3. The key isn't used up, so others may still handle it.
        numberSourcePort = 1;
        return false;
    }

    if (noModifiers (mods) && (code == 'M' || code == 'm'))
    {
        SelectableComponent::toggleMuteOfSelectedItems();
        return true;
    }

    if (noModifiers (mods) && (code == 'S' || code == 's'))
    {
        juce::Array<juce::ValueTree> soloable;
        for (auto* node : SelectableComponent::getSelectedNodes())
        {
            auto t = node->getValueTree();
            if (t.hasType (SceneIds::MAPPINGOUTPUT) || t.hasType (SceneIds::INSTRUMENT))
                soloable.add (t);
        }

        // If all are soloed they are all switched off, otherwise all are switched on: with one of
        // two soloed, both end up soloed. The null undo manager keeps this out of the undo
        // history.
        const bool allSoloed = std::all_of (soloable.begin(), soloable.end(),
                                            [] (const juce::ValueTree& t) { return (bool) t[MappingOutputIds::solo]; });
        for (auto& t : soloable)
            t.setProperty (MappingOutputIds::solo, ! allSoloed, nullptr);
        return true;
    }

    return false;
}

// Runs once per typed number and connects the selected inputs to receive port 0 of that output.
// Numbers count from 1, so 3 means index 2; 0 or a number past the last output connects nothing.
// Selected nodes of other kinds are skipped.
void SceneComponent::timerCallback()
{
    stopTimer();
    collectingDigits = false;

    const int n = digitsTyped.getIntValue();

    if (n >= 1 && n <= (int) mappingOutputs.size())
    {
        const auto destination = mappingOutputs[(size_t) n - 1]->getOwnerId();

        for (auto* node : SelectableComponent::getSelectedNodes())
            if (auto* input = dynamic_cast<MappingInputComponent*> (node))
            {
                if (auto* undo = undoManager())
                    undo->beginNewTransaction ("Add Connection");
                Scene::connectNodes (scene, input->getOwnerId(), destination, numberSourcePort, 0, undoManager());
            }
    }

    // Put back for the next number, which would otherwise keep this one's port and digits.
    numberSourcePort = 0;
    digitsTyped.clear();
}

//==============================================================================
bool SceneComponent::isDeviceInputDescription (const juce::var& description)
{
    return DeviceInputDescription::isDeviceInputDescription (description);
}

void SceneComponent::itemDragEnter (const SourceDetails& details)
{
    if (isDeviceInputDescription (details.description))
    {
        placeholderShown = true;
        // Brings placeholderY up to date before the outline is painted.
        resized();
        repaint();
    }
}

void SceneComponent::itemDragExit (const SourceDetails& details)
{
    if (isDeviceInputDescription (details.description))
    {
        placeholderShown = false;
        resized();
        repaint();
    }
}

void SceneComponent::moveNodeInColumn (const juce::String& kind, SelectableComponent* node, int dropY)
{
    const bool inputs = kind == MappingInputComponent::dragDescription;
    std::vector<SelectableComponent*> column;
    if (inputs)
        for (auto& n : mappingInputs) column.push_back (n.get());
    else
        for (auto& n : mappingOutputs) column.push_back (n.get());

    // The node may be null or belong to neither column, as it comes from a cast of the drag's
    // source; then it isn't found and nothing moves.
    const auto it = std::find (column.begin(), column.end(), node);
    if (it == column.end())
        return;

    const int from = (int) (it - column.begin());
    int target = -1;
    // The target is the last node whose top is at or above the drop. With tops at 20, 64 and 108,
    // a drop at 70 gives index 1. A drop above the first node finds none and is ignored.
    for (int i = 0; i < (int) column.size(); ++i)
        if (column[(size_t) i]->getY() <= dropY)
            target = i;

    if (target < 0 || target == from)
        return;

    // Recorded: the steps that add or remove mappings find them by position in this list.
    if (auto* undo = undoManager())
        undo->beginNewTransaction (inputs ? "Move Mapping Input" : "Move Mapping Output");

    // Only the tree is changed here; valueTreeChildOrderChanged() then moves the component. List
    // positions can serve as tree positions because both have the same order.
    scene.getChildWithName (inputs ? SceneIds::MAPPINGINPUTLIST : SceneIds::MAPPINGOUTPUTLIST).moveChild (from, target, undoManager());
}

void SceneComponent::itemDropped (const SourceDetails& details)
{
    const auto& description = details.description;

    if (description.isString())
    {
        const auto text = description.toString();
        auto* node = dynamic_cast<SelectableComponent*> (details.sourceComponent.get());

        // Inputs can be reordered only by dropping in the left half of the canvas and outputs only
        // in the right half; a drop exactly on the middle does neither.
        if (text == MappingInputComponent::dragDescription && details.localPosition.x < getWidth() / 2)
            moveNodeInColumn (text, node, details.localPosition.y);
        else if (text == MappingOutputComponent::dragDescription && details.localPosition.x > getWidth() / 2)
            moveNodeInColumn (text, node, details.localPosition.y);
        return;
    }

    const auto dropped = DeviceInputDescription::read (description);
    if (! dropped)
        return;

    const int deviceId = dropped->deviceUniqueId;
    const int kind = dropped->kind;
    const auto& inputId = dropped->inputId;

    // Checked before the transaction is opened, so a drop from a device that has gone leaves the
    // scene and the undo history alone.
    auto* devices = DeviceManager::getInstanceWithoutCreating();
    if (devices == nullptr || ! DeviceManager::findDeviceTree (devices->getDeviceListTree(), deviceId).isValid())
        return;

    if (auto* undo = undoManager())
        undo->beginNewTransaction ("Add Mapping Input");

    auto input = Scene::addMappingInput (scene, undoManager());
    auto combination = input.getChildWithName (InputCombinationIds::INPUTCOMBINATION);
    if (combination.isValid())
        InputCombination::addDeviceInput (combination, deviceId, inputId, kind);

    placeholderShown = false;
    resized();
    repaint();
}

//==============================================================================
void SceneComponent::setAllNodesAlpha (float alpha)
{
    for (auto& node : mappingInputs)
    {
        node->setAlpha (alpha);
        node->cordAlpha = alpha;
    }
    for (auto& node : signalProcessors)
    {
        node->setAlpha (alpha);
        node->cordAlpha = alpha;
    }
    for (auto& node : mappingOutputs)
        node->setAlpha (alpha);
}

// Follows the cords downstream from one node and sets what it reaches to full alpha. It dims
// nothing itself, so any fading with setAllNodesAlpha() has to come before it.
void SceneComponent::highlightSignalPath (SceneNodeUIElement& start)
{
    std::vector<SceneNodeUIElement*> toVisit { &start };
    std::set<SceneNodeUIElement*> visited;

    while (! toVisit.empty())
    {
        auto* element = toVisit.back();
        toVisit.pop_back();

        // Passes over a node already handled, so a loop of processors ends and a node reached
        // along two paths is expanded once.
        if (! visited.insert (element).second)
            continue;

        if (auto* owner = element->getOwner())
            owner->setAlpha (1.0f);
        element->cordAlpha = 1.0f;

        for (auto& cord : cords)
        {
            auto source = cord->source.lock();
            if (source.get() != element)
                continue;
            if (auto destination = cord->destination.lock())
                toVisit.push_back (destination.get());
        }
    }
}

//==============================================================================
void SceneComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Components are built on this property and not when the child is added; valueTreeChildAdded()
    // leaves nodes alone. The new node is also selected and its page opened, except for a signal
    // processor.
    if (property == SceneIds::nodeCreated)
    {
        if (tree.hasType (SceneIds::MAPPINGINPUT))
            addMappingInputNode (tree, true);
        else if (tree.hasType (SceneIds::MAPPINGOUTPUT))
            addMappingOutputNode (tree, true);
        else if (tree.hasType (SceneIds::INSTRUMENT))
            addInstrumentNode (tree, true);
        else if (tree.hasType (SceneIds::SIGNALPROCESSOR))
            addSignalProcessorNode (tree);
        else
            return;

        if (! tree.hasType (SceneIds::INSTRUMENT))
            selectedCord.reset();
        return;
    }

    if (property == SceneIds::SCENE)
    {
        rebuildNodes();
        return;
    }

    // The property serves as a signal: its value isn't read, only the fact that it changed.
    if (property == selectAll)
    {
        SelectableComponent::deselectAll();
        for (auto& n : mappingInputs)      SelectableComponent::addToSelection (n.get());
        for (auto& n : mappingOutputs)     SelectableComponent::addToSelection (n.get());
        for (auto& n : instruments)        SelectableComponent::addToSelection (n.get());
        for (auto& n : signalProcessors)   SelectableComponent::addToSelection (n.get());
        showInspectorOfSelection();
        repaint();
        return;
    }

    if (property == valid)
    {
        repaint();
        return;
    }

    // Any other change to an output may alter its rows or whether it is expanded, so the columns
    // are laid out again.
    if (tree.hasType (SceneIds::MAPPINGOUTPUT))
    {
        resized();
        repaint();
    }
}

void SceneComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (child.hasType (SceneIds::CONNECTEDNODE))
    {
        // Reads the ends from the tree at once, so both nodes must already have their components
        // when the connection is added.
        addConnection (child);
        selectedCord.reset();
        repaint();
    }
    else if (parent.hasType (SceneIds::MAPPINGOUTPUT))
    {
        resized();
    }
}

void SceneComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    auto removeNode = [this] (auto& list, const juce::ValueTree& tree)
    {
        const int i = indexOfTree (list, tree);
        if (i < 0)
            return;
        // Detached from the canvas before the list gives up its reference, since erasing it may
        // destroy the component. Cords of the removed node stay in the list, but their weak
        // reference expires and cordEnds() then skips them.
        removeChildComponent (list[(size_t) i].get());
        list.erase (list.begin() + i);
        resized();
    };

    if (child.hasType (SceneIds::MAPPINGINPUT) && parent.hasType (SceneIds::MAPPINGINPUTLIST))
    {
        removeNode (mappingInputs, child);
        selectedCord.reset();
    }
    else if (child.hasType (SceneIds::MAPPINGOUTPUT) && parent.hasType (SceneIds::MAPPINGOUTPUTLIST))
    {
        removeNode (mappingOutputs, child);
        selectedCord.reset();
    }
    else if (child.hasType (SceneIds::SIGNALPROCESSOR) && parent.hasType (SceneIds::SIGNALPROCESSORLIST))
    {
        removeNode (signalProcessors, child);
        selectedCord.reset();
    }
    else if (child.hasType (SceneIds::INSTRUMENT) && parent.hasType (SceneIds::INSTRUMENTLIST))
    {
        removeNode (instruments, child);
    }
    else if (child.hasType (SceneIds::CONNECTEDNODE))
    {
        const auto source = (juce::int64) child[SceneIds::sourceUniqueId];
        const auto destination = (juce::int64) child[SceneIds::destinationUniqueId];
        const int sourcePort = (int) child[SceneIds::sourcePortNumber];
        const int destinationPort = (int) child[SceneIds::destinationPortNumber];

        cords.erase (std::remove_if (cords.begin(), cords.end(), [&] (const std::shared_ptr<NodeConnection>& c)
        {
            auto s = c->source.lock();
            auto d = c->destination.lock();
            // Also clears out cords left behind by nodes that have since been destroyed.
            if (s == nullptr || d == nullptr)
                return true;
            return s->getOwnerId() == source && d->getOwnerId() == destination
                && c->sourcePort == sourcePort && c->destinationPort == destinationPort;
        }), cords.end());
        selectedCord.reset();
    }

    if (parent.hasType (SceneIds::MAPPINGOUTPUT))
        resized();

    repaint();
}

void SceneComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    auto move = [&] (auto& list)
    {
        if (! juce::isPositiveAndBelow (oldIndex, (int) list.size()))
            return;
        // erase() comes before insert(), so newIndex is the position in the finished list: moving
        // 0 to 2 in A, B, C gives B, C, A. Limiting it to the last index keeps the insertion
        // within the list.
        newIndex = juce::jmin (newIndex, (int) list.size() - 1);
        if (oldIndex == newIndex)
            return;
        auto node = list[(size_t) oldIndex];
        list.erase (list.begin() + oldIndex);
        list.insert (list.begin() + newIndex, node);
        resized();
    };

    if (parent.hasType (SceneIds::MAPPINGINPUTLIST))
        move (mappingInputs);
    else if (parent.hasType (SceneIds::MAPPINGOUTPUTLIST))
        move (mappingOutputs);
    else
    {
        // A change of order under another parent, such as the processor or instrument list,
        // rebuilds the whole canvas, which also clears the selection.
        rebuildNodes();
        repaint();
    }
}
