/*
 * Shows the devices of one discoverer in a table and passes the picked one to a client. A change
 * message from the manager leads to refresh(), which takes a new list, finds the selected device
 * in it and updates the table and the Connect button. A click travels the other way: the table
 * reports the row, the row's identity is stored, and connect() hands over the shared entry. The
 * client and the manager are held by reference, so both must outlive the component. At the end,
 * registerAsDeviceChooser() installs the function that builds this component, bare or inside a
 * wrapper, and opens its window.
 */
#include "ui/toolkit/DeviceDiscoveryComponent.h"

#include "devices/DeviceChooser.h"
#include "model/ShownProject.h"
#include "ui/toolkit/DialogWindowManager.h"

#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // These ids tie the header columns to the switches in paintCell() and getCellText(). They are
    // not positions: the serial column has id 4 but is added third. JUCE reserves 0, so they start
    // at 1.
    enum ColumnIds { iconColumn = 1, nameColumn = 2, connectionColumn = 3, serialColumn = 4 };

    // Gives an empty pointer when the icon store does not exist, so callers test the result before
    // drawing.
    std::shared_ptr<juce::Drawable> fetchIcon (const juce::String& name, juce::Colour colour)
    {
        if (auto* icons = pexa::Icons::getInstance())
            return icons->getIcon (name, colour);
        return {};
    }
}

DeviceDiscoveryComponent::DeviceDiscoveryComponent (DeviceConnectionClient& c, DiscoveredDeviceManager& m,
                                                    const juce::String& filter, const juce::String& icon, float scale)
    : client (c), manager (m), nameFilter (filter), iconName (icon), iconScale (scale)
{
    table.setModel (this);
    table.setRowHeight (50);

    // The numbers after the id are the width, the minimum width and the maximum width, where -1
    // sets no maximum. The order of the calls is the order on screen.
    auto& header = table.getHeader();
    const int flags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ({}, iconColumn, 70, 30, -1, flags);
    header.addColumn ("Name", nameColumn, 120, 30, -1, flags);
    header.addColumn ("Serial Number", serialColumn, 120, 30, -1, flags);
    header.addColumn ("Connection Type", connectionColumn, 110, 30, -1, flags);
    // Called by hand because the header needs its text colour before any look and feel change has
    // happened.
    lookAndFeelChanged();
    addAndMakeVisible (table);

    connectButton.setEnabled (false);
    // Reads selectedRow at the moment of the click, so a refresh that moved the device to another
    // row is already taken into account.
    connectButton.onClick = [this] { connect (selectedRow); };
    cancelButton.onClick = [this] { closeDialog(); };
    addAndMakeVisible (connectButton);
    addAndMakeVisible (cancelButton);

    // Listening starts before scanning, so no change is missed. The refresh() that follows shows
    // entries the manager already has without waiting for a message.
    manager.addChangeListener (this);
    manager.startScanning();
    refresh();
    // Comes last because it triggers resized(), which places the table and the buttons. An opener
    // may set another size afterwards.
    setSize (500, 300);
}

// A colour set on the header itself overrides the look and feel's, so it has to be set again after
// each theme change.
void DeviceDiscoveryComponent::lookAndFeelChanged()
{
    table.getHeader().setColour (juce::TableHeaderComponent::textColourId, getThemeColour (21, 39));
}

// Stops listening before scanning ends, so a change caused by stopping cannot reach a component
// being destroyed. The table is a member and outlives this body, hence the model is detached here.
DeviceDiscoveryComponent::~DeviceDiscoveryComponent()
{
    manager.removeChangeListener (this);
    manager.stopScanning();
    table.setModel (nullptr);
}

