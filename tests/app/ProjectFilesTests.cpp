/*
 * Checks how projects, presets, devices, arrangements, settings and auto-saves go to disk and come
 * back, by calling the program's own functions on files in a test folder and comparing the bytes,
 * the resulting tree and the remembered state. That state (current file, unsaved flag, recent
 * files) outlives a single call, so the fixture resets it around each test, and some tests reset
 * it again between table rows. Questions and file choosers are answered from a script: a test
 * queues the answer, makes the call, then inspects what was shown. Answers to the questions asked
 * before a load arrive by a later message, so those tests pump the message loop before they look.
 * Saves that must run as another user or die half-way run in a child process, whose result comes
 * back as a number.
 */
#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"
#include "platform/XmlText.h"
#include "support/ChildProcess.h"
#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using vorlet::test::ScriptedPrompts;
    using SaveAnswer = vorlet::UserPrompts::SaveAnswer;

    // Builds the tree the tests save: child 0 is DEVICEMANGER with one DEVICE, child 1 is
    // ARRANGEMENTMANAGER with one ARRANGEMENT that holds numScenes SCENE nodes. Tests reach the
    // device by position, as getChild (0).getChild (0), and search the written text for these node
    // names, so neither the order nor the spelling can change here alone. The scene count is the
    // way to make a file bigger.
    juce::ValueTree makeProject (int numScenes = 1)
    {
        juce::ValueTree root ("VORLET");
        root.setProperty ("version", "2.0.3", nullptr)
            .setProperty ("GlobalMute", false, nullptr)
            .setProperty ("PerformMode", false, nullptr);

        juce::ValueTree devices ("DEVICEMANGER");
        juce::ValueTree device ("DEVICE");
        // The name holds characters that XML has to escape inside an attribute (ampersand, angle
        // brackets, quotes) and two bytes above 127, so a slip in escaping or encoding shows up
        // when the tree is read back and compared.
        device.setProperty ("DeviceUniqueId", 10000, nullptr)
              .setProperty ("DeviceType", "OscInterfaceDevice", nullptr)
              .setProperty ("Name", "Left & <Right> \"quoted\" \xc3\xbc", nullptr);
        // The length is given explicitly because the data starts with a zero byte: measured as a C
        // string it would be empty.
        juce::MemoryBlock blob ("\x00\x01\x02\xff", 4);
        device.setProperty ("Calibration", blob, nullptr);
        devices.appendChild (device, nullptr);
        root.appendChild (devices, nullptr);

        juce::ValueTree manager ("ARRANGEMENTMANAGER");
        juce::ValueTree arrangement ("ARRANGEMENT");
        arrangement.setProperty ("Name", "Main", nullptr).setProperty ("CurrentScene", 0, nullptr);
        for (int i = 0; i < numScenes; ++i)
        {
            juce::ValueTree scene ("SCENE");
            // The id is beyond 32 bits, hence the cast before the index is added, and the index
            // keeps the ids distinct. The notes are 20 times 10 characters, 200 in all, so a scene
            // cannot fit on one line of the written text and the line wrapping has something to
            // do.
            scene.setProperty ("Name", "Scene " + juce::String (i), nullptr)
                 .setProperty ("UniqueId", (juce::int64) 1700000000000 + i, nullptr)
                 .setProperty ("Colour", "ff6ee7b7", nullptr)
                 .setProperty ("Volume", 0.25, nullptr)
                 .setProperty ("Notes", juce::String::repeatedString ("long text ", 20), nullptr);
            arrangement.appendChild (scene, nullptr);
        }
        manager.appendChild (arrangement, nullptr);
        root.appendChild (manager, nullptr);
        return root;
    }

    // Runs an external program and returns its exit code, or -1 when it could not be started, so a
    // tool that is not installed fails a comparison with 0 instead of passing unnoticed.
    int runTool (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return -1;
        // Reading the output to its end waits until the program has closed it; without this the
        // exit code could be asked for while the program is still running.
        p.readAllProcessOutput();
        return (int) p.getExitCode();
    }

    // Counts the notifications about changes of the file state. It keeps no record of which change
    // caused a call, so a test can only reason about how many came.
    struct RecordingListener : ProjectFileStateListener
    {
        void projectFileStateChanged() override   { ++calls; }
        int calls = 0;
    };

    // Fixture with scripted prompts, a settings object and a project folder inside the test's
    // home. Because the file functions share state across calls, a test that loops over cases has
    // to reset that state itself where one case could colour the next.
    class ProjectFilesTest : public vorlet::test::VorletTest
    {
    protected:
        // The base class goes first because the home folder used below comes from it. The file
        // state is reset before the settings object is created, so the test starts without a
        // current file or an unsaved flag left by another one.
        void SetUp() override
        {
            VorletTest::SetUp();
            resetProjectFileStateForTesting();
            settings = std::make_unique<ApplicationSettings>();
            folder = home / "Projects";
            folder.createDirectory();
        }

        // Undoes SetUp in reverse: the settings object is destroyed while the base class's
        // surroundings still stand, and the base class goes last.
        void TearDown() override
        {
            settings.reset();
            resetProjectFileStateForTesting();
            VorletTest::TearDown();
        }

        // The recent files as full paths, in the list's own order, with the newest at index 0. It
        // reads through the settings pointer, so it cannot be called in a test that has let go of
        // the settings.
        juce::StringArray recent() const
        {
            juce::StringArray paths;
            for (int i = 0; i < settings->recentFiles.getNumFiles(); ++i)
                paths.add (settings->recentFiles.getFile (i).getFullPathName());
            return paths;
        }

        // Answers are queued here before the call that asks, and what was asked can be read
        // afterwards. The record grows over a test until clear() is called, so counts such as
        // numShown() cover everything since then.
        ScriptedPrompts prompts;
        // Held by pointer so that a test can release it early and open another ApplicationSettings
        // on the same settings file.
        std::unique_ptr<ApplicationSettings> settings;
        // Several tests count or list the entries of this folder to prove that no temporary file
        // is left, so an extra helper file placed here changes their expected results.
        juce::File folder;
    };
}

//==============================================================================
TEST_F (ProjectFilesTest, SaveThenReadGivesAnEquivalentTreeInTheFixedTextForm)
{
    // The file is checked three ways: its text against createProjectFileText, its well-formedness
    // by an outside tool, and its content by reading it back and comparing trees. Three scenes
    // make sure that repeated siblings survive too.
    auto project = makeProject (3);
    auto file = folder.getChildFile ("Show.vorlet");
    ASSERT_TRUE (saveProjectToFile (project, file, true));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto text = bytes.toString();

    EXPECT_EQ (text, createProjectFileText (project));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.containsIgnoreCase ("DOCTYPE"));
    // Removing the "\r\n" pairs leaves only line ends that stand alone, and indexOfChar gives -1
    // when there is none. The next line does the same for a lone carriage return.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);   // every line ends "\r\n"
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);

    // The many attributes of a scene are wrapped onto several lines of about 60 characters.
    juce::StringArray lines;
    // Both characters count as separators on their own, so each "\r\n" also yields an empty token;
    // these are removed next, which makes neighbouring indices mean neighbouring lines.
    lines.addTokens (text, "\r\n", "");
    lines.removeEmptyStrings();
    // -1 means not found yet; testing for it in the loop keeps the first match, so both indices
    // refer to the first scene.
    int sceneLine = -1, notesLine = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (sceneLine < 0 && lines[i].trimStart().startsWith ("<SCENE"))
            sceneLine = i;
        if (notesLine < 0 && lines[i].trimStart().startsWith ("Notes="))
            notesLine = i;
    }
    // Has to stop the test when no scene line was found: index -1 gives an empty string, and the
    // length check below would then pass without having looked at anything.
    ASSERT_GE (sceneLine, 0);
    EXPECT_EQ (notesLine, sceneLine + 1);   // wrapped once the line passed 60 characters
    // The limit is above 60 because a line is broken only after an attribute has gone past it.
    // With their leading spaces, name, id and colour take 58 characters and the volume brings that
    // to 72, so the break comes before Notes; the tag and its indentation add the rest.
    EXPECT_LE (lines[sceneLine].length(), 90);

    // A parser that shares no code with the program has to accept the file as well. xmllint must
    // be installed, otherwise runTool gives -1 here.
    EXPECT_EQ (runTool ({ "xmllint", "--noout", file.getFullPathName() }), 0);

    juce::ValueTree read;
    // The pattern stands for the kind of file the user is opening. A project pattern such as this
    // one also makes the file current, which does not matter in this test.
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));
    EXPECT_TRUE (read.isEquivalentTo (project));
    EXPECT_TRUE (read.getChild (0).getChild (0)["Calibration"].isBinaryData());   // binary stays binary
    EXPECT_EQ (read.getChild (0).getChild (0)["Name"].toString(), juce::String ("Left & <Right> \"quoted\" \xc3\xbc"));
    EXPECT_EQ (createProjectFileText (read), text);   // read then written again: the same text
}

// The declared encoding decides how the bytes are turned into characters on reading; saving then
// gives up that encoding for the program's own form. The test follows one name through both
// directions and a second reading.
TEST_F (ProjectFilesTest, AProjectInAnotherEncodingReadsFaithfullyAndIsSavedBackAsUtf8AndABadByteIsRefused)
{
    // The literal is split after the last escape because "b" and "e" are hexadecimal digits and
    // would otherwise be read as part of it. The same split is needed in the text below.
    const juce::String cafe (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xc3\xbc" "ber"));
    const std::string_view latin1 ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                   "<VORLET version=\"2.0.3\"><DEVICEMANGER><DEVICE DeviceUniqueId=\"10000\" Name=\"Caf\xe9 \xfc" "ber\"/>"
                                   "</DEVICEMANGER><ARRANGEMENTMANAGER/></VORLET>\n");
    auto file = folder.getChildFile ("Latin.vorlet");
    // Written as raw bytes: a text function would convert the two Latin-1 bytes and the file would
    // no longer match its declaration.
    ASSERT_TRUE (file.replaceWithData (latin1.data(), latin1.size()));

    juce::ValueTree read;
    juce::String problem;
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet", problem)) << problem;
    EXPECT_EQ (read.getChild (0).getChild (0)["Name"].toString(), cafe);

    ASSERT_TRUE (saveProjectToFile (read, file, true));
    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    // The loaded block has no terminating zero, so the size has to be passed along.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()), (int) saved.getSize());
    EXPECT_EQ (text, createProjectFileText (read));   // the program's own form: UTF-8, "&#233;" for an e acute
    // In ISO-8859-1 a byte's value is the character's number: 0xe9 is 233 and 0xfc is 252, which
    // are the two references expected here. The number 65533, checked next, is the replacement
    // character; finding it would mean that a byte had been given up rather than converted.
    EXPECT_TRUE (text.contains ("Name=\"Caf&#233; &#252;ber\"")) << text;
    EXPECT_FALSE (text.contains ("&#65533;")) << text;

    juce::ValueTree again;
    // The saved text replaced the Latin-1 file under the same name, so this reading goes through
    // the UTF-8 form and must still give the same tree.
    ASSERT_TRUE (readProjectFile (file, again, "*.vorlet"));
    EXPECT_TRUE (again.isEquivalentTo (read));
}

