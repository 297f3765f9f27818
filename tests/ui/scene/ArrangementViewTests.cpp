/*
 * Drives the arrangement view through its value tree and through simulated mouse events, then
 * compares component state and rendered pixels with what the tree holds. Scenes are appended,
 * moved, removed or made current in the tree, and the checks look at which canvas the viewport
 * shows and whether its nodes stay with it. Colours are sampled from snapshots at fixed positions,
 * so a change of view size or layout moves the points that matter. Selection is reached through
 * static calls on SelectableComponent, so it is shared between canvases instead of belonging to
 * one.
 */
#include "SceneEditorTestSupport.h"

#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class ArrangementViewTest : public SceneEditorTest {};

    // Compares the three colour channels one by one and ignores alpha. The limit is inclusive:
    // with the default of 6, channel values 100 and 106 match while 100 and 107 do not.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The right and bottom edges are exclusive, so a 60 by 60 area tests 3600 pixels. An empty
    // area gives 0.
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour))
                    ++n;
        return n;
    }
}

//==============================================================================
TEST_F (ArrangementViewTest, WithoutScenesOnlyTheHintShowsAndANewSceneBringsItsEmptyCanvas)
{
    juce::ValueTree arrangement ("ARRANGEMENT", { { "CurrentScene", 0 } });
    ArrangementComponent v;
    v.setArrangement (arrangement);
    v.setSize (800, 600);
    EXPECT_TRUE (v.getHintLabel().isVisible());
    EXPECT_EQ (v.getHintLabel().getBounds(), juce::Rectangle<int> (220, 190, 800, 50));
    EXPECT_EQ (v.getHintLabel().getText(), "Add a scene using the \"+\" button at the top of the Scenes panel in the sidebar");

    auto scene = makeScene ("S1");
    arrangement.appendChild (scene, nullptr);
    // Calls the tree's listeners as if this property had changed, without storing a value. The
    // canvas checks below hold after both the append and this message.
    scene.sendPropertyChangeMessage ("NODECREATED");
    ASSERT_EQ (v.getNumSceneComponents(), 1);
    EXPECT_FALSE (v.getHintLabel().isVisible());
    EXPECT_EQ (v.getViewport().getViewedComponent(), v.getSceneComponent (0));
    EXPECT_TRUE (v.getSceneComponent (0)->isVisible());

    // The empty-scene icon is drawn in the middle in theme colour 36 (dark) / 25 (light).
    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (v, 800, 600, theme);
        const auto hintColour = getThemeColour (theme == 1 ? 25 : 36);
        // The box spans x 370 to 429 and y 255 to 314, around the middle of the 800 wide view. The
        // icon need not fill it: more than 100 of the 3600 pixels must match.
        EXPECT_GT (countPixels (image, { 370, 255, 60, 60 }, hintColour), 100) << theme;
        EXPECT_TRUE (near (image.getPixelAt (5, 300), getThemeColour (theme == 1 ? 27 : 33))) << theme;
    }

    // A current scene outside the list shows no canvas and no hint.
    arrangement.setProperty ("CurrentScene", 3, nullptr);
    v.resized();
    auto image = renderSnapshot (v, 800, 600, 0);
    EXPECT_EQ (countPixels (image, { 370, 255, 60, 60 }, getThemeColour (36)), 0);
}

TEST_F (ArrangementViewTest, ASceneSwitchShowsTheOtherCanvasClosesTheInspectorAndClearsTheSelection)
{
    bind (2);
    addInput (1, 0);
    addInput (2, 1);
    // Both pointers are taken before the switch, so the comparisons afterwards show that the same
    // canvases are swapped in the viewport and not rebuilt.
    auto* first = view->getSceneComponent (0);
    auto* second = view->getSceneComponent (1);
    ASSERT_EQ (view->getCurrentSceneComponent(), first);
    SelectableComponent::selectOnly (first->getMappingInput (0));

    arrangements->getCurrentArrangement().setCurrentActiveScene (1);
    ASSERT_TRUE (pumpUntil ([&] { return inspectorCleared > 0; }, 3000));
    EXPECT_EQ (view->getViewport().getViewedComponent(), second);
    EXPECT_TRUE (second->isVisible());
    EXPECT_FALSE (first->isVisible());
    EXPECT_EQ (first->getNumMappingInputs(), 1);    // kept with its nodes
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
}

