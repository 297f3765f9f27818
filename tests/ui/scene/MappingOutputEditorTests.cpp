/*
 * Drives mapping output nodes, their rows, menus and inspector with made-up mouse events, keys and
 * posted commands, then checks the scene's ValueTree, component bounds and scripted prompts. The
 * tree is the shared state: a test edits it and looks at the components, or acts on a component
 * and looks at the tree. bind() serves tests of the canvas, while bindWithContainer() also routes
 * clicks into the singleton inspector container. Menu answers are queued before the click that
 * opens the menu. Effects that go through the message loop are awaited with pumpUntil, and work on
 * the device thread with waitForDeviceJobs or waitFor.
 */
#include "SceneEditorTestSupport.h"

#include "support/OutputTestSupport.h"
#include "support/ScriptedPrompts.h"

#include "devices/DeviceManager.h"
#include "devices/OscOutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/MappingOutput.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/scene/MappingOutputInspectorComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    /** A fake device whose feedback summary is a plain component named after the output
        (a form of its own, whose maker the test registers), counted. */
    class SummaryDevice : public FakeDevice
    {
    public:
        using FakeDevice::FakeDevice;

        // The key shared by describeOutputSummary, which returns it as the form, and
        // addSummaryDevice, which registers a maker under it. If the two differed, the summary
        // would not reach the test's maker.
        static constexpr const char* summaryForm = "test-named-component";

        // Puts the output's identifier into the summary text, so that a test can tell from the
        // finished component which output was described.
        DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree&) override
        {
            ++made;
            return { summaryForm, outputId.toString() };
        }

        int made = 0;
    };

    // Registers the maker for the test's own form, then hands a ready-made device to the device
    // manager. The caller shares ownership and uses the device's unique id to point a feedback
    // output at it.
    std::shared_ptr<SummaryDevice> addSummaryDevice()
    {
        DeviceOutputViews::setSummaryMaker (SummaryDevice::summaryForm, [] (const DeviceOutputSummary& s, juce::ValueTree&)
        {
            // The text becomes the component's name and is not drawn, so an output "led" yields a
            // component whose getName() is "led".
            return std::make_unique<juce::Component> (s.text);
        });

        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", FakeDevice::typeName, nullptr);
        auto device = std::make_shared<SummaryDevice> (node, 1);
        DeviceManager::getInstance()->addCreatedDevice (device);
        return device;
    }

    /** The canvas, with its node inspectors shown in the one inspector container. */
    class MappingOutputEditorTest : public SceneEditorTest
    {
    protected:
        // The base fixture is set up first. The OSC kind registered here is process-wide state,
        // which is why TearDown replaces it.
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            OscOutputDevice::registerKind();
        }

        // Replaces the view that bind() made with one whose hooks reach the real inspector
        // container. The hooks capture this fixture, so the view must not outlive it.
        void bindWithContainer()
        {
            bind();
            SceneInspectorHooks real;
            // Still counts the calls, as well as passing the inspectable on. getInstance() creates
            // the container if there is none yet.
            real.showInspector = [this] (Inspectable& i) { ++inspectorShown; if (auto* c = InspectorContainerComponent::getInstance()) c->showInspector (i); };
            // Clearing must not bring a container into being, for instance while the fixture is
            // being torn down, so this asks for an existing one and does nothing on null.
            real.clearInspector = [] { if (auto* c = InspectorContainerComponent::getInstanceWithoutCreating()) c->clearInspector(); };
            view = std::make_unique<ArrangementComponent> (real);
            view->setArrangement (arrangementTree());
            view->setSize (800, 600);
            // The container is not on the desktop and gets no size from a parent, so its page
            // would have no room to lay out without this.
            InspectorContainerComponent::getInstance()->setSize (1000, 420);
        }

        // Undoes the set-up in reverse. The view goes before the container its hooks talk to, and
        // the base fixture goes last. Deleting the container is harmless in tests that never
        // created one, because JUCE's singleton then has nothing to delete.
        void TearDown() override
        {
            // Overwrites the entry made in SetUp with an empty one, so that the OSC kind does not
            // carry over into later tests.
            OutputDeviceFactory::registerKind ("OSCOUTPUT", {});
            view.reset();
            InspectorContainerComponent::deleteInstance();
            SceneEditorTest::TearDown();
        }

        // Returns null both when no container exists and when the page on show is not a mapping
        // output's. The pointer is good until the container changes its page, so tests ask again
        // after clearInspector().
        MappingOutputInspectorComponent* shownInspector()
        {
            auto* c = InspectorContainerComponent::getInstanceWithoutCreating();
            return c != nullptr ? dynamic_cast<MappingOutputInspectorComponent*> (c->getCurrentInspector().get()) : nullptr;
        }

        // Builds an output tree that has no parent yet. It can be appended to a node or given
        // directly to a row component, and its properties are set without an undo manager, so they
        // leave no undo step.
        static juce::ValueTree output (const juce::Identifier& type, const juce::NamedValueSet& props = {})
        {
            juce::ValueTree t (type);
            for (auto& p : props)
                t.setProperty (p.name, p.value, nullptr);
            return t;
        }

        // Looks at the latest menu shown and compares whole lines, each made of the item's number
        // and its text, such as "7 Ungroup". A ticked item ends in " *", so "5 Initialiser" does
        // not match "5 Initialiser *". With no menu shown yet the answer is false.
        static bool menuHas (const ScriptedPrompts& p, const juce::String& line)
        {
            auto menus = p.shownOfKind ("menu");
            return ! menus.empty() && juce::StringArray::fromLines (menus.back().text).contains (line);
        }

        // Calls mouseDown directly, without a window. Queue the reply with answerMenu() first: the
        // menu takes it during this call, and the chosen command has run by the time it returns.
        // The y of 18 is half the node's height of 36.
        void rightClick (juce::Component& node)
        {
            node.mouseDown (mouseAt (node, { 30, 18 }, juce::ModifierKeys::rightButtonModifier));
        }

        ScriptedPrompts prompts;
    };
}

