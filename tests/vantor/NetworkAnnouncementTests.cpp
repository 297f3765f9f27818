/*
 * Checks how the JSON datagrams in which modules announce themselves are parsed, listed, aged out
 * and passed to callbacks. The first test gives text straight to the parser; the others send real
 * UDP datagrams over loopback, so results arrive a little later and are polled for with a time
 * limit. Announcer chooses the source address of a datagram, Listener owns the receiving handle
 * and its port, and Heard collects the callback calls under a mutex.
 */
#include "vantor/network_announcement.h"
#include "vantor/vantor.h"

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantor;
using namespace vantor::network_announcement;
using connection_info::Ipv4Address;

namespace
{
    // "send" and "receive" are named from the module's side. `extra` goes in just before the
    // closing brace, so it has to begin with a comma; passing a second "sn" there makes a datagram
    // with the same key twice.
    std::string announcement (const std::string& ip, int rssi = -50, const std::string& sn = "0001", const std::string& extra = {})
    {
        return R"({"name":"Glove L","sn":")" + sn + R"(","ip":")" + ip
             + R"(","port":7000,"send":8000,"receive":9000,"rssi":)" + std::to_string (rssi)
             + R"(,"battery":80,"status":1)" + extra + "}";
    }

    // No socket is involved: `source` plays the address the datagram came from. Its default
    // matches the "ip" that most cases announce, because the parser refuses a datagram in which
    // the two differ.
    std::optional<NetworkAnnouncementMessage> parse (const std::string& text, const std::string& source = "192.168.4.2")
    {
        return NetworkAnnouncementMessage::parse (reinterpret_cast<const std::uint8_t*> (text.data()), text.size(),
                                                  Ipv4Address::parseOrAny (source), Clock::now());
    }

    /** Sends datagrams to the listener from a chosen loopback address. */
    class Announcer
    {
    public:
        explicit Announcer (const char* from = "127.0.0.1")
        {
            fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            ::inet_pton (AF_INET, from, &a.sin_addr);
            ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        }

        ~Announcer()   { ::close (fd); }

        void send (const std::string& text, int port)
        {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons ((std::uint16_t) port);
            to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            ::sendto (fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
        }

    private:
        int fd = -1;
    };

    /** A listener on a free port, through the function interface. */
    struct Listener
    {
        // The port has to be set before the handle is created, because the creating call takes no
        // port. A free port keeps the test apart from a listener on the default one.
        Listener()
        {
            port = vorlet::test::freeUdpPort();
            setAnnouncementPort ((std::uint16_t) port);
            handle = VANTOR_network_announcement_new();
        }

        ~Listener()
        {
            // The handle may be null here, when a test has freed it itself.
            VANTOR_network_announcement_free (handle);
            // Puts the default back, so that a later test does not inherit this port.
            setAnnouncementPort (NetworkAnnouncement::defaultPort);
        }

        // Copies the records out before the list is freed, so callers can keep them. An empty list
        // gives an empty vector.
        std::vector<VANTOR_NetworkAnnouncementMessage> messages()
        {
            auto list = VANTOR_network_announcement_get_messages (handle);
            std::vector<VANTOR_NetworkAnnouncementMessage> copy (list.array, list.array + list.length);
            VANTOR_network_announcement_messages_free (list);
            return copy;
        }

        int port = 0;
        VANTOR_NetworkAnnouncement* handle = nullptr;
    };

    // Passed to the callbacks as their context. Calls are kept in the order they came, so a test
    // can check both who was called and when.
    struct Heard
    {
        std::mutex lock;
        std::vector<std::pair<int, VANTOR_NetworkAnnouncementMessage>> calls;   // (which callback, message)

        // Each number makes a separate plain function, so two callbacks can share one Heard and
        // still be told apart.
        template <int Which>
        static void callback (VANTOR_NetworkAnnouncementMessage m, void* context)
        {
            auto& h = *static_cast<Heard*> (context);
            std::lock_guard<std::mutex> l (h.lock);
            h.calls.emplace_back (Which, m);
        }

        // Takes the lock, so it must not be called while the caller holds it.
        std::size_t count()
        {
            std::lock_guard<std::mutex> l (lock);
            return calls.size();
        }
    };
}

