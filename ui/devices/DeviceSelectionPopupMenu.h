#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The add-device menu of the "Devices" panel: every device kind the program can make,
    in sections by maker. The entry list is built the first time the menu opens (the
    optional kinds from their "Enable..." settings, read only then) and kept for the run;
    an item's id is its entry's position plus one. Glove entries ask for the glove type
    first. The menu goes through the prompts layer. Message thread only.
*/
class DeviceSelectionPopupMenu
{
public:
    struct DeviceEntry
    {
        juce::String category, deviceType, name;
        const juce::Path* icon = nullptr;
        int hand = 3;   // 0 left, 1 right, 3 none
    };

    /** The section order. */
    static const juce::StringArray categories;

    /** Builds the entries when there are none yet, shows the menu and adds the chosen device. */
    static void showMenu();

    /** The menu over the current entries (builds them first when there are none). */
    static juce::PopupMenu createMenu();

    /** Acts on a chosen item id; 0 and ids outside the list do nothing. */
    static void addDevice (int itemId);

    static void addEntry (const juce::String& category, const juce::String& deviceType, const juce::String& name,
                          const juce::Path* icon);
    static void addCategorySection (juce::PopupMenu& menu, const juce::String& category);

    /** Fills the list (only while it is empty). */
    static void buildEntries();

    static std::vector<std::unique_ptr<DeviceEntry>>& getEntries();

    /** Empties the list, so the next opening reads the settings again (tests). */
    static void clearEntriesForTesting();

    static inline const juce::String gloveWithTypeToChoose { "GenericPexaGlove" };
};

/** One row of the add-device menu: the kind's icon and its name. Choosing it triggers
    the item and closes the menu. */
class MenuItemComponent : public juce::PopupMenu::CustomComponent
{
public:
    MenuItemComponent (const juce::Path* icon, juce::String name);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    const juce::Path* icon;
    const juce::String name;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuItemComponent)
};
