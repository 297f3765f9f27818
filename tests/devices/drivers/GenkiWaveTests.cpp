/*
 * Exercises a ring device at two levels. Some tests hand payloads straight to handleQuery and read
 * what the inputs, status listeners or prompts received. Others connect through a simulated
 * central to a fake ring, then inspect the central's request and write records and the messages
 * the ring got. Input values are recorded on the device thread and most connection events need the
 * message loop pumped, so checks go through the log's waiting accessors or pumpUntil. The
 * connection state reads 0 when disconnected, 3 while connecting and 1 once connected.
 */
#include "GenkiWaveTestSupport.h"

#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"

#include <cmath>
#include <cstring>

using namespace vorlet;
using namespace vorlet::test;
namespace BleIds = genki::BleIds;
namespace Wave = genki::Wave;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Bypasses the link: the fake ring builds a whole message, payloadOf drops its four header
    // bytes, and a fresh header with the matching size goes to handleQuery along with the payload.
    void sendData (GenkiWave& d, float roll, float pitch, float yaw, bool tap = false, float tapValue = 0)
    {
        auto payload = payloadOf (FakeWaveRing::makeDataStream (roll, pitch, yaw, tap, tapValue));
        d.handleQuery (header (Wave::dataStream, (uint16_t) payload.size()), payload.data(), payload.size());
    }

    // The header's size is taken from the vector, so a short payload sent this way is consistent
    // with its header and has to be caught by its length for that id.
    void sendPayload (GenkiWave& d, uint8_t id, std::vector<uint8_t> payload)
    {
        d.handleQuery (header (id, (uint16_t) payload.size()), payload.data(), payload.size());
    }

    // An input that received nothing yields -100, which no expected value equals, so the
    // comparison fails. The lookup with [] also adds an empty entry to the map, so a count() for
    // the same name has to come before this call.
    float last (std::map<juce::String, std::vector<float>>& m, const char* name)
    {
        auto& v = m[name];
        return v.empty() ? -100.0f : v.back();
    }

    /** A pattern value as the LED editor writes it. */
    juce::var ledPattern (std::vector<uint8_t> bytes)
    {
        // JUCE's own base64 form puts the byte count and a dot before the data, so 45 bytes start
        // with "45.".
        juce::MemoryBlock block (bytes.data(), bytes.size());
        return block.toBase64Encoding();
    }

    // Byte 0 of a message is its type and byte 1 its id; the size check keeps shorter messages
    // from being read past their end.
    std::vector<std::vector<uint8_t>> messagesWithId (FakeWaveRing& ring, uint8_t id)
    {
        std::vector<std::vector<uint8_t>> found;
        for (auto& m : ring.getReceivedMessages())
            if (m.size() >= 2 && m[1] == id)
                found.push_back (m);
        return found;
    }
}

