/*
 * Finds preset files in two folders, lists them in a sortable table and lets the user load, import
 * or delete them. Presets read from disk go into allPresets; filterPresets copies those that pass
 * the filters and search words into shownPresets, and the table model reads its rows from there by
 * index. The header's sort requests come back through the model to sortPresets. A row selection
 * fills the summary and sets selectedPreset, which the load button uses. After shownPresets
 * changes, the table must be told with updateContent before a row is highlighted.
 */
#include "app/PresetBrowserComponent.h"

#include "app/ProjectFiles.h"
#include "devices/DeviceFactory.h"
#include "platform/AppPaths.h"
#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // These two texts are both the first entry of a filter box and the value filterPresets
    // compares the box's text with, so the entry and the test must go on sharing one constant.
    const juce::String allCreators { "All Creators" };
    const juce::String allDevices { "All Devices" };

    juce::Font captionFont()   { return juce::Font (12.0f, juce::Font::italic); }

    /** Closes the dialog window that holds `component`, if it is still there. */
    void closeDialogOf (juce::Component* component)
    {
        // Null arrives here when the browser was deleted before its load ended. A browser that
        // sits in no DialogWindow is left alone as well.
        if (component != nullptr)
            if (auto* dialog = component->findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);
    }
}

//==============================================================================
PresetSearchComponent::PresetSearchComponent()
{
    // Called by hand because the colours are needed before any theme switch has reported a change.
    lookAndFeelChanged();
    editor.setTitle ("Search");
    editor.onTextChange = [this]
    {
        // The callback is assigned by the owner after construction, and calling an empty
        // std::function would throw.
        if (onSearchChanged)
            onSearchChanged();
    };
    addAndMakeVisible (editor);
}

void PresetSearchComponent::resized()
{
    editor.setBounds (getLocalBounds());
}

void PresetSearchComponent::lookAndFeelChanged()
{
    editor.setColour (juce::TextEditor::textColourId, getThemeColour (41, 20));
    editor.setColour (juce::TextEditor::backgroundColourId, getThemeColour (26, 34));
    editor.setColour (juce::TextEditor::outlineColourId, getThemeColour (24, 36));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, getThemeColour (42));
    editor.setTextToShowWhenEmpty ("Search...", getThemeColour (23, 38));

    // Text already typed keeps the colour it was typed in otherwise.
    editor.applyColourToAllText (getThemeColour (41, 20), true);
}

//==============================================================================
PresetSummaryComponent::PresetSummaryComponent()
{
    nameLabel.setFont (juce::Font (26.0f, juce::Font::plain));

    // Caption texts sit beside their labels so that one loop gives all four the same font.
    const std::pair<PanelLabel*, const char*> captions[] { { &creatorCaption, "Creator:" }, { &devicesCaption, "Devices:" },
                                                           { &requirementsCaption, "Requirements:" }, { &descriptionCaption, "Description:" } };
    for (auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (captionFont());
    }

    descriptionEditor.setReadOnly (true);
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setFont (juce::Font (12.0f, juce::Font::plain));
    // With no background or outline of its own, the editor shows the fill that paint puts behind
    // it.
    descriptionEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    descriptionEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    lookAndFeelChanged();

    for (auto* c : std::initializer_list<juce::Component*> { &nameLabel, &creatorCaption, &creatorLabel, &devicesCaption, &devicesLabel,
                                                             &requirementsCaption, &requirementsLabel, &descriptionCaption, &descriptionEditor })
        addAndMakeVisible (c);
}

void PresetSummaryComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (26, 34));

    // The prompt has the panel to itself: until hasPreset is set, resized gives the child
    // components no bounds, so none of them covers the text.
    if (! hasPreset)
    {
        g.setColour (getThemeColour (41, 20));
        g.drawText ("Select a preset", getLocalBounds(), juce::Justification::centred, true);
    }
}

void PresetSummaryComponent::lookAndFeelChanged()
{
    // The description shown keeps the colour it was written in otherwise.
    descriptionEditor.setColour (juce::TextEditor::textColourId, getThemeColour (41, 20));
    descriptionEditor.applyColourToAllText (getThemeColour (41, 20), true);
}

