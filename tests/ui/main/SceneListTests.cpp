/*
 * Drives the scene list panel on an arrangement held in a ValueTree and checks what its handlers
 * write back to that tree, plus a few rendered pixels. The fixture creates the arrangement, then
 * the list; the tests call the list's handlers directly with hand-made mouse events and drag
 * descriptions, and read the results through scene(), current() and titles(). Questions and menus
 * are answered by ScriptedPrompts, so an answer has to be queued before the action that opens the
 * prompt. Row clicks and scene switches take effect through the message loop and are awaited with
 * pumpUntil, while performMenuItem, itemDropped and deleteKeyPressed are checked straight after
 * they return.
 */
#include "SidebarTestSupport.h"

#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/main/SceneListComponent.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    // Builds a single, undragged click at position zero without any real input. The row is passed
    // to the list's handlers separately, so the modifiers are what distinguishes one click from
    // another.
    juce::MouseEvent clickOn (juce::Component& target, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return { source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                 juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false };
    }

    // The target counts scenes from 1, unlike the row indexes used elsewhere: a switch to the
    // first scene stores 1. The switch is nested one level down, which is why the tests read it
    // back with getChild (n).getChild (0).
    juce::ValueTree sceneSwitch (int target)
    {
        juce::ValueTree output (SceneIds::MAPPINGOUTPUT);
        juce::ValueTree sw (ArrangementIds::SCENESWITCHOUTPUT);
        sw.setProperty (ArrangementIds::sceneToSwitchTo, target, nullptr);
        output.appendChild (sw, nullptr);
        return output;
    }

    // Mimics the description the list gives its own drags: the tag "Scene" followed by zero-based
    // row indexes. An empty list of rows leaves just the tag, which serves as the case of a drag
    // with no source row.
    juce::var sceneDrag (std::initializer_list<int> rows)
    {
        juce::Array<juce::var> description;
        description.add ("Scene");
        for (int r : rows)
            description.add (r);
        return description;
    }

    // Lists the titles in tree order, so one comparison checks order, count and identity of the
    // scenes together.
    juce::StringArray titles (const juce::ValueTree& arrangement)
    {
        juce::StringArray t;
        for (const auto& scene : arrangement)
            t.add (scene[SceneIds::title].toString());
        return t;
    }

    // The list sits in an optional so that build() can create it after the arrangement and a test
    // can destroy it early to see what goes with it.
    class SceneListTest : public SceneProjectTest
    {
    protected:
        void SetUp() override
        {
            // Created before the base fixture is set up and released last in TearDown, so it
            // outlives the list and the project.
            look.emplace();
            SceneProjectTest::SetUp();
        }

        // Has to run before a test touches the list, which stays empty until then. Rows are 22 px
        // high, so three of them end at y = 66 and four at y = 88, leaving free space below them
        // within the 140 px height.
        void build (std::initializer_list<const char*> names, int current)
        {
            makeArrangement (names, current);
            // The list is given no arrangement, so the one it is to show must already be in place.
            list.emplace();
            list->setSize (334, 140);
            // Lets messages queued during construction and sizing run before the test starts
            // acting.
            pump (30);
        }

        void TearDown() override
        {
            // The list goes before the base fixture dismantles the project it displays. Calling
            // reset() again is harmless when a test has already destroyed it.
            list.reset();
            // The maker is static and outlives a test, and the one installed by the preset test
            // captures a local by reference. Left in place, it would refer to a dead variable.
            SceneListComponent::setPresetBuilderMaker ({});
            SceneProjectTest::TearDown();
            look.reset();
        }

        // Looked up afresh on each call, so after a move or removal the same index can mean
        // another scene. An index out of range yields an invalid tree, not a crash.
        juce::ValueTree scene (int i)   { return arrangement().getChild (i); }
        int current()                   { return arrangement()[ArrangementIds::currentScene]; }

        // Declared before the list so that member destruction, which runs in reverse, also
        // releases the list first.
        std::optional<ScopedVorletLook> look;
        std::optional<SceneListComponent> list;
    };

    //==============================================================================
    TEST_F (SceneListTest, DraggingRowZeroOntoRowTwoRenumbersSwitchesAndKeepsTheCurrentScene)
    {
        // Moving A from 0 to 2 shifts B to 0 and C to 1. Counted from 1, switch targets 1, 2, 3
        // therefore become 3, 1, 2, and the current scene B goes from index 1 to 0.
        build ({ "A", "B", "C" }, 1);
        // The switches belong to scene A, the one being moved. A ValueTree is a handle to shared
        // data, so this handle still reads them after A has changed place.
        auto outputs = scene (0).getOrCreateChildWithName (SceneIds::MAPPINGOUTPUTLIST, nullptr);
        for (int target : { 1, 2, 3 })
            outputs.appendChild (sceneSwitch (target), nullptr);
        auto switches = outputs;

        juce::DragAndDropTarget::SourceDetails details (sceneDrag ({ 0 }), nullptr,
                                                        list->listBox.getRowPosition (2, false).getCentre());
        list->itemDropped (details);

        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "B", "C", "A" }));
        EXPECT_EQ ((int) switches.getChild (0).getChild (0)[ArrangementIds::sceneToSwitchTo], 3);
        EXPECT_EQ ((int) switches.getChild (1).getChild (0)[ArrangementIds::sceneToSwitchTo], 1);
        EXPECT_EQ ((int) switches.getChild (2).getChild (0)[ArrangementIds::sceneToSwitchTo], 2);
        EXPECT_EQ (current(), 0);
        // A drop must also end the hover state, or the drop outline would stay painted.
        EXPECT_FALSE (list->draggingOver);

        // Moving up: row 2 onto row 0 undoes it.
        SceneListComponent::moveScene (arrangement(), 2, 0);
        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "A", "B", "C" }));
        EXPECT_EQ ((int) switches.getChild (0).getChild (0)[ArrangementIds::sceneToSwitchTo], 1);
        EXPECT_EQ ((int) switches.getChild (1).getChild (0)[ArrangementIds::sceneToSwitchTo], 2);
        EXPECT_EQ ((int) switches.getChild (2).getChild (0)[ArrangementIds::sceneToSwitchTo], 3);
        EXPECT_EQ (current(), 1);
    }

    TEST_F (SceneListTest, DropsOutsideTheRowsOnTheSourceOrWithAStaleSourceChangeNothing)
    {
        build ({ "A", "B", "C" }, 0);
        // A switch that targets B itself makes a stray renumbering visible even when the order of
        // the scenes is unchanged.
        auto outputs = scene (1).getOrCreateChildWithName (SceneIds::MAPPINGOUTPUTLIST, nullptr);
        outputs.appendChild (sceneSwitch (2), nullptr);
        // A deep copy is needed here: a second handle would share the data and compare equal
        // whatever the drops did.
        const auto before = arrangement().createCopy();

        struct Case { juce::var description; juce::Point<int> at; };
        const auto row1 = list->listBox.getRowPosition (1, false).getCentre();
        const Case cases[] = {
            { sceneDrag ({ 1 }), row1 },                          // onto itself
            { sceneDrag ({ 0 }), { 10, 130 } },                   // below the rows
            { sceneDrag ({ 7 }), row1 },                          // stale source row
            { sceneDrag ({ -1 }), row1 },
            { sceneDrag ({}), row1 },                             // no source row
        };
        // The cases run on one arrangement, so a change made by an early case would also fail the
        // later ones.
        for (const auto& c : cases)
        {
            list->itemDropped ({ c.description, nullptr, c.at });
            EXPECT_TRUE (arrangement().isEquivalentTo (before)) << juce::JSON::toString (c.description);
        }

        // The tag at the front of the array decides: a plain string and an array starting with
        // "Device" are both refused.
        EXPECT_TRUE (list->isInterestedInDragSource ({ sceneDrag ({ 0 }), nullptr, {} }));
        EXPECT_FALSE (list->isInterestedInDragSource ({ juce::var ("SidebarPanel"), nullptr, {} }));
        EXPECT_FALSE (list->isInterestedInDragSource ({ juce::var (juce::StringArray ({ "Device", "0" })), nullptr, {} }));

        list->listBox.selectRow (2);
        // What the list hands out for a drag has the same form as what itemDropped accepts, so the
        // two ends must change together.
        EXPECT_EQ (list->getDragSourceDescription (list->listBox.getSelectedRows()),
                   sceneDrag ({ 2 }));
        // JUCE starts no drag from a list box whose description is void.
        EXPECT_TRUE (list->getDragSourceDescription ({}).isVoid());
    }

    TEST_F (SceneListTest, MenuFlagsStayConsistent)
    {
        build ({ "A", "B", "C" }, 0);
        ScriptedPrompts prompts;

        // "Always Active" on an exclusive scene: ticked, "Exclusive" cleared; again: only IsGlobal cleared.
        scene (1).setProperty (SceneIds::ignoreGlobalScenes, true, nullptr);
        // Queued first, since the menu takes its answer from the script when the click opens it.
        prompts.answerMenu (SceneListComponent::alwaysActiveItem);
        list->listBoxItemClicked (1, clickOn (*list, juce::ModifierKeys::rightButtonModifier));
        EXPECT_TRUE (pumpUntil ([&] { return (bool) scene (1)[SceneIds::isGlobal]; })) << "the answer comes after the press returned";
        EXPECT_FALSE ((bool) scene (1)[SceneIds::ignoreGlobalScenes]);
        // An assertion, not an expectation, because the next check indexes the first entry.
        ASSERT_EQ (prompts.shownOfKind ("menu").size(), 1u);
        // The text was recorded when the menu opened, so the star that marks a ticked item is on
        // "Exclusive", although the choice has since cleared it.
        EXPECT_EQ (prompts.shownOfKind ("menu")[0].text,
                   "1 Copy\n2 Cut\n3 Duplicate\n4 Delete\n5 Always Active\n6 Exclusive *\n7 Make Startup Scene\n"
                   "8 Send Initialisers\n9 Save As Preset\n10 Colour Picker\n11 Remove Scene Colour");

        // Calling the item directly skips the menu, so the result can be checked without pumping.
        // The third argument is used by the colour item further down.
        list->performMenuItem (1, SceneListComponent::alwaysActiveItem, {});
        EXPECT_FALSE ((bool) scene (1)[SceneIds::isGlobal]);
        EXPECT_FALSE ((bool) scene (1)[SceneIds::ignoreGlobalScenes]);

        // From both flags clear, the steps give exclusive, then global with exclusive cleared,
        // then exclusive with global cleared. Turning either one on must switch the other off.
        list->performMenuItem (1, SceneListComponent::exclusiveItem, {});
        list->performMenuItem (1, SceneListComponent::alwaysActiveItem, {});
        list->performMenuItem (1, SceneListComponent::exclusiveItem, {});
        EXPECT_TRUE ((bool) scene (1)[SceneIds::ignoreGlobalScenes]);
        EXPECT_FALSE ((bool) scene (1)[SceneIds::isGlobal]);

        // Exactly one start-up scene; choosing it again clears it.
        auto startUps = [&] { int n = 0; for (const auto& s : arrangement()) n += (bool) s[SceneIds::isStartUpScene] ? 1 : 0; return n; };
        list->performMenuItem (0, SceneListComponent::startUpItem, {});
        // Choosing scene 2 has to take the flag away from scene 0, otherwise the count would be 2.
        list->performMenuItem (2, SceneListComponent::startUpItem, {});
        EXPECT_EQ (startUps(), 1);
        EXPECT_TRUE ((bool) scene (2)[SceneIds::isStartUpScene]);
        list->performMenuItem (2, SceneListComponent::startUpItem, {});
        EXPECT_EQ (startUps(), 0);

        // Colour and its removal.
        list->performMenuItem (0, SceneListComponent::colourItem, juce::Colour (0xff1a2b3c));
        // The colour is stored as a hex string in ARGB order, with the alpha first.
        EXPECT_EQ (scene (0)[SceneIds::colour].toString(), "ff1a2b3c");
        list->performMenuItem (0, SceneListComponent::removeColourItem, {});
        EXPECT_EQ (scene (0)[SceneIds::colour].toString(), "");

        // Ctrl+click opens the menu too (Ctrl is the command key here); a plain click does not.
        prompts.answerMenu (SceneListComponent::duplicateItem);
        list->listBoxItemClicked (2, clickOn (*list, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
        // The answer is handled after the click returns, so the fourth scene has to be waited for.
        // The copy of C, the last scene, lands at index 3.
        EXPECT_TRUE (pumpUntil ([&] { return arrangement().getNumChildren() == 4; }));
        EXPECT_EQ (scene (3)[SceneIds::title].toString(), "Copy of C");
        list->listBoxItemClicked (2, clickOn (*list, juce::ModifierKeys::leftButtonModifier));
        // The right click and the ctrl click account for the two menus, so the plain click opened
        // none.
        EXPECT_EQ (prompts.shownOfKind ("menu").size(), 2u);

        // A dismissed menu does nothing; "Delete" asks nothing.
        prompts.answerMenu (0);
        list->listBoxItemClicked (0, clickOn (*list, juce::ModifierKeys::rightButtonModifier));
        // There is no change to wait for, so the loop runs for a fixed time to give a wrong
        // reaction the chance to show.
        pump (50);
        EXPECT_EQ (arrangement().getNumChildren(), 4);
        list->performMenuItem (3, SceneListComponent::deleteItem, {});
        EXPECT_EQ (arrangement().getNumChildren(), 3);
        // Deleting from the menu goes straight ahead, whereas deleteKeyPressed asks first.
        EXPECT_TRUE (prompts.shownOfKind ("okCancel").empty());

        // Cut puts the scene on the clipboard and removes it.
        list->performMenuItem (0, SceneListComponent::cutItem, {});
        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "B", "C" }));
    }

    TEST_F (SceneListTest, TheRowMenuActsOnTheSceneItWasOpenedOn)
    {
        // A menu choice belongs to the scene the menu was opened on, not to the row number,
        // because the tree can change while the menu is open.
        build ({ "A", "B", "C" }, 0);
        ScriptedPrompts prompts;

        // The scenes are reordered while the menu of "A" is open.
        prompts.answerMenu (SceneListComponent::deleteItem);
        // The move leaves B, C, A. Deleting by the remembered row 0 would remove B, while
        // following the scene removes A and leaves B, C.
        prompts.whileNextQuestionShown ([&] { SceneListComponent::moveScene (arrangement(), 0, 2); });
        list->listBoxItemClicked (0, clickOn (*list, juce::ModifierKeys::rightButtonModifier));
        EXPECT_TRUE (pumpUntil ([&] { return titles (arrangement()) == juce::StringArray ({ "B", "C" }); })) << titles (arrangement()).joinIntoString (" ");

        // "B" is removed while its menu is open: the choice does nothing.
        prompts.answerMenu (SceneListComponent::cutItem);
        // Once B is gone, row 0 is C. Cutting by row number would empty the arrangement, so C has
        // to survive.
        prompts.whileNextQuestionShown ([&] { Arrangement::removeScene (arrangement(), 0); });
        list->listBoxItemClicked (0, clickOn (*list, juce::ModifierKeys::rightButtonModifier));
        pump (50);
        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "C" }));
    }

    TEST_F (SceneListTest, DeleteKeyAsksAndTheLastRowHandsCurrentToTheNewLast)
    {
        build ({ "A", "B", "C" }, 2);
        ScriptedPrompts prompts;
        // The selection follows the current scene through the message loop, so the test waits
        // until both are on row 2.
        ASSERT_TRUE (pumpUntil ([&] { return list->listBox.getSelectedRow() == 2; }));

        prompts.answerOkCancel (false);
        list->deleteKeyPressed (2);
        // The question is answered before deleteKeyPressed returns, so the refusal can be checked
        // at once.
        EXPECT_EQ (arrangement().getNumChildren(), 3);

        prompts.answerOkCancel (true);
        list->deleteKeyPressed (2);
        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "A", "B" }));
        // With C gone, index 2 no longer exists. Current falls back to the new last index, 1, and
        // the row selection follows it.
        EXPECT_TRUE (pumpUntil ([&] { return current() == 1 && list->listBox.getSelectedRow() == 1; }));

        auto asked = prompts.shownOfKind ("okCancel");
        // Both the refused and the confirmed attempt must have asked.
        ASSERT_EQ (asked.size(), 2u);
        EXPECT_EQ (asked[0].title, "Delete Scene");
        EXPECT_EQ (asked[0].text, "Are you sure you want to delete the scene \"C\"?");
    }

    TEST_F (SceneListTest, ASceneMadeCurrentWhileTheDeleteQuestionIsOpenStaysCurrentAndNothingIsDeleted)
    {
        build ({ "A", "B", "C" }, 2);
        ScriptedPrompts prompts;
        ASSERT_TRUE (pumpUntil ([&] { return list->listBox.getSelectedRow() == 2; }));

        // Remote control switches to "A" while the user is asked about "C": the
        // question is cancelled, "C" stays.
        prompts.answerOkCancel (true);
        // The answer is still "yes", so C survives because of the switch made during the question
        // and not because of a refusal.
        prompts.whileNextQuestionShown ([&]
        {
            ArrangementManager::getInstance()->getCurrentArrangement().setCurrentActiveScene (0);
            // Pumping inside the callback lets the switch take effect while the question is still
            // open.
            EXPECT_TRUE (pumpUntil ([&] { return current() == 0; }));
        });
        list->deleteKeyPressed (2);
        EXPECT_EQ (titles (arrangement()), juce::StringArray ({ "A", "B", "C" }));

        // This message is queued behind whatever the key press left pending, so once it has run,
        // those earlier messages have had their turn to disturb the current scene. The flag is
        // shared because the callback could still be pending if the wait fails and the test
        // returns.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (pumpUntil ([done] { return *done; }));
        EXPECT_EQ (current(), 0);
        EXPECT_EQ (list->listBox.getSelectedRow(), 0);
    }

    TEST_F (SceneListTest, RenameSelectionAccessibleNamesAndFollowingTheCurrentScene)
    {
        build ({ "Intro", "Verse" }, 0);
        ScriptedPrompts prompts;

        EXPECT_EQ (list->getNameForRow (0), "Scene 1: Intro");
        // Names count from 1, so row 5 reads as scene 6. A row past the end has no title, and the
        // name then stops after the number.
        EXPECT_EQ (list->getNameForRow (5), "Scene 6");
        EXPECT_EQ (list->listBox.getTitle(), "Scene List");
        EXPECT_EQ (list->getPanelTitle(), "Scenes");

        prompts.answerText (juce::String ("Bridge"));
        list->listBoxItemDoubleClicked (1, clickOn (*list, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (scene (1)[SceneIds::title].toString(), "Bridge");
        EXPECT_EQ (prompts.shownOfKind ("text")[0].text, "Please enter the new name for the scene [SceneName: Verse]");
        // An empty optional stands for a cancelled question, which must leave "Bridge" in place.
        prompts.answerText (std::nullopt);
        list->listBoxItemDoubleClicked (1, clickOn (*list, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (scene (1)[SceneIds::title].toString(), "Bridge");
        list->listBoxItemDoubleClicked (9, clickOn (*list, juce::ModifierKeys::leftButtonModifier));
        // Row 9 does not exist, so double-clicking it asks nothing: the two questions are the
        // accepted and the cancelled rename.
        EXPECT_EQ (prompts.shownOfKind ("text").size(), 2u);

        // Selecting a row switches the scene; a switch from elsewhere moves the selection.
        list->listBox.selectRow (1);
        // Selection and current scene follow each other in both directions, and both updates
        // arrive through the message loop.
        EXPECT_TRUE (pumpUntil ([&] { return current() == 1; }));
        ArrangementManager::getInstance()->getCurrentArrangement().setCurrentActiveScene (0);
        EXPECT_TRUE (pumpUntil ([&] { return list->listBox.getSelectedRow() == 0; }));

        // The add button adds a scene with the default title.
        list->addButtonClicked();
        EXPECT_TRUE (pumpUntil ([&] { return list->getNumRows() == 3; }));
    }

    TEST_F (SceneListTest, SavingAsPresetTakesTheSceneAndExactlyTheDevicesItsInputsUse)
    {
        build ({ "Solo Set" }, 0);
        auto first = addFakeDevice (2);
        auto second = addFakeDevice (2);
        auto unused = addFakeDevice (2);
        waitForDeviceJobs();

        auto inputs = scene (0).getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr);
        // The first device is used by two inputs on purpose: three inputs must yield two devices
        // in the preset, with the repeat dropped.
        for (auto id : { first->getUniqueId(), second->getUniqueId(), first->getUniqueId() })
        {
            juce::ValueTree input (SceneIds::MAPPINGINPUT);
            juce::ValueTree identifier (ArrangementManagerIds::INPUTIDENTIFIER);
            identifier.setProperty (ArrangementManagerIds::deviceUniqueId, id, nullptr);
            input.appendChild (identifier, nullptr);
            inputs.appendChild (input, nullptr);
        }
        // A feedback output naming the unused device does not bring it along.
        juce::ValueTree feedback (ArrangementManagerIds::DEVICEFEEDBACKOUTPUT);
        feedback.setProperty (ArrangementManagerIds::deviceUniqueId, unused->getUniqueId(), nullptr);
        scene (0).getOrCreateChildWithName (SceneIds::MAPPINGOUTPUTLIST, nullptr).appendChild (feedback, nullptr);

        juce::ValueTree received;
        // The maker receives the finished preset and supplies the content of the dialog. Keeping
        // the tree in a local lets the test inspect it after the menu item returns.
        SceneListComponent::setPresetBuilderMaker ([&] (juce::ValueTree preset)
        {
            received = preset;
            auto content = std::make_unique<juce::Label> ("builder", "builder");
            content->setSize (300, 200);
            return std::unique_ptr<juce::Component> (std::move (content));
        });

        list->performMenuItem (0, SceneListComponent::saveAsPresetItem, {});
        // Checked with an assertion because the lookups that follow mean nothing if the maker was
        // not called.
        ASSERT_TRUE (received.hasType ("PRESET"));
        EXPECT_EQ (received["Name"].toString(), "Solo Set");
        auto scenes = received.getChildWithName ("SCENELIST");
        ASSERT_EQ (scenes.getNumChildren(), 1);
        EXPECT_TRUE (scenes.getChild (0).isEquivalentTo (scene (0)));
        auto devices = received.getChildWithName ("DEVICELIST");
        ASSERT_EQ (devices.getNumChildren(), 2);
        // The devices appear in the order in which the inputs first mention them.
        EXPECT_EQ ((int) devices.getChild (0)[DeviceIds::deviceUniqueId], first->getUniqueId());
        EXPECT_EQ ((int) devices.getChild (1)[DeviceIds::deviceUniqueId], second->getUniqueId());

        // The dialog is open, titled, and goes with the list.
        ASSERT_NE (list->presetDialog.getComponent(), nullptr);
        EXPECT_EQ (list->presetDialog->getName(), "Create Preset");
        // A SafePointer turns null when its component is deleted. It has to be taken before the
        // list goes, since the list holds the other reference to the dialog.
        juce::Component::SafePointer<juce::DialogWindow> dialog (list->presetDialog.getComponent());
        list.reset();
        EXPECT_EQ (dialog.getComponent(), nullptr);
    }

    TEST_F (SceneListTest, RowsDrawColourBarIconsHighlightsAndTheDropOutline)
    {
        build ({ "Intro", "Global", "Exclusive", "Plain" }, 0);
        // The properties are spread so that each icon rule has rows with and without it: row 0 is
        // coloured and start-up, row 1 global, row 2 exclusive and row 3 plain.
        scene (0).setProperty (SceneIds::colour, "ff2080c0", nullptr);
        scene (0).setProperty (SceneIds::isStartUpScene, true, nullptr);
        scene (1).setProperty (SceneIds::isGlobal, true, nullptr);
        scene (2).setProperty (SceneIds::ignoreGlobalScenes, true, nullptr);
        pump (30);

        const int w = 334;
        auto image = renderSnapshot (*list, w, 140, 0, 1.0f, juce::Colours::black);
        saveSnapshot (image, "scene-list");

        // The colour bar: 4 px at the left of row 0, rows 1 px inset.
        EXPECT_EQ (image.getPixelAt (2, 11).getARGB(), 0xff2080c0u);
        EXPECT_NE (image.getPixelAt (5, 11).getARGB(), 0xff2080c0u);
        EXPECT_NE (image.getPixelAt (2, 22 + 11).getARGB(), 0xff2080c0u);

        // Icons in the highlight colour: start-up at w-20, global / exclusive at w-36.
        auto boxHas = [&] (int x, int y, juce::Colour c)
        {
            // Scans a 12 by 12 box and accepts a near match on each channel, since smoothed icon
            // edges blend with the background and an exact colour at a fixed pixel would be
            // fragile.
            for (int j = y; j < y + 12; ++j)
                for (int i = x; i < x + 12; ++i)
                {
                    auto p = image.getPixelAt (i, j);
                    if (std::abs (p.getRed() - c.getRed()) < 8 && std::abs (p.getGreen() - c.getGreen()) < 8
                        && std::abs (p.getBlue() - c.getBlue()) < 8)
                        return true;
                }
            return false;
        };
        const auto highlight = getThemeColour (20);
        // The boxes start at x = 314 and x = 298 and are 12 px wide, so they do not overlap and an
        // icon in one cannot satisfy the check for the other. Row n is searched from y = 22n + 5.
        EXPECT_TRUE (boxHas (w - 20, 5, highlight));
        EXPECT_FALSE (boxHas (w - 36, 5, highlight));
        EXPECT_TRUE (boxHas (w - 36, 22 + 5, highlight));
        EXPECT_TRUE (boxHas (w - 36, 44 + 5, highlight));
        EXPECT_FALSE (boxHas (w - 36, 66 + 5, highlight));
        EXPECT_FALSE (boxHas (w - 20, 22 + 5, highlight));

        // The selected (current) row is filled with 35 in the dark theme.
        EXPECT_EQ (image.getPixelAt (w / 2, 2).getARGB(), getThemeColour (35).getARGB());

        // The drop-target outline in the accent.
        list->draggingOver = true;
        list->dropTargetRow = 3;
        auto outlined = renderSnapshot (*list, w, 140, 0, 1.0f, juce::Colours::black);
        // Row 3 spans y = 66 to 87, so these two points lie on its top edge and, at mid-height, on
        // its right edge.
        EXPECT_EQ (outlined.getPixelAt (w / 2, 66).getARGB(), getThemeColour (42).getARGB());
        EXPECT_EQ (outlined.getPixelAt (w - 1, 77).getARGB(), getThemeColour (42).getARGB());
        // The earlier picture, taken before the hover state was set, shows that the colour comes
        // from the outline and not from the row itself.
        EXPECT_NE (image.getPixelAt (w / 2, 66).getARGB(), getThemeColour (42).getARGB());

        auto light = renderSnapshot (*list, w, 140, 1, 1.0f, juce::Colours::white);
        saveSnapshot (light, "scene-list-light");
        // The drop outline is still set for this picture, but it surrounds row 3 and leaves the
        // sampled pixel in row 0 alone.
        EXPECT_EQ (light.getPixelAt (w / 2, 2).getARGB(), getThemeColour (28).getARGB());
    }

    TEST_F (SceneListTest, TitleHighlightRules)
    {
        build ({ "A", "Global", "C" }, 0);
        scene (1).setProperty (SceneIds::isGlobal, true, nullptr);
        // A title is highlighted when its scene is current, or when it is global and the current
        // scene is not exclusive. With C current, the global scene is lit in the second case and
        // dimmed in the third.
        struct Case { int current; bool currentExclusive; bool highlighted[3]; };
        const Case cases[] = {
            { 0, false, { true,  true,  false } },
            { 2, false, { false, true,  true  } },
            { 2, true,  { false, false, true  } },   // an exclusive current scene dims global ones
            { 1, false, { false, true,  false } },
        };
        for (const auto& c : cases)
        {
            // This is a handle to the live arrangement, so setting currentScene through it changes
            // the same tree that scene() reads. The rule is computed from the tree passed in, so
            // nothing has to be pumped.
            auto arr = arrangement();
            arr.setProperty (ArrangementIds::currentScene, c.current, nullptr);
            scene (c.current).setProperty (SceneIds::ignoreGlobalScenes, c.currentExclusive, nullptr);
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ (SceneListComponent::isTitleHighlighted (arr, row), c.highlighted[row])
                    << "current " << c.current << " row " << row;
            // Cleared so that the exclusive flag set on C in the third case does not carry over
            // into the fourth.
            scene (c.current).setProperty (SceneIds::ignoreGlobalScenes, false, nullptr);
        }
    }
}
