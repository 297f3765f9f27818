// JUCE's X display: this file only restacks windows JUCE has made on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowStacking.h"

#include <algorithm>
#include <vector>

namespace vorlet
{

namespace
{
    ::Window windowOf (juce::Component& c)
    {
        auto* peer = c.getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    /** The windows of the program's showing modal components, oldest first. */
    std::vector<::Window> modalWindowsOldestFirst()
    {
        std::vector<::Window> windows;
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = manager->getNumModalComponents(); --i >= 0;)   // index 0 is the newest
        {
            auto* c = manager->getModalComponent (i);
            auto* top = c != nullptr ? c->getTopLevelComponent() : nullptr;
            if (top == nullptr || ! top->isShowing())
                continue;

            const auto w = windowOf (*top);
            if (w != 0 && std::find (windows.begin(), windows.end(), w) == windows.end())
                windows.push_back (w);
        }
        return windows;
    }

    /** True when the modal windows lie above every other showing window of the program
        that is no pop-up (a tooltip, a menu not modal), in their order. Windows the X
        server does not list as children of the root (reparented by a window manager,
        which stacks them itself) are not judged. */
    bool stackedInOrder (::Display* display, const std::vector<::Window>& modal)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return true;

        std::vector<::Window> order (children, children + count);   // bottom to top
        if (children != nullptr)
            ::XFree (children);

        const auto place = [&order] (::Window w) -> int
        {
            const auto it = std::find (order.begin(), order.end(), w);
            return it != order.end() ? (int) (it - order.begin()) : -1;
        };

        int highestOther = -1;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent (i);
            auto* peer = c != nullptr ? c->getPeer() : nullptr;
            if (peer == nullptr || ! c->isShowing() || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
                continue;

            const auto w = windowOf (*c);
            if (std::find (modal.begin(), modal.end(), w) == modal.end())
                highestOther = std::max (highestOther, place (w));
        }

        int last = highestOther;
        for (auto w : modal)
        {
            const int p = place (w);
            if (p < 0)
                continue;
            if (p < last)
                return false;
            last = p;
        }
        return true;
    }

    /** Owned by the window it watches; goes when the window does. */
    class FrontKeeper final : public juce::ComponentListener
    {
    public:
        explicit FrontKeeper (juce::Component& w) : window (&w)
        {
            w.addComponentListener (this);
            keepers().push_back (this);
        }

        ~FrontKeeper() override
        {
            auto& all = keepers();
            all.erase (std::remove (all.begin(), all.end(), this), all.end());
        }

        static bool watches (juce::Component& w)
        {
            for (auto* k : keepers())
                if (k->window == &w)
                    return true;
            return false;
        }

        void componentBroughtToFront (juce::Component&) override
        {
            // JUCE restacks the older modal windows after this call: stacked once it has.
            juce::MessageManager::callAsync ([w = window]
            {
                if (w != nullptr)
                    restackModalWindows();
            });
        }

        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            delete this;
        }

    private:
        static std::vector<FrontKeeper*>& keepers()
        {
            static std::vector<FrontKeeper*> all;
            return all;
        }

        juce::Component::SafePointer<juce::Component> window;
    };
}

void restackModalWindows()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    const auto modal = modalWindowsOldestFirst();
    if (modal.empty() || stackedInOrder (display, modal))
        return;

    // Raised oldest first: the newest ends on top.
    for (auto w : modal)
        ::XRaiseWindow (display, w);
    ::XFlush (display);
}

void keepInFrontWhileModal (juce::Component& window)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    if (! FrontKeeper::watches (window))
        new FrontKeeper (window);
}

void keepModalWindowsInFrontAbove (int before)
{
    juce::MessageManager::callAsync ([before]
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        const int open = manager->getNumModalComponents();
        for (int i = 0; i < open - before; ++i)   // index 0 is the newest
            if (auto* c = manager->getModalComponent (i))
                if (auto* top = c->getTopLevelComponent())
                    keepInFrontWhileModal (*top);

        // Opened over a window shown since, or beneath one: in place at once.
        restackModalWindows();
    });
}

void closeMenusBeneathModalWindow()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    juce::PopupMenu::dismissAllActiveMenus();
}

} // namespace vorlet
