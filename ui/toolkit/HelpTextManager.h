#pragma once

#include <juce_events/juce_events.h>

/** The texts of the program's tooltips and of the sidebar's "Info" panel, numbered 0 to
    134. Topic numbers are the contract with the panels that build the controls. The
    table is fixed at start-up; the manager itself carries no state.
*/
class HelpTextManager : public juce::DeletedAtShutdown
{
public:
    HelpTextManager() = default;
    ~HelpTextManager() override;

    /** The topic's text (a copy), or an empty text for a topic not in the table. */
    static juce::String getHelpText (int topic);

    /** The number of topics in the table. */
    static int getNumTopics();

    JUCE_DECLARE_SINGLETON (HelpTextManager, false)

private:
    JUCE_DECLARE_NON_COPYABLE (HelpTextManager)
};
