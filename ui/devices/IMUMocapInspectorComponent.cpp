/*
 * Builds the inspector of a motion-capture device from a posture panel fed by the device's
 * classifier, the name and mute bindings, and a header button that opens the connection
 * statistics.
 */
#include "ui/devices/IMUMocapInspectorComponent.h"

#include "devices/drivers/IMUMocap.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "tools/analysis/connection/ConnectionAnalysisComponent.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/HelpTextManager.h"

IMUMocapInspectorComponent::IMUMocapInspectorComponent (IMUMocap& m)
    : InspectorComponent (m.getIconName()),
      mocap (m)
{
    posturePanel = addPanel<PosturePanelComponent> (mocap.postureClassifier, IMUMocapIds::numPostures, "Upper Body Posture");
    bindDeviceNameAndMute (*this, mocap.getValueTree());

    connectionInfoButton.setTitle ("Connection Info");
    connectionInfoButton.setTooltip (HelpTextManager::getHelpText (4));
    connectionInfoButton.onClick = [this] { openConnectionWindow(); };
    addAndMakeVisible (connectionInfoButton);
}

void IMUMocapInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // The smaller side keeps the button within a narrow header: an area of 200 by 30 gives a 30 by
    // 30 button at the right edge.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    connectionInfoButton.setBounds (area.getRight() - side, area.getY(), side, area.getHeight());
}

juce::Component* IMUMocapInspectorComponent::openConnectionWindow()
{
    // The name is read at the click, so a later rename does not change an open window's title.
    const auto title = "Connection Info - " + mocap.getValueTree()["UserDeviceName"].toString();
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope (this, mocap.getValueTree()),
                                                                 title, new ConnectionAnalysisComponent (mocap.connectionAnalyser));
}
