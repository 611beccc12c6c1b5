/*
 * Loads kernel modules from files and from memory, looks up functions in them, launches those and
 * checks the results and error codes. A launch needs a current context, a function from a loaded
 * module and an array of pointers to the parameter values, and the failure tests take these away
 * one at a time. The launch tests share a fixture that holds the context and the module. Counters
 * and the launch trace are state outside the tests, so a test that reads counters resets them
 * first, and the trace is switched on around a single launch.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "helpers.h"
#include "morvanta/cuda_cpu/testing.h"

namespace {

using morvanta::cuda_cpu::test::DeviceBuffer;
using morvanta::cuda_cpu::test::launch;
using morvanta::cuda_cpu::test::PrimaryContext;
using morvanta::cuda_cpu::test::TestModule;
namespace testing_api = morvanta::cuda_cpu::testing;

// Falls back to /tmp when the variable is unset. The folder is not created here, so it has to
// exist.
std::string scratch(const std::string& name) {
  const char* dir = std::getenv("MORVANTA_TEST_SCRATCH");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

TEST(Modules, LoadFailuresHaveCudasCodes) {
  PrimaryContext ctx;
  testing_api::reset_counters();
  CUmodule m = nullptr;
  EXPECT_EQ(CUDA_ERROR_FILE_NOT_FOUND, cuModuleLoad(&m, scratch("no-such-module.fatbin").c_str()));
  const std::string text = scratch("not-a-module.fatbin");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the load reads it.
  std::ofstream(text) << "this is not a kernel module\n";
  EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, text.c_str()));
  EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, std::getenv("MORVANTA_TEST_SCRATCH") ? std::getenv("MORVANTA_TEST_SCRATCH") : "/tmp"))
      << "a folder";
  // A shared object that exports no kernel table.
  Dl_info info{};
  // dladdr gives the path of the object that contains cuInit: a valid binary, so what the load
  // refuses is the absent kernel table and not the file format.
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&cuInit), &info));
  EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoad(&m, info.dli_fname));
  EXPECT_EQ(CUDA_ERROR_INVALID_IMAGE, cuModuleLoadData(&m, "garbage"));
  EXPECT_EQ(0u, testing_api::counters().module_loads);
  // Missing file, text file, folder, object without a table and garbage in memory make five. The
  // attempt without a context comes after this check and is not part of the count.
  EXPECT_EQ(5u, testing_api::counters().module_load_failures);

  CUcontext c = nullptr;
  // The context is popped to leave the thread without one, then pushed back so that the rest of
  // the scope runs with it current.
  cuCtxPopCurrent(&c);
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuModuleLoad(&m, MORVANTA_CUDA_TEST_MODULE)) << "no current context";
  cuCtxPushCurrent(c);
}

// A module cut short (a copy that stopped, a full disk) is no image: its segments would be
// mapped past the end of the file and fault when touched.
TEST(Modules, TruncatedModulesAreInvalidImages) {
  PrimaryContext ctx;
  for (const std::string& source : {std::string(MORVANTA_CUDA_TEST_MODULE), std::string(MORVANTA_CUDA_TEST_MODULE) + ".x86-64-v3"}) {
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << source;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With more than 10000 bytes, the fixed cut at 5000 is no longer than the cut at half, so the
    // sizes below run in rising order and the first three really are short.
    ASSERT_GT(bytes.size(), 10000u);
    struct Cut {
      std::size_t size;
      CUresult expected;
    };
    // The last case is the control: the complete copy must load, which shows that the refusals
    // come from the absent bytes and not from the copying or the new name. Losing a single byte is
    // already enough to be refused.
    for (const Cut c : {Cut{5000, CUDA_ERROR_INVALID_IMAGE}, Cut{bytes.size() / 2, CUDA_ERROR_INVALID_IMAGE},
                        Cut{bytes.size() - 1, CUDA_ERROR_INVALID_IMAGE}, Cut{bytes.size(), CUDA_SUCCESS}}) {
      // A name of its own: the layer does not pick a sibling build of it.
      const std::string copy = scratch("truncated-module.so");
      std::ofstream(copy, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(c.size));
      CUmodule m = nullptr;
      EXPECT_EQ(c.expected, cuModuleLoad(&m, copy.c_str())) << source << " cut to " << c.size;
      // Later rounds write to the same path, so a module that did load is unloaded before its file
      // is removed and replaced.
      if (m) {
        EXPECT_EQ(CUDA_SUCCESS, cuModuleUnload(m));
      }
      std::remove(copy.c_str());
    }
  }
}

TEST(Modules, FunctionsAreFoundByName) {
  PrimaryContext ctx;
  testing_api::reset_counters();
  CUmodule m = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuModuleLoad(&m, MORVANTA_CUDA_TEST_MODULE));
  CUfunction f = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, m, "test_indices"));
  EXPECT_NE(nullptr, f);
  EXPECT_EQ(CUDA_ERROR_NOT_FOUND, cuModuleGetFunction(&f, m, "kernel_nowhere"));
  const auto c = testing_api::counters();
  EXPECT_EQ(1u, c.module_loads);
  // The lookup that failed counts too. The lookup after the unload comes later than this snapshot.
  EXPECT_EQ(2u, c.function_lookups);
  ASSERT_EQ(CUDA_SUCCESS, cuModuleUnload(m));
  // The handle value is unchanged, but the unload has ended its life.
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuModuleGetFunction(&f, m, "test_indices"));
}

TEST(Modules, LoadDataTakesTheImageInMemory) {
  PrimaryContext ctx;
  std::ifstream in(MORVANTA_CUDA_TEST_MODULE, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty());
  CUmodule m = nullptr;
  // The call takes no length, so the image has to be complete and its extent must follow from its
  // own contents.
  ASSERT_EQ(CUDA_SUCCESS, cuModuleLoadData(&m, image.data()));
  CUfunction f = nullptr;
  EXPECT_EQ(CUDA_SUCCESS, cuModuleGetFunction(&f, m, "test_no_params"));
  // Null is accepted for the parameter array because this kernel takes no parameters.
  // BadLaunchesAreRefused shows the same null refused for a kernel that has some.
  EXPECT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(CUDA_SUCCESS, cuModuleUnload(m));
}

// Members are built in order of declaration and destroyed in reverse, so the context exists before
// the module and outlives it. Keep that order: loading a module without a current context fails.
class Launches : public ::testing::Test {
 protected:
  PrimaryContext ctx_;
  TestModule module_;
};

TEST_F(Launches, GridsOfManyBlocksCoverEveryThread) {
  CUfunction f = module_.get("test_indices");
  int width = 37, height = 19;
  const int depth = 2;
  DeviceBuffer<uint2> out(std::size_t(width * height * depth));
  uint2* p = out.get();
  const dim3 block(8, 4, 1);
  // Rounding up gives 5 by 5 by 2 blocks for 37 by 19 by 2 elements. A layer then has 40 by 20
  // threads, so three columns and one row of them lie outside the output and must not write to it.
  const dim3 grid((unsigned(width) + 7) / 8, (unsigned(height) + 3) / 4, depth);
  ASSERT_EQ(CUDA_SUCCESS, launch(f, grid, block, p, width, height));
  const auto got = out.download();
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // For x 36, y 18, z 1 the index is (19 + 18) * 37 + 36 = 1405, the last of the 1406
        // elements.
        const unsigned i = unsigned((z * height + y) * width + x);
        ASSERT_EQ(i, got[i].x) << x << "," << y << "," << z;
        // The same thread lies in block (4, 4, 1), so its block number is (5 + 4) * 5 + 4 = 49,
        // the last of 50.
        const unsigned block_id = (unsigned(z) * grid.y + unsigned(y) / 4) * grid.x + unsigned(x) / 8;
        ASSERT_EQ(block_id, got[i].y) << x << "," << y << "," << z;
      }
}

TEST_F(Launches, ConcurrentLaunchesFromSeveralThreads) {
  CUcontext shared = ctx_.get();
  CUfunction f = module_.get("test_indices");
  std::vector<std::thread> threads;
  // One slot for each thread, sized before the threads start, so they can count without a lock.
  // The main thread reads the slots after joining them.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The current context belongs to the host thread, so a new thread starts without one and
      // must push the shared context before it allocates or launches.
      cuCtxPushCurrent(shared);
      int width = 300 + t, height = 200;
      DeviceBuffer<uint2> out(std::size_t(width * height));
      uint2* p = out.get();
      for (int round = 0; round < 3; ++round) {
        if (launch(f, dim3((unsigned(width) + 15) / 16, (unsigned(height) + 15) / 16), dim3(16, 16), p, width,
                   height) != CUDA_SUCCESS)
          ++failures[std::size_t(t)];
        const auto got = out.download();
        for (unsigned i = 0; i < got.size(); ++i)
          if (got[i].x != i) {
            ++failures[std::size_t(t)];
            break;
          }
      }
      CUcontext c = nullptr;
      cuCtxPopCurrent(&c);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

TEST_F(Launches, ParameterLayoutFollowsTheKernelSignature) {
  CUfunction f = module_.get("test_params");
  struct Expect {
    size_t offset, size;
  };
  // char, double, float3, int2, a 40-byte record, bool, pointer: each at its alignment.
  const Expect expected[] = {{0, 1}, {8, 8}, {16, 12}, {32, 8}, {40, 40}, {80, 1}, {88, 8}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // 99 matches no expected value, so an output left unwritten is noticed.
    size_t offset = 99, size = 99;
    ASSERT_EQ(CUDA_SUCCESS, cuFuncGetParamInfo(f, i, &offset, &size)) << i;
    EXPECT_EQ(expected[i].offset, offset) << i;
    EXPECT_EQ(expected[i].size, size) << i;
  }
  size_t offset = 0, size = 0;
  // The seven parameters have indexes 0 to 6, so 7 is one past the end.
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(f, 7, &offset, &size));
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuFuncGetParamInfo(module_.get("test_no_params"), 0, &offset, &size));

  // Values are copied by those sizes when the kernel is launched.
  char a = 'q';
  double b = 2.5;
  float3 c{1, 2, 3};
  int2 d{-4, 5};
  struct {
    unsigned char bytes[40];
  } r;
  for (int i = 0; i < 40; ++i) r.bytes[i] = static_cast<unsigned char>(i + 100);
  bool e = true;
  DeviceBuffer<unsigned char> echo(80);
  unsigned char* echo_ptr = echo.get();
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(1), dim3(1), a, b, c, d, r, e, echo_ptr));
  const auto got = echo.download();
  EXPECT_EQ('q', char(got[0]));
  double b2;
  std::memcpy(&b2, &got[8], 8);
  EXPECT_EQ(2.5, b2);
  float3 c2;
  std::memcpy(&c2, &got[16], 12);
  EXPECT_EQ(3.0f, c2.z);
  int2 d2;
  // The echo buffer is laid out differently from the parameters: int2 follows the 12-byte float3
  // directly at 28, the record is at 36 and the bool at 76. The values are copied out with memcpy
  // because such offsets need not suit their types.
  std::memcpy(&d2, &got[28], 8);
  EXPECT_EQ(-4, d2.x);
  EXPECT_EQ(0, std::memcmp(&got[36], r.bytes, 40));
  EXPECT_EQ(1, got[76]);
}

TEST_F(Launches, DeviceFunctionsBehaveAsOnTheGpu) {
  const std::vector<float> in = {0.25f, 2.0f, -3.0f, std::nanf(""), INFINITY, 1.0f / 3.0f};
  DeviceBuffer<float> input(in);
  DeviceBuffer<float> out(in.size());
  DeviceBuffer<unsigned> counter(std::vector<unsigned>{0});
  const float* in_ptr = input.get();
  float* out_ptr = out.get();
  unsigned* counter_ptr = counter.get();
  int n = int(in.size());
  // Three blocks of two threads make six, one for each input. 0.25 comes back unchanged, 2 as 1
  // and -3 as 0, while NaN gives -1 and infinity gives -2.
  ASSERT_EQ(CUDA_SUCCESS, launch(module_.get("test_device_functions"), dim3(3), dim3(2), in_ptr, out_ptr, counter_ptr, n));
  const auto got = out.download();
  EXPECT_EQ(0.25f, got[0]);
  EXPECT_EQ(1.0f, got[1]);
  EXPECT_EQ(0.0f, got[2]);
  EXPECT_EQ(-1.0f, got[3]);
  EXPECT_EQ(-2.0f, got[4]);
  EXPECT_EQ(0.333251953125f, got[5]) << "rounded to the nearest half";
  // The counter starts at 0 and must reach the number of threads, so an increment lost between
  // blocks would leave it lower.
  EXPECT_EQ(6u, counter.download()[0]);
}

TEST_F(Launches, BadLaunchesAreRefused) {
  CUfunction f = module_.get("test_indices");
  int width = 4, height = 4;
  DeviceBuffer<uint2> out(16);
  uint2* p = out.get();
  // The array holds the addresses of the values, so for the first parameter it is the address of
  // the pointer p and not p itself.
  void* params[] = {&p, &width, &height};
  void* with_hole[] = {&p, nullptr, &height};
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 1, 1, 1, 4, 4, 1, 0, nullptr, with_hole, nullptr));
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 1, 1, 1, 4, 4, 1, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 0, 1, 1, 4, 4, 1, 0, nullptr, params, nullptr));
  // 64 * 32 is 2048, twice the 1024 threads CUDA allows in a block.
  EXPECT_EQ(CUDA_ERROR_INVALID_VALUE, cuLaunchKernel(f, 1, 1, 1, 64, 32, 1, 0, nullptr, params, nullptr))
      << "2048 threads in a block";
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(nullptr, 1, 1, 1, 4, 4, 1, 0, nullptr, params, nullptr));
  CUcontext c = nullptr;
  cuCtxPopCurrent(&c);
  EXPECT_EQ(CUDA_ERROR_INVALID_CONTEXT, cuLaunchKernel(f, 1, 1, 1, 4, 4, 1, 0, nullptr, params, nullptr));
  cuCtxPushCurrent(c);
  CUstream s = nullptr;
  ASSERT_EQ(CUDA_SUCCESS, cuStreamCreate(&s, 0));
  // The same function, shape and parameters are accepted on a live stream, so the refusals around
  // this call come from the one argument that differs or from the popped context.
  EXPECT_EQ(CUDA_SUCCESS, cuLaunchKernel(f, 1, 1, 1, 4, 4, 1, 0, s, params, nullptr));
  ASSERT_EQ(CUDA_SUCCESS, cuStreamDestroy(s));
  EXPECT_EQ(CUDA_ERROR_INVALID_HANDLE, cuLaunchKernel(f, 1, 1, 1, 4, 4, 1, 0, s, params, nullptr));
}

TEST_F(Launches, TraceRecordsNameShapeAndParameterBytes) {
  CUfunction f = module_.get("test_indices");
  int width = 40, height = 3;
  DeviceBuffer<uint2> out(120);
  uint2* p = out.get();
  // Three equal launches run before, during and after tracing. The single record expected below
  // shows that the switch takes effect in both directions.
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(3, 1), dim3(16, 4), p, width, height));
  testing_api::set_launch_trace(true);
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(3, 1), dim3(16, 4), p, width, height));
  testing_api::set_launch_trace(false);
  ASSERT_EQ(CUDA_SUCCESS, launch(f, dim3(3, 1), dim3(16, 4), p, width, height));
  const auto trace = testing_api::take_launch_trace();
  ASSERT_EQ(1u, trace.size());
  const auto& rec = trace[0];
  EXPECT_EQ("test_indices", rec.kernel);
  EXPECT_EQ(3u, rec.grid[0]);
  EXPECT_EQ(1u, rec.grid[1]);
  EXPECT_EQ(16u, rec.block[0]);
  EXPECT_EQ(4u, rec.block[1]);
  EXPECT_EQ(0, rec.result);
  ASSERT_EQ(3u, rec.params.size());
  ASSERT_EQ(8u, rec.params[0].size());
  // The record holds the bytes of the argument, here the 8-byte device address, and not the memory
  // it points to.
  EXPECT_EQ(0, std::memcmp(rec.params[0].data(), &p, 8));
  ASSERT_EQ(4u, rec.params[1].size());
  EXPECT_EQ(0, std::memcmp(rec.params[1].data(), &width, 4));
  // Taking the trace also empties it, so a second call returns nothing.
  EXPECT_TRUE(testing_api::take_launch_trace().empty());
}

}  // namespace
