/*
 * Checks the forms that edit a single output by operating their child controls directly, with no
 * real pointer involved. A test binds the editor, adds an output to the model and hands its tree
 * to a form, either straight through setValueTree or by way of the settings panel. Changes are
 * then followed both ways: a property written to the tree must show in the controls, and an edit
 * in a control must reach the tree. The undo history is cleared or split into transactions first,
 * so that it tells which edits can be undone. Whatever arrives through the message loop is pumped
 * for before it is checked. Registered output kinds, OSC destinations and the command manager
 * outlive a form, so TearDown resets them.
 */
#include "SceneEditorTestSupport.h"

#include "support/LastUsedFolder.h"
#include "support/ModalSteps.h"
#include "support/ScriptedPrompts.h"

#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/DeviceManager.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "devices/SceneSwitchOutputDevice.h"
#include "devices/SpeechOutputDevice.h"
#include "devices/SystemControlOutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "ui/scene/OSCOutputComponent.h"
#include "ui/scene/OutputSettingsPanel.h"

using namespace vorlet::test;

namespace
{
    // Reads the refusal messages now on screen. A call-out is a desktop component of its own, so
    // the desktop is searched rather than the form; only labels that are direct children of the
    // box count.
    juce::StringArray openCallOutMessages()
    {
        juce::StringArray messages;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                for (auto* child : box->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        messages.add (label->getText());
        return messages;
    }

    // Dismisses the open call-outs and waits up to two seconds for them to go. A call-out without
    // a label does not hold up the wait, because the condition looks at messages.
    void closeCallOuts()
    {
        auto& desktop = juce::Desktop::getInstance();
        // Counting down keeps the indices still to be visited valid, even if a box leaves the
        // desktop while it is being dismissed.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                box->dismiss();
        pumpUntil ([] { return openCallOutMessages().isEmpty(); }, 2000);
    }

    /** Every property write on a tree, in order. */
    struct WriteRecorder : juce::ValueTree::Listener
    {
        // JUCE keeps listeners per ValueTree object, not per shared node, so the listener goes on
        // the member, which lives as long as the recorder, and not on the parameter. Writes made
        // before construction are not recorded, which lets a test set up its tree first.
        explicit WriteRecorder (juce::ValueTree t) : tree (t)   { tree.addListener (this); }
        ~WriteRecorder() override                              { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
        {
            // A listener also hears of changes in the tree's descendants; these are left out.
            if (t == tree)
                writes.add (p.toString());
        }
        juce::ValueTree tree;
        juce::StringArray writes;
    };

    /** A device output editor that records what it is shown. */
    class RecordingEditor : public DeviceOutputComponent
    {
    public:
        void setValue (const juce::var& v) override   { shown.add (v); }
        juce::Array<juce::var> shown;
    };

    /** A fake device with two outputs: "colour" with its own editor, "level" without. */
    class OutputDevice2 : public FakeDevice
    {
    public:
        OutputDevice2 (juce::ValueTree node, const juce::String& name) : FakeDevice (node, 1)
        {
            node.setProperty ("UserDeviceName", name, nullptr);
            // The member initialiser of `editor` has run before this constructor body, so the
            // output gets a live editor, and tests can compare the form's editor with the same
            // pointer.
            addOutput ("colour", "Colour", "ff00ff00")->editor = editor;
            addOutput ("level", "Level", 0.25);
        }
        std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
    };

    // Registers the device with the device manager, where the feedback form finds it, and returns
    // it so that a test can use its id, its outputs and its editor.
    std::shared_ptr<OutputDevice2> addOutputDevice (const juce::String& name)
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", FakeDevice::typeName, nullptr);
        auto device = std::make_shared<OutputDevice2> (node, name);
        DeviceManager::getInstance()->addCreatedDevice (device);
        return device;
    }

    // Fixture for the form tests: it registers the output kinds before an output is added and
    // takes back the shared state afterwards.
    class OutputFormsTest : public SceneEditorTest
    {
    protected:
        // The output kinds whose defaults the forms show (the program registers them at start-up).
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            OscOutputDevice::registerKind();
            SceneSwitchOutputDevice::registerKind();
            SpeechOutputDevice::registerKind();
            SystemControlOutputDevice::registerKind();
            DeviceFeedbackOutputDevice::registerKind();
        }

        void TearDown() override
        {
            // Replaces the factories registered in SetUp with empty ones, so that later tests in
            // the same process do not inherit them.
            for (auto* type : { "OSCOUTPUT", "SCENESWITCHOUTPUT", "SPEECHOUTPUT", "SYSTEMCONTROLOUTPUT", "DEVICEFEEDBACKOUTPUT" })
                OutputDeviceFactory::registerKind (type, {});
            // Call-outs are desktop windows that can outlive the form that opened them, so they
            // are closed while the editor's test environment still stands.
            closeCallOuts();
            // The command manager is held statically, while the one a test passes in is a local of
            // that test; the pointer must not outlast it.
            OSCOutputComponent::setCommandManager (nullptr);
            OscDestinationManager::deleteInstance();
            SceneEditorTest::TearDown();
        }

        /** An output of that type in a mapping output of the first scene (the model fills its defaults). */
        juce::ValueTree addOutputOfType (const juce::Identifier& type)
        {
            // The counter is raised first, so the first mapping output gets id 101. Each output
            // has a mapping output to itself, which is why it is child 0.
            auto mappingOutput = addOutput (++nextId);
            mappingOutput.appendChild (juce::ValueTree (type), nullptr);
            return mappingOutput.getChild (0);
        }

        juce::int64 nextId = 100;
        ScriptedPrompts prompts;
    };
}

