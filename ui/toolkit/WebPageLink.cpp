/*
 * Opens a page whose address comes from a setting and tells the user when that fails. An address
 * that open() refuses ends in the unset message; an accepted one goes to the launcher, and a
 * failure there ends in the not-opened message. The remaining methods build the titles and texts
 * for these two outcomes.
 */
#include "ui/toolkit/WebPageLink.h"

#include "platform/AppPaths.h"
#include "platform/Launcher.h"
#include "platform/UserPrompts.h"

void WebPageLink::open (const juce::String& pageName, const juce::Identifier& setting, const juce::String& address)
{
    const auto trimmed = address.trim();
    if (! vorlet::Launcher::isWebAddress (trimmed))
    {
        vorlet::UserPrompts::get().showMessageAsync (unsetTitle (pageName), unsetMessage (pageName, setting, trimmed));
        return;
    }

    // Captures copies, so the callback does not depend on open()'s arguments if the launcher keeps
    // it. An empty reason shows no message.
    auto notOpened = [pageName, trimmed] (const juce::String& reason)
    {
        if (reason.isNotEmpty())
            vorlet::UserPrompts::get().showMessageWithCopyableTextAsync (notOpenedTitle (pageName),
                                                                         notOpenedMessage (pageName, reason),
                                                                         trimmed);
    };

    // A false return goes through the same callback. The reason lands mid-sentence and
    // notOpenedMessage() adds the full stop, so it must come without one.
    if (! vorlet::Launcher::current()->openWebPage (trimmed, notOpened))
        notOpened ("xdg-open, with which Vorlet opens web pages, could not be started");
}

juce::String WebPageLink::notOpenedTitle (const juce::String& pageName)
{
    return pageName + " Could Not Be Opened";
}

juce::String WebPageLink::notOpenedMessage (const juce::String& pageName, const juce::String& reason)
{
    return "The " + pageName.toLowerCase() + " could not be opened: " + reason
         + ". Its address is below: copy it (Ctrl+C) into a browser.";
}

juce::String WebPageLink::unsetTitle (const juce::String& pageName)
{
    return pageName + " Not Available";
}

juce::String WebPageLink::unsetMessage (const juce::String& pageName, const juce::Identifier& setting, const juce::String& address)
{
    // open() passes the trimmed address, so a setting of blanks alone gets the first wording.
    const auto what = address.isEmpty() ? "No address is set for the " + pageName.toLowerCase() + "."
                                        : "\"" + address + "\" is no web address (http or https) for the "
                                              + pageName.toLowerCase() + ".";
    return what + " Put the page's address into the setting \"" + setting.toString() + "\" in the settings file "
         + vorlet::AppPaths::settingsFile().getFullPathName()
         + " while Vorlet is closed. The README's section \"Settings you may set by hand\" tells how.";
}
