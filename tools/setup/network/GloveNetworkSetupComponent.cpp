/*
 * Runs a five-page wizard that takes gloves from USB plug-in to a Wi-Fi configuration result. Each
 * page keeps a reference to the wizard and calls back into it; button handlers set connectionMode,
 * ssid and password there before configuring starts. A derived glove kind does the search and the
 * configuring, then reports through showScanResults() and showCompletion(), which fill their page
 * first and show it afterwards. Region, magnetometer choice and router name go through the
 * settings store instead of the wizard. Several pages also change visibility or wording in
 * resized(), so a change of state needs a fresh layout even when the size stays the same.
 */
#include "tools/setup/network/GloveNetworkSetupComponent.h"

#include "devices/ConnectionWatcher.h"
#include "devices/DeviceManager.h"
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "tools/setup/network/HalvoConfigurationComponent.h"
#include "tools/setup/network/PexaGloveNetworkSetupComponent.h"
#include "ui/toolkit/ThemeColours.h"

// Accepts the setting as a number or as text and checks the range last, so the result is 1, 2 or
// 3. A stored "3" gives 3, while "abc" parses to 0 and a stored 7 fails the range test, so both
// give 2.
int GloveNetworkSettings::regionToSend()
{
    const auto stored = ApplicationHooks::getSetting (routerRegion, 2);
    // Numeric kinds are cast directly and everything else goes through text; getIntValue() yields
    // 0 for text without a leading number, which the range test below turns into 2.
    const int region = stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool() ? (int) stored
                                                                                                 : stored.toString().getIntValue();
    return region >= 1 && region <= 3 ? region : 2;
}

namespace
{
    // Returns the number without a range check, unlike regionToSend(). It only preselects combo
    // boxes, so code that needs a valid region has to call regionToSend() instead.
    int settingAsInt (const juce::Identifier& key, const juce::var& fallback)
    {
        const auto value = ApplicationHooks::getSetting (key, fallback);
        if (value.isString())
            return value.toString().getIntValue();
        return (int) value;
    }

    // The same colour pair is written out again in showCompletion(), so the two have to change
    // together.
    juce::Colour textColour()        { return getThemeColour (41, 20); }

    juce::Font plain (float height)  { return juce::Font (height, juce::Font::plain); }
    juce::Font bold (float height)   { return juce::Font (height, juce::Font::bold); }

    // Sets the colours for the box and for text inserted later. Text already in the editor keeps
    // its old colour, which is why callers follow up with applyColourToAllText().
    void makeTransparent (juce::TextEditor& box)
    {
        box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        box.setColour (juce::TextEditor::textColourId, textColour());
    }
}

namespace ConfigScreens
{

//==============================================================================
void TextColourLabel::lookAndFeelChanged()
{
    // The label holds a copy of the colour, so it has to be fetched again when the look changes or
    // it would keep the previous theme's.
    setColour (textColourId, textColour());
}

//==============================================================================
StringListBox::StringListBox()
{
    // The box is its own model through private inheritance, so only code inside the class can make
    // this conversion.
    setModel (this);
}

// Reads the public rows array directly. The list box does not notice changes to that array, so
// whoever alters it must call updateContent(), as showScanResults() does.
int StringListBox::getNumRows()
{
    return rows.size();
}

void StringListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows past the end of the data to fill its visible area, so an index
    // beyond the array is normal here and leaves the row blank.
    if (row < 0 || row >= rows.size())
        return;

    const bool light = currentUITheme == 1;

    if (selected)
        g.fillAll (getThemeColour (light ? 28 : 35));

