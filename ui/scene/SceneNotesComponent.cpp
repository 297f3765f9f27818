/*
 * Edits the description of the current scene in a text editor and keeps the window around it in
 * step with scene switches. Typed text goes from the editor through writeTypedText() into the
 * scene tree; changes made elsewhere come back through valueTreePropertyChanged(). The window
 * owner listens to the arrangement manager's tree and posts a refresh to the message queue when
 * the current scene or arrangement changes. Its posted calls hold a weak reference to aliveFlag,
 * so they do nothing once the owner has gone.
 */
#include "ui/scene/SceneNotesComponent.h"

#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/Scene.h"
#include "model/TextBounds.h"
#include "ui/toolkit/ThemeColours.h"

const juce::Identifier SceneNotesComponent::fontSizeSetting { "SceneNotesFontSize" };
// Each size is also its own item ID in the chooser, so the values must be unique and non-zero: a
// ComboBox reserves 0 for "nothing selected".
const int SceneNotesComponent::fontSizes[13] = { 12, 14, 16, 18, 20, 24, 28, 32, 36, 44, 52, 60, 72 };

namespace
{
    /** The stored size; one outside the chooser's list is still used when it is a
        readable size, else the default. */
    int storedFontSize()
    {
        const int stored = ApplicationHooks::getSetting (SceneNotesComponent::fontSizeSetting,
                                                         SceneNotesComponent::defaultFontSize);
        // A stored 15 is kept although the chooser has no such item; 5 or 201 falls back to 14.
        return stored >= 6 && stored <= 200 ? stored : SceneNotesComponent::defaultFontSize;
    }
}

//==============================================================================
SceneNotesComponent::SceneNotesComponent()
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setInputRestrictions (maxFreeTextLength);
    editor.onTextChange = [this] { writeTypedText(); };
    editor.setReadOnly (false);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    lookAndFeelChanged();
    editor.setFont (juce::Font ((float) storedFontSize()));
    addAndMakeVisible (editor);

    for (auto size : fontSizes)
        fontSizeChooser.addItem (juce::String (size), size);
    // The notification is asynchronous, so it arrives after onChange is set below and the
    // constructor has loaded the notes; fontSizeChosen() then applies the size to that text.
    fontSizeChooser.setSelectedId ((int) editor.getFont().getHeight(), juce::sendNotificationAsync);
    fontSizeChooser.onChange = [this] { fontSizeChosen(); };
    addAndMakeVisible (fontSizeChooser);

    fontSizeLabel.setText ("Font Size:", juce::dontSendNotification);
    fontSizeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (fontSizeLabel);

    refreshFromCurrentScene();
    setSize (500, 400);
}

SceneNotesComponent::~SceneNotesComponent()
{
    // Written while the editor and the scene reference still exist, as members are destroyed after
    // this body.
    writeTypedText();
    scene.removeListener (this);
}

void SceneNotesComponent::writeTypedText()
{
    // No undo manager is passed, so typing adds no undo steps. Setting an unchanged text notifies
    // no listener.
    if (scene.isValid())
        scene.setProperty (SceneIds::description, editor.getStoredText(), nullptr);
}

void SceneNotesComponent::refreshFromCurrentScene()
{
    // What was typed goes to the scene it was typed for, before the editor follows the
    // current scene: with none (an empty arrangement) it is empty and read-only, so
    // nothing typed lands in a scene that is not shown.
    writeTypedText();

    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    auto current = manager != nullptr ? manager->getCurrentSceneTree() : juce::ValueTree();

    // Trees compare by identity, not content, so two scenes with equal notes still count as
    // different.
    if (current != scene)
    {
        // Listeners belong to this ValueTree object, not to the node it refers to. Removing ours
        // before the assignment avoids a redirect callback, and adding it afterwards attaches it
        // to the new scene.
        scene.removeListener (this);
        scene = current;
        scene.addListener (this);
    }

    if (! scene.isValid())
    {
        editor.setStoredText ({});
        editor.setReadOnly (true);
        return;
    }

    editor.setReadOnly (false);
    editor.setStoredText (scene[SceneIds::description].toString());
}

void SceneNotesComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child nodes are reported here too, hence the check on the tree itself.
    if (tree != scene || property != SceneIds::description)
        return;

    const auto notes = scene[SceneIds::description].toString();
    // Typing comes back here through writeTypedText(); the comparison ends that loop and leaves
    // the text being edited alone.
    if (notes != editor.getStoredText())
        editor.setStoredText (notes);
}

