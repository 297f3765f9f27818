/*
 * Tests an LED garment from its pixels up to the whole device talking to a fake board over
 * loopback. The first part steps animations over a pixel layout by hand and checks the
 * brightnesses, colours and bytes they lead to. The second part runs the OSC link: a search sends
 * a ping, the board's answer makes the connection, and its sensor messages reach the listeners.
 * The last part builds complete garments, whose animator sends a frame as eight messages, one for
 * each branch, and whose watchdog searches again when the board falls silent. Results arrive on
 * other threads or through the message loop, so tests wait for a condition before they check. The
 * animations share one colour, which tests set before relying on it.
 */
#include "DriverTestSupport.h"
#include "FakeTavoBoard.h"

#include "devices/DeviceOutputValue.h"
#include "devices/drivers/KelmarDevice.h"
#include "platform/Network.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

using namespace vorlet::test;
using namespace Kelmar;

//==============================================================================
TEST (KelmarLayout, GroupingsFollowTheRowAndColumnTables)
{
    PixelLayout layout;
    EXPECT_EQ (layout.pixelCount, 60);

    struct Case { int mode; size_t groups; };
    // Modes 5 and 6 run there and back, so they have twice the groups of rows and columns: 14 and
    // 80. A mode outside 0 to 6 falls back to the rows, and the two address comparisons below show
    // that it is the very same list, not a copy.
    for (auto c : { Case { 0, 60 }, Case { 1, 7 }, Case { 2, 40 }, Case { 3, 7 }, Case { 4, 40 }, Case { 5, 14 },
                    Case { 6, 80 }, Case { 7, 7 }, Case { -1, 7 } })
        EXPECT_EQ (layout.getGrouping (c.mode).size(), c.groups) << "mode " << c.mode;

    EXPECT_EQ (&layout.getGrouping (7), &layout.rows);
    EXPECT_EQ (&layout.getGrouping (-1), &layout.rows);
    // Branch 1 has six LEDs, which take groups 0 to 5, so group 6 starts the next branch.
    EXPECT_EQ (layout.allPixels[6]->pixels[0], &layout.branches[1][0]);   // group 7: LED 0 of branch 2

    // A row may take more than one pixel from a branch: this one holds pixels 2 and 4 of the first
    // branch, which gives ten pixels across eight branches.
    auto& row2 = layout.rows[2]->pixels;
    ASSERT_EQ (row2.size(), 10u);
    EXPECT_EQ (row2[0], &layout.branches[0][2]);
    EXPECT_EQ (row2[1], &layout.branches[0][4]);
    EXPECT_EQ (row2[9], &layout.branches[7][4]);

    auto& row6 = layout.rows[6]->pixels;
    ASSERT_EQ (row6.size(), 4u);
    // Each branch is a vector of its own: a pixel is found in one by identity, never by
    // comparing addresses across them (their order in memory is the allocator's).
    auto inBranch = [&layout] (const auto* p, int b)
    {
        const auto& branch = layout.branches[(size_t) b];
        return std::any_of (branch.begin(), branch.end(), [p] (const auto& pixel) { return &pixel == p; });
    };
    for (auto* p : row6)
        EXPECT_TRUE (inBranch (p, 3) || inBranch (p, 4));

    // Each branch has five columns, so index 17 is 3 x 5 + 2: the third column of the branch with
    // index 3.
    auto& column = layout.columns[17]->pixels;   // column 3 of branch 4
    ASSERT_EQ (column.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (column[i], &layout.branches[3][i]);

    // The way back starts by repeating the last row, so entries 6 and 7 are the same group and
    // entry 13 is row 0 again.
    EXPECT_EQ (layout.rowsThereAndBack[0], layout.rowsThereAndBack[13]);
    EXPECT_EQ (layout.rowsThereAndBack[6], layout.rowsThereAndBack[7]);
    EXPECT_EQ (layout.rowsReversed[0], layout.rows[6]);
    EXPECT_EQ (layout.columnsThereAndBack[79], layout.columns[0]);

    for (auto* grouping : { &layout.rows, &layout.columns, &layout.allPixels })
    {
        std::set<Pixel*> seen;
        size_t total = 0;
        for (auto& g : *grouping)
        {
            total += g->pixels.size();
            seen.insert (g->pixels.begin(), g->pixels.end());
        }
        // Together the two counts prove a partition: 60 entries in all and 60 different ones mean
        // that no pixel is missing and none is in two groups.
        EXPECT_EQ (total, 60u);
        EXPECT_EQ (seen.size(), 60u);
    }
}

TEST (KelmarLayout, CopyWrappedRange)
{
    const std::vector<int> five { 0, 1, 2, 3, 4 };
    EXPECT_EQ (copyWrappedRange (five, 3, 4), (std::vector<int> { 3, 4, 0, 1 }));
    EXPECT_EQ (copyWrappedRange (five, 0, 2), (std::vector<int> { 0, 1 }));
    // A start past the end begins again at 0 and is not taken modulo the size, which would have
    // given 2 and 3.
    EXPECT_EQ (copyWrappedRange (five, 7, 2), (std::vector<int> { 0, 1 }));
    // The range wraps just once: 1, 2 to the end, then one full pass 0, 1, 2. Asking for ten
    // elements therefore yields five.
    EXPECT_EQ (copyWrappedRange (std::vector<int> { 0, 1, 2 }, 1, 10), (std::vector<int> { 1, 2, 0, 1, 2 }));
    EXPECT_TRUE (copyWrappedRange (std::vector<int>(), 0, 3).empty());
}

//==============================================================================
namespace
{
    std::vector<float> brightnesses (PixelLayout& layout)
    {
        std::vector<float> v;
        layout.forEachPixel ([&] (Pixel& p) { v.push_back (p.brightness); });
        return v;
    }

    bool allBrightness (PixelLayout& layout, float b)
    {
        // Compares floats exactly, so an expected level has to be computed the same way as the
        // animation's own.
        for (auto v : brightnesses (layout))
            if (v != b)
                return false;
        return true;
    }
}

TEST (KelmarAnimations, BlinkStartsDarkAndAlternates)
{
    setSharedColour (juce::Colours::white);
    PixelLayout layout;
    AnimationBlink blink;
    blink.start (layout);
    // start() leaves the pixels lit; the first step is what turns them dark.
    EXPECT_TRUE (allBrightness (layout, 1.0f));
    blink.step (layout);
    EXPECT_TRUE (allBrightness (layout, 0.0f));
    blink.step (layout);
    EXPECT_TRUE (allBrightness (layout, 1.0f));
    blink.step (layout);
    EXPECT_TRUE (allBrightness (layout, 0.0f));
    EXPECT_EQ (blink.updateRate, 2.0f);
}

TEST (KelmarAnimations, RippleShadesItsTailAndWrapsFromTheLastPixelToTheFirst)
{
    setSharedColour (juce::Colours::red);
    PixelLayout layout;
    AnimationRipple ripple;
    ripple.start (layout);

    // At the start the pixels are all at brightness 0, yet the colours of the tail are already in
    // place: four pixels rising in quarters, then full red from the fifth.
    EXPECT_TRUE (allBrightness (layout, 0.0f));
    const float expected[] { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int i = 0; i < 4; ++i)
    {
        const auto& p = layout.branches[0][(size_t) i];
        EXPECT_EQ (juce::Colour (p.red, p.green, p.blue), juce::Colours::red.withBrightness (expected[i])) << i;
    }
    EXPECT_EQ (layout.branches[0][4].red, 255);

    // The window moves one pixel at a time, branch after branch, and wraps.
    std::vector<int> positions { ripple.position };
    // A step need not move the window, so only changes of position are noted. 62 positions are 61
    // moves, more than one round of 60, so the wrap is seen wherever the window began. The limit
    // of 2000 steps ends the loop if it stops moving.
    for (int s = 0; s < 2000 && positions.size() < 62; ++s)
    {
        ripple.step (layout);
        if (ripple.position != positions.back())
            positions.push_back (ripple.position);
    }
    ASSERT_GE (positions.size(), 62u);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_EQ (positions[i], (positions[i - 1] + 1) % 60);

    // A black shared colour sends only zeros.
    setSharedColour (juce::Colours::black);
    // Shading needs care with black: Colour::withBrightness() replaces the brightness, so on black
    // it gives a grey. After 30 steps at full master and branch brightness, any such grey would
    // show up as a byte other than 0.
    PixelLayout dark;
    ripple.start (dark);
    for (int s = 0; s < 30; ++s)
        ripple.step (dark);
    std::array<float, numBranches> full;
    full.fill (1.0f);
    for (auto& strip : Animator::computeFrame (dark, 1.0f, full))
        for (size_t i = 0; i < strip.getSize(); ++i)
            ASSERT_EQ (static_cast<const uint8_t*> (strip.getData())[i], 0);
}

TEST (KelmarAnimations, FadeInRowsPulsesTheSevenRowsTogether)
{
    setSharedColour (juce::Colours::white);
    PixelLayout layout;
    AnimationFade fade (layout.pixelCount, false);
    fade.pixelMode = 1;
    fade.start (layout);
    fade.step (layout);

    // One step advances the phase to 1 of 360, which gives 0.5 + 0.5 x sin(1 degree), about
    // 0.5087. It is worked out in double and then narrowed, because the comparison is exact.
    const auto level = (float) (0.5 + 0.5 * std::sin (1.0 / 360.0 * 2.0 * 3.141592653589793));
    EXPECT_TRUE (allBrightness (layout, level));
    // There is a phase for each pixel, but in row mode only the first seven are in use; the others
    // must stay untouched.
    for (size_t i = 0; i < fade.phases.size(); ++i)
        EXPECT_EQ (fade.phases[i], i < 7 ? 1.0f : 0.0f) << i;
    EXPECT_EQ (fade.getName(), "Fade");
    EXPECT_EQ (AnimationFade (60, true).getName(), "Fade Random");
}

TEST (KelmarAnimations, RatesBrightnessAndTheSharedColour)
{
    AnimationRipple ripple;
    ripple.setUpdateRate (0.2f);
    EXPECT_EQ (ripple.updateRate, 1.0f);
    // Neither a rate that is not a number nor an infinite one may replace the current rate, so the
    // 1.0 from the call before has to survive both.
    ripple.setUpdateRate (std::numeric_limits<float>::quiet_NaN());
    ripple.setUpdateRate (std::numeric_limits<float>::infinity());
    EXPECT_EQ (ripple.updateRate, 1.0f);

    AnimationSolidColour solid;
    solid.setUpdateRate (0.2f);
    EXPECT_EQ (solid.updateRate, 20.0f);

    // Finite values are clamped to 0 to 1, while an infinite one gives 0 rather than 1, the same
    // as one that is not a number.
    for (auto c : { std::pair<float, float> { 2.0f, 1.0f }, { -1.0f, 0.0f }, { 0.4f, 0.4f },
                    { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { std::numeric_limits<float>::infinity(), 0.0f } })
    {
        solid.setBrightness (c.first);
        EXPECT_EQ (solid.brightness, c.second) << c.first;
    }

    // A colour set on one garment's animation shows on another's next step.
    PixelLayout one, two;
    AnimationSolidColour a, b;
    a.start (one);
    b.start (two);
    // Only the first layout is passed along with the colour. The second one turns blue because its
    // animation picks up the shared colour at its next step.
    a.setColour (one, juce::Colours::blue);
    b.step (two);
    EXPECT_EQ (two.branches[5][3].blue, 255);
    EXPECT_EQ (two.branches[5][3].red, 0);

    // "Off" drops a colour.
    AnimationOff off;
    off.setColour (one, juce::Colours::green);
    EXPECT_EQ (getSharedColour(), juce::Colours::blue);
}

TEST (KelmarAnimations, FrameArithmetic)
{
    PixelLayout layout;
    layout.forEachPixel ([] (Pixel& p) { p.red = 255; p.green = 200; p.blue = 0; p.brightness = 0.5f; });
    std::array<float, numBranches> branches;
    branches.fill (1.0f);

    auto frame = Animator::computeFrame (layout, 0.5f, branches);
    // Three bytes for each LED: branches of 6, 7, 8 and 9 LEDs and the same again in reverse, 60
    // LEDs in all.
    const std::array<size_t, 8> sizes { 18, 21, 24, 27, 27, 24, 21, 18 };
    for (size_t b = 0; b < 8; ++b)
        EXPECT_EQ (frame[b].getSize(), sizes[b]);
    EXPECT_EQ (static_cast<const uint8_t*> (frame[0].getData())[0], 63);   // trunc(127 x 0.5)

    layout.forEachPixel ([] (Pixel& p) { p.red = 200; p.brightness = 1.0f; });
    // The factor is about 0.1436, so 200 becomes 28.7 and is cut to 28. The next branch keeps its
    // factor of 1 and its full 200, which shows that the factor applies to one branch only.
    branches[0] = std::pow (0.5f, 2.8f);
    frame = Animator::computeFrame (layout, 1.0f, branches);
    EXPECT_EQ (static_cast<const uint8_t*> (frame[0].getData())[0], 28);
    EXPECT_EQ (static_cast<const uint8_t*> (frame[1].getData())[0], 200);
}

TEST (KelmarAnimations, GradientColours)
{
    const auto gradient = KelmarDevice::defaultGradientText();
    const juce::Colour green (0, 128, 0), red (255, 0, 0);
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, 0.0f), green);
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, 1.0f), red);
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, 2.0f), red);
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, -3.0f), green);
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, 0.5f), red.interpolatedWith (green, 0.5f));

    // Both ends of this gradient lie at 0.3, so there is no width to divide by. The first colour
    // has to come out, at that position and beyond it.
    const auto equal = DeviceOutputValue::fromColourGradient (juce::Colours::blue, red, 0.3f, 0.3f);
    EXPECT_EQ (KelmarDevice::gradientColour (equal, 0.3f), juce::Colour (0, 0, 255));
    EXPECT_EQ (KelmarDevice::gradientColour (equal, 0.9f), juce::Colour (0, 0, 255));

    // Stored text that holds no whole gradient: what it has is used, the rest reads as zero;
    // a size that is not a gradient's (negative, huge) is not decoded at all.
    const uint8_t threeBytes[] = { 10, 20, 30 };
    // MemoryBlock's text form is the size in bytes, a dot and then the data, which is why the
    // cases below vary the number before the dot separately from what follows it. With just three
    // bytes both positions read as zero, so the gradient has no width and gives its first colour
    // for every value.
    const auto firstColourOnly = juce::MemoryBlock (threeBytes, sizeof (threeBytes)).toBase64Encoding();
    struct Case { juce::String text; juce::Colour colour; };
    for (auto c : { Case { "", juce::Colour (0, 0, 0) },
                    Case { "not base64 at all", juce::Colour (0, 0, 0) },
                    Case { "0.", juce::Colour (0, 0, 0) },
                    Case { "14.", juce::Colour (0, 0, 0) },
                    Case { "-1.AAAA", juce::Colour (0, 0, 0) },
                    Case { "4294967295.AAAA", juce::Colour (0, 0, 0) },
                    Case { "99999999999999999999." + firstColourOnly.fromFirstOccurrenceOf (".", false, false), juce::Colour (0, 0, 0) },
                    Case { firstColourOnly, juce::Colour (10, 20, 30) },
                    Case { firstColourOnly + "@@@@", juce::Colour (10, 20, 30) } })
        for (auto v : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ (KelmarDevice::gradientColour (c.text, v), c.colour) << c.text << " " << v;

    // A value that is not a number is treated like the lower end of the range.
    EXPECT_EQ (KelmarDevice::gradientColour (gradient, std::numeric_limits<float>::quiet_NaN()), green);
}

