/*
 * Shows the bound arrangement's scenes as list rows, row n being child n of its tree. Selecting a
 * row makes that scene current through the arrangement object; a changed current scene comes back
 * from the tree as a posted message that selects the matching row. Renaming, the row menu and
 * dragging write to the tree without undo steps, and the tree callbacks bring the list up to date.
 * Whatever waits for an answer holds its scene by tree, not by row, because rows can shift
 * meanwhile.
 */
#include "ui/main/SceneListComponent.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "model/ArrangementManager.h"
#include "model/PresetIds.h"
#include "model/ShownProject.h"
#include "model/TextBounds.h"
#include "platform/UserPrompts.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/ColourPalette.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/ThemedDialogWindow.h"

namespace
{
    constexpr int helpTopic = 120;
    const juce::String sceneDragTag { "Scene" };

    // One maker shared by every list, created at first use, so it can be set before a list exists.
    // Until one is set it is empty, and saveAsPreset opens nothing.
    SceneListComponent::PresetBuilderMaker& presetBuilderMaker()
    {
        static SceneListComponent::PresetBuilderMaker maker;
        return maker;
    }

    Arrangement& currentArrangementObject()
    {
        return ArrangementManager::getInstance()->getCurrentArrangement();
    }

    // Draws nothing when the icon set or the named icon is not there.
    void drawIcon (juce::Graphics& g, const juce::String& name, juce::Colour colour, juce::Rectangle<int> box)
    {
        if (auto* icons = pexa::Icons::getInstance())
            if (auto icon = icons->getIcon (name, colour))
                icon->drawWithin (g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
}

//==============================================================================
SceneListComponent::SceneListComponent()
{
    addAndMakeVisible (listBox);
    listBox.setModel (this);

    arrangement = currentArrangementObject().getValueTree();
    arrangement.addListener (this);
    listBox.updateContent();

    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::textColourId, juce::Colours::white);
    listBox.setTitle ("Scene List");
    listBox.setTooltip (getHelpText());

    selectCurrentScene (false);
}

SceneListComponent::~SceneListComponent()
{
    // The tree and the list box both hold a pointer to this object, so both are let go before the
    // members are destroyed.
    arrangement.removeListener (this);
    listBox.setModel (nullptr);

    // The pointer is already null if the dialog has been closed; one still open must not outlive
    // the list it was opened from.
    if (auto* dialog = presetDialog.getComponent())
        delete dialog;
}

void SceneListComponent::resized()
{
    listBox.setBounds (getLocalBounds());

    // The list box lays its rows out again only when its visible area moves; a first
    // size must reach rows made while it had none.
    listBox.updateContent();
}

juce::String SceneListComponent::getHelpText() const
{
    return HelpTextManager::getHelpText (helpTopic);
}

// A row out of range gives an invalid tree, whose properties read as empty or false. Painting
// relies on that; the methods that edit check isValid first.
juce::ValueTree SceneListComponent::getScene (int row) const
{
    return juce::isPositiveAndBelow (row, arrangement.getNumChildren()) ? arrangement.getChild (row) : juce::ValueTree();
}

void SceneListComponent::selectCurrentScene (bool scroll)
{
    const int current = arrangement[ArrangementIds::currentScene];
    // The list box's second argument means "don't scroll", hence the negation. Selecting a row
    // that was not selected also calls selectedRowsChanged, which passes the same index to the
    // arrangement.
    listBox.selectRow (current, ! scroll, true);
}

//==============================================================================
void SceneListComponent::addButtonClicked()
{
    currentArrangementObject().addScene ({});
}

void SceneListComponent::arrangementChanged (juce::ValueTree newArrangement)
{
    // The listener sits on this handle, so it comes off the old tree before the assignment and
    // goes onto the new one after it; otherwise JUCE would report the assignment as a redirected
    // tree.
    arrangement.removeListener (this);
    arrangement = newArrangement;
    arrangement.addListener (this);

    // Comes before the selection, because the list box checks a row against the row count it last
    // took from the model.
    listBox.updateContent();
    selectCurrentScene (false);
    repaint();
}

int SceneListComponent::getNumRows()
{
    return arrangement.isValid() ? arrangement.getNumChildren() : 0;
}

// Numbers start at 1: row 0 titled "Intro" gives "Scene 1: Intro".
juce::String SceneListComponent::getNameForRow (int row)
{
    const auto scene = getScene (row);
    if (scene.isValid())
        return "Scene " + juce::String (row + 1) + ": " + scene[SceneIds::title].toString();

    return "Scene " + juce::String (row + 1);
}

juce::String SceneListComponent::getTooltipForRow (int)
{
    return getHelpText();
}

void SceneListComponent::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    const auto scene = getScene (row);
    const auto title = scene[SceneIds::title].toString();
    const auto colourText = scene[SceneIds::colour].toString();
    const bool isGlobal = scene[SceneIds::isGlobal];
    const bool exclusive = scene[SceneIds::ignoreGlobalScenes];
    const bool startUp = scene[SceneIds::isStartUpScene];

