/*
 * Drives a glove through its sensor module: it finds the module by serial number, opens a
 * connection, turns the module's stream into orientation, motion, battery, button and flex inputs,
 * and sends it one-line JSON commands. A connect by serial number scans first, then joins the path
 * of a module picked in the chooser at connectToDevice, which registers the stream handlers,
 * publishes the connection and opens it asynchronously. Stream data enters through a gate that can
 * be shut, while open results and version replies are posted to the message thread behind a weak
 * pointer. The connection and the updater opener are each copied under their own mutex and used
 * after it is released.
 */
#include "gloves/PexaGlove.h"

#include "devices/DeviceChooser.h"
#include "devices/DeviceFactory.h"
#include "gloves/VantorText.h"
#include "model/TextHelpers.h"
#include "model/ValueConversion.h"

#include <cmath>

//==============================================================================
/** What the library calls with each stream message: the four handlers, which reach the
    glove only while the gate is open. Owned together with the connection, so it lives
    as long as the library may call it. */
struct PexaGlove::StreamGate
{
    std::mutex lock;
    PexaGlove* glove = nullptr;   // null once the glove is going

    // The mutex stays held for the whole handler call, so the glove cannot finish its destructor
    // while one of its handlers is running. Handlers of one glove therefore also run one at a
    // time.
    template <typename Fn>
    void pass (Fn&& fn)
    {
        std::lock_guard<std::mutex> l (lock);
        if (glove != nullptr)
            fn (*glove);
    }

    // Once this returns, no handler is running and none can start. It must not be called from
    // inside a handler: the mutex is not recursive, so that thread would wait for itself.
    void close()
    {
        std::lock_guard<std::mutex> l (lock);   // waits for a handler that is running
        glove = nullptr;
    }
};

/** A connection that owns the callables the library was given: they are destroyed only
    after the connection (and with it every registration) is gone. */
struct PexaGlove::LinkedConnection
{
    LinkedConnection (const vantor::ConnectionInfo& infoToUse, std::shared_ptr<StreamGate> g)
        : gate (std::move (g)), connection (infoToUse)
    {
        // The lambdas hold a raw gate pointer, which stays valid because the gate member of this
        // same object shares ownership of it.
        quaternion = [s = gate.get()] (vantor::VANTOR_QuaternionMessage m)       { s->pass ([&] (PexaGlove& p) { p.handleQuaternion (m); }); };
        inertial = [s = gate.get()] (vantor::VANTOR_InertialMessage m)           { s->pass ([&] (PexaGlove& p) { p.handleInertial (m); }); };
        battery = [s = gate.get()] (vantor::VANTOR_BatteryMessage m)             { s->pass ([&] (PexaGlove& p) { p.handleBattery (m); }); };
        accessory = [s = gate.get()] (vantor::VANTOR_SerialAccessoryMessage m)   { s->pass ([&] (PexaGlove& p) { p.handleSerialAccessory (m); }); };
    }

    std::shared_ptr<StreamGate> gate;
    std::function<void (vantor::VANTOR_QuaternionMessage)> quaternion;
    std::function<void (vantor::VANTOR_InertialMessage)> inertial;
    std::function<void (vantor::VANTOR_BatteryMessage)> battery;
    std::function<void (vantor::VANTOR_SerialAccessoryMessage)> accessory;
    // Members are destroyed in reverse order of declaration, so a member added below this one
    // would be gone while the connection could still use it.
    vantor::Connection connection;   // last member: freed first
};

namespace
{
    // Guards the opener, which belongs to the program and not to one glove, so setting it and
    // copying it may happen on different threads.
    std::mutex firmwareUpdaterLock;
    PexaGlove::FirmwareUpdaterOpener firmwareUpdaterOpener;

    const juce::Identifier serialNumberId ("SerialNumber");
}

//==============================================================================
std::optional<juce::String> findResponseValue (const std::vector<std::string>& responses, const juce::String& key)
{
    for (auto& line : responses)
    {
        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()));
        if (auto* object = parsed.getDynamicObject())
            if (object->hasProperty (key))
                return object->getProperty (key).toString();
    }

    return {};
}

