/*
 * Shows and edits the movement settings of one mapping input, offering just the sections whose
 * properties its tree holds. The constructor derives a set of flags from those properties, and the
 * same flags later choose the preferred width and the layout. Number boxes and toggles are bound
 * to the tree with undo, while captured limits, the dragged threshold line and the type choice are
 * written without it. The threshold and reset toggles report back through a value listener, which
 * renews their text and the layout. Live signal values come from the signal monitor, and the two
 * drawings run their timers only while the panel is visible.
 */
#include "ui/scene/MovementDisplayPanel.h"

#include "model/MappingInput.h"
#include "model/SignalMonitor.h"
#include "model/UndoController.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>

namespace ids = MappingInputIds;

namespace
{
    // Tests for presence, not for content: a switch stored as false still counts, so its section
    // appears.
    bool hasAll (const juce::ValueTree& tree, std::initializer_list<juce::Identifier> properties)
    {
        for (auto& p : properties)
            if (! tree.hasProperty (p))
                return false;
        return true;
    }

    // Links the value and the property in both directions: an edit in a control is written to the
    // tree as an undoable change, and an undo shows up in the control.
    void bind (juce::Value& value, juce::ValueTree& tree, const juce::Identifier& property)
    {
        value.referTo (tree.getPropertyAsValue (property, UndoController::getInstance()));
    }
}

//==============================================================================
MappingInputSignalGraph::MappingInputSignalGraph (const juce::ValueTree& t)
    : tree (t),
      showsThresholdLine (t.hasProperty (ids::movementThresholdEnabled) && t.hasProperty (ids::movementThreshold))
{
}

void MappingInputSignalGraph::paintGraph (juce::Graphics& g)
{
    paintSignal (g, (float) tree[ids::outputMin], (float) tree[ids::outputMax]);

    if (showsThresholdLine && (bool) tree[ids::movementThresholdEnabled])
    {
        // The level is measured from the bottom, while y grows downwards. In a graph 100 high, a
        // threshold of 0.25 puts the two pixel line at 74 to 76, centred on 75.
        const float t = (float) tree[ids::movementThreshold];
        g.setColour (getThemeColour (42));
        g.fillRect (0.0f, (float) getHeight() * (1.0f - t) - 1.0f, (float) getWidth(), 2.0f);
    }

    float newest = 0.0f;
    if (history != nullptr)
    {
        // The samples form a ring and next is the slot after the newest one. Adding the size first
        // keeps the index from going negative: with next at 0, the newest sample is in the last
        // slot.
        newest = history->samples[(size_t) ((history->next + SignalHistory::size - 1) % SignalHistory::size)];
    }
    else
    {
        // A graph without a history of its own shows the monitor's output history; if that is
        // empty too, the number stays 0.0.
        const auto values = SignalMonitor::getInstance().getOutputHistory();
        if (! values.empty())
            newest = values.back();
    }

    auto area = getLocalBounds().reduced (5);
    // The text is 12 pixels high where there is room, 8 in a graph of height 18, and never
    // negative.
    const int h = juce::jmin (juce::jmax (getHeight() - 10, 0), 12);
    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (12.0f));
    g.drawText (juce::String (newest, 1), area.removeFromBottom (h), juce::Justification::right, true);
}

void MappingInputSignalGraph::mouseDrag (const juce::MouseEvent& e)
{
    // Without a visible line there is nothing to drag, and a height of zero would end in a
    // division by zero below.
    if (! showsThresholdLine || ! (bool) tree[ids::movementThresholdEnabled] || getHeight() <= 0)
        return;

    // Kept within the graph: a line dragged past an edge would sit where the signal
    // can never cross it.
    const double h = (double) getHeight();
    // The inverse of the painting formula: in a graph 200 high, a pointer at y 50 gives 0.75. A
    // drag writes many values, and with no undo manager none of them becomes an undo step.
    tree.setProperty (ids::movementThreshold, juce::jlimit (0.0, 1.0, (h - e.position.y) / h), nullptr);
    repaint();
}

//==============================================================================
WarpFactorComponent::WarpFactorComponent (juce::ValueTree& t)
    : tree (t)
{
    bind (warp, tree, ids::warpFactor);
}

void WarpFactorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1c));

    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = (float) warp.getValue();
    // Turns the warp of -1 to 1 into a position of 0 to 1 on the line from the top left to the
    // bottom right corner, where the curve's control point sits. A warp of 0 puts it in the centre
    // and the curve becomes a straight line; -1 pulls it to the top left, 1 to the bottom right.
    const float c = (w + 1.0f) / 2.0f;

    juce::Path path;
    path.startNewSubPath (0.0f, H);
    path.quadraticTo (c * W, c * H, W, 0.0f);

    // The input is taken as a share of the curve's length, not of its width: 0 is the bottom left
    // end and 1 the top right end.
    const auto dot = path.getPointAlongPath (path.getLength() * SignalMonitor::getInstance().latestMovementInput.load());

    g.setColour (getThemeColour (42));
    g.strokePath (path, juce::PathStrokeType (2.0f));
    g.setColour (juce::Colours::white);
    g.fillEllipse (dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f);
}

void WarpFactorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isAltDown())
    {
        // Zero is the straight line, so an Alt click removes the bend.
        warp = 0.0;
        repaint();
    }
}

// Finds the warp whose curve bends towards the pointer. The pointer is projected onto a line from
// the top left corner that runs at right angles to the unbent curve, so moving along that curve
// changes nothing. In a 100 by 100 component, a pointer at 25, 25 gives t = 0.25 and a warp of
// -0.5; 75, 75 gives 0.5 and the centre gives 0. In a square the control point thus lies at the
// projected pointer.
double WarpFactorComponent::warpForPointer (float x, float y, float W, float H)
{
    const double w = W, h = H;
    const double n = w * w + h * h;
    // A component without size has n = 0; t and later the result then become 0 instead of a
    // division by zero.
    const double t = n > 0.0 ? juce::jlimit (0.0, 1.0, (x * h + y * w) / n) : 0.0;
    const double d = std::sqrt (n);
    const double px = t * h, py = t * w;

    double result;
    if (d <= 0.0)
        result = 0.0;
    else if (w != 0.0 && y < h - h * x / w)
        result = 2.0 * std::hypot (px, py) / d - 1.0;
    else
        result = 1.0 - 2.0 * std::hypot (px - w, py - h) / d;

    // In a component that is not square, the distances can take the result beyond -1 to 1.
    return juce::jlimit (-1.0, 1.0, result);
}

void WarpFactorComponent::mouseDrag (const juce::MouseEvent& e)
{
    warp = warpForPointer (e.position.x, e.position.y, (float) getWidth(), (float) getHeight());
    repaint();
}

