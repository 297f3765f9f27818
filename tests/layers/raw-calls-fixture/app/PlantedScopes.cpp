// Prompt scopes that hold nothing, in every spelling: no asker, no target, and never told
// what is shown. Each line the check must name ends in a comment "breach: <rule>".
#include "platform/PromptScope.h"

namespace
{
using Scope = vorlet::PromptScope;

vorlet::PromptScope madeElsewhere()
{
    return vorlet::PromptScope(); // breach: scope
}

void takes (const vorlet::PromptScope& scope)
{
    (void) scope.holds();
}
} // namespace

void plantScopes (juce::Component* asker, juce::ValueTree target)
{
    vorlet::PromptScope().askYesNo ("T", "M"); // breach: scope
    vorlet::PromptScope {}.askYesNo ("T", "M"); // breach: scope
    vorlet::PromptScope (nullptr).askYesNo ("T", "M"); // breach: scope
    vorlet::PromptScope (nullptr, juce::ValueTree()).askYesNo ("T", "M"); // breach: scope
    vorlet::PromptScope (nullptr, {}).askYesNo ("T", "M"); // breach: scope
    takes (Scope()); // breach: scope
    takes (vorlet::PromptScope // breach: scope
           ());

    vorlet::PromptScope held; // breach: scope
    held.askYesNo ("T", "M");
    Scope aliased; // breach: scope
    const Scope braced {}; // breach: scope
    (void) aliased.holds(); (void) braced.holds();

    // What is allowed: a scope holding its asker, its target or what is shown; a copy.
    vorlet::PromptScope (asker).askYesNo ("T", "M");
    vorlet::PromptScope (nullptr, target).askYesNo ("T", "M");
    vorlet::PromptScope().whileShown ([] { return juce::ValueTree(); }).askYesNo ("T", "M");
    vorlet::PromptScope watched;
    watched.whileShown ([] { return juce::ValueTree(); });
    const vorlet::PromptScope copy = watched;
    copy.askYesNo ("T", "M");
    madeElsewhere().whileShown ([] { return juce::ValueTree(); });
}
