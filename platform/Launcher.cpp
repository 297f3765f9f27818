#include "platform/Launcher.h"

#include "platform/Spawn.h"

namespace vorlet
{

namespace
{
    std::mutex currentLock;
    std::shared_ptr<Launcher> currentLauncher;   // guarded by currentLock
}

std::shared_ptr<Launcher> Launcher::current()
{
    const std::lock_guard<std::mutex> sl (currentLock);

    if (currentLauncher == nullptr)
        currentLauncher = std::make_shared<XdgLauncher>();

    return currentLauncher;
}

void Launcher::setCurrent (std::shared_ptr<Launcher> launcher)
{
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

bool XdgLauncher::showInFileManager (const juce::File& f)
{
    if (f == juce::File() || ! f.exists())
        return false;

    auto folder = f.isDirectory() ? f : f.getParentDirectory();
    return Spawn::start (command (folder.getFullPathName())) > 0;
}

bool XdgLauncher::openWebPage (const juce::String& address)
{
    if (! isWebAddress (address))
        return false;

    return Spawn::start (command (address)) > 0;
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
    add ("openDocument", f.getFullPathName());
    return f != juce::File() && f.exists();
}

bool RecordingLauncher::showInFileManager (const juce::File& f)
{
    add ("showInFileManager", f.getFullPathName());
    return f != juce::File() && f.exists();
}

bool RecordingLauncher::openWebPage (const juce::String& address)
{
    add ("openWebPage", address);
    return isWebAddress (address);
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
