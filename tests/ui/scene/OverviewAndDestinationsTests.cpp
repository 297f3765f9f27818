// The MIDI mapping overview and the OSC destination list.

#include "support/Leftovers.h"
#include "SceneWindowTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Snapshots.h"

#include "app/ApplicationSettings.h"
#include "devices/OscDestinationManager.h"
#include "platform/AppPaths.h"
#include "ui/scene/MappingOverviewComponent.h"
#include "ui/scene/OscDestinationListComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Builds one MIDI output node. The type is stored as a plain integer; the expected table in
    // the first test pairs 0 with Note On, 1 with Note Off, 3 with Control Change and 5 with
    // Program Change.
    juce::ValueTree midiOutput (int channel, int type, int number)
    {
        return juce::ValueTree ("MIDIOUTPUT", { { "Channel", channel }, { "MessageType", type }, { "MIDINumber", number },
                                                { "MidiOutputPort", "Vorlet" } });
    }

    juce::ValueTree mappingOutput (const juce::String& name, std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree output ("MAPPINGOUTPUT", { { "Name", name } });
        for (auto& c : children)
            output.appendChild (c, nullptr);
        return output;
    }

    // With withList false the scene gets no MAPPINGOUTPUTLIST child at all, which is a different
    // case from a list that is present but empty.
    juce::ValueTree sceneWith (const juce::String& title, std::initializer_list<juce::ValueTree> outputs, bool withList = true)
    {
        juce::ValueTree scene ("SCENE", { { "Title", title } });
        if (withList)
        {
            juce::ValueTree list ("MAPPINGOUTPUTLIST");
            for (auto& o : outputs)
                list.appendChild (o, nullptr);
            scene.appendChild (list, nullptr);
        }
        return scene;
    }

    // Replaces the project's scenes with three known ones that together hold six MIDI outputs:
    // three in Intro, none in Bridge and three in Verse. The expected rows, sort orders and
    // duplicate flags in the tests below all depend on this data.
    class OverviewTest : public SceneWindowTest
    {
    protected:
        void SetUp() override
        {
            SceneWindowTest::SetUp();
            // A ValueTree is a handle to a shared node, so edits made through this local change
            // the project's own tree.
            auto current = root.getChild (0);
            current.removeAllChildren (nullptr);
            // Mixed starts with an OSC output, which must yield no row, and ends with type 6,
            // which has no message name.
            current.appendChild (sceneWith ("Intro", { mappingOutput ("Pad", { midiOutput (1, 0, 60) }),
                                                       mappingOutput ("Mixed", { juce::ValueTree ("OSCOUTPUT"), midiOutput (2, 3, 7), midiOutput (1, 6, 9) }) }), nullptr);
            current.appendChild (sceneWith ("Bridge", {}, false), nullptr);
            // Lead repeats Pad's channel 1, type 0, number 60 from another scene. Off differs from
            // them only in type, so it must not count as their duplicate.
            current.appendChild (sceneWith ("Verse", { mappingOutput ("Lead", { midiOutput (1, 0, 60) }),
                                                       mappingOutput ("Off", { midiOutput (1, 1, 60) }),
                                                       mappingOutput ("Zed", { midiOutput (16, 5, 127) }) }), nullptr);
            pump (20);
        }
    };
}