//==============================================================================
namespace
{
    /** Records every call of a board link's listeners (any thread). */
    struct BoardRecorder : public Tavo::Listener
    {
        // The callbacks hand over bare pointers, so the values are copied at once: 16 for the
        // analogue and digital inputs and 9 for the IMU.
        void analogueInputsReceived (const Tavo*, const float* v) override  { add ([&] { analogue.emplace_back (v, v + 16); }); }
        void digitalInputsReceived (const Tavo*, const bool* s) override    { add ([&] { digital.emplace_back (s, s + 16); }); }
        void imuReceived (const Tavo*, const float* v) override             { add ([&] { imu.emplace_back (v, v + 9); }); }
        void serialDataReceived (const Tavo*, int port, const juce::MemoryBlock& d) override { add ([&] { serial.push_back ({ port, d }); }); }
        void connectionStateChanged (const Tavo*, const juce::String& a) override { add ([&] { connections.push_back (a); }); }
        void batteryVoltageReceived (const Tavo*, float v) override         { add ([&] { battery.push_back (v); }); }
        void boardNotFound() override                                       { add ([&] { ++notFound; }); }

        // Runs the change under the lock. The mutex is not recursive, so what is passed in must
        // not call add() or get() again.
        void add (const std::function<void()>& f)   { std::lock_guard<std::mutex> l (lock); f(); }

