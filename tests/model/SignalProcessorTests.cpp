/*
 * Tests that SignalProcessor turns a value tree node into a live processor and keeps the two in
 * step, and that ProcessorFactory finds and refuses plug-in libraries as expected. The fixture
 * gives each test a new factory singleton with only the built-in invert processor registered. Most
 * processing tests build a node, construct a SignalProcessor on it, connect a recorder to a send
 * port, deliver floats to a receive port and compare what comes out. The node is a shared handle,
 * so properties written by the constructor can be read back from it, and edits made to it
 * afterwards reach the running processor.
 */
#include "support/DeviceTestSupport.h"
#include "support/SpecialFiles.h"

#include "model/InvertProcessor.h"
#include "model/ProcessorFactory.h"
#include "model/SignalProcessor.h"
#include "platform/AppPaths.h"
#include "platform/RegularFileReading.h"

#include <cmath>
#include <limits>
#include <mutex>

using namespace vorlet::test;

namespace
{
    /** A receive port that records what arrives on it. */
    struct PortRecorder : ReceivePort::Listener
    {
        // The port is created by its default member initialiser, which runs before this body
        // although it is declared further down. The destructor body likewise runs before the
        // members are destroyed, so the port still exists when the listener is removed.
        PortRecorder() { port->addListener (this); }
        ~PortRecorder() override { port->removeListener (this); }

        // Appends under the lock, so a delivery from another thread cannot collide with take().
        void receivePortValueReceived (int, float value) override
        {
            std::lock_guard<std::mutex> l (lock);
            values.push_back (value);
        }

        // Copies and clears under one lock, so no value is lost or returned twice. Each call gives
        // only what arrived since the previous one, which lets a test check its deliveries step by
        // step.
        std::vector<float> take()
        {
            std::lock_guard<std::mutex> l (lock);
            auto v = values;
            values.clear();
            return v;
        }

        std::shared_ptr<ReceivePort> port = std::make_shared<ReceivePort> (0);
        std::mutex lock;
        std::vector<float> values;
    };

    // Sets nothing but the id. Any other property a test reads from the node was therefore written
    // by SignalProcessor or by the test itself.
    juce::ValueTree processorNode (const juce::String& id)
    {
        juce::ValueTree node ("SIGNALPROCESSOR");
        node.setProperty ("ProcessorId", id, nullptr);
        return node;
    }

    juce::File pluginFile (const juce::String& name)
    {
        return juce::File (VORLET_TEST_PLUGIN_DIR).getChildFile (name + ".processor");
    }

    class SignalProcessorTest : public VorletTest
    {
    protected:
        // The factory is a singleton that outlives a test, so it is deleted before the
        // registration; otherwise ids registered elsewhere could still be present. The base set-up
        // runs first and, in TearDown, the base clean-up runs last.
        void SetUp() override
        {
            VorletTest::SetUp();
            ProcessorFactory::deleteInstance();
            ProcessorFactory::getInstance()->registerCoreProcessor<InvertProcessor>();
        }

        void TearDown() override
        {
            ProcessorFactory::deleteInstance();
            VorletTest::TearDown();
        }

        /** The parameter ids in the processor's map order. */
        static juce::StringArray mapOrder (Processor& p)
        {
            juce::StringArray ids;
            for (auto& e : p.parameters)
                ids.add (e.first);
            return ids;
        }
    };
}

