/*
 * Turns the tracking frames of a Leap Motion into the input values of one device, and its camera
 * images into JUCE images. The constructor builds the inputs and then joins LeapMotionAPI, whose
 * polling thread calls trackingFrameReceived() and imageReceived(). A frame is reduced to one
 * hand, whose palm, velocity and joints are scaled to inputs; the joint bends also go through the
 * classifier to give a posture. Images pass through a staging slot into a two-slot store that
 * getCameraImage() reads on the message thread. Settings live in the value tree, and the hand
 * choice reaches the polling thread as an atomic.
 */
#include "devices/drivers/LeapMotion.h"
#include "devices/DeviceTileMakers.h"

#include "devices/DeviceFactory.h"

#include <cmath>
#include <cstring>

using namespace vorlet::leap;

// Clamps the index, so -1 gives PostureName1 and 9 gives PostureName6 instead of reading outside
// the array.
juce::Identifier LeapMotionIds::postureName (int index)
{
    static const std::array<juce::Identifier, numPostures> names { "PostureName1", "PostureName2", "PostureName3",
                                                                   "PostureName4", "PostureName5", "PostureName6" };
    return names[(size_t) juce::jlimit (0, numPostures - 1, index)];
}

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    // Palm speeds in the unit of the frame's velocity: above the first a gesture fires, and from
    // the second on its value is 1.
    constexpr float gestureThreshold = 300.0f, gestureFullScale = 500.0f;
    constexpr uint32_t maxImagePixels = 4096u * 4096u;

    struct Ids
    {
        std::array<juce::Identifier, 14> flex { "Thumb1", "Thumb2", "Index1", "Index2", "Index3", "Middle1", "Middle2", "Middle3",
                                                "Ring1", "Ring2", "Ring3", "Little1", "Little2", "Little3" };
        juce::Identifier pitch { "Pitch" }, roll { "Roll" }, yaw { "Yaw" };
        juce::Identifier height { "HeightPosition" }, frontToBack { "FrontToBackPosition" }, leftToRight { "LeftToRightPosition" };
        juce::Identifier palmDown { "PalmDown" }, palmLeft { "PalmLeft" }, palmRight { "PalmRight" };
        // In the order of the fired flags.
        std::array<juce::Identifier, 6> gestures { "DrumHitUp", "DrumHitDown", "SwipeLeftGesture", "SwipeRightGesture",
                                                   "SwipeForwardsGesture", "SwipeBackwardsGesture" };
        juce::Identifier pinch { "Pinch" }, grab { "Grab" };
        std::array<juce::Identifier, 6> postures { "Posture1", "Posture2", "Posture3", "Posture4", "Posture5", "Posture6" };
        juce::Identifier postureState { "PostureState" };
        juce::Identifier regionFront { "RegionFront" }, regionMiddle { "RegionMiddle" }, regionBack { "RegionBack" };
        juce::Identifier regionLeft { "RegionLeft" }, regionCentre { "RegionCentre" }, regionRight { "RegionRight" };
        juce::Identifier isTracking { "IsTrackingHand" };
    };

    // The identifiers are built at the first call and then shared, so frames reuse ready-made ones
    // and nothing depends on the order in which source files initialise their globals.
    const Ids& ids()
    {
        static const Ids i;
        return i;
    }

    // These values index both the fired flags and Ids::gestures, so the two arrays and this list
    // have to change together.
    enum Gesture { drumUp = 0, drumDown, swipeLeft, swipeRight, swipeForwards, swipeBackwards };

    const juce::StringArray& defaultPostureNames()
    {
        static const juce::StringArray names { "Fist", "Open Hand", "One Finger Point", "Pinch", "Posture 5", "Posture 6" };
        return names;
    }

    bool finite (const LEAP_VECTOR& v)  { return std::isfinite (v.x) && std::isfinite (v.y) && std::isfinite (v.z); }
}

//==============================================================================
void LeapMotion::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<LeapMotion> (DeviceTypes::leapMotion);
}

LeapMotion::LeapMotion (const juce::ValueTree& deviceTree)
    : Device (DeviceTypes::leapMotion, "Leap Motion")
{
    registerProperty (LeapMotionIds::postureTrainingSet, juce::String());
    registerProperty (LeapMotionIds::handToUse, (int) LeapMotionIds::nearest);
    for (int i = 0; i < LeapMotionIds::numPostures; ++i)
        registerProperty (LeapMotionIds::postureName (i), defaultPostureNames()[i]);

    // The inputs have to exist before the device is listed with the API, because the polling
    // thread may deliver a frame as soon as it is.
    createLeapMotionInputs (defaultPostureNames());

    if (auto* api = LeapMotionAPI::getInstance())
        api->addListener (this);

    setValueTree (deviceTree);
}