        template <typename T>
        T get (const T& field) const                { std::lock_guard<std::mutex> l (lock); return field; }

        mutable std::mutex lock;
        std::vector<std::vector<float>> analogue, imu;
        std::vector<std::vector<bool>> digital;
        std::vector<std::pair<int, juce::MemoryBlock>> serial;
        std::vector<juce::String> connections;
        std::vector<float> battery;
        int notFound = 0;
    };

    // Unlike the recorder above it has no lock, so its callbacks have to come on the thread that
    // also reads the fields, which is the one pumping the message loop.
    struct OllaRecorder : public OscOlla::Listener
    {
        void boardFound (const juce::String& address) override   { found.push_back (address); }
        void searchTimedOut() override                           { ++timedOut; }
        std::vector<juce::String> found;
        int timedOut = 0;
    };

    OscMessage message (const char* address, std::initializer_list<float> floats)
    {
        OscMessage m (address);
        for (auto f : floats)
            m.addFloat32 (f);
        return m;
    }

    bool allBytes (const std::vector<std::vector<uint8_t>>& frame, uint8_t r, uint8_t g, uint8_t b)
    {
        // A frame is whole only with all eight strips; anything less fails, whatever its colours.
        if (frame.size() != 8)
            return false;
        for (auto& strip : frame)
            for (size_t i = 0; i + 2 < strip.size(); i += 3)
                if (strip[i] != r || strip[i + 1] != g || strip[i + 2] != b)
                    return false;
        return true;
    }