//==============================================================================
MovementDisplayPanel::MovementDisplayPanel (const juce::ValueTree& t, juce::StringRef panelTitle)
    : InspectorPanelComponent (juce::String (panelTitle).toRawUTF8()),
      hasGraph (hasAll (t, { ids::outputMin, ids::outputMax })),
      hasInputRange (hasAll (t, { ids::inputMin, ids::inputMax })),
      hasOutputRange (hasGraph),
      hasWarp (hasAll (t, { ids::warpFactor })),
      hasThreshold (hasAll (t, { ids::movementThresholdEnabled, ids::thresholdOnsetValue, ids::thresholdReleaseValue,
                                 ids::shouldSendValueOnThresholdOnset, ids::shouldSendValueOnThresholdRelease })),
      hasReset (hasAll (t, { ids::shouldSendResetMessages, ids::resetMessageValue, ids::resetMessageRampTime })),
      hasValueMode (hasAll (t, { ids::inputValueMode })),
      hasAllSections (false),
      tree (t),
      graph (t),
      warp (tree)
{
    graph.setTooltip (HelpTextManager::getHelpText (67));

    // A section that lacks its properties is neither filled nor added as a child, so its controls
    // stay invisible.
    if (hasGraph)
        addAndMakeVisible (graph);

    if (hasInputRange)
    {
        inputLabel.setText ("Input", juce::dontSendNotification);
        inputLabel.setTooltip (HelpTextManager::getHelpText (49));
        bind (inputMinBox.value, tree, ids::inputMin);
        inputMinBox.label.setTooltip (HelpTextManager::getHelpText (50));
        bind (inputMaxBox.value, tree, ids::inputMax);
        inputMaxBox.label.setTooltip (HelpTextManager::getHelpText (51));
        setMinButton.setButtonText ("Set Min");
        setMinButton.setTooltip (HelpTextManager::getHelpText (52));
        setMaxButton.setButtonText ("Set Max");
        setMaxButton.setTooltip (HelpTextManager::getHelpText (53));

        for (auto* button : { &setMinButton, &setMaxButton })
        {
            // These buttons trigger an action and have no state of their own, so a click must not
            // leave them switched on.
            button->setToggleState (false, juce::dontSendNotification);
            button->setClickingTogglesState (false);
            button->addListener (this);
        }

        // The list type is spelled out because pointers to different component classes have no
        // common type that could be deduced.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &inputLabel, &inputMinBox, &inputMaxBox, &setMinButton, &setMaxButton })
            addAndMakeVisible (c);
    }

    if (hasOutputRange)
    {
        bind (outputMinBox.value, tree, ids::outputMin);
        outputMinBox.label.setTooltip (HelpTextManager::getHelpText (91));
        bind (outputMaxBox.value, tree, ids::outputMax);
        outputMaxBox.label.setTooltip (HelpTextManager::getHelpText (92));
        outputMinLabel.setText ("Output Min", juce::dontSendNotification);
        outputMinLabel.setTooltip (HelpTextManager::getHelpText (91));
        outputMaxLabel.setText ("Output Max", juce::dontSendNotification);
        outputMaxLabel.setTooltip (HelpTextManager::getHelpText (92));
        outputMinLabel.setJustificationType (juce::Justification::centredRight);
        outputMaxLabel.setJustificationType (juce::Justification::centredRight);

        for (juce::Component* c : std::initializer_list<juce::Component*> { &outputMinBox, &outputMaxBox, &outputMinLabel, &outputMaxLabel })
            addAndMakeVisible (c);
    }

    if (hasWarp)
    {
        warp.setTooltip (HelpTextManager::getHelpText (132));
        warpLabel.setText ("Warp", juce::dontSendNotification);
        addAndMakeVisible (warp);
        addAndMakeVisible (warpLabel);
    }

    if (hasThreshold)
    {
        thresholdLabel.setText ("Threshold", juce::dontSendNotification);
        thresholdLabel.setTooltip (HelpTextManager::getHelpText (126));
        addAndMakeVisible (thresholdLabel);

        thresholdButton.setButtonText ("Off");
        thresholdButton.setClickingTogglesState (true);
        // The toggle is bound first and its text is then set directly, since the listener added
        // afterwards reports later changes only.
        bind (thresholdButton.getToggleStateValue(), tree, ids::movementThresholdEnabled);
        updateThresholdToggle ((bool) tree[ids::movementThresholdEnabled]);
        thresholdButton.setTooltip (HelpTextManager::getHelpText (126));
        thresholdButton.getToggleStateValue().addListener (this);
        addAndMakeVisible (thresholdButton);

        bind (onsetBox.value, tree, ids::thresholdOnsetValue);
        bind (releaseBox.value, tree, ids::thresholdReleaseValue);
        onsetButton.setButtonText ("Onset");
        bind (onsetButton.getToggleStateValue(), tree, ids::shouldSendValueOnThresholdOnset);
        onsetButton.setTooltip (HelpTextManager::getHelpText (129));
        releaseButton.setButtonText ("Release");
        bind (releaseButton.getToggleStateValue(), tree, ids::shouldSendValueOnThresholdRelease);
        releaseButton.setTooltip (HelpTextManager::getHelpText (128));
        onsetButton.setClickingTogglesState (true);
        releaseButton.setClickingTogglesState (true);

        for (juce::Component* c : std::initializer_list<juce::Component*> { &onsetBox, &releaseBox, &onsetButton, &releaseButton })
            addAndMakeVisible (c);
    }

    if (hasReset)
    {
        resetLabel.setText ("Reset on release", juce::dontSendNotification);
        resetLabel.setTooltip (HelpTextManager::getHelpText (113));
        resetValueLabel.setText ("Value", juce::dontSendNotification);
        rampTimeLabel.setText ("Time (ms)", juce::dontSendNotification);
        rampTimeLabel.setJustificationType (juce::Justification::centred);

        resetButton.setButtonText ("Off");
        resetButton.setTooltip (HelpTextManager::getHelpText (113));
        bind (resetButton.getToggleStateValue(), tree, ids::shouldSendResetMessages);
        resetButton.getToggleStateValue().addListener (this);
        resetButton.setClickingTogglesState (true);
        updateResetToggle ((bool) tree[ids::shouldSendResetMessages]);

        bind (resetValueBox.value, tree, ids::resetMessageValue);
        resetValueBox.label.setTooltip (HelpTextManager::getHelpText (114));
        bind (rampTimeBox.value, tree, ids::resetMessageRampTime);
        // Limits the ramp to between none and one minute, in milliseconds.
        rampTimeBox.minimum = 0;
        rampTimeBox.maximum = 60000;
        rampTimeBox.label.setTooltip (HelpTextManager::getHelpText (115));

        for (juce::Component* c : std::initializer_list<juce::Component*> { &resetLabel, &resetValueLabel, &rampTimeLabel, &resetButton, &resetValueBox, &rampTimeBox })
            addAndMakeVisible (c);
    }

    if (hasValueMode)
    {
        // The item ids start at 1 because a combo box reserves 0 for no selection; the tree stores
        // the item index instead, so "Normal" is 0 and "Change" is 1.
        typeBox.addItem ("Normal", 1);
        typeBox.addItem ("Change", 2);
        typeBox.setTooltip (HelpTextManager::getHelpText (127));
        typeBox.addListener (this);
        typeLabel.setText ("Type", juce::dontSendNotification);
        typeLabel.setTooltip (HelpTextManager::getHelpText (127));
        addAndMakeVisible (typeBox);
        addAndMakeVisible (typeLabel);
    }

    // Set after the sections are built. The toggle updates above already ask for a layout, and
    // while this flag is false they get a smaller one or none.
    hasAllSections = hasGraph && hasInputRange && hasOutputRange && hasWarp && hasThreshold && hasReset && hasValueMode;

    if (hasValueMode)
    {
        const int mode = (int) tree[ids::inputValueMode];
        // A stored mode outside the list leaves the box without a selection. Otherwise the
        // callback comes later and writes the same index back.
        if (mode >= 0 && mode < typeBox.getNumItems())
            typeBox.setSelectedItemIndex (mode, juce::sendNotificationAsync);
    }
}

