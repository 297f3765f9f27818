#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/scene/SceneEditorTestSupport.h"

#include "model/PaletteColours.h"
#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/instruments/InstrumentEditors.h"
#include "ui/instruments/NoteMatrixInspectorComponent.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class InstrumentNodeTest : public SceneEditorTest
    {
    protected:
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            registerInstrumentEditors();
            SelectableComponent::copiedColour = 0;
            bind();
        }

        juce::ValueTree addKind (const juce::String& type, const juce::String& name, const juce::String& colour = "ff3366cc")
        {
            juce::ValueTree t ("INSTRUMENT", { { "Type", type }, { "Name", name }, { "LabelColour", colour } });
            list ("INSTRUMENTLIST").appendChild (t, nullptr);
            return t;
        }

        InstrumentComponent& node (int i)   { return *canvas().getInstrument (i); }

        void rightClick (InstrumentComponent& n, juce::ModifierKeys mods = juce::ModifierKeys::rightButtonModifier)
        {
            n.mouseDown (mouseAt (n, { 100, 80 }, mods));
            EXPECT_TRUE (prompts.deliverMenuAnswers());   // a menu answers by a later message
        }

        static juce::Colour pixel (InstrumentComponent& n, int x, int y)
        {
            return n.createComponentSnapshot (n.getLocalBounds()).getPixelAt (x, y);
        }

        static bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
        {
            return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
                && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
        }

        static juce::uint32 colourOf (const juce::ValueTree& t)   { return juce::Colour::fromString (t["LabelColour"].toString()).getARGB(); }

        ScriptedPrompts prompts;
    };
}

TEST_F (InstrumentNodeTest, RowsGradientAndSelectedOutline)
{
    addKind ("CHORDMACHINE", "Bass");
    auto& n = node (0);
    ASSERT_EQ (n.getBounds().getWidth(), 200);
    ASSERT_EQ (n.getHeight(), 90);

    // Rows inside an 8 px margin (W = 184): icon, channel, power; port label and box, solo; name.
    EXPECT_EQ (n.icon.getBounds(), juce::Rectangle<int> (8, 8, 20, 20));
    EXPECT_EQ (n.midiChannelBox.getBounds(), juce::Rectangle<int> (36, 8, 128, 20));
    EXPECT_EQ (n.powerButton.getBounds(), juce::Rectangle<int> (174, 10, 16, 16));
    EXPECT_EQ (n.soloButton.getBounds(), juce::Rectangle<int> (174, 38, 16, 16));
    EXPECT_EQ (n.portLabel.getBounds(), juce::Rectangle<int> (36, 36, 60, 20));
    EXPECT_EQ (n.portBox.getBounds(), juce::Rectangle<int> (96, 36, 68, 20));
    EXPECT_EQ (n.nameLabel.getBounds(), juce::Rectangle<int> (36, 64, 128, 16));

    // A narrow node clips every size at zero.
    n.setSize (40, 30);
    EXPECT_EQ (n.midiChannelBox.getWidth(), 0);
    EXPECT_EQ (n.nameLabel.getHeight(), 0);
    n.setSize (200, 90);

    // The gradient runs from the colour at the top left to its hue turned by -0.05.
    SelectableComponent::deselectAll();
    const auto colour = juce::Colour (0xff3366cc);
    EXPECT_TRUE (near (pixel (n, 3, 3), colour)) << pixel (n, 3, 3).toString();
    EXPECT_TRUE (near (pixel (n, 196, 86), colour.withRotatedHue (-0.05f), 8)) << pixel (n, 196, 86).toString();
    EXPECT_TRUE (near (pixel (n, 1, 45), pixel (n, 3, 45)));

    // Selected: the accent outline, two pixels wide, one in from the edge.
    SelectableComponent::selectOnly (&n);
    EXPECT_TRUE (near (pixel (n, 1, 45), getThemeColour (42))) << pixel (n, 1, 45).toString();
    EXPECT_TRUE (near (pixel (n, 4, 45), pixel (n, 5, 45)));

    // A "LabelColour" written elsewhere is read and painted at once.
    list ("INSTRUMENTLIST").getChild (0).setProperty ("LabelColour", "ff20b040", nullptr);
    EXPECT_EQ (n.getColour().getARGB(), 0xff20b040u);
    EXPECT_TRUE (near (pixel (n, 20, 50), juce::Colour (0xff20b040), 12)) << pixel (n, 20, 50).toString();
}