//==============================================================================
const Glove::VibrationPatterns& PexaGlove::vibrationPatternTable()
{
    static const VibrationPatterns table {
        { 17, "Strong Click" }, { 4, "Sharp Click" }, { 7, "Soft Bump" }, { 10, "Double Click 1" },
        { 27, "Double Click 2" }, { 44, "Double Click 3" }, { 12, "Triple Click" }, { 13, "Soft Fuzz" },
        { 14, "Strong Buzz" }, { 16, "Alert" }, { 52, "Pulsing Strong" }, { 54, "Pulsing Medium" },
        { 56, "Pulsing Sharp" }, { 64, "Hum 1" }, { 119, "Hum 2" }, { 83, "Transition Ramp 1" },
        { 92, "Transition Ramp 2" }, { 97, "Transition Ramp 3" }, { 112, "Transition Ramp 4" },
        { 113, "Transition Ramp 5" } };
    return table;
}

std::string PexaGlove::headingCommand()
{
    return "{\"heading\":0}";
}

// Pattern 14 gives {"accessory":"14\n"}, where the \n is two characters in the line sent; a real
// newline inside the JSON string would make it invalid.
std::string PexaGlove::vibrationCommand (int patternId)
{
    // The value is the pattern and a JSON-escaped newline: backslash and n.
    return "{\"accessory\":\"" + std::to_string (patternId) + "\\n\"}";
}

// Red 255, green 128 and blue 0 give {"led":"#FF8000"}; the alpha is not sent.
std::string PexaGlove::ledCommand (juce::Colour colour)
{
    // Always six digits: a colour with little alpha must not lose its red.
    return juce::String::formatted ("{\"led\":\"#%02X%02X%02X\"}",
                                    (int) colour.getRed(), (int) colour.getGreen(), (int) colour.getBlue()).toStdString();
}

void PexaGlove::setFirmwareUpdaterOpener (FirmwareUpdaterOpener opener)
{
    std::lock_guard<std::mutex> l (firmwareUpdaterLock);
    firmwareUpdaterOpener = std::move (opener);
}

void PexaGlove::registerDeviceKind()
{
    // The type is the same constant the constructor passes to Glove; the two have to stay equal
    // for the factory's entry to match the glove it builds.
    DeviceFactory::registerDeviceClass<PexaGlove> (DeviceTypes::pexaGloveV2);
}

//==============================================================================
PexaGlove::PexaGlove (juce::ValueTree& deviceTree)
    : Glove (deviceTree, DeviceTypes::pexaGloveV2, "Pexa Glove", 1, vibrationPatternTable()),
      manager (VantorDeviceManager::getInstance()),
      gate (std::make_shared<StreamGate>()),
      connectionWatcher (getConnectionStateValue())
{
    // Set without the lock because no connection exists yet, so no other thread can be using the
    // gate.
    gate->glove = this;

    // Gives the array its full size here, because handleSerialAccessory later writes by index with
    // setUnchecked, which neither checks bounds nor grows the array.
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
        flexValues.add (0.0f);

    registerProperty (vantorConnectionType, DiscoveredDevice::any);
    setValueTree (deviceTree);

    // Both callbacks capture the bare glove pointer; the watcher is a member of the glove and is
    // destroyed with it.
    connectionWatcher.onConnectionLost = [this] { disconnect(); };
    connectionWatcher.onReconnect = [this]
    {
        // A reconnect happens without the user asking for it, so a module that is not found must
        // not bring up the chooser.
        connectToSerialNumber (valueTree[serialNumberId].toString(), false);
    };
}

PexaGlove::~PexaGlove()
{
    // Closing the connection is not enough by itself: a command in flight may still hold a
    // reference to it, and so to the gate. Shutting the gate cuts the path back to this object
    // while its members are still alive.
    closeConnection();
    gate->close();

    // The chooser calls back into its client: it does not outlive the glove.
    if (juce::MessageManager::existsAndIsCurrentThread())
        if (auto* window = chooserWindow.getComponent())
            delete window;
}

// The swap empties the member under the lock, so of two callers at once just one gets the
// connection to close. The close itself runs unlocked, so threads asking for the connection do not
// wait for it.
void PexaGlove::closeConnection()
{
    std::shared_ptr<vantor::Connection> old;
    {
        std::lock_guard<std::mutex> l (connectionLock);
        old.swap (connection);
    }

    if (old != nullptr)
        old->close();
}

bool PexaGlove::hasConnection() const
{
    std::lock_guard<std::mutex> l (connectionLock);
    return connection != nullptr;
}

