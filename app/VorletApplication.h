#pragma once

#include "app/ApplicationSettings.h"
#include "app/ApplicationMainWindowHost.h"
#include "app/AutoSaver.h"
#include "app/VorletCommandTarget.h"
#include "app/CrashReporter.h"
#include "app/VorletMidiControl.h"
#include "app/VorletOscControl.h"
#include "app/VorletWindow.h"
#include "devices/PropertyTemplate.h"
#include "platform/PromptScope.h"
#include "ui/toolkit/VorletLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vorlet { class DisplayLossWatch; class EndingSignals; class SingleInstance; class XEventWake; }

/** The application object: owns everything that lives as long as the program (settings,
    commands, remote control, crash reporting, auto-save, the current project and its
    main window), brings the program up (agreement, project, MIDI source, OSC
    destinations, crash-report consent), makes project trees current (loadProject, the
    one road by which a project gets into the program) and runs the quit sequence, in
    which the device-manager thread finishes its queued jobs before the message loop ends.
    A signal asking the program to end (endOnSignal) and a lost display keep unsaved
    changes in an auto-save first.

    Message thread, except the quit job (device-manager thread).
*/
class VorletApplication : public juce::JUCEApplication,
                          private juce::ValueTree::Listener
{
    /** SIGINT, SIGTERM, SIGHUP and SIGQUIT, answered by endOnSignal from initialise()
        to shutdown() (main catches them from its first line; one that came earlier is
        answered as soon as the message loop runs). Declared first, so that it goes last: a signal that comes while the
        members below are torn down (the settings written) is caught and left unanswered
        instead of ending the process half-way. */
    std::unique_ptr<vorlet::EndingSignals> endingSignals;

public:
    /** What differs between the program and a test. */
    struct Options
    {
        int oscControlPort = 8888;
    };

    VorletApplication() : VorletApplication (Options()) {}
    explicit VorletApplication (Options options);
    ~VorletApplication() override;

    const juce::String getApplicationName() override    { return "Vorlet"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }

    /** One instance per user runs at a time, but that is kept by vorlet::SingleInstance
        (set up in main before JUCE starts): JUCE's own check is one lock for the whole
        machine, whatever the user, and drops the second launch's command line on Linux. */
    bool moreThanOneInstanceAllowed() override          { return true; }

    /** Start-up. `commandLine` may name a project file (the first launch's arguments):
        it is opened as if handed over by anotherInstanceStarted; one that cannot be read
        gives an empty project, and the user is told why ("Project Load Error" with the
        reader's reason, and a line on the standard error). One saved by a newer version
        is asked about over an empty project while the start-up goes on: Cancel ends the
        program, and a load that begins meanwhile gives the question up (ProjectLoad). A
        settings file that could not be read is told of too ("Settings Load Error"). So
        is the copy in which the last run kept its unsaved changes as it ended unasked
        (keptWorkTitle, with a button that opens it; also on the standard error), until it
        is opened or declined (tellAboutKeptWork). They wait for the main window and show
        above it (showMessageOverMainWindow). */
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** A later launch, an open-with: `commandLine` names a project file to open (a
        quoted text is unquoted; only texts starting with "~" or "/" count; only ".vorlet"
        and ".vlt" files), in a load of its own (see ProjectLoad: it gives up a load under
        way). Unsaved changes of the current project are asked about first.
        A file that cannot be read gives an empty project, and the user is told why
        ("Project Load Error" above the new main window). An empty text brings the main
        window to the front. */
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** Quit, Ctrl+Q, the window's close button: asks about unsaved changes, then starts
        the quit sequence and empties the program's private temporary folder. */
    void systemRequestedQuit() override;

    /** A signal asked the program to end: SIGINT (a terminal's Ctrl+C), SIGTERM (kill, a
        service manager, a logout), SIGHUP (the terminal closed) or SIGQUIT (a terminal's
        Ctrl+\ key). It asks to end now and nobody may be looking at the window, so
        nothing is asked: unsaved changes are kept in an auto-save, or where
        AutoSaver::keepNow falls back to, and the standard error says where (and the next
        start tells of it), or why they could not be kept; then the quit sequence runs as
        after Quit (the settings are written when the application goes). The exit status
        is 0, or 1 when unsaved changes could not be kept. Menus, questions and dialogs
        already open are closed as cancelled. A signal while the program is
        ending changes nothing. Message thread. */
    void endOnSignal (int signalNumber);

    /** The running application, or nullptr. */
    static VorletApplication* getInstance() noexcept;

    /** After the application's own commands (quit) come the program's: every invocation
        that reaches the application goes on to the command target. */
    juce::ApplicationCommandTarget* getNextCommandTarget() override   { return commandTarget.get(); }

    //==============================================================================
    /** A project load: a request to replace the project shown (a second launch's
        hand-over, File > Open, Open Recent, the kept work's "Open", New Project, the
        start-up's project, loadProject), from its first question (unsaved changes, File >
        Open's chooser, the version) to its project shown (a new main window). The rules:
          - One load at a time, and the newest wins: a load that begins (beginLoad) gives up
            the one under way, whose open question closes as Cancel and which then does
            nothing more. A load never runs inside another's question: the questions are
            asked without a modal loop (File > Open's chooser and Save As, which wait, are
            closed as dismissed instead).
          - Every question of a load holds it, and the project shown when it opened
            (loadScope); its answer comes only while both hold, and acts on the tree and
            file of that load, held by value.
          - A load changes nothing before its project is shown: the file it read becomes
            the current one, and goes into the recent files, only then. A load cancelled or
            given up therefore has nothing to restore: the open project stays as it was,
            its file, title and unsaved changes included.
        A token of the load under way, owned by the application: it expires once the load
        is shown, ends or is given up. */
    using ProjectLoad = std::weak_ptr<const void>;

    /** Begins a load, giving up the one under way: its question open now closes as
        cancelled (PromptScope::recheckOpenPrompts). */
    ProjectLoad beginLoad();

    /** True while `load` is the load under way. */
    bool isUnderWay (const ProjectLoad& load) const;

    /** `load` stops without showing a project (Cancel at the version question, a file
        that could not be read). One that stops without saying so (Cancel at the save
        question) stays the load under way with nothing left to answer it, until the next
        load begins. */
    void endLoad (const ProjectLoad& load);

    /** The scope of a question of `load`: it holds while the load is under way and the
        project shown when it opened is still shown. */
    static vorlet::PromptScope loadScope (const ProjectLoad& load);

    /** Makes `tree` the current project in a load of its own (see the other overload and
        ProjectLoad); the current file stays (a device retyped reloads the project shown
        so). True when the tree is shown on return; false when the version question was
        asked instead, which goes on later. */
    bool loadProject (const juce::ValueTree& tree);

    /** The last steps of `load`: a tree saved by a newer version asks "Project Version
        Conflict" first (OK / Cancel, without a modal loop), then the tree is shown in a
        new main window (see the .cpp), `file` (when given) becoming the current file and
        going into the recent files. Devices sharing an id are renumbered
        (giveDuplicateDevicesFreshIds) and the user is told ("Project Devices Share An
        Id"); an arrangement whose stored current scene names none of its scenes gets one
        (chooseCurrentScenesWithinTheirArrangements). The project loaded counts as saved
        (the next load and Quit ask nothing), unless its file is a copy the program kept
        (hasUnsavedChanges), and the window's title names its file ("[name]"); a device
        retyped, which reloads the project shown through ApplicationHooks, counts as an
        edit ("[name] *"). Cancel leaves the open project as it was, unsaved changes and
        title included; with `endOnCancel` (the start-up's own project) it ends the
        program. `shown` is called once the tree is shown. True when the tree is shown on
        return; false when the question was asked (it goes on from the answer) or `load`
        is not under way. */
    bool loadProject (const ProjectLoad& load, const juce::ValueTree& tree, const juce::File& file = {},
                      bool endOnCancel = false, std::function<void()> shown = {});

    /** File > Open, Open Recent: reads `file` in `load` and makes its project the current
        one (loadProject). A file that cannot be read or holds no project is reported
        (reportUnreadProject) and the open project stays, or, with
        `emptyProjectWhenUnreadable` (a hand-over), an empty project takes its place and
        the user is told why above it. Cancel at the version question leaves everything as
        it was, the current file and the recent files included. True when the file's
        project is shown on return; `shown` is called once it is shown. Unsaved changes are
        the caller's to ask about. */
    bool openProjectFile (const ProjectLoad& load, const juce::File& file, bool emptyProjectWhenUnreadable = false,
                          std::function<void()> shown = {});

    /** openProjectFile in a load of its own. */
    bool openProjectFile (const juce::File& file);

    /** Open Recent, the kept work's "Open": `file` opened in a load of its own that asks
        about unsaved changes first (askToSaveBeforeLoading); `shown` is called once its
        project is shown (never after Cancel, a file that cannot be read, or a later load). */
    void openProjectFileAskingToSave (const juce::File& file, std::function<void()> shown = {});

    /** Starts the quit sequence: a job on the device-manager thread stops the thread
        serving devices, runs every job still queued and only then asks the message loop
        to stop. A second request while one is under way does nothing. */
    void initiateShutdown();

    /** Applies and stores the interface scale. A scale that is not a number in
        [0.5, 4] gives 1.0, which is what is stored. */
    void setInterfaceScale (float scale);

    /** The start-up text's project file: the file named by `commandLine` under the rules
        of anotherInstanceStarted, or File() when it names none. */
    static juce::File getProjectFileFromCommandLine (const juce::String& commandLine);

    /** Shows an information box ("OK") above the main window. Boxes asked for while the
        program starts (before the main window, the welcome window and the start-up
        questions are up) are held and shown, in order, once they are: a box shown before
        would open beneath the main window and hold every click of it unseen. Later boxes
        are shown at once. With `action`, the box is a question instead: `actionButton`
        (Return) runs `action`, `dismissButton` (Escape) runs `dismissed` when given. A
        question closed because the program ends (Quit, a signal) runs neither. Message
        thread. */
    void showMessageOverMainWindow (const juce::String& title, const juce::String& message,
                                    const juce::String& actionButton = {}, const juce::String& dismissButton = {},
                                    std::function<void()> action = {}, std::function<void()> dismissed = {});

    /** The launch's single-instance guard, kept for the program's life (set by main). */
    static void setSingleInstance (std::unique_ptr<vorlet::SingleInstance> instance);

    //==============================================================================
    VorletLookAndFeel lookAndFeel;   // the default look and feel while the application lives
    ApplicationSettings settings;
    juce::Value updateAvailable { juce::var (false) };
    CrashReporter crashReporting { settings };
    juce::ApplicationCommandManager commandManager;
    PropertyTemplate projectRootTemplate;
    VorletMidiControl midiControl { settings };
    VorletOscControl oscControl;
    juce::ValueTree projectTree;
    ApplicationMainWindowHost mainWindowHost { *this };
    std::unique_ptr<VorletCommandTarget> commandTarget;   // goes after the main window, which shows its menus
    std::unique_ptr<VorletWindow> mainWindow;
    AutoSaver autoSaver { [this] { return projectTree; } };

    /** Held while this application object lives: calls it leaves for later (the update
        check a few seconds after start-up) do nothing once it has gone. */
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    static constexpr const char* agreementTitle = "Vorlet - End User License Agreement";

    /** The title of the start-up question that the last run ended unasked and kept its
        unsaved changes (it says where and offers to open them: "Open" / "Not Now"). */
    static constexpr const char* keptWorkTitle = "Unsaved Changes Kept";

    /** The title of the start-up message that the copy the last run kept is not offered:
        it is gone, or the record names no copy the program keeps (it says which and why). */
    static constexpr const char* keptWorkNotOfferedTitle = "Kept Changes Not Offered";

    /** The title of the message that a timed auto-save could not be written (it says
        where and why; told once until one is written again). */
    static constexpr const char* autoSaveFailedTitle = "Auto-Save Failed";

    /** The title of the start-up message that the settings file could not be read (it
        says which file, why, and where it was kept). */
    static constexpr const char* settingsLoadErrorTitle = "Settings Load Error";

    /** The agreement screen in a modal dialog (framework defaults for the launch
        options); 1 when the user agreed (the setting is then stored), 0 otherwise. */
    static int showAgreementDialog();

    /** Test hook: told the name of each step of shutdown() as it runs. */
    static void setShutdownObserverForTesting (std::function<void (const juce::String&)> observer);

protected:
    /** Shows the agreement in a modal dialog; 1 when the user agreed, 0 otherwise. */
    virtual int runAgreementDialog();

    /** Asks the message loop to stop (JUCE's quit). */
    virtual void requestMessageLoopStop();

private:
    void continueStartUp (const juce::ValueTree& tree, const juce::File& file);

    /** The project of `load` shown: the last step of loadProject. Does nothing once `load`
        is no longer under way. */
    void showProject (const ProjectLoad& load, juce::ValueTree tree, const juce::File& file);

    /** The load under way (see ProjectLoad), the only owner of its token. */
    std::shared_ptr<int> loadUnderWay;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Keeps unsaved changes in an auto-save (or a fallback place) as the program ends
        without a question, because of `ending` ("SIGINT (Ctrl+C)"), and records the copy
        in the settings for the next start; the sentence for the standard error that says
        where (or why not), empty when nothing was unsaved. Sets keptNothing when unsaved
        changes could not be kept. */
    juce::String keepUnsavedChangesForTheEnd (const juce::String& ending);

    /** Start-up: when the last run kept unsaved changes as it ended unasked, tells where
        (on the standard error, and above the main window with "Open" and "Not Now"). The
        record stays until the copy is opened or declined (keptWorkAnswered), so a copy
        not yet answered is offered again at the next start. Copies earlier runs kept
        while an offer stood unanswered stay on record too (KeptWorkEarlier): the newest
        is offered, and the message names the others. A record naming no copy of the
        program's places (AutoSaver::isWhereKeptWorkIsWritten), or a copy that has gone,
        is forgotten and told instead. */
    void tellAboutKeptWork();

    /** The offered copy was opened or declined: the record goes, the earlier copies the
        offer named with it, and is written at once, unless it names another copy by now
        (one kept since). */
    void keptWorkAnswered (const juce::File& offered);

    /** Makes the record of kept work name `newestFirst` (a path each; none: no record),
        the first with `ending` when given; at most 100 earlier copies are kept. */
    void writeKeptWorkRecord (const juce::StringArray& newestFirst, const juce::String& ending);

    /** Records `copy`, just kept, for the next start. A copy recorded before and not yet
        answered joins the earlier ones. */
    void recordKeptWork (const juce::File& copy, const juce::String& ending);

    /** The copy the record names, or File() when there is none (not yet checked). */
    juce::File recordedKeptWork() const;

    /** The paths of the copies earlier runs kept, not yet answered, newest first (not yet
        checked). */
    juce::StringArray earlierKeptWork() const;

    /** Every copy on record, checked or not: the copies the clean-up spares. */
    juce::Array<juce::File> keptWorkOnRecord() const;

    /** Set once the program ends (Quit, a signal, shutdown): a question closed then was
        not answered by the user. */
    bool closingDown() const    { return quitRequested || endingOnSignal || shuttingDown; }
    bool shuttingDown = false;

    bool keptNothing = false;

    /** The X display lost: unsaved changes kept in an auto-save, the settings (the
        recent files among them) written and the instance's socket removed before the process ends (vorlet::DisplayLossWatch
        says what may run there). */
    void displayLost (const juce::String& displayName);

    bool quitRequested = false;
    bool endingOnSignal = false;
    std::unique_ptr<vorlet::DisplayLossWatch> displayLossWatch;
    std::unique_ptr<vorlet::XEventWake> xEventWake;

    struct HeldMessage
    {
        juce::String title, message, actionButton, dismissButton;
        std::function<void()> action, dismissed;
    };
    std::vector<HeldMessage> startUpMessages;
    bool startedUp = false;

    JUCE_DECLARE_NON_COPYABLE (VorletApplication)
};
