/*
 * Checks SLIP framing on its own and then OSC traffic over a serial port. The framing tests push
 * byte chunks through a receiver and compare the frames that come out with a list. The serial
 * tests open a pseudo-terminal in place of a device, write framed packets at one end and read them
 * at the other. A listener gathers messages and status reports under a mutex, and the tests poll
 * it with a wait, because deliveries need not have happened when a call returns.
 */
#include "support/TestSupport.h"
#include "support/PseudoTerminal.h"

#include "osc/OscSerial.h"
#include "osc/Slip.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace vorlet;
using vorlet::test::waitFor;

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Takes the left side by value, so a chain such as END + frame + frame builds one chunk
    // without changing its operands.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Asks the packet for its size first, so the buffer fits exactly; the expected wire bytes in
    // the serial tests come from here, passed through frame().
    Bytes encode (const OscContent& c)
    {
        Bytes b ((size_t) c.getSize(), 0);
        c.encode (b.data(), b.size());
        return b;
    }

    Bytes frame (const Bytes& packet) { return Slip::encode (packet.data(), packet.size()); }

    // The receiver's callback captures this object's address, so a Frames must stay where it was
    // made and not be copied or moved.
    struct Frames
    {
        // The bytes are copied out during the callback, so the recorded frames do not depend on
        // the receiver's buffer afterwards.
        SlipReceiver receiver { [this] (const uint8_t* d, size_t n) { got.emplace_back (d, d + n); } };
        std::vector<Bytes> got;

        void feed (const Bytes& b) { receiver.feed (b.data(), b.size()); }
    };

    // The lock guards both vectors. Callbacks append under it, and the accessors return copies, so
    // a polling test never walks a vector that is growing.
    struct Collector : OscConnection::Listener
    {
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

        std::vector<std::string> addresses()
        {
            std::lock_guard<std::mutex> g (lock);
            std::vector<std::string> a;
            for (auto& m : messages)
                a.push_back (m.address);
            return a;
        }

        std::vector<std::pair<int, juce::String>> reports()
        {
            std::lock_guard<std::mutex> g (lock);
            return statuses;
        }

        std::mutex lock;
        std::vector<OscMessage> messages;
        std::vector<std::pair<int, juce::String>> statuses;
    };

    HalvoHelpers::ConnectionSettings serialSettings (const std::string& name)
    {
        HalvoHelpers::ConnectionSettings s;
        s.isSerial = true;
        s.serialPortName = name;
        return s;
    }
}

//==============================================================================
TEST (Slip, EscapesAndEndsEveryFrameOnce)
{
    // END 0xC0 becomes DB DC and the escape byte 0xDB becomes DB DD, so the single raw 0xC0 in the
    // output is the terminator.
    EXPECT_EQ (frame ({ 1, 0xC0, 2, 0xDB, 3 }), (Bytes { 1, 0xDB, 0xDC, 2, 0xDB, 0xDD, 3, 0xC0 }));
    EXPECT_EQ (frame ({}), (Bytes { 0xC0 }));
    // DC and DD mean something only after 0xDB, so on their own they pass through unchanged.
    EXPECT_EQ (frame ({ 0xDC, 0xDD }), (Bytes { 0xDC, 0xDD, 0xC0 }));
}

TEST (Slip, ReceiverTable)
{
    // Both payloads need escaping: a travels as 'a' DB DC 'b' C0, and b as DB DD 'c' C0.
    const Bytes a { 'a', 0xC0, 'b' }, b { 0xDB, 'c' };

    struct Case { const char* what; std::vector<Bytes> chunks; std::vector<Bytes> frames; };
    // The three-chunk case cuts between DB and DC, so the escape state has to survive from one
    // feed to the next. A bad escape costs the whole frame, including the 'x' before it, but not
    // the frame that follows.
    const std::vector<Case> cases {
        { "two frames in one chunk",          { frame (a) + frame (b) },                         { a, b } },
        { "one frame over three chunks",      { { 'a', 0xDB }, { 0xDC }, { 'b', 0xC0 } },          { a } },
        { "bad escape dropped, next decodes", { Bytes { 'x', 0xDB, 'q', 0xC0 } + frame (b) },      { b } },
        { "escape right before the end",      { Bytes { 'x', 0xDB, 0xC0 } + frame (a) },           { a } },
        { "consecutive ENDs give nothing",    { { 0xC0, 0xC0, 0xC0 } },                            {} },
        { "a leading END is harmless",        { Bytes { 0xC0 } + frame (a) },                      { a } },
        { "a partial frame waits",            { { 'a', 'b' } },                                    {} },
    };

    for (auto& c : cases)
    {
        // A fresh receiver for each case keeps an unfinished frame, as in the last row, from
        // leaking into another.
        Frames f;
        for (auto& chunk : c.chunks)
            f.feed (chunk);
        EXPECT_EQ (f.got, c.frames) << c.what;
    }
}

