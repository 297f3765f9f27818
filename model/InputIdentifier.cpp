#include "model/InputIdentifier.h"

#include "devices/DeviceManager.h"

juce::Identifier identifierFromText (const juce::String& text)
{
    return text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier();
}

InputIdentifier::InputIdentifier()
    : PropertyOwner (InputIdentifierIds::INPUTIDENTIFIER)
{
    registerProperty (InputIdentifierIds::deviceUniqueId, 0);
    registerProperty (InputIdentifierIds::inputId, "Unknown");
    registerProperty (InputIdentifierIds::inputType, 3);
    registerProperty (InputIdentifierIds::inverted, false);
}

bool InputIdentifier::holds() const noexcept
{
    const bool on = active.load (std::memory_order_relaxed);
    return (kind.load (std::memory_order_relaxed) == 2 && inverted.load (std::memory_order_relaxed)) ? ! on : on;
}

void InputIdentifier::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Other properties reach the combination, which rebuilds all its identifiers.
    if (tree == valueTree && property == InputIdentifierIds::inverted)
        inverted = (bool) valueTree[InputIdentifierIds::inverted];
}

void InputIdentifier::refreshFromTree()
{
    auto* manager = DeviceManager::getInstance();

    active = false;
    kind = (int) valueTree[InputIdentifierIds::inputType];
    inputId = identifierFromText (valueTree[InputIdentifierIds::inputId].toString());
    deviceUniqueId = (int) valueTree[InputIdentifierIds::deviceUniqueId];
    inverted = (bool) valueTree[InputIdentifierIds::inverted];

    if (manager == nullptr)
        return;

    std::weak_ptr<InputIdentifier> weak = weak_from_this();
    const int deviceId = deviceUniqueId.load();
    const auto name = inputId;

    manager->callOnDeviceThread ([weak, deviceId, name]
    {
        auto self = weak.lock();
        auto* dm = DeviceManager::getInstanceWithoutCreating();
        if (self == nullptr || dm == nullptr)
            return;

        auto device = dm->getDeviceWithId (deviceId);
        if (device == nullptr)
        {
            self->inputIndex = -1;
            return;
        }

        const int index = device->findFirstInputIndex (name);
        self->inputIndex = index;

        // Devices whose inputs the user defines tell the kind; it goes back into the tree.
        if (index >= 0 && device->inputsAreUserDefined())
        {
            if (auto* input = device->getInput (index))
            {
                const int newKind = input->kind;
                self->kind = newKind;

                juce::MessageManager::callAsync ([weak, newKind]
                {
                    if (auto s = weak.lock())
                        s->valueTree.setProperty (InputIdentifierIds::inputType, newKind, nullptr);
                });
            }
        }
    });
}
