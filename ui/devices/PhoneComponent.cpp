/*
 * Connects a phone device to its tile and its inspector page. Both bind their labels and fields to
 * properties of the same device tree, so a phone picked in the inspector's combo box also renames
 * the tile without a direct call between them. The combo box refreshes its text and colour
 * whenever the phone or the discoverer reports a change. Live inputs reach the inspector by name,
 * and its three receive methods turn the name into a panel and an index.
 */
#include "ui/devices/PhoneComponent.h"
#include "ui/devices/PhonePanelComponents.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"

#include "devices/drivers/PhoneController.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemedDialogWindow.h"

#include <cmath>

namespace
{
    // Shared by the tile and the inspector: both must use the same property names to see each
    // other's changes.
    const juce::Identifier connectedPhoneName { "ConnectedPhoneName" };
    const juce::Identifier connectedPhoneDeviceId { "ConnectedPhoneDeviceId" };
}

//==============================================================================
PhoneComponent::PhoneComponent (PhoneController& p)
    : DeviceComponent (p, true, false),
      phone (p)
{
    phoneNameLabel.setJustificationType (juce::Justification::centred);
    // The label shares the property's value, so a later pick or rename shows up without further
    // code.
    phoneNameLabel.getTextValue().referTo (deviceTree.getPropertyAsValue (connectedPhoneName, nullptr));
    addAndMakeVisible (phoneNameLabel);

    connectionStateButton.state.referTo (phone.getConnectedValue());
    connectionStateButton.addMouseListener (&pressModifiers, false);
    connectionStateButton.onClick = [this] { connectionButtonClicked (pressModifiers.mods); };

    startTimer (100);
}

PhoneComponent::~PhoneComponent()
{
    stopTimer();
    // pressModifiers is a member of this class and is destroyed before the base class, so the
    // button must let go of it here.
    connectionStateButton.removeMouseListener (&pressModifiers);
}

InspectorComponent* PhoneComponent::createInspector()
{
    return new PhoneInspectorComponent (phone);
}

void PhoneComponent::layOutContent (juce::Rectangle<int>& footer)
{
    // Takes at most 20 from the bottom of the footer, which is passed by reference and shrinks for
    // whoever uses it next.
    phoneNameLabel.setBounds (footer.removeFromBottom (juce::jmin (footer.getHeight(), 20)));
}

void PhoneComponent::timerCallback()
{
    // The app sends its orientation 100 times a second: that rate is full strength.
    signalStrength.setSignalStrength (juce::jlimit (0.0f, 1.0f, phone.getRateIndicator().getTotalRate() / 100.0f));
}

// The order of the cases matters: a connected phone is disconnected by any click, even a popup
// click, and the menu is reached only while disconnected.
void PhoneComponent::connectionButtonClicked (const juce::ModifierKeys& mods)
{
    if ((bool) phone.getConnectedValue().getValue())
    {
        phone.disconnectByUser();   // the device's own lock guards its bound id
        return;
    }

    if (isPopupClick (mods))
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Open connection window");
        // The tile goes with its device: a removal or a load meanwhile cancels the menu.
        ShownProject::promptScope (ShownProject::Part::project, this).showMenuAsync (menu, [this] (int chosen)
        {
            if (chosen == 1)
                phone.connect (true);
        });
        return;
    }

    // Passes true, as the menu's "Open connection window" does, when no phone is bound yet; with a
    // bound phone it passes false.
    phone.connect (phone.getBoundPhoneId().isEmpty());
}

//==============================================================================
PhoneSelectorComboBox::PhoneSelectorComboBox (PhoneController& p, DiscoveredDeviceManager* d)
    : phone (p), discoverer (d)
{
    addListener (this);
    phone.addChangeListener (this);
    // The discoverer may be null, so each use of it is guarded; the box then offers an empty list.
    if (discoverer != nullptr)
        discoverer->addChangeListener (this);
    setJustificationType (juce::Justification::centredRight);
}

PhoneSelectorComboBox::~PhoneSelectorComboBox()
{
    if (discoverer != nullptr)
        discoverer->removeChangeListener (this);
    phone.removeChangeListener (this);
    removeListener (this);
}