    const auto highlight = getThemeColour (21, 20);
    const auto normal = getThemeColour (23, 39);

    if (selected)
        g.fillAll (getThemeColour (28, 35));

    // Both conditions matter: leaving the list resets just the row and a drop just the flag, and
    // either is enough to make the frame go.
    if (row == dropTargetRow && draggingOver)
    {
        g.setColour (getThemeColour (42));
        g.drawRect (0, 0, w, h, 1);
    }

    const int m = juce::jmin (w, 4);
    if (colourText.isNotEmpty())
    {
        // The text is the hexadecimal ARGB value that performMenuItem stores; an empty text means
        // no strip.
        g.setColour (juce::Colour::fromString (colourText));
        g.fillRect (0, 1, m, juce::jmax (h - 2, 0));
    }

    const int y = (juce::jmax (h, 0) - 12) / 2;
    // Lays the row out from the right, reserving both icon slots even when they stay empty, so
    // titles get the same width in each row. With w 200 and h 24: m is 4, y is 6 and q is 180, so
    // the start-up icon sits at x 180. Then q falls to 164 and the second icon lands at x 164.
    // Then q is 152, and the title runs from x 12 for 144 pixels, ending 8 short of that icon.
    int q = juce::jmax (w - m - 16, 0);
    const int s1 = juce::jmin (q, 12);
    if (startUp)
        drawIcon (g, "slideshow_24px", highlight, { m + q - s1 - (12 - s1) / 2 + 8, y, 12, 12 });

    q -= s1 + juce::jmin (q - s1, 4);
    const int s2 = juce::jmin (q, 12);
    const int x2 = m + 8 + q - s2 - (12 - s2) / 2;
    // One slot serves both marks; the menu switches one off when it switches the other on, and a
    // scene that still has both shows the global one.
    if (isGlobal)
        drawIcon (g, "stars_24px", highlight, { x2, y, 12, 12 });
    else if (exclusive)
        drawIcon (g, "mode_standby_24px", highlight, { x2, y, 12, 12 });

    g.setColour (isTitleHighlighted (arrangement, row) ? highlight : normal);
    g.setFont (juce::Font (12.0f, juce::Font::plain));

    q -= s2;
    const int tw = q - juce::jmin (q, 8);
    g.drawFittedText (title, m + 8, 0, tw, juce::jmax (h, 0), juce::Justification::centredLeft, 1);
}

// Highlights the current row and also the global scenes, unless the current scene ignores them.
// With row 2 current and row 0 global, rows 0 and 2 are highlighted; if row 2 is exclusive, row 2
// alone.
bool SceneListComponent::isTitleHighlighted (const juce::ValueTree& arrangement, int row)
{
    const int current = arrangement[ArrangementIds::currentScene];
    const auto currentScene = arrangement.getChild (current);
    const bool currentExclusive = currentScene[SceneIds::ignoreGlobalScenes];

    return row == current || ((bool) arrangement.getChild (row)[SceneIds::isGlobal] && ! currentExclusive);
}

//==============================================================================
void SceneListComponent::selectedRowsChanged (int lastRowSelected)
{
    // Clearing the selection also ends up here, with -1, and must not change the current scene.
    if (lastRowSelected >= 0)
        currentArrangementObject().setCurrentActiveScene (lastRowSelected);
}

void SceneListComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    auto scene = getScene (row);
    if (! scene.isValid())
        return;

    // Held by its tree: answered after a switch, a load or its removal, nothing is renamed.
    const auto scope = ShownProject::promptScope (ShownProject::Part::arrangement, this, scene);
    if (auto name = scope.askText ("Rename Scene", "Please enter the new name for the scene",
                                   scene[SceneIds::title].toString(), "SceneName"))
        scene.setProperty (SceneIds::title, name->substring (0, maxNameLength), nullptr);   // as much as a file keeps
}

