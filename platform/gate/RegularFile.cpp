#include "platform/gate/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    std::string systemReason (int error)
    {
        return std::strerror (error);
    }

    /** What a file that is not a regular one is, for the user. */
    std::string notRegularProblem (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "it is a folder";

        const char* kind = S_ISFIFO (mode) ? "a pipe or FIFO"
                         : S_ISCHR (mode)  ? "a character device"
                         : S_ISBLK (mode)  ? "a block device"
                         : S_ISSOCK (mode) ? "a socket"
                                           : "a special file";
        return std::string ("it is not a regular file (") + kind + ")";
    }
}

std::string describeSize (std::int64_t bytes)
{
    constexpr std::int64_t mega = 1024 * 1024;
    if (bytes >= mega && bytes % mega == 0)
        return std::to_string (bytes / mega) + " MB";

    if (bytes >= mega)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.1f MB", (double) bytes / (double) mega);
        return text;
    }

    return std::to_string (bytes) + (bytes == 1 ? " byte" : " bytes");
}

//==============================================================================
RegularFile::RegularFile (const char* path, std::int64_t maxBytes)
    : limit (maxBytes)
{
    if (path == nullptr || *path == 0)
    {
        why = "no file was named";
        return;
    }

    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
    // O_NOCTTY: a terminal named here never becomes the program's controlling one.
    fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        const int error = errno;
        struct stat info;

        if (error == ENOENT)
            why = "it does not exist";
        else if (error == ENXIO && ::stat (path, &info) == 0 && ! S_ISREG (info.st_mode))
            why = notRegularProblem (info.st_mode);   // a socket cannot be opened at all
        else
            why = "it could not be read: " + systemReason (error);
        return;
    }

    struct stat info;
    if (::fstat (fd, &info) != 0)
        fail ("it could not be read: " + systemReason (errno));
    else if (! S_ISREG (info.st_mode))
        fail (notRegularProblem (info.st_mode));
    else if ((std::int64_t) info.st_size > maxBytes)
        fail ("it is larger than " + describeSize (maxBytes));
    else
        bytes = (std::int64_t) info.st_size;
}

RegularFile::~RegularFile()
{
    if (fd >= 0)
        ::close (fd);
}

RegularFile::RegularFile (RegularFile&& other) noexcept
    : fd (other.fd), bytes (other.bytes), limit (other.limit), why (std::move (other.why))
{
    other.fd = -1;
}

RegularFile& RegularFile::operator= (RegularFile&& other) noexcept
{
    if (this != &other)
    {
        if (fd >= 0)
            ::close (fd);
        fd = other.fd;
        bytes = other.bytes;
        limit = other.limit;
        why = std::move (other.why);
        other.fd = -1;
    }
    return *this;
}

int RegularFile::release() noexcept
{
    const int d = fd;
    fd = -1;
    return d;
}

void RegularFile::fail (std::string reason)
{
    why = std::move (reason);
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

bool RegularFile::readAt (std::int64_t offset, void* into, std::size_t count)
{
    if (fd < 0)
        return false;

    auto* out = static_cast<char*> (into);
    std::size_t done = 0;
    while (done < count)
    {
        const auto got = ::pread (fd, out + done, count - done, (off_t) offset + (off_t) done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            why = "it could not be read: " + systemReason (errno);
            return false;
        }
        if (got == 0)
        {
            why = "it ends too early";
            return false;
        }
        done += (std::size_t) got;
    }
    return true;
}

bool RegularFile::readAll (const std::function<char* (std::size_t)>& resize)
{
    if (fd < 0)
    {
        resize (0);
        return false;
    }

    // The buffer is one byte larger than the size seen, so the end shows itself without
    // a second allocation.
    std::size_t capacity = (std::size_t) bytes + 1;
    char* data = resize (capacity);
    std::size_t used = 0;

    if (::lseek (fd, 0, SEEK_SET) < 0)
    {
        resize (0);
        why = "it could not be read: " + systemReason (errno);
        return false;
    }

    for (;;)
    {
        if (used == capacity)
        {
            capacity = (std::size_t) std::min ((std::int64_t) used * 2, limit + 1);
            data = resize (capacity);
        }

        const auto got = ::read (fd, data + used, capacity - used);
        if (got < 0)
        {
            const int error = errno;
            if (error == EINTR)
                continue;

            resize (0);
            why = "it could not be read: " + systemReason (error);
            return false;
        }

        if (got == 0)
            break;

        used += (std::size_t) got;
        if ((std::int64_t) used > limit)
        {
            resize (0);
            why = "it is larger than " + describeSize (limit);
            return false;
        }
    }

    resize (used);
    return true;
}

//==============================================================================
bool readRegularFile (const char* path, std::string& bytes, std::int64_t maxBytes, std::string& problem)
{
    bytes.clear();
    RegularFile file (path, maxBytes);
    const bool read = file.readAll ([&bytes] (std::size_t n) { bytes.resize (n); return &bytes[0]; });
    problem = read ? std::string() : file.problem();
    return read;
}

std::FILE* openRegularFileStream (const char* path, std::int64_t maxBytes, std::string& problem)
{
    problem.clear();
    RegularFile file (path, maxBytes);
    if (! file.isOpen())
    {
        problem = file.problem();
        return nullptr;
    }

    std::FILE* stream = ::fdopen (file.descriptor(), "rb");
    if (stream == nullptr)
    {
        problem = "it could not be read: " + systemReason (errno);
        return nullptr;
    }

    file.release();   // the stream owns it now
    return stream;
}

void* loadRegularLibrary (const char* path, std::int64_t maxBytes, int flags, std::string& problem)
{
    problem.clear();
    RegularFile file (path, maxBytes);
    if (! file.isOpen())
    {
        problem = file.problem();
        return nullptr;
    }

    // The loader opens this name again, which leads to the very file checked above: a
    // file swapped in at the path meanwhile is not the one loaded.
    const auto viaDescriptor = "/proc/self/fd/" + std::to_string (file.descriptor());
    void* handle = ::dlopen (viaDescriptor.c_str(), flags);
    if (handle == nullptr)
    {
        const char* error = ::dlerror();
        problem = "it is no plug-in library that could be loaded";
        if (error != nullptr)
        {
            // The loader names the descriptor's path; the user knows the file by its own.
            std::string text (error);
            const auto at = text.find (viaDescriptor);
            if (at != std::string::npos)
                text.replace (at, viaDescriptor.size(), path);
            problem += ": " + text;
        }
        return nullptr;
    }

    // The loader knows a library by every name it was asked for, and hands out the same
    // library again for the same name (also for a name that led to a library loaded
    // before). Were this descriptor closed, a later library opened under the same number
    // would be taken for this one: so the descriptor stays open for good, as the library
    // stays loaded (the program never closes a plug-in).
    file.release();
    return handle;
}

int openFileForWriting (const char* path, std::string& problem)
{
    problem.clear();
    if (path == nullptr || *path == 0)
    {
        problem = "no file was named";
        return -1;
    }

    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
    {
        problem = systemReason (errno);
        return -1;
    }

    // Writes wait again as usual once the file is open.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        problem = systemReason (errno);
        ::close (fd);
        return -1;
    }
    return fd;
}

} // namespace vorlet
