// Presets: the model, loading with device matching and its retries, and the attachments
// a load installs (with the launcher and the questions recorded).

#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"

#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "devices/DeviceFactory.h"
#include "devices/GloveTypeSelection.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "platform/AppPaths.h"
#include "platform/Launcher.h"
#include "platform/SystemName.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Makes a DEVICE node with only a type and an id. Tests that need a name chain setProperty on
    // the result, which returns the same tree.
    juce::ValueTree presetDevice (const juce::String& type, int id)
    {
        return juce::ValueTree ("DEVICE", { { "DeviceType", type }, { "DeviceUniqueId", id } });
    }

    /** A scene whose one mapping input reads the devices `inputIds` and whose one output
        gives feedback to `feedbackId`. */
    juce::ValueTree presetScene (const juce::String& title, std::initializer_list<int> inputIds, int feedbackId = -1)
    {
        juce::ValueTree scene ("SCENE", { { "Title", title } });
        juce::ValueTree inputs ("MAPPINGINPUTLIST"), input ("MAPPINGINPUT"), combination ("INPUTCOMBINATION");
        // All the ids go into one combination in the order given, so a test can compare the
        // rewritten list position by position: { 1, 2, 99 } may become { 500, 600, 99 }.
        for (auto id : inputIds)
            combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", id }, { "InputId", "input0" },
                                                                           { "InputType", 3 } }), nullptr);
        input.appendChild (combination, nullptr);
        inputs.appendChild (input, nullptr);
        scene.appendChild (inputs, nullptr);

        juce::ValueTree outputs ("MAPPINGOUTPUTLIST");
        // The default of -1 leaves the output list present but empty. Any id from 0 upwards counts
        // as a real feedback target.
        if (feedbackId >= 0)
        {
            juce::ValueTree output ("MAPPINGOUTPUT");
            output.appendChild (juce::ValueTree ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", feedbackId } }), nullptr);
            outputs.appendChild (output, nullptr);
        }
        scene.appendChild (outputs, nullptr);
        return scene;
    }

    // Builds a preset with just the scene and device lists, leaving the remaining lists to the
    // Preset constructor. The nodes are shared handles and a ValueTree has one parent at a time,
    // so each device or scene passed in should be freshly made for this preset.
    juce::ValueTree presetTree (const juce::String& name, std::initializer_list<juce::ValueTree> devices,
                                std::initializer_list<juce::ValueTree> scenes)
    {
        juce::ValueTree tree ("PRESET", { { "Name", name }, { "Description", "Played slowly" } });
        juce::ValueTree deviceList ("DEVICELIST"), sceneList ("SCENELIST");
        for (auto& d : devices)
            deviceList.appendChild (d, nullptr);
        for (auto& s : scenes)
            sceneList.appendChild (s, nullptr);
        tree.appendChild (sceneList, nullptr);
        tree.appendChild (deviceList, nullptr);
        return tree;
    }

    // Collects the ids in tree order at any depth, which lets tests compare whole reference lists.
    // A node without the property would contribute 0, since an absent value converts to that.
    juce::Array<int> idsIn (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        juce::Array<juce::ValueTree> nodes;
        Preset::findChildrenOfType (tree, type, nodes);
        juce::Array<int> ids;
        for (auto& n : nodes)
            ids.add (n["DeviceUniqueId"]);
        return ids;
    }

    /** A device that takes only preset devices of its own name (when they name one), and records the settings
        it was handed. */
    class PickyDevice : public FakeDevice
    {
    public:
        PickyDevice (juce::ValueTree tree, const juce::String& type) : FakeDevice (tree, 1, InputKind::movement, type) {}

        bool isCompatibleWithPresetDevice (const juce::ValueTree& presetNode) override
        {
            // A preset node without a name fits every device of this class; a named one needs an
            // equal name. A preset glove called "red" therefore fits the project's "red" and not
            // its "blue".
            return ! presetNode.hasProperty ("UserDeviceName") || presetNode["UserDeviceName"] == getValueTree()["UserDeviceName"];
        }

        // Keeps the id the preset device carries at this moment, so { 1 } on project device 500
        // says that preset device 1 was matched to it, and an empty list says nothing was.
        void loadPresetSettings (const juce::ValueTree& presetNode) override { settingsFrom.add (presetNode["DeviceUniqueId"]); }

        // False unless a test sets offersNames, so loads in the other tests raise no question
        // about posture names.
        bool offersPresetPostureNames (const juce::ValueTree&) override              { return offersNames; }
        void importPresetPostureNames (const juce::ValueTree& presetNode) override   { namesFrom.add (presetNode["DeviceUniqueId"]); }

        juce::Array<int> settingsFrom, namesFrom;
        bool offersNames = false;
    };

    // SetUp stores this as the default glove type, so a preset's "GenericPexaGlove" becomes this
    // type unless a test changes or removes the setting.
    const juce::String gloveType = DeviceTypes::pexaGloveV2;

    // Gives each test a device manager with two creatable device kinds, settings held in memory,
    // delayed calls that run only on demand, recorded launches and prompts, and a project with one
    // arrangement holding one scene. Scenes a load adds therefore start at child index 1.
    class PresetTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();

            // Both kinds create a PickyDevice, so tests can cast project devices back to it. The
            // type is captured by value because the factory keeps the function after this loop
            // variable is gone.
            for (auto type : { gloveType, DeviceTypes::tremba })
                DeviceFactory::registerDeviceClass (type, [type] (juce::ValueTree& tree) -> std::shared_ptr<Device>
                                                    { return std::make_shared<PickyDevice> (tree, type); });

            // Settings are read from and written to the fixture's own set. A key that is not there
            // reads as a void value, which is how removing the default glove type makes a load ask
            // for one.
            ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key) { return settings[key]; });
            ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& v) { settings.set (key, v); });
            settings.set (ApplicationHooks::defaultGloveType, gloveType);

            // Parks a delayed call with its delay instead of waiting for a timer. The two vectors
            // grow together, so delays[i] belongs to waiting[i], and a retry runs only when a test
            // calls it.
            Preset::setDelayedCallForTesting ([this] (int ms, std::function<void()> callback)
            {
                delays.push_back (ms);
                waiting.push_back (std::move (callback));
            });

            // From here on, opening a document only adds an entry to the recorder's list, so tests
            // can assert what would have been opened.
            Launcher::setCurrent (launcher);
            AppPaths::setAnalogLabLocations ({}, {});

            juce::ValueTree show ("ARRANGEMENT", { { "Name", "Show" }, { "CurrentScene", 0 } });
            show.appendChild (juce::ValueTree ("SCENE", { { "Title", "Opening" } }), nullptr);
            arrangementRoot.appendChild (show, nullptr);
            // The tree is handed over after the first scene is in place. Tests go on reading the
            // same tree through arrangement() to see the scenes a load has added.
            ArrangementManager::getInstance()->setValueTree (arrangementRoot);
        }

        // The hooks are global and some hold a pointer to this fixture, so they are emptied before
        // the fixture is destroyed; left in place, the next test would call into a dead object.
        // The pending preset is let go first, and the SafeDeleter instance only after the base
        // class has cleaned up.
        void TearDown() override
        {
            Preset::setPendingPreset ({});
            Preset::setDelayedCallForTesting ({});
            GloveTypeSelection::setDialogOpener ({});
            ApplicationHooks::setSettingsReader ({});
            ApplicationHooks::setSettingsWriter ({});
            Launcher::setCurrent ({});
            AppPaths::setAnalogLabLocations ({}, {});
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        // Lists a device in the project before a load, as the candidate a preset device may be
        // matched to. Without a colour the node gets no UserDeviceName at all. The result is null
        // if the manager listed nothing under the id or the device is of another class, so callers
        // that depend on it should check.
        std::shared_ptr<PickyDevice> addProjectDevice (const juce::String& type, int id, const juce::String& colour = {})
        {
            juce::ValueTree node = presetDevice (type, id);
            if (colour.isNotEmpty())
                node.setProperty ("UserDeviceName", colour, nullptr);
            manager->createDevice (node);
            return std::dynamic_pointer_cast<PickyDevice> (manager->getDeviceWithId (id));
        }

        juce::ValueTree arrangement() const { return arrangementRoot.getChild (0); }

        /** Runs the waiting delayed calls one after the other, advancing the fake clock. */
        std::vector<int> checkTimes (int firstCheckAt = 0)
        {
            std::vector<int> times { firstCheckAt };
            int now = firstCheckAt;
            // The size is read again on each turn because a callback may queue the next retry
            // while this loop runs. With a first check at 0 and two delays of 200 the times become
            // 0, 200 and 400.
            for (size_t i = 0; i < waiting.size(); ++i)
            {
                now += delays[i];
                times.push_back (now);
                // Works on a copy: the callback may push to the same vector, which can reallocate
                // it and move the function away while it is still executing.
                auto callback = waiting[i];
                callback();
            }
            return times;
        }

        juce::NamedValueSet settings;
        // Milliseconds asked for, one entry per function in the next vector. A test that loads
        // several times must clear both together, or checkTimes would run old calls again.
        std::vector<int> delays;
        std::vector<std::function<void()>> waiting;
        std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
        ScriptedPrompts prompts;
        juce::ValueTree arrangementRoot { "ARRANGEMENTMANAGER" };
    };
}

