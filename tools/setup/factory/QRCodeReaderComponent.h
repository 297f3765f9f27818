#pragma once

#include "platform/CameraSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Reads one QR code through a camera: a camera chooser, a "Reset" button and the live
    picture. While it holds no text it takes a still picture every 500 ms and looks for
    QR codes in it; the first text found is held (picture-taking pauses) and handed to
    onCodeRead. Reset empties the text and scanning resumes.

    A code whose content is not text gives an empty text, which is ignored: scanning
    goes on. Message thread only; pictures that arrive after a code was read, or after
    the reader is gone, are dropped.
*/
class QRCodeReaderComponent : public juce::Component,
                              private juce::Timer
{
public:
    static constexpr int pictureIntervalMs = 500;

    QRCodeReaderComponent();
    ~QRCodeReaderComponent() override;

    std::function<void (juce::String)> onCodeRead;
    std::function<void()> onReset;

    /** Asks the open camera for a still picture. */
    void takeSnapshot();

    /** What the picture callback does: looks for codes and holds the first text. */
    void pictureTaken (const juce::Image& picture);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<vorlet::CameraSource> cameraDevice;
    std::unique_ptr<juce::Component> cameraViewer;
    juce::TextButton resetButton { "Reset" };
    juce::ComboBox cameraChooser { "Camera" };
    juce::String lastCode;

    /** Pictures asked for so far (for tests). */
    int picturesRequested = 0;

private:
    void timerCallback() override;
    void cameraChosen();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QRCodeReaderComponent)
};
