// The preferences panel, the preset browser, the preset builder and its attachment list:
// offscreen layouts and snapshots, real preset folders on disk, the questions scripted,
// and a real browser window driven with xdotool on a display of the test's own.

#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/SpecialFiles.h"

#include "app/ApplicationSettings.h"
#include "app/PresetBrowserComponent.h"
#include "app/PresetBuilderComponent.h"
#include "app/ProjectFileListComponent.h"
#include "app/ProjectFiles.h"
#include "app/VorletPreferencesPanel.h"
#include "devices/DeviceFactory.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "platform/AppPaths.h"
#include "platform/SystemName.h"
#include "ui/toolkit/ThemeColours.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Lets the tests spell paths as home / "files" / "notes.txt". The operator groups from the
    // left, so each step is a getChildFile on the folder built so far.
    juce::File operator/ (const juce::File& folder, const juce::String& name)   { return folder.getChildFile (name); }
    juce::File operator/ (const juce::File& folder, const char* name)          { return folder.getChildFile (name); }

    // Builds a StringArray from juce::String values, for drops whose paths are worked out at run
    // time. Lists of plain literals use StringArray's own braces instead.
    juce::StringArray strings (std::initializer_list<juce::String> items)
    {
        juce::StringArray result;
        for (auto& item : items)
            result.add (item);
        return result;
    }

    // Keeps the changes in order of arrival, with the key as text, so a test can check how many
    // writes one action caused and what they held. Whoever adds it as a listener must remove it
    // before it goes out of scope, because the fixture's settings live longer than a local
    // recorder.
    struct SettingsRecorder : public pexa::SettingsInterface::Listener
    {
        void settingChanged (const juce::Identifier& key, const juce::var& value) override   { changes.push_back ({ key.toString(), value }); }
        std::vector<std::pair<juce::String, juce::var>> changes;
    };

    // Builds the text of a preset file by filling a PRESET tree and handing it to
    // createProjectFileText, so the files on disk have the program's own format. The device, tag
    // and requirement lists are appended even when they have no entries.
    juce::String presetText (const juce::String& name, const juce::String& creator, juce::StringArray deviceTypes = {},
                             juce::StringArray tags = {}, const juce::String& description = {}, juce::StringArray requirements = {})
    {
        juce::ValueTree preset (PresetIds::PRESET, { { PresetIds::name, name }, { PresetIds::creator, creator },
                                                     { PresetIds::description, description } });
        juce::ValueTree devices (PresetIds::DEVICELIST), tagList (PresetIds::TAGLIST), requirementList (PresetIds::REQUIREMENTLIST);
        for (auto& type : deviceTypes)
            devices.appendChild (juce::ValueTree ("DEVICE", { { "DeviceType", type } }), nullptr);
        for (auto& tag : tags)
            tagList.appendChild (juce::ValueTree (PresetIds::TAG, { { PresetIds::tagName, tag } }), nullptr);
        for (auto& r : requirements)
            requirementList.appendChild (juce::ValueTree (PresetIds::REQUIREMENT, { { PresetIds::requirementName, r } }), nullptr);
        // The one scene carries the preset's name as its title. The loading tests rely on this:
        // they look for that title in the arrangement to see which preset arrived.
        juce::ValueTree scenes (PresetIds::SCENELIST);
        scenes.appendChild (juce::ValueTree ("SCENE", { { "Title", name } }), nullptr);
        preset.appendChild (scenes, nullptr);
        preset.appendChild (devices, nullptr);
        preset.appendChild (tagList, nullptr);
        preset.appendChild (requirementList, nullptr);
        return createProjectFileText (preset);
    }

    class PresetViewsTest : public DeviceThreadTest
    {
    protected:
        // The base fixture goes first. Core presets are then redirected to a folder below home, so
        // a test controls which ones exist, and this must be done before a browser is opened.
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
            settings->setValue (SettingsKeys::DefaultGloveType, DeviceTypes::pexaGloveV2);
            // One arrangement with one scene, "Opening", is the starting point. A loaded preset
            // therefore shows up as the second child, at index 1.
            juce::ValueTree show ("ARRANGEMENT", { { "Name", "Show" } });
            show.appendChild (juce::ValueTree ("SCENE", { { "Title", "Opening" } }), nullptr);
            arrangementRoot.appendChild (show, nullptr);
            ArrangementManager::getInstance()->setValueTree (arrangementRoot);

            resources = home / "resources";
            // The folder exists but is empty, so a test that writes no presets sees an empty
            // browser.
            builtIn().createDirectory();
            ::setenv ("VORLET_RESOURCES", resources.getFullPathName().toRawUTF8(), 1);
        }

        // Dialogs go first, and the short pump delivers what their closing posted while the
        // settings and the managers still exist. Settings go before the base fixture is torn down,
        // SafeDeleter after it.
        void TearDown() override
        {
            DialogWindowManager::deleteInstance();
            pump (20);
            ::unsetenv ("VORLET_RESOURCES");
            Preset::setPendingPreset ({});
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            // The current scene activity and the solo count are global to the process, so they are
            // put back here to keep one test from changing the next.
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            settings.reset();
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        // Core presets are read from "Presets" below the folder that VORLET_RESOURCES names; user
        // presets come from the folder the program itself reports.
        juce::File builtIn() const   { return resources.getChildFile ("Presets"); }
        static juce::File user()     { return Preset::getUserPresetsFolder(); }

        // Creates missing parent folders and replaces a file that is already there. It has to
        // return void because ASSERT_TRUE contains a plain return; a failure leaves this helper,
        // and the calling test goes on.
        static void write (const juce::File& file, const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (text));
        }

        /** A browser whose asynchronous filter and sort updates have arrived. */
        static std::unique_ptr<PresetBrowserComponent> openBrowser()
        {
            auto browser = std::make_unique<PresetBrowserComponent>();
            pump (60);
            return browser;
        }

        // Reads shownPresets, the list after filtering and sorting, in row order. Comparing the
        // result with an array therefore checks both which presets are shown and their order;
        // allPresets holds what was read from disk.
        static juce::StringArray shownNames (const PresetBrowserComponent& browser)
        {
            juce::StringArray names;
            for (auto& p : browser.shownPresets)
                names.add (p->getValueTree()[PresetIds::name].toString());
            return names;
        }

        static juce::StringArray items (const juce::ComboBox& box)
        {
            juce::StringArray result;
            for (int i = 0; i < box.getNumItems(); ++i)
                result.add (box.getItemText (i));
            return result;
        }

        // Held by pointer so that TearDown can destroy the settings at a chosen moment, before the
        // base fixture is torn down.
        std::unique_ptr<ApplicationSettings> settings;
        // Stands in for the user. Answers are queued before the action that asks for them, and
        // what was shown can be read afterwards through messages() and shownOfKind().
        ScriptedPrompts prompts;
        // A ValueTree is a handle to shared data, so the tree given to ArrangementManager in SetUp
        // is the same one the tests inspect here after a load.
        juce::ValueTree arrangementRoot { "ARRANGEMENTMANAGER" };
        juce::File resources;
    };
}

