#pragma once

#include <atomic>
#include <vector>

/** Process-wide values that new MIDI outputs start from. */

/** The "Channel" last set on any MIDI output (1 at start). The MIDI output device stores
    it whenever a node's "Channel" changes; a fresh MIDI output starts on it. */
extern std::atomic<int> lastUsedMidiChannel;

/** The controller numbers offered to MIDI outputs, in order of preference: 20 to 31,
    85, 86, 87, 89, 90, 102 to 119, 3, 9, 14, 15, then every number from 2 to 127 not yet
    listed, rising (0 and 1 are never offered). Built once. */
const std::vector<int>& controllerChoices();

/** The first entry of controllerChoices() that `usedControllers` does not contain; the
    first entry (20) when all are used. */
int firstFreeController (const std::vector<int>& usedControllers);
