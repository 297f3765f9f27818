/*
 * Exercises the running count of soloed nodes that SoloManager keeps in the arrangement tree's
 * "SoloCount" property. The fixture hands an arrangement with one empty scene to the manager, and
 * the tests then edit the tree by setting flags, adding and removing nodes or whole scenes,
 * undoing, and switching arrangements. After each edit they read the property back from the tree,
 * so they see the count just as it is stored there and not through a getter of the manager.
 */
#include "support/TestSupport.h"
#include "model/SoloManager.h"

#include <gtest/gtest.h>

namespace
{
    // The flags are set before the nodes are attached and the scene is returned detached, so
    // appending it later must count nodes that are already soloed, with no property change to
    // announce them.
    juce::ValueTree makeScene (int soloOutputs, int soloInstruments)
    {
        juce::ValueTree scene ("SCENE");
        juce::ValueTree outputs ("MAPPINGOUTPUTLIST"), instruments ("INSTRUMENTLIST"), inputs ("MAPPINGINPUTLIST");
        scene.appendChild (inputs, nullptr);
        scene.appendChild (outputs, nullptr);
        scene.appendChild (instruments, nullptr);

        for (int i = 0; i < soloOutputs; ++i)
            outputs.appendChild (juce::ValueTree ("MAPPINGOUTPUT", { { "Solo", true } }), nullptr);
        for (int i = 0; i < soloInstruments; ++i)
            instruments.appendChild (juce::ValueTree ("INSTRUMENT", { { "Solo", true } }), nullptr);

        // Soloed nodes of other kinds never count.
        inputs.appendChild (juce::ValueTree ("MAPPINGINPUT", { { "Solo", true } }), nullptr);
        return scene;
    }

    class SoloManagerTest : public vorlet::test::VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            // The empty scene goes in before the manager is given the tree, so outputList() has a
            // list to return and counting starts at 0.
            arrangement.appendChild (makeScene (0, 0), nullptr);
            solo = SoloManager::getInstance();
            solo->setArrangementTree (arrangement);
        }

        void TearDown() override
        {
            SoloManager::deleteInstance();
            VorletTest::TearDown();
        }

        // A property that was never written also reads as 0 here, because an empty var converts to
        // 0.
        int stored() const { return (int) arrangement.getProperty ("SoloCount"); }
        // A ValueTree is a handle to shared data, so appending to the returned list changes the
        // arrangement itself. It looks in the first scene only.
        juce::ValueTree outputList() { return arrangement.getChild (0).getChildWithName ("MAPPINGOUTPUTLIST"); }

        juce::ValueTree arrangement { "ARRANGEMENT" };
        SoloManager* solo = nullptr;
        juce::UndoManager undo;
    };
}

TEST_F (SoloManagerTest, SoloingAnOutputRaisesAndLowersTheCount)
{
    juce::ValueTree output ("MAPPINGOUTPUT", { { "Solo", false } });
    outputList().appendChild (output, nullptr);
    EXPECT_EQ (stored(), 0);
    output.setProperty ("Solo", true, nullptr);
    EXPECT_EQ (stored(), 1);
    output.setProperty ("Solo", false, nullptr);
    EXPECT_EQ (stored(), 0);
}

TEST_F (SoloManagerTest, OutputWithSoloedChildCountsTwoAndItsRemovalLowersByTwo)
{
    juce::ValueTree output ("MAPPINGOUTPUT", { { "Solo", true } });
    output.appendChild (juce::ValueTree ("MIDIOUTPUT", { { "Solo", true } }), nullptr);
    output.appendChild (juce::ValueTree ("OSCOUTPUT", { { "Solo", false } }), nullptr);
    outputList().appendChild (output, nullptr);
    EXPECT_EQ (stored(), 2);
    // Removing the parent has to subtract the whole subtree: 1 for the output and 1 for its soloed
    // child, while the unsoloed child adds nothing.
    outputList().removeChild (output, nullptr);
    EXPECT_EQ (stored(), 0);
}

TEST_F (SoloManagerTest, SceneOfThreeSoloedInstrumentsAndItsCopy)
{
    auto scene = makeScene (0, 3);
    arrangement.appendChild (scene, nullptr);
    EXPECT_EQ (stored(), 3);
    arrangement.appendChild (scene.createCopy(), nullptr);
    EXPECT_EQ (stored(), 6);
    // Six flags are set, three in the scene and three in its deep copy. Removing the original
    // leaves the copy's three.
    arrangement.removeChild (scene, nullptr);
    EXPECT_EQ (stored(), 3);
}

TEST_F (SoloManagerTest, RepeatedNotificationsAndUndoNeverDrift)
{
    juce::ValueTree output ("MAPPINGOUTPUT", { { "Solo", false } });
    outputList().appendChild (output, nullptr);

    output.setProperty ("Solo", true, &undo);
    output.sendPropertyChangeMessage ("Solo");
    output.sendPropertyChangeMessage ("Solo");
    EXPECT_EQ (stored(), 1);

    undo.undo();
    EXPECT_EQ (stored(), 0);
    undo.redo();
    // The second redo has nothing left to repeat and must not raise the count to 2.
    undo.redo();
    EXPECT_EQ (stored(), 1);

    output.removeProperty ("Solo", nullptr);   // a removed flag changes nothing
    EXPECT_EQ (stored(), 1);
}

TEST_F (SoloManagerTest, WatchingAnotherArrangementRecounts)
{
    outputList().appendChild (juce::ValueTree ("MAPPINGOUTPUT", { { "Solo", true } }), nullptr);
    EXPECT_EQ (stored(), 1);

    juce::ValueTree other ("ARRANGEMENT");
    other.appendChild (makeScene (0, 0), nullptr);
    // A stale count is planted so that the expected 0 can only come from recounting the new tree.
    other.setProperty ("SoloCount", 7, nullptr);
    solo->setArrangementTree (other);
    EXPECT_EQ ((int) other.getProperty ("SoloCount"), 0);

    // The arrangement left behind is no longer watched.
    outputList().appendChild (juce::ValueTree ("MAPPINGOUTPUT", { { "Solo", true } }), nullptr);
    EXPECT_EQ (stored(), 1);
}
