// The application object as the program runs it: start-up, project loading, opening
// files from outside, quitting and shutdown, with scripted questions.

#include "support/DeviceTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/ScriptedPrompts.h"

#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "app/WebCommunicationManager.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/MidiOutputManager.h"
#include "devices/OscDestinationManager.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "platform/AppPaths.h"
#include "platform/InMemoryMidiBackend.h"
#include "platform/SingleInstance.h"
#include "ui/main/VorletComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdlib>
#include <mutex>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    juce::JUCEApplicationBase* noApplication() { return nullptr; }

    /** The application with the agreement answered by the test and the message loop's
        stop request recorded instead of done. */
    class TestApplication : public VorletApplication
    {
    public:
        using VorletApplication::VorletApplication;

        int agreementAnswer = 1;
        int agreementsShown = 0;
        bool windowExistedAtAgreement = false;
        int stopRequests = 0;
        std::function<void()> onStop;

    protected:
        int runAgreementDialog() override
        {
            ++agreementsShown;
            windowExistedAtAgreement = mainWindow != nullptr;
            if (agreementAnswer == 1)
                settings.setValue (SettingsKeys::AgreedToEULA, true);
            return agreementAnswer;
        }

        void requestMessageLoopStop() override
        {
            ++stopRequests;
            if (onStop)
                onStop();
        }
    };

    juce::ValueTree project (const juce::String& version, const juce::String& arrangementName = "Main")
    {
        juce::ValueTree root ("VORLET");
        if (version.isNotEmpty())
            root.setProperty ("version", version, nullptr);
        juce::ValueTree arrangements ("ARRANGEMENTMANAGER");
        arrangements.appendChild (juce::ValueTree ("ARRANGEMENT", { { "Name", arrangementName } }), nullptr);
        root.appendChild (arrangements, nullptr);
        return root;
    }

    juce::ValueTree oscDevice (int id)
    {
        return juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::oscInterface }, { "DeviceUniqueId", id },
                                            { "ReceivePort", 0 } });
    }

    class ApplicationTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            juce::JUCEApplicationBase::createInstance = &noApplication;
            backend = std::make_shared<InMemoryMidiBackend>();
            MidiBackend::setCurrent (backend);
            resetProjectFileStateForTesting();

            // The welcome window stays shut unless a test asks for it.
            ApplicationSettings s;
            s.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, false);
        }

        void TearDown() override
        {
            close();
            VorletApplication::setShutdownObserverForTesting ({});
            MidiBackend::setCurrent ({});
            resetProjectFileStateForTesting();
            VorletTest::TearDown();
        }

        /** Agreement and crash-report question answered before, as after a first start. */
        void seedAnsweredSettings (double scale = 1.0)
        {
            ApplicationSettings s;
            s.setValue (SettingsKeys::AgreedToEULA, true);
            s.setValue (SettingsKeys::ConsentToCrashReports, 1);
            s.setValue (SettingsKeys::UserInterfaceScale, scale);
        }

        TestApplication& start (const juce::String& commandLine = {})
        {
            app = std::make_unique<TestApplication> (VorletApplication::Options { freeUdpPort() });
            app->initialise (commandLine);
            return *app;
        }

        void close()
        {
            if (app != nullptr)
            {
                app->shutdown();
                app.reset();
            }
        }

        juce::var storedSetting (const juce::Identifier& key)
        {
            ApplicationSettings s;
            return s.getProperties().getValue (key);
        }

        std::shared_ptr<InMemoryMidiBackend> backend;
        ScriptedPrompts prompts;
        std::unique_ptr<TestApplication> app;
    };
}

