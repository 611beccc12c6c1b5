/*
 * Builds a 3D texture from RGBA float entries, given directly or parsed from cube text. The stream
 * operator runs the parser and passes its data to the vector overload, which checks the length
 * before the pointer overload makes the texture. The loaders return their errors, while the stream
 * operator throws them.
 */
#include "morvanta/gpu/lut/CLutCubeInput.h"

namespace morvanta {

CLutCubeInput::CLutCubeInput(void* command_queue) : TextureInput(command_queue, TextureDesc::rgba32f) {}

Error CLutCubeInput::load_from_data(const float* buffer, std::size_t size) {
    size_ = size;
    if (!buffer || size == 0) return Error(CommonError::memory_error, error_string("3D lut data is missing"));
    try {
        auto texture = TextureHolder::Make(get_impl()->get_command_queue(), clut::desc_3d(size), buffer, false);
        if (!texture) return Error(CommonError::not_supported, error_string("Texture could not be created from the image"));
        get_texture() = std::move(texture);
        return {};
    } catch (...) {
        return exception_error();
    }
}

Error CLutCubeInput::load_from_data(const std::vector<float>& buffer, std::size_t size) {
    // Dividing cannot overflow for a huge size, as a product could: for size 2, 32 floats give 1
    // and pass, 31 give 0.
    if (size != 0 && buffer.size() / 4 / size / size / size == 0) {
        size_ = size;
        return Error(CommonError::memory_error, error_string("3D lut data holds fewer than %zu entries", size * size * size));
    }
    return load_from_data(buffer.data(), size);
}

std::istream& operator>>(std::istream& stream, CLutCubeInput& input) {
    CubeParser parser;
    stream >> parser;
    Error error = input.load_from_data(parser.data, parser.lut_size);
    if (error) throw error;
    return stream;
}

}  // namespace morvanta
