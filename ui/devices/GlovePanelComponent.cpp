/*
 * Shows a glove's live state over a drawing of the hand and turns clicks into actions on that
 * glove. Flex values pushed in from outside go to the bars, whose places come from per-hand
 * tables; the LED colour is read once and then follows status messages and the colour selector;
 * the calibration state is polled by a timer. Prompts open through scopes tied to the panel and
 * the glove's value tree, since either may go while one is up. A flag shared by the calibrate
 * click and the destructor records a calibration still waiting for its box.
 */
#include "ui/devices/GlovePanelComponent.h"

#include "gloves/Glove.h"
#include "model/ShownProject.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/Icons.h"

namespace
{
    // fx and fy place the bar's top-left corner as fractions of the inset body; degrees then turns
    // the bar about the middle of its top edge.
    struct FlexPlacement { float fx, fy, degrees; };

    // Indicator i over the finger of flex input i ("Little" ... "Thumb"), in body fractions.
    const FlexPlacement rightHand[GlovePanelComponent::numFlexSensors] = {
        { 0.79f, 0.47f, 22.0f }, { 0.69f, 0.27f, 15.0f }, { 0.645f, 0.5f, 15.0f }, { 0.54f, 0.2f, 4.0f },
        { 0.53f, 0.44f, 4.0f }, { 0.395f, 0.2f, -4.0f }, { 0.405f, 0.44f, -4.0f }, { 0.14f, 0.75f, -35.0f },
    };

    // The mirror image of the right hand: each pair of fx values adds up to 0.87 (0.79 and 0.08
    // for the first), fy is the same and the angle changes sign. Change both tables together.
    const FlexPlacement leftHand[GlovePanelComponent::numFlexSensors] = {
        { 0.08f, 0.47f, -22.0f }, { 0.18f, 0.27f, -15.0f }, { 0.225f, 0.5f, -15.0f }, { 0.33f, 0.2f, -4.0f },
        { 0.34f, 0.44f, -4.0f }, { 0.475f, 0.2f, 4.0f }, { 0.465f, 0.44f, 4.0f }, { 0.73f, 0.75f, 35.0f },
    };
}

//==============================================================================
void FlexSensorValueIndicator::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (getThemeColour (22, 33));

    // With a height of 40, a value of 0.25 gives top 30 and a fill 10 high. A value below 0 puts
    // top under the bar, where jmax turns the negative height into an empty fill; one above 1
    // fills the whole bar.
    const float top = (1.0f - value) * H;
    g.setColour (getThemeColour (42));
    g.fillRect (0.0f, top, W, juce::jmax (H - top, 0.0f));
}

//==============================================================================
juce::Colour LedButton::drawnColour (juce::Colour c, bool highlighted)
{
    if (! highlighted)
        return c;

    // Shrinks the channel's distance from 255 to 5/7: 128 becomes 255 - 127 * 5/7, cut to 164,
    // while 255 stays as it is. Alpha is passed on unchanged.
    auto lighter = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (float) (255 - v) * 0.71428573f); };
    return juce::Colour (lighter (c.getRed()), lighter (c.getGreen()), lighter (c.getBlue()), c.getAlpha());
}

void LedButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The colour is looked up at each paint, and TextButton repaints when its colours change, so
    // callers need only setColour to update the LED.
    g.setColour (drawnColour (findColour (juce::TextButton::buttonColourId), highlighted));
    g.fillEllipse (getLocalBounds().toFloat());
}

//==============================================================================
GlovePanelComponent::GlovePanelComponent (Glove& g, int handToUse)
    : InspectorPanelComponent ("Glove"),
      glove (g),
      hand (handToUse)
{
    // The position in this array is the flex input's index, used by both the placement tables and
    // setFlexValue.
    for (int i = 0; i < numFlexSensors; ++i)
        addAndMakeVisible (flexIndicators.add (new FlexSensorValueIndicator()));

    ledButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
    ledButton.setTooltip (HelpTextManager::getHelpText (37));
    addAndMakeVisible (ledButton);

    gloveButtonIndicator.setTooltip (HelpTextManager::getHelpText (35));
    addAndMakeVisible (gloveButtonIndicator);
    hapticButton.setTooltip (HelpTextManager::getHelpText (36));
    addAndMakeVisible (hapticButton);

    hapticButton.addListener (this);
    ledButton.addListener (this);
    gloveButtonIndicator.addListener (this);
    // Notes the modifiers of each press for buttonClicked; false limits this to the button's own
    // events, without those of its children.
    gloveButtonIndicator.addMouseListener (&pressModifiers, false);

    setTooltip (HelpTextManager::getHelpText (39));
    calibrateButton.setTooltip (HelpTextManager::getHelpText (40));
    calibrateButton.addListener (this);
    addAndMakeVisible (calibrateButton);

    // Replaces the green set above with the glove's present colour; later changes arrive through
    // the status listener added next.
    ledButton.setColour (juce::TextButton::buttonColourId, juce::Colour (glove.getLedColour()));
    glove.addStatusListener (this);

    startTimer (100);
}

