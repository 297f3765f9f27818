/*
 * Asks the glove to test itself and turns its JSON answer into rows of passed and failed items.
 * testState leads the page: 0 waits for the tester, 1 runs, 2 shows results and 3 shows a failure.
 * performSelfTest() sends the request, the answer crosses to the message thread, and
 * processSelfTestResponse() either fills the wizard's results and the rows or calls fail(). Each
 * change of state ends in resized(), which both shows the right children and places them.
 */
#include "tools/analysis/healthcheck/GloveSelfTestComponent.h"

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"
#include "vantor/json.h"

namespace
{
    /** A JSON value as text: a string as it stands, anything else as JSON writes it. */
    juce::String textOf (const vantor::json::Value& value)
    {
        // Taken directly because the JSON writer would put quotes round the text, and the later
        // comparison with "Passed" would then fail.
        if (value.is_string())
            return juce::String::fromUTF8 (value.get_ref<const std::string&>().c_str());
        // Booleans become "1" or "0" here, not the "true" or "false" that JSON would write.
        if (value.is_boolean())
            return value.get<bool>() ? "1" : "0";
        if (value.is_null())
            return {};
        return juce::String::fromUTF8 (vantor::json::write (value).c_str());
    }
}

const juce::StringArray& Healthcheck::selfTestKeys()
{
    // Each name is the key looked up in the answer, the key in the results and the label of a row,
    // and the list's order is the order of the rows.
    static const juce::StringArray keys { "Battery", "EEPROM", "Inertial", "Wireless" };
    return keys;
}

//==============================================================================
Healthcheck::SelfTestResultComponent::SelfTestResultComponent (bool p, const juce::String& name, const juce::String& text)
    : passed (p), testName (name), resultText (text)
{
}

void Healthcheck::SelfTestResultComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The icon takes a square at the left. In a row of 280 by 40 the name starts at 70 and the
    // result at 180, whose 100 pixels end exactly at the right edge.
    const int s = juce::jmin (w, h);

    if (auto icon = pexa::Icons::getInstance()->getIcon (passed ? "check_circle_24px" : "cancel_circle_24px",
                                                        getThemeColour (passed ? 44 : 43)))
        icon->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) s, (float) h), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    int x = s + 30;
    // jmax keeps the width from going negative in a row too narrow for the text.
    const int nameWidth = juce::jmin (juce::jmax (0, w - x), 100);
    g.drawText (testName, x, 0, nameWidth, h, juce::Justification::centredLeft, true);
    x += nameWidth + 10;
    g.drawText (resultText, x, 0, juce::jmin (juce::jmax (0, w - x), 100), h, juce::Justification::centredLeft, true);
}

//==============================================================================
Healthcheck::GloveSelfTestComponent::GloveSelfTestComponent (GloveHealthcheckComponent& w, Glove& g)
    : wizard (w), glove (g)
{
    title.setText ("Glove Self-Test", juce::dontSendNotification);
    title.setFont (juce::Font (28.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);

    instruction.setText ("Ensure the glove is stationary and press the button below to start the test", juce::dontSendNotification);
    instruction.setFont (juce::Font (14.0f, juce::Font::bold));
    instruction.setJustificationType (juce::Justification::centred);

    runningNotice.setText ("Performing Test...", juce::dontSendNotification);
    runningNotice.setFont (juce::Font (16.0f, juce::Font::bold));
    runningNotice.setJustificationType (juce::Justification::centred);

    failureHeading.setText ("Could Not Run Test...", juce::dontSendNotification);
    failureHeading.setFont (juce::Font (20.0f, juce::Font::bold));
    failureHeading.setJustificationType (juce::Justification::centred);

    failureText.setFont (juce::Font (16.0f));
    failureText.setJustificationType (juce::Justification::centred);

    performButton.onClick = [this] { performSelfTest(); };
    continueButton.onClick = [this] { wizard.showPage (saveResultsPage); };

    for (auto* child : std::initializer_list<juce::Component*> { &title, &icon, &instruction, &performButton, &runningNotice,
                                                                &failureHeading, &failureText, &continueButton })
        addAndMakeVisible (child);
}

Healthcheck::GloveSelfTestComponent::~GloveSelfTestComponent()
{
    // Cleared first, so that an answer still on its way finds a null reference and not a page
    // being destroyed.
    masterReference.clear();
}

void Healthcheck::GloveSelfTestComponent::performSelfTest()
{
    juce::WeakReference<GloveSelfTestComponent> weakPage (this);

    // Called on whatever thread the glove answers on: only the copied lines cross over.
    auto onAnswer = [weakPage] (std::vector<std::string> lines)
    {
        // Without a message manager there is no message thread to take the answer, so it is
        // dropped.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        juce::MessageManager::callAsync ([weakPage, lines = std::move (lines)]
        {
            // The weak reference is read only here, on the message thread where the page also
            // lives, so the page cannot vanish between the check and the call.
            if (auto* page = weakPage.get())
                page->processSelfTestResponse (lines);
        });
    };

    // The running state is set before the request, so it cannot overwrite the state an early
    // answer brings. It also hides the start button, which keeps a second click from starting
    // another test.
    testState = 1;
    resized();
    glove.performSelfTest (onAnswer);
}

