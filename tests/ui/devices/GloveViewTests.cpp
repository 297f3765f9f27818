/*
 * Drives a glove's tile, inspector, panels and sleep window and checks both what they show and
 * what the glove is told to do. A test makes a glove, builds a view on it, then either calls the
 * view's handlers directly or changes the glove and pumps the message loop until the view follows.
 * Menus go through prompts: an answer is queued, the menu is opened, and the answer takes effect
 * when it is delivered. The tile maker and the GloveViewHooks are shared state, so the fixture
 * empties them after a test.
 */
#include "support/Leftovers.h"
#include "gloves/GloveTestFixture.h"
#include "gloves/PostureTrainingGate.h"
#include "gloves/SensorModuleSupport.h"
#include "support/Snapshots.h"

#include "devices/DeviceTileMakers.h"
#include "gloves/PexaGlove.h"
#include "ui/devices/posture/PosturePanelComponent.h"
#include "ui/devices/DeviceComponentContainer.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/GloveComponent.h"
#include "ui/devices/GloveInspectorComponent.h"
#include "ui/devices/GlovePanelComponent.h"
#include "ui/devices/GloveViewHooks.h"
#include "ui/devices/PutGloveToSleepComponent.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

#include <cmath>

using namespace vorlet::test;

namespace
{
    // Colours are compared as packed ARGB numbers, so a difference in alpha alone also counts as a
    // difference.
    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // Wraps the glove fixture: the base SetUp runs before the tile maker is registered, and the
    // base TearDown runs after it is taken out again.
    class GloveViewTest : public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            registerGloveTile (FakeGlove::typeName);
        }

        void TearDown() override
        {
            DeviceTileMakers::set (FakeGlove::typeName, {});
            // Tests install hooks that capture their own locals by reference, such as a report
            // counter. A hook left in place would let a later test call into a stack frame that is
            // gone.
            GloveViewHooks::saveBatteryReport = {};
            GloveViewHooks::createHealthCheckComponent = {};
            GloveTest::TearDown();
        }

        // Turns the DeviceComponent that the glove creates into an owned GloveComponent. The check
        // is an EXPECT because the fatal ASSERT macros can be used only in functions that return
        // void.
        std::unique_ptr<GloveComponent> tileFor (Glove& g)
        {
            std::unique_ptr<DeviceComponent> tile (g.createDeviceComponent());
            auto* glove = dynamic_cast<GloveComponent*> (tile.get());
            EXPECT_NE (glove, nullptr);
            // Ownership moves from the base pointer to the one returned below. Without the release
            // both would delete the same tile.
            tile.release();
            return std::unique_ptr<GloveComponent> (glove);
        }
    };
}

