/*
 * Takes a glove from a stored serial number to a live board and back. A connect request scans USB,
 * looks the number up two seconds later and hands the device found to a worker thread, which
 * queries the board and builds a Halvo with the glove as its listener. The message thread then
 * installs that board if the attempt is still the current one. Board messages arrive on transport
 * threads and become glove inputs, while outputs copy the board pointer under boardLock before
 * sending. Attempts and boards are let go in one order: callbacks stop first, then the object is
 * released.
 */
#include "gloves/HalvoGlove.h"

#include "devices/DeviceChooser.h"
#include "devices/DeviceFactory.h"
#include "model/ApplicationHooks.h"
#include "model/ValueConversion.h"

#include <cmath>
#include <condition_variable>

namespace
{
    const juce::Identifier serialNumberId ("SerialNumber");
    constexpr float pi = 3.14159265358979f;

    /** Counts the attempt workers still running, left ones included. */
    struct RunningWorkers
    {
        std::mutex lock;
        std::condition_variable ended;
        int count = 0;
    };

    RunningWorkers& runningWorkers()
    {
        static RunningWorkers r;
        return r;
    }
}

void HalvoGlove::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<HalvoGlove> (DeviceTypes::halvoGlove);
}

const Glove::VibrationPatterns& HalvoGlove::vibrationPatternTable()
{
    static const VibrationPatterns table {
        { 14, "Strong Pulse Short" }, { 15, "Strong Pulse Long" }, { 13, "Soft Pulse Short" },
        { 58, "Soft Pulse Long" }, { 70, "Ramp Down" }, { 82, "Ramp Up" }, { 12, "Double Tap" } };
    return table;
}

HalvoGlove::HalvoGlove (juce::ValueTree& deviceTree)
    : Glove (deviceTree, DeviceTypes::halvoGlove, "Pexa Glove", 0, vibrationPatternTable()),
      connectionWatcher (getConnectionStateValue())
{
    // Read once here, so a later change of the setting reaches only gloves constructed after it.
    useCase = (bool) ApplicationHooks::getSetting (useHalvoCaseSetting, false);

    getOrientationProcessor().inputScale = -1.0f;      // the cross-axis gain
    getOrientationProcessor().strengthScale = 0.25f;   // the wrist-flick gain

    setValueTree (deviceTree);

    connectionWatcher.onConnectionLost = [this] { disconnect(); };
    // The serial number is read when the reconnect happens, not when the callback is set. Passing
    // false keeps an unattended reconnect from opening the chooser.
    connectionWatcher.onReconnect = [this] { connectToSerialNumber (valueTree[serialNumberId].toString(), false); };
}

HalvoGlove::~HalvoGlove()
{
    // The attempt goes before the board: until it is left, its worker may still register this
    // glove as a listener.
    leaveAttempt();

    if (board != nullptr)
        board->removeListener (this);

    {
        std::lock_guard<std::mutex> l (boardLock);
        board.reset();
    }

    // Components may be deleted only on the message thread. The safe pointer gives null if the
    // window is already gone.
    if (juce::MessageManager::existsAndIsCurrentThread())
        if (auto* window = chooserWindow.getComponent())
            delete window;
}

// Cuts the glove off from its running attempt. Setting `left` and taking the board under one lock
// leaves two outcomes: the worker has already registered the glove, and the board taken here is
// unregistered below, or it finds `left` set and never registers it.
void HalvoGlove::leaveAttempt()
{
    if (attempt != nullptr)
    {
        attempt->cancellation.cancel();

        std::shared_ptr<Halvo> made;
        {
            std::lock_guard<std::mutex> l (attempt->lock);
            attempt->left = true;
            made.swap (attempt->board);
        }

        // The board holds its listener lock during callbacks, so once this returns none is running
        // in the glove. It is called after the attempt's lock is released, so the worker is not
        // held up by a slow callback.
        if (made != nullptr)
            made->removeListener (this);

        attempt.reset();
    }

    // Its exchanges end at once, but it is never waited for here: it ends by itself.
    if (worker.joinable())
        worker.detach();
}

void HalvoGlove::waitForConnectAttempt()
{
    // Only the worker is waited for. Its result may still be queued, so the board is installed
    // once the message loop has run.
    if (worker.joinable())
        worker.join();
}

bool HalvoGlove::waitForWorkersToEnd (int timeoutMs)
{
    auto& r = runningWorkers();
    std::unique_lock<std::mutex> l (r.lock);
    // The predicate is tested before waiting, so with no workers this returns true at once; on a
    // timeout it returns whether the count has reached zero by then.
    return r.ended.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return r.count == 0; });
}