// Starts from a node holding only an id, so each value checked here is a default filled in during
// construction. The port counts must agree in both places, in the tree and on the object.
TEST_F (SignalProcessorTest, AnInvertNodeFillsItsTreeAndGetsTwoParameters)
{
    auto node = processorNode ("invert");
    SignalProcessor sp (node);

    EXPECT_EQ (node["Description"].toString(), "inverts a signal");
    EXPECT_TRUE ((bool) node["Active"]);
    EXPECT_EQ ((int) node["NumReceivePorts"], 1);
    EXPECT_EQ ((int) node["NumSendPorts"], 1);
    EXPECT_EQ (node["LabelColour"].toString(), "ffffffff");
    EXPECT_EQ ((int) node["YPosition"], 0);
    EXPECT_EQ (sp.getUniqueId(), (juce::int64) node["UniqueId"]);
    EXPECT_EQ (sp.getNumReceivePorts(), 1);
    EXPECT_EQ (sp.getNumSendPorts(), 1);

    auto list = node.getChildWithName ("PARAMETERS");
    ASSERT_EQ (list.getNumChildren(), 2);

    // The children of the list must follow the iteration order of the processor's own parameter
    // map, so the expected id is looked up by index instead of being fixed here.
    const auto order = mapOrder (*sp.getProcessor());
    for (int i = 0; i < 2; ++i)
    {
        auto p = list.getChild (i);
        EXPECT_EQ (p.getType().toString(), "SIGNALPROCESSORPARAMETER");
        EXPECT_EQ (p["ParameterID"].toString(), order[i]);

        // The Type numbers go with the kind of parameter: 1 for float, whose value is stored as a
        // double, 3 for bool, and 2 for int as the later tests show.
        if (order[i] == "minValue")
        {
            EXPECT_TRUE (p["Value"].isDouble());
            EXPECT_EQ ((double) p["Value"], 0.0);
            EXPECT_EQ (p["Name"].toString(), "Min Value");
            EXPECT_EQ ((int) p["Type"], 1);
        }
        else
        {
            EXPECT_EQ (order[i], "active");
            EXPECT_TRUE (p["Value"].isBool());
            EXPECT_TRUE ((bool) p["Value"]);
            EXPECT_EQ (p["Name"].toString(), "Active");
            EXPECT_EQ ((int) p["Type"], 3);
        }
    }
}

// The first SignalProcessor exists only to fill the node with a complete default list. The second
// must then accept that list as it is, and keep the changed value instead of resetting it to 0.0.
TEST_F (SignalProcessorTest, StoredParameterValuesAreKeptAndApplied)
{
    auto node = processorNode ("invert");
    {
        SignalProcessor first (node);
    }

    // As a project file stores it: texts.
    auto list = node.getChildWithName ("PARAMETERS");
    for (auto p : list)
        if (p["ParameterID"].toString() == "minValue")
            p.setProperty ("Value", "0.5", nullptr);

    SignalProcessor sp (node);
    PortRecorder out;
    sp.getSendPort (0)->addReceivePort (out.port);

    // With minValue at 0.5 the expected output is the larger of input and minimum: 0.2 comes out
    // as 0.5, while 0.7 passes unchanged. The text "0.5" must therefore have been converted to a
    // number during construction.
    sp.getReceivePort (0)->deliver (0.2f);
    sp.getReceivePort (0)->deliver (0.7f);
    EXPECT_EQ (out.take(), (std::vector<float> { 0.5f, 0.7f }));

    // Live edits reach the processor.
    for (auto p : list)
        if (p["ParameterID"].toString() == "minValue")
            p.setProperty ("Value", 0.9, nullptr);
    // The same input of 0.7 now lies below the new minimum, so 0.9 is expected. Nothing is rebuilt
    // between the edit and the delivery.
    sp.getReceivePort (0)->deliver (0.7f);
    EXPECT_EQ (out.take(), (std::vector<float> { 0.9f }));
}

TEST_F (SignalProcessorTest, InvertIgnoresItsActiveParameter)
{
    auto node = processorNode ("invert");
    SignalProcessor sp (node);
    for (auto p : node.getChildWithName ("PARAMETERS"))
        if (p["ParameterID"].toString() == "active")
            p.setProperty ("Value", false, nullptr);

    // That a value arrives at all is the point, since the parameter was switched off above. It is
    // 0.0 because -0.3 lies below the default minimum of 0.0.
    PortRecorder out;
    sp.getSendPort (0)->addReceivePort (out.port);
    sp.getReceivePort (0)->deliver (-0.3f);
    EXPECT_EQ (out.take(), (std::vector<float> { 0.0f }));
}

