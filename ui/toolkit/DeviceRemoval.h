#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's removal of a device from the project's device list (its tile's delete
    button, the Delete key on the device list). Message thread only.
*/
namespace DeviceRemoval
{
    /** Removes the device of `deviceNode` (DeviceManager::removeDevice). When mappings
        use it, asks first ("Device Is Used In Project", "Continue" / "Cancel", modal):
        "Continue" removes it with every mapping that uses it, "Cancel" changes nothing.
        Messages keep flowing while the question is open: once another project is loaded
        (a second launch hands one over) or the device has left its list, the answer
        removes nothing, as another project may have a device of the same id. */
    void removeAsking (const juce::ValueTree& deviceNode);
}
