#include "app/SettingsInterface.h"

#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"
#include "platform/XmlText.h"

#include <utility>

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

    // The store is read here, through the program's XML reader, rather than by the
    // properties file itself (whose own parser is not made for hostile text): it is
    // never given the file.
    propertiesFile = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    settingsFile = file;
    readSettingsFile();
    propertiesFile->addChangeListener (this);
}

void SettingsInterface::readSettingsFile()
{
    if (! settingsFile.exists())
        return;

    // A folder of the file's name would otherwise hold the store from ever being written,
    // so every start would look like the first; it is moved aside like a file.
    if (settingsFile.isDirectory())
    {
        keepUnreadFile ("A folder has the settings file's name, so no settings can be read from it or saved there.");
        return;
    }

    juce::String error;
    auto doc = vorlet::parseXmlFile (settingsFile, &error);
    if (doc != nullptr && ! doc->hasTagName ("PROPERTIES"))
        error = "Its XML is a \"" + doc->getTagName() + "\" document, not Vorlet's settings.";

    if (doc == nullptr || ! doc->hasTagName ("PROPERTIES"))
    {
        keepUnreadFile (error.isNotEmpty() ? error : juce::String ("It holds no settings."));
        return;
    }

    // The layout the properties file writes: a "VALUE" element per key, the value in
    // its "val" attribute or, for XML values, as its child element.
    auto& values = propertiesFile->getAllProperties();
    for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        if (auto* child = e->getFirstChildElement())
            values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.set (name, e->getStringAttribute ("val"));
    }
}

void SettingsInterface::keepUnreadFile (const juce::String& why)
{
    // The settings may have been edited by hand: the file is moved aside under a name of
    // its own, byte for byte, before the store writes a new one in its place.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto kept = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable-" + stamp);
    for (int n = 2; kept.exists(); ++n)
        kept = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable-" + stamp + "-" + juce::String (n));

    const bool folder = settingsFile.isDirectory();
    const bool moved = settingsFile.moveFileTo (kept);

    unreadFile = { settingsFile, moved ? kept : juce::File(), why, folder };
    writingRefused = ! moved;

    juce::Logger::writeToLog ("The settings file " + settingsFile.getFullPathName() + " was not read: " + why
                              + (moved ? " It was kept as " + kept.getFullPathName() + "."
                                       : juce::String (" It could not be kept aside, so it is not written this time.")));
}

juce::String SettingsInterface::getUnreadFileMessage() const
{
    if (unreadFile.why.isEmpty())
        return {};

    auto text = "Vorlet could not read its settings file:\n\"" + unreadFile.file.getFullPathName() + "\"\n\n"
                + unreadFile.why + "\n\n";

    if (unreadFile.keptAs != juce::File())
        text << (unreadFile.folder ? "The folder was kept as:\n\"" : "The file was kept as:\n\"")
             << unreadFile.keptAs.getFullPathName() << "\"\n\n"
             << "Vorlet started with its default settings.";
    else
        text << "It could not be kept aside, so Vorlet started with its default settings and will not "
                "write its settings over that file while it runs.";

    return text;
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

    if (writingRefused)
        return false;   // an unread file could not be kept aside: it is never written over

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

            if (auto child = vorlet::parseXmlText (props.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute ("val", props.getAllValues()[i]);
        }
    }

    if (! settingsFile.getParentDirectory().createDirectory()
         || ! vorlet::replaceFileContent (settingsFile, doc.toString()))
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

    if (auto xml = vorlet::parseXmlText (text))
        return vorlet::treeFromXml (*xml);

    return {};
}

juce::ValueTree SettingsInterface::getValueTree (const juce::Identifier& key, const juce::Identifier& expectedType)
{
    const auto text = propertiesFile->getValue (key.toString());
    if (text.isEmpty())
        return {};

    juce::String why;
    if (auto xml = vorlet::parseXmlText (text, &why))
    {
        auto tree = vorlet::treeFromXml (*xml, &why);
        if (tree.hasType (expectedType))
            return tree;

        if (why.isEmpty())
            why = "Its XML is a \"" + xml->getTagName() + "\" element, not the expected \"" + expectedType.toString() + "\".";
    }

    refuseStoredValue (key, why.isNotEmpty() ? why : juce::String ("It could not be read."));
    return {};
}

void SettingsInterface::refuseStoredValue (const juce::Identifier& key, const juce::String& why)
{
    const auto text = propertiesFile->getValue (key.toString());
    if (text.isEmpty() || refusedKeys.contains (key))
        return;

    refusedKeys.add (key);

    // Kept under a name of its own beside the settings file, byte for byte, before the
    // default's next save replaces it: the user may have edited it by hand.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto base = settingsFile.getFileName() + "." + key.toString() + "-refused-" + stamp;
    const auto bytes = text.toUTF8();
    const auto numBytes = bytes.sizeInBytes() - 1;

    juce::File kept;
    juce::String failure;
    for (int n = 1; n < 100 && kept == juce::File() && failure.isEmpty(); ++n)
    {
        const auto candidate = settingsFile.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));
        if (vorlet::createNewFile (candidate, bytes.getAddress(), numBytes, failure) == vorlet::NewFileResult::created)
            kept = candidate;
    }

    auto message = "Vorlet could not use its stored setting \"" + key.toString() + "\" from its settings file:\n\""
                   + settingsFile.getFullPathName() + "\"\n\n" + why + "\n\n";

    if (kept != juce::File())
    {
        // Kept: the store lets go of it, so the default stands from the next save on and
        // the next start does not refuse it again.
        propertiesFile->removeValue (key.toString());
        keptRefusedValues.add (kept);
        message << "The stored value was kept as:\n\"" << kept.getFullPathName() << "\"\n\n"
                << "Vorlet uses the default instead.";
    }
    else
    {
        message << "It could not be kept aside" << (failure.isNotEmpty() ? " (" + failure + ")" : juce::String())
                << "; Vorlet uses the default instead.";
    }

    juce::Logger::writeToLog (message);

    if (refusalTeller != nullptr)
        refusalTeller (message);
    else
        untoldRefusals.add (message);
}

void SettingsInterface::setRefusalTeller (std::function<void (const juce::String& message)> teller)
{
    refusalTeller = std::move (teller);

    if (refusalTeller != nullptr)
        for (auto& message : std::exchange (untoldRefusals, {}))
            refusalTeller (message);
}

void SettingsInterface::setValueTree (const juce::Identifier& key, const juce::ValueTree& tree)
{
    propertiesFile->setValue (key.toString(), tree.isValid() ? tree.toXmlString() : juce::String());
}

} // namespace pexa