// Looks the API up without creating it, so destroying a device does not open a connection. Leaving
// the listener list has to happen in this body, as the classifier and image store that the
// callbacks use are destroyed right after it.
LeapMotion::~LeapMotion()
{
    // Once this returns no callback of the polling thread runs on this device.
    if (auto* api = LeapMotionAPI::getInstanceWithoutCreating())
        api->removeListener (this);
}

// Adds the 45 inputs in named sets. A set's index is the position of the name just added, so each
// set has to be added before its inputs.
void LeapMotion::createLeapMotionInputs (const juce::StringArray& postureNames)
{
    auto& i = ids();
    auto addSet = [this] (const juce::String& name) { inputSetNames.add (name); return inputSetNames.size() - 1; };

    int set = addSet ("Flex");
    // Has to keep the order of Ids::flex and computeFingerBends(): the three are matched by
    // position alone, two joints for the thumb, then three for each other finger.
    static const char* const flexNames[] = { "Thumb 1", "Thumb 2", "Index 1", "Index 2", "Index 3", "Middle 1", "Middle 2",
                                             "Middle 3", "Ring 1", "Ring 2", "Ring 3", "Little 1", "Little 2", "Little 3" };
    for (size_t n = 0; n < i.flex.size(); ++n)
        addInput (i.flex[n], flexNames[n], InputKind::movement, set);

    set = addSet ("Orientation");
    addInput (i.pitch, {}, InputKind::movement, set);
    addInput (i.roll, {}, InputKind::movement, set);
    addInput (i.yaw, {}, InputKind::movement, set);

    set = addSet ("Hand Position");
    addInput (i.height, "Height", InputKind::movement, set);
    addInput (i.frontToBack, "Front-to-Back", InputKind::movement, set);
    addInput (i.leftToRight, "Left-to-Right", InputKind::movement, set);

    set = addSet ("Hand Tilt");
    addInput (i.palmDown, "Palm Down", InputKind::qualifier, set);
    addInput (i.palmLeft, "Palm Left", InputKind::qualifier, set);
    addInput (i.palmRight, "Palm Right", InputKind::qualifier, set);

    set = addSet ("Drum Hits");
    addInput (i.gestures[drumUp], "Drum Hit Up", InputKind::event, set);
    addInput (i.gestures[drumDown], "Drum Hit Down", InputKind::event, set);

    set = addSet ("Gestures");
    addInput (i.gestures[swipeLeft], "Swipe Left", InputKind::event, set);
    addInput (i.gestures[swipeRight], "Swipe Right", InputKind::event, set);
    addInput (i.gestures[swipeForwards], "Swipe Forwards", InputKind::event, set);
    addInput (i.gestures[swipeBackwards], "Swipe Backwards", InputKind::event, set);
    addInput (i.pinch, "Pinch Amount", InputKind::movement, set);
    addInput (i.grab, "Grab", InputKind::qualifier, set);

    set = addSet ("Posture");
    for (size_t n = 0; n < i.postures.size(); ++n)
        addInput (i.postures[n], postureNames[(int) n], InputKind::qualifier, set);

    // Carries the classifier's number itself, while the six inputs above show it as on and off.
    addInput (i.postureState, "Posture State");

    set = addSet ("Regions");
    addInput (i.regionFront, "Front", InputKind::qualifier, set);
    addInput (i.regionMiddle, "Middle", InputKind::qualifier, set);
    addInput (i.regionBack, "Back", InputKind::qualifier, set);
    addInput (i.regionLeft, "Left", InputKind::qualifier, set);
    addInput (i.regionCentre, "Centre", InputKind::qualifier, set);
    addInput (i.regionRight, "Right", InputKind::qualifier, set);

    set = addSet ("Tracking");
    addInput (i.isTracking, "Is Tracking Hand", InputKind::qualifier, set);
}

//==============================================================================
void LeapMotion::refreshFromTree()
{
    classifier.loadTrainingData (valueTree[LeapMotionIds::postureTrainingSet].toString());
    // The frame code reads this atomic and not the tree, which belongs to the message thread.
    handChoice = (int) valueTree[LeapMotionIds::handToUse];

    for (int n = 0; n < LeapMotionIds::numPostures; ++n)
    {
        const int index = getInputIndex (ids().postures[(size_t) n]);
        if (index >= 0)
            inputs[index]->displayName = valueTree[LeapMotionIds::postureName (n)].toString();
    }
}

