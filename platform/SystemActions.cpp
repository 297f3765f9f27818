/*
 * Turns requests to speak, step slides or open documents into queued actions that one worker
 * thread runs in order. A public call captures its arguments in a lambda and posts it to the
 * Worker; the lambda later builds an argument list and starts the program through Spawn, or hands
 * a document to the Launcher. The Worker remembers the children it started, so waitUntilIdle() can
 * wait first for the queue and then for them. The process-wide instance is created on first use
 * and can be exchanged, for example for the recording variant, which only notes the calls.
 */
#include "platform/SystemActions.h"

#include "platform/Launcher.h"
#include "platform/Spawn.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

namespace vorlet
{

namespace
{
    std::mutex currentLock;
    std::shared_ptr<SystemActions> currentActions;   // guarded by currentLock

    // Expects a trimmed text. The comparison is case-sensitive, so "default" is looked up like a
    // voice name.
    bool isDefaultVoice (const juce::String& trimmedVoice)
    {
        return trimmedVoice.isEmpty() || trimmedVoice == "Default";
    }

    /** The voices espeak-ng knows, by language, name and file, in lower case. */
    std::set<juce::String> queryKnownVoices()
    {
        std::set<juce::String> known;
        juce::ChildProcess p;

        // An empty set means "unknown", not "no voices"; hasVoice() then lets the voice through.
        if (! p.start (juce::StringArray { "espeak-ng", "--voices" }))
            return known;

        // Reading comes before waiting: a child whose output pipe is full would block and never
        // finish.
        auto lines = juce::StringArray::fromLines (p.readAllProcessOutput());
        p.waitForProcessToFinish (2000);

        for (int i = 1; i < lines.size(); ++i)   // the first line is the header
        {
            auto fields = juce::StringArray::fromTokens (lines[i], " \t", {});
            fields.removeEmptyStrings();

            // Pty, Language, Age/Gender, VoiceName, File, other languages...
            if (fields.size() < 5)
                continue;

            // A row "5 en-gb --/M English gmw/en" adds "en-gb", "english", "gmw/en" and "en". A
            // file without a slash gives the same entry twice, which the set keeps once.
            known.insert (fields[1].toLowerCase());
            known.insert (fields[3].toLowerCase());
            known.insert (fields[4].toLowerCase());
            known.insert (fields[4].fromLastOccurrenceOf ("/", false, false).toLowerCase());
        }

        return known;
    }
}

// The caller shares ownership, so the object it got stays alive even when setCurrent() replaces it
// meanwhile.
std::shared_ptr<SystemActions> SystemActions::current()
{
    const std::lock_guard<std::mutex> sl (currentLock);

    if (currentActions == nullptr)
        currentActions = std::make_shared<ProcessSystemActions>();

    return currentActions;
}

void SystemActions::setCurrent (std::shared_ptr<SystemActions> actions)
{
    // Locals are destroyed in reverse order, so this must stay declared before the guard.
    // Destroying the old actions can wait for a running action, and other threads calling
    // current() would be held up for as long.
    std::shared_ptr<SystemActions> old;   // released (and its worker stopped) outside the lock
    const std::lock_guard<std::mutex> sl (currentLock);
    old = std::exchange (currentActions, std::move (actions));
}

//==============================================================================
struct ProcessSystemActions::Worker
{
    Worker()
    {
        // Started in the constructor's body, when the members that run() uses have been
        // initialised.
        thread = std::thread ([this] { run(); });
    }

    // Actions still queued are dropped, but one that is already running is finished first, as
    // join() waits for it.
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            quit = true;
            queue.clear();
        }

