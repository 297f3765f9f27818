/*
 * Reads a QR code from still pictures of a chosen camera and hands its text on once. The text held
 * in lastCode controls the cycle: while it is empty the timer requests pictures, each picture
 * comes back through a callback to be searched, and a found text stops further requests until it
 * is cleared. Choosing a camera replaces both the device and its live view.
 */
#include "tools/setup/factory/QRCodeReaderComponent.h"

#include "platform/UserPrompts.h"

QRCodeReaderComponent::QRCodeReaderComponent()
{
    vorlet::requestCameraAccessIfUndetermined();

    setOpaque (true);
    addAndMakeVisible (cameraChooser);
    cameraChooser.clear (juce::sendNotificationAsync);
    cameraChooser.addItem ("No camera", 1);
    // Id 1 means no camera, so the camera at index i has id i + 2; cameraChosen() subtracts the 2
    // again.
    int id = 2;
    for (auto& name : vorlet::CameraSource::getAvailableDevices())
        cameraChooser.addItem (name, id++);
    // The notification is asynchronous, so it finds onChange already set and opens the first
    // camera. With no camera listed, id 2 matches no item and nothing is opened.
    cameraChooser.setSelectedId (2, juce::sendNotificationAsync);
    cameraChooser.onChange = [this] { cameraChosen(); };

    addChildComponent (resetButton);
    resetButton.onClick = [this]
    {
        lastCode.clear();
        resetButton.setVisible (false);
        if (onReset)
            onReset();
    };

    startTimer (pictureIntervalMs);
    setSize (300, 300);
}

QRCodeReaderComponent::~QRCodeReaderComponent()
{
    stopTimer();
    // The view goes before the device that created it.
    cameraViewer.reset();
    cameraDevice.reset();
}

void QRCodeReaderComponent::timerCallback()
{
    if (lastCode.isEmpty() && cameraDevice != nullptr)
        takeSnapshot();
}

void QRCodeReaderComponent::takeSnapshot()
{
    if (cameraDevice == nullptr)
        return;

    ++picturesRequested;
    juce::Component::SafePointer<QRCodeReaderComponent> self (this);
    cameraDevice->takeStillPicture ([self] (const juce::Image& picture)
    {
        if (self != nullptr)
            self->pictureTaken (picture);
    });
}

void QRCodeReaderComponent::pictureTaken (const juce::Image& picture)
{
    // Checked again here because a picture requested earlier can arrive after another one was
    // read.
    if (lastCode.isNotEmpty() || ! picture.isValid())
        return;

    const auto texts = vorlet::detectQRCodes (picture);

    // Only the detector's first code counts; an empty text (content that is not text)
    // is no reading at all, so scanning goes on.
    if (texts.empty() || texts.front().isEmpty())
        return;

    // Stored before the handler is called, so that a handler may clear it again.
    lastCode = texts.front();
    resetButton.setVisible (true);

    if (onCodeRead)
        onCodeRead (lastCode);
}

void QRCodeReaderComponent::cameraChosen()
{
    cameraViewer.reset();
    cameraDevice.reset();

    const int selected = cameraChooser.getSelectedId();
    if (selected >= 2)
    {
        juce::String error;
        cameraDevice = vorlet::CameraSource::openDevice (selected - 2, error);

        if (cameraDevice != nullptr)
        {
            cameraViewer = cameraDevice->createViewerComponent();
            if (cameraViewer != nullptr)
                addAndMakeVisible (*cameraViewer);
        }
        else
        {
            vorlet::UserPrompts::get().showMessageAsync ("Camera open failed", "Camera open failed, reason: " + error);
        }
    }

    // A new view has no bounds until the layout runs.
    resized();
}

void QRCodeReaderComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void QRCodeReaderComponent::resized()
{
    // Laid out whether showing or not: a page shown later gets no new bounds.
    const int w = getWidth() - 10, h = getHeight() - 10;
    int y = 5;
    // In a reader 300 high the chooser starts at 5, the button at 34 and the view at 63, which
    // leaves the view 232.
    auto take = [&] (int wanted) { const int got = juce::jmax (0, juce::jmin (wanted, 5 + h - y)); return got; };

    cameraChooser.setBounds (5, y, juce::jmin (w, 250), take (25));
    y += cameraChooser.getHeight() + 4;
    resetButton.setBounds (5, y, juce::jmin (w, 80), take (25));
    y += resetButton.getHeight();

    if (cameraViewer != nullptr)
    {
        y += 4;
        cameraViewer->setBounds (5, y, juce::jmax (0, w), juce::jmax (0, 5 + h - y));
    }
}
