// The arrangement manager window: reordering that keeps the current arrangement, the
// drag rules, the MIDI-learn cell (with a learn completed by an in-memory MIDI message),
// the files summary, the real window driven with xdotool, and the windows about the
// shown project closing when another is loaded.

#include "SceneWindowTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"

#include "app/ApplicationSettings.h"
#include "app/VorletMidiControl.h"
#include "devices/DeviceChooser.h"
#include "platform/InMemoryMidiBackend.h"
#include "ui/scene/ArrangementManagerComponent.h"
#include "ui/scene/AssociatedFilesViewerComponent.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Keeps the order of the children, so that the joined names show a reordering in a single
    // string.
    juce::StringArray names (const juce::ValueTree& root)
    {
        juce::StringArray result;
        for (const auto& a : root)
            result.add (a["Name"].toString());
        return result;
    }

    /** A drag as JUCE hands it to the target: description, source, position. */
    juce::DragAndDropTarget::SourceDetails drag (const juce::var& description, juce::Component* source, juce::Point<int> at)
    {
        return { description, source, at };
    }

    class ArrangementWindowTest : public SceneWindowTest
    {
    protected:
        // The middle of a row in the window's coordinates, with the list not scrolled. The
        // viewport's own offset skips the table header. With rows 30 high, row 2 lies 2 * 30 + 15
        // = 75 below the top of the viewport. Rows past the last one are allowed and give a point
        // below the list.
        int yOfRow (const ArrangementManagerComponent& c, int row) const
        {
            return c.table.getY() + c.table.getViewport()->getY() + row * c.table.getRowHeight() + c.table.getRowHeight() / 2;
        }
    };

    // Bases are constructed in the order listed and destroyed in reverse, so the display is there
    // before the window test's parts and outlasts them.
    class ArrangementWindowOnScreenTest : private OnProcessDisplay, public ArrangementWindowTest {};
}

// Works on a bare tree without a window or manager, as moveArrangement() needs only the root.
TEST (ArrangementReorder, MovingKeepsTheCurrentArrangementAndRefusesInvalidRows)
{
    // `currentAfter` is where the arrangement that was current ends up. Moving row 2 to 0 turns "A
    // B C" into "C A B": if A was current, its index goes from 0 to 1, and if C was, from 2 to 0.
    // The refused cases use -1 and 3, the first values outside the rows on either side.
    struct Case { int current, from, to; bool moved; int currentAfter; const char* order; };
    const Case cases[] {
        { 2, 2, 0, true, 0, "C A B" }, { 0, 2, 0, true, 1, "C A B" }, { 1, 0, 2, true, 0, "B C A" },
        { 7, 2, 0, true, 7, "C A B" },   // an invalid current index is written back as it was
        { 0, -1, 0, false, 0, "A B C" }, { 0, 0, 3, false, 0, "A B C" }, { 0, 3, -1, false, 0, "A B C" } };

    for (auto& c : cases)
    {
        juce::ValueTree root ("ARRANGEMENTMANAGER", { { "CurrentArrangement", c.current } });
        for (auto n : { "A", "B", "C" })
            root.appendChild (juce::ValueTree ("ARRANGEMENT", { { "Name", n } }), nullptr);

        EXPECT_EQ (ArrangementManagerComponent::moveArrangement (root, c.from, c.to), c.moved) << c.from << "->" << c.to;
        EXPECT_EQ (names (root).joinIntoString (" "), c.order);
        // Also checked for refused moves, which must leave the index as well as the order alone.
        EXPECT_EQ ((int) root["CurrentArrangement"], c.currentAfter) << c.from << "->" << c.to << " current " << c.current;
    }
}