// Follows single edits of the device's own node; trees compare by identity, so a change in a child
// node stops at the check below. The training text has no branch here, so what
// postureTrainingDataChanged() stores is not loaded back into the classifier.
void LeapMotion::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Device::valueTreePropertyChanged (tree, property);
    if (tree != valueTree)
        return;

    if (property == LeapMotionIds::handToUse)
    {
        handChoice = (int) tree[property];
        return;
    }

    for (int n = 0; n < LeapMotionIds::numPostures; ++n)
        if (property == LeapMotionIds::postureName (n))
        {
            const int index = getInputIndex (ids().postures[(size_t) n]);
            if (index >= 0)
                inputs[index]->displayName = tree[property].toString();
        }
}

// Takes the posture names and the training text from the preset but leaves the hand choice alone.
// A name the preset lacks comes as an empty value and replaces the old one.
void LeapMotion::loadPresetSettings (const juce::ValueTree& preset)
{
    for (int n = 0; n < LeapMotionIds::numPostures; ++n)
        valueTree.setProperty (LeapMotionIds::postureName (n), preset[LeapMotionIds::postureName (n)], nullptr);
    valueTree.setProperty (LeapMotionIds::postureTrainingSet, preset[LeapMotionIds::postureTrainingSet], nullptr);
    // Needed for the training text, which valueTreePropertyChanged() does not load into the
    // classifier.
    refreshFromTree();
}

char LeapMotion::getHandLetter()
{
    const int choice = handChoice.load();
    return choice == LeapMotionIds::left ? 'L' : choice == LeapMotionIds::right ? 'R' : ' ';
}

DeviceComponent* LeapMotion::createDeviceComponent()
{
    // The tile comes from the device panels, which sit above the devices.
    return DeviceTileMakers::make (*this);
}

void LeapMotion::postureTrainingDataChanged (PostureClassifier&, const juce::String& text)
{
    valueTree.setProperty (LeapMotionIds::postureTrainingSet, text, nullptr);
}

// The Value is bound to the tree property, so an edit made through it arrives in
// valueTreePropertyChanged() and renames the input.
juce::Value LeapMotion::getPostureNameValue (PostureClassifier&, int index)
{
    return valueTree.getPropertyAsValue (LeapMotionIds::postureName (index), nullptr);
}

//==============================================================================
float LeapMotion::bendAt (const LEAP_VECTOR& a, const LEAP_VECTOR& b, const LEAP_VECTOR& c)
{
    // Both vectors start at b, so they point in opposite directions (180 degrees) at a straight
    // joint and draw together as it bends.
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = b.x - c.x, vy = b.y - c.y, vz = b.z - c.z;
    const double lengths = std::sqrt (ux * ux + uy * uy + uz * uz) * std::sqrt (vx * vx + vy * vy + vz * vz);

    // Stays 0 when two joints coincide and a length is zero; the formula below then gives 0.75.
    double angle = 0.0;
    if (lengths > 0.0)
    {
        const double q = (ux * vx + uy * vy + uz * vz) / lengths;
        if (std::abs (q) <= 1.0)
            angle = std::acos (q);
    }

    // An angle of 180 degrees gives t = 0 and a bend of 0.25, 135 degrees t = 0.5 and 0.5, 90
    // degrees t = 1 and 0.75. Sharper bends are capped: 45 degrees gives t = 1.5 and still 0.75.
    const double t = 2.0 - 2.0 * angle / pi;
    const double bend = t >= 0.0 ? 0.25 + 0.5 * std::min (1.0, t) : 0.25;
    return std::isnan (bend) ? 0.25f : (float) bend;
}

std::array<float, LeapMotion::numFeatures> LeapMotion::computeFingerBends (const LEAP_HAND& hand)
{
    std::array<float, numFeatures> f {};
    size_t n = 0;

    for (int d = 0; d < 5; ++d)
    {
        const auto& bones = hand.digits[d].bones;
        // Four bones make a chain of five joints: the start of the first bone, then the end of
        // each.
        const LEAP_VECTOR j[5] = { bones[0].prev_joint, bones[0].next_joint, bones[1].next_joint,
                                   bones[2].next_joint, bones[3].next_joint };

        // A bend needs a joint on either side, so k ends at 3. The thumb starts one joint later,
        // which makes 2 + 4 * 3 = 14 values and fills f exactly.
        for (int k = (d == 0 ? 2 : 1); k <= 3; ++k)
            f[n++] = bendAt (j[k - 1], j[k], j[k + 1]);
    }
    return f;
}