// Rebuilds the list at each opening. Clearing without notification keeps comboBoxChanged from
// treating the emptied box as a pick.
void PhoneSelectorComboBox::showPopup()
{
    clear (juce::dontSendNotification);
    notFound = false;
    setColour (juce::ComboBox::textColourId, getThemeColour (41, 20));

    // The shared pointers keep the listed devices alive while the popup is open, so a pick still
    // finds its entry after the discoverer's own list has changed.
    phones = discoverer != nullptr ? discoverer->getDevices ({}, DiscoveredDevice::any)
                                   : std::vector<std::shared_ptr<DiscoveredDevice>>();
    for (size_t i = 0; i < phones.size(); ++i)
        addItem (phones[i]->name, (int) i + 1);

    juce::ComboBox::showPopup();
}

void PhoneSelectorComboBox::choose (int index)
{
    // The index is -1 when nothing is selected, which leaves the stored phone as it is.
    if (index >= 0 && index < (int) phones.size())
    {
        nameValue = phones[(size_t) index]->name;
        identifierValue = phones[(size_t) index]->identifier;
    }
    // Calls resized() for its refresh of text and colour, not for a new size.
    resized();
}

void PhoneSelectorComboBox::comboBoxChanged (juce::ComboBox*)
{
    choose (getSelectedItemIndex());
}

void PhoneSelectorComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

// Matches by identifier, not by name, so a renamed phone is still recognised. It counts as not
// found until a match turns up, which also covers a missing discoverer.
void PhoneSelectorComboBox::refreshShownPhone()
{
    const auto id = identifierValue.toString();
    notFound = true;

    if (discoverer != nullptr)
        for (auto& d : discoverer->getDevices ({}, DiscoveredDevice::udp))
            if (d->identifier == id)
            {
                identifierValue = d->identifier;
                if (nameValue.toString() != d->name)
                    nameValue = d->name;   // the phone now reports another name
                notFound = false;
                break;
            }

    // Must not notify: a notification would lead through comboBoxChanged and choose back to
    // resized and into this method again.
    setText (nameValue.toString(), juce::dontSendNotification);
    setColour (juce::ComboBox::textColourId, notFound ? juce::Colour (0xffff0000) : getThemeColour (41, 20));
}

void PhoneSelectorComboBox::resized()
{
    refreshShownPhone();
    juce::ComboBox::resized();
}

//==============================================================================
PhoneInspectorComponent::PhoneInspectorComponent (PhoneController& p)
    : InspectorComponent (p.getIconName()),
      DeviceInputMessageThreadReceiver (p),
      phone (p),
      phoneSelector (p, p.getDiscoverer())
{
    orientationPanel = addPanel<OrientationPanelComponent> (true);
    drumHitPanel = addPanel<DrumHitPanelComponent> (true, true, true, false);
    drumHitPanel->phoneStyle = true;
    padsPanel = addPanel<PhonePadsPanelComponent>();
    padsPanel->setTooltip (HelpTextManager::getHelpText (41));
    slidersPanel = addPanel<PhoneSlidersPanelComponent>();
    slidersPanel->setTooltip (HelpTextManager::getHelpText (42));
    buttonsPanel = addPanel<PhoneButtonsPanelComponent>();
    buttonsPanel->setTooltip (HelpTextManager::getHelpText (44));

    orientationPanel->setForwardsButton.onClick = [this] { phone.setForwards(); };

    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionInfo(); };
    addAndMakeVisible (connectionInfoButton);

    auto tree = phone.getValueTree();
    titleBox.getTextValue().referTo (tree.getPropertyAsValue ("UserDeviceName", nullptr));
    titleBox.setEditable (true, false, false);
    titleBox.setTooltip ("Device Name");
    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue ("Mute", nullptr));
    showPowerButton = true;
    addAndMakeVisible (powerButton);

    phoneSelector.nameValue.referTo (tree.getPropertyAsValue (connectedPhoneName, nullptr));
    phoneSelector.identifierValue.referTo (tree.getPropertyAsValue (connectedPhoneDeviceId, nullptr));
    phoneSelector.setTooltip (HelpTextManager::getHelpText (45));
    addAndMakeVisible (phoneSelector);

    deviceLabel.setText ("Device:", juce::dontSendNotification);
    deviceLabel.setTooltip (HelpTextManager::getHelpText (45));
    addAndMakeVisible (deviceLabel);

    // These names must equal the device's input names and fit the tests in the receive methods
    // below, which ignore any other name.
    for (int i = 1; i <= 6; ++i)   listenToInput ("Slider" + juce::String (i));
    for (int i = 1; i <= 4; ++i)   listenToInput ("Button" + juce::String (i));
    for (int i = 1; i <= 9; ++i)   listenToInput ("Pad" + juce::String (i));
    for (auto* id : { "Pitch", "Roll", "Yaw", "DrumHitLeft", "DrumHitRight", "WristFlickLeft", "WristFlickRight", "Slap" })
        listenToInput (id);

    // The sliders start from the inputs' current values.
    for (int i = 0; i < 6; ++i)
    {
        // Without this a slider would show its default until the phone next sends a value for it.
        // A negative index means the device has no such input.
        const int index = phone.getInputIndex ("Slider" + juce::String (i + 1));
        if (index >= 0)
            slidersPanel->values[(size_t) i] = phone.getInputs()[index]->value.load();
    }

    // Comes after the panels are made, since the receive methods use them without a null check.
    startReplayTimer (41);
}

