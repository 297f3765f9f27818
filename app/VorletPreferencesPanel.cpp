/*
 * Shows the preferences as captioned combo boxes under three headings and writes each choice to
 * the settings as soon as it is made. build() creates the headings and rows, fills the boxes from
 * the stored values and gives each a change handler; resized() then finds them by id and lays them
 * out. The two maps from id to component own everything shown. Some settings hold an item's index,
 * others its id or a text, so reading and writing must agree for each row.
 */
#include "app/VorletPreferencesPanel.h"

#include "app/ApplicationSettings.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    pexa::SettingsInterface& applicationSettings()
    {
        auto* settings = ApplicationSettings::getCurrent();
        jassert (settings != nullptr);   // the panel belongs to a running application
        return *settings;
    }

    // These texts are the stored values themselves. If one changed, a choice saved earlier would
    // match neither and show as "Always Ask".
    const juce::String currentGloveType { "PexaGloveV2Device" };
    const juce::String classicGloveType { "HalvoGloveDevice" };
}

//==============================================================================
VorletPreferencesPanel::Heading::Heading()
{
    setFont (juce::Font (16.0f, juce::Font::bold));
    // Called here for the first colour; JUCE calls it again only when the look and feel changes.
    lookAndFeelChanged();
}

void VorletPreferencesPanel::Heading::lookAndFeelChanged()
{
    // setColour keeps a fixed value, so the theme's colour has to be fetched again at each change.
    setColour (textColourId, getThemeColour (41, 20));
}

//==============================================================================
VorletPreferencesPanel::VorletPreferencesPanel()
    : VorletPreferencesPanel (applicationSettings())
{
}

// Only a reference is kept, and the box handlers write through it, so the settings must outlive
// the panel.
VorletPreferencesPanel::VorletPreferencesPanel (pexa::SettingsInterface& s)
    : settings (s)
{
    // Must come before setSize, which calls resized(): that uses the headings and rows without
    // testing that they exist.
    build();
    setSize (400, 500);
}

void VorletPreferencesPanel::build()
{
    juce::StringArray channels;
    // Item ids start at 1, so in the channel boxes the id is the channel number itself.
    for (int i = 1; i <= 16; ++i)
        channels.add (juce::String (i));

    addHeading (0, "General");
    addHeading (1, "MIDI Remote Control");
    addHeading (2, "Pexa Gloves");

    auto& props = settings.getProperties();

    // Each box shows the stored choice without a change notification, so opening the
    // panel writes nothing; a handler writes only a real choice (an item selected).
    auto store = [this] (const juce::Identifier& key, const juce::var& value) { settings.setValue (key, value); };

    {
        auto box = addRow (initialContentRow, "Mapping output initial content");
        box->addItemList ({ "Empty", "MIDI Message", "OSC Message" }, 1);
        // This setting holds the 0-based index: 0 for "Empty", 1 for "MIDI Message", 2 for "OSC
        // Message".
        box->setSelectedItemIndex (props.getIntValue (SettingsKeys::MappingOutputInitialContent), juce::dontSendNotification);
        // The handler takes a plain pointer: a shared_ptr to the box inside the box's own onChange
        // would keep it alive for ever.
        auto* b = box.get();
        box->onChange = [b, store]
        {
            if (b->getSelectedItemIndex() >= 0)
                store (SettingsKeys::MappingOutputInitialContent, b->getSelectedItemIndex());
        };
    }
    {
        auto box = addRow (oscDefaultTypeRow, "OSC messages default type");
        box->addItemList ({ "Address & Port", "Destination" }, 1);
        // Here the item id is stored, 1 or 2, not the index. A value of 0 leaves the box without a
        // selection.
        box->setSelectedId (props.getIntValue (SettingsKeys::OscOutputsDefaultType), juce::dontSendNotification);
        auto* b = box.get();
        box->onChange = [b, store]
        {
            if (b->getSelectedId() != 0)
                store (SettingsKeys::OscOutputsDefaultType, b->getSelectedId());
        };
    }

    const std::pair<int, juce::Identifier> channelRows[] { { sceneSwitchChannelRow, SettingsKeys::SceneSwitchMidiChannel },
                                                           { arrangementSwitchChannelRow, SettingsKeys::ArrangementSwitchMidiChannel } };
    for (auto& [rowId, key] : channelRows)
    {
        auto box = addRow (rowId, rowId == sceneSwitchChannelRow ? "Scene switch MIDI channel"
                                                                 : "Arrangement switch MIDI channel");
        // Narrower than the other boxes; resized() keeps its right edge in line with theirs.
        rows[rowId]->fixedWidth = 60;
        box->addItemList (channels, 1);
        box->setSelectedId (props.getIntValue (key), juce::dontSendNotification);
        auto* b = box.get();
        // `key` is a structured binding of the loop, so the handler takes its own copy, which
        // lasts as long as the box.
        box->onChange = [b, store, k = key]
        {
            if (b->getSelectedId() != 0)
                store (k, b->getSelectedId());
        };
    }

    {
        auto box = addRow (defaultGloveTypeRow, "Default Pexa Glove Type");
        box->addItemList ({ "Always Ask", "Pexa Glove (current)", "Pexa Glove (classic)" }, 1);
        const auto stored = props.getValue (SettingsKeys::DefaultGloveType);
        // Must mirror the handler below: index 1 stores the current type and reads back as 1,
        // index 2 the classic one. Any other stored text shows as "Always Ask".
        box->setSelectedItemIndex (stored == currentGloveType ? 1 : stored == classicGloveType ? 2 : 0,
                                   juce::dontSendNotification);
        auto* b = box.get();
        box->onChange = [b, store]
        {
            const auto index = b->getSelectedItemIndex();
            store (SettingsKeys::DefaultGloveType, index == 1 ? currentGloveType
                                                   : index == 2 ? classicGloveType : juce::String());
        };
    }
    {
        auto box = addRow (crashReportingRow, "Allow Crash Reporting");
        box->addItemList ({ "Disable", "Enable" }, 1);
        // Only 2 counts as enabled; every other value, a missing one included, shows "Disable".
        // The handler writes 2 or 1, so a stored 0 stays until the user makes a choice.
        box->setSelectedItemIndex (props.getIntValue (SettingsKeys::ConsentToCrashReports) == 2 ? 1 : 0,
                                   juce::dontSendNotification);
        auto* b = box.get();
        box->onChange = [b, store]
        {
            store (SettingsKeys::ConsentToCrashReports, b->getSelectedItemIndex() == 1 ? 2 : 1);
        };
    }
}

