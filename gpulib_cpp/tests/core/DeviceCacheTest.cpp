/*
 * Exercises the device cache, which lends command queues from items of sixteen streams sharing one
 * CUDA context, and the context and command objects built on those queues. The tests work on one
 * process-wide cache, so a queue kept by one test changes what later ones are lent. They follow a
 * queue from borrowing through use to its return, including competing threads and a context
 * dropped after a fault. Several also check that the calling thread's context stack is left as it
 * was found.
 */
#include "morvanta/cuda_cpu/testing.h"
#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/ContextDrop.h"
#include "morvanta/gpu/DeviceCache.h"
#include "morvanta/gpu/TextureHolder.h"
#include "platforms/cuda/Context.h"
#include "platforms/cuda/DeviceCache.h"

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using morvanta::gpu_device_cache;
using morvanta::SimpleSingleton;

namespace {

// Gives null when the thread has no current context, and also when the query fails, because the
// variable starts as null.
CUcontext current_context() {
    CUcontext context = nullptr;
    cuCtxGetCurrent(&context);
    return context;
}

}  // namespace

TEST(GpuDeviceCache, OneDeviceIsFoundAndDescribed) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    const auto device = cache.get_default_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(morvanta::device::get_id(device), 0);
    EXPECT_EQ(morvanta::device::get_name(device), "Morvanta CPU Device");
    EXPECT_EQ(morvanta::device::get_type(device), 2);
    EXPECT_EQ(cache.get_device(0), device);
    // Index 1 is past the only device, and asking for it yields null instead of an exception.
    EXPECT_EQ(cache.get_device(1), nullptr);
    EXPECT_EQ(cache.get_command_queue(1), nullptr);

    // The describing functions accept a null device and answer with fixed values.
    EXPECT_EQ(morvanta::device::get_id(nullptr), -1);
    EXPECT_EQ(morvanta::device::get_name(nullptr), "unknown");
}

TEST(GpuDeviceCache, DeviceListFollowsTheMask) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    // The argument is a bit mask matched against the device type, which is 2 here. Mask 1 shares
    // no bit with it, while 6 = 4 + 2 does and finds the same list as 2.
    EXPECT_TRUE(cache.get_device_list(1).empty());
    const auto all = cache.get_device_list(2);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), cache.get_default_device());
    EXPECT_EQ(cache.get_device_list(), all);
    EXPECT_EQ(cache.get_device_list(6), all);
}

TEST(GpuDeviceCache, SeventeenthBorrowMakesASecondItemAndReturnsFreeIt) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    std::vector<void*> lent;
    // Borrowing sixteen empties the first item, provided that no earlier test still holds one of
    // its queues.
    for (int i = 0; i < 16; ++i) lent.push_back(cache.get_command_queue(0));
    std::set<void*> distinct(lent.begin(), lent.end());
    EXPECT_EQ(distinct.size(), 16u);
    EXPECT_EQ(distinct.count(nullptr), 0u);

    void* seventeenth = cache.get_command_queue(0);
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_EQ(distinct.count(seventeenth), 0u);
    // The new item's context is another context than the first item's.
    const morvanta::cuda::Context first(lent.front());
    const morvanta::cuda::Context second(seventeenth);
    EXPECT_NE(first.get_command_context(), second.get_command_context());
    EXPECT_EQ(second.get_device_id(), 0);

    // Returned, the stream of the second item is lent again before any other of it.
    cache.return_command_queue(seventeenth);
    EXPECT_EQ(cache.get_command_queue(0), seventeenth);

    // Returning twice, or a queue never lent, changes nothing.
    cache.return_command_queue(lent[3]);
    cache.return_command_queue(lent[3]);
    int unknown = 0;
    cache.return_command_queue(&unknown);
    // lent[3] is now the only free queue of the first item, which is preferred over the second.
    // Had the double return freed it twice, the next borrow would yield it again.
    EXPECT_EQ(cache.get_command_queue(0), lent[3]);
    EXPECT_NE(cache.get_command_queue(0), lent[3]);  // the next free one of the second item

    for (void* q : lent) cache.return_command_queue(q);
    cache.return_command_queue(seventeenth);
}

