/*
 * Checks a glove from its device node to its inputs: registered properties, input table,
 * connection state, flex calibration and posture recognition. Most tests push packets through
 * flexSensorValuesReceived, which overwrites the packet with the calibrated values, and call
 * waitForDeviceJobs before they read the recorder. Work done on a data thread is joined before its
 * results are read. Posture labels count from 0 while property and input names count from 1, so
 * label 2 belongs to PostureName3 and Posture3, and -1 means no posture.
 */
#include "GloveTestFixture.h"
#include "PostureTrainingGate.h"

#include "devices/BlockText.h"
#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace vorlet::test;

//==============================================================================
TEST_F (GloveTest, BuiltFromDeviceNodes)
{
    // An empty hand stands for a node without the Hand property: the glove then reads as hand 0
    // but its name carries no side.
    struct Case { std::optional<int> hand; int generation; const char* name; char letter; const char* icon; };
    const Case cases[] = {
        { {}, 1, "Fake Glove",       'L', "pexa_glove_current_left" },
        { 0,  1, "Fake Glove Left",  'L', "pexa_glove_current_left" },
        { 1,  1, "Fake Glove Right", 'R', "pexa_glove_current_right" },
        { 2,  1, "Fake Glove Right", 'R', "pexa_glove_current_left" },   // only 1 has the right icon
        { 1,  0, "Fake Glove Right", 'R', "pexa_glove_classic_right" },
        { 0,  0, "Fake Glove Left",  'L', "pexa_glove_classic_left" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (" ") + juce::String (c.generation));
        auto node = gloveNode (c.hand);
        FakeGlove g (node, c.generation);

        EXPECT_EQ (node["UserDeviceName"].toString(), c.name);
        // A missing property would also read as 0 here, so for the case without a hand it is the
        // property count below that shows Hand was written to the node.
        EXPECT_EQ ((int) node["Hand"], c.hand.value_or (0));
        EXPECT_EQ (g.getHandLetter(), c.letter);
        EXPECT_EQ (g.getIconName(), c.icon);
        EXPECT_EQ (g.getGloveIconName(), c.icon);
        EXPECT_EQ (g.getHand(), c.hand.value_or (0));

        // Registered properties with their defaults, nothing else.
        const std::pair<const char*, juce::var> defaults[] = {
            { "PredefinedButtonBehaviour", 0 }, { "PostureTrainingSet", "" }, { "CalibrationParameters", "" },
            { "ConnectionType", 2 }, { "SerialNumber", "" }, { "PostureName1", "Fist" },
            { "PostureName4", "One Finger Point" }, { "PostureName9", "Posture 9" } };
        for (auto& d : defaults)
            EXPECT_EQ (node[d.first], d.second) << d.first;
        // The exact total of 19 catches an extra property that the list of defaults would miss.
        // The last nine are the posture names.
        EXPECT_EQ (node.getNumProperties(), 4 + 6 + 9);

        EXPECT_EQ (g.getConnectionState(), 0);
        EXPECT_EQ (g.getLedColour(), 0xFFFF69B4u);
        EXPECT_EQ (g.getCurrentPosture(), -1);
        EXPECT_EQ (g.getCalibrationState(), 0);
        EXPECT_TRUE (g.getConnectionAnalyser().isRunning());
        EXPECT_EQ (g.getFlexStream()->getName(), "Flex Sensors");
        EXPECT_EQ (g.getOrientationStream()->getName(), "Orientation");
        // The node is read exactly once during construction, and no connection is started by it.
        EXPECT_EQ (g.getCalls(), juce::StringArray ({ "refreshGloveFromTree" }));

        // Outputs by generation.
        juce::StringArray outputs;
        // Id and name are joined into one text, so the comparison covers both as well as the order
        // of the outputs.
        for (auto* o : g.getOutputs())
            outputs.add (o->identifier.toString() + "=" + o->displayName);
        if (c.generation == 1)
            EXPECT_EQ (outputs, juce::StringArray ({ "LEDColour=LED Colour (Solid)", "LEDColourGradient=LED Colour (Gradient)",
                                                     "VibrationMotor=Vibration", "SetForwards=Set Forwards" }));
        else
            EXPECT_EQ (outputs, juce::StringArray ({ "LEDColour=LED Colour (Solid)", "LEDColourWithRamp=LED Colour (Fade)",
                                                     "LEDColourFlash=LED Colour (Flash)", "LEDColourBlink=LED Colour (Blink)",
                                                     "LEDColourGradient=LED Colour (Gradient)",
                                                     "VibrationMotor=Vibration", "SetForwards=Set Forwards" }));
    }
}

