#include "support/Leftovers.h"

#include "support/TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/Network.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if VORLET_TEST_HAS_ENGINE
 #include "devices/DeviceFactory.h"
 #include "devices/DeviceManager.h"
 #include "devices/OutputDeviceFactory.h"
 #include "devices/MidiOutputManager.h"
 #include "model/ArrangementManager.h"
 #include "model/SafeDeleter.h"
 #include "model/SoloManager.h"
 #include "model/UndoController.h"
#endif

#if VORLET_TEST_HAS_TOOLKIT
 #include "support/ProcessDisplay.h"
 #include "ui/toolkit/DialogWindowManager.h"
 #include "ui/toolkit/InspectorContainerComponent.h"
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <vector>

extern char** environ;

namespace vorlet::test
{

namespace
{
    juce::File privateRoot;

    std::map<std::string, std::string> keptVariables;   // name: the value the process keeps

    juce::File privateTemp() { return privateRoot.getChildFile ("tmp"); }
    juce::File privateHome() { return privateRoot.getChildFile ("home"); }
    juce::File privateUserHome() { return privateRoot.getChildFile ("user"); }
    juce::File privateRuntime() { return privateRoot.getChildFile ("run"); }

    /** The entries right inside `folder`, or with `recursive` every file below it. */
    std::set<juce::String> entriesOf (const juce::File& folder, bool recursive)
    {
        std::set<juce::String> names;
        if (privateRoot == juce::File())
            return names;

        const int what = recursive ? juce::File::findFiles : juce::File::findFilesAndDirectories;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", what))
            names.insert (entry.getFile().getRelativePathFrom (folder));
        return names;
    }

    std::map<std::string, std::string> environment()
    {
        std::map<std::string, std::string> vars;
        for (auto** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                vars[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        return vars;
    }

    std::set<long> threadIds()
    {
        std::set<long> ids;
        if (auto* dir = ::opendir ("/proc/self/task"))
        {
            while (auto* entry = ::readdir (dir))
                if (entry->d_name[0] != '.')
                    ids.insert (std::atol (entry->d_name));
            ::closedir (dir);
        }
        return ids;
    }

    /** The open descriptors on devices (serial ports, terminals): a port a test left
        open is "in use" for the next test that opens the same name. */
    std::map<int, std::string> openDevices()
    {
        std::map<int, std::string> fds;
        if (auto* dir = ::opendir ("/proc/self/fd"))
        {
            while (auto* entry = ::readdir (dir))
            {
                if (entry->d_name[0] == '.')
                    continue;
                char target[512] = {};
                const auto path = std::string ("/proc/self/fd/") + entry->d_name;
                const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1);
                if (n > 0 && std::string (target, (size_t) n).rfind ("/dev/", 0) == 0
                      && std::string (target, (size_t) n) != "/dev/null")
                    fds[std::atoi (entry->d_name)] = std::string (target, (size_t) n);
            }
            ::closedir (dir);
        }
        return fds;
    }

    std::string threadName (long id)
    {
        std::ifstream comm ("/proc/self/task/" + std::to_string (id) + "/comm");
        std::string name;
        std::getline (comm, name);
        return name;
    }

    juce::String describe (juce::Component& c)
    {
        auto name = c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name());
        return "\"" + name + "\"";
    }

    //==========================================================================
    /** Takes its snapshot when a test starts and compares with it when the test ends
        (still inside the test, so a failure counts against it). Runs before gtest's
        own printer sees the end (listeners hear of an end in reverse order). */
    class LeftoverCheck final : public ::testing::EmptyTestEventListener
    {
    public:
        void OnTestProgramStart (const ::testing::UnitTest& unit) override
        {
           #if VORLET_TEST_HAS_TOOLKIT
            // Tests that drive the pointer with xdotool need JUCE on this process's own X
            // server, and JUCE stays with the display it first talks to. A lone test asks
            // for the server itself, before its first window; in a run of several, an
            // earlier test would already have tied JUCE to the shared display, so the
            // server is started now, before any test.
            if (unit.test_to_run_count() > 1)
                ProcessDisplay::forThisProcess();
            else
                windowsBeforeTheTest = false;   // none yet, and asking would tie JUCE to a display
           #else
            juce::ignoreUnused (unit);
           #endif
        }

