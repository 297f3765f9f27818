/*
 * Lets the user train a classifier from the inspector, move its examples to and from files, and
 * run the recognition test. The train, delete and undo buttons only call the classifier; its
 * callbacks, set in the constructor, bring the controls up to date. A 100-ms timer reads the
 * recognised posture and passes it to the posture buttons and to the test. setMode() switches
 * between the training controls and the test, which share one area. Files carry the device type,
 * and loading accepts only a matching one.
 */
#include "ui/devices/posture/PosturePanelComponent.h"

#include "gloves/posture/PostureClassifier.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "platform/XmlText.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

const juce::Identifier PosturePanelComponent::postureFileType { "POSTURECLASSIFIERDATA" };
const juce::Identifier PosturePanelComponent::postureDataProperty { "postureData" };
const juce::Identifier PosturePanelComponent::deviceProperty { "device" };
const juce::Identifier PosturePanelComponent::postureNameType { "POSTURENAME" };
const juce::Identifier PosturePanelComponent::nameProperty { "name" };
const char* const PosturePanelComponent::trainingText = "Training...";

namespace
{
    const juce::Identifier deviceNodeType { "DEVICE" };
    const juce::Identifier deviceTypeProperty { "DeviceType" };
    const juce::Identifier userDeviceNameProperty { "UserDeviceName" };

    const char* const loadTitle = "Load Posture Data";

    juce::File desktop()   { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }
}

int PosturePanelComponent::getNumColumns (int n) noexcept
{
    // Up to 6 postures give 2 columns, 7 to 9 give 3, and 10 or more give 4.
    return n <= 6 ? 2 : (n <= 9 ? 3 : 4);
}

PosturePanelComponent::PosturePanelComponent (PostureClassifier& c, int n, const char* panelTitle)
    : InspectorPanelComponent (panelTitle),
      classifier (c),
      test (c, n),
      numPostures (juce::jmax (0, n))
{
    statusLabel.setText ({}, juce::dontSendNotification);
    // The status line lies over the panel's background: a right-click there opens the menu.
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    const std::pair<IconButton*, int> buttons[] = { { &trainButton, 107 }, { &deleteButton, 106 }, { &undoButton, 108 } };
    for (auto& [button, topic] : buttons)
    {
        button->setTooltip (HelpTextManager::getHelpText (topic));
        button->addListener (this);
        addAndMakeVisible (button);
    }

    menuButton.setTooltip ("Posture recognition test, save and load of posture data");
    menuButton.addListener (this);
    addAndMakeVisible (menuButton);

    addChildComponent (test);
    // The test also clicks this button itself, after saving or when no posture has arrived. Going
    // back to the introduction first discards the old run and draws a new sequence.
    test.exitButton.onClick = [this]
    {
        test.setState (PostureRecognitionTestComponent::introduction);
        setMode (trainingMode);
    };

    for (int i = 0; i < numPostures; ++i)
    {
        // The array owns the buttons, and a button's place in it is its posture's index, which
        // timerCallback() relies on.
        auto* b = postureButtons.add (new PostureButtonComponent (classifier, i));
        b->setTooltip (HelpTextManager::getHelpText (105));
        addAndMakeVisible (b);
    }

    updateTrainButton();

    // The classifier outlives the panel and the destructor does not clear these callbacks, so each
    // checks that the panel still exists.
    juce::Component::SafePointer<PosturePanelComponent> safe (this);
    classifier.onTrained = [safe]
    {
        if (safe != nullptr) { safe->updateTrainButton(); safe->updateStatus(); }
    };
    classifier.onModelDropped = [safe]
    {
        if (safe != nullptr) { safe->updateTrainButton(); safe->updateStatus(); safe->refreshPostureButtons(); }
    };
    classifier.onExampleRemoved = [safe]
    {
        if (safe != nullptr) { safe->updateTrainButton(); safe->updateStatus(); safe->refreshPostureButtons(); }
    };
    classifier.onTrainingChanged = [safe]
    {
        if (safe != nullptr) { safe->updateTrainButton(); safe->updateStatus(); safe->refreshPostureButtons(); }
    };
    // The posture buttons are left out here because the one that records an example refreshes
    // itself.
    classifier.onExampleAdded = [safe]
    {
        if (safe != nullptr) { safe->updateStatus(); safe->updateTrainButton(); }
    };
    // Also the train button: after Delete it must not stay lit for examples that are gone.
    classifier.onExamplesCleared = [safe]
    {
        if (safe != nullptr) { safe->updateStatus(); safe->refreshPostureButtons(); safe->updateTrainButton(); }
    };

    setTooltip (HelpTextManager::getHelpText (109));
    startTimer (100);
}

PosturePanelComponent::~PosturePanelComponent()
{
    stopTimer();
}

