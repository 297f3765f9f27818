/*
 * Makes this panel the tooltip window's parent, with a 300 ms delay.
 */
#include "ui/main/TooltipDisplayComponent.h"

TooltipDisplayComponent::TooltipDisplayComponent()
    : tooltipWindow (this, delayMs)
{
}

TooltipDisplayComponent::~TooltipDisplayComponent() = default;
