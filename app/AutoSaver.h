#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <functional>

/** Writes a copy of the project into the auto-save folder every 301 ticks (the
    application ticks it once a second) while there are unsaved changes and the
    project is not in perform mode. Auto-saves never replace the project file and
    never count as saving. Message thread only.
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

    /** Keeps the current project in the auto-save folder now, whatever the ticks and
        perform mode: the program is ending and nobody can be asked about its unsaved
        changes (a signal, a lost display). Returns the file written; File() when
        nothing is unsaved or there is no project, and when the write failed (`failure`
        then says why). Like every auto-save it leaves the project unsaved and its own
        file untouched. */
    juce::File keepNow (juce::String& failure);

    /** The folder the copies go into. */
    static juce::File getAutoSaveFolder();

    /** The file a copy of `projectName` made at `time` goes to:
        "<name> [Auto-saved on %Y-%m-%d at %H.%M].vorlet" (with seconds when saving
        more often than once a minute). */
    juce::File getAutoSaveFile (const juce::String& projectName, juce::Time time) const;

    /** Deletes every "*.vorlet" directly inside the auto-save folder that was made
        more than 30 days before `now`. Linux keeps no creation time: by default the
        modification time stands for it (a copy is written once). A file whose time
        cannot be read counts as made at the epoch. */
    static void deleteOldAutoSaves (juce::Time now = juce::Time::getCurrentTime(),
                                    FileTimeFunction creationTime = {});

    int tickCount = 0;
    int ticksPerSave = 300;

private:
    juce::File writeCopy (const juce::ValueTree& tree, juce::String& failure);

    TreeSource projectTree;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (AutoSaver)
};
