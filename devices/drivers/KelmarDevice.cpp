/*
 * Turns a Kelmar node's properties and mapping outputs into commands for the animator thread, and
 * keeps the link to the board alive. Ports and branch levels come in through the value tree, while
 * live control values come in through outputValueReceived; whatever touches animation state is
 * queued, so it runs between frames in the order it was pushed. The board's battery messages
 * restart a timer, and when that timer runs out the device marks itself disconnected and searches
 * again. A failed search uses the same timer for a short pause, with searchPending telling the two
 * waits apart.
 */
#include "devices/drivers/KelmarDevice.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceOutputValue.h"
#include "model/MappingOutput.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace ids = KelmarIds;

juce::Identifier KelmarIds::branchBrightness (int branch)
{
    // Built once on first use, so later property comparisons reuse ready identifiers instead of
    // composing strings.
    static const auto names = []
    {
        std::array<juce::Identifier, Kelmar::numBranches> n;
        for (int i = 0; i < Kelmar::numBranches; ++i)
            n[(size_t) i] = juce::Identifier ("Brightness" + juce::String (i + 1));
        return n;
    }();
    // Out-of-range branches are clamped rather than rejected: -1 gives "Brightness1" and 9 gives
    // "Brightness8".
    return names[(size_t) juce::jlimit (0, Kelmar::numBranches - 1, branch)];
}

//==============================================================================
void KelmarDevice::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass (DeviceTypes::kelmar, [] (juce::ValueTree& tree) -> std::shared_ptr<Device>
                                        { return std::make_shared<KelmarDevice> (tree); });
}

juce::String KelmarDevice::defaultGradientText()
{
    return DeviceOutputValue::fromColourGradient (juce::Colour (0, 128, 0), juce::Colour (255, 0, 0), 0.0f, 1.0f);
}

KelmarDevice::KelmarDevice (const juce::ValueTree& deviceTree)
    : KelmarDevice (deviceTree, WatchdogIntervals())
{
}

// The animator is a member, so it is already built when this body runs and can supply the name
// lists for the two choice outputs. The choice outputs hold an index into those lists, which is
// why their defaults are 0.
KelmarDevice::KelmarDevice (const juce::ValueTree& deviceTree, WatchdogIntervals intervalsToUse,
                            std::unique_ptr<juce::DatagramSocket> boundReceiveSocket)
    : Device (DeviceTypes::kelmar, "Kelmar"),
      intervals (intervalsToUse)
{
    registerProperty (ids::sendPort, ids::defaultSendPort);
    registerProperty (ids::receivePort, ids::defaultReceivePort);
    for (int b = 0; b < Kelmar::numBranches; ++b)
        registerProperty (ids::branchBrightness (b), 1.0);

    addOutput (ids::kelmarMode, "Animation", 0)
        ->form = DeviceOutputForm::choiceOf (animator.getAnimationNames(), "Mode");
    addOutput (ids::pixelMode, "Pixel Mode", 0)
        ->form = DeviceOutputForm::choiceOf (animator.getPixelModeNames(), "Pixel Mode");
    addOutput (ids::colour, "Colour", "ffff0000")
        ->form = DeviceOutputForm::of (DeviceOutputForms::colour);
    addOutput (ids::colourGradient, "Colour Gradient", defaultGradientText())
        ->form = DeviceOutputForm::of (DeviceOutputForms::colourGradient);
    addOutput (ids::updateRate, "Update Rate (Hz)", 1)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);
    addOutput (ids::brightness, "Brightness (0 - 1)", 1)
        ->form = DeviceOutputForm::of (DeviceOutputForms::none);

    // The order matters: both ports are 0 until valueTreePropertyChanged stores the tree's values,
    // so the tree has to be in place before the connect below. Listening starts first so that no
    // answer to that connect is missed.
    board.addListener (this);
    setValueTree (deviceTree);

    if (boundReceiveSocket != nullptr)
        board.adoptReceiveSocket (std::move (boundReceiveSocket));
    board.connect (sendPort, receivePort);
    startTimer (intervals.beforeFirstBatteryMs);
}

KelmarDevice::~KelmarDevice()
{
    // Stopped first, so that no watchdog expiry starts another search during teardown.
    stopTimer();

    // Waits for a battery call in flight (listener calls hold the board's lock).
    board.removeListener (this);
}

DeviceComponent* KelmarDevice::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the drivers.
    return DeviceTileMakers::make (*this);
}

// Colours and gradients get a graphical summary; the four other offered outputs get a text made
// from the value stored in the mapping node. Other ids yield a default-constructed summary.
DeviceOutputSummary KelmarDevice::describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode)
{
    if (outputId == ids::colour)
        return DeviceOutputSummary::of (DeviceOutputForms::colour);

    if (outputId == ids::colourGradient)
        return DeviceOutputSummary::of (DeviceOutputForms::colourGradient);

    if (outputId == ids::kelmarMode || outputId == ids::pixelMode || outputId == ids::brightness
        || outputId == ids::updateRate)
        return DeviceOutputSummary::textOf (getSummaryText (outputId, mappingOutputNode[MappingOutputIds::outputValue]));

    return {};
}

