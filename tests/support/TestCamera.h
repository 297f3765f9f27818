#pragma once

// Cameras played by a test: a provider that lists the cameras the test names and
// opens them (or fails with the test's error text); each open camera answers every
// still-picture request with the picture the test shows it, posted to the message
// thread as a real camera's would be.

#include "platform/CameraSource.h"

#include <memory>
#include <vector>

namespace vorlet::test
{

class TestCamera : public vorlet::CameraSource::Provider
{
public:
    struct State
    {
        juce::Image picture;           // what every request gets
        int requests = 0;              // still pictures asked for
        int opened = 0, closed = 0;
        bool holdPictures = false;     // keep the callbacks instead of answering
        std::vector<std::function<void (const juce::Image&)>> held;
    };

    explicit TestCamera (juce::StringArray cameraNames = { "Test Camera" })
        : names (std::move (cameraNames)), state (std::make_shared<State>())
    {
        vorlet::CameraSource::setProviderForTesting (this);
    }

    ~TestCamera() override   { vorlet::CameraSource::setProviderForTesting (nullptr); }

    /** The picture the cameras deliver from now on. */
    void show (const juce::Image& picture)   { state->picture = picture; }

    /** Opening fails with this text (empty: opening works). */
    juce::String openError;

    juce::StringArray names;
    std::shared_ptr<State> state;

    juce::StringArray getAvailableDevices() override   { return names; }

    std::unique_ptr<vorlet::CameraSource> openDevice (int index, juce::String& error) override
    {
        if (openError.isNotEmpty() || index < 0 || index >= names.size())
        {
            error = openError;
            return nullptr;
        }
        ++state->opened;
        return std::make_unique<Source> (state);
    }

private:
    struct Source : vorlet::CameraSource
    {
        explicit Source (std::shared_ptr<State> s) : state (std::move (s)) {}
        ~Source() override   { ++state->closed; alive->store (false); }

        void takeStillPicture (std::function<void (const juce::Image&)> onPicture) override
        {
            ++state->requests;
            if (state->holdPictures)
            {
                state->held.push_back (std::move (onPicture));
                return;
            }
            juce::MessageManager::callAsync ([flag = alive, picture = state->picture, onPicture = std::move (onPicture)]
            {
                if (flag->load())
                    onPicture (picture);
            });
        }

        std::unique_ptr<juce::Component> createViewerComponent() override
        {
            struct Viewer : juce::Component
            {
                explicit Viewer (std::shared_ptr<State> s) : state (std::move (s)) {}
                void paint (juce::Graphics& g) override
                {
                    g.fillAll (juce::Colours::black);
                    if (state->picture.isValid())
                        g.drawImage (state->picture, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
                }
                std::shared_ptr<State> state;
            };
            return std::make_unique<Viewer> (state);
        }

        std::shared_ptr<State> state;
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    };
};

} // namespace vorlet::test
