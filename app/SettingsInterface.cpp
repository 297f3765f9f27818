#include "app/SettingsInterface.h"

#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"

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
    o.doNotSave = true;   // written by the store itself, through the one file-replacement path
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

    const auto options = makeOptions (applicationName, filenameSuffix, folderName);
    saveDelayMs = options.millisecondsBeforeSaving;
    propertiesFile = std::make_unique<juce::PropertiesFile> (file, options);
    propertiesFile->addChangeListener (this);
}

SettingsInterface::~SettingsInterface()
{
    stopTimer();

    if (propertiesFile != nullptr)
    {
        propertiesFile->removeChangeListener (this);
        save();
    }
}

void SettingsInterface::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Each change starts the delay again, so a burst of changes is written once.
    startTimer (saveDelayMs);
}

void SettingsInterface::timerCallback()
{
    stopTimer();
    save();
}

bool SettingsInterface::save()
{
    if (! propertiesFile->needsToBeSaved())
        return true;

    // The text the properties file itself would write: a "VALUE" per key, holding XML
    // values as child elements.
    juce::XmlElement doc ("PROPERTIES");
    {
        const juce::ScopedLock sl (propertiesFile->getLock());
        auto& props = propertiesFile->getAllProperties();

        for (int i = 0; i < props.size(); ++i)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", props.getAllKeys()[i]);

            if (auto child = juce::parseXML (props.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", props.getAllValues()[i]);
        }
    }

    const auto file = propertiesFile->getFile();
    if (! file.getParentDirectory().createDirectory()
         || ! vorlet::replaceFileContent (file, doc.toString()))
        return false;

    propertiesFile->setNeedsToBeSaved (false);
    return true;
}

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