void SceneListComponent::deleteKeyPressed (int row)
{
    // Messages keep flowing while the question is open: remote control may switch the
    // scene or the arrangement, a project may be handed over, edits may move or remove
    // scenes. The question names the scene and is about it, held by its tree, while it
    // is the current scene of the shown arrangement; otherwise it is cancelled.
    const auto scene = getScene (row);
    if (! scene.isValid())
        return;

    const auto title = scene[SceneIds::title].toString();
    const auto question = title.isNotEmpty() ? "Are you sure you want to delete the scene \"" + title + "\"?"
                                             : juce::String ("Are you sure you want to delete this unnamed scene?");

    const auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, scene);
    if (scope.askOkCancel ("Delete Scene", question))
        deleteScene (scene);
}

// Gives the scene's arrangement while that still hangs directly in the manager's tree, otherwise
// an invalid tree. A removed scene has no parent, and one from a project no longer loaded has a
// different grandparent; trees compare by identity, not by content. The manager is not created
// just to answer this.
juce::ValueTree SceneListComponent::arrangementOf (const juce::ValueTree& scene)
{
    auto owner = scene.getParent();
    auto* manager = ArrangementManager::getInstanceWithoutCreating();

    if (manager == nullptr || ! owner.hasType (ArrangementIds::ARRANGEMENT) || owner.getParent() != manager->getValueTree())
        return {};

    return owner;
}

void SceneListComponent::deleteScene (const juce::ValueTree& scene)
{
    // Gone from the project (deleted meanwhile, or another project loaded): nothing.
    auto owner = arrangementOf (scene);
    if (! owner.isValid())
        return;

    // Both values have to be read before the removal: afterwards the scene has no index in its
    // former parent.
    const int index = owner.indexOf (scene);
    const bool wasCurrent = index == (int) owner[ArrangementIds::currentScene];
    Arrangement::removeScene (owner, index);

    // The current scene was the last row: the new last row takes over. A scene made
    // current meanwhile (by remote control) stays current.
    if (wasCurrent && owner == currentArrangementObject().getValueTree() && index == owner.getNumChildren())
        currentArrangementObject().setCurrentActiveScene (index - 1);
}

//==============================================================================
juce::PopupMenu SceneListComponent::createRowMenu (const juce::ValueTree& scene, juce::Component* palette)
{
    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy");
    menu.addItem (cutItem, "Cut");
    menu.addItem (duplicateItem, "Duplicate");
    menu.addItem (deleteItem, "Delete");
    menu.addSeparator();
    menu.addItem (alwaysActiveItem, "Always Active", true, (bool) scene[SceneIds::isGlobal]);
    menu.addItem (exclusiveItem, "Exclusive", true, (bool) scene[SceneIds::ignoreGlobalScenes]);
    menu.addItem (startUpItem, "Make Startup Scene", true, (bool) scene[SceneIds::isStartUpScene]);
    menu.addSeparator();
    menu.addItem (sendInitialisersItem, "Send Initialisers");
    menu.addSeparator();
    menu.addItem (saveAsPresetItem, "Save As Preset");
    menu.addSeparator();

    if (palette != nullptr)
    {
        // The menu refers to the palette without owning it, so the caller must keep it alive while
        // the menu is open. A click on it ends the menu with colourItem as the result.
        menu.addCustomItem (colourItem, *palette, palette->getWidth(), palette->getHeight(), true, nullptr, "Colour Picker");
    }

    menu.addSeparator();
    menu.addItem (removeColourItem, "Remove Scene Colour");
    return menu;
}

void SceneListComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Other clicks need nothing here: the list box selects the row itself, which leads to
    // selectedRowsChanged.
    if (! SelectableComponent::isPopupClick (e.mods))
        return;

    const auto scene = getScene (row);
    if (! scene.isValid())
        return;

    // The menu opens from the press itself: it runs without a modal loop of its own, so
    // the press returns at once. Messages keep flowing while it is open, so the choice
    // applies to the scene it was opened on, wherever that scene is by then.
    // A switch of the arrangement, a load or the scene's removal cancels the menu.
    auto palette = std::make_shared<ColourPalette>();
    const auto menu = createRowMenu (scene, palette.get());
    const auto scope = ShownProject::promptScope (ShownProject::Part::arrangement, this, scene);
    // The callback's copy of the shared pointer keeps the palette alive until the choice arrives
    // and its colour has been read.
    scope.showMenuAsync (menu, [this, scene, palette] (int result)
    {
        performMenuItem (scene, result, palette->selectedColour);
    });
}

