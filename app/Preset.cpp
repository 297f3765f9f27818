#include "app/Preset.h"

#include "app/ProjectFiles.h"
#include "devices/BlockText.h"
#include "devices/Device.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/GloveTypeSelection.h"
#include "model/ArrangementManager.h"
#include "model/ShownProject.h"
#include "platform/AppPaths.h"
#include "platform/FileReplacement.h"
#include "platform/Launcher.h"
#include "platform/PromptScope.h"
#include "platform/RegularFileReading.h"
#include "platform/SystemName.h"
#include "platform/UserPrompts.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

namespace
{
    std::shared_ptr<Preset> pendingPreset;
    Preset::DelayedCall delayedCallForTesting;

    void callAfterDelay (int ms, std::function<void()> callback)
    {
        if (delayedCallForTesting)
            delayedCallForTesting (ms, std::move (callback));
        else
            juce::Timer::callAfterDelay (ms, std::move (callback));
    }

    juce::StringArray sortedTexts (const juce::ValueTree& list, const juce::Identifier& property)
    {
        juce::StringArray result;
        for (const auto& child : list)
            result.add (child[property].toString());

        result.sort (true);
        return result;
    }

    /** Asks, without a modal loop, before an attachment is handed to the desktop; only
        on "OK" opens it (through the launcher: an argument list, never a shell, never
        executed). Returns at once: the load that installed it goes on. */
    void openAttachmentAfterAsking (const juce::File& file)
    {
        // No scope: the answer opens a file of the program's own folder and touches nothing of the project.
        vorlet::PromptScope().askConfirmationAsync ("Open Preset Attachment",
            "This preset comes with \"" + file.getFileName() + "\".\n"
            "Open it with its default application?",
            "OK", "Cancel", [file]
            {
                vorlet::Launcher::current()->openDocument (file);
            });
    }

    /** The attachment's bytes from its block text, or nothing when the text is damaged
        (a wrong count, characters outside the alphabet): such data is never written. The
        count cannot exceed what the text itself holds, so nothing larger than the preset
        file is ever allocated. */
    std::optional<juce::MemoryBlock> attachmentBytes (const juce::String& data)
    {
        juce::MemoryBlock bytes;
        if (! BlockText::decode (data, bytes, (size_t) std::numeric_limits<int>::max()))
            return std::nullopt;
        return bytes;
    }

    void reportDamagedAttachment (const juce::String& name)
    {
        vorlet::UserPrompts::get().showMessageAsync ("Preset Attachment Not Installed",
            "The attachment \"" + name + "\" was not installed: its data in the preset is damaged. "
            "Nothing was written for it.");
    }

    /** What is left of the bounds on what one preset's attachments may unpack to, all
        attachments together: the bounds the preset builder packs within. */
    struct AttachmentBudget
    {
        juce::int64 bytesLeft = vorlet::maxPresetAttachmentBytes;
        int filesLeft = Preset::maxAttachmentFiles;
    };

    enum class Unpacked { done, damaged, unsafeName, tooLarge, tooManyFiles };

    /** True for an entry name that stays inside the folder it is unpacked into: a relative
        path of plain names separated by '/', a folder's ending in '/'. A backslash is
        refused too, since other unpackers take it for a separator. */
    bool isPlainEntryName (const juce::String& name)
    {
        if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\'))
            return false;

        auto parts = juce::StringArray::fromTokens (name.endsWithChar ('/') ? name.dropLastCharacters (1) : name, "/", {});
        for (const auto& part : parts)
            if (! Preset::isPlainFileName (part))
                return false;

        return ! parts.isEmpty();
    }

