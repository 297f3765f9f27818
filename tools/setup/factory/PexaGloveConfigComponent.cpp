/*
 * Takes an operator through giving a new glove board its name and serial number over USB. The four
 * pages share one wizard object and write straight into its public fields: picking a device opens
 * a connection, the hand page stores the side, and the scan page stores the number and starts the
 * command sequence. That sequence reads all three, so they must be set before it runs. The last
 * page follows the wizard's state and progress text. A counter marks each device pick, so that the
 * result of an abandoned open cannot move the wizard on.
 */
#include "tools/setup/factory/PexaGloveConfigComponent.h"

#include "devices/ConnectionWatcher.h"
#include "devices/DeviceManager.h"
#include "gloves/PexaGlove.h"
#include "gloves/VantorDeviceManager.h"
#include "model/ApplicationHooks.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "tools/setup/network/WriteCommands.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    /** A label font of a given height: the regular style, also on a bold label. */
    void setHeight (juce::Label& label, float height)
    {
        label.setFont (juce::Font (height, juce::Font::plain));
    }

    void centre (juce::Label& label)
    {
        label.setJustificationType (juce::Justification::centred);
    }
}

namespace FactoryScreens
{

//==============================================================================
BeginComponent::BeginComponent (PexaGloveConfigComponent& owner)
    : wizard (owner)
{
    title.setText ("Select Device", juce::dontSendNotification);
    setHeight (title, 28.0f);
    instruction.setText ("Switch on the device you want to configure and connect via USB. "
                         "Please select a device from the list below", juce::dontSendNotification);
    centre (title);
    centre (instruction);

    // Without a discoverer the page shows its texts and no list; resized() allows for the null
    // pointer.
    if (auto* discoverer = VantorDeviceManager::getInstance())
    {
        devices = std::make_unique<DeviceDiscoveryComponent> (wizard, *discoverer, juce::String(), "pexa_glove_current_left", 1.0f);
        devices->connectionTypeFilter = DiscoveredDevice::usb;
        // The hand and scan pages follow a successful pick, so the window must stay open after it.
        devices->closesDialogAfterConnect = false;
        devices->refresh();
        addAndMakeVisible (*devices);
    }

    addAndMakeVisible (title);
    addAndMakeVisible (instruction);
}

void BeginComponent::resized()
{
    // The list gets what remains below pixel 88: 8 trimmed, 30 for the title, a gap of 20, 20 for
    // the instruction and a gap of 10.
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (8);
    title.setBounds (area.removeFromTop (30));
    area.removeFromTop (20);
    instruction.setBounds (area.removeFromTop (20));
    area.removeFromTop (10);
    if (devices != nullptr)
        devices->setBounds (area);
}

//==============================================================================
HandSelectorComponent::HandSelectorComponent (PexaGloveConfigComponent& owner)
    : wizard (owner),
      leftButton ("pexa_glove_current_left", ButtonStylePrimary, 1.0f),
      rightButton ("pexa_glove_current_right", ButtonStylePrimary, 1.0f)
{
    title.setText ("Select Hand", juce::dontSendNotification);
    setHeight (title, 28.0f);
    question.setText ("Is this device for a left or right glove?", juce::dontSendNotification);
    leftCaption.setText ("Left Hand", juce::dontSendNotification);
    rightCaption.setText ("Right Hand", juce::dontSendNotification);
    // The casts give the braced list one element type: title and question are of different label
    // classes, so none could be deduced from the bare pointers.
    for (auto* label : { (juce::Label*) &title, (juce::Label*) &question, (juce::Label*) &leftCaption, (juce::Label*) &rightCaption })
        centre (*label);

    leftButton.noBackground = true;
    rightButton.noBackground = true;
    // The hand is stored now and read only when runConfiguration() asks for the device name.
    leftButton.onClick = [this] { wizard.hand = 0; wizard.showPage (2); };
    rightButton.onClick = [this] { wizard.hand = 1; wizard.showPage (2); };

    for (auto* c : std::initializer_list<juce::Component*> { &title, &question, &leftButton, &leftCaption, &rightButton, &rightCaption })
        addAndMakeVisible (c);
}

void HandSelectorComponent::resized()
{
    const int W = getWidth() - 40, h = getHeight();
    // Cuts a height off at the bottom edge and never returns a negative one. In a page 200 high, a
    // button wanting 180 from y 80 gets 120, and a caption at y 270 gets 0.
    auto height = [h] (int y, int wanted) { return juce::jmax (0, juce::jmin (wanted, h - y)); };

    title.setBounds (20, 0, W, height (0, 30));
    question.setBounds (20, 40, W, height (40, 20));

    // Two equal columns with 80 pixels between them. For a page 580 wide W is 540, so both are 230
    // wide and the right one starts at 540 - 230 + 20 = 330. A page too narrow for that gives
    // widths of 0.
    const int L = juce::jmax (0, juce::jmin (W, W / 2 - 40));
    const int R = juce::jmax (0, juce::jmin (W - L, L));
    leftButton.setBounds (20, 80, L, height (80, 180));
    rightButton.setBounds (W - R + 20, 80, R, height (80, 180));
    leftCaption.setBounds (20, 270, L, height (270, 20));
    rightCaption.setBounds (W - R + 20, 270, R, height (270, 20));
}

//==============================================================================
SerialNumberScanComponent::SerialNumberScanComponent (PexaGloveConfigComponent& owner)
    : wizard (owner)
{
    title.setText ("Scan Serial Number", juce::dontSendNotification);
    setHeight (title, 28.0f);
    instruction.setText ("Scan the QR Code on the bottom of the device", juce::dontSendNotification);
    question.setText ("Is this serial number the one on the device?", juce::dontSendNotification);
    setHeight (question, 20.0f);
    setHeight (serialNumberLabel, 60.0f);
    for (auto* label : { (juce::Label*) &title, (juce::Label*) &instruction, (juce::Label*) &question, (juce::Label*) &serialNumberLabel })
        centre (*label);

    reader.onCodeRead = [this] (juce::String text)
    {
        serialNumberLabel.setText (serialNumberFromCode (text), juce::dontSendNotification);
        // The size has not changed, but resized() also swaps the reader for the question once
        // there is a number.
        resized();
    };

    scanAgainButton.onClick = [this] { reset(); };
    yesButton.onClick = [this]
    {
        // The number must be stored before runConfiguration(), which builds a command from it.
        // State 0 is set before page 3 appears, so that its two buttons stay hidden while the
        // sequence runs.
        wizard.serialNumber = serialNumberLabel.getText();
        wizard.setStatus (0, "Beginning device configuration...");
        wizard.showPage (3);
        wizard.runConfiguration();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &title, &instruction, &reader, &question, &serialNumberLabel,
                                                             &scanAgainButton, &yesButton })
        addAndMakeVisible (c);
}

