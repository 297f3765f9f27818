/*
 * Runs PexaGlove and VantorDeviceManager against fake sensor modules that announce themselves over
 * UDP or sit on a pseudo-terminal, and against a recorded file. A glove whose node has a serial
 * number looks for that module as soon as it is made; one without waits for a call to connect or
 * connectToDevice. Stream data goes from the connection's callbacks to the glove's handlers and
 * through device jobs to the recorder, so tests pump the message loop and then wait for the jobs
 * before comparing. Commands go the other way and are checked as the exact lines that the module
 * received.
 */
#include "GloveTestFixture.h"
#include "SensorModuleSupport.h"

#include "devices/DeviceFactory.h"
#include "gloves/PexaGlove.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/ChildProcess.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"
#include "vantor/VantorTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace vorlet::test;

namespace
{
    const std::string serial = "PG-0042";

    // The connection type is always stored, the serial number only when one is given. Passing a
    // serial number therefore also makes the glove start connecting when it is created.
    juce::ValueTree pexaNode (int hand, const juce::String& serialNumber = {}, int connectionType = 1)
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
        node.setProperty ("Hand", hand, nullptr);
        if (serialNumber.isNotEmpty())
            node.setProperty ("SerialNumber", serialNumber, nullptr);
        node.setProperty ("VantorConnectionType", connectionType, nullptr);
        return node;
    }

    /** The serial-accessory text as a module sends it (binary form, any bytes). */
    vantor::test::Bytes accessoryLine (const std::string& text)
    {
        // In the binary form the text's length and bytes are free, so a newline inside it, as in
        // the button's "1\n", is carried as data and does not end the line.
        return vantor::test::stuff (vantor::test::binaryTextLine ('S' | 0x80, 1, vantor::test::bytesOf (text)));
    }

    /** A 56-character flex line: a..h are 0.1 .. 0.8 */
    const std::string flexLine = "0.10000,0.2000,0.3000,0.4000,0.5000,0.6000,0.7000,0.8000";

    // Fixture for the glove and its discoverer: each test gets its own announcement port and a
    // fresh discoverer, which have to be set up and taken down in a fixed order.
    class PexaGloveTest : public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            // Must exist before the discoverer is created on the next line, so that it listens for
            // announcements on the test's port.
            ports = std::make_unique<AnnouncementPortForTest>();
            discoverer = VantorDeviceManager::getInstance();
            DeviceDiscoveryComponent::registerAsDeviceChooser();   // as the interface does at start-up
        }

        void TearDown() override
        {
            GloveTest::TearDown();   // the device manager deletes the discoverer
            // Released only now, because the discoverer was using the port until the line above.
            ports.reset();
        }

        // The fixture's list keeps the glove as well, so a test that wants it destroyed must clear
        // gloves besides its own pointer.
        std::shared_ptr<PexaGlove> makeGlove (juce::ValueTree node)
        {
            return listGlove (std::make_shared<PexaGlove> (node));
        }

        bool waitForState (PexaGlove& g, int state, int timeoutMs = 10000)
        {
            return pumpUntil ([&] { return g.getConnectionState() == state; }, timeoutMs);
        }

        std::unique_ptr<AnnouncementPortForTest> ports;
        // Not owned here: the pointer is valid from SetUp until the device manager goes in
        // TearDown.
        VantorDeviceManager* discoverer = nullptr;
    };
}

