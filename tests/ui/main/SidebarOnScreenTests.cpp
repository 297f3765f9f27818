#include "SidebarTestSupport.h"

#include "support/ChildProcess.h"
#include "support/FakeTile.h"
#include "support/ScriptedPrompts.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "devices/GloveTypeSelection.h"
#include "ui/devices/DeviceManagerComponent.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/DeviceSelectionPopupMenu.h"
#include "ui/devices/GloveTypeSelectionComponent.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/SceneListComponent.h"
#include "ui/main/TooltipDisplayComponent.h"
#include "ui/main/VorletComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    using namespace vorlet::test;

    struct Host : MainWindowHost
    {
        juce::String getProjectName() override              { return "Untitled Project"; }
        void setHasUnsavedChanges (bool) override           {}
        juce::Value getUpdateAvailableValue() override      { return updateAvailable; }
        juce::Value updateAvailable { juce::var (false) };
    };

    void xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ChildProcess::run (args);
    }

    std::string str (int v)   { return std::to_string (v); }

    void moveTo (juce::Point<int> p)   { xdotool ({ "mousemove", str (p.x), str (p.y) }); }

    /** Presses at `from`, moves to `to` in small steps (pumping between them so JUCE sees
        a drag), and leaves the button down. */
    void pressAndMove (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        pump (100);
        xdotool ({ "mousedown", "1" });
        pump (100);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
        {
            moveTo (from + (to - from) * i / steps);
            pump (40);
        }
        pump (150);
    }

    void release()   { xdotool ({ "mouseup", "1" }); pump (200); }

    /** The topmost modal component once the X server shows its window, else nullptr. */
    juce::Component* modalOnScreen()
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return modal != nullptr && modal->isShowing() && ProcessDisplay::isOnScreen (*modal) ? modal : nullptr;
    }

    /** Steps for the pointer and the keys while a menu or a question runs its own modal
        loop, inside which the test waits: on the message thread, each step runs once its
        condition holds. Past the deadline every menu and modal loop still open is ended,
        so the test fails instead of waiting for ever. */
    class ModalSteps : private juce::Timer
    {
    public:
        using Step = std::pair<std::function<bool()>, std::function<void()>>;

        explicit ModalSteps (std::vector<Step> s, int timeoutMs = 15000)
            : steps (std::move (s)), deadline (juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs)
        {
            startTimer (20);
        }

        ~ModalSteps() override   { stopTimer(); }

        bool finished() const    { return next >= steps.size(); }

    private:
        void timerCallback() override
        {
            if (finished())
                return stopTimer();

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                juce::PopupMenu::dismissAllActiveMenus();
                auto* modals = juce::ModalComponentManager::getInstance();
                for (int i = modals->getNumModalComponents(); --i >= 0;)
                    if (auto* modal = modals->getModalComponent (i))
                        modal->exitModalState (0);
                return;
            }

            if (steps[next].first())
                steps[next++].second();
            else
                ProcessDisplay::watchInput();
        }

        std::vector<Step> steps;
        size_t next = 0;
        juce::uint32 deadline;
    };

    /** The main window, with the real sidebar, on the process's own X server. */
    class SidebarOnScreenTest : public SceneProjectTest
    {
    protected:
        void SetUp() override
        {
            display = ProcessDisplay::forThisProcess();   // before anything connects to a display
            look.emplace();
            SceneProjectTest::SetUp();
            makeArrangement ({ "A", "B", "C" }, 0);
            openWindow();
        }

        void openWindow()
        {
            window.emplace ("Vorlet", juce::Colours::grey, juce::DocumentWindow::allButtons);
            window->setUsingNativeTitleBar (true);
            window->setContentOwned (main = new VorletComponent (project, &*window, host), true);
            window->setTopLeftPosition (20, 20);
            window->setVisible (true);
            ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && window->getPeer() != nullptr
                                                     && ProcessDisplay::isOnScreen (*window); }));
        }

        void TearDown() override
        {
            window.reset();
            InspectorContainerComponent::deleteInstance();
            SceneProjectTest::TearDown();
            look.reset();
        }

        SidebarPanelListComponent& panels()   { return main->sidebar.panelList; }
        SceneListComponent& scenes()          { return *dynamic_cast<SceneListComponent*> (main->sidebar.getPanelContent (SidebarIds::scenesPanel)); }

        juce::Point<int> rowCentre (int row)
        {
            auto& box = scenes().listBox;
            return box.localPointToGlobal (box.getRowPosition (row, true).getCentre());
        }

        juce::StringArray titles()
        {
            juce::StringArray t;
            for (const auto& s : arrangement())
                t.add (s[SceneIds::title].toString());
            return t;
        }

        std::string display;
        std::optional<ScopedVorletLook> look;
        Host host;
        std::optional<juce::DocumentWindow> window;
        VorletComponent* main = nullptr;
    };

    //==============================================================================
    TEST_F (SidebarOnScreenTest, EdgeAndHeaderDragsResizeAndReorderAndTheOrderSurvivesARebuild)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        auto* devices = panels().panels[0];

        // The bottom edge dragged far up stops at 100, stored at once.
        const auto edge = devices->resizeEdge.getScreenBounds().getCentre();
        pressAndMove (edge, edge - juce::Point<int> (0, 200));
        EXPECT_EQ (devices->getHeight(), 100);
        EXPECT_EQ ((int) devices->getValueTree()[SidebarIds::height], 100);
        release();
        EXPECT_EQ (panels().getHeight(), 100 + 140 + 160 + 130 + 28);

        // Info's header over the middle of Devices: Info moves to the top while the button is down.
        auto* info = panels().panels[3];
        const auto header = info->localPointToGlobal (juce::Point<int> (60, 11));
        const auto middle = devices->localPointToGlobal (juce::Point<int> (100, 50));
        pressAndMove (header, middle);
        EXPECT_EQ (panels().panels[0], info);
        EXPECT_FALSE (info->isVisible());
        EXPECT_EQ (panels().getValueTree().getChild (0)[SidebarIds::name].toString(), SidebarIds::infoPanel);
        juce::Image during = window->createComponentSnapshot (window->getLocalBounds());
        release();
        ASSERT_TRUE (pumpUntil ([&] { return info->isVisible(); }));
        for (auto* p : panels().panels)
            EXPECT_TRUE (p->isVisible());
        EXPECT_EQ (info->getY(), 0);
        saveSnapshot (during, "sidebar-panel-drag");

        // Rebuilt through the settings: the order and the height come back.
        window.reset();
        openWindow();
        EXPECT_EQ (panels().panels[0]->getValueTree()[SidebarIds::name].toString(), SidebarIds::infoPanel);
        EXPECT_EQ (panels().findPanel (SidebarIds::devicesPanel)->getHeight(), 100);
    }

    TEST_F (SidebarOnScreenTest, SceneRowsDragRightClickDuplicateAndDoubleClickRename)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";

        // Drag row 0 onto row 2.
        pressAndMove (rowCentre (0), rowCentre (2));
        release();
        ASSERT_TRUE (pumpUntil ([&] { return titles() == juce::StringArray ({ "B", "C", "A" }); }));

        // Right-click row 1 and pick "Duplicate" in the real menu. The menu runs its own
        // modal loop (inside the wait below), so the click comes from a message-thread step
        // once the X server shows the menu. A menu takes a button's release as a choice only
        // from 250 ms after it opened: the step waits that long after it first saw the menu.
        juce::Component* menu = nullptr;
        juce::uint32 menuSeen = 0;
        ModalSteps picker ({
            { [&]
              {
                  if ((menu = modalOnScreen()) == nullptr || menu->getNumChildComponents() < 3)
                      return false;
                  const auto now = juce::Time::getMillisecondCounter();
                  if (menuSeen == 0)
                      menuSeen = now;
                  return now > menuSeen + 300;
              },
              [&]
              {
                  // Copy, Cut, Duplicate: the menu's items are its children, in order.
                  const auto item = menu->getChildComponent (2)->getScreenBounds().getCentre();
                  xdotool ({ "mousemove", "--sync", str (item.x), str (item.y), "mousedown", "1" });
              } },
            // The release once JUCE has seen the press.
            { [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); },
              [] { xdotool ({ "mouseup", "1" }); } } });
        moveTo (rowCentre (1));
        xdotool ({ "click", "3" });
        const bool duplicated = pumpUntil ([&] { return arrangement().getNumChildren() == 4; }, 20000);
        ASSERT_TRUE (picker.finished());
        ASSERT_TRUE (duplicated);
        EXPECT_EQ (arrangement().getChild (3)[SceneIds::title].toString(), "Copy of C");
        ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));

        // Double-click row 0 and type a new name into the question. Without a window manager
        // the question gets the keys once its field is clicked: the click once the double
        // click's release has been seen, and the keys once the X server has given the
        // question's window the focus and the field holds JUCE's.
        juce::AlertWindow* question = nullptr;
        auto field = [&] { return question->getTextEditor ("SceneName"); };
        ModalSteps typist ({
            { [&]
              {
                  question = dynamic_cast<juce::AlertWindow*> (modalOnScreen());
                  return question != nullptr && question->getName() == "Rename Scene" && field() != nullptr
                           && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
              },
              [&]
              {
                  const auto at = field()->getScreenBounds().getCentre();
                  xdotool ({ "mousemove", "--sync", str (at.x), str (at.y), "mousedown", "1" });
              } },
            { [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); },
              [] { xdotool ({ "mouseup", "1" }); } },
            { [&] { return ProcessDisplay::hasKeyboardFocus (*question) && field()->hasKeyboardFocus (false); },
              []
              {
                  xdotool ({ "key", "ctrl+a" });
                  xdotool ({ "type", "--delay", "30", "Encore" });
                  xdotool ({ "key", "Return" });
              } } });
        moveTo (rowCentre (0));
        xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
        const bool renamed = pumpUntil ([&] { return arrangement().getChild (0)[SceneIds::title].toString() == "Encore"; }, 20000);
        EXPECT_TRUE (typist.finished());
        EXPECT_TRUE (renamed);
        EXPECT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    }

    TEST_F (SidebarOnScreenTest, ToolbarTipsAppearInTheInfoPanelAndDialogControlsShowNone)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        auto* info = dynamic_cast<TooltipDisplayComponent*> (main->sidebar.getPanelContent (SidebarIds::infoPanel));
        ASSERT_NE (info, nullptr);
        auto& tips = info->tooltipWindow;

        auto& button = main->toolbar.newInputButton;
        ASSERT_TRUE (button.getTooltip().isNotEmpty());
        moveTo (button.getScreenBounds().getCentre());
        // The tip shows once the window has read the pointer and the tooltip's timer has seen
        // it rest: a busy display server and a slow build take seconds for that.
        ASSERT_TRUE (pumpUntil ([&] { return tips.isVisible(); }, 20000));
        EXPECT_EQ (tips.getParentComponent(), info);
        EXPECT_EQ (tips.getBounds(), info->getLocalBounds());
        saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "sidebar-tooltip");

        // A control in another window shows nothing there.
        moveTo ({ 5, 900 });
        ASSERT_TRUE (pumpUntil ([&] { return ! tips.isVisible(); }, 20000));

        juce::DocumentWindow dialog ("Dialog", juce::Colours::darkgrey, 0);
        dialog.setUsingNativeTitleBar (true);
        auto* control = new juce::TextButton ("Press");
        control->setTooltip ("A tip in a dialog");
        control->setSize (200, 60);
        dialog.setContentOwned (control, true);
        dialog.setTopLeftPosition (1300, 100);
        dialog.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return control->isShowing(); }));
        pump (200);
        moveTo (control->getScreenBounds().getCentre());
        pump (1200);
        EXPECT_FALSE (tips.isVisible());
    }

    TEST_F (SidebarOnScreenTest, AGloveAddedThroughMenuAndDialogShowsItsTileAndInspectorAndDeleteRemovesIt)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        registerFakeDeviceType ("PexaGloveV2Device", 2);
        registerDevicePanels();
        registerFakeTile ("PexaGloveV2Device");
        DeviceSelectionPopupMenu::clearEntriesForTesting();
        ScopeExit cleanUp ([] { GloveTypeSelection::setDialogOpener ({}); DeviceTileMakers::set ("PexaGloveV2Device", {}); });

        ScriptedPrompts prompts;
        prompts.answerMenu (1);   // "Pexa Glove (Left)"
        auto* devicesPanel = panels().findPanel (SidebarIds::devicesPanel);
        auto& devices = *dynamic_cast<DeviceManagerComponent*> (devicesPanel->getContent());
        moveTo (devicesPanel->addButton.getScreenBounds().getCentre());
        xdotool ({ "click", "1" });

        // The glove-type dialog: pick the current glove.
        GloveTypeSelectionComponent* dialog = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (auto* w : DialogWindowManager::getInstance()->getOpenWindows())
                if (auto* d = dynamic_cast<juce::DialogWindow*> (w))
                    if ((dialog = dynamic_cast<GloveTypeSelectionComponent*> (d->getContentComponent())) != nullptr)
                        return dialog->isShowing() && ProcessDisplay::isOnScreen (*dialog);
            return false;
        }));
        moveTo (dialog->buttons[0]->getScreenBounds().getCentre());
        xdotool ({ "click", "1" });

        auto list = DeviceManager::getInstance()->getDeviceListTree();
        ASSERT_TRUE (pumpUntil ([&] { return devices.deviceComponentContainer.tiles.size() == 1; }));
        EXPECT_EQ (list.getChild (0)[DeviceIds::deviceType].toString(), "PexaGloveV2Device");
        saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "devices-panel-glove");

        // Click the tile: it becomes current and its inspector shows; Delete removes it.
        auto* tile = devices.deviceComponentContainer.tiles[0];
        moveTo (tile->localPointToGlobal (juce::Point<int> (tile->getWidth() / 2, tile->getHeight() - 30)));
        xdotool ({ "click", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return (int) list[DeviceManagerIds::currentDevice] == 0; }));
        EXPECT_TRUE (pumpUntil ([&] { return InspectorContainerComponent::getInstance()->getCurrentInspector() != nullptr; }));
        // Without a window manager the first click only brings the window back from the
        // dialog; the second reaches a focused window.
        pump (200);
        xdotool ({ "click", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return devices.hasKeyboardFocus (true); }));
        xdotool ({ "key", "Delete" });
        EXPECT_TRUE (pumpUntil ([&] { return list.getNumChildren() == 0 && devices.deviceComponentContainer.tiles.isEmpty(); }));
        DialogWindowManager::deleteInstance();
    }
}

