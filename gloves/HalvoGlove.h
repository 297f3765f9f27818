#pragma once

#include "devices/ConnectionWatcher.h"
#include "gloves/Glove.h"
#include "gloves/Halvo.h"
#include "gloves/HalvoGloveDeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

/** The older glove, whose wrist electronics is one Halvo board. Finds its board through
    the HalvoGloveDeviceManager, reads the board's information, connects a Halvo board
    object and turns its messages into the glove's inputs; LED and vibration outputs go
    to the board as plain OSC sends.

    Threads: connecting starts on the message thread; the board exchanges (information,
    network target, hand) run on a worker thread of the attempt, which hands the connected
    board back to the message thread; board data arrives on the transport threads. A new
    attempt or the destructor leaves the running one: its exchanges are cancelled and the
    message thread goes on without waiting for its worker, which ends by itself and
    touches the glove no more.
*/
class HalvoGlove : public Glove,
                   private Halvo::Listener,
                   public DeviceConnectionClient
{
public:
    inline static const juce::Identifier useHalvoCaseSetting { "HalvoGloveUseHALVOCase" };
    static constexpr int scanBeforeConnectMs = 2000;

    explicit HalvoGlove (juce::ValueTree& deviceTree);
    ~HalvoGlove() override;

    static void registerDeviceKind();
    static const VibrationPatterns& vibrationPatternTable();

    //==============================================================================
    void refreshGloveFromTree() override {}
    void gloveTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void connect (bool automatic) override;
    void disconnect() override;
    void setForwards() override;
    int getDefaultVibrationPattern() override       { return 14; }
    void triggerVibrationMotor (int patternId) override;
    GloveInfo& getDeviceVersions (bool query) override;
    void updateLedColour (juce::Colour colour) override;
    void rampLedColour (juce::Colour colour, float fadeSeconds) override;
    void flashLedColour (juce::Colour colour, float rateHz) override;
    void blinkLedColour (juce::Colour colour, float blinkSeconds) override;

    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;
    void connectToSerialNumber (const juce::String& serialNumber, bool chooserAllowed);
    void showDeviceChooser();

    /** "Pexa Glove (Left)" or "Pexa Glove (Right)". */
    juce::String getLabel() const;

    Halvo* getBoard() const noexcept                     { return board.get(); }
    ConnectionWatcher& getConnectionWatcher() noexcept   { return connectionWatcher; }
    juce::Component* getChooserWindow() const            { return chooserWindow.getComponent(); }

    /** Waits for a connection attempt's board exchanges to end (tests). */
    void waitForConnectAttempt();

    /** Waits up to `timeoutMs` until no attempt's worker of any glove runs, including
        those of left attempts and deleted gloves; true when none runs (tests, shutdown). */
    static bool waitForWorkersToEnd (int timeoutMs);

    //==============================================================================
    // Halvo::Listener (transport threads); public so tests can feed a board's messages.
    void quaternionReceived (const Halvo&, const Halvo::Quaternion& q) override;
    void sensorsReceived (const Halvo&, const InertialData& data) override;
    void batteryReceived (const Halvo&, const Battery& battery) override;
    void echoReceived (const Halvo&, double) override {}
    void oscPassThrough (const Halvo&, const OscMessage& message) override;
    void connectionStateChanged (HalvoHelpers::Connection::ConnectionState state, const juce::String& text) override;

private:
    using Matrix = std::array<std::array<float, 3>, 3>;

    /** One connection attempt, shared with its worker, which may outlive the glove. The
        worker touches the glove only under `lock` while the attempt is not left; the glove
        leaves it under the same lock before it starts another or goes. */
    struct Attempt
    {
        HalvoHelpers::Cancellation cancellation;
        std::mutex lock;
        bool left = false;                    // guarded by lock
        std::shared_ptr<Halvo> board;         // made by the worker, listened to by the glove; guarded by lock
    };

    void sendToBoard (const OscMessage& message);
    void leaveAttempt();
    void installBoard (std::shared_ptr<Halvo> newBoard, bool opened);
    static void runAttempt (HalvoGlove* glove, std::weak_ptr<Device> weak, std::shared_ptr<Attempt> job,
                            HalvoHelpers::ConnectionSettings settings);

    std::shared_ptr<Halvo> board;                 // message thread
    mutable std::mutex boardLock;                 // guards reading `board` off the message thread

    juce::SpinLock orientationLock;
    Matrix current {{ { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }};
    Matrix forwards {{ { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }};
    std::atomic<bool> useCase { false };

    HalvoHelpers::BoardInfo boardInfo;
    GloveInfo info;
    ConnectionWatcher connectionWatcher;
    juce::Component::SafePointer<juce::Component> chooserWindow;

    std::thread worker;                           // the current attempt's; detached when it is left
    std::shared_ptr<Attempt> attempt;             // message thread

    JUCE_DECLARE_NON_COPYABLE (HalvoGlove)
};