TEST_F (ArrangementViewTest, RemovingAndReorderingScenesFollowTheTree)
{
    bind (3);
    addInput (1, 2);
    ASSERT_EQ (view->getNumSceneComponents(), 3);

    // Moves the last scene to the front, giving S3 followed by the two others. The input was added
    // to the scene at index 2, so finding it under index 0 shows that the nodes travelled with
    // their scene.
    arrangementTree().moveChild (2, 0, nullptr);
    ASSERT_EQ (view->getNumSceneComponents(), 3);
    EXPECT_EQ (view->getSceneComponent (0)->getSceneTree()["Title"].toString(), "S3");
    EXPECT_EQ (view->getSceneComponent (0)->getNumMappingInputs(), 1);
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);

    // The handle is kept before the removal because the tree can't be reached by index afterwards;
    // holding it also keeps the detached node alive for the call below.
    auto removed = arrangementTree().getChild (1);
    arrangementTree().removeChild (1, nullptr);
    EXPECT_EQ (view->getNumSceneComponents(), 2);
    view->removeSceneComponent (removed);     // no canvas for it any more: nothing happens
    EXPECT_EQ (view->getNumSceneComponents(), 2);
}

//==============================================================================
TEST_F (ArrangementViewTest, CanvasPixelsChosenCordInvalidMarkerAndDimmedNodes)
{
    bind();
    auto& c = canvas();
    addInput (1);
    addInput (3);
    addOutput (2);
    addOutput (4);
    addProcessor (5, 120);
    addInstrument ("Chords");
    connect (1, 2);
    connect (3, 4);
    connect (3, 5);
    SelectableComponent::deselectAll();
    list ("MAPPINGINPUTLIST").getChild (0).getChildWithName ("INPUTCOMBINATION").setProperty ("Valid", false, nullptr);

    // A press and release without a drag picks a cord. The loop below shows which one: the cord at
    // y 138 takes colour 42 while the one at y 182 stays white.
    c.mouseDown (mouseAt (c, { 400, 145 }));
    c.mouseUp (mouseAt (c, { 400, 145 }, {}));
    ASSERT_NE (c.getSelectedCord(), nullptr);

    // The instrument row pushes the columns down by 100: cords at y 138 and 182.
    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (*view, 800, 700, theme);
        saveSnapshot (image, theme == 0 ? "scene-canvas-dark" : "scene-canvas-light");
        EXPECT_TRUE (near (image.getPixelAt (400, 138), getThemeColour (42))) << theme;
        EXPECT_TRUE (near (image.getPixelAt (400, 139), getThemeColour (42))) << theme;     // 4 wide
        EXPECT_TRUE (near (image.getPixelAt (400, 182), juce::Colours::white)) << theme;
        EXPECT_FALSE (near (image.getPixelAt (400, 184), juce::Colours::white)) << theme;  // 2 wide

        // The first input's combination is not valid: a red marker in its number strip.
        EXPECT_TRUE (near (image.getPixelAt (17, 138), juce::Colours::red)) << theme;
        EXPECT_FALSE (near (image.getPixelAt (17, 182), juce::Colours::red)) << theme;
    }

    // Alt-press on the second input: the first input's cord fades to 0.1 over the background.
    auto* pressed = c.getMappingInput (1);
    pressed->mouseDown (mouseAt (*pressed, { 50, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    auto dimmed = renderSnapshot (*view, 800, 700, 0);
    saveSnapshot (dimmed, "scene-canvas-signal-path");
    const auto background = getThemeColour (33);
    // The expected colour lies a tenth of the way from the background to colour 42: a background
    // channel of 40 and a cord channel of 240 would give 60. The tolerance is 8 here instead of 6.
    EXPECT_TRUE (near (dimmed.getPixelAt (400, 138), background.interpolatedWith (getThemeColour (42), 0.1f), 8));
    EXPECT_TRUE (near (dimmed.getPixelAt (400, 182), juce::Colours::white));
    pressed->mouseUp (mouseAt (*pressed, { 50, 10 }, juce::ModifierKeys::altModifier));
}

TEST_F (ArrangementViewTest, IndicatorColourGoesFrom23To44WithItsLevel)
{
    InputIndicatorComponent light;
    auto dark = renderSnapshot (light, 10, 10, 0);
    EXPECT_TRUE (near (dark.getPixelAt (5, 5), getThemeColour (23)));
    light.light();
    auto lit = renderSnapshot (light, 10, 10, 0);
    EXPECT_TRUE (near (lit.getPixelAt (5, 5), getThemeColour (44)));
    // Calling the timer callback directly makes one fade step without waiting for real time. That
    // step takes the light from colour 44 to halfway back to colour 23.
    light.timerCallback();
    auto half = renderSnapshot (light, 10, 10, 0);
    EXPECT_TRUE (near (half.getPixelAt (5, 5), getThemeColour (23).interpolatedWith (getThemeColour (44), 0.5f), 3));
}
