/*
 * Checks that the smoothing filters pass their first value through unchanged and pull later ones
 * towards what they already hold. Each filter keeps state from call to call, so the order of the
 * apply calls decides the expected numbers.
 */
#include <gtest/gtest.h>

#include "vision/smoothing.hpp"

namespace velquin {
namespace {

constexpr float kDt = 1.0F / 30.0F;

TEST(LowPassFilter, StartsAtTheFirstValueThenBlends) {
    LowPassFilter f;
    EXPECT_FLOAT_EQ(f.apply(0.8F, 0.1F), 0.8F);
    // The second argument weighs the new value: 0.1 * 0.0 + 0.9 * 0.8 = 0.72.
    EXPECT_FLOAT_EQ(f.apply(0.0F, 0.1F), 0.72F);
    f.reset();
    EXPECT_FLOAT_EQ(f.apply(0.3F, 0.1F), 0.3F);
}

TEST(OneEuroFilter, HoldsStillPointsAndFollowsFastOnesCloser) {
    const OneEuroSettings calm{0.05F, 0.0F, 1.0F};
    const OneEuroSettings quick{0.05F, 80.0F, 1.0F};
    OneEuroFilter still, slow, fast;
    EXPECT_FLOAT_EQ(still.apply(5.0F, kDt, 0.01F, quick), 5.0F);  // the first value passes unchanged
    EXPECT_FLOAT_EQ(still.apply(5.0F, kDt, 0.01F, quick), 5.0F);
    slow.apply(0.0F, kDt, 0.01F, calm);
    fast.apply(0.0F, kDt, 0.01F, quick);
    const float a = slow.apply(100.0F, kDt, 0.01F, calm);
    const float b = fast.apply(100.0F, kDt, 0.01F, quick);
    EXPECT_GT(a, 0.0F);
    EXPECT_LT(a, 2.0F);  // a static filter barely moves on one frame
    EXPECT_GT(b, a);     // speed raises the cutoff
    EXPECT_LT(b, 100.0F);
    fast.reset();
    EXPECT_FLOAT_EQ(fast.apply(-3.0F, kDt, 0.01F, quick), -3.0F);
}

TEST(PointSmoother, SmoothsEveryCoordinateOnItsOwn) {
    PointSmoother s(2, {0.05F, 80.0F, 1.0F});
    float first[6] = {10, 20, 30, 40, 50, 60};
    s.apply(first, kDt, 100.0F);
    EXPECT_FLOAT_EQ(first[5], 60.0F);
    float moved[6] = {10, 20, 30, 40, 50, 160};
    s.apply(moved, kDt, 100.0F);
    // The array is smoothed in place. Only the sixth coordinate jumped, so a change in the other
    // five would mean that coordinates share filter state.
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(moved[i], first[i]) << i;
    EXPECT_GT(moved[5], 60.0F);
    EXPECT_LT(moved[5], 160.0F);
}

}  // namespace
}  // namespace velquin
