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
    struct stat st {};
    ASSERT_EQ (::stat (temp.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    temp.getChildFile ("a/b.txt").create();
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
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    EXPECT_FALSE (AppPaths::ensurePrivateFolder (link));
}

TEST (NetworkTest, LoopbackOnlyConfinesEveryDestination)
{
    Network::setLoopbackOnlyForTesting (1);
    EXPECT_EQ (Network::broadcastAddresses(), juce::StringArray ({ "127.0.0.1" }));
    EXPECT_EQ (Network::discoveryDestination ("192.168.1.255"), "127.0.0.1");
    EXPECT_EQ (Network::discoveryDestination ("127.0.0.5"), "127.0.0.5");
    EXPECT_EQ (Network::localAddresses(), juce::StringArray ({ "127.0.0.1" }));

    Network::setLoopbackOnlyForTesting (0);
    EXPECT_EQ (Network::discoveryDestination ("10.1.2.255"), "10.1.2.255");
    EXPECT_FALSE (Network::broadcastAddresses().isEmpty());
    Network::setLoopbackOnlyForTesting (-1);
}

TEST (NetworkTest, EnvironmentSwitch)
{
    Network::setLoopbackOnlyForTesting (-1);
    ::setenv ("VORLET_LOOPBACK_ONLY", "1", 1);
    EXPECT_TRUE (Network::loopbackOnly());
    ::setenv ("VORLET_LOOPBACK_ONLY", "0", 1);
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
    Network::setLocalAddressesForTesting ({ "192.168.1.20", "10.0.0.7" });
    EXPECT_EQ (Network::localAddresses(), juce::StringArray ({ "192.168.1.20", "10.0.0.7" }));

    juce::DatagramSocket receiver;
    ASSERT_TRUE (receiver.bindToPort (0, "127.0.0.1"));
    const int port = receiver.getBoundPort();

    std::mutex lock;
    std::vector<std::pair<juce::String, int>> sends;
    Network::setSendObserverForTesting ([&] (const juce::String& host, int p, const juce::MemoryBlock& data)
    {
        std::lock_guard<std::mutex> l (lock);
        sends.emplace_back (host + ":" + data.toString(), p);
    });

    EXPECT_TRUE (Network::sendDatagram ("192.168.1.255", port, "hello", 5));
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
        ASSERT_EQ (sends.size(), 2u);
        EXPECT_EQ (sends[0].first, "192.168.1.255:hello");
        EXPECT_EQ (sends[0].second, port);
    }

    Network::setSendObserverForTesting ({});
    Network::setLocalAddressesForTesting ({});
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
    std::vector<NewFileResult> results (numWriters, NewFileResult::failed);
    std::vector<std::thread> writers;
    for (int i = 0; i < numWriters; ++i)
    {
        writers.emplace_back ([&, i]
        {
            const std::string content (1 << 16, (char) ('a' + i));
            {
                std::unique_lock<std::mutex> l (lock);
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
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "temporary files left";

    // A dangling link is taken, and stays a dangling link; a missing folder fails with why.
    const auto link = folder / "link.vorlet";
    ASSERT_TRUE (folder.get().getChildFile ("nowhere").createSymbolicLink (link, true));
    juce::String failure;
    EXPECT_EQ (createNewFile (link, "x", 1, failure), NewFileResult::taken);
    EXPECT_TRUE (failure.isEmpty());
    EXPECT_FALSE (folder.get().getChildFile ("nowhere").exists());

    EXPECT_EQ (createNewFile ((folder / "missing").getChildFile ("a.vorlet"), "x", 1, failure), NewFileResult::failed);
    EXPECT_TRUE (failure.contains ("missing")) << failure;
}
