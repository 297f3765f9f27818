/*
 * Lets the user pick a glove kind from two picture buttons and hands the matching device type to a
 * callback. The constructor builds the buttons in the order of the device-type list, and a click
 * passes its index to the choosing step. That step copies what it needs, ends the dialog and only
 * then reports the choice, because the component may be deleted meanwhile. Sizes all derive from
 * the component's bounds, clamped so that a tiny window gives empty areas instead of negative
 * ones.
 */
#include "ui/devices/GloveTypeSelectionComponent.h"

#include "devices/GloveTypeSelection.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

// Indexed by button number in choose, so a new kind needs its entry here and its button in the
// constructor at the same position.
const juce::StringArray GloveTypeSelectionComponent::deviceTypes { "PexaGloveV2Device", "HalvoGloveDevice" };

//==============================================================================
GloveTypeButton::GloveTypeButton (const juce::String& text, const juce::String& left, const juce::String& right)
    : juce::Button ("GloveType"), displayText (text), leftIconName (left), rightIconName (right)
{
    // Every button shares the component name "GloveType"; the title gives accessibility tools the
    // visible text.
    setTitle (text);
}

void GloveTypeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    auto line = getThemeColour (41, 40);
    // Taken before the hover branch changes line, so only the outline gets the accent colour and
    // the icons keep theirs.
    const auto iconColour = line;
    // The 4-pixel outline is centred on this frame, so an inset of 2 keeps it whole inside the
    // button.
    const juce::Rectangle<float> frame (2.0f, 2.0f, (float) (w - 4), (float) (h - 4));

    if (highlighted)
    {
        g.setColour (getThemeColour (25, 32));
        g.fillRoundedRectangle (frame, 15.0f);
        line = getThemeColour (42);
    }

    g.setColour (line);
    g.drawRoundedRectangle (frame, 15.0f, 4.0f);

    // Inner size without outline and padding, never below 0. A button of 200 by 160 gives W 176
    // and H 136: the name starts at y 128 and the icons are 106 high.
    const int W = juce::jmax (w - 4, 20) - 20;
    const int H = juce::jmax (h - 4, 20) - 20;

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (displayText, 12, 12 + H - 20, W, 20, juce::Justification::centred, true);

    const int iconHeight = juce::jmax (H - 20 - 10, 0);
    // R takes the odd pixel when W is odd. Each half gives up 5 pixels in the middle: with W 176
    // the left icon spans 12 to 95 and the right one 105 to 188.
    const int L = W / 2, R = W - L;

    if (auto* icons = pexa::Icons::getInstance())
    {
        // An icon that is not found leaves its half empty; the name and the other hand are still
        // drawn.
        if (auto icon = icons->getIcon (leftIconName, iconColour))
            icon->drawWithin (g, juce::Rectangle<int> (12, 12, L - juce::jmin (L, 5), iconHeight).toFloat(),
                              juce::RectanglePlacement::centred, 1.0f);
        if (auto icon = icons->getIcon (rightIconName, iconColour))
            icon->drawWithin (g, juce::Rectangle<int> (12 + L + juce::jmin (R, 5), 12, R - juce::jmin (R, 5), iconHeight).toFloat(),
                              juce::RectanglePlacement::centred, 1.0f);
    }
}

//==============================================================================
GloveTypeSelectionComponent::GloveTypeSelectionComponent (std::function<void (juce::String)> cb)
    : callback (std::move (cb))
{
    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    titleLabel.setText ("Select Glove Type", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, getThemeColour (41, 20));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    buttons.push_back (std::make_unique<GloveTypeButton> ("Pexa Glove (current)", "pexa_glove_current_left", "pexa_glove_current_right"));
    buttons.push_back (std::make_unique<GloveTypeButton> ("Pexa Glove (classic)", "pexa_glove_classic_left", "pexa_glove_classic_right"));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        addAndMakeVisible (*buttons[i]);
        // i is captured by value, so each button keeps its own index after the loop.
        buttons[i]->onClick = [this, i] { choose ((int) i); };
    }

    defaultBox.setButtonText ("Set as default glove type (you can change this later in settings)");
    defaultBox.setColour (juce::ToggleButton::textColourId, getThemeColour (41, 20));
    addAndMakeVisible (defaultBox);

    // Comes last because setSize calls resized at once, which lays out the children made above.
    setSize (700, 300);
}

GloveTypeSelectionComponent::~GloveTypeSelectionComponent() = default;

void GloveTypeSelectionComponent::choose (int index)
{
    // What the choice calls may put another window up or let messages run, and a load or
    // a switch meanwhile deletes this dialog: everything needed is taken first, the
    // dialog closed, and nothing of this component is touched after the call.
    const auto type = deviceTypes[index];
    const bool storeAsDefault = defaultBox.getToggleState();
    // A copy, because the member is destroyed together with this component.
    const auto chosen = callback;

    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);

    GloveTypeSelection::chooseGloveType (type, storeAsDefault, chosen);
}

void GloveTypeSelectionComponent::openDialog (const vorlet::PromptScope& scope, std::function<void (juce::String)> cb)
{
    // The content is created only when there is a manager to receive it; without one no dialog
    // opens and the callback is not called.
    if (auto* manager = DialogWindowManager::getInstance())
        manager->openDialogWindow (scope, "Pexa Glove Selector", new GloveTypeSelectionComponent (scope.whileHolding (std::move (cb))));
}

void GloveTypeSelectionComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (juce::jmin (8, getWidth() / 2), juce::jmin (8, getHeight() / 2)), false, {}, {});
}

void GloveTypeSelectionComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 700 by 300 this is 652 by 252; the title, the tick box and two gaps of 20 leave 162 for
    // the buttons.
    juce::Rectangle<int> area (24, 24, juce::jmax (w - 48, 0), juce::jmax (h - 48, 0));

    titleLabel.setBounds (area.removeFromTop (30));
    defaultBox.setBounds (area.removeFromBottom (20).withSizeKeepingCentre (400, 20));
    area.removeFromTop (20);
    area.removeFromBottom (20);

    const float e = (float) area.getHeight();
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::center;
    // Each button is 1.25 times as wide as high, 202.5 by 162 at the default size, and the side
    // margins put 20 between neighbours.
    for (auto& button : buttons)
        box.items.add (juce::FlexItem (*button).withWidth (1.25f * e).withHeight (e).withMargin (juce::FlexItem::Margin (0.0f, 10.0f, 0.0f, 10.0f)));
    box.performLayout (area);
}