    /** Copies the entry's unpacked bytes to `out` (or only counts them without one),
        taking at most one byte more than the archive's directory gives as its size. True
        when exactly that many came: an entry that unpacks to more than its directory says
        is refused before anything of it is written. */
    bool copyEntry (juce::ZipFile& zip, int index, juce::OutputStream* out)
    {
        const auto declared = zip.getEntry (index)->uncompressedSize;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
        if (in == nullptr)
            return false;

        char buffer[32768];
        juce::int64 total = 0;
        while (total <= declared)
        {
            const auto wanted = (int) juce::jmin ((juce::int64) sizeof (buffer), declared + 1 - total);
            const auto got = in->read (buffer, wanted);
            if (got <= 0)
                break;
            if (out != nullptr && total + got <= declared && ! out->write (buffer, (size_t) got))
                return false;
            total += got;
        }

        return total == declared;
    }

    /** Unpacks a folder attachment's zip archive into `target`, taking what it unpacks to
        from `budget`. Everything is checked before the first byte is written: the names
        (only plain relative names: no "..", no absolute path, no link entries), the
        number of entries and the sizes the archive's directory gives against what is left
        of the budget, and then each entry's bytes against its size, counted without being
        written. An archive that is no zip archive (an archive with no entries is one only
        when it is the bare end record an empty folder packs to), or an entry that cannot
        be unpacked, is damaged. */
    Unpacked unpackArchive (const juce::MemoryBlock& bytes, const juce::File& target, AttachmentBudget& budget)
    {
        juce::ZipFile zip (new juce::MemoryInputStream (bytes, false), true);
        const int numEntries = zip.getNumEntries();
        if (numEntries == 0)
        {
            static const char emptyArchive[] = { 'P', 'K', 5, 6 };
            const bool empty = bytes.getSize() == 22 && std::memcmp (bytes.getData(), emptyArchive, sizeof (emptyArchive)) == 0;
            return empty && target.createDirectory() ? Unpacked::done : Unpacked::damaged;
        }

        if (numEntries > budget.filesLeft)
            return Unpacked::tooManyFiles;

        juce::int64 total = 0;
        for (int i = 0; i < numEntries; ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (entry->isSymbolicLink || ! isPlainEntryName (entry->filename))
                return Unpacked::unsafeName;

            total += entry->uncompressedSize;
            if (total > budget.bytesLeft)
                return Unpacked::tooLarge;
        }

        for (int i = 0; i < numEntries; ++i)
            if (! zip.getEntry (i)->filename.endsWithChar ('/') && ! copyEntry (zip, i, nullptr))
                return Unpacked::damaged;

        budget.bytesLeft -= total;
        budget.filesLeft -= numEntries;

        if (! target.createDirectory())
            return Unpacked::damaged;

        for (int i = 0; i < numEntries; ++i)
        {
            const auto& name = zip.getEntry (i)->filename;
            const auto file = target.getChildFile (name);
            if (! file.isAChildOf (target))
                return Unpacked::unsafeName;

            if (name.endsWithChar ('/'))
            {
                if (! file.createDirectory())
                    return Unpacked::damaged;
                continue;
            }

            // A second entry of the same name replaces the first, as a second attachment does.
            if (! file.getParentDirectory().createDirectory() || (file.exists() && ! file.deleteFile()))
                return Unpacked::damaged;

            juce::FileOutputStream out (file);
            if (out.failedToOpen() || ! copyEntry (zip, i, &out))
                return Unpacked::damaged;

            out.flush();
            if (out.getStatus().failed())
                return Unpacked::damaged;
        }

        return Unpacked::done;
    }

    void reportRefusedArchive (const juce::String& name, Unpacked why)
    {
        juce::String reason;
        if (why == Unpacked::tooLarge)
            reason = "it would unpack to more than the " + vorlet::describeByteCount (vorlet::maxPresetAttachmentBytes)
                   + " that the attachments of a preset hold together";
        else if (why == Unpacked::tooManyFiles)
            reason = "it would unpack to more than the " + juce::String (Preset::maxAttachmentFiles)
                   + " files and folders that the attachments of a preset hold together";
        else if (why == Unpacked::unsafeName)
            reason = "its archive holds a link or a name that leads outside its folder";
        else
            reason = "its data in the preset is damaged";

        vorlet::UserPrompts::get().showMessageAsync ("Preset Attachment Not Installed",
            "The attachment \"" + name + "\" was not installed: " + reason + ". Nothing was written for it.");
    }

