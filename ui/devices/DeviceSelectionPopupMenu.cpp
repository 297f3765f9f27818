/*
 * Builds the add-device menu from a static entry list and turns the chosen row back into a new
 * device. createMenu fills the list if it is empty, then goes through the categories and adds a
 * row for each matching entry; showMenu hands the chosen id to addDevice. The id is the only link
 * from a row to its entry, so the list must keep its order while a menu is open. Most kinds go
 * straight to the device manager, but a glove first passes through the type dialog, whose answer
 * supplies the device type.
 */
#include "ui/devices/DeviceSelectionPopupMenu.h"

#include "devices/DeviceManager.h"
#include "devices/GloveTypeSelection.h"
#include "model/ApplicationHooks.h"
#include "model/ShownProject.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/ThemeColours.h"

// createMenu walks this list only, so an entry whose category is not spelled exactly as here gets
// no row.
const juce::StringArray DeviceSelectionPopupMenu::categories { "Pexa", "Ultraleap", "Genki Instruments", "OSC",
                                                               "Micro:bit", "Xsens", "orbelTechnologies", "Other" };

std::vector<std::unique_ptr<DeviceSelectionPopupMenu::DeviceEntry>>& DeviceSelectionPopupMenu::getEntries()
{
    static std::vector<std::unique_ptr<DeviceEntry>> entries;
    return entries;
}

void DeviceSelectionPopupMenu::clearEntriesForTesting()
{
    getEntries().clear();
}

void DeviceSelectionPopupMenu::addEntry (const juce::String& category, const juce::String& deviceType,
                                         const juce::String& name, const juce::Path* icon)
{
    // Entries added this way carry hand 3, no hand; the glove rows need 0 or 1 and are therefore
    // pushed directly in buildEntries.
    getEntries().push_back (std::make_unique<DeviceEntry> (DeviceEntry { category, deviceType, name, icon, 3 }));
}

void DeviceSelectionPopupMenu::buildEntries()
{
    auto& entries = getEntries();
    // A single existing entry, even one put in through addEntry, stops the build; this keeps
    // repeated openings from adding duplicates.
    if (! entries.empty())
        return;

    const juce::String glove ("Pexa Glove");
    // Both glove rows share one placeholder type and differ only in hand, 0 for left and 1 for
    // right, which addDevice passes on once the real type is known.
    entries.push_back (std::make_unique<DeviceEntry> (DeviceEntry { "Pexa", gloveWithTypeToChoose, glove + " (Left)", &iconPaths.leftGlove, 0 }));
    entries.push_back (std::make_unique<DeviceEntry> (DeviceEntry { "Pexa", gloveWithTypeToChoose, glove + " (Right)", &iconPaths.rightGlove, 1 }));

    addEntry ("Pexa", "TrembaDevice", "Tremba", &iconPaths.trembaApp);
    addEntry ("Pexa", "OscInterfaceDevice", "OSC Device", &iconPaths.osc);
    addEntry ("Pexa", "MidiInterfaceDevice", "MIDI Device", &iconPaths.midi);
    addEntry ("Ultraleap", "LeapMotionDevice", "Leap Motion", &iconPaths.leapMotion);
    addEntry ("Genki Instruments", "GenkiWaveDevice", "Genki Wave", &iconPaths.genkiWave);
    addEntry ("Micro:bit", "MicrobitDevice", "Micro:bit", &iconPaths.microbit);

    struct Optional { const char* setting; const char* category; const char* type; const char* name; const juce::Path* icon; };
    const Optional optional[] = {
        { "EnableVANTORDevice",    "orbelTechnologies", "VantorDevice",    "Vantor",      &iconPaths.orbelLogo },
        { "EnableIMUMocapDevice",  "orbelTechnologies", "IMUMocapDevice",  "IMU Mocap",   &iconPaths.orbelLogo },
        { "EnableXsensSuitDevice", "Xsens",             "XsensSuitDevice", "Xsens Suit",  &iconPaths.bodySuit },
        { "EnableKelmarDevice",    "Other",             "KelmarDevice",    "Kelmar",      &iconPaths.ledStrip },
        { "EnableSpectacles",      "Other",             "SpectaclesDevice", "Spectacles", &iconPaths.spectacles },
    };

    // A setting that is absent reads as 0, so an optional kind appears only when its setting
    // converts to exactly 1.
    for (const auto& o : optional)
        if ((int) ApplicationHooks::getSetting (o.setting, 0) == 1)
            addEntry (o.category, o.type, o.name, o.icon);
}

