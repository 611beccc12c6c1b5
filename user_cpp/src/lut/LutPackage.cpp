/*
 * Packs LUT images into an XMP packet and unpacks them again. Writing checks each image, enciphers
 * it with Blowfish, encodes it as base64 and stores it in one ordered array, with its plain length
 * at the same index of a second array. Reading goes the other way and checks format, version,
 * counts, lengths and image signatures before it returns anything. Expected failures are returned
 * as errors, not thrown. The two package classes at the end are thin readers over this: one for at
 * most a single camera LUT, the other for a list of film LUTs.
 */
#include "morvanta/lut/LutPackage.h"

#include <exiv2/exiv2.hpp>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "morvanta/Base64.h"
#include "morvanta/Blowfish.h"

namespace morvanta {

namespace lut_package {

namespace {

// Readers and writers share these names, so changing one makes existing packets unreadable.
const std::string key_format = std::string("Xmp.") + xmp_prefix + ".format";
const std::string key_version = std::string("Xmp.") + xmp_prefix + ".version";
const std::string key_luts = std::string("Xmp.") + xmp_prefix + ".luts";
const std::string key_lengths = std::string("Xmp.") + xmp_prefix + ".lengths";

// The XMP toolkit must be initialised once and is not known to be safe for concurrent use:
// every parse and serialisation runs under one lock.
std::mutex& xmp_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with xmp_mutex() held, as write and read do. Besides guarding the toolkit, this means the
// mutex is constructed before the exit handler is registered, so the handler runs before the mutex
// is destroyed.
void init_xmp() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Failures reach the caller as an Error; the library's own console messages would only
        // repeat them on the host's terminal.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(xmp_namespace, xmp_prefix);
        // The registry copies the texts with malloc and keeps them until told otherwise.
        std::atexit([] {
            std::lock_guard lock(xmp_mutex());
            Exiv2::XmpProperties::unregisterNs();
        });
    });
}

Error malformed(const std::string& what) { return Error(CommonError::data_error, error_string("LUT package %s", what.c_str())); }

// Digits only, no sign, no blanks, at most `limit`.
bool parse_length(const std::string& text, std::size_t limit, std::size_t& value) {
    // The cap of 12 characters rejects absurd input early, leading zeros included; from_chars
    // still reports a value that does not fit std::size_t.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= limit;
}

bool valid_format(const std::string& format) { return format == format_camera || format == format_film; }

// Expects a format that passed valid_format: whatever is not the camera format gets the film
// limit.
std::size_t max_entries(const std::string& format) { return format == format_camera ? 1 : max_film_luts; }

}  // namespace

bool is_supported_image(const Bytes& image) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const std::uint8_t tiff_le[] = {'I', 'I', 42, 0};
    static const std::uint8_t tiff_be[] = {'M', 'M', 0, 42};
    static const std::uint8_t exr[] = {0x76, 0x2f, 0x31, 0x01};
    auto starts = [&](const std::uint8_t* sig, std::size_t n) {
        // The size is compared first, so an image shorter than the signature is never read past
        // its end.
        return image.size() >= n && std::memcmp(image.data(), sig, n) == 0;
    };
    return starts(png, sizeof png) || starts(tiff_le, sizeof tiff_le) || starts(tiff_be, sizeof tiff_be) ||
           starts(exr, sizeof exr);
}

