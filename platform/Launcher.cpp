/*
 * Turns a request to open a file, folder or web address into a child process running xdg-open,
 * once the target is known to exist or to be an http(s) address. One launcher is shared by the
 * whole process: it is created on first use and can be replaced, both under one mutex. When the
 * caller passes an outcome, the exit status is later turned into a text for it; otherwise the
 * process is just started. The recording variant starts nothing, notes requests under its own lock
 * and reports a preset failure on the calling thread.
 */
#include "platform/Launcher.h"

#include "platform/Spawn.h"

namespace vorlet
{

namespace
{
    std::mutex currentLock;
    std::shared_ptr<Launcher> currentLauncher;   // guarded by currentLock
}

// Creation happens under the lock, so threads that call first at the same moment get the same
// object. The caller shares ownership, so its launcher stays alive if setCurrent() replaces it
// meanwhile.
std::shared_ptr<Launcher> Launcher::current()
{
    const std::lock_guard<std::mutex> sl (currentLock);

    if (currentLauncher == nullptr)
        currentLauncher = std::make_shared<XdgLauncher>();

    return currentLauncher;
}

void Launcher::setCurrent (std::shared_ptr<Launcher> launcher)
{
    // Declared before the guard, so it is destroyed after it; a launcher whose destructor called
    // current() would otherwise lock this non-recursive mutex twice.
    std::shared_ptr<Launcher> old;   // released outside the lock
    const std::lock_guard<std::mutex> sl (currentLock);
    old = std::exchange (currentLauncher, std::move (launcher));
}

bool Launcher::isWebAddress (const juce::String& address)
{
    const auto lower = address.toLowerCase();

    if (! (lower.startsWith ("http://") || lower.startsWith ("https://")))
        return false;

    for (auto c : address)
        if (c <= ' ' || c == 0x7f)
            return false;

    return juce::URL (address).getDomain().isNotEmpty();
}

//==============================================================================
juce::StringArray XdgLauncher::command (const juce::String& pathOrAddress)
{
    return { "xdg-open", pathOrAddress };
}

bool XdgLauncher::openDocument (const juce::File& f)
{
    // A juce::File always holds an absolute path, so it can never be taken for an option.
    if (f == juce::File() || ! f.exists())
        return false;

    return Spawn::start (command (f.getFullPathName())) > 0;
}

namespace
{
    /** xdg-open reports its failure (no browser or file manager: exit status 3) only by
        its status and on standard error, which the user never sees; its end is waited
        for off the caller's thread. */
    bool startXdgOpen (const juce::String& argument, Launcher::OpenOutcome outcome)
    {
        if (outcome == nullptr)
            return Spawn::start (XdgLauncher::command (argument)) > 0;

        // The outcome moves into the callback because this function returns before xdg-open has
        // ended.
        return Spawn::startWatched (XdgLauncher::command (argument), [outcome = std::move (outcome)] (int status)
        {
            outcome (XdgLauncher::describeExitStatus (status));
        }) > 0;
    }
}

bool XdgLauncher::showInFileManager (const juce::File& f, OpenOutcome outcome)
{
    if (f == juce::File() || ! f.exists())
        return false;

    // Given the file itself, xdg-open would open it in its application, so its folder is passed
    // instead.
    auto folder = f.isDirectory() ? f : f.getParentDirectory();
    return startXdgOpen (folder.getFullPathName(), std::move (outcome));
}

bool XdgLauncher::openWebPage (const juce::String& address, OpenOutcome outcome)
{
    if (! isWebAddress (address))
        return false;

    return startXdgOpen (address, std::move (outcome));
}

// The listener takes an empty text as success, so an unknown status (-1) is heard as one.
juce::String XdgLauncher::describeExitStatus (int status)
{
    switch (status)
    {
        case 0:  return {};
        case -1: return {};   // not known: nothing to report
        case 2:  return "xdg-open, which opens it for Vorlet, found no such page or file (exit status 2)";
        case 3:  return "xdg-open, which opens it for Vorlet, found no browser or other program to open it "
                        "with (exit status 3)";
        case 4:  return "the browser that xdg-open started for Vorlet could not open it (exit status 4)";
        default: break;
    }

    // By shell convention 128 + n means death by signal n: 143 reads as signal 15, while 1 or 128
    // gets the plain failure text.
    return status > 128 ? "xdg-open, which opens it for Vorlet, was ended by signal " + juce::String (status - 128)
                        : "xdg-open, which opens it for Vorlet, failed (exit status " + juce::String (status) + ")";
}

//==============================================================================
bool RecordingLauncher::add (const juce::String& action, const juce::String& target)
{
    const std::lock_guard<std::mutex> sl (lock);
    calls.push_back ({ action, target });
    return true;
}

bool RecordingLauncher::openDocument (const juce::File& f)
{
    // Noted before the check, so a refused target shows up in getCalls() too.
    add ("openDocument", f.getFullPathName());
    return f != juce::File() && f.exists();
}

bool RecordingLauncher::showInFileManager (const juce::File& f, OpenOutcome outcome)
{
    add ("showInFileManager", f.getFullPathName());
    if (f == juce::File() || ! f.exists())
        return false;

    tell (outcome);
    return true;
}

bool RecordingLauncher::openWebPage (const juce::String& address, OpenOutcome outcome)
{
    add ("openWebPage", address);
    if (! isWebAddress (address))
        return false;

    tell (outcome);
    return true;
}

void RecordingLauncher::failWith (const juce::String& reason)
{
    const std::lock_guard<std::mutex> sl (lock);
    failure = reason;
}

void RecordingLauncher::tell (const OpenOutcome& outcome) const
{
    // Copied out so that the callback runs unlocked and may itself call getCalls() or failWith()
    // without deadlock.
    juce::String reason;
    {
        const std::lock_guard<std::mutex> sl (lock);
        reason = failure;
    }
    if (outcome != nullptr && reason.isNotEmpty())
        outcome (reason);
}

std::vector<RecordingLauncher::Call> RecordingLauncher::getCalls() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return calls;
}

void RecordingLauncher::clear()
{
    const std::lock_guard<std::mutex> sl (lock);
    calls.clear();
}

} // namespace vorlet
