#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlet
{

/** Hands files, folders and web pages to the desktop's default applications.

    Files are opened, never run: an executable file goes to whatever the desktop opens
    that kind of file with, exactly as a double click in the file manager would.
    The calls return at once (they do not wait for the application).
*/
class Launcher
{
public:
    virtual ~Launcher() = default;

    /** Opens an existing file or folder with its default application.
        False when it does not exist or nothing could be started. */
    virtual bool openDocument (const juce::File& fileOrFolder) = 0;

    /** Called once the program that opens a web page or shows a folder has ended: with
        an empty text when it did, else with the reason it did not (such as no browser or
        file manager being installed). Called on a thread of the launcher's, never the
        message thread's. */
    using OpenOutcome = std::function<void (const juce::String& failure)>;

    /** Shows a folder in the file manager; for a file, the folder that holds it. False,
        without calling `outcome`, when it does not exist or nothing could be started;
        otherwise true at once, and `outcome` (when given) hears later whether it was
        shown. */
    virtual bool showInFileManager (const juce::File& fileOrFolder, OpenOutcome outcome = {}) = 0;

    /** Opens a web page in the default browser; only http and https addresses. False,
        without calling `outcome`, when the address is refused or nothing could be
        started; otherwise true at once, and `outcome` (when given) hears later whether
        the page was opened. */
    virtual bool openWebPage (const juce::String& address, OpenOutcome outcome = {}) = 0;

    //==============================================================================
    /** The process-wide launcher (never null); by default XdgLauncher. */
    static std::shared_ptr<Launcher> current();
    /** Makes `launcher` current; null goes back to the default. */
    static void setCurrent (std::shared_ptr<Launcher> launcher);

    /** True for an absolute http:// or https:// address with a host. */
    static bool isWebAddress (const juce::String& address);
};

/** Starts `xdg-open` with the path or address as its one argument (no shell). The
    outcome of a web page or folder is xdg-open's exit status: 0 opened, anything else
    failed. */
class XdgLauncher : public Launcher
{
public:
    bool openDocument (const juce::File&) override;
    bool showInFileManager (const juce::File&, OpenOutcome outcome = {}) override;
    bool openWebPage (const juce::String&, OpenOutcome outcome = {}) override;

    /** The argument list used for a path or address. */
    static juce::StringArray command (const juce::String& pathOrAddress);

    /** The failure text for an exit status of xdg-open's (empty for 0). */
    static juce::String describeExitStatus (int status);
};

/** Records what it is asked to open, for tests. */
class RecordingLauncher : public Launcher
{
public:
    struct Call
    {
        juce::String action;   // "openDocument", "showInFileManager", "openWebPage"
        juce::String target;   // full path or address
    };

    bool openDocument (const juce::File&) override;
    /** Records the call and shows nothing; `outcome` as for openWebPage(). */
    bool showInFileManager (const juce::File&, OpenOutcome outcome = {}) override;
    /** Records the call and opens nothing; `outcome` is called only after failWith(),
        at once on the caller's thread, with that failure. */
    bool openWebPage (const juce::String&, OpenOutcome outcome = {}) override;

    /** From now on the web pages and folders accepted fail with `reason` (empty: they
        are taken as opened, and no outcome is told). */
    void failWith (const juce::String& reason);

    std::vector<Call> getCalls() const;
    void clear();

private:
    bool add (const juce::String& action, const juce::String& target);
    void tell (const OpenOutcome& outcome) const;

    mutable std::mutex lock;
    std::vector<Call> calls;
    juce::String failure;
};

} // namespace vorlet
