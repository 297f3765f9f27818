/*
 * Drives the glove network wizard through its pages with a scripted glove kind in place of a real
 * search and configuration. The pages are keyed 0 to 4: begin, scan results, connection type,
 * router details and completion; choosing the glove's own network skips page 3. Most tests call
 * the buttons' handlers directly and look at the result at once, while one sends real mouse and
 * key input to a window on a virtual display. The fixture's recorded settings show what the pages
 * load and store, and other tests compare pixels, save snapshots or check the opener.
 */
#include "SetupTestSupport.h"

#include "devices/ConnectionWatcher.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <gtest/gtest.h>

using namespace vorlet::test;

namespace
{
    /** A glove kind played by the test: the search finds what the test says, at once. */
    class ScriptedKind : public GloveNetworkSetupComponent
    {
    public:
        ScriptedKind (bool fiveGHz, bool magnetometer) : fiveGHzWiFi (fiveGHz), magnetometerOption (magnetometer) {}

        void checkForConnectedGloves() override
        {
            ++searches;
            // Reports the results within the call, so a test can look at the results page as soon
            // as the button's handler returns. Change found before a search to script its outcome.
            showScanResults (found);
        }

        void configureGloves() override
        {
            // Keeps a copy of what the wizard held when the configuration started, so later edits
            // do not alter the record. The size of the list also shows how often it was started.
            configuredWith.push_back ({ connectionMode, ssid, password });
            // The last argument is the network name that the completion page puts into its
            // instructions after a success.
            showCompletion (succeed, succeed ? "Gloves succesfully configured!" : "It failed", "Net");
        }

        bool hasMagnetometerOption() override   { return magnetometerOption; }
        bool usesFiveGHzWiFi() override         { return fiveGHzWiFi; }

        struct Run { int mode; juce::String ssid, password; };

        juce::StringArray found;
        bool succeed = true;
        int searches = 0;
        std::vector<Run> configuredWith;
        const bool fiveGHzWiFi, magnetometerOption;
    };

    struct Access : WizardComponent
    {
        static juce::Component* current (WizardComponent& w)          { return static_cast<Access&> (w).currentPage.get(); }
        static juce::Component* page (WizardComponent& w, int key)    { return static_cast<Access&> (w).pages[key].get(); }
    };

    // The page stored under key must really be a Page, since the result of the cast is
    // dereferenced without a check.
    template <class Page>
    Page& page (WizardComponent& w, int key)   { return *dynamic_cast<Page*> (Access::page (w, key)); }

    // Compares identity, not visibility: it is true as soon as the page becomes the current one,
    // even if it is still sliding into place.
    bool showing (WizardComponent& w, int key)  { return Access::current (w) == Access::page (w, key); }

    using Begin = ConfigScreens::BeginComponent;
    using Results = ConfigScreens::GloveScanResultsComponent;
    using Choice = ConfigScreens::ConnectionTypeSelectionComponent;
    using Details = ConfigScreens::NetworkDetailsComponent;
    using Completion = ConfigScreens::ProcessCompletionComponent;

    class NetworkSetupPagesTest : public VorletTest
    {
    protected:
        // Built before the test body runs, so the settings are in place before a wizard is created
        // there.
        RecordedSettings settings;
    };

