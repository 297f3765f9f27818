/*
 * Checks the platform helpers for folders, network addresses and file writing. The path tests run
 * below a redirected home. The network tests steer process-wide switches (loopback only, injected
 * addresses, a send observer), so they set what they need first and the ones that inject something
 * put it back at the end. The file tests race several writers for one name, cut names to a byte
 * limit and look at the temporary files through a hook that is called during a write.
 */
#include "support/TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"
#include "platform/Network.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlet;

class PathsTest : public test::VorletTest {};

TEST_F (PathsTest, EverythingLivesBelowTheRedirectedHome)
{
    for (auto f : { AppPaths::appDataFolder(), AppPaths::settingsFile(), AppPaths::autoSaveFolder(),
                    AppPaths::userPresetsFolder(), AppPaths::processorsFolder(), AppPaths::tempFolder(),
                    AppPaths::runtimeFolder() })
        EXPECT_TRUE (f.isAChildOf (home.get())) << f.getFullPathName();

    EXPECT_EQ (AppPaths::settingsFile().getFileName(), "Vorlet.settings");
    EXPECT_EQ (AppPaths::userPresetsFolder().getFileName(), "User Presets");
}

TEST_F (PathsTest, TempFolderIsPrivateAndEmptyingKeepsItsNeighbours)
{
    auto temp = AppPaths::tempFolder();
    // Read with stat directly, because the test needs the exact permission bits.
    struct stat st {};
    ASSERT_EQ (::stat (temp.getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type and leaves the permissions: 0700 is full access for the owner
    // and none for group or others.
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    // JUCE's create() also makes the missing parent folder, so emptying has to deal with a folder
    // that is itself not empty.
    temp.getChildFile ("a/b.txt").create();
    // Placed beside the temp folder, not in it, to catch an emptying that reaches one level too
    // high.
    auto neighbour = temp.getParentDirectory().getChildFile ("sentinel.txt");
    neighbour.replaceWithText ("keep");

    AppPaths::emptyTempFolder();
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (neighbour.existsAsFile());
}

TEST_F (PathsTest, AFolderThatIsALinkIsNotTrustedAsPrivate)
{
    auto target = home / "elsewhere";
    target.createDirectory();
    auto link = home / "link";
    // The link leads to a real folder, so a check that follows links would accept it; the refusal
    // has to come from looking at the link itself.
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    EXPECT_FALSE (AppPaths::ensurePrivateFolder (link));
}

TEST (NetworkTest, LoopbackOnlyConfinesEveryDestination)
{
    // The switch takes 1 to force loopback, 0 to force it off and -1 to go back to the environment
    // variable.
    Network::setLoopbackOnlyForTesting (1);
    EXPECT_EQ (Network::broadcastAddresses(), juce::StringArray ({ "127.0.0.1" }));
    EXPECT_EQ (Network::discoveryDestination ("192.168.1.255"), "127.0.0.1");
    // An address that is already in the loopback range is kept as it is and not replaced by
    // 127.0.0.1.
    EXPECT_EQ (Network::discoveryDestination ("127.0.0.5"), "127.0.0.5");
    EXPECT_EQ (Network::localAddresses(), juce::StringArray ({ "127.0.0.1" }));

    Network::setLoopbackOnlyForTesting (0);
    EXPECT_EQ (Network::discoveryDestination ("10.1.2.255"), "10.1.2.255");
    EXPECT_FALSE (Network::broadcastAddresses().isEmpty());
    Network::setLoopbackOnlyForTesting (-1);
}

TEST (NetworkTest, EnvironmentSwitch)
{
    // A forced value would hide the environment, so it is lifted first. The variable is read
    // afresh at each change, and it is left at "1" when the test ends.
    Network::setLoopbackOnlyForTesting (-1);
    ::setenv ("VORLET_LOOPBACK_ONLY", "1", 1);
    EXPECT_TRUE (Network::loopbackOnly());
    ::setenv ("VORLET_LOOPBACK_ONLY", "0", 1);
    // The value counts, not the mere presence of the variable: "0" means off.
    EXPECT_FALSE (Network::loopbackOnly());
    ::setenv ("VORLET_LOOPBACK_ONLY", "1", 1);
}

TEST (NetworkTest, UnicastAddressesAndSubnetBroadcasts)
{
    struct Case { const char* text; bool unicast; const char* broadcast; };
    const Case cases[] = {
        { "192.168.1.20", true,  "192.168.1.255" },
        { "10.0.0.7",     true,  "10.0.0.255" },
        { "127.0.0.2",    true,  "127.0.0.255" },
        { " 10.0.0.7 ",   true,  "10.0.0.255" },
        { "0.0.0.0",      false, "0.0.0.255" },
        { "255.255.255.255", false, "255.255.255.255" },
        { "224.0.0.1",    false, "224.0.0.255" },
        { "239.255.1.1",  false, "239.255.1.255" },
        { "240.0.0.1",    true,  "240.0.0.255" },
        { "192.168.1.300", false, "" },
        { "10.0.0",       false, "" },
        { "10..0.1",      false, "" },
        { "1.2.3.4.",     false, "" },
        { "-1.2.3.4",     false, "" },
        { "0001.2.3.4",   false, "" },
        { "phone.local",  false, "" },
        { "",             false, "" },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (Network::isUnicastIPv4 (c.text), c.unicast) << c.text;
        EXPECT_EQ (Network::subnetBroadcastOf (c.text), juce::String (c.broadcast)) << c.text;
    }
}

TEST (NetworkTest, InjectedAddressesAndRecordedSendsStayOnLoopback)
{
    Network::setLoopbackOnlyForTesting (1);
    // Injected addresses are returned as given even in loopback mode; only the destinations of
    // sends are confined.
    Network::setLocalAddressesForTesting ({ "192.168.1.20", "10.0.0.7" });
    EXPECT_EQ (Network::localAddresses(), juce::StringArray ({ "192.168.1.20", "10.0.0.7" }));

    juce::DatagramSocket receiver;
    // Port 0 lets the system choose a free port, which is then read back, so parallel runs do not
    // collide on a fixed number.
    ASSERT_TRUE (receiver.bindToPort (0, "127.0.0.1"));
    const int port = receiver.getBoundPort();

    std::mutex lock;
    std::vector<std::pair<juce::String, int>> sends;
    // The observer refers to local variables, so it is removed below before they go out of scope.
    Network::setSendObserverForTesting ([&] (const juce::String& host, int p, const juce::MemoryBlock& data)
    {
        std::lock_guard<std::mutex> l (lock);
        sends.emplace_back (host + ":" + data.toString(), p);
    });

    EXPECT_TRUE (Network::sendDatagram ("192.168.1.255", port, "hello", 5));
    // Port 0 is not a usable destination, so the send is reported as failed.
    EXPECT_FALSE (Network::sendDatagram ("192.168.1.255", 0, "x", 1));

    char buffer[16] = {};
    ASSERT_EQ (receiver.waitUntilReady (true, 5000), 1);
    juce::String sender;
    int senderPort = 0;
    EXPECT_EQ (receiver.read (buffer, sizeof (buffer), false, sender, senderPort), 5);
    EXPECT_EQ (juce::String (buffer, 5), "hello");
    EXPECT_EQ (sender, "127.0.0.1");

    {
        std::lock_guard<std::mutex> l (lock);
        // The observer hears of both attempts, the failed one included.
        ASSERT_EQ (sends.size(), 2u);
        // It is told the destination the caller asked for, not the loopback address the datagram
        // really went to.
        EXPECT_EQ (sends[0].first, "192.168.1.255:hello");
        EXPECT_EQ (sends[0].second, port);
    }

    Network::setSendObserverForTesting ({});
    Network::setLocalAddressesForTesting ({});
    // An empty list removes the injection, and the loopback answer is back.
    EXPECT_EQ (Network::localAddresses(), juce::StringArray ({ "127.0.0.1" }));
    Network::setLoopbackOnlyForTesting (-1);
}

// Writers racing for one new name: exactly one gets it, whole; the others are told it is
// taken and leave nothing behind. A name held by anything, a dangling link too, is taken.
TEST (NewFileTest, OfWritersRacingForOneNameExactlyOneGetsItAndNothingIsReplaced)
{
    test::TempFolder folder;
    const auto target = folder / "copy.vorlet";

    constexpr int numWriters = 8;
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    // Sized in advance, with one slot for each writer: the threads write to different elements and
    // the vector never grows, so no lock is needed.
    std::vector<NewFileResult> results (numWriters, NewFileResult::failed);
    std::vector<std::thread> writers;
    for (int i = 0; i < numWriters; ++i)
    {
        writers.emplace_back ([&, i]
        {
            // Each writer has its own letter, 65536 times, so a mixture of two writers or a
            // partial file would differ from the winner's text.
            const std::string content (1 << 16, (char) ('a' + i));
            {
                std::unique_lock<std::mutex> l (lock);
                // The predicate also lets a writer through that reaches the gate after notify_all,
                // which would otherwise wait for ever.
                go.wait (l, [&] { return started; });
            }
            juce::String failure;
            results[(size_t) i] = createNewFile (target, content.data(), content.size(), failure);
        });
    }
    {
        std::lock_guard<std::mutex> l (lock);
        started = true;
    }
    go.notify_all();
    // Joining makes the results safe to read without the lock and ensures that no writer is still
    // tidying up when the folder is counted.
    for (auto& w : writers)
        w.join();

    int created = 0, taken = 0, winner = -1;
    for (int i = 0; i < numWriters; ++i)
    {
        created += results[(size_t) i] == NewFileResult::created ? 1 : 0;
        taken += results[(size_t) i] == NewFileResult::taken ? 1 : 0;
        if (results[(size_t) i] == NewFileResult::created)
            winner = i;
    }
    ASSERT_EQ (created, 1);
    EXPECT_EQ (taken, numWriters - 1);
    EXPECT_EQ (target.loadFileAsString(), juce::String (std::string (1 << 16, (char) ('a' + winner))));
    // Counted without and then with hidden files: a leftover temporary, whose name starts with a
    // dot, would show only in the second count.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "temporary files left";

    // A dangling link is taken, and stays a dangling link; a missing folder fails with why.
    const auto link = folder / "link.vorlet";
    // The link points to a name that does not exist, so a check that follows it would wrongly find
    // the name free.
    ASSERT_TRUE (folder.get().getChildFile ("nowhere").createSymbolicLink (link, true));
    juce::String failure;
    EXPECT_EQ (createNewFile (link, "x", 1, failure), NewFileResult::taken);
    // A taken name is an ordinary outcome and carries no failure text; only a real failure gives
    // one.
    EXPECT_TRUE (failure.isEmpty());
    // Nothing was written through the link, which would have created its target.
    EXPECT_FALSE (folder.get().getChildFile ("nowhere").exists());

    EXPECT_EQ (createNewFile ((folder / "missing").getChildFile ("a.vorlet"), "x", 1, failure), NewFileResult::failed);
    EXPECT_TRUE (failure.contains ("missing")) << failure;
}

// Names the program makes from a project's name are cut to the file system's bound:
// between characters, never inside one's bytes nor between a letter and its marks.
TEST (FileNameTest, ANameIsCutToItsByteBoundBetweenCharacters)
{
    const auto repeat = [] (const juce::String& s, int n) { return juce::String::repeatedString (s, n); };
    const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe5\xb1\x95"));                   // 3 bytes
    const auto accented = juce::String (juce::CharPointer_UTF8 ("e\xcc\x81"));                 // e + combining acute: 3 bytes
    const auto family = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"));   // woman ZWJ girl: 11 bytes
    const auto emoji = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9"));             // 4 bytes

    struct Case { const char* name; juce::String text; int maxBytes; juce::String expected; };
    // Worked through: 85 three-byte characters fill 255 exactly, while at 254 only 84 fit (252
    // bytes). Of the four-byte ones 63 fit, again 252. "ab" and two joined emoji take 2 + 22 = 24
    // bytes, and a third would make 35, over 30. With 5 bytes for one joined emoji of 11 no whole
    // group fits, so it is cut between its characters: the first takes 4 bytes, and the 3-byte
    // joiner would exceed the bound.
    const Case cases[] = {
        { "fits",                     "show", 255, "show" },
        { "exactly the bound",        repeat ("a", 255), 255, repeat ("a", 255) },
        { "ASCII",                    repeat ("a", 300), 255, repeat ("a", 255) },
        { "CJK",                      repeat (cjk, 100), 255, repeat (cjk, 85) },
        { "CJK, bound inside one",    repeat (cjk, 100), 254, repeat (cjk, 84) },
        { "four-byte characters",     repeat (emoji, 70), 255, repeat (emoji, 63) },
        { "a letter and its mark",    repeat (accented, 100), 254, repeat (accented, 84) },
        { "a joined emoji",           "ab" + repeat (family, 3), 30, "ab" + repeat (family, 2) },
        { "one group over the bound", family, 5, juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x91\xa9")) },
        { "no room",                  "show", 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = leadingPartWithinBytes (c.text, c.maxBytes);
        EXPECT_TRUE (cut == c.expected) << cut.length() << " characters";
        EXPECT_LE ((int) cut.getNumBytesAsUTF8(), juce::jmax (0, c.maxBytes));
        EXPECT_TRUE (c.text.startsWith (cut));
        // Decoding the bytes again has to give the same text, which a cut inside a multi-byte
        // character would not.
        EXPECT_TRUE (juce::String::fromUTF8 (cut.toRawUTF8(), (int) cut.getNumBytesAsUTF8()) == cut) << "whole characters";
    }
}

// A file whose name takes the whole bound is written new and replaced like any other: its
// temporary file's name fits too, and a leftover of its own interrupted write is removed,
// while one of another long name of the same start stays.
TEST (NewFileTest, ANameOfTheFullBoundIsWrittenAndReplacedAndItsLeftoversRemoved)
{
    test::TempFolder folder;
    const auto cjk = juce::String (juce::CharPointer_UTF8 ("\xe5\xb1\x95"));
    // The names differ only in the letter after 82 identical characters, so temporary names made
    // from a shortened start alone would be the same for both.
    const auto name = juce::String::repeatedString (cjk, 82) + "a.vorlet";    // 246 + 1 + 7 bytes
    const auto other = juce::String::repeatedString (cjk, 82) + "b.vorlet";
    // The name has 254 bytes, one below the limit, so simply adding a dot, a random part and an
    // extension would not fit.
    ASSERT_EQ ((int) name.getNumBytesAsUTF8(), maxFileNameBytes - 1);
    const auto target = folder / name;

    juce::String failure;
    ASSERT_EQ (createNewFile (target, "one", 3, failure), NewFileResult::created) << failure;

    // The next write's temporary name, and a leftover of each name beside it.
    juce::StringArray temporaries;
    // Set only after the target was first created, so it sees exactly the two writes that follow.
    // Copying the temporary file under a sibling name imitates a write that was interrupted.
    setFileReplacementHookForTesting ([&] (const juce::File& temporary)
    {
        // ".<stem>." and a random part of 12 and ".tmp": the same stem, another random part.
        temporaries.add (temporary.getFileName());
        const auto stem = temporary.getFileName().dropLastCharacters (12 + 4);
        temporary.copyFileTo (temporary.getSiblingFile (stem + "zzzzzzzzzzzz.tmp"));
    });
    // Declared after the list the hook refers to, so it is destroyed first; it also removes the
    // hook when an ASSERT leaves the test early.
    const test::ScopeExit removeHook ([] { setFileReplacementHookForTesting (nullptr); });
    ASSERT_TRUE (createNewFile (folder / other, "x", 1, failure) == NewFileResult::created) << failure;
    const auto leftovers = folder.get().findChildFiles (juce::File::findFiles, false, ".*.tmp");
    // The write of the other name has left its imitation behind, and its own temporary file is
    // gone.
    ASSERT_EQ (leftovers.size(), 1);
    const auto leftoverOfOther = leftovers[0];

    // During this write the hook plants a leftover for the target too, which the same write then
    // has to clear away.
    ASSERT_TRUE (replaceFileContent (target, "two", 3, failure)) << failure;
    EXPECT_EQ (target.loadFileAsString(), "two");

    ASSERT_EQ (temporaries.size(), 2);
    for (const auto& t : temporaries)
    {
        EXPECT_LE ((int) t.getNumBytesAsUTF8(), maxFileNameBytes) << t;
        // Sixty characters are 180 bytes of the real name, so the temporary file can still be
        // recognised by its start.
        EXPECT_TRUE (t.startsWith ("." + juce::String::repeatedString (cjk, 60))) << t;
    }
    // Without the last 16 characters only the stems remain, and they must differ although both
    // names start alike. That difference is what lets one name's leftovers be removed without
    // touching the other's.
    EXPECT_NE (temporaries[0].dropLastCharacters (16), temporaries[1].dropLastCharacters (16)) << "each name's own stem";

    // The target's leftover went with its write; the other name's stays.
    const auto left = folder.get().findChildFiles (juce::File::findFiles, false, ".*.tmp");
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0], leftoverOfOther);
}
