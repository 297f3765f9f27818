// The OSC interface's tile and inspector on a real device manager and a real OSC
// interface bound to a loopback port; live values come from oscsend.

#include "support/Leftovers.h"
#include "../scene/RealPointer.h"
#include "../scene/SceneEditorTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceTileMakers.h"
#include "devices/OSCInterface.h"
#include "model/InputCombination.h"
#include "osc/OscDatagramSender.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/Snapshots.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/OSCInputDetailsPanel.h"
#include "ui/devices/OSCInterfaceComponent.h"
#include "ui/devices/OSCInterfaceInputPanel.h"
#include "ui/devices/OSCInterfaceInspectorComponent.h"
#include "ui/devices/OSCInterfaceLivePanels.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace vorlet::test;
namespace ids = OscInterfaceIds;

namespace
{
    // Types used here: 1 is an event, 2 a qualifier, 3 a movement and 4 a qualifier set. No
    // identifier is set, so a test that needs a particular one adds it. The device keeps this same
    // node, so a later change to the returned tree is a change to the device's input.
    juce::ValueTree makeInput (const juce::String& address, int type, const juce::String& name = {},
                               const juce::String& set = "OSC Inputs")
    {
        juce::ValueTree node (ids::OSCINPUT);
        node.setProperty (ids::addressPattern, address, nullptr)
            .setProperty (ids::inputType, type, nullptr)
            .setProperty (ids::inputName, name, nullptr)
            .setProperty (ids::inputSet, set, nullptr);
        return node;
    }

    // isVisible reads a panel's own flag and does not ask whether its window is on screen, so this
    // works for a page that was never put on the desktop. The titles come in the order of the
    // page's panels.
    juce::StringArray titlesOfShownPanels (InspectorComponent& page)
    {
        juce::StringArray titles;
        for (auto& panel : page.panels)
            if (panel->isVisible())
                titles.add (panel->title);
        return titles;
    }

    // Holds one OSC device with its tile and inspector. A test calls create first and
    // openInspector second, and the list helpers below need that inspector.
    class OscViewTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            look.emplace();
            DeviceThreadTest::SetUp();
            OSCInterface::registerDeviceKind();
            registerDevicePanels();
        }

        void TearDown() override
        {
            // Views go first, then the device they show, then the base fixture. The look is
            // dropped last because components may still use it until then.
            inspector.reset();
            tile.reset();
            InspectorContainerComponent::deleteInstance();
            device.reset();
            DeviceTileMakers::set (DeviceTypes::oscInterface, {});
            DeviceThreadTest::TearDown();
            look.reset();
        }

        /** An interface on a free loopback port with these inputs, as the factory builds it. */
        void create (const std::vector<juce::ValueTree>& inputs)
        {
            // Port 0 lets the system choose a free port. Tests therefore send to getBoundPort and
            // not to the port stored in the node.
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
            node.setProperty (ids::receivePort, 0, nullptr);

            juce::ValueTree set (ids::OSCINPUTSET);
            for (auto& input : inputs)
                set.appendChild (input, nullptr);
            node.appendChild (set, nullptr);

            manager->createDevice (node);
            // The node was made without an id. createDevice writes one into it, so the id can be
            // read only after that call.
            device = std::dynamic_pointer_cast<OSCInterface> (manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));
            ASSERT_NE (device, nullptr);
            // Binding happens after createDevice has returned, and nothing can be sent to the
            // interface before it has a port.
            ASSERT_TRUE (pumpUntil ([&] { return device->getBoundPort() > 0; }));
        }

        // Calling this again replaces the tile and then the page, so a test can open a fresh
        // inspector on the same device.
        OSCInterfaceInspectorComponent& openInspector (int width = 1400, int height = 300)
        {
            tile.reset (device->createDeviceComponent());
            auto* page = tile != nullptr ? dynamic_cast<OSCInterfaceInspectorComponent*> (tile->createInspector()) : nullptr;
            inspector.reset (page);
            inspector->setSize (width, height);
            return *inspector;
        }

        juce::ValueTree deviceNode() const { return device->getValueTree(); }
        // Looked up again on each call, because a test takes this child away and the device node
        // then gets another one.
        juce::ValueTree inputSet() const   { return device->getValueTree().getChildWithName (ids::OSCINPUTSET); }
        OSCInterfaceInputPanel& inputs()   { return *inspector->inputsPanel; }

        /** Picks the input set `index` in the left list and waits for its inputs. */
        bool pickSet (int index)
        {
            inputs().inputSetList.selectRow (index);
            return pumpUntil ([&] { return inputs().inputModel.inputSetIndex == index; });
        }

        /** Selects the row of the input list that leads to `node`, as a click would. */
        bool selectInput (const juce::ValueTree& node)
        {
            // Goes through the sets one by one, since only the rows of the picked set are listed.
            // When nothing matches, the last set stays picked.
            for (int set = 0; set < inputs().inputSetModel.inputSetNames.size(); ++set)
            {
                if (! pickSet (set))
                    return false;
                // The items of a qualifier set all lead to the one node that describes the set, so
                // for such a node the first item's row is taken.
                for (int row = 0; row < (int) inputs().inputModel.rows.size(); ++row)
                    if (inputs().findInputTreeForRow (row) == node)
                    {
                        inputs().inputList.selectRow (row);
                        // Selecting the row is not enough for success: the panel must also have
                        // taken this node as its selected input.
                        return inputs().selectedInput == node;
                    }
            }
            return false;
        }

        /** oscsend to the interface's port, once. */
        void oscsend (const char* address, const char* types, const std::string& value)
        {
            ChildProcess::run ({ "oscsend", "127.0.0.1", std::to_string (device->getBoundPort()), address, types, value });
        }

        /** Sends until `arrived` holds (values sent before a re-subscription are lost). */
        bool sendUntil (const std::function<bool()>& arrived, const char* address, const char* types, const std::string& value)
        {
            // At most 50 sends with up to 200 ms of waiting after each, so roughly ten seconds
            // before it gives up. The value can arrive several times, so callers must not count on
            // a single delivery.
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                oscsend (address, types, value);
                if (pumpUntil (arrived, 200))
                    return true;
            }
            return false;
        }

        // The list is rebuilt some time after the node changes, so tests wait for the row count
        // before they index into the rows.
        bool rebuiltWithRows (size_t rows)
        {
            return pumpUntil ([&] { return inputs().inputModel.rows.size() == rows; });
        }

        // Optional, so that the look can begin in SetUp and end as the last step of TearDown.
        std::optional<ScopedVorletLook> look;
        std::shared_ptr<OSCInterface> device;
        std::unique_ptr<DeviceComponent> tile;
        std::unique_ptr<OSCInterfaceInspectorComponent> inspector;
    };
}