    bool allOf (const std::vector<uint8_t>& strip, uint8_t v)
    {
        return std::all_of (strip.begin(), strip.end(), [v] (uint8_t x) { return x == v; });
    }

    class KelmarTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // The colour outlives a test, so each one here starts from white whatever ran before
            // it. The checks for white frames depend on this.
            setSharedColour (juce::Colours::white);
        }

        void TearDown() override
        {
            // Injected addresses would otherwise still be in force for the tests that follow.
            vorlet::Network::setLocalAddressesForTesting ({});
            DeviceThreadTest::TearDown();
        }

        /** Sends a battery message as a marker and waits until the recorder has it. */
        void sync (FakeTavoBoard& board, BoardRecorder& r)
        {
            // Works because the marker is sent from the same board after the messages under test:
            // once 9.0 is the newest battery value, the earlier messages have been handled. A test
            // must therefore not use 9.0 as a reading of its own.
            ASSERT_TRUE (board.sendToProgram (message ("/battery", { 9.0f })));
            ASSERT_TRUE (waitFor ([&] { auto v = r.get (r.battery); return ! v.empty() && v.back() == 9.0f; }));
        }

        juce::ValueTree garmentNode (int sendPort, int receivePort)
        {
            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "KelmarDevice", nullptr);
            node.setProperty ("SendPort", sendPort, nullptr);
            node.setProperty ("ReceivePort", receivePort, nullptr);
            return node;
        }

        /** Runs fn on the garment's animator thread and waits for it. */
        static void onAnimator (Animator& animator, std::function<void()> fn)
        {
            juce::WaitableEvent done;
            // The task refers to the event and the function on this stack frame, so the wait below
            // must not be left out. Tests read right after calling output() and count on the queue
            // running its tasks in order.
            ASSERT_TRUE (animator.push ([&] { fn(); done.signal(); }));
            ASSERT_TRUE (done.wait (5000));
        }

        static juce::String currentName (KelmarDevice& d)
        {
            juce::String name;
            onAnimator (d.getAnimator(), [&] { name = d.getAnimator().getCurrent()->getName(); });
            return name;
        }

        static void output (KelmarDevice& d, const char* id, juce::var value, float mapped = 0.0f)
        {
            juce::Identifier identifier (id);
            // The raw value and the mapped one travel separately. Brightness and the gradient act
            // on the mapped number, so a brightness of value 1 and mapped 0.5 halves the light;
            // colours and modes are read from the raw value.
            d.outputValueReceived (identifier, value, mapped);
        }

        /** Waits for a complete frame sent after this call. */
        static std::vector<std::vector<uint8_t>> nextFrame (FakeTavoBoard& board)
        {
            const auto before = board.numFrameMessages();
            // Sixteen messages are two frames of eight. Should the call fall into the middle of a
            // frame, the first few messages finish that one, and a complete newer frame still
            // follows.
            EXPECT_TRUE (board.waitUntil ([&] { return board.frames().size() >= before + 16; }, 5000));
            return board.lastFrame();
        }

        /** Lets a search wait long for the board's answer: on a busy machine the reply may
            take longer than a real board's two seconds to be read. */
        static void searchPatiently (Tavo& tavo)    { tavo.getDiscovery().searchTimeoutMs = 20000; }

        /** Waits until the newest complete frame is one for which `holds` is true. Frames the
            garment sent before a change may still be on their way to the board when the
            change is made (a slow machine reads the socket late), so they do not count
            against it; the frame the change makes must come. */
        static bool frameComes (FakeTavoBoard& board, std::function<bool (const std::vector<std::vector<uint8_t>>&)> holds)
        {
            const auto before = board.numFrameMessages();
            std::vector<std::vector<uint8_t>> frame;
            const bool came = board.waitUntil ([&]
            {
                // At least eight messages have to arrive after the call, so a frame that was
                // already complete beforehand cannot satisfy the condition by itself.
                if (board.numFrameMessages() < before + 8)
                    return false;
                frame = board.lastFrame();
                return frame.size() == 8 && holds (frame);
            }, 10000);

            if (! came)
            {
                juce::String shown;
                // On failure the newest frame is printed in hex, one strip to a line, since a bare
                // time-out would not tell which branch was wrong.
                for (auto& strip : frame)
                    shown << juce::String::toHexString (strip.data(), (int) strip.size(), 0) << "\n";
                ADD_FAILURE() << "the newest frame:\n" << shown;
            }
            return came;
        }

        static bool frameComes (FakeTavoBoard& board, uint8_t r, uint8_t g, uint8_t b)
        {
            return frameComes (board, [=] (auto& frame) { return allBytes (frame, r, g, b); });
        }
    };

}