//==============================================================================
TEST_F (ApplicationTest, FirstStartShowsAgreementThenEmptyProjectThenConsentQuestionAndTheSecondNeither)
{
    prompts.answerOkCancel (false);   // "No Thanks"
    auto& first = start();

    EXPECT_EQ (first.agreementsShown, 1);
    EXPECT_FALSE (first.windowExistedAtAgreement);
    ASSERT_NE (first.mainWindow, nullptr);
    EXPECT_EQ (first.mainWindow->getName(), "Vorlet");
    EXPECT_TRUE (first.projectTree.hasType ("VORLET"));
    EXPECT_EQ (first.projectTree["version"].toString(), "2.0.3");
    EXPECT_TRUE (first.projectTree.getChildWithName ("DEVICEMANGER").isValid());
    EXPECT_EQ (first.projectTree.getChildWithName ("ARRANGEMENTMANAGER").getNumChildren(), 1);
    EXPECT_NE (OscDestinationManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_NE (MidiOutputManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_FALSE (hasCurrentProjectFile());

    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].title, "Allow Crash Reporting?");
    EXPECT_FALSE (first.crashReporting.started);
    close();

    EXPECT_EQ (storedSetting (SettingsKeys::ConsentToCrashReports).toString(), "1");
    EXPECT_EQ (storedSetting (SettingsKeys::AgreedToEULA).toString(), "1");

    auto& second = start();
    EXPECT_EQ (second.agreementsShown, 0);
    EXPECT_EQ (prompts.numShown(), 1u);
    EXPECT_NE (second.mainWindow, nullptr);
}

TEST_F (ApplicationTest, DecliningTheAgreementQuitsWithoutAProject)
{
    auto& a = [&]() -> TestApplication&
    {
        app = std::make_unique<TestApplication> (VorletApplication::Options { freeUdpPort() });
        app->agreementAnswer = 0;
        app->initialise ({});
        return *app;
    }();

    EXPECT_EQ (a.agreementsShown, 1);
    EXPECT_EQ (a.stopRequests, 1);
    EXPECT_EQ (a.mainWindow, nullptr);
    EXPECT_FALSE (a.projectTree.isValid());
    EXPECT_EQ (DeviceManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (prompts.numShown(), 0u) << "no crash-report question either";
    close();

    EXPECT_NE (storedSetting (SettingsKeys::AgreedToEULA).toString(), "1");
}

TEST_F (ApplicationTest, ANewerProjectAsksFirstAndOlderOrEqualVersionsOpenSilently)
{
    seedAnsweredSettings();
    auto& a = start();
    ASSERT_EQ (prompts.numShown(), 0u);

    for (auto version : { "2.0.3", "1.9.9", "", "2.0" })
    {
        a.loadProject (project (version, version));
        EXPECT_EQ (prompts.numShown(), 0u) << version;
        EXPECT_EQ (a.projectTree["version"].toString(), "2.0.3");
    }

    prompts.answerOkCancel (true);
    a.loadProject (project ("2.0.10", "Newer"));
    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].title, "Project Version Conflict");
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString(), "Newer");

    // Cancel later in the program's life keeps the open project and the program.
    auto* window = a.mainWindow.get();
    const auto before = a.projectTree;
    prompts.answerOkCancel (false);
    a.loadProject (project ("3.0.0", "Future"));
    EXPECT_EQ (a.projectTree, before);
    EXPECT_EQ (a.mainWindow.get(), window);
    pump (100);
    EXPECT_EQ (a.stopRequests, 0);
    EXPECT_TRUE (DeviceManager::getInstance()->isRunning());
}

TEST_F (ApplicationTest, CancellingANewerProjectAtStartUpQuits)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "future.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0"), file, false));

    prompts.answerOkCancel (false);
    auto& a = start (file.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
    EXPECT_FALSE (DeviceManager::getInstance()->isRunning());
}

TEST_F (ApplicationTest, LoadingKeepsExactlyTheRootPropertiesOfAProjectAndFollowsGlobalMute)
{
    seedAnsweredSettings();
    auto& a = start();

    auto tree = project ("1.0.0");
    tree.setProperty ("Foreign", 5, nullptr);
    tree.setProperty ("GlobalMute", true, nullptr);
    a.loadProject (tree);

    ASSERT_EQ (a.projectTree.getNumProperties(), 3);
    EXPECT_EQ (a.projectTree.getPropertyName (0).toString(), "version");
    EXPECT_EQ (a.projectTree.getPropertyName (1).toString(), "GlobalMute");
    EXPECT_EQ (a.projectTree.getPropertyName (2).toString(), "PerformMode");
    EXPECT_TRUE (globalMuteEnabled.load());

    a.projectTree.setProperty ("GlobalMute", false, nullptr);
    EXPECT_FALSE (globalMuteEnabled.load());

    // The engine reloads projects (a device retyped) through the same road.
    EXPECT_TRUE (ApplicationHooks::loadProject (project ("2.0.3", "Reloaded")));
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString(), "Reloaded");

    // Something that is no project gives an empty one without a file.
    setCurrentProjectFile (juce::File ("/somewhere/x.vorlet"));
    a.loadProject (juce::ValueTree ("SCENE"));
    EXPECT_TRUE (a.projectTree.hasType ("VORLET"));
    EXPECT_FALSE (hasCurrentProjectFile());
}

