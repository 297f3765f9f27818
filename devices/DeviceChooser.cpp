#include "devices/DeviceChooser.h"

#include "model/DialogWindowManager.h"

namespace DeviceChooser
{

namespace
{
    Maker& maker()
    {
        static Maker current;
        return current;
    }
}

void setMaker (Maker m)
{
    maker() = std::move (m);
}

juce::Component* open (const Request& request)
{
    if (! maker() || request.discoverer == nullptr)
        return nullptr;

    auto* content = maker() (request);
    if (content == nullptr)
        return nullptr;

    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), request.title, content);
}

} // namespace DeviceChooser