//==============================================================================
void PosturePanelComponent::updateTrainButton()
{
    const int untrained = classifier.getNumUntrainedExamples();
    const bool trained = classifier.isTrained.load();

    // There are three looks: a model with nothing untrained gives the override colour and the
    // toggled state, untrained examples give the toggled state alone, and neither gives the plain
    // button. With a trained model and 2 new examples the override is removed.
    if (untrained == 0 && trained)
        trainButton.backgroundColourOverride = getThemeColour (44);
    else
        trainButton.backgroundColourOverride.reset();

    // A notification here would count as a click and start training.
    trainButton.setToggleState (untrained > 0 || trained, juce::dontSendNotification);
    trainButton.repaint();
}

void PosturePanelComponent::updateStatus()
{
    // Training takes precedence over the count. New examples are counted only once a model exists;
    // before the first training the line stays empty. With a model and 1 new example it reads "1
    // new example added...".
    const int untrained = classifier.getNumUntrainedExamples();
    juce::String text;
    if (classifier.isTraining())
        text = trainingText;
    else if (untrained > 0 && classifier.isTrained.load())
        text = juce::String (untrained) + (untrained == 1 ? " new example added..." : " new examples added...");
    statusLabel.setText (text, juce::dontSendNotification);
}

void PosturePanelComponent::refreshPostureButtons()
{
    for (auto* b : postureButtons)
        b->refresh();
}

void PosturePanelComponent::buttonClicked (juce::Button* button)
{
    if (button == &trainButton)
    {
        classifier.startTraining();
    }
    else if (button == &deleteButton)
    {
        classifier.dropModel();
        classifier.clearExamples();
    }
    else if (button == &undoButton)
    {
        classifier.removeLastExample();
    }
    else if (button == &menuButton)
    {
        showPanelMenu();
    }
}

void PosturePanelComponent::timerCallback()
{
    // A value of -2 leaves the last display standing. Any other value that is no button's index,
    // such as -1, switches all the buttons off.
    const int p = classifier.currentPosture.load();
    if (p == -2)
        return;

    for (int i = 0; i < postureButtons.size(); ++i)
    {
        auto* b = postureButtons[i];
        b->isCurrent = (p == i);
        b->repaint();
        // isCurrent also decides the count label's colour, which is set in the button's resized().
        b->resized();
    }

    test.postureReceived (p);
}

//==============================================================================
void PosturePanelComponent::setMode (int newMode)
{
    mode = newMode;
    const bool trainingShown = mode == trainingMode;

    for (juce::Component* c : { (juce::Component*) &statusLabel, (juce::Component*) &trainButton,
                                (juce::Component*) &deleteButton, (juce::Component*) &undoButton,
                                (juce::Component*) &menuButton })
        c->setVisible (trainingShown);
    for (auto* b : postureButtons)
        b->setVisible (trainingShown);
    test.setVisible (mode == testMode);

    // The panel may be switched while it is not on screen; the keys go to the test only
    // where it can be seen.
    if (mode == testMode && test.isShowing())
        test.grabKeyboardFocus();

    // The switch changes no size, and layOutContent() places only the current mode's controls, so
    // the layout has to run here. The body starts below the top 23 pixels: a 200-pixel panel
    // leaves 177, and one lower than 23 leaves 0.
    layOutContent ({ 0, juce::jmin (getHeight(), 23), getWidth(), getHeight() - juce::jmin (getHeight(), 23) });
}

int PosturePanelComponent::getPreferredWidth()
{
    // Allows 120 pixels for every three postures or part of three: 8 postures give 10 / 3 = 3, so
    // 360; none gives 0.
    return (numPostures + 2) / 3 * 120;
}

void PosturePanelComponent::layOutContent (juce::Rectangle<int> area)
{
    if (mode == testMode)
    {
        test.setBounds (area);
        return;
    }

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int W = juce::jmax (0, w - 20);

    // The buttons are cut from the right end, so a narrow panel takes width from the status label
    // first and then from the menu button. With w = 360 the row is 340 wide; four buttons and
    // three gaps use 107, and the label gets 140 of the remaining 233.
    juce::Rectangle<int> header (x + 10, y + 15, W, 23);
    trainButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 23)));
    header.removeFromRight (juce::jmin (header.getWidth(), 5));
    deleteButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 23)));
    header.removeFromRight (juce::jmin (header.getWidth(), 5));
    undoButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 23)));
    header.removeFromRight (juce::jmin (header.getWidth(), 5));
    menuButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 23)));
    statusLabel.setBounds (header.getX(), header.getY(), juce::jmin (header.getWidth(), 140), 23);

    // With 8 postures and W = 340 there are 3 columns of (340 - 15 + 5) / 3 = 110, which with two
    // gaps of 5 fill the 340 exactly.
    const int columns = getNumColumns (numPostures);
    // Narrow panels would make the width negative.
    const int bw = juce::jmax (0, (W - 5 * columns + 5) / columns);

    // Each part takes at most the height that is left, so nothing goes negative in a low panel.
    // For y = 23 and h = 177 the first row starts at 23 + 23 + 30 + 5 = 81, with 119 pixels down
    // to the bottom edge.
    int left = juce::jmax (0, h - 10);
    const int first = juce::jmin (left, 23);
    left -= first;
    int rowTop = y + first + juce::jmin (left, 30) + 5;
    int heightLeft = juce::jmax (0, y + h - rowTop);

    for (int i = 0; i < postureButtons.size(); ++i)
    {
        const int column = i % columns;
        if (i > 0 && column == 0)
        {
            // Rows are 40 apart, a 30-pixel button and a gap of 10. Close to the bottom the step
            // shrinks to the height left: 119 gives steps of 40, 40 and 39, then 0.
            const int step = juce::jmin (40, heightLeft);
            rowTop += step;
            heightLeft -= step;
        }
        postureButtons[i]->setBounds (x + 10 + column * (bw + 5), rowTop, bw, 30);
    }
}

