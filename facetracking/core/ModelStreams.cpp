/*
 * Reads and writes numbers as text tokens or little-endian bytes, and frames binary bodies with a
 * checksum. The text readers take characters straight from the stream buffer and convert them with
 * std::from_chars, so the stream's locale and formatting flags play no part. The binary calls copy
 * raw bytes and swap them on big-endian machines. checkedBody and writeChecked store their
 * checksum in the int32 form and compute it over magic and body alike.
 */
#include "facetracking/core/ModelStreams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

namespace ModelStreams {

namespace {
// Longer tokens are never numbers of these files; stopping there bounds what junk can cost.
constexpr std::size_t kMaxToken = 400;

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skipSpace(std::streambuf &buffer)
{
    int c;
    while ((c = buffer.sgetc()) != std::char_traits<char>::eof() && isSpace(c))
        buffer.sbumpc();
}

// Leaves the white space after the token unread and does not set the stream's eof or fail flags,
// so callers must go by the returned value.
std::optional<std::string> nextToken(std::istream &in)
{
    std::streambuf *buffer = in.rdbuf();
    if (!buffer)
        return std::nullopt;
    skipSpace(*buffer);
    std::string token;
    int c;
    while ((c = buffer->sgetc()) != std::char_traits<char>::eof() && !isSpace(c)) {
        if (token.size() == kMaxToken)
            return std::nullopt;
        token.push_back(static_cast<char>(c));
        buffer->sbumpc();
    }
    if (token.empty())
        return std::nullopt;
    return token;
}

template <typename T>
std::optional<T> parse(const std::string &token)
{
    T value{};
    const char *end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    // The whole token must convert: "12x" stops early, and a number too large for T gives an error
    // code. from_chars takes no leading plus, so "+5" fails as well.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Swapping is its own inverse, so writeRaw uses this too.
template <typename T>
T fromLittleEndian(T value)
{
    if constexpr (std::endian::native == std::endian::big) {
        auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
        std::reverse(bytes.begin(), bytes.end());
        return std::bit_cast<T>(bytes);
    }
    return value;
}

template <typename T>
std::optional<T> readRaw(std::istream &in)
{
    T value{};
    in.read(reinterpret_cast<char *>(&value), sizeof value);
    // The byte count catches a stream that ends inside a value, such as three bytes where four are
    // needed.
    if (in.gcount() != static_cast<std::streamsize>(sizeof value))
        return std::nullopt;
    return fromLittleEndian(value);
}

// A floating-point value stored as the little-endian bits `Bits`; nothing when not finite.
template <typename Value, typename Bits>
std::optional<Value> readFinite(std::istream &in)
{
    const std::optional<Bits> bits = readRaw<Bits>(in);
    if (!bits)
        return std::nullopt;
    const Value value = std::bit_cast<Value>(*bits);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

template <typename T>
void writeRaw(std::ostream &out, T value)
{
    value = fromLittleEndian(value);
    out.write(reinterpret_cast<const char *>(&value), sizeof value);
}
}

std::optional<int> readInt(std::istream &in)
{
    const std::optional<std::string> token = nextToken(in);
    return token ? parse<int>(*token) : std::nullopt;
}

std::optional<double> readDouble(std::istream &in)
{
    const std::optional<std::string> token = nextToken(in);
    if (!token)
        return std::nullopt;
    const std::optional<double> value = parse<double>(*token);
    // from_chars accepts "inf" and "nan", so the finite test is needed here.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

bool atEnd(std::istream &in)
{
    std::streambuf *buffer = in.rdbuf();
    if (!buffer)
        return true;
    skipSpace(*buffer);
    return buffer->sgetc() == std::char_traits<char>::eof();
}

void writeInt(std::ostream &out, int value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.write(text, result.ptr - text);
}

void writeDouble(std::ostream &out, double value)
{
    // The largest finite double has 309 digits before the point; with sign, point and six decimals
    // that makes 317 characters, so the text fits.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.write(text, result.ptr - text);
}

std::optional<std::int32_t> readInt32LE(std::istream &in)
{
    return readRaw<std::int32_t>(in);
}

std::optional<double> readDoubleLE(std::istream &in)
{
    return readFinite<double, std::uint64_t>(in);
}

std::optional<float> readFloatLE(std::istream &in)
{
    return readFinite<float, std::uint32_t>(in);
}

void writeFloatLE(std::ostream &out, float value)
{
    writeRaw(out, std::bit_cast<std::uint32_t>(value));
}

void writeInt32LE(std::ostream &out, std::int32_t value)
{
    writeRaw(out, value);
}

void writeDoubleLE(std::ostream &out, double value)
{
    writeRaw(out, std::bit_cast<std::uint64_t>(value));
}

namespace {
std::uint32_t checksum(const std::string &bytes)
{
    std::uint32_t h = 2166136261u;
    for (const char c : bytes) {
        // Where char is signed, the cast keeps bytes from 128 up from being sign-extended into the
        // upper bits, which would make the sum differ between platforms.
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    return h;
}
}

std::optional<std::string> checkedBody(std::istream &in, const char (&magic)[4])
{
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Eight bytes are the least: magic and checksum around an empty body, which comes back as an
    // empty string, not as nothing.
    if (bytes.size() < sizeof magic + 4 || !std::equal(magic, magic + sizeof magic, bytes.begin()))
        return std::nullopt;
    const std::string body = bytes.substr(0, bytes.size() - 4);
    std::istringstream sum(bytes.substr(bytes.size() - 4));
    const std::optional<std::int32_t> stored = readInt32LE(sum);
    if (!stored || std::uint32_t(*stored) != checksum(body))
        return std::nullopt;
    // The magic is cut off only after it took part in the checksum. Of a 20-byte stream, 16 bytes
    // are summed and 12 returned.
    return body.substr(sizeof magic);
}

void writeChecked(std::ostream &out, const std::string &bytes)
{
    out.write(bytes.data(), std::streamsize(bytes.size()));
    writeInt32LE(out, std::int32_t(checksum(bytes)));
}

}