TEST (NetworkAnnouncementTest, DatagramsAreReadStrictly)
{
    auto m = parse (announcement ("192.168.4.2"));
    ASSERT_TRUE (m.has_value());
    EXPECT_EQ (m->device_name, "Glove L");
    EXPECT_EQ (m->serial_number, "0001");
    EXPECT_EQ (m->ip_address.toString(), "192.168.4.2");
    EXPECT_EQ (m->tcp_port, 7000);
    EXPECT_EQ (m->udp_send, 9000) << "the module's receive port is where we send";
    EXPECT_EQ (m->udp_receive, 8000);
    EXPECT_EQ (m->rssi, -50);
    EXPECT_EQ (m->battery, 80);
    EXPECT_EQ (m->charging_status, 1u);

    const auto udp = m->toUdpConnectionInfo();
    // The ports were already swapped to our side by the parser and are carried over as they are,
    // not swapped again.
    EXPECT_EQ (udp.send_port, 9000);
    EXPECT_EQ (udp.receive_port, 8000);

    struct Case { std::string text; bool ok; };
    // Extra members and trailing white space are accepted. Refused are trailing text, a host name,
    // a missing "status", a port above 65535 or with a fraction, a serial number that is not a
    // string, an rssi of 3000000000 that does not fit 32 signed bits, a stray byte in front and
    // JSON that is not an object.
    const Case cases[] =
    {
        { announcement ("192.168.4.2", -50, "0001", R"(,"colour":"red")"), true },
        { announcement ("192.168.4.2") + " \n", true },
        { announcement ("192.168.4.2") + "x", false },
        { announcement ("localhost"), false },
        { announcement ("192.168.4.9"), false },                                   // not where it came from
        { announcement ("192.168.4.2", -50, "0001", R"(,"sn":"0002")"), false },   // a key twice
        { R"({"name":"Glove L","sn":"0001","ip":"192.168.4.2","port":7000,"send":8000,"receive":9000,"rssi":-50,"battery":80})", false },
        { R"({"name":"Glove L","sn":"0001","ip":"192.168.4.2","port":70000,"send":8000,"receive":9000,"rssi":-50,"battery":80,"status":1})", false },
        { R"({"name":"Glove L","sn":"0001","ip":"192.168.4.2","port":7000.5,"send":8000,"receive":9000,"rssi":-50,"battery":80,"status":1})", false },
        { R"({"name":"Glove L","sn":1,"ip":"192.168.4.2","port":7000,"send":8000,"receive":9000,"rssi":-50,"battery":80,"status":1})", false },
        { R"({"name":"Glove L","sn":"0001","ip":"192.168.4.2","port":7000,"send":8000,"receive":9000,"rssi":3000000000,"battery":80,"status":1})", false },
        { "\xff" + announcement ("192.168.4.2"), false },
        { "[]", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (parse (c.text).has_value(), c.ok) << c.text;

    // A status that is not known does not cost the module its entry: 2 and 3 are kept as sent,
    // while 7, 0 and -1 are stored as 0.
    for (auto [status, stored] : { std::pair { 2, 2u }, { 3, 3u }, { 7, 0u }, { 0, 0u }, { -1, 0u } })
    {
        auto text = announcement ("192.168.4.2");
        // The replaced piece, "status":1 with its quotes, is 10 characters long.
        text.replace (text.find ("\"status\":1"), 10, "\"status\":" + std::to_string (status));
        auto parsed = parse (text);
        ASSERT_TRUE (parsed.has_value()) << text;
        EXPECT_EQ (parsed->charging_status, stored);
    }
}

TEST (NetworkAnnouncementTest, AModuleIsListedWhileItAnnouncesAndCallbacksHearEveryDatagram)
{
    Listener listener;
    Heard heard;
    // The returned number is what removes the callback later; here they count up from 0 in the
    // order of adding.
    EXPECT_EQ (VANTOR_network_announcement_add_callback (listener.handle, Heard::callback<0>, &heard), 0u);
    EXPECT_EQ (VANTOR_network_announcement_add_callback (listener.handle, Heard::callback<1>, &heard), 1u);

    // socat as the module, sending the datagram from a file.
    vorlet::test::TempFolder folder;
    const auto path = (folder / "announcement.json").getFullPathName().toStdString();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before socat opens it.
    std::ofstream (path) << announcement ("127.0.0.1", -40);

    vorlet::test::ChildProcess socat;
    // -u copies one way only, from the file to the socket. The text is short enough to be read in
    // one go and so leaves as one datagram.
    ASSERT_TRUE (socat.start ({ "socat", "-u", "OPEN:" + path, "UDP-SENDTO:127.0.0.1:" + std::to_string (listener.port) }));
    std::string output;
    EXPECT_EQ (socat.finish (output), 0);

    // One datagram times two callbacks makes two calls.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return heard.count() == 2; }));
    {
        std::lock_guard<std::mutex> l (heard.lock);
        EXPECT_EQ (heard.calls[0].first, 0);
        EXPECT_EQ (heard.calls[1].first, 1);
        EXPECT_STREQ (heard.calls[0].second.ip_address, "127.0.0.1");
        EXPECT_EQ (heard.calls[0].second.rssi, -40);
    }

    VANTOR_network_announcement_remove_callback (listener.handle, 0);

    Announcer module;
    // Four datagrams half a second apart cover about 2000 ms, as long as an entry lives without
    // news, so the entry lasts because each datagram renews it.
    for (int i = 0; i < 4; ++i)
    {
        module.send (announcement ("127.0.0.1", -41 - i), listener.port);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }

    // The two calls from before plus four from the callback that is left.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return heard.count() == 6; }));
    auto messages = listener.messages();
    // Five datagrams with the same address and serial number share one entry.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].rssi, -44) << "the entry follows the latest datagram";
    {
        std::lock_guard<std::mutex> l (heard.lock);
        // Starts at 2 because the first two calls were made before the removal.
        for (std::size_t i = 2; i < heard.calls.size(); ++i)
            EXPECT_EQ (heard.calls[i].first, 1) << "the removed callback is not called";
    }

    const auto udp = VANTOR_network_announcement_message_to_udp_connection_info (messages[0]);
    EXPECT_STREQ (udp.ip_address, "127.0.0.1");
    EXPECT_EQ (udp.send_port, 9000);
    EXPECT_EQ (udp.receive_port, 8000);

    // Gone 2000 ms after the last datagram.
    const auto last = std::chrono::steady_clock::now() - std::chrono::milliseconds (500);
    // Polls for up to 6 seconds, well beyond the 2 seconds an entry should last.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return listener.messages().empty(); }, 6000));
    // `last` is reckoned back from after the loop's final pause, so it can lie a little later than
    // the real sending time. The 100 ms below 2000 allow for that.
    EXPECT_GE (std::chrono::steady_clock::now() - last, std::chrono::milliseconds (1900));
}

TEST (NetworkAnnouncementTest, ANewAddressIsAnotherEntryAndOnlyTheSourceMayAnnounceItself)
{
    Listener listener;
    // Both announce the same serial number, so the address alone makes them two entries.
    Announcer first ("127.0.0.1"), second ("127.0.0.2");

    first.send (announcement ("127.0.0.1"), listener.port);
    second.send (announcement ("127.0.0.2"), listener.port);
    second.send (announcement ("127.0.0.1", -10, "9999"), listener.port);   // in another's name: dropped

    ASSERT_TRUE (vorlet::test::waitFor ([&] { return listener.messages().size() == 2; }));
    // The size can reach 2 before the third datagram has been handled. The pause gives it time to
    // do harm before the list is read again.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    auto messages = listener.messages();
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_STREQ (messages[0].ip_address, "127.0.0.1");
    EXPECT_STREQ (messages[1].ip_address, "127.0.0.2");
}

TEST (NetworkAnnouncementTest, TheListIsCapped)
{
    Listener listener;
    Announcer module;

    // In batches, each taken in before the next, so no datagram is lost to a
    // full socket buffer on a busy machine.
    for (int i = 0; i < 300; ++i)
    {
        // One address but a new serial number each time, so each datagram asks for an entry of its
        // own.
        module.send (announcement ("127.0.0.1", -50, "sn" + std::to_string (i)), listener.port);
        if (i % 20 == 19)
        {
            // After datagram 20 the list must hold 20 entries, after 40 it must hold 40, and so on
            // up to the cap. Beyond it the expected size stays at the cap and the wait is met at
            // once.
            const auto expected = std::min<std::size_t> ((std::size_t) i + 1, NetworkAnnouncement::maxModules);
            ASSERT_TRUE (vorlet::test::waitFor ([&] { return listener.messages().size() >= expected; }));
        }
    }

    // Needs a cap of at most 300, the number of datagrams sent, and has to be reached before the
    // first entries age out.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return listener.messages().size() == NetworkAnnouncement::maxModules; }));
    // Leaves time for late datagrams, which must not push the list past the cap.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (listener.messages().size(), NetworkAnnouncement::maxModules);
}

TEST (NetworkAnnouncementTest, ASecondListenerIsInertAndAFreedOneCallsNothing)
{
    Listener listener;
    // Asks for the port the first listener already holds. The caller still gets a handle that is
    // not null, and the calls on it have to work without effect.
    auto* second = VANTOR_network_announcement_new();
    ASSERT_NE (second, nullptr);

    Heard heard;
    VANTOR_network_announcement_add_callback (listener.handle, Heard::callback<0>, &heard);
    EXPECT_EQ (VANTOR_network_announcement_add_callback (second, Heard::callback<1>, &heard), 0u);
    // Again 0, where a working listener would return 1 for its second callback: nothing was
    // stored.
    EXPECT_EQ (VANTOR_network_announcement_add_callback (second, Heard::callback<1>, &heard), 0u);

    Announcer module;
    module.send (announcement ("127.0.0.1"), listener.port);
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return heard.count() == 1; }));

    auto list = VANTOR_network_announcement_get_messages (second);
    EXPECT_EQ (list.length, 0u);
    VANTOR_network_announcement_messages_free (list);
    VANTOR_network_announcement_remove_callback (second, 0);
    VANTOR_network_announcement_free (second);

    VANTOR_network_announcement_free (listener.handle);
    // Keeps the Listener's destructor from freeing the same handle a second time.
    listener.handle = nullptr;
    module.send (announcement ("127.0.0.1"), listener.port);
    // A call that should not happen cannot be waited for, so the test allows it some time and then
    // checks that the count has not moved.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (heard.count(), 1u);

    // The port is free again for the next listener.
    auto again = NetworkAnnouncement::create ((std::uint16_t) listener.port);
    // Freeing the handle must have closed its socket; `listener.port` still holds the number.
    EXPECT_NE (again, nullptr);
}
