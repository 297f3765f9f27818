/*
 * Shows an input combination tree as columns of rows, one column per device, and turns clicks,
 * keys and drops into edits of that tree. The tree is the single source of truth: after an edit
 * the box throws its columns away and builds new ones, so a row lives only until the next rebuild.
 * Inputs reach the tree through a drop, leave it through a key press, and are inverted or moved to
 * another device through a row's menu. A drag sets temporary marks on rows, columns and the box,
 * which go when the drag leaves or a rebuild replaces the columns. Rows report presses to the box,
 * which holds the selection as raw row pointers and draws its outlines.
 */
#include "ui/scene/InputCombinationComponent.h"

#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "model/ArrangementManager.h"
#include "model/InputCombination.h"
#include "model/InputIdentifier.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/DeviceInputDescription.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>

namespace iids = InputIdentifierIds;

namespace
{
    // Sent as a property change message on a scene node; no value is stored under this name here.
    const juce::Identifier sceneNotification { "SCENE" };

    // Null when there is no manager or no such device. Callers keep the returned shared pointer in
    // a local for as long as they use a DeviceInput pointer taken from the device.
    std::shared_ptr<Device> deviceWithId (int id)
    {
        auto* devices = DeviceManager::getInstanceWithoutCreating();
        return devices != nullptr ? devices->getDeviceWithId (id) : nullptr;
    }

    // An invalid tree when there is no manager; it has no children, so loops over it simply do
    // nothing.
    juce::ValueTree deviceList()
    {
        auto* devices = DeviceManager::getInstanceWithoutCreating();
        return devices != nullptr ? devices->getDeviceListTree() : juce::ValueTree();
    }

    // Callers test the result with isValid() to tell whether the device still belongs to the
    // project.
    juce::ValueTree deviceTree (int id)
    {
        return DeviceManager::findDeviceTree (deviceList(), id);
    }

    /** The device's input of that identifier text, or null. */
    DeviceInput* findInput (Device& device, const juce::String& inputId)
    {
        // An empty id is answered here, before it is parsed into an identifier and looked up.
        if (inputId.isEmpty())
            return nullptr;
        return device.getInput (device.findFirstInputIndex (identifierFromText (inputId)));
    }

    // Kinds 1, 2 and 3 give theme colours 48, 47 and 46. The row strip and the hint lines both use
    // this, so a kind looks the same in both.
    juce::Colour kindColour (int kind)
    {
        return getThemeColour (49 - kind);
    }

    bool isLight()   { return currentUITheme == 1; }
}

//==============================================================================
DeviceInputComponent::DeviceInputComponent (InputCombinationComponent& o, const juce::ValueTree& t)
    : owner (o), inputIdentifier (t)
{
}

DeviceInputComponent::~DeviceInputComponent() = default;

int DeviceInputComponent::getDeviceUniqueId() const   { return (int) inputIdentifier[iids::deviceUniqueId]; }
int DeviceInputComponent::getInputKind() const        { return (int) inputIdentifier[iids::inputType]; }

// Looks the input up on the live device each time, so a renamed or vanished input shows correctly
// at the next paint without any cached text to update.
juce::String DeviceInputComponent::getDisplayText() const
{
    const auto inputId = inputIdentifier[iids::inputId].toString();
    juce::String text;

    auto device = deviceWithId (getDeviceUniqueId());
    auto* input = device != nullptr ? findInput (*device, inputId) : nullptr;

    // A missing device and a missing input end in the same error text, which carries the stored
    // id. An input without a display name falls back to its identifier.
    if (input != nullptr)
        text = input->displayName.isNotEmpty() ? input->displayName : input->identifier.toString();
    else
        text = "Error: " + inputId;

    // The error text gets no "Not " prefix, even when the identifier is stored as inverted.
    if ((bool) inputIdentifier[iids::inverted] && ! text.startsWith ("Error"))
        text = "Not " + text;

    return text;
}