//==============================================================================
TEST (PresetModel, AnEmptyTreeGetsTheSixPropertiesAndFiveListsInOrderAndLosesForeignProperties)
{
    // One property to be kept, one that does not belong to a preset, and no lists at all, so the
    // constructor has to drop, keep and fill in one go.
    juce::ValueTree tree ("PRESET", { { "Stray", 1 }, { "Name", "Kept" } });
    Preset preset (tree);

    const std::vector<std::pair<juce::String, juce::var>> expected {
        { "Name", "Kept" }, { "Creator", "" }, { "Description", "" }, { "VorletVersion", "2.0.3" },
        { "DateCreated", "Unknown Date" }, { "OS", operatingSystemName() } };

    EXPECT_FALSE (tree.hasProperty ("Stray"));
    ASSERT_EQ (tree.getNumProperties(), 6);
    for (auto& [name, value] : expected)
        EXPECT_EQ (tree[juce::Identifier (name)], value) << name;

    // The expected value above comes from operatingSystemName itself, so it would agree even with
    // a useless result. These two lines pin it separately: it is neither empty nor the macOS name.
    EXPECT_NE (tree["OS"].toString(), "Mac OS X");
    EXPECT_TRUE (tree["OS"].toString().isNotEmpty());

    // The lists are compared by index because their order in the tree is part of what is fixed
    // here, not only their presence.
    const juce::StringArray lists { "SCENELIST", "ASSOCIATEDPROJECTLIST", "DEVICELIST", "REQUIREMENTLIST", "TAGLIST" };
    ASSERT_EQ (tree.getNumChildren(), lists.size());
    for (int i = 0; i < lists.size(); ++i)
        EXPECT_EQ (tree.getChild (i).getType().toString(), lists[i]);

    EXPECT_EQ (preset.onLoaded, nullptr);
    EXPECT_EQ (preset.deviceCheckAttempts, 0);
    EXPECT_FALSE (preset.isUserPreset);
    EXPECT_TRUE (preset.filePath.isEmpty());
    EXPECT_EQ (Preset::getUserPresetsFolder(), AppPaths::userPresetsFolder());
}

// PRETTY_NAME wins over NAME even though NAME stands first in the text, NAME is the fallback, and
// text with neither gives an empty string. Double and single quotes are both stripped from the
// value.
TEST (PresetModel, SystemNameComesFromOsRelease)
{
    EXPECT_EQ (operatingSystemNameFromOsRelease ("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
               "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ (operatingSystemNameFromOsRelease ("ID=arch\nNAME='Arch Linux'\n"), "Arch Linux");
    EXPECT_EQ (operatingSystemNameFromOsRelease ("ID=x\n"), "");
}

TEST (PresetModel, SetNameRenamesTheSceneOnlyWhenThereIsExactlyOne)
{
    for (int numScenes : { 0, 1, 2 })
    {
        juce::ValueTree tree ("PRESET");
        juce::ValueTree scenes ("SCENELIST");
        // With no scenes the later loop over them checks nothing, so that round only shows that
        // the name is set and that an empty list does no harm.
        for (int i = 0; i < numScenes; ++i)
            scenes.appendChild (juce::ValueTree ("SCENE", { { "Title", "Old" } }), nullptr);
        tree.appendChild (scenes, nullptr);

        // The preset works on the same tree rather than on a copy, so the handles kept here see
        // the new name and titles without asking the preset.
        Preset preset (tree);
        preset.setName ("Chords");

        EXPECT_EQ (tree["Name"].toString(), "Chords");
        for (auto scene : scenes)
            EXPECT_EQ (scene["Title"].toString(), numScenes == 1 ? "Chords" : "Old") << numScenes << " scenes";
    }
}

// A sort that minded case would put "Bass" before "ambient" and "Synth" before "gloves", as
// capitals come first in character order. The expected lists fail for such a sort, and the
// repeated "Bass" fails for one that removes duplicates.
TEST (PresetModel, TagsAndRequirementsAreSortedIgnoringCaseAndKeepDuplicates)
{
    juce::ValueTree tree ("PRESET");
    juce::ValueTree tags ("TAGLIST"), requirements ("REQUIREMENTLIST");
    for (auto t : { "drums", "Bass", "ambient", "Bass" })
        tags.appendChild (juce::ValueTree ("TAG", { { "tagName", t } }), nullptr);
    // A TAG without its property reads as an empty string. It stays in the result and sorts to the
    // front.
    tags.appendChild (juce::ValueTree ("TAG"), nullptr);
    for (auto r : { "Synth", "gloves" })
        requirements.appendChild (juce::ValueTree ("REQUIREMENT", { { "requirementName", r } }), nullptr);
    tree.appendChild (tags, nullptr);
    tree.appendChild (requirements, nullptr);

    Preset preset (tree);
    EXPECT_EQ (preset.getTags(), juce::StringArray ({ "", "ambient", "Bass", "Bass", "drums" }));
    EXPECT_EQ (preset.getRequirements(), juce::StringArray ({ "gloves", "Synth" }));
    // The constructor supplies the missing tag list, so a bare tree gives an empty array.
    EXPECT_TRUE (Preset (juce::ValueTree ("PRESET")).getTags().isEmpty());
}

TEST (PresetModel, FindChildrenOfTypeFindsNestedMatchesAndCollectOnlyTheOutermost)
{
    // Builds group 1 with group 2 inside it, separated by a node of another type, and group 3
    // beside group 1. The full search descends into a match and gives 1, 2, 3; the collecting one
    // stops at a match and gives 1, 3.
    juce::ValueTree root ("SCENELIST");
    auto outer = juce::ValueTree ("GROUP", { { "n", 1 } });
    auto inner = juce::ValueTree ("GROUP", { { "n", 2 } });
    juce::ValueTree between ("X");
    between.appendChild (inner, nullptr);
    outer.appendChild (between, nullptr);
    root.appendChild (outer, nullptr);
    root.appendChild (juce::ValueTree ("GROUP", { { "n", 3 } }), nullptr);

    juce::Array<juce::ValueTree> found, collected;
    Preset::findChildrenOfType (root, "GROUP", found);
    collectTreesOfType (root, collected, "GROUP");

    ASSERT_EQ (found.size(), 3);
    EXPECT_EQ ((int) found[0]["n"], 1);
    EXPECT_EQ ((int) found[1]["n"], 2);
    EXPECT_EQ ((int) found[2]["n"], 3);
    ASSERT_EQ (collected.size(), 2);
    EXPECT_EQ ((int) collected[1]["n"], 3);

    // The same search on the shape a real preset has, where the identifiers lie several levels
    // down and in two scenes. The feedback id of the first scene sits in a node of another type
    // and must not turn up among them.
    auto scenes = presetTree ("P", {}, { presetScene ("A", { 1, 2 }, 1), presetScene ("B", { 3 }) }).getChildWithName ("SCENELIST");
    EXPECT_EQ (idsIn (scenes, "INPUTIDENTIFIER"), juce::Array<int> ({ 1, 2, 3 }));
}

TEST (PresetModel, ReadingAFileUsesTheSafeParseAndRefusesOtherTrees)
{
    TempFolder folder;
    auto good = folder / "good.preset";
    // The good file goes through the project writer, so the round trip covers the format the
    // program itself writes.
    ASSERT_TRUE (saveProjectToFile (presetTree ("Good", {}, {}), good, false));
    auto preset = Preset::readFromFile (good);
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getValueTree()["Name"].toString(), "Good");

    (folder / "project.preset").replaceWithText ("<?xml version=\"1.0\"?>\n<VORLET/>");
    (folder / "broken.preset").replaceWithText ("<PRESET Name=\"cut off");
    (folder / "entity.preset").replaceWithText ("<!DOCTYPE PRESET [<!ENTITY e SYSTEM \"/etc/passwd\">]><PRESET Name=\"&e;\"/>");
    // Four ways to fail with one result: a well-formed file with another root, a file that is cut
    // off, one whose name comes from an external entity, and one that does not exist. Each gives
    // null, so callers need a single test and never see a half-read preset.
    for (auto name : { "project.preset", "broken.preset", "entity.preset", "missing.preset" })
        EXPECT_EQ (Preset::readFromFile (folder / name), nullptr) << name;
}

// A load can go on later from a dialog or a delayed check, which needs a preset owned by a
// shared_ptr. One living on the stack has no such owner, and the call must end without throwing
// and without touching devices or scenes.
TEST_F (PresetTest, LoadingAPresetWithoutASharedOwnerDoesNothing)
{
    Preset preset (presetTree ("Loose", { presetDevice (DeviceTypes::tremba, 1) }, { presetScene ("S", { 1 }) }));
    EXPECT_NO_THROW (preset.load());
    // Lets posted messages run before looking, so that work put off by the load would be noticed
    // as well.
    pump (20);
    EXPECT_EQ (manager->getNumDevices(), 0);
    EXPECT_EQ (arrangement().getNumChildren(), 1);
}

//==============================================================================
TEST_F (PresetTest, DevicesAlreadyInTheProjectAreReusedReferencesRewrittenAndOneCheckAddsTheScene)
{
    // The generic glove is first turned into the default type and then matches project glove 500;
    // the phone matches 600 directly. Both devices are already listed, so the check made inside
    // load() succeeds and no retry is parked.
    auto glove = addProjectDevice (gloveType, 500);
    auto phone = addProjectDevice (DeviceTypes::tremba, 600);
    ASSERT_NE (glove, nullptr);
    ASSERT_NE (phone, nullptr);

    // Id 99 is used by the scene but belongs to no preset device, so the rewrite has nothing to
    // map it to and must leave it. The feedback output names device 1 and has to follow it to 500.
    auto preset = std::make_shared<Preset> (presetTree ("Chords",
        { presetDevice ("GenericPexaGlove", 1), presetDevice (DeviceTypes::tremba, 2) },
        { presetScene ("anything", { 1, 2, 99 }, 1) }));
    int loaded = 0;
    preset->onLoaded = [&] { ++loaded; };
    preset->load();

    EXPECT_EQ (manager->getNumDevices(), 2) << "nothing created";
    EXPECT_EQ (glove->settingsFrom, juce::Array<int> ({ 1 }));
    EXPECT_EQ (phone->settingsFrom, juce::Array<int> ({ 2 }));
    EXPECT_TRUE (delays.empty()) << "the first check succeeded";
    EXPECT_EQ (preset->deviceCheckAttempts, 0);
    EXPECT_EQ (loaded, 1);

    const auto presetScenes = preset->getValueTree().getChildWithName ("SCENELIST");
    EXPECT_EQ (idsIn (presetScenes, "INPUTIDENTIFIER"), juce::Array<int> ({ 500, 600, 99 })) << "99 is no preset device";
    EXPECT_EQ (idsIn (presetScenes, "DEVICEFEEDBACKOUTPUT"), juce::Array<int> ({ 500 }));
    // The replaced type is written into the preset's own tree as well, not just used for the
    // matching.
    EXPECT_EQ (preset->getValueTree().getChildWithName ("DEVICELIST").getChild (0)["DeviceType"].toString(), gloveType);

    ASSERT_EQ (arrangement().getNumChildren(), 2);
    auto added = arrangement().getChild (1);
    EXPECT_EQ (added["Title"].toString(), "Chords");
    EXPECT_EQ (added["Description"].toString(), "Played slowly");
    EXPECT_EQ (idsIn (added, "INPUTIDENTIFIER"), juce::Array<int> ({ 500, 600, 99 }));
    // The switch to the new scene may come only after messages have run, hence the wait. Index 1
    // is the added scene, behind the "Opening" scene at 0.
    EXPECT_TRUE (pumpUntil ([&] { return ArrangementManager::getInstance()->getCurrentArrangement().getCurrentActiveScene() == 1; }));
}

TEST_F (PresetTest, TwoPresetGlovesShareNoProjectGloveAndCompatibilityDecides)
{
    auto red = addProjectDevice (gloveType, 500, "red");
    auto blue = addProjectDevice (gloveType, 501, "blue");

    // Preset glove 1 fits both but takes the first; 2 wants red, already taken; 3 is blue.
    auto p1 = presetDevice ("GenericPexaGlove", 1);
    // setProperty returns the tree it was called on, so the named node can be built in one
    // expression.
    auto p2 = presetDevice ("GenericPexaGlove", 2).setProperty ("UserDeviceName", "red", nullptr);
    auto p3 = presetDevice ("GenericPexaGlove", 3).setProperty ("UserDeviceName", "blue", nullptr);
    auto preset = std::make_shared<Preset> (presetTree ("Duo", { p1, p2, p3 }, { presetScene ("S", { 1, 2, 3 }) }));
    preset->load();

    // If the first preset glove had taken "blue", the third would have found nothing to match. One
    // entry in each list also shows that no project glove was handed out twice.
    EXPECT_EQ (red->settingsFrom, juce::Array<int> ({ 1 }));
    EXPECT_EQ (blue->settingsFrom, juce::Array<int> ({ 3 }));
    ASSERT_EQ (manager->getNumDevices(), 3) << "preset glove 2 got a device of its own";

    // The project already lists 500 and 501, so the device created for preset glove 2 is the third
    // child. Its id is chosen during the load, which is why the test reads it here instead of
    // expecting a fixed number.
    const auto created = manager->getDeviceListTree().getChild (2);
    const int newId = created["DeviceUniqueId"];
    EXPECT_NE (newId, 2);
    EXPECT_EQ (created["DeviceType"].toString(), gloveType);
    EXPECT_EQ ((int) preset->getValueTree().getChildWithName ("DEVICELIST").getChild (1)["DeviceUniqueId"], 2)
        << "the preset's own device keeps its id";
    // Every reference follows its own device: 1 to 500, 2 to the new id and 3 to 501. Mapping ids
    // by position alone would have swapped the last two.
    EXPECT_EQ (idsIn (arrangement().getChild (1), "INPUTIDENTIFIER"), juce::Array<int> ({ 500, newId, 501 }));
}

// Two preset devices with one id are both kept: the second gets a fresh id, the scenes'
// references stay with the first, and the user is told.
TEST_F (PresetTest, PresetDevicesSharingAnIdAreAllKeptAndTheUserIsTold)
{
    auto left = presetDevice (DeviceTypes::tremba, 1).setProperty ("UserDeviceName", "Left", nullptr);
    auto right = presetDevice (DeviceTypes::tremba, 1).setProperty ("UserDeviceName", "Right", nullptr);
    auto other = presetDevice (DeviceTypes::tremba, 2);
    // The scene also refers to id 3, which no preset device has. It is there to catch a fresh id
    // that happens to collide with such a reference.
    auto preset = std::make_shared<Preset> (presetTree ("Pair", { left, right, other }, { presetScene ("S", { 1, 2, 3 }, 1) }));
    int loaded = 0;
    preset->onLoaded = [&] { ++loaded; };
    preset->load();
    EXPECT_EQ (loaded, 1);

    ASSERT_EQ (manager->getNumDevices(), 3) << "no device dropped";
    const auto devices = manager->getDeviceListTree();
    juce::StringArray names;
    juce::Array<int> ids;
    for (const auto& d : devices)
    {
        names.add (d["UserDeviceName"].toString());
        // Equal ids are added only once, so a size of three below proves that all three project
        // devices have different ids.
        ids.addIfNotAlreadyThere ((int) d["DeviceUniqueId"]);
    }
    EXPECT_EQ (names[0], "Left");
    EXPECT_EQ (names[1], "Right");
    EXPECT_EQ (ids.size(), 3);

    const auto presetIds = idsIn (preset->getValueTree().getChildWithName ("DEVICELIST"), "DEVICE");
    EXPECT_EQ (presetIds[0], 1);
    EXPECT_EQ (presetIds[2], 2);
    // Giving the second device id 3 would tie the scene's unattached reference to it, so the ids
    // used by the scenes have to be avoided along with those of the other devices.
    EXPECT_FALSE (juce::Array<int> ({ 1, 2, 3 }).contains (presetIds[1])) << "a fresh id, none the scenes use";

    // Project devices are created in the order of the preset's list, so child 0 is "Left" and
    // child 2 the one with preset id 2. References to 1 go to "Left" alone, and 3 stays as it was.
    const int leftId = devices.getChild (0)["DeviceUniqueId"];
    const int otherId = devices.getChild (2)["DeviceUniqueId"];
    EXPECT_EQ (idsIn (arrangement().getChild (1), "INPUTIDENTIFIER"), juce::Array<int> ({ leftId, otherId, 3 }));
    EXPECT_EQ (idsIn (arrangement().getChild (1), "DEVICEFEEDBACKOUTPUT"), juce::Array<int> ({ leftId }));

    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Preset Devices Share An Id");
    EXPECT_TRUE (prompts.messages()[0].text.contains ("\"Right\" (id 1)")) << prompts.messages()[0].text;
}

TEST_F (PresetTest, OnlyTheExactGenericGloveTypeIsReplacedAtAnyDepth)
{
    juce::ValueTree nested ("GROUP");
    nested.appendChild (presetDevice ("GenericPexaGlove", 7), nullptr);
    // The first device differs from the generic name only in case and must keep its type; the
    // second has the exact name one level further down and must be changed.
    auto preset = std::make_shared<Preset> (presetTree ("G", { presetDevice ("genericpexaglove", 5), nested }, {}));
    // A default other than the one from SetUp shows that the replacement type is read from the
    // settings when the preset is loaded.
    settings.set (ApplicationHooks::defaultGloveType, DeviceTypes::halvoGlove);
    preset->load();

    auto list = preset->getValueTree().getChildWithName ("DEVICELIST");
    EXPECT_EQ (list.getChild (0)["DeviceType"].toString(), "genericpexaglove");
    EXPECT_EQ (list.getChild (1).getChild (0)["DeviceType"].toString(), DeviceTypes::halvoGlove);
    // Replacing the types takes the list out and appends it again, so code running after a load
    // must find it by type rather than by a remembered index.
    EXPECT_EQ (preset->getValueTree().indexOf (list), preset->getValueTree().getNumChildren() - 1)
        << "the list is appended again as the last child";
}

// Scenes from a preset with several are titled with the preset's name and a number from 1; their
// own titles a, b and c are not used. A preset with one scene gets the bare name.
TEST_F (PresetTest, SeveralScenesAreNumberedAndOnlyTheFirstBecomesCurrent)
{
    auto preset = std::make_shared<Preset> (presetTree ("Chords", {},
        { presetScene ("a", {}), presetScene ("b", {}), presetScene ("c", {}) }));
    preset->load();

    // The scene from SetUp plus three added ones, which puts the new scenes at indexes 1 to 3.
    ASSERT_EQ (arrangement().getNumChildren(), 4);
    EXPECT_EQ (arrangement().getChild (1)["Title"].toString(), "Chords 1");
    EXPECT_EQ (arrangement().getChild (2)["Title"].toString(), "Chords 2");
    EXPECT_EQ (arrangement().getChild (3)["Title"].toString(), "Chords 3");
    EXPECT_EQ (arrangement().getChild (3)["Description"].toString(), "Played slowly");
    EXPECT_EQ (ArrangementManager::getInstance()->getValueTree().getNumChildren(), 1) << "no new arrangement";
    EXPECT_TRUE (pumpUntil ([&] { return ArrangementManager::getInstance()->getCurrentArrangement().getCurrentActiveScene() == 1; }));
    // Gives a late switch to the second or third scene the time to happen before the index is
    // checked again.
    pump (30);
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getCurrentActiveScene(), 1);
}

