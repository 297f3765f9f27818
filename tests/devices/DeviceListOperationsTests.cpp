/*
 * Exercises a project's device list through the manager: adding, removing, selecting and retyping
 * devices, disconnecting gloves, and choosing a glove type. Tests change the list or settings,
 * then compare up to three views of the result: the tree nodes, the device objects the manager
 * built, and the mappings that refer to devices by id. Nodes and mappings change during a call,
 * while a removed device object goes later through a posted call, so a check for its absence has
 * to pump messages first. Prompts, the project loader and the glove dialog are replaced by
 * recorders, which lets a test count what was asked for or loaded.
 */
#include "support/DeviceListProjectTest.h"
#include "support/FrameworkAssertions.h"
#include "support/ScriptedPrompts.h"

#include "model/UndoController.h"

using namespace vorlet::test;

namespace
{
    class DeviceListOperationsTest : public DeviceListProjectTest {};
}

TEST_F (DeviceListOperationsTest, AddingWritesTheHandBeforeTheDeviceIsBuiltAndOnlyWhenOneIsGiven)
{
    // Filled from inside the constructor function, so it shows what the node held at that moment.
    // Reading the nodes afterwards could not tell whether the hand was written before or after the
    // build.
    juce::Array<juce::var> handsSeen;
    DeviceFactory::registerDeviceClass (fakeType, [&] (juce::ValueTree& tree) -> std::shared_ptr<Device>
    {
        handsSeen.add (tree[DeviceIds::hand]);
        return std::make_shared<FakeDevice> (tree, 1, InputKind::movement, fakeType);
    });

    // The second argument is the hand: 0 and 1 are written to the node, while 3 stands for no hand
    // and leaves the property out.
    manager->addNewDevice (fakeType, 0);
    manager->addNewDevice (fakeType, 1);
    manager->addNewDevice (fakeType, 3);

    ASSERT_EQ (handsSeen.size(), 3);
    EXPECT_EQ (handsSeen[0], juce::var (0));
    EXPECT_EQ (handsSeen[1], juce::var (1));
    // A void value means the property is absent, which differs from a stored hand of 0.
    EXPECT_TRUE (handsSeen[2].isVoid());
    EXPECT_EQ (list.getNumChildren(), 3);
    EXPECT_EQ (manager->getNumDevices(), 3);

    // A type without a constructor, or outside the table, builds nothing.
    manager->addNewDevice (DeviceTypes::leapMotion, 3);
    manager->addNewDevice ("NoSuchDevice", 1);
    EXPECT_EQ (list.getNumChildren(), 3);
}

TEST_F (DeviceListOperationsTest, RemovingAnUnusedDeviceAsksNothingAndClearsTheSelection)
{
    ScriptedPrompts prompts;
    const int first = addDevice();
    const int second = addDevice();
    // Only the second device gets a mapping, so the first is unused and the mapping has to survive
    // its removal.
    addMapping (1, 2, { second });
    // Selects the second device, not the one about to go. Once the first is removed, index 1 would
    // lie past the single remaining entry, and the selection is reset to -1.
    list.setProperty (DeviceManagerIds::currentDevice, 1, nullptr);

    manager->removeDevice (DeviceManager::findDeviceTree (list, first));

    EXPECT_EQ (prompts.numShown(), 0u);
    EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], -1);
    // The node is gone as soon as the call returns; the device object behind it follows later.
    EXPECT_FALSE (DeviceManager::findDeviceTree (list, first).isValid());
    EXPECT_TRUE (pumpUntil ([&] { return manager->getDeviceWithId (first) == nullptr; }));   // destroyed by a posted call
    EXPECT_NE (manager->getDeviceWithId (second), nullptr);
    EXPECT_EQ (mappingInputIds().size(), 1);

    // A node that is not in the list removes nothing else.
    manager->removeDevice (juce::ValueTree (DeviceIds::DEVICE, { { "DeviceUniqueId", 99 } }));
    EXPECT_EQ (list.getNumChildren(), 1);
}

TEST_F (DeviceListOperationsTest, ADeviceIsUsedWhileAMappingInvolvesIt)
{
    const int a = addDevice();
    const int b = addDevice();
    const int unused = addDevice();
    // One mapping whose input combination names two devices: each of them counts as used, not just
    // the first.
    addMapping (1, 2, { a, b });

    for (int id : { a, b })
        EXPECT_TRUE (DeviceManager::isUsedByMappings (DeviceManager::findDeviceTree (list, id))) << id;
    EXPECT_FALSE (DeviceManager::isUsedByMappings (DeviceManager::findDeviceTree (list, unused)));
    // A device node with no id and no parent matches no mapping.
    EXPECT_FALSE (DeviceManager::isUsedByMappings (juce::ValueTree (DeviceIds::DEVICE)));
}