TEST_F (ArrangementWindowTest, DropsMoveOnlyOwnRowsDraggedByTheHandle)
{
    // Makes "Finale", the row dragged below, the current one, so that the drop has to carry the
    // current index along.
    root.setProperty ("CurrentArrangement", 2, nullptr);
    ArrangementManagerComponent window;
    window.setSize (700, 600);
    ASSERT_EQ (window.getNumRows(), 3);

    EXPECT_EQ (window.getRowAt (yOfRow (window, 0)), 0);
    EXPECT_EQ (window.getRowAt (yOfRow (window, 2)), 2);
    // A point under the last row belongs to no row, and neither does one over the header, five
    // pixels above the viewport.
    EXPECT_EQ (window.getRowAt (yOfRow (window, 3)), -1);
    EXPECT_EQ (window.getRowAt (window.table.getY() + window.table.getViewport()->getY() - 5), -1);

    // Foreign drags: another component's, a non-integer description, or right of the handles.
    juce::Label stranger;
    // Each refused drag breaks just one condition and keeps the others right. The last pair finds
    // the edge of the handle area: x = 50 is refused and x = 49 accepted.
    EXPECT_FALSE (window.isInterestedInDragSource (drag (2, &stranger, { 20, yOfRow (window, 0) })));
    EXPECT_FALSE (window.isInterestedInDragSource (drag ("2", &window.table, { 20, yOfRow (window, 0) })));
    EXPECT_FALSE (window.isInterestedInDragSource (drag (2, &window.table, { 50, yOfRow (window, 0) })));
    EXPECT_TRUE (window.isInterestedInDragSource (drag (2, &window.table, { 49, yOfRow (window, 0) })));

    // Dropped without asking isInterestedInDragSource() first, so itemDropped() has to refuse by
    // itself: a description that is no row, a foreign source, and a point below the last row.
    window.itemDropped (drag ("x", &window.table, { 20, yOfRow (window, 2) }));
    window.itemDropped (drag (2, &stranger, { 20, yOfRow (window, 0) }));
    window.itemDropped (drag (2, &window.table, { 20, yOfRow (window, 5) }));
    EXPECT_EQ (names (root).joinIntoString (" "), "Opening Encore Finale");

    // Moving over a row only marks it as the place for the drop. The drop then clears the mark and
    // moves row 2 to row 0.
    window.itemDragMove (drag (2, &window.table, { 20, yOfRow (window, 0) }));
    EXPECT_TRUE (window.isDragOver);
    EXPECT_EQ (window.dragOverRow, 0);
    window.itemDropped (drag (2, &window.table, { 20, yOfRow (window, 0) }));
    EXPECT_FALSE (window.isDragOver);
    EXPECT_EQ (names (root).joinIntoString (" "), "Finale Opening Encore");
    EXPECT_EQ ((int) root["CurrentArrangement"], 0);
    // The tree is already right at this point. The pump lets the manager catch up, after which it
    // must still be on "Finale", now under index 0.
    pump (30);
    EXPECT_EQ (ArrangementManager::getInstance()->getCurrentArrangement().getValueTree()["Name"].toString(), "Finale");
}

// The stored text has four fields separated by semicolons: device, kind, channel and number.
TEST (MidiAssignCell, TextsForAssignmentsAndStates)
{
    auto parsed = [] (const juce::String& text) { MidiAssignment a; a.fromString (text); return a; };
    // Kinds 1, 2 and 3 show as NOTE, CC and PC, and 4 as Undefined. With only three fields there
    // is no assignment, so the hint appears as it does for empty text. A device name of 24
    // characters stays whole, while the one of 30 is cut to its first 20 and three dots.
    const std::vector<std::pair<juce::String, juce::String>> table {
        { "Pads;2;1;64", "Pads | CC | 1 | 64" }, { "Pads;1;3;60", "Pads | NOTE | 3 | 60" },
        { "Pads;3;16;0", "Pads | PC | 16 | 0" }, { "Pads;4;1;64", "Pads | Undefined | 1 | 64" },
        { "Pads;2;1", "Double-click to assign" }, { "", "Double-click to assign" },
        { "Thirty Characters Long Device!;2;1;7", "Thirty Characters Lo... | CC | 1 | 7" },
        { "Exactly twenty-four char;2;1;7", "Exactly twenty-four char | CC | 1 | 7" } };

    for (auto& [text, shown] : table)
        EXPECT_EQ (MIDIAssignComponent::getDisplayText (MIDIAssignComponent::idle, parsed (text)), shown) << text;

    // While listening, the state wins over an assignment that is already there.
    EXPECT_EQ (MIDIAssignComponent::getDisplayText (MIDIAssignComponent::listening, parsed ("Pads;2;1;64")), "Listening for MIDI...");
}

