// The BlueZ backend against a fake Bluetooth service on a private D-Bus.

#include "platform/BlueZCentral.h"
#include "support/FakeBlueZ.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace vorlet;
using namespace vorlet::test;
using State = BleCentralBackend::State;

namespace
{
    const juce::String ringAddress = "F0:00:57:A7:E0:01";
    const juce::String microbitAddress = "E4:11:22:33:44:55";
    // In lower case because the filter that reaches the service is compared with it; the test asks
    // for the scan in upper case, which checks the conversion as well.
    const juce::String waveService = "65e9296c-8dfb-11ea-bc55-0242ac130003";
    // Characters 4 to 7 tell these UUIDs apart. The recorder puts them into its lines in lower
    // case, as ca4b, b9fe and 9250.
    const juce::String accelerometerData = "E95DCA4B-251D-470A-A062-FA1922DFA9A8";
    const juce::String pinIoConfiguration = "E95DB9FE-251D-470A-A062-FA1922DFA9A8";
    const juce::String temperature = "E95D9250-251D-470A-A062-FA1922DFA9A8";

    /** Every listener call as a line of text, with the thread it came on. */
    struct Recorder : BleCentralBackend::Listener
    {
        std::mutex lock;
        std::vector<juce::String> events;
        std::vector<std::thread::id> threads;

        void add (const juce::String& e)
        {
            std::lock_guard<std::mutex> l (lock);
            events.push_back (e);
            threads.push_back (std::this_thread::get_id());
        }

        // Returns a copy, so counting needs no lock while the central's thread adds lines.
        std::vector<juce::String> get()   { std::lock_guard<std::mutex> l (lock); return events; }
        // Drops the lines but keeps the thread ids, so a later check of the threads still covers
        // calls made before this.
        void clear()                      { std::lock_guard<std::mutex> l (lock); events.clear(); }

        // Counts lines equal to the whole text. Adverts, which end in a name, are mostly counted
        // by their prefix instead.
        int count (const juce::String& e)
        {
            auto all = get();
            return (int) std::count (all.begin(), all.end(), e);
        }

        int countStartingWith (const juce::String& prefix)
        {
            int n = 0;
            for (auto& e : get())
                n += e.startsWith (prefix) ? 1 : 0;
            return n;
        }

        // Succeeds on a matching line recorded at any time since the last clear(), not just on a
        // new one. A test that expects the same event twice has to clear in between. The call
        // inside is qualified because this member hides the free function.
        bool waitFor (const juce::String& e, int timeoutMs = 10000)
        {
            return test::waitFor ([&] { return count (e) > 0; }, timeoutMs);
        }

        // A group size of 0 leaves out spaces, so the bytes 1, 0, 2 become "010002".
        static juce::String hex (const BleBytes& v)   { return juce::String::toHexString (v.data(), (int) v.size(), 0); }

        // The tests wait for these numbers: 1 is powered off and 2 is powered on.
        void centralStateChanged (State s) override   { add ("state " + juce::String (BleCentralBackend::statusNumber (s))); }
        void advertisementReceived (const BleCentralBackend::Advertisement& a) override
        {
            // Four characters of the identifier are enough to tell the test's peripherals apart. A
            // missing name gets its own text, so it cannot be taken for an empty one.
            add ("advert " + a.identifier.substring (0, 4) + " " + (a.hasName ? a.name : juce::String ("(no name)")));
        }
        void peripheralConnected (const juce::String&) override      { add ("connected"); }
        void peripheralConnectFailed (const juce::String&) override  { add ("connect failed"); }
        void peripheralDisconnected (const juce::String&) override   { add ("disconnected"); }
        void peripheralLost (const juce::String&) override           { add ("lost"); }
        void servicesDiscovered (const juce::String&, const juce::StringArray& s) override { add ("services " + juce::String (s.size())); }
        void characteristicsDiscovered (const juce::String&, const juce::String& s, const juce::StringArray& c) override
        {
            add ("characteristics " + s.substring (4, 8).toLowerCase() + " " + juce::String (c.size()));
        }
        void valueUpdated (const juce::String&, const juce::String& c, const BleBytes& v) override
        {
            add ("value " + c.substring (4, 8).toLowerCase() + " " + hex (v));
        }
        void readFailed (const juce::String&, const juce::String& c) override    { add ("read failed " + c.substring (4, 8).toLowerCase()); }
        void writeDone (const juce::String&, const juce::String& c, bool ok) override
        {
            // A write sent without response leaves no line when it succeeds, only when it fails;
            // tests that count these lines rely on that.
            add ("write " + c.substring (4, 8).toLowerCase() + (ok ? " ok" : " failed"));
        }
        void notificationStateChanged (const juce::String&, const juce::String& c, bool on) override
        {
            add ("notify " + c.substring (4, 8).toLowerCase() + (on ? " on" : " off"));
        }
        void maximumWriteSizeChanged (const juce::String&, int bytes) override   { add ("write size " + juce::String (bytes)); }
    };

