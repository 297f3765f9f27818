/*
 * Exercises the device input selector, three linked lists in which a device chooses the sets and a
 * set chooses the inputs, and the description that a chosen input row hands to drop targets and
 * inspectors. The fixture registers fake devices with the manager, builds the panel on demand and
 * picks rows through the real list boxes, pumping messages between levels. Tests then read the
 * list models, not the screen, except for the one that samples rendered pixels. OSC devices stand
 * in where lists must follow rebuilds that happen on other threads. Small inspector stubs record
 * what a double-click sends them.
 */
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "model/InputCombination.h"
#include "model/PropertyOwner.h"
#include "osc/OscContent.h"
#include "osc/OscDatagramSender.h"
#include "ui/devices/DeviceInputSelectorComponent.h"
#include "ui/instruments/InstrumentInspectorComponent.h"
#include "ui/main/SidebarContents.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/toolkit/ArrowIcons.h"
#include "ui/toolkit/DeviceInputDescription.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace vorlet::test;

namespace
{
    // Builds the expected drag description by hand, so that the element order is pinned apart from
    // DeviceInputDescription: tag, device id, kind, input identifier, set index.
    juce::var describe (int device, int kind, const juce::String& id, int set)
    {
        return juce::Array<juce::var> { "DeviceInput", device, kind, id, set };
    }

    /** Shows the inspector it makes in the inspector container. */
    struct InspectorTarget : Inspectable
    {
        std::function<juce::Component*()> make;
        juce::Component* createInspector() override   { return make(); }
    };

    /** The least instrument inspector: records what it is handed. */
    struct RecordingInstrumentInspector : InstrumentInspectorComponent
    {
        // The log is held by reference and must outlive the inspector, so a test declares it
        // before the page is shown.
        explicit RecordingInstrumentInspector (std::vector<juce::var>& log)
            : InstrumentInspectorComponent (juce::ValueTree ("INSTRUMENT"), "family_history_24px"), received (log) {}

        void deviceInputDropped (const juce::var& description) override   { received.push_back (description); }
        void layOutHeader (juce::Rectangle<int>) override {}

        std::vector<juce::var>& received;
    };

    /** An inspector page that takes no device inputs. */
    struct PlainInspector : InspectorComponent
    {
        PlainInspector() : InspectorComponent ("info_24px") {}
        void layOutHeader (juce::Rectangle<int>) override {}
    };

    // Selector and look are optionals so that SetUp and TearDown decide when each one lives,
    // rather than the order of construction in the fixture.
    class DeviceInputSelectorTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            // The look comes first so that whatever the base fixture or a test builds later
            // already finds its colours.
            look.emplace();
            DeviceThreadTest::SetUp();
        }

        void TearDown() override
        {
            // Teardown mirrors SetUp: the selector and the inspector container go while the base
            // fixture's devices still exist, and the look goes last, after the components that
            // draw with it.
            selector.reset();
            InspectorContainerComponent::deleteInstance();
            DeviceThreadTest::TearDown();
            look.reset();
        }

        /** A glove-like device: sets "Flex" (two movements, the second unnamed) and
            "Buttons" (an event, a qualifier and a qualifier set), listed under `name`. */
        std::shared_ptr<FakeDevice> addGlove (const juce::String& name)
        {
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, FakeDevice::typeName, nullptr);
            auto d = std::make_shared<FakeDevice> (node, 0);
            // The order of these two calls fixes the indices that the tests use: Flex is set 0 and
            // Buttons is set 1. The inputs below are added with the two sets interleaved, so a
            // list that ignored the set, or used the device's input position as its row, would
            // show wrong names.
            const int flex = d->addInputSet ("Flex"), buttons = d->addInputSet ("Buttons");
            d->addInput ("Thumb", "Thumb Flex", InputKind::movement, flex);
            d->addInput ("Button1", "Button", InputKind::event, buttons);
            d->addInput ("Index", {}, InputKind::movement, flex);
            d->addInput ("Hold", "Hold", InputKind::qualifier, buttons);
            d->addInput ("Mode", "Mode", InputKind::qualifierSet, buttons);
            // A ValueTree is a handle onto shared data, so a name set here is seen through handles
            // copied earlier too. It is in place before the manager lists the device.
            node.setProperty (DeviceIds::userDeviceName, name, nullptr);
            manager->addCreatedDevice (d);
            return d;
        }

        DeviceInputSelectorComponent& makeSelector (int w = 330, int h = 160)
        {
            // Calling emplace destroys an earlier selector, so a reference returned by a previous
            // call must not be used after a second one.
            selector.emplace();
            selector->setSize (w, h);
            return *selector;
        }

        /** Selects rows the way a click does, and lets the change messages arrive. */
        void choose (int deviceRow, int setRow = -1, int inputRow = -1)
        {
            // Each level fills the one below it, so the pump has to come before the next
            // selection; a row picked in a list that is still empty would be dropped. A value of
            // -1 leaves that level as it is. No pump follows the input row, so a test that calls
            // this sees only what the selection does synchronously.
            selector->deviceList.selectRow (deviceRow);
            pump (30);
            if (setRow >= 0)
            {
                selector->inputSetList.selectRow (setRow);
                pump (30);
            }
            if (inputRow >= 0)
                selector->inputList.selectRow (inputRow);
        }

        juce::StringArray inputNames()
        {
            // Names are taken from the model row by row, as the list box would ask for them, so
            // the result includes the fallback for unnamed inputs.
            juce::StringArray names;
            for (int i = 0; i < selector->inputListModel.getNumRows(); ++i)
                names.add (selector->inputListModel.getNameForRow (i));
            return names;
        }

        // Declared before the selector, so member destruction would also remove the selector
        // first.
        std::optional<ScopedVorletLook> look;
        std::optional<DeviceInputSelectorComponent> selector;
    };
}

