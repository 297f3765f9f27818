// The connection buttons of the glove, Wave ring and phone tiles, clicked with the real
// pointer on this process's own X display (xdotool): a right-click offers the connection
// window, a plain click connects.

#include "ui/scene/RealPointer.h"

#include "devices/drivers/GenkiWaveTestSupport.h"
#include "gloves/GloveTestFixture.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"

#include "devices/DeviceTileMakers.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/GenkiWaveComponent.h"
#include "ui/devices/GloveComponent.h"
#include "ui/devices/GloveInspectorComponent.h"
#include "ui/devices/GlovePanelComponent.h"
#include "ui/devices/PhoneComponent.h"

using namespace vorlet::test;

namespace
{
    // The menu as the scripted prompts record it: the item's number, then its label. Comparing the
    // whole text also shows that the menu has no other item.
    const char* const connectionMenu = "1 Open connection window";

    /** A component alone on the desktop for the scope's life, laid out at its size. */
    class OnDesktop
    {
    public:
        // The outcome goes into `shown` because a fatal gtest assertion cannot be used in a
        // constructor; the test has to assert it before clicking.
        OnDesktop (juce::Component& c, int w, int h) : component (c)
        {
            component.setBounds (60, 60, w, h);
            component.addToDesktop (0);
            component.setVisible (true);
            shown = pumpUntil ([&] { return component.isShowing() && component.getPeer() != nullptr
                                              && ProcessDisplay::isOnScreen (component); });
        }

        // Just a reference is held, so the component must outlive this object. The tests declare
        // the tile first, which makes it the last to be destroyed.
        ~OnDesktop()   { component.removeFromDesktop(); }

        bool shown = false;

    private:
        juce::Component& component;
    };

    /** Clicks the centre of `target` with mouse button `button` (1 left, 3 right). */
    void clickCentreOf (juce::Component& target, const char* button)
    {
        const auto at = target.getScreenBounds().getCentre();
        RealPointer::xdotool ({ "mousemove", std::to_string (at.x), std::to_string (at.y), "click", button });
    }

    // Takes ownership of the raw pointer the device returns, so the tile is deleted at the end of
    // the test.
    std::unique_ptr<DeviceComponent> tileOf (Device& device)
    {
        return std::unique_ptr<DeviceComponent> (device.createDeviceComponent());
    }

