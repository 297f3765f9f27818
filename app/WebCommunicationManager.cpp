#include "app/WebCommunicationManager.h"

#include "app/ApplicationSettings.h"
#include "model/TextHelpers.h"
#include "platform/AppPaths.h"
#include "platform/Network.h"
#include "platform/UserPrompts.h"

#include <juce_events/juce_events.h>
#include <algorithm>
#include <optional>

namespace pexa
{

JUCE_IMPLEMENT_SINGLETON (WebCommunicationManager)

std::mutex WebCommunicationManager::hostLock;
std::optional<juce::String> WebCommunicationManager::hostOverride;

namespace
{
    constexpr const char* versionPath = "/api/vorlet_version/";

    // A version text is a few bytes; anything longer than this is not one, and
    // an endless answer must not grow without bound.
    constexpr size_t maxBodyBytes = 64 * 1024;

    void show (bool showResult, const juce::String& title, const juce::String& message)
    {
        if (showResult)
            vorlet::UserPrompts::get().showMessageAsync (title, message);
    }
}

//==============================================================================
WebCommunicationManager::WebCommunicationManager()
    : juce::Thread ("WebCommunicationManager")
{
    startThread (juce::Thread::Priority::normal);
}

WebCommunicationManager::~WebCommunicationManager()
{
    // No time limit: the jobs still queued run before the thread ends.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    clearSingletonInstance();
}

bool WebCommunicationManager::addJob (std::function<void()> job)
{
    auto pushed = jobs.push (std::move (job));
    notify();
    return pushed;
}

void WebCommunicationManager::run()
{
    // Sleeps until a job or the exit request notifies it. The event stays set when
    // notified before the wait begins, so a push that lands between the empty check
    // and the wait is never missed.
    while (! threadShouldExit())
    {
        if (! jobs.callNext())
            wait (-1);
    }

    while (jobs.callNext())
    {
    }
}

//==============================================================================
void WebCommunicationManager::setVersionHostForTesting (std::optional<juce::String> host)
{
    std::lock_guard<std::mutex> l (hostLock);
    hostOverride = std::move (host);
}

juce::String WebCommunicationManager::getVersionHost()
{
    {
        std::lock_guard<std::mutex> l (hostLock);
        if (hostOverride.has_value())
            return *hostOverride;
    }

    // The properties file guards its values with its own lock, so any thread may read.
    if (auto* settings = ApplicationSettings::getCurrent())
        return settings->getProperties().getValue (SettingsKeys::UpdateCheckHost);

    return {};
}

juce::URL WebCommunicationManager::versionEndpointFor (const juce::String& host)
{
    auto origin = host.trim();
    while (origin.endsWithChar ('/'))
        origin = origin.dropLastCharacters (1);

    if (origin.isEmpty())
        return {};

    if (! origin.contains ("://"))
        origin = "https://" + origin;

    auto scheme = origin.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    auto authority = origin.fromFirstOccurrenceOf ("://", false, false);

    // Only a host (with an optional port) may follow the scheme: the path is ours.
    if ((scheme != "https" && scheme != "http")
        || authority.isEmpty()
        || ! authority.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]"))
        return {};

    juce::URL url (scheme + "://" + authority + versionPath);

    if (vorlet::Network::loopbackOnly() && ! vorlet::Network::isLoopback (url.getDomain()))
        return {};

    return url;
}

juce::String WebCommunicationManager::switchedOffTitle()
{
    return "Update Check Switched Off";
}

juce::String WebCommunicationManager::switchedOffMessage()
{
    return "The update check is switched off: no update server is set. Put the server's host name "
           "(or an address such as https://updates.example.org) into the setting \""
         + SettingsKeys::UpdateCheckHost.toString() + "\" in the settings file "
         + vorlet::AppPaths::settingsFile().getFullPathName()
         + " while Vorlet is closed. The README's section \"Settings you may set by hand\" tells how.";
}

juce::String WebCommunicationManager::applicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

//==============================================================================
UpdateCheckResult WebCommunicationManager::checkLatestVersion (const juce::String& currentVersion, bool showResult)
{
    const juce::String latestVersionTitle ("Vorlet Latest Version");

    const auto host = getVersionHost().trim();

    // No server set is the check switched off, not a failing one: say which setting
    // switches it on, as the links without an address do.
    if (host.isEmpty())
    {
        show (showResult, switchedOffTitle(), switchedOffMessage());
        return { false, true };
    }

    std::unique_ptr<juce::InputStream> stream;
    auto url = versionEndpointFor (host);

    if (! url.isEmpty())
        stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));

    if (stream == nullptr)
    {
        show (showResult, latestVersionTitle, "Unable to check for the latest version of Vorlet at this time.");
        return { false, true };
    }

    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data, (ssize_t) maxBodyBytes + 1);
    stream.reset();

    std::optional<bool> upToDate;
    juce::String latest;

    auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const bool isPlainText = data.getSize() <= maxBodyBytes
                               && std::all_of (bytes, bytes + data.getSize(),
                                               [] (juce::uint8 c) { return c != 0 && c < 0x80; });

    // A version text is plain ASCII; anything else (an HTML page in another
    // encoding, binary data) is no version and is never handed to the text functions.
    if (isPlainText)
    {
        // Surrounding white space (a final line end) is not part of the version.
        latest = juce::String (static_cast<const char*> (data.getData()), data.getSize()).trim();
        upToDate = isVersionAtLeast (currentVersion, latest);
    }

    if (! upToDate.has_value())
    {
        show (showResult, latestVersionTitle,
              "One of the version strings was invalid so could not compare the latest version to current one.");
        return { false, true };
    }

    if (*upToDate)
    {
        show (showResult, latestVersionTitle, "You have the latest version of Vorlet available");
        return { true, true };
    }

    show (showResult, "Please Update Vorlet",
          "There is a newer version of Vorlet.\n\nYour Version: " + currentVersion
              + "\n\nLatest Version: " + latest);
    return { true, false };
}

void WebCommunicationManager::checkForUpdates (std::function<void()> onNewerVersion)
{
    auto* manager = getInstance();
    if (manager == nullptr)
        return;

    manager->addJob ([manager, onNewerVersion = std::move (onNewerVersion)]
    {
        auto result = manager->checkLatestVersion (applicationVersion(), false);

        if (result.completed && ! result.upToDate && onNewerVersion)
            juce::MessageManager::callAsync (onNewerVersion);
    });
}

void WebCommunicationManager::checkForUpdatesOnRequest()
{
    auto* manager = getInstance();
    if (manager == nullptr)
        return;

    auto queued = manager->addJob ([manager] { manager->checkLatestVersion (applicationVersion(), true); });

    if (! queued)
        vorlet::UserPrompts::get().showMessageAsync ("Vorlet Latest Version",
                                                     "Unable to check for the latest version of Vorlet at this time.");
}

} // namespace pexa
