#include "app/VorletApplication.h"

#include "app/EndUserLicenseAgreementComponent.h"
#include "ui/toolkit/Icons.h"
#include "app/Preset.h"
#include "app/ProjectFiles.h"
#include "app/WelcomeComponent.h"
#include "app/WebCommunicationManager.h"
#include "devices/DeviceManager.h"
#include "devices/MidiAndSystemOutputs.h"
#include "devices/MidiOutputManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/KelmarDevice.h"
#include "devices/drivers/LeapMotion.h"
#include "devices/drivers/Microbit.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/Spectacles.h"
#include "devices/drivers/XsensController.h"
#include "gloves/GloveKinds.h"
#include "tools/analysis/battery/BatteryReport.h"
#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "tools/setup/firmware/PexaGloveFirmwareUpdater.h"
#include "ui/devices/GloveViewHooks.h"
#include "ui/devices/DevicePanels.h"
#include "ui/instruments/InstrumentEditors.h"
#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/EngineValues.h"
#include "model/ProcessorFactory.h"
#include "model/SafeDeleter.h"
#include "model/ShownProject.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "platform/AppPaths.h"
#include "platform/DisplayLoss.h"
#include "platform/EndingSignals.h"
#include "platform/Network.h"
#include "platform/PromptScope.h"
#include "platform/SingleInstance.h"
#include "platform/UserPrompts.h"
#include "platform/WindowStacking.h"
#include "platform/XEventWake.h"
#include "ui/main/VorletComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>
#include <iostream>
#include <mutex>
#include <utility>

namespace
{
    std::unique_ptr<vorlet::SingleInstance> singleInstance;

    std::mutex observerLock;
    std::function<void (const juce::String&)> shutdownObserver;

    void shutdownStep (const char* name, const std::function<void()>& step)
    {
        step();

        std::function<void (const juce::String&)> observer;
        {
            std::lock_guard<std::mutex> l (observerLock);
            observer = shutdownObserver;
        }
        if (observer)
            observer (name);
    }

    /** Where OSC remote control listens: the setting, or only loopback while all
        traffic is confined to it; empty for every interface. */
    juce::String oscControlAddress (const pexa::SettingsInterface& settings)
    {
        auto address = settings.getProperties().getValue (SettingsKeys::OscRemoteControlAddress).trim();
        if (address.isEmpty() && vorlet::Network::loopbackOnly())
            address = vorlet::Network::loopbackAddress;
        return address;
    }
}

//==============================================================================
VorletApplication::VorletApplication (Options options)
    : oscControl (options.oscControlPort, oscControlAddress (settings))
{
    // The look and feel first: every text measured from here on is Inter, in the stored
    // theme, and dialogs open on the theme's dialog background.
    VorletLookAndFeel::makeDefault (lookAndFeel);
    setUITheme (settings.getProperties().getIntValue (SettingsKeys::UITheme, 0) == 1 ? 1 : 0);

    // The device and output kinds the factories build from project trees.
    OSCInterface::registerDeviceKind();
    OscOutputDevice::registerKind();
    PhoneController::registerDeviceKind();
    GenkiWave::registerDeviceKind();
    Microbit::registerDeviceKind();
    Spectacles::registerDeviceKind();
    IMUMocap::registerDeviceKind();
    XsensController::registerDeviceKind();
    KelmarDevice::registerDeviceKind();
    LeapMotion::registerDeviceKind();
    registerGloveKinds();
    registerDevicePanels();   // the tiles the devices list shows
    registerInstrumentEditors();   // the inspectors the instrument nodes open
    installGloveFirmwareUpdater();   // a glove's own "update firmware" action opens the updater
    GloveViewHooks::saveBatteryReport = [] (Glove& glove) { BatteryReport::saveBatteryReport (glove); };
    GloveViewHooks::createHealthCheckComponent = [] (Glove& glove) -> juce::Component* { return new GloveHealthcheckComponent (glove); };

    // The engine's global-mute output sets "GlobalMute" on this tree; retyping a device
    // reloads the project through loadProject.
    ApplicationHooks::setProjectTreeProvider ([this] { return projectTree; });
    ApplicationHooks::setProjectLoader ([this] (const juce::ValueTree& tree)
    {
        // The project shown, changed (a device of another type): an edit like any other.
        if (loadProject (tree))
            setHasUnsavedChanges (true);
    });
    ApplicationHooks::setChooserStartFolderProvider ([] (const juce::String& kind) { return getChooserStartFolder (kind); });
    ApplicationHooks::setChosenFileRecorder ([] (const juce::String& kind, const juce::File& chosen) { rememberChosenFile (kind, chosen); });
    ApplicationHooks::setApplicationVersionProvider ([] { return juce::String (JUCE_APPLICATION_VERSION_STRING); });

    startCrashReporting (crashReporting);
    commandManager.registerAllCommandsForTarget (this);
    commandTarget = std::make_unique<VorletCommandTarget> (commandManager, projectTree);
    commandManager.registerAllCommandsForTarget (commandTarget.get());
    autoSaver.startTimer (1000);
    updateAvailable = false;

    projectRootTemplate.type = ProjectIds::VORLET;
    projectRootTemplate.properties.set (ProjectIds::version, getApplicationVersion());
    projectRootTemplate.properties.set (ProjectIds::GlobalMute, false);
    projectRootTemplate.properties.set (ProjectIds::PerformMode, false);

    // The copies kept at endings that the user has not yet answered stay, whatever their age.
    AutoSaver::deleteOldAutoSaves (juce::Time::getCurrentTime(), {}, keptWorkOnRecord());

    autoSaver.onTimedCopyFailed = [this] (const juce::String& failure)
    {
        std::cerr << "Vorlet: the unsaved changes could not be auto-saved " << failure << std::endl;
        showMessageOverMainWindow (autoSaveFailedTitle,
            "The unsaved changes could not be copied into the auto-save folder " + failure
                + ".\n\nVorlet tries again every five minutes and says so again only after a copy has "
                  "been written. Save the project to keep your changes.");
    };

    setInterfaceScale ((float) settings.getProperties().getDoubleValue (SettingsKeys::UserInterfaceScale, 1.0));

    // Icon folders, searched after the resources' own "icons" folder.
    if (auto* icons = pexa::Icons::getInstance())
        icons->addShippedFolders();
}

