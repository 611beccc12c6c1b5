/*
 * Launches the pass kernel through Kernel and Function and checks what reached the driver, how
 * launch shapes are computed and how modules are cached per context. The tracing tests run with a
 * launch trace switched on, call process() or execute(), then take the trace and read block, grid
 * and parameter bytes from it. The cache tests make contexts of their own and compare counts of
 * module loads and function lookups. Trace and counters outlive a single test, so tests reset the
 * counters or compare with an earlier reading. Several tests also check that no context stays
 * current on the calling thread.
 */
#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/Installation.h"
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/StringHash.h"
#include "morvanta/cuda_cpu/testing.h"
#include "platforms/cuda/CommandEncoder.h"
#include "platforms/cuda/Context.h"
#include "platforms/cuda/Function.h"
#include "TestSupport.h"

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_api = morvanta::cuda_cpu::testing;
using morvanta::CommandEncoder;
using morvanta::Kernel;
using morvanta::TextureDesc;
using morvanta::TextureHolder;

namespace {

constexpr const char* pass_kernel = "kernel_morvanta_pass";

// Null means that no context is current on this thread. Tests call it after a launch or a failure
// to see that whatever was pushed has been popped again.
CUcontext current_context() {
    CUcontext context = nullptr;
    cuCtxGetCurrent(&context);
    return context;
}

// A stream of a context of its own, which no Function has seen yet (modules, functions and
// context records are kept per context). The context goes with its caches.
class FreshStream {
public:
    // The stream is created while the new context is current, which ties it to that context. The
    // checks are EXPECT because the fatal ASSERT forms return from the function and cannot be used
    // in a constructor.
    FreshStream() {
        EXPECT_EQ(cuInit(0), CUDA_SUCCESS);
        EXPECT_EQ(cuCtxCreate(&context_, nullptr, 0, 0), CUDA_SUCCESS);  // current once made
        EXPECT_EQ(cuStreamCreate(&stream_, 0), CUDA_SUCCESS);
        // Creating a context leaves it current. It is popped so that the thread starts without
        // one, which the current_context() checks rely on.
        CUcontext popped = nullptr;
        cuCtxPopCurrent(&popped);
    }
    // The order matters: the stream and the cached entries belong to the context, so they go while
    // it still exists. Destroying the context first would leave the cache with handles into a dead
    // context.
    ~FreshStream() {
        cuStreamDestroy(stream_);
        morvanta::cuda::Function::release_context(context_);
        cuCtxDestroy(context_);
    }
    // A copy would destroy the same stream and context a second time.
    FreshStream(const FreshStream&) = delete;
    FreshStream& operator=(const FreshStream&) = delete;
    void* get() const { return stream_; }
    CUcontext context() const { return context_; }

private:
    CUcontext context_ = nullptr;
    CUstream stream_ = nullptr;
};

// Makes a texture of four floats per texel with a repeatable pattern, and copies the texels to
// data if it is given. Value i is (i % 97) / 97, so i = 100 gives 3 / 97. The period does not
// divide a row: at width 37 a row has 148 values and the next one starts at 51 / 97, so a shifted
// or swapped row shows up in a comparison.
std::shared_ptr<TextureHolder> float_texture(void* queue, std::size_t w, std::size_t h,
                                             std::vector<float>* data = nullptr) {
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.type = TextureDesc::type_2d;
    std::vector<float> texels(w * h * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<float>(i % 97) / 97.0f;
    if (data) *data = texels;
    return TextureHolder::Make(queue, desc, texels.data());
}

// Reads the 64-bit width at byte 24 of a texture record as the kernel received it. memcpy is used
// because the byte vector need not be read as another type in place; the record must hold at least
// 32 bytes.
std::uint64_t width_of(const std::vector<unsigned char>& record) {
    std::uint64_t width;
    std::memcpy(&width, record.data() + 24, sizeof(width));
    return width;
}

// Tracing is on just for the body of each test. TearDown also runs after a failed assertion, so a
// failing test does not leave it on for the next one.
class GpuTracing : public ::testing::Test {
protected:
    void SetUp() override { testing_api::set_launch_trace(true); }
    void TearDown() override { testing_api::set_launch_trace(false); }
    morvanta::test::BorrowedQueue queue;
};

}  // namespace

TEST(GpuInstallationPath, ModuleFileOfTheBundle) {
    const std::string root = std::getenv("MORVANTA_INSTALLATION_PATH");
    EXPECT_EQ(morvanta::get_installation_path(), root);
    EXPECT_EQ(morvanta::device::get_lib_path(), root + "/Contents/Resources/default.fatbin");
    EXPECT_TRUE(std::filesystem::exists(morvanta::device::get_lib_path()));
    // Starts with text in it, so the check below shows that the call clears the string.
    std::string source = "left over";
    EXPECT_EQ(morvanta::device::get_lib_source(source), morvanta::string_hash(""));
    EXPECT_TRUE(source.empty());
}

TEST_F(GpuTracing, PassKernelCopiesTheSourceWithTheDestinationShape) {
    std::vector<float> expected;
    // Neither side is a multiple of the 16-thread block, so the grid has to round up: (37 + 15) /
    // 16 = 3 and (21 + 15) / 16 = 2.
    const auto source = float_texture(queue.get(), 37, 21, &expected);
    const auto destination = float_texture(queue.get(), 37, 21);
    Kernel kernel(queue.get(), pass_kernel, source, destination, false, "");
    EXPECT_EQ(kernel.get_name(), pass_kernel);
    EXPECT_TRUE(kernel.get_library_path().empty());
    EXPECT_TRUE(kernel.get_arg_list().empty());
    EXPECT_EQ(kernel.get_block_max_size(), 1024u);
    kernel.process();

    std::vector<float> result;
    // The conversion to false is the success case; comparing the contents makes sense only after
    // it.
    ASSERT_FALSE(destination->get_contents(result));
    EXPECT_EQ(result, expected);

    const auto trace = testing_api::take_launch_trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].kernel, pass_kernel);
    EXPECT_EQ(trace[0].result, 0);
    EXPECT_EQ(trace[0].block[0], 16u);
    EXPECT_EQ(trace[0].block[1], 16u);
    EXPECT_EQ(trace[0].block[2], 1u);
    EXPECT_EQ(trace[0].grid[0], 3u);
    EXPECT_EQ(trace[0].grid[1], 2u);
    EXPECT_EQ(trace[0].grid[2], 1u);
    ASSERT_EQ(trace[0].params.size(), 2u);
    // The kernel receives the records by value.
    ASSERT_EQ(trace[0].params[0].size(), 96u);
    // The traced bytes are compared with the records of the host objects, source first and
    // destination second, which also fixes the order of the arguments.
    EXPECT_EQ(std::memcmp(trace[0].params[0].data(), source->get_memory(), 96), 0);
    EXPECT_EQ(std::memcmp(trace[0].params[1].data(), destination->get_memory(), 96), 0);
    EXPECT_EQ(current_context(), nullptr);
}

