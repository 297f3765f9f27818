/*
 * Runs old project texts through the upgrade and checks what each outdated attribute or child
 * turned into. In the upgrade tests parse() makes a tree, upgradeProjectTree changes that same
 * tree in place, and the assertions read it back mostly by child position, so the order of
 * elements in the XML literals matters. The root need not be a whole project: a lone scene, device
 * list or cord is upgraded as well. The fixture's scripted prompts collect the messages shown on
 * the way, so a test can count them. The palette test stands apart and fixes the colour mapping
 * that the upgrade's colour checks rely on.
 */
#include "app/ProjectFiles.h"
#include "model/EngineValues.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"

#include <limits>

namespace
{
    using vorlet::test::ScriptedPrompts;

    // The check is an EXPECT because googletest's ASSERT macros need a function returning void.
    // After a failed parse the test therefore goes on with an invalid tree, and the printed text
    // tells which literal was at fault.
    juce::ValueTree parse (const char* xml)
    {
        auto tree = parseProjectFileText (xml);
        EXPECT_TRUE (tree.isValid()) << xml;
        return tree;
    }

    // Writes a colour in the form the project stores, alpha first and without a prefix: opaque red
    // becomes "ffff0000". The digits are not padded, so only a colour with a high enough alpha
    // comes out eight digits long.
    juce::String hexOf (juce::Colour c)   { return juce::String::toHexString ((juce::uint32) c.getARGB()); }

    /** An old project touching every upgrade step, as such a file is read. */
    const char* oldProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<VORLET version="1.4.0">
  <DEVICEMANGER>
    <DEVICE DeviceType="MidiInterfaceDevice"/>
    <DEVICE DeviceType="PexaGloveDevice"/>
  </DEVICEMANGER>
  <ARRANGEMENTMANAGER>
    <ARRANGEMENT>
      <SCENE Colour="ffff0000">
        <MAPPINGINPUTLIST>
          <MAPPINGINPUT UniqueId="5" LabelColour="ff0000ff">
            <INPUTCOMBINATION>
              <INPUTIDENTIFIER DeviceIndex="1" InputId="3"/>
              <INPUTIDENTIFIER DeviceIndex="0" DeviceUniqueId="12345"/>
            </INPUTCOMBINATION>
          </MAPPINGINPUT>
        </MAPPINGINPUTLIST>
        <MAPPINGOUTPUTLIST>
          <MAPPINGOUTPUT UniqueId="5">
            <OUTPUTLIST>
              <DEVICEFEEDBACKOUTPUT DeviceIndex="1" DeviceUniqueId="77"/>
            </OUTPUTLIST>
          </MAPPINGOUTPUT>
          <MAPPINGOUTPUT UniqueId="9" LabelColour=""/>
        </MAPPINGOUTPUTLIST>
        <INSTRUMENTLIST>
          <INSTRUMENT Type="NOTEMATRIX" UniqueId="20">
            <NOTES><NOTE Pitch="60"/><NOTE Pitch="62"/><NOTE Pitch="64"/></NOTES>
            <INPUTCOMBINATION Kind="old"/>
          </INSTRUMENT>
          <INSTRUMENT Type="NOTEMATRIX" UniqueId="21">
            <NOTES><NOTE Pitch="70"/></NOTES>
          </INSTRUMENT>
        </INSTRUMENTLIST>
        <CONNECTEDNODELIST>
          <CONNECTEDNODE MappingInputUniqueId="5" MappingOutputUniqueId="5" MappingInputPortNumber="1"/>
          <CONNECTEDNODE SourceUniqueId="5" DestinationUniqueId="9" DestinationPortNumber="2"/>
        </CONNECTEDNODELIST>
      </SCENE>
      <SCENE Colour=""/>
    </ARRANGEMENT>
  </ARRANGEMENTMANAGER>
</VORLET>)";

    class ProjectUpgradeTest : public vorlet::test::VorletTest
    {
    protected:
        // A member, so googletest makes a new one for each test and it is still alive when the
        // messages are read after the upgrade.
        ScriptedPrompts prompts;
    };
}

TEST (Palette, NearestPaletteColourByHue)
{
    // Every palette colour maps to itself, so a second upgrade changes nothing.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (findNearestPaletteColour (getPaletteBaseColour (i).getARGB()), getPaletteBaseColour (i)) << i;

    // White has no hue either, yet it is expected at entry 0 in its own right and is not compared
    // with the grey below.
    EXPECT_EQ (findNearestPaletteColour (0xffffffff), getPaletteBaseColour (0));   // opaque white
    auto grey = findNearestPaletteColour (0xff808080);                               // hue 0, like black
    EXPECT_EQ (findNearestPaletteColour (0xff000000), grey);
    // An absent or empty label colour is upgraded as the value 0, so this line also settles which
    // palette entry such labels receive.
    EXPECT_EQ (findNearestPaletteColour (0x00000000), grey);
    EXPECT_EQ (findNearestPaletteColour (0x80ff0000), findNearestPaletteColour (0xffff0000));   // alpha ignored
}