// A save that fails must leave four things as they were: the old file's content, the unsaved flag,
// the recent files and the folder's list of entries.
TEST_F (ProjectFilesTest, AFailedWriteKeepsTheOldFileAndChangesNothing)
{
    auto file = folder.getChildFile ("Show.vorlet");
    ASSERT_TRUE (saveProjectToFile (makeProject (1), file, true));
    auto before = file.loadFileAsString();
    auto recentBefore = recent();
    // Set by hand so that the test can tell whether the failed save cleared it.
    setHasUnsavedChanges (true);

    // A file-size limit makes the write of a bigger project fail half-way, as a
    // full disk would (this works for every user, root included).
    struct rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    // Going over the file-size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored, the write call itself fails and the save can report it. This has to be
    // in place before the limit is set.
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The limit is the old file's size plus 100, so writing can begin but not finish: 50 scenes
    // carry 200 characters of notes each, more than 10,000 in all. Only the soft limit is lowered,
    // because an ordinary user can raise that again but not the hard one.
    small.rlim_cur = (rlim_t) before.length() + 100;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    // The result is kept and judged later, since the limit applies to the whole process and has to
    // be lifted before anything else is written.
    const bool written = saveProjectToFile (makeProject (50), file, true);

    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    // The comparison is with the text read before the attempt, so a file that was truncated or
    // partly overwritten would be noticed.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (hasUnsavedChanges());
    EXPECT_EQ (recent(), recentBefore);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);   // no temporary left behind

    // A target that is a folder cannot be replaced.
    auto dir = folder.getChildFile ("Dir.vorlet");
    // This entry is created after the folder was counted above, so it does not disturb the check
    // for leftovers.
    ASSERT_TRUE (dir.createDirectory());
    EXPECT_FALSE (saveProjectToFile (makeProject(), dir, true));
    EXPECT_TRUE (dir.isDirectory());
}

// Here the folder refuses, not the file. Replacing a file means creating a temporary next to it
// and renaming that, and both need write permission on the folder.
TEST_F (ProjectFilesTest, AReadOnlyFolderKeepsTheOldFile)
{
    auto file = folder.getChildFile ("Show.vorlet");
    ASSERT_TRUE (saveProjectToFile (makeProject (1), file, true));
    auto before = file.loadFileAsString();

    // The save runs as an ordinary user (root writes into read-only folders), who may
    // pass through the test's folder but not write into the project's.
    ASSERT_EQ (::chmod (home.get().getFullPathName().toRawUTF8(), 0711), 0);
    // The mode set on the home folder lets others pass through without listing it. Taking the
    // write permission from the project folder is then the one thing that stands in the way of the
    // save.
    ASSERT_TRUE (folder.setReadOnly (true));
    // The result tells how the callable ended: 0 when it returned true, 1 when it returned false,
    // -1 when the child was killed. The final argument makes the child run as another, ordinary
    // user.
    const int result = vorlet::test::runInChildProcess ([&] { return saveProjectToFile (makeProject (5), file, true); },
                                                        true);
    // Made writable again before the checks, so that a failing one does not leave a folder that
    // cannot be cleaned up.
    folder.setReadOnly (false);

    EXPECT_EQ (result, 1);   // refused, and said so
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

namespace
{
    /** While it lives, `folder` and every folder above it can be passed through by other
        users (execute permission added where it lacked), so that a child process running
        as another user reaches `folder`; the old modes come back afterwards. */
    class PassageForOthers
    {
    public:
        // Walks from the folder up towards the root, which is itself left out, and opens the
        // folders that need it. The path has to be absolute, because the loop ends on reaching
        // "/".
        explicit PassageForOthers (const juce::File& folder)
        {
            for (auto f = folder; f.getFullPathName() != "/"; f = f.getParentDirectory())
            {
                struct stat st;
                // The mask stands for execute permission for the group and for others, and both
                // bits must be there for a folder to be skipped. Mode 0755 has both and stays as
                // it is; 0700 has neither and becomes 0711; 0710 has only one and becomes 0711
                // too. A folder that cannot be examined is passed over.
                if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0 || (st.st_mode & 0011) == 0011)
                    continue;

                // The mode is noted before it is changed. The mask drops the file-type bits of
                // st_mode but keeps the special bits, so that a sticky folder, for example, is
                // sticky again afterwards.
                changed.push_back ({ f, st.st_mode & 07777 });
                ::chmod (f.getFullPathName().toRawUTF8(), (st.st_mode & 07777) | 0011);
            }
        }

        // Only folders that the constructor changed are touched, and each gets its recorded mode,
        // not a guess such as "without execute permission".
        ~PassageForOthers()
        {
            for (auto& [f, mode] : changed)
                ::chmod (f.getFullPathName().toRawUTF8(), mode);
        }

    private:
        // The folders that were changed with the modes they had before, starting from the deepest
        // one.
        std::vector<std::pair<juce::File, mode_t>> changed;
    };
}

// A file marked read-only is not replaced through its folder (which the folder's own
// permission would allow): the mark is the user's word. Root, whom the mark does not bind,
// still replaces it.
TEST_F (ProjectFilesTest, AReadOnlyFileIsNotReplacedAndTheFailureGivesTheSystemsReason)
{
    // In contrast to the read-only folder above, the folder allows everything here and the refusal
    // has to come from the file's own mode.
    auto file = folder.getChildFile ("Show.vorlet");
    ASSERT_TRUE (saveProjectToFile (makeProject (1), file, true));
    auto before = file.loadFileAsString();

    // The save runs as an ordinary user who owns the file and may write into its folder.
    const PassageForOthers passage (folder);
    // Others may now create and rename in the folder, so a refusal cannot be put down to the
    // folder. This comes after the passage object has noted the modes it changes.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    // Only root may give a file to another user. Run as root, the call must succeed, so that the
    // child owns the file; run as an ordinary user, it must fail and the file stays with the user
    // who runs the test.
    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 65534, 65534), ::geteuid() == 0 ? 0 : -1);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    const int result = vorlet::test::runInChildProcess ([&]
    {
        // The failure text exists only in the child's memory, so it is compared there and just the
        // verdict crosses over. The callable returns true when the save was refused with the right
        // text, which is why the expected result is 0 here, while the folder test above expects 1.
        juce::String failure;
        const bool saved = saveProjectToFile (makeProject (5), file, true, failure);
        return ! saved && failure == "writing to \"" + file.getFullPathName() + "\" failed: Permission denied";
    }, true);

    EXPECT_EQ (result, 0);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

// What the user reads when a save fails: the file, the failed step and the system's reason.
TEST_F (ProjectFilesTest, AFailedSaveIsReportedWithThePathAndTheReason)
{
    // The current file is set directly to a path that is a folder. saveProject then has a target
    // and asks nothing, and the write is certain to fail for any user, root included.
    auto dir = folder.getChildFile ("Dir.vorlet");
    ASSERT_TRUE (dir.createDirectory());
    setCurrentProjectFile (dir);
    setHasUnsavedChanges (true);

    EXPECT_FALSE (saveProject (makeProject()));
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Save Failed");
    // The text has three parts separated by blank lines: the path that was to be written, the
    // reason, and the assurance about the old file. The path appears twice because this particular
    // reason names it as well.
    EXPECT_EQ (prompts.messages()[0].text, "The file could not be saved:\n\"" + dir.getFullPathName() + "\"\n\n\""
                                               + dir.getFullPathName() + "\" is a folder.\n\nAny file that was there is unchanged.");
    EXPECT_TRUE (hasUnsavedChanges());

    // A chooser dismissed is no failure: nothing is said.
    prompts.clear();
    // An empty file as the chooser's answer stands for the user dismissing it.
    prompts.answerChooser ({});
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_TRUE (prompts.messages().empty());

    // A folder in the way of the new file: the system's reason.
    const auto blocker = folder.getChildFile ("plain.txt");
    // A regular file is used as if it were a folder. Creating something below it fails with the
    // system's "Not a directory", and that wording has to reach the message.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    prompts.answerChooser (blocker.getChildFile ("show.vorlet"));
    EXPECT_FALSE (saveProjectAs (makeProject()));
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_TRUE (prompts.messages()[0].text.contains ("Creating a file in \"" + blocker.getFullPathName() + "\" failed: Not a directory."))
        << prompts.messages()[0].text;
}

namespace
{
    // Gives the permission and special bits, following a link to the file behind it. When the file
    // cannot be examined the result is (mode_t) -1, which no masked value can equal since those
    // end at 07777.
    mode_t modeOf (const juce::File& f)
    {
        struct stat st;
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & 07777) : (mode_t) -1;
    }

    // Uses lstat, which looks at the link itself, so a link whose target is missing is recognised
    // too.
    bool isLink (const juce::File& f)
    {
        struct stat st;
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
    }

    // Hidden files are included, since temporary files start with a dot and would otherwise go
    // unnoticed. The names are sorted by case because a folder is listed in no fixed order; names
    // with a leading dot come first.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (e.getFile().getFileName());
        names.sort (false);
        return names;
    }
}

// Saving over a file keeps what the file was: its permissions, and a link stays a link
// with the file it points to replaced.
TEST_F (ProjectFilesTest, SavingKeepsPermissionsAndFollowsLinks)
{
    // The process's mask can only be read by setting a new one, so it is set to 0 here and put
    // back by the next line. New files depend on it, and the expected modes below are worked out
    // from it.
    const mode_t mask = ::umask (0);
    ::umask (mask);

    auto elsewhere = home / "Elsewhere";
    elsewhere.createDirectory();

    struct Case
    {
        const char* name;
        // Stored as a function, so that each file or link is made right before its own save and
        // not while the table is being built. For a link, the file it returns differs from the
        // target: one is what gets written, the other is the path given to the save.
        std::function<juce::File()> prepare;   // returns the file the save writes into
        juce::File target;                     // what the user saves to
        mode_t mode;
        bool link;
    };

    // A new file is expected to get 0666 without the bits in the mask; a mask of 022 gives 0644.
    // An existing file is expected to keep its own mode, here narrower ones such as 0600, whatever
    // the mask says.
    const Case cases[] = {
        { "new file", [&] { return folder.getChildFile ("New.vorlet"); }, folder.getChildFile ("New.vorlet"), (mode_t) (0666 & ~mask), false },
        { "private file", [&] { auto f = folder.getChildFile ("Private.vorlet"); f.replaceWithText ("old"); ::chmod (f.getFullPathName().toRawUTF8(), 0600); return f; },
          folder.getChildFile ("Private.vorlet"), 0600, false },
        { "group-readable file", [&] { auto f = folder.getChildFile ("Group.vorlet"); f.replaceWithText ("old"); ::chmod (f.getFullPathName().toRawUTF8(), 0640); return f; },
          folder.getChildFile ("Group.vorlet"), 0640, false },
        { "link to a file in another folder", [&]
          {
              // The real file lives in another folder than the link, so replacing it correctly
              // means working in that other folder; a save that renamed over the link would leave
              // a plain file here and the old text there.
              auto real = elsewhere.getChildFile ("Real.vorlet");
              real.replaceWithText ("old");
              ::chmod (real.getFullPathName().toRawUTF8(), 0600);
              (void) ::symlink (real.getFullPathName().toRawUTF8(), (folder.getChildFile ("Link.vorlet")).getFullPathName().toRawUTF8());
              return real;
          },
          folder.getChildFile ("Link.vorlet"), 0600, true },
        { "relative link to a missing file", [&]
          {
              (void) ::symlink ("../Elsewhere/Missing.vorlet", (folder.getChildFile ("Dangling.vorlet")).getFullPathName().toRawUTF8());
              // A relative link counts from the folder it lies in: from Projects, "../Elsewhere"
              // is the folder created above. The link exists although its target does not, and the
              // save has to create the file at the far end.
              return elsewhere.getChildFile ("Missing.vorlet");
          },
          folder.getChildFile ("Dangling.vorlet"), (mode_t) (0666 & ~mask), true },
    };

    const auto project = makeProject (2);
    const auto text = createProjectFileText (project);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only now are the old file and the link created. The returned path is kept because the
        // checks look at the written file directly as well as through the path that was saved to.
        const auto written = c.prepare();
        ASSERT_TRUE (saveProjectToFile (project, c.target, true));

        EXPECT_EQ (written.loadFileAsString(), text);
        // modeOf follows links and isLink does not, so the two checks together show that the real
        // file has the right mode and that the saved path is still what it was, a link or a plain
        // file.
        EXPECT_EQ (modeOf (written), c.mode);
        EXPECT_EQ (isLink (c.target), c.link);
        EXPECT_EQ (c.target.loadFileAsString(), text);
    }

    // Nothing but the projects and links themselves is left behind.
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Dangling.vorlet", "Group.vorlet", "Link.vorlet", "New.vorlet", "Private.vorlet" }));
    // For links the replacement takes place in this folder, so it too has to be free of temporary
    // files.
    EXPECT_EQ (namesIn (elsewhere), juce::StringArray ({ "Missing.vorlet", "Real.vorlet" }));
}