namespace {

// Sets argument 1 itself, so that a kernel with only one texture still gives the pass kernel
// two records, and records what setup saw.
class OneTextureKernel : public Kernel {
public:
    OneTextureKernel(void* queue, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     std::shared_ptr<TextureHolder> second)
        : Kernel(queue, pass_kernel, source, destination, false, ""), second_(std::move(second)) {}

    // Replaces the base setup without calling it, so a setup_handler placed on this class does not
    // run. Argument 0 is left to process(), which fills it from the source or, without one, the
    // destination.
    void setup(CommandEncoder& encoder) override { encoder.set(second_, 1); }

private:
    std::shared_ptr<TextureHolder> second_;
};

}  // namespace

TEST_F(GpuTracing, ArgumentConventionAndWorkSize) {
    // The widths 7 and 40 tell in the trace which texture was passed, and the grids tell which one
    // gave the work size: 7 needs one block of 16 and 40 needs three.
    const auto small = float_texture(queue.get(), 7, 5);
    const auto large = float_texture(queue.get(), 40, 40);

    // Only a destination: it is argument 0 and gives the work size.
    OneTextureKernel only_destination(queue.get(), nullptr, large, small);
    only_destination.process();
    // Only a source: argument 0 and the work size.
    OneTextureKernel only_source(queue.get(), small, nullptr, large);
    only_source.process();
    // Both, of different sizes: the destination's size.
    Kernel both(queue.get(), pass_kernel, small, large, false, "");
    both.process();

    const auto trace = testing_api::take_launch_trace();
    ASSERT_EQ(trace.size(), 3u);
    // The entries follow the order of the launches: only a destination, only a source, then both.
    EXPECT_EQ(width_of(trace[0].params[0]), 40u);
    EXPECT_EQ(trace[0].grid[0], 3u);
    EXPECT_EQ(width_of(trace[1].params[0]), 7u);
    EXPECT_EQ(trace[1].grid[0], 1u);
    EXPECT_EQ(width_of(trace[2].params[0]), 7u);
    EXPECT_EQ(width_of(trace[2].params[1]), 40u);
    EXPECT_EQ(trace[2].grid[0], 3u);
    EXPECT_EQ(trace[2].grid[1], 3u);
}

