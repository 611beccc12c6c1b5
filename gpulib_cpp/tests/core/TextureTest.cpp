/*
 * Takes textures through creation, upload, download and destruction in their formats and
 * dimensions, and checks the records underneath. TextureHolder::Make builds a record from a
 * description, with optional data from host or device memory, or wraps a record made elsewhere.
 * Failed creation throws a memory exception, while failed copies return error values. Tests borrow
 * a queue first and often check afterwards that no context stays current or that device counters
 * are back where they were. Some read a record's raw bytes and so depend on its memory layout.
 */
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/gpu/TextureHolder.h"
#include "morvanta/gpu/kernels/cuda/texture2d.h"
#include "morvanta/gpu/kernels/cuda/texture3d.h"
#include "morvanta/cuda_cpu/testing.h"
#include "platforms/cuda/Context.h"
#include "platforms/cuda/Half.h"
#include "TestSupport.h"

#include <cuda.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using morvanta::TextureDesc;
using morvanta::TextureHolder;

namespace {

// Channels and flags are fixed, so a test varies only size, format and type. Callers pass 1 for a
// dimension the type does not use.
TextureDesc make_desc(std::size_t w, std::size_t h, std::size_t d, TextureDesc::PixelFormat format,
                      TextureDesc::Type type) {
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.depth = d;
    desc.channels = 4;
    desc.pixel_format = format;
    desc.type = type;
    desc.mem_flags = 1;
    return desc;
}

// Host bytes of a texture of that format: w x h x d texels of `texel` bytes each.
std::vector<unsigned char> pattern(std::size_t bytes_count) {
    std::vector<unsigned char> data(bytes_count);
    // The values run 3, 10, 17 and so on. As 7 is odd, they repeat only after 256 bytes, so a
    // shifted texel or row does not go unnoticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    return data;
}

// Floats a half texture keeps exactly.
std::vector<float> half_exact(std::size_t count) {
    std::vector<float> data(count);
    // Gives steps of a quarter from -4 to 11.75, repeating after 64 values. These need few
    // significant bits, so a half holds them without rounding.
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<float>(i % 64) * 0.25f - 4.0f;
    return data;
}

CUcontext current_context() {
    CUcontext context = nullptr;
    cuCtxGetCurrent(&context);
    return context;
}

}  // namespace

TEST(GpuTexture, LengthsByFormat) {
    morvanta::test::BorrowedQueue queue;
    struct Case {
        TextureDesc::PixelFormat format;
        TextureDesc::Type type;
        std::size_t length;
    };
    // The frame has 1920 * 1080 = 2073600 texels. At 16 bytes each that is 33177600, at 8 bytes
    // 16588800 and at 4 bytes 8294400.
    const Case cases[] = {
        {TextureDesc::rgba32f, TextureDesc::type_2d, 33177600},
        {TextureDesc::rgba16f, TextureDesc::type_2d, 16588800},
        {TextureDesc::rgba8u, TextureDesc::type_2d, 8294400},
        {TextureDesc::rgba16u, TextureDesc::type_2d, 16588800},
        {TextureDesc::rgba32u, TextureDesc::type_2d, 33177600},
    };
    for (const Case& c : cases) {
        const auto texture = TextureHolder::Make(queue.get(), make_desc(1920, 1080, 1, c.format, c.type));
        EXPECT_EQ(texture->get_length(), c.length) << c.format;
        EXPECT_EQ(texture->get_pixel_format(), c.format);
        EXPECT_EQ(texture->get_width(), 1920u);
        EXPECT_EQ(texture->get_height(), 1080u);
        EXPECT_EQ(texture->get_depth(), 1u);
        EXPECT_EQ(texture->get_channels(), 4u);
        EXPECT_EQ(texture->get_type(), TextureDesc::type_2d);
    }
    // A 1D half texture is a float texture.
    const auto line = TextureHolder::Make(queue.get(), make_desc(256, 1, 1, TextureDesc::rgba16f,
                                                                 TextureDesc::type_1d));
    // Storage is 16 bytes per texel instead of the 8 of a 2D half texture, yet the holder still
    // reports the format that was asked for.
    EXPECT_EQ(line->get_length(), 256u * 16);
    EXPECT_EQ(line->get_pixel_format(), TextureDesc::rgba16f);
    EXPECT_FALSE(line->get_memory()->is_half());
}