// Resolves the row at once; a row out of range becomes an invalid scene, which the other overload
// ignores.
void SceneListComponent::performMenuItem (int row, int itemId, juce::Colour colour)
{
    performMenuItem (getScene (row), itemId, colour);
}

void SceneListComponent::performMenuItem (const juce::ValueTree& scene, int itemId, juce::Colour colour)
{
    // A second handle to the same scene, not a copy of its data; the const reference would not
    // allow setting properties.
    auto s = scene;
    auto owner = arrangementOf (s);
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (! owner.isValid() || itemId == 0)
        return;

    switch (itemId)
    {
        case copyItem:
            SelectableComponent::copyTreeToClipboard (s);
            break;

        case cutItem:
            // The scene goes to the clipboard before it leaves the arrangement. Unlike the Delete
            // key, Cut and Delete in the menu remove it without a question; if the selected row
            // falls off the end, valueTreeChildRemoved picks the new current scene.
            SelectableComponent::copyTreeToClipboard (s);
            Arrangement::removeScene (owner, owner.indexOf (s));
            break;

        case duplicateItem:
            // Into the scene's own arrangement, and only while that is the bound one.
            if (owner == currentArrangementObject().getValueTree())
                currentArrangementObject().addSceneCopy (s, true, false);
            break;

        case deleteItem:
            Arrangement::removeScene (owner, owner.indexOf (s));
            break;

        case alwaysActiveItem:
        {
            const bool on = ! (bool) s[SceneIds::isGlobal];
            s.setProperty (SceneIds::isGlobal, on, nullptr);
            // Always active and exclusive rule each other out: switching one on clears the other,
            // while switching one off leaves the other as it is.
            if (on)
                s.setProperty (SceneIds::ignoreGlobalScenes, false, nullptr);
            repaint();
            break;
        }

        case exclusiveItem:
        {
            const bool on = ! (bool) s[SceneIds::ignoreGlobalScenes];
            s.setProperty (SceneIds::ignoreGlobalScenes, on, nullptr);
            if (on)
                s.setProperty (SceneIds::isGlobal, false, nullptr);
            repaint();
            break;
        }

        case startUpItem:
        {
            if ((bool) s[SceneIds::isStartUpScene])
            {
                s.setProperty (SceneIds::isStartUpScene, false, nullptr);
            }
            else
            {
                // At most one scene of an arrangement is the start-up scene, so the mark is taken
                // from its siblings before this one gets it. Choosing the item on the marked scene
                // leaves the arrangement with none.
                for (auto sibling : owner)
                    if ((bool) sibling[SceneIds::isStartUpScene])
                        sibling.setProperty (SceneIds::isStartUpScene, false, nullptr);

                s.setProperty (SceneIds::isStartUpScene, true, nullptr);
            }
            // Needed here because valueTreePropertyChanged does not repaint for this property; the
            // same goes for the colour below.
            repaint();
            break;
        }

        case sendInitialisersItem:
            Arrangement::sendInitialisersOfScene (owner, owner.indexOf (s));
            break;

        case saveAsPresetItem:
            saveAsPreset (s);
            break;

        case colourItem:
            // Stored as hexadecimal ARGB, so opaque red becomes "ffff0000", which paintListBoxItem
            // turns back into a colour. The wider integer keeps a value with the top bit set from
            // being taken as negative.
            s.setProperty (SceneIds::colour, juce::String::toHexString ((juce::int64) colour.getARGB()), nullptr);
            repaint();
            break;

        case removeColourItem:
            s.setProperty (SceneIds::colour, juce::String(), nullptr);
            repaint();
            break;

        default:
            break;
    }
}