void PresetSummaryComponent::resized()
{
    if (! hasPreset)
        return;

    auto area = getLocalBounds().reduced (10);
    // Cuts a strip off the top of what is left, limited to the height that remains: with 12 pixels
    // left, take (20) returns 12 and later calls return 0. Calls whose result is dropped make the
    // gaps, so their order is the layout.
    auto take = [&area] (int n) { return area.removeFromTop (juce::jmin (area.getHeight(), n)); };
    // Moves a value 2 pixels right while keeping its width: x 10, width 200 becomes x 12, width
    // 200.
    auto placeValue = [] (juce::Component& c, juce::Rectangle<int> r) { c.setBounds (r.withTrimmedLeft (2).withWidth (r.getWidth())); };
    // Rounded up, so that a fractional font height does not cut off the caption's last pixel row.
    const int captionHeight = (int) std::ceil (captionFont().getHeight());

    nameLabel.setBounds (take (30));
    take (15);
    creatorCaption.setBounds (take (captionHeight));
    placeValue (creatorLabel, take (20));
    take (10);
    devicesCaption.setBounds (take (captionHeight));
    placeValue (devicesLabel, take (20));
    take (10);
    requirementsCaption.setBounds (take (captionHeight));
    placeValue (requirementsLabel, take (20));
    take (10);
    descriptionCaption.setBounds (take (captionHeight));
    // The description comes last because it takes whatever height the fixed rows above have left.
    placeValue (descriptionEditor, area);
}

//==============================================================================
int PresetTableListBoxModel::getNumRows()
{
    // Row numbers in the whole model are indexes into shownPresets, so they hold only until the
    // next filter or sort.
    return (int) browser.shownPresets.size();
}

void PresetTableListBoxModel::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    g.fillAll (selected ? getThemeColour (28, 35) : getThemeColour (26, 34));
}

void PresetTableListBoxModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // The table may ask for a row that the list no longer has, so the index is checked before it
    // is used.
    if (row < 0 || row >= getNumRows() || browser.shownPresets[(size_t) row] == nullptr)
        return;

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.setColour (getThemeColour (41, 20));
    // Draws the same text that PresetComparator sorts by, so a column's visible order and its sort
    // order cannot drift apart.
    g.drawText (PresetBrowserComponent::getCellText (*browser.shownPresets[(size_t) row], columnId),
                5, 0, width - 10, height, juce::Justification::centredLeft, true);
}

void PresetTableListBoxModel::cellClicked (int row, int, const juce::MouseEvent& e)
{
    // Right button, or Ctrl with the left one (Ctrl is the command key on this system).
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        browser.deletePresetAtRow (row);
}

void PresetTableListBoxModel::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    // Loads the row's own preset directly, without going through selectedPreset.
    if (row >= 0 && row < getNumRows())
        browser.loadPreset (browser.shownPresets[(size_t) row]);
}

void PresetTableListBoxModel::sortOrderChanged (int columnId, bool isForwards)
{
    browser.sortPresets (columnId, isForwards);
}

void PresetTableListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    // The row is -1 when the selection becomes empty; presetRowSelected ignores that.
    browser.presetRowSelected (lastRowSelected);
}

//==============================================================================
bool PresetComparator::operator() (const std::shared_ptr<Preset>& a, const std::shared_ptr<Preset>& b) const
{
    // False in both directions means "equal" to the sort, so with a column id outside 1 to 6
    // std::stable_sort leaves the rows as they were.
    if (columnId < 1 || columnId > 6 || a == nullptr || b == nullptr)
        return false;

    // Natural comparison reads digits as numbers: "Pad 2" comes before "Pad 10", where a plain
    // comparison would put "Pad 10" first.
    const auto order = PresetBrowserComponent::getCellText (*a, columnId)
                           .compareNatural (PresetBrowserComponent::getCellText (*b, columnId));
    // Backwards tests order > 0 instead of negating the forwards result. Equal texts must give
    // false both ways, or std::stable_sort loses the strict ordering it requires.
    return forwards ? order < 0 : order > 0;
}

