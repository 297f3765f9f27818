/*
 * Draws one processor node, lets it be dragged up and down, and offers its parameters in a
 * call-out. The canvas places the node by currentYPosition; a drag changes just that field and
 * asks the canvas to lay out again, and the release writes it to the tree. Tree changes come back
 * through valueTreePropertyChanged, so an undone move ends in the same layout call as a drag. The
 * parameter boxes are bound straight to the tree's values and need no code here to store edits.
 */
#include "ui/scene/SignalProcessorComponent.h"

#include "model/ShownProject.h"
#include "model/SignalProcessor.h"
#include "model/UndoController.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = SignalProcessorIds;

//==============================================================================
ProcessorParametersComponent::ProcessorParametersComponent (const juce::ValueTree& t)
    : tree (t)
{
    auto parameters = tree.getChildWithName (ids::PARAMETERS);
    for (auto parameter : parameters)
    {
        auto* label = labels.add (new PanelLabel());
        label->setText (parameter[ids::name].toString(), juce::dontSendNotification);
        addAndMakeVisible (label);

        auto box = std::make_shared<FloatNumberBox>();
        box->value.referTo (parameter.getPropertyAsValue (ids::value, nullptr));
        addAndMakeVisible (*box);
        boxes.push_back (std::move (box));
    }

    const int n = (int) boxes.size();
    // Two parameters give 92: 16 above and below, and 30 for each row, made of a 20 high box and a
    // 10 gap. resized() uses the same figures, so change them together.
    setSize (160, n > 0 ? 30 * n + 32 : 60);
}

void ProcessorParametersComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), false, {}, {});
}

void ProcessorParametersComponent::resized()
{
    const auto area = getLocalBounds().reduced (16);
    const int boxWidth = juce::jmin (area.getWidth(), 50);
    // At the normal width of 160 the inner area is 128: 50 for the box at the right edge, a gap of
    // 10 and 68 for the label. In less space the gap shrinks first, so the width never turns
    // negative.
    const int labelWidth = area.getWidth() - boxWidth - juce::jmin (area.getWidth() - boxWidth, 10);

    int y = 16;
    int remaining = area.getHeight();
    // Labels and boxes share an index because the constructor adds one of each per parameter. Rows
    // that no longer fit get height 0.
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const int h = juce::jlimit (0, 20, remaining);
        labels[(int) i]->setBounds (16, y, labelWidth, h);
        boxes[i]->setBounds (16 + area.getWidth() - boxWidth, y, boxWidth, h);
        remaining -= h;
        const int gap = juce::jlimit (0, 10, remaining);
        remaining -= gap;
        y += h + gap;
    }
}

//==============================================================================
SignalProcessorComponent::SignalProcessorComponent (const juce::ValueTree& t)
    : SceneNodeUIElement (this, (juce::int64) t[ids::uniqueId], (int) t[ids::numReceivePorts], (int) t[ids::numSendPorts]),
      tree (t)
{
    setTooltip ({});

    settingsButton.noBackground = true;
    settingsButton.onClick = [this] { showParameters(); };
    addAndMakeVisible (settingsButton);

    setWantsKeyboardFocus (true);

    currentYPosition = (int) tree[ids::yPosition];
    nodeColour = SceneNodePainting::labelColour (tree[ids::labelColour].toString());
    setTooltip (tree[ids::description].toString());
    setTitle (tree[ids::description].toString());

    // A tree without the property counts as active and stays opaque.
    if (tree.hasProperty (ids::active) && ! (bool) tree[ids::active])
        setAlpha (0.1f);

    // JUCE ties a listener to this ValueTree object, not to the shared data, so the registration
    // has to be made on the member, which lives as long as the node.
    tree.addListener (this);
}

SignalProcessorComponent::~SignalProcessorComponent()
{
    tree.removeListener (this);
}

int SignalProcessorComponent::getNodeHeight() const noexcept
{
    // The side with more ports decides: 1 receive and 3 send ports give 42 + 36 = 78. A node
    // without ports still gets one row, 54.
    return 42 + 12 * juce::jmax (1, numReceivePorts, numSendPorts);
}

