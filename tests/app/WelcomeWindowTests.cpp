// The welcome window: its layout and look, the tick box, the links, and the device
// buttons that load the demonstration preset (offscreen, in a real dialog, and clicked
// with xdotool on a display of the test's own).

#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"

#include "app/ApplicationSettings.h"
#include "app/Preset.h"
#include "app/WelcomeComponent.h"
#include "devices/DeviceFactory.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "platform/AppPaths.h"
#include "platform/Launcher.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdlib>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Fixture for the tests of the window. Each test starts with an arrangement of one scene, a
    // fake glove type, a launcher that records calls and prompts whose messages can be read back.
    // Tests then click buttons and compare the recorded calls, the messages and the value tree.
    class WelcomeTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            // The base goes first: the settings and the fake device type are set up on top of what
            // it prepares.
            DeviceThreadTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
            // The default glove type and the registered fake type must be the same, because the
            // preset's generic glove is created as this type, as the device button test checks at
            // its end.
            settings->setValue (SettingsKeys::DefaultGloveType, DeviceTypes::pexaGloveV2);
            registerFakeDeviceType (DeviceTypes::pexaGloveV2, 1);
            Launcher::setCurrent (launcher);

            // One arrangement with one scene, so arrangement().getNumChildren() starts at 1 and
            // the first scene a preset adds lands at index 1.
            juce::ValueTree show ("ARRANGEMENT", { { "Name", "Show" } });
            show.appendChild (juce::ValueTree ("SCENE", { { "Title", "Opening" } }), nullptr);
            arrangementRoot.appendChild (show, nullptr);
            ArrangementManager::getInstance()->setValueTree (arrangementRoot);
        }

        // Undoes SetUp and whatever a test left in process-wide state. Windows go first, while the
        // settings and singletons still exist, and the short pump lets messages already posted run
        // before those are removed.
        void TearDown() override
        {
            DialogWindowManager::deleteInstance();
            pump (20);
            ::unsetenv ("VORLET_RESOURCES");
            // The pending preset and the launcher are static state, so without these resets the
            // next test would start with this one's.
            Preset::setPendingPreset ({});
            Launcher::setCurrent ({});
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            // The settings were created after the base SetUp, so they are destroyed before the
            // base TearDown.
            settings.reset();
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        /** Points the resources at a folder of the test's own with `presets` (relative
            path -> file text) below "Presets". */
        void useResources (std::initializer_list<std::pair<juce::String, juce::String>> presets)
        {
            // The folder is the same on each call within a test, so a second call adds to the
            // files of the first or overwrites them; it does not start empty.
            auto resources = home / "resources";
            resources.getChildFile ("Presets").createDirectory();
            for (auto& [path, text] : presets)
            {
                // A path may hold subfolders, such as "Demo/Nested/x.preset", so its parent
                // folders are created before the text is written.
                auto file = resources.getChildFile ("Presets").getChildFile (path);
                file.getParentDirectory().createDirectory();
                file.replaceWithText (text);
            }
            ::setenv ("VORLET_RESOURCES", resources.getFullPathName().toRawUTF8(), 1);
        }

        // Text of the real demonstration preset, or an empty string if it cannot be read. It has
        // to be fetched before useResources() redirects the resources folder; as an argument of
        // that call it still is, since arguments are evaluated first.
        static juce::String shippedDemo()
        {
            return AppPaths::resourcesFolder().getChildFile ("Presets").getChildFile (WelcomeComponent::demoPresetName).loadFileAsString();
        }

        /** The open welcome window, or null. */
        static juce::DialogWindow* welcomeWindow()
        {
            // Other windows may be open too, so the match needs both the dialog type and the
            // title. The pointer is not owned and dangles once the window closes, which is why
            // tests waiting for that call this again instead of keeping it.
            for (auto* window : DialogWindowManager::getInstance()->getOpenWindows())
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (window))
                    if (dialog->getName() == WelcomeComponent::windowTitle)
                        return dialog;
            return nullptr;
        }

        // Accepts null, so one ASSERT_NE on the result covers a window that never opened as well
        // as one holding a different component.
        static WelcomeComponent* content (juce::DialogWindow* window)
        {
            return window != nullptr ? dynamic_cast<WelcomeComponent*> (window->getContentComponent()) : nullptr;
        }

        // A ValueTree is a handle to shared data, so this shows scenes added after SetUp without
        // being fetched anew from the manager.
        juce::ValueTree arrangement() const { return arrangementRoot.getChild (0); }

        std::unique_ptr<ApplicationSettings> settings;
        // Shared with Launcher, so the test can still read the recorded calls through its own
        // pointer.
        std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
        ScriptedPrompts prompts;
        juce::ValueTree arrangementRoot { "ARRANGEMENTMANAGER" };
    };
}

