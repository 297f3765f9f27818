// The built program as a user runs it, under the test's X display: started with a
// project file, driven with oscsend, watched with oscdump, ended with Ctrl+Q.

#include "support/TestSupport.h"
#include "support/ChildProcess.h"
#include "support/Leftovers.h"
#include "support/PrivateDisplay.h"

#include "app/ApplicationSettings.h"
#include "app/ProjectFiles.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscOutputDevice.h"
#include "model/InputCombination.h"
#include "model/Scene.h"
#include "platform/AppPaths.h"

#include <chrono>
#include <cstdlib>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    /** A project: an OSC interface listening on `receivePort` with the input "/fader"
        (first argument), and one scene in which a mapping input on that input is corded
        to a mapping output with an OSC output to 127.0.0.1:`sendPort`. */
    juce::ValueTree faderProject (int receivePort, int sendPort)
    {
        constexpr int deviceId = 5001;

        juce::ValueTree fader (OscInterfaceIds::OSCINPUT);
        fader.setProperty (OscInterfaceIds::addressPattern, "/fader", nullptr)
             .setProperty (OscInterfaceIds::argument, 0, nullptr)
             .setProperty (OscInterfaceIds::identifier, "fader", nullptr);
        juce::ValueTree set (OscInterfaceIds::OSCINPUTSET);
        set.appendChild (fader, nullptr);

        juce::ValueTree device ("DEVICE");
        device.setProperty ("DeviceType", DeviceTypes::oscInterface, nullptr)
              .setProperty ("DeviceUniqueId", deviceId, nullptr)
              .setProperty (OscInterfaceIds::receivePort, receivePort, nullptr);
        device.appendChild (set, nullptr);

        juce::ValueTree devices ("DEVICEMANGER");
        devices.appendChild (device, nullptr);

        juce::ValueTree input ("MAPPINGINPUT", { { "UniqueId", 101 } });
        juce::ValueTree combination ("INPUTCOMBINATION");
        input.appendChild (combination, nullptr);
        InputCombination::addDeviceInput (combination, deviceId, "fader", InputKind::movement);

        juce::ValueTree oscOutput (OutputDeviceIds::OSCOUTPUT);
        oscOutput.setProperty (OscOutputIds::addressPattern, "/mapped $", nullptr)
                 .setProperty (OscOutputIds::ipAddress, "127.0.0.1", nullptr)
                 .setProperty (OscOutputIds::sendPort, sendPort, nullptr)
                 .setProperty (OscOutputIds::oscOutputType, OscOutputIds::ownTarget, nullptr);
        juce::ValueTree output ("MAPPINGOUTPUT", { { "UniqueId", 202 } });
        output.appendChild (oscOutput, nullptr);

        juce::ValueTree scene ("SCENE", { { "Title", "Scene 1" }, { "IsStartUpScene", true } });
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST" })
            scene.appendChild (juce::ValueTree (list), nullptr);
        scene.getChildWithName ("MAPPINGINPUTLIST").appendChild (input, nullptr);
        scene.getChildWithName ("MAPPINGOUTPUTLIST").appendChild (output, nullptr);
        Scene::connectNodes (scene, 101, 202, 0, 0, nullptr);

        juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", "Show" }, { "CurrentScene", 0 } });
        arrangement.appendChild (scene, nullptr);
        juce::ValueTree arrangements ("ARRANGEMENTMANAGER");
        arrangements.appendChild (arrangement, nullptr);

        juce::ValueTree root ("VORLET", { { "version", "2.0.3" } });
        root.appendChild (devices, nullptr);
        root.appendChild (arrangements, nullptr);
        return root;
    }

    class ProgramTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();

            // A home in which the agreement and the crash-report question were answered:
            // the program's home, set before the settings are written into it.
            environment.set ("VORLET_HOME", home.get().getFullPathName().toStdString());
            {
                ApplicationSettings settings;
                settings.setValue (SettingsKeys::AgreedToEULA, true);
                settings.setValue (SettingsKeys::ConsentToCrashReports, 1);
                settings.setValue (SettingsKeys::ShowWelcomeWindowOnStartup, false);
            }

            environment.set ("VORLET_LOOPBACK_ONLY", "1");
            environment.set ("JUCE_DEBUG_XERRORS", "0");
        }

        void TearDown() override
        {
            // Writing the project file asked the device manager (of this process) for its devices.
            if (DeviceManager::getInstanceWithoutCreating() != nullptr)
                DeviceManager::deleteInstance();
            VorletTest::TearDown();
        }

        ScopedEnvironment environment;
    };
}

TEST_F (ProgramTest, OscsendThroughTheProgramReachesOscdumpAndCtrlQEndsItCleanly)
{
    // The program's window and xdotool share an X server that no other test uses.
    PrivateDisplay display;
    ASSERT_FALSE (display.name().empty()) << "Xvfb did not start";
    environment.set ("DISPLAY", display.name());

    const int receivePort = freeUdpPort();
    const int dumpPort = freeUdpPort();
    const auto projectFile = home / "fader show.vorlet";
    ASSERT_TRUE (saveProjectToFile (faderProject (receivePort, dumpPort), projectFile, false));

    ChildProcess dump;
    ASSERT_TRUE (dump.start ({ "timeout", "60", "oscdump", "-L", std::to_string (dumpPort) }));

    ChildProcess program;
    ASSERT_TRUE (program.start ({ VORLET_PROGRAM, projectFile.getFullPathName().toStdString() }, true));

    // Until the program listens, values sent to it are lost: send until one comes out.
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    for (int attempt = 0; shown.find ("/mapped f 63.500000") == std::string::npos
                          && std::chrono::steady_clock::now() < end; ++attempt)
    {
        ChildProcess::run ({ "oscsend", "localhost", std::to_string (receivePort), "/fader", "f",
                             attempt % 2 == 0 ? "0.5" : "0.25" });
        dump.read (shown, 100);
    }
    dump.kill();
    EXPECT_NE (shown.find ("/mapped f 63.500000"), std::string::npos) << shown;

    // The main window's title carries no unsaved mark: a project that was only opened and
    // played has no changes to ask about. Ctrl+Q in it: the quit command, no question,
    // status 0.
    const auto keys = ChildProcess::run ({ "timeout", "20", "xdotool", "search", "--sync", "--name", "^Vorlet$",
                                           "windowfocus", "key", "ctrl+q" }, 25000);
    std::string output;
    EXPECT_EQ (program.finish (output, 30000), 0) << output << "\nxdotool: " << keys;
}