// Each case has the wrong number of children or a wrong id. The "activ" case has the right count,
// so comparing counts alone would not be enough. The stored 0.75 differs from the minValue
// default, so a value carried over would be noticed.
TEST_F (SignalProcessorTest, AParameterListThatDoesNotFitIsRebuiltFromTheDefaults)
{
    struct Case { const char* what; std::vector<juce::String> ids; };
    const Case cases[] = {
        { "extra child",   { "minValue", "active", "other" } },
        { "missing child", { "minValue" } },
        { "wrong id",      { "minValue", "activ" } },
        { "none",          {} },
    };

    for (auto& c : cases)
    {
        auto node = processorNode ("invert");
        juce::ValueTree list ("PARAMETERS");
        for (auto& id : c.ids)
        {
            juce::ValueTree p ("SIGNALPROCESSORPARAMETER");
            p.setProperty ("ParameterID", id, nullptr);
            p.setProperty ("Value", 0.75, nullptr);
            list.appendChild (p, nullptr);
        }
        node.appendChild (list, nullptr);

        SignalProcessor sp (node);
        // The list handle was taken before the SignalProcessor existed, so finding two children
        // through it shows that the list is refilled in place, not swapped for another tree. With
        // the extra child, three become two.
        ASSERT_EQ (list.getNumChildren(), 2) << c.what;
        EXPECT_EQ (sp.getNumParameterBindings(), 2);
        for (auto p : list)
        {
            if (p["ParameterID"].toString() == "minValue")
                EXPECT_EQ ((double) p["Value"], 0.0) << c.what;
            else
                EXPECT_TRUE ((bool) p["Value"]) << c.what;
        }
    }
}

// Active is set to true beforehand, so reading false proves that it was overwritten. The tree
// states one port each way while the object has none, and no parameter is bound. The Custom
// property would vanish if the list were rebuilt, so its survival shows that the stored settings
// of an unavailable processor are kept.
TEST_F (SignalProcessorTest, AnUnknownIdGivesAnInactivePlaceholderAndLeavesItsParametersAlone)
{
    auto node = processorNode ("no-such-processor");
    node.setProperty ("Active", true, nullptr);
    juce::ValueTree list ("PARAMETERS");
    juce::ValueTree stored ("SIGNALPROCESSORPARAMETER");
    stored.setProperty ("ParameterID", "gain", nullptr);
    stored.setProperty ("Value", 3.0, nullptr);
    stored.setProperty ("Custom", "kept", nullptr);
    list.appendChild (stored, nullptr);
    node.appendChild (list, nullptr);

    SignalProcessor sp (node);
    EXPECT_EQ (sp.getProcessor(), nullptr);
    EXPECT_FALSE ((bool) node["Active"]);
    EXPECT_EQ ((int) node["NumReceivePorts"], 1);
    EXPECT_EQ ((int) node["NumSendPorts"], 1);
    EXPECT_EQ (sp.getNumReceivePorts(), 0);
    EXPECT_EQ (sp.getNumSendPorts(), 0);
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ (list.getChild (0)["Custom"].toString(), "kept");
    EXPECT_EQ (sp.getNumParameterBindings(), 0);

    // A node without an id at all is the same.
    juce::ValueTree empty ("SIGNALPROCESSOR");
    SignalProcessor none (empty);
    EXPECT_FALSE ((bool) empty["Active"]);
    EXPECT_EQ (empty["ProcessorId"].toString(), "");
}

