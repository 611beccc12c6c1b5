#pragma once
// Descriptions and work sizes of the reduced work textures the optical kernels make per run.
#include <cstdint>
#include <memory>

#include "morvanta/gpu/CommandEncoder.h"
#include "morvanta/gpu/TextureHolder.h"

namespace morvanta::work {

// The work size of a launch writing `t`; all 0 without a texture.
inline CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& t) {
  if (!t) return {0, 0, 0};
  return {t->get_width(), t->get_height(), t->get_depth()};
}

// The working description of a kernel without a source: nothing to make.
inline TextureDesc empty_desc() {
  TextureDesc d;
  d.width = 0;
  d.height = 0;
  d.depth = 1;
  d.channels = 4;
  d.pixel_format = TextureDesc::rgba32f;
  d.type = TextureDesc::type_2d;
  d.mem_flags = 1;
  return d;
}

// The source's description scaled by `factor` (sizes truncated), without its label.
inline TextureDesc scaled_desc(TextureDesc desc, float factor) {
  desc.width = static_cast<std::uint64_t>(static_cast<float>(desc.width) * factor);
  desc.height = static_cast<std::uint64_t>(static_cast<float>(desc.height) * factor);
  desc.label.clear();
  return desc;
}

}  // namespace morvanta::work