//==============================================================================
TEST_F (DeviceInputSelectorTest, OnlyADeviceSetAndRowTogetherDescribeAnInputByItsIdentifier)
{
    addGlove ("Left Glove");
    // Choosing the second of two gloves tells a device's unique id apart from its row, and shows
    // that the sets come from the chosen device.
    auto glove = addGlove ("Right Glove");
    auto& s = makeSelector();

    EXPECT_EQ (s.getPanelTitle(), "Device Inputs");
    EXPECT_EQ (s.deviceListModel.getNumRows(), 2);
    EXPECT_EQ (s.deviceListModel.getNameForRow (1), "Right Glove");
    // Row 2 is one past the last of two devices; the model answers with an empty name.
    EXPECT_EQ (s.deviceListModel.getNameForRow (2), "");
    EXPECT_EQ (s.inputSetListModel.getNumRows(), 0);
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());

    // Only a device is chosen here. Its sets appear, but without a set there are no inputs and
    // nothing to describe.
    choose (1);
    EXPECT_EQ (s.deviceListModel.selectedDeviceId, glove->getUniqueId());
    EXPECT_EQ (s.inputSetListModel.inputSetNames, juce::StringArray ({ "Flex", "Buttons" }));
    EXPECT_EQ (s.inputListModel.getNumRows(), 0);
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());

    // With device and set chosen but no row, both the description and the drag source stay void,
    // so a drag cannot start from an undecided selection.
    choose (1, 0);
    EXPECT_EQ (inputNames(), juce::StringArray ({ "Thumb Flex", "Index" }));   // unnamed: its identifier
    EXPECT_EQ (s.inputListModel.rows[1].kind, InputKind::movement);
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());
    EXPECT_TRUE (s.inputListModel.getDragSourceDescription ({}).isVoid());

    choose (1, 0, 1);
    EXPECT_EQ (s.inputListModel.makeDeviceInputDescription(), describe (glove->getUniqueId(), 3, "Index", 0));
    // The row set passed in is empty, yet the description is complete: the model works from its
    // own selectedRow and not from the rows the list box names.
    EXPECT_EQ (s.inputListModel.getDragSourceDescription ({}), describe (glove->getUniqueId(), 3, "Index", 0));

    // The description carries the identifier, never the display name; the other lists drag nothing.
    choose (1, 1, 2);
    EXPECT_EQ (inputNames(), juce::StringArray ({ "Button", "Hold", "Mode" }));
    // Row 2 of Buttons is Mode: kind 4 is the qualifier set, and the last element is set index 1.
    EXPECT_EQ (s.inputListModel.makeDeviceInputDescription(), describe (glove->getUniqueId(), 4, "Mode", 1));
    EXPECT_TRUE (s.deviceListModel.getDragSourceDescription ({}).isVoid());
    EXPECT_TRUE (s.inputSetListModel.getDragSourceDescription ({}).isVoid());

    const auto read = DeviceInputDescription::read (s.inputListModel.makeDeviceInputDescription());
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->inputId, "Mode");

    // The lists share one tooltip text, whichever row or list asks for it.
    EXPECT_EQ (s.inputListModel.getTooltipForRow (0), s.deviceListModel.getTooltipForRow (0));
    EXPECT_TRUE (s.inputListModel.getTooltipForRow (0).startsWith ("List of the available Device Inputs."));
}