TEST (Slip, AnOversizeFrameDoesNotSwallowTheNextOne)
{
    const Bytes valid { '/', 'o', 'k' };

    // The longest frame: 65534 bytes with its END.
    {
        Frames f;
        // 'x' needs no escaping, so the encoded length is the payload plus one END: 65533 + 1 =
        // 65534.
        Bytes longest (SlipReceiver::bufferSize - 2, 'x');
        f.feed (frame (longest) + frame (valid));
        ASSERT_EQ (f.got.size(), 2u);
        EXPECT_EQ (f.got[0].size(), longest.size());
    }

    // One byte more is dropped whole; the frame after it in the same chunk still arrives,
    // and so does a frame after an oversize one that is still going on in the next chunk.
    for (size_t extra : { size_t (1), size_t (2), size_t (5000) })
    {
        Frames f;
        Bytes tooLong (SlipReceiver::bufferSize - 2 + extra, 'x');
        f.feed (frame (tooLong) + frame (valid));
        EXPECT_EQ (f.got, (std::vector<Bytes> { valid })) << extra;

        Frames split;
        // Fed raw, without an END, so the receiver is still inside the oversize frame when this
        // chunk runs out.
        split.feed (tooLong);
        // 'y' and its END belong to the oversize frame and must go with it; decoding starts afresh
        // after that END.
        split.feed (Bytes { 'y', 0xC0 } + frame (valid));
        EXPECT_EQ (split.got, (std::vector<Bytes> { valid })) << extra;
        // The overflow is spread over two chunks but still counts as one dropped frame.
        EXPECT_EQ (split.receiver.getDroppedFrameCount(), 1u);
    }
}

//==============================================================================
TEST (OscSerial, RoundTripOverAPseudoTerminal)
{
    // Declared before the listener and the serial object, so the serial object is destroyed first,
    // while the other two still exist.
    test::PseudoTerminal pty;
    Collector collector;
    OscSerial serial;
    serial.addListener (&collector);

    ASSERT_TRUE (serial.open (serialSettings (pty.name())));
    ASSERT_TRUE (waitFor ([&] { return ! collector.reports().empty(); }));
    EXPECT_EQ (collector.reports().front(), std::make_pair (2, juce::String()));

    // Sending: the escaped packet and exactly one END.
    OscMessage out ("/led");
    // The big-endian bytes are 00 C0 DB C0, which forces escapes inside the argument: 00 DB DC DB
    // DD DB DC.
    out.addInt32 (0x00C0DBC0);
    out.addFloat32 (0.5f);
    out.addString ("blue");
    serial.send (out);
    const auto expected = frame (encode (out));
    EXPECT_EQ (pty.receive (expected.size()), expected);
    EXPECT_TRUE (pty.receiveFor (30).empty());

    OscBundle outBundle;
    outBundle.elements.push_back (std::make_unique<OscMessage> ("/b"));
    serial.send (outBundle);
    const auto expectedBundle = frame (encode (outBundle));
    EXPECT_EQ (pty.receive (expectedBundle.size()), expectedBundle);

    // Receiving: a message, then a bundle with a nested bundle, in one write.
    OscMessage first ("/first");
    first.addInt32 (0xC0);

    OscBundle inner;
    inner.elements.push_back (std::make_unique<OscMessage> ("/inner"));
    OscBundle bundle;
    bundle.elements.push_back (std::make_unique<OscMessage> ("/outer"));
    // The bundle owns its elements, so inner is moved in and must not be used afterwards.
    bundle.elements.push_back (std::make_unique<OscBundle> (std::move (inner)));
    bundle.elements.push_back (std::make_unique<OscMessage> ("/after"));

    // The leading END closes an empty frame, which yields no packet. One write holding everything
    // also makes the receiver split the frames itself.
    ASSERT_TRUE (pty.send (Bytes { 0xC0 } + frame (encode (first)) + frame (encode (bundle))));
    // Four messages come from two packets: the nested bundle is unpacked in place, so /inner lands
    // between /outer and /after.
    ASSERT_TRUE (waitFor ([&] { return collector.addresses().size() == 4; }));
    EXPECT_EQ (collector.addresses(), (std::vector<std::string> { "/first", "/outer", "/inner", "/after" }));
    EXPECT_EQ (collector.messages[0].arguments.at (0).value.i32, 0xC0);

    serial.close();
    ASSERT_TRUE (waitFor ([&] { return collector.reports().size() == 2; }));
    EXPECT_EQ (collector.reports().back(), std::make_pair (0, juce::String()));
    serial.removeListener (&collector);
}

