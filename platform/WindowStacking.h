#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlet
{

/** Keeps a modal window in front of the modal windows opened before it.

    When JUCE brings its modal windows to the front (one of them gains the focus, a click
    lands on a window they block), it raises the front one and then means to stack each
    older one behind it; on X it restacks them the other way round, so the newest modal
    window, the one that takes the keys, ends up beneath the one behind it (a message
    raised while a file chooser is open goes behind the chooser). While `window` is
    modal, each time it is brought to the front it is raised again, once JUCE is done.

    `window` is a window on the desktop; the watch goes with it. Message thread. */
void keepInFrontWhileModal (juce::Component& window);

} // namespace vorlet
