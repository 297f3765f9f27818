/*
 * Joins a processor plug-in to a scene node's ports and to its property tree. Values received by
 * the node go into the processor, and values it emits return through outputCallback and leave by a
 * send port. Parameter values flow from the tree through one binding per parameter into the
 * processor's own parameter objects. The node's constructor must settle the processor, its
 * parameters and its ports before it binds the tree. Teardown clears outputCallback before letting
 * the processor go, because that callback captures the node and other holders can keep the
 * processor alive.
 */
#include "model/SignalProcessor.h"

#include "model/EngineValues.h"
#include "model/ProcessorFactory.h"
#include "model/ValueConversion.h"

#include <cmath>
#include <limits>

namespace
{
    juce::String toJuceString (const std::string& s)
    {
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }
}

//==============================================================================
ProcessorParameterBinding::ProcessorParameterBinding (juce::ValueTree& node,
                                                      std::shared_ptr<ProcessorParameter> parameter,
                                                      std::shared_ptr<Processor> processorToUse)
    : PropertyOwner (SignalProcessorIds::SIGNALPROCESSORPARAMETER),
      processor (std::move (processorToUse))
{
    // Leaves the node unbound and kind at none, so a later apply returns at its first test.
    if (parameter == nullptr || processor == nullptr)
        return;

    juce::var defaultValue;

    // The parameter's runtime type decides the kind. A parameter of some other type keeps kind
    // none and a void default: it is still registered and bound, but apply never writes to it.
    if (auto* f = dynamic_cast<FloatProcessorParameter*> (parameter.get()))
    {
        kind = floatKind;
        defaultValue = (double) f->defaultValue;
    }
    else if (auto* i = dynamic_cast<IntProcessorParameter*> (parameter.get()))
    {
        kind = intKind;
        defaultValue = i->defaultValue;
    }
    else if (auto* b = dynamic_cast<BoolProcessorParameter*> (parameter.get()))
    {
        kind = boolKind;
        defaultValue = b->defaultValue;
    }

    // Must be set before setValueTree, because apply finds the parameter by this id.
    parameterId = toJuceString (parameter->id);

    using namespace SignalProcessorIds;
    registerProperty (SignalProcessorIds::parameterId, parameterId);
    registerProperty (value, defaultValue);
    registerProperty (name, toJuceString (parameter->name));
    registerProperty (type, kind);

    // Comes last: binding applies the node's value, which needs the kind, the id and the
    // registered properties in place.
    setValueTree (node);
}

void ProcessorParameterBinding::refreshFromTree()
{
    apply();
}

void ProcessorParameterBinding::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A JUCE tree listener also hears changes in child nodes, so the tree is compared as well as
    // the property name.
    if (tree == valueTree && property == SignalProcessorIds::value)
        apply();
}

void ProcessorParameterBinding::apply()
{
    if (kind == none || processor == nullptr)
        return;

    // The parameter is looked up on each call instead of being kept from the constructor, so an id
    // the processor no longer has, or a null entry, is skipped.
    auto it = processor->parameters.find (parameterId.toStdString());
    if (it == processor->parameters.end() || it->second == nullptr)
        return;

    const auto stored = valueTree[SignalProcessorIds::value];

    switch (kind)
    {
        case floatKind:
            if (auto* p = dynamic_cast<FloatProcessorParameter*> (it->second.get()))
            {
                // Clamped while still a double, because narrowing a double beyond the float range
                // is undefined: 1e300 is stored as the largest finite float. NaN leaves the old
                // value standing.
                const double d = varToDouble (stored);
                if (! std::isnan (d))
                    p->value.store ((float) juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                                          (double) std::numeric_limits<float>::max(), d));
            }
            break;

        case intKind:
            // The NaN test comes first because varToInt would otherwise turn a void value into its
            // fallback and overwrite the parameter with 0.
            if (auto* p = dynamic_cast<IntProcessorParameter*> (it->second.get()))
                if (! std::isnan (varToDouble (stored)))
                    p->value.store (varToInt (stored));
            break;

        case boolKind:
            if (auto* p = dynamic_cast<BoolProcessorParameter*> (it->second.get()))
                p->value.store (static_cast<bool> (stored));
            break;

        default:
            break;
    }
}