//==============================================================================
TEST_F (PresetViewsTest, PreferencesShowTheDefaultsWriteNothingOnOpeningAndStoreEachChoice)
{
    ScopedVorletLook look (0);
    SettingsRecorder recorder;
    settings->addListener (&recorder);

    {
        VorletPreferencesPanel panel;
        // Leaves time for notifications that arrive late, so that the empty recorder also rules
        // out a delayed write.
        pump (50);
        EXPECT_TRUE (recorder.changes.empty()) << "opening the panel writes nothing";
        // A missing key reads as 0, which differs from the 1 and 2 that the box stores when a
        // choice is made. The box can show "Disable" without anything having been stored.
        EXPECT_EQ (settings->getProperties().getIntValue (SettingsKeys::ConsentToCrashReports), 0);

        using P = VorletPreferencesPanel;
        EXPECT_EQ (panel.getBox (P::initialContentRow)->getText(), "Empty");
        EXPECT_EQ (panel.getBox (P::oscDefaultTypeRow)->getText(), "Address & Port");
        EXPECT_EQ (panel.getBox (P::crashReportingRow)->getText(), "Disable");
        EXPECT_EQ (panel.getBox (P::sceneSwitchChannelRow)->getText(), "1");
        EXPECT_EQ (panel.getBox (P::arrangementSwitchChannelRow)->getText(), "2");
        EXPECT_EQ (panel.getBox (P::defaultGloveTypeRow)->getSelectedItemIndex(), 1);   // this fixture stores the current glove

        // Layout at 400 px: captions 210 wide, the channel boxes 60 wide and right-aligned
        // with the 130-px boxes.
        EXPECT_EQ (panel.getHeading (0)->getBounds(), juce::Rectangle<int> (20, 40, 360, 20));
        // The caption ends at 20 + 210 = 230 and the box starts at 250, which leaves a gap of 20.
        // The box ends at 250 + 130 = 380, so the right margin is 20 as well.
        EXPECT_EQ (panel.getCaption (P::initialContentRow)->getBounds(), juce::Rectangle<int> (20, 70, 210, 20));
        EXPECT_EQ (panel.getBox (P::initialContentRow)->getBounds(), juce::Rectangle<int> (250, 70, 130, 20));
        EXPECT_EQ (panel.getBox (P::sceneSwitchChannelRow)->getBounds().getWidth(), 60);
        EXPECT_EQ (panel.getBox (P::sceneSwitchChannelRow)->getRight(), panel.getBox (P::initialContentRow)->getRight());
        EXPECT_EQ (panel.getCaption (P::crashReportingRow)->getY(), 130);
        EXPECT_EQ (panel.getHeading (1)->getY(), 170);
        EXPECT_EQ (panel.getHeading (2)->getY(), 270);

        // The last argument of renderSnapshot picks the theme, 0 for dark and 1 for light. The
        // sampled points lie near the bottom left and in the header strip, and the same two are
        // read again in the light picture.
        const auto image = renderSnapshot (panel, 400, 500, 0);
        saveSnapshot (image, "preferences-dark");
        EXPECT_EQ (image.getPixelAt (10, 480), getThemeColour (33)) << "panel body";
        EXPECT_EQ (image.getPixelAt (200, 5), getThemeColour (36)) << "panel header";

        repaintComponentTree (&panel);
        const auto light = renderSnapshot (panel, 400, 500, 1);
        saveSnapshot (light, "preferences-light");
        EXPECT_EQ (light.getPixelAt (10, 480), getThemeColour (27)) << "panel body";
        EXPECT_EQ (light.getPixelAt (200, 5), getThemeColour (29)) << "panel header";
        // The rest of the test runs under the dark theme again, so the switch is undone before the
        // choices are made.
        setUITheme (0);
        repaintComponentTree (&panel);

        // Item id and stored value are kept apart because the rows translate differently: item 3
        // of the initial content row stores 2, a glove item stores a device type name or an empty
        // text, and a channel item stores its own number.
        struct Choice { int row; int itemId; juce::Identifier key; juce::var stored; };
        // Successive entries for the same row pick different items. A ComboBox reports nothing
        // when the item already selected is chosen again, and the loop expects exactly one change
        // for each entry.
        const Choice choices[] {
            { P::crashReportingRow, 2, SettingsKeys::ConsentToCrashReports, 2 },
            { P::crashReportingRow, 1, SettingsKeys::ConsentToCrashReports, 1 },
            { P::defaultGloveTypeRow, 3, SettingsKeys::DefaultGloveType, "HalvoGloveDevice" },
            { P::defaultGloveTypeRow, 2, SettingsKeys::DefaultGloveType, "PexaGloveV2Device" },
            { P::defaultGloveTypeRow, 1, SettingsKeys::DefaultGloveType, "" },
            { P::sceneSwitchChannelRow, 10, SettingsKeys::SceneSwitchMidiChannel, 10 },
            { P::arrangementSwitchChannelRow, 16, SettingsKeys::ArrangementSwitchMidiChannel, 16 },
            { P::initialContentRow, 3, SettingsKeys::MappingOutputInitialContent, 2 },
            { P::oscDefaultTypeRow, 2, SettingsKeys::OscOutputsDefaultType, 2 },
        };
        for (auto& c : choices)
        {
            // Clearing on each pass makes the later count of 1 mean one write for this choice, not
            // a running total.
            recorder.changes.clear();
            // With a synchronous notification the panel's reaction has finished when the call
            // returns, so the stored value can be read without pumping messages.
            panel.getBox (c.row)->setSelectedId (c.itemId, juce::sendNotificationSync);
            // Both sides are compared as text because the properties hold strings: a stored 10
            // comes back as "10".
            EXPECT_EQ (settings->getProperties().getValue (c.key.toString()), c.stored.toString()) << c.key.toString();
            ASSERT_EQ (recorder.changes.size(), 1u) << c.key.toString();
            EXPECT_EQ (recorder.changes[0].first, c.key.toString());
            EXPECT_EQ (recorder.changes[0].second.toString(), c.stored.toString());
        }
    }

    // A stored value without an item shows no choice and is never overwritten by 0 or -1.
    settings->setValue (SettingsKeys::SceneSwitchMidiChannel, 42);
    settings->setValue (SettingsKeys::MappingOutputInitialContent, 7);
    // The recorder also heard the two setValue calls above. They are dropped so that only writes
    // made by the panel would count.
    recorder.changes.clear();
    {
        VorletPreferencesPanel panel;
        pump (50);
        // An id of 0 is how a ComboBox says that nothing is selected.
        EXPECT_EQ (panel.getBox (VorletPreferencesPanel::sceneSwitchChannelRow)->getSelectedId(), 0);
        EXPECT_EQ (panel.getBox (VorletPreferencesPanel::initialContentRow)->getSelectedId(), 0);
    }
    // Checked after the panel has been destroyed, so closing it is covered along with opening it.
    EXPECT_TRUE (recorder.changes.empty());
    EXPECT_EQ (settings->getProperties().getIntValue (SettingsKeys::SceneSwitchMidiChannel), 42);
    // The recorder is a local while the settings belong to the fixture, so it has to be
    // unregistered before the test function ends.
    settings->removeListener (&recorder);
}

