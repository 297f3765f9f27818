#pragma once

#include "devices/DiscoveredDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The device chooser a device asks for when the user is to pick one of a discoverer's
    devices. The device describes the request; the interface makes the chooser (the device
    panels register its maker at start-up, as they register the tiles), and the chooser
    opens in a dialog window (DialogWindowManager). Without a maker nothing opens.
    Message thread only.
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

    /** Makes the window's content for a request (the window takes it over); null for none. */
    using Maker = std::function<juce::Component* (const Request&)>;

    /** Sets (or, with an empty maker, clears) the maker. */
    void setMaker (Maker maker);

    /** Opens a chooser for the request in a new dialog window and returns the window; null
        when no maker is set (or it made nothing). */
    juce::Component* open (const Request& request);
}
