// The command table, the commands' actions and the menu bar, on a running application:
// questions and choosers scripted, project files on disk, and the real main window on a
// display of the test's own, driven with xdotool.

#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"

#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "ui/devices/GloveViewHooks.h"
#include "ui/scene/SystemControlOutputComponent.h"
#include "app/AutoSaver.h"
#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "app/VorletCommandTarget.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/UndoController.h"
#include "platform/InMemoryMidiBackend.h"
#include "platform/Launcher.h"

#include <fcntl.h>
#include <unistd.h>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Serves as JUCE's application factory while a test runs and hands back no instance, because
    // the fixture builds, starts and destroys its own application object.
    juce::JUCEApplicationBase* noApplication() { return nullptr; }

    // Takes juce::String items, so entries joined at run time, such as an id followed by a full
    // path, can stand beside plain literals. JUCE's own initializer-list constructor takes C
    // strings.
    juce::StringArray strings (std::initializer_list<juce::String> items)
    {
        juce::StringArray result;
        for (auto& item : items)
            result.add (item);
        return result;
    }

    // The real application with two hooks replaced, so that start-up waits for no dialog and
    // nothing ends the message loop that the tests pump themselves. The constructors are inherited
    // unchanged.
    class CommandTestApplication : public VorletApplication
    {
    public:
        using VorletApplication::VorletApplication;

    protected:
        // Answers at once with 1; no window opens and no modal loop runs.
        int runAgreementDialog() override   { return 1; }
        // Left empty, so a call leaves the message loop running. The tests go on pumping that same
        // loop, through TearDown as well.
        void requestMessageLoopStop() override {}
    };

    /** The menu as lines "id text [-][*]", sub-menus as "text >" with their items
        indented, section headers as "# text". */
    void describe (const juce::PopupMenu& menu, const juce::String& indent, juce::StringArray& lines)
    {
        // The iterator walks one level only by default. Sub-menus are reached by the recursive
        // call below, which is what lets the indent grow by two blanks for each level.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            // An enabled item is just its id and text. A disabled one gains " -" and a ticked one
            // " *", in that order: "8193 Save -" is a disabled Save and "8227 Normal Size *" the
            // ticked size. The test expectations are written in this form.
            auto& item = it.getItem();
            // The special kinds are sorted out before the plain items, since the last branch
            // prints an id and state marks that separators, headers and sub-menu titles do not
            // show.
            if (item.isSeparator)
                lines.add (indent + "---");
            else if (item.isSectionHeader)
                lines.add (indent + "# " + item.text);
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + item.text + " >");
                describe (*item.subMenu, indent + "  ", lines);
            }
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " -") + (item.isTicked ? " *" : ""));
        }
    }

    // Runs a whole application around each test. The MIDI backend, the launcher and the
    // project-file state are shared by the process, so they are set before the application exists
    // and reset only after it is gone. Tests queue answers in the prompts, invoke commands by id,
    // then look at the project tree, the files on disk and the recorded prompts.
    class CommandTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            juce::JUCEApplicationBase::createInstance = &noApplication;
            backend = std::make_shared<InMemoryMidiBackend>();
            // The backend and the launcher go in before the application is constructed, so its
            // start-up already finds the in-memory MIDI ports and the recording launcher in place.
            MidiBackend::setCurrent (backend);
            Launcher::setCurrent (launcher);
            // The current file and the unsaved flag are process-wide. Without the reset, a project
            // opened by an earlier test would make this one start with a file instead of untitled.
            resetProjectFileStateForTesting();
            {
                // The block ends this settings object before the application is built. The values
                // have to be there before initialise(), which would otherwise meet a first start
                // with its welcome window, agreement and consent still open.
                ApplicationSettings s;
                s.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, false);
                s.setValue (SettingsKeys::AgreedToEULA, true);
                s.setValue (SettingsKeys::ConsentToCrashReports, 1);
            }
            // A free UDP port is asked for each time, so the application does not depend on a
            // fixed port that another process may hold.
            app = std::make_unique<CommandTestApplication> (VorletApplication::Options { freeUdpPort() });
            app->initialise ({});
            // Lets messages posted during start-up be delivered before the test body runs;
            // otherwise they could arrive in the middle of its first checks.
            pump (50);
        }

        void TearDown() override
        {
            // The dialog windows go first, while the application their contents may refer to is
            // still alive. Then it is shut down, and only after that destroyed.
            DialogWindowManager::deleteInstance();
            app->shutdown();
            app.reset();
            // The scale belongs to the JUCE desktop, not to the application object. A test that
            // picked "20% Bigger" would otherwise pass its size on to the next one.
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
            Launcher::setCurrent ({});
            MidiBackend::setCurrent ({});
            resetProjectFileStateForTesting();
            VorletTest::TearDown();
        }

        // Dereferences the application's target, so it may be used only between the end of SetUp
        // and the start of TearDown.
        VorletCommandTarget& target()   { return *app->commandTarget; }

        // Runs the command inside this call (false means not asynchronously). True means a target
        // took it: a disabled command gives false. A question or load that the command starts
        // asynchronously may still be pending on return, which is why many callers pump
        // afterwards.
        bool invoke (int id)            { return app->commandManager.invokeDirectly (id, false); }

        // Asks the target itself, so flags such as disabled and ticked reflect this moment rather
        // than what the command manager stored when the command was registered.
        juce::ApplicationCommandInfo info (int id)
        {
            juce::ApplicationCommandInfo result (id);
            target().getCommandInfo (id, result);
            return result;
        }

        // Builds the menu anew on every call, so a check sees the present settings, files and
        // flags. The name passed is empty; the index alone selects the menu.
        juce::StringArray menu (int index)
        {
            juce::StringArray lines;
            describe (target().getMenuForIndex (index, {}), {}, lines);
            return lines;
        }

        // Looks the node up on each call instead of keeping a handle, so a test sees the current
        // content after a project has been opened or replaced. Child 0 is the first arrangement,
        // whose "Name" the tests use as a marker.
        juce::ValueTree arrangements()   { return app->projectTree.getChildWithName ("ARRANGEMENTMANAGER"); }

        std::shared_ptr<InMemoryMidiBackend> backend;
        std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
        ScriptedPrompts prompts;
        // Declared last, so it is destroyed first: if TearDown was not reached, the application
        // still goes before the prompts, launcher and backend it uses.
        std::unique_ptr<CommandTestApplication> app;
    };

    /** The same on an X display of the test's own, taken before the first window opens. */
    class CommandWindowTest : public CommandTest
    {
    protected:
        void SetUp() override
        {
            // An empty result means there is no display. It is only stored here; each test of this
            // fixture asserts on it in its first line, where the failure can name the cause.
            display = ProcessDisplay::forThisProcess();
            CommandTest::SetUp();
        }

        void TearDown() override
        {
            // A test that stopped at a failed ASSERT may have left the real windows installed.
            // Putting the scripted prompts back first keeps shutdown from opening a box that
            // nobody would answer.
            scripted();
            CommandTest::TearDown();
            // The home variable is restored before the folder it points to is deleted, and both
            // only after the application has shut down, so it keeps the same home for its whole
            // run.
            homeVariable.reset();
            ownHome.reset();
        }

        /** A fresh home holding only Documents, where the choosers start; kept for the test. */
        juce::File useOwnDocuments()
        {
            ownHome = std::make_unique<TempFolder>();
            homeVariable = std::make_unique<OwnHomeFolder> (ownHome->get());
            const auto documents = *ownHome / "Documents";
            documents.createDirectory();
            return documents;
        }

        /** Shows the main window and gives it the keys, as a click on its title would: no
            click lands in the project (which would mark it edited). */
        bool focusMainWindow()
        {
            // Both waits matter: the window needs its native peer before it can be brought to the
            // front, and a missing main window ends in false instead of a crash.
            auto* window = app->mainWindow.get();
            if (window == nullptr || ! pumpUntil ([&] { return window->isShowing() && window->isOnDesktop(); }))
                return false;

            window->toFront (true);
            return pumpUntil ([&]
            {
                // Two kinds of focus are required. The X server must send keys to this window, and
                // JUCE must have a focused component in it (true includes its children), or a key
                // from xdotool would be lost.
                return ProcessDisplay::hasKeyboardFocus (*window) && window->hasKeyboardFocus (true);
            });
        }

        /** The program's own windows answer from here on until scripted() (or the end of
            the test) installs the scripted prompts again, which fail the test on any
            question they have no answer for. */
        void useRealWindows()             { UserPrompts::setForTesting (nullptr); }
        void scripted()                   { UserPrompts::setForTesting (&prompts); }

        /** Until the chooser of the front modal window has closed and nothing modal is left. */
        static bool nothingModal()
        {
            return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
        }

        /** The front chooser is up and holds the keys in its name box, its list loaded with
            `rows` rows. */
        static juce::FileChooserDialogBox* chooserReady (int rows)
        {
            // Meant to be polled: null means "not yet", whatever the cause. The row count is part
            // of the test because the list is filled after the window appears, and an arrow key
            // sent to a list that is still empty would select nothing.
            auto* chooser = ModalSteps::focusedChooser();
            if (chooser == nullptr)
                return nullptr;
            auto* nameBox = ModalSteps::nameBoxOf (*chooser);
            auto* list = ModalSteps::listOf (*chooser);
            // Keys reach the name box only once the X server gives the chooser's window the
            // focus, which may come well after the framework's focus on a slow machine.
            const bool ready = nameBox != nullptr && nameBox->hasKeyboardFocus (false) && list != nullptr
                               && list->getModel() != nullptr && list->getModel()->getNumRows() == rows
                               && ProcessDisplay::hasKeyboardFocus (*chooser);
            return ready ? chooser : nullptr;
        }

        std::string display;
        std::unique_ptr<TempFolder> ownHome;
        // Comes after ownHome so that implicit destruction, too, restores the variable before the
        // folder is removed.
        std::unique_ptr<OwnHomeFolder> homeVariable;
    };
}