//==============================================================================
TEST_F (PresetViewsTest, TheBrowserReadsBothFoldersLeavesOutWhatIsNoPresetAndNamesUnknownDevices)
{
    // This file lies in a subfolder, so finding it shows that the search goes below the top
    // folder. The trailing spaces in the creator and the device listed twice are there for the
    // trimming and the single naming checked further down.
    write (builtIn() / "Drums" / "Core Drums.preset", presetText ("Core Drums", "Pexa  ", { "PexaGloveV2Device", "PexaGloveV2Device" }, { "drums" }));
    write (builtIn() / "Broken.preset", "not XML at all");
    write (builtIn() / "Other.preset", "<?xml version=\"1.0\"?>\n<SOMETHING a=\"1\"/>");
    // Valid XML with a PRESET element inside another root. The type of the root decides, so this
    // is left out.
    write (builtIn() / "Picture.preset", "<svg xmlns=\"http://www.w3.org/2000/svg\"><PRESET Name=\"inside\"/></svg>");
    // The reverse case: the content is a preset but the extension is not, so the file is not
    // picked up.
    write (builtIn() / "notes.txt", presetText ("Not a preset file", "x"));
    // No device has the type "NoSuchDevice", which is what yields the "NAME-ERROR" entry in the
    // device filter.
    write (user() / "Mine.preset", presetText ("Mine", "Pexa", { "NoSuchDevice" }, {}, "my own", { "Piano" }));
    write (user() / "Yours.preset", presetText ("Yours", "pexa", {}));

    auto browser = openBrowser();
    // Core Drums, Mine and Yours remain out of seven files. The count is asserted, not just
    // expected, because the next lines index into the list.
    ASSERT_EQ (browser->allPresets.size(), 3u) << "XML of another kind makes no blank row";
    // Core presets come first in allPresets and user presets after them, which is why index 0 and
    // index 2 have fixed answers here.
    EXPECT_FALSE (browser->allPresets[0]->isUserPreset);
    EXPECT_TRUE (browser->allPresets[2]->isUserPreset);
    EXPECT_EQ (browser->allPresets[2]->filePath.isNotEmpty(), true);
    for (auto& preset : browser->allPresets)
        EXPECT_TRUE (preset->getValueTree().hasType ("PRESET"));

    // Trimmed, each exact text once: letter case keeps two entries apart.
    auto creators = items (browser->creatorFilter);
    // "Pexa  " from the core preset and "Pexa" from Mine fall together after trimming, while
    // "pexa" stays apart. With the fixed first entry that makes three.
    EXPECT_EQ (creators.size(), 3) << creators.joinIntoString ("|");
    EXPECT_EQ (creators[0], "All Creators");
    EXPECT_TRUE (creators.contains ("pexa") && creators.contains ("Pexa"));
    EXPECT_EQ (items (browser->deviceFilter), juce::StringArray (juce::String ("All Devices"), juce::String ("NAME-ERROR"), DeviceFactory::getDisplayName ("PexaGloveV2Device")));

    // Forwards by name, A to Z, on arrival of the initial sort.
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Core Drums", "Mine", "Yours" }));
    // Columns are addressed by number: 3 gives the device names and 6 the origin. Core Drums lists
    // the same device twice, yet its cell names it once.
    EXPECT_EQ (PresetBrowserComponent::getCellText (*browser->shownPresets[0], 3), DeviceFactory::getDisplayName ("PexaGloveV2Device"));
    EXPECT_EQ (PresetBrowserComponent::getCellText (*browser->shownPresets[1], 6), "User");
    EXPECT_EQ (PresetBrowserComponent::getCellText (*browser->shownPresets[0], 6), "Core");
}

TEST_F (PresetViewsTest, FilesAmongUserPresetsThatAreNoRegularFilesOrTooLargeAreLeftOutWithoutWaiting)
{
    // One ordinary preset lies among the special files, so the test can tell that the scan got
    // past them and did not simply give up.
    write (user() / "Mine.preset", presetText ("Mine", "Pexa", {}));
    const auto special = makeSpecialFiles (user(), ".preset");
    ASSERT_EQ (special.size(), 5u);

    // A peak only grows, so the difference of two readings bounds what opening the browser added
    // to it. The limit is 64 MiB; a reader that took in an oversized file whole would show here.
    const auto memoryBefore = peakMemoryBytes();
    // Declared outside the lambda so that the browser outlives the timed call and its rows can
    // still be checked.
    std::unique_ptr<PresetBrowserComponent> browser;
    EXPECT_TRUE (finishesWithoutHanging (special, [&browser] { browser = openBrowser(); }));
    EXPECT_LT (peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Mine" }));
}

TEST_F (PresetViewsTest, WithoutPresetsTheTableIsEmptyAndTheSummaryAsksForASelection)
{
    ScopedVorletLook look (1);
    auto browser = openBrowser();
    EXPECT_TRUE (browser->shownPresets.empty());
    // With no presets each filter still has its fixed first entry, so there is something to
    // select.
    EXPECT_EQ (items (browser->creatorFilter), juce::StringArray ({ "All Creators" }));
    EXPECT_EQ (items (browser->deviceFilter), juce::StringArray ({ "All Devices" }));
    EXPECT_FALSE (browser->summary.hasPreset);

    // triggerClick only posts a message; the handler runs during the pump that follows.
    browser->loadButton.triggerClick();
    pump (20);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "No Preset Selected");
}

