#pragma once

/** The tile rows (DeviceTileMakers) of the garment, the glasses, the suits and the
    trackers: the application fills them at start-up, tests before they ask a device for
    its tile. Message thread. */
namespace PeripheryDeviceTiles
{
    void registerAll();
}
