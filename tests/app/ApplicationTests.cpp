// The application object as the program runs it: start-up, project loading, opening
// files from outside, quitting and shutdown, with scripted questions.

#include "support/DeviceTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ModalSteps.h"
#include "support/Leftovers.h"
#include "support/ProcessDisplay.h"
#include "support/SmallDisk.h"
#include "support/Snapshots.h"
#include "support/ScriptedPrompts.h"

#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "app/VorletCommandTarget.h"
#include "app/WebCommunicationManager.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/MidiOutputManager.h"
#include "devices/OscDestinationManager.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "platform/AppPaths.h"
#include "platform/InMemoryMidiBackend.h"
#include "platform/SingleInstance.h"
#include "ui/devices/DeviceManagerComponent.h"
#include "ui/devices/GloveTypeSelectionComponent.h"
#include "ui/main/VorletComponent.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/toolkit/DeviceComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_osc/juce_osc.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

    /** This test process as the running program, whose second launches hand their files
        over through the single-instance layer; gone with the object. */
    struct RunningInstance
    {
        RunningInstance()
        {
            auto instance = std::make_unique<SingleInstance>();
            started = instance->start() == SingleInstance::Role::running;
            VorletApplication::setSingleInstance (std::move (instance));
        }

        ~RunningInstance()   { VorletApplication::setSingleInstance ({}); }

        bool started = false;
    };

    /** A second launch of the program with `file`, as a user would start it with the same
        home (`homeFolder`): it finds this process running (RunningInstance), hands the file
        over and ends at once. */
    void launchAgainWith (const juce::File& file, const juce::File& homeFolder)
    {
        ScopedEnvironment environment;
        environment.set ("VORLET_HOME", homeFolder.getFullPathName().toStdString());
        ChildProcess second;
        ASSERT_TRUE (second.start ({ VORLET_PROGRAM, file.getFullPathName().toStdString() }, true));
        std::string output;
        EXPECT_EQ (second.finish (output, 20000), 0) << output;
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
            oscControlPort = freeUdpPort();
            app = std::make_unique<TestApplication> (VorletApplication::Options { oscControlPort });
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
        int oscControlPort = 0;   // where the started program takes remote control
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

// A settings file edited by hand into text that is not XML (a bare '&' in an address) is
// not written over: the start-up goes on with the defaults and, once the window is up,
// says which file, why, and where the old one was kept.
TEST_F (ApplicationTest, AnUnreadableSettingsFileIsKeptAndTheStartUpSaysWhichWhyAndWhere)
{
    const auto file = AppPaths::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                             "  <VALUE name=\"AgreedToEULA\" val=\"1\"/>\n"
                             "  <VALUE name=\"DocumentationPageUrl\" val=\"https://example.org/manual?a=1&b=2\"/>\n"
                             "</PROPERTIES>\n");
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));

    prompts.answerOkCancel (false);   // the consent question comes again with the defaults
    auto& a = start();
    EXPECT_EQ (a.agreementsShown, 1);
    ASSERT_NE (a.mainWindow, nullptr);

    const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Vorlet.settings.unreadable-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), text);

    const auto messages = prompts.messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, VorletApplication::settingsLoadErrorTitle);
    EXPECT_TRUE (messages[0].text.contains ("\"" + file.getFullPathName() + "\"")) << messages[0].text;
    EXPECT_TRUE (messages[0].text.contains ("The text is not well-formed XML: not well-formed (invalid token) (line 5, column "))
        << messages[0].text;
    EXPECT_TRUE (messages[0].text.contains ("The file was kept as:\n\"" + kept[0].getFullPathName() + "\"")) << messages[0].text;
    close();

    // The new file holds the defaults and what was answered; the kept one is untouched.
    EXPECT_EQ (storedSetting (SettingsKeys::AgreedToEULA).toString(), "1");
    EXPECT_EQ (kept[0].loadFileAsString(), text);

    auto& second = start();
    EXPECT_EQ (second.agreementsShown, 0);
    EXPECT_TRUE (prompts.messages().size() == 1u) << "no second message";
}

// Stored settings the file holds well but their readers refuse (the sidebar's layout and
// the OSC destinations, each stored as the other's tree) are kept aside and told once
// each above the window, with the reason and where they went; the defaults replace them.
TEST_F (ApplicationTest, StoredSettingsTheirReadersRefuseAreKeptAsideAndToldOnceEach)
{
    // The destinations are read from the settings when their manager is made: one that a
    // view of an earlier test made would have read other settings.
    OscDestinationManager::deleteInstance();
    seedAnsweredSettings();
    {
        ApplicationSettings s;
        s.setValue (SettingsKeys::SidebarState, "<OSCDESTINATIONLIST/>");
        s.setValue (SettingsKeys::OscDestinationList, "<SIDEBARPANELLIST/>");
    }

    auto& a = start();
    ASSERT_NE (a.mainWindow, nullptr);

    const auto folder = AppPaths::settingsFile().getParentDirectory();
    const struct { const char* key; const char* stored; const char* reason; } cases[] = {
        { "SidebarState", "<OSCDESTINATIONLIST/>",
          "Its XML is a \"OSCDESTINATIONLIST\" element, not the sidebar's \"SIDEBARPANELLIST\"." },
        { "OscDestinationList", "<SIDEBARPANELLIST/>",
          "Its XML is a \"SIDEBARPANELLIST\" element, not the expected \"OSCDESTINATIONLIST\"." },
    };

    const auto messages = prompts.messages();
    ASSERT_EQ (messages.size(), 2u);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto kept = folder.findChildFiles (juce::File::findFiles, false, juce::String ("Vorlet.settings.") + c.key + "-refused-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), c.stored);

        const auto told = std::count_if (messages.begin(), messages.end(), [&] (const auto& m)
        {
            return m.title == VorletApplication::settingsLoadErrorTitle
                   && m.text.contains (juce::String ("stored setting \"") + c.key + "\"")
                   && m.text.contains (c.reason)
                   && m.text.contains ("kept as:\n\"" + kept[0].getFullPathName() + "\"");
        });
        EXPECT_EQ (told, 1) << messages[0].text << "\n" << messages[1].text;
    }
    close();

    // The defaults took their places; the next start tells nothing.
    EXPECT_TRUE (storedSetting (SettingsKeys::SidebarState).toString().contains ("SIDEBARPANELLIST"));
    EXPECT_FALSE (storedSetting (SettingsKeys::OscDestinationList).toString().contains ("SIDEBARPANELLIST"));
    start();
    EXPECT_EQ (prompts.messages().size(), 2u) << "no further message";
}

// A folder in the settings file's place would keep the settings from ever being saved,
// so the agreement would come at every start: it is moved aside with what it holds, the
// start-up says so, and the next start finds the settings saved.
TEST_F (ApplicationTest, AFolderInPlaceOfTheSettingsFileIsMovedAsideAndTheStartUpSaysSo)
{
    const auto file = AppPaths::settingsFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("inside.txt").replaceWithText ("kept"));

    prompts.answerOkCancel (false);
    auto& a = start();
    EXPECT_EQ (a.agreementsShown, 1);
    ASSERT_NE (a.mainWindow, nullptr);

    const auto kept = file.getParentDirectory().findChildFiles (juce::File::findDirectories, false, "Vorlet.settings.unreadable-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].getChildFile ("inside.txt").loadFileAsString(), "kept");

    const auto messages = prompts.messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, VorletApplication::settingsLoadErrorTitle);
    EXPECT_EQ (messages[0].text, "Vorlet could not read its settings file:\n\"" + file.getFullPathName() + "\"\n\n"
                                 "A folder has the settings file's name, so no settings can be read from it or saved there.\n\n"
                                 "The folder was kept as:\n\"" + kept[0].getFullPathName() + "\"\n\n"
                                 "Vorlet started with its default settings.");
    close();

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (storedSetting (SettingsKeys::AgreedToEULA).toString(), "1");

    auto& second = start();
    EXPECT_EQ (second.agreementsShown, 0);
    EXPECT_EQ (prompts.messages().size(), 1u) << "no second message";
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

    // Asked without a modal loop: the load goes on from the answer.
    prompts.answerOkCancel (true);
    EXPECT_FALSE (a.loadProject (project ("2.0.10", "Newer")));
    ASSERT_TRUE (pumpUntil ([] { return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString() == "Newer"; }));
    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].title, "Project Version Conflict");

    // Cancel later in the program's life keeps the open project and the program.
    auto* window = a.mainWindow.get();
    const auto before = a.projectTree;
    prompts.answerOkCancel (false);
    a.loadProject (project ("3.0.0", "Future"));
    ASSERT_TRUE (pumpUntil ([&] { return prompts.numShown() == 2; }));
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

// Devices of a project sharing an id would be shown as one, under the second one's name:
// each gets an id of its own and the user is told, as for a preset; a mapping keeps its
// id, so it stays with the first device of that id.
TEST_F (ApplicationTest, DevicesOfAProjectSharingAnIdAreRenumberedAndTheUserIsTold)
{
    seedAnsweredSettings();
    auto& a = start();

    auto tree = project ("2.0.3");
    juce::ValueTree devices ("DEVICEMANGER");
    for (auto [id, name] : { std::pair<int, const char*> { 7, "Left" }, { 7, "Right" }, { 8, "Other" } })
    {
        auto device = oscDevice (id);
        device.setProperty ("UserDeviceName", name, nullptr);
        devices.appendChild (device, nullptr);
    }
    tree.appendChild (devices, nullptr);
    juce::ValueTree input ("INPUTIDENTIFIER", { { "DeviceUniqueId", 7 } });
    juce::ValueTree scene ("SCENE");
    scene.appendChild (input, nullptr);
    tree.getChild (0).getChild (0).appendChild (scene, nullptr);

    prompts.clear();
    a.loadProject (tree);

    auto* manager = DeviceManager::getInstance();
    ASSERT_EQ (manager->getNumDevices(), 3);
    const auto loaded = a.projectTree.getChildWithName ("DEVICEMANGER");
    ASSERT_EQ (loaded.getNumChildren(), 3);
    EXPECT_EQ ((int) loaded.getChild (0)["DeviceUniqueId"], 7);
    const int fresh = loaded.getChild (1)["DeviceUniqueId"];
    EXPECT_TRUE (fresh != 7 && fresh != 8) << fresh;
    EXPECT_EQ ((int) loaded.getChild (2)["DeviceUniqueId"], 8);
    ASSERT_NE (manager->getDeviceWithId (7), nullptr);
    ASSERT_NE (manager->getDeviceWithId (fresh), nullptr);
    EXPECT_EQ (manager->getDeviceWithId (7)->getValueTree()["UserDeviceName"].toString(), "Left");
    EXPECT_EQ (manager->getDeviceWithId (fresh)->getValueTree()["UserDeviceName"].toString(), "Right");
    EXPECT_EQ ((int) input["DeviceUniqueId"], 7);

    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Project Devices Share An Id");
    EXPECT_EQ (prompts.messages()[0].text, "Some devices of this project have the id of another device of the project: "
                                           "\"Right\" (id 7). Each was given an id of its own; the project's mappings use "
                                           "the first device of that id.");
}

