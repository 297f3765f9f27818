/*
 * Checks which nodes are selected after a gesture, whose inspector page is then shown, and what
 * copy, paste, cut, delete, duplicate, colour and group do to the tree. Mouse events are made by
 * hand and given straight to the components, so outcomes are checked at once without pumping.
 * Selection and clipboard are reached through static calls on SelectableComponent and shared by
 * all nodes, so a test sets the selection it needs before acting. Two tests run tables, and the
 * starting selection is rebuilt for each row.
 */
#include "SceneEditorTestSupport.h"

using namespace vorlet::test;

namespace
{
    class SelectionTest : public SceneEditorTest
    {
    protected:
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            bind();
        }

        /** A canvas whose hooks keep the page shown in `shownNow`, as the window's inspector does. */
        void showPagesIn (const Inspectable*& shownNow)
        {
            SceneInspectorHooks pages;
            pages.showInspector = [&shownNow] (Inspectable& i) { shownNow = &i; };
            pages.clearInspector = [&shownNow] { shownNow = nullptr; };
            pages.shownInspectable = [&shownNow] { return shownNow; };
            // This replaces the view, so canvas() has to be called after it, as the tests here do.
            view = std::make_unique<ArrangementComponent> (pages);
            view->setArrangement (arrangementTree());
            view->setSize (800, 600);
        }

        juce::String selectedNames()
        {
            juce::StringArray names;
            for (auto* node : SelectableComponent::getSelectedNodes())
                names.add (node->getValueTree()["Name"].toString());
            // Sorting, with case taken into account, makes the result independent of the order in
            // which nodes were selected.
            names.sort (false);
            return names.joinIntoString (",");
        }
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
}

//==============================================================================
TEST_F (SelectionTest, ClickTableOnLinuxWhereCtrlIsThePopupClick)
{
    auto& c = canvas();
    for (int i = 1; i <= 4; ++i)
        addInput (i);
    auto* a = c.getMappingInput (0);
    auto* d = c.getMappingInput (3);

    // onSelected picks the node clicked: In 1, which is in the selection, or In 4, which is not.
    struct Row { const char* what; juce::ModifierKeys mods; bool onSelected; const char* expected; };
    // Every row starts with In 1 to In 3 selected. A plain click leaves just the clicked node and
    // shift toggles it, while alt changes nothing. Ctrl counts as a right click here: both keep a
    // selection that holds the clicked node, and otherwise select that node alone.
    const Row rows[] = {
        { "plain click on a selected node",  left,                                   true,  "In 1" },
        { "ctrl click on a selected node",   left.withFlags (juce::ModifierKeys::ctrlModifier), true,  "In 1,In 2,In 3" },
        { "right click on a selected node",  juce::ModifierKeys::rightButtonModifier, true,  "In 1,In 2,In 3" },
        { "shift click on a selected node",  left.withFlags (juce::ModifierKeys::shiftModifier), true, "In 2,In 3" },
        { "alt click on a selected node",    left.withFlags (juce::ModifierKeys::altModifier), true,   "In 1,In 2,In 3" },
        { "plain click on another node",     left,                                   false, "In 4" },
        { "ctrl click on another node",      left.withFlags (juce::ModifierKeys::ctrlModifier), false, "In 4" },
        { "right click on another node",     juce::ModifierKeys::rightButtonModifier, false, "In 4" },
        { "shift click on another node",     left.withFlags (juce::ModifierKeys::shiftModifier), false, "In 1,In 2,In 3,In 4" },
        { "alt click on another node",       left.withFlags (juce::ModifierKeys::altModifier), false,  "In 1,In 2,In 3" },
    };

    for (auto& row : rows)
    {
        SelectableComponent::selectOnly (a);
        SelectableComponent::addToSelection (c.getMappingInput (1));
        SelectableComponent::addToSelection (c.getMappingInput (2));

        auto& node = row.onSelected ? *a : *d;
        // The return value is true for alt as well, though the selection stays as it was.
        EXPECT_TRUE (SelectableComponent::handleSelectionClick (node, mouseAt (node, { 5, 5 }, row.mods))) << row.what;
        EXPECT_EQ (selectedNames(), row.expected) << row.what;
    }

    // A click forwarded from outside the node's own hierarchy changes nothing.
    SelectableComponent::selectOnly (a);
    EXPECT_FALSE (SelectableComponent::handleSelectionClick (*d, mouseAt (*a, { 5, 5 }, left)));
    EXPECT_EQ (selectedNames(), "In 1");
}