TEST_F (GloveTest, SixtyThreeInputsInTheirOrderAndSets)
{
    // The rows below pick the edges of the input sets, so an input inserted or dropped shifts at
    // least one of them.
    FakeGlove g (gloveNode (0), 0);
    ASSERT_EQ (g.getNumInputs(), 63);
    EXPECT_EQ (g.getInputSetNames(), juce::StringArray ({ "Orientation", "Posture", "Direction", "Segments",
                                                          "Drum Hits", "Button", "Flex", "Palm Tilt" }));

    // The set is a place in the list of set names above, so 6 is Flex; -1 puts CurrentDirection in
    // no set. Some ids and display names differ on purpose of the table, such as Slap shown as
    // Bounce, and both are checked.
    struct Row { int index; const char* id; const char* name; int kind; int set; };
    const Row rows[] = {
        { 0, "Pitch", "", 3, 0 },                 { 2, "Yaw", "", 3, 0 },
        { 3, "Posture1", "Fist", 2, 1 },          { 11, "Posture9", "Posture 9", 2, 1 },
        { 12, "Forwards", "Forwards", 2, 2 },     { 17, "Down", "Down", 2, 2 },
        { 18, "CurrentDirection", "Current Direction", 4, -1 },
        { 19, "RaisedForwards", "Raised Forwards", 2, 3 },
        { 27, "MiddleForwards", "Forwards [seg]", 2, 3 },
        { 43, "Top", "Up [seg]", 2, 3 },          { 44, "Bottom", "Down [seg]", 2, 3 },
        { 45, "DrumHit", "Drum Hit", 1, 4 },      { 47, "Slap", "Bounce", 1, 4 },
        { 48, "ButtonUp", "Button Up", 2, 5 },    { 49, "ButtonDown", "Button Down", 2, 5 },
        { 50, "Little", "Little", 3, 6 },         { 51, "RingDistal", "Ring (Distal)", 3, 6 },
        { 57, "Thumb", "Thumb", 3, 6 },           { 58, "FlexAverage", "Average Flex", 3, 6 },
        { 59, "PalmLeft", "Palm Left", 2, 7 },    { 62, "PalmUp", "Palm Up", 2, 7 },
    };

    for (auto& r : rows)
    {
        auto* input = g.getInput (r.index);
        ASSERT_NE (input, nullptr) << r.index;
        EXPECT_EQ (input->identifier.toString(), r.id) << r.index;
        EXPECT_EQ (input->displayName, r.name) << r.index;
        EXPECT_EQ (input->kind, r.kind) << r.index;
        EXPECT_EQ (input->inputSetIndex, r.set) << r.index;
        EXPECT_EQ (input->index, r.index);
    }

    // The segment inputs follow the pointing directions' own segment names.
    for (int s = 0; s < 26; ++s)
        EXPECT_EQ (g.getInput (19 + s)->identifier.toString(), PointingDirections::getSegmentName (s)) << s;
}

TEST_F (GloveTest, RenamingAPostureRenamesOnlyItsInput)
{
    auto node = gloveNode (1);
    FakeGlove g (node);
    g.clearCalls();

    // PostureName3 is the third name, so it belongs to the input at index 3 + 2 = 5; the eight
    // others must keep their defaults.
    node.setProperty ("PostureName3", "Claw", nullptr);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (g.getInput (3 + i)->displayName,
                   i == 2 ? "Claw" : juce::StringArray ({ "Fist", "Open Hand", "Puppet Hand", "One Finger Point",
                                                          "Posture 5", "Posture 6", "Posture 7", "Posture 8",
                                                          "Posture 9" })[i]) << i;

    // Names are not passed on to the generation; other properties are.
    node.setProperty ("SerialNumber", "AB12", nullptr);
    // The calls are compared as an ordered list, so each of these changes has to be passed on once
    // and in this order, with nothing reported for the rename before them.
    node.setProperty ("PredefinedButtonBehaviour", 2, nullptr);
    node.setProperty ("Hand", 0, nullptr);
    EXPECT_EQ (g.getCalls(), juce::StringArray ({ "changed SerialNumber", "changed PredefinedButtonBehaviour", "changed Hand" }));
    EXPECT_EQ (g.getPredefinedButtonBehaviour(), 2);
    EXPECT_EQ (g.getHand(), 0);
    // The hand is held a second time by the orientation processor, which has to follow the
    // property too.
    EXPECT_EQ (g.getOrientationProcessor().hand.load(), 0);

    // The index counts from 0, so 2 gives PostureName3. The returned value is tied to the node:
    // assigning to index 3 changes PostureName4, and through it the name of the input at 3 + 3 =
    // 6.
    EXPECT_EQ (g.getPostureNameValue (g.getPostureClassifier(), 2).getValue().toString(), "Claw");
    g.getPostureNameValue (g.getPostureClassifier(), 3) = "Pinch";
    EXPECT_EQ (node["PostureName4"].toString(), "Pinch");
    EXPECT_EQ (g.getInput (6)->displayName, "Pinch");
}

