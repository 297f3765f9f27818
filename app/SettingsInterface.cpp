#include "app/SettingsInterface.h"

#include "platform/AppPaths.h"

namespace pexa
{

juce::PropertiesFile::Options SettingsInterface::makeOptions (const juce::String& applicationName,
                                                              const juce::String& filenameSuffix,
                                                              const juce::String& folderName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = filenameSuffix;
    o.folderName = folderName;
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    return o;
}

SettingsInterface::SettingsInterface (const juce::String& applicationName,
                                      const juce::String& filenameSuffix,
                                      const juce::String& folderName)
{
    // The file lives in the program's own application-data folder, never in the
    // framework's default place for this platform.
    auto suffix = filenameSuffix.startsWithChar ('.') ? filenameSuffix : "." + filenameSuffix;
    auto file = vorlet::AppPaths::appDataFolder().getChildFile (applicationName + suffix);

    propertiesFile = std::make_unique<juce::PropertiesFile> (file, makeOptions (applicationName, filenameSuffix, folderName));
}

SettingsInterface::~SettingsInterface() = default;

void SettingsInterface::setValue (const juce::Identifier& key, const juce::var& value)
{
    propertiesFile->setValue (key.toString(), value);
    listeners.call ([&] (Listener& l) { l.settingChanged (key, value); });
}

void SettingsInterface::registerFallbackValue (const juce::Identifier& key, const juce::var& value)
{
    fallbackValues.set (key, value);
}

void SettingsInterface::storeMissingFallbackValues()
{
    for (auto& fallback : fallbackValues)
    {
        bool missing;
        {
            const juce::ScopedLock sl (propertiesFile->getLock());
            missing = ! propertiesFile->containsKey (fallback.name.toString());
        }

        if (missing)
            propertiesFile->setValue (fallback.name.toString(), fallback.value);
    }
}

juce::ValueTree SettingsInterface::getValueTree (const juce::Identifier& key) const
{
    auto text = propertiesFile->getValue (key.toString());
    if (text.isEmpty())
        return {};

    // Parsed from text only: no external entities or DTDs are fetched.
    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

void SettingsInterface::setValueTree (const juce::Identifier& key, const juce::ValueTree& tree)
{
    propertiesFile->setValue (key.toString(), tree.isValid() ? tree.toXmlString() : juce::String());
}

} // namespace pexa