TEST (OscSerial, OnlyValidPacketsAreDelivered)
{
    test::PseudoTerminal pty;
    Collector collector;
    OscSerial serial;
    serial.addListener (&collector);
    ASSERT_TRUE (serial.open (serialSettings (pty.name())));

    // A bundle whose nested bundle is broken is refused as a whole by the decoder,
    // so nothing of it arrives; a frame that is no packet, or a bad message, neither.
    OscBundle nested;
    nested.elements.push_back (std::make_unique<OscMessage> ("/nested"));
    OscBundle outer;
    outer.elements.push_back (std::make_unique<OscMessage> ("/beside"));
    outer.elements.push_back (std::make_unique<OscBundle> (std::move (nested)));
    Bytes brokenNested = encode (outer);
    // "/nested" takes 8 bytes with its padding and the empty tag string "," takes 4, so the
    // message's '/' sits 12 bytes from the end.
    brokenNested[brokenNested.size() - 12] = 'x';   // the nested bundle's message no longer starts with '/'

    // The tag 'q' is not known to the decoder, yet the message counts as valid: it arrives with
    // two arguments, one for 'i' and one for 'q'.
    Bytes unknownTag { '/', 'u', 0, 0, ',', 'i', 'q', 0, 0, 0, 0, 42 };

    // The refused frames are mixed with good ones, and /last comes at the end, so its arrival
    // shows that the earlier frames have been dealt with.
    ASSERT_TRUE (pty.send (frame ({ 'h', 'e', 'l', 'l', 'o', 0, 0, 0 })
                           + frame (brokenNested)
                           + frame ({ '/', 'b', 'a', 'd', 0, 0, 0, 0 })
                           + Bytes { 'j', 0xDB, 0x01, 0xC0 }
                           + frame (unknownTag)
                           + frame (encode (OscMessage ("/last")))));

    ASSERT_TRUE (waitFor ([&] { return collector.addresses().size() == 2; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (collector.addresses(), (std::vector<std::string> { "/u", "/last" }));
    EXPECT_EQ (collector.messages[0].arguments.size(), 2u);
    serial.removeListener (&collector);
}

TEST (OscSerial, OpenFailuresAndClosingWithoutAPort)
{
    Collector collector;
    OscSerial serial;
    serial.addListener (&collector);

    EXPECT_FALSE (serial.open (serialSettings ("/dev/vorlet-no-such-port")));
    // Read without waiting, so a failed open has to report before it returns.
    ASSERT_EQ (collector.reports().size(), 1u);
    EXPECT_EQ (collector.reports()[0], std::make_pair (0, juce::String ("Serial port error: Port does not exist: /dev/vorlet-no-such-port")));

    // Closing with no open port reports nothing.
    serial.close();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (collector.reports().size(), 1u);

    // A port held by someone else: state 0 with the failure text, and open gives false.
    test::PseudoTerminal pty;
    // Another device object keeps the port open, so the serial object's own attempt has to be
    // refused.
    SerialDevice holder;
    ASSERT_TRUE (holder.open (pty.name()));
    EXPECT_FALSE (serial.open (serialSettings (pty.name())));
    EXPECT_EQ (collector.reports().back(), std::make_pair (0, juce::String ("Serial error: failed to open port: " + pty.name())));

    // Sending to a port that is not open goes nowhere.
    serial.send (OscMessage ("/nowhere"));
    serial.removeListener (&collector);
}

TEST (OscSerial, UnpluggingIsReportedOnceAndReopeningWorks)
{
    Collector collector;
    OscSerial serial;
    serial.addListener (&collector);

    {
        test::PseudoTerminal pty;
        ASSERT_TRUE (serial.open (serialSettings (pty.name())));
        // Stands for pulling the plug. The second report, after the one for opening, must come
        // without any call to close().
        pty.closeDevice();
        ASSERT_TRUE (waitFor ([&] { return collector.reports().size() == 2; }));
    }
    // Leaves time for a repeated error report to show up, which the count below would catch.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_EQ (collector.reports().size(), 2u);
    EXPECT_EQ (collector.reports()[1], std::make_pair (0, juce::String ("SerialPortError: Error reading from the serial input")));

    // The same serial object is opened again with no close() in between, so losing the port must
    // leave it ready for reuse.
    test::PseudoTerminal again;
    ASSERT_TRUE (serial.open (serialSettings (again.name())));
    ASSERT_TRUE (again.send (frame (encode (OscMessage ("/back")))));
    EXPECT_TRUE (waitFor ([&] { return collector.addresses() == std::vector<std::string> { "/back" }; }));
    serial.removeListener (&collector);
}
