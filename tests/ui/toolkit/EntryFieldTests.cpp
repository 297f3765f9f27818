/*
 * Feeds text to labels, text boxes, the IP address field and the number boxes as a finished edit
 * would, then compares the stored value, the text shown and the refusal message in a call-out box.
 * Table rows run in order on one field, so a row's expected result often depends on the row before
 * it. Typed text takes effect within the call, while a value assigned from outside reaches the
 * label through the message loop and needs a pump first. Call-outs live on the shared desktop, so
 * they are closed between rows and after each test. The first two tests cover colours instead,
 * partly by reading rendered pixels.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** The call-out boxes on the desktop: the refusal messages shown so far. */
    juce::StringArray openCallOutMessages()
    {
        juce::StringArray messages;
        auto& desktop = juce::Desktop::getInstance();
        // Only labels that are direct children of a box are found, so the result is one entry per
        // message, in desktop order.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                for (auto* child : box->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        messages.add (label->getText());
        return messages;
    }

    void closeCallOuts()
    {
        auto& desktop = juce::Desktop::getInstance();
        // Counts down so that a box leaving the desktop cannot shift the ones still to be visited.
        // JUCE removes a dismissed box later, from the message loop, hence the wait until no
        // message is left.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                box->dismiss();
        pumpUntil ([] { return openCallOutMessages().isEmpty(); }, 2000);
    }

    class EntryFieldTest : public VorletTest
    {
    protected:
        // A test may end with a refusal still showing, and the next test would count it. The boxes
        // go while `look` is still alive, since fixture members are destroyed after TearDown.
        void TearDown() override
        {
            closeCallOuts();
            VorletTest::TearDown();
        }

        ScopedVorletLook look;
    };

    /** Types `text` as a finished edit: what the label's editor does when editing ends. */
    void enter (juce::Label& label, const juce::String& text)
    {
        // The listeners run inside this call, so callers can check the result on the next line.
        // JUCE notifies them only if the text differs from the label's current text, so a case
        // must type something new to have any effect.
        label.setText (text, juce::sendNotificationSync);
    }

    //==============================================================================
    TEST_F (EntryFieldTest, LabelsFollowTheThemeAndTheBlackTextProperty)
    {
        RegularLabel regular;
        PanelLabel panel;
        EXPECT_EQ (argb (regular.findColour (juce::Label::textColourId)), 0xFFFFFFFFu);
        EXPECT_EQ (argb (panel.findColour (juce::Label::textColourId)), 0xFFD9D9D9u);
        EXPECT_FALSE (regular.isEditable());
        EXPECT_FLOAT_EQ (regular.getMinimumHorizontalScale(), 1.0f);

        regular.getProperties().set (alwaysBlackTextProperty, true);
        // Theme 0 is the dark one, where plain text is white, so black text here can only come
        // from the property.
        look.setTheme (0);
        repaintComponentTree (&regular);
        EXPECT_EQ (argb (regular.findColour (juce::Label::textColourId)), 0xFF000000u);

        regular.getProperties().remove (alwaysBlackTextProperty);
        repaintComponentTree (&regular);
        repaintComponentTree (&panel);
        EXPECT_EQ (argb (regular.findColour (juce::Label::textColourId)), 0xFFFFFFFFu);

        // The property was removed above, so this time the black comes from the light theme
        // itself.
        look.setTheme (1);
        repaintComponentTree (&regular);
        repaintComponentTree (&panel);
        EXPECT_EQ (argb (regular.findColour (juce::Label::textColourId)), 0xFF000000u);
        EXPECT_EQ (argb (panel.findColour (juce::Label::textColourId)), 0xFF42454Bu);

        BoldLabel bold;
        EXPECT_TRUE (bold.getFont().isBold());
    }

    TEST_F (EntryFieldTest, TextBoxStylesReadOnlyGreyAndNarrowBoxes)
    {
        TextBox outlined (TextBoxStyleOutlined);
        outlined.setText ("Glove", juce::dontSendNotification);
        EXPECT_TRUE (outlined.getFont().isItalic());
        EXPECT_EQ (argb (outlined.findColour (juce::Label::backgroundColourId)), 0x00000000u);
        EXPECT_EQ (argb (outlined.findColour (juce::Label::backgroundWhenEditingColourId)), 0xFF747474u);
        EXPECT_EQ (argb (outlined.findColour (juce::Label::outlineWhenEditingColourId)), 0xFFFBBB3Cu);

        TextBox primary (TextBoxStylePrimary);
        // The box holds no text, so the pixel at (4, 10) is pure fill and the one at (40, 0) lies
        // on the top outline. Alpha and colour of the outline are checked apart.
        auto image = renderSnapshot (primary, 80, 20, 0);
        EXPECT_EQ (argb (image.getPixelAt (4, 10)), 0xFF747474u);
        EXPECT_EQ (argb (image.getPixelAt (40, 0)) >> 24, 0xFFu);    // outline 28 along the top
        EXPECT_EQ (argb (image.getPixelAt (40, 0)) & 0xFFFFFF, 0xB6B6B6u);

        // Other styles keep what the box had.
        TextBox other ("Nonsense");
        other.setColour (juce::Label::backgroundColourId, juce::Colours::red);
        other.lookAndFeelChanged();
        EXPECT_EQ (other.findColour (juce::Label::backgroundColourId), juce::Colours::red);

        // Read-only text is grey in both themes; a 10-pixel box still draws its box.
        struct Pen : public TextBox
        {
            Pen() : TextBox (TextBoxStyleOutlined) {}
            juce::String getDisplayText() const override   { return "MMMMMMMMMMMMMMMM"; }
        } readOnly;
        readOnly.setEditable (false);
        for (int theme : { 0, 1 })
        {
            auto shot = renderSnapshot (readOnly, 120, 20, theme);
            int grey = 0;
            // The margins of 8 and 4 pixels keep the outline out of the count.
            for (int x = 8; x < 112; ++x)
                for (int y = 4; y < 16; ++y)
                {
                    // On the outlined style's transparent background every text pixel is grey.
                    auto c = shot.getPixelAt (x, y);
                    // Accepts red from 125 to 131 around 0x80, with blue equal to it. Faint glyph
                    // edges are skipped, because turning premultiplied pixels back into plain
                    // colours loses precision at low alpha.
                    grey += (c.getAlpha() > 40 && std::abs (c.getRed() - 0x80) <= 3 && c.getRed() == c.getBlue()) ? 1 : 0;
                }
            EXPECT_GT (grey, 20) << theme;
        }
        auto narrow = renderSnapshot (readOnly, 10, 20, 0);
        EXPECT_GT (narrow.getPixelAt (5, 0).getAlpha(), 0);    // the outline
        EXPECT_EQ (narrow.getPixelAt (5, 10).getAlpha(), 0);   // no text
    }

    //==============================================================================
    TEST_F (EntryFieldTest, IPAddressEntryTable)
    {
        IPAddressLabel<TextBox> field;
        field.setSize (120, 20);
        juce::Value stored ("10.0.0.1");
        // From here `stored` and the field share one value, so the test can read and write through
        // `stored`. JUCE calls the listeners inside referTo, which is why no pump is needed before
        // the next checks.
        field.value.referTo (stored);
        EXPECT_EQ (field.label.getText(), "10.0.0.1");
        EXPECT_EQ (field.lastValidText, "10.0.0.1");

        struct Case { const char* typed; bool accepted; };
        // Leading zeros are accepted. The refused rows have too few parts, an empty part, a number
        // above 255, letters, nothing at all, and too many parts.
        const Case cases[] = {
            { "192.168.1.10", true }, { "001.002.003.004", true },
            { "192.168.1", false }, { "1..2.3", false }, { "256.0.0.1", false }, { "abc.def.ghi.jkl", false },
            { "", false }, { "1.2.3.4.5", false },
        };

        juce::String last = "10.0.0.1";
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            enter (field.label, c.typed);
            if (c.accepted)
                last = c.typed;   // kept as typed

            EXPECT_EQ (stored.toString(), last);
            EXPECT_EQ (field.label.getText(), last);
            EXPECT_EQ (field.lastValidText, last);

            const auto messages = openCallOutMessages();
            if (c.accepted)
                EXPECT_TRUE (messages.isEmpty());
            else
                EXPECT_EQ (messages, juce::StringArray ("Must be a valid IP address"));
            closeCallOuts();
        }

        // Whatever the bound property holds is shown and becomes the fall-back.
        stored = "not an address";
        pump (30);
        EXPECT_EQ (field.label.getText(), "not an address");
        // The fall-back is restored without being tested itself, so a refused entry brings back
        // even text that is no address.
        enter (field.label, "300.1.1.1");
        EXPECT_EQ (field.label.getText(), "not an address");
        EXPECT_EQ (stored.toString(), "not an address");
    }

    //==============================================================================
    TEST_F (EntryFieldTest, IntegerEntryTable)
    {
        IntegerNumberBox box;
        box.setSize (60, 20);
        EXPECT_EQ (box.label.getText(), "");   // nothing shown until the value changes
        box.minimum = 1;
        box.maximum = 16;
        box.value = 5;
        pump (30);
        EXPECT_EQ (box.label.getText(), "5");

        struct Case { const char* typed; int stored; bool refused; };
        // `stored` is the value after the row, starting from 5. "0" is below 1 and leaves 5 with a
        // message; "007" gives 7; "-3" is refused and leaves 7. Empty text, a lone minus and "12a"
        // put the old value back silently, while numbers too large for an int are refused like any
        // other out of range.
        const Case cases[] = {
            { "0", 5, true }, { "007", 7, false }, { "-3", 7, true }, { "", 7, false }, { "-", 7, false },
            { "16", 16, false }, { "17", 16, true }, { "9999999999", 16, true }, { "-9999999999", 16, true },
            { "12a", 16, false },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            enter (box.label, c.typed);
            EXPECT_EQ ((int) box.value.getValue(), c.stored);
            // The label shows the stored number rather than the typed text, so "007" becomes "7".
            EXPECT_EQ (box.label.getText(), juce::String (c.stored));
            EXPECT_EQ (openCallOutMessages(), c.refused ? juce::StringArray ("Values must be between 1 and 16")
                                                        : juce::StringArray());
            closeCallOuts();
        }

        // A message set on the box replaces the one built from its limits.
        box.errorMessage = "MIDI channel values must be between 1 and 16";
        enter (box.label, "40");
        EXPECT_EQ (openCallOutMessages(), juce::StringArray (box.errorMessage));

        // An outside write is shown without a range test.
        box.value = 99;
        pump (30);
        EXPECT_EQ (box.label.getText(), "99");
    }

    TEST_F (EntryFieldTest, IntegerMinusZeroAndTheDefaultRange)
    {
        IntegerNumberBox box;
        box.value = 3;
        pump (30);
        // The box starts at 3, so reaching 0 shows that the entry was accepted, and the sign
        // disappears from the text.
        enter (box.label, "-0");
        EXPECT_EQ ((int) box.value.getValue(), 0);
        EXPECT_EQ (box.label.getText(), "0");

        enter (box.label, "2147483647");
        EXPECT_EQ ((int) box.value.getValue(), 2147483647);
        // One above the largest int is refused and must not wrap round to a negative number. The
        // message shows that a box without limits set covers the whole int range.
        enter (box.label, "2147483648");
        EXPECT_EQ ((int) box.value.getValue(), 2147483647);
        EXPECT_EQ (openCallOutMessages(), juce::StringArray ("Values must be between -2147483648 and 2147483647"));
    }

    TEST_F (EntryFieldTest, FloatEntryTable)
    {
        FloatNumberBox box;
        box.minimum = 0.0f;
        box.maximum = 1.0f;
        box.value = 0.75;
        pump (30);
        EXPECT_EQ (box.label.getText(), "0.75");

        struct Case { const char* typed; double stored; const char* shown; bool refused; };
        // Reading stops at the comma, so "1,5" becomes 1 and fits the range, whereas "1.5" is
        // refused and leaves 0.25. A lone point counts as 0, taking the value from 1 to 0 without
        // a message.
        const Case cases[] = {
            { "0.5", 0.5, "0.50", false }, { "+0.25", 0.25, "0.25", false }, { "1.5", 0.25, "0.25", true },
            { "1,5", 1.0, "1.00", false }, { ".", 0.0, "0.00", false }, { "-", 0.0, "0.00", false },
            { "-0.5", 0.0, "0.00", true }, { "", 0.0, "0.00", false },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            enter (box.label, c.typed);
            EXPECT_NEAR ((double) box.value.getValue(), c.stored, 1.0e-6);
            EXPECT_EQ (box.label.getText(), c.shown);
            EXPECT_EQ (openCallOutMessages(), c.refused ? juce::StringArray ("Values must be between 0 and 1")
                                                        : juce::StringArray());
            closeCallOuts();
        }

        // Zero places does not mean whole numbers: a third is shown with six decimals, where the
        // rows above had two.
        box.numberOfDecimalPlaces = 0;
        box.value = 1.0 / 3.0;
        pump (30);
        EXPECT_EQ (box.label.getText(), "0.333333");

        // Zero outside the range: a lone point is refused.
        box.minimum = 0.5f;
        box.maximum = 100.0f;
        enter (box.label, ".");
        EXPECT_EQ (openCallOutMessages(), juce::StringArray ("Values must be between 0.5 and 100"));

        FloatNumberBox wide;
        // Starting from 2 tells an accepted 1 apart from a refusal, which would have put 2 back.
        wide.value = 2.0;
        pump (30);
        enter (wide.label, "1e40");   // parses to 1, within the default range
        EXPECT_NEAR ((double) wide.value.getValue(), 1.0, 1.0e-6);
    }
}