TEST(GpuTexture, RoundTripsEveryFormatAndDimension) {
    morvanta::test::BorrowedQueue queue;
    struct Case {
        TextureDesc::PixelFormat format;
        TextureDesc::Type type;
        std::size_t w, h, d;
        // Four channels times the component size: 4 bytes for 8-bit, 8 for 16-bit and 16 for
        // 32-bit components. Half formats are absent because they exchange floats, not their
        // stored bytes.
        std::size_t texel_bytes;
    };
    const Case cases[] = {
        {TextureDesc::rgba32f, TextureDesc::type_1d, 13, 1, 1, 16},
        {TextureDesc::rgba32f, TextureDesc::type_2d, 13, 7, 1, 16},
        {TextureDesc::rgba32f, TextureDesc::type_3d, 5, 4, 3, 16},
        {TextureDesc::rgba8u, TextureDesc::type_2d, 13, 7, 1, 4},
        {TextureDesc::rgba8u, TextureDesc::type_3d, 5, 4, 3, 4},
        {TextureDesc::rgba16u, TextureDesc::type_1d, 9, 1, 1, 8},
        {TextureDesc::rgba16u, TextureDesc::type_2d, 13, 7, 1, 8},
        {TextureDesc::rgba32u, TextureDesc::type_2d, 13, 7, 1, 16},
        {TextureDesc::rgba32u, TextureDesc::type_3d, 5, 4, 3, 16},
    };
    for (const Case& c : cases) {
        const auto data = pattern(c.w * c.h * c.d * c.texel_bytes);
        // Make takes its source as const float* whatever the format, so integer texels are passed
        // through a cast and the description decides how the bytes are read.
        const auto texture = TextureHolder::Make(queue.get(), make_desc(c.w, c.h, c.d, c.format, c.type),
                                                 reinterpret_cast<const float*>(data.data()));
        ASSERT_EQ(texture->get_length(), data.size());
        std::vector<unsigned char> out(data.size());
        ASSERT_FALSE(texture->get_contents(out.data(), out.size()));
        EXPECT_EQ(out, data) << c.format << " type " << c.type;

        // Through device memory and back into a texture filled from device memory.
        const auto buffer = morvanta::MemoryHolder::Make(queue.get(), data.size());
        ASSERT_FALSE(texture->copy_to_device(buffer->get_memory()));
        // The last argument marks the source as device memory; without it the pointer would be
        // taken for host data.
        const auto again = TextureHolder::Make(queue.get(), texture->get_desc(),
                                               static_cast<const float*>(buffer->get_memory()), true);
        // Cleared so that bytes left from the first download cannot make the second comparison
        // pass.
        out.assign(out.size(), 0);
        ASSERT_FALSE(again->get_contents(out.data(), out.size()));
        EXPECT_EQ(out, data) << c.format << " type " << c.type << " through device memory";
    }
    EXPECT_EQ(current_context(), nullptr);
}