        wake.notify_all();
        thread.join();
    }

    void post (std::function<void()> action)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            // Drops the new action rather than an older one. The running action has left the queue
            // already, so 64 can wait besides it.
            if (queue.size() >= maxPendingActions)
                return;

            queue.push_back (std::move (action));
        }

        wake.notify_one();
    }

    // Waits in two steps that share one time limit: with 1000 ms, a queue that empties after 300
    // ms leaves 700 ms for the programs. Only those started through start() are waited for.
    bool waitUntilIdle (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
        std::vector<int> pids;

        {
            std::unique_lock<std::mutex> sl (lock);

            if (! idle.wait_for (sl, std::chrono::milliseconds (timeoutMs),
                                 [this] { return queue.empty() && ! busy; }))
                return false;

            // Copied so that waiting for the programs does not hold the lock, which post() and the
            // worker need.
            pids = children;
        }

        for (auto pid : pids)
        {
            const auto now = juce::Time::getMillisecondCounter();

            // With no time left, a timeout of 0 still recognises a program that has already ended.
            if (! Spawn::waitFor (pid, now < end ? (int) (end - now) : 0))
                return false;
        }

        return true;
    }

    /** Worker thread: starts a program; reports once per program when it cannot. */
    int start (const juce::StringArray& argv)
    {
        // Spawned before the lock is taken, so that callers of post() do not wait for it.
        auto pid = Spawn::start (argv);

        const std::lock_guard<std::mutex> sl (lock);

        // Forgets children that have ended, so the list does not grow with each action.
        children.erase (std::remove_if (children.begin(), children.end(),
                                        [] (int p) { return ! Spawn::isRunning (p); }),
                        children.end());

        if (pid > 0)
            children.push_back (pid);
        else if (missingReported.insert (argv[0]).second)
            std::cout << "Could not start " << argv[0] << ": this action is not available." << std::endl;

        return pid;
    }

    /** Worker thread: whether espeak-ng has this voice (unknown voices crash some versions). */
    bool hasVoice (const juce::String& voice)
    {
        // The list is read when a named voice is first asked for, and then kept: voices installed
        // later are not noticed. No lock is needed, as only the worker thread comes here.
        if (! voicesQueried)
        {
            knownVoices = queryKnownVoices();
            voicesQueried = true;
        }

        if (knownVoices.empty())
            return true;    // cannot tell: let espeak-ng decide

        // A variant after "+" is not part of the voice list: "en+F3" is looked up as "en".
        auto base = voice.upToFirstOccurrenceOf ("+", false, false).toLowerCase();
        return knownVoices.count (base) > 0;
    }

    void run()
    {
        std::unique_lock<std::mutex> sl (lock);

        for (;;)
        {
            wake.wait (sl, [this] { return quit || ! queue.empty(); });

            // Checked before the queue is touched, so quitting wins over waiting actions.
            if (quit)
                break;

            auto action = std::move (queue.front());
            queue.pop_front();
            // Set under the same lock as the removal from the queue; otherwise waitUntilIdle()
            // could find the queue empty and take an action about to run for done.
            busy = true;
            // The action runs unlocked: it may take seconds, and start() takes this lock itself.
            sl.unlock();

            action();

            sl.lock();
            busy = false;
            idle.notify_all();
        }
    }

    // Guards the queue, `children`, `missingReported` and the two flags.
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> queue;
    std::vector<int> children;
    std::set<juce::String> missingReported;
    bool busy = false, quit = false;

    // worker thread only
    std::set<juce::String> knownVoices;
    bool voicesQueried = false;

    std::thread thread;
};

//==============================================================================
ProcessSystemActions::ProcessSystemActions()
    : worker (std::make_unique<Worker>())
{
}

// Defined here, where Worker is a complete type, as unique_ptr needs that to delete it.
ProcessSystemActions::~ProcessSystemActions() = default;

juce::StringArray ProcessSystemActions::speechCommand (const juce::String& text, const juce::String& voice,
                                                       float volume, const juce::File& wavFile)
{
    // The volume goes in tenths (1.0, 0.5, ...), then onto espeak-ng's amplitude 0..200.
    const double v = std::isfinite (volume) ? juce::jlimit (0.0, 1.0, (double) volume) : 1.0;
    // A volume of 0.54 becomes 5 tenths and so amplitude 100. Values outside 0 to 1 are clamped
    // first; NaN or infinity counts as full volume, 200.
    const auto tenths = std::round (v * 10.0);

    juce::StringArray argv { "espeak-ng", "-a", juce::String ((int) tenths * 20) };

    const auto trimmedVoice = voice.trim();

    if (! isDefaultVoice (trimmedVoice))
        argv.addArray ({ "-v", trimmedVoice });

    if (wavFile != juce::File())
        argv.addArray ({ "-w", wavFile.getFullPathName() });

    // Everything after "--" is text, even when it starts with a dash.
    argv.addArray ({ "--", text });
    return argv;
}

