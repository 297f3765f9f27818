/*
 * Builds the welcome window: device icons that load a demo preset, tiles that open web pages, a
 * button that just closes the window and a tick box that stores whether to show it at startup. The
 * constructor wires the buttons and ends by setting the size, which brings on the layout in
 * resized(). paint() works out its two frames separately from the child positions in resized(), so
 * a change to one set of numbers needs a matching change to the other.
 */
#include "app/WelcomeComponent.h"

#include "app/Preset.h"
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/AppPaths.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/WebPageLink.h"

const juce::Identifier WelcomeComponent::manualIntroductionUrlSetting { "ManualIntroductionUrl" };
const juce::Identifier WelcomeComponent::manualHomeUrlSetting         { "ManualHomeUrl" };
const juce::Identifier WelcomeComponent::communityUrlSetting          { "CommunityUrl" };
const juce::Identifier WelcomeComponent::phoneAppUrlSetting           { "PhoneAppUrl" };

namespace
{
    const juce::Identifier showWelcomeWindowOnStartup { "ShowWelcomeWindowOnStartup" };
}

//==============================================================================
WelcomeWindowButton::WelcomeWindowButton (const juce::String& text)
    : juce::TextButton (text)
{
    setClickingTogglesState (false);
}

// The pressed state is ignored: only hovering changes the text colour.
void WelcomeWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.fillAll (juce::Colours::white);
    g.setColour (highlighted ? juce::Colours::grey : getThemeColour (42));
    g.setFont (juce::Font (28.0f));

    // Line breaks start new lines; the block is centred as a whole, and a line too wide
    // for its tile is narrowed rather than broken.
    const auto lines = juce::StringArray::fromLines (getButtonText());
    const int lineHeight = (int) std::ceil (g.getCurrentFont().getHeight());
    // In a tile 80 high, two lines of 28 make a block of 56, leaving 12 above and below.
    auto area = getLocalBounds().reduced (4, 0).withSizeKeepingCentre (getWidth() - 8, lines.size() * lineHeight);

    for (auto& line : lines)
        g.drawFittedText (line, area.removeFromTop (lineHeight), juce::Justification::centred, 1, 0.5f);
}

TickBox::TickBox() : juce::Button ("TickBox")
{
    // The state flips before onClick runs, so a click handler reads the new value.
    setClickingTogglesState (true);
}

void TickBox::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (findColour (juce::TextButton::buttonOnColourId));

    // The mark is a cross of two diagonals kept 2 pixels inside the edges; unticked, only the
    // filled square shows.
    if (getToggleState())
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        g.setColour (juce::Colours::white);
        g.drawLine (2.0f, 2.0f, w - 2.0f, h - 2.0f, 1.5f);
        g.drawLine (w - 2.0f, 2.0f, 2.0f, h - 2.0f, 1.5f);
    }
}

//==============================================================================
WelcomeComponent::WelcomeLabel::WelcomeLabel (const juce::String& text, float fontHeight)
{
    setText (text, juce::dontSendNotification);
    setFont (juce::Font (fontHeight));
    setJustificationType (juce::Justification::centred);
    setMinimumHorizontalScale (0.7f);
    // Gives the label its first text colour; later theme switches come through the same method.
    lookAndFeelChanged();
}

void WelcomeComponent::WelcomeLabel::lookAndFeelChanged()
{
    // White in the dark theme; white on the light theme's grey could hardly be read.
    setColour (textColourId, getThemeColour (41, 20));
}

