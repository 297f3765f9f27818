// The associated-files viewer: the path list's text form, the tiles, adding through the
// chooser and by dropping, Delete, locating a moved file and opening through the launcher.

#include "SceneWindowTestSupport.h"
#include "support/ModalSteps.h"
#include "support/Snapshots.h"

#include "platform/Launcher.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet;
using namespace vorlet::test;

// A list is plain text with ";" between entries and no quoting or escaping, and entries are
// compared whole. The cases below pin down what follows from that for empty, repeated and similar
// paths.
TEST (AssociatedFilePaths, TheListTextFormAndTheTileTexts)
{
    EXPECT_EQ (AssociatedFilePaths::append ("", "/a/b.wav"), "/a/b.wav");
    EXPECT_EQ (AssociatedFilePaths::append ("/a/b.wav", "/c.pdf"), "/a/b.wav;/c.pdf");
    EXPECT_EQ (AssociatedFilePaths::split (""), juce::StringArray());
    // Quotes don't protect a separator, so the quoted part is cut in two, and the empty entry
    // between the two separators is kept. The result has four entries.
    EXPECT_EQ (AssociatedFilePaths::split ("a;;\"b;c\""), juce::StringArray ({ "a", "", "\"b", "c\"" }));

    // Both copies of "/x" go, while "/xy" stays because a shared beginning is not a match.
    EXPECT_EQ (AssociatedFilePaths::remove ("/x;/y;/x;/xy", "/x"), "/y;/xy");
    EXPECT_EQ (AssociatedFilePaths::remove ("/x", "/x"), "");
    EXPECT_EQ (AssociatedFilePaths::remove ("/X;/x", "/x"), "/X") << "case-sensitive";
    // Matching entries are replaced where they stand, so the order is kept and "/m/song.wav" is
    // left alone although it starts with the old path.
    EXPECT_EQ (AssociatedFilePaths::relocate ("/m/song;/m/song.wav;/m/song", "/m/song", "/n/song"), "/n/song;/m/song.wav;/n/song");

    // The summary is the first entry's file name plus a count of the rest, with "other" for one
    // and "others" for more. The text ";;" holds three empty entries, hence an empty name followed
    // by "(+2 others)".
    const std::vector<std::pair<juce::String, juce::String>> summaries {
        { "", "" }, { "/a/b/song.vorlet", "song.vorlet" }, { "/a/b/song.vorlet;/c", "song.vorlet (+1 other)" },
        { "/a/b/song.vorlet;/c;/d", "song.vorlet (+2 others)" }, { ";;", " (+2 others)" } };
    for (auto& [list, text] : summaries)
        EXPECT_EQ (AssociatedFilePaths::summary (list), text) << list;

    // The tile text is the part after the last dot, in capitals and cut to six characters, so
    // "longextension" becomes "LONGEX". A name without an extension, or one ending in a dot, gives
    // just ".".
    const std::vector<std::pair<juce::String, juce::String>> extensions {
        { "/n/notes.longextension", "LONGEX" }, { "/n/README", "." }, { "/n/a.b.wav", "WAV" }, { "/n/x.", "." }, { "", "." } };
    for (auto& [path, text] : extensions)
        EXPECT_EQ (AssociatedFilePaths::extensionText (path), text) << path;

    EXPECT_FALSE (AssociatedFilePaths::exists (""));
    // A path containing ";" can't be stored, since splitting the list again would turn this one
    // into "/a" and "b.wav".
    EXPECT_FALSE (AssociatedFilePaths::canBeListed ("/a;b.wav"));
}

