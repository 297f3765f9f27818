/*
 * Sets up the main window and ties its size limits to the desktop scale. The background colour is
 * fetched again whenever the look and feel changes. One key listener is held as a plain pointer:
 * it is unhooked here but not deleted, so it must outlive its registration.
 */
#include "app/VorletWindow.h"

#include "ui/toolkit/ThemeColours.h"

VorletWindow::VorletWindow (const juce::String& name)
    : DocumentWindow (name, getThemeColour (25, 31), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    updateSizeLimits();
    setVisible (true);
}

VorletWindow::~VorletWindow()
{
    if (commandKeys != nullptr)
        removeKeyListener (commandKeys);
    clearContentComponent();
}

void VorletWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void VorletWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    setBackgroundColour (getThemeColour (25, 31));
}

juce::Rectangle<int> VorletWindow::getDefaultSize()
{
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // At a scale of 1.25 this gives 992 x 592.
    return { (int) ((float) minimumWidth / scale), (int) ((float) minimumHeight / scale) };
}

void VorletWindow::updateSizeLimits()
{
    const auto size = getDefaultSize();
    setResizeLimits (size.getWidth(), size.getHeight(), 0x3fffffff, 0x3fffffff);
}

void VorletWindow::setCommandKeys (juce::KeyListener* keys)
{
    // Unhooking the old listener first keeps a replaced one from still receiving keys; null only
    // unhooks.
    if (commandKeys != nullptr)
        removeKeyListener (commandKeys);
    commandKeys = keys;
    if (commandKeys != nullptr)
        addKeyListener (commandKeys);
}
