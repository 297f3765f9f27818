/*
 * Edits the files associated with an arrangement, kept in one property as paths joined by ";". An
 * edit reads that text with getList(), changes it with the AssociatedFilePaths functions and
 * writes it with setList(); refreshFileList() must follow, since the viewer does not react to the
 * property itself. That call splits the text into the paths from which the rows are built, and
 * each row tests whether its file exists as it is created. bindTo() is where the viewer takes on
 * an arrangement, either once or, when following, again at each switch of the current one.
 */
#include "ui/scene/AssociatedFilesViewerComponent.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "model/ShownProject.h"
#include "platform/Launcher.h"
#include "platform/UserPrompts.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    juce::Colour textColour()   { return getThemeColour (41, 20); }
}

//==============================================================================
juce::StringArray AssociatedFilePaths::split (const juce::String& list)
{
    juce::StringArray pieces;
    // An empty text means no files; without this the loop would return one empty piece.
    if (list.isEmpty())
        return pieces;

    // Quotes mean nothing here, and empty pieces stay.
    int start = 0;
    // Each pass takes the text up to the next separator, and the last piece is whatever remains.
    // "a;;b" gives "a", "" and "b", and "a;" gives "a" and "".
    for (;;)
    {
        const int end = list.indexOfChar (start, ';');
        if (end < 0)
        {
            pieces.add (list.substring (start));
            return pieces;
        }

        pieces.add (list.substring (start, end));
        start = end + 1;
    }
}

juce::String AssociatedFilePaths::append (const juce::String& list, const juce::String& path)
{
    // The first path goes in without a separator, so that no empty piece appears before it. A path
    // already listed is added again.
    return list.isEmpty() ? path : list + ";" + path;
}

juce::String AssociatedFilePaths::remove (const juce::String& list, const juce::String& path)
{
    auto pieces = split (list);
    // Removes each piece that equals the path, case included: taking "a" out of "a;b;a" leaves
    // "b".
    pieces.removeString (path, false);
    return pieces.joinIntoString (";");
}

juce::String AssociatedFilePaths::relocate (const juce::String& list, const juce::String& oldPath, const juce::String& newPath)
{
    auto pieces = split (list);
    // Replaces in place, so the file keeps its position: "a;b;c" with b moved to d becomes
    // "a;d;c".
    for (auto& piece : pieces)
        if (piece == oldPath)
            piece = newPath;
    return pieces.joinIntoString (";");
}

juce::String AssociatedFilePaths::summary (const juce::String& list)
{
    const auto pieces = split (list);
    if (pieces.isEmpty())
        return {};

    // A path without a slash is its own name. "/x/a.wav" alone gives "a.wav", a second file makes
    // it "a.wav (+1 other)" and a third "a.wav (+2 others)".
    const auto name = pieces[0].fromLastOccurrenceOf ("/", false, false);
    const int others = pieces.size() - 1;

    if (others == 0)
        return name;

    return name + " (+" + juce::String (others) + (others == 1 ? " other)" : " others)");
}

juce::String AssociatedFilePaths::extensionText (const juce::String& path)
{
    // The folder is cut off first, so that a dot in it is not taken for an extension:
    // "/v1.2/readme" has none and yields ".".
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    const int dot = name.lastIndexOfChar ('.');
    // Keeps at most six characters in capitals: "a.tar.gz" gives "GZ" and "x.document" gives
    // "DOCUME".
    const auto text = (dot < 0 ? juce::String() : name.substring (dot)).removeCharacters (".").toUpperCase().substring (0, 6);
    return text.isEmpty() ? "." : text;
}

bool AssociatedFilePaths::exists (const juce::String& path)
{
    // juce::File expects an absolute path, so any other text is turned away before one is made. A
    // folder counts as existing too.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists();
}

bool AssociatedFilePaths::canBeListed (const juce::String& path)
{
    // The separator cannot be escaped, so split() would cut such a path in two.
    return ! path.containsChar (';');
}

//==============================================================================
FileExtensionComponent::FileExtensionComponent (const juce::String& path, bool exists)
    : text (AssociatedFilePaths::extensionText (path)), fileExists (exists)
{
    setInterceptsMouseClicks (false, false);
}

void FileExtensionComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (22, 32));

    g.setColour (fileExists ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds().reduced (10), juce::Justification::centred, 1);

    // A missing file is crossed out corner to corner, over its already dimmed extension.
    if (! fileExists)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        g.setColour (getThemeColour (43));
        g.drawLine (0.0f, 0.0f, w, h);
        g.drawLine (w, 0.0f, 0.0f, h);
    }
}

//==============================================================================
FileNameLabel::FileNameLabel (bool exists) : fileExists (exists)
{
    // Sets the colour for the first time; later theme changes arrive through the same method.
    lookAndFeelChanged();
}