//==============================================================================
void PosturePanelComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        showPanelMenu();
}

void PosturePanelComponent::showPanelMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Start Posture Recognition Test");
    menu.addItem (2, "Save posture data to file");
    menu.addItem (3, "Load posture data from file");

    // The classifier goes with its device: a removal or a load meanwhile deletes this
    // panel, and the scope then answers "dismissed".
    switch (ShownProject::promptScope (ShownProject::Part::project, this).showMenu (menu))
    {
        case 1: setMode (testMode); break;
        case 2: savePostureData(); break;
        case 3: loadPostureData(); break;
        default: break;
    }
}

void PosturePanelComponent::savePostureData()
{
    auto* owner = classifier.getOwner();
    if (owner == nullptr)
        return;

    const auto state = owner->getDeviceState();
    if (! state.hasType (deviceNodeType) || ! state.hasProperty (deviceTypeProperty))
        return;

    juce::ValueTree data (postureFileType);
    data.setProperty (postureDataProperty, classifier.getTrainingDataText(), nullptr);
    data.setProperty (deviceProperty, state[deviceTypeProperty].toString(), nullptr);
    // Names are written in posture order, since loading matches them by position.
    for (int i = 0; i < numPostures; ++i)
    {
        juce::ValueTree name (postureNameType);
        name.setProperty (nameProperty, owner->getPostureNameValue (classifier, i).toString(), nullptr);
        data.appendChild (name, nullptr);
    }

    // The data is taken before asking; only a file chosen while this panel remains is written.
    const auto file = ShownProject::promptScope (ShownProject::Part::project, this)
                          .chooseFileToSave ("Save Posture Data",
                                             desktop().getChildFile (state[userDeviceNameProperty].toString() + ".postures"),
                                             "*.postures");
    // An empty file stands for a cancelled prompt or a panel that has gone, so no member may be
    // used before this check.
    if (file == juce::File())
        return;

    auto& prompts = vorlet::UserPrompts::get();

    // The null line-ending argument makes JUCE keep the line breaks of the XML text as they are.
    const bool written = (file.existsAsFile() || file.create().wasOk())
                         && file.replaceWithText (data.toXmlString(), false, false, nullptr);
    if (! written)
        prompts.showMessageAsync ("Save Posture Data",
                                  "Could not save the posture data to \"" + file.getFullPathName() + "\".");
}

void PosturePanelComponent::loadPostureData()
{
    auto* owner = classifier.getOwner();
    juce::String expectedType;
    if (owner != nullptr)
    {
        const auto state = owner->getDeviceState();
        if (state.hasType (deviceNodeType) && state.hasProperty (deviceTypeProperty))
            expectedType = state[deviceTypeProperty].toString();
    }

    // The classifier goes with its device, and this panel with it: a removal or a load
    // while the chooser is open answers "cancelled", and neither is touched.
    const auto file = ShownProject::promptScope (ShownProject::Part::project, this)
                          .chooseFileToOpen (loadTitle, desktop(), "*.postures");
    if (file == juce::File())
        return;

    auto& prompts = vorlet::UserPrompts::get();

    juce::String why;
    auto xml = vorlet::parseXmlFile (file, &why);
    if (xml == nullptr)
    {
        prompts.showMessageAsync (loadTitle, "Could not load posture data as the file could not be loaded:\n\""
                                                 + file.getFullPathName() + "\"\n\n" + why);
        return;
    }

    const auto data = vorlet::treeFromXml (*xml);
    // Checked in full before the classifier is touched, so a rejected file changes neither
    // examples nor names.
    if (! data.hasType (postureFileType) || ! data.hasProperty (postureDataProperty)
        || ! data.hasProperty (deviceProperty) || data[deviceProperty].toString() != expectedType)
    {
        prompts.showMessageAsync (loadTitle, "Could not load posture data as the data you are trying to load is "
                                             "for a different device, or is otherwise corrupted.");
        return;
    }

    classifier.loadTrainingData (data[postureDataProperty].toString());

    // The shorter of the two lists sets the end: a file with 5 names for 8 postures leaves the
    // last 3 as they were.
    if (owner != nullptr)
        for (int i = 0; i < data.getNumChildren() && i < numPostures; ++i)
        {
            const auto child = data.getChild (i);
            // The assignment goes to the shared value that the posture button's label refers to,
            // so the label follows.
            if (child.hasProperty (nameProperty))
                owner->getPostureNameValue (classifier, i) = child[nameProperty];
        }

    updateTrainButton();
    refreshPostureButtons();
}