TEST_F (DeviceInputSelectorTest, DescriptionsOtherTargetsCannotReadAreIgnored)
{
    // Each value breaks one rule of the format: void, a string in place of an array, an empty
    // identifier, a missing set index, a wrong tag, and a tag that is not a string. The reader
    // must answer with no value for each of them.
    for (auto bad : { juce::var(), juce::var ("DeviceInput"), describe (1, 3, "", 0),
                      juce::var (juce::Array<juce::var> { "DeviceInput", 1, 3, "input0" }),
                      juce::var (juce::Array<juce::var> { "Input", 1, 3, "input0", 0 }),
                      juce::var (juce::Array<juce::var> { 7, 1, 3, "input0", 0 }) })
        EXPECT_FALSE (DeviceInputDescription::read (bad).has_value()) << juce::JSON::toString (bad, true);

    // The fields follow the array's order after the tag: device id, kind, identifier, set index.
    // Writing and reading back must keep them.
    const DeviceInputDescription d { 12345, 2, "Hold", 1 };
    EXPECT_EQ (d.toVar(), describe (12345, 2, "Hold", 1));
    const auto back = DeviceInputDescription::read (d.toVar());
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->deviceUniqueId, 12345);
    EXPECT_EQ (back->kind, 2);
    EXPECT_EQ (back->inputSetIndex, 1);
}

TEST_F (DeviceInputSelectorTest, RenamesShowAtOnceAndRemovingTheSelectedDeviceEmptiesSetsAndInputs)
{
    auto left = addGlove ("Left Glove");
    addGlove ("Right Glove");
    auto& s = makeSelector();
    // Left Glove, Buttons, Hold: a selection at all three levels, so that the removal below has
    // something to clear in each list.
    choose (0, 1, 1);
    EXPECT_EQ (s.inputListModel.selectedRow, 1);

    auto leftNode = DeviceManager::findDeviceTree (manager->getDeviceListTree(), left->getUniqueId());
    leftNode.setProperty (DeviceIds::userDeviceName, "Solo Glove", nullptr);
    // There is no pump between the rename and this check. Tree listeners run inside setProperty,
    // so the list must already show the new name.
    EXPECT_EQ (s.deviceListModel.getNameForRow (0), "Solo Glove");
    EXPECT_EQ (inputNames(), juce::StringArray ({ "Button", "Hold", "Mode" }));
    EXPECT_EQ (s.inputListModel.selectedRow, 1);   // same device, same set: the row stays

    // The remaining glove moves up to row 0, the row that was selected. Keeping the old row number
    // would silently highlight a different device, so the panel has to clear the selection at all
    // levels, again before any message is pumped.
    manager->getDeviceListTree().removeChild (leftNode, nullptr);
    EXPECT_EQ (s.deviceListModel.getNumRows(), 1);
    EXPECT_EQ (s.inputSetListModel.getNumRows(), 0);
    EXPECT_EQ (s.inputSetListModel.selectedInputSet, -1);
    EXPECT_EQ (s.inputListModel.getNumRows(), 0);
    EXPECT_EQ (s.inputList.getNumSelectedRows(), 0);
    EXPECT_EQ (s.deviceList.getNumSelectedRows(), 0);   // no row names the gone device
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());
    // The manager drops the device later than the tree does. The test's own pointer keeps the
    // object alive, so its id can still be asked for. The lists are checked once more afterwards,
    // because a late change message must not fill them again.
    ASSERT_TRUE (pumpUntil ([&] { return manager->getDeviceWithId (left->getUniqueId()) == nullptr; }));
    pump (30);
    EXPECT_EQ (s.inputSetListModel.getNumRows(), 0);
    EXPECT_EQ (s.inputListModel.getNumRows(), 0);
}

