#pragma once

#include "platform/PromptScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One glove kind in the glove-type dialog: the kind's two hands and its name; hovering
    fills it and draws its outline in the accent colour. */
class GloveTypeButton : public juce::Button
{
public:
    GloveTypeButton (const juce::String& displayText, const juce::String& leftIconName, const juce::String& rightIconName);

    const juce::String displayText, leftIconName, rightIconName;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveTypeButton)
};

/** The content of the "Pexa Glove Selector" dialog: one picture button per glove kind and
    a box that makes the choice the default. A click closes the dialog, then calls back
    with the kind's device type and stores it as "DefaultGloveType" when the box is
    ticked (the call may outlive the dialog: it touches nothing of it); closing the
    dialog otherwise calls nothing. Message thread only.
*/
class GloveTypeSelectionComponent : public juce::Component
{
public:
    explicit GloveTypeSelectionComponent (std::function<void (juce::String)> callback);
    ~GloveTypeSelectionComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the dialog through `scope` (the opener the glove-type selection uses): it
        closes as cancelled once the scope no longer holds. */
    static void openDialog (const vorlet::PromptScope& scope, std::function<void (juce::String)> callback);

    /** The device types of the buttons, in button order. */
    static const juce::StringArray deviceTypes;

    juce::Label titleLabel;
    std::vector<std::unique_ptr<GloveTypeButton>> buttons;
    juce::ToggleButton defaultBox;

private:
    void choose (int index);

    std::function<void (juce::String)> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveTypeSelectionComponent)
};