// Images keep their order, and one bad image fails the whole package. An empty list is allowed and
// gives a packet with format and version only.
expected<std::string> write(const std::string& format, const std::vector<Bytes>& images, const Bytes& key) {
    if (key.empty()) return make_unexpected(CommonError::not_supported, error_string("LUT package key is empty"));
    if (!valid_format(format)) return make_unexpected(malformed("format is unknown: " + format));
    if (images.size() > max_entries(format)) return make_unexpected(malformed("holds too many LUTs"));
    try {
        Exiv2::XmpArrayValue luts(Exiv2::xmpSeq);
        Exiv2::XmpArrayValue lengths(Exiv2::xmpSeq);
        for (const Bytes& image : images) {
            if (image.size() > max_image_bytes) return make_unexpected(malformed("image is too large"));
            if (!is_supported_image(image)) return make_unexpected(malformed("image is not PNG, TIFF or OpenEXR"));
            Blowfish cipher(key);
            // The cipher works on whole blocks, so the enciphered size does not tell the exact
            // image size; that is why the plain length is stored as well.
            Bytes sealed;
            cipher.encrypt(image, sealed);
            Bytes text;
            base64::encode(sealed, text, 76);
            // read() on an array value appends an element, so both arrays grow in step and entry i
            // of one belongs to entry i of the other.
            luts.read(std::string(text.begin(), text.end()));
            lengths.read(std::to_string(image.size()));
        }
        // Taken only now, so that enciphering large images does not hold up other threads' XMP
        // work.
        std::lock_guard lock(xmp_mutex());
        // Must precede the use of the keys below, since Exiv2 rejects a key whose prefix is not
        // registered.
        init_xmp();
        Exiv2::XmpData data;
        data[key_format] = format;
        data[key_version] = format_version;
        // Both arrays are left out together; read accepts that as a package without LUTs.
        if (!images.empty()) {
            data.add(Exiv2::XmpKey(key_luts), &luts);
            data.add(Exiv2::XmpKey(key_lengths), &lengths);
        }
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, data) != 0) return make_unexpected(malformed("cannot be serialised"));
        return packet;
    } catch (...) {
        return make_unexpected(exception_error());
    }
}

Error write_file(const std::string& path, const std::string& format, const std::vector<Bytes>& images,
                 const Bytes& key) {
    // The packet is complete before the file is opened, so a refused image or key leaves an
    // existing file untouched.
    auto packet = write(format, images, key);
    if (!packet) return packet.error();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(packet->data(), static_cast<std::streamsize>(packet->size()));
    // Closing flushes the buffer, so the stream is tested afterwards to catch a write that fails
    // only then, for example on a full disk.
    out.close();
    if (!out) return Error(CommonError::access_error, error_string("LUT package cannot be written: %s", path.c_str()));
    return {};
}

expected<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_unexpected(CommonError::access_error, error_string("LUT package cannot be opened: %s", path.c_str()));
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // tellg() gives -1 on failure, which must be ruled out before the conversion to an unsigned
    // type.
    if (size < 0) return make_unexpected(CommonError::access_error, error_string("LUT package cannot be read: %s", path.c_str()));
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(size) > max_packet_bytes) return make_unexpected(malformed("is too large: " + path));
    in.seekg(0, std::ios::beg);
    std::string packet(static_cast<std::size_t>(size), '\0');
    in.read(packet.data(), size);
    if (!in) return make_unexpected(CommonError::access_error, error_string("LUT package cannot be read: %s", path.c_str()));
    return packet;
}