// Sends one value per movement instead of one per frame. A speed of 400 sends 0.8 and sets the
// flag; 450 in the next frame sends nothing; a later call with 300 or less clears the flag, and
// only then can the gesture fire again.
void LeapMotion::fire (int gesture, float size, const juce::Identifier& id)
{
    auto& flag = fired[(size_t) gesture];
    if (size > gestureThreshold && flag == 0)
    {
        setInputValue (id, juce::jmin (1.0f, size / gestureFullScale));
        flag = 1;
    }
    else if (size <= gestureThreshold && flag != 0)
    {
        flag = 0;
    }
}

// Without a matching hand only the tracking input is updated, so the others are not set again
// until a hand is back.
void LeapMotion::trackingFrameReceived (const LEAP_TRACKING_EVENT& frame)
{
    auto& i = ids();

    // 1. The hand.
    const LEAP_HAND* hand = nullptr;
    if (frame.nHands > 0 && frame.pHands != nullptr)
    {
        // Read once, so a change on the message thread cannot switch hands halfway through the
        // list. Nearest takes the first hand listed without comparing distances, left and right
        // the first of their type; any other number matches no hand.
        const int choice = handChoice.load();
        for (uint32_t n = 0; n < frame.nHands && hand == nullptr; ++n)
        {
            const auto& h = frame.pHands[n];
            if (choice == LeapMotionIds::nearest
                || (choice == LeapMotionIds::left && h.type == eLeapHandType_Left)
                || (choice == LeapMotionIds::right && h.type == eLeapHandType_Right))
                hand = &h;
        }
    }

    // 2. Tracking.
    const int tracked = hand != nullptr ? 1 : 0;
    // exchange() returns the previous state, so the input is set only when tracking starts or
    // ends.
    if (tracking.exchange (tracked) != tracked)
        setInputValue (i.isTracking, tracked);
    if (hand == nullptr)
        return;

    // 3. Orientation.
    auto q = hand->palm.orientation;
    // The angle formulas hold only for a unit quaternion. One of zero length turns into NaN here
    // through 0 / 0.
    const double length = std::sqrt ((double) q.x * q.x + (double) q.y * q.y + (double) q.z * q.z + (double) q.w * q.w);
    const double X = q.x / length, Y = q.y / length, Z = q.z / length, W = q.w / length;
    const double a1 = std::atan2 (2.0 * (Y * Z - W * X), 2.0 * Z * Z + 2.0 * W * W - 1.0);
    const double h = 2.0 * (X * Z + W * Y);
    // This is asin (h) written with atan, so a2 runs from -90 to 90 degrees.
    const double a2 = std::atan (h / std::sqrt (1.0 - h * h));
    const double a3 = std::atan2 (2.0 * (X * Y - Z * W), 2.0 * X * X + 2.0 * W * W - 1.0);

    // The angles are scaled to 0 .. 1 with 0.5 for the unrotated hand; pitch and roll spread 360
    // degrees over the range, yaw 180. Roll works out as 0.5 + a3 / (2 pi), so 90 degrees gives
    // 0.75, one of the limits of the palm tilt below.
    const float pitch = 1.0f - (float) (a1 / (2.0 * pi) + 0.5);
    const float roll = 1.0f - (float) (0.5 - a3 / (2.0 * pi));
    const float yaw = 1.0f - (float) (a2 / pi + 0.5);

    // A quaternion the service got wrong (zero length, not a number) moves nothing.
    if (std::isfinite (pitch))  setInputValue (i.pitch, pitch);
    if (std::isfinite (roll))   setInputValue (i.roll, roll);
    if (std::isfinite (yaw))    setInputValue (i.yaw, yaw);

    // 4. Palm tilt (a roll that is not a number reads as palm down).
    setInputValue (i.palmDown, (roll > 0.75f || roll < 0.25f) ? 0 : 1);
    // Exactly one of the three tilt inputs is 1; the limits 0.25 and 0.75 themselves still count
    // as palm down.
    setInputValue (i.palmLeft, roll > 0.75f ? 1 : 0);
    setInputValue (i.palmRight, roll < 0.25f ? 1 : 0);

    // 5. Position, 6. regions.
    const auto& p = hand->palm.position;
    // Also protects the casts to int below, which are undefined for NaN.
    if (finite (p))
    {
        // Maps z from 200 to -200 onto 0 .. 1, so a smaller z lies further to the front: p.z = 100
        // gives 1 - 0.75 = 0.25.
        const float frontToBack = 1.0f - juce::jlimit (0.0f, 1.0f, (p.z + 200.0f) / 400.0f);
        const float leftToRight = juce::jlimit (0.0f, 1.0f, (p.x + 200.0f) / 400.0f);
        setInputValue (i.height, juce::jlimit (0.0f, 1.0f, p.y / 500.0f));
        setInputValue (i.frontToBack, frontToBack);
        setInputValue (i.leftToRight, leftToRight);

        // Splits the range into thirds 0, 1 and 2. A value of 0.25 gives floor (0.75) = 0, the
        // back; the full value 1 would give 3 and is held at 2.
        const int fb = juce::jmin (2, (int) std::floor (3.0f * frontToBack));
        // The last region starts at -1, which no position yields, so the first one sets all three
        // inputs; after that only a change does. The value outlives a lost hand.
        if (fb != lastFrontToBackRegion)
        {
            setInputValue (i.regionFront, fb == 2 ? 1 : 0);
            setInputValue (i.regionMiddle, fb == 1 ? 1 : 0);
            setInputValue (i.regionBack, fb == 0 ? 1 : 0);
            lastFrontToBackRegion = fb;
        }

        // With p.x = 0 the position is 0.5, and floor (1.5) = 1 is the centre.
        const int lr = juce::jmin (2, (int) std::floor (3.0f * leftToRight));
        if (lr != lastLeftToRightRegion)
        {
            setInputValue (i.regionLeft, lr == 0 ? 1 : 0);
            setInputValue (i.regionCentre, lr == 1 ? 1 : 0);
            setInputValue (i.regionRight, lr == 2 ? 1 : 0);
            lastLeftToRightRegion = lr;
        }
    }

    // 7. Pinch and grab.
    if (std::isfinite (hand->pinch_strength))
        setInputValue (i.pinch, hand->pinch_strength);
    // A strength that is not a number fails the comparison and reads as no grab.
    setInputValue (i.grab, hand->grab_strength >= 0.75f ? 1 : 0);

    // 8. Drum hits and swipes.
    const auto& v = hand->palm.velocity;
    // Each axis calls only the gesture of its current direction, with the sign removed. The flag
    // of the opposite gesture stays as it was, and a speed of zero calls neither.
    if (v.y > 0.0f)       fire (drumUp, v.y, i.gestures[drumUp]);
    else if (v.y < 0.0f)  fire (drumDown, -v.y, i.gestures[drumDown]);
    if (v.x > 0.0f)       fire (swipeRight, v.x, i.gestures[swipeRight]);
    else if (v.x < 0.0f)  fire (swipeLeft, -v.x, i.gestures[swipeLeft]);
    if (v.z > 0.0f)       fire (swipeBackwards, v.z, i.gestures[swipeBackwards]);
    else if (v.z < 0.0f)  fire (swipeForwards, -v.z, i.gestures[swipeForwards]);

    // 9. Finger bends, 10. posture.
    const auto bends = computeFingerBends (*hand);
    // Has to come before the classify call, which takes no features of its own.
    classifier.setCurrentFeatures (bends.data(), (int) bends.size());
    const int posture = classifier.classifyCurrentFeatures();
    // A result of -2 leaves the posture inputs as they were. Any other sets all six, at most one
    // of them to 1; a number outside 0 .. 5 switches them all off and still goes out as the
    // posture state.
    if (posture != -2)
    {
        for (int n = 0; n < LeapMotionIds::numPostures; ++n)
            setInputValue (i.postures[(size_t) n], posture == n ? 1 : 0);
        setInputValue (i.postureState, posture);
    }

    // 11. Flex: 0 straight, 1 bent by 90 degrees or more.
    for (size_t n = 0; n < bends.size(); ++n)
        setInputValue (i.flex[n], (bends[n] - 0.25f) * 2.0f);
}