void DeviceInputComponent::paint (juce::Graphics& g)
{
    const int kind = getInputKind();
    if (kind >= 1 && kind <= 3)
        g.setColour (kindColour (kind));
    // Fills the whole row in the kind's colour first. The body drawn over it starts at x = 2.5, so
    // just a 2.5 px strip of this colour stays visible at the left.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    auto body = isLight() ? getThemeColour (replacedMark ? 30 : 29) : getThemeColour (replacedMark ? 37 : 36);
    auto text = getThemeColour (41, 20);
    // Alpha 0x33 is 51 of 255, so the name of a row about to be replaced fades to 20 percent.
    if (replacedMark)
        text = text.withAlpha ((juce::uint8) 0x33);

    g.setColour (body);
    g.fillRoundedRectangle (2.5f, 0.0f, 98.5f, 20.0f, 6.0f);

    g.setColour (text);
    g.setFont (juce::Font (12.0f));
    g.drawText (getDisplayText(), juce::Rectangle<int> (5, 0, getWidth() - 10, getHeight()),
                juce::Justification::centred, true);
}

// Compares by input set rather than by input id, so another input of the same set on the same
// device also counts as replaced. It can set the mark but never clears it; clearDragMarks() does
// that.
bool DeviceInputComponent::markIfReplacedBy (int deviceUniqueId, int inputSetIndex, int kind)
{
    if (getDeviceUniqueId() == deviceUniqueId)
        if (auto device = deviceWithId (deviceUniqueId))
            if (auto* input = findInput (*device, inputIdentifier[iids::inputId].toString()))
                if (input->kind == kind && input->inputSetIndex == inputSetIndex)
                    setReplacedMark (true);

    return replacedMark;
}

void DeviceInputComponent::setReplacedMark (bool marked)
{
    // Repaints on a real change only, since a drag can set the same mark repeatedly.
    if (replacedMark != marked)
    {
        replacedMark = marked;
        repaint();
    }
}

void DeviceInputComponent::mouseDown (const juce::MouseEvent& e)
{
    auto& selection = owner.getSelection();

    // A press on a selected row deselects it, with or without Shift. On an unselected row, Shift
    // extends the selection and a plain press replaces it.
    if (selection.isSelected (this))
        selection.deselect (this);
    else if (e.mods.isShiftDown())
        selection.addToSelection (this);
    else
        selection.selectOnly (this);

    // The owner may have left the screen while the press was delivered (a scene switch).
    if (owner.isShowing())
        owner.grabKeyboardFocus();
    // The selection outlines are drawn by the box over its children, so the box has to repaint,
    // not this row.
    owner.repaint();

    // Must stay the last step: the repair behind the menu can make the box rebuild, which deletes
    // this row.
    if (SelectableComponent::isPopupClick (e.mods))
        showMenu();
}

void DeviceInputComponent::showMenu()
{
    // The missing device comes first and applies to every kind of input; inverting is offered for
    // qualifiers only, once the device is known to exist.
    if (! deviceTree (getDeviceUniqueId()).isValid())
    {
        repairFromMissingDevice();
        return;
    }

    if (getInputKind() != InputKind::qualifier)
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Invert");

    // The row goes with its page when the scene or arrangement changes meanwhile: the
    // scope then answers "dismissed" and nothing of the row is touched.
    const auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, inputIdentifier);
    if (scope.showMenu (menu) == 1)
    {
        // Toggles the stored flag without undo. The box rebuilds only on its own notification, so
        // this property change leaves the columns standing and the row repaints itself.
        inputIdentifier.setProperty (iids::inverted, ! (bool) inputIdentifier[iids::inverted], nullptr);
        repaint();
    }
}

