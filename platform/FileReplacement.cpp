#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    std::mutex hookLock;
    std::function<void (const juce::File&)> hook;

    const juce::String temporarySuffix (".tmp");
    constexpr int randomLength = 12;

    juce::String randomPart()
    {
        static const char* const chars = "abcdefghijklmnopqrstuvwxyz0123456789";
        juce::Random random;
        juce::String s;
        for (int i = 0; i < randomLength; ++i)
            s += juce::String::charToString ((juce::juce_wchar) chars[random.nextInt (36)]);
        return s;
    }

    /** What stands for `name` in the name of its temporary file: the name itself, or
        for one too long to take the dots, the random part and the suffix, its start and
        a hash of the whole name (so leftovers of another long name with the same start
        are not taken for this one's). */
    juce::String temporaryStem (const juce::String& name)
    {
        const auto room = maxFileNameBytes - 2 - randomLength - (int) temporarySuffix.getNumBytesAsUTF8();
        if ((int) name.getNumBytesAsUTF8() <= room)
            return name;

        const auto hash = juce::String::toHexString ((juce::uint32) name.hashCode64()).paddedLeft ('0', 8);
        return leadingPartWithinBytes (name, room - 9) + "~" + hash;
    }

    /** True for ".<name>.<12 letters or digits>.tmp", the names this file's own
        interrupted writes leave (<name> as temporaryStem gives it). */
    bool isLeftoverOf (const juce::String& candidate, const juce::String& name)
    {
        const auto prefix = "." + temporaryStem (name) + ".";
        if (! candidate.startsWith (prefix) || ! candidate.endsWith (temporarySuffix))
            return false;

        const auto middle = candidate.substring (prefix.length(), candidate.length() - temporarySuffix.length());
        return middle.length() == randomLength && middle.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789");
    }

    bool writeAll (int fd, const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto n = ::write (fd, data, numBytes);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
            {
                errno = ENOSPC;   // a write that takes nothing: the device has no room
                return false;
            }
            data += n;
            numBytes -= (size_t) n;
        }
        return true;
    }

    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            (void) ::fsync (fd);
            ::close (fd);
        }
    }

    void removeLeftovers (const juce::File& folder, const juce::String& name, const juce::File& keep)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto& f = entry.getFile();
            if (f != keep && isLeftoverOf (f.getFileName(), name) && ! f.isSymbolicLink())
                f.deleteFile();
        }
    }

    /** The step that failed and the system's reason. */
    struct Failure
    {
        juce::String step;
        int error = 0;
    };

    /** A new temporary file for `name` in `folder`, named afresh each time (O_EXCL never
        opens someone else's file), holding `data` on the disk; the testing hook has seen
        it. `prepare`, when given, runs on the open file after the data and names the step
        that failed (errno set), or returns nullptr. File() when anything failed, with why
        in `failure`: the temporary is gone then. */
    juce::File writeTemporary (const juce::File& folder, const juce::String& name, const void* data, size_t numBytes,
                               const std::function<const char* (int fd)>& prepare, Failure& failure)
    {
        juce::File temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt)
        {
            temporary = folder.getChildFile ("." + temporaryStem (name) + "." + randomPart() + temporarySuffix);
            fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
            {
                failure = { "creating a file in \"" + folder.getFullPathName() + "\"", errno };
                return {};
            }
        }

        if (fd < 0)
        {
            failure = { "creating a file in \"" + folder.getFullPathName() + "\"", EEXIST };
            return {};
        }

        // The first step that fails is the one told, with errno as it left it.
        auto check = [&failure] (bool ok, const char* what)
        {
            if (! ok && failure.step.isEmpty())
                failure = { what, errno != 0 ? errno : EIO };
            return ok;
        };

        errno = 0;
        bool ok = check (writeAll (fd, static_cast<const char*> (data), numBytes), "writing");
        if (ok && prepare)
            if (const auto* what = prepare (fd))
                ok = check (false, what);

        ok = ok && check (::fsync (fd) == 0, "writing to the disk");
        ok = check (::close (fd) == 0, "writing to the disk") && ok;

        if (! ok)
        {
            ::unlink (temporary.getFullPathName().toRawUTF8());
            return {};
        }

        std::function<void (const juce::File&)> h;
        {
            const std::lock_guard<std::mutex> sl (hookLock);
            h = hook;
        }
        if (h)
            h (temporary);

        return temporary;
    }
}

