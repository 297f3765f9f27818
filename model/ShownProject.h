#pragma once

#include "platform/PromptScope.h"

/** What the user sees of the project, for the menus and questions that act on it
    (vorlet::PromptScope): each function gives the tree shown now, invalid when there
    is none. Message thread.
*/
namespace ShownProject
{
    /** The bound arrangement list: another node once another project is loaded. */
    juce::ValueTree arrangements();

    /** The device list: another node once another project is loaded. */
    juce::ValueTree devices();

    /** The current arrangement. */
    juce::ValueTree arrangement();

    /** The current scene of the current arrangement. */
    juce::ValueTree scene();

    /** How much of what is shown a menu or question is about. */
    enum class Part
    {
        project,        // cancelled by loading a project
        arrangement,    // also by a switch of the current arrangement
        scene           // also by a switch of the current scene
    };

    /** The scope of a menu or question asked by `asker` (may be null) about `target`
        (may be invalid), which a load, and from `part` down a switch, cancel. */
    vorlet::PromptScope promptScope (Part part, juce::Component* asker, juce::ValueTree target = {});
}
