#pragma once

#include <juce_core/juce_core.h>

/** Conversions of tree values (juce::var) for the engine that are defined for every
    input: a number is clamped in floating point before it becomes an integer, so a huge
    value, infinity or a text full of digits never reaches an out-of-range conversion. */

/** The value as a double: numbers as they are, texts parsed as decimal numbers, bools
    as 0 or 1; NaN when the var holds nothing numeric (void, objects, arrays). */
double varToDouble (const juce::var& value);

/** The value as an int: clamped to the limits of int and truncated towards zero;
    `fallback` when it is not a number (NaN, void ...). */
int varToInt (const juce::var& value, int fallback = 0);

/** A float clamped into [lo, hi] and truncated to int; `fallback` for NaN. */
int floatToIntClamped (float value, int lo, int hi, int fallback);

/** The value as a float: clamped to the finite float range; NaN when not a number. */
float varToFloat (const juce::var& value);