// Titles the program makes from a name of the longest length a name may have (a scene's
// "Copy of " on Duplicate, a preset scene's number) keep within that length, with the part
// that tells them apart whole: a saved project gives them back as they were made.
TEST_F (PresetTest, TitlesMadeFromTheLongestNamesKeepTheBoundAndReadBackWholeAfterASave)
{
    // Characters of one, two, three and four bytes: the bound counts characters.
    juce::String longest;
    // The letters repeat in turn until the length is reached, so the cut points fall among
    // characters of different sizes. Code that counted bytes would come out shorter than expected
    // or split a character.
    const juce::juce_wchar letters[] { 'a', 0xfc, 0x20ac, 0x1d11e, ' ' };
    for (int i = 0; i < maxNameLength; ++i)
        longest += juce::String::charToString (letters[i % 5]);
    ASSERT_EQ (longest.length(), maxNameLength);

    auto* arrangements = ArrangementManager::getInstance();
    arrangement().getChild (0).setProperty ("Title", longest, nullptr);

    // Duplicate, as the scene list's and the canvas's menus do it; twice, the copy of a copy.
    arrangements->getCurrentArrangement().addSceneCopy (arrangement().getChild (0), true, false);
    // Child 1 is the copy just made from child 0, so this one gets the prefix twice.
    arrangements->getCurrentArrangement().addSceneCopy (arrangement().getChild (1), true, false);

    auto preset = std::make_shared<Preset> (presetTree (longest, {}, { presetScene ("a", {}), presetScene ("b", {}) }));
    preset->load();
    auto single = std::make_shared<Preset> (presetTree (longest, {}, { presetScene ("a", {}) }));
    single->load();
    // The original scene, two copies, two scenes from the first preset and one from the second
    // make six.
    ASSERT_EQ (arrangement().getNumChildren(), 6);

    // "Copy of " has 8 characters, so one copy drops the last 8 of the name and a copy of a copy
    // drops 16. A number with its space takes 2. The single preset scene needs no number and keeps
    // the name whole.
    const juce::String expected[] {
        longest,
        "Copy of " + longest.substring (0, maxNameLength - 8),
        "Copy of Copy of " + longest.substring (0, maxNameLength - 16),
        longest.substring (0, maxNameLength - 2) + " 1",
        longest.substring (0, maxNameLength - 2) + " 2",
        longest,
    };

    const auto file = home / "made.arrangement";
    ASSERT_TRUE (saveProjectToFile (arrangement(), file, false));
    juce::ValueTree read;
    juce::String problem;
    // Titles over the limit could be altered when a project is read, so the saved file is read
    // back and compared with the tree in memory, not just measured.
    ASSERT_TRUE (readProjectFile (file, read, "*.arrangement", problem)) << problem;
    ASSERT_EQ (read.getNumChildren(), 6);

    for (int i = 0; i < 6; ++i)
    {
        // Names the index in every failure, since most of the titles look alike for almost their
        // whole length.
        SCOPED_TRACE (i);
        const auto made = arrangement().getChild (i)["Title"].toString();
        EXPECT_EQ (made.length(), maxNameLength);
        EXPECT_EQ (made, expected[i]);
        EXPECT_EQ (read.getChild (i)["Title"].toString(), made);
    }
}