TEST_F (SelectionTest, ANodeTakesEachPressOnceAndAPlainClickShowsItsInspector)
{
    auto& c = canvas();
    addInput (1);
    auto* node = c.getMappingInput (0);
    SelectableComponent::deselectAll();
    inspectorShown = 0;

    node->mouseDown (mouseAt (*node, { 50, 10 }));
    // The release carries no button. Had both press and release shown the page, the count would be
    // 2.
    node->mouseUp (mouseAt (*node, { 50, 10 }, {}));
    EXPECT_TRUE (SelectableComponent::isSelected (node));
    EXPECT_EQ (inspectorShown, 1);
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (node));
}

//==============================================================================
TEST_F (SelectionTest, GestureTableThePageShownIsThatOfTheSelectionSoKeysActOnWhatIsShown)
{
    const Inspectable* shownNow = nullptr;
    showPagesIn (shownNow);

    auto& c = canvas();
    for (int i = 1; i <= 3; ++i)
        addInput (i);
    addProcessor (9, 200);
    addOutput (7);

    // Another object's page, as a device tile's.
    struct DevicePage : Inspectable
    {
        juce::Component* createInspector() override   { return nullptr; }
    } device;

    auto in = [&c] (int i) -> SelectableComponent* { return c.getMappingInput (i - 1); };
    auto* processor = c.getSignalProcessor (0);
    auto* output = c.getMappingOutput (0);
    // A cast across from one base class to the other, which gives null for a node that is not
    // Inspectable.
    auto page = [] (SelectableComponent* n) { return dynamic_cast<const Inspectable*> (n); };
    // The device is compared by address before the cast is tried. "?" stands for a page of neither
    // kind and matches no row, so it fails the check.
    auto pageName = [&] (const Inspectable* p) -> juce::String
    {
        if (p == nullptr)           return "none";
        if (p == &device)           return "device";
        if (auto* n = dynamic_cast<const SelectableComponent*> (p))
            return const_cast<SelectableComponent*> (n)->getValueTree()["Name"].toString();
        return "?";
    };

    // Processors here have no "Name", so they get a fixed word. Its small p sorts behind the
    // capitals of "In" and "Out", which is why it stands last in the expected lists.
    auto selection = []
    {
        juce::StringArray names;
        for (auto* node : SelectableComponent::getSelectedNodes())
        {
            auto tree = node->getValueTree();
            names.add (tree.hasProperty ("Name") ? tree["Name"].toString() : "processor");
        }
        names.sort (false);
        return names.joinIntoString (",");
    };

    const juce::ModifierKeys shift (left.withFlags (juce::ModifierKeys::shiftModifier));
    const juce::ModifierKeys alt (left.withFlags (juce::ModifierKeys::altModifier));
    auto click = [] (SelectableComponent& n, juce::ModifierKeys mods)
    {
        n.mouseDown (mouseAt (n, { 30, 10 }, mods));
        n.mouseUp (mouseAt (n, { 30, 10 }, mods.withoutMouseButtons()));
    };
    auto lassoSecondAndThird = [&]
    {
        // The rectangle runs from 5 px left of and 3 px above the second node to the same distance
        // beyond the third, so it takes in both and must leave the first out. The last argument of
        // mouseAt is where the press began.
        const auto from = in (2)->getBounds().getTopLeft() - juce::Point<int> (5, 3);
        const auto to = in (3)->getBounds().getBottomRight() + juce::Point<int> (5, 3);
        c.mouseDown (mouseAt (c, from));
        c.mouseDrag (mouseAt (c, to, left, from));
        c.mouseUp (mouseAt (c, to, {}, from));
    };
    auto clickBareCanvas = [&]
    {
        const juce::Point<int> bare (c.getWidth() / 2, c.getHeight() - 20);
        c.mouseDown (mouseAt (c, bare));
        c.mouseUp (mouseAt (c, bare, {}, bare));
    };

    struct Row
    {
        const char* gesture;
        std::vector<SelectableComponent*> before;
        const Inspectable* shownBefore;
        std::function<void()> act;
        const char* selected;
        const char* shown;
    };

    // The rule behind the rows: once nodes are selected, the page is that of a selected node or
    // none. Shift-click removing the shown In 2 therefore moves the page to the remaining In 1,
    // and a lasso round In 2 and In 3 closes the page of In 1. Emptying the selection closes a
    // node's page but leaves a device's page open, whereas a lasso or Select All that selects
    // nodes closes the device's.
    const Row rows[] = {
        { "plain click on a node",                 {},                 nullptr,       [&] { click (*in (1), left); },         "In 1",      "In 1" },
        { "plain click on a node, device shown",   {},                 &device,       [&] { click (*in (1), left); },         "In 1",      "In 1" },
        { "shift click adds a node",               { in (1) },         page (in (1)), [&] { click (*in (2), shift); },        "In 1,In 2", "In 2" },
        { "shift click takes the shown node away", { in (1), in (2) }, page (in (2)), [&] { click (*in (2), shift); },        "In 1",      "In 1" },
        { "shift click takes another node away",   { in (1), in (2), in (3) }, page (in (3)), [&] { click (*in (1), shift); }, "In 2,In 3", "In 3" },
        { "shift click takes the last node away",  { in (1) },         page (in (1)), [&] { click (*in (1), shift); },        "",          "none" },
        { "alt click on another node",             { in (1) },         page (in (1)), [&] { click (*in (2), alt); },          "In 1",      "In 1" },
        { "click on a node without a page",        { in (1) },         page (in (1)), [&] { click (*processor, left); },      "processor", "none" },
        { "lasso around nodes not shown",          { in (1) },         page (in (1)), lassoSecondAndThird,                    "In 2,In 3", "none" },
        { "lasso around the node shown",           { in (2) },         page (in (2)), lassoSecondAndThird,                    "In 2,In 3", "In 2" },
        { "lasso, a device shown",                 {},                 &device,       lassoSecondAndThird,                    "In 2,In 3", "none" },
        { "bare canvas, a node shown",             { in (3) },         page (in (3)), clickBareCanvas,                        "",          "none" },
        { "bare canvas, a device shown",           {},                 &device,       clickBareCanvas,                        "",          "device" },
        { "Select All, a node shown",              { in (1) },         page (in (1)), [&] { sceneTree().sendPropertyChangeMessage ("SelectAll"); },
                                                                                      "In 1,In 2,In 3,Out 7,processor", "In 1" },
        { "Select All, a device shown",            {},                 &device,       [&] { sceneTree().sendPropertyChangeMessage ("SelectAll"); },
                                                                                      "In 1,In 2,In 3,Out 7,processor", "none" },
        { "an output list's Select",               { in (1), in (2) }, page (in (1)), [&] { juce::ValueTree (output->getValueTree()).sendPropertyChangeMessage ("Select"); },
                                                                                      "Out 7",     "Out 7" },
    };

    for (auto& row : rows)
    {
        SelectableComponent::deselectAll();
        for (auto* n : row.before)
            SelectableComponent::addToSelection (n);
        // Set after the selection, so a hook that runs while the selection is built cannot change
        // the starting page.
        shownNow = row.shownBefore;

        row.act();

        EXPECT_EQ (selection(), row.selected) << row.gesture;
        EXPECT_EQ (pageName (shownNow), row.shown) << row.gesture;
    }
}

