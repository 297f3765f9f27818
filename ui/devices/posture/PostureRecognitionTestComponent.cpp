/*
 * Runs a recognition test in three states: the introduction, the prompts and the result.
 * setState() controls which parts show and prepares each state; entering the introduction builds
 * the random sequence that the next run uses. While running, postureReceived() keeps the latest
 * posture, and storeTrial(), called by button or spacebar, compares it with the prompted one and
 * moves on. After the last trial finishRun() sets the score and builds the log with a SHA-256
 * digest before the result is shown. What the exit button does is set by the owner.
 */
#include "ui/devices/posture/PostureRecognitionTestComponent.h"

#include "gloves/posture/PostureClassifier.h"
#include "model/ApplicationHooks.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>

const char* const PostureRecognitionTestComponent::instructionText =
    "When you click 'Begin', you will be given a sequence of postures to make. "
    "Make the posture with your glove and click 'Store' or press spacebar.";

namespace
{
    // Each posture is prompted once per cycle, so 8 postures make 240 trials.
    constexpr int cycles = 30;

    juce::String twoDecimals (double v)   { return juce::String (v, 2); }
}

PostureRecognitionTestComponent::PostureRecognitionTestComponent (PostureClassifier& c, int n)
    : classifier (&c),
      numPostures (juce::jmax (0, n)),
      trialCount (cycles * juce::jmax (0, n)),
      random (std::random_device {}())
{
    promptLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    promptLabel.setJustificationType (juce::Justification::centred);
    counterLabel.setJustificationType (juce::Justification::centred);
    resultsLabel.setFont (promptLabel.getFont());
    resultsLabel.setJustificationType (juce::Justification::centred);

    instructions.setMultiLine (true, true);
    instructions.setReadOnly (true);
    instructions.setCaretVisible (false);
    instructions.setFont (juce::Font (12.0f));
    instructions.setJustification (juce::Justification::centred);
    instructions.setText (instructionText, false);

    for (juce::Component* c2 : { (juce::Component*) &promptLabel, (juce::Component*) &counterLabel,
                                 (juce::Component*) &resultsLabel, (juce::Component*) &instructions,
                                 (juce::Component*) &storeButton, (juce::Component*) &exitButton,
                                 (juce::Component*) &beginButton, (juce::Component*) &saveButton })
        addChildComponent (c2);

    beginButton.onClick = [this] { setState (running); };
    storeButton.onClick = [this] { storeTrial(); };
    saveButton.onClick = [this] { saveResults(); };

    setWantsKeyboardFocus (true);
    applyInstructionColours();
    setState (introduction);
}

PostureRecognitionTestComponent::~PostureRecognitionTestComponent() = default;

void PostureRecognitionTestComponent::applyInstructionColours()
{
    // Text straight on the panel, in the theme's text colour like the labels'.
    const auto text = getLookAndFeel().findColour (juce::Label::textColourId);
    instructions.setColour (juce::TextEditor::textColourId, text);
    instructions.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    instructions.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    instructions.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // setColour() affects only text entered later, so the text already there is recoloured too.
    instructions.applyColourToAllText (text);
}

void PostureRecognitionTestComponent::lookAndFeelChanged()
{
    applyInstructionColours();
}

juce::int64 PostureRecognitionTestComponent::now() const
{
    // A clock, if one is set, replaces the system time for everything the test measures.
    return clock ? clock() : juce::Time::currentTimeMillis();
}

juce::String PostureRecognitionTestComponent::getPostureName (int index) const
{
    if (auto* owner = classifier->getOwner())
        return owner->getPostureNameValue (*classifier, index).toString();
    return "Posture " + juce::String (index + 1);
}

//==============================================================================
void PostureRecognitionTestComponent::buildSequence()
{
    // Each cycle holds every posture once, so a repeat could only arise where two cycles meet.
    sequence.clear();
    sequence.reserve ((size_t) trialCount);

    std::vector<int> cycle ((size_t) numPostures);
    for (int c = 0; c < cycles && numPostures > 0; ++c)
    {
        for (int i = 0; i < numPostures; ++i)
            cycle[(size_t) i] = i;

        // Fisher-Yates; with a single posture no order avoids a repeat, so the rule
        // only holds from two postures up.
        auto shuffle = [&]
        {
            for (int i = numPostures - 1; i > 0; --i)
            {
                std::uniform_int_distribution<int> pick (0, i);
                std::swap (cycle[(size_t) i], cycle[(size_t) pick (random)]);
            }
        };

        shuffle();
        // Shuffles again until the cycle starts with another posture than the last one ended with.
        // With 2 postures and a last cycle of { 0, 1 }, { 1, 0 } is rejected and { 0, 1 } kept, so
        // the two alternate through the whole test.
        if (numPostures >= 2)
            while (! sequence.empty() && cycle.front() == sequence.back())
                shuffle();

        sequence.insert (sequence.end(), cycle.begin(), cycle.end());
    }
}

