/*
 * Turns mouse clicks on a posture tile into examples, renames or a training series, and shows the
 * classifier's count for that posture. A click ends in refresh(), unless the button has gone
 * meanwhile; it reads the count and calls resized(), which also sets the label colours. Those
 * colours and the fill in paint() depend on the same two flags, hasExamples and isCurrent.
 * isCurrent is set from outside, and whoever sets it must repaint and lay out the button for it to
 * show.
 */
#include "ui/devices/posture/PostureButtonComponent.h"

#include "gloves/posture/PostureClassifier.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"

void PostureButtonComponent::ButtonLabel::lookAndFeelChanged()
{
    RegularLabel::lookAndFeelChanged();
    // Empty until the button's constructor assigns it, and calling an empty std::function would
    // throw.
    if (recolour)
        recolour();
}

PostureButtonComponent::PostureButtonComponent (PostureClassifier& c, int index)
    : postureIndex (index), classifier (&c)
{
    nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setText ("Posture", juce::dontSendNotification);
    // Shares the device's value, so an edit in the label reaches the device and a rename elsewhere
    // reaches the label. Without an owner the text stays "Posture".
    if (auto* owner = c.getOwner())
        nameLabel.getTextValue().referTo (owner->getPostureNameValue (c, index));
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    countLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    countLabel.setJustificationType (juce::Justification::right);
    countLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (countLabel);

    nameLabel.recolour = countLabel.recolour = [this] { applyLabelColours(); };

    delayedTraining.remainingRuns = delayedTrainingRuns;
    refresh();
}

PostureButtonComponent::~PostureButtonComponent()
{
    delayedTraining.stopTimer();
}

void PostureButtonComponent::refresh()
{
    const int n = classifier->getNumExamples (postureIndex);
    hasExamples = n > 0;
    countLabel.setText (n > 0 ? juce::String (n) : juce::String(), juce::dontSendNotification);
    repaint();
    // The size has not changed, so JUCE would not call this itself; it is needed for the label
    // colours, which follow hasExamples.
    resized();
}

void PostureButtonComponent::startDelayedTraining()
{
    // The delay cannot be cancelled and may end after the button is deleted; the pointer is then
    // null and nothing runs.
    juce::Component::SafePointer<PostureButtonComponent> safe (this);

    juce::Timer::callAfterDelay (delayedTrainingDelay, [safe]
    {
        if (safe == nullptr)
            return;

        safe->delayedTraining.task = [safe]
        {
            if (safe != nullptr)
            {
                safe->classifier->addExample (safe->postureIndex);
                safe->refresh();
            }
        };
        // Set afresh so that a second series gets its ten runs too.
        safe->delayedTraining.remainingRuns = delayedTrainingRuns;
        safe->delayedTraining.startTimer (delayedTrainingInterval);
    });
}

void PostureButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;

    // Shift is tested first, so Shift with a right-click renames instead of opening the menu.
    if (mods.isShiftDown())
    {
        nameLabel.showEditor();
    }
    else if (mods.isPopupMenu() || mods.isCtrlDown())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Remove all posture examples of this type");
        menu.addItem (2, "Rename Posture");
        menu.addItem (3, "Delayed Training (x10)");

        // The classifier goes with its device: a removal or a load meanwhile deletes
        // this button, and the scope then answers "dismissed"; nothing here is touched
        // then, not even to refresh.
        const auto scope = ShownProject::promptScope (ShownProject::Part::project, this);
        const int chosen = scope.showMenu (menu);
        if (! scope.holds())
            return;

        switch (chosen)
        {
            case 1:
                classifier->removeExamplesOfPosture (postureIndex);
                classifier->startTraining();
                break;
            case 2:
                nameLabel.showEditor();
                break;
            case 3:
                startDelayedTraining();
                break;
            default:
                break;
        }
    }
    else if (! (mods.isAltDown() || mods.isCommandDown()))
    {
        classifier->addExample (postureIndex);
    }

    refresh();
}

void PostureButtonComponent::paint (juce::Graphics& g)
{
    juce::Colour fill;
    if (isCurrent)
        fill = getThemeColour (42);
    else if (hasExamples)
        fill = getThemeColour (41, 40);
    else
        fill = getThemeColour (29, 37);

    g.setColour (fill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void PostureButtonComponent::applyLabelColours()
{
    nameLabel.setColour (juce::Label::textColourId, hasExamples ? getThemeColour (20, 41) : getThemeColour (41, 20));
    countLabel.setColour (juce::Label::textColourId,
                          (isCurrent || ! hasExamples) ? juce::Colour (0xff000000) : getThemeColour (29, 38));
}

void PostureButtonComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    nameLabel.setBounds (5, 7, juce::jmax (0, w - 10), juce::jmax (0, h - 14));

    // The count takes the upper right corner: the top half, rounded up, and at most twice as wide
    // as high. A 110 x 30 button gives f = 15 and m = 30, so the label lies at x = 80.
    const int f = h - h / 2;
    const int m = juce::jmin (w, 2 * f);
    countLabel.setBounds (w - m, 0, m, f);

    applyLabelColours();
}
