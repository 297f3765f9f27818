/*
 * Opens the device output editors in real windows on an X display and works them with the real
 * pointer through xdotool. The first test opens the call-out of three colour editors in turn,
 * picks a colour in one of them and checks that its value tree is written once. The second drags
 * across an LED grid and compares the lit LEDs with the stored pattern. Input arrives as X events,
 * so both tests pump the message loop until an effect shows before they check it.
 */
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"

#include "devices/DeviceOutputValue.h"
#include "ui/devices/widgets/ColourDeviceOutputComponents.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    /** The three colour editors and a choice editor, one under the other, on the theme's background. */
    struct EditorSheet : juce::Component
    {
        EditorSheet()
        {
            for (auto* e : std::initializer_list<juce::Component*> { &plain, &fade, &gradient, &choice })
                addAndMakeVisible (e);
            // Comes after the children are added: setting the size calls resized(), which lays
            // them out.
            setSize (300, 200);
        }

        void paint (juce::Graphics& g) override   { g.fillAll (getThemeColour (28, 32)); }

        void resized() override
        {
            plain.setBounds (10, 10, 280, 20);
            fade.setBounds (10, 45, 280, 45);
            gradient.setBounds (10, 100, 280, 50);
            choice.setBounds (10, 165, 280, 20);
        }

        ColourSelectorDeviceOutputComponent plain;
        ColourSelectorWithParameterDeviceOutputComponent fade { "Fade Time (s)", 0.25 };
        ColourGradientDeviceOutputComponent gradient;
        MultipleChoiceMenuDeviceOutputComponent choice { { "Confirm", "Buzz", "Long" }, "Vibration" };
    };

    // Finds the call-out among the desktop's top-level components, so it works just for a box that
    // has its own window. Gives null when none is showing, which the loop below uses to see that a
    // box has closed.
    juce::CallOutBox* openCallOut()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                if (box->isShowing())
                    return box;
        return nullptr;
    }

    void click (juce::Point<int> p)
    {
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
    }

    // Captures the whole screen, because the call-out is a window of its own and would be absent
    // from a snapshot of the sheet. The old file is deleted first, so a failed capture cannot pass
    // off the previous picture as the new one.
    juce::Image screenshot (const TempFolder& folder)
    {
        auto file = folder / "screen.png";
        file.deleteFile();
        ChildProcess::run ({ "import", "-window", "root", file.getFullPathName().toStdString() }, 20000);
        return loadImage (file);
    }
}