TEST_F (SignalProcessorTest, AfterPrepareForRemovalNothingIsProcessedOrEmitted)
{
    auto node = processorNode ("invert");
    SignalProcessor sp (node);
    PortRecorder out;
    sp.getSendPort (0)->addReceivePort (out.port);

    // A delivery that gets through first, so the empty results below come from the removal steps
    // and not from a missing connection.
    sp.getReceivePort (0)->deliver (0.5f);
    EXPECT_EQ (out.take().size(), 1u);

    // Marked: values are refused at once.
    sp.markForRemoval();
    sp.getReceivePort (0)->deliver (0.5f);
    EXPECT_TRUE (out.take().empty());

    // Fetched before prepareForRemoval, since getProcessor() returns null afterwards. Holding the
    // pointer keeps the processor alive, so its cleared callback can be checked and process()
    // called on it directly.
    auto processor = sp.getProcessor();
    sp.prepareForRemoval();
    sp.deletionState = SafelyDeleted::released;
    EXPECT_EQ (sp.getProcessor(), nullptr);
    EXPECT_FALSE ((bool) processor->outputCallback);
    EXPECT_EQ (sp.getSendPort (0)->getNumConnections(), 0);

    sp.getReceivePort (0)->deliver (0.5f);
    processor->process (0, 0.5f);    // a processor kept elsewhere emits into nothing
    EXPECT_TRUE (out.take().empty());
}

TEST_F (SignalProcessorTest, IntegerParametersAreClampedAndNonNumbersChangeNothing)
{
    auto node = processorNode ("invert");
    SignalProcessor sp (node);

    // Adds a parameter that invert does not have, to get an int to test with. It goes into the
    // processor's map under its own id before the binding is made.
    auto parameter = std::make_shared<IntProcessorParameter> ("steps", "Steps", 4);
    auto processor = sp.getProcessor();
    processor->parameters["steps"] = parameter;

    // The tree starts empty, so the binding itself must write the type and the parameter's default
    // of 4 into it.
    juce::ValueTree p ("SIGNALPROCESSORPARAMETER");
    ProcessorParameterBinding binding (p, parameter, processor);
    EXPECT_EQ ((int) p["Type"], 2);
    EXPECT_EQ ((int) p["Value"], 4);

    struct Case { juce::var stored; int expected; };
    // The rows run in order on one parameter, and the two marked unchanged expect the result of
    // the row before: NaN follows infinity and leaves the maximum, the void value follows 5 and
    // leaves 5. Moving a row changes what its neighbour must expect. Fractions are cut towards
    // zero, so 2.9 gives 2 and -2.9 gives -2, and numbers beyond the int range stop at its ends.
    const Case cases[] = {
        { 7, 7 }, { 2.9, 2 }, { -2.9, -2 }, { "12", 12 },
        { 1.0e30, std::numeric_limits<int>::max() }, { -1.0e30, std::numeric_limits<int>::min() },
        { "99999999999999999999", std::numeric_limits<int>::max() },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<int>::max() },   // unchanged
        { 5, 5 },
        { juce::var(), 5 },                                                              // unchanged
    };

    for (auto& c : cases)
    {
        p.setProperty ("Value", c.stored, nullptr);
        EXPECT_EQ (parameter->value.load(), c.expected) << c.stored.toString();
    }

    // A float parameter ignores NaN the same way.
    auto minValue = std::dynamic_pointer_cast<FloatProcessorParameter> (processor->parameters["minValue"]);
    ASSERT_NE (minValue, nullptr);
    for (auto child : node.getChildWithName ("PARAMETERS"))
        if (child["ParameterID"].toString() == "minValue")
        {
            // Sets a value other than the default first, so an ignored NaN can be told from a
            // reset to 0.0. A float holds 0.25 exactly, so the comparison below needs no
            // tolerance.
            child.setProperty ("Value", 0.25, nullptr);
            child.setProperty ("Value", std::numeric_limits<double>::quiet_NaN(), nullptr);
        }
    EXPECT_EQ (minValue->value.load(), 0.25f);
}