//==============================================================================
TEST_F (GloveViewTest, TileShowsPostureDirectionBatteryAndItsTooltip)
{
    auto g = addGlove (gloveNode (0));
    auto tile = tileFor (*g);
    tile->setSize (181, 181);

    EXPECT_EQ (DeviceTileMakers::make (*addFakeDevice (0)), nullptr) << "a type without a row gets no tile";

    // Direction from the glove's orientation (level, forwards); no posture yet.
    g->orientationReceived (0.5f, 0.5f, 0.5f);
    // The direction is worked out after orientationReceived has returned, so the test waits for
    // it. The tile picks it up on its timer, which is called by hand here instead of waiting for a
    // tick.
    ASSERT_TRUE (pumpUntil ([&] { return g->getCurrentDirection() == 0; }));
    tile->timerCallback();
    EXPECT_EQ (tile->directionLabel.getText(), "Forwards");
    EXPECT_EQ (tile->postureLabel.getText(), "No Posture");
    // The posture label is exactly as wide as the distance to the direction label, so the two meet
    // without overlapping.
    EXPECT_EQ (tile->postureLabel.getBounds().getWidth(), tile->directionLabel.getX() - tile->postureLabel.getX());

    // Posture names: the user's name, the identifier for an empty one, nothing for a missing input.
    auto tree = g->getValueTree();
    tree.setProperty ("PostureName3", "Fist", nullptr);
    // The input "Posture3" takes its name from the property "PostureName3". The result is optional
    // so that an input without a user name, which gives its identifier, differs from an input the
    // glove does not have.
    EXPECT_EQ (GloveComponent::displayNameOfInput (*g, "Posture3"), std::optional<juce::String> ("Fist"));
    tree.setProperty ("PostureName3", "", nullptr);
    EXPECT_EQ (GloveComponent::displayNameOfInput (*g, "Posture3"), std::optional<juce::String> ("Posture3"));
    EXPECT_FALSE (GloveComponent::displayNameOfInput (*g, "Posture12").has_value());

    // Battery: clamped, NaN ignored, an equal value still rebuilds the tooltip.
    g->info.serialNumber = "PG-7";
    g->info.hardwareVersion = "rev C";
    g->info.firmwareVersion = "v1.3.2 (build 7)";
    const auto id = g->getUniqueId();
    // 1.7 ends as 1.0 and -0.2 as 0.0. The NaN that follows must leave that 0.0 in place; had it
    // been stored, the comparison would fail, because NaN equals nothing.
    tile->deviceStatusChanged (id, GloveStatusIds::batteryPercentage, 1.7f);
    EXPECT_EQ (tile->batteryMeter.level, 1.0f);
    // The firmware text is cut before its bracket: "v1.3.2 (build 7)" shows as "v1.3.2", and the
    // "(x)" used below leaves nothing after "Firmware: ".
    EXPECT_EQ (tile->getTooltip(), "Device Id: " + juce::String (id) + "\nSerial Number: PG-7\nHardware: rev C\nFirmware: v1.3.2");
    tile->deviceStatusChanged (id, GloveStatusIds::batteryPercentage, -0.2f);
    EXPECT_EQ (tile->batteryMeter.level, 0.0f);
    tile->deviceStatusChanged (id, GloveStatusIds::batteryPercentage, std::nanf (""));
    EXPECT_EQ (tile->batteryMeter.level, 0.0f);

    g->info.firmwareVersion = "(x)";
    // The meter already stands at 0.0, so sending 0.0 again changes no level. Only the replaced
    // "old" text shows that the tooltip was built again.
    tile->setTooltip ("old");
    tile->deviceStatusChanged (id, GloveStatusIds::batteryPercentage, 0.0f);
    EXPECT_TRUE (tile->getTooltip().endsWith ("\nFirmware: "));
    tile->deviceStatusChanged (id, GloveStatusIds::batteryIsCharging, true);
    EXPECT_TRUE (tile->batteryMeter.isCharging);
    // The charging text belongs to the meter's own tooltip, which is separate from the tile's
    // tooltip checked above.
    EXPECT_EQ (tile->batteryMeter.getTooltip(), "Charging...");
    tile->deviceStatusChanged (id, GloveStatusIds::batteryMinutesRemaining, 42.0f);
    EXPECT_EQ (tile->batteryMeter.minutesRemaining, 42.0f);

    saveSnapshot (renderSnapshot (*tile, 181, 181, 0), "glove-tile");
}

// While the glove's posture classifier trains (held at the gate here, as svm_train
// holds it for minutes with tens of thousands of examples) the tile says so where the
// posture stands.
TEST_F (GloveViewTest, TheTileSaysTrainingWhileTheGloveTrainsItsPostures)
{
    // Declared first, so the gate is in place before any training can start and, as locals go in
    // reverse order, is still there when the tile and the glove reference go.
    PostureTrainingGate gate;
    auto g = addGlove (gloveNode (0));
    auto tile = tileFor (*g);
    tile->setSize (181, 181);

    auto& classifier = g->getPostureClassifier();
    // addExample is given only the posture index, so the features the example is to carry have to
    // be set before it.
    classifier.setCurrentFeatures (flat (0.1f));
    classifier.addExample (0);
    classifier.startTraining();
    // Waits until one training is really held; without this the tile could be asked before the
    // training has begun.
    ASSERT_TRUE (gate.waitUntilHeld (1));
    tile->timerCallback();
    EXPECT_EQ (tile->postureLabel.getText(), GloveComponent::trainingText);

    gate.release();
    // The label does not change by itself when the training ends: the timer callback has to run
    // once more to replace the training text.
    ASSERT_TRUE (pumpUntil ([&] { return ! classifier.isTraining(); }));
    tile->timerCallback();
    EXPECT_EQ (tile->postureLabel.getText(), "No Posture");
}