TEST(GpuTexture, HalfTexturesExchangeFourFloatsPerTexel) {
    morvanta::test::BorrowedQueue queue;
    for (const auto type : {TextureDesc::type_2d, TextureDesc::type_3d}) {
        const std::size_t w = 6, h = 5, d = type == TextureDesc::type_3d ? 3 : 1;
        auto data = half_exact(w * h * d * 4);
        data[1] = 0.1f;  // not exact: stored rounded to the nearest half
        const auto texture = TextureHolder::Make(queue.get(), make_desc(w, h, d, TextureDesc::rgba16f, type),
                                                 data.data());
        // The length counts the stored halves, 8 bytes per texel, while copies in and out use 16.
        // For the flat case that is 30 * 8 = 240 bytes stored and 480 exchanged.
        EXPECT_EQ(texture->get_length(), w * h * d * 8);
        EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba16f);

        std::vector<float> out;
        ASSERT_FALSE(texture->get_contents(out));
        ASSERT_EQ(out.size(), data.size());
        // Near 0.1 the halves lie 2^-14 apart. 0.1 * 16384 = 1638.4 rounds to 1638, and 1638 /
        // 16384 is the value expected here.
        EXPECT_EQ(out[1], 0.0999755859375f);
        // The rounded element is set to zero on both sides, so all the other values can be
        // compared exactly.
        out[1] = data[1] = 0.0f;
        EXPECT_EQ(out, data);

        // The length check covers the four-float layout.
        std::vector<float> shorter(data.size() - 1, -1.0f);
        // In the flat case the target has 119 floats, or 476 bytes. That is more than the 240
        // stored but less than the 480 to be written, so a check against get_length() alone would
        // let the copy run past the end.
        const auto refused = texture->get_contents(shorter.data(), shorter.size() * sizeof(float));
        EXPECT_EQ(refused.value(), 603);
        EXPECT_EQ(shorter, std::vector<float>(data.size() - 1, -1.0f));

        // Sized for four floats per texel; a buffer of get_length() bytes would hold only half of
        // what copy_to_device writes.
        const auto buffer = morvanta::MemoryHolder::Make(queue.get(), data.size() * sizeof(float));
        ASSERT_FALSE(texture->copy_to_device(buffer->get_memory()));
        std::vector<std::uint8_t> device_bytes;
        ASSERT_FALSE(buffer->get_contents(device_bytes));
        std::vector<float> device_floats(data.size());
        std::memcpy(device_floats.data(), device_bytes.data(), device_bytes.size());
        device_floats[1] = 0.0f;
        EXPECT_EQ(device_floats, data);

        // Filled from device memory of four floats per texel.
        const auto from_device = TextureHolder::Make(queue.get(), texture->get_desc(),
                                                     static_cast<const float*>(buffer->get_memory()), true);
        ASSERT_FALSE(from_device->get_contents(out));
        out[1] = 0.0f;
        EXPECT_EQ(out, data);
    }
}

TEST(GpuTexture, HalfRecordsAndTheirStorage) {
    morvanta::test::BorrowedQueue queue;
    const auto flat = TextureHolder::Make(queue.get(), make_desc(4, 4, 1, TextureDesc::rgba16f, TextureDesc::type_2d));
    const auto volume = TextureHolder::Make(queue.get(), make_desc(4, 4, 4, TextureDesc::rgba16f, TextureDesc::type_3d));
    EXPECT_TRUE(flat->get_memory()->is_half());
    // The 3D half record answers with the base's false; its half byte still holds 1.
    auto* record3 = const_cast<morvanta::nvcc::texture*>(volume->get_memory());
    EXPECT_FALSE(record3->is_half());
    EXPECT_EQ(record3->get_pixel_format(), TextureDesc::rgba16f);
    // Reads the record by raw offset, here byte 49 and below the 64-bit word at byte 56. Adding or
    // reordering fields ahead of these moves them and breaks the checks.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(record3)[49], 1);
    EXPECT_EQ(reinterpret_cast<const std::uint64_t*>(record3)[7], 16u);  // texel_size

    // The downcast is valid only because a 2D rgba16f description makes exactly this record type.
    // Its texel size is that of the exchanged float4, 16 bytes, not that of the stored halves.
    const auto* record2 = static_cast<const morvanta::nvcc::texture2d<float4, true>*>(flat->get_memory());
    EXPECT_EQ(record2->texel_size, 16u);
    EXPECT_EQ(record2->width_, 4u);
    EXPECT_TRUE(record2->normalized_coords);
    EXPECT_NE(record2->texture_normalized_, 0u);
    EXPECT_NE(record2->surface_, 0u);

    // The conversion itself, both ways, around the edges of the half range.
    using morvanta::cuda::float_to_half;
    using morvanta::cuda::half_to_float;
    EXPECT_EQ(float_to_half(1.0f), 0x3c00);
    EXPECT_EQ(float_to_half(-2.0f), 0xc000);
    // 65504 is the largest finite half. The larger 1e6 below becomes infinity, 0x7c00, and
    // 5.9604645e-8 is 2^-24, the smallest subnormal.
    EXPECT_EQ(float_to_half(65504.0f), 0x7bff);
    EXPECT_EQ(float_to_half(1e6f), 0x7c00);
    EXPECT_EQ(float_to_half(5.9604645e-8f), 0x0001);
    // 1 + 2^-11 lies midway between 0x3c00 and 0x3c01, and the even one is 0x3c00.
    EXPECT_EQ(float_to_half(1.0f + 1.0f / 2048.0f), 0x3c00);  // a tie rounds to even
    EXPECT_EQ(half_to_float(0x0001), 5.9604645e-8f);
    EXPECT_EQ(half_to_float(0x7bff), 65504.0f);
    EXPECT_EQ(half_to_float(0xbc00), -1.0f);
}

