#include "devices/drivers/DeviceChooserDialog.h"

#include "model/DialogWindowManager.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"

namespace
{
    /** The chooser and the client it hands the choice to, owned together by the window. */
    class ChooserContent : public juce::Component, public DeviceConnectionClient
    {
    public:
        ChooserContent (DiscoveredDeviceManager& discoverer, const juce::String& iconName, float iconScale,
                        int serialNumberLength, std::function<void (std::shared_ptr<DiscoveredDevice>)> chosen)
            : onChosen (std::move (chosen)),
              chooser (*this, discoverer, {}, iconName, iconScale)
        {
            chooser.maxSerialNumberLength = serialNumberLength;
            addAndMakeVisible (chooser);
            setSize (juce::jmax (500, chooser.getWidth()), juce::jmax (300, chooser.getHeight()));
        }

        void resized() override   { chooser.setBounds (getLocalBounds()); }

        void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override
        {
            if (onChosen)
                onChosen (std::move (device));
        }

    private:
        std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen;
        DeviceDiscoveryComponent chooser;

        JUCE_DECLARE_NON_COPYABLE (ChooserContent)
    };
}

void openDeviceChooserDialog (const juce::String& title, DiscoveredDeviceManager& discoverer,
                              const juce::String& iconName, float iconScale, int serialNumberLength,
                              std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen)
{
    if (auto* dialogs = DialogWindowManager::getInstance())
        dialogs->openDialogWindow (title, new ChooserContent (discoverer, iconName, iconScale,
                                                              serialNumberLength, std::move (onChosen)));
}