TEST_F (PresetViewsTest, SearchFiltersAndSortTableWithTheHighlightFollowingTheSelectedPreset)
{
    ScopedVorletLook look (0);
    // The entries differ on purpose: a creator with a leading space, a description containing
    // quote marks, and names ending in 9 and 10 that plain text order would put the wrong way
    // round.
    write (builtIn() / "a.preset", presetText ("Glove Drums", "Ann", { "PexaGloveV2Device" }, { "drum" }));
    write (builtIn() / "b.preset", presetText ("Glove Pads", "Bob", { "PexaGloveV2Device" }, {}, "Soft \"big pads\" here"));
    write (builtIn() / "c.preset", presetText ("Phone Drum", " Ann", { "TrembaDevice" }));
    write (user() / "d.preset", presetText ("user 10", "Cy"));
    write (user() / "e.preset", presetText ("user 9", "Cy"));

    auto browser = openBrowser();
    // Types a search and returns the rows it leaves. The text stays in the box afterwards, so a
    // step that needs the full list has to search for an empty text first.
    auto searchFor = [&] (const juce::String& text)
    {
        browser->search.editor.setText (text, true);   // the editor tells its listeners asynchronously
        pump (30);
        return shownNames (*browser);
    };

    // Unquoted words must each occur somewhere in a preset's texts, whatever their case. "core
    // ann" finds the origin Core and the creator Ann in different columns, and "glove drum" drops
    // Phone Drum, which has no "glove". The search "soft big" in quotes finds nothing, because the
    // description has a quote mark between the two words.
    struct Case { const char* search; juce::StringArray expected; };
    const Case cases[] {
        { "glove drum", { "Glove Drums" } },
        { "DRUM", { "Glove Drums", "Phone Drum" } },
        { "user", { "user 9", "user 10" } },
        { "core ann", { "Glove Drums", "Phone Drum" } },
        { "\"big pads\"", { "Glove Pads" } },
        { "\"soft big\"", {} },
        { "big pads", { "Glove Pads" } },
        { "", { "Glove Drums", "Glove Pads", "Phone Drum", "user 9", "user 10" } },
    };
    // Each search starts from the result of the one before, so widening is tested as well as
    // narrowing. The last case is empty and brings back the five rows.
    for (auto& c : cases)
        EXPECT_EQ (searchFor (c.search), c.expected) << c.search;

    // A quoted phrase keeps its quotes: it matches only a text holding them.
    write (builtIn() / "f.preset", presetText ("Plain", "Di", {}, {}, "big pads"));
    // Reads the folders again to pick up the new file. Filtering and sorting follow
    // asynchronously, hence the pump.
    browser->refreshPresetList();
    pump (60);
    // Plain describes itself as big pads without quote marks, so the quoted search passes it over
    // and only the unquoted one lists it.
    EXPECT_EQ (searchFor ("\"big pads\""), juce::StringArray ({ "Glove Pads" }));
    EXPECT_EQ (searchFor ("big pads"), juce::StringArray ({ "Glove Pads", "Plain" }));
    (builtIn() / "f.preset").deleteFile();
    // Takes the extra preset out again, because the checks below count on the original five.
    browser->refreshPresetList();
    pump (60);
    searchFor ("");

    // Filters match exactly (creators trimmed).
    browser->creatorFilter.setText ("Ann", juce::sendNotificationSync);
    // Phone Drum was written with the creator " Ann", so its presence shows that the filter
    // compares the trimmed name.
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Glove Drums", "Phone Drum" }));
    // Index 0 is the entry that lets everything through. The filters act together, so this one is
    // released before the device filter is tried alone.
    browser->creatorFilter.setSelectedItemIndex (0, juce::sendNotificationSync);
    browser->deviceFilter.setText (DeviceFactory::getDisplayName ("PexaGloveV2Device"), juce::sendNotificationSync);
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Glove Drums", "Glove Pads" }));
    browser->deviceFilter.setSelectedItemIndex (0, juce::sendNotificationSync);

    // Header: A to Z forwards (natural order), Z to A the other way.
    browser->table.getHeader().setSortColumnId (1, true);
    // Calling sortPresets directly gives the new order at once; the header tells its table about a
    // changed sort column only through an asynchronous update.
    browser->sortPresets (1, true);
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Glove Drums", "Glove Pads", "Phone Drum", "user 9", "user 10" }));
    // The backward order is the exact mirror of the forward one, numbers included: "user 10" now
    // stands before "user 9".
    browser->sortPresets (1, false);
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "user 10", "user 9", "Phone Drum", "Glove Pads", "Glove Drums" }));

    // Select "Phone Drum"; sorting and filtering move the highlight with it.
    browser->table.selectRow (2);
    // The list is still sorted Z to A, where row 2 is Phone Drum. The check compares pointers, so
    // the selection must be the same preset object as the row's, not merely one with equal text.
    ASSERT_EQ (browser->selectedPreset, browser->shownPresets[2]);
    EXPECT_TRUE (browser->summary.hasPreset);
    EXPECT_EQ (browser->summary.nameLabel.getText(), "Phone Drum");
    EXPECT_EQ (browser->summary.requirementsLabel.getText(), "None");
    auto phone = browser->selectedPreset;

    // Phone Drum is the middle one of five, so it has row 2 in both directions. The search for
    // "drum" is what moves it, from row 2 to row 1.
    browser->sortPresets (1, true);
    EXPECT_EQ (browser->shownPresets[(size_t) browser->table.getSelectedRow()], phone);
    searchFor ("drum");
    EXPECT_EQ (browser->shownPresets[(size_t) browser->table.getSelectedRow()], phone);
    searchFor ("pads");
    EXPECT_EQ (browser->table.getSelectedRow(), -1) << "the selected preset is not shown: no row is highlighted";
    // Filtering the preset out clears the highlight but keeps the selection, so selectedPreset and
    // the table's selected row must not be taken for the same thing.
    EXPECT_EQ (browser->selectedPreset, phone);
    searchFor ("");

    // Gives the summary something to show in the picture.
    browser->table.selectRow (0);
    const auto image = renderSnapshot (*browser, 1070, 400, 0);
    saveSnapshot (image, "preset-browser-dark");
    // The table is 770 wide and ends 16 before the right edge, so it starts at 1070 - 16 - 770 =
    // 284. The load button ends on the same line: 954 + 100 = 1054 = 1070 - 16.
    EXPECT_EQ (browser->table.getBounds(), juce::Rectangle<int> (1070 - 16 - 770, 61, 770, 400 - 16 - 61));
    EXPECT_EQ (browser->loadButton.getBounds(), juce::Rectangle<int> (954, 26, 100, 25));
    EXPECT_EQ (browser->deviceFilter.getBounds(), juce::Rectangle<int> (16, 26, 150, 25));
    EXPECT_EQ (image.getPixelAt (browser->summary.getX() + 5, browser->summary.getBottom() - 5), getThemeColour (34));
    // After a live switch the search box, the table and the words typed take the light colours.
    searchFor ("e");
    // The browser stays open across the switch, so colours that its children took over earlier
    // have to be replaced, not just used in a fresh component.
    setUITheme (1);
    repaintComponentTree (browser.get());
    const auto light = renderSnapshot (*browser, 1070, 400, 1);
    saveSnapshot (light, "preset-browser-light");
    // Sampling points lie 5 pixels inside an edge, where the background is expected and not the
    // typed word or the rows. They are taken in the browser's own coordinates, which are those of
    // the picture.
    const auto searchPoint = juce::Point<int> (browser->search.getRight() - 5, browser->search.getBounds().getCentreY());
    const auto tablePoint = juce::Point<int> (browser->table.getX() + 5, browser->table.getBottom() - 5);
    // The light pass must come first, while that theme is still active, because the findColour
    // checks read the live components and not a picture. The bindings are copies, so the dark
    // picture assigned in the second pass goes only into this pass's image. The expected fill is
    // colour 26 in light and 34 in dark.
    for (auto [theme, image, fill] : { std::tuple<int, juce::Image, int> { 1, light, 26 }, { 0, juce::Image(), 34 } })
    {
        if (theme == 0)
        {
            setUITheme (0);
            repaintComponentTree (browser.get());
            image = renderSnapshot (*browser, 1070, 400, 0);
        }
        EXPECT_EQ (image.getPixelAt (browser->summary.getX() + 5, browser->summary.getBottom() - 5), getThemeColour (fill)) << theme;
        EXPECT_EQ (image.getPixelAt (searchPoint.x, searchPoint.y), getThemeColour (fill)) << "search box " << theme;
        EXPECT_EQ (image.getPixelAt (tablePoint.x, tablePoint.y), getThemeColour (fill)) << "table " << theme;
        EXPECT_EQ (browser->search.editor.findColour (juce::TextEditor::backgroundColourId), getThemeColour (fill)) << theme;
        EXPECT_EQ (browser->table.getHeader().findColour (juce::TableHeaderComponent::textColourId), getThemeColour (41, 20)) << theme;
        EXPECT_EQ (browser->search.editor.getTextValue().toString(), "e");
        // The area is reduced by 3 on each side so that the border of the box cannot pass for
        // text.
        EXPECT_TRUE (drawsIn (image, browser->search.getBounds().reduced (3), getThemeColour (41, 20))) << "the word typed, " << theme;
    }
    searchFor ("");
}

