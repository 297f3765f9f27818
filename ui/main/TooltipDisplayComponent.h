#pragma once

#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The sidebar's "Info" panel: the program's only tooltip window lives here, so the tips
    of the main window's controls appear inside this panel (the look and feel gives a tip
    the whole panel and draws its text), and controls of other windows show none.
    Message thread.
*/
class TooltipDisplayComponent : public SidebarPanelComponentChild
{
public:
    TooltipDisplayComponent();
    ~TooltipDisplayComponent() override;

    juce::String getPanelTitle() override   { return "Info"; }
    void paint (juce::Graphics&) override   {}

    static constexpr int delayMs = 300;

    juce::TooltipWindow tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipDisplayComponent)
};