TEST_F (PresetTest, AMissingDeviceIsCheckedThreeTimes200MsApartThenReportedAndNothingIsAdded)
{
    // No factory row is filled for this kind in the tests: createDevice lists nothing.
    auto preset = std::make_shared<Preset> (presetTree ("Lamp", { presetDevice (DeviceTypes::kelmar, 1) }, { presetScene ("S", { 1 }) }));
    bool loaded = false;
    preset->onLoaded = [&] { loaded = true; };
    preset->load();

    // The first check happens inside load(), and each of the two failures before the last parks
    // one more call. The third failure parks nothing and shows the message, so checkTimes has two
    // calls to run.
    EXPECT_EQ (checkTimes(), (std::vector<int> { 0, 200, 400 }));
    EXPECT_EQ (preset->deviceCheckAttempts, 3);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Could Not Load Preset");
    EXPECT_EQ (prompts.messages()[0].text, "This preset could not be loaded.");
    EXPECT_EQ (arrangement().getNumChildren(), 1);
    EXPECT_FALSE (loaded);
}

TEST_F (PresetTest, ADeviceThatAppearsBeforeTheLastCheckLetsTheLoadFinish)
{
    auto preset = std::make_shared<Preset> (presetTree ("Late", { presetDevice (DeviceTypes::kelmar, 1) }, { presetScene ("S", { 1 }) }));
    preset->load();
    // The first check has failed and one retry is parked. The test now acts in the gap between the
    // two.
    ASSERT_EQ (waiting.size(), 1u);

    // The created device's id is the one the check waits for: list a device under it.
    const int id = idsIn (preset->getValueTree().getChildWithName ("SCENELIST"), "INPUTIDENTIFIER")[0];
    DeviceFactory::registerDeviceClass (DeviceTypes::kelmar, [] (juce::ValueTree& t) -> std::shared_ptr<Device>
                                        { return std::make_shared<FakeDevice> (t, 1); });
    auto node = presetDevice (DeviceTypes::kelmar, id);
    manager->createDevice (node);
    // Runs the second check by hand. It now finds the device, so the scene is added and the
    // failure message does not appear.
    waiting[0]();

    EXPECT_EQ (arrangement().getNumChildren(), 2);
    EXPECT_TRUE (prompts.messages().empty());
}

// A load belongs to the project shown when it began: one still checking for its devices
// when another project is loaded stops there, whether the device turns up in the new
// project meanwhile or never does. Neither project gets the scene, and nothing is said
// over the new one.
TEST_F (PresetTest, ALoadStillCheckingItsDevicesStopsWhenAnotherProjectIsLoaded)
{
    // A complete second project with one scene, so a scene added to the wrong project would show
    // as a second child.
    juce::ValueTree otherProject ("ARRANGEMENTMANAGER");
    juce::ValueTree otherShow ("ARRANGEMENT", { { "Name", "Other" }, { "CurrentScene", 0 } });
    otherShow.appendChild (juce::ValueTree ("SCENE", { { "Title", "Other" } }), nullptr);
    otherProject.appendChild (otherShow, nullptr);

    // The round without the device has to come first. The other one registers a factory class for
    // this kind, after which a load could create the device itself and no retry would be parked.
    for (bool deviceTurnsUp : { false, true })
    {
        SCOPED_TRACE (deviceTurnsUp ? "the device turns up" : "the device never turns up");
        // Goes back to the first project and drops the call left over from the round before;
        // otherwise the counts below would include it.
        ArrangementManager::getInstance()->setValueTree (arrangementRoot);
        delays.clear();
        waiting.clear();
        prompts.clear();
        const int scenesBefore = arrangement().getNumChildren();

        // No factory row is filled for this kind at first: the first check finds nothing.
        auto preset = std::make_shared<Preset> (presetTree ("Lamp", { presetDevice (DeviceTypes::kelmar, 1) }, { presetScene ("S", { 1 }) }));
        bool loaded = false;
        preset->onLoaded = [&] { loaded = true; };
        preset->load();
        ASSERT_EQ (waiting.size(), 1u);

        // Changes the project after the failed first check and before the parked retry runs, which
        // is the moment this test is about.
        ArrangementManager::getInstance()->setValueTree (otherProject);
        if (deviceTurnsUp)
        {
            // Lists a device under exactly the id the retry looks for, now in the other project. A
            // check that looked only at the id would succeed and add the scene there.
            const int id = idsIn (preset->getValueTree().getChildWithName ("SCENELIST"), "INPUTIDENTIFIER")[0];
            DeviceFactory::registerDeviceClass (DeviceTypes::kelmar, [] (juce::ValueTree& t) -> std::shared_ptr<Device>
                                                { return std::make_shared<FakeDevice> (t, 1); });
            auto node = presetDevice (DeviceTypes::kelmar, id);
            manager->createDevice (node);
        }
        // Runs the parked retry. It must end the load quietly, so the vector still holds just that
        // one entry afterwards.
        checkTimes();

        EXPECT_EQ (waiting.size(), 1u) << "no further check";
        EXPECT_EQ (otherShow.getNumChildren(), 1);
        EXPECT_EQ (arrangement().getNumChildren(), scenesBefore);
        // The streamed text is evaluated only when the expectation fails, so indexing the first
        // message is fine although the list is normally empty.
        EXPECT_TRUE (prompts.messages().empty()) << prompts.messages()[0].title;
        EXPECT_FALSE (loaded);
    }
    // Returns to the fixture's project so that TearDown meets the one SetUp installed.
    ArrangementManager::getInstance()->setValueTree (arrangementRoot);
}

TEST_F (PresetTest, ASecondLoadReplacesThePendingPresetAndTheFirstNeverContinues)
{
    // Without a default type the load has to ask, and the opener below keeps the callbacks so that
    // the test can answer each dialog when it wants.
    settings.remove (ApplicationHooks::defaultGloveType);
    std::vector<GloveTypeSelection::Callback> dialogs;
    GloveTypeSelection::setDialogOpener ([&] (const vorlet::PromptScope&, GloveTypeSelection::Callback cb) { dialogs.push_back (cb); });

    auto first = std::make_shared<Preset> (presetTree ("First", { presetDevice ("GenericPexaGlove", 1) }, { presetScene ("S", { 1 }) }));
    // The preset is moved into the pending slot, which leaves that slot as the owner under test.
    // The weak pointer then shows whether anything else, such as the open dialog's callback, keeps
    // the preset alive.
    std::weak_ptr<Preset> firstAlive = first;
    Preset::setPendingPreset (std::move (first));
    Preset::getPendingPreset()->load();

    auto second = std::make_shared<Preset> (presetTree ("Second", {}, { presetScene ("S", {}) }));
    Preset::setPendingPreset (second);
    second->load();
    // Drops the test's own handle, so the second preset has to live on through the pending slot
    // until its dialog is answered.
    second.reset();

    // The second preset has no glove and still asked, so the question depends on the missing
    // setting and not on the devices in the preset.
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_TRUE (firstAlive.expired());

    // Answers the dialog of the replaced preset. Its owner is gone, so neither its glove nor its
    // scene may appear.
    GloveTypeSelection::chooseGloveType (gloveType, false, dialogs[0]);
    EXPECT_EQ (manager->getNumDevices(), 0);
    EXPECT_EQ (arrangement().getNumChildren(), 1);

    // The dialog of the current preset still works after the stale answer, and its scene is the
    // only one added.
    GloveTypeSelection::chooseGloveType (gloveType, false, dialogs[1]);
    ASSERT_EQ (arrangement().getNumChildren(), 2);
    EXPECT_EQ (arrangement().getChild (1)["Title"].toString(), "Second");
}

