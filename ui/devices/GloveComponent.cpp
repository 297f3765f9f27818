/*
 * Keeps a glove's tile current by two routes and carries out its clicks. A timer polls direction,
 * posture and packet rate, while status callbacks bring battery values to the meter and the
 * tooltip. The connection button chooses between disconnecting, a menu and connecting by the
 * glove's state and the modifiers of the press. Menu answers arrive later, through scopes bound to
 * the tile and its device tree. The file also holds the two view hooks, which stay empty until
 * other code assigns them.
 */
#include "ui/devices/GloveComponent.h"
#include "ui/devices/GloveInspectorComponent.h"
#include "ui/devices/GloveViewHooks.h"

#include "devices/DeviceManager.h"
#include "devices/PointingDirections.h"
#include "gloves/Glove.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/HelpTextManager.h"

#include <cmath>

namespace
{
    /** A version text cut before its first "(" and trimmed: "v1.3.2 (build 7)" gives "v1.3.2". */
    juce::String shortVersion (const juce::String& text)
    {
        // A text without a bracket is kept whole.
        return text.upToFirstOccurrenceOf ("(", false, false).trim();
    }

    void setUpLabel (BoldLabel& label, const juce::String& description)
    {
        label.setFont (juce::Font (11.0f));
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setDescription (description);
    }
}

namespace GloveViewHooks
{
    // Callers must test a hook before use, since calling an empty std::function throws. The health
    // check hook returns a raw pointer, and its caller takes over ownership.
    std::function<void (Glove&)> saveBatteryReport;
    std::function<juce::Component* (Glove&)> createHealthCheckComponent;
}

const char* const GloveComponent::trainingText = "Training...";

GloveComponent::GloveComponent (Glove& g)
    : DeviceComponent (g, true, true),
      glove (g)
{
    setUpLabel (postureLabel, "Current Posture");
    setUpLabel (directionLabel, "Current Direction");
    addAndMakeVisible (postureLabel);
    addAndMakeVisible (directionLabel);

    batteryMeter.onPopupClick = [this] (const juce::MouseEvent&) { showBatteryMenu(); };

    // The button shares the glove's own connection value, so a change of state reaches it without
    // a callback in this class.
    connectionStateButton.state.referTo (glove.getConnectionStateValue());
    connectionStateButton.addMouseListener (&pressModifiers, false);
    connectionStateButton.onClick = [this] { connectionButtonClicked (pressModifiers.mods); };

    // When an update should be offered is not settled: the button stays hidden.
    firmwareUpdateButton.roundBackground = true;
    firmwareUpdateButton.backgroundColourOverride = getThemeColour (45);
    firmwareUpdateButton.setToggleState (true, juce::dontSendNotification);
    firmwareUpdateButton.setTooltip (HelpTextManager::getHelpText (32));
    firmwareUpdateButton.onClick = [this] { glove.showFirmwareUpdater(); };
    addChildComponent (firmwareUpdateButton);

    // Listening and polling start last, because their callbacks write to the labels and the meter
    // prepared above.
    glove.addStatusListener (this);
    startTimer (100);
}

GloveComponent::~GloveComponent()
{
    // The glove lives on after the tile and would otherwise keep calling a deleted listener.
    glove.removeStatusListener (this);
    stopTimer();
    // The button belongs to the base class and is destroyed after this class's members, so it must
    // let go of pressModifiers first.
    connectionStateButton.removeMouseListener (&pressModifiers);
}

InspectorComponent* GloveComponent::createInspector()
{
    return new GloveInspectorComponent (glove);
}

void GloveComponent::layOutContent (juce::Rectangle<int>& footer)
{
    // The left half is cut off the footer first and the remainder goes to the direction: a width
    // of 101 splits into 50 and 51.
    postureLabel.setBounds (footer.removeFromLeft (footer.getWidth() / 2));
    directionLabel.setBounds (footer);
}

void GloveComponent::layOutExtraControls (juce::Rectangle<int>& column)
{
    // The button is a square as large as the shorter side allows, at the column's left edge. Only
    // its height is taken from the column, which the caller goes on using.
    const int side = juce::jmin (column.getWidth(), column.getHeight());
    firmwareUpdateButton.setBounds (column.removeFromTop (side).withWidth (side));
}

std::optional<juce::String> GloveComponent::displayNameOfInput (const Device& device, const juce::String& identifier)
{
    // The snapshot is held in a local so that it stays alive while the input found in it is read.
    const auto snapshot = device.getInputSnapshot();
    if (auto* input = snapshot.find (identifier))
        return input->getListName();

    return {};
}

