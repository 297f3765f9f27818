#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/Spectacles.h"
#include "platform/WebSocketClient.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace vorlet::test;
using SpectaclesProtocol::read;

namespace
{
    float inputValue (Device& d, const juce::String& id)
    {
        auto index = d.getInputIndex (juce::Identifier (id));
        return index >= 0 ? d.getInput (index)->value.load() : -999.0f;
    }

    juce::String uri (int port)   { return "ws://127.0.0.1:" + juce::String (port) + "/"; }

    /** A glasses client on the device's server; `settle` sends a marker after a message
        and waits for it, so everything sent before has been applied (one connection's
        messages are handled in order). */
    struct Glasses
    {
        Glasses (Spectacles& d, std::vector<std::pair<std::string, std::string>> headers = {})
            : device (d)
        {
            client.connect (uri (device.getServerPort()).toStdString(), headers);
        }

        bool open()     { return client.waitUntilOpen (5000); }

        bool settle()
        {
            marker = ! marker;
            client.sendText (marker ? "Trigger 15 On" : "Trigger 15 Off");
            return waitFor ([&] { return inputValue (device, "Trigger15") == (marker ? 1.0f : 0.0f); });
        }

        bool send (const std::string& message)   { return client.sendText (message) && settle(); }

        Spectacles& device;
        vorlet::WebSocketClient client;
        bool marker = false;
    };

    class SpectaclesTest : public DeviceThreadTest
    {
    protected:
        std::shared_ptr<Spectacles> makeDevice (int port = 0)
        {
            auto d = std::make_shared<Spectacles> (juce::ValueTree (DeviceIds::DEVICE), port);
            if (port == 0)
            {
                EXPECT_TRUE (waitFor ([&] { return d->getServerPort() > 0; }));
            }
            return d;
        }
    };
}

//==============================================================================
TEST (SpectaclesProtocolTest, GrammarTable)
{
    using namespace SpectaclesProtocol;
    const int trigger7 = firstTrigger + 6, slider2 = firstSlider + 1, slider15 = firstSlider + 14;
    const int object5 = 4 * fieldsPerObject;

    struct Case
    {
        const char* message;
        bool activity;
        std::vector<Update> updates;
    };

    const Case cases[] = {
        { "Trigger 7 On", true, { { trigger7, 1.0f } } },
        { "Trigger 7 on", true, { { trigger7, 1.0f } } },
        { "Trigger 7 oFF", true, { { trigger7, 0.0f } } },
        { "Trigger   7    Off", true, { { trigger7, 0.0f } } },
        { "Trigger 7 Maybe", true, { { trigger7, 0.0f } } },
        { "trigger 7 On", false, {} },
        { "Trigger7 On", false, {} },
        { "Trigger 7 On now", false, {} },
        { "Trigger 16 On", true, {} },
        { "Trigger 0 On", true, {} },
        { "Trigger x On", true, {} },
        { " Trigger 7 On", false, {} },
        { R"({"type":"Norm Val 2","value":0.4})", true, { { slider2, 0.7f } } },
        { R"({"type":"Norm Val 2","value":"0.4"})", true, { { slider2, 0.7f } } },
        { R"({"type":"Norm  Val   2","value":0.4})", true, {} },   // "Norm Val" must start the type
        { R"({"type":"Norm Val 15","value":-1})", true, { { slider15, 0.0f } } },
        { R"({"type":"Norm Val 15","value":3})", true, { { slider15, 2.0f } } },
        { R"({"type":"Norm Val 15"})", true, { { slider15, 0.5f } } },
        { R"({"type":"Norm Val 15","value":"abc"})", true, { { slider15, 0.5f } } },
        { R"({"type":"Norm Val 16","value":1})", true, {} },
        { R"({"type":"Norm Val 2 3","value":1})", true, {} },
        { R"({"type":"Object","data":{"name":"Object 5","isActive":true,"worldX":2.0,"yaw":3.14159}})", true,
          { { object5 + active, 1.0f }, { object5 + worldX, 0.55f }, { object5 + yaw, 0.49999952f } } },
        { R"({"type":"Object","data":{"name":"Object 3"}})", true, {} },
        { R"({"type":"Object","data":{"name":"Object 17","worldX":1}})", true, {} },
        { R"({"type":"Object","data":{"name":"Thing 5","worldX":1}})", true, {} },
        { R"({"type":"Object","data":{"name":"Objekt 5","worldX":1}})", true, {} },
        { R"({"type":"Object","data":[{"name":"Object 5"}]})", true, {} },
        { R"({"type":"Object","data":{"name":"Object 1","scaleZ":"2.5","isActive":"true","pitch":0}})", true,
          { { active, 1.0f }, { pitch, 0.0f }, { scaleZ, 2.5f } } },
        { R"({"type":"Other"})", true, {} },
        { R"([1,2,3])", false, {} },
        { R"({"type":"Norm Val 2",)", false, {} },
        { R"( {"type":"Norm Val 2","value":0.4})", false, {} },
        { "Hello", false, {} },
        { "", false, {} },
    };

    for (auto& c : cases)
    {
        auto r = read (c.message);
        EXPECT_EQ (r.activity, c.activity) << c.message;
        ASSERT_EQ (r.updates.size(), c.updates.size()) << c.message;
        for (size_t i = 0; i < c.updates.size(); ++i)
        {
            EXPECT_EQ (r.updates[i].input, c.updates[i].input) << c.message;
            EXPECT_NEAR (r.updates[i].value, c.updates[i].value, 1e-5f) << c.message;
        }
    }
}