//==============================================================================
PresetBrowserComponent::PresetBrowserComponent()
{
    // The toggle state serves only the button's look: it is drawn as switched on, and clicking
    // does not change that.
    loadButton.setClickingTogglesState (false);
    loadButton.setToggleState (true, juce::dontSendNotification);

    setSize (defaultWidth, defaultHeight);
    // Runs before the table has its model and before the filters have handlers. That works because
    // the filters report their refill asynchronously, when the handlers set further down are in
    // place.
    refreshPresetList();

    table.setModel (&tableModel);
    table.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    lookAndFeelChanged();
    table.setTitle ("Presets");

    // The ids are the column numbers getCellText and PresetComparator understand, so a new column
    // needs a case there and a wider range check in the comparator.
    const std::tuple<int, const char*, int> columns[] { { 1, "Name", 120 }, { 2, "Creator", 120 }, { 3, "Device(s)", 130 },
                                                        { 4, "Requirements", 150 }, { 5, "Tags", 150 }, { 6, "Group", 80 } };
    for (auto& [id, title, width] : columns)
        table.getHeader().addColumn (title, id, width, 30, -1);

    table.updateContent();
    // Name, A to Z, is the starting order. The header passes it on through sortOrderChanged, so
    // the first sort takes the same path as a click on a column.
    table.getHeader().setSortColumnId (1, true);
    table.getHeader().reSortTable();

    deviceFilter.onChange = [this] { filterPresets(); };
    creatorFilter.onChange = [this] { filterPresets(); };
    deviceFilter.setTitle ("Device Filter");
    creatorFilter.setTitle ("Creator Filter");
    importButton.onClick = [this] { importPreset(); };
    loadButton.onClick = [this] { loadSelectedPreset(); };
    search.onSearchChanged = [this] { filterPresets(); };

    for (auto* c : std::initializer_list<juce::Component*> { &table, &summary, &deviceFilter, &creatorFilter, &search, &loadButton, &importButton })
        addAndMakeVisible (c);

    resized();
}

PresetBrowserComponent::~PresetBrowserComponent()
{
    // Detaches the model first, so the table asks it for nothing while the browser's members are
    // being destroyed.
    table.setModel (nullptr);
}

juce::File PresetBrowserComponent::getBuiltInPresetsFolder()
{
    return vorlet::AppPaths::resourcesFolder().getChildFile ("Presets");
}

//==============================================================================
void PresetBrowserComponent::addPresetsFromFolder (const juce::File& folder, bool isUserFolder)
{
    // A folder that does not exist simply adds no presets.
    if (! folder.isDirectory())
        return;

    // Links are not followed: a link loop would never end, and a preset folder has no
    // business pointing elsewhere.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.preset", juce::File::findFiles,
                                                              juce::File::FollowSymlinks::no))
    {
        // Only presets are listed: other XML would show as a blank row that loads nothing.
        juce::ValueTree tree;
        if (! readProjectFile (entry.getFile(), tree, "*.preset") || ! tree.hasType (PresetIds::PRESET))
            continue;

        // Upgraded only once the tree is known to be a preset, and before Preset takes it, so the
        // list works with the upgraded form. Nothing here writes it back to the file.
        upgradeProjectTree (tree);
        auto preset = std::make_shared<Preset> (tree);
        // Neither this flag nor the path is read from the preset's content; both come from where
        // the file was found. deletePresetAtRow relies on them to decide whether and what to
        // delete.
        preset->isUserPreset = isUserFolder;
        preset->filePath = entry.getFile().getFullPathName();
        allPresets.push_back (std::move (preset));
    }
}

