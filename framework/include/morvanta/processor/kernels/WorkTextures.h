#pragma once
// Descriptions and work sizes of the reduced work textures the optical kernels make per run.
#include <algorithm>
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

// The source's description reduced by `factor` (a basic size over the source's height): at
// most the source's size, also for a factor that is not a number, and at least a texel a side
// for one that is not positive, so that no setting gives an empty or undefined size.
inline TextureDesc reduced_desc(const TextureDesc& source, float factor) {
  if (!(factor <= 1.0f)) factor = 1.0f;
  TextureDesc desc = scaled_desc(source, std::max(factor, 0.0f));
  desc.width = std::max<std::uint64_t>(desc.width, 1);
  desc.height = std::max<std::uint64_t>(desc.height, 1);
  return desc;
}

}  // namespace morvanta::work