// A training set that reaches a listed glove (here from a preset; a project's or a
// posture file's the same way) trains off the message thread (held at the gate, as
// svm_train holds it with tens of thousands of examples): the glove recognises with the
// postures it had until the new ones are in place. Its removal stops a training without
// waiting for it, and nothing of it arrives afterwards.
TEST_F (GloveTest, ATrainingSetTrainsOffTheMessageThreadAndRemovalStopsIt)
{
    // Makes the text of a set with two examples, one at 0.1 and one at 0.9 on all sensors, under
    // the given labels. The teacher is separate from the glove under test and is not trained
    // itself; its examples are enough for the text.
    auto trainingSet = [] (int labelOfLow, int labelOfHigh)
    {
        PostureClassifier teacher (GloveIds::numFlexSensors, nullptr);
        teacher.setCurrentFeatures (flat (0.1f));
        teacher.addExample (labelOfLow);
        teacher.setCurrentFeatures (flat (0.9f));
        teacher.addExample (labelOfHigh);
        return teacher.getTrainingDataText();
    };

    // Two packets are needed because a single answer that differs from the current posture clears
    // it to -1, and the next equal answer sets the new one. The packet is built anew each time,
    // since the call overwrites it.
    auto posture = [&] (FakeGlove& g, float v)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto packet = flat (v);
            g.flexSensorValuesReceived (packet);
        }
        return g.getCurrentPosture();
    };

    // The gate has to be in place before the glove is made, as the training set in the node starts
    // a training right away.
    PostureTrainingGate gate;
    auto node = gloveNode (0);
    node.setProperty ("PostureTrainingSet", trainingSet (2, 6), nullptr);
    auto g = addGlove (node);
    ASSERT_TRUE (gate.waitUntilHeld (1));
    EXPECT_TRUE (g->getPostureClassifier().isTraining());
    EXPECT_EQ (posture (*g, 0.1f), -1) << "no postures before the first training ends";
    gate.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! g->getPostureClassifier().isTraining(); }));
    EXPECT_EQ (posture (*g, 0.1f), 2);

    {
        // The new set moves the low example from label 2 to 4 and the high one from 6 to 8, so
        // each answer shows which of the two sets is in use.
        PostureTrainingGate next;
        auto preset = gloveNode (0);
        preset.setProperty ("PostureTrainingSet", trainingSet (4, 8), nullptr);
        g->importPresetPostureNames (preset);
        ASSERT_TRUE (next.waitUntilHeld (1));
        EXPECT_EQ (posture (*g, 0.1f), 2) << "the postures in place stay while the new ones train";
        EXPECT_EQ (posture (*g, 0.9f), 6);
        next.release();
        ASSERT_TRUE (pumpUntil ([&] { return ! g->getPostureClassifier().isTraining(); }));
        EXPECT_EQ (posture (*g, 0.1f), 4);
        EXPECT_EQ (posture (*g, 0.9f), 8);
    }

    // Removed while a training is held: the glove goes at once.
    {
        PostureTrainingGate last;
        // A copied ValueTree refers to the same underlying node, so this writes the glove's own
        // property. The refresh that follows is what takes it up.
        juce::ValueTree (g->getValueTree()).setProperty ("PostureTrainingSet", trainingSet (1, 3), nullptr);
        g->refreshFromTree();
        ASSERT_TRUE (last.waitUntilHeld (1));

        const auto id = g->getUniqueId();
        // Drops the fixture's reference so that the glove can be destroyed here. TearDown no
        // longer finds it afterwards, so the recorder has to be taken off by hand.
        gloves.clear();
        runOnDeviceThread ([&] { g->removeListenerFromAllInputs (&recorder); });
        manager->destroyDevice (id);
        ASSERT_TRUE (waitForDeviceJobs());
        // After the manager has let go, g is the test's last reference. If the training held one
        // of its own, the weak pointer would still be alive after the reset.
        std::weak_ptr<FakeGlove> gone = g;
        g.reset();
        EXPECT_TRUE (gone.expired()) << "nothing waited for the training";
        EXPECT_EQ (PostureClassifier::getNumTrainingThreads(), 1) << "its thread is still held";
    }
    // Runs with the glove destroyed and the last gate out of scope, so a message meant for the
    // glove would now be delivered without it.
    EXPECT_TRUE (deliverPostedMessages());
}