//==============================================================================
TEST_F (GenkiWaveTest, BuildsItsInputsOutputsAndPropertiesFromTheFactory)
{
    // The kind is registered before the factory is asked for it. The tree carries nothing but the
    // type, so the name, address and hand checked below are defaults filled in by the device.
    GenkiWave::registerDeviceKind();
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
    auto device = std::dynamic_pointer_cast<GenkiWave> (DeviceFactory::build (node));
    ASSERT_NE (device, nullptr);

    EXPECT_EQ (device->getValueTree()[DeviceIds::userDeviceName].toString(), "Genki Wave");
    EXPECT_EQ (device->getValueTree()[GenkiWaveIds::deviceAddress].toString(), "");
    EXPECT_EQ ((int) device->getValueTree()[GenkiWaveIds::handToUse], 2);
    EXPECT_EQ (device->getIconName(), "genki-wave");
    EXPECT_EQ (device->getInputSetNames(), juce::StringArray ({ "Orientation", "Buttons", "Tap", "Direction" }));

    juce::StringArray ids, names;
    for (auto* in : device->getInputs())
    {
        ids.add (in->identifier.toString());
        names.add (in->displayName);
    }
    // The order matters as well as the names, since the checks below address inputs by position:
    // 10 is ButtonExtraLongPressB, 13 TapSignal, 19 Down and 20 CurrentDirection.
    EXPECT_EQ (ids.joinIntoString (","), "Pitch,Roll,Yaw,ButtonStateA,ButtonStateB,ButtonStateC,ButtonLongPressA,ButtonLongPressB,"
                                        "ButtonLongPressC,ButtonExtraLongPressA,ButtonExtraLongPressB,ButtonExtraLongPressC,"
                                        "TapEvent,TapSignal,Forwards,Backwards,Left,Right,Up,Down,CurrentDirection");
    EXPECT_EQ (names[10], "Button B Extra Long Press");
    EXPECT_EQ (device->getInput (20)->kind, InputKind::qualifierSet);
    // CurrentDirection belongs to none of the four input sets, hence -1, while Down sits in set 3,
    // "Direction".
    EXPECT_EQ (device->getInput (20)->inputSetIndex, -1);
    EXPECT_EQ (device->getInput (13)->kind, InputKind::movement);
    EXPECT_EQ (device->getInput (19)->inputSetIndex, 3);

    ASSERT_EQ (device->getNumOutputs(), 2);
    EXPECT_EQ (device->getOutput (1)->identifier.toString(), "UpdateDisplay");
    // The display's default value has to decode to one byte per LED, or 45.
    juce::MemoryBlock dark;
    ASSERT_TRUE (dark.fromBase64Encoding (device->getOutput (1)->defaultValue.toString()));
    EXPECT_EQ (dark.getSize(), 45u);

    juce::Identifier out ("SetForwards"), other ("Vibrate");
    juce::ValueTree mappingOutput ("MAPPINGOUTPUT");
    const auto summary = device->describeOutputSummary (out, mappingOutput);
    ASSERT_EQ (summary.kind, DeviceOutputForms::text);
    EXPECT_EQ (summary.text, "Set Forwards");
    // An identifier that is not one of the device's outputs gets a summary with an empty kind.
    EXPECT_TRUE (device->describeOutputSummary (other, mappingOutput).kind.isEmpty());
}

TEST_F (GenkiWaveTest, OrientationFollowsTheHandAndClamps)
{
    auto right = addRingDevice (2);
    auto left = addRingDevice (1);
    DeviceInputLog r (right), l (left);

    // The left hand mirrors the reading: a roll of pi gives 1 on the right and 0 on the left,
    // while an angle of 0 gives 0.5 on both.
    sendData (*right, pi, 0, 0);
    sendData (*left, pi, 0, 0);
    auto rv = r.values(), lv = l.values();
    EXPECT_FLOAT_EQ (last (rv, "Roll"), 1.0f);
    EXPECT_FLOAT_EQ (last (rv, "Pitch"), 0.5f);
    EXPECT_FLOAT_EQ (last (rv, "Yaw"), 0.5f);
    EXPECT_FLOAT_EQ (last (lv, "Roll"), 0.0f);
    EXPECT_FLOAT_EQ (last (lv, "Pitch"), 0.5f);

    // Roll, Pitch, Yaw in this order in every message.
    auto order = r.names();
    EXPECT_EQ (std::vector<juce::String> (order.begin(), order.begin() + 3), (std::vector<juce::String> { "Roll", "Pitch", "Yaw" }));

    // A pitch of -2 lies beyond the low end of the range. It is clamped to 0 for the right hand
    // and comes out mirrored as 1 for the left.
    sendData (*right, 0, -2, 0);
    sendData (*left, 0, -2, 0);
    rv = r.values(); lv = l.values();
    EXPECT_FLOAT_EQ (last (rv, "Pitch"), 0.0f);
    EXPECT_FLOAT_EQ (last (lv, "Pitch"), 1.0f);

    // A faulty ring's NaN reads as 0, never as a value beyond the range.
    sendData (*right, std::nanf (""), 0, std::nanf (""), true, std::nanf (""));
    rv = r.values();
    EXPECT_FLOAT_EQ (last (rv, "Roll"), 0.0f);
    EXPECT_FLOAT_EQ (last (rv, "Yaw"), 0.0f);
    EXPECT_FLOAT_EQ (last (rv, "TapSignal"), 0.0f);

    // The hand follows the tree.
    juce::ValueTree (right->getValueTree()).setProperty (GenkiWaveIds::handToUse, 1, nullptr);
    // The NaN message above also left Roll at 0, so the log is emptied to make sure the 0 read
    // below comes from the new message.
    r.clear();
    sendData (*right, pi, 0, 0);
    rv = r.values();
    EXPECT_FLOAT_EQ (last (rv, "Roll"), 0.0f);
}