    void reportSkippedAttachment (const juce::String& name)
    {
        vorlet::UserPrompts::get().showMessageAsync ("Preset Attachment Skipped",
            "The attachment \"" + name + "\" was not installed: its name does not stay "
            "inside the preset's folder.");
    }

    /** True when the file, with every link on its way followed, lies inside `folder`
        (also followed): a link unpacked from an archive cannot lead the opener out. */
    bool resolvesInside (const juce::File& file, const juce::File& folder)
    {
        auto real = [] (const juce::File& f) -> juce::File
        {
            char buffer[PATH_MAX];
            if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
                return {};
            return juce::File (juce::String::fromUTF8 (buffer));
        };

        const auto realFile = real (file), realFolder = real (folder);
        return realFile != juce::File() && realFolder != juce::File() && realFile.isAChildOf (realFolder);
    }

    /** Asks, without a modal loop, whether the preset device's posture names replace
        those of the project's device that took its settings, and imports them on "Yes".
        The load does not wait for the answer. The question holds the device in the
        project shown: once the device is removed or another project is loaded it closes,
        and nothing of the device is touched. */
    void offerPostureNames (const std::shared_ptr<Device>& device, const juce::ValueTree& presetDevice)
    {
        if (device == nullptr || ! device->offersPresetPostureNames (presetDevice))
            return;

        const auto deviceNode = device->getValueTree();
        std::weak_ptr<Device> weak = device;
        ShownProject::promptScope (ShownProject::Part::project, nullptr, deviceNode)
            .askConfirmationAsync ("Import Posture names?",
                                   "Would you like to import the posture names from the preset to replace the names on "
                                       + deviceNode[DeviceIds::userDeviceName].toString(),
                                   "Yes", "No", [weak, presetDevice]
                                   {
                                       if (auto d = weak.lock())
                                           d->importPresetPostureNames (presetDevice);
                                   });
    }

    /** The wall-clock milliseconds since 1970 as the folder names carry them. */
    juce::String millisecondsText()
    {
        return juce::String (juce::Time::currentTimeMillis());
    }
}

//==============================================================================
Preset::Preset (juce::ValueTree tree)
    : PropertyOwner (PresetIds::PRESET)
{
    using namespace PresetIds;

    registerProperty (name, "");
    registerProperty (creator, "");
    registerProperty (description, "");
    registerProperty (vorletVersion, JUCE_APPLICATION_VERSION_STRING);
    registerProperty (dateCreated, "Unknown Date");
    registerProperty (os, vorlet::operatingSystemName());

    registerChildType (SCENELIST);
    registerChildType (ASSOCIATEDPROJECTLIST);
    registerChildType (DEVICELIST);
    registerChildType (REQUIREMENTLIST);
    registerChildType (TAGLIST);

    setValueTree (tree);
}

void Preset::setName (const juce::String& newName)
{
    valueTree.setProperty (PresetIds::name, newName, nullptr);

    auto scenes = valueTree.getChildWithName (PresetIds::SCENELIST);
    if (scenes.getNumChildren() == 1)
        scenes.getChild (0).setProperty (SceneIds::title, newName, nullptr);
}

juce::StringArray Preset::getTags() const
{
    return sortedTexts (valueTree.getChildWithName (PresetIds::TAGLIST), PresetIds::tagName);
}

juce::StringArray Preset::getRequirements() const
{
    return sortedTexts (valueTree.getChildWithName (PresetIds::REQUIREMENTLIST), PresetIds::requirementName);
}

juce::File Preset::getUserPresetsFolder()
{
    return vorlet::AppPaths::userPresetsFolder();
}