void FileNameLabel::lookAndFeelChanged()
{
    setColour (textColourId, fileExists ? textColour() : getThemeColour (43));
}

//==============================================================================
AssociatedFileComponent::AssociatedFileComponent (AssociatedFilesViewerComponent& v, const juce::String& p, bool selected)
    : viewer (v), path (p), isSelected (selected), extension (p, AssociatedFilePaths::exists (p)),
      nameLabel (extension.fileExists)
{
    // The disk is asked once, by the initialiser of extension, and nameLabel reuses that answer.
    // Members are initialised in the order of their declaration, so extension has to be declared
    // before nameLabel.
    const bool exists = extension.fileExists;

    nameLabel.setText (path.fromLastOccurrenceOf ("/", false, false), juce::dontSendNotification);
    folderLabel.setText (path.upToLastOccurrenceOf ("/", false, false), juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &extension, &nameLabel, &folderLabel })
    {
        // Clicks on the icon and the texts pass through to the row, which the list can then
        // select.
        c->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (c);
    }

    if (! exists)
    {
        locateButton = std::make_unique<IconButton> ("search_24px", ButtonStylePrimary, 0.5f);
        locateButton->onClick = [this]
        {
            // The viewer rebuilds its tiles (this one too) once the list changed.
            auto& owner = viewer;
            // The message runs after the click handler has returned, when this tile may no longer
            // exist. It therefore carries a copy of the path and a SafePointer to the viewer, and
            // nothing of the tile itself.
            const auto oldPath = path;
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&owner), oldPath]
            {
                if (auto* v = dynamic_cast<AssociatedFilesViewerComponent*> (safe.getComponent()))
                    v->locate (oldPath);
            });
        };
        addAndMakeVisible (*locateButton);
    }

    // A click anywhere but on the locate button selects the row.
    setInterceptsMouseClicks (false, true);
}

void AssociatedFileComponent::paint (juce::Graphics& g)
{
    // The lowest 10 pixels stay unpainted and form the gap between two rows.
    const auto area = getLocalBounds().withTrimmedBottom (10).toFloat();
    g.setColour (getThemeColour (29, 37));
    g.fillRoundedRectangle (area, 16.0f);

    if (isSelected)
    {
        g.setColour (getThemeColour (42));
        g.drawRoundedRectangle (area.reduced (1.0f), 16.0f, 2.0f);
    }
}

void AssociatedFileComponent::resized()
{
    // Of a row 90 high, 10 go to the gap and 15 each to the top and bottom margin, which leaves 50
    // for the content. The extension square is then 50 x 50, unless the row is narrower than that.
    auto inner = getLocalBounds().withTrimmedBottom (10).withTrimmedLeft (25).withTrimmedRight (25)
                                 .withTrimmedTop (15).withTrimmedBottom (15);

    if (locateButton != nullptr)
        locateButton->setBounds (inner.getRight() - 30, inner.getY(), 30, 30);

    extension.setBounds (inner.removeFromLeft (juce::jmin (inner.getHeight(), inner.getWidth())));
    inner.removeFromLeft (10);

    // Rounded up so that a fractional font height does not clip the text.
    const int nameHeight = (int) std::ceil (nameLabel.getFont().getHeight());
    const int folderHeight = (int) std::ceil (folderLabel.getFont().getHeight());
    nameLabel.setBounds (inner.removeFromTop (nameHeight));
    inner.removeFromTop (10);
    folderLabel.setBounds (inner.removeFromTop (folderHeight));
}

//==============================================================================
AssociatedFilesViewerComponent::AssociatedFilesViewerComponent (juce::ValueTree a, Binding b)
    : binding (b)
{
    list.setModel (this);
    list.setRowHeight (90);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    autoLoadToggle.setClickingTogglesState (true);

    // buttonClicked() acts on the add and open buttons; the toggle needs no code there, as
    // bindTo() ties its state to the arrangement's property.
    for (auto* b2 : std::initializer_list<juce::Button*> { &addButton, &autoLoadToggle, &openButton })
    {
        b2->addListener (this);
        addAndMakeVisible (b2);
    }

    // When following, the arrangement passed in is replaced by the current one. Listening to the
    // whole list also brings the notices of the arrangements inside it, such as a new name.
    if (binding == Binding::followsCurrentArrangement)
    {
        arrangementList = ShownProject::arrangements();
        arrangementList.addListener (this);
        a = ShownProject::arrangement();
    }

    bindTo (a);
    setSize (500, 350);
}

AssociatedFilesViewerComponent::~AssociatedFilesViewerComponent()
{
    // Both are removed whichever binding was chosen; removing a listener that was never added does
    // nothing.
    arrangementList.removeListener (this);
    arrangement.removeListener (this);
    list.setModel (nullptr);
}

