// A link whose address is set but which the desktop cannot open (no browser installed:
// xdg-open ends with status 3) says so, with the address ready to copy.

#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "tests/platform/StubPrograms.h"

#include "platform/Launcher.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/WebPageLink.h"

namespace
{
    using namespace vorlet::test;

    const juce::Identifier pageSetting { "DocumentationPageUrl" };
    const juce::String address { "https://docs.example.org/manual?page=intro&lang=en" };

    /** xdg-open as it behaves on a machine without a browser. */
    void addOpenerWithoutBrowser (StubPrograms& stubs)
    {
        stubs.add ("xdg-open", "echo 'xdg-open: no method available for opening' >&2\nexit 3");
    }

    juce::AlertWindow* openAlertWindow()
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return box;
        return nullptr;
    }

    class WebPageLinkTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            vorlet::Launcher::setCurrent (nullptr);   // the real one: xdg-open, from PATH
        }

        void TearDown() override
        {
            // The opener's watching thread has handed over its outcome; it ends with it.
            vorlet::Launcher::setCurrent (nullptr);
            VorletTest::TearDown();
        }

        StubPrograms stubs;
    };
}

TEST_F (WebPageLinkTest, AnOpenerThatFailsOrCannotStartShowsWhyAndTheAddress)
{
    ScriptedPrompts prompts;
    addOpenerWithoutBrowser (stubs);

    WebPageLink::open ("Documentation Page", pageSetting, address);
    ASSERT_TRUE (pumpUntil ([&] { return prompts.messages().size() == 1; }, 20000));
    auto shown = prompts.messages()[0];
    EXPECT_EQ (shown.title, "Documentation Page Could Not Be Opened");
    EXPECT_TRUE (shown.text.startsWith ("The documentation page could not be opened: xdg-open")) << shown.text;
    EXPECT_TRUE (shown.text.contains ("no browser")) << shown.text;
    EXPECT_TRUE (shown.text.contains ("exit status 3")) << shown.text;
    EXPECT_TRUE (shown.text.endsWith ("\n\n" + address)) << shown.text;

    // No opener at all on PATH: the same message, for the start that failed.
    prompts.clear();
    {
        ScopedEnvironment environment;
        environment.set ("PATH", stubs.folder().getChildFile ("nothing-here").getFullPathName().toStdString());
        WebPageLink::open ("Documentation Page", pageSetting, address);
    }
    ASSERT_EQ (prompts.messages().size(), 1u);
    shown = prompts.messages()[0];
    EXPECT_EQ (shown.title, "Documentation Page Could Not Be Opened");
    EXPECT_TRUE (shown.text.contains ("could not be started")) << shown.text;
    EXPECT_TRUE (shown.text.endsWith ("\n\n" + address)) << shown.text;
}

TEST_F (WebPageLinkTest, TheMessageOnARealScreenHoldsTheAddressSelectedForCtrlC)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    ScopedVorletLook look (1);
    addOpenerWithoutBrowser (stubs);
    juce::SystemClipboard::copyTextToClipboard ("before");

    WebPageLink::open ("Documentation Page", pageSetting, address);

    juce::Component::SafePointer<juce::AlertWindow> box;
    ASSERT_TRUE (pumpUntil ([&]
    {
        box = openAlertWindow();
        return box != nullptr && ProcessDisplay::isOnScreen (*box);
    }, 20000));
    EXPECT_EQ (box->getName(), "Documentation Page Could Not Be Opened");

    auto* field = box->getTextEditor (vorlet::UserPrompts::copyableFieldName);
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), address);
    EXPECT_TRUE (field->isReadOnly());
    ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false) && ProcessDisplay::hasKeyboardFocus (*box); }));
    EXPECT_EQ (field->getHighlightedText(), address);

    // The selected address reads on its selection in both themes.
    for (int theme : { 1, 0 })
    {
        look.setTheme (theme);
        const auto image = box->createComponentSnapshot (box->getLocalBounds());
        saveSnapshot (image, theme == 1 ? "link-not-opened-light" : "link-not-opened-dark");

        juce::Colour selection;
        EXPECT_GE (selectedTextContrast (image, *box, *field, &selection), 4.5) << theme;
        EXPECT_EQ (selection, getThemeColour (42)) << theme;
    }

    // The user's keys: Ctrl+C copies the address, Return closes the box.
    ChildProcess::run ({ "xdotool", "key", "ctrl+c" });
    EXPECT_TRUE (pumpUntil ([&]
    {
        return juce::SystemClipboard::getTextFromClipboard() == address;
    }));

    ChildProcess::run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (pumpUntil ([&]
    {
        return box == nullptr;
    }));

    if (box != nullptr)
        delete box.getComponent();
}