TEST_F (DeviceListOperationsTest, ANodeOutsideTheListRemovesNoMappingEvenWhenItsIdIsUsed)
{
    // A node of another project (or one already removed) with the id of a used device.
    ScriptedPrompts prompts;
    const int a = addDevice();
    addMapping (1, 2, { a });
    list.setProperty (DeviceManagerIds::currentDevice, 0, nullptr);

    // The copy carries the same id and properties but is a different node with no parent. Matching
    // by id alone would find mapping 1 and delete it.
    manager->removeDevice (DeviceManager::findDeviceTree (list, a).createCopy());

    EXPECT_EQ (prompts.numShown(), 0u);
    EXPECT_EQ (mappingInputIds(), juce::Array<juce::int64> ({ 1 }));
    // A removal that goes through sets this to -1, so an unchanged 0 shows that the call stopped
    // before touching the selection.
    EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], 0);
    EXPECT_TRUE (DeviceManager::findDeviceTree (list, a).isValid());
}

TEST_F (DeviceListOperationsTest, RemovingAUsedDeviceDeletesEveryMappingThatInvolvesItAndAsksNothing)
{
    ScriptedPrompts prompts;
    const int a = addDevice();
    const int b = addDevice();
    addMapping (1, 2, { a, b });   // involves the other device too
    addMapping (3, 4, { b });
    list.setProperty (DeviceManagerIds::currentDevice, 1, nullptr);

    manager->removeDevice (DeviceManager::findDeviceTree (list, a));

    EXPECT_EQ (prompts.numShown(), 0u);
    // Mapping 1 goes although b, which stays, is also part of it; mapping 3 uses b alone and is
    // kept.
    EXPECT_EQ (mappingInputIds(), juce::Array<juce::int64> ({ 3 }));
    // One cord is left for the one surviving mapping, so the cord of mapping 1 went along with its
    // input.
    EXPECT_EQ (sceneTree().getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 1);
    EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], -1);
    EXPECT_FALSE (DeviceManager::findDeviceTree (list, a).isValid());
    EXPECT_TRUE (pumpUntil ([&] { return manager->getDeviceWithId (a) == nullptr; }));
    EXPECT_EQ (ArrangementManager::getInstance()->countEntitiesThatUseDevice (a), 0);
}

TEST_F (DeviceListOperationsTest, AfterRemovalsOfUsedDevicesUndoAndRedoTouchOnlyTheMappingsAddedSinceTheLast)
{
    ScriptedPrompts prompts;
    // Deletes the controller on every way out, including a failed ASSERT, so its undo history does
    // not reach the next test.
    struct ControllerGone { ~ControllerGone() { UndoController::deleteInstance(); } } gone;
    auto* controller = UndoController::getController();
    // Keeps the controller's timer from acting between the steps below.
    controller->stopTimerForTesting();
    auto* undo = UndoController::getInstance();
    undo->clearUndoHistory();

    const int a = addDevice(), b = addDevice(), c = addDevice(), kept = addDevice();
    addMapping (1, 2, { a });
    addMapping (3, 4, { b });
    addMapping (5, 6, { c });
    addMapping (7, 8, { kept });

    // Each step adds a mapping input of the kept device with a cord to output 8, as the
    // canvas does.
    juce::int64 nextId = 100;
    // Records one undoable step. The combination is assembled without the undo manager because it
    // is not yet in the scene; only the append to the list and the cord are recorded, in one
    // transaction, so a single undo takes both away. Ids count up from 100 in call order.
    auto addRecorded = [&]
    {
        const auto id = nextId++;
        undo->beginNewTransaction ("Add Mapping");
        juce::ValueTree in ("MAPPINGINPUT", { { "UniqueId", id } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", kept },
                                                                       { "InputId", "input0" }, { "InputType", 3 } }), nullptr);
        in.appendChild (combination, nullptr);
        sceneTree().getChildWithName ("MAPPINGINPUTLIST").appendChild (in, undo);
        Scene::connectNodes (sceneTree(), id, 8, 0, 0, undo);
    };

    // Two recorded steps, then a removal, three times; two steps after
    // the last. The steps before a removal found their nodes by position in lists it
    // changed (undone, the fourth step would remove mapping 105).
    FrameworkAssertions assertions;
    // The first pass adds 100 and 101 and deletes mapping 1 with device a, the second adds 102 and
    // 103 and deletes 3, the third adds 104 and 105 and deletes 5. Mapping 7 and the six added
    // ones remain.
    for (int device : { a, b, c })
    {
        addRecorded();
        addRecorded();
        manager->removeDevice (DeviceManager::findDeviceTree (list, device));
    }
    // Lists the ids in tree order, so a node put back at the wrong position fails the comparison
    // as well as a missing one.
    auto inputs = [this]
    {
        juce::StringArray ids;
        for (auto id : mappingInputIds())
            ids.add (juce::String (id));
        return ids.joinIntoString (" ");
    };
    const juce::String afterRemovals ("7 100 101 102 103 104 105");
    ASSERT_EQ (inputs(), afterRemovals);
    // Mappings 106 and 107 come after the last removal and are the only steps that undo may still
    // reach.
    addRecorded();
    addRecorded();
    const juce::String edited ("7 100 101 102 103 104 105 106 107");
    ASSERT_EQ (inputs(), edited);
    EXPECT_EQ (prompts.numShown(), 0u);

    // Ctrl+Z fifty times, then Ctrl+Shift+Z fifty times, twice over.
    for (int round = 0; round < 2; ++round)
    {
        // Only two steps can be undone, so the other 48 calls have to change nothing. The second
        // round checks that redo put the nodes back in a state undo can work on again.
        for (int i = 0; i < 50; ++i)
            undo->undo();
        EXPECT_EQ (inputs(), afterRemovals) << "round " << round;
        // One cord belongs to mapping 7 and six to mappings 100 to 105. After the redo there are
        // eight instead of six, with 106 and 107 back.
        EXPECT_EQ (sceneTree().getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 1 + 6);

        for (int i = 0; i < 50; ++i)
            undo->redo();
        EXPECT_EQ (inputs(), edited) << "round " << round;
        EXPECT_EQ (sceneTree().getChildWithName ("CONNECTEDNODELIST").getNumChildren(), 1 + 8);
    }

    const auto failures = assertions.failures();
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE (failures.empty()) << failures.front();
}