// A save killed between writing and renaming leaves only a hidden temporary file that
// no chooser takes for a project; the next save of that file removes it.
TEST_F (ProjectFilesTest, AnInterruptedSaveLeavesNoProjectAndTheNextSaveCleansUp)
{
    // One complete save comes first, so that the killed one has an older file that must survive.
    auto file = folder.getChildFile ("Show.vorlet");
    ASSERT_TRUE (saveProjectToFile (makeProject (1), file, true));
    const auto before = file.loadFileAsString();

    // Leftovers that are not this file's own stay.
    (folder.getChildFile (".Other.vorlet.abcdefghijkl.tmp")).replaceWithText ("x");
    (folder.getChildFile (".Show.vorlet.mine.tmp")).replaceWithText ("x");

    const int result = vorlet::test::runInChildProcess ([&]
    {
        // The hook is set inside the child and therefore does not affect the parent's later save.
        // SIGKILL cannot be caught, so no cleanup code gets a chance to run, just as in a power
        // cut or a forced end.
        vorlet::setFileReplacementHookForTesting ([] (const juce::File&) { ::raise (SIGKILL); });
        return saveProjectToFile (makeProject (4), file, true);
    });
    EXPECT_EQ (result, -1);   // killed
    EXPECT_EQ (file.loadFileAsString(), before);

    auto names = namesIn (folder);
    // Four names: the project, the two planted files and the one temporary left by the killed
    // save.
    ASSERT_EQ (names.size(), 4);
    juce::StringArray leftovers;
    for (auto& n : names)
    {
        if (n == "Show.vorlet")
            continue;
        EXPECT_TRUE (n.startsWithChar ('.')) << n;
        EXPECT_TRUE (n.endsWith (".tmp")) << n;
        // The planted ".Show.vorlet.mine.tmp" has the same beginning and has to be left out, so
        // that what remains is the killed save's own file.
        if (n.startsWith (".Show.vorlet.") && n != ".Show.vorlet.mine.tmp")
            leftovers.add (n);
    }
    ASSERT_EQ (leftovers.size(), 1);
    // The name is ".Show.vorlet." with 13 characters, then 12 more, then ".tmp" with 4, which
    // makes 29. The planted "mine" has 4 characters in the middle part, so it does not have this
    // shape.
    EXPECT_EQ (leftovers[0].length(), (int) std::strlen (".Show.vorlet.") + 12 + 4);

    ASSERT_TRUE (saveProjectToFile (makeProject (4), file, true));
    EXPECT_EQ (file.loadFileAsString(), createProjectFileText (makeProject (4)));
    // The leftover is gone and both planted files remain: one belongs to another project's name,
    // the other has the wrong length in the middle. Cleaning up by the beginning of the name alone
    // would have deleted the second one.
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ ".Other.vorlet.abcdefghijkl.tmp", ".Show.vorlet.mine.tmp", "Show.vorlet" }));
}

// The settings file and the auto-saves are written the same way as projects.
TEST_F (ProjectFilesTest, SettingsAndAutoSavesUseTheSameReplacement)
{
    // Collects the names of the temporary files as the replacement goes through the hook; a writer
    // that went around the replacement would add nothing here.
    juce::StringArray temporaries;
    vorlet::setFileReplacementHookForTesting ([&] (const juce::File& f) { temporaries.add (f.getFileName()); });
    // The hook refers to the list above, so it has to be removed before that list is destroyed.
    // The guard is declared after the list and is therefore destroyed first, also when an ASSERT
    // leaves the test early.
    const vorlet::test::ScopeExit removeHook ([] { vorlet::setFileReplacementHookForTesting (nullptr); });

    auto settingsFile = vorlet::AppPaths::settingsFile();
    // Two saves with different values: the first creates the settings file, the second replaces it
    // after its mode was narrowed, which shows that settings keep their permissions in the same
    // way as projects.
    settings->setValue ("UITheme", 1);
    ASSERT_TRUE (settings->save());
    ASSERT_TRUE (settingsFile.existsAsFile());
    ASSERT_EQ (::chmod (settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
    settings->setValue ("UITheme", 0);
    ASSERT_TRUE (settings->save());
    EXPECT_EQ (modeOf (settingsFile), 0600);

    ASSERT_EQ (temporaries.size(), 2);
    for (auto& t : temporaries)
        EXPECT_TRUE (t.startsWith (".Vorlet.settings.") && t.endsWith (".tmp")) << t;

    temporaries.clear();
    const auto project = makeProject (1);
    // The saver asks this function for the project when it saves; the lambda holds its own handle
    // to the tree.
    AutoSaver saver ([project] { return project; });
    // The callback is called by hand below instead of waiting for a timer, and with this set to 0
    // a single call is enough to save.
    saver.ticksPerSave = 0;
    setHasUnsavedChanges (true);
    saver.timerCallback();

    ASSERT_EQ (temporaries.size(), 1);
    EXPECT_TRUE (temporaries[0].startsWith (".") && temporaries[0].contains ("[Auto-saved on ")
                 && temporaries[0].endsWith (".tmp")) << temporaries[0];
    EXPECT_EQ (namesIn (AutoSaver::getAutoSaveFolder()).size(), 1);
}

// A default-constructed ValueTree has no type and cannot be turned into a document. The refusal
// must come before the disk is touched, and this is tried both where no file exists and where one
// would be lost.
TEST_F (ProjectFilesTest, AnInvalidTreeTouchesNoFile)
{
    auto file = folder.getChildFile ("New.vorlet");
    EXPECT_FALSE (saveProjectToFile (juce::ValueTree(), file, true));
    EXPECT_FALSE (file.exists());   // no empty file is left

    auto device = folder.getChildFile ("Old.device");
    ASSERT_TRUE (device.replaceWithText ("<DEVICE/>"));
    EXPECT_FALSE (saveProjectToFile (juce::ValueTree(), device, true));
    EXPECT_EQ (device.loadFileAsString(), juce::String ("<DEVICE/>"));
}

// Each file is unreadable for a different reason, and each is read twice: into an empty tree,
// which must stay invalid, and into a tree with content, which must keep it. Callers can therefore
// pass in their live tree.
TEST_F (ProjectFilesTest, UnreadableFilesLeaveTheTreeAlone)
{
    // Lies outside the project folder and is named by the entity file below.
    auto secret = home.get().getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("top secret"));

    folder.getChildFile ("Folder.vorlet").createDirectory();
    folder.getChildFile ("text.vorlet").replaceWithText ("just some text, no XML");
    folder.getChildFile ("empty.vorlet").replaceWithText ("");
    folder.getChildFile ("broken.vorlet").replaceWithText ("<VORLET version=\"2.0.3\"><DEVICEMANGER>");
    // The document declares an external entity that names the other file and uses it in an
    // attribute. A reader that followed it would bring that file's text into the project; the file
    // has to be refused as a whole.
    folder.getChildFile ("entity.vorlet").replaceWithText (
        "<?xml version=\"1.0\"?>\n<!DOCTYPE VORLET [<!ENTITY e SYSTEM \"file://"
        + secret.getFullPathName() + "\">]>\n<VORLET Name=\"&e;\"/>");
    // Stops inside the last closing tag, so everything up to there looks complete.
    folder.getChildFile ("cut.vorlet").replaceWithText ("<?xml version=\"1.0\"?>\n<VORLET><DEVICEMANGER></DEVICEMANGER></VORL");
    // Well-formed, but nested 100,000 levels deep. A reader that calls itself for each level could
    // run out of stack, so the nesting has to be refused before it gets that far.
    folder.getChildFile ("deep.vorlet").replaceWithText (juce::String::repeatedString ("<A>", 100000)
                                                         + juce::String::repeatedString ("</A>", 100000));

    // The first name was not created above: a missing file has to behave like an unreadable one.
    const char* names[] = { "missing.vorlet", "Folder.vorlet", "text.vorlet", "empty.vorlet",
                            "broken.vorlet", "entity.vorlet", "cut.vorlet", "deep.vorlet" };
    for (auto* name : names)
    {
        juce::ValueTree tree;
        EXPECT_FALSE (readProjectFile (folder.getChildFile (name), tree, "*.vorlet")) << name;
        EXPECT_FALSE (tree.isValid()) << name;

        juce::ValueTree kept ("KEEP");
        readProjectFile (folder.getChildFile (name), kept, "*.vorlet");
        EXPECT_TRUE (kept.hasType ("KEEP")) << name;
    }

    juce::ValueTree tree;
    // An empty file object, as a dismissed chooser gives, is refused in the same way.
    EXPECT_FALSE (readProjectFile (juce::File(), tree, "*.vorlet"));
    // Each read above used a project pattern, which would have made a readable file current and
    // recent; none of the refused ones may do so.
    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (recent().isEmpty());
}

// A reader that looks for the rest of a reference must stop at the end of the text. Four contexts
// with six cuts each make 24 texts, and each is read through four patterns, from memory as a
// string, from memory as bytes, and as a preset.
TEST_F (ProjectFilesTest, FilesEndingInsideAReferenceAreRefusedByEveryReader)
{
    // The six-byte project and its kin: every reference cut where the text ends, in
    // element text and in attribute values.
    const char* cuts[] = { "&#x", "&#", "&amp", "&", "&#12", "&#x41" };
    // The first two put the cut into element text, the last two into an attribute value. The
    // shortest combination, "<V>" with "&#x", is the project of six bytes.
    const char* contexts[] = { "<V>", "<VORLET version=\"2.0.3\"><DEVICEMANGER/>",
                               "<V a=\"", "<?xml version=\"1.0\"?>\n<PRESET Name=\"" };
    const char* patterns[] = { "*.vorlet", "*.preset", "*.device", "*.arrangement" };

    for (auto* context : contexts)
    {
        for (auto* cut : cuts)
        {
            const auto text = juce::String (context) + cut;
            for (auto* pattern : patterns)
            {
                // Dropping the first two characters turns "*.vorlet" into "vorlet", so the file is
                // named cut.vorlet. The same four files are overwritten for each new text.
                const auto file = folder.getChildFile ("cut").withFileExtension (juce::String (pattern).substring (2));
                ASSERT_TRUE (file.replaceWithText (text));

                juce::ValueTree kept ("KEEP");
                EXPECT_FALSE (readProjectFile (file, kept, pattern)) << text << " " << pattern;
                EXPECT_TRUE (kept.hasType ("KEEP")) << text << " " << pattern;
            }

            EXPECT_FALSE (parseProjectFileText (text).isValid()) << text;
            EXPECT_FALSE (parseProjectFileData (text.toRawUTF8(), text.getNumBytesAsUTF8()).isValid()) << text;
            // Reads the cut.preset that the loop above has just written, which is why "*.preset"
            // has to be among the patterns; without it this would only test a missing file.
            EXPECT_EQ (Preset::readFromFile (folder.getChildFile ("cut.preset")), nullptr) << text;
        }
    }

    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (recent().isEmpty());
}

// The program's own files come back through the XML reader as the framework's own parser
// gave them: projects, presets, exported devices, the settings file with trees in it.
TEST_F (ProjectFilesTest, EveryKindOfFileTheProgramWritesReadsAsTheFrameworksParserReadIt)
{
    // Texts are gathered first and compared in one loop at the end. The order matters in one
    // place: the last check takes the text at index 1 and compares it with the tree it came from.
    juce::StringArray texts;

    auto odd = makeProject (3);
    juce::String controls;
    // The first four are characters that XML 1.0 does not allow in a document, the fifth lies
    // above ASCII and the last beyond 16 bits. The program's reader has to take them as the
    // framework's parser does, or names that contain them could not be read back.
    for (juce::juce_wchar c : { 0x1, 0x1b, 0xb, 0xfffe, 0xe9, 0x1f600 })
        controls += juce::String::charToString (c);
    // A tab or line end written raw inside an attribute comes back from an XML parser as a space,
    // so these three show whether they were written as character references.
    odd.getChild (0).getChild (0).setProperty ("Name", "tab\tline\nreturn\r" + controls, nullptr);
    texts.add (createProjectFileText (makeProject (3)));
    texts.add (createProjectFileText (odd));
    // The copy has no parent, so the device becomes the root of its own document, as in an
    // exported device file. The next line does this for an arrangement.
    texts.add (createProjectFileText (makeProject().getChildWithName ("DEVICEMANGER").getChild (0).createCopy()));
    texts.add (createProjectFileText (makeProject().getChildWithName ("ARRANGEMENTMANAGER").getChild (0).createCopy()));

    for (auto& f : vorlet::AppPaths::resourcesFolder().findChildFiles (juce::File::findFiles, true, "*.preset"))
        texts.add (f.loadFileAsString());
    // The macro names a folder of sample files; only names that begin with one of these three
    // words are used.
    for (auto& f : juce::File (VORLET_PROJECT_READER_CORPUS).findChildFiles (juce::File::findFiles, false, "*"))
        if (f.getFileName().startsWith ("current") || f.getFileName().startsWith ("old") || f.getFileName().startsWith ("device"))
            texts.add (f.loadFileAsString());

    // The fixture's settings object is released first, so that only the one created below works
    // with the settings file. The block ends that one as well before the file is read.
    settings.reset();
    {
        ApplicationSettings store;
        juce::ValueTree destinations ("OSCDESTINATIONS");
        // A tree stored as a setting ends up as XML within XML, and its name needs escaping on top
        // of that.
        destinations.appendChild (juce::ValueTree ("DESTINATION", { { "Name", "Stage & <Desk>" }, { "Port", 9000 } }), nullptr);
        store.setValueTree (SettingsKeys::OscDestinationList, destinations);
        store.setValue ("DocumentationPageUrl", "https://example.org/?a=1&b=2");
        ASSERT_TRUE (store.save());
    }
    texts.add (vorlet::AppPaths::settingsFile().loadFileAsString());
    // Four texts come from trees and one from the settings file, so at least three have to come
    // from the presets and the samples. If those folders were empty or misplaced, the test would
    // stop here instead of passing with less.
    ASSERT_GE (texts.size(), 8);

    for (auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 80).toStdString());
        auto theirs = juce::XmlDocument (text).getDocumentElement();
        ASSERT_NE (theirs, nullptr);

        juce::String error;
        auto ours = vorlet::parseXmlText (text, &error);
        ASSERT_NE (ours, nullptr) << error;
        // The second argument is false, so the attributes have to come in the same order as well.
        // That matters because the order decides the text that a later save writes.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false));
        EXPECT_EQ (ours->toString(), theirs->toString());
        EXPECT_TRUE (juce::ValueTree::fromXml (*ours).isEquivalentTo (juce::ValueTree::fromXml (*theirs)));
    }

    EXPECT_TRUE (parseProjectFileText (texts[1]).isEquivalentTo (odd));
}

