// The overscan engine is seeded anew by every process, never from a fixed value.
#include <morvanta/constants/OverscanRandom.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string first_draws() {
  std::FILE* pipe = ::popen(MORVANTA_OVERSCAN_SEED_PROBE, "r");
  if (!pipe) return "";
  std::string out;
  char buffer[128];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out;
}

}  // namespace

TEST(OverscanEngine, EveryProcessDrawsAnotherSequence) {
  const std::string a = first_draws();
  const std::string b = first_draws();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
}
