/*
 * Writes copies of the project under names of their own, either on the timer's turn or at once
 * when the program ends unasked, and later recognises and clears them away. Both routes meet in
 * writeCopy(), which turns the tree into text and claims a free name in the folder it is given;
 * keepNow() goes on to fallback folders, the timed route does not. getAutoSaveFile() and
 * projectNameOf() are a pair: a change to the stamp in one needs the same change in the other.
 */
#include "app/AutoSaver.h"

#include "app/ProjectFiles.h"
#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <utility>

AutoSaver::AutoSaver (TreeSource source, Clock c)
    : projectTree (std::move (source)), clock (std::move (c))
{
}

AutoSaver::~AutoSaver()
{
    // Stopped while the members that the callback uses still exist.
    stopTimer();
}

juce::File AutoSaver::getAutoSaveFolder()
{
    return vorlet::AppPaths::autoSaveFolder();
}

juce::File AutoSaver::getAutoSaveFile (const juce::String& projectName, juce::Time time) const
{
    // At the default of 300 the stamp ends at the minute, and copies made within one minute are
    // told apart by their number.
    auto format = ticksPerSave < 60 ? "Auto-saved on %Y-%m-%d at %H.%M.%S"
                                    : "Auto-saved on %Y-%m-%d at %H.%M";
    const auto stamp = " [" + time.formatted (format) + "]";

    // Room for the stamp, the number a later copy of the same minute adds, the extension.
    const auto room = vorlet::maxFileNameBytes - (int) stamp.getNumBytesAsUTF8()
                    - (int) juce::String (" (1000).vorlet").getNumBytesAsUTF8();
    // The minute stamp takes 36 bytes and the reserve 14, so the name may fill maxFileNameBytes
    // less 50.
    return getAutoSaveFolder().getChildFile (vorlet::leadingPartWithinBytes (projectName, room) + stamp + ".vorlet");
}

juce::String AutoSaver::projectNameOf (const juce::String& fileName)
{
    auto name = fileName;
    // The extensions are tried once each in this order: "a.vlt.vorlet" becomes "a", while
    // "a.vorlet.vlt" becomes "a.vorlet".
    for (auto* extension : { ".vorlet", ".vlt" })
        if (name.endsWith (extension))
            name = name.dropLastCharacters ((int) std::strlen (extension));

    // " [Auto-saved on <stamp>]", maybe followed by " (<number>)", at the end.
    const auto stamp = name.lastIndexOf (" [Auto-saved on ");
    // -1 means no stamp. At 0 the name is nothing but a stamp, and cutting it would leave an empty
    // name.
    if (stamp <= 0)
        return name;

    auto rest = name.substring (stamp);
    if (rest.endsWithChar (')'))
    {
        // " (2)" after the stamp is dropped, but with other text in the brackets, as in "
        // (draft)", the whole name is kept.
        const auto open = rest.lastIndexOf (" (");
        if (open < 0 || ! rest.substring (open + 2, rest.length() - 1).containsOnly ("0123456789"))
            return name;
        rest = rest.substring (0, open);
    }

    // The first "]" must also be the last character; with more text after the stamp the name stays
    // whole.
    return rest.endsWithChar (']') && rest.indexOfChar (1, ']') == rest.length() - 1 ? name.substring (0, stamp) : name;
}

bool AutoSaver::isKeptCopy (const juce::File& file)
{
    return isKeptCopyFolder (file.getParentDirectory());
}

bool AutoSaver::isKeptCopyFolder (const juce::File& folder)
{
    const auto autoSave = getAutoSaveFolder();
    // Folders at any depth inside the auto-save folder count here, whereas
    // isWhereKeptWorkIsWritten() accepts the folder itself alone.
    return folder == autoSave || folder.isAChildOf (autoSave)
        || folder == vorlet::AppPaths::keptWorkHomeFolder()
        || vorlet::AppPaths::isTemporaryKeptWorkFolder (folder);
}

bool AutoSaver::isWhereKeptWorkIsWritten (const juce::File& file)
{
    // Whole path parts are compared, so a folder named "a..b" passes.
    const auto parts = juce::StringArray::fromTokens (file.getFullPathName(), "/", {});
    if (parts.contains (".") || parts.contains ("..") || file.getFileExtension() != ".vorlet")
        return false;

    const auto folder = file.getParentDirectory();
    // A link could carry an accepted path while its content lies elsewhere.
    if (file.isSymbolicLink() || folder.isSymbolicLink())
        return false;

    return folder == getAutoSaveFolder() || folder == vorlet::AppPaths::keptWorkHomeFolder()
        || vorlet::AppPaths::isTemporaryKeptWorkFolder (folder);
}