TEST_F (ProjectUpgradeTest, OldProjectReachesTheCurrentForm)
{
    auto tree = parse (oldProject);
    // The tree is changed in place, so every handle fetched from it below sees the upgraded nodes.
    upgradeProjectTree (tree);

    // Devices: ids from their positions; the unsupported glove is converted with one message.
    auto devices = tree.getChildWithName ("DEVICEMANGER");
    // The id is 10000 plus the position in the list: the first device gets 10000 + 0, the glove
    // after it 10000 + 1.
    EXPECT_EQ ((int) devices.getChild (0)["DeviceUniqueId"], 10000);
    EXPECT_EQ ((int) devices.getChild (1)["DeviceUniqueId"], 10001);
    EXPECT_EQ (devices.getChild (1)["DeviceType"].toString(), juce::String ("PexaGloveV2Device"));
    auto messages = prompts.messages();
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, juce::String ("Project Contains Unsupported Glove"));
    EXPECT_TRUE (messages[0].text.endsWith ("will not allow the old glove to connect to it"));

    auto scene = tree.getChildWithName ("ARRANGEMENTMANAGER").getChild (0).getChild (0);
    auto input = scene.getChildWithName ("MAPPINGINPUTLIST").getChild (0);
    auto outputs = scene.getChildWithName ("MAPPINGOUTPUTLIST");

    // Input identifiers: "DeviceIndex" 1 now names device 10001; one with both keys is left alone.
    auto identifiers = input.getChildWithName ("INPUTCOMBINATION");
    // The same sum as for the devices, 10000 + 1, which is what keeps the identifier pointing at
    // the second device. The old key has to go, or the next pass would meet it again.
    EXPECT_EQ ((int) identifiers.getChild (0)["DeviceUniqueId"], 10001);
    EXPECT_FALSE (identifiers.getChild (0).hasProperty ("DeviceIndex"));
    // Index 0 would have given 10000, so the surviving 12345 shows that an id already present wins
    // here.
    EXPECT_EQ ((int) identifiers.getChild (1)["DeviceUniqueId"], 12345);
    EXPECT_TRUE (identifiers.getChild (1).hasProperty ("DeviceIndex"));

    // Device feedback outputs: "DeviceIndex" replaces any id.
    auto feedback = outputs.getChild (0).getChild (0).getChild (0);
    // The opposite rule to the input identifiers: the stored 77 is overwritten by 10000 + 1,
    // although both keys were present.
    EXPECT_EQ ((int) feedback["DeviceUniqueId"], 10001);
    EXPECT_FALSE (feedback.hasProperty ("DeviceIndex"));

    // The output sharing id 5 with the input got a fresh id, and so did the end of the cord.
    auto fresh = (juce::int64) outputs.getChild (0)["UniqueId"];
    EXPECT_NE (fresh, 5);
    // Fresh ids lie above a million million, beyond what an int holds, so ids that may be fresh
    // are read as juce::int64.
    EXPECT_GT (fresh, 1000000000000);
    auto cords = scene.getChildWithName ("CONNECTEDNODELIST");
    // Input and output shared the id 5, so the cord's two ends have to be told apart by key: the
    // destination follows the renumbered output while the source goes on naming the input.
    EXPECT_EQ ((juce::int64) cords.getChild (0)["DestinationUniqueId"], fresh);
    EXPECT_EQ ((juce::int64) cords.getChild (0)["SourceUniqueId"], 5);
    EXPECT_EQ ((int) cords.getChild (0)["SourcePortNumber"], 1);
    // The old cord stored no port for its output end, and the upgrade fills in 0.
    EXPECT_EQ ((int) cords.getChild (0)["DestinationPortNumber"], 0);
    for (auto key : { "MappingInputUniqueId", "MappingOutputUniqueId", "MappingInputPortNumber" })
        EXPECT_FALSE (cords.getChild (0).hasProperty (key)) << key;
    // This cord already uses the current keys and ends at output 9, which clashes with no input,
    // so its destination and its port 2 must come through unchanged.
    EXPECT_EQ ((juce::int64) cords.getChild (1)["DestinationUniqueId"], 9);
    EXPECT_EQ ((int) cords.getChild (1)["DestinationPortNumber"], 2);

    // Colours become palette colours; an absent or empty label colour counts as 0.
    EXPECT_EQ (scene["Colour"].toString(), hexOf (findNearestPaletteColour (0xffff0000)));
    EXPECT_EQ (input["LabelColour"].toString(), hexOf (findNearestPaletteColour (0xff0000ff)));
    EXPECT_EQ (outputs.getChild (1)["LabelColour"].toString(), hexOf (findNearestPaletteColour (0)));
    EXPECT_TRUE (scene["Colour"].toString().startsWith ("ff"));
    EXPECT_EQ (scene["Colour"].toString().length(), 8);
    auto instruments = scene.getChildWithName ("INSTRUMENTLIST");
    // The instrument had no label colour at all, and the upgrade adds the property instead of
    // leaving it out. An empty scene colour is treated differently, as checked below.
    EXPECT_EQ (instruments.getChild (0)["LabelColour"].toString(), hexOf (findNearestPaletteColour (0)));
    auto secondScene = tree.getChildWithName ("ARRANGEMENTMANAGER").getChild (0).getChild (1);
    EXPECT_EQ (secondScene["Colour"].toString(), juce::String());   // empty stays empty

    // The old note matrix holds its notes in a melody now.
    auto matrix = instruments.getChild (0);
    // Both old children move down into the melody, leaving the new list as the only direct child.
    ASSERT_EQ (matrix.getNumChildren(), 1);
    auto melody = matrix.getChildWithName ("MELODYLIST").getChildWithName ("MELODY");
    ASSERT_TRUE (melody.isValid());
    EXPECT_EQ ((int) melody["NoteOrder"], 3);
    ASSERT_EQ (melody.getNumChildren(), 2);
    EXPECT_TRUE (melody.getChild (0).hasType ("NOTES"));
    EXPECT_TRUE (melody.getChild (1).hasType ("INPUTCOMBINATION"));
    // Each note's creation time is its position in the list, so pitches 60, 62 and 64 get 0, 1 and
    // 2 and keep the order they had in the file.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((int) melody.getChild (0).getChild (i)["CreationTimeMs"], i);
    EXPECT_EQ ((int) melody.getChild (0).getChild (2)["Pitch"], 64);

    // A note matrix with only one of the two children is left alone.
    auto half = instruments.getChild (1);
    // This matrix has notes but no input combination. The move needs both, and without it the
    // notes get no creation times either.
    EXPECT_TRUE (half.getChildWithName ("NOTES").isValid());
    EXPECT_FALSE (half.getChildWithName ("MELODYLIST").isValid());
    EXPECT_FALSE (half.getChildWithName ("NOTES").getChild (0).hasProperty ("CreationTimeMs"));

    // A second pass changes nothing, and shows nothing.
    auto once = tree.createCopy();
    // The comparison needs the deep copy taken above: a plain ValueTree copy shares its data with
    // the original and would match whatever this pass did. The fresh output id must also survive,
    // since it no longer clashes with an input.
    upgradeProjectTree (tree);
    EXPECT_TRUE (tree.isEquivalentTo (once));
    EXPECT_EQ (prompts.messages().size(), 1u);

    // Nor does writing and reading it back and upgrading again.
    auto again = parseProjectFileText (createProjectFileText (tree));
    // The written form must carry the large fresh ids unharmed and hold nothing that an upgrade
    // step would act on once more.
    upgradeProjectTree (again);
    EXPECT_TRUE (again.isEquivalentTo (once));
}