    //==============================================================================
    TEST_F (NetworkSetupPagesTest, NoGloveOffersOnlyScanAgainAndAGloveNetworkSkipsTheRouterPage)
    {
        ScopedVorletLook look (0);
        ScriptedKind wizard (true, false);
        EXPECT_EQ (wizard.getWidth(), 580);
        EXPECT_EQ (wizard.getHeight(), 400);
        EXPECT_TRUE (showing (wizard, 0));

        // Calling the handler directly needs no window or mouse. The found list is still empty, so
        // this first search gives the error text and hides the list and the continue button.
        page<Begin> (wizard, 0).okButton.onClick();
        EXPECT_EQ (wizard.searches, 1);
        auto& results = page<Results> (wizard, 1);
        EXPECT_TRUE (showing (wizard, 1));
        EXPECT_FALSE (results.glovesFound);
        EXPECT_EQ (results.message.getText(),
                   "Error: No glove(s) found. Make sure the glove(s) are switched on and connected by USB");
        EXPECT_FALSE (results.continueButton.isVisible());
        EXPECT_FALSE (results.list.isVisible());
        EXPECT_TRUE (results.scanAgainButton.isVisible());

        // The second search reuses the same results page, so it must also undo what the failed one
        // left: the message, the hidden list and the hidden button.
        wizard.found = { "Pexa Glove Left [SN1]", "Pexa Glove Right [SN2]" };
        results.scanAgainButton.onClick();
        EXPECT_EQ (wizard.searches, 2);
        EXPECT_TRUE (results.glovesFound);
        EXPECT_EQ (results.message.getText(), "Gloves found:");
        EXPECT_TRUE (results.continueButton.isVisible());
        EXPECT_EQ (results.list.getNumRows(), 2);
        EXPECT_EQ (results.list.getBounds().getWidth(), 300);
        // The two buttons stand 10 pixels to either side of the page's middle, which leaves a gap
        // of 20 between them.
        EXPECT_EQ (results.scanAgainButton.getRight(), results.getWidth() / 2 - 10);
        EXPECT_EQ (results.continueButton.getX(), results.getWidth() / 2 + 10);

        results.continueButton.onClick();
        EXPECT_TRUE (showing (wizard, 2));
        // This choice needs no name or password, so the configuration starts at once with mode 1
        // and ends on the completion page.
        page<Choice> (wizard, 2).gloveNetworkButton.onClick();
        ASSERT_EQ (wizard.configuredWith.size(), 1u);
        EXPECT_EQ (wizard.configuredWith[0].mode, 1);
        EXPECT_TRUE (showing (wizard, 4)) << "page 3 is skipped";
    }

    TEST_F (NetworkSetupPagesTest, SettingsAreWrittenBackOnceAndTheMagnetometerRowOnlyForHalvoBoards)
    {
        ScopedVorletLook look (0);
        settings.set ("HalvoConfigRouterRegion", 3);
        settings.set ("HalvoGloveEnableMagnetometer", 0);
        {
            ScriptedKind vantorLike (true, false);
            pump (100);
            // Comparing the whole list also checks the count: loading the stored region writes it
            // back exactly once.
            EXPECT_EQ (settings.writesOf ("HalvoConfigRouterRegion"), std::vector<juce::var> { 3 });
            // The magnetometer setting is loaded and written back even for a kind that hides its
            // row.
            EXPECT_EQ (settings.writesOf ("HalvoGloveEnableMagnetometer"), std::vector<juce::var> { 0 });

            auto& choice = page<Choice> (vantorLike, 2);
            // Setting the size runs the layout, and the exact bounds checked below hold for this
            // size.
            choice.setSize (532, 340);
            EXPECT_FALSE (choice.magnetometerLabel.isVisible());
            EXPECT_FALSE (choice.magnetometerBox.isVisible());
            EXPECT_TRUE (choice.magnetometerBox.getBounds().isEmpty()) << "takes no place";
            EXPECT_TRUE (choice.routerDescription.getText().contains ("5GHz"));
            EXPECT_EQ (choice.gloveNetworkButton.getBounds(), juce::Rectangle<int> (80, 70, 80, 80));
            EXPECT_EQ (choice.routerButton.getBounds(), juce::Rectangle<int> (80, 170, 80, 80));
            // The rows start 100 pixels apart, at 70, 170 and 270, and the region box begins where
            // its label ends: 80 + 120 = 200.
            EXPECT_EQ (choice.regionLabel.getBounds(), juce::Rectangle<int> (80, 270, 120, 20));
            EXPECT_EQ (choice.regionBox.getBounds(), juce::Rectangle<int> (200, 270, 80, 20));

            // The synchronous notification runs the change handler before the call returns, so the
            // stored value can be read on the next line.
            choice.regionBox.setSelectedId (1, juce::sendNotificationSync);
            EXPECT_EQ (settings.values["HalvoConfigRouterRegion"], juce::var (1));
        }
        // Drops the first wizard's writes. That wizard is already gone with its scope, so what is
        // recorded from here on comes from the second one.
        settings.writes.clear();
        settings.set ("HalvoConfigRouterRegion", 4);
        {
            ScriptedKind halvoLike (false, true);
            pump (100);
            // A combo box reports id 0 when nothing is selected, so the stored 4 turns into a
            // single write of 0.
            EXPECT_EQ (settings.writesOf ("HalvoConfigRouterRegion"), std::vector<juce::var> { 0 })
                << "a region outside 1-3 selects nothing, and nothing is stored back";
            auto& choice = page<Choice> (halvoLike, 2);
            choice.setSize (532, 340);
            EXPECT_TRUE (choice.magnetometerBox.isVisible());
            EXPECT_EQ (choice.magnetometerBox.getY(), 300);
            // The region is stored as an item id counted from 1, the magnetometer as an item index
            // counted from 0, so a stored 0 here selects the first entry.
            EXPECT_EQ (choice.magnetometerBox.getSelectedItemIndex(), 0);
            EXPECT_FALSE (choice.routerDescription.getText().contains ("5GHz"));
            choice.magnetometerBox.setSelectedItemIndex (1, juce::sendNotificationSync);
            EXPECT_EQ (settings.values["HalvoGloveEnableMagnetometer"], juce::var (1));
        }
    }