TEST_F (DeviceInputSelectorTest, ASetOrDeviceChangeDropsTheSelectedRowWithoutCallingBack)
{
    auto glove = addGlove ("Glove");
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, FakeDevice::typeName, nullptr);
    auto small = std::make_shared<FakeDevice> (node, 0);
    // A device with a single set and a single input, so that set index 0 exists on both devices
    // and index 1 only on the glove.
    small->addInput ("Only", "Only", InputKind::event, small->addInputSet ("One"));
    manager->addCreatedDevice (small);

    // The model is driven directly, without a list box, so the calls recorded below come from the
    // model alone.
    InputListBoxModel model;
    std::vector<int> calls;
    model.onRowSelected = [&] (int row) { calls.push_back (row); };

    model.setInputSet (glove, 1);
    // The selection reports row 2 once, and the click on that same row reports it again, which
    // gives { 2, 2 }. A list box sends no selection change for a row that is already selected, so
    // the click path is what lets a repeated click be noticed.
    model.selectedRowsChanged (2);
    model.listBoxItemClicked (2, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                                   nullptr, nullptr, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (calls, (std::vector<int> { 2, 2 }));   // a click on the selected row tells again

    model.setInputSet (glove, 1);                     // a refresh of the same set keeps the row
    EXPECT_EQ (model.selectedRow, 2);

    // Row 2 of Buttons has no meaning in Flex, so a different set index resets the row to -1. The
    // reset is silent: the only call added after this point is the 1 that the next selection
    // makes.
    model.setInputSet (glove, 0);
    EXPECT_EQ (model.selectedRow, -1);
    EXPECT_EQ (model.inputSetIndex, 0);
    model.selectedRowsChanged (1);

    // The index stays 0 and only the device changes, which shows that the row is tied to device
    // and set together.
    model.setInputSet (small, 0);                     // another device, same set index
    EXPECT_EQ (model.selectedRow, -1);
    EXPECT_EQ (model.rows.size(), 1u);

    model.setInputSet (small, 1);                     // past the device's sets: empty
    EXPECT_TRUE (model.rows.empty());
    EXPECT_TRUE (model.makeDeviceInputDescription().isVoid());
    EXPECT_EQ (calls, (std::vector<int> { 2, 2, 1 }));   // set changes never called back

    int deletes = -1;
    model.onDeleteKeyPressed = [&] (int row) { deletes = row; };
    // The list is empty by now, and row 3 is still passed on unchanged: the model does not check
    // it against its rows, so the receiver has to.
    model.deleteKeyPressed (3);
    EXPECT_EQ (deletes, 3);

    // In the panel: a device with as many sets keeps the set index, the highlighted
    // input row goes with the device change; a device with fewer sets leaves no set
    // chosen and the input list empty.
    auto& s = makeSelector();
    // Glove, Flex, Index. The small device also has a set 0, so after the switch the set stays
    // chosen and its one input is listed, but the highlight has to go.
    choose (0, 0, 1);
    EXPECT_EQ (s.inputList.getSelectedRow(), 1);
    choose (1);
    EXPECT_EQ (s.deviceListModel.selectedDeviceId, small->getUniqueId());
    EXPECT_EQ (s.inputSetListModel.inputSetNames, juce::StringArray ({ "One" }));
    EXPECT_EQ (s.inputSetListModel.selectedInputSet, 0);
    EXPECT_EQ (s.inputListModel.getNumRows(), 1);
    EXPECT_EQ (s.inputList.getNumSelectedRows(), 0);
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());

    // Glove, Buttons, Mode. The small device has no set 1, so the set choice falls to -1 and the
    // inputs disappear with it.
    choose (0, 1, 2);
    EXPECT_EQ (s.inputList.getSelectedRow(), 2);
    choose (1);
    EXPECT_EQ (s.inputSetListModel.selectedInputSet, -1);
    EXPECT_EQ (s.inputListModel.getNumRows(), 0);
    EXPECT_EQ (s.inputList.getNumSelectedRows(), 0);
    EXPECT_TRUE (s.inputListModel.makeDeviceInputDescription().isVoid());
}

