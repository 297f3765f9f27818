/*
 * Checks the UUID helpers on fixed values, then takes a simulated Bluetooth central through
 * scanning, connecting, discovery, reading and writing. Requests return ahead of their results,
 * which come as listener calls on another thread; the Recorder turns these into lines of text
 * under a mutex, with the id of the calling thread. Echo supplies one service with one
 * characteristic, so the whole sequence of lines can be compared once settle() has returned.
 */
#include "platform/SimulatedBleCentral.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vorlet;

TEST (BleUuid, ShortAndFullFormsCompareInOneNormalForm)
{
    // A four-digit form is set into the Bluetooth base UUID and put in lower case.
    EXPECT_EQ (BleUuid::normalise ("180A"), "0000180a-0000-1000-8000-00805f9b34fb");
    EXPECT_TRUE (BleUuid::equal ("2A24", "00002A24-0000-1000-8000-00805F9B34FB"));
    EXPECT_TRUE (BleUuid::equal ("E95D0753-251D-470A-A062-FA1922DFA9A8", "e95d0753-251d-470a-a062-fa1922dfa9a8"));
    EXPECT_FALSE (BleUuid::equal ("180A", "180B"));
    // Malformed text normalises to an empty string, so two empty strings must not match; otherwise
    // any two malformed UUIDs would be equal.
    EXPECT_FALSE (BleUuid::equal ("", ""));
    // In turn: three digits, a letter that is not hexadecimal, a last group one digit short, and a
    // plus sign where a hyphen belongs.
    for (auto bad : { "18A", "180G", "e95d0753-251d-470a-a062-fa1922dfa9a", "e95d0753+251d-470a-a062-fa1922dfa9a8" })
        EXPECT_TRUE (BleUuid::normalise (bad).isEmpty()) << bad;
    EXPECT_TRUE (BleUuid::contains ({ "180A", "E95D9882-251D-470A-A062-FA1922DFA9A8" }, "0000180a-0000-1000-8000-00805f9b34fb"));
}

TEST (BleUuid, PeripheralIdentifiersAreStableUpperCaseNameBasedUuids)
{
    const auto id = makeBlePeripheralIdentifier ("00:1A:7D:DA:71:13", "F0:00:57:A7:E0:01");
    EXPECT_EQ (id.length(), 36);
    EXPECT_EQ (id, id.toUpperCase());
    // With groups of 8, 4, 4, 4 and 12 digits, index 14 starts the third group and index 19 the
    // fourth.
    EXPECT_EQ (id[14], '3');                                   // version 3
    EXPECT_TRUE (juce::String ("89AB").containsChar (id[19])); // RFC 4122 variant
    // The case of the addresses does not matter, while one changed digit in either address gives
    // another identifier.
    EXPECT_EQ (id, makeBlePeripheralIdentifier ("00:1a:7d:da:71:13", "f0:00:57:a7:e0:01"));
    EXPECT_NE (id, makeBlePeripheralIdentifier ("00:1A:7D:DA:71:14", "F0:00:57:A7:E0:01"));
    EXPECT_NE (id, makeBlePeripheralIdentifier ("00:1A:7D:DA:71:13", "F0:00:57:A7:E0:02"));
}

namespace
{
    /** Records the central's calls with the thread they came on. */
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
        // Hands out a copy, so a test can look through it while the central goes on adding lines.
        std::vector<juce::String> get() { std::lock_guard<std::mutex> l (lock); return events; }

        // Listener calls that are not overridden here leave no line, so the compared sequence
        // holds these kinds only.
        void advertisementReceived (const BleCentralBackend::Advertisement& a) override { add ("advert " + a.name); }
        void peripheralConnected (const juce::String&) override                       { add ("connected"); }
        void peripheralDisconnected (const juce::String&) override                    { add ("disconnected"); }
        void servicesDiscovered (const juce::String&, const juce::StringArray& s) override { add ("services " + s.joinIntoString (",")); }
        void characteristicsDiscovered (const juce::String&, const juce::String&, const juce::StringArray& c) override { add ("characteristics " + c.joinIntoString (",")); }
        void valueUpdated (const juce::String&, const juce::String&, const BleBytes& v) override { add ("value " + juce::String ((int) v.size())); }
        void writeDone (const juce::String&, const juce::String&, bool ok) override  { add (ok ? "write ok" : "write failed"); }
        void maximumWriteSizeChanged (const juce::String&, int bytes) override       { add ("mtu " + juce::String (bytes)); }
    };

    struct Echo : SimulatedBlePeripheral
    {
        Echo() : SimulatedBlePeripheral ("AA:BB:CC:DD:EE:01", "Echo")
        {
            services.push_back ({ "180A", { "2A24" } });
        }
        // Answers a read of any characteristic with four bytes, which the recorder shows as "value
        // 4".
        std::optional<BleBytes> readRequested (const juce::String&) override { return BleBytes { 'E', 'c', 'h', 'o' }; }
    };
}

TEST (BleCentral, SimulatedResultsComeLaterOnTheCentralsThreadInRequestOrder)
{
    auto central = std::make_shared<SimulatedBleCentral>();
    central->setLatencyMs (5);
    Recorder r;
    central->setListener (&r);
    auto echo = std::make_shared<Echo>();
    central->addPeripheral (echo);

    central->startScan ({});
    ASSERT_TRUE (test::waitFor ([&] { return ! r.get().empty(); }));
    central->stopScan();
    const auto id = echo->getIdentifier();

    central->connect (id);
    // With a latency of 5 ms the connection is still under way here; the requests below are queued
    // behind it without waiting for it.
    EXPECT_EQ (central->getPeripheralState (id), BleCentralBackend::PeripheralState::connecting);
    central->discoverServices (id, {});
    central->discoverCharacteristics (id, "0000180a-0000-1000-8000-00805f9b34fb", {});
    central->read (id, "2A24");
    // The limit is the 20 bytes reported as "mtu 20", so this write just fits. The UUID's case
    // differs from the one in the service list and still finds the characteristic.
    central->writeWithResponse (id, "2a24", BleBytes (20, 1));
    central->writeWithResponse (id, "2a24", BleBytes (21, 1));   // longer than the peripheral takes
    central->settle();

    auto events = r.get();
    // The number of adverts depends on timing, so everything before the connection is dropped.
    // With no connection at all the list becomes empty and the comparison fails.
    events.erase (events.begin(), std::find (events.begin(), events.end(), "connected"));
    EXPECT_EQ (events, (std::vector<juce::String> { "connected", "mtu 20", "services 180A", "characteristics 2A24",
                                                    "value 4", "write ok", "write failed" }));
    // The thread ids were not trimmed with the events, so the adverts are checked too.
    for (auto t : r.threads)
        EXPECT_NE (t, std::this_thread::get_id());

    // Gone out of range: the connection ends as a loss, later requests find nothing.
    central->removePeripheral (echo);
    central->read (id, "2A24");
    central->settle();
    // The read after the removal adds no line, so the disconnection stays the last one.
    EXPECT_EQ (r.get().back(), "disconnected");
    // The recorder is declared after the central and is destroyed before it, so the central must
    // let go of it here.
    central->setListener (nullptr);
}