//==============================================================================
TEST_F (CommandTest, FortyNineCommandsInOrderWithTheirNamesKeysAndStates)
{
    juce::Array<juce::CommandID> ids;
    target().getAllCommands (ids);
    // Array equality compares element by element, so a moved id fails as surely as a missing one.
    // The 0x100x values are JUCE's standard ids for cut, copy, paste, undo, redo and select all.
    const juce::Array<juce::CommandID> expected { 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8224, 8225, 8226,
                                                  0x1003, 0x1004, 0x1005, 0x1008, 0x1009, 0x1006, 8201, 8202, 8203, 8204, 8210,
                                                  8205, 8219, 8220, 8206, 8207, 8208, 8209, 8211, 8212, 8213, 8214, 8221, 8222,
                                                  8223, 8215, 8216, 8217, 8218, 8227, 8228, 8229, 8230, 8231, 8232, 8233, 8236 };
    EXPECT_EQ (ids, expected);

    struct Row { int id; const char* name; const char* description; const char* key; };
    // A sample of rows checked in full. Texts must match to the letter, trailing blanks included,
    // and an empty key stands for a command without a default key press.
    const Row table[] {
        { 0x1003, "Cut", "Cut", "ctrl + X" },               { 0x1008, "Undo", "Undo last action", "ctrl + Z" },
        { 0x1009, "Redo", "Redo last action", "ctrl + shift + Z" },
        { 8192, "New Project", "Start a new project", "ctrl + N" },
        { 8194, "Save As...", "Save the current project", "ctrl + shift + S" },
        { 8196, "Save Device", "Save the current device to a file", "" },
        { 8201, "MIDI Mapping Overview", "An Overview of All Mapping Outputs", "ctrl + shift + M" },
        { 8204, "Global Mute", "Toggle global mute", "alt + M" },
        { 8210, "Perform Mode", "Toggle peform mode", "alt + P" },
        { 8211, "New Scene", "New Scene", "shift + S" },
        { 8215, "Preferences", "Load the preferences panel", "ctrl + ," },
        { 8219, "Arrangement Manager", "Manage arrangement level settings", "alt + A" },
        { 8223, "Join the Pexa Discord server ", "Join the Pexa Discord conversation", "" },
        { 8236, "Show EULA", "Show EULA", "" },
    };
    for (auto& row : table)
    {
        const auto i = info (row.id);
        EXPECT_EQ (i.shortName, row.name) << row.id;
        EXPECT_EQ (i.description, row.description) << row.id;
        EXPECT_EQ (i.categoryName, "Category 1");
        // Only the first default key is compared. The emptiness check comes first, so commands
        // without keys compare as an empty string.
        EXPECT_EQ (i.defaultKeypresses.isEmpty() ? juce::String() : i.defaultKeypresses[0].getTextDescription(), row.key) << row.id;
    }
    // Covers the ids that have no row above: each must at least have a name, or it would appear
    // blank in a menu.
    for (auto id : ids)
        EXPECT_TRUE (info (id).shortName.isNotEmpty()) << id;

    // Save follows the unsaved flag.
    setHasUnsavedChanges (false);
    EXPECT_TRUE (info (8193).flags & juce::ApplicationCommandInfo::isDisabled);
    // Changed without an undo manager, so it leaves no undo step. The flag is then set by hand,
    // since an edit marks the project only once its message has been delivered.
    arrangements().getChild (0).setProperty ("Name", "Edited", nullptr);
    setHasUnsavedChanges (true);
    EXPECT_FALSE (info (8193).flags & juce::ApplicationCommandInfo::isDisabled);

    // Undo without history is disabled.
    UndoController::getInstance()->clearUndoHistory();
    EXPECT_TRUE (info (0x1008).flags & juce::ApplicationCommandInfo::isDisabled);

    // Global Mute ticks only in between two presses; Perform Mode starts from false.
    const bool muted = app->projectTree["GlobalMute"];
    // The starting value is read, not assumed; a missing property converts to false. After one
    // press both the property and the tick are the opposite of it, and the second press brings the
    // old value back.
    EXPECT_TRUE (invoke (8204));
    EXPECT_EQ ((bool) app->projectTree["GlobalMute"], ! muted);
    EXPECT_EQ ((bool) (info (8204).flags & juce::ApplicationCommandInfo::isTicked), ! muted);
    EXPECT_TRUE (invoke (8204));
    EXPECT_EQ ((bool) app->projectTree["GlobalMute"], muted);
    // With the property removed, the first press must treat "missing" as false and store true.
    app->projectTree.removeProperty ("PerformMode", nullptr);
    EXPECT_TRUE (invoke (8210));
    EXPECT_TRUE ((bool) app->projectTree["PerformMode"]);

    // Display sizes: only the matching one is ticked; a scale outside the table ticks none.
    EXPECT_TRUE (invoke (8229));
    // The four ids are normal size and 10, 20 and 30% bigger. 8229 is the 20% one, so exactly the
    // third pass of this loop expects a tick.
    for (int id = 8227; id <= 8230; ++id)
        EXPECT_EQ ((bool) (info (id).flags & juce::ApplicationCommandInfo::isTicked), id == 8229) << id;
    // 1.15 lies between the 10% and 20% entries. No tick at all shows that the scale is matched to
    // an entry, not rounded to the nearest one.
    app->setInterfaceScale (1.15f);
    for (int id = 8227; id <= 8230; ++id)
        EXPECT_FALSE (info (id).flags & juce::ApplicationCommandInfo::isTicked) << id;

    // 8218 is not handled, 8207 is and changes nothing.
    const auto before = app->projectTree.createCopy();
    // Calls perform() on the target directly. The result is then the target's own answer, without
    // the command manager's check on whether the command is enabled.
    EXPECT_FALSE (target().perform (juce::ApplicationCommandTarget::InvocationInfo (8218)));
    EXPECT_TRUE (target().perform (juce::ApplicationCommandTarget::InvocationInfo (8207)));
    // The copy made before is a deep one. A plain ValueTree assignment would share the same data
    // and compare equal whatever the command had changed.
    EXPECT_TRUE (app->projectTree.isEquivalentTo (before));
}

// Takes one project all the way round: saved under a bare name, changed in memory, then opened
// again. The name "Show" can come back only from the file.
TEST_F (CommandTest, SavingAnUntitledProjectUnderABareNameWritesItWithItsExtensionAndItOpensAgain)
{
    arrangements().getChild (0).setProperty ("Name", "Show", nullptr);
    setHasUnsavedChanges (true);

    // The answer is queued before the command runs, because the chooser is asked for inside
    // invoke() and there is no chance to answer it later.
    prompts.answerChooser (home / "showname");
    EXPECT_TRUE (invoke (8193));   // Save, with no file yet: the chooser
    const auto file = home / "showname.vorlet";
    ASSERT_TRUE (file.existsAsFile());
    // The extension is added before anything is written, so no second file is left under the bare
    // name.
    EXPECT_FALSE ((home / "showname").exists());
    EXPECT_EQ (currentProjectFile(), file);
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_EQ (app->mainWindow->getName(), "[showname.vorlet]");
    ASSERT_NE (getRecentFilesList(), nullptr);
    // Index 0 is the newest entry of the recent list.
    EXPECT_EQ (getRecentFilesList()->getFile (0), file);
    // For a chooser, the recorded text is the file pattern it was opened with.
    EXPECT_EQ (prompts.shownOfKind ("saveChooser").back().text, "*.vorlet");

    // File > Open reads it back, and so does the command line; the renaming's undo step
    // belonged to the project shown before.
    arrangements().getChild (0).setProperty ("Name", "Changed", UndoController::getInstance());
    ASSERT_TRUE (UndoController::getInstance()->canUndo());
    // Cleared so that Open goes straight to its chooser. With the flag set it would first ask
    // about saving, and no answer to that is queued.
    setHasUnsavedChanges (false);
    prompts.answerChooser (file);
    EXPECT_TRUE (invoke (8195));
    EXPECT_EQ (arrangements().getChild (0)["Name"].toString(), "Show");
    // An undo step kept across the load would act on a tree that is no longer the shown project,
    // so opening has to leave the history empty.
    EXPECT_FALSE (UndoController::getInstance()->canUndo());
    // The path is passed in quotation marks, and the parser has to strip them to arrive at the
    // same file.
    EXPECT_EQ (VorletApplication::getProjectFileFromCommandLine ("\"" + file.getFullPathName() + "\""), file);
}