TEST_F (GloveViewTest, ConnectionButtonAndBatteryReport)
{
    auto g = addGlove (gloveNode (1));
    auto tile = tileFor (*g);
    // A copied ValueTree refers to the same node, so setting a property on this temporary changes
    // the glove's own tree.
    juce::ValueTree (g->getValueTree()).setProperty ("SerialNumber", "PG-9", nullptr);

    g->setConnectionState (Glove::networkConnected);
    ASSERT_TRUE (pumpUntil ([&] { return (int) tile->connectionStateButton.state.getValue() == 1; }));
    // Cleared after the state has reached the button, so the list holds only what the click itself
    // causes.
    g->clearCalls();
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (g->getCalls(), juce::StringArray { "disconnect" }) << "connected: no menu";

    g->setConnectionState (Glove::disconnected);
    // Ctrl-click and right-click must open the same menu while the glove is disconnected. The one
    // item empties the stored serial number and ends in a connect.
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) })
    {
        g->clearCalls();
        prompts.answerMenu (1);
        tile->connectionButtonClicked (mods);
        EXPECT_EQ (prompts.shownOfKind ("menu").back().text, "1 Open connection window");
        ASSERT_TRUE (prompts.deliverMenuAnswers());
        EXPECT_EQ (g->getValueTree()["SerialNumber"].toString(), "");
        // Looks at the last call alone, since other calls may come before the connect; the next
        // line rules out a disconnect among them.
        EXPECT_EQ (g->getCalls()[g->getCalls().size() - 1], "connect");
        EXPECT_FALSE (g->getCalls().contains ("disconnect"));
    }

    g->clearCalls();
    // 0 stands for a menu closed without a choice. The plain click after it has no modifiers and
    // connects at once, without a menu.
    prompts.answerMenu (0);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (prompts.deliverMenuAnswers());
    EXPECT_TRUE (g->getCalls().isEmpty()) << "a dismissed menu does nothing";
    tile->connectionButtonClicked ({});
    EXPECT_EQ (g->getCalls(), juce::StringArray { "connect" });

    // Battery report: without samples only the message; with samples the report action.
    int reports = 0;
    // The comparison binds tighter than the addition, so the counter grows by 1 only when the hook
    // is given this very glove.
    GloveViewHooks::saveBatteryReport = [&] (Glove& which) { reports += &which == g.get(); };
    prompts.answerMenu (1);
    tile->showBatteryMenu();
    EXPECT_EQ (prompts.shownOfKind ("menu").back().text, "1 Save battery report");
    ASSERT_TRUE (prompts.deliverMenuAnswers());
    ASSERT_FALSE (prompts.messages().empty());
    EXPECT_EQ (prompts.messages().back().title, "Battery Report");
    EXPECT_EQ (prompts.messages().back().text, "There has not been any battery information received, so no report can be produced");
    EXPECT_EQ (reports, 0);

    g->updateBattery ({ 0.5f, 60.0f, 3.9f, 0.0f, false });
    // The sample enters the history some time after updateBattery, so wait for it; an empty
    // history would lead to the message again and leave the count at 0.
    ASSERT_TRUE (pumpUntil ([&] { return ! g->getBatteryHistory().empty(); }));
    tile->saveBatteryReport();
    EXPECT_EQ (reports, 1);
}