VorletApplication::~VorletApplication()
{
    ApplicationHooks::setProjectTreeProvider ({});
    ApplicationHooks::setProjectLoader ({});
    ApplicationHooks::setChooserStartFolderProvider ({});
    ApplicationHooks::setChosenFileRecorder ({});
    ApplicationHooks::setApplicationVersionProvider ({});
    projectTree.removeListener (this);

    DialogWindowManager::setBackgroundColourSource ({});
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

VorletApplication* VorletApplication::getInstance() noexcept
{
    return dynamic_cast<VorletApplication*> (juce::JUCEApplicationBase::getInstance());
}

void VorletApplication::setSingleInstance (std::unique_ptr<vorlet::SingleInstance> instance)
{
    singleInstance = std::move (instance);
}

void VorletApplication::setShutdownObserverForTesting (std::function<void (const juce::String&)> observer)
{
    std::lock_guard<std::mutex> l (observerLock);
    shutdownObserver = std::move (observer);
}

//==============================================================================
void VorletApplication::initialise (const juce::String& commandLine)
{
    // From here on a terminal's Ctrl+C, a kill or a closed terminal ends the program
    // through its quit sequence (JUCE's own SIGINT handling would stop the message loop
    // without it, and the other two would end the process on the spot).
    endingSignals = std::make_unique<vorlet::EndingSignals> ([this] (int signalNumber) { endOnSignal (signalNumber); });

    // So does a lost display, from before the first window (the agreement, the start-up's
    // project) on.
    displayLossWatch = std::make_unique<vorlet::DisplayLossWatch> ([this] (const juce::String& name) { displayLost (name); });

    if (! settings.getProperties().getBoolValue (SettingsKeys::AgreedToEULA, false)
        && runAgreementDialog() == 0)
    {
        requestMessageLoopStop();
        return;
    }

    // A later launch's file arrives through the single-instance layer.
    if (singleInstance != nullptr)
        singleInstance->setMessageHandler ([] (const juce::String& text)
        {
            juce::MessageManager::callAsync ([text]
            {
                if (auto* app = getInstance())
                    app->anotherInstanceStarted (text);
            });
        });

    // The first launch's file becomes the project the start-up loads.
    juce::ValueTree tree;
    auto file = getProjectFileFromCommandLine (commandLine);
    if (file != juce::File())
    {
        juce::String problem;
        if (! readProjectTree (file, tree, problem))
        {
            // The start-up goes on with an empty project; whoever started the program
            // learns why, in the window and on the terminal.
            std::cerr << "Vorlet: \"" << file.getFullPathName() << "\" could not be read: " << problem
                      << "; an empty project was opened instead" << std::endl;
            showMessageOverMainWindow (unreadProjectTitle, unreadProjectMessage (file, problem, true));
            file = juce::File();
        }
    }

    continueStartUp (tree, file);
}

void VorletApplication::continueStartUp (const juce::ValueTree& tree, const juce::File& file)
{
    // MIDI outputs and the program's own MIDI source "Vorlet" come first, so that the
    // first project's MIDI devices and outputs find their kinds.
    setUpMidiAndSystemOutputs();

    // The start-up's project. One saved by a newer version is asked about over an empty
    // project, as any later load is, and the start-up goes on meanwhile: the question
    // holds its own load, which has the tree and the file by value. Its Cancel ends the
    // program; a later load (a second launch's hand-over) gives it up instead, closing
    // the question, and the program goes on with that load's project.
    if (projectVersionQuestion (tree, getApplicationVersion()).isNotEmpty())
        loadProject (juce::ValueTree());
    loadProject (beginLoad(), tree, file, true);

    // A key or click that arrived while the message thread was busy with X is handled
    // then, not at the next input.
    xEventWake = std::make_unique<vorlet::XEventWake>();

    // A settings file that could not be read was kept aside: the user learns which file,
    // why, and where it went, above the main window.
    const auto unreadSettings = settings.getUnreadFileMessage();
    if (unreadSettings.isNotEmpty())
        showMessageOverMainWindow (settingsLoadErrorTitle, unreadSettings);

    // So is a stored setting its reader refused (the sidebar's layout, the OSC
    // destinations): once each, with the reason, before the default replaces it.
    settings.setRefusalTeller ([this] (const juce::String& message) { showMessageOverMainWindow (settingsLoadErrorTitle, message); });

    tellAboutKeptWork();

    // Plug-ins in the processors folder that were skipped (a FIFO, a link to a device, a
    // file that is no library): the user put them there and expects their processors.
    if (auto* processors = ProcessorFactory::getInstanceWithoutCreating())
        if (! processors->getLoadProblems().isEmpty())
            showMessageOverMainWindow ("Processor Plug-ins Skipped",
                                       "These files in the processors folder were not loaded:\n\n"
                                           + processors->getLoadProblems().joinIntoString ("\n"));

    OscDestinationManager::getInstance();

    if (settings.getProperties().getIntValue (SettingsKeys::ConsentToCrashReports) == CrashReportConsent::notAsked)
        askCrashReportConsent (crashReporting);

    if (settings.getProperties().getBoolValue (SettingsKeys::ShowWelcomeWindowOnStartup, true))
        WelcomeComponent::open();

    // Every window of the start-up is up: the held messages go above them.
    startedUp = true;
    for (auto& held : std::exchange (startUpMessages, {}))
        showMessageOverMainWindow (held.title, held.message, held.actionButton, held.dismissButton, held.action, held.dismissed);

    juce::Timer::callAfterDelay (3000, [alive = std::weak_ptr<int> (lifetime)]
    {
        if (alive.expired())
            return;   // the application ended within the delay: no check, no job thread made anew

        pexa::WebCommunicationManager::checkForUpdates ([]
        {
            if (auto* app = getInstance())
                app->updateAvailable = true;
        });
    });
}

void VorletApplication::showMessageOverMainWindow (const juce::String& title, const juce::String& message,
                                                   const juce::String& actionButton, const juce::String& dismissButton,
                                                   std::function<void()> action, std::function<void()> dismissed)
{
    if (! startedUp || mainWindow == nullptr)
    {
        startUpMessages.push_back ({ title, message, actionButton, dismissButton, std::move (action), std::move (dismissed) });
    }
    else if (action == nullptr)
    {
        vorlet::UserPrompts::get().showMessageAsync (title, message);
    }
    else
    {
        // The question is about nothing shown: no load cancels it. Closed as the program
        // ends, it was not answered.
        vorlet::PromptScope().askConfirmationAsync (title, message, actionButton, dismissButton,
                                                    [action = std::move (action), dismissed = std::move (dismissed)] (bool confirmed)
        {
            auto* app = getInstance();
            if (app == nullptr || app->closingDown())
                return;

            if (confirmed)
                action();
            else if (dismissed != nullptr)
                dismissed();
        });
    }
}

juce::File VorletApplication::recordedKeptWork() const
{
    const auto path = settings.getProperties().getValue (SettingsKeys::KeptWorkFile).trim();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::StringArray VorletApplication::earlierKeptWork() const
{
    auto paths = juce::StringArray::fromLines (settings.getProperties().getValue (SettingsKeys::KeptWorkEarlier));
    paths.trim();
    paths.removeEmptyStrings();
    paths.removeDuplicates (false);
    return paths;
}

juce::Array<juce::File> VorletApplication::keptWorkOnRecord() const
{
    juce::Array<juce::File> files;
    if (const auto newest = recordedKeptWork(); newest != juce::File())
        files.add (newest);
    for (const auto& path : earlierKeptWork())
        if (juce::File::isAbsolutePath (path))
            files.addIfNotAlreadyThere (juce::File (path));
    return files;
}

void VorletApplication::writeKeptWorkRecord (const juce::StringArray& newestFirst, const juce::String& ending)
{
    auto& properties = settings.getProperties();
    properties.removeValue (SettingsKeys::KeptWorkFile);
    properties.removeValue (SettingsKeys::KeptWorkEnding);
    properties.removeValue (SettingsKeys::KeptWorkEarlier);
    if (newestFirst.isEmpty())
        return;

    properties.setValue (SettingsKeys::KeptWorkFile, newestFirst[0]);
    if (ending.isNotEmpty())
        properties.setValue (SettingsKeys::KeptWorkEnding, ending);

    // Far more than runs ended unanswered one after another would leave: a bound on what
    // one message lists.
    constexpr int mostEarlierCopies = 100;
    juce::StringArray earlier (newestFirst);
    earlier.removeRange (0, 1);
    earlier.removeRange (mostEarlierCopies, earlier.size());
    if (! earlier.isEmpty())
        properties.setValue (SettingsKeys::KeptWorkEarlier, earlier.joinIntoString ("\n"));
}

void VorletApplication::recordKeptWork (const juce::File& copy, const juce::String& ending)
{
    // The copy recorded before, not yet answered, stays on record as an earlier one.
    juce::StringArray copies (copy.getFullPathName(), settings.getProperties().getValue (SettingsKeys::KeptWorkFile).trim());
    copies.addArray (earlierKeptWork());
    copies.removeEmptyStrings();
    copies.removeDuplicates (false);
    writeKeptWorkRecord (copies, ending);
}

void VorletApplication::tellAboutKeptWork()
{
    auto& properties = settings.getProperties();
    if (! properties.containsKey (SettingsKeys::KeptWorkFile) && ! properties.containsKey (SettingsKeys::KeptWorkEnding)
         && ! properties.containsKey (SettingsKeys::KeptWorkEarlier))
        return;

    const auto path = properties.getValue (SettingsKeys::KeptWorkFile).trim();
    const auto ending = properties.getValue (SettingsKeys::KeptWorkEnding).trim();
    const auto how = ending.isNotEmpty() ? " (" + ending + ")" : juce::String();

    // Each copy on record, checked: offered (newest first), or told and forgotten.
    juce::Array<juce::File> offered;
    juce::StringArray notOffered;
    bool lastRunsOffered = false;
    const auto check = [&] (const juce::String& recorded, bool lastRuns)
    {
        const auto file = juce::File::isAbsolutePath (recorded) ? juce::File (recorded) : juce::File();
        const juce::String whose (lastRuns ? "the last run" : "an earlier run");
        if (file == juce::File() || ! AutoSaver::isWhereKeptWorkIsWritten (file))
            notOffered.add ("the settings name \"" + recorded + "\" as the copy in which " + whose + " kept its unsaved changes, "
                            "but that is no copy Vorlet keeps (those are \".vorlet\" files in the auto-save folder, in \"Vorlet Kept "
                            "Work\" or in a \"vorlet-kept-work-\" folder of the temporary folder); it is not offered.");
        else if (! file.existsAsFile())
            notOffered.add (whose + " ended without asking" + (lastRuns ? how : juce::String()) + " and kept its unsaved changes in \""
                            + file.getFullPathName() + "\", but that file is no longer there (it was moved or deleted since).");
        else if (! offered.contains (file))
        {
            offered.add (file);
            lastRunsOffered = lastRunsOffered || lastRuns;
        }
    };
    if (properties.containsKey (SettingsKeys::KeptWorkFile) || properties.containsKey (SettingsKeys::KeptWorkEnding))
        check (path, true);
    for (const auto& recorded : earlierKeptWork())
        check (recorded, false);

    // What is not offered leaves the record at once, and the user learns why.
    if (! notOffered.isEmpty())
    {
        juce::StringArray stillOffered;
        for (const auto& file : offered)
            stillOffered.add (file.getFullPathName());
        writeKeptWorkRecord (stillOffered, lastRunsOffered ? ending : juce::String());
        settings.save();

        juce::StringArray told;
        for (const auto& why : notOffered)
        {
            std::cerr << "Vorlet: " << why << std::endl;
            told.add (why.substring (0, 1).toUpperCase() + why.substring (1));
        }
        showMessageOverMainWindow (keptWorkNotOfferedTitle, told.joinIntoString ("\n\n"));
    }

    if (offered.isEmpty())
        return;

    const auto file = offered.getFirst();
    const auto who = lastRunsOffered ? "The last run of Vorlet ended without asking" + how
                                     : juce::String ("An earlier run of Vorlet ended without asking");
    std::cerr << "Vorlet: " << (lastRunsOffered ? "the last run ended without asking" + how
                                                : juce::String ("an earlier run ended without asking"))
              << " and kept its unsaved changes in \""
              << file.getFullPathName() << "\"; open it from the message above the window, or with File > Open." << std::endl;

    auto text = who + " and kept its unsaved changes in:\n\"" + file.getFullPathName()
              + "\"\n\nOpen it now? Saving it then asks where the project goes.";

    // Copies kept while an earlier offer stood unanswered: named with this one, and
    // answered with it.
    if (offered.size() > 1)
    {
        text << "\n\nEarlier runs ended without asking too, and kept unsaved changes that were never opened, in:";
        for (int i = 1; i < offered.size(); ++i)
        {
            text << "\n\"" << offered[i].getFullPathName() << "\"";
            std::cerr << "Vorlet: an earlier run also kept unsaved changes in \"" << offered[i].getFullPathName()
                      << "\"; open it with File > Open." << std::endl;
        }
        text << "\nOpen those with File > Open: once this message is answered, they are not offered again.";
    }

    showMessageOverMainWindow (keptWorkTitle, text, "Open", "Not Now",
        [file]
        {
            // Cancel at the question about the open project's changes, or a copy that could
            // not be opened, leaves the offer for the next start.
            if (auto* app = getInstance())
                app->openProjectFileAskingToSave (file, [file]
                {
                    if (auto* shownApp = getInstance())
                        shownApp->keptWorkAnswered (file);
                });
        },
        [file]
        {
            if (auto* app = getInstance())
                app->keptWorkAnswered (file);
        });
}

void VorletApplication::keptWorkAnswered (const juce::File& offered)
{
    if (recordedKeptWork() != offered)
        return;

    writeKeptWorkRecord ({}, {});
    settings.save();
}

int VorletApplication::runAgreementDialog()
{
    return showAgreementDialog();
}

int VorletApplication::showAgreementDialog()
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new EndUserLicenseAgreementComponent());
    options.dialogTitle = agreementTitle;
    return vorlet::PromptScope().runDialog (options);
}

