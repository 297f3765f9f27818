#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ConnectionAnalyser;

/** The "Connection Info" window an inspector keeps: the device's connection statistics
    in a modal dialog window that deletes itself when dismissed. Opening again deletes
    the window still held; the inspector's destruction deletes an open one (the slot is
    its member). The dismissal callback, which JUCE runs after the window has gone and
    possibly after the inspector, holds only a SafePointer to the inspector and clears
    the slot only while it still belongs to that window. Message thread only.
*/
class ConnectionWindowSlot
{
public:
    ConnectionWindowSlot() = default;
    ~ConnectionWindowSlot()                 { window.reset(); }

    /** Opens the statistics of `analyser` titled `title`; `owner` holds this slot. */
    juce::DialogWindow* open (juce::Component& owner, const juce::String& title, ConnectionAnalyser& analyser);

    std::unique_ptr<juce::DialogWindow> window;

private:
    int windowsOpened = 0;   // which window a dismissal callback is about

    JUCE_DECLARE_NON_COPYABLE (ConnectionWindowSlot)
};