TEST_F (ApplicationTest, ASecondLoadRebuildsEveryDeviceAndTheOldWindowGoesOnlyAfterTheNewIsInPlace)
{
    seedAnsweredSettings();
    auto& a = start();

    auto first = project ("2.0.3");
    juce::ValueTree devices ("DEVICEMANGER");
    devices.appendChild (oscDevice (11), nullptr);
    devices.appendChild (oscDevice (12), nullptr);
    first.appendChild (devices, nullptr);
    a.loadProject (first);

    auto* manager = DeviceManager::getInstance();
    ASSERT_EQ (manager->getNumDevices(), 2);

    struct Watcher : juce::ComponentListener
    {
        TestApplication& app;
        juce::Component* windowWhenDeleted = reinterpret_cast<juce::Component*> (1);
        explicit Watcher (TestApplication& a) : app (a) {}
        void componentBeingDeleted (juce::Component&) override { windowWhenDeleted = app.mainWindow.get(); }
    } watcher (a);

    juce::Component::SafePointer<juce::Component> oldWindow (a.mainWindow.get());
    oldWindow->addComponentListener (&watcher);

    auto second = project ("2.0.3");
    juce::ValueTree otherDevices ("DEVICEMANGER");
    otherDevices.appendChild (oscDevice (21), nullptr);
    second.appendChild (otherDevices, nullptr);
    a.loadProject (second);

    EXPECT_EQ (oldWindow.getComponent(), nullptr);
    EXPECT_NE (watcher.windowWhenDeleted, nullptr);
    EXPECT_EQ (watcher.windowWhenDeleted, a.mainWindow.get());
    ASSERT_EQ (manager->getNumDevices(), 1);
    EXPECT_NE (manager->getDeviceWithId (21), nullptr);
    EXPECT_EQ (manager->getDeviceWithId (11), nullptr);
}

//==============================================================================
TEST_F (ApplicationTest, InterfaceScalesOutsideHalfToFourGiveOneAndAreWrittenBack)
{
    seedAnsweredSettings (0.0);
    auto& a = start();
    EXPECT_EQ (a.settings.getProperties().getValue (SettingsKeys::UserInterfaceScale), "1.0");
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    struct Case { float scale; float expected; };
    for (auto c : { Case { 2.0f, 2.0f }, Case { 0.5f, 0.5f }, Case { 4.0f, 4.0f }, Case { 0.49f, 1.0f },
                    Case { 4.5f, 1.0f }, Case { -2.0f, 1.0f }, Case { std::nanf (""), 1.0f },
                    Case { std::numeric_limits<float>::infinity(), 1.0f } })
    {
        a.setInterfaceScale (c.scale);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.expected) << c.scale;
        EXPECT_DOUBLE_EQ ((double) a.settings.getProperties().getDoubleValue (SettingsKeys::UserInterfaceScale), (double) c.expected);
    }

    a.setInterfaceScale (2.0f);
    auto* limits = a.mainWindow->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 620);
    EXPECT_EQ (limits->getMinimumHeight(), 370);
    a.setInterfaceScale (1.0f);
}