// Goes through the three answers to the save question in turn (cancel, save, don't save), then
// through Open with a dismissed chooser and with a real file.
TEST_F (CommandTest, NewProjectAsksAboutUnsavedChangesAndOpenReportsAnUnreadProject)
{
    arrangements().getChild (0).setProperty ("Name", "Mine", nullptr);
    setHasUnsavedChanges (true);

    // The question is asked without a modal loop: New Project goes on from its answer.
    auto answered = [this] (size_t questions)
    {
        // The count is of all save questions since the start of the test, so the three calls wait
        // for 1, 2 and 3. Pumping is needed because the question comes through the message loop.
        return pumpUntil ([&] { return prompts.shownOfKind ("saveQuestion").size() == questions; });
    };

    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    EXPECT_TRUE (invoke (8192));
    ASSERT_TRUE (answered (1));
    EXPECT_EQ (arrangements().getChild (0)["Name"].toString(), "Mine");
    EXPECT_TRUE (hasUnsavedChanges());

    const auto file = home / "Mine.vorlet";
    // Two answers for one command: the question is answered with Save, and as the project is still
    // untitled, that opens a save chooser, which takes the second.
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);
    prompts.answerChooser (file);
    EXPECT_TRUE (invoke (8192));
    ASSERT_TRUE (answered (2));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (prompts.messages().back().title, "File Saved!");
    EXPECT_NE (arrangements().getChild (0)["Name"].toString(), "Mine") << "a new project";
    // The fresh project has no file yet already counts as unsaved, so Save is enabled and would
    // ask for a name.
    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_FALSE (info (8193).flags & juce::ApplicationCommandInfo::isDisabled) << "Save is enabled at once";

    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    EXPECT_TRUE (invoke (8192));
    ASSERT_TRUE (answered (3));

    // Open: the chooser dismissed.
    setHasUnsavedChanges (false);
    // An empty File stands for a dismissed chooser. Open reports this as a load error, while Load
    // Device and Load Preset stay silent in the same case.
    prompts.answerChooser ({});
    EXPECT_TRUE (invoke (8195));
    EXPECT_EQ (prompts.messages().back().title, "Project Load Error");

    // Open a real file; then Save writes it and clears the mark in the title.
    prompts.answerChooser (file);
    // The file was written by the Save answer above, so the name "Mine" returns with it. The
    // project now has a file, and the Save further down needs no chooser.
    EXPECT_TRUE (invoke (8195));
    EXPECT_EQ (arrangements().getChild (0)["Name"].toString(), "Mine");
    arrangements().getChild (0).setProperty ("Name", "Mine again", nullptr);
    setHasUnsavedChanges (true);
    EXPECT_TRUE (invoke (8193));
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_EQ (app->mainWindow->getName(), "[Mine.vorlet]");
    EXPECT_TRUE (file.loadFileAsString().contains ("Mine again"));
}

// Follows devices and arrangements out to files and back. Importing adds to the project; exporting
// writes a file of its own and must not count as saving the project.
TEST_F (CommandTest, DevicesAndArrangementsGoThroughFilesAndExportsLeaveTheProjectUnsaved)
{
    // Save Device without devices writes nothing and says so.
    EXPECT_TRUE (invoke (8196));
    EXPECT_EQ (prompts.messages().back().title, "No Devices");

    const auto sceneFile = home / "scene.device";
    // Readable XML with the wrong root type. It gives "Device Import Failed", unlike a file that
    // cannot be read at all, which gives "Device Load Failed".
    ASSERT_TRUE (saveProjectToFile (juce::ValueTree ("SCENE", { { "Title", "x" } }), sceneFile, false));
    prompts.answerChooser (sceneFile);
    EXPECT_TRUE (invoke (8197));
    EXPECT_EQ (prompts.messages().back().title, "Device Import Failed");

    const auto deviceFile = home / "fake.device";
    ASSERT_TRUE (saveProjectToFile (juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::oscInterface }, { "DeviceUniqueId", 12345 },
                                                                 { "UserDeviceName", "Fake" }, { "ReceivePort", 0 } }), deviceFile, false));
    prompts.answerChooser (deviceFile);
    EXPECT_TRUE (invoke (8197));
    // The type must be spelled exactly like this: getChildWithName() returns an invalid tree for
    // any other text, and the count below would stay at 0.
    auto devices = app->projectTree.getChildWithName ("DEVICEMANGER");
    // The device joins the tree through the message loop, some time after invoke() has returned.
    ASSERT_TRUE (pumpUntil ([&] { return devices.getNumChildren() == 1; }));
    // The id in the file is replaced on loading, so the same file can be loaded more than once
    // without two devices sharing an id.
    EXPECT_NE ((int) devices.getChild (0)["DeviceUniqueId"], 12345);

    // Save Device exports the chosen device; the project stays unsaved.
    setHasUnsavedChanges (true);
    const auto exported = home / "out.device";
    // Row 0 of the device question; the chooser answer after it is for the export file. The two
    // must be queued because both are asked within the command.
    prompts.answerChoice (UserPrompts::ChoiceAnswer { 0, {} });
    prompts.answerChooser (exported);
    EXPECT_TRUE (invoke (8196));
    EXPECT_EQ (prompts.shownOfKind ("choice").back().text, "Fake");
    EXPECT_TRUE (exported.existsAsFile());
    // Only the device went to disk. Clearing the flag here would let the user close the project
    // and lose the edits.
    EXPECT_TRUE (hasUnsavedChanges());

    // Arrangements: export the current one, import it back as a second.
    const auto arrangementFile = home / "show.arrangement";
    prompts.answerChooser (arrangementFile);
    EXPECT_TRUE (invoke (8203));
    EXPECT_TRUE (arrangementFile.existsAsFile());
    EXPECT_TRUE (hasUnsavedChanges());

    // A device file offered as an arrangement: readable, but the wrong kind, so the message
    // differs from that for an unreadable file.
    prompts.answerChooser (deviceFile);
    EXPECT_TRUE (invoke (8202));
    EXPECT_EQ (prompts.messages().back().text, "The file did not contain a valid Arrangement");
    prompts.answerChooser (arrangementFile);
    EXPECT_TRUE (invoke (8202));
    // The arrangement the project started with and the imported one.
    EXPECT_EQ (arrangements().getNumChildren(), 2);
}

// Load Device and Import Arrangement name the file and give the reader's reason, as Open
// does; a dismissed chooser says nothing; nothing is added either way.
TEST_F (CommandTest, LoadDeviceAndImportArrangementSayWhichFileCouldNotBeReadAndWhy)
{
    (home / "broken.device").replaceWithText ("<DEVICE Name=\"cut off");
    (home / "folder.arrangement").createDirectory();

    // "%" in a text is replaced by the full path of the file. Texts ending in ": " are only the
    // beginning, since the XML parser's own message follows. A null name means the chooser is
    // dismissed.
    struct Case { int command; const char* name; const char* title; const char* text; };
    const Case cases[] {
        { 8197, "broken.device",       "Device Load Failed",      "The device could not be loaded:\n\"%\"\n\nThe reason: its content is not readable XML: " },
        { 8197, "missing.device",      "Device Load Failed",      "The device could not be loaded:\n\"%\"\n\nThe reason: it does not exist." },
        { 8202, "folder.arrangement",  "Arrangement Load Failed", "The Arrangement could not be loaded:\n\"%\"\n\nThe reason: it is a folder." },
        { 8202, "broken.device",       "Arrangement Load Failed", "The Arrangement could not be loaded:\n\"%\"\n\nThe reason: its content is not readable XML: " },
        { 8197, nullptr,               nullptr,                   nullptr },
        { 8202, nullptr,               nullptr,                   nullptr },
    };

    // A deep copy, so the comparison at the end of each round is against the untouched state.
    const auto arrangementsBefore = arrangements().createCopy();
    auto devices = app->projectTree.getChildWithName ("DEVICEMANGER");
    const auto devicesBefore = devices.getNumChildren();

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.command) + " " + (c.name != nullptr ? c.name : "dismissed"));
        // Emptied for each case, so that "exactly one message" counts this case alone.
        prompts.clear();
        prompts.answerChooser (c.name != nullptr ? home / c.name : juce::File());
        EXPECT_TRUE (invoke (c.command));

        if (c.name == nullptr)
        {
            EXPECT_TRUE (prompts.messages().empty());
        }
        else
        {
            ASSERT_EQ (prompts.messages().size(), 1u);
            EXPECT_EQ (prompts.messages()[0].title, c.title);
            const auto expected = juce::String (c.text).replace ("%", (home / c.name).getFullPathName());
            EXPECT_TRUE (prompts.messages()[0].text.startsWith (expected)) << prompts.messages()[0].text;
            EXPECT_TRUE (prompts.messages()[0].text.endsWith (".")) << prompts.messages()[0].text;
        }

        EXPECT_TRUE (arrangements().isEquivalentTo (arrangementsBefore));
        EXPECT_EQ (devices.getNumChildren(), devicesBefore);
    }
}

