/*
 * Turns the commands the base class sends to a glove into short text lines, kept in call order, so
 * a test can compare the whole list at once. Calls can come from a device or data thread while the
 * test thread reads, so the list is touched only under one mutex. A test usually clears the list,
 * triggers something and then compares a copy.
 */
#pragma once

#include "gloves/Glove.h"

#include <mutex>
#include <vector>

namespace vorlet::test
{

/** A glove generation for tests: records every call the glove base makes to it. */
class FakeGlove : public Glove
{
public:
    static constexpr const char* typeName = "FakeGlove";

    explicit FakeGlove (juce::ValueTree tree, int generation = 1)
        : Glove (tree, typeName, "Fake Glove", generation, { { 14, "Confirm" }, { 3, "Buzz" } })
    {
        // Virtual calls made from here reach the overrides below, which they would not do from the
        // base constructor. The mutex and the list are already built at this point.
        setValueTree (tree);
    }

    void refreshGloveFromTree() override                                   { record ("refreshGloveFromTree"); }
    void gloveTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { record ("changed " + p.toString()); }
    void connect (bool automatic) override                                 { record (automatic ? "connect auto" : "connect"); }
    void disconnect() override                                             { record ("disconnect"); }
    void setForwards() override                                            { record ("setForwards"); }
    int getDefaultVibrationPattern() override                              { return 14; }
    void triggerVibrationMotor (int pattern) override                      { record ("vibrate " + juce::String (pattern)); }
    // Ignores its argument and records nothing; the reference is to the public member, so a test
    // can change what is reported.
    GloveInfo& getDeviceVersions (bool) override                           { return info; }
    void updateLedColour (juce::Colour c) override                         { record ("led " + c.toDisplayString (true)); }
    void rampLedColour (juce::Colour c, float s) override                  { record ("ramp " + c.toDisplayString (true) + " " + juce::String (s)); }
    void flashLedColour (juce::Colour c, float r) override                 { record ("flash " + c.toDisplayString (true) + " " + juce::String (r)); }
    void blinkLedColour (juce::Colour c, float s) override                 { record ("blink " + c.toDisplayString (true) + " " + juce::String (s)); }

    // Hands out a copy made under the lock, so the result stays stable while other threads go on
    // recording.
    juce::StringArray getCalls() const     { std::lock_guard<std::mutex> l (lock); return calls; }
    void clearCalls()                      { std::lock_guard<std::mutex> l (lock); calls.clear(); }

    GloveInfo info;

private:
    void record (const juce::String& call)  { std::lock_guard<std::mutex> l (lock); calls.add (call); }

    mutable std::mutex lock;
    juce::StringArray calls;
};

} // namespace vorlet::test