TEST_F (ArrangementWindowTest, OneRowListensAtATimeAndALearnedMessageOrClosingEndsIt)
{
    // Stands in for the system's MIDI, so that the test can send messages without any hardware.
    auto backend = std::make_shared<InMemoryMidiBackend>();
    MidiBackend::setCurrent (backend);
    // Declared before the MIDI control, so it runs after that has been destroyed, and the control
    // does not outlive the backend it opened its inputs on.
    ScopeExit restore ([] { MidiBackend::setCurrent ({}); });
    backend->addInput ("Keys");
    ApplicationSettings settings;
    VorletMidiControl midi (settings);
    // Comes after addInput(), since "Keys" has to exist before it can be opened.
    midi.openNewInputs();
    auto* manager = ArrangementManager::getInstance();

    {
        // Has a block of its own so that the window is destroyed at its end, while the MIDI
        // control lives on for the checks that follow.
        ArrangementManagerComponent window;
        window.setSize (700, 600);
        window.table.updateContent();
        // Looks the cell up on each use instead of keeping the pointer, because a table may
        // replace its cell components when it refreshes.
        auto cell = [&] (int row) { return dynamic_cast<MIDIAssignComponent*> (window.table.getCellComponent (ArrangementManagerComponent::midiColumn, row)); };
        ASSERT_NE (cell (0), nullptr);
        ASSERT_NE (cell (1), nullptr);

        cell (0)->toggleLearn();
        EXPECT_EQ (cell (0)->learnState, MIDIAssignComponent::listening);
        // The manager remembers a single arrangement to learn for, so starting on row 1 takes over
        // from row 0, and that cell must show it too.
        cell (1)->toggleLearn();
        EXPECT_EQ (cell (0)->learnState, MIDIAssignComponent::idle);
        EXPECT_EQ (cell (1)->learnState, MIDIAssignComponent::listening);
        EXPECT_EQ (manager->midiLearnArrangement, root.getChild (1));

        // Channel 1, controller 64 becomes "Keys;2;1;64". The controller's value, 127, is not
        // stored.
        ASSERT_TRUE (backend->inject ("Keys", juce::MidiMessage::controllerEvent (1, 64, 127)));
        ASSERT_TRUE (backend->waitUntilDelivered());
        // Delivery by the backend is not enough. The assignment is written only after messages are
        // pumped, so the test polls the tree.
        ASSERT_TRUE (pumpUntil ([&] { return root.getChild (1)["MidiAssignment"].toString() == "Keys;2;1;64"; }));
        EXPECT_EQ (cell (1)->learnState, MIDIAssignComponent::idle);
        EXPECT_EQ (MIDIAssignComponent::getDisplayText (cell (1)->learnState, cell (1)->assignment), "Keys | CC | 1 | 64");

        // Must clear both the stored text and the cell's parsed copy, or the two would disagree.
        cell (1)->removeAssignment();
        EXPECT_EQ (root.getChild (1)["MidiAssignment"].toString(), "");
        EXPECT_FALSE (cell (1)->assignment.isValid);

        // Left listening on purpose, so that the window closes in the middle of a learn.
        cell (2)->toggleLearn();
        EXPECT_TRUE (manager->midiLearnArrangement.isValid());
    }

    EXPECT_FALSE (manager->midiLearnArrangement.isValid()) << "closing the window ends the learn";
    // The input is still open, so this note would be learned if the manager had kept its target.
    // The pump below gives such a late write time to show.
    ASSERT_TRUE (backend->inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_TRUE (backend->waitUntilDelivered());
    pump (50);
    EXPECT_EQ (root.getChild (2)["MidiAssignment"].toString(), "");
}

TEST_F (ArrangementWindowTest, CellsShowNamesFilesAndAutoLoadAndTheFilesCellOpensTheViewer)
{
    // Three paths, set before the window is built. The cell shows the file name of the first and
    // counts the rest, hence "song.vorlet (+2 others)".
    root.getChild (1).setProperty ("AssociatedProjectFileList", "/a/b/song.vorlet;/c;/d", nullptr);
    ArrangementManagerComponent window;
    window.setSize (700, 600);
    window.table.updateContent();

    auto* name = dynamic_cast<juce::Label*> (window.table.getCellComponent (ArrangementManagerComponent::nameColumn, 1));
    auto* files = dynamic_cast<AssociatedFileListComponent*> (window.table.getCellComponent (ArrangementManagerComponent::filesColumn, 1));
    auto* autoLoad = dynamic_cast<AutoLoadAssociatedFilesButton*> (window.table.getCellComponent (ArrangementManagerComponent::autoLoadColumn, 1));
    ASSERT_NE (name, nullptr);
    ASSERT_NE (files, nullptr);
    ASSERT_NE (autoLoad, nullptr);

    EXPECT_EQ (name->getText(), "Encore");
    // A synchronous notification runs the listeners before the call returns, so the tree can be
    // checked on the next line without pumping.
    name->setText ("Second Encore", juce::sendNotificationSync);
    EXPECT_EQ (root.getChild (1)["Name"].toString(), "Second Encore");
    EXPECT_EQ (files->label.getText(), "song.vorlet (+2 others)");
    EXPECT_EQ (autoLoad->getName(), "AutoLoadAssociatedFilesButton");
    autoLoad->setToggleState (true, juce::sendNotificationSync);   // what its click does
    EXPECT_TRUE ((bool) root.getChild (1)["AutoLoadAssociatedFiles"]);

    const auto now = juce::Time::getCurrentTime();
    // Two clicks, passed straight to the cell. The viewer's title must carry the name set a moment
    // ago, which shows that it is read when the viewer opens.
    files->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(),
                                               juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, files, files, now,
                                               juce::Point<float>(), now, 2, false));
    auto* viewer = contentOf<AssociatedFilesViewerComponent> ("Associated Files - Second Encore");
    ASSERT_NE (viewer, nullptr);
    // Trees compare by identity, so this proves that the viewer holds the arrangement itself and
    // not an equal copy.
    EXPECT_EQ (viewer->arrangement, root.getChild (1));
}

