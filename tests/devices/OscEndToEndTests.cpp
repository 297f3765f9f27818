// The whole road with outside tools at both ends:
// oscsend -> OSC interface -> mapping input -> mapping output -> OSC output -> oscdump.

#include "support/DeviceTestSupport.h"
#include "support/ChildProcess.h"

#include "devices/DeviceFactory.h"
#include "devices/OSCInterface.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"

#include <chrono>

using namespace vorlet;

class OscEndToEndTest : public test::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        OSCInterface::registerDeviceKind();
        OscOutputDevice::registerKind();
    }

    void TearDown() override
    {
        input.reset();
        output.reset();
        test::waitForDeviceJobs();
        test::pump (50);
        OscDestinationManager::deleteInstance();
        OutputDeviceFactory::registerKind (OutputDeviceIds::OSCOUTPUT, {});
        DeviceThreadTest::TearDown();
    }

    std::shared_ptr<SceneActivity> scene = std::make_shared<SceneActivity>();
    std::shared_ptr<MappingInput> input;
    std::shared_ptr<MappingOutput> output;
};

TEST_F (OscEndToEndTest, OscsendThroughAMappingReachesOscdump)
{
    // oscdump listens on a free port; until it does, probes sent to it are lost.
    const int dumpPort = test::freeUdpPort();
    test::ChildProcess dump;
    ASSERT_TRUE (dump.start ({ "oscdump", "-L", std::to_string (dumpPort) }));

    // The OSC interface: "/fader" argument 1 is a movement over 0 .. 10.
    juce::ValueTree deviceNode (DeviceIds::DEVICE);
    deviceNode.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
    deviceNode.setProperty (OscInterfaceIds::receivePort, 0, nullptr);
    juce::ValueTree set (OscInterfaceIds::OSCINPUTSET);
    juce::ValueTree fader (OscInterfaceIds::OSCINPUT);
    fader.setProperty (OscInterfaceIds::addressPattern, "/fader", nullptr)
         .setProperty (OscInterfaceIds::argument, 1, nullptr)
         .setProperty (OscInterfaceIds::inputMaxValue, 10.0, nullptr);
    set.appendChild (fader, nullptr);
    deviceNode.appendChild (set, nullptr);
    manager->createDevice (deviceNode);

    auto oscInterface = std::dynamic_pointer_cast<OSCInterface> (manager->getDeviceWithId ((int) deviceNode[DeviceIds::deviceUniqueId]));
    ASSERT_NE (oscInterface, nullptr);
    ASSERT_GT (oscInterface->getBoundPort(), 0);

    // A mapping input on that input (output range 0 .. 127), in an active scene.
    juce::ValueTree inputTree (MappingInputIds::MAPPINGINPUT);
    juce::ValueTree combination ("INPUTCOMBINATION");
    inputTree.appendChild (combination, nullptr);
    InputCombination::addDeviceInput (combination, oscInterface->getUniqueId(),
                                      fader[OscInterfaceIds::identifier].toString(), InputKind::movement);
    scene->active = true;
    input = std::make_shared<MappingInput> (inputTree, scene);

    // A mapping output with one OSC output to oscdump's port.
    juce::ValueTree outputTree (MappingOutputIds::MAPPINGOUTPUT);
    juce::ValueTree oscOutput (OutputDeviceIds::OSCOUTPUT);
    oscOutput.setProperty (OscOutputIds::addressPattern, "/mapped $ 7", nullptr)
             .setProperty (OscOutputIds::ipAddress, "127.0.0.1", nullptr)
             .setProperty (OscOutputIds::sendPort, dumpPort, nullptr)
             .setProperty (OscOutputIds::oscOutputType, OscOutputIds::ownTarget, nullptr);
    outputTree.appendChild (oscOutput, nullptr);
    output = std::make_shared<MappingOutput> (outputTree);
    ASSERT_NE (std::dynamic_pointer_cast<OscOutputDevice> (output->getOutputDevice (0)), nullptr);

    input->getSendPort (0)->addReceivePort (output->getReceivePort (0));
    ASSERT_TRUE (test::waitForDeviceJobs());   // the combination subscribes to the input

    // Distinct values, so the mapping input passes each one; 5 of 10 is the middle.
    const auto port = std::to_string (oscInterface->getBoundPort());
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (int attempt = 0; shown.find ("/mapped fi 63.500000 7") == std::string::npos
                          && std::chrono::steady_clock::now() < end; ++attempt)
    {
        const auto value = attempt % 2 == 0 ? "5" : "2.5";
        test::ChildProcess::run ({ "oscsend", "127.0.0.1", port, "/fader", "sf", "ignored", value });
        test::pump (20);
        dump.read (shown, 50);
    }
    dump.kill();

    EXPECT_NE (shown.find ("/mapped fi 63.500000 7"), std::string::npos) << shown;
    EXPECT_EQ (shown.find ("/fader"), std::string::npos);
}
