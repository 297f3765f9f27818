/*
 * Configures gloves over their USB serial ports, one board after the other. A scan fills `boards`;
 * configureGloves writes the same board settings to each, reads its details back and hands over to
 * configureNetwork, which builds a list per board from those details and connectionMode. Lists are
 * sent through sendToBoard, which opens a connection for each one. With connectionMode 1 the order
 * matters: the first board is set up and asked for its network name before the others can be told
 * to join it. Resets come last.
 */
#include "tools/setup/network/HalvoConfigurationComponent.h"

#include "devices/ConnectionWatcher.h"
#include "gloves/HalvoGloveDeviceManager.h"
#include "model/ApplicationHooks.h"

namespace
{
    OscMessage message (const char* address)   { return OscMessage (address); }

    OscMessage withInt (const char* address, int value)
    {
        OscMessage m (address);
        m.addInt32 (value);
        return m;
    }

    OscMessage withFloat (const char* address, float value)
    {
        OscMessage m (address);
        m.addFloat32 (value);
        return m;
    }

    OscMessage withString (const char* address, const juce::String& value)
    {
        OscMessage m (address);
        m.addString (value.toStdString());
        return m;
    }

    OscMessage withBool (const char* address, bool value)
    {
        OscMessage m (address);
        m.addBool (value);
        return m;
    }
}

HalvoConfigurationComponent::~HalvoConfigurationComponent()
{
    gloveSetupScreenOpen = false;
    boards.clear();
}

void HalvoConfigurationComponent::checkForConnectedGloves()
{
    boards.clear();

    if (auto* discoverer = HalvoGloveDeviceManager::getInstance())
        discoverer->discoverUsb();

    juce::Component::SafePointer<HalvoConfigurationComponent> self (this);

    // The component may be deleted during these two seconds, so the callback holds a SafePointer,
    // which turns null, rather than a plain `this`.
    juce::Timer::callAfterDelay (scanMilliseconds, [self]
    {
        if (self == nullptr)
            return;

        juce::StringArray names;

        // Uses the manager only if it still exists; without one, an empty list of names is
        // reported.
        if (auto* discoverer = HalvoGloveDeviceManager::getInstanceWithoutCreating())
        {
            for (auto& device : discoverer->getDevices ({}, DiscoveredDevice::any))
            {
                auto* usb = dynamic_cast<USBDiscoveredDevice*> (device.get());
                if (usb == nullptr)
                    continue;

                // The board and its name are added together, so entry i of the names belongs to
                // boards[i].
                HalvoHelpers::BoardInfo board;
                board.settings.isSerial = true;
                board.settings.serialPortName = usb->portName.toStdString();
                board.settings.label = usb->name;
                self->boards.push_back (board);
                names.add (usb->name);
            }
        }

        self->showScanResults (names);
    });
}

std::vector<OscMessage> HalvoConfigurationComponent::boardSettingsMessages()
{
    // The setting may come back as text or as a number; both are turned into an int before the
    // comparison with 0.
    const auto stored = ApplicationHooks::getSetting (GloveNetworkSettings::enableMagnetometer, 1);
    const int enabled = stored.isString() ? stored.toString().getIntValue() : (int) stored;

    // The list opens with /default and closes with /apply, so a board that stops echoing midway is
    // not sent /apply. The magnetometer value is the inverse of the setting: a stored 1 sends 0
    // and a stored 0 sends 1.
    return { message ("/default"),
             withBool ("/wifi/throughput", false),
             withFloat ("/rate/temperature", 0.0f),
             withFloat ("/rate/humidity", 0.0f),
             withInt ("/auxserial/baud", 921600),
             withBool ("/auxserial/rtscts", true),
             withBool ("/auxserial/passthrough", true),
             withFloat ("/battery/capacity", 2600.0f),
             withInt ("/ahrs/magnetometer", enabled == 0 ? 1 : 0),
             message ("/apply") };
}