// A stored current scene that names none of the arrangement's scenes (missing, negative,
// at or past the number of scenes, no whole number) gives the first scene: the project
// never opens on a blank canvas with no scene chosen.
TEST_F (ApplicationTest, AStoredCurrentSceneOutsideTheScenesOpensOnTheFirstScene)
{
    seedAnsweredSettings();
    auto& a = start();

    auto projectWithCurrentScene = [&] (const juce::var& current)
    {
        auto tree = project ("2.0.3");
        auto arrangement = tree.getChild (0).getChild (0);
        for (auto title : { "One", "Two", "Three" })
            arrangement.appendChild (juce::ValueTree ("SCENE", { { "Title", title } }), nullptr);
        if (! current.isVoid())
            arrangement.setProperty ("CurrentScene", current, nullptr);
        return tree;
    };

    // The scene chosen, once the window has made its choice.
    auto openedOn = [&] (const juce::var& current, int expected)
    {
        a.loadProject (projectWithCurrentScene (current));
        auto& arrangement = ArrangementManager::getInstance()->getCurrentArrangement();
        EXPECT_TRUE (pumpUntil ([&] { return arrangement.getCurrentActiveScene() == expected
                                          && (int) arrangement.getValueTree()["CurrentScene"] == expected; }))
            << arrangement.getCurrentActiveScene() << " " << arrangement.getValueTree()["CurrentScene"].toString();
    };

    struct Case { juce::var stored; int expected; };
    const Case cases[] {
        { "2", 2 }, { {}, 0 }, { 1, 1 }, { "-7", 0 }, { 2, 2 }, { -7, 0 }, { 1, 1 }, { "3", 0 }, { 2, 2 }, { 99, 0 },
        { "-2147483648", 0 }, { "2147483648", 0 }, { "1x", 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        openedOn (c.stored, c.expected);
    }
}

//==============================================================================
TEST_F (ApplicationTest, AProjectWithAHugeDeviceNameLoadsWithTheNameCutAndTheWindowPaints)
{
    seedAnsweredSettings();
    auto& a = start();

    // A 50 MB device name, and a long scene title and description, as a damaged or
    // hostile file holds them.
    const auto hugeName = juce::String::repeatedString ("N", 50 * 1024 * 1024);
    const auto longText = juce::String::repeatedString ("T", 1024 * 1024);
    auto tree = project ("2.0.3");
    tree.getChildWithName ("ARRANGEMENTMANAGER").getChild (0)
        .appendChild (juce::ValueTree ("SCENE", { { "Title", longText }, { "Description", longText } }), nullptr);
    juce::ValueTree devices ("DEVICEMANGER");
    devices.appendChild (oscDevice (11).setProperty ("UserDeviceName", hugeName, nullptr), nullptr);
    tree.appendChild (devices, nullptr);

    const auto file = home / "huge.vorlet";
    ASSERT_TRUE (file.replaceWithText (tree.toXmlString()));
    ASSERT_GT (file.getSize(), 50 * 1024 * 1024);

    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));
    const auto scene = read.getChildWithName ("ARRANGEMENTMANAGER").getChild (0).getChildWithName ("SCENE");
    EXPECT_EQ (scene["Title"].toString(), longText.substring (0, maxNameLength));
    EXPECT_EQ (scene["Description"].toString(), longText.substring (0, maxFreeTextLength));

    a.loadProject (read);
    auto device = DeviceManager::getInstance()->getDeviceWithId (11);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getValueTree()["UserDeviceName"].toString().length(), maxNameLength);

    // Every device tile shows the cut name, and the whole window paints.
    ASSERT_NE (a.mainWindow, nullptr);
    std::function<void (juce::Component&)> findTiles;
    int tiles = 0;
    findTiles = [&] (juce::Component& c)
    {
        if (auto* tile = dynamic_cast<DeviceComponent*> (&c))
        {
            ++tiles;
            EXPECT_EQ (tile->nameBox.getText().length(), maxNameLength);
        }
        for (auto* child : c.getChildren())
            findTiles (*child);
    };
    findTiles (*a.mainWindow);
    EXPECT_GT (tiles, 0);

    const auto snapshot = a.mainWindow->createComponentSnapshot (a.mainWindow->getLocalBounds());
    EXPECT_TRUE (snapshot.isValid());
}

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
    ASSERT_TRUE (pumpUntil ([&] { return prompts.numShown() == 1; }));
    pump (50);
    EXPECT_EQ (a.projectTree, original);
    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].kind, "saveQuestion");

    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    a.anotherInstanceStarted (file.getFullPathName());
    EXPECT_TRUE (pumpUntil ([] { return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString() == "Other"; }));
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

    RunningInstance instance;
    ASSERT_TRUE (instance.started);
    auto& a = start();

    // The program started with the same home finds this one running and ends at once.
    launchAgainWith (file, home.get());

    EXPECT_TRUE (pumpUntil ([&]
    {
        return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString() == "Handed Over";
    }, 10000));
    EXPECT_EQ (currentProjectFile(), file);
    EXPECT_NE (a.mainWindow, nullptr);

    close();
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

    // Dialogs open on the theme's dialog background (not the main window's), read when
    // each opens and on every switch.
    auto* manager = DialogWindowManager::getInstance();
    auto* light = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow (vorlet::PromptScope(), "Light", new juce::Component()));
    ASSERT_NE (light, nullptr);
    EXPECT_EQ (light->getBackgroundColour(), getThemeColour (27));
    setUITheme (0);
    auto* dark = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow (vorlet::PromptScope(), "Dark", new juce::Component()));
    ASSERT_NE (dark, nullptr);
    EXPECT_EQ (dark->getBackgroundColour(), getThemeColour (33));
    EXPECT_EQ (light->getBackgroundColour(), getThemeColour (33)) << "the dialog opened in the light theme";
    EXPECT_EQ (a.mainWindow->getBackgroundColour(), getThemeColour (31));
    for (int id : { 25, 31 })
        EXPECT_NE (getThemeColour (id), getThemeColour (27, 33)) << id;

    close();
    currentUITheme = 0;
}

//==============================================================================
namespace
{
    const juce::String svgText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n");

    juce::String currentArrangementName()
    {
        return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString();
    }

    void renameCurrentArrangement (const juce::String& name)
    {
        auto arrangement = ArrangementManager::getInstance()->getCurrentArrangement().getValueTree();
        arrangement.setProperty ("Name", name, nullptr);
    }

    juce::String recentFilesText()
    {
        auto* list = getRecentFilesList();
        return list != nullptr ? list->toString() : juce::String();
    }
}

// A project of a newer version opened and refused at the version question: the open
// project keeps its own file, so a Save afterwards writes that one and never the newer.
TEST_F (ApplicationTest, CancelAtTheVersionQuestionKeepsTheOpenProjectsFileAndSaveLeavesTheNewerFileIntact)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto mine = files / "mine.vorlet";
    const auto newer = files / "newer.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Mine"), mine, false));
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0", "Future"), newer, false));
    const auto newerText = newer.loadFileAsString();

    auto& a = start (mine.getFullPathName());
    ASSERT_EQ (currentProjectFile(), mine);

    struct Road { const char* name; bool listedInRecentFiles; std::function<void()> open; };
    const Road roads[] {
        { "File > Open", false, [&]
          {
              prompts.answerChooser (newer);
              a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
          } },
        { "Open Recent", true, [&] { a.commandTarget->menuItemSelected (VorletCommandTarget::recentFilesMenuBaseId, 0); } },
        { "a later launch's file", false, [&] { a.anotherInstanceStarted (newer.getFullPathName()); } },
    };

    for (auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        setHasUnsavedChanges (false);
        prompts.answerChooser (mine);
        a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
        ASSERT_EQ (currentProjectFile(), mine);
        const auto edited = "Edited before road " + juce::String (&road - roads);
        renameCurrentArrangement (edited);
        setHasUnsavedChanges (true);
        prompts.clear();

        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
        prompts.answerOkCancel (false);
        if (road.listedInRecentFiles)
            addToRecentFiles (newer);   // first in the list
        const auto recentBefore = recentFilesText();
        road.open();
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1u; }));
        pump (50);

        ASSERT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);
        EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Project Version Conflict");
        EXPECT_EQ (currentArrangementName(), edited);
        EXPECT_TRUE (hasCurrentProjectFile());
        EXPECT_EQ (currentProjectFile(), mine);
        EXPECT_EQ (getProjectName(), "mine.vorlet");
        EXPECT_TRUE (hasUnsavedChanges());
        EXPECT_EQ (recentFilesText(), recentBefore);

        EXPECT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::save, false));
        EXPECT_FALSE (hasUnsavedChanges());
        EXPECT_EQ (newer.loadFileAsString(), newerText);
        EXPECT_TRUE (mine.loadFileAsString().contains (edited));
        EXPECT_TRUE (prompts.messages().empty());
    }
}

// XML that is no project (a picture named ".vorlet"), text that is no XML, a folder: File
// > Open says which file and why, and the open project stays, its file included.
TEST_F (ApplicationTest, OpeningAFileThatHoldsNoProjectSaysWhyAndKeepsTheOpenProject)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto mine = files / "mine.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Mine"), mine, false));
    ASSERT_TRUE ((files / "picture.vorlet").replaceWithText (svgText));
    ASSERT_TRUE ((files / "notes.vorlet").replaceWithText ("just some words"));
    ASSERT_TRUE ((files / "folder.vorlet").createDirectory());

    auto& a = start (mine.getFullPathName());

    // A project the program saved, with devices, arrangements and scenes, cut inside the
    // closing tag of its devices: it must not open as a project without arrangements.
    {
        auto full = a.projectTree.createCopy();
        auto devices = full.getOrCreateChildWithName ("DEVICEMANGER", nullptr);
        devices.appendChild (oscDevice (11), nullptr);
        devices.appendChild (oscDevice (12), nullptr);
        full.moveChild (full.indexOf (devices), 0, nullptr);
        const auto saved = files / "saved.vorlet";
        ASSERT_TRUE (saveProjectToFile (full, saved, false));

        const auto text = saved.loadFileAsString();
        const auto cut = text.indexOf ("</DEVICEMANGER>");
        ASSERT_GT (cut, 0) << text;
        ASSERT_GT (text.indexOf (cut, "<ARRANGEMENT"), cut) << text;
        ASSERT_TRUE ((files / "cut.vorlet").replaceWithText (text.substring (0, cut + (int) strlen ("</DEVICEMANG"))));
    }

    renameCurrentArrangement ("Edited");
    const auto openProject = a.projectTree;

    struct Case { const char* name; const char* reason; };
    const Case cases[] {
        { "picture.vorlet", "It holds no Vorlet project (its XML is a \"svg\" document)." },
        { "notes.vorlet",   "Its content is not readable XML: the text is not well-formed XML: syntax error (line 1, column 1)." },
        { "cut.vorlet",     "Its content is not readable XML: the text is not well-formed XML: unclosed token (line " },
        { "folder.vorlet",  "It is a folder." },
        { "missing.vorlet", "It does not exist." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = files / c.name;
        setHasUnsavedChanges (true);
        const auto recentBefore = recentFilesText();
        prompts.clear();

        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
        prompts.answerChooser (file);
        EXPECT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::open, false));
        EXPECT_TRUE (pumpUntil ([&] { return ! prompts.messages().empty(); }));

        ASSERT_EQ (prompts.messages().size(), 1u);
        EXPECT_EQ (prompts.messages()[0].title, "Project Load Error");
        EXPECT_TRUE (prompts.messages()[0].text.contains ("\"" + file.getFullPathName() + "\"")) << prompts.messages()[0].text;
        EXPECT_TRUE (prompts.messages()[0].text.contains (c.reason)) << prompts.messages()[0].text;

        EXPECT_EQ (a.projectTree, openProject);
        EXPECT_EQ (currentArrangementName(), "Edited");
        EXPECT_EQ (currentProjectFile(), mine);
        EXPECT_TRUE (hasUnsavedChanges());
        EXPECT_EQ (recentFilesText(), recentBefore);
    }
}

