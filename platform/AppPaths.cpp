/*
 * Works out where the program keeps its files, creating many of the folders when they are asked
 * for. A home set for testing comes first, then an environment variable, then the platform's usual
 * places. Data folders are simply created, while the runtime and temporary folders go through a
 * check that they belong to this user and are closed to others. One mutex guards the test home and
 * the two stored locations; the runtime folder has its own.
 */
#include "platform/AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vorlet
{

namespace
{
    std::mutex homeLock;
    juce::File testHome;

    juce::String env (const char* name)
    {
        // An unset variable comes back as an empty string, so callers treat unset and empty alike.
        if (auto* v = std::getenv (name))
            return juce::String::fromUTF8 (v);
        return {};
    }

    juce::File home()
    {
        {
            std::lock_guard<std::mutex> l (homeLock);
            // An empty File means no test home, so passing one to setHomeForTesting removes the
            // override.
            if (testHome != juce::File())
                return testHome;
        }

        auto h = env ("VORLET_HOME");
        // A relative path is ignored: its meaning would change with the working directory.
        if (h.isNotEmpty() && juce::File::isAbsolutePath (h))
            return juce::File (h);

        return {};
    }

    juce::File analogLabApp, analogLabPrefs;   // guarded by homeLock

    // Returns the path even when the folder could not be created, so callers may get one that does
    // not exist.
    juce::File ensured (const juce::File& f)
    {
        if (! f.isDirectory())
            f.createDirectory();
        return f;
    }
}

void AppPaths::setHomeForTesting (const juce::File& h)
{
    std::lock_guard<std::mutex> l (homeLock);
    testHome = h;
}

juce::File AppPaths::analogLabApplication()
{
    std::lock_guard<std::mutex> l (homeLock);
    return analogLabApp;
}

juce::File AppPaths::analogLabMidiPreferences()
{
    std::lock_guard<std::mutex> l (homeLock);
    return analogLabPrefs;
}

void AppPaths::setAnalogLabLocations (const juce::File& application, const juce::File& midiPreferences)
{
    std::lock_guard<std::mutex> l (homeLock);
    analogLabApp = application;
    analogLabPrefs = midiPreferences;
}

juce::File AppPaths::appDataFolder()
{
    auto h = home();
    if (h != juce::File())
        return ensured (h.getChildFile ("Vorlet"));

    auto xdg = env ("XDG_CONFIG_HOME");
    juce::File base = (xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
                        ? juce::File (xdg)
                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return ensured (base.getChildFile ("Vorlet"));
}

juce::File AppPaths::settingsFile()       { return appDataFolder().getChildFile ("Vorlet.settings"); }
juce::File AppPaths::autoSaveFolder()     { return ensured (appDataFolder().getChildFile ("AutoSave")); }
juce::File AppPaths::userPresetsFolder()  { return ensured (appDataFolder().getChildFile ("User Presets")); }
juce::File AppPaths::processorsFolder()   { return ensured (appDataFolder().getChildFile ("Processors")); }
juce::File AppPaths::crashLogsFolder()    { return ensured (appDataFolder().getChildFile ("Crash Logs")); }

juce::File AppPaths::keptWorkHomeFolder()
{
    // Only names the folder; unlike the data folders it is not created here.
    auto h = home();
    if (h == juce::File())
        h = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return h.getChildFile ("Vorlet Kept Work");
}

namespace
{
    const juce::String temporaryKeptWorkPrefix ("vorlet-kept-work-");

    juce::File systemTemporaryFolder()
    {
        auto tmp = env ("TMPDIR");
        return (tmp.isNotEmpty() && juce::File::isAbsolutePath (tmp)) ? juce::File (tmp) : juce::File ("/tmp");
    }
}

juce::File AppPaths::makeTemporaryKeptWorkFolder()
{
    // mkdtemp makes a folder of a fresh name, mode 0700: nobody else's folder or link is taken.
    const auto templ = systemTemporaryFolder().getChildFile (temporaryKeptWorkPrefix + "XXXXXX").getFullPathName();
    // mkdtemp overwrites the X characters in place, so it needs a writable copy of the path.
    std::string buffer (templ.toRawUTF8());
    if (auto* made = ::mkdtemp (buffer.data()))
        return juce::File (juce::String::fromUTF8 (made));
    // An empty File tells the caller that no folder could be made.
    return {};
}

bool AppPaths::isTemporaryKeptWorkFolder (const juce::File& folder)
{
    // The six characters mkdtemp puts in place of "XXXXXX".
    const auto name = folder.getFileName();
    // With no TMPDIR set, /tmp/vorlet-kept-work-aB3xY9 matches: the prefix has 17 characters and
    // the name 23. The parent is compared with the temporary folder as it is now, so a folder made
    // under a different TMPDIR is not recognised.
    return folder.getParentDirectory() == systemTemporaryFolder()
        && name.startsWith (temporaryKeptWorkPrefix)
        && name.length() == temporaryKeptWorkPrefix.length() + 6
        && name.substring (temporaryKeptWorkPrefix.length())
               .containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

juce::File AppPaths::resourcesFolder()
{
    auto r = env ("VORLET_RESOURCES");
    if (r.isNotEmpty() && juce::File::isAbsolutePath (r))
        return juce::File (r);

    auto exeDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    // The first folder that exists wins. If neither does, the path returned below is not checked
    // for existence.
    for (auto candidate : { exeDir.getChildFile ("Resources"),
                            exeDir.getChildFile ("../share/vorlet") })
        if (candidate.isDirectory())
            return candidate;

   #ifdef VORLET_SOURCE_RESOURCES
    return juce::File (VORLET_SOURCE_RESOURCES);
   #else
    return exeDir.getChildFile ("Resources");
   #endif
}

bool AppPaths::ensurePrivateFolder (const juce::File& folder)
{
    auto path = folder.getFullPathName();
    if (path.isEmpty())
        return false;

    // mkdir creates one level only, so the parent has to exist first. Its result is not looked at,
    // because an existing folder makes it fail as well; the lstat below decides.
    if (! folder.getParentDirectory().isDirectory())
        folder.getParentDirectory().createDirectory();

    ::mkdir (path.toRawUTF8(), 0700);

    struct stat st {};
    // lstat looks at a link itself and not at its target, so a link to a folder fails the
    // directory test that follows.
    if (::lstat (path.toRawUTF8(), &st) != 0)
        return false;

    // Refuse links and folders of other users: somebody else could read or swap our files.
    if (! S_ISDIR (st.st_mode) || st.st_uid != ::getuid())
        return false;

    // A folder that already existed with mode 0755, say, is narrowed to 0700; if that fails, the
    // folder is refused.
    if ((st.st_mode & 0777) != 0700 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;

    return true;
}

juce::File AppPaths::runtimeFolder()
{
    // Covers both the folder check and the fallback below, so two threads cannot each make a
    // fallback folder.
    static std::mutex lock;
    std::lock_guard<std::mutex> l (lock);

    juce::File candidate;
    auto h = home();

    if (h != juce::File())
        candidate = h.getChildFile ("run");
    else if (auto xdg = env ("XDG_RUNTIME_DIR"); xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
        candidate = juce::File (xdg).getChildFile ("vorlet");
    else
    {
        auto tmp = env ("TMPDIR");
        juce::File base = (tmp.isNotEmpty() && juce::File::isAbsolutePath (tmp)) ? juce::File (tmp) : juce::File ("/tmp");
        // The user id in the name keeps users who share one temporary folder apart.
        candidate = base.getChildFile ("vorlet-" + juce::String ((int) ::getuid()));
    }

    if (ensurePrivateFolder (candidate))
        return candidate;

    // The usual place is taken by something we cannot trust: make a fresh private one.
    static juce::File fallback;
    // Kept for the life of the process, so later calls that get here return the same folder. If
    // mkdtemp fails it stays empty, and the next such call tries again.
    if (fallback == juce::File())
    {
        juce::String templ = "/tmp/vorlet-XXXXXX";
        // The byte count leaves out the terminating null, hence the extra one: 18 + 1 = 19 bytes.
        juce::HeapBlock<char> buf (templ.getNumBytesAsUTF8() + 1);
        templ.copyToUTF8 (buf, templ.getNumBytesAsUTF8() + 1);
        if (auto* made = ::mkdtemp (buf))
            fallback = juce::File (juce::String::fromUTF8 (made));
    }
    return fallback;
}

juce::File AppPaths::tempFolder()
{
    auto t = runtimeFolder().getChildFile ("Temp");
    ensurePrivateFolder (t);
    return t;
}

void AppPaths::emptyTempFolder()
{
    auto t = tempFolder();
    // Lists the top level only and follows no links, here or while deleting: a link is removed and
    // its target stays. The folder itself is kept.
    for (auto& f : t.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        f.deleteRecursively (false);
}

} // namespace vorlet
