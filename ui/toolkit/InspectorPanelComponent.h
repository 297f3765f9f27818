#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One titled card in an inspector's row of panels. The base draws the card and its
    header; the subclass paints and lays out the body and says how wide it would like
    to be. Message thread only.
*/
class InspectorPanelComponent : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    /** `panelTitle` is UTF-8. */
    explicit InspectorPanelComponent (const char* panelTitle);
    ~InspectorPanelComponent() override = default;

    /** Draws the body below the header (body: {0, hh, width, height - hh}, hh = min (height, 23)). */
    virtual void paintContent (juce::Graphics& g, juce::Rectangle<int> body) = 0;

    /** Places the panel's children in the body. */
    virtual void layOutContent (juce::Rectangle<int> body) = 0;

    /** The width the panel asks for in the row. */
    virtual int getPreferredWidth() = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The body rectangle for the current size. */
    juce::Rectangle<int> getBodyArea() const noexcept;

    juce::String title;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorPanelComponent)
};
