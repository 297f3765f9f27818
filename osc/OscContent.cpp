/*
 * Converts OSC messages and bundles to and from their wire form: big-endian numbers in fields
 * padded to four bytes. Encoding shares its size helpers with getSize(), so a buffer of getSize()
 * bytes takes the whole packet, and a smaller one is never written past its end. Decoding appends
 * to the object; a bundle decodes its elements recursively and judges each by isValid()
 * afterwards. Unknown type tags share one mutex-guarded record that limits the lines printed about
 * them.
 */
#include "osc/OscContent.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
    // Strings and addresses end at their first NUL on the wire.
    uint64_t wireLength (const std::string& s) noexcept
    {
        return (uint64_t) ::strnlen (s.c_str(), s.size());
    }

    // At least one NUL ends a string, so a length that is already a multiple of 4 gains four: 3
    // gives 4, 4 gives 8 and 0 gives 4.
    uint64_t paddedStringSize (uint64_t length) noexcept { return (length & ~uint64_t (3)) + 4; }
    // Four bytes of count plus the data rounded up to 4, with no NUL required: 4 bytes take 8, 5
    // take 12.
    uint64_t paddedBlobSize (uint64_t count) noexcept    { return ((count + 3) & ~uint64_t (3)) + 4; }
    // Covers the comma, one character per argument and at least one NUL, rounded up to 4: two
    // arguments take 4 bytes, three take 8.
    uint64_t typeTagPartSize (uint64_t numArgs) noexcept { return (numArgs + 5) & ~uint64_t (3); }

    void put32 (uint8_t* p, uint32_t v) noexcept
    {
        p[0] = (uint8_t) (v >> 24); p[1] = (uint8_t) (v >> 16); p[2] = (uint8_t) (v >> 8); p[3] = (uint8_t) v;
    }

    void put64 (uint8_t* p, uint64_t v) noexcept
    {
        put32 (p, (uint32_t) (v >> 32));
        put32 (p + 4, (uint32_t) v);
    }

    uint32_t get32 (const uint8_t* p) noexcept
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
    }

    uint64_t get64 (const uint8_t* p) noexcept
    {
        return ((uint64_t) get32 (p) << 32) | get32 (p + 4);
    }

    bool usesValue (char tag) noexcept
    {
        switch (tag)
        {
            case 'c': case 'd': case 'f': case 'h': case 'i': case 'm': case 'r': case 't': return true;
            default: return false;
        }
    }

    bool usesString (char tag) noexcept { return tag == 's' || tag == 'S'; }

    //==============================================================================
    using UnknownTagClock = OscUnknownTypeTags::Clock;

    UnknownTagClock::time_point steadyNow() { return UnknownTagClock::now(); }

    struct UnknownTagLines
    {
        std::mutex lock;
        UnknownTagClock::time_point (*clock)() = steadyNow;
        // Tells an unset lastLine from a real one; without it, a clock that still reads less than
        // one interval would drop the first line.
        bool wroteOne = false;
        UnknownTagClock::time_point lastLine;
        uint64_t dropped = 0;
    };

    UnknownTagLines& unknownTagLines()
    {
        static UnknownTagLines lines;
        return lines;
    }

    void reportUnknownTypeTag()
    {
        auto& lines = unknownTagLines();
        std::string line;
        {
            std::lock_guard<std::mutex> l (lines.lock);
            // Read under the lock, so the readings follow the order in which threads got in. A
            // replacement clock must not call setClockForTesting, as the mutex is not recursive.
            const auto now = lines.clock();

            // With the 1000 ms interval, tags at 0, 300, 700 and 1100 ms give a line at 0, two
            // drops, and at 1100 a line that mentions 2 more.
            if (lines.wroteOne && now - lines.lastLine < OscUnknownTypeTags::lineInterval)
            {
                ++lines.dropped;
                return;
            }

            line = "Unrecognised Type Tag!";
            if (lines.dropped > 0)
                line += " (" + std::to_string (lines.dropped) + " more since the previous line were not shown)";
            line += "\n";

            lines.wroteOne = true;
            lines.lastLine = now;
            lines.dropped = 0;
        }
        // Written after the lock is released, so slow output does not hold up threads that only
        // need to count a drop.
        std::fputs (line.c_str(), stdout);
    }
}

void OscUnknownTypeTags::setClockForTesting (Clock::time_point (*clock)())
{
    auto& lines = unknownTagLines();
    std::lock_guard<std::mutex> l (lines.lock);
    lines.clock = clock != nullptr ? clock : steadyNow;
    lines.wroteOne = false;
    lines.dropped = 0;
}

//==============================================================================
OscArgument::OscArgument (const OscArgument& other) : typeTag (other.typeTag)
{
    value.u64 = 0;
    if (usesString (typeTag))      stringValue = other.stringValue;
    else if (typeTag == 'b')       blobValue = other.blobValue;
    else if (usesValue (typeTag))  value = other.value;
}