// Checks New Scene and Add Mapping Input first, then the windows the target keeps, one per
// command, and last the tools opened through a replaceable opener.
TEST_F (CommandTest, NewNodesAreNamedUndoStepsAndKeptWindowsAreReplaced)
{
    auto* manager = ArrangementManager::getInstance();
    EXPECT_TRUE (invoke (8211));
    ASSERT_TRUE (manager->getCurrentSceneTree().isValid());
    auto scene = manager->getCurrentSceneTree();
    // A scene without children has no input list yet, which counts as 0. Measured before the
    // command, so the checks hold whatever a new scene starts with.
    const int before = scene.getNumChildren() > 0 ? scene.getChildWithName ("MAPPINGINPUTLIST").getNumChildren() : 0;

    EXPECT_TRUE (invoke (8212));
    auto* undo = UndoController::getInstance();
    EXPECT_EQ (undo->getUndoDescription(), "Add Mapping Input");
    EXPECT_EQ (scene.getChildWithName ("MAPPINGINPUTLIST").getNumChildren(), before + 1);
    // Undone through the controller; the count returning to its old value shows that the whole
    // addition was a single step.
    undo->undo();
    EXPECT_EQ (scene.getChildWithName ("MAPPINGINPUTLIST").getNumChildren(), before);

    EXPECT_TRUE (invoke (8219));
    // A SafePointer becomes null when its component is deleted. A raw pointer could not show the
    // replacement, since the second window may be created at the same address.
    juce::Component::SafePointer<juce::Component> first (target().getKeptWindow (8219));
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (invoke (8219));
    EXPECT_EQ (first, nullptr) << "the earlier window was replaced";
    EXPECT_NE (target().getKeptWindow (8219), nullptr);

    // A tool nobody provides says so.
    const auto updater = VorletCommandTarget::getToolOpener (8200);
    // The openers are static and shared by the process, so the original one, taken above, is put
    // back a few lines later. The firmware check further down relies on that.
    VorletCommandTarget::setToolOpener (8200, {});
    EXPECT_TRUE (invoke (8200));
    ASSERT_FALSE (prompts.messages().empty());
    EXPECT_EQ (prompts.messages().back().title, "Pexa Glove Firmware Update");
    VorletCommandTarget::setToolOpener (8200, updater);

    // The network set-up asks for the glove type (answered by the stored default) and
    // opens its wizard.
    app->settings.setValue (SettingsKeys::DefaultGloveType, "HalvoGloveDevice");
    EXPECT_TRUE (invoke (8199));
    bool wizardOpen = false;
    // The wizard is not a kept window, so it is searched for by name among the open dialogs.
    // Entries may be null and are skipped.
    for (auto* window : DialogWindowManager::getInstance()->getOpenWindows())
        wizardOpen = wizardOpen || (window != nullptr && window->getName() == "Pexa Glove Network Setup");
    EXPECT_TRUE (wizardOpen);

    // The glove configuration tool is a kept window.
    EXPECT_TRUE (invoke (8198));
    ASSERT_NE (target().getKeptWindow (8198), nullptr);
    EXPECT_EQ (target().getKeptWindow (8198)->getName(), "Pexa Glove Setup");

    // The firmware update command opens the updater.
    EXPECT_TRUE (invoke (8200));
    bool updaterOpen = false;
    for (auto* window : DialogWindowManager::getInstance()->getOpenWindows())
        updaterOpen = updaterOpen || (window != nullptr && window->getName() == PexaGloveFirmwareUpdater::windowTitle);
    EXPECT_TRUE (updaterOpen);

    // The glove views reach the battery report and the health check.
    EXPECT_TRUE (GloveViewHooks::saveBatteryReport != nullptr);
    // The hooks are static and empty until something assigns them, so a non-null value shows that
    // the running application has connected them.
    EXPECT_TRUE (GloveViewHooks::createHealthCheckComponent != nullptr);
}

// Compares whole menus as text, so order, separators, enabled state and ticks are all covered at
// once. Later parts depend on earlier ones: the recent list and the auto-save folder are set up
// once and used down to the end.
TEST_F (CommandTest, MenusListTheirItemsRecentFilesAndTheAutoSaveFolderSize)
{
    EXPECT_EQ (target().getMenuBarNames(), juce::StringArray ({ "File", "Edit", "Tools", "Devices", "Help" }));

    const auto a = home / "a.vorlet", b = home / "b.vorlet", c = home / "c.vorlet";
    for (auto& f : { a, b, c })
        ASSERT_TRUE (saveProjectToFile (app->projectTree, f, false));
    auto* recent = getRecentFilesList();
    recent->clear();
    // addFile() puts each file at the front, so adding c, b, a leaves the order a, b, c.
    for (auto& f : { c, b, a })
        recent->addFile (f);
    // The deleted file disappears from the menu but keeps its place in the numbering: a is 61440 +
    // 0 and c is 61440 + 2. An id therefore still leads to the right list index when it is picked.
    b.deleteFile();

    AutoSaver::getAutoSaveFolder().createDirectory();
    AutoSaver::getAutoSaveFolder().getChildFile ("one.vorlet").replaceWithText (juce::String::repeatedString ("x", 999));

    const auto file = menu (0);
    // Joined into one string, so a failure prints the whole menu. Save carries its mark according
    // to the flag at this moment, since the set-up does not fix it.
    EXPECT_EQ (file.joinIntoString ("\n"),
               strings ({ "8192 New Project", "8193 Save" + juce::String (hasUnsavedChanges() ? "" : " -"), "8194 Save As...", "8195 Open",
                                    "Open Recent >", "  61440 " + a.getFullPathName(), "  61442 " + c.getFullPathName(), "---",
                                    "Auto Save >", "  # Size: 999 bytes", "  8216 Open Auto Save Folder...", "  8217 Empty Auto Save Folder...", "---",
                                    "8206 Load Preset", "8208 Import Preset", "---", "4097 Quit" }).joinIntoString ("\n"));

    EXPECT_EQ (menu (2), juce::StringArray ({ "8201 MIDI Mapping Overview", "8214 Wi-Fi Network Analyser" }));
    EXPECT_TRUE (menu (1).contains ("8215 Preferences"));
    // 4104 is 0x1008, Undo. Only the id is compared.
    EXPECT_EQ (menu (1)[0].upToFirstOccurrenceOf (" ", false, false), "4104");
    EXPECT_EQ (menu (4).joinIntoString ("|"),
               "8205 About|---|8222 Give Feedback|---|8221 Documentation|---|8223 Join the Pexa Discord server |---|Display Size >"
               "|  8227 Normal Size *|  8228 10% Bigger|  8229 20% Bigger|  8230 30% Bigger|---|8209 Check For Updates");
    // There are five menus, 0 to 4; an index past the last must give an empty menu, not fail.
    EXPECT_TRUE (menu (5).isEmpty());

    // The developer section: only with a stored code and the same key (letter case counts).
    EXPECT_FALSE (menu (3).contains ("# Developer"));
    app->settings.setValue ("DeveloperKey", "Open Sesame");
    EXPECT_FALSE (menu (3).contains ("# Developer")) << "no code is stored: an empty code unlocks nothing";
    // Differs from the stored key only in its capitals and must not match. The next line stores
    // the identical text, and the section appears.
    app->settings.setValue ("DeveloperAccessCode", "open sesame");
    EXPECT_FALSE (menu (3).contains ("# Developer"));
    app->settings.setValue ("DeveloperAccessCode", "Open Sesame");
    EXPECT_EQ (menu (3).joinIntoString ("|"),
               "8196 Save Device|8197 Load Device|---|# Pexa Gloves|8199 Pexa Glove Network Setup|---|# Developer|8198 Pexa Glove Config"
               "|8200 Pexa Glove Firmware Update|---|# Micro:bit|Get Hex File >|  8224 Hex file (universal)|  8225 Hex file (micro:bit v1)"
               "|  8226 Hex file (micro:bit v2)");

    // Size texts, up to a sparse file of 2.5 GB.
    const std::pair<juce::int64, const char*> sizes[] { { 0, "0 bytes" }, { 999, "999 bytes" }, { 1500, "1.5 KB" }, { 499999, "500.0 KB" },
                                                        { 500000, "0.5 MB" }, { 2500000000LL, "2.5 GB" } };
    // Units are decimal, with one digit after the point. The change to the next unit comes at half
    // of it: 499999 is still shown in KB and rounds to 500.0, while 500000 is already 0.5 MB.
    for (auto& [bytes, text] : sizes)
        EXPECT_EQ (VorletCommandTarget::getSizeText (bytes), text) << bytes;

    const auto big = AutoSaver::getAutoSaveFolder().getChildFile ("sub").getChildFile ("big.vorlet");
    big.getParentDirectory().createDirectory();
    const int fd = ::open (big.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE (fd, 0);
    // Sets the length without writing data, so the file takes almost no disk space. With the 999
    // bytes of one.vorlet the folder comes to exactly 2,500,000,000 bytes, shown as 2.5 GB.
    ASSERT_EQ (::ftruncate (fd, 2500000000LL - 999), 0);
    ::close (fd);
    // The link in the sub-folder leads back to the auto-save folder itself. A size count that
    // followed it would go round in circles or add the big file again, and the total would no
    // longer be 2.5 GB.
    ASSERT_EQ (::symlink (AutoSaver::getAutoSaveFolder().getFullPathName().toRawUTF8(),
                          big.getParentDirectory().getChildFile ("loop").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (menu (0)[9].startsWith ("  # Size: 2.5 GB")) << menu (0)[9];

    // Emptying keeps the folder.
    prompts.answerOkCancel (true);
    EXPECT_TRUE (invoke (8217));
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().isDirectory());
    // Counts files and folders, so the sub-folder and the link in it must be gone as well, while
    // the folder the link pointed to remains.
    EXPECT_EQ (AutoSaver::getAutoSaveFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (menu (0)[9], "  # Size: 0 bytes");

    // A recent pick with unsaved changes asks first; Cancel keeps the project.
    arrangements().getChild (0).setProperty ("Name", "Unsaved", nullptr);
    setHasUnsavedChanges (true);
    // The question is asked without a modal loop: the load goes on from its answer.
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    // 61440 is the first recent entry, a.vorlet. The second argument, the menu index, plays no
    // part in this check.
    target().menuItemSelected (61440, 0);
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("saveQuestion").size() == 1u; }));
    EXPECT_EQ (arrangements().getChild (0)["Name"].toString(), "Unsaved");
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    target().menuItemSelected (61440, 0);
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("saveQuestion").size() == 2u; }));
    // a.vorlet was saved before the arrangement was renamed, so any other name than "Unsaved"
    // shows that the file was loaded.
    EXPECT_NE (arrangements().getChild (0)["Name"].toString(), "Unsaved");
    EXPECT_EQ (currentProjectFile(), a);
}