//==============================================================================
TEST_F (OutputFormsTest, MidiFormFollowsTheMessageTypeNamesNotesAndControllersAndWarnsExactlyForSpecialOnes)
{
    bind();
    auto output = addOutputOfType ("MIDIOUTPUT");
    OutputSettingsPanel panel;
    panel.setSize (360, 300);
    panel.showOutput (output);
    auto& form = panel.midiForm;
    ASSERT_TRUE (form.isVisible());
    // The panel is 360 by 300 and the form starts at (8, 64), which leaves 352 by 236. Tests that
    // use a form without the panel give it this same size.
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (8, 64, 352, 236));
    EXPECT_EQ (form.portChooser.getBounds(), juce::Rectangle<int> (110, 10, 150, 20));
    EXPECT_EQ (form.channelBox.getBounds(), juce::Rectangle<int> (110, 70, 40, 20));

    // One row per message type: whether the number row shows, and the label it then carries. The
    // label is not compared for types 4 and 5, where the row is hidden.
    struct Case { int type; bool numberRow; const char* label; };
    for (auto c : { Case { 0, true, "Note Number" }, Case { 1, true, "Note Number" }, Case { 2, true, "Note Number" },
                    Case { 3, true, "CC Number" }, Case { 4, false, "" }, Case { 5, false, "" } })
    {
        // Written straight to the tree and checked without pumping, so the form has to follow
        // property changes synchronously.
        output.setProperty ("MessageType", c.type, nullptr);
        EXPECT_EQ (form.numberBox.isVisible(), c.numberRow) << c.type;
        // Combo box ids are one above the stored type, because JUCE reserves id 0 for "nothing
        // selected": type 3 is item 4.
        EXPECT_EQ (form.messageTypeBox.getSelectedId(), c.type + 1);
        EXPECT_EQ (form.noteLengthBox.isVisible(), c.type == 2);
        if (c.numberRow)
        {
            EXPECT_EQ (form.numberLabel.getText(), c.label);
        }
        if (c.type > 3)
        {
            EXPECT_FALSE (form.nameLabel.isVisible());
        }
    }

    // Notes: 60 is C3, 61 C#3; with a length the box sits at (200, 100) under its label.
    output.setProperty ("MessageType", 2, nullptr);
    // The octave is the number divided by 12, less 2: 60 / 12 - 2 = 3, hence C3, and 61 is one
    // semitone higher.
    output.setProperty ("MIDINumber", 60, nullptr);
    EXPECT_EQ (form.nameLabel.getText(), "C3");
    output.setProperty ("MIDINumber", 61, nullptr);
    EXPECT_EQ (form.nameLabel.getText(), "C#3");
    // The note name takes x 160 to 200, so the length box begins exactly where the name ends.
    EXPECT_EQ (form.noteLengthBox.getBounds(), juce::Rectangle<int> (200, 100, 90, 20));
    EXPECT_EQ (form.noteLengthLabel.getBounds(), juce::Rectangle<int> (195, 70, 100, 20));
    EXPECT_EQ (form.nameLabel.getBounds(), juce::Rectangle<int> (160, 100, 40, 20));

    // Controllers: the name, and the warning exactly for named 0-11, 32, 64-69, 96-101, 120-127.
    output.setProperty ("MessageType", 3, nullptr);
    // The number box is shared by notes and controllers, so its refusal text has to change with
    // the message type.
    EXPECT_EQ (form.numberBox.errorMessage, "MIDI control change values must be between 0 and 127");
    for (int n = 0; n < 128; ++n)
    {
        output.setProperty ("MIDINumber", n, nullptr);
        // JUCE returns null for a controller number without a name. Number 3 is such a case: it
        // lies in the special range, yet neither the name nor the warning may show.
        const bool named = juce::MidiMessage::getControllerName (n) != nullptr;
        const bool special = n < 12 || n == 32 || (n >= 64 && n <= 69) || (n >= 96 && n <= 101) || n >= 120;
        EXPECT_EQ (form.warningIcon.isVisible(), named && special) << n;
        EXPECT_EQ (form.nameLabel.isVisible(), named) << n;
        if (named)
        {
            EXPECT_EQ (form.nameLabel.getText(), juce::String (juce::MidiMessage::getControllerName (n))) << n;
        }
    }
    // Controller 7 is both named and special, so the icon takes x 160 to 180 and the name moves
    // right to 180. A note name, which has no icon, starts at 160.
    output.setProperty ("MIDINumber", 7, nullptr);
    EXPECT_EQ (form.warningIcon.getBounds(), juce::Rectangle<int> (160, 100, 20, 20));
    EXPECT_EQ (form.nameLabel.getBounds(), juce::Rectangle<int> (180, 100, 200, 20));
}