GlovePanelComponent::~GlovePanelComponent()
{
    // A calibration box still open closes with the panel: the calibration it began stays
    // unfinished, and the one in force before stays.
    if (calibrationWaiting)
        glove.abandonFlexCalibration();

    glove.removeStatusListener (this);
    // pressModifiers is declared after the indicator and so is destroyed before it; without this
    // the button would be left with a dangling listener.
    gloveButtonIndicator.removeMouseListener (&pressModifiers);

    // The call-out and its selector may outlive the panel: it must not call back.
    if (auto* s = selector.getComponent())
        s->removeChangeListener (this);
}

void GlovePanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    // The same inset as in layOutContent. The two must agree, or the bars no longer lie over the
    // fingers.
    const auto area = body.reduced (5);
    auto icon = pexa::Icons::getInstance()->getIcon (hand == 1 ? "pexa_glove_current_right" : "pexa_glove_current_left",
                                               getThemeColour (41, 40));
    if (icon == nullptr)
        return;

    // The picture is drawn larger than the area and shifted left: for an area 240 wide it is 360
    // wide and starts about 74 to the left of it. The placement fractions refer to the area, not
    // to this picture.
    const juce::Rectangle<float> picture ((float) area.getX() - (float) area.getWidth() * 0.3067484662576687f,
                                          (float) area.getY(), 1.5f * (float) area.getWidth(), 1.5f * (float) area.getHeight());
    icon->drawWithin (g, picture, juce::RectanglePlacement::centred, 1.0f);
}

void GlovePanelComponent::layOutContent (juce::Rectangle<int> body)
{
    const auto area = body.reduced (5);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // For any other hand value the bars and the LED button get no bounds here, so they keep the
    // empty ones they were created with.
    if (hand == 0 || hand == 1)
    {
        const auto* placements = hand == 1 ? rightHand : leftHand;
        for (int i = 0; i < numFlexSensors; ++i)
        {
            auto* bar = flexIndicators[i];
            const auto& p = placements[i];
            // Clears the rotation of the previous layout, so that the new bounds are set on an
            // unrotated bar.
            bar->setTransform ({});
            bar->setBounds (x + (int) ((float) w * p.fx), y + (int) ((float) h * p.fy), (int) ((float) w * 0.023f),
                            (int) ((float) h * 0.2f));
            // The pivot is in the panel's coordinates and is read back after setBounds, so it
            // matches the rounded position. The top of the bar stays put, and a positive angle
            // swings its lower end to the left.
            bar->setTransform (juce::AffineTransform::rotation (juce::degreesToRadians (p.degrees),
                                                                (float) (bar->getX() + bar->getWidth() / 2),
                                                                (float) bar->getY()));
        }

        const int s = (int) ((float) h * 0.1f);
        ledButton.setBounds (x + (int) ((float) w * (hand == 1 ? 0.3f : 0.52f)), y + (int) ((float) h * 0.48f), s, s);
    }

    // Three 22-pixel squares down the right edge, their tops 24 apart: calibrate, glove button,
    // haptic.
    auto column = area.reduced (5);
    auto row = column.removeFromTop (22);
    calibrateButton.setBounds (row.removeFromRight (22));
    column.removeFromTop (2);
    row = column.removeFromTop (22);
    gloveButtonIndicator.setBounds (row.removeFromRight (22));
    column.removeFromTop (2);
    row = column.removeFromTop (22);
    hapticButton.setBounds (row.removeFromRight (22));
}

void GlovePanelComponent::setFlexValue (int index, float value)
{
    // OwnedArray returns null for an index out of range, so a value for an unknown sensor is
    // dropped.
    if (auto* bar = flexIndicators[index])
    {
        bar->value = value;
        bar->repaint();
    }
}

