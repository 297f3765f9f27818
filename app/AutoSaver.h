#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <functional>

/** Writes a copy of the project into the auto-save folder every 301 ticks (the
    application ticks it once a second) while there are unsaved edits
    (hasUnsavedEdits) and the project is not in perform mode. Auto-saves never replace
    the project file and never count as saving. A timed copy that cannot be written is
    told (onTimedCopyFailed) once, and again only after a copy has been written since.
    Message thread only.
*/
class AutoSaver : public juce::Timer
{
public:
    using TreeSource = std::function<juce::ValueTree()>;
    using Clock = std::function<juce::Time()>;
    using FileTimeFunction = std::function<juce::Time (const juce::File&)>;

    /** `projectTree` gives the current project; `clock` the local time used in the
        file names (the wall clock when empty). Not started: the application starts
        it with an interval of 1000 ms. */
    explicit AutoSaver (TreeSource projectTree, Clock clock = {});
    ~AutoSaver() override;

    void timerCallback() override;

    /** Told, on the message thread, why a timed copy could not be written ("in
        \"<folder>\": <reason>"); not again until a timed copy has been written. */
    std::function<void (const juce::String& failure)> onTimedCopyFailed;

    /** Keeps the current project now, whatever the ticks and perform mode: the program
        is ending and nobody can be asked about its unsaved changes (a signal, a lost
        display). The copy goes into the auto-save folder; when it cannot be written
        there, into AppPaths::keptWorkHomeFolder(), and then into a new folder of
        AppPaths::makeTemporaryKeptWorkFolder(). Returns the file written; File() when
        nothing is unsaved or there is no project, and when no place could take it.
        `failure` says why each place that was tried in vain failed (so it is not empty
        when the copy went to a fallback). Like every auto-save it leaves the project
        unsaved and its own file untouched. */
    juce::File keepNow (juce::String& failure);

    /** The folder the copies go into. */
    static juce::File getAutoSaveFolder();

    /** The name a copy of `projectName` made at `time` starts from:
        "<name> [Auto-saved on %Y-%m-%d at %H.%M].vorlet" (with seconds when saving
        more often than once a minute). A copy never replaces a file: when the name is
        taken, " (2)", " (3)"... goes before the extension, and the first free name is
        taken in one step of the file system (vorlet::createNewFile). <name> is cut at a
        character boundary (vorlet::leadingPartWithinBytes) so that every such name, up
        to " (1000)", fits vorlet::maxFileNameBytes. */
    juce::File getAutoSaveFile (const juce::String& projectName, juce::Time time) const;

    /** The project's name for a file name: without ".vorlet" or ".vlt" and without the
        " [Auto-saved on ...]" part (and its " (n)") a copy's name carries, so that a copy
        of a copy is named after the project. */
    static juce::String projectNameOf (const juce::String& fileName);

    /** True for a file in the auto-save folder or in one of the places kept work goes
        when that folder cannot take it: no place for a project the user saves (the
        auto-save folder is emptied by hand and cleaned up after 30 days, a temporary
        folder at the system's will). */
    static bool isKeptCopy (const juce::File& file);

    /** True for a file the record of kept work (the settings' KeptWorkFile) may name: a
        ".vorlet" file directly inside one of the folders keepNow() writes to, its path
        without "." or ".." parts, neither it nor its folder a symbolic link. */
    static bool isWhereKeptWorkIsWritten (const juce::File& file);

    /** True for the auto-save folder (or a folder inside it) and the places kept work goes
        when that folder cannot take it: where isKeptCopy() holds for every file. */
    static bool isKeptCopyFolder (const juce::File& folder);

    /** Deletes every "*.vorlet" directly inside the auto-save folder that was made
        more than 30 days before `now`, except the files in `notYetOffered` (a copy kept
        at an ending that the user has not yet opened or declined, whatever its age).
        Linux keeps no creation time: by default the modification time stands for it (a
        copy is written once). A file whose time cannot be read counts as made at the
        epoch. */
    static void deleteOldAutoSaves (juce::Time now = juce::Time::getCurrentTime(),
                                    FileTimeFunction creationTime = {},
                                    const juce::Array<juce::File>& notYetOffered = {});

    int tickCount = 0;
    int ticksPerSave = 300;

private:
    /** Writes the tree as a new file in `folder` (never replacing one); File() on failure. */
    juce::File writeCopy (const juce::ValueTree& tree, const juce::File& folder, juce::String& failure);

    TreeSource projectTree;
    Clock clock;
    bool timedFailureTold = false;

    JUCE_DECLARE_NON_COPYABLE (AutoSaver)
};
