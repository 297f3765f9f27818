#pragma once

#include "model/PresetIds.h"
#include "model/PropertyOwner.h"
#include "platform/PromptScope.h"

#include <functional>
#include <memory>

/** One preset: scenes with the devices they use, files to install beside them, tags and
    requirements, as stored in a ".preset" file (the XML text of one "PRESET" tree).

    Loading adds the preset's scenes to the current arrangement of the open project:
    the user's glove type stands in for "GenericPexaGlove", every preset device is mapped
    onto a compatible project device or a new one, the scenes' device references are
    rewritten, and once every device is listed the scenes are copied and the attachments
    installed. Preset devices that share an id are all kept: each after the first gets a
    fresh id (the scenes' references, which cannot tell them apart, stay with the first),
    and the user is told. A load runs partly later (glove-type dialog, device checks 200 ms apart);
    its callbacks hold weak pointers, so a preset must be owned by a std::shared_ptr
    (the preset browser's list, or pendingPreset) and a load simply stops when the
    preset goes meanwhile. A load belongs to the project shown when it starts: once
    another project is loaded (a hand-over, File > Open) it stops, adding nothing to that
    project and saying nothing over it. It asks its questions (posture names, opening an
    attachment) without a modal loop and does not wait for their answers.

    Message thread only.
*/
class Preset : public PropertyOwner,
               public std::enable_shared_from_this<Preset>
{
public:
    explicit Preset (juce::ValueTree tree);
    ~Preset() override = default;

    void refreshFromTree() override {}

    //==============================================================================
    /** Sets "Name"; with exactly one scene, that scene's "Title" too (no undo). */
    void setName (const juce::String& name);

    /** The "tagName" of every tag, sorted ignoring case; duplicates stay. */
    juce::StringArray getTags() const;

    /** The "requirementName" of every requirement, sorted ignoring case. */
    juce::StringArray getRequirements() const;

    /** The user presets folder ("User Presets" in the application-data folder). */
    static juce::File getUserPresetsFolder();

    /** Appends `tree` when it is of `type`, then searches its children (depth first,
        children in order), so nodes nested inside a match are found too. */
    static void findChildrenOfType (juce::ValueTree tree, const juce::Identifier& type,
                                    juce::Array<juce::ValueTree>& result);

    /** Import Preset: puts the preset file `chosen` into the user presets folder, under
        its own file name (".preset" appended when it lacks it). The file is read with the
        preset reader first: one that cannot be read or holds no preset is refused with
        "Error", the path and why. When a user preset of that file name exists, the user is
        asked first ("Replace Preset?", naming it); Cancel leaves it as it was, byte for
        byte. The bytes that were read are the ones written (beside the target, then
        renamed over it), so what was checked is what is installed. Says "Success" or
        "Error" with the reason; true when the preset is in the folder now. */
    static bool importIntoUserPresets (const juce::File& chosen);

    /** Reads a ".preset" file with the project reader's safe parse (no upgrade); null
        when the file is missing or not a preset's XML. */
    static std::shared_ptr<Preset> readFromFile (const juce::File& file);

    //==============================================================================
    /** Starts a load: asks for the glove type (at once when "DefaultGloveType" names a
        glove, otherwise through the glove-type dialog) and goes on in its callback.
        A preset not owned by a std::shared_ptr cannot be loaded: asserts and returns. */
    void load();

    /** The check before the scenes are added: when every id is listed in the device
        list the preset is added; otherwise it checks again 200 ms later, at most three
        times in all, and then says "Could Not Load Preset". Does nothing once the
        project the load began in is no longer shown. */
    void checkAllDevicesArePresentAndLoadPreset (juce::Array<int> deviceIds);

    /** Installs every attachment into `folderPath` (the load's preset folder). A name
        that is not a plain file name inside the folder, data that is not a whole block
        text (BlockText), a folder's archive holding a link or a name leading outside it,
        or an attachment beyond what is left of the bounds all attachments share
        (vorlet::maxPresetAttachmentBytes unpacked, maxAttachmentFiles files), is skipped
        with a message ("Preset Attachment Skipped" or "Preset Attachment Not Installed")
        and nothing is written for it; an archive is checked whole before its first byte is
        written. A file is opened only after the user agreed (asked without a modal loop:
        this returns before the answer), through the launcher, never executed. */
    void installAssociatedFiles (const juce::String& folderPath);

    /** Writes one attachment's decoded bytes to folderPath/fileName, replacing a file of
        that name, and sets `result` to it. With openAfterwards, the user is asked and the
        file is opened once they agree. False when the name is not a plain name, the data
        is damaged (then nothing is written) or nothing was written. */
    static bool writeAttachment (juce::File& result, const juce::String& fileData, const juce::String& folderPath,
                                 const juce::String& fileName, bool openAfterwards);

    /** Folds an Analog Lab V MIDI configuration (the attachment just written) into Analog
        Lab V's MIDI preferences and starts Analog Lab V; without Analog Lab V only says
        "Analog Lab V Not Installed". */
    static void configureAnalogLab (const juce::File& configFile);

    /** The name of an Analog Lab V configuration: the text between the first "[" and
        the next "]" of the attachment's name, empty without brackets. */
    static juce::String getAnalogLabConfigName (const juce::String& attachmentName);

    /** True for a name that stays inside the folder it is appended to: not empty, no
        separators, not "." or "..". */
    static bool isPlainFileName (const juce::String& name);

    //==============================================================================
    /** Called once at the end of every successful load. */
    std::function<void()> onLoaded;

    /** Device checks of the current load. */
    int deviceCheckAttempts = 0;

    /** Set by the preset browser for presets of the user presets folder. */
    bool isUserPreset = false;

    /** Full path of the file the preset was read from (set by the preset browser). */
    juce::String filePath;

    //==============================================================================
    /** The preset a load from the welcome window or the command "Load Preset" keeps
        alive until the next such load or shutdown. Setting it releases the previous one. */
    static void setPendingPreset (std::shared_ptr<Preset> preset);
    static std::shared_ptr<Preset> getPendingPreset();

    /** How the device check waits: by default juce::Timer::callAfterDelay. Tests install
        their own clock; an empty function restores the default. */
    using DelayedCall = std::function<void (int milliseconds, std::function<void()> callback)>;
    static void setDelayedCallForTesting (DelayedCall delayedCall);

    /** The most files and folders a preset's attachments hold, all attachments together
        (a single file counts one, a folder each entry of its archive); what they hold in
        bytes is bounded by vorlet::maxPresetAttachmentBytes. The preset builder packs
        within both bounds, and a load installs nothing beyond them. */
    static constexpr int maxAttachmentFiles = 10000;

    static constexpr int deviceCheckIntervalMs = 200;
    static constexpr int maxDeviceChecks = 3;

private:
    void continueLoad (const juce::String& gloveType);
    void addToProject();

    /** The project shown when the current load began (holds always before the first). */
    vorlet::PromptScope loadScope;

    JUCE_DECLARE_NON_COPYABLE (Preset)
};

/** Appends every node at or below `tree` of `type`, without looking inside a match
    (only the outermost of nested matches). */
void collectTreesOfType (juce::ValueTree tree, juce::Array<juce::ValueTree>& result, const juce::Identifier& type);