void SceneNotesComponent::fontSizeChosen()
{
    const int size = fontSizeChooser.getSelectedId();
    // The ID is 0 when the size in use is not in the list, such as a stored 15; returning here
    // keeps that setting.
    if (size <= 0)
        return;

    ApplicationHooks::setSetting (fontSizeSetting, size);
    editor.applyFontToAllText (juce::Font ((float) size), true);
}

void SceneNotesComponent::lookAndFeelChanged()
{
    editor.setColour (juce::TextEditor::textColourId, getThemeColour (41, 20));
    // Selected text is black on the accent in both themes (white on the dark theme's
    // accent would hardly read).
    editor.setColour (juce::TextEditor::highlightedTextColourId, getThemeColour (41));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, getThemeColour (23, 42));

    // The notes shown keep the colour they were written in otherwise.
    editor.applyColourToAllText (getThemeColour (41, 20), true);
}

void SceneNotesComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, {}, {});
}

void SceneNotesComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    fontSizeChooser.setBounds (w - 13 - 60, 10, 60, 19);
    fontSizeLabel.setBounds (fontSizeChooser.getX() - 100, 10, 100, 19);
    // At 500 x 400 the editor gets 484 x 351; the lower limit of 0 keeps a very small window from
    // giving it a negative size.
    editor.setBounds (8, 41, juce::jmax (0, w - 16), juce::jmax (0, h - 8 - 41));
}

//==============================================================================
SceneNotesWindow::SceneNotesWindow (std::function<void()> closeAction)
    : juce::DocumentWindow ("Scene Notes", getThemeColour (25, 32),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton),
      onClose (std::move (closeAction))
{
    setUsingNativeTitleBar (true);
    // The window owns the notes component and takes its size from it, so deleting the window runs
    // the component's final write.
    setContentOwned (new SceneNotesComponent(), true);
    setResizable (true, true);
}

void SceneNotesWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    setBackgroundColour (getThemeColour (25, 32));
}

void SceneNotesWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

SceneNotesComponent* SceneNotesWindow::getNotes() const
{
    return dynamic_cast<SceneNotesComponent*> (getContentComponent());
}

//==============================================================================
SceneNotesWindowOwner::SceneNotesWindowOwner() = default;

SceneNotesWindowOwner::~SceneNotesWindowOwner()
{
    arrangements.removeListener (this);
    window.reset();
}

void SceneNotesWindowOwner::show (juce::Component* centreOver)
{
    if (window == nullptr)
    {
        window = std::make_unique<SceneNotesWindow> ([this]
        {
            // The close button's click is still on the stack: delete afterwards.
            juce::MessageManager::callAsync ([this, alive = std::weak_ptr<bool> (aliveFlag)]
            {
                if (! alive.expired())
                    close();
            });
        });
        // Centred on creation alone, so showing an existing window again leaves it where the user
        // put it.
        window->centreAroundComponent (centreOver, 500, 400);
    }

    // Follow the node the manager is bound to now (a project load binds a new one).
    juce::ValueTree current;
    if (auto* manager = ArrangementManager::getInstanceWithoutCreating())
        current = manager->getValueTree();

    if (current != arrangements)
    {
        arrangements.removeListener (this);
        arrangements = current;
        arrangements.addListener (this);
    }

    window->addToDesktop();
    window->setVisible (true);
    window->toFront (true);
}

void SceneNotesWindowOwner::close()
{
    window.reset();
}

void SceneNotesWindowOwner::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears changes from the whole subtree, so node type and property are both
    // checked. Edits to other properties, such as a scene's notes, are dropped here.
    const bool switched = (tree.hasType (ArrangementIds::ARRANGEMENT) && property == ArrangementIds::currentScene)
                       || (tree.hasType (ArrangementManagerIds::ARRANGEMENTMANAGER) && property == ArrangementManagerIds::currentArrangement);

    if (! switched || window == nullptr)
        return;

    // The arrangement manager re-binds on the same notification, possibly after us.
    juce::MessageManager::callAsync ([this, alive = std::weak_ptr<bool> (aliveFlag)]
    {
        // The flag is tested first because window is a member of an object that may be gone; the
        // window itself may have been closed since the call was posted.
        if (! alive.expired() && window != nullptr)
            if (auto* notes = window->getNotes())
                notes->refreshFromCurrentScene();
    });
}

// Needs no action: show() takes this listener off before it points arrangements at another tree.
void SceneNotesWindowOwner::valueTreeRedirected (juce::ValueTree&)
{
}