// A file that was cut off must not be taken for a smaller project. Each cut is tried through four
// patterns and the preset reader, and the reason given has to say where reading stopped.
TEST_F (ProjectFilesTest, ASavedFileCutInsideAnyTagIsRefusedByEveryReaderWithTheReason)
{
    // Cut inside a start tag's name, an attribute's name and value, a closing tag (the
    // devices' one), and after a closing tag with elements still open.
    const auto text = createProjectFileText (makeProject (2));
    // Position of the first occurrence of the mark, moved by the offset. A mark that is not found
    // would give a number just below the offset and cut the text near its start, so the expected
    // text has to contain the marks as they are spelled here.
    const auto at = [&] (const char* mark, int offset) { return text.indexOf (mark) + offset; };
    ASSERT_GT (at ("</DEVICEMANGER>", 0), 0) << text;

    // Worked through: 5 into the start tag leaves "<DEVI", 8 into the name leaves the value after
    // two letters, and 12 into the closing tag leaves "</DEVICEMANG". The last two offsets are the
    // full lengths of their tags, 15 and 14, so the text ends right after a complete tag while the
    // elements around it are still open.
    const int cuts[] = { at ("<DEVICEMANGER", 5), at ("DeviceType=", 4), at ("Name=\"Left", 8),
                         at ("</DEVICEMANGER>", 12), at ("</DEVICEMANGER>", 15), at ("</ARRANGEMENT>", 14) };
    const char* patterns[] = { "*.vorlet", "*.preset", "*.device", "*.arrangement" };

    for (auto cut : cuts)
    {
        const auto cutText = text.substring (0, cut);
        SCOPED_TRACE (cutText.getLastCharacters (40).toStdString());

        for (auto* pattern : patterns)
        {
            const auto file = folder.getChildFile ("cut").withFileExtension (juce::String (pattern).substring (2));
            ASSERT_TRUE (file.replaceWithText (cutText));

            juce::ValueTree kept ("KEEP");
            juce::String problem;
            EXPECT_FALSE (readProjectFile (file, kept, pattern, problem)) << pattern;
            EXPECT_TRUE (kept.hasType ("KEEP")) << pattern;
            // The message is built from an outer part, the reader's statement and a position. Only
            // the beginning and the presence of a line number are fixed here, because the rest
            // depends on the cut.
            EXPECT_TRUE (problem.startsWith ("its content is not readable XML: the text is not well-formed XML: ")) << problem;
            EXPECT_TRUE (problem.contains ("(line ")) << problem;
        }

        EXPECT_EQ (Preset::readFromFile (folder.getChildFile ("cut.preset")), nullptr);
    }

    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (recent().isEmpty());
}

// Two halves: a settings file that is itself cut gives the built-in values, and a setting whose
// value merely looks like cut XML is kept as plain text.
TEST_F (ProjectFilesTest, ASettingsFileEndingInsideAReferenceGivesFallbacksAndItsValuesStayText)
{
    // The fixture's object is released so that it cannot interfere with the file the test writes
    // by hand.
    settings.reset();
    const auto file = vorlet::AppPaths::settingsFile();
    // The folder may not exist yet, since no settings have been saved in this test.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    for (auto* cut : { "&#x", "&#", "&amp", "&", "&#12" })
    {
        const auto text = juce::String ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"SceneNotesFontSize\" val=\"")
                              + cut;
        ASSERT_TRUE (file.replaceWithText (text));

        // Constructed after the cut text was written, so that this is the file it finds. It must
        // come up working and still refer to the same file, ready for a later save.
        ApplicationSettings refused;
        EXPECT_EQ (refused.getProperties().getValue ("SceneNotesFontSize"), "14") << cut;   // the fallback
        EXPECT_EQ (refused.getFile(), file);
    }

    // A stored value that is cut XML stays text: never parsed as a tree, written and
    // read back as it was.
    ASSERT_TRUE (file.deleteFile());
    {
        ApplicationSettings store;
        for (auto* cut : { "&#x", "&amp", "&#12" })
        {
            // The cut text holds characters that are not allowed in an identifier, so its hash is
            // used instead. Masking to 16 bits also removes a possible minus sign. The reading
            // part below builds the key in the same way, and the two have to agree.
            const juce::Identifier key ("Cut" + juce::String (juce::String (cut).hashCode() & 0xffff));
            store.setValue (key, juce::String ("<V>") + cut);
            // The value begins like an element, but asking for it as a tree must give an invalid
            // one and not a half-read one.
            EXPECT_FALSE (store.getValueTree (key).isValid()) << cut;
        }
        // The opposite case: a real tree with the cut reference as an attribute's value. The
        // ampersand has to be escaped once for the tree's own text and again for the settings file
        // to come back unchanged.
        store.setValueTree ("Tree", juce::ValueTree ("T").setProperty ("a", "&#x", nullptr));
        ASSERT_TRUE (store.save());
    }

    // A new object, made after the writing one is gone, so the values come from the file and not
    // from memory.
    ApplicationSettings reread;
    for (auto* cut : { "&#x", "&amp", "&#12" })
    {
        const auto key = "Cut" + juce::String (juce::String (cut).hashCode() & 0xffff);
        EXPECT_EQ (reread.getProperties().getValue (key), juce::String ("<V>") + cut) << cut;
    }
    EXPECT_EQ (reread.getValueTree ("Tree")["a"].toString(), "&#x");
}

// Two separate rules are checked: the pattern given by the caller decides whether the current file
// changes, and the file's own extension decides whether it enters the recent files.
TEST_F (ProjectFilesTest, OnlyProjectPatternsTouchTheCurrentFileAndRecentFiles)
{
    struct Case { const char* name; const char* pattern; bool becomesCurrent; bool becomesRecent; };
    // The third and fourth rows pull the rules apart. "show.VORLET" becomes current through its
    // pattern but is not listed, since its extension is in capitals; "c.vlt" is read under the
    // other project pattern and still gets both.
    const Case cases[] = {
        { "a.vorlet", "*.vorlet", true, true },
        { "b.vlt", "*.vlt", true, true },
        { "show.VORLET", "*.vorlet", true, false },   // the extension test is case-sensitive
        { "c.vlt", "*.vorlet", true, true },
        { "d.device", "*.device", false, false },
        { "e.arrangement", "*.arrangement", false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this and the clearing of the list, a device read after a project would appear to
        // have made something current.
        resetProjectFileStateForTesting();
        settings->recentFiles.clear();

        auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<VORLET version=\"2.0.3\"/>"));

        juce::ValueTree tree;
        EXPECT_TRUE (readProjectFile (file, tree, c.pattern));
        EXPECT_TRUE (tree.hasType ("VORLET"));
        EXPECT_EQ (hasCurrentProjectFile(), c.becomesCurrent);
        if (c.becomesCurrent)
        {
            EXPECT_EQ (currentProjectFile(), file);
        }
        EXPECT_EQ (recent().contains (file.getFullPathName()), c.becomesRecent);
    }

    // A load's read makes nothing current: its project, once shown, does.
    resetProjectFileStateForTesting();
    settings->recentFiles.clear();
    auto project = folder.getChildFile ("g.vorlet");
    ASSERT_TRUE (project.replaceWithText ("<?xml version=\"1.0\"?>\n<VORLET version=\"2.0.3\"/>"));
    // readProjectTree is the way a load reads. Unlike readProjectFile it has no pattern and leaves
    // the current file and the recent files alone.
    juce::ValueTree loaded;
    juce::String problem;
    EXPECT_TRUE (readProjectTree (project, loaded, problem)) << problem;
    EXPECT_TRUE (loaded.hasType ("VORLET"));
    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (recent().isEmpty());
    auto picture = folder.getChildFile ("h.vorlet");
    // Well-formed XML with a foreign root: readProjectTree refuses it and names the root it found,
    // while readProjectFile, used below on a device, accepts any root.
    ASSERT_TRUE (picture.replaceWithText ("<svg/>"));
    EXPECT_FALSE (readProjectTree (picture, loaded, problem));
    EXPECT_EQ (problem, "it holds no Vorlet project (its XML is a \"svg\" document)");

    // Any root type is read; checking it is the caller's job.
    auto device = folder.getChildFile ("f.device");
    ASSERT_TRUE (device.replaceWithText ("<DEVICE DeviceType=\"MidiInterfaceDevice\"/>"));
    juce::ValueTree tree;
    EXPECT_TRUE (readProjectFile (device, tree, "*.device"));
    EXPECT_TRUE (tree.hasType ("DEVICE"));
}

