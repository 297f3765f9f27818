/*
 * Checks the selector that offers the instrument kinds: its layout, and what a pick does to the
 * scene's tree, the canvas, the selection and the undo history. The tests that pick an option bind
 * an arrangement first, click through a shared helper that also pumps messages, and then compare
 * the tree with the nodes on the canvas. The edge cases are an arrangement without scenes, a
 * reloaded project and a scene that has no instrument list.
 */
#include "support/Snapshots.h"
#include "ui/scene/SceneEditorTestSupport.h"

#include "ui/instruments/InstrumentSelectorComponent.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class InstrumentSelectorTest : public SceneEditorTest
    {
    protected:
        /** Clicks the option of that label, as the user does, and lets the click run. */
        static void choose (InstrumentSelectorComponent& selector, const juce::String& label)
        {
            // triggerClick only posts the click, so nothing happens to the selector during this
            // loop; the pump below runs it. The selector is not touched after that, because a
            // click may close the box that owns it. A label that matches no option clicks nothing.
            for (auto* option : selector.options)
                if (option->label.getText() == label)
                    option->button.triggerClick();
            pump (30);
        }

        static juce::CallOutBox* openCallOutBox()
        {
            // With no parent component the box is a desktop window of its own, so it is searched
            // for there. The pointer is not owned and goes stale once the box closes.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                    return box;
            return nullptr;
        }

        int numInstruments (int scene = 0)   { return list ("INSTRUMENTLIST", scene).getNumChildren(); }
    };
}

TEST_F (InstrumentSelectorTest, TwoOptionsInARowWithTheirIconsAndLabels)
{
    auto selector = InstrumentSelectorComponent::createWithAllKinds();
    ASSERT_EQ (selector->options.size(), 2);
    EXPECT_EQ (selector->getWidth(), 160);
    EXPECT_EQ (selector->getHeight(), 100);

    // The row order is not the type order: Note Matrix stands first with type 1, Chord Machine
    // second with type 0.
    const struct { const char* label; int type; const char* icon; } expected[] = {
        { "Note Matrix", 1, "note-matrix" }, { "Chord Machine", 0, "chord-machine" } };
    for (int i = 0; i < 2; ++i)
    {
        auto& option = *selector->options[i];
        EXPECT_EQ (option.label.getText(), expected[i].label);
        EXPECT_EQ (option.typeIndex, expected[i].type);
        EXPECT_TRUE (option.isVisible());
        EXPECT_EQ (option.getParentComponent(), selector.get());
        EXPECT_EQ (option.getBounds().getY(), 15);
        EXPECT_EQ (option.getBounds().getWidth(), 80);
        EXPECT_EQ (option.getBounds().getHeight(), 80);
        // The 50 px button is centred in its 80 px option (15 + 50 + 15), and the label ends at
        // the option's lower edge (55 + 25 = 80). Two options fill the selector's width of 160.
        EXPECT_EQ (option.button.getBounds(), juce::Rectangle<int> (15, 0, 50, 50));
        EXPECT_EQ (option.label.getBounds(), juce::Rectangle<int> (0, 55, 80, 25));
        EXPECT_TRUE (option.button.noBackground);
        EXPECT_EQ (option.label.getFont().getHeight(), 11.0f);
        EXPECT_TRUE (option.label.getFont().isBold());
    }
    EXPECT_EQ (selector->options[1]->getX(), selector->options[0]->getRight());

    // Type 2 still has a name, though no option offers it.
    EXPECT_EQ (InstrumentOption::typeForIndex (2), "NOTEMATRIXLEGACY");

    // Label colours per theme; PNGs of both.
    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (*selector, 160, 100, theme);
        saveSnapshot (image, juce::String ("instrument-selector-") + (theme == 0 ? "dark" : "light"));
        EXPECT_EQ (selector->options[0]->label.findColour (juce::Label::textColourId), getThemeColour (theme == 1 ? 41 : 20));
    }
}

