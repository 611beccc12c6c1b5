// The parameter lists of the kernels in the module, as the host sets them.
#include "Support.h"

#include <cuda.h>

using namespace morvanta;
using namespace morvanta::test;

namespace {

constexpr std::size_t T = 96;  // a 2D texture record
constexpr std::size_t P = 8;   // a device buffer's address
constexpr std::size_t I = 4;   // int, float or unsigned
constexpr std::size_t B = 1;   // bool
constexpr std::size_t V = 8;   // int2 or float2

std::vector<std::size_t> parameter_sizes(CUmodule module, const std::string& name) {
    CUfunction function = nullptr;
    EXPECT_EQ(cuModuleGetFunction(&function, module, name.c_str()), CUDA_SUCCESS) << name;
    std::vector<std::size_t> sizes;
    if (!function) return sizes;
    for (std::size_t i = 0;; ++i) {
        std::size_t offset = 0, size = 0;
        if (cuFuncGetParamInfo(function, i, &offset, &size) != CUDA_SUCCESS) break;
        sizes.push_back(size);
    }
    return sizes;
}

}  // namespace

TEST(KernelArguments, ModuleSignaturesMatchTheHostArgumentLists) {
    // What the host classes set, index by index (see each class's setup or launch block).
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> lists{
        {"kernel_morvanta_pass", {T, T}},
        {"kernel_bilinear", {T, T}},
        {"kernel_bicubic", {T, T}},
        {"kernel_smooth_bicubic", {T, T}},
        {"kernel_box_average", {T, T}},
        {"kernel_blend", {T, T, T, B, I, I, I, T}},
        {"kernel_overlay_image", {T, T, T, I, B, B, V}},
        {"kernel_dilate", {T, T, I, V}},
        {"kernel_erode", {T, T, I, V}},
        {"kernel_crop", {T, T, I, I}},
        {"kernel_flip", {T, T, B, B}},
        {"kernel_rotate90", {T, T, I}},
        {"kernel_convolve_horizontal", {P, P, I, I, P, I, I, I}},
        {"kernel_convolve_vertical", {P, P, I, I, P, I, I, I}},
        {"image_to_one_channel", {T, P, I, I, I, I, I, I, I, I}},
        {"one_channel_to_image", {T, T, P, I, I, I, I, I, I, I, I}},
    };
    CUcontext context = nullptr;
    ASSERT_EQ(cuStreamGetCtx(static_cast<CUstream>(queue()), &context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
    const std::string path = std::string(std::getenv("MORVANTA_INSTALLATION_PATH")) +
                             "/Contents/Resources/default.fatbin";
    CUmodule module = nullptr;
    ASSERT_EQ(cuModuleLoad(&module, path.c_str()), CUDA_SUCCESS) << path;
    for (const auto& [name, sizes] : lists) EXPECT_EQ(parameter_sizes(module, name), sizes) << name;
    cuModuleUnload(module);
    cuCtxPopCurrent(&context);
}
