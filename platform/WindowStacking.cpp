// JUCE's X display: this file only raises windows JUCE has made on it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowStacking.h"

namespace vorlet
{

namespace
{
    void raise (juce::Component& window)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* peer = window.getPeer();
        if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || peer == nullptr)
            return;

        auto* display = windowSystem->getDisplay();
        ::XRaiseWindow (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
        ::XFlush (display);
    }

    /** Owned by the window it watches; goes when the window does. */
    class FrontKeeper final : public juce::ComponentListener
    {
    public:
        explicit FrontKeeper (juce::Component& w) : window (&w)   { w.addComponentListener (this); }

        void componentBroughtToFront (juce::Component&) override
        {
            // JUCE restacks the older modal windows after this call: raised once it has.
            juce::MessageManager::callAsync ([w = window]
            {
                if (w != nullptr && w->isCurrentlyModal (false) && w->isShowing())
                    raise (*w);
            });
        }

        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            delete this;
        }

    private:
        juce::Component::SafePointer<juce::Component> window;
    };
}

void keepInFrontWhileModal (juce::Component& window)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    new FrontKeeper (window);
}

} // namespace vorlet
