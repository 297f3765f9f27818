/*
 * Sends values to speech and system-control outputs and checks what they ask of the system. The
 * fixture installs a recording SystemActions object, so a value sent on the device-manager thread
 * ends as a logged call and not as sound or a slide change. A test builds a node, binds a device
 * to it, sends values and then reads the log. One test puts the real actions back over a launcher
 * that blocks, and another compares the voice table with the installed espeak-ng. The current
 * actions and launcher are shared by the whole process, so teardown resets both.
 */
#include "support/DeviceTestSupport.h"

#include "devices/OutputDeviceFactory.h"
#include "devices/SpeechOutputDevice.h"
#include "devices/SystemControlOutputDevice.h"
#include "platform/Launcher.h"
#include "platform/SystemActions.h"

#include <condition_variable>
#include <set>

using namespace vorlet::test;

namespace
{
    class SystemOutputTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            vorlet::SystemActions::setCurrent (actions);
        }

        void TearDown() override
        {
            // The order matters: the fixture lets go of its devices first, then the base class
            // tears down, and only then are the shared actions and launcher removed. They stay in
            // place as long as the base teardown may still need them.
            devices.clear();
            DeviceThreadTest::TearDown();
            vorlet::SystemActions::setCurrent (nullptr);
            vorlet::Launcher::setCurrent (nullptr);
        }

        // Makes a device, binds it to the node and keeps a reference until teardown, so a device
        // lives on after the test's own pointer is gone. In the loops over cases the earlier
        // devices therefore stay bound, but values go only to the device passed to send().
        template <class Kind>
        std::shared_ptr<Kind> bind (juce::ValueTree node)
        {
            auto d = std::make_shared<Kind>();
            d->setValueTree (node);
            devices.push_back (d);
            return d;
        }

        /** Sends the values on the device-manager thread, as a mapping output does. */
        void send (OutputDevice& d, std::initializer_list<float> values)
        {
            // The lambda refers to the caller's device and values, so it relies on
            // runOnDeviceThread coming back after the work is done. A failed assertion here leaves
            // only this helper; the test that called it carries on.
            ASSERT_TRUE (runOnDeviceThread ([&] { for (auto v : values) d.sendValueToOutput (v); }));
        }

        // GoogleTest makes a new fixture object for each test, so each one starts with an empty
        // log. Within a test the log grows until clear() is called.
        std::shared_ptr<vorlet::RecordingSystemActions> actions = std::make_shared<vorlet::RecordingSystemActions>();
        std::vector<std::shared_ptr<OutputDevice>> devices;
    };

    // Voice and volume are passed as var so that a case can store exactly what it wants on the
    // node. WordsPerMinute is left out and has to come from binding.
    juce::ValueTree speechNode (const juce::String& text, const juce::var& voice, const juce::var& volume)
    {
        juce::ValueTree n ("SPEECHOUTPUT");
        n.setProperty ("Text", text, nullptr);
        n.setProperty ("Voice", voice, nullptr);
        n.setProperty ("Volume", volume, nullptr);
        return n;
    }

    juce::ValueTree controlNode (const juce::String& action, const juce::String& path = {})
    {
        juce::ValueTree n ("SYSTEMCONTROLOUTPUT");
        n.setProperty ("Action", action, nullptr);
        n.setProperty ("FilePath", path, nullptr);
        return n;
    }

    /** A launcher that hangs on opening until released, as an unresponsive desktop would. */
    class HangingLauncher : public vorlet::RecordingLauncher
    {
    public:
        // Counts the arrival, wakes waitUntilEntered() and then blocks until release(). The inner
        // block ends the lock before the base class records the call, so a hanging call is counted
        // as entered but is not yet in getCalls().
        bool openDocument (const juce::File& f) override
        {
            {
                std::unique_lock<std::mutex> sl (lock);
                ++entered;
                changed.notify_all();
                // Waiting gives up the mutex, so the test can still enter waitUntilEntered() and
                // release(). The predicate guards against spurious wake-ups and lets calls that
                // arrive after the release pass straight through.
                changed.wait (sl, [this] { return released; });
            }
            return RecordingLauncher::openDocument (f);
        }

        bool waitUntilEntered (int count)
        {
            std::unique_lock<std::mutex> sl (lock);
            // Gives up after five seconds and returns false, so a call that never arrives fails
            // the test and does not hang it.
            return changed.wait_for (sl, std::chrono::seconds (5), [&] { return entered >= count; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> sl (lock);
            released = true;
            changed.notify_all();
        }

    private:
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
    };
}

//==============================================================================
TEST_F (SystemOutputTest, SpeechNodeGetsItsDefaults)
{
    juce::ValueTree node ("SPEECHOUTPUT");
    node.setProperty ("Foreign", 1, nullptr);
    auto d = bind<SpeechOutputDevice> (node);

    EXPECT_EQ (node["Text"].toString(), "");
    EXPECT_EQ (node["Voice"].toString(), "Default");
    EXPECT_DOUBLE_EQ ((double) node["Volume"], 1.0);
    EXPECT_EQ ((int) node["WordsPerMinute"], 180);
    EXPECT_FALSE ((bool) node["Mute"]);
    EXPECT_FALSE ((bool) node["Solo"]);
    EXPECT_FALSE (node.hasProperty ("Foreign"));
}

TEST_F (SystemOutputTest, SpeechSpeaksItsTextWithTheVoiceOfItsLocale)
{
    // The first three fields are what the node stores, the last two what must reach the actions. A
    // voice name is trimmed and turned into the engine voice of its locale, an empty one becomes
    // "Default", and volume is limited to 0 to 1: 7.0 arrives as 1 and -1.0 as 0.
    struct Case { juce::String text; juce::var voice; juce::var volume; juce::String engineVoice; float volumeOut; };
    const Case cases[] = {
        { "Hello", "Default", 0.8, "Default", 0.8f },
        { "Hello", "", 1.0, "Default", 1.0f },
        { "Hi", " Alex ", 0.5, "en-us", 0.5f },
        { "Hi", "Fiona", 1.0, "en-gb-scotland", 1.0f },
        { "Hi", "Daniel", 1.0, "en-gb", 1.0f },
        { "Ciao", "Alice", 1.0, "it", 1.0f },
        { "Hola", "Diego", 1.0, "es-419", 1.0f },
        { "Hola", "Jorge", 1.0, "es", 1.0f },
        { "Olá", "Luciana", 1.0, "pt-br", 1.0f },
        { "Bonjour", "Amelie", 1.0, "fr-fr", 1.0f },
        { "Nei hou", "Sin-ji", 1.0, "yue", 1.0f },
        { "Ni hao", "Ting-Ting", 1.0, "cmn", 1.0f },
        { "Loud", "Whisper", 7.0, "en-us", 1.0f },
        { "Quiet", "Bad News", -1.0, "en-us", 0.0f },
        // A voice outside the table goes to the speech engine as it is.
        { "Own", " en-gb-x-rp ", 1.0, "en-gb-x-rp", 1.0f },
        // Quotes, backslashes and shell text are just words to say.
        { "say \"it\" \\ $(rm -rf ~) `x`; -w", "Default", 1.0, "Default", 1.0f },
    };

    for (auto& c : cases)
    {
        // The same log serves all the cases, so without this the count of two calls would hold
        // only for the first one.
        actions->clear();
        auto d = bind<SpeechOutputDevice> (speechNode (c.text, c.voice, c.volume));
        send (*d, { 0.0f, 1.0f });   // any value speaks

        auto calls = actions->getCalls();
        ASSERT_EQ (calls.size(), 2u) << c.voice.toString();

        for (auto& call : calls)
        {
            EXPECT_EQ (call.action, "speak");
            EXPECT_EQ (call.text, c.text);
            EXPECT_EQ (call.voice, c.engineVoice) << c.voice.toString();
            EXPECT_FLOAT_EQ (call.volume, c.volumeOut) << c.voice.toString();
        }

        // The getter returns the trimmed name from the node and not the engine's voice. In the
        // second case it is empty although the engine was given "Default".
        EXPECT_EQ (d->getVoice(), c.voice.toString().trim());
    }
}

TEST_F (SystemOutputTest, SpeechFollowsItsNode)
{
    auto node = speechNode ("one", "Default", 1.0);
    auto d = bind<SpeechOutputDevice> (node);

    node.setProperty ("Text", "two", nullptr);
    // The leading spaces show that a name is trimmed on a later change as well as at binding.
    node.setProperty ("Voice", "  Anna", nullptr);
    node.setProperty ("Volume", 0.25, nullptr);
    node.setProperty ("WordsPerMinute", 300, nullptr);   // kept, but speaking does not use it

    EXPECT_EQ (d->getText(), "two");
    EXPECT_EQ (d->getVoice(), "Anna");
    EXPECT_FLOAT_EQ (d->getVolume(), 0.25f);

    // The value sent only triggers speech and does not set the loudness: 0.3 goes in, and the call
    // below carries the node's 0.25.
    send (*d, { 0.3f });
    auto calls = actions->getCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].text, "two");
    EXPECT_EQ (calls[0].voice, "de");
    EXPECT_FLOAT_EQ (calls[0].volume, 0.25f);
}