void AutoSaver::timerCallback()
{
    // With 300 ticks per save, ticks 1 to 300 only count and the 301st goes on to save.
    if (tickCount < ticksPerSave)
    {
        ++tickCount;
        return;
    }

    // Reset before the checks below, so a turn that saves nothing also waits a full round for the
    // next.
    tickCount = 0;

    // A kept copy opened and not edited is in the auto-save folder's places already.
    if (! hasUnsavedEdits() || projectTree == nullptr)
        return;

    auto tree = projectTree();
    // A tree without the perform mode property gives a void var, which converts to false, so it is
    // saved.
    if (! tree.isValid() || static_cast<bool> (tree.getProperty (ProjectIds::PerformMode)))
        return;

    // A failure is told once and tried again next turn.
    juce::String failure;
    const auto folder = getAutoSaveFolder();
    if (writeCopy (tree, folder, failure) != juce::File())
    {
        // Success arms the report again. In a run of failures the first exchange() returns false
        // and is told; later ones return true and stay silent.
        timedFailureTold = false;
    }
    else if (! std::exchange (timedFailureTold, true) && onTimedCopyFailed != nullptr)
    {
        onTimedCopyFailed ("in \"" + folder.getFullPathName() + "\": " + failure);
    }
}

juce::File AutoSaver::keepNow (juce::String& failure)
{
    failure.clear();
    // Tests hasUnsavedChanges(), not the hasUnsavedEdits() of the timed route, and leaves perform
    // mode out.
    if (! hasUnsavedChanges() || projectTree == nullptr)
        return {};

    const auto tree = projectTree();
    if (! tree.isValid())
        return {};

    juce::StringArray failures;
    auto tryFolder = [&] (const juce::File& folder, bool privateFolder)
    {
        juce::String why;
        // A folder that cannot be made private gets no copy; the refusal is noted like a failed
        // write.
        if (privateFolder && ! vorlet::AppPaths::ensurePrivateFolder (folder))
            why = "\"" + folder.getFullPathName() + "\" could not be made a private folder";
        else if (auto file = writeCopy (tree, folder, why); file != juce::File())
            return file;

        failures.add ("in \"" + folder.getFullPathName() + "\": " + why);
        return juce::File();
    };

    auto file = tryFolder (getAutoSaveFolder(), false);
    if (file == juce::File())
        file = tryFolder (vorlet::AppPaths::keptWorkHomeFolder(), true);

    if (file == juce::File())
    {
        if (const auto temporary = vorlet::AppPaths::makeTemporaryKeptWorkFolder(); temporary != juce::File())
        {
            // The folder was made for this copy alone, so it is removed again if the write fails.
            file = tryFolder (temporary, false);
            if (file == juce::File())
                temporary.deleteRecursively();
        }
        else
        {
            // errno still belongs to the failed folder creation; a call added in between could
            // change it.
            failures.add ("no folder could be made in the temporary folder: " + juce::String (std::strerror (errno)));
        }
    }

    failure = failures.joinIntoString ("; ");
    return file;
}

juce::File AutoSaver::writeCopy (const juce::ValueTree& tree, const juce::File& folder, juce::String& failure)
{
    failure.clear();

    const auto text = createProjectFileText (tree);
    if (text.isEmpty())
    {
        failure = "there was nothing to write";
        return {};
    }

    const auto now = clock ? clock() : juce::Time::getCurrentTime();
    const auto first = getAutoSaveFile (projectNameOf (getProjectName()), now);
    const auto stem = first.getFileNameWithoutExtension();
    // Points into `text`, which must outlive the loop. sizeInBytes() counts the closing zero,
    // hence the - 1 below.
    const auto utf8 = text.toUTF8();

    // A copy is never written over: the first free name of the minute is taken.
    for (int number = 1; number <= 1000; ++number)
    {
        // Number 1 is the plain name, number 2 adds " (2)". The limit of 1000 matches the room
        // getAutoSaveFile() reserves, so raising one means raising the other.
        const auto file = folder.getChildFile (number == 1 ? first.getFileName()
                                                           : stem + " (" + juce::String (number) + ").vorlet");
        // `taken` leaves only the switch and the loop tries the next number; `failed` ends the
        // search with its reason in `failure`.
        switch (vorlet::createNewFile (file, utf8.getAddress(), utf8.sizeInBytes() - 1, failure))
        {
            case vorlet::NewFileResult::created:   return file;
            case vorlet::NewFileResult::failed:    return {};
            case vorlet::NewFileResult::taken:     break;
        }
    }

    failure = "every name for a copy of this minute is taken";
    return {};
}

void AutoSaver::deleteOldAutoSaves (juce::Time now, FileTimeFunction creationTime, const juce::Array<juce::File>& notYetOffered)
{
    auto folder = getAutoSaveFolder();
    if (! folder.isDirectory())
        return;

    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vorlet",
                                             juce::File::FollowSymlinks::no))
    {
        auto created = creationTime ? creationTime (file) : file.getLastModificationTime();
        // 2,635,200,000 ms give 30.5 days, past the limit. A time later than `now` gives a
        // negative age, so that file stays.
        auto ageDays = (double) (now - created).inMilliseconds() * 0.001 / 86400.0;

        if (ageDays > 30.0 && ! notYetOffered.contains (file))
            file.deleteFile();
    }
}