juce::String HalvoGlove::getLabel() const
{
    // A tree without a hand counts as left. The text also serves as the name filter for the
    // chooser and the device count, so changing it changes which devices are offered.
    return varToInt (valueTree[DeviceIds::hand], 0) == 0 ? "Pexa Glove (Left)" : "Pexa Glove (Right)";
}

//==============================================================================
void HalvoGlove::connect (bool automatic)
{
    const auto serial = valueTree[serialNumberId].toString();

    // Without a stored serial number there is nothing to look up: a user's request opens the
    // chooser, an automatic one does nothing, and the connection state stays as it was.
    if (serial.isEmpty())
    {
        if (! automatic)
            showDeviceChooser();
        return;
    }

    setConnectionState (connecting);
    HalvoGloveDeviceManager::getInstance()->discoverUsb();

    // The glove may be deleted during the delay, so the callback holds it weakly. This needs the
    // glove to be owned by a shared_ptr, or the lock below would fail.
    std::weak_ptr<Device> weak = weak_from_this();
    juce::Timer::callAfterDelay (scanBeforeConnectMs, [weak, serial]
    {
        if (auto device = weak.lock())
            static_cast<HalvoGlove&> (*device).connectToSerialNumber (serial, true);
    });
}

void HalvoGlove::connectToSerialNumber (const juce::String& serial, bool chooserAllowed)
{
    auto* manager = HalvoGloveDeviceManager::getInstance();

    // A network entry wins over any other entry with the same serial number, so a glove found both
    // by USB and by network is connected over the network.
    if (auto udp = manager->findDevice (serial, DiscoveredDevice::udp))
    {
        connectToDevice (udp);
        return;
    }

    if (auto any = manager->findDevice (serial, DiscoveredDevice::any))
    {
        connectToDevice (any);
        return;
    }

    // The serial number was not found. The chooser opens only if devices with this glove's label
    // exist, and the state then returns to disconnected, since no attempt is running for this
    // request.
    if (chooserAllowed && manager->getNumDevices (getLabel()) > 0)
        showDeviceChooser();

    setConnectionState (disconnected);
}

void HalvoGlove::showDeviceChooser()
{
    // At most one chooser per glove: an open one is only brought forward.
    if (auto* window = chooserWindow.getComponent())
    {
        window->toFront (true);
        return;
    }

    DeviceChooser::Request request;
    request.title = "Available Pexa Gloves...";
    request.discoverer = HalvoGloveDeviceManager::getInstance();
    request.client = this;
    request.nameFilter = getLabel();
    request.iconName = getGloveIconName();
    request.iconScale = 1.0f;
    chooserWindow = DeviceChooser::open (request);
}

void HalvoGlove::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    HalvoHelpers::ConnectionSettings settings;

    // Both the class and the connection type must match. A null device fails both casts and ends
    // in the last branch, which returns before a running attempt is left.
    if (auto* usb = dynamic_cast<USBDiscoveredDevice*> (device.get()); usb != nullptr && device->connectionType == DiscoveredDevice::usb)
    {
        settings.isSerial = true;
        settings.serialPortName = usb->portName.toStdString();
        // The discovery probe may be asking this very port who it is; it lets go
        // within a step.
        settings.busyWaitMs = 3000;
    }
    else if (auto* udp = dynamic_cast<UDPDiscoveredDevice*> (device.get()); udp != nullptr && device->connectionType == DiscoveredDevice::udp)
    {
        settings.isSerial = false;
        // An entry without addresses falls back to the loopback address.
        settings.ipAddress = udp->addresses.isEmpty() ? juce::IPAddress ("127.0.0.1") : udp->getCurrentAddress();
        settings.sendPort = udp->sendPort;
        settings.receivePort = udp->receivePort;
    }
    else
    {
        setConnectionState (disconnected);
        return;
    }

    settings.label = device->name;

    // This must come before the new thread is assigned below: assigning to a std::thread that is
    // still joinable ends the program, and leaveAttempt detaches it.
    leaveAttempt();
    attempt = std::make_shared<Attempt>();

    {
        auto& r = runningWorkers();
        // Counted before the thread starts, so waitForWorkersToEnd cannot see zero between here
        // and the worker's first step.
        std::lock_guard<std::mutex> l (r.lock);
        ++r.count;
    }

    // The board exchanges block for up to seconds: they run there, never on the message thread.
    worker = std::thread (runAttempt, this, weak_from_this(), attempt, settings);
}

