#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

/** Base of the step-by-step tools (network set-up, factory configuration, firmware
    update, health check): a titled card with numbered pages shown one at a time.

    The subclass fills `pages` and calls showPage(). A page change slides the new page in
    from the right and the old one out to the left. Pages learn that they are shown or
    hidden through command messages: postCommandMessage (1) when a page becomes the
    current one, postCommandMessage (0) when it stops being it (asynchronous, message
    thread). An overlay from createOverlay() can be laid over the page area until the
    next page change. Message thread only.
*/
class WizardComponent : public juce::Component
{
public:
    WizardComponent (const juce::String& title, const juce::String& iconName);
    ~WizardComponent() override;

    /** The overlay that showOverlay() lays over the page area; none by default. */
    virtual std::shared_ptr<juce::Component> createOverlay()   { return {}; }

    /** Drops the overlay; then, when the number is in the page table and not the current
        page, makes that page current (commands 0 and 1, slides). */
    void showPage (int pageNumber);

    /** Replaces the overlay with createOverlay()'s component, over the pages. */
    void showOverlay();

    /** The page area for the current size: the card's body inset by 16 on every side. */
    juce::Rectangle<int> getPageArea() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Slide duration of a page change. */
    static constexpr int slideMilliseconds = 250;

protected:
    std::unordered_map<int, std::shared_ptr<juce::Component>> pages;
    std::shared_ptr<juce::Component> currentPage;
    std::shared_ptr<juce::Component> previousPage;
    std::shared_ptr<juce::Component> overlay;
    juce::ComponentAnimator animator;
    juce::String title;
    juce::String iconName;

private:
    void releaseOverlay();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardComponent)
};