// Follows the list through its rules: filled past its limit, an old entry used again, entries that
// are turned away, and a file that does not exist.
TEST_F (ProjectFilesTest, RecentFilesAreNewestFirstWithoutDuplicatesAndAtMostTen)
{
    // With an empty list there is no folder to go back to, and the user's documents folder is
    // given instead.
    EXPECT_EQ (getLastUsedProjectFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));

    auto project = makeProject();
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE (saveProjectToFile (project, folder.getChildFile ("p" + juce::String (i) + ".vorlet"), true));

    // Eleven saves against a limit of ten: the last one, p10, is at index 0 and p1 at index 9.
    auto list = recent();
    ASSERT_EQ (list.size(), 10);
    EXPECT_EQ (list[0], folder.getChildFile ("p10.vorlet").getFullPathName());
    EXPECT_EQ (list[9], folder.getChildFile ("p1.vorlet").getFullPathName());   // p0 pushed out

    // Saving again moves the file to the front, once.
    ASSERT_TRUE (saveProjectToFile (project, folder.getChildFile ("p5.vorlet"), true));
    list = recent();
    EXPECT_EQ (list.size(), 10);
    EXPECT_EQ (list[0], folder.getChildFile ("p5.vorlet").getFullPathName());
    // The search starts at index 1, behind the first entry, so -1 means that the path does not
    // appear a second time.
    EXPECT_EQ (list.indexOf (list[0], false, 1), -1);

    // Auto-saves, files with other extensions and upper-case extensions never enter.
    auto sub = AutoSaver::getAutoSaveFolder().getChildFile ("sub");
    // Auto-saves are recognised by where they lie, also in a folder further down; the names alone
    // would pass as projects.
    addToRecentFiles (AutoSaver::getAutoSaveFolder().getChildFile ("x.vorlet"));
    addToRecentFiles (sub.getChildFile ("y.vorlet"));
    addToRecentFiles (folder.getChildFile ("z.device"));
    addToRecentFiles (folder.getChildFile ("z.VLT"));
    // Compared with the whole list from before, so neither an entry nor its position may have
    // changed.
    EXPECT_EQ (recent(), list);

    auto other = home.get().getChildFile ("Elsewhere/q.vlt");
    addToRecentFiles (other);
    EXPECT_EQ (recent()[0], other.getFullPathName());
    EXPECT_EQ (getLastUsedProjectFolder(), other.getParentDirectory());   // also when it does not exist
}

// Goes through the kinds of writing in order: a copy, three exports, the first save of the
// project, then a save to the known file. Only the last two may clear the flag.
TEST_F (ProjectFilesTest, UnsavedFlagIsClearedOnlyBySavingTheProject)
{
    auto project = makeProject();
    RecordingListener listener;
    addProjectFileStateListener (&listener);

    setHasUnsavedChanges (true);
    EXPECT_EQ (listener.calls, 1);
    // The final argument false marks the file as a copy on the side, so writing it does not count
    // as saving the project.
    EXPECT_TRUE (saveProjectToFile (project, AutoSaver::getAutoSaveFolder().getChildFile ("copy.vorlet"), false));
    EXPECT_TRUE (hasUnsavedChanges());

    // Exports through Save As: the project stays unsaved and keeps its file.
    struct Export { const char* name; const char* pattern; };
    const Export exports[] = { { "Glove.device", "*.device" }, { "Set.arrangement", "*.arrangement" },
                               { "Mine.preset", "*.preset" } };
    for (auto& e : exports)
    {
        // The exports go through the same function as Save As; the pattern alone makes them
        // exports. The tree's type plays no part, since the whole project is written under each of
        // the three names.
        prompts.answerChooser (folder.getChildFile (e.name));
        EXPECT_TRUE (saveProjectAs (project, e.pattern)) << e.name;
        EXPECT_TRUE (folder.getChildFile (e.name).existsAsFile());
        EXPECT_TRUE (hasUnsavedChanges()) << e.name;
        EXPECT_FALSE (hasCurrentProjectFile());
    }
    EXPECT_TRUE (recent().isEmpty());
    EXPECT_EQ (getProjectName(), juce::String ("Untitled Project"));

    // Save As of the project: written, current, recent, saved.
    auto file = folder.getChildFile ("a.b.vorlet");
    // The name has a dot in the middle, which must not be mistaken for the start of the extension:
    // the project's name stays "a.b.vorlet".
    prompts.answerChooser (file);
    // No project file is current yet, so Save has to ask for one and takes the scripted answer.
    EXPECT_TRUE (saveProject (project));
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_TRUE (hasCurrentProjectFile());
    EXPECT_EQ (getProjectName(), juce::String ("a.b.vorlet"));
    EXPECT_EQ (recent()[0], file.getFullPathName());
    // The first call came from setting the flag. The save changes both the flag and the current
    // file, which makes at least two more; the exact number is left open.
    EXPECT_GE (listener.calls, 3);

    auto choosers = prompts.shown();
    // Three exports and the first save make four choosers, so index 3 is the one for the project.
    ASSERT_EQ (choosers.size(), 4u);
    EXPECT_EQ (choosers[3].kind, juce::String ("saveChooser"));
    EXPECT_EQ (choosers[3].title, juce::String ("Please select where you would like to save the file..."));
    EXPECT_EQ (choosers[3].text, juce::String ("*.vorlet"));
    // The exports moved their own kinds' folders, not the projects': no project yet, so
    // Documents (else home).
    EXPECT_EQ (choosers[3].folder, vorlet::UserPrompts::chooserStartLocation ({}).getChildFile ("Untitled Project.vorlet"));
    EXPECT_NE (choosers[3].folder.getParentDirectory(), folder);

    // Save with a current file asks nothing.
    setHasUnsavedChanges (true);
    // The project is changed first, so that reading it back shows that the second save really
    // wrote the file.
    project.setProperty ("GlobalMute", true, nullptr);
    EXPECT_TRUE (saveProject (project));
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_EQ (prompts.numShown(), 4u);
    juce::ValueTree read;
    ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));
    EXPECT_TRUE (static_cast<bool> (read["GlobalMute"]));

    removeProjectFileStateListener (&listener);
}

// The current file may move only once the new file is written. Both ways of not getting there, a
// failed write and a dismissed chooser, are tried after one successful save.
TEST_F (ProjectFilesTest, SaveAsChangesTheCurrentFileOnlyAfterASuccessfulWrite)
{
    auto first = folder.getChildFile ("First.vorlet");
    prompts.answerChooser (first);
    ASSERT_TRUE (saveProjectAs (makeProject()));
    // Marked unsaved so that a flag cleared too early would be seen.
    setHasUnsavedChanges (true);

    // The chosen path cannot be written (it is a folder).
    auto dir = folder.getChildFile ("Taken.vorlet");
    dir.createDirectory();
    prompts.answerChooser (dir);
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_EQ (currentProjectFile(), first);
    EXPECT_TRUE (hasUnsavedChanges());

    // A dismissed chooser changes nothing either.
    prompts.answerChooser ({});
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_EQ (currentProjectFile(), first);
    EXPECT_EQ (prompts.shown().back().folder, folder.getChildFile ("First.vorlet"));   // where the last project was, named after it
}

// The first chooser is dismissed and must leave the tree invalid; the second one is answered and
// fills the tree and makes the file current.
TEST_F (ProjectFilesTest, OpenWithChooser)
{
    auto file = folder.getChildFile ("Open.vorlet");
    ASSERT_TRUE (file.replaceWithText ("<VORLET version=\"2.0.3\"/>"));

    juce::ValueTree tree;
    prompts.answerChooser ({});
    EXPECT_FALSE (openProjectWithChooser (tree));
    EXPECT_FALSE (tree.isValid());

    prompts.answerChooser (file);
    EXPECT_TRUE (openProjectWithChooser (tree));
    EXPECT_TRUE (tree.hasType ("VORLET"));
    EXPECT_EQ (currentProjectFile(), file);

    auto shown = prompts.shown();
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].kind, juce::String ("openChooser"));
    EXPECT_EQ (shown[1].title, juce::String ("Please select a file to open..."));
    EXPECT_EQ (shown[1].text, juce::String ("*.vorlet"));
}

namespace
{
    /** Whether askToSaveBeforeLoading went on, once the question it asked (if any) was
        answered: the scripted question answers from a message of its own, and the answer
        reaches the caller in that message. */
    bool goesOnAfterAsking (ScriptedPrompts& prompts, const juce::ValueTree& project,
                            const vorlet::PromptScope& scope = vorlet::PromptScope())
    {
        // Shared with the callback, not captured by reference: should the answer come only after
        // this function has given up waiting, it still has somewhere to write.
        auto wentOn = std::make_shared<bool> (false);
        // The record of prompts grows from call to call, so a new question is recognised by the
        // count going above the one taken here.
        const auto questions = prompts.shownOfKind ("saveQuestion").size();
        askToSaveBeforeLoading (project, scope, [wentOn] { *wentOn = true; });
        // A question is expected only while something is unsaved and the scope still holds. In
        // that case the callback must not have run yet, as the answer comes by a later message.
        if (hasUnsavedChanges() && scope.holds())
        {
            EXPECT_FALSE (*wentOn) << "went on before the question was answered";
            EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return prompts.shownOfKind ("saveQuestion").size() > questions; }));
        }
        // Showing the question and delivering its answer are separate, so the loop runs a little
        // longer before the flag is read.
        vorlet::test::pump (20);
        return *wentOn;
    }
}

