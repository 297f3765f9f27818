#pragma once

#include "app/Preset.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/LongTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetBrowserComponent;

/** The search field: one text editor filling the component, in the theme's colours
    (set again on every theme switch, typed text included). */
class PresetSearchComponent : public juce::Component
{
public:
    PresetSearchComponent();
    void resized() override;
    void lookAndFeelChanged() override;

    /** Called on every change of the text. */
    std::function<void()> onSearchChanged;

    juce::TextEditor editor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearchComponent)
};

/** The details of the selected preset: name, creator, devices, requirements and the
    description; "Select a preset" until one was selected. */
class PresetSummaryComponent : public juce::Component
{
public:
    PresetSummaryComponent();
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    BoldLabel nameLabel;
    PanelLabel creatorCaption;
    BoldLabel creatorLabel;
    PanelLabel devicesCaption;
    BoldLabel devicesLabel;
    PanelLabel requirementsCaption;
    BoldLabel requirementsLabel;
    PanelLabel descriptionCaption;
    LongTextEditor descriptionEditor;
    bool hasPreset = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSummaryComponent)
};

/** The table's rows: the browser's shown presets. */
class PresetTableListBoxModel : public juce::TableListBoxModel
{
public:
    explicit PresetTableListBoxModel (PresetBrowserComponent& browser) : browser (browser) {}

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int columnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

private:
    PresetBrowserComponent& browser;
};

/** The order of the table by one column: forwards is A to Z (natural order, case
    ignored), so the header's arrow and the rows agree. */
struct PresetComparator
{
    int columnId = 1;
    bool forwards = true;

    bool operator() (const std::shared_ptr<Preset>& a, const std::shared_ptr<Preset>& b) const;
};

/** The preset browser ("Presets" dialog, 1070 x 400): every preset of the built-in
    "Presets" resources folder and of the user presets folder, narrowed by device,
    creator and search words; the summary of the selected preset; loading it into the
    project (the dialog closes once the load has finished); importing preset files into
    the user presets folder and deleting user presets.

    The folders are read when the browser is built, after an import and after a
    deletion. Message thread only; the dialog window owns the browser.
*/
class PresetBrowserComponent : public juce::Component
{
public:
    PresetBrowserComponent();
    ~PresetBrowserComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** Reads both folders again, lists every preset and refills both filters (their
        asynchronous change then filters the list). */
    void refreshPresetList();

    /** Appends the presets of one folder: every "*.preset" below it whose XML is a preset
        ("PRESET"); other files are left out. */
    void addPresetsFromFolder (const juce::File& folder, bool isUserFolder);

    /** Rebuilds the shown rows from the filters and the search text; the highlighted row
        follows the selected preset. */
    void filterPresets();

    /** The distinct display names of the preset's device types ("NAME-ERROR" for an
        unknown type), in list order. */
    static juce::StringArray getPresetDeviceNames (const Preset& preset);

    /** The text of a table cell (columns 1 to 6; empty for others). */
    static juce::String getCellText (const Preset& preset, int columnId);

    /** Loads `preset`; once the load has finished the browser's dialog closes. */
    void loadPreset (std::shared_ptr<Preset> preset);

    /** The buttons' and the context menu's actions. */
    void loadSelectedPreset();
    void importPreset();
    void deletePresetAtRow (int row);

    /** Table order after a header change. */
    void sortPresets (int columnId, bool forwards);

    /** Row selection: summary and selectedPreset. */
    void presetRowSelected (int row);

    /** Where the built-in presets are. */
    static juce::File getBuiltInPresetsFolder();

    std::vector<std::shared_ptr<Preset>> shownPresets;
    PresetTableListBoxModel tableModel { *this };
    juce::TableListBox table;
    PresetSummaryComponent summary;
    juce::ComboBox deviceFilter, creatorFilter;
    PresetSearchComponent search;
    juce::TextButton loadButton { "Load this preset" };
    std::vector<std::shared_ptr<Preset>> allPresets;
    std::shared_ptr<Preset> selectedPreset;
    juce::TextButton importButton { "Import preset" };

    static constexpr int defaultWidth = 1070, defaultHeight = 400;

private:
    void highlightSelectedPreset();

    bool highlighting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserComponent)
};
