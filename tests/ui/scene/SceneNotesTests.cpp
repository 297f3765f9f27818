// The scene notes window: the editor follows the current scene, typed text reaches the
// scene it was typed for, closing writes, and the font size is a setting that lasts.

#include "SceneWindowTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"

#include "app/ApplicationSettings.h"
#include "platform/AppPaths.h"
#include "ui/scene/SceneNotesComponent.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // The settings object is made after the base has built the project and dropped before the base
    // takes it apart, so it lives within the arrangements' lifetime.
    class SceneNotesTest : public SceneWindowTest
    {
    protected:
        void SetUp() override
        {
            SceneWindowTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
        }

        void TearDown() override
        {
            settings.reset();
            SceneWindowTest::TearDown();
        }

        juce::ValueTree scene (int arrangement, int index) { return root.getChild (arrangement).getChild (index); }

        // Sets the scene through the manager, then waits until the tree says the same: root's
        // "CurrentArrangement" picks the arrangement whose "CurrentScene" is compared. The
        // assertion returns from this helper only, so the calling test carries on after a failed
        // wait.
        void switchScene (int index)
        {
            ArrangementManager::getInstance()->getCurrentArrangement().setCurrentActiveScene (index);
            ASSERT_TRUE (pumpUntil ([&] { return (int) root.getChild ((int) root["CurrentArrangement"])["CurrentScene"] == index; }));
            pump (20);
        }

        /** Types into the editor the way keys do: inserted text that has not reached the
            bound value yet. */
        static void type (SceneNotesComponent& notes, const juce::String& text)
        {
            notes.editor.moveCaretToEnd();
            notes.editor.insertTextAtCaret (text);
        }

        std::unique_ptr<ApplicationSettings> settings;
    };

    // The display base is listed first, so it is constructed before the notes fixture and
    // destroyed after it.
    class SceneNotesOnScreenTest : private OnProcessDisplay, public SceneNotesTest {};
}

TEST_F (SceneNotesTest, TypedTextGoesToTheSceneItWasTypedForAndClosingWrites)
{
    SceneNotesWindowOwner owner;
    owner.show();
    auto* notes = owner.getWindow()->getNotes();
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->editor.getText(), "notes of Opening 1");
    EXPECT_EQ (owner.getWindow()->getName(), "Scene Notes");
    EXPECT_EQ (notes->getBounds().getWidth(), 500);

    // The typed text is still waiting in the editor when the scene changes, so it has to be
    // written to Opening 1 before the editor loads Opening 2.
    type (*notes, " - slow");
    switchScene (1);
    EXPECT_EQ (scene (0, 0)["Description"].toString(), "notes of Opening 1 - slow");
    EXPECT_EQ (notes->editor.getText(), "notes of Opening 2");

    // A new arrangement: the editor follows its current scene.
    ArrangementManager::getInstance()->setCurrentArrangement (2);
    ASSERT_TRUE (pumpUntil ([&] { return notes->editor.getText() == "notes of Finale 1"; }));

    type (*notes, " - loud");
    owner.getWindow()->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return owner.getWindow() == nullptr; }));
    EXPECT_EQ (scene (2, 0)["Description"].toString(), "notes of Finale 1 - loud");
    // Opening 2 was shown but not typed into, so its notes must come through both switches
    // unchanged.
    EXPECT_EQ (scene (0, 1)["Description"].toString(), "notes of Opening 2");
}

TEST_F (SceneNotesTest, AnArrangementWithoutScenesShowsNoNotesAndTheEditorIsReadOnly)
{
    SceneNotesWindowOwner owner;
    owner.show();
    auto* notes = owner.getWindow()->getNotes();
    ASSERT_NE (notes, nullptr);
    type (*notes, " - kept");

    // "+" adds an empty arrangement, which becomes current: no scene, no notes.
    ArrangementManager::getInstance()->addArrangement ("Empty");
    ASSERT_TRUE (pumpUntil ([&] { return ! notes->scene.isValid() && notes->editor.isReadOnly(); }));
    EXPECT_EQ (notes->editor.getText(), "");
    // The text was pending when the arrangement changed and must land in the old scene, not get
    // lost because the new arrangement has none.
    EXPECT_EQ (scene (0, 0)["Description"].toString(), "notes of Opening 1 - kept");

    // Back to the first arrangement: its current scene's notes, editable.
    ArrangementManager::getInstance()->setCurrentArrangement (0);
    // ValueTree's == asks whether both handles refer to the same node, so equal text in another
    // scene would not pass.
    ASSERT_TRUE (pumpUntil ([&] { return notes->scene == scene (0, 0) && ! notes->editor.isReadOnly(); }));
    EXPECT_EQ (notes->editor.getText(), "notes of Opening 1 - kept");

    for (int a = 0; a < root.getNumChildren(); ++a)
        for (const auto& s : root.getChild (a))
            EXPECT_FALSE (s["Description"].toString().contains ("kept") && s != scene (0, 0));
    owner.close();
}

