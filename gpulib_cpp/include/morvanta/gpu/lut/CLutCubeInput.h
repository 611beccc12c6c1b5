#pragma once
// 3D LUTs from the Cube text format (3D tables with an optional title and a 0..1 domain) or
// from RGBA float data, held as N x N x N textures.

#include <cstddef>
#include <istream>
#include <vector>

#include "morvanta/gpu/lut/CLut.h"
#include "morvanta/gpu/lut/CubeParser.h"

namespace morvanta {

class CLutCubeInput : public CLut, public TextureInput {
public:
    explicit CLutCubeInput(void* command_queue);

    std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_3d; }

    // N^3 entries of four floats into a three-dimensional N x N x N texture (also for N = 1).
    // The size is set first; a failed load keeps the texture held so far.
    Error load_from_data(const float* buffer, std::size_t size) override;
    Error load_from_data(const std::vector<float>& buffer, std::size_t size) override;
    using TextureInput::load_from_data;

private:
    std::size_t size_ = 0;
};

// Reads a Cube text and loads it; parse and load failures are thrown as morvanta::Error.
std::istream& operator>>(std::istream& stream, CLutCubeInput& input);

}  // namespace morvanta