//==============================================================================
TEST_F (MappingOutputEditorTest, NodeShowsNoneOneOrSeveralOutputsAsTheirKindsAsk)
{
    bind();
    auto tree = addOutput (1);
    // A blank name makes the node fall back on the text of its output, which the OSC step below
    // relies on.
    tree.setProperty ("Name", "", nullptr);
    auto* node = canvas().getMappingOutput (0);
    ASSERT_EQ (node->getBounds(), juce::Rectangle<int> (470, 20, 290, 36));

    // None: only the empty label beside mute and solo.
    EXPECT_TRUE (node->emptyLabel.isVisible());
    // The label ends at 16 + 210 = 226, which leaves 16 px before solo at 242. The name and
    // summary texts below end at the same 226, whatever icons stand before them.
    EXPECT_EQ (node->emptyLabel.getBounds(), juce::Rectangle<int> (16, 6, 210, 24));
    EXPECT_FALSE (node->expandButton.isVisible());
    // Laid out from the right edge: 290 - 8 - 16 = 266 for mute, then another 8 px gap and 16 px
    // button give 242 for solo.
    EXPECT_EQ (node->muteButton.getBounds(), juce::Rectangle<int> (266, 10, 16, 16));
    EXPECT_EQ (node->soloButton.getBounds(), juce::Rectangle<int> (242, 10, 16, 16));

    // One OSC output: its icon and the address pattern while the name is blank; the name once set.
    tree.appendChild (output ("OSCOUTPUT", { { "AddressPattern", "/lead/volume" } }), nullptr);
    EXPECT_FALSE (node->emptyLabel.isVisible());
    EXPECT_EQ (node->currentTypeIcon, node->typeIcons["OSCOUTPUT"]);
    EXPECT_EQ (node->currentTypeIcon->getBounds(), juce::Rectangle<int> (16, 6, 24, 24));
    EXPECT_TRUE (node->summaryLabel.isVisible());
    EXPECT_EQ (node->summaryLabel.getText(), "/lead/volume");
    // The text starts 4 px after the icon, at 16 + 24 + 4 = 44, and is 226 - 44 = 182 wide.
    EXPECT_EQ (node->summaryLabel.getBounds(), juce::Rectangle<int> (44, 6, 182, 24));
    // A name made of spaces counts as blank, so the address pattern stays on show.
    tree.setProperty ("Name", "   ", nullptr);
    EXPECT_TRUE (node->summaryLabel.isVisible());
    tree.setProperty ("Name", "Lead", nullptr);
    EXPECT_FALSE (node->summaryLabel.isVisible());
    EXPECT_TRUE (node->nameLabel.isVisible());
    EXPECT_EQ (node->nameLabel.getText(), "Lead");
    EXPECT_EQ (node->getTitle(), "Mapping Output: Lead");
    EXPECT_FALSE (node->expandButton.isVisible());

    // Two kinds: the expand button and two 24 px icons.
    tree.appendChild (output ("MIDIOUTPUT"), nullptr);
    EXPECT_TRUE (node->expandButton.isVisible());
    EXPECT_EQ (node->expandButton.getBounds(), juce::Rectangle<int> (16, 12, 12, 12));
    // Icons follow one another with 3 px between them: 33 + 24 + 3 = 60 for the second, and 60 +
    // 24 + 3 = 87 for the name.
    EXPECT_EQ (node->typeIcons["OSCOUTPUT"]->getBounds(), juce::Rectangle<int> (33, 6, 24, 24));
    EXPECT_EQ (node->typeIcons["MIDIOUTPUT"]->getBounds(), juce::Rectangle<int> (60, 6, 24, 24));
    EXPECT_EQ (node->nameLabel.getBounds(), juce::Rectangle<int> (87, 10, 139, 16));
    EXPECT_FALSE (node->summaryLabel.isVisible());

    // Three kinds: 12 x 12, two to a column.
    tree.appendChild (output ("SPEECHOUTPUT"), nullptr);
    // The small icons fill a column downwards first, at y 6 and 18, and the third opens the next
    // column at 33 + 12 + 3 = 48.
    EXPECT_EQ (node->typeIcons["OSCOUTPUT"]->getBounds(), juce::Rectangle<int> (33, 6, 12, 12));
    EXPECT_EQ (node->typeIcons["MIDIOUTPUT"]->getBounds(), juce::Rectangle<int> (33, 18, 12, 12));
    EXPECT_EQ (node->typeIcons["SPEECHOUTPUT"]->getBounds(), juce::Rectangle<int> (48, 6, 12, 12));
    EXPECT_TRUE (node->typeIcons["SPEECHOUTPUT"]->isVisible());
    EXPECT_FALSE (node->typeIcons["SCENESWITCHOUTPUT"]->isVisible());

    // Expanded: the arrow turns down and the canvas shows the rows; down to one output collapses it.
    tree.setProperty ("ViewIsExpanded", true, nullptr);
    // The arrow is turned by a transform on the button, so an identity transform would mean the
    // node is still drawn as collapsed.
    EXPECT_FALSE (node->expandButton.getTransform().isIdentity());
    // Rows are children of the canvas and not of the node, so their bounds are in canvas
    // coordinates.
    EXPECT_EQ (node->getRow (2)->getParentComponent(), &canvas());
    // Three outputs become two, which still leaves something to expand. The next removal leaves
    // one, and the node then writes false back into the tree itself.
    tree.removeChild (2, nullptr);
    EXPECT_TRUE ((bool) tree["ViewIsExpanded"]);
    tree.removeChild (1, nullptr);
    EXPECT_FALSE ((bool) tree["ViewIsExpanded"]);
    EXPECT_EQ (node->getNumRows(), 1);

    // The markers take their slices left of solo.
    tree.setProperty ("Initialiser", true, nullptr);
    tree.setProperty ("ExitMessage", true, nullptr);
    // Solo starts at 242, so the 15 px marker sits at 242 - 8 - 15 = 219, and the initialiser
    // marker at 219 - 8 - 16 = 195.
    EXPECT_EQ (node->exitMessageMarker.getBounds(), juce::Rectangle<int> (219, 10, 15, 15));
    EXPECT_EQ (node->initialiserMarker.getBounds(), juce::Rectangle<int> (195, 10, 16, 16));
    EXPECT_TRUE (node->initialiserMarker.isVisible());
}