void SignalProcessorComponent::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto title = "~" + tree[ids::processorId].toString();

    // 5/7 of each channel, as the float product truncates.
    auto scaled = [] (juce::uint8 c) { return (juce::uint8) ((float) c * 0.71428573f); };
    // A channel of 255 becomes 182; alpha is kept, so a translucent colour stays equally
    // translucent across the gradient.
    const auto darker = juce::Colour (scaled (nodeColour.getRed()), scaled (nodeColour.getGreen()),
                                      scaled (nodeColour.getBlue()), nodeColour.getAlpha());

    g.setGradientFill (juce::ColourGradient (nodeColour, 0.0f, 0.0f, darker, W, H, false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    if (isSelected (this))
    {
        g.setColour (getThemeColour (42));
        // The 2 pixel stroke is centred on its outline, so an inset of 1 keeps all of it inside
        // the node.
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f), 4.0f, 2.0f);
    }

    // The top band takes its height first and the lower one gets what is left: at height 54 they
    // are 12 and 6, at height 10 they are 10 and 0.
    const float t = juce::jmin (H, 12.0f);
    const float b = juce::jmin (H - t, 6.0f);
    juce::Path bands;
    bands.addRoundedRectangle (0.0f, 0.0f, W, t, 6.0f, 6.0f, true, true, false, false);
    bands.addRoundedRectangle (0.0f, H - b, W, b, 6.0f, 6.0f, true, true, false, false);
    // The cast picks the overload that takes alpha as 0 to 255 instead of a float; 13 of 255 is
    // about 5 percent.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0d));
    g.fillPath (bands);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, W, t), juce::Justification::centred, true);
}

void SignalProcessorComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // Height left below the 12 pixel header, at most 20. At node height 54 the button sits at y
    // 34; in a lower node it keeps its size and is centred on the strip that remains.
    const int s = juce::jmin (H - juce::jmin (H, 12), 20);
    settingsButton.setBounds ((W - 20) / 2, H - s - (20 - s) / 2, 20, 20);
}

void SignalProcessorComponent::mouseDown (const juce::MouseEvent& e)
{
    yPositionAtMouseDown = currentYPosition;

    // Where the press was on the canvas: the node moves under the pointer while dragged,
    // so a distance in its own coordinates would jitter and drift.
    if (auto* canvas = getParentComponent())
        mouseDownYOnCanvas = e.getEventRelativeTo (canvas).position.y;

    if (! handleSelectionClick (*this, e))
        return;

    // It has no page: a page of another node no longer shows what is selected.
    if (auto* canvas = dynamic_cast<SceneComponent*> (getParentComponent()))
        canvas->showInspectorOfSelection (this);

    // Keep this last: the menu can delete this very node, so no member may be used after it
    // returns.
    if (isPopupClick (e.mods))
        showNodeMenu (*this, ids::labelColour.toString());
}

void SignalProcessorComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* canvas = getParentComponent();
    if (canvas == nullptr || isPopupClick (e.mods))
        return;

    const float y = e.getEventRelativeTo (canvas).position.y;
    // Starting at 100, a press at 250 and a pointer now at 230.4 give 100 - 20 = 80. The sum uses
    // the values from the press, so rounding does not build up, and 0 is the upper limit of
    // travel.
    currentYPosition = juce::jmax (0, yPositionAtMouseDown + juce::roundToInt (y - mouseDownYOnCanvas));

    canvas->resized();
    canvas->repaint();
}

void SignalProcessorComponent::mouseUp (const juce::MouseEvent& e)
{
    // A plain click ends here, so it leaves no empty "Move Node" step.
    if (! e.mouseWasDraggedSinceMouseDown() || isPopupClick (e.mods))
        return;

    // One named step per drag, written once: the node follows the pointer meanwhile.
    auto* undo = UndoController::getInstance();
    if (undo != nullptr)
        undo->beginNewTransaction ("Move Node");
    tree.setProperty (ids::yPosition, currentYPosition, undo);
}

void SignalProcessorComponent::showParameters()
{
    auto content = std::make_unique<ProcessorParametersComponent> (tree);
    // The parameters edit this node of the scene shown: a switch, a load or the node's
    // removal closes them.
    ShownProject::promptScope (ShownProject::Part::scene, this, tree)
        .openCallOut (std::move (content), settingsButton.getScreenBounds());
}

void SignalProcessorComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // The listener also hears changes in child trees, such as an edited parameter value; those do
    // not affect the node's look or place.
    if (t != tree)
        return;

    if (property == ids::labelColour)
    {
        nodeColour = SceneNodePainting::labelColour (tree[ids::labelColour].toString());
        repaint();
    }
    else if (property == ids::yPosition)
    {
        // A position written elsewhere (undo, a loaded or pasted node) moves the node too.
        currentYPosition = (int) tree[ids::yPosition];
        if (auto* canvas = getParentComponent())
        {
            canvas->resized();
            canvas->repaint();
        }
    }
}
