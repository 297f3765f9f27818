/*
 * Flattens the nested trees of an arrangement into plain rows and presents them through a table.
 * Collecting walks from scene to mapping output list to mapping output to MIDI output, copies the
 * values it needs and then compares the rows with each other to mark duplicates. From then on the
 * table works on those copies: it asks for the row count and paints cell by cell, and a click on a
 * header reorders the vector in place before the table is refreshed. Row indices are therefore
 * positions in the current sort order, not in the arrangement.
 */
#include "ui/scene/MappingOverviewComponent.h"

#include "devices/MidiOutputDevice.h"
#include "devices/OutputDevice.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/ShownProject.h"
#include "model/Scene.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>

MappingOverviewComponent::MappingOverviewComponent (juce::ValueTree project)
    : projectTree (project)
{
    using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;
    auto& header = table.getHeader();
    const int flags = Flags::defaultFlags;
    header.addColumn ("Scene", sceneColumn, 120, 30, -1, flags);
    header.addColumn ("Mapping Output Name", nameColumn, 160, 30, -1, flags);
    header.addColumn ("Message Type", typeColumn, 120, 30, -1, flags);
    header.addColumn ("MIDI Channel", channelColumn, 80, 30, -1, flags);
    header.addColumn ("MIDI Number", numberColumn, 90, 30, -1, flags);
    header.addColumn ("Duplicates", duplicatesColumn, 70, 30, -1, flags);

    table.setOutlineThickness (0);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    // Without a manager the table stays empty. The rows are gathered before the table gets its
    // model, so its first query already finds them.
    if (auto* manager = ArrangementManager::getInstance())
        rows = collectRows (manager->getCurrentArrangement().getValueTree());

    table.setModel (this);
    addAndMakeVisible (table);
    // Called by hand because the header's text colour is set there, and otherwise it would wait
    // for the next theme change.
    lookAndFeelChanged();
    setSize (720, 400);
}

MappingOverviewComponent::~MappingOverviewComponent()
{
    // The table holds a plain pointer to this object as its model; clearing it prevents calls into
    // a component that is being destroyed.
    table.setModel (nullptr);
}

juce::Component* MappingOverviewComponent::open (juce::ValueTree project)
{
    // The overview lists the project it was given: it closes once another is loaded.
    return DialogWindowManager::getInstance()->openDialogWindow (ShownProject::promptScope (ShownProject::Part::project, nullptr),
                                                                 windowTitle, new MappingOverviewComponent (project));
}

std::vector<MappingOverviewRow> MappingOverviewComponent::collectRows (const juce::ValueTree& arrangement)
{
    std::vector<MappingOverviewRow> result;

    for (int i = 0; i < arrangement.getNumChildren(); ++i)
    {
        const auto scene = arrangement.getChild (i);
        // A scene without this list gives an invalid tree, which has no children, so the loop
        // below simply does nothing.
        const auto outputs = scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST);

        for (const auto& output : outputs)
        {
            if (! output.hasType (SceneIds::MAPPINGOUTPUT))
                continue;

            // A mapping output may hold several outputs of different kinds. Each MIDI one gets its
            // own row, and those rows share the mapping output's name.
            for (const auto& midi : output)
            {
                if (! midi.hasType (OutputDeviceIds::MIDIOUTPUT))
                    continue;

                // A property that is absent reads as 0 or as an empty string, so an incomplete
                // output still gets a row.
                MappingOverviewRow row;
                row.channel = midi[MidiOutputIds::channel];
                row.messageType = midi[MidiOutputIds::messageType];
                row.midiNumber = midi[MidiOutputIds::midiNumber];
                // The number is the scene's position counted from 1, so the first child of the
                // arrangement is scene 1.
                row.sceneNumber = i + 1;
                row.sceneTitle = scene[SceneIds::title].toString();
                row.outputName = output["Name"].toString();
                result.push_back (row);
            }
        }
    }

    // Going through both orders of each pair marks both partners, and j != k keeps a row from
    // matching itself. With channel, type and number of 1/0/60, 1/0/60 and 2/0/60, the first two
    // rows are marked and the third is not. The work grows with the square of the row count.
    for (size_t j = 0; j < result.size(); ++j)
        for (size_t k = 0; k < result.size(); ++k)
            if (j != k && result[j].channel == result[k].channel && result[j].midiNumber == result[k].midiNumber
                && result[j].messageType == result[k].messageType)
                result[j].isDuplicate = true;

    return result;
}

