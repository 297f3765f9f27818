/*
 * Connects to one sensor module, turns its messages into input values and turns output values into
 * JSON commands. connect() either opens the chooser or scans for the remembered module and hands
 * it to connectToDevice(), which stores the connection and opens it asynchronously. Stream
 * messages reach the device through StreamGate, which the destructor closes before the members go.
 * connectionLock guards the connection pointer, and connectAttempt tells a current open result
 * from a stale one.
 */
#include "gloves/VantorDevice.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceChooser.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceOutputValue.h"
#include "gloves/Glove.h"
#include "gloves/PexaGlove.h"
#include "gloves/VantorText.h"
#include "model/ValueConversion.h"

#include <cmath>

//==============================================================================
/** The handlers' way to the device: open while the device lives. */
struct VantorDevice::StreamGate
{
    // Held for the whole handler call. It is not recursive, so a handler must not call pass() or
    // close() on the same gate.
    std::mutex lock;
    // Set by the VantorDevice constructor and cleared by close(); while it is null, messages are
    // dropped.
    VantorDevice* device = nullptr;

    template <typename Fn>
    void pass (Fn&& fn)
    {
        std::lock_guard<std::mutex> l (lock);
        if (device != nullptr)
            fn (*device);
    }

    void close()
    {
        std::lock_guard<std::mutex> l (lock);   // waits for a handler that is running
        device = nullptr;
    }
};

/** A connection that owns the callables the library was given; they go only after the
    connection (and with it every registration). */
struct VantorDevice::LinkedConnection
{
    // The lambdas hold the gate as a raw pointer. It stays valid because the gate member is
    // declared before the connection and is therefore destroyed after it. Errors are received and
    // ignored.
    LinkedConnection (const vantor::ConnectionInfo& info, std::shared_ptr<StreamGate> g)
        : gate (std::move (g)), connection (info)
    {
        quaternion = [s = gate.get()] (vantor::VANTOR_QuaternionMessage m)             { s->pass ([&] (VantorDevice& d) { d.handleQuaternion (m); }); };
        battery = [s = gate.get()] (vantor::VANTOR_BatteryMessage m)                   { s->pass ([&] (VantorDevice& d) { d.handleBattery (m); }); };
        notification = [s = gate.get()] (vantor::VANTOR_NotificationMessage m)        { s->pass ([&] (VantorDevice& d) { d.handleNotification (m); }); };
        accessory = [s = gate.get()] (vantor::VANTOR_SerialAccessoryMessage m)         { s->pass ([&] (VantorDevice& d) { d.handleSerialAccessory (m); }); };
        error = [] (vantor::VANTOR_ErrorMessage) {};
    }

    std::shared_ptr<StreamGate> gate;
    std::function<void (vantor::VANTOR_ErrorMessage)> error;
    std::function<void (vantor::VANTOR_QuaternionMessage)> quaternion;
    std::function<void (vantor::VANTOR_BatteryMessage)> battery;
    std::function<void (vantor::VANTOR_NotificationMessage)> notification;
    std::function<void (vantor::VANTOR_SerialAccessoryMessage)> accessory;
    vantor::Connection connection;   // last member: freed first
};

namespace
{
    const juce::Identifier pitchId ("Pitch"), rollId ("Roll"), yawId ("Yaw"), currentDirectionId ("CurrentDirection"),
                           buttonAUp ("ButtonAUp"), buttonADown ("ButtonADown"), buttonBUp ("ButtonBUp"),
                           buttonBDown ("ButtonBDown"), buttonPress ("ButtonPress");
    // The index is the direction number that pointingDirectionChanged() receives: 0 is Forwards, 5
    // is Down.
    const juce::Identifier directionIds[6] = { "Forwards", "Backwards", "Left", "Right", "Up", "Down" };
    const juce::Identifier ledColourId ("LEDColour"), ledGradientId ("LEDColourGradient"), setForwardsId ("SetForwards");
}

//==============================================================================
void VantorDevice::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<VantorDevice> (DeviceTypes::vantor);
}

