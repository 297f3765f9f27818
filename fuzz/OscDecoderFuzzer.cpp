// Fuzz target: the OSC decoder, as a datagram and as the payload of serial SLIP frames.
// Whatever decodes must encode again into a packet that decodes to the same size.

#include "osc/OscContent.h"
#include "osc/Slip.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    void checkRoundTrip (const OscContent& decoded, OscContent& fresh)
    {
        const auto size = decoded.getSize();
        std::vector<uint8_t> wire ((size_t) size, 0);
        if (decoded.encode (wire.data(), size) != size)
            std::abort();
        if (fresh.decode (wire.data(), size) != 0 || fresh.getSize() != size)
            std::abort();
    }

    void decodePacket (const uint8_t* data, size_t size)
    {
        OscMessage message;
        if (message.decode (data, size) == 0)
        {
            OscMessage again;
            checkRoundTrip (message, again);
        }

        OscBundle bundle;
        if (bundle.decode (data, size) == 0)
        {
            OscBundle again;
            checkRoundTrip (bundle, again);
            bundle.forEachValidMessage ([] (const OscMessage& m) { (void) m.getSize(); });
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    decodePacket (data, size);

    SlipReceiver receiver ([] (const uint8_t* frame, size_t n)
    {
        // An exact-size copy, so that any read past the frame is caught.
        std::vector<uint8_t> copy (frame, frame + n);
        decodePacket (copy.data(), copy.size());
    });
    receiver.feed (data, size);
    return 0;
}
