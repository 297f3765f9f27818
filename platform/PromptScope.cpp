#include "platform/PromptScope.h"

#include "platform/FileChooserWindow.h"
#include "platform/WindowStacking.h"

#include <algorithm>
#include <list>

namespace vorlet
{

/** Watches a scope while its window is open, and closes that window as cancelled once
    the scope no longer holds: when the asker is deleted, or something changes in the
    trees the target and the shown things hang in. A dialog or call-out is given to it;
    a menu, question or chooser it knows as the modal component opened above the ones
    that were open before (JUCE's windows are modal components; scripted prompts open
    none). */
class PromptScope::Watch final : private juce::ValueTree::Listener,
                                 private juce::ComponentListener
{
public:
    Watch (const PromptScope& s, bool menu)
        : scope (s), isMenu (menu),
          modalBefore (modalWindowsOpenBefore (menu))
    {
        listenTo (scope.targetRoot);
        for (auto& s2 : scope.shown)
            listenTo (rootOf (s2.atOpening));

        if (auto* c = scope.asker.getComponent())
            c->addComponentListener (this);

        openWatches().push_back (this);
    }

    ~Watch() override
    {
        auto& open = openWatches();
        open.erase (std::remove (open.begin(), open.end(), this), open.end());

        for (auto& tree : listened)
            tree.removeListener (this);

        if (auto* c = scope.asker.getComponent())
            c->removeComponentListener (this);
    }

    /** The scope holds and its asker was not deleted meanwhile. */
    bool holds() const   { return ! askerDeleted && scope.holds(); }

    void check()
    {
        if (! closing && ! holds())
            close();
    }

    /** The window this watch closes: a dialog or call-out open while the watch lives. */
    void setWindow (juce::Component& w)
    {
        window = &w;
        hasWindow = true;
    }

private:
    /** The modal windows open beneath this prompt's. A question, chooser, dialog or
        call-out blocks every window beneath it: the menus open now close first (as
        dismissed), so they are not counted. */
    static int modalWindowsOpenBefore (bool menu)
    {
        if (! menu)
            closeMenusBeneathModalWindow();
        return juce::ModalComponentManager::getInstance()->getNumModalComponents();
    }

    void listenTo (const juce::ValueTree& tree)
    {
        if (! tree.isValid())
            return;
        for (auto& t : listened)
            if (t == tree)
                return;
        listened.push_back (tree);
        listened.back().addListener (this);
    }

    /** Closes the menu or question from a message of its own: the change that broke
        the scope is still being delivered. */
    void close()
    {
        closing = true;

        juce::Component::SafePointer<juce::Component> mine (window);
        if (! hasWindow)
        {
            auto* manager = juce::ModalComponentManager::getInstance();
            const int open = manager->getNumModalComponents();
            if (open <= modalBefore)
                return;

            // Index 0 is the topmost: the first one opened after modalBefore is this prompt's.
            mine = manager->getModalComponent (open - 1 - modalBefore);
        }
        if (mine == nullptr)
            return;

        const bool menu = isMenu;
        juce::MessageManager::callAsync ([mine, menu]
        {
            if (mine == nullptr)
                return;
            if (menu)
                juce::PopupMenu::dismissAllActiveMenus();
            else if (auto* chooser = dynamic_cast<FileChooserWindow*> (mine.getComponent()))
                chooser->cancel();
            else
                mine->exitModalState (0);   // a dialog or call-out deletes itself then
        });
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { check(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                { check(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override         { check(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                 { check(); }
    void valueTreeParentChanged (juce::ValueTree&) override                               { check(); }
    void valueTreeRedirected (juce::ValueTree&) override                                  { check(); }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        askerDeleted = true;
        if (! closing)
            close();
    }

    const PromptScope scope;
    const bool isMenu;
    const int modalBefore;
    std::list<juce::ValueTree> listened;   // a tree's listeners belong to that object: never moved
    juce::Component::SafePointer<juce::Component> window;
    bool askerDeleted = false, closing = false, hasWindow = false;
};

std::vector<PromptScope::Watch*>& PromptScope::openWatches()
{
    static std::vector<Watch*> watches;
    return watches;
}

void PromptScope::recheckOpenPrompts()
{
    // A copy: a check may close a prompt, whose watch then goes.
    const auto open = openWatches();
    for (auto* w : open)
    {
        auto& now = openWatches();
        if (std::find (now.begin(), now.end(), w) != now.end())
            w->check();
    }
}

void PromptScope::closeAllOpenWindows()
{
    // The menus first: each goes with its submenus.
    juce::PopupMenu::dismissAllActiveMenus();

    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    std::vector<juce::Component::SafePointer<juce::Component>> open;
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        open.emplace_back (manager->getModalComponent (i));

    // The topmost first, as Escape would close them one by one.
    for (auto& window : open)
    {
        if (auto* chooser = dynamic_cast<FileChooserWindow*> (window.getComponent()))
            chooser->cancel();
        else if (window != nullptr)
            window->exitModalState (0);
    }

    // The manager tells the callbacks and deletes the windows from a message of its own,
    // which a stopped loop never delivers: now. (Its update is a private base class of
    // it; the C-style cast is the one conversion that reaches it.)
    ((juce::AsyncUpdater*) manager)->handleUpdateNowIfNeeded();
}

//==============================================================================
PromptScope::PromptScope (juce::Component* c, juce::ValueTree t)
    : asker (c), askedByComponent (c != nullptr), target (std::move (t)),
      targetParent (target.getParent()), targetRoot (rootOf (target))
{
}

PromptScope& PromptScope::whileShown (ShownTree now)
{
    if (now != nullptr)
    {
        auto atOpening = now();
        shown.push_back ({ std::move (now), std::move (atOpening) });
    }
    return *this;
}

PromptScope& PromptScope::whileAlive (std::weak_ptr<const void> token)
{
    tokens.push_back (std::move (token));
    return *this;
}

juce::ValueTree PromptScope::rootOf (const juce::ValueTree& tree)
{
    auto root = tree;
    while (root.getParent().isValid())
        root = root.getParent();
    return root;
}

bool PromptScope::holds() const
{
    if (askedByComponent && asker == nullptr)
        return false;

    // Removed from its parent, or its branch cut from the tree it hung in: gone.
    if (target.isValid() && (target.getParent() != targetParent || rootOf (target) != targetRoot))
        return false;

    for (auto& s : shown)
        if (s.now() != s.atOpening)
            return false;

    for (auto& t : tokens)
        if (t.expired())
            return false;

    return true;
}

//==============================================================================
template <typename Answer, typename Ask>
Answer PromptScope::askWhileHolding (Answer cancelled, bool isMenu, Ask&& ask) const
{
    if (! holds())
        return cancelled;

    Watch watch (*this, isMenu);
    auto answer = ask();
    return watch.holds() ? answer : cancelled;
}

int PromptScope::showMenu (const juce::PopupMenu& menu) const
{
    return askWhileHolding (0, true, [&] { return UserPrompts::get().showMenu (menu); });
}

void PromptScope::showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen) const
{
    if (! holds())
        return;

    auto watch = std::make_shared<Watch> (*this, true);
    UserPrompts::get().showMenuAsync (menu, [watch, chosen = std::move (chosen)] (int result)
    {
        if (result != 0 && watch->holds() && chosen)
            chosen (result);
    });
}

bool PromptScope::askOkCancel (const juce::String& title, const juce::String& message) const
{
    return askWhileHolding (false, false, [&] { return UserPrompts::get().askOkCancel (title, message); });
}

bool PromptScope::askConfirmation (const juce::String& title, const juce::String& message,
                                   const juce::String& confirmButton, const juce::String& cancelButton) const
{
    return askWhileHolding (false, false, [&]
    {
        return UserPrompts::get().askConfirmation (title, message, confirmButton, cancelButton);
    });
}

void PromptScope::askConfirmationAsync (const juce::String& title, const juce::String& message,
                                        const juce::String& confirmButton, const juce::String& cancelButton,
                                        std::function<void()> confirmed) const
{
    if (! holds())
        return;

    auto watch = std::make_shared<Watch> (*this, false);
    UserPrompts::get().askConfirmationAsync (title, message, confirmButton, cancelButton,
                                             [watch, confirmed = std::move (confirmed)] (bool ok)
    {
        if (ok && watch->holds() && confirmed)
            confirmed();
    });
}

void PromptScope::askConfirmationAsync (const juce::String& title, const juce::String& message,
                                        const juce::String& confirmButton, const juce::String& cancelButton,
                                        std::function<void (bool)> answered) const
{
    if (! holds())
        return;

    auto watch = std::make_shared<Watch> (*this, false);
    UserPrompts::get().askConfirmationAsync (title, message, confirmButton, cancelButton,
                                             [watch, answered = std::move (answered)] (bool ok)
    {
        if (watch->holds() && answered)
            answered (ok);
    });
}

UserPrompts::SaveAnswer PromptScope::askSaveDontSaveCancel (const juce::String& title, const juce::String& message) const
{
    return askWhileHolding (UserPrompts::SaveAnswer::cancel, false, [&]
    {
        return UserPrompts::get().askSaveDontSaveCancel (title, message);
    });
}

void PromptScope::askSaveDontSaveCancelAsync (const juce::String& title, const juce::String& message,
                                              std::function<void (UserPrompts::SaveAnswer)> answered) const
{
    if (! holds())
        return;

    auto watch = std::make_shared<Watch> (*this, false);
    UserPrompts::get().askSaveDontSaveCancelAsync (title, message,
                                                   [watch, answered = std::move (answered)] (UserPrompts::SaveAnswer answer)
    {
        if (watch->holds() && answered)
            answered (answer);
    });
}

bool PromptScope::askYesNo (const juce::String& title, const juce::String& message) const
{
    return askWhileHolding (false, false, [&] { return UserPrompts::get().askYesNo (title, message); });
}

bool PromptScope::showModalMessage (const juce::String& title, const juce::String& message, const juce::String& buttonText) const
{
    return askWhileHolding (false, false, [&]
    {
        UserPrompts::get().showModalMessage (title, message, buttonText);
        return true;
    });
}

std::optional<juce::String> PromptScope::askText (const juce::String& title, const juce::String& message,
                                                  const juce::String& initialText, const juce::String& editorName) const
{
    return askWhileHolding (std::optional<juce::String>(), false, [&]
    {
        return UserPrompts::get().askText (title, message, initialText, editorName);
    });
}

std::optional<UserPrompts::ChoiceAnswer> PromptScope::askChoice (const UserPrompts::ChoiceQuestion& question) const
{
    return askWhileHolding (std::optional<UserPrompts::ChoiceAnswer>(), false, [&]
    {
        return UserPrompts::get().askChoice (question);
    });
}

//==============================================================================
juce::File PromptScope::chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern) const
{
    return askWhileHolding (juce::File(), false, [&] { return UserPrompts::get().chooseFileToOpen (title, start, pattern); });
}

juce::File PromptScope::chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& pattern) const
{
    return askWhileHolding (juce::File(), false, [&]
    {
        return UserPrompts::get().chooseFileToSave (title, start, pattern, [this] { return holds(); });
    });
}

juce::File PromptScope::chooseFolder (const juce::String& title, const juce::File& start) const
{
    return askWhileHolding (juce::File(), false, [&] { return UserPrompts::get().chooseFolder (title, start); });
}

//==============================================================================
namespace
{
    /** JUCE's launched dialog window, on the look's background through every theme
        switch, whose close button and Escape ask the look first. Closes as JUCE's own:
        hiding it ends its modal state, which deletes it. */
    class ScopedDialogWindow final : public juce::DialogWindow
    {
    public:
        ScopedDialogWindow (juce::DialogWindow::LaunchOptions& options, PromptScope::DialogLook l)
            : juce::DialogWindow (options.dialogTitle,
                                  l.background != nullptr ? l.background() : options.dialogBackgroundColour,
                                  options.escapeKeyTriggersCloseButton, true,
                                  options.componentToCentreAround != nullptr
                                      ? juce::Component::getApproximateScaleFactorForComponent (options.componentToCentreAround)
                                      : 1.0f),
              look (std::move (l)), escapeCloses (options.escapeKeyTriggersCloseButton)
        {
            if (options.content.willDeleteObject())
                setContentOwned (options.content.release(), true);
            else
                setContentNonOwned (options.content.release(), true);

            centreAroundComponent (options.componentToCentreAround, getWidth(), getHeight());
            setResizable (options.resizable, options.useBottomRightCornerResizer);
            setUsingNativeTitleBar (options.useNativeTitleBar);
        }

        void closeButtonPressed() override
        {
            if (look.closeRequested != nullptr && ! look.closeRequested())
                return;

            setVisible (false);
        }

        bool escapeKeyPressed() override
        {
            if (! escapeCloses)
                return false;

            closeButtonPressed();
            return true;
        }

        void lookAndFeelChanged() override
        {
            juce::DialogWindow::lookAndFeelChanged();
            if (look.background != nullptr)
                setBackgroundColour (look.background());
        }

    private:
        const PromptScope::DialogLook look;
        const bool escapeCloses;

        JUCE_DECLARE_NON_COPYABLE (ScopedDialogWindow)
    };
}

void PromptScope::watchWindow (juce::Component& window) const
{
    keepInFrontWhileModal (window);
    restackModalWindows();

    auto watch = std::make_shared<Watch> (*this, false);
    watch->setWindow (window);

    // The callback, and with it the watch, goes once the window's modal state has ended.
    juce::ModalComponentManager::getInstance()->attachCallback (&window,
        juce::ModalCallbackFunction::create ([watch] (int) {}));

    watch->check();
}

juce::DialogWindow* PromptScope::openDialog (juce::DialogWindow::LaunchOptions& options, DialogLook look) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (options.content != nullptr);

    if (! holds())
    {
        options.content.reset();
        return nullptr;
    }

    auto* window = new ScopedDialogWindow (options, std::move (look));
    window->enterModalState (true, nullptr, true);
    watchWindow (*window);
    return window;
}

int PromptScope::runDialog (juce::DialogWindow::LaunchOptions& options) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! holds())
    {
        options.content.reset();
        return 0;
    }

   #if JUCE_MODAL_LOOPS_PERMITTED
    Watch watch (*this, false);
    keepModalWindowsInFrontAbove (juce::ModalComponentManager::getInstance()->getNumModalComponents());
    const int result = options.runModal();
    return watch.holds() ? result : 0;
   #else
    jassertfalse;
    return 0;
   #endif
}

juce::CallOutBox* PromptScope::openCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (content == nullptr || ! holds())
        return nullptr;

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, nullptr);
    watchWindow (box);
    return &box;
}

} // namespace vorlet
