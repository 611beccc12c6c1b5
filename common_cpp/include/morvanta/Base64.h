#pragma once
// Base64 (RFC 4648 alphabet) over byte vectors and texts.

#include <cstdint>
#include <string>
#include <vector>

namespace base64 {

void encodeblock(const unsigned char in[3], unsigned char out[4], int len);
void decodeblock(const unsigned char in[4], unsigned char out[3]);

// Groups of four characters, CR LF after every line_length / 4 groups (every group when
// line_length < 4) and after a final full group.
void encode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int line_length);
// Skips every byte outside the alphabet ('=', line breaks, spaces, ...).
void decode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

void encode(const std::string& in, std::string& out, int line_length);
void decode(const std::string& in, std::string& out);

}  // namespace base64
