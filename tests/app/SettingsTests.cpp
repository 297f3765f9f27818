/*
 * Checks the settings store against real files on disk, from the delayed first write of the
 * defaults to damaged files, listeners and stored values that a reader refuses. The usual path is
 * to put a file in place, build ApplicationSettings in an inner scope, look at what it read, then
 * let the scope end so that pending changes reach the disk. The helpers read and write the XML
 * directly, so the store is not checked by its own code. The current store and the
 * OscDestinationManager instance are shared across the process, so the order in which they are
 * created and deleted matters.
 */
#include "support/TestSupport.h"

#include "app/ApplicationSettings.h"
#include "devices/OscDestinationManager.h"
#include "model/ApplicationHooks.h"
#include "platform/AppPaths.h"
#include "platform/HandTracking.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <unistd.h>

using vorlet::test::pumpUntil;

namespace
{
    // Runs parallel to fallbackTexts: index 16 is "SceneNotesFontSize" here and "14" there. A key
    // added, removed or moved in one array needs the same change in the other, and in the counts
    // 27 and 26 written out in the tests.
    const char* const registrationOrder[] = {
        "UITheme", "RecentFiles", "ShowWelcomeWindowOnStartup", "SceneSwitchMidiChannel",
        "ArrangementSwitchMidiChannel", "AgreedToEULA", "UserFeedbackEmail", "UserFeedbackName",
        "HalvoConfigRouterName", "EnableXsensSuitDevice", "EnableKelmarDevice", "EnableVANTORDevice",
        "EnableSpectacles", "EnableIMUMocapDevice", "EnablePexaGlovesV2Device",
        "MappingOutputInitialContent", "SceneNotesFontSize", "HalvoConfigRouterRegion",
        "HalvoGloveEnableMagnetometer", "DefaultGloveType", "HalvoGloveHealthCheckTesterName",
        "GloveHealthCheckTestType", "HalvoGloveUseHALVOCase", "OscOutputsDefaultType",
        "UserInterfaceScale", "ConsentToCrashReports", "DeveloperKey"
    };

    // The defaults in the text form the file holds, compared as strings: "1.0" for the interface
    // scale would not match "1".
    const char* const fallbackTexts[] = {
        "0", "", "1", "1", "2", "0", "", "", "", "0", "0", "0", "0", "0", "0",
        "0", "14", "2", "1", "", "", "1", "0", "1", "1.0", "0", ""
    };

    struct Entry { juce::String name, value; };

    // Keeps document order and duplicate names, which a lookup by key would hide. A file that does
    // not parse or has another root gives an empty vector, so callers assert the size before they
    // index.
    std::vector<Entry> readSettingsFile (const juce::File& f)
    {
        std::vector<Entry> entries;
        auto xml = vorlet::parseXmlFile (f);
        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return entries;

        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            entries.push_back ({ e->getStringAttribute ("name"), e->getStringAttribute ("val") });
        return entries;
    }

    // JUCE's writer escapes the values, so a caller may pass newlines, quotes or whole XML
    // documents as they are. The function returns void because ASSERT_TRUE needs that; a failed
    // write is recorded but ends only this helper, not the calling test.
    void writeSettingsFile (const juce::File& f, std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        juce::XmlElement root ("PROPERTIES");
        for (auto& v : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", v.first);
            e->setAttribute ("val", v.second);
        }
        ASSERT_TRUE (root.writeTo (f));
    }

    // Returns the tool's exit code, or -1 if it could not be started, so a check for 0 also fails
    // where the tool is not installed. Standard output and error arrive together in `output`.
    int runTool (const juce::StringArray& args, juce::String* output = nullptr)
    {
        juce::ChildProcess p;
        if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        // Reading comes before waiting: a child that fills its output pipe would block and never
        // finish if nobody emptied it. The ten seconds below bound only the wait after the output
        // has ended.
        auto text = p.readAllProcessOutput();
        if (output != nullptr)
            *output = text;
        p.waitForProcessToFinish (10000);
        return (int) p.getExitCode();
    }

    // Notes each notification as "key=value" in order of arrival, so that one comparison of string
    // arrays checks count, order and content.
    struct RecordingListener : pexa::SettingsInterface::Listener
    {
        void settingChanged (const juce::Identifier& key, const juce::var& value) override
        {
            heard.add (key.toString() + "=" + value.toString());
        }
        juce::StringArray heard;
    };

