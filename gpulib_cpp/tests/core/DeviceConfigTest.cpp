// Runs under several CPU device configurations (one test program each); the expectations
// are derived from the configuration the process was started with.

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/DeviceCache.h"
#include "platforms/cuda/Context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These defaults stand for any key the environment text leaves out. An empty sm means that no
// multiprocessor counts were given.
struct Config {
    int devices = 1;
    std::vector<int> sm;
    bool half = true;
    int blocks = 16;
};

// Reads semicolon-separated key=value items: "devices=2;sm=8,24;half=0" gives two devices, counts
// {8, 24}, no half support and the default 16 blocks. Unknown keys are ignored, and a number that
// std::stoi cannot read throws.
Config config() {
    Config c;
    const char* text = std::getenv("MORVANTA_CPU_CUDA");
    // getenv returns null for an unset variable, and a string must not be built from null. With
    // empty text the loop does not run and the defaults stay.
    std::stringstream in(text ? text : "");
    std::string item;
    while (std::getline(in, item, ';')) {
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // Without '=' the value is empty; npos + 1 would wrap to 0 and return the whole item
        // instead.
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "devices") c.devices = std::stoi(value);
        if (key == "half") c.half = value == "1";
        if (key == "blocks") c.blocks = std::stoi(value);
        if (key == "sm") {
            std::stringstream list(value);
            std::string one;
            while (std::getline(list, one, ',')) c.sm.push_back(std::stoi(one));
        }
    }
    return c;
}

// The device with the most multiprocessors, the lower number on ties.
int expected_default(const Config& c) {
    if (c.sm.empty()) return 0;
    int best = 0;
    for (int i = 1; i < c.devices; ++i) {
        // Devices past the end of the list take its last count: with counts {8, 24} and three
        // devices, device 2 also has 24.
        const int mine = c.sm[std::min<std::size_t>(i, c.sm.size() - 1)];
        // The strict comparison keeps the earlier device on a tie, so device 1 wins in that
        // example.
        if (mine > c.sm[std::min<std::size_t>(best, c.sm.size() - 1)]) best = i;
    }
    return best;
}

}  // namespace

TEST(MORVANTA_CONFIG_SUITE, DevicesAndDefault) {
    const Config c = config();
    auto& cache = morvanta::SimpleSingleton<morvanta::gpu_device_cache>::Instance();
    const auto list = cache.get_device_list();
    ASSERT_EQ(static_cast<int>(list.size()), c.devices);
    for (int i = 0; i < c.devices; ++i) {
        EXPECT_EQ(morvanta::device::get_id(list[i]), i);
        EXPECT_EQ(cache.get_device(i), list[i]);
    }
    if (c.devices == 0) {
        EXPECT_EQ(cache.get_default_device(), nullptr);
        EXPECT_EQ(cache.get_default_command_queue(), nullptr);
        EXPECT_EQ(cache.get_command_queue(0), nullptr);
        EXPECT_EQ(cache.get_device(0), nullptr);
        cache.return_command_queue(nullptr);
        // Stops here because expected_default gives 0 even when there is no device 0 to compare
        // with.
        return;
    }
    EXPECT_EQ(morvanta::device::get_id(cache.get_default_device()), expected_default(c));

    // Queues of each device belong to a context of that device.
    for (int i = 0; i < c.devices; ++i) {
        void* queue = cache.get_command_queue(i);
        ASSERT_NE(queue, nullptr);
        const morvanta::cuda::Context context(queue);
        EXPECT_EQ(context.get_device_id(), i);
        cache.return_command_queue(queue);
    }
    void* queue = cache.get_default_command_queue();
    EXPECT_EQ(morvanta::cuda::Context(queue).get_device_id(), expected_default(c));
    cache.return_command_queue(queue);
}

TEST(MORVANTA_CONFIG_SUITE, HalfSupportAndLaunchShape) {
    const Config c = config();
    // Without a device the default queue is null, and the context below needs a real one.
    if (c.devices == 0) GTEST_SKIP() << "no device";
    auto& cache = morvanta::SimpleSingleton<morvanta::gpu_device_cache>::Instance();
    void* queue = cache.get_default_command_queue();
    const morvanta::cuda::Context context(queue);
    EXPECT_EQ(context.is_half_texture_allowed(), c.half);

    // A half texture on a device without half support keeps format 0 in its description
    // but stores four 32-bit floats per texel.
    morvanta::TextureDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    desc.pixel_format = morvanta::TextureDesc::rgba16f;
    desc.type = morvanta::TextureDesc::type_2d;
    const auto texture = morvanta::TextureHolder::Make(queue, desc);
    EXPECT_EQ(texture->get_desc().pixel_format, morvanta::TextureDesc::rgba16f);
    // 1920 x 1080 is 2073600 texels: 8 bytes each for four halves give 16588800, 16 bytes each for
    // four floats give 33177600.
    EXPECT_EQ(texture->get_length(), c.half ? 16588800u : 33177600u);

    const morvanta::Function pass(queue, "kernel_morvanta_pass", false, "");
    const auto shape = pass.ask_compute_size(1920, 1080, 1);
    const std::size_t b = static_cast<std::size_t>(c.blocks);
    EXPECT_EQ(shape.block.width, b);
    EXPECT_EQ(shape.block.height, b);
    EXPECT_EQ(shape.block.depth, 1u);
    // Rounds up so that a partial block still covers the edge: with b = 16 the grid is 120 x 68,
    // as 1080 / 16 is 67.5.
    EXPECT_EQ(shape.grid.width, (1920 + b - 1) / b);
    EXPECT_EQ(shape.grid.height, (1080 + b - 1) / b);
    EXPECT_EQ(shape.block_count, shape.grid.width * shape.grid.height);
    cache.return_command_queue(queue);
}
