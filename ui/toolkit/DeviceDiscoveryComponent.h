#pragma once

#include "devices/DiscoveredDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The device chooser: a table of one discoverer's devices with Connect and Cancel. The
    opener shows it in a modal dialog window; Connect (or a double click on a row) hands
    the chosen entry to the opener's client and closes the window. Opening starts the
    discoverer's scanning and closing stops it.

    The selection is kept by the device (identifier and connection type), not by row
    number: when the discoverer re-sorts or drops entries, the same device stays selected,
    and Connect is disabled while it is gone. Message thread only.
*/
class DeviceDiscoveryComponent : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::TableListBoxModel
{
public:
    DeviceDiscoveryComponent (DeviceConnectionClient& client, DiscoveredDeviceManager& manager,
                              const juce::String& nameFilter, const juce::String& iconName, float iconScale);
    ~DeviceDiscoveryComponent() override;

    /** Reads the discoverer's list again and reselects the selected device. */
    void refresh();

    /** Hands the row's device to the client (nothing for a row that does not exist) and
        closes the dialog window. */
    void connect (int row);

    /** Makes this the chooser devices open, in a dialog window of the DialogWindowManager
        (DeviceChooser::setOpener). */
    static void registerAsDeviceChooser();

    /** Ends the modal state of the dialog window that holds the chooser, if any. */
    void closeDialog();

    /** The text a cell shows: the name, the serial number (cut to maxSerialNumberLength),
        the connection type's word; empty for the icon column and rows that do not exist. */
    juce::String getCellText (int row, int columnId) const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;   // the header's text colour follows the theme
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;

    //==============================================================================
    DeviceConnectionClient& client;
    DiscoveredDeviceManager& manager;
    juce::TableListBox table;
    juce::TextButton connectButton { "Connect" }, cancelButton { "Cancel" };
    int selectedRow = -1;
    std::vector<std::shared_ptr<DiscoveredDevice>> shownDevices;
    juce::String nameFilter;
    juce::String iconName;
    float iconScale;

    /** Cuts the "Serial Number" column to this many characters (when 2 or more). */
    int maxSerialNumberLength = -1;

    /** Lists only entries of this connection type (DiscoveredDevice::any: all); set it,
        then refresh(). */
    int connectionTypeFilter = DiscoveredDevice::any;

    /** Whether connect() closes the dialog window that holds the chooser (a chooser that
        is a page of a wizard stays). */
    bool closesDialogAfterConnect = true;

private:
    void updateConnectButton();

    // The selected device, by what identifies it across refreshes.
    juce::String selectedIdentifier;
    int selectedType = DiscoveredDevice::unknown;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceDiscoveryComponent)
};