TEST_F (SystemOutputTest, VoiceTableInTheEditorsOrder)
{
    const auto& voices = SpeechOutputDevice::voices();
    // An assertion and not an expectation, because the loop below indexes 73 entries and must not
    // run on a shorter table.
    ASSERT_EQ (voices.size(), 73u);

    const char* names[] = { "Default", "Agnes", "Albert", "Alex", "Alice", "Alva", "Amelie", "Anna", "Bad News",
        "Bahh", "Bells", "Boing", "Bruce", "Bubbles", "Carmit", "Cellos", "Damayanti", "Daniel", "Deranged",
        "Diego", "Ellen", "Ewa", "Fiona", "Fred", "Good News", "Hysterical", "Ioana", "Joana", "Jorge", "Juan",
        "Junior", "Kanya", "Karen", "Kate", "Kathy", "Kyoko", "Laura", "Lekha", "Luca", "Luciana", "Maged",
        "Mariska", "Mei-Jia", "Melina", "Milena", "Moira", "Monica", "Nora", "Oliver", "Paulina", "Pipe Organ",
        "Princess", "Ralph", "Samantha", "Sara", "Satu", "Serena", "Sin-ji", "Tessa", "Thomas", "Ting-Ting",
        "Trinoids", "Veena", "Vicki", "Victoria", "Whisper", "Xander", "Yelda", "Yuna", "Yuri", "Zarvox",
        "Zosia", "Zuzana" };

    for (size_t i = 0; i < 73; ++i)
        EXPECT_EQ (voices[i].name, names[i]) << i;

    EXPECT_EQ (voices[0].locale, "");
    EXPECT_EQ (voices[1].locale, "en_US");    // Agnes
    EXPECT_EQ (voices[4].locale, "it_IT");    // Alice
    // Index 22 is Fiona. The table keeps this exact locale text, and speaking turns it into
    // "en-gb-scotland", as the voice cases above show.
    EXPECT_EQ (voices[22].locale, "en-scotla");
    EXPECT_EQ (voices[57].locale, "zh_HK");   // Sin-ji
}