void DeviceDiscoveryComponent::refresh()
{
    shownDevices = manager.getDevices (nameFilter, connectionTypeFilter);

    // Find the selected device again: its row may have moved, or it may be gone.
    selectedRow = -1;
    // An empty identifier stands for no selection. Type and identifier must both match, so one
    // device listed over USB and Bluetooth counts as two entries. If the selected device moves
    // from row 2 to row 0, selectedRow becomes 0. If it is gone, selectedRow stays -1 but the
    // identity is kept, and the device is selected again when it returns.
    if (selectedIdentifier.isNotEmpty())
        for (size_t i = 0; i < shownDevices.size(); ++i)
            if (shownDevices[i]->identifier == selectedIdentifier && shownDevices[i]->connectionType == selectedType)
                selectedRow = (int) i;

    {
        // Updating and selecting rows calls selectedRowsChanged(). Without the guard,
        // deselectAllRows() would clear the stored identity and a device that drops out briefly
        // would lose its selection.
        const juce::ScopedValueSetter<bool> guard (refreshing, true);
        table.updateContent();
        if (selectedRow >= 0)
            table.selectRow (selectedRow);
        else
            table.deselectAllRows();
    }

    // Needed here because selectedRowsChanged() returned early under the guard and did not update
    // the button.
    updateConnectButton();
    repaint();
}

void DeviceDiscoveryComponent::updateConnectButton()
{
    connectButton.setEnabled (! shownDevices.empty() && selectedRow >= 0);
}

void DeviceDiscoveryComponent::connect (int row)
{
    // A row of -1 or one past the end skips the client, yet the window still closes below. The
    // client is called first, while the window is still up.
    if (row >= 0 && row < (int) shownDevices.size())
        client.connectToDevice (shownDevices[(size_t) row]);

    if (closesDialogAfterConnect)
        closeDialog();
}

void DeviceDiscoveryComponent::closeDialog()
{
    // Searches upwards through the parents, so it also works when the chooser sits inside
    // ChooserContent. Without a dialog window nothing happens.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

//==============================================================================
void DeviceDiscoveryComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), false, {}, {});
}

// Drawn over the children because the table covers this area and would hide anything drawn in
// paint().
void DeviceDiscoveryComponent::paintOverChildren (juce::Graphics& g)
{
    if (! shownDevices.empty())
        return;

    // Centres a block of 200 by 110: an icon of 80, a gap of 10 and a text line of 20. At 500 by
    // 300 the table is 460 by 230 at (20, 20), so bx is 150 and by is 80.
    const auto area = table.getBounds();
    const int bx = area.getX() + (area.getWidth() - 200) / 2;
    const int by = area.getY() + (area.getHeight() - 110) / 2;
    const auto colour = getThemeColour (25, 36);

    g.setColour (colour);
    if (auto icon = fetchIcon (iconName, colour))
    {
        icon->drawWithin (g, juce::Rectangle<int> (bx + 60, by, 80, 80).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        g.drawText ("No Devices Found", bx, by + 90, 200, 20, juce::Justification::centred, true);
    }
    else
    {
        g.drawText ("No Devices Found", bx, by, 200, 110, juce::Justification::centred, true);
    }

    // Why the list stays empty, when the discoverer knows (the radio is off, say).
    const auto reason = manager.getUnavailableReason();
    // Starts 5 pixels below the block and uses what is left of the table's height, 55 pixels at
    // the default size. It wraps to at most three lines and is not squeezed horizontally.
    if (reason.isNotEmpty())
        g.drawFittedText (reason, area.getX() + 20, by + 115, juce::jmax (0, area.getWidth() - 40),
                          juce::jmax (0, area.getBottom() - (by + 115)), juce::Justification::centredTop, 3, 1.0f);
}

void DeviceDiscoveryComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 70 pixels taken from the height are 20 above the table, 10 below it and 40 for the
    // button row. At 500 by 300 the table ends at y 250 and the buttons start at 260. Connect
    // spans x 400 to 480, level with the table's right edge, and Cancel 310 to 390. jmax keeps
    // sizes from going negative in a tiny window.
    table.setBounds (20, 20, juce::jmax (0, w - 40), juce::jmax (0, h - 40 - 20 - 10));
    connectButton.setBounds (juce::jmax (0, w - 100), juce::jmax (0, h - 40), 80, 20);
    cancelButton.setBounds (juce::jmax (0, w - 190), juce::jmax (0, h - 40), 80, 20);
}

void DeviceDiscoveryComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &manager)
        refresh();
}

//==============================================================================
int DeviceDiscoveryComponent::getNumRows()
{
    return (int) shownDevices.size();
}

void DeviceDiscoveryComponent::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (getThemeColour (28, 35));
}

void DeviceDiscoveryComponent::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool)
{
    // JUCE may ask for rows beyond the end of the list, so the row is checked before it is used as
    // an index.
    if (row < 0 || row >= (int) shownDevices.size())
        return;

    const auto& device = *shownDevices[(size_t) row];
    const auto colour = getThemeColour (41, 20);
    g.setColour (colour);

    switch (columnId)
    {
        case iconColumn:
        {
            if (auto icon = fetchIcon (iconName, colour))
            {
                // The scale applies to the cell less 10 pixels. A 70 by 50 cell with scale 0.5
                // gives a box of 30 by 20, centred at (37.5, 27.5). The icon keeps its proportions
                // inside the box.
                const float iw = juce::jmax (0.0f, (float) (w - 10) * iconScale);
                const float ih = juce::jmax (0.0f, (float) (h - 10) * iconScale);
                const auto cell = juce::Rectangle<float> (5.0f, 5.0f, (float) juce::jmax (0, w - 5), (float) juce::jmax (0, h - 5));
                icon->drawWithin (g, juce::Rectangle<float> (iw, ih).withCentre (cell.getCentre()),
                                  juce::RectanglePlacement::centred, 1.0f);
            }
            break;
        }

        case nameColumn:
            g.drawText (getCellText (row, columnId), 0, 0, w, h, juce::Justification::centredLeft, true);
            break;

        case connectionColumn:
        {
            const char* icon = nullptr;
            switch (device.connectionType)
            {
                case DiscoveredDevice::bluetooth: icon = "bluetooth_24px"; break;
                case DiscoveredDevice::udp:       icon = "wifi_24px"; break;
                case DiscoveredDevice::usb:       icon = "usb_24px"; break;
                // Leaves the whole cell blank for other types, for which getCellText() has no word
                // either.
                default: return;
            }

            const int iw = juce::jmin (w, 20);
            const int y = (h - 20) / 2;
            if (auto drawable = fetchIcon (icon, colour))
                drawable->drawWithin (g, juce::Rectangle<int> (0, y, iw, 20).toFloat(), juce::RectanglePlacement::centred, 1.0f);

            // Text starts 10 pixels after the icon, or at the cell's edge when there is less room.
            // A width of 110 gives x 30, and a width of 25 gives x 25 with no text width, never a
            // negative one.
            const int x = iw + juce::jmin (w - iw, 10);
            g.drawText (getCellText (row, columnId), x, y, w - x, 20, juce::Justification::centredLeft, true);
            break;
        }

        case serialColumn:
            g.drawText (getCellText (row, columnId), 0, 0, w, h, juce::Justification::centredLeft, true);
            break;

        default:
            break;
    }
}

juce::String DeviceDiscoveryComponent::getCellText (int row, int columnId) const
{
    if (row < 0 || row >= (int) shownDevices.size())
        return {};

    const auto& device = *shownDevices[(size_t) row];
    switch (columnId)
    {
        case nameColumn:
            return device.name;

        case serialColumn:
            // A length of 4 shows "ABCD" for "ABCDEFGH", while -1, 0 and 1 show the full
            // identifier. The cut affects the display only: selecting and connecting use the whole
            // entry, so two devices that look alike here stay distinct.
            return maxSerialNumberLength >= 2 ? device.identifier.substring (0, maxSerialNumberLength)
                                              : device.identifier;

        case connectionColumn:
            switch (device.connectionType)
            {
                case DiscoveredDevice::bluetooth: return "Bluetooth";
                case DiscoveredDevice::udp:       return "Wi-Fi";
                case DiscoveredDevice::usb:       return "USB";
                default:                          return {};
            }

        default:
            return {};
    }
}

