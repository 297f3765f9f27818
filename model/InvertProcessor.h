#pragma once

#include "model/Processor.h"

/** The built-in processor "invert": passes the greater of the value and its
    "minValue" parameter. Its "active" parameter exists for stored projects and is not
    used. */
class InvertProcessor : public Processor
{
public:
    std::string getId() override            { return "invert"; }
    std::string getDescription() override   { return "inverts a signal"; }
    int getNumInputs() override             { return 1; }
    int getNumOutputs() override            { return 1; }

    void createParameters() override;
    void process (int inputNumber, float value) override;
};