// A "base64:" attribute is decoded by the framework into a block of the size it declares:
// one whose text does not hold that block (a negative size, 2 GB in a few bytes, a size
// that disagrees with its characters) is refused at every door a file comes in by, with
// the file and the reason, and costs nothing: the open project stays, the settings file
// is kept aside and the program starts. A block the program wrote itself reads back.
TEST_F (ApplicationTest, ABlockWhoseTextDoesNotHoldItsDeclaredSizeIsRefusedAtEveryEntryPointAndCostsNothing)
{
    TempFolder files;
    const auto mine = files / "mine.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Mine"), mine, false));

    struct Size { const char* value; const char* reason; };
    const Size sizes[] {
        { "-1.",             "does not start with a count of bytes" },
        { "2147483647.AAAA", "declares 2147483647 bytes of data, but its text holds 3 bytes" },
        { "6.AAAA",          "declares 6 bytes of data, but its text holds 3 bytes" },
    };

    for (auto& size : sizes)
    {
        SCOPED_TRACE (size.value);
        const auto attribute = juce::String ("base64:x=\"") + size.value + "\"";
        const auto write = [&] (const juce::String& name, const juce::String& text)
        {
            const auto file = files / name;
            EXPECT_TRUE (file.replaceWithText (text));
            return file;
        };

        const auto bad = write ("b.vorlet", "<VORLET " + attribute + "/>");
        const auto deep = write ("deep.vorlet", "<VORLET version=\"2.0.3\"><ARRANGEMENTMANAGER><ARRANGEMENT Name=\"Bad\">"
                                                "<SCENE Title=\"s\" " + attribute + "/></ARRANGEMENT></ARRANGEMENTMANAGER></VORLET>");
        const auto preset = write ("p.preset", "<PRESET Name=\"p\"><SCENELIST><SCENE Title=\"s\" " + attribute + "/></SCENELIST></PRESET>");
        const auto device = write ("d.device", "<DEVICE DeviceType=\"" + DeviceTypes::oscInterface + "\" ReceivePort=\"0\" " + attribute + "/>");
        const auto arrangement = write ("a.arrangement", "<ARRANGEMENT Name=\"a\" " + attribute + "/>");

        // The settings file, as the tree of the sidebar is stored in it.
        const auto settingsFile = AppPaths::settingsFile();
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        const auto settingsText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"AgreedToEULA\" val=\"1\"/>\n"
                                  "  <VALUE name=\"SidebarState\"><SIDEBARPANELLIST " + attribute + "/></VALUE>\n</PROPERTIES>\n";
        ASSERT_TRUE (settingsFile.replaceWithText (settingsText, false, false, "\n"));
        for (auto& old : settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Vorlet.settings.unreadable-*"))
            old.deleteFile();

        // At start-up: the settings file is kept aside and the project named on the command
        // line gives an empty project, each told with its path and the reason.
        prompts.clear();
        prompts.answerOkCancel (false);   // the consent question comes again with the defaults
        auto& a = start ("\"" + bad.getFullPathName() + "\"");
        ASSERT_NE (a.mainWindow, nullptr);
        EXPECT_TRUE (a.projectTree.hasType ("VORLET"));
        EXPECT_FALSE (hasCurrentProjectFile());

        const auto kept = settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Vorlet.settings.unreadable-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), settingsText);

        auto messages = prompts.messages();
        ASSERT_EQ (messages.size(), 2u);
        const auto settingsMessage = messages[0].title == "Project Load Error" ? messages[1] : messages[0];
        const auto projectMessage = messages[0].title == "Project Load Error" ? messages[0] : messages[1];
        EXPECT_EQ (settingsMessage.title, VorletApplication::settingsLoadErrorTitle);
        EXPECT_TRUE (settingsMessage.text.contains ("\"" + settingsFile.getFullPathName() + "\"")) << settingsMessage.text;
        EXPECT_TRUE (settingsMessage.text.contains ("The attribute \"base64:x\" ")) << settingsMessage.text;
        EXPECT_TRUE (settingsMessage.text.contains (size.reason)) << settingsMessage.text;
        EXPECT_TRUE (settingsMessage.text.contains ("The file was kept as:\n\"" + kept[0].getFullPathName() + "\"")) << settingsMessage.text;
        EXPECT_EQ (projectMessage.title, "Project Load Error");
        EXPECT_TRUE (projectMessage.text.contains ("\"" + bad.getFullPathName() + "\"")) << projectMessage.text;
        EXPECT_TRUE (projectMessage.text.contains (size.reason)) << projectMessage.text;

        // Through every door of a running program: the open project stays as it was.
        prompts.answerChooser (mine);
        ASSERT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::open, false));
        ASSERT_EQ (currentProjectFile(), mine);
        setHasUnsavedChanges (false);
        const auto openProject = a.projectTree;
        const auto openProjectText = openProject.toXmlString();
        const auto numDevices = DeviceManager::getInstance()->getNumDevices();

        struct Door { const char* name; int command; juce::File file; const char* title; };
        const Door doors[] {
            { "File > Open",                  VorletCommandTarget::open,              bad,         "Project Load Error" },
            { "File > Open, deep in the tree", VorletCommandTarget::open,             deep,        "Project Load Error" },
            { "Load Preset",                  VorletCommandTarget::loadPreset,        preset,      "Could Not Load Preset" },
            { "Import Preset",                VorletCommandTarget::importPreset,      preset,      "Error" },
            { "Load Device",                  VorletCommandTarget::loadDevice,        device,      "Device Load Failed" },
            { "Import Arrangement",           VorletCommandTarget::importArrangement, arrangement, "Arrangement Load Failed" },
        };

        for (auto& door : doors)
        {
            SCOPED_TRACE (door.name);
            prompts.clear();
            prompts.answerChooser (door.file);
            EXPECT_TRUE (a.commandManager.invokeDirectly (door.command, false));

            messages = prompts.messages();
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_EQ (messages[0].title, door.title);
            EXPECT_TRUE (messages[0].text.contains ("\"" + door.file.getFullPathName() + "\"")) << messages[0].text;
            EXPECT_TRUE (messages[0].text.contains (size.reason)) << messages[0].text;

            EXPECT_EQ (a.projectTree, openProject);
            EXPECT_EQ (a.projectTree.toXmlString(), openProjectText);
            EXPECT_EQ (currentProjectFile(), mine);
            EXPECT_EQ (DeviceManager::getInstance()->getNumDevices(), numDevices);
        }

        // What the preset browser lists of the user presets.
        EXPECT_FALSE (Preset::getUserPresetsFolder().getChildFile ("p.preset").exists());
        EXPECT_EQ (Preset::readFromFile (preset), nullptr);
        close();
    }

    // A block the program wrote itself reads back whole, in every kind of file.
    juce::MemoryBlock block;
    for (int i = 0; i < 1000; ++i)
        block.append (&i, 1);

    const std::pair<const char*, const char*> kinds[] { { "*.vorlet", "VORLET" }, { "*.preset", "PRESET" },
                                                         { "*.device", "DEVICE" }, { "*.arrangement", "ARRANGEMENT" } };
    for (auto [pattern, type] : kinds)
    {
        SCOPED_TRACE (pattern);
        juce::ValueTree tree (type);
        tree.appendChild (juce::ValueTree ("NODE", { { "Data", block }, { "Empty", juce::MemoryBlock() } }), nullptr);
        const auto file = files.get().getChildFile ("written").withFileExtension (juce::String (pattern).substring (2));
        ASSERT_TRUE (saveProjectToFile (tree, file, false));

        juce::ValueTree read;
        juce::String problem;
        ASSERT_TRUE (readProjectFile (file, read, pattern, problem)) << problem;
        ASSERT_NE (read.getChild (0)["Data"].getBinaryData(), nullptr);
        EXPECT_EQ (*read.getChild (0)["Data"].getBinaryData(), block);
        ASSERT_NE (read.getChild (0)["Empty"].getBinaryData(), nullptr);
        EXPECT_EQ (read.getChild (0)["Empty"].getBinaryData()->getSize(), 0u);
    }
}

// Handed a file it cannot read, the program opens an empty project, as it always has, and
// now says why: on the first launch's command line and from a second launch.
TEST_F (ApplicationTest, AnUnreadableFileOnTheCommandLineGivesAnEmptyProjectAndSaysWhy)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto picture = files / "picture.vorlet";
    ASSERT_TRUE (picture.replaceWithText (svgText));

    auto& a = start ("\"" + picture.getFullPathName() + "\"");
    ASSERT_NE (a.mainWindow, nullptr);
    EXPECT_TRUE (a.projectTree.hasType ("VORLET"));
    EXPECT_FALSE (hasCurrentProjectFile());

    ASSERT_EQ (prompts.messages().size(), 1u);
    const auto message = prompts.messages()[0];
    EXPECT_EQ (message.title, "Project Load Error");
    EXPECT_TRUE (message.text.contains ("\"" + picture.getFullPathName() + "\"")) << message.text;
    EXPECT_TRUE (message.text.contains ("It holds no Vorlet project")) << message.text;
    EXPECT_TRUE (message.text.endsWith ("An empty project was opened instead.")) << message.text;
}

TEST_F (ApplicationTest, ASecondLaunchHandingOverAnUnreadableFileGivesAnEmptyProjectAndSaysWhy)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto mine = files / "mine.vorlet";
    const auto picture = files / "picture.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Mine"), mine, false));
    ASSERT_TRUE (picture.replaceWithText (svgText));
    const auto pictureBefore = picture.loadFileAsString();

    RunningInstance instance;
    ASSERT_TRUE (instance.started);
    auto& a = start (mine.getFullPathName());
    ASSERT_EQ (currentArrangementName(), "Mine");
    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);

    launchAgainWith (picture, home.get());

    ASSERT_TRUE (pumpUntil ([&] { return ! prompts.messages().empty(); }, 10000));
    const auto message = prompts.messages()[0];
    EXPECT_EQ (message.title, "Project Load Error");
    EXPECT_TRUE (message.text.contains ("\"" + picture.getFullPathName() + "\"")) << message.text;
    EXPECT_TRUE (message.text.contains ("It holds no Vorlet project")) << message.text;
    EXPECT_TRUE (message.text.endsWith ("An empty project was opened instead.")) << message.text;

    EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 1u);
    EXPECT_NE (currentArrangementName(), "Mine");
    EXPECT_TRUE (a.projectTree.hasType ("VORLET"));
    EXPECT_NE (a.mainWindow, nullptr);
    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_EQ (picture.loadFileAsString(), pictureBefore);

    close();
}

