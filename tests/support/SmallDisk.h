#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace vorlet::test
{

/** A folder on a file system of its own: a tmpfs of a few kilobytes, mounted for the
    object's lifetime in a fresh folder of the temporary folder, so that writes fail the
    way they fail on a real disk ("No space left on device" once it is full, "Read-only
    file system" after makeReadOnly()), for root too.

    Mounting needs the right to (root with CAP_SYS_ADMIN); where it is refused,
    isMounted() is false, why() says so and folder() is an ordinary folder. The
    destructor unmounts (lazily, should a file still be open) and removes the folder.
*/
class SmallDisk
{
public:
    explicit SmallDisk (int kilobytes);
    ~SmallDisk();

    bool isMounted() const noexcept          { return mounted; }
    const std::string& why() const noexcept  { return reason; }
    const juce::File& folder() const noexcept { return mountPoint; }
    juce::File operator/ (const juce::String& name) const { return mountPoint.getChildFile (name); }

    /** Mounts it again read-only; false (with why()) when that is refused. */
    bool makeReadOnly();

private:
    juce::File mountPoint;
    bool mounted = false;
    std::string reason;

    JUCE_DECLARE_NON_COPYABLE (SmallDisk)
};

/** While it lives, no file of this process may grow beyond `bytes` (RLIMIT_FSIZE, with
    SIGXFSZ ignored): a write past it fails with "File too large", as a full disk's
    would fail. For where a small disk cannot be mounted. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (size_t bytes);
    ~ScopedFileSizeLimit();

private:
    struct Saved;
    std::unique_ptr<Saved> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
};

} // namespace vorlet::test