//==============================================================================
TEST_F (OscViewTest, TileOpensAFreshInspectorWithOnlyInputsAndInputShown)
{
    create ({});
    auto& page = openInspector();

    auto* oscTile = dynamic_cast<OSCInterfaceComponent*> (tile.get());
    ASSERT_NE (oscTile, nullptr);
    EXPECT_FLOAT_EQ (oscTile->getIconScale(), 0.7f);
    EXPECT_TRUE (oscTile->isTimerRunning());
    EXPECT_EQ (oscTile->getTimerInterval(), 100);
    for (int theme : { 0, 1 })
        saveSnapshot (renderSnapshot (*oscTile, 181, 181, theme), theme == 0 ? "osc-tile-dark" : "osc-tile-light");
    // The OSC tile leaves the connection button and the battery meter without an area; the check
    // is on their bounds, not on their visibility.
    EXPECT_TRUE (oscTile->connectionStateButton.getBounds().isEmpty());
    EXPECT_TRUE (oscTile->batteryMeter.getBounds().isEmpty());

    juce::StringArray titles;
    for (auto& panel : page.panels)
        titles.add (panel->title);
    // All six panels exist from the start. Selecting an input only changes which of the live ones
    // are visible, so the order here is also the order of the shown titles elsewhere.
    EXPECT_EQ (titles, juce::StringArray ({ "Inputs", "Input", "Movement", "Qualifier", "Event", "Qualifer Set" }));
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input" }));

    auto& details = *page.detailsPanel;
    EXPECT_FALSE (details.inputTree.isValid());
    for (auto* child : details.getChildren())
        EXPECT_FALSE (child->isVisible());

    EXPECT_EQ (page.titleBox.getText(), "OSC Device");
    EXPECT_EQ (page.addInputButton.getButtonText(), "+ input");
    EXPECT_EQ (page.addInputButton.getProperties()[styleProperty].toString(), "ButtonStyleSecondary");
    EXPECT_EQ (page.portLabel.getText(), "Port:");
    EXPECT_TRUE (page.powerButton.isVisible());

    // Editing the title renames the device.
    page.titleBox.setText ("Lights Desk", juce::sendNotificationSync);
    EXPECT_EQ (device->getValueTree()[DeviceIds::userDeviceName].toString(), "Lights Desk");
}

TEST_F (OscViewTest, AddInputTwiceListsTwoInputsWithEveryDefaultEvenWithoutAnInputSetNode)
{
    create ({});
    auto& page = openInspector();

    // A device node that lost its "OSCINPUTSET" gets a new one rather than an input
    // object without a node.
    deviceNode().removeChild (inputSet(), nullptr);
    ASSERT_FALSE (inputSet().isValid());

    // triggerClick posts the click to the message loop, so its effect shows only after pumping.
    // Waiting for the first input before the second click keeps the two additions apart.
    page.addInputButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return inputSet().getNumChildren() == 1; }));
    page.addInputButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return inputSet().getNumChildren() == 2; }));
    EXPECT_EQ (device->getNumOscInputs(), 2);

    for (auto node : inputSet())
    {
        EXPECT_EQ (node[ids::addressPattern].toString(), "/address");
        EXPECT_EQ ((int) node[ids::argument], 0);
        EXPECT_EQ ((int) node[ids::inputType], 3);
        EXPECT_EQ (node[ids::inputName].toString(), "");
        EXPECT_EQ (node[ids::inputSet].toString(), "OSC Inputs");
        EXPECT_EQ ((double) node[ids::inputMinValue], 0.0);
        EXPECT_EQ ((double) node[ids::inputMaxValue], 1.0);
        EXPECT_EQ (node[ids::qualifierSetItemNames].toString(), "Item 1, Item 2, Item 3");
        // Each question mark stands for exactly one character, so the identifier has a fixed
        // length after its "OSC_" prefix. The second argument makes the match case-sensitive.
        EXPECT_TRUE (node[ids::identifier].toString().matchesWildcard ("OSC_????????????????????????????????", false));
    }
    // Two new inputs share every other default, so the identifier is what tells them apart.
    EXPECT_NE (inputSet().getChild (0)[ids::identifier], inputSet().getChild (1)[ids::identifier]);

    // After the rebuild the one set is picked by itself and lists both inputs.
    ASSERT_TRUE (rebuiltWithRows (2));
    EXPECT_EQ (inputs().inputSetModel.inputSetNames, juce::StringArray ({ "OSC Inputs" }));
    EXPECT_TRUE (inputs().inputSetList.isRowSelected (0));
    // An input without a name is listed under its address. Both rows therefore read the same, and
    // the following checks show that they still lead to different nodes.
    EXPECT_EQ (inputs().inputModel.rows[0].name, "/address");
    EXPECT_EQ (inputs().findInputTreeForRow (0), inputSet().getChild (0));
    EXPECT_EQ (inputs().findInputTreeForRow (1), inputSet().getChild (1));
    EXPECT_FALSE (inputs().findInputTreeForRow (2).isValid());
}

