/*
 * Registers the MIDI, speech and system-control kinds before bringing up the MIDI output manager,
 * and reports false when there is no manager or no virtual output.
 */
#include "devices/MidiAndSystemOutputs.h"

#include "devices/MidiInterface.h"
#include "devices/MidiOutputDevice.h"
#include "devices/SpeechOutputDevice.h"
#include "devices/SystemControlOutputDevice.h"

bool setUpMidiAndSystemOutputs()
{
    MidiInterface::registerDeviceKind();
    MidiOutputDevice::registerKind();
    SpeechOutputDevice::registerKind();
    SystemControlOutputDevice::registerKind();

    auto* outputs = MidiOutputManager::getInstance();
    return outputs != nullptr && outputs->createVirtualOutput();
}