// Load Preset on a file it cannot use says which file and why, and loads nothing.
TEST_F (CommandTest, LoadPresetSaysWhyAFileIsNoPresetAndLoadsNothing)
{
    (home / "broken.preset").replaceWithText ("<PRESET Name=\"cut off");
    (home / "project.preset").replaceWithText ("<?xml version=\"1.0\"?>\n<VORLET version=\"2.0.3\"/>");
    (home / "picture.preset").replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    (home / "folder.preset").createDirectory();

    // Two groups of reasons: files that cannot be read, and readable XML whose root is something
    // else. The second group is told by the name of the root element found.
    struct Case { const char* name; const char* reason; };
    const Case cases[] {
        { "broken.preset",  "The reason: its content is not readable XML: " },
        { "project.preset", "Its XML is a \"VORLET\" document." },
        { "picture.preset", "Its XML is a \"svg\" document." },
        { "folder.preset",  "The reason: it is a folder." },
        { "missing.preset", "The reason: it does not exist." },
    };

    const auto arrangementBefore = arrangements().createCopy();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prompts.clear();
        prompts.answerChooser (home / c.name);
        // The command is named by its constant here; in the File menu it is the item with id 8206.
        EXPECT_TRUE (invoke (VorletCommandTarget::loadPreset));

        ASSERT_EQ (prompts.messages().size(), 1u);
        EXPECT_EQ (prompts.messages()[0].title, "Could Not Load Preset");
        EXPECT_TRUE (prompts.messages()[0].text.contains ("\"" + (home / c.name).getFullPathName() + "\"")) << prompts.messages()[0].text;
        EXPECT_TRUE (prompts.messages()[0].text.contains (c.reason)) << prompts.messages()[0].text;
        // A loaded preset is held as the pending one. A failed load must leave none, or a later
        // step could apply it.
        EXPECT_EQ (Preset::getPendingPreset(), nullptr);
        EXPECT_TRUE (arrangements().isEquivalentTo (arrangementBefore));
    }

    // A dismissed chooser says nothing.
    prompts.clear();
    prompts.answerChooser ({});
    EXPECT_TRUE (invoke (VorletCommandTarget::loadPreset));
    EXPECT_TRUE (prompts.messages().empty());
}

// Uses the recording launcher, so no browser or file manager starts. It first tries pages without
// an address, then the auto-save folder when it can be shown, when the launcher fails and when the
// folder cannot be made.
TEST_F (CommandTest, WebPagesAndFoldersGoThroughTheLauncherAndWhatCannotBeShownOrIsMissingIsReported)
{
    // No address set: nothing opens, and each says which setting to fill in.
    const struct { int command; const char* title; const char* setting; } unset[] = {
        { 8221, "Documentation Page Not Available", "\"DocumentationPageUrl\"" },
        { 8222, "Feedback Page Not Available", "\"FeedbackPageUrl\"" },
        { 8223, "Community Chat Page Not Available", "\"CommunityChatPageUrl\"" },
    };
    // The messages add up over the loop, so each round looks at the last one.
    for (auto& u : unset)
    {
        EXPECT_TRUE (invoke (u.command));
        ASSERT_FALSE (prompts.messages().empty());
        EXPECT_EQ (prompts.messages().back().title, u.title);
        EXPECT_TRUE (prompts.messages().back().text.contains (u.setting)) << prompts.messages().back().text;
    }
    // Checked after all three commands: a missing address must stop before the launcher is
    // reached.
    EXPECT_TRUE (launcher->getCalls().empty());
    app->settings.setValue ("DocumentationPageUrl", "https://example.org/documentation/home/");
    EXPECT_TRUE (invoke (8221));
    ASSERT_EQ (launcher->getCalls().size(), 1u);
    EXPECT_EQ (launcher->getCalls()[0].target, "https://example.org/documentation/home/");

    EXPECT_TRUE (invoke (8216));
    EXPECT_EQ (launcher->getCalls().back().action, "showInFileManager");
    EXPECT_TRUE (AutoSaver::getAutoSaveFolder().isDirectory());
    // The messages about missing addresses are still in the list, so it is the last title that is
    // checked, not whether the list is empty.
    EXPECT_TRUE (prompts.messages().empty() || prompts.messages().back().title != "Auto Save Folder Could Not Be Shown");

    // A folder that cannot be shown (no file manager) or made is told, with its path.
    const auto folderPath = AutoSaver::getAutoSaveFolder().getFullPathName();
    // Makes launches fail with this reason until failWith() is called again with an empty text.
    // The message to the user has to carry the reason along with the path.
    launcher->failWith ("xdg-open found no program to open it with (exit status 3)");
    EXPECT_TRUE (invoke (8216));
    ASSERT_FALSE (prompts.messages().empty());
    EXPECT_EQ (prompts.messages().back().title, "Auto Save Folder Could Not Be Shown");
    EXPECT_TRUE (prompts.messages().back().text.contains ("exit status 3")) << prompts.messages().back().text;
    EXPECT_TRUE (prompts.messages().back().text.contains (folderPath)) << prompts.messages().back().text;
    launcher->failWith ({});

    ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteRecursively());
    // A plain file under the folder's name keeps the folder from being created, which leads to the
    // other failure: the launcher is not called at all.
    ASSERT_TRUE (AutoSaver::getAutoSaveFolder().replaceWithText ("in the way"));
    const auto shownBefore = launcher->getCalls().size();
    EXPECT_TRUE (invoke (8216));
    EXPECT_EQ (launcher->getCalls().size(), shownBefore) << "nothing to show";
    EXPECT_EQ (prompts.messages().back().title, "Auto Save Folder Could Not Be Shown");
    EXPECT_TRUE (prompts.messages().back().text.contains ("could not be made")) << prompts.messages().back().text;
    EXPECT_TRUE (prompts.messages().back().text.contains (folderPath)) << prompts.messages().back().text;
    // Takes the obstacle away again, so the folder can be created once more.
    ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteFile());

    EXPECT_TRUE (invoke (8224));
    EXPECT_EQ (prompts.messages().back().title, "Hex File Not Available");
    EXPECT_TRUE (prompts.messages().back().text.contains ("No Pairing Required"));
    // Without a hex file there is nothing to save, so the message has to come instead of a
    // chooser, not after one.
    EXPECT_TRUE (prompts.shownOfKind ("saveChooser").empty());

    // About is a message: nothing waits for it.
    EXPECT_TRUE (invoke (8205));
    EXPECT_TRUE (prompts.shownOfKind ("modalMessage").empty());
    ASSERT_FALSE (prompts.messages().empty());
    const auto about = prompts.messages().back();
    EXPECT_EQ (about.title, "Vorlet");
    EXPECT_TRUE (about.text.contains ("Version 2.0.3"));
    EXPECT_TRUE (about.text.contains ("Build: "));
}

//==============================================================================
TEST_F (CommandWindowTest, TheRealWindowAnswersKeysAndShowsEachMenu)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    auto* window = app->mainWindow.get();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->isOnDesktop(); }));
    window->toFront (true);
    // Gives the window manager and the X server time to carry out the change before real keys and
    // clicks are sent.
    pump (400);

    const auto file = home / "keys.vorlet";
    // The project gets a file first, so that Ctrl+S below writes straight to it instead of opening
    // a chooser.
    ASSERT_TRUE (saveProjectToFile (app->projectTree, file, true));
    setCurrentProjectFile (file);

    // Sends a real key press through the X server to whichever window has the focus. The pump
    // afterwards lets the application receive and handle it.
    auto key = [] (const char* k)
    {
        ChildProcess::run ({ "xdotool", "key", "--clearmodifiers", k });
        pump (300);
    };
    // A click in the middle gives the window the keyboard. It may also count as an edit, which
    // does no harm here because the test sets the unsaved flag itself before saving.
    auto centre = window->getScreenBounds().getCentre();
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (centre.x), std::to_string (centre.y), "click", "1" });
    pump (300);

    // Ctrl+Z undoes a named step.
    UndoController::getInstance()->beginNewTransaction ("Rename");
    arrangements().getChild (0).setProperty ("Name", "Renamed", UndoController::getInstance());
    key ("ctrl+z");
    ASSERT_TRUE (pumpUntil ([&] { return arrangements().getChild (0)["Name"].toString() != "Renamed"; }));

    // Ctrl+S saves.
    arrangements().getChild (0).setProperty ("Name", "Saved by keys", nullptr);
    setHasUnsavedChanges (true);
    key ("ctrl+s");
    ASSERT_TRUE (pumpUntil ([&] { return file.loadFileAsString().contains ("Saved by keys"); }));

    // Alt+M toggles global mute.
    const bool muted = app->projectTree["GlobalMute"];
    key ("alt+m");
    ASSERT_TRUE (pumpUntil ([&] { return (bool) app->projectTree["GlobalMute"] != muted; }));

    // Each menu, opened by a click on the bar.
    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    const juce::StringArray names { "File", "Edit", "Tools", "Devices", "Help" };
    // The left edge of the current menu title. Each round aims at the middle of the item, x +
    // width / 2, and then moves x on by the full width, so the titles must be visited in bar order
    // and with the bar's own widths.
    int x = 0;
    for (int i = 0; i < names.size(); ++i)
    {
        const int width = bar->getLookAndFeel().getMenuBarItemWidth (*bar, i, names[i]);
        const auto point = bar->localPointToGlobal (juce::Point<int> (x + width / 2, bar->getHeight() / 2));
        x += width;
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (point.x), std::to_string (point.y), "click", "1" });
        // An open menu counts as a modal component, so a count above 0 means that the click has
        // opened it.
        ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000)) << names[i];
        pump (300);
        const auto shot = snapshotFolder().getChildFile ("menu-" + names[i].toLowerCase() + ".png");
        ChildProcess::run ({ "import", "-window", "root", shot.getFullPathName().toStdString() });
        EXPECT_TRUE (shot.existsAsFile());
        // Closes the menu before the next round. Otherwise the count would still be above 0 and
        // the next wait would pass without its own menu having opened.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (300);
    }
}

