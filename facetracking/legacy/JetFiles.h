#pragma once

#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/legacy/GaborJet.h"
#include "facetracking/legacy/JetMasks.h"

#include <cstdint>
#include <iosfwd>

// File forms of the older jet routines: little-endian numbers, no signature, no gaps. The
// streams are positioned where a record begins; nothing here opens or closes them.
//
// Jet file: int32 length, float32 x, float32 y, then per coefficient float64 real, float64
// imaginary. Mask-set file: int32 count, then per mask its 60-byte parameter record (float64
// wavelength, orientation, phase, aspect, sigma; int32 size; float64 kx, ky); the masks are
// rebuilt from the records.
//
// A reader that meets a short or damaged record returns false and leaves its object as it was.

void writeJet(const GaborJet &jet, std::ostream &out);
// Fills `jet` with the stored coefficients, the set's parameters and the derived magnitudes
// and phases. A negative length, a value that is not finite, or a short file fail the read.
bool readJet(GaborJet &jet, std::istream &in, const JetMasks &masks);
// "length x y" (x and y truncated) on the first line, then the pairs "%lf %lf" separated by a
// blank, with no line end after the last.
void writeJetText(const GaborJet &jet, std::ostream &out);

// Returns the number of records written.
std::int32_t writeJetMasks(const JetMasks &masks, std::ostream &out);
// Replaces the set with the file's masks. Besides short files, a negative count and records of
// unusable masks (a size that is not odd and at most 1001, a wavelength or sigma of 0) fail.
bool readJetMasks(JetMasks &masks, std::istream &in);

void writeGaborParams(const GaborParams &params, std::ostream &out);
bool readGaborParams(GaborParams &params, std::istream &in);
