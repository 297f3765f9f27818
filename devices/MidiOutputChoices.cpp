/*
 * Supplies starting values for new MIDI outputs: a shared channel number and a controller list
 * built once, which firstFreeController() scans in order for a number not yet taken.
 */
#include "devices/MidiOutputChoices.h"

#include <algorithm>

std::atomic<int> lastUsedMidiChannel { 1 };

const std::vector<int>& controllerChoices()
{
    static const std::vector<int> choices = []
    {
        std::vector<int> list;
        for (int n = 20; n <= 31; ++n)   list.push_back (n);
        for (int n : { 85, 86, 87, 89, 90 }) list.push_back (n);
        for (int n = 102; n <= 119; ++n) list.push_back (n);
        for (int n : { 3, 9, 14, 15 })   list.push_back (n);

        // The search covers the growing list, so 3 is skipped as already listed while 2 is
        // appended.
        for (int n = 2; n <= 127; ++n)
            if (std::find (list.begin(), list.end(), n) == list.end())
                list.push_back (n);
        return list;
    }();
    return choices;
}

int firstFreeController (const std::vector<int>& usedControllers)
{
    const auto& choices = controllerChoices();
    for (int n : choices)
        if (std::find (usedControllers.begin(), usedControllers.end(), n) == usedControllers.end())
            return n;
    return choices.front();
}