TEST (SpectaclesProtocolTest, HostileTextsAreDroppedWithoutHarm)
{
    using namespace SpectaclesProtocol;

    // Nested deeper than the reader may go: never parsed.
    std::string deep = "{\"type\":\"Norm Val 1\",\"value\":1,\"x\":" + std::string (60000, '[');
    EXPECT_FALSE (read (deep).activity);
    std::string fine = "{\"a\":" + std::string (31, '[') + std::string (31, ']') + "}";
    EXPECT_TRUE (read (fine).activity);
    EXPECT_EQ (nestingDepth ("{\"[[[[\":[]}", 11), 2);   // brackets inside strings do not count

    // Over 64 KiB: dropped unread, however well formed.
    std::string big = "{\"type\":\"Norm Val 1\",\"value\":1,\"pad\":\"" + std::string (70000, 'x') + "\"}";
    EXPECT_FALSE (read (big).activity);

    // Long digit runs: no overflow, and a value out of float range is left out.
    std::string digits (40, '9');
    EXPECT_TRUE (read ("{\"type\":\"Norm Val 1\",\"value\":" + digits + "}").updates.empty());
    EXPECT_TRUE (read ("{\"type\":\"Norm Val " + digits + "\",\"value\":1}").updates.empty());
    EXPECT_TRUE (read ("Trigger " + digits + " On").updates.empty());
    EXPECT_TRUE (read ("{\"type\":\"Object\",\"data\":{\"name\":\"Object " + digits + "\",\"worldX\":1}}").updates.empty());
    EXPECT_LT (readLeadingInteger ("-" + digits), -1000000000LL);
    EXPECT_EQ (readLeadingInteger ("  12abc"), 12);
    EXPECT_EQ (readLeadingInteger ("abc"), 0);
    EXPECT_EQ (readLeadingNumber ("0x10"), 0.0);
    EXPECT_EQ (readLeadingNumber ("inf"), 0.0);
    EXPECT_DOUBLE_EQ (readLeadingNumber (" -2.5e1xyz"), -25.0);

    // Members of odd types read as the program reads loose JSON.
    auto r = read (R"({"type":"Object","data":{"name":"Object 2","worldX":null,"worldY":[1],"isActive":{}}})");
    ASSERT_EQ (r.updates.size(), 3u);
    EXPECT_EQ (r.updates[0].value, 0.0f);     // isActive {} is false
    EXPECT_EQ (r.updates[1].value, 0.5f);     // null reads 0 -> (0 + 20) / 40
}

//==============================================================================
class SpectaclesDeviceTest : public SpectaclesTest {};

TEST_F (SpectaclesDeviceTest, BuildsTheInputTableInOrder)
{
    auto d = makeDevice();
    ASSERT_EQ (d->getNumInputs(), 190);
    EXPECT_EQ (d->getInputSetNames().size(), 18);
    EXPECT_EQ (d->getInputSetNames()[0], "Object 1");
    EXPECT_EQ (d->getInputSetNames()[16], "Triggers");

    auto* first = d->getInput (0);
    EXPECT_EQ (first->name, "SceneObject1_active");
    EXPECT_EQ (first->displayName, "Object 1 Active");
    EXPECT_EQ (first->kind, InputKind::qualifier);
    EXPECT_EQ (d->getInput (9)->name, "SceneObject1_scaleZ");
    EXPECT_EQ (d->getInput (9)->displayName, "Object 1 Scale Z");
    EXPECT_EQ (d->getInput (160)->name, "Trigger1");
    EXPECT_EQ (d->getInput (160)->displayName, "Trigger 1");
    EXPECT_EQ (d->getInput (189)->name, "Slider15");
    EXPECT_EQ (d->getInput (189)->kind, InputKind::movement);
    EXPECT_EQ (d->getInput (189)->inputSetIndex, 17);
    EXPECT_EQ (d->getIconName(), "specs-tinted");
    EXPECT_EQ (d->getValueTree()[DeviceIds::userDeviceName].toString(), "Spectacles");
}