namespace
{
    // Sets up three real files in the test's home folder and a launcher that records calls instead
    // of opening documents. The tests mostly work on the second arrangement, so that the first can
    // show whether a change reached the wrong one.
    class ViewerTest : public SceneWindowTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up has to come first, because the files below are written into the home
            // folder that the base fixture provides.
            SceneWindowTest::SetUp();
            Launcher::setCurrent (launcher);
            for (auto name : { "take.wav", "lyrics.pdf", "$(touch pwned) it's.txt" })
                (home / name).replaceWithText ("x");
        }

        void TearDown() override
        {
            // Undone in the reverse order of SetUp, so the recording launcher is no longer current
            // when the base fixture is taken down.
            Launcher::setCurrent ({});
            SceneWindowTest::TearDown();
        }

        juce::String path (const juce::String& name) const { return (home / name).getFullPathName(); }
        // Looks up the second child at each call. A test that removes that arrangement must keep
        // its own handle, because the index no longer leads to it.
        juce::ValueTree encore() { return root.getChild (1); }
        juce::String list() { return encore()["AssociatedProjectFileList"].toString(); }

        std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    };

    /** Opens the viewer's chooser: the first tile's Locate, or "+". */
    void clickAddOrLocate (AssociatedFilesViewerComponent& viewer, bool locate)
    {
        if (locate)
        {
            // Row components exist only once the list has a size and its content is up to date, so
            // callers set the viewer's size and call updateContent first.
            auto* tile = dynamic_cast<AssociatedFileComponent*> (viewer.list.getComponentForRowNumber (0));
            ASSERT_NE (tile, nullptr);
            // A tile has this button only when its file is missing. A failed assertion returns
            // from this helper alone, which is why callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_NE (tile->locateButton, nullptr);
            tile->locateButton->triggerClick();
        }
        else
        {
            // triggerClick posts the click to the message loop instead of running it at once, so
            // callers have to pump before they look at the result.
            viewer.addButton.triggerClick();
        }
    }
}

TEST_F (ViewerTest, AddingDroppingAndDeletingChangeOnlyTheViewersArrangement)
{
    ScopedVorletLook look (0);
    AssociatedFilesViewerComponent viewer (encore());
    EXPECT_EQ (viewer.getNumRows(), 0);
    saveSnapshot (renderSnapshot (viewer, 500, 350, 0), "associated-files-empty");

    // The three answers stand for an existing file, a path with no file behind it and a cancelled
    // chooser. Three choosers open, but just the first answer ends up in the list.
    prompts.answerChooser (home / "take.wav");
    prompts.answerChooser (home / "typed-but-missing.wav");
    prompts.answerChooser ({});
    for (int i = 0; i < 3; ++i)
        viewer.addButton.triggerClick();
    pump (30);

    EXPECT_EQ (list(), path ("take.wav")) << "no leading \";\"";
    ASSERT_EQ (prompts.shown().size(), 3u);
    EXPECT_EQ (prompts.shown()[0].title, "Please select a file");
    EXPECT_EQ (prompts.shown()[0].folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    // Dropping the same file twice lists it twice, and the path with ";" is left out with one
    // message. With the file added earlier that makes three rows.
    viewer.filesDropped ({ path ("lyrics.pdf"), path ("lyrics.pdf"), "/shows/a;b.pdf" }, 10, 10);
    EXPECT_EQ (list(), path ("take.wav") + ";" + path ("lyrics.pdf") + ";" + path ("lyrics.pdf"));
    ASSERT_EQ (prompts.messages().size(), 1u) << "the path with \";\" is refused";
    EXPECT_EQ (viewer.getNumRows(), 3);

    viewer.list.selectRow (2);
    // Deletion goes by path and not by row. Row 2 is the second copy of lyrics.pdf, so row 1 goes
    // with it and three rows become one.
    viewer.deleteKeyPressed (2);
    EXPECT_EQ (list(), path ("take.wav")) << "both copies go";
    EXPECT_EQ (viewer.getNumRows(), 1);

    EXPECT_EQ (root.getChild (0)["AssociatedProjectFileList"].toString(), "") << "the current arrangement is untouched";
}

TEST_F (ViewerTest, AMovedFileIsShownMissingAndLocatingKeepsItsPlace)
{
    ScopedVorletLook look (0);
    const auto moved = path ("old/take.wav");
    // The middle path is also the beginning of the last one. Relocating by a plain text
    // replacement would change both, so the third entry guards the whole-entry comparison.
    encore().setProperty ("AssociatedProjectFileList", path ("lyrics.pdf") + ";" + moved + ";" + moved + ".bak", nullptr);
    AssociatedFilesViewerComponent viewer (encore());
    viewer.setSize (500, 350);
    // Run after setSize so that the rows have components to look up below.
    viewer.list.updateContent();

    auto* tile = dynamic_cast<AssociatedFileComponent*> (viewer.list.getComponentForRowNumber (1));
    ASSERT_NE (tile, nullptr);
    ASSERT_NE (tile->locateButton, nullptr);
    EXPECT_FALSE (tile->extension.fileExists);
    EXPECT_EQ (tile->nameLabel.findColour (juce::Label::textColourId), getThemeColour (43));
    EXPECT_EQ (dynamic_cast<AssociatedFileComponent*> (viewer.list.getComponentForRowNumber (0))->locateButton, nullptr);

    auto image = renderSnapshot (viewer, 500, 350, 0);
    saveSnapshot (image, "associated-files-dark");
    saveSnapshot (renderSnapshot (viewer, 500, 350, 1), "associated-files-light");
    // The square's bounds are relative to its tile, while the snapshot is of the whole viewer, so
    // they are converted before a pixel is read.
    const auto square = viewer.getLocalArea (&tile->extension, tile->extension.getLocalBounds());
    // Samples a point just inside the square's bottom left corner, where an arm of the cross ends.
    const auto cross = image.getPixelAt (square.getX() + 2, square.getBottom() - 3);
    EXPECT_TRUE (cross.getRed() > 200 && cross.getGreen() < 100 && cross.getBlue() < 100) << "the red cross: " << cross.toString();

    prompts.answerChooser (home / "take.wav");
    tile->locateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shown().size() == 1; }));
    pump (20);
    EXPECT_EQ (list(), path ("lyrics.pdf") + ";" + path ("take.wav") + ";" + moved + ".bak") << "only the exact entry moves";
}