// Forwards has index 0, the same number an unset direction could be mistaken for. The first
// message therefore has to report it in full, and later messages report a direction only when it
// changes.
TEST_F (GenkiWaveTest, TheFirstMessageSelectsADirectionEvenForwardsAndRepeatsSetNothing)
{
    auto device = addRingDevice();
    DeviceInputLog log (device);

    sendData (*device, 0, 0, 0);   // pointing forwards: index 0
    auto v = log.values();
    EXPECT_FLOAT_EQ (last (v, "Forwards"), 1.0f);
    for (auto name : { "Backwards", "Left", "Right", "Up", "Down" })
        EXPECT_FLOAT_EQ (last (v, name), 0.0f) << name;
    EXPECT_FLOAT_EQ (last (v, "CurrentDirection"), 0.0f);
    auto names = log.names();
    // Guards the iterator arithmetic below, which steps back eight names and leaves out the last
    // one to compare the seven direction inputs.
    ASSERT_GE (names.size(), 8u);   // ... then "TapSignal"
    EXPECT_EQ (std::vector<juce::String> (names.end() - 8, names.end() - 1),
               (std::vector<juce::String> { "Forwards", "Backwards", "Left", "Right", "Up", "Down", "CurrentDirection" }));

    // Without clearing, the counts below would still find the values of the first message.
    log.clear();
    sendData (*device, 0.1f, 0.1f, 0.1f);   // still forwards
    v = log.values();
    EXPECT_EQ (v.count ("Forwards"), 0u);
    EXPECT_EQ (v.count ("CurrentDirection"), 0u);

    // Halfway between two directions neither is chosen and the current one stays, so no direction
    // input is written.
    sendData (*device, 0, 0, pi / 4.0f);   // 45 degrees from forwards and left: no direction
    v = log.values();
    EXPECT_EQ (v.count ("CurrentDirection"), 0u);

    // CurrentDirection uses the order of the direction inputs: Forwards 0, Backwards 1, Left 2.
    // The old direction is set back to 0 in the same change.
    sendData (*device, 0, 0, -pi / 2.0f);  // yawed a quarter turn: points left
    v = log.values();
    EXPECT_FLOAT_EQ (last (v, "Left"), 1.0f);
    EXPECT_FLOAT_EQ (last (v, "Forwards"), 0.0f);
    EXPECT_FLOAT_EQ (last (v, "CurrentDirection"), 2.0f);

    log.clear();
    sendData (*device, 0, -pi / 2.0f, 0);  // pitched a quarter turn: points down
    // This count is of map keys, so it is 1 whether the input received one value or several.
    v = log.values();
    EXPECT_EQ (v.count ("CurrentDirection"), 1u);
}