TEST_F (MappingOutputEditorTest, FeedbackOutputsShowTheDevicesSummaryAndRowsOutlineInvalidOnes)
{
    // The device has to be registered before the output below names its id, otherwise there would
    // be nobody to ask for a summary.
    auto device = addSummaryDevice();
    bind();
    auto tree = addOutput (1);
    tree.appendChild (output ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", device->getUniqueId() }, { "OutputIdentifier", "led" } }), nullptr);
    auto* node = canvas().getMappingOutput (0);

    ASSERT_NE (node->feedbackSummary, nullptr);
    EXPECT_EQ (node->feedbackSummary->getName(), "led");
    EXPECT_TRUE (node->feedbackSummary->isVisible());
    EXPECT_FALSE (node->summaryLabel.isVisible());
    EXPECT_EQ (node->feedbackSummary->getBounds(), juce::Rectangle<int> (48, 10, 178, 16));
    EXPECT_TRUE ((bool) node->feedbackSummary->getProperties()["always_black_text"]);

    // Identifier "NULL": no summary, the text "Feedback" (the node's name when it has one).
    tree.setProperty ("Name", "", nullptr);
    // The change of identifier must discard the old summary component as well as show the label,
    // or "led" would remain on the node.
    tree.getChild (0).setProperty ("OutputIdentifier", "NULL", nullptr);
    EXPECT_EQ (node->feedbackSummary, nullptr);
    EXPECT_TRUE (node->summaryLabel.isVisible());
    EXPECT_EQ (node->summaryLabel.getText(), "Feedback");

    // Inspector rows: summary component in the text span; an output without "Valid" has the red outline.
    InspectorOutputOverviewComponent row (output ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", device->getUniqueId() }, { "OutputIdentifier", "vib" } }));
    row.setSize (240, 35);
    ASSERT_NE (row.getFeedbackSummary(), nullptr);
    EXPECT_EQ (row.getFeedbackSummary()->getBounds(), juce::Rectangle<int> (43, 7, 146, 20));
    EXPECT_FALSE (row.summaryLabel.isVisible());
    EXPECT_EQ (row.typeIcon.getBounds(), juce::Rectangle<int> (9, 5, 24, 24));

    // Drawn on black so that red can come from the outline alone. The two pixels are the middle of
    // the left edge (35 / 2 = 17) and the middle of the top edge (240 / 2 = 120).
    const auto image = renderSnapshot (row, 240, 35, 0, 1.0f, juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (0, 17), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (120, 0), juce::Colours::red);

    // The image is rendered again after the change, so this checks what the row paints now and not
    // a stored state.
    row.outputTree.setProperty ("Valid", true, nullptr);
    EXPECT_NE (renderSnapshot (row, 240, 35, 0, 1.0f, juce::Colours::black).getPixelAt (0, 17), juce::Colours::red);
}

TEST_F (MappingOutputEditorTest, RowsSummariseEachKindAndFollowTheirOutput)
{
    bind();
    auto tree = addOutput (1);
    // The MIDI text is message type, channel and number: type 0 gives "ON", then 2/61. The
    // feedback output names no device and so falls back on "Feedback", and the unknown type gets
    // an empty text instead of failing.
    const std::pair<juce::ValueTree, juce::String> cases[] {
        { output ("MIDIOUTPUT", { { "MessageType", 0 }, { "Channel", 2 }, { "MIDINumber", 61 } }), "ON 2/61" },
        { output ("OSCOUTPUT", { { "AddressPattern", "/a" } }), "/a" },
        { output ("GLOBALMUTEOUTPUT"), "Global Mute" },
        { output ("SYSTEMCONTROLOUTPUT"), "System Control" },
        { output ("SPEECHOUTPUT"), "Speech" },
        { output ("DEVICEFEEDBACKOUTPUT"), "Feedback" },
        { output ("SOMETHINGELSE"), "" },
    };

    for (auto& [t, text] : cases)
    {
        InspectorOutputOverviewComponent row (t);
        row.setSize (240, 35);
        EXPECT_EQ (row.summaryLabel.getText(), text) << t.getType().toString();
        // The text span ends at 43 + 146 = 189, 3 px short of the solo button at 192.
        EXPECT_EQ (row.summaryLabel.getBounds(), juce::Rectangle<int> (43, 0, 146, 35));
        EXPECT_EQ (row.typeIcon.iconName, OutputOverviewComponent::getIconName (t.getType()));
    }
    EXPECT_EQ (OutputOverviewComponent::getIconName ("SOMETHINGELSE"), "piano_24px");

    // A row follows its output; its mute is the output's own, and no undo step.
    auto osc = output ("OSCOUTPUT", { { "AddressPattern", "/a" } });
    tree.appendChild (osc, nullptr);
    InspectorOutputOverviewComponent row (osc);
    row.setSize (240, 35);
    osc.setProperty ("AddressPattern", "/b", nullptr);
    EXPECT_EQ (row.summaryLabel.getText(), "/b");
    // Emptied so that canUndo() below speaks for the mute click and not for earlier edits.
    undo->clearUndoHistory();
    // triggerClick() posts the click to the message loop, so the property changes later and has to
    // be awaited. The same holds for the other button clicks in these tests.
    row.muteButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return (bool) osc["Mute"]; }));
    EXPECT_FALSE ((bool) tree["Mute"]);
    EXPECT_FALSE (undo->canUndo());
    EXPECT_EQ (row.muteButton.getBounds(), juce::Rectangle<int> (216, 9, 16, 16));
    EXPECT_EQ (row.soloButton.getBounds(), juce::Rectangle<int> (192, 9, 16, 16));
}

