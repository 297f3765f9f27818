#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/scene/SceneEditorTestSupport.h"   // mouseAt

#include "ui/instruments/MidiNoteSelectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <gtest/gtest.h>

using namespace vorlet::test;

namespace
{
    struct KeyEvent
    {
        bool on;
        int channel, note;
        float velocity;
        bool operator== (const KeyEvent& o) const { return on == o.on && channel == o.channel && note == o.note && velocity == o.velocity; }
    };

    struct KeyRecorder : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override  { events.push_back ({ true, channel, note, velocity }); }
        void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override { events.push_back ({ false, channel, note, velocity }); }
        std::vector<KeyEvent> events;
    };

    /** A point on the lower part of a white key (below the black keys, above its label),
        or in the middle of a black key. */
    juce::Point<int> keyPoint (MidiNoteSelectorComponent& keyboard, int note)
    {
        const auto r = keyboard.getRectangleForKey (note);
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        return { juce::roundToInt (r.getCentreX()), juce::roundToInt (black ? r.getCentreY() : r.getY() + r.getHeight() * 0.76f) };
    }

    class MidiNoteSelectorTest : public VorletTest
    {
    protected:
        MidiNoteSelectorTest()
        {
            state.addListener (&recorder);
            keyboard.setVisible (true);   // the keyboard finds keys only under a visible pointer target
        }
        ~MidiNoteSelectorTest() override { state.removeListener (&recorder); }

        juce::Colour pixelOfKey (const juce::Image& image, int note)
        {
            const auto p = keyPoint (keyboard, note);
            return image.getPixelAt (p.x, p.y);
        }

        juce::Image render()
        {
            return renderSnapshot (keyboard, 640, 70, 0, 1.0f, juce::Colours::black);
        }

        ScopedVorletLook look;
        juce::MidiKeyboardState state;
        KeyRecorder recorder;
        MidiNoteSelectorComponent keyboard { state };
    };
}

TEST_F (MidiNoteSelectorTest, SelectedHighlightedAndHoveredKeysTakeTheirColours)
{
    keyboard.setSize (640, 70);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 48);
    EXPECT_EQ (keyboard.getKeyWidth(), 16.0f);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C3");

    state.noteOn (1, 42, 1.0f);   // below the visible range: scroll to it
    state.noteOn (1, 61, 1.0f);
    state.noteOn (1, 64, 1.0f);
    keyboard.highlightedNote = 60;
    keyboard.setLowestVisibleKey (36);

    auto image = render();
    saveSnapshot (image, "MidiNoteSelector");
    const auto accent = getThemeColour (42);

    EXPECT_EQ (pixelOfKey (image, 42), accent);                      // selected black key
    EXPECT_EQ (pixelOfKey (image, 64), accent);                      // selected white key
    EXPECT_EQ (pixelOfKey (image, 61), accent);
    EXPECT_EQ (pixelOfKey (image, 60), getThemeColour (44));         // highlighted: green
    EXPECT_EQ (pixelOfKey (image, 62), juce::Colours::white);
    EXPECT_NE (pixelOfKey (image, 63), accent);                      // a black key not selected

    // The highlight wins over the selection; -1 highlights nothing.
    state.noteOn (1, 60, 1.0f);
    image = render();
    EXPECT_EQ (pixelOfKey (image, 60), getThemeColour (44));
    keyboard.highlightedNote = -1;
    image = render();
    EXPECT_EQ (pixelOfKey (image, 60), accent);

    // The light theme keeps the accent for selected keys.
    image = renderSnapshot (keyboard, 640, 70, 1, 1.0f, juce::Colours::black);
    saveSnapshot (image, "MidiNoteSelector-light");
    EXPECT_EQ (pixelOfKey (image, 61), getThemeColour (42));
}