juce::Component* AssociatedFilesViewerComponent::open (juce::ValueTree arrangement, Binding binding)
{
    auto* viewer = new AssociatedFilesViewerComponent (arrangement, binding);
    // A fixed viewer edits its arrangement: it closes once that is removed or another
    // project is loaded. One that follows the current arrangement rebinds itself to the
    // arrangements of its project, and closes once another project is loaded.
    const auto scope = binding == Binding::fixed ? ShownProject::promptScope (ShownProject::Part::project, nullptr, arrangement)
                                                 : ShownProject::promptScope (ShownProject::Part::project, nullptr);
    // The title is read from the viewer and not from the argument, because a following viewer has
    // put the current arrangement in its place.
    return DialogWindowManager::getInstance()->openDialogWindow (scope, viewer->getTitle(), viewer);
}

juce::String AssociatedFilesViewerComponent::getTitle() const
{
    const auto name = arrangement[ArrangementIds::name].toString();
    return name.isNotEmpty() ? juce::String (windowTitle) + " - " + name : juce::String (windowTitle);
}

void AssociatedFilesViewerComponent::bindTo (const juce::ValueTree& a)
{
    // Listened to for its name only: an arrangement list that is followed is listened
    // to already, and this one hangs in it.
    arrangement.removeListener (this);
    arrangement = a;
    if (binding == Binding::fixed)
        arrangement.addListener (this);

    // The toggle is tied to the new arrangement here; otherwise a click would still write to the
    // previous one.
    autoLoadToggle.getToggleStateValue().referTo (arrangement.getPropertyAsValue (ArrangementIds::autoLoadAssociatedFiles, nullptr));

    // During construction there is no window yet, so this finds none; open() passes the title to
    // the window instead.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->setName (getTitle());

    refreshFileList();

    // A chooser open for the arrangement shown before watches what this viewer shows,
    // which changed here and not in any tree its scope listens to: it closes now.
    vorlet::PromptScope::recheckOpenPrompts();
}

void AssociatedFilesViewerComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (binding == Binding::followsCurrentArrangement && tree == arrangementList
         && property == ArrangementManagerIds::currentArrangement)
    {
        // The arrangement manager binds the arrangement on this same notification,
        // possibly after this listener: read the current one from a message of its own.
        juce::Component::SafePointer<AssociatedFilesViewerComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            // Checked when the message runs: the viewer must still exist, the current arrangement
            // must differ from the one shown, and the project's list must be the one listened to.
            // After two quick switches the first message binds the latest arrangement and the
            // second finds nothing left to do.
            if (safe != nullptr && ShownProject::arrangement() != safe->arrangement && ShownProject::arrangements() == safe->arrangementList)
                safe->bindTo (ShownProject::arrangement());
        });
    }
    else if (tree == arrangement && property == ArrangementIds::name)
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->setName (getTitle());
    }
}

juce::String AssociatedFilesViewerComponent::getList() const
{
    return arrangement[ArrangementIds::associatedProjectFileList].toString();
}

void AssociatedFilesViewerComponent::setList (const juce::String& text)
{
    // Written without undo. The rows stay as they are until the caller runs refreshFileList().
    arrangement.setProperty (ArrangementIds::associatedProjectFileList, text, nullptr);
}

void AssociatedFilesViewerComponent::refreshFileList()
{
    // The paths come first, because updateContent() asks getNumRows() for the count and builds the
    // rows from them. The repaint covers the hint for an empty list, which this component draws
    // itself.
    paths = AssociatedFilePaths::split (getList());
    repaint();
    list.updateContent();
    list.repaint();
}

void AssociatedFilesViewerComponent::refuseUnlistable (const juce::StringArray& refused)
{
    if (refused.isEmpty())
        return;

    vorlet::UserPrompts::get().showMessageAsync ("File Not Added",
        "A file whose path contains \";\" cannot be listed:\n" + refused.joinIntoString ("\n"));
}

void AssociatedFilesViewerComponent::addPaths (const juce::StringArray& newPaths)
{
    // The text is built up locally and written once, so a drop of several files makes one change
    // and at most one message. Dropping "/a" and "/b;c" on "/x" stores "/x;/a" and reports "/b;c".
    auto text = getList();
    juce::StringArray refused;

    for (auto& path : newPaths)
    {
        if (AssociatedFilePaths::canBeListed (path))
            text = AssociatedFilePaths::append (text, path);
        else
            refused.add (path);
    }

    setList (text);
    refuseUnlistable (refused);
}

