/*
 * Keeps a two-column grid of tiles in step with the device list. A rebuild, run by the constructor
 * and when a device is added or removed, matches the live devices against those behind the present
 * tiles, reuses or creates components, and then sets the height, from which resized() places them.
 * tiles and tileDevices are parallel arrays and must change together. Tree changes reach the grid
 * only once listenToDeviceList() has been called.
 */
#include "ui/devices/DeviceComponentContainer.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/DeviceComponent.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>

DeviceComponentContainer::DeviceComponentContainer()
{
    rebuildDeviceComponents();
}

DeviceComponentContainer::~DeviceComponentContainer()
{
    // Comes first, so that no tree change made while the tiles are being deleted can start a
    // rebuild.
    deviceListTree.removeListener (this);

    for (int i = tiles.size(); --i >= 0;)
        tiles.remove (i);
    tileDevices.clear();
}

void DeviceComponentContainer::listenToDeviceList()
{
    // Leaves the old tree before the member is replaced, so a repeated call ends with one
    // registration, on the current list.
    deviceListTree.removeListener (this);
    if (auto* manager = DeviceManager::getInstance())
        deviceListTree = manager->getDeviceListTree();
    deviceListTree.addListener (this);
}

int DeviceComponentContainer::getNeededHeight (int numTiles)
{
    // An odd count rounds up: 3 tiles give 2 rows and 362 + 12 + 6 = 380 px; no tiles give 0 + 6 +
    // 6 = 12 px.
    const int rows = (numTiles + 1) / 2;
    return tileHeight * rows + gap * juce::jmax (rows, 1) + margin;
}

void DeviceComponentContainer::rebuildDeviceComponents()
{
    juce::OwnedArray<juce::Component> listed;
    std::vector<std::weak_ptr<Device>> listedDevices;

    if (auto* manager = DeviceManager::getInstance())
    {
        for (const auto& deviceTree : manager->getDeviceListTree())
        {
            auto device = manager->getDeviceWithId ((int) deviceTree[DeviceIds::deviceUniqueId]);
            if (device == nullptr)
                continue;

            // Compares device objects, not ids. An expired entry locks to null and so matches no
            // live device; its tile is left over and deleted below.
            auto same = std::find_if (tileDevices.begin(), tileDevices.end(),
                                      [&device] (const std::weak_ptr<Device>& d) { return d.lock() == device; });
            if (same != tileDevices.end())
            {
                const auto index = (int) std::distance (tileDevices.begin(), same);
                // Tile and device entry leave at the same index, which keeps the rest aligned.
                // With tiles A, B, C and a list of C, A, the new order is C, A and only B remains
                // to be deleted.
                listed.add (tiles.removeAndReturn (index));
                tileDevices.erase (same);
            }
            else if (auto* tile = device->createDeviceComponent())
            {
                listed.add (tile);
                addAndMakeVisible (tile);
            }
            else
            {
                // A device that offers no tile must not reach the push_back below, or the two
                // arrays would shift against each other.
                continue;
            }

            listedDevices.push_back (device);
        }
    }

    // What is left belongs to devices no longer listed.
    tiles.clear();
    // tiles is empty here, so the swap hands over ownership and leaves nothing for listed to
    // delete when it goes out of scope.
    tiles.swapWith (listed);
    tileDevices = std::move (listedDevices);
    repaint();

    // JUCE calls resized() only when the size changes, and going from 2 tiles to 1 keeps the
    // needed height at 193 px, so an equal height needs the direct call.
    const int height = juce::jmax (getParentHeight(), getNeededHeight (tiles.size()));
    if (height == getHeight())
        resized();
    else
        setBounds (getX(), getY(), getWidth(), height);
}

void DeviceComponentContainer::resized()
{
    if (tiles.isEmpty())
        return;

    const int height = juce::jmax (getParentHeight(), getNeededHeight (tiles.size()));
    juce::Rectangle<int> area (margin, margin, juce::jmax (getWidth() - 2 * margin, 0), juce::jmax (height - 2 * margin, 0));
    // At a width of 400 the area is 388 wide and a column (388 - 6) / 2 = 191, which leaves the 6
    // px gap in the middle.
    const int column = (area.getWidth() - gap) / 2;

    auto row = area.removeFromTop (tileHeight);
    for (int i = 0; i < tiles.size(); ++i)
    {
        // An odd tile takes the right end of the row that the even tile before it opened.
        if (i % 2 == 1)
        {
            tiles[i]->setBounds (row.removeFromRight (column));
            continue;
        }

        if (i > 0)
        {
            area.removeFromTop (gap);
            row = area.removeFromTop (tileHeight);
        }

        tiles[i]->setBounds (row.removeFromLeft (column));
    }
}

void DeviceComponentContainer::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (27, 32));

    if (! tiles.isEmpty())
        return;

    const int W = getWidth(), H = getHeight();
    const auto colour = getThemeColour (25, 36);
    g.setColour (colour);

    std::shared_ptr<juce::Drawable> icon;
    if (auto* icons = pexa::Icons::getInstance())
        icon = icons->getIcon ("memory_24px", colour);

    // The empty state is a 60 px block centred vertically: a 30 px icon, 10 px of space and a 20
    // px line of text.
    const int iconY = (H - 60) / 2;
    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<int> ((W - 30) / 2, iconY, 30, 30).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        g.drawText ("Add a device", 0, iconY + 40, W, 20, juce::Justification::centred, true);
    }
    else
    {
        g.drawText ("Add a device", 0, iconY, W, 60, juce::Justification::centred, true);
    }
}

void DeviceComponentContainer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // These two signals arrive on a device's own node, whereas the current device is a property of
    // the list node. An index outside the list's children, such as -1, leaves the scene selection
    // alone.
    if (tree.hasType (DeviceIds::DEVICE)
        && (property == DeviceManagerIds::deviceAdded || property == DeviceManagerIds::deviceRemoved))
        rebuildDeviceComponents();

    // A device chosen: its tile shows its page, so no scene node stays selected for M, S
    // or Delete to act on behind it.
    if (tree == deviceListTree
        && (property == DeviceManagerIds::currentDevice || property == DeviceManagerIds::currentDeviceChosenAgain)
        && juce::isPositiveAndBelow ((int) tree[DeviceManagerIds::currentDevice], tree.getNumChildren()))
        SelectableComponent::deselectAll();
}

void DeviceComponentContainer::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (DeviceIds::DEVICE))
        rebuildDeviceComponents();
}