// Goes through each answer in turn. "Save" counts as a reason to go on only if the save really
// took place.
TEST_F (ProjectFilesTest, QuestionBeforeAnotherProjectIsLoaded)
{
    auto project = makeProject();

    // Nothing unsaved: no question, and the caller goes on at once.
    bool atOnce = false;
    // Captured by reference, since the callback has to run within this call: nothing pumps
    // messages before the check that follows.
    askToSaveBeforeLoading (project, vorlet::PromptScope(), [&] { atOnce = true; });
    EXPECT_TRUE (atOnce);
    EXPECT_EQ (prompts.numShown(), 0u);

    setHasUnsavedChanges (true);
    prompts.answerSaveQuestion (SaveAnswer::cancel);
    EXPECT_FALSE (goesOnAfterAsking (prompts, project));
    EXPECT_TRUE (hasUnsavedChanges());

    // The caller may go on, but the changes are still unsaved: declining to save does not clear
    // the flag.
    prompts.answerSaveQuestion (SaveAnswer::dontSave);
    EXPECT_TRUE (goesOnAfterAsking (prompts, project));
    EXPECT_TRUE (hasUnsavedChanges());

    // "Save" on an untitled project whose chooser is dismissed: nothing is loaded.
    prompts.answerSaveQuestion (SaveAnswer::save);
    prompts.answerChooser ({});
    EXPECT_FALSE (goesOnAfterAsking (prompts, project));

    // The first queued answer goes to the question and the second to the chooser that Save brings
    // up, because the project has no file yet.
    prompts.answerSaveQuestion (SaveAnswer::save);
    prompts.answerChooser (folder.getChildFile ("Saved.vorlet"));
    EXPECT_TRUE (goesOnAfterAsking (prompts, project));
    EXPECT_FALSE (hasUnsavedChanges());
    EXPECT_TRUE (folder.getChildFile ("Saved.vorlet").existsAsFile());

    auto shown = prompts.shown();
    EXPECT_EQ (shown[0].kind, juce::String ("saveQuestion"));
    EXPECT_EQ (shown[0].title, juce::String ("Load Project"));
    EXPECT_EQ (shown[0].text, juce::String ("Save the current Project before loading a new one?"));
    auto messages = prompts.messages();
    // Only the one successful save reports itself; cancelling, declining and the dismissed chooser
    // add no message.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, juce::String ("File Saved!"));
    EXPECT_EQ (messages[0].text, juce::String ("The file was saved"));
}

// The question belongs to what asked it (a load): once that is given up, before the
// question or while it is open, the caller hears nothing, whatever the answer.
TEST_F (ProjectFilesTest, QuestionBeforeALoadGivenUpAnswersNothing)
{
    // The scope is tied to a shared object that stands for the load. When the last reference to it
    // goes, the scope no longer holds and the callback must stay silent.
    auto project = makeProject();
    setHasUnsavedChanges (true);

    auto load = std::make_shared<int> (0);
    auto scope = vorlet::PromptScope().whileAlive (load);
    auto wentOn = std::make_shared<bool> (false);

    // "Don't save" would normally let the caller go on, as the test above shows, so silence here
    // can only come from the scope.
    prompts.answerSaveQuestion (SaveAnswer::dontSave);
    askToSaveBeforeLoading (project, scope, [wentOn] { *wentOn = true; });
    load.reset();
    // Has the prompts that are open look at their scopes again, now that the load is gone.
    vorlet::PromptScope::recheckOpenPrompts();
    EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return prompts.numShown() == 1; }));
    vorlet::test::pump (20);
    EXPECT_FALSE (*wentOn);

    // Given up before: nothing is asked, even with nothing unsaved.
    askToSaveBeforeLoading (project, scope, [wentOn] { *wentOn = true; });
    setHasUnsavedChanges (false);
    // With nothing unsaved the caller would normally be called at once; a scope that no longer
    // holds has to stop this short path too.
    askToSaveBeforeLoading (project, scope, [wentOn] { *wentOn = true; });
    vorlet::test::pump (20);
    EXPECT_FALSE (*wentOn);
    EXPECT_EQ (prompts.numShown(), 1u);
}

// A project from a newer release is opened only after the user agrees. The table covers the
// comparison; the loop covers the question, its two answers and a load that is given up.
TEST_F (ProjectFilesTest, ProjectVersionConflict)
{
    struct Case { const char* version; bool asks; };
    // Versions are compared part by part as numbers: 2.0.10 is newer than 2.0.3 because 10 is more
    // than 3, although a comparison as text would say the opposite. A missing part, an empty text
    // or a word does not count as newer, so no question is asked.
    const Case cases[] = {
        { "2.0.10", true }, { "2.1.0", true }, { "3", true }, { "2.0.4-beta", true },
        { "2.0.3", false }, { "1.9.9", false }, { "2.0", false }, { "", false }, { "garbage", false },
    };

    // The answer as the caller hears it: nothing yet (-1), false or true.
    auto confirm = [] (const juce::ValueTree& tree, const vorlet::PromptScope& scope = vorlet::PromptScope())
    {
        // Shared with the callback because the answer may come after this lambda has returned; -1
        // lets a test tell "not answered" from "answered no".
        auto answer = std::make_shared<int> (-1);
        confirmProjectVersion (tree, "2.0.3", scope, [answer] (bool ok) { *answer = ok ? 1 : 0; });
        return answer;
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        prompts.clear();
        juce::ValueTree tree ("VORLET");
        // For the empty entry the property is left out altogether, so a project without a version
        // is covered as well.
        if (juce::String (c.version).isNotEmpty())
            tree.setProperty ("version", c.version, nullptr);

        EXPECT_EQ (isProjectVersionNewer (c.version, "2.0.3"), c.asks);
        EXPECT_EQ (projectVersionQuestion (tree, "2.0.3").isNotEmpty(), c.asks);

        if (c.asks)
        {
            // Asked without a modal loop: the answer comes later.
            prompts.answerOkCancel (false);
            auto cancelled = confirm (tree);
            // Still -1 directly after the call: the question must not block the caller until it is
            // answered.
            EXPECT_EQ (*cancelled, -1);
            EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return *cancelled != -1; }));
            EXPECT_EQ (*cancelled, 0);

            prompts.answerOkCancel (true);
            auto confirmed = confirm (tree);
            EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return *confirmed != -1; }));
            EXPECT_EQ (*confirmed, 1);

            // The load it belongs to given up while it is open: no answer at all.
            auto load = std::make_shared<int> (0);
            prompts.answerOkCancel (true);
            // The answer queued for this question is yes, so hearing nothing proves that the scope
            // suppressed it. The question is still shown, which makes three since the prompts were
            // cleared for this case.
            auto givenUp = confirm (tree, vorlet::PromptScope().whileAlive (load));
            load.reset();
            vorlet::PromptScope::recheckOpenPrompts();
            EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return prompts.numShown() == 3; }));
            vorlet::test::pump (20);
            EXPECT_EQ (*givenUp, -1);

            auto shown = prompts.shown();
            ASSERT_EQ (shown.size(), 3u);
            EXPECT_EQ (shown[0].kind, juce::String ("okCancel"));
            EXPECT_EQ (shown[0].title, juce::String ("Project Version Conflict"));
            EXPECT_EQ (shown[0].text, "This project has been saved in a newer version of Vorlet (" + juce::String (c.version)
                                          + ") than the version you are using (2.0.3). Doing this could damage the project "
                                            "file in unpredictable ways and is strongly discouraged! Are you sure you want to proceed?");
        }
        else
        {
            // Read without pumping in between, so the callback has to run inside the call when
            // there is nothing to ask.
            EXPECT_EQ (*confirm (tree), 1) << "answered at once";
            EXPECT_EQ (prompts.numShown(), 0u);
        }
    }
}

// Works on whatever addresses the machine has; without a network the list may be empty and the
// loop then checks nothing.
TEST (LocalIpAddresses, EachOnceWithoutLoopback)
{
    auto addresses = getLocalIpAddresses();
    for (int i = 0; i < addresses.size(); ++i)
    {
        EXPECT_NE (addresses[i], juce::IPAddress::local());
        EXPECT_FALSE (addresses[i].isIPv6);
        // indexOf gives the first position of an address, so it equals i only when the same
        // address does not appear earlier.
        EXPECT_EQ (addresses.indexOf (addresses[i]), i);
    }
}

// The array's size includes the terminating zero, which is left off. Taking the size from the type
// instead of searching for a zero keeps bytes that follow a zero inside the data.
template <size_t N>
static juce::MemoryBlock bytesOf (const char (&literal)[N])   { return { literal, N - 1 }; }

// A file whose bytes do not fit its encoding is refused and not repaired, with the position of the
// first bad byte, so the user can find it in an editor.
TEST_F (ProjectFilesTest, BytesThatAreNotValidInTheirEncodingAreRefusedWhereTheyAreAndTheTreeIsKept)
{
    auto write = [this] (const char* name, const juce::MemoryBlock& bytes)
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    };

    const juce::ValueTree before ("VORLET");
    struct Case { const char* name; juce::MemoryBlock bytes; const char* problem; };
    const Case cases[] = {
        { "latin.vorlet", bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VORLET version=\"2.0.3\">\n"
                                   "  <DEVICEMANGER><DEVICE Name=\"Caf\xe9\"/></DEVICEMANGER>\n</VORLET>\n"),
          "its content is not readable XML: the text is not valid UTF-8: a character cannot be read (line 3, column 34)" },
        { "cut.vorlet",   bytesOf ("<VORLET Name=\"\xe2\x82\"/>"),
          "its content is not readable XML: the text is not valid UTF-8: a character cannot be read (line 1, column 15)" },
        { "ascii.vorlet", bytesOf ("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><VORLET Name=\"\xc3\xbc\"/>"),
          "its content is not readable XML: the text is not valid US-ASCII: a character cannot be read (line 1, column 56)" },
    };

    for (auto& c : cases)
    {
        // A plain copy of a ValueTree refers to the same data, so comparing it with the original
        // would hold even if the reader had changed it. createCopy makes an independent tree.
        auto tree = before.createCopy();
        juce::String problem;
        EXPECT_FALSE (readProjectFile (write (c.name, c.bytes), tree, "*.vorlet", problem)) << c.name;
        EXPECT_EQ (problem, c.problem) << c.name;
        EXPECT_TRUE (tree.isEquivalentTo (before)) << c.name;
    }

    // A UTF-8 byte order mark is skipped; UTF-16 is read as well.
    auto bom = write ("bom.vorlet", bytesOf ("\xef\xbb\xbf<VORLET Name=\"\xc3\xbc\"/>"));
    juce::ValueTree withBom;
    ASSERT_TRUE (readProjectFile (bom, withBom, "*.vorlet"));
    EXPECT_EQ (withBom["Name"].toString(), juce::String::fromUTF8 ("\xc3\xbc"));

    // The first two bytes mark little-endian UTF-16, followed by 15 characters of two bytes each,
    // which makes the 32 bytes given. The size is needed because each of these characters contains
    // a zero byte.
    auto wide = write ("wide.vorlet", juce::MemoryBlock ("\xff\xfe<\0V\0O\0R\0L\0E\0T\0 \0N\0=\0\"\0\xfc\0\"\0/\0>\0", 32));
    juce::ValueTree fromUtf16;
    ASSERT_TRUE (readProjectFile (wide, fromUtf16, "*.vorlet"));
    EXPECT_EQ (fromUtf16["N"].toString(), juce::String::fromUTF8 ("\xc3\xbc"));
}

//==============================================================================
using vorlet::test::OwnHomeFolder;
using vorlet::test::findChildOfType;