// The question offers rows, but the answer must stand for the device that was in the row when it
// was shown. Each case removes a device while the question is open.
TEST_F (CommandTest, SaveDeviceSavesTheDeviceChosenEvenWhenTheListChangesWhileTheQuestionIsOpen)
{
    const auto deviceFile = home / "fake.device";
    ASSERT_TRUE (saveProjectToFile (juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::oscInterface }, { "DeviceUniqueId", 12345 },
                                                                 { "UserDeviceName", "Fake" }, { "ReceivePort", 0 } }), deviceFile, false));
    auto devices = app->projectTree.getChildWithName ("DEVICEMANGER");

    // Offered "Left", "Right"; the row in the list at the answer is another device, or none.
    struct Case { int chosen; int removed; const char* savedName; };
    // In the first case "Right" moves from row 1 to row 0 and must still be the one saved. In the
    // second "Left" is gone and row 0 now holds "Right", which must not be saved in its place.
    const Case cases[] = {
        { 1, 0, "Right" },    // a device before it goes: still "Right" is saved
        { 0, 0, nullptr },    // the chosen one goes: nothing is saved (not the one that took its row)
    };

    int n = 0;
    for (auto& c : cases)
    {
        // Removes the first child until none is left; the list shrinks with each call, so index 0
        // is valid as long as the loop runs.
        while (devices.getNumChildren() > 0)
            DeviceManager::getInstance()->removeDevice (devices.getChild (0));
        for (auto name : { "Left", "Right" })
        {
            const int before = devices.getNumChildren();
            prompts.answerChooser (deviceFile);
            EXPECT_TRUE (invoke (8197));
            ASSERT_TRUE (pumpUntil ([&] { return devices.getNumChildren() == before + 1; }));
            // Both devices come from the same file and are told apart only by the name given here.
            // A new device is added at the end, so its index is the count taken before loading.
            devices.getChild (before).setProperty ("UserDeviceName", name, nullptr);
        }
        ASSERT_EQ (devices.getNumChildren(), 2);

        // A file of its own for each case, so the output of the first cannot be taken for that of
        // the second.
        const auto exported = home / ("out" + juce::String (n++) + ".device");
        prompts.answerChoice (UserPrompts::ChoiceAnswer { c.chosen, {} });
        if (c.savedName != nullptr)
            prompts.answerChooser (exported);
        // Runs between showing the question and delivering the answer. The child is looked up only
        // then, from the list as it is at that moment.
        prompts.whileNextQuestionShown ([&] { DeviceManager::getInstance()->removeDevice (devices.getChild (c.removed)); });
        EXPECT_TRUE (invoke (8196));
        // The text was recorded when the question was shown, so it still has both names although
        // one device is gone by now.
        EXPECT_EQ (prompts.shownOfKind ("choice").back().text, "Left\nRight");

        if (c.savedName != nullptr)
        {
            ASSERT_TRUE (exported.existsAsFile());
            EXPECT_TRUE (exported.loadFileAsString().contains (c.savedName));
        }
        else
        {
            EXPECT_FALSE (exported.exists());
        }
    }
}

// Starts with a project in Documents, then uses a firmware file and a system-control file from
// Documents/Older. The choosers shown afterwards must tell the two habits apart by where they
// start.
TEST_F (CommandTest, FilesOfEachKindKeepTheirOwnFolderAndProjectChoosersStartInTheLatestProjects)
{
    TempFolder ownHome;
    OwnHomeFolder homeVariable (ownHome.get());
    const auto documents = ownHome / "Documents";
    const auto older = documents.getChildFile ("Older");
    ASSERT_TRUE (older.createDirectory());
    const auto encore = documents.getChildFile ("encore.vorlet");
    ASSERT_TRUE (saveProjectToFile (app->projectTree, encore, true));
    ASSERT_TRUE (app->openProjectFile (encore));

    // A firmware file and a system-control output's file, both from Older.
    PexaGloveFirmwareUpdater updater ({}, {});
    auto* page = findChildOfType<FirmwareScreens::GenericBeginComponent> (updater);
    ASSERT_NE (page, nullptr);
    // Releases the page's port scanner; only the page's select button is needed here.
    page->portScanner.reset();
    const auto hex = older.getChildFile ("older.hex");
    ASSERT_TRUE (hex.replaceWithText (":00000001FF\r\n"));
    prompts.answerChooser (hex);
    // The handler is called directly, so the chooser has been answered by the time it returns and
    // the path can be checked at once.
    page->selectButton.onClick();
    ASSERT_EQ (updater.hexFilePath, hex.getFullPathName());

    SystemControlOutputComponent systemForm;
    systemForm.setValueTree (juce::ValueTree ("SYSTEMCONTROLOUTPUT", { { "Action", "LoadFile" } }));
    const auto slides = older.getChildFile ("slides.pdf");
    prompts.answerChooser (slides);
    // triggerClick() only posts the click, so here the result has to be waited for, unlike the
    // direct call above.
    systemForm.chooseFileButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return systemForm.getValueTree()["FilePath"].toString() == slides.getFullPathName(); }));

    // Save As, Open and a device export still start in the project's folder; the firmware
    // and the system-control choosers start where their last file was.
    for (int i = 0; i < 5; ++i)
        prompts.answerChooser ({});
    prompts.clear();
    // Five choosers follow, one for each dismissal queued above: Save As, Open, device export,
    // firmware and system control. Dismissing them keeps the remembered folders as they were.
    EXPECT_TRUE (invoke (8194));
    EXPECT_TRUE (invoke (8195));
    EXPECT_FALSE (saveProjectAs (juce::ValueTree ("DEVICE", { { "UserDeviceName", "Left" } }), "*.device"));
    page->selectButton.onClick();
    systemForm.chooseFileButton.triggerClick();
    // The three open choosers are those of Open, firmware and system control. The last comes from
    // a posted click, so the list is complete only after this wait.
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("openChooser").size() == 3; }));

    const auto shown = prompts.shown();
    juce::StringArray folders;
    // Other entries are filtered out, since the dismissed Open also leaves its error message in
    // the record. For a save chooser the folder field includes the suggested file name.
    for (auto& entry : shown)
        if (entry.kind.endsWith ("Chooser"))
            folders.add (entry.kind + " " + entry.folder.getFullPathName().replace (documents.getFullPathName(), "Documents"));
    EXPECT_EQ (folders, juce::StringArray ({ "saveChooser Documents/encore.vorlet", "openChooser Documents",
                                             "saveChooser Documents/Left.device", "openChooser Documents/Older",
                                             "openChooser Documents/Older" }));
    EXPECT_EQ (currentProjectFile(), encore);
}

// Everything happens with real keys in the program's own chooser. The name is typed as soon as the
// chooser has the focus, so a chooser that set its text or focus late would spoil it.
TEST_F (CommandWindowTest, CtrlSOnAnEditedUntitledProjectThenANameTypedAtOnceAndReturnSaveItInDocuments)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";

    const auto documents = useOwnDocuments();
    ASSERT_TRUE (focusMainWindow());
    ASSERT_FALSE (hasCurrentProjectFile());

    // The chooser holds the keyboard focus (no click), the name is typed at once, Return;
    // the scripted prompts come back once Return is sent.
    useRealWindows();
    // Each step has a name, a condition to wait for and an action. The object must exist before
    // the key press, because the steps have to run while the chooser is open.
    ModalSteps steps ({
        { "chooser up", [] { return ModalSteps::focusedChooser() != nullptr; }, [] { ModalSteps::type ("showname"); } },
        { "name typed", []
          {
              // Only "showname" is typed, yet the box must read "showname.vorlet": the typing
              // replaces the suggested stem and leaves the extension. Return waits for this, so no
              // letter is still on its way.
              auto* typedInto = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
              auto* chooser = ModalSteps::focusedChooser();
              return chooser != nullptr && typedInto != nullptr && chooser->isParentOf (typedInto)
                     && typedInto->getText() == "showname.vorlet";
          }, [this] { scripted(); ModalSteps::press ({ "Return" }); } },
    });

    arrangements().getChild (0).setProperty ("Name", "Typed at once", UndoController::getInstance());
    setHasUnsavedChanges (true);
    ModalSteps::press ({ "ctrl+s" });

    const auto written = documents.getChildFile ("showname.vorlet");
    // The wait also ends at the steps' deadline, so the file is checked a second time afterwards.
    // A failure then names the step that was still waiting.
    ASSERT_TRUE (pumpUntil ([&] { return written.existsAsFile() || steps.deadlinePassed(); }, 60000) && written.existsAsFile())
        << "waiting for: " << steps.waitingFor();
    EXPECT_TRUE (steps.finished());
    EXPECT_TRUE (written.loadFileAsString().contains ("Typed at once"));
    // The name suggested for an untitled project must not have been used in place of the typed
    // one.
    EXPECT_FALSE (documents.getChildFile ("Untitled Project.vorlet").exists());
    EXPECT_EQ (currentProjectFile(), written);
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_TRUE (prompts.shown().empty()) << "nothing else was asked";
}