VantorDevice::VantorDevice (juce::ValueTree& deviceTree)
    : Device (DeviceTypes::vantor, "Vantor"),
      manager (VantorDeviceManager::getInstance()),
      gate (std::make_shared<StreamGate>())
{
    // Needs no lock, since no connection has been given the gate yet.
    gate->device = this;

    registerProperty (deviceSerialNumber, "");
    registerProperty (connectionTypeId, 0);

    // Starts a named input set and returns its index for the addInput() calls that follow.
    auto openSet = [this] (const juce::String& name)
    {
        inputSetNames.add (name);
        return inputSetNames.size() - 1;
    };

    int set = openSet ("Orientation");
    for (auto& id : { pitchId, rollId, yawId })
        addInput (id, {}, InputKind::movement, set);

    set = openSet ("Direction");
    for (auto& id : directionIds)
        addInput (id, id.toString(), InputKind::qualifier, set);

    // Carries the direction as a number, where the six inputs above are on/off; it is added
    // without a set.
    addInput (currentDirectionId, "Current Direction");

    set = openSet ("Segments");
    for (auto& s : Glove::getSegmentInputs())
        addInput (s.first, s.second, InputKind::qualifier, set);

    set = openSet ("Buttons");
    addInput (buttonAUp, "Button A Up", InputKind::qualifier, set);
    addInput (buttonADown, "Button A Down", InputKind::qualifier, set);
    addInput (buttonBUp, "Button B Up", InputKind::qualifier, set);
    addInput (buttonBDown, "Button B Down", InputKind::qualifier, set);
    addInput (buttonPress, "vantor Button Press", InputKind::event, set);

    // The default is ARGB hex text, the form that outputValueReceived() parses back into a colour.
    addOutput (ledColourId, "LED Colour (Solid)", "ff25cdbd")
        ->form = DeviceOutputForm::of (DeviceOutputForms::colour);
    addOutput (ledGradientId, "LED Colour (Gradient)",
               DeviceOutputValue::fromColourGradient (juce::Colour (0xFF25CDBD), juce::Colour (0xFFEA299A), 1.0f, 127.0f))
        ->form = DeviceOutputForm::of (DeviceOutputForms::colourGradient);
    addOutput (setForwardsId, "Set Forwards", 0)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);

    orientationProcessor.addListener (this);
    orientationStream = connectionAnalyser.addStream ("Orientation", 50.0);
    connectionAnalyser.start (1000);

    // Comes last, so that the properties, inputs and outputs are registered before the tree is
    // attached.
    setValueTree (deviceTree);
}

VantorDevice::~VantorDevice()
{
    // This drops the device's own reference, but a command in flight may still hold the
    // connection. Closing the gate next waits for a running handler and turns later ones away, so
    // no stream message reaches members that are being destroyed.
    closeConnection();
    gate->close();
    cancelPendingUpdate();
    connectionAnalyser.stop();

    // Components belong to the message thread, so the window is deleted only there. The
    // SafePointer is null if the window has already gone.
    if (juce::MessageManager::existsAndIsCurrentThread())
        if (auto* window = chooserWindow.getComponent())
            delete window;
}

//==============================================================================
void VantorDevice::refreshFromTree()
{
    // Only the first refresh asks for a connection, and it does so through the message loop:
    // connect() uses weak_from_this(), which is empty until a shared_ptr owns the device.
    if (firstRefreshPending)
        triggerAsyncUpdate();

    firstRefreshPending = false;
}

void VantorDevice::handleAsyncUpdate()
{
    // Without this test, connect (false) would open the chooser for a device that has no
    // remembered module.
    if (valueTree[deviceSerialNumber].toString().isNotEmpty())
        connect (false);
}

DeviceComponent* VantorDevice::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the devices.
    return DeviceTileMakers::make (*this);
}

DeviceOutputSummary VantorDevice::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree&)
{
    if (outputId == ledColourId)
        return DeviceOutputSummary::of (DeviceOutputForms::colour);

    if (outputId == ledGradientId)
        return DeviceOutputSummary::of (DeviceOutputForms::colourGradient);

    if (outputId == setForwardsId)
        return DeviceOutputSummary::textOf ("Set Forwards");

    return {};
}

void VantorDevice::outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue)
{
    // The solid colour arrives as hex text: "ff25cdbd" becomes 0xff25cdbd. For the gradient, the
    // value holds the gradient itself and mappedValue selects the colour from it. Set Forwards
    // acts whatever the value is.
    if (outputId == ledColourId)
        setLEDColour (juce::Colour ((juce::uint32) value.toString().getHexValue32()));
    else if (outputId == ledGradientId)
        setLEDColour (Glove::colourForGradient (Glove::decodeGradientValue (value), mappedValue));
    else if (outputId == setForwardsId)
        setForwards();
}

