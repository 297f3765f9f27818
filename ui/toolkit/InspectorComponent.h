#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

#include <memory>
#include <vector>

/** Base of every inspector page: a header row (icon, editable title, optional power and
    solo switches, then the subclass's own controls) above a row of panels laid out left
    to right, each as wide as it asks for while there is room. It paints nothing itself:
    the container's plates show through. Message thread only.

    A subclass binds `titleBox`; to offer the power or solo switch it binds the button's
    toggle state, adds and shows the button and sets `showPowerButton` / `showSoloButton`.
*/
class InspectorComponent : public juce::Component
{
public:
    explicit InspectorComponent (const juce::String& iconName);
    ~InspectorComponent() override;

    /** Called by the container once the page has been added and laid out. */
    virtual void inspectorShown() {}

    /** Places the subclass's header controls in what the base leaves of the header row. */
    virtual void layOutHeader (juce::Rectangle<int> area) = 0;

    /** Whether a panel takes part in the row (hidden panels take no room). */
    virtual bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel)   { return true; }

    /** Makes a panel, adds it as a (not yet visible) child and appends it to the row. */
    template <typename PanelType, typename... Args>
    std::shared_ptr<PanelType> addPanel (Args&&... args)
    {
        auto panel = std::make_shared<PanelType> (std::forward<Args> (args)...);
        addChildComponent (*panel);
        panels.push_back (panel);
        return panel;
    }

    void paint (juce::Graphics&) override {}
    void resized() override;

    std::vector<std::shared_ptr<InspectorPanelComponent>> panels;
    TextBox titleBox { TextBoxStylePrimary };
    IconComponent icon;
    bool showPowerButton = false;
    bool showSoloButton = false;
    IconButton powerButton { "power_rounded_24px", ButtonStyleSecondaryMute, 0.5f };
    IconButton soloButton { "solo", ButtonStylePrimary, 0.5f };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorComponent)
};
