#pragma once

// Files that are no regular files, or too large, for the tests of every reader of files
// the user names: each case with the part of the reason the reader must give.

#include "platform/RegularFileReading.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorlet::test
{

struct SpecialFile
{
    juce::String what;     // for the trace
    juce::File file;
    juce::String reason;   // a part of the reader's reason
};

/** The special files of a test, removed again when it goes (the framework takes a socket
    for a folder and could not delete it). */
struct SpecialFiles : std::vector<SpecialFile>
{
    SpecialFiles() = default;
    SpecialFiles (SpecialFiles&&) = default;
    SpecialFiles (const SpecialFiles&) = delete;

    ~SpecialFiles()
    {
        for (auto& f : *this)
            if (::unlink (f.file.getFullPathName().toRawUTF8()) != 0)
                ::rmdir (f.file.getFullPathName().toRawUTF8());
    }
};

/** Made in `folder`, each named `prefix` + its kind + `extension`: a FIFO (which would
    hold a plain open() until a writer comes), a link to /dev/zero (which would read for
    ever), a folder, a socket, and a sparse file one byte over `limit` (no disk used). */
inline SpecialFiles makeSpecialFiles (const juce::File& folder, const juce::String& extension,
                                      juce::int64 limit = maxUserFileBytes, const juce::String& prefix = {})
{
    SpecialFiles files;

    const auto fifo = folder.getChildFile (prefix + "fifo" + extension);
    if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0)
        files.push_back ({ "a FIFO", fifo, "it is not a regular file (a pipe or FIFO)" });

    const auto zero = folder.getChildFile (prefix + "zero" + extension);
    if (juce::File ("/dev/zero").createSymbolicLink (zero, true))
        files.push_back ({ "a link to /dev/zero", zero, "it is not a regular file (a character device)" });

    const auto subfolder = folder.getChildFile (prefix + "folder" + extension);
    if (subfolder.createDirectory())
        files.push_back ({ "a folder", subfolder, "it is a folder" });

    const auto socketFile = folder.getChildFile (prefix + "socket" + extension);
    const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    if (s >= 0 && ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        files.push_back ({ "a socket", socketFile, "it is not a regular file (a socket)" });
    if (s >= 0)
        ::close (s);   // the socket file stays

    const auto huge = folder.getChildFile (prefix + "huge" + extension);
    const int fd = ::open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        if (::ftruncate (fd, (off_t) limit + 1) == 0)
            files.push_back ({ "a sparse file one byte over the limit", huge,
                               "it is larger than " + describeByteCount (limit) });
        ::close (fd);
    }

    return files;
}

/** Lets a reader blocked on opening `fifo` go on (a writer that comes and goes at once):
    a test whose reader hangs after all ends instead of waiting for ever. */
inline void releaseFifoReaders (const juce::File& fifo)
{
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close (fd);
}

/** Runs `work` on the calling thread and says whether it ended before a generous
    deadline. The deadline is a safety net, not a measure of speed: should a reader block on
    one of the FIFOs among `files` after all, the FIFOs are given writers that come and go
    until it ends, so the test fails instead of hanging. No thread is left behind. */
inline bool finishesWithoutHanging (const std::vector<SpecialFile>& files, const std::function<void()>& work,
                                    std::chrono::seconds deadline = std::chrono::seconds (120))
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false, late = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (lock);
        if (changed.wait_for (l, deadline, [&] { return done; }))
            return;

        late = true;
        while (! done)
        {
            l.unlock();
            for (auto& f : files)
                releaseFifoReaders (f.file);
            l.lock();
            changed.wait_for (l, std::chrono::milliseconds (100), [&] { return done; });
        }
    });

    work();

    {
        std::lock_guard<std::mutex> l (lock);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return ! late;
}

/** The most memory the process has held so far (its peak resident size), in bytes. */
inline juce::int64 peakMemoryBytes()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return (juce::int64) usage.ru_maxrss * 1024;
}

} // namespace vorlet::test