TEST_F(GpuTracing, SetupHandlerOnlyThroughTheBaseSetup) {
    const auto a = float_texture(queue.get(), 8, 8);
    const auto b = float_texture(queue.get(), 8, 8);
    int calls = 0;
    Kernel kernel(queue.get(), pass_kernel, a, b, false, "");
    kernel.setup_handler = [&](CommandEncoder&) {
        ++calls;
        // Had this size been used, the grid would be 63 x 63 x 7, as (1000 + 15) / 16 is 63. The
        // trace below shows 1 in width and depth, from the 8 x 8 textures.
        return CommandEncoder::Size{1000, 1000, 7};  // never the work size
    };
    kernel.process();
    EXPECT_EQ(calls, 1);

    OneTextureKernel overriding(queue.get(), a, nullptr, b);
    overriding.setup_handler = [&](CommandEncoder&) {
        ++calls;
        return CommandEncoder::Size{};
    };
    overriding.process();
    // Still 1, since the overriding setup of this kernel bypasses the handler.
    EXPECT_EQ(calls, 1);

    const auto trace = testing_api::take_launch_trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].grid[0], 1u);
    EXPECT_EQ(trace[0].grid[2], 1u);

    // process(source, destination) replaces both and keeps them set.
    const auto c = float_texture(queue.get(), 33, 8);
    kernel.process(b, c);
    EXPECT_EQ(kernel.get_source(), b);
    EXPECT_EQ(kernel.get_destination(), c);
    // Taking the trace also empties it, so entry 0 is the launch just made. Its 33 texels of width
    // need three blocks, where the 8 texels before needed one.
    EXPECT_EQ(testing_api::take_launch_trace().at(0).grid[0], 3u);

    const auto view = morvanta::ViewPortHolder::Make({0, 0}, {1, 1}, {8, 8}, {8, 8});
    EXPECT_EQ(kernel.get_view_port(), nullptr);
    kernel.set_view_port(view);
    EXPECT_EQ(kernel.get_view_port(), view);
}

TEST_F(GpuTracing, LaunchesThatAreRefusedBeforeTheDriver) {
    const auto a = float_texture(queue.get(), 8, 8);
    // The counter carries over from earlier tests, so only the difference at the end counts.
    const auto before = testing_api::counters().launches;

    // Neither texture and no work size of its own.
    Kernel none(queue.get(), pass_kernel, nullptr, nullptr, false, "");
    try {
        none.process();
        // Reached only when nothing was thrown; without it a launch that wrongly succeeds would
        // pass unnoticed.
        ADD_FAILURE() << "launched without a work size";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "get_encoder_size must be defined for kernel: kernel_morvanta_pass");
    }

    // Each case fills the slots in a way that leaves a gap below or at the end, and names the
    // first unset argument expected in the message.
    struct Case {
        const char* what;
        std::function<void(CommandEncoder&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"skipped index",
         [&](CommandEncoder& e) {
             // Setting 0 and then 2 makes the list grow past index 1, which stays null and is the
             // one reported.
             e.set(a, 0);
             e.set(a, 2);
         },
         "Kernel 'kernel_morvanta_pass': argument 1 is not set"},
        {"missing texture",
         [&](CommandEncoder& e) {
             e.set(std::shared_ptr<TextureHolder>(), 0);
             e.set(a, 1);
         },
         "Kernel 'kernel_morvanta_pass': argument 0 is not set"},
        {"empty buffer",
         [&](CommandEncoder& e) {
             e.set(a, 0);
             // An empty buffer creates slot 1 without filling it, so the launch sees two arguments
             // and finds the second one null.
             e.set(std::shared_ptr<morvanta::MemoryHolder>(), 1);
         },
         "Kernel 'kernel_morvanta_pass': argument 1 is not set"},
    };
    // One Function serves all cases, so a refused launch must also leave it fit for the next one.
    morvanta::Function function(queue.get(), pass_kernel, false, "");
    for (const Case& c : cases) {
        try {
            function.execute(function.ask_compute_size(8, 8, 1), c.set);
            ADD_FAILURE() << c.what << " launched";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        // The refusal comes as an exception, and the context has to be popped on that path too.
        EXPECT_EQ(current_context(), nullptr) << c.what;
    }

    // A shape with no block launches nothing and reports nothing.
    EXPECT_NO_THROW(function.execute(function.ask_compute_size(8, 8, 1), {}));
    // The size form needs its block.
    EXPECT_THROW(function.execute(morvanta::Function::SizeBlock{}), std::bad_function_call);
    EXPECT_EQ(current_context(), nullptr);
    // Covers the whole test: neither the refused launches nor the one without a block reached the
    // driver.
    EXPECT_EQ(testing_api::counters().launches, before);
    EXPECT_TRUE(testing_api::take_launch_trace().empty());
}