// The same with the program's own chooser, "+" or a tile's Locate, open in the viewer that
// follows the arrangement shown: remote control switches the arrangement ("/arrangement N"),
// the viewer moves to the new one, and the chooser closes by itself, as cancelled; neither
// arrangement's list changes.
TEST_F (ViewerTest, TheChooserOfAFollowingViewerClosesWhenTheShownArrangementSwitches)
{
    UserPrompts::setForTesting (nullptr);
    // Puts the recording prompts back when the test leaves this scope, including when an assertion
    // returns early.
    ScopeExit restore ([this] { UserPrompts::setForTesting (&prompts); });
    // Counts the modal components already open, so that the wait below concerns windows opened on
    // top of them.
    const int before = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    const auto moved = path ("old/take.wav");
    auto* manager = ArrangementManager::getInstance();

    for (bool locate : { false, true })
    {
        SCOPED_TRACE (locate ? "Locate" : "+");
        auto first = root.getChild (0);
        auto second = encore();
        // A ValueTree is a handle to shared data, so setting the property on the loop's copy
        // changes the arrangement itself. The listed file is missing, which gives the first tile
        // its Locate button.
        for (auto a : { first, second })
            a.setProperty ("AssociatedProjectFileList", moved, nullptr);
        // The first pass leaves the second arrangement current, so each pass goes back to the
        // first one and waits until the switch has taken effect.
        manager->setCurrentArrangement (0);
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() == first; }));

        AssociatedFilesViewerComponent viewer (first, AssociatedFilesViewerComponent::Binding::followsCurrentArrangement);
        viewer.setSize (500, 350);
        viewer.list.updateContent();

        // The steps are set up before the click because they act while the chooser is open: switch
        // the arrangement, wait for the viewer to rebind, then pick a file if the chooser is still
        // there. Such a pick would change a list and fail the comparisons at the end.
        ModalSteps steps ({
            { "chooser up", [] { return ModalSteps::frontChooser() != nullptr; },
                            [manager] { manager->setCurrentArrangement (1); } },   // as remote control does
            { "rebound",    [&] { return viewer.arrangement == second; }, [] {} },
            { "picked",     {}, [] { ModalSteps::pickIfStillOpen ("take.wav"); } },
        });

        ASSERT_NO_FATAL_FAILURE (clickAddOrLocate (viewer, locate));

        EXPECT_TRUE (pumpUntil ([&] { return steps.finished() && ModalSteps::frontWindowAbove (before) == nullptr; }))
            << steps.waitingFor();
        EXPECT_FALSE (steps.deadlinePassed());
        // Gives callbacks still waiting in the message loop a chance to run before the lists are
        // compared.
        pump (20);
        EXPECT_EQ (viewer.arrangement, second);
        EXPECT_EQ (first["AssociatedProjectFileList"].toString(), moved);
        EXPECT_EQ (second["AssociatedProjectFileList"].toString(), moved);
    }
}