TEST_F (SelectionTest, GroupingEmptiesTheSelectionAndClosesThePageOfTheNodesGrouped)
{
    const Inspectable* shownNow = nullptr;
    showPagesIn (shownNow);

    auto& c = canvas();
    addOutput (7).appendChild (juce::ValueTree ("OSCOUTPUT"), nullptr);
    addOutput (8).appendChild (juce::ValueTree ("MIDIOUTPUT"), nullptr);
    SelectableComponent::selectOnly (c.getMappingOutput (0));
    SelectableComponent::addToSelection (c.getMappingOutput (1));
    shownNow = dynamic_cast<const Inspectable*> (c.getMappingOutput (0));

    MappingOutputComponent::groupSelectedMappingOutputs (&c);

    ASSERT_EQ (c.getNumMappingOutputs(), 1);
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
    EXPECT_EQ (shownNow, nullptr);
}

//==============================================================================
TEST_F (SelectionTest, ClipboardRoundTripTakesOnlyInnerCordsAndPastesWithFreshIds)
{
    auto& c = canvas();
    addInput (1);
    addProcessor (3, 60);
    addOutput (2);
    connect (1, 3);
    connect (3, 2);

    // Output 2 stays unselected, so the cord from 3 to 2 has one end outside the selection and is
    // left behind. The clipboard gets two nodes and the cord from 1 to 3.
    SelectableComponent::selectOnly (c.getMappingInput (0));
    SelectableComponent::addToSelection (c.getSignalProcessor (0));
    SelectableComponent::copySelectedItems();

    auto& clipboard = SelectableComponent::getClipboard();
    ASSERT_EQ (clipboard.size(), 3);
    EXPECT_TRUE (clipboard[0].hasType ("MAPPINGINPUT"));
    EXPECT_TRUE (clipboard[1].hasType ("SIGNALPROCESSOR"));
    EXPECT_TRUE (clipboard[2].hasType ("CONNECTEDNODE"));
    EXPECT_EQ ((int) (juce::int64) clipboard[2]["DestinationUniqueId"], 3);

    SelectableComponent::pasteItems();
    EXPECT_EQ (undo->getUndoDescription(), "Paste");
    // Pasting again reads the same clipboard: inputs and processors go from 1 to 3, and cords from
    // 2 to 4.
    SelectableComponent::pasteItems();
    ASSERT_EQ (c.getNumMappingInputs(), 3);
    ASSERT_EQ (c.getNumSignalProcessors(), 3);
    EXPECT_EQ (numCords(), 4);
    EXPECT_EQ (c.getNumCords(), 4);

    std::set<juce::int64> ids;
    for (auto* listName : { "MAPPINGINPUTLIST", "SIGNALPROCESSORLIST", "MAPPINGOUTPUTLIST" })
        for (const auto& t : list (listName))
            ids.insert ((juce::int64) t["UniqueId"]);
    // Three inputs, three processors and one output make seven; an id used twice would make the
    // set smaller.
    EXPECT_EQ (ids.size(), 7u);

    for (int i = 1; i <= 2; ++i)
    {
        auto input = list ("MAPPINGINPUTLIST").getChild (i);
        auto processor = list ("SIGNALPROCESSORLIST").getChild (i);
        // The original sits at 60 and a copy lands 40 lower. Both copies are at 100, since each
        // paste starts from the clipboard and not from the last copy.
        EXPECT_EQ ((int) processor["YPosition"], 100);
        // The copied cord must join the two new nodes, so its ends have to be translated to their
        // fresh ids.
        EXPECT_TRUE (hasCord ((juce::int64) input["UniqueId"], (juce::int64) processor["UniqueId"]));
    }

    undo->undo();    // one step takes the whole second paste back
    EXPECT_EQ (c.getNumMappingInputs(), 2);
    EXPECT_EQ (c.getNumSignalProcessors(), 2);
    EXPECT_EQ (numCords(), 3);
}