// The main window's title names the project's file from the moment it is shown: after a
// start with a file and after each hand-over, as after a save; an empty project in place
// of an unreadable file has no file to name.
TEST_F (ApplicationTest, TheTitleNamesTheProjectsFileFromTheStartAndAfterEachHandOver)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto show = files / "show one.vorlet";
    const auto other = files / "other.vlt";
    const auto picture = files / "picture.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Show"), show, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));
    ASSERT_TRUE (picture.replaceWithText (svgText));

    auto& a = start (show.getFullPathName());
    pump (100);   // what the load posted is part of the load
    EXPECT_EQ (a.mainWindow->getName(), "[show one.vorlet]");
    EXPECT_FALSE (hasUnsavedChanges());

    struct Step { juce::File file; const char* title; };
    for (auto& step : { Step { other, "[other.vlt]" }, Step { picture, "Vorlet" }, Step { show, "[show one.vorlet]" } })
    {
        SCOPED_TRACE (step.file.getFileName());
        a.anotherInstanceStarted (step.file.getFullPathName());
        pump (100);
        EXPECT_EQ (a.mainWindow->getName(), juce::String (step.title));
        EXPECT_FALSE (hasUnsavedChanges());
    }
    EXPECT_EQ (prompts.messages().size(), 1u) << "the picture's";
}

// A project edited, then replaced by a file answered "Don't Save" (handed over by a second
// launch, or chosen through File > Open): nobody has touched the file's project, so the
// next hand-over and Quit ask nothing.
TEST_F (ApplicationTest, AProjectLoadedAfterDontSaveCountsAsSavedSoTheNextHandOverAndQuitAskNothing)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto first = files / "first.vorlet";
    const auto second = files / "second.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "First"), first, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Second"), second, false));
    auto& a = start();

    struct Road { const char* name; std::function<void()> open; };
    const Road roads[] {
        { "a later launch's file", [&] { a.anotherInstanceStarted (first.getFullPathName()); } },
        { "File > Open",           [&]
          {
              prompts.answerChooser (first);
              a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
          } },
    };

    for (auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        renameCurrentArrangement ("Edited before " + juce::String (road.name));
        ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));   // the edit's message has come
        prompts.clear();

        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
        road.open();
        ASSERT_TRUE (pumpUntil ([] { return currentArrangementName() == "First"; }));
        EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 1u);
        pump (100);
        EXPECT_FALSE (hasUnsavedChanges());
        EXPECT_EQ (a.mainWindow->getName(), "[first.vorlet]");

        a.anotherInstanceStarted (second.getFullPathName());
        EXPECT_EQ (currentArrangementName(), "Second");
        EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 1u) << "the next hand-over asked";
    }

    prompts.clear();
    a.systemRequestedQuit();
    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
    EXPECT_EQ (prompts.numShown(), 0u) << "Quit asked";
}

// A device given another type reloads the project shown with that change: an edit, which
// the title shows and Quit asks about, even in a project just saved.
TEST_F (ApplicationTest, ADeviceGivenAnotherTypeIsAnEditOfTheProjectShown)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "show.vorlet";
    auto tree = project ("2.0.3", "Show");
    juce::ValueTree devices ("DEVICEMANGER");
    devices.appendChild (oscDevice (7), nullptr);
    tree.appendChild (devices, nullptr);
    ASSERT_TRUE (saveProjectToFile (tree, file, false));

    auto& a = start (file.getFullPathName());
    pump (100);
    ASSERT_FALSE (hasUnsavedChanges());

    DeviceManager::getInstance()->changeDeviceType (7, DeviceTypes::midiInterface);
    pump (100);
    EXPECT_EQ (DeviceManager::findDeviceTree (a.projectTree.getChildWithName ("DEVICEMANGER"), 7)["DeviceType"].toString(),
               DeviceTypes::midiInterface);
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (a.mainWindow->getName(), "[show.vorlet] *");

    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    a.systemRequestedQuit();
    pump (100);
    EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 1u);
    EXPECT_EQ (a.stopRequests, 0);
}

// A click on the tile of the device that is current already changes nothing of the
// project: its page shows again, and the title keeps no "*" (so the next hand-over, Open
// and Quit ask nothing). A click on another device's tile chooses that device: an edit.
TEST_F (ApplicationTest, AClickOnTheCurrentDevicesTileShowsItsPageAndLeavesTheProjectUnedited)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "show.vorlet";
    auto tree = project ("2.0.3", "Show");
    juce::ValueTree devices ("DEVICEMANGER", { { "CurrentDevice", 0 } });
    devices.appendChild (oscDevice (7), nullptr);
    devices.appendChild (oscDevice (8), nullptr);
    tree.appendChild (devices, nullptr);
    ASSERT_TRUE (saveProjectToFile (tree, file, false));

    auto& a = start (file.getFullPathName());
    auto* panel = findChildOfType<DeviceManagerComponent> (*a.mainWindow);
    ASSERT_NE (panel, nullptr);
    auto& grid = panel->deviceComponentContainer;
    ASSERT_TRUE (pumpUntil ([&] { return grid.tiles.size() == 2; }));
    ASSERT_TRUE (deliverMessagesPostedSoFar());   // what the load posted is part of the load
    const auto list = DeviceManager::getInstance()->getDeviceListTree();
    ASSERT_EQ ((int) list["CurrentDevice"], 0);
    ASSERT_FALSE (hasUnsavedChanges());
    auto* inspector = InspectorContainerComponent::getInstance();

    const auto click = [] (juce::Component& tile)
    {
        const juce::Point<float> at (40.0f, 40.0f);
        const auto now = juce::Time::getCurrentTime();
        tile.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &tile, &tile, now, at, now, 1, false));
    };

    struct Step { const char* what; int tile; bool edited; };
    for (auto& step : { Step { "the current device's tile", 0, false },
                        Step { "the same tile again, its page replaced meanwhile", 0, false },
                        Step { "another device's tile", 1, true } })
    {
        SCOPED_TRACE (step.what);
        inspector->clearInspector();
        auto* tile = dynamic_cast<DeviceComponent*> (grid.tiles[step.tile]);
        ASSERT_NE (tile, nullptr);

        click (*tile);
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        EXPECT_EQ (inspector->getCurrentInspectable(), dynamic_cast<Inspectable*> (tile)) << "its page shows";
        EXPECT_EQ ((int) list["CurrentDevice"], step.tile);
        EXPECT_EQ (hasUnsavedChanges(), step.edited);
        EXPECT_EQ (a.mainWindow->getName(), step.edited ? "[show.vorlet] *" : "[show.vorlet]");
    }
}

// A preset loaded through the glove-type dialog into a project whose glove takes the
// preset's glove: the dialog's click closes it before the load goes on, the load ends in
// the project it began in, and the posture-name question comes without a modal loop.
// While it is open a second launch hands another project over, or a remote "/scene 2"
// switch comes and the program is asked to end: nothing touches the deleted dialog (the
// address-sanitizer build runs this too), and the project handed over gets nothing of the
// preset (no device, no scene, no message) and stays unedited.
TEST_F (ApplicationTest, APresetLoadsQuestionOpenAtAHandOverOrAnEndingLeavesTheNextProjectAlone)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto shown = files / "a.vorlet";
    const auto other = files / "other.vorlet";
    const auto presetFile = files / "glove and device.preset";

    auto tree = project ("2.0.3", "Show");
    auto show = tree.getChildWithName ("ARRANGEMENTMANAGER").getChild (0);
    show.setProperty ("CurrentScene", 0, nullptr);
    for (auto title : { "Opening", "Finale" })
        show.appendChild (juce::ValueTree ("SCENE", { { "Title", title } }), nullptr);
    juce::ValueTree devices ("DEVICEMANGER");
    devices.appendChild (juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::pexaGloveV2 }, { "DeviceUniqueId", 7 },
                                                      { "Hand", 1 }, { "UserDeviceName", "Stage Glove" } }), nullptr);
    tree.appendChild (devices, nullptr);
    ASSERT_TRUE (saveProjectToFile (tree, shown, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));

    juce::ValueTree preset ("PRESET", { { "Name", "Glove And Device" } });
    juce::ValueTree presetScenes ("SCENELIST"), presetDevices ("DEVICELIST");
    presetScenes.appendChild (juce::ValueTree ("SCENE", { { "Title", "Any" } }), nullptr);
    presetDevices.appendChild (juce::ValueTree ("DEVICE", { { "DeviceType", DeviceTypes::genericPexaGlove }, { "DeviceUniqueId", 1 },
                                                            { "Hand", 1 }, { "PostureName1", "Fist" } }), nullptr);
    presetDevices.appendChild (oscDevice (2).setProperty ("UserDeviceName", "Preset Device", nullptr), nullptr);
    preset.appendChild (presetScenes, nullptr);
    preset.appendChild (presetDevices, nullptr);
    ASSERT_TRUE (saveProjectToFile (preset, presetFile, false));

    // The load's device checks wait on the test's clock: each is run once the question is answered.
    std::vector<std::function<void()>> checks;
    Preset::setDelayedCallForTesting ([&] (int, std::function<void()> check) { checks.push_back (std::move (check)); });
    ScopeExit realClock ([] { Preset::setDelayedCallForTesting ({}); });

    struct Case { const char* name; bool ending; };
    for (auto& c : { Case { "a hand-over", false }, Case { "a remote scene switch, then an ending", true } })
    {
        SCOPED_TRACE (c.name);
        prompts.clear();
        checks.clear();
        auto& a = start (shown.getFullPathName());
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        ASSERT_FALSE (hasUnsavedChanges());

        prompts.answerChooser (presetFile);
        a.commandManager.invokeDirectly (VorletCommandTarget::loadPreset, false);
        GloveTypeSelectionComponent* selector = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (auto* window : DialogWindowManager::getInstance()->getOpenWindows())
                if (window != nullptr && (selector = findChildOfType<GloveTypeSelectionComponent> (*window)) != nullptr)
                    return true;
            return false;
        }));
        juce::Component::SafePointer<juce::Component> dialog (selector->getTopLevelComponent());

        // The project the load ended in is edited: the hand-over asks, and is answered Don't Save.
        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
        prompts.answerOkCancel (true);   // "Yes" to the posture names
        prompts.whileNextQuestionShown ([&]
        {
            if (c.ending)
            {
                juce::OSCSender remote;
                ASSERT_TRUE (remote.connect ("127.0.0.1", oscControlPort));
                ASSERT_TRUE (remote.send ("/scene", 2));
                EXPECT_TRUE (pumpUntil ([] { return ArrangementManager::getInstance()->getCurrentArrangement().getCurrentActiveScene() == 1; }));
            }
            else
            {
                a.anotherInstanceStarted (other.getFullPathName());
            }

            // The dialog the choice came from is gone before the question is answered.
            EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
            if (c.ending)
                a.endOnSignal (SIGTERM);
        });

        selector->buttons[0]->triggerClick();   // "Pexa Glove (current)", from the message loop as a click is
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1; }));
        EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Import Posture names?");
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        for (size_t i = 0; i < checks.size(); ++i)
            checks[i]();
        ASSERT_TRUE (deliverMessagesPostedSoFar());

        if (c.ending)
        {
            EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; })) << "the ending goes on";
        }
        else
        {
            EXPECT_EQ (currentArrangementName(), "Other");
            EXPECT_EQ (DeviceManager::getInstance()->getDeviceListTree().getNumChildren(), 0) << "no device of the preset";
            for (const auto& scene : ArrangementManager::getInstance()->getCurrentArrangement().getValueTree())
                EXPECT_NE (scene["Title"].toString(), "Glove And Device") << "no scene of the preset";
            for (auto& message : prompts.messages())
                EXPECT_NE (message.title, "Could Not Load Preset");
            EXPECT_FALSE (hasUnsavedChanges());
            EXPECT_EQ (a.mainWindow->getName(), "[other.vorlet]");
        }
        close();
    }
}

