// The job's colour matching around a document: the driver's own transforms (one per drawing
// kind whose matching mode is set) or the system's colour management, as the job's settings
// choose. Whatever is made here is also handed to the colour adjustment through the PDEV's
// matching translators (colour_state.h), and taken back from it when released.
#pragma once

struct COLOR_TRANSLATOR;
struct ICC_TRANSFORM;
struct PDEV;

// At document start. Nothing when no matching mode is set; otherwise, with the system's
// colour matching (colour-matching system 0), the system path when dmICMMethod is 3; with the
// driver's own, one transform per set mode from the source profile and that mode's profile.
// The PDEV's translators then name exactly the transforms that exist.
void ColorTransformsStart(PDEV* pdev);
// At document end, and wherever a PDEV lets go of its colour matching: the system path ended,
// the transforms deleted and the translators cleared. A second call releases nothing.
void ColorTransformsEnd(PDEV* pdev);
// Moves the transforms, their translators and the ICM hooks' values to the PDEV that takes a
// job over. The system path stays with the record of the PDEV that started it; the new PDEV
// starts its own at its next document start.
void ColorTransformsCarry(PDEV* from, PDEV* to);
// The own engine's transform behind a translator that this code bound, or NULL for any other
// translator: the image path then interpolates through it directly (IccTranslateInline), with
// the same result as a call through the translator.
const ICC_TRANSFORM* OwnTransformOf(const COLOR_TRANSLATOR& translator);
