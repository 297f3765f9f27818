#pragma once

#include "app/SettingsInterface.h"
#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

/** The content of the "Preferences" window: six application-wide choices as combo boxes
    under three headings ("General", "MIDI Remote Control", "Pexa Gloves"). A choice is
    written into the settings store (and every settings listener told) the moment the
    user makes it; opening the panel writes nothing, so an unanswered crash-report
    consent stays unanswered and a stored value without an item stays as it is.

    A new panel is built for every opening and shows the settings as stored then; the
    dialog window owns it. Message thread only.
*/
class VorletPreferencesPanel : public juce::Component
{
public:
    /** Reads and writes the application's settings store. */
    VorletPreferencesPanel();

    /** Reads and writes `settings` (tests). */
    explicit VorletPreferencesPanel (pexa::SettingsInterface& settings);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Row ids, in the order of the table the rows were specified in. */
    enum RowId { initialContentRow = 0, oscDefaultTypeRow, sceneSwitchChannelRow,
                 arrangementSwitchChannelRow, defaultGloveTypeRow, crashReportingRow };

    /** A heading: a panel label in bold 16 pt and the plain text colour. */
    class Heading : public PanelLabel
    {
    public:
        Heading();
        void lookAndFeelChanged() override;
    };

    /** A row: its caption, holding the row's combo box. */
    struct Row : public PanelLabel
    {
        std::shared_ptr<juce::ComboBox> box;
        int fixedWidth = 0;
    };

    /** The row's combo box (nullptr for an unknown id), the heading's label (nullptr for
        an unknown id). */
    juce::ComboBox* getBox (int rowId) const;
    juce::Label* getCaption (int rowId) const;
    juce::Label* getHeading (int headingId) const;

    static constexpr int rowHeight = 20;

private:
    void build();
    void addHeading (int id, const juce::String& text);
    std::shared_ptr<juce::ComboBox> addRow (int id, const juce::String& caption);

    pexa::SettingsInterface& settings;
    std::unordered_map<int, std::unique_ptr<Heading>> headings;
    std::unordered_map<int, std::unique_ptr<Row>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletPreferencesPanel)
};