void PresetBrowserComponent::refreshPresetList()
{
    // Built-in presets are read first and user presets second, which is the order rows with equal
    // cell texts fall back on after filtering. selectedPreset holds its own reference, so the
    // selected preset survives the clearing.
    allPresets.clear();
    addPresetsFromFolder (getBuiltInPresetsFolder(), false);
    addPresetsFromFolder (Preset::getUserPresetsFolder(), true);

    juce::StringArray creators, devices;
    for (auto& preset : allPresets)
    {
        shownPresets.push_back (preset);
        // Trimmed so that "Ann" and "Ann " give one filter entry; filterPresets trims the creator
        // in the same way before comparing.
        creators.addIfNotAlreadyThere (preset->getValueTree()[PresetIds::creator].toString().trim());
        for (auto& name : getPresetDeviceNames (*preset))
            devices.addIfNotAlreadyThere (name);
    }

    creators.sortNatural();
    devices.sortNatural();

    // Empties a box and fills it again, with the "all" entry as id 1 and the items from id 2:
    // creators Ann and Bo get 2 and 3. Id 0 is left out because a ComboBox uses it for "nothing
    // selected". Selecting index 0 resets the filter, so a refresh drops the user's earlier
    // choice.
    auto refill = [] (juce::ComboBox& box, const juce::String& all, const juce::StringArray& items)
    {
        box.clear (juce::sendNotificationAsync);
        box.addItem (all, 1);
        box.addItemList (items, 2);
        box.setSelectedItemIndex (0, juce::sendNotificationAsync);
    };

    refill (creatorFilter, allCreators, creators);
    refill (deviceFilter, allDevices, devices);
}

juce::StringArray PresetBrowserComponent::getPresetDeviceNames (const Preset& preset)
{
    // Two devices with the same display name give one entry, and a preset without a device list
    // gives an empty array, since iterating an invalid tree visits nothing.
    juce::StringArray names;
    for (const auto& device : preset.getValueTree().getChildWithName (PresetIds::DEVICELIST))
        names.addIfNotAlreadyThere (DeviceFactory::getDisplayName (device["DeviceType"].toString()));
    return names;
}

juce::String PresetBrowserComponent::getCellText (const Preset& preset, int columnId)
{
    // A property the tree lacks reads as empty text, so an incomplete preset still has a row, with
    // blank cells.
    const auto& tree = preset.getValueTree();
    switch (columnId)
    {
        case 1: return tree[PresetIds::name].toString();
        case 2: return tree[PresetIds::creator].toString();
        case 3: return getPresetDeviceNames (preset).joinIntoString (", ");
        case 4: return preset.getRequirements().joinIntoString (", ");
        case 5: return preset.getTags().joinIntoString (", ");
        case 6: return preset.isUserPreset ? "User" : "Core";
        default: return {};
    }
}

void PresetBrowserComponent::filterPresets()
{
    // Rebuilt from allPresets each time rather than narrowed further, so that loosening a filter
    // brings rows back.
    shownPresets.clear();

    juce::StringArray tokens;
    // An empty search field yields no tokens, and the text test below is then skipped altogether.
    tokens.addTokens (search.editor.getText().toLowerCase(), " \n\r\t", "\"");

    const auto creatorChoice = creatorFilter.getText();
    const auto deviceChoice = deviceFilter.getText();

    for (auto& preset : allPresets)
    {
        const auto& tree = preset->getValueTree();
        const auto name = tree[PresetIds::name].toString();
        auto creator = tree[PresetIds::creator].toString().trim();
        const auto deviceNames = getPresetDeviceNames (*preset);
        const auto requirements = preset->getRequirements();
        const auto tags = preset->getTags();
        const juce::String group = preset->isUserPreset ? "User" : "Core";

        // Apart from outer spaces the creator must match exactly, including case.
        if (creatorChoice != allCreators && creatorChoice.trim() != creator)
            continue;
        // The entries of this box came from getPresetDeviceNames too, so whole names can be
        // compared.
        if (deviceChoice != allDevices && ! deviceNames.contains (deviceChoice))
            continue;

        if (! tokens.isEmpty())
        {
            const auto description = tree[PresetIds::description].toString().trim();
            creator = creator.toLowerCase();

            // The texts searched include the group, so typing "core" or "user" narrows by origin
            // as well.
            juce::StringArray texts { description, creator, name, group };
            texts.addArray (deviceNames);
            texts.addArray (requirements);
            texts.addArray (tags);

            // Each token must occur in at least one text, but different tokens may match different
            // texts. With "ann core", a built-in preset by Ann passes: "ann" is found in the
            // creator and "core" in the group. Parts of words count, so "ad" finds "Pad".
            bool everyTokenFound = true;
            for (auto& token : tokens)
            {
                bool found = false;
                for (auto& text : texts)
                    if (text.containsIgnoreCase (token))
                    {
                        found = true;
                        break;
                    }

                if (! found)
                {
                    everyTokenFound = false;
                    break;
                }
            }

            if (! everyTokenFound)
                continue;
        }

        shownPresets.push_back (preset);
    }

    // The rows keep the header's order, so what the arrow says is what the table shows.
    const auto sortColumn = table.getHeader().getSortColumnId();
    // Column id 0 means the header sorts by no column; the rows then keep the order of allPresets.
    if (sortColumn != 0)
        std::stable_sort (shownPresets.begin(), shownPresets.end(),
                          PresetComparator { sortColumn, table.getHeader().isSortedForwards() });

    // Must come before the highlight: the table accepts a row only below the count it last read
    // from the model.
    table.updateContent();
    highlightSelectedPreset();
    resized();
    repaint();
}