//==============================================================================
void LeapMotion::imageReceived (const LEAP_IMAGE_EVENT& event)
{
    // Staging keeps its contents between events, so a camera skipped below goes out again with its
    // previous picture.
    auto& staging = imageStore.staging;

    for (int camera = 0; camera < 2; ++camera)
    {
        const auto& image = event.image[camera];
        const auto w = image.properties.width, h = image.properties.height;

        // Sizes come from the service: nothing outside one 4096 x 4096 grey picture is copied.
        if (image.properties.bpp != 1 || image.data == nullptr || w == 0 || h == 0
            || w > 4096 || h > 4096 || (uint64_t) w * h > maxImagePixels)
            continue;

        auto& pixels = staging.pixels[camera];
        const size_t size = (size_t) w * h;
        // Both cameras share one width and height, so the second may find them already matching;
        // the check of its own vector's size still makes it resize before the copy.
        if ((int) w != staging.width || (int) h != staging.height || pixels.size() != size)
        {
            staging.width = (int) w;
            staging.height = (int) h;
            pixels.resize (size);
        }
        std::memcpy (pixels.data(), static_cast<const uint8_t*> (image.data) + image.offset, size);
    }

    imageStore.publish();
}

// In state, bit 0 is the slot the writer fills, bit 1 says it is copying, and bit 2 that the slot
// holds an unread pair. The first publish takes state through 0, 2 and 4 and fills slot 0. If
// nobody reads, the next one fills slot 0 again, so only the latest pair is kept.
void LeapMotion::CameraImageStore::publish()
{
    uint32_t s = state.load (std::memory_order_relaxed);
    // Fails only spuriously or when a reader has just swapped the slots; s then holds the new
    // state for the next try. Acquire pairs with the reader's swap, so reading of the slot it gave
    // back is over before the slot is overwritten.
    while (! state.compare_exchange_weak (s, s | 2u, std::memory_order_acquire, std::memory_order_relaxed))
    {}

    auto& slot = slots[(size_t) (s & 1u)];
    slot.width = staging.width;
    slot.height = staging.height;
    slot.pixels[0].assign (staging.pixels[0].begin(), staging.pixels[0].end());
    slot.pixels[1].assign (staging.pixels[1].begin(), staging.pixels[1].end());

    // A plain store is enough, as no reader can change state while bit 1 is set. Release makes the
    // copied pixels visible to the reader that takes the slot.
    state.store ((s & 1u) | 4u, std::memory_order_release);
}