vorlet::PromptScope AssociatedFilesViewerComponent::chooserScope()
{
    // The file is for the arrangement bound when the chooser opened: a switch that
    // rebinds a following viewer, the arrangement's removal or a load cancels it.
    juce::Component::SafePointer<AssociatedFilesViewerComponent> self (this);
    auto scope = ShownProject::promptScope (ShownProject::Part::project, this, arrangement);
    // The function returns the arrangement shown at the moment it is called, or an invalid tree
    // once the viewer is gone. bindTo() asks for a recheck of open prompts right after it has
    // changed that arrangement.
    scope.whileShown ([self] { return self != nullptr ? self->arrangement : juce::ValueTree(); });
    return scope;
}

void AssociatedFilesViewerComponent::locate (const juce::String& oldPath)
{
    const auto chosen = chooserScope().chooseFileToOpen (chooserTitle,
        juce::File::getSpecialLocation (juce::File::userHomeDirectory), {});
    // A default File means that nothing was chosen; the method leaves without using any member
    // again.
    if (chosen == juce::File())
        return;

    if (chosen.exists())
    {
        // The list is read after the chooser has closed, so a change made to it in the meantime is
        // kept.
        if (AssociatedFilePaths::canBeListed (chosen.getFullPathName()))
            setList (AssociatedFilePaths::relocate (getList(), oldPath, chosen.getFullPathName()));
        else
            refuseUnlistable ({ chosen.getFullPathName() });
    }

    // Runs even when the list did not change: new rows test their files again, so one that has
    // come back loses its cross.
    refreshFileList();
}

void AssociatedFilesViewerComponent::openAll()
{
    auto launcher = vorlet::Launcher::current();
    // Goes through the list in order and skips files that are missing at this moment, whatever
    // their rows show.
    for (auto& path : paths)
        if (AssociatedFilePaths::exists (path))
            launcher->openDocument (juce::File (path));
}

//==============================================================================
int AssociatedFilesViewerComponent::getNumRows()
{
    return paths.size();
}

juce::Component* AssociatedFilesViewerComponent::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    // A new row is made on every refresh, which brings the selection frame and the test for the
    // file up to date.
    delete existing;

    if (row < 0 || row >= getNumRows())
        return nullptr;

    return new AssociatedFileComponent (*this, paths[row], isRowSelected);
}

void AssociatedFilesViewerComponent::deleteKeyPressed (int lastRowSelected)
{
    // The row number is turned into its path and removed by text, so other rows with the same path
    // go with it.
    setList (AssociatedFilePaths::remove (getList(), paths[lastRowSelected]));
    refreshFileList();
}

void AssociatedFilesViewerComponent::buttonClicked (juce::Button* button)
{
    if (button == &addButton)
    {
        const auto chosen = chooserScope().chooseFileToOpen (chooserTitle,
            juce::File::getSpecialLocation (juce::File::userHomeDirectory), {});
        if (chosen == juce::File())
            return;

        if (chosen.exists())
            addPaths ({ chosen.getFullPathName() });

        refreshFileList();
    }
    else if (button == &openButton)
    {
        openAll();
    }
}

void AssociatedFilesViewerComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHovering = true;
    repaint();
}

void AssociatedFilesViewerComponent::fileDragExit (const juce::StringArray&)
{
    dragHovering = false;
    repaint();
}

void AssociatedFilesViewerComponent::filesDropped (const juce::StringArray& files, int, int)
{
    addPaths (files);
    // A drop is not followed by fileDragExit(), so the frame is switched off here; the refresh
    // below repaints it away.
    dragHovering = false;
    refreshFileList();
}

//==============================================================================
void AssociatedFilesViewerComponent::paint (juce::Graphics& g)
{
    // Drawn behind the list, whose transparent background lets the hint show through.
    if (getNumRows() == 0)
    {
        g.setColour (getThemeColour (22, 39));
        g.setFont (juce::Font (14.0f));
        g.drawText ("Click '+' or drag files here...", getLocalBounds(), juce::Justification::centred, false);
    }

    if (dragHovering)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xB2));
        // The frame lies one pixel outside the list, because the list is painted after this
        // component and could cover a frame within its bounds.
        g.drawRect (list.getBounds().expanded (1), 1);
    }
}

void AssociatedFilesViewerComponent::resized()
{
    // Slices are cut off the area in turn, and the list gets what remains. At 500 x 350 the area
    // is 450 x 300, the button row at the bottom starts at y = 300, and the list lies at (25, 60)
    // and measures 450 x 230.
    auto area = getLocalBounds().reduced (25);

    addButton.setBounds (area.removeFromTop (25).removeFromLeft (25));
    area.removeFromTop (10);

    auto bottom = area.removeFromBottom (25);
    openButton.setBounds (bottom.removeFromRight (50));
    bottom.removeFromRight (10);
    autoLoadToggle.setBounds (bottom.removeFromRight (180));

    area.removeFromBottom (10);
    list.setBounds (area);
}
