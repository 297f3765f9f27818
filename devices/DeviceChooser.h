#pragma once

#include "devices/DiscoveredDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The device chooser a device asks for when the user is to pick one of a discoverer's
    devices. The device describes the request; the interface makes the chooser and opens it
    in a dialog window of its own (the device panels register the opener at start-up, as
    they register the tiles). Without an opener nothing opens. Message thread only.
*/
namespace DeviceChooser
{
    struct Request
    {
        juce::String title;                         // the window's title
        DiscoveredDeviceManager* discoverer = nullptr;

        /** Who gets the entry the user connects to: `client`, which must outlive the
            window, or else `onChosen`, which drivers give a weak reference to themselves. */
        DeviceConnectionClient* client = nullptr;
        std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen;

        juce::String nameFilter;                    // lists only entries whose name contains it
        juce::String iconName;
        float iconScale = 1.0f;
        int serialNumberLength = -1;                // cuts the serial numbers shown (when 2 or more)
        int width = 0, height = 0;                  // the content's size; 0: the chooser's own
    };

    /** Makes the chooser for a request, opens it in a new dialog window and returns the
        window; null when it opened none. */
    using Opener = std::function<juce::Component* (const Request&)>;

    /** Sets (or, with an empty opener, clears) the opener. */
    void setOpener (Opener opener);

    /** Opens a chooser for the request in a new dialog window and returns the window; null
        when no opener is set, the request names no discoverer, or nothing opened. */
    juce::Component* open (const Request& request);
}
