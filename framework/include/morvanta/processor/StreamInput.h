#pragma once
// The list of input stream (colour) spaces offered as the source space of the image, with one
// default entry that answers every lookup that finds nothing.
#include <morvanta/gpu/StreamSpace.h>

#include <cstddef>
#include <string>
#include <vector>

namespace morvanta::processor {

class StreamInput {
 public:
  StreamInput() = default;
  virtual ~StreamInput() = default;

  // The entry at index; the default entry for -1 (as size_t) or an index past the end.
  virtual const _MRVT_StreamSpace_& get_source_by_index(std::size_t index) const;
  // Index of the first entry with exactly this id, or -1.
  virtual long get_source_index_by_id(const std::string& id) const;
  // Index of the first entry with exactly this name, or -1.
  virtual long get_source_index_by_name(const std::string& name) const;

  const _MRVT_StreamSpace_& get_default() const { return default_; }
  void set_default(const _MRVT_StreamSpace_& space) { default_ = space; }
  std::size_t sources_size() const { return sources_.size(); }
  // Appends a copy unless an entry with the same id exists (then false).
  bool add(const _MRVT_StreamSpace_& space);
  const std::vector<_MRVT_StreamSpace_>& get_source() const { return sources_; }

 private:
  _MRVT_StreamSpace_ default_;
  std::vector<_MRVT_StreamSpace_> sources_;
};

namespace video {

// The built-in input spaces for the host kind and the capabilities set in Defaults; build it
// after the plug-in was loaded.
class StreamInputPlugin : public StreamInput {
 public:
  StreamInputPlugin();
};

}  // namespace video

}  // namespace morvanta::processor
