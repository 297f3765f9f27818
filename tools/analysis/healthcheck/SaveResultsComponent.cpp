/*
 * Shows the glove's versions in four name/value rows and, on request, marks each one against the
 * version expected. Command message 1 leads to refresh(), which queries the glove; later changes
 * of the glove's Value arrive through valueChanged(). Both paths meet in showVersions(), which
 * stores the info in wizard.results before anything else, because confirmLatestHardware() compares
 * from there. After a first confirmation each update repeats the comparison, so ticks and crosses
 * follow the values on show. Rows are addressed by keys 0 to 3, and that numbering has to agree
 * between the constructor, showVersions() and confirmLatestHardware().
 */
#include "tools/analysis/healthcheck/SaveResultsComponent.h"

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/ThemeColours.h"

//==============================================================================
Healthcheck::GlovePropertyComponent::GlovePropertyComponent (const juce::String& propertyName)
    : okIcon ("check_circle_24px", getThemeColour (44), getThemeColour (44)),
      errorIcon ("cancel_circle_24px", getThemeColour (43), getThemeColour (43))
{
    nameLabel.setText (propertyName, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (16.0f));
    nameLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (nameLabel);

    valueLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    valueLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (valueLabel);

    errorLabel.setFont (juce::Font (14.0f));
    // A scale of 1 keeps JUCE from squeezing a long message to fit the width; it is cut short
    // instead.
    errorLabel.setMinimumHorizontalScale (1.0f);
    // Added hidden, as are both icons: until setError() runs, the row shows neither a tick nor a
    // cross.
    addChildComponent (errorLabel);
    addChildComponent (okIcon);
    addChildComponent (errorIcon);
    lookAndFeelChanged();
}

Healthcheck::GlovePropertyComponent::~GlovePropertyComponent() = default;

void Healthcheck::GlovePropertyComponent::lookAndFeelChanged()
{
    errorLabel.setColour (juce::Label::textColourId, currentUITheme == 1 ? getThemeColour (41) : getThemeColour (42));
}

void Healthcheck::GlovePropertyComponent::setValue (const juce::String& value)
{
    valueLabel.setText (value, juce::dontSendNotification);
}

void Healthcheck::GlovePropertyComponent::setError (const juce::String& error)
{
    // The two icons exclude each other. The label keeps its old text while hidden; the call that
    // shows it again also replaces the text.
    okIcon.setVisible (error.isEmpty());
    errorIcon.setVisible (error.isNotEmpty());
    errorLabel.setVisible (error.isNotEmpty());
    if (error.isNotEmpty())
        errorLabel.setText (error, juce::dontSendNotification);
    // Changing visibility does not lay out the row by itself, and where the error text starts
    // depends on the icon.
    resized();
}

void Healthcheck::GlovePropertyComponent::resized()
{
    const int W = getWidth(), H = getHeight();

    // Worked example for 500 x 30: the name takes 0 to 240, the value 260 to 370, the icon 380 to
    // 410 and the error text 420 to 500. Each gap and width is capped by what is left, so a narrow
    // row yields zero widths and not negative ones.
    const int half = juce::jmin (W, (int) (W * 0.5));
    nameLabel.setBounds (0, 0, half - juce::jmin (half, 10), H);

    int r = W - half;
    const int gap1 = juce::jmin (r, 10);
    r -= gap1;
    const int v = juce::jmin (r, 110);
    valueLabel.setBounds (half + gap1, 0, v, H);

    const int gap2 = juce::jmin (r - v, 10);
    int x = half + gap1 + v + gap2;
    r = r - v - gap2;

    const int s = juce::jmin (r, H);
    IconComponent* shown = errorIcon.isVisible() ? &errorIcon : okIcon.isVisible() ? &okIcon : nullptr;
    if (shown != nullptr)
    {
        shown->setBounds (x, 0, s, H);
        x += s;
        r -= s;
    }

    if (errorLabel.isVisible())
    {
        const int gap3 = juce::jmin (r, 10);
        errorLabel.setBounds (x + gap3, 0, r - gap3, H);
    }
}

