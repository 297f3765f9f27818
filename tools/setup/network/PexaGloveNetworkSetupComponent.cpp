/*
 * Writes Wi-Fi settings to gloves found by a timed USB port scan. checkForConnectedGloves stores
 * the scan's result in `gloves`; configureGloves walks that list, opening one connection at a time
 * and writing client or access point settings through it. Both configureAs methods work on the
 * shared `connection`, which has to be open before they are called. With connectionMode 1 the
 * first glove becomes the host and the later ones join the network named after it. The first
 * failure ends the run with a message.
 */
#include "tools/setup/network/PexaGloveNetworkSetupComponent.h"

#include "devices/ConnectionWatcher.h"
#include "gloves/PexaGlove.h"
#include "gloves/VantorDeviceManager.h"
#include "tools/setup/network/WriteCommands.h"

PexaGloveNetworkSetupComponent::~PexaGloveNetworkSetupComponent()
{
    gloveSetupScreenOpen = false;
    closeConnection();
    gloves.clear();
}

juce::String PexaGloveNetworkSetupComponent::listName (const DiscoveredDevice& glove)
{
    return glove.name + " [" + glove.identifier + "]";
}

// Drops the pointer after closing, so a second call, or one made before there is a connection,
// does nothing.
void PexaGloveNetworkSetupComponent::closeConnection()
{
    if (connection != nullptr)
    {
        connection->close();
        connection.reset();
    }
}

void PexaGloveNetworkSetupComponent::checkForConnectedGloves()
{
    if (auto* discoverer = VantorDeviceManager::getInstance())
        discoverer->beginPortScanner();

    juce::Component::SafePointer<PexaGloveNetworkSetupComponent> self (this);

    juce::Timer::callAfterDelay (scanMilliseconds, [self]
    {
        // The scan is ended whether or not the wizard is still there.
        std::vector<std::shared_ptr<DiscoveredDevice>> found;
        if (auto* discoverer = VantorDeviceManager::getInstanceWithoutCreating())
        {
            // The list is read before the scan is stopped, and into a local, because the component
            // may be gone by now.
            found = discoverer->getDevices ("Pexa Glove", DiscoveredDevice::usb);
            discoverer->stopScanning();
        }

        if (self == nullptr)
            return;

        self->gloves = std::move (found);

        juce::StringArray names;
        for (auto& glove : self->gloves)
            names.add (listName (*glove));

        self->showScanResults (names);
    });
}

void PexaGloveNetworkSetupComponent::configureGloves()
{
    auto fail = [this] (const juce::String& message) { showCompletion (false, message, {}); };

    if (gloves.empty())
        return fail ("No gloves were available during configuration");

    juce::String accessPointName;

    for (size_t i = 0; i < gloves.size(); ++i)
    {
        // `connection` serves one glove at a time, so the previous glove's is closed first. The
        // last one is not closed by this loop; the next run or the destructor does that.
        closeConnection();

        connection = PexaGlove::createConnection (gloves[i]);
        if (connection == nullptr)
            return fail ("Could not create a connection for the glove");

        if (connection->open() != vantor::VANTOR_ResultOk)
            return fail ("Could not open a connection to one or more gloves");

        if (connectionMode == 2)
        {
            if (! configureAsClient (ssid, password))
                return fail ("Could not setup client for router mode");
        }
        else if (connectionMode == 1 && i > 0)
        {
            if (! configureAsClient (accessPointName, {}))
                return fail ("Could not setup client for access point mode");
        }
        else if (connectionMode == 1)
        {
            // The host's network is named by its list text: name "Pexa Glove" with identifier
            // "01A2" gives "Pexa Glove [01A2]". The variable outlives this pass because every
            // later glove is told to join the same name.
            accessPointName = listName (*gloves[i]);
            if (! configureAsAccessPoint (accessPointName))
                return fail ("Could not setup host for access point mode");
        }
    }

    showCompletion (true, gloves.size() == 1 ? "Glove succesfully configured!" : "Gloves succesfully configured!",
                    connectionMode == 1 ? accessPointName : ssid);
}

bool PexaGloveNetworkSetupComponent::configureAsClient (const juce::String& networkName, const juce::String& key)
{
    if (connection == nullptr)
        return false;

    // The region is read once, so the number checked below is the number that was sent.
    const int region = GloveNetworkSettings::regionToSend();
    const auto responses = connection->sendCommands ({ vantor::makeWriteCommand ("wiFiRegion", region),
                                                       vantor::makeWriteCommand ("wirelessMode", 1),
                                                       vantor::makeWriteCommand ("wiFiClientSsid", networkName),
                                                       vantor::makeWriteCommand ("wiFiClientKey", key) });

    // One missing echo fails the whole glove, although the other writes may already have reached
    // it.
    return vantor::writeConfirmed (responses, "wiFiRegion", region)
        && vantor::writeConfirmed (responses, "wirelessMode", 1)
        && vantor::writeConfirmed (responses, "wiFiClientSsid", networkName)
        && vantor::writeConfirmed (responses, "wiFiClientKey", key);
}

// The same exchange as configureAsClient, with wirelessMode 2 and the wiFiAP keys in place of mode
// 1 and the wiFiClient keys.
bool PexaGloveNetworkSetupComponent::configureAsAccessPoint (const juce::String& networkName)
{
    if (connection == nullptr)
        return false;

    const int region = GloveNetworkSettings::regionToSend();
    const auto responses = connection->sendCommands ({ vantor::makeWriteCommand ("wiFiRegion", region),
                                                       vantor::makeWriteCommand ("wirelessMode", 2),
                                                       vantor::makeWriteCommand ("wiFiAPSsid", networkName),
                                                       vantor::makeWriteCommand ("wiFiAPKey", juce::String()) });

    return vantor::writeConfirmed (responses, "wiFiRegion", region)
        && vantor::writeConfirmed (responses, "wirelessMode", 2)
        && vantor::writeConfirmed (responses, "wiFiAPSsid", networkName)
        && vantor::writeConfirmed (responses, "wiFiAPKey", juce::String());
}
