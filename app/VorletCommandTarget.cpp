#include "app/VorletCommandTarget.h"

#include "app/ApplicationMainWindowHost.h"
#include "app/ApplicationSettings.h"
#include "app/AutoSaver.h"
#include "app/EndUserLicenseAgreementComponent.h"
#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "app/VorletApplication.h"
#include "app/VorletPreferencesPanel.h"
#include "app/WebCommunicationManager.h"
#include "app/WelcomeComponent.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/GloveTypeSelection.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/Scene.h"
#include "model/ShownProject.h"
#include "model/UndoController.h"
#include "platform/AppPaths.h"
#include "platform/Launcher.h"
#include "platform/RegularFileReading.h"
#include "platform/SystemName.h"
#include "platform/UserPrompts.h"
#include "tools/setup/factory/PexaGloveConfigComponent.h"
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "tools/setup/network/GloveNetworkSetupComponent.h"
#include "tools/setup/wifi/WifiAnalyserComponent.h"
#include "ui/scene/ArrangementManagerComponent.h"
#include "ui/scene/MappingOverviewComponent.h"
#include "ui/scene/OscDestinationListComponent.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/StyleGuideComponent.h"
#include "ui/toolkit/WebPageLink.h"

#ifndef VORLET_BUILD_NUMBER
 #define VORLET_BUILD_NUMBER "0"
#endif
#ifndef VORLET_BUILD_REVISION
 #define VORLET_BUILD_REVISION "unknown"
#endif
#ifndef VORLET_BUILD_BRANCH
 #define VORLET_BUILD_BRANCH "unknown"
#endif
#ifndef VORLET_MICROBIT_HEX_FOLDER
 #define VORLET_MICROBIT_HEX_FOLDER ""
#endif

namespace
{
    using C = VorletCommandTarget;

    /** Settings of the web pages, the About box's acknowledgements and the developer
        section. An empty page address opens nothing: its link says so and names the
        setting. Without acknowledgements the About box leaves their line out; without an
        access code the developer section stays hidden. */
    const juce::Identifier documentationPageSetting { "DocumentationPageUrl" };
    const juce::Identifier communityChatPageSetting { "CommunityChatPageUrl" };
    const juce::Identifier acknowledgementsPageSetting { "AcknowledgementsPageUrl" };
    const juce::Identifier developerAccessCodeSetting { "DeveloperAccessCode" };

    const juce::String category { "Category 1" };

    struct CommandEntry
    {
        int id;
        const char* name;
        const char* description;
        int key;          // 0: none
        int modifiers;
    };

    constexpr int cmd = juce::ModifierKeys::commandModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;