TEST(GpuTexture, CopyFailuresAreErrorValues) {
    morvanta::test::BorrowedQueue queue;
    const auto texture = TextureHolder::Make(queue.get(), make_desc(8, 8, 1, TextureDesc::rgba32f, TextureDesc::type_2d));
    // The texture takes 8 * 8 * 16 = 1024 bytes, so this target is one short. The fill value shows
    // afterwards that the refused copy wrote nothing.
    std::vector<unsigned char> shorter(texture->get_length() - 1, 0xab);
    const auto refused = texture->get_contents(shorter.data(), shorter.size());
    EXPECT_EQ(refused.value(), 603);
    EXPECT_EQ(refused.message(), "Texture length greater then buffer length");
    EXPECT_EQ(shorter, std::vector<unsigned char>(texture->get_length() - 1, 0xab));

    const auto no_target = texture->copy_to_device(nullptr);
    EXPECT_EQ(no_target.value(), 603);
    EXPECT_EQ(no_target.message(), "Target buffer undefined");

    std::vector<float> whole;
    // The vector form sizes its target itself, so it needs no length from the caller: 1024 bytes
    // come back as 256 floats.
    ASSERT_FALSE(texture->get_contents(whole));
    EXPECT_EQ(whole.size(), texture->get_length() / 4);
}

TEST(GpuTexture, WrappedRecordsStayTheirOwners) {
    morvanta::test::BorrowedQueue queue;
    const morvanta::cuda::Context context(queue.get());
    // Building a record directly needs the queue's context to be current, which
    // TextureHolder::Make otherwise sees to. Each push needs its pop, or the context would stay
    // current after the test.
    context.push();
    auto* record = new morvanta::nvcc::texture2d<uchar4>(6, 3, true);
    record->set_label("chart");
    context.pop();
    {
        // No description is passed in this form; the holder fills one from the record, including
        // the label set above.
        const auto wrapped = TextureHolder::Make(queue.get(), record);
        const auto desc = wrapped->get_desc();
        EXPECT_EQ(desc.width, 6u);
        EXPECT_EQ(desc.height, 3u);
        EXPECT_EQ(desc.depth, 1u);
        EXPECT_EQ(desc.channels, 4u);
        EXPECT_EQ(desc.pixel_format, TextureDesc::rgba8u);
        EXPECT_EQ(desc.type, TextureDesc::type_2d);
        EXPECT_EQ(desc.mem_flags, 1);
        EXPECT_EQ(desc.label, "chart");
        EXPECT_EQ(wrapped->get_memory(), record);
        EXPECT_EQ(wrapped->get_length(), 6u * 3 * 4);
    }
    // The holder is gone but the record still has its contents, because wrapping takes no
    // ownership. The test has to delete the record itself, again with the context current.
    EXPECT_NE(record->get_contents(), nullptr);
    context.push();
    delete record;
    context.pop();

    // The cast selects the overload that wraps a record; a bare nullptr would not name its type.
    EXPECT_THROW(TextureHolder::Make(queue.get(), static_cast<morvanta::nvcc::texture*>(nullptr)),
                 morvanta::texture::memory_exception);
}

TEST(GpuTexture, UnknownTypeIsMadeAsTwoDimensional) {
    morvanta::test::BorrowedQueue queue;
    const auto texture = TextureHolder::Make(
        queue.get(), make_desc(5, 4, 1, TextureDesc::rgba32f, static_cast<TextureDesc::Type>(9)));
    // The holder keeps the type it was given, 9, while the record underneath answers as
    // two-dimensional. Code that needs the real shape cannot go by the holder's type here.
    EXPECT_EQ(texture->get_type(), static_cast<TextureDesc::Type>(9));
    EXPECT_EQ(const_cast<morvanta::nvcc::texture*>(texture->get_memory())->get_type(),
              TextureDesc::type_2d);
    EXPECT_EQ(texture->get_memory()->get_height(), 4u);
}