// The worker's body. The raw glove pointer is used only to register the listener, under the
// attempt's lock; all other access goes through the weak pointer on the message thread.
void HalvoGlove::runAttempt (HalvoGlove* glove, std::weak_ptr<Device> weak, std::shared_ptr<Attempt> job,
                             HalvoHelpers::ConnectionSettings settings)
{
    // The destructor lowers the count on every return path. Being declared first, it runs after
    // the other locals are destroyed.
    struct Ending
    {
        ~Ending()
        {
            auto& r = runningWorkers();
            std::lock_guard<std::mutex> l (r.lock);
            --r.count;
            r.ended.notify_all();
        }
    } ending;

    auto* cancel = &job->cancellation;

    HalvoHelpers::BoardInfo read;
    read.settings = settings;
    HalvoHelpers::readBoardInfo (read, cancel);

    // A cancelled attempt reports nothing, as its outcome no longer concerns the glove and a late
    // "disconnected" could overwrite the state of its successor.
    if (cancel->isCancelled())
        return;

    if (! read.isComplete())
    {
        juce::MessageManager::callAsync ([weak, job]
        {
            // The comparison drops the report if another attempt has begun since it was posted.
            if (auto d = weak.lock())
                if (static_cast<HalvoGlove&> (*d).attempt == job)
                    static_cast<HalvoGlove&> (*d).setConnectionState (disconnected);
        });
        return;
    }

    auto boardSettings = read.settings;
    // Serial links need no send target, so the exchange is skipped for them.
    const bool targetSet = boardSettings.isSerial || HalvoHelpers::configureSendTarget (boardSettings, cancel);

    auto made = std::make_shared<Halvo> (boardSettings);
    {
        // The glove is still there while its attempt is not left: it leaves under this lock.
        std::lock_guard<std::mutex> l (job->lock);
        if (job->left)
            return;

        // The glove listens before the link is opened below, so it does not miss the reports made
        // while opening.
        made->addListener (glove);
        job->board = made;
    }

    bool opened = false;
    if (targetSet)
    {
        opened = made->getLink().open();
        // Asks for the hand up to five times and stops at the first reply that is not empty. The
        // value is not used here; the hand is stored by the "/glove/left" branch of
        // oscPassThrough.
        for (int i = 0; opened && i < 5 && ! cancel->isCancelled(); ++i)
        {
            const auto reply = made->getLink().sendAndReceive (OscMessage ("/glove/left"), 0, cancel);
            if (! reply.address.empty() || ! reply.arguments.empty())
                break;
        }
    }
    else
    {
        const auto& s = boardSettings;
        // The link was not opened, so the failure is reported by hand. Going through the board
        // means it reaches the glove only while the glove is still registered.
        made->connectionStateChanged (HalvoHelpers::Connection::notConnected,
            "Connection error: Failed to establish a unique connection to: " + s.label + "\n"
            + (s.isSerial ? juce::String (s.serialPortName)
                          : s.ipAddress.toString() + "\n" + juce::String (s.sendPort) + "\n" + juce::String (s.receivePort))
            + "\nCheck your Wifi setup");
    }

    made.reset();   // the attempt keeps it for the message thread, or the glove left it

    juce::MessageManager::callAsync ([weak, job, read, opened]
    {
        auto d = weak.lock();
        if (d == nullptr)
            return;

        auto& g = static_cast<HalvoGlove&> (*d);
        // The device is locked first, so it cannot be deleted while the rest runs, and the attempt
        // is then compared by identity.
        if (g.attempt != job)
            return;   // left: the glove no longer listens to its board

        std::shared_ptr<Halvo> incoming;
        {
            std::lock_guard<std::mutex> l (job->lock);
            incoming.swap (job->board);
        }

        if (incoming == nullptr)
            return;

        g.valueTree.setProperty (serialNumberId, read.serialNumber, nullptr);
        if (! read.settings.isSerial)
            g.boardInfo = read;   // only network connections keep the board's information

        // A board whose link failed to open is installed too, but without probing.
        g.installBoard (incoming, opened);
    });
}

void HalvoGlove::installBoard (std::shared_ptr<Halvo> newBoard, bool opened)
{
    // Declared outside the locked block, so the old board, whose destructor closes its transport,
    // is released after boardLock is free and senders are not held up.
    std::shared_ptr<Halvo> old;
    {
        std::lock_guard<std::mutex> l (boardLock);
        old = std::exchange (board, newBoard);
    }

    // Unregistered before it is released, so closing the old board cannot set the new connection's
    // state to disconnected.
    if (old != nullptr)
        old->removeListener (this);

    if (opened)
        board->startProbing();
}