void PostureRecognitionTestComponent::showPrompt()
{
    promptLabel.setText (trialIndex < (int) sequence.size() ? getPostureName (sequence[(size_t) trialIndex]) : juce::String(),
                         juce::dontSendNotification);
    counterLabel.setText (juce::String (trialIndex) + " / " + juce::String (trialCount), juce::dontSendNotification);
}

void PostureRecognitionTestComponent::setState (int newState)
{
    state = newState;

    instructions.setVisible (state == introduction);
    beginButton.setVisible (state == introduction);
    promptLabel.setVisible (state == running);
    counterLabel.setVisible (state == running);
    storeButton.setVisible (state == running);
    resultsLabel.setVisible (state == finished);
    saveButton.setVisible (state == finished);
    exitButton.setVisible (state == introduction || state == running);

    // Without a posture there is nothing to prompt.
    beginButton.setEnabled (numPostures > 0);

    if (state == introduction)
    {
        // Built here and not at the start of the run, which reads the sequence unchanged.
        buildSequence();
        trialIndex = 0;
        correctCount = 0;
        showPrompt();
        log.clear();
        errors.clear();
        received.clear();
    }
    else if (state == running)
    {
        trialIndex = 0;
        correctCount = 0;
        showPrompt();
        log.clear();
        errors.clear();
        received.clear();
        startTime = now();
    }
    else if (state == finished)
    {
        // finishRun() must have set the score before this state is entered.
        resultsLabel.setText (twoDecimals (score) + "%", juce::dontSendNotification);
    }

    // The layout depends on the state, and no size has changed to bring it about.
    resized();
}

void PostureRecognitionTestComponent::postureReceived (int posture)
{
    // The panel's timer sends the same posture again and again; only changes pass. Readings of 2,
    // 2, -1, 2 log a single entry, since -1 is dropped and the last 2 equals the posture kept.
    if (posture < 0 || posture >= numPostures || posture == lastReceived)
        return;

    // Kept in every state, so a posture held since before the run started can be stored.
    lastReceived = posture;
    if (state == running)
        received.push_back ({ posture, now() });
}

void PostureRecognitionTestComponent::storeTrial()
{
    if (state != running || trialIndex >= (int) sequence.size())
        return;

    // A value of -1 means that nothing has come in, as postureReceived() keeps no negative value.
    if (lastReceived == -1)
    {
        vorlet::UserPrompts::get().showMessageAsync ("No Postures Received",
            "You are storing posture data but we are not receiving anything, please check your glove is "
            "recognising postures and try again.");
        // triggerClick() posts the click, so the owner's handler runs after this method has
        // returned.
        exitButton.triggerClick();
        return;
    }

    const int expected = sequence[(size_t) trialIndex];
    // Mistakes are counted by pair of expected and recognised name. A wrong answer uses up its
    // trial like a right one; the prompt is not repeated.
    if (lastReceived == expected)
        ++correctCount;
    else
        ++errors[getPostureName (expected) + " recognised as " + getPostureName (lastReceived)];

    ++trialIndex;
    if (trialIndex >= trialCount)
        finishRun();
    else
        showPrompt();
}

bool PostureRecognitionTestComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey)
        return false;

    // With a modifier the key is passed on; plain space is consumed in every state, even where it
    // stores nothing.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (state == running)
        storeTrial();
    return true;
}