void VorletPreferencesPanel::addHeading (int id, const juce::String& text)
{
    // An id already in use keeps its first heading, and the new text is dropped.
    if (headings.count (id) != 0)
        return;

    auto heading = std::make_unique<Heading>();
    heading->setText (text, juce::dontSendNotification);
    addAndMakeVisible (*heading);
    headings[id] = std::move (heading);
}

std::shared_ptr<juce::ComboBox> VorletPreferencesPanel::addRow (int id, const juce::String& caption)
{
    // Returns null for an id already in use. build() uses the result without a test, so each of
    // its rows needs an id of its own.
    if (rows.count (id) != 0)
        return {};

    auto row = std::make_unique<Row>();
    row->setText (caption, juce::dontSendNotification);
    addAndMakeVisible (*row);
    row->box = std::make_shared<juce::ComboBox>();
    // The caption is a separate label, so the box gets the same text as its title for screen
    // readers.
    row->box->setTitle (caption);
    // The box is a child of the panel, not of its caption, so resized() places both in the panel's
    // coordinates.
    addAndMakeVisible (*row->box);
    // Copied before the move below, which leaves `row` empty.
    auto box = row->box;
    rows[id] = std::move (row);
    return box;
}

juce::ComboBox* VorletPreferencesPanel::getBox (int rowId) const
{
    // find, unlike operator[], adds no empty entry for an unknown id. The panel keeps ownership of
    // what these three getters return.
    auto it = rows.find (rowId);
    return it != rows.end() ? it->second->box.get() : nullptr;
}

juce::Label* VorletPreferencesPanel::getCaption (int rowId) const
{
    auto it = rows.find (rowId);
    return it != rows.end() ? it->second.get() : nullptr;
}

juce::Label* VorletPreferencesPanel::getHeading (int headingId) const
{
    auto it = headings.find (headingId);
    return it != headings.end() ? it->second.get() : nullptr;
}

//==============================================================================
void VorletPreferencesPanel::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds(), true, "Preferences", "settings_24px");
}

void VorletPreferencesPanel::resized()
{
    // At 400 by 500, 460 is available and the area becomes x 20, y 40, 360 wide and 440 high. The
    // lower limits of 0 keep a very small panel from giving negative sizes.
    const int available = juce::jmax (getHeight() - 40, 0);
    const int headerRoom = juce::jmin (available, 20);
    juce::Rectangle<int> area (20, 20 + headerRoom, juce::jmax (getWidth() - 40, 0), available - headerRoom);

    // Takes no more than is left, so rows that no longer fit get a height of 0.
    auto take = [&area] (int n) { return area.removeFromTop (juce::jmin (area.getHeight(), n)); };

    auto placeHeading = [&] (int id)
    {
        headings[id]->setBounds (take (rowHeight));
        take (10);
    };

    auto placeRow = [&] (int id)
    {
        auto& row = *rows[id];
        auto line = take (rowHeight);
        const int w = line.getWidth();
        const int c = juce::jmin (w, 130);
        row.setBounds (line.getX(), line.getY(), w - c - juce::jmin (w - c, 20), line.getHeight());
        const int k = row.fixedWidth > 0 && row.fixedWidth < c ? row.fixedWidth : c;
        row.box->setBounds (line.getX() + w - k, line.getY(), k, line.getHeight());
        take (10);
    };

    // The order on screen is set here, not in build(). Each id placed must have been added there,
    // or the lookup gives a null pointer.
    placeHeading (0);
    placeRow (initialContentRow);
    placeRow (oscDefaultTypeRow);
    placeRow (crashReportingRow);
    take (10);
    placeHeading (1);
    placeRow (sceneSwitchChannelRow);
    placeRow (arrangementSwitchChannelRow);
    take (10);
    placeHeading (2);
    placeRow (defaultGloveTypeRow);
}