//==============================================================================
TEST_F (MappingOutputEditorTest, UngroupAndGroupRebuildTheSceneAndGroupRefusesASceneSwitchIntoAnInitialiser)
{
    bind();
    auto a = addOutput (1);
    a.appendChild (output ("OSCOUTPUT"), nullptr);
    a.appendChild (output ("MIDIOUTPUT"), nullptr);
    auto b = addOutput (2);
    b.appendChild (output ("SPEECHOUTPUT"), nullptr);
    addInput (3);
    connect (3, 1);
    connect (3, 2);
    // Lets the device work started by the new nodes and cords finish before the scene is rebuilt
    // underneath it.
    ASSERT_TRUE (waitForDeviceJobs());

    // Ungroup: one node per output with fresh ids; the original and its cord go.
    auto& c = canvas();
    SelectableComponent::selectOnly (c.getMappingOutput (0));
    // Node 1 holds OSC and MIDI. Removing it moves node 2 to index 0, and the two new nodes follow
    // at 1 and 2 in the order of their outputs, hence three nodes in the list.
    prompts.answerMenu (7);
    rightClick (*c.getMappingOutput (0));
    EXPECT_TRUE (menuHas (prompts, "7 Ungroup"));
    EXPECT_FALSE (menuHas (prompts, "8 Group"));
    auto outputs = list ("MAPPINGOUTPUTLIST");
    ASSERT_EQ (outputs.getNumChildren(), 3);
    EXPECT_EQ ((juce::int64) outputs.getChild (0)["UniqueId"], 2);
    for (int i : { 1, 2 })
    {
        EXPECT_NE ((juce::int64) outputs.getChild (i)["UniqueId"], 1);
        EXPECT_EQ (outputs.getChild (i).getNumChildren(), 1);
    }
    EXPECT_EQ (outputs.getChild (1).getChild (0).getType().toString(), "OSCOUTPUT");
    EXPECT_FALSE (hasCord (3, 1));
    EXPECT_TRUE (hasCord (3, 2));

    // A single node with one output offers neither.
    SelectableComponent::selectOnly (c.getMappingOutput (0));
    prompts.answerMenu (0);
    rightClick (*c.getMappingOutput (0));
    EXPECT_FALSE (menuHas (prompts, "7 Ungroup"));
    EXPECT_FALSE (menuHas (prompts, "8 Group"));

    // A mixed selection offers neither either.
    SelectableComponent::addToSelection (c.getMappingInput (0));
    prompts.answerMenu (0);
    rightClick (*c.getMappingOutput (0));
    EXPECT_FALSE (menuHas (prompts, "8 Group"));

    // F21: the first node is an initialiser and another holds a scene switch: refused, nothing changes.
    ASSERT_EQ (c.getNumMappingOutputs(), 3);
    outputs.getChild (0).setProperty ("Initialiser", true, nullptr);
    // Node 2 of the list now holds MIDI and a scene switch. Merging it into the initialiser at
    // index 0 would put a scene switch into an initialiser, so the group has to be refused before
    // anything is moved.
    outputs.getChild (2).appendChild (output ("SCENESWITCHOUTPUT"), nullptr);
    SelectableComponent::deselectAll();
    SelectableComponent::addToSelection (c.getMappingOutput (0));
    SelectableComponent::addToSelection (c.getMappingOutput (2));
    prompts.answerMenu (8);
    rightClick (*c.getMappingOutput (0));
    EXPECT_TRUE (menuHas (prompts, "8 Group"));
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Scene Switches Can't Be Initialisers or Exit Messages");
    EXPECT_EQ (outputs.getNumChildren(), 3);
    EXPECT_EQ (outputs.getChild (2).getNumChildren(), 2);

    // Group: all outputs into the first node, named "Group", without cords.
    outputs.getChild (0).setProperty ("Initialiser", false, nullptr);
    const auto firstId = (juce::int64) outputs.getChild (0)["UniqueId"];
    // The selection survived the refusal, so the same menu entry works once the flag is off.
    // Outputs are gathered in node order: speech from the first node, then MIDI and the scene
    // switch from the other, three in total. The OSC node was not selected and stays, which leaves
    // two nodes.
    prompts.answerMenu (8);
    rightClick (*c.getMappingOutput (0));
    ASSERT_EQ (outputs.getNumChildren(), 2);
    auto group = outputs.getChild (0);
    EXPECT_EQ ((juce::int64) group["UniqueId"], firstId);
    EXPECT_EQ (group["Name"].toString(), "Group");
    ASSERT_EQ (group.getNumChildren(), 3);
    EXPECT_EQ (group.getChild (0).getType().toString(), "SPEECHOUTPUT");
    EXPECT_EQ (group.getChild (2).getType().toString(), "SCENESWITCHOUTPUT");
    // The first node keeps its id but loses its cords, including the one from input 3 that existed
    // before grouping.
    EXPECT_FALSE (hasCord (3, firstId));
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
    EXPECT_EQ (c.getMappingOutput (0)->getNumRows(), 3);
}

