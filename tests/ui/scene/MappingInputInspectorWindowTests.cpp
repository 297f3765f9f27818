#include "RealPointer.h"
#include "SceneEditorTestSupport.h"

#include "support/ScriptedPrompts.h"

#include "model/InputCombination.h"
#include "model/Scene.h"
#include "model/SignalMonitor.h"
#include "ui/scene/MappingInputInspectorComponent.h"

using namespace vorlet::test;

namespace
{
    /** A stand-in for a device input list entry: dragging it starts the device list's drag. */
    struct DeviceInputSource : juce::Component
    {
        juce::var description;
        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colours::orange); }
        void mouseDrag (const juce::MouseEvent&) override
        {
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                if (! container->isDragAndDropActive())
                    container->startDragging (description, this);
        }
    };

    struct Host : juce::Component, juce::DragAndDropContainer
    {
        DeviceInputSource source;
        std::unique_ptr<MappingInputInspectorComponent> page;

        void resized() override
        {
            source.setBounds (10, 10, 80, 30);
            if (page != nullptr)
                page->setBounds (0, 60, getWidth(), getHeight() - 60);
        }
    };

    class MappingInputInspectorWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
        static juce::Point<int> centreOnScreen (juce::Component& c)
        {
            return c.getScreenBounds().getCentre();
        }

        ScriptedPrompts prompts;
    };
}

TEST_F (MappingInputInspectorWindowTest, DropDeleteWarpAndThresholdWithTheRealPointer)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    bind();
    SignalMonitor::getInstance().reset();

    auto glove = addFakeDevice ({ 1, 2, 3 });
    auto ring = addFakeDevice ({ 3 });
    for (auto* d : { glove.get(), ring.get() })
        DeviceManager::findDeviceTree (manager->getDeviceListTree(), d->getUniqueId())
            .setProperty ("UserDeviceName", d == glove.get() ? "Left Glove" : "Ring", nullptr);

    auto mapping = Scene::addMappingInput (sceneTree(), nullptr);
    mapping.setProperty ("Type", 1, nullptr);
    auto combination = mapping.getChildWithName ("INPUTCOMBINATION");
    InputCombination::addDeviceInput (combination, glove->getUniqueId(), "input1", 2);

    Host host;
    host.source.description = juce::Array<juce::var> { "DeviceInput", ring->getUniqueId(), 3, "input0", -1 };
    host.page = std::make_unique<MappingInputInspectorComponent> (mapping);
    host.addAndMakeVisible (host.source);
    host.addAndMakeVisible (*host.page);
    host.setBounds (0, 0, 1000, 340);
    host.addToDesktop (0);
    host.setVisible (true);
    // JUCE's isShowing() holds as soon as the window was asked for; the pointer acts only
    // once the X server shows it (before, a press lands on whatever lies under it).
    host.toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return host.isShowing() && ProcessDisplay::isOnScreen (host); }, 20000));

    auto& page = *host.page;
    auto& box = page.inputsPanel->getBox();
    ASSERT_EQ (box.getColumns().size(), 1u);

    // The ring's movement dragged from the list onto the box: a second column.
    dragFromTo (centreOnScreen (host.source), box.getScreenBounds().getTopLeft() + juce::Point<int> (180, 100));
    release();
    ASSERT_TRUE (pumpUntil ([&] { return combination.getNumChildren() == 2; }, 5000));
    EXPECT_EQ ((int) combination.getChild (1)["DeviceUniqueId"], ring->getUniqueId());
    ASSERT_EQ (box.getColumns().size(), 2u);

    // Click the glove's qualifier, then Delete with the box focused.
    DeviceInputComponent* qualifier = nullptr;
    for (auto& column : box.getColumns())
        if (column->getDeviceUniqueId() == glove->getUniqueId())
            qualifier = column->getRows()[0];
    ASSERT_NE (qualifier, nullptr);
    moveTo (centreOnScreen (*qualifier));
    xdotool ({ "click", "1" });
    // The key goes to the window holding the X server's focus: it waits until that is ours.
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false) && box.getSelection().getNumSelected() == 1
                                             && ProcessDisplay::hasKeyboardFocus (host); }, 3000));
    xdotool ({ "key", "Delete" });
    ASSERT_TRUE (pumpUntil ([&] { return combination.getNumChildren() == 1; }, 3000));
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], ring->getUniqueId());

    // Warp: a drag to the point at a quarter along the diagonal bends the curve to -0.5.
    auto& warp = page.movementPanel->warp;
    ASSERT_TRUE (warp.isShowing());
    const auto square = warp.getScreenBounds();
    dragFromTo (square.getCentre(), square.getTopLeft() + juce::Point<int> (square.getWidth() / 4, square.getHeight() / 4));
    release();
    EXPECT_NEAR ((double) mapping["WarpFactor"], -0.5, 0.05);
    saveSnapshot (host.createComponentSnapshot (host.getLocalBounds()), "mapping-input-page-window-warped");

    // The threshold line moves only once the threshold is on.
    auto& graph = page.movementPanel->graph;
    const auto before = (double) mapping["MovementThreshold"];
    const auto g = graph.getScreenBounds();
    dragFromTo (g.getCentre(), g.getCentre().withY (g.getY() + g.getHeight() / 4));
    release();
    EXPECT_EQ ((double) mapping["MovementThreshold"], before);

    moveTo (centreOnScreen (page.movementPanel->thresholdButton));
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return (bool) mapping["MovementThresholdEnabled"]; }, 3000));
    dragFromTo (g.getCentre(), g.getCentre().withY (g.getY() + g.getHeight() / 4));
    release();
    EXPECT_NEAR ((double) mapping["MovementThreshold"], 0.75, 0.05);
    dragFromTo (g.getCentre(), g.getCentre().withY (g.getY() - 40));
    release();
    EXPECT_EQ ((double) mapping["MovementThreshold"], 1.0);

    host.removeFromDesktop();
}
