#include "model/InputIdentifier.h"

#include "devices/DeviceManager.h"
#include "model/ReleaseOnMessageThread.h"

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
        if (self == nullptr)
            return;

        auto* dm = DeviceManager::getInstanceWithoutCreating();
        auto device = dm != nullptr ? dm->getDeviceWithId (deviceId) : nullptr;
        const int index = device != nullptr ? device->findFirstInputIndex (name) : -1;
        self->inputIndex = index;

        // Devices whose inputs the user defines tell the kind; it goes back into the tree.
        int newKind = 0;
        if (index >= 0 && device->inputsAreUserDefined())
            if (auto* input = device->getInput (index))
                self->kind = newKind = input->kind;

        // Our reference goes first, so that the write-back finds the identifier gone
        // when its owner has let go of it meanwhile.
        releaseOnMessageThread (std::move (self));

        if (newKind != 0)
            juce::MessageManager::callAsync ([weak, newKind]
            {
                // A loaded project holds the kind as text: writing the same number back
                // would still notify, and the window would take it for an edit.
                if (auto s = weak.lock())
                    if ((int) s->valueTree[InputIdentifierIds::inputType] != newKind)
                        s->valueTree.setProperty (InputIdentifierIds::inputType, newKind, nullptr);
            });
    });
}
