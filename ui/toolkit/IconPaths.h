#pragma once

#include <juce_graphics/juce_graphics.h>

/** The vector icons compiled into the program, each fitted into the unit square
    (proportions kept, centred) so a user scales it to its own bounds. Built once
    before main() runs; users name the member they want and copy it or keep a
    reference. Message thread.
*/
struct IconPaths
{
    juce::Path plus, pushButton, heart, ledStrip, leapMotion, osc, handSide, handFlat,
               triangleDown, microbit, leftGlove, rightGlove, rotateArrow, phoneSide, phoneFront,
               midi, bodySuit, microbitLabels, microbitBoard, trembaApp, genkiWave, orbelLogo,
               spectacles;
};

/** The icons, built during static initialisation. */
extern IconPaths iconPaths;

/** Builds every member of `iconPaths` from the stored shapes. */
void initialiseIconPaths();
