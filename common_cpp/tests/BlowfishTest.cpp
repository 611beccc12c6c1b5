#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestScratch.h"
#include "morvanta/Blowfish.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes from_hex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes sequence(std::size_t n, int start = 0) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(start + static_cast<int>(i) * 13));
    return out;
}

const Bytes kKey = from_hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

}  // namespace

// Published test vectors of the cipher (8-byte keys).
TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        std::uint64_t plain;
        std::uint64_t cipher;
    };
    const Case cases[] = {
        {"0000000000000000", 0x0000000000000000ULL, 0x4EF997456198DD78ULL},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL, 0x51866FD5B85ECB8AULL},
        {"3000000000000000", 0x1000000000000001ULL, 0x7D856F9A613063F2ULL},
        {"1111111111111111", 0x1111111111111111ULL, 0x2466DD878B963C9DULL},
        {"0123456789ABCDEF", 0x1111111111111111ULL, 0x61F9C3802281B096ULL},
        {"1111111111111111", 0x0123456789ABCDEFULL, 0x7D0CC630AFDA1EC7ULL},
        {"FEDCBA9876543210", 0x0123456789ABCDEFULL, 0x0ACEAB0FC6A0A28DULL},
        {"7CA110454A1A6E57", 0x01A1D6D039776742ULL, 0x59C68245EB05282BULL},
        {"0131D9619DC1376E", 0x5CD54CA83DEF57DAULL, 0xB1B8CC0B250F09A0ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Blowfish bf(from_hex(c.key));
        std::uint32_t l = static_cast<std::uint32_t>(c.plain >> 32), r = static_cast<std::uint32_t>(c.plain);
        bf.encryptBlowfishBlock(l, r);
        EXPECT_EQ((std::uint64_t{l} << 32) | r, c.cipher);
        bf.decryptBlowfishBlock(l, r);
        EXPECT_EQ((std::uint64_t{l} << 32) | r, c.plain);

        // The same through the byte form: words are big-endian.
        Bytes block(8);
        for (int i = 0; i < 8; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.plain >> (56 - 8 * i));
        Bytes expected(8);
        for (int i = 0; i < 8; ++i) expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.cipher >> (56 - 8 * i));
        EXPECT_EQ(bf.encryptSlice(block), expected);
        EXPECT_EQ(bf.decryptSlice(expected), block);
    }
}

TEST(Blowfish, ShortSlicesReadAsZeroFilled) {
    const Blowfish bf(from_hex("0123456789ABCDEF"));
    const Bytes filled{0xab, 0xcd, 0xef, 0, 0, 0, 0, 0};
    EXPECT_EQ(bf.encryptSlice({0xab, 0xcd, 0xef}), bf.encryptSlice(filled));
    EXPECT_EQ(bf.decryptSlice({}), bf.decryptSlice(Bytes(8, 0)));
}

TEST(Blowfish, InitialTablesAreTheDigitsOfPi) {
    ASSERT_EQ(Blowfish::origP_.size(), 18u);
    ASSERT_EQ(Blowfish::origS_.size(), 4u);
    for (const auto& box : Blowfish::origS_) EXPECT_EQ(box.size(), 256u);
    EXPECT_EQ(Blowfish::origP_.front(), 0x243f6a88u);
    EXPECT_EQ(Blowfish::origP_.back(), 0x8979fb1bu);
    EXPECT_EQ(Blowfish::origS_[0].front(), 0xd1310ba6u);
    EXPECT_EQ(Blowfish::origS_[3].back(), 0x3ac372e6u);
}

TEST(Blowfish, PaddingLengths) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u}) {
        SCOPED_TRACE(n);
        Blowfish bf(kKey);
        Bytes out;
        bf.encrypt(sequence(n), out);
        EXPECT_EQ(out.size(), (n / 8 + 1) * 8);
    }
    // An empty input becomes one block of eight bytes of value 8.
    Blowfish enc(kKey);
    Bytes out;
    enc.encrypt({}, out);
    EXPECT_EQ(out, Blowfish(kKey).encryptSlice(Bytes(8, 8)));
}

TEST(Blowfish, RoundTripWithAFreshObject) {
    for (std::size_t n = 0; n <= 17; ++n) {
        SCOPED_TRACE(n);
        const Bytes plain = sequence(n, static_cast<int>(n));
        Bytes cipher, back{9, 9};
        Blowfish(kKey).encrypt(plain, cipher);
        Blowfish(kKey).decrypt(cipher, back);
        EXPECT_EQ(back, plain);
    }
    // Another key does not give the data back.
    Bytes cipher, back;
    Blowfish(kKey).encrypt(sequence(40), cipher);
    Blowfish(from_hex("0102030405060708")).decrypt(cipher, back);
    EXPECT_NE(back, sequence(40));
}