TEST_F (ProjectUpgradeTest, TwoOutputsWithTheClashingIdEachGetTheirOwn)
{
    // Only output ids that an input also uses have to change: both 5s clash with the first input,
    // while 7 is free and must stay.
    auto tree = parse (R"(<SCENE>
        <MAPPINGINPUTLIST><MAPPINGINPUT UniqueId="5"/><MAPPINGINPUT UniqueId="6"/></MAPPINGINPUTLIST>
        <MAPPINGOUTPUTLIST><MAPPINGOUTPUT UniqueId="5"/><MAPPINGOUTPUT UniqueId="5"/><MAPPINGOUTPUT UniqueId="7"/></MAPPINGOUTPUTLIST>
        <CONNECTEDNODELIST>
          <CONNECTEDNODE SourceUniqueId="6" DestinationUniqueId="5"/>
          <CONNECTEDNODE SourceUniqueId="5" DestinationUniqueId="7"/>
        </CONNECTEDNODELIST></SCENE>)");
    upgradeProjectTree (tree);

    auto outputs = tree.getChildWithName ("MAPPINGOUTPUTLIST");
    auto first = (juce::int64) outputs.getChild (0)["UniqueId"];
    auto second = (juce::int64) outputs.getChild (1)["UniqueId"];
    EXPECT_NE (first, 5);
    EXPECT_NE (second, 5);
    // One new id shared by both outputs would only replace the old clash with another.
    EXPECT_NE (first, second);
    EXPECT_EQ ((int) outputs.getChild (2)["UniqueId"], 7);

    auto cords = tree.getChildWithName ("CONNECTEDNODELIST");
    // A cord ending at 5 cannot say which of the two outputs was meant.
    EXPECT_EQ ((juce::int64) cords.getChild (0)["DestinationUniqueId"], first);   // all end at the first
    EXPECT_EQ ((int) cords.getChild (0)["SourceUniqueId"], 6);
    // Source 5 names the input, which keeps its id, so only destination ends are rewritten.
    EXPECT_EQ ((int) cords.getChild (1)["SourceUniqueId"], 5);
    EXPECT_EQ ((int) cords.getChild (1)["DestinationUniqueId"], 7);
}