OscArgument& OscArgument::operator= (const OscArgument& other)
{
    if (this != &other)
    {
        // Copying first means that a failed allocation leaves this object as it was; the move then
        // also replaces the fields that the new tag does not use.
        OscArgument copy (other);
        *this = std::move (copy);
    }
    return *this;
}

// encode() adds these sizes up to check its room and decode() steps by them, so they must match
// the bytes that both handle for a tag. Tags without data, and unknown ones, count 0.
uint64_t OscArgument::getDataSize() const noexcept
{
    switch (typeTag)
    {
        case 'i': case 'f': case 'c': case 'r': case 'm': return 4;
        case 'h': case 't': case 'd':                     return 8;
        case 's': case 'S':                               return paddedStringSize (wireLength (stringValue));
        case 'b':                                         return paddedBlobSize (blobValue.size());
        default:                                          return 0;
    }
}

//==============================================================================
OscMessage::OscMessage (const char* addressPattern)
{
    if (addressPattern != nullptr && addressPattern[0] == '/')
        address = addressPattern;
}

void OscMessage::addInt32 (int32_t v)            { arguments.push_back (OscArgument::int32 (v)); }
void OscMessage::addFloat32 (float v)            { arguments.push_back (OscArgument::float32 (v)); }
void OscMessage::addString (const std::string& s) { arguments.push_back (OscArgument::string (s)); }
void OscMessage::addString (const char* s)       { arguments.push_back (OscArgument::string (s != nullptr ? s : "")); }
void OscMessage::addBool (bool b)                { arguments.emplace_back (b ? 'T' : 'F'); }

bool OscMessage::isEmpty() const { return address.empty() && arguments.empty(); }

bool OscMessage::isValid() const { return ! isEmpty() && ! address.empty() && address[0] == '/'; }

void OscMessage::clear()
{
    address.clear();
    arguments.clear();
}

uint64_t OscMessage::getSize() const
{
    // For the address "/a" with one 'i' argument: 4 for the address, 4 for the tags and 4 for the
    // value, 12 in all.
    uint64_t size = paddedStringSize (wireLength (address)) + typeTagPartSize (arguments.size());
    for (auto& a : arguments)
        size += a.getDataSize();
    return size;
}

// Writes the address, the type tags and the data in turn, checking the room for each; when a part
// does not fit, it returns the bytes written so far. A result below getSize() therefore means an
// incomplete packet.
uint64_t OscMessage::encode (uint8_t* buffer, uint64_t capacity) const
{
    const auto addressLength = wireLength (address);
    if (addressLength > capacity)
        return 0;

    uint64_t pos = 0;
    if (addressLength > 0)
        std::memcpy (buffer, address.data(), (size_t) addressLength);
    pos += addressLength;

    auto padWithNuls = [&] () -> bool
    {
        // Runs at least once, since the terminating NUL is needed even when pos is already
        // aligned, then continues to the next multiple of 4.
        do
        {
            if (pos >= capacity)
                return false;
            buffer[pos++] = 0;
        }
        while ((pos & 3) != 0);
        return true;
    };

    if (! padWithNuls())
        return pos;

    if (pos + typeTagPartSize (arguments.size()) > capacity)
        return pos;

    buffer[pos++] = ',';
    for (auto& a : arguments)
        buffer[pos++] = (uint8_t) a.typeTag;

    if (! padWithNuls())
        return pos;

    uint64_t dataSize = 0;
    for (auto& a : arguments)
        dataSize += a.getDataSize();

    // One check covers all the data, so the loop below writes without testing the room again. The
    // subtraction cannot wrap because pos never exceeds capacity.
    if (dataSize > capacity - pos)
        return pos;

    for (auto& a : arguments)
    {
        switch (a.typeTag)
        {
            case 'i': case 'r': case 'm':
                put32 (buffer + pos, a.value.u32); pos += 4; break;
            case 'f':
            {
                uint32_t bits;
                std::memcpy (&bits, &a.value.f32, 4);
                put32 (buffer + pos, bits); pos += 4; break;
            }
            case 'c':
                buffer[pos] = 0; buffer[pos + 1] = 0; buffer[pos + 2] = 0;
                buffer[pos + 3] = (uint8_t) a.value.c;
                pos += 4; break;
            case 'h': case 't':
                put64 (buffer + pos, a.value.u64); pos += 8; break;
            case 'd':
            {
                uint64_t bits;
                std::memcpy (&bits, &a.value.f64, 8);
                put64 (buffer + pos, bits); pos += 8; break;
            }
            case 's': case 'S':
            {
                const auto length = wireLength (a.stringValue);
                const auto padded = paddedStringSize (length);
                if (length > 0)
                    std::memcpy (buffer + pos, a.stringValue.data(), (size_t) length);
                std::memset (buffer + pos + length, 0, (size_t) (padded - length));
                pos += padded;
                break;
            }
            case 'b':
            {
                const auto count = (uint64_t) a.blobValue.size();
                const auto padded = paddedBlobSize (count);
                put32 (buffer + pos, (uint32_t) count);
                // An empty vector's data() may be null, which memcpy must not be given even for
                // zero bytes.
                if (count > 0)
                    std::memcpy (buffer + pos + 4, a.blobValue.data(), (size_t) count);
                std::memset (buffer + pos + 4 + count, 0, (size_t) (padded - 4 - count));
                pos += padded;
                break;
            }
            default:
                break;
        }
    }

    return pos;
}