void HalvoGlove::disconnect()
{
    // The local copy keeps the board alive during the close. The board stays installed until
    // another replaces it or the glove is destroyed.
    if (auto b = board)
        b->getLink().getTransport()->close();   // its status report brings the state to 0
}

//==============================================================================
void HalvoGlove::sendToBoard (const OscMessage& message)
{
    // The copy lets the send run without boardLock and keeps the board alive even if it is
    // replaced meanwhile.
    std::shared_ptr<Halvo> b;
    {
        std::lock_guard<std::mutex> l (boardLock);
        b = board;
    }

    if (b != nullptr)
        b->getLink().send (message);
}

void HalvoGlove::triggerVibrationMotor (int patternId)
{
    OscMessage m ("/glove/haptic/id");
    m.addInt32 (patternId);
    sendToBoard (m);
}

namespace
{
    OscMessage ledMessage (const char* address, juce::Colour c)
    {
        OscMessage m (address);
        m.addInt32 (c.getRed());
        m.addInt32 (c.getGreen());
        m.addInt32 (c.getBlue());
        return m;
    }
}

void HalvoGlove::updateLedColour (juce::Colour colour)
{
    const auto m = ledMessage ("/glove/led", colour);
    // Each message carries the full colour, so repeating it cannot change the result, and one
    // arrival is enough.
    for (int i = 0; i < 3; ++i)
        sendToBoard (m);
}

void HalvoGlove::rampLedColour (juce::Colour colour, float seconds)
{
    auto m = ledMessage ("/glove/led/ramp", colour);
    // Zero, negative and NaN durations all fail the comparison and become 1 second.
    m.addFloat32 (seconds > 0.0f ? seconds : 1.0f);
    sendToBoard (m);
}

void HalvoGlove::flashLedColour (juce::Colour colour, float rate)
{
    auto m = ledMessage ("/glove/led/flash", colour);
    // The finite test comes first because a clamp does not catch NaN: 25 gives 10, 0 gives 0.1 and
    // NaN gives 1.
    m.addFloat32 (std::isfinite (rate) ? juce::jlimit (0.1f, 10.0f, rate) : 1.0f);
    sendToBoard (m);
}

void HalvoGlove::blinkLedColour (juce::Colour colour, float seconds)
{
    auto m = ledMessage ("/glove/led/blink", colour);
    m.addFloat32 (seconds > 0.0f ? seconds : 1.0f);
    sendToBoard (m);
}

GloveInfo& HalvoGlove::getDeviceVersions (bool)
{
    // Copies what the last network connection stored, without asking the board; a serial
    // connection leaves these values unchanged. The returned reference is to a member that the
    // next call overwrites.
    info.name = boardInfo.name;
    info.serialNumber = boardInfo.serialNumber;
    info.firmwareVersion = boardInfo.firmwareVersion;
    info.hardwareVersion = boardInfo.hardwareVersion;
    info.bootloaderVersion = boardInfo.bootloaderVersion;
    info.wifiFirmwareVersion = boardInfo.wifiFirmwareVersion;
    info.gloveFirmwareVersion = boardInfo.gloveFirmwareVersion;
    info.hand = boardInfo.hand;
    return info;
}

//==============================================================================
void HalvoGlove::setForwards()
{
    const juce::SpinLock::ScopedLockType l (orientationLock);
    // Takes the heading of the current pose and builds the turn about z that cancels it. With
    // current[0][0] = 0 and current[1][0] = 1, theta is a quarter turn; the product in
    // quaternionReceived then has 1 and 0 in those places, which gives yaw 0.5.
    const float theta = std::atan2 (current[1][0], current[0][0]);
    forwards = {{ { std::cos (theta), std::sin (theta), 0.0f },
                  { -std::sin (theta), std::cos (theta), 0.0f },
                  { 0.0f, 0.0f, 1.0f } }};
}