juce::String MappingOverviewComponent::getMessageTypeName (int type)
{
    // The stored type is the index into this array, so the order of the names matters, and a new
    // name also needs the limit of 6 below raised.
    static const char* const names[] = { "Note On", "Note Off", "Note with Length", "Control Change", "Pitch Bend", "Program Change" };
    return type >= 0 && type < 6 ? names[type] : "Midi Type Name Error";
}

juce::String MappingOverviewComponent::getCellText (int rowIndex, int column) const
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return {};

    const auto& row = rows[(size_t) rowIndex];
    switch (column)
    {
        case sceneColumn:    return juce::String (row.sceneNumber) + " - " + row.sceneTitle;
        case nameColumn:     return row.outputName;
        case typeColumn:     return getMessageTypeName (row.messageType);
        case channelColumn:  return juce::String (row.channel);
        case numberColumn:   return juce::String (row.midiNumber);
        default:             return {};
    }
}

int MappingOverviewComponent::getNumRows()
{
    return (int) rows.size();
}

void MappingOverviewComponent::paintCell (juce::Graphics& g, int rowIndex, int column, int width, int height, bool)
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    const auto colour = getThemeColour (41, 20);

    if (column == duplicatesColumn)
    {
        if (! rows[(size_t) rowIndex].isDuplicate)
            return;

        // The icon is drawn in a theme colour, so it is made on first use and again after the
        // theme has changed. If the icon source is not available, the cell stays blank and the
        // next paint tries again.
        if (warningIcon == nullptr || warningIconTheme != currentUITheme)
            if (auto* icons = pexa::Icons::getInstance())
            {
                warningIcon = icons->getIcon ("warning_24px", colour);
                warningIconTheme = currentUITheme;
            }

        if (warningIcon != nullptr)
            warningIcon->drawWithin (g, juce::Rectangle<int> (16, 16).withCentre ({ width / 2, height / 2 }).toFloat(),
                                     juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));

    const auto text = getCellText (rowIndex, column);
    // The minimum scale of 1.0 forbids squeezing: text that is too long for its column is cut off
    // with an ellipsis. Channel and number are centred, the other texts start at the left.
    if (column == sceneColumn)
        g.drawFittedText (text, 5, 0, width - 5, height, juce::Justification::centredLeft, 1, 1.0f);
    else if (column == nameColumn || column == typeColumn)
        g.drawFittedText (text, 0, 0, width, height, juce::Justification::centredLeft, 1, 1.0f);
    else
        g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1, 1.0f);
}

void MappingOverviewComponent::sortOrderChanged (int column, bool forwards)
{
    // The duplicates column has no key: its rows are left as they are rather than sorted
    // with a comparison that is no ordering.
    if (rows.size() >= 2 && column >= sceneColumn && column <= numberColumn)
    {
        // Compares stored values, not cell texts: scene 2 comes before scene 10, although "10 - "
        // would sort before "2 - " as text, and message types follow their number rather than
        // their name.
        auto key = [column] (const MappingOverviewRow& a, const MappingOverviewRow& b)
        {
            switch (column)
            {
                case sceneColumn:   return a.sceneNumber < b.sceneNumber;
                case nameColumn:    return a.outputName.compare (b.outputName) < 0;
                case typeColumn:    return a.messageType < b.messageType;
                case channelColumn: return a.channel < b.channel;
                default:            return a.midiNumber < b.midiNumber;
            }
        };

        // Swapping the arguments reverses the order and still returns false both ways for equal
        // rows, as std::sort requires; negating the result would not. Rows with equal keys may
        // change places, so an earlier sort by another column is not kept within them.
        if (forwards)
            std::sort (rows.begin(), rows.end(), [&key] (const auto& a, const auto& b) { return key (b, a); });
        else
            std::sort (rows.begin(), rows.end(), key);
    }

    table.updateContent();
    resized();
}

void MappingOverviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, windowTitle, "MIDI");
}

void MappingOverviewComponent::resized()
{
    // Leaves 16 pixels at the sides and the bottom and 23 more at the top for the panel title. At
    // 720 by 400 the table is 688 by 345 and ends at 384. The lower limit of 0 avoids negative
    // sizes in a tiny window.
    table.setBounds (16, 39, juce::jmax (0, getWidth() - 32), juce::jmax (0, getHeight() - 32 - 23));
}

void MappingOverviewComponent::lookAndFeelChanged()
{
    // The header follows the theme.
    table.getHeader().setColour (juce::TableHeaderComponent::textColourId, getThemeColour (22, 39));
}