TEST_F (PresetViewsTest, ImportReplacesAFileOfTheSameNameAndDeleteRemovesOnlyUserPresets)
{
    write (builtIn() / "core.preset", presetText ("Core", "Pexa"));
    write (user() / "Mine.preset", presetText ("Mine v1", "Me"));
    // Same file name as the user preset but another preset name inside, so the list shows at a
    // glance which version is installed.
    write (home / "Downloads" / "Mine.preset", presetText ("Mine v2", "Me"));

    auto browser = openBrowser();
    // Both answers are queued ahead of the click: first the file to import, then the consent to
    // replace the one already there.
    prompts.answerChooser (home / "Downloads" / "Mine.preset");
    prompts.answerOkCancel (true);   // replace the user preset of that name
    browser->importButton.triggerClick();
    pump (60);
    EXPECT_EQ (prompts.shownOfKind ("openChooser")[0].text, "*.preset");
    EXPECT_EQ (prompts.messages().back().title, "Success");
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Core", "Mine v2" }));

    // The chooser hands back a path where no file exists; the import must report an error and not
    // a success.
    prompts.answerChooser (home / "missing.preset");
    browser->importPreset();
    EXPECT_EQ (prompts.messages().back().title, "Error");

    // Core presets offer no menu.
    browser->deletePresetAtRow (0);
    EXPECT_TRUE (prompts.shownOfKind ("menu").empty());

    // Item 1 of the menu is Delete. Cancelling the question that follows has to leave the file in
    // place.
    prompts.answerMenu (1);
    prompts.answerOkCancel (false);
    browser->deletePresetAtRow (1);
    EXPECT_TRUE ((user() / "Mine.preset").existsAsFile());

    // The earlier answers have been used up by the cancelled attempt, so the same dialogue is
    // scripted again, this time with consent.
    prompts.answerMenu (1);
    prompts.answerOkCancel (true);
    browser->deletePresetAtRow (1);
    EXPECT_EQ (prompts.shownOfKind ("menu").back().text, "1 Delete");
    EXPECT_EQ (prompts.shownOfKind ("okCancel").back().title, "Delete Preset?");
    EXPECT_FALSE ((user() / "Mine.preset").exists());
    // Read without pumping: the list must already be up to date when deletePresetAtRow returns.
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Core" }));
    EXPECT_TRUE ((builtIn() / "core.preset").existsAsFile());
}

TEST_F (PresetViewsTest, LoadingClosesTheDialogAndALoadEndingAfterTheDialogWentDoesNothing)
{
    write (user() / "Mine.preset", presetText ("Mine", "Me"));

    auto* window = DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Presets", new PresetBrowserComponent());
    // Turns null when the window is deleted, which is how the test notices the closing without
    // touching a dead pointer.
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    auto* browser = dynamic_cast<PresetBrowserComponent*> (dynamic_cast<juce::DialogWindow*> (window)->getContentComponent());
    ASSERT_NE (browser, nullptr);
    pump (60);
    // A shared copy keeps the preset alive after the browser and its list are gone, so its
    // callback can still be called at the end.
    auto preset = browser->shownPresets[0];

    // A hand-made mouse event with a click count of 2, delivered straight to the table model for
    // row 0. No real window input is involved.
    browser->tableModel.cellDoubleClicked (0, 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                                    browser, browser, juce::Time(), {}, juce::Time(), 2, false));
    ASSERT_TRUE (pumpUntil ([&] { return safeWindow == nullptr; }));
    // "Opening" from SetUp plus the one scene of the loaded preset.
    EXPECT_EQ (arrangementRoot.getChild (0).getNumChildren(), 2);
    EXPECT_EQ (arrangementRoot.getChild (0).getChild (1)["Title"].toString(), "Mine");

    // The browser has gone with its dialog: a late end of a load is harmless.
    ASSERT_TRUE (preset->onLoaded != nullptr);
    // Runs the callback the browser installed when the load began. By now the browser has been
    // deleted, so the callback must cope with its absence.
    preset->onLoaded();
}

//==============================================================================
TEST_F (PresetViewsTest, BuilderChecksFieldsSplitsEntriesAndRebuildsItsListsOnEverySave)
{
    ScopedVorletLook look (0);
    // The tree is only a bare PRESET, yet its device list can be appended to at once, so the
    // Preset has supplied the list. The device has to be added before the builder is made, since
    // its box is expected to show the name straight away.
    auto preset = std::make_shared<Preset> (juce::ValueTree (PresetIds::PRESET));
    preset->getValueTree().getChildWithName (PresetIds::DEVICELIST).appendChild (juce::ValueTree ("DEVICE", { { "DeviceType", "PexaGloveV2Device" } }), nullptr);
    PresetBuilderComponent builder (preset);
    // A fixed clock makes the stored date predictable. Months count from 0 in juce::Time, so 11 is
    // December.
    builder.clock = [] { return juce::Time (2026, 11, 14, 21, 5, 7); };

    EXPECT_EQ (builder.devicesBox.getText(), DeviceFactory::getDisplayName ("PexaGloveV2Device"));

    // Creator and description are filled and the name is not, so the single message must be about
    // the name.
    builder.creatorBox.setText ("Ann", juce::dontSendNotification);
    builder.descriptionEditor.setText ("Pads");
    builder.saveButton.triggerClick();
    pump (20);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "No Preset Name Added");

    // Old messages are dropped so that index 0 belongs to the save that follows.
    prompts.clear();
    builder.nameBox.setText ("Swell", juce::dontSendNotification);
    builder.creatorBox.setText (" ", juce::dontSendNotification);   // spaces count as filled
    builder.descriptionEditor.setText ("");
    builder.save();
    EXPECT_EQ (prompts.messages()[0].title, "No Description Added");

    builder.descriptionEditor.setText ("Pads");
    // Covers uneven blanks around the commas and a trailing comma: the result must be two trimmed
    // entries and no empty third one.
    builder.requirementsBox.setText ("Piano , Ableton Live,", juce::dontSendNotification);
    builder.tagsBox.setText ("Drums, Live", juce::dontSendNotification);

    prompts.clear();
    // An empty file stands for a cancelled chooser. The save then returns false and reports the
    // failure.
    prompts.answerChooser ({});
    EXPECT_FALSE (builder.save());
    EXPECT_EQ (prompts.messages().back().title, "Save Failed");

    const auto file = home / "out" / "Swell.preset";
    file.getParentDirectory().createDirectory();
    prompts.answerChooser (file);
    // The second save with the same fields. Exact lists afterwards show that saving rebuilds the
    // entries; appending would leave each one twice.
    ASSERT_TRUE (builder.save());

    juce::ValueTree saved;
    ASSERT_TRUE (readProjectFile (file, saved, "*.preset"));
    // Collects one property from each child of a named list in the file that was read back, in
    // document order.
    auto children = [&saved] (const juce::Identifier& list, const juce::Identifier& property)
    {
        juce::StringArray result;
        for (const auto& c : saved.getChildWithName (list))
            result.add (c[property].toString());
        return result;
    };
    EXPECT_EQ (children (PresetIds::REQUIREMENTLIST, PresetIds::requirementName), juce::StringArray ({ "Piano", "Ableton Live" }));
    // Tags are stored in lower case, whereas the requirements above keep their capitals.
    EXPECT_EQ (children (PresetIds::TAGLIST, PresetIds::tagName), juce::StringArray ({ "drums", "live" }));
    EXPECT_EQ (saved[PresetIds::name].toString(), "Swell");
    EXPECT_EQ (saved[PresetIds::creator].toString(), " ");
    // The flags ask for date, time and seconds on a 12-hour clock, so 21:05:07 is stored as
    // 9:05:07pm. The next check makes sure of the "pm".
    EXPECT_EQ (saved[PresetIds::dateCreated].toString(), juce::Time (2026, 11, 14, 21, 5, 7).toString (true, true, true, false));
    EXPECT_TRUE (saved[PresetIds::dateCreated].toString().containsIgnoreCase ("pm"));
    EXPECT_EQ (saved[PresetIds::os].toString(), operatingSystemName());
    // The device list comes from the preset and not from a text field, so saving has to leave its
    // one entry alone.
    EXPECT_EQ (saved.getChildWithName (PresetIds::DEVICELIST).getNumChildren(), 1);

    // Layout at 600 x 600 and the snapshot.
    EXPECT_EQ (builder.titleLabel.getY(), 47);
    EXPECT_EQ (builder.nameCaption.getY(), 81);
    EXPECT_EQ (builder.attachments.getY(), 379);
    // The attachment list and the description end on the same line: 104 + 432 = 536. Nothing here
    // sets a size first, so the builder must have given itself its 600 x 600.
    EXPECT_EQ (builder.attachments.getBottom(), 536);
    EXPECT_EQ (builder.saveButton.getPosition(), juce::Point<int> (260, 556));
    EXPECT_EQ (builder.descriptionEditor.getBounds(), juce::Rectangle<int> (296, 104, 288, 432));
    saveSnapshot (renderSnapshot (builder, 600, 600, 0), "preset-builder-dark");
    repaintComponentTree (&builder);
    saveSnapshot (renderSnapshot (builder, 600, 600, 1), "preset-builder-light");
    setUITheme (0);
    repaintComponentTree (&builder);
}

