#pragma once

#include "app/SettingsInterface.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The keys of the application's settings file. */
namespace SettingsKeys
{
    static const juce::Identifier SceneSwitchMidiChannel          { "SceneSwitchMidiChannel" };
    static const juce::Identifier ArrangementSwitchMidiChannel    { "ArrangementSwitchMidiChannel" };
    static const juce::Identifier OscDestinationList              { "OscDestinationList" };
    static const juce::Identifier OscOutputsDefaultType           { "OscOutputsDefaultType" };
    static const juce::Identifier UITheme                         { "UITheme" };
    static const juce::Identifier RecentFiles                     { "RecentFiles" };
    static const juce::Identifier SidebarState                    { "SidebarState" };
    static const juce::Identifier ShowWelcomeWindowOnStartup      { "ShowWelcomeWindowOnStartup" };
    static const juce::Identifier MappingOutputInitialContent     { "MappingOutputInitialContent" };
    static const juce::Identifier SceneNotesFontSize              { "SceneNotesFontSize" };
    static const juce::Identifier UserInterfaceScale              { "UserInterfaceScale" };
    static const juce::Identifier EnableXsensSuitDevice           { "EnableXsensSuitDevice" };
    static const juce::Identifier EnableKelmarDevice              { "EnableKelmarDevice" };
    static const juce::Identifier EnableVANTORDevice              { "EnableVANTORDevice" };
    static const juce::Identifier EnableSpectacles                { "EnableSpectacles" };
    static const juce::Identifier EnableIMUMocapDevice            { "EnableIMUMocapDevice" };
    static const juce::Identifier EnablePexaGlovesV2Device        { "EnablePexaGlovesV2Device" };
    static const juce::Identifier HalvoConfigRouterName           { "HalvoConfigRouterName" };
    static const juce::Identifier HalvoConfigRouterRegion         { "HalvoConfigRouterRegion" };  // 1 USA, 2 Europe, 3 Japan
    static const juce::Identifier HalvoGloveEnableMagnetometer    { "HalvoGloveEnableMagnetometer" };
    static const juce::Identifier HalvoGloveHealthCheckTesterName { "HalvoGloveHealthCheckTesterName" };
    static const juce::Identifier GloveHealthCheckTestType        { "GloveHealthCheckTestType" };
    static const juce::Identifier HalvoGloveUseHALVOCase          { "HalvoGloveUseHALVOCase" };
    static const juce::Identifier DefaultGloveType                { "DefaultGloveType" };
    static const juce::Identifier AgreedToEULA                    { "AgreedToEULA" };
    static const juce::Identifier UserFeedbackEmail               { "UserFeedbackEmail" };
    static const juce::Identifier UserFeedbackName                { "UserFeedbackName" };
    static const juce::Identifier ConsentToCrashReports           { "ConsentToCrashReports" };   // 0 not asked, 1 declined, 2 consented
    static const juce::Identifier DeveloperKey                    { "DeveloperKey" };
    static const juce::Identifier UpdateCheckHost                 { "UpdateCheckHost" };   // no fallback: absent means no update check
    static const juce::Identifier CrashReportDsn                  { "CrashReportDsn" };    // no fallback: absent or empty means no crash reports
    static const juce::Identifier OscRemoteControlAddress         { "OscRemoteControlAddress" };   // no fallback: absent or empty means every interface
    static const juce::Identifier KeptWorkFile                    { "KeptWorkFile" };     // no fallback: the copy the last run kept as it ended unasked, until the next start told of it
    static const juce::Identifier KeptWorkEnding                  { "KeptWorkEnding" };   // no fallback: what ended that run ("SIGINT (Ctrl+C)")
    static const juce::Identifier KeptWorkEarlier                 { "KeptWorkEarlier" };  // no fallback: copies earlier runs kept, not yet answered, one path a line, newest first
    static const juce::Identifier HandTrackerAddress              { "HandTrackerAddress" };   // no fallback: absent or empty means ws://127.0.0.1:6437/v6.json
}

/** The application's settings store ("Vorlet.settings" in the application-data
    folder) with its fallback values and the list of recently used project files.
    The application object owns the one instance. */
class ApplicationSettings : public pexa::SettingsInterface
{
public:
    ApplicationSettings();
    ~ApplicationSettings() override;

    /** Recently used project files, most recent first, at most 10. Written back to the
        settings by saveWithRecentFiles() and when the store is destroyed. */
    juce::RecentlyOpenedFilesList recentFiles;

    /** Writes the settings file now, the recent files among them: for an ending that
        does not wait for the store's destruction. False when writing failed. */
    bool saveWithRecentFiles();

    static constexpr int maxRecentFiles = 10;

    /** The store the application currently owns (nullptr when there is none). */
    static ApplicationSettings* getCurrent() noexcept;

private:
    void registerFallbackValues();
    void restoreRecentFiles();
    void storeRecentFiles();

    JUCE_DECLARE_NON_COPYABLE (ApplicationSettings)
};