void GlovePanelComponent::buttonClicked (juce::Button* button)
{
    if (button == &ledButton)
    {
        // An earlier call-out may still be open; only the newest selector may set the colour.
        if (auto* previous = selector.getComponent())
            previous->removeChangeListener (this);

        auto s = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                         | juce::ColourSelector::showColourspace);
        s->setName ("background");
        // Sent without notification, because change messages are delivered later and would reach
        // the listener added below as if the user had picked a colour.
        s->setCurrentColour (ledButton.findColour (juce::TextButton::buttonColourId), juce::dontSendNotification);
        s->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        s->setSize (300, 300);
        s->addChangeListener (this);
        // Must be taken before the selector is moved into the call-out; the SafePointer turns null
        // once the selector is deleted.
        selector = s.get();

        // The colour is this glove's: the selector closes with this panel or the glove.
        ShownProject::promptScope (ShownProject::Part::project, this, glove.getValueTree())
            .openCallOut (std::move (s), ledButton.getScreenBounds().translated (0, -30));
    }
    else if (button == &calibrateButton)
    {
        calibrate();
    }
    else if (button == &hapticButton)
    {
        glove.triggerVibrationMotor (glove.getDefaultVibrationPattern());
    }
    else if (button == &gloveButtonIndicator)
    {
        // A plain click does nothing; the menu needs a popup click, judged by the modifiers noted
        // at the press.
        if (isPopupClick (pressModifiers.mods))
            showButtonBehaviourMenu();
    }
}

void GlovePanelComponent::calibrate()
{
    // The calibration belongs to this glove as shown: a load, the glove's removal or
    // this panel's end closes the box, and then nothing here is touched again (the
    // panel and the glove may be gone; the panel abandons the calibration as it goes).
    const auto scope = ShownProject::promptScope (ShownProject::Part::project, this, glove.getValueTree());
    // The scope is checked first, so no calibration begins when its box could not be shown. A
    // false answer from the glove means there is nothing to wait for, and no box opens.
    if (! scope.holds() || ! glove.beginFlexCalibration())
        return;

    // Set before the box opens, because the panel can be destroyed while showModalMessage is still
    // waiting, and the destructor reads this flag.
    calibrationWaiting = true;
    if (! scope.showModalMessage ("Calibrating...",
                                  "Close and open your hand slowly for about 10 seconds. Click 'OK' when done.",
                                  "OK"))
        return;

    // Cleared once the user has confirmed, so that the destructor does not abandon a finished
    // calibration.
    calibrationWaiting = false;
    glove.finishFlexCalibration();
}

void GlovePanelComponent::showButtonBehaviourMenu()
{
    // Item ids are the behaviour plus one, since PopupMenu keeps 0 for "nothing chosen": behaviour
    // 1 ticks item 2, and choosing item 2 writes 1 back.
    const int current = glove.getPredefinedButtonBehaviour();
    juce::PopupMenu menu;
    menu.addItem (1, "No Behaviour", true, current == 0);
    menu.addItem (2, "Link to Set Forwards", true, current == 1);
    menu.addItem (3, "Link to Set Forwards with Feedback", true, current == 2);

    // The panel goes with its glove: a removal or a load meanwhile cancels the menu.
    ShownProject::promptScope (ShownProject::Part::project, this, glove.getValueTree()).showMenuAsync (menu, [this] (int result)
    {
        // A ValueTree copy refers to the same data, so this changes the glove's own tree; without
        // an undo manager the change cannot be undone.
        auto tree = glove.getValueTree();
        tree.setProperty ("PredefinedButtonBehaviour", result - 1, nullptr);
    });
}

void GlovePanelComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* s = selector.getComponent();
    // Change messages are asynchronous, so one may arrive when its selector has gone or been
    // replaced; it is then ignored.
    if (s == nullptr || source != static_cast<juce::ChangeBroadcaster*> (s))
        return;

    // Forces full opacity: 0x40ff0000 becomes 0xffff0000.
    const auto colour = juce::Colour (s->getCurrentColour().getARGB() | 0xff000000u);
    glove.updateLedColour (colour);
    glove.updateDeviceWithColour (colour);
    ledButton.setColour (juce::TextButton::buttonColourId, colour);
}

void GlovePanelComponent::deviceStatusChanged (int, const juce::Identifier& status, const juce::var& value)
{
    // The value is read as hexadecimal ARGB text, so "ff00ff00" is opaque green. Other statuses
    // are ignored.
    if (status == juce::Identifier ("LEDColour"))
        ledButton.setColour (juce::TextButton::buttonColourId, juce::Colour::fromString (value.toString()));
}

void GlovePanelComponent::timerCallback()
{
    // Polling keeps the button right however the calibration began or ended, and no notification
    // is sent, so the update cannot act as a click.
    calibrateButton.setToggleState (glove.getCalibrationState() == 2, juce::dontSendNotification);
}