    const CommandEntry commandTable[] {
        { juce::StandardApplicationCommandIDs::cut, "Cut", "Cut", 'x', cmd },
        { juce::StandardApplicationCommandIDs::copy, "Copy", "Copy", 'c', cmd },
        { juce::StandardApplicationCommandIDs::paste, "Paste", "Paste", 'v', cmd },
        { juce::StandardApplicationCommandIDs::selectAll, "Select All", "Select All", 'a', cmd },
        { juce::StandardApplicationCommandIDs::undo, "Undo", "Undo last action", 'z', cmd },
        { juce::StandardApplicationCommandIDs::redo, "Redo", "Redo last action", 'z', cmd | shift },
        { C::newProject, "New Project", "Start a new project", 'n', cmd },
        { C::save, "Save", "Save the current project", 's', cmd },
        { C::saveAs, "Save As...", "Save the current project", 's', cmd | shift },
        { C::open, "Open", "Open a new project", 'o', cmd },
        { C::saveDevice, "Save Device", "Save the current device to a file", 0, 0 },
        { C::loadDevice, "Load Device", "Load a stored device", 0, 0 },
        { C::gloveConfig, "Pexa Glove Config", "Tool to configure Pexa Gloves", 0, 0 },
        { C::gloveNetworkSetup, "Pexa Glove Network Setup", "Tool to configure Pexa Gloves", 0, 0 },
        { C::gloveFirmwareUpdate, "Pexa Glove Firmware Update", "Update Pexa Gloves Firmware", 0, 0 },
        { C::mappingOverview, "MIDI Mapping Overview", "An Overview of All Mapping Outputs", 'm', cmd | shift },
        { C::importArrangement, "Import Arrangement", "Import an Arrangement from a file", 0, 0 },
        { C::exportArrangement, "Export Arrangement", "Save the current Arrangement as a file", 0, 0 },
        { C::globalMute, "Global Mute", "Toggle global mute", 'm', alt },
        { C::about, "About", "About", 0, 0 },
        { C::loadPreset, "Load Preset", "Load Preset", 0, 0 },
        { C::createPreset, "Create Preset", "Create Preset", 0, 0 },
        { C::importPreset, "Import Preset", "Import Preset...", 0, 0 },
        { C::checkForUpdates, "Check For Updates", "Check For Updates", 0, 0 },
        { C::performMode, "Perform Mode", "Toggle peform mode", 'p', alt },   // so spelled
        { C::newScene, "New Scene", "New Scene", 's', shift },
        { C::newMappingInput, "New Mapping Input", "New Mapping Input", 'i', shift },
        { C::newMappingOutput, "New Mapping Output", "New Mapping Output", 'o', shift },
        { C::wifiAnalyser, "Wi-Fi Network Analyser", "A tool to help optimise Wi-Fi network setup", 0, 0 },
        { C::preferences, "Preferences", "Load the preferences panel", ',', cmd },
        { C::openAutoSaveFolder, "Open Auto Save Folder...", "Open Auto Save Folder...", 0, 0 },
        { C::emptyAutoSaveFolder, "Empty Auto Save Folder...", "Empty Auto Save Folder...", 0, 0 },
        { C::connectionHelper, "Connection Helper", "Connection Helper", 0, 0 },
        { C::arrangementManager, "Arrangement Manager", "Manage arrangement level settings", 'a', alt },
        { C::oscDestinations, "OSC Destinations", "Manage OSC destinations", 0, 0 },
        { C::documentation, "Documentation", "Access the full Vorlet documentation on the Pexa website", 0, 0 },
        { C::giveFeedback, "Give Feedback", "Give any feedback about Vorlet, Pexa Gloves or Tremba and send it to the Pexa team", 0, 0 },
        { C::joinDiscord, "Join the Pexa Discord server ", "Join the Pexa Discord conversation", 0, 0 },
        { C::hexUniversal, "Hex file (universal)", "Get a hex file to setup a micro:bit for use with Vorlet", 0, 0 },
        { C::hexV1, "Hex file (micro:bit v1)", "Get a hex file to setup a micro:bit v1 for use with Vorlet", 0, 0 },
        { C::hexV2, "Hex file (micro:bit v2)", "Get a hex file to setup a micro:bit v2 for use with Vorlet", 0, 0 },
        { C::normalSize, "Normal Size", "Normal Size Display", 0, 0 },
        { C::biggerBy10, "10% Bigger", "Display Bigger by 10%", 0, 0 },
        { C::biggerBy20, "20% Bigger", "Display Bigger by 20%", 0, 0 },
        { C::biggerBy30, "30% Bigger", "Display Bigger by 30%", 0, 0 },
        { C::showDeviceLog, "Show Device Log", "Show Device Log", 0, 0 },
        { C::showStyleGuide, "Show Style Guide", "Show Style Guide", 0, 0 },
        { C::showWelcomeWindow, "Show Welcome Window", "Show Welcome Window", 0, 0 },
        { C::showEula, "Show EULA", "Show EULA", 0, 0 },
    };

    const CommandEntry* findEntry (int id)
    {
        for (auto& e : commandTable)
            if (e.id == id)
                return &e;
        return nullptr;
    }

    std::map<int, C::ToolOpener>& toolOpeners()
    {
        static std::map<int, C::ToolOpener> openers {
            { C::gloveNetworkSetup, [] (const juce::String& gloveType) { return openGloveNetworkSetupWindow (gloveType); } },
            { C::gloveConfig, [] (const juce::String&) { return openGloveFactorySetupWindow(); } },
            { C::gloveFirmwareUpdate, [] (const juce::String&) { return openFirmwareUpdaterWindow(); } },
        };
        return openers;
    }

    C::Clipboard& clipboard()
    {
        static C::Clipboard c { [] { SelectableComponent::cutSelectedItems(); },
                                [] { SelectableComponent::copySelectedItems(); },
                                [] { SelectableComponent::pasteItems(); } };
        return c;
    }

    pexa::SettingsInterface* settings()   { return ApplicationSettings::getCurrent(); }

    juce::String settingText (const juce::Identifier& key)
    {
        auto* s = settings();
        return s != nullptr ? s->getProperties().getValue (key.toString()).trim() : juce::String();
    }

    /** "The device could not be loaded:", the file, and the reader's reason, as Open and
        Load Preset say it. */
    juce::String unreadImportMessage (const juce::String& kind, const juce::File& file, const juce::String& problem)
    {
        return "The " + kind + " could not be loaded:\n\"" + file.getFullPathName() + "\"\n\nThe reason: " + problem + ".";
    }

    bool isTicked (int id, const juce::ValueTree& root)
    {
        if (id == C::globalMute)
            return (bool) root.getProperty ("GlobalMute");
        if (id == C::performMode)
            return (bool) root.getProperty ("PerformMode");

        const auto& scales = C::getDisplaySizeScales();
        const auto scale = scales.find (id);
        return scale != scales.end()
            && juce::approximatelyEqual (juce::Desktop::getInstance().getGlobalScaleFactor(), scale->second);
    }
}

