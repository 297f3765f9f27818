// The interface's tables against the factory: every device kind the program builds has its
// tile, and every output form and summary its devices describe has its view.

#include "support/DeviceTestSupport.h"
#include "support/Snapshots.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/DeviceTileMakers.h"
#include "devices/GloveTypeSelection.h"
#include "devices/MidiInterface.h"
#include "devices/OSCInterface.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/KelmarDevice.h"
#include "devices/drivers/LeapMotion.h"
#include "devices/drivers/Microbit.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/Spectacles.h"
#include "devices/drivers/XsensController.h"
#include "gloves/GloveKinds.h"
#include "model/MappingOutput.h"
#include "ui/devices/DevicePanels.h"
#include "ui/devices/widgets/DeviceOutputComponent.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/toolkit/DeviceComponent.h"

#include <optional>

using namespace vorlet::test;

namespace
{
    // The factory and the tile makers are process-wide tables, so this fixture notes which entries
    // were missing before it registers anything and blanks just those afterwards. Kinds that were
    // already there keep their entries for whatever test runs next in the same process.
    class DeviceOutputViewsTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            for (auto& type : DeviceFactory::getDeviceTypes())
            {
                // This has to be asked before the registrations below; afterwards every kind would
                // look registered and TearDown would have nothing to undo.
                if (! DeviceFactory::isRegistered (type))
                    unregisteredKinds.add (type);
                // Tiles get a list of their own because a kind may have a builder and no tile, or
                // the reverse.
                if (! DeviceTileMakers::has (type))
                    typesWithoutTiles.add (type);
            }

            // The kinds and views the application registers at start-up.
            OSCInterface::registerDeviceKind();
            MidiInterface::registerDeviceKind();
            PhoneController::registerDeviceKind();
            GenkiWave::registerDeviceKind();
            Microbit::registerDeviceKind();
            Spectacles::registerDeviceKind();
            IMUMocap::registerDeviceKind();
            XsensController::registerDeviceKind();
            KelmarDevice::registerDeviceKind();
            LeapMotion::registerDeviceKind();
            registerGloveKinds();
            registerDevicePanels();
        }

        void TearDown() override
        {
            // An empty builder replaces the one SetUp put in, which also drops anything the
            // builder had captured.
            for (auto& type : unregisteredKinds)
                DeviceFactory::registerDeviceClass (type, {});
            for (auto& type : typesWithoutTiles)
                DeviceTileMakers::set (type, {});
            GloveTypeSelection::setDialogOpener ({});
            DeviceThreadTest::TearDown();
        }

        juce::StringArray unregisteredKinds, typesWithoutTiles;
        // Built with the fixture object, so it is in place before SetUp and outlives TearDown.
        std::optional<ScopedVorletLook> look { std::in_place };
    };
}

TEST_F (DeviceOutputViewsTest, EveryDeviceKindHasItsTileAndEveryDescribedOutputItsEditorAndSummary)
{
    // These count what the loop really checked; the two limits at the end use them.
    int forms = 0, summaries = 0;

    for (auto& type : DeviceFactory::getDeviceTypes())
    {
        SCOPED_TRACE (type.toStdString());
        // An assertion, as the build below needs the kind. A missing tile is merely noted, so the
        // device's outputs are still looked at.
        ASSERT_TRUE (DeviceFactory::isRegistered (type));
        EXPECT_TRUE (DeviceTileMakers::has (type));

        juce::ValueTree node (DeviceIds::DEVICE);
        // The type is the only property set, so each device has to build from an otherwise bare
        // node.
        node.setProperty (DeviceIds::deviceType, type, nullptr);
        auto device = DeviceFactory::build (node);
        ASSERT_NE (device, nullptr);

        std::unique_ptr<DeviceComponent> tile (device->createDeviceComponent());
        EXPECT_NE (tile, nullptr);
        // Dropped while its device is alive and before any editor for the same device is made.
        tile.reset();

        for (auto* output : device->getOutputs())
        {
            SCOPED_TRACE (output->identifier.toString().toStdString());
            // An empty kind means the output describes no form, which is allowed and not counted.
            if (output->form.kind.isNotEmpty())
            {
                ++forms;
                EXPECT_TRUE (DeviceOutputViews::hasEditor (output->form.kind)) << output->form.kind;
                EXPECT_NE (DeviceOutputViews::editorFor (*output), nullptr);
            }

            juce::ValueTree feedback ("DEVICEFEEDBACKOUTPUT");
            // The default value stands in for a mapped one, so each summary is described from a
            // value its own output declares.
            feedback.setProperty (MappingOutputIds::outputValue, output->defaultValue, nullptr);
            const auto summary = device->describeOutputSummary (output->identifier, feedback);
            if (summary.kind.isNotEmpty())
            {
                ++summaries;
                EXPECT_TRUE (DeviceOutputViews::hasSummary (summary.kind)) << summary.kind;
                EXPECT_NE (DeviceOutputViews::makeSummary (*device, output->identifier, feedback), nullptr);
            }
        }
    }

    // Without these floors the test would pass with nothing checked if the type list were empty or
    // the devices stopped describing their outputs.
    EXPECT_GE (forms, 15);
    EXPECT_GE (summaries, 15);
}

// The LED garment's outputs other than the colours are summarised by their text, on the
// canvas and in the output overview alike.
TEST_F (DeviceOutputViewsTest, TheGarmentsModeAndRateOutputsShowTheirTextSummary)
{
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::kelmar, nullptr);
    auto built = DeviceFactory::build (node);
    // A borrowed pointer: built still owns the device and must last to the end of the test.
    auto* garment = dynamic_cast<KelmarDevice*> (built.get());
    ASSERT_NE (garment, nullptr);

    juce::ValueTree feedback ("DEVICEFEEDBACKOUTPUT");
    struct Case { const char* output; juce::var value; };
    const Case cases[] = { { "KelmarMode", 1 }, { "PixelMode", 0 }, { "Brightness", 0.5 }, { "UpdateRate", 4 } };
    for (auto& c : cases)
    {
        const juce::Identifier id (c.output);
        ASSERT_NE (garment->getOutputs().size(), 0);
        // One tree serves all cases, each pass overwriting the value of the one before.
        feedback.setProperty (MappingOutputIds::outputValue, c.value, nullptr);
        auto summary = DeviceOutputViews::makeSummary (*garment, id, feedback);
        // The cast gives null both for a missing summary and for a view that is not a label, so
        // the next line catches either.
        auto* label = dynamic_cast<juce::Label*> (summary.get());
        ASSERT_NE (label, nullptr) << c.output;
        EXPECT_EQ (label->getText(), garment->getSummaryText (id, c.value)) << c.output;
        // The comparison above would also hold if both texts were empty.
        EXPECT_TRUE (label->getText().isNotEmpty()) << c.output;
    }
}