// File > Open's chooser dismissed by the user says the load read nothing; the same chooser
// closed because a second launch handed a project over meanwhile says nothing over that
// load, and the file picked in it goes nowhere.
TEST_F (ApplicationTest, AnOpenChooserClosedByAHandOverSaysNothingWhileTheUsersCancelSaysTheLoadFailed)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto handed = files / "handed.vorlet";
    const auto picked = files / "picked.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Handed Over"), handed, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Picked"), picked, false));
    auto& a = start();
    const auto before = currentArrangementName();

    struct Case { const char* name; bool handOver; };
    for (auto& c : { Case { "the user's Cancel", false }, Case { "a hand-over meanwhile", true } })
    {
        SCOPED_TRACE (c.name);
        prompts.clear();
        if (c.handOver)
        {
            prompts.whileNextChooserShown ([&] { a.anotherInstanceStarted (handed.getFullPathName()); });
            prompts.answerChooser (picked);
        }
        else
        {
            prompts.answerChooser ({});
        }

        a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
        pump (100);
        ASSERT_EQ (prompts.shownOfKind ("openChooser").size(), 1u);

        if (c.handOver)
        {
            EXPECT_TRUE (prompts.messages().empty()) << prompts.messages()[0].title;
            EXPECT_EQ (currentArrangementName(), "Handed Over");
            EXPECT_EQ (currentProjectFile(), handed);
        }
        else
        {
            ASSERT_EQ (prompts.messages().size(), 1u);
            EXPECT_EQ (prompts.messages()[0].title, "Project Load Error");
            EXPECT_EQ (currentArrangementName(), before);
        }
    }
}

// A remote "/arrangement 2" while "Project Version Conflict" of a handed-over file is open:
// the switch is no load, the question stays, and its answer acts on its own load (OK shows
// the handed-over project, Cancel leaves the one shown, switched); the file of the project
// shown before is never written.
TEST_F (ApplicationTest, ARemoteArrangementSwitchLeavesALoadsQuestionOpenAndItsAnswerActsOnItsOwnLoad)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto show = files / "show.vorlet";
    const auto newer = files / "newer.vorlet";
    auto tree = project ("2.0.3", "Show");
    auto arrangements = tree.getChildWithName ("ARRANGEMENTMANAGER");
    arrangements.appendChild (juce::ValueTree ("ARRANGEMENT", { { "Name", "Second" } }), nullptr);
    for (auto arrangement : arrangements)
        arrangement.appendChild (juce::ValueTree ("SCENE", { { "Title", "Scene" } }), nullptr);
    ASSERT_TRUE (saveProjectToFile (tree, show, false));
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0", "Future"), newer, false));
    const auto showText = show.loadFileAsString();

    for (const bool ok : { false, true })
    {
        SCOPED_TRACE (ok ? "OK" : "Cancel");
        prompts.clear();
        auto& a = start (show.getFullPathName());
        ASSERT_EQ (currentArrangementName(), "Show");

        bool switched = false;
        prompts.answerOkCancel (ok);
        prompts.whileNextQuestionShown ([&]
        {
            juce::OSCSender remote;
            ASSERT_TRUE (remote.connect ("127.0.0.1", oscControlPort));
            ASSERT_TRUE (remote.send ("/arrangement", 2));
            switched = pumpUntil ([] { return currentArrangementName() == "Second"; });
        });
        a.anotherInstanceStarted (newer.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1u; }));
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        EXPECT_TRUE (switched);
        EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Project Version Conflict");

        if (ok)
        {
            EXPECT_TRUE (pumpUntil ([] { return currentArrangementName() == "Future"; }));
            EXPECT_EQ (currentProjectFile(), newer);
        }
        else
        {
            EXPECT_EQ (currentArrangementName(), "Second");
            EXPECT_EQ (currentProjectFile(), show);
        }
        EXPECT_EQ (show.loadFileAsString(), showText);
        close();
    }
}

// "Save" to a load's question about a project that has no file opens Save As; a second
// launch hands another project over while that chooser is open. Once the handed-over
// project is shown, the chooser closes as dismissed and the file picked in it is never
// written; answered before, it saves the project it was asked about, still shown, into
// the file picked. Either way the load it belonged to goes no further (its project is
// never shown, "File Saved!" is not said) and the handed-over project is shown.
TEST_F (ApplicationTest, TheSaveAsChooserOfALoadGivenUpSavesOnlyTheProjectItWasAskedAbout)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto wanted = files / "wanted.vorlet";
    const auto handed = files / "handed.vorlet";
    const auto picked = files / "picked.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Wanted"), wanted, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Handed Over"), handed, false));

    for (const bool shownFirst : { true, false })
    {
        SCOPED_TRACE (shownFirst ? "the handed-over project shown first" : "the chooser answered first");
        prompts.clear();
        picked.deleteFile();
        auto& a = start();
        ASSERT_FALSE (hasCurrentProjectFile());
        renameCurrentArrangement ("Untitled edited");
        ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));

        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);       // the first load's: Save As
        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);   // the hand-over's
        bool handedShown = false;
        prompts.whileNextChooserShown ([&]
        {
            a.anotherInstanceStarted (handed.getFullPathName());
            if (shownFirst)
                handedShown = pumpUntil ([] { return currentArrangementName() == "Handed Over"; });
        });
        prompts.answerChooser (picked);
        a.anotherInstanceStarted (wanted.getFullPathName());

        ASSERT_TRUE (pumpUntil ([] { return currentArrangementName() == "Handed Over"; }));
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        EXPECT_EQ (handedShown, shownFirst);
        EXPECT_EQ (prompts.shownOfKind ("saveChooser").size(), 1u);
        EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 2u);
        for (auto& message : prompts.messages())
            EXPECT_NE (message.title, "File Saved!");
        EXPECT_EQ (currentProjectFile(), handed);

        if (shownFirst)
        {
            EXPECT_FALSE (picked.exists());
        }
        else
        {
            juce::ValueTree saved;
            ASSERT_TRUE (readProjectFile (picked, saved, "*.vorlet"));
            EXPECT_EQ (saved.getChildWithName ("ARRANGEMENTMANAGER").getChild (0)["Name"].toString(), "Untitled edited");
        }
        close();
    }
}

//==============================================================================
// A load inside a load. A question of a load (unsaved changes, the version) holds that
// load: a later load gives it up, the question closes as Cancel, and whatever it was then
// answered does nothing. A Cancel leaves only what its own load would have changed, which
// is nothing, as a load changes nothing before its project is shown.
namespace
{
    juce::ValueTree projectWithADevice (const juce::String& arrangementName)
    {
        auto tree = project ("2.0.3", arrangementName);
        juce::ValueTree devices ("DEVICEMANGER");
        devices.appendChild (oscDevice (7), nullptr);
        tree.appendChild (devices, nullptr);
        return tree;
    }
}

// Steps of the issue: a.vorlet open and edited; a file saved by a newer version comes
// (handed over by a second launch, File > Open, Open Recent), "Don't Save": "Project
// Version Conflict" is up; another load comes meanwhile (a second launch handing over
// other.vorlet, File > Open of it, New Project), "Don't Save" to its own question; then the
// version question's answer. The later load is shown with its own file in the title, the
// version question's answer does nothing, the program goes on, and Save writes the
// project shown to its own file: a.vorlet keeps its content byte for byte.
TEST_F (ApplicationTest, ALoadDuringTheVersionQuestionOfAnotherGivesThatOneUpAndSaveWritesOnlyItsOwnFile)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto aFile = files / "a.vorlet";
    const auto newer = files / "newer.vorlet";
    const auto other = files / "other.vorlet";
    const auto fresh = files / "fresh.vorlet";
    ASSERT_TRUE (saveProjectToFile (projectWithADevice ("A"), aFile, false));
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0", "Future"), newer, false));
    const auto aText = aFile.loadFileAsString();
    const auto newerText = newer.loadFileAsString();

    RunningInstance instance;
    ASSERT_TRUE (instance.started);
    auto& a = start (aFile.getFullPathName());
    ASSERT_EQ (currentArrangementName(), "A");

    struct Road { const char* name; std::function<void()> open; };
    const Road firstLoads[] {
        { "a second launch", [&] { launchAgainWith (newer, home.get()); } },
        { "File > Open", [&]
          {
              prompts.answerChooser (newer);
              a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
          } },
        { "Open Recent", [&]
          {
              addToRecentFiles (newer);   // first in the list
              a.commandTarget->menuItemSelected (VorletCommandTarget::recentFilesMenuBaseId, 0);
          } },
    };
    const Road laterLoads[] {
        { "a second launch", [&] { launchAgainWith (other, home.get()); } },
        { "File > Open", [&]
          {
              prompts.answerChooser (other);
              a.commandManager.invokeDirectly (VorletCommandTarget::open, false);
          } },
        { "New Project", [&] { a.commandManager.invokeDirectly (VorletCommandTarget::newProject, false); } },
    };

    for (auto& first : firstLoads)
    {
        for (auto& later : laterLoads)
        {
            for (const bool ok : { false, true })
            {
                SCOPED_TRACE (juce::String (first.name) + ", then " + later.name + ", then " + (ok ? "OK" : "Cancel"));
                ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));
                fresh.deleteFile();
                const auto otherText = other.loadFileAsString();

                // a.vorlet open and edited.
                ASSERT_TRUE (a.openProjectFile (aFile));
                renameCurrentArrangement ("A edited");
                ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));
                prompts.clear();

                // "Don't Save" to each load's question; the version question is answered
                // once the later load has been shown beneath it.
                const bool laterIsNew = juce::String (later.name) == "New Project";
                prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
                prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
                prompts.answerOkCancel (ok);
                bool laterShown = false;
                prompts.whileNextQuestionShown ([&]
                {
                    later.open();
                    laterShown = pumpUntil ([&]
                    {
                        return laterIsNew ? a.mainWindow->getName() == "[Untitled Project] *"
                                          : currentArrangementName() == "Other";
                    }, 20000);
                });

                first.open();
                ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1u; }, 20000));
                pump (100);
                EXPECT_TRUE (laterShown);

                // The later load is shown, with its own file (or none) in the title.
                EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Project Version Conflict");
                EXPECT_EQ (prompts.shownOfKind ("saveQuestion").size(), 2u);
                EXPECT_NE (currentArrangementName(), "Future");
                if (laterIsNew)
                {
                    EXPECT_FALSE (hasCurrentProjectFile());
                    EXPECT_EQ (a.mainWindow->getName(), "[Untitled Project] *");
                }
                else
                {
                    EXPECT_EQ (currentArrangementName(), "Other");
                    EXPECT_EQ (currentProjectFile(), other);
                    EXPECT_EQ (a.mainWindow->getName(), "[other.vorlet]");
                    EXPECT_FALSE (hasUnsavedChanges());
                }

                // The program goes on.
                EXPECT_EQ (a.stopRequests, 0);
                EXPECT_TRUE (DeviceManager::getInstance()->isRunning());
                ASSERT_NE (a.mainWindow, nullptr);

                // Save writes the project shown into its own file, and nothing else.
                if (laterIsNew)
                {
                    prompts.answerChooser (fresh);
                }
                else
                {
                    renameCurrentArrangement ("Other edited");
                    ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));
                }
                EXPECT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::save, false));
                EXPECT_FALSE (hasUnsavedChanges());
                EXPECT_EQ (aFile.loadFileAsString(), aText) << "a.vorlet was written";
                EXPECT_EQ (newer.loadFileAsString(), newerText);
                if (laterIsNew)
                {
                    EXPECT_TRUE (fresh.existsAsFile());
                    EXPECT_EQ (currentProjectFile(), fresh);
                }
                else
                {
                    EXPECT_NE (other.loadFileAsString(), otherText);
                    EXPECT_TRUE (other.loadFileAsString().contains ("Other edited"));
                }
                EXPECT_TRUE (prompts.messages().empty()) << prompts.messages()[0].title;
                if (HasFatalFailure())
                    return;
            }
        }
    }

    close();
}