//==============================================================================
WelcomeComponent::WelcomeComponent()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (greetingLabel);
    addAndMakeVisible (instructionLabel);

    // The two arrays are paired by index, so their order must match.
    const juce::Path* icons[] = { &iconPaths.rightGlove, &iconPaths.trembaApp, &iconPaths.leapMotion, &iconPaths.microbit };
    LegacyIconButton* deviceButtons[] = { &gloveButton, &phoneButton, &handTrackerButton, &microbitButton };

    for (int i = 0; i < 4; ++i)
    {
        auto& button = *deviceButtons[i];
        button.iconPath = *icons[i];
        button.transparentBackground = true;
        // These two colours are set once, here; only iconColour is set again in
        // lookAndFeelChanged().
        button.iconOnColour = getThemeColour (42);
        button.iconHoverColour = getThemeColour (42);
        // All four devices load the same demo preset.
        button.onClick = [this] { loadDemoPreset (demoPresetName); };
        addAndMakeVisible (button);
    }

    // Sets the icons' first colour, which the loop above leaves out.
    lookAndFeelChanged();

    for (auto* caption : { &gloveCaption, &phoneCaption, &handTrackerCaption, &microbitCaption })
        addAndMakeVisible (caption);

    manualButton.onClick    = [] { openLink ("Manual", manualIntroductionUrlSetting); };
    tutorialsButton.onClick = [] { openLink ("Tutorials Page", manualHomeUrlSetting); };
    communityButton.onClick = [] { openLink ("Community Page", communityUrlSetting); };
    phoneAppButton.onClick  = [] { openLink ("Phone App Page", phoneAppUrlSetting); };
    newProjectButton.onClick = [this] { closeWindow(); };

    for (auto* button : { &manualButton, &tutorialsButton, &communityButton, &phoneAppButton, &newProjectButton })
        addAndMakeVisible (button);

    addAndMakeVisible (showAtStartupLabel);

    // Ticked whenever the window is built, whatever the setting holds.
    showAtStartupBox.setToggleState (true, juce::dontSendNotification);
    // The setting is written only on a click. The initial tick above sends no notification, so
    // opening the window leaves the stored value as it was.
    showAtStartupBox.onClick = [this]
    {
        ApplicationHooks::setSetting (showWelcomeWindowOnStartup, showAtStartupBox.getToggleState());
    };
    addAndMakeVisible (showAtStartupBox);

    // Comes last because the size change calls resized(), which places the children added above.
    setSize (660, 660);
}

WelcomeComponent::~WelcomeComponent() = default;

juce::Component* WelcomeComponent::open()
{
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), windowTitle, new WelcomeComponent());
}

//==============================================================================
void WelcomeComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, { 8, 8, w - 16, h - 16 }, false, {}, {});

    int rest = juce::jmax (0, h - 100);
    // Hands out up to the nominal height from what is left, so in a low window the lower parts
    // shrink to nothing instead of running past the bottom margin. At 660 high, 560 is shared out:
    // the frames cover 140 to 370 and 380 to 530. At 300 high only 200 is left, so the first frame
    // gets 110 and the second 0.
    auto take = [&rest] (int nominal) { const int t = juce::jmin (rest, nominal); rest -= t; return t; };

    const int a = take (90), b = take (230), c = take (10), d = take (150);

    g.setColour (getThemeColour (41, 20));
    g.drawRect (50, 50 + a, w - 100, b, 2);
    g.drawRect (50, 50 + a + b + c, w - 100, d, 2);
}

void WelcomeComponent::lookAndFeelChanged()
{
    // The colour is copied into each button, so it has to be assigned again, and repaint() makes
    // it show at once.
    for (auto* button : { &gloveButton, &phoneButton, &handTrackerButton, &microbitButton })
    {
        button->iconColour = getThemeColour (41, 20);
        button->repaint();
    }
}

