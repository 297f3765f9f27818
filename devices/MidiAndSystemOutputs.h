#pragma once

/** Start-up of MIDI in and out and of the outputs that act on the computer.

    Fills the device factory's row for the MIDI interface ("MidiInterfaceDevice") and
    the output factory's rows for "MIDIOUTPUT", "SPEECHOUTPUT" and
    "SYSTEMCONTROLOUTPUT", creates the MIDI output manager (which then polls the MIDI
    destinations every 500 ms) and hands it the program's own virtual MIDI source
    "Vorlet", made through the current MIDI layer.

    Call once on the message thread at start-up, before the first project is loaded.
    Returns whether the virtual source exists (without MIDI, or when the system refuses
    it, messages for "Vorlet" are dropped and everything else runs on).

    At shutdown, MidiOutputManager::deleteInstance() goes first of the process-wide
    managers, after the device-manager thread has stopped sending.
*/
bool setUpMidiAndSystemOutputs();