// Moves this input to a device chosen from a menu, then offers the same move for the other inputs
// that still name the missing device. Everything after the menu works on local tree handles,
// because the row may be deleted on the way.
void DeviceInputComponent::repairFromMissingDevice()
{
    const auto list = deviceList();
    const auto inputId = inputIdentifier[iids::inputId].toString();

    juce::PopupMenu menu;
    if (list.getNumChildren() > 0)
    {
        menu.addSectionHeader ("Assign To...");
        for (const auto& node : list)
        {
            const int id = (int) node[DeviceIds::deviceUniqueId];
            // The device id doubles as the menu item id, so the menu's result is the new device id
            // and 0 is left to mean dismissed. A device without an input of this id is listed but
            // disabled.
            if (auto device = deviceWithId (id))
                menu.addItem (id, node[DeviceIds::userDeviceName].toString(), findInput (*device, inputId) != nullptr, false);
        }
    }
    else
    {
        menu.addSectionHeader ("No Devices To Assign To");
    }

    const auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, inputIdentifier);
    const int chosen = scope.showMenu (menu);
    if (chosen == 0)
        return;

    // The row and even the box may go while the question below is up: keep what is needed.
    auto identifier = inputIdentifier;
    // Read before the property is overwritten: getDeviceUniqueId() looks into the same tree node
    // and would return the new id afterwards.
    const int oldId = getDeviceUniqueId();
    identifier.setProperty (iids::deviceUniqueId, chosen, nullptr);

    juce::Array<juce::ValueTree> broken;
    if (auto* arrangements = ArrangementManager::getInstanceWithoutCreating())
    {
        juce::Array<juce::ValueTree> all;
        findAllChildrenOfType (arrangements->getValueTree(), all, iids::INPUTIDENTIFIER);
        // This input already carries the new id, so it is not counted among the others. With three
        // inputs on the lost device, the question speaks of two.
        for (auto& node : all)
            if ((int) node[iids::deviceUniqueId] == oldId)
                broken.add (node);
    }

    auto combination = identifier.getParent();

    // Declining leaves the others broken but keeps the change already made to this input, and the
    // combination is still notified below.
    if (! broken.isEmpty())
    {
        const auto question = "There are " + juce::String (broken.size())
                              + " other broken inputs in the project that came from the same missing device, "
                                "assign these to this new device also?";

        // About the inputs counted now: a load or a switch meanwhile cancels it.
        if (ShownProject::promptScope (ShownProject::Part::scene, nullptr, identifier).askOkCancel ("Update Other Inputs", question))
        {
            for (auto& node : broken)
                node.setProperty (iids::deviceUniqueId, chosen, nullptr);

            // Two levels above the combination. An invalid parent yields an invalid tree, which
            // the check then skips.
            auto scene = combination.getParent().getParent();
            if (scene.isValid())
                scene.sendPropertyChangeMessage (sceneNotification);
        }
    }

    // Setting the device id does not rebuild the box, so this message asks for it. The rebuild
    // deletes this row, so no member may be used after it.
    if (combination.hasType (InputCombinationIds::INPUTCOMBINATION))
        combination.sendPropertyChangeMessage (InputCombinationIds::INPUTCOMBINATION);
}

//==============================================================================
DeviceInputCombinationComponent::DeviceInputCombinationComponent (InputCombinationComponent& o,
                                                                  const juce::ValueTree& c, int id)
    : owner (o), combination (c), deviceUniqueId (id)
{
    auto node = deviceTree (id);
    // The Value is bound to the device node, so a rename reaches valueChanged(). Without a device
    // node it stays unbound and the name is empty.
    if (node.isValid())
        deviceName.referTo (node.getPropertyAsValue (DeviceIds::userDeviceName, nullptr));
    deviceName.addListener (this);
}

DeviceInputCombinationComponent::~DeviceInputCombinationComponent()
{
    deviceName.removeListener (this);
}

// Takes ownership. Rows appear in the order they are added, and the caller lays them out with
// resized() afterwards.
void DeviceInputCombinationComponent::addRow (std::unique_ptr<DeviceInputComponent> row)
{
    addAndMakeVisible (*row);
    rows.add (row.release());
}

void DeviceInputCombinationComponent::paint (juce::Graphics& g)
{
    // Without a live device the header stays blank; the rows below still show their error texts.
    auto device = deviceWithId (deviceUniqueId);
    if (device == nullptr)
        return;

    const auto colour = getThemeColour (41, 20);
    // The icon takes up to 40 px and the name 20 px below it, which makes the 60 px header. In a
    // column 100 px wide the icon starts at x = 30.
    const int s = juce::jmin (getHeight(), 40);

    if (auto icon = pexa::Icons::getInstance()->getIcon (device->getIconName(), colour))
        icon->drawWithin (g, juce::Rectangle<int> ((getWidth() - s) / 2, 0, s, s).toFloat(),
                          juce::RectanglePlacement::centred, 1.0f);

    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (deviceName.toString(), juce::Rectangle<int> (0, s, getWidth(), juce::jmin (getHeight() - s, 20)),
                juce::Justification::centred, true);
}

void DeviceInputCombinationComponent::paintOverChildren (juce::Graphics& g)
{
    if (! placeholderShown || rows.isEmpty())
        return;

    // Placed relative to the last row: a row at y = 65 puts the dashed place at y = 90, 20 px high
    // and 1 px in from each side.
    const auto last = rows.getLast()->getBounds();
    InputCombinationComponent::drawDropPlaceholder (g, juce::Rectangle<int> (last.getX() + 1, last.getY() + 25,
                                                                             juce::jmax (last.getWidth() - 2, 0),
                                                                             last.getHeight()).toFloat());
}

