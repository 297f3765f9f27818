// The program's own file chooser on a display of the test's own: where the keyboard
// focus goes when it opens, what it selects, the file it names, and what real keys do
// in it wherever the focus is.

#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"
#include "support/TestSupport.h"

#include "platform/FileChooserWindow.h"

#include <gtest/gtest.h>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    class FileChooserWindowTest : public OnProcessDisplay, public VorletTest
    {
    protected:
        /** Home holds a folder "Older" (with "older.hex" in it) and "a.hex", "b.hex" and
            "c.txt": a chooser for "*.hex" lists a.hex, b.hex and Older, in this order. */
        void makeFiles()
        {
            ASSERT_TRUE ((home / "Older").createDirectory());
            for (auto name : { "Older/older.hex", "a.hex", "b.hex", "c.txt" })
                ASSERT_TRUE ((home / name).replaceWithText (":00000001FF\r\n"));
        }

        /** The window is the front chooser, showing and holding the keyboard focus in its
            name box, and its list holds `rows` rows. */
        static bool readyForKeys (FileChooserWindow& window, int rows)
        {
            auto* list = ModalSteps::listOf (window);
            return ModalSteps::focusedChooser() == &window && window.getNameBox()->hasKeyboardFocus (false)
                   && list != nullptr && list->getModel() != nullptr && list->getModel()->getNumRows() == rows;
        }

        /** Keys typed now reach the window's name box. */
        static bool keysInNameBox (FileChooserWindow& window)
        {
            return ModalSteps::keysGoTo (*window.getNameBox());
        }

        /** The list holds `rows` rows of the folder `root`. */
        static bool lists (FileChooserWindow& window, const juce::File& root, int rows)
        {
            auto* list = ModalSteps::listOf (window);
            return window.getBrowser().getRoot() == root && list->getModel()->getNumRows() == rows;
        }
    };

    TEST_F (FileChooserWindowTest, ASaveChooserOpensWithTheFocusInItsNameBoxAndTheNameSelectedWithoutItsExtension)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

        // Names as the program's save choosers fill them in: projects, exports, reports, logs.
        struct Case { const char* name; const char* pattern; const char* selected; };
        const Case cases[] = {
            { "Untitled Project.vorlet",                                "*.vorlet",   "Untitled Project" },
            { "Left Glove.device",                                      "*.device",   "Left Glove" },
            { "Glove Health Check [PG-1, Left] - 2026 Mar 14 15.09.html", "*.html",   "Glove Health Check [PG-1, Left] - 2026 Mar 14 15.09" },
            { "Battery Report 2026-03-14.zip",                          "*.zip",      "Battery Report 2026-03-14" },
            { "show.v2.vorlet",                                         "*.vorlet",   "show.v2" },
            { ".hidden",                                                "*",          ".hidden" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto window = FileChooserWindow::forRequest (FileChooserWindow::Mode::saveFile, "Save", home / c.name, c.pattern);
            window->enterModalState (true, nullptr, false);

            auto* nameBox = window->getNameBox();
            ASSERT_NE (nameBox, nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return nameBox->hasKeyboardFocus (false); })) << "the focus is in the name box";
            EXPECT_EQ (nameBox->getText(), c.name);
            EXPECT_EQ (nameBox->getHighlightedText(), c.selected);
            EXPECT_EQ (window->getBrowser().getRoot(), home.get());
            EXPECT_EQ (window->getChosenFile(), home / c.name);

            window->exitModalState (0);
        }
    }

    TEST_F (FileChooserWindowTest, TheFocusGoesBackToTheNameBoxWhenTheWindowItselfTakesIt)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

        auto window = FileChooserWindow::forRequest (FileChooserWindow::Mode::saveFile, "Save", home / "show.vorlet", "*.vorlet");
        window->enterModalState (true, nullptr, false);
        auto* nameBox = window->getNameBox();
        ASSERT_TRUE (pumpUntil ([&] { return nameBox->hasKeyboardFocus (false); }));

        // The name as typed so far is kept; its part before the extension is selected again.
        nameBox->setText ("encore.vorlet", false);
        window->grabKeyboardFocus();
        EXPECT_TRUE (nameBox->hasKeyboardFocus (false));
        EXPECT_EQ (nameBox->getHighlightedText(), "encore");
        EXPECT_EQ (window->getChosenFile(), home / "encore.vorlet");

        window->exitModalState (0);
    }

    TEST_F (FileChooserWindowTest, AnOpenChooserListsItsFolderAndNamesTheFileTyped)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
        ASSERT_TRUE ((home / "a.hex").replaceWithText (":00000001FF\r\n"));
        ASSERT_TRUE ((home / "b.txt").replaceWithText ("b"));

        auto window = FileChooserWindow::forRequest (FileChooserWindow::Mode::openFile, "Load Firmware Hex File", home.get(), "*.hex");
        window->enterModalState (true, nullptr, false);
        auto* nameBox = window->getNameBox();
        ASSERT_TRUE (pumpUntil ([&] { return nameBox->hasKeyboardFocus (false); }));
        EXPECT_EQ (window->getBrowser().getRoot(), home.get());
        EXPECT_TRUE (nameBox->isEmpty());

        // Only the pattern's files are listed.
        auto* list = dynamic_cast<juce::ListBox*> (window->getBrowser().getDisplayComponent());
        ASSERT_NE (list, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 1; }));

        nameBox->setText ("a.hex", true);
        EXPECT_EQ (window->getChosenFile(), home / "a.hex");
        window->exitModalState (0);
    }

    //==============================================================================
    TEST_F (FileChooserWindowTest, EscapeCancelsEveryKindOfChooserWhereverTheFocusIs)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
        makeFiles();

        // The name box and the path box's text box keep Escape for themselves unless the
        // chooser takes it first; the list and the buttons pass it on.
        enum class Focus { nameBox, list, pathBox, cancelButton };
        struct Case { const char* name; FileChooserWindow::Mode mode; const char* start; const char* pattern; int rows; Focus focus; };
        const Case cases[] = {
            { "open, name box",          FileChooserWindow::Mode::openFile, "",                   "*.hex",    3, Focus::nameBox },
            { "open, list",              FileChooserWindow::Mode::openFile, "",                   "*.hex",    3, Focus::list },
            { "open, path box",          FileChooserWindow::Mode::openFile, "",                   "*.hex",    3, Focus::pathBox },
            { "save, name box",          FileChooserWindow::Mode::saveFile, "Untitled Project.vorlet", "*.vorlet", 1, Focus::nameBox },
            { "save, list",              FileChooserWindow::Mode::saveFile, "Untitled Project.vorlet", "*.vorlet", 1, Focus::list },
            { "device export, name box", FileChooserWindow::Mode::saveFile, "Left Glove.device",  "*.device", 1, Focus::nameBox },
            { "device export, list",     FileChooserWindow::Mode::saveFile, "Left Glove.device",  "*.device", 1, Focus::list },
            { "device export, button",   FileChooserWindow::Mode::saveFile, "Left Glove.device",  "*.device", 1, Focus::cancelButton },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto window = FileChooserWindow::forRequest (c.mode, "Choose", home / c.start, c.pattern);
            auto* list = ModalSteps::listOf (*window);
            juce::ComboBox* pathBox = nullptr;
            for (auto* child : window->getBrowser().getChildren())
                if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                    pathBox = box;
            ASSERT_TRUE (list != nullptr && pathBox != nullptr);
            juce::Button* cancelButton = nullptr;
            for (auto* button : window->getContentComponent()->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (button); b != nullptr && b->getButtonText() == "Cancel")
                    cancelButton = b;
            ASSERT_NE (cancelButton, nullptr);

            auto focusIsThere = [&]
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                switch (c.focus)
                {
                    case Focus::nameBox:      return window->getNameBox()->hasKeyboardFocus (false);
                    case Focus::list:         return list->hasKeyboardFocus (true);
                    case Focus::pathBox:      return dynamic_cast<juce::TextEditor*> (focused) != nullptr && pathBox->isParentOf (focused);
                    case Focus::cancelButton: return cancelButton->hasKeyboardFocus (false);
                }
                return false;
            };

            ModalSteps steps ({
                { "chooser up", [&] { return readyForKeys (*window, c.rows); }, [&]
                  {
                      // A click on the first row or into the path box's text takes the
                      // focus there; Tab, Tab go from the name box past New Folder to Cancel
                      // (a click would press it).
                      if (c.focus == Focus::list)
                          ModalSteps::click (*list, list->getRowPosition (0, true));
                      else if (c.focus == Focus::pathBox)
                          ModalSteps::click (*pathBox, pathBox->getLocalBounds().withWidth (pathBox->getWidth() / 2));
                      else if (c.focus == Focus::cancelButton)
                          ModalSteps::press ({ "Tab", "Tab" });
                  } },
                { "focus there", [&] { return focusIsThere() && ProcessDisplay::hasKeyboardFocus (*window); },
                                 [] { ModalSteps::press ({ "Escape" }); } },
            });

            EXPECT_EQ (window->runModally(), juce::File()) << "cancelled";
            EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
            EXPECT_FALSE (steps.deadlinePassed());
            EXPECT_FALSE (window->isVisible());
        }
    }

    TEST_F (FileChooserWindowTest, UpAndDownInTheNameBoxMoveTheListAndReturnOpensTheFileOrFolderMovedTo)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
        makeFiles();

        auto open = [this] { return FileChooserWindow::forRequest (FileChooserWindow::Mode::openFile, "Load Firmware Hex File", home.get(), "*.hex"); };

        {
            // Down to a.hex, to b.hex, to the folder (the name stays), Up to b.hex, to a.hex:
            // each file's name fills the box, which keeps the focus; Return opens a.hex.
            auto window = open();
            auto* list = ModalSteps::listOf (*window);
            auto* nameBox = window->getNameBox();
            juce::StringArray seen;
            auto on = [&] (int row) { return [&, row] { return list->isRowSelected (row) && ModalSteps::keysGoTo (*nameBox); }; };
            auto note = [&] (const char* key)
            {
                return [&, key]
                {
                    seen.add (nameBox->getText() + (nameBox->hasKeyboardFocus (false) ? "" : " (focus elsewhere)"));
                    ModalSteps::press ({ key });
                };
            };
            ModalSteps steps ({
                { "chooser up",    [&] { return readyForKeys (*window, 3); }, [] { ModalSteps::press ({ "Down" }); } },
                { "on a.hex",      on (0), note ("Down") },
                { "on b.hex",      on (1), note ("Down") },
                { "on Older",      on (2), note ("Up") },
                { "back on b.hex", on (1), note ("Up") },
                { "back on a.hex", on (0), note ("Return") },
            });
            EXPECT_EQ (window->runModally(), home / "a.hex");
            EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
            EXPECT_EQ (seen, juce::StringArray ({ "a.hex", "b.hex", "b.hex", "b.hex", "a.hex" })) << seen.joinIntoString ("|");
        }

        {
            // Up goes to the first row, Page Down to the last, the folder; Return opens it;
            // Down to its file, Return.
            auto window = open();
            auto* list = ModalSteps::listOf (*window);
            ModalSteps steps ({
                { "chooser up", [&] { return readyForKeys (*window, 3); },        [] { ModalSteps::press ({ "Up" }); } },
                { "on a.hex",   [&] { return list->isRowSelected (0) && keysInNameBox (*window); },           [] { ModalSteps::press ({ "Next" }); } },
                { "on Older",   [&] { return list->isRowSelected (2) && keysInNameBox (*window); },           [] { ModalSteps::press ({ "Return" }); } },
                { "in Older",   [&] { return lists (*window, home / "Older", 1) && keysInNameBox (*window); }, [] { ModalSteps::press ({ "Down" }); } },
                { "on older.hex", [&] { return list->isRowSelected (0) && window->getNameBox()->getText() == "older.hex" && keysInNameBox (*window); },
                                                                                   [] { ModalSteps::press ({ "Return" }); } },
            });
            EXPECT_EQ (window->runModally(), home / "Older/older.hex");
            EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
        }

        {
            // Letters typed after the arrows go into the name box, and Return takes the
            // name typed.
            auto window = open();
            auto* list = ModalSteps::listOf (*window);
            auto* nameBox = window->getNameBox();
            ModalSteps steps ({
                { "chooser up", [&] { return readyForKeys (*window, 3); },                         [] { ModalSteps::press ({ "Down" }); } },
                { "on a.hex",   [&] { return list->isRowSelected (0) && nameBox->getText() == "a.hex" && ModalSteps::keysGoTo (*nameBox); },
                                                                                                    [] { ModalSteps::press ({ "BackSpace", "BackSpace", "BackSpace",
                                                                                                                             "BackSpace", "BackSpace" });
                                                                                                         ModalSteps::type ("b.hex"); } },
                { "b.hex typed", [&] { return nameBox->getText() == "b.hex" && ModalSteps::keysGoTo (*nameBox); },                     [] { ModalSteps::press ({ "Return" }); } },
            });
            EXPECT_EQ (window->runModally(), home / "b.hex");
            EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
        }
    }

    TEST_F (FileChooserWindowTest, TabMovesThroughThePartsAndBackToTheNameBox)
    {
        ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
        makeFiles();

        auto window = FileChooserWindow::forRequest (FileChooserWindow::Mode::saveFile, "Save", home / "show.vorlet", "*.vorlet");
        auto* nameBox = window->getNameBox();
        auto* list = ModalSteps::listOf (*window);

        // The part that holds the focus, by name.
        auto part = [&]() -> juce::String
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (focused == nullptr)                                 return "nothing";
            if (focused == nameBox)                                 return "name box";
            if (focused == list || list->isParentOf (focused))      return "list";
            if (auto* button = dynamic_cast<juce::Button*> (focused))
                return button->getButtonText().isNotEmpty() ? button->getButtonText() : juce::String ("up button");
            for (auto* c = focused; c != nullptr; c = c->getParentComponent())
                if (dynamic_cast<juce::ComboBox*> (c) != nullptr)
                    return "path box";
            return "other";
        };

        // Each Tab once the focus has moved from where the last one found it; back in the
        // name box, Escape (the steps left are never due).
        juce::StringArray visited;
        bool escaped = false;
        std::vector<ModalSteps::Step> script {
            { "chooser up", [&] { return readyForKeys (*window, 1); }, [&] { visited.add (part()); ModalSteps::press ({ "Tab" }); } },
        };
        for (int i = 0; i < 8; ++i)
            script.push_back ({ "Tab " + juce::String (i + 1),
                                [&] { return ! escaped && part() != visited[visited.size() - 1] && ProcessDisplay::hasKeyboardFocus (*window); },
                                [&] { visited.add (part());
                                      escaped = visited[visited.size() - 1] == "name box";
                                      ModalSteps::press ({ escaped ? "Escape" : "Tab" }); } });

        ModalSteps steps (std::move (script), 20000);
        EXPECT_EQ (window->runModally(), juce::File());
        EXPECT_FALSE (steps.deadlinePassed()) << "waiting for: " << steps.waitingFor() << " after " << visited.joinIntoString (", ").toStdString();

        // The path box, the list and the buttons each had the focus on the way round.
        for (auto name : { "path box", "list", "New Folder", "Cancel", "Save" })
            EXPECT_TRUE (visited.contains (name)) << name << " in " << visited.joinIntoString (", ");
        EXPECT_EQ (visited[0], "name box");
        EXPECT_EQ (visited[visited.size() - 1], "name box") << "round to the name box: " << visited.joinIntoString (", ");
    }
}