TEST_F (GenkiWaveTest, TapAndButtonsFollowTheirTables)
{
    auto device = addRingDevice();
    DeviceInputLog log (device);

    // The tap strength goes to TapSignal in each message, but TapEvent is written only when the
    // tap flag is set.
    sendData (*device, 0, 0, 0, false, 0.4f);
    auto v = log.values();
    EXPECT_EQ (v.count ("TapEvent"), 0u);
    EXPECT_FLOAT_EQ (last (v, "TapSignal"), 0.4f);

    // Strengths are clamped to 0..1, so 1.7 arrives as 1 and -0.2 as 0.
    sendData (*device, 0, 0, 0, true, 1.7f);
    sendData (*device, 0, 0, 0, true, -0.2f);
    v = log.values();
    EXPECT_EQ (v["TapEvent"], (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FLOAT_EQ (last (v, "TapSignal"), 0.0f);

    log.clear();
    // Buttons 0 to 2 select A to C. Action 1 sets the state input to 1, actions 0, 3 and 5 set it
    // to 0, and actions 2 and 4 set the long and extra long press inputs to 1. Each event must
    // write exactly one input.
    struct Case { uint8_t button, action; const char* input; float value; };
    for (auto c : { Case { 0, 1, "ButtonStateA", 1 }, Case { 0, 2, "ButtonLongPressA", 1 }, Case { 0, 0, "ButtonStateA", 0 },
                    Case { 1, 4, "ButtonExtraLongPressB", 1 }, Case { 2, 1, "ButtonStateC", 1 }, Case { 2, 5, "ButtonStateC", 0 },
                    Case { 1, 3, "ButtonStateB", 0 } })
    {
        log.clear();
        sendPayload (*device, Wave::buttonEvent, { c.button, c.action });
        auto names = log.names();
        ASSERT_EQ (names.size(), 1u) << (int) c.button << "/" << (int) c.action;
        EXPECT_EQ (names[0], c.input);
        EXPECT_FLOAT_EQ (log.recorder.getValues()[0], c.value);
    }

    log.clear();
    // Button 3 and action 6 are the first values past their tables.
    sendPayload (*device, Wave::buttonEvent, { 3, 1 });
    sendPayload (*device, Wave::buttonEvent, { 0, 6 });
    sendPayload (*device, Wave::buttonEvent, { 0 });           // too short
    sendPayload (*device, 9, { 0, 1 });                        // unknown id
    // names() waits for the device thread first, so an empty list means that nothing was written,
    // not that it is still on its way.
    EXPECT_TRUE (log.names().empty());
}

TEST_F (GenkiWaveTest, BatteryGoesOutAsStatusAndOldFirmwareIsAnnounced)
{
    ScriptedPrompts prompts;
    auto device = addRingDevice();
    StatusLog status;
    device->addStatusListener (&status);
    // The listener is a local variable. This guard is declared after it and so runs before it is
    // destroyed, also when a failed ASSERT leaves the test early.
    ScopeExit removeStatus ([&] { device->removeStatusListener (&status); });

    // The payload is nine bytes: a float percentage at offset 4 and the charging flag at offset 8.
    // The status carries the percentage as a fraction, so 87 becomes 0.87.
    std::vector<uint8_t> battery (9, 0);
    const float percent = 87.0f;
    std::memcpy (battery.data() + 4, &percent, 4);
    battery[8] = 1;
    sendPayload (*device, Wave::batteryStatus, battery);
    ASSERT_TRUE (pumpUntil ([&] { return status.entries.size() == 2; }));
    EXPECT_EQ (status.entries[0].first, "BatteryPercentage");
    EXPECT_NEAR ((double) status.entries[0].second, 0.87, 1e-6);
    EXPECT_EQ (status.entries[1].first, "BatteryIsCharging");
    EXPECT_EQ ((int) status.entries[1].second, 1);

    // Versions below 1.7.5 raise the alert, with major compared before minor and minor before
    // patch. So 1.6.9 is old although 9 is more than 5, and 2.0.0 is new although its minor and
    // patch are 0.
    struct Case { uint8_t major, minor, patch; bool alert; };
    for (auto c : { Case { 1, 7, 4, true }, Case { 1, 6, 9, true }, Case { 0, 9, 9, true },
                    Case { 1, 7, 5, false }, Case { 1, 8, 0, false }, Case { 2, 0, 0, false } })
    {
        prompts.clear();
        sendPayload (*device, Wave::deviceInfo, { c.major, c.minor, c.patch });
        // A prompt that must not appear cannot be waited for, so the loop is pumped for a fixed
        // time before counting.
        pump (30);
        const auto shown = prompts.messages();
        ASSERT_EQ (shown.size(), c.alert ? 1u : 0u) << (int) c.major << "." << (int) c.minor << "." << (int) c.patch;
        if (c.alert)
        {
            EXPECT_EQ (shown[0].title, "Please Update Your Wave Device to the Latest Firmware");
            EXPECT_TRUE (shown[0].text.contains ("You are using v" + juce::String (c.major) + "." + juce::String (c.minor)
                                                 + "." + juce::String (c.patch) + ". You can update"));
        }
    }

    // Too short to read: nothing happens.
    status.entries.clear();
    prompts.clear();
    // Eight bytes are one short of a battery payload, and two are one short of a version.
    sendPayload (*device, Wave::batteryStatus, std::vector<uint8_t> (8, 0));
    sendPayload (*device, Wave::deviceInfo, { 1, 2 });
    pump (30);
    EXPECT_TRUE (status.entries.empty());
    EXPECT_TRUE (prompts.messages().empty());
}

//==============================================================================
TEST_F (GenkiWaveTest, ConnectingSetsUpTheLinkInOrderAndStreamsIntoTheInputs)
{
    ring->streamHz = 100;
    ring->notificationSize = 7;   // frames arrive in pieces
    ring->roll = pi;
    auto device = addRingDevice();
    DeviceInputLog log (device);

    auto entry = bringRingIntoRange();
    ASSERT_NE (entry, nullptr);
    // Cleared after the ring was found, so the request log below starts with the connection
    // itself.
    central->clearRecords();
    device->connectToDevice (entry);
    // State 3 and the stored address are set within the call, before the ring has answered.
    EXPECT_EQ ((int) device->connectionState.getValue(), 3);
    EXPECT_EQ (device->getValueTree()[GenkiWaveIds::deviceAddress].toString(), ring->getIdentifier());

    ASSERT_TRUE (pumpUntil ([&] { return (int) device->connectionState.getValue() == 1; }));
    EXPECT_EQ (device->getConnectionStateMirror(), 1);

    // Writes and scan requests are left out because they are not part of the set-up sequence being
    // compared.
    std::vector<juce::String> setUp;
    for (auto& r : central->getRequestLog())
        if (! r.startsWith ("write") && ! r.startsWith ("startScan") && ! r.startsWith ("stopScan"))
            setUp.push_back (r);
    EXPECT_EQ (setUp, (std::vector<juce::String> { "connect", "discoverServices",
                                                   "discoverCharacteristics " + juce::String (Wave::serviceUuid),
                                                   "setNotify " + juce::String (Wave::characteristicUuid) + " on" }));

    // The adapter's tree has to show the same progress: the connected flag, the marker for
    // discovered services, and the characteristic nested in its service.
    auto node = discoverer().getAdapter()->findDevice (ring->getIdentifier());
    EXPECT_TRUE ((bool) node[BleIds::isConnected]);
    EXPECT_TRUE (node.getChildWithName (BleIds::SERVICES_DISCOVERED).isValid());
    EXPECT_TRUE (node.getChildWithName (BleIds::SERVICE).getChildWithName (BleIds::CHARACTERISTIC).isValid());

    ASSERT_TRUE (pumpUntil ([&] { auto v = log.values(); return v["Roll"].size() >= 5; }));
    auto v = log.values();
    EXPECT_FLOAT_EQ (last (v, "Roll"), 1.0f);
    EXPECT_GE (device->getDataStreamAnalyser()->getNumPackets(), 5);

    // The timer tick asks for the battery and, once per connection, the device info.
    device->timerCallback();
    device->timerCallback();
    // The device's own timer may add a tick, so two battery requests are a minimum, whereas the
    // device info request must stay at one.
    ASSERT_TRUE (pumpUntil ([&] { return messagesWithId (*ring, Wave::batteryStatus).size() >= 2; }));
    EXPECT_EQ (messagesWithId (*ring, Wave::batteryStatus)[0], Wave::makeRequest (2));
    EXPECT_EQ (messagesWithId (*ring, Wave::deviceInfo).size(), 1u);

    device->disconnect();
    EXPECT_EQ ((int) device->connectionState.getValue(), 0);
    EXPECT_FALSE (device->hasLink());
    // The device drops its link at once, but the central reports the disconnection later, so this
    // has to be waited for.
    ASSERT_TRUE (pumpUntil ([&] { return central->getPeripheralState (ring->getIdentifier()) == BleCentralBackend::PeripheralState::disconnected; }));
}

TEST_F (GenkiWaveTest, MessagesGoOutInPiecesOfTheWriteSizeEachAfterTheLastWasAcknowledged)
{
    auto device = addRingDevice();
    ASSERT_TRUE (connect (*device));   // the battery reply completes the connection below
    ASSERT_TRUE (waitForSubscription());
    // Removes the writes made while connecting, so that the records hold just the pattern's
    // pieces.
    central->clearRecords();

    std::vector<uint8_t> pattern (45, 0);
    pattern[3] = 1;
    juce::Identifier updateDisplay ("UpdateDisplay");
    device->outputValueReceived (updateDisplay, ledPattern (pattern), 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return messagesWithId (*ring, Wave::ledPattern).size() == 1; }));

    auto writes = central->getWrites();
    // The message is 4 header bytes plus 45 LEDs, and framing adds 2, which makes 51 bytes: 20 +
    // 20 + 11.
    ASSERT_EQ (writes.size(), 3u);
    EXPECT_EQ (writes[0].value.size(), 20u);
    EXPECT_EQ (writes[1].value.size(), 20u);
    EXPECT_EQ (writes[2].value.size(), 11u);
    for (auto& w : writes)
        EXPECT_EQ (w.unacknowledgedBefore, 0);
    EXPECT_TRUE (BleUuid::equal (writes[0].characteristic, Wave::characteristicUuid));

    auto led = messagesWithId (*ring, Wave::ledPattern)[0];
    ASSERT_EQ (led.size(), 49u);
    // The LED bytes start after the four header bytes, and a lit cell goes out as 0xff whatever
    // positive value the pattern held.
    EXPECT_EQ (led[4 + 3], 0xff);
    EXPECT_EQ (std::count (led.begin() + 4, led.end(), 0xff), 1);

    // A larger write size takes effect for the next message.
    central->setMaximumWriteSize (ring, 32);
    // The new size reaches the link asynchronously; a pattern sent earlier could still be cut at
    // 20 bytes.
    ASSERT_TRUE (pumpUntil ([&] { return device->getLink()->getWriteSize() == 32; }));
    central->clearRecords();
    device->outputValueReceived (updateDisplay, ledPattern (pattern), 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return messagesWithId (*ring, Wave::ledPattern).size() == 2; }));
    writes = central->getWrites();
    // The same 51 bytes now split into 32 + 19.
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].value.size(), 32u);
    EXPECT_EQ (writes[1].value.size(), 19u);
}