TEST_F (GloveTest, APresetGivesTheHandAndOffersTheNamesAndTrainingSetWithoutAsking)
{
    // A preset glove with a name and a training set of its own.
    auto presetNode = gloveNode (1);
    FakeGlove preset (presetNode);
    presetNode.setProperty ("PostureName2", "Rock", nullptr);
    const float a[] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    preset.getPostureClassifier().setCurrentFeatures (a, 8);
    preset.getPostureClassifier().addExample (1);
    // Training also writes the set to the node, which is where the next line reads it from.
    preset.getPostureClassifier().retrain();
    const auto trainingSet = presetNode["PostureTrainingSet"].toString();
    ASSERT_TRUE (trainingSet.startsWith ("53."));

    // The glove and its node are made afresh for each round, so the round without an import can't
    // be affected by the other.
    for (bool imported : { false, true })
    {
        SCOPED_TRACE (imported);
        auto node = gloveNode (0);
        FakeGlove g (node);
        node.setProperty ("UserDeviceName", "Stage Glove", nullptr);
        // Compatibility goes by the hand: an equal one fits, the other one does not. A preset
        // without a Hand property does not fit either, although a glove built from such a node
        // reads as hand 0.
        EXPECT_TRUE (g.isCompatibleWithPresetDevice (gloveNode (0)));
        EXPECT_FALSE (g.isCompatibleWithPresetDevice (presetNode));
        EXPECT_FALSE (g.isCompatibleWithPresetDevice (gloveNode()));

        prompts.clear();
        g.clearCalls();
        // Loading takes over the hand at once, while the names and the training set stay behind
        // until importPresetPostureNames is called.
        g.loadPresetSettings (presetNode);
        EXPECT_EQ (node["PostureName2"].toString(), "Open Hand") << "the names wait for the user's answer";
        EXPECT_TRUE (g.offersPresetPostureNames (presetNode));
        if (imported)
            g.importPresetPostureNames (presetNode);

        EXPECT_EQ (prompts.numShown(), 0u);

        EXPECT_EQ ((int) node["Hand"], 1);
        EXPECT_EQ (g.getHand(), 1);
        EXPECT_EQ (node["PostureName2"].toString(), imported ? "Rock" : "Open Hand");
        EXPECT_EQ (g.getInput (4)->displayName, imported ? "Rock" : "Open Hand");
        EXPECT_EQ (node["PostureTrainingSet"].toString(), imported ? trainingSet : "");
        // The imported set trains off the message thread, so its end has to be waited for; without
        // an import there is no training to wait for.
        if (imported)
            EXPECT_TRUE (pumpUntil ([&] { return g.getPostureClassifier().isTrained.load(); }));
        else
            EXPECT_FALSE (g.getPostureClassifier().isTrained.load());
        EXPECT_TRUE (g.getCalls().contains ("refreshGloveFromTree"));
    }
}

TEST_F (GloveTest, OnlyTheFirstConnectionFlashesLightBlue)
{
    auto g = addGlove();
    // Listing adds the automatic connection and then the DeviceAdded change to the refresh made by
    // the constructor. The calls are cleared afterwards so that the test counts its own from zero.
    EXPECT_EQ (g->getCalls().joinIntoString (","), "refreshGloveFromTree,connect auto,changed DeviceAdded");
    g->clearCalls();

    struct Listener : Device::StatusListener
    {
        void deviceStatusChanged (int, const juce::Identifier& s, const juce::var& v) override { heard.add (s + "=" + v.toString()); }
        juce::StringArray heard;
    } status;
    g->addStatusListener (&status);
    // Declared after the listener, so it runs before the listener is destroyed, also when an
    // ASSERT leaves the test early.
    const ScopeExit unregister ([&] { g->removeStatusListener (&status); });

    // State 3 causes no flash and does not use up the one meant for the first connection, which
    // comes with state 2 below.
    g->setConnectionState (3);
    EXPECT_TRUE (g->getCalls().isEmpty());

    // From a data thread, as the transports do.
    std::thread ([&] { g->setConnectionState (2); }).join();
    // The flash and the colour are in place as soon as the data thread is done, without any
    // message being delivered.
    EXPECT_EQ (g->getCalls(), juce::StringArray ({ "flash FFADD8E6 0.2" }));
    EXPECT_EQ (g->getLedColour(), 0xFFADD8E6u);
    EXPECT_EQ (g->getConnectionState(), 2);
    // The tiles' value and the status listeners follow on the message thread.
    ASSERT_TRUE (pumpUntil ([&] { return status.heard.size() == 1; }));
    EXPECT_EQ (status.heard, juce::StringArray ({ "LEDColour=ffadd8e6" }));
    EXPECT_EQ ((int) g->getConnectionStateValue().getValue(), 2);

    // Disconnecting and connecting again reaches state 2 a second time, yet the call count stays
    // at the single flash from before.
    g->setConnectionState (0);
    g->setConnectionState (1);
    g->setConnectionState (2);
    EXPECT_EQ (g->getCalls().size(), 1);
    EXPECT_EQ ((int) g->getConnectionStateValue().getValue(), 2);

    g->resetConnectionType();
    EXPECT_EQ (g->getCalls()[1], "connect");
}

//==============================================================================
TEST_F (GloveTest, FlexPacketsOfAnyOtherLengthChangeNothing)
{
    auto g = addGlove();

    // One value too few, one too many and none at all: a packet is taken with exactly eight values
    // or not at all.
    for (auto values : { packet ({ 1, 2, 3, 4, 5, 6, 7 }), packet ({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }), packet ({}) })
    {
        // The call may write to the packet, so a copy is needed to show that a refused one keeps
        // its values.
        auto copy = values;
        g->flexSensorValuesReceived (values);
        EXPECT_EQ (values, copy);
    }

    // Waits before counting, so that a value still on its way to the inputs would be seen.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (recorder.getNumEntries(), 0);
    EXPECT_EQ (g->getFlexStream()->getNumPackets(), 0);
}

