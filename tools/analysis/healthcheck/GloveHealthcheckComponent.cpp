/*
 * Builds the health check wizard with its seven pages and opens it in a dialog window. The pages
 * share the wizard's results record and move from one to another through showPage(). All are
 * created up front and refer to both the wizard and the glove, so the destructor has to release
 * them in a set order.
 */
#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"

#include "model/ApplicationHooks.h"
#include "tools/analysis/healthcheck/BeginComponent.h"
#include "tools/analysis/healthcheck/ButtonTestComponent.h"
#include "tools/analysis/healthcheck/GloveAnalysisComponent.h"
#include "tools/analysis/healthcheck/GloveSelfTestComponent.h"
#include "tools/analysis/healthcheck/LEDTestComponent.h"
#include "tools/analysis/healthcheck/SaveResultsComponent.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/ThemedDialogWindow.h"

juce::String Healthcheck::readTesterName()
{
    return ApplicationHooks::getSetting (testerNameSetting, juce::String()).toString();
}

int Healthcheck::readTestType()
{
    // The setting may come back as a bool, a string or a number: true gives 1, "2" gives 2 and
    // "abc" gives 0. The result is not limited to the TestType values, so callers must allow for
    // others.
    const auto stored = ApplicationHooks::getSetting (testTypeSetting, (int) fullTest);

    if (stored.isBool())
        return (bool) stored ? 1 : 0;
    if (stored.isString())
        return stored.toString().getIntValue();   // leading digits; 0 when there are none
    return (int) stored;
}

//==============================================================================
GloveHealthcheckComponent::GloveHealthcheckComponent (Glove& g)
    : WizardComponent ({}, {}), glove (g), keepAlive (g.weak_from_this().lock())
{
    using namespace Healthcheck;

    // `glove` and `keepAlive` are already set here, and the map must be filled before showPage()
    // looks for the first page.
    pages[beginPage] = std::make_shared<BeginComponent> (*this);
    pages[flexSensorPage] = std::make_shared<GloveAnalysisComponent> (*this, glove);
    pages[ledPage] = std::make_shared<LEDTestComponent> (*this, glove);
    pages[buttonPage] = std::make_shared<ButtonTestComponent> (*this, glove);
    pages[vibrationMotorPage] = std::make_shared<VibrationMotorTestComponent> (*this, glove);
    pages[selfTestPage] = std::make_shared<GloveSelfTestComponent> (*this, glove);
    pages[saveResultsPage] = std::make_shared<SaveResultsComponent> (*this, glove);

    showPage (beginPage);
    setSize (900, 600);
}

GloveHealthcheckComponent::~GloveHealthcheckComponent()
{
    // The pages listen to the glove: they go before the reference that keeps it.
    animator.cancelAllAnimations (false);
    removeAllChildren();
    // These two share ownership with the map, so clearing the map alone would leave their pages
    // alive. They belong to the base class and would then outlast `keepAlive`, a member of this
    // class.
    currentPage.reset();
    previousPage.reset();
    pages.clear();
}

std::shared_ptr<juce::Component> GloveHealthcheckComponent::getPage (int key) const
{
    auto found = pages.find (key);
    return found != pages.end() ? found->second : nullptr;
}

//==============================================================================
juce::DialogWindow* openGloveHealthCheck (Glove& glove)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Glove Health Check";
    // The window takes ownership of the wizard and deletes it on closing.
    options.content.setOwned (new GloveHealthcheckComponent (glove));
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // The check runs on the glove: the window closes once the glove leaves its list.
    return ThemedDialogWindow::open (vorlet::PromptScope (nullptr, glove.getValueTree()), options, 25, 32);
}