TEST_F (GenkiWaveTest, LedPatternsAreCheckedAndTurnedForTheLeftHand)
{
    auto device = addRingDevice (2);
    ASSERT_TRUE (connect (*device));
    ASSERT_TRUE (waitForSubscription());
    juce::Identifier updateDisplay ("UpdateDisplay"), setForwards ("SetForwards");

    // 44 or 46 bytes, no base64 at all, or a text declaring a size it does not hold (a
    // negative one, 2 GB): nothing is sent, and nothing of that size is ever allocated.
    for (auto bad : { ledPattern (std::vector<uint8_t> (44, 1)), ledPattern (std::vector<uint8_t> (46, 1)), juce::var ("garbage"),
                      juce::var ("-1."), juce::var ("2147483647.AAAA"), juce::var ("45.AAAA") })
        device->outputValueReceived (updateDisplay, bad, 1.0f);

    // Values are judged as signed bytes: 1 and 0x7f are positive and light up, 0x80 and 0xff are
    // negative and stay dark. That leaves two lit LEDs, 0 and 12.
    std::vector<uint8_t> pattern (45, 0);
    pattern[0] = 1;
    pattern[10] = 0x80;   // negative as a signed byte: dark
    pattern[11] = 0xff;
    pattern[12] = 0x7f;
    device->outputValueReceived (updateDisplay, ledPattern (pattern), 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return messagesWithId (*ring, Wave::ledPattern).size() == 1; }));
    // Gives any message caused by the bad patterns time to show up before the count is checked
    // again.
    pump (30);
    ASSERT_EQ (messagesWithId (*ring, Wave::ledPattern).size(), 1u);
    auto leds = payloadOf (messagesWithId (*ring, Wave::ledPattern)[0]);
    EXPECT_EQ (leds[0], 0xff);
    EXPECT_EQ (leds[10], 0x00);
    EXPECT_EQ (leds[11], 0x00);
    EXPECT_EQ (leds[12], 0xff);
    EXPECT_EQ (std::count (leds.begin(), leds.end(), 0xff), 2);

    // A juce::ValueTree is a handle to shared data, so setting the property on this temporary copy
    // changes the device's own tree.
    juce::ValueTree (device->getValueTree()).setProperty (GenkiWaveIds::handToUse, 1, nullptr);
    device->outputValueReceived (updateDisplay, ledPattern (pattern), 1.0f);
    device->outputValueReceived (setForwards, 0, 0.0f);
    // Messages go out in order, so once the forwards request has arrived the second pattern is
    // there too and index 1 below exists.
    ASSERT_TRUE (pumpUntil ([&] { return messagesWithId (*ring, Wave::setForwards).size() == 1; }));
    auto turned = payloadOf (messagesWithId (*ring, Wave::ledPattern)[1]);
    // For the left hand the display is turned by half a turn: cell i moves to 44 - i, so the lit
    // cell 0 ends up at 44.
    EXPECT_EQ (turned[44], 0xff);
    EXPECT_EQ (turned[32], 0xff);   // 44 - 12
    EXPECT_EQ (turned[0], 0x00);
    EXPECT_EQ (messagesWithId (*ring, Wave::setForwards)[0], Wave::makeRequest (7));

    // Without a link nothing goes out.
    device->disconnect();
    device->outputValueReceived (setForwards, 0, 0.0f);
    pump (30);
    EXPECT_EQ (messagesWithId (*ring, Wave::setForwards).size(), 1u);
}

