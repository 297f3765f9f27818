/*
 * Builds the toolbar's controls, wires their clicks to actions on the project and keeps what they
 * show in step with the project tree. The constructor sets up the widgets, starts listening and
 * ends in fullRefresh, which points the name box and the toggles at the current arrangement. Later
 * tree callbacks sort changes by node type: a switch of arrangement repeats that binding, while a
 * new scene, solo count or description updates only the part concerned. The add actions take the
 * current scene, creating one in an empty arrangement, and write through the undo controller.
 * Mute, performance mode and solo are written without undo.
 */
#include "ui/main/ToolbarComponent.h"

#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/ShownProject.h"
#include "model/Scene.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "ui/toolkit/WebPageLink.h"
#include "ui/instruments/InstrumentSelectorComponent.h"
#include "ui/main/MainWindowHost.h"
#include "ui/toolkit/HelpTextManager.h"

namespace
{
    const juce::Identifier VORLET { "VORLET" };
    const juce::Identifier globalMute { "GlobalMute" };
    const juce::Identifier performMode { "PerformMode" };
    const juce::Identifier solo { "Solo" };
    // Identifiers compare by their exact text, so this spelling has to match the tree's node type,
    // or valueTreeChildRemoved would no longer notice a removal there.
    const juce::Identifier DEVICEMANGER { "DEVICEMANGER" };   // so spelled
}

ToolbarComponent::ToolbarComponent (juce::ValueTree& project, MainWindowHost& mainWindowHost)
    : projectTree (project),
      arrangementToolbar (project),
      host (mainWindowHost)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setTitle ("Toolbar");

    // A topic of -1 means that the table sets no tooltip for that button.
    const struct { juce::Button* button; const char* title; int topic; } controls[] = {
        { &globalSoloButton, "Global Solo", 34 },
        { &globalMuteButton, "Global Mute", 33 },
        { &themeToggle, "Toggle Theme", -1 },
        { &performanceModeButton, "Performance Mode", 102 },
        { &newInputButton, "New Mapping Input", 82 },
        { &newOutputButton, "New Mapping Output", 85 },
        { &newPairButton, "New Pre-Connected Mapping Input and Output", 83 },
        { &instrumentButton, "Open Create Instrument Menu", 84 },
        { &sceneNotesButton, "Scene Notes", 125 },
        { &newVersionButton, "New Version of Vorlet Available", -1 },
        { &feedbackButton, "User Feedback", 130 },
        { &presetsButton, "Presets", 112 },
    };
    for (auto& c : controls)
    {
        c.button->setTitle (c.title);
        if (c.topic >= 0)
            c.button->setTooltip (HelpTextManager::getHelpText (c.topic));
    }

    // These two have no onClick: a click flips the toggle state, and the binding made in
    // fullRefresh carries it into the project tree.
    globalMuteButton.setClickingTogglesState (true);
    performanceModeButton.setClickingTogglesState (true);
    feedbackButton.setButtonText ("Feedback");
    presetsButton.setButtonText ("Presets");

    sceneNameBox.setFont (juce::Font (16.0f, juce::Font::bold | juce::Font::italic));
    // A scale of 1 keeps a long scene name from being squeezed to fit the box.
    sceneNameBox.setMinimumHorizontalScale (1.0f);
    sceneNameBox.setTitle ("Current Scene Name");
    sceneNameBox.setDescription ("Current Scene Name");
    sceneNameBox.setTooltip (HelpTextManager::getHelpText (5));

    globalSoloButton.onClick = [this] { endEverySolo(); };
    newInputButton.onClick = [this] { addMappingInput(); };
    newOutputButton.onClick = [this] { addMappingOutput(); };
    newPairButton.onClick = [this] { addPreConnectedPair(); };
    instrumentButton.onClick = [this] { openInstrumentSelector(); };
    sceneNotesButton.onClick = [this] { openSceneNotes(); };
    feedbackButton.onClick = [this] { openFeedbackPage(); };
    presetsButton.onClick = [this] { openPresets(); };

    // A braced list in a range-for needs a single element type, hence the cast on each entry.
    for (juce::Component* c : { (juce::Component*) &globalSoloButton, (juce::Component*) &globalMuteButton,
                                (juce::Component*) &performanceModeButton, (juce::Component*) &newInputButton,
                                (juce::Component*) &newOutputButton, (juce::Component*) &newPairButton,
                                (juce::Component*) &instrumentButton, (juce::Component*) &sceneNotesButton,
                                (juce::Component*) &sceneNameBox, (juce::Component*) &feedbackButton,
                                (juce::Component*) &presetsButton, (juce::Component*) &themeToggle })
        addAndMakeVisible (c);
    // Added without being shown, because its visibility follows the host's update value below.
    addChildComponent (newVersionButton);
    addAndMakeVisible (arrangementToolbar);

    // Listeners on a tree also hear changes in its descendants. With the toolbar on both the root
    // and the arrangement, a change inside an arrangement below that root arrives twice, so the
    // handlers must stay harmless when repeated.
    projectTree.addListener (this);
    currentArrangement = currentArrangementTree();
    currentArrangement.addListener (this);

    // No callback reports the value already present when the listener is added, so the button's
    // first visibility is set by hand.
    updateAvailable.referTo (host.getUpdateAvailableValue());
    updateAvailable.addListener (this);
    newVersionButton.setVisible ((bool) updateAvailable.getValue());

    fullRefresh();
}