    //==============================================================================
    class GloveButtonWindowTest : public RealPointer, public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            // Registers the tile for the fake glove's type, so that createDeviceComponent() yields
            // a GloveComponent, which the test confirms with a cast.
            registerGloveTile (FakeGlove::typeName);
        }

        void TearDown() override
        {
            // The registration is static and would carry over into later tests, so it is replaced
            // by an empty one.
            DeviceTileMakers::set (FakeGlove::typeName, {});
            GloveTest::TearDown();
        }

        ScopedVorletLook look { 0 };
    };

    TEST_F (GloveButtonWindowTest, RightClickOffersTheConnectionWindowAndALeftClickConnects)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        auto glove = addGlove (gloveNode (0));
        // A ValueTree is a handle to shared data, so setting the property on this temporary copy
        // changes the device's own node.
        juce::ValueTree (glove->getValueTree()).setProperty ("SerialNumber", "PG-9", nullptr);
        auto tile = tileOf (*glove);
        ASSERT_NE (dynamic_cast<GloveComponent*> (tile.get()), nullptr);
        OnDesktop shown (*tile, 181, 181);
        ASSERT_TRUE (shown.shown);

        // Storing the serial number above is recorded as a call too; clearing the list leaves just
        // what the click causes.
        glove->clearCalls();
        // The answer is queued before the click. It takes effect when deliverMenuAnswers() is
        // called, so the test can look at the menu before anything is chosen.
        prompts.answerMenu (1);
        clickCentreOf (tile->connectionStateButton, "3");
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 1; }));
        EXPECT_EQ (prompts.shownOfKind ("menu")[0].text, connectionMenu);
        ASSERT_TRUE (prompts.deliverMenuAnswers());
        EXPECT_EQ (glove->getCalls(), (juce::StringArray { "changed SerialNumber", "connect" }))
            << "the window is asked for: the stored glove is forgotten, then the connection begins";
        EXPECT_EQ (glove->getValueTree()["SerialNumber"].toString(), "");

        // The menu choice emptied the serial number. It is stored again so that the plain click
        // has one to keep, and the calls are cleared afterwards because this write is recorded as
        // well.
        juce::ValueTree (glove->getValueTree()).setProperty ("SerialNumber", "PG-9", nullptr);
        glove->clearCalls();
        clickCentreOf (tile->connectionStateButton, "1");
        ASSERT_TRUE (pumpUntil ([&] { return ! glove->getCalls().isEmpty(); }));
        // Just "connect", with no "changed SerialNumber" before it: unlike the menu item, a plain
        // click keeps the stored glove.
        EXPECT_EQ (glove->getCalls(), juce::StringArray { "connect" });
        EXPECT_EQ (prompts.shownOfKind ("menu").size(), 1u) << "a plain click asks nothing";
        EXPECT_EQ (glove->getValueTree()["SerialNumber"].toString(), "PG-9");

        // The glove-button indicator of the inspector's glove panel: the right-click's menu.
        GloveInspectorComponent page (*glove);
        OnDesktop pageShown (page, 1000, 300);
        ASSERT_TRUE (pageShown.shown);
        prompts.answerMenu (3);
        clickCentreOf (page.glovePanel->gloveButtonIndicator, "3");
        // Shown menus add up over the test, so the indicator's menu is the second one, at index 1.
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 2; }));
        EXPECT_TRUE (prompts.shownOfKind ("menu")[1].text.contains ("Link to Set Forwards with Feedback"));
        ASSERT_TRUE (prompts.deliverMenuAnswers());
        // Answering with item 3 stores behaviour 2: the menu's numbers are one above the stored
        // value here.
        EXPECT_EQ ((int) glove->getValueTree()["PredefinedButtonBehaviour"], 2);
    }

    //==============================================================================
    class WaveButtonWindowTest : public RealPointer, public GenkiWaveTest
    {
    protected:
        void SetUp() override
        {
            GenkiWaveTest::SetUp();
            registerDevicePanels();
        }

        ScriptedPrompts prompts;
        ScopedVorletLook look { 0 };
    };

    TEST_F (WaveButtonWindowTest, RightClickOffersTheConnectionWindowInsteadOfConnecting)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        auto wave = addRingDevice();
        // A stored address lets the test tell a dismissed menu from a chosen one, which for the
        // glove above empties the stored identity.
        juce::ValueTree (wave->getValueTree()).setProperty (GenkiWaveIds::deviceAddress, "AA:BB", nullptr);
        auto tile = tileOf (*wave);
        ASSERT_NE (dynamic_cast<GenkiWaveComponent*> (tile.get()), nullptr);
        OnDesktop shown (*tile, 181, 181);
        ASSERT_TRUE (shown.shown);

        // Answer 0 stands for a menu closed without a choice, as with JUCE's own popup menus.
        prompts.answerMenu (0);
        clickCentreOf (tile->connectionStateButton, "3");
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 1; }));
        EXPECT_EQ (prompts.shownOfKind ("menu")[0].text, connectionMenu);
        ASSERT_TRUE (prompts.deliverMenuAnswers());
        // Checked after the answer is delivered, so it covers the right-click as well as the
        // dismissal: neither may start a connection.
        EXPECT_EQ (wave->getConnectionStateMirror(), 0) << "a dismissed menu connects nothing";
        EXPECT_EQ (wave->getValueTree()[GenkiWaveIds::deviceAddress].toString(), "AA:BB");
    }

    //==============================================================================
    class PhoneButtonWindowTest : public RealPointer, public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            registerDevicePanels();
            // Created after the base class is set up and released before it is torn down. The
            // phone controller gets a plain pointer to it, so the fixture stays the owner.
            discoverer = std::make_unique<PhoneDiscoverer> (0, 0);
        }

        void TearDown() override
        {
            discoverer.reset();
            DeviceThreadTest::TearDown();
        }

        std::unique_ptr<PhoneDiscoverer> discoverer;
        ScriptedPrompts prompts;
        ScopedVorletLook look { 0 };
    };

    TEST_F (PhoneButtonWindowTest, RightClickOffersTheConnectionWindowInsteadOfConnecting)
    {
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, "TrembaDevice", nullptr);
        auto phone = std::make_shared<PhoneController> (node, discoverer.get());
        manager->addCreatedDevice (phone);
        node.setProperty ("ConnectedPhoneDeviceId", "phone-1", nullptr);
        phone->disconnectByUser();   // a phone is stored, the user has let it go
        // Confirms the starting point. If the phone were already bound, the checks after the
        // clicks would prove nothing.
        ASSERT_FALSE ((bool) phone->getConnectedValue().getValue());

        auto tile = tileOf (*phone);
        ASSERT_NE (dynamic_cast<PhoneComponent*> (tile.get()), nullptr);
        OnDesktop shown (*tile, 181, 181);
        ASSERT_TRUE (shown.shown);

        prompts.answerMenu (0);
        clickCentreOf (tile->connectionStateButton, "3");
        ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 1; }));
        EXPECT_EQ (prompts.shownOfKind ("menu")[0].text, connectionMenu);
        ASSERT_TRUE (prompts.deliverMenuAnswers());
        // The stored phone could be bound at this point, so an unbound result shows that the right
        // button was not treated as a plain click.
        EXPECT_FALSE ((bool) phone->getConnectedValue().getValue()) << "a dismissed menu binds no phone";

        clickCentreOf (tile->connectionStateButton, "1");
        // Binding is awaited, since the click arrives as an X event and is handled while the
        // message loop is pumped.
        EXPECT_TRUE (pumpUntil ([&] { return (bool) phone->getConnectedValue().getValue(); }))
            << "a plain click binds the stored phone";
        // Still the one menu from the right-click: the plain click opened none.
        EXPECT_EQ (prompts.shownOfKind ("menu").size(), 1u);
    }
}