//==============================================================================
TEST_F (PexaGloveTest, ConnectsByItsSerialNumberOverUdpAndStreamsItsInputs)
{
    // The module announces itself before the glove exists, and the glove then finds it by the
    // serial number alone; nothing tells it the port.
    AnnouncedUdpModule module ("Pexa Glove Left", serial, ports->port);
    auto g = makeGlove (pexaNode (0, serial, DiscoveredDevice::udp));

    EXPECT_EQ (g->getConnectionState(), Glove::connecting) << "a stored serial number connects by itself";
    ASSERT_TRUE (waitForState (*g, Glove::networkConnected));
    EXPECT_EQ ((int) g->getValueTree()["VantorConnectionType"], DiscoveredDevice::udp);

    // Identity quaternion: level and pointing forwards.
    recorder.clear();
    // The number after Q is not part of the rotation: the quaternion is the 1,0,0,0 that follows.
    module.module.send ("Q,5,1,0,0,0\n");
    // Forwards and Yaw may be recorded at different moments, so both are waited for before any
    // value is compared.
    ASSERT_TRUE (pumpUntil ([&] { return ! valuesOf ("Forwards").empty() && valuesOf ("Yaw").size() == 1; }));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Pitch"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Roll"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Yaw"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Forwards"), std::vector<float> { 1.0f });

    // A 56-character flex line lists the sensors 0, 2, 4, 6, 1, 3, 5, 7.
    ASSERT_EQ (flexLine.size(), 56u);
    // Length matters: the first number has 7 characters, the other seven have 6 each, and with 7
    // commas that makes 7 + 42 + 7 = 56.
    module.module.send (accessoryLine (flexLine));
    ASSERT_TRUE (pumpUntil ([&] { return ! valuesOf ("FlexAverage").empty(); }));
    ASSERT_TRUE (waitForDeviceJobs());
    // The numbers are spread over the sensors in the order above: the second, 0.2, belongs to
    // sensor 2 and the fifth, 0.5, to sensor 1.
    const float expected[8] = { 0.1f, 0.5f, 0.2f, 0.6f, 0.3f, 0.7f, 0.4f, 0.8f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (valuesOf (GloveIds::flexInputs()[(size_t) i].toString()), std::vector<float> { expected[i] }) << i;

    // Other lengths and part counts change nothing; a two-byte line is the button.
    recorder.clear();
    // One line of 57 characters and one of 56 without a comma, which is a single part. Each meets
    // one of the two conditions at most, so both must be dropped.
    module.module.send (accessoryLine (flexLine + "0"));
    module.module.send (accessoryLine (std::string (56, '1')));
    // Sent last on the same stream: when the button has been recorded, the two bad lines before it
    // have been dealt with, and an empty FlexAverage is then proof that they were ignored.
    module.module.send (accessoryLine ("1\n"));
    ASSERT_TRUE (pumpUntil ([&] { return ! valuesOf ("ButtonDown").empty(); }));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (valuesOf ("FlexAverage").empty());
    EXPECT_EQ (valuesOf ("ButtonDown"), std::vector<float> { 1.0f });
}

TEST_F (PexaGloveTest, AUsbModuleGivesStateTwoAlsoWhenStoredOnAnotherTransport)
{
    // The node says UDP, but the module with this serial number is on USB. The glove takes it
    // where it is found and stores the new type.
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove Right", serial });
    auto g = makeGlove (pexaNode (1, serial, DiscoveredDevice::udp));

    ASSERT_TRUE (waitForState (*g, Glove::usbConnected)) << "the Linux port name holds no \"usb\": the kind decides";
    EXPECT_EQ ((int) g->getValueTree()["VantorConnectionType"], DiscoveredDevice::usb);

    // The watcher: a fresh connection survives its first tick; silence then ends it.
    juce::int64 now = ConnectionWatcher::now();
    ConnectionWatcher::setClockForTesting ([&] { return now; });
    const ScopeExit restoreClock ([] { ConnectionWatcher::setClockForTesting ({}); });
    // Sets the start of the silence. The first tick is 4 s later and leaves the connection open;
    // the second, 10 s after the data, closes it. Each tick is called by hand at a known time.
    g->getConnectionWatcher().dataReceived();
    now += 4000;
    g->getConnectionWatcher().timerCallback();
    EXPECT_EQ (g->getConnectionState(), Glove::usbConnected);
    now += 6000;
    g->getConnectionWatcher().timerCallback();
    EXPECT_EQ (g->getConnectionState(), Glove::disconnected);
    EXPECT_FALSE (g->hasConnection());
    EXPECT_FALSE (g->getConnectionWatcher().reconnectPending) << "a USB glove is not reconnected";
}