void Preset::findChildrenOfType (juce::ValueTree tree, const juce::Identifier& type, juce::Array<juce::ValueTree>& result)
{
    if (! tree.isValid())
        return;

    if (tree.hasType (type))
        result.add (tree);

    for (auto child : tree)
        findChildrenOfType (child, type, result);
}

void collectTreesOfType (juce::ValueTree tree, juce::Array<juce::ValueTree>& result, const juce::Identifier& type)
{
    findAllChildrenOfType (tree, result, type);
}

bool Preset::importIntoUserPresets (const juce::File& chosen)
{
    auto& prompts = vorlet::UserPrompts::get();
    auto refuse = [&prompts, &chosen] (const juce::String& why)
    {
        auto reason = why.substring (0, 1).toUpperCase() + why.substring (1);
        prompts.showMessageAsync ("Error", "The preset could not be imported:\n\"" + chosen.getFullPathName() + "\"\n\n"
                                               + reason + (reason.endsWithChar ('.') ? "" : "."));
        return false;
    };

    juce::MemoryBlock bytes;
    juce::String problem;
    if (! vorlet::readRegularFile (chosen, bytes, vorlet::maxUserFileBytes, problem))
        return refuse (problem);

    const auto tree = parseProjectFileData (bytes.getData(), bytes.getSize(), &problem);
    if (! tree.isValid())
        return refuse (problem);

    if (! tree.hasType (PresetIds::PRESET))
        return refuse ("it holds no Vorlet preset (its XML is a \"" + tree.getType().toString() + "\" document)");

    auto folder = getUserPresetsFolder();
    folder.createDirectory();

    auto name = chosen.getFileName();
    if (! name.endsWithIgnoreCase (".preset"))
        name << ".preset";
    const auto target = folder.getChildFile (name);

    if (target != chosen)
    {
        // No scope: the answer replaces a file of the user's presets, no part of the project.
        if (target.exists()
            && ! vorlet::PromptScope().askConfirmation ("Replace Preset?",
                                                        "A user preset named \"" + name + "\" exists already. Replace it with the one imported?",
                                                        "Replace", "Cancel"))
            return false;

        juce::String failure;
        if (target.isDirectory())
            return refuse ("\"" + target.getFullPathName() + "\" is a folder");
        if (! vorlet::replaceFileContent (target, bytes.getData(), bytes.getSize(), failure))
            return refuse (failure);
    }

    prompts.showMessageAsync ("Success", "Preset imported successfully. You can open it now via the preset browser");
    return true;
}

std::shared_ptr<Preset> Preset::readFromFile (const juce::File& file)
{
    juce::ValueTree tree;
    if (! readProjectFile (file, tree, "*.preset") || ! tree.hasType (PresetIds::PRESET))
        return {};

    return std::make_shared<Preset> (tree);
}

//==============================================================================
void Preset::setPendingPreset (std::shared_ptr<Preset> preset)
{
    // The previous preset goes only after the new one is in place: its destructor may
    // run code that looks at the pending preset.
    auto previous = std::move (pendingPreset);
    pendingPreset = std::move (preset);
    previous.reset();
}

std::shared_ptr<Preset> Preset::getPendingPreset()
{
    return pendingPreset;
}

void Preset::setDelayedCallForTesting (DelayedCall delayedCall)
{
    delayedCallForTesting = std::move (delayedCall);
}

//==============================================================================
void Preset::load()
{
    DeviceManager::getInstance();

    std::weak_ptr<Preset> weak = weak_from_this();
    if (weak.expired())
    {
        // Every callback of a load finds its preset through a weak pointer.
        jassertfalse;
        return;
    }

    // The load belongs to the project shown now: each of its later steps goes on only
    // while that project is still shown.
    loadScope = ShownProject::promptScope (ShownProject::Part::project, nullptr);

    // The preset's devices go into the project shown and its scene into the arrangement
    // shown when it was asked for: a load or a switch while the glove-type dialog is
    // open closes it, and its answer then goes nowhere.
    GloveTypeSelection::requestGloveType (ShownProject::promptScope (ShownProject::Part::scene, nullptr),
                                          [weak] (const juce::String& gloveType)
    {
        if (auto preset = weak.lock())
            preset->continueLoad (gloveType);
    });
}

