#pragma once

// Files that are no regular files, or too large, for the tests of every reader of files
// the user names: each case with the part of the reason the reader must give.

#include "platform/RegularFileReading.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

/** Made in `folder`, each named after its kind + `extension`: a FIFO (which would hold a
    plain open() until a writer comes), a link to /dev/zero (which would read for ever), a
    folder, a socket, and a sparse file one byte over maxUserFileBytes (no disk used). */
inline SpecialFiles makeSpecialFiles (const juce::File& folder, const juce::String& extension)
{
    SpecialFiles files;

    const auto fifo = folder.getChildFile ("fifo" + extension);
    if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0)
        files.push_back ({ "a FIFO", fifo, "it is not a regular file (a pipe or FIFO)" });

    const auto zero = folder.getChildFile ("zero" + extension);
    if (juce::File ("/dev/zero").createSymbolicLink (zero, true))
        files.push_back ({ "a link to /dev/zero", zero, "it is not a regular file (a character device)" });

    const auto subfolder = folder.getChildFile ("folder" + extension);
    if (subfolder.createDirectory())
        files.push_back ({ "a folder", subfolder, "it is a folder" });

    const auto socketFile = folder.getChildFile ("socket" + extension);
    const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    if (s >= 0 && ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        files.push_back ({ "a socket", socketFile, "it is not a regular file (a socket)" });
    if (s >= 0)
        ::close (s);   // the socket file stays

    const auto huge = folder.getChildFile ("huge" + extension);
    const int fd = ::open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        if (::ftruncate (fd, (off_t) maxUserFileBytes + 1) == 0)
            files.push_back ({ "a sparse file one byte over the limit", huge,
                               "it is larger than " + describeByteCount (maxUserFileBytes) });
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

} // namespace vorlet::test