TEST(GpuTexture, FailedCreationIsAMemoryExceptionWithThreeLogLines) {
    morvanta::test::BorrowedQueue queue;
    const auto arrays = morvanta::cuda_cpu::testing::counters().arrays;
    try {
        // 20000 * 20000 texels of 16 bytes make 6400000000 bytes, which the allocation is expected
        // to refuse.
        TextureHolder::Make(queue.get(), make_desc(20000, 20000, 1, TextureDesc::rgba32f, TextureDesc::type_2d));
        FAIL() << "a 6.4 GB texture was made";
    } catch (const morvanta::texture::memory_exception& e) {
        const std::string message = e.what();
        // Calling rfind with position 0 can match only at the start, so this is a prefix test. The
        // prefix includes the source position of the failing check, and moving that check changes
        // the text.
        EXPECT_EQ(message.rfind("GPU runtime error: Morvanta error: texture: 20000x20000 type: 0 CUDA error at "
                                "include/morvanta/gpu/kernels/cuda/texture2d:69 2(cudaErrorMemoryAllocation)",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find("Morvanta CPU Device has total dedicated memory "), std::string::npos);
        // The memory figures differ from run to run, so the fixed words around them are looked for
        // separately.
        EXPECT_NE(message.find(" MB is free. \r\nPlease lower Project resolution, turn on Proxy Mode or "
                               "upgrade your hardware"),
                  std::string::npos);
    }
    EXPECT_EQ(current_context(), nullptr);
    // The failed creation must leave the array count as it was before the call.
    EXPECT_EQ(morvanta::cuda_cpu::testing::counters().arrays, arrays);

    // The text is empty when MORVANTA_LOGFILE is not set, and the checks below then fail.
    const std::string log = morvanta::test::log_file_contents();
    // Takes the last match, because the log may hold lines from earlier failures. Each later
    // search starts at the previous match, which also proves the order. If one line is missing,
    // the search after it starts at npos and fails too.
    const auto first = log.rfind("CUDA make_texture error: Morvanta error: texture: 20000x20000");
    const auto second = log.find("CUDA make_texture error desc: GPU runtime error: ", first);
    const auto third = log.find("TextureHolder::Make: memory error: GPU runtime error: ", second);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos);
    EXPECT_NE(third, std::string::npos);
}

TEST(GpuTexture, EmptyDimensionsAreRefusedBeforeAnyCall) {
    morvanta::test::BorrowedQueue queue;
    const auto arrays = morvanta::cuda_cpu::testing::counters().arrays;
    // Each description has a zero in one dimension that its type uses: width or height for 2D,
    // depth for 3D and width for 1D.
    for (const auto& desc : {make_desc(0, 4, 1, TextureDesc::rgba32f, TextureDesc::type_2d),
                             make_desc(4, 0, 1, TextureDesc::rgba32f, TextureDesc::type_2d),
                             make_desc(4, 4, 0, TextureDesc::rgba32f, TextureDesc::type_3d),
                             make_desc(0, 1, 1, TextureDesc::rgba8u, TextureDesc::type_1d)}) {
        EXPECT_THROW(TextureHolder::Make(queue.get(), desc), morvanta::texture::memory_exception);
    }
    // An unchanged array count shows that the sizes are refused before any array is created.
    EXPECT_EQ(morvanta::cuda_cpu::testing::counters().arrays, arrays);
    EXPECT_EQ(current_context(), nullptr);
}