TEST_F(GpuTracing, WaitingLaunchCompletesOnTheQueue) {
    const auto a = float_texture(queue.get(), 8, 8);
    const auto b = float_texture(queue.get(), 8, 8);
    // With the wait flag set, process() has a further step after the launch. The checks cover that
    // the flag is reported, that there is one launch and that no context stays current.
    Kernel kernel(queue.get(), pass_kernel, a, b, true, "");
    EXPECT_TRUE(kernel.get_wait_completed());
    kernel.process();
    ASSERT_EQ(testing_api::take_launch_trace().size(), 1u);
    EXPECT_EQ(current_context(), nullptr);
}

TEST(GpuFunctionCache, ModuleAndKernelOncePerContext) {
    FreshStream first;
    // Reset after the context is made, so the exact counts below belong to the Functions of this
    // test.
    testing_api::reset_counters();
    {
        // Both are destroyed at the end of the block, yet c below causes no new load. The cached
        // module therefore belongs to the context and not to the life of a Function.
        morvanta::Function a(first.get(), pass_kernel, false, "");
        morvanta::Function b(first.get(), pass_kernel, false, "");
    }
    EXPECT_EQ(testing_api::counters().module_loads, 1u);
    EXPECT_EQ(testing_api::counters().function_lookups, 1u);

    // The kernel found for the context is reused whatever path a later Function names.
    morvanta::Function c(first.get(), pass_kernel, false, "/no/such/module.fatbin");
    EXPECT_EQ(testing_api::counters().module_loads, 1u);

    FreshStream second;
    morvanta::Function d(second.get(), pass_kernel, false, "");
    // The second context cannot use the first one's module, so both counts go from 1 to 2.
    EXPECT_EQ(testing_api::counters().module_loads, 2u);
    EXPECT_EQ(testing_api::counters().function_lookups, 2u);
    EXPECT_EQ(current_context(), nullptr);
}

// A host that hands each frame a new stream of its context: one module for the context.
TEST(GpuFunctionCache, NewStreamsOfAContextShareItsModule) {
    FreshStream fresh;
    testing_api::reset_counters();
    // Streams are created in the current context, so it stays pushed for the whole loop. The
    // stream that FreshStream made itself is not used.
    ASSERT_EQ(cuCtxPushCurrent(fresh.context()), CUDA_SUCCESS);
    for (int frame = 0; frame < 100; ++frame) {
        CUstream stream = nullptr;
        ASSERT_EQ(cuStreamCreate(&stream, 0), CUDA_SUCCESS);
        {
            // The inner block ends the life of the textures and the kernel before their stream is
            // destroyed.
            const auto source = float_texture(stream, 4, 3);
            const auto destination = float_texture(stream, 4, 3);
            Kernel pass(stream, pass_kernel, source, destination, true, "");
            pass.process();
        }
        ASSERT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    }
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
    // A cache keyed by stream could load up to 100 modules here; one keyed by context loads one
    // for the 100 launches.
    EXPECT_EQ(testing_api::counters().module_loads, 1u);
    EXPECT_EQ(testing_api::counters().function_lookups, 1u);
    EXPECT_EQ(testing_api::counters().launches, 100u);
}