    TEST_F (NetworkSetupPagesTest, TheRouterPageLoadsTheStoredNameWhenShownAndKeepsTypingOverAResize)
    {
        ScopedVorletLook look (0);
        settings.set ("HalvoConfigRouterName", "Stored Net");
        ScriptedKind wizard (true, false);
        wizard.found = { "Pexa Glove Left [SN1]" };
        page<Begin> (wizard, 0).okButton.onClick();
        page<Results> (wizard, 1).continueButton.onClick();
        // The router button only sets the mode and moves on; the configuration waits for the
        // button on the details page.
        page<Choice> (wizard, 2).routerButton.onClick();
        EXPECT_EQ (wizard.connectionMode, 2);
        EXPECT_TRUE (showing (wizard, 3));

        auto& details = page<Details> (wizard, 3);
        EXPECT_EQ (details.ssidBox.getText(), "Stored Net");
        EXPECT_EQ (details.passwordBox.getPasswordCharacter(), (juce::juce_wchar) 0x2022);

        // Set without a change message, the text exists only in the box, so a layout that loaded
        // the stored name again would lose it.
        details.ssidBox.setText ("Typed Net", false);
        wizard.setSize (700, 500);
        details.setSize (600, 420);
        EXPECT_EQ (details.ssidBox.getText(), "Typed Net") << "a layout keeps what was typed";
        EXPECT_TRUE (settings.writesOf ("HalvoConfigRouterName").empty());

        // An empty password is passed on as it is and does not stop the configuration.
        details.passwordBox.setText ("", false);
        details.configureButton.onClick();
        // The name is stored by the configure button here, because the box never had keyboard
        // focus to lose.
        EXPECT_EQ (settings.writesOf ("HalvoConfigRouterName"), std::vector<juce::var> { "Typed Net" });
        ASSERT_EQ (wizard.configuredWith.size(), 1u);
        EXPECT_EQ (wizard.configuredWith[0].mode, 2);
        EXPECT_EQ (wizard.configuredWith[0].ssid, "Typed Net");
        EXPECT_EQ (wizard.configuredWith[0].password, "");
        EXPECT_FALSE (settings.values.count ("Password"));
    }

    TEST_F (NetworkSetupPagesTest, RestartThenSuccessShowsTheInstructionsOnceInTheKindsWording)
    {
        ScopedVorletLook look (0);
        for (const bool fiveGHz : { true, false })
        {
            ScriptedKind wizard (fiveGHz, ! fiveGHz);
            wizard.succeed = false;
            // Goes straight to the completion page, which can be shown from any page, without
            // clicking through the others.
            wizard.configureGloves();

            // The same page object serves both outcomes, so this reference stays in use after the
            // restart and the success must replace everything the failure set.
            auto& done = page<Completion> (wizard, 4);
            EXPECT_FALSE (done.succeeded);
            EXPECT_EQ (done.message.getText(), "It failed");
            EXPECT_EQ (done.button.getButtonText(), "Restart");
            EXPECT_FALSE (done.instructions.isVisible());
            EXPECT_TRUE (done.instructions.getText().isEmpty());

            done.button.onClick();
            EXPECT_TRUE (showing (wizard, 0));

            wizard.succeed = true;
            wizard.configureGloves();
            EXPECT_EQ (done.button.getButtonText(), "OK");
            EXPECT_TRUE (done.instructions.isVisible());
            const auto text = done.instructions.getText();
            // Comparing the full text would show instructions that were appended twice. "Net" is
            // the name given to showCompletion, and only the third step differs between the kinds.
            EXPECT_EQ (text, juce::String ("How to connect your gloves...\n\n"
                                           "1. Disconnect the USB cable between the computer and glove(s)\n"
                                           "2. Connect your computer to the following Wi-Fi network...\n\nNet\n\n")
                             + (fiveGHz ? "3. The LEDs" : "3. The white light")
                             + " on the glove(s) should turn solid when the glove is connected to the network\n"
                               "4. Add a Pexa Glove device to Vorlet or click the Wi-Fi/USB icon on an existing device to connect");
        }
    }

