#pragma once

// The core of the one gate through which the program opens files: plain C++ and POSIX,
// so that the boot-loader engine, which is built without the framework, opens its files
// the same way. The framework's side is platform/RegularFileReading.h.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vorlet
{

/** "256 MB", "64 MB", "512 bytes": a size for the user. */
std::string describeSize (std::int64_t bytes);

/** A regular file opened for reading, of at most a given size.

    The file is opened without waiting (O_NONBLOCK), so a pipe (FIFO) or a device never
    holds the caller, and its kind and size are checked on the opened descriptor, so they
    cannot change between the check and the use. A link to a regular file is followed.
    When anything is wrong, isOpen() is false and problem() says why, as a phrase for the
    user: "it does not exist", "it is a folder", "it is not a regular file (a pipe or
    FIFO)", "it is larger than 256 MB", "it could not be read: Permission denied".

    Owns the descriptor (closed when the object goes). One thread at a time. */
class RegularFile
{
public:
    RegularFile (const char* path, std::int64_t maxBytes);
    ~RegularFile();

    RegularFile (RegularFile&& other) noexcept;
    RegularFile& operator= (RegularFile&& other) noexcept;
    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const noexcept                { return fd >= 0; }
    const std::string& problem() const noexcept { return why; }

    /** The size when it was opened. */
    std::int64_t size() const noexcept          { return bytes; }

    /** The open descriptor (-1 when not open); still owned by this object. */
    int descriptor() const noexcept             { return fd; }

    /** Hands the descriptor over to the caller, who closes it. */
    int release() noexcept;

    /** Reads exactly `count` bytes from `offset`. False (with problem() saying why) when
        the file ends before or a read fails. */
    bool readAt (std::int64_t offset, void* into, std::size_t count);

    /** Reads from the start to the end into a buffer of the caller's: `resize (n)` makes
        it n bytes long, keeping what it held, and returns its start. The file is read to
        its end rather than to the size seen at opening (a file still being written is read
        whole or refused, never cut); one that grows past the limit is refused. On success
        the buffer is resized to the bytes read; on failure to none. */
    bool readAll (const std::function<char* (std::size_t)>& resize);

private:
    void fail (std::string reason);

    int fd = -1;
    std::int64_t bytes = 0;
    std::int64_t limit = 0;
    std::string why;
};

/** The whole content of a regular file of at most `maxBytes` (see RegularFile). False with
    `problem` saying why; `bytes` is then empty. Any thread. */
bool readRegularFile (const char* path, std::string& bytes, std::int64_t maxBytes, std::string& problem);

/** A stdio stream reading a regular file of at most `maxBytes` (see RegularFile), for
    readers written against FILE*. The caller closes it with fclose. Null with `problem`
    saying why. */
std::FILE* openRegularFileStream (const char* path, std::int64_t maxBytes, std::string& problem);

/** Loads a shared library (a plug-in) from a regular file of at most `maxBytes`, as
    dlopen (path, flags) would. The file is opened and checked first, then the library is
    loaded from that very descriptor (through /proc/self/fd), so a file swapped in after
    the check is never loaded, and a FIFO never holds the loader. The descriptor stays open
    for good (the loader knows the library by the descriptor's name): for libraries that
    are never closed, as plug-ins are not. Null with `problem`
    saying why (the loader's own message for a file that is no library). Message thread
    or any one thread at a time, as dlopen itself. */
void* loadRegularLibrary (const char* path, std::int64_t maxBytes, int flags, std::string& problem);

/** Opens `path` for writing (created when missing, emptied when there), without waiting
    for a reader when it is a FIFO: a FIFO no one reads fails at once ("No such device or
    address") instead of holding the caller. Regular files and devices such as /dev/null
    are written as usual. The descriptor (blocking again once open) belongs to the caller;
    -1 with `problem` saying why. */
int openFileForWriting (const char* path, std::string& problem);

} // namespace vorlet
