/*
 * Draws and lays out one device's tile and ties its controls to the device's ValueTree. Name and
 * mute are bound to properties in both directions, so edits go to the tree without further code.
 * Selection is held in the shared device list tree: a press writes the index there, and the tiles,
 * which listen to that tree, react by repainting and, for the current device, by showing its
 * inspector. Actions that may delete the tile, such as removal and conversion, are posted to the
 * message loop and work on copies of the tree, not on the tile.
 */
#include "ui/toolkit/DeviceComponent.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "model/ShownProject.h"
#include "ui/toolkit/DeviceRemoval.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::Identifier userDeviceName { "UserDeviceName" };
    const juce::Identifier mute { "Mute" };
    const juce::Identifier deviceUniqueId { "DeviceUniqueId" };

    void showInspectorFor (DeviceComponent& tile)
    {
        if (auto* container = InspectorContainerComponent::getInstance())
            container->showInspector (tile);
    }
}

// Ids start at 1 because PopupMenu returns 0 when nothing is chosen.
const DeviceComponent::ConversionItem DeviceComponent::conversionItems[3] = {
    { 1, "Leap Motion", "LeapMotionDevice" },
    { 2, "Pexa Glove (classic)", "HalvoGloveDevice" },
    { 3, "Pexa Glove (current)", "PexaGloveV2Device" },
};

DeviceComponent::DeviceComponent (Device& d, bool withConnectionState, bool withBattery)
    : device (d),
      deviceTree (d.getValueTree()),
      showConnectionState (withConnectionState),
      showBattery (withBattery)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setTitle (deviceTree[userDeviceName].toString());

    // The tree is kept as a member because JUCE ties a listener to the ValueTree object it was
    // added to; a listener on a temporary copy would get no callbacks.
    if (auto* manager = DeviceManager::getInstance())
        deviceListTree = manager->getDeviceListTree();
    deviceListTree.addListener (this);

    nameBox.setDescription ("Device Name: " + deviceTree[userDeviceName].toString());
    // Links the label to the property itself: a finished edit renames the device, and a change
    // made elsewhere shows up here. The null undo manager keeps renames out of the undo history.
    nameBox.getTextValue().referTo (deviceTree.getPropertyAsValue (userDeviceName, nullptr));
    nameBox.setMinimumHorizontalScale (1.0f);
    // One click starts editing, and losing the focus keeps the typed name.
    nameBox.setEditable (true, false, false);
    nameBox.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (nameBox);

    closeButton.roundBackground = true;
    closeButton.setTitle ("Delete Device");
    addAndMakeVisible (closeButton);
    // Captures a copy of the tree, which refers to the same device data, and not this, which may
    // be gone when the posted call runs.
    closeButton.onClick = [tree = deviceTree]
    {
        // Removing the device rebuilds the list and deletes this tile: not from inside its click.
        juce::MessageManager::callAsync ([tree]
        {
            DeviceRemoval::removeAsking (tree);
        });
    };

    powerButton.roundBackground = true;
    powerButton.setTitle ("Device Mute");
    powerButton.setClickingTogglesState (true);
    // The button and the "Mute" property share one value, so no click handler is needed.
    powerButton.getToggleStateValue().referTo (deviceTree.getPropertyAsValue (mute, nullptr));
    addAndMakeVisible (powerButton);

    batteryMeter.setAccessible (false);
    signalStrength.setAccessible (false);
    addAndMakeVisible (batteryMeter);
    addAndMakeVisible (signalStrength);

    connectionStateButton.setTitle ("Connect Button");
    addAndMakeVisible (connectionStateButton);
}

DeviceComponent::~DeviceComponent()
{
    deviceListTree.removeListener (this);
}

//==============================================================================
void DeviceComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == DeviceManagerIds::currentDevice || property == DeviceManagerIds::currentDeviceChosenAgain)
    {
        if (DeviceManager::isCurrentDevice (deviceListTree, deviceTree))
            showInspectorFor (*this);

        // Done for other tiles too, as the one that has just lost the selection must drop its
        // outline.
        repaint();   // the outline follows the current device, whoever changed it
    }

    deviceTreePropertyChanged (tree, property);
}

// Lets a caller ask for the inspector with postCommandMessage (0), which arrives later through the
// message loop.
void DeviceComponent::handleCommandMessage (int commandId)
{
    if (commandId == 0)
        showInspectorFor (*this);
}

//==============================================================================
std::shared_ptr<juce::Drawable> DeviceComponent::getDeviceIcon()
{
    // Looked up at each paint and not stored, so the icon takes the current theme colour.
    if (auto* icons = pexa::Icons::getInstance())
        return icons->getIcon (device.getIconName(), getThemeColour (41, 40));
    return {};
}

void DeviceComponent::paintDeviceIcon (juce::Graphics& g, const juce::Rectangle<int>& area)
{
    auto icon = getDeviceIcon();
    if (icon == nullptr)
        return;

    const float scale = getIconScale();
    const int w = (int) (scale * (float) area.getWidth());
    const int h = (int) (scale * (float) area.getHeight());
    // Centres the scaled box in the area: a scale of 0.5 in an 80 x 60 area at the origin gives 40
    // x 30 at (20, 15).
    const juce::Rectangle<int> target (area.getX() + (area.getWidth() - w) / 2,
                                       area.getY() + (area.getHeight() - h) / 2, w, h);
    icon->drawWithin (g, target.toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

void DeviceComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int band = juce::jmin (H, 21);

    juce::Path header;
    header.addRoundedRectangle (0.0f, 0.0f, (float) W, (float) band, 6.0f, 6.0f, true, true, false, false);
    g.setColour (getThemeColour (29, 36));
    g.fillPath (header);

    juce::Path body;
    body.addRoundedRectangle (0.0f, (float) band, (float) W, (float) (H - band), 6.0f, 6.0f, false, false, true, true);
    g.setColour (getThemeColour (25, 33));
    g.fillPath (body);

    const int B = H - band;
    // The bottom 27 pixels of the body stay free for the footer row: a tile 100 high has a body of
    // 79, which leaves 52 for the icon.
    paintDeviceIcon (g, { 0, band, W, B - juce::jmin (B, 27) });

    if (DeviceManager::isCurrentDevice (deviceListTree, deviceTree))
    {
        g.setColour (getThemeColour (42));
        // The half pixel inset puts the one pixel line exactly on the pixel grid, inside the
        // tile's edge.
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (W - 1, 0), (float) juce::jmax (H - 1, 0), 6.0f, 1.0f);
    }
}