//==============================================================================
TEST_F (ApplicationTest, CommandLinesNameProjectFilesOnlyAsAbsolutePathsOfProjectKinds)
{
    struct Case { juce::String text; juce::String expected; };
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const Case cases[] {
        { "/shows/a.vorlet",            "/shows/a.vorlet" },
        { "\"/shows/with space.vlt\"",  "/shows/with space.vlt" },
        { "~/b.vorlet",                 home.getChildFile ("b.vorlet").getFullPathName() },
        { "shows/a.vorlet",             "" },
        { "\"shows/a.vorlet\"",         "" },
        { "/shows/a.txt",               "" },
        { "/shows/a.VORLET",            "" },
        { "\"\"",                       "" },
        { "",                           "" },
        { "--help",                     "" },
    };

    for (auto& c : cases)
    {
        const auto file = VorletApplication::getProjectFileFromCommandLine (c.text);
        EXPECT_EQ (file == juce::File() ? juce::String() : file.getFullPathName(), c.expected) << c.text;
    }
}

TEST_F (ApplicationTest, AFileOnTheFirstCommandLineIsTheStartUpProject)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "show one.vlt";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "From File"), file, false));

    auto& a = start ("\"" + file.getFullPathName() + "\"");
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString(), "From File");
    EXPECT_TRUE (hasCurrentProjectFile());
    EXPECT_EQ (currentProjectFile(), file);
    ASSERT_NE (a.mainWindow, nullptr);
}

TEST_F (ApplicationTest, AHandedOverFileAsksAboutUnsavedChangesFirst)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "other.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), file, false));

    auto& a = start();
    const auto original = a.projectTree;

    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    a.anotherInstanceStarted (file.getFullPathName());
    EXPECT_EQ (a.projectTree, original);
    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].kind, "saveQuestion");

    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    a.anotherInstanceStarted (file.getFullPathName());
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString(), "Other");
    EXPECT_EQ (currentProjectFile(), file);

    // Texts that name no project file change nothing and ask nothing.
    const auto current = a.projectTree;
    setHasUnsavedChanges (true);
    a.anotherInstanceStarted ("relative/other.vorlet");
    a.anotherInstanceStarted ("");
    EXPECT_EQ (a.projectTree, current);
    EXPECT_EQ (prompts.numShown(), 2u);
}

TEST_F (ApplicationTest, ASecondLaunchOfTheProgramHandsItsFileToTheRunningOne)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "handed over.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Handed Over"), file, false));

    auto instance = std::make_unique<SingleInstance>();
    ASSERT_EQ (instance->start(), SingleInstance::Role::running);
    VorletApplication::setSingleInstance (std::move (instance));
    auto& a = start();

    // The program started with the same home finds this one running and ends at once.
    ScopedEnvironment environment;
    environment.set ("VORLET_HOME", home.get().getFullPathName().toStdString());
    ChildProcess second;
    ASSERT_TRUE (second.start ({ VORLET_PROGRAM, file.getFullPathName().toStdString() }, true));
    std::string output;
    EXPECT_EQ (second.finish (output, 20000), 0) << output;

    EXPECT_TRUE (pumpUntil ([&]
    {
        return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString() == "Handed Over";
    }, 10000));
    EXPECT_EQ (currentProjectFile(), file);
    EXPECT_NE (a.mainWindow, nullptr);

    close();
    VorletApplication::setSingleInstance ({});
}

//==============================================================================
TEST_F (ApplicationTest, QuitWithUnsavedChangesAndCancelKeepsEverything)
{
    seedAnsweredSettings();
    auto& a = start();
    const auto sentinel = AppPaths::tempFolder().getChildFile ("attachment.pdf");
    ASSERT_TRUE (sentinel.replaceWithText ("still open elsewhere"));

    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    a.systemRequestedQuit();
    pump (100);

    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].title, "Quit");
    EXPECT_EQ (prompts.shown()[0].text, "Save the current Project before exiting?");
    EXPECT_EQ (a.stopRequests, 0);
    EXPECT_TRUE (DeviceManager::getInstance()->isRunning());
    EXPECT_TRUE (sentinel.existsAsFile());
    EXPECT_TRUE (hasUnsavedChanges());
}