// The caller gets its own share, which keeps the connection object alive even if a disconnect
// clears the member a moment later. It may already be closed by then, or not open yet.
std::shared_ptr<vantor::Connection> PexaGlove::getConnection() const
{
    std::lock_guard<std::mutex> l (connectionLock);
    return connection;
}

//==============================================================================
void PexaGlove::connect (bool automatic)
{
    const auto serial = valueTree[serialNumberId].toString();

    if (serial.isEmpty())
    {
        // Without a remembered serial number there is nothing to look for: a connect asked for by
        // the user offers the chooser, an automatic one ends without touching the connection
        // state.
        if (! automatic)
            showDeviceChooser();
        return;
    }

    setConnectionState (connecting);
    manager->beginPortScanner();

    std::weak_ptr<Device> weak = weak_from_this();
    // The scan needs time to find modules, so the lookup waits 2000 ms on a timer instead of
    // blocking. The lambda owns a copy of the serial number and a weak pointer, as the glove may
    // be gone by then.
    juce::Timer::callAfterDelay (scanBeforeConnectMs, [weak, serial]
    {
        // This scan's share of the scanner ends; an open chooser keeps its own.
        if (auto* m = VantorDeviceManager::getInstanceWithoutCreating())
            m->stopScanning();

        auto device = weak.lock();
        if (device == nullptr)
            return;

        auto& glove = static_cast<PexaGlove&> (*device);
        // The stored manager pointer is compared with the live instance before it is used, because
        // the manager may have been destroyed during the wait. No manager, or one that has not
        // scanned, counts as a failed connect.
        if (glove.manager == VantorDeviceManager::getInstanceWithoutCreating() && glove.manager->hasScanned())
            glove.connectToSerialNumber (serial, true);
        else
            glove.setConnectionState (disconnected);
    });
}

void PexaGlove::connectToSerialNumber (const juce::String& serial, bool showChooserWhenMissing)
{
    // The connection type that worked last time is tried first, then any type. A module remembered
    // on USB but now seen just on the network is missed by the first lookup and found by the
    // second.
    const int type = varToInt (valueTree[vantorConnectionType], DiscoveredDevice::any);

    if (auto device = manager->findDevice (serial, type))
    {
        connectToDevice (device);
        return;
    }

    if (auto device = manager->findDevice (serial, DiscoveredDevice::any))
    {
        connectToDevice (device);
        return;
    }

    // The chooser is offered when at least one module for this hand was found. The state still
    // goes to disconnected, and a pick in the chooser starts afresh in connectToDevice.
    if (showChooserWhenMissing && manager->getNumDevices (getChooserFilter()) > 0)
        showDeviceChooser();

    setConnectionState (disconnected);
}

juce::String PexaGlove::getChooserFilter() const
{
    // Hand 0, or no hand stored, means left; any other value means right.
    return juce::String ("Pexa Glove ") + (varToInt (valueTree[DeviceIds::hand], 0) == 0 ? "Left" : "Right");
}

void PexaGlove::showDeviceChooser()
{
    // The safe pointer turns null when the window is deleted, so a second request brings an open
    // chooser to the front and a closed one is opened anew.
    if (auto* window = chooserWindow.getComponent())
    {
        window->toFront (true);
        return;
    }

    DeviceChooser::Request request;
    request.title = "Available Pexa Gloves...";
    request.discoverer = manager;
    request.client = this;
    request.nameFilter = getChooserFilter();
    request.iconName = getGloveIconName();
    request.iconScale = 1.0f;
    chooserWindow = DeviceChooser::open (request);
}

// The stated connection type and the actual class must agree; an entry where they differ falls
// through to null just like an unsupported kind.
std::unique_ptr<vantor::ConnectionInfo> PexaGlove::createConnectionInfo (const DiscoveredDevice& device)
{
    if (device.connectionType == DiscoveredDevice::usb)
        if (auto* usb = dynamic_cast<const USBDiscoveredDevice*> (&device))
            return std::make_unique<vantor::UsbConnectionInfo> (usb->portName.toStdString());

    if (device.connectionType == DiscoveredDevice::udp)
    {
        if (auto* udp = dynamic_cast<const UDPDiscoveredDevice*> (&device))
        {
            // An entry without addresses is reached on this computer's loopback address.
            const auto address = udp->addresses.isEmpty() ? juce::String ("127.0.0.1")
                                                          : udp->getCurrentAddress().toString();
            return std::make_unique<vantor::UdpConnectionInfo> (address.toStdString(), udp->sendPort, udp->receivePort);
        }
    }

    return nullptr;
}

