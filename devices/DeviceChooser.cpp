#include "devices/DeviceChooser.h"

namespace DeviceChooser
{

namespace
{
    Opener& opener()
    {
        static Opener current;
        return current;
    }
}

void setOpener (Opener o)
{
    opener() = std::move (o);
}

juce::Component* open (const Request& request)
{
    // A copy: the opener may be replaced while its window opens.
    auto current = opener();
    if (! current || request.discoverer == nullptr)
        return nullptr;

    return current (request);
}

} // namespace DeviceChooser