ToolbarComponent::~ToolbarComponent()
{
    updateAvailable.removeListener (this);
    sceneNotes.close();
    currentArrangement.removeListener (this);
    projectTree.removeListener (this);
}

//==============================================================================
juce::ValueTree ToolbarComponent::currentArrangementTree() const
{
    return ArrangementManager::getInstance()->getCurrentArrangement().getValueTree();
}

// With addSceneWhenNone set, an arrangement without scenes is given one first, so the add buttons
// also work in an empty arrangement. The scene is fetched afresh on each call rather than taken
// from the name box's binding.
juce::ValueTree ToolbarComponent::currentSceneTree (bool addSceneWhenNone) const
{
    auto* manager = ArrangementManager::getInstance();
    auto& arrangement = manager->getCurrentArrangement();

    if (addSceneWhenNone && arrangement.getNumScenes() == 0)
        arrangement.addScene ({});

    return manager->getCurrentSceneTree();
}

void ToolbarComponent::fullRefresh()
{
    // Listeners belong to the ValueTree object, not to the node it points at. This one is
    // therefore taken off before the member is pointed at another arrangement and put back
    // afterwards.
    currentArrangement.removeListener (this);
    currentArrangement = currentArrangementTree();
    bindSceneNameBox();
    updateSceneNotesButton();
    currentArrangement.addListener (this);

    // The button and the property share one source from here on: a click writes the tree, and a
    // change in the tree moves the button. The null undo manager keeps these switches out of the
    // undo history.
    globalMuteButton.getToggleStateValue().referTo (projectTree.getPropertyAsValue (globalMute, nullptr));
    performanceModeButton.getToggleStateValue().referTo (projectTree.getPropertyAsValue (performMode, nullptr));

    // Switching arrangements does not itself change SoloCount, so no callback would bring the new
    // arrangement's count to the button.
    updateGlobalSoloButton ((int) currentArrangement.getProperty (ArrangementIds::soloCount, 0));

    arrangementToolbar.setCurrentArrangement (currentArrangement);
    arrangementToolbar.refreshArrangementList();

    resized();
}

void ToolbarComponent::bindSceneNameBox()
{
    // The index counts all children of the arrangement, not just scenes. A missing property gives
    // -1, and getChild returns an invalid tree for -1 or an index past the end. That tree fails
    // the type check below, as does a child of another type.
    const int index = (int) currentArrangement.getProperty (ArrangementIds::currentScene, -1);
    auto scene = currentArrangement.getChild (index);

    // No current scene (a new, empty arrangement): the box must not stay bound to a scene
    // of the arrangement shown before.
    if (! scene.hasType (SceneIds::SCENE))
    {
        unbindSceneNameBox();
        return;
    }

    // Text being typed was meant for the scene shown when typing began: another scene
    // (a switch of arrangement or scene meanwhile) does not get it.
    if (scene != sceneNameTree)
        sceneNameBox.hideEditor (true);

    sceneNameTree = scene;
    sceneNameBound = true;
    sceneNameBox.setEnabled (true);
    // A single click opens the editor, and losing focus keeps the typed text instead of discarding
    // it.
    sceneNameBox.setEditable (true, false, false);
    // Typing in the box writes the scene's title directly, through the undo controller, so a
    // rename can be undone.
    sceneNameBox.getTextValue().referTo (scene.getPropertyAsValue (SceneIds::title, UndoController::getInstance()));
    sceneNameBox.setTitle ("Current Scene Name: " + scene[SceneIds::title].toString());
}

void ToolbarComponent::unbindSceneNameBox()
{
    // Text put into the unbound box reaches no scene and is not shown the next time.
    sceneNameBound = false;
    // Forgetting the scene makes the next bindSceneNameBox see a different one, even if the same
    // scene comes back.
    sceneNameTree = {};
    sceneNameBox.hideEditor (true);
    // Cleared before the box is pointed at it, since emptyName may still hold text written through
    // an earlier binding.
    emptyName = juce::String();
    sceneNameBox.getTextValue().referTo (emptyName);
    sceneNameBox.setEditable (false, false, false);
    sceneNameBox.setEnabled (false);
    sceneNameBox.setTitle ("Current Scene Name");
}