// Five patterns with four typed names each. What was typed decides the file's name, and the
// pattern decides the extension and whether the file becomes current or recent.
TEST_F (ProjectFilesTest, ATypedNameGetsThePatternsExtensionAndTheSavedFileIsFoundAgain)
{
    struct Case { const char* typed; const char* written; };
    // EXT and UPPER are placeholders that are filled in for each pattern: with "*.device",
    // "show.v1" becomes "show.v1.device". An extension that is not the pattern's own counts as
    // part of the name.
    const Case names[] = {
        { "show",     "show.EXT" },
        { "show.EXT", "show.EXT" },
        { "show.v1",  "show.v1.EXT" },
        { "show.UPPER", "show.UPPER" },   // the right extension in upper case stays as typed
    };

    const auto project = makeProject();
    int folderNumber = 0;

    for (auto* pattern : { "*.vorlet", "*.device", "*.arrangement", "*.preset", "*.vlt" })
    {
        const juce::String extension = juce::String (pattern).substring (2);
        const bool isProject = isProjectFilePattern (pattern);

        for (auto& n : names)
        {
            const auto where = juce::String (pattern) + " / " + n.typed;
            resetProjectFileStateForTesting();
            settings->recentFiles.clear();

            // A fresh folder for each save, so that exactly one file can be expected in it and no
            // question about replacing a file comes up.
            const auto dir = folder.getChildFile ("f" + juce::String (++folderNumber));
            dir.createDirectory();
            auto expand = [&] (juce::String s) { return s.replace ("UPPER", extension.toUpperCase()).replace ("EXT", extension); };

            prompts.answerChooser (dir.getChildFile (expand (n.typed)));
            ASSERT_TRUE (saveProjectAs (project, pattern)) << where;

            const auto written = dir.getChildFile (expand (n.written));
            EXPECT_TRUE (written.existsAsFile()) << where;
            EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false).size(), 1) << where;

            juce::ValueTree read;
            // Read under "*.device" whatever the file is, because a project pattern would make the
            // file current and recent by itself and hide what the save did.
            EXPECT_TRUE (readProjectFile (written, read, "*.device")) << where;
            EXPECT_TRUE (read.isEquivalentTo (project)) << where;

            // Only "*.vorlet" makes the written file current; the project patterns put it
            // into the recent files when its extension is the lower-case one.
            const bool current = juce::String (pattern) == "*.vorlet";
            EXPECT_EQ (hasCurrentProjectFile(), current) << where;
            EXPECT_EQ (getProjectName(), current ? written.getFileName() : juce::String ("Untitled Project")) << where;
            const bool lowerCase = written.getFileExtension() == "." + extension;
            // Both conditions have to hold: a device is never listed, and a project with its
            // extension in capitals is not either.
            EXPECT_EQ (recent(), isProject && lowerCase ? juce::StringArray (written.getFullPathName()) : juce::StringArray()) << where;

            // File > Open lists it under its pattern.
            EXPECT_EQ (written.getFileName().matchesWildcard (pattern, false), lowerCase) << where;
        }
    }
    EXPECT_TRUE (prompts.shownOfKind ("okCancel").empty()) << "no question for new files";
}

// The chooser can ask only about the name as it was typed. Adding the extension afterwards may
// lead to another file that does exist, so the save has to ask about that one itself.
TEST_F (ProjectFilesTest, AnExistingFileUnderTheCompletedNameIsReplacedOnlyAfterTheQuestion)
{
    const auto taken = folder.getChildFile ("taken.vorlet");
    ASSERT_TRUE (taken.replaceWithText ("old"));

    // The name typed does not exist; the completed one does.
    prompts.answerChooser (folder.getChildFile ("taken"));
    // The answers are used in order: first the chooser, then the question about the completed
    // name. No is tried first because it must leave everything as it was.
    prompts.answerOkCancel (false);
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_EQ (taken.loadFileAsString(), "old");
    EXPECT_FALSE (folder.getChildFile ("taken").exists());
    EXPECT_FALSE (hasCurrentProjectFile());

    auto questions = prompts.shownOfKind ("okCancel");
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Replace File?");
    EXPECT_TRUE (questions[0].text.contains ("\"taken.vorlet\" already exists in \"" + folder.getFullPathName() + "\""))
        << questions[0].text;

    prompts.answerChooser (folder.getChildFile ("taken"));
    prompts.answerOkCancel (true);
    EXPECT_TRUE (saveProjectAs (makeProject()));
    EXPECT_TRUE (taken.loadFileAsString().contains ("<VORLET"));
    EXPECT_EQ (currentProjectFile(), taken);
    // The record was not cleared, so this counts the refused question as well.
    EXPECT_EQ (prompts.shownOfKind ("okCancel").size(), 2u);
}

// Follows the starting folder through its fallbacks, one situation after the other; each step
// builds on the files saved before it.
TEST_F (ProjectFilesTest, ChoosersStartInTheLastUsedFolderElseDocumentsElseHomeWithTheNameFilledIn)
{
    // A home of the test's own, without a Documents folder at first. The object that redirects to
    // it is declared second and so ends before the folder is removed.
    vorlet::test::TempFolder ownHome;
    OwnHomeFolder homeVariable (ownHome.get());

    const auto documents = ownHome / "Documents";
    const auto shows = folder.getChildFile ("Shows");
    shows.createDirectory();

    auto saveAsShows = [&] (const juce::String& typed)
    {
        prompts.answerChooser (shows.getChildFile (typed));
        ASSERT_TRUE (saveProjectAs (makeProject()));
    };

    // No Documents folder: home, and never the missing folder's name as a file name.
    prompts.answerChooser ({});
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_EQ (prompts.shown().back().folder, ownHome.get().getChildFile ("Untitled Project.vorlet"));
    // A file in an existing folder is kept as it is, even though the file itself does not exist.
    // The next line shows the other side: a missing folder leads to its parent, not to a file
    // called "Documents" there.
    EXPECT_EQ (vorlet::UserPrompts::chooserStartLocation (prompts.shown().back().folder), prompts.shown().back().folder);
    EXPECT_EQ (vorlet::UserPrompts::chooserStartLocation (documents), ownHome.get());

    // Documents exists: there.
    documents.createDirectory();
    // Serves only as the argument for the open choosers; they are dismissed, so it stays invalid.
    juce::ValueTree unread;
    prompts.answerChooser ({});
    EXPECT_FALSE (openProjectWithChooser (unread));
    EXPECT_EQ (prompts.shown().back().folder, documents);

    // After a save: that folder, with the project's name.
    saveAsShows ("show");
    prompts.answerChooser ({});
    EXPECT_FALSE (saveProjectAs (makeProject()));
    EXPECT_EQ (prompts.shown().back().folder, shows.getChildFile ("show.vorlet"));

    // An export names its file after the tree and starts where the last file went.
    auto device = juce::ValueTree ("DEVICE", { { "UserDeviceName", "Left / Glove" } });
    prompts.answerChooser ({});
    EXPECT_FALSE (saveProjectAs (device, "*.device"));
    EXPECT_EQ (prompts.shown().back().folder.getParentDirectory(), shows);
    EXPECT_EQ (prompts.shown().back().folder.getFileName(), juce::File::createLegalFileName ("Left / Glove") + ".device");

    // A folder that is gone falls back to Documents.
    const auto gone = folder.getChildFile ("Gone");
    gone.createDirectory();
    prompts.answerChooser (gone.getChildFile ("x.arrangement"));
    // Saves while the folder still exists, which makes it the arrangements' own folder. It is
    // deleted only after the loop below has checked where the kinds start.
    ASSERT_TRUE (saveProjectAs (juce::ValueTree ("ARRANGEMENT", { { "Name", "Main" } }), "*.arrangement"));

    // Each kind of file keeps its own folder: the arrangement's moves neither the projects'
    // (of either extension) nor the devices'.
    struct Case { const char* pattern; juce::File start; };
    // The two project patterns share one folder. Devices have none of their own yet, because the
    // export above was dismissed, and therefore start where the last project is.
    for (auto& c : { Case { "*.arrangement", gone }, Case { "*.vorlet", shows }, Case { "*.vlt", shows }, Case { "*.device", shows } })
    {
        prompts.answerChooser ({});
        EXPECT_FALSE (openProjectWithChooser (unread, c.pattern));
        EXPECT_EQ (prompts.shown().back().folder, c.start) << c.pattern;
    }
    ASSERT_TRUE (gone.deleteRecursively());
    prompts.answerChooser ({});
    // The remembered folder no longer exists, so the arrangements too fall back to the folder of
    // the most recent project.
    EXPECT_FALSE (openProjectWithChooser (unread, "*.arrangement"));
    EXPECT_EQ (prompts.shown().back().folder, shows) << "the most recent project's folder";
}

