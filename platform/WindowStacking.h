#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlet
{

/** Keeps the program's modal windows above the windows they block.

    A modal window takes every click and key of the windows it blocks, so it must never
    lie beneath them. On X, JUCE gets this wrong: when it brings its modal windows to the
    front (one of them gains the focus, a click lands on a window they block) it raises
    the front one through the window manager, which does nothing where there is none, and
    then means to stack each older one behind it but restacks them the other way round,
    so the newest modal window ends up beneath the one opened before it (a question raised
    while a file chooser is open goes behind the chooser at the first click on it). A
    window shown meanwhile (the main window a load puts up) lies above them all. Without a
    window manager the program then looks stuck: the visible window ignores the mouse and
    only keys reach the hidden one.

    The remedy is ours: the modal windows are stacked again, once JUCE is done, whenever
    one of them is brought to the front, and whenever a window is put up that they block.
    Message thread. */

/** Stacks the modal windows that are showing above every other window of the program,
    each above the ones opened before it (the newest, which takes the keys, on top).
    Does nothing when they are stacked so already, or where there is no X display. */
void restackModalWindows();

/** Whenever `window` (a modal window, or one about to be) is brought to the front while
    modal, the modal windows are stacked again (restackModalWindows) once JUCE is done.
    The watch goes with the window; a second call for the same window adds nothing. */
void keepInFrontWhileModal (juce::Component& window);

/** The modal windows opened above the `before` ones open now (the one a call about to
    run opens, whoever builds it) are kept in front as keepInFrontWhileModal() does, from
    the next message on: a window that runs a modal loop of its own is open by then. */
void keepModalWindowsInFrontAbove (int before);

/** Closes every menu open now as dismissed (its caller hears 0), for a modal window
    about to open, which blocks every window beneath it. JUCE's menus follow the mouse by
    themselves and would go on taking clicks beneath a question; a menu opened above the
    question (a choice's list) comes after it and stays. */
void closeMenusBeneathModalWindow();

} // namespace vorlet