TEST_F (OscViewTest, TheTypeChoosesTheLivePanelAndTheEditorRowsAtOnce)
{
    auto fader = makeInput ("/fader", 3, "Fader");
    create ({ fader });
    auto& page = openInspector();
    ASSERT_TRUE (rebuiltWithRows (1));
    EXPECT_EQ (inputs().inputModel.rows[0].name, "Fader");

    ASSERT_TRUE (selectInput (fader));
    // The node had no identifier when it was made here, so the value compared is the one the
    // device's tree holds by now.
    EXPECT_EQ (page.selectedInputId.toString(), fader[ids::identifier].toString());
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Movement" }));

    auto& details = *page.detailsPanel;
    // Equality of ValueTrees means the same underlying node and not equal contents: the editor
    // works on the device's own input, not on a copy.
    EXPECT_EQ (details.inputTree, fader);
    EXPECT_EQ (details.nameBox.getText(), "Fader");
    EXPECT_EQ (details.addressBox.getText(), "/fader");
    EXPECT_EQ (details.inputTypeBox.getSelectedId(), 3);
    EXPECT_EQ (details.inputTypeBox.getText(), "Movement");
    EXPECT_TRUE (details.inputSetBox.isVisible());
    EXPECT_FALSE (details.qualifierNamesBox.isVisible());

    // Rows of 20 px, label over field, 4 px between groups, 5 px in from the sides;
    // "Argument" 60 px wide, 10 px right of "Address".
    const int top = details.getBodyArea().getY();
    // One group is a label and a field, 40 px, and with the gap the next one starts 44 px lower.
    // The fields therefore sit at 20, 64, 108 and 152 below the top.
    EXPECT_EQ (details.nameLabel.getBounds(), juce::Rectangle<int> (5, top, 240, 20));
    EXPECT_EQ (details.nameBox.getBounds(), juce::Rectangle<int> (5, top + 20, 240, 20));
    EXPECT_EQ (details.addressBox.getBounds(), juce::Rectangle<int> (5, top + 64, 170, 20));
    EXPECT_EQ (details.argumentBox.getBounds(), juce::Rectangle<int> (185, top + 64, 60, 20));
    EXPECT_EQ (details.inputSetBox.getBounds(), juce::Rectangle<int> (5, top + 108, 240, 20));
    EXPECT_EQ (details.inputTypeBox.getBounds(), juce::Rectangle<int> (5, top + 152, 240, 20));

    // Another type swaps the live panel without a new selection...
    fader.setProperty (ids::inputType, 1, nullptr);
    // There is no pump before this check: the live panel must change within the property
    // notification itself. The editor's rows, checked further down, may follow later.
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Event" }));

    // ...and a qualifier set shows its item names in place of the input set.
    details.inputTypeBox.setSelectedId (4);
    // The ids of the type box are the type numbers themselves, so choosing id 4 writes 4 into the
    // node.
    EXPECT_EQ ((int) fader[ids::inputType], 4);
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Qualifer Set" }));
    ASSERT_TRUE (pumpUntil ([&] { return details.qualifierNamesBox.isVisible(); }));
    EXPECT_FALSE (details.inputSetBox.isVisible());
    EXPECT_FALSE (details.inputSetLabel.isVisible());
    EXPECT_TRUE (details.qualifierNamesLabel.isVisible());
    // The item names take exactly the rectangle that the input set had, 108 px below the top, so
    // the type row under them does not move.
    EXPECT_EQ (details.qualifierNamesBox.getBounds(), juce::Rectangle<int> (5, top + 108, 240, 20));

    fader.setProperty (ids::inputType, 2, nullptr);
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Qualifier" }));
    ASSERT_TRUE (pumpUntil ([&] { return details.inputSetBox.isVisible(); }));
    EXPECT_FALSE (details.qualifierNamesBox.isVisible());

    // The editors write straight into the node; the device follows.
    details.addressBox.setText ("/desk/fader", juce::sendNotificationSync);
    EXPECT_EQ (fader[ids::addressPattern].toString(), "/desk/fader");
    details.argumentBox.handleTextEntry ("-2");
    EXPECT_EQ ((int) fader[ids::argument], -2);   // the device skips negative arguments
    details.nameBox.setText ("Desk", juce::sendNotificationSync);
    // The size is tested before the element, because the rows may be empty for a moment while the
    // list is rebuilt.
    ASSERT_TRUE (pumpUntil ([&] { return inputs().inputModel.rows.size() == 1 && inputs().inputModel.rows[0].name == "Desk"; }));
}

TEST_F (OscViewTest, DeletingTheSelectedInputEmptiesTheEditorAndHidesItsLivePanel)
{
    auto first = makeInput ("/a", 1, "A");
    auto second = makeInput ("/b", 3, "B");
    create ({ first, second });
    auto& page = openInspector();
    ASSERT_TRUE (rebuiltWithRows (2));
    // The first input has to be selected before the deletion; otherwise the editor would be empty
    // from the start and the checks below would prove nothing.
    ASSERT_TRUE (selectInput (first));
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Event" }));

    inputs().inputModel.deleteKeyPressed (0);
    EXPECT_EQ (inputSet().getNumChildren(), 1);
    EXPECT_EQ (inputSet().getChild (0), second);
    EXPECT_FALSE (page.detailsPanel->inputTree.isValid());
    for (auto* child : page.detailsPanel->getChildren())
        EXPECT_FALSE (child->isVisible());
    // The node, the editor and the live panel are all checked straight after the key, without
    // pumping. Only the list and the device's own inputs may lag behind, and those are waited for
    // next.
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input" }));

    ASSERT_TRUE (rebuiltWithRows (1));
    EXPECT_EQ (device->getNumOscInputs(), 1);
    EXPECT_EQ (inputs().inputModel.rows[0].name, "B");

    // Any removal below the device empties the editor, even of another node.
    ASSERT_TRUE (selectInput (second));
    // Makes sure the editor is filled again, so that finding it empty after the unrelated removal
    // really shows the effect of that removal.
    EXPECT_TRUE (page.detailsPanel->inputTree.isValid());
    deviceNode().appendChild (juce::ValueTree ("SCRATCH"), nullptr);
    deviceNode().removeChild (device->getValueTree().getChildWithName ("SCRATCH"), nullptr);
    EXPECT_FALSE (page.detailsPanel->inputTree.isValid());
}