TEST_F (ApplicationTest, QuitWaitsForASuccessfulSave)
{
    seedAnsweredSettings();
    auto& a = start();
    TempFolder files;

    // The chooser dismissed: nothing saved, nothing quits.
    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);
    prompts.answerChooser ({});
    a.systemRequestedQuit();
    pump (100);
    EXPECT_EQ (a.stopRequests, 0);
    EXPECT_TRUE (DeviceManager::getInstance()->isRunning());

    // A place that cannot be written (its "folder" is a file): the save fails, nothing quits.
    const auto notAFolder = files / "plain.txt";
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);
    prompts.answerChooser (notAFolder.getChildFile ("show.vorlet"));
    a.systemRequestedQuit();
    pump (100);
    EXPECT_EQ (a.stopRequests, 0);
    EXPECT_TRUE (hasUnsavedChanges());

    // Saved: the quit goes ahead.
    const auto target = files / "show.vorlet";
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);
    prompts.answerChooser (target);
    a.systemRequestedQuit();
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
}

TEST_F (ApplicationTest, QuittingEmptiesOnlyTheProgramsPrivateTemporaryFolder)
{
    seedAnsweredSettings();
    auto& a = start();
    const auto inside = AppPaths::tempFolder().getChildFile ("unpacked");
    ASSERT_TRUE (inside.getChildFile ("a.txt").create());
    const auto beside = AppPaths::tempFolder().getParentDirectory().getChildFile ("beside.txt");
    ASSERT_TRUE (beside.replaceWithText ("not ours to delete"));

    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    a.systemRequestedQuit();

    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
    EXPECT_FALSE (inside.exists());
    EXPECT_TRUE (AppPaths::tempFolder().isDirectory());
    EXPECT_TRUE (beside.existsAsFile());
}

TEST_F (ApplicationTest, TheQuitJobRunsEveryQueuedDeviceJobBeforeTheLoopIsAskedToStop)
{
    seedAnsweredSettings();
    auto& a = start();
    auto* manager = DeviceManager::getInstance();

    std::mutex lock;
    int jobsRun = 0;
    int jobsRunAtStop = -1;
    a.onStop = [&] { std::lock_guard<std::mutex> l (lock); jobsRunAtStop = jobsRun; };

    {
        DeviceThreadGate gate (*manager);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (manager->callOnDeviceThread ([&] { std::lock_guard<std::mutex> l (lock); ++jobsRun; }));

        a.systemRequestedQuit();   // nothing unsaved: no question
        a.initiateShutdown();      // a second request while the first is under way
        ASSERT_TRUE (manager->callOnDeviceThread ([&] { std::lock_guard<std::mutex> l (lock); ++jobsRun; }));
        pump (50);
        EXPECT_EQ (a.stopRequests, 0) << "the loop waits for the device-manager thread";
    }

    ASSERT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
    pump (50);
    EXPECT_EQ (a.stopRequests, 1);
    std::lock_guard<std::mutex> l (lock);
    EXPECT_EQ (jobsRunAtStop, 4);
    EXPECT_FALSE (manager->isRunning());
    EXPECT_FALSE (manager->callOnDeviceThread ([] {}));
    EXPECT_EQ (prompts.numShown(), 0u);
}

