/*
 * Draws scan results as triangles over a row of channel columns. The owner passes new networks to
 * assignColours before it stores them, and paint then reads the owner's band, results and failure
 * reason directly. Colours are kept by network name and outlast a single scan. The column steps
 * appear twice, in channelPosition for the triangles and in paint for the axis labels, so a change
 * of column width or margin has to be made in both.
 */
#include "tools/setup/wifi/NetworkStrengthGraph.h"

#include "tools/setup/wifi/WifiAnalyserComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::Identifier networkType { "NETWORK" };
    const juce::Identifier ssidProperty { "SSID" };
    const juce::Identifier colourProperty { "Colour" };
}

NetworkStrengthGraph::NetworkStrengthGraph (WifiAnalyserComponent& o)
    : owner (o)
{
    // The 5 GHz axis has 38 columns of 64 pixels; with 10 at each side that makes 2452, so no
    // column is squeezed at this width.
    setSize (2644, 500);
}

std::vector<int> NetworkStrengthGraph::channelsOf (bool is5GHz)
{
    std::vector<int> channels;
    if (is5GHz)
    {
        for (int c = 36; c <= 64; c += 2)   channels.push_back (c);
        for (int c = 100; c <= 144; c += 2) channels.push_back (c);
    }
    else
    {
        for (int c = 1; c <= 13; ++c)       channels.push_back (c);
    }
    return channels;
}

// Walks the columns from the left and returns the middle of the matching one. Channel 40 is third
// on the 5 GHz axis: 10 + 2 × 64 + 32 = 170. On a narrow graph the last columns shrink, down to
// zero width, instead of running past the margin.
int NetworkStrengthGraph::channelPosition (int channel, bool is5GHz, int width)
{
    int x = 10, remaining = juce::jmax (width - 20, 0);

    for (auto c : channelsOf (is5GHz))
    {
        const int w = juce::jmin (64, remaining);
        if (c == channel)
            return x + w / 2;
        x += w;
        remaining -= w;
    }

    return -1;
}

int NetworkStrengthGraph::signalQuality (int rssi)
{
    // The inner limit keeps the doubling from overflowing on extreme input. An rssi of -65 gives
    // 70; -50 and above give 100.
    return juce::jlimit (0, 100, 2 * juce::jlimit (-1000, 1000, rssi) + 200);
}

int NetworkStrengthGraph::baseline (int height)
{
    const int q = juce::jmax (height - 20, 0);
    // At height 500, q is 480 and the base 450, which is 20 above the top of the axis labels at
    // 470.
    return q - juce::jmin (20, q) - 10;
}

juce::Colour NetworkStrengthGraph::randomColour (juce::Random& random)
{
    // (n mod 128) + 128 keeps the sign of n: every component lies between 1 and 255.
    auto component = [&random] { return (juce::uint8) (random.nextInt() % 128 + 128); };
    // Drawn in separate statements because C++ does not fix the order in which arguments are
    // evaluated; this way a given seed yields the same colour everywhere.
    const auto r = component();
    const auto g = component();
    const auto b = component();
    return juce::Colour (r, g, b);
}

void NetworkStrengthGraph::assignColours (const std::vector<vorlet::ScannedNetwork>& networks)
{
    for (auto& n : networks)
    {
        const auto ssid = juce::String::fromUTF8 (n.ssid.c_str(), (int) n.ssid.size());
        // Several access points can share a name; the first adds the child and the others find it.
        if (colourAssociations.getChildWithProperty (ssidProperty, ssid).isValid())
            continue;

        juce::Random random;   // freshly and randomly seeded
        juce::ValueTree child (networkType);
        child.setProperty (ssidProperty, ssid, nullptr);
        child.setProperty (colourProperty, randomColour (random).toString(), nullptr);
        colourAssociations.appendChild (child, nullptr);
    }
}

juce::Colour NetworkStrengthGraph::getColourFor (const juce::String& ssid) const
{
    const auto child = colourAssociations.getChildWithProperty (ssidProperty, ssid);
    return child.isValid() ? juce::Colour::fromString (child[colourProperty].toString())
                           : juce::Colours::transparentBlack;
}

void NetworkStrengthGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int q = juce::jmax (h - 20, 0);
    const int labelHeight = juce::jmin (20, q);
    const bool band5 = owner.is5GHz.load();

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (14.0f));
    {
        int x = 10, remaining = juce::jmax (w - 20, 0);
        for (auto c : channelsOf (band5))
        {
            const int cw = juce::jmin (64, remaining);
            g.drawText (juce::String (c), x, q - labelHeight + 10, cw, labelHeight, juce::Justification::centred, false);
            x += cw;
            remaining -= cw;
        }
    }

    const auto results = owner.scanResults;

    if (results == nullptr || results->empty())
    {
        const bool unavailable = owner.unavailableReason.isNotEmpty();
        g.setFont (juce::Font (40.0f, juce::Font::bold));
        // 984 is the viewport's width in a window 1000 wide, so the text is centred on the part
        // first seen and not on the whole graph.
        g.drawFittedText (unavailable ? "Wi-Fi Cannot Be Scanned" : "Loading...",
                          0, (h - 160) / 2, 984, 100, juce::Justification::centred, 3);
        g.setFont (juce::Font (20.0f));
        g.drawFittedText (unavailable ? owner.unavailableReason : juce::String ("(Turn on Wi-Fi)"),
                          0, (h - 160) / 2 + 110, 984, 50, juce::Justification::centred, 3);
        return;
    }

    const int base = baseline (h);
    // On 5 GHz a triangle is one column wide. On 2.4 GHz it covers five: channel 6, at x = 362,
    // reaches from 202 to 522, the columns of channels 4 to 8.
    const float halfWidth = band5 ? 32.0f : 160.0f;
    g.setFont (juce::Font (12.0f, juce::Font::bold));

    for (auto& n : *results)
    {
        const auto ssid = juce::String::fromUTF8 (n.ssid.c_str(), (int) n.ssid.size());
        const auto colour = getColourFor (ssid).withAlpha ((juce::uint8) 0xff);
        // The analyser passes on every channel from 36 up for 5 GHz, so one without a column, such
        // as 149, is left out here.
        const int x = channelPosition (n.channel, band5, w);
        if (x < 0)
            continue;

        const int quality = signalQuality (n.rssi);
        // Four pixels per percent: with the base at 450, full quality peaks at 50, which leaves
        // room for the name above it.
        const int apex = base - 4 * quality;

        juce::Path triangle;
        triangle.addTriangle ((float) x - halfWidth, (float) base, (float) x + halfWidth, (float) base,
                              (float) x, (float) apex);
        g.setColour (colour.withAlpha ((juce::uint8) 0x66));
        g.fillPath (triangle);
        g.setColour (colour);
        g.strokePath (triangle, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        g.drawText (ssid + " (" + juce::String (quality) + "%)", x - 64, apex - 20, 128, 20,
                    juce::Justification::centred, true);
    }
}