TEST_F (SpectaclesDeviceTest, MessagesOverARealSocketDriveTheInputs)
{
    auto d = makeDevice();
    Glasses glasses (*d);
    ASSERT_TRUE (glasses.open());
    EXPECT_TRUE (pumpUntil ([&] { return (int) d->getConnectedValue().getValue() == 1; }));

    ASSERT_TRUE (glasses.send ("Trigger 7 on"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 1.0f);
    ASSERT_TRUE (glasses.send ("Trigger   7  Off"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 0.0f);
    ASSERT_TRUE (glasses.send ("Trigger 7 On"));
    ASSERT_TRUE (glasses.send ("trigger 7 Off"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 1.0f);

    ASSERT_TRUE (glasses.send (R"({"type":"Norm Val 2","value":0.4})"));
    EXPECT_NEAR (inputValue (*d, "Slider2"), 0.7f, 1e-6f);
    ASSERT_TRUE (glasses.send (R"({"type":"Norm Val 15","value":3})"));
    EXPECT_EQ (inputValue (*d, "Slider15"), 2.0f);

    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":{"name":"Object 5","scaleX":7,"worldZ":-20}})"));
    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":{"name":"Object 5","isActive":true,"worldX":2.0,"yaw":3.14159}})"));
    EXPECT_EQ (inputValue (*d, "SceneObject5_active"), 1.0f);
    EXPECT_NEAR (inputValue (*d, "SceneObject5_worldX"), 0.55f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "SceneObject5_yaw"), 0.5f, 1e-5f);
    EXPECT_EQ (inputValue (*d, "SceneObject5_scaleX"), 7.0f);     // untouched by the second message
    EXPECT_EQ (inputValue (*d, "SceneObject5_worldZ"), 0.0f);

    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":[{"name":"Object 5","worldX":20}]})"));
    ASSERT_TRUE (glasses.send (R"( {"type":"Norm Val 2","value":1})"));
    EXPECT_NEAR (inputValue (*d, "SceneObject5_worldX"), 0.55f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Slider2"), 0.7f, 1e-6f);

    // A binary frame is read as text.
    const std::string binary = R"({"type":"Norm Val 3","value":0})";
    ASSERT_TRUE (glasses.client.sendBinary (binary.data(), binary.size()));
    ASSERT_TRUE (glasses.settle());
    EXPECT_EQ (inputValue (*d, "Slider3"), 0.5f);

    EXPECT_GT (d->getLastMessageTime(), juce::Time::currentTimeMillis() - 60000);
}

TEST_F (SpectaclesDeviceTest, StaysConnectedWhileAnyClientIsOpen)
{
    auto d = makeDevice();
    auto connected = [&] { return (int) d->getConnectedValue().getValue(); };

    auto first = std::make_unique<Glasses> (*d);
    Glasses second (*d);
    ASSERT_TRUE (first->open());
    ASSERT_TRUE (second.open());
    EXPECT_TRUE (pumpUntil ([&] { return d->getNumOpenConnections() == 2 && connected() == 1; }));

    first.reset();
    EXPECT_TRUE (pumpUntil ([&] { return d->getNumOpenConnections() == 1; }));
    pump (50);
    EXPECT_EQ (connected(), 1);
    ASSERT_TRUE (second.send (R"({"type":"Norm Val 4","value":1})"));
    EXPECT_EQ (inputValue (*d, "Slider4"), 1.0f);

    second.client.disconnect();
    EXPECT_TRUE (pumpUntil ([&] { return connected() == 0; }));
}

TEST_F (SpectaclesDeviceTest, WebPagesMayNotConnect)
{
    auto d = makeDevice();

    for (auto origin : { "http://example.com", "https://evil.example:8443", "HTTP://LOCALHOST", "null" })
    {
        Glasses page (*d, { { "Origin", origin } });
        EXPECT_FALSE (page.open()) << origin;
    }

    Glasses app (*d, { { "Origin", "file-less-app" } });
    EXPECT_TRUE (app.open());
    Glasses plain (*d);
    EXPECT_TRUE (plain.open());

    vorlet::WebSocketClient elsewhere;
    elsewhere.connect ("ws://127.0.0.1:" + std::to_string (d->getServerPort()) + "/other");
    EXPECT_FALSE (elsewhere.waitUntilOpen (5000));
}