//==============================================================================
VorletCommandTarget::VorletCommandTarget (juce::ApplicationCommandManager& manager, juce::ValueTree tree)
    : commandManager (manager), projectTree (std::move (tree))
{
    setApplicationCommandManagerToWatch (&commandManager);
}

VorletCommandTarget::~VorletCommandTarget()
{
    closeKeptWindows();
    setApplicationCommandManagerToWatch (nullptr);
}

void VorletCommandTarget::setProjectTree (juce::ValueTree tree)
{
    closeKeptWindows();
    projectTree = std::move (tree);
    menuItemsChanged();
}

void VorletCommandTarget::closeKeptWindows()
{
    for (int id : { (int) showDeviceLog, (int) oscDestinations, (int) arrangementManager, (int) gloveConfig, (int) wifiAnalyser })
    {
        auto it = keptWindows.find (id);
        if (it != keptWindows.end())
        {
            delete it->second.getComponent();
            keptWindows.erase (it);
        }
    }
}

const std::map<int, float>& VorletCommandTarget::getDisplaySizeScales()
{
    static const std::map<int, float> scales { { normalSize, 1.0f }, { biggerBy10, 1.1f }, { biggerBy20, 1.2f }, { biggerBy30, 1.3f } };
    return scales;
}

void VorletCommandTarget::setToolOpener (int commandId, ToolOpener opener)   { toolOpeners()[commandId] = std::move (opener); }

VorletCommandTarget::ToolOpener VorletCommandTarget::getToolOpener (int commandId)
{
    auto it = toolOpeners().find (commandId);
    return it != toolOpeners().end() ? it->second : ToolOpener();
}

void VorletCommandTarget::setClipboard (Clipboard c)   { clipboard() = std::move (c); }

juce::Component* VorletCommandTarget::getKeptWindow (int commandId) const
{
    auto it = keptWindows.find (commandId);
    return it != keptWindows.end() ? it->second.getComponent() : nullptr;
}

void VorletCommandTarget::keepWindow (int commandId, juce::Component* window)
{
    // One window per slot: a new launch replaces the one still open. A dismissed window
    // deletes itself, which empties the slot.
    if (auto* previous = getKeptWindow (commandId))
        if (previous != window)
            delete previous;

    keptWindows[commandId] = window;
}

//==============================================================================
void VorletCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    namespace S = juce::StandardApplicationCommandIDs;
    const juce::CommandID ids[] {
        newProject, save, saveAs, open, saveDevice, loadDevice, gloveConfig, gloveNetworkSetup, gloveFirmwareUpdate,
        hexUniversal, hexV1, hexV2, S::cut, S::copy, S::paste, S::undo, S::redo, S::selectAll,
        mappingOverview, importArrangement, exportArrangement, globalMute, performMode, about, arrangementManager,
        oscDestinations, loadPreset, createPreset, importPreset, checkForUpdates, newScene, newMappingInput,
        newMappingOutput, wifiAnalyser, documentation, giveFeedback, joinDiscord, preferences, openAutoSaveFolder,
        emptyAutoSaveFolder, connectionHelper, normalSize, biggerBy10, biggerBy20, biggerBy30, showDeviceLog,
        showStyleGuide, showWelcomeWindow, showEula
    };
    commands.addArray (ids, (int) std::size (ids));
}

void VorletCommandTarget::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const auto* entry = findEntry (commandID);
    if (entry == nullptr)
        return;

    result.setInfo (entry->name, entry->description, category, 0);

    bool enabled = true;
    if (commandID == juce::StandardApplicationCommandIDs::undo || commandID == juce::StandardApplicationCommandIDs::redo)
    {
        auto* undo = UndoController::getInstance();
        enabled = undo != nullptr && (commandID == juce::StandardApplicationCommandIDs::undo ? undo->canUndo() : undo->canRedo());
    }
    else if (commandID == save)
    {
        enabled = hasUnsavedChanges();
    }

    result.setActive (enabled);
    result.setTicked (isTicked (commandID, projectTree));

    if (entry->key != 0)
        result.addDefaultKeypress (entry->key, juce::ModifierKeys (entry->modifiers));
}

