#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>

/** The attachments of a preset being built: files and folders dropped onto the list, one
    row each (the delete key removes the selected row). A dropped plain folder asks which
    file inside it a preset load should open; a dropped Analog Lab V MIDI settings file
    ("plugin.prefmidi.xml") is replaced by one MIDI configuration taken out of it, written
    into a temporary folder of the list's own, which goes with the list.

    Lives inside the preset builder, which reads `files` and `launchFiles` when it saves.
    Message thread only; the questions wait modally inside filesDropped.
*/
class ProjectFileListComponent : public juce::ListBox,
                                 public juce::ListBoxModel,
                                 public juce::FileDragAndDropTarget
{
public:
    ProjectFileListComponent();
    ~ProjectFileListComponent() override;

    void paintOverChildren (juce::Graphics&) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override   { return true; }
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** Called after every dropped "plugin.prefmidi.xml" (also when nothing came of it). */
    std::function<void()> onMidiConfigAdded;

    /** One full path per row, in the order added ("" for a MIDI settings file that gave
        no configuration). */
    juce::StringArray files;

    /** Folder identifier (inode) -> the file to open, relative to that folder. */
    std::unordered_map<juce::uint64, juce::String> launchFiles;

    /** Files this list made; deleted with the list. */
    juce::StringArray temporaryFiles;

    /** The clock of the configuration file names (tests set their own). */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    /** The name of an extracted configuration: "Arturia Midi Config - [custom] - date.xml",
        or with the configuration's own name "[name] -date.xml"; made a legal file name. */
    static juce::String makeMidiConfigFileName (const juce::String& customName, const juce::String& configName,
                                                juce::Time time);

    /** The folder of this list's temporary files (made on first use). */
    juce::File getTemporaryFolder();

    static const juce::String midiSettingsFileName;   // "plugin.prefmidi.xml"

private:
    void askForLaunchFile (const juce::File& folder, juce::uint64 identifier);
    juce::String extractMidiConfig (const juce::File& settingsFile);

    juce::File temporaryFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectFileListComponent)
};