// Uses the form without the panel and separates three kinds of change: number and type edits that
// can be undone, the port that is stored outside the undo history, and binding, which must not
// write at all.
TEST_F (OutputFormsTest, MidiEditsUndoExceptThePortAndBindingWritesNothingEvenForAStoredTypeOutOfRange)
{
    bind();
    auto output = addOutputOfType ("MIDIOUTPUT");
    output.setProperty ("MidiOutputPort", "Synth A", nullptr);
    MIDIOutputComponent form;
    form.setSize (352, 236);
    form.setValueTree (output);

    // No MIDI backend here: the chooser still shows the stored port.
    EXPECT_EQ (form.portChooser.getText(), "Synth A");

    // Starts from an empty history, so that canUndo() afterwards speaks only of the refused entry.
    undo->clearUndoHistory();
    // 17 is one above the highest channel. The entry must leave the property at 1, put no step in
    // the history and explain itself in a call-out, which is waited for because it may appear
    // later.
    form.channelBox.handleTextEntry ("17");
    EXPECT_EQ ((int) output["Channel"], 1);
    ASSERT_TRUE (pumpUntil ([] { return openCallOutMessages().contains ("MIDI channel values must be between 1 and 16"); }, 3000));
    EXPECT_FALSE (undo->canUndo());

    // Each row holds an edit, the property it must change and the expected value. The third row
    // sets type 2 without undo before it enters the length, so the undo step holds the length
    // alone. The fourth then goes from type 2 to item 1, which is type 0, and its undo must bring
    // back 2.
    for (auto [edit, property, expected] : { std::tuple<std::function<void()>, const char*, int>
            { [&] { form.channelBox.handleTextEntry ("5"); }, "Channel", 5 },
            { [&] { form.numberBox.handleTextEntry ("64"); }, "MIDINumber", 64 },
            { [&] { output.setProperty ("MessageType", 2, nullptr); form.noteLengthBox.handleTextEntry ("250"); }, "NoteLength", 250 },
            { [&] { form.messageTypeBox.setSelectedId (1, juce::sendNotificationSync); }, "MessageType", 0 } })
    {
        const auto before = output[property];
        // A transaction of its own per row makes the single undo() below take back this edit and
        // not an earlier one as well.
        undo->beginNewTransaction();
        edit();
        EXPECT_EQ ((int) output[property], expected) << property;
        ASSERT_TRUE (undo->canUndo());
        undo->undo();
        EXPECT_EQ (output[property], before) << property;
    }

    undo->clearUndoHistory();
    // Assigning the port name must write the property at once: nothing is pumped before the check.
    form.portChooser.portName = "Synth B";
    EXPECT_EQ (output["MidiOutputPort"].toString(), "Synth B");
    EXPECT_FALSE (undo->canUndo());

    // A stored type outside 0..5 shows no item and stays as it is.
    auto other = addOutputOfType ("MIDIOUTPUT");
    other.setProperty ("MessageType", 9, nullptr);
    // Created after the 9 was stored, so that a recorded write can only come from binding or from
    // what binding sets off.
    WriteRecorder writes (other);
    form.setValueTree (other);
    // Gives delayed combo box notifications time to run; without it a write made just after
    // binding would be missed.
    pump (50);
    EXPECT_EQ (form.messageTypeBox.getSelectedId(), 0);
    EXPECT_EQ ((int) other["MessageType"], 9);
    EXPECT_TRUE (writes.writes.isEmpty());
}