TEST_F (DeviceListOperationsTest, OnlyTheSelectedIndexIsCurrent)
{
    addDevice();
    addDevice();
    auto first = list.getChild (0), second = list.getChild (1);

    struct Case { int current; bool first, second; };
    // With two devices the valid indices are 0 and 1; -1 means no selection and 2 lies one past
    // the end, so neither node is current for those.
    for (auto c : { Case { -1, false, false }, Case { 0, true, false }, Case { 1, false, true }, Case { 2, false, false } })
    {
        list.setProperty (DeviceManagerIds::currentDevice, c.current, nullptr);
        EXPECT_EQ (DeviceManager::isCurrentDevice (list, first), c.first) << c.current;
        EXPECT_EQ (DeviceManager::isCurrentDevice (list, second), c.second) << c.current;
    }

    list.setProperty (DeviceManagerIds::currentDevice, 0, nullptr);
    // A node outside the list is not current even while index 0 is selected.
    EXPECT_FALSE (DeviceManager::isCurrentDevice (list, juce::ValueTree (DeviceIds::DEVICE)));
}

TEST_F (DeviceListOperationsTest, RetypingReloadsTheProjectKeepingTheIdAndItsMappings)
{
    installProjectLoader();
    const int kept = addDevice();
    const int retyped = addDevice();
    addMapping (1, 2, { retyped });

    auto node = DeviceManager::findDeviceTree (list, retyped);
    node.setProperty (DeviceIds::userDeviceName, "My Glove", nullptr);
    // Holding the old object keeps its address from being reused, so the comparison after the
    // reload really tells old from new.
    auto before = manager->getDeviceWithId (kept);

    // The fake kind would drop these on binding; the reloaded copy shows what was done.
    juce::ValueTree withExtras = project.createCopy();
    auto extrasNode = DeviceManager::findDeviceTree (withExtras.getChildWithName ("DEVICEMANGER"), retyped);
    extrasNode.setProperty ("PostureTrainingSet", "AAAA", nullptr);
    extrasNode.setProperty ("CalibrationParameters", "1,2", nullptr);
    // The extras exist only in this copy, so the checks below read the tree handed to the loader
    // and not the earlier nodes.
    project = withExtras;

    DeviceManager::changeDeviceType (retyped, otherType);

    ASSERT_EQ (loadedCopies.size(), 1);
    auto loadedNode = DeviceManager::findDeviceTree (loadedCopies[0].getChildWithName ("DEVICEMANGER"), retyped);
    EXPECT_EQ (loadedNode[DeviceIds::deviceType].toString(), otherType);
    // The user's name has to be removed altogether. The two data properties need only read as
    // empty, which a missing property does too.
    EXPECT_FALSE (loadedNode.hasProperty (DeviceIds::userDeviceName));
    EXPECT_EQ (loadedNode["PostureTrainingSet"].toString(), "");
    EXPECT_EQ (loadedNode["CalibrationParameters"].toString(), "");

    auto device = manager->getDeviceWithId (retyped);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getDeviceType(), otherType);
    EXPECT_NE (manager->getDeviceWithId (kept), before);   // every device was rebuilt
    // Mappings refer to a device by id, so keeping the id is what keeps mapping 1 attached to the
    // retyped device.
    EXPECT_EQ (ArrangementManager::getInstance()->countEntitiesThatUseDevice (retyped), 1);
    EXPECT_EQ (mappingInputIds(), juce::Array<juce::int64> ({ 1 }));
}

