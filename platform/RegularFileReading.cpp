#include "platform/RegularFileReading.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    juce::String systemReason (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** What a file that is not a regular one is, for the user. */
    juce::String notRegularProblem (mode_t mode)
    {
        const char* kind = S_ISFIFO (mode) ? "a pipe or FIFO"
                         : S_ISCHR (mode)  ? "a character device"
                         : S_ISBLK (mode)  ? "a block device"
                         : S_ISSOCK (mode) ? "a socket"
                                           : "a special file";
        return "it is not a regular file (" + juce::String (kind) + ")";
    }

    /** Closes the descriptor when it goes. */
    struct Descriptor
    {
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int fd;
    };
}

juce::String describeByteCount (juce::int64 bytes)
{
    constexpr juce::int64 mega = 1024 * 1024;
    if (bytes >= mega && bytes % mega == 0)
        return juce::String (bytes / mega) + " MB";
    if (bytes >= mega)
        return juce::String ((double) bytes / (double) mega, 1) + " MB";
    return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes, juce::String& problem)
{
    bytes.reset();
    problem.clear();

    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        problem = "no file was named";
        return false;
    }

    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
    // O_NOCTTY: a terminal named here never becomes the program's controlling one.
    Descriptor in (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0)
    {
        const int error = errno;
        struct stat info;

        if (error == ENOENT)
            problem = "it does not exist";
        else if (error == ENXIO && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            problem = notRegularProblem (info.st_mode);   // a socket cannot be opened at all
        else
            problem = "it could not be read: " + systemReason (error);
        return false;
    }

    struct stat info;
    if (::fstat (in.fd, &info) != 0)
    {
        problem = "it could not be read: " + systemReason (errno);
        return false;
    }

    if (S_ISDIR (info.st_mode))
    {
        problem = "it is a folder";
        return false;
    }

    if (! S_ISREG (info.st_mode))
    {
        problem = notRegularProblem (info.st_mode);
        return false;
    }

    const auto tooLarge = "it is larger than " + describeByteCount (maxBytes)
                        + ", more than any file of this kind that Vorlet writes";

    if ((juce::int64) info.st_size > maxBytes)
    {
        problem = tooLarge;
        return false;
    }

    // Read to the end rather than to the size seen: a file still being written may have
    // grown, and it is read whole or refused, never cut. The block is one byte larger than
    // the size seen, so the end shows itself without a second allocation.
    bytes.setSize ((size_t) info.st_size + 1);
    size_t used = 0;

    for (;;)
    {
        if (used == bytes.getSize())
            bytes.setSize ((size_t) juce::jmin ((juce::int64) used * 2, maxBytes + 1));

        const auto got = ::read (in.fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
        if (got < 0)
        {
            const int error = errno;
            if (error == EINTR)
                continue;

            bytes.reset();
            problem = "it could not be read: " + systemReason (error);
            return false;
        }

        if (got == 0)
            break;

        used += (size_t) got;
        if ((juce::int64) used > maxBytes)
        {
            bytes.reset();
            problem = tooLarge;
            return false;
        }
    }

    bytes.setSize (used);
    return true;
}

} // namespace vorlet
