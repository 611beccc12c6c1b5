#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "morvanta/Error.h"
#include "morvanta/Expected.h"

using morvanta::CommonError;
using morvanta::Error;

TEST(Error, Placeholder) { EXPECT_FALSE(Error()); }