// A menu's answer can outlive the view that opened it, so the callbacks must notice that the view
// has gone. Each answer queued here would leave a trace if it were carried out: a "connect" call
// with an emptied serial number, a raised report count, or a stored button behaviour of 2.
TEST_F (GloveViewTest, MenuAnswersThatComeAfterTheGloveLeftTheListTouchNoDeletedView)
{
    auto g = addGlove (gloveNode (0));
    auto tree = g->getValueTree();
    tree.setProperty ("SerialNumber", "PG-9", nullptr);
    // The battery sample is what makes the check on the report count mean something. Without one,
    // the menu item would end in a message and the count would stay 0 even if the deleted tile had
    // been used.
    g->updateBattery ({ 0.5f, 60.0f, 3.9f, 0.0f, false });
    ASSERT_TRUE (pumpUntil ([&] { return ! g->getBatteryHistory().empty(); }));
    int reports = 0;
    GloveViewHooks::saveBatteryReport = [&] (Glove&) { ++reports; };

    // The devices list's grid, and the glove's inspector shown as a click on its tile shows it.
    ScopeExit noInspector ([] { InspectorContainerComponent::deleteInstance(); });
    // Declared after the scope guard, so the grid is destroyed first and the inspector container
    // after it.
    DeviceComponentContainer grid;
    grid.listenToDeviceList();
    ASSERT_EQ (grid.tiles.size(), 1);
    // A SafePointer turns null when its component is deleted, so the checks further down prove
    // that the tile and the panel are gone and not just hidden.
    juce::Component::SafePointer<GloveComponent> tile (dynamic_cast<GloveComponent*> (grid.tiles[0]));
    ASSERT_TRUE (tile != nullptr);
    manager->getDeviceListTree().setProperty (DeviceManagerIds::currentDevice, 0, nullptr);
    auto* page = dynamic_cast<GloveInspectorComponent*> (InspectorContainerComponent::getInstance()->getCurrentInspector().get());
    ASSERT_NE (page, nullptr);
    juce::Component::SafePointer<GlovePanelComponent> panel (page->glovePanel.get());

    // Three menus open, each answered with an item that acts...
    prompts.answerMenu (1);
    tile->connectionButtonClicked (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    prompts.answerMenu (1);
    tile->showBatteryMenu();
    prompts.answerMenu (3);
    panel->showButtonBehaviourMenu();
    EXPECT_EQ (prompts.shownOfKind ("menu").size(), 3u);

    // ...but before the answers come the glove leaves the list: its tile and inspector go.
    g->clearCalls();
    // The shared pointer g and the local tree keep the glove and its node reachable after the
    // removal, so they can still be examined for traces of the answers.
    manager->removeDevice (tree);
    ASSERT_TRUE (tile == nullptr);
    ASSERT_TRUE (panel == nullptr);
    ASSERT_TRUE (prompts.deliverMenuAnswers());

    EXPECT_FALSE (g->getCalls().contains ("connect")) << g->getCalls().joinIntoString (", ");
    EXPECT_EQ (tree["SerialNumber"].toString(), "PG-9");
    EXPECT_EQ (reports, 0);
    // Menu item 3 would have written 2 here, as the stored behaviour is the item number less one.
    EXPECT_EQ ((int) tree["PredefinedButtonBehaviour"], 0);
}

//==============================================================================
TEST_F (GloveViewTest, InspectorPanelsButtonsAndHealthCheckRefusals)
{
    auto current = addGlove (gloveNode (0), 1);
    auto classic = addGlove (gloveNode (1), 0);

    GloveInspectorComponent page (*current);
    page.setSize (1000, 300);
    // Fatal on purpose: the loop below indexes four panels and would read past the end of a
    // shorter list.
    ASSERT_EQ (page.panels.size(), 4u);
    const char* titles[] = { "Glove", "Orientation", "Drum Hits", "Posture" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (page.panels[i]->title, titles[i]);
    EXPECT_LT (page.panels[0]->getX(), page.panels[1]->getX());
    EXPECT_TRUE (page.sleepButton.isVisible());
    EXPECT_TRUE (page.connectionInfoButton.isVisible());
    EXPECT_TRUE (page.healthCheckButton.isVisible());
    // From left to right the row is sleep, health check, connection info, with gaps of 5 px. Both
    // checks are relative to a neighbour, so the width of a button may change freely.
    EXPECT_EQ (page.healthCheckButton.getRight() + 5, page.connectionInfoButton.getX());
    EXPECT_EQ (page.sleepButton.getRight() + 5, page.healthCheckButton.getX());
    EXPECT_EQ (page.titleBox.getText(), current->getValueTree()["UserDeviceName"].toString());

    GloveInspectorComponent classicPage (*classic);
    classicPage.setSize (1000, 300);
    // The classic glove offers no sleep button, whereas the current one above shows it.
    EXPECT_FALSE (classicPage.sleepButton.isVisible());

    // Health check: USB only, uncalibrated only; then the hook's content.
    current->setConnectionState (Glove::networkConnected);
    // Three attempts follow, and before each the state is changed so that the previous refusal no
    // longer applies. The connection is checked first, then the calibration, and only the third
    // attempt reaches the hook.
    page.openHealthCheck();
    EXPECT_EQ (prompts.messages().back().text, GloveInspectorComponent::healthCheckNeedsUsb);
    current->setConnectionState (Glove::usbConnected);
    juce::ValueTree (current->getValueTree()).setProperty ("CalibrationParameters", "8.AAAAAAAAAAA", nullptr);
    page.openHealthCheck();
    EXPECT_EQ (prompts.messages().back().text, GloveInspectorComponent::healthCheckNeedsUncalibratedGlove);
    EXPECT_EQ (prompts.messages().back().title, "Glove Health Check");

    juce::ValueTree (current->getValueTree()).setProperty ("CalibrationParameters", "", nullptr);
    // The hook hands over a new component as a raw pointer and the test keeps no hold on it, so
    // the window that shows it has to take it over.
    GloveViewHooks::createHealthCheckComponent = [] (Glove&)
    {
        auto* c = new juce::Component();
        c->setSize (300, 200);
        return c;
    };
    page.openHealthCheck();
    ASSERT_NE (page.healthCheckWindow.getComponent(), nullptr);
    EXPECT_EQ (page.healthCheckWindow->getName(), "Glove Health Check");
    EXPECT_FALSE (page.healthCheckWindow->isResizable());

    page.openConnectionInfo();
    ASSERT_NE (page.connectionInfoWindow.getComponent(), nullptr);
    EXPECT_TRUE (page.connectionInfoWindow->getName().startsWith ("Connection Info - "));
    // This copies the SafePointer, not the window. It goes on watching the first window while the
    // page's own member moves on to the second.
    auto first = page.connectionInfoWindow;
    page.openConnectionInfo();
    // The old window is deleted by way of the message loop, so the loop has to run before the
    // check.
    pump (50);
    EXPECT_EQ (first.getComponent(), nullptr) << "a second click replaces the window";

    // A window the user dismissed goes by itself; the page only forgets it.
    page.healthCheckWindow->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return page.healthCheckWindow == nullptr; }));
}