juce::String SerialNumberScanComponent::serialNumberFromCode (const juce::String& text)
{
    static const juce::String scheme ("https://"), page ("/glove?sn=");
    // Read on every call, so a changed setting applies from the next code on.
    const auto host = ApplicationHooks::getSetting (PexaGloveConfigComponent::glovePageHostSetting, juce::String()).toString();

    if (host.isNotEmpty())
    {
        const auto prefix = scheme + host + page;
        // With a host set, a code for another host is not cut: its whole text is shown to the
        // operator as the number. The comparison is case-sensitive.
        return text.startsWith (prefix) ? text.substring (prefix.length()) : text;
    }

    // Any host: the scheme, a host name without "/", then the page.
    if (text.startsWith (scheme))
    {
        const int pageAt = text.indexOf (scheme.length(), page);
        // The first test turns down both a missing page (-1) and an empty host (8, the length of
        // the scheme). The second turns down a page that lies deeper in a path. With a four-letter
        // host the page starts at 8 + 4 = 12 and the number at 12 + 10 = 22.
        if (pageAt > scheme.length() && ! text.substring (scheme.length(), pageAt).containsChar ('/'))
            return text.substring (pageAt + page.length());
    }

    return text;
}

void SerialNumberScanComponent::reset()
{
    serialNumberLabel.setText ({}, juce::dontSendNotification);
    // Does by hand what the reader's own Reset button does. The reader's timer asks for pictures
    // only while lastCode is empty, so this is what restarts the scan.
    reader.lastCode.clear();
    reader.resetButton.setVisible (false);
    // Calling an empty std::function throws, hence the test.
    if (reader.onReset)
        reader.onReset();
    resized();
}