MovementDisplayPanel::~MovementDisplayPanel()
{
    // Runs without checking the flags: removing a listener that was never added does nothing.
    thresholdButton.getToggleStateValue().removeListener (this);
    resetButton.getToggleStateValue().removeListener (this);
    typeBox.removeListener (this);
}

int MovementDisplayPanel::getPreferredWidth()
{
    // The cases follow the same order as in layOutContent and must stay in step with it. The width
    // of 70 is the input column of 60 plus a margin of 5 on both sides.
    if (hasAllSections)
        return 560;
    if (! hasInputRange)
        return 0;
    if (hasOutputRange && hasWarp && hasGraph)
        return 400;
    return 70;
}

void MovementDisplayPanel::updateThresholdToggle (bool on)
{
    thresholdButton.setButtonText (on ? "On" : "Off");
    // The threshold state decides which boxes stand around the graph, so a new text alone is not
    // enough. The layout reads that state from the tree, to which the button is bound.
    layOutContent (getBodyArea());
}

void MovementDisplayPanel::updateResetToggle (bool on)
{
    resetButton.setButtonText (on ? "On" : "Off");
    layOutContent (getBodyArea());
}

void MovementDisplayPanel::layOutContent (juce::Rectangle<int> body)
{
    if (hasAllSections)
        layOutFull (body, true);
    else if (! hasInputRange)
        return;
    else if (hasOutputRange && hasWarp && hasGraph)
        layOutFull (body, false);
    else
        layOutInputOnly (body);
}