TEST(GpuDeviceCache, ItemConstructionLeavesTheContextStackAsFound) {
    // The checks below compare against an empty stack, so a context left current by an earlier
    // test has to stop this one.
    ASSERT_EQ(current_context(), nullptr);
    {
        morvanta::cuda::gpu_device_item item(0);
        // Creating a CUDA context makes it current on the calling thread, so the item has to take
        // it off again.
        EXPECT_EQ(current_context(), nullptr);
        EXPECT_NE(item.get_context(), nullptr);
    }
    // With a context of the caller's current, it stays current and alone on the stack.
    morvanta::cuda::gpu_device_item outer(0);
    ASSERT_EQ(cuCtxPushCurrent(outer.get_context()), CUDA_SUCCESS);
    {
        morvanta::cuda::gpu_device_item inner(0);
        EXPECT_EQ(current_context(), outer.get_context());
    }
    // Popping one context and then finding none current shows that the inner item left neither an
    // extra entry nor a missing one.
    CUcontext popped = nullptr;
    ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    EXPECT_EQ(popped, outer.get_context());
    EXPECT_EQ(current_context(), nullptr);
}

TEST(GpuContext, StreamRecordHoldsTheDeviceLimits) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    void* queue = cache.get_default_command_queue();
    const morvanta::cuda::Context context(queue);
    EXPECT_EQ(context.get_cu_command_queue(), queue);
    EXPECT_NE(context.get_command_context(), nullptr);
    EXPECT_EQ(context.get_device_id(), 0);
    EXPECT_TRUE(context.is_half_texture_allowed());
    EXPECT_EQ(context.get_max_threads(), 1024u);

    // The expected limits are read from the device itself, so the test does not depend on
    // particular numbers.
    cudaDeviceProp properties{};
    context.get_device_info(properties);
    const auto info1 = context.get_texture_info(morvanta::TextureDesc::type_1d);
    EXPECT_EQ(info1.width, static_cast<std::uint64_t>(properties.maxTexture1D));
    // Dimensions that a type does not use are reported as 1, not 0.
    EXPECT_EQ(info1.height, 1u);
    EXPECT_EQ(info1.depth, 1u);
    const auto info3 = context.get_texture_info(morvanta::TextureDesc::type_3d);
    EXPECT_EQ(info3.depth, static_cast<std::uint64_t>(properties.maxTexture3D[2]));
    // A value outside the known types is answered with 1x1x1 instead of an error.
    const auto other = context.get_texture_info(static_cast<morvanta::TextureDesc::Type>(7));
    EXPECT_EQ(other.width, 1u);
    EXPECT_EQ(other.height, 1u);
    EXPECT_EQ(other.depth, 1u);

    // Push and pop bracket work on the calling thread and leave its stack as found.
    context.push();
    CUcontext current = nullptr;
    cuCtxGetCurrent(&current);
    EXPECT_EQ(current, context.get_command_context());
    context.pop();
    EXPECT_EQ(current_context(), nullptr);

    const morvanta::Command command(queue, morvanta::Command::WAIT_UNTIL_COMPLETED);
    EXPECT_EQ(command.get_texture_info(morvanta::TextureDesc::type_2d).width,
              static_cast<std::uint64_t>(properties.maxTexture2D[0]));
    cache.return_command_queue(queue);
}

TEST(GpuCommand, WaitFlagAndTextureShapes) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    void* queue = cache.get_default_command_queue();
    morvanta::Command command(queue, false);
    EXPECT_EQ(command.get_command_queue(), queue);
    // The two setters are not interchangeable: after set_wait_completed(true) the flag still reads
    // false, and only enable_wait_completed(true) turns it on.
    command.set_wait_completed(true);
    EXPECT_FALSE(command.get_wait_completed());
    command.enable_wait_completed(true);
    EXPECT_TRUE(command.get_wait_completed());

    struct Case {
        std::size_t w, h, d;
        morvanta::TextureDesc::Type type;
    };
    // Pictures one texel high or wide are 2D: the kernels that read them take 2D records.
    for (const Case& c : {Case{8, 1, 1, morvanta::TextureDesc::type_2d},
                          Case{1, 8, 1, morvanta::TextureDesc::type_2d},
                          Case{8, 4, 1, morvanta::TextureDesc::type_2d},
                          Case{8, 1, 3, morvanta::TextureDesc::type_3d},
                          Case{8, 4, 2, morvanta::TextureDesc::type_3d}}) {
        // Depth alone decides the type in these cases: 8x1x3 becomes 3D although its height is 1,
        // and 8x1x1 stays 2D.
        const auto texture = command.make_texture(c.w, c.h, c.d);
        const auto desc = texture->get_desc();
        EXPECT_EQ(desc.type, c.type) << c.w << "x" << c.h << "x" << c.d;
        EXPECT_EQ(desc.width, c.w);
        EXPECT_EQ(desc.height, c.h);
        EXPECT_EQ(desc.depth, c.d);
        EXPECT_EQ(desc.channels, 4u);
        EXPECT_EQ(desc.pixel_format, morvanta::TextureDesc::rgba32f);
        EXPECT_EQ(desc.mem_flags, 1);
        EXPECT_TRUE(desc.label.empty());
        EXPECT_EQ(texture->get_command_queue(), queue);
    }
    cache.return_command_queue(queue);
}

