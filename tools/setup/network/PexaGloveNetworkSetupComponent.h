#pragma once

#include "devices/DiscoveredDevice.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"
#include "vantor/wrapper.h"

#include <memory>
#include <vector>

/** The network set-up for the current gloves, whose wrist board is a sensor module: it
    finds the gloves on USB through the sensor-module discoverer's port scan and writes
    the Wi-Fi settings into each as JSON write commands, every write checked against the
    glove's echo.

    Message thread. Opening a connection and each exchange block it until the glove
    answers or its retries are used up (about 1.5 s for a silent glove).
*/
class PexaGloveNetworkSetupComponent : public GloveNetworkSetupComponent
{
public:
    /** How long the port scan runs before its list is read. */
    static constexpr int scanMilliseconds = 2000;

    PexaGloveNetworkSetupComponent() = default;
    ~PexaGloveNetworkSetupComponent() override;

    void checkForConnectedGloves() override;
    void configureGloves() override;
    bool usesFiveGHzWiFi() override    { return true; }

    /** Writes the client settings (region, mode 1, network and key) to the glove on
        `connection`; true when the glove echoed all four. */
    bool configureAsClient (const juce::String& networkName, const juce::String& key);

    /** The text a glove is listed and named by: its name, " [", its identifier, "]". */
    static juce::String listName (const DiscoveredDevice& glove);

    std::vector<std::shared_ptr<DiscoveredDevice>> gloves;
    std::shared_ptr<vantor::Connection> connection;

private:
    /** Makes the first glove the access point named `networkName`; true when echoed. */
    bool configureAsAccessPoint (const juce::String& networkName);

    void closeConnection();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PexaGloveNetworkSetupComponent)
};
