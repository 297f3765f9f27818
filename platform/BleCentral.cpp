/*
 * Puts Bluetooth UUID texts into one form for comparison, derives repeatable peripheral
 * identifiers from address pairs, and picks the backend for a new central. BleUuid::equal() and
 * contains() both rest on normalise(), whose empty result stands for a text that is no UUID. The
 * factory is shared by all threads: create() and setFactoryForTesting() reach it under
 * factoryLock.
 */
#include "platform/BleCentral.h"

#include "platform/BlueZCentral.h"

#include <juce_cryptography/juce_cryptography.h>

#include <mutex>

namespace vorlet
{

namespace
{
    std::mutex factoryLock;
    std::function<std::shared_ptr<BleCentralBackend>()> factory;   // guarded by factoryLock

    bool allHex (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789abcdefABCDEF");
    }

    // The namespace of the program's peripheral identifiers (a fixed random UUID).
    const uint8_t identifierNamespace[16] = { 0x6b, 0x1f, 0x52, 0x0e, 0x3c, 0x4a, 0x4d, 0x8e,
                                              0x9a, 0x27, 0x5d, 0x41, 0xc0, 0x77, 0x13, 0xf2 };
}

juce::String BleUuid::normalise (const juce::String& uuid)
{
    const auto text = uuid.trim();

    // A short form is padded to eight digits before the base is added: "180A" becomes
    // "0000180a-0000-1000-8000-00805f9b34fb".
    if ((text.length() == 4 || text.length() == 8) && allHex (text))
        return (text.paddedLeft ('0', 8) + "-0000-1000-8000-00805f9b34fb").toLowerCase();

    if (text.length() != 36)
        return {};

    for (int i = 0; i < 36; ++i)
    {
        const auto c = text[i];
        const bool hyphen = (i == 8 || i == 13 || i == 18 || i == 23);
        if (hyphen ? c != '-' : ! juce::String ("0123456789abcdefABCDEF").containsChar (c))
            return {};
    }

    return text.toLowerCase();
}

bool BleUuid::equal (const juce::String& a, const juce::String& b)
{
    const auto na = normalise (a);
    return na.isNotEmpty() && na == normalise (b);
}

bool BleUuid::contains (const juce::StringArray& list, const juce::String& uuid)
{
    for (auto& entry : list)
        if (equal (entry, uuid))
            return true;
    return false;
}

juce::String makeBlePeripheralIdentifier (const juce::String& adapterAddress, const juce::String& peripheralAddress)
{
    // The namespace bytes are hashed before the name. Both addresses are upper-cased first, so the
    // case in which they are reported does not alter the identifier.
    juce::MemoryBlock input (identifierNamespace, sizeof (identifierNamespace));
    const auto name = adapterAddress.toUpperCase() + "/" + peripheralAddress.toUpperCase();
    input.append (name.toRawUTF8(), name.getNumBytesAsUTF8());

    auto digest = juce::MD5 (input).getRawChecksumData();
    auto* bytes = static_cast<uint8_t*> (digest.getData());
    bytes[6] = (uint8_t) ((bytes[6] & 0x0f) | 0x30);   // version 3: name-based, MD5
    bytes[8] = (uint8_t) ((bytes[8] & 0x3f) | 0x80);   // RFC 4122 variant

    // Group size 0 gives 32 digits without spaces, which are then cut into 8-4-4-4-12.
    juce::String hex = juce::String::toHexString (bytes, 16, 0).toUpperCase();
    return hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
         + hex.substring (16, 20) + "-" + hex.substring (20);
}

//==============================================================================
std::shared_ptr<BleCentralBackend> BleCentralBackend::create()
{
    std::function<std::shared_ptr<BleCentralBackend>()> f;
    {
        // Copied under the lock but called after it is released, so a factory that itself calls
        // setFactoryForTesting() does not deadlock.
        std::lock_guard<std::mutex> l (factoryLock);
        f = factory;
    }

    // A factory that returns null falls through to the BlueZ backend.
    if (f)
        if (auto central = f())
            return central;

    return std::make_shared<BlueZCentral>();
}

void BleCentralBackend::setFactoryForTesting (std::function<std::shared_ptr<BleCentralBackend>()> newFactory)
{
    std::lock_guard<std::mutex> l (factoryLock);
    factory = std::move (newFactory);
}

int BleCentralBackend::statusNumber (State state) noexcept
{
    switch (state)
    {
        case State::poweredOff:   return 1;
        case State::poweredOn:    return 2;
        case State::unauthorised: return 3;
        case State::unknown:      break;
    }
    return 0;
}

} // namespace vorlet