        void OnTestStart (const ::testing::TestInfo&) override
        {
            windows.clear();
            if (windowsBeforeTheTest)
                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                    windows.insert (&juce::ComponentPeer::getPeer (i)->getComponent());

            threads = threadIds();
            devices = openDevices();
            env = environment();
            tempEntries = entriesOf (privateTemp(), false);
            homeEntries = entriesOf (privateHome(), true);
            userHomeEntries = entriesOf (privateUserHome(), true);
            singletons = liveSingletons();
            deviceClasses = registeredDeviceClasses();
        }

        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            // What spoils the next test fails this one; process-wide objects (cleared
            // here) and threads still on their way out are told as notes.
            juce::StringArray left, noted;
            checkUserInterface (left);
            checkSingletons (noted);
            checkEnvironment (left);
            checkFolders (left);
            checkThreads (noted);
            checkDevices (left);
            releaseReservedPorts();

            const auto name = juce::String (info.test_suite_name()) + "." + info.name();
            if (! left.isEmpty())
                ADD_FAILURE() << name << " left behind:\n  " << left.joinIntoString ("\n  ")
                              << "\n(cleared before the next test)";
            if (! noted.isEmpty())
                std::cout << "[ LEFTOVER ] " << name << ": " << noted.joinIntoString ("; ") << std::endl;
        }

    private:
        std::set<juce::Component*> windows;
        bool windowsBeforeTheTest = true;   // false when a lone test runs: the desktop is asked only after it
        std::set<long> threads;
        std::map<int, std::string> devices;
        std::map<std::string, std::string> env;
        std::set<juce::String> tempEntries, homeEntries, userHomeEntries;
        juce::StringArray singletons, deviceClasses;

        static juce::StringArray registeredDeviceClasses()
        {
            juce::StringArray types;
           #if VORLET_TEST_HAS_ENGINE
            for (auto& type : DeviceFactory::getDeviceTypes())
                if (DeviceFactory::isRegistered (type))
                    types.add (type);
            for (auto& type : OutputDeviceFactory::getOutputTypes())
                if (OutputDeviceFactory::isRegistered (type))
                    types.add ("output:" + type.toString());
           #endif
            return types;
        }

        static void pumpFor (const std::function<bool()>& done)
        {
            pumpUntil (done, 2000);
        }

        void checkUserInterface (juce::StringArray& left)
        {
            if (juce::PopupMenu::dismissAllActiveMenus())
                left.add ("an open menu");

            auto* modal = juce::ModalComponentManager::getInstance();
            if (const int n = modal->getNumModalComponents(); n > 0)
            {
                juce::StringArray names;
                for (int i = 0; i < n; ++i)
                    if (auto* c = modal->getModalComponent (i))
                        names.add (describe (*c));
                left.add ("a modal loop of " + names.joinIntoString (", "));
                modal->cancelAllModalComponents();
                pumpFor ([modal] { return modal->getNumModalComponents() == 0; });
            }

            // A release sent to a window that closed before it was read never reaches
            // JUCE: it goes on holding the button down, and takes the next test's first
            // click for a second button of the same press (and ignores it).
            if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            {
                left.add ("a mouse button held down (its release was never read)");
                juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
            }

            if (juce::ComponentPeer::getNumPeers() == 0)
                return;

            auto& animator = juce::Desktop::getInstance().getAnimator();
            if (animator.isAnimating())
            {
                left.add ("a running desktop animation");
                animator.cancelAllAnimations (true);
            }

            auto newWindows = [this]
            {
                std::vector<juce::Component*> found;
                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                    if (auto* c = &juce::ComponentPeer::getPeer (i)->getComponent(); windows.count (c) == 0)
                        found.push_back (c);
                return found;
            };

            // Menus and dismissed modal windows may go on the next turn of the loop.
            pumpFor ([&] { return newWindows().empty(); });

            juce::StringArray names;
            std::vector<juce::Component::SafePointer<juce::Component>> extra;
            for (auto* c : newWindows())
            {
                names.add (describe (*c) + (c->isVisible() ? "" : " (hidden)"));
                extra.emplace_back (c);
            }

            if (! names.isEmpty())
            {
                left.add ("window(s) on the desktop: " + names.joinIntoString (", "));
                // Their owners may still delete them: taken off the screen, never deleted here.
                for (auto& c : extra)
                    if (c != nullptr)
                    {
                        c->setVisible (false);
                        c->removeFromDesktop();
                    }
            }
        }

