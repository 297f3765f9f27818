/*
 * Draws one output as a line with icon, summary and two switches, and keeps it in step with the
 * output's value tree. Everything meets in resized(): a property change calls it directly, it has
 * updateSummary() read the tree again, and then it places the parts. Most kinds give a text for
 * summaryLabel, while device feedback gets a child component that is built anew on each pass and
 * takes the label's place. The switches bypass this path, as their toggle states are bound to the
 * tree itself.
 */
#include "ui/scene/OutputOverviewComponent.h"

#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/DeviceManager.h"
#include "devices/MidiOutputDevice.h"
#include "devices/SceneSwitchOutputDevice.h"
#include "model/MappingOutput.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

namespace oids = OutputDeviceIds;

juce::String OutputOverviewComponent::getIconName (const juce::Identifier& type)
{
    if (type == oids::MIDIOUTPUT)            return "MIDI";
    if (type == oids::OSCOUTPUT)             return "OSC";
    if (type == oids::SCENESWITCHOUTPUT)     return "arrow_circle_right_24px";
    if (type == oids::DEVICEFEEDBACKOUTPUT)  return "device-feedback";
    if (type == oids::GLOBALMUTEOUTPUT)      return "album_24px";
    if (type == oids::SYSTEMCONTROLOUTPUT)   return "build_circle_24px";
    if (type == oids::SPEECHOUTPUT)          return "record_voice_over_24px";
    return "piano_24px";
}

// The icon is chosen once, as the type of a value tree never changes. It is built from the
// parameters, so it doesn't depend on the order of the members.
OutputOverviewComponent::OutputOverviewComponent (const juce::ValueTree& t, bool onNodeToUse, bool blackFeedbackText)
    : outputTree (t),
      onNode (onNodeToUse),
      blackText (blackFeedbackText),
      typeIcon (getIconName (t.getType()), juce::Colours::black, onNodeToUse ? juce::Colours::black : juce::Colours::white)
{
    setInterceptsMouseClicks (true, true);
    // The label and the icon let clicks through to the row, so that mouseDown() gets them; the
    // buttons keep their own.
    summaryLabel.setInterceptsMouseClicks (false, false);
    typeIcon.setInterceptsMouseClicks (false, false);
    summaryLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    summaryLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (summaryLabel);
    addAndMakeVisible (typeIcon);

    // Sharing the value works both ways: a click writes the property, and a change of the property
    // from elsewhere flips the button. The final true passes changes on at once instead of
    // asynchronously.
    muteButton.getToggleStateValue().referTo (outputTree.getPropertyAsValue (oids::mute, nullptr, true));
    soloButton.getToggleStateValue().referTo (outputTree.getPropertyAsValue (oids::solo, nullptr, true));
    for (auto* b : { &muteButton, &soloButton })
    {
        b->setClickingTogglesState (true);
        b->roundBackground = true;
        addAndMakeVisible (*b);
    }
    muteButton.setTitle ("Mute Output");
    soloButton.setTitle ("Solo Output");

    lookAndFeelChanged();
    outputTree.addListener (this);
    setTooltip (HelpTextManager::getHelpText (74));
}

OutputOverviewComponent::~OutputOverviewComponent()
{
    outputTree.removeListener (this);
}

void OutputOverviewComponent::mouseDown (const juce::MouseEvent& e)
{
    outputClicked (e);
}

void OutputOverviewComponent::lookAndFeelChanged()
{
    // The label stores the colour, so it has to be set again whenever the theme changes.
    summaryLabel.setColour (juce::Label::textColourId, onNode ? juce::Colours::black : getThemeColour (41, 20));
    repaint();
}

void OutputOverviewComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The size hasn't changed, so resized() must be called by hand to refresh the summary and swap
    // label and feedback component if needed.
    resized();
    repaint();
}