bool VorletCommandTarget::perform (const InvocationInfo& info)
{
    const int id = info.commandID;
    if (findEntry (id) == nullptr || id == connectionHelper)
        return false;

    switch (id)
    {
        case juce::StandardApplicationCommandIDs::cut:
        case juce::StandardApplicationCommandIDs::copy:
        case juce::StandardApplicationCommandIDs::paste:
        case juce::StandardApplicationCommandIDs::selectAll:
            performEdit (id);
            break;

        case juce::StandardApplicationCommandIDs::undo:
            if (auto* undo = UndoController::getInstance())
                undo->undo();
            break;

        case juce::StandardApplicationCommandIDs::redo:
            if (auto* undo = UndoController::getInstance())
                undo->redo();
            break;

        case newProject:         performNewProject(); break;
        case save:               if (saveProject (projectTree)) updateTitle(); break;
        case saveAs:             if (saveProjectAs (projectTree, "*.vorlet")) updateTitle(); break;
        case open:               performOpen(); break;
        case saveDevice:         performSaveDevice(); break;
        case loadDevice:         performLoadDevice(); break;
        case importArrangement:  performImportArrangement(); break;
        case exportArrangement:  performExportArrangement(); break;

        case newScene:
            if (auto* manager = ArrangementManager::getInstance())
                if (manager->getCurrentArrangement().getValueTree().isValid())
                    manager->getCurrentArrangement().addScene ({});
            break;

        case newMappingInput:    performAddNode (true); break;
        case newMappingOutput:   performAddNode (false); break;

        case globalMute:
        case performMode:
        {
            const juce::Identifier property (id == globalMute ? "GlobalMute" : "PerformMode");
            projectTree.setProperty (property, ! (bool) projectTree.getProperty (property), nullptr);
            break;
        }

        case gloveConfig:        openTool (id, "Pexa Glove Setup"); break;
        case gloveFirmwareUpdate: openTool (id, "Pexa Glove Firmware Update"); break;

        case gloveNetworkSetup:
        {
            DeviceManager::getInstance();
            // The setup acts on a glove over the network, not on the project.
            GloveTypeSelection::requestGloveType (vorlet::PromptScope(), [] (const juce::String& gloveType)
            {
                if (auto opener = getToolOpener (gloveNetworkSetup))
                    opener (gloveType);
                else
                    vorlet::UserPrompts::get().showMessageAsync ("Pexa Glove Network Setup", "This tool is not available in this version.");
            });
            break;
        }

        case mappingOverview:    MappingOverviewComponent::open (projectTree); break;
        case wifiAnalyser:       keepWindow (id, openWifiAnalyserWindow()); break;
        case arrangementManager: keepWindow (id, ArrangementManagerComponent::open()); break;
        case oscDestinations:    keepWindow (id, OscDestinationListComponent::open()); break;

        case showDeviceLog:
            // The shown project's arrangements: a load closes the window.
            keepWindow (id, DialogWindowManager::getInstance()->openDialogWindow (ShownProject::promptScope (ShownProject::Part::project, nullptr),
                                                                                  "Device Log Window", new ArrangementManagerComponent()));
            break;

        case preferences:
            DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Preferences", new VorletPreferencesPanel());
            break;

        case showStyleGuide:
            DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Style Guide", new StyleGuideComponent());
            break;

        case showWelcomeWindow:  WelcomeComponent::open(); break;

        case showEula:
            DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), VorletApplication::agreementTitle, new EndUserLicenseAgreementComponent());
            break;

        case loadPreset:         performLoadPreset(); break;
        case createPreset:       break;
        case importPreset:       performImportPreset(); break;
        case checkForUpdates:    pexa::WebCommunicationManager::checkForUpdatesOnRequest(); break;

        case documentation:
        case giveFeedback:
        case joinDiscord:
            performWebPage (id);
            break;

        case hexUniversal:
        case hexV1:
        case hexV2:
            exportMicrobitHexFile (getMicrobitHexFile (id));
            break;

        case normalSize:
        case biggerBy10:
        case biggerBy20:
        case biggerBy30:
        {
            const auto scale = getDisplaySizeScales().at (id);
            if (auto* app = VorletApplication::getInstance())
                app->setInterfaceScale (scale);
            else
                juce::Desktop::getInstance().setGlobalScaleFactor (scale);
            break;
        }

        case openAutoSaveFolder: performOpenAutoSaveFolder(); break;

        case emptyAutoSaveFolder: performEmptyAutoSaveFolder(); break;

        case about:
            // A message: it acts on nothing, and nothing waits for it.
            vorlet::UserPrompts::get().showMessageAsync ("Vorlet", "About Vorlet\n\n" + getAboutText());
            break;

        default:
            return false;
    }

    return true;
}

//==============================================================================
void VorletCommandTarget::updateTitle()
{
    if (auto* app = VorletApplication::getInstance())
        if (app->mainWindow != nullptr)
            app->mainWindow->setName ("[" + getProjectName() + "]");
}

void VorletCommandTarget::performEdit (int id)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()))
    {
        switch (id)
        {
            case juce::StandardApplicationCommandIDs::cut:   editor->cutToClipboard(); break;
            case juce::StandardApplicationCommandIDs::copy:  editor->copyToClipboard(); break;
            case juce::StandardApplicationCommandIDs::paste: editor->pasteFromClipboard(); break;
            default:                                         editor->selectAll(); break;
        }
        return;
    }

    auto& c = clipboard();
    switch (id)
    {
        case juce::StandardApplicationCommandIDs::cut:   if (c.cut) c.cut(); break;
        case juce::StandardApplicationCommandIDs::copy:  if (c.copy) c.copy(); break;
        case juce::StandardApplicationCommandIDs::paste: if (c.paste) c.paste(); break;
        default:
            if (auto* manager = ArrangementManager::getInstance())
            {
                auto scene = manager->getCurrentSceneTree();
                if (scene.isValid())
                    scene.sendPropertyChangeMessage ("SelectAll");
            }
            break;
    }
}