void PresetBrowserComponent::sortPresets (int columnId, bool forwards)
{
    // Stable, so rows that are equal in the new column keep their order: sorting by name and then
    // by creator leaves each creator's presets in name order.
    std::stable_sort (shownPresets.begin(), shownPresets.end(), PresetComparator { columnId, forwards });
    table.updateContent();
    highlightSelectedPreset();
    resized();
    repaint();
}

void PresetBrowserComponent::highlightSelectedPreset()
{
    // The highlight marks the preset that Load would load: it follows selectedPreset to
    // its new row, or goes when that preset is no longer shown.
    const juce::ScopedValueSetter<bool> guard (highlighting, true);

    // Compared by pointer, so two presets with the same name are not confused.
    const auto it = std::find (shownPresets.begin(), shownPresets.end(), selectedPreset);
    if (selectedPreset != nullptr && it != shownPresets.end())
        table.selectRow ((int) std::distance (shownPresets.begin(), it), false, true);
    else
        table.deselectAllRows();
}

void PresetBrowserComponent::presetRowSelected (int row)
{
    // While highlightSelectedPreset moves the highlight, the table reports the change here as if
    // the user had clicked. Ignoring it keeps the summary and selectedPreset as they are.
    if (highlighting || row < 0 || row >= (int) shownPresets.size())
        return;

    if (auto& preset = shownPresets[(size_t) row])
    {
        const auto& tree = preset->getValueTree();
        auto requirements = preset->getRequirements().joinIntoString (", ");
        if (requirements.isEmpty())
            requirements = "None";

        // Must be set before the resized call below, which returns early without it; the first
        // selection is what gives the summary's labels their bounds.
        summary.hasPreset = true;
        summary.nameLabel.setText (tree[PresetIds::name].toString(), juce::dontSendNotification);
        summary.creatorLabel.setText (tree[PresetIds::creator].toString(), juce::dontSendNotification);
        summary.devicesLabel.setText (getPresetDeviceNames (*preset).joinIntoString (", "), juce::dontSendNotification);
        summary.requirementsLabel.setText (requirements, juce::dontSendNotification);
        summary.descriptionEditor.setStoredText (tree[PresetIds::description].toString());
        summary.repaint();
        summary.resized();
    }

    selectedPreset = shownPresets[(size_t) row];
}

//==============================================================================
void PresetBrowserComponent::loadPreset (std::shared_ptr<Preset> preset)
{
    if (preset == nullptr)
        return;

    // The load may end long after the user closed the dialog: then there is nothing to close.
    juce::Component::SafePointer<PresetBrowserComponent> safe (this);
    // Set before load(), which may go on at once when the glove type is already known. It replaces
    // the callback of an earlier load of the same preset.
    preset->onLoaded = [safe] { closeDialogOf (safe.getComponent()); };
    preset->load();
}

void PresetBrowserComponent::loadSelectedPreset()
{
    if (selectedPreset == nullptr)
    {
        vorlet::UserPrompts::get().showMessageAsync ("No Preset Selected", "Please select a preset to load");
        return;
    }

    loadPreset (selectedPreset);
}