TEST_F (SpectaclesDeviceTest, APortInUseEndsTheServerThreadButNotTheDevice)
{
    juce::StreamingSocket occupier;
    ASSERT_TRUE (occupier.createListener (0, "127.0.0.1"));
    const int port = occupier.getBoundPort();

    auto d = makeDevice (port);
    EXPECT_TRUE (waitFor ([&] { return ! d->isServerRunning(); }));
    EXPECT_EQ (d->getServerPort(), -1);
    EXPECT_EQ ((int) d->getConnectedValue().getValue(), 0);
    d->messageReceived ("Trigger 2 On");
    EXPECT_EQ (inputValue (*d, "Trigger2"), 1.0f);
}

TEST_F (SpectaclesDeviceTest, HostilePeersDoNotStopGoodData)
{
    auto d = makeDevice();
    Glasses good (*d);
    ASSERT_TRUE (good.open());

    // A 1 MB message closes the sender's connection with "message too big".
    {
        vorlet::WebSocketClient flooder;
        std::atomic<int> closeCode { 0 };
        flooder.onClose = [&] (std::uint16_t code, const std::string&) { closeCode = code; };
        flooder.connect (uri (d->getServerPort()).toStdString());
        ASSERT_TRUE (flooder.waitUntilOpen (5000));
        flooder.sendText (std::string (1 << 20, 'x'));
        EXPECT_TRUE (waitFor ([&] { return closeCode.load() != 0; }));
        EXPECT_EQ (closeCode.load(), 1009);
    }

    ASSERT_TRUE (good.send ("[[[[" + std::string (60000, '[')));
    ASSERT_TRUE (good.send ("{\"type\":\"Norm Val 6\",\"x\":" + std::string (60000, '[')));
    ASSERT_TRUE (good.send ("{\"type\":\"Norm Val 6\",\"value\":" + std::string (40, '7') + "}"));
    EXPECT_EQ (inputValue (*d, "Slider6"), 0.0f);

    // A client gone in the middle of a frame: the upgrade by hand, half a frame, gone.
    {
        juce::StreamingSocket raw;
        ASSERT_TRUE (raw.connect ("127.0.0.1", d->getServerPort(), 5000));
        const juce::String request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        raw.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        char response[512] = {};
        ASSERT_EQ (raw.waitUntilReady (true, 5000), 1);
        ASSERT_GT (raw.read (response, sizeof (response) - 1, false), 0);
        EXPECT_TRUE (juce::String (response).startsWith ("HTTP/1.1 101"));

        const unsigned char halfFrame[] = { 0x81, 0xFE, 0x10, 0x00, 1, 2, 3, 4, 'T', 'r', 'i' };   // 4096 bytes promised
        raw.write (halfFrame, (int) sizeof (halfFrame));
        raw.close();
    }

    ASSERT_TRUE (good.send (R"({"type":"Norm Val 6","value":1})"));
    EXPECT_EQ (inputValue (*d, "Slider6"), 1.0f);
    EXPECT_TRUE (waitFor ([&] { return d->getNumOpenConnections() == 1; }));
}

TEST_F (SpectaclesDeviceTest, DestroyingTheDeviceClosesItsClients)
{
    auto d = makeDevice();
    vorlet::WebSocketClient client;
    std::atomic<int> closeCode { 0 };
    client.onClose = [&] (std::uint16_t code, const std::string&) { closeCode = code; };
    client.connect (uri (d->getServerPort()).toStdString());
    ASSERT_TRUE (client.waitUntilOpen (5000));

    // A client sending while the device goes.
    std::atomic<bool> stop { false };
    std::thread sender ([&] { while (! stop) client.sendText ("Trigger 1 On"); });

    d.reset();
    EXPECT_TRUE (waitFor ([&] { return closeCode.load() != 0; }));
    EXPECT_EQ (closeCode.load(), 1000);
    stop = true;
    sender.join();
    pump (20);   // posted connection changes find no device
}

TEST_F (SpectaclesDeviceTest, TheFactoryBuildsIt)
{
    Spectacles::registerDeviceKind();
    EXPECT_TRUE (DeviceFactory::isRegistered (DeviceTypes::spectacles));
}