//==============================================================================
SignalProcessor::SignalProcessor (juce::ValueTree& tree)
    : PropertyOwner (SignalProcessorIds::SIGNALPROCESSOR)
{
    using namespace SignalProcessorIds;
    registerProperty (SignalProcessorIds::uniqueId, createUniqueId());
    registerProperty (labelColour, "ffffffff");
    registerProperty (yPosition, 0);
    registerProperty (processorId, "");
    registerProperty (description, "");
    registerProperty (active, false);
    registerProperty (numReceivePorts, 0);
    registerProperty (numSendPorts, 0);
    registerChildType (PARAMETERS);

    // Read from the tree passed in, since this object is not bound to it until the end of the
    // constructor.
    const auto id = tree.getProperty (processorId).toString();

    if (auto* factory = ProcessorFactory::getInstance())
        processor = factory->createProcessorWithId (id);

    // Filled inside the try block but used only after it, so a processor that throws halfway
    // leaves no ports and no half-written properties behind.
    int n = 0, m = 0;
    juce::String text;

    if (processor != nullptr)
    {
        // A plug-in that throws while it is set up counts as no processor.
        try
        {
            // Keeps the counts within 0 to maxPorts: a processor reporting 300 inputs gets 256,
            // one reporting -1 gets none.
            n = juce::jlimit (0, maxPorts, processor->getNumInputs());
            m = juce::jlimit (0, maxPorts, processor->getNumOutputs());
            processor->createParameters();
            text = toJuceString (processor->getDescription());
        }
        catch (...)
        {
            processor.reset();
        }
    }

    if (processor != nullptr)
    {
        createPorts (n, m);

        // Written without an undo manager: these values follow from the processor, so undo must
        // not revert them on their own.
        tree.setProperty (description, text, nullptr);
        tree.setProperty (active, true, nullptr);
        tree.setProperty (numReceivePorts, n, nullptr);
        tree.setProperty (numSendPorts, m, nullptr);

        // The callback holds a raw pointer to this node. Both prepareForRemoval and the destructor
        // clear it, so a processor that lives on cannot call into a destroyed node.
        processor->outputCallback = [this] (int outputNumber, float value)
        {
            sendOutputValue (outputNumber, value);
        };
    }
    else
    {
        // A placeholder the canvas can still draw: one input, one output, no ports.
        tree.setProperty (active, false, nullptr);
        tree.setProperty (numReceivePorts, 1, nullptr);
        tree.setProperty (numSendPorts, 1, nullptr);
    }

    // Binding waits until createParameters has run, because refreshFromTree compares the stored
    // parameters with the processor's.
    setValueTree (tree);
}

SignalProcessor::~SignalProcessor()
{
    detachFromPorts();

    // Bindings go one by one from the last, and before the processor is released, since each holds
    // a shared pointer to it.
    while (! parameterBindings.empty())
        parameterBindings.pop_back();

    if (processor != nullptr)
        processor->outputCallback = nullptr;
    processor.reset();
}

void SignalProcessor::refreshFromTree()
{
    using namespace SignalProcessorIds;

    // Bindings belong to the nodes they were built on, so they are dropped and rebuilt for the
    // current tree.
    while (! parameterBindings.empty())
        parameterBindings.pop_back();

    auto list = valueTree.getChildWithName (PARAMETERS);

    if (processor != nullptr && list.isValid())
    {
        auto& parameters = processor->parameters;

        auto findChild = [&list] (const juce::String& id)
        {
            for (auto child : list)
                if (child[parameterId].toString() == id)
                    return child;
            return juce::ValueTree();
        };

        // Equal counts plus a stored node for each processor id are both required. With parameters
        // a and b, a stored list of a and c has the right size but fails on b, and the whole list
        // is replaced.
        bool matches = (int) parameters.size() == list.getNumChildren();

        for (auto& p : parameters)
            matches = matches && findChild (toJuceString (p.first)).isValid();

        if (matches)
        {
            for (auto& p : parameters)
            {
                auto child = findChild (toJuceString (p.first));
                parameterBindings.push_back (std::make_unique<ProcessorParameterBinding> (child, p.second, processor));
            }
        }
        else
        {
            // Stored parameters that do not fit the processor are replaced by its defaults.
            for (int i = list.getNumChildren(); --i >= 0;)
                list.removeChild (i, nullptr);

            for (auto& p : parameters)
            {
                // The binding is made before the node joins the list, so listeners on the list
                // first meet a node that is already bound.
                juce::ValueTree node (SIGNALPROCESSORPARAMETER);
                parameterBindings.push_back (std::make_unique<ProcessorParameterBinding> (node, p.second, processor));
                list.appendChild (node, nullptr);
            }
        }
    }

    uniqueId = static_cast<juce::int64> (valueTree[SignalProcessorIds::uniqueId]);
}

void SignalProcessor::valueReceived (int portNumber, float value)
{
    // After prepareForRemoval the pointer is null, so late values are dropped here.
    if (deletionState.load() == markedForRemoval || processor == nullptr)
        return;

    try
    {
        processor->process (portNumber, value);
    }
    catch (...)
    {
        // A plug-in's failure ends with the value; the engine goes on.
    }
}

void SignalProcessor::prepareForRemoval()
{
    disconnectAllSendPorts();

    // Clearing the callback is needed as well as the reset below: the parameter bindings still
    // share the processor, so it can outlive this call until they are destroyed.
    if (processor != nullptr)
        processor->outputCallback = nullptr;

    processor.reset();
}