// Six rounds, three choosers with the focus in two places each. Escape has to close the chooser
// from either place and leave the project and the folder as they were.
TEST_F (CommandWindowTest, EscapeClosesTheOpenSaveAndDeviceExportChoosersWithTheFocusInTheNameBoxOrInTheList)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";

    // Each chooser lists one row, a folder.
    const auto documents = useOwnDocuments();
    ASSERT_TRUE (documents.getChildFile ("Older").createDirectory());

    // A device to export.
    const auto deviceFile = documents.getChildFile ("Older/fake.device");
    // The file lies in Older, not in Documents itself, so the choosers still list just one row and
    // the later check for no files in Documents holds.
    ASSERT_TRUE (saveProjectToFile (juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::oscInterface }, { "DeviceUniqueId", 12345 },
                                                                 { "UserDeviceName", "Fake" }, { "ReceivePort", 0 } }), deviceFile, false));
    auto devices = app->projectTree.getChildWithName ("DEVICEMANGER");
    const int before = devices.getNumChildren();
    prompts.answerChooser (deviceFile);
    ASSERT_TRUE (invoke (8197));
    ASSERT_TRUE (pumpUntil ([&] { return devices.getNumChildren() == before + 1; }));

    // Ctrl+O; Ctrl+S on an edited untitled project; Devices > Save Device, whose question
    // takes Return (its first device) before the chooser opens.
    enum class Kind { open, save, deviceExport };
    struct Case { const char* name; Kind kind; bool inList; };
    const Case cases[] = {
        { "open, name box",          Kind::open,         false },
        { "open, list",              Kind::open,         true },
        { "save, name box",          Kind::save,         false },
        { "save, list",              Kind::save,         true },
        { "device export, name box", Kind::deviceExport, false },
        { "device export, list",     Kind::deviceExport, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prompts.clear();
        ASSERT_TRUE (focusMainWindow());
        // Set only for Save, which is disabled without unsaved changes. For Open it must be clear,
        // or the save question would come before the chooser.
        setHasUnsavedChanges (c.kind == Kind::save);   // Open asks nothing first

        // Turns null when the chooser is deleted, which is how the wait below learns that it has
        // closed. Declared ahead of the steps because they capture it by reference.
        juce::Component::SafePointer<juce::FileChooserDialogBox> chooser;
        std::vector<ModalSteps::Step> script;
        if (c.kind == Kind::deviceExport)
            script.push_back ({ "device question up", []
                                {
                                    auto* question = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                                    return question != nullptr && ProcessDisplay::isOnScreen (*question) && ProcessDisplay::hasKeyboardFocus (*question);
                                }, [] { ModalSteps::press ({ "Return" }); } });
        script.push_back ({ "chooser up", [&] { chooser = chooserReady (1); return chooser != nullptr; }, [&]
                            {
                                if (c.inList)
                                {
                                    auto* list = ModalSteps::listOf (*chooser);
                                    // A click on the row moves the keyboard focus from the name
                                    // box to the list. In the name-box cases nothing is done here,
                                    // as the chooser opens with the focus there.
                                    ModalSteps::click (*list, list->getRowPosition (0, true));
                                }
                            } });
        // The scripted prompts are put back just before Escape is sent. A dismissed Open reports
        // an error, and that message then goes into the record instead of opening a real box that
        // would stay up.
        script.push_back ({ "focus there", [&]
                            {
                                return chooser != nullptr && ModalSteps::keysGoTo (c.inList ? (juce::Component&) *ModalSteps::listOf (*chooser)
                                                                                            : (juce::Component&) *ModalSteps::nameBoxOf (*chooser));
                            }, [this] { scripted(); ModalSteps::press ({ "Escape" }); } });

        useRealWindows();
        // Created before the command is started, since the device export runs its question and
        // chooser inside invoke() and the steps must answer them during that call.
        ModalSteps steps (std::move (script));
        if (c.kind == Kind::open)
            ModalSteps::press ({ "ctrl+o" });
        else if (c.kind == Kind::save)
            ModalSteps::press ({ "ctrl+s" });
        else
            invoke (8196);

        // Done means that all steps ran, the chooser was deleted and nothing modal remains. The
        // deadline ends the wait too, and the next line tells the two apart.
        ASSERT_TRUE (pumpUntil ([&] { return (steps.finished() && chooser == nullptr && nothingModal()) || steps.deadlinePassed(); }, 60000));
        EXPECT_FALSE (steps.deadlinePassed()) << "waiting for: " << steps.waitingFor();
        scripted();

        // Nothing was opened or written; a dismissed Open says so, as the command does.
        EXPECT_EQ (documents.findChildFiles (juce::File::findFiles, false).size(), 0);
        EXPECT_FALSE (hasCurrentProjectFile());
        if (c.kind == Kind::open)
        {
            ASSERT_EQ (prompts.messages().size(), 1u);
            EXPECT_EQ (prompts.messages()[0].title, "Project Load Error");
        }
        else
        {
            EXPECT_TRUE (prompts.shown().empty());
        }
    }
}

// Moves the selection by arrow keys while the name box keeps the focus. Return must open the file
// whose row was reached last, not the one passed on the way.
TEST_F (CommandWindowTest, DownAndUpThenReturnInTheOpenChooserOpenTheProjectMovedTo)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";

    const auto documents = useOwnDocuments();
    for (auto name : { "first", "second" })
    {
        // Each file gets its own arrangement name. The tree in memory ends as "Arrangement of
        // second", so finding "Arrangement of first" at the end proves that the file was read.
        arrangements().getChild (0).setProperty ("Name", juce::String ("Arrangement of ") + name, nullptr);
        ASSERT_TRUE (saveProjectToFile (app->projectTree, documents.getChildFile (juce::String (name) + ".vorlet"), true));
    }

    // The renaming counts as an edit once its message comes; then the project is taken as
    // saved, so Open asks nothing first.
    ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));
    // Also forgets any current file, so that reaching first.vorlet below can only be the work of
    // the chooser.
    resetProjectFileStateForTesting();
    ASSERT_TRUE (focusMainWindow());
    ASSERT_FALSE (hasUnsavedChanges());

    // Down to first.vorlet, Down to second.vorlet, Up to first.vorlet: the name box keeps
    // the focus and shows the name; Return opens it.
    juce::Component::SafePointer<juce::FileChooserDialogBox> chooser;
    auto onRow = [&] (int row, const char* name)
    {
        return chooser != nullptr && ModalSteps::listOf (*chooser)->isRowSelected (row)
               && ModalSteps::nameBoxOf (*chooser)->getText() == name && ModalSteps::keysGoTo (*ModalSteps::nameBoxOf (*chooser));
    };
    useRealWindows();
    // Each key waits until the effect of the one before is visible in the row, the text and the
    // focus. Sent without waiting, the keys could overtake the list.
    ModalSteps steps ({
        { "chooser up",        [&] { chooser = chooserReady (2); return chooser != nullptr; }, [] { ModalSteps::press ({ "Down" }); } },
        { "on first",          [&] { return onRow (0, "first.vorlet"); },                      [] { ModalSteps::press ({ "Down" }); } },
        { "on second",         [&] { return onRow (1, "second.vorlet"); },                     [] { ModalSteps::press ({ "Up" }); } },
        { "back on first",     [&] { return onRow (0, "first.vorlet"); },                      [this] { scripted(); ModalSteps::press ({ "Return" }); } },
    });
    ModalSteps::press ({ "ctrl+o" });

    const auto first = documents.getChildFile ("first.vorlet");
    ASSERT_TRUE (pumpUntil ([&] { return currentProjectFile() == first || steps.deadlinePassed(); }, 60000));
    EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
    EXPECT_EQ (currentProjectFile(), first);
    EXPECT_EQ (arrangements().getChild (0)["Name"].toString(), "Arrangement of first");
    EXPECT_TRUE (prompts.shown().empty()) << "nothing else was asked";
}

