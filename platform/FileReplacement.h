#pragma once

#include "platform/TextCuts.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vorlet
{

/** The most bytes of UTF-8 a file's name may have (NAME_MAX of the file systems the
    program writes to). A name the program makes from a project's name keeps within it
    (leadingPartWithinBytes). */
constexpr int maxFileNameBytes = 255;

/** The one way the program replaces a file's content (projects, exports, auto-saves,
    the settings file): a failed or interrupted write never harms the file that was
    there.

    - The data goes to a hidden temporary file in the target's folder,
      ".<name>.<random>.tmp", which no file chooser takes for a project. For a name too
      long to take 18 more bytes, <name> is the name's start (leadingPartWithinBytes),
      "~" and eight hexadecimal digits of the whole name's hash, so that the temporary
      name fits (maxFileNameBytes).
    - It reaches the disk (fsync of the file) before it is renamed over the target,
      and the rename reaches the disk (fsync of the folder) before success is reported.
    - An existing target's permission bits, and its owner and group where the process
      may set them, are given to the new file.
    - A target that is a symbolic link is followed: the file it points to is replaced
      (created where a dangling link points), and the link stays a link.
    - After a successful write, leftovers of earlier interrupted writes of the same
      file (names of the pattern above) are removed.

    - An existing target the process may not write to (a read-only file, or one on a
      read-only file system) is not replaced: its read-only mark is the user's word.

    Returns false, leaving the target as it was, when any step fails; `failure` then
    says which step failed and why, in the system's words ("could not write
    \"/shows/.a.vorlet.x1y2z3a4b5c6.tmp\": No space left on device"). Any thread; two
    writers of the same file at once each produce a whole file, the later rename wins.
*/
bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes, juce::String& failure);
bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);
bool replaceFileContent (const juce::File& target, const juce::String& text);

/** The one way the program writes a file that must not replace another: like
    replaceFileContent (a hidden temporary file beside it, on the disk before it takes
    the name), but the temporary file takes `target`'s name only while nothing has it,
    in one step of the file system (no check-then-write: of two writers racing for one
    name exactly one gets it). A target that is a symbolic link, even a dangling one,
    counts as taken.

    Returns created when the file is in place, taken when something already had the
    name (nothing was written; `failure` is empty), failed when a step failed (`failure`
    says which and why; nothing is left behind). Any thread. */
enum class NewFileResult { created, taken, failed };
NewFileResult createNewFile (const juce::File& target, const void* data, size_t numBytes, juce::String& failure);

/** Where a target leads: the target itself, or for a symbolic link the file at the end
    of its chain of links (which need not exist). Links in a loop give File(). */
juce::File resolveFileLinks (const juce::File& target);

/** Test hook: runs with the temporary file once it is complete on disk, just before
    the rename (so a test can interrupt a write there). nullptr removes it. */
void setFileReplacementHookForTesting (std::function<void (const juce::File& temporary)> hook);

} // namespace vorlet