// The events come from another process through the display, so the window sees them only while
// messages are pumped. This is why there is a pause after nearly every step.
TEST_F (ArrangementWindowOnScreenTest, TheRealWindowReordersByTheHandleAndLearnsOnADoubleClick)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    ScopedVorletLook look (0);
    root.setProperty ("CurrentArrangement", 2, nullptr);

    ASSERT_NE (ArrangementManagerComponent::open(), nullptr);
    auto* window = contentOf<ArrangementManagerComponent> ("Arrangement Manager");
    ASSERT_NE (window, nullptr);
    // The window's screen position is used below, so it has to be showing and settled first.
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }));
    pump (300);

    auto screen = [&] (int x, int row) { return window->getScreenPosition() + juce::Point<int> (x, yOfRow (*window, row)); };
    // Takes the arguments by value because the program name is inserted in front of them.
    auto xdo = [] (std::vector<std::string> args) { args.insert (args.begin(), "xdotool"); ChildProcess::run (args); };
    auto at = [] (juce::Point<int> p) { return std::vector<std::string> { std::to_string (p.x), std::to_string (p.y) }; };

    // Drag the third row's handle onto the first row.
    const auto from = screen (40, 2), to = screen (40, 0);
    xdo ({ "mousemove", at (from)[0], at (from)[1] });
    pump (150);
    xdo ({ "mousedown", "1" });
    pump (150);
    // Moves in eight steps, so that the window sees a drag under way and not one jump. Multiplying
    // before dividing matters with whole numbers: for a distance of 60, step 1 gives 60 / 8 = 7,
    // where step / 8 alone would be 0 until the end. Step 8 lands exactly on the target.
    for (int step = 1; step <= 8; ++step)
    {
        const auto p = from + (to - from) * step / 8;
        xdo ({ "mousemove", at (p)[0], at (p)[1] });
        pump (60);
    }
    xdo ({ "mouseup", "1" });

    ASSERT_TRUE (pumpUntil ([&] { return names (root).joinIntoString (" ") == "Finale Opening Encore"; }, 10000))
        << names (root).joinIntoString (" ");
    EXPECT_EQ ((int) root["CurrentArrangement"], 0);

    // A double click on the second row's MIDI cell starts listening.
    pump (200);
    // The x offset has to fall inside the MIDI column, so it depends on the widths of the columns
    // to its left.
    const auto cell = screen (50 + 160 + 60, 1);
    xdo ({ "mousemove", at (cell)[0], at (cell)[1] });
    pump (100);
    // Both clicks come from one command, with a short fixed delay, so that they count as a double
    // click.
    xdo ({ "click", "--repeat", "2", "--delay", "80", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return ArrangementManager::getInstance()->midiLearnArrangement == root.getChild (1); }, 10000));

    // Lets the listening state be painted before the snapshot.
    pump (200);
    auto image = window->createComponentSnapshot (window->getLocalBounds());
    saveSnapshot (image, "arrangement-manager-dark");
    look.setTheme (1);
    saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "arrangement-manager-light");
    look.setTheme (0);
}