//==============================================================================
void PostureRecognitionTestComponent::finishRun()
{
    const auto end = now();

    juce::String body;
    body << "\n" << "-*- POSTURE RECOGNITION ERRORS -*-\n" << "\n";
    for (auto& [key, count] : errors)
        body << key << " (" << count << ")\n";
    body << "\n" << "-*- ALL POSTURES RECOGNISED DURING TEST -*-\n" << "\n";
    for (auto& r : received)
        body << juce::Time (r.time).toString (false, true, true, false) << " - "
             << (r.posture < numPostures ? getPostureName (r.posture) : juce::String ("NULL POSTURE")) << "\n";
    body << "--END--";

    // 228 correct from 240 give 95.00%. The check avoids a division by zero without postures.
    score = trialCount > 0 ? (float) correctCount / (float) trialCount * 100.0f : 0.0f;

    // Milliseconds to minutes: 600000 ms are 10 minutes, and 250 posture changes in them give a
    // rate of 25.
    const double minutes = (double) (end - startTime) / 1000.0 / 60.0;
    // A clock that stood still (or stepped back) gives no rate rather than a division by zero.
    const double rate = minutes > 0.0 ? (double) received.size() / minutes : 0.0;

    juce::String header;
    header << "-------\n"
           << "START TIME: " << juce::Time (startTime).toString (true, true, false, false) << "\n"
           << "END TIME: " << juce::Time (end).toString (true, true, false, false) << "\n"
           << "DURATION: " << twoDecimals (minutes) << " minutes\n\n"
           << "SCORE: " << twoDecimals (score) << "%\n"
           << correctCount << " correct from " << trialCount << " tests\n\n"
           << "POSTURE CHANGES PER MINUTE: " << twoDecimals (rate) << "\n\n";

    const auto text = header + body;
    // The pointer refers to memory held by text, which must stay alive and unchanged while it is
    // used.
    const auto utf8 = text.toRawUTF8();
    // The digest covers the UTF-8 bytes of header and body with plain "\n" line ends, without the
    // terminating zero. It stands on the log's first line, with an empty line after it.
    const juce::SHA256 digest (utf8, std::strlen (utf8));
    log = digest.toHexString().toLowerCase() + "\n\n" + text;

    setState (finished);
}

juce::String PostureRecognitionTestComponent::getLogFileName() const
{
    // Local time without ":" or "/", which some file systems refuse.
    return "Posture Recognition Test " + juce::Time (startTime).formatted ("%Y-%m-%d %H.%M") + ".txt";
}

juce::String PostureRecognitionTestComponent::toFileText (const juce::String& logText)
{
    // The log must hold plain "\n" only, or a "\r" would be doubled. To compare a saved file with
    // its digest, take off the first two lines and turn "\r\n" back into "\n".
    return logText.replace ("\n", "\r\n");
}

void PostureRecognitionTestComponent::saveResults()
{
    // The log is this test's: a removal or a load while the chooser is open may delete
    // it, and then nothing here is touched, not even the exit button.
    const auto scope = ShownProject::promptScope (ShownProject::Part::project, this);
    const auto file = scope.chooseFileToSave ("Save Test Log File",
                                              ApplicationHooks::getChooserStartFolder ("*.txt").getChildFile (getLogFileName()),
                                              "*.txt");
    if (! scope.holds())
        return;

    auto& prompts = vorlet::UserPrompts::get();
    if (file != juce::File())
    {
        ApplicationHooks::rememberChosenFile ("*.txt", file);
        // toFileText() has already set the line ends, and the null argument leaves them alone.
        const bool written = (file.existsAsFile() || file.create().wasOk())
                             && file.replaceWithText (toFileText (log), false, false, nullptr);
        if (! written)
            prompts.showMessageAsync ("Save Test Log File",
                                      "Could not save the test log to \"" + file.getFullPathName() + "\".");
    }

    // The test also closes when the chooser was cancelled; the panel's handler then returns to the
    // introduction, which clears the log.
    exitButton.triggerClick();
}

//==============================================================================
void PostureRecognitionTestComponent::resized()
{
    // There is a margin of 20 all round and a button row of up to 20 at the bottom. At 360 x 177:
    // e = 320, c = 137, b = 20 and rowY = 137.
    const int w = getWidth(), h = getHeight();
    const int e = juce::jmax (0, w - 40);
    const int c = juce::jmax (0, h - 40);
    const int b = juce::jmin (c, 20);
    const int rowY = 20 + c - b;

    auto placeButtons = [&] (juce::Button& right)
    {
        // The right button takes its width first and the exit button gets what remains: at e = 320
        // both are 100 wide, at e = 150 they get 100 and 50.
        const int rightWidth = juce::jmin (e, 100);
        right.setBounds (20 + e - rightWidth, rowY, rightWidth, b);
        exitButton.setBounds (20, rowY, juce::jmin (e - rightWidth, 100), b);
    };

    if (state == introduction)
    {
        instructions.setBounds (20, 20, e, c - b);
        placeButtons (beginButton);
    }
    else if (state == running)
    {
        const int counterHeight = juce::jmin (c - b, 20);
        counterLabel.setBounds (20, 20, e, counterHeight);
        promptLabel.setBounds (20, 20 + counterHeight, e, c - b - counterHeight);
        placeButtons (storeButton);
    }
    else
    {
        resultsLabel.setBounds (20, 20, e, c - b);
        // Centred, as the exit button is hidden in this state: with e = 320 it starts at 20 + 90 =
        // 110 and ends at 250 of 360.
        saveButton.setBounds (20 + (e - 140) / 2, rowY, 140, b);
    }
}
