/*
 * Runs light animations over a pixel layout on a thread of its own and sends each frame to the
 * board as one OSC message per branch. Mode changes are queued as commands; the loop in
 * Animator::run executes them, steps the current animation, sends the frame and then waits for a
 * period derived from that animation's update rate. Commands therefore run between steps and never
 * meet a half-drawn layout. Animations write colour and brightness into the pixels, and
 * computeFrame combines these with the animation and branch brightness. The animation colour is
 * one value shared by the whole process.
 */
#include "devices/drivers/KelmarAnimator.h"

#include "devices/drivers/Tavo.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace Kelmar
{

namespace
{
    // Packed ARGB, opaque white at first. Being atomic, it can be set on one thread while another
    // paints with it.
    std::atomic<juce::uint32> sharedColour { 0xffffffffu };

    void setAllBrightness (PixelLayout& layout, float brightness)
    {
        layout.forEachPixel ([brightness] (Pixel& p) { p.brightness = brightness; });
    }

    // Copies the three colour channels; alpha is dropped and the pixel's brightness stays as it
    // was.
    void setColourOf (Pixel& p, juce::Colour c)
    {
        p.red = c.getRed();
        p.green = c.getGreen();
        p.blue = c.getBlue();
    }
}

juce::Colour getSharedColour() noexcept           { return juce::Colour (sharedColour.load()); }
void setSharedColour (juce::Colour c) noexcept    { sharedColour = c.getARGB(); }

//==============================================================================
void Animation::setBrightness (float value)
{
    // Non-finite input means dark, and 1.5 is limited to 1.
    brightness = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

void Animation::setRateAtLeastOne (float value)
{
    // A non-finite rate keeps the previous one, while 0.2 is raised to 1.
    if (std::isfinite (value))
        updateRate = std::max (value, 1.0f);
}

void Animation::applySharedColour (PixelLayout& layout, juce::Colour colour)
{
    // Stored before painting, because paintSharedColour reads the colour back from the shared
    // value. Animations started later pick it up too.
    setSharedColour (colour);
    paintSharedColour (layout);
}

void Animation::paintSharedColour (PixelLayout& layout)
{
    const auto colour = getSharedColour();
    layout.forEachPixel ([colour] (Pixel& p) { setColourOf (p, colour); });
}

void AnimationOff::step (PixelLayout& layout)
{
    setAllBrightness (layout, 0.0f);
}

void AnimationSolidColour::start (PixelLayout& layout)
{
    setAllBrightness (layout, 1.0f);
    paintSharedColour (layout);
}

void AnimationBlink::step (PixelLayout& layout)
{
    // Each step shows one half of the blink, so a full on and off cycle takes two steps.
    setAllBrightness (layout, on ? 1.0f : 0.0f);
    on = ! on;
}

void AnimationBlinkRandom::step (PixelLayout& layout)
{
    for (auto& group : layout.getGrouping (pixelMode))
    {
        const long r = ::random();

        // Two groups in three go dark on average. The remaining third is split by a second draw:
        // half of it lights up and the other half keeps its brightness, giving odds of 4/6 off,
        // 1/6 on and 1/6 unchanged.
        if (r % 3 != 0)
        {
            for (auto* p : group->pixels)
                p->brightness = 0.0f;
        }
        else if ((::random() & 1) != 0)
        {
            for (auto* p : group->pixels)
                p->brightness = 1.0f;
        }
    }
}

void AnimationRipple::start (PixelLayout& layout)
{
    const auto colour = getSharedColour();
    layout.forEachPixel ([colour] (Pixel& p) { setColourOf (p, colour); p.brightness = 0.0f; });

    // The window's tail runs from black towards full brightness.
    const auto window = copyWrappedRange (layout.getGrouping (pixelMode), 0, width);
    for (size_t i = 0; i < window.size(); ++i)
    {
        // This equals i / width: for a width of 4 the shades are 0, 0.25, 0.5 and 0.75. It changes
        // the pixel's colour, while its brightness stays 0 until step raises it.
        const float shade = (float) ((int) i * 255) / (float) width / 255.0f;
        const auto shaded = colour.withBrightness (shade);
        for (auto* p : window[i]->pixels)
            setColourOf (*p, shaded);
    }

    position = 0;
}

void AnimationRipple::step (PixelLayout& layout)
{
    const auto& grouping = layout.getGrouping (pixelMode);
    const float fade = (float) fadeStep / 255.0f;

    // The whole layout fades first and the window then gains twice that amount, so a lit pixel in
    // the window rises by one fade per step. With a fade of 0.2, a dark pixel goes through about
    // 0.4, 0.6 and 0.8 to 1.
    for (auto& group : grouping)
        for (auto* p : group->pixels)
            p->brightness = std::max (0.0f, p->brightness - fade);

    for (auto& group : copyWrappedRange (grouping, position, width))
        for (auto* p : group->pixels)
            p->brightness = std::min (1.0f, p->brightness + 2.0f * fade);

    const int numGroups = (int) grouping.size();
    // The grouping can have fewer groups than at the previous step, so an old position may lie
    // past its end.
    if (position >= numGroups)
        position = 0;

    // Without groups, the index and the modulo by numGroups below would be invalid.
    if (numGroups == 0)
        return;

    for (auto* p : grouping[(size_t) position]->pixels)
        if (p->brightness == 1.0f)
        {
            position = (position + 1) % numGroups;
            break;
        }
}

// Holds one phase in whole degrees per pixel group; a negative count gives none. Random phases
// start between 0 and 359, so the groups fade out of step with each other.
AnimationFade::AnimationFade (int numPhases, bool randomPhases)
    : phases ((size_t) std::max (0, numPhases), 0.0f), randomFlag (randomPhases)
{
    // At one degree per step, a cycle takes 360 steps of 10 ms, about 3.6 seconds.
    updateRate = 100.0f;

    if (randomFlag)
        for (auto& phase : phases)
            phase = (float) (::random() % 360);
}

void AnimationFade::start (PixelLayout& layout)
{
    // The phases are not reset, so a restarted fade continues from where it stopped.
    setAllBrightness (layout, 1.0f);
    paintSharedColour (layout);
}

void AnimationFade::step (PixelLayout& layout)
{
    const auto& grouping = layout.getGrouping (pixelMode);

    // Groups beyond the number of phases are not touched and keep the brightness they had.
    for (size_t i = 0; i < grouping.size() && i < phases.size(); ++i)
    {
        // Phase 359 wraps to 0.
        phases[i] = (float) (((int) std::trunc (phases[i] + 1.0f)) % 360);
        // A sine moved into 0 to 1: phase 0 gives 0.5, 90 gives 1 and 270 gives 0.
        const auto level = (float) (0.5 + 0.5 * std::sin ((double) phases[i] / 360.0 * 2.0 * 3.141592653589793));

        for (auto* p : grouping[i]->pixels)
            p->brightness = level;
    }
}

//==============================================================================
Animator::Animator (Tavo* boardToUse)
    : juce::Thread ("Kelmar"),
      board (boardToUse)
{
    // The keys are the mode numbers taken by setMode. Key 1 must remain the dark animation,
    // because run() ends with it.
    animations[1] = std::make_shared<AnimationOff>();
    animations[0] = std::make_shared<AnimationSolidColour>();
    animations[2] = std::make_shared<AnimationBlink>();
    animations[3] = std::make_shared<AnimationBlinkRandom>();
    animations[4] = std::make_shared<AnimationRipple>();
    animations[5] = std::make_shared<AnimationFade> (layout.pixelCount, false);
    animations[6] = std::make_shared<AnimationFade> (layout.pixelCount, true);

    current = animations[0];
    current->start (layout);

    // Needs keys 0 to 6 to be filled, since a missing one would be dereferenced as null. The index
    // of a name equals its mode number.
    for (int key = 0; key < 7; ++key)
        animationNames.add (animations[key]->getName());

    branchBrightness.fill (1.0f);
    // Comes last because run() uses the members set above as soon as the thread starts.
    startThread (juce::Thread::Priority::normal);
}

Animator::~Animator()
{
    // The loop's sleep ends at the exit request, so the thread leaves through the
    // path that sends the dark frame; it is waited for, never killed.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void Animator::setMode (int key)
{
    // Takes effect when the loop next empties the queue, not at once. A key without an animation
    // then changes nothing.
    push ([this, key] { makeCurrent (key); });
}

bool Animator::push (std::function<void()> command)
{
    return commands.push (std::move (command));
}

std::shared_ptr<Animation> Animator::getAnimation (int key) const
{
    // Looks up with find because operator[] would insert an empty entry for an unknown key.
    auto it = animations.find (key);
    return it != animations.end() ? it->second : nullptr;
}

void Animator::makeCurrent (int key)
{
    if (auto animation = getAnimation (key))
    {
        current = animation;
        // Animation objects are reused, so a brightness set during an earlier use is put back to
        // full.
        current->setBrightness (1.0f);
        current->start (layout);
    }
}

void Animator::setBranchBrightness (int branch, float value)
{
    // An unknown branch is ignored, and a non-finite value makes the branch dark.
    if (branch >= 0 && branch < numBranches)
        branchBrightness[(size_t) branch] = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

void Animator::runQueuedCommands()
{
    while (commands.callNext()) {}
}

// Produces three bytes per pixel, red, green and blue, in branch order.
std::array<juce::MemoryBlock, numBranches> Animator::computeFrame (const PixelLayout& layout, float animationBrightness,
                                                                   const std::array<float, numBranches>& branchBrightness)
{
    std::array<juce::MemoryBlock, numBranches> frame;

    for (int b = 0; b < numBranches; ++b)
    {
        const auto& branch = layout.branches[(size_t) b];
        auto& bytes = frame[(size_t) b];
        bytes.setSize (branch.size() * 3, true);
        auto* out = static_cast<uint8_t*> (bytes.getData());
        const float factor = animationBrightness * branchBrightness[(size_t) b];

        for (auto& pixel : branch)
            for (auto c : { pixel.red, pixel.green, pixel.blue })
            {
                // Both scalings round down: 255 at pixel brightness 0.5 gives 127, and a factor of
                // 0.5 then gives 63. The mask has no effect while pixel brightness is within 0 to
                // 1.
                const int c1 = ((int) std::trunc ((float) c * pixel.brightness)) & 0xff;
                *out++ = (uint8_t) juce::jlimit (0, 255, (int) std::trunc ((float) c1 * factor));
            }
    }

    return frame;
}

void Animator::sendFrame()
{
    // Without a connected board the frame is dropped, but the loop keeps stepping, so the
    // animation has moved on when the board returns.
    if (board == nullptr || ! board->isConnected() || current == nullptr)
        return;

    const auto frame = computeFrame (layout, current->brightness, branchBrightness);

    for (int b = 0; b < numBranches; ++b)
    {
        // Branches count from 0 here and from 1 in the address, so branch 0 goes to
        // /outputs/rgb/1.
        juce::OSCMessage message ("/outputs/rgb/" + juce::String (b + 1));
        message.addBlob (frame[(size_t) b]);
        board->send (message);
    }
}

void Animator::run()
{
    while (! threadShouldExit())
    {
        if (current == nullptr)
        {
            wait (500);
            continue;
        }

        // Commands run before the step, so a new mode already shows in this frame.
        runQueuedCommands();
        current->step (layout);
        sendFrame();

        const float rate = std::isfinite (current->updateRate) ? std::max (1.0f, current->updateRate) : 1.0f;
        // A rate of 30 gives 33 ms. Rates above 1000 would truncate to 0 and make the loop spin,
        // hence the minimum of 1 ms.
        const int periodMs = std::max (1, (int) std::trunc (1000.0f / rate));
        wait (periodMs);
    }

    // The garment is left dark.
    current = animations[1];
    // This last frame still uses the board pointer, so the board must outlive the animator's
    // destructor, which waits for this thread.
    current->step (layout);
    sendFrame();
}

} // namespace Kelmar