TEST_F (GloveTest, UncalibratedFlexValuesPassThroughWithTheirAverage)
{
    auto g = addGlove();
    // The first value goes to Little and the eighth to Thumb. The values add up to 14.5, and an
    // eighth of that is 1.8125; these numbers are exact in binary, so the average can be compared
    // without a tolerance.
    auto values = packet ({ 0.5f, 1, 2, 3, 4, 5, 6, -7 });
    g->flexSensorValuesReceived (values);
    EXPECT_EQ (values, packet ({ 0.5f, 1, 2, 3, 4, 5, 6, -7 }));

    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Little"), std::vector<float> { 0.5f });
    EXPECT_EQ (valuesOf ("Thumb"), std::vector<float> { -7.0f });
    EXPECT_EQ (valuesOf ("FlexAverage"), std::vector<float> { 14.5f * 0.125f });
    EXPECT_TRUE (valuesOf ("Posture1").empty());   // untrained: -2, posture inputs untouched
    EXPECT_EQ (g->getFlexStream()->getNumPackets(), 1);
}

// Postures come from the raw values; a new posture sets its input and clears the
// others, losing it clears all nine.
TEST_F (GloveTest, PostureInputsFollowTheClassifierOnRawValues)
{
    auto node = gloveNode (0);
    // A calibration that would move every value far away: postures must not see it.
    juce::MemoryOutputStream cal;
    // Each sensor takes four floats, the scale first and then the offset that is subtracted. A
    // value of 0.1 becomes (0.1 + 50) * 100, about 5010, far from both training examples.
    for (int i = 0; i < 8; ++i)
    {
        cal.writeFloat (100.0f);
        cal.writeFloat (-50.0f);
        cal.writeFloat (0.0f);
        cal.writeFloat (1.0f);
    }
    node.setProperty ("CalibrationParameters", BlockText::encode (cal.getMemoryBlock()), nullptr);
    auto g = addGlove (node);
    EXPECT_EQ (g->getCalibrationState(), 3);

    auto& classifier = g->getPostureClassifier();
    const auto low = flat (0.1f), high = flat (0.9f);
    classifier.setCurrentFeatures (low);
    classifier.addExample (2);
    classifier.setCurrentFeatures (high);
    classifier.addExample (6);
    classifier.retrain();
    // The number before the dot grows with the examples: 89 for the two here, 53 for the single
    // one in the preset test.
    EXPECT_TRUE (node["PostureTrainingSet"].toString().startsWith ("89."));

    // Takes the packet by value and returns the calibrated copy, so low and high can be sent again
    // unchanged.
    auto send = [&] (juce::Array<float> v) { g->flexSensorValuesReceived (v); return v; };

    // The posture is set by the second equal answer. The inputs hear of it once: the single values
    // checked below show that the first packet added nothing for them.
    send (low);
    EXPECT_EQ (send (low)[0], (0.1f + 50.0f) * 100.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (g->getCurrentPosture(), 2);
    EXPECT_EQ (valuesOf ("Posture3"), std::vector<float> { 1.0f });
    EXPECT_EQ (valuesOf ("Posture1"), std::vector<float> { 0.0f });
    EXPECT_EQ (valuesOf ("Posture9"), std::vector<float> { 0.0f });

    recorder.clear();
    send (high);   // one differing answer: the posture is lost
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (g->getCurrentPosture(), -1);
    // Each of the nine inputs gets a 0, also the eight that were already off, so a listener needs
    // no memory of which posture was on.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ (valuesOf ("Posture" + juce::String (i)), std::vector<float> { 0.0f }) << i;

    recorder.clear();
    // The packet that lost the posture already counts as the first answer for 6, so this one sets
    // it.
    send (high);
    send (high);   // unchanged: nothing sent
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (valuesOf ("Posture7"), std::vector<float> { 1.0f });
    EXPECT_EQ (g->getCurrentPosture(), 6);
}

TEST_F (GloveTest, CalibrationTracksTheRangeAndFreezesIt)
{
    auto node = gloveNode (0);
    auto g = addGlove (node);

    // Packets arrive from the data thread while the calibration waits for its end.
    std::vector<juce::Array<float>> seen;
    // The states run from 0 without a calibration to 1 when one is asked for, 2 from the first
    // packet on and 3 when one is in force.
    ASSERT_TRUE (g->beginFlexCalibration());
    EXPECT_EQ (g->getCalibrationState(), 1);
    std::thread ([&]
    {
        // After 10 and 20 the range is 10 to 20, so 15 gives (15 - 10) / 10 = 0.5. In the last
        // packet sensor 0 gives (12 - 10) / 10 = 0.2, while the 30 on sensor 1 widens its range to
        // 10 to 30 and so reads 1.
        for (auto p : { flat (10), flat (20), flat (15), packet ({ 12, 30, 15, 15, 15, 15, 15, 15 }) })
        {
            g->flexSensorValuesReceived (p);
            seen.push_back (p);
        }
    }).join();
    // The end of the packets does not end the calibration; it goes on tracking until
    // finishFlexCalibration freezes and stores it.
    EXPECT_EQ (g->getCalibrationState(), 2);
    g->finishFlexCalibration();
    EXPECT_TRUE (prompts.shown().empty()) << "the glove asked the user";

    // Each output is its place between the smallest and largest value seen so far; the
    // very first packet has no range yet and gives 0.
    ASSERT_EQ (seen.size(), 4u);
    EXPECT_EQ (seen[0], flat (0));
    EXPECT_EQ (seen[1], flat (1));
    EXPECT_EQ (seen[2], flat (0.5f));
    EXPECT_FLOAT_EQ (seen[3][0], 0.2f);
    EXPECT_FLOAT_EQ (seen[3][1], 1.0f);

    EXPECT_EQ (g->getCalibrationState(), 3);
    const auto stored = node["CalibrationParameters"].toString();
    // Eight sensors with four floats of four bytes each make the 128 bytes named at the front of
    // the text.
    EXPECT_TRUE (stored.startsWith ("128.")) << stored;

    // The frozen ranges differ by sensor: 15 is (15 - 10) / 10 = 0.5 on sensor 0 and (15 - 10) /
    // 20 = 0.25 on sensor 1.
    auto out = flat (15);
    g->flexSensorValuesReceived (out);
    EXPECT_FLOAT_EQ (out[0], 0.5f);
    EXPECT_FLOAT_EQ (out[1], 0.25f);

    // A fresh glove restores the stored calibration.
    auto copy = node.createCopy();
    copy.setProperty ("DeviceUniqueId", 12345, nullptr);
    FakeGlove restored (copy);
    EXPECT_EQ (restored.getCalibrationState(), 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (restored.getFlexCalibration().getEntry (i), g->getFlexCalibration().getEntry (i)) << i;

    // Ending without any packet keeps the calibration in force.
    ASSERT_TRUE (g->beginFlexCalibration());
    g->finishFlexCalibration();
    EXPECT_EQ (g->getCalibrationState(), 3);
    EXPECT_EQ (node["CalibrationParameters"].toString(), stored);
    out = flat (15);
    g->flexSensorValuesReceived (out);
    EXPECT_FLOAT_EQ (out[1], 0.25f);

    // And on a glove that never had one, the defaults stay.
    auto fresh = addGlove (gloveNode (1));
    ASSERT_TRUE (fresh->beginFlexCalibration());
    fresh->finishFlexCalibration();
    // The state goes back to what it was before the request, here 0 and not 3, and values pass
    // through unscaled.
    EXPECT_EQ (fresh->getCalibrationState(), 0);
    EXPECT_EQ (fresh->getValueTree()["CalibrationParameters"].toString(), "");
    out = flat (15);
    fresh->flexSensorValuesReceived (out);
    EXPECT_EQ (out, flat (15));
}

// A calibration dropped before its end (its box closed by a load or the glove's removal)
// leaves the calibration in force before, asked for or already tracking; a second begin
// while tracking ends and stores it at once, with nothing left waiting.
TEST_F (GloveTest, AnAbandonedCalibrationKeepsTheOneBeforeAndABeginWhileTrackingEndsIt)
{
    auto node = gloveNode (0);
    auto g = addGlove (node);

    // Sends the packets from a data thread and joins it, so the state can be checked right after
    // the call.
    const auto track = [&] (std::initializer_list<float> values)
    {
        std::thread ([&]
        {
            for (float v : values)
            {
                auto p = flat (v);
                g->flexSensorValuesReceived (p);
            }
        }).join();
    };

    // A first calibration over 10..20, stored by a second begin while tracking.
    ASSERT_TRUE (g->beginFlexCalibration());
    track ({ 10, 20 });
    // False tells the caller that no new calibration was begun: the call ended the one that was
    // tracking, and its range of 10 to 20 is now in force.
    EXPECT_FALSE (g->beginFlexCalibration());
    EXPECT_EQ (g->getCalibrationState(), 3);
    const auto stored = node["CalibrationParameters"].toString();
    ASSERT_TRUE (stored.startsWith ("128.")) << stored;

    for (const bool packetsCame : { false, true })
    {
        SCOPED_TRACE (packetsCame ? "tracking" : "asked for");
        ASSERT_TRUE (g->beginFlexCalibration());
        if (packetsCame)
        {
            // A range of 0 to 100 would turn the 15 sent below into 0.15; the 0.5 expected there
            // is its place in the kept range of 10 to 20.
            track ({ 0, 100 });
            EXPECT_EQ (g->getCalibrationState(), 2);
        }

        g->abandonFlexCalibration();
        EXPECT_EQ (g->getCalibrationState(), 3);
        EXPECT_EQ (node["CalibrationParameters"].toString(), stored);
        auto out = flat (15);
        g->flexSensorValuesReceived (out);
        EXPECT_EQ (out, flat (0.5f));
    }

    // Nothing waits: abandoning again changes nothing.
    g->abandonFlexCalibration();
    EXPECT_EQ (g->getCalibrationState(), 3);
}

// A sensor that never moves during a calibration has no range: it reads 0 while
// tracking, keeps its previous entry when the calibration is frozen, and nothing that
// is not finite ever reaches an input.
TEST_F (GloveTest, AConstantSensorStaysFinite)
{
    auto g = addGlove();

    ASSERT_TRUE (g->beginFlexCalibration());
    std::thread ([&]
    {
        for (float v : { 1.0f, 2.0f, 3.0f })
        {
            // Only sensor 1 moves, from 1 to 3, so its scale becomes 1 / (3 - 1) = 0.5. The others
            // have a range of zero, and dividing by it would give a value that is not finite.
            auto p = packet ({ 5, v, 5, 5, 5, 5, 5, 5 });
            g->flexSensorValuesReceived (p);
        }
    }).join();
    g->finishFlexCalibration();
    EXPECT_EQ (g->getCalibrationState(), 3);

    EXPECT_EQ (g->getFlexCalibration().getEntry (0), CalibrationEntry {});   // kept the default
    EXPECT_FLOAT_EQ (g->getFlexCalibration().getEntry (1).scale, 0.5f);

    const float inf = std::numeric_limits<float>::infinity();
    // The sensors with NaN and the infinities kept the default entry, which passes values through,
    // so the scaling does not stop them. Their average would not be finite either, and the loop
    // below covers that input too.
    auto p = packet ({ 7, 2, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 5, 5, 5 });
    g->flexSensorValuesReceived (p);
    ASSERT_TRUE (waitForDeviceJobs());

    for (auto& e : recorder.getEntries())
        EXPECT_TRUE (std::isfinite (e.record.value)) << e.inputName;
    // The last entry is taken because the packets sent during the calibration were recorded for
    // this input as well.
    EXPECT_EQ (valuesOf ("Little").back(), 7.0f);   // the default entry passes it through
}

// A stored calibration that does not decode, is short or holds values that are not
// finite changes nothing.
TEST_F (GloveTest, DamagedStoredCalibrationsChangeNothing)
{
    juce::MemoryOutputStream good;
    for (int i = 0; i < 8; ++i)
    {
        good.writeFloat (2.0f);
        good.writeFloat (1.0f);
        good.writeFloat (1.0f);
        good.writeFloat (1.5f);
    }
    const auto goodText = BlockText::encode (good.getMemoryBlock());

    auto shortBlock = good.getMemoryBlock();
    // Cut to 100 of the 128 bytes, the block still encodes to well-formed text; it is its length
    // alone that makes it unusable.
    shortBlock.setSize (100);
    auto nanBlock = good.getMemoryBlock();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 20 is the second float of entry 1, as each entry takes 16 bytes. One bad number there
    // must have the whole block refused, which the look at the intact entry 3 confirms.
    nanBlock.copyFrom (&nan, 20, 4);

    // Covers text without a length, a negative length, one beyond the signed 32-bit range and a
    // text cut off before the length it names, next to the two blocks above.
    const juce::String damaged[] = { "garbage", "-128.AAAA", "4000000000.A", BlockText::encode (shortBlock),
                                     BlockText::encode (nanBlock), goodText.substring (0, 40) };

    for (auto& text : damaged)
    {
        SCOPED_TRACE (text.substring (0, 20));
        auto node = gloveNode (0);
        node.setProperty ("CalibrationParameters", text, nullptr);
        FakeGlove g (node);
        EXPECT_EQ (g.getCalibrationState(), 0);
        EXPECT_EQ (g.getFlexCalibration().getEntry (3), CalibrationEntry {});

        // Over a good calibration, the good one stays.
        EXPECT_TRUE (g.getFlexCalibration().restoreFromBase64 (goodText));
        // A refused text reports false and leaves the entries and the state as they were, so no
        // part of it may be applied before all of it is checked.
        EXPECT_FALSE (g.getFlexCalibration().restoreFromBase64 (text));
        EXPECT_EQ (g.getCalibrationState(), 3);
        EXPECT_EQ (g.getFlexCalibration().getEntry (3).scale, 2.0f);
    }
}

// Restoring calibrations on the message thread while packets stream in on a data
// thread: every packet is calibrated with one whole calibration, never a mix.
TEST_F (GloveTest, RestoringWhilePacketsStreamNeverMixesCalibrations)
{
    auto g = addGlove();

    // The two calibrations differ in their scale alone, so a packet of ones comes out as all ones
    // or all twos. Both values in one packet mean that it met entries of two calibrations.
    auto calibrationText = [] (float scale)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < 8; ++i)
        {
            out.writeFloat (scale);
            out.writeFloat (0.0f);
            out.writeFloat (0.0f);
            out.writeFloat (1.0f);
        }
        return BlockText::encode (out.getMemoryBlock());
    };
    const auto one = calibrationText (1.0f), two = calibrationText (2.0f);

    std::atomic<bool> stop { false };
    // Shared between the data thread and the test's own thread, hence atomic.
    std::atomic<int> mixed { 0 }, packets { 0 };
    // No ASSERT may stand between this start and the join: it would return with the thread still
    // joinable, and destroying such a thread ends the process.
    std::thread data ([&]
    {
        while (! stop)
        {
            auto p = flat (1.0f);
            g->flexSensorValuesReceived (p);
            for (int i = 1; i < 8; ++i)
                if (p[i] != p[0])
                    ++mixed;
            ++packets;
        }
    });

    for (int i = 0; i < 2000; ++i)
        g->getFlexCalibration().restoreFromBase64 (i % 2 == 0 ? one : two);

    // The restores may be over before the data thread has got going, so it is given time for some
    // packets before it is stopped.
    waitFor ([&] { return packets.load() > 100; });
    stop = true;
    data.join();
    EXPECT_EQ (mixed.load(), 0);
    EXPECT_GT (packets.load(), 0);
}

