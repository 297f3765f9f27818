#pragma once

/** Fills the device factory's rows of the glove and sensor-module kinds and installs the
    device manager's glove disconnector. The application calls it once at start-up;
    calling it again changes nothing. */
void registerGloveKinds();
