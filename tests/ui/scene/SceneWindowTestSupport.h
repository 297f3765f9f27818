/*
 * Gives window tests a small project and tidies up the singletons afterwards. SetUp builds three
 * arrangements with two, one and one scenes and hands their root to the arrangement manager, so
 * tests can rely on indices 0 to 2 and on the generated titles and notes. The static lookups find
 * a dialog by its title and then its content by type.
 */
#pragma once

// A project of two arrangements bound to the arrangement manager, for the windows
// around the scene editor.

#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"

#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"

namespace vorlet::test
{

class SceneWindowTest : public DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();

        for (auto [name, scenes] : { std::pair<const char*, int> { "Opening", 2 }, { "Encore", 1 }, { "Finale", 1 } })
        {
            juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", name }, { "CurrentScene", 0 } });
            // Scenes are numbered from 1: "Opening" with two scenes gives "Opening 1" and "Opening
            // 2", the first with the notes "notes of Opening 1".
            for (int i = 0; i < scenes; ++i)
                arrangement.appendChild (juce::ValueTree ("SCENE", { { "Title", juce::String (name) + " " + juce::String (i + 1) },
                                                                     { "Description", "notes of " + juce::String (name) + " " + juce::String (i + 1) } }), nullptr);
            root.appendChild (arrangement, nullptr);
        }

        project.appendChild (root, nullptr);
        ArrangementManager::getInstance()->setValueTree (root);
        pump (20);
    }

    void TearDown() override
    {
        // Windows go first, while the managers they may use still exist, and the pump lets pending
        // messages run before those are deleted.
        DialogWindowManager::deleteInstance();
        pump (20);
        ArrangementManager::deleteInstance();
        SoloManager::deleteInstance();
        setCurrentSceneActivity (nullptr);
        globalSoloCount = 0;
        DeviceThreadTest::TearDown();
        // Last of all, so it is still there while the base is taken down.
        SafeDeleter::deleteInstance();
    }

    /** The open dialog window of that title, or null. */
    static juce::DialogWindow* dialogTitled (const juce::String& title)
    {
        if (auto* manager = DialogWindowManager::getInstanceWithoutCreating())
            for (auto* window : manager->getOpenWindows())
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (window))
                    if (dialog->getName() == title)
                        return dialog;
        return nullptr;
    }

    template <typename ContentType>
    static ContentType* contentOf (const juce::String& title)
    {
        // Null means either no such dialog or content of another type.
        auto* dialog = dialogTitled (title);
        return dialog != nullptr ? dynamic_cast<ContentType*> (dialog->getContentComponent()) : nullptr;
    }

    juce::ValueTree root { "ARRANGEMENTMANAGER" };
    ScriptedPrompts prompts;
};

} // namespace vorlet::test
