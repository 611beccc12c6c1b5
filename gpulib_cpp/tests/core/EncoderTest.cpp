/*
 * Checks how argument values end up in the slots of the CUDA command encoder, and how large a
 * square thread block it picks. The fixture chains a borrowed queue, a command, a function and an
 * encoder; its tests call set() and then look straight into args_, where a slot points to the
 * bytes of one argument or is null. Plain values are copied into storage behind the slot, while
 * textures and buffers put their own address there. Nothing is launched here. The block side cases
 * need no queue, since block_side works from plain numbers.
 */
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/gpu/TextureHolder.h"
#include "platforms/cuda/CommandEncoder.h"
#include "platforms/cuda/Function.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

using morvanta::cuda::CommandEncoder;
namespace math = morvanta::math;

namespace {

class GpuEncoder : public ::testing::Test {
protected:
    // Members are built in the order of their declaration below, and each of the last three uses
    // the one before it. Reordering the declarations would pass on an object that is not
    // constructed yet; destruction runs the other way round, so the queue goes last.
    GpuEncoder()
        : command(queue.get(), false), function(command, "kernel_morvanta_pass", ""),
          encoder(function.get_kernel(), function) {}

    // Copies count values of T out of a slot. The index is checked by at(), but the pointer and
    // the length are not: the slot must be set and hold at least count values of exactly this
    // type.
    template <typename T>
    std::vector<T> slot(std::size_t index, std::size_t count) const {
        std::vector<T> values(count);
        std::memcpy(values.data(), encoder.args_.at(index), count * sizeof(T));
        return values;
    }

    morvanta::test::BorrowedQueue queue;
    morvanta::cuda::Command command;
    morvanta::cuda::Function function;
    CommandEncoder encoder;
};

}  // namespace

