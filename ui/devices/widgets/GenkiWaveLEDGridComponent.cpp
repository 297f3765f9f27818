/*
 * Edits a pattern of 45 on/off bytes through a grid of LEDs. User actions (painting, the digit and
 * shape buttons, clearing) switch an LED and call its onChange, which leads through ledChanged to
 * the matching byte and a write of the whole pattern. setValue runs the other way: it decodes
 * stored text into the pattern and sets the LEDs without calling onChange. Both directions keep
 * LEDs and bytes in step, which later edits rely on because each write encodes all 45 bytes.
 */
#include "ui/devices/widgets/GenkiWaveLEDGridComponent.h"
#include "devices/BlockText.h"
#include "ui/toolkit/ThemeColours.h"

void GenkiLEDComponent::paint (juce::Graphics& g)
{
    g.fillAll (on ? juce::Colour (0xffffffff) : getThemeColour (23, 37));
}

//==============================================================================
GenkiWaveLEDGridComponent::GenkiWaveLEDGridComponent (std::vector<int> digitPatterns, juce::StringArray shapeNames,
                                                      std::vector<int> shapePatterns)
    : digits (std::move (digitPatterns)),
      shapes (std::move (shapePatterns))
{
    // The captured index is also the LED's byte in the pattern: row 2, column 3 is 2 x 9 + 3 = 21.
    for (int i = 0; i < numLeds; ++i)
    {
        auto* led = leds.add (new GenkiLEDComponent());
        addAndMakeVisible (led);
        led->onChange = [this, i] (bool on) { ledChanged (i, on); };
    }

    for (int d = 0; d < 10; ++d)
    {
        auto* b = digitButtons.add (new juce::TextButton (juce::String (d)));
        b->onClick = [this, d] { loadDigit (d); };
        addAndMakeVisible (b);
    }

    // A button passes on its position in the name list, so the names must be in the same order as
    // the patterns in the shape table.
    for (int s = 0; s < shapeNames.size(); ++s)
    {
        auto* b = shapeButtons.add (new juce::TextButton (shapeNames[s]));
        b->onClick = [this, s] { loadShape (s); };
        addAndMakeVisible (b);
    }

    clearButton.onClick = [this] { clear(); };
    addAndMakeVisible (clearButton);

    // The second argument zeroes the new bytes, matching LEDs that start switched off.
    pattern.setSize (numLeds, true);
    // The LEDs cover the grid and receive the mouse events themselves; listening to nested
    // children as well brings those events to mouseDrag and mouseUp here.
    addMouseListener (this, true);
}

GenkiWaveLEDGridComponent::~GenkiWaveLEDGridComponent()
{
    removeMouseListener (this);
}

void GenkiWaveLEDGridComponent::ledChanged (int index, bool on)
{
    if (showing || ! juce::isPositiveAndBelow (index, (int) pattern.getSize()))
        return;

    pattern[index] = (char) (on ? 1 : 0);
    writePattern();
}

void GenkiWaveLEDGridComponent::writePattern()
{
    writeValue (pattern.toBase64Encoding());
}

void GenkiWaveLEDGridComponent::setValue (const juce::var& value)
{
    juce::MemoryBlock decoded;
    // Text that fails to decode, or decodes to another length, becomes 45 zero bytes. The pattern
    // thus keeps the size that the loops index by.
    if (! BlockText::decode (value.toString(), decoded, numLeds) || decoded.getSize() != (size_t) numLeds)
        decoded.setSize (numLeds, true), decoded.fillWith (0);

    pattern = decoded;

    // Showing a value writes nothing: the LEDs follow without their change actions.
    const juce::ScopedValueSetter<bool> quiet (showing, true);
    for (int i = 0; i < numLeds; ++i)
    {
        const bool on = pattern[i] != 0;
        if (leds[i]->on != on)
        {
            leds[i]->on = on;
            leds[i]->repaint();
        }
    }

    resized();
    repaint();
}

void GenkiWaveLEDGridComponent::load (const std::vector<int>& table, int index)
{
    // The whole pattern must lie inside the table: index 9 needs 10 x 45 = 450 values. Otherwise
    // the grid stays as it is and nothing is written.
    if (index < 0 || (size_t) (index + 1) * numLeds > table.size())
        return;

    for (int i = 0; i < numLeds; ++i)
    {
        const bool on = table[(size_t) (index * numLeds + i)] != 0;
        auto* led = leds[i];
        if (led->on != on)
        {
            led->on = on;
            led->repaint();
            led->onChange (on);
        }
    }

    // Each LED that differed has already caused a write, so 12 changes make 13 in all. This last
    // one also writes when the loaded pattern equals the one shown.
    writePattern();
}

void GenkiWaveLEDGridComponent::loadDigit (int digit)   { load (digits, digit); }
void GenkiWaveLEDGridComponent::loadShape (int shape)   { load (shapes, shape); }