void DeviceSelectionPopupMenu::addCategorySection (juce::PopupMenu& menu, const juce::String& category)
{
    const auto& entries = getEntries();
    bool first = true;

    // The index counts through the whole list, not within the category, so ids stay unique across
    // sections. Leap Motion, sixth in the list at index 5, gets id 6, and addDevice turns 6 back
    // into 5.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = *entries[i];
        if (entry.category != category)
            continue;

        // The header comes with the first match, so a category without entries leaves neither a
        // header nor a stray separator. "Pexa" is the top section and needs no line above it.
        if (first)
        {
            if (category != "Pexa")
                menu.addSeparator();
            menu.addSectionHeader (category);
            first = false;
        }

        menu.addCustomItem ((int) i + 1, std::make_unique<MenuItemComponent> (entry.icon, entry.name), nullptr, entry.name);
    }
}

juce::PopupMenu DeviceSelectionPopupMenu::createMenu()
{
    buildEntries();

    juce::PopupMenu menu;
    for (const auto& category : categories)
        addCategorySection (menu, category);
    return menu;
}

void DeviceSelectionPopupMenu::showMenu()
{
    // Adds to the device list shown when it opened: a project loaded meanwhile cancels it.
    const auto menu = createMenu();
    addDevice (ShownProject::promptScope (ShownProject::Part::project, nullptr).showMenu (menu));
}

void DeviceSelectionPopupMenu::addDevice (int itemId)
{
    const auto& entries = getEntries();
    const int index = itemId - 1;
    // Id 0 becomes index -1 and is turned away here, as is an id past the end.
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    const auto& entry = *entries[(size_t) index];

    if (entry.deviceType != gloveWithTypeToChoose)
    {
        if (auto* manager = DeviceManager::getInstance())
            manager->addNewDevice (entry.deviceType, entry.hand);
        return;
    }

    // The glove type dialog stays open while messages flow: a load closes it, and a glove
    // chosen after another project was loaded is not added to that one.
    const int hand = entry.hand;
    const auto list = ShownProject::devices();
    // The callback holds copies of the hand and the list rather than the entry reference, since it
    // may run after this function has returned.
    GloveTypeSelection::requestGloveType (ShownProject::promptScope (ShownProject::Part::project, nullptr, list),
                                          [hand, list] (const juce::String& gloveType)
    {
        if (list != ShownProject::devices())
            return;
        if (auto* manager = DeviceManager::getInstance())
            manager->addNewDevice (gloveType, hand);
    });
}

//==============================================================================
MenuItemComponent::MenuItemComponent (const juce::Path* i, juce::String n)
    : icon (i), name (std::move (n))
{
}

void MenuItemComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 200;
    idealHeight = 20;
}

void MenuItemComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (isItemHighlighted())
        g.fillAll (getThemeColour (28, 35));

    g.setColour (getThemeColour (41, 20));

    // With the ideal 200 by 20 row, W is 190 and s is 20: the icon box spans x 5 to 25, and the
    // text starts at x 30, y 4, and is 160 wide, which leaves 10 pixels free on the right.
    const int W = juce::jmax (w - 10, 0);
    const int s = juce::jmin (W, h);
    const juce::Rectangle<float> box (5.0f, 0.0f, (float) s, (float) juce::jmax (h, 0));

    if (icon != nullptr && ! icon->isEmpty())
    {
        // An empty box or a path without width or height gives no usable scale factor, so the path
        // is then drawn unscaled.
        if (box.isEmpty() || icon->getBounds().isEmpty())
            g.fillPath (*icon);
        else
            g.fillPath (*icon, icon->getTransformToScaleToFit (box, true));
    }

    g.drawText (name, juce::Rectangle<float> ((float) (s + 10), (float) (h - 12) / 2.0f, (float) (W - s - 10), 12.0f),
                juce::Justification::left, true);
}
