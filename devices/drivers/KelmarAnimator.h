#pragma once

#include "devices/drivers/KelmarPixelLayout.h"
#include "model/LockFreeCallbackFifo.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

class Tavo;

namespace Kelmar
{
    /** The colour that every colour-taking animation of every garment uses: opaque white
        at program start. Atomic, because each garment's animator reads and writes it on
        its own thread. */
    juce::Colour getSharedColour() noexcept;
    void setSharedColour (juce::Colour colour) noexcept;

    /** One LED animation over the layout's pixels, grouped by its pixel mode. Used on the
        animator's thread only. */
    class Animation
    {
    public:
        virtual ~Animation() = default;

        virtual void start (PixelLayout& layout) = 0;
        virtual void step (PixelLayout& layout) = 0;
        virtual juce::String getName() const = 0;
        virtual void setColour (PixelLayout&, juce::Colour) {}
        virtual void setUpdateRate (float) {}

        /** Clamped to [0, 1]; a value that is not finite counts as 0. */
        virtual void setBrightness (float value);

        float updateRate = 1.0f;   // frames per second
        float brightness = 1.0f;
        int pixelMode = 0;

    protected:
        /** Stores the shared colour and gives it to every pixel, brightness untouched. */
        static void applySharedColour (PixelLayout& layout, juce::Colour colour);
        static void paintSharedColour (PixelLayout& layout);

        /** rate := max(value, 1); a value that is not finite is ignored. */
        void setRateAtLeastOne (float value);
    };

    class AnimationOff : public Animation
    {
    public:
        AnimationOff()                                  { updateRate = 1.0f; }
        void start (PixelLayout& layout) override       { step (layout); }
        void step (PixelLayout& layout) override;
        juce::String getName() const override           { return "Off"; }
    };

    class AnimationSolidColour : public Animation
    {
    public:
        AnimationSolidColour()                          { updateRate = 20.0f; }
        void start (PixelLayout& layout) override;
        void step (PixelLayout& layout) override        { paintSharedColour (layout); }
        juce::String getName() const override           { return "Solid Colour"; }
        void setColour (PixelLayout& layout, juce::Colour c) override { applySharedColour (layout, c); }
    };

    class AnimationBlink : public AnimationSolidColour
    {
    public:
        AnimationBlink()                                { updateRate = 2.0f; }
        void step (PixelLayout& layout) override;
        juce::String getName() const override           { return "Blink"; }
        void setUpdateRate (float value) override       { setRateAtLeastOne (value); }

        bool on = false;
    };

    class AnimationBlinkRandom : public AnimationSolidColour
    {
    public:
        AnimationBlinkRandom()                          { updateRate = 20.0f; }
        void step (PixelLayout& layout) override;
        juce::String getName() const override           { return "Blink Random"; }
        void setUpdateRate (float value) override       { setRateAtLeastOne (value); }
    };

    class AnimationRipple : public Animation
    {
    public:
        AnimationRipple()                               { updateRate = 20.0f; }
        void start (PixelLayout& layout) override;
        void step (PixelLayout& layout) override;
        juce::String getName() const override           { return "Ripple"; }
        void setColour (PixelLayout& layout, juce::Colour c) override { applySharedColour (layout, c); }
        void setUpdateRate (float value) override       { setRateAtLeastOne (value); }

        int fadeStep = 40, width = 4, position = 0;
    };

    class AnimationFade : public Animation
    {
    public:
        AnimationFade (int numPhases, bool randomPhases);
        void start (PixelLayout& layout) override;
        void step (PixelLayout& layout) override;
        juce::String getName() const override           { return randomFlag ? "Fade Random" : "Fade"; }
        void setColour (PixelLayout& layout, juce::Colour c) override { applySharedColour (layout, c); }
        void setUpdateRate (float value) override       { setRateAtLeastOne (value); }

        std::vector<float> phases;
        bool randomFlag;
    };

    //==============================================================================
    /** The thread that lights the garment: in a loop it runs the queued commands, steps
        the current animation, sends the frame to the board (eight "/outputs/rgb/N"
        messages, one blob of red, green, blue bytes per strip) and sleeps for one period
        of the animation's rate. On leaving the loop it switches to "Off" and sends one
        last, dark frame.

        Threads: everything but push() and setMode() runs on the animator's thread; those
        two queue a callback from any thread (pushes are serialised). The sleep ends at
        once when the thread is asked to stop, so the dark frame always goes out and the
        thread is never killed.
    */
    class Animator : public juce::Thread
    {
    public:
        /** Builds the layout and the seven animations, starts "Solid Colour" and the
            thread. `board` may be null (frames are then dropped). */
        explicit Animator (Tavo* board);
        ~Animator() override;

        /** Queues: the animation of that key becomes current at brightness 1 and starts;
            other keys change nothing. */
        void setMode (int key);

        /** Queues a command for the animator's thread; false when the queue was full. */
        bool push (std::function<void()> command);

        const juce::StringArray& getAnimationNames() const noexcept   { return animationNames; }
        const juce::StringArray& getPixelModeNames() const noexcept   { return pixelModeNames; }

        //==============================================================================
        // Animator thread only (or a test while the thread is stopped).

        PixelLayout& getLayout() noexcept                              { return layout; }
        std::shared_ptr<Animation> getCurrent() const                  { return current; }
        std::shared_ptr<Animation> getAnimation (int key) const;
        void makeCurrent (int key);

        /** Per-branch multiplier, index = branch. */
        std::array<float, numBranches> branchBrightness;
        void setBranchBrightness (int branch, float value);

        /** The eight strips' bytes for the current pixels: c1 = low 8 bits of
            trunc(c x pixel brightness), then trunc(c1 x animation brightness x branch
            brightness). */
        static std::array<juce::MemoryBlock, numBranches> computeFrame (const PixelLayout& layout, float animationBrightness,
                                                                        const std::array<float, numBranches>& branchBrightness);

        /** Sends the current frame when the board is connected. */
        void sendFrame();

        /** Runs every queued command (those queued meanwhile too). */
        void runQueuedCommands();

        static constexpr int commandQueueSize = 4096;

    private:
        void run() override;

        Tavo* const board;
        std::shared_ptr<Animation> current;
        PixelLayout layout;
        std::unordered_map<int, std::shared_ptr<Animation>> animations;
        LockFreeCallbackFifo<commandQueueSize> commands;
        juce::StringArray animationNames;
        const juce::StringArray pixelModeNames { "All Pixels", "Rows", "Columns", "Rows Reversed", "Columns Reversed" };

        JUCE_DECLARE_NON_COPYABLE (Animator)
    };
}
