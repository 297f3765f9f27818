#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/WizardComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GloveNetworkSetupComponent;

/** The settings the network set-up reads and writes (the application's settings store,
    through ApplicationHooks). */
namespace GloveNetworkSettings
{
    /** The router network's name, stored when the SSID box loses focus and on "Configure". */
    inline const juce::Identifier routerName { "HalvoConfigRouterName" };
    /** The Wi-Fi region: 1 USA, 2 Europe, 3 Japan (the application's key). */
    inline const juce::Identifier routerRegion { "HalvoConfigRouterRegion" };
    /** Halvo boards: 0 magnetometer disabled, 1 enabled (default). */
    inline const juce::Identifier enableMagnetometer { "HalvoGloveEnableMagnetometer" };

    /** The stored region when it is 1, 2 or 3; 2 (Europe) otherwise. */
    int regionToSend();
}

/** The pages of the network set-up wizard; each holds its wizard. */
namespace ConfigScreens
{
    /** A list of texts that is its own model; selection only highlights. */
    class StringListBox : public juce::ListBox,
                          private juce::ListBoxModel
    {
    public:
        StringListBox();

        juce::StringArray rows;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringListBox)
    };

    /** Laid over the pages while gloves are searched for. */
    class ScanningComponent : public juce::Component
    {
    public:
        ScanningComponent() = default;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanningComponent)
    };

    /** A panel label in the text colour (41 / 20) instead of the panel colour. */
    class TextColourLabel : public PanelLabel
    {
    public:
        TextColourLabel()   { lookAndFeelChanged(); }
        void lookAndFeelChanged() override;
    };

    /** Page 0: switch the gloves on and plug them in. */
    class BeginComponent : public juce::Component
    {
    public:
        explicit BeginComponent (GloveNetworkSetupComponent& owner);
        void resized() override;

        GloveNetworkSetupComponent& wizard;
        IconComponent icon;
        PanelLabel instruction;
        juce::TextButton okButton { "OK" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeginComponent)
    };

    /** Page 1: the gloves a search found, or that none was found. */
    class GloveScanResultsComponent : public juce::Component
    {
    public:
        explicit GloveScanResultsComponent (GloveNetworkSetupComponent& owner);
        void resized() override;
        void paintOverChildren (juce::Graphics&) override;
        void lookAndFeelChanged() override;

        GloveNetworkSetupComponent& wizard;
        juce::TextEditor message;
        juce::TextButton continueButton { "Continue" };
        juce::TextButton scanAgainButton { "Scan Again" };
        StringListBox list;
        bool glovesFound = true;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveScanResultsComponent)
    };

    /** Page 2: router or glove network, Wi-Fi region and (Halvo boards) magnetometer. */
    class ConnectionTypeSelectionComponent : public juce::Component
    {
    public:
        explicit ConnectionTypeSelectionComponent (GloveNetworkSetupComponent& owner);
        void resized() override;

        GloveNetworkSetupComponent& wizard;
        PanelLabel title;
        IconButton routerButton;
        PanelLabel routerLabel, routerDescription;
        IconButton gloveNetworkButton;
        PanelLabel gloveNetworkLabel, gloveNetworkDescription;
        PanelLabel regionLabel;
        juce::ComboBox regionBox;
        PanelLabel magnetometerLabel;
        juce::ComboBox magnetometerBox;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionTypeSelectionComponent)
    };

    /** Page 3: the router network's name and password. */
    class NetworkDetailsComponent : public juce::Component
    {
    public:
        explicit NetworkDetailsComponent (GloveNetworkSetupComponent& owner);
        void resized() override;
        void lookAndFeelChanged() override;

        /** Puts the stored router name into the SSID box. Called when the page is shown,
            not at every layout, so a resize keeps what was typed. */
        void loadStoredRouterName();

        GloveNetworkSetupComponent& wizard;
        PanelLabel title;
        juce::TextEditor ssidBox;
        juce::TextEditor passwordBox { {}, (juce::juce_wchar) 0x2022 };
        juce::TextButton configureButton { "Configure" };
        IconComponent icon;

    private:
        void storeRouterName();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkDetailsComponent)
    };

    /** Page 4: the result, with connection instructions after a success. */
    class ProcessCompletionComponent : public juce::Component
    {
    public:
        explicit ProcessCompletionComponent (GloveNetworkSetupComponent& owner);
        void resized() override;
        void lookAndFeelChanged() override;

        GloveNetworkSetupComponent& wizard;
        TextColourLabel message;
        juce::TextButton button { "Error" };
        juce::TextEditor instructions;
        bool succeeded = true;
        juce::ImageComponent picture;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessCompletionComponent)
    };

    /** The completion picture: 275 x 138, a rainbow of concentric arcs on transparency,
        drawn once and kept in the image cache. */
    juce::Image completionPicture();
}

//==============================================================================
/** The wizard that puts gloves connected by USB onto a Wi-Fi network: a router network
    (the gloves join an existing network) or a glove network (one glove opens an access
    point, the others and the computer join it).

    This base owns the five pages, the flow and the user's choices; a glove kind does the
    hardware work in checkForConnectedGloves() (ending in showScanResults) and
    configureGloves() (ending in showCompletion). The opener raises `gloveSetupScreenOpen`
    (so no glove reconnects by itself while the wizard holds the ports); each kind's
    destructor lowers it. Message thread only; a kind may block it while it talks to
    the gloves.
*/
class GloveNetworkSetupComponent : public WizardComponent
{
public:
    GloveNetworkSetupComponent();
    ~GloveNetworkSetupComponent() override;

    std::shared_ptr<juce::Component> createOverlay() override;

    /** Starts a search for gloves connected by USB; ends in showScanResults. */
    virtual void checkForConnectedGloves() = 0;

    /** Writes the chosen settings to the gloves found; ends in showCompletion. */
    virtual void configureGloves() = 0;

    /** Whether page 2 offers the magnetometer choice. */
    virtual bool hasMagnetometerOption()    { return false; }

    /** True for gloves that need a 5 GHz router network and have colour LEDs, false for
        those with a white status light: picks the wording. */
    virtual bool usesFiveGHzWiFi() = 0;

    /** Page 1 with the names found (none: the error text and only "Scan Again"). */
    void showScanResults (const juce::StringArray& gloveNames);

    /** Page 4 with the result; a success adds the instructions for joining networkName. */
    void showCompletion (bool succeeded, const juce::String& message, const juce::String& networkName);

    /** Shows page 3 with the stored router name in the SSID box. */
    void showNetworkDetails();

    juce::String ssid;
    juce::String password;
    int connectionMode = 0;   // 0 none yet, 1 glove network, 2 router network

    /** The title of the wizard's window. */
    static constexpr const char* windowTitle = "Pexa Glove Network Setup";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveNetworkSetupComponent)
};

/** Opens the network set-up wizard for a glove type in its own modal window ("Pexa
    Glove Network Setup"), raising the set-up flag: "HalvoGloveDevice" gets the Halvo
    board kind, any other type the sensor-module kind. Returns the window. Message thread. */
juce::Component* openGloveNetworkSetupWindow (const juce::String& gloveType);
