#pragma once

#include "devices/Device.h"
#include "devices/drivers/LeapMotionAPI.h"
#include "gloves/posture/PostureClassifier.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** Property names of a Leap Motion's device node. */
namespace LeapMotionIds
{
    inline const juce::Identifier postureTrainingSet { "PostureTrainingSet" };
    inline const juce::Identifier handToUse          { "HandToUse" };
    constexpr int numPostures = 6;
    juce::Identifier postureName (int index);   // "PostureName1" for 0

    enum HandChoice { nearest = 1, left = 2, right = 3 };
}

/** A Leap Motion hand tracker ("LeapMotionDevice"). It registers with the process-wide
    LeapMotionAPI and, on its polling thread, turns one chosen hand of every tracking frame
    into 45 inputs (finger bends, orientation, palm tilt, position and regions, pinch and
    grab, drum hits and swipes, six trained postures, tracking), and keeps the latest pair
    of camera images for the inspector.

    Threads: the polling thread is the only producer of input values; the hand choice and
    tracking flag are atomics; tree changes and image reading happen on the message thread.
*/
class LeapMotion : public Device,
                   public PostureClassifierOwner,
                   public LeapMotionAPI::Listener
{
public:
    static constexpr int numFeatures = 14;

    explicit LeapMotion (const juce::ValueTree& deviceTree);
    ~LeapMotion() override;

    static void registerDeviceKind();

    //==============================================================================
    /** The latest pair of camera images: a writer (the polling thread) that never waits,
        readers (message thread) serialised by a mutex that never see a pair being written. */
    class CameraImageStore
    {
    public:
        struct Slot
        {
            int width = 0, height = 0;
            std::vector<uint8_t> pixels[2];   // left, right; width * height grey values
        };

        /** The writer's staging slot (polling thread only). */
        Slot staging;

        /** Copies the staging slot into the slot readers do not hold and marks it new. */
        void publish();

        /** Calls fn (slot) with the latest published pair, under the readers' mutex. */
        template <typename Fn>
        void read (Fn&& fn)
        {
            std::lock_guard<std::mutex> l (readerLock);
            fn (slots[(size_t) takeSlot()]);
        }

        std::atomic<uint32_t> state { 0 };

    private:
        int takeSlot();

        std::array<Slot, 2> slots;
        std::mutex readerLock;
    };

    /** The latest image of a camera (0 left, 1 right) as an opaque grey ARGB image; an
        invalid image before the first pair. Message thread. */
    juce::Image getCameraImage (int camera);

    /** False when the link to the tracker can never bring camera images (its public
        WebSocket protocol has none). Any thread. */
    bool camerasAvailable() const;

    CameraImageStore& getImageStore() noexcept       { return imageStore; }
    PostureClassifier& getPostureClassifier() noexcept { return classifier; }

    //==============================================================================
    // LeapMotionAPI::Listener (polling thread)
    void trackingFrameReceived (const vorlet::leap::LEAP_TRACKING_EVENT& frame) override;
    void imageReceived (const vorlet::leap::LEAP_IMAGE_EVENT& images) override;

    /** The 14 bend values (0.25 straight .. 0.75 bent 90 degrees or more) of a hand. */
    static std::array<float, numFeatures> computeFingerBends (const vorlet::leap::LEAP_HAND& hand);

    /** The bend value of the joint between a and c at b. */
    static float bendAt (const vorlet::leap::LEAP_VECTOR& a, const vorlet::leap::LEAP_VECTOR& b,
                         const vorlet::leap::LEAP_VECTOR& c);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    char getHandLetter() override;
    juce::String getIconName() override                     { return "leap-motion"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override {}
    void loadPresetSettings (const juce::ValueTree& presetDeviceNode) override;

    juce::ValueTree getDeviceState() override                { return valueTree; }
    void postureTrainingDataChanged (PostureClassifier&, const juce::String& text) override;
    juce::Value getPostureNameValue (PostureClassifier&, int index) override;

private:
    void createLeapMotionInputs (const juce::StringArray& postureNames);
    void fire (int gesture, float component, const juce::Identifier& id);

    PostureClassifier classifier { numFeatures, this };
    std::atomic<int> tracking { 0 };
    std::array<uint8_t, 6> fired {};
    std::atomic<int> handChoice { LeapMotionIds::nearest };
    int lastFrontToBackRegion = -1, lastLeftToRightRegion = -1;
    CameraImageStore imageStore;
    std::array<juce::Image, 2> cachedImages;

    JUCE_DECLARE_NON_COPYABLE (LeapMotion)
};