void ToolbarComponent::updateSceneNotesButton()
{
    const int index = (int) currentArrangement.getProperty (ArrangementIds::currentScene, -1);
    const auto scene = currentArrangement.getChild (index);
    // The lit state only marks that the scene has notes. Setting it without a notification keeps
    // it from acting like a click.
    if (scene.hasType (SceneIds::SCENE))
        sceneNotesButton.setToggleState (scene[SceneIds::description].toString().isNotEmpty(), juce::dontSendNotification);
}

// The button can only end solos, so it is usable only while there are some. A count of 0 turns it
// off, lets clicks pass through and fades it to 0.3; a count of 2 turns it on, clickable and
// opaque.
void ToolbarComponent::updateGlobalSoloButton (int soloCount)
{
    globalSoloButton.setToggleState (soloCount > 0, juce::dontSendNotification);
    globalSoloButton.setInterceptsMouseClicks (soloCount >= 1, soloCount >= 1);
    globalSoloButton.setAlpha (soloCount >= 1 ? 1.0f : 0.3f);
}

//==============================================================================
void ToolbarComponent::resized()
{
    const int H = getHeight();
    auto area = getLocalBounds();
    // Cuts a strip off the remaining area, never wider than what is left. In a narrow window the
    // controls cut last shrink to nothing instead of overlapping the others, so the order of the
    // calls below is also their priority.
    auto take = [&area] (int width, bool fromRight)
    {
        width = juce::jlimit (0, area.getWidth(), width);
        return fromRight ? area.removeFromRight (width) : area.removeFromLeft (width);
    };
    auto square = [&] (bool fromRight) { return take (juce::jmin (H, area.getWidth()), fromRight); };

    // The left block is as wide as the sidebar that VorletComponent places below it. Of its 334
    // pixels, Presets takes 70 and the gap 3, which leaves 261 for the arrangement toolbar.
    auto left = take (334, false);
    presetsButton.setBounds (left.removeFromRight (juce::jmin (70, left.getWidth())));
    left.removeFromRight (juce::jmin (3, left.getWidth()));
    arrangementToolbar.setBounds (left);

    take (8, false);
    sceneNameBox.setBounds (take (300, false));
    for (auto* b : { &newInputButton, &newOutputButton, &newPairButton, &instrumentButton, &sceneNotesButton })
    {
        take (5, false);
        b->setBounds (square (false));
    }
    take (25, false);

    // The right end is cut from the outer edge inwards. With a toolbar of 1224 by 26 the left part
    // uses 822 pixels and this part 366, leaving 36 free in between.
    globalMuteButton.setBounds (square (true));
    take (3, true);
    performanceModeButton.setBounds (square (true));
    take (3, true);
    globalSoloButton.setBounds (square (true));
    take (3, true);
    feedbackButton.setBounds (take (80, true));
    take (6, true);
    themeToggle.setBounds (take (2 * H, true));
    take (6, true);
    // The slot is taken whether or not the button is visible, so an update notice does not move
    // the other controls.
    newVersionButton.setBounds (take (135, true));
}

//==============================================================================
void ToolbarComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (ArrangementIds::ARRANGEMENT))
    {
        if (property == ArrangementIds::soloCount)
        {
            updateGlobalSoloButton ((int) tree.getProperty (property, 0));
        }
        else if (property == ArrangementIds::currentScene)
        {
            // Both calls read currentArrangement and not the tree passed in, so a scene change in
            // another arrangement merely repeats the present binding.
            bindSceneNameBox();
            updateSceneNotesButton();
        }
    }
    else if (tree.hasType (ArrangementManagerIds::ARRANGEMENTMANAGER) && property == ArrangementManagerIds::currentArrangement)
    {
        // Every binding still points into the arrangement shown before, so all of them are redone.
        fullRefresh();
    }
    else if (tree.hasType (SceneIds::SCENE) && property == SceneIds::description)
    {
        updateSceneNotesButton();
    }
}

void ToolbarComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.hasType (DEVICEMANGER))
    {
        fullRefresh();
    }
    else if (parent.hasType (ArrangementIds::ARRANGEMENT) && child.hasType (SceneIds::SCENE))
    {
        // The callback comes after the removal, so the child is no longer found here. While the
        // arrangement still has a scene the box is left alone, and a change of the current scene
        // index rebinds it. Only when no scene remains is it unbound.
        if (currentArrangement.getChildWithName (SceneIds::SCENE).isValid())
            return;

        unbindSceneNameBox();
    }
}

void ToolbarComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A scene arriving in an arrangement that had none may become current without the
    // index changing: the box must come back then too.
    if (! sceneNameBound && parent == currentArrangement && child.hasType (SceneIds::SCENE))
    {
        bindSceneNameBox();
        updateSceneNotesButton();
    }
}

void ToolbarComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // A new order of the arrangements makes the list in the arrangement toolbar stale; fullRefresh
    // rebuilds it along with the bindings.
    if (parent.hasType (ArrangementManagerIds::ARRANGEMENTMANAGER))
        fullRefresh();
}

void ToolbarComponent::valueChanged (juce::Value& value)
{
    // Compared by source, because the Value handed to a listener need not be the member object
    // itself.
    if (value.refersToSameSourceAs (updateAvailable))
    {
        newVersionButton.setVisible ((bool) value.getValue());
        resized();
    }
}

//==============================================================================
void ToolbarComponent::endEverySolo()
{
    auto arrangement = currentArrangementTree();
    // With nothing soloed the scenes are not walked at all.
    if ((int) arrangement.getProperty (ArrangementIds::soloCount, 0) <= 0)
        return;

    // Every kind the solo manager counts: outputs, their output rows, instruments. The
    // manager recounts after each write and so ends at 0 by itself.
    std::function<void (juce::ValueTree)> clear = [&] (juce::ValueTree node)
    {
        // Only nodes that are soloed are written, so the others send no change notifications.
        // ValueTree copies share their node, so writing through the by-value parameter reaches the
        // project.
        if (SoloManager::isSoloNodeType (node.getType()) && (bool) node.getProperty (solo, false))
            node.setProperty (solo, false, nullptr);
        for (auto child : node)
            clear (child);
    };

    for (auto scene : arrangement)
        if (scene.hasType (SceneIds::SCENE))
            clear (scene);

    // Fetched without creating: a manager that does not exist yet is not brought to life just to
    // count.
    if (auto* manager = SoloManager::getInstanceWithoutCreating())
        manager->recountSolo();
}

void ToolbarComponent::addMappingInput()
{
    // The scene is fetched, and added if there was none, before the transaction begins. The undo
    // step named here therefore covers the new input but not the scene.
    auto scene = currentSceneTree (true);
    auto* undo = UndoController::getInstance();
    undo->beginNewTransaction ("Add Mapping Input");
    Scene::addMappingInput (scene, undo);
}

void ToolbarComponent::addMappingOutput()
{
    auto scene = currentSceneTree (true);
    auto* undo = UndoController::getInstance();
    undo->beginNewTransaction ("Add Mapping Output");
    Scene::addMappingOutput (scene, undo);
}

void ToolbarComponent::addPreConnectedPair()
{
    auto scene = currentSceneTree (true);
    auto outputs = scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
    auto inputs = scene.getChildWithName (SceneIds::MAPPINGINPUTLIST);
    // Checked before the transaction begins, so a scene lacking either list is left unchanged and
    // no empty undo step is named.
    if (! outputs.isValid() || ! inputs.isValid())
        return;

    auto* undo = UndoController::getInstance();
    undo->beginNewTransaction ("Add Mapping Input and Output");

    // Both nodes start without properties. The local handles share their nodes with the tree, so
    // an id given to a node while it is being appended can be read here afterwards. If the input
    // has none, the two nodes stay unconnected.
    juce::ValueTree output (SceneIds::MAPPINGOUTPUT), input (SceneIds::MAPPINGINPUT);
    outputs.appendChild (output, undo);
    inputs.appendChild (input, undo);

    if (input.hasProperty (SceneIds::uniqueId))
        Scene::connectNodes (scene, (juce::int64) input[SceneIds::uniqueId], (juce::int64) output[SceneIds::uniqueId], 0, 0, undo);
}

void ToolbarComponent::openInstrumentSelector()
{
    auto selector = InstrumentSelectorComponent::createWithAllKinds();
    // The instrument chosen goes into the scene shown: a switch or a load closes it.
    ShownProject::promptScope (ShownProject::Part::scene, this).openCallOut (std::move (selector), instrumentButton.getScreenBounds());
}

void ToolbarComponent::openSceneNotes()
{
    sceneNotes.show (getParentComponent() != nullptr ? getParentComponent() : this);
}

void ToolbarComponent::openFeedbackPage()
{
    WebPageLink::open ("Feedback Page", MainWindowHost::feedbackPageSetting, host.getFeedbackPageAddress());
}

void ToolbarComponent::openPresets()
{
    // The host may return no browser, and then no window opens.
    if (auto* browser = host.createPresetBrowser())
        DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Presets", browser);
}
