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
    EXPECT_DOUBLE_EQ(s.smooth(12), 9.0);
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
