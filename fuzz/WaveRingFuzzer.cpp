// Fuzz target: what a Genki Wave ring sends, from notified bytes to message fields.
// The input is cut into notifications (the first byte sets the piece size), fed through
// the frame receiver, and every frame is read as each kind of message. Frames must
// encode again into themselves.

#include "devices/drivers/genki/WaveFraming.h"
#include "devices/drivers/genki/WaveMessages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace genki;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const size_t piece = (size_t) data[0] % 64 + 1;
    ++data;
    --size;

    FrameReceiver receiver (512);
    auto onFrame = [] (const uint8_t* frame, size_t frameSize)
    {
        // Round trip: a decoded frame encodes into a frame that decodes to it.
        auto encoded = cobs::encode (frame, frameSize);
        std::vector<uint8_t> back;
        if (! cobs::decode (encoded.data(), encoded.size(), back) || back != std::vector<uint8_t> (frame, frame + frameSize))
            std::abort();

        if (frameSize < Wave::Api::Query::headerSize)
            return;

        const auto header = Wave::Api::Query::fromBytes (frame);
        // An exact copy of the payload, so a read past it is caught.
        std::vector<uint8_t> payload (frame + Wave::Api::Query::headerSize, frame + frameSize);
        const auto* p = payload.empty() ? nullptr : payload.data();
        const auto n = payload.size();

        volatile float sink = 0;
        if (auto d = Wave::parseDataStream (p, n))    sink = sink + d->roll + d->pitch + d->yaw + d->tapValue;
        if (auto b = Wave::parseBatteryStatus (p, n)) sink = sink + b->percent;
        if (auto i = Wave::parseDeviceInfo (p, n))    sink = sink + (i->isFirmwareSupported() ? 1.0f : 0.0f);
        if (auto e = Wave::parseButtonEvent (p, n))   sink = sink + e->button + e->action;
        (void) header;
    };

    for (size_t i = 0; i < size; i += piece)
        receiver.append (data + i, std::min (piece, size - i), onFrame);

    if (receiver.getNumBufferedBytes() > 512)
        std::abort();
    return 0;
}