TEST_F (PexaGloveTest, WithoutItsModuleTheGloveEndsDisconnected)
{
    auto g = makeGlove (pexaNode (0, "NOT-THERE"));
    EXPECT_EQ (g->getConnectionState(), Glove::connecting);
    // The glove looks for its module for a limited time and gives up by itself. The scan that it
    // started has to end with it, as checked below.
    ASSERT_TRUE (waitForState (*g, Glove::disconnected));
    EXPECT_EQ (g->getChooserWindow(), nullptr) << "no module of this hand is listed";
    EXPECT_FALSE (discoverer->isPortScannerRunning());

    auto fresh = makeGlove (pexaNode (0));
    // Time for an unwanted attempt to show itself: without a serial number there is nothing to
    // connect to.
    pump (100);
    EXPECT_EQ (fresh->getConnectionState(), Glove::disconnected);
    EXPECT_EQ (fresh->getChooserWindow(), nullptr) << "a new glove opens no chooser by itself";

    // Serial and unknown kinds cannot be opened.
    fresh->connectToDevice (std::make_shared<SerialDiscoveredDevice> ("x", "y", "/dev/null", 115200, false));
    EXPECT_EQ (fresh->getConnectionState(), Glove::disconnected);
    // The entry claims to be USB but is of the base class, which has no port name to open. The
    // result is null and not a connection that fails later.
    EXPECT_EQ (PexaGlove::createConnection (std::make_shared<DiscoveredDevice> ("x", "y", DiscoveredDevice::usb)), nullptr);

    // A UDP entry without an address opens to this machine.
    auto noAddress = std::make_shared<UDPDiscoveredDevice> ("x", "y", juce::IPAddress(), 9000, 9001);
    // Empties the list to make sure that the fallback is what gets used. An entry like this must
    // not lead to a read past the list's end.
    noAddress->addresses.clear();
    auto info = PexaGlove::createConnectionInfo (*noAddress);
    ASSERT_NE (info, nullptr);
    // Casting to a reference throws if the wrong kind of connection info was made, so the kind is
    // checked along with the address.
    EXPECT_STREQ (dynamic_cast<vantor::UdpConnectionInfo&> (*info).ip_address, "127.0.0.1");
}

TEST_F (PexaGloveTest, TheChooserIsFilteredByHandAndOpensOnce)
{
    AnnouncedUdpModule left ("Pexa Glove Left", "L-1", ports->port), right ("Pexa Glove Right", "R-1", ports->port);
    // Both modules must be listed before the chooser opens: with one alone, a missing filter could
    // go unnoticed.
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->getNumDevices() == 2; }));

    auto g = makeGlove (pexaNode (1));
    // No serial number is stored, so the glove cannot pick a module itself and opens the chooser.
    g->connect (false);
    auto* window = g->getChooserWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Available Pexa Gloves...");

    DeviceDiscoveryComponent* table = nullptr;
    // A std::function and not a plain lambda, because it has to call itself for each child. The
    // table may sit at any depth in the window.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* d = dynamic_cast<DeviceDiscoveryComponent*> (&c))
            table = d;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*window);
    ASSERT_NE (table, nullptr);
    // The filter follows from Hand 1. The same name with "Left" is on the network but must not
    // become a row.
    EXPECT_EQ (table->nameFilter.toStdString(), "Pexa Glove Right");
    // Refreshed on each pass, so the test does not depend on the table's own timing.
    ASSERT_TRUE (pumpUntil ([&] { table->refresh(); return table->getNumRows() == 1; }));
    EXPECT_EQ (table->getCellText (0, 4).toStdString(), "R-1");   // the serial-number column

    g->connect (false);
    EXPECT_EQ (g->getChooserWindow(), window) << "the open chooser comes to the front";

    // Picking the module connects to it; the chooser closes.
    table->connect (0);
    // The chooser closes after the choice, so neither table nor window may be used from here on.
    ASSERT_TRUE (waitForState (*g, Glove::networkConnected));
    // The chosen module's serial number is kept in the node, which had none before.
    EXPECT_EQ (g->getValueTree()["SerialNumber"].toString(), "R-1");
}