TEST_F (InstrumentSelectorTest, AnEmptyArrangementGetsASceneFirstAndOneUndoTakesTheInstrumentAway)
{
    bind (1);
    Arrangement::removeScene (arrangementTree(), 0);   // the user removed the last scene
    pump (20);
    ASSERT_EQ (arrangementTree().getNumChildren(), 0);
    ASSERT_EQ (arrangements->getCurrentArrangement().getNumScenes(), 0);
    // Reset after the scene's removal, so the check for 0 further down covers only the pick and
    // the scene switch that follows it.
    inspectorCleared = 0;

    auto selector = InstrumentSelectorComponent::createWithAllKinds();
    choose (*selector, "Chord Machine");

    ASSERT_EQ (arrangementTree().getNumChildren(), 1);
    EXPECT_EQ ((int) arrangementTree()["CurrentScene"], 0);
    // ValueTree equality compares identity, not contents: the manager must be on this very scene,
    // not on an equal copy.
    EXPECT_EQ (arrangements->getCurrentSceneTree(), sceneTree (0));
    ASSERT_EQ (numInstruments(), 1);
    auto instrument = list ("INSTRUMENTLIST").getChild (0);
    EXPECT_EQ (instrument["Type"].toString(), "CHORDMACHINE");
    EXPECT_TRUE (instrument.hasProperty ("LabelColour"));   // completed by the chord machine
    EXPECT_NE (arrangements->getCurrentArrangement().findInstrument (instrument), nullptr);

    // The new scene's canvas shows it selected: the switch to the new scene, which the
    // view finishes later, leaves it so.
    pump (30);
    ASSERT_EQ (canvas().getNumInstruments(), 1);
    EXPECT_TRUE (SelectableComponent::isSelected (canvas().getInstrument (0)));
    EXPECT_EQ (inspectorCleared, 0);

    EXPECT_EQ (undo->getUndoDescription(), "Add Instrument");
    undo->undo();
    EXPECT_EQ (numInstruments(), 0);
    EXPECT_EQ (canvas().getNumInstruments(), 0);
    EXPECT_EQ (arrangementTree().getNumChildren(), 1);   // the scene was not part of the step
}

TEST_F (InstrumentSelectorTest, TwoAddsGiveTwoNodesTheNewerSelectedAndALoadSelectsNone)
{
    bind (1);
    // The temporary selector lives until the whole statement ends, so it still exists while choose
    // pumps and the click runs.
    choose (*InstrumentSelectorComponent::createWithAllKinds(), "Note Matrix");
    choose (*InstrumentSelectorComponent::createWithAllKinds(), "Chord Machine");

    ASSERT_EQ (canvas().getNumInstruments(), 2);
    EXPECT_EQ (list ("INSTRUMENTLIST").getChild (0)["Type"].toString(), "NOTEMATRIX");
    EXPECT_EQ (list ("INSTRUMENTLIST").getChild (1)["Type"].toString(), "CHORDMACHINE");
    EXPECT_FALSE (SelectableComponent::isSelected (canvas().getInstrument (0)));
    EXPECT_TRUE (SelectableComponent::isSelected (canvas().getInstrument (1)));
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 1);
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (canvas().getInstrument (1)));

    // Loading the project again (the nodes are made by a rebuild) selects nothing.
    juce::ValueTree loaded ("ARRANGEMENTMANAGER");
    // A tree can have only one parent, so the loaded root takes a deep copy. It is made while the
    // old root is still in place; then the root is swapped, the manager gets it, and the view is
    // set last.
    loaded.appendChild (arrangementTree().createCopy(), nullptr);
    project.removeChild (root, nullptr);
    root = loaded;
    project.appendChild (root, nullptr);
    arrangements->setValueTree (root);
    view->setArrangement (arrangementTree());
    pump (30);
    ASSERT_EQ (canvas().getNumInstruments(), 2);
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);

    // Nor does a rebuild of the canvas.
    SelectableComponent::selectOnly (canvas().getInstrument (0));
    // A node was selected just before, so the 0 below shows that the rebuild dropped the
    // selection, not that there was none.
    canvas().rebuildNodes();
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
}

TEST_F (InstrumentSelectorTest, ASceneWithoutInstrumentListGetsNothingAndTheBoxStillCloses)
{
    bind (1);
    sceneTree().removeChild (list ("INSTRUMENTLIST"), nullptr);
    ASSERT_FALSE (list ("INSTRUMENTLIST").isValid());

    auto selector = InstrumentSelectorComponent::createWithAllKinds();
    // The box takes ownership on launch, so this plain pointer is kept to reach the options and is
    // valid only while the box is open.
    auto* shown = selector.get();
    juce::CallOutBox::launchAsynchronously (std::move (selector), { 100, 100, 30, 30 }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return openCallOutBox() != nullptr; }));

    // Another button's click is not the option's.
    juce::TextButton other;
    shown->options[0]->buttonClicked (&other);
    EXPECT_NE (openCallOutBox(), nullptr);

    choose (*shown, "Note Matrix");
    // Closing may take further messages, so this polls instead of checking once.
    EXPECT_TRUE (pumpUntil ([] { return openCallOutBox() == nullptr; }));
    // The pick neither creates the missing list nor leaves an undo step behind.
    EXPECT_FALSE (list ("INSTRUMENTLIST").isValid());
    EXPECT_EQ (canvas().getNumInstruments(), 0);
    EXPECT_FALSE (undo->canUndo());
}
