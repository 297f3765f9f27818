/*
 * Turns the compiled-in shape data into ready-to-draw paths in one global object. A static
 * object's constructor starts the building, which passes each stored shape through a helper that
 * fits it and sets its fill rule; byte arrays are decoded first by an overload. Static objects in
 * other translation units have no guaranteed order relative to this one, so their constructors
 * must not rely on finished icons.
 */
#include "ui/toolkit/IconPaths.h"

#include "ui/toolkit/IconPathData.h"

IconPaths iconPaths;

namespace
{
    enum class Fill { nonZero, evenOdd, mirroredNonZero };

    // Fits the stored shape into the unit square (proportions kept, centred) and makes it
    // the member. The winding commands inside the data only affect the temporary path.
    void build (juce::Path& member, juce::Path shape, Fill fill)
    {
        // Mirroring must come before the bounds are measured: x from 2 to 6 becomes -6 to -2, and
        // the fit then brings it back into the unit square.
        if (fill == Fill::mirroredNonZero)
            shape.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));

        const auto bounds = shape.getBounds();
        juce::AffineTransform fit;
        // A shape with no width or height keeps the identity transform, and so its own
        // coordinates.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
            fit = shape.getTransformToScaleToFit (0.0f, 0.0f, 1.0f, 1.0f, true, juce::Justification::centred);

        // Clearing first lets a repeated build replace the outlines instead of adding to them.
        member.clear();
        member.setUsingNonZeroWinding (true);
        member.addPath (shape, fit);
        // addPath copies the outlines but not the shape's winding flag, so the rule is set on the
        // member itself.
        member.setUsingNonZeroWinding (fill != Fill::evenOdd);
    }

    template <size_t size>
    void build (juce::Path& member, const unsigned char (&data)[size], Fill fill)
    {
        juce::Path shape;
        shape.loadPathFromData (data, size);
        build (member, std::move (shape), fill);
    }

    struct Initialiser
    {
        Initialiser()   { initialiseIconPaths(); }
    };
}

void initialiseIconPaths()
{
    using namespace IconPathData;
    auto& p = iconPaths;

    build (p.plus, plus, Fill::nonZero);
    build (p.pushButton, pushButton, Fill::nonZero);
    build (p.heart, heart, Fill::nonZero);
    build (p.ledStrip, ledStrip, Fill::nonZero);
    build (p.leapMotion, leapMotion, Fill::evenOdd);
    build (p.osc, osc, Fill::evenOdd);
    build (p.handSide, handSide, Fill::nonZero);
    build (p.handFlat, handFlat, Fill::nonZero);
    build (p.triangleDown, triangleDown, Fill::nonZero);
    build (p.microbit, microbit, Fill::evenOdd);
    build (p.leftGlove, leftGlove, Fill::evenOdd);
    build (p.rightGlove, leftGlove, Fill::mirroredNonZero);   // the same shape, mirrored
    build (p.rotateArrow, rotateArrow, Fill::nonZero);
    build (p.phoneSide, phoneSide, Fill::evenOdd);
    build (p.phoneFront, phoneFront, Fill::evenOdd);
    build (p.midi, midi, Fill::evenOdd);
    build (p.bodySuit, bodySuit, Fill::evenOdd);
    build (p.microbitLabels, microbitLabels, Fill::evenOdd);
    build (p.microbitBoard, microbitBoard, Fill::evenOdd);
    build (p.trembaApp, trembaApp, Fill::evenOdd);
    build (p.orbelLogo, orbelLogo, Fill::evenOdd);
    build (p.spectacles, spectacles, Fill::evenOdd);

    // This shape is stored as text, so it is parsed here and goes straight to the fitting
    // overload.
    static const juce::String ringsText (genkiWaveText);
    juce::Path rings;
    rings.restoreFromString (ringsText);
    build (p.genkiWave, std::move (rings), Fill::evenOdd);
}

// Built in this translation unit's static initialisation, after `iconPaths` itself.
static Initialiser initialiser;
