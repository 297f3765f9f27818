#pragma once

// Shared by the sidebar and scene-list tests: settings kept in memory for the test's
// life, and a project of one arrangement with scenes bound as the application binds it.

#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "support/DeviceTestSupport.h"

#include <map>
#include <vector>

namespace vorlet::test
{

/** Settings held in a map, installed as the application's settings for its lifetime. */
class InMemorySettings
{
public:
    InMemorySettings()
    {
        ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key)
        {
            auto it = values.find (key.toString());
            return it != values.end() ? it->second : juce::var();
        });
        ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& value)
        {
            values[key.toString()] = value;
        });
        ApplicationHooks::setSettingRefusalReporter ([this] (const juce::Identifier& key, const juce::String& why)
        {
            refusals.push_back ({ key.toString(), why });
        });
    }

    ~InMemorySettings()
    {
        ApplicationHooks::setSettingsReader ({});
        ApplicationHooks::setSettingsWriter ({});
        ApplicationHooks::setSettingRefusalReporter ({});
    }

    std::map<juce::String, juce::var> values;
    std::vector<std::pair<juce::String, juce::String>> refusals;   // key, why
};

/** A device-thread fixture with settings in memory and one arrangement of `titles`
    scenes, current scene `current`. */
class SceneProjectTest : public DeviceThreadTest
{
protected:
    void makeArrangement (std::initializer_list<const char*> titles, int current)
    {
        auto arrangements = project.getOrCreateChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER, nullptr);
        juce::ValueTree arrangement (ArrangementIds::ARRANGEMENT);
        arrangement.setProperty (ArrangementIds::name, "Set", nullptr);
        arrangement.setProperty (ArrangementIds::currentScene, current, nullptr);
        for (auto title : titles)
        {
            juce::ValueTree scene (SceneIds::SCENE);
            scene.setProperty (SceneIds::title, title, nullptr);
            arrangement.appendChild (scene, nullptr);
        }
        arrangements.appendChild (arrangement, nullptr);
        ArrangementManager::getInstance()->setValueTree (arrangements);
        pump (50);
    }

    juce::ValueTree arrangement()   { return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree(); }

    void TearDown() override
    {
        ArrangementManager::deleteInstance();
        SoloManager::deleteInstance();
        UndoController::deleteInstance();
        DeviceThreadTest::TearDown();
    }

    InMemorySettings settings;
};

} // namespace vorlet::test