    /** A fake service, a central on its bus and a recorder listening to it. */
    class BlueZCentralTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A failed ASSERT here skips the test body, but TearDown still runs, which is why that
            // checks for a null central.
            ASSERT_TRUE (bluez.isRunning()) << bluez.getError();
            central = bluez.makeCentral();
            central->setListener (&recorder);
            // The central finds the service in its own time after it is made, so the body of a
            // test starts only once the radio is on.
            ASSERT_TRUE (waitFor ([this] { return central->getState() == State::poweredOn; }));
        }

        void TearDown() override
        {
            // Cut off before the central is released, so that no call reaches the recorder while
            // the central ends.
            if (central != nullptr)
                central->setListener (nullptr);
            central.reset();
        }

        /** Connects the peripheral at `address` (scanning until it is in view). */
        bool connect (const juce::String& address)
        {
            // Computes the identifier from the address, so a test can name a peripheral before the
            // central has reported it.
            const auto id = FakeBlueZ::identifierOf (address);
            central->startScan ({});
            if (! test::waitFor ([&] { return recorder.countStartingWith ("advert " + id.substring (0, 4)) > 0; }, 10000))
                return false;
            central->stopScan();
            central->connect (id);
            // Met by any earlier "connected" line, so a test that connects again through this
            // helper clears the recorder first.
            return recorder.waitFor ("connected");
        }

        // Counts the calls the fake service has received whose text begins with `what`. Searching
        // backwards from position 0 can match only at the start, so "Connect" does not count
        // "Disconnect".
        int callsOf (const std::string& what)
        {
            int n = 0;
            for (auto& c : bluez.calls())
                n += c.rfind (what, 0) == 0 ? 1 : 0;
            return n;
        }

        // The central uses the bus and calls the recorder, so it is declared last and would be
        // destroyed first.
        FakeBlueZ bluez;
        Recorder recorder;
        std::shared_ptr<BlueZCentral> central;
    };
}

//==============================================================================
TEST (BlueZCentral, WithoutASystemBusTheRadioIsOffAndSaysWhy)
{
    // Each way of making the system's central: the default (the test main points the
    // system bus at nothing) and one for an explicit address.
    for (auto central : { BleCentralBackend::create(), std::shared_ptr<BleCentralBackend> (std::make_shared<BlueZCentral> ("unix:path=/nonexistent/bus")) })
    {
        // Waited for because a new central does not know at once that the bus is missing.
        ASSERT_TRUE (waitFor ([&] { return central->getState() == State::poweredOff; }));
        EXPECT_EQ (central->getStateMessage(), "Bluetooth is not available: the system message bus is not running.");
        // Requests made while the radio is off must be harmless: the scan and the connection are
        // asked for, and the peripheral does not count as connected.
        central->startScan ({});
        central->connect ("X");
        EXPECT_NE (central->getPeripheralState ("X"), BleCentralBackend::PeripheralState::connected);
    }
}