int OscMessage::decode (const uint8_t* data, uint64_t size)
{
    // Zero comes first because it would pass the multiple-of-4 test, and data[0] is read only once
    // 8 bytes are known to exist. These four returns leave the object unchanged, while failWith
    // empties it.
    if (size == 0)            return OscStatus::sizeZero;
    if ((size & 3) != 0)      return OscStatus::sizeNotMultipleOf4;
    if (size < 8)             return OscStatus::messageTooShort;
    if (data[0] != '/')       return OscStatus::notAMessage;

    auto failWith = [this] (int status) { clear(); return status; };

    // Address, up to its NUL.
    const auto* addressEnd = static_cast<const uint8_t*> (std::memchr (data, 0, (size_t) size));
    if (addressEnd == nullptr)
        return failWith (OscStatus::addressUnterminated);

    // At least 1, because the first byte is '/', so subtracting 1 below cannot wrap.
    const auto addressLength = (uint64_t) (addressEnd - data);
    address.append (reinterpret_cast<const char*> (data), (size_t) addressLength);

    // The comma: searched from the address's last character on, which skips the NUL padding.
    uint64_t pos = addressLength - 1;
    while (pos < size && data[pos] != ',')
        ++pos;
    if (pos >= size)
        return failWith (OscStatus::noTypeTagComma);

    const uint64_t tagsStart = pos + 1;
    const auto* tagsEnd = tagsStart < size
                            ? static_cast<const uint8_t*> (std::memchr (data + tagsStart, 0, (size_t) (size - tagsStart)))
                            : nullptr;
    if (tagsEnd == nullptr)
        return failWith (OscStatus::typeTagsUnterminated);

    const uint64_t tagsNul = (uint64_t) (tagsEnd - data);
    // The first multiple of 4 after the NUL: with "/a", two NULs, ",i" and two NULs, tagsNul is 6
    // and the data starts at 8.
    uint64_t offset = (tagsNul + 4) & ~uint64_t (3);
    if (offset > size)
        return failWith (OscStatus::dataPastEnd);

    for (uint64_t t = tagsStart; t < tagsNul; ++t)
    {
        const char tag = (char) data[t];
        OscArgument arg (tag);
        // Cannot wrap: size and offset are both multiples of 4, and the cases below accept only
        // data whose padded end lies within size.
        const uint64_t remaining = size - offset;

        switch (tag)
        {
            case 'T': case 'F': case 'I': case 'N': case '[': case ']':
                break;

            case 'c': case 'f': case 'i': case 'm': case 'r':
                if (remaining < 4)
                    return failWith (OscStatus::dataPastEnd);
                if (tag == 'c')
                    arg.value.c = (char) data[offset + 3];
                else
                    arg.value.u32 = get32 (data + offset);   // 'f' keeps its IEEE bits in the same 4 bytes
                break;

            case 'd': case 'h': case 't':
                if (remaining < 8)
                    return failWith (OscStatus::dataPastEnd);
                arg.value.u64 = get64 (data + offset);
                break;

            case 's': case 'S':
            {
                const auto* nul = static_cast<const uint8_t*> (std::memchr (data + offset, 0, (size_t) remaining));
                if (nul == nullptr)
                    return failWith (OscStatus::dataPastEnd);
                // An empty string (four NULs) is a valid OSC 1.0 string.
                arg.stringValue.assign (reinterpret_cast<const char*> (data + offset), (size_t) (nul - (data + offset)));
                break;
            }

            case 'b':
            {
                if (remaining < 4)
                    return failWith (OscStatus::dataPastEnd);
                const auto count = (int32_t) get32 (data + offset);
                // The sign is tested first: -1 as an unsigned number would wrap in paddedBlobSize
                // to 4 and could pass the size test. A count of 5 needs 12 remaining bytes.
                if (count < 0 || paddedBlobSize ((uint64_t) count) > remaining)
                    return failWith (OscStatus::dataPastEnd);
                arg.blobValue.assign (data + offset + 4, data + offset + 4 + count);
                break;
            }

            default:
                // Unknown tag: recorded without data, so the positions of later arguments hold.
                reportUnknownTypeTag();
                break;
        }

        // The size has to be taken before the move, which may empty the string or blob it is
        // computed from.
        offset += arg.getDataSize();
        arguments.push_back (std::move (arg));
    }

    return OscStatus::ok;
}