TEST_F (GloveViewTest, ClosingTheInspectorWithWindowsOpenIsHarmless)
{
    auto g = addGlove (gloveNode (0), 1);
    GloveViewHooks::createHealthCheckComponent = [] (Glove&) { return new juce::Label ("x", "health"); };
    g->setConnectionState (Glove::usbConnected);

    // These live outside the inner block because the page's own pointers are destroyed together
    // with the page.
    juce::Component::SafePointer<juce::DialogWindow> connection, health;
    {
        GloveInspectorComponent page (*g);
        page.openConnectionInfo();
        page.openHealthCheck();
        connection = page.connectionInfoWindow;
        health = page.healthCheckWindow;
        ASSERT_NE (connection.getComponent(), nullptr);
        ASSERT_NE (health.getComponent(), nullptr);
    }
    // No message has been pumped since the page went, so its destructor must have deleted both
    // windows itself rather than asked them to close later.
    EXPECT_EQ (connection.getComponent(), nullptr);
    EXPECT_EQ (health.getComponent(), nullptr);
    pump (100);   // the modal manager's asynchronous clean-up touches nothing of the page
}

TEST_F (GloveViewTest, InspectorRoutesLiveValuesToItsPanels)
{
    auto g = addGlove (gloveNode (1), 1);
    GloveInspectorComponent page (*g);
    page.setSize (1000, 300);

    // Directly, as the receiver's timer delivers them.
    page.movementValueReceived ("Pitch", 1.4f);
    page.movementValueReceived ("Roll", 1.4f);
    page.movementValueReceived ("Yaw", std::nanf (""));
    // The panels treat out-of-range values differently: the pitch bar limits 1.4 to 1.0, the roll
    // dial keeps 1.4, and a NaN for yaw leaves the bar at 0.
    EXPECT_EQ (page.orientationPanel->pitchBar.value, 1.0f);
    EXPECT_EQ (page.orientationPanel->rollDial.value, 1.4f);
    EXPECT_EQ (page.orientationPanel->yawBar.value, 0.0f);

    page.eventReceived ("WristFlick", 1.0f);
    // The event's name chooses the slot in the drum hit panel: "WristFlick" fills level 1 and
    // "Slap" level 2.
    EXPECT_EQ (page.drumHitPanel->level[1], 1.0f);
    page.eventReceived ("Slap", 1.0f);
    EXPECT_EQ (page.drumHitPanel->level[2], 1.0f);

    page.qualifierSetValueReceived ("CurrentDirection", 3);
    EXPECT_EQ (page.orientationPanel->directionLabel.getText(), "Right");
    // Index 3 is "Right". Index 6 names no direction, and the label keeps its last valid text
    // instead of going blank.
    page.qualifierSetValueReceived ("CurrentDirection", 6);
    EXPECT_EQ (page.orientationPanel->directionLabel.getText(), "Right");

    page.qualifierUpdate ("ButtonDown", 1);
    EXPECT_TRUE (page.glovePanel->gloveButtonIndicator.getToggleState());
    // The indicator follows "ButtonDown" alone: a "ButtonUp" with value 0 must not switch it off.
    page.qualifierUpdate ("ButtonUp", 0);
    EXPECT_TRUE (page.glovePanel->gloveButtonIndicator.getToggleState());

    // Through the real device-manager thread: flex values in sensor order reach the bars unclamped.
    ASSERT_TRUE (waitForDeviceJobs());   // the page's subscriptions are in place
    // The first and the last value lie outside 0 to 1, so a clamp anywhere on the way would show
    // as 1.0 or 0.0. The wait watches index 7, the last of the eight.
    juce::Array<float> flex { 1.5f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, -0.5f };
    g->flexSensorValuesReceived (flex);
    ASSERT_TRUE (pumpUntil ([&] { return page.glovePanel->flexIndicators[7]->value == -0.5f; }));
    EXPECT_EQ (page.glovePanel->flexIndicators[0]->value, 1.5f);
    EXPECT_EQ (page.glovePanel->flexIndicators[1]->value, 0.2f);

    page.movementValueReceived ("Yaw", 0.3f);
    saveSnapshot (renderSnapshot (page, 1000, 300, 0), "glove-inspector-right-dark");
    saveSnapshot (renderSnapshot (page, 1000, 300, 1), "glove-inspector-right-light");

    auto left = addGlove (gloveNode (0), 1);
    GloveInspectorComponent leftPage (*left);
    saveSnapshot (renderSnapshot (leftPage, 1000, 300, 0), "glove-inspector-left-dark");
    saveSnapshot (renderSnapshot (leftPage, 1000, 300, 1), "glove-inspector-left-light");
}