TEST_F (DeviceInputSelectorTest, AnOscInputRenamedOrAddedIsListedAfterItsRebuild)
{
    // The kind is registered before createDevice, which makes the object from the node's
    // deviceType.
    OSCInterface::registerDeviceKind();
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
    node.setProperty (OscInterfaceIds::receivePort, 0, nullptr);
    manager->createDevice (node);
    // The test never writes the unique id; createDevice stores it in the node, which shares its
    // data with this handle.
    auto osc = std::dynamic_pointer_cast<OSCInterface> (manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));
    ASSERT_NE (osc, nullptr);

    auto& s = makeSelector();
    auto first = osc->addNewInput();
    // The input reaches the device's snapshot only after a rebuild, so the test waits for it. With
    // no device selected, the set list must stay empty meanwhile.
    ASSERT_TRUE (pumpUntil ([&] { return s.inputSetListModel.getNumRows() == 0 && osc->getInputSnapshot().inputs.size() == 1; }));
    choose (0);
    ASSERT_TRUE (pumpUntil ([&] { return s.inputSetListModel.getNumRows() == 1; }));
    choose (0, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return s.inputListModel.getNumRows() == 1; }));

    // The rename goes to the tree; the list follows once the device has been rebuilt and its
    // change message has arrived, so the new name is polled for.
    first.setProperty (OscInterfaceIds::inputName, "Fader", nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return inputNames() == juce::StringArray ({ "Fader" }); }));
    const auto id = first[OscInterfaceIds::identifier].toString();
    // The row is set by hand, so the check below does not depend on whether the selection outlived
    // the rebuild. The description must carry the identifier from the tree and not "Fader".
    s.inputListModel.selectedRow = 0;
    EXPECT_EQ (s.inputListModel.makeDeviceInputDescription(), describe (osc->getUniqueId(), 3, id, 0));

    // A new input (a child added below the device) comes into the same set after the rebuild.
    osc->addNewInput().setProperty (OscInterfaceIds::inputName, "Knob", nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return s.inputListModel.getNumRows() == 2; }));
}

TEST_F (DeviceInputSelectorTest, ListsAndDragsReadWholeInputListsWhileAFloodMeetsRebuilds)
{
    OSCInterface::registerDeviceKind();
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
    node.setProperty (OscInterfaceIds::receivePort, 0, nullptr);
    manager->createDevice (node);
    auto osc = std::dynamic_pointer_cast<OSCInterface> (manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));
    ASSERT_NE (osc, nullptr);
    // Port 0 was asked for, so the real port is known only once the socket is bound, and the flood
    // needs it.
    ASSERT_TRUE (pumpUntil ([&] { return osc->getBoundPort() > 0; }));

    auto first = osc->addNewInput();
    // The pattern equals the address that the flood sends, so incoming messages do match an input
    // while the list is being changed.
    first.setProperty (OscInterfaceIds::addressPattern, "/fader", nullptr);
    auto& s = makeSelector();
    choose (0);
    ASSERT_TRUE (pumpUntil ([&] { return s.inputSetListModel.getNumRows() == 1; }));
    choose (0, 0, 0);

    std::atomic<bool> stop { false };
    // The port is copied before the thread starts, and the sender and message are the thread's
    // own, so the stop flag is the only thing it shares with the test.
    std::thread flood ([&, port = osc->getBoundPort()]
    {
        OscDatagramSender sender;
        OscMessage m;
        m.address = "/fader";
        m.addFloat32 (0.5f);
        while (! stop.load())
            sender.send (&m, "127.0.0.1", port);
    });
    // A failed ASSERT returns from the test at once, and destroying a thread that is still
    // joinable ends the program. The guard stops and joins the flood on every way out. It is
    // declared after the flag and the thread, so it runs while both still exist.
    ScopeExit joinFlood ([&] { stop = true; flood.join(); });

    // Inputs come and are renamed while the device-manager thread rebuilds and the
    // receive thread matches; every refresh and drag reads a whole list.
    for (int i = 0; i < 6; ++i)
    {
        auto extra = osc->addNewInput();
        extra.setProperty (OscInterfaceIds::inputName, "Knob " + juce::String (i), nullptr);
        first.setProperty (OscInterfaceIds::inputName, "Fader " + juce::String (i), nullptr);
        pump (20);
        const auto description = s.inputListModel.makeDeviceInputDescription();
        // A void description is allowed here, since a refresh may have dropped the row. One that
        // is not void must read back completely.
        if (! description.isVoid())
            EXPECT_TRUE (DeviceInputDescription::read (description).has_value());
    }

    // The first input and six added ones make 7, and the last round leaves the names Fader 5 and
    // Knob 5. The count alone could be reached before the last rename arrived, hence the second
    // condition.
    ASSERT_TRUE (pumpUntil ([&] { return s.inputListModel.getNumRows() == 7 && inputNames().contains ("Fader 5"); }));
    EXPECT_TRUE (inputNames().contains ("Knob 5"));
}