TEST_F (KelmarTest, BoardMessagesAreDecodedForTheListeners)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    Tavo tavo;
    BoardRecorder r;
    tavo.addListener (&r);
    // Declared after the link and the recorder, so it runs before either of them is destroyed,
    // also when an assertion leaves the test early.
    ScopeExit remove ([&] { tavo.removeListener (&r); });

    searchPatiently (tavo);
    // The port was bound by the test and its socket is handed over still open. Closing it and
    // binding again would give another process the chance to take the port in between.
    tavo.adoptReceiveSocket (std::move (receive.socket));
    tavo.connect (board.port(), receive.port);
    ASSERT_TRUE (pumpUntil ([&] { return tavo.isConnected(); }, 20000));
    EXPECT_EQ (r.get (r.connections), std::vector<juce::String> { "127.0.0.1" });
    EXPECT_EQ (tavo.getBoardAddress(), "127.0.0.1");

    // The listeners get 16 values whatever the message holds: three floats are filled up with
    // zeros and the twenty further down are cut after the sixteenth.
    board.sendToProgram (message ("/inputs/analogue", { 0.1f, 0.2f, 0.3f }));
    std::vector<float> twenty;
    OscMessage many ("/inputs/analogue");
    for (int i = 0; i < 20; ++i)
        many.addFloat32 ((float) i);
    board.sendToProgram (many);

    OscMessage digital ("/inputs/digital");
    // Any number other than zero counts as on, which is what the 5 is for.
    for (int v : { 1, 0, 5 })
        digital.addInt32 (v);
    board.sendToProgram (digital);

    OscMessage serialText ("/inputs/serial/1");
    // Only a message with exactly one blob on port 1 is passed on. Text, two blobs and the message
    // for port 2 are all dropped, so a single call remains out of four messages.
    serialText.addString ("not a blob");
    OscMessage serialTwo ("/inputs/serial/1");
    serialTwo.arguments.push_back (OscArgument::blob ({ 1 }));
    serialTwo.arguments.push_back (OscArgument::blob ({ 2 }));
    OscMessage serialOther ("/inputs/serial/2");
    serialOther.arguments.push_back (OscArgument::blob ({ 3 }));
    OscMessage serial ("/inputs/serial/1");
    serial.arguments.push_back (OscArgument::blob ({ 7, 8, 9 }));
    for (auto* m : { &serialText, &serialTwo, &serialOther, &serial })
        board.sendToProgram (*m);

    OscMessage batteryInt ("/battery");
    // An integer where a float belongs is still reported, as a reading of 0. Together with the
    // marker from sync() that makes two battery values.
    batteryInt.addInt32 (4);
    board.sendToProgram (batteryInt);
    // Ten floats, of which the listener gets the first nine.
    board.sendToProgram (message ("/imu", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    OscMessage ping ("/ping");
    ping.addString ("10.9.9.9");
    board.sendToProgram (ping);
    sync (board, r);

    auto analogue = r.get (r.analogue);
    ASSERT_EQ (analogue.size(), 2u);
    EXPECT_EQ (analogue[0], (std::vector<float> { 0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (analogue[1][15], 15.0f);

    auto states = r.get (r.digital);
    ASSERT_EQ (states.size(), 1u);
    EXPECT_EQ (states[0], (std::vector<bool> { true, false, true, false, false, false, false, false,
                                                false, false, false, false, false, false, false, false }));

    auto serialCalls = r.get (r.serial);
    ASSERT_EQ (serialCalls.size(), 1u);
    EXPECT_EQ (serialCalls[0].first, 1);
    EXPECT_EQ (serialCalls[0].second, juce::MemoryBlock ("\x07\x08\x09", 3));

    auto volts = r.get (r.battery);
    ASSERT_EQ (volts.size(), 2u);
    EXPECT_EQ (volts[0], 0.0f);
    EXPECT_EQ (r.get (r.imu).at (0), (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    // The "/ping" came outside a search: nothing happened.
    pump (100);
    EXPECT_FALSE (tavo.getDiscovery().isSearching());
    EXPECT_EQ (r.get (r.connections).size(), 1u);
    EXPECT_EQ (tavo.getBoardAddress(), "127.0.0.1");
}

TEST_F (KelmarTest, AnnouncementsNameTheInjectedPrivateAddressesInPairs)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    OscOlla olla;
    OllaRecorder r;
    olla.addListener (&r);

    struct Case { juce::StringArray addresses; std::vector<std::string> expected; };
    // Each announced address comes as a pair, the broadcast address and then the local one. The
    // addresses starting with 10 and the loopback address are left out. The last case has nothing
    // to announce, and yet the search pings once and finds the board.
    const Case cases[] =
    {
        { { "10.0.0.5", "192.168.2.7" }, { "255.255.255.255", "192.168.2.7" } },
        { { "192.168.1.20", "169.254.3.4" }, { "255.255.255.255", "192.168.1.20", "255.255.255.255", "169.254.3.4" } },
        { { "127.0.0.1", "10.1.1.1" }, {} },
    };

    for (auto& c : cases)
    {
        vorlet::Network::setLocalAddressesForTesting (c.addresses);
        // Clearing both sides inside the loop lets each case check exact counts, with nothing left
        // over from the case before.
        board.clear();
        r.found.clear();
        olla.beginSearchThrough (board.port(), receive.socket.get());
        ASSERT_TRUE (pumpUntil ([&] { return ! r.found.empty(); }));
        pump (100);   // anything more would have arrived by now
        EXPECT_EQ (board.announcements(), c.expected);
        EXPECT_EQ (r.found, std::vector<juce::String> { "127.0.0.1" });
        EXPECT_EQ (board.pings(), 1);
    }
    olla.removeListener (&r);
}

TEST_F (KelmarTest, SearchTimesOutAndIgnoresLateStaleAndSecondAnswers)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    board.setAnswering (false);
    OscOlla olla;
    // Set before the search starts, because a search keeps the time-out it began with.
    olla.searchTimeoutMs = 200;
    OllaRecorder r;
    olla.addListener (&r);
    ScopeExit remove ([&] { olla.removeListener (&r); });

    // No answer: a time-out, and a late answer finds nobody listening, nor the next
    // search (which hears only answers to its own "/ping").
    olla.beginSearchThrough (board.port(), receive.socket.get());
    EXPECT_TRUE (olla.isSearching());
    ASSERT_TRUE (pumpUntil ([&] { return r.timedOut == 1; }));
    EXPECT_FALSE (olla.isSearching());
    LoopbackPeer late;
    OscMessage ping ("/ping");
    ping.addString ("127.0.0.9");
    std::vector<uint8_t> bytes ((size_t) ping.getSize());
    ping.encode (bytes.data(), bytes.size());
    // Sent by a peer of its own, since the board is told not to answer. The address in it differs
    // from the one expected later, so it would be noticed if it got through.
    late.send (receive.port, bytes);
    pump (200);
    EXPECT_TRUE (r.found.empty());

    // Two answers in a row: one board.
    olla.searchTimeoutMs = 60000;
    olla.beginSearchThrough (board.port(), receive.socket.get());
    // Answers are handed in directly, which fixes their order without a socket. They are not
    // reported at once but when the message loop runs, so both are waiting before either one is
    // handled.
    olla.oscMessageReceived (juce::OSCMessage ("/ping", juce::String ("127.0.0.1")));
    olla.oscMessageReceived (juce::OSCMessage ("/ping", juce::String ("127.0.0.2")));
    ASSERT_TRUE (pumpUntil ([&] { return r.found.size() == 1; }));
    pump (100);
    EXPECT_EQ (r.found, std::vector<juce::String> { "127.0.0.1" });

    // Other addresses go on searching.
    olla.beginSearchThrough (board.port(), receive.socket.get());
    olla.oscMessageReceived (juce::OSCMessage ("/pong", juce::String ("127.0.0.3")));
    EXPECT_TRUE (olla.isSearching());

    // An answer to a search started afresh before the answer was handled is dropped.
    olla.oscMessageReceived (juce::OSCMessage ("/ping", juce::String ("10.1.2.3")));
    // The answer before this line is accepted but not yet handled. Starting a new search makes it
    // outdated, so pumping must neither report it nor end the new search; an answer given after
    // the restart does count.
    olla.beginSearchThrough (board.port(), receive.socket.get());
    pump (200);
    EXPECT_EQ (r.found.size(), 1u);
    EXPECT_TRUE (olla.isSearching());
    olla.oscMessageReceived (juce::OSCMessage ("/ping", juce::String ("127.0.0.4")));
    ASSERT_TRUE (pumpUntil ([&] { return r.found.size() == 2; }));
    EXPECT_EQ (r.found.back(), "127.0.0.4");
}

TEST_F (KelmarTest, ConnectingTwiceSearchesOnceWithTheSecondPorts)
{
    HeldReceivePort receive;
    FakeTavoBoard first (receive.port), second (receive.port);
    // The first board stays silent, so a connection can only come from the second call. One ping
    // to the second board and one report then show that the two calls did not lead to two
    // searches.
    first.setAnswering (false);
    Tavo tavo;
    BoardRecorder r;
    tavo.addListener (&r);
    ScopeExit remove ([&] { tavo.removeListener (&r); });

    searchPatiently (tavo);
    tavo.adoptReceiveSocket (std::move (receive.socket));
    tavo.connect (first.port(), receive.port);
    tavo.connect (second.port(), receive.port);
    ASSERT_TRUE (pumpUntil ([&] { return tavo.isConnected(); }, 20000))
        << "pings " << first.pings() << " and " << second.pings() << "; " << r.get (r.connections).size()
        << " connection reports, " << r.get (r.notFound) << " not found, searching: " << tavo.getDiscovery().isSearching();
    pump (100);
    EXPECT_EQ (tavo.getSendPort(), second.port());
    EXPECT_EQ (r.get (r.connections).size(), 1u);
    EXPECT_EQ (second.pings(), 1);
    EXPECT_EQ (r.get (r.notFound), 0);
}

TEST_F (KelmarTest, AbusyReceivePortFailsTheLinkButTellsTheListeners)
{
    LoopbackPeer occupier;
    FakeTavoBoard board (occupier.port());
    Tavo tavo;
    BoardRecorder r;
    tavo.addListener (&r);
    ScopeExit remove ([&] { tavo.removeListener (&r); });

    tavo.getDiscovery().searchTimeoutMs = 200;
    tavo.connect (board.port(), occupier.port());
    // The ping does leave, but the reply goes to the socket that holds the port. The link sees
    // only silence, and its listeners are told once the short time-out has passed.
    ASSERT_TRUE (pumpUntil ([&] { return r.get (r.notFound) == 1; }));   // its answer cannot arrive
    EXPECT_FALSE (tavo.isConnected());
    EXPECT_FALSE (tavo.send (juce::OSCMessage ("/outputs/rgb/1")));
}

//==============================================================================
TEST_F (KelmarTest, GarmentSendsWhiteFramesOnceTheBoardIsFoundAndFollowsItsOutputs)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    board.setAnswering (false);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 60000, 60000 }, std::move (receive.socket));
    EXPECT_EQ (garment->getNumInputs(), 0);
    EXPECT_EQ (garment->getNumOutputs(), 6);
    EXPECT_EQ (garment->getOutput (3)->identifier.toString(), "ColourGradient");
    EXPECT_EQ (garment->getOutput (0)->displayName, "Animation");
    EXPECT_EQ (garment->getValueTree()["Brightness8"], juce::var (1.0));
    // The mode number is the index into this list: 4 is Ripple, 5 is Fade. A number past the end,
    // like the 9 further down, leaves the current animation running.
    EXPECT_EQ (garment->getAnimator().getAnimationNames(),
               juce::StringArray ({ "Solid Colour", "Off", "Blink", "Blink Random", "Ripple", "Fade", "Fade Random" }));

    // Searching, unanswered: no frames.
    ASSERT_TRUE (board.waitUntil ([&] { return board.pings() >= 1; }));
    pump (200);
    // Frames wait for the connection; a garment still searching sends only pings.
    EXPECT_EQ (board.numFrameMessages(), 0u);
    EXPECT_EQ ((int) garment->connectionState.getValue(), 0);

    board.setAnswering (true);
    searchPatiently (garment->getBoard());
    // Starts another search now that the board answers and the long time-out is set; a search
    // already under way would keep its shorter one.
    garment->connect();
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));
    auto frame = nextFrame (board);
    ASSERT_EQ (frame.size(), 8u);
    const std::array<size_t, 8> sizes { 18, 21, 24, 27, 27, 24, 21, 18 };
    for (size_t b = 0; b < 8; ++b)
        EXPECT_EQ (frame[b].size(), sizes[b]);
    EXPECT_TRUE (allBytes (frame, 255, 255, 255));

    output (*garment, "Colour", "ff0000ff");
    EXPECT_TRUE (frameComes (board, 0, 0, 255));

    output (*garment, "KelmarMode", 4);
    EXPECT_EQ (currentName (*garment), "Ripple");
    output (*garment, "KelmarMode", 9);
    EXPECT_EQ (currentName (*garment), "Ripple");

    // The pixel mode belongs to the animation that was current.
    output (*garment, "KelmarMode", 5);
    output (*garment, "PixelMode", 2);
    output (*garment, "KelmarMode", 0);
    output (*garment, "KelmarMode", 5);
    int fadeMode = -1, solidMode = -1;
    // Both modes are read in one task on the animator's thread, which owns the animations. Fade
    // must still have the 2 it was given, and Solid Colour must not have taken it over.
    onAnimator (garment->getAnimator(), [&]
    {
        fadeMode = garment->getAnimator().getCurrent()->pixelMode;
        solidMode = garment->getAnimator().getAnimation (0)->pixelMode;
    });
    EXPECT_EQ (fadeMode, 2);
    EXPECT_EQ (solidMode, 0);

    // Branch 4 dark, then back.
    output (*garment, "KelmarMode", 0);
    output (*garment, "Colour", "ffffffff");
    // A ValueTree is a handle to shared data, so setting the property on this temporary copy
    // changes the garment's own tree. Names count from 1 and strips from 0, so Brightness4 darkens
    // strip 3 while strip 4 stays lit.
    juce::ValueTree (garment->getValueTree()).setProperty ("Brightness4", 0.0, nullptr);
    EXPECT_TRUE (frameComes (board, [] (auto& f) { return allOf (f[3], 0) && allOf (f[4], 255); }));
    juce::ValueTree (garment->getValueTree()).setProperty ("Brightness4", 1.0, nullptr);
    EXPECT_TRUE (frameComes (board, 255, 255, 255));

    output (*garment, "ColourGradient", KelmarDevice::defaultGradientText(), 1.0f);
    EXPECT_TRUE (frameComes (board, 255, 0, 0));
    output (*garment, "Brightness", 1, 0.5f);
    // 255 x 0.5 is 127.5, cut to 127.
    EXPECT_TRUE (frameComes (board, 127, 0, 0));

    // "AnimationOn" colours "Solid Colour" even while another runs.
    output (*garment, "KelmarMode", 2);
    output (*garment, "AnimationOn", "ff00ff00");
    EXPECT_EQ (currentName (*garment), "Blink");
    EXPECT_EQ (getSharedColour(), juce::Colour (0xff00ff00));

    // Three different results: a known number gives its name, one past the list gives NameError,
    // and a negative one gives an empty name, with the prefix kept for the pixel mode.
    EXPECT_EQ (garment->getSummaryText ("PixelMode", 5), "Pixel Mode: NameError");
    EXPECT_EQ (garment->getSummaryText ("PixelMode", 1), "Pixel Mode: Rows");
    EXPECT_EQ (garment->getSummaryText ("PixelMode", -1), "Pixel Mode: ");
    EXPECT_EQ (garment->getSummaryText ("KelmarMode", 4), "Ripple");
    EXPECT_EQ (garment->getSummaryText ("KelmarMode", 7), "NameError");
    EXPECT_EQ (garment->getSummaryText ("KelmarMode", -2), "");
    EXPECT_EQ (garment->getSummaryText ("UpdateRate", 0), "Update Rate (Hz)");
}

