/*
 * Forms the opening page of the glove health check, where the tester enters a name, picks a test
 * type and starts the run. Stored settings fill both inputs during construction, and edits are
 * written back as they happen. Either Begin button ends in begin(), which puts the name into the
 * wizard's results, switches to the flex-sensor page and starts the analysis there. The layout is
 * computed from top to bottom, with fitTop() pulling up items that would hang over the lower edge.
 */
#include "tools/analysis/healthcheck/BeginComponent.h"

#include "model/ApplicationHooks.h"
#include "tools/analysis/healthcheck/GloveAnalysisComponent.h"
#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    /** The top of an item of height `h` placed at `y` on a page `pageHeight` high: an
        item that does not fit moves up by half its shortfall. */
    int fitTop (int y, int h, int pageHeight)
    {
        // With y = 590, h = 30 and a page of 600, 10 pixels are free and 20 are short, so the item
        // moves up to 580. A y below the page counts as no room at all.
        const int shortfall = h - juce::jmax (0, pageHeight - y);
        return shortfall > 0 ? y - shortfall / 2 : y;
    }
}

//==============================================================================
Healthcheck::Icon::Icon (const juce::Path& p, juce::Colour c)
    : path (p), colour (c)
{
    // Clicks pass through the icon to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

void Healthcheck::Icon::paint (juce::Graphics& g)
{
    g.setColour (colour);
    // The transform is worked out on each paint, so a resize needs no further handling.
    g.fillPath (path, path.getTransformToScaleToFit (getLocalBounds().toFloat(), true));
}

//==============================================================================
juce::String Healthcheck::BeginComponent::introductionText()
{
    // The last paragraph refers to the Begin buttons by their captions, so the wordings depend on
    // each other.
    return "This health check will test your glove and save the results to a file, which can be sent to the Pexa team for analysis. "
           "\n\n"
           "In the first test, simply open and close your hand once a second to display the range of the sensors to the software. "
           "After 20 seconds, you will be taken to screens which will test other parts of your glove."
           "\n\n"
           "Press begin below when you are ready. Choose the option with Timer unless you have been told otherwise";
}

Healthcheck::BeginComponent::BeginComponent (GloveHealthcheckComponent& w)
    : wizard (w), emblem (iconPaths.heart, juce::Colour (0xFFFF0000))
{
    title.setText ("Glove Health Check", juce::dontSendNotification);
    title.setFont (juce::Font (28.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    introduction.setMultiLine (true, true);
    introduction.setReadOnly (true);
    introduction.setCaretVisible (false);
    introduction.setJustification (juce::Justification::centred);
    introduction.setFont (juce::Font (16.0f));
    introduction.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    introduction.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    introduction.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    // Font and text colour must be set before the text: a TextEditor applies them to text inserted
    // afterwards and leaves existing text as it is.
    introduction.setColour (juce::TextEditor::textColourId, getThemeColour (41, 20));
    introduction.setText (introductionText(), false);
    addAndMakeVisible (introduction);

    beginWithTimerButton.onClick = [this] { begin (true); };
    beginWithoutTimerButton.onClick = [this] { begin (false); };
    addAndMakeVisible (beginWithTimerButton);
    addAndMakeVisible (beginWithoutTimerButton);

    nameCaption.setText ("Name (optional):", juce::dontSendNotification);
    addAndMakeVisible (nameCaption);

    // Loading the stored name sends no notification, so it is not written straight back.
    testerNameBox.setText (readTesterName(), juce::dontSendNotification);
    testerNameBox.onTextChange = [this] { testerNameEdited (testerNameBox.getText()); };
    // The label creates a new editor for each edit, so the keystroke callback has to be attached
    // each time one appears.
    testerNameBox.onEditorShow = [this]
    {
        // Every keystroke is stored, not only the finished edit.
        if (auto* editor = testerNameBox.getCurrentTextEditor())
            editor->onTextChange = [this, editor] { testerNameEdited (editor->getText()); };
    };
    addAndMakeVisible (testerNameBox);

    addAndMakeVisible (emblem);

    // The item ids are also the values kept in the settings, so changing them would change the
    // meaning of a stored choice. A ComboBox reserves 0 for no selection.
    testTypeBox.addItem ("Perform Full Test", fullTest);
    testTypeBox.addItem ("Test Lattix Only", lattixOnly);
    const int storedType = readTestType();
    // A stored value that matches neither item leaves the box without a selection.
    if (storedType == fullTest || storedType == lattixOnly)
        testTypeBox.setSelectedId (storedType, juce::dontSendNotification);
    testTypeBox.onChange = [this]
    {
        ApplicationHooks::setSetting (testTypeSetting, testTypeBox.getSelectedId());
    };
    addAndMakeVisible (testTypeBox);
}

Healthcheck::BeginComponent::~BeginComponent()
{
    // The editor's callback captures this page, so it is detached before the members go.
    if (auto* editor = testerNameBox.getCurrentTextEditor())
        editor->onTextChange = nullptr;
}

// Reached from each keystroke and again from the finished edit; storing the same text twice
// changes nothing.
void Healthcheck::BeginComponent::testerNameEdited (const juce::String& text)
{
    ApplicationHooks::setSetting (testerNameSetting, text);
}

void Healthcheck::BeginComponent::lookAndFeelChanged()
{
    // Text already in the editor keeps its old colour after a theme change unless it is recoloured
    // explicitly; true also sets the colour for later text.
    introduction.applyColourToAllText (getThemeColour (41, 20), true);
}

void Healthcheck::BeginComponent::begin (bool startWithTimer)
{
    // The name box may still be editing: its editor holds the newest text.
    auto* editor = testerNameBox.getCurrentTextEditor();
    wizard.results.testerName = editor != nullptr ? editor->getText() : testerNameBox.getText();

    // The page is looked up after the switch, and the wizard is still reached through this object,
    // so showPage() must leave this page alive.
    wizard.showPage (flexSensorPage);

    // If that page is of another type the cast gives null, and the page is shown without anything
    // being started.
    if (auto* analysis = dynamic_cast<GloveAnalysisComponent*> (wizard.getPage (flexSensorPage).get()))
        analysis->startAnalysis (startWithTimer);
}

void Healthcheck::BeginComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    // y follows the planned positions; fitTop() shifts an item without moving those after it. With
    // a title 28 high on a page of 600, the emblem is planned at 78, the introduction at 208 and
    // the buttons at 478.
    int y = 20;
    const int titleHeight = juce::roundToInt (title.getFont().getHeight());
    title.setBounds (20, fitTop (y, titleHeight, h), w - 40, titleHeight);
    y += titleHeight + 30;

    emblem.setBounds ((w - 140) / 2 + 20, fitTop (y, 100, h), 100, 100);
    y += 100 + 30;

    // The introduction is the one item that gives up height on a low page, down to nothing.
    const int introHeight = juce::jlimit (0, 150, h - y);
    introduction.setBounds (120, y, juce::jmax (0, w - 240), introHeight);
    y += introHeight + 15;

    const int centreX = (w - 220) / 2 + 20;
    nameCaption.setBounds (centreX, fitTop (y, 20, h), 180, 20);
    y += 20 + 5;
    testerNameBox.setBounds (centreX, fitTop (y, 20, h), 180, 20);
    y += 20 + 20;
    testTypeBox.setBounds (centreX, fitTop (y, 20, h), 180, 20);
    y += 20 + 20;

    const int right = juce::jmax (w - 40, 400);
    // At a width of 1000, a is 560 and both buttons are 130 wide, at 220 and 650, which leaves 220
    // free on either side. At 600, a is 160: the first keeps its 130 and the second gets the
    // remaining 30. At 440 or less both have no width.
    const int a = right - 400;
    const int firstWidth = juce::jmin (a, 130);
    const int secondWidth = juce::jmin (a - firstWidth, 130);
    const int rowTop = fitTop (y, 30, h);
    beginWithTimerButton.setBounds (220, rowTop, firstWidth, 30);
    beginWithoutTimerButton.setBounds (right - 180 - secondWidth, rowTop, secondWidth, 30);
}