// No stream handlers are attached and nothing is published to a glove, so the caller alone owns
// the result and decides when to open it.
std::shared_ptr<vantor::Connection> PexaGlove::createConnection (std::shared_ptr<DiscoveredDevice> device)
{
    if (device == nullptr)
        return {};

    auto connectionInfo = createConnectionInfo (*device);
    if (connectionInfo == nullptr)
        return {};

    auto made = std::make_shared<vantor::Connection> (*connectionInfo);
    return made->isValid() ? made : nullptr;
}

void PexaGlove::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    // The old connection goes first, whatever the new device turns out to be: a null or
    // unsupported device leaves the glove disconnected, not on its former module.
    closeConnection();
    setConnectionState (connecting);

    auto connectionInfo = device != nullptr ? createConnectionInfo (*device) : nullptr;
    if (connectionInfo == nullptr)
    {
        setConnectionState (disconnected);
        return;
    }

    auto linked = std::make_shared<LinkedConnection> (*connectionInfo, gate);
    if (! linked->connection.isValid())
    {
        setConnectionState (disconnected);
        return;
    }

    // This shared pointer points at the connection but owns the whole LinkedConnection. Whoever
    // holds it, even a command in flight, thereby keeps the callables and the gate alive too.
    std::shared_ptr<vantor::Connection> made (linked, &linked->connection);
    const auto identifier = device->identifier;
    const int type = device->connectionType;
    // Numbers this open. If a second connect raises the count from 1 to 2 while the first is
    // pending, the first one's late result still carries 1 and is dropped.
    const int attempt = ++connectAttempt;

    // The handlers are registered before the open, so messages that arrive as soon as it succeeds
    // are not missed.
    made->addQuaternionCallback (linked->quaternion);
    made->addInertialCallback (linked->inertial);
    made->addBatteryCallback (linked->battery);
    made->addSerialAccessoryCallback (linked->accessory);

    {
        // Published before the open finishes, so that disconnect can close a pending open and the
        // continuation below finds the connection.
        std::lock_guard<std::mutex> l (connectionLock);
        connection = made;
    }

    std::weak_ptr<Device> weak = weak_from_this();
    made->openAsync ([weak, identifier, type, attempt] (vantor::VANTOR_Result result)
    {
        // The result is moved to the message thread, where connectAttempt, the tree and the
        // connection state may be touched without a lock.
        juce::MessageManager::callAsync ([weak, identifier, type, attempt, ok = result == vantor::VANTOR_ResultOk]
        {
            auto device = weak.lock();
            if (device == nullptr)
                return;

            auto& glove = static_cast<PexaGlove&> (*device);
            if (attempt != glove.connectAttempt)
                return;   // a later connect (or a disconnect) took over

            if (! ok)
            {
                glove.setConnectionState (disconnected);
                return;
            }

            // A connect to an unusable device closes the connection before it takes a new number,
            // so the number can still match here while the connection is already gone.
            auto conn = glove.getConnection();
            if (conn == nullptr)
                return;

            // Remembered only after a successful open, so a failed try does not replace the serial
            // number and type that later connects look for.
            glove.valueTree.setProperty (serialNumberId, identifier, nullptr);
            glove.valueTree.setProperty (vantorConnectionType, type, nullptr);
            glove.requestDeviceInfo();

            // USB or network from the kind of the connection, not from its port's name.
            auto description = conn->getInfo();
            const bool usb = dynamic_cast<vantor::UsbConnectionInfo*> (description.get()) != nullptr;

            glove.connectionWatcher.dataReceived();   // a fresh connection starts its silence now
            glove.setConnectionState (usb ? usbConnected : networkConnected);
            glove.connectionWatcher.reconnectPending = false;

            // The ping's reply is not needed: sent without waiting for it.
            conn->sendCommandsAsync ({ vantor::makeReadCommand ("ping") }, 200, [] (const std::vector<std::string>&) {});
        });
    });
}

void PexaGlove::disconnect()
{
    // Raising the number makes the result of an open still under way stale, so it cannot set the
    // glove back to connected.
    ++connectAttempt;
    closeConnection();
    setConnectionState (disconnected);
}