void SerialNumberScanComponent::resized()
{
    const int W = getWidth() - 40, h = getHeight();
    auto height = [h] (int y, int wanted) { return juce::jmax (0, juce::jmin (wanted, h - y)); };

    title.setBounds (20, 0, W, height (0, 30));
    instruction.setBounds (20, 40, W, height (40, 20));

    // The label's text doubles as the page's state: empty while scanning, filled while a number
    // awaits confirmation.
    const bool haveNumber = serialNumberLabel.getText().isNotEmpty();
    reader.setVisible (! haveNumber);
    for (auto* c : std::initializer_list<juce::Component*> { &question, &serialNumberLabel, &scanAgainButton, &yesButton })
        c->setVisible (haveNumber);

    if (! haveNumber)
    {
        reader.setBounds (20, 70, W, juce::jmax (0, h - 70));
        return;
    }

    question.setBounds (20, 110, W, height (110, 20));
    serialNumberLabel.setBounds (20, 170, W, height (170, 60));
    // Two buttons of 80 with 40 between them make a centred row of 200. With W at 540 they start
    // at 190 and 310.
    const int yesX = 20 + (W - 200) / 2;
    yesButton.setBounds (yesX, 270, 80, height (270, 20));
    scanAgainButton.setBounds (yesX + 120, 270, 80, height (270, 20));
}

//==============================================================================
ConfigProgressComponent::ConfigProgressComponent (PexaGloveConfigComponent& owner)
    : wizard (owner)
{
    setHeight (status, 24.0f);
    centre (status);
    // The label shares the wizard's value, so assigning progressText is enough to change what is
    // shown.
    status.getTextValue().referTo (wizard.progressText);

    exitButton.onClick = [this]
    {
        // Looked up at the click, because the page is not yet in a window when it is built.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    anotherButton.onClick = [this] { wizard.resetWizard(); };

    addAndMakeVisible (status);
    addAndMakeVisible (exitButton);
    addAndMakeVisible (anotherButton);
    wizard.progressText.addListener (this);
}

ConfigProgressComponent::~ConfigProgressComponent()
{
    // The progress text belongs to the wizard and keeps plain pointers to its listeners; a page
    // that stayed registered would be called after its end.
    wizard.progressText.removeListener (this);
}

void ConfigProgressComponent::resized()
{
    // Centres a block 400 wide and 65 high: 25 for the text, a gap of 20 and 20 for the buttons.
    // The buttons with their gap take 260, hence the offset of 70.
    const int c = (getWidth() - 400) / 2, d = (getHeight() - 65) / 2;
    status.setBounds (c, d, 400, 25);
    anotherButton.setBounds (c + 70, d + 45, 120, 20);
    exitButton.setBounds (c + 210, d + 45, 120, 20);

    // Failure and success both count as finished. Visibility is decided here because setStatus()
    // and a change of the text both end in resized().
    const bool finished = wizard.state != 0;
    anotherButton.setVisible (finished);
    exitButton.setVisible (finished);
}

} // namespace FactoryScreens

//==============================================================================
PexaGloveConfigComponent::PexaGloveConfigComponent()
    : WizardComponent ({}, {})
{
    pages[0] = std::make_shared<FactoryScreens::BeginComponent> (*this);
    pages[1] = std::make_shared<FactoryScreens::HandSelectorComponent> (*this);
    pages[2] = std::make_shared<FactoryScreens::SerialNumberScanComponent> (*this);
    pages[3] = std::make_shared<FactoryScreens::ConfigProgressComponent> (*this);

    // The flag goes up before the gloves are disconnected, so that none can reconnect in between.
    gloveSetupScreenOpen = true;
    DeviceManager::disconnectAllGloves();
    showPage (0);
    setSize (580, 400);
}

PexaGloveConfigComponent::~PexaGloveConfigComponent()
{
    closeConnection();

    // The pages go first: page 3 leaves the progress text's listeners as it goes.
    removeAllChildren();
    // These two may hold pages as well; emptying the map alone could keep a page alive until after
    // progressText is destroyed.
    currentPage.reset();
    previousPage.reset();
    pages.clear();

    gloveSetupScreenOpen = false;
}

void PexaGloveConfigComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), false, {}, {});
}

void PexaGloveConfigComponent::closeConnection()
{
    // Does nothing without a connection, so it can be called before each pick, on a restart and at
    // the end alike.
    if (connection != nullptr)
    {
        connection->close();
        connection.reset();
    }
}

