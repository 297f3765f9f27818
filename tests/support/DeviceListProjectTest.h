/*
 * Ties the real device manager, arrangement manager and application hooks to one project tree held
 * in memory. SetUp() fills two factory rows with fake devices and points the hooks at the
 * fixture's own members, so project and settings access stays inside the test; TearDown() empties
 * them before those members go away. Tests add devices through the manager, add mappings that name
 * the returned ids, and read the outcome from `list` and the scene's lists. A load through the
 * installed project loader replaces both `project` and `list`.
 */
#pragma once

// A project with a device list and one arrangement with one scene, for the tests of
// the device list's operations and of the interface that asks about them.

#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/GloveTypeSelection.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/SafeDeleter.h"
#include "model/Scene.h"
#include "model/SoloManager.h"

namespace vorlet::test
{

/** A project with a device list and one arrangement with one scene, loaded the way
    the application loads projects (devices first, then the arrangements). */
class DeviceListProjectTest : public DeviceThreadTest
{
protected:
    static inline const juce::String fakeType = DeviceTypes::tremba;
    static inline const juce::String otherType = DeviceTypes::kelmar;

    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        registerFakeDeviceType (fakeType, 2);
        registerFakeDeviceType (otherType, 2);

        // Returns the member as it is at the time of the call, so after a project load the callers
        // get the new tree.
        ApplicationHooks::setProjectTreeProvider ([this] { return project; });
        // A key that was never written reads as a void var.
        ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key) { return settings[key]; });
        ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& v) { settings.set (key, v); });

        // The node goes in empty. sceneTree() counts on setValueTree() to give it an arrangement
        // with a scene, as nothing in this fixture adds one.
        project.appendChild (juce::ValueTree ("ARRANGEMENTMANAGER"), nullptr);
        ArrangementManager::getInstance()->setValueTree (project.getChildWithName ("ARRANGEMENTMANAGER"));
        list = manager->getDeviceListTree();
    }

    void TearDown() override
    {
        // The hooks hold lambdas that capture this fixture, so they must be emptied before it is
        // destroyed.
        ApplicationHooks::setProjectLoader ({});
        ApplicationHooks::setProjectTreeProvider ({});
        ApplicationHooks::setSettingsReader ({});
        ApplicationHooks::setSettingsWriter ({});
        DeviceManager::setGloveDisconnector ({});
        GloveTypeSelection::setDialogOpener ({});
        DeviceFactory::registerDeviceClass (fakeType, {});
        DeviceFactory::registerDeviceClass (otherType, {});
        ArrangementManager::deleteInstance();
        SoloManager::deleteInstance();
        DeviceThreadTest::TearDown();
        SafeDeleter::deleteInstance();
    }

    /** Installs the application's project load: devices rebuilt, arrangements bound. */
    void installProjectLoader()
    {
        ApplicationHooks::setProjectLoader ([this] (const juce::ValueTree& tree)
        {
            // A ValueTree is a handle to shared data, so only a deep copy made before loading
            // keeps the state that was handed over.
            loadedCopies.add (tree.createCopy());
            project = tree;
            manager->loadDeviceList (project);
            ArrangementManager::getInstance()->setValueTree (project.getChildWithName ("ARRANGEMENTMANAGER"));
            list = manager->getDeviceListTree();
        });
    }

    int addDevice (const juce::String& type = fakeType)
    {
        // The new device is expected at the end: with two listed, `before` is 2 and child 2 is the
        // new one. If none was added, the check fails and the id returned is 0.
        const int before = list.getNumChildren();
        manager->addNewDevice (type, 3);
        EXPECT_EQ (list.getNumChildren(), before + 1);
        return (int) list.getChild (before)[DeviceIds::deviceUniqueId];
    }

    juce::ValueTree sceneTree() { return project.getChildWithName ("ARRANGEMENTMANAGER").getChild (0).getChild (0); }

    /** A mapping input that uses the given devices, with a cord to a mapping output. */
    void addMapping (juce::int64 inputId, juce::int64 outputId, std::initializer_list<int> devices)
    {
        juce::ValueTree in ("MAPPINGINPUT", { { "UniqueId", inputId } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        for (int d : devices)
            combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", d },
                                                                            { "InputId", "input0" }, { "InputType", 3 } }), nullptr);
        in.appendChild (combination, nullptr);
        sceneTree().getOrCreateChildWithName ("MAPPINGINPUTLIST", nullptr).appendChild (in, nullptr);
        sceneTree().getOrCreateChildWithName ("MAPPINGOUTPUTLIST", nullptr)
            .appendChild (juce::ValueTree ("MAPPINGOUTPUT", { { "UniqueId", outputId } }), nullptr);
        // Comes last, so that both nodes the cord names are already in the scene.
        Scene::connectNodes (sceneTree(), inputId, outputId, 0, 0, nullptr);
    }

    juce::Array<juce::int64> mappingInputIds()
    {
        // Ids come in list order; a scene with no input list gives an empty array.
        juce::Array<juce::int64> ids;
        for (const auto& in : sceneTree().getChildWithName ("MAPPINGINPUTLIST"))
            ids.add ((juce::int64) in["UniqueId"]);
        return ids;
    }

    juce::ValueTree list;
    juce::NamedValueSet settings;
    juce::Array<juce::ValueTree> loadedCopies;
};

} // namespace vorlet::test
