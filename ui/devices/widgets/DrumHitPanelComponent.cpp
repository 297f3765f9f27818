/*
 * Draws gesture icons with indicators that light on a hit and then fade. flash() sets a kind's
 * level to 1 and starts the timer with that kind as its id; each tick shrinks the level and
 * repaints, and paintContent turns the level into a colour. Posted command messages and double
 * clicks end in flash() too. layOutRows computes the geometry afresh for each paint from the body,
 * the enabled kinds and the phone or hand style.
 */
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    /** The four gesture pictures, turned from the toolkit's icons and fitted into the unit
        square again: hands and phones lie as the gestures are made. */
    struct GestureIcons
    {
        juce::Path openHand, flatHand, phoneFront, phoneEdge;
    };

    // Works on a copy because the toolkit's icon is shared. Proportions are kept, so the longer
    // side becomes 1 and the bounds still give the height-to-width ratio that layOutRows needs.
    juce::Path turned (const juce::Path& icon, const juce::AffineTransform& t)
    {
        auto p = icon;
        p.applyTransform (t);
        p.scaleToFit (0.0f, 0.0f, 1.0f, 1.0f, true);
        return p;
    }

    // The paths are built once and live until the program ends, which lets each Row carry a plain
    // pointer to its icon.
    const GestureIcons& gestureIcons()
    {
        static const GestureIcons icons {
            turned (iconPaths.handFlat, juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)),   // fingers to the right
            turned (iconPaths.handSide, juce::AffineTransform::scale (-1.0f, 1.0f)),                             // edge-on, fingers to the left
            turned (iconPaths.phoneFront, juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)), // landscape
            turned (iconPaths.phoneSide, juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)),  // a flat bar
        };
        return icons;
    }
}

DrumHitPanelComponent::DrumHitPanelComponent (bool showDrumHit, bool showWristFlick, bool showSlap, bool showFourthKind)
    : InspectorPanelComponent ("Drum Hits"),
      show { showDrumHit, showWristFlick, showSlap, showFourthKind }
{
    setTooltip (HelpTextManager::getHelpText (20));
}

DrumHitPanelComponent::~DrumHitPanelComponent()
{
    for (int kind = 0; kind < numKinds; ++kind)
        stopTimer (kind);
}

void DrumHitPanelComponent::flash (int kind)
{
    // A posted message can carry any integer, so the kind is checked before it indexes level.
    if (! juce::isPositiveAndBelow (kind, numKinds))
        return;

    // A hit during a fade jumps back to full brightness, and the kind's timer starts counting
    // again.
    level[(size_t) kind] = 1.0f;
    startTimer (kind, tickMs);
    repaint();
}

void DrumHitPanelComponent::handleCommandMessage (int kind)
{
    flash (kind);
}

void DrumHitPanelComponent::timerCallback (int kind)
{
    if (! juce::isPositiveAndBelow (kind, numKinds))
        return;

    auto& l = level[(size_t) kind];
    // After 21 ticks the level is about 0.109 and after 22 about 0.098, so a flash ends after 22 x
    // 50 ms = 1.1 s. Setting it to exactly 0 brings back the plain theme colour.
    l *= 0.9f;
    if (l < 0.1f)
    {
        l = 0.0f;
        stopTimer (kind);
    }

    repaint();
}

void DrumHitPanelComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The thirds are of the whole component, not of the drawn rows: at height 300, y 0 to 99
    // flashes the wrist flick, 100 to 199 the drum hit, and below that nothing. A height under 3
    // gives a band of 0, which must not reach the division.
    const int band = getHeight() / 3;
    if (band <= 0)
        return;

    const int index = e.getPosition().y / band;
    if (index == 0)
        flash (wristFlick);
    else if (index == 1)
        flash (drumHit);
}

std::vector<DrumHitPanelComponent::Row> DrumHitPanelComponent::layOutRows (juce::Rectangle<int> body) const
{
    auto area = body.reduced (10);   // sizes never go below 0
    // Cuts at most what is left, so rows that do not fit get zero height, and paintContent skips
    // empty boxes.
    auto takeFromTop = [&area] (int amount) { return area.removeFromTop (juce::jmin (amount, area.getHeight())); };

    // The row's height follows the icon's shape: with 80 px of width, a ratio of 0.5 and an inset
    // of 10 it is 40 + 20 = 60 px. An icon without width counts as square.
    auto iconRow = [&] (const juce::Path& icon, int inset)
    {
        takeFromTop (8);
        const auto bounds = icon.getBounds();
        const float ratio = bounds.getWidth() > 0.0f ? bounds.getHeight() / bounds.getWidth() : 1.0f;
        return takeFromTop ((int) (ratio * (float) area.getWidth()) + 2 * inset);
    };

    auto bottomIndicator = [&]
    {
        takeFromTop (8);
        return takeFromTop (10);
    };

    const auto& icons = gestureIcons();
    const auto& front = phoneStyle ? icons.phoneFront : icons.openHand;
    const auto& edge = phoneStyle ? icons.phoneEdge : icons.flatHand;
    const int edgeInset = phoneStyle ? 10 : 0;

    std::vector<Row> rows;

    if (show[drumHit])
    {
        // Both helpers cut from the same shrinking area, so the icon must be taken first for the
        // indicator to land beneath it.
        const auto r = iconRow (front, 0);
        rows.push_back ({ drumHit, &front, r, bottomIndicator(), false });
    }

    if (show[slap])
    {
        const auto r = iconRow (edge, edgeInset);
        // The inset is capped at half the row's height, so a squeezed row shrinks to nothing
        // around its middle.
        rows.push_back ({ slap, &edge, r.reduced (0, juce::jmin (edgeInset, r.getHeight() / 2)), bottomIndicator(), false });
    }

    if (show[wristFlick])
    {
        const auto r = iconRow (edge, edgeInset);
        // The arrow's box is the right-hand 25 px of the row, grown by 10 px above and below, so
        // it lies over the end of the icon and takes no space from the area.
        auto box = r.withLeft (r.getRight() - juce::jmin (25, area.getWidth())).expanded (0, 10);
        if (! phoneStyle)
            box = box.translated (0, -8);
        rows.push_back ({ wristFlick, &edge, r.reduced (0, juce::jmin (edgeInset, r.getHeight() / 2)), box, true });
    }

    return rows;
}

void DrumHitPanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    const auto fg = getThemeColour (41, 40);
    const auto accent = getThemeColour (42);

    auto fillFitted = [&g] (const juce::Path& icon, juce::Rectangle<int> box, juce::Colour colour)
    {
        if (box.isEmpty())
            return;
        g.setColour (colour);
        g.fillPath (icon, icon.getTransformToScaleToFit (box.toFloat(), true));
    };

    for (auto& row : layOutRows (body))
    {
        // Level 0 gives the plain foreground and level 1 the full accent; only the indicator uses
        // this mix, the icon stays in the foreground colour.
        const auto lit = fg.interpolatedWith (accent, level[(size_t) row.kind]);
        fillFitted (*row.icon, row.iconArea, fg);

        if (row.sideIndicator)
        {
            // A 1-px rim around the lit arrow.
            fillFitted (iconPaths.rotateArrow, row.indicatorArea, getThemeColour (35));
            fillFitted (iconPaths.rotateArrow, row.indicatorArea.reduced (1), lit);
        }
        else
        {
            fillFitted (iconPaths.triangleDown, row.indicatorArea, lit);
        }
    }
}