// Slices the tile from the outside in, so the order of the cuts decides who gets the space. At a
// height of 100 the header takes 0 to 22, the footer 76 to 97 and the body 27 to 71. At 30 the
// header still gets 22, the footer the 5 left above the bottom margin, and the body nothing.
void DeviceComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    auto cut = [] (juce::Rectangle<int>& r, int n) { return juce::jmin (n, r.getHeight()); };

    juce::Rectangle<int> work (5, 0, juce::jmax (0, W - 10), H);
    auto header = work.removeFromTop (cut (work, 22));
    work.removeFromBottom (cut (work, 3));
    auto footer = work.removeFromBottom (cut (work, 21));
    work.removeFromBottom (cut (work, 5));
    work.removeFromTop (cut (work, 5));
    auto body = work;

    const int buttonY = (header.getHeight() - 18) / 2;
    // The close button is cut off first and the name gets the rest: in a tile 120 wide the button
    // spans 97 to 115 and the name 5 to 94.
    auto closeArea = header.removeFromRight (juce::jmin (18, header.getWidth()));
    closeButton.setBounds (closeArea.getX(), buttonY, closeArea.getWidth(), 18);
    header.removeFromRight (juce::jmin (3, header.getWidth()));
    nameBox.setBounds (header.getX(), buttonY, header.getWidth(), 18);

    body.removeFromLeft (juce::jmin (5, body.getWidth()));
    auto leftColumn = body.removeFromLeft (juce::jmin (19, body.getWidth()));
    signalStrength.setBounds (leftColumn.removeFromBottom (juce::jmin (19, leftColumn.getHeight())));

    // The right column fills from the top with the power and connection buttons, while the battery
    // meter is taken from the bottom.
    auto column = body.removeFromRight (juce::jmin (18, body.getWidth()));
    powerButton.setBounds (column.removeFromTop (cut (column, 18)));
    column.removeFromTop (cut (column, 4));

    // With the flag off the button is still a visible child, but it keeps its initial empty bounds
    // and so takes no room.
    if (showConnectionState)
    {
        connectionStateButton.setBounds (column.removeFromTop (cut (column, 18)));
        column.removeFromTop (cut (column, 4));
    }

    if (showBattery)
    {
        auto strip = column.removeFromBottom (cut (column, 20));
        batteryMeter.setBounds (strip.getX() + 4, strip.getY(), 10, 20);
    }

    // These come last because they are handed what is left: the unused part of the right column,
    // and the footer.
    layOutExtraControls (column);
    layOutContent (footer);
}

//==============================================================================
void DeviceComponent::mouseDown (const juce::MouseEvent& e)
{
    // The index is -1 for a device that is no longer in a list. The check below also demands that
    // the parent is the very list this tile listens to, so a tile of a replaced project does not
    // select anything.
    const auto parent = deviceTree.getParent();
    const int index = parent.isValid() ? parent.indexOf (deviceTree) : -1;

    if (index >= 0 && index < deviceListTree.getNumChildren() && parent == deviceListTree)
    {
        // Chosen again: its page comes back, and the project, unchanged, is not edited.
        if ((int) deviceListTree[DeviceManagerIds::currentDevice] == index)
            deviceListTree.sendPropertyChangeMessage (DeviceManagerIds::currentDeviceChosenAgain);
        else
            deviceListTree.setProperty (DeviceManagerIds::currentDevice, index, nullptr);
    }

    // Repainting the parent redraws the neighbouring tiles as well.
    if (auto* p = getParentComponent())
        p->repaint();
    else
        repaint();

    // A right click or ctrl-click has already selected the device above, so the menu opens on the
    // current one.
    if (! (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
        return;

    juce::PopupMenu convert;
    for (auto& item : conversionItems)
        convert.addItem (item.id, item.text, true, false);

    juce::PopupMenu menu;
    menu.addSubMenu ("Convert To...", convert);

    // Taken before the menu: while it is open the device list may be rebuilt and this
    // tile deleted, or another project loaded: the scope then answers "dismissed".
    const auto device = deviceTree;
    const int id = (int) device[deviceUniqueId];
    // From here on just locals and the static conversionItems table are used, as the tile may have
    // been deleted while the menu was open.
    const int choice = ShownProject::promptScope (ShownProject::Part::project, this, device).showMenu (menu);

    for (auto& item : conversionItems)
        if (item.id == choice)
        {
            // The conversion reloads the project and deletes every tile, this one included;
            // it converts this device only while it is still in the project shown.
            const juce::String type (item.deviceType);
            juce::MessageManager::callAsync ([device, id, type]
            {
                if (device.getParent() == ShownProject::devices() && device.getParent().isValid())
                    DeviceManager::changeDeviceType (id, type);
            });
        }
}