void VorletCommandTarget::performNewProject()
{
    auto* app = VorletApplication::getInstance();
    if (app == nullptr)
        return;

    // A load like any other (VorletApplication::ProjectLoad): it gives up the one under
    // way, and its question about the project shown closes once another is loaded.
    const auto load = app->beginLoad();
    askToSaveBeforeLoading (projectTree, VorletApplication::loadScope (load), [load]
    {
        auto* application = VorletApplication::getInstance();
        if (application == nullptr || ! application->loadProject (load, {}))
            return;

        clearCurrentProjectFile();
        ::setHasUnsavedChanges (true);
    }, "Save Project", "Save the current Project before starting a new one?");
}

void VorletCommandTarget::performOpen()
{
    auto* app = VorletApplication::getInstance();
    if (app == nullptr)
        return;

    // A load (VorletApplication::ProjectLoad): it gives up the one under way, and a later
    // one gives it up.
    const auto load = app->beginLoad();
    askToSaveBeforeLoading (projectTree, VorletApplication::loadScope (load), [load]
    {
        // The chooser waits in a modal loop of its own: held by the load, it closes as
        // dismissed once another load begins, and this one does nothing more.
        const auto scope = VorletApplication::loadScope (load);
        const auto file = scope.chooseFileToOpen ("Please select a file to open...", getChooserStartFolder (projectFileKind), "*.vorlet");
        auto* application = VorletApplication::getInstance();
        if (application == nullptr || ! scope.holds())
            return;

        if (file == juce::File())
        {
            // The user's own Cancel is answered as a load that read nothing. A chooser
            // closed because another load began says nothing: that load goes on.
            application->endLoad (load);
            vorlet::UserPrompts::get().showMessageAsync ("Project Load Error", "This project could not be read by Vorlet");
            return;
        }

        rememberChosenFile (projectFileKind, file);

        // A file that cannot be read is reported there, and the open project stays.
        application->openProjectFile (load, file);
    });
}

void VorletCommandTarget::performSaveDevice()
{
    const auto devices = projectTree.getChildWithName ("DEVICEMANGER");
    if (devices.getNumChildren() == 0)
    {
        vorlet::UserPrompts::get().showMessageAsync ("No Devices", "There is no device to save");
        return;
    }

    vorlet::UserPrompts::ChoiceQuestion question;
    question.title = "Choose the device you wish to save the calibration for...";
    question.message = "Please select the device from the list below";
    question.comboName = "option";
    question.comboLabel = "Devices:";
    // The devices offered, held by their nodes: the list may change while the question is
    // open, and a row then still means the device it showed (gone meanwhile: nothing).
    juce::Array<juce::ValueTree> offered;
    for (const auto& device : devices)
    {
        question.items.add (device["UserDeviceName"].toString());
        offered.add (device);
    }
    question.okButton = "ok";
    question.cancelButton = "cancel";

    const auto answer = ShownProject::promptScope (ShownProject::Part::project, nullptr).askChoice (question);
    if (! answer.has_value() || ! juce::isPositiveAndBelow (answer->index, offered.size()))
        return;

    const auto chosen = offered[answer->index];
    if (chosen.getParent() != devices)
        return;

    saveProjectAs (chosen, "*.device");
}

void VorletCommandTarget::performLoadDevice()
{
    juce::ValueTree tree;
    juce::File chosen;
    juce::String problem;
    if (! openProjectWithChooser (tree, "*.device", chosen, problem))
    {
        if (chosen != juce::File())
            vorlet::UserPrompts::get().showMessageAsync ("Device Load Failed", unreadImportMessage ("device", chosen, problem));
        return;
    }

    if (! tree.hasType ("DEVICE"))
    {
        vorlet::UserPrompts::get().showMessageAsync ("Device Import Failed", "The file did not contain a valid Device");
        return;
    }

    tree.setProperty ("DeviceUniqueId", Device::generateUniqueDeviceId(), nullptr);
    DeviceManager::getInstance()->createDevice (tree);
}

void VorletCommandTarget::performImportArrangement()
{
    juce::ValueTree tree;
    juce::File chosen;
    juce::String problem;
    if (! openProjectWithChooser (tree, "*.arrangement", chosen, problem))
    {
        if (chosen != juce::File())
            vorlet::UserPrompts::get().showMessageAsync ("Arrangement Load Failed", unreadImportMessage ("Arrangement", chosen, problem));
        return;
    }

    if (! tree.hasType ("ARRANGEMENT"))
    {
        vorlet::UserPrompts::get().showMessageAsync ("Arrangement Load Failed", "The file did not contain a valid Arrangement");
        return;
    }

    chooseCurrentScenesWithinTheirArrangements (tree);
    ArrangementManager::getInstance()->addArrangementTree (tree);
}