void VorletApplication::requestMessageLoopStop()
{
    quit();
}

//==============================================================================
juce::File VorletApplication::getProjectFileFromCommandLine (const juce::String& commandLine)
{
    auto text = commandLine;
    if (text.length() > 2 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        text = text.substring (1, text.length() - 1);

    if (! (text.startsWithChar ('~') || text.startsWithChar ('/')))
        return {};

    const juce::File file (text);
    const auto extension = file.getFileExtension();
    if (extension != ".vlt" && extension != ".vorlet")
        return {};

    return file;
}

void VorletApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    const auto file = getProjectFileFromCommandLine (commandLine);
    if (file == juce::File())
    {
        if (commandLine.trim().isEmpty() && mainWindow != nullptr)
            mainWindow->toFront (true);
        return;
    }

    // A load like any other: it gives up the one under way, and asks about the current
    // project's unsaved changes first.
    const auto load = beginLoad();
    askToSaveBeforeLoading (projectTree, loadScope (load), [this, load, file]
    {
        openProjectFile (load, file, true);
    });
}

void VorletApplication::openProjectFileAskingToSave (const juce::File& file, std::function<void()> shown)
{
    const auto load = beginLoad();
    askToSaveBeforeLoading (projectTree, loadScope (load), [this, load, file, shown = std::move (shown)]
    {
        openProjectFile (load, file, false, shown);
    });
}