    class SettingsTest : public vorlet::test::VorletTest {};
}

TEST_F (SettingsTest, FirstStartWritesEveryFallbackInOrderAfterTheSaveDelay)
{
    auto file = vorlet::AppPaths::settingsFile();
    // An assertion, so that the test stops before a store is built if the path ever led outside
    // the test's own home folder.
    ASSERT_TRUE (file.isAChildOf (home.get()));
    EXPECT_EQ (file.getFileName(), "Vorlet.settings");
    ASSERT_FALSE (file.exists());

    // Taken before: the delay runs from some moment inside the constructor.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ApplicationSettings settings;
    EXPECT_EQ (ApplicationSettings::getCurrent(), &settings);

    // Readers already see the fallbacks; the file follows about 3 s later.
    EXPECT_EQ (settings.getProperties().getIntValue ("SceneNotesFontSize"), 14);
    EXPECT_TRUE (settings.getProperties().getBoolValue ("ShowWelcomeWindowOnStartup"));
    EXPECT_DOUBLE_EQ (settings.getProperties().getDoubleValue ("UserInterfaceScale"), 1.0);
    // The values above came from memory alone: nothing is on disk until the delay has passed and
    // the message loop has been pumped.
    EXPECT_FALSE (file.exists());

    // The framework's timer thread may fire a newly started timer up to a few hundred
    // milliseconds early (it counts from its own last wake-up): the delay is seen, not
    // its last tenth of a second.
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, 10000));
    // The bound sits below the 3 s delay to allow for an early timer: one that fires after 2700 ms
    // passes, while a write made straight from the constructor fails.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2500.0);

    auto entries = readSettingsFile (file);
    // Stops here on a wrong count, since the loop indexes two arrays of 27 by the number of
    // entries found.
    ASSERT_EQ (entries.size(), 27u);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].name, registrationOrder[i]);
        EXPECT_EQ (entries[i].value, fallbackTexts[i]) << registrationOrder[i];
    }

    juce::String output;
    // A second, independent parser has to accept the file too. With --noout xmllint prints only
    // its complaints, which then become the failure text.
    auto rc = runTool ({ "xmllint", "--noout", file.getFullPathName() }, &output);
    EXPECT_EQ (rc, 0) << output;

    // These two keys have no registered fallback, so on a first start they give an invalid tree,
    // which callers have to expect.
    EXPECT_FALSE (settings.getValueTree (SettingsKeys::OscDestinationList).isValid());
    EXPECT_FALSE (settings.getValueTree (SettingsKeys::SidebarState).isValid());
}

TEST_F (SettingsTest, ExistingValuesAreKeptAndKeysCompareCaseSensitively)
{
    auto file = vorlet::AppPaths::settingsFile();
    // One registered key, one that differs from a registered key only in case, and one that is not
    // registered at all.
    writeSettingsFile (file, { { "UITheme", "1" }, { "scenenotesfontsize", "20" }, { "Unrelated", "x" } });

    {
        ApplicationSettings settings;
        EXPECT_EQ (settings.getProperties().getIntValue ("UITheme"), 1);
        // A lookup that ignored case would find the stored 20 here and would not add the properly
        // spelled key.
        EXPECT_EQ (settings.getProperties().getIntValue ("SceneNotesFontSize"), 14);
        EXPECT_EQ (settings.getProperties().getIntValue ("scenenotesfontsize"), 20);
    }   // destruction writes pending changes

    auto entries = readSettingsFile (file);
    // The three stored entries stay in front and 26 of the 27 registered keys are added, as
    // "UITheme" is present. In the loop below i = 1 looks at entry 3, the first one added, and i =
    // 26 at entry 28, the last.
    ASSERT_EQ (entries.size(), 3u + 26u);
    EXPECT_EQ (entries[0].name, "UITheme");
    EXPECT_EQ (entries[0].value, "1");
    EXPECT_EQ (entries[1].name, "scenenotesfontsize");
    EXPECT_EQ (entries[2].name, "Unrelated");

    // The missing keys follow in registration order ("UITheme" was already there).
    for (size_t i = 1; i < 27; ++i)
        EXPECT_EQ (entries[2 + i].name, registrationOrder[i]);

    EXPECT_EQ (runTool ({ "xmllint", "--noout", file.getFullPathName() }), 0);
}

