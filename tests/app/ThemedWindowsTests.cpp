// Every window of the program in both themes: each opens as the program opens it, the
// theme switches live to light and back to dark, and at each step a snapshot is saved
// and the window's own background (or its panel) is checked for the theme's colour. The
// file choosers open for the request the program makes, recorded by the scripted
// prompts, in the program's own chooser window.

#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/scene/SceneWindowTestSupport.h"
#include "gloves/FakeGlove.h"
#include "gloves/SensorModuleSupport.h"

#include "app/ApplicationSettings.h"
#include "app/ProjectFiles.h"
#include "app/EndUserLicenseAgreementComponent.h"
#include "app/Preset.h"
#include "app/PresetBrowserComponent.h"
#include "app/PresetBuilderComponent.h"
#include "app/VorletPreferencesPanel.h"
#include "app/WelcomeComponent.h"
#include "devices/ConnectionAnalyser.h"
#include "devices/DeviceChooser.h"
#include "gloves/PexaGlove.h"
#include "model/ApplicationHooks.h"
#include "platform/FileChooserWindow.h"
#include "platform/WifiScanner.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "tools/setup/factory/PexaGloveConfigComponent.h"
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"
#include "tools/setup/wifi/WifiAnalyserComponent.h"
#include "ui/devices/ConnectionWindowSlot.h"
#include "ui/devices/GloveTypeSelectionComponent.h"
#include "ui/devices/PutGloveToSleepComponent.h"
#include "ui/scene/ArrangementManagerComponent.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/scene/MappingOverviewComponent.h"
#include "ui/scene/OscDestinationListComponent.h"
#include "ui/scene/SceneNotesComponent.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "ui/toolkit/StyleGuideComponent.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/ThemedDialogWindow.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    /** A scanner that finds the same two networks every time. */
    class TwoNetworks : public WifiScanner
    {
    public:
        // The error string passed in is left as it was, since this scan has nothing to fail on.
        std::vector<ScannedNetwork> scan (juce::String&) override
        {
            // The networks are given as the text of a scan and go through parseIwScanDump, so the
            // list the window shows was read by that parser and not filled in by hand. The two
            // entries differ in address, frequency, signal and name.
            return parseIwScanDump ("BSS 00:11:22:33:44:55(on wlan0)\n\tfreq: 5180\n\tsignal: -48.00 dBm\n\tSSID: Stage\n"
                                    "BSS 00:11:22:33:44:66(on wlan0)\n\tfreq: 5240\n\tsignal: -71.00 dBm\n\tSSID: Foyer\n");
        }

        // scan() returns at once, so there is no running scan to break off.
        void cancel() override {}
    };

    // Declared ahead because the two types need each other: a WindowCase holds a function that
    // takes the fixture, and the fixture takes WindowCase as its parameter type.
    class ThemedWindowsTest;

    /** One window: how the program opens it (returning the top-level window), a point of
        the window where the background its content paints, or the panel it shows, is seen
        (theme colour ids in the light and the dark theme), and the ids of the window's own
        background, which shows wherever the content leaves a gap. */
    struct WindowCase
    {
        // Goes into the snapshot's file name, the failure messages and the name of the test
        // itself, so two rows must not share a name, not even when they differ only in '-' against
        // '_'.
        const char* name;
        // May return nullptr when the window could not be opened; the test then stops with the
        // case's name. The fixture comes as an argument because the table is built before any
        // fixture exists.
        std::function<juce::Component* (ThemedWindowsTest&)> open;
        // In the window's own coordinates, the same as the snapshot's pixels. It has to be a spot
        // where no text or control is drawn in either theme, because one exact pixel is compared
        // there.
        juce::Point<int> point;
        // Passed to getThemeColour as a pair, the light id first. The defaults serve rows that
        // stop after the point.
        int lightId = 25, darkId = 32;
        // Compared with what the window reports as its background colour and not with a pixel, so
        // content that covers the window fully does not hide a wrong value.
        int windowLightId = 27, windowDarkId = 33;   // the dialog windows' own

        /** Colours of the content that once kept the theme they were made in (optional);
            `image` is the window's snapshot. */
        std::function<void (juce::Component& content, const juce::Image& image)> checkContent = {};
    };

    // GoogleTest finds this by its name and argument type when it prints a parameter. Without it a
    // failing case would be shown as the raw bytes of the struct. It must stay in the same
    // namespace as WindowCase.
    void PrintTo (const WindowCase& c, std::ostream* out)   { *out << c.name; }

    // Holds what the windows in the table need while they are open. WithParamInterface is added to
    // SceneWindowTest, which already brings the GoogleTest fixture. The using lines make inherited
    // names public, because the lambdas of the table stand outside the class and reach them
    // through a reference to the fixture.
    class ThemedWindowsTest : public SceneWindowTest, public ::testing::WithParamInterface<WindowCase>
    {
    public:
        using SceneWindowTest::dialogTitled;
        using SceneWindowTest::project;
        using SceneWindowTest::root;

        // The base comes first, as the steps after it add to what it sets up. Several of them set
        // static hooks, which outlast the fixture and are cleared again in TearDown.
        void SetUp() override
        {
            SceneWindowTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
            WifiScanner::setFactoryForTesting ([] { return std::make_unique<TwoNetworks>(); });
            device = addFakeDevice (1);
            auto deviceTree = device->getValueTree();
            // The null undo manager keeps the renaming out of any undo history.
            deviceTree.setProperty (DeviceIds::userDeviceName, "Left Glove", nullptr);
            // Built on a reference to the fake device, so the device has to exist before it and be
            // released after it.
            analyser = std::make_unique<ConnectionAnalyser> (*device);
            ports = std::make_unique<AnnouncementPortForTest>();
            // DeviceChooser::open goes through a registered opener; this puts in the window that
            // the device-chooser case expects to find. TearDown takes it out again.
            DeviceDiscoveryComponent::registerAsDeviceChooser();
            // Gives the device chooser one entry to list. The discoverer belongs to the fixture,
            // so the entry is gone with the test.
            discoverer.addOrUpdateUDPDevice ("Pexa Glove Left", "PXG-0042", juce::IPAddress::local(), 9000, 9001);
        }

        // Takes things down so that users go before what they use: the window owners before the
        // base, the analyser before the device it refers to. The static hooks get empty functions,
        // or the next test would start with this one's.
        void TearDown() override
        {
            ApplicationHooks::setChooserStartFolderProvider ({});
            resetProjectFileStateForTesting();
            // The test body has dropped both owners already when it ran to its end. After a failed
            // ASSERT it returned early, and then their windows are closed here, before the base is
            // torn down.
            notes.reset();
            inspector.reset();
            SceneWindowTest::TearDown();
            // The manager was handed this glove as a shared pointer. Keeping our own reference
            // until the base is down means the glove is not destroyed in the middle of that.
            pexa.reset();
            DeviceChooser::setOpener ({});
            ports.reset();
            analyser.reset();
            device.reset();
            glove.reset();
            WifiScanner::setFactoryForTesting ({});
            settings.reset();
        }

        /** Opens `content` in the dialog window of the program's dialog-window manager. */
        static juce::Component* dialog (const juce::String& title, juce::Component* content)
        {
            // The callers pass a newly made component and keep no pointer to it; from here on they
            // deal with the window only.
            return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), title, content);
        }

        /** The preset builder as the scene list opens it ("Create Preset"). */
        static juce::Component* builder()
        {
            // The tree given to Preset is bare, so the DEVICELIST child used next is one that
            // Preset adds itself. A ValueTree is a handle to shared data, so appending to the
            // child that is returned changes the preset.
            auto preset = std::make_shared<Preset> (juce::ValueTree (PresetIds::PRESET));
            preset->getValueTree().getChildWithName (PresetIds::DEVICELIST)
                .appendChild (juce::ValueTree ("DEVICE", { { "DeviceType", "PexaGloveV2Device" } }), nullptr);

            juce::DialogWindow::LaunchOptions options;
            // setOwned makes the window delete the builder together with itself, so deleting the
            // window at the end of the test is enough.
            options.content.setOwned (new PresetBuilderComponent (preset));
            options.dialogTitle = "Create Preset";
            options.resizable = true;
            options.useBottomRightCornerResizer = false;
            // This way in does not pass through dialog() above, and the window has another
            // background: its row in the table gives 25 and 31 where the dialog windows have 27
            // and 33.
            return ThemedDialogWindow::open (vorlet::PromptScope(), options);
        }

        /** A listed current-generation glove, for the windows only it has. */
        PexaGlove& pexaGlove()
        {
            juce::ValueTree node ("DEVICE", { { "DeviceType", "PexaGloveV2Device" }, { "Hand", 0 },
                                              { "VantorConnectionType", DiscoveredDevice::udp } });
            // Kept in the fixture as well as in the manager, so the reference returned below stays
            // good until TearDown.
            pexa = std::make_shared<PexaGlove> (node);
            manager->addCreatedDevice (pexa);
            // Adding a device starts jobs; the glove is handed out once they are done. EXPECT is
            // used because ASSERT returns without a value and cannot stand in a function that
            // returns a reference.
            EXPECT_TRUE (waitForDeviceJobs());
            return *pexa;
        }

        /** The chooser the program shows for the request `ask` makes (recorded by the
            scripted prompts, which dismiss it), in the program's own chooser window, over
            a folder of shows, devices and firmware files that the choosers start in (the
            folder last used). Its list is loaded and a file in it selected. */
        juce::Component* chooser (const std::function<void (ThemedWindowsTest&)>& ask)
        {
            // Creating the subfolder "Older" creates "Shows" too. The six files form three pairs
            // by extension, so under each of the three patterns a chooser lists three rows: the
            // folder and two files.
            const auto folder = home / "Shows";
            folder.getChildFile ("Older").createDirectory();
            for (auto name : { "Opening Night.vorlet", "Encore.vorlet", "Left Glove.device", "Right Glove.device",
                               "pexa-firmware.hex", "spare.hex" })
                folder.getChildFile (name).replaceWithText (juce::String::repeatedString ("x", 1500));
            // Makes "Shows" the folder last used. The hook set on the next line is how a request
            // learns of it, so both have to be in place before ask() runs.
            rememberChosenFile (projectFileKind, folder.getChildFile ("Opening Night.vorlet"));
            ApplicationHooks::setChooserStartFolderProvider ([] (const juce::String& kind) { return getChooserStartFolder (kind); });

            // Prompts recorded earlier in the test are left out by comparing counts: with none
            // before, exactly one must be there after ask().
            const auto before = prompts.shown().size();
            // The empty answer is queued before the request is made, so the request ends as if the
            // user had cancelled and nothing is saved or opened.
            prompts.answerChooser ({});
            ask (*this);
            const auto shown = prompts.shown();
            // No request, more than one, or a prompt that is not a chooser gives nullptr, on which
            // the test body stops with the name of the case.
            if (shown.size() != before + 1 || ! shown.back().kind.endsWith ("Chooser"))
                return nullptr;

            // Refers into the local copy of the list, which lives to the end of the function.
            const auto& request = shown.back();
            const auto mode = request.kind == "saveChooser" ? FileChooserWindow::Mode::saveFile : FileChooserWindow::Mode::openFile;
            // release() gives up the smart pointer's hold on the window. The test body owns it
            // from here on and deletes it.
            auto* window = FileChooserWindow::forRequest (mode, request.title, request.folder, request.text).release();
            window->setVisible (true);

            // A file browser can show a list or a tree. The row checks need the list, and with a
            // tree this is null and reported below as not listed.
            auto* list = dynamic_cast<juce::ListBox*> (window->getBrowser().getDisplayComponent());
            // The folder is read in the background, so the rows turn up only while messages are
            // being pumped. The count of three also shows that the request's pattern was applied,
            // as without it all six files would be there.
            const bool listed = list != nullptr
                                && pumpUntil ([list] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 3; });
            EXPECT_TRUE (listed) << "a folder and two files of the pattern";

            // The last row, a file, named as a click on it would: the browser selects it
            // once its folder is read to the end.
            if (listed)
            {
                // Row 2 is a file whether or not folders are sorted first. By plain name the rows
                // are Encore, Older, Opening Night, or Left Glove, Older, Right Glove, or Older,
                // pexa-firmware, spare.
                window->getBrowser().setFileName (list->getModel()->getNameForRow (2));
                EXPECT_TRUE (pumpUntil ([list] { return list->isRowSelected (2); }));
            }

            // The name box holds the focus with the name selected, as when it opens (on a
            // display other tests share, another window may take the focus meanwhile: the
            // selection then shows at half strength).
            window->focusNameBox();
            return window;
        }

        // Made on first use, so only the case that needs it pays for it. Later calls return the
        // same glove, and the fixture keeps it until TearDown.
        FakeGlove& fakeGlove()
        {
            if (glove == nullptr)
                glove = std::make_unique<FakeGlove> (juce::ValueTree ("DEVICE", { { "UserDeviceName", "Left Glove" } }));
            return *glove;
        }

        std::unique_ptr<ApplicationSettings> settings;
        std::shared_ptr<FakeDevice> device;
        std::unique_ptr<ConnectionAnalyser> analyser;
        // Empty until fakeGlove() is called, as pexa below is until pexaGlove() is.
        std::unique_ptr<FakeGlove> glove;
        std::shared_ptr<PexaGlove> pexa;
        /** A device inspector, which holds its connection window in a slot. */
        struct Inspector : juce::Component { ConnectionWindowSlot slot; };
        // The window sits in the inspector's slot, so resetting this pointer closes it. The notes
        // window hangs on its owner below in the same way.
        std::unique_ptr<Inspector> inspector;
        std::unique_ptr<SceneNotesWindowOwner> notes;
        std::unique_ptr<AnnouncementPortForTest> ports;
        DiscoveredDeviceManager discoverer;
    };

    using T = ThemedWindowsTest;

    /** A chooser's texts in the theme's text colour, its name box in the text boxes'
        background with the name selected in the accent and readable there, its selected
        row in the accent with its text in black, and every file's size and date as
        readable as its name. */
    void checkChooser (juce::Component& content, const juce::Image& image)
    {
        // The snapshot shows the whole window, while the components are found through the content.
        // The window is needed to turn their areas into positions in the image.
        auto* window = content.getParentComponent();
        auto* browser = findChildOfType<juce::FileBrowserComponent> (content);
        ASSERT_NE (browser, nullptr);
        auto* pathBox = findChildOfType<juce::ComboBox> (*browser);
        auto* nameBox = findChildOfType<juce::TextEditor> (*browser);
        auto* list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
        // Stops here when a part is missing, since the lines below use all three pointers without
        // a further test.
        ASSERT_TRUE (pathBox != nullptr && nameBox != nullptr && list != nullptr);

        const auto text = getThemeColour (41, 20);
        // Moves an area from a component's own coordinates into those of the window, which are the
        // pixels of the image.
        auto inWindow = [window] (juce::Component& c, juce::Rectangle<int> area) { return window->getLocalArea (&c, area); };

        // The title has no component to look up here; it is searched for in the strip between the
        // content's top edge and the top of the browser.
        const auto title = inWindow (content, content.getLocalBounds()).withBottom (inWindow (*browser, browser->getLocalBounds()).getY());
        EXPECT_TRUE (drawsIn (image, title, text)) << "title";
        EXPECT_TRUE (drawsIn (image, inWindow (*pathBox, pathBox->getLocalBounds().reduced (3)), text)) << "path box";

        const auto name = inWindow (*nameBox, nameBox->getLocalBounds());
        // The pixel is near the right end of the box at half height, past the end of a short file
        // name. A name that filled the box would put text or selection there.
        EXPECT_EQ (image.getPixelAt (name.getRight() - 4, name.getCentreY()), getThemeColour (29, 37)) << "name box";
        EXPECT_TRUE (drawsIn (image, name.reduced (3), text)) << "name box text";

        // Filled in by selectedTextContrast with the colour found behind the selected text.
        juce::Colour selection;
        EXPECT_FALSE (nameBox->getHighlightedText().isEmpty());
        EXPECT_GE (selectedTextContrast (image, *window, *nameBox, &selection), 4.5) << "selected name";
        // Readable text alone would not prove a selection: unselected text on the plain box
        // background has good contrast too.
        EXPECT_NE (selection, getThemeColour (29, 37)) << "the selection shows";

        // A folder and two files, one of them selected.
        const int rows = list->getModel()->getNumRows();
        ASSERT_EQ (rows, 3);
        // With exactly one row selected, the loop below takes the branch for a selected row once
        // and the plain one twice.
        ASSERT_EQ (list->getNumSelectedRows(), 1);
        for (int row = 0; row < rows; ++row)
        {
            // The second argument asks for the place in the list as it is scrolled now, which is
            // what the image shows.
            const auto area = inWindow (*list, list->getRowPosition (row, true));
            const bool selected = list->isRowSelected (row);
            // Looked up on disk from the browser's folder and the row's name, because the list
            // model is only asked for names here.
            const bool folder = browser->getRoot().getChildFile (list->getModel()->getNameForRow (row)).isDirectory();
            // With a single id the colour is the same in both themes, so selected text does not
            // change with the switch, while the other rows follow the theme.
            const auto rowText = selected ? getThemeColour (41) : text;
            // Splits the row as it is drawn: the icon, then the name up to seven tenths of the
            // width, then size and date. In a row 400 wide the name is looked for from 32 to 280
            // and the size and date from 280 to 392.
            const auto nameArea = area.withTrimmedLeft (32).withWidth (area.getWidth() * 7 / 10 - 32);
            const auto sizeAndDate = area.withTrimmedLeft (area.getWidth() * 7 / 10).withTrimmedRight (8);

            EXPECT_TRUE (drawsIn (image, nameArea, rowText)) << "name of row " << row;
            // A folder's row is not asked for a size and date, only for its name.
            if (! folder)
            {
                EXPECT_TRUE (drawsIn (image, sizeAndDate, rowText)) << "size and date of row " << row;
            }
            if (selected)
            {
                // Three pixels from the right edge lies inside the margin of eight left out above,
                // so the pixel shows the row's fill and not a letter.
                EXPECT_EQ (image.getPixelAt (area.getRight() - 3, area.getCentreY()), getThemeColour (42)) << "selected row";
            }
        }
    }

    // The rows fill WindowCase by position, and what is left off at the end takes its default. A
    // row with a content check must therefore write out the four ids before it, even where they
    // equal the defaults. A new window needs a row here and nothing else.
    const WindowCase windows[] {
        { "welcome",              [] (T&) { return WelcomeComponent::open(); },                                            { 3, 3 }, 25, 32, 27, 33,
                                  [] (juce::Component& c, const juce::Image&)
                                  {
                                      // Casting to a reference throws when the content is of
                                      // another type, so a changed window fails the test and is
                                      // not passed over.
                                      auto& welcome = dynamic_cast<WelcomeComponent&> (c);
                                      EXPECT_EQ (welcome.titleLabel.findColour (juce::Label::textColourId), getThemeColour (41, 20));
                                      EXPECT_EQ (welcome.gloveButton.iconColour, getThemeColour (41, 20));
                                  } },
        { "preferences",          [] (T& t) { return T::dialog ("Preferences", new VorletPreferencesPanel (*t.settings)); }, { 10, 480 }, 27, 33 },
        { "style-guide",          [] (T&) { return T::dialog ("Style Guide", new StyleGuideComponent()); },                { 3, 3 }, 27, 33 },
        { "agreement",            [] (T&) { return T::dialog ("End User License Agreement", new EndUserLicenseAgreementComponent()); }, { 3, 3 }, 25, 32 },
        { "preset-browser",       [] (T&) { return T::dialog ("Presets", new PresetBrowserComponent()); },                 { 3, 3 }, 27, 33, 27, 33,
                                  [] (juce::Component& c, const juce::Image&)
                                  {
                                      auto& browser = dynamic_cast<PresetBrowserComponent&> (c);
                                      // These parts hold colours set on them one by one, which a
                                      // repaint alone does not renew. Asking the component shows
                                      // whether the switch reached it.
                                      EXPECT_EQ (browser.search.editor.findColour (juce::TextEditor::backgroundColourId), getThemeColour (26, 34));
                                      EXPECT_EQ (browser.table.findColour (juce::ListBox::backgroundColourId), getThemeColour (26, 34));
                                      EXPECT_EQ (browser.table.getHeader().findColour (juce::TableHeaderComponent::textColourId), getThemeColour (41, 20));
                                  } },
        { "preset-builder",       [] (T&) { return T::builder(); },                                                      { 3, 3 }, 25, 32, 25, 31 },
        { "arrangement-manager",  [] (T&) { return ArrangementManagerComponent::open(); },                                 { 3, 3 }, 25, 32 },
        { "osc-destinations",     [] (T&) { return OscDestinationListComponent::open(); },                                 { 3, 3 }, 25, 32 },
        { "mapping-overview",     [] (T& t) { return MappingOverviewComponent::open (t.project); },                        { 3, 3 }, 25, 32 },
        { "associated-files",     [] (T& t) { return AssociatedFilesViewerComponent::open (t.root.getChild (0)); },        { 3, 3 }, 27, 33 },
        { "wifi-analyser",        [] (T&) { return openWifiAnalyserWindow(); },                                            { 3, 3 }, 25, 32 },
        { "glove-selector",       [] (T&) { GloveTypeSelectionComponent::openDialog (vorlet::PromptScope(), [] (juce::String) {});
                                            // openDialog gives no window back, so it is looked up
                                            // by the title it opened with. The callback is empty
                                            // because no glove type is picked.
                                            return T::dialogTitled ("Pexa Glove Selector"); },                             { 3, 3 }, 25, 32 },
        { "connection-info",      [] (T& t) { return openConnectionInfoWindow (*t.analyser); },                            { 3, 3 }, 25, 32 },
        { "connection-info-tile", [] (T& t) { t.inspector = std::make_unique<T::Inspector>();
                                              // The inspector is stored in the fixture before its
                                              // slot opens the window, as a local one would take
                                              // the window with it when the lambda returns.
                                              return (juce::Component*) t.inspector->slot.open (*t.inspector, "Connection Info - Left Glove", *t.analyser); },
                                                                                                                           { 3, 3 }, 25, 32, 25, 31 },
        { "health-check",         [] (T& t) { return (juce::Component*) openGloveHealthCheck (t.fakeGlove()); },           { 3, 3 }, 25, 32, 25, 32 },
        { "put-glove-to-sleep",   [] (T& t) { auto* content = new PutGloveToSleepComponent (t.pexaGlove());
                                              content->setSize (450, 230);
                                              return T::dialog ("Put Glove To Sleep", content); },                         { 3, 3 }, 25, 32 },
        { "device-chooser",       [] (T& t) { DeviceChooser::Request request;
                                              request.title = "Connect to a glove";
                                              // The window gets a pointer to the fixture's
                                              // discoverer, which is still there when the test
                                              // body deletes the window.
                                              request.discoverer = &t.discoverer;
                                              request.onChosen = [] (std::shared_ptr<DiscoveredDevice>) {};
                                              return DeviceChooser::open (request); },                                     { 3, 3 }, 25, 32, 27, 33,
                                  [] (juce::Component& c, const juce::Image&)
                                  {
                                      auto* chooser = dynamic_cast<DeviceDiscoveryComponent*> (&c);
                                      // The discovery component may be the window's content itself
                                      // or the first child of a component wrapped around it;
                                      // either will do.
                                      if (chooser == nullptr && c.getNumChildComponents() > 0)
                                          chooser = dynamic_cast<DeviceDiscoveryComponent*> (c.getChildComponent (0));
                                      ASSERT_NE (chooser, nullptr);
                                      EXPECT_EQ (chooser->table.getHeader().findColour (juce::TableHeaderComponent::textColourId), getThemeColour (21, 39));
                                  } },
        { "network-setup",        [] (T&) { return openGloveNetworkSetupWindow ("PexaGloveV2Device"); },                   { 3, 3 }, 25, 32 },
        { "network-setup-classic", [] (T&) { return openGloveNetworkSetupWindow ("HalvoGloveDevice"); },                  { 3, 3 }, 25, 32 },
        { "firmware-updater",     [] (T&) { return openFirmwareUpdaterWindow(); },                                         { 3, 3 }, 25, 32 },
        { "factory-setup",        [] (T&) { return openGloveFactorySetupWindow(); },                                       { 3, 3 }, 25, 32 },
        { "save-chooser",         [] (T& t) { return t.chooser ([] (T&) { saveProjectAs (juce::ValueTree ("VORLET")); }); },
                                                                                                                           { 3, 3 }, 27, 34, 27, 34, checkChooser },
        { "open-chooser",         [] (T& t) { return t.chooser ([] (T&) { juce::ValueTree tree;
                                                                          openProjectWithChooser (tree, "*.vorlet"); }); },  { 3, 3 }, 27, 34, 27, 34, checkChooser },
        { "device-export-chooser", [] (T& t) { return t.chooser ([] (T& u) { saveProjectAs (u.device->getValueTree(), "*.device"); }); },
                                                                                                                           { 3, 3 }, 27, 34, 27, 34, checkChooser },
        { "firmware-chooser",     [] (T& t) { return t.chooser ([] (T&)
                                              {
                                                  // The updater is never shown. It exists just long
                                                  // enough for its button's handler to run, and the
                                                  // request is recorded before it goes. If the page is
                                                  // not found, no request is made and chooser()
                                                  // returns nullptr.
                                                  PexaGloveFirmwareUpdater updater ({}, {});
                                                  if (auto* page = findChildOfType<FirmwareScreens::GenericBeginComponent> (updater))
                                                      page->selectButton.onClick();
                                              }); },                                                                       { 3, 3 }, 27, 34, 27, 34, checkChooser },
        { "scene-notes",          [] (T& t) { t.notes = std::make_unique<SceneNotesWindowOwner>(); t.notes->show();
                                              auto* window = t.notes->getWindow();
                                              if (auto* notes = findChildOfType<SceneNotesComponent> (*window))
                                              {
                                                  // The focus is taken first, since the selection is
                                                  // drawn weaker in an editor that does not have it.
                                                  // The region 0 to 5 covers the five letters of
                                                  // "notes".
                                                  notes->editor.grabKeyboardFocus();
                                                  notes->editor.setHighlightedRegion ({ 0, 5 });
                                              }
                                              // The window still belongs to t.notes; the test body
                                              // must not delete it while that owner is alive.
                                              return (juce::Component*) window; },                                         { 3, 3 }, 25, 32, 25, 32,
                                  [] (juce::Component& c, const juce::Image& image)
                                  {
                                      // The first line of the scene's notes, written before the switch,
                                      // its first word selected and readable on the selection.
                                      auto& notes = dynamic_cast<SceneNotesComponent&> (c);
                                      // The checks below rely on this text: its first word is the
                                      // selection made when the window was opened.
                                      ASSERT_EQ (notes.editor.getText(), "notes of Opening 1");
                                      // A strip 16 pixels high, moved in by 4 from the editor's
                                      // edges, so the outline is left out and only the first line
                                      // is searched.
                                      const auto line = c.getParentComponent()->getLocalArea (&notes.editor, notes.editor.getLocalBounds())
                                                            .reduced (4).withHeight (16);
                                      EXPECT_TRUE (drawsIn (image, line, getThemeColour (41, 20)));
                                      EXPECT_EQ (notes.editor.getHighlightedText(), "notes");
                                      EXPECT_GE (selectedTextContrast (image, *c.getParentComponent(), notes.editor), 4.5) << "selected notes";
                                  } },
    };

    TEST_P (ThemedWindowsTest, OpensAndFollowsBothThemesInTheThemesColours)
    {
        // Starts in theme 0, the dark one, so the window is built with dark colours. Being
        // declared first, the look is also the last local to go, on an early return as well.
        ScopedVorletLook look (0);
        const auto& c = GetParam();

        // Turns null by itself when the window is deleted, be it by the theme switch or by its
        // owner. The checks in the loop and the delete at the end depend on that.
        juce::Component::SafePointer<juce::Component> window (c.open (*this));
        ASSERT_NE (window, nullptr) << c.name;
        ASSERT_TRUE (window->isOnDesktop()) << c.name;
        // Lets the layout and messages posted while opening run before the first switch.
        pump (60);

        // Light first, as a colour kept from the dark start shows up there; then dark again, which
        // catches a colour that was set once for light and stayed.
        for (int theme : { 1, 0 })
        {
            look.setTheme (theme);
            pump (30);
            ASSERT_NE (window, nullptr);

            // Painted by the component itself and not read from the screen, so windows lying over
            // it do not matter. Pixel 0, 0 is the window's top left corner.
            const auto image = window->createComponentSnapshot (window->getLocalBounds());
            const juce::String themeName (theme == 1 ? "light" : "dark");
            saveSnapshot (image, juce::String ("window-") + c.name + "-" + themeName);

            // For "welcome" this is the pixel at 3, 3: colour 25 in the light pass and 32 in the
            // dark one.
            EXPECT_EQ (image.getPixelAt (c.point.x, c.point.y), getThemeColour (c.lightId, c.darkId))
                << c.name << " " << themeName << " at " << c.point.toString();

            auto* resizable = dynamic_cast<juce::ResizableWindow*> (window.getComponent());
            ASSERT_NE (resizable, nullptr);
            EXPECT_EQ (resizable->getBackgroundColour(), getThemeColour (c.windowLightId, c.windowDarkId)) << c.name << " " << themeName;

            if (c.checkContent != nullptr)
            {
                // The checks live in shared functions, so a failure would point to a line there
                // without saying which window or theme it was. An ASSERT inside a check ends only
                // that check; the loop goes on.
                SCOPED_TRACE (juce::String (c.name) + " " + themeName);
                c.checkContent (*resizable->getContentComponent(), image);
            }
        }

        // Windows held by an owner go with it; the others are deleted as their close button would.
        notes.reset();
        // The owners must let go before the delete below. Their windows are gone by then, the safe
        // pointer reads null, and deleting null does nothing.
        inspector.reset();
        delete window.getComponent();
        // Runs what the closing has posted while the fixture's objects are still there.
        pump (20);
    }

    // Makes one test of each row, so a single window can be run alone by a filter on its name.
    INSTANTIATE_TEST_SUITE_P (EveryWindow, ThemedWindowsTest, ::testing::ValuesIn (windows),
                              [] (const ::testing::TestParamInfo<WindowCase>& info)
                              {
                                  // GoogleTest takes only letters, digits and underscores in a
                                  // parameter's name, so "connection-info-tile" becomes
                                  // connection_info_tile.
                                  return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString();
                              });
}