TEST_F (KelmarTest, DestroyedWhileOffItEndsQuicklyWithOneDarkFrame)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 60000, 60000 }, std::move (receive.socket));
    searchPatiently (garment->getBoard());
    garment->connect();   // a search afresh, with the long wait
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));
    // The frame itself is not needed; this waits until frames are flowing before the mode is
    // changed.
    nextFrame (board);

    output (*garment, "KelmarMode", 1);   // "Off": one frame a second
    EXPECT_EQ (currentName (*garment), "Off");
    // Cleared once a whole dark frame is the newest (the next is a second away), so no part
    // of a frame sent before is counted with what the end sends.
    ASSERT_TRUE (board.waitUntil ([&]
    {
        const auto received = board.frames();
        return ! received.empty() && received.back().address == "/outputs/rgb/8" && allBytes (board.lastFrame(), 0, 0, 0);
    }, 10000));
    board.clear();

    const auto start = std::chrono::steady_clock::now();
    // While off, the animator would sleep for up to a second between frames. Ending within half a
    // second shows that it is woken and that the destructor does not sit out the pause.
    garment.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT (took, std::chrono::milliseconds (500));

    ASSERT_TRUE (board.waitUntil ([&] { return board.frames().size() >= 8; }, 2000));
    pump (100);
    // Exactly one frame of eight messages, which is the garment's farewell: fewer would leave LEDs
    // lit and more would mean that the animator was still running.
    EXPECT_EQ (board.numFrameMessages(), 8u);
    EXPECT_TRUE (allBytes (board.lastFrame(), 0, 0, 0));
}