TEST(Blowfish, ChainsFromAZeroIv) {
    // Two equal plaintext blocks: in CBC the second ciphertext block is E(P xor C1).
    const Bytes plain = Bytes(16, 0x5a);
    Bytes cipher;
    Blowfish bf(kKey);
    bf.encrypt(plain, cipher);
    ASSERT_EQ(cipher.size(), 24u);
    const Blowfish ref(kKey);
    const Bytes c1 = ref.encryptSlice(Bytes(8, 0x5a));
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 8), c1);
    Bytes x(8);
    for (int i = 0; i < 8; ++i) x[static_cast<std::size_t>(i)] = 0x5a ^ c1[static_cast<std::size_t>(i)];
    EXPECT_EQ(Bytes(cipher.begin() + 8, cipher.begin() + 16), ref.encryptSlice(x));
}

TEST(Blowfish, ChainStateSurvivesBetweenCalls) {
    const Bytes plain = sequence(20);
    Bytes first, second, fresh;
    Blowfish writer(kKey);
    writer.encrypt(plain, first);
    writer.encrypt(plain, second);
    Blowfish(kKey).encrypt(plain, fresh);
    EXPECT_EQ(first, fresh);
    EXPECT_NE(second, first);

    // Read back with the same sequence of calls on one object.
    Blowfish reader(kKey);
    Bytes a, b;
    reader.decrypt(first, a);
    reader.decrypt(second, b);
    EXPECT_EQ(a, plain);
    EXPECT_EQ(b, plain);

    // Enciphering on an object does not disturb its deciphering chain.
    Blowfish both(kKey);
    Bytes scratch, back;
    both.encrypt(sequence(33), scratch);
    both.decrypt(fresh, back);
    EXPECT_EQ(back, plain);
}

TEST(Blowfish, RejectsDataItCannotHaveMade) {
    Blowfish bf(kKey);
    Bytes out{1};
    bf.decrypt(Bytes(12, 1), out);
    EXPECT_TRUE(out.empty());
    out = {1};
    bf.decrypt({}, out);
    EXPECT_TRUE(out.empty());

    // A rejected length leaves the chain as it was: the next valid input still reads back.
    Bytes cipher, back;
    Blowfish(kKey).encrypt(sequence(5), cipher);
    bf.decrypt(cipher, back);
    EXPECT_EQ(back, sequence(5));

    // Blocks whose deciphered last byte is 0 or above 8.
    for (std::uint8_t last : {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{255}}) {
        SCOPED_TRACE(int{last});
        Bytes plain = sequence(7);
        plain.push_back(last);
        const Bytes block = Blowfish(kKey).encryptSlice(plain);  // zero IV: CBC of one block is E(P)
        Bytes result{1};
        Blowfish(kKey).decrypt(block, result);
        EXPECT_TRUE(result.empty());
    }
}

TEST(Blowfish, OnlyTheFirst72KeyBytesCount) {
    Bytes long_key = sequence(80, 3);
    Bytes short_key(long_key.begin(), long_key.begin() + 72);
    Bytes other_tail = long_key;
    other_tail[75] ^= 0xff;
    Bytes a, b, c;
    const Bytes plain = sequence(64);
    Blowfish(long_key).encrypt(plain, a);
    Blowfish(short_key).encrypt(plain, b);
    Blowfish(other_tail).encrypt(plain, c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // ...but a change within them does.
    Bytes changed = short_key;
    changed[71] ^= 1;
    Bytes d;
    Blowfish(changed).encrypt(plain, d);
    EXPECT_NE(a, d);
}

TEST(Blowfish, EmptyKeyWorks) {
    Blowfish bf(Bytes{});
    Bytes cipher, back;
    bf.encrypt(sequence(10), cipher);
    Blowfish(Bytes{}).decrypt(cipher, back);
    EXPECT_EQ(back, sequence(10));
}

// A cache file as the LUT caches write it: enciphered with a fresh object, read back with a
// fresh object of the same key; a damaged file reads as empty.
TEST(Blowfish, CacheFileFraming) {
    const auto dir = morvanta::test::scratch_dir();
    const auto path = dir / "lut.clut";
    Bytes payload;
    for (int i = 0; i < 4099; ++i) payload.push_back(static_cast<std::uint8_t>((i * i) >> 3));

    {
        Bytes cipher;
        Blowfish(kKey).encrypt(payload, cipher);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
    }
    EXPECT_EQ(std::filesystem::file_size(path), 4104u);

    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    Bytes back;
    Blowfish(kKey).decrypt(read(), back);
    EXPECT_EQ(back, payload);

    // Truncated to a length that is not a whole number of blocks.
    std::filesystem::resize_file(path, 4100);
    Blowfish(kKey).decrypt(read(), back);
    EXPECT_TRUE(back.empty());
}