void Healthcheck::GloveSelfTestComponent::fail (const juce::String& reason)
{
    // Every failure ends here before any self-test result is written, so a failed run adds nothing
    // to the results. The tester can still continue to the results page.
    failureText.setText (reason, juce::dontSendNotification);
    testState = 3;
    resized();
}

void Healthcheck::GloveSelfTestComponent::processSelfTestResponse (const std::vector<std::string>& lines)
{
    // The answer must be exactly one line; an empty answer and a longer one are both refused.
    if (lines.size() != 1)
        return fail ("Could not read test result");

    // The library's reader caps nesting, so a hostile answer cannot exhaust the stack.
    auto parsed = vantor::json::parse (lines[0]);
    if (! parsed || ! parsed->is_object())
        return fail ("Test result was not formatted as expected");

    // The expected shape is {"test": {"Battery": "Passed", ...}}. The type is checked before the
    // search inside, as `test` could be any JSON value.
    auto test = parsed->find ("test");
    if (test == parsed->end() || ! test->is_object())
        return fail ("Could not find test result in response");

    // The presence of "error" is enough, whatever its value, and it outweighs results given beside
    // it.
    if (auto error = test->find ("error"); error != test->end())
        return fail (textOf (*error));

    for (auto& key : selfTestKeys())
    {
        auto found = test->find (key.toStdString());
        // Each key gets an entry even when the glove left it out, so the report can tell "No
        // Result" from a test that answered.
        wizard.results.selfTestResults[key] = found != test->end() ? textOf (*found) : juce::String ("No Result");
    }

    for (auto& key : selfTestKeys())
    {
        // Only the exact text "Passed" earns the check mark; "passed", "1" and "No Result" are all
        // shown as failed.
        const auto text = wizard.results.selfTestResults[key];
        addAndMakeVisible (resultRows.add (new SelfTestResultComponent (text == "Passed", key, text)));
    }

    testState = 2;
    resized();
}

void Healthcheck::GloveSelfTestComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    title.setBounds (0, 30, w, 30);

    // The title ends at 60, and the remaining items are laid out below it.
    const juce::Rectangle<int> area (0, 60, w, juce::jmax (0, h - 60));

    icon.setVisible (testState == 0 || testState == 2);
    instruction.setVisible (testState == 0);
    performButton.setVisible (testState == 0);
    runningNotice.setVisible (testState == 1);
    failureHeading.setVisible (testState == 3);
    failureText.setVisible (testState == 3);
    continueButton.setVisible (testState == 2 || testState == 3);
    for (auto* row : resultRows)
        row->setVisible (testState == 2);

    juce::Array<juce::FlexItem> items;
    auto item = [&items] (juce::Component& c, float width, float height, float bottom, float top = 0.0f)
    {
        // The minimum equals the wanted size, so the flex layout cannot squeeze an item when the
        // page is short. Note that `bottom` comes before `top` in the parameters.
        items.add (juce::FlexItem (c).withMinWidth (width).withMinHeight (height).withWidth (width).withHeight (height)
                                     .withMargin (juce::FlexItem::Margin (top, 0.0f, bottom, 0.0f)));
    };

    switch (testState)
    {
        case 0:
            item (icon, 80, 80, 20);
            item (instruction, 300, 40, 20);
            item (performButton, 100, 30, 0);
            break;
        case 1:
            // A single label needs no flex box and is centred by hand: on a page 600 high it lands
            // at 60 + (540 - 20) / 2 = 320.
            runningNotice.setBounds (0, 60 + (area.getHeight() - 20) / 2, w, 20);
            return;
        case 2:
            // With four rows the column is 120 + 4 * 70 + 80 = 480 high, so an area of 540 leaves
            // 30 free above and below. More keys would soon overrun it.
            item (icon, 80, 80, 20, 20);
            for (auto* row : resultRows)
                item (*row, 280, 40, 30);
            item (continueButton, 100, 30, 50);
            break;
        default:
            item (failureHeading, 300, 30, 20);
            item (failureText, 300, 30, 20);
            item (continueButton, 100, 30, 0);
            break;
    }

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.justifyContent = juce::FlexBox::JustifyContent::center;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.items = items;
    // Sets the bounds of the components held by the items, centred both ways; children hidden in
    // this state keep their old bounds.
    box.performLayout (area);
}