//==============================================================================
void KelmarDevice::queueBranchBrightness (int branch)
{
    // The tree is read here, on the calling thread, and only the finished number goes into the
    // command, so the animator thread never touches the tree.
    const auto perceived = (double) valueTree[ids::branchBrightness (branch)];
    // The power curve maps the perceived setting to a drive level: 0 and 1 stay as they are, while
    // 0.5 becomes about 0.14.
    const float level = std::pow ((float) perceived, 2.8f);
    animator.push ([this, branch, level] { animator.setBranchBrightness (branch, level); });
}

void KelmarDevice::refreshFromTree()
{
    // Sends change messages although nothing changed, so that valueTreePropertyChanged copies the
    // ports from the tree into the atomics.
    valueTree.sendPropertyChangeMessage (ids::sendPort);
    valueTree.sendPropertyChangeMessage (ids::receivePort);

    for (int b = 0; b < Kelmar::numBranches; ++b)
        queueBranchBrightness (b);
}

void KelmarDevice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree listener also hears changes in child nodes; a property of the same name there
    // must not alter this device.
    if (tree != valueTree)
        return;

    // A new port is used at the next connect (watchdog expiry or the tile's button).
    if (property == ids::sendPort)
        sendPort = (int) tree[property];
    else if (property == ids::receivePort)
        receivePort = (int) tree[property];
    else
        for (int b = 0; b < Kelmar::numBranches; ++b)
            if (property == ids::branchBrightness (b))
                queueBranchBrightness (b);
}

void KelmarDevice::connect()
{
    board.connect (sendPort, receivePort);
}

//==============================================================================
juce::Colour KelmarDevice::gradientColour (const juce::String& gradientText, float mappedValue)
{
    // The text is JUCE's "<size>.<characters>"; the decoder sizes its block by the number
    // before the dot, so a corrupt text could ask for any amount of memory. A gradient is
    // 14 bytes: a text that declares more than a little over that is decoded as nothing.
    juce::MemoryBlock block;
    const auto declaredSize = gradientText.upToFirstOccurrenceOf (".", false, false);
    // The three-digit limit comes before the conversion, so the number cannot overflow. A declared
    // size of "14" is decoded, while "65" and "1000" leave the block empty.
    if (declaredSize.isNotEmpty() && declaredSize.length() <= 3 && declaredSize.containsOnly ("0123456789")
          && declaredSize.getIntValue() <= 64)
        block.fromBase64Encoding (gradientText);

    // Empty, short or undecodable text leaves the missing bytes at zero. An empty block
    // has no data pointer at all, so only what it holds is copied.
    uint8_t bytes[14] {};
    if (const auto size = std::min (block.getSize(), sizeof (bytes)); size > 0)
        std::memcpy (bytes, block.getData(), size);

    auto readFloat = [&bytes] (int offset)
    {
        // The bytes are joined lowest first, whatever the machine's own byte order: 00 00 80 3F
        // becomes 0x3F800000, which is 1.0. Offsets 6 and 10 are not multiples of four, so the
        // floats are not read in place.
        const uint32_t bits = (uint32_t) bytes[offset] | ((uint32_t) bytes[offset + 1] << 8)
                            | ((uint32_t) bytes[offset + 2] << 16) | ((uint32_t) bytes[offset + 3] << 24);
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    };

    // Byte layout: 0 to 2 first colour, 3 to 5 second colour, 6 to 9 position of the first, 10 to
    // 13 position of the second. No alpha is stored, so both colours are opaque.
    const juce::Colour first (bytes[0], bytes[1], bytes[2]);
    const juce::Colour second (bytes[3], bytes[4], bytes[5]);
    const float p1 = readFloat (6), p2 = readFloat (10);

    // Equal positions leave no blend to compute; values that are not numbers name none.
    if (p1 == p2 || ! std::isfinite (p1) || ! std::isfinite (p2) || ! std::isfinite (mappedValue))
        return first;

    // The positions may come in either order, hence the min and max. p is the share of the first
    // colour: with p1 = 0, p2 = 1 and a mapped value of 0.25, p = (0.25 - 1) / (0 - 1) = 0.75, so
    // three quarters of the first colour. Values outside the positions give the nearer end colour.
    const float v = juce::jlimit (std::min (p1, p2), std::max (p1, p2), mappedValue);
    const float p = (v - p2) / (p1 - p2);
    return second.interpolatedWith (first, juce::jlimit (0.0f, 1.0f, p));
}