// Unlike load(), this has no closing write, so clearing a dark grid writes nothing.
void GenkiWaveLEDGridComponent::clear()
{
    for (auto* led : leds)
        if (led->on)
        {
            led->on = false;
            led->repaint();
            led->onChange (false);
        }
}

void GenkiWaveLEDGridComponent::paintAt (juce::Point<int> position)
{
    for (int i = 0; i < numLeds; ++i)
    {
        auto* led = leds[i];
        if (touched[(size_t) i] || ! led->getBounds().contains (position))
            continue;

        // Marked before the state is compared, so an LED the pointer returns to is left alone
        // until the gesture ends.
        touched[(size_t) i] = true;
        // The first LED reached sets the mode to the opposite of its own state. Starting on a lit
        // LED gives 2, so the drag turns lit LEDs off and passes over dark ones without a change.
        if (paintMode == 0)
            paintMode = led->on ? 2 : 1;

        const bool on = paintMode == 1;
        if (led->on != on)
        {
            led->on = on;
            led->repaint();
            led->onChange (on);
        }
    }
}

void GenkiWaveLEDGridComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The event may come from a child with its position in that child's coordinates, while paintAt
    // compares against LED bounds in this component's.
    paintAt (e.getEventRelativeTo (this).getPosition());
}

void GenkiWaveLEDGridComponent::mouseUp (const juce::MouseEvent& e)
{
    // A plain click has had no drag event, so its LED is painted here. Both resets below are
    // needed: touched LEDs would otherwise stay locked and the next gesture would inherit this
    // one's mode.
    if (! e.mouseWasDraggedSinceMouseDown())
        paintAt (e.getEventRelativeTo (this).getPosition());

    touched.fill (false);
    paintMode = 0;
}

void GenkiWaveLEDGridComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The grid is 9 x 10 + 8 x 2 = 106 px wide and c is the margin that centres it: 100 at width
    // 306, negative when the component is narrower than the grid.
    const int c = (W - 106) / 2;
    const int side = juce::jmin (H, 10);

    int x = c, y = 0;
    for (int i = 0; i < numLeds; ++i)
    {
        // A new row starts after every ninth LED. Five rows need 5 x 10 + 4 x 2 = 58 px; with less
        // height the gap shrinks first, and LEDs past the bottom get zero height.
        if (i > 0 && i % numColumns == 0)
        {
            x = c;
            y += side + juce::jmin (2, juce::jmax (0, H - y - side));
        }

        leds[i]->setBounds (x, y, side, juce::jmax (0, juce::jmin (side, H - y)));
        x += side + 2;
    }

    const int left = juce::jmax (c, 0);
    clearButton.setBounds (0, 0, left - juce::jmin (left, 10), juce::jmin (H, 15));

    // Digits: two rows of five in the left column, below "Clear".
    const float columnWidth = (float) (left - juce::jmin (left, 10));
    const float rowHeight = (float) juce::jmax (0, juce::jmin (H - 15 - 2, 15));
    // Five buttons and four 2 px gaps fill the column: a margin of 100 leaves 90 px, so each is
    // (90 - 8) / 5 = 16.4 px wide. Very narrow columns give 0, not a negative width.
    const float digitWidth = juce::jmax (0.0f, juce::jmin (columnWidth, (columnWidth - 8.0f) / 5.0f));
    for (int d = 0; d < digitButtons.size(); ++d)
    {
        const float bx = (float) (d % 5) * (digitWidth + 2.0f);
        // The integer division picks the row: digit 7 is column 2 of row 1, at y 17 + 17 = 34 with
        // full-height buttons.
        const float by = 17.0f + (float) (d / 5) * (rowHeight + 2.0f);
        digitButtons[d]->setBounds (juce::Rectangle<float> (bx, by, digitWidth, rowHeight).toNearestInt());
    }

    // Shapes: two per row in the right column.
    const int r = juce::jmin (W, W - c - 106);
    // With width 306 the right margin r is 100, so shapes start at x 216, 10 px from the grid, and
    // share 80 px: two of 39 px and a 2 px gap.
    const float shapeX = (float) (W - r + 10);
    const float shapeColumn = (float) juce::jmax (r - 20, 0);
    const float shapeWidth = juce::jmax (0.0f, juce::jmin (shapeColumn, (shapeColumn - 2.0f) * 0.5f));
    const float shapeHeight = (float) juce::jmin (H, 15);
    for (int s = 0; s < shapeButtons.size(); ++s)
    {
        const float bx = shapeX + (float) (s % 2) * (shapeWidth + 2.0f);
        const float by = (float) (s / 2) * (shapeHeight + 2.0f);
        shapeButtons[s]->setBounds (juce::Rectangle<float> (bx, by, shapeWidth, shapeHeight).toNearestInt());
    }
}