//==============================================================================
TEST_F (ProjectFilesTest, ABareNameTypedIntoTheRealSaveChooserAndReturnSavesTheProjectWithItsExtension)
{
    // The steps below send key presses to a display, so the test needs one of its own.
    ASSERT_FALSE (vorlet::test::ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    // A platform dialog would not be one of the program's components, and the steps could neither
    // find its name box nor type into it.
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "the test drives the program's own chooser";
    vorlet::test::ScopedVorletLook look (0);

    // The program's own windows answer this time.
    vorlet::UserPrompts::setForTesting (nullptr);
    // Puts the scripted prompts back when the test ends, also when an ASSERT ends it early.
    vorlet::test::ScopeExit scripted ([this] { vorlet::UserPrompts::setForTesting (&prompts); });

    const auto shows = folder.getChildFile ("Shows");
    shows.createDirectory();
    // Sets the folder from which the chooser for projects has to start, without writing a file
    // there.
    rememberChosenFile (projectFileKind, shows.getChildFile ("earlier.vorlet"));

    // Steps while the chooser runs its modal loop, each once the last one shows: the
    // chooser is up with the keyboard focus in its name box (what it shows and selects is
    // noted), Ctrl+A and the bare name typed replace the whole name, Return. Nothing
    // clicks: the focus is where the chooser puts it.
    using vorlet::test::ModalSteps;
    // Turns into null by itself when the chooser is deleted, so a condition that is checked late
    // finds no dialog instead of a dead one. For this reason the conditions test it before using
    // it.
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog;
    // Copied while the chooser is open and checked after the save has returned, when its
    // components no longer exist.
    juce::String shownName, selected;
    juce::File shownFolder;
    // Each step has a name, a condition and an action. They have to be set up before the save
    // below, because that call does not return until the chooser is closed and only the modal loop
    // can run them.
    ModalSteps steps ({
        { "chooser up", [&]
          {
              dialog = ModalSteps::focusedChooser();
              return dialog != nullptr && ModalSteps::nameBoxOf (*dialog)->hasKeyboardFocus (false);
          }, [&]
          {
              shownName = ModalSteps::nameBoxOf (*dialog)->getText();
              shownFolder = ModalSteps::browserOf (*dialog)->getRoot();
              selected = ModalSteps::nameBoxOf (*dialog)->getHighlightedText();
              ModalSteps::press ({ "ctrl+a" });
              ModalSteps::type ("showname");
          } },
        { "name typed", [&] { return dialog != nullptr && ModalSteps::nameBoxOf (*dialog)->getText() == "showname"; },
                        [] { ModalSteps::press ({ "Return" }); } },
    });

    const auto project = makeProject();
    // Blocks while the steps operate the chooser, and returns after the Return key has accepted
    // the typed name.
    EXPECT_TRUE (saveProjectAs (project));

    // If a step did not get its turn, its name is printed, which tells where the chooser got
    // stuck.
    EXPECT_TRUE (steps.finished()) << "waiting for: " << steps.waitingFor();
    EXPECT_EQ (shownName, "Untitled Project.vorlet");
    EXPECT_EQ (selected, "Untitled Project") << "the name without its extension is selected";
    EXPECT_EQ (shownFolder, shows);

    const auto written = shows.getChildFile ("showname.vorlet");
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_FALSE (shows.getChildFile ("showname").exists());
    EXPECT_EQ (currentProjectFile(), written);
    EXPECT_EQ (getProjectName(), "showname.vorlet");
    EXPECT_EQ (recent(), juce::StringArray (written.getFullPathName()));

    // It opens again: File > Open lists it, and the command line takes it.
    EXPECT_TRUE (written.getFileName().matchesWildcard ("*.vorlet", false));
    // The path is passed in quotes, as it has to be on a command line when it may contain spaces.
    EXPECT_EQ (VorletApplication::getProjectFileFromCommandLine ("\"" + written.getFullPathName() + "\""), written);
    juce::ValueTree read;
    EXPECT_TRUE (readProjectFile (written, read, "*.vorlet"));
    EXPECT_TRUE (read.isEquivalentTo (project));
}

//==============================================================================
// Every file a user names is read only when it is a regular file of a size the program
// could have written: a FIFO never holds the reader, a link to a device never reads without
// end, and the user learns which.
TEST_F (ProjectFilesTest, SpecialAndOversizedFilesAreRefusedByEveryReaderWithTheirReason)
{
    for (auto* pattern : { "*.vorlet", "*.preset", "*.device", "*.arrangement" })
    {
        TempFolder files;
        // Dropping only the star keeps the dot, so the helper gets ".vorlet" as the ending for its
        // files.
        const auto special = makeSpecialFiles (files.get(), juce::String (pattern).substring (1));
        ASSERT_EQ (special.size(), 5u);

        for (auto& f : special)
        {
            SCOPED_TRACE (juce::String (pattern) + ": " + f.what);
            juce::ValueTree kept ("KEEP");
            juce::String problem;
            EXPECT_FALSE (readProjectFile (f.file, kept, pattern, problem));
            EXPECT_TRUE (kept.hasType ("KEEP"));
            // Only the beginning is compared, so the text may go on with details that depend on
            // the machine.
            EXPECT_TRUE (problem.startsWith (f.reason)) << problem;
        }
    }

    EXPECT_FALSE (hasCurrentProjectFile());
    EXPECT_TRUE (recent().isEmpty());
}

// Text that is not a document is refused in the XML reader's own words, not as "damaged".
TEST_F (ProjectFilesTest, TextThatIsNoDocumentIsRefusedWithTheReadersReason)
{
    const auto file = folder.getChildFile ("notes.vorlet");
    ASSERT_TRUE (file.replaceWithText ("just some words"));
    juce::ValueTree tree;
    juce::String problem;
    EXPECT_FALSE (readProjectFile (file, tree, "*.vorlet", problem));
    EXPECT_TRUE (problem.startsWith ("its content is not readable XML: ")) << problem;
    // More text than the fixed beginning means that the reader's own reason follows it.
    EXPECT_GT (problem.length(), juce::String ("its content is not readable XML: ").length()) << problem;
    EXPECT_FALSE (problem.containsIgnoreCase ("damaged")) << problem;
}

//==============================================================================
namespace
{
    /** A text of `length` characters: words of up to 12 letters, or, with oneWord, a single
        word without a space, which is what made the editors slow. */
    juce::String textOfLength (int length, bool oneWord)
    {
        // Without a space there is nowhere to wrap, so an editor has to treat the whole text as
        // one unit.
        if (oneWord)
            return juce::String::repeatedString ("x", length);

        // Written to a stream: a string grown piece by piece is copied whole each time.
        juce::MemoryOutputStream text;
        // Word lengths run from 1 to 12 and start again, with a line break after each ninth word.
        // The count includes the separator and may go past the length, which the final cut
        // corrects: for 10, the pieces add up to 2, 5, 9 and 14, and the first 10 characters are
        // kept.
        for (int i = 0, written = 0; written < length; ++i)
        {
            text << juce::String::repeatedString ("w", 1 + i % 12) << (i % 9 == 8 ? "\n" : " ");
            written += 1 + i % 12 + 1;
        }
        return text.toString().substring (0, length);
    }
}

// What the editors accept, a file gives back whole; anything longer that a file brings in
// is cut to the same bound, and texts the reader does not bound stay as they are.
TEST_F (ProjectFilesTest, EveryTextTheEditorsAcceptComesBackWholeAndLongerOnesAreCut)
{
    struct Case { const char* node; const char* property; int bound; };
    // Each row pairs a property with the bound that its editor uses; the same constants serve both
    // sides, so raising a bound there moves this test along with it.
    const Case cases[] {
        { "SCENE",         "Description",           maxFreeTextLength },
        { "SCENE",         "Title",                 maxNameLength },
        { "DEVICE",        "UserDeviceName",        maxNameLength },
        { "OSCINPUT",      "AddressPattern",        maxLineTextLength },
        { "OSCINPUT",      "InputSet",              maxLineTextLength },
        { "OSCINPUT",      "QualifierSetItemNames", maxLineTextLength },
        { "OSCOUTPUT",     "AddressPattern",        maxLineTextLength },
        { "OSCOUTPUT",     "IPAddress",             maxLineTextLength },
        { "SPEECHOUTPUT",  "Text",                  maxLineTextLength },
        { "OSCDESTINATION", "Name",                 maxNameLength },
    };

    EXPECT_GE (maxFreeTextLength, 140000) << "notes of 140,000 characters were written by earlier versions";

    for (auto& c : cases)
    {
        for (const bool oneWord : { false, true })
        {
            // The long word matters to the notes, the one editor that wraps.
            if (oneWord && c.bound != maxFreeTextLength)
                continue;

            // Exactly at the bound the text has to come back whole; 50,000 characters beyond it,
            // it has to be cut to the bound.
            for (const int length : { c.bound, c.bound + 50000 })
            {
                SCOPED_TRACE (juce::String (c.node) + "." + c.property + ", " + juce::String (length)
                              + (oneWord ? " in one word" : " in words"));
                const auto text = textOfLength (length, oneWord);
                // The same text goes under a second property that has no bound, which shows that
                // the cut depends on the property and is not applied to every long text.
                juce::ValueTree node (c.node, { { c.property, text }, { "Attached", text } });
                juce::ValueTree root ("VORLET", { { "version", "2.0.3" } });
                root.appendChild (node, nullptr);

                const auto file = folder.getChildFile ("texts.vorlet");
                ASSERT_TRUE (saveProjectToFile (root, file, false));
                juce::ValueTree read;
                ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));

                const auto back = read.getChild (0)[c.property].toString();
                EXPECT_EQ (back.length(), juce::jmin (length, c.bound));
                // Compared within EXPECT_TRUE, so a mismatch does not print two texts of many
                // thousand characters.
                EXPECT_TRUE (back == text.substring (0, c.bound)) << "the text as written, cut only at the bound";
                EXPECT_TRUE (read.getChild (0)["Attached"].toString() == text) << "an unbounded property stays whole";
            }
        }
    }
}

// A text cut where a file brings in more than the bound loses the whole visible character
// that the bound falls in: an accent, a joined emoji or a flag never comes back halved.
TEST_F (ProjectFilesTest, ALongTextIsCutBeforeTheVisibleCharacterItsBoundFallsIn)
{
    // keptOfEnding counts the code points of the ending that have to survive, that is, the plain
    // characters before the visible character the bound falls in.
    struct Case { const char* what; const char* ending; int keptOfEnding; };
    const Case cases[] {
        { "an accent",        "e\xcc\x81",                                          0 },
        { "two accents",      "xe\xcc\x81\xcc\xa3",                                 1 },
        { "a joined family",  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",       0 },
        { "a flag",           "x\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",                  1 },
        { "CR LF",            "x\r\n",                                              1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bound falls on the ending's code point after the kept ones.
        const auto ending = juce::String::fromUTF8 (c.ending);
        // The lead is sized so that the bound takes in the kept part and just one code point more.
        // For the accent, the lead fills all but one place, the letter takes the last and its
        // accent falls outside, so the letter goes too. For CR LF, the "x" stays, the CR would be
        // the last to fit and is dropped with its LF.
        const auto lead = juce::String::repeatedString ("n", maxNameLength - 1 - c.keptOfEnding);

        juce::ValueTree root ("VORLET", { { "version", "2.0.3" } });
        // The extra word at the end keeps the text beyond the bound in each case, so the cut does
        // take place.
        root.appendChild (juce::ValueTree ("SCENE", { { "Title", lead + ending + "tail" } }), nullptr);
        const auto file = folder.getChildFile ("cut.vorlet");
        ASSERT_TRUE (saveProjectToFile (root, file, false));
        juce::ValueTree read;
        ASSERT_TRUE (readProjectFile (file, read, "*.vorlet"));

        EXPECT_TRUE (read.getChild (0)["Title"].toString() == lead + ending.substring (0, c.keptOfEnding));
    }
}

// A kept copy can be opened and edited like a project, but Save must not write over it. The copy
// is a current file, and still Save has to ask for a place.
TEST_F (ProjectFilesTest, SaveOfAKeptCopyAsksWhereTheProjectGoesAndLeavesTheCopyAsItWas)
{
    // A copy kept in each of the places kept work goes to, opened and edited.
    const auto temporaryKept = AppPaths::makeTemporaryKeptWorkFolder();
    ASSERT_NE (temporaryKept, juce::File());
    // This folder lies outside the test's home, so it is removed separately, also when the test
    // stops early.
    const ScopeExit removeTemporary ([temporaryKept] { temporaryKept.deleteRecursively(); });
    ASSERT_TRUE (AppPaths::ensurePrivateFolder (AppPaths::keptWorkHomeFolder()));

    for (const auto& keptIn : { AutoSaver::getAutoSaveFolder(), AppPaths::keptWorkHomeFolder(), temporaryKept })
    {
        SCOPED_TRACE (keptIn.getFullPathName());
        prompts.clear();
        resetProjectFileStateForTesting();

        // The name carries the mark of an auto-save and a number; both have to be gone from the
        // name that the chooser suggests.
        const auto copy = keptIn.getChildFile ("Show [Auto-saved on 2025-01-31 at 14.05] (2).vorlet");
        ASSERT_TRUE (saveProjectToFile (makeProject (1), copy, false));
        const auto before = copy.loadFileAsString();

        juce::ValueTree tree;
        // Reading under a project pattern is what makes the copy the current file, and that is the
        // situation under test.
        ASSERT_TRUE (readProjectFile (copy, tree, "*.vorlet"));
        EXPECT_EQ (currentProjectFile(), copy);
        // An extra node stands for the user's edit. It has to turn up in the chosen file and must
        // not turn up in the copy.
        tree.appendChild (juce::ValueTree ("EDIT"), nullptr);
        setHasUnsavedChanges (true);

        // Dismissed: nothing is written, the edit stays unsaved.
        prompts.answerChooser ({});
        EXPECT_FALSE (saveProject (tree));
        EXPECT_TRUE (hasUnsavedChanges());
        EXPECT_EQ (copy.loadFileAsString(), before);

        // The chooser suggests the project's own name, outside the kept copies.
        const auto chooser = prompts.shownOfKind ("saveChooser");
        ASSERT_EQ (chooser.size(), 1u);
        EXPECT_EQ (chooser[0].folder.getFileName(), juce::String ("Show.vorlet"));
        EXPECT_FALSE (AutoSaver::isKeptCopy (chooser[0].folder));

        // Chosen: the project goes there and is current; the copy is as it was.
        const auto chosen = folder.getChildFile ("Show " + juce::String (keptIn.getFileName().hashCode()) + ".vorlet");
        prompts.answerChooser (chosen);
        EXPECT_TRUE (saveProject (tree));
        EXPECT_EQ (copy.loadFileAsString(), before);
        juce::ValueTree saved;
        // "*.copy" is not a project pattern, so this read does not make the file current. The
        // checks that follow therefore show what the save itself did.
        ASSERT_TRUE (readProjectFile (chosen, saved, "*.copy"));
        EXPECT_TRUE (saved.getChildWithName ("EDIT").isValid());
        EXPECT_EQ (currentProjectFile(), chosen);
        EXPECT_FALSE (hasUnsavedChanges());
        EXPECT_EQ (recent()[0], chosen.getFullPathName());
        EXPECT_FALSE (recent().contains (copy.getFullPathName()));

        // From then on Save writes the chosen file without asking.
        EXPECT_TRUE (saveProject (tree));
        // Still two, the dismissed chooser and the answered one: the last save found a current
        // file that is not a kept copy.
        EXPECT_EQ (prompts.shownOfKind ("saveChooser").size(), 2u);
    }
}