TEST_F (PresetViewsTest, AnAnalogLabConfigurationPutsItsRequirementIntoTheBox)
{
    auto preset = std::make_shared<Preset> (juce::ValueTree (PresetIds::PRESET));
    PresetBuilderComponent builder (preset);

    // The cases differ in the separator. "Piano" gets a comma and a space, "Piano," already ends
    // in a comma and gets the name directly, and an empty box gets no separator. A bare "Analog
    // Lab" is replaced by the full name, and a text that already holds the full name stays as it
    // is.
    const std::pair<const char*, const char*> table[] {
        { "", "Arturia Analog Lab" }, { "Piano", "Piano, Arturia Analog Lab" }, { "Piano,", "Piano,Arturia Analog Lab" },
        { "Analog Lab", "Arturia Analog Lab" }, { "Arturia Analog Lab, Piano", "Arturia Analog Lab, Piano" },
    };
    for (auto& [before, after] : table)
    {
        builder.requirementsBox.setText (before, juce::dontSendNotification);
        builder.addAnalogLabRequirement();
        EXPECT_EQ (builder.requirementsBox.getText(), after) << before;
    }
}

TEST_F (PresetViewsTest, AttachmentsArePackedAsBytesOrUncompressedZipsWithoutLinksAndAMissingOneFailsTheSave)
{
    auto preset = std::make_shared<Preset> (juce::ValueTree (PresetIds::PRESET));
    PresetBuilderComponent builder (preset);
    // Name, creator and description are filled in only because a save stops at the first empty
    // one; the attachments are what is tested.
    builder.nameBox.setText ("P", juce::dontSendNotification);
    builder.creatorBox.setText ("C", juce::dontSendNotification);
    builder.descriptionEditor.setText ("D");

    const auto text = home / "files" / "notes.txt";
    // The control byte would show up any conversion of the content on its way into the preset.
    write (text, "hello \x01 bytes");
    const auto song = home / "files" / "Song";
    write (song / "Audio" / "song.als", "song data");
    // A file name ending in a carriage return. The archive is expected to list it simply as
    // "take".
    write (song / "take\r", "carriage");
    // Lies outside the attached folder and is reachable only through the links made next, so its
    // name must not turn up in the archive.
    write (home / "secret" / "key", "private");
    ASSERT_EQ (::symlink ((home / "secret").getFullPathName().toRawUTF8(), (song / "linked").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ((home / "secret" / "key").getFullPathName().toRawUTF8(), (song / "key-link").getFullPathName().toRawUTF8()), 0);
    // This link points back to the folder that contains it. A packer that followed links would go
    // round in it without end.
    ASSERT_EQ (::symlink (song.getFullPathName().toRawUTF8(), (song / "Audio" / "loop").getFullPathName().toRawUTF8()), 0);
    const auto bundle = home / "files" / "Synth.app";
    write (bundle / "Contents" / "Info.plist", "plist");

    // Folder drop: the launch file must be inside the folder.
    prompts.answerChooser (home / "secret" / "key");
    // The launch file is refused, but the folder itself still becomes a row. That is why four
    // files are counted after the next drop.
    builder.attachments.filesDropped (strings ({ song.getFullPathName() }), 0, 0);
    EXPECT_TRUE (builder.attachments.launchFiles.empty());
    EXPECT_EQ (prompts.messages().back().title, "Launch File Not In Folder");

    // One answer is enough for a drop of three: neither the plain file nor the package asks for a
    // launch file.
    prompts.answerChooser (song / "Audio" / "song.als");
    builder.attachments.filesDropped (strings ({ text.getFullPathName(), song.getFullPathName(), bundle.getFullPathName() }), 0, 0);
    // Launch files are keyed by the folder's file identifier, not its row, and stored as a path
    // relative to the folder.
    EXPECT_EQ (builder.attachments.launchFiles.at (song.getFileIdentifier()), "Audio/song.als");
    ASSERT_EQ (builder.attachments.files.size(), 4);
    builder.attachments.deleteKeyPressed (0);   // the first drop of the folder
    // The folder had two rows and one is gone. Its launch file has to survive that, since the
    // remaining row still needs it when the preset is saved.
    EXPECT_EQ (builder.attachments.files, strings ({ text.getFullPathName(), song.getFullPathName(), bundle.getFullPathName() }));
    EXPECT_EQ (prompts.shownOfKind ("openChooser").size(), 2u) << "a package asks nothing";

    const auto out = home / "out.preset";
    prompts.answerChooser (out);
    ASSERT_TRUE (builder.save());
    juce::ValueTree saved;
    ASSERT_TRUE (readProjectFile (out, saved, "*.preset"));
    auto list = saved.getChildWithName (PresetIds::ASSOCIATEDPROJECTLIST);
    ASSERT_EQ (list.getNumChildren(), 3);

    // The text is in the form MemoryBlock writes, which starts with the length and is not standard
    // Base64, so the same class has to read it. The check inside is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    auto decode = [] (const juce::ValueTree& entry)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (data.fromBase64Encoding (entry[PresetIds::fileData].toString()));
        return data;
    };
    // Lists the entry names of a zip held in memory. The stream does not copy the block, which
    // must therefore live until the names have been read. Sorting makes the comparison independent
    // of the packing order.
    auto zipNames = [] (const juce::MemoryBlock& data)
    {
        juce::MemoryInputStream in (data, false);
        juce::ZipFile zip (in);
        juce::StringArray names;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);
        names.sort (false);
        return names;
    };

    // The resource type tells the three kinds apart: 0 for a plain file, 1 for a folder and 2 for
    // a package.
    EXPECT_EQ ((int) list.getChild (0)[PresetIds::resourceType], 0);
    EXPECT_EQ (list.getChild (0)[PresetIds::fileName].toString(), "notes.txt");
    EXPECT_EQ (decode (list.getChild (0)).toString(), "hello \x01 bytes");

    EXPECT_EQ ((int) list.getChild (1)[PresetIds::resourceType], 1);
    EXPECT_EQ (list.getChild (1)[PresetIds::targetFileToLoad].toString(), "Audio/song.als");
    // Two real files and nothing else: the linked folder, the linked file and the loop are all
    // absent, and the carriage return has been dropped from "take".
    EXPECT_EQ (zipNames (decode (list.getChild (1))), juce::StringArray ({ "Audio/song.als", "take" }));

    EXPECT_EQ ((int) list.getChild (2)[PresetIds::resourceType], 2);
    EXPECT_FALSE (list.getChild (2).hasProperty (PresetIds::targetFileToLoad));
    EXPECT_EQ (zipNames (decode (list.getChild (2))), juce::StringArray ({ "Contents/Info.plist" }));

    // A vanished attachment fails the save, naming it; a relative path is refused.
    text.deleteFile();
    prompts.clear();
    EXPECT_FALSE (builder.save());
    // Two messages come in a fixed order: first the cause with the path concerned, then the
    // general failure.
    EXPECT_EQ (prompts.messages()[0].title, "Cannot create preset");
    EXPECT_TRUE (prompts.messages()[0].text.contains (text.getFullPathName()));
    EXPECT_EQ (prompts.messages()[1].title, "Save Failed");

    // Writes into the list directly because this is about the check at saving, not about dropping
    // files.
    builder.attachments.files.set (0, "relative/file");
    prompts.clear();
    EXPECT_FALSE (builder.save());
    EXPECT_EQ (prompts.messages()[0].text, "Bad path to associated file \n relative/file");
}

