/*
 * Assembles the main window's content and ties it to one project tree. The constructor connects
 * the scene view to the shared inspector, adds the child views and only then starts listening to
 * the tree; the destructor undoes these links. Tree callbacks feed two paths: edits end in
 * markEdited, which sets the window title and the unsaved flag, and a change of the current
 * arrangement runs arrangementSwitched. That method opens associated files if allowed, hands the
 * arrangement to the views and then picks the start-up scene.
 */
#include "ui/main/VorletComponent.h"

#include "devices/DeviceManager.h"
#include "model/ArrangementManager.h"
#include "platform/Launcher.h"
#include "ui/main/MainWindowHost.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::Identifier performMode { "PerformMode" };
    const juce::Identifier globalMute { "GlobalMute" };
    const juce::Identifier isStartUpScene { "IsStartUpScene" };

    /** Property changes that carry no edit: notifications sent without a value while
        inputs fire or editors select something, and the instruments' play state. */
    const juce::Identifier notEdits[] = {
        "InputMessageSent", "InputMessageEnd", "AltInputMessageSent", "AltInputMessageEnded",
        "SendMessageButtonPressed", "SendAltMessageButtonPressed",
        "SelectedAsCurrentMovementSignalSource", "SelectedAsCurrentEventSignalSource",
        "Select", "SelectAll", "Display", "SCENE", "INPUTCOMBINATION", "NODECREATED",
        "SendInitialisers", "SendExitMessages", "DeviceAdded", "DeviceRemoved", "DeviceInputsUpdated",
        "ChordPlayed", "CurrentRow", "CurrentColumn",
        "Valid",   // an input combination's validity, mirrored by the engine as devices come and go
        DeviceManagerIds::currentDeviceChosenAgain,
    };
}

VorletComponent::VorletComponent (juce::ValueTree& project, juce::ResizableWindow* mainWindow, MainWindowHost& mainWindowHost)
    : toolbar (project, mainWindowHost),
      arrangementView (SceneInspectorHooks {
          [] (Inspectable& target)
          {
              if (auto* container = InspectorContainerComponent::getInstance())
                  container->showInspector (target);

              // One thing is current: a scene node's page replaces a device's, and that
              // device is current no longer (no outline, nothing for Delete in the
              // Devices panel to act on).
              if (auto* devices = DeviceManager::getInstanceWithoutCreating())
              {
                  auto list = devices->getDeviceListTree();
                  // Written only when a device is current, so a list without the property does not
                  // gain one. The write bypasses undo.
                  if ((int) list.getProperty (DeviceManagerIds::currentDevice, -1) >= 0)
                      list.setProperty (DeviceManagerIds::currentDevice, -1, nullptr);
              }
          },
          []
          {
              if (auto* container = InspectorContainerComponent::getInstanceWithoutCreating())
                  container->clearInspector();
          },
          []() -> const Inspectable*
          {
              auto* container = InspectorContainerComponent::getInstanceWithoutCreating();
              return container != nullptr ? container->getCurrentInspectable() : nullptr;
          } }),
      projectTree (project),
      window (mainWindow),
      host (mainWindowHost)
{
    // JUCE has no global menu bar here: the menus go into the window.
    if (auto* documentWindow = dynamic_cast<juce::DocumentWindow*> (window))
        if (auto* menus = host.getMenuBarModel())
            documentWindow->setMenuBar (menus);

    // The arrangement already current at construction causes no property change, so the view is
    // given it directly.
    arrangementView.setArrangement (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree());

    addAndMakeVisible (toolbar);
    addAndMakeVisible (sidebar);
    addAndMakeVisible (arrangementView);
    if (auto* inspector = InspectorContainerComponent::getInstance())
        addAndMakeVisible (inspector);

    // Listening starts after the children are built, so tree writes made while building them do
    // not mark the project as edited.
    projectTree.addListener (this);

    // Triggers resized, which lays out the inspector only if it is already a child here; it must
    // therefore follow the calls above.
    setSize (defaultWidth, defaultHeight);
}

VorletComponent::~VorletComponent()
{
    projectTree.removeListener (this);

    if (auto* inspector = InspectorContainerComponent::getInstanceWithoutCreating())
    {
        // The container is not owned and may outlive this component. Its page is cleared because
        // it can show an object of this project, and it is detached so that another main component
        // can add it.
        inspector->clearInspector();
        removeChildComponent (inspector);
    }

    // Copied nodes name this project's devices and nodes: they must not paste into the
    // next project.
    SelectableComponent::getClipboard().clear();
    SelectableComponent::deselectAll();

    if (auto* documentWindow = dynamic_cast<juce::DocumentWindow*> (window))
        if (documentWindow->getMenuBarComponent() != nullptr)
            documentWindow->setMenuBar (nullptr);
}