    g.setColour (getThemeColour (light ? 21 : 20));
    g.setFont (plain (12.0f));
    g.drawText (rows[row], juce::Rectangle<int> (0, 0, width, height).reduced (5, 0),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void ScanningComponent::paint (juce::Graphics& g)
{
    // The cast picks the overload that takes alpha as 0 to 255; a plain int would be ambiguous
    // with the float one. 0x80 is about half opaque, so the page below still shows through.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.setColour (juce::Colours::white);

    // The text sits in the bottom 50 pixels, or in the whole height when the component is shorter
    // than that.
    const int stripHeight = juce::jmin (getHeight(), 50);
    g.drawText ("Scanning...", getLocalBounds().removeFromBottom (stripHeight), juce::Justification::centred, true);
}

//==============================================================================
BeginComponent::BeginComponent (GloveNetworkSetupComponent& owner)
    : wizard (owner), icon ("network_manage_24px", juce::Colours::black, juce::Colours::white)
{
    instruction.setText ("Switch on the glove(s) you want to configure and connect via USB", juce::dontSendNotification);
    instruction.setFont (plain (14.0f));
    instruction.setJustificationType (juce::Justification::centred);

    okButton.onClick = [this]
    {
        // Existing connections are dropped before the search begins. "Scan Again" on page 1 leaves
        // this step out, while "Restart" on page 4 leads back here and so repeats it.
        DeviceManager::disconnectAllGloves();
        // Requested before the search because a glove kind may block the message thread while it
        // talks to the hardware.
        wizard.showOverlay();
        wizard.checkForConnectedGloves();
    };

    addAndMakeVisible (icon);
    addAndMakeVisible (instruction);
    addAndMakeVisible (okButton);
}

void BeginComponent::resized()
{
    const auto area = getLocalBounds().reduced (50);
    const juce::FlexItem items[] = {
        juce::FlexItem (icon).withMinWidth (50.0f).withMinHeight (50.0f).withMargin ({ 0, 0, 20, 0 }),
        juce::FlexItem (instruction).withMinWidth ((float) area.getWidth()).withMinHeight (20.0f).withMargin ({ 20, 0, 20, 0 }),
        juce::FlexItem (okButton).withMinWidth (80.0f).withMinHeight (20.0f).withMargin ({ 20, 0, 20, 0 })
    };
    // The item count is passed separately from the array, here and in the other flex layouts
    // below, so adding or removing an item means changing both.
    layoutFlexItems (area, items, 3, juce::FlexBox::Direction::column);
}

//==============================================================================
GloveScanResultsComponent::GloveScanResultsComponent (GloveNetworkSetupComponent& owner)
    : wizard (owner)
{
    message.setReadOnly (true);
    message.setMultiLine (true, true);
    message.setFont (bold (14.0f));
    message.setJustification (juce::Justification::centred);
    message.setText ("Error: No glove(s) found. Make sure the glove(s) are switched on and connected by USB", false);

    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    continueButton.onClick = [this] { wizard.showPage (2); };
    scanAgainButton.onClick = [this]
    {
        wizard.showOverlay();
        wizard.checkForConnectedGloves();
    };

    addAndMakeVisible (message);
    addAndMakeVisible (continueButton);
    addAndMakeVisible (scanAgainButton);
    addAndMakeVisible (list);
    // Called by hand once the message is set, since recolouring reaches only the text already in
    // the editor.
    lookAndFeelChanged();
}

void GloveScanResultsComponent::lookAndFeelChanged()
{
    makeTransparent (message);
    message.applyColourToAllText (textColour());
    list.setColour (juce::ListBox::outlineColourId, textColour());
}

// Chooses between two layouts from glovesFound and also sets which children are visible. Changing
// the flag has no effect on screen until this runs again.
void GloveScanResultsComponent::resized()
{
    continueButton.setVisible (glovesFound);
    list.setVisible (glovesFound);

    const auto area = getLocalBounds().reduced (50);
    const int W = area.getWidth(), H = area.getHeight();

    if (glovesFound)
    {
        // Places message, list and buttons as one block around the middle. For a 580 x 400 page, H
        // is 300 and y is 125: the list spans 155 to 255 and the buttons start at 265. With centre
        // at 290 the buttons cover 200 to 280 and 300 to 380, leaving 20 pixels between them.
        const int y = 50 + H / 2 - 75;
        message.setBounds (50, y, W, 20);
        const int centre = getWidth() / 2;
        list.setBounds (centre - 150, y + 30, 300, 100);
        scanAgainButton.setBounds (centre - 10 - 80, list.getBottom() + 10, 80, 20);
        continueButton.setBounds (centre + 10, list.getBottom() + 10, 80, 20);
    }
    else
    {
        const juce::FlexItem items[] = {
            juce::FlexItem (message).withMinWidth ((float) W).withMinHeight (30.0f),
            juce::FlexItem (scanAgainButton).withMinWidth (80.0f).withMinHeight (20.0f)
        };
        layoutFlexItems (area, items, 2, juce::FlexBox::Direction::column);
    }
}

// The frame lies one pixel outside the list's bounds, where the list itself cannot draw, so the
// page draws it after its children.
void GloveScanResultsComponent::paintOverChildren (juce::Graphics& g)
{
    if (! list.isVisible())
        return;

    g.setColour (textColour());
    g.drawRect (list.getBounds().expanded (1), 1);
}

//==============================================================================
ConnectionTypeSelectionComponent::ConnectionTypeSelectionComponent (GloveNetworkSetupComponent& owner)
    : wizard (owner),
      routerButton ("router_24px", ButtonStylePrimary, 0.5f),
      gloveNetworkButton ("hand_gesture_24px", ButtonStylePrimary, 0.5f)
{
    title.setText ("Choose network type and Wi-Fi Region for your glove(s)", juce::dontSendNotification);
    title.setFont (bold (16.0f));
    title.setJustificationType (juce::Justification::centred);

    for (auto* label : { &routerLabel, &gloveNetworkLabel })
    {
        label->setFont (bold (14.0f));
        label->setJustificationType (juce::Justification::centredLeft);
    }
    routerLabel.setText ("Router Network", juce::dontSendNotification);
    gloveNetworkLabel.setText ("Glove Network", juce::dontSendNotification);

    for (auto* label : { &routerDescription, &gloveNetworkDescription })
    {
        label->setFont (plain (12.0f));
        label->setJustificationType (juce::Justification::topLeft);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    }
    gloveNetworkDescription.setText ("Set up your glove(s) to connect directly to your computer without the need of a router. "
                                     "One of your gloves will broadcast a network that you can connect your computer to.",
                                     juce::dontSendNotification);

    regionLabel.setText ("Wi-Fi Region:", juce::dontSendNotification);
    magnetometerLabel.setText ("Magnetometer:", juce::dontSendNotification);
    regionLabel.setJustificationType (juce::Justification::centredLeft);
    magnetometerLabel.setJustificationType (juce::Justification::centredLeft);

    routerButton.onClick = [this]
    {
        // Router mode still needs a name and password, so configuring waits for the button on page
        // 3.
        wizard.connectionMode = 2;
        wizard.showNetworkDetails();
    };
    gloveNetworkButton.onClick = [this]
    {
        // Nothing more is asked in this mode, so configuring starts straight away; ssid and
        // password are not set on this path.
        wizard.connectionMode = 1;
        wizard.configureGloves();
    };

    // The item ids are the values stored and the ones regionToSend() accepts, so a further region
    // needs an item here and a wider range there.
    regionBox.addItem ("USA", 1);
    regionBox.addItem ("Europe", 2);
    regionBox.addItem ("Japan", 3);
    regionBox.onChange = [this]
    {
        ApplicationHooks::setSetting (GloveNetworkSettings::routerRegion, regionBox.getSelectedId());
    };
    // Items and handler must be in place before this call. The asynchronous notification runs
    // onChange later, so the preselected value is written back even if the user never touches the
    // box: with nothing stored, Europe is shown and 2 gets saved.
    regionBox.setSelectedId (settingAsInt (GloveNetworkSettings::routerRegion, 2), juce::sendNotificationAsync);

    magnetometerBox.addItem ("Disable", 1);
    magnetometerBox.addItem ("Enable", 2);
    magnetometerBox.onChange = [this]
    {
        // Stores the item index, not the id: a ComboBox reserves id 0 for "nothing selected", so
        // the ids are 1 and 2 while the setting holds 0 or 1.
        ApplicationHooks::setSetting (GloveNetworkSettings::enableMagnetometer, magnetometerBox.getSelectedItemIndex());
    };
    magnetometerBox.setSelectedItemIndex (settingAsInt (GloveNetworkSettings::enableMagnetometer, 1),
                                          juce::sendNotificationAsync);

    for (auto* c : std::initializer_list<juce::Component*> { &title, &routerButton, &routerLabel, &routerDescription,
                                                             &gloveNetworkButton, &gloveNetworkLabel, &gloveNetworkDescription,
                                                             &regionLabel, &regionBox, &magnetometerLabel, &magnetometerBox })
        addAndMakeVisible (c);
}

// Asks the wizard about its glove kind here and not in the constructor. The pages are built inside
// the wizard's base constructor, when the derived class's answers to usesFiveGHzWiFi() and
// hasMagnetometerOption() are not yet available.
void ConnectionTypeSelectionComponent::resized()
{
    routerDescription.setText (wizard.usesFiveGHzWiFi()
                                   ? "Set up your gloves to connect to a 5GHz Wi-Fi Network provided by a third party router "
                                     "(advised for live performances)"
                                   : "Set up your gloves to connect to a Wi-Fi Network provided by a third party router "
                                     "(advised for live performances)",
                               juce::dontSendNotification);

    // Leaves a margin of 30 on each side. At a width of 580 W is 520, and the row texts, starting
    // at 170 with width W - 140 = 380, end at 550 just like the title.
    const int W = juce::jmax (0, getWidth() - 60);
    title.setBounds (30, 20, W, 20);

    // Fits a label and its description beside an 80-pixel button. With the 14-point label font the
    // label takes 14 pixels, and the description starts 24 below y and is 56 high, ending level
    // with the button. The limits keep sizes from going negative.
    auto row = [W] (IconButton& button, juce::Label& label, juce::Label& description, int y)
    {
        button.setBounds (80, y, 80, 80);
        const int textHeight = juce::jmin (80, juce::roundToInt (label.getFont().getHeight()));
        label.setBounds (170, y, juce::jmax (0, W - 140), textHeight);
        description.setBounds (170, y + textHeight + 10, juce::jmax (0, W - 140), juce::jmax (0, 80 - textHeight - 10));
    };
    row (gloveNetworkButton, gloveNetworkLabel, gloveNetworkDescription, 70);
    row (routerButton, routerLabel, routerDescription, 170);

    // The label takes its width first and the box gets what remains. At W = 520 they are 120 and
    // 80 wide; at W = 100 the label gets 50 and the box 0.
    const int labelWidth = juce::jmax (0, juce::jmin (W - 50, 120));
    const int boxWidth = juce::jmax (0, juce::jmin (W - 50 - labelWidth, 80));
    regionLabel.setBounds (80, 270, labelWidth, 20);
    regionBox.setBounds (80 + labelWidth, 270, boxWidth, 20);

    const bool magnetometer = wizard.hasMagnetometerOption();
    magnetometerLabel.setVisible (magnetometer);
    magnetometerBox.setVisible (magnetometer);

    if (magnetometer)
    {
        magnetometerLabel.setBounds (80, 300, labelWidth, 20);
        magnetometerBox.setBounds (80 + labelWidth, 300, boxWidth, 20);
    }
    else
    {
        magnetometerLabel.setBounds ({});
        magnetometerBox.setBounds ({});
    }
}

//==============================================================================
NetworkDetailsComponent::NetworkDetailsComponent (GloveNetworkSetupComponent& owner)
    : wizard (owner), icon ("router_24px", juce::Colours::black, juce::Colours::white)
{
    title.setText ("Type in the name and password for your router's network", juce::dontSendNotification);
    title.setFont (bold (14.0f));
    title.setJustificationType (juce::Justification::centred);

    for (auto* box : { &ssidBox, &passwordBox })
    {
        box->setMultiLine (false);
        box->setFont (plain (20.0f));
    }

    // Leaving a box already commits its text to the wizard. The name also goes to the settings
    // store, whereas this page keeps the password in the wizard only.
    ssidBox.onFocusLost = [this] { storeRouterName(); };
    passwordBox.onFocusLost = [this] { wizard.password = passwordBox.getText(); };

    configureButton.onClick = [this]
    {
        // Both boxes are read again so that configuring does not depend on a focus change having
        // happened first.
        storeRouterName();
        wizard.password = passwordBox.getText();
        wizard.configureGloves();
    };

    addAndMakeVisible (title);
    addAndMakeVisible (ssidBox);
    addAndMakeVisible (passwordBox);
    addAndMakeVisible (configureButton);
    addAndMakeVisible (icon);
    lookAndFeelChanged();
}

// Runs at construction and on each look change. The hint colour is passed by value together with
// the hint text, so both hints have to be set again here.
void NetworkDetailsComponent::lookAndFeelChanged()
{
    const auto hint = getThemeColour (23, 38);

    for (auto* box : { &ssidBox, &passwordBox })
    {
        // Must come before the two outline calls, because it makes the outlines transparent and
        // would otherwise undo them.
        makeTransparent (*box);
        box->setColour (juce::TextEditor::outlineColourId, textColour());
        box->setColour (juce::TextEditor::focusedOutlineColourId, textColour());
        box->applyFontToAllText (plain (20.0f));
        box->applyColourToAllText (textColour());
    }

    ssidBox.setTextToShowWhenEmpty ("Network Name (SSID)", hint);
    passwordBox.setTextToShowWhenEmpty ("Password", hint);
}

void NetworkDetailsComponent::storeRouterName()
{
    wizard.ssid = ssidBox.getText();
    ApplicationHooks::setSetting (GloveNetworkSettings::routerName, wizard.ssid);
}

// Replaces whatever is in the SSID box, with an empty text when nothing is stored, so the hint
// appears. wizard.ssid stays unchanged until storeRouterName() runs on focus loss or "Configure".
void NetworkDetailsComponent::loadStoredRouterName()
{
    ssidBox.setText (ApplicationHooks::getSetting (GloveNetworkSettings::routerName, juce::String()).toString(), true);
}

void NetworkDetailsComponent::resized()
{
    const auto area = getLocalBounds().reduced (20);
    const juce::FlexItem items[] = {
        juce::FlexItem (icon).withMinWidth (50.0f).withMinHeight (50.0f).withMargin ({ 0, 0, 30, 0 }),
        juce::FlexItem (title).withMinWidth ((float) area.getWidth()).withMinHeight (20.0f).withMargin ({ 0, 0, 20, 0 }),
        juce::FlexItem (ssidBox).withMinWidth (300.0f).withMinHeight (30.0f).withMargin ({ 0, 0, 10, 0 }),
        juce::FlexItem (passwordBox).withMinWidth (300.0f).withMinHeight (30.0f).withMargin ({ 0, 0, 20, 0 }),
        juce::FlexItem (configureButton).withMinWidth (80.0f).withMinHeight (20.0f)
    };
    layoutFlexItems (area, items, 5, juce::FlexBox::Direction::column);
}

//==============================================================================
ProcessCompletionComponent::ProcessCompletionComponent (GloveNetworkSetupComponent& owner)
    : wizard (owner)
{
    message.setText ("...", juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.setFont (bold (14.0f));

    instructions.setMultiLine (true, true);
    instructions.setReadOnly (true);
    instructions.setFont (plain (14.0f));

    // The picture shrinks when space is short but is never enlarged past its 275 x 138 pixels.
    picture.setImage (completionPicture(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);

    // One button serves both outcomes, and succeeded is read at the moment of the click.
    // showCompletion() sets that flag together with the caption, so "OK" closes the window and
    // "Restart" goes back to page 0.
    button.onClick = [this]
    {
        if (succeeded)
        {
            // The page finds its window by walking up its parents; outside a DialogWindow the
            // click does nothing.
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        }
        else
        {
            wizard.showPage (0);
        }
    };

    addAndMakeVisible (message);
    addAndMakeVisible (button);
    addAndMakeVisible (instructions);
    addAndMakeVisible (picture);
    lookAndFeelChanged();
}

void ProcessCompletionComponent::lookAndFeelChanged()
{
    makeTransparent (instructions);
    instructions.applyColourToAllText (textColour());
}

// Instructions and picture exist in both states but are shown only after a success, so this has to
// run whenever succeeded changes.
void ProcessCompletionComponent::resized()
{
    instructions.setVisible (succeeded);
    picture.setVisible (succeeded);
    const int W = getWidth();

    if (succeeded)
    {
        // Minimum heights and margins add up to 310 pixels: 50 for the picture, 30 for the
        // message, 200 for the instructions and 30 for the button.
        const juce::FlexItem items[] = {
            juce::FlexItem (picture).withMinWidth ((float) W).withMinHeight (50.0f),
            juce::FlexItem (message).withMinWidth ((float) W).withMinHeight (20.0f).withMargin ({ 10, 0, 0, 0 }),
            juce::FlexItem (instructions).withMinWidth ((float) juce::jmax (0, W - 40)).withMinHeight (180.0f).withMargin ({ 20, 0, 0, 0 }),
            juce::FlexItem (button).withMinWidth (80.0f).withMinHeight (20.0f).withMargin ({ 10, 0, 0, 0 })
        };
        layoutFlexItems (getLocalBounds(), items, 4, juce::FlexBox::Direction::column);
    }
    else
    {
        const juce::FlexItem items[] = {
            juce::FlexItem (message).withMinWidth ((float) W).withMinHeight (20.0f),
            juce::FlexItem (button).withMinWidth (80.0f).withMinHeight (20.0f).withMargin ({ 10, 0, 0, 0 })
        };
        layoutFlexItems (getLocalBounds(), items, 2, juce::FlexBox::Direction::column);
    }
}

//==============================================================================
juce::Image completionPicture()
{
    // The image cache is shared by the whole process, so no other picture may use this key.
    constexpr juce::int64 cacheKey = 0x766f726c65745257;   // "vorletRW"

    // Yields an invalid image when the key is absent. The cache may drop a picture that nobody
    // else holds, in which case the drawing below runs again.
    auto image = juce::ImageCache::getFromHashCode (cacheKey);
    if (image.isValid())
        return image;

    // The final argument clears the pixels, which gives the transparent background around the
    // arcs.
    image = juce::Image (juce::Image::ARGB, 275, 138, true);
    {
        // The inner scope destroys the Graphics object, and so finishes the drawing, before the
        // image is cached and returned.
        juce::Graphics g (image);
        const juce::Colour bands[] = { juce::Colour (0xffe53935), juce::Colour (0xfffb8c00), juce::Colour (0xfffdd835),
                                       juce::Colour (0xff43a047), juce::Colour (0xff1e88e5), juce::Colour (0xff5e35b1),
                                       juce::Colour (0xff8e24aa) };
        // The centre is half the width of 275 and lies 2 pixels above the bottom edge, so the
        // upper half circles fill the picture.
        const float cx = 137.5f, cy = 136.0f, thickness = 12.0f;
        // Holds the outer edge of the current band, while the path follows the band's middle. The
        // first arc has radius 124 and covers 118 to 130, the next starts at 116, and the seventh
        // covers 34 to 46.
        float radius = 130.0f;

        for (auto colour : bands)
        {
            juce::Path arc;
            // JUCE measures these angles clockwise from the top, so minus to plus a quarter turn
            // draws the upper half from left to right.
            arc.addCentredArc (cx, cy, radius - thickness * 0.5f, radius - thickness * 0.5f, 0.0f,
                               -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            g.setColour (colour);
            g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            radius -= thickness + 2.0f;
        }
    }

    // Image objects share their pixels, so drawing into the returned image would also alter the
    // cached one.
    juce::ImageCache::addImageToCache (image, cacheKey);
    return image;
}

} // namespace ConfigScreens

//==============================================================================
GloveNetworkSetupComponent::GloveNetworkSetupComponent()
    : WizardComponent ("Pexa Glove Network Setup", "network_manage_24px")
{
    // The indices are a contract: the showPage() calls and the casts in the show methods use these
    // numbers literally, so reordering pages means changing them all.
    pages[0] = std::make_shared<ConfigScreens::BeginComponent> (*this);
    pages[1] = std::make_shared<ConfigScreens::GloveScanResultsComponent> (*this);
    pages[2] = std::make_shared<ConfigScreens::ConnectionTypeSelectionComponent> (*this);
    pages[3] = std::make_shared<ConfigScreens::NetworkDetailsComponent> (*this);
    pages[4] = std::make_shared<ConfigScreens::ProcessCompletionComponent> (*this);
    // Page 0 asks the wizard nothing during layout and can be shown from this constructor. Page 2
    // could not, as its layout calls usesFiveGHzWiFi(), which is still pure virtual at this point.
    showPage (0);
    // Setting the size triggers a layout immediately, so the pages are created before it.
    setSize (580, 400);
}

GloveNetworkSetupComponent::~GloveNetworkSetupComponent() = default;

std::shared_ptr<juce::Component> GloveNetworkSetupComponent::createOverlay()
{
    return std::make_shared<ConfigScreens::ScanningComponent>();
}

void GloveNetworkSetupComponent::showScanResults (const juce::StringArray& gloveNames)
{
    // The array holds plain components, hence the cast. Should the page be of another type,
    // filling it is skipped but it is still shown.
    if (auto* page = dynamic_cast<ConfigScreens::GloveScanResultsComponent*> (pages[1].get()))
    {
        // Has to be set before resized() below, which reads it to choose the layout. In the empty
        // case the list keeps its earlier names, hidden by that layout.
        page->glovesFound = gloveNames.size() > 0;

        if (gloveNames.isEmpty())
        {
            page->message.setText ("Error: No glove(s) found. Make sure the glove(s) are switched on and connected by USB", false);
        }
        else
        {
            page->list.rows = gloveNames;
            // Makes the list box read the new row count; without it the rows of the previous
            // search could remain.
            page->list.updateContent();
            page->message.setText ("Gloves found:", false);
        }

        // Called directly because unchanged bounds would not cause a layout, and the repaint
        // refreshes the frame that the page draws around the list.
        page->resized();
        page->repaint();
    }

    showPage (1);
}

void GloveNetworkSetupComponent::showCompletion (bool succeeded, const juce::String& message, const juce::String& networkName)
{
    if (auto* page = dynamic_cast<ConfigScreens::ProcessCompletionComponent*> (pages[4].get()))
    {
        // Set before anything else on the page, since both the layout below and the button's click
        // handler depend on it.
        page->succeeded = succeeded;
        page->message.setText (message, juce::dontSendNotification);

        const juce::String caption = succeeded ? "OK" : "Restart";
        // The button starts out as "Error", so the first result always replaces the caption; later
        // ones touch it only when the outcome differs.
        if (page->button.getButtonText() != caption)
        {
            page->button.setButtonText (caption);
            page->button.repaint();
        }

        if (succeeded)
        {
            // One set of instructions, however often the wizard succeeds.
            auto& box = page->instructions;
            box.clear();
            // setFont() affects only text inserted afterwards, so switching to bold and back makes
            // just the network name stand out. Applying one font to the whole text would lose
            // that.
            box.setFont (juce::Font (14.0f, juce::Font::plain));
            box.insertTextAtCaret ("How to connect your gloves...\n\n");
            box.insertTextAtCaret ("1. Disconnect the USB cable between the computer and glove(s)\n");
            box.insertTextAtCaret ("2. Connect your computer to the following Wi-Fi network...\n\n");
            box.setFont (juce::Font (14.0f, juce::Font::bold));
            box.insertTextAtCaret (networkName + "\n\n");
            box.setFont (juce::Font (14.0f, juce::Font::plain));
            box.insertTextAtCaret (usesFiveGHzWiFi()
                                       ? "3. The LEDs on the glove(s) should turn solid when the glove is connected to the network\n"
                                       : "3. The white light on the glove(s) should turn solid when the glove is connected to the network\n");
            box.insertTextAtCaret ("4. Add a Pexa Glove device to Vorlet or click the Wi-Fi/USB icon on an existing device to connect");
            // Recolours the finished text in one go and leaves the mix of plain and bold intact.
            box.applyColourToAllText (getThemeColour (41, 20));
        }

        page->resized();
    }

    showPage (4);
}

// Fills the SSID box from the settings store, not from wizard.ssid, so an edit that was never
// committed is lost on return. The password box keeps its content.
void GloveNetworkSetupComponent::showNetworkDetails()
{
    if (auto* page = dynamic_cast<ConfigScreens::NetworkDetailsComponent*> (pages[3].get()))
        page->loadStoredRouterName();

    showPage (3);
}

//==============================================================================
juce::Component* openGloveNetworkSetupWindow (const juce::String& gloveType)
{
    GloveNetworkSetupComponent* wizard = nullptr;

    // The match is exact and case-sensitive; any other text, an empty one included, selects the
    // Pexa kind.
    if (gloveType == "HalvoGloveDevice")
        wizard = new HalvoConfigurationComponent();
    else
        wizard = new PexaGloveNetworkSetupComponent();

    // Raised before the window opens, so it is already in force when the first page appears.
    gloveSetupScreenOpen = true;
    // Hands the raw wizard pointer to the window manager; nothing here deletes it.
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), GloveNetworkSetupComponent::windowTitle, wizard);
}