TEST_F (WelcomeTest, LayoutAt660MatchesTheTableAndTheSnapshotShowsPanelOutlinesAndTiles)
{
    ScopedVorletLook look (0);
    WelcomeComponent welcome;
    ASSERT_EQ (welcome.getBounds(), juce::Rectangle<int> (0, 0, 660, 660));

    // Expected bounds. The four device buttons of 140 fill the 560 wide column from 50 to 610. The
    // link tiles run from 70 to 590 with gaps of 10: three steps of 133 reach 469, which leaves
    // 121 for the last tile instead of 123.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table {
        { &welcome.titleLabel, { 50, 50, 560, 50 } },           { &welcome.greetingLabel, { 50, 100, 560, 20 } },
        { &welcome.instructionLabel, { 50, 150, 560, 40 } },
        { &welcome.gloveButton, { 50, 220, 140, 100 } },        { &welcome.phoneButton, { 190, 220, 140, 100 } },
        { &welcome.handTrackerButton, { 330, 220, 140, 100 } }, { &welcome.microbitButton, { 470, 220, 140, 100 } },
        { &welcome.gloveCaption, { 50, 330, 140, 20 } },        { &welcome.phoneCaption, { 190, 330, 140, 20 } },
        { &welcome.handTrackerCaption, { 330, 330, 140, 20 } }, { &welcome.microbitCaption, { 470, 330, 140, 20 } },
        { &welcome.phoneAppButton, { 70, 415, 123, 80 } },      { &welcome.manualButton, { 203, 415, 123, 80 } },
        { &welcome.tutorialsButton, { 336, 415, 123, 80 } },    { &welcome.communityButton, { 469, 415, 121, 80 } },
        { &welcome.newProjectButton, { 205, 550, 250, 50 } },   { &welcome.showAtStartupLabel, { 440, 620, 150, 20 } },
        { &welcome.showAtStartupBox, { 593, 623, 14, 14 } } };

    for (auto& [component, expected] : table)
        EXPECT_EQ (component->getBounds(), expected) << component->getName() << " " << expected.toString();

    EXPECT_EQ (welcome.titleLabel.getText(), "Welcome to Vorlet!");
    EXPECT_EQ (welcome.instructionLabel.getText(), "To get started quickly, choose your device \n and we'll load a fun preset for you");
    EXPECT_EQ (welcome.manualButton.getButtonText(), "Vorlet\nManual");
    EXPECT_EQ (welcome.showAtStartupBox.getName(), "TickBox");
    EXPECT_TRUE (welcome.showAtStartupBox.getToggleState());
    EXPECT_FALSE (welcome.manualButton.getClickingTogglesState());

    // The same component is drawn in both themes, so colours kept from the first pass would fail
    // in the second.
    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (welcome, 660, 660, theme);
        saveSnapshot (image, theme == 0 ? "welcome-window-dark" : "welcome-window-light");

        EXPECT_EQ (image.getPixelAt (3, 3), getThemeColour (25, 32)) << "background, theme " << theme;
        EXPECT_EQ (image.getPixelAt (300, 141), getThemeColour (41, 20)) << "upper outline, theme " << theme;
        EXPECT_EQ (image.getPixelAt (51, 450), getThemeColour (41, 20)) << "lower outline, theme " << theme;
        EXPECT_EQ (welcome.titleLabel.findColour (juce::Label::textColourId), getThemeColour (41, 20)) << theme;
        EXPECT_EQ (welcome.gloveButton.iconColour, getThemeColour (41, 20)) << theme;
        // Five pixels in from the tile's corner at (70, 415); tiles are white in both themes.
        EXPECT_EQ (image.getPixelAt (75, 420), juce::Colours::white) << "link tile";
        EXPECT_EQ (image.getPixelAt (210, 552), juce::Colours::white) << "start tile";
        // The box covers 593 to 607 across and 623 to 637 down. At mid height, x = 595 is near the
        // left edge, clear of the X, while x = 600 is the centre where its strokes cross.
        EXPECT_EQ (image.getPixelAt (595, 630), welcome.showAtStartupBox.findColour (juce::TextButton::buttonOnColourId))
            << "tick box fill beside its X";
        EXPECT_EQ (image.getPixelAt (600, 630), juce::Colours::white) << "the X's centre";
    }
}