//==============================================================================
void VantorDevice::setConnectionState (int state)
{
    // 0 is not connected, 1 connected other than by USB, 2 connected by USB, 3 scanning or
    // connecting. The atomic copy can be read from any thread, while the juce::Value serves
    // listeners on the message thread.
    connectionStateNow = state;
    connectionState = state;   // message thread: every caller runs there
}

// True as soon as connectToDevice() has stored a connection, so also while it is still opening;
// the connection state tells the two apart.
bool VantorDevice::hasConnection() const
{
    std::lock_guard<std::mutex> l (connectionLock);
    return connection != nullptr;
}

std::shared_ptr<vantor::Connection> VantorDevice::getConnection() const
{
    std::lock_guard<std::mutex> l (connectionLock);
    return connection;
}

// The pointer is taken out under the lock, but close() runs after the lock is released, so threads
// in getConnection() do not wait for it. Without a connection this does nothing.
void VantorDevice::closeConnection()
{
    std::shared_ptr<vantor::Connection> old;
    {
        std::lock_guard<std::mutex> l (connectionLock);
        old.swap (connection);
    }

    if (old != nullptr)
        old->close();
}

void VantorDevice::connect (bool alwaysShowChooser)
{
    const auto serial = valueTree[deviceSerialNumber].toString();
    const int type = varToInt (valueTree[connectionTypeId], 0);

    if (alwaysShowChooser || serial.isEmpty())
    {
        // A device has one chooser at a time; a second request brings the open one to the front.
        if (auto* window = chooserWindow.getComponent())
        {
            window->toFront (true);
            return;
        }

        DeviceChooser::Request request;
        request.title = "Available Vantor Devices...";
        request.discoverer = manager;
        request.client = this;
        request.iconName = "Orbel";
        request.iconScale = 0.8f;
        chooserWindow = DeviceChooser::open (request);
        return;
    }

    setConnectionState (3);
    // Adds one user to the manager's scanner. The delayed lambda below gives that share back with
    // stopScanning(), so the two calls must stay paired.
    manager->beginPortScanner();

    std::weak_ptr<Device> weak = weak_from_this();
    juce::Timer::callAfterDelay (scanBeforeConnectMs, [weak, serial, type]
    {
        // This scan's share of the scanner ends, whether or not the device is still there.
        auto* m = VantorDeviceManager::getInstanceWithoutCreating();
        if (m != nullptr)
            m->stopScanning();

        auto device = weak.lock();
        if (device == nullptr)
            return;

        auto& d = static_cast<VantorDevice&> (*device);
        // The search makes sense only in the manager that began this scan, and only after it has
        // rebuilt its list at least once.
        if (m == nullptr || m != d.manager || ! m->hasScanned())
        {
            d.setConnectionState (0);
            return;
        }

        // The remembered connection type is tried first, then any type: a module remembered on USB
        // but now listed only on the network is found by the second search.
        if (auto found = m->findDevice (serial, type))
            d.connectToDevice (found);
        else if (auto any = m->findDevice (serial, DiscoveredDevice::any))
            d.connectToDevice (any);
        else
            d.setConnectionState (0);
    });
}