TEST_F (DeviceListOperationsTest, RetypingWithoutAnApplicationOrAKnownIdChangesNoDevice)
{
    const int id = addDevice();
    DeviceManager::changeDeviceType (id, otherType);   // no project loader installed
    EXPECT_EQ (manager->getDeviceWithId (id)->getDeviceType(), fakeType);

    installProjectLoader();
    // An unknown id still reloads the project once, but no node changes its type.
    DeviceManager::changeDeviceType (99, otherType);
    ASSERT_EQ (loadedCopies.size(), 1);
    EXPECT_EQ (manager->getDeviceWithId (id)->getDeviceType(), fakeType);
}

TEST_F (DeviceListOperationsTest, DisconnectingGlovesVisitsTheListedDevicesInOrder)
{
    DeviceManager::disconnectAllGloves();   // nothing installed: nothing happens

    const int a = addDevice();
    // A different type from a, to show that the walk passes each listed device to the disconnector
    // whatever its type.
    const int b = addDevice (otherType);
    list.appendChild (juce::ValueTree (DeviceIds::DEVICE), nullptr);                                // no id
    list.appendChild (juce::ValueTree (DeviceIds::DEVICE, { { "DeviceUniqueId", 99 } }), nullptr);  // no device

    juce::Array<int> visited;
    DeviceManager::setGloveDisconnector ([&] (Device& d) { visited.add (d.getUniqueId()); });
    DeviceManager::disconnectAllGloves();
    EXPECT_EQ (visited, juce::Array<int> ({ a, b }));
}

TEST_F (DeviceListOperationsTest, AStoredGloveTypeAnswersAtOnceAndAnythingElseAsksTheDialog)
{
    // The opener stands in for the dialog: it counts requests and keeps the callback, so the test
    // decides when and how the dialog is answered.
    int dialogs = 0;
    GloveTypeSelection::Callback pendingDialogCallback;
    GloveTypeSelection::setDialogOpener ([&] (const vorlet::PromptScope&, GloveTypeSelection::Callback cb) { ++dialogs; pendingDialogCallback = cb; });

    struct Case { juce::var stored; juce::String answer; };
    // An empty answer means that the dialog is asked. Type names have to match exactly, so the
    // lower-case spelling counts as unknown, just like an empty or void setting.
    const Case cases[] = {
        { "HalvoGloveDevice",  "HalvoGloveDevice" },
        { "PexaGloveV2Device", "PexaGloveV2Device" },
        { "PexaGloveDevice",   "PexaGloveV2Device" },   // the old id is built as its successor
        { "",                  "" },
        { "halvoglovedevice",  "" },
        { juce::var(),         "" },
    };

    for (auto& c : cases)
    {
        settings.set (ApplicationHooks::defaultGloveType, c.stored);
        juce::StringArray answers;
        // The counter runs on across the cases, so each one compares against its value just before
        // the request.
        const int dialogsBefore = dialogs;
        GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });

        if (c.answer.isNotEmpty())
        {
            EXPECT_EQ (answers, juce::StringArray (c.answer)) << c.stored.toString();
            EXPECT_EQ (dialogs, dialogsBefore);
        }
        else
        {
            EXPECT_TRUE (answers.isEmpty()) << c.stored.toString();
            EXPECT_EQ (dialogs, dialogsBefore + 1);
        }
    }

    // The dialog's choice without the box ticked stores nothing; ticked, it stores the type.
    settings.set (ApplicationHooks::defaultGloveType, "");
    juce::StringArray answers;
    // This request also replaces the callback left over from the loop, which belonged to an
    // answers array that ended with its case.
    GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });
    GloveTypeSelection::chooseGloveType (DeviceTypes::halvoGlove, false, pendingDialogCallback);
    EXPECT_EQ (settings[ApplicationHooks::defaultGloveType].toString(), "");

    GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });
    GloveTypeSelection::chooseGloveType (DeviceTypes::pexaGloveV2, true, pendingDialogCallback);
    EXPECT_EQ (answers, juce::StringArray ({ "HalvoGloveDevice", "PexaGloveV2Device" }));
    EXPECT_EQ (settings[ApplicationHooks::defaultGloveType].toString(), "PexaGloveV2Device");

    const int dialogsBefore = dialogs;
    // The type stored by the ticked choice now answers without the dialog, giving the third entry
    // before the call returns.
    GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [&] (const juce::String& t) { answers.add (t); });
    EXPECT_EQ (dialogs, dialogsBefore);
    EXPECT_EQ (answers.size(), 3);
}