void Preset::continueLoad (const juce::String& gloveType)
{
    using namespace PresetIds;

    auto* deviceManager = DeviceManager::getInstance();
    if (deviceManager == nullptr || ! loadScope.holds())
        return;

    // Glove substitution: the list is taken out, retyped and appended again.
    auto deviceList = valueTree.getChildWithName (DEVICELIST);
    if (deviceList.isValid())
    {
        valueTree.removeChild (deviceList, nullptr);

        juce::Array<juce::ValueTree> devices;
        findChildrenOfType (deviceList, DeviceIds::DEVICE, devices);
        for (auto& device : devices)
            if (device[DeviceIds::deviceType].toString() == DeviceTypes::genericPexaGlove)
                device.setProperty (DeviceIds::deviceType, gloveType, nullptr);

        valueTree.appendChild (deviceList, nullptr);
    }

    juce::Array<juce::ValueTree> references;
    const auto scenes = valueTree.getChildWithName (SCENELIST);
    findChildrenOfType (scenes, ArrangementManagerIds::INPUTIDENTIFIER, references);
    findChildrenOfType (scenes, ArrangementManagerIds::DEVICEFEEDBACKOUTPUT, references);

    const auto renamed = giveDuplicateDevicesFreshIds (deviceList, references);
    if (! renamed.isEmpty())
        vorlet::UserPrompts::get().showMessageAsync ("Preset Devices Share An Id",
            "Some devices of this preset have the id of another device of the preset: "
            + renamed.joinIntoString (", ") + ". Each was added as a device of its own; the preset's "
            "mappings use the first device of that id.");

    std::unordered_map<int, int> idMap;
    idMap.max_load_factor (1.0f);
    juce::Array<int> used;

    // First pass: every preset device takes the first compatible project device that
    // no earlier preset device took.
    auto projectDevices = deviceManager->getDeviceListTree();
    for (auto presetDevice : deviceList)
    {
        const auto type = presetDevice[DeviceIds::deviceType].toString();
        const int presetId = presetDevice[DeviceIds::deviceUniqueId];

        for (auto projectDevice : projectDevices)
        {
            auto device = deviceManager->getDeviceWithId (projectDevice[DeviceIds::deviceUniqueId]);
            if (device == nullptr || used.contains (device->getUniqueId()))
                continue;

            if (device->getDeviceType() == type && device->isCompatibleWithPresetDevice (presetDevice))
            {
                device->loadPresetSettings (presetDevice);
                offerPostureNames (device, presetDevice);
                idMap[presetId] = device->getUniqueId();
                used.add (device->getUniqueId());
                break;
            }
        }
    }

    // Second pass: the others are created from copies with fresh ids.
    for (auto presetDevice : deviceList)
    {
        const int presetId = presetDevice[DeviceIds::deviceUniqueId];
        if (idMap.count (presetId) != 0)
            continue;

        const int newId = Device::generateUniqueDeviceId();
        auto copy = presetDevice.createCopy();
        copy.setProperty (DeviceIds::deviceUniqueId, newId, nullptr);
        deviceManager->createDevice (copy);
        idMap[presetId] = newId;
    }

    for (auto& reference : references)
    {
        auto found = idMap.find ((int) reference[ArrangementManagerIds::deviceUniqueId]);
        if (found != idMap.end())
            reference.setProperty (ArrangementManagerIds::deviceUniqueId, found->second, nullptr);
    }

    juce::Array<int> deviceIds;
    for (auto& entry : idMap)
        deviceIds.addIfNotAlreadyThere (entry.second);

    deviceCheckAttempts = 0;
    checkAllDevicesArePresentAndLoadPreset (deviceIds);
}