// Replaces the current connection with one to the given module. A null device, a missing
// connection info or an invalid connection ends in state 0 with no connection stored, because the
// old one is closed first.
void VantorDevice::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    setConnectionState (3);
    closeConnection();

    auto info = device != nullptr ? PexaGlove::createConnectionInfo (*device) : nullptr;
    if (info == nullptr)
    {
        setConnectionState (0);
        return;
    }

    auto linked = std::make_shared<LinkedConnection> (*info, gate);
    if (! linked->connection.isValid())
    {
        setConnectionState (0);
        return;
    }

    // An aliasing pointer: it points at the inner connection but shares ownership of the whole
    // LinkedConnection. Whoever holds it, even a command on another thread, keeps the callables
    // and the gate alive too.
    std::shared_ptr<vantor::Connection> made (linked, &linked->connection);
    // The callbacks are registered before openAsync(), so the handlers are in place when the first
    // messages arrive.
    made->addErrorCallback (linked->error);
    made->addQuaternionCallback (linked->quaternion);
    made->addBatteryCallback (linked->battery);
    made->addNotificationCallback (linked->notification);
    made->addSerialAccessoryCallback (linked->accessory);

    {
        std::lock_guard<std::mutex> l (connectionLock);
        connection = made;
    }

    const auto identifier = device->identifier;
    const auto name = device->name;
    const int type = device->connectionType;
    // Numbers this open. If attempt 1 is still pending when attempt 2 starts, the result of 1 no
    // longer matches connectAttempt and is ignored.
    const int attempt = ++connectAttempt;

    std::weak_ptr<Device> weak = weak_from_this();
    // The result is passed on to the message thread, where the tree and the state may be changed.
    // The lambdas hold copies and a weak pointer, so a pending open does not keep the device
    // alive.
    made->openAsync ([weak, identifier, name, type, attempt] (vantor::VANTOR_Result result)
    {
        juce::MessageManager::callAsync ([weak, identifier, name, type, attempt, ok = result == vantor::VANTOR_ResultOk]
        {
            auto device = weak.lock();
            if (device == nullptr)
                return;

            auto& d = static_cast<VantorDevice&> (*device);
            if (attempt != d.connectAttempt)
                return;

            if (! ok)
            {
                d.setConnectionState (0);
                return;
            }

            auto conn = d.getConnection();
            if (conn == nullptr)
                return;

            // Stored only after a successful open, so a failed attempt leaves the formerly
            // remembered module in the tree. The null argument means no undo step.
            d.valueTree.setProperty (deviceSerialNumber, identifier, nullptr);
            d.valueTree.setProperty (connectionTypeId, type, nullptr);
            if (name.isNotEmpty())
                d.valueTree.setProperty (DeviceIds::userDeviceName, name, nullptr);

            // USB or network from the kind of the connection, not from its port's name.
            auto description = conn->getInfo();
            d.setConnectionState (dynamic_cast<vantor::UsbConnectionInfo*> (description.get()) != nullptr ? 2 : 1);

            // The ping's reply is not needed: sent without waiting for it.
            conn->sendCommandsAsync ({ vantor::makeReadCommand ("ping") }, 200, [] (const std::vector<std::string>&) {});
        });
    });
}

void VantorDevice::disconnect()
{
    // Makes the result of an open still in progress stale, so it cannot set the state back to
    // connected.
    ++connectAttempt;
    closeConnection();
    setConnectionState (0);
}

//==============================================================================
std::string VantorDevice::colourCommand (juce::Colour colour)
{
    // Always six digits: a colour with little alpha must not lose its red.
    return juce::String::formatted ("{\"colour\":\"#%02X%02X%02X\"}",
                                    (int) colour.getRed(), (int) colour.getGreen(), (int) colour.getBlue()).toStdString();
}

void VantorDevice::send (const std::string& line)
{
    if (auto conn = getConnection())   // this command's own reference
        conn->sendCommandsAsync ({ line }, commandTimeoutMs, [] (const std::vector<std::string>&) {});   // replies unread
}

// Alpha is not sent: 0x8025CDBD goes out as #25CDBD.
void VantorDevice::setLEDColour (juce::Colour colour)  { send (colourCommand (colour)); }
void VantorDevice::setForwards()                       { send ("{\"heading\":0}"); }
void VantorDevice::strobe()                            { send ("{\"strobe\":null}"); }

//==============================================================================
void VantorDevice::handleQuaternion (const vantor::VANTOR_QuaternionMessage& m)
{
    constexpr float toDegrees = 57.295776f;
    const float w = m.w, x = m.x, y = m.y, z = m.z;

    // One NaN or infinity would spread into the angles, so such a message is dropped and not
    // reported to the stream analyser either.
    if (! (std::isfinite (w) && std::isfinite (x) && std::isfinite (y) && std::isfinite (z)))
        return;

    // For a unit quaternion the second argument equals w*w - x*x - y*y + z*z. The identity (1, 0,
    // 0, 0) gives atan2 (0, 1), a roll of 0.
    const float roll = std::atan2 (2.0f * (w * x + y * z), 2.0f * (w * w - 0.5f + z * z)) * toDegrees;
    // Rounding can push the sine slightly past 1, where asin() would return NaN.
    const float c = juce::jlimit (-1.0f, 1.0f, 2.0f * (x * z - w * y));
    const float pitch = std::asin (c) * toDegrees;
    const float yaw = std::atan2 (2.0f * (w * z + x * y), 2.0f * (w * w - 0.5f + x * x)) * toDegrees;

    // Maps the angles to 0..1 with 0.5 as level. Pitch spans -90..90 degrees and is reversed: 90
    // gives 0 and -90 gives 1. Roll and yaw span -180..180, so a yaw of 90 gives 0.75.
    setInputValue (pitchId, pitch / -180.0f + 0.5f);
    setInputValue (rollId, roll / 360.0f + 0.5f);
    setInputValue (yawId, yaw / 360.0f + 0.5f);

    const float length = std::sqrt (x * x + w * w + y * y + z * z);
    // An all-zero quaternion has no direction and would divide by zero, so the pointing direction
    // stays as it was.
    if (length > 0.0f)
    {
        const float nw = w / length, nx = x / length, ny = y / length, nz = z / length;
        // This is the transpose of the usual quaternion-to-matrix form, the inverse rotation. A
        // quarter turn about z (w = z = 0.7071) gives r[0][1] = 1 and r[1][0] = -1.
        const float r[3][3] = {
            { 2.0f * (nw * nw + nx * nx) - 1.0f, 2.0f * (nx * ny + nw * nz),        2.0f * (nx * nz - nw * ny) },
            { 2.0f * (nx * ny - nw * nz),        2.0f * (nw * nw + ny * ny) - 1.0f, 2.0f * (ny * nz + nw * nx) },
            { 2.0f * (nx * nz + nw * ny),        2.0f * (ny * nz - nw * nx),        2.0f * (nw * nw + nz * nz) - 1.0f } };
        orientationProcessor.updatePointingDirection (r);
    }

    orientationStream->packetReceived();
}

