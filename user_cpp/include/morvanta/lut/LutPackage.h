#pragma once
// LUT packages: ".clut" (one camera profile LUT) and ".mlut" (the LUTs of a film or print stock).
//
// A package is a UTF-8 XMP packet (an x:xmpmeta document as Exiv2's XMP parser reads it) whose
// properties live in the namespace "http://ns.morvanta.com/lut-package/1.0/" (prefix "mvlut"):
//
//   mvlut:format   "clut" or "mlut": the kind of package; it must match the reader used.
//   mvlut:version  "1".
//   mvlut:luts     an ordered array (rdf:Seq) of LUT entries. Each entry is the base64 text
//                  (RFC 4648 alphabet, line breaks allowed) of the LUT image enciphered with
//                  Blowfish in CBC mode from a zero IV with the pad of the cipher, by a fresh
//                  cipher object keyed with the package key (Defaults::key). The plaintext is
//                  an encoded image file (PNG, TIFF or OpenEXR) of a square 2D LUT.
//   mvlut:lengths  an ordered array (rdf:Seq) with one decimal byte count per entry of
//                  mvlut:luts: the length of that entry's plaintext image file.
//
// A camera package holds at most one entry, a film package at most max_film_luts entries, in the
// order the film kernels bind them. Readers are defensive: the packet, each entry's text and each
// image are bounded in size; the lengths must match the deciphered data; the images must start
// with a PNG, TIFF or OpenEXR signature. Every failure is an Error: 605 when the file cannot be
// read, 300 for an empty key or an image of another format, 604 for anything malformed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "morvanta/Error.h"
#include "morvanta/Expected.h"

namespace morvanta {

namespace lut_package {

inline constexpr const char* xmp_namespace = "http://ns.morvanta.com/lut-package/1.0/";
inline constexpr const char* xmp_prefix = "mvlut";
inline constexpr const char* format_camera = "clut";
inline constexpr const char* format_film = "mlut";
inline constexpr const char* format_version = "1";

inline constexpr std::size_t max_packet_bytes = 256u << 20;  // a whole package
inline constexpr std::size_t max_image_bytes = 96u << 20;    // one deciphered LUT image
inline constexpr std::size_t max_film_luts = 16;

using Bytes = std::vector<std::uint8_t>;

// True when the bytes start with the signature of a PNG, TIFF or OpenEXR file.
bool is_supported_image(const Bytes& image);

// The package text of the given kind ("clut" or "mlut") holding the images in order.
// Fails with 300 for an empty key and 604 for an image the readers would refuse.
expected<std::string> write(const std::string& format, const std::vector<Bytes>& images, const Bytes& key);
// The same, written to a file. 605 when the file cannot be written.
Error write_file(const std::string& path, const std::string& format, const std::vector<Bytes>& images,
                 const Bytes& key);

// The deciphered images of a package text of the given kind, in order.
expected<std::vector<Bytes>> read(const std::string& packet, const std::string& format, const Bytes& key);
// The whole file, bounded by max_packet_bytes. 605 when it cannot be opened or read.
expected<std::string> read_file(const std::string& path);

}  // namespace lut_package

// An opened camera LUT package (".clut").
class CameraLutXmp {
public:
    static expected<CameraLutXmp> open(const std::string& path, const lut_package::Bytes& key);
    static expected<CameraLutXmp> from_packet(const std::string& packet, const lut_package::Bytes& key);

    // The package's one LUT image (encoded image file); empty when it holds none.
    const std::vector<std::uint8_t>& get_cluts() const { return clut_; }

private:
    std::vector<std::uint8_t> clut_;
};

// An opened film or print LUT package (".mlut").
class MLutXmp {
public:
    static expected<MLutXmp> open(const std::string& path, const lut_package::Bytes& key);
    static expected<MLutXmp> from_packet(const std::string& packet, const lut_package::Bytes& key);

    // The package's LUT images (encoded image files) in the order of its LUT list.
    const std::vector<std::vector<std::uint8_t>>& get_cluts() const { return cluts_; }

private:
    std::vector<std::vector<std::uint8_t>> cluts_;
};

}  // namespace morvanta
