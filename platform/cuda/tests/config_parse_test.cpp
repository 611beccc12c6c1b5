// The device configuration text: values out of range are refused whole, never wrapped.
#include <gtest/gtest.h>

#include <thread>

#include "../src/internal.h"

namespace {

using morvanta::cuda_cpu::parse_config;

// The defaults depend on the machine, so they are parsed once from a null text and each refused
// value is compared with them.
TEST(DeviceConfigurationText, ValuesBeyondTheirRangeKeepTheDefaults) {
  const auto defaults = parse_config(nullptr);
  ASSERT_EQ(1u, defaults.size());
  // hardware_concurrency() may answer 0 when it cannot tell, hence the lower bound of 1.
  EXPECT_EQ(int(std::max(1u, std::thread::hardware_concurrency())), defaults[0].multiprocessors);
  EXPECT_GT(defaults[0].memory, 0u);

  // 2^44 MiB is 2^64 bytes: shifted into a size_t it would become 0.
  for (const char* text : {"memory_mb=17592186044416", "memory_mb=-1", "memory_mb=0", "memory_mb=1e3",
                           "memory_mb=99999999999999999999999", "memory_mb= 64", "memory_mb=64x"}) {
    // Besides numbers out of range, the texts hold an exponent, a leading space and a trailing
    // letter: a value counts only if the whole of it is a plain number.
    const auto parsed = parse_config(text);
    ASSERT_EQ(1u, parsed.size()) << text;
    EXPECT_EQ(defaults[0].memory, parsed[0].memory) << text;
  }
  // 2^32 multiprocessors would be 0 in an int.
  for (const char* text : {"sm=4294967296", "sm=0", "sm=1025", "sm=-8"}) {
    // 1025 is one above the largest accepted value, 1024.
    const auto parsed = parse_config(text);
    ASSERT_EQ(1u, parsed.size()) << text;
    EXPECT_EQ(defaults[0].multiprocessors, parsed[0].multiprocessors) << text;
  }
  unsigned default_threads = 0;
  parse_config(nullptr, &default_threads);
  EXPECT_EQ(unsigned(defaults[0].multiprocessors), default_threads);
  for (const char* text : {"threads=0", "threads=1025", "threads=-4", "threads=4294967300", "threads=", "threads=2 "}) {
    // Starts at 0, which is never the default, so the comparison shows that parse_config wrote the
    // default even though it refused the text. 4294967300 is 2^32 + 4 and would wrap to 4 threads.
    unsigned threads = 0;
    const auto parsed = parse_config(text, &threads);
    ASSERT_EQ(1u, parsed.size()) << text;
    EXPECT_EQ(default_threads, threads) << text;
    // A refused thread count must not reach the multiprocessors either, which follow threads=N
    // when sm= is absent.
    EXPECT_EQ(defaults[0].multiprocessors, parsed[0].multiprocessors) << text;
  }
  // A device count that is too large falls back to one device; it is not cut down to the limit.
  for (const char* text : {"devices=65", "devices=18446744073709551617", "blocks=4294967312"}) {
    const auto parsed = parse_config(text);
    ASSERT_EQ(1u, parsed.size()) << text;
    EXPECT_EQ(defaults[0].blocks_per_sm, parsed[0].blocks_per_sm) << text;
  }
}

// The last entry wins when the key is repeated, the value is case-sensitive, and anything but
// "deferred" leaves faults immediate.
TEST(DeviceConfigurationText, FaultModes) {
  struct Case {
    const char* text;
    bool deferred;
  };
  for (const Case c : {Case{nullptr, false}, Case{"faults=deferred", true}, Case{"faults=immediate", false},
                       Case{"faults=deferred;faults=immediate", false}, Case{"faults=Deferred", false},
                       Case{"faults=", false}, Case{"faults=1", false}, Case{"faults", false}}) {
    const auto parsed = parse_config(c.text);
    ASSERT_EQ(1u, parsed.size());
    EXPECT_EQ(c.deferred, parsed[0].deferred_faults) << (c.text ? c.text : "(none)");
  }
}

TEST(DeviceConfigurationText, ValuesAtTheirLimitsAreTaken) {
  // 17592186044415 is 2^44 - 1, the most MiB whose byte count still fits: shifted by 20 it is 2^64
  // - 2^20.
  const auto parsed = parse_config("devices=2;sm=1024,1;blocks=1024;memory_mb=17592186044415");
  ASSERT_EQ(2u, parsed.size());
  EXPECT_EQ(1024, parsed[0].multiprocessors);
  EXPECT_EQ(1, parsed[1].multiprocessors);
  EXPECT_EQ(1024, parsed[0].blocks_per_sm);
  EXPECT_EQ((std::size_t(17592186044415) << 20), parsed[0].memory);

  // threads=N sizes the pool and, without sm=, the devices' multiprocessors.
  unsigned threads = 0;
  const auto sized = parse_config("devices=2;threads=1024", &threads);
  EXPECT_EQ(1024u, threads);
  EXPECT_EQ(1024, sized[1].multiprocessors);
  // An explicit sm= wins for the multiprocessors, while the pool still gets the one thread asked
  // for.
  EXPECT_EQ(3, parse_config("threads=1;sm=3", &threads)[0].multiprocessors);
  EXPECT_EQ(1u, threads);
}

}  // namespace