// The driver hands a destroyed stream's address to a later stream, of any context: what is
// built on it belongs to the context the stream has now.
TEST(GpuFunctionCache, AReusedStreamAddressGetsItsNewContext) {
    FreshStream first, second;
    ASSERT_EQ(cuCtxPushCurrent(first.context()), CUDA_SUCCESS);
    CUstream gone = nullptr;
    ASSERT_EQ(cuStreamCreate(&gone, 0), CUDA_SUCCESS);
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
    {
        // Uses the stream once in the first context, so that anything remembered under its address
        // would point to that context when the address returns.
        const morvanta::Function pass(gone, pass_kernel, false, "");
        EXPECT_EQ(morvanta::cuda::Context(gone).get_command_context(), first.context());
    }
    ASSERT_EQ(cuStreamDestroy(gone), CUDA_SUCCESS);

    ASSERT_EQ(cuCtxPushCurrent(second.context()), CUDA_SUCCESS);
    // Streams with other addresses are kept open while the search goes on; destroying them at once
    // would let the driver offer the same address again and again.
    std::vector<CUstream> made;
    CUstream reused = nullptr;
    // At most 64 tries, and the loop ends as soon as the old address comes back.
    for (int i = 0; i < 64 && !reused; ++i) {
        CUstream stream = nullptr;
        ASSERT_EQ(cuStreamCreate(&stream, 0), CUDA_SUCCESS);
        if (stream == gone) reused = stream; else made.push_back(stream);
    }
    cuCtxPopCurrent(&popped);
    // Reuse of an address is up to the driver, so its absence is a skip and not a failure.
    if (!reused) GTEST_SKIP() << "the driver did not hand the address out again";
    // Drops the load made for the first context, leaving the count to the second one alone.
    testing_api::reset_counters();
    EXPECT_EQ(morvanta::cuda::Context(reused).get_command_context(), second.context());
    {
        const auto source = float_texture(reused, 4, 3);
        const auto destination = float_texture(reused, 4, 3);
        Kernel pass(reused, pass_kernel, source, destination, true, "");
        EXPECT_NO_THROW(pass.process());
    }
    // A stale entry for the address would have found the first context's module and left this at
    // 0.
    EXPECT_EQ(testing_api::counters().module_loads, 1u) << "the second context's own module";
    // These streams go before the two contexts, which are destroyed when the test returns.
    for (CUstream stream : made) cuStreamDestroy(stream);
    cuStreamDestroy(reused);
}

TEST(GpuFunctionCache, ConcurrentConstructionLoadsTheModuleOnce) {
    FreshStream stream;
    // Taken before the threads start; the test checks the increase and not the total.
    const auto loads = testing_api::counters().module_loads;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads build 20 temporaries each on the same stream. These 160 constructions
            // race for the first load, and just one may perform it.
            for (int i = 0; i < 20; ++i) morvanta::Function(stream.get(), pass_kernel, false, "");
        });
    // The count is final only after every thread has finished.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(testing_api::counters().module_loads, loads + 1);
}

