#pragma once

// OSC 1.0 packets: messages, their typed arguments, and bundles.
// Plain C++ with no framework dependency, so the decoder can be fuzzed on its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** One typed OSC argument. Only the field that the type tag uses is meaningful:
    `stringValue` for 's' and 'S', `blobValue` for 'b', `value` for the fixed-size tags. */
struct OscArgument
{
    union Value
    {
        int32_t  i32;   // 'i'
        float    f32;   // 'f'
        uint32_t u32;   // 'r' colour, 'm' MIDI word (first wire byte most significant)
        char     c;     // 'c'
        int64_t  i64;   // 'h'
        uint64_t u64;   // 't' time tag
        double   f64;   // 'd'
    };

    char typeTag = 'N';
    std::string stringValue;
    std::vector<uint8_t> blobValue;
    Value value {};

    OscArgument() noexcept { value.u64 = 0; }
    explicit OscArgument (char tag) noexcept : typeTag (tag) { value.u64 = 0; }

    /** Copies the type tag and only the field that the tag uses. */
    OscArgument (const OscArgument& other);
    OscArgument& operator= (const OscArgument& other);
    OscArgument (OscArgument&&) noexcept = default;
    OscArgument& operator= (OscArgument&&) noexcept = default;

    static OscArgument int32 (int32_t v)        { OscArgument a ('i'); a.value.i32 = v; return a; }
    static OscArgument float32 (float v)        { OscArgument a ('f'); a.value.f32 = v; return a; }
    static OscArgument int64 (int64_t v)        { OscArgument a ('h'); a.value.i64 = v; return a; }
    static OscArgument float64 (double v)       { OscArgument a ('d'); a.value.f64 = v; return a; }
    static OscArgument timeTag (uint64_t v)     { OscArgument a ('t'); a.value.u64 = v; return a; }
    static OscArgument character (char v)       { OscArgument a ('c'); a.value.c = v; return a; }
    static OscArgument colour (uint32_t rgba)   { OscArgument a ('r'); a.value.u32 = rgba; return a; }
    static OscArgument midi (uint32_t word)     { OscArgument a ('m'); a.value.u32 = word; return a; }
    static OscArgument string (std::string s)   { OscArgument a ('s'); a.stringValue = std::move (s); return a; }
    static OscArgument symbol (std::string s)   { OscArgument a ('S'); a.stringValue = std::move (s); return a; }
    static OscArgument blob (std::vector<uint8_t> b) { OscArgument a ('b'); a.blobValue = std::move (b); return a; }

    /** The number of bytes this argument occupies in the argument part of a packet. */
    uint64_t getDataSize() const noexcept;
};

/** Base of both packet kinds. */
class OscContent
{
public:
    OscContent() = default;
    virtual ~OscContent() = default;

    /** '/' for a message, '#' for a bundle. */
    virtual char getType() const = 0;
    virtual bool isEmpty() const = 0;
    virtual bool isValid() const = 0;
    virtual void clear() = 0;

    /** The exact number of bytes that encode() writes given enough room. */
    virtual uint64_t getSize() const = 0;

    /** Writes at most `capacity` bytes into `buffer`; returns how many were written. */
    virtual uint64_t encode (uint8_t* buffer, uint64_t capacity) const = 0;

    /** Reads at most `size` bytes and appends what it reads to this object.
        Returns 0 on success, otherwise one of the status codes below. */
    virtual int decode (const uint8_t* data, uint64_t size) = 0;

    uint64_t timeTag = 0;

protected:
    OscContent (const OscContent&) = default;
    OscContent& operator= (const OscContent&) = default;
};

/** Decode statuses. */
namespace OscStatus
{
    enum : int
    {
        ok = 0,
        sizeNotMultipleOf4 = 2,
        sizeZero = 5,
        notAMessage = 6,
        messageTooShort = 11,
        addressUnterminated = 13,
        noTypeTagComma = 14,
        typeTagsUnterminated = 16,
        dataPastEnd = 17,
        bundleTooShort = 22,
        notABundle = 24,
        badBundleHeader = 25,
        badBundleElement = 26,
        elementSizeMissing = 27
    };
}

class OscMessage : public OscContent
{
public:
    OscMessage() = default;

    /** The address is kept only when it begins with '/'. */
    explicit OscMessage (const char* addressPattern);

    OscMessage (const OscMessage&) = default;
    OscMessage& operator= (const OscMessage&) = default;
    OscMessage (OscMessage&&) noexcept = default;
    OscMessage& operator= (OscMessage&&) noexcept = default;

    void addInt32 (int32_t v);
    void addFloat32 (float v);
    void addString (const std::string& s);
    void addString (const char* s);
    void addBool (bool b);

    char getType() const override { return '/'; }
    bool isEmpty() const override;
    bool isValid() const override;
    void clear() override;
    uint64_t getSize() const override;
    uint64_t encode (uint8_t* buffer, uint64_t capacity) const override;
    int decode (const uint8_t* data, uint64_t size) override;

    std::string address;
    std::vector<OscArgument> arguments;
};

class OscBundle : public OscContent
{
public:
    /** Bundles nested deeper than this do not decode (the element is refused with status 26). */
    static constexpr int maxNestingDepth = 32;

    OscBundle();
    OscBundle (OscBundle&&) noexcept = default;
    OscBundle& operator= (OscBundle&&) noexcept = default;
    OscBundle (const OscBundle&) = delete;
    OscBundle& operator= (const OscBundle&) = delete;

    char getType() const override { return '#'; }
    bool isEmpty() const override;
    bool isValid() const override;
    void clear() override;
    uint64_t getSize() const override;
    uint64_t encode (uint8_t* buffer, uint64_t capacity) const override;
    int decode (const uint8_t* data, uint64_t size) override;

    /** Calls `fn` for every valid message in the bundle, depth first in wire order. */
    void forEachValidMessage (const std::function<void (const OscMessage&)>& fn) const;

    std::string header;
    std::vector<std::unique_ptr<OscContent>> elements;

private:
    int decodeAtDepth (const uint8_t* data, uint64_t size, int depth);
    int fail (int status);
};

/** An argument with an unknown type tag writes "Unrecognised Type Tag!" to standard
    output, at most one line per unknownTypeTagLineInterval: a flood of such datagrams
    would otherwise write a line per argument. A line that follows dropped ones says
    how many were dropped since the line before it. Any thread. */
namespace OscUnknownTypeTags
{
    using Clock = std::chrono::steady_clock;

    constexpr std::chrono::milliseconds lineInterval { 1000 };

    /** The clock the interval is measured by (nullptr: the steady clock). It also
        forgets the lines written so far, so the next unknown tag writes one. */
    void setClockForTesting (Clock::time_point (*clock)());
}
