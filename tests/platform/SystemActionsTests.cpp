#include "support/ProcessDisplay.h"
#include "support/TestSupport.h"

#include "platform/Launcher.h"
#include "platform/SystemActions.h"
#include "tests/platform/StubPrograms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>

using namespace vorlet;

namespace
{
    /** A text that would do something if any shell ever saw it. */
    const juce::String hostileText = "say \"hi\" \\ back\\slash $(touch pwned) `touch pwned2`; 'x'\n-w /tmp/x";

    const char* voiceList =
        "if [ \"$1\" = \"--voices\" ]; then\n"
        "  echo 'Pty Language       Age/Gender VoiceName          File                 Other Languages'\n"
        "  echo ' 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)'\n"
        "  echo ' 5  de              --/M      German             gmw/de               '\n"
        "  exit 0\n"
        "fi\n";

    // Resets both process-wide objects when a test ends, also when a failed ASSERT leaves it
    // early, so a fake does not stay in place for the next test.
    struct Guard
    {
        ~Guard()
        {
            Launcher::setCurrent (nullptr);
            SystemActions::setCurrent (nullptr);
        }
    };
}

//==============================================================================
TEST (SpeechCommandTest, VoiceAndVolumeBecomeArguments)
{
    struct Case { juce::String voice; float volume; juce::StringArray expected; };

    // Volume is held to 0..1 and scaled to an amplitude up to 200: 0.8 gives 160, -1 gives 0, 7
    // gives 200, and NaN counts as full volume. It is not a plain product, since 0.55 is expected
    // as 120 and not 110, the same as 0.6 would give. Voice names are trimmed, and an empty name
    // or Default adds no -v.
    const Case cases[] = {
        { "Default", 0.8f,  { "espeak-ng", "-a", "160", "--", "Hello" } },
        { "",        1.0f,  { "espeak-ng", "-a", "200", "--", "Hello" } },
        { " Alex ",  0.5f,  { "espeak-ng", "-a", "100", "-v", "Alex", "--", "Hello" } },
        { " Default\t", 0.0f, { "espeak-ng", "-a", "0", "--", "Hello" } },
        { "en-us",   0.55f, { "espeak-ng", "-a", "120", "-v", "en-us", "--", "Hello" } },
        { "de",      -1.0f, { "espeak-ng", "-a", "0", "-v", "de", "--", "Hello" } },
        { "de",      7.0f,  { "espeak-ng", "-a", "200", "-v", "de", "--", "Hello" } },
        { "de",      std::nanf (""), { "espeak-ng", "-a", "200", "-v", "de", "--", "Hello" } },
    };

    for (auto& c : cases)
        EXPECT_EQ (ProcessSystemActions::speechCommand ("Hello", c.voice, c.volume), c.expected)
            << c.voice << " " << c.volume;

    // The options must come before the -- that ends them; the text after it stays one element
    // although it holds a -w of its own.
    auto withFile = ProcessSystemActions::speechCommand (hostileText, "Default", 1.0f, juce::File ("/tmp/a b.wav"));
    EXPECT_EQ (withFile, juce::StringArray ("espeak-ng", "-a", "200", "-w", "/tmp/a b.wav", "--", hostileText));
}

//==============================================================================
class SystemActionsTest : public test::VorletTest
{
protected:
    test::StubPrograms stubs;
    Guard guard;
};

TEST_F (SystemActionsTest, TheTextArrivesAsOneArgumentWhateverItHolds)
{
    stubs.add ("espeak-ng", voiceList);
    ProcessSystemActions actions;

    actions.speak (hostileText, "  en-us ", 0.8f);
    // A text that looks like an option; without the -- in front of it the speech program would
    // take it as one.
    actions.speak ("-v", "Default", 1.0f);
    ASSERT_TRUE (actions.waitUntilIdle (10000));

    auto runs = stubs.runs ("espeak-ng");
    ASSERT_EQ (runs.size(), 2u);

    // Runs come back in no set order, so they are sorted by length: six arguments with a voice,
    // four without.
    std::sort (runs.begin(), runs.end(), [] (auto& a, auto& b) { return a.size() > b.size(); });
    EXPECT_EQ (runs[0], juce::StringArray ("-a", "160", "-v", "en-us", "--", hostileText));
    EXPECT_EQ (runs[1], juce::StringArray ({ "-a", "200", "--", "-v" }));

    EXPECT_FALSE ((stubs.folder().getChildFile ("pwned")).exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());
}

TEST_F (SystemActionsTest, AnUnknownVoiceOrAnEmptyTextSaysNothing)
{
    stubs.add ("espeak-ng", voiceList);
    ProcessSystemActions actions;

    actions.speak ("Hello", "Zarvox", 1.0f);   // a voice this machine does not have
    actions.speak ("", "Default", 1.0f);
    actions.speak ("Hello", "EN-US+f3", 1.0f); // a known voice with a variant
    ASSERT_TRUE (actions.waitUntilIdle (10000));

    auto runs = stubs.runs ("espeak-ng");
    ASSERT_EQ (runs.size(), 1u);
    // The voice was matched without regard to case or to the part after the plus sign, yet it is
    // passed on as written.
    EXPECT_EQ (runs[0], juce::StringArray ({ "-a", "200", "-v", "EN-US+f3", "--", "Hello" }));
}

