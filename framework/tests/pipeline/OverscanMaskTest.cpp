#include "morvanta/processor/kernels/OverscanMask.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanta {
namespace {

bool same(const std::shared_ptr<TextureHolder>& a, const std::shared_ptr<TextureHolder>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Publication as the overscan kernel does it: set the mask, then run every handler in order.
void publish(OverscanMask& owner, const std::shared_ptr<TextureHolder>& mask) {
  owner.set_mask(mask);
  for (const auto& handler : owner.get_mask_handlers()) handler();
}

TEST(OverscanMask, HandlersRunInRegistrationOrderOnlyOnPublication) {
  OverscanMask owner;
  EXPECT_FALSE(owner.get_mask());
  std::string calls;
  std::shared_ptr<TextureHolder> seen_by_a;
  owner.set_mask_handler([&] {
    calls += 'A';
    seen_by_a = owner.get_mask();
  });
  owner.set_mask_handler([&] { calls += 'B'; });

  // Identity is all that is checked: a shared owner without a texture stands in for one.
  const auto mask = std::shared_ptr<TextureHolder>(std::make_shared<int>(1), nullptr);
  owner.set_mask(mask);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(same(owner.get_mask(), mask));

  publish(owner, mask);
  EXPECT_EQ(calls, "AB");
  EXPECT_TRUE(same(seen_by_a, mask));

  owner.set_mask(nullptr);
  EXPECT_FALSE(same(owner.get_mask(), mask));
  EXPECT_TRUE(same(seen_by_a, mask));  // the receiver keeps the last mask it was given
}

TEST(OverscanMask, EmptyHandlerThrowsWhenCalled) {
  OverscanMask owner;
  owner.set_mask_handler(std::function<void()>{});
  ASSERT_EQ(owner.get_mask_handlers().size(), 1u);
  EXPECT_THROW(publish(owner, nullptr), std::bad_function_call);
}

}  // namespace
}  // namespace morvanta