TEST_F (KelmarTest, WatchdogReconnectsASilentBoardAndPortChangesWaitForIt)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port), other (receive.port);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 400, 250 }, std::move (receive.socket));
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));
    EXPECT_EQ (garment->getWatchdogIntervalMs(), 400);

    board.sendToProgram (message ("/battery", { 3.7f }));
    // A connection only shows on the tile once a battery message has come, so finding the board is
    // not enough. The same message moves the watchdog to its shorter interval.
    ASSERT_TRUE (pumpUntil ([&] { return (int) garment->connectionState.getValue() == 1; }));
    EXPECT_EQ (garment->signalStrength.load(), 1.0f);
    EXPECT_EQ (garment->getWatchdogIntervalMs(), 250);
    const int pingsBefore = board.pings();

    // Silence: not connected and searched again, then again and again, on the receive
    // port the link holds all along.
    ASSERT_TRUE (pumpUntil ([&] { return (int) garment->connectionState.getValue() == 0; }));
    EXPECT_EQ (garment->signalStrength.load(), 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return board.pings() >= pingsBefore + 3; }));
    // Binding the port from outside has to fail, which proves that the link kept its socket
    // through the reconnections.
    EXPECT_FALSE (LoopbackPeer (receive.port).isBound());

    // A new send port is taken at the next reconnection only.
    juce::ValueTree (garment->getValueTree()).setProperty ("SendPort", other.port(), nullptr);
    // The setting changes at once but the link does not: no ping has gone to the new port yet, and
    // the watchdog's next search brings the first one.
    EXPECT_EQ (garment->getSendPort(), other.port());
    EXPECT_EQ (other.pings(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return other.pings() >= 1; }));
}

