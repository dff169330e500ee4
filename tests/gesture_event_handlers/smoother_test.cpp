/*
 * Checks the moving average: the mean covers the values held so far until the window fills, then
 * the oldest value drops out.
 */
#include "gesture_event_handlers/smoother.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace velquin {
namespace {

TEST(Smoother, AveragesOverTheWindowWithoutPadding) {
    Smoother s(3);
    EXPECT_DOUBLE_EQ(s.smooth(3), 3.0);
    EXPECT_DOUBLE_EQ(s.smooth(6), 4.5);
    EXPECT_DOUBLE_EQ(s.smooth(9), 6.0);
    // The 3 has left the window: (6 + 9 + 12) / 3 = 9.
    EXPECT_DOUBLE_EQ(s.smooth(12), 9.0);
}

TEST(Smoother, ClearStartsAFreshWindowAlsoAfterTheOldOneWrapped) {
    Smoother s(3);
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) s.smooth(v);
    // Six values have passed through three places, leaving (4 + 5 + 6) / 3 = 5; after clear none
    // of them may count.
    EXPECT_DOUBLE_EQ(s.smooth(6), 5.0);
    s.clear();
    EXPECT_DOUBLE_EQ(s.smooth(10), 10.0);
    EXPECT_DOUBLE_EQ(s.smooth(20), 15.0);
    EXPECT_DOUBLE_EQ(s.smooth(30), 20.0);
    EXPECT_DOUBLE_EQ(s.smooth(40), 30.0);
}

TEST(Smoother, WindowOfOneReturnsEachValue) {
    Smoother s(1);
    EXPECT_DOUBLE_EQ(s.smooth(7), 7.0);
    EXPECT_DOUBLE_EQ(s.smooth(-2.5), -2.5);
}

TEST(Smoother, WindowBelowOneIsRejected) {
    EXPECT_THROW(Smoother(0), ValueError);
}

}  // namespace
}  // namespace velquin
