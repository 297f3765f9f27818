/*
 * Keeps a handle on the caller's tree, sharing its data, and paints a plain background.
 */
#include "app/MainComponentPlaceholder.h"

MainComponentPlaceholder::MainComponentPlaceholder (const juce::ValueTree& tree)
    : projectTree (tree)
{
    setSize (1240, 685);
}

void MainComponentPlaceholder::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}