TEST_F (PexaGloveTest, CommandsReachTheModuleExactly)
{
    AnnouncedUdpModule module ("Pexa Glove Left", serial, ports->port);
    // Set before the glove is made, because the glove asks for the version on its own once it is
    // connected.
    module.module.setResponse ("firmware_version", R"({"firmware_version":"v1.2.9"})");
    auto g = makeGlove (pexaNode (0, serial));
    ASSERT_TRUE (waitForState (*g, Glove::networkConnected));
    // Until the reply is in, the answer is "not known" and not "no", so the test waits for a value
    // before looking at it.
    ASSERT_TRUE (pumpUntil ([&] { return g->isFirmwareUpdateAvailable().has_value(); }));
    EXPECT_EQ (g->isFirmwareUpdateAvailable(), std::optional<bool> (true)) << "v1.2.9 is older than the built-in firmware";

    ASSERT_TRUE (waitFor ([&] { return module.module.timesReceived ("ping") == 1; })) << "the ping after the open";
    // Lines sent by the connecting itself are counted here and cut off below. Waiting for the ping
    // first keeps it from landing among the five commands.
    const auto before = module.module.receivedLines().size();
    // The number is passed on as it is, without a range check: 14 and -3 both arrive unchanged.
    g->triggerVibrationMotor (14);
    g->triggerVibrationMotor (-3);
    // The module gets red, green and blue only: 0xFF12AB05 becomes #12AB05, with the leading FF
    // dropped.
    g->updateLedColour (juce::Colour (0xFF12AB05));
    g->updateLedColour (juce::Colour (0x0512AB05));   // little alpha keeps six digits
    g->setForwards();
    // One line for each of the five calls above.
    ASSERT_TRUE (module.module.waitForLines (before + 5));

    // These are raw strings, so \n is the two characters of a JSON escape. The text inside the
    // JSON ends with a newline; the line itself does not contain one.
    const std::vector<std::string> expected = {
        R"({"accessory":"14\n"})", R"({"accessory":"-3\n"})", R"({"led":"#12AB05"})", R"({"led":"#12AB05"})", R"({"heading":0})" };

    auto lines = module.module.receivedLines();
    std::vector<std::string> sent (lines.begin() + (long) before, lines.end());
    // Commands may overtake each other, so both lists are sorted and compared as sets with
    // repeats, which still shows a lost or doubled line.
    std::sort (sent.begin(), sent.end());
    auto sortedExpected = expected;
    std::sort (sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ (sent, sortedExpected) << "each sent on its own library thread";

    // jq reads each as one JSON object and writes it back unchanged.
    for (auto& line : expected)
        EXPECT_EQ (ChildProcess::run ({ "jq", "-nc", "--argjson", "x", line, "$x" }), line + "\n");

    // Versions: the built-in one and later ones need no update; texts that are no version give no answer.
    const std::pair<const char*, std::optional<bool>> versions[] = {
        { "v1.3.2", false }, { "v1.4.0", false }, { "1.2.0", true }, { "abc", std::nullopt }, { "", std::nullopt } };
    for (auto& v : versions)
    {
        // Replies are handed in directly, so no module has to be restarted for each version. The
        // order matters: "abc" comes after a version that did give an answer, so the old answer
        // must be cleared and not kept.
        g->applyVersionReplies ({ std::string (R"({"firmware_version":")") + v.first + "\"}" });
        EXPECT_EQ (g->isFirmwareUpdateAvailable(), v.second) << v.first;
    }

    // Self-test with a connection: all reply lines, on a library thread.
    std::atomic<bool> done { false };
    std::vector<std::string> replies;
    // The callback runs on another thread. It stores the replies before it sets the atomic flag,
    // so once the flag is seen the list is complete and can be read without a lock.
    g->performSelfTest ([&] (std::vector<std::string> r) { replies = std::move (r); done = true; });
    ASSERT_TRUE (waitFor ([&] { return done.load(); }));
    EXPECT_EQ (replies, std::vector<std::string> { R"({"test":null})" }) << "the fake module echoes";
}

TEST_F (PexaGloveTest, WithoutAConnectionCommandsSendNothingAndTheSelfTestAnswersAtOnce)
{
    auto g = makeGlove (pexaNode (0));
    // With no connection these three calls must simply return, without a crash or a wait.
    g->setForwards();
    g->triggerVibrationMotor (14);
    g->updateLedColour (juce::Colours::red);

    std::vector<std::string> replies;
    // The callback runs before the call returns, so the list is filled without any waiting and
    // needs no flag as in the connected case.
    g->performSelfTest ([&] (std::vector<std::string> r) { replies = std::move (r); });
    EXPECT_EQ (replies, std::vector<std::string> { "{ \"test\": { \"error\": \"Glove was not connected \"}}" });

    // The hand comes from the glove's own node and is known without a module. The firmware version
    // can only come from one and stays empty.
    auto& info = g->getDeviceVersions (true);
    EXPECT_EQ (info.hand, "Left");
    EXPECT_TRUE (info.firmwareVersion.isEmpty());
    EXPECT_EQ (g->isFirmwareUpdateAvailable(), std::nullopt);
    EXPECT_EQ (g->getExpectedVersions().firmwareVersion, "v1.3.2");

    // A line that is not JSON is skipped and the search goes on. A key that no line has gives "no
    // value", not an empty text.
    EXPECT_EQ (findResponseValue ({ "noise", R"({"firmware_version":"v1.2.0"})" }, "firmware_version"), juce::String ("v1.2.0"));
    EXPECT_EQ (findResponseValue ({ R"({"firmware_version":"v1.2.0"})" }, "hardware_version"), std::nullopt);
}

TEST_F (PexaGloveTest, ARecordedStreamDrivesTheInputs)
{
    // Never connected: the recording's callbacks are passed to its handlers below, just as a live
    // stream's would be.
    auto g = makeGlove (pexaNode (0));
    recorder.clear();

    TempFolder folder;
    const auto path = (folder / "recording.txt").getFullPathName().toStdString();
    {
        // Binary mode, because the flex line has bytes that must not be changed on the way. The
        // inner block closes the file, so all of it is written before the replay opens it.
        std::ofstream out (path, std::ios::binary);
        out << "Q,1,1,0,0,0\n";
        auto flex = accessoryLine (flexLine);
        out.write (reinterpret_cast<const char*> (flex.data()), (std::streamsize) flex.size());
        out << "B,3,50,4.1,0\n";
    }

    // The callbacks are named variables declared outside the replay's block, so they and the glove
    // outlive the connection that calls them.
    std::function<void (vantor::VANTOR_QuaternionMessage)> q = [&] (vantor::VANTOR_QuaternionMessage m) { g->handleQuaternion (m); };
    std::function<void (vantor::VANTOR_SerialAccessoryMessage)> s = [&] (vantor::VANTOR_SerialAccessoryMessage m) { g->handleSerialAccessory (m); };
    std::function<void (vantor::VANTOR_BatteryMessage)> b = [&] (vantor::VANTOR_BatteryMessage m) { g->handleBattery (m); };
    StatusRecorder status;
    g->addStatusListener (&status);
    // Declared after status, so it runs first and the glove never holds a listener that is already
    // gone.
    const ScopeExit unregister ([&] { g->removeStatusListener (&status); });
    {
        vantor::Connection replay (vantor::FileConnectionInfo { path });
        replay.addQuaternionCallback (q);
        replay.addSerialAccessoryCallback (s);
        replay.addBatteryCallback (b);
        ASSERT_EQ (replay.open(), vantor::VANTOR_ResultOk);
        // Flex values and status come by different ways, the recorder and the status listener, so
        // both are waited for. The replay must stay alive until then.
        ASSERT_TRUE (pumpUntil ([&] { return ! valuesOf ("FlexAverage").empty() && ! status.heard.empty(); }));
    }

    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Yaw"), std::vector<float> { 0.5f });
    // The value 0.4 is the fourth in the text, which the reordering gives to sensor 6.
    EXPECT_EQ (valuesOf ("IndexProximal"), std::vector<float> { 0.4f });
    EXPECT_NEAR ((float) status.valuesOf ("BatteryPercentage").at (0), 1.0f, 1e-6f);
}

TEST_F (PexaGloveTest, ADestroyedGloveIsNotCalledByItsStreamOrCommands)
{
    AnnouncedUdpModule module ("Pexa Glove Left", serial, ports->port);
    module.module.ignoreFirst ("test", 10);   // the self-test stays in flight
    auto g = makeGlove (pexaNode (0, serial));
    ASSERT_TRUE (waitForState (*g, Glove::networkConnected));

    std::atomic<bool> streaming { true };
    // Sends without a pause, so data is very likely on its way at whatever moment the glove is
    // destroyed.
    std::thread stream ([&]
    {
        while (streaming)
        {
            module.module.send ("Q,1,0.7071,0,0.7071,0\n");
            module.module.send (accessoryLine (flexLine));
        }
    });

    // Holding the connection here means that it goes on receiving after the glove is gone.
    // Callbacks that still pointed to the glove would then be called on a dead object.
    auto keep = g->getConnection();   // a command sender still holding the link
    g->performSelfTest ([] (std::vector<std::string>) {});
    pump (200);

    // Taken now, because the manager needs it after the last local pointer to the glove is gone.
    const int id = g->getUniqueId();
    gloves.clear();
    // Done by hand, on the device thread and while the id can still be looked up: with gloves
    // cleared, the test no longer has the glove in the fixture's list.
    runOnDeviceThread ([&] { manager->getDeviceWithId (id)->removeListenerFromAllInputs (&recorder); });
    std::weak_ptr<PexaGlove> weak = g;
    g.reset();
    // The manager's reference is the last one. If the pending self-test or the held connection
    // kept the glove alive, the weak pointer would not have expired.
    manager->destroyDevice (id);
    EXPECT_TRUE (weak.expired());

    pump (300);   // the stream goes on into a connection nobody reads
    // The connection is closed while the module is still sending, and only afterwards is the
    // stream stopped. The thread must be joined before the module it uses is destroyed.
    keep.reset();
    streaming = false;
    stream.join();
}

//==============================================================================
TEST_F (PexaGloveTest, DiscoveryListsUsbAndNetworkEntriesSortedIgnoringCase)
{
    EXPECT_FALSE (discoverer->hasScanned());
    EXPECT_TRUE (discoverer->devices.empty());

    // SN-1 is present twice, by USB and by network. Entries are told apart by serial number and
    // kind together, so four entries are expected from three serial numbers.
    FakeSensorModule usb (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "alpha glove", "SN-1" });
    AnnouncedUdpModule udp ("alpha glove", "SN-1", ports->port), other ("Beta glove", "SN-2", ports->port),
                       third ("Alpha glove", "SN-3", ports->port);

    discoverer->beginPortScanner();
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->devices.size() == 4; }, 10000));
    EXPECT_TRUE (discoverer->hasScanned());

    juce::StringArray order;
    for (auto& d : discoverer->devices)
        order.add (d->name + "/" + d->identifier + "/" + juce::String (d->connectionType));
    // Names equal but for case keep the order in which they were heard.
    ASSERT_EQ (order.size(), 4);
    // The last figure is the kind: 2 for USB, 4 for UDP. Ignoring case, "Beta" sorts after the
    // three alphas, so its place is certain.
    EXPECT_EQ (order[3], "Beta glove/SN-2/4");
    // The three alphas depend on which was heard first, so they are sorted again here, now with
    // case: capital A comes before small a, and /2 before /4.
    order.removeRange (3, 1);
    order.sort (false);
    EXPECT_EQ (order.joinIntoString (",").toStdString(), "Alpha glove/SN-3/4,alpha glove/SN-1/2,alpha glove/SN-1/4");
    EXPECT_EQ (discoverer->getDevices ("", DiscoveredDevice::usb).size(), 1u);
    EXPECT_EQ (discoverer->getDevices ("", DiscoveredDevice::udp).size(), 3u);
    EXPECT_NE (discoverer->findDevice ("SN-1", DiscoveredDevice::usb), nullptr);
    EXPECT_NE (discoverer->findDevice ("SN-1", DiscoveredDevice::udp), nullptr);

    auto* entry = dynamic_cast<UDPDiscoveredDevice*> (discoverer->findDevice ("SN-2", DiscoveredDevice::udp).get());
    ASSERT_NE (entry, nullptr);
    // The glove will send to the port where the module listens and receive on the one named in the
    // announcement. Mixing them up would give a connection without data.
    EXPECT_EQ (entry->sendPort, other.module.port());
    EXPECT_EQ (entry->receivePort, other.streamPort);
    EXPECT_EQ (entry->signalStrength, -50);

    // Of two announcements in one tick, the last queued gives the signal and battery.
    LoopbackSender sender;
    sender.send (announcementText ("Gamma glove", "SN-4", 9000, 9001, -40, 50), ports->port);
    sender.send (announcementText ("Gamma glove", "SN-4", 9000, 9001, -61, 33), ports->port);
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto e = discoverer->findDevice ("SN-4", DiscoveredDevice::udp);
        return e != nullptr && e->signalStrength == -61 && e->batteryLevel == 33.0f;
    }));

    discoverer->stopScanning();
    // USB entries go when scanning stops. Network entries stay, because they come from
    // announcements: the first three and SN-4 make four.
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->getDevices ("", DiscoveredDevice::usb).empty(); }));
    EXPECT_EQ (discoverer->getDevices ("", DiscoveredDevice::udp).size(), 4u);
}