TEST_F (MidiNoteSelectorTest, ReleaseTogglesTheKeyOnChannelOneAndPressingDoesNothing)
{
    keyboard.setSize (640, 70);
    const auto event = mouseAt (keyboard, keyPoint (keyboard, 64));
    EXPECT_FALSE (keyboard.mouseDownOnKey (64, event));   // neither sounded nor tracked
    EXPECT_TRUE (recorder.events.empty());

    keyboard.mouseUpOnKey (67, event);
    keyboard.mouseUpOnKey (67, event);
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_EQ (recorder.events[0], (KeyEvent { true, 1, 67, 1.0f }));
    EXPECT_EQ (recorder.events[1], (KeyEvent { false, 1, 67, 0.0f }));

    // A note on for channel 2 only is drawn selected; a click on it adds it for channel 1.
    state.noteOn (2, 69, 1.0f);
    recorder.events.clear();
    EXPECT_EQ (pixelOfKey (render(), 69), getThemeColour (42));
    keyboard.mouseUpOnKey (69, event);
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0], (KeyEvent { true, 1, 69, 1.0f }));

    // Notes outside the keyboard never enter the state.
    keyboard.toggleNote (128);
    keyboard.toggleNote (-1);
    EXPECT_EQ (recorder.events.size(), 1u);
}

//==============================================================================
namespace
{
    struct OwnDisplay
    {
        std::string display = ProcessDisplay::forThisProcess();
    };

    class MidiNoteSelectorWindowTest : public OwnDisplay, public MidiNoteSelectorTest
    {
    protected:
        void xdotool (std::vector<std::string> args)
        {
            args.insert (args.begin(), "xdotool");
            ChildProcess::run (args);
        }

        void moveTo (juce::Point<int> p)
        {
            xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y) });
            pump (40);
        }

        juce::Point<int> onScreen (int note)   { return keyboard.localPointToGlobal (keyPoint (keyboard, note)); }
    };
}

TEST_F (MidiNoteSelectorWindowTest, ClicksToggleOneNoteAndADragSelectsNothing)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    keyboard.setBounds (0, 0, 640, 70);
    keyboard.addToDesktop (0);
    keyboard.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return keyboard.isShowing() && keyboard.getPeer() != nullptr; }));
    keyboard.toFront (true);
    pump (200);

    // A click on E selects it, another click frees it. The window may be mapped late on a
    // loaded machine: click only once the keyboard has seen the pointer enter.
    moveTo (onScreen (64));
    ASSERT_TRUE (pumpUntil ([&] { return keyboard.isMouseOver (true); }, 10000));
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.events.size() == 1; }, 3000));
    EXPECT_EQ (recorder.events[0], (KeyEvent { true, 1, 64, 1.0f }));
    pump (100);
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.events.size() == 2; }, 3000));
    EXPECT_EQ (recorder.events[1], (KeyEvent { false, 1, 64, 0.0f }));

    // Pressed on E, released over F: F only.
    xdotool ({ "mousedown", "1" });
    pump (50);
    moveTo (onScreen (65));
    xdotool ({ "mouseup", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.events.size() == 3; }, 3000));
    EXPECT_EQ (recorder.events[2], (KeyEvent { true, 1, 65, 1.0f }));

    // A drag across six keys toggles only the key where it ends.
    moveTo (onScreen (55));
    xdotool ({ "mousedown", "1" });
    for (int note : { 57, 59, 60, 62 })
        moveTo (onScreen (note));
    xdotool ({ "mouseup", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.events.size() == 4; }, 3000));
    EXPECT_EQ (recorder.events[3], (KeyEvent { true, 1, 62, 1.0f }));
    pump (200);
    EXPECT_EQ (recorder.events.size(), 4u);
    EXPECT_TRUE (state.isNoteOn (1, 62));
    EXPECT_TRUE (state.isNoteOn (1, 65));
    EXPECT_FALSE (state.isNoteOn (1, 64));
    EXPECT_FALSE (state.isNoteOn (1, 57));

    // Under the pointer: an unselected white key grey (182), a selected one the accent
    // lightened twice.
    moveTo (onScreen (64));
    pump (100);
    auto image = keyboard.createComponentSnapshot (keyboard.getLocalBounds());
    EXPECT_EQ (pixelOfKey (image, 64), juce::Colour (182, 182, 182));
    EXPECT_EQ (pixelOfKey (image, 62), getThemeColour (42));

    moveTo (onScreen (62));
    pump (100);
    image = keyboard.createComponentSnapshot (keyboard.getLocalBounds());
    const auto twice = MidiNoteSelectorComponent::lightenedForHover (MidiNoteSelectorComponent::lightenedForHover (getThemeColour (42)));
    EXPECT_NE (twice, getThemeColour (42));
    EXPECT_EQ (pixelOfKey (image, 62), twice);
    EXPECT_EQ (pixelOfKey (image, 64), juce::Colours::white);
    saveSnapshot (image, "MidiNoteSelector-hover");

    keyboard.removeFromDesktop();
}