TEST_F (ViewerTest, OpenHandsEveryExistingFileToTheLauncherVerbatimAndTheToggleFollowsTheTree)
{
    const auto odd = path ("$(touch pwned) it's.txt");
    // The missing file stands between two existing ones, so two recorded calls show that it is
    // skipped without stopping the rest.
    encore().setProperty ("AssociatedProjectFileList", odd + ";/gone/missing.wav;" + path ("take.wav"), nullptr);
    AssociatedFilesViewerComponent viewer (encore());

    viewer.openButton.triggerClick();
    pump (20);
    const auto calls = launcher->getCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].action, "openDocument");
    EXPECT_EQ (calls[0].target, odd);
    EXPECT_EQ (calls[1].target, path ("take.wav"));
    // The path must stay one element of the argument list, with its spaces, quote and "$(...)"
    // unchanged.
    EXPECT_EQ (XdgLauncher::command (odd), juce::StringArray (juce::String ("xdg-open"), odd)) << "one argument, no shell";
    EXPECT_FALSE ((home / "pwned").exists());

    viewer.autoLoadToggle.triggerClick();
    pump (20);
    EXPECT_TRUE ((bool) encore()["AutoLoadAssociatedFiles"]);
    // The click above changed the tree through the toggle; this goes the other way. There is no
    // pump before the check, so the toggle has to follow within the property change itself.
    encore().setProperty ("AutoLoadAssociatedFiles", false, nullptr);
    EXPECT_FALSE (viewer.autoLoadToggle.getToggleState());
}

TEST_F (ViewerTest, TheTitleNamesTheArrangementAndTheToolbarsViewerFollowsTheShownOne)
{
    // Opened on an arrangement: named in the title (also after a rename), and it stays on it.
    const auto encoreName = encore()["Name"].toString();
    ASSERT_NE (AssociatedFilesViewerComponent::open (encore()), nullptr);
    auto* fixedWindow = dialogTitled ("Associated Files - " + encoreName);
    ASSERT_NE (fixedWindow, nullptr);
    // The title is checked straight after the rename, with no pump between, so the window's name
    // must be updated by the tree's own notification.
    encore().setProperty ("Name", "Last Encore", nullptr);
    EXPECT_EQ (fixedWindow->getName(), "Associated Files - Last Encore");
    auto* fixed = dynamic_cast<AssociatedFilesViewerComponent*> (fixedWindow->getContentComponent());
    ASSERT_NE (fixed, nullptr);

    // Opened from the toolbar: follows the arrangement shown, and edits only that one.
    ArrangementManager::getInstance()->setCurrentArrangement (0);
    ASSERT_TRUE (pumpUntil ([&] { return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree() == root.getChild (0); }));
    const auto firstName = root.getChild (0)["Name"].toString();
    AssociatedFilesViewerComponent::open (root.getChild (0), AssociatedFilesViewerComponent::Binding::followsCurrentArrangement);
    auto* followingWindow = dialogTitled ("Associated Files - " + firstName);
    ASSERT_NE (followingWindow, nullptr);
    auto* following = dynamic_cast<AssociatedFilesViewerComponent*> (followingWindow->getContentComponent());
    ASSERT_NE (following, nullptr);

    ArrangementManager::getInstance()->setCurrentArrangement (1);   // as remote control does
    ASSERT_TRUE (pumpUntil ([&] { return following->arrangement == encore(); }));
    EXPECT_EQ (followingWindow->getName(), "Associated Files - Last Encore");
    EXPECT_EQ (fixed->arrangement, encore());

    // The drop and the toggle must act on the arrangement the viewer has moved to. The encore's
    // list was empty, so it now holds exactly this path, while the first arrangement keeps an
    // empty list and its toggle off.
    following->filesDropped ({ path ("lyrics.pdf") }, 10, 10);
    following->autoLoadToggle.triggerClick();
    pump (30);
    EXPECT_EQ (list(), path ("lyrics.pdf"));
    EXPECT_TRUE ((bool) encore()["AutoLoadAssociatedFiles"]);
    EXPECT_EQ (root.getChild (0)["AssociatedProjectFileList"].toString(), "");
    EXPECT_FALSE ((bool) root.getChild (0)["AutoLoadAssociatedFiles"]);
}