    //==============================================================================
    TEST_F (NetworkSetupPagesTest, ListOutlineSelectedRowAndOverlayInBothThemes)
    {
        ScopedVorletLook look (0);
        ScriptedKind wizard (true, false);
        wizard.found = { "Pexa Glove Left [SN1]", "Pexa Glove Right [SN2]", "Pexa Glove Left [SN3]" };
        wizard.checkForConnectedGloves();
        auto& results = page<Results> (wizard, 1);
        results.list.selectRow (1);

        for (const int theme : { 0, 1 })
        {
            const auto image = renderSnapshot (results, 532, 313, theme);
            saveSnapshot (image, theme == 1 ? "network-setup-list-light" : "network-setup-list-dark");
            const auto list = results.list.getBounds();
            // The outline lies one pixel outside the list's own bounds, so it is read from the
            // page's image just left of the list.
            const auto outline = image.getPixelAt (list.getX() - 1, list.getCentreY());
            EXPECT_EQ (outline, getThemeColour (41, 20)) << "theme " << theme;
            const int rowHeight = results.list.getRowHeight();
            // Aims at the middle of row 1, the second one: with a row height of 20 that would be
            // 20 + 10 = 30 pixels below the list's top. Three pixels in from the right edge keeps
            // it clear of the row's text.
            const auto selected = image.getPixelAt (list.getRight() - 3, list.getY() + rowHeight + rowHeight / 2);
            EXPECT_EQ (selected, getThemeColour (theme == 1 ? 28 : 35)) << "theme " << theme;
        }

        ConfigScreens::ScanningComponent overlay;
        const auto shaded = renderSnapshot (overlay, 200, 200, 0, 1.0f, juce::Colours::white);
        const auto pixel = shaded.getPixelAt (5, 5);
        // Half-covering black over white leaves 255 / 2, about 0x7f in each channel; the tolerance
        // of 1 allows for rounding. Equal red and blue show that the shade has no tint.
        EXPECT_NEAR (pixel.getRed(), 0x7f, 1);
        EXPECT_EQ (pixel.getRed(), pixel.getBlue());
    }

    TEST_F (NetworkSetupPagesTest, PagesInBothThemes)
    {
        ScopedVorletLook look (0);
        for (const int theme : { 0, 1 })
        {
            const juce::String suffix = theme == 1 ? "-light" : "-dark";
            ScriptedKind wizard (true, false);
            // Waits until the slide between pages is over before it draws, or the image would show
            // two pages halfway. The test compares nothing: it leaves one image per page and theme
            // to look at.
            auto shot = [&] (const juce::String& name)
            {
                pump (WizardComponent::slideMilliseconds + 150);
                saveSnapshot (renderSnapshot (wizard, 580, 400, theme), "network-setup-" + name + suffix);
            };
            shot ("begin");
            wizard.found = { "Pexa Glove Left [SN1]", "Pexa Glove Right [SN2]" };
            wizard.showOverlay();
            shot ("scanning");
            wizard.checkForConnectedGloves();
            shot ("found");
            wizard.showPage (2);
            shot ("network-type");
            wizard.showNetworkDetails();
            shot ("router");
            wizard.configureGloves();
            shot ("done");
        }
    }

    //==============================================================================
    TEST_F (NetworkSetupPagesTest, TheUserTypesTheRouterDetailsInARealWindow)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ScopedVorletLook look (0);

