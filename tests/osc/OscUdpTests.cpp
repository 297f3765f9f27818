/*
 * Exercises OSC over UDP on the loopback interface: encoding, receiving, sending, the combined
 * socket, and shutdown. Expected bytes and traffic come partly from command-line tools run as
 * child processes, so the encoder and decoder are not only tested against each other. Receivers
 * deliver on their own thread into a mutex-guarded collector that the tests poll. Where something
 * must not arrive, a test waits for the messages it expects, sleeps briefly and then checks that
 * nothing was added. Ports are mostly picked by the system, or asked for as free ones, so that
 * tests do not collide.
 */
#include "support/TestSupport.h"
#include "support/ChildProcess.h"

#include "osc/OscDatagramSender.h"
#include "osc/OscReceiver.h"
#include "osc/OscSocket.h"
#include "platform/UdpReceiveBuffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vorlet;
using vorlet::test::waitFor;

namespace
{
    using Bytes = std::vector<uint8_t>;

    /** Collects what a receiver or a connection delivers, from its thread. */
    struct Collector : OscReceiver::Listener, OscConnection::Listener
    {
        // Both base listeners declare this function with the same signature, so this one override
        // serves a receiver as well as a socket.
        void oscMessageReceived (const OscMessage& m) override
        {
            std::lock_guard<std::mutex> g (lock);
            messages.push_back (m);
        }

        void oscConnectionStatusChanged (int state, const juce::String& text) override
        {
            std::lock_guard<std::mutex> g (lock);
            statuses.emplace_back (state, text);
        }

        size_t count()
        {
            std::lock_guard<std::mutex> g (lock);
            return messages.size();
        }

        // Despite the name nothing is removed: it returns a copy, and calling it again gives the
        // same messages plus any newer ones.
        std::vector<OscMessage> take()
        {
            std::lock_guard<std::mutex> g (lock);
            return messages;
        }

        std::mutex lock;
        std::vector<OscMessage> messages;
        std::vector<std::pair<int, juce::String>> statuses;
    };

    /** Runs a tool with an argument list (no shell) and returns its output. */
    std::string run (const std::vector<std::string>& args)
    {
        return test::ChildProcess::run (args);
    }