// Follows the form between a typed-in address and a named destination. The type and the value
// toggle must be undoable, the picked destination must not, and the stored destination id must
// survive the deletion of what it names.
TEST_F (OutputFormsTest, OscFormSwapsRowsByTypeStoresDestinationsAndRefusesPortsOutside1024To65535)
{
    bind();
    auto output = addOutputOfType ("OSCOUTPUT");
    output.setProperty ("OscOutputType", 1, nullptr);
    auto list = OscDestinationManager::getInstance()->getDestinationList();
    auto stage = OscDestinationManager::createDestination();
    stage.setProperty ("Name", "Stage", nullptr);
    auto desk = OscDestinationManager::createDestination();
    desk.setProperty ("Name", "Desk", nullptr);
    // The order matters: Stage becomes item 0 of the chooser and Desk item 1, the one picked
    // further down.
    list.appendChild (stage, nullptr);
    list.appendChild (desk, nullptr);

    OSCOutputComponent form;
    form.setSize (352, 236);
    form.setValueTree (output);
    EXPECT_TRUE (form.ipField.isVisible());
    EXPECT_EQ (form.portBox.getBounds(), juce::Rectangle<int> (110, 100, 50, 20));
    EXPECT_FALSE (form.destinationChooser.isVisible());
    EXPECT_EQ (form.ignoreValueButton.getBounds(), juce::Rectangle<int> (262, 100, 80, 20));
    EXPECT_EQ (form.valueTypeButton.getBounds(), juce::Rectangle<int> (270, 40, 60, 20));
    EXPECT_EQ (form.addressField.getText(), "/address");

    // Named destination: its row and the edit button, whose click reaches command 8220.
    undo->clearUndoHistory();
    // These item ids equal the stored type, with no offset as in the MIDI form. The synchronous
    // notification runs the form's handler before the next line reads the tree.
    form.destinationTypeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ ((int) output["OscOutputType"], 2);
    EXPECT_TRUE (undo->canUndo());
    EXPECT_FALSE (form.ipField.isVisible());
    EXPECT_FALSE (form.portBox.isVisible());
    EXPECT_TRUE (form.destinationChooser.isVisible());
    EXPECT_EQ (form.editButton.getBounds(), juce::Rectangle<int> (270, 70, 13, 20));

    // The smallest command target that can receive the edit button's command: it offers 8220
    // alone, ends the chain with a null next target and notes what it was asked to perform.
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override   { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override    { c.add (8220); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override   { info.setInfo ("OSC Destinations", {}, {}, 0); info.commandID = id; }
        bool perform (const InvocationInfo& info) override               { performed.add (info.commandID); return true; }
        juce::Array<juce::CommandID> performed;
    } target;
    juce::ApplicationCommandManager commands;
    // Registering makes the command known to the manager, and the first target says who performs
    // it; both are needed before the click.
    commands.registerAllCommandsForTarget (&target);
    commands.setFirstCommandTarget (&target);
    OSCOutputComponent::setCommandManager (&commands);
    // triggerClick() posts the click instead of running it, so the command is seen only once
    // messages have been pumped.
    form.editButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return target.performed.contains (8220); }, 3000));

    // Picking a destination stores its id, without undo.
    undo->clearUndoHistory();
    form.destinationChooser.fillItems();
    form.destinationChooser.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (output["OscDestination"].toString(), desk["UniqueId"].toString());
    EXPECT_FALSE (undo->canUndo());

    // Bound again: its name; deleted: "Missing OSC Destination".
    form.setValueTree (output);
    EXPECT_EQ (form.destinationChooser.getText(), "Desk");
    // `desk` still refers to its node after the removal, so its id can be compared below: the
    // output keeps the id although no destination has it any more.
    list.removeChild (desk, nullptr);
    form.setValueTree (output);
    EXPECT_EQ (form.destinationChooser.getText(), "Missing OSC Destination");
    EXPECT_EQ (output["OscDestination"].toString(), desk["UniqueId"].toString());

    // Float / Int follows the toggle and its undo.
    undo->beginNewTransaction();
    form.valueTypeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return form.valueTypeButton.getButtonText() == "Int"; }));
    EXPECT_TRUE ((bool) output["SendValueType"]);
    undo->undo();
    EXPECT_FALSE ((bool) output["SendValueType"]);
    ASSERT_TRUE (pumpUntil ([&] { return form.valueTypeButton.getButtonText() == "Float"; }));

    // Ports: 80 and 70000 refused, 65535 taken; a larger stored one still shows.
    output.setProperty ("OscOutputType", 1, nullptr);
    // 80 lies below 1024 and 70000 above 65535, so the default port 9000 must still be there after
    // both. 65535 is the upper limit itself and is accepted.
    form.portBox.handleTextEntry ("80");
    form.portBox.handleTextEntry ("70000");
    EXPECT_EQ ((int) output["SendPort"], 9000);
    form.portBox.handleTextEntry ("65535");
    EXPECT_EQ ((int) output["SendPort"], 65535);
    // Written past the box's range check, as a loaded project could hold it; the box has to
    // display it rather than clamp or replace it.
    output.setProperty ("SendPort", 99999, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return form.portBox.label.getText() == "99999"; }));
}