TEST_F(GpuEncoder, SlotsGrowWithNullEntries) {
    // Setting index 5 first must create the five slots before it as well, so the size becomes 6.
    encoder.set(1.5f, 5);
    ASSERT_EQ(encoder.args_.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(encoder.args_[i], nullptr);
    EXPECT_NE(encoder.args_[5], nullptr);

    CommandEncoder other(function.get_kernel(), function);
    other.set(7, 0);
    EXPECT_EQ(other.args_.size(), 1u);

    // A negative index is refused and stores nothing.
    EXPECT_THROW(other.set(3, -1), std::out_of_range);
    EXPECT_THROW(other.set(3.0f, -4), std::out_of_range);
    EXPECT_EQ(other.args_.size(), 1u);
}

TEST_F(GpuEncoder, ValuesAreCopiedAtSet) {
    float value = 2.0f;
    encoder.set(value, 2);
    value = 9.0f;
    EXPECT_EQ(slot<float>(2, 1)[0], 2.0f);

    // Replacing a slot keeps the earlier copy alive and points at the new one.
    const void* first = encoder.args_[2];
    encoder.set(4.0f, 2);
    EXPECT_NE(encoder.args_[2], first);
    EXPECT_EQ(*static_cast<const float*>(first), 2.0f);
    EXPECT_EQ(slot<float>(2, 1)[0], 4.0f);

    {
        // The vector is gone at the closing brace, before the slot is read, so an encoder that
        // kept only its address would be caught.
        auto temporary = std::make_unique<math::float3>(std::initializer_list<float>{1, 2, 3});
        encoder.set(*temporary, 3);
    }
    EXPECT_EQ(slot<float>(3, 3), (std::vector<float>{1, 2, 3}));
}

TEST_F(GpuEncoder, ScalarsVectorsAndMatrices) {
    encoder.set(true, 0);
    encoder.set(static_cast<unsigned char>(200), 1);
    encoder.set(static_cast<short>(-2), 2);
    // Larger than the biggest signed 32-bit value, so a detour through int would show.
    encoder.set(static_cast<unsigned int>(4000000000u), 3);
    encoder.set(-7, 4);
    encoder.set(math::float4{0.5f, 0.25f, 0.125f, 2.0f}, 5);
    encoder.set(math::int3{-1, 2, -3}, 6);
    encoder.set(math::uint2{7u, 8u}, 7);
    // Any nonzero component has to arrive as 1, in 32 bits per component: {0, 7, 1} is read back
    // as {0, 1, 1}.
    encoder.set(math::bool3{0u, 7u, 1u}, 8);
    // Each element encodes its place as row + 10 * column. Reading back 0, 1, 2, 10, 11, 12 shows
    // column order without padding between columns; row order would begin 0, 10, 20.
    math::float3x3 m;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m(r, c) = static_cast<float>(r + 10 * c);
    encoder.set(m, 9);
    encoder.set(static_cast<signed char>(-5), 10);
    encoder.set('z', 11);
    encoder.set(static_cast<unsigned short>(65000), 12);
    encoder.set(math::float2{3.0f, 4.0f}, 13);
    encoder.set(math::bool4{1u, 0u, 0u, 5u}, 14);
    encoder.set(math::float4x4(arma::fill::eye), 15);

    // A bool takes a single byte here, unlike the components of a bool vector.
    EXPECT_EQ(slot<unsigned char>(0, 1)[0], 1);
    EXPECT_EQ(slot<unsigned char>(1, 1)[0], 200);
    EXPECT_EQ(slot<short>(2, 1)[0], -2);
    EXPECT_EQ(slot<std::uint32_t>(3, 1)[0], 4000000000u);
    EXPECT_EQ(slot<std::int32_t>(4, 1)[0], -7);
    EXPECT_EQ(slot<float>(5, 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 2.0f}));
    EXPECT_EQ(slot<std::int32_t>(6, 3), (std::vector<std::int32_t>{-1, 2, -3}));
    EXPECT_EQ(slot<std::uint32_t>(7, 2), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(slot<std::uint32_t>(8, 3), (std::vector<std::uint32_t>{0, 1, 1}));
    EXPECT_EQ(slot<float>(9, 9), (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(slot<signed char>(10, 1)[0], -5);
    EXPECT_EQ(slot<char>(11, 1)[0], 'z');
    EXPECT_EQ(slot<unsigned short>(12, 1)[0], 65000);
    EXPECT_EQ(slot<float>(13, 2), (std::vector<float>{3, 4}));
    EXPECT_EQ(slot<std::uint32_t>(14, 4), (std::vector<std::uint32_t>{1, 0, 0, 1}));
    const auto eye = slot<float>(15, 16);
    // In a 4 x 4 matrix the diagonal lies at 0, 5, 10 and 15, the multiples of 5, whichever order
    // is used.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(eye[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(GpuEncoder, FloatVectorsAreReadThroughTheirComponents) {
    math::float2 v{1.0f, 2.0f};
    // Writes through the reference that the component hands out, so set() must fetch the current 6
    // and not the 2 given at construction.
    v.y.reference_getter() = 6.0f;
    encoder.set(v, 0);
    EXPECT_EQ(slot<float>(0, 2), (std::vector<float>{1, 6}));

    v.x = math::assigned_property<float>();  // a component without accessors
    // Calling an empty std::function throws this, so the failure appears at set() and not later at
    // a launch.
    EXPECT_THROW(encoder.set(v, 1), std::bad_function_call);
}

TEST_F(GpuEncoder, TexturesBuffersAndStreamSpaces) {
    morvanta::TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    const auto texture = morvanta::TextureHolder::Make(queue.get(), desc);
    encoder.set(texture, 0);
    // Compares addresses, not contents: the slot refers to the texture's own record.
    EXPECT_EQ(encoder.args_[0], texture->get_memory());

    const auto buffer = morvanta::MemoryHolder::Make(queue.get(), std::size_t{64});
    encoder.set(buffer, 1);
    EXPECT_EQ(encoder.args_[1], buffer->get_pointer());
    // An empty buffer leaves the slot as it was.
    encoder.set(std::shared_ptr<morvanta::MemoryHolder>(), 1);
    EXPECT_EQ(encoder.args_[1], buffer->get_pointer());
    // Index 3 does not exist yet, so an empty buffer still makes the list grow to four slots, with
    // null in the new one.
    encoder.set(std::shared_ptr<morvanta::MemoryHolder>(), 3);
    EXPECT_EQ(encoder.args_.size(), 4u);
    EXPECT_EQ(encoder.args_[3], nullptr);

    morvanta::StreamSpace space;
    space.type = morvanta::MRVT_StreamSpace_Type_Camera;
    space.transform_lut.forward.size = 65;
    encoder.set(space, 2);
    unsigned char block[CommandEncoder::stream_space_block_size];
    // Builds the expected bytes with the encoder's own conversion. The comparison covers the whole
    // block, so a byte left unwritten by the conversion would make it unreliable.
    CommandEncoder::stream_space_block(space, block);
    EXPECT_EQ(std::memcmp(encoder.args_[2], block, sizeof(block)), 0);

    // A missing texture empties its slot, which the launch then refuses.
    encoder.set(std::shared_ptr<morvanta::TextureHolder>(), 0);
    EXPECT_EQ(encoder.args_[0], nullptr);
}

// The square block of the launch shape stays within what the kernel and the device can run:
// c x c threads at most the smaller thread limit (0 is unknown), c at most the block's largest
// dimensions.
TEST(GpuEncoderShape, BlockSideIsBoundByTheKernelAndTheDevice) {
    const std::array<int, 3> dims{1024, 1024, 64};
    // Inputs come first and the expected side last: the device's resident block figure, the thread
    // limits of kernel and device, and the largest block dimensions.
    struct Case {
        std::size_t resident, kernel, device;
        std::array<int, 3> dims;
        std::size_t side;
    };
    // The limit is inclusive, since 32 x 32 is exactly 1024. A resident figure of 0 still gives a
    // side of 1, so the block is never empty and can divide the work size.
    const Case cases[] = {
        {16, 1024, 1024, dims, 16},         // the rule as it stands
        {32, 1024, 1024, dims, 32},         // 1024 threads fit
        {32, 896, 1024, dims, 29},          // 71 registers on sm_75: 29 x 29 = 841 <= 896 < 900
        {32, 0, 512, dims, 22},             // the device's limit alone: 484 <= 512 < 529
        {32, 1024, 1024, {16, 1024, 64}, 16},  // the block's width
        {24, 0, 0, dims, 24},               // no known limit
        {0, 1024, 1024, dims, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandEncoder::block_side(c.resident, c.kernel, c.device, c.dims), c.side)
            << c.resident << " " << c.kernel << " " << c.device;
}

TEST_F(GpuEncoder, KernelThreadLimitIsTheDriversAnswer) {
    int max_threads = 0;
    // Asks the driver directly, as an independent source for the value that the function reports.
    // The comparison would be meaningless if this call failed, hence the assertion.
    ASSERT_EQ(cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK,
                                 function.get_kernel()),
              CUDA_SUCCESS);
    EXPECT_EQ(function.get_kernel_max_threads(), static_cast<std::size_t>(max_threads));
    // Zero stands for an unknown limit in the block rule, so two equal zeros must not pass.
    EXPECT_GT(max_threads, 0);
}