TEST_F (BlueZCentralTest, TheRadioFollowsTheServiceComingAndGoingAndTheAdaptersPower)
{
    EXPECT_EQ (central->getStateMessage(), "");
    bluez.addRing (ringAddress, "Wave A");
    ASSERT_TRUE (connect (ringAddress));

    // Switched off (rfkill, a desktop switch): off, the connection lost, scanning refused.
    recorder.clear();
    bluez.setPowered (false);
    // One change of the adapter's power gives two kinds of call, the new state and the end of the
    // connection. The lines were cleared beforehand, so these waits cannot be met by older ones.
    ASSERT_TRUE (recorder.waitFor ("state 1"));
    EXPECT_TRUE (recorder.waitFor ("disconnected"));
    EXPECT_EQ (central->getStateMessage(), "Bluetooth is not available: the adapter is off.");
    EXPECT_EQ (central->getPeripheralState (FakeBlueZ::identifierOf (ringAddress)), BleCentralBackend::PeripheralState::disconnected);
    // With the radio off a connection is refused with a failure call. It is not kept waiting, as
    // it is for a peripheral that is merely out of range.
    central->connect (FakeBlueZ::identifierOf (ringAddress));
    EXPECT_TRUE (recorder.waitFor ("connect failed"));

    // On again: usable; the program asks for its scan again.
    bluez.setPowered (true);
    ASSERT_TRUE (recorder.waitFor ("state 2"));
    EXPECT_EQ (central->getStateMessage(), "");

    // The service goes away without a word, and returns.
    ASSERT_TRUE (connect (ringAddress));
    // Removes the "state 2" and "connected" lines, so the waits below see only what the stopped
    // service causes.
    recorder.clear();
    bluez.stopService();
    ASSERT_TRUE (recorder.waitFor ("state 1"));
    EXPECT_TRUE (recorder.waitFor ("disconnected"));
    // The state is the same as for an adapter that is switched off; only the message tells the two
    // causes apart.
    EXPECT_TRUE (central->getStateMessage().contains ("the Bluetooth service is not running"));

    ASSERT_TRUE (bluez.startService());
    EXPECT_TRUE (recorder.waitFor ("state 2"));
}

TEST_F (BlueZCentralTest, WithoutTheServiceTheRadioIsOffAtOnceAndOnWhenItStarts)
{
    // The fixture's central is silenced, as this test is about one made while the service is
    // already down.
    central->setListener (nullptr);
    bluez.stopService();

    // The central is made and asked without waiting for the bus.
    Recorder r;
    auto other = bluez.makeCentral();
    other->setListener (&r);
    // Right after it is made the central may not have decided yet, so this rules out only "on";
    // the wait below asks for "off".
    EXPECT_NE (other->getState(), State::poweredOn);
    ASSERT_TRUE (waitFor ([&] { return other->getState() == State::poweredOff; }));
    EXPECT_EQ (other->getStateMessage(), "Bluetooth is not available: the Bluetooth service is not running "
                                         "(install the package bluez and run: sudo systemctl enable --now bluetooth).");

    // The same central notices the service starting; it does not have to be made again.
    ASSERT_TRUE (bluez.startService());
    EXPECT_TRUE (r.waitFor ("state 2"));
    other->setListener (nullptr);
}