// The form offers the scenes by title and stores the item id, which is the scene's position
// counted from one.
TEST_F (OutputFormsTest, SceneSwitchListsTheArrangementsScenesAndBindingWritesNothing)
{
    bind (3);
    for (auto [i, title] : { std::pair<int, const char*> { 0, "Intro" }, { 1, "Verse" }, { 2, "Chorus" } })
        sceneTree (i).setProperty ("Title", title, nullptr);
    auto output = addOutputOfType ("SCENESWITCHOUTPUT");

    SceneSwitchOutputComponent form;
    form.setSize (352, 236);
    // With three scenes the ids are 1 to 3. Stored 1 selects the first scene, while 0 and 7 match
    // no item and leave the box empty; in none of these cases may the form correct the property.
    for (int stored : { 1, 0, 7 })
    {
        output.setProperty ("SceneToSwitchTo", stored, nullptr);
        // A new recorder for every round, made after the test's own write so that this one is not
        // counted.
        WriteRecorder writes (output);
        form.setValueTree (output);
        pump (30);
        EXPECT_TRUE (writes.writes.isEmpty()) << stored;
        EXPECT_EQ (form.sceneBox.getSelectedId(), stored == 1 ? 1 : 0);
    }
    ASSERT_EQ (form.sceneBox.getNumItems(), 3);
    EXPECT_EQ (form.sceneBox.getItemText (1), "Verse");
    EXPECT_EQ (form.sceneBox.getItemId (2), 3);
    EXPECT_EQ (form.sceneBox.getBounds(), juce::Rectangle<int> (110, 10, 150, 20));

    undo->clearUndoHistory();
    // Item 2 is "Verse", at index 1; the property receives the id 2 and not the index.
    form.sceneBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ ((int) output["SceneToSwitchTo"], 2);
    EXPECT_FALSE (undo->canUndo());
}