// The version question of the project the program was started with, Cancel or OK, after a
// second launch handed over another project meanwhile: the hand-over gave that question
// up, so neither answer ends the program or brings back the first file; Save writes the
// handed-over project into its own file. Without a hand-over, Cancel ends the program and
// OK opens the file agreed to.
TEST_F (ApplicationTest, TheStartUpsVersionQuestionIsGivenUpByAHandOverAndItsAnswerActsOnlyOnItsOwnFile)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto newer = files / "newer.vorlet";
    const auto other = files / "other.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0", "Future"), newer, false));
    const auto newerText = newer.loadFileAsString();

    for (const bool handOver : { false, true })
    {
        for (const bool ok : { false, true })
        {
            SCOPED_TRACE (juce::String (handOver ? "a hand-over, then " : "") + (ok ? "OK" : "Cancel"));
            ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));
            prompts.clear();
            resetProjectFileStateForTesting();

            RunningInstance instance;
            ASSERT_TRUE (instance.started);
            prompts.answerOkCancel (ok);
            bool handedOver = false;
            if (handOver)
                prompts.whileNextQuestionShown ([&]
                {
                    launchAgainWith (other, home.get());
                    handedOver = pumpUntil ([] { return currentArrangementName() == "Other"; }, 20000);
                });

            auto& a = start (newer.getFullPathName());

            // The start-up went on with an empty project beneath the question.
            ASSERT_NE (a.mainWindow, nullptr);
            EXPECT_FALSE (hasCurrentProjectFile());
            ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("okCancel").size() == 1u; }, 20000));
            pump (100);
            EXPECT_EQ (prompts.shownOfKind ("okCancel")[0].title, "Project Version Conflict");

            if (handOver)
            {
                EXPECT_TRUE (handedOver);
                EXPECT_EQ (a.stopRequests, 0) << "the program ended";
                EXPECT_TRUE (DeviceManager::getInstance()->isRunning());
                EXPECT_EQ (currentArrangementName(), "Other");
                EXPECT_EQ (currentProjectFile(), other);
                EXPECT_EQ (a.mainWindow->getName(), "[other.vorlet]");

                renameCurrentArrangement ("Other edited");
                ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));
                EXPECT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::save, false));
                EXPECT_TRUE (other.loadFileAsString().contains ("Other edited"));
            }
            else if (ok)
            {
                EXPECT_EQ (a.stopRequests, 0);
                EXPECT_EQ (currentArrangementName(), "Future");
                EXPECT_EQ (currentProjectFile(), newer);
                EXPECT_EQ (a.mainWindow->getName(), "[newer.vorlet]");
            }
            else
            {
                EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
                EXPECT_FALSE (DeviceManager::getInstance()->isRunning());
            }
            if (! ok || handOver)
            {
                EXPECT_EQ (newer.loadFileAsString(), newerText);
            }

            close();
        }
    }
}

//==============================================================================
namespace
{
    class ApplicationOnScreenTest : private OnProcessDisplay, public ApplicationTest {};

    /** The message box on the desktop, if one is there. */
    juce::AlertWindow* findMessageBox()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return box;
        return nullptr;
    }
}

// The message about a project that cannot be read, given on the command line or by a second
// launch, is a real box above the main window (not beneath it, where it held every click
// unseen), and it gives the reader's own reason: here a FIFO, which is also never opened
// for reading in a way that could wait for a writer.
TEST_F (ApplicationOnScreenTest, AnUnreadableProjectAtStartUpOrFromASecondLaunchIsToldAboveTheMainWindow)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    seedAnsweredSettings();
    TempFolder files;
    const auto fifo = files / "x.vorlet";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // JUCE's own boxes, as the program shows them.
    UserPrompts::setForTesting (nullptr);
    auto& a = start (fifo.getFullPathName());

    for (const bool secondLaunch : { false, true })
    {
        SCOPED_TRACE (secondLaunch ? "a second launch" : "the command line");
        if (secondLaunch)
            a.anotherInstanceStarted (fifo.getFullPathName());

        ASSERT_NE (a.mainWindow, nullptr);
        auto& window = *a.mainWindow;
        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            box = findMessageBox();
            return box != nullptr && ProcessDisplay::isOnScreen (*box) && ProcessDisplay::isOnScreen (window);
        }, 20000));

        EXPECT_EQ (box->getName(), "Project Load Error");
        EXPECT_TRUE (box->getDescription().contains ("\"" + fifo.getFullPathName() + "\"")) << box->getDescription();
        EXPECT_TRUE (box->getDescription().contains ("It is not a regular file (a pipe or FIFO).")) << box->getDescription();
        EXPECT_TRUE (box->getDescription().contains ("An empty project was opened instead.")) << box->getDescription();
        EXPECT_TRUE (ProcessDisplay::isAbove (*box, window)) << "the box lies beneath the main window";
        EXPECT_TRUE (box->isCurrentlyModal());

        box->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([] { return findMessageBox() == nullptr; }, 10000));
    }

    UserPrompts::setForTesting (&prompts);
}

// Windows open when a second launch hands a project over: the Associated Files viewer,
// which edits the shown project's arrangements, closes with the load; a window about no
// project stays open above the new main window it blocks (not beneath it, where the main
// window took no click and the program looked stuck), and its button takes the click.
TEST_F (ApplicationOnScreenTest, AHandOverClosesTheOldProjectsWindowsAndKeepsAnyOtherAboveTheNewMainWindow)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    seedAnsweredSettings();
    TempFolder files;
    const auto file = files / "next.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Next"), file, false));

    UserPrompts::setForTesting (nullptr);   // JUCE's own windows
    ScopeExit scripted ([this] { UserPrompts::setForTesting (&prompts); });
    auto& a = start();
    ASSERT_NE (a.mainWindow, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ProcessDisplay::isOnScreen (*a.mainWindow); }));

    int clicks = 0;
    auto* button = new juce::TextButton ("Press");
    button->setSize (240, 120);
    button->onClick = [&] { ++clicks; };
    juce::Component::SafePointer<juce::Component> other (
        DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Other Window", button));
    juce::Component::SafePointer<juce::Component> viewer (
        AssociatedFilesViewerComponent::open ({}, AssociatedFilesViewerComponent::Binding::followsCurrentArrangement));
    ASSERT_NE (other, nullptr);
    ASSERT_NE (viewer, nullptr);
    ScopeExit closeOther ([&] { if (other != nullptr) other->exitModalState (0); });
    ASSERT_TRUE (pumpUntil ([&] { return ProcessDisplay::isOnScreen (*other) && ProcessDisplay::isOnScreen (*viewer); }));

    a.anotherInstanceStarted (file.getFullPathName());
    ASSERT_EQ (currentArrangementName(), "Next");
    ASSERT_NE (a.mainWindow, nullptr);
    auto& window = *a.mainWindow;

    EXPECT_TRUE (pumpUntil ([&] { return viewer == nullptr; })) << "the viewer of the old project stayed open";
    ASSERT_TRUE (pumpUntil ([&] { return ProcessDisplay::isOnScreen (window); }));
    ASSERT_NE (other, nullptr) << "a window about no project closed";
    EXPECT_TRUE (pumpUntil ([&] { return ProcessDisplay::isAbove (*other, window); })) << "the window lies beneath the main window";

    juce::Component::SafePointer<juce::Component> pressed (button);
    ASSERT_NE (pressed, nullptr);
    ModalSteps::click (*pressed);
    EXPECT_TRUE (pumpUntil ([&] { return clicks == 1; })) << "the click did not reach the window on top";
}

// The same with the program's own boxes: a load's questions are asked without a modal loop
// (the call that asked returns with the box up), and a later load closes the box of the
// load it gives up; what that box is then answered with goes nowhere.
TEST_F (ApplicationOnScreenTest, ALaterLoadClosesTheQuestionOfTheLoadItGivesUp)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    seedAnsweredSettings();
    TempFolder files;
    const auto aFile = files / "a.vorlet";
    const auto newer = files / "newer.vorlet";
    const auto other = files / "other.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "A"), aFile, false));
    ASSERT_TRUE (saveProjectToFile (project ("9.0.0", "Future"), newer, false));
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));
    const auto aText = aFile.loadFileAsString();

    UserPrompts::setForTesting (nullptr);   // JUCE's own windows
    ScopeExit scripted ([this] { UserPrompts::setForTesting (&prompts); });
    auto& a = start (aFile.getFullPathName());
    ASSERT_NE (a.mainWindow, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ProcessDisplay::isOnScreen (*a.mainWindow); }));
    renameCurrentArrangement ("A edited");
    ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));

    // The box of that name on the screen, if one is there.
    juce::Component::SafePointer<juce::AlertWindow> box;
    auto boxUp = [&] (const juce::String& name)
    {
        box = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                if (b->getName() == name && b->isCurrentlyModal() && ProcessDisplay::isOnScreen (*b))
                    box = b;
        return box != nullptr;
    };

    // The file of a newer version, "Don't Save" (the box's second button).
    a.anotherInstanceStarted (newer.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return boxUp ("Load Project"); }, 20000));
    box->exitModalState (2);
    ASSERT_TRUE (pumpUntil ([&] { return boxUp ("Project Version Conflict"); }, 20000));
    auto versionBox = box;
    EXPECT_EQ (currentArrangementName(), "A edited");

    // Another hand-over meanwhile: the version question goes, and that load's own
    // question about the project shown comes.
    a.anotherInstanceStarted (other.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return versionBox == nullptr; }, 20000)) << "the question of the load given up stayed up";
    ASSERT_TRUE (pumpUntil ([&] { return boxUp ("Load Project"); }, 20000));
    box->exitModalState (2);
    ASSERT_TRUE (pumpUntil ([] { return currentArrangementName() == "Other"; }, 20000));
    pump (200);

    EXPECT_FALSE (boxUp ("Project Version Conflict"));
    EXPECT_EQ (a.mainWindow->getName(), "[other.vorlet]");
    EXPECT_EQ (currentProjectFile(), other);
    EXPECT_EQ (a.stopRequests, 0);

    renameCurrentArrangement ("Other edited");
    ASSERT_TRUE (pumpUntil ([] { return hasUnsavedChanges(); }));
    EXPECT_TRUE (a.commandManager.invokeDirectly (VorletCommandTarget::save, false));
    EXPECT_TRUE (other.loadFileAsString().contains ("Other edited"));
    EXPECT_EQ (aFile.loadFileAsString(), aText);
}