TEST_F (PexaGloveTest, SpoofedAnnouncementsAreDropped)
{
    TempFolder folder;
    auto announceWithSocat = [&] (const std::string& ip, const std::string& sn)
    {
        auto file = folder / ("a" + juce::String (sn) + ".json");
        file.replaceWithText (announcementText ("Pexa Glove Left", sn, 9000, 9001, -50, 80, ip));
        ChildProcess::run ({ "socat", "-u", "OPEN:" + file.getFullPathName().toStdString(),
                             "UDP-SENDTO:127.0.0.1:" + std::to_string (ports->port) });
    };

    // Several rounds put the false announcements both before and after the genuine one. REAL is
    // repeated too and must still give a single entry.
    for (int i = 0; i < 3; ++i)
    {
        announceWithSocat ("127.0.0.2", "SPOOF");    // not the sender's address
        announceWithSocat ("300.0.0.1", "BAD");      // no address at all
        announceWithSocat ("127.0.0.1", "REAL");
        pump (100);
    }

    ASSERT_TRUE (pumpUntil ([&] { return discoverer->findDevice ("REAL", DiscoveredDevice::udp) != nullptr; }));
    // Extra time, so that a false entry which is only slow to appear would be counted.
    pump (300);
    EXPECT_EQ (discoverer->devices.size(), 1u);
}

