/*
 * Builds a glove's inspector page and passes the glove's live inputs on to its panels. Continuous
 * values move the flex and orientation displays, events flash the drum hit panel, and qualifiers
 * set the button indicator and the direction. The page's buttons act on the same glove, mostly by
 * opening dialogs after checking that it qualifies. The connection and health check windows are
 * remembered, replaced when opened again and deleted with the page, while the sleep dialog is
 * handed to the dialog window manager.
 */
#include "ui/devices/GloveInspectorComponent.h"
#include "ui/devices/GlovePanelComponent.h"
#include "ui/devices/GloveViewHooks.h"
#include "ui/devices/PutGloveToSleepComponent.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"

#include "gloves/Glove.h"
#include "gloves/PexaGlove.h"
#include "ui/devices/posture/PosturePanelComponent.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "platform/UserPrompts.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemedDialogWindow.h"

#include <cmath>

namespace
{
    // The position in this list is the sensor index given to the glove panel, so "Little" is 0 and
    // "Thumb" is 7. It needs at least numFlexSensors entries, because the lookup loop runs to that
    // count.
    const char* const flexInputs[] = { "Little", "RingDistal", "RingProximal", "MiddleDistal",
                                       "MiddleProximal", "IndexDistal", "IndexProximal", "Thumb" };

    // The constructor subscribes to exactly these names. A new branch in one of the callbacks
    // below also needs its input here, or it is not asked for.
    const char* const listenedInputs[] = { "Little", "RingDistal", "RingProximal", "MiddleDistal", "MiddleProximal",
                                           "IndexDistal", "IndexProximal", "Thumb", "Pitch", "Roll", "Yaw", "DrumHit",
                                           "WristFlick", "Slap", "ButtonUp", "ButtonDown", "CurrentDirection" };
}

const char* const GloveInspectorComponent::healthCheckNeedsUsb =
    "To run a glove health check, your glove must be connected by USB";
const char* const GloveInspectorComponent::healthCheckNeedsUncalibratedGlove =
    "To run a glove health check, you must have an uncalibrated glove. Your glove currently has calibration "
    "applied in this project. To run a health check, open a new project and try again.";

GloveInspectorComponent::GloveInspectorComponent (Glove& g)
    : InspectorComponent (g.getGloveIconName()),
      DeviceInputMessageThreadReceiver (g),
      glove (g)
{
    auto tree = glove.getValueTree();
    // The title box and the power button are bound to the tree's properties themselves, so edits
    // and outside changes travel both ways without further code. The null undo manager keeps such
    // edits out of the undo history.
    titleBox.getTextValue().referTo (tree.getPropertyAsValue ("UserDeviceName", nullptr));
    titleBox.setEditable (true, false, false);
    titleBox.setTooltip ("Device Name");
    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue ("Mute", nullptr));
    showPowerButton = true;
    addAndMakeVisible (powerButton);

    // A tree without a "Hand" property counts as hand 0. The panel is shared between the member,
    // through which the callbacks reach it by its own type, and the page's list of panels.
    glovePanel = std::make_shared<GlovePanelComponent> (glove, (int) tree.getProperty ("Hand", 0));
    addChildComponent (*glovePanel);
    panels.push_back (glovePanel);

    orientationPanel = addPanel<OrientationPanelComponent> (true);
    drumHitPanel = addPanel<DrumHitPanelComponent> (true, true, true, false);

    posturePanel = std::make_shared<PosturePanelComponent> (glove.getPostureClassifier(), 9, "Posture");
    addChildComponent (*posturePanel);
    panels.push_back (posturePanel);

    orientationPanel->setForwardsButton.onClick = [this] { glove.setForwards(); };

    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionInfo(); };
    addAndMakeVisible (connectionInfoButton);

    healthCheckButton.setTooltip (HelpTextManager::getHelpText (46));
    healthCheckButton.onClick = [this] { openHealthCheck(); };
    addAndMakeVisible (healthCheckButton);

    // In other generations the button is never added to the page, so it stays unseen even though
    // layOutHeader still gives it bounds.
    if (glove.getGeneration() == 1)
    {
        sleepButton.setTooltip (HelpTextManager::getHelpText (43));
        sleepButton.onClick = [this] { openPutToSleep(); };
        addAndMakeVisible (sleepButton);
    }

    // Subscribing comes after the panels are made, because the callbacks use the panel pointers
    // without testing them for null.
    for (auto* id : listenedInputs)
        listenToInput (id);
    startReplayTimer (41);
}

GloveInspectorComponent::~GloveInspectorComponent()
{
    // Deleting a modal window ends its modal state; nothing calls back into this page.
    delete healthCheckWindow.getComponent();
    // The pointer is null if the window was never opened or has already closed, and deleting null
    // does nothing.
    delete connectionInfoWindow.getComponent();
}

// The dialog takes ownership of the content, so a caller must not delete it or hand the same
// component over twice.
juce::DialogWindow* GloveInspectorComponent::launch (const vorlet::PromptScope& scope, const juce::String& title,
                                                     juce::Component* content, bool resizable)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.content.setOwned (content);
    options.resizable = resizable;
    options.useNativeTitleBar = true;
    return ThemedDialogWindow::open (scope, options, 25, 32);
}

void GloveInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    const int h = area.getHeight();
    // Cuts from the right edge and never asks for more than is left, so in a narrow header the
    // later buttons shrink to nothing.
    auto take = [&area] (int amount) { return area.removeFromRight (juce::jmin (amount, area.getWidth())); };

    area.removeFromLeft (juce::jmin (5, area.getWidth()));
    // Keeps a strip of 2.4 header heights free on the left. In a header of 200 x 30 the first 77
    // px are set aside, and the buttons then start at 170, 135 and 100.
    area.removeFromLeft (juce::jmin ((int) (2.4f * (float) h), area.getWidth()));

    connectionInfoButton.setBounds (take (h));
    take (5);
    healthCheckButton.setBounds (take (h));
    take (5);
    sleepButton.setBounds (take (h));
}

void GloveInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    const auto id = inputId.toString();

    if (id == "Pitch")
    {
        // NaN is tested first because jlimit would let it through, both of its comparisons being
        // false. The bar then keeps its last value.
        if (! std::isnan (value))
            orientationPanel->pitchBar.value = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (id == "Yaw")
    {
        if (! std::isnan (value))
            orientationPanel->yawBar.value = juce::jlimit (0.0f, 1.0f, value);
    }
    else if (id == "Roll")
    {
        orientationPanel->rollDial.value = value;
    }
    else
    {
        // Names that are not orientation inputs are searched for among the flex sensors, and the
        // position found is the sensor index: "IndexDistal" sets sensor 5. An unknown name sets
        // nothing.
        for (int i = 0; i < GlovePanelComponent::numFlexSensors; ++i)
            if (id == flexInputs[i])
                glovePanel->setFlexValue (i, value);
    }

    // One repaint after the branches covers the bars and the dial, whose values are plain
    // assignments.
    orientationPanel->repaint();
}

// The value is ignored: the arrival of the event alone sets off the flash.
void GloveInspectorComponent::eventReceived (const juce::Identifier& inputId, float)
{
    const auto id = inputId.toString();
    if (id == "DrumHit")
        drumHitPanel->flash (DrumHitPanelComponent::drumHit);
    else if (id == "WristFlick")
        drumHitPanel->flash (DrumHitPanelComponent::wristFlick);
    else if (id == "Slap")
        drumHitPanel->flash (DrumHitPanelComponent::slap);
}

void GloveInspectorComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    // The indicator only mirrors the glove's button, so it is set without notification and its
    // listeners do not take the change for a click.
    if (inputId.toString() == "ButtonDown")
        glovePanel->gloveButtonIndicator.setToggleState (value != 0, juce::dontSendNotification);
}

void GloveInspectorComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex)
{
    if (inputId.toString() == "CurrentDirection")
        orientationPanel->setDirection (selectedIndex);
}

void GloveInspectorComponent::openConnectionInfo()
{
    // Closes an earlier window first, so the page has at most one, and the new title shows the
    // device's present name.
    delete connectionInfoWindow.getComponent();

    // The window acts on this inspector's glove: it closes with the inspector or once the
    // glove leaves its list.
    connectionInfoWindow = launch (vorlet::PromptScope (this, glove.getValueTree()),
                                   "Connection Info - " + glove.getValueTree()["UserDeviceName"].toString(),
                                   new ConnectionAnalysisComponent (glove.getConnectionAnalyser()), true);
}

void GloveInspectorComponent::openHealthCheck()
{
    auto& prompts = vorlet::UserPrompts::get();

    // USB is required as such: a glove connected over the network is turned away as well.
    if (glove.getConnectionState() != Glove::usbConnected)
    {
        prompts.showMessageAsync ("Glove Health Check", healthCheckNeedsUsb);
        return;
    }

    // Any non-empty text in this property counts as calibration; its contents are not examined.
    if (glove.getValueTree()["CalibrationParameters"].toString().isNotEmpty())
    {
        prompts.showMessageAsync ("Glove Health Check", healthCheckNeedsUncalibratedGlove);
        return;
    }

    auto* content = GloveViewHooks::createHealthCheckComponent ? GloveViewHooks::createHealthCheckComponent (glove)
                                                               : nullptr;
    // Covers both an unassigned hook and one that returned no component.
    if (content == nullptr)
    {
        prompts.showMessageAsync ("Glove Health Check", "The glove health check is not available in this version");
        return;
    }

    // The earlier window is closed only once the new content exists, so a refused or unavailable
    // check leaves it open.
    delete healthCheckWindow.getComponent();

    // The check acts on this inspector's glove, as the connection window does.
    healthCheckWindow = launch (vorlet::PromptScope (this, glove.getValueTree()), "Glove Health Check", content, false);
}

void GloveInspectorComponent::openPutToSleep()
{
    // A glove of any other class fails the cast, and the request ends without a message.
    auto* pexa = dynamic_cast<PexaGlove*> (&glove);
    if (pexa == nullptr)
        return;

    auto* content = new PutGloveToSleepComponent (*pexa);
    content->setSize (450, 230);
    // The scope names the glove's tree but no owning component, so unlike the other two windows
    // this one is not tied to the page. That works because the content is given the glove and
    // nothing of the inspector.
    DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope (nullptr, pexa->getValueTree()),
                                                          "Put Glove To Sleep", content);
}