TEST_F (MappingOutputEditorTest, MenuFlagsAreNotUndoableAndColoursCopyAndPaste)
{
    bind();
    auto a = addOutput (1);
    auto b = addOutput (2);
    a.setProperty ("LabelColour", "ff112233", nullptr);
    undo->clearUndoHistory();
    auto& c = canvas();

    // The entry is a toggle: the first choice sets the flag, and the second menu shows it ticked
    // and clears it. Unlike the inspector's Initialiser button, the menu leaves no undo step.
    prompts.answerMenu (5);
    rightClick (*c.getMappingOutput (0));
    EXPECT_TRUE ((bool) a["Initialiser"]);
    EXPECT_FALSE (undo->canUndo());
    prompts.answerMenu (5);
    rightClick (*c.getMappingOutput (0));
    EXPECT_TRUE (menuHas (prompts, "5 Initialiser *"));
    EXPECT_FALSE ((bool) a["Initialiser"]);

    // A scene switch refuses the exit message.
    b.appendChild (output ("SCENESWITCHOUTPUT"), nullptr);
    prompts.answerMenu (6);
    rightClick (*c.getMappingOutput (1));
    EXPECT_FALSE ((bool) b["ExitMessage"]);
    EXPECT_EQ (prompts.messages().size(), 1u);

    // Paste Colour before any copy does nothing; after Copy Colour it colours the selection.
    SelectableComponent::copiedColour = 0;
    const auto before = b["LabelColour"].toString();
    prompts.answerMenu (10);
    rightClick (*c.getMappingOutput (1));
    EXPECT_EQ (b["LabelColour"].toString(), before);
    SelectableComponent::selectOnly (c.getMappingOutput (0));
    prompts.answerMenu (9);
    rightClick (*c.getMappingOutput (0));
    SelectableComponent::selectOnly (c.getMappingOutput (1));
    prompts.answerMenu (10);
    rightClick (*c.getMappingOutput (1));
    EXPECT_EQ (b["LabelColour"].toString(), "ff112233");
    SelectableComponent::copiedColour = 0;
}