TEST_F (WelcomeTest, TheTickBoxStoresFalseAndAReopenedWindowIsTickedAgain)
{
    struct Recorder : public pexa::SettingsInterface::Listener
    {
        void settingChanged (const juce::Identifier& key, const juce::var& value) override { changes.add (key.toString() + "=" + value.toString()); }
        juce::StringArray changes;
    } recorder;
    settings->addListener (&recorder);
    // Declared after the recorder and so destroyed before it: the settings never keep a pointer to
    // a dead listener.
    ScopeExit unlisten ([&] { settings->removeListener (&recorder); });

    {
        // The inner scope destroys this window before the second one is built, as closing and
        // reopening would.
        WelcomeComponent welcome;
        welcome.showAtStartupBox.triggerClick();
        // triggerClick() only posts the click, so messages must be pumped before the state
        // changes. A timeout is reported by the check that follows.
        pumpUntil ([&] { return ! welcome.showAtStartupBox.getToggleState(); }, 1000);
        EXPECT_FALSE (welcome.showAtStartupBox.getToggleState());
    }
    pump (20);

    // The fallback is true, so this passes only if false was really stored; a missing key would
    // fail.
    EXPECT_FALSE (settings->getProperties().getBoolValue (SettingsKeys::ShowWelcomeWindowOnStartup, true));
    // A false var prints as "0". Comparing the whole array also proves that the listener was
    // called just once.
    EXPECT_EQ (recorder.changes, juce::StringArray ({ "ShowWelcomeWindowOnStartup=0" })) << "the settings listeners hear of it";

    WelcomeComponent again;
    // The box starts ticked although false is stored: its state is not read back from the
    // settings.
    EXPECT_TRUE (again.showAtStartupBox.getToggleState());
}

TEST_F (WelcomeTest, LinksOpenTheirSettingsAddressesAndAnEmptyOneSaysWhichSettingToFillIn)
{
    // Only two of the four links get an address; the tutorials and community settings stay empty.
    settings->setValue (WelcomeComponent::manualIntroductionUrlSetting, "https://docs.example.org/intro");
    settings->setValue (WelcomeComponent::phoneAppUrlSetting, "https://example.org/app");

    WelcomeComponent welcome;
    // Calls and messages are checked by index below, so this order matters: the manual and phone
    // app give calls 0 and 1, the tutorials and community give messages 0 and 1.
    for (auto* button : { &welcome.manualButton, &welcome.tutorialsButton, &welcome.communityButton, &welcome.phoneAppButton })
        button->triggerClick();
    pump (50);

    auto calls = launcher->getCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].action, "openWebPage");
    EXPECT_EQ (calls[0].target, "https://docs.example.org/intro");
    EXPECT_EQ (calls[1].target, "https://example.org/app");

    // The two without an address: a message each, naming the setting and the file.
    const auto messages = prompts.messages();
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].title, "Tutorials Page Not Available");
    EXPECT_TRUE (messages[0].text.contains ("\"ManualHomeUrl\"")) << messages[0].text;
    EXPECT_TRUE (messages[0].text.contains (vorlet::AppPaths::settingsFile().getFullPathName()));
    EXPECT_EQ (messages[1].title, "Community Page Not Available");
    EXPECT_TRUE (messages[1].text.contains ("\"CommunityUrl\""));

    // An address that is no web page says so too, and opens nothing.
    settings->setValue (WelcomeComponent::communityUrlSetting, "file:///etc/passwd");
    welcome.communityButton.triggerClick();
    pump (50);
    // Still the two calls from before, so the rejected address never reached the launcher.
    EXPECT_EQ (launcher->getCalls().size(), 2u);
    ASSERT_EQ (prompts.messages().size(), 3u);
    EXPECT_TRUE (prompts.messages()[2].text.startsWith ("\"file:///etc/passwd\" is no web address")) << prompts.messages()[2].text;
}

