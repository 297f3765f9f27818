#pragma once

/** Fills the scene editor's inspector table (ui/scene/InstrumentInspectorMakers.h) with
    the instrument kinds' inspectors: "CHORDMACHINE" and "NOTEMATRIX". The application
    calls it once at start-up; calling it again changes nothing. */
void registerInstrumentEditors();