void GloveComponent::timerCallback()
{
    const int direction = glove.getCurrentDirection();
    // A direction outside the known range, or one the glove has no input for, leaves the label's
    // last text in place.
    if (direction >= 0 && direction < PointingDirections::numDirections)
        if (auto name = displayNameOfInput (glove, PointingDirections::getDirectionName (direction)))
            directionLabel.setText (*name, juce::dontSendNotification);

    // Training is tested first, so it hides any posture reported meanwhile. Posture indices count
    // from 0 but input identifiers from 1: posture 0 is looked up as "Posture1". If there is no
    // such input the label keeps its text.
    const int posture = glove.getCurrentPosture();
    if (glove.getPostureClassifier().isTraining())
        postureLabel.setText (trainingText, juce::dontSendNotification);
    else if (posture == -1)
        postureLabel.setText ("No Posture", juce::dontSendNotification);
    else if (auto name = displayNameOfInput (glove, "Posture" + juce::String (posture + 1)))
        postureLabel.setText (*name, juce::dontSendNotification);

    // The glove reports no radio strength: its orientation packets against the rate it
    // should send stand for it.
    float strength = 0.0f;
    // Strength stays 0 in any other state, without a stream, or when no rate is expected, which
    // also avoids dividing by zero. A rate of 75 against an expected 100 gives 0.75, and 120 is
    // capped at 1.
    if (glove.getConnectionState() == Glove::networkConnected || glove.getConnectionState() == Glove::usbConnected)
        if (auto stream = glove.getOrientationStream())
            if (stream->getExpectedRate() > 0.0f)
                strength = juce::jlimit (0.0f, 1.0f, stream->getRate() / stream->getExpectedRate());
    signalStrength.setSignalStrength (strength);
}

juce::String GloveComponent::buildTooltip()
{
    auto& info = glove.getDeviceVersions (false);   // cached: never waits for the glove
    return "Device Id: " + deviceTree["DeviceUniqueId"].toString() + "\n"
         + "Serial Number: " + info.serialNumber + "\n"
         + "Hardware: " + shortVersion (info.hardwareVersion) + "\n"
         + "Firmware: " + shortVersion (info.firmwareVersion);
}

void GloveComponent::deviceStatusChanged (int, const juce::Identifier& status, const juce::var& value)
{
    if (status == GloveStatusIds::batteryPercentage)
    {
        const auto level = (float) value;
        if (std::isnan (level))
            return;   // no reading: the meter and tooltip stay as they are

        if (level != batteryMeter.level)
        {
            batteryMeter.level = juce::jlimit (0.0f, 1.0f, level);
            batteryMeter.updateTooltip();
            batteryMeter.repaint();
        }

        // Rebuilt with every valid percentage, even an unchanged one, so version texts cached
        // since the last reading get in.
        setTooltip (buildTooltip());
    }
    else if (status == GloveStatusIds::batteryMinutesRemaining)
    {
        batteryMeter.minutesRemaining = (float) value;
    }
    else if (status == GloveStatusIds::batteryIsCharging)
    {
        batteryMeter.isCharging = (bool) value;
        batteryMeter.updateTooltip();
        batteryMeter.repaint();
    }
}

void GloveComponent::connectionButtonClicked (const juce::ModifierKeys& mods)
{
    // Any state but 0 is ended by the click. This test comes before the one for a popup click, so
    // the menu is offered only while the state is 0.
    if (glove.getConnectionState() != 0)
    {
        glove.disconnect();
        return;
    }

    if (isPopupClick (mods))
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Open connection window");
        // The tile goes with its device: a removal or a load meanwhile cancels the menu.
        ShownProject::promptScope (ShownProject::Part::project, this, deviceTree).showMenuAsync (menu, [this] (int chosen)
        {
            // Any other answer leaves the glove as it was, its serial number included.
            if (chosen != 1)
                return;

            // The serial number has to be cleared before connect is called, or the attempt would
            // still start with the old one in the tree. The null undo manager keeps this change
            // out of the undo history.
            deviceTree.setProperty ("SerialNumber", juce::String(), nullptr);
            glove.connect (false);
        });
        return;
    }

    glove.connect (false);
}

void GloveComponent::showBatteryMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save battery report");
    ShownProject::promptScope (ShownProject::Part::project, this, deviceTree).showMenuAsync (menu, [this] (int chosen)
    {
        // Run from its own message, so the report's file chooser opens outside every mouse
        // handler of the tile.
        if (chosen == 1)
            saveBatteryReport();
    });
}

void GloveComponent::saveBatteryReport()
{
    // Tested ahead of the hook, so the report action is not called from here with an empty
    // history.
    if (glove.getBatteryHistory().empty())
    {
        vorlet::UserPrompts::get().showMessageAsync ("Battery Report",
            "There has not been any battery information received, so no report can be produced");
        return;
    }

    // The hook is looked up at each call, so one assigned after the tile was built is still used.
    if (GloveViewHooks::saveBatteryReport)
        GloveViewHooks::saveBatteryReport (glove);
    else
        vorlet::UserPrompts::get().showMessageAsync ("Battery Report", "Battery reports are not available in this version");
}