TEST_F (InstrumentNodeTest, NameChannelPortSoloAndMuteEditTheTreeWithoutUndo)
{
    auto bass = addKind ("CHORDMACHINE", "Bass");
    auto lead = addKind ("NOTEMATRIX", "Keys");
    auto& chords = node (0);
    auto& notes = node (1);

    EXPECT_EQ (chords.getTooltip(), "Chord Machine: Bass");
    EXPECT_EQ (chords.getTitle(), "Chord Machine: Bass");
    EXPECT_EQ (notes.getTooltip(), "Note Matrix: Keys");
    undo->clearUndoHistory();

    // Renaming in the label: the tree at once, the tooltip after it, no undo step.
    notes.nameLabel.setText ("Lead", juce::sendNotificationSync);
    EXPECT_EQ (lead["Name"].toString(), "Lead");
    EXPECT_EQ (notes.getTooltip(), "Note Matrix: Lead");
    EXPECT_EQ (notes.nameLabel.getDescription(), "Instrument Name: Lead");
    EXPECT_FALSE (undo->canUndo());

    // Channel: 1-16 select their item, anything else none; a pick writes the number.
    bass.setProperty ("MidiChannel", 5, nullptr);
    pump (20);   // bound values tell their controls asynchronously
    EXPECT_EQ (chords.midiChannelBox.getSelectedId(), 5);
    EXPECT_EQ (chords.midiChannelBox.getText(), "MIDI Channel 5");
    bass.setProperty ("MidiChannel", 17, nullptr);
    pump (20);
    EXPECT_EQ (chords.midiChannelBox.getSelectedId(), 0);
    EXPECT_EQ (chords.midiChannelBox.getText(), "");
    chords.midiChannelBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) bass["MidiChannel"], 3);

    // Port, solo and mute follow both ways.
    bass.setProperty ("MidiOutputPort", "Synth In", nullptr);
    pump (20);
    EXPECT_EQ (chords.portBox.portName.toString(), "Synth In");
    chords.soloButton.triggerClick();
    chords.powerButton.triggerClick();
    pump (30);
    EXPECT_TRUE ((bool) bass["Solo"]);
    EXPECT_TRUE ((bool) bass["Mute"]);
    bass.setProperty ("Mute", false, nullptr);
    pump (20);
    EXPECT_FALSE (chords.powerButton.getToggleState());
    EXPECT_FALSE (undo->canUndo());
}

TEST_F (InstrumentNodeTest, AClickShowsTheKindsInspectorAndOtherKindsHaveNone)
{
    addKind ("CHORDMACHINE", "Bass");
    addKind ("NOTEMATRIXLEGACY", "Old");
    addKind ("DRUMKIT", "Odd");   // no engine object: shown from a load, as here
    addKind ("NOTEMATRIX", "Keys");
    canvas().rebuildNodes();
    ASSERT_EQ (canvas().getNumInstruments(), 4);

    auto& chords = node (0);
    chords.mouseDown (mouseAt (chords, { 100, 80 }));
    EXPECT_TRUE (SelectableComponent::isSelected (&chords));
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (&chords));
    std::unique_ptr<juce::Component> page (chords.createInspector());
    EXPECT_NE (dynamic_cast<ChordMachineInspectorComponent*> (page.get()), nullptr);
    page.reset (node (3).createInspector());
    EXPECT_NE (dynamic_cast<NoteMatrixInspectorComponent*> (page.get()), nullptr);
    EXPECT_EQ (node (3).icon.iconName, "note-matrix");

    // A press on the name label reaches the node as well.
    SelectableComponent::deselectAll();
    lastInspected = nullptr;
    chords.mouseDown (mouseAt (chords.nameLabel, { 5, 5 }));
    EXPECT_TRUE (SelectableComponent::isSelected (&chords));
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (&chords));

    // The legacy note matrix and an unknown kind: no type name, no icon, no inspector, yet
    // the node still edits the tree.
    for (int i : { 1, 2 })
    {
        auto& other = node (i);
        EXPECT_TRUE (other.getTypeName().isEmpty());
        EXPECT_TRUE (other.icon.iconName.isEmpty());
        EXPECT_EQ (std::unique_ptr<juce::Component> (other.createInspector()), nullptr);
        other.mouseDown (mouseAt (other, { 100, 80 }));
        EXPECT_TRUE (SelectableComponent::isSelected (&other));
    }

    // Shown in the window's container, the legacy note matrix brings no page.
    auto* container = InspectorContainerComponent::getInstance();
    container->showInspector (chords);
    EXPECT_NE (container->getCurrentInspector(), nullptr);
    container->showInspector (node (1));
    EXPECT_EQ (container->getCurrentInspector(), nullptr);
    InspectorContainerComponent::deleteInstance();
}