// The real speech engine knows every voice the table leads to (an unknown one would
// make every name of that locale silent).
TEST_F (SystemOutputTest, EveryTableVoiceIsAVoiceOfTheSpeechEngine)
{
    // Needs espeak-ng to be installed where the system can find it; without it the test fails here
    // and is not skipped.
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { "espeak-ng", "--voices" }));
    // Reading returns once the program has closed its output, so the wait that follows only has to
    // cover its exit.
    auto lines = juce::StringArray::fromLines (p.readAllProcessOutput());
    p.waitForProcessToFinish (5000);

    std::set<juce::String> languages;
    // Starts at 1 because the first line holds the column headings.
    for (int i = 1; i < lines.size(); ++i)
    {
        // The columns are padded with runs of spaces, which split into empty tokens. Once those
        // are removed, the second field is the language, and the size check passes over blank or
        // short lines.
        auto fields = juce::StringArray::fromTokens (lines[i], " \t", {});
        fields.removeEmptyStrings();
        if (fields.size() >= 2)
            languages.insert (fields[1].toLowerCase());
    }
    // Guards the parsing: if the output had another layout, the set would be nearly empty and the
    // lookups below would blame the voice table.
    ASSERT_GT (languages.size(), 50u);

    for (auto& v : SpeechOutputDevice::voices())
    {
        // The "Default" entry has no locale, so there is no language to look up for it.
        if (v.locale.isEmpty())
            continue;

        auto engineVoice = SpeechOutputDevice::engineVoiceFor (v.name);
        EXPECT_EQ (languages.count (engineVoice), 1u) << v.name << " -> " << engineVoice;
    }
}