void PexaGloveConfigComponent::connectToDevice (std::shared_ptr<DiscoveredDevice> device)
{
    closeConnection();
    // If a first pick gets 1 and a second gets 2, the first one's late result still carries 1, no
    // longer matches and is dropped.
    const int generation = ++openGeneration;
    juce::Component::SafePointer<PexaGloveConfigComponent> self (this);

    // Only the latest pick's result counts; one for an earlier pick, or for a wizard that
    // is gone, is dropped. (The callback holds no strong reference to its connection: the
    // library forbids a callback to destroy its own connection, which the last reference
    // would.)
    auto isCurrent = [self, generation] { return self != nullptr && self->openGeneration == generation; };

    connection = PexaGlove::createConnection (device);

    if (connection == nullptr)
    {
        // Posted rather than set at once, so the page changes only after this call has returned,
        // and a newer pick can still overrule the message.
        juce::MessageManager::callAsync ([self, isCurrent]
        {
            if (isCurrent())
                self->setStatus (1, "Could Not Create Connection");
        });
        return;
    }

    // The result may arrive on another thread, so the callback only posts it; the wizard is
    // checked and touched on the message thread.
    connection->openAsync ([self, isCurrent] (vantor::VANTOR_Result result)
    {
        juce::MessageManager::callAsync ([self, isCurrent, result]
        {
            if (! isCurrent())
                return;

            if (result == vantor::VANTOR_ResultOk)
                self->showPage (1);
            else
                self->setStatus (1, "Could Not Open Connection");
        });
    });
}

void PexaGloveConfigComponent::setStatus (int newState, const juce::String& text)
{
    // The state comes first, because the page's resized() below reads it to show or hide the
    // buttons.
    state = newState;
    progressText = text;

    // Called directly because a Value notifies its listeners later, and not at all when the text
    // is unchanged.
    if (auto* page = pages[3].get())
        page->resized();

    // A failure can also come from page 0, when the open fails, so the page that shows the message
    // is brought up here.
    if (newState == 1)
        showPage (3);
}

juce::String PexaGloveConfigComponent::getDeviceName() const
{
    // The firmware updater lists only devices whose name begins with "Pexa Glove", so both names
    // must keep that beginning.
    return hand == 0 ? "Pexa Glove Left" : "Pexa Glove Right";
}

void PexaGloveConfigComponent::runConfiguration()
{
    if (connection == nullptr)
        return setStatus (1, "Connection Does Not Exist");

    // One command of the sequence: the text shown while it runs, what is sent, the key and JSON
    // value the reply must contain, and the message if it does not.
    struct Step
    {
        const char* progress;
        std::string command;
        const char* key;
        juce::String expected;
        bool quoted;
        const char* failure;
    };

    // The whole table is built before anything is sent, so hand and serialNumber are read once,
    // here. The order matters: resetting to defaults after the writes could undo them, and the
    // save has to follow both.
    const Step steps[] = {
        { "Performing factory reset...", vantor::makeReadCommand ("factory"), "factory", "null", false, "Could not enter factory mode" },
        { "Resetting device to default...", vantor::makeReadCommand ("default"), "default", "null", false,
          "Could not set device to default settings" },
        { "Setting device name...", vantor::makeWriteCommand ("deviceName", getDeviceName()), "deviceName",
          juce::String::fromUTF8 (vantor::toJsonString (getDeviceName()).c_str()), false, "Could not set device name" },
        { "Setting device serial number...", vantor::makeWriteCommand ("serialNumber", serialNumber), "serialNumber",
          juce::String::fromUTF8 (vantor::toJsonString (serialNumber).c_str()), false, "Could not set serial number" },
        { "Saving and wrapping up...", vantor::makeReadCommand ("save"), "save", "null", false, "Could not save device settings" }
    };

    for (auto& step : steps)
    {
        setStatus (0, step.progress);
        const auto responses = connection->sendCommands ({ step.command });

        // The first reply without the expected value ends the sequence. If the name is refused,
        // for example, neither the serial number nor the save is sent.
        if (! vantor::responsesContain (responses, step.key, step.expected, step.quoted))
            return setStatus (1, step.failure);
    }

    setStatus (2, "Device Updated");
    // The outcome is already set and this reply is not looked at, so a failed strobe does not turn
    // success into failure.
    connection->sendCommands ({ vantor::makeReadCommand ("strobe") });
}

void PexaGloveConfigComponent::resetWizard()
{
    closeConnection();
    // Voids an open that is still under way; its result would otherwise move the restarted wizard
    // to the hand page.
    ++openGeneration;
    serialNumber = "ERROR";
    state = 0;
    progressText = juce::String();
    hand = 0;

    // The pages are reused after a restart. Without this the previous device's number would still
    // be waiting for confirmation.
    if (auto* page = dynamic_cast<FactoryScreens::SerialNumberScanComponent*> (pages[2].get()))
        page->reset();

    showPage (0);
}

//==============================================================================
juce::Component* openGloveFactorySetupWindow()
{
    return DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), PexaGloveConfigComponent::windowTitle,
                                                                 new PexaGloveConfigComponent());
}
