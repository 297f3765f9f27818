#pragma once

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <memory>

/** Finds a Tavo I/O board on the local network and makes it send to this computer.

    A search broadcasts one "/ping" on the board's port and listens on the local receive
    port; the first "/ping" that comes back names the board's address. Then "/osc/remote/ip"
    tells the board, by broadcast, which of this computer's addresses to send to, the
    discovery sockets close and the listeners hear boardFound(). Without an answer within
    the time-out (2000 ms) they hear searchTimedOut(). Broadcast destinations and local
    addresses come from the network layer.

    Threads: the message thread, except the "/ping" that the board link hands over from
    its receive thread (oscMessageReceived may be called there). A found board is moved
    to the message thread as a message tagged with its search's generation: one that
    belongs to an earlier search is dropped.
*/
class OscOlla : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                private juce::Timer,
                private juce::MessageListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A board answered; its address as it named it (possibly empty). Message thread. */
        virtual void boardFound (const juce::String& address) = 0;
        /** No board answered within the time-out. Message thread. */
        virtual void searchTimedOut() = 0;
    };

    OscOlla();
    ~OscOlla() override;

    /** Starts a search afresh (message thread): opens the discovery receiver on
        receivePort and the sender to the broadcast address on sendPort, sends "/ping"
        and starts the time-out. Sockets that do not open just let the search time out. */
    void beginSearch (int sendPort, int receivePort);

    /** The same search, listening for the answer on a socket its owner keeps bound to
        the receive port (the board link's, which then goes on with it): the search only
        reads it and never closes it; it must outlive the search (endSearch, or the
        search's end). What reached the socket before the search is dropped. Null: no
        answer can arrive and the search times out. */
    void beginSearchThrough (int sendPort, juce::DatagramSocket* replySocket);

    /** Ends a running search without a report (message thread): its sockets close, and
        an answer still on its way is dropped. */
    void endSearch();

    /** An answer during a search: the first "/ping" ends it. Message thread, or the
        board link's receive thread. */
    void oscMessageReceived (const juce::OSCMessage& message) override;

    /** Sends, for every local address starting with "192.168" or "169.254", first
        "/osc/remote/ip" "255.255.255.255" and then "/osc/remote/ip" with the address,
        through the discovery sender. */
    void sendRemoteIpAnnouncements();

    void addListener (Listener* l)                  { listeners.add (l); }
    void removeListener (Listener* l)               { listeners.remove (l); }

    bool isSearching() const noexcept               { return searchingGeneration.load() != 0; }

    /** How long a search waits for an answer (2000 ms; tests shorten it). */
    int searchTimeoutMs = 2000;

    /** The broadcast address of the discovery, where the network layer lets it go. */
    static juce::String broadcastDestination();

private:
    struct OllaMessage : public juce::Message
    {
        OllaMessage (int k, int g, const juce::String& a) : kind (k), generation (g), address (a) {}
        const int kind;          // 0: a board answered
        const int generation;    // the search it answered
        const juce::String address;
    };

    void handleMessage (const juce::Message& message) override;
    void timerCallback() override;
    void startSearch (int sendPort, juce::DatagramSocket* replySocket);
    void closeSockets();

    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> receiveSocket;   // bound by beginSearch; null for a lent socket
    juce::OSCSender sender;
    std::atomic<int> searchingGeneration { 0 };   // the running search, 0 when none
    int generation = 0;                           // message thread
    juce::String boardAddress;                    // message thread
    int boardPort = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (OscOlla)
};

namespace TavoSockets
{
    /** A datagram socket bound to `port` with address reuse off, so a port that is taken
        fails; null when binding fails. */
    std::unique_ptr<juce::DatagramSocket> bindExclusive (int port);
}
