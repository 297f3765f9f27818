#pragma once

#include "platform/WifiScanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

class WifiAnalyserComponent;

/** The Wi-Fi analyser's picture: the channels of the band along the bottom and one
    triangle per network over its channel, as high as its signal is strong, in the
    network name's colour. Message thread only; reads its analyser's results and band.
*/
class NetworkStrengthGraph : public juce::Component
{
public:
    explicit NetworkStrengthGraph (WifiAnalyserComponent& owner);

    void paint (juce::Graphics&) override;

    /** Gives every name in the list a colour, keeping the colours already given. */
    void assignColours (const std::vector<vorlet::ScannedNetwork>& networks);

    /** The colour of a network name; transparent when it has none yet. */
    juce::Colour getColourFor (const juce::String& ssid) const;

    //==============================================================================
    /** The channels on the axis of a band, left to right. */
    static std::vector<int> channelsOf (bool is5GHz);

    /** The channel's x position on a graph `width` wide; -1 when it is not on the axis. */
    static int channelPosition (int channel, bool is5GHz, int width);

    /** Signal quality in percent: 2 × rssi + 200, within 0 to 100. */
    static int signalQuality (int rssi);

    /** The y of the triangles' common base on a graph `height` high. */
    static int baseline (int height);

    static juce::Colour randomColour (juce::Random& random);

    /** One "NETWORK" child ("SSID", "Colour" as lower-case ARGB hex) per name seen. */
    juce::ValueTree colourAssociations { "NetworkColourAssociations" };

private:
    WifiAnalyserComponent& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkStrengthGraph)
};