TEST_F (OscViewTest, RowsLeadBackToTheirOscInputNodes)
{
    auto modes = makeInput ("/mode", 4, "Mode");
    // Item inputs get the set's identifier with a number added, so finding a row's node means
    // taking the number off again. The other two identifiers try the limits of that: "OSC_bb_x1"
    // ends in no plain number and has to be taken whole.
    modes.setProperty (ids::identifier, "OSC_aa11", nullptr)
         .setProperty (ids::qualifierSetItemNames, "Low,Mid,High", nullptr);
    auto odd = makeInput ("/odd", 3, {}, "Odd");
    odd.setProperty (ids::identifier, "OSC_bb_x1", nullptr);
    auto orphan = makeInput ("/orphan", 3, {}, "Orphan");
    orphan.setProperty (ids::identifier, "OSC_cc_7", nullptr);   // reads as item 7 of a set "OSC_cc" that is not there
    create ({ modes, odd, orphan });
    auto& page = openInspector();

    ASSERT_TRUE (pumpUntil ([&] { return inputs().inputSetModel.inputSetNames.size() == 3; }));
    // The qualifier set forms an input set of its own, named after the input. The set name stored
    // in its node, "OSC Inputs", does not appear.
    EXPECT_EQ (inputs().inputSetModel.inputSetNames, juce::StringArray ({ "Mode", "Odd", "Orphan" }));

    ASSERT_TRUE (pickSet (0));
    ASSERT_EQ (inputs().inputModel.rows.size(), 3u);   // the items; the set's own input is in no set
    EXPECT_EQ (inputs().inputModel.rows[2].name, "High");
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (inputs().findInputTreeForRow (row), modes) << row;

    inputs().inputList.selectRow (2);
    EXPECT_EQ (page.selectedInputId.toString(), "OSC_aa11");
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Qualifer Set" }));

    // The row drags as the item's own input, like a row of the "Device Inputs" panel.
    const auto description = inputs().inputModel.getDragSourceDescription ({});
    ASSERT_TRUE (description.isArray());
    EXPECT_EQ (description[0].toString(), "DeviceInput");
    EXPECT_EQ ((int) description[1], device->getUniqueId());
    EXPECT_EQ ((int) description[2], 2);
    // The row index counts from 0 and the suffix from 1, so row 2, "High", is the input
    // "OSC_aa11_3".
    EXPECT_EQ (description[3].toString(), "OSC_aa11_3");
    EXPECT_EQ ((int) description[4], 0);

    // Another set: no row is picked in it, and the inspector keeps its input.
    ASSERT_TRUE (pickSet (1));
    // The selection of the list and the input shown by the inspector are separate: the first is
    // cleared when the set changes, the second stays until another input is chosen.
    EXPECT_EQ (inputs().inputList.getNumSelectedRows(), 0);
    EXPECT_EQ (inputs().inputModel.selectedRow, -1);
    EXPECT_EQ (inputs().selectedInput, modes);
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Qualifer Set" }));
    ASSERT_EQ (inputs().inputModel.rows.size(), 1u);
    EXPECT_EQ (inputs().findInputTreeForRow (0), odd);

    // A row with no node behind it: selecting leaves the inspector alone, delete removes nothing.
    ASSERT_TRUE (pickSet (2));
    ASSERT_EQ (inputs().inputModel.rows.size(), 1u);
    EXPECT_FALSE (inputs().findInputTreeForRow (0).isValid());
    inputs().inputList.selectRow (0);
    EXPECT_EQ (page.selectedInputId.toString(), "OSC_aa11");
    // Comparing the editor's node as well as the id makes sure that the failed selection changed
    // neither of them.
    EXPECT_EQ (page.detailsPanel->inputTree, modes);
    inputs().inputModel.deleteKeyPressed (0);
    // Both the orphan's node and the node still shown in the editor must survive the delete key.
    EXPECT_EQ (inputSet().getNumChildren(), 3);

    // A set index past the device's sets finds nothing.
    inputs().inputSetModel.selectedInputSet = 5;
    // The valid sets are 0 to 2. The row alone would be valid, so it is the set index that has to
    // be checked.
    EXPECT_FALSE (inputs().findInputTreeForRow (0).isValid());
}