bool VorletApplication::openProjectFile (const juce::File& file)
{
    return openProjectFile (beginLoad(), file);
}

bool VorletApplication::openProjectFile (const ProjectLoad& load, const juce::File& file, bool emptyProjectWhenUnreadable,
                                         std::function<void()> shown)
{
    if (! isUnderWay (load))
        return false;

    // Read without making the file current: only the project shown makes its file the
    // current one, so a load given up after this has nothing to undo.
    juce::ValueTree tree;
    juce::String problem;
    if (readProjectTree (file, tree, problem))
        return loadProject (load, tree, file, false, std::move (shown));

    if (! emptyProjectWhenUnreadable)
    {
        // The open project stays.
        endLoad (load);
        reportUnreadProject (file, problem, false);
        return false;
    }

    // The open project was given up for this file: an empty one takes its place, in a
    // new main window, which the message then goes above.
    showProject (load, {}, {});
    showMessageOverMainWindow (unreadProjectTitle, unreadProjectMessage (file, problem, true));
    return false;
}

//==============================================================================
VorletApplication::ProjectLoad VorletApplication::beginLoad()
{
    // The one under way goes: its questions no longer hold, and close as cancelled.
    loadUnderWay = std::make_shared<int> (0);
    vorlet::PromptScope::recheckOpenPrompts();
    return loadUnderWay;
}