TEST_F (OverviewTest, RowsKeepScenePositionsAndDuplicatesAreMarkedByChannelNumberAndType)
{
    ScopedVorletLook look (0);
    MappingOverviewComponent overview (project);
    // An assertion rather than an expectation, because the loops below index rows 0 to 5.
    ASSERT_EQ (overview.getNumRows(), 6);

    // Verse is numbered 3 although Bridge adds no rows: the prefix is the scene's position in the
    // project, not a count of scenes that have outputs.
    const std::vector<std::vector<juce::String>> expected {
        { "1 - Intro", "Pad", "Note On", "1", "60" },       { "1 - Intro", "Mixed", "Control Change", "2", "7" },
        { "1 - Intro", "Mixed", "Midi Type Name Error", "1", "9" },
        { "3 - Verse", "Lead", "Note On", "1", "60" },      { "3 - Verse", "Off", "Note Off", "1", "60" },
        { "3 - Verse", "Zed", "Program Change", "16", "127" } };
    // Table columns count from 1 while the inner vectors count from 0, hence the c - 1.
    for (int r = 0; r < 6; ++r)
        for (int c = 1; c <= 5; ++c)
            EXPECT_EQ (overview.getCellText (r, c), expected[(size_t) r][(size_t) c - 1]) << r << "/" << c;

    std::vector<bool> duplicates;
    for (auto& row : overview.rows)
        duplicates.push_back (row.isDuplicate);
    // Both members of the pair are marked, Pad at row 0 and Lead at row 3, not just the later one.
    EXPECT_EQ (duplicates, (std::vector<bool> { true, false, false, true, false, false }));

    // Covers a value below the range, the first one past Program Change (5) and one far beyond.
    for (int type : { -1, 6, 99 })
        EXPECT_EQ (MappingOverviewComponent::getMessageTypeName (type), "Midi Type Name Error");

    saveSnapshot (renderSnapshot (overview, 720, 400, 0), "mapping-overview-dark");
    saveSnapshot (renderSnapshot (overview, 720, 400, 1), "mapping-overview-light");

    // A snapshot: changing the project later changes nothing.
    root.getChild (0).getChild (0).removeAllChildren (nullptr);
    // Intro supplied three of the six rows, so an overview that followed the tree would now report
    // 3.
    EXPECT_EQ (overview.getNumRows(), 6);
}

TEST_F (OverviewTest, HeaderClicksSortDescendingFirstAndTheDuplicatesColumnMovesNothing)
{
    MappingOverviewComponent overview (project);
    // Collects one column's texts from top to bottom, so a sort can be checked as a single array
    // comparison.
    auto column = [&] (int c) { juce::StringArray texts; for (int r = 0; r < overview.getNumRows(); ++r) texts.add (overview.getCellText (r, c)); return texts; };

    // The header tells its table about a new sort order asynchronously, so the pump must come
    // before the check. The expected order also proves a numeric comparison: as text, descending
    // order would put 9 and 7 ahead of 60 and 127.
    overview.table.getHeader().setSortColumnId (MappingOverviewComponent::numberColumn, true);
    pump (20);
    EXPECT_EQ (column (5), juce::StringArray ({ "127", "60", "60", "60", "9", "7" })) << "first click: descending";

    // Calling the model directly takes effect at once, so no pump is needed. False means ascending
    // and true descending.
    overview.sortOrderChanged (MappingOverviewComponent::nameColumn, false);
    EXPECT_EQ (column (2), juce::StringArray ({ "Lead", "Mixed", "Mixed", "Off", "Pad", "Zed" }));
    overview.sortOrderChanged (MappingOverviewComponent::nameColumn, true);
    EXPECT_EQ (column (2), juce::StringArray ({ "Zed", "Pad", "Off", "Mixed", "Mixed", "Lead" }));

    // The rows stand in descending name order here. Sorting by the duplicates column in either
    // direction must keep that order and the number of marked rows.
    const auto before = column (2);
    int marked = 0;
    for (auto& row : overview.rows)
        marked += row.isDuplicate ? 1 : 0;
    overview.sortOrderChanged (MappingOverviewComponent::duplicatesColumn, true);
    overview.sortOrderChanged (MappingOverviewComponent::duplicatesColumn, false);
    EXPECT_EQ (column (2), before);
    int markedAfter = 0;
    for (auto& row : overview.rows)
        markedAfter += row.isDuplicate ? 1 : 0;
    EXPECT_EQ (markedAfter, marked);

    // With no scenes left, a newly built overview has no rows, and sorting it must still work.
    root.getChild (0).removeAllChildren (nullptr);
    MappingOverviewComponent empty (project);
    empty.sortOrderChanged (1, true);
    EXPECT_EQ (empty.getNumRows(), 0);
}

