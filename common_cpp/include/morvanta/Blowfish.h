#pragma once
// The Blowfish block cipher (64-bit blocks, 16 rounds) in CBC mode from a zero IV, padded
// with 1 to 8 bytes that each hold the pad length.

#include <cstdint>
#include <vector>

class Blowfish {
public:
    // The key holds at least one byte; only its first 72 bytes count.
    explicit Blowfish(const std::vector<std::uint8_t>& key);
    ~Blowfish();

    void encryptBlowfishBlock(std::uint32_t& left, std::uint32_t& right) const;
    void decryptBlowfishBlock(std::uint32_t& left, std::uint32_t& right) const;
    // One 8-byte block, words big-endian; a shorter block is taken as if filled with zeros.
    std::vector<std::uint8_t> encryptSlice(const std::vector<std::uint8_t>& block) const;
    std::vector<std::uint8_t> decryptSlice(const std::vector<std::uint8_t>& block) const;

    // Each call continues the object's own chain: the first call of a fresh object starts
    // from the zero IV. decrypt gives an empty output for data it cannot have made.
    void encrypt(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);
    void decrypt(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

    // The initial P-array and S-boxes (hexadecimal digits of pi).
    static const std::vector<std::uint32_t> origP_;
    static const std::vector<std::vector<std::uint32_t>> origS_;

private:
    void expandKey(const std::vector<std::uint8_t>& key);
    std::uint32_t f(std::uint32_t x) const;

    std::vector<std::uint8_t> key_;
    std::uint64_t rounds_;
    std::uint64_t blockSize_;
    std::vector<std::uint32_t> P_;
    std::vector<std::vector<std::uint32_t>> S_;
    std::vector<std::uint8_t> iv_;
    std::vector<std::uint8_t> encChain_;
    std::vector<std::uint8_t> decChain_;
};