TEST_F (SystemActionsTest, CallersNeverWaitForAnAction)
{
    // A launcher that hangs until released stands for an unresponsive desktop.
    struct StuckLauncher : RecordingLauncher
    {
        // Reports that the worker has arrived, then blocks until release(). The wait gives up the
        // mutex meanwhile, so release() can take it, and the predicate covers a release that came
        // first as well as spurious wake-ups.
        bool openDocument (const juce::File& f) override
        {
            std::unique_lock<std::mutex> sl (m);
            entered = true;
            cv.notify_all();
            cv.wait (sl, [this] { return released; });
            return RecordingLauncher::openDocument (f);
        }

        void release()
        {
            const std::lock_guard<std::mutex> sl (m);
            released = true;
            cv.notify_all();
        }

        bool waitEntered()
        {
            std::unique_lock<std::mutex> sl (m);
            return cv.wait_for (sl, std::chrono::seconds (10), [this] { return entered; });
        }

        std::mutex m;
        std::condition_variable cv;
        bool entered = false, released = false;
    };

    auto launcher = std::make_shared<StuckLauncher>();
    Launcher::setCurrent (launcher);
    stubs.add ("espeak-ng", voiceList);

    ProcessSystemActions actions;
    // The file has to exist, since a missing one does not reach the launcher and nothing would
    // hang.
    auto file = home / "doc.txt";
    file.replaceWithText ("x");

    actions.openDocument (file);
    // Once the launcher is entered the document no longer takes a place in the queue, so the full
    // bound is left for the speeches counted below.
    ASSERT_TRUE (launcher->waitEntered());

    // While the worker hangs, calls still return at once; the queue is bounded.
    for (int i = 0; i < 100; ++i)
        actions.speak ("Hello " + juce::String (i), "Default", 1.0f);

    EXPECT_FALSE (actions.waitUntilIdle (100));
    launcher->release();
    ASSERT_TRUE (actions.waitUntilIdle (20000));

    EXPECT_EQ (launcher->getCalls().size(), 1u);
    auto runs = stubs.runs ("espeak-ng");
    // Of the 100 speeches exactly maxPendingActions ran; the requests beyond that were dropped,
    // not kept for later.
    EXPECT_EQ (runs.size(), ProcessSystemActions::maxPendingActions);

    // The first ones were kept, in order of arrival.
    juce::StringArray texts;

    for (auto& r : runs)
        texts.add (r[r.size() - 1]);

    EXPECT_TRUE (texts.contains ("Hello 0"));
    EXPECT_FALSE (texts.contains ("Hello 99"));
}

TEST_F (SystemActionsTest, SpeechGoesOnWhileTheNextOneStarts)
{
    // A speech engine that only ends when told: two speeches overlap, no caller waits.
    auto release = stubs.folder().getChildFile ("release");
    // The loop comes after the voice table, so queries are answered at once, and before the
    // logging lines, so a run is logged only after the release file exists.
    stubs.add ("espeak-ng", juce::String (voiceList)
                              + "while [ ! -e \"" + release.getFullPathName() + "\" ]; do sleep 0.02; done\n");
    ProcessSystemActions actions;

    actions.speak ("one", "Default", 1.0f);
    actions.speak ("two", "Default", 1.0f);
    // Speeches that have not ended count as work, so the object is not idle yet.
    EXPECT_FALSE (actions.waitUntilIdle (300));

    release.create();
    ASSERT_TRUE (actions.waitUntilIdle (10000));
    EXPECT_EQ (stubs.runs ("espeak-ng").size(), 2u);
}

TEST_F (SystemActionsTest, SlideKeysGoThroughXdotoolOnlyWithADisplay)
{
    stubs.add ("xdotool");
    juce::String oldDisplay = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";

    {
        ::unsetenv ("DISPLAY");
        ProcessSystemActions actions;
        actions.presentationNextSlide();
        ASSERT_TRUE (actions.waitUntilIdle (5000));
        EXPECT_TRUE (stubs.runs ("xdotool").empty());
    }

    ::setenv ("DISPLAY", ":99", 1);
    ProcessSystemActions actions;
    actions.presentationNextSlide();
    ASSERT_TRUE (actions.waitUntilIdle (5000));
    actions.presentationPreviousSlide();
    ASSERT_TRUE (actions.waitUntilIdle (5000));

    if (oldDisplay.isEmpty())
        ::unsetenv ("DISPLAY");
    else
        ::setenv ("DISPLAY", oldDisplay.toRawUTF8(), 1);

    auto runs = stubs.runs ("xdotool");
    ASSERT_EQ (runs.size(), 2u);
    // Sorted by key name, because the log order is not kept: Next comes before Prior.
    std::sort (runs.begin(), runs.end(), [] (auto& a, auto& b) { return a[1] < b[1]; });
    EXPECT_EQ (runs[0], juce::StringArray ({ "key", "Next" }));
    EXPECT_EQ (runs[1], juce::StringArray ({ "key", "Prior" }));
}