void VantorDevice::pointingDirectionChanged (OrientationProcessor*, int direction)
{
    // At most one direction input is 1: direction 2 sets Left and clears the other five. A number
    // outside 0..5 clears all six.
    for (int i = 0; i < 6; ++i)
        setInputValue (directionIds[i], direction == i ? 1 : 0);

    setInputValue (currentDirectionId, direction);
}

void VantorDevice::segmentChanged (OrientationProcessor*, int segment)
{
    // Built once, on the first call, and kept for later ones. getSegmentInputs() must have at
    // least 26 entries, and their order must match the segment numbers.
    static const auto ids = []
    {
        std::array<juce::Identifier, 26> a;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = Glove::getSegmentInputs()[i].first;
        return a;
    }();

    for (int i = 0; i < 26; ++i)
        setInputValue (ids[(size_t) i], segment == i ? 1 : 0);
}

void VantorDevice::handleSerialAccessory (const vantor::VANTOR_SerialAccessoryMessage& m)
{
    // Only texts of exactly five characters are button states. The length is limited to the array,
    // so a larger reported length is not believed.
    if (std::min<std::uint64_t> (m.text_length, sizeof (m.text)) != 5)
        return;

    // Characters 0 and 2 hold buttons A and B. '0' means up and anything else down, so '0' and '1'
    // there give A up and B down.
    const bool aUp = m.text[0] == '0', bUp = m.text[2] == '0';
    setInputValue (buttonAUp, aUp ? 1 : 0);
    setInputValue (buttonADown, aUp ? 0 : 1);
    setInputValue (buttonBUp, bUp ? 1 : 0);
    setInputValue (buttonBDown, bUp ? 0 : 1);
}

void VantorDevice::handleNotification (const vantor::VANTOR_NotificationMessage& m)
{
    // The text may lack a terminator, so it ends at the first zero byte or, failing that, at the
    // reported length, limited to the array.
    const auto length = (std::size_t) std::min<std::uint64_t> (m.text_length, sizeof (m.text));
    const auto* end = static_cast<const char*> (std::memchr (m.text, 0, length));
    const std::string text (m.text, end != nullptr ? (std::size_t) (end - m.text) : length);

    if (text == "Button pressed.")
        setInputValue (buttonPress, 1.0f);
}

void VantorDevice::handleBattery (const vantor::VANTOR_BatteryMessage& m)
{
    const float level = m.percentage / 100.0f;
    // Converting a float outside the int range is undefined. The upper limit is the largest float
    // below 2^31, and a non-finite status becomes 0.
    const int charging = std::isfinite (m.charging_status)
                             ? (int) juce::jlimit (-2147483648.0f, 2147483520.0f, m.charging_status) : 0;

    // The statuses are sent later on the message thread, after the gate has been left, so the weak
    // pointer guards against a device destroyed in between.
    std::weak_ptr<Device> weak = weak_from_this();
    juce::MessageManager::callAsync ([weak, level, charging]
    {
        if (auto device = weak.lock())
        {
            device->sendStatus (batteryPercentage, level);
            device->sendStatus (batteryChargingStatus, charging);
        }
    });
}
