/*
 * Shows live OSC values that other code writes into the panels' public fields. The event panel's
 * own timer moves its pending value into the graph, whereas the movement panel runs the graph's
 * timer over a history filled from outside. The qualifier circle is painted from a plain flag, so
 * whoever changes the flag must also repaint the panel. The set panel turns a reported index into
 * a name, so setInputTree has to run before setSelectedItem.
 */
#include "ui/devices/OSCInterfaceLivePanels.h"

#include "devices/OSCInterface.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // Sizes are clamped at zero: a body 15 wide gives a width of 0, not -5.
    juce::Rectangle<int> insetBy10 (juce::Rectangle<int> body)
    {
        return { body.getX() + 10, body.getY() + 10,
                 juce::jmax (0, body.getWidth() - 20), juce::jmax (0, body.getHeight() - 20) };
    }
}

//==============================================================================
OSCInterfaceEventPanel::OSCInterfaceEventPanel()
    : InspectorPanelComponent ("Event")
{
    addAndMakeVisible (graph);
    startTimer (tickMs);
}

OSCInterfaceEventPanel::~OSCInterfaceEventPanel()
{
    stopTimer();
}

void OSCInterfaceEventPanel::layOutContent (juce::Rectangle<int> body)
{
    graph.setBounds (insetBy10 (body));
}

void OSCInterfaceEventPanel::timerCallback()
{
    graph.pushValue (pendingEventValue);   // writes over the oldest of the 50 and repaints
    pendingEventValue = 0.0f;
    repaint();
}

//==============================================================================
OSCInterfaceMovementPanel::OSCInterfaceMovementPanel()
    : InspectorPanelComponent ("Movement")
{
    addAndMakeVisible (graph);
}

OSCInterfaceMovementPanel::~OSCInterfaceMovementPanel()
{
    graph.stopTimer();
}

void OSCInterfaceMovementPanel::layOutContent (juce::Rectangle<int> body)
{
    graph.setBounds (insetBy10 (body));
}

// The timer belongs to the graph, so a hidden panel costs no repaints while its history can still
// be written.
void OSCInterfaceMovementPanel::visibilityChanged()
{
    if (isVisible())
        graph.startTimer (repaintMs);
    else
        graph.stopTimer();
}

void OSCInterfaceMovementPanel::clearHistory() noexcept
{
    history.next = 0;
    history.samples.fill (0.0f);
}

//==============================================================================
OSCInterfaceQualifierPanel::OSCInterfaceQualifierPanel()
    : InspectorPanelComponent ("Qualifier")
{
}

// The height is capped at the width. A body of 250 x 200 leaves 110 x 180, then 110 x 140 below
// the text rows, and so a circle of 110 x 110.
juce::Rectangle<int> OSCInterfaceQualifierPanel::getCircleArea (juce::Rectangle<int> body)
{
    juce::Rectangle<int> area (body.getX() + 70, body.getY() + 10,
                               juce::jmax (0, body.getWidth() - 140), juce::jmax (0, body.getHeight() - 20));
    area.removeFromTop (40);   // "State", then an empty row
    return area.withHeight (juce::jmin (area.getHeight(), area.getWidth()));
}

void OSCInterfaceQualifierPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    // Must stay the same rectangle as in getCircleArea, or the word and the circle drift apart.
    juce::Rectangle<int> area (body.getX() + 70, body.getY() + 10,
                               juce::jmax (0, body.getWidth() - 140), juce::jmax (0, body.getHeight() - 20));

    g.setColour (getThemeColour (41, 20));   // the theme's text: white would vanish on the light body
    g.setFont (juce::Font (12.0f));
    g.drawText ("State", area.removeFromTop (20), juce::Justification::centred, true);

    g.setColour (state ? getThemeColour (42) : juce::Colour (0xff808080));
    g.fillEllipse (getCircleArea (body).toFloat());
}

//==============================================================================
OSCInterfaceQualifierSetPanel::OSCInterfaceQualifierSetPanel()
    : InspectorPanelComponent ("Qualifer Set")
{
}

OSCInterfaceQualifierSetPanel::~OSCInterfaceQualifierSetPanel()
{
    inputTree.removeListener (this);
}

void OSCInterfaceQualifierSetPanel::setInputTree (const juce::ValueTree& tree)
{
    // JUCE keeps listeners with the ValueTree object and carries them over on assignment, so this
    // panel detaches first and registers again on the new node.
    inputTree.removeListener (this);
    inputTree = tree;
    inputTree.addListener (this);
    refreshItemNames();
}

// Indices count the names left after the empty ones are dropped: "A,,B" gives A as 0 and B as 1.
void OSCInterfaceQualifierSetPanel::refreshItemNames()
{
    itemNames.clear();

    if (inputTree.isValid())
    {
        itemNames.addTokens (inputTree[OscInterfaceIds::qualifierSetItemNames].toString(), ",", "\"");
        itemNames.removeEmptyStrings (false);   // a leading blank stays: it is part of the name
    }
}

void OSCInterfaceQualifierSetPanel::setSelectedItem (int index)
{
    currentItemName = juce::isPositiveAndBelow (index, itemNames.size()) ? itemNames[index] : juce::String ("-");
    repaint();
}

void OSCInterfaceQualifierSetPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A listener also hears changes in child nodes, hence the test for the node itself.
    if (tree == inputTree && property == OscInterfaceIds::qualifierSetItemNames)
        refreshItemNames();
}

void OSCInterfaceQualifierSetPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (16.0f));
    g.drawText (currentItemName, body, juce::Justification::centred, true);
}
