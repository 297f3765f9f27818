// The program's own file chooser on a display of the test's own: where the keyboard
// focus goes when it opens, what it selects, and the file it names.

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
}