//==============================================================================
TEST_F (MappingOutputEditorTest, OutputListAddsByDoubleClickAndDropDeletesTheSelectedAndRefusesWhatItShould)
{
    bind();
    auto tree = addOutput (1);
    MappingOutputInspectorComponent inspector (tree);
    inspector.setSize (1000, 400);
    auto& listPanel = *inspector.outputListPanel;
    auto& list = listPanel.outputList;
    auto& settings = *inspector.settingsPanel;
    // The panels stand side by side with 8 px gaps: 8 + 200 + 8 = 216, then 216 + 280 + 8 = 504.
    // Their height is 400 - 54 - 8 = 338.
    EXPECT_EQ (inspector.outputTypePanel->getBounds(), juce::Rectangle<int> (8, 54, 200, 338));
    EXPECT_EQ (listPanel.getBounds(), juce::Rectangle<int> (216, 54, 280, 338));
    EXPECT_EQ (settings.getBounds(), juce::Rectangle<int> (504, 54, 360, 338));

    // Double-clicking "OSC" appends an OSC output and shows its settings at once; no undo step.
    undo->clearUndoHistory();
    // The row number in the type list is the same as the type number used for drops and
    // addOutputOfType: 1 is OSC.
    inspector.outputTypePanel->model.listBoxItemDoubleClicked (1, mouseAt (inspector, { 0, 0 }));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "OSCOUTPUT");
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == &settings.oscForm; }));
    EXPECT_EQ (settings.titleLabel.getText(), "OSC Message");
    EXPECT_EQ (settings.titleLabel.getBounds().getTopLeft(), juce::Point<int> (8, 38));
    EXPECT_EQ (settings.oscForm.getBounds(), juce::Rectangle<int> (8, 64, 352, 338 - 64));
    EXPECT_FALSE (undo->canUndo());

    // Drops: only output type numbers 0..6 add; a node's or a device input's description adds nothing.
    using Details = juce::DragAndDropTarget::SourceDetails;
    // Besides foreign descriptions, this covers both ends of the range and a fraction: 2.5 must
    // not be cut down to 2 and add a scene switch.
    for (auto d : { juce::var ("MappingOutputComponent"), juce::var (juce::Array<juce::var> { "DeviceInput", 1, 1, "x", 0 }),
                    juce::var (7), juce::var (-1), juce::var (2.5) })
    {
        Details details (d, nullptr, {});
        EXPECT_FALSE (list.isInterestedInDragSource (details));
        // Called although the list has just declined the drag, so itemDropped has to check the
        // description itself.
        list.itemDropped (details);
    }
    EXPECT_EQ (tree.getNumChildren(), 1);
    // Type 3 is device feedback and type 0 is MIDI, so the list now reads OSC, feedback, MIDI. The
    // deletions below depend on that order.
    list.itemDropped (Details (juce::var (3), nullptr, {}));
    list.itemDropped (Details (juce::var (0), nullptr, {}));
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (1).getType().toString(), "DEVICEFEEDBACKOUTPUT");
    EXPECT_GE (list.getHeight(), 175);
    EXPECT_EQ (list.getRow (2)->getBounds(), juce::Rectangle<int> (20, 110, 220, 35));

    // A scene switch is refused on an initialiser.
    tree.setProperty ("Initialiser", true, nullptr);
    list.addOutputOfType (2);
    EXPECT_EQ (tree.getNumChildren(), 3);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].text, "The mapping output you are trying to add this scene switch to is either an initialiser or an exit message.");

    // A click on the middle row selects it (its rebuild waits until the click is over); Backspace deletes it and
    // the output moving into its place is selected and shown.
    list.getRow (1)->mouseDown (mouseAt (*list.getRow (1), { 100, 10 }));
    // The selection changes within the mouse-down itself, while the settings panel follows once
    // messages have been pumped.
    EXPECT_EQ (list.getSelectedIndex(), 1);
    pump (50);
    EXPECT_EQ (settings.getCurrentForm(), &settings.deviceFeedbackForm);
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    ASSERT_EQ (tree.getNumChildren(), 2);
    // The index stays at 1 but now means the MIDI output, which moved up from 2. The panel must
    // therefore refresh even though the index is the same.
    EXPECT_EQ (list.getSelectedIndex(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == &settings.midiForm; }));
    EXPECT_EQ (settings.titleLabel.getText(), "MIDI Message");

    // Deleting the selected last output leaves nothing selected and the panel empty.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (list.getSelectedIndex(), -1);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == nullptr; }));
    EXPECT_FALSE (settings.titleLabel.isVisible());
    // Returning true keeps the key from travelling on to a parent component, which could act on
    // it.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));   // consumed, nothing happens
    EXPECT_EQ (tree.getNumChildren(), 1);
    // With Shift held the list does not claim the key, so JUCE offers it to the parents.
    EXPECT_FALSE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
}

