/*
 * Moves jets and mask parameters between memory and streams. The readers build a local object and
 * hand it to the caller's only after the last field has been read, which is what keeps a failed
 * read from changing anything. The jet file holds no mask parameters, so readJet takes them from a
 * mask set that has to be filled first.
 */
#include "facetracking/legacy/JetFiles.h"

#include "facetracking/core/ModelStreams.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

void writeJet(const GaborJet &jet, std::ostream &out)
{
    ModelStreams::writeInt32LE(out, jet.length);
    ModelStreams::writeFloatLE(out, jet.x);
    ModelStreams::writeFloatLE(out, jet.y);
    // The length is already written, so both lists must hold that many entries for readJet to
    // accept the record.
    for (size_t i = 0; i < size_t(jet.length) && i < jet.realPart.size() && i < jet.imagPart.size(); ++i) {
        ModelStreams::writeDoubleLE(out, jet.realPart[i]);
        ModelStreams::writeDoubleLE(out, jet.imagPart[i]);
    }
}

bool readJet(GaborJet &jet, std::istream &in, const JetMasks &masks)
{
    const std::optional<std::int32_t> length = ModelStreams::readInt32LE(in);
    const std::optional<float> x = ModelStreams::readFloatLE(in);
    const std::optional<float> y = ModelStreams::readFloatLE(in);
    if (!length || !x || !y || *length < 0)
        return false;
    GaborJet read;
    read.x = *x;
    read.y = *y;
    // Grown pair by pair, so a damaged length cannot claim memory the file does not hold.
    for (std::int32_t i = 0; i < *length; ++i) {
        const std::optional<double> re = ModelStreams::readDoubleLE(in);
        const std::optional<double> im = ModelStreams::readDoubleLE(in);
        if (!re || !im)
            return false;
        read.realPart.push_back(*re);
        read.imagPart.push_back(*im);
    }
    // Sets length and creates the magnitude and phase lists that computeMagnitudePhase fills
    // below.
    read.resize(*length);
    // Copied whole, whatever the jet's length; DEPredictiveIter4 needs two entries per coefficient
    // and returns 0 with fewer.
    read.params = masks.params;
    // The file has no label, so the caller's is carried over.
    read.label = jet.label;
    computeMagnitudePhase(read);
    jet = std::move(read);
    return true;
}

void writeJetText(const GaborJet &jet, std::ostream &out)
{
    char line[96];
    // Truncated toward zero, held to what an int can take.
    const auto whole = [](float v) { return int(std::fmax(-2.0e9f, std::fmin(2.0e9f, v))); };
    // A NaN coordinate prints as 2000000000, since fmin returns its other argument.
    std::snprintf(line, sizeof line, "%d %d %d\n", jet.length, whole(jet.x), whole(jet.y));
    out << line;
    for (size_t i = 0; i < size_t(jet.length) && i < jet.realPart.size() && i < jet.imagPart.size(); ++i) {
        // "%lf" of any double fits: at most 309 digits before the point.
        char pair[720];
        // A pair takes at most 2 * 317 characters, plus the blank and the terminator: 636 in all.
        std::snprintf(pair, sizeof pair, i == 0 ? "%lf %lf" : " %lf %lf", jet.realPart[i], jet.imagPart[i]);
        out << pair;
    }
}

void writeGaborParams(const GaborParams &params, std::ostream &out)
{
    GaborKernelBank::writeBinaryRecord(out, params);
}

bool readGaborParams(GaborParams &params, std::istream &in)
{
    const std::optional<GaborParams> read = GaborKernelBank::readBinaryRecord(in);
    if (!read)
        return false;
    params = *read;
    return true;
}

std::int32_t writeJetMasks(const JetMasks &masks, std::ostream &out)
{
    const auto count = std::int32_t(masks.params.size());
    ModelStreams::writeInt32LE(out, count);
    for (const GaborParams &p : masks.params)
        writeGaborParams(p, out);
    return count;
}

bool readJetMasks(JetMasks &masks, std::istream &in)
{
    const std::optional<std::int32_t> count = ModelStreams::readInt32LE(in);
    if (!count || *count < 0)
        return false;
    JetMasks read;
    for (std::int32_t i = 0; i < *count; ++i) {
        GaborParams p;
        if (!readGaborParams(p, in))
            return false;
        // Both lists grow together, keeping mask i beside parameters i. The stored kx and ky take
        // no part in rebuilding the mask; DEPredictiveIter4 uses them.
        read.params.push_back(p);
        read.masks.push_back(makeGaborMask(p.wavelength, p.orientation, p.phase, p.aspect, p.sigma, p.size));
    }
    masks = std::move(read);
    return true;
}
