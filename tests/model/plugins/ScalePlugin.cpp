// A processor plug-in as a plug-in author writes one: two inputs, each scaled onto the
// output of the same number. Built several times with different ids (PLUGIN_ID) and
// descriptions (PLUGIN_DESCRIPTION).

#include "model/Processor.h"

#ifndef PLUGIN_ID
 // Stands in when the build gives no id of its own.
 #define PLUGIN_ID "scale"
#endif

#ifndef PLUGIN_DESCRIPTION
 #define PLUGIN_DESCRIPTION "scales a signal"
#endif

namespace
{
    class ScaleProcessor : public Processor
    {
    public:
        std::string getId() override           { return PLUGIN_ID; }
        std::string getDescription() override   { return PLUGIN_DESCRIPTION; }
        int getNumInputs() override             { return 2; }
        // There are as many outputs as inputs because process() passes the input number on as the
        // output number.
        int getNumOutputs() override            { return 2; }

        // The keys and types here must agree with process(): at() throws for a missing key, and
        // the static casts do not check the type.
        void createParameters() override
        {
            parameters["factor"]  = std::make_shared<FloatProcessorParameter> ("factor", "Factor", 2.0f);
            parameters["offset"]  = std::make_shared<IntProcessorParameter> ("offset", "Offset", 0);
            parameters["enabled"] = std::make_shared<BoolProcessorParameter> ("enabled", "Enabled", true);
        }

        // With the defaults, an input of 0.5 gives 0.5 * 2 + 0 = 1, and with an offset of 3 it
        // gives 4. Nothing is sent while the processor is disabled or no callback is set.
        void process (int inputNumber, float value) override
        {
            auto* factor  = static_cast<FloatProcessorParameter*> (parameters.at ("factor").get());
            auto* offset  = static_cast<IntProcessorParameter*> (parameters.at ("offset").get());
            auto* enabled = static_cast<BoolProcessorParameter*> (parameters.at ("enabled").get());

            if (enabled->value.load() && outputCallback)
                outputCallback (inputNumber, value * factor->value.load() + (float) offset->value.load());
        }
    };
}

// C linkage keeps the name unmangled and the visibility attribute exports it, so a host can look
// it up by name.
extern "C" __attribute__ ((visibility ("default"))) Processor* createProcessor()
{
    // No pointer is kept here, so the object's lifetime is up to the caller.
    return new ScaleProcessor();
}