//==============================================================================
namespace
{
    // Gives each test an ApplicationSettings object and removes the singletons afterwards, so a
    // destination list held by the manager does not carry over into the next test.
    class DestinationsTest : public SceneWindowTest
    {
    protected:
        void SetUp() override
        {
            SceneWindowTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
        }

        void TearDown() override
        {
            DialogWindowManager::deleteInstance();
            OscDestinationManager::deleteInstance();
            // Does nothing if the test has already reset the pointer, as the first one does to get
            // the file written.
            settings.reset();
            SceneWindowTest::TearDown();
        }

        // Takes row before column, the reverse of getCellComponent. The result is null when the
        // table has no component for that cell, so callers size the list, update its content and
        // check the cast.
        juce::Component* cell (OscDestinationListComponent& list, int row, int column)
        {
            return list.table.getCellComponent (column, row);
        }

        std::unique_ptr<ApplicationSettings> settings;
    };
}

TEST_F (DestinationsTest, AddingMakesDefaultDestinationsWithVersion4IdsStoredInTheSettings)
{
    ScopedVorletLook look (0);
    OscDestinationListComponent list;
    list.setSize (450, 400);
    EXPECT_EQ (list.getNumRows(), 0);

    // triggerClick posts the click instead of running it, so the rows appear only once messages
    // are pumped.
    list.addButton.triggerClick();
    list.addButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumRows() == 2; }));

    auto tree = OscDestinationManager::getInstance()->getDestinationList();
    juce::StringArray ids;
    for (const auto& d : tree)
    {
        EXPECT_EQ (d["Name"].toString(), "Destination");
        EXPECT_EQ (d["IPAddress"].toString(), "127.0.0.1");
        EXPECT_EQ ((int) d["Port"], 9000);
        // The id is a UUID without dashes. The groups before the version digit hold 8 + 4
        // characters, which puts it at index 12; the variant digit follows four later, at 16.
        const auto id = d["UniqueId"].toString();
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        EXPECT_EQ (id[12], '4') << "version nibble";
        // The digits 8, 9, a and b are binary 1000 to 1011, exactly those whose top two bits are
        // 10.
        EXPECT_TRUE (juce::String ("89ab").containsChar (id[16])) << "variant bits 10";
        ids.add (id);
    }
    EXPECT_NE (ids[0], ids[1]);

    list.table.updateContent();
    auto* name = dynamic_cast<juce::Label*> (cell (list, 0, OscDestinationListComponent::nameColumn));
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->getText(), "Destination");
    saveSnapshot (renderSnapshot (list, 450, 400, 0), "osc-destinations-dark");
    saveSnapshot (renderSnapshot (list, 450, 400, 1), "osc-destinations-light");

    // The settings file holds the list (an XML value is stored as the element itself).
    settings.reset();   // written when the store goes
    const auto file = AppPaths::settingsFile().getFullPathName().toStdString();
    // An external XML tool reads the file, so the check does not rely on the application's own
    // loading code. The trim drops the newline that ends the tool's output.
    auto xpath = [&] (const std::string& query) { return juce::String (ChildProcess::run ({ "xmllint", "--xpath", query, file })).trim(); };
    EXPECT_EQ (xpath ("count(//VALUE[@name='OscDestinationList']//OSCDESTINATION)"), "2");
    // XPath positions start at 1, so OSCDESTINATION[2] corresponds to ids[1].
    EXPECT_EQ (xpath ("string(//VALUE[@name='OscDestinationList']//OSCDESTINATION[2]/@UniqueId)"), ids[1]);
}

