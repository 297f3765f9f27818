/*
 * Draws a titled card and slides numbered pages through it. showPage() looks the number up in the
 * table, posts a command to the outgoing and incoming page and leaves their movement to the
 * animator, while resized() places what is not sliding. The overlay shares the page area and is
 * dropped at the start of every showPage() call.
 */
#include "ui/toolkit/WizardComponent.h"

#include "ui/toolkit/ThemeColours.h"

WizardComponent::WizardComponent (const juce::String& wizardTitle, const juce::String& wizardIcon)
    : title (wizardTitle), iconName (wizardIcon)
{
    resized();
}

WizardComponent::~WizardComponent()
{
    // False stops the slides where they are, without moving pages to their end positions.
    animator.cancelAllAnimations (false);

    // Pages and an overlay held elsewhere survive the wizard: they must not keep it as parent.
    removeAllChildren();
}

juce::Rectangle<int> WizardComponent::getPageArea() const noexcept
{
    const int W = getWidth(), H = getHeight();
    // The title strip is 23 high, less on a very low card. At 400 x 300 the page area is x 24, y
    // 47, 352 x 229.
    const int hh = juce::jmin (juce::jmax (0, H - 16), 23);
    return { 24, 24 + hh, juce::jmax (0, W - 48), juce::jmax (0, H - 16 - hh - 32) };
}

void WizardComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));

    const int W = getWidth(), H = getHeight();
    drawPanelBackground (g, { 8, 8, juce::jmax (0, W - 16), juce::jmax (0, H - 16) }, true, title, iconName);
}

void WizardComponent::resized()
{
    const auto area = getPageArea();

    // A sliding page is left to the animator, whose next step would override bounds set here.
    if (currentPage != nullptr && ! animator.isAnimating (currentPage.get()))
        currentPage->setBounds (area);

    if (overlay != nullptr)
        overlay->setBounds (area);
}

void WizardComponent::releaseOverlay()
{
    if (overlay != nullptr)
    {
        removeChildComponent (overlay.get());
        overlay.reset();
    }
}

void WizardComponent::showOverlay()
{
    releaseOverlay();
    overlay = createOverlay();

    if (overlay != nullptr)
        addAndMakeVisible (*overlay);

    resized();
}

void WizardComponent::showPage (int pageNumber)
{
    releaseOverlay();
    resized();

    auto found = pages.find (pageNumber);
    // An unknown number or null entry keeps the current page, though the overlay is already gone.
    if (found == pages.end() || found->second == nullptr)
        return;

    if (found->second == currentPage)
    {
        resized();
        return;
    }

    previousPage = currentPage;
    currentPage = found->second;

    if (previousPage != nullptr)
        previousPage->postCommandMessage (0);
    currentPage->postCommandMessage (1);

    const auto area = getPageArea();
    addAndMakeVisible (*currentPage);

    if (previousPage == nullptr)
    {
        currentPage->setBounds (area);
        return;
    }

    // At width 400 the new page moves from x 424 to 24 and the old one from 24 to -376: both
    // travel 400 at the same even speed, so their gap stays constant.
    currentPage->setBounds (area.withX (getWidth() + 24));
    animator.animateComponent (currentPage.get(), area, 1.0f, slideMilliseconds, true, 1.0, 1.0);
    animator.animateComponent (previousPage.get(), area.withX (24 - getWidth()), 1.0f, slideMilliseconds, true, 1.0, 1.0);
}