TEST_F (DeviceInputSelectorTest, ADoubleClickGoesToTheInspectorThatIsOpen)
{
    auto glove = addGlove ("Glove");
    auto& s = makeSelector();
    auto* container = InspectorContainerComponent::getInstance();
    // Captures the message a refusal raises, so that its text can be checked.
    ScriptedPrompts prompts;

    // No inspector, or an incomplete selection: nothing.
    choose (0, 1);
    s.inputListModel.sendRowToOpenInspector (0);

    juce::ValueTree mappingInput ("MAPPINGINPUT", { { "Name", "In" } });
    // The inspector's box writes the inputs it accepts as children of this node, which is what the
    // checks below count.
    mappingInput.appendChild (juce::ValueTree (InputCombinationIds::INPUTCOMBINATION), nullptr);
    InspectorTarget mappingTarget;
    mappingTarget.make = [&] { return new MappingInputInspectorComponent (mappingInput); };
    container->showInspector (mappingTarget);
    ASSERT_NE (dynamic_cast<MappingInputInspectorComponent*> (container->getCurrentInspector().get()), nullptr);

    auto combination = mappingInput.getChildWithName (InputCombinationIds::INPUTCOMBINATION);
    s.inputListModel.sendRowToOpenInspector (0);   // "Button", an event
    ASSERT_EQ (combination.getNumChildren(), 1);
    // The list shows "Button", but the tree receives the identifier "Button1".
    EXPECT_EQ (combination.getChild (0)["InputId"].toString(), "Button1");
    // No row was chosen before the call: sending a row also selects it.
    EXPECT_EQ (s.inputListModel.selectedRow, 0);
    EXPECT_TRUE (prompts.messages().empty());

    // A kind the mapping input's box does not take is refused with the box's message.
    s.inputListModel.sendRowToOpenInspector (2);   // "Mode", a qualifier set
    EXPECT_EQ (combination.getNumChildren(), 1);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_TRUE (prompts.messages()[0].text.startsWith ("Please only add the following input types"));

    // An instrument inspector gets the description itself.
    std::vector<juce::var> received;
    InspectorTarget instrumentTarget;
    instrumentTarget.make = [&] { return new RecordingInstrumentInspector (received); };
    container->showInspector (instrumentTarget);
    // Row 1 of Buttons is Hold, a qualifier, so kind 2 and set 1 are expected. The page gets the
    // same array that a drag would carry.
    s.inputListModel.sendRowToOpenInspector (1);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], describe (glove->getUniqueId(), 2, "Hold", 1));

    // A row past the list, or another kind of inspector: nothing.
    s.inputListModel.sendRowToOpenInspector (7);
    EXPECT_EQ (received.size(), 1u);

    InspectorTarget otherTarget;
    otherTarget.make = [] { return new PlainInspector(); };
    container->showInspector (otherTarget);
    s.inputListModel.sendRowToOpenInspector (1);
    EXPECT_EQ (received.size(), 1u);
    // Closes the page while the targets, the tree and the log on this stack frame still exist;
    // TearDown deletes the container only after they are gone.
    container->clearInspector();
}

