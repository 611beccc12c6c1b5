#include <morvanta/processor/StreamInput.h>

#include <gtest/gtest.h>

namespace {

using morvanta::StreamSpace;
using morvanta::processor::StreamInput;

StreamSpace space(const char* id, const char* name) {
  StreamSpace s;
  s.id = id;
  s.name = name;
  return s;
}

TEST(StreamInput, LookupsAreExactAndFallBackToTheDefault) {
  StreamInput list;
  EXPECT_EQ(list.get_source_index_by_id("rec_709_g22"), -1);
  EXPECT_EQ(list.get_source_by_index(static_cast<std::size_t>(-1)).id, "rec_709_g22");

  EXPECT_TRUE(list.add(space("a", "Alpha")));
  EXPECT_TRUE(list.add(space("b", "Beta")));
  EXPECT_FALSE(list.add(space("a", "Other name")));
  EXPECT_EQ(list.sources_size(), 2u);
  EXPECT_EQ(list.get_source_index_by_id("b"), 1);
  EXPECT_EQ(list.get_source_index_by_id("B"), -1);
  EXPECT_EQ(list.get_source_index_by_name("Alpha"), 0);
  EXPECT_EQ(list.get_source_index_by_name("alpha"), -1);

  list.set_default(space("d", "Default"));
  EXPECT_EQ(list.get_source_by_index(1).name, "Beta");
  EXPECT_EQ(list.get_source_by_index(2).id, "d");
  EXPECT_EQ(list.get_source_by_index(static_cast<std::size_t>(-1)).id, "d");
  EXPECT_EQ(list.get_source()[0].id, "a");  // the default is a copy, not an entry
}

}  // namespace
