#include "support/TestSupport.h"
#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"

#include "app/ApplicationSettings.h"
#include "app/EndUserLicenseAgreementComponent.h"
#include "app/VorletApplication.h"
#include "ui/toolkit/ThemeColours.h"


using namespace vorlet::test;

namespace
{
    class AgreementTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
        }

        void TearDown() override
        {
            settings.reset();
            VorletTest::TearDown();
        }

        bool agreed() const { return settings->getProperties().getBoolValue (SettingsKeys::AgreedToEULA, false); }

        /** Opens the screen in a dialog that reports its result. */
        int runInDialog (std::function<void (EndUserLicenseAgreementComponent&)> press)
        {
            auto* screen = new EndUserLicenseAgreementComponent();
            juce::DialogWindow::LaunchOptions options;
            options.content.setOwned (screen);
            options.dialogTitle = VorletApplication::agreementTitle;
            auto* dialog = options.launchAsync();

            int result = -1;
            juce::ModalComponentManager::getInstance()->attachCallback (dialog,
                juce::ModalCallbackFunction::create ([&] (int r) { result = r; }));
            press (*screen);
            pumpUntil ([&] { return result >= 0; });
            return result;
        }

        std::unique_ptr<ApplicationSettings> settings;
    };
}

TEST_F (AgreementTest, TheScreenIsLaidOutOnItsMarginsAndShrinksToNothingWithoutFailing)
{
    EndUserLicenseAgreementComponent screen;
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 0, 660, 470));
    EXPECT_EQ (screen.titleLabel.getBounds(), juce::Rectangle<int> (30, 30, 600, 20));
    EXPECT_EQ (screen.introLabel.getBounds(), juce::Rectangle<int> (30, 60, 600, 20));
    EXPECT_EQ (screen.agreementText.getBounds(), juce::Rectangle<int> (30, 100, 600, 290));
    EXPECT_EQ (screen.quitButton.getBounds(), juce::Rectangle<int> (30, 410, 80, 30));
    EXPECT_EQ (screen.agreeButton.getBounds(), juce::Rectangle<int> (550, 410, 80, 30));
    EXPECT_EQ (screen.titleLabel.getText(), "Welcome to Vorlet");
    EXPECT_TRUE (screen.agreementText.isReadOnly());
    EXPECT_TRUE (screen.agreementText.getText().contains ("END USER LICENSE AGREEMENT"));

    for (auto size : { juce::Point<int> (59, 470), juce::Point<int> (660, 40), juce::Point<int> (0, 0) })
    {
        screen.setSize (size.x, size.y);
        for (auto* child : screen.getChildren())
        {
            if (size.x < 60) { EXPECT_EQ (child->getWidth(), 0) << size.toString(); }
            if (size.y < 60) { EXPECT_EQ (child->getHeight(), 0) << size.toString(); }
            EXPECT_GE (child->getX(), 0);
        }
    }

    // Between: the button row comes first, then the title, the intro, the text.
    screen.setSize (400, 130);
    EXPECT_EQ (screen.agreeButton.getBounds(), juce::Rectangle<int> (290, 70, 80, 30));
    EXPECT_EQ (screen.titleLabel.getBounds(), juce::Rectangle<int> (30, 30, 340, 20));
    EXPECT_EQ (screen.introLabel.getBounds(), juce::Rectangle<int> (30, 60, 340, 10));
    EXPECT_EQ (screen.agreementText.getHeight(), 0);
}

TEST_F (AgreementTest, AgreeStoresTheSettingAndEndsWithOneQuitEndsWithZeroAndStoresNothing)
{
    EXPECT_EQ (runInDialog ([] (auto& s) { s.quitButton.triggerClick(); }), 0);
    EXPECT_FALSE (agreed());

    EXPECT_EQ (runInDialog ([] (auto& s) { s.agreeButton.triggerClick(); }), 1);
    EXPECT_TRUE (agreed());
}

