#include "ui/devices/DeviceManagerComponent.h"

#include "devices/DeviceManager.h"
#include "ui/devices/DeviceSelectionPopupMenu.h"
#include "ui/toolkit/DeviceComponent.h"
#include "ui/toolkit/DeviceRemoval.h"
#include "ui/toolkit/InspectorContainerComponent.h"

DeviceManagerComponent::DeviceManagerComponent()
{
    deviceComponentContainer.listenToDeviceList();
    deviceComponentContainer.resized();

    addAndMakeVisible (deviceComponentContainer);
    viewport.setScrollBarsShown (false, false, true, false);
    viewport.setViewedComponent (&deviceComponentContainer, false);
    addAndMakeVisible (viewport);

    // A click on a tile (which wants no keys itself) gives the panel the keyboard, so
    // Delete or Backspace then removes the device just selected (only while its page is
    // the one shown: a click on the bare grid after a scene node's click removes nothing).
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);
}

void DeviceManagerComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only while on screen: a press delivered after the panel was hidden gives the keys to nothing.
    if (isShowing() && (e.eventComponent == this || ! e.eventComponent->getWantsKeyboardFocus()))
        grabKeyboardFocus();
}

DeviceManagerComponent::~DeviceManagerComponent()
{
    removeMouseListener (this);
    viewport.setViewedComponent (nullptr, false);
}

bool DeviceManagerComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::deleteKey && code != juce::KeyPress::backspaceKey)
        return false;

    if (auto* manager = DeviceManager::getInstance())
    {
        const auto list = manager->getDeviceListTree();
        const int index = list[DeviceManagerIds::currentDevice];
        if (juce::isPositiveAndBelow (index, list.getNumChildren()) && isPageShown (list.getChild (index)))
            DeviceRemoval::removeAsking (list.getChild (index));
    }

    return true;
}

bool DeviceManagerComponent::isPageShown (const juce::ValueTree& deviceNode)
{
    auto* container = InspectorContainerComponent::getInstanceWithoutCreating();
    if (container == nullptr)
        return false;

    auto* tile = dynamic_cast<const DeviceComponent*> (container->getCurrentInspectable());
    return tile != nullptr && tile->getDeviceTree() == deviceNode;
}

void DeviceManagerComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    deviceComponentContainer.setBounds (deviceComponentContainer.getX(), deviceComponentContainer.getY(), W,
                                        juce::jmax (H, DeviceComponentContainer::getNeededHeight (deviceComponentContainer.tiles.size())));
    viewport.setBounds (0, 0, W, H);
}

void DeviceManagerComponent::addButtonClicked()
{
    DeviceSelectionPopupMenu::showMenu();
}