void VorletCommandTarget::performExportArrangement()
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    const auto tree = manager != nullptr ? manager->getCurrentArrangement().getValueTree() : juce::ValueTree();
    if (! tree.isValid())
    {
        vorlet::UserPrompts::get().showMessageAsync ("No Arrangement Selected", "There was an error while trying to save the arrangement");
        return;
    }

    saveProjectAs (tree, "*.arrangement");
}

void VorletCommandTarget::performAddNode (bool input)
{
    auto* undo = UndoController::getInstance();
    auto* manager = ArrangementManager::getInstance();
    if (undo == nullptr || manager == nullptr)
        return;

    undo->beginNewTransaction (input ? "Add Mapping Input" : "Add Mapping Output");
    auto scene = manager->getCurrentSceneTree();
    if (! scene.isValid())
        return;

    if (input)
        Scene::addMappingInput (scene, undo);
    else
        Scene::addMappingOutput (scene, undo);
}

void VorletCommandTarget::openTool (int commandId, const juce::String& title, const juce::String& gloveType)
{
    auto opener = getToolOpener (commandId);
    if (! opener)
    {
        vorlet::UserPrompts::get().showMessageAsync (title, "This tool is not available in this version.");
        return;
    }

    auto* window = opener (gloveType);
    if (commandId == gloveConfig)
        keepWindow (commandId, window);
}

void VorletCommandTarget::performLoadPreset()
{
    // The preset goes into the scene shown: a switch or a load meanwhile cancels it.
    const auto file = ShownProject::promptScope (ShownProject::Part::scene, nullptr)
                          .chooseFileToOpen ("Please select a file to open...", getChooserStartFolder ("*.preset"), "*.preset");
    if (file == juce::File())
        return;

    auto& prompts = vorlet::UserPrompts::get();

    rememberChosenFile ("*.preset", file);

    juce::ValueTree tree;
    juce::String problem;
    if (! readProjectFile (file, tree, "*.preset", problem))
    {
        prompts.showMessageAsync ("Could Not Load Preset", "The preset could not be read:\n\"" + file.getFullPathName()
                                                               + "\"\n\nThe reason: " + problem + ".");
        return;
    }

    if (! tree.hasType (PresetIds::PRESET))
    {
        prompts.showMessageAsync ("Could Not Load Preset", "The file holds no Vorlet preset:\n\"" + file.getFullPathName()
                                                               + "\"\n\nIts XML is a \"" + tree.getType().toString() + "\" document.");
        return;
    }

    auto preset = std::make_shared<Preset> (tree);
    Preset::setPendingPreset (preset);
    preset->load();
}

void VorletCommandTarget::performImportPreset()
{
    // Into the user's presets, not the project.
    const auto chosen = vorlet::PromptScope().chooseFileToOpen ("Please select a file to open...", getChooserStartFolder ("*.preset"), "*.preset");
    if (chosen == juce::File())
        return;

    rememberChosenFile ("*.preset", chosen);
    Preset::importIntoUserPresets (chosen);
}

void VorletCommandTarget::performEmptyAutoSaveFolder()
{
    const auto folder = AutoSaver::getAutoSaveFolder();

    // The open project's file, when it is one of the copies, holds work saved nowhere
    // else: it stays (with the folder inside that holds it), and the question says so.
    const auto openCopy = hasCurrentProjectFile() && currentProjectFile().isAChildOf (folder) ? currentProjectFile()
                                                                                               : juce::File();
    juce::String message ("This action will delete everything in the auto save folder and cannot be undone. ");
    if (openCopy != juce::File())
        message << "The open project's file \"" << openCopy.getFileName() << "\" is kept: it is the only place of its work. ";
    message << "Are you sure you want to proceed?";

    // What is spared depends on the project open: another one loaded meanwhile cancels it.
    if (! ShownProject::promptScope (ShownProject::Part::project, nullptr).askOkCancel ("Empty Auto Save Folder", message))
        return;

    if (folder.isDirectory() && folder.getFullPathName() != "/")
    {
        juce::Array<juce::File> children;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                  juce::File::FollowSymlinks::no))
            children.add (entry.getFile());

        // A link inside goes as a link: what it points at is not ours to delete.
        for (auto& child : children)
        {
            if (openCopy != juce::File() && (child == openCopy || openCopy.isAChildOf (child)))
                continue;

            if (child.exists() || child.isSymbolicLink())
                child.isSymbolicLink() ? child.deleteFile() : child.deleteRecursively (false);
        }
    }

    menuItemsChanged();
}

