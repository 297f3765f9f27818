#pragma once

// The interface between the program and its processors, built-in and plug-in.
//
// A plug-in library is built against this header with the same compiler and standard
// library as the program: the program calls the virtual operations in the order they
// are declared here, writes outputCallback, looks parameters up by id and tells their
// kinds apart by run-time type, and deletes processors through their virtual destructor.
// The header needs nothing but the standard library, so a plug-in needs nothing else.
//
// A plug-in exports
//     extern "C" Processor* createProcessor();
// which returns a new processor (owned by the caller) or a null pointer.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

/** One tunable value of a processor. The program writes `value` on the message thread;
    the processor reads it on the device-manager thread. */
class ProcessorParameter
{
public:
    ProcessorParameter (std::string parameterId, std::string displayName)
        : id (std::move (parameterId)), name (std::move (displayName)) {}
    virtual ~ProcessorParameter() = default;

    std::string id;
    std::string name;
};

class FloatProcessorParameter : public ProcessorParameter
{
public:
    FloatProcessorParameter (std::string parameterId, std::string displayName, float defaultVal)
        : ProcessorParameter (std::move (parameterId), std::move (displayName)),
          defaultValue (defaultVal), value (defaultVal) {}

    float defaultValue;
    std::atomic<float> value;
};

class IntProcessorParameter : public ProcessorParameter
{
public:
    IntProcessorParameter (std::string parameterId, std::string displayName, int defaultVal)
        : ProcessorParameter (std::move (parameterId), std::move (displayName)),
          defaultValue (defaultVal), value (defaultVal) {}

    int defaultValue;
    std::atomic<int> value;
};

class BoolProcessorParameter : public ProcessorParameter
{
public:
    BoolProcessorParameter (std::string parameterId, std::string displayName, bool defaultVal)
        : ProcessorParameter (std::move (parameterId), std::move (displayName)),
          defaultValue (defaultVal), value (defaultVal) {}

    bool defaultValue;
    std::atomic<bool> value;
};

/** The root of every processor. */
class ProcessorBase
{
public:
    virtual ~ProcessorBase() = default;

    /** Set by the owning node: a processor calls it with (output number, value). */
    std::function<void (int, float)> outputCallback;

    /** The processor's parameters by id, filled by Processor::createParameters(). */
    std::unordered_map<std::string, std::shared_ptr<ProcessorParameter>> parameters;
};

/** A value transformer with numbered inputs and outputs. */
class Processor : public ProcessorBase
{
public:
    ~Processor() override = default;

    /** The id under which the processor is registered. */
    virtual std::string getId() = 0;

    /** One line shown on the node. */
    virtual std::string getDescription() = 0;

    virtual int getNumInputs() = 0;
    virtual int getNumOutputs() = 0;

    /** Creates the parameter objects and stores them in `parameters` under their ids. */
    virtual void createParameters() = 0;

    /** One value arrived on an input (0-based); emits zero or more values through
        outputCallback before it returns. Must not block; reads parameters atomically. */
    virtual void process (int inputNumber, float value) = 0;
};

/** The signature of a plug-in's entry point "createProcessor". */
using CreateProcessorFunction = Processor* (*)();
