// Fuzz target: the Xsens pose decoder. Inputs are padded or cut to one pose, so every
// input reaches the decoding; the decoder keeps its state from one input to the next.

#include "devices/drivers/XsensPoseDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    struct CheckingSink : public XsensPose::Sink
    {
        void setValue (int input, float) override
        {
            if (input < 0 || input >= XsensPose::numInputs)
                std::abort();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static XsensPose::Decoder decoder;
    std::array<float, XsensPose::numLowerBodyFeatures> lower {};
    std::array<float, XsensPose::numUpperBodyFeatures> upper {};
    CheckingSink sink;

    // As it arrived: decoded only at exactly one pose's size.
    if (decoder.decode (data, size, sink, lower, upper) != (size == XsensPose::datagramBytes))
        std::abort();

    std::vector<uint8_t> pose (data, data + std::min (size, XsensPose::datagramBytes));
    pose.resize (XsensPose::datagramBytes, 0);
    if (! decoder.decode (pose.data(), pose.size(), sink, lower, upper))
        std::abort();
    return 0;
}