TEST_F (InstrumentNodeTest, MenuOnTheSelectionWithCopyPasteColourAndThePalette)
{
    auto a = addKind ("CHORDMACHINE", "A", "ff112233");
    auto b = addKind ("NOTEMATRIX", "B", "ff445566");
    auto input = addInput (7);
    input.setProperty ("LabelColour", "ff778899", nullptr);
    pump (20);
    auto& first = node (0);
    auto& second = node (1);
    undo->clearUndoHistory();

    // Paste Colour before any Copy Colour changes nothing; a right click on an unselected
    // node selects it alone.
    SelectableComponent::selectOnly (&first);
    prompts.answerMenu (6);
    rightClick (second);
    const auto menus = prompts.shownOfKind ("menu");
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0].text, "1 Copy\n2 Cut\n3 Duplicate\n4 Delete\n5 Copy Colour\n6 Paste Colour\n7 Colour Selector");
    EXPECT_TRUE (SelectableComponent::isSelected (&second));
    EXPECT_FALSE (SelectableComponent::isSelected (&first));
    EXPECT_EQ (colourOf (b), 0xff445566u);
    EXPECT_FALSE (undo->canUndo());

    // Copy Colour (a ctrl click is a pop-up click too), then Paste Colour on a selection of
    // the other instrument and a mapping input: one undo step for both.
    prompts.answerMenu (5);
    rightClick (first, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (SelectableComponent::copiedColour, 0xff112233u);
    EXPECT_EQ (prompts.shownOfKind ("menu").size(), 2u);

    SelectableComponent::selectOnly (&second);
    SelectableComponent::addToSelection (canvas().getMappingInput (0));
    prompts.answerMenu (6);
    rightClick (second);
    EXPECT_EQ (colourOf (b), 0xff112233u);
    EXPECT_EQ (colourOf (input), 0xff112233u);
    EXPECT_EQ (colourOf (a), 0xff112233u);
    EXPECT_EQ (undo->getUndoDescription(), "Set colour of selected items");
    undo->undo();
    EXPECT_EQ (colourOf (b), 0xff445566u);
    EXPECT_EQ (colourOf (input), 0xff778899u);
    EXPECT_EQ (second.getColour().getARGB(), 0xff445566u);

    // A palette pick recolours the whole selection in one step as well.
    const auto pick = getPaletteBaseColour (4);
    prompts.answerMenu (7, pick);
    rightClick (second);
    EXPECT_EQ (colourOf (b), pick.getARGB());
    EXPECT_EQ (colourOf (input), pick.getARGB());
    EXPECT_EQ (second.getColour(), pick);
    undo->undo();
    EXPECT_EQ (colourOf (b), 0xff445566u);
    EXPECT_EQ (colourOf (input), 0xff778899u);

    // Delete acts on the selection.
    prompts.answerMenu (4);
    rightClick (second);
    EXPECT_EQ (list ("INSTRUMENTLIST").getNumChildren(), 1);
    EXPECT_EQ (list ("MAPPINGINPUTLIST").getNumChildren(), 0);
    EXPECT_EQ (canvas().getNumInstruments(), 1);
}

TEST_F (InstrumentNodeTest, AMenuAnsweredAfterItsNodeWentDoesNothing)
{
    auto a = addKind ("CHORDMACHINE", "A");
    addKind ("NOTEMATRIX", "B");
    pump (20);

    // The menu of A is open (Delete will be its answer) while A is removed; B is selected.
    prompts.answerMenu (4);
    node (0).mouseDown (mouseAt (node (0), { 100, 80 }, juce::ModifierKeys::rightButtonModifier));
    SelectableComponent::addToSelection (&node (1));
    list ("INSTRUMENTLIST").removeChild (a, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return canvas().getNumInstruments() == 1; }));

    ASSERT_TRUE (prompts.deliverMenuAnswers());
    EXPECT_EQ (list ("INSTRUMENTLIST").getNumChildren(), 1);
    EXPECT_EQ (canvas().getNumInstruments(), 1);
}

TEST_F (InstrumentNodeTest, SnapshotOfACanvasWithTwoNodesOneSelected)
{
    addKind ("CHORDMACHINE", "Bass", juce::Colour (getPaletteBaseColour (2)).toString());
    addKind ("NOTEMATRIX", "Melody", juce::Colour (getPaletteBaseColour (9)).toString());
    pump (20);
    SelectableComponent::selectOnly (&node (1));

    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (*view, 800, 300, theme);
        saveSnapshot (image, juce::String ("instrument-nodes-") + (theme == 0 ? "dark" : "light"));
        const auto origin = view->getLocalPoint (&node (1), juce::Point<int>());
        EXPECT_TRUE (near (image.getPixelAt (origin.x + 1, origin.y + 45), getThemeColour (42)));
    }
}