TEST_F (BlueZCentralTest, ScansWithTheLowEnergyFilterAndReportsOnlyWhatTheFilterAsksFor)
{
    bluez.addRing (ringAddress, "Wave A");
    bluez.addMicrobit (microbitAddress, "BBC micro:bit [zotag]");
    const auto ring = FakeBlueZ::identifierOf (ringAddress).substring (0, 4);
    const auto microbit = FakeBlueZ::identifierOf (microbitAddress).substring (0, 4);

    // Filtered by the ring's service: the micro:bit, which advertises none, is not reported.
    central->startScan ({ "65E9296C-8DFB-11EA-BC55-0242AC130003" });
    // Three reports of one ring show that repeated adverts are passed on. They also give the
    // micro:bit time to appear, which makes the count of zero below mean something.
    ASSERT_TRUE (waitFor ([&] { return recorder.count ("advert " + ring + " Wave A") >= 3; }));
    EXPECT_EQ (recorder.countStartingWith ("advert " + microbit), 0);
    ASSERT_FALSE (bluez.filters().empty());
    EXPECT_EQ (bluez.filters().back(), "DuplicateData=1,Transport=le,UUIDs=" + waveService.toStdString());
    // The filtered scan needed a single start of discovery.
    EXPECT_EQ (callsOf ("StartDiscovery"), 1);

    // Unfiltered: both; stopped: nothing more is reported after the call.
    central->startScan ({});
    // The second scan is asked for without stopping the first and takes over its filter. With an
    // empty list the UUIDs entry is left out altogether, so both peripherals match.
    ASSERT_TRUE (waitFor ([&] { return recorder.count ("advert " + microbit + " BBC micro:bit [zotag]") >= 2; }));
    EXPECT_EQ (bluez.filters().back(), "DuplicateData=1,Transport=le");

    central->stopScan();
    // Counted once stopScan has returned; from here on the number must not grow, even if the
    // service still sends signals.
    const auto seen = recorder.countStartingWith ("advert");
    // Makes sure the service has handled the stop, so the name change below really comes after it.
    ASSERT_TRUE (waitFor ([&] { return callsOf ("StopDiscovery") == 1; }));
    bluez.setName (ringAddress, "Wave B");   // a report that comes after the stop
    bluez.setPowered (false);                // signalled after it: once seen, so was the name
    ASSERT_TRUE (recorder.waitFor ("state 1"));
    EXPECT_EQ (recorder.countStartingWith ("advert"), seen);

    // No listener call, whether for a state or for an advert, may run on the thread that makes the
    // requests.
    for (auto t : recorder.threads)
        EXPECT_NE (t, std::this_thread::get_id());
}

TEST_F (BlueZCentralTest, APeripheralWhoseNameComesLaterIsReportedWithItOnceKnown)
{
    // The empty name stands for a peripheral that is seen before its name is known; the central
    // reports it without one.
    bluez.addRing (ringAddress, "");
    const auto ring = FakeBlueZ::identifierOf (ringAddress).substring (0, 4);
    central->startScan ({});
    ASSERT_TRUE (recorder.waitFor ("advert " + ring + " (no name)"));

    // The scan is still running, so the name's arrival leads to a further report of the same
    // peripheral.
    bluez.setName (ringAddress, "Wave 42");
    EXPECT_TRUE (recorder.waitFor ("advert " + ring + " Wave 42"));
    central->stopScan();
}