void DeviceInputCombinationComponent::resized()
{
    // Rows start 5 px below the header and are 23 px apart, a 20 px row and a 3 px gap: y = 65,
    // 88, 111.
    int y = 65;
    for (auto* row : rows)
    {
        row->setBounds (0, y, getWidth(), 20);
        y += 23;
    }
}

void DeviceInputCombinationComponent::valueChanged (juce::Value&)
{
    repaint();
    resized();
}

//==============================================================================
InputCombinationComponent::InputCombinationComponent (juce::Array<int> kinds)
    : acceptedKinds (std::move (kinds))
{
    setWantsKeyboardFocus (true);
    setTooltip (HelpTextManager::getHelpText (47));
}

InputCombinationComponent::~InputCombinationComponent()
{
    // Ends the notifications first, then empties the selection while the rows it points to still
    // exist.
    combination.removeListener (this);
    selection.deselectAll();
}

// The listener is taken off before the handle is pointed at another tree and put back afterwards,
// so only the combination on show can trigger a rebuild.
void InputCombinationComponent::setInputCombination (const juce::ValueTree& c)
{
    combination.removeListener (this);
    combination = c;
    combination.addListener (this);
    rebuildColumns();
}

int InputCombinationComponent::widthForColumns (int n) noexcept
{
    // Each column takes 100 px and a 5 px gap, plus 5 px at both edges. Up to two columns stay at
    // the minimum of 250; three give 325.
    return juce::jmax (105 * n + 10, 250);
}

void InputCombinationComponent::rebuildColumns()
{
    // Must come before the columns go: the selection holds raw pointers to rows that the columns
    // own.
    selection.deselectAll();
    for (auto& column : columns)
        removeChildComponent (column.get());
    columns.clear();

    if (combination.isValid())
    {
        // Device ids in order of first appearance. Inputs of devices 7, 3, 7 give a column for 7
        // with two rows and a column for 3 with one.
        juce::Array<int> deviceIds;
        for (const auto& child : combination)
            if (child.hasType (iids::INPUTIDENTIFIER))
                deviceIds.addIfNotAlreadyThere ((int) child[iids::deviceUniqueId]);

        for (const int id : deviceIds)
        {
            auto column = std::make_shared<DeviceInputCombinationComponent> (*this, combination, id);
            for (const auto& child : combination)
                if (child.hasType (iids::INPUTIDENTIFIER) && (int) child[iids::deviceUniqueId] == id)
                    column->addRow (std::make_unique<DeviceInputComponent> (*this, child));

            column->resized();
            column->repaint();
            addAndMakeVisible (*column);
            columns.push_back (std::move (column));
        }

        // A total order (type descending, a "Hand" before none, "Hand" ascending, then
        // first appearance), so that the sort is well defined whatever the devices carry.
        struct Key { juce::String type; bool hasHand; int hand; };
        auto keyOf = [] (const DeviceInputCombinationComponent& c)
        {
            // A device that has left the project gives an invalid node, hence an empty type and no
            // hand, which sorts its column behind those with a type.
            auto node = deviceTree (c.getDeviceUniqueId());
            return Key { node[DeviceIds::deviceType].toString(), node.hasProperty (DeviceIds::hand), (int) node[DeviceIds::hand] };
        };

        std::stable_sort (columns.begin(), columns.end(), [&] (const auto& a, const auto& b)
        {
            const auto ka = keyOf (*a), kb = keyOf (*b);
            if (ka.type != kb.type)
                return ka.type.compare (kb.type) > 0;
            if (ka.hasHand != kb.hasHand)
                return ka.hasHand;
            if (ka.hasHand)
                return ka.hand < kb.hand;
            // Equal keys count as equivalent, and the stable sort then keeps their order of first
            // appearance.
            return false;
        });
    }

    setSize (widthForColumns ((int) columns.size()), getHeight());
    repaint();
    // Called explicitly because setSize() does not lay out when the size is unchanged, for
    // instance going from one column to two, both 250 px wide.
    resized();
}

void InputCombinationComponent::resized()
{
    auto area = getLocalBounds().reduced (5);
    area.removeFromTop (5);

    // Columns start at x = 5, 110, 215 and at y = 10, in the sorted order of the vector.
    for (auto& column : columns)
    {
        column->setBounds (area.removeFromLeft (100));
        area.removeFromLeft (5);
    }
}

void InputCombinationComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on the bare box clears the selection; rows handle their own presses.
    if (e.eventComponent != this)
        return;

    selection.deselectAll();
    repaint();
}