//==============================================================================
juce::ValueTree SceneListComponent::makePresetTree (const juce::ValueTree& scene)
{
    juce::ValueTree preset (PresetIds::PRESET);
    auto scenes = preset.getOrCreateChildWithName (PresetIds::SCENELIST, nullptr);
    auto devices = preset.getOrCreateChildWithName (PresetIds::DEVICELIST, nullptr);
    scenes.appendChild (scene.createCopy(), nullptr);

    juce::Array<juce::ValueTree> identifiers;
    // Searches the preset, which at this point holds nothing but the scene copy, so just the
    // devices this scene uses are found. Identifiers for devices 3, 3 and 7 give the ids 3 and 7.
    findAllChildrenOfType (preset, identifiers, ArrangementManagerIds::INPUTIDENTIFIER);

    juce::Array<int> ids;
    for (const auto& identifier : identifiers)
        ids.addIfNotAlreadyThere ((int) identifier[ArrangementManagerIds::deviceUniqueId]);

    // Without a device manager the preset is still made, with an empty device list.
    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
    {
        for (const auto& deviceTree : manager->getDeviceListTree())
        {
            if (! deviceTree.hasType (DeviceIds::DEVICE))
                continue;

            const int id = deviceTree[DeviceIds::deviceUniqueId];
            if (! ids.contains (id))
                continue;

            auto device = manager->getDeviceWithId (id);
            // Leaves out an entry that has no device object behind it, and a second entry with an
            // id the preset already holds.
            if (device == nullptr || devices.getChildWithProperty (DeviceIds::deviceUniqueId, id).isValid())
                continue;

            auto copy = deviceTree.createCopy();
            // Applied to the copy before it joins the preset, so the live device's tree keeps its
            // settings.
            device->clearConnectionSettings (copy);
            devices.appendChild (copy, nullptr);
        }
    }

    preset.setProperty (PresetIds::name, scene[SceneIds::title], nullptr);
    return preset;
}

void SceneListComponent::setPresetBuilderMaker (PresetBuilderMaker maker)
{
    presetBuilderMaker() = std::move (maker);
}

void SceneListComponent::saveAsPreset (const juce::ValueTree& scene)
{
    const auto preset = makePresetTree (scene);

    std::unique_ptr<juce::Component> builder;
    if (auto& maker = presetBuilderMaker())
        builder = maker (preset);
    // No maker set, or a maker that returns nothing: no dialog opens, and one already open stays.
    if (builder == nullptr)
        return;

    juce::DialogWindow::LaunchOptions options;
    // The launch options take over the builder, hence the release; from here the unique pointer is
    // empty.
    options.content.setOwned (builder.release());
    options.dialogTitle = "Create Preset";
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    // One preset dialog at a time for each list: an earlier one still open is deleted before the
    // new one is made.
    if (auto* previous = presetDialog.getComponent())
        delete previous;

    // The builder works on a copy of the scene: only the list that asked must remain.
    auto* window = ThemedDialogWindow::open (vorlet::PromptScope (this), options);
    presetDialog = window;
    if (window == nullptr)
        return;
    presetDialog = window;

    juce::Component::SafePointer<SceneListComponent> safe (this);
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create ([safe, window] (int)
    {
        // The list may be gone when this runs, hence the safe pointer. The comparison keeps the
        // late callback of a replaced dialog from clearing the pointer to its successor; the raw
        // window pointer is compared but not used to reach the window.
        if (safe != nullptr && safe->presetDialog.getComponent() == window)
            safe->presetDialog = nullptr;
    }));
}

//==============================================================================
juce::var SceneListComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // An empty description tells the list box not to start a drag.
    if (rows.isEmpty())
        return {};

    juce::Array<juce::var> description;
    // The tag lets isInterestedInDragSource recognise a scene drag, and the row after it is what
    // itemDropped moves. With several rows given, the first one counts.
    description.add (sceneDragTag);
    description.add (rows[0]);
    return description;
}

bool SceneListComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto& d = details.description;
    return d.isArray() && d.size() > 0 && d[0].toString() == sceneDragTag;
}

int SceneListComponent::rowAt (const SourceDetails& details) const
{
    // The drag position is relative to this component and the row lookup works in the list box's
    // coordinates. A point beside or below the rows gives -1, which moveScene refuses.
    const auto p = listBox.getLocalPoint (this, details.localPosition);
    return listBox.getRowContainingPosition (0, p.y);
}

void SceneListComponent::itemDragMove (const SourceDetails& details)
{
    // Scrolls while the pointer is within 50 pixels of an edge, at a speed of at most 2. It runs
    // before the row is looked up, because scrolling changes which row is under the pointer.
    if (auto* viewport = listBox.getViewport())
        viewport->autoScroll (details.localPosition.x, details.localPosition.y, 50, 2);

    dropTargetRow = rowAt (details);
    draggingOver = true;
    repaint();
}

