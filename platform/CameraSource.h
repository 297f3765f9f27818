#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlet
{

/** A camera of the computer, for still pictures: the list of cameras, opening one by
    its index in that list, one still picture per request and a live viewer.

    The Linux backend reads Video4Linux devices (/dev/video*) that deliver YUYV or MJPEG
    frames; tests install a provider of their own. Message thread: every call, and the
    picture callbacks, which arrive there later (never from inside takeStillPicture).
*/
class CameraSource
{
public:
    virtual ~CameraSource() = default;

    /** Asks for a still picture; `onPicture` gets it on the message thread (an invalid
        image when the camera delivered none in time). Nothing is called after the
        source is destroyed. */
    virtual void takeStillPicture (std::function<void (const juce::Image&)> onPicture) = 0;

    /** A component showing the camera's picture, refreshed while it is showing. */
    virtual std::unique_ptr<juce::Component> createViewerComponent() = 0;

    //==============================================================================
    /** The names of the cameras, in index order. */
    static juce::StringArray getAvailableDevices();

    /** Opens the camera with this index; null with `error` set when it cannot. */
    static std::unique_ptr<CameraSource> openDevice (int index, juce::String& error);

    /** What lists and opens cameras; tests install their own (null restores the system's). */
    class Provider
    {
    public:
        virtual ~Provider() = default;
        virtual juce::StringArray getAvailableDevices() = 0;
        virtual std::unique_ptr<CameraSource> openDevice (int index, juce::String& error) = 0;
    };

    static void setProviderForTesting (Provider* provider);
};

/** Camera permission: the desktop asks no permission on Linux, so this does nothing. */
void requestCameraAccessIfUndetermined();

/** A packed YUYV (YUV 4:2:2) frame as an RGB picture (BT.601, studio range). */
juce::Image convertYuyvFrame (const std::uint8_t* data, int width, int height, int bytesPerLine);

//==============================================================================
/** The texts of the QR codes in a picture, in the detector's order; a code whose
    content is not text (binary data) gives an empty text. */
std::vector<juce::String> detectQRCodes (const juce::Image& picture);

} // namespace vorlet
