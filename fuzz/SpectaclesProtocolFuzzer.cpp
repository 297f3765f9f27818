// Fuzz target: the reader of the Spectacles glasses' WebSocket messages. Whatever it
// reads must name an existing input with a finite value.

#include "devices/drivers/SpectaclesProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto result = SpectaclesProtocol::read (reinterpret_cast<const char*> (data), size);

    for (auto& u : result.updates)
        if (u.input < 0 || u.input >= SpectaclesProtocol::numInputs || ! std::isfinite (u.value))
            std::abort();

    if (! result.updates.empty() && ! result.activity)
        std::abort();

    return 0;
}