TEST_F (WelcomeTest, AMissingOrUnreadableDemoPresetSaysSoAndTheWindowStays)
{
    // The folder holds a preset, but not the demonstration one, so the search has to fail on the
    // name and not on an empty folder.
    useResources ({ { "Other.preset", "<PRESET/>" } });
    ASSERT_NE (WelcomeComponent::open(), nullptr);
    auto* window = welcomeWindow();
    ASSERT_NE (content (window), nullptr);

    content (window)->gloveButton.triggerClick();
    pump (50);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Cannot Load Preset");
    EXPECT_EQ (prompts.messages()[0].text, "This preset file cannot be found, please try re-installing Vorlet");
    EXPECT_NE (welcomeWindow(), nullptr);

    // Now the name is found, but the XML stops inside an attribute and cannot be parsed. The
    // window stayed open after the first failure, so the pointer taken above is still valid.
    useResources ({ { "Swell Chords.preset", "<PRESET Name=\"cut off" } });
    content (window)->microbitButton.triggerClick();
    pump (50);
    ASSERT_EQ (prompts.messages().size(), 2u);
    EXPECT_EQ (prompts.messages()[1].title, "Cannot Load Preset");
    EXPECT_NE (welcomeWindow(), nullptr);
    // A failed load leaves no trace: no preset is pending and the arrangement has only its opening
    // scene.
    EXPECT_EQ (Preset::getPendingPreset(), nullptr);
    EXPECT_EQ (arrangement().getNumChildren(), 1);
}

TEST_F (WelcomeTest, EveryDeviceButtonLoadsTheDemoFoundBelowPresetsAndClosesTheWindow)
{
    const auto demo = shippedDemo();
    ASSERT_TRUE (demo.contains ("GenericPexaGlove")) << "the demonstration preset ships with the program";
    // Two folders deep, so the button finds the preset only if the search goes into subfolders.
    useResources ({ { "Demo/Nested/Swell Chords.preset", demo } });

    for (int button = 0; button < 4; ++button)
    {
        // Each load closes the window, so every pass opens a new one and fetches its buttons
        // again.
        WelcomeComponent::open();
        auto* welcome = content (welcomeWindow());
        ASSERT_NE (welcome, nullptr);
        LegacyIconButton* buttons[] = { &welcome->gloveButton, &welcome->phoneButton, &welcome->handTrackerButton, &welcome->microbitButton };
        buttons[button]->triggerClick();

        ASSERT_TRUE (pumpUntil ([&] { return welcomeWindow() == nullptr; })) << "button " << button;
        ASSERT_NE (Preset::getPendingPreset(), nullptr);
        // Scenes pile up across the passes: the opening one plus one per click. Button 0 gives 2
        // with the new scene at index 1, button 3 gives 5 with it at index 4.
        ASSERT_EQ (arrangement().getNumChildren(), button + 2);
        EXPECT_EQ (arrangement().getChild (button + 1)["Title"].toString(), "Swell Chords");
    }

    // The first load created a glove for the preset's generic one; the later ones reused it.
    ASSERT_EQ (manager->getNumDevices(), 1);
    EXPECT_EQ (manager->getDevices()[0]->getDeviceType(), DeviceTypes::pexaGloveV2);
    EXPECT_TRUE (prompts.messages().empty());
}

TEST_F (WelcomeTest, StartANewProjectClosesTheWindowAndLeavesTheProjectAlone)
{
    WelcomeComponent::open();
    ASSERT_NE (content (welcomeWindow()), nullptr);
    content (welcomeWindow())->newProjectButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return welcomeWindow() == nullptr; }));
    // Only the opening scene and no device: closing this way loads no preset.
    EXPECT_EQ (arrangement().getNumChildren(), 1);
    EXPECT_EQ (manager->getNumDevices(), 0);
}

TEST_F (WelcomeTest, ARealClickOnTheGloveButtonLoadsThePresetAndClosesTheWindow)
{
    // xdotool needs an X display to act on, so without one the test fails here with a clear reason
    // instead of timing out later.
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    ScopedVorletLook look (0);
    useResources ({ { "Swell Chords.preset", shippedDemo() } });

    WelcomeComponent::open();
    auto* window = welcomeWindow();
    ASSERT_NE (content (window), nullptr);
    // The button's screen position means something only once the window is on the desktop; the
    // extra pump gives it time to settle there.
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->isOnDesktop(); }));
    pump (300);

    // Screen coordinates, because xdotool moves the pointer to an absolute position on the
    // display.
    const auto target = content (window)->gloveButton.getScreenBounds().getCentre();
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (target.x), std::to_string (target.y) });
    // Lets the window handle the pointer's arrival before the press comes.
    pump (200);
    ChildProcess::run ({ "xdotool", "click", "1" });

    ASSERT_TRUE (pumpUntil ([&] { return welcomeWindow() == nullptr; }, 10000));
    ASSERT_EQ (arrangement().getNumChildren(), 2);
    EXPECT_EQ (arrangement().getChild (1)["Title"].toString(), "Swell Chords");
    // The description comes from the preset's contents, so this shows that more than the title was
    // loaded.
    EXPECT_TRUE (arrangement().getChild (1)["Description"].toString().startsWith ("Close your hand"));
}