TEST_F (PresetViewsTest, AnAnalogLabSettingsDropBecomesOneNamedConfigurationThatGoesWithTheList)
{
    // Three configurations to choose from and one element of another type, which must not be
    // offered. The name with "../" would lead out of the target folder if it were used unchanged
    // in a path.
    juce::ValueTree settingsTree ("rootnode");
    for (auto name : { "Studio", "Live", "../../escape" })
        settingsTree.appendChild (juce::ValueTree ("midiconfig", { { "name", name } }), nullptr);
    settingsTree.appendChild (juce::ValueTree ("other"), nullptr);
    const auto dropped = home / "lab" / ProjectFileListComponent::midiSettingsFileName;
    dropped.getParentDirectory().createDirectory();
    ASSERT_TRUE (saveProjectToFile (settingsTree, dropped, false));

    // Declared outside the block so that the paths remain known after the list has been destroyed.
    juce::StringArray made;
    {
        ProjectFileListComponent list;
        int added = 0;
        list.onMidiConfigAdded = [&] { ++added; };
        // Month 11 is December, so the file names are expected to contain 2026-12-14-21-05.
        list.clock = [] { return juce::Time (2026, 11, 14, 21, 5, 0, 0, true); };

        // An answer is the index of the configuration and the name typed for it. The three cover a
        // name with blanks around it, no name at all for the "../" configuration, and a name
        // containing a slash.
        prompts.answerChoice (UserPrompts::ChoiceAnswer { 1, "  Live  " });
        prompts.answerChoice (UserPrompts::ChoiceAnswer { 2, "" });
        prompts.answerChoice (UserPrompts::ChoiceAnswer { 0, "a/b" });
        // The same file is dropped three times in one go; each occurrence asks its own question
        // and takes the next answer in the queue.
        list.filesDropped (strings ({ dropped.getFullPathName(), dropped.getFullPathName(), dropped.getFullPathName() }), 0, 0);
        EXPECT_EQ (added, 3);
        EXPECT_EQ (prompts.shownOfKind ("choice")[0].text, "Studio\nLive\n../../escape");

        ASSERT_EQ (list.files.size(), 3);
        EXPECT_EQ (juce::File (list.files[0]).getFileName(), "Arturia Midi Config - [Live] - 2026-12-14-21-05.xml");
        for (auto& path : list.files)
        {
            // The parent is compared as well as the existence, so neither the slash nor the "../"
            // may have moved a file out of the temporary folder.
            const juce::File f (path);
            EXPECT_TRUE (f.existsAsFile()) << path;
            EXPECT_EQ (f.getParentDirectory(), list.getTemporaryFolder()) << path;
        }
        // Without a typed name the file name has no space between the dash and the date, unlike
        // the first one.
        EXPECT_TRUE (juce::File (list.files[1]).getFileName().endsWith ("] -2026-12-14-21-05.xml"));

        // The chosen configuration itself is the root of the written file, so its name can be read
        // there directly.
        juce::ValueTree config;
        ASSERT_TRUE (readProjectFile (juce::File (list.files[0]), config, "*.xml"));
        EXPECT_EQ (config["name"].toString(), "Live");

        // Nothing to choose: an empty row.
        write (home / "bad" / ProjectFileListComponent::midiSettingsFileName, "<notroot/>");
        list.filesDropped (strings ({ (home / "bad" / ProjectFileListComponent::midiSettingsFileName).getFullPathName() }), 0, 0);
        EXPECT_EQ (list.files[3], "");
        // The callback still runs when the dropped file offers no configuration, so a row and a
        // call go together even then.
        EXPECT_EQ (added, 4);

        // Copied while the list still exists; the check that the files are gone comes after the
        // closing brace.
        made = list.files;
    }

    // Stops at three because the fourth row is empty and names no file.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (juce::File (made[i]).exists()) << "temporary files go with the list";
}

TEST_F (PresetViewsTest, TheAttachmentListShowsFileNamesAndItsHintOnlyWhileEmpty)
{
    ScopedVorletLook look (0);
    ProjectFileListComponent list;
    // A plain known background, so that a pixel of another colour can only be something drawn on
    // top.
    list.setColour (juce::ListBox::backgroundColourId, getThemeColour (37));
    auto empty = renderSnapshot (list, 200, 100, 0);

    // These files do not exist. The list takes the paths as they come and does not look at the
    // disk for them.
    list.filesDropped ({ "/x/one.txt", "/x/two.txt", "/x/three.txt" }, 0, 0);
    EXPECT_EQ (list.getNumRows(), 3);
    list.deleteKeyPressed (1);
    EXPECT_EQ (list.files, juce::StringArray ({ "/x/one.txt", "/x/three.txt" }));
    auto full = renderSnapshot (list, 200, 100, 0);

    // The hint sits in the middle; rows sit at the top.
    auto hasInk = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The background is sampled near the bottom left corner, which neither the centred hint
        // nor two rows at the top reach.
        const auto background = image.getPixelAt (2, image.getHeight() - 2);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE (hasInk (empty, { 40, 42, 120, 16 }));
    // With two rows left, the middle band from y = 42 to 58 must be empty, so the same area tells
    // the hint from the rows.
    EXPECT_FALSE (hasInk (full, { 40, 42, 120, 16 }));
    EXPECT_TRUE (hasInk (full, { 10, 2, 100, 16 }));
}

