/*
 * Checks that LUT packages survive writing and reading, and that bad input is refused with a
 * definite error code. Images here are only file signatures plus filler, because the package code
 * is expected to carry bytes without decoding pixels. Packets come either from the package writer
 * or from handwritten, which wraps text made by sealed_text so that the readers are also tested
 * independently of the writer. Both sides have to use the same key.
 */
#include "morvanta/lut/LutPackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "morvanta/Base64.h"
#include "morvanta/Blowfish.h"

using namespace morvanta;
using lut_package::Bytes;

namespace {

const Bytes key(32, 0x5a);

// Only the eight signature bytes are real PNG, so nothing could decode this. A size below 8 would
// cut the signature short; exactly 8 leaves it with no filler.
Bytes fake_png(std::size_t size, std::uint8_t fill) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    b.resize(size, fill);
    return b;
}

Bytes fake_exr() { return {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0, 9}; }

// Encryption comes first and Base64 second, so the result is plain text that can sit inside an XML
// element.
std::string sealed_text(const Bytes& plain, const Bytes& k) {
    Blowfish cipher(k);
    Bytes sealed, text;
    cipher.encrypt(plain, sealed);
    base64::encode(sealed, text, 76);
    return std::string(text.begin(), text.end());
}

// A package written by hand in the documented form, to keep the readers tied to it.
std::string handwritten(const std::string& format, const std::vector<std::string>& luts,
                        const std::vector<std::string>& lengths) {
    std::string s =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:mvlut=\"http://ns.morvanta.com/lut-package/1.0/\">"
        "<mvlut:format>" + format + "</mvlut:format><mvlut:version>1</mvlut:version><mvlut:luts><rdf:Seq>";
    // Entries are inserted without escaping, which Base64 text and digits do not need. The two
    // lists are paired by position, and taking them separately lets a test supply counts that
    // disagree.
    for (auto& l : luts) s += "<rdf:li>" + l + "</rdf:li>";
    s += "</rdf:Seq></mvlut:luts><mvlut:lengths><rdf:Seq>";
    for (auto& l : lengths) s += "<rdf:li>" + l + "</rdf:li>";
    s += "</rdf:Seq></mvlut:lengths></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return s;
}

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("MORVANTA_TEST_SCRATCH");
    std::filesystem::path p = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(p);
    return (p / name).string();
}

}  // namespace

TEST(LutPackage, FilmPackageRoundTripKeepsOrderAndBytes) {
    // Blowfish works in 8-byte blocks: 1000 and 8 bytes fill whole blocks, while 9, 17 and 4099 do
    // not. Equality below therefore also demands that padding is gone after reading.
    std::vector<Bytes> images = {fake_png(1000, 1), fake_exr(), fake_png(17, 3), fake_png(8, 0), fake_png(4099, 9)};
    const std::string path = scratch("five.mlut");
    ASSERT_FALSE(lut_package::write_file(path, "mlut", images, key));
    auto package = MLutXmp::open(path, key);
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(package->get_cluts(), images);
}

TEST(LutPackage, CameraPackageHoldsOneImageOrNone) {
    auto packet = lut_package::write("clut", {fake_png(300, 7)}, key);
    ASSERT_TRUE(packet);
    auto package = CameraLutXmp::from_packet(*packet, key);
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(package->get_cluts(), fake_png(300, 7));

    // A camera package without an image is valid, and get_cluts then returns empty bytes rather
    // than an error.
    auto empty = CameraLutXmp::from_packet(*lut_package::write("clut", {}, key), key);
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->get_cluts().empty());

    EXPECT_FALSE(lut_package::write("clut", {fake_png(20, 1), fake_png(20, 2)}, key));
}

TEST(LutPackage, HandwrittenPackageInTheDocumentedFormIsRead) {
    const Bytes image = fake_png(123, 4);
    // The length is that of the plain image, 123 bytes, not of the longer encrypted and encoded
    // text.
    auto package = MLutXmp::from_packet(handwritten("mlut", {sealed_text(image, key)}, {"123"}), key);
    ASSERT_TRUE(package) << package.error().message();
    ASSERT_EQ(package->get_cluts().size(), 1u);
    EXPECT_EQ(package->get_cluts()[0], image);
}

TEST(LutPackage, MalformedPackagesAreRefusedWithAnError) {
    const Bytes image = fake_png(64, 2);
    const std::string good = sealed_text(image, key);
    std::string truncated = good.substr(0, good.size() / 2);
    Bytes other_key(32, 0x11);
    // The rows start from a 64-byte image that would be accepted and spoil one aspect, for example
    // by declaring 63 bytes. A wrong key counts as a malformed package, 604, while an empty key,
    // or data that decrypts properly but is no image, gives 300.
    struct Case {
        const char* what;
        std::string packet;
        std::string format;
        Bytes key;
        int code;
    } cases[] = {
        {"empty text", "", "mlut", key, 604},
        {"not XML", "\x01\x02 definitely not xmp", "mlut", key, 604},
        {"other kind", handwritten("clut", {good}, {"64"}), "mlut", key, 604},
        {"wrong key", handwritten("mlut", {good}, {"64"}), "mlut", other_key, 604},
        {"empty key", handwritten("mlut", {good}, {"64"}), "mlut", {}, 300},
        {"length differs", handwritten("mlut", {good}, {"63"}), "mlut", key, 604},
        {"length not a number", handwritten("mlut", {good}, {"-64"}), "mlut", key, 604},
        {"length missing", handwritten("mlut", {good}, {}), "mlut", key, 604},
        {"truncated data", handwritten("mlut", {truncated}, {"64"}), "mlut", key, 604},
        {"camera with two", handwritten("clut", {good, good}, {"64", "64"}), "clut", key, 604},
        {"not an image", handwritten("mlut", {sealed_text(Bytes(64, 'x'), key)}, {"64"}), "mlut", key, 300},
    };
    for (const Case& c : cases) {
        auto images = lut_package::read(c.packet, c.format, c.key);
        // Stops at the first packet that is accepted, because the checks below need a failed
        // result to take an error from.
        ASSERT_FALSE(images) << c.what;
        EXPECT_EQ(images.error().code, c.code) << c.what << ": " << images.error().message();
        EXPECT_FALSE(images.error().message().empty()) << c.what;
    }
}

TEST(LutPackage, FileErrors) {
    auto missing = CameraLutXmp::open(scratch("does-not-exist.clut"), key);
    ASSERT_FALSE(missing);
    // A file that cannot be opened gives 605; one that opens but holds no package gives 604, as
    // below.
    EXPECT_EQ(missing.error().code, 605);

    const std::string path = scratch("garbage.clut");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before open reads it.
    std::ofstream(path) << "garbage";
    auto garbage = CameraLutXmp::open(path, key);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().code, 604);
}

TEST(LutPackage, WriterRefusesWhatReadersWouldRefuse) {
    // Ten bytes without an image signature give 604 from the writer, whereas the reader reports
    // the same kind of content as 300.
    EXPECT_EQ(lut_package::write("mlut", {Bytes(10, 1)}, key).error().code, 604);
    EXPECT_EQ(lut_package::write("cube", {fake_png(10, 1)}, key).error().code, 604);
    EXPECT_EQ(lut_package::write("mlut", {fake_png(10, 1)}, {}).error().code, 300);
    // The number of images is bounded: five pass in the round trip above, 17 are refused even
    // though each one is acceptable.
    EXPECT_EQ(lut_package::write("mlut", std::vector<Bytes>(17, fake_png(9, 1)), key).error().code, 604);
}