TEST(GpuFunctionCache, ConstructionErrors) {
    // A new context is needed because a kernel already found for a context is reused whatever the
    // path, and the missing file would then go unnoticed.
    FreshStream stream;
    struct Case {
        const char* kernel;
        std::string path;
        std::string message;
    };
    const std::string missing = "/no/such/folder/default.fatbin";
    // The messages are compared whole, with the source position and the text of the failing call,
    // so changes around those calls in Function can require new strings here. The first case fails
    // while loading the module, the second loads it and fails on the name.
    const Case cases[] = {
        {pass_kernel, missing,
         "CUDA error at src/platforms/cuda/Function:150 301(cudaErrorFileNotFound), kernel: ; : "
         "cuModuleLoad(&module, p_path.c_str()) module: " + missing},
        {"kernel_that_is_not_there", "",
         "CUDA error at src/platforms/cuda/Function:164 500(cudaErrorSymbolNotFound), kernel: ; : "
         "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()) kernel: "
         "kernel_that_is_not_there"},
    };
    for (const Case& c : cases) {
        try {
            morvanta::Function f(stream.get(), c.kernel, false, c.path);
            ADD_FAILURE() << c.kernel << " was found";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // Both failures happen inside the constructor, where no destructor of the Function will
        // run, so the context must be popped on the way out.
        EXPECT_EQ(current_context(), nullptr);
    }
    // The failures left the caches usable.
    EXPECT_NO_THROW(morvanta::Function(stream.get(), pass_kernel, false, ""));
}

TEST(GpuLaunchShape, CudaRule) {
    morvanta::test::BorrowedQueue queue;
    const morvanta::Function pass(queue.get(), pass_kernel, false, "");
    // In this rule the grid counts blocks: 1920 / 16 = 120, 1080 / 16 = 67.5 rounded up to 68, and
    // 120 x 68 = 8160 blocks.
    const auto shape = pass.ask_compute_size(1920, 1080, 1);
    EXPECT_EQ(shape.block.width, 16u);
    EXPECT_EQ(shape.block.height, 16u);
    EXPECT_EQ(shape.block.depth, 1u);
    EXPECT_EQ(shape.grid.width, 120u);
    EXPECT_EQ(shape.grid.height, 68u);
    EXPECT_EQ(shape.grid.depth, 1u);
    EXPECT_EQ(shape.block_count, 8160u);

    // A device whose figure reads 0 (here: one whose properties cannot be read) uses 16.
    EXPECT_EQ(morvanta::cuda::CommandEncoder::resident_blocks(57), 16u);

    // One texel past a block needs a second one, while an exact 16 needs just one. Depth is passed
    // on as it is, and block_count leaves it out: 2 x 1 = 2, not 10.
    const auto volume = pass.ask_compute_size(CommandEncoder::Size{17, 16, 5});
    EXPECT_EQ(volume.grid.width, 2u);
    EXPECT_EQ(volume.grid.height, 1u);
    EXPECT_EQ(volume.grid.depth, 5u);
    EXPECT_EQ(volume.block_count, 2u);
}

namespace {

// Gives the base class a chosen thread maximum, so its shape rule can be tested without a device.
// The set() overrides store nothing; they are there to make the class concrete, and the using
// declaration keeps them from hiding the other overloads of the base.
class FixedMaximum : public CommandEncoder {
public:
    explicit FixedMaximum(std::size_t m) : m_(m) {}
    std::size_t get_block_max_size() const override { return m_; }
    using CommandEncoder::set;
    void set(const std::shared_ptr<TextureHolder>&, int) override {}
    void set(const std::shared_ptr<morvanta::MemoryHolder>&, int) override {}
    void set(const void*, std::size_t, int) override {}

private:
    std::size_t m_;
};

}  // namespace

// Unlike the CUDA rule, the grid here counts threads, rounded up to whole blocks. For a maximum of
// 1024 and 100 x 10 the block is 64 x 16, the grid 128 x 16 and the count 2 x 1 = 2. In each case
// the block's width times its height equals the maximum, and the depth of 3 goes into the grid but
// not into the count.
TEST(GpuLaunchShape, BaseRule) {
    struct Case {
        std::size_t m, w, h;
        std::size_t bw, bh, gw, gh, count;
    };
    const Case cases[] = {
        {1024, 100, 10, 64, 16, 128, 16, 2},
        {256, 100, 10, 16, 16, 112, 16, 7},
        {2048, 100, 40, 64, 32, 128, 64, 4},
        {128, 17, 9, 16, 8, 32, 16, 4},
    };
    for (const Case& c : cases) {
        const auto shape = FixedMaximum(c.m).ask_compute_size(c.w, c.h, 3);
        EXPECT_EQ(shape.block.width, c.bw) << c.m;
        EXPECT_EQ(shape.block.height, c.bh) << c.m;
        EXPECT_EQ(shape.block.depth, 1u);
        EXPECT_EQ(shape.grid.width, c.gw) << c.m;
        EXPECT_EQ(shape.grid.height, c.gh) << c.m;
        EXPECT_EQ(shape.grid.depth, 3u);
        EXPECT_EQ(shape.block_count, c.count) << c.m;
    }
}