// Covers two forms whose choices go into the tree as text rather than as item ids: a voice name
// and an action name. A text they do not know must stay in the tree when the form is bound.
TEST_F (OutputFormsTest, SpeechAndSystemControlFormsStoreWhatTheUserChoosesAndBindingNeverWritesTheFormerChoice)
{
    bind();
    auto speech = addOutputOfType ("SPEECHOUTPUT");
    SpeechOutputComponent form;
    form.setSize (352, 236);
    // Before a tree is bound the box shows its placeholder.
    EXPECT_EQ (form.voiceBox.getText(), "Voice");
    form.setValueTree (speech);
    EXPECT_EQ (form.voiceBox.getBounds(), juce::Rectangle<int> (110, 70, 90, 20));
    EXPECT_EQ (form.languageLabel.getBounds(), juce::Rectangle<int> (210, 70, 142, 20));

    const auto& voices = SpeechOutputDevice::voices();
    // Guards the accesses to voices[2] and voices[3] below; without it a short table would be read
    // past its end.
    ASSERT_GT (voices.size(), 3u);
    undo->clearUndoHistory();
    // The item id is the table index plus one, so id 4 selects voices[3]. Id 1 below stores
    // "Default" and empties the language label.
    form.voiceBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (speech["Voice"].toString(), voices[3].name);
    EXPECT_EQ (form.languageLabel.getText(), voices[3].locale);
    form.voiceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (speech["Voice"].toString(), "Default");
    EXPECT_EQ (form.languageLabel.getText(), "");
    EXPECT_FALSE (undo->canUndo());

    // Volume 1.5 refused; text and volume undoable.
    form.volumeBox.handleTextEntry ("1.5");
    EXPECT_DOUBLE_EQ ((double) speech["Volume"], 1.0);
    // Volume and text each get a transaction, so the first undo() takes back the text and the
    // second the volume, which returns from 0.5 to 1.0.
    undo->beginNewTransaction();
    form.volumeBox.handleTextEntry ("0.5");
    EXPECT_DOUBLE_EQ ((double) speech["Volume"], 0.5);
    undo->beginNewTransaction();
    form.textField.setText ("hello", juce::sendNotificationSync);
    EXPECT_EQ (speech["Text"].toString(), "hello");
    undo->undo();
    undo->undo();
    EXPECT_EQ (speech["Text"].toString(), "");
    EXPECT_DOUBLE_EQ ((double) speech["Volume"], 1.0);

    // Bound to A (a table voice), then to B whose voice the table lacks: B is never written.
    auto a = addOutputOfType ("SPEECHOUTPUT");
    a.setProperty ("Voice", voices[2].name, nullptr);
    auto b = addOutputOfType ("SPEECHOUTPUT");
    b.setProperty ("Voice", "Nobody", nullptr);
    WriteRecorder writes (b);
    form.setValueTree (a);
    form.setValueTree (b);
    // A notification left over from binding A would arrive now, with B already bound, and would
    // write A's voice into B; pumping gives it the chance to show up.
    pump (50);
    EXPECT_TRUE (writes.writes.isEmpty());
    EXPECT_EQ (b["Voice"].toString(), "Nobody");

    // System control: Load File shows the button and "[No File]", a chosen file its name; another
    // action hides both and keeps the path. Nothing of it is undoable.
    auto system = addOutputOfType ("SYSTEMCONTROLOUTPUT");
    SystemControlOutputComponent systemForm;
    systemForm.setSize (352, 236);
    systemForm.setValueTree (system);
    EXPECT_EQ (systemForm.actionBox.getText(), "Keynote: Next Slide");
    EXPECT_FALSE (systemForm.chooseFileButton.isVisible());
    undo->clearUndoHistory();
    // Item 1 is Load File. The new output started on item 2, "Keynote: Next Slide", for which the
    // button is hidden.
    systemForm.actionBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (system["Action"].toString(), "LoadFile");
    EXPECT_TRUE (systemForm.chooseFileButton.isVisible());
    EXPECT_EQ (systemForm.fileLabel.getText(), "[No File]");
    EXPECT_EQ (systemForm.chooseFileButton.getBounds(), juce::Rectangle<int> (0, 40, 100, 20));

    // The chooser starts in the folder last used for such files, and the file's folder
    // is the next one's; the folder of other kinds (projects) stays.
    const auto shows = home / "Shows";
    ASSERT_TRUE (shows.createDirectory());
    LastUsedFolder lastUsed (shows);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("set list.pdf");
    // The answer is queued before the click, because the chooser is answered as soon as the form
    // asks. The file itself is not created: the form stores and shows the path all the same.
    prompts.answerChooser (file);
    systemForm.chooseFileButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return system["FilePath"].toString() == file.getFullPathName(); }));
    EXPECT_EQ (systemForm.fileLabel.getText(), "set list.pdf");
    auto asked = prompts.shownOfKind ("openChooser");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Please select a file to open...");
    EXPECT_EQ (asked[0].folder, shows);
    EXPECT_EQ (lastUsed.get ("system control file"), file.getParentDirectory());
    // Only the kind for system control files may have been recorded, which shows that the choice
    // left the folders of other kinds alone.
    EXPECT_EQ (lastUsed.kindsChosen(), juce::StringArray ("system control file"));

    // An empty file stands for a cancelled chooser. The second request must start in the folder of
    // the file picked before, and the stored path must remain.
    prompts.answerChooser ({});
    systemForm.chooseFileButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("openChooser").size() == 2; }));
    EXPECT_EQ (prompts.shownOfKind ("openChooser")[1].folder, file.getParentDirectory());
    EXPECT_EQ (system["FilePath"].toString(), file.getFullPathName());

    systemForm.actionBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (system["Action"].toString(), "KeynoteNextSlide");
    EXPECT_FALSE (systemForm.fileLabel.isVisible());
    EXPECT_EQ (system["FilePath"].toString(), file.getFullPathName());
    EXPECT_FALSE (undo->canUndo());

    // "Reboot" is an action the form has no item for; binding must neither replace it nor fall
    // back to another action.
    auto unknown = addOutputOfType ("SYSTEMCONTROLOUTPUT");
    unknown.setProperty ("Action", "Reboot", nullptr);
    WriteRecorder systemWrites (unknown);
    systemForm.setValueTree (unknown);
    pump (50);
    EXPECT_TRUE (systemWrites.writes.isEmpty());
}