        static juce::StringArray liveSingletons()
        {
            juce::StringArray live;
           #if VORLET_TEST_HAS_ENGINE
            if (MidiOutputManager::getInstanceWithoutCreating() != nullptr)   live.add ("MidiOutputManager");
            if (ArrangementManager::getInstanceWithoutCreating() != nullptr)  live.add ("ArrangementManager");
            if (SoloManager::getInstanceWithoutCreating() != nullptr)         live.add ("SoloManager");
            if (DeviceManager::getInstanceWithoutCreating() != nullptr)       live.add ("DeviceManager");
           #endif
           #if VORLET_TEST_HAS_TOOLKIT
            if (InspectorContainerComponent::getInstanceWithoutCreating() != nullptr) live.add ("InspectorContainerComponent");
            if (DialogWindowManager::getInstanceWithoutCreating() != nullptr) live.add ("DialogWindowManager");
           #endif
            return live;
        }

        void checkSingletons (juce::StringArray& left)
        {
            juce::StringArray created;
            for (auto& name : liveSingletons())
                if (! singletons.contains (name))
                    created.add (name);

           #if VORLET_TEST_HAS_ENGINE
            // The undo controller cannot be asked whether it exists without making it;
            // its grouping timer must not tick into the next test: deleted unasked.
            UndoController::deleteInstance();

            // Fixtures fill the device factories' rows they need and leave them filled:
            // emptied again, unreported, so a later test meets the tables it started with
            // (the application fills every row at start-up).
            for (auto& type : registeredDeviceClasses())
                if (! deviceClasses.contains (type))
                {
                    if (type.startsWith ("output:"))
                        OutputDeviceFactory::registerKind (juce::Identifier (type.fromFirstOccurrenceOf ("output:", false, false)), nullptr);
                    else
                        DeviceFactory::registerDeviceClass (type, nullptr);
                }
           #endif

            if (created.isEmpty())
                return;

            left.add ("process-wide object(s): " + created.joinIntoString (", "));
            // In the order the application ends them: dialogs first, the device thread
            // before the objects its jobs may still reach.
           #if VORLET_TEST_HAS_TOOLKIT
            if (created.contains ("InspectorContainerComponent")) InspectorContainerComponent::deleteInstance();
            if (created.contains ("DialogWindowManager")) DialogWindowManager::deleteInstance();
           #endif
           #if VORLET_TEST_HAS_ENGINE
            if (created.contains ("MidiOutputManager"))   MidiOutputManager::deleteInstance();
            if (created.contains ("ArrangementManager"))  ArrangementManager::deleteInstance();
            if (created.contains ("SoloManager"))         SoloManager::deleteInstance();
            if (created.contains ("DeviceManager"))       DeviceManager::deleteInstance();
           #endif
        }

        void checkEnvironment (juce::StringArray& left)
        {
            // A variable support code set for the whole process counts from that value on.
            for (const auto& [name, value] : keptVariables)
                env[name] = value;

            const auto now = environment();
            for (const auto& [name, value] : now)
            {
                auto before = env.find (name);
                if (before == env.end())
                {
                    left.add ("environment variable " + juce::String (name) + " set");
                    ::unsetenv (name.c_str());
                }
                else if (before->second != value)
                {
                    left.add ("environment variable " + juce::String (name) + " changed");
                    ::setenv (name.c_str(), before->second.c_str(), 1);
                }
            }
            for (const auto& [name, value] : env)
                if (now.count (name) == 0)
                {
                    left.add ("environment variable " + juce::String (name) + " removed");
                    ::setenv (name.c_str(), value.c_str(), 1);
                }

            // Checked with the environment restored; asking creates the folder, so only
            // when the test's own home may be gone already is it asked at all.
            if (privateRoot != juce::File()
                 && AppPaths::settingsFile() != privateHome().getChildFile ("Vorlet/Vorlet.settings"))
            {
                left.add ("the program's home pointed elsewhere (AppPaths::setHomeForTesting)");
                AppPaths::setHomeForTesting ({});
            }

            // The network layer does not tell whether it is overridden: set back unasked.
            Network::setLoopbackOnlyForTesting (-1);
        }

        static void checkFolder (const juce::File& folder, bool recursive, const std::set<juce::String>& before,
                                 const char* what, juce::StringArray& left)
        {
            juce::StringArray added;
            for (auto& name : entriesOf (folder, recursive))
                if (before.count (name) == 0)
                {
                    added.add (name);
                    auto f = folder.getChildFile (name);
                    if (f.isDirectory())
                        f.deleteRecursively();
                    else
                        f.deleteFile();
                }
            if (! added.isEmpty())
                left.add (juce::String (what) + ": " + added.joinIntoString (", "));
        }