TEST_F (SelectionTest, CutAndDeleteAreOneUndoStepEachAndTakeTheCordsAlong)
{
    auto& c = canvas();
    addInput (1);
    addProcessor (3, 60);
    addOutput (2);
    addInstrument ("I");
    connect (1, 3);
    connect (3, 2);

    // Processor 3 is an end of both cords, so cutting it takes both away although input and output
    // stay.
    SelectableComponent::selectOnly (c.getSignalProcessor (0));
    SelectableComponent::addToSelection (c.getInstrument (0));
    SelectableComponent::cutSelectedItems();
    EXPECT_EQ (numCords(), 0);
    EXPECT_EQ (c.getNumSignalProcessors(), 0);
    EXPECT_EQ (c.getNumInstruments(), 0);
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
    EXPECT_EQ (undo->getUndoDescription(), "Cut Selected Items");

    undo->undo();
    EXPECT_EQ (numCords(), 2);
    EXPECT_EQ (c.getNumCords(), 2);
    EXPECT_EQ (c.getNumSignalProcessors(), 1);
    EXPECT_EQ (c.getNumInstruments(), 1);

    // Output 2 is an end of one cord, so the one from 1 to 3 survives.
    SelectableComponent::selectOnly (c.getMappingOutput (0));
    SelectableComponent::deleteSelectedItems();
    EXPECT_EQ (numCords(), 1);
    EXPECT_EQ (undo->getUndoDescription(), "Delete Selected Items");
}