void VorletCommandTarget::performOpenAutoSaveFolder()
{
    const auto folder = AutoSaver::getAutoSaveFolder();

    // Told from the launcher's thread too: the message goes up from any thread.
    auto notShown = [folder] (const juce::String& reason)
    {
        if (reason.isNotEmpty())
            vorlet::UserPrompts::get().showMessageWithCopyableTextAsync (
                "Auto Save Folder Could Not Be Shown",
                "The auto-save folder could not be shown: " + reason
                    + ". Its path is below: copy it (Ctrl+C) into a file manager or a terminal.",
                folder.getFullPathName());
    };

    const auto made = folder.createDirectory();
    if (! folder.isDirectory())
    {
        notShown ("it could not be made (" + (made.failed() ? made.getErrorMessage() : juce::String ("something else is in its place")) + ")");
        return;
    }

    if (! vorlet::Launcher::current()->showInFileManager (folder, notShown))
        notShown ("xdg-open, with which Vorlet shows folders, could not be started");
}

void VorletCommandTarget::performWebPage (int id)
{
    const auto key = id == documentation ? documentationPageSetting
                   : id == giveFeedback  ? ApplicationMainWindowHost::feedbackPageSetting
                                         : communityChatPageSetting;
    const auto name = id == documentation ? "Documentation Page"
                    : id == giveFeedback  ? "Feedback Page"
                                          : "Community Chat Page";
    WebPageLink::open (name, key, settingText (key));
}

//==============================================================================
juce::File VorletCommandTarget::getMicrobitHexFile (int commandId)
{
    const juce::String configured (VORLET_MICROBIT_HEX_FOLDER);
    const auto folder = configured.isNotEmpty() && juce::File::isAbsolutePath (configured)
                            ? juce::File (configured)
                            : vorlet::AppPaths::resourcesFolder().getChildFile ("microbit");

    switch (commandId)
    {
        case hexUniversal: return folder.getChildFile ("universal/Microbit for Vorlet (Universal).hex");
        case hexV1:        return folder.getChildFile ("v1/Microbit for Vorlet (v1).hex");
        case hexV2:        return folder.getChildFile ("v2/Microbit for Vorlet (v2).hex");
        default:           return {};
    }
}

void VorletCommandTarget::exportMicrobitHexFile (const juce::File& hexFile)
{
    if (! hexFile.existsAsFile())
    {
        vorlet::UserPrompts::get().showMessageAsync ("Hex File Not Available",
                                                     "This installation has no micro:bit hex file \"" + hexFile.getFileName() + "\".\n\n"
                                                     "Make the program in the MakeCode editor (makecode.microbit.org): add the "
                                                     "Bluetooth extension, start the accelerometer, magnetometer, button, IO pin, "
                                                     "LED and temperature services in \"on start\", and choose \"No Pairing "
                                                     "Required\" in the project settings. The README's section on Bluetooth LE "
                                                     "gives the steps.");
        return;
    }

    // A copy of an installed file: it acts on nothing shown.
    const auto target = vorlet::PromptScope().chooseFileToSave ("Choose where to save micro:bit hex file",
                                                                getChooserStartFolder ("*.hex").getChildFile (hexFile.getFileName()),
                                                                "*.hex");
    if (target == juce::File())
        return;

    rememberChosenFile ("*.hex", target);
    if (! vorlet::copyRegularFile (hexFile, target, vorlet::maxUserFileBytes))
        vorlet::UserPrompts::get().showMessageAsync ("Hex File Not Saved",
                                                     "The hex file could not be written to \"" + target.getFullPathName() + "\".");
}

bool VorletCommandTarget::isDeveloperMenuUnlocked()
{
    auto* s = settings();
    if (s == nullptr)
        return false;

    const auto code = s->getProperties().getValue (developerAccessCodeSetting.toString());
    return code.isNotEmpty() && s->getProperties().getValue ("DeveloperKey") == code;
}

juce::String VorletCommandTarget::getAboutText()
{
    juce::String text;
    text << "Version " << JUCE_APPLICATION_VERSION_STRING;
    text << "\n\n" << vorlet::operatingSystemName() << " | "
#if JUCE_DEBUG
         << "Debug"
#else
         << "Release"
#endif
         << " version";
    text << "\n\n" << "Build: " << VORLET_BUILD_NUMBER << " | " << VORLET_BUILD_REVISION << " | " << VORLET_BUILD_BRANCH;
    const auto acknowledgements = settingText (acknowledgementsPageSetting);
    if (acknowledgements.isNotEmpty())
        text << "\n\n" << "Acknowledgements: " << acknowledgements << "\n\n";
    return text;
}

//==============================================================================
juce::String VorletCommandTarget::getSizeText (juce::int64 total)
{
    if (total < 1000)
        return juce::String (total) + " bytes";
    if (total < 500000)
        return juce::String ((double) total / 1000.0, 1) + " KB";
    if (total <= 999999999)
        return juce::String ((double) total / 1000000.0, 1) + " MB";
    return juce::String ((double) total / 1000000000.0, 1) + " GB";
}

