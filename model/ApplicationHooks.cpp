#include "model/ApplicationHooks.h"

#include <mutex>

namespace
{
    std::mutex hooksLock;
    ApplicationHooks::SettingsReader settingsReader;
    ApplicationHooks::ProjectTreeProvider projectTreeProvider;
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
    return provider ? provider() : juce::ValueTree();
}