TEST_F (OscViewTest, LiveValuesFromOscsendReachOnlyTheSelectedInputsPanel)
{
    auto event = makeInput ("/hit", 1);
    auto fader = makeInput ("/fader", 3);
    auto other = makeInput ("/other", 3);
    auto toggle = makeInput ("/toggle", 2);
    auto modes = makeInput ("/mode", 4, "Mode");
    modes.setProperty (ids::qualifierSetItemNames, "A,, B,", nullptr);
    create ({ event, fader, other, toggle, modes });
    auto& page = openInspector();
    // The two sets are "OSC Inputs" with four inputs and "Mode" with the items of the qualifier
    // set.
    ASSERT_TRUE (pumpUntil ([&] { return inputs().inputSetModel.inputSetNames.size() == 2; }));

    // Movement: another input's values never move the graph.
    ASSERT_TRUE (selectInput (fader));
    auto& history = page.movementPanel->history;
    // Sent before the fader's values, so a value that leaked through would stand in the history as
    // 0.9. The loop looks at every stored sample because sendUntil may have delivered 0.25 more
    // than once.
    oscsend ("/other", "f", "0.9");
    ASSERT_TRUE (sendUntil ([&] { return history.next > 0; }, "/fader", "f", "0.25"));
    EXPECT_FLOAT_EQ (history.samples[0], 0.25f);
    for (int i = 0; i < history.next; ++i)
        EXPECT_FLOAT_EQ (history.samples[(size_t) i], 0.25f);

    // A new selection starts the history from zeros.
    ASSERT_TRUE (selectInput (other));
    EXPECT_EQ (history.next, 0);
    for (auto v : history.samples)
        ASSERT_EQ (v, 0.0f);

    // Event: two events within one tick show as one spike, the later value; a tick
    // without an event appends 0.
    ASSERT_TRUE (selectInput (event));
    auto& events = *page.eventPanel;
    // The panel's own tick would empty the pending value between the sends. With the timer
    // stopped, the test decides when a tick happens.
    events.stopTimer();
    ASSERT_TRUE (sendUntil ([&] { return events.pendingEventValue != 0.0f; }, "/hit", "f", "0.3"));
    oscsend ("/hit", "f", "0.8");
    ASSERT_TRUE (pumpUntil ([&] { return events.pendingEventValue == 0.8f; }));
    // Remembers the slot the next tick will write, as the tick moves the index on.
    const int w = events.graph.writeIndex;
    events.timerCallback();
    EXPECT_FLOAT_EQ (events.graph.values[(size_t) w], 0.8f);
    EXPECT_EQ (events.pendingEventValue, 0.0f);
    events.timerCallback();
    // The graph is a ring of 50 values, so the slot after 49 is 0. The cast covers the bracketed
    // sum, and the remainder is taken afterwards.
    EXPECT_EQ (events.graph.values[(size_t) (w + 1) % 50], 0.0f);

    // Qualifier: on and off.
    ASSERT_TRUE (selectInput (toggle));
    ASSERT_TRUE (sendUntil ([&] { return page.qualifierPanel->state; }, "/toggle", "i", "1"));
    ASSERT_TRUE (sendUntil ([&] { return ! page.qualifierPanel->state; }, "/toggle", "i", "0"));

    // Qualifier set: empty names dropped, a leading blank kept, an index past the end "-".
    ASSERT_TRUE (selectInput (modes));
    auto& set = *page.qualifierSetPanel;
    EXPECT_EQ (set.itemNames, juce::StringArray ({ "A", " B" }));
    // "A,, B," leaves two names, so index 1 is " B" and index 2 already lies past the end.
    ASSERT_TRUE (sendUntil ([&] { return set.currentItemName == " B"; }, "/mode", "i", "1"));
    ASSERT_TRUE (sendUntil ([&] { return set.currentItemName == "-"; }, "/mode", "i", "2"));
    modes.setProperty (ids::qualifierSetItemNames, "X,Y,Z", nullptr);
    // Checked without pumping: the panel follows the node's property directly and does not wait
    // for the device to rebuild.
    EXPECT_EQ (set.itemNames, juce::StringArray ({ "X", "Y", "Z" }));

    // A type change keeps the selection: once the device has rebuilt, the event panel
    // gets the input's values.
    ASSERT_TRUE (selectInput (fader));
    fader.setProperty (ids::inputType, 1, nullptr);
    EXPECT_EQ (titlesOfShownPanels (page), juce::StringArray ({ "Inputs", "Input", "Event" }));
    // The event panel's timer is still stopped, so the value stays pending until the wait sees it.
    // Values sent before the device has rebuilt the input as an event are lost, hence the repeated
    // sending.
    ASSERT_TRUE (sendUntil ([&] { return events.pendingEventValue == 0.7f; }, "/fader", "f", "0.7"));
}

TEST_F (OscViewTest, PortBoxTakesOnlyPortsAndTheHeaderShares)
{
    ScopeExit closeEditors ([] { closeCallOutBoxes(); });   // the editors opened in call-outs
    create ({});
    auto& page = openInspector();
    EXPECT_EQ (page.portBox.minimum, 1);
    EXPECT_EQ (page.portBox.maximum, 65535);

    // One number above the range and two below it. The node must keep the 0 that create wrote
    // there.
    for (auto* refused : { "70000", "0", "-5" })
    {
        page.portBox.handleTextEntry (refused);
        EXPECT_EQ ((int) device->getValueTree()[ids::receivePort], 0) << refused;
    }

    // The number has to be free at this moment, because accepting it makes the device use that
    // port.
    const int port = freeUdpPort();
    page.portBox.handleTextEntry (juce::String (port));
    EXPECT_EQ ((int) device->getValueTree()[ids::receivePort], port);
    EXPECT_EQ (device->getReceivePort(), port);
    EXPECT_EQ (page.portBox.label.getText(), juce::String (port));

    // "+ input" keeps up to 55 px, the port up to 50, a 3 px gap, the label up to 60.
    struct Case { int width; juce::Rectangle<int> add, label, box; };
    // At 130 px the port box takes 80 to 130 and the gap 77 to 80, so the label gets the 22 px
    // from 55 to 77. At 106 px nothing is left for the label, and its width stops at 0 instead of
    // going negative. At 40 px the button takes it all.
    const Case cases[] = {
        { 300, { 0, 0, 55, 20 }, { 187, 0, 60, 20 }, { 250, 0, 50, 20 } },
        { 130, { 0, 0, 55, 20 }, { 55, 0, 22, 20 },  { 80, 0, 50, 20 } },
        { 106, { 0, 0, 55, 20 }, { 55, 0, 0, 20 },   { 56, 0, 50, 20 } },
        { 40,  { 0, 0, 40, 20 }, { 40, 0, 0, 20 },   { 40, 0, 0, 20 } },
    };
    for (auto& c : cases)
    {
        // The layout is called with a made-up area, so widths can be tried that the page itself is
        // never given.
        page.layOutHeader ({ 0, 0, c.width, 20 });
        EXPECT_EQ (page.addInputButton.getBounds(), c.add) << c.width;
        EXPECT_EQ (page.portLabel.getBounds(), c.label) << c.width;
        EXPECT_EQ (page.portBox.getBounds(), c.box) << c.width;
    }
}