//==============================================================================
TEST_F (GloveViewTest, GlovePanelBarsLedAndButtonBehaviour)
{
    // Declared first so that it runs last, after the panel that opened the call-outs has been
    // destroyed.
    ScopeExit closeEditors ([] { closeCallOutBoxes(); });   // the editors opened in call-outs
    // Fixes theme 0 for the whole test, so the accent colour read below is the one the bars are
    // drawn with.
    ScopedVorletLook look (0);
    auto g = addGlove (gloveNode (1), 1);
    GlovePanelComponent panel (*g, 1);
    panel.setSize (250, 300);

    // Bars over the fingers: index 0 ("Little") of a right hand at 0.79 of the body.
    const auto body = panel.getBodyArea().reduced (5);
    auto* little = panel.flexIndicators[0];
    // The product is cut to a whole pixel, not rounded: a body 240 px wide would give 189.6 and so
    // an offset of 189. The panel has to calculate it the same way or the bar is a pixel off.
    EXPECT_EQ (little->getX(), body.getX() + (int) (body.getWidth() * 0.79f));
    EXPECT_EQ (little->getHeight(), (int) (body.getHeight() * 0.2f));
    // The bar also carries a transform. JUCE reports position and size before the transform, which
    // is why the plain numbers above still hold.
    EXPECT_FALSE (little->getTransform().isIdentity());

    const auto accent = argb (getThemeColour (42));
    FlexSensorValueIndicator bar;
    // Each case gives the value and whether the accent must show near the top and near the bottom.
    // In a bar 60 px high, rows 1 and 58 are sampled. A value of 0.5 fills from the bottom up, so
    // only the lower sample is coloured.
    for (auto [value, topFilled, bottomFilled] : { std::tuple { 1.5f, true, true }, { -0.5f, false, false }, { 0.5f, false, true } })
    {
        bar.value = value;
        const auto image = renderSnapshot (bar, 6, 60, 0);
        EXPECT_EQ (argb (image.getPixelAt (3, 1)) == accent, topFilled) << value;
        EXPECT_EQ (argb (image.getPixelAt (3, 58)) == accent, bottomFilled) << value;
        // Drawing limits the fill but must not touch the stored value, which stays 1.5 or -0.5.
        EXPECT_EQ (bar.value, value);
    }

    // No hand: left picture, bars and LED button never placed.
    GlovePanelComponent handless (*g, 2);
    handless.setSize (250, 300);
    EXPECT_TRUE (handless.flexIndicators[0]->getBounds().isEmpty());
    EXPECT_TRUE (handless.ledButton.getBounds().isEmpty());

    // The LED follows the glove's status; hovering lightens it.
    panel.deviceStatusChanged (g->getUniqueId(), "LEDColour", "ff0000ff");
    EXPECT_EQ (argb (panel.ledButton.findColour (juce::TextButton::buttonColourId)), 0xff0000ffu);
    // A status with another id must be ignored even though its value reads like a colour: the
    // button stays blue.
    panel.deviceStatusChanged (g->getUniqueId(), "BatteryPercentage", "ffff0000");
    EXPECT_EQ (argb (panel.ledButton.findColour (juce::TextButton::buttonColourId)), 0xff0000ffu);
    EXPECT_EQ (argb (LedButton::drawnColour (juce::Colour (0xff000000), true)), 0xff484848u);
    EXPECT_EQ (argb (LedButton::drawnColour (juce::Colour (0xff000000), false)), 0xff000000u);

    // The behaviour menu ticks the current one; a choice writes its index.
    juce::ValueTree (g->getValueTree()).setProperty ("PredefinedButtonBehaviour", 2, nullptr);
    // The glove takes in the changed property with a delay, so the menu is opened only once the
    // glove reports 2.
    ASSERT_TRUE (pumpUntil ([&] { return g->getPredefinedButtonBehaviour() == 2; }));
    prompts.answerMenu (1);
    panel.showButtonBehaviourMenu();
    // Item numbers are the stored index plus one: the stored 2 puts the mark on item 3, and
    // answering with item 1 writes 0.
    EXPECT_EQ (prompts.shownOfKind ("menu").back().text,
               "1 No Behaviour\n2 Link to Set Forwards\n3 Link to Set Forwards with Feedback *");
    ASSERT_TRUE (prompts.deliverMenuAnswers());
    EXPECT_EQ (g->getValueTree()["PredefinedButtonBehaviour"], juce::var (0));

    // Haptic and calibrate buttons.
    g->clearCalls();
    panel.buttonClicked (&panel.hapticButton);
    EXPECT_EQ (g->getCalls(), juce::StringArray { "vibrate 14" });

    // Every change of the call-out's selector drives the glove at once.
    panel.buttonClicked (&panel.ledButton);
    auto* selector = panel.getOpenSelector();
    ASSERT_NE (selector, nullptr);
    g->clearCalls();
    // JUCE merges change messages that are still waiting, so without a pump between the two
    // colours the glove might be told of the second one alone.
    selector->setCurrentColour (juce::Colour (0xff00ff00));
    pump (50);
    selector->setCurrentColour (juce::Colour (0xff0000ff));
    pump (50);
    EXPECT_EQ (g->getCalls(), (juce::StringArray { "led " + juce::Colour (0xff00ff00).toDisplayString (true),
                                                   "led " + juce::Colour (0xff0000ff).toDisplayString (true) }));
    // The button takes its new colour from the glove's status and not from the selector, hence the
    // wait.
    ASSERT_TRUE (pumpUntil ([&] { return argb (panel.ledButton.findColour (juce::TextButton::buttonColourId)) == 0xff0000ffu; }));
    EXPECT_EQ (g->getLedColour(), 0xff0000ffu);

    saveSnapshot (renderSnapshot (panel, 250, 300, 0), "glove-panel-right");
}

