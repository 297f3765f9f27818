/*
 * Drives a posture panel and its classifier with synthetic mouse events and checks labels, button
 * states, files and stored examples. A test sets the classifier's current features, presses a
 * posture button to record them as an example, then trains through the panel and pumps the message
 * loop until the classifier reports the result. Menus, choosers and message boxes are answered
 * from a script that has to be filled before the press that opens them. The last two groups swap
 * in real parts: JUCE's own modal windows, closed while their device is being deleted, and the X
 * pointer on a visible panel.
 */
#include "../scene/RealPointer.h"

#include "gloves/PostureTrainingGate.h"
#include "gloves/posture/PostureClassifier.h"
#include "platform/FileChooserWindow.h"
#include "platform/PromptScope.h"
#include "ui/devices/posture/PosturePanelComponent.h"
#include "support/ChildProcess.h"
#include "support/ModalSteps.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** A device that owns a classifier: its tree holds the posture names. */
    struct FakeOwner : PostureClassifierOwner
    {
        // The type ends up in saved posture files and decides whether a file may be loaded again,
        // so tests that need a foreign device pass another type here.
        explicit FakeOwner (const juce::String& type = "PexaGloveV2Device")
        {
            tree.setProperty ("DeviceType", type, nullptr);
            tree.setProperty ("UserDeviceName", "Left Glove", nullptr);
        }

        juce::ValueTree getDeviceState() override   { return tree; }
        void postureTrainingDataChanged (PostureClassifier&, const juce::String& text) override { trainingSet = text; }
        juce::Value getPostureNameValue (PostureClassifier&, int index) override
        {
            // Indices count from 0 but the property names count from 1, so posture 0 reads
            // "PostureName1". The returned Value stays bound to the tree, so a name written to the
            // tree shows through it and the other way round.
            return tree.getPropertyAsValue ("PostureName" + juce::String (index + 1), nullptr);
        }

        juce::ValueTree tree { "DEVICE" };
        juce::String trainingSet;
    };

    void press (juce::Component& c, juce::ModifierKeys mods)
    {
        // The handler is called directly, without a window or hit testing, so the component need
        // not be showing and its effects can be checked as soon as this returns. No mouse-up
        // follows.
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (5.0f, 5.0f);
        juce::MouseEvent e (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
        c.mouseDown (e);
    }

    const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

    class PosturePanelTest : public VorletTest
    {
    protected:
        static constexpr int numFeatures = 8;

        /** Makes the current features look like posture `p` (well apart from the others). */
        void hold (int p)
        {
            // One feature is high and the other seven are low: posture 3 gives 0.9 at index 3 and
            // 0.1 elsewhere. Indices 0 to 7 have separate peaks, while 8 wraps round to the
            // pattern of 0, so keep to indices below 8 where the classifier has to tell postures
            // apart.
            float f[numFeatures];
            for (int i = 0; i < numFeatures; ++i)
                f[i] = (i == p % numFeatures) ? 0.9f : 0.1f;
            classifier.setCurrentFeatures (f, numFeatures);
        }

        void clickPosture (int p, int times = 1, juce::ModifierKeys mods = leftButton)
        {
            // The features have to be in place before the press, because the click records
            // whatever the classifier holds at that moment. With several clicks the same vector is
            // added each time.
            hold (p);
            for (int i = 0; i < times; ++i)
                press (*panel.postureButtons[p], mods);
        }

        // The order matters: the classifier keeps a pointer to the owner and the panel a reference
        // to the classifier. Members are destroyed from the bottom up, so the panel goes first and
        // the look and owner outlast both.
        ScopedVorletLook look;
        FakeOwner owner;
        PostureClassifier classifier { numFeatures, &owner };
        PosturePanelComponent panel { classifier, 9, "Postures" };
    };

    //==============================================================================
    TEST_F (PosturePanelTest, ClicksAddExamplesAndTheStatusCountsThoseNotYetTrained)
    {
        panel.setSize (360, 200);
        clickPosture (0, 5);
        // The button's toggle state and its colour override say different things. The toggle is on
        // while there are examples waiting to be trained; the override appears once a model is up
        // to date with them, and a further example takes it away again.
        EXPECT_EQ (panel.postureButtons[0]->countLabel.getText(), "5");
        EXPECT_TRUE (panel.postureButtons[0]->hasExamples);
        EXPECT_EQ (panel.statusLabel.getText(), "");   // not trained yet
        EXPECT_TRUE (panel.trainButton.getToggleState());
        EXPECT_FALSE (panel.trainButton.backgroundColourOverride.has_value());

        clickPosture (1, 3);
        panel.trainButton.triggerClick();
        // triggerClick() only posts a message and the training runs on another thread, so nothing
        // can be checked until the loop has been pumped.
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));
        ASSERT_TRUE (panel.trainButton.backgroundColourOverride.has_value());
        EXPECT_EQ (argb (*panel.trainButton.backgroundColourOverride), argb (getThemeColour (44)));
        // The owner is handed the training set as text through postureTrainingDataChanged(); the
        // fake keeps the last text it received.
        EXPECT_TRUE (owner.trainingSet.isNotEmpty());

        // The status counts from the last training, not from the start: eight examples are already
        // trained, yet the first click after that reads 1. The second click also covers the plural
        // wording.
        clickPosture (1);
        EXPECT_EQ (panel.statusLabel.getText(), "1 new example added...");
        EXPECT_FALSE (panel.trainButton.backgroundColourOverride.has_value());
        EXPECT_TRUE (panel.trainButton.getToggleState());
        clickPosture (1);
        EXPECT_EQ (panel.statusLabel.getText(), "2 new examples added...");

        // An alt-click adds nothing (the command key is Ctrl here, which makes the pop-up click).
        clickPosture (2, 1, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (classifier.getNumExamples (2), 0);
    }

    // The train button starts a training off the message thread; the status line says
    // "Training..." while it runs (held at the gate here) and the panel answers meanwhile.
    TEST_F (PosturePanelTest, TheStatusLineSaysTrainingWhileATrainingRuns)
    {
        // The gate must exist before the train button is clicked. It holds the worker thread,
        // which makes the otherwise brief training state last long enough to be examined.
        PostureTrainingGate gate;
        panel.setSize (360, 200);
        clickPosture (0, 2);
        clickPosture (1, 2);
        panel.trainButton.triggerClick();   // delivered as a message
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTraining(); }));
        ASSERT_TRUE (gate.waitUntilHeld (1));
        EXPECT_EQ (panel.statusLabel.getText(), PosturePanelComponent::trainingText);
        EXPECT_FALSE (classifier.isTrained.load());

        // An example added during a training is stored and shown on its button at once, but the
        // status line keeps the training text until the run is over.
        clickPosture (2);
        EXPECT_EQ (panel.postureButtons[2]->countLabel.getText(), "1");
        EXPECT_EQ (panel.statusLabel.getText(), PosturePanelComponent::trainingText);

        gate.release();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));
        EXPECT_FALSE (classifier.isTraining());
        // The running training had started with four examples, so the fifth, added meanwhile, is
        // not part of the finished model and is still counted as new.
        EXPECT_EQ (panel.statusLabel.getText(), "1 new example added...");
        EXPECT_EQ (classifier.getNumUntrainedExamples(), 1);
    }

    TEST_F (PosturePanelTest, UndoKeepsTheModelForTheLastExampleAndDeleteClearsEverything)
    {
        clickPosture (0);
        panel.trainButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));

        // Undo takes away the sole example, which leaves nothing to train a replacement from. In
        // that case the trained model is kept, and the button goes on showing it although all the
        // count labels are blank.
        panel.undoButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.getNumExamples() == 0; }));
        EXPECT_TRUE (classifier.isTrained.load());
        EXPECT_TRUE (panel.trainButton.backgroundColourOverride.has_value());
        EXPECT_TRUE (panel.trainButton.getToggleState());
        EXPECT_EQ (panel.postureButtons[0]->countLabel.getText(), "");

        // Undo with examples left drops the model.
        clickPosture (0, 2);
        clickPosture (3, 2);
        panel.trainButton.triggerClick();
        // The wait is on the untrained count because isTrained was already true before these
        // clicks and would be weak evidence that the second training had taken in all four
        // examples.
        ASSERT_TRUE (pumpUntil ([&] { return classifier.getNumUntrainedExamples() == 0; }));
        panel.undoButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.getNumExamples() == 3; }));
        // Undo works backwards through the order of adding: the last of the four examples belonged
        // to posture 3, so its count drops from 2 to 1 and posture 0 keeps both of its own.
        EXPECT_EQ (panel.postureButtons[3]->countLabel.getText(), "1");
        EXPECT_FALSE (classifier.isTrained.load());
        EXPECT_FALSE (panel.trainButton.backgroundColourOverride.has_value());
        EXPECT_FALSE (panel.trainButton.getToggleState());   // the examples left were all trained before
        clickPosture (3);
        EXPECT_TRUE (panel.trainButton.getToggleState());    // now one is not
        EXPECT_EQ (panel.postureButtons[3]->countLabel.getText(), "2");

        // Unlike undo on a last example, deleting everything also discards the model, so the
        // button is left with neither an up-to-date model nor examples to train.
        panel.deleteButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.getNumExamples() == 0; }));
        EXPECT_FALSE (classifier.isTrained.load());
        EXPECT_FALSE (panel.trainButton.getToggleState());
        for (auto* b : panel.postureButtons)
            EXPECT_EQ (b->countLabel.getText(), "");
    }

    TEST_F (PosturePanelTest, RemovingAPostureRetrainsAtOnce)
    {
        ScriptedPrompts prompts;
        clickPosture (0, 2);
        clickPosture (1, 2);

        // The answer is queued first because the menu is asked for inside mouseDown(), and the
        // removal has been done by the time press() returns. Only the retraining that follows is
        // asynchronous, hence the pump two lines below.
        prompts.answerMenu (1);
        press (*panel.postureButtons[1], rightButton);
        EXPECT_EQ (classifier.getNumExamples (1), 0);
        EXPECT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));
        EXPECT_EQ (panel.postureButtons[1]->countLabel.getText(), "");
        EXPECT_EQ (prompts.shownOfKind ("menu")[0].text,
                   "1 Remove all posture examples of this type\n2 Rename Posture\n3 Delayed Training (x10)");

        prompts.answerMenu (1);
        // Ctrl with the left button opens the same menu as the right button does. If it were taken
        // as a plain click, the total would rise to 3 instead of falling to 0.
        press (*panel.postureButtons[0], juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (classifier.getNumExamples(), 0);
        EXPECT_FALSE (classifier.isTrained.load());   // nothing left: no model
    }

    TEST_F (PosturePanelTest, SavedPostureFilesLoadBackOnTheSameDeviceTypeOnly)
    {
        ScriptedPrompts prompts;
        owner.tree.setProperty ("PostureName1", "Fist", nullptr);
        owner.tree.setProperty ("PostureName2", "Point", nullptr);
        clickPosture (0, 3);
        clickPosture (1, 2);

        const auto file = home / "left.postures";
        // In the panel's own menu, entry 1 starts the recognition test, 2 saves and 3 loads. The
        // chooser's answer is queued behind the menu's, since picking entry 2 or 3 opens the
        // chooser within the same press.
        prompts.answerMenu (2);
        prompts.answerChooser (file);
        press (panel, rightButton);
        ASSERT_TRUE (file.existsAsFile());
        const auto saveChooser = prompts.shownOfKind ("saveChooser");
        ASSERT_EQ (saveChooser.size(), 1u);
        EXPECT_EQ (saveChooser[0].title, "Save Posture Data");
        EXPECT_EQ (saveChooser[0].text, "*.postures");
        // The name suggested for the file comes from the device's UserDeviceName property, with
        // the posture extension added.
        EXPECT_EQ (saveChooser[0].folder.getFileName(), "Left Glove.postures");

        // Well-formed XML, root and attributes in order.
        ChildProcess lint;
        // An independent parser checks the file, so a mistake shared by the program's own writer
        // and reader would still show up. An exit code of 0 means well-formed.
        ASSERT_TRUE (lint.start ({ "xmllint", "--noout", file.getFullPathName().toStdString() }, true));
        std::string lintOutput;
        EXPECT_EQ (lint.finish (lintOutput), 0) << lintOutput;
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("<POSTURECLASSIFIERDATA postureData=\"")) << text;
        EXPECT_TRUE (text.contains ("device=\"PexaGloveV2Device\">")) << text;
        EXPECT_LT (text.indexOf ("postureData="), text.indexOf ("device="));
        EXPECT_TRUE (text.contains ("<POSTURENAME name=\"Point\"/>")) << text;

        // The set is taken before the delete so that what comes back from the file can be compared
        // with it, item by item and in order.
        const auto examples = classifier.getExamples();
        panel.deleteButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.getNumExamples() == 0; }));
        // With the first name blanked, "Fist" can only reappear below if loading restores the
        // names along with the examples.
        owner.tree.setProperty ("PostureName1", "", nullptr);

        prompts.answerMenu (3);
        prompts.answerChooser (file);
        press (panel, rightButton);
        // Has to be an ASSERT: the loop below indexes the loaded set by the size of the saved one,
        // 3 + 2 = 5, and would run past the end of a shorter set.
        ASSERT_EQ (classifier.getNumExamples(), 5);
        const auto loaded = classifier.getExamples();
        for (size_t i = 0; i < examples.size(); ++i)
        {
            EXPECT_EQ (loaded[i].label, examples[i].label);
            EXPECT_EQ (loaded[i].features, examples[i].features);
        }
        EXPECT_EQ (owner.tree["PostureName1"].toString(), "Fist");
        EXPECT_EQ (panel.postureButtons[0]->countLabel.getText(), "3");
        EXPECT_TRUE (prompts.messages().empty());

        // Another device type, and a file that is no XML at all: a message, nothing changes.
        FakeOwner tracker ("LeapMotionDevice");
        PostureClassifier other (numFeatures, &tracker);
        PosturePanelComponent otherPanel (other, 6, "Postures");
        prompts.answerMenu (3);
        prompts.answerChooser (file);
        press (otherPanel, rightButton);
        const auto broken = home / "broken.postures";
        broken.replaceWithText ("not a posture file");
        prompts.answerMenu (3);
        prompts.answerChooser (broken);
        press (panel, rightButton);

        // A saved file cut short inside a character reference.
        const auto cut = home / "cut.postures";
        // Everything from the device attribute onwards is replaced by an attribute value that ends
        // in an unfinished character reference, so the parser meets the end of the text in the
        // middle of an entity.
        cut.replaceWithText (text.upToFirstOccurrenceOf ("device=", false, false) + "device=\"&#x");
        prompts.answerMenu (3);
        prompts.answerChooser (cut);
        press (panel, rightButton);

        // A saved file cut inside its last closing tag.
        const auto truncated = home / "truncated.postures";
        // Trailing white space is trimmed first; otherwise the dropped character could be a line
        // end, and the file would still be complete. This way it is the final ">".
        truncated.replaceWithText (text.trimEnd().dropLastCharacters (1));
        prompts.answerMenu (3);
        prompts.answerChooser (truncated);
        press (panel, rightButton);

        const auto messages = prompts.messages();
        // Four refused loads give four messages in the order they were tried: the foreign device
        // first, then the three unreadable files. That is why the loop below compares unread[i]
        // with messages[i + 1].
        ASSERT_EQ (messages.size(), 4u);
        EXPECT_EQ (messages[0].title, "Load Posture Data");
        EXPECT_EQ (messages[0].text, "Could not load posture data as the data you are trying to load is for a different "
                                     "device, or is otherwise corrupted.");

        const juce::File unread[] = { broken, cut, truncated };
        for (size_t i = 0; i < std::size (unread); ++i)
        {
            EXPECT_TRUE (messages[i + 1].text.startsWith ("Could not load posture data as the file could not be loaded:\n\""
                                                          + unread[i].getFullPathName() + "\"\n\n"
                                                          "The text is not well-formed XML: ")) << messages[i + 1].text;
            EXPECT_TRUE (messages[i + 1].text.contains ("(line ")) << messages[i + 1].text;
        }
        // A refused load must leave the classifier as it was: the other device still has none, and
        // this one keeps the five examples from the successful load.
        EXPECT_EQ (other.getNumExamples(), 0);
        EXPECT_EQ (classifier.getNumExamples(), 5);
    }

    TEST_F (PosturePanelTest, APostureFileThatCannotBeWrittenIsReported)
    {
        ScriptedPrompts prompts;
        clickPosture (0);
        // A plain file takes the place of the parent folder, so neither the folder "x" nor the
        // file inside it can be created. This fails whatever rights the user running the tests
        // has.
        const auto blocked = (home / "no-such-folder").getChildFile ("x").getChildFile ("left.postures");
        (home / "no-such-folder").replaceWithText ("a file where a folder should be");

        prompts.answerMenu (2);
        prompts.answerChooser (blocked);
        press (panel, rightButton);
        const auto messages = prompts.messages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, "Save Posture Data");
        EXPECT_TRUE (messages[0].text.startsWith ("Could not save the posture data")) << messages[0].text;
    }

    TEST_F (PosturePanelTest, NinePosturesInThreeColumnsAndButtonColours)
    {
        EXPECT_EQ (panel.getPreferredWidth(), 360);
        panel.setSize (360, 200);
        // W = 340; bw = (340 - 15 + 5) / 3 = 110; rows from y 23 + 58, 40 apart.
        EXPECT_EQ (panel.postureButtons[0]->getBounds(), juce::Rectangle<int> (10, 81, 110, 30));
        // Columns are 110 + 5 apart, so the third starts at 10 + 2 * 115 = 240 and the fourth
        // button begins the next row at 81 + 40 = 121.
        EXPECT_EQ (panel.postureButtons[2]->getBounds(), juce::Rectangle<int> (240, 81, 110, 30));
        EXPECT_EQ (panel.postureButtons[3]->getBounds(), juce::Rectangle<int> (10, 121, 110, 30));
        // The small buttons are laid out from the right edge: 360 - 10 - 23 = 327 for train, and
        // undo sits two steps of 23 + 5 further left, at 327 - 56 = 271.
        EXPECT_EQ (panel.trainButton.getBounds(), juce::Rectangle<int> (327, 38, 23, 23));
        EXPECT_EQ (panel.undoButton.getBounds(), juce::Rectangle<int> (271, 38, 23, 23));

        FakeOwner hands ("LeapMotionDevice");
        PostureClassifier six (numFeatures, &hands);
        PosturePanelComponent sixPanel (six, 6, "Postures");
        EXPECT_EQ (sixPanel.getPreferredWidth(), 240);
        sixPanel.setSize (240, 200);
        // Six postures use two columns. The division is between integers: 215 / 2 = 107, which
        // puts the second button at 122 and sends the third to the next row.
        EXPECT_EQ (sixPanel.postureButtons[1]->getX(), 10 + (220 - 10 + 5) / 2 + 5);
        EXPECT_EQ (sixPanel.postureButtons[2]->getY(), 121);

        // Too narrow for its columns: no negative widths.
        panel.setSize (10, 200);
        // By the formula above, W would be 10 - 20 = -10 and bw (-10 - 15 + 5) / 3 = -6, so the
        // layout has to clamp the width at 0.
        EXPECT_EQ (panel.postureButtons[0]->getWidth(), 0);

        // Fills: current 42; with examples 41 / 40; without 29 / 37.
        clickPosture (1);
        auto& current = *panel.postureButtons[0];
        // The flag is set by hand, which shows the highlight without training or classifying
        // anything. Button 0 has no examples, button 1 has one, and button 2 has none and is not
        // current, which gives the three fills.
        current.isCurrent = true;
        for (int theme : { 0, 1 })
        {
            SCOPED_TRACE (theme);
            const auto lit = renderSnapshot (current, 100, 30, theme).getPixelAt (50, 2);
            const auto trained = renderSnapshot (*panel.postureButtons[1], 100, 30, theme).getPixelAt (50, 2);
            const auto empty = renderSnapshot (*panel.postureButtons[2], 100, 30, theme).getPixelAt (50, 2);
            EXPECT_EQ (argb (lit), argb (getThemeColour (42)));
            EXPECT_EQ (argb (trained), argb (getThemeColour (41, 40)));
            EXPECT_EQ (argb (empty), argb (getThemeColour (29, 37)));
        }
    }

    TEST_F (PosturePanelTest, RecognisedPostureLightsItsButtonAndFeedsTheTest)
    {
        clickPosture (0, 2);
        clickPosture (4, 2);
        panel.trainButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));

        hold (4);
        classifier.classifyCurrentFeatures();
        classifier.classifyCurrentFeatures();
        ASSERT_EQ (classifier.currentPosture.load(), 4);
        // The panel picks up the classifier's current posture by polling, so the button lights up
        // some time after classification and the loop has to run for it.
        EXPECT_TRUE (pumpUntil ([&] { return panel.postureButtons[4]->isCurrent; }));
        EXPECT_FALSE (panel.postureButtons[0]->isCurrent);

        // The test mode shows the test and takes what the panel polls.
        ScriptedPrompts prompts;
        prompts.answerMenu (1);
        press (panel, rightButton);
        EXPECT_EQ (panel.getMode(), 1);
        EXPECT_TRUE (panel.test.isVisible());
        EXPECT_FALSE (panel.postureButtons[0]->isVisible());
        panel.test.exitButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return panel.getMode() == 0; }));
        EXPECT_TRUE (panel.postureButtons[0]->isVisible());
    }

    TEST_F (PosturePanelTest, Snapshots)
    {
        for (int i = 0; i < 9; ++i)
            owner.tree.setProperty ("PostureName" + juce::String (i + 1), "Posture " + juce::String (i + 1), nullptr);
        // The pictures should show many states at once: trained postures with different counts,
        // one example added after the training so that the status line has text, a highlighted
        // button and several empty ones. Nothing is compared here; the images are only saved.
        clickPosture (0, 4);
        clickPosture (2, 7);
        panel.trainButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));
        clickPosture (5);
        panel.postureButtons[2]->isCurrent = true;

        for (int theme : { 0, 1 })
            saveSnapshot (renderSnapshot (panel, 360, 210, theme, 1.0f, getThemeColour (24, 32)),
                          theme == 1 ? "posture-panel-light" : "posture-panel-dark");

        panel.setMode (1);
        saveSnapshot (renderSnapshot (panel, 360, 210, 0, 1.0f, getThemeColour (32)), "posture-test-intro");
        panel.test.postureReceived (2);
        panel.test.setState (1);
        saveSnapshot (renderSnapshot (panel, 360, 210, 0, 1.0f, getThemeColour (32)), "posture-test-running");
    }

    //==============================================================================
    /** Scripted menus, and JUCE's own chooser for a file to open. */
    struct RealOpenChooser : ScriptedPrompts
    {
        juce::File chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern) override
        {
            // Blocks in the window's modal loop until it closes, so whatever is to act on the
            // chooser has to be scheduled before this call. Menus are still answered from the
            // script.
            return vorlet::FileChooserWindow::forRequest (vorlet::FileChooserWindow::Mode::openFile, title, start, pattern)->runModally();
        }
    };

    // A hand-over while a posture button's menu (JUCE's own) or the panel's "Load posture
    // data from file" chooser (JUCE's own) is open: the program deletes the device's panel
    // and classifier and checks the open prompts. The menu or chooser closes as cancelled by
    // itself, and nothing of the panel, its buttons or the classifier is touched after.
    TEST_F (PosturePanelTest, AMenuOrChooserOpenWhenAHandOverDeletesTheDeviceClosesAndTouchesNothing)
    {
        // Modal components that are already there are counted first, so that the steps below
        // recognise a window as the prompt only when it comes on top of these.
        const int before = juce::ModalComponentManager::getInstance()->getNumModalComponents();
        const auto saved = home / "left.postures";
        // Writes a proper posture file for the chooser case, so there would be something to pick
        // and load if the chooser wrongly stayed open. The scripted prompts go out of scope before
        // the cases install their own.
        clickPosture (0, 2);
        {
            ScriptedPrompts saving;
            saving.answerMenu (2);
            saving.answerChooser (saved);
            press (panel, rightButton);
            ASSERT_TRUE (saved.existsAsFile());
        }

        struct Case
        {
            const char* name;
            std::function<std::unique_ptr<vorlet::UserPrompts>()> prompts;   // null: JUCE's own
            std::function<void (PosturePanelComponent&)> ask;
        };
        const Case cases[] = {
            { "posture button menu", [] { return std::unique_ptr<vorlet::UserPrompts>(); },
                                     [] (PosturePanelComponent& p) { press (*p.postureButtons[0], rightButton); } },
            { "load chooser",        [] { auto r = std::make_unique<RealOpenChooser>(); r->answerMenu (3); return std::unique_ptr<vorlet::UserPrompts> (std::move (r)); },
                                     [] (PosturePanelComponent& p) { press (p, rightButton); } },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Built on the heap so that the three can be deleted in the middle of a call, in the
            // reverse of this order: the panel refers to the classifier and the classifier to the
            // owner.
            auto deviceOwner = std::make_unique<FakeOwner>();
            auto deviceClassifier = std::make_unique<PostureClassifier> (numFeatures, deviceOwner.get());
            auto devicePanel = std::make_unique<PosturePanelComponent> (*deviceClassifier, 9, "Postures");
            devicePanel->setSize (360, 210);

            auto prompts = c.prompts();
            vorlet::UserPrompts::setForTesting (prompts.get());
            // Declared after the prompts, so it runs before they are destroyed and the program is
            // not left pointing at a deleted object.
            ScopeExit restore ([] { vorlet::UserPrompts::setForTesting (nullptr); });

            // The steps must be set up before the prompt is asked for, because c.ask() does not
            // return until the prompt has closed. They run from inside its modal loop, while the
            // panel's own mouse handler is still on the call stack.
            vorlet::test::ModalSteps steps ({
                { "open", [before] { return vorlet::test::ModalSteps::frontWindowAbove (before) != nullptr; }, [&]
                          {
                              devicePanel.reset();
                              deviceClassifier.reset();
                              deviceOwner.reset();
                              vorlet::PromptScope::recheckOpenPrompts();
                          } },
                { "picked", {}, [] { vorlet::test::ModalSteps::pickIfStillOpen ("left.postures"); } },
            });
            c.ask (*devicePanel);
            EXPECT_TRUE (pumpUntil ([&] { return steps.finished() && vorlet::test::ModalSteps::frontWindowAbove (before) == nullptr; }))
                << steps.waitingFor();
            EXPECT_FALSE (steps.deadlinePassed()) << "it stayed open";
            // Shows that the deletion really happened during the call; without it the case could
            // pass with no prompt having opened.
            EXPECT_EQ (devicePanel, nullptr);
        }
    }

    //==============================================================================
    class RealPosturePanelTest : public RealPointer, public PosturePanelTest
    {
    protected:
        void clickAt (juce::Point<int> screen, const char* button)
        {
            // Real X events pass through the window system and JUCE's hit testing, which press()
            // skips, so this also notices a child that covers the spot. Button "1" is left and "3"
            // is right.
            moveTo (screen);
            xdotool ({ "click", button });
        }
    };

    // The menu with the real pointer: a right-click on the status line (which lies over the
    // background), the menu button, and a right-click on bare background all open it.
    TEST_F (RealPosturePanelTest, TheMenuOpensFromItsButtonAndARightClickAnywhere)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";

        clickPosture (0, 2);
        panel.trainButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return classifier.isTrained.load(); }));
        // One more example after training gives the status line a text, so the label under the
        // pointer is one with something in it.
        clickPosture (0);
        ASSERT_EQ (panel.statusLabel.getText(), "1 new example added...");

        panel.setBounds (40, 40, 360, 210);
        panel.addToDesktop (0);
        panel.setVisible (true);
        // Takes the panel off the desktop even when a failed ASSERT leaves the test early.
        ScopeExit hide ([&] { panel.removeFromDesktop(); });
        ASSERT_TRUE (pumpUntil ([&] { return panel.isShowing() && panel.getPeer() != nullptr; }));
        panel.toFront (true);
        pump (200);

        ScriptedPrompts prompts;
        const auto menus = [&] { return prompts.shownOfKind ("menu").size(); };

        // Answer 0 dismisses the menu without choosing anything, so the panel stays in training
        // mode for the next click.
        prompts.answerMenu (0);
        clickAt (onScreen (panel, panel.statusLabel.getBounds().getCentre()), "3");
        ASSERT_TRUE (pumpUntil ([&] { return menus() == 1; }, 5000)) << "the status line swallowed the click";
        EXPECT_TRUE (prompts.shownOfKind ("menu")[0].text.contains ("Start Posture Recognition Test"));

        prompts.answerMenu (0);
        // The third row of buttons ends at 161 + 30 = 191, so a point 8 above the bottom of a
        // panel 210 high, at 202, is clear of them.
        clickAt (onScreen (panel, { panel.getWidth() / 2, panel.getHeight() - 8 }), "3");
        ASSERT_TRUE (pumpUntil ([&] { return menus() == 2; }, 5000));

        ASSERT_TRUE (panel.menuButton.isShowing());
        prompts.answerMenu (1);
        clickAt (panel.menuButton.getScreenBounds().getCentre(), "1");
        ASSERT_TRUE (pumpUntil ([&] { return panel.getMode() == PosturePanelComponent::testMode; }, 5000));
        EXPECT_EQ (menus(), 3u);
        EXPECT_FALSE (panel.menuButton.isVisible());
        // Two examples before training and one after make 3; a higher count would mean that a
        // pointer click had landed on the button.
        EXPECT_EQ (classifier.getNumExamples (0), 3) << "no click reached a posture button";

        panel.test.exitButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return panel.getMode() == PosturePanelComponent::trainingMode; }));
        EXPECT_TRUE (panel.menuButton.isVisible());
    }
}