void DeviceDiscoveryComponent::selectedRowsChanged (int lastRowSelected)
{
    // This call comes from refresh() itself, which has already set selectedRow and must keep the
    // stored identity.
    if (refreshing)
        return;

    selectedRow = lastRowSelected;
    if (selectedRow >= 0 && selectedRow < (int) shownDevices.size())
    {
        selectedIdentifier = shownDevices[(size_t) selectedRow]->identifier;
        selectedType = shownDevices[(size_t) selectedRow]->connectionType;
    }
    else
    {
        // Forgetting the identity makes a deselection by the user last: the next refresh() then
        // has nothing to look for.
        selectedIdentifier = {};
        selectedType = DiscoveredDevice::unknown;
    }

    updateConnectButton();
}

void DeviceDiscoveryComponent::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    // Uses the clicked row, not selectedRow, so it does not depend on the selection having been
    // reported first.
    connect (rowNumber);
}

//==============================================================================
namespace
{
    /** A chooser whose choice goes to a function (the driver's weak reference to itself),
        owned with it by the window. */
    class ChooserContent : public juce::Component, public DeviceConnectionClient
    {
    public:
        // The chooser receives *this while the wrapper is still being built, which works because
        // its constructor merely stores the reference. onChosen is declared before the chooser and
        // so outlives it.
        ChooserContent (DiscoveredDeviceManager& discoverer, const juce::String& iconName, float iconScale,
                        int serialNumberLength, std::function<void (std::shared_ptr<DiscoveredDevice>)> chosen)
            : onChosen (std::move (chosen)),
              chooser (*this, discoverer, {}, iconName, iconScale)
        {
            // Can be set after construction because the length is read when a cell's text is made.
            chooser.maxSerialNumberLength = serialNumberLength;
            addAndMakeVisible (chooser);
            setSize (juce::jmax (500, chooser.getWidth()), juce::jmax (300, chooser.getHeight()));
        }

        void resized() override   { chooser.setBounds (getLocalBounds()); }

        void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override
        {
            // Calling an empty std::function would throw, so a request without a function simply
            // ignores the choice.
            if (onChosen)
                onChosen (std::move (device));
        }

    private:
        std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen;
        DeviceDiscoveryComponent chooser;

        JUCE_DECLARE_NON_COPYABLE (ChooserContent)
    };
}

// The discoverer of a request is dereferenced in both branches and must not be null. Without a
// client the choice goes to onChosen through the wrapper; with one, the client must live as long
// as the window.
void DeviceDiscoveryComponent::registerAsDeviceChooser()
{
    DeviceChooser::setOpener ([] (const DeviceChooser::Request& request) -> juce::Component*
    {
        // A raw pointer, because openDialogWindow() takes ownership of the content, even when it
        // opens no window.
        juce::Component* content = nullptr;
        if (request.client == nullptr)
        {
            content = new ChooserContent (*request.discoverer, request.iconName, request.iconScale,
                                          request.serialNumberLength, request.onChosen);
        }
        else
        {
            auto* chooser = new DeviceDiscoveryComponent (*request.client, *request.discoverer, request.nameFilter,
                                                          request.iconName, request.iconScale);
            chooser->maxSerialNumberLength = request.serialNumberLength;
            // Replaces the default 500 by 300 only if both sides are given.
            if (request.width > 0 && request.height > 0)
                chooser->setSize (request.width, request.height);
            content = chooser;
        }

        // The entry chosen connects a device of the shown project: a load closes the chooser.
        return DialogWindowManager::getInstance()->openDialogWindow (ShownProject::promptScope (ShownProject::Part::project, nullptr),
                                                                     request.title, content);
    });
}