TEST_F (AgreementTest, ASnapshotShowsTheScreenInTheThemesColoursInBothThemes)
{
    ScopedVorletLook look (0);
    EndUserLicenseAgreementComponent screen;

    for (int theme : { 0, 1, 0 })
    {
        look.setTheme (theme);
        repaintComponentTree (&screen);
        const auto image = renderSnapshot (screen, 660, 470, theme);

        // The screen's fill outside the panel (the welcome window's), the panel, and the
        // text box's own fill.
        EXPECT_EQ (image.getPixelAt (3, 3), getThemeColour (25, 32)) << theme;
        EXPECT_EQ (image.getPixelAt (15, 400), getThemeColour (27, 33)) << theme;
        EXPECT_NE (image.getPixelAt (300, 250), image.getPixelAt (15, 400)) << "the agreement text box";
        EXPECT_EQ (screen.titleLabel.findColour (juce::Label::textColourId), getThemeColour (41, 20)) << theme;
        EXPECT_EQ (screen.introLabel.findColour (juce::Label::textColourId), getThemeColour (41, 20)) << theme;
        EXPECT_EQ (screen.titleLabel.getFont().getHeight(), 20.0f);

        // The agreement's text in the theme's text colour: its darkest pixel is dark in the
        // light theme, its brightest bright in the dark one.
        float darkest = 1.0f, brightest = 0.0f;
        for (int y = 110; y < 380; ++y)
            for (int x = 40; x < 600; ++x)
            {
                const auto b = image.getPixelAt (x, y).getBrightness();
                darkest = juce::jmin (darkest, b);
                brightest = juce::jmax (brightest, b);
            }
        if (theme == 1)
            EXPECT_LT (darkest, 0.25f);
        else
            EXPECT_GT (brightest, 0.9f);

        saveSnapshot (image, theme == 1 ? "agreement-light" : "agreement");
    }
}

TEST_F (AgreementTest, ClickingAgreeInTheRealWindowLetsTheProgramStart)
{
    // The pointer is moved for real: on a display of this process's own, taken before
    // anything asks for the desktop.
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    // The dialog (660 x 470 and its title bar) must fit for "Agree" to be clicked.
    VORLET_SKIP_UNLESS_SCREEN (680, 520);

    // Once the dialog is up, it goes to the bottom right corner, clear of anything else
    // on the screen; once the server shows it there, xdotool moves the pointer to the
    // middle of "Agree" and clicks. (A click sent as soon as JUCE has asked for the move
    // can reach the server first and land where the button was.)
    ChildProcess clicker;
    bool moved = false, clicked = false;
    CallbackTimer clickAgree ([&]
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        auto* screen = dialog != nullptr ? dynamic_cast<EndUserLicenseAgreementComponent*> (dialog->getContentComponent()) : nullptr;
        if (clicked || screen == nullptr || ! screen->isShowing())
            return;

        if (! moved)
        {
            moved = true;
            EXPECT_EQ (dialog->getName(), VorletApplication::agreementTitle);
            const auto corner = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getBottomRight();
            auto offset = screen->agreeButton.getScreenBounds().getCentre() - dialog->getPosition();
            dialog->setTopLeftPosition (corner - juce::Point<int> (100, 60) - offset);
            dialog->toFront (true);
            return;
        }

        if (! ProcessDisplay::isOnScreen (*dialog))
            return;

        clicked = true;
        const auto centre = screen->agreeButton.getScreenBounds().getCentre();
        clicker.start ({ "timeout", "20", "xdotool", "mousemove", "--sync", std::to_string (centre.x),
                         std::to_string (centre.y), "click", "1" }, true);
    });
    clickAgree.startTimer (100);

    // Should the click never arrive, the dialog still ends.
    CallbackTimer giveUp ([]
    {
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (-1);
    });
    giveUp.startTimer (30000);

    EXPECT_EQ (VorletApplication::showAgreementDialog(), 1);
    EXPECT_TRUE (agreed());

    std::string output;
    clicker.finish (output, 5000);
    EXPECT_EQ (output, "");
}