bool VorletApplication::isUnderWay (const ProjectLoad& load) const
{
    const auto held = load.lock();
    return held != nullptr && held == loadUnderWay;
}

void VorletApplication::endLoad (const ProjectLoad& load)
{
    if (isUnderWay (load))
        loadUnderWay.reset();
}

vorlet::PromptScope VorletApplication::loadScope (const ProjectLoad& load)
{
    return ShownProject::promptScope (ShownProject::Part::project, nullptr).whileAlive (load);
}

bool VorletApplication::loadProject (const juce::ValueTree& tree)
{
    return loadProject (beginLoad(), tree);
}

bool VorletApplication::loadProject (const ProjectLoad& load, const juce::ValueTree& tree, const juce::File& file,
                                     bool endOnCancel, std::function<void()> shown)
{
    if (! isUnderWay (load))
        return false;

    if (projectVersionQuestion (tree, getApplicationVersion()).isEmpty())
    {
        showProject (load, tree, file);
        if (shown != nullptr)
            shown();
        return true;
    }

    // Asked without a modal loop: nothing runs inside it. The answer comes only while the
    // load is under way (this application owns it), and acts on the tree and file it was
    // asked about, held here by value.
    confirmProjectVersion (tree, getApplicationVersion(), loadScope (load),
                           [this, load, tree, file, endOnCancel, shown = std::move (shown)] (bool ok)
    {
        if (ok)
        {
            showProject (load, tree, file);
            if (shown != nullptr)
                shown();
            return;
        }

        // Nothing was changed: the open project stays as it was, its file and unsaved
        // changes included. At start-up the user refused the one project asked for: the
        // program ends.
        endLoad (load);
        if (endOnCancel)
            initiateShutdown();
    });
    return false;
}

