#include "support/TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Network.h"

#include <sys/stat.h>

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
