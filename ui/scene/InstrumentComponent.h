#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/SelectableComponent.h"

/** The canvas node of one "INSTRUMENT", as a plain box with its name for now: it takes
    part in selection, the clipboard, mute and solo, but not in cords. Message thread only. */
class InstrumentComponent : public SelectableComponent,
                            public Inspectable,
                            private juce::ValueTree::Listener
{
public:
    explicit InstrumentComponent (const juce::ValueTree& instrumentTree);
    ~InstrumentComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }
    juce::Component* createInspector() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { repaint(); }

    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentComponent)
};