        auto* wizard = new ScriptedKind (true, false);
        wizard->found = { "Pexa Glove Left [SN1]" };
        // The safe pointer turns null when the window is deleted, which is how the end of the test
        // sees it close. The plain wizard pointer must not be used after that.
        juce::Component::SafePointer<juce::Component> window (DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(),
            GloveNetworkSetupComponent::windowTitle, wizard));
        // The clicks need real screen positions, so the window has to be on the display first.
        ASSERT_TRUE (pumpUntil ([&] { return wizard->isShowing() && wizard->getPeer() != nullptr; }));

        auto click = [] (juce::Component& c)
        {
            const auto p = c.getScreenBounds().getCentre();
            ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
        };
        // A page counts as current before its slide has ended. A click sent earlier would aim at a
        // button that is still moving and could miss it.
        auto settle = [] { pump (WizardComponent::slideMilliseconds + 200); };

        click (page<Begin> (*wizard, 0).okButton);
        ASSERT_TRUE (pumpUntil ([&] { return showing (*wizard, 1); }));
        settle();
        click (page<Results> (*wizard, 1).continueButton);
        ASSERT_TRUE (pumpUntil ([&] { return showing (*wizard, 2); }));
        settle();
        click (page<Choice> (*wizard, 2).routerButton);
        ASSERT_TRUE (pumpUntil ([&] { return showing (*wizard, 3); }));
        settle();

        auto& details = page<Details> (*wizard, 3);
        click (details.ssidBox);
        // Keys sent by xdotool go to whichever window has the display's focus, so both the box
        // inside the wizard and the window itself must have it before typing starts.
        ASSERT_TRUE (pumpUntil ([&]
        {
            return details.ssidBox.hasKeyboardFocus (true) && ProcessDisplay::hasKeyboardFocus (*wizard->getTopLevelComponent());
        }));
        // The quotation marks check that the name reaches the settings and the configuration
        // unchanged.
        ChildProcess::run ({ "xdotool", "type", "--delay", "20", "Home \"Net\"" });
        ASSERT_TRUE (pumpUntil ([&] { return details.ssidBox.getText() == "Home \"Net\""; }));
        // Besides preparing the password, this click takes the focus from the name box, and that
        // alone must store the name, before the configure button is used.
        click (details.passwordBox);
        ASSERT_TRUE (pumpUntil ([&] { return details.passwordBox.hasKeyboardFocus (true); }));
        // The editor reports its lost focus through a posted message.
        EXPECT_TRUE (pumpUntil ([&] { return settings.values["HalvoConfigRouterName"] == juce::var ("Home \"Net\""); }))
            << "stored when the box lost focus";
        ChildProcess::run ({ "xdotool", "type", "--delay", "20", "s3cret" });
        ASSERT_TRUE (pumpUntil ([&] { return details.passwordBox.getText() == "s3cret"; }));
        pump (100);
        saveSnapshot (wizard->createComponentSnapshot (wizard->getLocalBounds()), "network-setup-window-router");

        click (details.configureButton);
        ASSERT_TRUE (pumpUntil ([&] { return showing (*wizard, 4); }));
        ASSERT_EQ (wizard->configuredWith.size(), 1u);
        EXPECT_EQ (wizard->configuredWith[0].ssid, "Home \"Net\"");
        EXPECT_EQ (wizard->configuredWith[0].password, "s3cret");
        settle();

        click (page<Completion> (*wizard, 4).button);
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; })) << "OK closes the window";
    }

    TEST_F (NetworkSetupPagesTest, TheOpenerPicksTheKindAndRaisesTheSetUpFlag)
    {
        // The flag is global, so it is put into a known state first; another test could have left
        // it set.
        gloveSetupScreenOpen = false;
        juce::Component::SafePointer<juce::Component> window (openGloveNetworkSetupWindow ("HalvoGloveDevice"));
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (gloveSetupScreenOpen.load());
        auto* dialog = dynamic_cast<juce::DialogWindow*> (window.getComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Pexa Glove Network Setup");
        auto* wizard = dynamic_cast<GloveNetworkSetupComponent*> (dialog->getContentComponent());
        ASSERT_NE (wizard, nullptr);
        EXPECT_TRUE (wizard->hasMagnetometerOption());
        EXPECT_FALSE (wizard->usesFiveGHzWiFi());
        // Deleting the window, not pressing a button, must lower the flag. The safe pointer is
        // null afterwards and can take the second window.
        delete window.getComponent();
        EXPECT_FALSE (gloveSetupScreenOpen.load());

        // The other device name must give the opposite answers to both questions, so the two kinds
        // cannot be mixed up unnoticed.
        window = openGloveNetworkSetupWindow ("PexaGloveV2Device");
        wizard = dynamic_cast<GloveNetworkSetupComponent*> (dynamic_cast<juce::DialogWindow*> (window.getComponent())->getContentComponent());
        EXPECT_TRUE (wizard->usesFiveGHzWiFi());
        EXPECT_FALSE (wizard->hasMagnetometerOption());
        delete window.getComponent();
        EXPECT_FALSE (gloveSetupScreenOpen.load());
    }
}