// The windows about the shown project (its arrangements; the chooser that connects one of
// its devices) stay through a switch of the current arrangement and close when another
// project is loaded: what they would do acts on the project gone.
TEST_F (ArrangementWindowTest, WindowsAboutTheShownProjectStayThroughASwitchAndCloseWhenAnotherProjectIsLoaded)
{
    DiscoveredDeviceManager discoverer;
    DeviceDiscoveryComponent::registerAsDeviceChooser();
    // The opener is global, so it is cleared for the tests that follow. This runs before
    // `discoverer`, declared earlier, is destroyed.
    ScopeExit noOpener ([] { DeviceChooser::setOpener ({}); });

    struct Case { const char* title; std::function<juce::Component*()> open; };
    const Case cases[] = {
        { "Arrangement Manager", [] { return ArrangementManagerComponent::open(); } },
        { "Connect to a glove",  [&discoverer]
                                 {
                                     DeviceChooser::Request request;
                                     request.title = "Connect to a glove";
                                     request.discoverer = &discoverer;
                                     request.onChosen = [] (std::shared_ptr<DiscoveredDevice>) {};
                                     return DeviceChooser::open (request);
                                 } },
    };

    // The second case starts from the project that the first one loaded, so each round has to
    // leave a project with two arrangements behind.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Asked of the manager each time, because after the first round the fixture's tree is no
        // longer the one shown.
        auto shown = ArrangementManager::getInstance()->getValueTree();
        ASSERT_NE (c.open(), nullptr);
        ASSERT_NE (dialogTitled (c.title), nullptr);

        // Swaps 0 and 1. The project made below has no such property, which reads as 0, so the
        // second round switches to 1.
        shown.setProperty ("CurrentArrangement", 1 - (int) shown["CurrentArrangement"], nullptr);
        // Gives a window that wrongly closes on a switch the time to do so.
        pump (20);
        EXPECT_NE (dialogTitled (c.title), nullptr) << "a switch closed the window";

        juce::ValueTree other ("ARRANGEMENTMANAGER");
        other.appendChild (juce::ValueTree ("ARRANGEMENT", { { "Name", "Elsewhere" }, { "CurrentScene", 0 } }), nullptr);
        other.appendChild (juce::ValueTree ("ARRANGEMENT", { { "Name", "Further" }, { "CurrentScene", 0 } }), nullptr);
        // The tree is replaced by a different one here, whereas the switch above only changed a
        // property of the same tree. The windows must tell the two apart.
        ArrangementManager::getInstance()->setValueTree (other);

        EXPECT_TRUE (pumpUntil ([&] { return dialogTitled (c.title) == nullptr; })) << "the window stayed open over another project";
    }
}
