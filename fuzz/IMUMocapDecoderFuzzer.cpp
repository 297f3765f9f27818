// Fuzz target: the IMU motion-capture datagram handler. The decoder keeps its regions
// and directions from one input to the next, as it does on the receiver thread.

#include "devices/drivers/IMUMocapDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    struct CheckingSink : public IMUMocapStream::Sink
    {
        void setMovement (IMUMocapStream::Input input, float) override        { check (input); }
        void setQualifier (IMUMocapStream::Input input, bool) override        { check (input); }

        static void check (int input)
        {
            if (input < 0 || input >= IMUMocapStream::numInputs)
                std::abort();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static IMUMocapStream::Decoder decoder ({{ { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } }});
    static std::vector<float> features;

    CheckingSink sink;
    decoder.handle (reinterpret_cast<const char*> (data), size, sink, features);

    if (features.size() > (size_t) IMUMocapStream::numFeatures)
        std::abort();
    for (auto& q : decoder.quantisers)
        if (q.current < -1 || q.current >= q.count)
            std::abort();
    return 0;
}