void MovementDisplayPanel::layOutFull (juce::Rectangle<int> body, bool withSettings)
{
    // Without the settings column there is no threshold switch in the layout, so the output range
    // boxes are kept whatever the tree says.
    const bool thresholdOn = withSettings && (bool) tree[ids::movementThresholdEnabled];

    // The output range and the onset and release controls occupy the same places above and below
    // the graph, so exactly one group may be visible.
    if (withSettings)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { &outputMinBox, &outputMaxBox, &outputMinLabel, &outputMaxLabel })
            c->setVisible (! thresholdOn);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &onsetBox, &releaseBox, &onsetButton, &releaseButton })
            c->setVisible (thresholdOn);
    }

    auto A = body.reduced (5);

    auto I = A.removeFromLeft (60);
    inputLabel.setBounds (I.removeFromTop (30));
    I.removeFromLeft (3);
    inputMaxBox.setBounds (I.removeFromTop (20));
    I.removeFromTop (5);
    setMaxButton.setBounds (I.removeFromTop (20));
    inputMinBox.setBounds (I.removeFromBottom (20));
    I.removeFromBottom (5);
    setMinButton.setBounds (I.removeFromBottom (20));

    A.removeFromLeft (10);
    // The span from the top of the maximum box to the bottom of the "Set Min" button sets the size
    // of both drawings. For a body 175 high, these lie at 35 and 145, so S is 110. The input
    // column must be placed first.
    const int S = setMinButton.getBottom() - inputMaxBox.getY();

    // The 3 extra pixels are taken off again below the label, which leaves a warp area S wide and,
    // where the height allows, square.
    auto W = A.removeFromLeft (S + 3);
    warpLabel.setBounds (W.removeFromTop (30));
    W.removeFromLeft (3);
    warp.setBounds (W.getX(), W.getY(), W.getWidth(), juce::jmin (W.getHeight(), W.getWidth()));

    A.removeFromLeft (10);
    // The graph is one and a half times as wide as S: 165 for an S of 110. Its height is capped at
    // S, so it ends level with the warp area.
    auto G = A.removeFromLeft ((int) (S * 1.5));
    const auto T = G.removeFromTop (30);
    // Centres a row of 20 pixels in the heading of 30, which is 5 pixels below its top.
    const int r = T.getY() + (T.getHeight() - 20) / 2;
    const auto B = G.removeFromBottom (20);
    graph.setBounds (G.getX(), G.getY(), G.getWidth(), juce::jmin (G.getHeight(), S));
    // The boxes end flush with the graph's right edge, and the labels or buttons take what is left
    // of them. In a graph 165 wide, the box gets 60 and the label 100 of the remaining 105.
    const int b = juce::jmin (G.getWidth(), 60);
    const int bx = G.getRight() - b;

    if (! thresholdOn)
    {
        const int l = juce::jmin (G.getWidth() - b, 100);
        outputMaxBox.setBounds (bx, r, b, 20);
        outputMaxLabel.setBounds (bx - l, r, l, 20);
        outputMinBox.setBounds (bx, B.getY(), b, B.getHeight());
        outputMinLabel.setBounds (bx - l, B.getY(), l, B.getHeight());
    }
    else
    {
        // Two pixels separate button and box. In a narrow graph the rest drops to 0 and the button
        // vanishes rather than getting a negative width.
        const int rest = juce::jmax (0, bx - G.getX() - 2);
        const int w = juce::jmin (rest, 60);
        const int x = bx - 2 - w;
        onsetBox.setBounds (bx, r, b, 20);
        onsetButton.setBounds (x, r, w, 20);
        releaseBox.setBounds (bx, B.getY(), b, B.getHeight());
        releaseButton.setBounds (x, B.getY(), w, B.getHeight());
    }

    if (! withSettings)
        return;

    A.removeFromLeft (10);
    auto K = A.removeFromLeft (170);

    {
        const auto top = K.removeFromTop (30);
        const int ry = top.getY() + (top.getHeight() - 20) / 2;
        const int labelWidth = juce::jmin (K.getWidth(), 65);
        // Label and button share the first 100 pixels of the column: the label takes 65, so the
        // button gets 35 of the 43 it may have and ends at 100.
        const int t = juce::jmin (juce::jmin (K.getWidth(), 100) - labelWidth, 43);
        thresholdLabel.setBounds (K.getX(), ry, labelWidth, 20);
        thresholdButton.setBounds (K.getX() + juce::jmin (K.getWidth(), 100) - t, ry, t, 20);
    }

    K.removeFromTop (5);
    {
        const auto row = K.removeFromTop (20);
        // With the full 170 pixels, the label takes 37 and the box gets 68, which is 70 less a
        // pixel on each side.
        const int labelWidth = juce::jmin (K.getWidth(), 37);
        typeLabel.setBounds (K.getX(), row.getY(), labelWidth, row.getHeight());
        typeBox.setBounds (K.getX() + labelWidth + 1, row.getY() + 1,
                           juce::jmax (juce::jmin (juce::jmin (K.getWidth(), 150) - labelWidth, 70) - 2, 0),
                           juce::jmax (row.getHeight() - 2, 0));
    }

    // The reset row is taken from the bottom and uses 156 of the 170 pixels: 3, 43, 8, 47, 8 and
    // 47.
    auto L = K.removeFromBottom (20);
    L.removeFromLeft (3);
    resetButton.setBounds (L.removeFromLeft (43));
    L.removeFromLeft (8);
    resetValueBox.setBounds (L.removeFromLeft (47));
    L.removeFromLeft (8);
    rampTimeBox.setBounds (L.removeFromLeft (47));

    // The height still free above the reset row limits the heading, which sits 40 pixels above the
    // button where possible. That leaves 20 for itself and 20 for the captions over the two boxes.
    const int h = K.getHeight();
    resetLabel.setBounds (K.getX(), resetButton.getY() - juce::jmin (h, 40), K.getWidth(), juce::jmin (h, 20));
    // The caption is wider than its box of 47 pixels, so it is centred on the box instead of
    // sharing its bounds.
    rampTimeLabel.setBounds (juce::Rectangle<int> (60, 20).withCentre (rampTimeBox.getBounds().getCentre()).translated (0, -20));
    resetValueLabel.setBounds (resetValueBox.getBounds().translated (0, -20));
}

