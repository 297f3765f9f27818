#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor of the application's named OSC destinations: one row per destination of
    the manager's "OSCDESTINATIONLIST" (name, IPv4 address, port 1024 to 49151), an add
    button, and a delete button per row that asks first. Edits go straight into the
    manager's tree, which stores the list in the settings. Nothing is undoable. Message
    thread.
*/
class OscDestinationListComponent : public juce::Component,
                                    public juce::TableListBoxModel,
                                    private juce::ValueTree::Listener
{
public:
    OscDestinationListComponent();
    ~OscDestinationListComponent() override;

    /** Opens the editor in a dialog window titled "OSC Destinations". */
    static juce::Component* open();

    /** Appends a new destination ("Destination", "127.0.0.1", 9000, a fresh id) and
        stores the list. */
    void addDestination();

    /** Asks "Delete OSC Destination" and, on OK, removes that very node (if it is still
        in the list). */
    void deleteDestination (juce::ValueTree destination);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    static constexpr const char* windowTitle = "OSC Destinations";
    enum ColumnIds { nameColumn = 1, addressColumn, portColumn, deleteColumn };

    juce::ValueTree destinations;
    juce::TableListBox table;
    IconButton addButton { "add_24px", ButtonStylePrimary, 0.5f };

private:
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void contentChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscDestinationListComponent)
};
