#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window: one project at a time, its content the main component. Built by the
    application's project loading, which deletes the previous window after this one is
    in place. Its close button asks the application to quit. Its background is the
    theme's window colour, set again on every theme switch. Message thread.
*/
class VorletWindow : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 1240;
    static constexpr int minimumHeight = 740;

    explicit VorletWindow (const juce::String& name);
    ~VorletWindow() override;

    void closeButtonPressed() override;
    void lookAndFeelChanged() override;

    /** Minimum size 1240 x 740 divided by the desktop's global scale factor (truncated),
        no maximum. */
    void updateSizeLimits();

    /** The size the window is given for a project: the minimum size at the current scale. */
    static juce::Rectangle<int> getDefaultSize();

    /** Key presses anywhere in the window go to `keys` (the command manager's key
        mappings) until the window goes. */
    void setCommandKeys (juce::KeyListener* keys);

private:
    juce::KeyListener* commandKeys = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorletWindow)
};
