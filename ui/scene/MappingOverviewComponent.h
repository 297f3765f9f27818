#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One MIDI output of the overview. */
struct MappingOverviewRow
{
    int channel = 0;
    int messageType = 0;
    int midiNumber = 0;
    int sceneNumber = 0;
    juce::String sceneTitle;
    juce::String outputName;
    bool isDuplicate = false;
};

/** Every MIDI output of the current arrangement in one sortable table, with the rows
    that send the same message as another row (channel, number and type) marked. The
    rows are collected once, when the component is made. Message thread.
*/
class MappingOverviewComponent : public juce::Component,
                                 public juce::TableListBoxModel
{
public:
    explicit MappingOverviewComponent (juce::ValueTree projectTree);
    ~MappingOverviewComponent() override;

    /** Opens an overview of the project in a dialog window titled "MIDI Mapping Overview". */
    static juce::Component* open (juce::ValueTree projectTree);

    /** The rows of an arrangement's MIDI outputs, duplicates marked. */
    static std::vector<MappingOverviewRow> collectRows (const juce::ValueTree& arrangement);

    /** The name of a message type; "Midi Type Name Error" outside 0 to 5. */
    static juce::String getMessageTypeName (int messageType);

    /** The text of a cell (columns 1 to 5); empty for the duplicates column. */
    juce::String getCellText (int row, int column) const;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    static constexpr const char* windowTitle = "MIDI Mapping Overview";
    enum ColumnIds { sceneColumn = 1, nameColumn, typeColumn, channelColumn, numberColumn, duplicatesColumn };

    juce::ValueTree projectTree;
    std::vector<MappingOverviewRow> rows;
    juce::TableListBox table;

private:
    std::shared_ptr<juce::Drawable> warningIcon;
    int warningIconTheme = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingOverviewComponent)
};