// A chooser ("+" or a tile's Locate) opened on the arrangement a viewer shows; while it is
// open remote control switches the shown arrangement (a following viewer rebinds) or the
// viewer's arrangement is removed: the file picked then goes into no arrangement.
TEST_F (ViewerTest, AFileChosenAfterTheViewersArrangementChangedGoesIntoNone)
{
    const auto moved = path ("old/take.wav");
    auto* manager = ArrangementManager::getInstance();

    struct Case { const char* name; bool locate; bool removal; };
    const Case cases[] = {
        { "+, remote switch",      false, false },
        { "Locate, remote switch", true,  false },
        { "+, removal",            false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto first = root.getChild (0);
        auto second = encore();
        for (auto a : { first, second })
            a.setProperty ("AssociatedProjectFileList", moved, nullptr);
        manager->setCurrentArrangement (0);
        ASSERT_TRUE (pumpUntil ([&] { return manager->getCurrentArrangement().getValueTree() == first; }));

        // A fixed viewer on the encore, or the toolbar's following one on the arrangement shown.
        AssociatedFilesViewerComponent viewer (c.removal ? second : first,
                                               c.removal ? AssociatedFilesViewerComponent::Binding::fixed
                                                         : AssociatedFilesViewerComponent::Binding::followsCurrentArrangement);
        viewer.setSize (500, 350);
        viewer.list.updateContent();

        // Registered before the click, so that the arrangement changes between the opening of the
        // chooser and its answer. In the removal case it returns early, because that viewer is
        // fixed and has no other arrangement to move to.
        prompts.whileNextChooserShown ([&]
        {
            if (c.removal)
            {
                root.removeChild (second, nullptr);
                return;
            }
            manager->setCurrentArrangement (1);   // as remote control does
            EXPECT_TRUE (pumpUntil ([&] { return viewer.arrangement == second; }));
        });
        prompts.answerChooser (home / "take.wav");

        ASSERT_NO_FATAL_FAILURE (clickAddOrLocate (viewer, c.locate));
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("openChooser").size() == 1; }));
        pump (20);

        // Both lists are read through handles taken at the start of the pass, so the removed
        // arrangement can be checked while it is detached from the root.
        EXPECT_EQ (first["AssociatedProjectFileList"].toString(), moved);
        EXPECT_EQ (second["AssociatedProjectFileList"].toString(), moved);

        // Goes back to index 1, where encore() looks for it.
        if (c.removal)
            root.addChild (second, 1, nullptr);
        // Forgets the recorded prompts, since the next pass again waits for a count of exactly one
        // chooser.
        prompts.clear();
    }
}
