#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>
#include <vector>

/** The "Drum Hits" panel: one row per enabled kind of sharp movement, each an icon of the
    gesture with an indicator that lights up in the accent colour when a hit arrives and
    fades out over about a second (x0.9 every 50 ms, off below 0.1).

    Kinds: 0 drum hit, 1 wrist flick, 2 slap, 3 a fourth kind (accepted, never drawn).
    Owners on the message thread call flash(); owners on other threads post the kind with
    postCommandMessage(). Glove style (hands) by default; phoneStyle draws phones.
    Message thread only.
*/
class DrumHitPanelComponent : public InspectorPanelComponent,
                              public juce::MultiTimer
{
public:
    static constexpr int numKinds = 4;
    static constexpr int drumHit = 0, wristFlick = 1, slap = 2, fourthKind = 3;
    static constexpr int tickMs = 50;

    DrumHitPanelComponent (bool showDrumHit, bool showWristFlick, bool showSlap, bool showFourthKind);
    ~DrumHitPanelComponent() override;

    /** Lights the kind's indicator fully and (re)starts its fade. Other kinds: nothing. */
    void flash (int kind);

    void handleCommandMessage (int kind) override;
    void timerCallback (int kind) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 100; }

    /** One drawn row: the gesture's icon and the kind's indicator (a down triangle under
        the row, or a turn arrow beside it that reaches above and below the row). */
    struct Row
    {
        int kind;
        const juce::Path* icon;
        juce::Rectangle<int> iconArea;
        juce::Rectangle<int> indicatorArea;
        bool sideIndicator;
    };

    /** The rows drawn in that body, in order (drum hit, slap, wrist flick, each when shown). */
    std::vector<Row> layOutRows (juce::Rectangle<int> body) const;

    std::array<bool, numKinds> show {};
    std::array<float, numKinds> level {};
    bool phoneStyle = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumHitPanelComponent)
};