TEST_F (MappingOutputEditorTest, ShowingClickingRowsAndCommandsRouteTheSettingsPanel)
{
    bindWithContainer();
    auto tree = addOutput (1);
    tree.appendChild (output ("OSCOUTPUT"), nullptr);
    tree.appendChild (output ("GLOBALMUTEOUTPUT"), nullptr);
    tree.appendChild (output ("SPEECHOUTPUT"), nullptr);
    auto& c = canvas();
    auto* node = c.getMappingOutput (0);

    // A click shows the inspector, which shows its first output ("Display"). (The canvas showed the
    // page of the new node while it was empty; that one goes first.)
    InspectorContainerComponent::getInstance()->clearInspector();
    node->mouseDown (mouseAt (*node, { 100, 18 }));
    auto* inspector = shownInspector();
    ASSERT_NE (inspector, nullptr);
    auto& settings = *inspector->settingsPanel;
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == &settings.oscForm; }));
    EXPECT_EQ (inspector->outputListPanel->outputList.getSelectedIndex(), 0);

    // A click on a canvas row ("Select") moves the list and the panel.
    tree.setProperty ("ViewIsExpanded", true, nullptr);
    auto* row = node->getRow (2);
    row->mouseDown (mouseAt (*row, { 100, 10 }));
    EXPECT_EQ (inspector->outputListPanel->outputList.getSelectedIndex(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == &settings.speechForm; }));

    // A global-mute output shows no form; -1 hides form and title; past the end changes nothing.
    inspector->postCommandMessage (1);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == nullptr; }));
    EXPECT_FALSE (settings.titleLabel.isVisible());
    // Brings a form back first, so that the later -1 has something to hide.
    inspector->postCommandMessage (0);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == &settings.oscForm; }));
    // The outputs are 0 to 2, so 3 is the first index past the end. Both commands are posted
    // before pumping and are handled in that order.
    inspector->postCommandMessage (3);
    inspector->postCommandMessage (-1);
    ASSERT_TRUE (pumpUntil ([&] { return settings.getCurrentForm() == nullptr; }));
    EXPECT_FALSE (settings.titleLabel.isVisible());
    EXPECT_FALSE (settings.oscForm.isVisible());

    // From another inspector, a row click brings this node's page back with that output.
    InspectorContainerComponent::getInstance()->clearInspector();
    row = node->getRow (2);
    row->mouseDown (mouseAt (*row, { 100, 10 }));
    // The earlier pointer and the settings reference belong to the page that was cleared, so the
    // new page is fetched and used from here on.
    inspector = shownInspector();
    ASSERT_NE (inspector, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return inspector->settingsPanel->getCurrentForm() == &inspector->settingsPanel->speechForm; }));
    EXPECT_EQ (inspector->outputListPanel->outputList.getSelectedIndex(), 2);

    // A canvas row's pop-up menu deletes its output; Backspace on a row too; neither is undoable.
    undo->clearUndoHistory();
    prompts.answerMenu (1);
    row->mouseDown (mouseAt (*row, { 100, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (tree.getNumChildren(), 2);
    EXPECT_TRUE (menuHas (prompts, "1 Delete"));
    // Two outputs were left, OSC and global mute. Removing index 1 leaves one, which is also why
    // the node ends up collapsed.
    EXPECT_TRUE (node->getRow (1)->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_FALSE (undo->canUndo());
    EXPECT_FALSE ((bool) tree["ViewIsExpanded"]);
}

TEST_F (MappingOutputEditorTest, HeaderFlagsUndoTheValueBoxTakesAnyNumberAndShiftCtrlDoubleClickSends)
{
    // Must exist before a TESTOUTPUT is appended, so that the output is made by this kind and its
    // recorder is there to be read.
    RecordingOutputKind kind ("TESTOUTPUT");
    bind();
    auto tree = addOutput (1);
    tree.appendChild (output ("TESTOUTPUT"), nullptr);
    tree.setProperty ("OutputValue", 0.7, nullptr);
    ASSERT_TRUE (waitForDeviceJobs());
    // The output is made away from this thread, so latest() stays null until that is done.
    ASSERT_TRUE (pumpUntil ([&] { return kind.latest() != nullptr; }));
    undo->clearUndoHistory();

    MappingOutputInspectorComponent inspector (tree);
    inspector.setSize (1000, 400);

    // Header order, right to left: Exit Message, Initialiser, value box, Send Value.
    EXPECT_LT (inspector.sendValueButton.getRight(), inspector.valueBox.getX());
    EXPECT_EQ (inspector.valueBox.getWidth(), 50);
    EXPECT_EQ (inspector.initialiserButton.getX() - inspector.valueBox.getRight(), 16);
    EXPECT_EQ (inspector.exitMessageButton.getX() - inspector.initialiserButton.getRight(), 4);

    inspector.initialiserButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return (bool) tree["Initialiser"]; }));
    EXPECT_TRUE (inspector.initialiserButton.getToggleState());
    undo->undo();
    EXPECT_FALSE ((bool) tree["Initialiser"]);
    EXPECT_FALSE (inspector.initialiserButton.getToggleState());

    // The value box: no range, one undoable edit.
    undo->beginNewTransaction();
    inspector.valueBox.handleTextEntry ("-12345.5");
    EXPECT_DOUBLE_EQ ((double) tree["OutputValue"], -12345.5);
    undo->undo();
    EXPECT_NEAR ((double) tree["OutputValue"], 0.7, 1e-6);

    // Shift+Ctrl double-click sends the value once on the device-manager thread; one modifier alone does not.
    auto* node = canvas().getMappingOutput (0);
    auto recorder = kind.latest();
    // Two separate tries with one modifier each. Waiting for the device jobs afterwards gives a
    // wrongly queued send the time to arrive, otherwise the count of 0 would prove nothing.
    node->mouseDoubleClick (mouseAt (*node, { 100, 18 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier)));
    node->mouseDoubleClick (mouseAt (*node, { 100, 18 }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (recorder->getNumValues(), 0);
    node->mouseDoubleClick (mouseAt (*node, { 100, 18 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                                                                             | juce::ModifierKeys::leftButtonModifier)));
    // The double click queues the send directly and another thread carries it out, so plain
    // waiting is enough.
    ASSERT_TRUE (waitFor ([&] { return recorder->getNumValues() == 1; }, 5000));
    EXPECT_NEAR (recorder->getValues()[0], 0.7f, 1e-6f);
    // The recorder noted the sending thread, which must differ from the thread running this test.
    EXPECT_NE (recorder->getSent()[0].thread, std::this_thread::get_id());

    // Send Value does the same.
    inspector.sendValueButton.triggerClick();
    // Here the button click itself is posted to the message loop, so the wait has to pump messages
    // or the send would never start.
    ASSERT_TRUE (waitFor ([&] { pump (5); return recorder->getNumValues() == 2; }, 5000));

    // A scene switch refuses the flag; the button stays unticked.
    tree.appendChild (output ("SCENESWITCHOUTPUT"), nullptr);
    inspector.exitMessageButton.triggerClick();
    // A refusal changes nothing that could be waited for, so the posted click gets a fixed time to
    // run.
    pump (50);
    EXPECT_FALSE ((bool) tree["ExitMessage"]);
    EXPECT_FALSE (inspector.exitMessageButton.getToggleState());
    EXPECT_EQ (prompts.messages().size(), 1u);
}

TEST_F (MappingOutputEditorTest, AnExpandedNodeBesideItsInspectorLooksRightInBothThemes)
{
    bindWithContainer();
    auto tree = addOutput (1);
    tree.setProperty ("Name", "Lead Voice", nullptr);
    tree.setProperty ("LabelColour", "ff4fc3f7", nullptr);
    tree.appendChild (output ("MIDIOUTPUT", { { "MessageType", 3 }, { "Channel", 1 }, { "MIDINumber", 20 } }), nullptr);
    tree.appendChild (output ("OSCOUTPUT", { { "AddressPattern", "/lead/volume" } }), nullptr);
    tree.appendChild (output ("DEVICEFEEDBACKOUTPUT"), nullptr);
    tree.setProperty ("ViewIsExpanded", true, nullptr);
    tree.setProperty ("Initialiser", true, nullptr);
    auto* node = canvas().getMappingOutput (0);
    auto* container = InspectorContainerComponent::getInstance();
    // Drops a page already on show, so that the one checked below comes from the click.
    container->clearInspector();
    node->mouseDown (mouseAt (*node, { 100, 18 }));
    ASSERT_NE (shownInspector(), nullptr);
    pump (50);

    for (int theme : { 0, 1 })
    {
        auto canvasImage = renderSnapshot (*view, 800, 300, theme, 1.0f, getThemeColour (31, 20));
        auto inspectorImage = renderSnapshot (*container, 1000, 420, theme);
        // The two pictures go side by side: 800 + 1000 = 1800 wide, and as high as the taller one,
        // 420.
        juce::Image both (juce::Image::ARGB, 1800, 420, true);
        {
            juce::Graphics g (both);
            g.drawImageAt (canvasImage, 0, 0);
            g.drawImageAt (inspectorImage, 800, 0);
        }
        saveSnapshot (both, theme == 0 ? "mapping-output-expanded-dark" : "mapping-output-expanded-light");

        // Rows on the canvas take the node's colour, brightened.
        auto* row = node->getRow (0);
        const auto rowPos = row->getBoundsInParent().getPosition();
        const auto expected = juce::Colour (0xff4fc3f7).brighter (0.4f);
        // Because rows are children of the canvas, the row's position can be used in the canvas
        // picture. The offset picks a point near the row's top edge.
        const auto seen = canvasImage.getPixelAt (rowPos.x + 150, rowPos.y + 4);
        // Brightening by 0.4 divides the distance to 255 by 1.4: red goes from 79 to about 129 and
        // blue from 247 to about 249. The tolerance of 2 allows for rounding in the rendering.
        EXPECT_NEAR (seen.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (seen.getBlue(), expected.getBlue(), 2);
    }
}
