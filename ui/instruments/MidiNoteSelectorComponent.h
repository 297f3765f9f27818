#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The piano keyboard on which the instrument editors pick notes. It plays nothing while
    a key is held: a click toggles the note under the pointer at release in the owner's
    keyboard state (channel 1), and the owner turns the state's note-on and note-off
    callbacks into edits of its tree. Dragging does nothing. Keys that the state holds on
    for any channel are drawn in the accent colour; `highlightedNote` is drawn green.

    The state belongs to the owner and must outlive the component. Message thread only.
*/
class MidiNoteSelectorComponent : public juce::MidiKeyboardComponent,
                                  public juce::SettableTooltipClient
{
public:
    explicit MidiNoteSelectorComponent (juce::MidiKeyboardState& state);
    ~MidiNoteSelectorComponent() override = default;

    void mouseDrag (const juce::MouseEvent&) override {}
    void lookAndFeelChanged() override;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

    bool mouseDownOnKey (int, const juce::MouseEvent&) override   { return false; }
    void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent&) override;

    /** Toggles the note on channel 1 as a click does (notes outside 0..127 do nothing). */
    void toggleNote (int midiNoteNumber);

    /** A hovered key's colour: each channel moved towards white (lighten) or black by the
        factor 0.7142857, alpha kept. */
    static juce::Colour lightenedForHover (juce::Colour c);
    static juce::Colour darkenedForHover (juce::Colour c);

    juce::MidiKeyboardState& state;

    /** The note drawn green, or -1. The owner sets it and calls resized() to redraw. */
    int highlightedNote = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiNoteSelectorComponent)
};
