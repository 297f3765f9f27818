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
    if (! opener() || request.discoverer == nullptr)
        return nullptr;

    return opener() (request);
}

} // namespace DeviceChooser
