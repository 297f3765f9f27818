// Input that JUCE's display took into Xlib's queue during a round trip of its own (not
// in JUCE's reader) is handled without further input from the X server.

#include "support/TestSupport.h"
#include "support/ProcessDisplay.h"

#include "platform/XEventWake.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

// Xlib's event names take JUCE's class names.
constexpr int keyPressEvent = KeyPress;
#undef KeyPress

using namespace vorlet;

namespace
{
    class XEventWakeTest : public test::OnProcessDisplay, public ::testing::Test {};

    struct KeyWindow : juce::Component
    {
        KeyWindow()
        {
            setBounds (40, 40, 200, 120);
            addToDesktop (0);
            setVisible (true);
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key);
            return true;
        }

        juce::Array<juce::KeyPress> keys;
    };
}

TEST_F (XEventWakeTest, AKeyQueuedDuringARoundTripIsHandledWithoutFurtherInput)
{
    ASSERT_FALSE (test::ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    test::ignoreXErrors();

    KeyWindow window;
    ASSERT_TRUE (test::pumpUntil ([&] { return test::ProcessDisplay::isOnScreen (window); }, 10000));
    test::ProcessDisplay::watchInput();

    // Another client sends the window keys, and knows the server has sent them on.
    auto* other = ::XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    const auto windowHandle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    for (int round = 0; round < 3; ++round)
    {
        const auto handedOverBefore = XEventWake::getNumberOfHandOvers();
        const auto keysBefore = window.keys.size();

        ::XEvent key {};
        key.xkey.type = keyPressEvent;
        key.xkey.window = windowHandle;
        key.xkey.root = DefaultRootWindow (other);
        key.xkey.keycode = ::XKeysymToKeycode (other, XK_a);
        key.xkey.same_screen = True;
        ::XSendEvent (other, windowHandle, False, KeyPressMask, &key);
        ::XSync (other, False);

        // A round trip of JUCE's on the message thread, outside its reader: the key comes
        // before the reply, so Xlib queues it while the socket is left with nothing to read.
        juce::Desktop::getMousePosition();

        ASSERT_TRUE (test::pumpUntil ([&] { return window.keys.size() > keysBefore; }, 20000))
            << "round " << round << ": the queued key was never handled";
        EXPECT_EQ (window.keys.getLast().getTextCharacter(), 'a');
        EXPECT_GT (XEventWake::getNumberOfHandOvers(), handedOverBefore) << "round " << round;
    }

    ::XCloseDisplay (other);
}
