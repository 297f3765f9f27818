/*
 * Sets up the settings store, publishes it as the current one and lends it to the engine hooks and
 * the OSC destination manager through callbacks that capture this object. Fallback values go in
 * before the stored recent files are read. Destruction runs the other way: the callbacks are
 * withdrawn first, then the recent files go into the properties, and the save comes last.
 */
#include "app/ApplicationSettings.h"

#include "devices/OscDestinationManager.h"
#include "model/ApplicationHooks.h"
#include "platform/HandTracking.h"

#include <atomic>

namespace
{
    // Not an owner. Atomic, so that the destructor can compare and clear it in one step.
    std::atomic<ApplicationSettings*> currentSettings { nullptr };
}

ApplicationSettings::ApplicationSettings()
    : SettingsInterface ("Vorlet", "settings", "Vorlet")
{
    registerFallbackValues();
    storeMissingFallbackValues();
    restoreRecentFiles();
    currentSettings = this;

    // The engine reads a few settings (initial content of mapping outputs, OSC output type).
    ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& key) -> juce::var
    {
        auto& properties = getProperties();
        // A missing key gives a void var, which a reader can tell from a stored empty text. A
        // value that is there is handed over as text, numbers and flags included.
        return properties.containsKey (key.toString()) ? juce::var (properties.getValue (key.toString()))
                                                       : juce::var();
    });

    ApplicationHooks::setSettingsWriter ([this] (const juce::Identifier& key, const juce::var& value)
    {
        setValue (key, value);
    });

    ApplicationHooks::setSettingRefusalReporter ([this] (const juce::Identifier& key, const juce::String& why)
    {
        refuseStoredValue (key, why);
    });

    // Where the hand tracker's service listens, read when the first tracker device is made.
    vorlet::leap::setServiceAddress (getProperties().getValue (SettingsKeys::HandTrackerAddress.toString()).trim().toStdString());

    // The shared OSC destinations live in the settings too.
    OscDestinationManager::setStorage ([this] { return getValueTree (SettingsKeys::OscDestinationList,
                                                                     OscDestinationIds::OSCDESTINATIONLIST); },
                                       [this] (const juce::ValueTree& list) { setValueTree (SettingsKeys::OscDestinationList, list); });
}

ApplicationSettings::~ApplicationSettings()
{
    ApplicationSettings* self = this;
    // Only the current store withdraws the callbacks. If store B was made after store A,
    // destroying A finds B here, the exchange fails and B's callbacks stay. A failed exchange
    // overwrites its first argument, hence the local copy of `this`.
    if (currentSettings.compare_exchange_strong (self, nullptr))
    {
        ApplicationHooks::setSettingsReader ({});
        ApplicationHooks::setSettingsWriter ({});
        ApplicationHooks::setSettingRefusalReporter ({});
        OscDestinationManager::setStorage ({}, {});
        vorlet::leap::setServiceAddress ({});
    }

    // Has to come before save(), which otherwise writes the list as it was last stored.
    storeRecentFiles();

    listeners.clear();
    fallbackValues.clear();
    save();   // pending changes, the recent files among them
}

void ApplicationSettings::storeRecentFiles()
{
    juce::StringArray paths;
    for (int i = 0; i < recentFiles.getNumFiles(); ++i)
        paths.add (recentFiles.getFile (i).getFullPathName());

    // One path a line is the form restoreFromString() splits again, so the two must change
    // together. An empty list is stored as an empty text.
    setValue (SettingsKeys::RecentFiles, paths.joinIntoString ("\n"));
}

bool ApplicationSettings::saveWithRecentFiles()
{
    storeRecentFiles();
    return save();
}

ApplicationSettings* ApplicationSettings::getCurrent() noexcept
{
    // Null before the first store is made and after the current one is destroyed, so callers test
    // the result and don't keep it beyond the store's life.
    return currentSettings.load();
}

void ApplicationSettings::registerFallbackValues()
{
    using namespace SettingsKeys;

    // Keys whose absence has a meaning, such as UpdateCheckHost or KeptWorkFile, have no entry
    // here, and giving them one would blur that meaning.
    registerFallbackValue (UITheme, 0);
    registerFallbackValue (RecentFiles, "");
    registerFallbackValue (ShowWelcomeWindowOnStartup, true);
    registerFallbackValue (SceneSwitchMidiChannel, 1);
    registerFallbackValue (ArrangementSwitchMidiChannel, 2);
    registerFallbackValue (AgreedToEULA, false);
    registerFallbackValue (UserFeedbackEmail, "");
    registerFallbackValue (UserFeedbackName, "");
    registerFallbackValue (HalvoConfigRouterName, "");
    registerFallbackValue (EnableXsensSuitDevice, false);
    registerFallbackValue (EnableKelmarDevice, false);
    registerFallbackValue (EnableVANTORDevice, false);
    registerFallbackValue (EnableSpectacles, false);
    registerFallbackValue (EnableIMUMocapDevice, false);
    registerFallbackValue (EnablePexaGlovesV2Device, false);
    registerFallbackValue (MappingOutputInitialContent, 0);
    registerFallbackValue (SceneNotesFontSize, 14);
    registerFallbackValue (HalvoConfigRouterRegion, 2);
    registerFallbackValue (HalvoGloveEnableMagnetometer, true);
    registerFallbackValue (DefaultGloveType, "");
    registerFallbackValue (HalvoGloveHealthCheckTesterName, "");
    registerFallbackValue (GloveHealthCheckTestType, 1);
    registerFallbackValue (HalvoGloveUseHALVOCase, false);
    registerFallbackValue (OscOutputsDefaultType, 1);
    registerFallbackValue (UserInterfaceScale, 1.0);
    // 0 is CrashReportConsent::notAsked, so a fresh settings file does not start the crash
    // reporter.
    registerFallbackValue (ConsentToCrashReports, 0);
    registerFallbackValue (DeveloperKey, "");
}

void ApplicationSettings::restoreRecentFiles()
{
    // Cut to the maximum first, then drop entries whose file is gone (last to first).
    recentFiles.setMaxNumberOfItems (maxRecentFiles);
    // With 12 stored paths the last two are cut here; if two of the other ten are gone, eight
    // remain and the cut ones do not move up.
    recentFiles.restoreFromString (getProperties().getValue (SettingsKeys::RecentFiles.toString()));
    recentFiles.removeNonExistentFiles();
}