        void checkFolders (juce::StringArray& left)
        {
            checkFolder (privateTemp(), false, tempEntries, "files in the temporary folder", left);
            checkFolder (privateHome(), true, homeEntries, "files in the program's home", left);
            checkFolder (privateUserHome(), true, userHomeEntries, "files in the user's home", left);
        }

        void checkDevices (juce::StringArray& left)
        {
            // Closed by their owners, never here: reported only.
            juce::StringArray names;
            for (const auto& [fd, path] : openDevices())
                if (auto before = devices.find (fd); before == devices.end() || before->second != path)
                    names.add (juce::String (path) + " (descriptor " + juce::String (fd) + ")");
            if (! names.isEmpty())
                left.add ("open device(s): " + names.joinIntoString (", "));
        }

        void checkThreads (juce::StringArray& left)
        {
            // Threads that start with their first use and stay for the process: JUCE's
            // timer thread, the reaper of started programs, the OSC outputs' host lookup.
            auto processWide = [] (const std::string& name)
            {
                return name == "JUCE Timer" || name == "Child reaper" || name == "Host lookup";
            };
            auto started = [this, processWide]
            {
                std::vector<long> ids;
                for (auto id : threadIds())
                    if (threads.count (id) == 0 && ! processWide (threadName (id)))
                        ids.push_back (id);
                return ids;
            };

            // A thread told to end may still be on its way out.
            if (started().empty() || waitFor ([&] { return started().empty(); }, 2000))
                return;

            juce::StringArray names;
            for (auto id : started())
                names.add (juce::String (threadName (id)) + " (" + juce::String (id) + ")");
            if (! names.isEmpty())
                left.add ("running thread(s): " + names.joinIntoString (", "));
        }
    };
}

void usePrivateFolders()
{
    auto pattern = juce::File ("/tmp").getChildFile ("vorlet-tests-XXXXXX").getFullPathName().toStdString();
    if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && juce::File::isAbsolutePath (tmp))
        pattern = juce::File (tmp).getChildFile ("vorlet-tests-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return;

    privateRoot = juce::File (juce::String (pattern));
    for (auto& folder : { privateTemp(), privateHome(), privateUserHome(), privateRuntime() })
        folder.createDirectory();

    // A session's runtime folder is its user's alone.
    ::chmod (privateRuntime().getFullPathName().toRawUTF8(), 0700);

    auto set = [] (const char* name, const juce::File& f) { ::setenv (name, f.getFullPathName().toRawUTF8(), 1); };
    set ("TMPDIR", privateTemp());
    set ("VORLET_HOME", privateHome());

    // The user's own folders too, for this process and every tool it starts: speech,
    // file openers and helper scripts write into the home and runtime folders they are
    // given (the sound system's client keeps its session state there), so a test never
    // touches the real home and never depends on what it holds.
    set ("HOME", privateUserHome());
    set ("XDG_CONFIG_HOME", privateUserHome().getChildFile (".config"));
    set ("XDG_CACHE_HOME", privateUserHome().getChildFile (".cache"));
    set ("XDG_DATA_HOME", privateUserHome().getChildFile (".local/share"));
    set ("XDG_RUNTIME_DIR", privateRuntime());
}

void removePrivateFolders()
{
    if (privateRoot != juce::File())
        privateRoot.deleteRecursively();
}

void keepEnvironmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        keptVariables[name] = value;
}

::testing::TestEventListener* makeLeftoverCheck()
{
    return new LeftoverCheck();
}

void closeCallOutBoxes()
{
    auto boxes = []
    {
        std::vector<juce::CallOutBox*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                found.push_back (box);
        return found;
    };

    for (auto* box : boxes())
        box->dismiss();
    pumpUntil ([&] { return boxes().empty(); }, 5000);
}

std::string screenTooSmallFor (int width, int height)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return "needs a " + std::to_string (width) + "x" + std::to_string (height) + " screen; there is none";

    const auto area = display->userArea;
    if (area.getWidth() >= width && area.getHeight() >= height)
        return {};

    return "needs a " + std::to_string (width) + "x" + std::to_string (height) + " screen; this one offers "
         + std::to_string (area.getWidth()) + "x" + std::to_string (area.getHeight())
         + " (run under xvfb-run -s \"-screen 0 1600x1000x24\")";
}

} // namespace vorlet::test