void Preset::checkAllDevicesArePresentAndLoadPreset (juce::Array<int> deviceIds)
{
    // Another project loaded since the load began: its devices and scenes are no place
    // for this preset, and it says nothing over that project.
    if (! loadScope.holds())
        return;

    auto* deviceManager = DeviceManager::getInstance();
    const auto deviceList = deviceManager != nullptr ? deviceManager->getDeviceListTree() : juce::ValueTree();

    bool allPresent = true;
    for (auto id : deviceIds)
        if (! DeviceManager::findDeviceTree (deviceList, id).isValid())
            allPresent = false;

    if (! allPresent)
    {
        const int attempt = deviceCheckAttempts++;

        if (attempt < maxDeviceChecks - 1)
        {
            std::weak_ptr<Preset> weak = weak_from_this();
            callAfterDelay (deviceCheckIntervalMs, [weak, deviceIds]
            {
                if (auto preset = weak.lock())
                    preset->checkAllDevicesArePresentAndLoadPreset (deviceIds);
            });
        }
        else
        {
            vorlet::UserPrompts::get().showMessageAsync ("Could Not Load Preset", "This preset could not be loaded.");
        }

        return;
    }

    addToProject();
}

void Preset::addToProject()
{
    // Two loads in one millisecond get two folders.
    auto folder = vorlet::AppPaths::tempFolder().getNonexistentChildFile ("preset-" + millisecondsText(), {}, false);
    folder.createDirectory();

    auto scenes = valueTree.getChildWithName (PresetIds::SCENELIST);
    const auto presetName = valueTree[PresetIds::name].toString();
    auto* arrangements = ArrangementManager::getInstance();

    for (int i = 0; i < scenes.getNumChildren(); ++i)
    {
        auto scene = scenes.getChild (i);
        // A numbered title stays within the bound the reader keeps, so it reads back as made.
        scene.setProperty (SceneIds::title, scenes.getNumChildren() < 2 ? nameWithinBound ({}, presetName)
                                                                          : nameWithinBound ({}, presetName, " " + juce::String (i + 1)), nullptr);
        scene.setProperty (SceneIds::description, valueTree[PresetIds::description], nullptr);

        if (arrangements != nullptr)
            arrangements->getCurrentArrangement().addSceneCopy (scene, false, i == 0);
    }

    installAssociatedFiles (folder.getFullPathName());

    if (onLoaded)
        onLoaded();
}

//==============================================================================
bool Preset::isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".."
        && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
}

void Preset::installAssociatedFiles (const juce::String& folderPath)
{
    using namespace PresetIds;

    const juce::File folder (folderPath);
    const auto attachments = valueTree.getChildWithName (ASSOCIATEDPROJECTLIST);
    AttachmentBudget budget;

    for (int i = 0; i < attachments.getNumChildren(); ++i)
    {
        const auto attachment = attachments.getChild (i);
        const int type = attachment[resourceType];
        const auto data = attachment[fileData].toString();
        const auto fileName = attachment[PresetIds::fileName].toString();

        if (! isPlainFileName (fileName) || ! folder.getChildFile (fileName).isAChildOf (folder))
        {
            reportSkippedAttachment (fileName);
            continue;
        }

        const auto bytes = attachmentBytes (data);
        if (! bytes.has_value())
        {
            reportDamagedAttachment (fileName);
            continue;
        }

        if (type == ResourceType::folder || type == ResourceType::package)
        {
            auto target = folder.getChildFile (fileName);
            const bool existed = target.exists();
            const auto unpacked = unpackArchive (*bytes, target, budget);
            if (unpacked != Unpacked::done)
            {
                // Nothing half-unpacked stays behind to be taken for the attachment.
                if (! existed)
                    target.deleteRecursively (false);
                reportRefusedArchive (fileName, unpacked);
                continue;
            }

            if (type == ResourceType::folder)
            {
                const auto targetName = attachment[targetFileToLoad].toString();
                auto file = target.getChildFile (targetName);

                if (targetName.isNotEmpty() && ! juce::File::isAbsolutePath (targetName)
                    && file.existsAsFile() && resolvesInside (file, target))
                    openAttachmentAfterAsking (file);
            }
            else
            {
                // Application bundles and document packages are a macOS notion: nothing
                // unpacked here is one, and nothing of a preset is ever run.
                vorlet::UserPrompts::get().showMessageAsync ("Could not load preset", "This preset could not be loaded");
            }

            continue;
        }

        if ((juce::int64) bytes->getSize() > budget.bytesLeft || budget.filesLeft < 1)
        {
            reportRefusedArchive (fileName, budget.filesLeft < 1 ? Unpacked::tooManyFiles : Unpacked::tooLarge);
            continue;
        }
        budget.bytesLeft -= (juce::int64) bytes->getSize();
        budget.filesLeft -= 1;

        juce::File written;
        if (fileName.startsWith (analogLabConfigPrefix))
        {
            if (writeAttachment (written, data, folderPath, fileName, false))
                configureAnalogLab (written);
        }
        else
        {
            writeAttachment (written, data, folderPath, fileName, true);
        }
    }
}