TEST_F (DestinationsTest, AddressAndPortEntriesOutsideTheRulesAreRefusedAndValidOnesStored)
{
    // Declared first, so it runs last, after the list is destroyed, and also when an assertion
    // leaves the test early.
    ScopeExit closeEditors ([] { closeCallOutBoxes(); });   // the editors opened in call-outs
    OscDestinationListComponent list;
    list.setSize (450, 400);
    list.addDestination();
    list.table.updateContent();
    auto destination = OscDestinationManager::getInstance()->getDestinationList().getChild (0);

    auto* address = dynamic_cast<IPAddressLabel<PanelLabel>*> (cell (list, 0, OscDestinationListComponent::addressColumn));
    auto* port = dynamic_cast<IntegerNumberBox*> (cell (list, 0, OscDestinationListComponent::portColumn));
    ASSERT_TRUE (address != nullptr && port != nullptr);

    // One part above 255, one part too few and one empty part. The synchronous notification runs
    // the label's handlers before setText returns, so the stored value and the restored text can
    // be checked straight away.
    for (auto bad : { "192.168.1.300", "10.0.0", "10..0.1" })
    {
        address->label.setText (bad, juce::sendNotificationSync);
        EXPECT_EQ (destination["IPAddress"].toString(), "127.0.0.1") << bad;
        EXPECT_EQ (address->label.getText(), "127.0.0.1");
    }
    address->label.setText ("10.0.0.1", juce::sendNotificationSync);
    EXPECT_EQ (destination["IPAddress"].toString(), "10.0.0.1");

    // The refused ports come first, while the default 9000 is still stored: 80 and 50000 leave it
    // alone rather than being clamped to a limit. Then 1024 and 49151 show that both ends of the
    // range are accepted.
    for (auto [text, stored] : { std::pair<const char*, int> { "80", 9000 }, { "50000", 9000 }, { "1024", 1024 }, { "49151", 49151 } })
    {
        port->handleTextEntry (text);
        EXPECT_EQ ((int) destination["Port"], stored) << text;
    }
}

TEST_F (DestinationsTest, DeleteAsksAndRemovesItsOwnNodeEvenAfterRowsAboveWent)
{
    OscDestinationListComponent list;
    list.setSize (450, 400);
    for (int i = 0; i < 3; ++i)
        list.addDestination();
    auto tree = OscDestinationManager::getInstance()->getDestinationList();
    // Distinct names show which node survives, since new destinations all start with the same one.
    for (int i = 0; i < 3; ++i)
        tree.getChild (i).setProperty ("Name", "D" + juce::String (i), nullptr);
    list.table.updateContent();

    auto* deleteThird = dynamic_cast<juce::Button*> (cell (list, 2, OscDestinationListComponent::deleteColumn));
    ASSERT_NE (deleteThird, nullptr);

    // The answer is set before the click so that it is ready when the prompt appears. This first
    // round cancels, and all three nodes must remain.
    prompts.answerOkCancel (false);
    deleteThird->onClick();
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shown().size() == 1; }));
    EXPECT_EQ (prompts.shown()[0].title, "Delete OSC Destination");
    EXPECT_EQ (prompts.shown()[0].text, "Are you sure you want to delete this OSC destination?");
    EXPECT_EQ (tree.getNumChildren(), 3);

    // The first row goes; the third row's button still deletes D2, now at row 1.
    tree.removeChild (0, nullptr);
    prompts.answerOkCancel (true);
    // The cell is looked up again at its new row, because a table may reuse or replace its cell
    // components when rows change.
    deleteThird = dynamic_cast<juce::Button*> (cell (list, 1, OscDestinationListComponent::deleteColumn));
    ASSERT_NE (deleteThird, nullptr);
    deleteThird->onClick();
    // D0 was removed directly and D2 goes through the button, leaving D1. The wait is needed
    // because the removal follows the prompt's answer.
    ASSERT_TRUE (pumpUntil ([&] { return tree.getNumChildren() == 1; }));
    EXPECT_EQ (tree.getChild (0)["Name"].toString(), "D1");
    EXPECT_EQ (list.getNumRows(), 1);

    // An equal node that is not in the list is not "found".
    prompts.answerOkCancel (true);
    // createCopy yields the same properties in a new node, and ValueTree's equality compares node
    // identity, not content. Matching by UniqueId or name would wrongly hit D1.
    list.deleteDestination (tree.getChild (0).createCopy());
    EXPECT_EQ (tree.getNumChildren(), 1);
}
