/*
 * Converts bytes to Base64 text and back, for strings and for byte vectors. The public encode and
 * decode overloads forward to two templates, which walk the input in groups and hand each one to
 * encodeblock or decodeblock. No state is kept between calls, and the output is emptied before the
 * input is read, so the two must be different objects.
 */
#include "morvanta/Base64.h"

namespace base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of a byte, or -1 outside the alphabet.
int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

template <class Bytes>
void encode_bytes(const Bytes& in, Bytes& out, int line_length) {
    out.clear();
    // Whole groups of four characters per line: 76 gives 19. Anything below 4 gives 0, which makes
    // the test below true after each group.
    const std::size_t groups_per_line = line_length > 0 ? static_cast<std::size_t>(line_length / 4) : 0;
    std::size_t on_line = 0;
    unsigned char block_in[3];
    unsigned char block_out[4];
    for (std::size_t pos = 0; pos < in.size(); pos += 3) {
        const std::size_t count = in.size() - pos < 3 ? in.size() - pos : 3;
        for (std::size_t i = 0; i < 3; ++i)
            block_in[i] = i < count ? static_cast<unsigned char>(in[pos + i]) : 0;
        encodeblock(block_in, block_out, static_cast<int>(count));
        for (unsigned char c : block_out) out.push_back(static_cast<typename Bytes::value_type>(c));
        ++on_line;
        // A full final group ends with a line break, a padded one does not unless its line is
        // full: "abc" gives "YWJj\r\n", "A" gives "QQ==".
        const bool ends_input_full = count == 3 && pos + 3 == in.size();
        if (ends_input_full || on_line >= groups_per_line) {
            out.push_back('\r');
            out.push_back('\n');
            on_line = 0;
        }
    }
}

template <class Bytes>
void decode_bytes(const Bytes& in, Bytes& out) {
    out.clear();
    out.reserve(in.size() / 4 * 3 + 3);
    unsigned char group[4];
    unsigned char bytes[3];
    int n = 0;
    for (const auto ch : in) {
        const int v = value_of(static_cast<unsigned char>(ch));
        // '=' is skipped like any other foreign byte, so padding does not end the data.
        if (v < 0) continue;
        group[n++] = static_cast<unsigned char>(v);
        if (n == 4) {
            decodeblock(group, bytes);
            for (unsigned char b : bytes) out.push_back(static_cast<typename Bytes::value_type>(b));
            n = 0;
        }
    }
    // n leftover characters hold n - 1 whole bytes: "QUI" gives "AB". A single one carries just 6
    // bits and is dropped.
    if (n >= 2) {
        for (int i = n; i < 4; ++i) group[i] = 0;
        decodeblock(group, bytes);
        for (int i = 0; i < n - 1; ++i) out.push_back(static_cast<typename Bytes::value_type>(bytes[i]));
    }
}

}  // namespace

// len is the count of real input bytes, 1 to 3. "Man" is 0x4d616e, which splits into 19, 22, 5, 46
// and gives "TWFu".
void encodeblock(const unsigned char in[3], unsigned char out[4], int len) {
    const unsigned v = (unsigned{in[0]} << 16) | (len > 1 ? unsigned{in[1]} << 8 : 0u) | (len > 2 ? unsigned{in[2]} : 0u);
    out[0] = static_cast<unsigned char>(alphabet[(v >> 18) & 0x3f]);
    out[1] = static_cast<unsigned char>(alphabet[(v >> 12) & 0x3f]);
    out[2] = static_cast<unsigned char>(len > 1 ? alphabet[(v >> 6) & 0x3f] : '=');
    out[3] = static_cast<unsigned char>(len > 2 ? alphabet[v & 0x3f] : '=');
}

// Takes 6-bit values, not characters; each must be below 64 or its high bits spill into the
// neighbouring byte.
void decodeblock(const unsigned char in[4], unsigned char out[3]) {
    out[0] = static_cast<unsigned char>((in[0] << 2) | (in[1] >> 4));
    out[1] = static_cast<unsigned char>(((in[1] & 0x0f) << 4) | (in[2] >> 2));
    out[2] = static_cast<unsigned char>(((in[2] & 0x03) << 6) | in[3]);
}

void encode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int line_length) {
    encode_bytes(in, out, line_length);
}

void decode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) { decode_bytes(in, out); }

void encode(const std::string& in, std::string& out, int line_length) { encode_bytes(in, out, line_length); }

void decode(const std::string& in, std::string& out) { decode_bytes(in, out); }

}  // namespace base64