// The LED colour's call-out closes with the panel that opened it; a colour picked before
// the close arrives reaches nobody.
TEST_F (GloveViewTest, ASelectorClosesWithItsGlovePanelAndTalksToNobody)
{
    auto g = addGlove (gloveNode (1), 1);
    juce::Component::SafePointer<juce::ColourSelector> selector;
    {
        GlovePanelComponent panel (*g, 1);
        panel.setSize (250, 300);
        panel.buttonClicked (&panel.ledButton);
        selector = panel.getOpenSelector();
    }
    // The selector is still alive at this point, because the call-out is closed by a later
    // message. That leaves a gap in which a colour can still be picked, and the next steps use it.
    ASSERT_NE (selector.getComponent(), nullptr);
    g->clearCalls();
    selector->setCurrentColour (juce::Colour (0xff123456));
    pump (50);
    EXPECT_TRUE (g->getCalls().isEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return selector == nullptr; })) << "the selector outlived its panel";
}

//==============================================================================
namespace
{
    const std::string sleepSerial = "PG-0077";

    // Runs a PexaGlove against a module on the network in place of the fake glove. The
    // announcement port is set up before the device manager's instance is asked for, and given up
    // only after the base TearDown.
    class SleepWindowTest : public GloveViewTest
    {
    protected:
        void SetUp() override
        {
            GloveViewTest::SetUp();
            ports = std::make_unique<AnnouncementPortForTest>();
            VantorDeviceManager::getInstance();
        }

        void TearDown() override
        {
            GloveViewTest::TearDown();
            ports.reset();
        }

        // An empty serial number leaves the property off the node altogether, which the test
        // without a connection relies on.
        std::shared_ptr<PexaGlove> makeGlove (const juce::String& serialNumber)
        {
            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
            node.setProperty ("Hand", 0, nullptr);
            if (serialNumber.isNotEmpty())
                node.setProperty ("SerialNumber", serialNumber, nullptr);
            node.setProperty ("VantorConnectionType", DiscoveredDevice::udp, nullptr);
            return listGlove (std::make_shared<PexaGlove> (node));
        }

        std::unique_ptr<AnnouncementPortForTest> ports;
    };
}