void MovementDisplayPanel::layOutInputOnly (juce::Rectangle<int> body)
{
    // The same column as in the full layout, but without the heading row, so the maximum box
    // starts at the top.
    auto A = body.reduced (5);
    auto I = A.removeFromLeft (60);
    inputMaxBox.setBounds (I.removeFromTop (20));
    I.removeFromTop (5);
    setMaxButton.setBounds (I.removeFromTop (20));
    inputMinBox.setBounds (I.removeFromBottom (20));
    I.removeFromBottom (5);
    setMinButton.setBounds (I.removeFromBottom (20));
}

void MovementDisplayPanel::comboBoxChanged (juce::ComboBox* box)
{
    // An index of -1 means that nothing is selected and must not reach the tree.
    if (box == &typeBox && typeBox.getSelectedItemIndex() >= 0)
        tree.setProperty (ids::inputValueMode, typeBox.getSelectedItemIndex(), nullptr);
}

void MovementDisplayPanel::buttonClicked (juce::Button* button)
{
    // Captures the latest movement input as a limit: at 0.3, "Set Min" stores 0.3 as the lower
    // end. The number boxes are bound to the same properties and follow without further code.
    const double latest = (double) SignalMonitor::getInstance().latestMovementInput.load();

    if (button == &setMinButton)
        tree.setProperty (ids::inputMin, latest, nullptr);
    else if (button == &setMaxButton)
        tree.setProperty (ids::inputMax, latest, nullptr);
}

void MovementDisplayPanel::valueChanged (juce::Value& value)
{
    // The sources are compared because both toggles report here. As they are bound to the tree, a
    // change made by an undo arrives in the same way as a click.
    if (value.refersToSameSourceAs (thresholdButton.getToggleStateValue()))
        updateThresholdToggle ((bool) value.getValue());
    else if (value.refersToSameSourceAs (resetButton.getToggleStateValue()))
        updateResetToggle ((bool) value.getValue());
}

void MovementDisplayPanel::visibilityChanged()
{
    if (isVisible())
    {
        // Sends a change message without altering the property, so the tree's listeners hear of it
        // each time the panel is shown, even if nothing was edited.
        tree.sendPropertyChangeMessage (ids::selectedAsCurrentMovementSignalSource);
        // Both timers fire every 50 milliseconds, about 20 times a second, and stop when the panel
        // is hidden.
        graph.startTimer (50);
        warp.startTimer (50);
    }
    else
    {
        graph.stopTimer();
        warp.stopTimer();
    }
}