void VorletApplication::showProject (const ProjectLoad& load, juce::ValueTree tree, const juce::File& file)
{
    if (! isUnderWay (load))
        return;

    // Shown from here on: nothing is under way any more.
    loadUnderWay.reset();

    // The new window first; the old one goes once the new one is in place.
    auto window = std::make_unique<VorletWindow> (getApplicationName());
    std::swap (mainWindow, window);
    window.reset();

    projectTree.removeListener (this);
    projectTree = tree;

    // The steps recorded so far act on the trees of the project shown before: undone now,
    // they would change nothing shown, or a copy the project was reloaded from.
    UndoController::clearHistory();

    if (! projectTree.isValid() || ! projectTree.hasType (ProjectIds::VORLET))
    {
        projectTree = juce::ValueTree (ProjectIds::VORLET);
        clearCurrentProjectFile();
    }
    else if (file != juce::File())
    {
        // The file read becomes current only now that its project is shown.
        setCurrentProjectFile (file);
        addToRecentFiles (file);
    }

    upgradeProjectTree (projectTree);
    conformTreeToPropertyTemplate (projectRootTemplate, projectTree);
    projectTree.setProperty (ProjectIds::version, getApplicationVersion(), nullptr);
    projectTree.addListener (this);

    // Devices sharing an id would be shown as one, under the last one's name: each gets
    // an id of its own before the device manager takes the list, and the user is told.
    juce::Array<juce::ValueTree> references;
    const auto arrangementList = projectTree.getChildWithName (ProjectIds::ARRANGEMENTMANAGER);
    Preset::findChildrenOfType (arrangementList, ArrangementManagerIds::INPUTIDENTIFIER, references);
    Preset::findChildrenOfType (arrangementList, ArrangementManagerIds::DEVICEFEEDBACKOUTPUT, references);
    const auto renumbered = giveDuplicateDevicesFreshIds (projectTree.getChildWithName (ProjectIds::DEVICEMANGER), references);
    if (! renumbered.isEmpty())
        showMessageOverMainWindow ("Project Devices Share An Id",
            "Some devices of this project have the id of another device of the project: "
            + renumbered.joinIntoString (", ") + ". Each was given an id of its own; the project's "
            "mappings use the first device of that id.");

    chooseCurrentScenesWithinTheirArrangements (arrangementList);

    DeviceManager::getInstance()->loadDeviceList (projectTree);

    auto arrangements = projectTree.getChildWithName (ProjectIds::ARRANGEMENTMANAGER);
    if (! arrangements.isValid())
    {
        arrangements = juce::ValueTree (ProjectIds::ARRANGEMENTMANAGER);
        projectTree.appendChild (arrangements, nullptr);
    }
    ArrangementManager::getInstance()->setValueTree (arrangements);

    commandTarget->setProjectTree (projectTree);
    mainWindow->setContentOwned (new VorletComponent (projectTree, mainWindow.get(), mainWindowHost), true);
    const auto size = VorletWindow::getDefaultSize();
    mainWindow->centreWithSize (size.getWidth(), size.getHeight());
    mainWindow->setCommandKeys (commandManager.getKeyMappings());

    oscControl.setTrees (projectTree, projectTree.getChildWithName (ProjectIds::DEVICEMANGER));

    globalMuteEnabled = (bool) projectTree.getProperty (ProjectIds::GlobalMute);

    // The project just made current holds what its file holds (or is new): nothing of it
    // is unsaved, so the next load and Quit ask nothing, and the new window's title
    // names its file at once.
    setHasUnsavedChanges (false);
    mainWindowHost.showProjectStateInTitle();

    // The windows about the old project have closed with it (their scopes no longer
    // hold); any other still open blocks the new main window and stays above it.
    vorlet::restackModalWindows();
}