//==============================================================================
TEST_F (SystemOutputTest, SystemControlNodeGetsItsDefaults)
{
    juce::ValueTree node ("SYSTEMCONTROLOUTPUT");
    auto d = bind<SystemControlOutputDevice> (node);
    EXPECT_EQ (node["Action"].toString(), "KeynoteNextSlide");
    EXPECT_EQ (node["FilePath"].toString(), "");
    EXPECT_EQ (d->getAction(), "KeynoteNextSlide");

    EXPECT_EQ (SystemControlOutputDevice::getActions(),
               juce::StringArray ({ "KeynoteNextSlide", "KeynotePreviousSlide", "LoadFile" }));
    EXPECT_EQ (SystemControlOutputDevice::getActionDisplayName ("KeynoteNextSlide"), "Keynote: Next Slide");
    EXPECT_EQ (SystemControlOutputDevice::getActionDisplayName ("KeynotePreviousSlide"), "Keynote: Previous Slide");
    EXPECT_EQ (SystemControlOutputDevice::getActionDisplayName ("LoadFile"), "Load File");
    // An unknown action gives this fixed text and not an empty string or the name that was passed
    // in.
    EXPECT_EQ (SystemControlOutputDevice::getActionDisplayName ("Reboot"), "System Control Name Error");
}

TEST_F (SystemOutputTest, SystemActionsPerValue)
{
    TempFolder temp;
    // The quotes, spaces and shell characters belong to the file name. The path has to reach the
    // action unchanged for the comparison with doc to hold.
    auto doc = temp / "it's a \"doc\" $(x).txt";
    ASSERT_TRUE (doc.replaceWithText ("x"));

    // The expected list covers the two values sent to each case, so an action that works appears
    // twice, once for 0 and once for 1. Action names must match exactly, including case, and
    // LoadFile does nothing when the path is empty or relative.
    struct Case { juce::String action, path; std::vector<juce::String> expected; };
    const std::vector<Case> cases = {
        { "KeynoteNextSlide", {}, { "nextSlide", "nextSlide" } },
        { "KeynotePreviousSlide", {}, { "previousSlide", "previousSlide" } },
        { "LoadFile", doc.getFullPathName(), { "openDocument", "openDocument" } },
        { "LoadFile", {}, {} },
        { "LoadFile", "relative/doc.txt", {} },
        { "keynotenextslide", {}, {} },
        { "Reboot", doc.getFullPathName(), {} },
    };

    for (auto& c : cases)
    {
        actions->clear();
        auto d = bind<SystemControlOutputDevice> (controlNode (c.action, c.path));
        send (*d, { 0.0f, 1.0f });

        std::vector<juce::String> got;
        for (auto& call : actions->getCalls())
        {
            got.push_back (call.action);
            if (call.action == "openDocument")
            {
                EXPECT_EQ (call.file, doc);
            }
        }
        EXPECT_EQ (got, c.expected) << c.action << " " << c.path;
    }
}

