#pragma once

#include "platform/PromptScope.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Which glove model to create when the user asks for "a glove": the stored default
    ("DefaultGloveType") when it names a glove model, otherwise the user's answer in the
    glove-type dialog. The dialog belongs to the device panels, which install it with
    setDialogOpener(); the engine only knows this entry point.

    Message thread.
*/
class GloveTypeSelection
{
public:
    using Callback = std::function<void (const juce::String& gloveType)>;

    /** Opens the glove-type dialog through the scope, which later calls chooseGloveType()
        for the button the user clicked (or nothing when it is closed otherwise, or once
        the scope no longer holds). */
    using DialogOpener = std::function<void (const vorlet::PromptScope& scope, Callback callback)>;

    /** Calls back at once with the stored default when it names a glove model (an old
        "PexaGloveDevice" is answered as "PexaGloveV2Device", which the factory builds);
        otherwise opens the dialog through `scope` (what the chosen glove is for: the
        callback is called only while the scope holds). Without a dialog, or when the
        scope does not hold, nothing is called. */
    static void requestGloveType (const vorlet::PromptScope& scope, Callback callback);

    /** The stored default as a type the factory builds, or empty when none is stored. */
    static juce::String getDefaultGloveType();

    /** What the dialog does with a choice: calls back with the type, then stores it as
        "DefaultGloveType" when the user ticked the box. */
    static void chooseGloveType (const juce::String& gloveType, bool storeAsDefault, const Callback& callback);

    static void setDialogOpener (DialogOpener opener);
};
