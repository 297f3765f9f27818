/*
 * Edits one output's settings directly in its ValueTree; the action box and the file label are
 * only views of that tree. Binding swaps the tree and selects the stored action silently, while a
 * choice in the box or a picked file is written back to the tree. These paths all end in
 * resized(), which doubles as the refresh: it rereads the file name and shows the file row just
 * for the load action. The panel does not listen to the tree, so code that writes to it here must
 * call resized() afterwards.
 */
#include "ui/scene/SystemControlOutputComponent.h"

#include "devices/SystemControlOutputDevice.h"
#include "model/ApplicationHooks.h"
#include "model/ShownProject.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = SystemControlIds;

namespace
{
    // Files opened by a system-control output keep a start folder of their own.
    const ApplicationHooks::FileKind fileKind { "system control file" };
}

juce::StringArray SystemControlOutputComponent::actions()
{
    return { ids::loadFile, ids::nextSlide, ids::previousSlide };
}

juce::File SystemControlOutputComponent::startFolder()
{
    return vorlet::UserPrompts::chooserStartLocation (ApplicationHooks::getChooserStartFolder (fileKind));
}

SystemControlOutputComponent::SystemControlOutputComponent()
{
    actionLabel.setText ("Action", juce::dontSendNotification);
    actionLabel.setTooltip (HelpTextManager::getHelpText (124));
    addAndMakeVisible (actionLabel);

    // Ids start at 1 because a ComboBox keeps 0 for "nothing selected"; setValueTree() adds the
    // same 1 to the stored action's position.
    int id = 1;
    for (const auto& action : actions())
        actionBox.addItem (SystemControlOutputDevice::getActionDisplayName (action), id++);
    actionBox.setTooltip (HelpTextManager::getHelpText (124));
    addAndMakeVisible (actionBox);

    fileLabel.setText ("[No File]", juce::dontSendNotification);
    addChildComponent (chooseFileButton);
    addChildComponent (fileLabel);

    chooseFileButton.onClick = [this] { chooseFile(); };
    actionBox.onChange = [this] { actionChosen(); };
}

SystemControlOutputComponent::~SystemControlOutputComponent() = default;

void SystemControlOutputComponent::setValueTree (const juce::ValueTree& t)
{
    output = t;

    const int index = actions().indexOf (output[ids::action].toString());
    if (index >= 0)
        actionBox.setSelectedId (index + 1, juce::dontSendNotification);

    resized();
}

void SystemControlOutputComponent::actionChosen()
{
    if (! output.isValid())
        return;

    const auto list = actions();
    const int index = actionBox.getSelectedItemIndex();
    // With no item selected the index is -1 and an empty action is stored; index 1 stores
    // ids::nextSlide.
    output.setProperty (ids::action, juce::isPositiveAndBelow (index, list.size()) ? list[index] : juce::String(), nullptr);
    resized();
}

void SystemControlOutputComponent::chooseFile()
{
    // The file is for this output of the scene shown: a switch, a load or the output's
    // removal meanwhile (each may delete this panel) answers "cancelled".
    const auto file = ShownProject::promptScope (ShownProject::Part::scene, this, output)
                          .chooseFileToOpen ("Please select a file to open...", startFolder(), "*");
    // Leave before using any member: after a cancelled prompt this panel may already be deleted.
    if (file == juce::File())
        return;

    ApplicationHooks::rememberChosenFile (fileKind, file);
    if (! output.isValid())
        return;

    output.setProperty (ids::filePath, file.getFullPathName(), nullptr);
    resized();
}

void SystemControlOutputComponent::resized()
{
    const int W = getWidth();
    const auto path = output[ids::filePath].toString();
    fileLabel.setText (path.isNotEmpty() ? juce::File::createFileWithoutCheckingPath (path).getFileName() : juce::String ("[No File]"), juce::dontSendNotification);

    // Another action hides the file row but keeps the stored path, so going back to the load
    // action shows the same file.
    const bool loadFile = output[ids::action].toString() == ids::loadFile;
    fileLabel.setVisible (loadFile);
    chooseFileButton.setVisible (loadFile);

    actionLabel.setBounds (0, 10, 100, 20);
    actionBox.setBounds (110, 10, juce::jlimit (0, 150, W - 110), 20);
    chooseFileButton.setBounds (0, 40, 100, 20);
    fileLabel.setBounds (110, 40, juce::jlimit (0, 150, W - 110), 20);
}