void InputCombinationComponent::paint (juce::Graphics& g)
{
    // The hint is for an empty box with no drag over it.
    if (! columns.empty() || hintHidden)
        return;

    auto area = getLocalBounds().reduced (55, 36);
    const auto text = getThemeColour (22, 40);
    g.setColour (text);
    g.setFont (juce::Font (12.0f));

    g.drawText ("Drop device inputs here", area.removeFromTop (16), juce::Justification::centred, true);
    area.removeFromTop (10);
    g.drawText ("Valid types:", area.removeFromTop (16), juce::Justification::centred, true);
    area.removeFromTop (10);

    // The kinds are listed in this fixed order, whatever their order in acceptedKinds; those not
    // accepted take no space.
    for (const int kind : { InputKind::event, InputKind::movement, InputKind::qualifier })
    {
        if (! acceptedKinds.contains (kind))
            continue;

        auto line = area.removeFromTop (16);
        g.setColour (kindColour (kind));
        g.fillRect (line.removeFromLeft (3));
        line.removeFromLeft (4);
        g.setColour (text);
        g.drawText (OSCInput::getInputTypeName (kind), line, juce::Justification::centredLeft, true);
        area.removeFromTop (6);
    }
}

juce::Rectangle<int> InputCombinationComponent::getNewColumnPlaceholderArea() const
{
    if (columns.empty())
        return { 5, 5, juce::jmin (getWidth() - 10, 100), juce::jmax (getHeight() - 10, 0) };
    // One column step to the right of the last one, which is where a further column would be laid
    // out: after a single column at x = 5, this is x = 110.
    return columns.back()->getBounds().translated (105, 0);
}

void InputCombinationComponent::paintOverChildren (juce::Graphics& g)
{
    if (newColumnPlaceholder)
        drawDropPlaceholder (g, getNewColumnPlaceholderArea().toFloat());

    g.setColour (juce::Colours::lightgrey);
    for (auto* row : selection)
        if (row != nullptr)
            g.drawRoundedRectangle (getLocalArea (row, row->getLocalBounds()).toFloat(), 6.0f, 1.0f);
}

void InputCombinationComponent::drawDropPlaceholder (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::Path outline;
    outline.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 6.0f, 1.0f);

    const float dashes[] = { 3.0f, 5.0f };
    juce::Path dashed;
    // Dashes of 3 px with gaps of 5 px. The stroke becomes a shape of its own, so it is filled
    // rather than stroked again.
    juce::PathStrokeType (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.fillPath (dashed);
}

bool InputCombinationComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::deleteKey && key.getKeyCode() != juce::KeyPress::backspaceKey)
        return false;

    const auto mods = key.getModifiers();
    // Delete with any of these modifiers is not consumed and stays available to other key
    // handlers.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // The nodes are collected before anything is removed. Removing a child triggers no rebuild
    // here, so the rebuild is called once, after all of them are gone.
    juce::Array<juce::ValueTree> doomed;
    for (auto* row : selection)
        if (row != nullptr)
            doomed.add (row->getInputIdentifier());

    for (auto& node : doomed)
        combination.removeChild (node, nullptr);

    rebuildColumns();
    return true;
}

//==============================================================================
bool InputCombinationComponent::isDeviceInputDescription (const juce::var& description)
{
    return DeviceInputDescription::isDeviceInputDescription (description);
}

bool InputCombinationComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return isDeviceInputDescription (details.description);
}

DeviceInputCombinationComponent* InputCombinationComponent::findColumn (int deviceUniqueId) const
{
    for (auto& column : columns)
        if (column->getDeviceUniqueId() == deviceUniqueId)
            return column.get();
    return nullptr;
}