//==============================================================================
TEST_F (PresetViewsTest, ARealBrowserWindowSortsSearchesDeletesAndLoadsByMouseAndKeys)
{
    // Real mouse and key events need an X display. Without one the test stops here with a clear
    // message instead of timing out later.
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    ScopedVorletLook look (0);
    write (builtIn() / "a.preset", presetText ("Alpha", "Ann"));
    write (user() / "b.preset", presetText ("Bravo", "Bob"));
    write (user() / "c.preset", presetText ("Charlie", "Cy"));

    auto* window = DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Presets", new PresetBrowserComponent());
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    auto* browser = dynamic_cast<PresetBrowserComponent*> (dynamic_cast<juce::DialogWindow*> (window)->getContentComponent());
    // xdotool works with screen positions, so the window has to be on the desktop before any are
    // calculated.
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->isOnDesktop(); }));
    pump (300);

    // Moves the pointer in one call and acts in a second, with a pump between them so that the
    // program sees the pointer arrive before the button goes down. The remaining words are passed
    // to xdotool unchanged.
    auto mouse = [] (juce::Point<int> p, std::vector<std::string> then)
    {
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y) });
        pump (150);
        std::vector<std::string> args { "xdotool" };
        args.insert (args.end(), then.begin(), then.end());
        ChildProcess::run (args);
        pump (300);
    };
    // Works out the screen position of a row when it is called, because the position depends on
    // where the window and the table stand at that time.
    auto rowCentre = [&] (int row)
    {
        return browser->table.localPointToGlobal (browser->table.getCellPosition (1, row, true).getCentre());
    };

    ASSERT_EQ (shownNames (*browser), juce::StringArray ({ "Alpha", "Bravo", "Charlie" }));
    const auto header = browser->table.getHeader().getColumnPosition (0);
    // The list already runs A to Z by name, so one click on that column's header turns it round.
    mouse (browser->table.getHeader().localPointToGlobal (header.getCentre()), { "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return shownNames (*browser) == juce::StringArray ({ "Charlie", "Bravo", "Alpha" }); }));

    mouse (browser->search.getScreenBounds().getCentre(), { "click", "1" });
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Both kinds of focus are needed: the X server sends keys to the window that has its
        // focus, and JUCE passes them on to the component that has its own. Typing sooner would
        // lose letters.
        return browser->search.editor.hasKeyboardFocus (true) && ProcessDisplay::hasKeyboardFocus (*window);
    }));
    ChildProcess::run ({ "xdotool", "type", "--delay", "50", "bob" });
    ASSERT_TRUE (pumpUntil ([&] { return shownNames (*browser) == juce::StringArray ({ "Bravo" }); }));
    // Brings the three rows back, still Z to A, which puts Charlie in row 0. The update is
    // asynchronous and arrives during the pump before the next click.
    browser->search.editor.setText ("", true);

    // The menu and the question appear while the right click is being handled, so their answers
    // must be queued first.
    prompts.answerMenu (1);
    prompts.answerOkCancel (true);
    mouse (rowCentre (0), { "click", "3" });   // Charlie, a user preset
    ASSERT_TRUE (pumpUntil ([&] { return shownNames (*browser) == juce::StringArray ({ "Bravo", "Alpha" }); }));
    EXPECT_FALSE ((user() / "c.preset").exists());

    // With Charlie gone row 1 is Alpha. Two clicks 80 ms apart are close enough to count as a
    // double click, and the load gets a longer limit of 10000 ms to finish and close the window.
    mouse (rowCentre (1), { "click", "--repeat", "2", "--delay", "80", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return safeWindow == nullptr; }, 10000));
    EXPECT_EQ (arrangementRoot.getChild (0).getChild (1)["Title"].toString(), "Alpha");
}

//==============================================================================
// Import Preset installs only presets, read with the program's reader, and asks before a
// user preset of the same file name is replaced; the browser lists what was installed.
TEST_F (PresetViewsTest, ImportTakesOnlyPresetsAndAsksBeforeReplacingOne)
{
    const auto downloads = home / "Downloads";
    write (user() / "Mine.preset", presetText ("Mine v1", "Me"));
    // Read back from disk so that a refused replacement can be compared with exactly what was
    // there before.
    const auto original = (user() / "Mine.preset").loadFileAsString();
    write (downloads / "Mine.preset", presetText ("Mine v2", "Me"));
    write (downloads / "Fresh.preset", presetText ("Fresh", "Me"));
    write (downloads / "picture.preset", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
    write (downloads / "notes.preset", "a text file, not a preset");
    const auto special = makeSpecialFiles (downloads, ".preset");
    ASSERT_EQ (special.size(), 5u);

    struct Case
    {
        juce::String name;
        std::optional<bool> replace;   // the answer to the question, when one is asked
        juce::String title, reason;    // the message shown; none when empty
        juce::String installed;        // the user preset's text afterwards; empty: none
    };
    // The order matters for Mine.preset: the refusal runs first and must find the old version
    // untouched, then the consent replaces it. The reason for notes.preset stops at the colon
    // because the parser's own wording follows it, and only a containing text is checked.
    std::vector<Case> cases {
        { "Fresh.preset",   {},    "Success", "", presetText ("Fresh", "Me") },
        { "picture.preset", {},    "Error", "It holds no Vorlet preset (its XML is a \"svg\" document).", "" },
        { "notes.preset",   {},    "Error", "Its content is not readable XML: ", "" },
        { "Mine.preset",    false, "", "", original },
        { "Mine.preset",    true,  "Success", "", presetText ("Mine v2", "Me") },
    };
    // The special files join the table with the reason each one supplies. The message uses it as a
    // sentence, so its first letter is made a capital here too.
    for (auto& f : special)
        cases.push_back ({ f.file.getFileName(), {}, "Error", f.reason.substring (0, 1).toUpperCase() + f.reason.substring (1), "" });

    // One browser serves all the cases, so an import that fails must leave it able to do the next
    // one.
    auto browser = openBrowser();
    for (auto& c : cases)
    {
        // Names the case in a failure report, with the answer given, since Mine.preset occurs
        // twice.
        SCOPED_TRACE ((c.name + (c.replace.has_value() ? (*c.replace ? " (replace)" : " (keep)") : "")).toStdString());
        prompts.clear();
        prompts.answerChooser (downloads / c.name);
        if (c.replace.has_value())
            prompts.answerOkCancel (*c.replace);

        browser->importPreset();

        const auto questions = prompts.shownOfKind ("okCancel");
        // A question that is not expected counts as a failure just like one that is missing. The
        // count is asserted before questions[0] is read.
        ASSERT_EQ (questions.size(), c.replace.has_value() ? 1u : 0u);
        if (c.replace.has_value())
        {
            EXPECT_EQ (questions[0].title, "Replace Preset?");
            EXPECT_TRUE (questions[0].text.contains ("\"Mine.preset\"")) << questions[0].text;
        }

        ASSERT_EQ (prompts.messages().size(), c.title.isEmpty() ? 0u : 1u);
        if (c.title.isNotEmpty())
        {
            EXPECT_EQ (prompts.messages()[0].title, c.title);
            // An empty reason is contained in any text, so the successful cases check only the
            // title.
            EXPECT_TRUE (prompts.messages()[0].text.contains (c.reason)) << prompts.messages()[0].text;
            if (c.title == "Error")
                EXPECT_TRUE (prompts.messages()[0].text.contains ((downloads / c.name).getFullPathName())) << prompts.messages()[0].text;
        }

        // An import keeps the file name, so the result is looked up in the user folder under the
        // name that was chosen.
        const auto target = user() / c.name;
        if (c.installed.isEmpty())
            EXPECT_FALSE (target.exists());
        else
            EXPECT_EQ (target.loadFileAsString(), c.installed);
    }

    // Besides checking the files, this shows that the browser followed the imports: the new preset
    // and the replaced one are listed, and nothing that was refused.
    EXPECT_EQ (shownNames (*browser), juce::StringArray ({ "Fresh", "Mine v2" }));
}