TEST_F (PexaGloveTest, AnOpenChooserKeepsItsUsbRowsThroughADelayedConnect)
{
    // A right glove's module: the left glove below opens no chooser of its own.
    FakeSensorModule usb (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove Right", "SN-U" });

    // Does nothing when a row is chosen: the chooser is here only because an open one keeps the
    // scan going.
    struct NoClient : DeviceConnectionClient { void connectToDevice (std::shared_ptr<DiscoveredDevice>) override {} } client;
    auto chooser = std::make_unique<DeviceDiscoveryComponent> (client, *discoverer, "", "", 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return discoverer->findDevice ("SN-U", DiscoveredDevice::usb) != nullptr; }, 10000));

    // This glove starts a scan of its own for a module that does not exist, beside the one that
    // the chooser needs.
    auto g = makeGlove (pexaNode (0, "NOT-THERE"));
    ASSERT_TRUE (waitForState (*g, Glove::disconnected));   // its 2 s scan ended

    // Giving up ends the glove's own use of the scanner, not the chooser's. If the scan stopped
    // here, the USB row would go, as the stop does to USB entries in the discovery test.
    EXPECT_TRUE (discoverer->isPortScannerRunning());
    // Leaves time for a late stop or a clearing of the list to show before the entry is looked up
    // again.
    pump (600);
    EXPECT_NE (discoverer->findDevice ("SN-U", DiscoveredDevice::usb), nullptr);

    // The chooser was the last user, so the scanner must stop with it and not go on probing ports.
    chooser.reset();
    EXPECT_FALSE (discoverer->isPortScannerRunning());
}