TEST_F (BlueZCentralTest, ConnectsDiscoversReadsWritesAndSubscribesThroughTheService)
{
    bluez.addMicrobit (microbitAddress, "BBC micro:bit [zotag]");
    bluez.setMtu (microbitAddress, 247);
    const auto id = FakeBlueZ::identifierOf (microbitAddress);
    ASSERT_TRUE (connect (microbitAddress));
    EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::connected);
    // A write's header takes 3 bytes of the MTU, so 247 leaves 244 for the value.
    EXPECT_TRUE (recorder.waitFor ("write size 244"));

    // An empty list asks for every service, which gives six. The next request names two, one in
    // full and one in short form, and gets just those.
    central->discoverServices (id, {});
    ASSERT_TRUE (recorder.waitFor ("services 6"));
    central->discoverServices (id, { "E95D0753-251D-470A-A062-FA1922DFA9A8", "180A" });
    ASSERT_TRUE (recorder.waitFor ("services 2"));
    central->discoverCharacteristics (id, "E95D127B-251D-470A-A062-FA1922DFA9A8", {});
    ASSERT_TRUE (recorder.waitFor ("characteristics 127b 3"));

    // Writes: acknowledged ones as requests, the others as commands, each in order.
    central->writeWithResponse (id, pinIoConfiguration, { 0xdf, 0xf7, 0xff, 0xff });
    central->writeWithoutResponse (id, pinIoConfiguration, { 1, 2, 3, 4 });
    central->writeWithResponse (id, pinIoConfiguration, { 5 });
    // Only the two acknowledged writes give an "ok" line. The second of them was queued last, so
    // once it is answered the command between them has gone out too.
    ASSERT_TRUE (waitFor ([&] { return recorder.count ("write b9fe ok") == 2; }));
    const auto writes = bluez.writes (microbitAddress);
    // Guards the indexing below; a lost or doubled write stops the test here.
    ASSERT_EQ (writes.size(), 3u);
    EXPECT_EQ (writes[0].type, "request");
    EXPECT_EQ (writes[0].value, (std::vector<uint8_t> { 0xdf, 0xf7, 0xff, 0xff }));
    EXPECT_EQ (writes[1].type, "command");
    EXPECT_EQ (writes[2].value, (std::vector<uint8_t> { 5 }));

    // Notifications; a read's answer (also signalled as a change) is reported once.
    central->setNotify (id, accelerometerData, true);
    // The notification is sent only after the subscription is confirmed, as the service might
    // otherwise not pass it on.
    ASSERT_TRUE (recorder.waitFor ("notify ca4b on"));
    EXPECT_TRUE (bluez.isNotifying (microbitAddress, accelerometerData));
    ASSERT_TRUE (bluez.notify (microbitAddress, accelerometerData, { 1, 0, 2, 0, 3, 0 }));
    EXPECT_TRUE (recorder.waitFor ("value ca4b 010002000300"));

    // Changes the value that the next read fetches. As the characteristic is subscribed, that read
    // can show up twice: as its own answer and as a change signal.
    bluez.setValue (microbitAddress, accelerometerData, { 9, 9, 9, 9, 9, 9 });
    central->read (id, accelerometerData);
    central->read (id, temperature);   // not subscribed: the answer alone
    ASSERT_TRUE (recorder.waitFor ("value 9250 15"));
    // Serves as a marker. It is sent after both reads, so once it has been reported a second
    // report of either read would be in the list, and the counts below can be relied on.
    bluez.notify (microbitAddress, accelerometerData, { 7, 0, 7, 0, 7, 0 });
    ASSERT_TRUE (recorder.waitFor ("value ca4b 070007000700"));
    EXPECT_EQ (recorder.count ("value ca4b 090909090909"), 1);
    EXPECT_EQ (recorder.count ("value 9250 15"), 1);

    // A new MTU is passed on; ending the connection is reported.
    bluez.setMtu (microbitAddress, 23);
    // The smallest MTU, 23, less the 3 bytes of header leaves 20.
    EXPECT_TRUE (recorder.waitFor ("write size 20"));
    central->setNotify (id, accelerometerData, false);
    EXPECT_TRUE (recorder.waitFor ("notify ca4b off"));
    central->disconnect (id);
    EXPECT_TRUE (recorder.waitFor ("disconnected"));
    // Waited for separately, because the listener's call does not prove that the service has
    // already been asked to disconnect.
    EXPECT_TRUE (waitFor ([&] { return callsOf ("Disconnect") == 1; }));
    EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::disconnected);
}

TEST_F (BlueZCentralTest, ConnectionFailuresAndLossesBecomeTheListenersCalls)
{
    bluez.addRing (ringAddress, "Wave A");
    const auto id = FakeBlueZ::identifierOf (ringAddress);

    // A busy radio's abort is tried again; another failure is reported.
    bluez.failNextConnect (ringAddress, "org.bluez.Error.Failed", "le-connection-abort-by-local");
    ASSERT_TRUE (connect (ringAddress));
    // The aborted attempt and its repeat. The listener hears only of the success.
    EXPECT_EQ (callsOf ("Connect"), 2);

    central->disconnect (id);
    ASSERT_TRUE (recorder.waitFor ("disconnected"));
    EXPECT_EQ (recorder.count ("lost"), 0);   // asked for
    // The "connected" and "disconnected" lines so far would otherwise meet later waits.
    recorder.clear();
    bluez.failNextConnect (ringAddress, "org.bluez.Error.Failed", "le-connection-timeout");
    central->connect (id);
    // A timeout, unlike the abort above, is not tried again: the listener gets the failure and the
    // peripheral goes back to disconnected.
    EXPECT_TRUE (recorder.waitFor ("connect failed"));
    EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::disconnected);

    // Dropped by the peripheral; gone out of range while connected.
    for (int round = 0; round < 2; ++round)
    {
        // Both rounds expect the same lines, so those of the first must be gone before the second
        // begins.
        recorder.clear();
        central->connect (id);
        ASSERT_TRUE (recorder.waitFor ("connected")) << round;
        if (round == 0)
            bluez.dropConnection (ringAddress);
        else
            bluez.vanish (ringAddress);
        EXPECT_TRUE (recorder.waitFor ("disconnected")) << round;
        // Counted without a wait, so "lost" has to be recorded by the time "disconnected" is.
        // Exactly one is expected, and it marks an end that was not asked for.
        EXPECT_EQ (recorder.count ("lost"), 1) << round;
        EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::disconnected);
    }

    // Asked for while out of range: connects once it is back.
    recorder.clear();
    // The second round left the ring out of range, so this request cannot be met yet and is kept
    // as connecting.
    central->connect (id);
    EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::connecting);
    bluez.comeBack (ringAddress);
    // The scan brings the ring back into view, and the waiting request completes without a second
    // call to connect.
    central->startScan ({});
    EXPECT_TRUE (recorder.waitFor ("connected"));
    central->stopScan();
}