void SceneListComponent::itemDragExit (const SourceDetails&)
{
    dropTargetRow = -1;
    repaint();
}

void SceneListComponent::itemDropped (const SourceDetails& details)
{
    const auto& d = details.description;
    // A description without a numeric row gives -1, so moveScene leaves the order alone.
    const int from = d.size() > 1 && (d[1].isInt() || d[1].isInt64() || d[1].isDouble()) ? (int) d[1] : -1;
    moveScene (arrangement, from, rowAt (details));

    draggingOver = false;
    listBox.updateContent();
    repaint();
}

// Moves the scene from row f to row t and corrects what refers to scenes by number: the scene
// switch outputs in the whole arrangement and the current scene's index.
void SceneListComponent::moveScene (juce::ValueTree arrangement, int f, int t)
{
    const int rows = arrangement.getNumChildren();

    // A stale description (its row gone meanwhile) must not renumber anything.
    if (! juce::isPositiveAndBelow (f, rows) || ! juce::isPositiveAndBelow (t, rows) || t == f)
        return;

    // Held by tree, because its index may change with the move; the new index is looked up
    // afterwards.
    const auto current = arrangement.getChild (arrangement[ArrangementIds::currentScene]);

    for (const auto& scene : arrangement)
    {
        for (const auto& output : scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST))
        {
            if (! output.hasType (SceneIds::MAPPINGOUTPUT))
                continue;

            for (auto sw : output)
            {
                if (! sw.hasType (ArrangementIds::SCENESWITCHOUTPUT))
                    continue;

                // Switch outputs count scenes from 1, rows count from 0, hence the n - 1. Moving
                // row 1 to row 3 turns target 2 into 4, 3 into 2 and 4 into 3, while 1 and 5 stay.
                // Moving row 3 to row 1 turns 4 into 2, 2 into 3 and 3 into 4.
                const int n = sw[ArrangementIds::sceneToSwitchTo];
                if (n - 1 == f)
                    sw.setProperty (ArrangementIds::sceneToSwitchTo, t + 1, nullptr);
                else if (f < t && f < n - 1 && n - 1 <= t)
                    sw.setProperty (ArrangementIds::sceneToSwitchTo, n - 1, nullptr);
                else if (f > t && t <= n - 1 && n - 1 < f)
                    sw.setProperty (ArrangementIds::sceneToSwitchTo, n + 1, nullptr);
            }
        }
    }

    arrangement.moveChild (f, t, nullptr);

    if (current.isValid())
        arrangement.setProperty (ArrangementIds::currentScene, arrangement.indexOf (current), nullptr);
}

//==============================================================================
void SceneListComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == SceneIds::title || property == SceneIds::isGlobal || property == SceneIds::ignoreGlobalScenes)
        repaint();
    else if (property == ArrangementIds::currentScene)
        postMessage (new ArrangementListBoxUpdateMessage (&ArrangementIds::currentScene));
}

void SceneListComponent::handleMessage (const juce::Message& message)
{
    if (auto* update = dynamic_cast<const ArrangementListBoxUpdateMessage*> (&message))
    {
        if (update->property != nullptr && *update->property == ArrangementIds::currentScene)
        {
            // Scrolls the row into view, unlike the other callers: the switch may have come from
            // elsewhere, to a row out of sight.
            selectCurrentScene (true);
            listBox.updateContent();
            repaint();
        }
    }
}

void SceneListComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // The listener hears the whole subtree, but a new scene alone changes the number of rows.
    if (child.hasType (SceneIds::SCENE))
        listBox.updateContent();

    listBox.repaint();
}

void SceneListComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (! child.hasType (SceneIds::SCENE))
        return;

    // Read before updateContent, which drops a selection beyond the new last row. The count is
    // already the reduced one: with four scenes and row 3 selected, one removal leaves 3 rows, r
    // equals 3, and row 2 becomes current. With no rows left nothing is made current.
    const int last = listBox.getLastRowSelected();
    const int r = listBox.isRowSelected (last) ? last : -1;
    const int rows = getNumRows();

    if (r == rows && rows > 0)
        currentArrangementObject().setCurrentActiveScene (r - 1);

    listBox.updateContent();
    repaint();
}

void SceneListComponent::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    // The list box keeps its selection by row number, so after a move it is set again from the
    // arrangement's current index.
    selectCurrentScene (false);
}