PhoneInspectorComponent::~PhoneInspectorComponent()
{
    // The SafePointer is null once the window has closed by itself, and deleting null does
    // nothing.
    delete connectionWindow.getComponent();
}

void PhoneInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    const int h = area.getHeight();
    // Never takes more than is left, so a narrow header gives empty bounds instead of negative
    // ones. With 300 x 30 the label starts at 10, the selector at 70, and the button is the 30 x
    // 30 square at the right end.
    auto take = [&area] (int n) { return area.removeFromLeft (juce::jmin (n, area.getWidth())); };

    take (10);
    deviceLabel.setBounds (take (60));
    phoneSelector.setBounds (take (100));
    connectionInfoButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), h)));
}

void PhoneInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto id = inputId.toString();
    if (id == "Pitch")
    {
        // jlimit would let NaN through, as comparisons with it are false; the bar keeps its last
        // value instead.
        if (! std::isnan (value))
        {
            orientationPanel->pitchBar.value = juce::jlimit (0.0f, 1.0f, value);
            orientationPanel->pitchBar.repaint();
        }
    }
    else if (id == "Roll")
    {
        orientationPanel->rollDial.value = value;
    }
    else if (id == "Yaw")
    {
        if (! std::isnan (value))
        {
            orientationPanel->yawBar.value = juce::jlimit (0.0f, 1.0f, value);
            orientationPanel->yawBar.repaint();
        }
    }
    else if (id.startsWith ("Slider"))
    {
        // The names count from 1 and the array from 0: "Slider3" gives 2. A name without a number
        // gives -1 and is dropped by the range check.
        const int i = id.getTrailingIntValue() - 1;
        if (juce::isPositiveAndBelow (i, 6))
        {
            slidersPanel->values[(size_t) i] = value;
            slidersPanel->repaint();
        }
    }
}

// The value is ignored, since the arrival itself is the event, and left and right share one
// display. The command is posted, so the panel handles it later from the message loop.
void PhoneInspectorComponent::eventReceived (const juce::Identifier& inputId, float)
{
    const auto id = inputId.toString();
    if (id == "DrumHitLeft" || id == "DrumHitRight")
        drumHitPanel->postCommandMessage (DrumHitPanelComponent::drumHit);
    else if (id == "WristFlickLeft" || id == "WristFlickRight")
        drumHitPanel->postCommandMessage (DrumHitPanelComponent::wristFlick);
    else if (id == "Slap")
        drumHitPanel->postCommandMessage (DrumHitPanelComponent::slap);
}

// A non-zero state counts as pressed. Names map to indices as for the sliders: "Button4" gives 3
// and "Pad9" gives 8.
void PhoneInspectorComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    const auto id = inputId.toString();
    if (id.startsWith ("Button"))
    {
        const int i = id.getTrailingIntValue() - 1;
        if (juce::isPositiveAndBelow (i, 4))
        {
            buttonsPanel->pressed[(size_t) i] = value != 0;
            buttonsPanel->repaint();
        }
    }
    else if (id.startsWith ("Pad"))
    {
        const int i = id.getTrailingIntValue() - 1;
        if (juce::isPositiveAndBelow (i, 9))
        {
            padsPanel->pads[(size_t) i] = value != 0;
            padsPanel->repaint();
        }
    }
}

void PhoneInspectorComponent::openConnectionInfo()
{
    // Closes the window of an earlier click first, so this inspector has at most one open.
    delete connectionWindow.getComponent();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Connection Info - " + phone.getValueTree()["UserDeviceName"].toString();
    // setOwned hands the component to the dialog, which deletes it when it closes.
    options.content.setOwned (new ConnectionAnalysisComponent (phone.getConnectionAnalyser()));
    // The analyser goes with the phone: the window closes with this inspector or once
    // the phone leaves its list.
    connectionWindow = ThemedDialogWindow::open (vorlet::PromptScope (this, phone.getValueTree()), options);
}
