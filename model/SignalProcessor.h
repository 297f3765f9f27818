#pragma once

#include "model/Processor.h"
#include "model/PropertyOwner.h"
#include "model/SafeDeleter.h"
#include "model/SceneNode.h"

#include <memory>
#include <vector>

/** Node types and property names of signal processors. */
namespace SignalProcessorIds
{
    inline const juce::Identifier SIGNALPROCESSOR          { "SIGNALPROCESSOR" };
    inline const juce::Identifier PARAMETERS               { "PARAMETERS" };
    inline const juce::Identifier SIGNALPROCESSORPARAMETER { "SIGNALPROCESSORPARAMETER" };

    inline const juce::Identifier uniqueId        { "UniqueId" };
    inline const juce::Identifier labelColour     { "LabelColour" };
    inline const juce::Identifier yPosition       { "YPosition" };
    inline const juce::Identifier processorId     { "ProcessorId" };
    inline const juce::Identifier description     { "Description" };
    inline const juce::Identifier active          { "Active" };
    inline const juce::Identifier numReceivePorts { "NumReceivePorts" };
    inline const juce::Identifier numSendPorts    { "NumSendPorts" };

    inline const juce::Identifier parameterId     { "ParameterID" };
    inline const juce::Identifier value           { "Value" };
    inline const juce::Identifier name            { "Name" };
    inline const juce::Identifier type            { "Type" };
}

/** Mirrors one "SIGNALPROCESSORPARAMETER" node and writes its "Value" into the
    processor's parameter object of the same id (message thread). */
class ProcessorParameterBinding : public PropertyOwner
{
public:
    /** Parameter kinds as stored in "Type". */
    enum Kind { none = 0, floatKind = 1, intKind = 2, boolKind = 3 };

    /** With both pointers set: registers the parameter's id, default, name and type and
        binds the node (which applies its "Value"). Otherwise the binding does nothing. */
    ProcessorParameterBinding (juce::ValueTree& node, std::shared_ptr<ProcessorParameter> parameter,
                               std::shared_ptr<Processor> processor);

    /** Writes the node's "Value", converted to the parameter's kind, into the parameter.
        A value that is not a number changes nothing; integers are clamped first. */
    void apply();

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    std::shared_ptr<Processor> processor;
    juce::String parameterId;
    int kind = none;
};

/** A scene node that passes values through a Processor: as many receive and send ports
    as the processor has inputs and outputs, every arriving value handed to it, every
    value it emits sent from the matching send port. The processor is chosen once, by
    "ProcessorId", when the node is built; an unknown id gives an inactive node with no
    ports. The processor's parameters are mirrored in "PARAMETERS".

    Threads: construction and tree work on the message thread; values and
    prepareForRemoval on the device-manager thread.
*/
class SignalProcessor : public PropertyOwner,
                        public SceneNode,
                        public SafelyDeleted
{
public:
    explicit SignalProcessor (juce::ValueTree& tree);
    ~SignalProcessor() override;

    void refreshFromTree() override;
    void valueReceived (int portNumber, float value) override;
    juce::int64 getUniqueId() const override     { return uniqueId; }

    /** Device-manager thread: cuts the cords leaving the node and lets the processor go. */
    void prepareForRemoval() override;

    /** Null for an unknown id, and after prepareForRemoval (device-manager thread). */
    const std::shared_ptr<Processor>& getProcessor() const noexcept { return processor; }

    int getNumParameterBindings() const noexcept { return (int) parameterBindings.size(); }

    /** Port counts are kept within this many. */
    static constexpr int maxPorts = 256;

private:
    std::shared_ptr<Processor> processor;
    std::vector<std::unique_ptr<ProcessorParameterBinding>> parameterBindings;
    juce::int64 uniqueId = 0;

    JUCE_DECLARE_NON_COPYABLE (SignalProcessor)
};
