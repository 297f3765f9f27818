/*
 * Answers a request for a glove type from the stored setting or, failing that, through the
 * installed dialog opener. The user's choice comes back through chooseGloveType(), which can store
 * it as the default for later requests.
 */
#include "devices/GloveTypeSelection.h"

#include "devices/DeviceFactory.h"
#include "model/ApplicationHooks.h"

namespace
{
    GloveTypeSelection::DialogOpener& dialogOpener()
    {
        static GloveTypeSelection::DialogOpener opener;
        return opener;
    }
}

juce::String GloveTypeSelection::getDefaultGloveType()
{
    const auto stored = ApplicationHooks::getSetting (ApplicationHooks::defaultGloveType, juce::String()).toString();

    if (stored == DeviceTypes::pexaGloveV2 || stored == DeviceTypes::halvoGlove)
        return stored;

    // The older id is still accepted as a default, but only its successor can be built
    // (the project upgrade maps it the same way).
    if (stored == DeviceTypes::pexaGloveLegacy)
        return DeviceTypes::pexaGloveV2;

    // Any other stored text counts as no default, so the user is asked instead of an unknown type
    // reaching the caller.
    return {};
}

void GloveTypeSelection::requestGloveType (const vorlet::PromptScope& scope, Callback callback)
{
    if (callback == nullptr || ! scope.holds())
        return;

    const auto stored = getDefaultGloveType();
    if (stored.isNotEmpty())
    {
        callback (stored);
        return;
    }

    // Calls a copy, so the running opener stays alive even if setDialogOpener() replaces it
    // meanwhile.
    if (auto opener = dialogOpener())
        opener (scope, scope.whileHolding (std::move (callback)));
}

void GloveTypeSelection::chooseGloveType (const juce::String& gloveType, bool storeAsDefault, const Callback& callback)
{
    if (callback != nullptr)
        callback (gloveType);

    if (storeAsDefault)
        ApplicationHooks::setSetting (ApplicationHooks::defaultGloveType, gloveType);
}

void GloveTypeSelection::setDialogOpener (DialogOpener opener)
{
    dialogOpener() = std::move (opener);
}