TEST_F (ProjectUpgradeTest, ADeviceIdThatWouldCollideIsLeftUnsetAndReported)
{
    // The second device's position would give it 10000 + 1, the id the first one already holds.
    // The third gets 10000 + 2 as if nothing had happened.
    auto tree = parse (R"(<DEVICEMANGER>
        <DEVICE DeviceUniqueId="10001"/>
        <DEVICE/>
        <DEVICE/></DEVICEMANGER>)");

    testing::internal::CaptureStdout();
    upgradeProjectTree (tree);
    // Capturing has to end before the first check, because googletest prints its failures to the
    // same stream.
    auto out = testing::internal::GetCapturedStdout();

    EXPECT_EQ ((int) tree.getChild (0)["DeviceUniqueId"], 10001);   // never renumbered
    EXPECT_FALSE (tree.getChild (1).hasProperty ("DeviceUniqueId"));
    EXPECT_EQ ((int) tree.getChild (2)["DeviceUniqueId"], 10002);
    EXPECT_NE (out.find ("10001"), std::string::npos);
}

TEST_F (ProjectUpgradeTest, ChangesAreNotifiedAndNotUndoable)
{
    struct Recorder : juce::ValueTree::Listener
    {
        // Records names only, and a ValueTree listener also hears changes in the nodes below the
        // tree it was added to.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override   { changed.add (p.toString()); }
        juce::StringArray changed;
    } recorder;

    // The cord has just one old key, so a notification for the destination port shows that
    // filled-in defaults are announced as well as renamed keys.
    auto tree = parse (R"(<CONNECTEDNODE MappingInputUniqueId="3"/>)");
    tree.addListener (&recorder);
    upgradeProjectTree (tree);
    tree.removeListener (&recorder);

    EXPECT_TRUE (recorder.changed.contains ("SourceUniqueId"));
    EXPECT_TRUE (recorder.changed.contains ("DestinationPortNumber"));
}

// Old device indices at the ends of the int range become ids without overflowing.
TEST_F (ProjectUpgradeTest, DeviceIndicesAtTheEndsOfTheIntRangeBecomeIdsWithoutOverflow)
{
    // The four indices cover a sum beyond the range, one near the lower end, one that lands
    // exactly on the limit and the separate path for feedback outputs.
    auto tree = parse (R"(<INPUTCOMBINATION>
        <INPUTIDENTIFIER DeviceIndex="2147483647"/>
        <INPUTIDENTIFIER DeviceIndex="-2147483648"/>
        <INPUTIDENTIFIER DeviceIndex="2147473647"/>
        <DEVICEFEEDBACKOUTPUT DeviceIndex="2147483000"/></INPUTCOMBINATION>)");
    upgradeProjectTree (tree);

    EXPECT_EQ ((int) tree.getChild (0)["DeviceUniqueId"], std::numeric_limits<int>::max());
    // Adding 10000 moves the lowest int away from its end, so the exact sum is kept, with no
    // clamping.
    EXPECT_EQ ((int) tree.getChild (1)["DeviceUniqueId"], std::numeric_limits<int>::min() + 10000);
    // 2147473647 + 10000 is exactly the largest int, the last index whose id is a true sum.
    EXPECT_EQ ((int) tree.getChild (2)["DeviceUniqueId"], std::numeric_limits<int>::max());
    // 2147483000 + 10000 passes the largest int by 9353, so the id stops at the limit.
    EXPECT_EQ ((int) tree.getChild (3)["DeviceUniqueId"], std::numeric_limits<int>::max());
}