TEST (ColourCallOutWindow, PickingAColourInTheCallOutWritesOnce)
{
    const auto display = ProcessDisplay::forThisProcess();
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    ScopedVorletLook look (0);
    TempFolder folder;

    juce::ValueTree plainTree ("DEVICEFEEDBACKOUTPUT"), fadeTree ("DEVICEFEEDBACKOUTPUT"),
                    gradientTree ("DEVICEFEEDBACKOUTPUT"), choiceTree ("DEVICEFEEDBACKOUTPUT");
    plainTree.setProperty ("OutputValue", "ff25cdbd", nullptr);
    fadeTree.setProperty ("OutputValue", DeviceOutputValue::fromColourAndNumber (juce::Colour (0xffea299a), 1.0f), nullptr);
    gradientTree.setProperty ("OutputValue", DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd),
                                                                                    juce::Colour (0xffea299a), 1.0f, 127.0f), nullptr);
    choiceTree.setProperty ("OutputValue", 1, nullptr);

    int plainWrites = 0;
    struct Counter : juce::ValueTree::Listener
    {
        explicit Counter (int& n) : count (n) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int& count;
    } counter (plainWrites);
    // Added after the starting value is set, so that write is not counted, but before the editor
    // gets the tree, so a write made while loading would be.
    plainTree.addListener (&counter);
    // Declared after the counter and therefore run before it is destroyed, also when an assertion
    // leaves the test early.
    ScopeExit stopCounting ([&] { plainTree.removeListener (&counter); });

    EditorSheet sheet;
    sheet.plain.setOutputTree (plainTree);
    sheet.fade.setOutputTree (fadeTree);
    sheet.gradient.setOutputTree (gradientTree);
    sheet.choice.setOutputTree (choiceTree);
    sheet.setTopLeftPosition (40, 40);
    sheet.addToDesktop (0);
    sheet.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return sheet.isShowing() && sheet.getPeer() != nullptr; }));
    pump (300);

    struct Target { juce::Button* button; const char* name; };
    const Target targets[] = { { &sheet.plain.colourButton, "colour-editor-callout" },
                               { &sheet.fade.colourButton, "colour-parameter-editor-callout" },
                               { &sheet.gradient.colourButton2, "gradient-editor-callout" } };

    // One call-out at a time: openCallOut() returns the first box it finds, so the previous one
    // has to be gone before the next click.
    for (auto& t : targets)
    {
        SCOPED_TRACE (t.name);
        click (t.button->getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([] { return openCallOut() != nullptr; }));
        pump (400);

        auto* box = openCallOut();
        auto shot = screenshot (folder);
        ASSERT_TRUE (shot.isValid());
        saveSnapshot (shot.getClippedImage (sheet.getScreenBounds().getUnion (box->getScreenBounds()).expanded (4)), t.name);

        if (t.button == &sheet.plain.colourButton)
        {
            // A click in the colour space picks a colour: one write, opaque, in the plain form.
            auto* selector = sheet.plain.getOpenSelector();
            ASSERT_NE (selector, nullptr);
            const auto space = selector->getScreenBounds();
            // The offset from the selector's top left corner must land in the colour space; a
            // change to the selector's layout may move it.
            click ({ space.getX() + 60, space.getY() + 200 });
            ASSERT_TRUE (pumpUntil ([&] { return plainWrites > 0; }));
            // The wait above ends at the first write. Pumping on gives a second one, for example
            // from the button's release, time to show up in the count.
            pump (300);
            EXPECT_EQ (plainWrites, 1);
            const auto written = plainTree["OutputValue"].toString();
            EXPECT_NE (written, "ff25cdbd");
            EXPECT_EQ (written.length(), 8);
            // Eight hex digits with alpha first, so a leading ff means opaque.
            EXPECT_TRUE (written.startsWith ("ff"));
            // The button must show the colour that was stored. getHexValue32() returns a signed
            // int, hence the cast before comparing.
            EXPECT_EQ (sheet.plain.colourButton.findColour (juce::TextButton::buttonColourId).getARGB(),
                       (juce::uint32) written.getHexValue32());
        }

        box->dismiss();
        // The box does not have to vanish within dismiss(), so its closing is awaited.
        ASSERT_TRUE (pumpUntil ([] { return openCallOut() == nullptr; }));
        pump (100);
    }

    saveSnapshot (screenshot (folder).getClippedImage (sheet.getScreenBounds()), "device-output-editors");
    // The fade editor's call-out was opened and closed without a pick, and the choice editor was
    // not touched: neither value may have changed.
    EXPECT_EQ (fadeTree["OutputValue"].toString(), DeviceOutputValue::fromColourAndNumber (juce::Colour (0xffea299a), 1.0f));
    EXPECT_EQ ((int) choiceTree["OutputValue"], 1);
}

#include "devices/drivers/GenkiWavePatterns.h"
#include "ui/devices/widgets/GenkiWaveLEDGridComponent.h"

TEST (LedGridWindow, ADragOnTheRealScreenPaintsTheLedsItCrosses)
{
    const auto display = ProcessDisplay::forThisProcess();
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    ScopedVorletLook look (0);
    GenkiWaveLEDGridComponent grid (GenkiWaveDigitPatterns, GenkiWaveShapeNames, GenkiWaveShapePatterns);
    juce::ValueTree tree ("DEVICEFEEDBACKOUTPUT");
    // 45 zeroed bytes, as many as the grid has LEDs, in JUCE's own base64 form, which
    // fromBase64Encoding() reads back at the end.
    tree.setProperty ("OutputValue", juce::MemoryBlock (45, true).toBase64Encoding(), nullptr);
    grid.setOutputTree (tree);
    grid.setSize (300, 60);
    grid.setTopLeftPosition (60, 60);
    grid.addToDesktop (0);
    grid.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return grid.isShowing() && grid.getPeer() != nullptr
                                         && ProcessDisplay::isOnScreen (grid); }));

    auto centreOf = [&] (int led) { return grid.leds[led]->getScreenBounds().getCentre(); };
    const auto from = centreOf (9), to = centreOf (13);   // row 1, LEDs 9 to 13
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (from.x), std::to_string (from.y), "mousedown", "1" });
    pump (100);
    // Small steps make the pointer pass over the LEDs in between instead of jumping to the last
    // one. The loop ends at most 3 pixels short of the centre of LED 13. The y stays at that of
    // LED 9, as both are in one row.
    for (int x = from.x; x <= to.x; x += 4)
    {
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (x), std::to_string (from.y) });
        pump (20);
    }
    ChildProcess::run ({ "xdotool", "mouseup", "1" });
    // LED 13 is the last one crossed, so once it is lit the earlier moves have been handled too.
    ASSERT_TRUE (pumpUntil ([&] { return grid.leds[13]->on; }));
    // The release seen too: a window closed before would leave JUCE holding the button down.
    ASSERT_TRUE (pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }));

    // Checks the whole grid: the five crossed LEDs are on and the other 40 are still off.
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ (grid.leds[i]->on, i >= 9 && i <= 13) << i;
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (tree["OutputValue"].toString()));
    // The drag must have reached the value tree as well as the display.
    EXPECT_EQ (stored, grid.getPattern());
}