void OutputOverviewComponent::updateFeedbackSummary()
{
    const int deviceId = (int) outputTree[DeviceFeedbackIds::deviceUniqueId];
    const auto outputId = outputTree[DeviceFeedbackIds::outputIdentifier].toString();

    // Without a chosen output the row falls back to plain text. Returning here also keeps an empty
    // string from the Identifier below, which must not be empty.
    if (outputId.isEmpty() || outputId == "NULL")
    {
        feedbackSummary.reset();
        summaryLabel.setText ("Feedback", juce::dontSendNotification);
        return;
    }

    if (feedbackSummary != nullptr)
        removeChildComponent (feedbackSummary.get());

    std::shared_ptr<Device> device;
    // Showing a row must not create the device manager; if there is none, the device stays null
    // and the plain text is used.
    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
        device = manager->getDeviceWithId (deviceId);

    if (device == nullptr)
    {
        feedbackSummary.reset();
        summaryLabel.setText ("Feedback", juce::dontSendNotification);
        return;
    }

    juce::Identifier identifier (outputId);
    feedbackSummary = DeviceOutputViews::makeSummary (*device, identifier, outputTree);

    if (feedbackSummary != nullptr)
    {
        // Set before lookAndFeelChanged(), so that a summary which reads the property there finds
        // it.
        feedbackSummary->getProperties().set (alwaysBlackTextProperty, blackText);
        feedbackSummary->lookAndFeelChanged();
        feedbackSummary->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*feedbackSummary);
    }
}

void OutputOverviewComponent::updateSummary()
{
    const auto type = outputTree.getType();
    // Starting from the present text leaves the label as it is for a type that matches no branch.
    juce::String text = summaryLabel.getText();

    if (type == oids::MIDIOUTPUT)                 text = MidiOutputDevice::getSummary (outputTree);
    else if (type == oids::OSCOUTPUT)             text = outputTree["AddressPattern"].toString();
    else if (type == oids::SCENESWITCHOUTPUT)     text = SceneSwitchOutputDevice::getSceneTitle (outputTree);
    else if (type == oids::GLOBALMUTEOUTPUT)      text = "Global Mute";
    else if (type == oids::SYSTEMCONTROLOUTPUT)   text = "System Control";
    else if (type == oids::SPEECHOUTPUT)          text = "Speech";
    else if (type == oids::DEVICEFEEDBACKOUTPUT)
    {
        updateFeedbackSummary();
        return;
    }

    summaryLabel.setText (text, juce::dontSendNotification);
}

void OutputOverviewComponent::resized()
{
    const int W = getWidth(), H = getHeight();

    typeIcon.setBounds (9, 4 + (juce::jmax (H - 8, 0) - 24) / 2, juce::jlimit (0, 24, W - 4 - 5), 24);

    // Must come before the placing below, since it may create, replace or drop feedbackSummary.
    updateSummary();

    muteButton.setBounds (W - 24, (H - 16) / 2, 16, 16);
    soloButton.setBounds (W - 48, (H - 16) / 2, 16, 16);

    // In a row 220 wide the icon ends at 33, so the summary starts at 43 and is 126 wide, ending
    // at 169, just before the solo button at 172.
    const int left = typeIcon.getRight() + 10;
    const auto span = juce::Rectangle<int> (left, 0, juce::jmax (0, W - 51 - left), H);

    if (outputTree.hasType (oids::DEVICEFEEDBACKOUTPUT) && feedbackSummary != nullptr)
    {
        summaryLabel.setVisible (false);
        feedbackSummary->setBounds (span.getX(), (H - 20) / 2, span.getWidth(), 20);
    }
    else
    {
        summaryLabel.setVisible (true);
        summaryLabel.setBounds (span);
    }
}

void OutputOverviewComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    auto parent = outputTree.getParent();

    juce::Colour fill (0x33ffffff);
    // The colour belongs to the mapping output, the parent tree; an output without a parent keeps
    // the translucent white.
    if (onNode && parent.isValid())
        fill = SceneNodePainting::labelColour (parent[MappingOutputIds::labelColour].toString()).brighter (0.4f);

    // The inset of one pixel keeps the focus outline, two pixels thick and centred on this edge,
    // inside the component.
    const auto body = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (0, W - 2), (float) juce::jmax (0, H - 2));
    g.setColour (fill);
    g.fillRoundedRectangle (body, 6.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colours::pink);
        g.drawRoundedRectangle (body, 6.0f, 2.0f);
    }

    // A missing valid property counts as false, so such a feedback output gets the red frame too.
    if (outputTree.hasType (oids::DEVICEFEEDBACKOUTPUT) && ! (bool) outputTree.getProperty (DeviceFeedbackIds::valid, false))
    {
        g.setColour (juce::Colours::red);
        g.drawRoundedRectangle (getLocalBounds().toFloat(), 6.0f, 3.0f);
    }
}
