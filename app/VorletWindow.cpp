#include "app/VorletWindow.h"

VorletWindow::VorletWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff999999), DocumentWindow::allButtons)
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

juce::Rectangle<int> VorletWindow::getDefaultSize()
{
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    return { (int) ((float) minimumWidth / scale), (int) ((float) minimumHeight / scale) };
}

void VorletWindow::updateSizeLimits()
{
    const auto size = getDefaultSize();
    setResizeLimits (size.getWidth(), size.getHeight(), 0x3fffffff, 0x3fffffff);
}

void VorletWindow::setCommandKeys (juce::KeyListener* keys)
{
    if (commandKeys != nullptr)
        removeKeyListener (commandKeys);
    commandKeys = keys;
    if (commandKeys != nullptr)
        addKeyListener (commandKeys);
}
