#include "RealPointer.h"
#include "SceneEditorTestSupport.h"

#include "support/OutputTestSupport.h"

#include "model/InputCombination.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    class CanvasWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
    };
}

TEST_F (CanvasWindowTest, CordLassoHighlightAndReorderDrivenWithTheRealPointer)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    RecordingOutputKind kind ("TESTOUTPUT");
    auto device = addFakeDevice (1);
    bind();

    auto in = addInput (1);
    addInput (3);
    auto combination = in.getChildWithName ("INPUTCOMBINATION");
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    auto out = addOutput (2);
    out.appendChild (juce::ValueTree ("TESTOUTPUT"), nullptr);
    ASSERT_TRUE (waitForDeviceJobs());

    view->setTopLeftPosition (0, 0);
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && view->getPeer() != nullptr; }));
    view->toFront (true);
    pump (200);

    auto& c = canvas();
    auto* inputNode = c.getMappingInput (0);
    auto* outputNode = c.getMappingOutput (0);

    // A cord from the input's send port to the output's receive port.
    auto* send = inputNode->getSendPort (0);
    auto* receive = outputNode->getReceivePort (0);
    dragFromTo (onScreen (c, send->getBounds().getCentre()), onScreen (c, receive->getBounds().getCentre() + juce::Point<int> (3, 8)));
    EXPECT_TRUE (c.isDraggingCord());
    release();
    ASSERT_TRUE (pumpUntil ([&] { return hasCord (1, 2); }, 5000));

    // A value of the fake device now reaches the recording output on the device-manager thread.
    ASSERT_TRUE (waitForDeviceJobs());
    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (waitFor ([&] { return kind.latest() != nullptr && ! kind.latest()->getValues().empty(); }, 5000));
    for (auto& sent : kind.latest()->getSent())
        EXPECT_NE (sent.thread, std::this_thread::get_id());

    // Lasso over both inputs from an empty spot of the canvas.
    SelectableComponent::deselectAll();
    dragFromTo (onScreen (c, { 200, 300 }), onScreen (c, { 100, 30 }));
    saveSnapshot (view->createComponentSnapshot (view->getLocalBounds()), "scene-canvas-lasso");
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 2);
    release();
    EXPECT_TRUE (SelectableComponent::isSelected (inputNode));

    // Alt-press on the second input dims the first input and the output; release restores them.
    auto* second = c.getMappingInput (1);
    dragFromTo (onScreen (c, second->getBounds().getCentre()), onScreen (c, second->getBounds().getCentre()), "alt");
    EXPECT_TRUE (pumpUntil ([&] { return inputNode->getAlpha() < 0.2f; }, 3000));
    EXPECT_LT (outputNode->getAlpha(), 0.2f);
    EXPECT_EQ (second->getAlpha(), 1.0f);
    release ("alt");
    EXPECT_TRUE (pumpUntil ([&] { return inputNode->getAlpha() == 1.0f && outputNode->getAlpha() == 1.0f; }, 3000));

    // Dragging the first input below the second reorders the column.
    dragFromTo (onScreen (c, inputNode->getBounds().getCentre()), onScreen (c, second->getBounds().getCentre() + juce::Point<int> (0, 10)));
    release();
    EXPECT_TRUE (pumpUntil ([&] { return (juce::int64) list ("MAPPINGINPUTLIST").getChild (0)["UniqueId"] == 3; }, 3000));
    EXPECT_EQ (c.getMappingInput (1), inputNode);

    view->removeFromDesktop();
}