// The posture road on the real device-manager thread: a recording of nine noisy postures
// at 50 frames a second; the first half trains the glove, the second half is replayed
// from a data thread, and the posture inputs drained on the device-manager thread follow
// the postures of the replay.
TEST_F (GloveTest, ReplayedPosturesReachThePostureInputsInOrder)
{
    auto g = addGlove();

    // The fixed seed gives the same shapes and noise on every run, so a failure can be repeated.
    juce::Random random (5);
    std::vector<std::array<float, 8>> shapes;
    for (int p = 0; p < 9; ++p)
    {
        std::array<float, 8> s;
        for (auto& x : s)
            x = random.nextFloat();
        shapes.push_back (s);
    }

    // Each posture held for one second, in a shuffled order, twice over.
    struct Frame { int posture; juce::Array<float> values; };
    std::vector<Frame> recording;
    // No posture follows itself here, so each hold begins with a change that shows at the inputs.
    const int order[] = { 4, 0, 8, 2, 6, 1, 7, 3, 5 };
    for (int half = 0; half < 2; ++half)
        for (int p : order)
            for (int f = 0; f < 50; ++f)
            {
                juce::Array<float> v;
                // The noise stays within 0.01 either way of the shape's value.
                for (auto x : shapes[(size_t) p])
                    v.add (x + (random.nextFloat() - 0.5f) * 0.02f);
                recording.push_back ({ p, v });
            }

    auto& classifier = g->getPostureClassifier();
    // Two halves of 9 * 50 frames make 900, so the replay starts at frame 450. Every fifth frame
    // of the first half gives 90 examples, ten for each posture.
    const size_t half = recording.size() / 2;
    for (size_t i = 0; i < half; i += 5)
    {
        classifier.setCurrentFeatures (recording[i].values);
        classifier.addExample (recording[i].posture);
    }
    // Called directly, the training is over when this returns, unlike that of a set taken from the
    // node, so no waiting is needed before the check.
    classifier.retrain();
    ASSERT_TRUE (classifier.isTrained.load());
    ASSERT_TRUE (waitForDeviceJobs());
    // Drops what was recorded up to here, so that the list below holds the replay alone.
    recorder.clear();

    // The frames are sent as fast as the glove takes them, not at the recording's pace, so the
    // inputs have to keep their order under a burst.
    std::thread data ([&]
    {
        for (size_t i = half; i < recording.size(); ++i)
        {
            auto v = recording[i].values;
            g->flexSensorValuesReceived (v);
        }
    });
    data.join();
    ASSERT_TRUE (waitForDeviceJobs());

    // Picks the moments when a posture input went on and turns its name back into a label,
    // Posture5 into 4. The zeros sent to the other inputs are left out.
    std::vector<int> switchedOn;
    for (auto& e : recorder.getEntries())
        if (e.inputName.startsWith ("Posture") && e.record.value == 1.0f)
            switchedOn.push_back (e.inputName.getTrailingIntValue() - 1);

    // Equality with the order means that each hold switched its posture on once: a posture missed,
    // repeated or wrongly recognised along the way would change the list.
    EXPECT_EQ (switchedOn, std::vector<int> (std::begin (order), std::end (order)));
    EXPECT_EQ (g->getCurrentPosture(), order[8]);
    EXPECT_EQ (g->getFlexStream()->getNumPackets(), (juce::int64) half);
}
