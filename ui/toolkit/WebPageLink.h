#pragma once

#include <juce_core/juce_core.h>

/** The program's links to web pages (manual, feedback, community, product page). Their
    addresses are settings that a user or an installer fills in; nothing is built in.

    open() opens the page, or, where the setting is empty or holds no web address, says
    so in a message that names the setting and the settings file. Where the desktop
    cannot open a set address (no browser installed, say), a message says so and holds
    the address ready to copy. So a link never does nothing. Message thread.
*/
struct WebPageLink
{
    /** Opens `address` (the text of `setting`) in the browser, else shows the message. */
    static void open (const juce::String& pageName, const juce::Identifier& setting, const juce::String& address);

    /** The message's title and text for a page whose address is not set (or is no web address). */
    static juce::String unsetTitle (const juce::String& pageName);
    static juce::String unsetMessage (const juce::String& pageName, const juce::Identifier& setting, const juce::String& address);

    /** The message's title and text for a set address that could not be opened, for `reason`. */
    static juce::String notOpenedTitle (const juce::String& pageName);
    static juce::String notOpenedMessage (const juce::String& pageName, const juce::String& reason);
};
