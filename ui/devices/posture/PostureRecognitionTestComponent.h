#pragma once

#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

class PostureClassifier;

/** Measures how well a trained posture set is recognised: it prompts the user with 30
    shuffled cycles of the device's postures (never the same posture twice in a row);
    for each prompt the user makes the posture and presses "Store" (or space), and the
    prompt is compared with the posture last recognised. At the end it shows the score
    and offers a text log of the run whose first line is the SHA-256 of the rest.

    It lives in the posture panel, which feeds it the recognised postures every 100 ms
    and sets the action of "Exit Test". Message thread only.
*/
class PostureRecognitionTestComponent : public juce::Component
{
public:
    PostureRecognitionTestComponent (PostureClassifier& classifier, int numPostures);
    ~PostureRecognitionTestComponent() override;

    enum State { introduction = 0, running = 1, finished = 2 };

    /** Shows that state's controls; entering 0 draws a new sequence, 1 starts a run,
        2 shows the score. */
    void setState (int newState);
    int getState() const noexcept                          { return state; }

    /** A recognised posture from the panel; numbers outside 0..n-1 and repeats of the
        last one are ignored. */
    void postureReceived (int posture);

    /** What "Store" and the space key do while running. */
    void storeTrial();

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The name of posture `index`, as the device names it. */
    juce::String getPostureName (int index) const;

    /** Test hooks: the clock (milliseconds since 1970) and a fixed seed for the shuffles
        (takes effect at the next sequence). */
    std::function<juce::int64()> clock;
    void setRandomSeed (std::uint32_t seed)                { random.seed (seed); }

    const std::vector<int>& getSequence() const noexcept   { return sequence; }
    const juce::String& getLog() const noexcept            { return log; }
    int getTrialIndex() const noexcept                     { return trialIndex; }
    int getTrialCount() const noexcept                     { return trialCount; }
    int getCorrectCount() const noexcept                   { return correctCount; }
    float getScore() const noexcept                        { return score; }

    /** The name the results file is offered under: the test and the local time the
        run started ("Posture Recognition Test 2026-03-14 15.09.txt"). */
    juce::String getLogFileName() const;

    /** The log with CR LF line ends, as the results file holds it. */
    static juce::String toFileText (const juce::String& logText);

    BoldLabel promptLabel;
    RegularLabel counterLabel;
    BoldLabel resultsLabel;
    juce::TextEditor instructions;
    juce::TextButton storeButton { "Store" };
    juce::TextButton exitButton { "Exit Test" };
    juce::TextButton beginButton { "Begin" };
    juce::TextButton saveButton { "Save Results File" };

    static const char* const instructionText;

private:
    struct Received { int posture; juce::int64 time; };

    juce::int64 now() const;
    void buildSequence();
    void showPrompt();
    void finishRun();
    void saveResults();
    void applyInstructionColours();

    PostureClassifier* classifier;
    const int numPostures;
    int trialIndex = 0;
    int lastReceived = -1;
    const int trialCount;
    int correctCount = 0;
    std::vector<int> sequence;
    std::map<juce::String, int> errors;
    int state = introduction;
    juce::String log;
    juce::int64 startTime = 0;
    float score = 0.0f;
    std::vector<Received> received;
    std::mt19937 random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostureRecognitionTestComponent)
};
