/*
 * Checks device buffers made by copying host data, by length alone, from a description, or by
 * wrapping memory that another holder owns. Data goes up through MemoryHolder::Make and comes back
 * through get_contents, which reports a short target as an error value, while failed construction
 * throws. Several tests also check that the thread is left with no current CUDA context, and the
 * wrapping test compares the count of frees.
 */
#include "morvanta/gpu/MemoryHolder.h"
#include "morvanta/cuda_cpu/testing.h"
#include "TestSupport.h"

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

using morvanta::MemoryDesc;
using morvanta::MemoryHolder;

namespace {

// Counts up from 1 and wraps after 255, so in a short buffer the byte at offset k is k + 1, which
// shows where a wrapped pointer starts.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

CUcontext current_context() {
    CUcontext context = nullptr;
    cuCtxGetCurrent(&context);
    return context;
}

}  // namespace

TEST(GpuMemory, AllocatesCopiesAndDownloads) {
    morvanta::test::BorrowedQueue queue;
    const auto data = bytes(100);
    const auto buffer = MemoryHolder::Make(queue.get(), data);
    EXPECT_EQ(buffer->get_length(), 100u);
    ASSERT_NE(buffer->get_memory(), nullptr);
    // The pointer form is the address of the stored device pointer.
    ASSERT_NE(buffer->get_pointer(), buffer->get_memory());
    EXPECT_EQ(*static_cast<void* const*>(buffer->get_pointer()), buffer->get_memory());

    std::vector<std::uint8_t> out;
    ASSERT_FALSE(buffer->get_contents(out));
    EXPECT_EQ(out, data);

    // One byte short: refused, nothing copied. Longer: exactly the buffer's length.
    std::vector<std::uint8_t> target(99, 0xee);
    const morvanta::Error shorter = buffer->get_contents(target.data(), target.size());
    EXPECT_EQ(shorter.value(), 603);
    EXPECT_EQ(shorter.message(), "Buffer length not enough to copy memory object");
    EXPECT_EQ(target, std::vector<std::uint8_t>(99, 0xee));
    target.assign(120, 0xee);
    ASSERT_FALSE(buffer->get_contents(target.data(), target.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), target.begin()));
    EXPECT_EQ(target[100], 0xee);
    EXPECT_EQ(target[119], 0xee);
    // The holder calls must leave no context current on this thread, whichever of them succeeded
    // or was refused.
    EXPECT_EQ(current_context(), nullptr);
}

TEST(GpuMemory, DescriptionsAndFormsOfMake) {
    morvanta::test::BorrowedQueue queue;
    auto data = bytes(32);

    MemoryDesc desc;
    desc.length = 32;
    desc.wraps_device_memory = 0;
    const auto copied = desc.make(queue.get(), data.data());
    std::vector<std::uint8_t> out;
    ASSERT_FALSE(copied->get_contents(out));
    EXPECT_EQ(out, data);

    // This form never reads the memory argument.
    const auto fresh = MemoryHolder::Make(queue.get(), nullptr, desc);
    EXPECT_EQ(fresh->get_length(), 32u);

    const auto flagged = MemoryHolder::Make(queue.get(), data.data(), 16, MemoryDesc::read_write);
    ASSERT_FALSE(flagged->get_contents(out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(data.begin(), data.begin() + 16));
}

TEST(GpuMemory, WrapsDeviceMemoryWithoutOwningIt) {
    morvanta::test::BorrowedQueue queue;
    const auto owner = MemoryHolder::Make(queue.get(), bytes(64));
    auto* base = static_cast<std::uint8_t*>(owner->get_memory());
    // Read after the owner exists and before the wrappers do, so a free made by a wrapper's
    // destructor would change the count.
    const auto frees = morvanta::cuda_cpu::testing::counters().frees;
    {
        const auto whole = MemoryHolder::Make(queue.get(), static_cast<void*>(base));
        EXPECT_EQ(whole->get_length(), 64u);
        EXPECT_EQ(whole->get_memory(), base);

        MemoryDesc desc;
        desc.wraps_device_memory = 1;
        const auto inner = desc.make(queue.get(), base + 16);
        // A wrapper's length runs from its pointer to the end of the allocation: 64 - 16 = 48
        // here, 64 - 8 = 56 and 64 - 60 = 4 below.
        EXPECT_EQ(inner->get_length(), 48u);
        std::vector<std::uint8_t> out;
        ASSERT_FALSE(inner->get_contents(out));
        // Offset 16 of the counting pattern holds 17, so the wrapper reads from its own start and
        // not from the owner's.
        EXPECT_EQ(out.front(), 17);
        const auto via_make = MemoryHolder::Make(queue.get(), base + 8, desc);
        EXPECT_EQ(via_make->get_length(), 56u);
        const auto constant = MemoryHolder::Make(queue.get(), static_cast<const void*>(base + 60));
        EXPECT_EQ(constant->get_length(), 4u);
    }
    EXPECT_EQ(morvanta::cuda_cpu::testing::counters().frees, frees);
    std::vector<std::uint8_t> out;
    ASSERT_FALSE(owner->get_contents(out));
    EXPECT_EQ(out, bytes(64));
}

TEST(GpuMemory, ConstructionFailures) {
    morvanta::test::BorrowedQueue queue;
    struct Case {
        std::size_t length;
        const char* message;
    };
    // Length zero has a message of its own, while 2^60 bytes reaches cudaMalloc and reports its
    // failure. The second text includes the source position of that check, so moving the check
    // changes the expected string.
    const Case cases[] = {
        {0, "Device memory could not be allocated with size: 0"},
        {std::size_t{1} << 60,
         "CUDA error at src/platforms/cuda/Memory:26 2(cudaErrorMemoryAllocation), kernel: ; : "
         "cudaMalloc((void**)&memobj_, length_)"},
    };
    for (const Case& c : cases) {
        try {
            MemoryHolder::Make(queue.get(), c.length);
            ADD_FAILURE() << c.length << " allocated";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(current_context(), nullptr);
    }
    int on_stack = 0;
    // A stack address is not a device allocation, so no length can be found for it and wrapping
    // has to throw.
    EXPECT_THROW(MemoryHolder::Make(queue.get(), static_cast<void*>(&on_stack)), std::runtime_error);
    EXPECT_EQ(current_context(), nullptr);
}
