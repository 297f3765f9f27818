#include "support/ProcessDisplay.h"

#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/PrivateDisplay.h"

#include "platform/XEventWake.h"

#include <cstdlib>
#include <X11/Xlib.h>

namespace vorlet::test
{

namespace
{
    struct Server
    {
        Server()
        {
            // A display number of this process's own (see startXvfb). The server never
            // resets, so a client that connects as the last one leaves keeps its
            // connection. It ends with this process however that ends: a test process that
            // crashed would otherwise leave it running, holding the runner's output pipe.
            name = startXvfb (process, { "setpriv", "--pdeathsig", "TERM", "--" }, 100000,
                              { "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset" });
            if (name.empty())
                return;

            ::setenv ("DISPLAY", name.c_str(), 1);
            keepEnvironmentVariable ("DISPLAY");

            // A fresh server lacks atoms that a desktop has interned long before, and JUCE
            // installs its own X error handler only in a real application: without this
            // one, Xlib's default handler would end the test process on such a request.
            ::XSetErrorHandler ([] (::Display*, ::XErrorEvent*) { return 0; });
        }

        ChildProcess process;   // stopped by its destructor, after main() returned
        std::string name;
    };
}

std::string ProcessDisplay::forThisProcess()
{
    static Server server;
    return server.name;
}

namespace
{
    /** A connection of the tests' own to the display JUCE uses: it asks the server
        directly, past whatever JUCE has not read yet. Opened on first use (after the
        process display set DISPLAY) and kept for the process. */
    ::Display* ownConnection()
    {
        static ::Display* display = []
        {
            // Asked about windows that may be gone meanwhile: an error is no reason to end
            // the process (Xlib's default handler would).
            ::XSetErrorHandler ([] (::Display*, ::XErrorEvent*) { return 0; });
            return ::XOpenDisplay (nullptr);
        }();
        return display;
    }

    bool isChildOfRoot (::Display* x, ::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (x, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            ::XFree (children);
        return parent == root;
    }

    ::Window windowOf (juce::Component& c)
    {
        auto* peer = c.getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }
}

bool ProcessDisplay::isOnScreen (juce::Component& c)
{
    auto* x = ownConnection();
    const auto window = windowOf (c);
    if (x == nullptr || window == 0)
        return false;

    // Viewable, and where JUCE last placed it (without a window manager the window is a
    // child of the root, so its position is the screen position).
    ::XWindowAttributes attributes {};
    const auto placed = c.getPeer()->getBounds().getPosition();
    return ::XGetWindowAttributes (x, window, &attributes) != 0 && attributes.map_state == IsViewable
             && (! isChildOfRoot (x, window) || juce::Point<int> (attributes.x, attributes.y) == placed);
}

bool ProcessDisplay::hasKeyboardFocus (juce::Component& c)
{
    auto* x = ownConnection();
    const auto window = windowOf (c);
    if (x == nullptr || window == 0)
        return false;

    ::Window focused = 0;
    int revertTo = 0;
    ::XGetInputFocus (x, &focused, &revertTo);
    return focused == window;
}

bool ProcessDisplay::isAbove (juce::Component& upper, juce::Component& lower)
{
    auto* x = ownConnection();
    const auto upperWindow = windowOf (upper), lowerWindow = windowOf (lower);
    if (x == nullptr || upperWindow == 0 || lowerWindow == 0)
        return false;

    // The root's children come bottom first.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (::XQueryTree (x, ::XDefaultRootWindow (x), &root, &parent, &children, &count) == 0)
        return false;

    int upperIndex = -1, lowerIndex = -1;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (children[i] == upperWindow) upperIndex = (int) i;
        if (children[i] == lowerWindow) lowerIndex = (int) i;
    }
    if (children != nullptr)
        ::XFree (children);

    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

namespace
{
    std::unique_ptr<vorlet::XEventWake> inputWatch;
}

void ProcessDisplay::watchInput()
{
    if (inputWatch != nullptr)
        return;

    inputWatch = std::make_unique<vorlet::XEventWake>();
    if (! inputWatch->isWatching())
        inputWatch.reset();   // JUCE has no display yet: asked again on the next call
}

void ProcessDisplay::stopWatchingInput()
{
    inputWatch.reset();
}

} // namespace vorlet::test
