#include "platform/DisplayLoss.h"

#include <juce_events/juce_events.h>

#include <atomic>

#include <X11/Xlib.h>

namespace vorlet
{

namespace
{
    XIOErrorHandler previousHandler = nullptr;   // JUCE's, or Xlib's default (which prints and exits)
    DisplayLossWatch::BeforeExit beforeExit;
    std::atomic<bool> lost { false };

    int connectionLost (::Display* display)
    {
        // Once: a call made anyway after the loss comes back here, and then goes straight on.
        if (! lost.exchange (true) && beforeExit && juce::MessageManager::existsAndIsCurrentThread())
        {
            // DisplayString reads the name kept in the structure: no request is made.
            const char* name = display != nullptr ? DisplayString (display) : nullptr;
            beforeExit (juce::String (name != nullptr ? name : ""));
        }

        return previousHandler != nullptr ? previousHandler (display) : 0;
    }
}

DisplayLossWatch::DisplayLossWatch (BeforeExit b)
{
    jassert (! beforeExit);   // one object at a time
    beforeExit = std::move (b);
    lost = false;
    previousHandler = ::XSetIOErrorHandler (connectionLost);
}

DisplayLossWatch::~DisplayLossWatch()
{
    // A handler installed after this one (JUCE reconnecting) stays where it is.
    const auto current = ::XSetIOErrorHandler (previousHandler);
    if (current != connectionLost)
        ::XSetIOErrorHandler (current);

    previousHandler = nullptr;
    beforeExit = nullptr;
}

} // namespace vorlet