// Forgets which way the module was last reached but keeps its serial number, so the connect scans
// for the same module on any type, or opens the chooser if none is stored.
void PexaGlove::resetConnectionType()
{
    valueTree.setProperty (vantorConnectionType, DiscoveredDevice::any, nullptr);
    connect (false);
}

//==============================================================================
void PexaGlove::handleQuaternion (const vantor::VANTOR_QuaternionMessage& q)
{
    constexpr float toDegrees = 57.295776f, toRadians = 0.017453292f;

    // Since 2(z*z + w*w - 0.5) equals 2(z*z + w*w) - 1, this term gives the rotation matrix's
    // diagonal entries for a quaternion of length 1.
    const float e = q.w * q.w - 0.5f;
    const float roll = std::atan2 (2.0f * (q.y * q.z + q.w * q.x), 2.0f * (q.z * q.z + e)) * toDegrees;
    // Rounding can push this slightly past 1 or -1, where asin would return NaN; the limit
    // prevents that.
    const float s = juce::jlimit (-1.0f, 1.0f, 2.0f * (q.x * q.z - q.y * q.w));
    const float pitch = -std::asin (s) * toDegrees;
    const float yaw = std::atan2 (2.0f * (q.x * q.y + q.w * q.z), 2.0f * (q.x * q.x + e)) * toDegrees;

    // Pitch spans -90 to 90 degrees and is divided by 180, roll and yaw span -180 to 180 and are
    // divided by 360. A yaw of 90 degrees becomes 90 / 360 + 0.5 = 0.75.
    orientationReceived (pitch / 180.0f + 0.5f, roll / 360.0f + 0.5f, yaw / 360.0f + 0.5f);

    // Both angles are negated, then combined as a turn about Z by y times a turn about Y by p.
    // Roll is left out, so twisting the hand about its own axis does not alter this matrix.
    const float p = -pitch * toRadians, y = -yaw * toRadians;
    const float cp = std::cos (p), sp = std::sin (p), cy = std::cos (y), sy = std::sin (y);
    const float m[3][3] = { { cp * cy, -sy, sp * cy },
                            { cp * sy,  cy, sp * sy },
                            { -sp,    0.0f, cp } };
    getOrientationProcessor().updatePointingDirection (m);

    // Tells the watcher that the module is still streaming, which restarts its measure of silence.
    connectionWatcher.dataReceived();
}

void PexaGlove::handleInertial (const vantor::VANTOR_InertialMessage& m)
{
    InertialData d;
    // The gyroscope's X and Y change sign, while its Z and all accelerometer axes pass unchanged.
    d.gyroscopeX = -m.gyroscope_x;
    d.gyroscopeY = -m.gyroscope_y;
    d.gyroscopeZ = m.gyroscope_z;
    d.accelerometerX = m.accelerometer_x;
    d.accelerometerY = m.accelerometer_y;
    d.accelerometerZ = m.accelerometer_z;
    inertialDataReceived (d);
}

void PexaGlove::handleBattery (const vantor::VANTOR_BatteryMessage& m)
{
    Battery b;
    b.level = m.percentage / 100.0f;
    b.voltage = m.voltage;
    // The status arrives as a floating-point number. Converting NaN or infinity to int is
    // undefined, so those count as not charging; the cast also drops fractions, so 0.9 reads as 0.
    b.isCharging = std::isfinite (m.charging_status) && (int) m.charging_status != 0;
    updateBattery (b);   // the glove takes it over to the message thread
}