    /** Sends raw bytes as one datagram from a socket bound to `fromAddress`. */
    void sendRaw (const Bytes& data, int port, const char* fromAddress = "127.0.0.1")
    {
        int s = ::socket (AF_INET, SOCK_DGRAM, 0);
        // The source port stays zero, so the system picks one. A test chooses only the sender's
        // address, which is what the peer filter test needs.
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton (AF_INET, fromAddress, &from.sin_addr);
        ::bind (s, reinterpret_cast<sockaddr*> (&from), sizeof (from));

        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto (s, data.data(), data.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
        ::close (s);
    }

    // Sizes the buffer from the packet itself, so the result holds the encoded bytes with nothing
    // after them.
    Bytes encode (const OscContent& c)
    {
        Bytes b ((size_t) c.getSize(), 0);
        c.encode (b.data(), b.size());
        return b;
    }

    // OSC writes sizes high byte first whatever the host's byte order: 16 becomes 00 00 00 10.
    Bytes be32 (uint32_t v) { return { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v }; }

    // Builds a bundle by hand, independent of the encoder under test. An element may itself be a
    // result of this function, which is how nesting is made. Elements go in as they are, so they
    // must already be padded to a multiple of four bytes.
    Bytes bundleOf (const std::vector<Bytes>& elements)
    {
        // The 8-byte "#bundle" string with its null, then an 8-byte time tag of 1, which in OSC
        // means "immediately".
        Bytes b { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        for (auto& e : elements)
        {
            auto size = be32 ((uint32_t) e.size());
            b.insert (b.end(), size.begin(), size.end());
            b.insert (b.end(), e.begin(), e.end());
        }
        return b;
    }

    /** What a tool writes to its standard output, as bytes. */
    Bytes toolBytes (const std::vector<std::string>& args)
    {
        // Built from the string's iterators rather than its characters up to a null, because OSC
        // padding is full of zero bytes.
        const auto out = run (args);
        return Bytes (out.begin(), out.end());
    }

    class OscUdpTest : public test::VorletTest {};
}

//==============================================================================
TEST_F (OscUdpTest, OurEncoderWritesWhatAnotherImplementationWrites)
{
    // The arguments must be added in the order of the tool's tag string, ifssShdcmTFNI. The last
    // four tags carry no data, so the command line has thirteen tags but nine values.
    OscMessage m ("/fader");
    m.addInt32 (3);
    m.addFloat32 (0.5f);
    m.addString ("");
    m.addString ("hello world");
    m.arguments.push_back (OscArgument::symbol ("sym"));
    m.arguments.push_back (OscArgument::int64 (1234567890123LL));
    m.arguments.push_back (OscArgument::float64 (0.25));
    m.arguments.push_back (OscArgument::character ('A'));
    m.arguments.push_back (OscArgument::midi (0x00902040u));
    m.addBool (true);
    m.addBool (false);
    m.arguments.emplace_back ('N');
    m.arguments.emplace_back ('I');

    const auto theirs = toolBytes ({ "oscsend", "-", "/fader", "ifssShdcmTFNI", "3", "0.5", "", "hello world", "sym",
                                     "1234567890123", "0.25", "A", "00902040" });
    // With no output from the tool there is nothing to compare with, so the test stops here.
    ASSERT_FALSE (theirs.empty());
    EXPECT_EQ (encode (m), theirs);
}

TEST_F (OscUdpTest, OscsendReachesTheReceiver)
{
    Collector collector;
    OscReceiver receiver;
    receiver.addListener (&collector);
    // Port 0 lets the system choose a free port; the number to send to is then known only from
    // getBoundPort().
    ASSERT_TRUE (receiver.connect (0));
    ASSERT_TRUE (receiver.isConnected());
    const auto port = std::to_string (receiver.getBoundPort());

    run ({ "oscsend", "127.0.0.1", port, "/fader", "ifsShdcmTFNI", "3", "0.5", "", "sym", "1234567890123", "0.25", "A", "00902040" });
    run ({ "oscsend", "127.0.0.1", port, "/second", "s", "text with spaces" });

    ASSERT_TRUE (waitFor ([&] { return collector.count() == 2; }));
    const auto got = collector.take();

    const auto& m = got[0];
    EXPECT_EQ (m.address, "/fader");
    std::string tags;
    for (auto& a : m.arguments)
        tags += a.typeTag;
    // The tag decides which member of value is meaningful, so the checks below go ahead only once
    // the tags, and with them the argument count, are right.
    ASSERT_EQ (tags, "ifsShdcmTFNI");
    EXPECT_EQ (m.arguments[0].value.i32, 3);
    EXPECT_EQ (m.arguments[1].value.f32, 0.5f);
    EXPECT_EQ (m.arguments[2].stringValue, "");
    EXPECT_EQ (m.arguments[3].stringValue, "sym");
    EXPECT_EQ (m.arguments[4].value.i64, 1234567890123LL);
    EXPECT_EQ (m.arguments[5].value.f64, 0.25);
    EXPECT_EQ (m.arguments[6].value.c, 'A');
    // The four MIDI bytes 00 90 20 40 are held as one number with the first byte on top.
    EXPECT_EQ (m.arguments[7].value.u32, 0x00902040u);

    EXPECT_EQ (got[1].address, "/second");
    EXPECT_EQ (got[1].arguments.at (0).stringValue, "text with spaces");
}

TEST_F (OscUdpTest, OscdumpShowsWhatTheSenderSends)
{
    const int port = test::freeUdpPort();
    test::ChildProcess dump;
    // Bounded, so that it cannot outlive a test binary that dies.
    ASSERT_TRUE (dump.start ({ "timeout", "60", "oscdump", "-L", std::to_string (port) }));

    OscDatagramSender sender;

    // Until oscdump listens, probes are lost: send them until one shows.
    OscMessage probe ("/probe");
    std::string output;
    // Stops at the first probe that shows up, or after 200 tries. Further probes may still be
    // printed later, which does no harm because the final checks look for particular lines.
    for (int attempt = 0; attempt < 200 && output.find ("/probe") == std::string::npos; ++attempt)
    {
        sender.send (&probe, "127.0.0.1", port);
        dump.read (output, 50);
    }
    ASSERT_NE (output.find ("/probe"), std::string::npos);

    OscMessage m ("/synth/note");
    m.addInt32 (60);
    m.addFloat32 (0.5f);
    m.addString ("on");
    m.addBool (true);
    // Together with the arguments around it this gives the tags ifsTbhds, which the expected line
    // below repeats.
    m.arguments.push_back (OscArgument::blob ({ 1, 2, 3 }));
    m.arguments.push_back (OscArgument::int64 (-5));
    m.arguments.push_back (OscArgument::float64 (1.5));
    m.addString ("");

    OscBundle bundle;
    auto inBundle = std::make_unique<OscMessage> ("/in/bundle");
    inBundle->addInt32 (7);
    bundle.elements.push_back (std::move (inBundle));

    sender.send (&m, "127.0.0.1", port);
    sender.send (&bundle, "127.0.0.1", port);

    // The bundle is sent last, so its text marks the end of the output of interest; the deadline
    // ends the loop if it never comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (output.find ("/in/bundle") == std::string::npos && std::chrono::steady_clock::now() < end)
        dump.read (output, 50);
    dump.kill();

    // Each message on its own line, after a time stamp.
    juce::StringArray shown;
    shown.addLines (juce::String (output));
    // Drops everything up to and including the first space, so a line "<stamp> /in/bundle i 7" is
    // compared as "/in/bundle i 7".
    for (auto& line : shown)
        line = line.fromFirstOccurrenceOf (" ", false, false);

    // The blob is printed as its length and its bytes in hex, and the boolean as a bare #T. The
    // address, tags and values must match the whole line.
    EXPECT_TRUE (shown.contains ("/synth/note ifsTbhds 60 0.500000 \"on\" #T [3b 0x1 0x2 0x3] -5 1.500000 \"\"")) << output;
    EXPECT_TRUE (shown.contains ("/in/bundle i 7")) << output;
}

TEST_F (OscUdpTest, BundlesAreDeliveredDepthFirstAndOnlyValidMessages)
{
    Collector collector;
    OscReceiver receiver;
    receiver.addListener (&collector);
    ASSERT_TRUE (receiver.connect (0));
    const int port = receiver.getBoundPort();

    // The elements come from another implementation's encoder; the bundle goes out through socat.
    const auto first = toolBytes ({ "oscsend", "-", "/first", "i", "1" });
    const auto second = toolBytes ({ "oscsend", "-", "/second", "s", "two" });
    const auto nested = toolBytes ({ "oscsend", "-", "/nested", "f", "3.5" });
    ASSERT_FALSE (first.empty());

    // The datagram is 96 bytes: 16 of header, 4 + 16 for each of the two messages, and 4 + 36 for
    // the nested bundle, whose 36 are 16 + 4 + 16.
    const auto bundle = bundleOf ({ first, second, bundleOf ({ nested }) });
    test::TempFolder folder;
    auto file = folder / "bundle.bin";
    file.replaceWithData (bundle.data(), bundle.size());
    // socat copies the file in blocks much larger than 96 bytes, so the bundle leaves as a single
    // datagram.
    run ({ "socat", "-u", "FILE:" + file.getFullPathName().toStdString(), "UDP-SENDTO:127.0.0.1:" + std::to_string (port) });

    ASSERT_TRUE (waitFor ([&] { return collector.count() == 3; }));

    // Neither a datagram that is no OSC packet nor a message that does not decode reaches anyone.
    sendRaw ({ 'x', 'y', 'z', 0 }, port);
    // An address with no type tag string after it: it starts like a message but does not decode.
    sendRaw ({ '/', 'b', 'a', 'd', 0, 0, 0, 0 }, port);
    // A valid message sent after the bad ones; once it has arrived, they have had their turn.
    sendRaw (encode (OscMessage ("/last")), port);
    ASSERT_TRUE (waitFor ([&] { return collector.count() == 4; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto got = collector.take();
    ASSERT_EQ (got.size(), 4u);
    EXPECT_EQ (got[0].address, "/first");
    EXPECT_EQ (got[1].address, "/second");
    EXPECT_EQ (got[2].address, "/nested");
    EXPECT_EQ (got[2].arguments.at (0).value.f32, 3.5f);
    EXPECT_EQ (got[3].address, "/last");
}

TEST_F (OscUdpTest, ABusyPortIsNotTakenAndDisconnectThenDoesNothing)
{
    Collector collector;
    OscReceiver first;
    ASSERT_TRUE (first.connect (0));
    const auto port = (uint16_t) first.getBoundPort();

    OscReceiver second;
    // The port must be refused rather than shared, since sharing could take datagrams away from
    // the first receiver.
    EXPECT_FALSE (second.connect (port));
    EXPECT_FALSE (second.isConnected());
    EXPECT_EQ (second.getBoundPort(), -1);
    // Called on a receiver that failed to connect, so there is no socket or thread to stop; the
    // checks that follow show that the first receiver is unaffected.
    second.disconnect();

    // The first receiver still gets its datagrams.
    first.addListener (&collector);
    sendRaw (encode (OscMessage ("/still")), port);
    EXPECT_TRUE (waitFor ([&] { return collector.count() == 1; }));

    first.disconnect();
    EXPECT_FALSE (first.isConnected());
    // The port has to be free again as soon as disconnect() returns, because this connect comes
    // without a wait.
    EXPECT_TRUE (second.connect (port));
}

TEST_F (OscUdpTest, ListenersMayLeaveFromInsideACallback)
{
    // Removes itself while the receiver is in the middle of calling its listeners, so the list
    // changes during the walk.
    struct Leaver : OscReceiver::Listener
    {
        OscReceiver* receiver = nullptr;
        // Raised on the receive thread and read by the test, hence atomic.
        std::atomic<int> calls { 0 };
        void oscMessageReceived (const OscMessage&) override
        {
            ++calls;
            receiver->removeListener (this);
        }
    };

    Leaver leaver;
    Collector after;
    OscReceiver receiver;
    leaver.receiver = &receiver;
    // Registered ahead of the other listener on purpose: if the removal upset the walk, the next
    // one in line could miss /one.
    receiver.addListener (&leaver);
    receiver.addListener (&after);
    ASSERT_TRUE (receiver.connect (0));

    sendRaw (encode (OscMessage ("/one")), receiver.getBoundPort());
    sendRaw (encode (OscMessage ("/two")), receiver.getBoundPort());

    ASSERT_TRUE (waitFor ([&] { return after.count() == 2; }));
    EXPECT_EQ (leaver.calls.load(), 1);
}

TEST_F (OscUdpTest, SocketOpenCloseAndReopen)
{
    Collector collector;
    OscSocket socket;
    socket.addListener (&collector);
    // Adding the same listener twice must count once; otherwise the close below would be reported
    // twice and the size check would fail.
    socket.addListener (&collector);

    // Closing a socket that was never opened still reports "not connected".
    socket.close();
    // Checked with no wait, so the status report has to be made before close() returns.
    ASSERT_EQ (collector.statuses.size(), 1u);
    EXPECT_EQ (collector.statuses[0], std::make_pair (0, juce::String()));

    HalvoHelpers::ConnectionSettings settings;
    settings.ipAddress = juce::IPAddress ("127.0.0.1");
    settings.sendPort = test::freeUdpPort();
    settings.receivePort = test::freeUdpPort();
    const int firstPort = settings.receivePort;

    ASSERT_TRUE (socket.open (settings));
    // State 1 stands for an open UDP connection and comes with an empty text.
    EXPECT_EQ (collector.statuses.back(), std::make_pair (1, juce::String()));

    settings.receivePort = test::freeUdpPort();
    // Opened again with no close() first, so open() itself has to let go of the earlier receive
    // port.
    ASSERT_TRUE (socket.open (settings));
    EXPECT_EQ (socket.getReceivePort(), settings.receivePort);

    // Only the second port receives now.
    sendRaw (encode (OscMessage ("/old")), firstPort);
    // /old goes out before /new, so a first port that was still being read would show up as an
    // extra message.
    sendRaw (encode (OscMessage ("/new")), settings.receivePort);
    ASSERT_TRUE (waitFor ([&] { return collector.count() == 1; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_EQ (collector.count(), 1u);
    EXPECT_EQ (collector.take()[0].address, "/new");

    // A receive port that is taken fails with its number in the text.
    OscReceiver blocker;
    ASSERT_TRUE (blocker.connect (0));
    settings.receivePort = blocker.getBoundPort();
    EXPECT_FALSE (socket.open (settings));
    EXPECT_EQ (collector.statuses.back(),
               std::make_pair (0, "Socket error: failed to connect to port: " + juce::String (settings.receivePort)));

    socket.close();
    EXPECT_EQ (collector.statuses.back(), std::make_pair (0, juce::String()));
    socket.removeListener (&collector);
}

TEST_F (OscUdpTest, SendAfterCloseStillGoesToTheLastTarget)
{
    Collector atPeer;
    OscReceiver peer;
    peer.addListener (&atPeer);
    ASSERT_TRUE (peer.connect (0));

    OscSocket socket;
    HalvoHelpers::ConnectionSettings settings;
    settings.ipAddress = juce::IPAddress ("127.0.0.1");
    settings.sendPort = peer.getBoundPort();
    settings.receivePort = test::freeUdpPort();
    ASSERT_TRUE (socket.open (settings));
    // Closing ends reception, but the target address and port must be kept, because both sends
    // below rely on them.
    socket.close();

    OscMessage m ("/after/close");
    m.addInt32 (5);
    socket.send (m);

    OscBundle b;
    b.elements.push_back (std::make_unique<OscMessage> ("/bundled"));
    socket.send (b);

    ASSERT_TRUE (waitFor ([&] { return atPeer.count() == 2; }));
    EXPECT_EQ (atPeer.take()[0].arguments.at (0).value.i32, 5);
    EXPECT_EQ (atPeer.take()[1].address, "/bundled");
}

TEST_F (OscUdpTest, ASocketNamingItsPeerTakesOnlyThatPeersDatagrams)
{
    struct Case { const char* remote; bool fromOtherAddressDelivered; };

    for (auto c : { Case { "127.0.0.1", false }, Case { "0.0.0.0", true } })
    {
        Collector collector;
        OscSocket socket;
        socket.addListener (&collector);

        HalvoHelpers::ConnectionSettings settings;
        settings.ipAddress = juce::IPAddress (c.remote);
        settings.sendPort = test::freeUdpPort();
        settings.receivePort = test::freeUdpPort();
        ASSERT_TRUE (socket.open (settings));

        // The stranger sends first, so by the time /peer arrives its datagram has already been
        // accepted or turned away.
        sendRaw (encode (OscMessage ("/stranger")), settings.receivePort, "127.0.0.2");
        sendRaw (encode (OscMessage ("/peer")), settings.receivePort, "127.0.0.1");

        // Waits for as many messages as this case should give; the sleep after it leaves room for
        // one too many.
        ASSERT_TRUE (waitFor ([&] { return collector.count() >= (c.fromOtherAddressDelivered ? 2u : 1u); })) << c.remote;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        std::vector<std::string> addresses;
        for (auto& m : collector.take())
            addresses.push_back (m.address);

        if (c.fromOtherAddressDelivered)
            EXPECT_EQ (addresses, (std::vector<std::string> { "/stranger", "/peer" })) << c.remote;
        else
            EXPECT_EQ (addresses, (std::vector<std::string> { "/peer" })) << c.remote;

        socket.removeListener (&collector);
    }
}

TEST_F (OscUdpTest, SendingFromManyThreadsAtOnce)
{
    Collector atPeer;
    OscReceiver peer;
    peer.addListener (&atPeer);
    ASSERT_TRUE (peer.connect (0));
    const int port = peer.getBoundPort();

    // One sender is shared by the four threads without a lock in the test, so send() has to cope
    // with overlapping calls by itself.
    OscDatagramSender sender;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it. Each thread alternates
    // between two loopback hosts, so overlapping calls have different targets, and 4 threads with
    // 10 messages give the 40 expected.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            OscMessage m ("/thread");
            m.addInt32 (t);
            for (int i = 0; i < 10; ++i)
                sender.send (&m, (i & 1) ? "127.0.0.1" : "127.0.0.3", port);
        });
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (waitFor ([&] { return atPeer.count() == 40; }));

    // Nothing is sent for a null packet, an empty host or an impossible port.
    sender.send (nullptr, "127.0.0.1", port);
    OscMessage m ("/never");
    sender.send (&m, "", port);
    sender.send (&m, "127.0.0.1", 0);
    // 70000 does not fit in 16 bits and would turn into port 4464 if it were simply cut down, so
    // it has to be refused.
    sender.send (&m, "127.0.0.1", 70000);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (atPeer.count(), 40u);
}

//==============================================================================
TEST_F (OscUdpTest, TheReceiveBufferHoldsABurstWhileTheReceiveThreadIsHeldUp)
{
    OscReceiver receiver;
    // Without a socket there is no buffer to measure, and -1 says so.
    EXPECT_EQ (receiver.getReceiveBufferSize(), -1);
    ASSERT_TRUE (receiver.connect (0));
    const int port = receiver.getBoundPort();

    // The kernel grants 4 MB to a privileged process or up to its limit to others.
    const int granted = receiver.getReceiveBufferSize();
    // An untouched socket supplies the system's default size for comparison. It is closed again at
    // once, as only the number is needed.
    const int fresh = ::socket (AF_INET, SOCK_DGRAM, 0);
    const int defaultSize = udp::receiveBufferSize (fresh);
    ::close (fresh);
    EXPECT_GE (granted, defaultSize);

    if (granted < udp::defaultReceiveBufferBytes)
        GTEST_SKIP() << "the kernel granted only " << granted << " bytes (net.core.rmem_max) to this process";

    // Hold the receive thread in its first callback while a burst arrives: the default
    // buffer holds a few hundred small datagrams, this one all of them.
    struct Holder : OscReceiver::Listener
    {
        void oscMessageReceived (const OscMessage&) override
        {
            // Only the first message blocks the receive thread; the later ones are just counted,
            // so the queue drains quickly once released.
            if (count++ == 0)
            {
                entered.signal();
                // The wait is bounded, so a test that stops early cannot hold the receive thread
                // forever.
                release.wait (10000);
            }
        }
        std::atomic<int> count { 0 };
        juce::WaitableEvent entered, release;
    } holder;
    receiver.addListener (&holder);

    sendRaw (encode (OscMessage ("/first")), port);
    // Makes sure the receive thread is stuck in its callback before the burst starts, so the
    // datagrams have to pile up in the kernel's buffer.
    ASSERT_TRUE (holder.entered.wait (5000));

    constexpr int burst = 3000;
    const int s = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, "127.0.0.1", &to.sin_addr);
    // Encoded once, ahead of the loop, so that sending is as fast as possible; the packet is 12
    // bytes, 8 for the address and 4 for the empty tag string.
    const auto datagram = encode (OscMessage ("/burst"));
    for (int i = 0; i < burst; ++i)
        ::sendto (s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
    ::close (s);

    holder.release.signal();
    // The expected count is 3001, the burst plus the message that held the thread. UDP drops
    // silently when a buffer is full, so a single loss would keep the count short until the wait
    // runs out.
    EXPECT_TRUE (waitFor ([&] { return holder.count.load() == burst + 1; }, 10000));
    // The holder was declared after the receiver and is therefore destroyed before it, so it has
    // to be taken off the list first.
    receiver.removeListener (&holder);
}

TEST_F (OscUdpTest, AnIdleReceiverWaitsWithoutATimeOutAndStillStopsAtOnce)
{
    // Two rounds cover both moments at which a stop can come: right after the thread starts, and
    // when it is already blocked waiting for data.
    for (int round = 0; round < 2; ++round)
    {
        OscSocket socket;
        HalvoHelpers::ConnectionSettings settings;
        settings.ipAddress = juce::IPAddress ("127.0.0.1");
        // Any free port will do, because no datagram is sent to it or from it in this test.
        settings.receivePort = 0;
        settings.sendPort = 9;
        ASSERT_TRUE (socket.open (settings));
        EXPECT_GT (socket.getReceiveBufferSize(), 0);

        juce::Thread::sleep (round == 0 ? 0 : 150);   // just started, or well into its wait

        // The clock covers close() alone; the 5 s limit leaves room for a slow machine yet stays
        // well below the 10 s time-out.
        const auto start = std::chrono::steady_clock::now();
        socket.close();
        EXPECT_FALSE (socket.isReceiving());
        // Woken by the socket's shutdown, not by a clock (the stop would otherwise take
        // its full 10 s time-out).
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    }
}