//==============================================================================
OscBundle::OscBundle() : header ("#bundle") {}

bool OscBundle::isEmpty() const { return elements.empty(); }

bool OscBundle::isValid() const { return ! header.empty() && header[0] == '#'; }

void OscBundle::clear()
{
    timeTag = 0;
    elements.clear();
}

uint64_t OscBundle::getSize() const
{
    // 16 is the eight-byte marker with its NUL plus the eight-byte time tag, and each element adds
    // a four-byte size. With one 12-byte message the total is 32.
    uint64_t size = 16;
    for (auto& e : elements)
        size += 4 + e->getSize();
    return size;
}

uint64_t OscBundle::encode (uint8_t* buffer, uint64_t capacity) const
{
    static const char marker[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0 };

    if (capacity < 7)
        return 0;

    uint64_t pos = 0;
    for (char c : marker)
    {
        if (pos >= capacity)
            return pos;
        buffer[pos++] = (uint8_t) c;
    }

    if (capacity - pos < 8)
        return pos;
    put64 (buffer + pos, timeTag);
    pos += 8;

    for (auto& e : elements)
    {
        if (capacity - pos < 4)
            break;
        put32 (buffer + pos, (uint32_t) e->getSize());
        pos += 4;
        pos += e->encode (buffer + pos, capacity - pos);
    }

    return pos;
}

// Drops the elements decoded so far as well, and the empty header makes isValid() false, which is
// how an enclosing bundle notices the failure.
int OscBundle::fail (int status)
{
    elements.clear();
    header.clear();
    return status;
}

int OscBundle::decode (const uint8_t* data, uint64_t size)
{
    return decodeAtDepth (data, size, 0);
}

int OscBundle::decodeAtDepth (const uint8_t* data, uint64_t size, int depth)
{
    if ((size & 3) != 0)                           return fail (OscStatus::sizeNotMultipleOf4);
    if (size < 16)                                 return fail (OscStatus::bundleTooShort);
    if (data[0] != '#')                            return fail (OscStatus::notABundle);
    if (std::memcmp (data, "#bundle", 8) != 0)     return fail (OscStatus::badBundleHeader);

    timeTag = get64 (data + 8);
    uint64_t offset = 16;

    while (offset < size)
    {
        if (size - offset < 4)
            return fail (OscStatus::elementSizeMissing);

        const auto elementSize = (int32_t) get32 (data + offset);
        // At least 4 bytes remain here, so the subtraction cannot wrap. The sign is tested before
        // the cast, which would turn a negative size into a huge one.
        if (elementSize < 0 || (uint64_t) elementSize > size - offset - 4)
            return fail (OscStatus::dataPastEnd);

        const uint8_t* element = data + offset + 4;
        std::unique_ptr<OscContent> content;

        if (elementSize > 0 && element[0] == '#')
        {
            // Bounds the recursion here and in the methods that walk the result. A nested level
            // costs only 20 bytes, so 64,000 bytes could otherwise nest 3200 deep. The refusal
            // fails each enclosing bundle in turn.
            if (depth >= maxNestingDepth)
                return fail (OscStatus::badBundleElement);

            auto nested = std::make_unique<OscBundle>();
            nested->decodeAtDepth (element, (uint64_t) elementSize, depth + 1);
            content = std::move (nested);
        }
        else if (elementSize > 0 && element[0] == '/')
        {
            content = std::make_unique<OscMessage>();
            content->decode (element, (uint64_t) elementSize);
        }
        else
        {
            return fail (OscStatus::badBundleElement);
        }

        // Stands in for the status of the nested decode: a failed bundle has no header and a
        // failed message no address. The caller gets badBundleElement whatever the inner reason
        // was.
        if (! content->isValid())
            return fail (OscStatus::badBundleElement);

        // Messages inside a nested bundle keep that bundle's own time tag, which they took during
        // the recursive call.
        content->timeTag = timeTag;
        elements.push_back (std::move (content));
        offset += 4 + (uint64_t) elementSize;
    }

    return OscStatus::ok;
}

void OscBundle::forEachValidMessage (const std::function<void (const OscMessage&)>& fn) const
{
    for (auto& e : elements)
    {
        if (e == nullptr || ! e->isValid())
            continue;

        // The casts rely on getType() alone, so a class that returns '/' or '#' must really be
        // that type.
        if (e->getType() == '/')
            fn (static_cast<const OscMessage&> (*e));
        else if (e->getType() == '#')
            static_cast<const OscBundle&> (*e).forEachValidMessage (fn);
    }
}
