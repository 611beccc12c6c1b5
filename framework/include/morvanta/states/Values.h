#pragma once
// Value types shared by every tool record: sliders with their processing range, the two
// fixed-mapping sliders, the LUT profile reference and a few small pairs.
#include <cereal/cereal.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace morvanta::network {
struct ProfileInfoProtocol;
}

// Blending of the colour head and of the expand tool.
enum MRVT_BlendingMode : std::uint32_t {
  MRVT_BlendingMode_Normal = 0,
  MRVT_BlendingMode_Luma = 1,
};

namespace morvanta::states {

// The system's id hash (the same function as every stored hash).
std::uint64_t hash_id(const std::string& text);

namespace detail {
// Reads a member that older or hand-made documents may lack; true when it was read.
template <class Archive, class T>
bool read_optional(Archive& ar, const char* name, T& value) {
  try {
    ar(cereal::make_nvp(name, value));
    return true;
  } catch (const cereal::Exception&) {
    return false;
  }
}
}  // namespace detail

// A slider value in user units with the processing range it maps onto. Only the user
// value and range are persisted: the processing range is fixed by each record's defaults.
struct Limits {
  float value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;
  float normalized_min = 0.0f;
  float normalized_max = 1.0f;

  float get_normalized_value(bool inverted = false) const;
  float get_value() const { return value; }
  // Tolerant comparison; the tolerance comes from the left operand.
  bool operator==(const Limits& other) const;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("value", value), cereal::make_nvp("min", min), cereal::make_nvp("max", max));
  }
};

// Grain tonal-range slider.
struct Segment {
  float value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;

  float get_value() const;
  float get_effective_value() const;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("value", value), cereal::make_nvp("min", min), cereal::make_nvp("max", max));
  }
};

// Bloom threshold slider.
struct Threshold {
  float upper_value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;

  float get_upper() const;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("upper_value", upper_value), cereal::make_nvp("min", min), cereal::make_nvp("max", max));
  }
};

// A plain {value, min, max} cut point without processing range.
struct Cut {
  float value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;

  template <class Archive>
  void serialize(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("value", value), cereal::make_nvp("min", min), cereal::make_nvp("max", max));
  }
};

// Clipping pair of the expand tool; persisted only.
struct Clipping {
  float low = 0.001f;
  float high = 0.001f;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("low", low), cereal::make_nvp("high", high));
  }
};

// Mask preview shared by bloom, halation and vignette.
struct MaskView {
  bool mode = false;
  float level = 1.0f;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::make_nvp("mode", mode), cereal::make_nvp("level", level));
  }
};

// Reference to a LUT profile file of the user's storage (film, print or camera profile).
// `id_hash` is only as current as the last operation that computed it: copy construction
// and reading keep it, assignment and the setters recompute it.
struct CLutFile {
  std::string id;
  bool is_exist = false;
  bool normalize = true;
  std::uint64_t id_hash = std::numeric_limits<std::uint64_t>::max();
  std::string local_path;
  std::string cache_dir;
  std::string storage_dir;

  CLutFile() = default;
  CLutFile(const CLutFile&) = default;
  CLutFile& operator=(const CLutFile& other);
  ~CLutFile() = default;

  std::string get_id() const { return id; }
  std::string get_cache_dir() const { return cache_dir; }
  std::string get_storage_dir() const { return storage_dir; }
  // The profile file: the local path inside the storage folder. Empty when the local path
  // is empty, absolute or leaves the storage folder; the local path alone when there is no
  // storage folder.
  std::string get_path() const;
  // True when a non-empty local path is refused by `get_path`.
  bool is_path_refused() const;

  void set_cache_dir(const std::string& dir) { cache_dir = dir; }
  void set_storage_dir(const std::string& dir) { storage_dir = dir; }
  void set_id(const std::string& new_id);
  void set(const network::ProfileInfoProtocol& profile);
  void set(const std::string& new_id, const std::string& new_local_path);

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::make_nvp("id", id), cereal::make_nvp("is_exist", is_exist), cereal::make_nvp("normalize", normalize),
       cereal::make_nvp("id_hash", id_hash), cereal::make_nvp("local_path", local_path),
       cereal::make_nvp("cache_dir_path", cache_dir), cereal::make_nvp("storage_dir_path", storage_dir),
       cereal::make_nvp("path_hash", hash_id(local_path)), cereal::make_nvp("cache_dir_hash", hash_id(cache_dir)),
       cereal::make_nvp("storage_dir_hash", hash_id(storage_dir)));
  }

  template <class Archive>
  void load(Archive& ar) {
    ar(cereal::make_nvp("id", id), cereal::make_nvp("is_exist", is_exist), cereal::make_nvp("normalize", normalize),
       cereal::make_nvp("id_hash", id_hash));
    detail::read_optional(ar, "local_path", local_path);
    detail::read_optional(ar, "cache_dir_path", cache_dir);
    detail::read_optional(ar, "storage_dir_path", storage_dir);
  }
};

}  // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Cut, 1)
CEREAL_CLASS_VERSION(morvanta::states::CLutFile, 3)