// Builds the list from connectionMode and the board's index. hostNetworkName is used only in mode
// 1 for n > 0, so board 0 can be given an empty one. In modes 1 and 2 each board gets its own send
// port: 8001 for board 0, 8002 for board 1.
std::vector<OscMessage> HalvoConfigurationComponent::networkMessages (const HalvoHelpers::BoardInfo& board, int n,
                                                                     const juce::String& hostNetworkName) const
{
    std::vector<OscMessage> list;
    // Any hand other than "left" gives the right-hand name, so the hand must have been read from
    // the board before this.
    list.push_back (withString ("/name", board.hand == "left" ? "Pexa Glove (Left)" : "Pexa Glove (Right)"));
    list.push_back (withInt ("/wifi/region", GloveNetworkSettings::regionToSend()));

    if (connectionMode == 2)
    {
        list.push_back (withInt ("/wifi/mode", 1));
        list.push_back (withString ("/wifi/client/ssid", ssid));
        if (password.isNotEmpty())
            list.push_back (withString ("/wifi/client/key", password));
        list.push_back (withInt ("/wifi/send/port", 8001 + n));
    }
    else if (connectionMode == 1 && n > 0)
    {
        list.push_back (withInt ("/wifi/mode", 1));
        list.push_back (withString ("/wifi/client/ssid", hostNetworkName));
        list.push_back (withInt ("/wifi/send/port", 8001 + n));
    }
    else if (connectionMode == 1)
    {
        list.push_back (withInt ("/wifi/ap/band", 1));
        list.push_back (withInt ("/wifi/send/port", 8001 + n));
    }

    list.push_back (message ("/mute"));
    return list;
}

void HalvoConfigurationComponent::configureGloves()
{
    const auto settings = boardSettingsMessages();

    for (auto& board : boards)
    {
        if (! sendMessagesToBoard (board, settings))
            return showCompletion (false, "Error sending glove configuration messages: " + board.settings.label, {});

        // Fills in the stored element itself, hence the loop by reference: configureNetwork uses
        // these details later.
        HalvoHelpers::readBoardInfo (board);

        if (! board.isComplete())
            return showCompletion (false, "Error reading lattix info for: " + board.settings.label, {});
    }

    // With no boards the loop above does nothing, and configureNetwork reports the empty list.
    configureNetwork();
}

void HalvoConfigurationComponent::configureNetwork()
{
    if (boards.empty())
        return showCompletion (false, "No gloves were available during configuration", {});

    juce::String hostNetworkName;

    for (size_t n = 0; n < boards.size(); ++n)
    {
        if (! sendMessagesToBoard (boards[n], networkMessages (boards[n], (int) n, hostNetworkName)))
            return showCompletion (false, "Error writing device info for " + boards[n].settings.label, {});

        if (n == 0 && connectionMode == 1)
        {
            // The host is asked over a new connection, as the one that wrote its settings ended
            // with sendToBoard. Only a reply with the same address and a single string argument is
            // accepted; otherwise the name stays empty and the set-up stops before the next board
            // is given a network to join.
            HalvoHelpers::Connection host (boards[0].settings);

            if (host.open())
            {
                const auto reply = host.sendAndReceive (OscMessage ("/wifi/ap/ssid"), 5);
                if (reply.address == "/wifi/ap/ssid" && reply.arguments.size() == 1 && reply.arguments[0].typeTag == 's')
                    hostNetworkName = juce::String::fromUTF8 (reply.arguments[0].stringValue.c_str());
            }

            if (hostNetworkName.isEmpty())
                return showCompletion (false, "Error reading SSID from the host glove", {});
        }
    }

    if (beforeResetsForTesting)
        beforeResetsForTesting();

    // The results are not examined (a board that resets may not echo), but a port that
    // cannot be opened is remembered, so the success report names the board that still
    // needs a restart by hand.
    juce::StringArray notReset;
    // Each earlier error returns before this loop, so a set-up that fails while writing resets no
    // board.
    for (auto& board : boards)
    {
        bool opened = false;
        sendToBoard (board, { OscMessage ("/reset") }, opened);
        if (! opened)
            notReset.add (board.settings.label);
    }

    auto text = juce::String (boards.size() == 1 ? "Glove succesfully configured!" : "Gloves succesfully configured!");

    if (! notReset.isEmpty())
    {
        const auto names = notReset.joinIntoString (", ");
        juce::Logger::writeToLog ("Network set-up: could not open " + names + " to reset it");
        text << " Could not reset " << names << ": switch it off and on again.";
    }

    showCompletion (true, text, connectionMode == 1 ? hostNetworkName : ssid);
}

bool HalvoConfigurationComponent::sendMessagesToBoard (const HalvoHelpers::BoardInfo& board,
                                                       const std::vector<OscMessage>& messages)
{
    bool opened = false;
    return sendToBoard (board, messages, opened);
}

// Returns false for two different failures and uses `opened` to tell them apart: a port that would
// not open, or a message that was not echoed. In the second case the messages after it are not
// sent.
bool HalvoConfigurationComponent::sendToBoard (const HalvoHelpers::BoardInfo& board,
                                               const std::vector<OscMessage>& messages, bool& opened)
{
    auto link = std::make_shared<HalvoHelpers::Connection> (board.settings);
    opened = link->open();

    if (! opened)
    {
        showCompletion (false, "Failed to connect to one of the gloves", {});
        return false;
    }

    for (auto& m : messages)
        if (! link->sendAcknowledged (m, 5))
            return false;

    return true;
}
