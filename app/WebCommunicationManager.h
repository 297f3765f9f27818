#pragma once

#include "model/LockFreeCallbackFifo.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <mutex>
#include <optional>

namespace pexa
{

/** Outcome of one version check. */
struct UpdateCheckResult
{
    bool completed = false;   // both version texts could be compared
    bool upToDate = true;     // the running version is not older (also when not completed)
};

/** A background thread that runs queued jobs one at a time: work that must not
    block the message thread, above all web requests such as the update check.

    Jobs are pushed through addJob(), which wakes the thread; it runs them one
    after another and sleeps while the queue is empty. On destruction the jobs
    still queued run before the thread ends.
*/
class WebCommunicationManager : public juce::Thread
{
public:
    WebCommunicationManager();
    ~WebCommunicationManager() override;

    /** The job queue: pushed from the message thread, drained by this thread only.
        A push onto a full queue drops the job. Push through addJob(): a job pushed
        here directly waits until something else wakes the thread. */
    LockFreeCallbackFifo<4096> jobs;

    /** Pushes a job and wakes the thread; false when the queue was full. */
    bool addJob (std::function<void()> job);

    /** Asks the version endpoint for the latest version and compares it with
        `currentVersion`; blocks the calling thread while the request runs. Without an
        update server set it asks nothing (the check is switched off). With
        `showResult` the outcome is shown in a message box (on the message thread,
        whichever thread this runs on). */
    UpdateCheckResult checkLatestVersion (const juce::String& currentVersion, bool showResult);

    /** The automatic check: queues a silent check; when a newer version exists,
        `onNewerVersion` is called on the message thread. Message thread only. */
    static void checkForUpdates (std::function<void()> onNewerVersion);

    /** The check the user asks for: queued on the job thread as well, so the
        message thread never waits for the web; the result arrives as a message box. */
    static void checkForUpdatesOnRequest();

    /** The host of the version endpoint, the setting "UpdateCheckHost": a host name
        (asked over HTTPS), or an origin with its scheme such as "http://127.0.0.1:8080".
        Empty or absent (the default) disables the check: no request is made. Any thread. */
    static juce::String getVersionHost();

    /** Uses `host` instead of the setting (an empty optional returns to the setting). */
    static void setVersionHostForTesting (std::optional<juce::String> host);

    /** The endpoint for `host`, or an empty URL when the host is empty or unusable. */
    static juce::URL versionEndpointFor (const juce::String& host);

    /** The message box shown, on request, while no update server is set. */
    static juce::String switchedOffTitle();
    static juce::String switchedOffMessage();

    /** The running application's version text ("2.0.3"). */
    static juce::String applicationVersion();

    void run() override;

    JUCE_DECLARE_SINGLETON (WebCommunicationManager, false)

private:
    static std::mutex hostLock;
    static std::optional<juce::String> hostOverride;

    JUCE_DECLARE_NON_COPYABLE (WebCommunicationManager)
};

} // namespace pexa
