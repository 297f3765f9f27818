#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vorlet
{

/** Things the program does to the computer itself: speaking a text, stepping a
    presentation, opening a document.

    Every call only queues the action and returns at once; the actions run in order on
    a worker thread of the layer, so a caller (the device-manager thread) never waits
    for a speech engine, a presentation program or a file manager. Failures of an
    action are ignored.
*/
class SystemActions
{
public:
    virtual ~SystemActions() = default;

    /** Speaks `text` (always handed over as one argument, whatever it contains).
        `voice` is trimmed; "Default" or an empty text means the system's voice.
        `volume` is 0 to 1. */
    virtual void speak (const juce::String& text, const juce::String& voice, float volume) = 0;

    /** Steps the presentation in the focused window forward / back. */
    virtual void presentationNextSlide() = 0;
    virtual void presentationPreviousSlide() = 0;

    /** Opens an existing file or folder with its default application (through the
        launcher); a path that does not exist is ignored. */
    virtual void openDocument (const juce::File& file) = 0;

    /** Waits until every queued action has run and the programs it started have ended. */
    virtual bool waitUntilIdle (int timeoutMs) = 0;

    //==============================================================================
    /** The process-wide system actions (never null); by default ProcessSystemActions. */
    static std::shared_ptr<SystemActions> current();
    /** Makes `actions` current; null goes back to the default. */
    static void setCurrent (std::shared_ptr<SystemActions> actions);
};

/** The real actions: `espeak-ng` for speech, `xdotool` key presses (Page Down / Page Up)
    for the presentation when an X display is set, the launcher for documents. */
class ProcessSystemActions : public SystemActions
{
public:
    ProcessSystemActions();
    ~ProcessSystemActions() override;

    void speak (const juce::String& text, const juce::String& voice, float volume) override;
    void presentationNextSlide() override;
    void presentationPreviousSlide() override;
    void openDocument (const juce::File& file) override;
    bool waitUntilIdle (int timeoutMs) override;

    /** When set, speech is written to this WAV file instead of the sound device. */
    void setSpeechOutputFile (const juce::File& wavFile);

    /** The argument list that speaks `text` (also when a test looks at it). */
    static juce::StringArray speechCommand (const juce::String& text, const juce::String& voice,
                                            float volume, const juce::File& wavFile = {});
    /** The argument list of a presentation key press. */
    static juce::StringArray slideCommand (bool next);

    /** Actions still waiting beyond this many are dropped. */
    static constexpr size_t maxPendingActions = 64;

    struct Worker;

private:
    std::unique_ptr<Worker> worker;
    std::mutex settingsLock;
    juce::File speechFile;
};

/** Records what it is asked to do, for tests. */
class RecordingSystemActions : public SystemActions
{
public:
    struct Call
    {
        juce::String action;     // "speak", "nextSlide", "previousSlide", "openDocument"
        juce::String text, voice;
        float volume = 0;
        juce::File file;
    };

    void speak (const juce::String& text, const juce::String& voice, float volume) override;
    void presentationNextSlide() override;
    void presentationPreviousSlide() override;
    void openDocument (const juce::File& file) override;
    bool waitUntilIdle (int) override { return true; }

    std::vector<Call> getCalls() const;
    void clear();

private:
    void add (Call);

    mutable std::mutex lock;
    std::vector<Call> calls;
};

} // namespace vorlet