TEST_F (SceneNotesTest, WithoutACurrentSceneTheEditorIsBoundToNothingAndNothingIsWritten)
{
    ArrangementManager::deleteInstance();
    {
        // The inner scope destroys the component before the scenes are searched, so a write made
        // on destruction would be caught as well.
        SceneNotesComponent notes;
        EXPECT_FALSE (notes.scene.isValid());
        type (notes, "lost");
    }
    for (int a = 0; a < 3; ++a)
        for (const auto& s : root.getChild (a))
            EXPECT_FALSE (s["Description"].toString().contains ("lost"));
}

TEST_F (SceneNotesTest, TheFontSizeIsStoredAndUsedAgainAfterARestart)
{
    ScopedVorletLook look (0);
    {
        SceneNotesComponent notes;
        pump (30);   // the chooser's first notification
        // Nothing is stored yet, so this is the default. An item's id is the font height itself:
        // id 36 gives a 36.0 font.
        EXPECT_EQ (notes.fontSizeChooser.getSelectedId(), 14);
        EXPECT_EQ (notes.fontSizeChooser.getNumItems(), 13);
        // The synchronous notification runs the change handler before the call returns, so the
        // font can be checked at once.
        notes.fontSizeChooser.setSelectedId (36, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (notes.editor.getFont().getHeight(), 36.0f);
        saveSnapshot (renderSnapshot (notes, 500, 400, 0), "scene-notes-dark");
        saveSnapshot (renderSnapshot (notes, 500, 400, 1), "scene-notes-light");
    }

    // A restart: the store is written and read again from its file.
    settings.reset();
    const auto file = vorlet::AppPaths::settingsFile().getFullPathName().toStdString();
    // A separate process reads the file, so the check does not depend on the settings class
    // reading back its own output. trim() drops the newline xmllint prints.
    EXPECT_EQ (juce::String (ChildProcess::run ({ "xmllint", "--xpath", "string(//VALUE[@name='SceneNotesFontSize']/@val)", file })).trim(), "36");
    settings = std::make_unique<ApplicationSettings>();

    // A new component with a new settings object can have 36 only from the file.
    SceneNotesComponent again;
    pump (30);
    EXPECT_EQ (again.fontSizeChooser.getSelectedId(), 36);
    EXPECT_FLOAT_EQ (again.editor.getFont().getHeight(), 36.0f);
}

TEST_F (SceneNotesOnScreenTest, NotesTypedIntoTheRealWindowReachTheScene)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    ScopedVorletLook look (0);
    SceneNotesWindowOwner owner;
    owner.show();
    auto* window = owner.getWindow();
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && ProcessDisplay::isOnScreen (*window); }, 20000));

    auto* notes = window->getNotes();
    const auto target = notes->editor.getScreenBounds().getCentre();
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (target.x), std::to_string (target.y), "click", "1" });
    // The keys reach the editor once the X server gives its window the focus as well.
    ASSERT_TRUE (pumpUntil ([&]
    {
        return notes->editor.hasKeyboardFocus (true) && ProcessDisplay::hasKeyboardFocus (*window);
    }, 20000));
    // The click may have put the caret anywhere in the text, and the check below needs the new
    // words at its end.
    ChildProcess::run ({ "xdotool", "key", "ctrl+End" });
    ChildProcess::run ({ "xdotool", "type", "--delay", "30", " cue" });
    ASSERT_TRUE (pumpUntil ([&] { return notes->editor.getText().endsWith (" cue"); }, 10000)) << notes->editor.getText();

    saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "scene-notes-window");
    owner.close();
    // Read right after close() with no pump between, so the text has to be in the tree when
    // close() returns.
    EXPECT_EQ (scene (0, 0)["Description"].toString(), "notes of Opening 1 cue");
}