//==============================================================================
namespace
{
    // JUCE's block text is the byte count, a dot and then characters from JUCE's own alphabet, so
    // "live set" starts with "8.". The other two overloads end here; the text one leaves out the
    // terminating zero, so the count matches the visible bytes.
    juce::String base64Of (const juce::MemoryBlock& bytes)   { return bytes.toBase64Encoding(); }
    juce::String base64Of (const juce::String& text)         { return base64Of (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())); }
    juce::String base64Of (const juce::File& file)           { juce::MemoryBlock b; file.loadFileAsData (b); return base64Of (b); }

    // Type 0 is a single file, 1 a zipped folder and 2 a zipped package. The target is a path
    // within an unpacked folder that should be offered for opening, and stays empty where it isn't
    // needed.
    juce::ValueTree attachment (const juce::String& name, const juce::String& data, int type = 0, const juce::String& target = {})
    {
        return juce::ValueTree ("ASSOCIATEDPROJECT", { { "FileName", name }, { "FileData", data },
                                                       { "ResourceType", type }, { "TargetFileToLoad", target } });
    }

    class AttachmentTest : public PresetTest
    {
    protected:
        void SetUp() override
        {
            PresetTest::SetUp();
            // Made in advance, because most tests call installAssociatedFiles with this folder
            // directly and skip the rest of a load. Tests of the complete load get a folder from
            // the load itself.
            folder = home / "preset-1";
            folder.createDirectory();
        }

        // Keeps the attachments in the order given, which is also the order in which tests expect
        // messages, questions and replacements.
        std::shared_ptr<Preset> presetWith (std::initializer_list<juce::ValueTree> attachments)
        {
            auto tree = presetTree ("Files", {}, {});
            juce::ValueTree list ("ASSOCIATEDPROJECTLIST");
            for (auto& a : attachments)
                list.appendChild (a, nullptr);
            tree.appendChild (list, nullptr);
            return std::make_shared<Preset> (tree);
        }

        // Puts action and target into one string, so a single comparison checks what was launched,
        // how and in which order.
        std::vector<juce::String> opened() const
        {
            std::vector<juce::String> result;
            for (auto& call : launcher->getCalls())
                result.push_back (call.action + " " + call.target);
            return result;
        }

        /** A zip archive of `files` (relative path -> text), made with the zip tool. */
        juce::File zipOf (const juce::String& name, std::initializer_list<std::pair<juce::String, juce::String>> files)
        {
            auto source = home / ("zip-src-" + name);
            for (auto& [path, text] : files)
            {
                // Creates the parents of nested paths such as "Project/Audio/a.wav" before the
                // text is written there.
                source.getChildFile (path).getParentDirectory().createDirectory();
                source.getChildFile (path).replaceWithText (text);
            }
            auto archive = home / (name + ".zip");
            ChildProcess p;
            std::string out;
            // Changing into the source folder first makes the entry names relative to it. Zipping
            // the full path instead would put the test's home folder into every name.
            const juce::String command = "cd '" + source.getFullPathName() + "' && zip -qr '" + archive.getFullPathName() + "' .";
            EXPECT_TRUE (p.start ({ "sh", "-c", command.toStdString() }));
            // Waits for the tool to end, since the archive can only be read as a whole after that.
            p.finish (out, 60000);
            return archive;
        }

        juce::File folder;
    };
}

TEST_F (AttachmentTest, ASingleFileIsWrittenAndOpenedOnlyAfterTheUserAgrees)
{
    // Answers are used in the order of the questions: yes for the song, no for the notes.
    prompts.answerOkCancel (true);
    prompts.answerOkCancel (false);
    auto preset = presetWith ({ attachment ("song.als", base64Of ("live set")), attachment ("notes.txt", base64Of ("read me"), 7) });
    preset->installAssociatedFiles (folder.getFullPathName());
    EXPECT_TRUE (prompts.shown().empty()) << "asked without a modal loop, after the install";
    // The questions are posted as messages, so none is visible until this delivers them. Without
    // it the checks on the prompts and on the launcher would see nothing.
    ASSERT_TRUE (deliverMessagesPostedSoFar());

    EXPECT_EQ (folder.getChildFile ("song.als").loadFileAsString(), "live set");
    EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "read me") << "an unknown type counts as a single file";
    ASSERT_EQ (prompts.shown().size(), 2u);
    EXPECT_EQ (prompts.shown()[0].kind, "okCancel");
    EXPECT_TRUE (prompts.shown()[0].text.contains ("song.als"));
    EXPECT_EQ (opened(), (std::vector<juce::String> { "openDocument " + folder.getChildFile ("song.als").getFullPathName() }))
        << "notes.txt was declined";
}

TEST_F (AttachmentTest, NamesThatLeaveThePresetFolderAreSkippedWithAMessage)
{
    const auto outside = home / "x";
    // Five names and five refusals: one going up, one absolute, one with a subfolder, one naming
    // the parent for a folder attachment, and an empty one. "sub/x" would stay inside the folder
    // but is still refused, as an attachment's name may not contain a path.
    auto preset = presetWith ({ attachment ("../x", base64Of ("bad")), attachment (outside.getFullPathName(), base64Of ("bad")),
                                attachment ("sub/x", base64Of ("bad")), attachment ("..", base64Of ("bad"), 1),
                                attachment ("", base64Of ("bad")) });
    preset->installAssociatedFiles (folder.getFullPathName());

    EXPECT_FALSE (outside.exists());
    // Counts files and folders, so a directory created before the name was checked would show up
    // too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    ASSERT_EQ (prompts.messages().size(), 5u);
    EXPECT_EQ (prompts.messages()[0].title, "Preset Attachment Skipped");
    EXPECT_TRUE (launcher->getCalls().empty());
}

