#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** Where the program keeps its files.

    Everything the program writes lives below one application-data folder
    ($XDG_CONFIG_HOME/Vorlet, or ~/.config/Vorlet). The environment variable
    VORLET_HOME, or setHomeForTesting(), redirects all of it (application data,
    temporary and runtime folders) below one folder.
*/
struct AppPaths
{
    /** The application-data folder; created on first use. */
    static juce::File appDataFolder();

    static juce::File settingsFile();        // "Vorlet.settings"
    static juce::File autoSaveFolder();      // "AutoSave"
    static juce::File userPresetsFolder();   // "User Presets"
    static juce::File processorsFolder();    // "Processors"
    static juce::File crashLogsFolder();     // "Crash Logs"

    /** Where work kept as the program ends goes when the auto-save folder cannot take
        it: "Vorlet Kept Work" in the home folder (VORLET_HOME when set, else $HOME).
        Not created here: ensurePrivateFolder() makes it when a copy goes there. */
    static juce::File keptWorkHomeFolder();

    /** The last place for kept work: a new private folder (0700)
        "vorlet-kept-work-XXXXXX" in the system's temporary folder ($TMPDIR, else /tmp).
        Made anew at each call; File() when none could be made. */
    static juce::File makeTemporaryKeptWorkFolder();

    /** True for a folder makeTemporaryKeptWorkFolder() could have made. */
    static bool isTemporaryKeptWorkFolder (const juce::File& folder);

    /** Read-only resources shipped with the program (icons, presets, firmware).
        VORLET_RESOURCES overrides; otherwise "Resources" beside the executable,
        then "../share/vorlet", then the source tree's resources folder. */
    static juce::File resourcesFolder();

    /** A private folder (mode 0700, owned by this user) for sockets and the like. */
    static juce::File runtimeFolder();

    /** The program's private temporary folder (0700), emptied when the program quits.
        Never the shared system temporary folder itself. */
    static juce::File tempFolder();

    /** Deletes everything inside tempFolder(), keeping the folder. */
    static void emptyTempFolder();

    /** Analog Lab V (another maker's synthesizer application) and its MIDI preferences
        file ("plugin.prefmidi.xml"), which presets with an Analog Lab V configuration
        update. Analog Lab V has no Linux version: both are File() unless set. */
    static juce::File analogLabApplication();
    static juce::File analogLabMidiPreferences();

    /** Points the two Analog Lab V locations somewhere (tests; File() for absent). */
    static void setAnalogLabLocations (const juce::File& application, const juce::File& midiPreferences);

    /** Redirects every folder below `home` (an invalid File restores the default). */
    static void setHomeForTesting (const juce::File& home);

    /** Creates `folder` (and parents) if needed and makes sure it is a real folder
        owned by this user with mode 0700. Returns false when that cannot be ensured. */
    static bool ensurePrivateFolder (const juce::File& folder);
};

} // namespace vorlet
