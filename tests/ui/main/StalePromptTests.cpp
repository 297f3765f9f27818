// Every menu and question of the main window that acts on something, answered after
// what it was about stopped being shown: remote control switched the arrangement or the
// scene, a project was handed over, or the thing itself was removed. The answer then
// acts on nothing, or on exactly the thing asked about.

#include "devices/DeviceFactory.h"
#include "model/ArrangementManager.h"
#include "model/SafeDeleter.h"
#include "model/Scene.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/SceneListComponent.h"
#include "ui/main/SidebarPanelComponent.h"
#include "ui/main/VorletComponent.h"
#include "ui/scene/MappingInputComponent.h"
#include "ui/toolkit/DeviceRemoval.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    // SetUp registers the fake device under this type name and TearDown registers an empty entry
    // under it again, so both have to use the same name.
    const juce::String fakeType = DeviceTypes::tremba;

    // The least a main window needs from its host. The unsaved-changes flag is ignored because the
    // tests compare the project tree itself.
    struct QuietHost : MainWindowHost
    {
        juce::String getProjectName() override              { return "Untitled Project"; }
        void setHasUnsavedChanges (bool) override           {}
        // Copies of a juce::Value share one source, so whoever asks here sees later changes to the
        // member too.
        juce::Value getUpdateAvailableValue() override      { return updateAvailable; }
        juce::Value updateAvailable { juce::var (false) };
    };

    // Builds an event to hand straight to a component's handler, without a real mouse. The
    // position stays at the origin, and two clicks make it a double click.
    juce::MouseEvent pressOn (juce::Component& target, juce::ModifierKeys mods, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return { source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                 juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), clicks, false };
    }

    /** What happens while a menu or question is open. */
    enum class Meanwhile { nothing, arrangementSwitch, sceneSwitch, load, targetRemoved };

    // The words go into the test names, where the name generator strips their spaces.
    const char* describe (Meanwhile m)
    {
        switch (m)
        {
            case Meanwhile::nothing:            return "nothing";
            case Meanwhile::arrangementSwitch:  return "arrangement switch";
            case Meanwhile::sceneSwitch:        return "scene switch";
            case Meanwhile::load:               return "load";
            case Meanwhile::targetRemoved:      return "target removed";
        }
        // Reached only by a value outside the enumerators, but needed so that every path returns
        // something.
        return "";
    }

    /** A project of two arrangements ("Set A": "A One" with a mapping input that uses a
        device, "A Two"; "Set B": "B One", "B Two") in the main window, bound as the
        application binds it. */
    class StalePromptFixture : public DeviceThreadTest
    {
    public:
        // The order matters: the device comes first because the mapping input stores its id, the
        // whole arrangement tree is built before the manager gets it, and the window is created
        // last, over a finished project.
        void SetUp() override
        {
            look.emplace();
            DeviceThreadTest::SetUp();
            registerFakeDeviceType (fakeType, 2);
            manager->addNewDevice (fakeType, 3);
            // Read back from the tree because the mapping input below refers to the device by this
            // id. That reference is what makes the device one that is used in the project.
            const int deviceId = (int) manager->getDeviceListTree().getChild (0)[DeviceIds::deviceUniqueId];

            // A ValueTree is a handle to shared data, so what is appended to this variable lands
            // in the project itself.
            auto arrangements = project.getOrCreateChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER, nullptr);
            // Gives "Set A" the scenes "A One" and "A Two", and "Set B" the scenes "B One" and "B
            // Two". Both start at scene 0, so the later switch to scene 1 is a real change.
            for (auto set : { "A", "B" })
            {
                juce::ValueTree arrangement (ArrangementIds::ARRANGEMENT);
                arrangement.setProperty (ArrangementIds::name, juce::String ("Set ") + set, nullptr);
                arrangement.setProperty (ArrangementIds::currentScene, 0, nullptr);
                for (auto scene : { "One", "Two" })
                    arrangement.appendChild (juce::ValueTree (SceneIds::SCENE, { { SceneIds::title, juce::String (set) + " " + scene } }), nullptr);
                arrangements.appendChild (arrangement, nullptr);
            }

            // Only "A One" gets a mapping input, so the other scenes have none to show after a
            // switch.
            juce::ValueTree input (SceneIds::MAPPINGINPUT, { { "UniqueId", 1 } });
            juce::ValueTree combination ("INPUTCOMBINATION");
            combination.appendChild (juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", deviceId },
                                                                           { "InputId", "input0" }, { "InputType", 3 } }), nullptr);
            input.appendChild (combination, nullptr);
            arrangements.getChild (0).getChild (0).getOrCreateChildWithName (SceneIds::MAPPINGINPUTLIST, nullptr).appendChild (input, nullptr);

            ArrangementManager::getInstance()->setValueTree (arrangements);
            pump (50);

            window.emplace ("Vorlet", juce::Colours::grey, juce::DocumentWindow::allButtons);
            main = new VorletComponent (project, &*window, host);
            // The window takes ownership, so `main` is a plain pointer that is valid until the
            // window is reset and must not be deleted separately.
            window->setContentOwned (main, true);
            window->setSize (1240, 685);
            pump (50);
        }

        // Largely undoes SetUp backwards. The window goes first, while the managers and the
        // project its components work on still exist. The singletons are deleted so that the next
        // parameter starts with fresh ones, and the look, made first, goes last.
        void TearDown() override
        {
            window.reset();
            InspectorContainerComponent::deleteInstance();
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            UndoController::deleteInstance();
            DeviceFactory::registerDeviceClass (fakeType, {});
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
            look.reset();
        }

        // These accessors look up by position on each call. Once "Set A" is removed, setA() yields
        // "Set B", so a test that needs the original node must take it beforehand.
        juce::ValueTree arrangements()      { return project.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER); }
        juce::ValueTree setA()              { return arrangements().getChild (0); }
        juce::ValueTree sceneAOne()         { return setA().getChild (0); }
        // Once "A One" is gone this looks in "A Two", which has no list. Lookups on an invalid
        // tree give an invalid tree again, so callers can simply test isValid().
        juce::ValueTree mappingInput()      { return sceneAOne().getChildWithName (SceneIds::MAPPINGINPUTLIST).getChild (0); }
        juce::ValueTree device()            { return project.getChildWithName (DeviceManagerIds::DEVICEMANGER).getChild (0); }
        SceneListComponent& scenes()        { return *dynamic_cast<SceneListComponent*> (main->sidebar.getPanelContent (SidebarIds::scenesPanel)); }

        /** Makes the change, as remote control, a second launch or an edit does, and waits
            until it has been taken in. */
        void happen (Meanwhile m, juce::ValueTree target)
        {
            auto* arrangementManager = ArrangementManager::getInstance();
            switch (m)
            {
                case Meanwhile::nothing:
                    break;

                case Meanwhile::arrangementSwitch:
                    // What "/arrangement 2" does.
                    arrangements().setProperty (ArrangementManagerIds::currentArrangement, 1, nullptr);
                    // The property is only the request. Waiting for the manager to reach "Set B"
                    // makes sure the answer comes after the switch, and that the snapshot below
                    // includes it.
                    EXPECT_TRUE (pumpUntil ([&] { return arrangementManager->getCurrentArrangement().getValueTree() == arrangements().getChild (1); }));
                    break;

                case Meanwhile::sceneSwitch:
                    // What "/scene 2" does.
                    arrangementManager->getCurrentArrangement().setCurrentActiveScene (1);
                    // Set on the manager's arrangement but checked in the project's tree, which
                    // shows that the switch to "A Two" has been written back.
                    EXPECT_TRUE (pumpUntil ([&] { return (int) setA()[ArrangementIds::currentScene] == 1; }));
                    break;

                case Meanwhile::load:
                {
                    // The same project handed over again: an equal copy, devices first.
                    loaded = project.createCopy();
                    // `project` keeps the old tree and `loaded` holds the new one. Because their
                    // contents are equal, an answer that finds its target by title, id or row
                    // would hit the copy, and nothingChanged() would notice. Devices go first
                    // because the mapping inputs refer to them.
                    manager->loadDeviceList (loaded);
                    arrangementManager->setValueTree (loaded.getChildWithName (ArrangementManagerIds::ARRANGEMENTMANAGER));
                    pump (20);
                    break;
                }

                case Meanwhile::targetRemoved:
                    // The caller's handle keeps the removed node alive, but it has no parent any
                    // more. An answer can therefore still reach the node, though not through the
                    // project.
                    target.getParent().removeChild (target, nullptr);
                    pump (20);
                    break;
            }

            // Taken after the change, so that a later difference can only come from the answer and
            // not from the change itself.
            before = project.toXmlString();
            loadedBefore = loaded.isValid() ? loaded.toXmlString() : juce::String();
        }

        /** True when neither the project nor a project loaded meanwhile changed since happen(). */
        bool nothingChanged()
        {
            // Both trees are compared, since a stale answer could act on the old project as well
            // as on the loaded one. Without a load, two empty strings are compared.
            return project.toXmlString() == before
                && (loaded.isValid() ? loaded.toXmlString() : juce::String()) == loadedBefore;
        }

        // Optional so that SetUp and TearDown decide when it begins and ends, rather than the
        // fixture's constructor and destructor.
        std::optional<ScopedVorletLook> look;
        QuietHost host;
        std::optional<juce::DocumentWindow> window;
        VorletComponent* main = nullptr;
        // Stays invalid unless the change is a load, which is how the snapshots tell whether there
        // is a second project.
        juce::ValueTree loaded;
        juce::String before, loadedBefore;
    };

    /** One menu or question: what it is about, how the user opens and answers it, and
        whether it acted on exactly that. */
    struct Prompt
    {
        // Becomes part of the test name, so it must still be unique once everything but letters
        // and digits is dropped.
        const char* name;
        // Called before the prompt opens, so that the node is fixed while the accessors still find
        // it.
        std::function<juce::ValueTree (StalePromptFixture&)> target;
        std::function<void (StalePromptFixture&, ScriptedPrompts&)> openAndAnswer;   // answers "yes"
        // Gets the node taken earlier, not one looked up again, and so can tell that exactly this
        // node was affected.
        std::function<bool (StalePromptFixture&, const juce::ValueTree& target)> acted;
        // True means that the answer must still act after that switch, and false that it must
        // change nothing. There are no flags for a load or a removed target, because after those
        // no prompt may act.
        bool survivesSceneSwitch, survivesArrangementSwitch;
    };

    // Called anew by the test, by the instantiation and by the name generator, which share only an
    // index into the list. The list must therefore come out in the same order each time and cannot
    // depend on a fixture.
    std::vector<Prompt> stalePrompts()
    {
        using T = StalePromptFixture;
        // Counting, rather than just finding, lets the duplicate case fail if the copy is made
        // twice.
        auto countOf = [] (const juce::ValueTree& parent, const juce::String& title)
        {
            int n = 0;
            for (const auto& child : parent)
                if (child[SceneIds::title].toString() == title)
                    ++n;
            return n;
        };

        return {
            { "Delete Arrangement",
              [] (T& t) { return t.setA(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  p.answerOkCancel (true);
                  // triggerClick() only posts the click, so the question appears once messages are
                  // pumped. That is why the next line waits instead of checking at once.
                  t.main->toolbar.arrangementToolbar.deleteButton.triggerClick();
                  EXPECT_TRUE (pumpUntil ([&] { return p.shownOfKind ("okCancel").size() == 1; }));
                  EXPECT_EQ (p.shownOfKind ("okCancel")[0].text, "Are you sure you want to delete the arrangement \"Set A\"?");
              },
              [] (T& t, const juce::ValueTree& a) { return ! a.getParent().isValid() && t.arrangements().getNumChildren() == 1; },
              true, false },

            { "Delete Scene",
              [] (T& t) { return t.sceneAOne(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  p.answerOkCancel (true);
                  // Row 0 is "A One". The question must be up by the time this returns, as nothing
                  // is pumped in between.
                  t.scenes().deleteKeyPressed (0);
                  // Asserted because the next line indexes the list. A failure leaves only this
                  // lambda, and the test body goes on.
                  ASSERT_EQ (p.shownOfKind ("okCancel").size(), 1u);
                  EXPECT_EQ (p.shownOfKind ("okCancel")[0].text, "Are you sure you want to delete the scene \"A One\"?");
              },
              [] (T&, const juce::ValueTree& s) { return ! s.getParent().isValid(); },
              false, false },

            { "Rename Scene",
              [] (T& t) { return t.sceneAOne(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  p.answerText (juce::String ("Renamed"));
                  // After a scene switch the new title must still go to "A One", although "A Two"
                  // is then the current scene.
                  t.scenes().listBoxItemDoubleClicked (0, pressOn (t.scenes(), juce::ModifierKeys::leftButtonModifier, 2));
              },
              [] (T&, const juce::ValueTree& s) { return s[SceneIds::title].toString() == "Renamed"; },
              true, false },

            { "Scene row menu: Duplicate",
              [] (T& t) { return t.sceneAOne(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  p.answerMenu (SceneListComponent::duplicateItem);
                  t.scenes().listBoxItemClicked (0, pressOn (t.scenes(), juce::ModifierKeys::rightButtonModifier));
              },
              [countOf] (T& t, const juce::ValueTree&) { return countOf (t.setA(), "Copy of A One") == 1; },
              true, false },

            { "Scene row menu: Delete",
              [] (T& t) { return t.sceneAOne(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  // The test body allows one prompt in all, so this item has to delete without
                  // asking again. Unlike the delete key's question, it still acts after a scene
                  // switch.
                  p.answerMenu (SceneListComponent::deleteItem);
                  t.scenes().listBoxItemClicked (0, pressOn (t.scenes(), juce::ModifierKeys::rightButtonModifier));
              },
              [] (T&, const juce::ValueTree& s) { return ! s.getParent().isValid(); },
              true, false },

            { "Device Is Used In Project",
              [] (T& t) { return t.device(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  p.answerOkCancel (true);
                  // A device belongs to the project and not to an arrangement, so this answer
                  // holds through both kinds of switch. Agreeing must remove the device and also
                  // the mapping input that used it.
                  DeviceRemoval::removeAsking (t.device());
                  ASSERT_EQ (p.shownOfKind ("okCancel").size(), 1u);
                  EXPECT_EQ (p.shownOfKind ("okCancel")[0].title, "Device Is Used In Project");
              },
              [] (T& t, const juce::ValueTree& d) { return ! d.getParent().isValid() && ! t.mappingInput().isValid(); },
              true, true },

            { "Mapping input menu: Delete",
              [] (T& t) { return t.mappingInput(); },
              [] (T& t, ScriptedPrompts& p)
              {
                  auto* node = findChildOfType<MappingInputComponent> (*t.main);
                  // The press needs a component to go to. This one exists only while "A One" is
                  // shown, and it is here pressed before the change happens.
                  ASSERT_NE (node, nullptr);
                  p.answerMenu (4);
                  node->mouseDown (pressOn (*node, juce::ModifierKeys::rightButtonModifier));
              },
              [] (T& t, const juce::ValueTree& in) { return ! in.getParent().isValid() && ! t.mappingInput().isValid(); },
              false, false },
        };
    }

    /** One menu or question answered after one change. */
    class StalePromptTest : public StalePromptFixture,
                            public testing::WithParamInterface<std::tuple<size_t, Meanwhile>>
    {
    };

    // Opens one prompt, makes the change while it is up, lets the answer through, and then checks
    // either the effect on the original target or that nothing changed.
    TEST_P (StalePromptTest, ActsOnWhatItWasOpenedForOrOnNothing)
    {
        const auto prompt = stalePrompts()[std::get<0> (GetParam())];
        const auto meanwhile = std::get<1> (GetParam());
        // Checked for every prompt, as proof that the window really shows "A One" before anything
        // is switched away from it.
        ASSERT_NE (findChildOfType<MappingInputComponent> (*main), nullptr);

        ScriptedPrompts scripted;
        const auto target = prompt.target (*this);
        ASSERT_TRUE (target.isValid());

        // Has to be set before the prompt opens, because the change is to run while it is showing.
        // The lambda holds references to locals that outlive the call.
        scripted.whileNextQuestionShown ([&] { happen (meanwhile, target); });
        prompt.openAndAnswer (*this, scripted);
        EXPECT_TRUE (scripted.deliverMenuAnswers());
        // Gives an effect that arrives late the time to happen, so that nothingChanged() does not
        // pass too early.
        pump (20);
        // A second prompt, such as a follow-up question after a stale answer, counts as a failure.
        EXPECT_EQ (scripted.numShown(), 1u);

        // For example, "Delete Scene" after a scene switch has false for that flag, so nothing may
        // change, while "Rename Scene" has true and must rename "A One". A load or a removed
        // target matches none of the three conditions.
        const bool shouldAct = meanwhile == Meanwhile::nothing
                            || (meanwhile == Meanwhile::sceneSwitch && prompt.survivesSceneSwitch)
                            || (meanwhile == Meanwhile::arrangementSwitch && prompt.survivesArrangementSwitch);
        if (shouldAct)
            EXPECT_TRUE (prompt.acted (*this, target));
        else
            EXPECT_TRUE (nothingChanged());
    }

    // Seven prompts times five changes give 35 tests. Range excludes its end, so a prompt added to
    // the list is picked up without a change here.
    INSTANTIATE_TEST_SUITE_P (MenusAndQuestions, StalePromptTest,
        testing::Combine (testing::Range ((size_t) 0, stalePrompts().size()),
                          testing::Values (Meanwhile::nothing, Meanwhile::arrangementSwitch, Meanwhile::sceneSwitch,
                                           Meanwhile::load, Meanwhile::targetRemoved)),
        [] (const testing::TestParamInfo<std::tuple<size_t, Meanwhile>>& info)
        {
            // Names of parameterized tests may not contain spaces or punctuation, so "Scene row
            // menu: Delete after scene switch" becomes "ScenerowmenuDeleteaftersceneswitch".
            auto name = juce::String (stalePrompts()[std::get<0> (info.param)].name) + " after " + describe (std::get<1> (info.param));
            return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
        });
}
