/*
 * Keeps one page on show for one target and paints the plates behind it. Creation is guarded by a
 * lock, while later lookups need just an atomic load. showInspector() swaps pages and then lays
 * out, and a hook on Inspectable leads a target's destruction to dropInspector(), so shownFor does
 * not outlast the object it points to. With no page, paint() adds a centred placeholder.
 */
#include "ui/toolkit/InspectorContainerComponent.h"

#include "model/PropertyOwner.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <mutex>

std::atomic<InspectorContainerComponent*> InspectorContainerComponent::instance { nullptr };

namespace
{
    // Recursive: a call made by the creating thread while the container is being built
    // gets in and answers null, other threads wait for the instance.
    std::recursive_mutex creationLock;
    bool creating = false;   // guarded by creationLock
}

InspectorContainerComponent* InspectorContainerComponent::getInstance()
{
    if (auto* c = instance.load())
        return c;

    std::lock_guard<std::recursive_mutex> l (creationLock);
    // Another thread may have finished creating the container while this one waited for the lock.
    if (auto* c = instance.load())
        return c;
    if (creating)
        return nullptr;

    creating = true;
    auto* c = new InspectorContainerComponent();
    // Stored once the constructor has returned, so the lock-free load above never hands out a
    // half-built container.
    instance.store (c);
    creating = false;
    return c;
}

InspectorContainerComponent* InspectorContainerComponent::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void InspectorContainerComponent::deleteInstance()
{
    delete instance.load();
}

InspectorContainerComponent::InspectorContainerComponent()
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setTitle ("Inspector");

    // The hook looks the instance up on each call and captures nothing, so it holds no pointer
    // that could go stale.
    Inspectable::setDestructionHook ([] (Inspectable* target)
    {
        if (auto* c = instance.load())
            c->inspectableDestroyed (target);
    });
}

InspectorContainerComponent::~InspectorContainerComponent()
{
    Inspectable::setDestructionHook ({});

    // Clears the shared pointer only if it still names this object.
    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);

    if (currentInspector != nullptr)
        removeChildComponent (currentInspector.get());
    currentInspector.reset();
}

void InspectorContainerComponent::showInspector (Inspectable& target)
{
    if (shownFor == &target)
        return;

    // Set before createInspector() runs, so a nested call for the same target returns at the check
    // above.
    shownFor = &target;

    if (currentInspector != nullptr)
    {
        // The old page is only detached here; currentInspector keeps its hold on it until the new
        // page has been made.
        currentInspector->setVisible (false);
        removeChildComponent (currentInspector.get());
    }

    // Every inspectable makes an InspectorComponent; anything else is no page.
    std::unique_ptr<juce::Component> page (target.createInspector());
    if (auto* inspector = dynamic_cast<InspectorComponent*> (page.get()))
    {
        // Ownership passes from the unique_ptr to the shared_ptr; without the release both would
        // delete the page.
        page.release();
        currentInspector.reset (inspector);
    }
    else
    {
        currentInspector.reset();
    }

    if (currentInspector != nullptr)
        addAndMakeVisible (*currentInspector);

    // Called directly because the container's own size has not changed, yet the new page still
    // needs its bounds.
    resized();
    repaint();

    // The local copy keeps the page alive through inspectorShown(), even if that call clears or
    // replaces the current page.
    if (auto page = currentInspector)
        page->inspectorShown();
}

void InspectorContainerComponent::dropInspector()
{
    if (currentInspector != nullptr)
    {
        removeChildComponent (currentInspector.get());
        currentInspector.reset();
    }
    shownFor = nullptr;
    repaint();
}

void InspectorContainerComponent::clearInspector()
{
    dropInspector();
    resized();
}

void InspectorContainerComponent::inspectableDestroyed (Inspectable* target)
{
    // Only addresses are compared, as the target is already being destroyed.
    if (target == shownFor && target != nullptr)
        dropInspector();
}

void InspectorContainerComponent::resized()
{
    if (currentInspector != nullptr)
        currentInspector->setBounds (getLocalBounds());
}

void InspectorContainerComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    const int hb = juce::jmin (H, 38);
    g.setColour (getThemeColour (29, 36));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, W, hb).toFloat(), 6.0f);

    // The header plate ends at 38 and the body plate starts at 46; a page's panels start at 54,
    // which leaves an 8-pixel margin inside the plate.
    const int gap = juce::jmin (H - hb, 8);
    g.setColour (getThemeColour (24, 32));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, hb + gap, W, H - hb - gap).toFloat(), 6.0f);

    if (currentInspector != nullptr)
        return;

    const auto colour = getThemeColour (23, 36);
    // Centres a block 58 high (icon 30, gap 8, text 20) in the body plate: for H = 300, top = 46 +
    // (300 - 46 - 58) / 2 = 144.
    const int top = juce::jmin (H, 46) + (H - juce::jmin (H, 46) - 58) / 2;

    std::shared_ptr<juce::Drawable> icon;
    if (auto* icons = pexa::Icons::getInstance())
        icon = icons->getIcon ("data_info_alert_24px", colour);

    juce::Rectangle<int> textArea (0, top, W, 58);
    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<int> ((W - 30) / 2, top, 30, 30).toFloat(),
                          juce::RectanglePlacement::centred, 1.0f);
        // Without an icon the text keeps the whole block and is centred in it.
        textArea = { 0, top + 38, W, 20 };
    }

    g.setColour (colour);
    g.drawText ("Inspector", textArea, juce::Justification::centred, true);
}