// The id matches but the type does not. Writing 3 through the int binding must leave the
// processor's real float parameter at its default of 0.0.
TEST_F (SignalProcessorTest, ABindingWhoseKindDoesNotMatchLeavesTheProcessorAlone)
{
    auto node = processorNode ("invert");
    SignalProcessor sp (node);
    auto processor = sp.getProcessor();

    // An int parameter under the id of the processor's float parameter.
    auto impostor = std::make_shared<IntProcessorParameter> ("minValue", "Min Value", 9);
    juce::ValueTree p ("SIGNALPROCESSORPARAMETER");
    ProcessorParameterBinding binding (p, impostor, processor);
    p.setProperty ("Value", 3, nullptr);

    auto real = std::dynamic_pointer_cast<FloatProcessorParameter> (processor->parameters["minValue"]);
    EXPECT_EQ (real->value.load(), 0.0f);

    // No parameter or no processor: a binding that does nothing.
    juce::ValueTree q ("SIGNALPROCESSORPARAMETER");
    // Without a parameter there is nothing to describe, so the kind stays 0 and the tree receives
    // no properties, not even a type.
    ProcessorParameterBinding inert (q, nullptr, processor);
    EXPECT_EQ (inert.kind, 0);
    EXPECT_EQ (q.getNumProperties(), 0);
}

//==============================================================================
TEST_F (SignalProcessorTest, WithoutPlugInsOnlyInvertIsKnown)
{
    // Drops the factory prepared by SetUp, so that "invert" in the list below can only come from
    // registerStartUpProcessors().
    ProcessorFactory::deleteInstance();
    auto* factory = ProcessorFactory::getInstance();
    factory->registerStartUpProcessors();

    EXPECT_EQ (factory->getRegisteredIds(), juce::StringArray ("invert"));
    EXPECT_NE (factory->createProcessorWithId ("invert"), nullptr);
    EXPECT_EQ (factory->createProcessorWithId ("scale"), nullptr);
    EXPECT_EQ (factory->createProcessorWithId (""), nullptr);

    // A missing folder is passed over too.
    factory->registerExternalProcessorsInFolder (home / "no-such-folder");
    EXPECT_EQ (factory->getRegisteredIds(), juce::StringArray ("invert"));
}

// Fills the start-up folder with one usable new plug-in, one that claims a built-in id, three that
// fail to deliver a processor, and several entries that must not be loaded. "elsewhere" is placed
// only where the scan should not pick it up, so its id appearing would mean that the extension or
// the folder level was ignored.
TEST_F (SignalProcessorTest, PlugInsAreLoadedFromTheProcessorsFolderOnly)
{
    auto folder = vorlet::AppPaths::processorsFolder();

    for (auto name : { "scale", "fake-invert", "returns-null", "throws", "no-entry" })
        ASSERT_TRUE (pluginFile (name).copyFileTo (folder.getChildFile (juce::String (name) + ".processor"))) << name;

    // Looks like a plug-in but is text; a real library with another extension; a real
    // library in a subfolder.
    ASSERT_TRUE (folder.getChildFile ("x.processor").replaceWithText ("not a library"));
    ASSERT_TRUE (pluginFile ("elsewhere").copyFileTo (folder.getChildFile ("elsewhere.so")));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (pluginFile ("elsewhere").copyFileTo (folder.getChildFile ("sub/elsewhere.processor")));
    ASSERT_TRUE (folder.getChildFile ("dir.processor").createDirectory());

    ProcessorFactory::deleteInstance();
    auto* factory = ProcessorFactory::getInstance();
    factory->registerStartUpProcessors();

    // The comparison covers order as well as content. "invert" appears once although a plug-in has
    // registered the same id, and the three failing libraries add nothing.
    EXPECT_EQ (factory->getRegisteredIds(), juce::StringArray ("invert", "scale"));
    EXPECT_FALSE (factory->hasExternalProcessor ("elsewhere"));

    // The plug-in called "invert" is registered but the built-in one is always used.
    EXPECT_TRUE (factory->hasExternalProcessor ("invert"));
    EXPECT_EQ (factory->createProcessorWithId ("invert")->getDescription(), "inverts a signal");

    auto scale = factory->createProcessorWithId ("scale");
    ASSERT_NE (scale, nullptr);
    EXPECT_EQ (scale->getDescription(), "scales a signal");
}

