// Prints the first draws of the overscan random engine of this process.
#include <morvanta/constants/OverscanRandom.h>

#include <cstdio>

int main() {
  for (int i = 0; i < 3; ++i) {
    std::printf("%llu\n", static_cast<unsigned long long>(morvanta::constants::overscan_random_engine()));
  }
  return 0;
}