TEST(GpuDeviceCache, ConcurrentBorrowersNeverShareAQueue) {
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    std::mutex mutex;
    std::set<void*> in_use;
    bool shared = false;
    std::vector<std::thread> threads;
    // Eight threads holding three queues each can have 24 out at once, more than the sixteen of
    // one item, so the threads can also compete while the cache is adding an item.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                void* mine[3];
                for (void*& q : mine) {
                    // Borrowed before the lock is taken, so that the test's own mutex does not
                    // serialise the calls under test.
                    q = cache.get_command_queue(0);
                    std::lock_guard<std::mutex> lock(mutex);
                    // The insert fails when another thread still has this queue on record. A null
                    // queue counts as a failure too.
                    if (!q || !in_use.insert(q).second) shared = true;
                }
                for (void* q : mine) {
                    {
                        // The entry must go before the queue is returned. In the other order a
                        // second thread could borrow the queue while it is still listed and report
                        // sharing that never happened.
                        std::lock_guard<std::mutex> lock(mutex);
                        in_use.erase(q);
                    }
                    cache.return_command_queue(q);
                }
            }
        });
    }
    // The flag is a plain bool written under the mutex; joining first makes reading it without the
    // lock correct.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(shared);
}

TEST(GpuDeviceCache, AQueueBackWithAStickyFaultDropsItsContextOnceAllItsQueuesAreBack) {
    using morvanta::cuda::Context;
    auto& cache = SimpleSingleton<gpu_device_cache>::Instance();
    std::vector<morvanta::device::DroppedContext> told;
    // The watch collects every drop in told, so the test can check both when a drop happens and
    // how many there are.
    morvanta::device::DropWatch watch(
        [&](const morvanta::device::DroppedContext& dropped) { told.push_back(dropped); });
    void* faulted = cache.get_command_queue(0);
    void* other = cache.get_command_queue(0);
    const CUcontext context = Context(faulted).get_command_context();
    // The rest relies on both queues belonging to one context, since the second one is what keeps
    // that context alive after the fault.
    ASSERT_EQ(Context(other).get_command_context(), context);
    {
        // The block ends the lifetime of the kernel and both textures while their context still
        // exists, before any queue goes back.
        morvanta::TextureDesc desc;
        desc.width = desc.height = 8;
        desc.type = morvanta::TextureDesc::type_2d;
        const auto a = desc.make(faulted);
        const auto b = desc.make(faulted);
        morvanta::cuda_cpu::testing::plant_launch_fault("kernel_morvanta_pass");
        morvanta::Kernel pass(faulted, "kernel_morvanta_pass", a, b, true, "");
        EXPECT_THROW(pass.process(), std::runtime_error);
        morvanta::cuda_cpu::testing::plant_launch_fault("");
    }
    cache.return_command_queue(faulted);
    // Still in use by the other queue's holder; but it lends nothing more.
    EXPECT_TRUE(told.empty());
    // The faulted context still has unlent queues, yet this borrow has to come from a different
    // one.
    void* next = cache.get_command_queue(0);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(Context(next).get_command_context(), context);

    cache.return_command_queue(other);
    // The return of the last outstanding queue triggers the drop, and it is announced once. The
    // record lists all queues of the item, not just the two borrowed here.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].context, context);
    EXPECT_EQ(told[0].queues.size(), morvanta::cuda::gpu_device_item::queue_count);
    EXPECT_TRUE(told[0].owns(faulted) && told[0].owns(other) && !told[0].owns(next));
    // The context and its streams are gone.
    EXPECT_EQ(cuCtxPushCurrent(context), CUDA_ERROR_CONTEXT_IS_DESTROYED);
    CUcontext of_stream = nullptr;
    EXPECT_NE(cuStreamGetCtx(static_cast<CUstream>(faulted), &of_stream), CUDA_SUCCESS);
    // A healthy queue coming back drops nothing.
    cache.return_command_queue(next);
    EXPECT_EQ(told.size(), 1u);
}
