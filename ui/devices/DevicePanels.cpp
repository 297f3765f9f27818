/*
 * Fills lookup tables with functions that build device tiles, output editors and dialogs, so that
 * code under devices/ can ask for them without including the panel classes. Each tile maker is
 * stored under a device type string, receives a plain Device and casts it to the driver class its
 * tile needs. Nothing is built here: the makers run later, when a table is asked for that type.
 */
#include "ui/devices/DevicePanels.h"
#include "ui/devices/GenkiWaveComponent.h"
#include "ui/devices/GloveComponent.h"
#include "ui/devices/GloveTypeSelectionComponent.h"
#include "ui/devices/MidiInterfaceComponent.h"
#include "ui/devices/OSCInterfaceComponent.h"
#include "ui/devices/PeripheryDeviceTiles.h"
#include "ui/devices/PhoneComponent.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/devices/widgets/GenkiWaveLEDGridComponent.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceTileMakers.h"
#include "devices/GloveTypeSelection.h"
#include "devices/MidiInterface.h"
#include "devices/OSCInterface.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/GenkiWavePatterns.h"
#include "devices/drivers/PhoneController.h"
#include "gloves/Glove.h"

void registerGloveTile (const juce::String& deviceType)
{
    DeviceTileMakers::set (deviceType, [] (Device& device) -> DeviceComponent*
    {
        // The type string alone does not prove the class, so the cast is checked; a device of
        // another class gets nullptr instead of a tile.
        if (auto* glove = dynamic_cast<Glove*> (&device))
            return new GloveComponent (*glove);
        return nullptr;
    });
}

void registerDevicePanels()
{
    // What devices describe and the interface draws: output editors and summaries, the chooser.
    DeviceOutputViews::registerStandardForms();
    // This maker ignores the form it is given, because the ring's grid takes its digits, shape
    // names and shape patterns from fixed tables.
    DeviceOutputViews::setEditorMaker (GenkiWaveIds::ledGridForm, [] (const DeviceOutputForm&) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<GenkiWaveLEDGridComponent> (GenkiWaveDigitPatterns, GenkiWaveShapeNames, GenkiWaveShapePatterns);
    });
    DeviceDiscoveryComponent::registerAsDeviceChooser();

    registerGloveTile ("PexaGloveV2Device");
    registerGloveTile ("HalvoGloveDevice");
    PeripheryDeviceTiles::registerAll();

    // The same string stands in the add-device menu's entry for this kind; a change to one has to
    // be made in both places.
    DeviceTileMakers::set ("TrembaDevice", [] (Device& device) -> DeviceComponent*
    {
        if (auto* phone = dynamic_cast<PhoneController*> (&device))
            return new PhoneComponent (*phone);
        return nullptr;
    });

    DeviceTileMakers::set ("GenkiWaveDevice", [] (Device& device) -> DeviceComponent*
    {
        if (auto* wave = dynamic_cast<GenkiWave*> (&device))
            return new GenkiWaveComponent (*wave);
        return nullptr;
    });

    DeviceTileMakers::set ("MidiInterfaceDevice", [] (Device& device) -> DeviceComponent*
    {
        if (auto* midi = dynamic_cast<MidiInterface*> (&device))
            return new MidiInterfaceComponent (*midi);
        return nullptr;
    });

    DeviceTileMakers::set (DeviceTypes::oscInterface, [] (Device& device) -> DeviceComponent*
    {
        if (auto* osc = dynamic_cast<OSCInterface*> (&device))
            return new OSCInterfaceComponent (*osc);
        return nullptr;
    });

    GloveTypeSelection::setDialogOpener ([] (const vorlet::PromptScope& scope, GloveTypeSelection::Callback callback)
    {
        // The callback is captured by value, so the copy stays valid after this opener has
        // returned.
        GloveTypeSelectionComponent::openDialog (scope, [callback] (juce::String type) { callback (type); });
    });
}