void VorletApplication::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (ProjectIds::VORLET) && property == ProjectIds::GlobalMute)
        globalMuteEnabled = (bool) tree.getProperty (property);
}

//==============================================================================
void VorletApplication::setInterfaceScale (float scale)
{
    if (! std::isfinite (scale) || scale < 0.5f || scale > 4.0f)
        scale = 1.0f;

    juce::Desktop::getInstance().setGlobalScaleFactor (scale);
    settings.setValue (SettingsKeys::UserInterfaceScale, (double) scale);

    if (mainWindow != nullptr)
        mainWindow->updateSizeLimits();
}

//==============================================================================
void VorletApplication::systemRequestedQuit()
{
    if (hasUnsavedChanges())
    {
        // "Save" saves the project shown: one handed over meanwhile cancels the quit.
        const auto answer = ShownProject::promptScope (ShownProject::Part::project, nullptr)
                                .askSaveDontSaveCancel ("Quit", "Save the current Project before exiting?");

        if (answer == vorlet::UserPrompts::SaveAnswer::cancel)
            return;

        // A failed or abandoned save keeps the program, and the edits, alive (a failed
        // write has been reported by saveProject).
        if (answer == vorlet::UserPrompts::SaveAnswer::save && ! saveProject (projectTree))
            return;
    }

    initiateShutdown();

    // Only the program's own private folder: installed preset attachments and the like.
    vorlet::AppPaths::emptyTempFolder();
}

void VorletApplication::endOnSignal (int signalNumber)
{
    // The same request again (run.sh passes on what its terminal sent the program too),
    // or the quit is under way already.
    if (endingOnSignal || quitRequested)
        return;

    endingOnSignal = true;

    const auto kept = keepUnsavedChangesForTheEnd (vorlet::EndingSignals::describe (signalNumber));
    std::cerr << "Vorlet: " << vorlet::EndingSignals::describe (signalNumber) << " ends the program"
              << (kept.isNotEmpty() ? "; " + kept : juce::String (".")) << std::endl;

    // What is open above the windows answers "cancelled" and goes now, before the loop
    // is asked to stop.
    vorlet::PromptScope::closeAllOpenWindows();

    // Lost work is no success.
    if (keptNothing)
        setApplicationReturnValue (1);

    initiateShutdown();

    // Without a running device-manager thread there is no quit job to wait for.
    if (! quitRequested)
    {
        quitRequested = true;
        requestMessageLoopStop();
    }

    vorlet::AppPaths::emptyTempFolder();
}