// Works in two stages: the first copies the texts out of the packet under the XMP lock, the second
// decodes and deciphers them without it. The caller names the format it expects, and a packet of
// the other kind is an error.
expected<std::vector<Bytes>> read(const std::string& packet, const std::string& format, const Bytes& key) {
    if (key.empty()) return make_unexpected(CommonError::not_supported, error_string("LUT package key is empty"));
    if (!valid_format(format)) return make_unexpected(malformed("format is unknown: " + format));
    if (packet.empty()) return make_unexpected(malformed("is empty"));
    if (packet.size() > max_packet_bytes) return make_unexpected(malformed("is too large"));

    std::vector<std::string> texts;
    std::vector<std::string> length_texts;
    try {
        std::lock_guard lock(xmp_mutex());
        init_xmp();
        Exiv2::XmpData data;
        if (Exiv2::XmpParser::decode(data, packet) != 0 || data.empty())
            return make_unexpected(malformed("is not an XMP packet"));
        auto text_of = [&](const std::string& name) -> std::string {
            auto it = data.findKey(Exiv2::XmpKey(name));
            return it == data.end() ? std::string() : it->toString();
        };
        if (text_of(key_format) != format) return make_unexpected(malformed("is not of the kind " + format));
        if (text_of(key_version) != format_version) return make_unexpected(malformed("version is not supported"));
        auto luts = data.findKey(Exiv2::XmpKey(key_luts));
        auto lengths = data.findKey(Exiv2::XmpKey(key_lengths));
        // Either both arrays are present or neither is; this lets the code below test luts alone.
        if ((luts == data.end()) != (lengths == data.end())) return make_unexpected(malformed("LUT list is incomplete"));
        if (luts != data.end()) {
            if (luts->typeId() != Exiv2::xmpSeq || lengths->typeId() != Exiv2::xmpSeq)
                return make_unexpected(malformed("LUT list is not an ordered array"));
            const long count = luts->count();
            // Equal counts are what makes indexing length_texts by the position in texts valid
            // later.
            if (count != lengths->count()) return make_unexpected(malformed("LUT list and lengths differ in count"));
            if (count < 0 || static_cast<std::size_t>(count) > max_entries(format))
                return make_unexpected(malformed("holds too many LUTs"));
            for (long i = 0; i < count; ++i) {
                texts.push_back(luts->toString(i));
                length_texts.push_back(lengths->toString(i));
            }
        }
    } catch (...) {
        return make_unexpected(malformed("cannot be parsed: " + exception_error().message()));
    }

    std::vector<Bytes> images;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string entry = "LUT " + std::to_string(i) + " ";
        std::size_t length = 0;
        if (!parse_length(length_texts[i], max_image_bytes, length))
            return make_unexpected(malformed(entry + "has no valid length"));
        // base64 takes 4 characters per 3 bytes; allow generous room for line breaks.
        if (texts[i].size() > 2 * (max_image_bytes + 8) + 64) return make_unexpected(malformed(entry + "is too large"));
        Bytes sealed;
        base64::decode(Bytes(texts[i].begin(), texts[i].end()), sealed);
        // The enciphered data must be the length rounded up to the next multiple of 8, with a full
        // extra block when it already is one: 13 bytes take 16, and 16 bytes take 24. The
        // comparison with the stated length catches cut or mismatched entries before deciphering.
        if (sealed.empty() || sealed.size() % 8 != 0 || sealed.size() != (length / 8 + 1) * 8)
            return make_unexpected(malformed(entry + "data has a wrong length"));
        Blowfish cipher(key);
        Bytes image;
        cipher.decrypt(sealed, image);
        // A wrong key can show up here as a different size, or below as an unknown signature.
        if (image.size() != length) return make_unexpected(malformed(entry + "cannot be deciphered"));
        // Reported as not_supported, while damaged entries give data_error, so a caller can tell
        // the two apart.
        if (!is_supported_image(image))
            return make_unexpected(CommonError::not_supported, error_string("LUT package %simage is not PNG, TIFF or OpenEXR", entry.c_str()));
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace lut_package

expected<CameraLutXmp> CameraLutXmp::from_packet(const std::string& packet, const lut_package::Bytes& key) {
    auto images = lut_package::read(packet, lut_package::format_camera, key);
    if (!images) return make_unexpected(images.error());
    CameraLutXmp package;
    // A package without an image is valid and leaves clut_ as default-constructed.
    if (!images->empty()) package.clut_ = std::move(images->front());
    return package;
}

expected<CameraLutXmp> CameraLutXmp::open(const std::string& path, const lut_package::Bytes& key) {
    auto packet = lut_package::read_file(path);
    if (!packet) return make_unexpected(packet.error());
    return from_packet(*packet, key);
}

// Keeps the LUTs in packet order; an empty list is valid here too.
expected<MLutXmp> MLutXmp::from_packet(const std::string& packet, const lut_package::Bytes& key) {
    auto images = lut_package::read(packet, lut_package::format_film, key);
    if (!images) return make_unexpected(images.error());
    MLutXmp package;
    package.cluts_ = std::move(*images);
    return package;
}

// An error from reading the file is passed on unchanged, so a caller can tell an access problem
// from a malformed packet.
expected<MLutXmp> MLutXmp::open(const std::string& path, const lut_package::Bytes& key) {
    auto packet = lut_package::read_file(path);
    if (!packet) return make_unexpected(packet.error());
    return from_packet(*packet, key);
}

}  // namespace morvanta