// Goes through the chain of device, output and editor: choosing a device refills the output list,
// choosing an output brings up its editor, and the editor writes the value into the bound tree.
TEST_F (OutputFormsTest, FeedbackFormChoosesDeviceAndOutputShowsTheirEditorsAndFollowsTheDeviceList)
{
    auto first = addOutputDevice ("Left Glove");
    auto second = addOutputDevice ("Right Glove");
    bind();
    auto output = addOutputOfType ("DEVICEFEEDBACKOUTPUT");
    output.setProperty ("DeviceUniqueId", first->getUniqueId(), nullptr);
    output.setProperty ("OutputIdentifier", "colour", nullptr);

    DeviceFeedbackOutputComponent form;
    form.setSize (352, 236);
    form.setValueTree (output);
    ASSERT_EQ (form.deviceChooser.getNumItems(), 2);
    EXPECT_EQ (form.deviceChooser.getSelectedId(), 1);
    EXPECT_EQ (form.outputChooser.getNumItems(), 2);
    EXPECT_EQ (form.outputChooser.getSelectedId(), 1);
    EXPECT_EQ (form.valueEditor, std::static_pointer_cast<DeviceOutputComponent> (first->editor));

    // Another device: "NULL" first, then the id; the same device again writes nothing.
    {
        WriteRecorder writes (output);
        form.deviceChooser.setSelectedId (2, juce::sendNotificationSync);
        // The order counts: the identifier is reset first, so a listener never sees the new device
        // paired with an output chosen for the old one.
        EXPECT_EQ (writes.writes, juce::StringArray ({ "OutputIdentifier", "DeviceUniqueId" }));
        EXPECT_EQ ((int) output["DeviceUniqueId"], second->getUniqueId());
        EXPECT_EQ (form.valueEditor, nullptr);
        EXPECT_EQ (form.outputChooser.getNumItems(), 2);
        EXPECT_EQ (form.outputChooser.getSelectedId(), 0);
        writes.writes.clear();
        // A combo box does not notify when its id stays the same. The box is therefore moved to
        // item 1 silently and back to 2 with a notification, which runs the handler with the
        // device the tree already holds.
        form.deviceChooser.setSelectedId (1, juce::dontSendNotification);
        form.deviceChooser.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_FALSE (writes.writes.contains ("DeviceUniqueId"));
        EXPECT_FALSE (writes.writes.contains ("OutputIdentifier"));
    }

    // An output with an editor: identifier and default written, its editor shown from y 70.
    form.outputChooser.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (output["OutputIdentifier"].toString(), "colour");
    EXPECT_EQ (output["OutputValue"].toString(), "ff00ff00");
    ASSERT_EQ (form.valueEditor, std::static_pointer_cast<DeviceOutputComponent> (second->editor));
    // The editor fills what is left below the two choosers: 236 - 70 = 166.
    EXPECT_EQ (form.valueEditor->getBounds(), juce::Rectangle<int> (0, 70, 352, 166));
    EXPECT_EQ (form.valueEditor->outputTree, output);

    // Without an editor: the slider, kept by the output and reused; its moves are stored without undo.
    form.outputChooser.setSelectedId (2, juce::sendNotificationSync);
    auto* slider = dynamic_cast<GenericDeviceOutputComponent*> (form.valueEditor.get());
    ASSERT_NE (slider, nullptr);
    // The form creates a slider for an output without an editor and leaves it with that output, so
    // both pointers must be the same.
    EXPECT_EQ (form.valueEditor, second->getOutput (1)->editor);
    EXPECT_EQ (slider->slider.getBounds(), juce::Rectangle<int> (10, 10, 300, 20));
    undo->clearUndoHistory();
    slider->slider.setValue (6.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) output["OutputValue"], 6.0);
    EXPECT_FALSE (undo->canUndo());

    // A stored 0 is shown by the shared slider when another output is bound.
    auto other = addOutputOfType ("DEVICEFEEDBACKOUTPUT");
    other.setProperty ("DeviceUniqueId", second->getUniqueId(), nullptr);
    other.setProperty ("OutputIdentifier", "level", nullptr);
    other.setProperty ("OutputValue", 0, nullptr);
    // Both trees name the same output of the same device and so share one slider, which stands at
    // 6. Binding must move it to the stored 0 and must not write that 0 into the tree bound
    // before, whose value is checked last.
    form.setValueTree (other);
    EXPECT_EQ (form.valueEditor.get(), slider);
    EXPECT_EQ (slider->slider.getValue(), 0.0);
    EXPECT_DOUBLE_EQ ((double) output["OutputValue"], 6.0);

    // "NULL" removes the editor; a device added to the project shows up at once.
    other.setProperty ("OutputIdentifier", "NULL", nullptr);
    EXPECT_EQ (form.valueEditor, nullptr);
    // Nothing is bound again here: the form has to hear of the new device itself, and since that
    // may come through the message loop, the test waits for the third item.
    addOutputDevice ("Ring");
    ASSERT_TRUE (pumpUntil ([&] { return form.deviceChooser.getNumItems() == 3; }, 3000));
    EXPECT_EQ (form.deviceChooser.getItemText (2), "Ring");
}