TEST_F (KelmarTest, AGarmentSearchesAgainUntilTheBoardAnswers)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    board.setAnswering (false);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 60000, 60000, 50 }, std::move (receive.socket));
    garment->getBoard().getDiscovery().searchTimeoutMs = 100;   // the searches after the first

    // Unanswered searches are followed by more, long before the watchdog's minute is up.
    ASSERT_TRUE (pumpUntil ([&] { return board.pings() >= 3; }, 20000));
    EXPECT_FALSE (garment->getBoard().isConnected());
    EXPECT_EQ (board.numFrameMessages(), 0u);

    // The board answers at last: a search finds it without the tile's button, frames
    // follow, and the watchdog waits for the first battery message again.
    searchPatiently (garment->getBoard());
    board.setAnswering (true);
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));
    EXPECT_TRUE (frameComes (board, 255, 255, 255));
    EXPECT_EQ (garment->getWatchdogIntervalMs(), 60000);
}

TEST_F (KelmarTest, AReceivePortTakenForAWhileIsBoundOnceItIsFree)
{
    const int port = freeUdpPort();   // reserved: no other test takes it while it is free
    auto occupier = std::make_unique<LoopbackPeer> (port);
    ASSERT_TRUE (occupier->isBound());
    FakeTavoBoard board (port);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), port),
                                                   KelmarDevice::WatchdogIntervals { 60000, 60000, 50 });
    garment->getBoard().getDiscovery().searchTimeoutMs = 100;   // the searches after the first

    // The board answers, but to a socket that is not the garment's: search after search.
    ASSERT_TRUE (pumpUntil ([&] { return board.pings() >= 3; }, 20000));
    EXPECT_FALSE (garment->getBoard().isConnected());

    // From here on the port is free. A later search binds it, and only then can the board's answer
    // be heard, without anyone pressing a button.
    occupier.reset();
    searchPatiently (garment->getBoard());
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));
    EXPECT_TRUE (frameComes (board, 255, 255, 255));
}

TEST_F (KelmarTest, HostileBoardAndOutputsLeaveTheFramesGoing)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 60000, 60000 }, std::move (receive.socket));
    ASSERT_TRUE (pumpUntil ([&] { return garment->getBoard().isConnected(); }, 20000));

    // A fixed seed makes the random bytes the same in every run, so a failure can be repeated.
    juce::Random random (99);
    OscMessage thousand ("/inputs/analogue");
    for (int i = 0; i < 1000; ++i)
        thousand.addFloat32 ((float) i);
    board.sendToProgram (thousand);
    OscMessage wrong ("/battery");
    wrong.addString ("volts");
    board.sendToProgram (wrong);
    OscMessage nan ("/inputs/digital");
    nan.addFloat32 (std::numeric_limits<float>::quiet_NaN());
    board.sendToProgram (nan);

    OscBundle bundle;
    std::vector<uint8_t> bundleBytes ((size_t) bundle.getSize());
    bundle.encode (bundleBytes.data(), bundleBytes.size());
    board.sendBytesToProgram (bundleBytes);

    for (int i = 0; i < 300; ++i)
    {
        std::vector<uint8_t> junk ((size_t) random.nextInt (64));
        for (auto& b : junk)
            b = (uint8_t) random.nextInt (256);
        if (junk.size() > 4 && random.nextBool())
            std::memcpy (junk.data(), "/imu", 4);
        board.sendBytesToProgram (junk);
        auto bytes = thousand.getSize();
        (void) bytes;
    }
    for (int i = 0; i < 500; ++i)
        board.sendToProgram (OscMessage ("/ping"));

    output (*garment, "ColourGradient", "12.garbage!!", std::numeric_limits<float>::quiet_NaN());
    output (*garment, "Brightness", 1, std::numeric_limits<float>::quiet_NaN());
    output (*garment, "UpdateRate", 1, std::numeric_limits<float>::infinity());
    output (*garment, "UpdateRate", 1, -5.0f);
    output (*garment, "Colour", "zz-not-hex");
    output (*garment, "PixelMode", 1000);
    output (*garment, "Nonsense", 3);
    juce::ValueTree (garment->getValueTree()).setProperty ("Brightness2", "lots", nullptr);
    // Below the range, so this branch goes dark. The check below uses that as its sign that the
    // garment still takes changes and sends frames after everything before it.
    juce::ValueTree (garment->getValueTree()).setProperty ("Brightness3", -4.0, nullptr);

    EXPECT_TRUE (frameComes (board, [] (auto& f) { return allOf (f[2], 0); }));
    EXPECT_TRUE (garment->getBoard().isConnected());
}

TEST_F (KelmarTest, OutputsFromAnotherThreadWhileTheLinkReconnects)
{
    HeldReceivePort receive;
    FakeTavoBoard board (receive.port);
    auto garment = std::make_shared<KelmarDevice> (garmentNode (board.port(), receive.port),
                                                   KelmarDevice::WatchdogIntervals { 30, 30 }, std::move (receive.socket));
    std::atomic<bool> stop { false };
    std::thread outputs ([&]
    {
        juce::Random random (5);
        const char* ids[] { "KelmarMode", "PixelMode", "Colour", "Brightness", "UpdateRate", "ColourGradient" };
        while (! stop)
        {
            juce::Identifier id (ids[random.nextInt (6)]);
            // The mode goes up to 7, one past the last animation, and the mapped value up to 200,
            // so values out of range are part of the mix.
            garment->outputValueReceived (id, juce::var (random.nextInt (8)), random.nextFloat() * 200.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    board.sendBattery (100);   // restarts the 30 ms watchdog now and then; it expires in between
    pump (1000);
    // The outputs go on until the link has searched again a few times, which a slow
    // machine may not have done within the second.
    EXPECT_TRUE (pumpUntil ([&] { return board.pings() > 3; }, 20000)) << board.pings() << " searches";
    stop = true;
    // The thread uses the garment through the test's own pointer, so it has to be finished before
    // that pointer is released.
    outputs.join();
    garment.reset();
}
