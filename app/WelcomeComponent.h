#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A white text tile of the welcome window: accent text, grey under the mouse. */
class WelcomeWindowButton : public juce::TextButton
{
public:
    explicit WelcomeWindowButton (const juce::String& text);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeWindowButton)
};

/** A square tick box: the look and feel's "on" button colour, a white X when ticked. */
class TickBox : public juce::Button
{
public:
    TickBox();

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TickBox)
};

/** The welcome window's content (660 x 660): one button per kind of device, each loading
    the demonstration preset, links to the documentation, community and phone-app pages
    (their addresses are settings), "Start a new project", and the tick box that stores
    "ShowWelcomeWindowOnStartup". The dialog window manager owns it. Message thread.
*/
class WelcomeComponent : public juce::Component
{
public:
    WelcomeComponent();
    ~WelcomeComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;   // the device icons take the theme's text colour

    /** Finds `fileName` (a wildcard pattern) below the resources' "Presets" folder, makes
        it the pending preset, starts its load and closes the window. A missing or
        unreadable file says "Cannot Load Preset" and leaves the window open. */
    void loadDemoPreset (const juce::String& fileName);

    /** Opens the welcome window through the dialog window manager ("Welcome Window"). */
    static juce::Component* open();

    static constexpr const char* demoPresetName = "Swell Chords.preset";
    static constexpr const char* windowTitle = "Welcome Window";

    /** The settings that hold the link addresses; a tile whose setting is absent or empty
        says so in a message (WebPageLink). */
    static const juce::Identifier manualIntroductionUrlSetting;
    static const juce::Identifier manualHomeUrlSetting;
    static const juce::Identifier communityUrlSetting;
    static const juce::Identifier phoneAppUrlSetting;

    //==============================================================================
    /** A label of the window: white whatever the theme. */
    class WelcomeLabel : public RegularLabel
    {
    public:
        WelcomeLabel (const juce::String& text, float fontHeight);
        void lookAndFeelChanged() override;
    };

    WelcomeLabel titleLabel { "Welcome to Vorlet!", 28.0f };
    WelcomeLabel greetingLabel { "Welcome to Vorlet.", 20.0f };
    WelcomeLabel instructionLabel { "To get started quickly, choose your device \n and we'll load a fun preset for you", 20.0f };
    LegacyIconButton gloveButton, phoneButton, handTrackerButton, microbitButton;
    WelcomeLabel gloveCaption { "Pexa Gloves", 14.0f };
    WelcomeLabel phoneCaption { "Tremba", 14.0f };
    WelcomeLabel handTrackerCaption { "Leap Motion", 14.0f };
    WelcomeLabel microbitCaption { "Micro:bit", 14.0f };
    WelcomeWindowButton manualButton { "Vorlet\nManual" };
    WelcomeWindowButton tutorialsButton { "Video\nTutorials" };
    WelcomeWindowButton communityButton { "Pexa\nCommunity" };
    WelcomeWindowButton phoneAppButton { "Download\nTremba" };
    WelcomeWindowButton newProjectButton { "Start a new project" };
    WelcomeLabel showAtStartupLabel { "Show this window at startup", 14.0f };
    TickBox showAtStartupBox;

private:
    void closeWindow();
    static void openLink (const juce::String& pageName, const juce::Identifier& setting);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeComponent)
};