TEST (OscLivePanels, QualifierCircleAndItemNames)
{
    ScopedVorletLook look;
    OSCInterfaceQualifierPanel panel;

    // Both themes and both states are drawn, since the off colour is a fixed grey while the on
    // colour comes from the theme.
    for (int theme : { 0, 1 })
        for (bool state : { true, false })
        {
            panel.state = state;
            auto image = renderSnapshot (panel, 250, 200, theme);
            const auto circle = OSCInterfaceQualifierPanel::getCircleArea (panel.getBodyArea());
            // The circle spans 70 to 180 across and 73 to 183 down. Its centre is (125, 128), the
            // pixel sampled next, and y = 190 lies just below it.
            EXPECT_EQ (circle, juce::Rectangle<int> (70, 73, 110, 110));

            const auto fill = state ? getThemeColour (42) : juce::Colour (0xff808080);
            EXPECT_EQ (image.getPixelAt (125, 128), fill);
            int run = 0;   // the filled span across the circle's middle
            for (int x = 0; x < 250; ++x)
                run += image.getPixelAt (x, 128) == fill ? 1 : 0;
            // Only pixels of exactly the fill colour are counted, so the smoothed edge pixels may
            // be left out; the tolerance of 2 allows for them.
            EXPECT_NEAR (run, 110, 2);
            EXPECT_NE (image.getPixelAt (125, 190), fill);

            // "State" above the circle in the theme's text colour, readable on the body.
            const juce::Rectangle<int> word (70, 33, 110, 20);
            EXPECT_TRUE (drawsIn (image, word, getThemeColour (41, 20))) << theme;
            EXPECT_GE (bestContrastIn (image, word, getThemeColour (27, 33)), 4.5) << theme;
            if (state)
                saveSnapshot (image, theme == 0 ? "osc-qualifier-panel-dark" : "osc-qualifier-panel-light");
        }

    OSCInterfaceQualifierSetPanel set;
    struct Case { const char* text; juce::StringArray names; };
    const Case cases[] = {
        { "Item 1, Item 2, Item 3", { "Item 1", " Item 2", " Item 3" } },
        { "a,,b,",                  { "a", "b" } },
        { ",",                      {} },
        { "",                       {} },
    };
    juce::ValueTree node (ids::OSCINPUT);
    // The tree is attached while it is still empty, so each case shows that the panel follows a
    // later change and not just that it reads the names once.
    set.setInputTree (node);
    for (auto& c : cases)
    {
        node.setProperty (ids::qualifierSetItemNames, c.text, nullptr);
        EXPECT_EQ (set.itemNames, c.names) << c.text;
    }

    node.setProperty (ids::qualifierSetItemNames, "a,b", nullptr);
    for (auto [index, shown] : std::vector<std::pair<int, const char*>> { { 0, "a" }, { 1, "b" }, { 2, "-" }, { -1, "-" } })
    {
        // The names are now "a" and "b". Both 2, one past the end, and -1 must show "-" without
        // reading outside the list.
        set.setSelectedItem (index);
        EXPECT_EQ (set.currentItemName, shown) << index;
    }

    // An invalid tree both empties the names and ends the subscription to the old node.
    set.setInputTree ({});
    EXPECT_TRUE (set.itemNames.isEmpty());
    node.setProperty (ids::qualifierSetItemNames, "c", nullptr);   // no longer followed
    EXPECT_TRUE (set.itemNames.isEmpty());
}

TEST (OscLivePanels, MovementGraphRepaintsOnlyWhileShownAndEventsTickEvery50Ms)
{
    ScopedVorletLook look;
    juce::Component parent;
    // The parent is never put on the desktop, so the graph's timer must go by the panel's own
    // visibility and not by whether it is really on screen.
    parent.setSize (400, 300);

    OSCInterfaceMovementPanel movement;
    // addChildComponent adds the panel without making it visible, which gives the hidden starting
    // state.
    parent.addChildComponent (movement);
    EXPECT_FALSE (movement.graph.isTimerRunning());
    movement.setVisible (true);
    EXPECT_TRUE (movement.graph.isTimerRunning());
    EXPECT_EQ (movement.graph.getTimerInterval(), 50);
    movement.setVisible (false);
    EXPECT_FALSE (movement.graph.isTimerRunning());

    movement.setBounds (0, 0, 350, 200);
    // 10 px are kept free at the left, right and bottom and 33 px at the top: 350 - 20 = 330 wide
    // and 200 - 43 = 157 high.
    EXPECT_EQ (movement.graph.getBounds(), juce::Rectangle<int> (10, 33, 330, 157));
    movement.setBounds (0, 0, 15, 30);
    // 15 - 20 and 30 - 43 are both negative, so the size is held at 0 while the position stays the
    // same.
    EXPECT_EQ (movement.graph.getBounds(), juce::Rectangle<int> (10, 33, 0, 0));

    OSCInterfaceEventPanel events;
    EXPECT_TRUE (events.isTimerRunning());   // shown or not
    EXPECT_EQ (events.getTimerInterval(), 50);
    EXPECT_FALSE (events.graph.showThreshold);
}

//==============================================================================
// Dropping the inspector while its re-subscription is under way.
TEST_F (OscViewTest, InspectorGoneBeforeItsListenersWereResetIsNeverCalled)
{
    // Re-subscribing has two steps, a detach on the device-manager thread and a call back to the
    // message thread. The test destroys the page once during each, and then shows that a page left
    // alive comes through both.
    create ({ makeInput ("/a", 3) });

    // Gone while the detach job waits on the device-manager thread.
    openInspector();
    {
        // The gate holds the device-manager thread until the block ends. The detach job is queued
        // meanwhile, and the inspector is gone before the job can run.
        DeviceThreadGate gate (*manager);
        // Sends the notification that the device's inputs changed without altering any value,
        // which is enough to start the re-subscription.
        deviceNode().sendPropertyChangeMessage (ids::deviceInputsUpdated);
        inspector.reset();
    }
    ASSERT_TRUE (waitForDeviceJobs());

    // Gone after the detach, while its call back to the message thread is posted.
    openInspector();
    std::atomic<bool> detached { false };
    {
        DeviceThreadGate gate (*manager);
        deviceNode().sendPropertyChangeMessage (ids::deviceInputsUpdated);
        // This job is queued behind the detach on the same thread, so once the flag is set the
        // detach has run.
        manager->callOnDeviceThread ([&] { detached = true; });
    }
    ASSERT_TRUE (waitFor ([&] { return detached.load(); }));   // without running the message loop
    // The call back is still waiting in the message queue here. The pump that follows delivers it
    // with the page already destroyed.
    inspector.reset();
    pump (100);

    // A live inspector re-subscribes and gets values again.
    auto& page = openInspector();
    ASSERT_TRUE (rebuiltWithRows (1));
    ASSERT_TRUE (selectInput (inputSet().getChild (0)));
    // Repeated on a page that stays alive. The selection must survive the re-subscription, because
    // the test does not select the input again before sending.
    deviceNode().sendPropertyChangeMessage (ids::deviceInputsUpdated);
    ASSERT_TRUE (sendUntil ([&] { return page.movementPanel->history.next > 0; }, "/a", "f", "0.5"));
}