// Previews the drop by marking the rows it would replace and showing a dashed place where the
// input would land. Nothing in the tree changes.
void InputCombinationComponent::itemDragEnter (const SourceDetails& details)
{
    const auto dropped = DeviceInputDescription::read (details.description);
    if (! dropped)
        return;

    const int device = dropped->deviceUniqueId, kind = dropped->kind, set = dropped->inputSetIndex;

    hintHidden = true;
    newColumnPlaceholder = false;

    if (columns.empty())
    {
        newColumnPlaceholder = true;
    }
    else
    {
        for (auto& column : columns)
        {
            for (auto* row : column->getRows())
            {
                const int rowKind = row->getInputKind();
                // An event displaces movements on any device, and events of the same device and
                // input set. A qualifier displaces only a qualifier of the same device and set. A
                // movement displaces each movement and event in the box.
                switch (kind)
                {
                    case InputKind::event:
                        if (rowKind == InputKind::movement)
                            row->setReplacedMark (true);
                        row->markIfReplacedBy (device, set, InputKind::event);
                        break;
                    case InputKind::qualifier:
                        if (column->getDeviceUniqueId() == device)
                            row->markIfReplacedBy (device, set, InputKind::qualifier);
                        break;
                    case InputKind::movement:
                        if (rowKind == InputKind::movement || rowKind == InputKind::event)
                            row->setReplacedMark (true);
                        break;
                    default:
                        break;
                }
            }

            if (column->getDeviceUniqueId() == device)
            {
                // Checked after all rows of the column are marked: when one of them would be
                // replaced, no extra place is shown below. Marks in other columns do not count.
                bool anyMarked = false;
                for (auto* row : column->getRows())
                    anyMarked = anyMarked || row->isMarkedAsReplaced();

                if (! anyMarked)
                {
                    column->placeholderShown = true;
                    column->repaint();
                }
            }
        }

        // A device without a column gets the dashed place of a new one, even if rows of other
        // devices are marked.
        if (findColumn (device) == nullptr)
            newColumnPlaceholder = true;
    }

    repaint();
}

void InputCombinationComponent::clearDragMarks()
{
    hintHidden = false;
    newColumnPlaceholder = false;

    for (auto& column : columns)
    {
        for (auto* row : column->getRows())
            row->setReplacedMark (false);
        if (column->placeholderShown)
        {
            column->placeholderShown = false;
            column->repaint();
        }
    }
}

void InputCombinationComponent::itemDragExit (const SourceDetails&)
{
    clearDragMarks();
    repaint();
}

juce::String InputCombinationComponent::getRefusalMessage() const
{
    // One accepted kind gives a single sentence; otherwise the kinds are listed one per line.
    if (acceptedKinds.size() == 1)
        return "This input combination box only allows " + OSCInput::getInputTypeName (acceptedKinds[0]) + " inputs";

    juce::String text ("Please only add the following input types to this input combination box: \n\n");
    for (const int kind : acceptedKinds)
        text << OSCInput::getInputTypeName (kind) << "\n";
    return text;
}

void InputCombinationComponent::itemDropped (const SourceDetails& details)
{
    const auto dropped = DeviceInputDescription::read (details.description);
    if (! dropped)
        return;

    hintHidden = false;
    newColumnPlaceholder = false;

    const int device = dropped->deviceUniqueId, kind = dropped->kind;
    const auto& inputId = dropped->inputId;

    // The device may have left the project during the drag; then nothing is added and no message
    // appears.
    if (deviceTree (device).isValid())
    {
        if (acceptedKinds.contains (kind))
            InputCombination::addDeviceInput (combination, device, inputId, kind);
        else
            vorlet::UserPrompts::get().showMessageAsync ("Vorlet", getRefusalMessage());
    }

    // Runs after a refusal too, because replacing the columns is what removes the marks left by
    // the drag.
    rebuildColumns();
}

void InputCombinationComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Reacts only to the combination's own notification. Changes such as an input's inverted flag
    // or device id also arrive here and are ignored.
    if (property == InputCombinationIds::INPUTCOMBINATION)
        rebuildColumns();
}

void InputCombinationComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // Covers inputs added from elsewhere, not just by a drop on this box.
    if (child.hasType (iids::INPUTIDENTIFIER))
        rebuildColumns();
}

//==============================================================================
InputCombinationViewport::InputCombinationViewport (juce::Array<int> kinds)
    : box (std::move (kinds))
{
    // A horizontal scroll bar when needed and no vertical one. The box is a member, so the
    // viewport is told not to delete it.
    setScrollBarsShown (false, true, false, true);
    setViewedComponent (&box, false);
    box.setVisible (true);
}

InputCombinationViewport::~InputCombinationViewport()
{
    // The box is destroyed before the Viewport base class, so it is detached while both still
    // exist.
    setViewedComponent (nullptr, false);
}

void InputCombinationViewport::resized()
{
    juce::Viewport::resized();
    // The width follows the number of columns, not the viewport, so surplus columns are reached by
    // scrolling. The box keeps this height when a rebuild changes its width.
    box.setBounds (0, 0, InputCombinationComponent::widthForColumns ((int) box.getColumns().size()), getHeight());
}
