/*
 * Tests a glasses device on two levels: texts handed straight to the protocol reader, whose
 * returned updates are compared, and real WebSocket connections to the device's loopback server,
 * after which the inputs are read. Device tests begin with makeDevice, which waits for the
 * server's port; Glasses then connects and follows a message with a marker, so that an input is
 * read once the message has been worked off. RawGlasses builds the handshake and frames by hand
 * where a test needs the sender held to the server's pace. Connection changes are posted, so the
 * message loop has to be pumped before they show.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/drivers/Spectacles.h"
#include "platform/WebSocketClient.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vorlet::test;
using SpectaclesProtocol::read;

namespace
{
    // Looks the input up by identifier and reads its atomic value. An unknown identifier gives
    // -999, which no test expects, so a misspelt name fails the comparison instead of indexing
    // with a negative number.
    float inputValue (Device& d, const juce::String& id)
    {
        auto index = d.getInputIndex (juce::Identifier (id));
        return index >= 0 ? d.getInput (index)->value.load() : -999.0f;
    }

    // The path is the root on purpose: the server turns down a connection to another path, as
    // WebPagesMayNotConnect checks with "/other".
    juce::String uri (int port)   { return "ws://127.0.0.1:" + juce::String (port) + "/"; }

    /** A glasses client on the device's server; `settle` sends a marker after a message
        and waits for it, so everything sent before has been applied (one connection's
        messages are handled in order). */
    struct Glasses
    {
        // Starts connecting and returns without checking the outcome; open() does the waiting. The
        // client keeps a reference to the device, so the device has to outlive the last settle().
        Glasses (Spectacles& d, std::vector<std::pair<std::string, std::string>> headers = {})
            : device (d)
        {
            client.connect (uri (device.getServerPort()).toStdString(), headers);
        }

        bool open()     { return client.waitUntilOpen (5000); }

        // The marker flips on each call, so the awaited value differs from the one this client
        // left behind; a repeated "On" would be satisfied by the old value at once. Trigger 15
        // belongs to the device and not to the client, so a test should use it for nothing else
        // and let one client at a time settle.
        bool settle()
        {
            marker = ! marker;
            client.sendText (marker ? "Trigger 15 On" : "Trigger 15 Off");
            return waitFor ([&] { return inputValue (device, "Trigger15") == (marker ? 1.0f : 0.0f); });
        }

        // True means the message was worked off, not that it was accepted: a dropped message
        // settles as well. If the send fails, no marker is sent.
        bool send (const std::string& message)   { return client.sendText (message) && settle(); }

        Spectacles& device;
        vorlet::WebSocketClient client;
        bool marker = false;
    };

    /** A glasses client on a plain socket: a send blocks while the server is behind (the
        kernel holds the sender to the server's pace), and what the server sends is read
        straight off the socket. */
    struct RawGlasses
    {
        explicit RawGlasses (int port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            // After a failed connect the descriptor goes back to -1, so the destructor does not
            // close it again. Later calls then fail in the ordinary way: send reports an error and
            // poll ignores a negative descriptor until its time is up.
            if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~RawGlasses()
        {
            if (fd >= 0)
                ::close (fd);
        }

        /** The upgrade by hand; true once the server switched protocols. */
        bool upgrade()
        {
            // The key is a fixed one, and the server's answer to it is not checked; upgrade()
            // looks at the status line alone.
            const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
            if (! sendAll (request))
                return false;

            // The reply may come in several pieces, so reading goes on until the blank line that
            // ends the headers. The 5 seconds apply to each piece, not to the whole reply.
            while (received.find ("\r\n\r\n") == std::string::npos)
                if (! receiveMore (5000))
                    return false;

            const auto end = received.find ("\r\n\r\n") + 4;
            const bool switched = received.rfind ("HTTP/1.1 101", 0) == 0;
            // Only the headers are cut off. Frames may have arrived in the same read, and
            // readCloseCode must still find them in the buffer.
            received.erase (0, end);
            return switched;
        }

        /** One masked text frame (short payloads only); false once the connection is gone. */
        bool sendText (const std::string& text)
        {
            // The WebSocket protocol requires a client to mask its frames; a fixed mask meets that
            // as well as a random one.
            const uint8_t mask[4] = { 0x12, 0x34, 0x56, 0x78 };
            // 0x81 marks a final text frame. The second byte is the mask bit plus a 7-bit length,
            // so text may have at most 125 bytes: 126 and 127 announce a longer length field,
            // which is not written here. "Trigger 1 On" has 12 bytes and gives 0x8c.
            std::string frame { (char) 0x81, (char) (0x80 | text.size()) };
            frame.append (reinterpret_cast<const char*> (mask), 4);
            for (size_t i = 0; i < text.size(); ++i)
                frame += (char) (text[i] ^ mask[i % 4]);
            return sendAll (frame);
        }

        /** Reads until the server's close frame has come: its status code, or -1 when the
            connection ended without one or none came within `timeoutMs`. */
        int readCloseCode (int timeoutMs)
        {
            // One deadline covers the whole call. Other frames that arrive meanwhile are skipped
            // without extending the wait.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            for (;;)
            {
                // Server frames are unmasked; the close frame's payload is short.
                while (received.size() >= 2 && received.size() >= 2 + (size_t) (received[1] & 0x7f))
                {
                    const auto opcode = (uint8_t) received[0] & 0x0f;
                    const auto length = (size_t) (received[1] & 0x7f);
                    // The status code is the first two payload bytes, high byte first: 0x03 0xe8
                    // gives 3 * 256 + 232 = 1000. A close frame may lawfully carry no code, which
                    // gives -1.
                    if (opcode == 0x8)
                        return length >= 2 ? ((uint8_t) received[2] << 8) | (uint8_t) received[3] : -1;
                    received.erase (0, 2 + length);
                }

                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0 || ! receiveMore ((int) left))
                    return -1;
            }
        }

        bool sendAll (const std::string& data)
        {
            // send may take just part of the data, so the loop carries on from the first byte not
            // yet taken.
            for (size_t done = 0; done < data.size();)
            {
                // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
                // SIGPIPE and end the whole test program instead of returning an error.
                const auto n = ::send (fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += (size_t) n;
            }
            return true;
        }

        /** Waits up to `timeoutMs` for bytes from the server; false on time-out or end. */
        bool receiveMore (int timeoutMs)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, timeoutMs) <= 0)
                return false;
            char buffer[4096];
            // A result of 0 means the server ended the connection; poll reports that as readable
            // too, so the end is noticed here and not by the time-out.
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;
            received.append (buffer, (size_t) n);
            return true;
        }

        int fd = -1;
        // Bytes read but not yet consumed, shared by upgrade() and readCloseCode(). Sending does
        // not touch it, so one thread may send while another reads.
        std::string received;
    };

    class SpectaclesTest : public DeviceThreadTest
    {
    protected:
        // Port 0 lets the system pick a free port, which shows in getServerPort() once the server
        // is listening. With a fixed port nothing is awaited, because the caller may expect that
        // port to be taken.
        std::shared_ptr<Spectacles> makeDevice (int port = 0)
        {
            auto d = std::make_shared<Spectacles> (juce::ValueTree (DeviceIds::DEVICE), port);
            if (port == 0)
            {
                // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not
                // compile in a function that returns the device.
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
    // Messages count from 1 and the input table from 0, so trigger 7 is firstTrigger + 6. The
    // objects open the table, hence object 5 starts at 4 * fieldsPerObject.
    const int trigger7 = firstTrigger + 6, slider2 = firstSlider + 1, slider15 = firstSlider + 14;
    const int object5 = 4 * fieldsPerObject;

    struct Case
    {
        const char* message;
        // Kept apart from the updates because a message can count as activity and still change
        // nothing: "Trigger 16 On" has the right form but names no existing trigger.
        bool activity;
        std::vector<Update> updates;
    };

    // "Trigger" is matched with its case and "On" without; another last word reads as off. "Norm
    // Val" maps v to v / 2 + 0.5 with no upper or lower limit: 0.4 gives 0.7, 3 gives 2.0, and a
    // missing or unreadable value counts as 0 and gives 0.5. World positions map to (v + 20) / 40,
    // so 2.0 gives 0.55, while scales pass unchanged. Updates come in the order of the input
    // table, not of the message: scaleZ is written first in its row and expected last.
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
        // ASSERT, because the loop below indexes both lists up to the expected size.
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
    // At a little over 60,000 bytes the text stays below the 64 KiB limit, so it is the nesting
    // and not the size that gets it dropped.
    EXPECT_FALSE (read (deep).activity);
    // The object and its 31 arrays make 32 levels, which the reader still accepts.
    std::string fine = "{\"a\":" + std::string (31, '[') + std::string (31, ']') + "}";
    EXPECT_TRUE (read (fine).activity);
    EXPECT_EQ (nestingDepth ("{\"[[[[\":[]}", 11), 2);   // brackets inside strings do not count

    // Over 64 KiB: dropped unread, however well formed.
    std::string big = "{\"type\":\"Norm Val 1\",\"value\":1,\"pad\":\"" + std::string (70000, 'x') + "\"}";
    // The padding alone exceeds 65,536 bytes while the nesting is one level deep, so here the size
    // decides.
    EXPECT_FALSE (read (big).activity);

    // Long digit runs: no overflow, and a value out of float range is left out.
    std::string digits (40, '9');
    // Forty nines are about 1e40, beyond the largest float of about 3.4e38. The same digits then
    // stand where a slider, trigger or object number belongs; wrapping round on overflow could
    // turn them into a valid number.
    EXPECT_TRUE (read ("{\"type\":\"Norm Val 1\",\"value\":" + digits + "}").updates.empty());
    EXPECT_TRUE (read ("{\"type\":\"Norm Val " + digits + "\",\"value\":1}").updates.empty());
    EXPECT_TRUE (read ("Trigger " + digits + " On").updates.empty());
    EXPECT_TRUE (read ("{\"type\":\"Object\",\"data\":{\"name\":\"Object " + digits + "\",\"worldX\":1}}").updates.empty());
    // A negative run must stay hugely negative and not wrap to something small or positive.
    EXPECT_LT (readLeadingInteger ("-" + digits), -1000000000LL);
    EXPECT_EQ (readLeadingInteger ("  12abc"), 12);
    EXPECT_EQ (readLeadingInteger ("abc"), 0);
    // Reading stops at the first character that does not continue a decimal number, so "0x10" is
    // the 0 before the x. Leading blanks, a sign and an exponent are taken, as the last line
    // shows.
    EXPECT_EQ (readLeadingNumber ("0x10"), 0.0);
    EXPECT_EQ (readLeadingNumber ("inf"), 0.0);
    EXPECT_DOUBLE_EQ (readLeadingNumber (" -2.5e1xyz"), -25.0);

    // Members of odd types read as the program reads loose JSON.
    auto r = read (R"({"type":"Object","data":{"name":"Object 2","worldX":null,"worldY":[1],"isActive":{}}})");
    // isActive, worldX and worldY each yield an update although none has a fitting type. What the
    // array [1] reads as is left open.
    ASSERT_EQ (r.updates.size(), 3u);
    EXPECT_EQ (r.updates[0].value, 0.0f);     // isActive {} is false
    EXPECT_EQ (r.updates[1].value, 0.5f);     // null reads 0 -> (0 + 20) / 40
}

//==============================================================================
class SpectaclesDeviceTest : public SpectaclesTest {};

TEST_F (SpectaclesDeviceTest, BuildsTheInputTableInOrder)
{
    auto d = makeDevice();
    // 16 objects with 10 fields make 160 inputs, then come 15 triggers from index 160 and 15
    // sliders from index 175 up to 189. The 18 input sets are the 16 objects, the triggers and the
    // sliders. ASSERT, since the lines below index up to 189.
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
    // The connected value follows through a posted change, so the message loop is pumped until it
    // arrives.
    EXPECT_TRUE (pumpUntil ([&] { return (int) d->getConnectedValue().getValue() == 1; }));

    ASSERT_TRUE (glasses.send ("Trigger 7 on"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 1.0f);
    ASSERT_TRUE (glasses.send ("Trigger   7  Off"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 0.0f);
    ASSERT_TRUE (glasses.send ("Trigger 7 On"));
    // The trigger is on at this point, so a lower-case "trigger" taken by mistake would show as a
    // change to 0.
    ASSERT_TRUE (glasses.send ("trigger 7 Off"));
    EXPECT_EQ (inputValue (*d, "Trigger7"), 1.0f);

    ASSERT_TRUE (glasses.send (R"({"type":"Norm Val 2","value":0.4})"));
    EXPECT_NEAR (inputValue (*d, "Slider2"), 0.7f, 1e-6f);
    ASSERT_TRUE (glasses.send (R"({"type":"Norm Val 15","value":3})"));
    EXPECT_EQ (inputValue (*d, "Slider15"), 2.0f);

    // These two fields are set first so that the next message, which leaves them out, can show
    // that absent fields keep their values. A worldZ of -20 is the bottom of the range: (-20 + 20)
    // / 40 = 0.
    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":{"name":"Object 5","scaleX":7,"worldZ":-20}})"));
    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":{"name":"Object 5","isActive":true,"worldX":2.0,"yaw":3.14159}})"));
    EXPECT_EQ (inputValue (*d, "SceneObject5_active"), 1.0f);
    EXPECT_NEAR (inputValue (*d, "SceneObject5_worldX"), 0.55f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "SceneObject5_yaw"), 0.5f, 1e-5f);
    EXPECT_EQ (inputValue (*d, "SceneObject5_scaleX"), 7.0f);     // untouched by the second message
    EXPECT_EQ (inputValue (*d, "SceneObject5_worldZ"), 0.0f);

    // Had either message been applied, worldX or the slider would read 1.0: data given as an array
    // and a blank before the brace both leave the inputs alone.
    ASSERT_TRUE (glasses.send (R"({"type":"Object","data":[{"name":"Object 5","worldX":20}]})"));
    ASSERT_TRUE (glasses.send (R"( {"type":"Norm Val 2","value":1})"));
    EXPECT_NEAR (inputValue (*d, "SceneObject5_worldX"), 0.55f, 1e-6f);
    EXPECT_NEAR (inputValue (*d, "Slider2"), 0.7f, 1e-6f);

    // A binary frame is read as text.
    const std::string binary = R"({"type":"Norm Val 3","value":0})";
    // send() writes text frames, so the binary one goes through the client directly and needs its
    // own settle().
    ASSERT_TRUE (glasses.client.sendBinary (binary.data(), binary.size()));
    ASSERT_TRUE (glasses.settle());
    EXPECT_EQ (inputValue (*d, "Slider3"), 0.5f);

    EXPECT_GT (d->getLastMessageTime(), juce::Time::currentTimeMillis() - 60000);
}