TEST(GpuTexture, SamplingConfigurationOfEachRecord) {
    morvanta::test::BorrowedQueue queue;
    struct Case {
        TextureDesc::PixelFormat format;
        TextureDesc::Type type;
        cudaTextureFilterMode filter;
        // The count of leading dimensions expected to mirror; the remaining ones are expected to
        // wrap.
        int used_dimensions;
    };
    // Integer and half texels cannot be filtered linearly; 1D records sample by point.
    const Case cases[] = {
        {TextureDesc::rgba32f, TextureDesc::type_1d, cudaFilterModePoint, 1},
        {TextureDesc::rgba32f, TextureDesc::type_2d, cudaFilterModeLinear, 2},
        {TextureDesc::rgba32f, TextureDesc::type_3d, cudaFilterModeLinear, 3},
        {TextureDesc::rgba16f, TextureDesc::type_2d, cudaFilterModePoint, 2},
        {TextureDesc::rgba16f, TextureDesc::type_3d, cudaFilterModePoint, 3},
        {TextureDesc::rgba8u, TextureDesc::type_2d, cudaFilterModePoint, 2},
        {TextureDesc::rgba16u, TextureDesc::type_3d, cudaFilterModePoint, 3},
        {TextureDesc::rgba32u, TextureDesc::type_2d, cudaFilterModePoint, 2},
        {TextureDesc::rgba8u, TextureDesc::type_1d, cudaFilterModePoint, 1},
    };
    for (const Case& c : cases) {
        // Dimensions beyond the record's type are set to 1, the others to 4.
        const std::size_t h = c.type == TextureDesc::type_1d ? 1 : 4;
        const std::size_t d = c.type == TextureDesc::type_3d ? 4 : 1;
        const auto texture = TextureHolder::Make(queue.get(), make_desc(4, h, d, c.format, c.type));
        // The texture object sits right after the dispatch slot in every record.
        cudaTextureObject_t object = 0;
        // Skips the 8 bytes of the virtual table pointer and copies the handle out. This holds
        // only while the texture object stays the first field of every record.
        std::memcpy(&object, reinterpret_cast<const unsigned char*>(texture->get_memory()) + 8,
                    sizeof(object));
        cudaTextureDesc sampling{};
        // Asks the runtime for the settings the object was created with, so the test sees what
        // sampling uses and not what the record says about itself.
        ASSERT_EQ(cudaGetTextureObjectTextureDesc(&sampling, object), cudaSuccess);
        EXPECT_EQ(sampling.filterMode, c.filter) << c.format << " type " << c.type;
        // Integer texels are read as integers, not scaled to the range 0 to 1.
        EXPECT_EQ(sampling.readMode, cudaReadModeElementType);
        // CUDA supports the mirror address mode only with normalized coordinates, so the two
        // settings belong together.
        EXPECT_EQ(sampling.normalizedCoords, 1);
        // For a 2D record, dimensions 0 and 1 must mirror and dimension 2 must wrap.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sampling.addressMode[i],
                      i < c.used_dimensions ? cudaAddressModeMirror : cudaAddressModeWrap)
                << c.format << " type " << c.type << " dimension " << i;
    }
}

TEST(GpuTexture, FailedUploadLeavesNoTextureBehind) {
    morvanta::test::BorrowedQueue queue;
    // Taken before a texture exists, so it is the level that each failed creation has to return
    // to.
    const auto used = morvanta::cuda_cpu::testing::device_memory_used(0);
    // 64 floats cover the larger case, 4 * 2 * 2 texels of four channels. The upload therefore
    // fails because of the kind of pointer, not because the source is short.
    std::vector<float> host(16 * 4, 1.0f);
    struct Case {
        TextureDesc::Type type;
        const char* check;
    };
    // The 2D and 3D uploads fail at different checks, named by file and position. The space at the
    // end of each string keeps 93 from matching a longer number such as 930.
    for (const Case& c : {Case{TextureDesc::type_2d, "src/platforms/cuda/Texture:93 "},
                          Case{TextureDesc::type_3d, "src/platforms/cuda/Texture:95 "}}) {
        const std::size_t d = c.type == TextureDesc::type_3d ? 2 : 1;
        try {
            // Host memory handed over as device memory.
            TextureHolder::Make(queue.get(), make_desc(4, 2, d, TextureDesc::rgba32f, c.type), host.data(), true);
            ADD_FAILURE() << "uploaded from a pointer the device does not know";
        } catch (const morvanta::texture::memory_exception& e) {
            const std::string message = e.what();
            // The message starts with the CUDA error itself, without the texture size that a
            // failed allocation puts in front.
            EXPECT_EQ(message.rfind("GPU runtime error: CUDA error at ", 0), 0u) << message;
            EXPECT_NE(message.find(c.check), std::string::npos) << message;
        }
        // Storage made before the upload failed has to be released while the exception leaves
        // Make, since the caller gets no holder that could free it.
        EXPECT_EQ(morvanta::cuda_cpu::testing::device_memory_used(0), used);
        EXPECT_EQ(current_context(), nullptr);
    }
}