juce::String VorletApplication::keepUnsavedChangesForTheEnd (const juce::String& ending)
{
    if (! hasUnsavedChanges())
        return {};

    juce::String failure;
    const auto file = autoSaver.keepNow (failure);
    if (file == juce::File())
    {
        keptNothing = true;
        return "the unsaved changes could not be kept anywhere, they are lost: "
             + (failure.isNotEmpty() ? failure : juce::String ("there was no project to write")) + ".";
    }

    // The next start tells of the copy; written now, as a lost display ends the process
    // before the settings store goes. No listener is told: after a lost display nothing
    // may draw.
    recordKeptWork (file, ending);
    const auto recorded = settings.save();

    auto kept = "the unsaved changes are kept in \"" + file.getFullPathName() + "\".";
    if (! recorded)
        kept << " The settings file \"" << settings.getFile().getFullPathName() << "\" could not be written, so the "
                "next start will not offer this copy: open it with File > Open.";

    if (failure.isEmpty())
        return kept;

    return "the auto-save folder could not take the unsaved changes (" + failure + "), so " + kept;
}

void VorletApplication::displayLost (const juce::String& displayName)
{
    // Ending already ("Don't Save" answered, or the changes kept): nothing more to keep.
    const bool ending = quitRequested || endingOnSignal;
    const auto kept = ending ? juce::String() : keepUnsavedChangesForTheEnd ("the connection to the X display " + displayName + " was lost");
    settings.saveWithRecentFiles();   // what changed since the last write, before the process ends
    std::cerr << "Vorlet: the connection to the X display " << displayName << " was lost; the program ends"
              << (kept.isNotEmpty() ? "; " + kept : juce::String (".")) << std::endl;

    // The process ends right after this without its static destructors: the instance's
    // socket and lock go now, as they would on a normal end.
    singleInstance.reset();
}

void VorletApplication::initiateShutdown()
{
    auto* devices = DeviceManager::getInstance();
    if (quitRequested || devices == nullptr || ! devices->isRunning())
        return;

    quitRequested = true;

    const bool queued = devices->callOnDeviceThread ([devices]
    {
        devices->stopRunningAndRunQueuedJobs();

        juce::MessageManager::callAsync ([]
        {
            if (auto* app = getInstance())
                app->requestMessageLoopStop();
        });
    });

    // A full queue cannot take the job: stop without it (shutdown stops the thread).
    if (! queued)
        requestMessageLoopStop();
}

void VorletApplication::shutdown()
{
    // A question closed from here on was not answered by the user.
    shuttingDown = true;

    // A signal from here on is caught and left unanswered (the members go with the
    // application object); a lost display ends the process as Xlib does.
    if (endingSignals != nullptr)
        endingSignals->setHandler ({});
    displayLossWatch.reset();

    // A load under way is given up: its question closes without an answer. Whatever ended
    // the loop, a menu, question or dialog still open goes before the windows it belongs
    // to and the look and feel it draws with.
    loadUnderWay.reset();
    vorlet::PromptScope::closeAllOpenWindows();

    shutdownStep ("mainWindow", [this] { mainWindow.reset(); commandTarget.reset(); });
    shutdownStep ("MidiOutputManager", [] { MidiOutputManager::deleteInstance(); });
    shutdownStep ("DialogWindowManager", [] { DialogWindowManager::deleteInstance(); });
    shutdownStep ("ArrangementManager", [] { ArrangementManager::deleteInstance(); });
    shutdownStep ("OscDestinationManager", [] { OscDestinationManager::deleteInstance(); });
    shutdownStep ("InspectorContainerComponent", [] { InspectorContainerComponent::deleteInstance(); });
    shutdownStep ("DeviceManager", [] { DeviceManager::deleteInstance(); });
    shutdownStep ("WebCommunicationManager", [] { pexa::WebCommunicationManager::deleteInstance(); });
    shutdownStep ("SoloManager", [] { SoloManager::deleteInstance(); });
    shutdownStep ("UndoController", [] { UndoController::deleteInstance(); });
    shutdownStep ("SafeDeleter", [] { SafeDeleter::deleteInstance(); });
    shutdownStep ("pendingPreset", [] { Preset::setPendingPreset ({}); });

    if (singleInstance != nullptr)
        singleInstance->setMessageHandler ({});

    // The windows have gone; JUCE closes the display after this.
    xEventWake.reset();
}