juce::File resolveFileLinks (const juce::File& target)
{
    auto current = target;

    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st;
        if (::lstat (current.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return current;

        char buffer[4096];
        const auto n = ::readlink (current.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (n <= 0)
            return {};
        buffer[n] = 0;

        const auto link = juce::String::fromUTF8 (buffer, (int) n);
        current = juce::File::isAbsolutePath (link) ? juce::File (link)
                                                    : current.getParentDirectory().getChildFile (link);
    }

    return {};   // a loop of links
}

bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes, juce::String& failure)
{
    failure.clear();

    // The step that failed and the system's reason, taken before anything else can change errno.
    auto fail = [&failure] (const juce::String& step, int error)
    {
        failure = step + " failed: " + juce::String (std::strerror (error));
        return false;
    };

    if (target == juce::File())
    {
        failure = "no file was named";
        return false;
    }

    const auto destination = resolveFileLinks (target);
    if (destination == juce::File())
    {
        failure = "the links leading to \"" + target.getFullPathName() + "\" go round in a loop";
        return false;
    }

    if (destination.isDirectory())
    {
        failure = "\"" + destination.getFullPathName() + "\" is a folder";
        return false;
    }

    const auto folder = destination.getParentDirectory();
    const auto name = destination.getFileName();

    struct stat existing;
    const bool replacing = ::stat (destination.getFullPathName().toRawUTF8(), &existing) == 0;

    // Replacing goes through the folder, which would pass over a read-only file.
    if (replacing && ::access (destination.getFullPathName().toRawUTF8(), W_OK) != 0)
        return fail ("writing to \"" + destination.getFullPathName() + "\"", errno);

    // The owner first: changing it may clear set-id bits, which the mode restores.
    auto keepOwnerAndMode = [&existing] (int fd) -> const char*
    {
        if (::fchown (fd, existing.st_uid, existing.st_gid) != 0)
            (void) ::fchown (fd, (uid_t) -1, existing.st_gid);
        return ::fchmod (fd, existing.st_mode & 07777) == 0 ? nullptr : "keeping the permissions";
    };

    Failure why;
    const auto temporary = writeTemporary (folder, name, data, numBytes,
                                           replacing ? std::function<const char* (int)> (keepOwnerAndMode) : nullptr, why);
    if (temporary == juce::File())
        return fail (why.step, why.error);

    if (::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return fail ("replacing the file", error);
    }

    // The rename itself is durable once the folder is. Some file systems cannot sync a
    // folder; the file is complete and in place either way.
    syncFolder (folder);
    removeLeftovers (folder, name, destination);
    return true;
}

NewFileResult createNewFile (const juce::File& target, const void* data, size_t numBytes, juce::String& failure)
{
    failure.clear();

    auto fail = [&failure] (const juce::String& step, int error)
    {
        failure = step + " failed: " + juce::String (std::strerror (error));
        return NewFileResult::failed;
    };

    if (target == juce::File())
    {
        failure = "no file was named";
        return NewFileResult::failed;
    }

    const auto folder = target.getParentDirectory();
    const auto name = target.getFileName();
    const auto targetPath = target.getFullPathName();

    struct stat existing;
    if (::lstat (targetPath.toRawUTF8(), &existing) == 0)
        return NewFileResult::taken;

    Failure why;
    const auto temporary = writeTemporary (folder, name, data, numBytes, nullptr, why);
    if (temporary == juce::File())
        return fail (why.step, why.error);

    // The name is taken in one step, and only while it is free. A file system that cannot
    // rename that way can still link: the link fails on a taken name too.
    const auto temporaryPath = temporary.getFullPathName();
    int placed = ::renameat2 (AT_FDCWD, temporaryPath.toRawUTF8(), AT_FDCWD, targetPath.toRawUTF8(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
    {
        placed = ::link (temporaryPath.toRawUTF8(), targetPath.toRawUTF8());
        if (placed == 0 || errno == EEXIST)
        {
            const int linkError = errno;
            ::unlink (temporaryPath.toRawUTF8());
            errno = linkError;
        }
    }

    if (placed != 0)
    {
        const int error = errno;
        ::unlink (temporaryPath.toRawUTF8());
        return error == EEXIST ? NewFileResult::taken : fail ("naming the file", error);
    }

    syncFolder (folder);
    return NewFileResult::created;
}

bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    juce::String failure;
    return replaceFileContent (target, data, numBytes, failure);
}

bool replaceFileContent (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return replaceFileContent (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

void setFileReplacementHookForTesting (std::function<void (const juce::File&)> h)
{
    const std::lock_guard<std::mutex> sl (hookLock);
    hook = std::move (h);
}

} // namespace vorlet