void WelcomeComponent::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (50).withTrimmedRight (50);
    const int contentWidth = area.getWidth();

    area.removeFromTop (20);
    area.removeFromTop (30);
    titleLabel.setBounds (area.removeFromTop (50));
    greetingLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (30);
    instructionLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (30);

    // Device columns: a quarter, a third of the rest, half of the rest, the rest.
    auto splitColumns = [] (juce::Rectangle<int> row, juce::Component* const (&items)[4])
    {
        // Each width is a fraction of what the previous call left over, so the order matters. A
        // row of 560 gives 140, then 420 / 3, then 280 / 2, then the last 140; rounding leftovers
        // go to the later columns.
        items[0]->setBounds (row.removeFromLeft (row.getWidth() / 4));
        items[1]->setBounds (row.removeFromLeft (row.getWidth() / 3));
        items[2]->setBounds (row.removeFromLeft (row.getWidth() / 2));
        items[3]->setBounds (row);
    };

    juce::Component* const buttons[4] = { &gloveButton, &phoneButton, &handTrackerButton, &microbitButton };
    juce::Component* const captions[4] = { &gloveCaption, &phoneCaption, &handTrackerCaption, &microbitCaption };

    splitColumns (area.removeFromTop (100), buttons);
    area.removeFromTop (10);
    splitColumns (area.removeFromTop (20), captions);
    area.removeFromTop (65);

    // Insets the tiles by 20 on both sides: 560 becomes 520. Three tiles of 123 with gaps of 10
    // use 399, and the last tile takes the remaining 121.
    auto links = area.removeFromTop (80).withTrimmedLeft (20).withWidth (juce::jmax (0, contentWidth - 40));
    WelcomeWindowButton* const tiles[] = { &phoneAppButton, &manualButton, &tutorialsButton, &communityButton };
    for (int i = 0; i < 4; ++i)
    {
        tiles[i]->setBounds (i < 3 ? links.removeFromLeft (123) : links);
        if (i < 3)
            links.removeFromLeft (10);
    }

    area.removeFromTop (60);
    // The button is 50 high in a row of 40, so it reaches 5 pixels beyond the row above and below.
    newProjectButton.setBounds (area.removeFromTop (40).withSizeKeepingCentre (250, 50));

    auto bottom = getLocalBounds().withTrimmedLeft (50).withTrimmedRight (50).withTrimmedBottom (20);
    // The strip sits 20 above the window's bottom edge and gives way when space runs out, so it
    // never rises into the rows laid out above. At 660 high, 65 is left and the strip gets its
    // full 20; at 620, 25 is left and it gets 5.
    bottom = bottom.removeFromBottom (juce::jmin (20, juce::jmax (0, area.getHeight() - 20)));
    // Taken from the right: a 20 wide cell reduced to a box of 14, then the label to its left.
    showAtStartupBox.setBounds (bottom.removeFromRight (20).reduced (3));
    showAtStartupLabel.setBounds (bottom.removeFromRight (150));
}

//==============================================================================
void WelcomeComponent::loadDemoPreset (const juce::String& fileName)
{
    const auto folder = vorlet::AppPaths::resourcesFolder().getChildFile ("Presets");
    // Searches subfolders too, and the name is used as a wildcard pattern. If several files match,
    // the first one found is loaded.
    const auto found = folder.findChildFiles (juce::File::findFiles, true, fileName, juce::File::FollowSymlinks::noCycles);

    if (found.isEmpty())
    {
        vorlet::UserPrompts::get().showMessageAsync ("Cannot Load Preset",
                                                     "This preset file cannot be found, please try re-installing Vorlet");
        return;
    }

    auto preset = Preset::readFromFile (found.getFirst());
    if (preset == nullptr)
    {
        vorlet::UserPrompts::get().showMessageAsync ("Cannot Load Preset",
                                                     "This preset file cannot be read, please try re-installing Vorlet");
        return;
    }

    // The preset is set as pending before load() runs, and the window closes last. Both failures
    // above return earlier, so the window stays open behind the message.
    Preset::setPendingPreset (preset);
    preset->load();
    closeWindow();
}

void WelcomeComponent::closeWindow()
{
    // Without a dialog window around the component there is nothing to end, and the call does
    // nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void WelcomeComponent::openLink (const juce::String& pageName, const juce::Identifier& setting)
{
    // The address is read at each click, so a changed setting counts from the next click on. An
    // absent setting is passed on as empty text, together with its identifier.
    WebPageLink::open (pageName, setting, ApplicationHooks::getSetting (setting, juce::String()).toString());
}