TEST_F (SelectionTest, DuplicateNeedsAProjectAndColourOnlyTouchesNodesThatHaveOne)
{
    auto& c = canvas();
    addInput (1);
    addOutput (2);
    SelectableComponent::selectOnly (c.getMappingInput (0));

    // An empty provider means there is no project. Duplicating then adds no node, and the
    // clipboard is not filled either.
    ApplicationHooks::setProjectTreeProvider ({});
    SelectableComponent::duplicateSelectedItems();
    EXPECT_EQ (c.getNumMappingInputs(), 1);
    EXPECT_TRUE (SelectableComponent::getClipboard().isEmpty());

    ApplicationHooks::setProjectTreeProvider ([this] { return project; });
    SelectableComponent::duplicateSelectedItems();
    EXPECT_EQ (c.getNumMappingInputs(), 2);

    // Mapping inputs and outputs carry "LabelColour"; a bare node does not.
    undo->clearUndoHistory();
    SelectableComponent::selectOnly (c.getMappingInput (0));
    SelectableComponent::addToSelection (c.getMappingOutput (0));
    // The colour is given as 0xAARRGGBB and stored as hex text, so 0xff12ab00 becomes "ff12ab00".
    SelectableComponent::setColourOfSelectedItems (0xff12ab00);
    EXPECT_EQ (list ("MAPPINGINPUTLIST").getChild (0)["LabelColour"].toString(), "ff12ab00");
    EXPECT_EQ (list ("MAPPINGOUTPUTLIST").getChild (0)["LabelColour"].toString(), "ff12ab00");
    EXPECT_EQ (undo->getUndoDescription(), "Set colour of selected items");

    undo->clearUndoHistory();
    // ValueTree handles share their data, so a property set through the component would show up in
    // this one. The test wants neither a new property nor an undo step.
    juce::ValueTree bare ("SIGNALPROCESSOR", { { "UniqueId", 77 } });
    SignalProcessorComponent lone (bare);
    SelectableComponent::selectOnly (&lone);
    SelectableComponent::setColourOfSelectedItems (0xff00ff00);
    EXPECT_FALSE (bare.hasProperty ("LabelColour"));
    EXPECT_FALSE (undo->canUndo());
}

TEST_F (SelectionTest, PastingACopiedSceneAddsACopyThatDoesNotBecomeCurrent)
{
    sceneTree().setProperty ("Title", "Verse", nullptr);
    SelectableComponent::copyTreeToClipboard (sceneTree());
    SelectableComponent::pasteItems();
    ASSERT_EQ (arrangementTree().getNumChildren(), 2);
    EXPECT_EQ (arrangementTree().getChild (1)["Title"].toString(), "Copy of Verse");
    EXPECT_EQ ((int) arrangementTree()["CurrentScene"], 0);
    // Pasting leaves the clipboard filled, so the scene could be pasted again.
    EXPECT_EQ (SelectableComponent::getClipboard().size(), 1);
}

//==============================================================================
TEST_F (SelectionTest, PortGeometryAndTheNearestReceivePort)
{
    // The arguments are top, height, index and count. The outer ports lie 9 px inside the ends and
    // the rest are spread evenly: with height 100 and three ports that gives 9, 50 and 91. A
    // single port sits in the middle, so 20 + 36 / 2 = 38.
    EXPECT_EQ (SceneNodeUIElement::portCentreY (0, 100, 0, 3), 9);
    EXPECT_EQ (SceneNodeUIElement::portCentreY (0, 100, 1, 3), 50);
    EXPECT_EQ (SceneNodeUIElement::portCentreY (0, 100, 2, 3), 91);
    EXPECT_EQ (SceneNodeUIElement::portCentreY (20, 36, 0, 1), 38);

    // Two receive ports 40 apart: a point halfway is as near to both; the lower wins.
    juce::Component canvas;
    juce::ValueTree t ("SIGNALPROCESSOR", { { "UniqueId", 5 }, { "NumReceivePorts", 2 }, { "NumSendPorts", 3 } });
    SignalProcessorComponent node (t);
    canvas.addAndMakeVisible (node);
    node.setBounds (100, 0, 70, 58);
    // Ports are placed in canvas coordinates, centred on the node's edges: receive ports at x 100,
    // send ports at 100 + 70 = 170. With a height of 58, two ports lie at 9 and 49.
    node.layoutPorts (canvas);
    const auto c0 = node.getReceivePort (0)->getBounds().getCentre();
    const auto c1 = node.getReceivePort (1)->getBounds().getCentre();
    EXPECT_EQ (c0, juce::Point<int> (100, 9));
    EXPECT_EQ (c1, juce::Point<int> (100, 49));
    // 29 is 20 from both 9 and 49, and the tie goes to port 0.
    EXPECT_EQ (node.findReceivePortNear ({ 100, 29 }), std::optional<int> (0));
    EXPECT_EQ (node.findReceivePortNear ({ 100, 49 + 20 }), std::optional<int> (1));
    // The reach is 20 px inclusive: 69 still finds port 1, 70 finds none.
    EXPECT_EQ (node.findReceivePortNear ({ 100, 49 + 21 }), std::nullopt);
    EXPECT_EQ (node.getSendPort (2)->getBounds().getCentre(), juce::Point<int> (170, 49));

    node.setPortTitles ("Flex");
    EXPECT_EQ (node.getSendPort (1)->getTitle(), "Flex Output Port 2");
    EXPECT_EQ (node.getReceivePort (0)->getTitle(), "Flex Input Port 1");
}

