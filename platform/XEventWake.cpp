// JUCE's X display: this file only reads which one JUCE has opened.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/XEventWake.h"

#include <atomic>

#include <X11/Xlibint.h>

namespace vorlet
{

namespace
{
    using WireToEvent = Bool (*) (::Display*, XEvent*, xEvent*);
    using AfterRequest = int (*) (::Display*);

    // Set and cleared on the message thread with the object; read by the hooks, which
    // run on whichever thread makes the X call.
    std::atomic<::Display*> watched { nullptr };
    WireToEvent previousWireToEvent[LASTEvent] {};
    AfterRequest previousAfterRequest = nullptr;
    std::atomic<bool> wakePending { false };
    std::atomic<::Window> pokeWindow { 0 };
    std::atomic<bool> pokeInFlight { false };
    std::atomic<int> handOvers { 0 };
    XEventWake* live = nullptr;

    // Our own requests (the poke) wake nobody: their arrival does.
    thread_local bool sendingPoke = false;

    constexpr int firstCoreEvent = 2;   // KeyPress (the framework's header takes the name)
    constexpr int lastCoreEvent = LASTEvent - 1;

    bool isHooked (int type)   { return type >= firstCoreEvent && type <= lastCoreEvent && type != GenericEvent; }

    void handOver();

    /** A message, not a descriptor of its own: JUCE's run loop calls every descriptor
        found ready in one pass from one list, which a modal loop opened by an earlier
        callback of that pass (a key that opens a menu) empties and refills beneath it.
        A descriptor after JUCE's X connection would then be called through a stale entry;
        the message queue's comes before it. */
    void wake()
    {
        if (watched.load() != nullptr && ! wakePending.exchange (true))
            if (! juce::MessageManager::callAsync (handOver))
                wakePending = false;
    }

    /** Xlib converts every event it takes into its queue through this (any thread,
        display locked): no X call here. */
    Bool eventQueued (::Display* display, XEvent* event, xEvent* wire)
    {
        const int type = wire->u.u.type & 0x7f;
        const auto previous = isHooked (type) ? previousWireToEvent[type] : nullptr;
        const Bool kept = previous != nullptr ? previous (display, event, wire) : False;

        if (kept && display == watched.load())
        {
            if (event->type == ClientMessage && event->xclient.window == pokeWindow.load())
                pokeInFlight = false;
            wake();
        }
        return kept;
    }

    /** Called after each X request (any thread, display unlocked). A request that waited
        for its reply can leave events behind in XCB's queue, which Xlib takes only when
        asked: the message thread asks. */
    int afterRequest (::Display* display)
    {
        const int result = previousAfterRequest != nullptr ? previousAfterRequest (display) : 0;
        if (display == watched.load() && ! sendingPoke)
            wake();
        return result;
    }

    ::Display* juceDisplay()
    {
        if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
            return windowSystem->getDisplay();
        return nullptr;
    }
}

XEventWake::XEventWake()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    auto* display = juceDisplay();
    if (display == nullptr || live != nullptr)
        return;

    // An unmapped window of our own: the poke's destination. JUCE passes over events for
    // windows it did not make.
    const auto window = ::XCreateWindow (display, DefaultRootWindow (display), -1, -1, 1, 1, 0,
                                         CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    if (window == 0)
        return;

    live = this;
    watching = true;
    wakePending = false;
    pokeInFlight = false;
    pokeWindow = window;
    watched = display;

    ::XLockDisplay (display);
    for (int type = firstCoreEvent; type <= lastCoreEvent; ++type)
        if (isHooked (type))
            previousWireToEvent[type] = ::XESetWireToEvent (display, type, eventQueued);
    previousAfterRequest = ::XSetAfterFunction (display, afterRequest);
    ::XUnlockDisplay (display);

    // Events may wait already.
    wake();
}

XEventWake::~XEventWake()
{
    if (! watching)
        return;

    auto* display = watched.load();

    // Hooks set after ours (nobody's, so far) stay where they are.
    ::XLockDisplay (display);
    for (int type = firstCoreEvent; type <= lastCoreEvent; ++type)
    {
        if (! isHooked (type))
            continue;
        const auto current = ::XESetWireToEvent (display, type, previousWireToEvent[type]);
        if (current != eventQueued)
            ::XESetWireToEvent (display, type, current);
    }
    const auto currentAfter = ::XSetAfterFunction (display, previousAfterRequest);
    if (currentAfter != afterRequest)
        ::XSetAfterFunction (display, currentAfter);
    ::XUnlockDisplay (display);

    watched = nullptr;
    ::XDestroyWindow (display, pokeWindow.exchange (0));
    ::XFlush (display);

    live = nullptr;
}

int XEventWake::getNumberOfHandOvers() noexcept
{
    return handOvers.load();
}

namespace
{
    void handOver()
    {
        // A message posted before the object went may still come: it finds nothing watched.
        // From here on a new event or request wakes the loop again.
        wakePending = false;

        auto* display = watched.load();
        if (display == nullptr || pokeInFlight)
            return;   // the poke's arrival wakes the loop again

        // Takes what XCB holds into Xlib's queue without waiting; this is no request.
        if (::XEventsQueued (display, QueuedAfterReading) == 0)
            return;

        // Events wait with nobody to read them: the poke makes the socket readable, and
        // JUCE's reader takes them all, the poke last.
        XEvent poke {};
        poke.xclient.type = ClientMessage;
        poke.xclient.window = pokeWindow.load();
        poke.xclient.format = 32;

        pokeInFlight = true;
        ++handOvers;
        sendingPoke = true;
        ::XSendEvent (display, poke.xclient.window, False, NoEventMask, &poke);
        ::XFlush (display);
        sendingPoke = false;
    }
}

} // namespace vorlet