TEST_F (SpectaclesDeviceTest, StaysConnectedWhileAnyClientIsOpen)
{
    auto d = makeDevice();
    auto connected = [&] { return (int) d->getConnectedValue().getValue(); };

    // Held by pointer so that this client can be destroyed in the middle of the test while the
    // second stays.
    auto first = std::make_unique<Glasses> (*d);
    Glasses second (*d);
    ASSERT_TRUE (first->open());
    ASSERT_TRUE (second.open());
    EXPECT_TRUE (pumpUntil ([&] { return d->getNumOpenConnections() == 2 && connected() == 1; }));

    first.reset();
    EXPECT_TRUE (pumpUntil ([&] { return d->getNumOpenConnections() == 1; }));
    // Gives a mistaken "disconnected" time to be delivered; checked at once, the value might still
    // be 1 merely because the change was waiting in the queue.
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

    // Origins with an http or https scheme, in whatever case, and the literal "null" are refused.
    // An Origin that is no web address, or none at all, is accepted below.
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
    // Listening on port 0 takes a free port and holds it until the test ends, so the device is
    // sure to find it in use.
    juce::StreamingSocket occupier;
    ASSERT_TRUE (occupier.createListener (0, "127.0.0.1"));
    const int port = occupier.getBoundPort();

    auto d = makeDevice (port);
    EXPECT_TRUE (waitFor ([&] { return ! d->isServerRunning(); }));
    EXPECT_EQ (d->getServerPort(), -1);
    EXPECT_EQ ((int) d->getConnectedValue().getValue(), 0);
    // Goes past the server and hands the text to the device directly: the inputs still work
    // without a server thread.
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
        // Atomic because the callback runs on the client's own thread while the test polls the
        // value. 0 stands for "not closed yet" and is no WebSocket close code.
        std::atomic<int> closeCode { 0 };
        flooder.onClose = [&] (std::uint16_t code, const std::string&) { closeCode = code; };
        flooder.connect (uri (d->getServerPort()).toStdString());
        ASSERT_TRUE (flooder.waitUntilOpen (5000));
        flooder.sendText (std::string (1 << 20, 'x'));
        EXPECT_TRUE (waitFor ([&] { return closeCode.load() != 0; }));
        EXPECT_EQ (closeCode.load(), 1009);
    }

    // The good client itself sends the broken texts. Each send() ends in a settled marker, so
    // besides leaving slider 6 at 0 they must not cost the client its connection.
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
        // Zeroed and read with one byte to spare, so the response always ends in a zero when it
        // becomes a string.
        char response[512] = {};
        ASSERT_EQ (raw.waitUntilReady (true, 5000), 1);
        ASSERT_GT (raw.read (response, sizeof (response) - 1, false), 0);
        EXPECT_TRUE (juce::String (response).startsWith ("HTTP/1.1 101"));

        // 0xFE is the mask bit plus 126, which announces a 16-bit length: 0x10 0x00 is 4096. Four
        // mask bytes follow, then three bytes of payload.
        const unsigned char halfFrame[] = { 0x81, 0xFE, 0x10, 0x00, 1, 2, 3, 4, 'T', 'r', 'i' };   // 4096 bytes promised
        raw.write (halfFrame, (int) sizeof (halfFrame));
        raw.close();
    }

    ASSERT_TRUE (good.send (R"({"type":"Norm Val 6","value":1})"));
    EXPECT_EQ (inputValue (*d, "Slider6"), 1.0f);
    // Back to the good client alone: both the oversized sender and the one that left in mid-frame
    // must be taken off the count.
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

    // A client sending while the device goes, as fast as the server takes it in. (Handed to
    // a client that queues without limit, a flood would pile up ahead of the close on that
    // client's own thread, and the close would be seen only once all of it was worked off.)
    RawGlasses sender (d->getServerPort());
    ASSERT_TRUE (sender.upgrade());
    std::atomic<bool> stop { false };
    // Ends by itself when the server's side is gone and a send fails, or at the latest when stop
    // is set.
    std::thread sending ([&] { while (! stop && sender.sendText ("Trigger 1 On")) {} });
    // Makes sure the server is already working through the stream before the device is destroyed.
    ASSERT_TRUE (waitFor ([&] { return inputValue (*d, "Trigger1") == 1.0f; }));

    // This is the last reference, so the destructor runs here. Code 1000, a normal closure, is
    // expected by both the idle client and the one still sending.
    d.reset();
    EXPECT_TRUE (waitFor ([&] { return closeCode.load() != 0; }));
    EXPECT_EQ (closeCode.load(), 1000);
    EXPECT_EQ (sender.readCloseCode (5000), 1000);

    // The sender's connection ends with the server's (its closing handshake is never answered).
    stop = true;
    // Joined before the socket and the stop flag, both used by the thread, go out of scope.
    sending.join();
    pump (20);   // posted connection changes find no device
}

TEST_F (SpectaclesDeviceTest, TheFactoryBuildsIt)
{
    // The kind has to be registered first; the factory is then asked whether it knows it.
    Spectacles::registerDeviceKind();
    EXPECT_TRUE (DeviceFactory::isRegistered (DeviceTypes::spectacles));
}
