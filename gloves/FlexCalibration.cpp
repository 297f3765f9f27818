/*
 * Turns raw flex readings into offset-and-scale normalised ones, and learns each sensor's offset
 * and scale from the range it covers while tracking. A request only sets the state; the next
 * packet through process() starts tracking, and freeze() turns the ranges seen into entries and
 * publishes them. Entries in force sit in two banks with reader counts, so packets read without a
 * lock while the writer waits. The atomic state says who may touch the tracking entries, and
 * trackingBusy covers a packet still at work when that state changes.
 */
#include "gloves/FlexCalibration.h"

#include "devices/BlockText.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    float normalise (float raw, const CalibrationEntry& e) noexcept
    {
        // The product can overflow for an extreme raw value, so the result is tested rather than
        // the input alone.
        const float v = (raw - e.offset) * e.scale;
        return std::isfinite (v) ? v : 0.0f;
    }

    /** Offset and scale from the tracked range; false for a range that cannot scale. */
    bool scaleFromRange (CalibrationEntry& e) noexcept
    {
        const float range = e.maximum - e.minimum;
        // Written as a negation so that NaN is refused too. A sensor that saw no value still has
        // its minimum above its maximum and stops here.
        if (! (range > 0.0f))
            return false;

        const float scale = 1.0f / range;
        // A tiny range can make the reciprocal infinite, and a range that overflowed to infinity
        // makes it zero.
        if (! std::isfinite (scale) || scale == 0.0f)
            return false;

        e.offset = e.minimum;
        e.scale = scale;
        return true;
    }
}

//==============================================================================
FlexCalibration::Bank FlexCalibration::readBank() const noexcept
{
    // Registers as a reader of the bank in use; a writer never touches a bank with
    // readers, and only writes the bank not in use.
    for (;;)
    {
        const int b = bankInUse.load();
        readers[(size_t) b].fetch_add (1);

        // The index may have switched between the read and the registration, and the writer may
        // then have seen no readers and begun filling this bank. Only an unchanged index proves
        // the copy is protected; otherwise the reader withdraws and tries again.
        if (bankInUse.load() == b)
        {
            const Bank copy = banks[(size_t) b];
            readers[(size_t) b].fetch_sub (1);
            return copy;
        }

        readers[(size_t) b].fetch_sub (1);
    }
}

void FlexCalibration::publish (const Bank& entries)
{
    // Two publishers at once would choose the same spare bank, so calls must not overlap.
    const int spare = 1 - bankInUse.load();

    // A packet that took the spare bank before the last switch may still be copying it.
    while (readers[(size_t) spare].load() != 0)
        std::this_thread::yield();

    banks[(size_t) spare] = entries;
    // Switched last, so that a reader finds the bank complete.
    bankInUse.store (spare);
}

CalibrationEntry FlexCalibration::getEntry (int sensor) const noexcept
{
    return readBank()[(size_t) juce::jlimit (0, numSensors - 1, sensor)];
}

//==============================================================================
void FlexCalibration::process (std::array<float, numSensors>& values) noexcept
{
    int expected = requested;
    if (state.load() == requested)
    {
        // Raised before the state changes, so a thread that ends tracking straight away waits
        // until the old ranges are cleared.
        trackingBusy.store (true);
        if (state.compare_exchange_strong (expected, tracking))
            trackingEntries = Bank {};
        trackingBusy.store (false);
    }

    // Raised before the state is read. Either this packet sees that tracking has ended, or the
    // thread that ended it sees the flag and waits.
    trackingBusy.store (true);

    if (state.load() == tracking)
    {
        for (size_t i = 0; i < (size_t) numSensors; ++i)
        {
            auto& e = trackingEntries[i];
            const float v = values[i];

            // Both bounds follow the values, so the first packet sets both.
            if (std::isfinite (v))
            {
                // If the first packet reads 300, both bounds become 300 and the output is 0; a
                // following 500 gives a scale of 1/200 and an output of 1.
                if (v < e.minimum)  e.minimum = v;
                if (v > e.maximum)  e.maximum = v;
            }

            values[i] = scaleFromRange (e) ? normalise (v, e) : 0.0f;
        }

        trackingBusy.store (false);
        return;
    }

    trackingBusy.store (false);

    const auto entries = readBank();
    for (size_t i = 0; i < (size_t) numSensors; ++i)
        values[i] = normalise (values[i], entries[i]);
}

//==============================================================================
void FlexCalibration::request() noexcept
{
    state.store (requested);
}

bool FlexCalibration::abandonRequest() noexcept
{
    int expected = requested;
    return state.compare_exchange_strong (expected, notCalibrating);
}

bool FlexCalibration::abandon() noexcept
{
    // Requested is tried first because a packet can move it to tracking between the two attempts;
    // the opposite order could miss that step.
    int expected = requested;
    if (state.compare_exchange_strong (expected, notCalibrating))
        return true;

    expected = tracking;
    if (! state.compare_exchange_strong (expected, notCalibrating))
        return false;

    // A packet still tracking leaves its entries before anyone may start another calibration.
    while (trackingBusy.load())
        std::this_thread::yield();

    return true;
}

bool FlexCalibration::freeze()
{
    int expected = tracking;
    if (! state.compare_exchange_strong (expected, calibrated))
        return false;

    // The packet that may still be tracking finishes before its entries are read.
    while (trackingBusy.load())
        std::this_thread::yield();

    auto entries = readBank();
    for (size_t i = 0; i < (size_t) numSensors; ++i)
    {
        auto tracked = trackingEntries[i];
        if (scaleFromRange (tracked))
            entries[i] = tracked;
    }

    publish (entries);
    return true;
}

juce::String FlexCalibration::toBase64() const
{
    const auto entries = readBank();
    juce::MemoryOutputStream out;

    for (auto& e : entries)
    {
        // The field order must match the one in restoreFromBase64().
        out.writeFloat (e.scale);
        out.writeFloat (e.offset);
        out.writeFloat (e.minimum);
        out.writeFloat (e.maximum);
    }

    return BlockText::encode (out.getMemoryBlock());
}

bool FlexCalibration::restoreFromBase64 (const juce::String& text)
{
    juce::MemoryBlock block;
    if (! BlockText::decode (text, block, 1 << 20) || block.getSize() < (size_t) storedBytes)
        return false;

    Bank entries;
    const auto* p = static_cast<const juce::uint8*> (block.getData());

    for (auto& e : entries)
    {
        float* fields[] = { &e.scale, &e.offset, &e.minimum, &e.maximum };
        for (auto* f : fields)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (p);
            std::memcpy (f, &bits, sizeof (float));
            p += 4;

            // Nothing is published until the whole bank has passed, so a bad last value leaves the
            // entries in force alone.
            if (! std::isfinite (*f))
                return false;
        }
    }

    publish (entries);
    state.store (calibrated);
    return true;
}
