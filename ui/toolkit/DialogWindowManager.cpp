/*
 * Opens content in modal windows through a prompt scope and remembers them by weak pointers. A
 * dismissal empties the window's entry, and the destructor deletes those still open. The
 * background colour comes from a replaceable function, read through a lock.
 */
#include "ui/toolkit/DialogWindowManager.h"

#include <mutex>

JUCE_IMPLEMENT_SINGLETON (DialogWindowManager)

namespace
{
    std::mutex colourLock;
    std::function<juce::Colour()> colourSource;

    juce::Colour dialogBackground()
    {
        // Copied under the lock but called after it is released, so a source that itself calls
        // setBackgroundColourSource() does not deadlock.
        std::function<juce::Colour()> source;
        {
            std::lock_guard<std::mutex> l (colourLock);
            source = colourSource;
        }
        return source ? source() : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }
}

bool DialogWindowManager::closeWindowOf (juce::Component& content)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* window = content.findParentComponentOfClass<juce::DialogWindow>();
    // The component must be the window's direct content; one nested deeper is refused.
    if (window == nullptr || window->getContentComponent() != &content)
        return false;

    // Hiding a modal component makes JUCE end its modal state, and the dismissed window is then
    // deleted.
    window->setVisible (false);
    return true;
}

void DialogWindowManager::setBackgroundColourSource (std::function<juce::Colour()> source)
{
    std::lock_guard<std::mutex> l (colourLock);
    colourSource = std::move (source);
}

DialogWindowManager::~DialogWindowManager()
{
    // Dialogs still open go newest first; each deletes its content.
    for (auto it = openWindows.rbegin(); it != openWindows.rend(); ++it)
        if (auto* window = it->getComponent())
            delete window;

    openWindows.clear();
    clearSingletonInstance();
}

juce::Component* DialogWindowManager::openDialogWindow (const vorlet::PromptScope& scope, const juce::String& title,
                                                       juce::Component* content)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = dialogBackground();

    // A weak pointer, as the content may be deleted before the window asks it. Content that is
    // gone or is no ClosingContent lets the window close.
    juce::Component::SafePointer<juce::Component> asked (content);
    vorlet::PromptScope::DialogLook look;
    look.background = dialogBackground;
    look.closeRequested = [asked]
    {
        auto* closing = dynamic_cast<ClosingContent*> (asked.getComponent());
        return closing == nullptr || closing->windowCloseRequested();
    };

    auto* window = scope.openDialog (options, std::move (look));
    if (window == nullptr)
        return nullptr;

    // Runs before the dismissed window deletes itself. The manager may be gone by then,
    // and a window deleted by other means may have left its address to a newer one.
    juce::Component::SafePointer<juce::Component> dismissed (window);
    juce::ModalComponentManager::getInstance()->attachCallback (window,
        juce::ModalCallbackFunction::create ([dismissed] (int)
        {
            auto* manager = getInstanceWithoutCreating();
            if (manager == nullptr || dismissed == nullptr)
                return;

            // The entry is emptied, not erased, so the others keep their place in the opening
            // order.
            for (auto& entry : manager->openWindows)
                if (entry.getComponent() == dismissed.getComponent())
                    entry = nullptr;
        }));

    openWindows.emplace_back (window);
    return window;
}

std::vector<juce::Component*> DialogWindowManager::getOpenWindows() const
{
    std::vector<juce::Component*> result;
    // Dismissed windows appear as null, so callers must test each element.
    for (auto& entry : openWindows)
        result.push_back (entry.getComponent());
    return result;
}