void PresetBrowserComponent::importPreset()
{
    // Imported into the user's presets, which this browser then lists.
    const auto chosen = vorlet::PromptScope (this).chooseFileToOpen ("Please select a file to open...",
                                                                     getChooserStartFolder ("*.preset"), "*.preset");
    // An empty File means that nothing was chosen.
    if (chosen == juce::File())
        return;

    // Remembered before the import is tried, so a refused file counts as the last choice too.
    rememberChosenFile ("*.preset", chosen);

    // The import reports success or failure to the user itself, so nothing is said here; on
    // failure the list stays as it is.
    if (Preset::importIntoUserPresets (chosen))
    {
        refreshPresetList();
        // Fills the rows now instead of waiting for the filters' asynchronous change. Both boxes
        // already read "All" again, so only the search text still narrows the list.
        filterPresets();
    }
}

void PresetBrowserComponent::deletePresetAtRow (int row)
{
    if (row < 0 || row >= (int) shownPresets.size())
        return;

    // Takes a shared reference, because the rows may change while the menu and the question are
    // open; from here on the row number is not used again.
    auto preset = shownPresets[(size_t) row];
    if (preset == nullptr || ! preset->isUserPreset)
        return;

    // About the preset of the row, held by its entry: the presets are the program's,
    // not the project's, so the browser's going away is what cancels.
    juce::PopupMenu menu;
    menu.addItem (1, "Delete");
    const vorlet::PromptScope scope (this);
    if (scope.showMenu (menu) != 1)
        return;

    const auto title = preset->getValueTree()[PresetIds::name].toString();
    // Gives ' "Pad"' with its leading space for a preset titled Pad, and nothing for an untitled
    // one, so the sentence reads properly either way.
    const auto name = title.isNotEmpty() ? " \"" + title + "\"" : juce::String();
    if (! scope.askOkCancel ("Delete Preset?", "This will permanently delete the preset" + name + ", are you sure?"))
        return;

    const juce::File file (preset->filePath);
    if (juce::File::isAbsolutePath (preset->filePath) && file.existsAsFile() && preset->isUserPreset)
        file.deleteFile();

    // Removed by pointer, as the row number may be out of date by now; filterPresets then rebuilds
    // the rows without it.
    allPresets.erase (std::remove (allPresets.begin(), allPresets.end(), preset), allPresets.end());
    filterPresets();
}

//==============================================================================
void PresetBrowserComponent::lookAndFeelChanged()
{
    table.setColour (juce::ListBox::backgroundColourId, getThemeColour (26, 34));
    table.getHeader().setColour (juce::TableHeaderComponent::textColourId, getThemeColour (41, 20));
}

void PresetBrowserComponent::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds(), false, {}, {});
}

void PresetBrowserComponent::resized()
{
    // At 1070 x 400 the margins leave 1038 x 368. The strip takes 45 from the top, of which 25
    // remain for the controls, and the search field gets 498 of its width. Below, the table takes
    // 770, which holds the 750 of its columns, and the summary gets 258.
    auto area = getLocalBounds().reduced (16);
    auto strip = area.removeFromTop (juce::jmin (area.getHeight(), 45));
    strip = strip.withTrimmedTop (juce::jmin (strip.getHeight(), 10));
    strip = strip.withTrimmedBottom (juce::jmin (strip.getHeight(), 10));

    // Both helpers take from the same strip, so the order of calls decides who gives way when
    // space is short. In a strip 200 wide, the load button gets 100, the gap 10, the import button
    // 90, and the filters and search field nothing.
    auto fromRight = [&strip] (int n) { return strip.removeFromRight (juce::jmin (strip.getWidth(), n)); };
    auto fromLeft = [&strip] (int n) { return strip.removeFromLeft (juce::jmin (strip.getWidth(), n)); };

    loadButton.setBounds (fromRight (100));
    fromRight (10);
    importButton.setBounds (fromRight (100));
    fromRight (10);
    deviceFilter.setBounds (fromLeft (150));
    fromLeft (10);
    creatorFilter.setBounds (fromLeft (150));
    fromLeft (10);
    search.setBounds (strip);

    table.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 770)));
    area.removeFromRight (juce::jmin (area.getWidth(), 10));
    summary.setBounds (area);
}