//==============================================================================
void VorletComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 31));
}

void VorletComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // At the default 1240 by 685 the area is 1224 by 669. The toolbar and its gap take 34, the
    // sidebar and its gap 342 of the width, and the arrangement view gets 685 - 324 = 361 in
    // height. After another gap, 266 is left for the inspector. Extra window height goes to the
    // arrangement view while the inspector stays at 266.
    juce::Rectangle<int> area (8, 8, juce::jmax (0, W - 16), juce::jmax (0, H - 16));

    toolbar.setBounds (area.removeFromTop (juce::jmin (26, area.getHeight())));
    area.removeFromTop (juce::jmin (8, area.getHeight()));

    sidebar.setBounds (area.removeFromLeft (juce::jmin (334, area.getWidth())));
    area.removeFromLeft (juce::jmin (8, area.getWidth()));

    arrangementView.setBounds (area.removeFromTop (juce::jlimit (0, area.getHeight(), H - 324)));
    area.removeFromTop (juce::jmin (8, area.getHeight()));

    // Asked for without creating it, and moved only while it is a child of this component.
    if (auto* inspector = InspectorContainerComponent::getInstanceWithoutCreating())
        if (inspector->getParentComponent() == this)
            inspector->setBounds (area);
}

//==============================================================================
juce::String VorletComponent::getEditedTitle() const
{
    return "[" + host.getProjectName() + "] *";
}

bool VorletComponent::isNotAnEdit (const juce::Identifier& property)
{
    for (auto& id : notEdits)
        if (id == property)
            return true;
    return false;
}

void VorletComponent::markEdited (const juce::String& title)
{
    if (window != nullptr)
        window->setName (title);
    host.setHasUnsavedChanges (true);
}

void VorletComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Posted rather than applied at once, so the title and the unsaved flag change only when the
    // message loop delivers it. The title text is fixed at the time of posting.
    if (! isNotAnEdit (property))
        postMessage (new NewTitle (getEditedTitle()));

    if (property == ArrangementManagerIds::currentArrangement)
        arrangementSwitched();
}

// Adding, removing or reordering nodes has no exceptions like those in notEdits: each counts as an
// edit and is marked at once, without a message.
void VorletComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)          { markEdited (getEditedTitle()); }
void VorletComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)   { markEdited (getEditedTitle()); }
void VorletComponent::valueTreeChildOrderChanged (juce::ValueTree&, int, int)           { markEdited (getEditedTitle()); }

void VorletComponent::handleMessage (const juce::Message& message)
{
    if (auto* newTitle = dynamic_cast<const NewTitle*> (&message))
        markEdited (newTitle->title);
}

//==============================================================================
juce::Array<juce::File> VorletComponent::getAssociatedFiles (const juce::ValueTree& arrangement)
{
    juce::Array<juce::File> files;
    // A missing property reads as an empty string and so gives an empty list.
    const auto list = arrangement[ArrangementIds::associatedProjectFileList].toString();
    if (list.isEmpty())
        return files;

    for (const auto& entry : juce::StringArray::fromTokens (list, ";", {}))
        if (entry.isNotEmpty() && juce::File::isAbsolutePath (entry))
            if (const juce::File file (entry); file.existsAsFile())
                files.add (file);
    return files;
}

void VorletComponent::arrangementSwitched()
{
    auto* manager = ArrangementManager::getInstance();
    auto arrangement = manager->getCurrentArrangement().getValueTree();

    // All three must hold: the arrangement asks for it, performance mode is on and global mute is
    // off. A property that is missing reads as false, so a project without GlobalMute counts as
    // not muted.
    if ((bool) arrangement[ArrangementIds::autoLoadAssociatedFiles] && (bool) projectTree[performMode]
        && ! (bool) projectTree[globalMute])
    {
        // Opened with the desktop's default application, never run as a program and
        // never through a shell: the names come from project and preset files.
        for (const auto& file : getAssociatedFiles (arrangement))
            vorlet::Launcher::current()->openDocument (file);
    }

    // The views are bound before the start-up scene is chosen, so they already show this
    // arrangement when its current scene changes.
    arrangementView.setArrangement (arrangement);
    sidebar.arrangementChanged (arrangement);

    int startUpScene = -1;
    for (int i = 0; i < arrangement.getNumChildren(); ++i)
    {
        const auto child = arrangement.getChild (i);
        if (child.hasType (SceneIds::SCENE) && (bool) child[isStartUpScene])
            startUpScene = i;
    }

    // Without a marked scene the arrangement keeps the scene it had.
    if (startUpScene >= 0)
        manager->getCurrentArrangement().setCurrentActiveScene (startUpScene);
}