TEST_F (SystemActionsTest, DocumentsOpenThroughTheLauncherOnlyWhenTheyExist)
{
    auto launcher = std::make_shared<RecordingLauncher>();
    Launcher::setCurrent (launcher);
    ProcessSystemActions actions;

    auto file = home / "Set list \"final\" $(x).pdf";
    file.replaceWithText ("x");
    auto folder = home / "folder";
    folder.createDirectory();

    actions.openDocument (file);
    actions.openDocument (file);
    actions.openDocument (folder);
    actions.openDocument (home / "missing.pdf");
    actions.openDocument (juce::File());
    ASSERT_TRUE (actions.waitUntilIdle (5000));

    auto calls = launcher->getCalls();
    // Five requests give three calls: the missing file and the empty File are dropped, while the
    // repeated file is opened twice.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].target, file.getFullPathName());
    EXPECT_EQ (calls[1].target, file.getFullPathName());
    EXPECT_EQ (calls[2].target, folder.getFullPathName());
}

TEST_F (SystemActionsTest, TheCurrentActionsCanBeAFake)
{
    auto fake = std::make_shared<RecordingSystemActions>();
    SystemActions::setCurrent (fake);
    SystemActions::current()->speak ("Hi", "Alex", 0.5f);
    SystemActions::current()->presentationPreviousSlide();

    auto calls = fake->getCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].action, "speak");
    EXPECT_EQ (calls[0].voice, "Alex");
    EXPECT_FLOAT_EQ (calls[0].volume, 0.5f);
    EXPECT_EQ (calls[1].action, "previousSlide");

    SystemActions::setCurrent (nullptr);
    EXPECT_NE (SystemActions::current(), fake);
}

//==============================================================================
TEST (SpeechIntegrationTest, EspeakWritesAWaveFile)
{
    test::TempFolder temp;
    auto wav = temp / "speech out.wav";

    ProcessSystemActions actions;
    actions.setSpeechOutputFile (wav);
    actions.speak ("Next slide, \"please\"", "Default", 0.8f);
    ASSERT_TRUE (actions.waitUntilIdle (30000));

    ASSERT_TRUE (wav.existsAsFile());
    // A plain wave header takes 44 bytes, so this size means that sound data follows it.
    EXPECT_GT (wav.getSize(), 1000);
    juce::MemoryBlock head;
    wav.loadFileAsData (head);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (head.getData()), 4), "RIFF");
}

//==============================================================================
namespace
{
    /** A bare X server without a window manager lacks atoms that JUCE's windows set
        (WM_PROTOCOLS); a JUCE application ignores the resulting X errors, a test
        binary would be ended by Xlib's default handler. Ignore them here too. */
    void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        // Loading the library by name avoids linking against it; where it or the symbol is
        // missing, nothing is changed. The library is left open because the handler stays
        // installed in it.
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }
}

// On a display of its own: on the shared one a window of a test running beside it could
// take the keyboard focus before the keys arrive.
class SlideKeysOnScreenTest : public test::OnProcessDisplay, public ::testing::Test {};

TEST_F (SlideKeysOnScreenTest, XdotoolReachesTheFocusedWindow)
{
    ASSERT_FALSE (test::ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    // Must come before the first window, whose setup can raise the errors.
    ignoreXErrors();

    struct KeyWindow : juce::Component
    {
        KeyWindow()
        {
            setWantsKeyboardFocus (true);
            setBounds (0, 0, 300, 200);
            addToDesktop (0);
            setVisible (true);
        }

        bool keyPressed (const juce::KeyPress& k) override
        {
            keys.add (k);
            return true;
        }

        juce::Array<juce::KeyPress> keys;
    } window;

    // Keys go to the window that holds the X server's focus: wait until the server shows
    // the window and gives it the focus, not only until JUCE asked for both.
    ASSERT_TRUE (test::pumpUntil ([&] { return test::ProcessDisplay::isOnScreen (window); }, 10000));
    window.toFront (true);
    window.grabKeyboardFocus();
    // Both views must agree: JUCE can report focus before the X server has given it.
    ASSERT_TRUE (test::pumpUntil ([&] { return window.hasKeyboardFocus (false)
                                               && test::ProcessDisplay::hasKeyboardFocus (window); }, 10000));

    ProcessSystemActions actions;
    actions.presentationNextSlide();
    actions.presentationPreviousSlide();

    // Key events arrive through the message loop, so it is pumped here; waitUntilIdle() would show
    // just that the worker was done, not that the window got the keys.
    ASSERT_TRUE (test::pumpUntil ([&] { return window.keys.size() >= 2; }, 10000))
        << "keys seen: " << window.keys.size();
    // The order of the two requests is kept; Next and Prior are X's names for page down and page
    // up.
    EXPECT_EQ (window.keys[0].getKeyCode(), juce::KeyPress::pageDownKey);
    EXPECT_EQ (window.keys[1].getKeyCode(), juce::KeyPress::pageUpKey);
}