TEST_F (SignalProcessorTest, FifosLinksToDevicesSocketsAndOversizedFilesAmongPlugInsAreSkippedAndNamedWithoutWaiting)
{
    auto folder = vorlet::AppPaths::processorsFolder();
    // A working plug-in lies among the special files, so the test also shows that skipping those
    // does not end the scan early.
    ASSERT_TRUE (pluginFile ("scale").copyFileTo (folder.getChildFile ("scale.processor")));
    const auto special = makeSpecialFiles (folder, ".processor", vorlet::maxPluginLibraryBytes);
    ASSERT_EQ (special.size(), 5u);

    ProcessorFactory::deleteInstance();
    auto* factory = ProcessorFactory::getInstance();
    // The difference of two peak readings is how far start-up raised the peak. Keeping it under 64
    // MiB shows that the oversized file is not read into memory before being refused.
    const auto memoryBefore = peakMemoryBytes();
    // Opening a FIFO for reading normally blocks until a writer appears, so a scan that simply
    // opened each candidate could stall here for good.
    EXPECT_TRUE (finishesWithoutHanging (special, [factory] { factory->registerStartUpProcessors(); }))
        << "start-up waited on a plug-in file";
    EXPECT_LT (peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    EXPECT_EQ (factory->getRegisteredIds(), juce::StringArray ("invert", "scale"));

    // Each one is named with its reason; a folder is no plug-in candidate at all, nor a
    // socket, which the framework's folder listing takes for a folder.
    const auto& problems = factory->getLoadProblems();
    for (auto& f : special)
    {
        SCOPED_TRACE (f.what.toStdString());
        const auto expected = f.file.getFileName() + ": " + f.reason;
        // Checks both directions at once: an entry that isDirectory() reports as a folder must be
        // absent from the problems, and any other must be present with its reason.
        EXPECT_EQ (problems.contains (expected), ! f.file.isDirectory()) << problems.joinIntoString ("\n");
    }
    // Of the five special entries two count as folders, which leaves three. The exact count also
    // rules out a problem reported for the working plug-in.
    EXPECT_EQ (problems.size(), 3) << problems.joinIntoString ("\n");
}

// Calls the registration directly to see its result: each failure must come back as false, with no
// exception escaping from the library that throws, and the ids already registered must stay as
// they were.
TEST_F (SignalProcessorTest, BrokenLibrariesAreNotRegistered)
{
    auto* factory = ProcessorFactory::getInstance();

    EXPECT_FALSE (factory->registerExternalProcessor (pluginFile ("returns-null")));
    EXPECT_FALSE (factory->registerExternalProcessor (pluginFile ("throws")));
    EXPECT_FALSE (factory->registerExternalProcessor (pluginFile ("no-entry")));
    EXPECT_FALSE (factory->registerExternalProcessor (home / "missing.processor"));
    EXPECT_EQ (factory->getRegisteredIds(), juce::StringArray ("invert"));
}

// Both libraries use the id "scale" and are told apart by their descriptions. The second
// registration also returns true, so true does not mean that the library will be the one used.
// Repeating it in reverse order on a new factory shows that loading order decides, not the file.
TEST_F (SignalProcessorTest, TheFirstLibraryWithAnIdWins)
{
    auto* factory = ProcessorFactory::getInstance();
    EXPECT_TRUE (factory->registerExternalProcessor (pluginFile ("scale")));
    EXPECT_TRUE (factory->registerExternalProcessor (pluginFile ("scale-second")));
    EXPECT_EQ (factory->createProcessorWithId ("scale")->getDescription(), "scales a signal");

    ProcessorFactory::deleteInstance();
    factory = ProcessorFactory::getInstance();
    EXPECT_TRUE (factory->registerExternalProcessor (pluginFile ("scale-second")));
    EXPECT_TRUE (factory->registerExternalProcessor (pluginFile ("scale")));
    EXPECT_EQ (factory->createProcessorWithId ("scale")->getDescription(), "scales a signal too");
}

TEST_F (SignalProcessorTest, APlugInNodeHasItsPortsAndItsParametersOfAllThreeKinds)
{
    // Must come before the SignalProcessor is constructed, because an id unknown at that moment
    // gives a placeholder without a processor.
    ASSERT_TRUE (ProcessorFactory::getInstance()->registerExternalProcessor (pluginFile ("scale")));

    auto node = processorNode ("scale");
    SignalProcessor sp (node);
    ASSERT_NE (sp.getProcessor(), nullptr);
    EXPECT_EQ (node["Description"].toString(), "scales a signal");
    EXPECT_EQ (sp.getNumReceivePorts(), 2);
    EXPECT_EQ (sp.getNumSendPorts(), 2);
    EXPECT_EQ ((int) node["NumReceivePorts"], 2);
    EXPECT_EQ ((int) node["NumSendPorts"], 2);

    // The program recognises the plug-in's parameter objects by their run-time type.
    std::map<juce::String, juce::ValueTree> byId;
    // The map holds handles to the node's own children, so the setProperty calls made through it
    // further down edit the live tree.
    for (auto p : node.getChildWithName ("PARAMETERS"))
        byId[p["ParameterID"].toString()] = p;
    // Stops the test if an id is absent, since operator[] would otherwise quietly insert an empty
    // tree for it.
    ASSERT_EQ (byId.size(), 3u);
    EXPECT_EQ ((int) byId["factor"]["Type"], 1);
    EXPECT_EQ ((double) byId["factor"]["Value"], 2.0);
    EXPECT_EQ ((int) byId["offset"]["Type"], 2);
    EXPECT_EQ ((int) byId["enabled"]["Type"], 3);
    EXPECT_EQ (byId["factor"]["Name"].toString(), "Factor");

    PortRecorder out0, out1;
    sp.getSendPort (0)->addReceivePort (out0.port);
    sp.getSendPort (1)->addReceivePort (out1.port);

    // Each input feeds the output of the same index, multiplied by the default factor of 2: 1.5
    // gives 3.0 on port 0 and 2.0 gives 4.0 on port 1.
    sp.getReceivePort (0)->deliver (1.5f);
    sp.getReceivePort (1)->deliver (2.0f);
    EXPECT_EQ (out0.take(), (std::vector<float> { 3.0f }));
    EXPECT_EQ (out1.take(), (std::vector<float> { 4.0f }));

    byId["factor"].setProperty ("Value", 10.0, nullptr);
    byId["offset"].setProperty ("Value", 1, nullptr);
    // Both edits apply, the factor before the offset: 1.0 * 10 + 1 = 11. Adding first would give
    // 20.
    sp.getReceivePort (0)->deliver (1.0f);
    EXPECT_EQ (out0.take(), (std::vector<float> { 11.0f }));

    // Unlike the active parameter of invert, this one does stop the output: nothing is sent, not
    // even a zero.
    byId["enabled"].setProperty ("Value", false, nullptr);
    sp.getReceivePort (0)->deliver (1.0f);
    EXPECT_TRUE (out0.take().empty());
}

// Lists the dynamic symbols of a built plug-in. " T " marks a global function in the code section,
// and the plain name directly after it requires C linkage, because a mangled C++ name would begin
// differently. The test is skipped where nm cannot be started.
TEST_F (SignalProcessorTest, ThePlugInExportsItsEntryPoint)
{
    juce::ChildProcess nm;
    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", pluginFile ("scale").getFullPathName() }))
        GTEST_SKIP() << "nm is not installed";

    const auto symbols = nm.readAllProcessOutput();
    EXPECT_TRUE (symbols.contains (" T createProcessor")) << symbols;
}
