#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** A node type with an ordered set of default properties. */
struct PropertyTemplate
{
    juce::Identifier type;
    juce::NamedValueSet properties;
};

/** Leaves `tree` with exactly the template's properties, in the template's order:
    values it already had stay, missing ones take the template's default, all other
    properties are removed. Every change notifies listeners (no undo manager).
    The node's type and children are untouched. */
void conformTreeToPropertyTemplate (const PropertyTemplate& propertyTemplate, juce::ValueTree& tree);