//==============================================================================
TEST_F (GenkiWaveTest, AnUnansweredAttemptEndsAtTheFirstTickMoreThanSevenSecondsOn)
{
    ring->acceptsConnections = false;
    auto device = addRingDevice();
    juce::int64 now = 1000000;
    // The clock reads the local variable by reference, so the test moves time on by adding to it
    // and calls the timer by hand.
    device->setClockForTesting ([&] { return now; });

    auto entry = bringRingIntoRange();
    ASSERT_NE (entry, nullptr);
    device->connectToDevice (entry);
    EXPECT_EQ ((int) device->connectionState.getValue(), 3);
    EXPECT_TRUE (device->isTimerRunning());
    EXPECT_EQ (device->getTimerInterval(), 5000);

    // Five seconds have passed, less than the seven allowed, so the attempt goes on.
    now += 5000;
    device->timerCallback();
    EXPECT_EQ ((int) device->connectionState.getValue(), 3);
    EXPECT_TRUE (device->hasLink());

    // The limit is checked on ticks five seconds apart, so an attempt that runs out at seven
    // seconds ends at the tick after ten.
    now += 5000;
    device->timerCallback();
    EXPECT_EQ ((int) device->connectionState.getValue(), 0);
    EXPECT_EQ (device->getConnectionStateMirror(), 0);
    EXPECT_FALSE (device->hasLink());

    // The pending attempt is cancelled with the link: the ring does not connect later.
    central->runAndWait ([&] { ring->acceptsConnections = true; });
    // Lets the central work through what is pending, so that a connection still under way would
    // show in the state below.
    central->settle();
    EXPECT_EQ (central->getPeripheralState (ring->getIdentifier()), BleCentralBackend::PeripheralState::disconnected);
}