// The length tells the two kinds of message apart: 2 characters are a button state, of which the
// first is read, and 56 are the flex values. Other lengths are ignored.
void PexaGlove::handleSerialAccessory (const vantor::VANTOR_SerialAccessoryMessage& m)
{
    // The library's length is trusted only as far as its 256-byte field.
    const auto length = std::min<std::uint64_t> (m.text_length, sizeof (m.text));

    if (length == 2)
    {
        buttonStateReceived (m.text[0] == '1' ? 1 : 0);
        return;
    }

    if (length != 56)
        return;

    // Maps the position in the text to a sensor index: the first four values go to the even
    // sensors, the last four to the odd ones. The value at position 1 goes to sensor 2, the one at
    // position 4 to sensor 1.
    static constexpr int sensorOf[GloveIds::numFlexSensors] = { 0, 2, 4, 6, 1, 3, 5, 7 };

    const auto text = vantorText (m.text, length);
    int start = 0, part = 0;
    float values[GloveIds::numFlexSensors];

    // The loop runs one step past the last character so that the end of the text closes the final
    // part as a comma would. For "1.5,2.0" the comma at 3 closes the first part, start becomes 4,
    // and i = 7 closes the second.
    for (int i = 0; i <= text.length(); ++i)
    {
        if (i < text.length() && text[i] != ',')
            continue;

        if (part >= GloveIds::numFlexSensors)
            return;   // more than eight parts

        values[part++] = (float) text.substring (start, i).getDoubleValue();
        start = i + 1;
    }

    // The length of 56 does not prove there are eight values. Values are gathered in a local array
    // and copied after this check, so a malformed message leaves the previous readings whole.
    if (part != GloveIds::numFlexSensors)
        return;

    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
        flexValues.setUnchecked (sensorOf[i], values[i]);

    flexSensorValuesReceived (flexValues);
}

//==============================================================================
bool PexaGlove::sendAsync (std::vector<std::string> lines, int timeoutMs,
                           std::function<void (const std::vector<std::string>&)> onReplies)
{
    // Works on its own share of the connection, so a disconnect on another thread cannot destroy
    // it during the call. True means the lines were handed to the library, not that the module
    // answered.
    auto conn = getConnection();
    if (conn == nullptr)
        return false;

    if (! onReplies)
        onReplies = [] (const std::vector<std::string>&) {};   // the library calls it in any case

    conn->sendCommandsAsync (lines, timeoutMs, std::move (onReplies));
    return true;
}

void PexaGlove::setForwards()
{
    // The result is not looked at: without a connection the command is dropped, not kept for
    // later. Vibration and LED commands behave the same way.
    sendAsync ({ headingCommand() }, commandTimeoutMs, {});
}

void PexaGlove::triggerVibrationMotor (int patternId)
{
    sendAsync ({ vibrationCommand (patternId) }, commandTimeoutMs, {});
}

void PexaGlove::updateLedColour (juce::Colour colour)
{
    sendAsync ({ ledCommand (colour) }, commandTimeoutMs, {});
}

void PexaGlove::performSelfTest (std::function<void (std::vector<std::string>)> onResult)
{
    if (! onResult)
        return;

    std::weak_ptr<Device> weak = weak_from_this();
    const bool sent = sendAsync ({ "{\"test\":null}" }, selfTestTimeoutMs, [weak, onResult] (const std::vector<std::string>& replies)
    {
        onResult (replies);
    });

    // Nothing was sent, so the callback would never run; the caller gets a JSON error line at
    // once, on its own thread, in the form of a reply.
    if (! sent)
        onResult ({ "{ \"test\": { \"error\": \"Glove was not connected \"}}" });
}

void PexaGlove::requestDeviceInfo()
{
    std::weak_ptr<Device> weak = weak_from_this();

    sendAsync ({ vantor::makeReadCommand ("firmware_version"), vantor::makeReadCommand ("hardware_version"),
                 vantor::makeReadCommand ("bootloader_version"), vantor::makeReadCommand ("wireless_firmware_version") },
               commandTimeoutMs,
               [weak] (const std::vector<std::string>& replies)
               {
                   juce::MessageManager::callAsync ([weak, replies]
                   {
                       // The weak pointer is checked on the message thread, so replies that come
                       // after the glove has gone are discarded.
                       if (auto device = weak.lock())
                           static_cast<PexaGlove&> (*device).applyVersionReplies (replies);
                   });
               });
}