//==============================================================================
// A save that fails (a full disk, a read-only one) says which file and the system's
// reason, whichever road it came by, and leaves the old file and the unsaved mark.
TEST_F (ApplicationTest, AFailedSaveSaysWhichFileAndWhyAndKeepsTheOldFileAndTheUnsavedMark)
{
    seedAnsweredSettings();

    // Where a small disk cannot be mounted, a file-size limit stands in for the full disk
    // and a folder without write permission for the read-only one (which binds only a
    // user other than root).
    SmallDisk fullDisk (64), readOnlyDisk (64);
    TempFolder fallback;
    const bool mounted = fullDisk.isMounted() && readOnlyDisk.isMounted();
    if (! mounted)
        std::cerr << "[ note ] " << fullDisk.why() << "; a file-size limit and folder permissions stand in" << std::endl;

    struct Place
    {
        const char* name;
        juce::File folder;
        std::function<bool()> startFailing;                      // false: this place cannot fail here
        std::function<void (const std::function<void()>&)> whileFailing;
        const char* reason;
    };

    const auto readOnlyFolder = mounted ? readOnlyDisk.folder() : fallback / "read-only";
    const auto fullFolder = mounted ? fullDisk.folder() : fallback / "full";
    readOnlyFolder.createDirectory();
    fullFolder.createDirectory();
    const auto runAsIs = [] (const std::function<void()>& save) { save(); };

    const Place places[] {
        { "full disk", fullFolder, [] { return true; },
          mounted ? std::function<void (const std::function<void()>&)> (runAsIs)
                  : [] (const std::function<void()>& save) { ScopedFileSizeLimit limit (4096); save(); },
          mounted ? "No space left on device" : "File too large" },
        { "read-only disk", readOnlyFolder,
          [&] { return mounted ? readOnlyDisk.makeReadOnly() : (::geteuid() != 0 && readOnlyFolder.setReadOnly (true)); },
          runAsIs,
          mounted ? "Read-only file system" : "Permission denied" },
    };

    auto& a = start();
    auto bigProject = [&]
    {
        // More than either place can take.
        a.projectTree.setProperty ("Notes", juce::String::repeatedString ("a long note ", 20000), nullptr);
        setHasUnsavedChanges (true);
    };

    for (auto& place : places)
    {
        SCOPED_TRACE (place.name);
        const auto file = place.folder.getChildFile ("show.vorlet");
        ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Saved"), file, false));
        const auto before = file.loadFileAsString();

        if (! place.startFailing())
        {
            std::cerr << "[ note ] " << place.name << " cannot be made here: not tried" << std::endl;
            continue;
        }

        struct Road { const char* name; std::function<void()> save; };
        const Road roads[] {
            { "Save", [&] { a.commandManager.invokeDirectly (VorletCommandTarget::save, false); } },
            { "Save As", [&]
              {
                  prompts.answerChooser (file);
                  prompts.answerOkCancel (true);   // replace the file that is there
                  a.commandManager.invokeDirectly (VorletCommandTarget::saveAs, false);
              } },
            { "Save on Quit", [&]
              {
                  prompts.answerSaveQuestion (UserPrompts::SaveAnswer::save);
                  a.systemRequestedQuit();
              } },
        };

        for (auto& road : roads)
        {
            SCOPED_TRACE (road.name);
            setCurrentProjectFile (file);
            bigProject();
            prompts.clear();

            place.whileFailing (road.save);

            ASSERT_EQ (prompts.messages().size(), 1u);
            const auto message = prompts.messages()[0];
            EXPECT_EQ (message.title, "Save Failed");
            EXPECT_TRUE (message.text.contains ("\"" + file.getFullPathName() + "\"")) << message.text;
            EXPECT_TRUE (message.text.contains (place.reason)) << message.text;

            EXPECT_EQ (file.loadFileAsString(), before);
            EXPECT_EQ (place.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
                << "no temporary file left";
            EXPECT_TRUE (hasUnsavedChanges());
            EXPECT_EQ (currentProjectFile(), file);
            EXPECT_EQ (a.stopRequests, 0);
            EXPECT_TRUE (DeviceManager::getInstance()->isRunning());
        }

        readOnlyFolder.setReadOnly (false);
    }
}

//==============================================================================
namespace
{
    /** A start after a run that ended unasked (Ctrl+C) and kept its unsaved changes. */
    class KeptWorkOfferTest : public ApplicationTest
    {
    protected:
        /** The copy the last run kept, its arrangement named `arrangementName`, and the
            record of it as that run left the settings. */
        juce::File keepCopy (const juce::String& arrangementName = "Kept")
        {
            const auto copy = AutoSaver::getAutoSaveFolder().getChildFile ("show [Auto-saved on 2025-01-31 at 14.05].vorlet");
            EXPECT_TRUE (saveProjectToFile (project ("2.0.3", arrangementName), copy, false));
            record (copy.getFullPathName());
            return copy;
        }

        void record (const juce::String& path)
        {
            ApplicationSettings s;
            s.setValue (SettingsKeys::KeptWorkFile, path);
            s.setValue (SettingsKeys::KeptWorkEnding, "SIGINT (Ctrl+C)");
        }

        /** The record as the settings file holds it (read from the file's text: a second
            store would take the running application's place as the current one). */
        juce::String recorded()
        {
            const auto text = AppPaths::settingsFile().loadFileAsString();
            const juce::String start ("name=\"" + SettingsKeys::KeptWorkFile.toString() + "\" val=\"");
            const auto at = text.indexOf (start);
            return at < 0 ? juce::String() : text.substring (at + start.length()).upToFirstOccurrenceOf ("\"", false, false);
        }

        /** The questions so far that offered the kept copy. */
        std::vector<ScriptedPrompts::Shown> offers() const
        {
            std::vector<ScriptedPrompts::Shown> found;
            for (auto& q : prompts.shownOfKind ("okCancel"))
                if (q.title == VorletApplication::keptWorkTitle)
                    found.push_back (q);
            return found;
        }

        /** Runs the message loop until what was posted so far has come. */
        void deliverPostedMessages()
        {
            auto delivered = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([delivered] { *delivered = true; });
            EXPECT_TRUE (pumpUntil ([delivered] { return *delivered; }));
        }

        void openTheOfferedCopy()
        {
            prompts.answerOkCancel (true);
            ASSERT_TRUE (pumpUntil ([] { return currentArrangementName() == "Kept"; }));
        }
    };
}

// "Open" on the offer: the copy is work saved nowhere of the user's, whatever it holds.
// The title marks it unsaved, Save asks where, and Quit, New, Open and a hand-over ask
// first; Cancel keeps it open.
TEST_F (KeptWorkOfferTest, AnOpenedKeptCopyIsUnsavedWorkThatSaveQuitNewOpenAndAHandOverAskAbout)
{
    seedAnsweredSettings();
    const auto copy = keepCopy();
    TempFolder files;
    const auto other = files / "other.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));

    auto& a = start();
    ASSERT_NO_FATAL_FAILURE (openTheOfferedCopy());
    EXPECT_EQ (offers().size(), 1u);
    EXPECT_EQ (currentProjectFile(), copy);
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_FALSE (hasUnsavedEdits());
    EXPECT_EQ (a.mainWindow->getName(), "[" + copy.getFileName() + "] *");
    EXPECT_EQ (recorded(), "") << "opened: the offer is answered";

    // Save is on, and asks where: not among the kept copies.
    juce::ApplicationCommandInfo info (VorletCommandTarget::save);
    a.commandTarget->getCommandInfo (VorletCommandTarget::save, info);
    EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    prompts.answerChooser ({});
    a.commandManager.invokeDirectly (VorletCommandTarget::save, false);
    const auto chooser = prompts.shownOfKind ("saveChooser");
    ASSERT_EQ (chooser.size(), 1u);
    EXPECT_FALSE (AutoSaver::isKeptCopy (chooser[0].folder)) << chooser[0].folder.getFullPathName();

    struct Road { const char* name; const char* title; std::function<void()> go; };
    const Road roads[] = {
        { "Quit",        "Quit",         [&] { a.systemRequestedQuit(); } },
        { "New",         "Save Project", [&] { a.commandManager.invokeDirectly (VorletCommandTarget::newProject, false); } },
        { "File > Open", "Load Project", [&] { a.commandManager.invokeDirectly (VorletCommandTarget::open, false); } },
        { "a hand-over", "Load Project", [&] { a.anotherInstanceStarted (other.getFullPathName()); } },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        prompts.clear();
        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
        road.go();
        // A load's question comes without a modal loop: answered by a later message.
        ASSERT_TRUE (pumpUntil ([&] { return ! prompts.shownOfKind ("saveQuestion").empty(); }));
        deliverPostedMessages();
        const auto asked = prompts.shownOfKind ("saveQuestion");
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].title, road.title);
        EXPECT_EQ (currentProjectFile(), copy);
        EXPECT_EQ (a.stopRequests, 0);
    }

    // Saved where the user chose: saved, and Quit asks nothing.
    const auto chosen = files / "mine.vorlet";
    prompts.clear();
    prompts.answerChooser (chosen);
    a.commandManager.invokeDirectly (VorletCommandTarget::save, false);
    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_EQ (a.mainWindow->getName(), "[mine.vorlet]");
    a.systemRequestedQuit();
    EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
    EXPECT_TRUE (prompts.shownOfKind ("saveQuestion").empty());
}

// "Empty Auto Save Folder..." with a kept copy open: everything else goes, the open file
// stays and the question says so; a project loaded while it is asked cancels it.
TEST_F (KeptWorkOfferTest, EmptyingTheAutoSaveFolderKeepsTheOpenCopyAndSaysSo)
{
    seedAnsweredSettings();
    const auto copy = keepCopy();
    const auto older = AutoSaver::getAutoSaveFolder().getChildFile ("older [Auto-saved on 2025-01-30 at 10.00].vorlet");
    TempFolder files;
    const auto other = files / "other.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Other"), other, false));

    auto& a = start();
    ASSERT_NO_FATAL_FAILURE (openTheOfferedCopy());

    // Another project handed over while the question is open: nothing is deleted.
    ASSERT_TRUE (older.replaceWithText ("<VORLET/>"));
    prompts.clear();
    prompts.whileNextQuestionShown ([&]
    {
        prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
        a.anotherInstanceStarted (other.getFullPathName());
        EXPECT_TRUE (pumpUntil ([] { return currentArrangementName() == "Other"; }));
    });
    prompts.answerOkCancel (true);
    a.commandManager.invokeDirectly (VorletCommandTarget::emptyAutoSaveFolder, false);
    ASSERT_EQ (currentArrangementName(), "Other");
    EXPECT_TRUE (older.existsAsFile());
    EXPECT_TRUE (copy.existsAsFile());

    // The copy open again, and OK: all but the open copy goes.
    prompts.clear();
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::dontSave);
    a.anotherInstanceStarted (copy.getFullPathName());
    ASSERT_EQ (currentProjectFile(), copy);
    prompts.answerOkCancel (true);
    a.commandManager.invokeDirectly (VorletCommandTarget::emptyAutoSaveFolder, false);
    const auto asked = prompts.shownOfKind ("okCancel");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_TRUE (asked[0].text.contains ("\"" + copy.getFileName() + "\" is kept")) << asked[0].text;
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_FALSE (older.exists());
    EXPECT_TRUE (hasUnsavedChanges());
}