TEST_F (AttachmentTest, ASecondAttachmentOfTheSameNameReplacesTheFirstAndOddNamesReachTheLauncherVerbatim)
{
    // Three questions come up, one for each attachment, the replaced file included. Only the last
    // is accepted, so only the oddly named file reaches the launcher.
    prompts.answerOkCancel (false);
    prompts.answerOkCancel (false);
    prompts.answerOkCancel (true);
    // If this name passed through a shell, the part in "$( )" would run and create a file called
    // "pwned" in the working directory, which the last line looks for. The apostrophe would upset
    // simple quoting.
    const juce::String odd = "$(touch pwned) it's.txt";
    auto preset = presetWith ({ attachment ("a.txt", base64Of ("first, longer text")), attachment ("a.txt", base64Of ("second")),
                                attachment (odd, base64Of ("x")) });
    preset->installAssociatedFiles (folder.getFullPathName());
    ASSERT_TRUE (deliverMessagesPostedSoFar());

    // The first text is longer on purpose. Writing over the start of the old file would leave
    // "second longer text", so the file has to be replaced.
    EXPECT_EQ (folder.getChildFile ("a.txt").loadFileAsString(), "second");
    EXPECT_EQ (opened(), (std::vector<juce::String> { "openDocument " + folder.getChildFile (odd).getFullPathName() }));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

// Data that is not a whole block text writes nothing (no empty file, no unpacked folder),
// offers nothing to open, and says which attachment was left out.
TEST_F (AttachmentTest, DamagedDataWritesNothingAndSaysWhichAttachmentWasLeftOut)
{
    // The text has 8 bytes, so the encoded form is "8." and its characters. The damaged variants
    // below keep those characters and spoil the count, or keep the count and spoil the characters.
    const auto good = base64Of ("live set");
    const juce::String damaged[] {
        "no count at all",
        "8.",                                   // fewer characters than the count needs
        "8." + good.fromFirstOccurrenceOf (".", false, false).dropLastCharacters (2),
        "8.d2l2ZSBzZXQ=",                       // standard base 64: "=" is outside the alphabet
        "-8." + good.fromFirstOccurrenceOf (".", false, false),
        "99999999999." + good.fromFirstOccurrenceOf (".", false, false),
        "x8." + good.fromFirstOccurrenceOf (".", false, false),
    };

    // All seven texts are tried for all three attachment types, since the data is decoded before
    // the type makes a difference and must fail alike each time.
    for (int type : { 0, 1, 2 })
    {
        for (auto& data : damaged)
        {
            SCOPED_TRACE (juce::String (type) + ": " + data);
            prompts.clear();
            auto preset = presetWith ({ attachment ("song.als", data, type, "song.als") });
            preset->installAssociatedFiles (folder.getFullPathName());

            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            // Exactly one prompt in all: the message. A question about opening the file would make
            // it two.
            ASSERT_EQ (prompts.shown().size(), 1u) << "no question to open anything";
            EXPECT_EQ (prompts.shown()[0].title, "Preset Attachment Not Installed");
            EXPECT_TRUE (prompts.shown()[0].text.contains ("\"song.als\"")) << prompts.shown()[0].text;
            EXPECT_TRUE (launcher->getCalls().empty());
        }
    }

    // The same through writeAttachment itself, as the Analog Lab road takes it.
    juce::File written;
    // The decoding failure comes back as the return value, so a caller that goes on to use the
    // file can stop here.
    EXPECT_FALSE (Preset::writeAttachment (written, "8.", folder.getFullPathName(), "[Synth] config.xml", false));
    EXPECT_FALSE (folder.getChildFile ("[Synth] config.xml").exists());

    // Beside a damaged one, a whole attachment is written as before.
    prompts.clear();
    // One answer is enough, because the damaged attachment leads to a message and only the whole
    // one to a question.
    prompts.answerOkCancel (false);
    auto preset = presetWith ({ attachment ("bad.als", "8."), attachment ("song.als", good) });
    preset->installAssociatedFiles (folder.getFullPathName());
    ASSERT_TRUE (deliverMessagesPostedSoFar());
    EXPECT_FALSE (folder.getChildFile ("bad.als").exists());
    EXPECT_EQ (folder.getChildFile ("song.als").loadFileAsString(), "live set");
}

TEST_F (AttachmentTest, ZippedFoldersUnpackAndOpenOnlyTheirTargetFile)
{
    prompts.answerOkCancel (true);
    auto archive = zipOf ("project", { { "Project/song.logic", "tracks" }, { "Project/Audio/a.wav", "RIFF" } });
    // The same archive serves for all three attachments, so they differ only in folder name and
    // target.
    const auto data = base64Of (archive);

    // The first target is a file and may be opened. The second is a folder. The third climbs out
    // of its own folder and names the file the first attachment has just unpacked, so refusing it
    // cannot rest on the file being absent.
    auto preset = presetWith ({ attachment ("Song Folder", data, 1, "Project/song.logic"),
                                attachment ("Other Folder", data, 1, "Project/Audio"),
                                attachment ("Escape", data, 1, "../Song Folder/Project/song.logic") });
    preset->installAssociatedFiles (folder.getFullPathName());
    ASSERT_TRUE (deliverMessagesPostedSoFar());

    EXPECT_EQ (folder.getChildFile ("Song Folder/Project/song.logic").loadFileAsString(), "tracks");
    // A target that can't be opened doesn't hold back the unpacking: the files of this folder are
    // all there.
    EXPECT_TRUE (folder.getChildFile ("Other Folder/Project/Audio/a.wav").existsAsFile());
    EXPECT_EQ (opened(), (std::vector<juce::String> { "openDocument " + folder.getChildFile ("Song Folder/Project/song.logic").getFullPathName() }))
        << "a folder target and a target outside the unpacked folder open nothing";

    // The temporary archive is gone: only the program's own temp folder was used.
    EXPECT_EQ (AppPaths::tempFolder().findChildFiles (juce::File::findFiles, false, "*.dat").size(), 0);
}

TEST_F (AttachmentTest, ArchiveEntriesOutsideTheTargetAreNotUnpackedAndPackagesAreNeverLaunched)
{
    // python's zipfile writes entry names the zip tool refuses.
    auto archive = home / "evil.zip";
    // Debian's interpreter: a wrapper found first on PATH may take long to start.
    ChildProcess::run ({ juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3", "-c",
        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('../escaped.txt','x')\n"
        "z.writestr('/abs.txt','x')\nz.writestr('App.app/Contents/MacOS/run','#!/bin/sh\\n')\nz.close()",
        archive.getFullPathName().toStdString() }, 60000);
    // Stops here if Python could not make the archive; the checks for absent files below would
    // otherwise pass for the wrong reason.
    ASSERT_TRUE (archive.existsAsFile());

    // An archive with an entry that would land outside is refused whole, as damaged; a
    // package is never launched.
    const auto package = zipOf ("bundle", { { "App.app/Contents/MacOS/run", "#!/bin/sh\n" } });
    // The mixed archive is tried both as a package and as a folder, the latter with the escaping
    // entry as its target. The harmless package comes last, to separate refusing an archive from
    // refusing to launch.
    auto preset = presetWith ({ attachment ("Bundle", base64Of (archive), 2), attachment ("Folder", base64Of (archive), 1, "../escaped.txt"),
                                attachment ("Package", base64Of (package), 2) });
    preset->installAssociatedFiles (folder.getFullPathName());

    EXPECT_FALSE (folder.getChildFile ("escaped.txt").exists());
    EXPECT_FALSE (folder.getChildFile ("Bundle/../escaped.txt").exists());
    EXPECT_FALSE (juce::File ("/abs.txt").exists());
    // The archive also has a harmless entry, "App.app". That the whole folder is missing shows the
    // entries are checked before the first one is unpacked.
    EXPECT_FALSE (folder.getChildFile ("Bundle").exists());
    EXPECT_FALSE (folder.getChildFile ("Folder").exists());
    ASSERT_EQ (prompts.messages().size(), 3u);
    EXPECT_EQ (prompts.messages()[0].title, "Preset Attachment Not Installed");
    EXPECT_TRUE (prompts.messages()[0].text.contains ("\"Bundle\"")) << prompts.messages()[0].text;
    EXPECT_EQ (prompts.messages()[1].title, "Preset Attachment Not Installed");
    EXPECT_TRUE (prompts.messages()[1].text.contains ("\"Folder\"")) << prompts.messages()[1].text;
    // A sound package gets a different title and text from the two damaged archives, so the user
    // can tell the cases apart.
    EXPECT_EQ (prompts.messages()[2].title, "Could not load preset");
    EXPECT_EQ (prompts.messages()[2].text, "This preset could not be loaded");
    EXPECT_TRUE (launcher->getCalls().empty());
}

// Archives made to fill the disk or to write outside their folder are refused from the
// archive's directory and a count of their bytes, before anything is written: the
// attachments of one preset unpack to at most what the preset builder packs (64 MB and
// 10,000 files together), only under plain relative names, and never as links.
TEST_F (AttachmentTest, ArchiveBombsLinksAndEscapingNamesAreRefusedBeforeAnyByteIsWritten)
{
    const auto made = home / "archives";
    // The folder must exist before the script opens files in it. The archives sit just past a
    // limit: one entry of 64 MB and a byte, two that exceed it only in sum, and 10,001 empty
    // files. Another stays 8 bytes below.
    ASSERT_TRUE (made.createDirectory());
    // python's zipfile writes what the zip tool refuses: names, links, lying sizes.
    ChildProcess::run ({ juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3", "-c", R"(
import struct, sys, zipfile
d = sys.argv[1] + '/'
def make(name, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(d + name, 'w', method, compresslevel=1) as z:
        for entry, data in entries:
            z.writestr(entry, data)
make('bomb.zip', [('Project/zeros', bytes(64 * 1024 * 1024 + 1))])
make('many.zip', [('f%d' % i, b'') for i in range(10001)], zipfile.ZIP_STORED)
make('two-halves.zip', [('a', bytes(32 * 1024 * 1024)), ('b', bytes(32 * 1024 * 1024 + 1))])
make('most.zip', [('a', bytes(64 * 1024 * 1024 - 8))])
make('liar.zip', [('Project/zeros', bytes(1024 * 1024))])
data = bytearray(open(d + 'liar.zip', 'rb').read())
central = data.index(b'PK\x01\x02')
struct.pack_into('<I', data, central + 24, 10)
open(d + 'liar.zip', 'wb').write(data)
link = zipfile.ZipInfo('Project/link')
link.external_attr = (0o120777 << 16)
with zipfile.ZipFile(d + 'link.zip', 'w') as z:
    z.writestr('Project/a.txt', 'x')
    z.writestr(link, '/etc')
for n, entry in enumerate(['../up.txt', '/abs.txt', 'a/../../up.txt', 'a\\..\\..\\up.txt', 'a//b', './a']):
    make('name%d.zip' % n, [('Project/ok.txt', 'x'), (entry, 'x')])
)", made.getFullPathName().toStdString() }, 120000);

    const juce::String tooLarge ("it would unpack to more than the 64 MB that the attachments of a preset hold together");
    const juce::String tooMany ("it would unpack to more than the 10000 files and folders that the attachments of a preset hold together");
    const juce::String unsafe ("its archive holds a link or a name that leads outside its folder");
    struct Case { const char* archive; juce::String reason; };
    // Each archive is paired with its expected reason. "liar.zip" has the unpacked size in its
    // directory entry changed to 10 while its data gives 1 MB, so it passes the size limit and is
    // caught by counting. "link.zip" marks an entry as a symbolic link through its Unix mode.
    const Case cases[] {
        { "bomb.zip",       tooLarge },
        { "two-halves.zip", tooLarge },
        { "many.zip",       tooMany },
        { "liar.zip",       "its data in the preset is damaged" },
        { "link.zip",       unsafe },
        { "name0.zip",      unsafe }, { "name1.zip", unsafe }, { "name2.zip", unsafe },
        { "name3.zip",      unsafe }, { "name4.zip", unsafe }, { "name5.zip", unsafe },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.archive);
        // Guards against a script that failed halfway, as a missing archive would also leave the
        // folder empty.
        ASSERT_TRUE (made.getChildFile (c.archive).existsAsFile());
        prompts.clear();
        // The target exists in the large archive and in the one with the wrong size, so unpacking
        // either would also lead to a question and fail the prompt count below.
        auto preset = presetWith ({ attachment ("Song Folder", base64Of (made.getChildFile (c.archive)), 1, "Project/zeros") });
        preset->installAssociatedFiles (folder.getFullPathName());

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // Covers the temporary copy of the archive, which must be gone after a refusal as well.
        EXPECT_EQ (AppPaths::tempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_FALSE ((home / "up.txt").exists());
        EXPECT_FALSE (juce::File ("/abs.txt").exists());
        ASSERT_EQ (prompts.shown().size(), 1u) << "no question to open anything";
        EXPECT_EQ (prompts.shown()[0].title, "Preset Attachment Not Installed");
        // Compares the complete text, since the reason is the only thing telling the user which
        // limit or rule was broken.
        EXPECT_EQ (prompts.shown()[0].text, "The attachment \"Song Folder\" was not installed: " + c.reason + ". Nothing was written for it.");
        EXPECT_TRUE (launcher->getCalls().empty());
    }

    // The bound is shared: after a folder that takes all but 8 bytes of it, a file that
    // would pass it is refused, and one within what is left is written.
    prompts.clear();
    // Two answers for the two attachments that get installed; the refused one between them asks
    // nothing.
    prompts.answerOkCancel (false);
    prompts.answerOkCancel (false);
    // "Most" leaves 8 bytes of the shared limit. The 9 bytes of "Over" don't fit, and a refused
    // file uses up nothing, so the 8 bytes of "Last" still fit exactly.
    auto preset = presetWith ({ attachment ("Most", base64Of (made.getChildFile ("most.zip")), 1, "a"),
                                attachment ("Over", base64Of (juce::MemoryBlock (9, true))),
                                attachment ("Last", base64Of (juce::MemoryBlock (8, true))) });
    preset->installAssociatedFiles (folder.getFullPathName());
    ASSERT_TRUE (deliverMessagesPostedSoFar());
    EXPECT_EQ (folder.getChildFile ("Most/a").getSize(), 64 * 1024 * 1024 - 8);
    EXPECT_FALSE (folder.getChildFile ("Over").exists());
    EXPECT_EQ (folder.getChildFile ("Last").getSize(), 8);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].text, "The attachment \"Over\" was not installed: " + tooLarge + ". Nothing was written for it.");
}

// Loads one after the other in one run: every refused attachment of every load is told,
// by its name, however many were refused before, and in a preset holding them all each is
// told on its own; each load still adds its scenes, without the refused files.
TEST_F (AttachmentTest, EveryRefusedAttachmentOfEveryLoadIsToldByName)
{
    const auto made = home / "refused";
    ASSERT_TRUE (made.createDirectory());
    ChildProcess::run ({ juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3", "-c", R"(
import sys, zipfile
d = sys.argv[1] + '/'
def make(name, entries):
    with zipfile.ZipFile(d + name, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for entry, data in entries:
            z.writestr(entry, data)
make('bomb.zip', [('Project/zeros', bytes(64 * 1024 * 1024 + 1))])
make('up.zip', [('Project/ok.txt', 'x'), ('../up.txt', 'x')])
make('absolute.zip', [('Project/ok.txt', 'x'), ('/abs.txt', 'x')])
link = zipfile.ZipInfo('Project/link')
link.external_attr = (0o120777 << 16)
with zipfile.ZipFile(d + 'link.zip', 'w') as z:
    z.writestr('Project/a.txt', 'x')
    z.writestr(link, '/etc')
)", made.getFullPathName().toStdString() }, 120000);

    const auto archive = [&] (const char* name) { return base64Of (made.getChildFile (name)); };
    struct Refusal { juce::ValueTree attachment; const char* title; const char* reason; };
    // The reasons are beginnings of the full texts and are compared with contains. A link and a
    // name leading outside share one sentence, so three different archives expect the same words.
    const Refusal refusals[] {
        { attachment ("Damaged", "8."),                                     "Preset Attachment Not Installed", "its data in the preset is damaged" },
        { attachment ("Linked", archive ("link.zip"), 1, "Project/a.txt"),  "Preset Attachment Not Installed", "its archive holds a link" },
        { attachment ("Upwards", archive ("up.zip"), 1, "Project/ok.txt"),  "Preset Attachment Not Installed", "its archive holds a link" },
        { attachment ("Absolute", archive ("absolute.zip"), 1),             "Preset Attachment Not Installed", "its archive holds a link" },
        { attachment ("Bomb", archive ("bomb.zip"), 1, "Project/zeros"),    "Preset Attachment Not Installed", "it would unpack to more than" },
        { attachment ("../Escaping", base64Of ("x")),                       "Preset Attachment Skipped", "its name does not stay inside" },
        { attachment ((home / "absolute-name").getFullPathName(), base64Of ("x")), "Preset Attachment Skipped", "its name does not stay inside" },
    };

    // Makes one full load with the given attachments and a single scene, and returns everything
    // shown during it. Clearing the prompts first keeps each result to its own load.
    const auto load = [&] (std::initializer_list<juce::ValueTree> attachments)
    {
        prompts.clear();
        const int scenesBefore = arrangement().getNumChildren();
        auto tree = presetTree ("Refusing", {}, { presetScene ("Scene", {}) });
        juce::ValueTree list ("ASSOCIATEDPROJECTLIST");
        // The refusals are used again in later loads, and a node can hang in just one tree. Adding
        // a copy leaves the original free.
        for (auto& a : attachments)
            list.appendChild (a.createCopy(), nullptr);
        tree.appendChild (list, nullptr);
        auto preset = std::make_shared<Preset> (tree);
        Preset::setPendingPreset (preset);
        preset->load();
        // A refused attachment must not stop the load, so the arrangement grows by exactly one
        // scene every time.
        EXPECT_EQ (arrangement().getNumChildren(), scenesBefore + 1) << "the scene is added all the same";
        Preset::setPendingPreset ({});
        return prompts.shown();
    };

    // The second round repeats the same refusals, which would come out silent if a message were
    // shown only once per name or per run.
    for (int round = 0; round < 2; ++round)
    {
        for (auto& r : refusals)
        {
            const auto name = r.attachment[PresetIds::fileName].toString();
            SCOPED_TRACE (juce::String (round) + " " + name);
            const auto shown = load ({ r.attachment });
            ASSERT_EQ (shown.size(), 1u) << "told, and nothing offered to open";
            EXPECT_EQ (shown[0].kind, "message");
            EXPECT_EQ (shown[0].title, r.title);
            EXPECT_TRUE (shown[0].text.contains ("\"" + name + "\" was not installed: " + r.reason)) << shown[0].text;
        }
    }

    // All seven in one preset, where messages must neither be merged nor cut off after the first.
    const auto shown = load ({ refusals[0].attachment, refusals[1].attachment, refusals[2].attachment, refusals[3].attachment,
                               refusals[4].attachment, refusals[5].attachment, refusals[6].attachment });
    ASSERT_EQ (shown.size(), std::size (refusals));
    for (size_t i = 0; i < std::size (refusals); ++i)
    {
        EXPECT_EQ (shown[i].title, refusals[i].title) << i;
        EXPECT_TRUE (shown[i].text.contains ("\"" + refusals[i].attachment[PresetIds::fileName].toString() + "\"")) << shown[i].text;
    }

    EXPECT_FALSE ((home / "absolute-name").exists());
    EXPECT_FALSE (juce::File ("/abs.txt").exists());
    EXPECT_TRUE (launcher->getCalls().empty());
    // Every load gets a folder of its own, and those folders may remain. They have to be empty, as
    // everything meant for them was refused.
    for (auto& loadFolder : AppPaths::tempFolder().findChildFiles (juce::File::findDirectories, false, "preset-*"))
        EXPECT_EQ (loadFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << loadFolder.getFullPathName();
}

// A folder whose archive is damaged installs nothing, not even an empty folder, and the
// user learns which attachment was left out, as for other damaged attachments; an
// archive of an empty folder is whole and gives the empty folder.
TEST_F (AttachmentTest, AFolderWhoseArchiveIsDamagedIsLeftOutAndTheUserIsTold)
{
    juce::MemoryBlock whole;
    ASSERT_TRUE (zipOf ("project", { { "Project/song.logic", "tracks" } }).loadFileAsData (whole));
    const juce::MemoryBlock firstHalf (whole.getData(), whole.getSize() / 2);
    // The smallest valid archive is a lone end record: its four signature bytes followed by 18
    // zeros, which stand for no entries and no comment. That makes 22 bytes.
    juce::MemoryBlock emptyArchive (22, true);
    static const char endRecord[] = { 'P', 'K', 5, 6 };
    emptyArchive.copyFrom (endRecord, 0, sizeof (endRecord));

    struct Case { const char* what; juce::MemoryBlock bytes; bool installed; };
    // The plain text is 22 bytes long too, the same as the empty archive, so it has to be refused
    // for its content and not for its length.
    const Case cases[] {
        { "no archive at all",     juce::MemoryBlock ("plain text, no archive", 22), false },
        { "half an archive",       firstHalf,                                        false },
        { "an empty folder",       emptyArchive,                                     true },
        { "a whole archive",       whole,                                            true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prompts.clear();
        // Removes what an earlier case unpacked, so that finding the folder afterwards means this
        // case has installed it.
        folder.getChildFile ("Song Folder").deleteRecursively();
        // None of the archives contains this target, so even a whole one offers nothing to open
        // and the launcher stays unused in every case.
        auto preset = presetWith ({ attachment ("Song Folder", base64Of (c.bytes), 1, "Project/missing.logic") });
        preset->installAssociatedFiles (folder.getFullPathName());

        EXPECT_EQ (folder.getChildFile ("Song Folder").isDirectory(), c.installed);
        if (c.installed)
        {
            EXPECT_TRUE (prompts.messages().empty());
        }
        else
        {
            ASSERT_EQ (prompts.messages().size(), 1u);
            EXPECT_EQ (prompts.messages()[0].title, "Preset Attachment Not Installed");
            EXPECT_TRUE (prompts.messages()[0].text.contains ("\"Song Folder\"")) << prompts.messages()[0].text;
        }
        EXPECT_TRUE (launcher->getCalls().empty());
    }
}

TEST_F (AttachmentTest, AnalogLabConfigurationIsMergedOnceMadeDefaultAndAnalogLabStarted)
{
    auto app = home / "Arturia/Analog Lab V.app";
    app.createDirectory();
    auto prefs = home / "Library/Arturia/Analog Lab V/tmp/plugin.prefmidi.xml";
    prefs.getParentDirectory().createDirectory();
    // The file starts with two children, the "Factory" configuration and the entry naming the
    // default. A merged configuration therefore becomes the third, at index 2.
    prefs.replaceWithText ("<?xml version=\"1.0\"?>\n<rootnode version=\"3\"><midiconfig name=\"Factory\"><ctrl cc=\"1\"/></midiconfig>"
                           "<defaultmidiconfig name=\"Factory\"/></rootnode>");
    AppPaths::setAnalogLabLocations (app, prefs);

    // The text between the brackets becomes the configuration's name, here "Live Set". It replaces
    // the "whatever" written in the attached data.
    const juce::String name = "Arturia Midi Config - [Live Set] 2024-05-01";
    auto preset = presetWith ({ attachment (name, base64Of ("<midiconfig name=\"whatever\"><ctrl cc=\"74\"/></midiconfig>")) });

    // The same preset is installed twice. The count stays at three, so the second round has to
    // recognise the configuration by its name instead of adding it again.
    for (int round = 0; round < 2; ++round)
    {
        preset->installAssociatedFiles (folder.getFullPathName());

        juce::ValueTree root;
        ASSERT_TRUE (readProjectFile (prefs, root, "*.xml"));
        ASSERT_EQ (root.getNumChildren(), 3) << "appended once, round " << round;
        EXPECT_EQ (root.getChild (2)["name"].toString(), "Live Set");
        EXPECT_EQ ((int) root.getChild (2).getChild (0)["cc"], 74);
        EXPECT_EQ (root.getChildWithName ("defaultmidiconfig")["name"].toString(), "Live Set");
        EXPECT_EQ (root["version"].toString(), "3");
        // xmllint with --noout prints nothing for a well-formed file, so empty output means that
        // another parser accepts the merged file too.
        EXPECT_EQ (ChildProcess::run ({ "xmllint", "--noout", prefs.getFullPathName().toStdString() }), "");

        // Someone switches the default back in between: the second load sets it again.
        root.getChildWithName ("defaultmidiconfig").setProperty ("name", "Factory", nullptr);
        saveProjectToFile (root, prefs, false);
    }

    EXPECT_TRUE (folder.getChildFile (name).existsAsFile());
    // Two entries, one for each round: the program is started again even when the configuration
    // was already there.
    EXPECT_EQ (opened(), (std::vector<juce::String> { "openDocument " + app.getFullPathName(), "openDocument " + app.getFullPathName() }));
    EXPECT_TRUE (prompts.shown().empty()) << "the configuration itself is not opened";
}

// The attachment is still written to the preset's folder when the program is absent. Only the
// merge and the start are left out, and the message takes their place.
TEST_F (AttachmentTest, WithoutAnalogLabOnlyTheMessageShowsAndAConfigWithoutBracketsHasAnEmptyName)
{
    auto preset = presetWith ({ attachment ("Arturia Midi Config - Live Set", base64Of ("<midiconfig/>")) });
    preset->installAssociatedFiles (folder.getFullPathName());

    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Analog Lab V Not Installed");
    EXPECT_EQ (prompts.messages()[0].text, "You do not have Analog Lab V. Please install this before trying to load this preset.");
    EXPECT_TRUE (folder.getChildFile ("Arturia Midi Config - Live Set").existsAsFile());
    EXPECT_TRUE (launcher->getCalls().empty());

    // Without brackets the name is empty, and with several pairs the first one counts.
    EXPECT_EQ (Preset::getAnalogLabConfigName ("Arturia Midi Config - Live Set"), "");
    EXPECT_EQ (Preset::getAnalogLabConfigName ("Arturia Midi Config - [Live Set] [x]"), "Live Set");
}

TEST_F (AttachmentTest, ACompleteLoadPutsItsFilesInAFolderOfItsOwnInThePrivateTempFolder)
{
    prompts.answerOkCancel (false);
    auto preset = presetWith ({ attachment ("a.txt", base64Of ("x")) });
    // Goes through load() and not the install step alone, so the folder is the one the load picks.
    // The test finds it by its "preset-" prefix in the temp folder.
    preset->load();
    ASSERT_TRUE (deliverMessagesPostedSoFar());
    EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);

    auto folders = AppPaths::tempFolder().findChildFiles (juce::File::findDirectories, false, "preset-*");
    ASSERT_EQ (folders.size(), 1);
    EXPECT_TRUE (folders[0].getChildFile ("a.txt").existsAsFile());
    EXPECT_TRUE (folders[0].isAChildOf (AppPaths::tempFolder()));
}

// A preset's glove-type dialog is held by the scene shown when the preset was loaded: a
// remote scene or arrangement switch, or a load, while it is open, and the answer puts
// neither the preset's glove nor its scene anywhere (and the dialog's scope says so).
TEST_F (PresetTest, AGloveTypeAnsweredAfterASwitchOrALoadAddsNeitherTheGloveNorTheScene)
{
    settings.remove (ApplicationHooks::defaultGloveType);
    std::vector<GloveTypeSelection::Callback> dialogs;
    std::vector<vorlet::PromptScope> scopes;
    // Keeps the scope next to the callback, so the test can ask whether the dialog is still valid
    // before it sends the answer.
    GloveTypeSelection::setDialogOpener ([&] (const vorlet::PromptScope& scope, GloveTypeSelection::Callback cb)
    {
        scopes.push_back (scope);
        dialogs.push_back (cb);
    });

    auto* arrangements = ArrangementManager::getInstance();
    // A second scene and a second arrangement give the switches below somewhere to go.
    arrangement().appendChild (juce::ValueTree ("SCENE", { { "Title", "Finale" } }), nullptr);
    juce::ValueTree encore ("ARRANGEMENT", { { "Name", "Encore" }, { "CurrentScene", 0 } });
    encore.appendChild (juce::ValueTree ("SCENE", { { "Title", "Encore" } }), nullptr);
    arrangementRoot.appendChild (encore, nullptr);
    juce::ValueTree otherProject ("ARRANGEMENTMANAGER");
    juce::ValueTree otherShow ("ARRANGEMENT", { { "Name", "Other" }, { "CurrentScene", 0 } });
    otherShow.appendChild (juce::ValueTree ("SCENE", { { "Title", "Other" } }), nullptr);
    otherProject.appendChild (otherShow, nullptr);

    // Each case changes what is shown while the dialog is open and then puts it back, so that the
    // next one starts from the same project. The arrangement switch takes effect only after
    // messages have run, hence its waits.
    struct Case { const char* name; std::function<void()> change, restore; };
    const Case cases[] = {
        { "scene switch",       [&] { arrangement().setProperty ("CurrentScene", 1, nullptr); },
                                [&] { arrangement().setProperty ("CurrentScene", 0, nullptr); } },
        { "arrangement switch", [&] { arrangements->setCurrentArrangement (1);
                                      EXPECT_TRUE (pumpUntil ([&] { return arrangements->getCurrentArrangement().getValueTree() == encore; })); },
                                [&] { arrangements->setCurrentArrangement (0);
                                      EXPECT_TRUE (pumpUntil ([&] { return arrangements->getCurrentArrangement().getValueTree() == arrangement(); })); } },
        { "load",               [&] { arrangements->setValueTree (otherProject); },
                                [&] { arrangements->setValueTree (arrangementRoot); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dialogs.clear();
        scopes.clear();
        // Counted anew in each round, before the load, to compare with after the answer.
        const int scenesBefore = arrangement().getNumChildren();

        auto preset = std::make_shared<Preset> (presetTree ("Preset", { presetDevice ("GenericPexaGlove", 1) }, { presetScene ("S", { 1 }) }));
        Preset::setPendingPreset (preset);
        preset->load();
        ASSERT_EQ (dialogs.size(), 1u);
        // Valid while nothing has changed; this makes the opposite result after the change
        // meaningful.
        EXPECT_TRUE (scopes[0].holds());

        c.change();
        // Checked before the answer is sent, so the scope has to notice the change by itself.
        EXPECT_FALSE (scopes[0].holds());
        GloveTypeSelection::chooseGloveType (gloveType, false, dialogs[0]);
        pump (20);

        // The glove would have been created and the scene added on a valid answer. All three
        // places where a scene could have gone are checked, the first project after it is back in
        // view.
        EXPECT_EQ (manager->getNumDevices(), 0);
        EXPECT_EQ (encore.getNumChildren(), 1);
        EXPECT_EQ (otherShow.getNumChildren(), 1);
        c.restore();
        EXPECT_EQ (arrangement().getNumChildren(), scenesBefore);
        Preset::setPendingPreset ({});
    }
}

// A device that offers the preset's posture names has the user asked, after it took the
// preset's settings, without a modal loop: the load goes on without the answer. Only
// "Yes" imports them, and only while the device still hangs in the project shown: a
// project handed over, or the device removed, while the question is open, and the answer
// touches nothing. A scene switch leaves the project's device as it was.
TEST_F (PresetTest, PostureNamesAreImportedOnlyForYesWhileTheDeviceIsStillInTheProjectShown)
{
    juce::ValueTree otherProject ("ARRANGEMENTMANAGER");
    juce::ValueTree otherShow ("ARRANGEMENT", { { "Name", "Other" }, { "CurrentScene", 0 } });
    otherShow.appendChild (juce::ValueTree ("SCENE", { { "Title", "Other" } }), nullptr);
    otherProject.appendChild (otherShow, nullptr);
    arrangement().appendChild (juce::ValueTree ("SCENE", { { "Title", "Finale" } }), nullptr);

    // Holds whether names are offered, the answer, what happens while the question is open, and
    // whether the import is expected.
    struct Case { const char* name; bool offered, yes; std::function<void (const juce::ValueTree& device)> meanwhile; bool imported; };
    // The last three cases all answer yes and differ only in the event. Another project or a
    // removed device cancels the import; a scene switch doesn't, because the device belongs to the
    // project and not to the scene.
    const Case cases[] = {
        { "Yes",                 true,  true,  {}, true },
        { "No",                  true,  false, {}, false },
        { "nothing offered",     false, true,  {}, false },
        { "Yes after a load",    true,  true,  [&] (const juce::ValueTree&) { ArrangementManager::getInstance()->setValueTree (otherProject); }, false },
        { "Yes after removal",   true,  true,  [] (const juce::ValueTree& d) { d.getParent().removeChild (d, nullptr); }, false },
        { "Yes after a switch",  true,  true,  [&] (const juce::ValueTree&) { arrangement().setProperty ("CurrentScene", 1, nullptr); }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArrangementManager::getInstance()->setValueTree (arrangementRoot);
        arrangement().setProperty ("CurrentScene", 0, nullptr);
        // Removes the first child until none is left, since the indexes move up after every
        // removal. The manager may drop its device objects later, so the next line waits for that
        // before id 500 is used again.
        while (manager->getDeviceListTree().getNumChildren() > 0)
            manager->getDeviceListTree().removeChild (0, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return manager->getNumDevices() == 0; }));

        auto glove = addProjectDevice (gloveType, 500, "Stage Glove");
        ASSERT_NE (glove, nullptr);
        glove->offersNames = c.offered;
        // Kept so that the removal case can take this very node out of its parent while the
        // question is open.
        const auto deviceNode = glove->getValueTree();

        prompts.clear();
        // An answer is queued only where a question is expected, so none is left waiting for a
        // later prompt.
        if (c.offered)
            prompts.answerOkCancel (c.yes);
        // The event runs while the question is on screen, before its answer is delivered. An empty
        // function tests false, which skips this for the cases without an event. The captured case
        // outlives the call, as the question is dealt with in the same round.
        if (c.meanwhile)
            prompts.whileNextQuestionShown ([&] { c.meanwhile (deviceNode); });

        auto preset = std::make_shared<Preset> (presetTree ("Names", { presetDevice ("GenericPexaGlove", 1) }, { presetScene ("S", { 1 }) }));
        Preset::setPendingPreset (preset);
        const int scenesBefore = arrangement().getNumChildren();
        preset->load();

        // Both checks come before any messages are delivered, so at this point the question has
        // not been answered and the settings and the scene are already in place.
        EXPECT_EQ (glove->settingsFrom, juce::Array<int> ({ 1 })) << "the settings come first, unasked";
        EXPECT_EQ (arrangement().getNumChildren(), scenesBefore + 1) << "the load does not wait for the answer";
        ASSERT_TRUE (deliverMessagesPostedSoFar());
        const auto asked = prompts.shownOfKind ("okCancel");
        // The case that offers nothing must not ask at all, which is why it needs no queued answer
        // even though its row says yes.
        ASSERT_EQ (asked.size(), c.offered ? 1u : 0u);
        if (c.offered)
        {
            EXPECT_EQ (asked[0].title, "Import Posture names?");
            // The name in the text is the project device's own, as the glove in the preset has
            // none.
            EXPECT_EQ (asked[0].text, "Would you like to import the posture names from the preset to replace the names on Stage Glove");
        }
        // Id 1 is the preset glove the names came from; an empty list means the device was left
        // alone.
        EXPECT_EQ (glove->namesFrom, c.imported ? juce::Array<int> ({ 1 }) : juce::Array<int>());

        Preset::setPendingPreset ({});
        pump (20);
    }
    // The last case leaves this project in view already; setting it again keeps the end state
    // right if the cases are reordered.
    ArrangementManager::getInstance()->setValueTree (arrangementRoot);
}