// Renders six forms in two themes and saves the pictures for inspection by eye; the automatic
// check is just that a form is present and visible. One panel serves them all, so it also has to
// swap its form from one output kind to the next.
TEST_F (OutputFormsTest, EveryFormLooksRightInBothThemes)
{
    auto device = addOutputDevice ("Left Glove");
    bind (3);
    sceneTree (1).setProperty ("Title", "Verse", nullptr);
    auto midi = addOutputOfType ("MIDIOUTPUT");
    for (auto [property, value] : { std::pair<const char*, juce::var> { "MessageType", 2 }, { "MidiOutputPort", "Vorlet" }, { "Channel", 1 },
                                    { "MIDINumber", 60 }, { "NoteLength", 1000 } })
        midi.setProperty (property, value, nullptr);
    auto osc = addOutputOfType ("OSCOUTPUT");
    auto scene = addOutputOfType ("SCENESWITCHOUTPUT");
    scene.setProperty ("SceneToSwitchTo", 2, nullptr);
    auto feedback = addOutputOfType ("DEVICEFEEDBACKOUTPUT");
    feedback.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);
    feedback.setProperty ("OutputIdentifier", "level", nullptr);
    auto system = addOutputOfType ("SYSTEMCONTROLOUTPUT");
    system.setProperty ("Action", "LoadFile", nullptr);
    auto speech = addOutputOfType ("SPEECHOUTPUT");
    speech.setProperty ("Text", "Next song", nullptr);

    OutputSettingsPanel panel;
    for (auto [tree, name] : { std::pair<juce::ValueTree, const char*> { midi, "midi" }, { osc, "osc" }, { scene, "scene-switch" },
                               { feedback, "device-feedback" }, { system, "system-control" }, { speech, "speech" } })
        for (int theme : { 0, 1 })
        {
            panel.setSize (360, 300);
            panel.showOutput (tree);
            // Theme 0 is the dark one and 1 the light one, as the file names below say.
            const auto image = renderSnapshot (panel, 360, 300, theme);
            saveSnapshot (image, juce::String ("output-form-") + name + (theme == 0 ? "-dark" : "-light"));
            EXPECT_TRUE (panel.getCurrentForm() != nullptr && panel.getCurrentForm()->isVisible()) << name;
        }
}

//==============================================================================
// The "Choose File..." chooser of a system-control form open (JUCE's own), a switch to the
// other scene posted behind it, the form kept or deleted with the scene's view: the
// chooser closes as cancelled by itself, and neither the form nor the output is touched.
TEST_F (OutputFormsTest, TheSystemControlFileChooserClosesOnASceneSwitchAndWritesNothing)
{
    // Two scenes are needed, so that there is another one to switch to while the chooser is open.
    bind (2);
    // Without the scripted prompts the form opens a real JUCE chooser, whose modal state is what
    // this test is about.
    vorlet::UserPrompts::setForTesting (nullptr);
    // Puts the script back however the test ends, including a failed ASSERT, which returns early.
    ScopeExit restore ([this] { vorlet::UserPrompts::setForTesting (&prompts); });
    // The number of modal components before a chooser opens; the final wait uses it to tell when
    // the chooser has gone.
    const int before = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    (home / "slides.key").replaceWithText ("x");

    for (bool formDeleted : { false, true })
    {
        SCOPED_TRACE (formDeleted ? "form deleted" : "form kept");
        // The first round ends on scene 1, so the second has to go back to scene 0 for the switch
        // to be a change again.
        arrangementTree().setProperty ("CurrentScene", 0, nullptr);
        auto system = addOutputOfType ("SYSTEMCONTROLOUTPUT");
        auto form = std::make_unique<SystemControlOutputComponent>();
        form->setSize (352, 236);
        form->setValueTree (system);
        form->actionBox.setSelectedId (1, juce::sendNotificationSync);
        ASSERT_TRUE (form->chooseFileButton.isVisible());
        // Begins after the action was set to Load File, so any write it records comes from the
        // chooser or from the scene switch.
        WriteRecorder writes (system);

        // The first step waits for the chooser and then switches the scene behind it, deleting the
        // form in the second round. The next step picks a file if the chooser is still there: had
        // it stayed open, the pick could write FilePath and the recorder would show it. The steps
        // are set up before the click, because they have to run while the chooser is open.
        vorlet::test::ModalSteps steps ({
            { "chooser up", [] { return vorlet::test::ModalSteps::frontChooser() != nullptr; }, [&]
                            {
                                arrangementTree().setProperty ("CurrentScene", 1, nullptr);
                                if (formDeleted)
                                    form.reset();
                            } },
            { "picked",     {}, [] { vorlet::test::ModalSteps::pickIfStillOpen ("slides.key"); } },
        });
        form->chooseFileButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return steps.finished() && vorlet::test::ModalSteps::frontWindowAbove (before) == nullptr; }))
            << steps.waitingFor();
        // The steps must have finished by themselves; a run that was ended by the deadline would
        // prove nothing about the chooser closing.
        EXPECT_FALSE (steps.deadlinePassed());
        EXPECT_TRUE (writes.writes.isEmpty()) << writes.writes.joinIntoString (", ");
        // The form may be gone only in the round that deleted it.
        EXPECT_EQ (form == nullptr, formDeleted);
    }
}
