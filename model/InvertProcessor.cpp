/*
 * Passes each value on to output 0, raised to a minimum read from a parameter.
 */
#include "model/InvertProcessor.h"

void InvertProcessor::createParameters()
{
    parameters["minValue"] = std::make_shared<FloatProcessorParameter> ("minValue", "Min Value", 0.0f);
    parameters["active"] = std::make_shared<BoolProcessorParameter> ("active", "Active", true);
}

void InvertProcessor::process (int, float value)
{
    // Stands in when no float parameter "minValue" is found.
    float minValue = 1.0f;

    auto it = parameters.find ("minValue");
    if (it != parameters.end())
        if (auto* p = dynamic_cast<FloatProcessorParameter*> (it->second.get()))
            minValue = p->value.load();

    // With a minimum of 0.2, 0.1 becomes 0.2 and 0.7 stays. NaN fails the comparison, so the
    // minimum goes out.
    if (outputCallback)
        outputCallback (0, value > minValue ? value : minValue);
}
