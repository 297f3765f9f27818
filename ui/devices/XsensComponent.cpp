/*
 * Ties a suit's tile to its controller: the button shares the connection Value and its click asks
 * for a connection, while a timer polls the packet rate and strengthForRate() scales it for the
 * signal bars.
 */
#include "ui/devices/XsensComponent.h"

#include "devices/drivers/XsensController.h"
#include "ui/devices/XsensInspectorComponent.h"

XsensComponent::XsensComponent (XsensController& s)
    : DeviceComponent (s, true, true),
      suit (s)
{
    connectionStateButton.state.referTo (suit.connectionState);
    connectionStateButton.onClick = [this] { suit.connect(); };
    startTimer (500);
}

XsensComponent::~XsensComponent()
{
    stopTimer();
    connectionStateButton.onClick = nullptr;
    connectionStateButton.state.referTo (juce::Value());
}

InspectorComponent* XsensComponent::createInspector()
{
    return new XsensInspectorComponent (suit);
}

float XsensComponent::strengthForRate (float packetsPerSecond) noexcept
{
    // Faster than 50 packets a second is full strength, not more (no "200%" tooltip).
    if (! std::isfinite (packetsPerSecond))
        return 0.0f;

    // 25 packets a second give 0.5.
    return juce::jlimit (0.0f, 1.0f, packetsPerSecond / fullRate);
}

void XsensComponent::timerCallback()
{
    const auto streams = suit.connectionAnalyser.getStreams();
    // The first stream alone sets the bars; with no streams yet the rate is 0.
    const float rate = streams.empty() ? 0.0f : streams.front()->getRate();
    signalStrength.setSignalStrength (strengthForRate (rate));
}
