// The job's colour matching around a document: the driver's own transforms (one per drawing
// kind whose matching mode is set) or the system's colour management, as the job's settings
// choose.
#pragma once

struct PDEV;

// Drawing kinds, as the PDEV's transforms are indexed.
inline constexpr int kTransformText = 0;
inline constexpr int kTransformGraphics = 1;
inline constexpr int kTransformImage = 2;

// At document start. Nothing when no matching mode is set; otherwise, with the system's
// colour matching (colour-matching system 0), the system path when dmICMMethod is 3; with the
// driver's own, one transform per set mode from the source profile and that mode's profile.
void ColorTransformsStart(PDEV* pdev);
// At document end, and wherever a PDEV lets go of its colour matching: the system path ended,
// or the transforms deleted. A second call releases nothing.
void ColorTransformsEnd(PDEV* pdev);
// Moves the transforms and the ICM hooks' values to the PDEV that takes a job over.
void ColorTransformsCarry(PDEV* from, PDEV* to);