// Mode, pixel mode and plain colours use the raw value, rate and brightness the mapped one, and
// the gradient both. Each command asks for the current animation when it runs, not when it is
// queued, so a colour sent after a mode change reaches the new animation. Unknown ids do nothing.
void KelmarDevice::outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue)
{
    auto& a = animator;

    if (outputId == ids::kelmarMode)
    {
        a.setMode ((int) value);
    }
    else if (outputId == ids::pixelMode)
    {
        const int mode = (int) value;
        a.push ([&a, mode] { if (auto c = a.getCurrent()) c->pixelMode = mode; });
    }
    else if (outputId == ids::colour)
    {
        // The text is hexadecimal alpha, red, green, blue: "ffff0000" is opaque red.
        const juce::Colour colour ((juce::uint32) value.toString().getHexValue32());
        a.push ([&a, colour] { if (auto c = a.getCurrent()) c->setColour (a.getLayout(), colour); });
    }
    else if (outputId == ids::colourGradient)
    {
        const auto colour = gradientColour (value.toString(), mappedValue);
        a.push ([&a, colour] { if (auto c = a.getCurrent()) c->setColour (a.getLayout(), colour); });
    }
    else if (outputId == ids::updateRate)
    {
        a.push ([&a, mappedValue] { if (auto c = a.getCurrent()) c->setUpdateRate (mappedValue); });
    }
    else if (outputId == ids::brightness)
    {
        a.push ([&a, mappedValue] { if (auto c = a.getCurrent()) c->setBrightness (mappedValue); });
    }
    else if (outputId == ids::animationOn)
    {
        const juce::Colour colour ((juce::uint32) value.toString().getHexValue32());
        // Addresses the animation of key 0 whichever one is current, and does not make it current.
        a.push ([&a, colour] { if (auto solid = a.getAnimation (0)) solid->setColour (a.getLayout(), colour); });
    }
}

juce::String KelmarDevice::getSummaryText (const juce::Identifier& outputId, const juce::var& outputValue) const
{
    // A negative index gives an empty name and one past the end gives "NameError". With five pixel
    // modes, 4 reads "Pixel Mode: Columns Reversed" and 5 reads "Pixel Mode: NameError".
    auto nameAt = [] (const juce::StringArray& names, int index) -> juce::String
    {
        if (index < 0)
            return {};
        return index < names.size() ? names[index] : juce::String ("NameError");
    };

    if (outputId == ids::kelmarMode)
        return nameAt (animator.getAnimationNames(), (int) outputValue);
    if (outputId == ids::pixelMode)
        return "Pixel Mode: " + nameAt (animator.getPixelModeNames(), (int) outputValue);
    if (outputId == ids::brightness)
        return "Brightness (0 - 1)";
    if (outputId == ids::updateRate)
        return "Update Rate (Hz)";
    return {};
}

//==============================================================================
void KelmarDevice::batteryVoltageReceived (const Tavo*, float)
{
    signalStrength = 1.0f;

    // The weak pointer is also empty while the constructor is still running, before a shared
    // pointer owns the device.
    std::weak_ptr<Device> weakDevice = weak_from_this();
    if (weakDevice.expired())
        return;   // being destroyed

    juce::MessageManager::callAsync ([weakDevice]
    {
        // The device may be gone by the time the message thread gets here; the lock keeps it alive
        // for the rest of the block.
        if (auto device = weakDevice.lock())
        {
            auto& garment = static_cast<KelmarDevice&> (*device);
            if ((int) garment.connectionState.getValue() != 1)
                garment.connectionState = 1;
            // Cancels a pending pause, so the next expiry counts as a lost heartbeat. Restarting
            // the timer moves the deadline: with the default 8000 ms, messages at 0 s and 5 s put
            // it at 13 s.
            garment.searchPending = false;
            garment.startTimer (garment.intervals.afterBatteryMs);
        }
    });
}

void KelmarDevice::connectionStateChanged (const Tavo* link, const juce::String&)
{
    // A link that opened needs no action here, because connectionState becomes 1 only on a battery
    // message.
    if (link != nullptr && ! link->isConnected())
        searchAgainSoon();
}

void KelmarDevice::boardNotFound()
{
    searchAgainSoon();
}

void KelmarDevice::searchAgainSoon()
{
    // A board switched on late, an answer read too late or a receive port another
    // program held for a moment: the garment goes on searching rather than waiting a
    // whole watchdog interval.
    searchPending = true;
    // Replaces whatever countdown was running, so the next search comes after the short pause.
    startTimer (intervals.afterNoBoardMs);
}

// The timer repeats, so while the board stays silent each expiry searches again. With the default
// intervals, a failed search is retried after 1 s, and the one after that comes 15 s later unless
// a battery message or another failure resets the timer. The interval is set before connect, so a
// failure reported during that call keeps its own short pause.
void KelmarDevice::timerCallback()
{
    // After the pause the watchdog waits for the first battery message again.
    if (std::exchange (searchPending, false))
        startTimer (intervals.beforeFirstBatteryMs);

    connectionState = 0;
    signalStrength = 0.0f;
    board.connect (sendPort, receivePort);
}