TEST_F (ApplicationTest, ShutdownDeletesTheWindowAndTheProcessWideObjectsInOrder)
{
    seedAnsweredSettings();
    auto& a = start();
    DialogWindowManager::getInstance();
    SoloManager::getInstance();
    UndoController::getInstance();
    SafeDeleter::getInstance();

    std::vector<juce::String> steps;
    VorletApplication::setShutdownObserverForTesting ([&] (const juce::String& s) { steps.push_back (s); });
    a.shutdown();

    const std::vector<juce::String> expected { "mainWindow", "MidiOutputManager", "DialogWindowManager",
        "ArrangementManager", "OscDestinationManager", "InspectorContainerComponent", "DeviceManager", "WebCommunicationManager",
        "SoloManager", "UndoController", "SafeDeleter", "pendingPreset" };
    EXPECT_EQ (steps, expected);

    EXPECT_EQ (a.mainWindow, nullptr);
    EXPECT_EQ (MidiOutputManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (DialogWindowManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (ArrangementManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (OscDestinationManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (DeviceManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (SoloManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (SafeDeleter::getInstanceWithoutCreating(), nullptr);
    app.reset();

    // The update check start-up leaves for three seconds later ends with the application:
    // it makes no job thread anew (nor asks whatever host is set by then).
    const auto started = juce::Time::getMillisecondCounter();
    pump (3500);
    ASSERT_GE (juce::Time::getMillisecondCounter() - started, 3000u);
    EXPECT_EQ (pexa::WebCommunicationManager::getInstanceWithoutCreating(), nullptr);
}

TEST_F (ApplicationTest, CtrlQInTheMainWindowAsksToQuit)
{
    seedAnsweredSettings();
    auto& a = start();
    ASSERT_NE (a.mainWindow, nullptr);

    auto* peer = a.mainWindow->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
}

TEST_F (ApplicationTest, StartUpOpensTheWelcomeWindowAfterTheConsentQuestionWhileTheSettingIsTrue)
{
    seedAnsweredSettings();
    {
        ApplicationSettings s;
        s.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, true);
    }

    auto& a = start();
    ASSERT_NE (a.mainWindow, nullptr);

    auto windows = DialogWindowManager::getInstance()->getOpenWindows();
    ASSERT_EQ (windows.size(), 1u);
    ASSERT_NE (windows[0], nullptr);
    EXPECT_EQ (windows[0]->getName(), "Welcome Window");
    close();

    {
        ApplicationSettings s;
        s.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, false);
    }
    start();
    EXPECT_TRUE (DialogWindowManager::getInstance()->getOpenWindows().empty());
}

//==============================================================================
TEST_F (ApplicationTest, MainWindowShowsEditsAndASaveAndItsCloseButtonAsksFirst)
{
    seedAnsweredSettings();
    auto& a = start();
    ASSERT_NE (a.mainWindow, nullptr);
    EXPECT_NE (dynamic_cast<VorletComponent*> (a.mainWindow->getContentComponent()), nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &a.lookAndFeel);
    EXPECT_EQ (a.mainWindow->getName(), "Vorlet");

    pump (100);   // what the load posted is part of the load: the title stays
    EXPECT_EQ (a.mainWindow->getName(), "Vorlet");
    setHasUnsavedChanges (false);
    a.projectTree.setProperty ("PerformMode", true, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return a.mainWindow->getName() == "[Untitled Project] *"; }));
    EXPECT_TRUE (hasUnsavedChanges());

    // The close button asks about the unsaved project; Cancel keeps everything.
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    a.mainWindow->closeButtonPressed();
    pump (100);
    EXPECT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (a.stopRequests, 0);
    EXPECT_NE (a.mainWindow, nullptr);

    // A save puts the plain name back.
    const auto file = home / "Show.vorlet";
    ASSERT_TRUE (saveProjectToFile (a.projectTree, file, true));
    setCurrentProjectFile (file);
    EXPECT_EQ (a.mainWindow->getName(), "[" + getProjectName() + "]");
}

TEST_F (ApplicationTest, StoredThemeIsAppliedAtStartUp)
{
    seedAnsweredSettings();
    {
        ApplicationSettings s;
        s.setValue (SettingsKeys::UITheme, 1);
    }
    auto& a = start();
    EXPECT_EQ (currentUITheme, 1);
    EXPECT_EQ (a.mainWindow->getContentComponent()->getParentComponent(), a.mainWindow.get());
    EXPECT_EQ (a.mainWindow->getBackgroundColour(), getThemeColour (25));

    // Dialogs open on the theme's window background, read when each opens and on every switch.
    auto* manager = DialogWindowManager::getInstance();
    auto* light = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow ("Light", new juce::Component()));
    ASSERT_NE (light, nullptr);
    EXPECT_EQ (light->getBackgroundColour(), getThemeColour (25));
    setUITheme (0);
    auto* dark = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow ("Dark", new juce::Component()));
    ASSERT_NE (dark, nullptr);
    EXPECT_EQ (dark->getBackgroundColour(), getThemeColour (31));
    EXPECT_EQ (light->getBackgroundColour(), getThemeColour (31)) << "the dialog opened in the light theme";
    EXPECT_EQ (a.mainWindow->getBackgroundColour(), getThemeColour (31));
    EXPECT_NE (getThemeColour (25), getThemeColour (31));

    close();
    currentUITheme = 0;
}