TEST_F (GenkiWaveTest, OnlyTheLossOfTheConnectedRingDisconnects)
{
    ScriptedPrompts prompts;
    auto device = addRingDevice();
    juce::int64 now = 0;
    // The adapter judges how long a ring has been unseen by this clock, which lets the test age
    // the ring without waiting.
    discoverer().getAdapter()->setClockForTesting ([&] { return now; });

    // While connecting, the ring's loss is ignored.
    ring->acceptsConnections = false;
    auto entry = bringRingIntoRange();
    device->connectToDevice (entry);
    device->waveLost (ring->getIdentifier());
    EXPECT_EQ ((int) device->connectionState.getValue(), 3);

    // The ring's setting is changed through the central, as the central is what acts on it. The
    // pending attempt is then dropped so that connect() starts afresh.
    central->runAndWait ([&] { ring->acceptsConnections = true; });
    device->disconnect();
    ASSERT_TRUE (connect (*device));

    // Neither another ring's identifier nor an empty one matches the connected ring, so the state
    // stays at 1.
    device->waveLost ("ANOTHER-RING");
    device->waveLost ({});
    EXPECT_EQ ((int) device->connectionState.getValue(), 1);

    // The ring goes away for good: the adapter forgets it, the device follows.
    central->removePeripheral (ring);
    // The node is fetched while the adapter still lists the ring; the handle stays readable after
    // the node is removed from the tree.
    auto node = discoverer().getAdapter()->findDevice (ring->getIdentifier());
    ASSERT_TRUE (pumpUntil ([&] { return ! (bool) node[BleIds::isConnected]; }));
    // One millisecond past five seconds since the last sighting makes the ring stale. Removing it
    // has to have disconnected the device by the time removeStaleDevices returns.
    now = (juce::int64) node[BleIds::lastSeen] + 5001;
    discoverer().getAdapter()->removeStaleDevices();
    EXPECT_EQ ((int) device->connectionState.getValue(), 0);
    EXPECT_FALSE (device->hasLink());
}