TEST_F (SettingsTest, TheHandTrackerAddressComesFromTheSettingsFile)
{
    // Taken while no store exists, to compare with the address once the store below has gone.
    const auto defaultAddress = vorlet::leap::getServiceAddress();
    // The blanks around the address are deliberate: the address handed out must come without them.
    writeSettingsFile (vorlet::AppPaths::settingsFile(), { { "HandTrackerAddress", " ws://192.168.1.20:6437/v6.json " } });
    {
        ApplicationSettings settings;
        EXPECT_EQ (vorlet::leap::getServiceAddress(), "ws://192.168.1.20:6437/v6.json");
    }
    // The override lasts only as long as the store that read it.
    EXPECT_EQ (vorlet::leap::getServiceAddress(), defaultAddress);
}

namespace
{
    /** The settings files kept beside `file` because they could not be read. */
    juce::Array<juce::File> keptUnreadFiles (const juce::File& file)
    {
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable-*");
    }
}

TEST_F (SettingsTest, ValidFilesAreReadAndOnesThatCannotBeAreKeptByteForByteAndReported)
{
    const auto file = vorlet::AppPaths::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // The theme is 1 because its fallback is 0, so a value that was read can be told from a
    // default. The second key is not registered, so it can come only from the file, and its
    // &amp;amp; must be read as a plain ampersand.
    const juce::String values ("<VALUE name=\"UITheme\" val=\"1\"/>"
                               "<VALUE name=\"DocumentationPageUrl\" val=\"https://example.org/manual?a=1&amp;b=2\"/>");
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

    // A null `reason` means the file must be read; otherwise it is a fragment the message must
    // contain. The content is held as bytes because some cases are not valid UTF-8 text.
    struct Case { const char* name; juce::MemoryBlock bytes; const char* reason; };
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    // Builds `count` different attribute names, which must be more than zero, as the closing "/>"
    // is added in any case.
    const auto namesFlood = [] (int count)
    {
        // In elements of 1,000 attributes, within the limit of attributes to an element.
        juce::String flood;
        // Names count down from n99999, so none repeats. With 5000, i = 0 opens the first element,
        // i = 1000 closes it and opens the second, and the last name is n95000 in the fifth
        // element.
        for (int i = 0; i < count; ++i)
            flood << (i % 1000 == 0 ? (i > 0 ? "/><VALUE" : "<VALUE") : "") << " n" << (99999 - i) << "=\"\"";
        return flood + "/>";
    };
    const Case cases[] = {
        // Valid XML, as a hand edit or another tool may leave it: read.
        { "plain",            text (declaration + "<PROPERTIES>" + values + "</PROPERTIES>"), nullptr },
        { "document type",    text (declaration + "<!DOCTYPE PROPERTIES>\n<PROPERTIES>" + values + "</PROPERTIES>"), nullptr },
        { "internal subset",  text (declaration + "<!DOCTYPE PROPERTIES [<!ELEMENT PROPERTIES ANY>]><PROPERTIES>" + values + "</PROPERTIES>"), nullptr },
        { "stylesheet",       text (declaration + "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n<PROPERTIES>" + values + "</PROPERTIES>"), nullptr },
        { "<? in a comment",  text (declaration + "<!-- <?old?> -->\n<PROPERTIES>" + values + "<!-- <? --></PROPERTIES>"), nullptr },
        { "<? in CDATA",      text (declaration + "<PROPERTIES><![CDATA[<?not an instruction?>]]>" + values + "</PROPERTIES>"), nullptr },
        { "no declaration",   text ("\n\n<PROPERTIES>\r\n  " + values + "\r\n</PROPERTIES>\r\n"), nullptr },

        // Not readable: kept aside untouched, defaults used, the user told.
        { "bare ampersand",   text (declaration + "<PROPERTIES><VALUE name=\"UITheme\" val=\"1\"/>"
                                    "<VALUE name=\"DocumentationPageUrl\" val=\"https://example.org/manual?a=1&b=2\"/></PROPERTIES>"),
          "The text is not well-formed XML: not well-formed (invalid token) (line 2, column " },
        { "cut short",        text (declaration + "<PROPERTIES>" + values + "</PROPERT"), "unclosed token" },
        { "open element",     text (declaration + "<PROPERTIES>" + values), "no element found" },
        { "entity",           text (declaration + "<!DOCTYPE PROPERTIES [<!ENTITY e \"1\">]><PROPERTIES>" + values + "</PROPERTIES>"),
          "declares the entity \"e\"" },
        { "other document",   text (declaration + "<svg/>"), "Its XML is a \"svg\" document, not Vorlet's settings." },
        { "binary",           juce::MemoryBlock ("\x00\x01\xff<PROPERTIES/>", 16), "not well-formed (invalid token) (line 1, column 1)" },
        { "UTF-16, another document", juce::MemoryBlock ("\xff\xfe<\0P\0/\0>\0", 10), "Its XML is a \"P\" document" },
        { "a flood of names", text (declaration + "<PROPERTIES>" + values + namesFlood (5000) + "</PROPERTIES>"),
          "It holds more than 4096 different element and attribute names" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what earlier cases left, so that exactly one kept file can be expected below.
        for (auto& old : keptUnreadFiles (file))
            ASSERT_TRUE (old.deleteFile());
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        {
            // The inner scope matters: the defaults are pending until the store is destroyed, and
            // the check of the new file below relies on them being written.
            ApplicationSettings settings;
            const auto& properties = settings.getProperties();

            if (c.reason == nullptr)
            {
                EXPECT_EQ (properties.getIntValue ("UITheme"), 1);
                EXPECT_EQ (properties.getValue ("DocumentationPageUrl"), "https://example.org/manual?a=1&b=2");
                EXPECT_TRUE (settings.getUnreadFileMessage().isEmpty());
                EXPECT_EQ (settings.getKeptUnreadFile(), juce::File());
                EXPECT_TRUE (keptUnreadFiles (file).isEmpty());
                continue;
            }

            // The 99 would come back if the key had no value at all, so 0 shows that the fallback
            // was registered even though the file was refused.
            EXPECT_EQ (properties.getIntValue ("UITheme", 99), 0);   // the fallback
            // Nothing is salvaged from a refused file, not even entries that stand before the
            // damage.
            EXPECT_FALSE (properties.containsKey ("DocumentationPageUrl"));

            const auto kept = keptUnreadFiles (file);
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (settings.getKeptUnreadFile(), kept[0]);
            EXPECT_TRUE (kept[0].getFileName().startsWith ("Vorlet.settings.unreadable-20")) << kept[0].getFileName();

            // The checks on start, middle and end fix the order of the message: which file, why,
            // where it was kept, and what the program did instead.
            const auto message = settings.getUnreadFileMessage();
            EXPECT_TRUE (message.startsWith ("Vorlet could not read its settings file:\n\"" + file.getFullPathName() + "\"\n\n"))
                << message;
            EXPECT_TRUE (message.contains (c.reason)) << message;
            EXPECT_TRUE (message.endsWith ("The file was kept as:\n\"" + kept[0].getFullPathName()
                                           + "\"\n\nVorlet started with its default settings.")) << message;
        }

        if (c.reason != nullptr)
        {
            // The kept file is the old one, byte for byte; the new one holds the defaults.
            juce::MemoryBlock keptBytes;
            ASSERT_TRUE (keptUnreadFiles (file)[0].loadFileAsData (keptBytes));
            EXPECT_EQ (keptBytes, c.bytes);
            // Exactly the 27 registered keys: had the unregistered page address been carried over,
            // there would be 28.
            EXPECT_EQ (readSettingsFile (file).size(), 27u);
        }
    }
}

TEST_F (SettingsTest, AnUnreadFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a folder's permissions bind only a user other than root";

    const auto file = vorlet::AppPaths::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String text ("<PROPERTIES><VALUE name=\"UITheme\" val=\"https://example.org/?a&b\"/></PROPERTIES>");
    ASSERT_TRUE (file.replaceWithText (text));
    // Only the folder is locked, which blocks renaming the file or creating another beside it. The
    // file itself stays writable, so a store that fell back to overwriting it in place would be
    // caught by the text comparison at the end.
    ASSERT_TRUE (file.getParentDirectory().setReadOnly (true));

    {
        ApplicationSettings settings;
        EXPECT_EQ (settings.getKeptUnreadFile(), juce::File());
        EXPECT_TRUE (settings.getUnreadFileMessage().contains ("could not be kept aside")) << settings.getUnreadFileMessage();
        // Gives the store a change it would want to write, so that the refusal to save is put to
        // the test.
        settings.setValue ("UITheme", 1);
        EXPECT_FALSE (settings.save());
    }

    // Unlocked only after the store has gone, so that a write attempted by its destructor would
    // have met the locked folder as well.
    ASSERT_TRUE (file.getParentDirectory().setReadOnly (false));
    EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_TRUE (keptUnreadFiles (file).isEmpty());
}

TEST_F (SettingsTest, RecentFilesAreCutToTenAndMissingOnesDropped)
{
    juce::StringArray paths;
    // Twelve files, two over the limit. They have to exist, as entries for missing files are
    // dropped on loading.
    for (int i = 0; i < 12; ++i)
    {
        auto f = home / ("project " + juce::String (i) + ".vorlet");
        ASSERT_TRUE (f.replaceWithText ("x"));
        paths.add (f.getFullPathName());
    }

    auto file = vorlet::AppPaths::settingsFile();
    writeSettingsFile (file, { { "RecentFiles", paths.joinIntoString ("\n") } });

    {
        ApplicationSettings settings;
        ASSERT_EQ (settings.recentFiles.getNumFiles(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (settings.recentFiles.getFile (i).getFullPathName(), paths[i]);
    }

    // A file deleted in between disappears at the next start; the list is written
    // back joined with "\n" when the store goes, and listeners hear of it.
    juce::File (paths[3]).deleteFile();
    {
        auto settings = std::make_unique<ApplicationSettings>();
        // With paths[3] gone, slots 0 to 2 are unchanged and slot 3 holds paths[4]. The count is
        // nine because paths[10], cut earlier, does not move up to fill the gap.
        ASSERT_EQ (settings->recentFiles.getNumFiles(), 9);
        EXPECT_EQ (settings->recentFiles.getFile (3).getFullPathName(), paths[4]);

        // A newly added file goes to the front, so the list becomes paths[11], 0, 1, 2, 4 and so
        // on to 9, which is ten again.
        settings->recentFiles.addFile (juce::File (paths[11]));
        RecordingListener listener;
        settings->addListener (&listener);
        // The store is on the heap so that it can be destroyed while the listener is still alive
        // to hear the one message sent on the way out.
        settings.reset();
        ASSERT_EQ (listener.heard.size(), 1);
        EXPECT_TRUE (listener.heard[0].startsWith ("RecentFiles=" + paths[11] + "\n" + paths[0] + "\n"));
        EXPECT_EQ (ApplicationSettings::getCurrent(), nullptr);
    }

    ApplicationSettings settings;
    ASSERT_EQ (settings.recentFiles.getNumFiles(), 10);
    EXPECT_EQ (settings.recentFiles.getFile (0).getFullPathName(), paths[11]);
    auto stored = settings.getProperties().getValue ("RecentFiles");
    EXPECT_FALSE (stored.contains ("\r"));
}

TEST_F (SettingsTest, SetValueNotifiesAndSetValueTreeDoesNot)
{
    RecordingListener a, b;   // declared first: the settings tell their listeners as they go
    ApplicationSettings settings;
    settings.addListener (&a);
    settings.addListener (&b);

    settings.setValue (SettingsKeys::UITheme, 1);
    settings.setValue (SettingsKeys::DefaultGloveType, "HalvoGloveDevice");
    // Listeners get the values in the order they were set, and both get the same.
    EXPECT_EQ (a.heard, juce::StringArray ({ "UITheme=1", "DefaultGloveType=HalvoGloveDevice" }));
    EXPECT_EQ (b.heard, a.heard);
    EXPECT_EQ (settings.getProperties().getIntValue ("UITheme"), 1);

    juce::ValueTree destinations ("OSCDESTINATIONLIST");
    juce::ValueTree d ("OSCDESTINATION");
    // The angle brackets, ampersand and quotes must survive two rounds of escaping: once in the
    // tree's own XML, then again when that XML becomes an attribute value in the settings file.
    d.setProperty ("Name", "Stage <left> & \"right\"", nullptr);
    d.setProperty ("Port", 9000, nullptr);
    destinations.appendChild (d, nullptr);

    settings.setValueTree (SettingsKeys::OscDestinationList, destinations);
    EXPECT_EQ (a.heard.size(), 2);

    // A tree is stored as the text of a complete XML document, declaration and CRLF line ends
    // included, under an ordinary string key.
    auto text = settings.getProperties().getValue ("OscDestinationList");
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));

    auto back = settings.getValueTree (SettingsKeys::OscDestinationList);
    ASSERT_TRUE (back.isValid());
    EXPECT_TRUE (back.isEquivalentTo (destinations));

    settings.setValueTree (SettingsKeys::OscDestinationList, juce::ValueTree());
    // Storing an invalid tree leaves the key in place with empty text; a removed key would have
    // returned "absent".
    EXPECT_EQ (settings.getProperties().getValue ("OscDestinationList", "absent"), "");
    EXPECT_FALSE (settings.getValueTree (SettingsKeys::OscDestinationList).isValid());

    // Writes to the property set directly, so no listener is told. Text that does not parse must
    // read as an invalid tree.
    settings.getProperties().setValue ("SidebarState", "not xml at all");
    EXPECT_FALSE (settings.getValueTree (SettingsKeys::SidebarState).isValid());
    EXPECT_EQ (a.heard.size(), 2);

    // The tree survives a save and a fresh start.
    settings.setValueTree (SettingsKeys::OscDestinationList, destinations);
    // Saves at once instead of waiting for the delay, because both xmllint and the second store
    // below read the file while this store is still alive.
    settings.save();
    settings.removeListener (&a);
    settings.removeListener (&b);

    auto file = vorlet::AppPaths::settingsFile();
    EXPECT_EQ (runTool ({ "xmllint", "--noout", file.getFullPathName() }), 0);
    // A plain SettingsInterface rather than a second ApplicationSettings; its three names have to
    // lead to the same Vorlet.settings file.
    pexa::SettingsInterface again ("Vorlet", "settings", "Vorlet");
    EXPECT_TRUE (again.getValueTree (SettingsKeys::OscDestinationList).isEquivalentTo (destinations));
}

TEST_F (SettingsTest, AListenerMayRemoveItselfWhileBeingTold)
{
    RecordingListener other;
    ApplicationSettings settings;

    // Removes itself from inside the callback, changing the listener list while the store is
    // walking through it.
    struct OneShot : pexa::SettingsInterface::Listener
    {
        explicit OneShot (pexa::SettingsInterface& s) : store (s) {}
        void settingChanged (const juce::Identifier&, const juce::var&) override { ++calls; store.removeListener (this); }
        pexa::SettingsInterface& store;
        int calls = 0;
    };

    OneShot once (settings);
    settings.addListener (&other);
    settings.addListener (&once);

    // This change reaches both listeners and takes `once` off the list; the next one reaches only
    // `other`. That gives one call against two.
    settings.setValue (SettingsKeys::UITheme, 1);
    settings.setValue (SettingsKeys::UITheme, 0);
    EXPECT_EQ (once.calls, 1);
    EXPECT_EQ (other.heard.size(), 2);
    settings.removeListener (&other);
}

TEST_F (SettingsTest, OscDestinationsAreReadFromAndWrittenToTheSettings)
{
    juce::ValueTree saved ("OSCDESTINATIONLIST");
    saved.appendChild (OscDestinationManager::createDestination(), nullptr);

    {
        ApplicationSettings settings;
        settings.setValueTree (SettingsKeys::OscDestinationList, saved);

        // Drops any manager left from before, so that getInstance builds one that reads the list
        // stored just above.
        OscDestinationManager::deleteInstance();
        auto list = OscDestinationManager::getInstance()->getDestinationList();
        EXPECT_TRUE (list.isEquivalentTo (saved));

        // A ValueTree is a reference to shared data, so this edits the manager's own list. The new
        // port must show up in the settings with no explicit call to store it.
        list.getChild (0).setProperty ("Port", 9100, nullptr);
        EXPECT_EQ ((int) settings.getValueTree (SettingsKeys::OscDestinationList).getChild (0)["Port"], 9100);
        // The manager goes before the store does, so that the next getInstance starts afresh with
        // no store to read from.
        OscDestinationManager::deleteInstance();
    }

    // Without a settings store the list is empty and kept in memory only.
    auto list = OscDestinationManager::getInstance()->getDestinationList();
    EXPECT_EQ (list.getNumChildren(), 0);
    OscDestinationManager::deleteInstance();
}

// A stored value the settings file holds well but its reader refuses (the OSC
// destinations as another tree or as text that is no XML; the sidebar's layout, refused
// through the hook its reader calls) is kept aside byte for byte before the default
// replaces it, and told once, with the reason and where it went; messages wait for the
// teller.
TEST_F (SettingsTest, AStoredValueItsReaderRefusesIsKeptAsideAndToldOnce)
{
    const auto file = vorlet::AppPaths::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    struct Case { const char* name; const char* key; juce::String stored; const char* reason; };
    // The first two values are refused by OscDestinationManager itself. For the sidebar, the test
    // calls the refusal hook in place of the reader.
    const Case cases[] = {
        { "destinations as another tree", "OscDestinationList", "<SIDEBARPANELLIST/>",
          "Its XML is a \"SIDEBARPANELLIST\" element, not the expected \"OSCDESTINATIONLIST\"." },
        { "destinations cut short", "OscDestinationList", "<OSCDESTINATIONLIST><OSCDESTINATION Name=\"A",
          "The text is not well-formed XML" },
        { "sidebar refused by its reader", "SidebarState", "<OSCDESTINATIONLIST/>", "not the sidebar's" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto& old : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*-refused-*"))
            ASSERT_TRUE (old.deleteFile());
        // The stored text is escaped as an attribute value, so the settings file as a whole is
        // valid even where that text is cut short.
        writeSettingsFile (file, { { c.key, c.stored } });

        {
            ApplicationSettings settings;
            OscDestinationManager::deleteInstance();

            // Read before anybody tells: the message waits.
            if (juce::String (c.key) == "SidebarState")
                ApplicationHooks::refuseSetting (c.key, "Its XML is not the sidebar's \"SIDEBARPANELLIST\".");
            else
                EXPECT_EQ (OscDestinationManager::getInstance()->getDestinationList().getNumChildren(), 0);

            juce::StringArray told;
            // The refusal has already happened, so setting the teller must deliver the waiting
            // message at once.
            settings.setRefusalTeller ([&] (const juce::String& message) { told.add (message); });
            ASSERT_EQ (told.size(), 1);

            const auto& kept = settings.getKeptRefusedValues();
            ASSERT_EQ (kept.size(), 1);
            EXPECT_TRUE (kept[0].getFileName().startsWith (juce::String ("Vorlet.settings.") + c.key + "-refused-20"))
                << kept[0].getFileName();
            EXPECT_EQ (kept[0].loadFileAsString(), c.stored);
            EXPECT_TRUE (told[0].startsWith (juce::String ("Vorlet could not use its stored setting \"") + c.key
                                             + "\" from its settings file:\n\"" + file.getFullPathName() + "\"\n\n")) << told[0];
            EXPECT_TRUE (told[0].contains (c.reason)) << told[0];
            EXPECT_TRUE (told[0].endsWith ("The stored value was kept as:\n\"" + kept[0].getFullPathName()
                                           + "\"\n\nVorlet uses the default instead.")) << told[0];

            // Read again: told once only.
            OscDestinationManager::deleteInstance();
            // The stored value has not been replaced yet, so a new manager reads and refuses it
            // again. Neither this nor the direct refusal with another reason may produce a second
            // message or a second kept file.
            OscDestinationManager::getInstance();
            ApplicationHooks::refuseSetting (c.key, "again");
            EXPECT_EQ (told.size(), 1);
            EXPECT_EQ (settings.getKeptRefusedValues().size(), 1);

            // The default replaces the stored value; the kept copy stays.
            if (juce::String (c.key) == "SidebarState")
                settings.setValue (c.key, "<SIDEBARPANELLIST/>");
            else
                OscDestinationManager::getInstance()->store();
            OscDestinationManager::deleteInstance();
            // The teller refers to `told`, which is destroyed before `settings` because it was
            // declared later. Clearing it leaves the store nothing to call with a dangling
            // reference.
            settings.setRefusalTeller ({});
        }

        // Read after the scope has ended, when the replacement value has been written out.
        const auto entries = readSettingsFile (file);
        const auto stored = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == c.key; });
        ASSERT_NE (stored, entries.end());
        EXPECT_NE (stored->value, c.stored);
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*-refused-*").size(), 1);
    }

    // A stored value its reader takes is not refused.
    writeSettingsFile (file, { { "OscDestinationList", "<OSCDESTINATIONLIST/>" } });
    {
        ApplicationSettings settings;
        juce::StringArray told;
        // Set before the manager reads, so a refusal would be told straight away and show up in
        // `told`.
        settings.setRefusalTeller ([&] (const juce::String& message) { told.add (message); });
        OscDestinationManager::deleteInstance();
        OscDestinationManager::getInstance();
        OscDestinationManager::deleteInstance();
        EXPECT_TRUE (told.isEmpty()) << told.joinIntoString ("\n");
        EXPECT_TRUE (settings.getKeptRefusedValues().isEmpty());
        settings.setRefusalTeller ({});
    }
}
