#pragma once

#include "facetracking/core/GaborKernelBank.h"

#include <string>
#include <vector>

// The older jet routines, kept beside the live tracker's jets (core/Jet) but used by nothing
// live: a jet at a point with its coefficients, their magnitudes and phases, and the
// parameters of the masks it was taken with.
struct GaborJet
{
    int length = 0; // complex coefficients
    float x = 0;
    float y = 0;
    std::vector<double> realPart;
    std::vector<double> imagPart;
    std::vector<double> magnitude;
    std::vector<double> phase;
    // Two per coefficient: 2i for the real part's mask, 2i + 1 for the imaginary part's.
    std::vector<GaborParams> params;
    std::string label;

    // `length` = n, and exactly n entries in each list of numbers (new ones 0).
    void resize(int n);
};

// Magnitude and phase of every coefficient, the phase in (-pi/2, 3pi/2].
void computeMagnitudePhase(GaborJet &jet);

// The magnitude-weighted cosine of the phase differences over j1's coefficients, in [-1, 1];
// kNoMatch when j2 has fewer coefficients, 0 when either jet has no magnitude.
double jetPhaseSimilarity(const GaborJet &j1, const GaborJet &j2);

// How far j2's point must move (dx, dy) to match j1, estimated from the phases in five stages
// from the finest coefficients to all of them; returns the similarity of the matched jets. 0
// and no displacement for empty or unequal jets, or jets without two mask parameters per
// coefficient.
double DEPredictiveIter4(const GaborJet &j1, const GaborJet &j2, double &dx, double &dy);