void PexaGlove::applyVersionReplies (const std::vector<std::string>& replies)
{
    {
        std::lock_guard<std::mutex> l (infoLock);

        bool firmware = false, hardware = false, bootloader = false, wireless = false;
        // Each line supplies at most one version because the keys are tried as alternatives. An
        // empty reply list, as after no answer, passes straight to the "Unknown" step.
        for (auto& line : replies)
        {
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()));
            auto* object = parsed.getDynamicObject();
            if (object == nullptr)
                continue;

            if (object->hasProperty ("firmware_version"))                { info.firmwareVersion = object->getProperty ("firmware_version").toString();              firmware = true; }
            else if (object->hasProperty ("hardware_version"))           { info.hardwareVersion = object->getProperty ("hardware_version").toString();              hardware = true; }
            else if (object->hasProperty ("bootloader_version"))         { info.bootloaderVersion = object->getProperty ("bootloader_version").toString();          bootloader = true; }
            else if (object->hasProperty ("wireless_firmware_version"))  { info.wifiFirmwareVersion = object->getProperty ("wireless_firmware_version").toString(); wireless = true; }
        }

        // A version the module never answered reads "Unknown", as after a blocking read; one
        // it answered before keeps its value.
        const std::pair<bool, juce::String*> fields[] = { { firmware, &info.firmwareVersion },
                                                          { hardware, &info.hardwareVersion },
                                                          { bootloader, &info.bootloaderVersion },
                                                          { wireless, &info.wifiFirmwareVersion } };
        for (auto& [answered, field] : fields)
            if (! answered && field->isEmpty())
                *field = "Unknown";
    }

    // Called after the lock is released: a listener that reads the versions through
    // getDeviceVersions takes the same non-recursive mutex and would otherwise block forever.
    deviceVersionsChanged();
}

GloveInfo& PexaGlove::getDeviceVersions (bool query)
{
    {
        std::lock_guard<std::mutex> l (infoLock);
        // Name, hand and serial number come from the tree on each call, so they are current even
        // when the module is not queried.
        info.name = valueTree[DeviceIds::userDeviceName].toString();
        info.hand = varToInt (valueTree[DeviceIds::hand], 0) != 0 ? "Right" : "Left";
        info.serialNumber = valueTree[serialNumberId].toString();
    }

    auto conn = getConnection();
    if (! query || conn == nullptr)
        return info;

    // The message thread never waits for the module: there the replies arrive later.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        requestDeviceInfo();
        return info;
    }

    // This read blocks, so infoLock is not held during it and other users of the version info are
    // not held up. Unlike applyVersionReplies, it replaces a version known earlier with "Unknown"
    // when the module does not answer.
    const auto replies = conn->sendCommands ({ vantor::makeReadCommand ("hardware_version"), vantor::makeReadCommand ("firmware_version"),
                                               vantor::makeReadCommand ("bootloader_version"), vantor::makeReadCommand ("wireless_firmware_version") });

    auto valueOf = [&] (const char* key) { return findResponseValue (replies, key).value_or ("Unknown"); };

    std::lock_guard<std::mutex> l (infoLock);
    info.hardwareVersion = valueOf ("hardware_version");
    info.firmwareVersion = valueOf ("firmware_version");
    info.bootloaderVersion = valueOf ("bootloader_version");
    info.wifiFirmwareVersion = valueOf ("wireless_firmware_version");
    return info;
}

// Three outcomes: true when the glove's firmware is older than the built-in one, false when it is
// at least as new, and empty when it is not known yet or cannot be compared.
std::optional<bool> PexaGlove::isFirmwareUpdateAvailable()
{
    juce::String firmware;
    {
        std::lock_guard<std::mutex> l (infoLock);
        firmware = info.firmwareVersion;
    }

    if (firmware.isEmpty())
        return {};

    if (auto atLeast = isVersionAtLeast (firmware, PexaGloveFirmware::builtInVersion))
        return ! *atLeast;

    return {};
}

void PexaGlove::showFirmwareUpdater()
{
    FirmwareUpdaterOpener open;
    {
        std::lock_guard<std::mutex> l (firmwareUpdaterLock);
        // Copied so that the opener runs without the lock and may take its time or replace the
        // opener itself.
        open = firmwareUpdaterOpener;
    }

    if (! open)
        return;

    juce::String firmware;
    {
        std::lock_guard<std::mutex> l (infoLock);
        firmware = info.firmwareVersion;
    }

    // The updater acts on this glove: it closes once the glove leaves its list.
    open (vorlet::PromptScope (nullptr, valueTree), valueTree[serialNumberId].toString(), firmware);
}

ExpectedVersions PexaGlove::getExpectedVersions()
{
    ExpectedVersions v;
    v.hardwareVersion = "v1.5.1";
    // The same constant that isFirmwareUpdateAvailable compares with, so the expected version and
    // the update check cannot drift apart. The other three are fixed here and have to be edited by
    // hand.
    v.firmwareVersion = PexaGloveFirmware::builtInVersion;
    v.bootloaderVersion = "v1.0.3";
    v.wifiFirmwareVersion = "1610.2.8.1.0.20";
    return v;
}
