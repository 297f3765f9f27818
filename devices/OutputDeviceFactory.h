#pragma once

#include "devices/OutputDevice.h"

#include <functional>
#include <memory>

/** The table behind a mapping output's children: one row per output node type.

    The global-mute output is in the table from the start; every other kind registers
    its row (registerKind) when its code starts up, so the mapping output does not depend
    on the MIDI, OSC, speech ... code. A type without a row builds nothing.
*/
class OutputDeviceFactory
{
public:
    /** Makes an unbound device for an output child (the child is passed for kinds that
        look at it; binding is the mapping output's work). */
    using Creator = std::function<std::shared_ptr<OutputDevice> (const juce::ValueTree& child)>;

    /** The seven output node types, in the order the editors offer them. */
    static const juce::Array<juce::Identifier>& getOutputTypes();

    /** Fills (or replaces) the row of a node type; an empty creator clears it. Any
        type may be registered (tests use types of their own). */
    static void registerKind (const juce::Identifier& childType, Creator creator);

    template <class OutputClass>
    static void registerKind (const juce::Identifier& childType)
    {
        registerKind (childType, [] (const juce::ValueTree&) -> std::shared_ptr<OutputDevice>
                      { return std::make_shared<OutputClass>(); });
    }

    static bool isRegistered (const juce::Identifier& childType);

    /** Builds the kind named by the child's type, unbound; null when no row is filled. */
    static std::shared_ptr<OutputDevice> build (const juce::ValueTree& child);
};
