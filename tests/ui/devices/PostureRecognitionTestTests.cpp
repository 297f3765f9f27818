/*
 * Runs the posture recognition test component without a panel, feeding it postures and storing
 * trials by direct calls. The fixture fixes the two things that would otherwise vary, the random
 * seed and the clock, so sequences, durations and file names can be checked exactly. A run goes
 * from introduction to running to finished, with one posture received and then stored for each
 * prompt. The tests cover colours, the order of prompts, scoring, the saved log, refused input and
 * the layout.
 */
#include "gloves/posture/PostureClassifier.h"
#include "ui/devices/posture/PostureRecognitionTestComponent.h"
#include "support/ChildProcess.h"
#include "support/LastUsedFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    struct NamingOwner : PostureClassifierOwner
    {
        juce::ValueTree getDeviceState() override   { return tree; }
        void postureTrainingDataChanged (PostureClassifier&, const juce::String&) override {}
        juce::Value getPostureNameValue (PostureClassifier&, int index) override
        {
            // Names are stored from 1 while postures count from 0, so with the names set in
            // makeTest() the property "PostureName1" holds "P0".
            return tree.getPropertyAsValue ("PostureName" + juce::String (index + 1), nullptr);
        }
        juce::ValueTree tree { "DEVICE" };
    };

    class RecognitionTest : public VorletTest
    {
    protected:
        std::unique_ptr<PostureRecognitionTestComponent> makeTest (int n, std::uint32_t seed = 7)
        {
            for (int i = 0; i < n; ++i)
                owner.tree.setProperty ("PostureName" + juce::String (i + 1), "P" + juce::String (i), nullptr);

            auto test = std::make_unique<PostureRecognitionTestComponent> (classifier, n);
            test->clock = [this] { return clockMs; };
            // The seed has to be set before the state, since entering the introduction is what
            // draws the sequence. The other way round, the prompts would not follow from the seed
            // passed in.
            test->setRandomSeed (seed);
            test->setState (PostureRecognitionTestComponent::introduction);   // a sequence from the seed
            test->setSize (360, 180);
            return test;
        }

        /** Answers every prompt: with the prompted posture, or with `wrong` for the trials listed. */
        void runThrough (PostureRecognitionTestComponent& test, std::function<int (int expected, int trial)> answer)
        {
            // Storing the last trial moves the component to finished, and that ends the loop. The
            // posture must be received before storeTrial(), which otherwise ends the test with a
            // message. Each trial takes one second of the fake clock.
            test.setState (PostureRecognitionTestComponent::running);
            while (test.getState() == PostureRecognitionTestComponent::running)
            {
                const int trial = test.getTrialIndex();
                test.postureReceived (answer (test.getSequence()[(size_t) trial], trial));
                clockMs += 1000;
                test.storeTrial();
            }
        }

        NamingOwner owner;
        PostureClassifier classifier { 8, &owner };
        // JUCE counts months from 0, so 11 is December; the log's file name further down shows it
        // as 2026-12-16 09.30.
        juce::int64 clockMs = juce::Time (2026, 11, 16, 9, 30, 0).toMilliseconds();
    };

    //==============================================================================
    TEST_F (RecognitionTest, ItsTextIsTheThemesTextColourInBothThemesAndAfterASwitch)
    {
        ScopedVorletLook look (0);
        auto test = makeTest (3);

        // Starting from the dark look, this order covers a switch to light, back to dark and to
        // light again, so a colour cached at construction or at the first switch would be noticed.
        for (int theme : { 1, 0, 1 })
        {
            const juce::String name = theme == 1 ? "light" : "dark";
            look.setTheme (theme);
            repaintComponentTree (test.get());
            auto image = renderSnapshot (*test, 360, 180, theme, 1.0f, theme == 1 ? getThemeColour (25) : getThemeColour (32));
            const auto text = getThemeColour (41, 20);
            EXPECT_EQ (test->instructions.findColour (juce::TextEditor::textColourId), text) << name;
            EXPECT_EQ (test->promptLabel.findColour (juce::Label::textColourId), text) << name;
            EXPECT_EQ (test->counterLabel.findColour (juce::Label::textColourId), text) << name;
            EXPECT_EQ (test->resultsLabel.findColour (juce::Label::textColourId), text) << name;

            // Some pixel of the instructions is drawn in (nearly) the text colour.
            bool found = false;
            const auto area = test->instructions.getBounds();
            for (int y = area.getY(); y < area.getBottom() && ! found; ++y)
                for (int x = area.getX(); x < area.getRight() && ! found; ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    // Comparing brightness with a tolerance allows for anti-aliased glyph edges.
                    // One matching pixel is enough, and both loops stop there.
                    found = std::abs (p.getBrightness() - text.getBrightness()) < 0.1f;
                }
            EXPECT_TRUE (found) << name;
            saveSnapshot (image, "posture-recognition-test-" + name);
        }
    }

    //==============================================================================
    TEST_F (RecognitionTest, EveryCycleHoldsEveryPostureAndNoPromptRepeats)
    {
        for (int n : { 6, 9 })
            for (std::uint32_t seed : { 1u, 2u, 3u })
            {
                SCOPED_TRACE (juce::String (n) + " postures, seed " + juce::String (seed));
                auto test = makeTest (n, seed);
                const auto& sequence = test->getSequence();
                ASSERT_EQ ((int) sequence.size(), 30 * n);
                EXPECT_EQ (test->getTrialCount(), 30 * n);

                for (int c = 0; c < 30; ++c)
                {
                    // Trials are cut into blocks of n: with six postures, block 1 is trials 6 to
                    // 11. Once sorted, a block must read 0, 1, 2 and so on, which rules out both
                    // missing and doubled postures.
                    std::vector<int> cycle (sequence.begin() + c * n, sequence.begin() + (c + 1) * n);
                    std::sort (cycle.begin(), cycle.end());
                    for (int i = 0; i < n; ++i)
                        EXPECT_EQ (cycle[(size_t) i], i);
                }
                // This runs over the whole sequence, not block by block, so it also covers the
                // joins, such as trials 5 and 6, where two separately shuffled blocks could meet
                // with the same posture.
                for (size_t i = 1; i < sequence.size(); ++i)
                    EXPECT_NE (sequence[i], sequence[i - 1]) << i;
            }

        // One posture has no order without repeats: the sequence still ends. None: no run.
        auto single = makeTest (1);
        EXPECT_EQ (single->getSequence(), std::vector<int> (30, 0));
        auto none = makeTest (0);
        EXPECT_TRUE (none->getSequence().empty());
        EXPECT_FALSE (none->beginButton.isEnabled());
        none->storeTrial();   // nothing to store, nothing breaks
    }

    TEST_F (RecognitionTest, AllCorrectScoresAHundredAndErrorsAreCountedPerPair)
    {
        auto test = makeTest (6);
        // Six postures in 30 cycles give 180 trials at one second each, hence 3.00 minutes and 60
        // changes per minute in the log.
        runThrough (*test, [] (int expected, int) { return expected; });
        EXPECT_EQ (test->getState(), PostureRecognitionTestComponent::finished);
        EXPECT_EQ (test->resultsLabel.getText(), "100.00%");
        EXPECT_TRUE (test->getLog().contains ("-*- POSTURE RECOGNITION ERRORS -*-\n\n\n-*- ALL POSTURES"));
        EXPECT_TRUE (test->getLog().contains ("SCORE: 100.00%\n180 correct from 180 tests\n"));
        EXPECT_TRUE (test->getLog().contains ("DURATION: 3.00 minutes\n"));
        EXPECT_TRUE (test->getLog().contains ("POSTURE CHANGES PER MINUTE: 60.00\n"));

        // Answer P1 where P0 was prompted, always: one line per pair, counted.
        test->setState (PostureRecognitionTestComponent::introduction);
        runThrough (*test, [] (int expected, int) { return expected == 0 ? 1 : expected; });
        // P0 is prompted once per cycle, so 30 answers are wrong and 150 / 180 = 83.33% are right.
        // The count also shows that returning to the introduction cleared the 180 from the first
        // run.
        EXPECT_EQ (test->getCorrectCount(), 150);
        EXPECT_TRUE (test->getLog().contains ("\nP0 recognised as P1 (30)\n")) << test->getLog();
        EXPECT_EQ (test->resultsLabel.getText(), "83.33%");
    }

    TEST_F (RecognitionTest, TheLogStartsWithTheDigestOfTheRestAndIsSavedWithCrLf)
    {
        ScriptedPrompts prompts;
        auto test = makeTest (6);
        // Trials 0, 7, 14 and so on up to 175 are answered with the next posture, 26 errors in
        // all. The modulo keeps the wrong answer inside the set, as one outside it would be
        // ignored.
        runThrough (*test, [] (int expected, int trial) { return trial % 7 == 0 ? (expected + 1) % 6 : expected; });

        // The chooser starts in the folder last used with a name filled in: the test and
        // when the run started; the folder chosen is the next chooser's.
        LastUsedFolder lastUsed (home / "Shows");
        const auto file = home / "log.txt";
        prompts.answerChooser (file);
        bool exited = false;
        // Saving ends by leaving the test through the exit button's handler, so replacing that
        // handler tells the test when the save is through.
        test->exitButton.onClick = [&] { exited = true; };
        test->saveButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return exited; }));
        const auto asked = prompts.shownOfKind ("saveChooser");
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].title, "Save Test Log File");
        EXPECT_EQ (asked[0].text, "*.txt");
        EXPECT_EQ (asked[0].folder, (home / "Shows").getChildFile ("Posture Recognition Test 2026-12-16 09.30.txt"));
        // The chooser opened in "Shows" but the file was put in home, so home is what must be
        // remembered for this file type.
        EXPECT_EQ (lastUsed.get ("*.txt"), home.get());
        EXPECT_EQ (lastUsed.kindsChosen(), juce::StringArray ("*.txt"));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto onDisk = bytes.toString();
        EXPECT_TRUE (onDisk.contains ("\r\n"));
        EXPECT_FALSE (onDisk.replace ("\r\n", "").containsChar ('\n'));   // every line end is CR LF

        // The first line is sha256sum of the text after the blank line, with LF ends.
        const auto lf = home / "rest.txt";
        // The null line ending makes JUCE write the text unchanged. The digest is taken over LF
        // ends, while the saved file has CR LF, so hashing the saved bytes would give a different
        // sum.
        lf.replaceWithText (test->getLog().fromFirstOccurrenceOf ("\n\n", false, false), false, false, nullptr);
        const auto sum = ChildProcess::run ({ "sha256sum", lf.getFullPathName().toStdString() });
        // sha256sum prints 64 hex digits followed by the file name, so only the first 64
        // characters are compared with the log's first line.
        EXPECT_EQ (onDisk.upToFirstOccurrenceOf ("\r\n", false, false).toStdString(), sum.substr (0, 64));
        EXPECT_TRUE (onDisk.substring (64).startsWith ("\r\n\r\n-------\r\nSTART TIME: "));
    }

    TEST_F (RecognitionTest, StoringWithoutAPostureEndsTheTestAndOnlyChangesCount)
    {
        ScriptedPrompts prompts;
        auto test = makeTest (6);
        int exits = 0;
        test->exitButton.onClick = [&] { ++exits; test->setState (PostureRecognitionTestComponent::introduction); };

        test->setState (PostureRecognitionTestComponent::running);
        // No posture has been received since the run began, so this shows the message and leaves
        // through the exit button, with the trial index still at 0.
        test->storeTrial();
        ASSERT_TRUE (pumpUntil ([&] { return exits == 1; }));
        EXPECT_EQ (test->getTrialIndex(), 0);
        ASSERT_EQ (prompts.messages().size(), 1u);
        EXPECT_EQ (prompts.messages()[0].title, "No Postures Received");

        // Repeats and numbers outside the set are ignored; space stores only while running.
        test->setState (PostureRecognitionTestComponent::running);
        clockMs += 10;
        // Valid numbers are 0 to 5 here. The first 2 counts as an answer, and neither its repeat
        // nor -1 nor 6 may disturb it, so space then stores exactly one trial.
        test->postureReceived (2);
        test->postureReceived (2);
        test->postureReceived (-1);
        test->postureReceived (6);
        EXPECT_TRUE (test->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_EQ (test->getTrialIndex(), 1);
        // Space with Shift held is not taken, so the key is passed on and the index stays at 1.
        EXPECT_FALSE (test->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_EQ (test->getTrialIndex(), 1);

        // A clock that stood still gives a rate of 0, not a division by zero.
        runThrough (*test, [] (int expected, int) { return expected; });
        auto still = makeTest (6);
        const auto frozen = clockMs;
        // The time is captured by value, so although runThrough() goes on moving clockMs, this
        // component sees no time pass between start and end.
        still->clock = [frozen] { return frozen; };
        runThrough (*still, [] (int expected, int) { return expected; });
        EXPECT_TRUE (still->getLog().contains ("POSTURE CHANGES PER MINUTE: 0.00\n")) << still->getLog();
    }

    TEST_F (RecognitionTest, LayoutPerState)
    {
        auto test = makeTest (6);
        // The window is 360 by 180 with a margin of 20, which leaves 320 across. The bottom row
        // starts at 180 - 20 - 20 = 140, and the begin button ends at the right margin: 340 - 100
        // = 240.
        EXPECT_EQ (test->instructions.getBounds(), juce::Rectangle<int> (20, 20, 320, 120));
        EXPECT_EQ (test->beginButton.getBounds(), juce::Rectangle<int> (240, 140, 100, 20));
        EXPECT_EQ (test->exitButton.getBounds(), juce::Rectangle<int> (20, 140, 100, 20));
        EXPECT_TRUE (test->instructions.isVisible());
        EXPECT_FALSE (test->storeButton.isVisible());
        EXPECT_EQ (test->instructions.getText(), PostureRecognitionTestComponent::instructionText);

        test->setState (PostureRecognitionTestComponent::running);
        // While running, the counter's 20 and the prompt's 100 share the 120 that the instructions
        // filled before.
        EXPECT_EQ (test->counterLabel.getBounds(), juce::Rectangle<int> (20, 20, 320, 20));
        EXPECT_EQ (test->promptLabel.getBounds(), juce::Rectangle<int> (20, 40, 320, 100));
        EXPECT_EQ (test->counterLabel.getText(), "0 / 180");
        EXPECT_EQ (test->promptLabel.getText(), "P" + juce::String (test->getSequence()[0]));

        test->setState (PostureRecognitionTestComponent::finished);
        // The save button is centred, (360 - 140) / 2 = 110, and takes over the bottom row, where
        // the exit button is now hidden.
        EXPECT_EQ (test->saveButton.getBounds(), juce::Rectangle<int> (110, 140, 140, 20));
        EXPECT_FALSE (test->exitButton.isVisible());
    }
}
