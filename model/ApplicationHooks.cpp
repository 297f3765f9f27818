/*
 * Keeps one process-wide slot per application function, so the engine can call the application
 * without knowing it. Each setter moves a function into its slot under hooksLock; the matching
 * caller copies it under the same lock, releases the lock and runs the copy. Running it unlocked
 * lets a hook call back into this namespace, which would otherwise deadlock on the non-recursive
 * mutex. A call that has taken its copy finishes with the old function even if the slot is
 * replaced meanwhile. An empty slot gives a fallback, false or no action.
 */
#include "model/ApplicationHooks.h"

#include <mutex>

namespace
{
    // Guards the slots below; held only to move or copy a function, never while one runs.
    std::mutex hooksLock;
    ApplicationHooks::SettingsReader settingsReader;
    ApplicationHooks::ProjectTreeProvider projectTreeProvider;
    ApplicationHooks::SettingsWriter settingsWriter;
    ApplicationHooks::SettingRefusalReporter settingRefusalReporter;
    ApplicationHooks::ProjectLoader projectLoader;
    ApplicationHooks::FolderProvider chooserStartFolderProvider;
    ApplicationHooks::FileRecorder chosenFileRecorder;
    ApplicationHooks::TextProvider applicationVersionProvider;
}

void ApplicationHooks::setSettingsReader (SettingsReader reader)
{
    std::lock_guard<std::mutex> l (hooksLock);
    settingsReader = std::move (reader);
}

juce::var ApplicationHooks::getSetting (const juce::Identifier& key, const juce::var& fallback)
{
    SettingsReader reader;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        reader = settingsReader;
    }

    if (! reader)
        return fallback;

    auto value = reader (key);
    // Only a void result counts as absent: a stored false, 0 or empty text is returned as it is.
    return value.isVoid() ? fallback : value;
}

void ApplicationHooks::setProjectTreeProvider (ProjectTreeProvider provider)
{
    std::lock_guard<std::mutex> l (hooksLock);
    projectTreeProvider = std::move (provider);
}

juce::ValueTree ApplicationHooks::getProjectTree()
{
    ProjectTreeProvider provider;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        provider = projectTreeProvider;
    }
    // A provider that returns an invalid tree looks the same to the caller as no provider.
    return provider ? provider() : juce::ValueTree();
}

void ApplicationHooks::setSettingsWriter (SettingsWriter writer)
{
    std::lock_guard<std::mutex> l (hooksLock);
    settingsWriter = std::move (writer);
}

void ApplicationHooks::setSettingRefusalReporter (SettingRefusalReporter reporter)
{
    std::lock_guard<std::mutex> l (hooksLock);
    settingRefusalReporter = std::move (reporter);
}

void ApplicationHooks::refuseSetting (const juce::Identifier& key, const juce::String& why)
{
    SettingRefusalReporter reporter;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        reporter = settingRefusalReporter;
    }

    if (reporter)
        reporter (key, why);
}

bool ApplicationHooks::setSetting (const juce::Identifier& key, const juce::var& value)
{
    SettingsWriter writer;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        writer = settingsWriter;
    }

    // False means there was no writer. True means only that the writer ran, since it returns
    // nothing that could report a failure.
    if (! writer)
        return false;

    writer (key, value);
    return true;
}

void ApplicationHooks::setProjectLoader (ProjectLoader loader)
{
    std::lock_guard<std::mutex> l (hooksLock);
    projectLoader = std::move (loader);
}

bool ApplicationHooks::loadProject (const juce::ValueTree& project)
{
    ProjectLoader loader;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        loader = projectLoader;
    }

    // As in setSetting, the result says whether a loader was called, not whether the load worked.
    if (! loader)
        return false;

    loader (project);
    return true;
}

void ApplicationHooks::setChooserStartFolderProvider (FolderProvider provider)
{
    std::lock_guard<std::mutex> l (hooksLock);
    chooserStartFolderProvider = std::move (provider);
}

juce::File ApplicationHooks::getChooserStartFolder (const FileKind& kind)
{
    FolderProvider provider;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        provider = chooserStartFolderProvider;
    }
    // The documents folder covers a missing provider only; what an installed one returns is passed
    // on unchecked.
    return provider ? provider (kind) : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void ApplicationHooks::setChosenFileRecorder (FileRecorder recorder)
{
    std::lock_guard<std::mutex> l (hooksLock);
    chosenFileRecorder = std::move (recorder);
}

void ApplicationHooks::rememberChosenFile (const FileKind& kind, const juce::File& chosen)
{
    // A cancelled JUCE chooser gives File(), which must not reach the recorder as a choice.
    if (chosen == juce::File())
        return;

    FileRecorder recorder;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        recorder = chosenFileRecorder;
    }
    if (recorder)
        recorder (kind, chosen);
}

void ApplicationHooks::setApplicationVersionProvider (TextProvider provider)
{
    std::lock_guard<std::mutex> l (hooksLock);
    applicationVersionProvider = std::move (provider);
}

juce::String ApplicationHooks::getApplicationVersion()
{
    TextProvider provider;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        provider = applicationVersionProvider;
    }
    return provider ? provider() : juce::String();
}