// Run under ThreadSanitizer: the lists and subscriptions follow rebuilds while values flood in.
TEST_F (OscViewTest, ListsFollowRebuildsWhileValuesFlood)
{
    auto fader = makeInput ("/fader", 3, "Fader");
    create ({ fader, makeInput ("/hit", 1, "Hit") });
    auto& page = openInspector();
    ASSERT_TRUE (rebuiltWithRows (2));
    ASSERT_TRUE (selectInput (fader));

    std::atomic<bool> stop { false };
    // Read before the thread starts, so the flooding thread never touches the device object.
    const int port = device->getBoundPort();
    std::thread flood ([&]
    {
        OscDatagramSender sender;
        OscMessage fade, hit;
        fade.address = "/fader";
        fade.addFloat32 (0.5f);
        hit.address = "/hit";
        hit.addFloat32 (1.0f);
        // The messages are built once and sent again and again. The yield lets the other threads
        // run between the sends.
        while (! stop)
        {
            sender.send (&fade, "127.0.0.1", port);
            sender.send (&hit, "127.0.0.1", port);
            std::this_thread::yield();
        }
    });
    // Also runs when an ASSERT leaves the test early. Destroying a std::thread that is still
    // joinable would end the whole program.
    ScopeExit join ([&] { stop = true; flood.join(); });

    for (int round = 0; round < 6; ++round)
    {
        page.addInput();
        fader.setProperty (ids::inputName, "Fader " + juce::String (round), nullptr);
        // Even rounds make the fader an event and odd rounds a movement, so in every round its
        // live panel and its subscription have to change.
        fader.setProperty (ids::inputType, round % 2 == 0 ? 1 : 3, nullptr);
        const int last = (int) inputs().inputModel.rows.size() - 1;
        // The list may lag behind the node, so the last row can still be the fader. It is skipped
        // then, because the checks at the end need the fader to survive.
        if (inputs().findInputTreeForRow (last) != fader)
            inputs().inputModel.deleteKeyPressed (last);
        pump (60);
    }

    stop = true;
    ASSERT_TRUE (waitForDeviceJobs());
    // How many inputs get deleted depends on timing, so the rows and the device's inputs are
    // compared with the node's children and not with a fixed number.
    ASSERT_TRUE (pumpUntil ([&]
    {
        return inputs().inputModel.rows.size() == (size_t) inputSet().getNumChildren()
            && device->getNumOscInputs() == inputSet().getNumChildren();
    }));
    EXPECT_TRUE (inputSet().indexOf (fader) >= 0);
}

//==============================================================================
namespace
{
    // RealPointer comes first in the list of bases, so it is built before the OSC fixture and
    // destroyed after it.
    class OscInspectorWindowTest : public RealPointer, public OscViewTest {};
}

