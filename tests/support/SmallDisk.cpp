/*
 * Makes file writes fail on demand, either by mounting a tiny tmpfs or by lowering the process's
 * file size limit. Both are undone by destructors, and a refused mount is recorded as a reason
 * rather than thrown.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

namespace vorlet::test
{

SmallDisk::SmallDisk (int kilobytes)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vorlet-disk-XXXXXX").getFullPathName().toStdString();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        reason = std::string ("no folder to mount on: ") + std::strerror (errno);
        return;
    }

    mountPoint = juce::File (juce::String (pattern));
    const auto options = "size=" + std::to_string (kilobytes) + "k,mode=0777";
    if (::mount ("vorlet-test", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted = true;
    else
        reason = std::string ("mounting a tmpfs was refused: ") + std::strerror (errno);
}

SmallDisk::~SmallDisk()
{
    // Unmounting comes first, so the delete removes the plain folder underneath, even after a
    // read-only remount.
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);

    if (mountPoint != juce::File())
        mountPoint.deleteRecursively();
}

bool SmallDisk::makeReadOnly()
{
    if (! mounted)
        return false;

    // A remount replaces the flags, so nosuid and nodev are given again to keep them.
    if (::mount (nullptr, mountPoint.getFullPathName().toRawUTF8(), nullptr,
                 MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
        return true;

    reason = std::string ("mounting read-only was refused: ") + std::strerror (errno);
    return false;
}

//==============================================================================
struct ScopedFileSizeLimit::Saved
{
    struct rlimit limit {};
    void (*handler) (int) = SIG_DFL;
};

ScopedFileSizeLimit::ScopedFileSizeLimit (size_t bytes)
    : saved (std::make_unique<Saved>())
{
    ::getrlimit (RLIMIT_FSIZE, &saved->limit);
    saved->handler = std::signal (SIGXFSZ, SIG_IGN);

    auto small = saved->limit;
    // Only the soft limit drops; the hard one stays, so an unprivileged process can raise it back.
    small.rlim_cur = (rlim_t) bytes;
    ::setrlimit (RLIMIT_FSIZE, &small);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    ::setrlimit (RLIMIT_FSIZE, &saved->limit);
    std::signal (SIGXFSZ, saved->handler);
}

} // namespace vorlet::test
