#pragma once

#include "gloves/HalvoHelpers.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"

#include <functional>
#include <vector>

/** The network set-up for the older gloves built on Halvo boards: it finds the boards on
    USB through the Halvo discoverer and writes their board settings and Wi-Fi settings
    as OSC messages over their serial ports, each acknowledged by the board's echo, then
    resets every board.

    Message thread. Every exchange blocks it: the echoes arrive on the serial
    transport's own thread. A silent board costs 1.2 s on the first message of a list.
*/
class HalvoConfigurationComponent : public GloveNetworkSetupComponent
{
public:
    /** How long the USB search runs before its list is read. */
    static constexpr int scanMilliseconds = 2000;

    HalvoConfigurationComponent() = default;
    ~HalvoConfigurationComponent() override;

    void checkForConnectedGloves() override;
    void configureGloves() override;
    bool hasMagnetometerOption() override   { return true; }
    bool usesFiveGHzWiFi() override         { return false; }

    /** Writes the network settings of every board, then resets them all. */
    void configureNetwork();

    /** Opens a connection to the board and sends the messages, each acknowledged (5
        retries); false at the first that is not, or when the port cannot be opened. */
    bool sendMessagesToBoard (const HalvoHelpers::BoardInfo& board, const std::vector<OscMessage>& messages);

    /** The settings every board gets first. */
    static std::vector<OscMessage> boardSettingsMessages();

    /** The network settings of board n for the connection mode. */
    std::vector<OscMessage> networkMessages (const HalvoHelpers::BoardInfo& board, int n, const juce::String& hostNetworkName) const;

    std::vector<HalvoHelpers::BoardInfo> boards;

    /** Test hook: called after the network settings, before the resets. */
    std::function<void()> beforeResetsForTesting;

private:
    bool sendToBoard (const HalvoHelpers::BoardInfo& board, const std::vector<OscMessage>& messages, bool& opened);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvoConfigurationComponent)
};