// The real window: the tile's page in the inspector container; an address typed into "Input".
TEST_F (OscInspectorWindowTest, TypeAnAddressIntoTheInputPanel)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    auto modes = makeInput ("/mode", 4, "Mode");
    modes.setProperty (ids::qualifierSetItemNames, "Low, Mid, High", nullptr);
    auto fader = makeInput ("/fader", 3, "Fader");
    create ({ fader, modes });

    // The page is not made with openInspector here, because the container creates and owns the
    // page when it is told to show the tile.
    tile.reset (device->createDeviceComponent());
    auto* container = InspectorContainerComponent::getInstance();
    container->setBounds (0, 0, 1300, 320);
    container->showInspector (*tile);
    // This shared pointer keeps the page alive for the rest of the test, so the raw pointer taken
    // from it stays usable.
    auto shown = container->getCurrentInspector();
    auto* page = dynamic_cast<OSCInterfaceInspectorComponent*> (shown.get());
    ASSERT_NE (page, nullptr);

    container->addToDesktop (0);
    container->setVisible (true);
    // Pointer and key events reach the window only once it has a native peer and is showing.
    ASSERT_TRUE (pumpUntil ([&] { return container->isShowing() && container->getPeer() != nullptr; }));
    container->toFront (true);
    pump (200);

    auto& list = page->inputsPanel->inputList;
    ASSERT_TRUE (pumpUntil ([&] { return page->inputsPanel->inputSetModel.inputSetNames.size() == 2; }));

    // Pick the "OSC Inputs" set and its fader with the pointer.
    auto& sets = page->inputsPanel->inputSetList;
    // One and a half row heights down is the middle of the second row, "OSC Inputs"; the set
    // "Mode" is listed first.
    moveTo (sets.getScreenBounds().getTopLeft() + juce::Point<int> (30, sets.getRowHeight() * 3 / 2));
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return page->inputsPanel->inputModel.rows.size() == 1
                                      && page->inputsPanel->inputModel.inputSetIndex == 1; }, 3000));
    moveTo (list.getScreenBounds().getTopLeft() + juce::Point<int> (30, list.getRowHeight() / 2));
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return page->detailsPanel->inputTree == fader; }, 3000));

    auto& address = page->detailsPanel->addressBox;
    moveTo (address.getScreenBounds().getCentre());
    xdotool ({ "click", "1" });
    // Keys typed before the label has opened its editor would be lost, so wait for the editor
    // first.
    ASSERT_TRUE (pumpUntil ([&] { return address.isBeingEdited(); }, 3000));
    // Selecting the old text makes the typed address replace it instead of being added to it, and
    // Return then commits the edit.
    xdotool ({ "key", "ctrl+a" });
    xdotool ({ "type", "/hand/x" });
    xdotool ({ "key", "Return" });
    ASSERT_TRUE (pumpUntil ([&] { return fader[ids::addressPattern].toString() == "/hand/x"; }, 3000));

    // The page with the qualifier set picked, in both themes.
    moveTo (sets.getScreenBounds().getTopLeft() + juce::Point<int> (30, sets.getRowHeight() / 2));
    xdotool ({ "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return page->inputsPanel->inputModel.inputSetIndex == 0; }, 3000));
    moveTo (list.getScreenBounds().getTopLeft() + juce::Point<int> (30, list.getRowHeight() / 2));
    xdotool ({ "click", "1" });
    // The row clicked is the item "Low", and the editor shows the node of the whole qualifier set.
    ASSERT_TRUE (pumpUntil ([&] { return page->detailsPanel->inputTree == modes; }, 3000));
    // No OSC value is sent here, so an item is set by hand to give the pictures something to show.
    page->qualifierSetPanel->setSelectedItem (1);

    for (int theme : { 0, 1 })
    {
        setUITheme (theme);
        pump (100);
        auto image = container->createComponentSnapshot (container->getLocalBounds());
        saveSnapshot (image, theme == 0 ? "osc-inspector-dark" : "osc-inspector-light");
        saveSnapshot (page->detailsPanel->createComponentSnapshot (page->detailsPanel->getLocalBounds()),
                      theme == 0 ? "osc-input-panel-dark" : "osc-input-panel-light");
        EXPECT_TRUE (page->qualifierSetPanel->isVisible());
    }

    // The container outlives this test body, so its native window is taken down while the display
    // is still there.
    container->removeFromDesktop();
}

//==============================================================================
namespace
{
    // Joins the pointer helper with the scene editor's fixture, as the drag starts in the
    // inspector and ends on the canvas. TearDown takes the window down before the components shown
    // in it.
    class OscInputDragWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
        void TearDown() override
        {
            if (window != nullptr)
                window->removeFromDesktop();
            window.reset();
            tile.reset();
            InspectorContainerComponent::deleteInstance();
            DeviceTileMakers::set (DeviceTypes::oscInterface, {});
            SceneEditorTest::TearDown();
        }

        // std::in_place builds the look together with the fixture object, so it is there before
        // SetUp runs.
        std::optional<ScopedVorletLook> look { std::in_place };
        std::unique_ptr<DeviceComponent> tile;
        std::unique_ptr<juce::Component> window;
    };
}

// A row of the OSC interface's "Inputs" list dragged onto the canvas makes a mapping input.
TEST_F (OscInputDragWindowTest, AnOscInputRowDraggedOntoTheCanvasAddsAMappingInput)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    OSCInterface::registerDeviceKind();
    registerDevicePanels();

    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
    node.setProperty (ids::receivePort, 0, nullptr);
    juce::ValueTree set (ids::OSCINPUTSET);
    set.appendChild (makeInput ("/hit", 1, "Hit"), nullptr);
    set.appendChild (makeInput ("/fader", 3, "Fader"), nullptr);
    node.appendChild (set, nullptr);
    manager->createDevice (node);
    auto device = manager->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]);
    ASSERT_NE (device, nullptr);
    bind();

    tile.reset (device->createDeviceComponent());
    auto* container = InspectorContainerComponent::getInstance();
    container->showInspector (*tile);
    auto page = std::dynamic_pointer_cast<OSCInterfaceInspectorComponent> (container->getCurrentInspector());
    ASSERT_NE (page, nullptr);

    // Both views share one native window, with the inspector down to y = 300 and the canvas view
    // from 310, so the pointer can travel from one to the other in a single drag.
    window = std::make_unique<juce::Component>();
    window->addAndMakeVisible (*container);
    window->addAndMakeVisible (*view);
    container->setBounds (0, 0, 1000, 300);
    view->setBounds (0, 310, 800, 500);
    window->setBounds (0, 0, 1000, 810);
    window->addToDesktop (0);
    window->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }));
    window->toFront (true);
    pump (200);

    auto& inputsPanel = *page->inputsPanel;
    ASSERT_TRUE (pumpUntil ([&] { return inputsPanel.inputModel.getNumRows() == 2; }, 3000));   // the one set, picked by itself

    // With an empty history, the undo description read at the end can only come from something
    // done after this point.
    undo->clearUndoHistory();
    const int rowH = inputsPanel.inputList.getRowHeight();
    // Starts in the middle of the second row, the fader. The button stays down after the move, so
    // the active drag can be checked before release drops the row.
    dragFromTo (onScreen (inputsPanel.inputList, { 40, rowH + rowH / 2 }), onScreen (canvas(), { 200, 200 }));
    EXPECT_TRUE (inputsPanel.isDragAndDropActive());
    release();

    auto inputs = list ("MAPPINGINPUTLIST");
    ASSERT_TRUE (pumpUntil ([&] { return inputs.getNumChildren() == 1; }, 3000));
    auto combination = inputs.getChild (0).getChildWithName (InputCombinationIds::INPUTCOMBINATION);
    ASSERT_EQ (combination.getNumChildren(), 1);
    // The new mapping input refers to the OSC input by its identifier and the device's id, and
    // this is the second input's identifier, that of the row dragged.
    EXPECT_EQ (combination.getChild (0)["InputId"].toString(), set.getChild (1)[ids::identifier].toString());
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], device->getUniqueId());
    EXPECT_EQ (undo->getUndoDescription(), "Add Mapping Input");

    // The dragged row is also the picked input.
    EXPECT_EQ (page->detailsPanel->inputTree, set.getChild (1));

    // The drag image fades out on a window of its own: let it go while the display is there.
    EXPECT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
}