TEST_F (BlueZCentralTest, AHostileServiceGivesFailureCallsAndNeverACrash)
{
    bluez.addMicrobit (microbitAddress, "BBC micro:bit [zotag]");
    const auto id = FakeBlueZ::identifierOf (microbitAddress);
    ASSERT_TRUE (connect (microbitAddress));
    // Subscribed while the service still behaves, so that the malformed notifications further down
    // meet a live subscription.
    central->setNotify (id, accelerometerData, true);
    ASSERT_TRUE (recorder.waitFor ("notify ca4b on"));

    // Errors on every method.
    bluez.setHostile (true, false);
    // Each of these four requests must end in a failure call of its own, so that a caller is not
    // left waiting.
    central->read (id, temperature);
    central->writeWithResponse (id, pinIoConfiguration, { 1 });
    central->writeWithoutResponse (id, pinIoConfiguration, { 2 });
    central->setNotify (id, temperature, true);
    EXPECT_TRUE (recorder.waitFor ("read failed 9250"));
    // Two failures: the write without response is silent when it succeeds but reports an error.
    EXPECT_TRUE (waitFor ([&] { return recorder.count ("write b9fe failed") == 2; }));
    // A refused subscription is reported as being off, through the same call as a normal end.
    EXPECT_TRUE (recorder.waitFor ("notify 9250 off"));

    // Values and signals of the wrong shapes: ignored, the read failing.
    bluez.setHostile (false, true);
    bluez.emitGarbage();
    bluez.notify (microbitAddress, accelerometerData, { 1, 2, 3, 4, 5, 6 });
    // Removes the earlier "read failed 9250", so the wait below is met only by the read of the
    // malformed value.
    recorder.clear();
    central->read (id, temperature);
    EXPECT_TRUE (recorder.waitFor ("read failed 9250"));
    EXPECT_EQ (recorder.countStartingWith ("value"), 0);
    // Malformed data costs only the request concerned; the radio stays on.
    EXPECT_EQ (central->getState(), State::poweredOn);

    // A central that starts on a service whose objects are all malformed.
    Recorder r;
    auto other = bluez.makeCentral();
    other->setListener (&r);
    // Among malformed objects there is no adapter to use, so this central settles on off even
    // though the service is running.
    ASSERT_TRUE (waitFor ([&] { return other->getState() == State::poweredOff; }));
    other->connect (FakeBlueZ::identifierOf ("F0:00:00:00:00:09"));
    EXPECT_TRUE (r.waitFor ("connect failed"));
    other->setListener (nullptr);

    // Errors everywhere, also on connecting.
    bluez.setHostile (true, false);
    central->disconnect (id);
    // The service answers the disconnect with an error, yet the listener still hears that the
    // connection has ended.
    ASSERT_TRUE (recorder.waitFor ("disconnected"));
    central->connect (id);
    // No such line has been recorded since the last clear, so this is the answer to the connect
    // just above.
    EXPECT_TRUE (recorder.waitFor ("connect failed"));
}
