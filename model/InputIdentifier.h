#pragma once

#include "model/PropertyOwner.h"

#include <atomic>
#include <memory>

/** Names one input of one device inside an input combination and keeps what the
    combination needs on the device-manager thread: the input's position in the
    device's input list and its current on/off state.

    Created and owned (through std::shared_ptr) only by its input combination; bound
    to one "INPUTIDENTIFIER" node. Jobs and posted steps refer to it through
    std::weak_ptr, so they do nothing once it is gone.
*/
class InputIdentifier : public PropertyOwner,
                        public std::enable_shared_from_this<InputIdentifier>
{
public:
    InputIdentifier();
    ~InputIdentifier() override = default;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Caches the node's values and queues the resolution of the input's position on the
        device-manager thread (message thread). */
    void refreshFromTree() override;

    std::atomic<int> kind { 0 };               // cached "InputType": 1 event, 2 qualifier, 3 movement, 4 qualifier set
    std::atomic<int> deviceUniqueId { 0 };     // cached "DeviceUniqueId"
    juce::Identifier inputId;                  // cached "InputId" (written before the identifier joins a combination)
    std::atomic<int> inputIndex { 0 };         // position in the device's inputs; -1 when device or input is missing
    std::atomic<bool> inverted { false };      // cached "Inverted"
    std::atomic<bool> active { false };        // the input's state as the combination saw it (device-manager thread)

    /** True when this qualifier (or event) counts as holding: the active flag, negated
        for an inverted qualifier. */
    bool holds() const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (InputIdentifier)
};

/** Node and property names of input identifiers. */
namespace InputIdentifierIds
{
    inline const juce::Identifier INPUTIDENTIFIER { "INPUTIDENTIFIER" };
    inline const juce::Identifier deviceUniqueId  { "DeviceUniqueId" };
    inline const juce::Identifier inputId         { "InputId" };
    inline const juce::Identifier inputType       { "InputType" };
    inline const juce::Identifier inverted        { "Inverted" };
}

/** The pooled identifier of a text; the null identifier for an empty text. */
juce::Identifier identifierFromText (const juce::String& text);