//==============================================================================
Healthcheck::SaveResultsComponent::SaveResultsComponent (GloveHealthcheckComponent& w, Glove& g)
    : wizard (w), glove (g)
{
    titleLabel.setText ("Test Complete", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    deviceSummaryLabel.setText ("Device Summary", juce::dontSendNotification);
    deviceSummaryLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    deviceSummaryLabel.setJustificationType (juce::Justification::centred);

    saveLabel.setText ("Save", juce::dontSendNotification);
    saveLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    saveLabel.setJustificationType (juce::Justification::centred);

    saveResultsButton.onClick = [this] { wizard.saveResults(); };
    confirmHardwareButton.onClick = [this] { confirmLatestHardware(); };

    const char* names[] = { "Wrist PCB Version:", "Wrist PCB Firmware:", "Bootloader Version:", "Wi-Fi Firmware:" };
    for (int key = 0; key < 4; ++key)
        propertyRows[key] = std::make_unique<GlovePropertyComponent> (names[key]);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (deviceSummaryLabel);
    addAndMakeVisible (saveLabel);
    addAndMakeVisible (saveResultsButton);
    addAndMakeVisible (confirmHardwareButton);
    for (auto& [key, row] : propertyRows)
        addAndMakeVisible (*row);

    // Shares the glove's value source instead of copying its value, so a change made by the glove
    // reaches valueChanged().
    deviceVersions.referTo (glove.getDeviceVersionsValue());
    deviceVersions.addListener (this);
}

Healthcheck::SaveResultsComponent::~SaveResultsComponent()
{
    deviceVersions.removeListener (this);
}

void Healthcheck::SaveResultsComponent::handleCommandMessage (int commandId)
{
    if (commandId == 1)
        refresh();
}

void Healthcheck::SaveResultsComponent::refresh()
{
    // Set before the query, so that changes the query brings about are no longer ignored by
    // valueChanged().
    shown = true;
    showVersions (glove.getDeviceVersions (true));
}

void Healthcheck::SaveResultsComponent::valueChanged (juce::Value&)
{
    // Replies to the query of refresh() (or a later one): shown once the page has been.
    if (shown)
        showVersions (glove.getDeviceVersions (false));
}

void Healthcheck::SaveResultsComponent::showVersions (const GloveInfo& info)
{
    wizard.results.gloveInfo = info;

    // For a glove without version support the rows keep their empty values, though the info has
    // still been stored for the results.
    if (glove.supportsDeviceVersions())
    {
        auto text = [] (const juce::String& version) { return version.isNotEmpty() ? version : juce::String ("Unknown"); };
        propertyRows[0]->setValue (text (info.hardwareVersion));
        propertyRows[1]->setValue (text (info.firmwareVersion));
        propertyRows[2]->setValue (text (info.bootloaderVersion));
        propertyRows[3]->setValue (text (info.wifiFirmwareVersion));
    }

    if (confirmed)
        confirmLatestHardware();

    resized();
}

void Healthcheck::SaveResultsComponent::confirmLatestHardware()
{
    confirmed = true;
    const auto expected = glove.getExpectedVersions();
    const auto info = wizard.results.gloveInfo;

    const std::pair<juce::String, juce::String> pairs[] = {
        { info.hardwareVersion, expected.hardwareVersion },
        { info.firmwareVersion, expected.firmwareVersion },
        { info.bootloaderVersion, expected.bootloaderVersion },
        { info.wifiFirmwareVersion, expected.wifiFirmwareVersion } };

    for (int key = 0; key < 4; ++key)
    {
        // The raw strings are compared, not the text on show: a version that has not arrived is
        // empty, reads "Unknown" in its row and gets a cross unless the expected one is empty too.
        const auto& [actual, wanted] = pairs[key];
        propertyRows[key]->setError (actual == wanted ? juce::String() : "Expected version " + wanted);
    }
}

void Healthcheck::SaveResultsComponent::resized()
{
    const int columnWidth = juce::jmax (getWidth() - 40, 0);
    int y = 0;
    int remaining = getHeight();

    // Cuts the next strip off the top of what is left. Once the height is used up, strips shrink
    // to zero and later items collapse at the bottom.
    auto slice = [&] (int height)
    {
        const int h = juce::jmin (height, juce::jmax (0, remaining));
        const juce::Rectangle<int> r (20, y, columnWidth, h);
        y += h;
        remaining -= h;
        return r;
    };
    auto placeButton = [&] (juce::Component& button)
    {
        // The button keeps its full 30 pixels and is centred on the strip even if that was cut
        // short: for a strip 10 high it starts 10 pixels above it.
        const auto s = slice (30);
        button.setBounds (20 + (columnWidth - 130) / 2, s.getY() - (30 - s.getHeight()) / 2, 130, 30);
    };

    slice (30);
    titleLabel.setBounds (slice (juce::roundToInt (titleLabel.getFont().getHeight())));
    slice (80);
    deviceSummaryLabel.setBounds (slice (20));
    slice (20);
    for (auto& [key, row] : propertyRows)
    {
        row->setBounds (slice (30));
        slice (10);
    }
    slice (10);
    placeButton (confirmHardwareButton);
    slice (50);
    saveLabel.setBounds (slice (20));
    slice (20);
    placeButton (saveResultsButton);
}