TEST_F (DeviceInputSelectorTest, RowsShowKindStripesSelectionAndArrowsInBothThemes)
{
    addGlove ("Glove");
    auto& s = makeSelector (330, 160);
    // Both Flex inputs are movements, so the two input rows share a stripe colour and differ only
    // in selection.
    choose (0, 0, 1);

    // Layout: three columns of W / 3, the last taking the rest.
    EXPECT_EQ (s.deviceList.getBounds(), juce::Rectangle<int> (0, 0, 110, 160));
    EXPECT_EQ (s.inputSetList.getBounds(), juce::Rectangle<int> (110, 0, 110, 160));
    EXPECT_EQ (s.inputList.getBounds(), juce::Rectangle<int> (220, 0, 110, 160));
    s.setSize (331, 160);
    // 331 / 3 rounds down to 110; the first two columns take 220 and the last gets the remaining
    // 111.
    EXPECT_EQ (s.inputList.getWidth(), 111);
    s.setSize (330, 160);

    // Kind 4 has a colour of its own, distinct from the three theme colours that the other kinds
    // use.
    EXPECT_NE (InputListBoxModel::stripeColourForKind (4), getThemeColour (46));
    EXPECT_NE (InputListBoxModel::stripeColourForKind (4), getThemeColour (47));
    EXPECT_NE (InputListBoxModel::stripeColourForKind (4), getThemeColour (48));

    for (int theme : { 0, 1 })
    {
        const auto name = juce::String ("device-inputs-panel-") + (theme == 0 ? "dark" : "light");
        look->setTheme (theme);
        const auto backdrop = getThemeColour (32);   // the sidebar panel's body
        // Rendered over the panel's body colour, so that a pixel nobody painted equals the
        // backdrop; the ink count below relies on that.
        auto image = renderSnapshot (s, 330, 160, theme, 1.0f, backdrop);
        saveSnapshot (image, name);

        const int rowH = s.inputList.getRowHeight();
        const auto fill = getThemeColour (28, 35);
        auto at = [&] (int x, int y) { return image.getPixelAt (x, y).getARGB(); };

        // Selected device and set rows are filled to their edges; the unselected set row is not.
        EXPECT_EQ (at (1, rowH / 2), fill.getARGB()) << name;
        // The set column starts at x = 110, so 111 lies just inside its left edge.
        EXPECT_EQ (at (111, rowH / 2), fill.getARGB()) << name;
        EXPECT_NE (at (111, rowH + rowH / 2), fill.getARGB()) << name;

        // The input rows: a 2-pixel movement stripe, the selected second row filled after it.
        EXPECT_EQ (at (220, rowH / 2), getThemeColour (46).getARGB()) << name;
        EXPECT_EQ (at (221, rowH + rowH / 2), getThemeColour (46).getARGB()) << name;
        // The stripe covers x = 220 and 221; 222 is the first pixel of the row's own background.
        EXPECT_EQ (at (222, rowH + 1), fill.getARGB()) << name;
        EXPECT_NE (at (222, 1), fill.getARGB()) << name;

        // The arrow: ink in the 8 x 8 square at the right end of the unselected set row.
        const auto square = ArrowIcons::squareFor ({ 5, 0, 100, rowH }).translated (110, rowH);
        int ink = 0;
        for (int y = square.getY(); y < square.getBottom(); ++y)
            for (int x = square.getX(); x < square.getRight(); ++x)
                ink += image.getPixelAt (x, y) != backdrop ? 1 : 0;
        EXPECT_GT (ink, 3) << name;
    }

    // Stripes of the three other kinds, on the second set.
    choose (0, 1);
    auto image = renderSnapshot (s, 330, 160, 0);
    const int rowH = s.inputList.getRowHeight();
    EXPECT_EQ (image.getPixelAt (220, rowH / 2).getARGB(), getThemeColour (48).getARGB());
    EXPECT_EQ (image.getPixelAt (220, rowH + rowH / 2).getARGB(), getThemeColour (47).getARGB());
    EXPECT_EQ (image.getPixelAt (220, 2 * rowH + rowH / 2).getARGB(), InputListBoxModel::stripeColourForKind (4).getARGB());
}

TEST_F (DeviceInputSelectorTest, TheSidebarShowsTheSelectorAsItsDeviceInputsPanel)
{
    // The factory returns a raw pointer and the caller owns it.
    std::unique_ptr<SidebarPanelComponentChild> panel (SidebarContents::createDeviceInputsPanel());
    auto* s = dynamic_cast<DeviceInputSelectorComponent*> (panel.get());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getPanelTitle(), "Device Inputs");
    EXPECT_EQ (s->inputList.getTitle(), "Device Inputs");
    EXPECT_EQ (s->inputSetList.getTitle(), "Input Sets");
    EXPECT_EQ (s->deviceList.getTitle(), "Devices");
    // Fully transparent, so the sidebar panel's body shows through behind the rows.
    EXPECT_EQ (s->deviceList.findColour (juce::ListBox::backgroundColourId), juce::Colour (0x00000000));
}

TEST (ArrowIconsSquare, SitsAtTheRightEndCentredVertically)
{
    // x = 5 + 100 - 8 = 97 and y = (22 - 8) / 2 = 7.
    EXPECT_EQ (ArrowIcons::squareFor ({ 5, 0, 100, 22 }), juce::Rectangle<int> (97, 7, 8, 8));
    // With only 4 pixels of width the square keeps its size and is centred on them: x = 5 + (4 -
    // 8) / 2 = 3, two pixels over each side. y = 10 + 7 = 17.
    EXPECT_EQ (ArrowIcons::squareFor ({ 5, 10, 4, 22 }), juce::Rectangle<int> (3, 17, 8, 8));   // narrower than 8
}
