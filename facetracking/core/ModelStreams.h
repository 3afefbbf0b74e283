#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// Number streams of the tracking-model files. The text form is decimal numbers separated by
// white space, read and written in the C locale whatever the user's locale is; the binary form
// is little-endian. Readers return nothing on a missing, malformed or non-finite value.
namespace ModelStreams {

std::optional<int> readInt(std::istream &in);
std::optional<double> readDouble(std::istream &in);
// True when only white space is left.
bool atEnd(std::istream &in);

void writeInt(std::ostream &out, int value);
// Six decimals, as "%lf" writes them in the C locale.
void writeDouble(std::ostream &out, double value);

std::optional<std::int32_t> readInt32LE(std::istream &in);
std::optional<double> readDoubleLE(std::istream &in);
std::optional<float> readFloatLE(std::istream &in);
void writeInt32LE(std::ostream &out, std::int32_t value);
void writeDoubleLE(std::ostream &out, double value);
void writeFloatLE(std::ostream &out, float value);

// The binary model files: four bytes of magic, the body, and a checksum of both (32-bit FNV-1a)
// that tells a damaged file from a good one. checkedBody() gives what follows the magic when the
// whole stream is such a file, nothing otherwise; writeChecked() adds the checksum to `bytes`,
// which start with the magic.
std::optional<std::string> checkedBody(std::istream &in, const char (&magic)[4]);
void writeChecked(std::ostream &out, const std::string &bytes);

}
