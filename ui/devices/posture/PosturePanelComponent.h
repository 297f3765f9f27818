#pragma once

#include "ui/devices/posture/PostureButtonComponent.h"
#include "ui/devices/posture/PostureRecognitionTestComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

class PostureClassifier;

/** The inspector panel in which the user teaches a device its postures: one button per
    posture (click while holding the posture to record an example), train, delete and
    undo buttons, a status line ("Training..." while the classifier trains, off the
    message thread; else the count of examples not yet trained), save and load of
    ".postures" files, and the recognition test. Those three are in the panel's menu, which
    the menu button opens, as does a right- or Ctrl-click anywhere on the panel but a posture
    button (which has a menu of its own).

    Device inspectors add it with the device's classifier, which outlives the panel.
    Message thread only.
*/
class PosturePanelComponent : public InspectorPanelComponent,
                              public juce::Button::Listener,
                              public juce::Timer
{
public:
    PosturePanelComponent (PostureClassifier& classifier, int numPostures, const char* title);
    ~PosturePanelComponent() override;

    enum Mode { trainingMode = 0, testMode = 1 };

    /** Shows the training controls (0) or the recognition test (1). */
    void setMode (int newMode);
    int getMode() const noexcept              { return mode; }

    void mouseDown (const juce::MouseEvent&) override;
    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    /** Shows the panel's menu (test, save, load) and does what the user picks. */
    void showPanelMenu();

    /** The panel's menu items. */
    void savePostureData();
    void loadPostureData();

    /** Root type and properties of a posture file. */
    static const juce::Identifier postureFileType, postureDataProperty, deviceProperty,
                                  postureNameType, nameProperty;

    /** The status line while the classifier trains. */
    static const char* const trainingText;

    /** The number of grid columns for a posture count. */
    static int getNumColumns (int numPostures) noexcept;

    PostureClassifier& classifier;
    PanelLabel statusLabel;
    IconButton trainButton { "save_24px", ButtonStylePrimary, 0.5f };
    IconButton deleteButton { "delete_24px", ButtonStylePrimary, 0.5f };
    IconButton undoButton { "undo_24px", ButtonStylePrimary, 0.5f };
    IconButton menuButton { "more_vert_24px", ButtonStylePrimary, 0.5f };
    juce::OwnedArray<PostureButtonComponent> postureButtons;
    PostureRecognitionTestComponent test;

private:
    void updateTrainButton();
    void updateStatus();
    void refreshPostureButtons();

    int mode = trainingMode;
    const int numPostures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PosturePanelComponent)
};