// A message box and the Open chooser never hold each other up: "File Saved!" after Save
// in Open's question is answered (a real click) before the chooser comes, and a message
// raised while the chooser is open comes in front of it and is answered there (Return);
// either way the chooser then opens the file chosen by keys.
TEST_F (CommandWindowTest, AMessageBeforeOrDuringTheOpenChooserIsAnsweredAndTheChooserStillOpensTheFile)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";

    const auto documents = useOwnDocuments();
    const auto encore = documents.getChildFile ("encore.vorlet"), other = documents.getChildFile ("other.vorlet");
    ASSERT_TRUE (saveProjectToFile (app->projectTree, other, true));
    ASSERT_TRUE (saveProjectToFile (app->projectTree, encore, true));

    using Steps = std::vector<ModalSteps::Step>;
    juce::Component::SafePointer<juce::FileChooserDialogBox> chooser;
    juce::Component::SafePointer<juce::AlertWindow> box;
    // Set while "File Saved!" is up and checked after the steps have ended, since the steps run
    // from the message loop.
    bool chooserBeforeAnswer = false;

    // The front modal window when it is a box of that name, shown with the keys.
    auto frontBox = [&] (const juce::String& name)
    {
        // Also remembers the window in box as a side effect. The button lookup below dereferences
        // it, so it may be called only after this check has passed.
        box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return box != nullptr && box->getName() == name && ProcessDisplay::isOnScreen (*box)
               && ProcessDisplay::hasKeyboardFocus (*box);
    };
    auto button = [&] (const juce::String& text) -> juce::Button*
    {
        // Looks for the button by its caption among the direct children; null means that there is
        // none, and the step goes on waiting.
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };
    auto anyChooser = []
    {
        auto& desktop = juce::Desktop::getInstance();
        // Looks through all desktop windows, not just the front modal one, because a chooser
        // opened too early could lie behind the message box.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); c != nullptr && c->isShowing())
                return true;
        return false;
    };
    auto onRow = [&] (int row, const char* name)
    {
        return chooser != nullptr && ModalSteps::focusedChooser() == chooser.getComponent()
               && ModalSteps::listOf (*chooser)->isRowSelected (row) && ModalSteps::nameBoxOf (*chooser)->getText() == name
               && ModalSteps::nameBoxOf (*chooser)->hasKeyboardFocus (false);
    };

    // Down to encore.vorlet, Down to other.vorlet, Return opens it.
    auto chooseOther = [&] (Steps steps)
    {
        // Appends the two closing steps shared by both cases: Down from row 0 to row 1, then
        // Return. The script is taken by value and returned, ready for ModalSteps.
        steps.push_back ({ "on encore", [&] { return onRow (0, "encore.vorlet"); }, [] { ModalSteps::press ({ "Down" }); } });
        steps.push_back ({ "on other",  [&] { return onRow (1, "other.vorlet"); },  [this] { scripted(); ModalSteps::press ({ "Return" }); } });
        return steps;
    };

    struct Case { const char* name; bool edited; };
    for (auto c : { Case { "File Saved! before the chooser", true }, Case { "a message while the chooser is open", false } })
    {
        SCOPED_TRACE (c.name);
        // Starts each round from encore.vorlet. The first round leaves other.vorlet open, and
        // without this the second would meet its final condition before it began.
        ASSERT_TRUE (app->openProjectFile (encore));
        ASSERT_TRUE (focusMainWindow());
        setHasUnsavedChanges (c.edited);
        chooserBeforeAnswer = false;

        Steps script;
        if (c.edited)
        {
            script.push_back ({ "save question up", [&] { return frontBox ("Load Project") && button ("Save") != nullptr; },
                                [&] { ModalSteps::click (*button ("Save")); } });
            // Notes whether a chooser is already showing at the moment the message is answered,
            // then clicks OK.
            script.push_back ({ "File Saved! up", [&] { return frontBox ("File Saved!") && button ("OK") != nullptr; },
                                [&] { chooserBeforeAnswer = anyChooser(); ModalSteps::click (*button ("OK")); } });
            script.push_back ({ "chooser up", [&] { chooser = chooserReady (2); return chooser != nullptr; },
                                [] { ModalSteps::press ({ "Down" }); } });
        }
        else
        {
            // The message is shown asynchronously, so this action returns at once and the next
            // step can wait for the box.
            script.push_back ({ "chooser up", [&] { chooser = chooserReady (2); return chooser != nullptr; },
                                [] { UserPrompts::get().showMessageAsync ("Glove Disconnected", "The left glove was disconnected."); } });
            script.push_back ({ "message in front", [&] { return frontBox ("Glove Disconnected") && ProcessDisplay::isAbove (*box, *chooser); },
                                [] { ModalSteps::press ({ "Return" }); } });
            script.push_back ({ "chooser back", [&]
                                {
                                    // box turns null once the message window is deleted. Only
                                    // then, and with the focus back in the name box, may the arrow
                                    // key be sent.
                                    return box == nullptr && chooser != nullptr && ModalSteps::focusedChooser() == chooser.getComponent()
                                           && ModalSteps::nameBoxOf (*chooser)->hasKeyboardFocus (false);
                                }, [] { ModalSteps::press ({ "Down" }); } });
        }

        useRealWindows();
        ModalSteps steps (chooseOther (std::move (script)));
        ModalSteps::press ({ "ctrl+o" });

        ASSERT_TRUE (pumpUntil ([&] { return (currentProjectFile() == other && nothingModal()) || steps.deadlinePassed(); }, 60000));
        EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
        EXPECT_FALSE (chooserBeforeAnswer) << "the chooser opened before File Saved! was answered";
        EXPECT_EQ (currentProjectFile(), other);
        EXPECT_TRUE (box == nullptr) << "the message is still up";
        EXPECT_TRUE (prompts.shown().empty()) << "nothing else was asked";
        scripted();
    }
}

// Uses the firmware chooser first and Save As second, both by keys, and reads the folder each one
// starts in from the open window itself.
TEST_F (CommandWindowTest, AFirmwareFileChosenByKeysInAnotherFolderLeavesSaveAsInTheProjectsFolder)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";

    // encore.vorlet open from Documents; a firmware file in Documents/Older.
    const auto documents = useOwnDocuments();
    const auto encore = documents.getChildFile ("encore.vorlet");
    ASSERT_TRUE (saveProjectToFile (app->projectTree, encore, true));
    ASSERT_TRUE (app->openProjectFile (encore));
    const auto older = documents.getChildFile ("Older");
    ASSERT_TRUE (older.createDirectory());
    const auto hex = older.getChildFile ("older.hex");
    ASSERT_TRUE (hex.replaceWithText (":00000001FF\r\n"));

    PexaGloveFirmwareUpdater updater ({}, {});
    auto* page = findChildOfType<FirmwareScreens::GenericBeginComponent> (updater);
    ASSERT_NE (page, nullptr);
    page->portScanner.reset();

    // The firmware chooser starts in the projects' folder: Down to Older, Return opens it,
    // Down to older.hex, Return chooses it.
    juce::Component::SafePointer<juce::FileChooserDialogBox> chooser;
    juce::File firmwareStart;
    useRealWindows();
    {
        // The firmware chooser lists one row in Documents, Older, as encore.vorlet is not of its
        // kind. Return on a folder enters it, and the third step waits for the new root and its
        // single file before going on.
        ModalSteps steps ({
            { "chooser up",   [&] { chooser = chooserReady (1); return chooser != nullptr; },
                              [&] { firmwareStart = ModalSteps::browserOf (*chooser)->getRoot(); ModalSteps::press ({ "Down" }); } },
            { "on Older",     [&] { return ModalSteps::listOf (*chooser)->isRowSelected (0)
                                           && ModalSteps::keysGoTo (*ModalSteps::nameBoxOf (*chooser)); },
                                                                                                   [] { ModalSteps::press ({ "Return" }); } },
            { "in Older",     [&] { return ModalSteps::browserOf (*chooser)->getRoot() == older
                                           && ModalSteps::listOf (*chooser)->getModel()->getNumRows() == 1
                                           && ModalSteps::keysGoTo (*ModalSteps::nameBoxOf (*chooser)); },
                                                                                                   [] { ModalSteps::press ({ "Down" }); } },
            { "on older.hex", [&] { return ModalSteps::nameBoxOf (*chooser)->getText() == "older.hex"
                                           && ModalSteps::keysGoTo (*ModalSteps::nameBoxOf (*chooser)); },
                                                                                                   [] { ModalSteps::press ({ "Return" }); } },
        });
        // The chooser runs within this call, so the steps are finished when it returns and no
        // separate wait is needed.
        page->selectButton.onClick();
        EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
    }
    EXPECT_EQ (firmwareStart, documents);
    EXPECT_EQ (updater.hexFilePath, hex.getFullPathName());

    // Save As starts in Documents (Older and encore.vorlet) with the project's name;
    // Escape closes it. The next firmware chooser starts in Older.
    juce::File saveStart;
    juce::String saveName;
    {
        // Two rows this time, since Save As lists encore.vorlet beside Older. Folder and name are
        // read before Escape, because the chooser is gone afterwards.
        ModalSteps steps ({
            { "chooser up", [&] { chooser = chooserReady (2); return chooser != nullptr; }, [&]
              {
                  saveStart = ModalSteps::browserOf (*chooser)->getRoot();
                  saveName = ModalSteps::nameBoxOf (*chooser)->getText();
                  scripted();
                  ModalSteps::press ({ "Escape" });
              } },
        });
        invoke (8194);
        EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
    }
    EXPECT_EQ (saveStart, documents);
    EXPECT_EQ (saveName, "encore.vorlet");
    EXPECT_EQ (currentProjectFile(), encore);
    // The start folder is remembered by file pattern: "*.hex" now leads to Older, while the
    // project's chooser above still began in Documents.
    EXPECT_EQ (ApplicationHooks::getChooserStartFolder ("*.hex"), older);
    EXPECT_TRUE (prompts.shown().empty()) << "nothing else was asked";
}
