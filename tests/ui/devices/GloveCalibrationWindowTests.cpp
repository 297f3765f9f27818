// The glove panel's calibration box as the program shows it (JUCE's own window on the
// test's X server): answered, or closed by a load or the glove's removal behind it.

#include "gloves/GloveTestFixture.h"
#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"

#include "platform/PromptScope.h"
#include "ui/devices/GlovePanelComponent.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    class GloveCalibrationWindowTest : private OnProcessDisplay, public GloveTest
    {
    protected:
        void SetUp() override
        {
            GloveTest::SetUp();
            vorlet::UserPrompts::setForTesting (nullptr);   // JUCE's own windows
        }

        void TearDown() override
        {
            vorlet::UserPrompts::setForTesting (&prompts);
            GloveTest::TearDown();
        }

        /** The calibration box in front, shown on the X server; null otherwise. */
        juce::AlertWindow* shownBox() const
        {
            auto* box = dynamic_cast<juce::AlertWindow*> (ModalSteps::frontWindowAbove (modalBefore));
            return box != nullptr && ProcessDisplay::isOnScreen (*box) ? box : nullptr;
        }

        /** Clicks the box's only button, as the user answers it. */
        static void clickOk (juce::AlertWindow& box)
        {
            for (auto* child : box.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    return ModalSteps::click (*button);
            ADD_FAILURE() << "the box has no button";
        }

        void track (Glove& g, std::initializer_list<float> values)
        {
            std::thread ([&]
            {
                for (float v : values)
                {
                    auto p = juce::Array<float>();
                    for (int i = 0; i < 8; ++i)
                        p.add (v);
                    g.flexSensorValuesReceived (p);
                }
            }).join();
        }

        const int modalBefore = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    };
}

// The calibrate button shows "Calibrating..." until its OK is clicked; packets that came
// meanwhile make the calibration, which the OK stores.
TEST_F (GloveCalibrationWindowTest, TheBoxsOkEndsTheCalibrationAndStoresIt)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    auto node = gloveNode (0);
    auto g = addGlove (node);
    GlovePanelComponent panel (*g, 1);
    panel.setSize (250, 300);

    juce::String title, text;
    ModalSteps steps ({
        { "box", [&] { return shownBox() != nullptr; }, [&]
                 {
                     title = shownBox()->getName();
                     text = shownBox()->getDescription();
                     EXPECT_EQ (g->getCalibrationState(), 1);
                     track (*g, { 10, 20 });
                     clickOk (*shownBox());
                 } },
    });
    panel.buttonClicked (&panel.calibrateButton);

    EXPECT_TRUE (steps.finished()) << steps.waitingFor();
    EXPECT_FALSE (steps.deadlinePassed()) << "the OK did not reach the box";
    EXPECT_EQ (title, "Calibrating...");
    EXPECT_TRUE (text.contains ("Close and open your hand slowly for about 10 seconds. Click 'OK' when done.")) << text;
    EXPECT_EQ (g->getCalibrationState(), 3);
    EXPECT_TRUE (node["CalibrationParameters"].toString().startsWith ("128."));
    EXPECT_EQ (ModalSteps::frontWindowAbove (modalBefore), nullptr);
}

// A load posted while the box is open deletes the panel and then the glove (a hand-over
// does so); the box closes by itself, and an answer that would come after it has nothing
// left to act on: nothing of the panel or the glove is touched again. When only the
// glove leaves the list, the box closes too and the panel, going later, drops the
// calibration it began: the one in force before stays.
TEST_F (GloveCalibrationWindowTest, ABoxOpenWhenALoadOrTheGlovesRemovalComesClosesAndTouchesNothing)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    for (const bool load : { true, false })
    {
        SCOPED_TRACE (load ? "a load" : "the glove removed");
        auto node = gloveNode (0);
        auto g = addGlove (node);
        std::weak_ptr<FakeGlove> glove (g);
        auto kept = load ? nullptr : g;   // a removed glove may live on outside the list
        auto panel = std::make_unique<GlovePanelComponent> (*g, 1);
        panel->setSize (250, 300);
        auto* panelBefore = panel.get();

        bool freedWhileOpen = false;
        ModalSteps steps ({
            { "box", [&] { return shownBox() != nullptr; }, [&]
                     {
                         track (*g, { 10, 20 });
                         juce::MessageManager::callAsync ([&]
                         {
                             if (load)
                             {
                                 panel.reset();   // the old window goes first, then the devices
                                 manager->destroyDevice (g->getUniqueId());
                             }
                             else
                             {
                                 manager->removeDevice (node);
                             }
                             gloves.clear();
                             g.reset();
                             waitForDeviceJobs();
                             freedWhileOpen = glove.expired();
                             vorlet::PromptScope::recheckOpenPrompts();
                         });
                     } },
            { "closed", [&] { return ModalSteps::frontWindowAbove (modalBefore) == nullptr; }, [&]
                     {
                         // Where the box is still up, the user answers it now.
                         if (auto* box = shownBox())
                         {
                             ADD_FAILURE() << "the box stayed open";
                             clickOk (*box);
                         }
                     } },
        });
        panelBefore->buttonClicked (&panelBefore->calibrateButton);

        EXPECT_TRUE (pumpUntil ([&] { return steps.finished() && ModalSteps::frontWindowAbove (modalBefore) == nullptr; }))
            << steps.waitingFor();
        EXPECT_FALSE (steps.deadlinePassed()) << "the box stayed open";
        EXPECT_TRUE (node["CalibrationParameters"].toString().isEmpty()) << "a calibration was stored";

        if (load)
        {
            EXPECT_TRUE (freedWhileOpen) << "the glove outlived the load: the test proves nothing";
            EXPECT_EQ (panel, nullptr);
        }
        else
        {
            ASSERT_NE (panel, nullptr);
            EXPECT_EQ (kept->getCalibrationState(), 2) << "still tracking while the panel lives";
            panel.reset();
            EXPECT_EQ (kept->getCalibrationState(), 0);
        }
    }
}
