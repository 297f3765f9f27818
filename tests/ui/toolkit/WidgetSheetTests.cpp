/*
 * Sample widgets with fixed values share one component, which a single test draws in the dark and
 * then the light theme. The constructor sets the values, resized gives the places and paint fills
 * the ground behind them. The test runs the message loop before the first picture, saves one
 * picture per theme, and checks two state discs and three texts. The same sheet serves both
 * passes, so the second also shows that the texts survive a change of theme.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/MidiPortComboBox.h"
#include "ui/toolkit/NumberBoxes.h"
#include "ui/toolkit/StatusWidgets.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    /** One of every widget of the toolkit, for review in both themes. */
    class WidgetSheet : public juce::Component
    {
    public:
        WidgetSheet()
        {
            regular.setText ("Regular label", juce::dontSendNotification);
            bold.setText ("Bold label", juce::dontSendNotification);
            panel.setText ("Panel label", juce::dontSendNotification);
            textBox.setText ("Text box", juce::dontSendNotification);
            outlined.setText ("Outlined", juce::dontSendNotification);
            address.value = "192.168.1.10";
            integer.value = 12;
            decimal.value = 0.5;
            add.setButtonText ("Add");
            mute.setToggleState (true, juce::dontSendNotification);
            // The star is laid out in a unit square: with its centre at 0.5 and an outer radius of
            // 0.5, the tips stay between 0 and 1, and the button scales the path to its own size.
            legacy.iconPath.addStar ({ 0.5f, 0.5f }, 5, 0.2f, 0.5f);
            // Read once, so this is the colour of the theme in force when the sheet is built.
            legacy.iconColour = getThemeColour (42);
            battery.level = 0.8f;
            lowBattery.level = 0.2f;
            charging.isCharging = true;
            signal.setSignalStrength (0.5f);
            dial.setRange (0.0, 1.0);
            dial.setValue (0.4);
            midi.portName = "Vorlet";

            for (int i = 0; i < 5; ++i)
            {
                // The array owns these buttons; the sheet only lists them as children. State 3 is
                // the animated search, whose picture depends on the moment it is drawn.
                auto* s = states.add (new ConnectionStateButton());
                s->state = i;
                addAndMakeVisible (s);
            }

            // A widget added as a member also needs an entry here and bounds in resized, or it
            // does not appear in the pictures.
            for (auto* c : std::initializer_list<juce::Component*> { &regular, &bold, &panel, &textBox, &outlined, &address,
                                                                      &integer, &decimal, &add, &mute, &legacy, &toggle,
                                                                      &newVersion, &battery, &lowBattery, &charging, &signal,
                                                                      &dial, &midi })
                addAndMakeVisible (c);
        }

        void paint (juce::Graphics& g) override
        {
            // Looked up at each paint, so the ground follows the theme being drawn.
            g.fillAll (getThemeColour (27, 33));
        }

        // The rightmost widgets end at x 410 and the dial at y 190, which leaves a margin of 10 in
        // the 420 x 200 picture.
        void resized() override
        {
            regular.setBounds (10, 10, 120, 20);
            bold.setBounds (10, 35, 120, 20);
            panel.setBounds (10, 60, 120, 20);
            textBox.setBounds (140, 10, 120, 20);
            outlined.setBounds (140, 35, 120, 20);
            address.setBounds (140, 60, 120, 20);
            integer.setBounds (270, 10, 60, 20);
            decimal.setBounds (270, 35, 60, 20);
            midi.setBounds (270, 60, 140, 20);
            add.setBounds (10, 95, 100, 20);
            mute.setBounds (120, 95, 30, 30);
            legacy.setBounds (160, 95, 30, 30);
            toggle.setBounds (200, 95, 40, 20);
            newVersion.setBounds (250, 95, 160, 20);
            for (int i = 0; i < states.size(); ++i)
                states[i]->setBounds (10 + 30 * i, 140, 24, 24);
            battery.setBounds (170, 140, 12, 24);
            lowBattery.setBounds (190, 140, 12, 24);
            charging.setBounds (210, 140, 12, 24);
            signal.setBounds (230, 140, 24, 24);
            dial.setBounds (270, 120, 70, 70);
        }

        RegularLabel regular;
        BoldLabel bold;
        PanelLabel panel;
        TextBox textBox { TextBoxStylePrimary }, outlined { TextBoxStyleOutlined };
        IPAddressLabel<TextBox> address;
        IntegerNumberBox integer;
        FloatNumberBox decimal;
        IconButton add { "delete_24px", ButtonStylePrimary, 0.6f };
        IconButton mute { "solo", ButtonStylePrimaryMute, 0.6f };
        LegacyIconButton legacy;
        ThemeToggleButton toggle;
        NewVersionButton newVersion;
        juce::OwnedArray<ConnectionStateButton> states;
        BatteryMeterComponent battery, lowBattery, charging;
        SignalStrengthComponent signal;
        RotaryDial dial;
        MidiOutputComboBox midi;
    };

    TEST (WidgetSheet, EveryWidgetInBothThemes)
    {
        // The look comes before the sheet because the sheet's constructor already asks for a theme
        // colour, and it must outlive the widgets.
        ScopedVorletLook look;
        WidgetSheet sheet;
        pump (50);   // the values reach their widgets through the message loop

        for (int theme : { 0, 1 })
        {
            auto image = renderSnapshot (sheet, 420, 200, theme);
            saveSnapshot (image, theme == 1 ? "widget-sheet-light" : "widget-sheet-dark");
            // The disc of state i starts at x 10 + 30 * i, so x 12 and x 42 lie two pixels inside
            // the first two, at mid height (140 + 12).
            EXPECT_EQ (image.getPixelAt (12, 152).getARGB(), 0xFFF64747u);   // state 0: red disc
            EXPECT_EQ (image.getPixelAt (42, 152).getARGB(), 0xFF62D02Eu);   // state 1: green disc
            EXPECT_EQ (sheet.integer.label.getText(), "12");
            EXPECT_EQ (sheet.decimal.label.getText(), "0.50");
            EXPECT_EQ (sheet.address.label.getText(), "192.168.1.10");
        }
    }
}