bool Preset::writeAttachment (juce::File& result, const juce::String& data, const juce::String& folderPath,
                              const juce::String& fileName, bool openAfterwards)
{
    const juce::File folder (folderPath);
    if (! isPlainFileName (fileName) || ! folder.getChildFile (fileName).isAChildOf (folder))
        return false;

    const auto bytes = attachmentBytes (data);
    if (! bytes.has_value())
        return false;

    result = folder.getChildFile (fileName);

    {
        // A second attachment of the same name replaces the first instead of being
        // appended to it.
        juce::FileOutputStream out (result, 32768);
        if (! out.openedOk())
            return false;

        out.setPosition (0);
        out.truncate();
        out.write (bytes->getData(), bytes->getSize());
        out.flush();
    }

    if (openAfterwards && result.existsAsFile())
        openAttachmentAfterAsking (result);

    return true;
}

juce::String Preset::getAnalogLabConfigName (const juce::String& attachmentName)
{
    if (! attachmentName.matchesWildcard ("*[*]*", true))
        return {};

    return attachmentName.fromFirstOccurrenceOf ("[", false, true).upToFirstOccurrenceOf ("]", false, true);
}

void Preset::configureAnalogLab (const juce::File& configFile)
{
    const auto application = vorlet::AppPaths::analogLabApplication();

    if (application == juce::File() || ! application.exists())
    {
        vorlet::UserPrompts::get().showMessageAsync ("Analog Lab V Not Installed",
            "You do not have Analog Lab V. Please install this before trying to load this preset.");
        return;
    }

    const auto configName = getAnalogLabConfigName (configFile.getFileName());
    const auto preferences = vorlet::AppPaths::analogLabMidiPreferences();
    juce::ValueTree root;

    if (preferences.existsAsFile() && readProjectFile (preferences, root, "*.xml") && root.hasType ("rootnode"))
    {
        bool known = false;
        for (const auto& child : root)
            if (child.hasType ("midiconfig") && child["name"].toString() == configName)
                known = true;

        if (! known)
        {
            juce::ValueTree config;
            if (configFile.existsAsFile() && readProjectFile (configFile, config, "*.xml") && config.hasType ("midiconfig"))
            {
                config.setProperty ("name", configName, nullptr);
                root.appendChild (config, nullptr);
            }
        }

        auto defaultConfig = root.getChildWithName ("defaultmidiconfig");
        if (defaultConfig.isValid())
            defaultConfig.setProperty ("name", configName, nullptr);

        saveProjectToFile (root, preferences, false);
    }

    vorlet::Launcher::current()->openDocument (application);
}
