#pragma once

#include "ui/toolkit/InspectorComponent.h"

#include <optional>

/** What every device inspector's header shares: the title edits the device tree's
    "UserDeviceName" (tooltip "Device Name") and the power button, shown, switches its
    "Mute". No undo manager, as the tile's own name box. Message thread. */
void bindDeviceNameAndMute (InspectorComponent& inspector, juce::ValueTree deviceTree);

/** The time-out of the wall-clock data age: `ageMs` below `limitMs` is fresh data. */
inline bool isDataFresh (juce::int64 nowMs, juce::int64 lastDataMs, juce::int64 limitMs)
{
    return nowMs - lastDataMs < limitMs;
}

/** Whether a click asks for a pop-up menu: the right button, or Ctrl held (Linux has no
    other "control-click"); the device panels use this one rule. */
inline bool isPopupClick (const juce::ModifierKeys& mods)
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}

/** Remembers the modifiers of the last press on the components it listens to, so that a
    button's click action can tell a pop-up click from a plain one. */
struct PressModifiers : public juce::MouseListener
{
    void mouseDown (const juce::MouseEvent& e) override   { mods = e.mods; }
    juce::ModifierKeys mods;
};

class Device;

/** The display name of one of a device's inputs, from the device's input snapshot (so
    never half of a rebuild on the device-manager thread); nothing when there is no such
    input. Message thread. */
std::optional<juce::String> inputDisplayName (Device& device, const juce::Identifier& inputId);
