/*
 * Checks when removing a device asks a question first, and what the answer may delete. Scripted
 * prompts stand in for the dialog: an answer is queued before removeAsking is called, and the text
 * shown is read back afterwards. The tests then compare the project tree, the remaining mappings
 * and the manager's devices. Rounds share one project, so each ends by emptying the lists it
 * filled.
 */
#include "support/DeviceListProjectTest.h"
#include "support/ScriptedPrompts.h"

#include "ui/toolkit/DeviceRemoval.h"

using namespace vorlet::test;

namespace
{
    class DeviceRemovalTest : public DeviceListProjectTest {};

    // Compared as a whole, so a change of wording, spacing or line breaks in the dialog fails the
    // test.
    const juce::String usedQuestion =
        "This device is used in one or more mappings. If you continue, all the mappings that involve this device "
        "will be deleted (even if they involve other devices). Do you want to proceed?\n\n This action cannot be "
        "undone, so it is advised you save your project first to avoid losing data.";
}

TEST_F (DeviceRemovalTest, OnlyAUsedDeviceIsAskedAboutAndOnlyContinueRemovesItWithItsMappings)
{
    // The answer is queued even where no question is expected. The unused device has answer false
    // and removed true, so its removal cannot have depended on the prompt.
    struct Case { const char* name; bool used; bool answer; bool asked; bool removed; };
    const Case cases[] = {
        { "unused",              false, false, false, true },
        { "used, Cancel",        true,  false, true,  false },
        { "used, Continue",      true,  true,  true,  true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPrompts prompts;
        const int a = addDevice();
        const int other = addDevice();
        if (c.used)
            addMapping (1, 2, { a, other });   // involves the other device too
        else
            addMapping (1, 2, { other });
        // Uses only the other device and must survive in all cases. After "used, Continue" the
        // inputs left are { 3 }, otherwise { 1, 3 }.
        addMapping (3, 4, { other });
        // The list was empty, so device a sits at index 0 and is the current one. Its removal must
        // reset the index to -1, while Cancel leaves 0.
        list.setProperty (DeviceManagerIds::currentDevice, 0, nullptr);

        prompts.answerOkCancel (c.answer);
        DeviceRemoval::removeAsking (DeviceManager::findDeviceTree (list, a));

        if (c.asked)
        {
            ASSERT_EQ (prompts.numShown(), 1u);
            EXPECT_EQ (prompts.shown()[0].kind, "okCancel");
            EXPECT_EQ (prompts.shown()[0].title, "Device Is Used In Project");
            EXPECT_EQ (prompts.shown()[0].text, usedQuestion);
        }
        else
        {
            EXPECT_EQ (prompts.numShown(), 0u);
        }

        EXPECT_EQ (DeviceManager::findDeviceTree (list, a).isValid(), ! c.removed);
        EXPECT_EQ ((int) list[DeviceManagerIds::currentDevice], c.removed ? -1 : 0);
        EXPECT_EQ (mappingInputIds(), c.used && c.removed ? juce::Array<juce::int64> ({ 3 }) : juce::Array<juce::int64> ({ 1, 3 }));
        // The tree node is gone as soon as removeAsking returns, but the manager may drop its
        // device object later, so this check pumps.
        if (c.removed)
            EXPECT_TRUE (pumpUntil ([&] { return manager->getDeviceWithId (a) == nullptr; }));
        else
            EXPECT_NE (manager->getDeviceWithId (a), nullptr);

        // The next round starts from an empty project.
        sceneTree().getChildWithName ("MAPPINGINPUTLIST").removeAllChildren (nullptr);
        sceneTree().getChildWithName ("MAPPINGOUTPUTLIST").removeAllChildren (nullptr);
        sceneTree().getChildWithName ("CONNECTEDNODELIST").removeAllChildren (nullptr);
        while (list.getNumChildren() > 0)
            list.removeChild (0, nullptr);
        // The manager is shared by the rounds and must have let go of the old devices before new
        // ones are added.
        ASSERT_TRUE (pumpUntil ([&] { return manager->getNumDevices() == 0; }));
    }
}

TEST_F (DeviceRemovalTest, TheUsedDeviceQuestionAnsweredAfterALoadOrTheDevicesRemovalDeletesNothing)
{
    // "Continue" comes after a second launch handed the same project over, or after the
    // device went: neither the project asked about nor the one loaded loses anything.
    installProjectLoader();
    for (bool load : { true, false })
    {
        SCOPED_TRACE (load ? "load" : "device removed");
        ScriptedPrompts prompts;
        const int id = addDevice();
        addMapping (1, 2, { id });
        const auto asked = DeviceManager::findDeviceTree (list, id);
        // A ValueTree is a reference to shared data, so this handle keeps naming the project asked
        // about even if the load puts another tree into project.
        const auto askedProject = project;
        juce::String before;

        prompts.answerOkCancel (true);
        // Runs while the question is open, before "Continue" is returned. The copy has equal ids
        // but different nodes, so finding the device by its id alone would hit the wrong project.
        prompts.whileNextQuestionShown ([&]
        {
            if (load)
                ApplicationHooks::loadProject (project.createCopy());
            else
                list.removeChild (asked, nullptr);
            // Taken after the load or removal, so any later difference can come only from the
            // answer.
            before = askedProject.toXmlString() + project.toXmlString();
        });
        DeviceRemoval::removeAsking (asked);

        ASSERT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);
        EXPECT_EQ (askedProject.toXmlString() + project.toXmlString(), before);
        EXPECT_EQ (mappingInputIds(), juce::Array<juce::int64> ({ 1 }));
        if (load)
            EXPECT_TRUE (DeviceManager::findDeviceTree (list, id).isValid()) << "the loaded project keeps its device";

        // The next round starts from an empty project.
        sceneTree().getChildWithName ("MAPPINGINPUTLIST").removeAllChildren (nullptr);
        while (list.getNumChildren() > 0)
            list.removeChild (0, nullptr);
        pump (20);
    }
}