TEST_F (SystemOutputTest, SystemControlFollowsItsNode)
{
    auto node = controlNode ("KeynoteNextSlide");
    auto d = bind<SystemControlOutputDevice> (node);

    node.setProperty ("Action", "KeynotePreviousSlide", nullptr);
    // send() returns after the value has been handled, so the first action is logged before the
    // node changes. Changing the node triggers nothing by itself, which is why two sends give
    // exactly two calls.
    send (*d, { 1.0f });
    node.setProperty ("Action", "LoadFile", nullptr);
    // The root folder shows that the path need not be a regular file; an existing absolute path is
    // enough here.
    node.setProperty ("FilePath", "/", nullptr);
    send (*d, { 1.0f });

    auto calls = actions->getCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].action, "previousSlide");
    EXPECT_EQ (calls[1].action, "openDocument");
    EXPECT_EQ (calls[1].file, juce::File ("/"));
}

// With the real system actions: a missing file opens nothing, an existing one opens
// once per value, and an unresponsive desktop never holds up the device-manager thread.
TEST_F (SystemOutputTest, LoadFileNeverHoldsUpTheDeviceThread)
{
    auto real = std::make_shared<vorlet::ProcessSystemActions>();
    vorlet::SystemActions::setCurrent (real);
    auto launcher = std::make_shared<HangingLauncher>();
    vorlet::Launcher::setCurrent (launcher);

    TempFolder temp;
    auto doc = temp / "doc.txt";
    ASSERT_TRUE (doc.replaceWithText ("x"));

    // The file is never created. Its value is sent first, so if it did open something, the call
    // would turn up in the final count.
    auto missing = bind<SystemControlOutputDevice> (controlNode ("LoadFile", (temp / "gone.txt").getFullPathName()));
    auto present = bind<SystemControlOutputDevice> (controlNode ("LoadFile", doc.getFullPathName()));

    send (*missing, { 1.0f });
    send (*present, { 1.0f });
    // Makes sure the first opening is already blocked; otherwise the next values might be sent
    // before the launcher hangs and prove nothing.
    ASSERT_TRUE (launcher->waitUntilEntered (1));

    // The desktop hangs: further values still pass through the device-manager thread.
    send (*present, { 0.0f, 0.5f });
    // An empty job can finish only if the device-manager thread is free, so its return shows that
    // the thread is not stuck behind the launcher.
    ASSERT_TRUE (runOnDeviceThread ({}));
    EXPECT_TRUE (launcher->getCalls().empty());

    // Has to come before the wait below: the actions cannot become idle while an opening is still
    // blocked.
    launcher->release();
    ASSERT_TRUE (real->waitUntilIdle (10000));

    auto calls = launcher->getCalls();
    // One opening from the first value and two from 0.0 and 0.5, which were sent during the hang.
    // Waiting requests are neither dropped nor merged, and the missing file adds none.
    ASSERT_EQ (calls.size(), 3u);
    for (auto& c : calls)
    {
        EXPECT_EQ (c.action, "openDocument");
        EXPECT_EQ (c.target, doc.getFullPathName());
    }
}

TEST_F (SystemOutputTest, FactoryBuildsBothKinds)
{
    // The factory builds only registered kinds, so both must be registered before build() is
    // called.
    SpeechOutputDevice::registerKind();
    SystemControlOutputDevice::registerKind();

    auto speech = OutputDeviceFactory::build (juce::ValueTree ("SPEECHOUTPUT"));
    auto control = OutputDeviceFactory::build (juce::ValueTree ("SYSTEMCONTROLOUTPUT"));
    EXPECT_NE (dynamic_cast<SpeechOutputDevice*> (speech.get()), nullptr);
    EXPECT_NE (dynamic_cast<SystemControlOutputDevice*> (control.get()), nullptr);
    // Global mute applies to these two kinds, unlike the global-mute output itself, which has to
    // ignore it so that it can switch the mute off again.
    EXPECT_FALSE (speech->ignoresGlobalMute());
    EXPECT_FALSE (control->ignoresGlobalMute());
}
