/*
 * Drives a real VorletComponent inside a JUCE DocumentWindow and checks its layout, toolbar, undo
 * steps, deletions, change tracking and teardown. The fixture builds a small project tree, binds
 * it to the ArrangementManager singleton, then creates the window; afterwards it takes down the
 * window, the singletons and the look, in that order. Much of the behaviour travels through posted
 * messages, so tests act and then pump the message loop until a condition holds, while checks made
 * without pumping pin down what happens synchronously. FakeHost, a recording launcher and
 * ScriptedPrompts take the places of the application, the system and the user.
 */
#include "model/ArrangementManager.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "platform/Launcher.h"
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/SceneListComponent.h"
#include "ui/main/SidebarPanelComponent.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/main/VorletComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    // Colours are compared as packed 32-bit values, so a difference in alpha counts as much as one
    // in red, green or blue.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    // Plays the application's part for the main component. Its fields are public so that a test
    // can change what the host reports while the window is open, and read back what the component
    // told it.
    struct FakeHost : MainWindowHost
    {
        juce::String getProjectName() override              { return "Untitled Project"; }
        void setHasUnsavedChanges (bool u) override         { unsaved = u; ++flagWrites; }
        // A juce::Value returned by value still refers to the same underlying source, so a later
        // assignment to the field reaches the copy held by the component. Returning a Value built
        // afresh here would cut that link.
        juce::Value getUpdateAvailableValue() override      { return updateAvailable; }
        juce::String getFeedbackPageAddress() override      { return feedbackAddress; }

        juce::String feedbackAddress { "https://example.invalid/feedback" };
        bool unsaved = false;
        // Counts the calls whatever flag they carry, so zero proves that the host was not told
        // anything, which looking at the flag alone could not show.
        int flagWrites = 0;
        juce::Value updateAvailable { juce::var (false) };
    };

    /** A project with arrangements and scenes, bound as the application binds it. */
    class MainWindowTest : public DeviceThreadTest
    {
    protected:
        // The order matters: the look exists before any component, the tree is complete before the
        // manager is bound to it, and the component is built last. Pumping in between lets work
        // posted by the binding run before a test starts counting edits.
        void SetUp() override
        {
            look.emplace();
            DeviceThreadTest::SetUp();

            // The tree is built with a null undo manager throughout, so none of this preparation
            // can turn up as an undo step in a test.
            auto arrangements = project.getOrCreateChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER, nullptr);
            for (auto name : { "Set A", "Set B", "Set C" })
            {
                juce::ValueTree arrangement (ArrangementIds::ARRANGEMENT);
                arrangement.setProperty (ArrangementIds::name, name, nullptr);
                arrangement.setProperty (ArrangementIds::currentScene, 0, nullptr);
                // Scene titles carry the arrangement's name, as in "Set B Verse", so a wrong title
                // in a failure shows which arrangement it came from.
                for (auto scene : { "Intro", "Verse" })
                {
                    juce::ValueTree s (SceneIds::SCENE);
                    s.setProperty (SceneIds::title, juce::String (name) + " " + scene, nullptr);
                    arrangement.appendChild (s, nullptr);
                }
                arrangements.appendChild (arrangement, nullptr);
            }
            ArrangementManager::getInstance()->setValueTree (arrangements);
            pump (50);

            window.emplace ("Vorlet", juce::Colours::grey, juce::DocumentWindow::allButtons);
            main = new VorletComponent (project, &*window, host);
            // The window takes ownership and deletes the component, so main is a plain observer
            // that dangles once the window or its content is gone. The second argument makes the
            // window resize to fit the content.
            window->setContentOwned (main, true);
            pump (50);   // the component listens to the project from after the load's posted work
        }

        // The window goes first because its component uses the singletons deleted after it. The
        // look goes last, so it outlasts the components drawn with it. A test may already have
        // reset the window; resetting an empty optional does nothing.
        void TearDown() override
        {
            window.reset();
            InspectorContainerComponent::deleteInstance();
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            UndoController::deleteInstance();
            DeviceThreadTest::TearDown();
            look.reset();
        }

        // Looks in the fixture's own project, whereas currentArrangement() asks the manager. The
        // two part ways once a test binds the manager to a copy of the project.
        juce::ValueTree arrangements()        { return project.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER); }
        juce::ValueTree currentArrangement()  { return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree(); }
        ToolbarComponent& toolbar()           { return main->toolbar; }

        // Optionals let SetUp and TearDown choose the moment of construction and destruction,
        // instead of leaving it to the order of the members.
        std::optional<ScopedVorletLook> look;
        FakeHost host;
        std::optional<juce::DocumentWindow> window;
        VorletComponent* main = nullptr;
    };

    //==============================================================================
    TEST_F (MainWindowTest, FrameLayoutKeepsTheInspectorAt266)
    {
        auto* inspector = InspectorContainerComponent::getInstance();
        ASSERT_EQ (inspector->getParentComponent(), main);

        // With margins and gaps of 8, the sidebar starts at 8 + 26 + 8 = 42 and is 685 - 42 - 8 =
        // 635 high. The inspector takes 266 from the bottom, so it starts at 685 - 8 - 266 = 411,
        // and the arrangement view gets 411 - 8 - 42 = 361.
        main->setSize (1240, 685);
        EXPECT_EQ (main->toolbar.getBounds(), juce::Rectangle<int> (8, 8, 1224, 26));
        EXPECT_EQ (main->sidebar.getBounds(), juce::Rectangle<int> (8, 42, 334, 635));
        EXPECT_EQ (main->arrangementView.getBounds(), juce::Rectangle<int> (350, 42, 882, 361));
        EXPECT_EQ (inspector->getBounds(), juce::Rectangle<int> (350, 411, 882, 266));

        // Extra height goes to the arrangement view alone: 900 - 8 - 266 - 8 - 42 = 576.
        main->setSize (1400, 900);
        EXPECT_EQ (main->arrangementView.getHeight(), 576);
        EXPECT_EQ (inspector->getHeight(), 266);

        // This is smaller than the margins together, so plain subtraction would give negative
        // sizes; they must stop at zero or above.
        main->setSize (10, 10);
        EXPECT_GE (inspector->getHeight(), 0);
        EXPECT_GE (main->arrangementView.getWidth(), 0);
    }

    TEST_F (MainWindowTest, ToolbarAndArrangementToolbarLayout)
    {
        auto& t = toolbar();
        // This is the size the toolbar gets in a window 1240 wide, less 8 on either side.
        t.setSize (1224, 26);
        auto x = [] (juce::Component& c) { return c.getX(); };
        EXPECT_EQ (t.presetsButton.getBounds(), juce::Rectangle<int> (264, 0, 70, 26));
        EXPECT_EQ (t.sceneNameBox.getBounds(), juce::Rectangle<int> (342, 0, 300, 26));
        // The five buttons after the scene box start 5 past its right edge at 342 + 300 = 642 and
        // then follow in steps of 31.
        EXPECT_EQ (x (t.newInputButton), 647);
        EXPECT_EQ (x (t.newOutputButton), 678);
        EXPECT_EQ (x (t.newPairButton), 709);
        EXPECT_EQ (x (t.instrumentButton), 740);
        EXPECT_EQ (x (t.sceneNotesButton), 771);
        // The right-hand group is placed from the right edge inwards: 1224 - 26 = 1198, then steps
        // of 29, which is a 26 wide button and a gap of 3.
        EXPECT_EQ (x (t.globalMuteButton), 1198);
        EXPECT_EQ (x (t.performanceModeButton), 1169);
        EXPECT_EQ (x (t.globalSoloButton), 1140);
        EXPECT_EQ (t.feedbackButton.getBounds(), juce::Rectangle<int> (1057, 0, 80, 26));
        EXPECT_EQ (t.themeToggle.getBounds(), juce::Rectangle<int> (999, 0, 52, 26));
        // The button has its place even while no update is available, so showing it later need not
        // move its neighbours.
        EXPECT_EQ (t.newVersionButton.getBounds(), juce::Rectangle<int> (858, 0, 135, 26));

        auto& a = t.arrangementToolbar;
        EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (0, 0, 261, 26));
        // These three sit against the right edge without gaps: 261 - 26 = 235, then 209, then 183.
        // The selector ends at 175, 8 before them.
        EXPECT_EQ (x (a.deleteButton), 235);
        EXPECT_EQ (x (a.filesButton), 209);
        EXPECT_EQ (x (a.newButton), 183);
        EXPECT_EQ (a.selector.getBounds(), juce::Rectangle<int> (5, 5, 170, 16));
    }

    TEST_F (MainWindowTest, FeedbackOpensThePageOrSaysWhichSettingToFillIn)
    {
        auto launcher = std::make_shared<vorlet::RecordingLauncher>();
        vorlet::Launcher::setCurrent (launcher);
        // Runs when the test function is left, including the early return of a failed ASSERT, so
        // the recording launcher cannot leak into the next test.
        ScopeExit restore ([] { vorlet::Launcher::setCurrent (nullptr); });
        ScriptedPrompts prompts;

        // triggerClick posts the click rather than running it, so its effect can only be seen once
        // the message loop has been pumped.
        toolbar().feedbackButton.triggerClick();
        // An ASSERT, because the next line indexes the list; after a failed EXPECT the test would
        // go on and read past its end.
        ASSERT_TRUE (pumpUntil ([&] { return launcher->getCalls().size() == 1; }));
        EXPECT_EQ (launcher->getCalls()[0].target, "https://example.invalid/feedback");
        EXPECT_TRUE (prompts.messages().empty());

        // Changing the address between two clicks also shows that the component asks the host
        // again at the click, rather than keeping what it read at construction.
        host.feedbackAddress = {};
        toolbar().feedbackButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.messages().size() == 1; }));
        EXPECT_EQ (prompts.messages()[0].title, "Feedback Page Not Available");
        EXPECT_TRUE (prompts.messages()[0].text.contains ("\"FeedbackPageUrl\""));
        EXPECT_EQ (launcher->getCalls().size(), 1u);
    }

    TEST_F (MainWindowTest, EditsMarkTheProjectButNotificationsDoNot)
    {
        EXPECT_EQ (window->getName(), "Vorlet");

        // Inputs firing, editors selecting and instruments playing are no edits.
        auto scene = currentArrangement().getChild (0);
        // Stays detached until it is appended further down, so creating it here is not a change to
        // the project.
        juce::ValueTree input (SceneIds::MAPPINGINPUT);
        // sendPropertyChangeMessage notifies the listeners without altering a value, so what is
        // tested is the filtering by property name.
        for (auto id : { "InputMessageSent", "InputMessageEnd", "AltInputMessageSent", "SelectedAsCurrentMovementSignalSource",
                         "NODECREATED", "ChordPlayed", "CurrentRow", "CurrentColumn" })
            scene.sendPropertyChangeMessage (id);
        pump (100);
        EXPECT_EQ (window->getName(), "Vorlet");
        EXPECT_EQ (host.flagWrites, 0);

        // A property edit is posted; a child change is taken at once.
        scene.setProperty (SceneIds::title, "Renamed", nullptr);
        // Checked without pumping on purpose: the name must still be the old one here, which shows
        // that the marking is posted and not done inside setProperty.
        EXPECT_EQ (window->getName(), "Vorlet");
        EXPECT_TRUE (pumpUntil ([&] { return window->getName() == "[Untitled Project] *"; }));
        EXPECT_TRUE (host.unsaved);

        // Name and flag are put back to the saved state; otherwise the checks after the child
        // change would pass on what the property edit left behind.
        window->setName ("[Untitled Project]");
        host.unsaved = false;
        scene.getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr).appendChild (input, nullptr);
        EXPECT_EQ (window->getName(), "[Untitled Project] *");
        EXPECT_TRUE (host.unsaved);

        // Other messages are ignored.
        main->handleMessage (juce::Message());
    }

    TEST_F (MainWindowTest, ArrangementSwitchOpensAssociatedFilesOnlyWhenPerformingUnmuted)
    {
        auto launcher = std::make_shared<vorlet::RecordingLauncher>();
        vorlet::Launcher::setCurrent (launcher);
        ScopeExit restore ([] { vorlet::Launcher::setCurrent (nullptr); });

        // The second name holds a space and shell syntax, so comparing the recorded targets below
        // also shows that a path is passed on unchanged, with nothing in it quoted or expanded.
        const auto a = home / "a.pdf", b = home / "b$(touch x).txt";
        a.replaceWithText ("a");
        b.replaceWithText ("b");
        auto second = arrangements().getChild (1);
        // Five entries: b, an empty one, a file that does not exist, a, and b again. The empty and
        // the missing one are skipped, while order and duplicates are kept, which leaves three
        // calls: b, a, b.
        second.setProperty (ArrangementIds::associatedProjectFileList,
                            b.getFullPathName() + ";;" + (home / "missing.txt").getFullPathName() + ";" + a.getFullPathName() + ";" + b.getFullPathName(), nullptr);
        second.setProperty (ArrangementIds::autoLoadAssociatedFiles, true, nullptr);

        // The first three cases each break exactly one condition: not performing, muted, and
        // automatic loading off. The last meets them all. The final field is the number of files
        // that must be opened.
        struct Case { bool perform, mute, autoLoad; size_t opened; };
        for (auto c : { Case { false, false, true, 0 }, Case { true, true, true, 0 }, Case { true, false, false, 0 },
                        Case { true, false, true, 3 } })
        {
            SCOPED_TRACE (juce::String ((int) c.perform) + juce::String ((int) c.mute) + juce::String ((int) c.autoLoad));
            launcher->clear();
            // Going back to the first arrangement makes the later switch to the second a real
            // change in every case. The first has no associated files, so this step adds no calls
            // to the cleared record.
            ArrangementManager::getInstance()->setCurrentArrangement (0);
            ASSERT_TRUE (pumpUntil ([&] { return (int) arrangements()["CurrentArrangement"] == 0; }));
            // The switches are set before the change of arrangement, because they are what decides
            // whether that change opens files.
            project.setProperty ("PerformMode", c.perform, nullptr);
            project.setProperty ("GlobalMute", c.mute, nullptr);
            second.setProperty (ArrangementIds::autoLoadAssociatedFiles, c.autoLoad, nullptr);

            ArrangementManager::getInstance()->setCurrentArrangement (1);
            ASSERT_TRUE (pumpUntil ([&] { return (int) arrangements()["CurrentArrangement"] == 1; }));
            // Where nothing should open there is no condition to wait for, so a fixed time is
            // given in which a wrong call would show up.
            pump (50);
            const auto calls = launcher->getCalls();
            ASSERT_EQ (calls.size(), c.opened);
            if (c.opened == 3)
            {
                EXPECT_EQ (calls[0].target, b.getFullPathName());
                EXPECT_EQ (calls[1].target, a.getFullPathName());
                EXPECT_EQ (calls[2].target, b.getFullPathName());
                EXPECT_EQ (calls[0].action, "openDocument");
            }
        }
        EXPECT_EQ (main->arrangementView.getArrangement(), second);
        EXPECT_FALSE ((home / "x").exists());
    }

    // Two scenes carry the flag, at indexes 1 and 2, and the later one must win. Index 0 is the
    // stored value, so ending at 2 shows that the flag was applied.
    TEST_F (MainWindowTest, TheLastStartUpSceneBecomesCurrentAfterTheSwitch)
    {
        auto third = arrangements().getChild (2);
        juce::ValueTree extra (SceneIds::SCENE);
        third.appendChild (extra, nullptr);
        third.getChild (1).setProperty ("IsStartUpScene", true, nullptr);
        third.getChild (2).setProperty ("IsStartUpScene", true, nullptr);

        ArrangementManager::getInstance()->setCurrentArrangement (2);
        EXPECT_TRUE (pumpUntil ([&] { return (int) currentArrangement()[ArrangementIds::currentScene] == 2 && currentArrangement() == third; }));
    }

    TEST_F (MainWindowTest, AddButtonsAreNamedUndoSteps)
    {
        auto& undo = *UndoController::getInstance();
        auto arrangement = currentArrangement();
        // Removing at index 0 stays valid until the list is empty, because the remaining scenes
        // move up.
        while (arrangement.getNumChildren() > 0)
            Arrangement::removeScene (arrangement, 0);
        pump (50);
        ASSERT_EQ (arrangement.getNumChildren(), 0);

        // No scene: one is made first, outside the step.
        toolbar().newInputButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return arrangement.getNumChildren() == 1; }));
        auto scene = arrangement.getChild (0);
        auto inputs = scene.getChildWithName (SceneIds::MAPPINGINPUTLIST);
        EXPECT_EQ (inputs.getNumChildren(), 1);
        EXPECT_EQ (undo.getUndoDescription(), "Add Mapping Input");
        // Undo takes back the input but leaves the scene, so one undo never strips the arrangement
        // of the scene that was made for it.
        undo.undo();
        EXPECT_EQ (inputs.getNumChildren(), 0);
        EXPECT_EQ (arrangement.getNumChildren(), 1);

        toolbar().newPairButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return inputs.getNumChildren() == 1; }));
        // Fetched after the click, because the list may not exist earlier and the handle would
        // then be invalid. The same handle serves for the last click too, so the list node itself
        // has to survive the undo.
        auto outputs = scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
        auto connections = scene.getChildWithName (SceneIds::CONNECTEDNODELIST);
        EXPECT_EQ (outputs.getNumChildren(), 1);
        EXPECT_EQ (connections.getNumChildren(), 1);
        EXPECT_EQ (undo.getUndoDescription(), "Add Mapping Input and Output");
        // One undo removes the input, the output and their connection together, so all three
        // belong to a single step.
        undo.undo();
        EXPECT_EQ (inputs.getNumChildren(), 0);
        EXPECT_EQ (outputs.getNumChildren(), 0);
        EXPECT_EQ (connections.getNumChildren(), 0);

        toolbar().newOutputButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return outputs.getNumChildren() == 1; }));
        EXPECT_EQ (undo.getUndoDescription(), "Add Mapping Output");
    }

    TEST_F (MainWindowTest, GlobalSoloEndsEverySoloAndTheCountEndsAtZero)
    {
        auto arrangement = currentArrangement();
        // Uses the second scene while the first is current, so the count and the solo button must
        // cover the whole arrangement and not just the scene on show.
        auto scene = arrangement.getChild (1);
        auto outputs = scene.getOrCreateChildWithName (SceneIds::MAPPINGOUTPUTLIST, nullptr);
        juce::ValueTree output (SceneIds::MAPPINGOUTPUT), row ("MIDIOUTPUT");
        output.appendChild (row, nullptr);
        outputs.appendChild (output, nullptr);
        pump (50);
        // An output and a row inside it each count, hence 2; ending the solos has to reach both
        // levels of the tree.
        output.setProperty ("Solo", true, nullptr);
        row.setProperty ("Solo", true, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return (int) arrangement[ArrangementIds::soloCount] == 2; }));
        EXPECT_TRUE (toolbar().globalSoloButton.getToggleState());
        // JUCE stores alpha in 8 bits, so values come back in steps of 1/255, about 0.004. For
        // example, 0.3 returns as roughly 0.298, well within the tolerance of 0.01.
        EXPECT_NEAR (toolbar().globalSoloButton.getAlpha(), 1.0f, 0.01f);

        toolbar().globalSoloButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return (int) arrangement[ArrangementIds::soloCount] == 0; }));
        EXPECT_FALSE ((bool) output["Solo"]);
        EXPECT_FALSE ((bool) row["Solo"]);
        EXPECT_EQ (SoloManager::getInstance()->getSoloCount(), 0);
        EXPECT_FALSE (toolbar().globalSoloButton.getToggleState());
        EXPECT_NEAR (toolbar().globalSoloButton.getAlpha(), 0.3f, 0.01f);
    }

    TEST_F (MainWindowTest, SwitchesFollowTheRootAndTheSceneBoxTheCurrentScene)
    {
        auto& t = toolbar();
        project.setProperty ("GlobalMute", true, nullptr);
        // The button follows the root property synchronously, so no pumping is needed here, unlike
        // for the click below, which is posted.
        EXPECT_TRUE (t.globalMuteButton.getToggleState());
        t.performanceModeButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return (bool) project["PerformMode"]; }));

        auto arrangement = currentArrangement();
        EXPECT_EQ (t.sceneNameBox.getText(), "Set A Intro");
        // A synchronous notification runs the listeners before setText returns, so the title can
        // be checked on the next line. The rename is an undo step, unlike the renaming of an
        // arrangement.
        t.sceneNameBox.setText ("Opening", juce::sendNotificationSync);
        EXPECT_EQ (arrangement.getChild (0)[SceneIds::title].toString(), "Opening");
        UndoController::getInstance()->undo();
        EXPECT_EQ (arrangement.getChild (0)[SceneIds::title].toString(), "Set A Intro");

        // The last scene goes: an empty, read-only box; a new current scene brings it back.
        while (arrangement.getNumChildren() > 0)
            Arrangement::removeScene (arrangement, 0);
        EXPECT_TRUE (pumpUntil ([&] { return t.sceneNameBox.getText().isEmpty(); }));
        EXPECT_FALSE (t.sceneNameBox.isEditableOnSingleClick());
        ArrangementManager::getInstance()->getCurrentArrangement().addScene ("Fresh");
        EXPECT_TRUE (pumpUntil ([&] { return t.sceneNameBox.isEditableOnSingleClick(); }));
        EXPECT_EQ (t.sceneNameBox.getText(), arrangement.getChild (0)[SceneIds::title].toString());
    }

    TEST_F (MainWindowTest, ArrangementSelectorSwitchesRenamesAddsAndDeletes)
    {
        ScriptedPrompts prompts;
        auto& a = toolbar().arrangementToolbar;
        auto& combo = a.selector.comboBox;
        ASSERT_EQ (combo.getNumItems(), 3);
        EXPECT_EQ (combo.getItemText (1), "Set B");

        combo.setSelectedItemIndex (1, juce::sendNotificationSync);
        ASSERT_TRUE (pumpUntil ([&] { return (int) arrangements()["CurrentArrangement"] == 1; }));
        EXPECT_TRUE (pumpUntil ([&] { return toolbar().sceneNameBox.getText() == "Set B Intro"; }));

        // Typing a name renames the current arrangement, in place, without an undo step.
        UndoController::getInstance()->clearUndoHistory();
        ASSERT_NE (a.selector.textLabel, nullptr);
        a.selector.textLabel->setText ("Chorus Set", juce::sendNotificationSync);
        EXPECT_EQ (arrangements().getChild (1)[ArrangementIds::name].toString(), "Chorus Set");
        EXPECT_EQ (combo.getItemText (1), "Chorus Set");
        EXPECT_FALSE (UndoController::getInstance()->canUndo());

        // The answer is queued before the click, since the prompt is answered while the click is
        // being handled.
        prompts.answerText (std::optional<juce::String> ("New Arrangement"));
        a.newButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return arrangements().getNumChildren() == 4; }));
        EXPECT_EQ (arrangements().getChild (3)[ArrangementIds::name].toString(), "New Arrangement");

        prompts.answerOkCancel (false);
        a.deleteButton.triggerClick();
        // A refused deletion leaves nothing to wait for, so the count is checked after a fixed
        // time.
        pump (50);
        EXPECT_EQ (arrangements().getNumChildren(), 4);
        prompts.answerOkCancel (true);
        a.deleteButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return arrangements().getNumChildren() == 3; }));

        // Removes nodes straight from the tree, without questions, to reach the single arrangement
        // that the button must refuse to delete.
        while (arrangements().getNumChildren() > 1)
            arrangements().removeChild (0, nullptr);
        pump (50);
        a.deleteButton.triggerClick();
        // No answer is queued here, as an error message is expected instead of a question. The two
        // earlier questions are recorded by kind and not among the messages, so the count is 1.
        ASSERT_TRUE (pumpUntil ([&] { return prompts.messages().size() == 1; }));
        EXPECT_EQ (prompts.messages()[0].title, "Error");
        EXPECT_EQ (prompts.messages()[0].text, "You can't delete the last Arrangement");
        EXPECT_EQ (arrangements().getNumChildren(), 1);
    }

    // Collects one property of the direct children in tree order, so a comparison covers order as
    // well as membership. A child without the property adds an empty string.
    juce::StringArray titlesOf (const juce::ValueTree& parent, const juce::Identifier& property)
    {
        juce::StringArray t;
        for (const auto& child : parent)
            t.add (child[property].toString());
        return t;
    }

    TEST_F (MainWindowTest, DeleteSceneDeletesTheSceneAskedAboutOrNothing)
    {
        ScriptedPrompts prompts;
        auto& scenes = *dynamic_cast<SceneListComponent*> (main->sidebar.getPanelContent (SidebarIds::scenesPanel));
        auto setA = arrangements().getChild (0), setB = arrangements().getChild (1);
        auto sceneTitles = [] (const juce::ValueTree& a) { return titlesOf (a, SceneIds::title); };

        // Remote control switches the arrangement while the question is open: the
        // question is cancelled, both arrangements keep their scenes.
        prompts.answerOkCancel (true);
        // The callback runs while the question is open and before the queued answer takes effect,
        // which is the gap in which the project can change.
        prompts.whileNextQuestionShown ([&]
        {
            ArrangementManager::getInstance()->setCurrentArrangement (1);
            EXPECT_TRUE (pumpUntil ([&] { return scenes.arrangement == setB; }));
        });
        // Row 1 exists in both arrangements, so code that looked the row up again after the answer
        // would delete "Set B Verse". The call returns after the question is settled, so the
        // result can be checked without pumping.
        scenes.deleteKeyPressed (1);
        EXPECT_EQ (sceneTitles (setA), juce::StringArray ({ "Set A Intro", "Set A Verse" }));
        EXPECT_EQ (sceneTitles (setB), juce::StringArray ({ "Set B Intro", "Set B Verse" }));

        // The scenes are reordered meanwhile: the scene asked about, not the row.
        prompts.answerOkCancel (true);
        // Row 1 is "Set B Verse" when the question is asked and row 0 after the move. Deleting by
        // row would take "Set B Intro" and leave the wrong scene.
        prompts.whileNextQuestionShown ([&] { SceneListComponent::moveScene (setB, 1, 0); });
        scenes.deleteKeyPressed (1);
        EXPECT_EQ (sceneTitles (setB), juce::StringArray ({ "Set B Intro" }));

        // The scene is gone meanwhile and another took its row: nothing is deleted.
        prompts.answerOkCancel (true);
        prompts.whileNextQuestionShown ([&]
        {
            Arrangement::removeScene (setB, 0);
            ArrangementManager::getInstance()->getCurrentArrangement().addScene ("Fresh");
        });
        // After the callback, row 0 holds "Fresh". The answer is OK, yet the scene asked about no
        // longer has a place in the arrangement, so the new one must stay.
        scenes.deleteKeyPressed (0);
        EXPECT_EQ (sceneTitles (setB), juce::StringArray ({ "Fresh" }));
        EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 3u);
    }

    TEST_F (MainWindowTest, DeleteArrangementDeletesTheArrangementAskedAboutOrNothing)
    {
        ScriptedPrompts prompts;
        auto& a = toolbar().arrangementToolbar;
        auto names = [this] { return titlesOf (arrangements(), ArrangementIds::name); };
        auto setB = arrangements().getChild (1);

        // Remote control switches to Set B while the question about Set A is open: the
        // question is cancelled.
        prompts.answerOkCancel (true);
        prompts.whileNextQuestionShown ([&]
        {
            ArrangementManager::getInstance()->setCurrentArrangement (1);
            // Waits for the toolbar's own idea of the current arrangement, not just the manager's,
            // because the question belongs to the toolbar.
            EXPECT_TRUE (pumpUntil ([&] { return a.currentArrangement == setB; }));
        });
        a.deleteButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1; }));
        pump (50);
        EXPECT_EQ (names(), juce::StringArray ({ "Set A", "Set B", "Set C" }));
        EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == setB; }));

        // Set B is deleted meanwhile (Set C becomes current) and another is added:
        // nothing more goes.
        prompts.answerOkCancel (true);
        prompts.whileNextQuestionShown ([&]
        {
            arrangements().removeChild (setB, nullptr);
            ArrangementManager::getInstance()->addArrangement ("Set D");
            EXPECT_TRUE (pumpUntil ([&] { return a.currentArrangement.isValid() && a.currentArrangement != setB; }));
        });
        a.deleteButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 2; }));
        pump (50);
        // Had OK been applied to whatever is current by then, "Set C" would be missing as well.
        EXPECT_EQ (names(), juce::StringArray ({ "Set A", "Set C", "Set D" }));
    }

    TEST_F (MainWindowTest, DeleteArrangementPressedWhileASwitchIsOnItsWayNamesTheArrangementAndDeletesNothing)
    {
        ScriptedPrompts prompts;
        auto& a = toolbar().arrangementToolbar;
        auto names = [this] { return titlesOf (arrangements(), ArrangementIds::name); };
        auto setB = arrangements().getChild (1), setC = arrangements().getChild (2);

        // Both answers must leave the same names: Cancel by its meaning, OK because the switch has
        // already cancelled the question.
        struct Case { bool ok; juce::StringArray namesAfter; };
        const Case cases[] = {
            { false, { "Set A", "Set B", "Set C" } },
            { true,  { "Set A", "Set B", "Set C" } },
        };

        for (auto& c : cases)
        {
            ASSERT_EQ (currentArrangement(), arrangements().getChild (0));
            const auto shown = currentArrangement()[ArrangementIds::name].toString();
            // Each answer gets a different target, so the second case cannot pass on a switch left
            // over from the first.
            auto chosen = c.ok ? setB : setC;

            // Another arrangement is chosen in the selector; its choice travels through
            // posted messages, and the trash click arrives before they have all run. The
            // question's own loop then lets the switch happen.
            prompts.clear();
            prompts.answerOkCancel (c.ok);
            prompts.whileNextQuestionShown ([&] { EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == chosen; })); });
            a.selector.comboBox.setSelectedItemIndex (arrangements().indexOf (chosen), juce::sendNotificationAsync);
            a.deleteButton.triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1; }));

            // The question names the arrangement that was shown when the button was
            // pressed; the switch cancels it, so OK deletes nothing, and the one switched
            // to is current.
            EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].text, "Are you sure you want to delete the arrangement \"" + shown + "\"?");
            ASSERT_TRUE (pumpUntil ([&] { return names() == c.namesAfter; })) << names().joinIntoString (", ");
            EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == chosen; }));

            // Back to the first arrangement for the next case.
            ArrangementManager::getInstance()->setCurrentArrangement (0);
            // Both the stored index and the toolbar must be back at "Set A", since the next case
            // expects the question to name it.
            ASSERT_TRUE (pumpUntil ([&] { return (int) arrangements()[ArrangementManagerIds::currentArrangement] == 0
                                                     && a.currentArrangement == arrangements().getChild (0); }));
        }
    }

    TEST_F (MainWindowTest, TheSceneBoxOfANewEmptyArrangementIsEmptyAndDisabledAndRenamesNothing)
    {
        ScriptedPrompts prompts;
        auto& t = toolbar();
        auto setA = arrangements().getChild (0);
        ASSERT_EQ (t.sceneNameBox.getText(), "Set A Intro");

        prompts.answerText (juce::String ("Empty Set"));
        t.arrangementToolbar.newButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return currentArrangement()[ArrangementIds::name].toString() == "Empty Set"; }));
        pump (50);
        auto empty = currentArrangement();
        ASSERT_EQ (empty.getNumChildren(), 0);

        EXPECT_TRUE (t.sceneNameBox.getText().isEmpty());
        EXPECT_FALSE (t.sceneNameBox.isEnabled());
        EXPECT_FALSE (t.sceneNameBox.isEditableOnSingleClick());

        // Text put into it, as a confirmed edit would, reaches no scene and does not stay.
        t.sceneNameBox.setText ("RENAMED", juce::sendNotificationSync);
        // "Set A Intro" was the scene the box was bound to before; a binding left in place would
        // have renamed it.
        EXPECT_EQ (setA.getChild (0)[SceneIds::title].toString(), "Set A Intro");

        // The arrangement's first scene brings the box back, bound to that scene.
        t.addMappingInput();
        ASSERT_EQ (empty.getNumChildren(), 1);
        ASSERT_TRUE (pumpUntil ([&] { return t.sceneNameBox.isEnabled() && t.sceneNameBox.isEditableOnSingleClick(); }));
        EXPECT_EQ (t.sceneNameBox.getText(), empty.getChild (0)[SceneIds::title].toString());
        t.sceneNameBox.setText ("First", juce::sendNotificationSync);
        EXPECT_EQ (empty.getChild (0)[SceneIds::title].toString(), "First");
        EXPECT_EQ (setA.getChild (0)[SceneIds::title].toString(), "Set A Intro");
    }

    TEST_F (MainWindowTest, NewVersionButtonAndSnapshots)
    {
        for (int theme : { 0, 1 })
        {
            auto image = renderSnapshot (*main, 1240, 685, theme);
            saveSnapshot (image, theme == 1 ? "main-window-light" : "main-window-dark");
            // The point lies in the left margin, as the sidebar starts at x = 8, and below the
            // toolbar, so it shows the bare background of the main component.
            EXPECT_EQ (argb (image.getPixelAt (3, 300)), argb (getThemeColour (25, 31)));
        }

        EXPECT_FALSE (toolbar().newVersionButton.isVisible());
        host.updateAvailable = true;   // Value listeners hear of it from the message loop
        EXPECT_TRUE (pumpUntil ([&] { return toolbar().newVersionButton.isVisible(); }));
        // Noted before the snapshot with the button visible, to show that its appearance does not
        // push the other buttons aside.
        const auto muteX = toolbar().globalMuteButton.getX();
        saveSnapshot (renderSnapshot (toolbar(), 1224, 26, 0), "toolbar-new-version-dark");
        EXPECT_EQ (toolbar().globalMuteButton.getX(), muteX);
        host.updateAvailable = false;
        EXPECT_TRUE (pumpUntil ([&] { return ! toolbar().newVersionButton.isVisible(); }));
        saveSnapshot (renderSnapshot (toolbar(), 1224, 26, 1), "toolbar-light");
    }

    TEST_F (MainWindowTest, TheMainComponentHearsEditsFromItsConstructionOnButNotTheLoad)
    {
        // Deletes the component built by SetUp, so that host and window hear from the new one
        // alone; the pointer is cleared because it would dangle.
        window->clearContentComponent();
        main = nullptr;
        window->setName ("Vorlet");
        host.unsaved = false;
        host.flagWrites = 0;

        // A load as the application makes it: the project's arrangements bound, the main
        // component built at once, then whatever the load posted.
        auto loaded = project.createCopy();
        ArrangementManager::getInstance()->setValueTree (loaded.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER));
        main = new VorletComponent (loaded, &*window, host);
        window->setContentOwned (main, true);

        // An edit before any message has run marks the project.
        auto scene = currentArrangement().getChild (0);
        scene.getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr).appendChild (juce::ValueTree (SceneIds::MAPPINGINPUT), nullptr);
        EXPECT_TRUE (host.unsaved);
        EXPECT_EQ (window->getName(), "[Untitled Project] *");

        // The load's own posted work is no edit.
        window->setName ("Vorlet");
        host.unsaved = false;
        host.flagWrites = 0;
        ArrangementManager::getInstance()->setValueTree (loaded.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER));
        window->clearContentComponent();
        main = new VorletComponent (loaded, &*window, host);
        window->setContentOwned (main, true);
        // Messages run in the order they were posted, so once this marker is set, everything
        // queued by the load has run. The shared pointer keeps the flag alive if the test ends
        // early, and the pump after it catches work that those messages posted in turn.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (pumpUntil ([done] { return *done; }));
        pump (50);
        EXPECT_EQ (host.flagWrites, 0);
        EXPECT_EQ (window->getName(), "Vorlet");
    }

    TEST_F (MainWindowTest, DestroyingTheMainComponentEmptiesTheInspector)
    {
        // A minimal thing to inspect: it hands out an empty page, so that the container has
        // something to let go of.
        struct Target : Inspectable
        {
            InspectorComponent* createInspector() override
            {
                struct Page : InspectorComponent { Page() : InspectorComponent ("midi") {} void layOutHeader (juce::Rectangle<int>) override {} };
                return new Page();
            }
        } target;

        auto* inspector = InspectorContainerComponent::getInstance();
        inspector->showInspector (target);

        // Copied nodes name devices and nodes of this project: none survive it.
        SelectableComponent::copyTreeToClipboard (currentArrangement().getChild (0));
        // Makes sure that the clipboard holds something; otherwise finding it empty later would
        // prove nothing.
        ASSERT_EQ (SelectableComponent::getClipboard().size(), 1);

        // Destroys the main component through the window that owns it. The inspector container is
        // a singleton and not owned by the window, so the pointer taken earlier may still be used
        // below.
        window.reset();
        EXPECT_TRUE (SelectableComponent::getClipboard().isEmpty());
        EXPECT_EQ (inspector->getCurrentInspector(), nullptr);
        EXPECT_EQ (inspector->getParentComponent(), nullptr);
        // Asking without creating matters: getInstance() would make a new container if the old one
        // were gone and so hide the loss.
        EXPECT_EQ (InspectorContainerComponent::getInstanceWithoutCreating(), inspector);
    }
}