// A copy kept 40 days ago and not offered yet (the program did not start since): the
// start-up's clean-up of old copies leaves it, and it is offered; one answered before goes.
TEST_F (KeptWorkOfferTest, AnOldCopyNotYetOfferedOutlivesTheCleanUpAndIsOffered)
{
    seedAnsweredSettings();
    const auto copy = keepCopy();
    const auto answered = AutoSaver::getAutoSaveFolder().getChildFile ("answered [Auto-saved on 2025-01-01 at 10.00].vorlet");
    ASSERT_TRUE (answered.replaceWithText ("<VORLET/>"));
    for (const auto& f : { copy, answered })
        ASSERT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (40)));

    start();
    prompts.answerOkCancel (false);
    ASSERT_TRUE (pumpUntil ([&] { return offers().size() == 1u; }));
    EXPECT_TRUE (offers()[0].text.contains (copy.getFullPathName())) << offers()[0].text;
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_FALSE (answered.exists());
}

// The record goes when the copy is opened or declined, and only then: Cancel at the
// question about the open project's edits, or the program ending with the offer open,
// leave it for the next start.
TEST_F (KeptWorkOfferTest, TheOfferStaysUntilTheCopyIsOpenedOrDeclined)
{
    seedAnsweredSettings();
    const auto copy = keepCopy();

    // "Open", then Cancel at "Save the current Project...?".
    start();
    setHasUnsavedChanges (true);
    prompts.answerOkCancel (true);
    prompts.answerSaveQuestion (UserPrompts::SaveAnswer::cancel);
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("saveQuestion").size() == 1u; }));
    EXPECT_NE (currentArrangementName(), "Kept");
    EXPECT_EQ (recorded(), copy.getFullPathName());
    close();

    // Offered again; Quit while it is open.
    prompts.clear();
    auto& second = start();
    prompts.whileNextQuestionShown ([&] { second.systemRequestedQuit(); });
    prompts.answerOkCancel (false);
    ASSERT_TRUE (pumpUntil ([&] { return offers().size() == 1u && second.stopRequests == 1; }));
    close();
    EXPECT_EQ (recorded(), copy.getFullPathName());

    // Offered again; "Not Now".
    prompts.clear();
    start();
    prompts.answerOkCancel (false);
    ASSERT_TRUE (pumpUntil ([&] { return offers().size() == 1u; }));
    deliverPostedMessages();
    EXPECT_EQ (recorded(), "") << "declined: written at once";
    close();

    // Not offered any more.
    prompts.clear();
    start();
    deliverPostedMessages();
    EXPECT_TRUE (offers().empty());
    EXPECT_TRUE (copy.existsAsFile());
}

// A run that keeps its changes while the last run's offer stands unanswered records its
// copy beside that one: the next start offers the newest, names the earlier one with it,
// and the clean-up spares both; one answer answers both. An earlier record that names no
// kept copy, or one that has gone, is told and forgotten, and the rest is still offered.
TEST_F (KeptWorkOfferTest, ACopyKeptWhileAnOfferStandsUnansweredJoinsItAndTheNextStartNamesBoth)
{
    seedAnsweredSettings();
    const auto first = keepCopy();

    // The offer is open; edits, then Ctrl+C before it is answered.
    auto& a = start();
    prompts.whileNextQuestionShown ([&]
    {
        setHasUnsavedChanges (true);
        ::testing::internal::CaptureStderr();
        a.endOnSignal (SIGINT);
        ::testing::internal::GetCapturedStderr();
    });
    prompts.answerOkCancel (false);
    ASSERT_TRUE (pumpUntil ([&] { return offers().size() == 1u && a.stopRequests == 1; }));
    close();

    const auto copies = AutoSaver::getAutoSaveFolder().findChildFiles (juce::File::findFiles, false, "*.vorlet");
    ASSERT_EQ (copies.size(), 2);
    const auto second = copies[0] == first ? copies[1] : copies[0];
    EXPECT_EQ (recorded(), second.getFullPathName());

    // Both older than the clean-up's 30 days.
    for (const auto& f : { first, second })
        ASSERT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (40)));

    prompts.clear();
    ::testing::internal::CaptureStderr();
    start();
    prompts.answerOkCancel (false);
    const bool offered = pumpUntil ([&] { return offers().size() == 1u; });
    const auto terminal = juce::String (::testing::internal::GetCapturedStderr());
    ASSERT_TRUE (offered);
    EXPECT_TRUE (terminal.contains ("Vorlet: the last run ended without asking (SIGINT (Ctrl+C)) and kept its unsaved changes in \""
                                    + second.getFullPathName() + "\"")) << terminal;
    EXPECT_TRUE (terminal.contains ("Vorlet: an earlier run also kept unsaved changes in \"" + first.getFullPathName() + "\"")) << terminal;
    const auto text = offers()[0].text;
    EXPECT_TRUE (text.contains ("kept its unsaved changes in:\n\"" + second.getFullPathName() + "\"")) << text;
    EXPECT_TRUE (text.contains ("never opened, in:\n\"" + first.getFullPathName() + "\"")) << text;
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());

    // "Not Now" answers both.
    deliverPostedMessages();
    EXPECT_EQ (recorded(), "");
    EXPECT_FALSE (AppPaths::settingsFile().loadFileAsString().contains (SettingsKeys::KeptWorkEarlier.toString()));
    close();

    // Earlier records that name no kept copy or a copy that has gone: told and forgotten;
    // the newest is still offered, alone.
    const auto gone = AutoSaver::getAutoSaveFolder().getChildFile ("gone [Auto-saved on 2025-01-31 at 14.05].vorlet");
    {
        ApplicationSettings settings;
        settings.setValue (SettingsKeys::KeptWorkFile, second.getFullPathName());
        settings.setValue (SettingsKeys::KeptWorkEarlier, "/etc/passwd\n" + gone.getFullPathName());
    }
    prompts.clear();
    start();
    prompts.answerOkCancel (false);
    ASSERT_TRUE (pumpUntil ([&] { return offers().size() == 1u; }));
    EXPECT_FALSE (offers()[0].text.contains ("never opened")) << offers()[0].text;
    const auto told = prompts.messages();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].title, VorletApplication::keptWorkNotOfferedTitle);
    EXPECT_TRUE (told[0].text.contains ("\"/etc/passwd\" as the copy in which an earlier run") && told[0].text.contains ("no copy Vorlet keeps"))
        << told[0].text;
    EXPECT_TRUE (told[0].text.contains (gone.getFullPathName() + "\", but that file is no longer there")) << told[0].text;
}

// The record is checked: only a ".vorlet" file directly in one of the places kept work
// goes to is offered. Anything else, and a copy that has gone, is forgotten and told.
TEST_F (KeptWorkOfferTest, ARecordNamingNoKeptCopyIsForgottenAndTold)
{
    seedAnsweredSettings();
    TempFolder files;
    const auto mine = files / "show.vorlet";
    ASSERT_TRUE (saveProjectToFile (project ("2.0.3", "Mine"), mine, false));
    const auto autoSave = AutoSaver::getAutoSaveFolder();
    ASSERT_TRUE (autoSave.createDirectory().wasOk());
    const auto link = autoSave.getChildFile ("link [Auto-saved on 2025-01-31 at 14.05].vorlet");
    ASSERT_TRUE (mine.createSymbolicLink (link, true));

    struct Case { const char* name; juce::String path; const char* why; };
    const Case cases[] = {
        { "a system file",           "/etc/passwd", "no copy Vorlet keeps" },
        { "the user's own project",  mine.getFullPathName(), "no copy Vorlet keeps" },
        { "out of the folder by ..", autoSave.getFullPathName() + "/../../show.vorlet", "no copy Vorlet keeps" },
        { "a link in the folder",    link.getFullPathName(), "no copy Vorlet keeps" },
        { "a relative path",         "show.vorlet", "no copy Vorlet keeps" },
        { "a copy that has gone",    autoSave.getChildFile ("gone [Auto-saved on 2025-01-31 at 14.05].vorlet").getFullPathName(),
                                     "no longer there" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prompts.clear();
        record (c.path);
        start();
        deliverPostedMessages();
        EXPECT_TRUE (offers().empty());
        const auto told = prompts.messages();
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told[0].title, VorletApplication::keptWorkNotOfferedTitle);
        EXPECT_TRUE (told[0].text.contains (c.path) && told[0].text.contains (c.why)) << told[0].text;
        EXPECT_EQ (recorded(), "");
        EXPECT_NE (currentArrangementName(), "Mine");
        close();
    }
    EXPECT_TRUE (mine.existsAsFile());
}

// The ending keeps the copy but cannot write the settings: the terminal says that the
// next start will not offer it.
TEST_F (KeptWorkOfferTest, AnEndingThatCannotWriteTheSettingsSaysTheNextStartWillNotOfferTheCopy)
{
    seedAnsweredSettings();
    for (const bool settingsWritable : { true, false })
    {
        SCOPED_TRACE (settingsWritable ? "settings written" : "settings not written");
        ASSERT_TRUE (AutoSaver::getAutoSaveFolder().deleteRecursively());
        {
            // Nothing to offer at this start.
            ApplicationSettings s;
            s.getProperties().removeValue (SettingsKeys::KeptWorkFile);
            s.getProperties().removeValue (SettingsKeys::KeptWorkEnding);
        }
        auto& a = start();
        setHasUnsavedChanges (true);
        const auto settingsFile = AppPaths::settingsFile();
        if (! settingsWritable)
        {
            ASSERT_TRUE (settingsFile.deleteFile() && settingsFile.createDirectory().wasOk());
        }

        ::testing::internal::CaptureStderr();
        a.endOnSignal (SIGINT);
        const auto told = juce::String (::testing::internal::GetCapturedStderr());

        const auto copies = AutoSaver::getAutoSaveFolder().findChildFiles (juce::File::findFiles, false, "*.vorlet");
        ASSERT_EQ (copies.size(), 1) << told;
        EXPECT_TRUE (told.contains ("the unsaved changes are kept in \"" + copies[0].getFullPathName() + "\"")) << told;
        EXPECT_EQ (told.contains ("the next start will not offer this copy"), ! settingsWritable) << told;
        EXPECT_EQ (a.getApplicationReturnValue(), 0);

        // The quit sequence has come to its end (its last message is for this application).
        EXPECT_TRUE (pumpUntil ([&] { return a.stopRequests == 1; }));
        close();

        if (! settingsWritable)
        {
            ASSERT_TRUE (settingsFile.deleteRecursively());
        }
    }
}