juce::int64 VorletCommandTarget::getFolderSize (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    // Links are not followed, so a link back up the tree cannot make the walk endless.
    juce::int64 total = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                              juce::File::FollowSymlinks::no))
        total += entry.getFileSize();
    return total;
}

juce::StringArray VorletCommandTarget::getMenuBarNames()
{
    return { "File", "Edit", "Tools", "Devices", "Help" };
}

juce::PopupMenu VorletCommandTarget::getMenuForIndex (int index, const juce::String&)
{
    juce::PopupMenu menu;
    auto add = [this, &menu] (juce::CommandID id) { menu.addCommandItem (&commandManager, id); };
    auto addTo = [this] (juce::PopupMenu& m, juce::CommandID id) { m.addCommandItem (&commandManager, id); };

    switch (index)
    {
        case 0:
        {
            for (auto id : { newProject, save, saveAs, open })
                add (id);

            juce::PopupMenu recent;
            if (auto* recentFiles = getRecentFilesList())
                for (int i = 0; i < recentFiles->getNumFiles(); ++i)
                    if (recentFiles->getFile (i).exists())
                        recent.addItem (recentFilesMenuBaseId + i, recentFiles->getFile (i).getFullPathName());
            menu.addSubMenu ("Open Recent", recent);
            menu.addSeparator();

            juce::PopupMenu autoSave;
            autoSave.addSectionHeader ("Size: " + getSizeText (getFolderSize (AutoSaver::getAutoSaveFolder())));
            addTo (autoSave, openAutoSaveFolder);
            addTo (autoSave, emptyAutoSaveFolder);
            menu.addSubMenu ("Auto Save", autoSave);
            menu.addSeparator();

            add (loadPreset);
            add (importPreset);
            menu.addSeparator();
            add (juce::StandardApplicationCommandIDs::quit);
            break;
        }

        case 1:
            add (juce::StandardApplicationCommandIDs::undo);
            add (juce::StandardApplicationCommandIDs::redo);
            menu.addSeparator();
            add (juce::StandardApplicationCommandIDs::cut);
            add (juce::StandardApplicationCommandIDs::copy);
            add (juce::StandardApplicationCommandIDs::paste);
            menu.addSeparator();
            add (newScene);
            add (newMappingInput);
            add (newMappingOutput);
            menu.addSeparator();
            add (arrangementManager);
            menu.addSeparator();
            add (oscDestinations);
            menu.addSeparator();
            add (globalMute);
            add (performMode);
            // No application menu on this system: Preferences ends the Edit menu.
            menu.addSeparator();
            add (preferences);
            break;

        case 2:
            add (mappingOverview);
            add (wifiAnalyser);
            break;

        case 3:
        {
            add (saveDevice);
            add (loadDevice);
            menu.addSeparator();
            menu.addSectionHeader ("Pexa Gloves");
            add (gloveNetworkSetup);

            if (isDeveloperMenuUnlocked())
            {
                menu.addSeparator();
                menu.addSectionHeader ("Developer");
                add (gloveConfig);
                add (gloveFirmwareUpdate);
            }

            menu.addSeparator();
            menu.addSectionHeader ("Micro:bit");
            juce::PopupMenu hex;
            for (auto id : { hexUniversal, hexV1, hexV2 })
                addTo (hex, id);
            menu.addSubMenu ("Get Hex File", hex);
            break;
        }

        case 4:
        {
            add (about);
            menu.addSeparator();
            add (giveFeedback);
            menu.addSeparator();
            add (documentation);
            menu.addSeparator();
            add (joinDiscord);
            menu.addSeparator();
            juce::PopupMenu sizes;
            for (auto id : { normalSize, biggerBy10, biggerBy20, biggerBy30 })
                addTo (sizes, id);
            menu.addSubMenu ("Display Size", sizes);
            menu.addSeparator();
            add (checkForUpdates);
            break;
        }

        default:
            break;
    }

    return menu;
}

void VorletCommandTarget::menuItemSelected (int menuItemID, int topLevelMenuIndex)
{
    auto* recentFiles = getRecentFilesList();
    if (topLevelMenuIndex != 0 || recentFiles == nullptr || menuItemID < recentFilesMenuBaseId
        || menuItemID - recentFilesMenuBaseId >= recentFiles->getNumFiles())
        return;

    openRecentFile (menuItemID - recentFilesMenuBaseId);
}

void VorletCommandTarget::openRecentFile (int index)
{
    auto* recentFiles = getRecentFilesList();
    if (recentFiles == nullptr)
        return;

    const auto file = recentFiles->getFile (index);
    if (! file.existsAsFile())
        return;

    if (auto* app = VorletApplication::getInstance())
        app->openProjectFileAskingToSave (file);
}