juce::StringArray ProcessSystemActions::slideCommand (bool next)
{
    return { "xdotool", "key", next ? "Next" : "Prior" };
}

void ProcessSystemActions::setSpeechOutputFile (const juce::File& wavFile)
{
    // Applies to later speak() calls; those already queued keep the file they were given.
    const std::lock_guard<std::mutex> sl (settingsLock);
    speechFile = wavFile;
}

void ProcessSystemActions::speak (const juce::String& text, const juce::String& voice, float volume)
{
    juce::File file;

    {
        const std::lock_guard<std::mutex> sl (settingsLock);
        file = speechFile;
    }

    // The plain pointer is enough: the Worker's destructor joins its thread, so no action outlives
    // it.
    auto* w = worker.get();

    w->post ([w, text, voice = voice.trim(), volume, file]
    {
        if (text.isEmpty())
            return;

        // Testing for the default voice first spares the query of the voice list when no voice was
        // named.
        if (! isDefaultVoice (voice) && ! w->hasVoice (voice))
            return;     // as with any failing speech command: nothing is said

        w->start (speechCommand (text, voice, volume, file));
    });
}

namespace
{
    void pressSlideKey (ProcessSystemActions::Worker& w, bool next)
    {
        auto* display = std::getenv ("DISPLAY");

        // Without an X display xdotool has nowhere to send the key, so the request ends here.
        if (display == nullptr || *display == 0)
            return;

        // Wait briefly so that key presses keep their order; a stuck xdotool is left behind.
        auto pid = w.start (ProcessSystemActions::slideCommand (next));
        // When the start failed, pid is -1 and this returns at once.
        Spawn::waitFor (pid, 2000);
    }
}

void ProcessSystemActions::presentationNextSlide()
{
    auto* w = worker.get();
    w->post ([w] { pressSlideKey (*w, true); });
}

void ProcessSystemActions::presentationPreviousSlide()
{
    auto* w = worker.get();
    w->post ([w] { pressSlideKey (*w, false); });
}

void ProcessSystemActions::openDocument (const juce::File& file)
{
    // Existence is checked when the action runs, not when it is queued, which also keeps a slow
    // file system from holding up the caller.
    worker->post ([file]
    {
        if (file != juce::File() && file.exists())
            Launcher::current()->openDocument (file);
    });
}

bool ProcessSystemActions::waitUntilIdle (int timeoutMs)
{
    return worker->waitUntilIdle (timeoutMs);
}

//==============================================================================
void RecordingSystemActions::add (Call c)
{
    const std::lock_guard<std::mutex> sl (lock);
    calls.push_back (std::move (c));
}

void RecordingSystemActions::speak (const juce::String& text, const juce::String& voice, float volume)
{
    add ({ "speak", text, voice, volume, {} });
}

// Members not named in the braces keep their defaults: empty texts, volume 0, no file.
void RecordingSystemActions::presentationNextSlide()     { add ({ "nextSlide" }); }
void RecordingSystemActions::presentationPreviousSlide() { add ({ "previousSlide" }); }

void RecordingSystemActions::openDocument (const juce::File& file)
{
    add ({ "openDocument", {}, {}, 0, file });
}

std::vector<RecordingSystemActions::Call> RecordingSystemActions::getCalls() const
{
    // Returns a copy made under the lock, so the caller can go through it while further calls are
    // recorded.
    const std::lock_guard<std::mutex> sl (lock);
    return calls;
}

void RecordingSystemActions::clear()
{
    const std::lock_guard<std::mutex> sl (lock);
    calls.clear();
}

} // namespace vorlet
