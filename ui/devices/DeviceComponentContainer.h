#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class Device;

/** The grid of device tiles inside the "Devices" panel: one tile per live device of the
    device list, in list order, two to a row (181 px high, 6 px apart and from the edges).
    The grid follows the list when a device is added ("DeviceAdded"), removed
    ("DeviceRemoved") or its node leaves the list: a device still listed keeps its tile,
    and with it the inspector the tile shows; a new device gets a new tile, a device gone
    loses its tile. Renaming or selecting changes no tile; choosing a device (whose tile
    then shows its page) empties the scene-node selection. Without tiles it shows the
    empty state ("memory_24px" and "Add a device"). Message thread only.
*/
class DeviceComponentContainer : public juce::Component,
                                 public juce::ValueTree::Listener
{
public:
    DeviceComponentContainer();
    ~DeviceComponentContainer() override;

    /** Brings the tiles in line with the device list: keeps the tile of each device
        still listed (the same device object), makes one for each new device and deletes
        those of devices gone; then lays them out in list order. */
    void rebuildDeviceComponents();

    /** The height the grid needs for that many tiles: 181 x rows + 6 x max(rows, 1) + 6. */
    static int getNeededHeight (int numTiles);

    void paint (juce::Graphics&) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** Starts listening to the device list (after the first build). */
    void listenToDeviceList();

    static constexpr int margin = 6;
    static constexpr int gap = 6;
    static constexpr int tileHeight = 181;

    juce::OwnedArray<juce::Component> tiles;

private:
    juce::ValueTree deviceListTree;

    // The device of each tile, index for index: a device rebuilt in the same place (a
    // project reloaded) is another object, and so gets a tile of its own.
    std::vector<std::weak_ptr<Device>> tileDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceComponentContainer)
};
