#pragma once

#include "devices/OutputDevice.h"
#include "osc/OscContent.h"

#include <atomic>
#include <memory>

/** Property names of an "OSCOUTPUT" node. */
namespace OscOutputIds
{
    inline const juce::Identifier addressPattern      { "AddressPattern" };
    inline const juce::Identifier ipAddress           { "IPAddress" };
    inline const juce::Identifier sendPort            { "SendPort" };
    inline const juce::Identifier oscOutputType       { "OscOutputType" };
    inline const juce::Identifier oscDestination      { "OscDestination" };
    inline const juce::Identifier ignoreReceivedValue { "IgnoreReceivedValue" };
    inline const juce::Identifier sendValueType       { "SendValueType" };

    /** "OscOutputType": the output's own host and port, or a named destination. */
    constexpr int ownTarget = 1;
    constexpr int namedDestination = 2;

    /** The target of a type-2 output whose destination is missing or not chosen. */
    constexpr int missingDestinationPort = 8000;
}

/** Sends one OSC message in one UDP datagram for every mapped value.

    The message comes from the "AddressPattern" text: an address, then fixed arguments
    (integers, decimals, words) and "$" where the mapped value goes (at the end when
    there is no "$"). The target is the output's own "IPAddress"/"SendPort" (output
    type 1) or a named destination of the OscDestinationManager (type 2).

    Host names are looked up when the target is set, on a worker thread; sends go to the
    address found (nothing is sent while a name is being looked up or after it failed),
    so the device-manager thread never waits for a name lookup.

    Threads: the pattern and the target are set on the message thread; values are sent
    on the device-manager thread. One lock covers the message, the value slot and the
    target, so a datagram never mixes an old and a new pattern or host and port.
*/
class OscOutputDevice : public OutputDevice
{
public:
    /** Registers the node's properties; "OscOutputType" defaults to the setting
        "OscOutputsDefaultType". Listens to the destination list. Message thread. */
    OscOutputDevice();
    ~OscOutputDevice() override;

    /** Fills the output factory's "OSCOUTPUT" row. */
    static void registerKind();

    void sendValueToOutput (float value) override;
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Rebuilds the message from the stored pattern (under the lock). */
    void parseAddressPattern();

    /** Sets the target from the output type (under the lock). */
    void updateTarget();

    /** The message a pattern gives and the index of its value argument (-1: none). */
    static OscMessage parsePattern (const juce::String& pattern, bool sendValue, int& valueSlot);

    //==============================================================================
    /** A copy of the message as it stands (the value argument holds the last value). */
    OscMessage getMessage() const;
    int getValueSlot() const;

    /** The target as set: the host text and the port. */
    juce::String getTargetHost() const;
    int getTargetPort() const;

    /** The address datagrams go to: the host as a numeric address, "" while a name is
        being looked up, when the lookup failed or when there is no host. */
    juce::String getResolvedHost() const;

    int getOutputType() const noexcept          { return outputType.load(); }
    bool sendsReceivedValue() const noexcept    { return sendReceivedValue.load(); }

    struct SendState;

private:
    void setTarget (const juce::String& host, int port);

    std::shared_ptr<SendState> state;   // shared with name lookups still running
    juce::String addressPattern;        // message thread
    std::atomic<int> sendValueType { 0 };
    std::atomic<int> outputType { 0 };
    std::atomic<bool> sendReceivedValue { true };
    juce::ValueTree destinationList;

    JUCE_DECLARE_NON_COPYABLE (OscOutputDevice)
};