TEST_F (SelectionTest, RenamingANodeRetitlesItsPorts)
{
    auto& c = canvas();
    auto out = addOutput (2);
    out.setProperty ("Name", "Pitch", nullptr);
    out.setProperty ("Name", "Roll", nullptr);
    EXPECT_EQ (c.getMappingOutput (0)->getReceivePort (0)->getTitle(), "Roll Input Port 1");
}

TEST_F (SelectionTest, AltPressHighlightsTheReachableNodesOnceEachAndReleaseRestores)
{
    auto& c = canvas();
    // Input 1 leads through processor 3 to output 2, and input 4 to output 6. The loop added below
    // makes processor 5 reachable from input 1 as well.
    addInput (1);
    addInput (4);
    addProcessor (3, 0);
    addProcessor (5, 150);
    addOutput (2);
    addOutput (6);
    addInstrument ("I");
    connect (1, 3);
    connect (3, 2);
    connect (4, 6);

    // A damaged file may hold a loop between processors: the walk must still end.
    auto cords = list ("CONNECTEDNODELIST");
    for (auto [from, to] : { std::pair<int, int> { 3, 5 }, { 5, 3 } })
        cords.appendChild (juce::ValueTree ("CONNECTEDNODE", { { "SourceUniqueId", from }, { "DestinationUniqueId", to },
                                                               { "SourcePortNumber", 0 }, { "DestinationPortNumber", 0 } }), nullptr);
    // Three ordinary cords and the two of the loop; without both of these the walk would not be
    // put to the test.
    ASSERT_EQ (c.getNumCords(), 5);

    auto* pressed = c.getMappingInput (0);
    pressed->mouseDown (mouseAt (*pressed, { 50, 10 }, left.withFlags (juce::ModifierKeys::altModifier)));

    EXPECT_EQ (c.getMappingInput (0)->getAlpha(), 1.0f);
    EXPECT_EQ (c.getSignalProcessor (0)->getAlpha(), 1.0f);
    EXPECT_EQ (c.getSignalProcessor (1)->getAlpha(), 1.0f);    // reached through the loop
    EXPECT_EQ (c.getMappingOutput (0)->getAlpha(), 1.0f);
    // JUCE keeps a component's alpha in 8 bits, so 0.1 comes back as 26 / 255, about 0.102, and
    // needs a tolerance. cordAlpha is compared far more tightly, to 1e-6.
    EXPECT_NEAR (c.getMappingInput (1)->getAlpha(), 0.1f, 0.005f);
    EXPECT_NEAR (c.getMappingOutput (1)->getAlpha(), 0.1f, 0.005f);
    EXPECT_NEAR (c.getMappingInput (1)->cordAlpha, 0.1f, 1e-6f);
    EXPECT_EQ (c.getInstrument (0)->getAlpha(), 1.0f);

    // Alt is still held here, so it is the release of the button that restores the alphas.
    pressed->mouseUp (mouseAt (*pressed, { 50, 10 }, juce::ModifierKeys::altModifier));
    EXPECT_EQ (c.getMappingInput (1)->getAlpha(), 1.0f);
    EXPECT_EQ (c.getMappingOutput (1)->getAlpha(), 1.0f);
    EXPECT_EQ (c.getMappingInput (1)->cordAlpha, 1.0f);
}