TEST_F (GenkiWaveTest, ConnectOpensTheChooserWithoutAStoredOrDiscoveredRing)
{
    DeviceDiscoveryComponent::registerAsDeviceChooser();   // as the interface does at start-up
    auto device = addRingDevice();
    auto* dialogs = DialogWindowManager::getInstance();
    // The list can hold null entries, which are not counted.
    auto openWindows = [&]
    {
        int n = 0;
        for (auto* w : dialogs->getOpenWindows())
            n += w != nullptr;
        return n;
    };
    // Windows may already be open, so the checks below compare with this number rather than with
    // zero.
    const int before = openWindows();

    device->connect (false);                   // nothing stored
    EXPECT_EQ (openWindows(), before + 1);

    juce::ValueTree (device->getValueTree()).setProperty (GenkiWaveIds::deviceAddress, "NOT-IN-RANGE", nullptr);
    device->connect (false);                   // stored, not discovered
    EXPECT_EQ (openWindows(), before + 2);

    auto entry = bringRingIntoRange();
    juce::ValueTree (device->getValueTree()).setProperty (GenkiWaveIds::deviceAddress, entry->identifier, nullptr);
    device->connect (false);                   // stored and discovered: connects
    EXPECT_EQ (openWindows(), before + 2);
    EXPECT_EQ ((int) device->connectionState.getValue(), 3);

    // Passing true opens the chooser even though the stored ring is in range and a connection is
    // already under way.
    device->connect (true);                    // asked for
    EXPECT_EQ (openWindows(), before + 3);

    // A chooser outliving its device hands the choice to nobody.
    device->disconnect();
    manager->destroyDevice (device->getUniqueId());
    // The manager and this test each held a reference. Once both are gone the weak pointer must be
    // expired, which shows that the open choosers do not keep the device alive.
    std::weak_ptr<GenkiWave> gone = device;
    device.reset();
    EXPECT_TRUE (gone.expired());
    // Picks the ring in each chooser still open, as a user might after the device was deleted.
    for (auto* w : dialogs->getOpenWindows())
        if (w != nullptr)
            if (auto* dw = dynamic_cast<juce::DialogWindow*> (w))
                if (auto* client = dynamic_cast<DeviceConnectionClient*> (dw->getContentComponent()))
                    client->connectToDevice (entry);   // must do nothing
    // Closes the choosers so they do not stay open for later tests; deleting a null entry does
    // nothing.
    for (auto* w : dialogs->getOpenWindows())
        delete w;
}