// Swaps the slots when an unread pair is waiting: from state 4 it stores 1, which sends the writer
// to slot 1, and returns slot 0. The caller has to hold the readers' lock, since only one slot is
// set aside for reading.
int LeapMotion::CameraImageStore::takeSlot()
{
    uint32_t s = state.load (std::memory_order_acquire);
    // Nothing new, so the reader stays on the slot the writer does not use. Before the first
    // publish that is slot 1, still empty.
    if ((s & 4u) == 0)
        return (int) (~s & 1u);

    for (;;)
    {
        // With bit 1 masked out of the expected value, the exchange cannot succeed during a copy.
        uint32_t expected = s & ~2u;
        if (state.compare_exchange_weak (expected, ~s & 1u, std::memory_order_acq_rel, std::memory_order_acquire))
            return (int) (s & 1u);
        s = expected;   // the writer is copying: try again once it is done
    }
}

// Does not create the API just to ask, so the answer is also false while there is none.
bool LeapMotion::camerasAvailable() const
{
    auto* api = LeapMotionAPI::getInstanceWithoutCreating();
    return api != nullptr && api->carriesImages();
}

// Converts the picture anew with each call. Copies of a juce::Image share their pixels, so an
// image returned earlier shows the new content too, unless the size changed and the cache was
// replaced.
juce::Image LeapMotion::getCameraImage (int camera)
{
    if (camera != 0 && camera != 1)
        return {};

    auto& cached = cachedImages[(size_t) camera];
    bool valid = false;

    // The conversion stays inside read(), whose lock keeps another reader from handing this slot
    // back to the writer.
    imageStore.read ([&] (const CameraImageStore::Slot& slot)
    {
        const auto& pixels = slot.pixels[camera];
        // Turns away the empty slot from before the first pair, and a camera whose vector does not
        // fit the shared width and height and would be read past its end.
        if (slot.width <= 0 || slot.height <= 0 || pixels.size() != (size_t) slot.width * (size_t) slot.height)
            return;

        if (! cached.isValid() || cached.getWidth() != slot.width || cached.getHeight() != slot.height)
            cached = juce::Image (juce::Image::ARGB, slot.width, slot.height, false);

        juce::Image::BitmapData bitmap (cached, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < slot.height; ++y)
            for (int x = 0; x < slot.width; ++x)
            {
                const auto g = pixels[(size_t) (y * slot.width + x)];
                bitmap.setPixelColour (x, y, juce::Colour (g, g, g));
            }
        valid = true;
    });

    return valid ? cached : juce::Image();
}