void HalvoGlove::quaternionReceived (const Halvo&, const Halvo::Quaternion& in)
{
    // A board's numbers are not trusted to form a unit quaternion.
    float w = in.w, x = in.x, y = in.y, z = in.z;
    const float length = std::sqrt (w * w + x * x + y * y + z * z);
    // An all-zero or non-finite quaternion is dropped before the division, so NaN never reaches
    // the stored matrix.
    if (! std::isfinite (length) || length <= 0.0f)
        return;
    w /= length; x /= length; y /= length; z /= length;

    Matrix r {{ { 2 * w * w - 1 + 2 * x * x, 2 * (x * y + w * z),       2 * (x * z - w * y) },
                { 2 * (x * y - w * z),       2 * w * w - 1 + 2 * y * y, 2 * (y * z + w * x) },
                { 2 * (x * z + w * y),       2 * (y * z - w * x),       2 * w * w - 1 + 2 * z * z } }};

    // For the right hand without the case setting, the first two columns change sign, which is a
    // half turn about z.
    const float s = (getHand() == 0 || useCase) ? 1.0f : -1.0f;
    for (auto& row : r)
    {
        row[0] *= s;
        row[1] *= s;
    }

    Matrix f;
    {
        // Both matrices are handled under one lock, so setForwards on another thread cannot change
        // them halfway. The stored pose already includes the sign change.
        const juce::SpinLock::ScopedLockType l (orientationLock);
        current = r;
        f = forwards;
    }

    OrientationProcessor::Matrix o {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            o[(size_t) i][(size_t) j] = f[(size_t) i][0] * r[0][(size_t) j] + f[(size_t) i][1] * r[1][(size_t) j]
                                      + f[(size_t) i][2] * r[2][(size_t) j];

    // Rounding can push the element just past 1, where asin gives NaN. The angles are scaled to
    // 0..1 with 0.5 as the middle: 0 gives pitch 0.5 and 1 gives pitch 1. The forwards turn leaves
    // the third row alone, so it affects yaw but not pitch or roll.
    const float v = juce::jlimit (-1.0f, 1.0f, o[2][0]);
    const float pitch = std::asin (v) / pi + 0.5f;
    const float roll = std::atan2 (o[2][1], o[2][2]) / (2.0f * pi) + 0.5f;
    const float yaw = 0.5f - std::atan2 (o[1][0], o[0][0]) / (2.0f * pi);

    getOrientationProcessor().updatePointingDirection (o);
    orientationReceived (pitch, roll, yaw);
    connectionWatcher.dataReceived();
}

void HalvoGlove::sensorsReceived (const Halvo&, const InertialData& d)
{
    // Changing the sign of x and z while keeping y is a half turn about y, applied alike to all
    // three sensors.
    InertialData m = d;
    m.gyroscopeX = -d.gyroscopeX;           m.gyroscopeZ = -d.gyroscopeZ;
    m.accelerometerX = -d.accelerometerX;   m.accelerometerZ = -d.accelerometerZ;
    m.magnetometerX = -d.magnetometerX;     m.magnetometerZ = -d.magnetometerZ;
    inertialDataReceived (m);
}

void HalvoGlove::batteryReceived (const Halvo&, const Battery& battery)
{
    updateBattery (battery);
}

void HalvoGlove::oscPassThrough (const Halvo&, const OscMessage& m)
{
    const auto& a = m.arguments;

    if (m.address == "/glove/bend" && a.size() == 8)
    {
        juce::Array<float> values;
        // The order is reversed: the board's argument 7 becomes value 0 and argument 0 becomes
        // value 7.
        for (int i = 7; i >= 0; --i)
            values.add ((float) HalvoHelpers::numberArgument (m, (size_t) i));
        flexSensorValuesReceived (values);
    }
    else if (m.address == "/glove/button" && a.size() == 1 && (a[0].typeTag == 'T' || a[0].typeTag == 'F'))
    {
        // OSC booleans have no data bytes; the type tag itself is the value.
        buttonStateReceived (a[0].typeTag == 'T' ? 1 : 0);
    }
    else if (m.address == "/glove/left" && a.size() == 1 && (a[0].typeTag == 'T' || a[0].typeTag == 'F'))
    {
        const int hand = a[0].typeTag == 'T' ? 0 : 1;
        callOnMessageThread ([hand] (Glove& g)
        {
            auto& glove = static_cast<HalvoGlove&> (g);
            // The default -1 matches neither hand, so the first report is stored even when the
            // tree has no hand yet. An unchanged hand is not written again.
            if (varToInt (glove.valueTree[DeviceIds::hand], -1) != hand)
                glove.valueTree.setProperty (DeviceIds::hand, hand, nullptr);
        });
    }
}

void HalvoGlove::connectionStateChanged (HalvoHelpers::Connection::ConnectionState state, const juce::String&)
{
    callOnMessageThread ([state] (Glove& g)
    {
        auto& glove = static_cast<HalvoGlove&> (g);
        if (state == 1 || state == 2)
        {
            // A connection that is under way or established settles any pending reconnect, so the
            // flag is cleared before the state is set.
            glove.connectionWatcher.reconnectPending = false;
            glove.setConnectionState (state);
        }
        else if (state == 0)
        {
            glove.setConnectionState (disconnected);
        }
    });
}