TEST_F (SleepWindowTest, TheConfirmationDecidesAndTheBatchGoesAsOne)
{
    // The module announces itself with the serial number the glove was made with, and that match
    // lets the glove connect without a click.
    AnnouncedUdpModule module ("Pexa Glove Left", sleepSerial, ports->port);
    auto g = makeGlove (sleepSerial);
    ASSERT_TRUE (pumpUntil ([&] { return g->getConnectionState() == Glove::networkConnected; }, 10000));
    // The ping has to be in before the received lines are counted. One that arrived later would
    // take the place where the first sleep command is expected.
    ASSERT_TRUE (waitFor ([&] { return module.module.timesReceived ("ping") == 1; }));

    PutGloveToSleepComponent window (*g);
    EXPECT_EQ (window.getWidth(), 450);
    EXPECT_EQ (window.getHeight(), 230);
    saveSnapshot (renderSnapshot (window, 450, 230, 0), "put-glove-to-sleep-form");

    const auto before = module.module.receivedLines().size();
    for (auto* wrong : { "I understood", "", "understand" })
    {
        window.confirmationBox.setText (wrong, juce::dontSendNotification);
        window.proceed();
        EXPECT_EQ (window.errorLabel.getText(), "Please read the instructions and confirm in the text box above") << wrong;
        EXPECT_TRUE (window.statusLabel.getText().isEmpty());
    }
    // The unchanged count shows that a refused confirmation sends nothing at all to the module.
    EXPECT_EQ (module.module.receivedLines().size(), before);

    window.confirmationBox.setText ("ok, i understand.", juce::dontSendNotification);
    window.proceed();
    EXPECT_EQ (window.statusLabel.getText(), "The glove has been told to sleep and will turn off shortly");
    auto lines = module.module.receivedLines();
    // At least two new lines, as more may follow. The setting must come before the shutdown, with
    // no other line between them.
    ASSERT_GE (lines.size(), before + 2);
    EXPECT_EQ (lines[before], R"({"shipping_mode_enabled":true})");
    EXPECT_EQ (lines[before + 1], R"({"shutdown":null})");

    EXPECT_TRUE (window.statusLabel.isVisible());
    EXPECT_FALSE (window.proceedButton.isVisible());
    // Resizing lays the window out again, and that must not bring the form back once the status is
    // shown.
    window.setSize (500, 300);
    EXPECT_TRUE (window.statusLabel.isVisible());
    EXPECT_FALSE (window.confirmationBox.isVisible());
    // Margins of 24 leave 452 of the 500 px width. The height from 47 down to 276 is 229, and
    // centring a 20 px label in it gives 47 + 104 = 151.
    EXPECT_EQ (window.statusLabel.getBounds(), juce::Rectangle<int> (24, 47 + (229 - 20) / 2, 452, 20));
    saveSnapshot (renderSnapshot (window, 450, 230, 0), "put-glove-to-sleep-status");

    // A module that does not echo the setting: the error status.
    module.module.setResponse ("shipping_mode_enabled", R"({"shutdown":null})");
    // A new window is needed, because the first one has already left its form. The changed reply
    // does not contain the setting that was sent, and the window must report that as a failure.
    PutGloveToSleepComponent second (*g);
    second.confirmationBox.setText ("I Understand", juce::dontSendNotification);
    second.proceed();
    EXPECT_EQ (second.statusLabel.getText(), "An error occurred while trying to put the glove to sleep");
}

TEST_F (SleepWindowTest, WithoutAConnectionNothingIsSentAndTheLayoutFollowsItsRows)
{
    auto g = makeGlove ({});
    PutGloveToSleepComponent window (*g);
    window.confirmationBox.setText ("I Understand", juce::dontSendNotification);

    // Each row follows from the one above: 47 + 80 + 20 gives 147 for the text box, 147 + 20 + 5
    // gives 172 for the error, and 172 + 15 + 10 gives 197 for the buttons.
    EXPECT_EQ (window.instructionsLabel.getBounds(), juce::Rectangle<int> (24, 47, 402, 80));
    EXPECT_EQ (window.confirmationBox.getBounds(), juce::Rectangle<int> (24 + (402 - 180) / 2, 147, 180, 20));
    EXPECT_EQ (window.errorLabel.getBounds(), juce::Rectangle<int> (24, 172, 402, 15));
    // The buttons get what is left above the bottom margin: 230 - 24 - 197 = 9 px. Two widths of
    // 100 with a gap of 40 are centred in 450, which puts the first at 105.
    EXPECT_EQ (window.cancelButton.getBounds(), juce::Rectangle<int> (105, 197, 100, 9));
    EXPECT_EQ (window.proceedButton.getBounds(), juce::Rectangle<int> (245, 197, 100, 9));

    // The confirmation is valid here, so it is the connection check that stops the command.
    window.proceed();
    EXPECT_EQ (window.statusLabel.getText(), "No connection available to write to the glove");
}
